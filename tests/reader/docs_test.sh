#!/usr/bin/env bash
# The examples of docs/vorla-log.md run as typed, on two machines' logs (make-logs.mjs board) under the
# names the docs give them, with the program where the docs build it: each line succeeds, and gives what
# the docs say it gives (the jq filter keeps runs alone, never the summary).
#   docs_test.sh VORLA_LOG WORK
# The native build runs it as the CTest test reader_docs_examples.
set -uo pipefail
reader=$(realpath -m "$1") work=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd) || exit 1
# shellcheck source=tests/lib/testlib.sh
source "$here/../lib/testlib.sh"
for tool in node jq; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (scripts/setup.sh test installs it)"
done
rm -rf "$work" && mkdir -p "$work/build/reader/reader" && cd "$work" || exit 1
node "$here/make-logs.mjs" board logs || exit 1
ln -s "$reader" build/reader/reader/vorla-log
# The block the docs mark as run here, line by line as a shell reads it.
bash "$here/../manual/blocks.sh" by "$here/../.." tests/reader/docs_test.sh 1 >examples.sh
[[ $(grep -c vorla-log examples.sh) -ge 4 ]] || fail "the docs' examples were not found: $(cat examples.sh)"
bash -o pipefail -e examples.sh >examples.out 2>examples.err || fail "the docs' examples: $(head -c 500 examples.err)"

head -1 examples.out | grep -q '^status of each log and directory' || fail "the first example does not open with the board"
# The board's rows, problems first, whatever the clock says of the stale ones: failed, ended from outside,
# entries stayed, no recent run, fine.
ranks=$(awk 'NR == 1 { next } /^$/ { exit }
    /^  last run failed  / { printf "0"; next } /^  last run ended from outside  / { printf "1"; next }
    /^  entries stayed  / { printf "2"; next } /^  no recent run  / { printf "3"; next } /^  fine  / { printf "4"; next }
    { printf "9" }' examples.out)
[[ $ranks =~ ^0012[34]*$ && ${#ranks} == 8 && $ranks == $(grep -o . <<<"$ranks" | sort | tr -d '\n') ]] ||
    fail "the board's rows are not problems first: $ranks ($(sed -n 2,9p examples.out | cut -c1-50))"
# The jq example's lines: runs alone, none under the limit, some of them.
jq_lines=$(grep -c '^{' examples.out)
((jq_lines > 0)) || fail "the jq example printed nothing"
grep '^{' examples.out | jq -e -s 'all(.record == "run" and .outcome != "under_limit")' >/dev/null ||
    fail "the jq example keeps more than the runs that were not under the limit: $(grep '^{' examples.out | grep -v '"record":"run"' | head -c 300)"
[[ $(head -c 3 fleet.csv | od -An -tx1 | tr -d ' ') == efbbbf ]] || fail "fleet.csv does not open with a byte-order mark"
[[ $(head -1 fleet.csv) == $'\xef\xbb\xbf'file,line,* && $(grep -c 'file,line,' fleet.csv) == 1 ]] ||
    fail "fleet.csv has not one header row, first"
[[ -s fleet.html ]] || fail "no fleet.html"
grep -q 'vorla_last_run_outcome{machine="pc1"' vorla.prom || fail "vorla.prom does not name the machine pc1"

finish
