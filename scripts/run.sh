#!/usr/bin/env bash
# Runs vorla.exe under Wine on a directory of this machine:  scripts/run.sh DIR LIMIT
# DIR is the directory to keep under LIMIT megabytes (of 1,000,000 bytes); its content is deleted when
# it holds more. Exits with vorla's exit code; a refused directory ends it with 1, like a job that
# could not run, and wrong usage with 2.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

RUN_DIR=$ROOT/build/run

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
        mount=$(printf '%b' "$mount")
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
    return 0
}

(($# == 2)) || {
    echo "usage: scripts/run.sh DIR LIMIT" >&2
    exit 2
}
check_dir "$1"
limit=$2

scripts/setup.sh
QUIET=1 build_cross --target vorla

mkdir -p "$RUN_DIR"
cp "$BUILD/app/vorla.exe" "$RUN_DIR/vorla.exe"
export WINEPREFIX=$RUN_DIR/wine
WINE_PREFIXES+=("$WINEPREFIX")

display_reachable || start_xvfb "$RUN_DIR/xvfb.log"
init_wine_prefix "$WINEPREFIX"

windir=$(winepath -w "$dir")
[[ $windir == *\\ ]] || windir+=\\
# Wine quotes an argument with a blank and doubles a backslash before the closing quote, which the
# program would keep; a pattern after the separator names the same directory.
[[ $windir == *" "* ]] && windir+="*.*"

log=$RUN_DIR/vorla.LOG
before=0
[[ -f $log ]] && before=$(stat -c %s "$log")

echo "vorla.exe \"$windir\" \"$limit\"  (display $DISPLAY)"
code=0
(cd "$RUN_DIR" && wine "$RUN_DIR/vorla.exe" "$windir" "$limit") || code=$?

echo "exit code: $code"
if [[ -f $log ]]; then
    echo "log of this run, $log:"
    # A log that was recreated at start is all this run's.
    if (($(stat -c %s "$log") >= before)); then
        tail -c +$((before + 1)) "$log"
    else
        cat "$log"
    fi
else
    echo "no log was written ($log)"
fi
exit "$code"
