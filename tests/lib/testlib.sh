# Shared by the shell tests; sourced, never run. Sets the EXIT trap, through scripts/on-exit.sh: a test
# pushes what it must undo with on_exit.
# shellcheck shell=bash

# shellcheck source=scripts/on-exit.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/on-exit.sh"

# CTest's SKIP_RETURN_CODE for these tests.
SKIP=77

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

skip() {
    echo "SKIP: $*" >&2
    exit "$SKIP"
}

# Ends the test with its verdict.
finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "passed"
    exit 0
}

# Everything under $1, links not followed: path, kind, size, mode, link target, and the content's
# checksum for regular files. Two equal snapshots mean nothing was changed, added or removed.
snapshot() {
    (
        cd "$1" || exit 1
        find . -printf '%p|%y|%s|%m|%l\n' | LC_ALL=C sort
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r md5sum
    )
}

# The texts of the last run in a log: the lines after its last "Who: vorla", stamps cut off. A line
# without its CR LF or its stamp comes back marked, so that any comparison shows it.
last_run_texts() {
    # The log is in the Windows code page: byte by byte, or a UTF-8 locale would match no such line.
    local LC_ALL=C
    local log=$1 line start
    start=$(grep -an '|Who: vorla'$'\r''$' "$log" | tail -n 1 | cut -d: -f1)
    if [[ -z $start ]]; then
        echo "<no start-up block in $log>"
        return
    fi
    while IFS= read -r line || [[ -n $line ]]; do
        if [[ $line == *$'\r' ]]; then
            line=${line%$'\r'}
        else
            line="<no CR LF>$line"
        fi
        if [[ $line =~ ^1\|[0-9]{2}\.[0-9]{2}\.[0-9]{4}\|[0-9]{2}:[0-9]{2}:[0-9]{2}\|(.*)$ ]]; then
            printf '%s\n' "${BASH_REMATCH[1]}"
        else
            printf '<unstamped>%s\n' "$line"
        fi
    done < <(tail -n +$((start + 1)) "$log")
}

# Compares the text $1 (what came) with $2 (what was wanted), naming the check $3.
expect_text() {
    if [[ $1 != "$2" ]]; then
        fail "$3"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$1") | sed 's/^/    /' >&2
    fi
}
