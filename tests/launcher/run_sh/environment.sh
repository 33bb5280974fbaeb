# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# What a run meets around it: cron's locale, a terminal, windows no manager manages (in a prefix old
# or new), private displays started at once, and the shipped systemd units. Sourced by
# run_script_test.sh.

case_locale_of_cron() {
    # Cron's environment: no LANG, no LC_ALL. Western names must reach the log in the code page.
    rm -rf "$watched/d1" "$watched/a.dat"
    truncate -s 1000 "$watched/café.txt"
    truncate -s 2000 "$watched/Rechnung März.pdf"
    code=0
    (cd "$work" && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$HOME" BUILD="$build_dir" VORLA_RUN_FOLDER="$run_dir" \
        timeout "$RUN_BOUND" "$run_sh" "$watched" 100) >"$work/stdout.txt" 2>"$work/stderr.txt" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    ((code == 0)) || fail "exit code $code, wanted 0"
    texts=$(last_run_texts "$run_log" | sed -n '/^ricerca/,/^totsize/p' | LC_ALL=C sort)
    want=$(printf '%s\n' ". size=0" ".. size=0" $'caf\xe9.txt size=1000' $'Rechnung M\xe4rz.pdf size=2000' \
        "ricerca *.* in Z:${watched//\//\\}\\" "totsize=3000" | LC_ALL=C sort)
    expect_text "$texts" "$want" "the names in the log, in cp1252"
}

case_terminal_progress() {
    # On a terminal: progress while the job runs, and a long log cut to its first and last lines.
    rm -rf "$watched/d1"
    (cd "$watched" && seq -f 'f%05g.dat' 1 5000 | xargs touch)
    command -v script >/dev/null || skip "script (util-linux) is missing"
    code=0
    (cd "$work" && DISPLAY='' BUILD=$build_dir timeout "$RUN_BOUND" script -qefc "'$run_sh' '$watched' 0" /dev/null) \
        >"$work/stdout.txt" 2>&1 </dev/null || code=$?
    tr '\r' '\n' <"$work/stdout.txt" | grep -av '^1|' | sed 's/^/    /'
    ((code == 0)) || fail "exit code $code, wanted 0"
    out=$(tr '\r' '\n' <"$work/stdout.txt")
    grep -qE '[0-9]+ entries listed so far' <<<"$out" || fail "no count of the entries listed"
    grep -qF 'deleting…' <<<"$out" || fail "no \"deleting…\""
    grep -qE "^log of this run: 50[0-9]{2} lines in $run_log" <<<"$out" || fail "no line count and path"
    (($(grep -ac '|f0.*\.dat size=' <<<"$out") <= 20)) || fail "the whole log was printed"
    grep -qa '|ShutDown Agente of vorla' <<<"$out" || fail "the log's last lines are not shown"
    [[ -z $(entries_of "$watched") ]] || fail "the directory is not empty"
}

case_unmanaged_windows() {
    # Nothing manages windows on the private display, so vorla's are left to no manager: Wine would
    # wait 2 s at the end for one. The suite's own prefix does the same. (The display is the run's
    # alone: its windows are looked at as the run's own clients see them.)
    code=0
    (cd "$work" && DISPLAY='' BUILD=$build_dir exec timeout "$RUN_BOUND" "$run_sh" "$watched" 100) \
        >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
    window='' state=''
    for ((i = 0; i < 600 && ${#state} == 0; i++)); do
        display=$(sed -n 's/.*(display \(:[0-9]*\))$/\1/p' "$work/stdout.txt")
        if [[ -n $display ]]; then
            window=$(on_run_display xwininfo -display "$display" -root -tree 2>/dev/null |
                awk '$2 == "\"vorla\":" && $3 == "(\"vorla.exe\"" { print $1; exit }')
            [[ -n $window ]] &&
                state=$(on_run_display xwininfo -display "$display" -id "$window" 2>/dev/null |
                    sed -n 's/.*Override Redirect State: //p')
        fi
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.05
    done
    wait "$runner" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    ((code == 0)) || fail "exit code $code, wanted 0"
    [[ $state == yes ]] || fail "vorla's window on the private display: override-redirect '${state:-not found}', wanted yes"
    grep -qx '"Managed"="N"' "$build_dir/wine/user.reg" || fail "the suite's prefix manages its windows"
}

case_old_private_prefix_mended() {
    # A private prefix made before its windows were left unmanaged gets the setting at the next run.
    prefix=$run_dir/wine-private
    [[ -f $prefix/user.reg ]] || DISPLAY='' run_real "$watched" 999
    WINEPREFIX=$prefix run_folder_wine wineserver -k 2>/dev/null
    sed -i '/^"Managed"="N"$/d' "$prefix/user.reg"
    grep -q '"Managed"' "$prefix/user.reg" && fail "the test could not take the setting out"
    DISPLAY='' run_real "$watched" 999
    ((code == 0)) || fail "exit code $code, wanted 0"
    grep -qx '"Managed"="N"' "$prefix/user.reg" || fail "the old prefix still manages its windows"
}

case_display_race() {
    # Eight private displays started at the same moment: each gets a number of its own, silently.
    for ((i = 0; i < 8; i++)); do
        (
            # shellcheck source=scripts/common.sh
            source "$source_dir/scripts/common.sh"
            start_xvfb "$work/xvfb-$i.log" && echo "$DISPLAY" && xdpyinfo >/dev/null && sleep 1
        ) >"$work/race-$i.out" 2>"$work/race-$i.err" &
    done
    wait
    numbers=$(cat "$work"/race-*.out | sort)
    (($(wc -l <<<"$numbers") == 8)) || fail "not every server started: $(cat "$work"/race-*.err)"
    (($(sort -u <<<"$numbers" | wc -l) == 8)) || fail "two servers share a display: $numbers"
    [[ -z $(cat "$work"/race-*.err) ]] || fail "messages while starting: $(cat "$work"/race-*.err)"
}

case_systemd_units() {
    # The shipped units as systemd reads them, with the paths of this checkout.
    command -v systemd-analyze >/dev/null || skip "systemd-analyze is missing (Debian package systemd)"
    mkdir -p "$work/units"
    sed "s|/opt/vorla/|$source_dir/|g" "$source_dir/scripts/systemd/vorla.service" >"$work/units/vorla.service"
    cp "$source_dir/scripts/systemd/vorla.timer" "$work/units/vorla.timer"
    (cd "$work/units" && systemd-analyze verify vorla.service vorla.timer) >"$work/verify.txt" 2>&1 ||
        fail "systemd-analyze verify: $(cat "$work/verify.txt")"
    [[ -s $work/verify.txt ]] && fail "systemd-analyze verify warns: $(cat "$work/verify.txt")"
    grep -qx 'Type=oneshot' "$work/units/vorla.service" || fail "the service is not a oneshot"
    grep -qx "ExecStart=$source_dir/scripts/run.sh .*" "$work/units/vorla.service" || fail "the service does not run run.sh"
    grep -qx 'OnCalendar=hourly' "$work/units/vorla.timer" || fail "the timer is not hourly"
    grep -qx 'Persistent=true' "$work/units/vorla.timer" || fail "the timer is not persistent"
}
