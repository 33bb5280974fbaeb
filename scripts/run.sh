#!/usr/bin/env bash
# Runs vorla.exe under Wine on a directory of this machine:  scripts/run.sh DIR LIMIT
# DIR is the directory to keep under LIMIT megabytes (of 1,000,000 bytes); its content is deleted when
# it holds more. Made to be left alone (cron, a systemd timer): one run at a time, any locale, no box
# that waits where nobody sees it. Wine runs in a sandbox (bubblewrap) in which nothing but DIR, the log
# and Wine's own server folder can be written. Exit codes (the README has them in one table):
#   0   vorla's normal run, and nothing is left in DIR after a deletion
#   1   vorla's failure, a refused directory, limit or log, or a message box that nobody could answer
#   2   vorla's own: an entry that it listed is still there after the deletion
#   3   vorla ended with 0, but DIR still holds entries after the deletion (names Windows cannot spell)
#   64  wrong usage
#   75  another run is in progress; try again later
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
trap 'drop_placeholder; cleanup' EXIT

RUN_DIR=$ROOT/build/run
# Wine's server (its socket and lock) for both prefixes, named by TMPDIR: every Wine command of this
# script finds it there, inside a run's sandbox or not, so that one server serves a prefix at a time and
# "wineserver -k" from here reaches the server that a run started.
WINE_TMP=$RUN_DIR/wine-tmp
# The working directory inside the sandbox: empty and read-only, so that a shell that loses its path
# finds nothing there.
SANDBOX_CWD=/tmp/empty
# vorla makes its log anew, banner first, once it is past this size (and when there is none).
LOG_RENEWED_PAST=5000000
# Windows' MAX_PATH, the NUL included: vorla lists DIR as DIR\*.*
MAX_PATH=260
EX_LEFTOVERS=3
EX_USAGE=64
EX_TEMPFAIL=75
# A box that vorla shows on the private display is ended by the watcher, which then exits with this.
BOXWATCH_BOX_SHOWN=71
BOXWATCH_NOT_STARTED=70
# On a terminal, a log of this run with more lines is shown by its first and last lines only.
SHORT_LOG_LINES=40

refuse() {
    echo "run: $*" >&2
    exit 1
}

# True when path $1 is $2 or lies inside it.
within() {
    [[ $1 == "$2" || $1 == "${2%/}/"* ]]
}

# Sets dir to the physical path of the directory $1, or refuses it: whatever the program deletes must
# lie inside the directory that was named.
check_dir() {
    local given=$1 link mount
    dir=$(cd "$CALLER_DIR" && realpath -e -- "$given" 2>/dev/null) || refuse "$given: no such directory"
    [[ -d $dir ]] || refuse "$given: not a directory"
    within "$RUN_DIR" "$dir" && refuse "$dir holds vorla's own run folder $RUN_DIR"
    within "$dir" "$RUN_DIR" && refuse "$dir is inside vorla's own run folder $RUN_DIR"
    # Wine's deletion follows Unix symbolic links and deletes their targets, wherever they are.
    [[ $(cd "$CALLER_DIR" && realpath -s -- "$given") == "$dir" ]] ||
        refuse "$given is reached through a symbolic link; name the directory itself: $dir"
    link=$(find "$dir" -type l -print -quit) ||
        refuse "$dir: cannot look through the whole tree for symbolic links"
    [[ -z $link ]] ||
        refuse "$dir holds a symbolic link ($link); Wine would delete what it points to, so vorla is not run there"
    # Likewise a file system mounted inside would be emptied with it.
    while read -r _ _ _ _ mount _; do
        printf -v mount '%b' "$mount"
        [[ $mount != "$dir" ]] && within "$mount" "$dir" &&
            refuse "$dir holds the mount point $mount"
    done </proc/self/mountinfo
    # The program reads its arguments as 8-bit text in which "*" and "?" are wildcards and ":" a
    # separator, so a name that Windows cannot spell, or one that the code page turns into "?", would
    # point elsewhere; and Windows drops a trailing dot or blank from a name.
    local letters=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
    local other="[^]${letters} !#\$%&'()+,.;=@[^_\`{}~/-]"
    [[ $dir =~ $other ]] &&
        refuse "$dir: only printable ASCII without \"*:<>?\\| can be passed to Windows unchanged"
    local trailing='[. ]/'
    [[ $dir/ =~ $trailing ]] && refuse "$dir: a name in the path ends with a dot or a blank, which Windows drops"
    check_path_length "Z:${dir//\//\\}"
}

