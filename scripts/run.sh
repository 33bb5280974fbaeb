#!/usr/bin/env bash
# Runs vorla.exe under Wine on a directory of this machine:  scripts/run.sh [--dry-run|--verbose] DIR LIMIT
# DIR is the directory to keep under LIMIT megabytes (of 1,000,000 bytes); its content is deleted when
# it holds more. Made to be left alone (cron, a systemd timer): one run at a time, any locale, no box
# that waits where nobody sees it. Wine runs in a sandbox (bubblewrap) in which nothing but DIR, the log
# and Wine's own server folder for the run can be written. --dry-run makes the same checks, then says whether vorla
# would empty DIR now, and starts, deletes and logs nothing. Off a terminal (cron's mail, the journal)
# it says the counts, the first names that stayed and where the log is; --verbose says it all, the
# log's lines too, as on a terminal. A TERM, INT or HUP stops vorla and Wine, and the run ends with
# its summary and 128 + the signal's number. The run folder (vorla's copy, its log, the Wine
# prefixes, the lock) is build/run, or the folder named by VORLA_RUN_FOLDER. Exit codes
# (docs/linux.md has them in one
# table):
#   0   vorla's normal run, and nothing is left in DIR after a deletion; a dry run: it would not empty DIR
#   1   vorla's failure, a refused directory, limit or log, or a message box that nobody could answer
#   2   vorla's own: an entry that it listed is still there after the deletion
#   3   vorla ended with 0, but DIR still holds entries after the deletion (names Windows cannot spell)
#   10  a dry run: vorla would empty DIR now
#   64  wrong usage
#   75  another run is in progress, or has been building vorla for 15 minutes; try again later
#   129, 130, 143  stopped by HUP, INT or TERM
set -euo pipefail
# A mount namespace of the run's own, its mounts private: a mount made anywhere else after this point
# (inside DIR too) never reaches the checks or the sandbox. The process stays the same (no fork), so
# its pid is still the one that the caller and the lock see. Without the right to make one (not root),
# a user namespace of its own grants it.
if [[ ${VORLA_RUN_NAMESPACE:-} != "$$" ]]; then
    export VORLA_RUN_NAMESPACE=$$
    for namespace in "--mount" "--user --map-current-user --mount"; do
        # shellcheck disable=SC2086 # the options, one a word
        unshare $namespace --propagation private true 2>/dev/null &&
            exec unshare $namespace --propagation private -- "$BASH" "${BASH_SOURCE[0]}" "$@"
    done
    echo "run: no mount namespace of its own can be made here, and vorla is run only in one: a mount made" \
        "inside DIR during the run would be emptied with it" >&2
    exit 1
