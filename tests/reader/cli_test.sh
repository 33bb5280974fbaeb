#!/usr/bin/env bash
# vorla-log's command line on logs of every kind of damage: what it prints on stdout and stderr and
# its exit code. The logs are the real program's (LOGS_DIR), cut, joined and mixed here.
#   cli_test.sh VORLA_LOG LOGS_DIR WORK
# The native build runs it as the CTest test reader_command_line.
set -uo pipefail
reader=$1 logs=$2 work=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$logs"/*.LOG . && cp -r "$logs"/fleet .

# run NAME EXPECTED_CODE ARGS...: stdout in NAME.out, stderr in NAME.err
run() {
    local name=$1 want=$2 code=0
    shift 2
    "$reader" "$@" >"$name.out" 2>"$name.err" || code=$?
    ((code == want)) || fail "$name: exit code $code, not $want ($(head -c 300 "$name.err"))"
}
has() { grep -qF -- "$3" "$1.$2" || fail "$1: $2 lacks: $3"; }
lacks() { ! grep -qF -- "$3" "$1.$2" || fail "$1: $2 holds: $3"; }
runs() { # NAME COUNT: JSON lines of runs
    local n
    n=$(grep -c '"record":"run"' "$1.out")
    ((n == $2)) || fail "$1: $n runs, not $2"
}

total=$(grep -c 'Start Up AGENTE' outcomes.LOG)

# Damage of each kind: the runs it could read, a message naming the file and line, exit code 0.
: >empty.LOG
run empty 0 --json empty.LOG
runs empty 0
has empty err "empty.LOG: empty: no runs"

head -c 4096 /bin/sh >binary.LOG
run binary 0 --json binary.LOG
runs binary 0
has binary err "binary.LOG"

printf '2026-12-21 08:00:01 INFO service started\n2026-12-21 08:00:02 WARN disk at 91%%\n' >other.LOG
run other 0 other.LOG
has other err "other.LOG: no line of vorla's log in its 2 line(s): not a log of vorla's"
has other out "runs: 0 in 1 log"

# Cut in the middle of the held file's "delete" line: the runs before it are whole, that one ended there.
cut_at=$(grep -bo 'delete Z:' outcomes.LOG | head -1 | cut -d: -f1)
head -c $((cut_at + 20)) outcomes.LOG >cut.LOG
run cut 0 --json cut.LOG
runs cut 4
has cut err "cut.LOG:$(($(head -c $((cut_at + 20)) outcomes.LOG | tr -cd '\n' | wc -c) + 1)): the last line is cut short"
tail -1 cut.out | grep -q '"outcome":"ended_from_outside"' || fail "cut: the last run did not end during its deletion"

# Zeros where a crash left the file's end unwritten, and binary bytes amid the lines.
{ cat outcomes.LOG; head -c 200000 /dev/zero; } >zeros.LOG
run zeros 0 --json zeros.LOG
runs zeros "$total"
has zeros err "zeros.LOG"
{ head -c 2000 outcomes.LOG; printf '\x00\x01\x02\xff\r\n'; tail -c +2001 outcomes.LOG; } >mixed.LOG
run mixed 0 --json mixed.LOG
has mixed err "binary bytes"

# Begun anew in the middle: both halves read, the place named.
run joined 0 --json joined.LOG
runs joined 2
has joined err "the log begins anew here"

# Several logs, one missing: each run names its file, the summary counts them all, exit code 1.
run fleet 1 --json outcomes.LOG joined.LOG missing.LOG
runs fleet $((total + 2))
has fleet err "missing.LOG: cannot be read"
has fleet out '"file":"joined.LOG"'
has fleet out '"record":"summary","files":3'

# --since: only runs from that moment on (the stamps of outcomes.LOG are its own).
last_start=$(grep 'Start Up AGENTE' outcomes.LOG | tail -1 | cut -d'|' -f2,3)
iso=$(awk -F'|' '{ split($1, d, "."); print d[3] "-" d[2] "-" d[1] "T" $2 }' <<<"$last_start" | tr -d '\r')
run since 0 --json --since "$iso" outcomes.LOG
runs since 1
run since_none 0 --since 2999-01-01 outcomes.LOG
has since_none out "runs: 0"

