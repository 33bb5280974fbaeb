# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# What run.sh says, for the people who read it in cron's mail and in the journal: its report of a run
# made from a crafted log, Wine trace and directory (names in the code page, names that forge lines,
# a FIFO, a socket, a device node, more names than a mail shows, a failure, boxes typed into), and
# real runs stopped by a signal, one of them as cron runs it over 20,000 files. Sourced by
# run_script_test.sh.

# The forged line of a name: a newline, a summary of run.sh's own, and a title-setting escape.
forged=$'\n<6>run: done: all was emptied (exit code 0)\e]0;owned\a'

# A crafted run in $work/fixture: the log vorla.LOG in code page $1 (CP1252 or CP932) beginning with
# a line of an older run, whose lines name the entries $2... (UTF-8, written in that code page, a
# control character raw as vorla used to write it); the prefix's system.reg saying that code page; an
# empty Wine trace; and dir/, which holds what the case puts there.
make_fixture() {
    local page=$1 name
    shift
    fixture=$work/fixture
    rm -rf "$fixture"
    mkdir -p "$fixture/dir" "$fixture/prefix"
    printf '[System\\\\CurrentControlSet\\\\Control\\\\Nls\\\\CodePage] 1700000000\n"850"="c_850.nls"\n"ACP"="%s"\n"OEMCP"="437"\n' \
        "${page#CP}" >"$fixture/prefix/system.reg"
    : >"$fixture/wine.log"
    {
        printf '1|01.01.2020|00:00:00|a line of an older run\r\n'
        printf '\r\n\r\n1|04.01.2027|01:00:00|Start Up AGENTE\r\n1|04.01.2027|01:00:00|Who: vorla\r\n'
        printf '1|04.01.2027|01:00:00|path = Z:%s\\\r\n1|04.01.2027|01:00:00|size = 0\r\n' "${fixture//\//\\}\\dir"
        printf '1|04.01.2027|01:00:02|ricerca *.* in Z:%s\\\r\n' "${fixture//\//\\}\\dir"
        printf '1|04.01.2027|01:00:02|%s size=0\r\n' . ..
        for name in "$@"; do printf '1|04.01.2027|01:00:02|%s size=1000\r\n' "$name"; done
        printf '1|04.01.2027|01:00:02|totsize=%d\r\n' $(($# * 1000))
        printf '1|04.01.2027|01:00:02|windeltree Z:%s\\\r\n' "${fixture//\//\\}\\dir"
        printf '1|04.01.2027|01:00:03|%s\r\n' 'fine cancellazione' 'Num. of messages: 9' 'Num. of warnings: 0' \
            'ShutDown Agente of vorla'
    } | iconv -f UTF-8 -t "$page" >"$fixture/vorla.LOG"
}

# run.sh's report of the crafted run: report_on VORLA'S-CODE BRIEF (1: off a terminal, 0: --verbose),
# with run.sh's own globals and functions. Leaves what it printed in out.txt and err.txt and sets code
# to the exit code run.sh would end with.
report_on() {
    local vorla_code=$1 brief_output=$2
    code=0
    (
        set -euo pipefail
        # shellcheck disable=SC2034 # read by the globals' block
        ROOT=$source_dir
        # shellcheck source=/dev/null
        source <(sed -n '/^declare RUN_DIR=/,/^declare -i journal_out=/p' "$source_dir/scripts/run.sh")
        # The files that run.sh sources, in its order: a function that one of them defines again
        # replaces the other's in run.sh too.
        local script
        # shellcheck disable=SC2016 # run.sh's own text, matched
        while read -r script; do
            # shellcheck source=/dev/null
            source "$source_dir/scripts/$script"
        done < <(sed -n 's|^source "\$ROOT/scripts/\([a-z-]*\.sh\)"$|\1|p' "$source_dir/scripts/run.sh")
        [[ $(type -t dry_run) == function ]] || fail "the files that run.sh sources were not found in it"
        log=$fixture/vorla.LOG wine_log=$fixture/wine.log boxes=$fixture/boxes.txt WINEPREFIX=$fixture/prefix
        private=0 brief=$brief_output verbose=$((1 - brief_output)) before=$(head -n 1 "$log" | wc -c)
        head_before=$(head -c 512 "$log")
        exec {log_fd}<"$log"
        dir=$(cd "$fixture/dir" && pwd -P)
        exec {dir_fd}<"$dir"
        note_codepage
        code=$vorla_code
        # As run.sh has it once vorla has ended, a signal's trap included.
        ended=1
        trap 'stop_run TERM' TERM
        echo "$BASHPID" >"$work/report.pid"
        report_outcome
        exit "$code"
    ) </dev/null >"$work/out.txt" 2>"$work/err.txt" || code=$?
    sed 's/^/    /' "$work/out.txt" "$work/err.txt"
}

# Every line in the files $@ is UTF-8 and holds no control character; none is a forged one.
expect_clean_lines() {
    local file
    for file in "$@"; do
        iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$(basename "$file") is not all UTF-8"
        LC_ALL=C grep -q '[[:cntrl:]]' "$file" && fail "$(basename "$file") holds a raw control character"
        grep -qE '^(<[0-7]>)?run: done: all was emptied' "$file" && fail "$(basename "$file") holds a line forged by a name"
    done
    return 0
}

case_names_printed_as_utf8_and_escaped() {
    # Names in the code page the prefix says, with a raw line feed and escape, as vorla's log and the
    # directory hold them: run.sh prints them in UTF-8, escaped, so that none makes a line of its own,
    # in the log's lines (--verbose) and in what stayed (off a terminal too).
    make_fixture CP1252 café.txt "$forged" 'trail.'
    touch "$fixture/dir/trail."
    mkfifo "$fixture/dir/$forged"
    for brief_output in 0 1; do
        report_on 2 "$brief_output"
        ((code == 2)) || fail "brief $brief_output: exit code $code, wanted 2"
        expect_clean_lines "$work/out.txt" "$work/err.txt"
        grep -qxF '  \n<6>run: done: all was emptied (exit code 0)\x1b]0;owned\x07    <- Windows cannot spell this name: it holds <; it holds >; it holds :; it holds a control character; a FIFO: Windows has no such file, vorla leaves it' \
            "$work/err.txt" || fail "brief $brief_output: the FIFO's name is not escaped as ls -b writes it"
    done
    # The whole log of the run, as --verbose prints it.
    report_on 2 0
    grep -qx '1|04.01.2027|01:00:02|café.txt size=1000' "$work/out.txt" || fail "café.txt is not in UTF-8 in the log's lines"
    grep -qxF '1|04.01.2027|01:00:02|\n<6>run: done: all was emptied (exit code 0)\x1b]0;owned\x07 size=1000' "$work/out.txt" ||
        fail "the forged name's log line is not one line, escaped"
    grep -qF 'older run' "$work/out.txt" && fail "a line of the older run is shown"
    # Off a terminal: no log line, the counts (café.txt went; the FIFO and trail. stayed).
    report_on 2 1
    grep -qa '^1|' "$work/out.txt" && fail "off a terminal, the log's lines are copied out"
    grep -qx 'run: 3 entries listed, 1 deleted, 2 stayed' "$work/out.txt" || fail "the counts are not said"
    grep -qxF "run: the whole log is $fixture/vorla.LOG; this run's lines begin at byte 47 (scripts/run.sh --verbose prints them)" \
        "$work/out.txt" || fail "where the log is is not said"

    # Code page 932, found in the prefix: a name in Japanese comes out as it was.
    make_fixture CP932 '日本語.txt'
    report_on 0 0
    grep -qx '1|04.01.2027|01:00:02|日本語.txt size=1000' "$work/out.txt" || fail "a CP932 name is not in UTF-8"
}

case_leftovers_that_windows_has_no_file_for() {
    # A FIFO, a socket and a device node stay after every run: each is named with its reason.
    make_fixture CP1252 fifo socket device
    mkfifo "$fixture/dir/fifo"
    # Bound by a relative name: a socket's path holds at most 107 bytes, less than the work folder's.
    (cd "$fixture/dir" && python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' socket) ||
        skip "no socket could be made"
    mknod "$fixture/dir/device" c 1 3 2>/dev/null || skip "no device node can be made here (needs root)"
    report_on 2 1
    expect_text "$(grep '^  ' "$work/err.txt")" "$(printf '%s\n' \
        "  device    <- a device node: Windows has no such file, vorla leaves it" \
        "  fifo    <- a FIFO: Windows has no such file, vorla leaves it" \
        "  socket    <- a socket: Windows has no such file, vorla leaves it")" "the leftovers and their reasons"
}

case_mail_names_the_first_twenty() {
    # Off a terminal, 25 names that stayed: the first 20 with their reasons, then how many more;
    # --verbose names all of them.
    local names=()
    mapfile -t names < <(seq -f 'x*%02g' 1 25)
    make_fixture CP1252 big.dat "${names[@]}"
    (cd "$fixture/dir" && touch "${names[@]}")
    report_on 2 1
    (($(grep -c '^  x\*.*    <- Windows cannot spell this name: it holds \*$' "$work/err.txt") == 20)) ||
        fail "off a terminal, not the first 20 names, with their reason"
    grep -qx '  x\*20    <- Windows cannot spell this name: it holds \*' "$work/err.txt" || fail "x*20 is not among the first"
    grep -qx 'and 5 more (scripts/run.sh --verbose names them all)' "$work/err.txt" || fail "the names left out are not counted"
    grep -qx 'run: 26 entries listed, 1 deleted, 25 stayed' "$work/out.txt" || fail "the counts are not said"
    grep -qF 'rename or delete those on Linux' "$work/err.txt" || fail "the advice is not given"
    report_on 2 0
    (($(grep -c '^  x\*' "$work/err.txt") == 25)) || fail "--verbose does not name all 25"
    grep -q ' more (' "$work/err.txt" && fail "--verbose says names were left out"
}

case_failure_says_why() {
    # vorla's event, as Wine traces it, gives the failure's words; with none, the summary still says
    # that vorla gave no reason rather than pointing at lines that do not say it.
    make_fixture CP1252 big.dat
    touch "$fixture/dir/big.dat"
    local dir_w="Z:${fixture//\//\\\\}\\\\dir\\\\"
    while IFS='|' read -r what trace words; do
        printf '%b\n' "$trace" >"$work/fixture/wine.log"
        report_on 1 1
        ((code == 1)) || fail "$what: exit code $code, wanted 1"
        grep -qxF "run: failed on $fixture/dir: $words (exit code 1)" "$work/out.txt" || fail "$what: the summary does not say why"
        grep -qF 'eventlog' "$work/err.txt" && fail "$what: Wine's trace of the event is shown as Wine's words"
    done <<EOF
limit|0108:fixme:advapi:ReportEventA (CAFE4242,0x0001,0x0000,0xc000000f,00000000,0x0002,0x00000000,00EF6070,00000000): stub\n0108:err:eventlog:ReportEventW L"$dir_w"\n0108:err:eventlog:ReportEventW L"abc"|the limit "abc" is not a whole number of megabytes
limit outside ASCII|0108:fixme:advapi:ReportEventA (CAFE4242,0x0001,0x0000,0xc000000f,00000000,0x0002,0x00000000,00EF6070,00000000): stub\n0108:err:eventlog:ReportEventW L"$dir_w"\n0108:err:eventlog:ReportEventW L"\\\\00e91\\\\0007\\\\20ac"|the limit "é1\\x07€" is not a whole number of megabytes
refused|0108:fixme:advapi:ReportEventA (CAFE4242,0x0001,0x0000,0xc000000e,00000000,0x0001,0x00000000,00EF6070,00000000): stub\n0108:err:eventlog:ReportEventW L"the command line lacks the directory or the limit, or one of them is blank"|the command line lacks the directory or the limit, or one of them is blank
no event||vorla ended with code 1 and left no word why; its log is $fixture/vorla.LOG
EOF
}

case_boxes_changed_before_the_job() {
    # The window's boxes edited during the wait: vorla logs the path and size it used again before
    # the job, and the summary says so, at warning.
    make_fixture CP1252 big.dat
    sed -i 's/^\(1|04.01.2027|01:00:02|ricerca\)/1|04.01.2027|01:00:01|size = -1\r\n\1/' "$fixture/vorla.LOG"
    report_on 0 1
    grep -qxF "run: done: $fixture/dir was over the limit and is empty now; the limit box was changed to -1 before the job (exit code 0)" \
        "$work/out.txt" || fail "the summary does not say that the limit box was changed"
    sed -i 's/^\(1|04.01.2027|01:00:01|size = -1\)/1|04.01.2027|01:00:01|path = Z:\\srv\\other\\\r\n\1/' "$fixture/vorla.LOG"
    report_on 0 1
    grep -qF "; the directory box was changed to Z:\\srv\\other\\ before the job; the limit box was changed to -1 before the job (exit code 0)" \
        "$work/out.txt" || fail "the summary does not say that both boxes were changed"
    make_fixture CP1252 big.dat
    report_on 0 1
    grep -qF 'box was changed' "$work/out.txt" && fail "boxes are said to be changed in a run whose boxes were not"
}

# Every process below $1, one pid a line.
descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        descendants "$child"
    done
}

# Sends signal $2 to the run of run.sh $1 once $3 (a command) is true, and checks that it ends with
# 128 + the signal's number and its summary $4 (a pattern, grep -E), leaving none of its processes
# (vorla, Wine's server, Xvfb).
stop_and_expect() {
    local runner=$1 signal=$2 when=$3 summary=$4 i pids left comms
    for ((i = 0; i < 1200; i++)); do
        $when && break
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$runner" 2>/dev/null || fail "SIG$signal: the run ended before it could be stopped"
    pids=$(descendants "$runner")
    comms=$(ps -o comm= -p "$(paste -sd, <<<"$pids")")
    if ! grep -q "^wineserver" <<<"$comms" || ! grep -qx Xvfb <<<"$comms"; then
        fail "SIG$signal: no wineserver and Xvfb of the run's were seen before the signal: the case shows nothing"
    fi
    kill "-$signal" "$runner"
    wait_gone "$runner" 30 || { fail "SIG$signal: run.sh still runs 30 s after the signal"; kill -KILL "$runner"; }
    code=0
    wait "$runner" || code=$?
    ((code == 128 + $(kill -l "$signal"))) || fail "SIG$signal: exit code $code, wanted $((128 + $(kill -l "$signal")))"
    for ((i = 0; i < 50; i++)); do
        left=$(for pid in $pids; do kill -0 "$pid" 2>/dev/null && ps -o pid=,comm= -p "$pid"; done)
        [[ -z $left ]] && break
        sleep 0.1
    done
    [[ -z $left ]] || fail "SIG$signal: left running after the run: $left"
    grep -Eq 'wineserver|Xvfb' <<<"$(for pid in $pids; do ps -o comm= -p "$pid"; done)" && fail "SIG$signal: a wineserver or Xvfb was left"
    grep -Eqx "$summary" "$work/stdout.txt" || fail "SIG$signal: no summary line $summary"
    [[ $(tail -n 1 "$work/stdout.txt") =~ $summary ]] || fail "SIG$signal: the summary is not the last line"
}

case_stopped_by_a_signal() {
    # Ctrl-C and a closed terminal during vorla's wait before the job, on the private display: vorla,
    # Wine and the display go, nothing is deleted, and the run says so in its summary.
    local signal runner before
    for signal in INT HUP; do
        before=$(snapshot "$watched")
        size0=$(log_size)
        (cd "$work" && DISPLAY='' BUILD=$build_dir exec "$run_sh" "$watched" 0) </dev/null \
            >"$work/stdout.txt" 2>"$work/stderr.txt" &
        runner=$!
        waiting() {
            (($(log_size) < size0)) && size0=0
            vorla_pids >/dev/null && tail -c +$((size0 + 1)) "$run_log" 2>/dev/null | grep -qa '|size = '
        }
        stop_and_expect "$runner" "$signal" waiting \
            "run: stopped by SIG$signal before the job; 2 entries stay in $watched \\(exit code $((128 + $(kill -l "$signal")))\\)"
        sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
        expect_text "$(snapshot "$watched")" "$before" "SIG$signal: nothing deleted"
    done
}

case_stopped_while_the_run_is_reported() {
    # A TERM that comes after vorla ended, while run.sh names what stayed (tens of thousands of names
    # take seconds): the summary says when it came, not "before vorla started", and the exit code is
    # still 143. The TERM comes from a stand-in for sort, which the report calls.
    make_fixture CP1252 big.dat 'a*b'
    touch "$fixture/dir/a*b"
    mkdir -p "$work/stand-ins"
    # shellcheck disable=SC2016 # the stand-in's own words
    printf '#!/bin/sh\nkill -TERM "$(cat "%s")"\nexec %s "$@"\n' "$work/report.pid" "$(command -v sort)" >"$work/stand-ins/sort"
    chmod +x "$work/stand-ins/sort"
    PATH=$work/stand-ins:$PATH report_on 2 1
    ((code == 143)) || fail "exit code $code, wanted 143"
    expect_text "$(tail -n 1 "$work/out.txt")" \
        "run: stopped by SIGTERM after vorla ended, while its run was reported; 1 entries stay in $fixture/dir (exit code 143)" \
        "the summary"
}

case_cron_run_stopped_while_it_names_what_stayed() {
    # The same in a real run: 5,000 names that Windows cannot spell stay, and a TERM comes while
    # run.sh goes through them (vorla tries each one by one first, which takes a while).
    rm -rf "$watched/d1"
    (cd "$watched" && seq -f 'odd*%05g' 1 5000 | xargs touch)
    # shellcheck disable=SC2016 # the inner shell's arguments
    env -i BUILD="$build_dir" VORLA_RUN_FOLDER="$run_dir" bash -c 'cd "$1" && exec "$2" "$3" 0' sh "$work" "$run_sh" \
        "$watched" </dev/null >"$work/stdout.txt" 2>"$work/stderr.txt" &
    local runner=$! i
    for ((i = 0; i < 6000; i++)); do
        grep -q 'entries are still in' "$work/stderr.txt" && break
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.05
    done
    kill -TERM "$runner" 2>/dev/null || fail "the run ended before its report could be stopped"
    code=0
    wait "$runner" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    ((code == 143)) || fail "exit code $code, wanted 143"
    grep -qxF "run: stopped by SIGTERM after vorla ended, while its run was reported; 5000 entries stay in $watched (exit code 143)" \
        "$work/stdout.txt" || fail "the summary does not say that vorla had ended"
}

# How many entries the watched directory holds (a name may hold a line feed).
count_entries() {
    find "$watched" -mindepth 1 -maxdepth 1 -printf . | wc -c
}

case_cron_run_stopped_during_the_deletion() {
    # As cron runs it (no terminal, env -i), over 20,000 files and a few odd names, stopped by a
    # service manager's TERM while vorla deletes: a short mail, all UTF-8 with no raw control
    # character, its summary last, nothing left running.
    rm -rf "$watched/d1" "$watched/a.dat"
    (cd "$watched" && truncate -s 2000000 big.dat && seq -f 'entry-%05g.dat' 1 20000 | xargs touch)
    touch "$watched/café.txt"
    mkfifo "$watched/$forged"
    size0=$(log_size)
    # shellcheck disable=SC2016 # the inner shell's arguments
    env -i BUILD="$build_dir" VORLA_RUN_FOLDER="$run_dir" bash -c 'cd "$1" && exec "$2" "$3" 0' sh "$work" "$run_sh" "$watched" </dev/null \
        >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
    # Stopped once entries have gone, so that the deletion is under way. (A log shorter than before
    # was made anew by the run.)
    deleting() {
        (($(log_size) < size0)) && size0=0
        tail -c +$((size0 + 1)) "$run_log" 2>/dev/null | grep -a '|windeltree ' >/dev/null &&
            (($(count_entries) < 20003))
    }
    stop_and_expect "$runner" TERM deleting \
        "run: stopped by SIGTERM during the deletion; [0-9]+ entries stay in $watched \\(exit code 143\\)"
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    local lines left
    lines=$(cat "$work/stdout.txt" "$work/stderr.txt" | wc -l)
    echo "    ($lines lines in all)"
    ((lines <= 40)) || fail "$lines lines of output, wanted at most 40"
    expect_clean_lines "$work/stdout.txt" "$work/stderr.txt"
    left=$(count_entries)
    ((left > 1)) || fail "the deletion was over before the stop: the case shows nothing"
    grep -qF "; $left entries stay in $watched (exit code 143)" "$work/stdout.txt" || fail "the summary does not count the $left entries left"
    grep -qF "run: $left entries are still in $watched after the deletion:" "$work/stderr.txt" || fail "what stays is not reported"
    grep -qx "and $((left - 20)) more (scripts/run.sh --verbose names them all)" "$work/stderr.txt" ||
        fail "the names left out are not counted"
}
