# Shared by the scripts in this folder; sourced, never run. Sets ROOT and BUILD, and cds to ROOT
# (the caller's folder is kept in CALLER_DIR). Sets the EXIT trap (scripts/on-exit.sh): a script
# pushes what it must undo with on_exit, and cleanup below is the first; an interrupt or a TERM ends
# the script with 130 or 143, through that trap.
# shellcheck shell=bash

# shellcheck disable=SC2034 # used by the scripts that source this
CALLER_DIR=$PWD
# Each path with a mark after it, taken off again: a command substitution drops the newlines that end a
# name, and would name another folder. (dirname's output ends in "scripts".)
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P && echo .)
ROOT=${ROOT%$'\n.'}
cd "$ROOT" || exit 1
BUILD=$(realpath -m -- "${BUILD:-build/cross}" && echo .)
BUILD=${BUILD%$'\n.'}

# Started with an empty environment (env -i), bash makes up a search path, with the current directory
# in it, and exports none: programs that find their own files through PATH (cmake) fail then.
printenv PATH >/dev/null || export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# The Wine prefix maker, shared with the build's CTest wrapper (cmake/wine-run.sh.in), and Wine's
# environment: the locale C.UTF-8 (on every Debian), which the scripts' own tools then share too.
# shellcheck source=scripts/wineprefix.sh
source "$ROOT/scripts/wineprefix.sh"
wine_environment C.UTF-8

XVFB_PID=
XVFB_LOG=
# The private display's folder of cookies, its cookie (never exported), and the folder of its socket
# when that is not /tmp/.X11-unix.
XVFB_AUTH=
XVFB_COOKIE=
XVFB_SOCKETS=
# Prefixes whose wineserver is stopped on exit.
WINE_PREFIXES=()
# The command that every Wine step below runs in (run.sh: its sandbox); empty: Wine runs as it is.
WINE_WRAP=()

# Configures the cross build and builds it; arguments go to "cmake --build" (e.g. --target vorla).
# With QUIET=1 the output goes to $BUILD/build.log and is shown only on failure.
build_cross() {
    if [[ ${QUIET:-0} != 1 ]]; then
        configure_and_build "$@"
        return
    fi
    mkdir -p "$BUILD"
    if ! configure_and_build "$@" >"$BUILD/build.log" 2>&1; then
        cat "$BUILD/build.log" >&2
        echo "build failed" >&2
        return 1
    fi
}

# Options that the caller's build needs (-DNAME=VALUE), set before build_cross: package.sh and test.sh
# require the installer's tools, which run.sh's build does without.
CROSS_OPTIONS=()