# Names in the code page: 1252 by default, shown as UTF-8; another code page when told.
run cp1252 0 outcomes.LOG
has cp1252 out "1 entry stayed: h$(printf '\xc3\xa9')ld.dat"
run cp65001 0 --code-page 65001 outcomes.LOG
has cp65001 out "1 entry stayed: h$(printf '\xef\xbf\xbd')ld.dat"
# "表" in code page 932 is 0x95 0x5C: its second byte a "\" that is no separator.
LC_ALL=C sed 's/h\xe9ld\.dat/\x95\x5c.dat/' outcomes.LOG >cp932.LOG
run cp932 0 --code-page 932 cp932.LOG
has cp932 out "1 entry stayed: $(printf '\xe8\xa1\xa8').dat"

# CSV: the byte-order mark and one header, a row per run; a field with a comma or a quote is quoted.
run csv 0 --csv outcomes.LOG joined.LOG
rows=$(grep -c $'\r$' csv.out)
((rows == total + 3)) || fail "csv: $rows rows, not $((total + 3))"
[[ $(head -1 csv.out) == $'\xef\xbb\xbf'file,line,start,* ]] || fail "csv: no byte-order mark before the header"
(($(grep -c 'file,line,start,' csv.out) == 1)) || fail "csv: not one header row"
has csv out '"the limit ""abc"" is not a number: nothing deleted"'
# Text a spreadsheet would take for a formula (a limit box, a file's name in the watched directory) starts
# with a ' there: Excel shows it and computes nothing.
LC_ALL=C sed "s/size = abc/size = =cmd|' \/C calc'!A0/; s/h\xe9ld\.dat/@SUM(1)+h\xe9ld.dat/g" outcomes.LOG >formula.LOG
run formula 0 --csv formula.LOG
has formula out "'=cmd|' /C calc'!A0"
has formula out "'@SUM(1)+h$(printf '\xc3\xa9')ld.dat"
! grep -qE '(^|,)"?[-+=@]' formula.out || fail "formula: a cell opens with a formula: $(grep -oE '(^|,)"?[-+=@].{0,30}' formula.out | head -3)"

# Totals as large as a log's number holds (18 digits), emptied twelve times: the bytes freed stop at the
# largest count there is instead of wrapping round to a negative one.
for i in $(seq 10 21); do
    for line in 'Start Up AGENTE' 'Who: vorla' 'path = C:\d\' 'size = 100' 'ricerca *.* in C:\d\' '. size=0' \
        '.. size=0' 'a size=999999999999999999' 'totsize=999999999999999999' 'windeltree C:\d\' \
        'fine cancellazione' 'Num. of messages: 9' 'Num. of warnings: 0' 'ShutDown Agente of vorla'; do
        printf '1|26.12.2026|08:%s:00|%s\r\n' "$i" "$line"
    done
done >huge.LOG
run huge 0 --json --prom huge.prom --name pc huge.LOG
has huge out '"emptied":12,'
has huge out '"freed_bytes":9223372036854775807,'
grep -qxF 'vorla_freed_bytes_total{machine="pc",log="huge.LOG",directory="C:\\d\\"} 9223372036854775807' huge.prom ||
    fail "huge: the metrics' bytes freed: $(grep '^vorla_freed' huge.prom)"

# Control characters in names from a log (an escape sequence, a CR) reach a terminal as \xNN, on the board
# and in the runs' lines: none moves the cursor or hides a line.
LC_ALL=C sed 's/h\xe9ld\.dat/x\x1b[2Jy\rz.dat/g; s/\\spool\\/\\sp\x1bool\\/g' outcomes.LOG >escapes.LOG
run escapes 0 --now 2026-12-27T00:00 escapes.LOG
has escapes out '1 entry stayed: x\x1b[2Jy\x0dz.dat'
has escapes out '  last run ended from outside  '
has escapes out '\sp\x1bool\'
! grep -q $'[\x1b\r]' escapes.out || fail "escapes: a control character reached the text: $(grep -a -m1 $'[\x1b\r]' escapes.out | od -c | head -3)"

