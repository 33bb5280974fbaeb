#!/usr/bin/env bash
# scripts/run.sh as a user or a scheduler calls it, on the real vorla.exe under Wine. It refuses what
# it must not run on before it builds or starts anything; it runs one at a time, in any locale, never
# leaves a box waiting where nobody sees it, and names what a deletion left.
#   run_script_test.sh CASE SOURCE_DIR BUILD_DIR WORK_DIR RUN_FOLDER
# BUILD_DIR is an existing cross build, so that run.sh only checks it is up to date. RUN_FOLDER is the
# suite's own run folder, or one inside WORK_DIR of the case's own, which every run.sh of the case is
# given (VORLA_RUN_FOLDER): the checkout's build/run is the user's, and no case touches it. Every wait
# is bounded (timeout), so a run.sh that hangs fails the case instead of holding up the suite.
# shellcheck disable=SC2034,SC2317 # its helpers and globals serve the cases in run_sh/
set -uo pipefail
# shellcheck source=tests/lib/testlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/testlib.sh"

(($# == 5)) || {
    echo "usage: run_script_test.sh CASE SOURCE_DIR BUILD_DIR WORK_DIR RUN_FOLDER" >&2
    exit 64
}
case=$1 source_dir=$2 build_dir=$3 work=$4 run_dir=$5
export VORLA_RUN_FOLDER=$run_dir
run_log=$run_dir/vorla.LOG
run_sh=$source_dir/scripts/run.sh
# Bound of one ordinary run.sh (prefix made on first use, 2 s wait, a small job).
RUN_BOUND=120

# A case that made a file immutable may have been stopped before it let it go.
case $case in immutable_file | several_at_once) [[ -d $work ]] && chattr -R -i "$work" 2>/dev/null ;; esac
rm -rf "$work"
mkdir -p "$work"
outside=$work/outside
mkdir -p "$outside/target-dir"
printf 'must survive\n' >"$outside/target.dat"
printf 'must survive too\n' >"$outside/target-dir/inside.dat"
watched=$work/watched
mkdir -p "$watched/d1/d2"
truncate -s 2000000 "$watched/a.dat"
printf 'b\n' >"$watched/d1/d2/b.dat"

log_state() {
    stat -c '%s %Y' "$run_log" 2>/dev/null || echo absent
}

