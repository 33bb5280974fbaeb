#!/usr/bin/env bash
# The event each run leaves in the Application log, seen from the Linux side: Wine's ReportEventW
# keeps no log, but with WINEDEBUG=+eventlog it traces the type and id of each event (the advapi
# line) and then each of its insertion strings. One event for a run that deleted or failed, with
# its fixed id, type and strings; none for a run that left its directory alone. The boxes' refusals
# come from the end-to-end program's own tests that type into them, run here with the trace on.
#   events_test.sh WINE_RUN VORLA_EXE TIMER_REFUSED_EXE HIDDEN_STARTER BOXWATCH E2E_PROGRAM WORK_DIR CASE
# CASE: the NAME of one of the functions case_NAME below, SUITE_TEST, which CMake finds and runs as the
# test SUITE.TEST.
# shellcheck disable=SC2317 # the helpers and cases, which the last lines call by name
set -uo pipefail
# shellcheck source=tests/lib/testlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/testlib.sh"

(($# == 8)) || {
    echo "usage: events_test.sh WINE_RUN VORLA_EXE TIMER_REFUSED_EXE HIDDEN_STARTER BOXWATCH E2E_PROGRAM WORK_DIR CASE" >&2
    exit 64
}
wine_run=$1 exe=$2 timer_refused_exe=$3 hidden_starter=$4 boxwatch=$5 e2e_program=$6 work=$7 test_name=$8
[[ -n ${DISPLAY:-} ]] || skip "no DISPLAY"

# The fixed ids, with their severity bits, and the types (EVENTLOG_*_TYPE).
emptied='0x0004 0x40000001' stayed='0x0002 0x80000002'
log_failed='0x0001 0xc000000b' log_failed_unseen='0x0001 0xc000000c' unlisted='0x0001 0xc000000d'
refused='0x0001 0xc000000e' limit_not_a_number='0x0001 0xc000000f' no_window='0x0001 0xc0000010'

windows() { printf 'Z:%s' "${1//\//\\}"; }

# A fresh folder $work/$1 with vorla.exe and the watched w/, holding 2,000,000 bytes.
make_root() {
    root=$work/$1
    rm -rf "$root"
    mkdir -p "$root/w"
    cp "$exe" "$root/vorla.exe"
    truncate -s 2000000 "$root/w/big.dat"
    dir=$(windows "$root/w/")
}

# The events in a trace, one a line: "<type> <id>|<string 1>|<string 2>...", the strings unescaped.
events_of() {
    awk '
        function unescape(s,    out, c) {
            out = ""
            while (s != "") {
                c = substr(s, 1, 1)
                if (c == "\\") { out = out substr(s, 2, 1); s = substr(s, 3) } else { out = out c; s = substr(s, 2) }
            }
            return out
        }
        /:advapi:ReportEventA \(/ {
            if (event != "") print event
            split($0, f, ",")
            event = f[2] " " f[4]
            next
        }
        /:eventlog:ReportEventW L"/ {
            s = $0
            sub(/^.*:eventlog:ReportEventW L"/, "", s)
            sub(/"$/, "", s)
            event = event "|" unescape(s)
        }
        END { if (event != "") print event }' "$1"
}

# Runs COMMAND... (through wine-run) with the current directory $root and the event log traced;
# sets $code, $events and $trace. Assignments before COMMAND go to env.
run_traced() {
    trace=$root/trace
    code=0
    (cd "$root" && VORLA_WINEDEBUG=+eventlog env "$@" >"$trace" 2>&1) || code=$?
    events=$(events_of "$trace")
}

run_vorla() { # ENV-ASSIGNMENTS... -- ARGUMENTS...
    local envs=()
    while (($#)) && [[ $1 != -- ]]; do
        envs+=("$1")
        shift
    done
    shift
    run_traced "${envs[@]}" timeout 60 "$wine_run" "$root/vorla.exe" "$@"
}

expect_event() { # WHAT EXIT-CODE WANTED-EVENT
    ((code == $2)) || fail "$1: exit code $code, wanted $2"
    expect_text "$events" "$3" "$1: the run's event (trace in $trace)"
}

case_Events_OneForEachOutcomeNoneUnderTheLimit() {
    # Over the limit, everything gone: the directory as vorla names it, the total and the limit
    # in decimal (given in hexadecimal here).
    make_root emptied
    run_vorla -- "$dir" 0x1
    expect_event emptied 0 "$emptied|$dir|2000000|1"

    # Within the limit: no event at all, not even a source registered.
    make_root under_the_limit
    run_vorla -- "$dir" 100
    expect_event "under the limit" 0 ""
    grep -q 'ReportEvent' "$trace" && fail "under the limit: an event was reported ($trace)"
    [[ -e $root/w/big.dat ]] || fail "under the limit: big.dat went"

    # An entry that stays: a name of dots only, which the shell is not given; big.dat goes.
    make_root entries_stayed
    mkdir "$root/w/..."
    printf 'inside\n' >"$root/w/.../inside.dat"
    run_vorla -- "$dir" 0
    expect_event "entries stayed" 2 "$stayed|$dir|1|\"...\""

    # A name holding a line break and an escape sequence, which Windows never allows: it stays, and
    # the event names it as the log writes it.
    make_root control_characters
    : >"$root/w/"$'nl\nx\e[0m'
    run_vorla -- "$dir" 0
    expect_event "control characters" 2 "$stayed|$dir|1|\"nl\\x0ax\\x1b[0m\""

    # A directory that cannot be listed: named with its "\", but missing.
    make_root unlisted
    run_vorla -- "$(windows "$root/missing/")" 0
    expect_event unlisted 1 "$unlisted|$(windows "$root/missing/")"

    # A limit that is not a number: the directory is listed, nothing deleted.
    make_root limit
    run_vorla -- "$dir" abc
    expect_event "limit not a number" 1 "$limit_not_a_number|$dir|abc"
    [[ -e $root/w/big.dat ]] || fail "limit not a number: big.dat went"

    # Arguments that name nothing that can be watched, each with its reason.
    make_root refused
    mkdir -p "$root/Жж"
    while IFS='|' read -r name reason args; do
        read -r -a argv <<<"$args"
        argv=("${argv[@]//\{R\}/$(windows "$root")}")
        run_vorla -- "${argv[@]}"
        expect_event "refused, $name" 1 "$refused|$reason"
    done <<EOF
no limit|the command line lacks the directory or the limit, or one of them is blank|{R}\\w\\
not a directory|the directory argument "$(windows "$root")\\nothing" names no directory that can be watched|{R}\\nothing 0
outside the code page|the directory argument holds a character that the system's code page cannot spell exactly|{R}\\Жж\\ 0
moved by WOW64|the directory argument "C:\\windows\\system32\\LogSpool\\" names a directory in System32, which 64-bit Windows would redirect to SysWOW64|C:\\windows\\system32\\LogSpool\\ 0
EOF
    [[ -e $root/w/big.dat ]] || fail "refused: big.dat went"

    # Arguments holding a line break or an escape sequence (quoted, so that they stay whole): the
    # event writes each such character as the log does, and forges no line of its own.
    make_root control_argument
    run_vorla -- "$(windows "$root")\\no where"$'\n1|x\e[0m' 0
    expect_event "control characters, refused" 1 \
        "$refused|the directory argument \"$(windows "$root")\\no where\\x0a1|x\\x1b[0m\" names no directory that can be watched"
    make_root control_limit
    run_vorla -- "$dir" $'1 \e]0;x'
    expect_event "control characters, limit" 1 "$limit_not_a_number|$dir|1 \\x1b]0;x"
    [[ -e $root/w/big.dat ]] || fail "control characters, limit: big.dat went"
}

case_Events_OneForEachFailure() {
    # No window: no display to show it on, and no start timer.
    make_root no_display
    # A Wine server started by a program without a display would keep a desktop without one.
    "$wine_run" cmd /c exit </dev/null >/dev/null 2>&1
    run_vorla -u DISPLAY -- "$dir" 0
    expect_event "no display" 1 "$no_window"
    make_root no_timer
    cp "$timer_refused_exe" "$root/vorla.exe"
    run_vorla -- "$dir" 0
    expect_event "no timer" 1 "$no_window"

    # A log that cannot be made (a folder stands in its place): where nobody sees the box, it is
    # not shown and the run ends at once; on a desktop, the event comes before the box, which the
    # watcher then ends.
    create_box='AGENTE: impossibile creare file di log !'
    make_root log_unseen
    mkdir "$root/vorla.LOG"
    run_traced timeout 60 "$wine_run" "$hidden_starter" "$(windows "$root")" "$(windows "$root/vorla.exe")" "$dir" 0
    expect_event "log not made, unseen" 1 \
        "$log_failed_unseen|$(windows "$root/vorla.LOG")|could not be created|$create_box"
    make_root log_box
    mkdir "$root/vorla.LOG"
    run_traced timeout 60 "$wine_run" "$boxwatch" "$(windows "$root/vorla.exe")" "$dir" 0
    expect_event "log not made, box" 71 "$log_failed|$(windows "$root/vorla.LOG")|could not be created|$create_box"
    grep -qF "message box \"vorla\": \"$create_box\"" "$trace" || fail "log not made, box: no box came ($trace)"

    # A log that fills up in the middle of the listing, under a file-size limit that the program
    # inherits (SIGXFSZ ignored, so the write fails): the event names the write. The log starts
    # just below the limit; the entries' lines do not fit.
    make_root log_full
    blocks=8192
    truncate -s $((blocks * 512 - 600)) "$root/vorla.LOG"
    (cd "$root/w" && seq -f 'entry-with-a-long-name-%03g.dat' 1 20 | xargs touch)
    run_traced sh -c 'trap "" XFSZ && ulimit -f "$1" && shift && exec "$@"' sh "$blocks" \
        timeout 60 "$wine_run" "$hidden_starter" "$(windows "$root")" "$(windows "$root/vorla.exe")" "$dir" 0
    expect_event "log full" 1 "$log_failed_unseen|$(windows "$root/vorla.LOG")|could not be written|AGENTE: impossibile aggiornare il file di log !"
    [[ -e $root/w/big.dat ]] || fail "log full: big.dat went"
}

case_Events_OneForEachRefusedBox() {
    # Text typed into the boxes before the job starts: a path naming nothing, an empty one, one
    # that the code page cannot spell, a limit that is only a look-alike of a number; and a typed
    # path that names a directory, which is emptied. A typed limit is the one the event gives, or
    # the text it names when it is no number. The tests' own checks must pass as well.
    root=$work/boxes
    rm -rf "$root"
    mkdir -p "$root"
    tests=Job.TypedPathBeforeTheFirstTickFollowsTheArgumentRule:Job.TypedLimitBeforeTheFirstTickIsTheLimitUsed
    tests+=:ExactText.BoxTextWithoutAnExactFormInTheCodePageEndsTheJobWithCode1
    run_traced VORLA_EXE="$exe" VORLA_E2E_WORK="$root/work" timeout 170 "$wine_run" "$e2e_program" "--gtest_filter=$tests"
    ((code == 0)) || fail "boxes: the end-to-end tests failed (exit code $code, output in $trace)"
    grep -q '^\[  PASSED  \] 3 tests' "$trace" || fail "boxes: not all three tests ran and passed ($trace)"
    typed=$(windows "$root/work/Job_TypedPathBeforeTheFirstTickFollowsTheArgumentRule")
    limits=$(windows "$root/work/Job_TypedLimitBeforeTheFirstTickIsTheLimitUsed")
    not_exact="holds a character that the system's code page cannot spell exactly" blank=' '
    want=$(
        LC_ALL=C sort <<EOF
$refused|the path box "$typed\\missing_name_without_separator\\spo" names no directory that can be watched
$refused|the path box is empty or blank
$refused|the path box is empty or blank
$emptied|$typed\\directory_without_separator\\spool\\|2000000|0
$emptied|$typed\\forward_slashes\\spool\\|2000000|0
$emptied|$limits\\zero\\spool\\|2000000|0
$limit_not_a_number|$limits\\trailing_blank\\spool\\|5$blank
$limit_not_a_number|$limits\\empty\\spool\\|
$refused|the path box $not_exact
$refused|the path box $not_exact
$refused|the path box $not_exact
$refused|the path box $not_exact
$refused|the size box $not_exact
EOF
    )
    expect_text "$(LC_ALL=C sort <<<"$events")" "$want" "boxes: the runs' events (trace in $trace)"
}

declare -F "case_$test_name" >/dev/null || {
    echo "unknown case $test_name" >&2
    exit 2
}
"case_$test_name"
finish