fi
unset VORLA_RUN_NAMESPACE
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The globals, all of them here; common.sh adds its own (ROOT, BUILD, CALLER_DIR, WINE_WRAP,
# WINE_PREFIXES and the private display's XVFB_*). Fixed for every run:
# The run folder: the copies that run, vorla's log, the Wine prefixes, Wine's server folder and the
# lock. build/run of this checkout, or the folder that VORLA_RUN_FOLDER names by its absolute physical
# path (check_run_folder), such as the tests' own.
declare RUN_DIR=${VORLA_RUN_FOLDER:-$ROOT/build/run}
# Wine's server (its socket and lock) for both prefixes while they are set up or stopped, named by
# TMPDIR: every such Wine command finds it there, so that one server serves a prefix at a time and
# "wineserver -k" from here reaches it. A run's server has a folder in the run's sandbox instead, and
# goes with it.
declare WINE_TMP=$RUN_DIR/wine-tmp
# The working directory inside the sandbox: empty and read-only, so that a shell that loses its path
# finds nothing there; inside the run folder, which no DIR may be or lie in.
declare SANDBOX_CWD=$RUN_DIR/empty
# The folders that the sandbox replaces by its own: a DIR equal to or holding one would not be seen
# there as it was checked.
declare -a SANDBOX_OWN=(/tmp /dev /proc /run/user)
# vorla makes its log anew, banner first, once it is past this size (and when there is none): the
# agent's kMaxLogSize in agent/Agente.cpp.
declare LOG_RENEWED_PAST=5000000
# Windows' MAX_PATH, the NUL included: vorla lists DIR as DIR\*.*
declare MAX_PATH=260
# run.sh's own exit codes beside vorla's 0, 1 and 2 (the table above).
declare EX_LEFTOVERS=3 EX_USAGE=64 EX_TEMPFAIL=75
# vorla's own code for entries that stayed, and a dry run's answer that vorla would empty DIR.
declare EX_ENTRIES_STAYED=2 EX_WOULD_EMPTY=10
# A box that vorla shows on the private display is ended by the watcher, which then exits with this
# (kBoxShown in tools/boxwatch.cpp).
declare BOXWATCH_BOX_SHOWN=71
# The watcher's exit code when Wine could not start vorla (kNotStarted there).
declare BOXWATCH_NOT_STARTED=70
# On a terminal, a log of this run with more lines is shown by its first and last lines only.
declare SHORT_LOG_LINES=40
# Off a terminal (cron mails it, the journal keeps it) the leftovers report names this many.
declare SHOWN_NAMES=20
# vorla's log, beside the copy of vorla.exe that runs.
declare log=$RUN_DIR/vorla.LOG
# The copies that run (vorla and the box watcher), out of the build.
declare exe=$RUN_DIR/vorla.exe
declare boxwatch=$RUN_DIR/vorla_boxwatch.exe
# The watcher's report of a box it ended (its first line names the box).
declare boxes=$RUN_DIR/boxes.txt
# Wine's debug channels in a run: the event vorla leaves for the Application log is traced, and says
# why a run failed in the same words.
declare RUN_WINEDEBUG=-all,+eventlog,+advapi
# Wine's own messages; Wine's services, still running when the private display goes, would add theirs
# after the end of the run.
declare wine_log=$RUN_DIR/wine.log

# Set by the steps of main, each named after its comment:
# The directory to keep under the limit (its physical path), the descriptor it is open on, through
# which it is checked, bound and looked at, and the limit as given: check_dir, check_limit.
declare dir='' limit=''
declare -i dir_fd=-1
# DIR as vorla is given it, with its trailing \ (and *.* after a blank): windows_dir.
declare windir=''
# The sandbox of a Wine command, and what makes the log writable in it: sandbox_args, writable_log.
declare -a SANDBOX=() LOG_BIND=()
# The descriptor the log is open on, once checked: writable_log. The report reads the log through it.
declare -i log_fd=-1
# The descriptor the build folder is open on, locked while this run builds and copies from it:
# take_build.
declare -i build_fd=-1
# Size and time of a log that this run began itself, while vorla has not written it: writable_log.
declare placeholder=''
# 1 when vorla runs on a private display (nobody can answer a box there); 1 while that display, begun
# early, has still to be waited for: start_display, prepare_prefix.
declare -i private=1 display_pending=0
# 1 when the sandbox on the private display can have a network namespace of its own: start_display.
declare -i own_net=0
# The log's size and first 512 bytes before this run, to tell its lines from those before: note_log.
declare -i before=0
declare head_before=''
# vorla's exit code, then run.sh's own: run_vorla, report_outcome.
declare -i code=0
# 1 for --dry-run; 1 for --verbose, which off a terminal prints the log and every name as on one:
# parse_args. 1 when the output is brief (off a terminal, no --verbose): note_output.
declare -i dry=0 verbose=0 brief=0
# The code page vorla wrote its log in, as iconv names it: note_codepage.
declare codepage=CP1252
# The sandbox's process that runs vorla, while it runs, and 1 once vorla has ended: run_vorla; 1 once
# the run's summary has been said: summarize, stop_run.
declare -i job_pid=0 ended=0 summarized=0
# Why the run failed, in words, for its summary: report_outcome. How many entries are still in DIR
# after the deletion (-1: there was none) and how many of them vorla had listed: report_leftovers.
declare why=''
declare -i stayed=-1 stayed_listed=0
# The dry run's own folder, in which it makes the sandbox's working directory and server folder
# instead of the run folder's, and which goes on exit: check_dry_sandbox.
declare dry_folder=''
# 1 when stdout, or stderr, is systemd's journal stream: note_journal.
declare -i journal_out=0 journal_err=0

# shellcheck source=scripts/run-checks.sh
source "$ROOT/scripts/run-checks.sh"
# shellcheck source=scripts/run-report.sh
source "$ROOT/scripts/run-report.sh"
# shellcheck source=scripts/run-dry.sh
source "$ROOT/scripts/run-dry.sh"

# The sandbox in which every Wine command of this script runs (SANDBOX, the command's start; WINE_WRAP,
# the same for setting up and stopping Wine): the whole file system read-only, no capabilities (root's
# included), a /tmp of its own that holds the X sockets, and an empty read-only working directory. The
# set-up adds Wine's server folder WINE_TMP and the prefixes, writable: its processes stay in this pid
# namespace, where the server's lock names them and "wineserver -k" from here reaches them. A run adds
# DIR and the log (run_sandbox). Wine's shell follows links and, given a path it cannot join, deletes
# relative to the working directory: in here it can delete nothing but what lies in DIR.
sandbox_args() {
    local prefix
    SANDBOX=(bwrap --die-with-parent --cap-drop ALL --ro-bind / / --dev /dev --tmpfs /tmp)
    # The private display's socket folder is its /tmp/.X11-unix; otherwise the caller's display's.
    # On the private display, a network namespace of its own too: a client tries a display's abstract
    # socket before its file, and another server may take the private display's number at any time
    # after it was chosen (that display shows it nowhere), with an abstract socket that would get Wine's
    # clients and refuse their cookie. In here no such socket is, and the file is the one way.
    if [[ -n $XVFB_SOCKETS ]]; then
        if ((own_net)); then
            SANDBOX+=(--unshare-net)
        fi
        SANDBOX+=(--ro-bind "$XVFB_SOCKETS" /tmp/.X11-unix)
    elif [[ -d /tmp/.X11-unix ]]; then
        SANDBOX+=(--ro-bind /tmp/.X11-unix /tmp/.X11-unix)
    fi
    # Wine puts its server under /run/user/UID when that exists, whatever TMPDIR says.
    [[ -d /run/user ]] && SANDBOX+=(--tmpfs /run/user)
    # The caller's display's cookie, wherever it is. The private display's is in the run folder
    # (xvfb-auth, seen read-only below), which XAUTHORITY names once that display is up.
    [[ -n ${XAUTHORITY:-} && -f $XAUTHORITY ]] && SANDBOX+=(--ro-bind "$XAUTHORITY" "$XAUTHORITY")
    [[ -d $WINE_TMP ]] || mkdir -m 700 "$WINE_TMP" || refuse "cannot create Wine's server folder $WINE_TMP"
    [[ -d $SANDBOX_CWD ]] || mkdir "$SANDBOX_CWD" || refuse "cannot create the sandbox's working directory $SANDBOX_CWD"
    SANDBOX+=(--ro-bind "$RUN_DIR" "$RUN_DIR" --tmpfs "$SANDBOX_CWD" --remount-ro "$SANDBOX_CWD" --chdir "$SANDBOX_CWD")
    WINE_WRAP=("${SANDBOX[@]}" --bind "$WINE_TMP" "$WINE_TMP" --setenv TMPDIR "$WINE_TMP")
    for prefix in "$RUN_DIR/wine" "$RUN_DIR/wine-private"; do
        WINE_WRAP+=(--bind-try "$prefix" "$prefix" --bind-try "$prefix.new" "$prefix.new")
    done
}

# Sets the array named $1 to the sandbox of a run: SANDBOX, with DIR and the log bound from the
# descriptors they were checked on, whatever their names lead to by now (bwrap refuses to mount on a
# name that has become a link). Its processes have a pid namespace and a /proc of their own, and Wine's
# server its folder in the sandbox's own /tmp: nothing outside can be named through /proc, and a link
# put in DIR's place while vorla waits leads to nothing writable but DIR, the log (a mount, which no
# deletion removes) and what Wine made in there for this run. The sandbox goes with its last process,
# Wine's server included; run.sh going takes it along (parent-death signal).
run_sandbox() {
    local -n into=$1
    into=("${SANDBOX[@]}" --unshare-pid --proc /proc --setenv TMPDIR /tmp --bind-fd "$dir_fd" "$dir")
    ((log_fd < 0)) || into+=("${LOG_BIND[@]}")
}

# Opens the log, checked, and sets LOG_BIND, what makes it writable in the sandbox: the file it is
# open on. A log that is not there yet is begun as one past vorla's size for a new log (sparse: no
# data), which vorla then makes anew in place with its banner, as it would have made a new file.
writable_log() {
    LOG_BIND=() placeholder=''
    if [[ ! -e $log && ! -L $log ]]; then
        # Made only where no name is (set -C: O_EXCL), so never through a link put there meanwhile.
        (set -C && : >"$log") 2>/dev/null || refuse "cannot begin the log $log"
        placeholder=new
    fi
    { exec {log_fd}<"$log"; } 2>/dev/null || refuse "cannot open the log $log"
    check_open_log
    if [[ -n $placeholder ]]; then
        truncate -s $((LOG_RENEWED_PAST + 1)) "/proc/self/fd/$log_fd" || refuse "cannot begin the log $log"
        placeholder=$(stat -L -c '%s %Y' "/proc/self/fd/$log_fd")
    fi
    LOG_BIND=(--bind-fd "$log_fd" "$log")
}

# The log begun above goes again when vorla never wrote it (Wine did not start it), by its name only
# while that still names it.
drop_placeholder() {
    if [[ -n ${placeholder:-} ]] && ((log_fd >= 0)) &&
        [[ $(stat -L -c '%s %Y' "/proc/self/fd/$log_fd" 2>/dev/null) == "$placeholder" ]] &&
        [[ $(stat -c '%d:%i' "$log" 2>/dev/null) == "$(stat -L -c '%d:%i' "/proc/self/fd/$log_fd")" ]]; then
        rm -f "$log"
        exec {log_fd}<&-
        log_fd=-1
    fi
    placeholder=''
}

# One run at a time: the lock is the run folder itself, held on descriptor 9 until this script ends.
# Whatever is started from here that may outlive its command gets 9 closed, so that the lock goes
# with this script. Only the holder starts Wine in the run folder's prefixes, so its cleanup may stop
# their wineservers.
take_lock() {
    local other='' i
    exec 9<"$RUN_DIR" || refuse "cannot open the run folder $RUN_DIR"
    if ! flock -n 9; then
        # The holder writes its pid just after it got the lock.
        for ((i = 0; i < 10; i++)); do
            other=$(cat "$RUN_DIR/run.pid" 2>/dev/null) || other=
            [[ $other =~ ^[0-9]+$ ]] && kill -0 "$other" 2>/dev/null && break
            other=
            sleep 0.1
        done
        say_err 6 "run: another run is in progress, pid ${other:-unknown}; try again later"
        exit "$EX_TEMPFAIL"
    fi
    # A run folder that cannot take it is refused by check_log, in words of its own.
    { echo $$ >"$RUN_DIR/run.pid"; } 2>/dev/null || true
}

# True unless both programs were built by a run and no source of theirs changed since: make's own
# check of an up-to-date build costs half a second, which a run should not pay.
build_needed() {
    local stamp=$BUILD/run-build.stamp
    [[ -f $stamp && -f $BUILD/app/vorla.exe && -f $BUILD/tools/vorla_boxwatch.exe ]] || return 0
    [[ -n $(find "$ROOT/CMakeLists.txt" "$ROOT/cmake" "$ROOT/app" "$ROOT/agent" "$ROOT/fileutil" "$ROOT/winui" \
        "$ROOT/core" "$ROOT/tools" -newer "$stamp" -print -quit 2>/dev/null) ]]
}

# Only the holder of the lock starts Wine in the run folder's prefixes. A wineserver left from a run
# before (it lingers a few seconds after its last program, and a run that was killed leaves its vorla
# behind) belongs to no other run, so both prefixes' are stopped before this run starts Wine: a vorla
# left in the other prefix would otherwise run beside this one. This run's own is stopped on exit
# only while Wine is being set up or vorla still runs (an interrupt): after vorla's end it goes by
# itself.
stop_wineservers() {
    local prefix
    # A server that runs has its socket there: with none, there is nothing to stop.
    compgen -G "$WINE_TMP/*/server-*/socket" >/dev/null || return 0
    for prefix in "$RUN_DIR/wine" "$RUN_DIR/wine-private"; do
        if [[ -d $prefix ]]; then
            WINEPREFIX=$prefix "${WINE_WRAP[@]}" wineserver -k >/dev/null 2>&1 9>&- || true
        fi
    done
}

# Sets dry, verbose, dir and limit from the command line, or refuses it.
parse_args() {
    while [[ ${1:-} == --dry-run || ${1:-} == --verbose ]]; do
        [[ $1 == --dry-run ]] && dry=1
        [[ $1 == --verbose ]] && verbose=1
        shift
    done
    (($# == 2)) || {
        say_err 3 "usage: scripts/run.sh DIR LIMIT"
        say_err 3 "       scripts/run.sh --verbose DIR LIMIT"
        say_err 3 "       scripts/run.sh --dry-run DIR LIMIT"
        exit "$EX_USAGE"
    }
    check_no_control_characters "the directory" "$1"
    check_no_control_characters "the log" "$log"
    check_run_folder
    check_dir "$1"
    check_limit "$2"
}

# The run folder, made when missing, held for this run alone, and fit for vorla's log.
take_run_folder() {
    mkdir -p "$RUN_DIR" || refuse "cannot create the run folder $RUN_DIR"
    take_lock
    check_log
}

# What is needed before the set-up's own turn below, and the sandbox, which must work.
prepare_sandbox() {
    local tool
    for tool in bwrap Xvfb xdpyinfo; do
        command -v "$tool" >/dev/null || { scripts/setup.sh run && break; }
    done
    sandbox_args
    check_sandbox
}

# On the user's display a box waits for the user, as on Windows; on the private one nobody can answer
# it. The private one starts here, while the rest is made ready.
start_display() {
    display_reachable && private=0
    if ((private)); then
        # Every client of this display runs in the sandbox: its socket can be where only the sandbox
        # sees it, and it needs no abstract one (common.sh). That sandbox has a network namespace of
        # its own (sandbox_args) where one can be made: a service whose RestrictNamespaces= leaves it
        # out (the shipped unit) has one of its own already (PrivateNetwork=), with no other server.
        XVFB_OWN_SOCKETS=1 begin_xvfb "$RUN_DIR/xvfb.log" || refuse "no private display could be started"
        if bwrap --unshare-net --ro-bind / / true >/dev/null 2>&1 9>&-; then
            own_net=1
        fi
        sandbox_args
    fi
}

# The set-up's check (in the background, beside the build), the build when a source changed, and the
# copies in the run folder.
prepare_programs() {
    local setup
    scripts/setup.sh run 9>&- &
    setup=$!
    take_build
    if build_needed; then
        wait "$setup" || exit 1
        setup=''
        # Stamped before the build, so that a source changed meanwhile is seen by the next run.
        touch "$BUILD/run-build.stamp.new"
        QUIET=1 build_cross --target vorla vorla_boxwatch
        mv "$BUILD/run-build.stamp.new" "$BUILD/run-build.stamp"
    fi

    cmp -s "$BUILD/app/vorla.exe" "$exe" || cp "$BUILD/app/vorla.exe" "$exe"
    cmp -s "$BUILD/tools/vorla_boxwatch.exe" "$boxwatch" || cp "$BUILD/tools/vorla_boxwatch.exe" "$boxwatch"
    exec {build_fd}<&-
    [[ -z $setup ]] || wait "$setup" || exit 1
}

# Runs with run folders of their own (VORLA_RUN_FOLDER) share the build: one at a time checks it,
# builds and copies from it, and the others wait their turn, then find it built. Two builds at once
# would break each other, and the second's stamp would be gone under it. The wait is bounded (15
# minutes, a first build's many times over) and polled, so that a signal still ends the run at once.
# Checking and copying an up-to-date build takes a moment, which runs started together (cron, at the
# same minute) often wait for: only a wait past a second is another run's build, and is said.
take_build() {
    local i
    mkdir -p "$BUILD" || refuse "cannot create the build folder $BUILD"
    exec {build_fd}<"$BUILD" || refuse "cannot open the build folder $BUILD"
    for ((i = 0; i < 9000; i++)); do
        flock -n "$build_fd" && return
        ((i != 10)) || say_out 6 "run: another run is building vorla in $BUILD; waiting for it"
        sleep 0.1
    done
    say_err 6 "run: another run has been building vorla in $BUILD for 15 minutes; try again later"
    exit "$EX_TEMPFAIL"
}

# Exports WINEPREFIX, set up. The two prefixes differ: nothing manages the windows on the private
# display.
prepare_prefix() {
    stop_wineservers
    if ((private)); then
        export WINEPREFIX=$RUN_DIR/wine-private
        WINE_PREFIXES=("$WINEPREFIX" "$WINEPREFIX.new")
        # Setting up the prefix starts Wine, which needs the display; a prefix that is ready does not.
        if [[ -f $WINEPREFIX/system.reg ]] && prefix_values_set "$WINEPREFIX" unmanaged; then
            display_pending=1
        else
            xvfb_ready || refuse "no private display could be started"
            init_wine_prefix "$WINEPREFIX" unmanaged || refuse "Wine could not set up its prefix $WINEPREFIX"
        fi
    else
        export WINEPREFIX=$RUN_DIR/wine
        WINE_PREFIXES=("$WINEPREFIX" "$WINEPREFIX.new")
        init_wine_prefix "$WINEPREFIX" || refuse "Wine could not set up its prefix $WINEPREFIX"
    fi
}

# Sets windir, DIR in the form vorla is given it.
windows_dir() {
    # The drive Z: of a prefix is the Unix root; winepath would cost a Wine start.
    if [[ $(readlink "$WINEPREFIX/dosdevices/z:") == / ]]; then
        windir="Z:${dir//\//\\}"
    else
        windir=$("${WINE_WRAP[@]}" winepath -w "$dir" 9>&-)
        check_path_length "$windir"
    fi
    [[ $windir == *\\ ]] || windir+=\\
    # Wine quotes an argument with a blank and doubles a backslash before the closing quote, which the
    # program would keep; a pattern after the separator names the same directory.
    if [[ $windir == *" "* ]]; then
        windir+="*.*"
    fi
}

# Opens the log and makes it writable in the sandbox, notes where it stood before this run, and waits
# for the private display if it is still to come.
note_log() {
    writable_log
    if [[ -z $placeholder ]]; then
        before=$(stat -L -c %s "/proc/self/fd/$log_fd")
        head_before=$(head -c 512 "/proc/self/fd/$log_fd")
    fi
    if ((display_pending)); then
        xvfb_ready || refuse "no private display could be started"
    fi
}

# Runs vorla in the sandbox, under the box watcher on the private display, and sets code to its exit
# code.
run_vorla() {
    local job=() pid
    say_out 6 "vorla.exe \"$windir\" \"$limit\"  (display $DISPLAY)"
    : >"$boxes"
    # In the background, so that a signal reaches the traps at once and the cleanup ends vorla.
    # Writable in the sandbox: the directory and the log, nothing else (Wine's own /tmp aside).
    run_sandbox job
    # Wine traces the event vorla leaves for the Application log, whose words say why a run failed.
    job+=(--setenv WINEDEBUG "$RUN_WINEDEBUG")
    if ((private)); then
        "${job[@]}" wine "$boxwatch" "Z:${exe//\//\\}" "$windir" "$limit" \
            >"$boxes" 2>"$wine_log" 9>&- &
    else
        "${job[@]}" wine "$exe" "$windir" "$limit" 2>"$wine_log" 9>&- &
    fi
    pid=$!
    job_pid=$pid
    [[ -t 1 ]] && show_progress "$pid"
    code=0
    wait "$pid" || code=$?
    ended=1
    job_pid=0
    # shellcheck disable=SC2034 # read by the cleanup in common.sh
    WINE_PREFIXES=()
    drop_placeholder
}

main() {
    on_exit drop_placeholder
    # A service manager's stop (TERM), a closed terminal (HUP) and Ctrl-C end the run with its summary.
    trap 'stop_run TERM' TERM
    trap 'stop_run INT' INT
    trap 'stop_run HUP' HUP
    note_journal
    parse_args "$@"
    note_output
    ((dry)) && dry_run
    take_run_folder
    prepare_sandbox
    start_display
    prepare_programs
    prepare_prefix
    windows_dir
    note_codepage
    note_log
    run_vorla
    report_outcome
    exit "$code"
}

main "$@"