# Runs run.sh with the arguments after "--" (from the work folder) and expects it to refuse with exit
# code $1, its message holding one of the texts before "--". Everything run.sh could call after its
# checks is shadowed by a stand-in that leaves a mark, so going further cannot pass unseen.
expect_refusal() {
    local want=$1 tool code=0 text named=0 messages=()
    shift
    while (($#)) && [[ $1 != -- ]]; do
        messages+=("$1")
        shift
    done
    shift
    mkdir -p "$work/stand-ins"
    # A stand-in that the case made itself stays.
    for tool in bwrap wine wine64 wineserver wineboot winepath cmake Xvfb apt-get dpkg dpkg-query; do
        [[ -e $work/stand-ins/$tool ]] && continue
        printf '#!/bin/bash\ntouch -- %q\nexit 97\n' "$work/went-on" >"$work/stand-ins/$tool"
        chmod +x "$work/stand-ins/$tool"
    done
    local watched_before outside_before log_before
    watched_before=$(snapshot "$watched")
    outside_before=$(snapshot "$outside")
    log_before=$(log_state)

    (cd "$work" && PATH=$work/stand-ins:$PATH BUILD=$build_dir ${WRAP:-} timeout 60 "$run_sh" "$@") \
        >"$work/stdout.txt" 2>"$work/stderr.txt" || code=$?

    echo "run.sh said:" && sed 's/^/    /' "$work/stderr.txt"
    ((code == want)) || fail "exit code $code, wanted $want"
    for text in "${messages[@]}"; do
        grep -qF -- "$text" "$work/stderr.txt" && named=1
    done
    ((named)) || fail "the message holds none of: ${messages[*]}"
    [[ ! -e $work/went-on ]] || fail "run.sh went on past its check (a build, Wine or the set-up was called)"
    [[ $(log_state) == "$log_before" ]] || fail "the run folder's vorla.LOG changed: vorla ran"
    expect_text "$(snapshot "$watched")" "$watched_before" "the watched tree is as it was"
    expect_text "$(snapshot "$outside")" "$outside_before" "the link targets are as they were"
}

# Runs run.sh DIR LIMIT for real, bounded; sets code, and leaves its output in stdout.txt and
# stderr.txt of the work folder.
run_real() {
    code=0
    (cd "$work" && BUILD=$build_dir ${WRAP:-} timeout "$RUN_BOUND" "$run_sh" "$@") \
        >"$work/stdout.txt" 2>"$work/stderr.txt" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
}

# The entries that run.sh named as left in the directory, one a line, from stderr.txt.
named_leftovers() {
    local line
    sed -n '/entries are still in/,/^run: /p' "$work/stderr.txt" | while IFS= read -r line; do
        [[ $line == "  "* ]] || continue
        line=${line#  }
        printf '%s\n' "${line%%    <- *}"
    done | LC_ALL=C sort
}

# The run folder's log size in bytes, 0 when there is none.
log_size() {
    stat -c %s "$run_log" 2>/dev/null || echo 0
}

# Waits until the log holds a windeltree line after its first $2 bytes (the run of process $1 is
# deleting), at most 120 s; false when that process ended first or time ran out. A log shorter than
# that was made anew by the run. Read whole: grep -q would leave early and fail the pipe.
wait_until_deleting() {
    local pid=$1 from=$2 i
    for ((i = 0; i < 1200; i++)); do
        (($(log_size) < from)) && from=0
        tail -c +$((from + 1)) "$run_log" 2>/dev/null | grep -a '|windeltree ' >/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Waits at most $2 seconds for process $1 to end; false when it still runs.
wait_gone() {
    local pid=$1 i
    for ((i = 0; i < $2 * 10; i++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$pid" 2>/dev/null
}

# The entries of directory $1, one a line, as Linux shows them.
entries_of() {
    find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort
}

# Puts the run folder's log aside for a case that makes it something else; it is put back on exit.
set_log_aside() {
    mkdir -p "$run_dir"
    rm -rf "$work/saved-log"
    [[ -e $run_log || -L $run_log ]] && mv "$run_log" "$work/saved-log"
    on_exit put_log_back
}
put_log_back() {
    rm -rf -- "$run_log"
    [[ -e $work/saved-log || -L $work/saved-log ]] && mv -- "$work/saved-log" "$run_log"
}

# The pids of vorla.exe itself (not its watcher) running on the watched directory.
vorla_pids() {
    pgrep -f "^[^ ]*vorla\.exe Z:${watched//\//.}"
}

# True while vorla runs on the watched directory and its log ends with an entry line. (The log may
# have been made anew at its start, so no offset from before the run tells its lines.)
vorla_is_listing() {
    vorla_pids >/dev/null && tail -n 1 "$run_log" 2>/dev/null | grep -qa ' size=[0-9]'
}

# Writes $work/read-only.sh, which mounts $1 read-only in the mount namespace it runs in and then runs
# its arguments (for WRAP="unshare -m --propagation private $work/read-only.sh"); skips the case where
# that cannot be done.
read_only_wrapper() {
    command -v unshare >/dev/null || skip "unshare is missing"
    printf '#!/bin/bash\nmount --bind -o ro %q %q && mount -o remount,bind,ro %q && exec "$@"\n' \
        "$1" "$1" "$1" >"$work/read-only.sh"
    chmod +x "$work/read-only.sh"
    unshare -m --propagation private "$work/read-only.sh" true 2>/dev/null ||
        skip "cannot remount read-only in a mount namespace of its own (needs root)"
}

# Starts an Xvfb of the test's own, which goes when the test ends; sets test_display. As test.sh's
# display (scripts/xvfb.sh), it takes only the clients with its cookie, and has its socket in test.sh's
# /tmp/.X11-unix only; the cookie's file becomes XAUTHORITY, which run.sh passes on when it is given
# this display. The suite's display stays DISPLAY.
start_test_display() {
    local suite_display=${DISPLAY:-}
    # shellcheck source=scripts/xvfb.sh
    source "$source_dir/scripts/xvfb.sh"
    on_exit stop_xvfb
    start_xvfb "$work/xvfb.log" || skip "no Xvfb for the test"
    test_display=$DISPLAY
    DISPLAY=$suite_display
}

# Runs the X client $@ on run.sh's private display as the run's own clients reach it: the display's
# socket folder as /tmp/.X11-unix (in a mount namespace of its own) and its cookie. Needs root.
on_run_display() {
    unshare -m --propagation private sh -c 'mount --bind "$1" /tmp/.X11-unix && shift && exec "$@"' sh \
        "$run_dir/xvfb-auth/sockets" env XAUTHORITY="$run_dir/xvfb-auth/Xauthority" "$@"
}

# Wine as run.sh starts it, its server in the run folder's own server folder; out of a sandbox.
run_folder_wine() {
    local hide=()
    [[ -d /run/user ]] && hide=(--tmpfs /run/user)
    bwrap --dev-bind / / "${hide[@]}" env TMPDIR="$run_dir/wine-tmp" "$@"
}

# The cases, a function each, named case_ and the case's name (CMake adds a test for each such
# function it finds in these files).
for theme in "$(dirname "${BASH_SOURCE[0]}")"/run_sh/*.sh; do
    # shellcheck source=/dev/null
    source "$theme"
done
declare -F "case_$case" >/dev/null || {
    echo "unknown case $case" >&2
    exit 2
}
"case_$case"
# A run folder of the case's own goes with it when it passes: its prefixes are 1.3 GB each.
if [[ $run_dir == "$work"/* ]] && ((failures == 0)); then
    bash "$(dirname "${BASH_SOURCE[0]}")/run_folder.sh" drop "$run_dir"
fi
finish
