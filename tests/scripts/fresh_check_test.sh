#!/usr/bin/env bash
# fresh-check.sh's verdict on the README's run command, with a stand-in for the run in the bare root
# (no debootstrap, no Wine): a run that does what the README promises passes; one that changes the
# directory beside, leaves an entry or ends with another code fails, saying so.
#   fresh_check_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
(($# == 2)) || {
    echo "usage: fresh_check_test.sh SOURCE_DIR WORK_DIR" >&2
    exit 64
}
source_dir=$1 work=$2
# Sourced, it defines its checks and runs none.
# shellcheck source=scripts/fresh-check.sh
source "$source_dir/scripts/fresh-check.sh"
set +e
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The stand-in for the command run in the root: given the root and the command's words, it does what
# $stand_in says to the directory (the last word but one) and its neighbour, as a run of run.sh would.
in_root() {
    local root=$1 dir=${*: -2:1}
    shift
    printf '%s\n' "$@" >"$work/words"
    local host=$root$dir neighbour=$root${dir%/*}/neighbour
    case $stand_in in
        empties) find "$host" -mindepth 1 -delete ;;
        changes_the_neighbour) find "$host" -mindepth 1 -delete && printf 'x' >>"$neighbour/kept.txt" ;;
        empties_the_neighbour) find "$host" "$neighbour" -mindepth 1 -delete ;;
        leaves_an_entry) find "$host" -mindepth 1 ! -name a.bin -delete ;;
        fails) return 1 ;;
    esac
}

# stand-in | the verdict's exit code | what its output must say
cases=(
    "empties|0|fresh-check run: the first run took"
    "changes_the_neighbour|1|neighbour changed"
    "empties_the_neighbour|1|neighbour changed"
    "leaves_an_entry|1|still holds: a.bin"
    "fails|1|exit code 1, not 0"
)
command=$(readme_command scripts/run.sh)
read -r -a readme_words <<<"$command"
for case in "${cases[@]}"; do
    IFS='|' read -r stand_in want said <<<"$case"
    rm -rf "$work"
    mkdir -p "$work/root"
    code=0
    out=$(check_run "$work/root" 2>&1) || code=$?
    ((code == want)) || fail "$stand_in: the check ended with $code, wanted $want: $out"
    grep -qF -- "$said" <<<"$out" || fail "$stand_in: the check does not say \"$said\": $out"
    # The README's words, then the directory and the limit, each one word.
    expect=$(printf '%s\n' "${readme_words[@]:0:${#readme_words[@]}-2}" "${readme_words[-2]}" "$LIMIT")
    [[ $(cat "$work/words") == "$expect" ]] || fail "$stand_in: the run was given $(tr '\n' ' ' <"$work/words")"
done
rm -rf "$work"

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "passed"
