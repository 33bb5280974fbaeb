# Shared by the scripts in this folder; sourced, never run. Sets ROOT and BUILD, and cds to ROOT
# (the caller's folder is kept in CALLER_DIR).
# shellcheck shell=bash

# shellcheck disable=SC2034 # used by the scripts that source this
CALLER_DIR=$PWD
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$ROOT" || exit 1
BUILD=$(realpath -m "${BUILD:-build/cross}")

# Wine reads Unix file names in the caller's locale: without a UTF-8 one (cron, env -i, minimal
# images) "café.txt" would reach Windows as "cafC).txt". C.UTF-8 is on every Debian.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE

# No Mono or Gecko installer, and no debug channels drowning the output.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

XVFB_PID=
XVFB_LOG=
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

# A configured build reconfigures itself when a CMake file changed, so only the first build pays for
# the configure step. The tests are built from GoogleTest's sources, which only the test set of
# setup.sh installs: a build first made without them (run.sh, package.sh) has no tests, and gets them
# from the first build once they are there (test.sh).
configure_and_build() {
    local testing=OFF
    [[ -f /usr/src/googletest/CMakeLists.txt ]] && testing=ON
    if [[ ! -f $BUILD/CMakeCache.txt ]] ||
        { [[ $testing == ON ]] && ! grep -qx 'BUILD_TESTING:BOOL=ON' "$BUILD/CMakeCache.txt"; }; then
        cmake -S "$ROOT" -B "$BUILD" \
            -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-i686-w64-mingw32.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=$testing || return
    fi
    cmake --build "$BUILD" -j"$(nproc)" "$@"
}

# Starts a private Xvfb and exports DISPLAY. The server picks a free display number itself and writes
# it to the pipe once it accepts connections (-displayfd), so two servers starting at the same moment
# cannot take the same number. $1: file for the server's own messages.
start_xvfb() {
    begin_xvfb "$1" && xvfb_ready
}

# The first half of start_xvfb: the server starts meanwhile, and xvfb_ready waits for it.
# File descriptor 9 is run.sh's lock; the server, which outlives the commands, must not hold it.
begin_xvfb() {
    XVFB_LOG=$1
    local fifo
    fifo=$(mktemp -u /tmp/vorla-xvfb.XXXXXX)
    mkfifo -m 600 "$fifo" || return 1
    : >"$XVFB_LOG"
    # The server goes with the script even when the script is killed (SIGKILL runs no trap).
    local pdeath=()
    command -v setpriv >/dev/null && pdeath=(setpriv --pdeathsig TERM)
    "${pdeath[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >>"$XVFB_LOG" 2>&1 9>&- &
    XVFB_PID=$!
    # Opened here, the pipe lets the server start; it is read once the number is needed.
    exec {XVFB_FD}<"$fifo"
    rm -f "$fifo"
}

# Waits for the server that begin_xvfb started and exports its DISPLAY.
xvfb_ready() {
    local number=
    # The number comes once the server is ready; a server that dies first closes the pipe.
    read -r -t 10 -u "$XVFB_FD" number || true
    exec {XVFB_FD}<&-
    if [[ ! $number =~ ^[0-9]+$ ]]; then
        echo "Xvfb did not start within 10 s" >&2
        cat "$XVFB_LOG" >&2
        stop_xvfb
        return 1
    fi
    export DISPLAY=:$number
}

stop_xvfb() {
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}

# True when DISPLAY names a display that answers.
display_reachable() {
    [[ -n ${DISPLAY:-} ]] && timeout 5 xdpyinfo >/dev/null 2>&1
}

