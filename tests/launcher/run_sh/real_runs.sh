# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# Real runs of vorla through run.sh: a plain tree emptied and logged, its boxes on either display, the
# log made anew and made first, a limit it must not read, and a directory that is a mount point or
# beside one. Sourced by run_script_test.sh.

case_plain_directory() {
    # The same tree without a link is run, and emptied: the refusals above are not the script
    # refusing everything.
    outside_before=$(snapshot "$outside")
    code=0
    (cd "$work" && BUILD=$build_dir "$source_dir/scripts/run.sh" --verbose "$watched" 0) \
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
    # Off a terminal with --verbose: the run's lines in full.
    expect_text "$(grep -a '^1|' "$work/stdout.txt" | cut -d'|' -f4- | tr -d '\r' | tail -n +3)" "$texts" \
        "the run's lines on stdout"
}

# A log that root may write but vorla, in a sandbox without capabilities, may not (no write bit for its
# owner), and past the size at which vorla makes it anew: no check before the start sees it, and vorla
# shows its box "cannot create the log".
unwritable_log() {
    set_log_aside
    truncate -s 5000001 "$run_log"
    chmod 0444 "$run_log"
}

case_box_on_the_private_display() {
    # vorla shows its box on the private display, where nobody could press OK.
    unwritable_log
    before=$(snapshot "$watched")
    DISPLAY='' run_real "$watched" 0
    ((code == 1)) || fail "exit code $code, wanted 1 (124: run.sh was still waiting after $RUN_BOUND s)"
    grep -qF 'vorla showed a message box "vorla": "AGENTE: impossibile creare file di log !"; vorla was ended' \
        "$work/stderr.txt" || fail "run.sh does not name the box"
    expect_text "$(snapshot "$watched")" "$before" "nothing deleted"
    [[ $(stat -c %s "$run_log") == 5000001 && -z $(tr -d '\0' <"$run_log") ]] || fail "vorla wrote the log"
}

case_box_on_the_users_display() {
    # On a display someone looks at, the box waits for them, as on Windows: run.sh is still running
    # long after the private display's watcher would have ended it. Stopped by a signal, it ends
    # vorla with it.
    unwritable_log
    start_test_display
    before=$(snapshot "$watched")
    (cd "$work" && DISPLAY=$test_display BUILD=$build_dir exec "$run_sh" "$watched" 0) \
        >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
    shown=0
    for ((i = 0; i < 300; i++)); do
        if xwininfo -display "$test_display" -root -tree 2>/dev/null | grep -q '"vorla": ("vorla.exe"'; then
            shown=1
            break
        fi
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.1
    done
    ((shown)) || fail "no window of vorla on $test_display within 30 s"
    sleep 5
    kill -0 "$runner" 2>/dev/null || fail "run.sh ended while the box waited on the user's display"
    kill -TERM "$runner"
    code=0
    if ! wait_gone "$runner" 15; then
        fail "run.sh still running 15 s after SIGTERM"
        kill -KILL "$runner"
    fi
    wait "$runner" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    ((code == 143)) || fail "exit code $code after SIGTERM, wanted 143"
    if WINEPREFIX=$run_dir/wine run_folder_wine wineserver -k 2>/dev/null; then
        fail "Wine (and vorla) still ran in the run folder's prefix after run.sh ended"
    fi
    expect_text "$(snapshot "$watched")" "$before" "nothing deleted"
}