# A configured build reconfigures itself when a CMake file changed, so only the first build pays for
# the configure step. The tests are built from GoogleTest's sources, which only the test set of
# setup.sh installs: a build first made without them (run.sh, package.sh) has no tests, and gets them
# from the first build once they are there (test.sh). A build configured without an option of
# CROSS_OPTIONS is configured again with it; one that has it keeps it.
configure_and_build() {
    local testing=OFF option configure=0
    [[ -f /usr/src/googletest/CMakeLists.txt ]] && testing=ON
    if [[ ! -f $BUILD/CMakeCache.txt ]] ||
        { [[ $testing == ON ]] && ! grep -qx 'BUILD_TESTING:BOOL=ON' "$BUILD/CMakeCache.txt"; }; then
        configure=1
    fi
    for option in "${CROSS_OPTIONS[@]}"; do
        option=${option#-D}
        grep -qx "${option%%=*}:[A-Z]*=${option#*=}" "$BUILD/CMakeCache.txt" 2>/dev/null || configure=1
    done
    if ((configure)); then
        cmake -S "$ROOT" -B "$BUILD" \
            -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-i686-w64-mingw32.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=$testing "${CROSS_OPTIONS[@]}" || return
    fi
    cmake --build "$BUILD" -j"$(nproc)" "$@"
}

# Starts a private Xvfb and exports DISPLAY and XAUTHORITY. The server picks a free display number
# itself and writes it to the pipe once it accepts connections (-displayfd), so two servers starting at
# the same moment cannot take the same number. $1: file for the server's own messages.
start_xvfb() {
    begin_xvfb "$1" && xvfb_ready
}

# The first half of start_xvfb: the server starts meanwhile, and xvfb_ready waits for it.
# The display is the caller's alone: the server takes only the clients that show the fresh cookie it
# was started with, kept in a folder of mode 700 beside its log (XVFB_AUTH; a run's sandbox sees the
# run folder, the tests' sandboxes the build), and listens on no TCP port.
# With XVFB_OWN_SOCKETS=1 (run.sh, whose every client runs in its sandbox) it listens on no abstract
# socket either, which any process of the network namespace reaches whatever its /tmp, and its socket
# is not in /tmp/.X11-unix but in XVFB_SOCKETS, a folder inside XVFB_AUTH, which the server sees as
# /tmp/.X11-unix in a mount namespace of its own; a client sees it there once it is bound there (the
# sandbox binds it). Xvfb 21.1 (Debian 12) takes -nolisten local. In /tmp/.X11-unix it could not do
# without its abstract socket: a server given -displayfd takes no lock file and tells a display number
# in use only by the abstract socket, so another one starting later would take the same number and
# unlink this one's socket file (seen here: a run's clients ended up on another run's display). And a
# DISPLAY cannot name a socket elsewhere (this libxcb takes no path), so the displays whose clients
# are not all in a sandbox (test.sh's, bench.sh's, screenshot.sh's) keep the abstract socket, and
# the cookie.
# File descriptor 9 is run.sh's lock; the server, which outlives the commands, must not hold it.
begin_xvfb() {
    XVFB_LOG=$1
    XVFB_AUTH=${XVFB_LOG%.log}-auth
    XVFB_SOCKETS=''
    local fifo own=() listen=(-nolisten tcp) number=()
    rm -rf -- "$XVFB_AUTH"
    mkdir -m 700 -- "$XVFB_AUTH" || return 1
    (umask 077 && : >"$XVFB_AUTH/server" && : >"$XVFB_AUTH/Xauthority") || return 1
    XVFB_COOKIE=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    [[ $XVFB_COOKIE =~ ^[0-9a-f]{32}$ ]] || return 1
    # The server reads every cookie of its file whatever display it names. Given on stdin: a command
    # line is there for every user to read.
    printf 'add :0 MIT-MAGIC-COOKIE-1 %s\n' "$XVFB_COOKIE" | xauth -q -f "$XVFB_AUTH/server" source - || return 1
    if [[ ${XVFB_OWN_SOCKETS:-0} == 1 ]]; then
        XVFB_SOCKETS=$XVFB_AUTH/sockets
        mkdir -m 700 -- "$XVFB_SOCKETS" && mkdir -p /tmp/.X11-unix 2>/dev/null
        [[ -d /tmp/.X11-unix ]] || return 1
        # Only root may mount; anyone else, as root of a user namespace of the server's own.
        own=(unshare --mount --propagation private)
        (($(id -u) == 0)) || own=(unshare --user --map-root-user --mount --propagation private)
        own+=(sh -c 'mount --bind "$1" /tmp/.X11-unix && shift && exec "$@"' sh "$XVFB_SOCKETS")
        listen+=(-nolisten local)
        # A client tries a display's abstract socket first, and in the network namespace it shares
        # with other servers would find another's of the same number, which another server may take
        # even after this one chose it (this one shows it nowhere a server looks): the clients need a
        # network namespace of their own (run.sh's sandbox has one). The number is still one that none
        # uses, far above those that servers choosing their own take (from 0 up).
        local abstract n=100
        abstract=$'\n'$(grep -o '@/tmp/.X11-unix/X[0-9]*$' /proc/net/unix 2>/dev/null)$'\n'
        while [[ $abstract == *$'\n'@/tmp/.X11-unix/X$n$'\n'* || -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do
            n=$((n + 1))
        done
        number=(":$n")
    fi
    fifo=$(mktemp -u /tmp/vorla-xvfb.XXXXXX)
    mkfifo -m 600 "$fifo" || return 1
    : >"$XVFB_LOG"
    # The server goes with the script even when the script is killed (SIGKILL runs no trap).
    local pdeath=()
    command -v setpriv >/dev/null && pdeath=(setpriv --pdeathsig TERM)
    "${pdeath[@]}" "${own[@]}" Xvfb "${number[@]}" -displayfd 3 -screen 0 1280x1024x24 -auth "$XVFB_AUTH/server" "${listen[@]}" \
        3>"$fifo" >>"$XVFB_LOG" 2>&1 9>&- &
    XVFB_PID=$!
    # Opened here, the pipe lets the server start; it is read once the number is needed.
    exec {XVFB_FD}<"$fifo"
    rm -f "$fifo"
}

# Waits for the server that begin_xvfb started and exports its DISPLAY, and XAUTHORITY with its cookie
# for that display alone.
xvfb_ready() {
    local number=
    # The number comes once the server is ready; a server that dies first closes the pipe.
    read -r -t 10 -u "$XVFB_FD" number || true
    exec {XVFB_FD}<&-
    if [[ ! $number =~ ^[0-9]+$ ]] || ! printf 'add :%s MIT-MAGIC-COOKIE-1 %s\n' "$number" "$XVFB_COOKIE" |
        xauth -q -f "$XVFB_AUTH/Xauthority" source -; then
        echo "Xvfb did not start within 10 s" >&2
        cat "$XVFB_LOG" >&2
        stop_xvfb
        return 1
    fi
    export DISPLAY=:$number XAUTHORITY=$XVFB_AUTH/Xauthority
}

stop_xvfb() {
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
    if [[ -n $XVFB_AUTH ]]; then
        rm -rf -- "$XVFB_AUTH"
        XVFB_AUTH='' XVFB_SOCKETS=''
    fi
}

# True when DISPLAY names a display that answers.
display_reachable() {
    [[ -n ${DISPLAY:-} ]] && timeout 5 xdpyinfo >/dev/null 2>&1
}

# On exit: stop the wineservers of the prefixes in WINE_PREFIXES, then Xvfb. Errors are ignored.
cleanup() {
    local prefix
    for prefix in "${WINE_PREFIXES[@]}"; do
        if [[ -d $prefix ]]; then
            WINEPREFIX=$prefix "${WINE_WRAP[@]}" wineserver -k >/dev/null 2>&1 || true
        fi
    done
    stop_xvfb
}

# shellcheck source=scripts/on-exit.sh
source "$ROOT/scripts/on-exit.sh"
on_exit cleanup
# An interrupt ends the script through its EXIT trap, so cleanup runs then too.
trap 'exit 130' INT
trap 'exit 143' TERM
