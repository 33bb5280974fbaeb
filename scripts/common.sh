# Shared by the scripts in this folder; sourced, never run. Sets ROOT and BUILD, and cds to ROOT
# (the caller's folder is kept in CALLER_DIR).
# shellcheck shell=bash

# shellcheck disable=SC2034 # used by the scripts that source this
CALLER_DIR=$PWD
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$ROOT" || exit 1
BUILD=$(realpath -m "${BUILD:-build/cross}")

# No Mono or Gecko installer, and no debug channels drowning the output.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

XVFB_PID=
XVFB_LOG=
# Prefixes whose wineserver is stopped on exit.
WINE_PREFIXES=()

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

configure_and_build() {
    cmake -S "$ROOT" -B "$BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$BUILD" -j"$(nproc)" "$@"
}

# Starts a private Xvfb on the first free display from :91 up and exports DISPLAY.
# $1: file for the server's own messages.
start_xvfb() {
    XVFB_LOG=$1
    local n i
    : >"$XVFB_LOG"
    for ((n = 91; n < 200; n++)); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >>"$XVFB_LOG" 2>&1 &
        XVFB_PID=$!
        # Up to 10 s for the server to accept connections; a server that dies lost the number to
        # another one starting at the same moment, so the next number is tried.
        for ((i = 0; i < 100; i++)); do
            if ! kill -0 "$XVFB_PID" 2>/dev/null; then
                wait "$XVFB_PID" 2>/dev/null || true
                XVFB_PID=
                break
            fi
            # The lock file names the server that owns the number: ours, not one that won a race.
            if xdpyinfo -display ":$n" >/dev/null 2>&1 &&
                [[ $(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null) == "$XVFB_PID" ]]; then
                export DISPLAY=:$n
                return 0
            fi
            sleep 0.1
        done
        if [[ -n $XVFB_PID ]]; then
            echo "Xvfb on :$n did not accept connections within 10 s" >&2
            cat "$XVFB_LOG" >&2
            stop_xvfb
            return 1
        fi
    done
    echo "no free X display found for Xvfb" >&2
    cat "$XVFB_LOG" >&2
    return 1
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
# that a crash ends the run instead of waiting for someone to click.
init_wine_prefix() {
    local prefix=$1
    [[ -f $prefix/system.reg ]] && return 0
    mkdir -p "$prefix"
    echo "creating the wine prefix $prefix"
    WINEPREFIX=$prefix wineboot --init >/dev/null 2>&1
    WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1
    WINEPREFIX=$prefix wineserver -w
}

# On exit: stop the wineservers of the prefixes in WINE_PREFIXES, then Xvfb. Errors are ignored.
cleanup() {
    local prefix
    for prefix in "${WINE_PREFIXES[@]}"; do
        if [[ -d $prefix ]]; then
            WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
        fi
    done
    stop_xvfb
}

# An interrupt ends the script through its EXIT trap, so cleanup runs then too.
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