case_log_made_anew() {
    # A log just over 5,000,000 bytes is made anew by vorla at its start; a run that then writes more
    # than that is still shown from its first line, not from the old log's length on.
    set_log_aside
    yes $'1|01.01.2020|00:00:00|a line of an older run\r' | head -c 5000001 >"$run_log"
    rm -rf "$watched/d1" "$watched/a.dat"
    long=$(printf 'x%.0s' {1..210})
    (cd "$watched" && seq -f "n%05g-$long" 1 22000 | xargs touch)
    run_real --verbose "$watched" 999999 >/dev/null
    ((code == 0)) || fail "exit code $code, wanted 0"
    (($(log_size) > 5000001)) || fail "the run wrote no more than the old log held: the case shows nothing"
    shown=$(sed -n '/^log of this run/,$p' "$work/stdout.txt")
    grep -qF 'File di Log creato in data' <<<"$shown" || fail "the new log's banner is not shown"
    # Printed as UTF-8 lines, CR LF taken as their end.
    grep -qa '|Who: vorla$' <<<"$shown" || fail "the run's start-up block is not shown"
    (($(grep -c "|n[0-9]*-$long size=0" <<<"$shown") == 22000)) || fail "not every entry line of the run is shown"
    grep -qF 'older run' <<<"$shown" && fail "lines of the old log are shown"
}

case_first_run_banner() {
    # No log yet: vorla makes it, banner first, exactly as it makes a new log (the sandbox can lend it
    # only a file that exists).
    set_log_aside
    DISPLAY='' run_real "$watched" 0
    ((code == 0)) || fail "exit code $code, wanted 0"
    stars="             $(printf '*%.0s' {1..57})"$'\r'
    mapfile -t head_lines < <(head -n 9 "$run_log")
    expect_text "$(printf '%s\n' "${head_lines[@]:0:8}" |
        sed -E 's/[0-9]{2}\.[0-9]{2}\.[0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2}/DATE - TIME/')" \
        "$(printf '%s\n' $'\r' "$stars" "             *** File di Log creato in data: DATE - TIME ***"$'\r' "$stars" \
            $'\r' $'\r' $'\r' $'\r')" "the new log's banner and the run's first empty lines"
    [[ ${head_lines[8]} =~ ^1\|[0-9.]+\|[0-9:]+\|Start\ Up\ AGENTE$'\r'$ ]] || fail "the run does not follow the banner"
    (($(tr -d '\0' <"$run_log" | wc -c) == $(log_size))) || fail "the log holds NUL bytes"
    grep -qa '|ShutDown Agente of vorla'$'\r''$' "$run_log" || fail "the run is not in the log"
}

# Only a mount inside DIR is refused: DIR itself may be one, and a mount beside it whose name begins
# with DIR's is not inside it.
#   run_with_a_mount AT OF: the watched tree run and emptied with OF bind-mounted at AT.
run_with_a_mount() {
    command -v unshare >/dev/null || skip "unshare is missing"
    mkdir -p "$work/watched-more"
    printf '#!/bin/bash\nmount --bind %q %q && exec "$@"\n' "$2" "$1" \
        >"$work/in-namespace.sh"
    chmod +x "$work/in-namespace.sh"
    unshare -m --propagation private "$work/in-namespace.sh" true 2>/dev/null ||
        skip "cannot bind-mount in a mount namespace of its own (needs root)"
    outside_before=$(snapshot "$outside")
    DISPLAY='' WRAP="unshare -m --propagation private $work/in-namespace.sh" run_real "$watched" 0
    ((code == 0)) || fail "exit code $code, wanted 0"
    [[ -z $(entries_of "$watched") ]] || fail "the directory was not emptied"
    expect_text "$(snapshot "$outside")" "$outside_before" "the folder beside is as it was"
}
case_directory_is_a_mount_point() { run_with_a_mount "$watched" "$watched"; }
case_sibling_with_a_longer_name() { run_with_a_mount "$work/watched-more" "$outside"; }

case_fullwidth_limit() {
    # "－１" is no limit: best fit would make it -1, which deletes everything. On the private display
    # (through the box watcher) and on the user's, vorla refuses it alike.
    start_test_display
    before=$(snapshot "$watched")
    for display in '' "$test_display"; do
        DISPLAY=$display run_real "$watched" '－１'
        ((code == 1)) || fail "display '$display': exit code $code, wanted 1"
        expect_text "$(snapshot "$watched")" "$before" "display '$display': nothing deleted"
        grep -qx 'ricerca .*' <<<"$(last_run_texts "$run_log")" && fail "display '$display': vorla listed the directory"
    done
}
