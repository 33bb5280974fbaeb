#!/usr/bin/env bash
# scripts/run.sh as a user calls it. Wine's delete follows symbolic links, so the script refuses a
# tree holding one before it builds or starts anything; on a plain tree it runs vorla.exe.
#   run_script_test.sh CASE SOURCE_DIR BUILD_DIR WORK_DIR
# BUILD_DIR is an existing cross build, so that run.sh only checks it is up to date.
set -uo pipefail
# shellcheck source=tests/launcher/testlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/testlib.sh"

(($# == 4)) || {
    echo "usage: run_script_test.sh CASE SOURCE_DIR BUILD_DIR WORK_DIR" >&2
    exit 2
}
case=$1 source_dir=$2 build_dir=$3 work=$4
run_log=$source_dir/build/run/vorla.LOG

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

# Runs run.sh on $1 with limit 0 (every file would go) and expects it to refuse, naming one of the
# links that follow. Everything run.sh could call after its check is shadowed by a stand-in that
# leaves a mark, so going further cannot pass unseen.
expect_refusal() {
    local given=$1 tool code=0 link named=0
    shift
    mkdir -p "$work/stand-ins"
    for tool in wine wine64 wineserver wineboot winepath cmake Xvfb apt-get dpkg dpkg-query; do
        printf '#!/bin/sh\ntouch "%s"\nexit 97\n' "$work/went-on" >"$work/stand-ins/$tool"
        chmod +x "$work/stand-ins/$tool"
    done
    local watched_before outside_before log_before
    watched_before=$(snapshot "$watched")
    outside_before=$(snapshot "$outside")
    log_before=$(log_state)

    (cd "$work" && PATH=$work/stand-ins:$PATH BUILD=$build_dir "$source_dir/scripts/run.sh" "$given" 0) \
        >"$work/stdout.txt" 2>"$work/stderr.txt" || code=$?

    echo "run.sh said:" && sed 's/^/    /' "$work/stderr.txt"
    ((code == 1)) || fail "exit code $code, wanted 1"
    for link in "$@"; do
        grep -qF -- "$link" "$work/stderr.txt" && named=1
    done
    ((named)) || fail "the message names none of the links: $*"
    [[ ! -e $work/went-on ]] || fail "run.sh went on past its check (a build, Wine or the set-up was called)"
    [[ $(log_state) == "$log_before" ]] || fail "build/run/vorla.LOG changed: vorla ran"
    expect_text "$(snapshot "$watched")" "$watched_before" "the watched tree is as it was"
    expect_text "$(snapshot "$outside")" "$outside_before" "the link targets are as they were"
}

case $case in
top_level_link)
    ln -s "$outside/target.dat" "$watched/link.dat"
    expect_refusal "$watched" "$watched/link.dat"
    ;;
nested_links)
    # Two directories down: one link to a file outside, one to a directory outside.
    ln -s "$outside/target.dat" "$watched/d1/d2/file-link"
    ln -s "$outside/target-dir" "$watched/d1/d2/dir-link"
    expect_refusal "$watched" "$watched/d1/d2/file-link" "$watched/d1/d2/dir-link"
    ;;
directory_named_through_a_link)
    ln -s "$watched" "$work/watched-link"
    expect_refusal "$work/watched-link" "$work/watched-link"
    ;;
plain_directory)
    # The same tree without a link is run, and emptied: the refusals above are not the script
    # refusing everything.
    outside_before=$(snapshot "$outside")
    code=0
    (cd "$work" && BUILD=$build_dir "$source_dir/scripts/run.sh" "$watched" 0) \
        >"$work/stdout.txt" 2>"$work/stderr.txt" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    ((code == 0)) || fail "exit code $code, wanted 0"
    [[ -d $watched ]] || fail "the watched directory itself is gone"
    left=$(find "$watched" -mindepth 1)
    [[ -z $left ]] || fail "left in the watched directory: $left"
    expect_text "$(snapshot "$outside")" "$outside_before" "nothing outside the watched directory changes"

    windir="Z:${watched//\//\\}\\"
    texts=$(last_run_texts "$run_log")
    want_head=$(printf '%s\n' "path = $windir" "size = 0" "ricerca *.* in $windir")
    want_entries=$(printf '%s\n' ". size=0" ".. size=0" "a.dat size=2000000" "d1 size=0" | LC_ALL=C sort)
    want_tail=$(printf '%s\n' "totsize=2000000" "windeltree $windir" "fine cancellazione" \
        "Num. of messages: 10" "Num. of warnings: 0" "ShutDown Agente of vorla")
    expect_text "$(head -n 3 <<<"$texts")" "$want_head" "the run's first lines in $run_log"
    expect_text "$(sed -n 4,7p <<<"$texts" | LC_ALL=C sort)" "$want_entries" "the entry lines in $run_log"
    expect_text "$(tail -n +8 <<<"$texts")" "$want_tail" "the run's last lines in $run_log"
    ;;
*)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
finish
