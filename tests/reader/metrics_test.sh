#!/usr/bin/env bash
# vorla-log --prom on two machines' logs (make-logs.mjs board): the file passes promtool's check, holds
# what the board says, is put in place by a rename (a new file, never one written in place), and
# Debian's node exporter serves it from its textfile folder; the alerting rules of docs/vorla-log.md
# pass promtool's check and fire where they should.
#   metrics_test.sh VORLA_LOG WORK
# The native build runs it as the CTest test reader_metrics.
set -uo pipefail
reader=$(realpath -m "$1") work=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd) || exit 1
# shellcheck source=tests/lib/testlib.sh
source "$here/../lib/testlib.sh"
for tool in node promtool prometheus-node-exporter; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (scripts/setup.sh test installs it)"
done
rm -rf "$work" && mkdir -p "$work/textfile" && cd "$work" || exit 1
node "$here/make-logs.mjs" board logs || exit 1
now=2027-01-10T12:00
prom=$work/textfile/vorla.prom

# An old file in the place: the new one replaces it whole.
echo 'vorla_old 1' >"$prom"
old_inode=$(stat -c %i "$prom")
(cd logs && TZ=UTC "$reader" --now "$now" --prom "$prom" pc1/vorla.LOG pc2/vorla.LOG >/dev/null 2>"$work/stderr") ||
    fail "vorla-log --prom: $(cat "$work/stderr")"
[[ $(stat -c %i "$prom") != "$old_inode" ]] || fail "the metrics were written in place, not renamed into it"
[[ -z $(find textfile -name '*.tmp*') ]] || fail "a temporary file stayed: $(ls textfile)"
promtool check metrics <"$prom" >"$work/check" 2>&1 || fail "promtool check metrics: $(cat "$work/check")"

# Machines named in bytes that are no UTF-8 (a folder copied from a cp1252 share, a --name typed in
# that code page): the labels hold U+FFFD there, and promtool still reads the file.
mkdir -p "logs/caf$(printf '\xe9')" && cp logs/pc1/vorla.LOG "logs/caf$(printf '\xe9')/"
(cd logs && "$reader" --now "$now" --prom "$work/bytes.prom" "caf$(printf '\xe9')/vorla.LOG" \
    --name "pc$(printf '\x93')3" pc2/vorla.LOG >/dev/null 2>&1) || fail "vorla-log --prom on machines named in cp1252"
promtool check metrics <"$work/bytes.prom" >"$work/check" 2>&1 ||
    fail "promtool check metrics, machines named in cp1252: $(cat "$work/check")"