# Refuses a directory whose Windows form $1 (without the trailing \) cannot be listed: vorla asks for
# $1\*.*, which must fit MAX_PATH.
check_path_length() {
    local pattern="${1%\\}\\*.*"
    ((${#pattern} < MAX_PATH)) ||
        refuse "$dir: its Windows form $pattern is ${#pattern} characters long, and Windows lists a" \
            "directory only when that fits in $((MAX_PATH - 1)) (MAX_PATH)"
    return 0
}

# vorla shows a box and waits when it cannot write its log; on a display nobody looks at, that box
# would wait for ever, so what can be seen before the start is refused here.
check_log() {
    [[ -w $RUN_DIR ]] || refuse "vorla's run folder $RUN_DIR is not writable: vorla could not write its log there"
    [[ -e $log && ! -f $log ]] && refuse "$log is not a file: vorla could not write its log"
    [[ -e $log && ! -w $log ]] && refuse "$log is not writable: vorla could not write its log"
    return 0
}

# The sandbox in which every Wine command of this script runs (SANDBOX, the command's start; WINE_WRAP,
# the same for setting up and stopping Wine): the whole file system read-only, a /tmp of its own that
# holds the X sockets, and writable only Wine's server folder WINE_TMP; the set-up may write the
# prefixes too, a run adds DIR and the log. The processes stay in this pid namespace, where the
# server's lock names them. Wine's shell follows links and, given a path it cannot join, deletes
# relative to the working directory: in here it can delete nothing but what lies in DIR.
sandbox_args() {
    local prefix
    SANDBOX=(bwrap --die-with-parent --ro-bind / / --dev /dev --tmpfs /tmp)
    [[ -d /tmp/.X11-unix ]] && SANDBOX+=(--ro-bind /tmp/.X11-unix /tmp/.X11-unix)
    # Wine puts its server under /run/user/UID when that exists, whatever TMPDIR says.
    [[ -d /run/user ]] && SANDBOX+=(--tmpfs /run/user)
    [[ -n ${XAUTHORITY:-} && -f $XAUTHORITY ]] && SANDBOX+=(--ro-bind "$XAUTHORITY" "$XAUTHORITY")
    [[ -d $WINE_TMP ]] || mkdir -m 700 "$WINE_TMP" || refuse "cannot create Wine's server folder $WINE_TMP"
    SANDBOX+=(--ro-bind "$RUN_DIR" "$RUN_DIR" --bind "$WINE_TMP" "$WINE_TMP" --setenv TMPDIR "$WINE_TMP"
        --tmpfs "$SANDBOX_CWD" --remount-ro "$SANDBOX_CWD" --chdir "$SANDBOX_CWD")
    WINE_WRAP=("${SANDBOX[@]}")
    for prefix in "$RUN_DIR/wine" "$RUN_DIR/wine-private"; do
        WINE_WRAP+=(--bind-try "$prefix" "$prefix" --bind-try "$prefix.new" "$prefix.new")
    done
}

# Wine never runs uncontained: without a sandbox (no namespaces here, as in some containers) nothing
# starts.
check_sandbox() {
    local said
    said=$("${SANDBOX[@]}" --bind "$dir" "$dir" true 2>&1 9>&-) ||
        refuse "no sandbox for Wine can be made here (${said:-bwrap failed}), and vorla is run only in one:" \
            "without it, Wine's shell could delete outside $dir"
}

# Sets LOG_BIND, what makes the log writable in the sandbox: the file it is. A log that is not there
# yet is begun as one past vorla's size for a new log (sparse: no data), which vorla then makes anew in
# place with its banner, as it would have made a new file; a log whose name leads nowhere stays so,
# and vorla's box says it cannot make it.
writable_log() {
    LOG_BIND=() placeholder=''
    if [[ ! -e $log && ! -L $log ]]; then
        truncate -s $((LOG_RENEWED_PAST + 1)) "$log" || refuse "cannot begin the log $log"
        placeholder=$(stat -c '%s %Y' "$log")
    fi
    local file
    file=$(realpath -e -- "$log" 2>/dev/null) && LOG_BIND=(--bind "$file" "$file")
    return 0
}

# The log begun above goes again when vorla never wrote it (Wine did not start it).
drop_placeholder() {
    [[ -n ${placeholder:-} && $(stat -c '%s %Y' "$log" 2>/dev/null) == "$placeholder" ]] && rm -f "$log"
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
        echo "run: another run is in progress, pid ${other:-unknown}; try again later" >&2
        exit "$EX_TEMPFAIL"
    fi
    # A run folder that cannot take it is refused by check_log, in words of its own.
    { echo $$ >"$RUN_DIR/run.pid"; } 2>/dev/null || true
}

# The bytes of the log that this run wrote. A log that was recreated at start (vorla does so beyond
# 5,000,000 bytes) is all this run's: its banner, which names the time it was made, is new.
run_lines() {
    [[ -f $log ]] || return 0
    tail -c +$(($(log_start) + 1)) "$log"
}

# Where this run's bytes start in the log.
log_start() {
    if (($(stat -c %s "$log") >= before)) && [[ $(head -c 512 "$log") == "$head_before" ]]; then
        echo "$before"
    else
        echo 0
    fi
}

# On a terminal, while vorla runs: the entries listed so far, then "deleting…".
show_progress() {
    local pid=$1 state
    while kill -0 "$pid" 2>/dev/null; do
        state=$(run_lines | awk '
            / size=/ && !/\|\.\.? size=/ { n++ }
            /\|windeltree / { deleting = 1 }
            END { if (deleting) print "deleting…"; else printf "%d entries listed so far", n }')
        printf '\r\033[K%s' "$state"
        sleep 0.2
    done
    printf '\r\033[K'
}

# The log lines of this run: in full off a terminal (cron mails them) or when short, otherwise the
# first and last lines, the count and where the whole log is.
print_log() {
    local lines count
    if [[ ! -f $log ]]; then
        echo "no log was written ($log)"
        return
    fi
    lines=$run_text
    count=$(printf '%s' "$lines" | wc -l)
    if [[ ! -t 1 ]] || ((count <= SHORT_LOG_LINES)); then
        echo "log of this run, $log:"
        printf '%s\n' "$lines"
        return
    fi
    echo "log of this run: $count lines in $log (from byte $(($(log_start) + 1))); the first and last 10:"
    head -n 10 <<<"$lines"
    echo "…"
    tail -n 10 <<<"$lines"
}

# Why Windows cannot spell the name $1 ("; " between reasons), or nothing when it can.
unspellable() {
    local name=$1 why=() c
    for c in '*' '?' '<' '>' '|' '"' ':' "\\"; do
        [[ $name == *"$c"* ]] && why+=("it holds $c")
    done
    if [[ $name =~ ^[.\ ]+$ ]]; then
        why+=("it is only dots and blanks, which Windows reads as . or ..")
    else
        [[ $name == *. ]] && why+=("it ends with a dot")
        [[ $name == *' ' ]] && why+=("it ends with a blank")
    fi
    [[ $name =~ [[:cntrl:]] ]] && why+=("it holds a control character")
    printf '%s' "$name" | iconv -f UTF-8 -t CP1252 >/dev/null 2>&1 ||
        why+=("it holds characters outside the Windows code page")
    ((${#why[@]} == 0)) && return 0
    joined "${why[@]}"
}

# The words "$@" joined by "; ".
joined() {
    local IFS=$'\x1f'
    local all="$*"
    printf '%s' "${all//$'\x1f'/; }"
}

# Why Windows cannot use the name $1 although it can spell it, or nothing: a device name, which
# Windows opens as the device wherever it stands, with any extension (nul.txt is NUL).
reserved() {
    local base=${1%%.*}
    base=${base%"${base##*[! ]}"}
    [[ ${base^^} =~ ^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$ ]] &&
        printf '%s is a device name that Windows reserves, with any extension' "${base^^}"
    return 0
}

# After a deletion: names what is still in the directory. Returns 1 when anything is.
report_leftovers() {
    local names name why device marked=0
    mapfile -d '' names < <(find "$dir" -mindepth 1 -maxdepth 1 -printf '%f\0' | LC_ALL=C sort -z)
    ((${#names[@]} == 0)) && return 0
    {
        echo "run: ${#names[@]} entries are still in $dir after the deletion:"
        for name in "${names[@]}"; do
            why=$(unspellable "$name")
            device=$(reserved "$name")
            if [[ -n $why ]]; then
                echo "  $name    <- Windows cannot spell this name: $(joined "$why" ${device:+"$device"})"
                marked=1
            elif [[ -n $device ]]; then
                echo "  $name    <- Windows cannot use this name: $device"
                marked=1
            else
                echo "  $name"
            fi
        done
        if ((marked)); then
            echo "run: vorla cannot delete a name that Windows cannot spell or use, and the shell stops its" \
                "deletion at the first one; rename or delete those on Linux (rm -r -- NAME), then run again."
        fi
    } >&2
    return 1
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

(($# == 2)) || {
    echo "usage: scripts/run.sh DIR LIMIT" >&2
    exit "$EX_USAGE"
}
check_dir "$1"
limit=$2
# vorla ends a token at any control character, so "1<tab>2" would reach it as the limit 1; and Wine
# writes a quote inside an argument as \", which vorla would read as a backslash and a quote.
[[ $limit =~ ^[[:print:]]*$ && $limit != *\"* ]] ||
    refuse "limit ${limit@Q}: only printable characters without quotes reach vorla unchanged"
log=$RUN_DIR/vorla.LOG

mkdir -p "$RUN_DIR" || refuse "cannot create the run folder $RUN_DIR"
take_lock
check_log

# What is needed before the set-up's own turn below.
for tool in bwrap Xvfb xdpyinfo; do
    command -v "$tool" >/dev/null || { scripts/setup.sh run && break; }
done
sandbox_args
check_sandbox
# On the user's display a box waits for the user, as on Windows; on the private one nobody can answer
# it. The private one, and the set-up's check, start while the rest is made ready.
private=1 display_pending=0
display_reachable && private=0
((private)) && { begin_xvfb "$RUN_DIR/xvfb.log" || refuse "no private display could be started"; }
scripts/setup.sh run 9>&- &
setup=$!
if build_needed; then
    wait "$setup" || exit 1
    setup=''
    # Stamped before the build, so that a source changed meanwhile is seen by the next run.
    mkdir -p "$BUILD"
    touch "$BUILD/run-build.stamp.new"
    QUIET=1 build_cross --target vorla vorla_boxwatch
    mv "$BUILD/run-build.stamp.new" "$BUILD/run-build.stamp"
fi

cmp -s "$BUILD/app/vorla.exe" "$RUN_DIR/vorla.exe" || cp "$BUILD/app/vorla.exe" "$RUN_DIR/vorla.exe"
cmp -s "$BUILD/tools/vorla_boxwatch.exe" "$RUN_DIR/vorla_boxwatch.exe" ||
    cp "$BUILD/tools/vorla_boxwatch.exe" "$RUN_DIR/vorla_boxwatch.exe"
[[ -z $setup ]] || wait "$setup" || exit 1
# The two prefixes differ: nothing manages the windows on the private display.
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
[[ $windir == *" "* ]] && windir+="*.*"

before=0 head_before=''
if [[ -f $log ]]; then
    before=$(stat -c %s "$log")
    head_before=$(head -c 512 "$log")
fi
writable_log
if ((display_pending)); then
    xvfb_ready || refuse "no private display could be started"
fi

echo "vorla.exe \"$windir\" \"$limit\"  (display $DISPLAY)"
exe=$RUN_DIR/vorla.exe
boxes=$RUN_DIR/boxes.txt
# Wine's own messages; Wine's services, still running when the private display goes, would add theirs
# after the end of the run.
wine_log=$RUN_DIR/wine.log
: >"$boxes"
# In the background, so that a signal reaches the traps at once and the cleanup ends vorla.
# Writable in the sandbox: the directory and the log, nothing else (Wine's server folder aside).
job=("${SANDBOX[@]}" --bind "$dir" "$dir" "${LOG_BIND[@]}")
if ((private)); then
    "${job[@]}" wine "$RUN_DIR/vorla_boxwatch.exe" "Z:${exe//\//\\}" "$windir" "$limit" \
        >"$boxes" 2>"$wine_log" 9>&- &
else
    "${job[@]}" wine "$exe" "$windir" "$limit" 2>"$wine_log" 9>&- &
fi
pid=$!
[[ -t 1 ]] && show_progress "$pid"
code=0
wait "$pid" || code=$?
# shellcheck disable=SC2034 # read by the cleanup in common.sh
WINE_PREFIXES=()
drop_placeholder

run_text=$(run_lines)
if ((private && code == BOXWATCH_BOX_SHOWN)); then
    echo "run: on the private display $DISPLAY, where nobody can answer it, vorla showed a" \
        "$(head -n 1 "$boxes" | tr -d '\r'); vorla was ended" >&2
    code=1
elif ((private && code == BOXWATCH_NOT_STARTED)); then
    echo "run: Wine could not start vorla.exe" >&2
    code=1
fi
echo "exit code of vorla: $code"
# Only 0, 1 and 2 are vorla's own; the table of run.sh's codes holds no other.
if ((code != 0 && code != 1 && code != 2)); then
    echo "run: vorla ended with code $code, which is none of its own: it crashed or was ended from outside" >&2
    code=1
elif ((code != 1)) && ! grep -qa '|ShutDown Agente of vorla'$'\r''$' <<<"$run_text"; then
    # Wine reports 0 for a program that was killed; vorla writes its shut-down block whenever it ends
    # with 0 or 2.
    echo "run: vorla ended without its shut-down block in the log: it was ended from outside" \
        "(killed) before it finished" >&2
    code=1
fi
# The server cannot save the registry of a prefix that the sandbox keeps read-only, and says so; what it
# would save is only its own record of this start (times, the display adapter), which every start
# writes anew.
wine_said=$(grep -v '^wineserver: could not save registry branch to ' "$wine_log" 2>/dev/null) || true
if ((code != 0 && code != 2)) && [[ -n $wine_said ]]; then
    echo "Wine said ($wine_log):" >&2
    printf '%s\n' "$wine_said" >&2
fi
print_log

# Read whole: grep -q would leave early, and the writer's broken pipe would fail the test.
if grep -qa '|windeltree ' <<<"$run_text"; then
    if ! report_leftovers && ((code == 0)); then
        code=$EX_LEFTOVERS
    fi
fi
exit "$code"