# The board opens the text, a row per log and directory, problems first, in words.
run board 0 --now 2026-12-27T00:00 outcomes.LOG
[[ $(head -1 board.out) == "status of each log and directory, problems first"* ]] || fail "board: the text does not open with it"
line() { sed -n "$1p" board.out; }
[[ $(line 2) == "  last run failed  "*"(no directory)"* && $(line 3) == "  last run failed  "*'\gone\'* &&
    $(line 4) == "  last run ended from outside  "*'\spool\'* && -z $(line 5) ]] ||
    fail "board: not the two failed directories, then the one ended from outside: $(sed -n 2,5p board.out | cut -c1-60)"
lacks board out "under_limit"
lacks board out "ended_from_outside"
has board out "last run: 2026-12-26T07:33:20 (outcomes.LOG:180) failed"
# --name names the machine of the next log; --stale moves a directory between fine and no recent run.
run named 0 --json --name "front desk" outcomes.LOG
has named out '"machine":"front desk"'
run fresh 0 --now 2026-12-27T00:00 --stale 100 fleet/pc1.LOG
has fresh out "  fine  fleet  "
run stale 0 --now 2026-12-27T00:00 --stale 10 fleet/pc1.LOG
has stale out "  no recent run  fleet  "
# Exactly the hours after the last start (08:03:56), by default 26, a directory is still fine; a second later, not.
boundary() { # NAME WANT NOW [--stale HOURS]
    local name=$1 want=$2 now=$3
    shift 3
    run "$name" 0 --now "$now" "$@" fleet/pc1.LOG
    has "$name" out "  $want  fleet  "
}
boundary at_26_hours fine 2026-12-27T10:03:56
boundary past_26_hours "no recent run" 2026-12-27T10:03:57
boundary at_1_hour fine 2026-12-26T09:03:56 --stale 1
boundary past_1_hour "no recent run" 2026-12-26T09:03:57 --stale 1

# The window's boxes edited before the job: the values logged again are the run's, and said in words.
sed 's/^/1|08.01.2027|09:10:03|/; s/$/\r/' >edited.LOG <<'EOF'
Start Up AGENTE
Who: vorla
path = C:\spool\
size = 500
path = C:\other\
size = -1
ricerca *.* in C:\other\
. size=0
.. size=0
a.pdf size=5
totsize=5
windeltree C:\other\
fine cancellazione
Num. of messages: 10
Num. of warnings: 0
ShutDown Agente of vorla
EOF
run edited 0 edited.LOG
has edited out 'C:\other\  total 5 bytes (0 MB), limit -1 MB  emptied; the directory box was changed to C:\other\, the limit box to -1 before the job'
run edited_json 0 --json edited.LOG
has edited_json out '"directory":"C:\\other\\"'
has edited_json out '"limit_text":"-1","outcome":"emptied"'
has edited_json out '"directory_changed":true,"limit_changed":true'
lacks edited_json err "not a line of vorla's log"

# A wrong command line: 64 and the usage.
for args in "" "--json --csv outcomes.LOG" "--since yesterday outcomes.LOG" "--bogus outcomes.LOG" "--html" \
    "--code-page x outcomes.LOG" "--stale 0 outcomes.LOG" "--stale x outcomes.LOG" "--now tomorrow outcomes.LOG" \
    "outcomes.LOG --name pc1" "--name pc1 --name pc2 outcomes.LOG" "--prom"; do
    # shellcheck disable=SC2086 # the words are the arguments
    run usage 64 $args
    has usage err "usage: vorla-log"
done
# A page that cannot be written: 1, the runs still printed.
run page 1 --html "$work/no/such/folder/page.html" outcomes.LOG
has page err "page.html: cannot be written"
has page out "runs: $total in 1 log"
# Metrics that cannot be written: 1, nothing left behind.
run prom 1 --prom "$work/no/such/folder/vorla.prom" outcomes.LOG
has prom err "vorla.prom.tmp: cannot be written"
# Metrics into what is no file of its own (a pipe here; /dev/stdout, /dev/null alike): written into it, which
# stays what it was. A rename would put a file in its place: /dev/null itself, for root.
rm -f prom.fifo && mkfifo prom.fifo
"$reader" --prom prom.fifo outcomes.LOG >fifo.out 2>fifo.err &
pid=$!
timeout 20 cat prom.fifo >fifo.got
wait "$pid" || fail "fifo: exit code $?: $(head -c 300 fifo.err)"
[[ -p prom.fifo ]] || fail "fifo: the pipe was replaced by a file"
grep -q '^vorla_runs_total{' fifo.got || fail "fifo: no metrics came through the pipe: $(head -c 200 fifo.got)"
[[ ! -e prom.fifo.tmp ]] || fail "fifo: a temporary file stayed"

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo passed
