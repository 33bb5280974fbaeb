# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# Runs stopped or crossed from outside: a second run while the first holds the lock, vorla killed
# while it lists, run.sh killed outright, and the prefix's creation stopped half way. Sourced by
# run_script_test.sh.

case_second_run_is_refused() {
    # The first run deletes tens of thousands of entries; a second, started meanwhile on another
    # directory, is refused at once, and the first ends as if alone.
    mkdir -p "$work/many" "$work/other"
    (cd "$work/many" && truncate -s 2000000 big.dat && seq -f 'entry-%05g.dat' 1 20000 | xargs touch)
    truncate -s 2000000 "$work/other/keep.dat"
    other_before=$(snapshot "$work/other")
    size0=$(log_size)
    # Without timeout(1) in between, so that $! is run.sh's pid; bounded below.
    (cd "$work" && DISPLAY='' BUILD=$build_dir exec "$run_sh" --verbose "$work/many" 0) \
        >"$work/first.out" 2>"$work/first.err" &
    first=$!
    wait_until_deleting "$first" "$size0"
    kill -0 "$first" 2>/dev/null || fail "the first run ended before the second started (too few entries?)"
    started=$SECONDS
    run_real "$work/other" 0
    ((code == 75)) || fail "second run: exit code $code, wanted 75"
    ((SECONDS - started <= 10)) || fail "the second run took $((SECONDS - started)) s to be refused"
    grep -qF "another run is in progress, pid $first" "$work/stderr.txt" ||
        fail "the second run does not name the first one's pid $first"
    kill -0 "$first" 2>/dev/null || fail "the first run ended before the second was refused (too few entries?)"
    if ! wait_gone "$first" 300; then
        fail "the first run still runs after 300 s"
        kill -TERM "$first"
    fi
    code=0
    wait "$first" || code=$?
    echo "first run:"
    tail -n 8 "$work/first.out" | sed 's/^/    /'
    sed 's/^/    /' "$work/first.err"
    ((code == 0)) || fail "first run: exit code $code, wanted 0"
    expect_text "$(grep -a '|' "$work/first.out" | tail -n 3 | cut -d'|' -f4 | tr -d '\r')" \
        "$(printf '%s\n' "Num. of messages: 20009" "Num. of warnings: 0" "ShutDown Agente of vorla")" \
        "the first run's shut-down block, in its own output"
    [[ -z $(entries_of "$work/many") ]] || fail "the first run's directory is not empty"
    expect_text "$(snapshot "$work/other")" "$other_before" "the second run's directory is untouched"
    grep -qF "$work/other" "$run_log" && fail "the second run reached vorla's log"
}

case_vorla_ended_from_outside() {
    # vorla killed in the middle of its listing, on the private display and on the user's: Wine reports
    # 0 or the signal's code, neither of which may pass for a run of vorla's own. Enough entries that
    # the listing lasts seconds: on a busy machine a shorter one could end between the look and the kill.
    (cd "$watched" && seq -f 'entry-%05g.dat' 1 60000 | xargs touch)
    start_test_display
    for display in '' "$test_display"; do
        (cd "$work" && DISPLAY=$display BUILD=$build_dir exec timeout "$RUN_BOUND" "$run_sh" "$watched" 0) \
            >"$work/stdout.txt" 2>"$work/stderr.txt" &
        runner=$!
        vorla=''
        for ((i = 0; i < 1200 && ${#vorla} == 0; i++)); do
            vorla_is_listing && vorla=$(vorla_pids) || vorla=''
            kill -0 "$runner" 2>/dev/null || break
            sleep 0.1
        done
        [[ -n $vorla ]] || fail "display '$display': vorla did not start listing within 120 s"
        # shellcheck disable=SC2086 # one pid a word
        kill -KILL $vorla 2>/dev/null
        code=0
        wait "$runner" || code=$?
        sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt" | grep -v '|entry-'
        ((code == 1)) || fail "display '$display': exit code $code, wanted 1"
        grep -qF 'ended from outside' "$work/stderr.txt" || fail "display '$display': run.sh does not say vorla was ended"
        [[ -f $watched/entry-60000.dat ]] || fail "vorla deleted, although it was killed while listing"
    done
}

case_killed_run_leaves_nothing() {
    # run.sh killed outright (no trap runs) while vorla works on the private display: its Xvfb and
    # vorla go with it, and the next run works.
    (cd "$watched" && seq -f 'entry-%05g.dat' 1 20000 | xargs touch)
    (cd "$work" && DISPLAY='' BUILD=$build_dir exec "$run_sh" "$watched" 0) >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
    for ((i = 0; i < 600; i++)); do
        vorla_is_listing && break
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.1
    done
    xvfb=$(pgrep -P "$runner" -x Xvfb)
    [[ -n $xvfb ]] || fail "run.sh started no Xvfb, or vorla never listed"
    kill -KILL "$runner"
    wait "$runner" 2>/dev/null
    for ((i = 0; i < 100; i++)); do
        kill -0 "$xvfb" 2>/dev/null || vorla_pids >/dev/null || break
        sleep 0.1
    done
    kill -0 "$xvfb" 2>/dev/null && fail "the private display's Xvfb still runs 10 s after run.sh was killed"
    vorla_pids && fail "vorla still runs 10 s after run.sh was killed"
    kill "$xvfb" 2>/dev/null
    rm -rf "$work/next" && mkdir "$work/next" && truncate -s 2000000 "$work/next/a.dat"
    DISPLAY='' run_real "$work/next" 0 >/dev/null
    ((code == 0)) || fail "the next run: exit code $code, wanted 0"
    [[ -z $(entries_of "$work/next") ]] || fail "the next run's directory is not empty"
}

case_interrupted_prefix_creation() {
    # The private display's prefix made anew, and the run stopped as a service manager stops it (its
    # whole process group) while Wine sets it up: it ends within seconds, and the next run completes
    # the prefix's settings (no crash dialog, unmanaged windows).
    prefix=$run_dir/wine-private
    WINEPREFIX=$prefix run_folder_wine wineserver -k 2>/dev/null
    rm -rf "$prefix"
    setsid bash -c 'cd "$1" && DISPLAY="" BUILD="$2" exec "$3" "$4" 0' sh "$work" "$build_dir" "$run_sh" "$watched" \
        >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
    for ((i = 0; i < 600; i++)); do
        grep -q 'creating the wine prefix' "$work/stdout.txt" && break
        sleep 0.1
    done
    sleep 2
    kill -TERM -- "-$runner"
    if ! wait_gone "$runner" 30; then
        fail "run.sh still runs 30 s after SIGTERM"
        kill -KILL -- "-$runner"
    fi
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    DISPLAY='' run_real "$watched" 100
    ((code == 0)) || fail "the next run: exit code $code, wanted 0"
    grep -qx '"ShowCrashDialog"=dword:00000000' "$prefix/user.reg" || fail "the prefix shows Wine's crash dialog"
    grep -qx '"Managed"="N"' "$prefix/user.reg" || fail "the prefix manages its windows"
}
