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

# The private displays: start_xvfb and its halves, and the folder of their sockets (own_x11_unix).
# shellcheck source=scripts/xvfb.sh
source "$ROOT/scripts/xvfb.sh"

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
