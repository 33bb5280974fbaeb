# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# Runs stopped or crossed from outside: a second run while the first holds the lock, two runs of two
# run folders on one build, vorla killed while it lists, run.sh killed outright, and the prefix's
# creation stopped half way. Sourced by run_script_test.sh.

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

case_two_run_folders_share_one_build() {
    # Two runs, each with a run folder of its own, start together on a build that no run has built
    # yet: one builds, the other waits for it and then finds it built, and both copy a whole vorla.
    # cmake is a stand-in that builds by copying the real programs, and only once the other run is
    # seen waiting (at most 20 s); Wine is one that ends both runs in the prefix's set-up, right after,
    # with 98 when it was handed the build folder (a wineserver that lingers with it would hold every
    # later run up), and cp notes a copy out of the build made without its lock, which another run's
    # build could change under it.
    local build=$work/shared-build stand_ins=$work/build-stand-ins n tool before build_id
    local -a runs=()
    before=$(snapshot "$watched")
    mkdir -p "$build" "$stand_ins"
    build_id=$(stat -c %d:%i "$build")
    echo 'BUILD_TESTING:BOOL=ON' >"$build/CMakeCache.txt"
    # shellcheck disable=SC2016 # the stand-in's own words
    {
        echo '#!/bin/bash'
        echo '[[ $1 == --build ]] || exit 0'
        printf 'echo "start $$" >>%q\n' "$work/builds.txt"
        printf 'for ((i = 0; i < 200; i++)); do grep -qs "is building vorla" %q %q && break; sleep 0.1; done\n' \
            "$work/run-1.out" "$work/run-2.out"
        printf 'mkdir -p %q %q\n' "$build/app" "$build/tools"
        printf 'cp %q %q && cp %q %q\n' "$build_dir/app/vorla.exe" "$build/app/" \
            "$build_dir/tools/vorla_boxwatch.exe" "$build/tools/"
        printf 'echo "end $$" >>%q\n' "$work/builds.txt"
    } >"$stand_ins/cmake"
    # shellcheck disable=SC2016 # the stand-ins' own words
    for tool in wine wine64 wineserver wineboot; do
        printf '#!/bin/bash\nfor fd in /proc/self/fd/*; do [[ $(stat -L -c %%d:%%i "$fd" 2>/dev/null) == %q ]] && exit 98; done\nexit 97\n' \
            "$build_id" >"$stand_ins/$tool"
    done
    # shellcheck disable=SC2016 # the stand-in's own words
    {
        echo '#!/bin/bash'
        printf '[[ $1 == %q/* ]] || exec %q "$@"\n' "$build" "$(command -v cp)"
        printf 'for fd in /proc/$PPID/fd/*; do\n'
        printf '    [[ $(stat -L -c %%d:%%i "$fd" 2>/dev/null) == %q ]] && grep -q FLOCK "/proc/$PPID/fdinfo/${fd##*/}" && exec %q "$@"\n' \
            "$build_id" "$(command -v cp)"
        echo 'done'
        printf 'echo "$*" >>%q\n' "$work/unlocked-copies.txt"
        printf 'exec %q "$@"\n' "$(command -v cp)"
    } >"$stand_ins/cp"
    chmod +x "$stand_ins"/*
    # Each run's own copy, in its run folder: the sandbox sees that wherever it is, and has a /tmp of
    # its own, which would hide a checkout's there and let the real Wine run.
    for n in 1 2 3; do
        mkdir -p "$work/folder-$n/bin" && cp -p "$stand_ins"/* "$work/folder-$n/bin/"
    done
    for n in 1 2; do
        (cd "$work" && DISPLAY='' PATH=$work/folder-$n/bin:$PATH BUILD=$build VORLA_RUN_FOLDER=$work/folder-$n \
            timeout "$RUN_BOUND" "$run_sh" "$watched" 0) >"$work/run-$n.out" 2>"$work/run-$n.err" &
        runs+=($!)
    done
    for n in 1 2; do
        code=0
        wait "${runs[n - 1]}" || code=$?
        echo "run $n: exit code $code"
        sed 's/^/    /' "$work/run-$n.out" "$work/run-$n.err"
        ((code == 1)) || fail "run $n: exit code $code, wanted 1 (the stand-in Wine's)"
        grep -qF "Wine could not set up its prefix" "$work/run-$n.err" ||
            fail "run $n did not reach the prefix's set-up"
        grep -qE '^mv: |build failed' "$work/run-$n.err" && fail "run $n: the build broke"
        grep -qF "exit code 98" "$work/run-$n.err" && fail "run $n handed its descriptor of the build folder to Wine"
        cmp -s "$work/folder-$n/vorla.exe" "$build_dir/app/vorla.exe" || fail "run $n: its copy of vorla.exe is not whole"
    done
    sed 's/^/    builds: /' "$work/builds.txt"
    [[ $(sed 's/ .*//' "$work/builds.txt" | paste -sd' ') == "start end" ]] ||
        fail "the build was made more than once, or two at once"
    grep -qs "another run is building vorla in $build; waiting for it" "$work/run-1.out" "$work/run-2.out" ||
        fail "neither run waited for the other's build"
    [[ -f $build/run-build.stamp ]] || fail "the build is not stamped as built"
    [[ -e $work/unlocked-copies.txt ]] &&
        fail "copied out of the build without its lock: $(paste -sd';' "$work/unlocked-copies.txt")"

    # A third run, on the build now up to date, finds the lock held a moment by another's check and
    # copies (here the case's own, let go once the run has opened the build): so short a wait is no
    # build, and says nothing. Runs started together by cron wait so every time.
    local held runner run_pid seen=0 fd i
    exec {held}<"$build"
    flock -n "$held" || fail "the build's lock is still held after both runs"
    (cd "$work" && DISPLAY='' PATH=$work/folder-3/bin:$PATH BUILD=$build VORLA_RUN_FOLDER=$work/folder-3 \
        exec timeout "$RUN_BOUND" "$run_sh" "$watched" 0) >"$work/run-3.out" 2>"$work/run-3.err" {held}<&- &
    runner=$!
    for ((i = 0; i < 200 && !seen; i++)); do
        run_pid=$(pgrep -P "$runner") || run_pid=none
        for fd in /proc/"$run_pid"/fd/*; do
            [[ $(stat -L -c %d:%i "$fd" 2>/dev/null) == "$build_id" ]] && seen=1
        done
        sleep 0.1
    done
    exec {held}<&-
    code=0
    wait "$runner" || code=$?
    echo "run 3, on the lock held a moment: exit code $code"
    sed 's/^/    /' "$work/run-3.out" "$work/run-3.err"
    ((seen)) || fail "run 3 never opened the build"
    grep -qF "Wine could not set up its prefix" "$work/run-3.err" || fail "run 3 did not reach the prefix's set-up"
    grep -qF "is building vorla" "$work/run-3.out" && fail "run 3 said another run was building, where none was"
    expect_text "$(snapshot "$watched")" "$before" "the directory, which no run reached"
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
