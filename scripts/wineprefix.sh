#!/usr/bin/env bash
# The one maker of Wine prefixes, for run.sh (sourced through common.sh) and for the build's CTest
# wrapper (run):  scripts/wineprefix.sh PREFIX [unmanaged]
# Sourcing it only defines functions: no cd, no trap, no variable. Every Wine step runs in the command
# WINE_WRAP holds when the caller set it (run.sh: its sandbox), and otherwise as it is; the caller's
# environment (locale, WINEDEBUG, WINEDLLOVERRIDES), which wine_environment sets, is the one Wine gets.
# shellcheck shell=bash

# Exports the environment in which every Wine of ours starts (common.sh, the CTest wrapper and the
# tests call this). $1: the locale, C.UTF-8 unless given: Wine reads Unix file names in the caller's
# locale, and without a UTF-8 one (cron, env -i, minimal images) "café.txt" would reach Windows as
# "cafC).txt"; a test that needs another code page names a UTF-8 locale of that language. $2: Wine's
# debug channels, none unless given, so that none drown the output. $3: DLL overrides beside ours:
# no Mono or Gecko installer may appear in an unattended run, and Wine takes overrides from this
# environment only, not from the one a Windows program hands to the programs it starts.
wine_environment() {
    export LANG=${1:-C.UTF-8} LC_ALL=${1:-C.UTF-8}
    unset LANGUAGE
    export WINEDEBUG=${2:--all}
    export WINEDLLOVERRIDES="mscoree,mshtml=${3:+;$3}"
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

# Run, it makes or checks the prefix $1 and ends with init_wine_prefix's result.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -uo pipefail
    (($# == 1 || $# == 2)) || {
        echo "usage: scripts/wineprefix.sh PREFIX [unmanaged]" >&2
        exit 64
    }
    init_wine_prefix "$@"
fi