# Creates the wine prefix $1 when it does not exist yet, with winedbg's crash dialog switched off so
# that a crash ends the run instead of waiting for someone to click. With $2 = unmanaged, the prefix's
# windows are left to no window manager: Xvfb has none, and Wine would wait 2 s for one to withdraw
# every managed window it destroys. A prefix in which Wine cannot set these values (one left
# half-made by an interrupt) is made anew. Every prefix is a 64-bit one, where vorla runs under WOW64
# as on every current Windows; a 32-bit prefix made before is made anew.
init_wine_prefix() {
    local prefix=$1 mode=${2:-}
    # Nothing to set up, so no Wine started to wait for.
    [[ -f $prefix/system.reg ]] && prefix_is_64_bit "$prefix" && prefix_values_set "$prefix" "$mode" && return
    { [[ -f $prefix/system.reg ]] && prefix_is_64_bit "$prefix"; } || make_wine_prefix "$prefix" "$mode" || return
    if ! prefix_values_set "$prefix" "$mode" && ! set_prefix_values "$prefix" "$mode"; then
        echo "the wine prefix $prefix is damaged; making it anew"
        make_wine_prefix "$prefix" "$mode" || return
    fi
    WINEPREFIX=$prefix wine_step 120 wineserver -w
}

# Makes the prefix $1 under a name of its own and renames it when it is complete, so that a creation
# cut short leaves no half-made prefix behind: the next start begins it again.
make_wine_prefix() {
    local prefix=$1 mode=$2 new=$1.new
    echo "creating the wine prefix $prefix"
    WINEPREFIX=$prefix "${WINE_WRAP[@]}" wineserver -k >/dev/null 2>&1 9>&- || true
    WINEPREFIX=$new "${WINE_WRAP[@]}" wineserver -k >/dev/null 2>&1 9>&- || true
    rm -rf "$prefix" "$new"
    mkdir -p "$new"
    WINEPREFIX=$new WINEARCH=win64 wine_step 600 wineboot --init &&
        set_prefix_values "$new" "$mode" &&
        WINEPREFIX=$new wine_step 120 wineserver -w &&
        mv "$new" "$prefix"
}

prefix_is_64_bit() {
    grep -qx '#arch=win64' "$1/system.reg" 2>/dev/null
}

prefix_values_set() {
    grep -qx '"ShowCrashDialog"=dword:00000000' "$1/user.reg" 2>/dev/null &&
        { [[ $2 != unmanaged ]] || grep -qx '"Managed"="N"' "$1/user.reg" 2>/dev/null; } &&
        prefix_up_to_date "$1"
}

# Wine brings a prefix up to date at its first start after Wine itself changed: the prefix's
# .update-timestamp holds the time of Wine's wine.inf. run.sh runs vorla in a prefix it cannot write,
# so the set-up (whose first Wine command updates it) must see that moment.
prefix_up_to_date() {
    local inf=/usr/share/wine/wine.inf stamp=''
    [[ -f $inf ]] || return 0
    read -r stamp 2>/dev/null <"$1/.update-timestamp" || true
    stamp=${stamp%$'\r'}
    [[ $stamp == disable || $stamp == "$(stat -c %Y "$inf")" ]]
}

set_prefix_values() {
    WINEPREFIX=$1 wine_step 120 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f ||
        return
    [[ $2 != unmanaged ]] ||
        WINEPREFIX=$1 wine_step 120 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
}

# Runs the Wine command "$@" (its output discarded) for at most $1 seconds. In the background, so that
# a signal reaches the script's traps at once, and bounded: Wine whose display went away in the middle
# of setting up a prefix waits for ever. Descriptor 9 (run.sh's lock) is not passed on.
wine_step() {
    local bound=$1 pid code=0
    shift
    timeout -k 5 "$bound" "${WINE_WRAP[@]}" "$@" >/dev/null 2>&1 9>&- &
    pid=$!
    wait "$pid" || code=$?
    if ((code == 124 || code == 137)); then
        echo "Wine did not finish within $bound s: $*" >&2
    elif ((code != 0)); then
        echo "Wine failed (exit code $code): $*" >&2
    fi
    return "$code"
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

# An interrupt ends the script through its EXIT trap, so cleanup runs then too.
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
