#!/bin/sh
# The reader's page for some logs, opened in headless Chromium and checked against the reader's JSON of
# the same logs (page_test.mjs); with SCREENSHOT, the browser's picture of it. LOGS is a folder of logs
# (its *.LOG and */vorla.LOG); "real": the real logs of tests/reader/logs as four machines'; or "board"
# or "big": logs that make-logs.mjs makes.
#   page_test.sh VORLA_LOG WORK LOGS [SCREENSHOT.png]
# The native build runs it as reader_page_in_chromium_outcomes, _fleet, _real, _board and _big.
set -u
reader=$(realpath -m "$1") work=$(realpath -m "$2") logs=$3 shot=${4:+$(realpath -m "$4")}
here=$(cd "$(dirname "$0")" && pwd) || exit 1
command -v node >/dev/null 2>&1 || { echo "SKIP: node not found"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
# The real logs are judged at a moment after their last run.
now=2026-12-27T00:00 stale=26
case $logs in
real)
    # The real program's logs as four machines' gathered logs: two spools of many runs, every outcome,
    # and one whose directory no run has reached within the hour before now.
    src=$here/logs
    for pair in pc1:fleet/pc1.LOG pc2:fleet/pc2.LOG pc3:outcomes.LOG pc4:joined.LOG; do
        mkdir -p "$work/logs/${pair%%:*}" && cp "$src/${pair#*:}" "$work/logs/${pair%%:*}/vorla.LOG" || exit 1
    done
    logs=$work/logs now=2026-12-26T09:00 stale=1
    ;;
board | big)
    node "$here/make-logs.mjs" "$logs" "$work/logs" || exit 1
    logs=$work/logs
    now=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).now)' "$logs/expected.json") || exit 1
    ;;
esac
# Named as a fleet's gathered logs would be: relative to their folder.
cd "$logs" || exit 1
set --
for f in ./*.LOG ./*/vorla.LOG; do [ -f "$f" ] && set -- "$@" "$f"; done
"$reader" --now "$now" --stale "$stale" --html "$work/page.html" --json "$@" >"$work/runs.jsonl" 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    exit 1
}
VORLA_NOW=$now VORLA_STALE=$stale exec node "$here/page_test.mjs" "$work/page.html" "$work/runs.jsonl" $shot
