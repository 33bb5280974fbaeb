#!/bin/sh
# The reader's page for the logs in LOGS_DIR, opened in headless Chromium and checked against the
# reader's JSON of the same logs (page_test.mjs); with SCREENSHOT, the browser's picture of it.
#   page_test.sh VORLA_LOG WORK LOGS_DIR [SCREENSHOT.png]
# The native build runs it as reader_page_in_chromium_outcomes and reader_page_in_chromium_fleet.
set -u
reader=$(realpath -m "$1") work=$(realpath -m "$2") logs=$3 shot=${4:+$(realpath -m "$4")}
here=$(cd "$(dirname "$0")" && pwd) || exit 1
command -v node >/dev/null 2>&1 || { echo "SKIP: node not found"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
# Named as a fleet's gathered logs would be: relative to their folder.
cd "$logs" || exit 1
"$reader" --html "$work/page.html" --json ./*.LOG >"$work/runs.jsonl" 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    exit 1
}
exec node "$here/page_test.mjs" "$work/page.html" "$work/runs.jsonl" $shot
