#!/usr/bin/env bash
# A watched directory the program may not read was never measured: it lists nothing, logs a total of
# 0, deletes nothing whatever the limit (a negative one included) and ends with exit code 1. Root reads
# every directory, so the program runs as the unprivileged user nobody, in a Wine prefix of its own.
#   unreadable_dir_test.sh VORLA_EXE WORK_DIR
# Skipped (exit 77) when not run as root, without runuser, or when nobody cannot reach the build
# tree or the display.
set -uo pipefail
# shellcheck source=tests/lib/testlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/testlib.sh"
wineprefix_sh=$(dirname "${BASH_SOURCE[0]}")/../../scripts/wineprefix.sh
# shellcheck source=scripts/wineprefix.sh
source "$wineprefix_sh"
wine_environment C.UTF-8

(($# == 2)) || {
    echo "usage: unreadable_dir_test.sh VORLA_EXE WORK_DIR" >&2
    exit 64
}
exe=$1 work=$2
user=nobody

(($(id -u) == 0)) || skip "needs root to run the program as $user"
command -v runuser >/dev/null || skip "runuser is missing"
id "$user" >/dev/null 2>&1 || skip "no user $user"
[[ -n ${DISPLAY:-} ]] || skip "no DISPLAY"

as_user() {
    runuser -u "$user" -- env -i PATH="$PATH" HOME="$work/home" DISPLAY="$DISPLAY" WINEPREFIX="$work/prefix" \
        LANG="$LANG" LC_ALL="$LC_ALL" WINEDEBUG="$WINEDEBUG" WINEDLLOVERRIDES="$WINEDLLOVERRIDES" "$@"
}

mkdir -p "$work/home"
chown "$user" "$work" "$work/home"
as_user test -w "$work" || skip "$user cannot reach $work (a folder above it is closed to others)"
# The display takes only the clients with its cookie, which only its owner can read: $user gets a copy
# of its own, where X looks without XAUTHORITY (piped, never on a command line).
rm -f "$work/home/.Xauthority"
xauth extract - "$DISPLAY" 2>/dev/null | as_user xauth -q -f "$work/home/.Xauthority" merge - 2>/dev/null
as_user xdpyinfo >/dev/null 2>&1 || skip "$user cannot open the display $DISPLAY"

# The prefix is made for this test and removed when it passes; its wineserver goes when the test ends.
on_exit silently as_user wineserver -k
# Made by the one prefix maker, as $user: 64-bit, as the suite's own (one of another kind is made
# anew), with no crash dialog.
as_user bash "$wineprefix_sh" "$work/prefix" || fail "making the Wine prefix as $user failed"

# The watched directory belongs to root and is closed to everyone else; its neighbour, whose name
# starts like it, is open.
rm -rf "$work/run" "$work/spool" "$work/spool-keep"
mkdir -p "$work/run" "$work/spool/sub" "$work/spool-keep"
cp "$exe" "$work/run/vorla.exe"
chown -R "$user" "$work/run"
truncate -s 2000000 "$work/spool/a.dat"
printf 'b\n' >"$work/spool/sub/b.dat"
printf 'keep\n' >"$work/spool-keep/keep.dat"
chmod 000 "$work/spool"
as_user test -r "$work/spool" && skip "$user can read a directory of mode 000"
watched() {
    snapshot "$work/spool"
    snapshot "$work/spool-keep"
}
before=$(watched)

windir="Z:${work//\//\\}\\spool\\"
for limit in 0 -1; do
    echo "vorla.exe $windir $limit, as $user"
    code=0
    (cd "$work/run" && as_user timeout 60 wine "$work/run/vorla.exe" "$windir" "$limit") || code=$?
    ((code == 1)) || fail "limit $limit: exit code $code, wanted 1"
    want=$(printf '%s\n' "path = $windir" "size = $limit" "ricerca *.* in $windir" "totsize=0" \
        "fine cancellazione" "Num. of messages: 5" "Num. of warnings: 0" "ShutDown Agente of vorla")
    expect_text "$(last_run_texts "$work/run/vorla.LOG")" "$want" "limit $limit: the run's log"
    expect_text "$(watched)" "$before" "limit $limit: nothing deleted, inside or beside"
done
# 1.3 GB: kept only for a failure to be looked into.
if ((failures == 0)); then
    as_user wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work/prefix"
else
    echo "the Wine prefix is kept in $work/prefix" >&2
fi
finish