grep -qF "machine=\"caf$(printf '\xef\xbf\xbd')\"" "$work/bytes.prom" || fail "a folder's cp1252 byte is not U+FFFD"
grep -qF "machine=\"pc$(printf '\xef\xbf\xbd')3\"" "$work/bytes.prom" || fail "a --name's cp1252 byte is not U+FFFD"
# A --name holding what the format escapes (a backslash, a quote, a line end) or must not hold raw (a CR).
(cd logs && "$reader" --now "$now" --prom "$work/marks.prom" --name "$(printf 'a\\b"c\nd\re')" pc1/vorla.LOG \
    >/dev/null 2>&1) || fail "vorla-log --prom on a machine named with marks"
promtool check metrics <"$work/marks.prom" >"$work/check" 2>&1 ||
    fail "promtool check metrics, a machine named with marks: $(cat "$work/check")"
grep -qF 'vorla_runs_total{machine="a\\b\"c\nd e",log="pc1/vorla.LOG",directory="C:\\spool\\",outcome="failed"}' \
    "$work/marks.prom" || fail "a machine named with marks: $(grep -m1 '^vorla_runs_total' "$work/marks.prom")"

has() { grep -qxF -- "$1" "$prom" || fail "the metrics lack: $1"; }
lbl() { printf 'machine="%s",log="%s",directory="%s"' "$1" "$2/vorla.LOG" "$3"; }
has "vorla_last_run_outcome{$(lbl pc1 pc1 'C:\\spool\\'),outcome=\"failed\"} 1"
has "vorla_last_run_outcome{$(lbl pc1 pc1 'C:\\spool\\'),outcome=\"under_limit\"} 0"
has "vorla_last_run_outcome{$(lbl pc2 pc2 'C:\\print\\'),outcome=\"entries_stayed\"} 1"
# The stamps are local time: read in this zone (UTC here), 2027-01-10T11:00:00 is 1799578800.
has "vorla_last_run_timestamp_seconds{$(lbl pc1 pc1 'C:\\spool\\')} 1799578800"
has "vorla_last_emptied_timestamp_seconds{$(lbl pc1 pc1 'C:\\spool\\')} 1799568000"
# The limit box was edited to 1 before the last run: that is the limit.
has "vorla_limit_bytes{$(lbl pc1 pc1 'D:\\Scans\\')} 1000000"
has "vorla_last_run_total_bytes{$(lbl pc2 pc2 'E:\\old\\')} 6000000"
has "vorla_runs_total{$(lbl pc2 pc2 'C:\\inbox\\'),outcome=\"failed\"} 1"
grep -q "vorla_limit_bytes{$(lbl pc2 pc2 'C:\\inbox\\')}" "$prom" && fail "a limit that is no number has a value"
grep -q '^vorla_last_emptied_timestamp_seconds{.*C:\\\\inbox' "$prom" && fail "a directory never emptied has a last emptying"
for family in vorla_last_run_timestamp_seconds vorla_last_run_outcome vorla_last_run_total_bytes vorla_limit_bytes \
    vorla_last_emptied_timestamp_seconds vorla_runs_total vorla_freed_bytes_total; do
    grep -q "^# HELP $family " "$prom" && grep -q "^# TYPE $family " "$prom" || fail "no HELP or TYPE for $family"
done

# The docs' alerting rules, as typed there: promtool checks them, and their test fires each alert
# where it should: C:\spool\ last failed, E:\old\ emptied more than 7 days before.
bash "$here/../manual/blocks.sh" by "$here/../.." tests/reader/metrics_test.sh 1 >rules.yml
[[ -s rules.yml ]] || fail "no block of docs/vorla-log.md marked as run by this script"
promtool check rules rules.yml >"$work/check" 2>&1 || fail "promtool check rules: $(cat "$work/check")"
cat >rules_test.yml <<'EOF'
rule_files: [rules.yml]
evaluation_interval: 1m
tests:
  - interval: 1h
    input_series:
      - series: 'vorla_last_run_outcome{machine="pc1",log="pc1/vorla.LOG",directory="C:\\spool\\",outcome="failed"}'
        values: '1x200'
      - series: 'vorla_last_run_outcome{machine="pc1",log="pc1/vorla.LOG",directory="C:\\spool\\",outcome="under_limit"}'
        values: '0x200'
      - series: 'vorla_last_run_outcome{machine="pc2",log="pc2/vorla.LOG",directory="E:\\old\\",outcome="failed"}'
        values: '0x200'
      - series: 'vorla_last_emptied_timestamp_seconds{machine="pc2",log="pc2/vorla.LOG",directory="E:\\old\\"}'
        values: '0x200'
      - series: 'vorla_last_emptied_timestamp_seconds{machine="pc1",log="pc1/vorla.LOG",directory="C:\\spool\\"}'
        values: '0+3600x200'
    alert_rule_test:
      - eval_time: 190h
        alertname: VorlaNotEmptiedFor7Days
        exp_alerts:
          - exp_labels: {severity: warning, machine: pc2, log: pc2/vorla.LOG, directory: 'E:\old\'}
            exp_annotations: {summary: 'pc2 E:\old\: not emptied in 7 days'}
      - eval_time: 2h
        alertname: VorlaLastRunFailed
        exp_alerts:
          - exp_labels: {severity: critical, machine: pc1, log: pc1/vorla.LOG, directory: 'C:\spool\', outcome: failed}
            exp_annotations: {summary: 'pc1 C:\spool\: the last run failed'}
EOF
promtool test rules rules_test.yml >"$work/check" 2>&1 || fail "promtool test rules: $(cat "$work/check")"

# Debian's node exporter, in a network namespace of its own where this system allows one (on
# 127.0.0.1 on a free port otherwise), serves the file from its textfile folder.
serve() {
    local port log=$work/exporter.log pid body=
    [[ ${1:-} == own ]] && ip link set lo up
    port=$(node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
    prometheus-node-exporter --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$work/textfile" --web.listen-address="127.0.0.1:$port" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
            printf 'GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
            body=$(cat <&3)
            exec 3>&-
            break
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [[ -n $body ]] || { echo "the exporter did not answer: $(cat "$log")"; return 1; }
    printf '%s\n' "$body" >"$work/served"
}
export -f serve
export work
if unshare -rn true 2>/dev/null; then
    unshare -rn bash -c 'serve own' || fail "node exporter in its own network namespace"
else
    serve || fail "node exporter on 127.0.0.1"
fi
grep -qF "vorla_last_run_outcome{directory=\"C:\\\\spool\\\\\",log=\"pc1/vorla.LOG\",machine=\"pc1\",outcome=\"failed\"} 1" \
    "$work/served" || fail "node exporter does not serve the last run's outcome: $(grep -m3 vorla "$work/served")"
grep -q '^node_textfile_scrape_error 0' "$work/served" || fail "node exporter could not read the file"

finish
