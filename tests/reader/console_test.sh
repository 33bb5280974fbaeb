#!/usr/bin/env bash
# vorla-log.exe writing to a console. Started by Wine on a terminal (a pseudo-terminal, made here by
# `script`), a program's console is Wine's: a name the log has in code page 1252 must come out as
# its characters ("héld.dat"), as a Windows console shows them, not as the bytes of some encoding.
#   console_test.sh WINE PREFIX VORLA_LOG_EXE LOGS_DIR
set -uo pipefail
(($# == 4)) || {
    echo "usage: console_test.sh WINE PREFIX VORLA_LOG_EXE LOGS_DIR" >&2
    exit 64
}
wine=$1 prefix=$2 exe=$3 logs=$4
command -v script >/dev/null || {
    echo "SKIP: script (util-linux) not found"
    exit 77
}
# shellcheck source=scripts/wineprefix.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wineprefix.sh"
wine_environment C.UTF-8
export WINEPREFIX=$prefix
cd "$logs" || exit 1
raw=$(timeout 120 script -qec "$(printf '%q ' "$wine" "$exe" outcomes.LOG)" /dev/null </dev/null 2>&1)
# The console wraps at its width and draws with escape sequences, some of which stand for blanks:
# the text without them, and without blanks.
text=$(tr -d '\r\n ' <<<"$raw" | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g')
failures=0
[[ $raw == *$'\x1b['* ]] || {
    echo "FAIL: no console's drawing in the output: the program did not write to a console" >&2
    failures=$((failures + 1))
}
for want in "1 entry stayed: h$(printf '\xc3\xa9')ld.dat" "runs: $(grep -c 'Start Up AGENTE' outcomes.LOG) in 1 log"; do
    [[ $text == *"${want// /}"* ]] || {
        echo "FAIL: the console does not show: $want" >&2
        failures=$((failures + 1))
    }
done
if ((failures > 0)); then
    printf '%s\n' "$text" | head -c 3000 >&2
    exit 1
fi
echo passed
