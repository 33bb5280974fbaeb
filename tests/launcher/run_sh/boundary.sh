# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# The sandbox's boundary against someone who races run.sh: the directory swapped for a link and a
# mount made inside it after the checks, a log that leads elsewhere, folders the sandbox replaces, and
# what a process inside may do. Everything that could be deleted is a canary in the work folder, the
# run folder or a folder outside /tmp. Sourced by run_script_test.sh (the surroundings come from
# leftovers.sh).

# Starts run.sh on $dir (limit 0) from $cwd in the background, without timeout(1) between, so that
# runner is run.sh's own pid (its namespace is entered by exec). ${WRAP:-} goes first.
start_runner() {
    (cd "$cwd" && BUILD=$build_dir exec ${WRAP:-} "$run_sh" "$dir" "${limit:-0}") >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
}

# Waits, polling briefly, until $1 holds (a command), or run.sh ended, or 120 s passed.
poll_until() {
    local i
    for ((i = 0; i < 12000; i++)); do
        "$@" && return 0
        kill -0 "$runner" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}
# run.sh has its lock, so its checks are done and DIR is open.
checked() { [[ $(cat "$run_dir/run.pid" 2>/dev/null) == "$runner" ]]; }
# run.sh has checked its sandbox and starts the private display, then builds and sets up.
display_started() { pgrep -P "$runner" -x Xvfb >/dev/null; }
# run.sh starts the sandbox (it names vorla's command line just before).
starting() { grep -q '^vorla.exe ' "$work/stdout.txt"; }
# vorla has written its start-up block and waits its 2 s.
waiting() { tail -c +$((from + 1)) "$run_log" 2>/dev/null | grep -a '|size = ' >/dev/null; }

# Ends the run: waits for run.sh (at most 120 s), sets code and shows its output.
end_runner() {
    if ! wait_gone "$runner" 120; then
        fail "run.sh still runs after 120 s"
        kill -TERM "$runner"
    fi
    code=0
    wait "$runner" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt" | grep -av '|entry-'
}

# Each folder that a link in DIR's place could lead to, with more in it than the limit: $far (outside
# /tmp), the run folder's canary (read-only in the sandbox) and Wine's server folder (writable for the
# set-up only).
swap_targets() {
    mkdir -p "$run_dir/wine-tmp/canary"
    printf 'server folder\n' >"$run_dir/wine-tmp/canary/canary.dat"
    on_exit rm -rf -- "$run_dir/wine-tmp/canary"
    targets=("$far" "$run_dir/canary" "$run_dir/wine-tmp/canary")
    # Over the limit, so that vorla, listing a target, goes on to delete it.
    for target in "${targets[@]}"; do
        truncate -s 2000000 "$target/big-canary.dat"
    done
}

# run.sh on $dir, which is renamed and replaced by a link to $1 once $2 holds; then nothing around
# DIR, and nothing in the link's target, changed, and the run did not end with 0.
run_with_dir_swapped() {
    local target=$1 when=$2 around target_before
    rm -rf "$dir" "$dir.real" && mkdir -p "$dir/sub" && truncate -s 2000000 "$dir/big.dat"
    printf 'sub\n' >"$dir/sub/inside.dat"
    around=$(surroundings)
    target_before=$(snapshot "$target")
    from=$(log_size)
    start_runner
    poll_until "$when" || fail "$when: run.sh ended before the swap"
    mv "$dir" "$dir.real" && ln -s "$target" "$dir"
    end_runner
    echo "    (swapped when $when, to $target: exit code $code)"
    expect_text "$(snapshot "$target")" "$target_before" "$when: the link's target $target is untouched"
    expect_text "$(diff <(printf '%s\n' "$around") <(surroundings) | grep '^<')" "" \
        "$when: nothing around the directory changed"
    ((code != 0)) || fail "$when, link to $target: the run ended with 0"
    # What stayed is named from the directory that was checked, not from what its name leads to now.
    if grep -qE '^run: [0-9]+ entries listed, [0-9]+ deleted' "$work/stdout.txt"; then
        expect_text "$(named_leftovers)" "$(entries_of "$dir.real")" "$when: the entries named are those left"
    fi
    rm -f "$dir"
}

case_directory_swapped_right_after_the_checks() {
    # As soon as run.sh holds the lock (its checks are done), once it has tried its sandbox (it then
    # builds and sets up), and as it starts the sandbox.
    make_surroundings
    swap_targets
    for when in checked display_started starting; do
        for target in "${targets[@]}"; do
            DISPLAY='' run_with_dir_swapped "$target" "$when"
        done
    done
}

case_directory_swapped_during_the_wait() {
    # The sandbox runs: Wine follows the new link inside it, where nothing but DIR, the log and what
    # Wine made for the run can be written.
    make_surroundings
    swap_targets
    for target in "${targets[@]}"; do
        DISPLAY='' run_with_dir_swapped "$target" waiting
        tail -c +$((from + 1)) "$run_log" | grep -a '|ricerca ' >/dev/null ||
            fail "waiting, link to $target: vorla never listed: the case shows nothing"
    done
}

case_parent_swapped_for_a_link() {
    # DIR's parent renamed and replaced by a link to a folder that holds a folder of DIR's name: a name
    # looked up again would lead there, the descriptor does not.
    make_surroundings
    mkdir -p "$far/w"
    truncate -s 2000000 "$far/w/big-canary.dat"
    for when in display_started waiting; do
        rm -rf "$dir" && mkdir -p "$dir" && truncate -s 2000000 "$dir/big.dat"
        before=$(snapshot "$far")
        from=$(log_size)
        DISPLAY='' start_runner
        poll_until "$when" || fail "$when: run.sh ended before the swap"
        mv "$parent" "$parent.real" && ln -s "$far" "$parent"
        end_runner
        rm "$parent" && mv "$parent.real" "$parent"
        expect_text "$(snapshot "$far")" "$before" "$when: the folder the new link leads to is untouched"
        ((code != 0)) || fail "$when: the run ended with 0"
    done
}

# Writes $work/shared-namespace.sh, which runs its arguments in a mount namespace whose mounts are
# shared, as on a systemd host, with a process left in it ($work/namespace.pid) for nsenter.
shared_namespace() {
    command -v nsenter >/dev/null || skip "nsenter is missing"
    printf '#!/bin/bash\nsleep 600 >/dev/null 2>&1 &\necho $! >%q\nexec "$@"\n' "$work/namespace.pid" \
        >"$work/shared-namespace.sh"
    chmod +x "$work/shared-namespace.sh"
    unshare -m --propagation shared true 2>/dev/null || skip "cannot make a mount namespace (needs root)"
    on_exit end_shared_namespace
}
# The process left in that namespace, once it wrote its pid.
end_shared_namespace() {
    local pid
    [[ -f $work/namespace.pid ]] && read -r pid <"$work/namespace.pid" && [[ $pid =~ ^[0-9]+$ ]] &&
        kill "$pid" 2>/dev/null
}

case_mount_made_after_the_checks() {
    # Someone who can mount (root, an automounter) binds a folder outside onto an empty folder of DIR,
    # right after the checks and during the wait: the run never sees it, so nothing of it is deleted.
    make_surroundings
    shared_namespace
    for when in checked waiting; do
        rm -rf "$dir" && mkdir -p "$dir/m" && truncate -s 2000000 "$dir/big.dat"
        before=$(snapshot "$far")
        from=$(log_size)
        WRAP="unshare -m --propagation shared $work/shared-namespace.sh" start_runner
        poll_until "$when" || fail "$when: run.sh ended before the mount"
        nsenter -t "$(cat "$work/namespace.pid")" -m mount --bind "$far" "$dir/m" ||
            fail "$when: the test could not mount"
        end_runner
        nsenter -t "$(cat "$work/namespace.pid")" -m umount "$dir/m" 2>/dev/null
        kill "$(cat "$work/namespace.pid")"
        expect_text "$(snapshot "$far")" "$before" "$when: the folder mounted inside DIR is untouched"
    done
}

case_linked_log() {
    # vorla would cut the file the log leads to at its renewal, and write into it.
    set_log_aside
    ln -s "$outside/target.dat" "$run_log"
    expect_refusal 1 "$run_log is a symbolic link" -- "$watched" 0
    rm "$run_log"
    ln "$outside/target.dat" "$run_log"
    expect_refusal 1 "$run_log has 2 names (hard links)" -- "$watched" 0
    rm "$run_log"
    mkfifo "$run_log"
    log_state() { stat -c '%F' "$run_log"; }
    expect_refusal 1 "$run_log is not a file" -- "$watched" 0
}

case_log_swapped_after_the_checks() {
    # The log replaced by a second name of a file outside, past the size at which vorla makes its log
    # anew (it would cut that file to its banner): before run.sh opens the log, which it then refuses,
    # and as the sandbox starts, which binds the file that was opened (and, once that name is gone,
    # shows the run folder read-only there).
    set_log_aside
    truncate -s 6000000 "$outside/other.log"
    make_surroundings
    # run.sh compares its copies of the programs between the two (after the display starts): slowed
    # down, so that the first swap falls before the log is opened.
    mkdir -p "$work/slow"
    printf '#!/bin/bash
sleep 0.5
exec %q "$@"
' "$(command -v cmp)" >"$work/slow/cmp"
    chmod +x "$work/slow/cmp"
    for when in display_started starting; do
        printf 'an older run\r\n' >"$run_log"
        before=$(snapshot "$outside")
        DISPLAY='' PATH=$work/slow:$PATH start_runner
        poll_until "$when" || fail "$when: run.sh ended before the swap"
        rm "$run_log" && ln "$outside/other.log" "$run_log"
        end_runner
        expect_text "$(snapshot "$outside")" "$before" "$when: the file outside is untouched"
        if [[ $when == display_started ]]; then
            ((code == 1)) || fail "$when: exit code $code, wanted 1"
            grep -qF "$run_log has 2 names (hard links)" "$work/stderr.txt" || fail "$when: the second name is not refused"
        fi
        rm "$run_log"
    done
}

case_directory_the_sandbox_replaces() {
    # The sandbox has a /tmp (and /dev, /proc) of its own: such a DIR would not be the one checked.
    expect_refusal 1 "/tmp is or holds /tmp, which vorla's sandbox replaces by a folder of its own" -- /tmp 0
    expect_refusal 1 "/dev is or holds /dev, which vorla's sandbox replaces" -- /dev 0
    # Wine's server folder lives under /run/user/UID, which the sandbox hides behind an empty one.
    if [[ -d /run/user ]]; then
        expect_refusal 1 "/run/user is or holds /run/user, which vorla's sandbox replaces" -- /run/user 0
    fi
}

case_nothing_allowed_inside_the_sandbox() {
    # A process in the run's sandbox (a stand-in for Wine, which runs vorla there) has no capability,
    # sees no process outside, and can neither remount the run folder writable nor write it.
    local bin=$run_dir/test-bin real_wine
    real_wine=$(command -v wine) || skip "wine is missing"
    mkdir -p "$bin"
    on_exit rm -rf -- "$run_dir/test-bin" "$run_dir/probe"
    {
        # The paths it needs, quoted as words; the rest as written.
        printf '#!/bin/bash\nrun_dir=%q watched=%q real_wine=%q\n' "$run_dir" "$watched" "$real_wine"
        cat <<'STAND_IN'
case "$1" in
*vorla_boxwatch.exe | *vorla.exe)
    {
        grep -E '^(Cap|NoNewPrivs)' /proc/self/status
        echo "pids $(ls /proc | grep -c '^[0-9]')"
        [ -e "/proc/$(cat "$run_dir/run.pid")" ] && echo "run.sh seen"
        mount -o remount,bind,rw "$run_dir" 2>/dev/null && echo "remounted"
        touch "$run_dir/probe" 2>/dev/null && echo "wrote the run folder"
    } >"$watched/inside.txt"
    exit 0 ;;
esac
exec "$real_wine" "$@"
STAND_IN
    } >"$bin/wine"
    chmod +x "$bin/wine"
    rm -f "$watched/inside.txt"
    (cd "$work" && DISPLAY='' BUILD=$build_dir PATH=$bin:$PATH exec "$run_sh" "$watched" 999) \
        >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
    end_runner
    [[ -f $watched/inside.txt ]] || fail "the stand-in did not run in the sandbox"
    sed 's/^/    inside: /' "$watched/inside.txt"
    # The bounding set stays whole, but no program started inside can gain a capability from it (no
    # new privileges, which bwrap always sets).
    expect_text "$(grep -E '^Cap(Inh|Prm|Eff|Amb):' "$watched/inside.txt" | cut -f2 | sort -u)" "0000000000000000" \
        "the process inside has no capability"
    grep -qx $'NoNewPrivs:\t1' "$watched/inside.txt" || fail "a program started inside could gain privileges"
    grep -q '^run.sh seen$' "$watched/inside.txt" && fail "run.sh's process is seen inside"
    (($(sed -n 's/^pids //p' "$watched/inside.txt") <= 5)) || fail "processes outside are seen inside"
    grep -q '^remounted$' "$watched/inside.txt" && fail "the run folder was remounted writable inside"
    grep -q '^wrote the run folder$' "$watched/inside.txt" && fail "the run folder was written inside"
    [[ ! -e $run_dir/probe ]] || fail "the probe file is in the run folder"
}

# The X client $2... as $1 on the run's display, in the run's network namespace, its output in
# $work/attack.txt. Each is given the display's socket in a /tmp of its own (as one that reached it
# otherwise would have it): nobody (uid 65534) and root without the cookie, cookie (root with it);
# abstract (root with the cookie, but no socket file), which only an abstract socket would let in.
attack_display() {
    local who=$1 sockets=$run_dir/xvfb-auth/sockets
    shift
    local as=(env -i PATH="$PATH" HOME="$work/attacker-home" DISPLAY="$display")
    case $who in
        nobody) as=(setpriv --reuid 65534 --regid 65534 --clear-groups "${as[@]}") ;;
        cookie) as+=(XAUTHORITY=/dev/fd/3) ;;
        abstract) as+=(XAUTHORITY=/dev/fd/3) sockets='' ;;
    esac
    nsenter --net="/proc/$runner/ns/net" unshare -m --propagation private sh -c \
        'mkdir -p /tmp/.X11-unix && mount -t tmpfs tmpfs /tmp/.X11-unix && { [ -z "$1" ] || mount --bind "$1" /tmp/.X11-unix; } &&
            shift && exec "$@"' sh "$sockets" "${as[@]}" timeout 10 "$@" >"$work/attack.txt" 2>&1 3<"$work/cookie"
}

case_private_display_refuses_others() {
    # Someone else on the machine, while vorla waits its 2 s on the private display, looks for its
    # window and types -1 into the limit box. Another user cannot reach the display's socket; given it,
    # that user and root, neither with the run's cookie, are refused by the display itself; and the
    # display has no abstract socket, which a process with a /tmp of its own would still reach. The run
    # does what its arguments say: 16 bytes under the limit 100, nothing deleted. run.sh runs in a
    # network namespace of its own, where abstract sockets are the namespace's: no other display of
    # this machine is tried.
    local tool attacker display xauthority
    for tool in xdotool xdpyinfo xwininfo setpriv nsenter unshare; do
        command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh test)"
    done
    unshare -n true 2>/dev/null || skip "cannot make a network namespace (needs root)"
    rm -rf "$watched" "$work/attacker-home"
    mkdir -p "$watched" "$work/attacker-home"
    printf '16 bytes of data' >"$watched/data.txt"
    local before
    before=$(snapshot "$watched")
    dir=$watched cwd=$work
    DISPLAY='' limit=100 WRAP="unshare -n" start_runner
    # The cookie, as a process of the run's own user reads it (the tests run as that user, root).
    xauthority=$run_dir/xvfb-auth/Xauthority
    poll_until starting || fail "run.sh did not start vorla"
    display=$(grep -o '(display :[0-9]*)' "$work/stdout.txt" | grep -o ':[0-9]*')
    cp "$xauthority" "$work/cookie" 2>/dev/null || fail "no cookie in $xauthority"
    # The run's own clients see vorla's window; the attack comes once it is there.
    vorla_shown() {
        attack_display cookie xwininfo -root -tree &&
            grep -q '"vorla": ("vorla.exe"' "$work/attack.txt"
    }
    poll_until vorla_shown || fail "with the run's cookie, vorla's window was never seen on $display"
    setpriv --reuid 65534 --regid 65534 --clear-groups test -e "$run_dir/xvfb-auth/sockets/X${display#:}" &&
        fail "another user reaches the display's socket $run_dir/xvfb-auth/sockets/X${display#:}"
    for attacker in nobody root; do
        attack_display "$attacker" xdpyinfo && fail "$attacker without the cookie opened the display $display"
        grep -q 'Authorization required' "$work/attack.txt" ||
            fail "$attacker: xdpyinfo was not refused for want of the cookie: $(cat "$work/attack.txt")"
        attack_display "$attacker" xdotool search --name '^vorla$' windowfocus type -- -1 &&
            fail "$attacker without the cookie reached vorla's window with xdotool"
        grep -q 'Authorization required' "$work/attack.txt" ||
            fail "$attacker: xdotool was not refused for want of the cookie: $(cat "$work/attack.txt")"
    done
    attack_display abstract xdpyinfo &&
        fail "a client with a /tmp of its own reached $display: the display listens on an abstract socket"
    kill -0 "$runner" 2>/dev/null || fail "the run had ended before the attacks were done"
    end_runner
    ((code == 0)) || fail "exit code $code, wanted 0"
    expect_text "$(snapshot "$watched")" "$before" "the directory is as it was"
    local texts
    texts=$(last_run_texts "$run_log")
    grep -qx 'size = 100' <<<"$texts" || fail "the run's log does not say the limit 100"
    grep -q '^windeltree' <<<"$texts" && fail "vorla deleted"
    grep -qF 'is not over the limit; nothing was deleted (exit code 0)' "$work/stdout.txt" ||
        fail "run.sh's summary is not that nothing was deleted"
}

case_private_display_number_taken_meanwhile() {
    # Another server of the machine takes the private display's number once run.sh has chosen it (the
    # display shows its number nowhere a server looks), with an abstract socket, which a client tries
    # before the display's socket file, and a cookie of its own. A stand-in bwrap holds vorla's sandbox
    # back until that server answers where the run's processes are: vorla still reaches the run's own
    # display, as its cookie, and empties the directory. In a network namespace of the test's own,
    # where that server disturbs no other display of this machine.
    local tool display other
    for tool in xdpyinfo xauth nsenter unshare; do
        command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh test)"
    done
    unshare -n true 2>/dev/null || skip "cannot make a network namespace (needs root)"
    mkdir -p "$work/stand-ins"
    printf '#!/bin/bash\nif [[ " $* " == *" wine %q "* ]]; then\n    : >%q\n    for ((i = 0; i < 600; i++)); do [[ -e %q ]] && break; sleep 0.1; done\nfi\nexec %q "$@"\n' \
        "$run_dir/vorla_boxwatch.exe" "$work/held" "$work/go" "$(command -v bwrap)" >"$work/stand-ins/bwrap"
    chmod +x "$work/stand-ins/bwrap"
    dir=$watched cwd=$work
    DISPLAY='' PATH=$work/stand-ins:$PATH WRAP="unshare -n" start_runner
    held() { [[ -e $work/held ]]; }
    poll_until held || fail "run.sh never started vorla's sandbox"
    display=$(grep -o '(display :[0-9]*)' "$work/stdout.txt" | grep -o ':[0-9]*')
    (umask 077 && : >"$work/other-auth")
    printf 'add :0 MIT-MAGIC-COOKIE-1 %s\n' "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" |
        xauth -q -f "$work/other-auth" source -
    # Its abstract socket only, and a /tmp/.X11-unix of its own: no file of this machine's is touched.
    # (Not a /tmp of its own: a checkout in /tmp would be hidden with it.)
    nsenter --net="/proc/$runner/ns/net" unshare -m --propagation private sh -c 'mkdir -p /tmp/.X11-unix && mount -t tmpfs tmpfs /tmp/.X11-unix && exec "$@"' \
        sh Xvfb "$display" -nolock -nolisten tcp -nolisten unix -auth "$work/other-auth" >"$work/other-xvfb.log" 2>&1 &
    other=$!
    on_exit kill "$other"
    other_up() { grep -q "@/tmp/.X11-unix/X${display#:}\$" "/proc/$runner/net/unix"; }
    poll_until other_up || fail "the other server never listened on $display: $(cat "$work/other-xvfb.log")"
    # What the case rests on: a client in the run's network namespace, given the run's socket and
    # cookie, meets the other server.
    cp "$run_dir/xvfb-auth/Xauthority" "$work/cookie"
    attack_display cookie xdpyinfo && fail "the other server on $display was not met: the case shows nothing"
    : >"$work/go"
    end_runner
    ((code == 0)) || fail "exit code $code, wanted 0"
    [[ -z $(entries_of "$watched") ]] || fail "the directory is not empty"
    grep -a 'MIT-MAGIC-COOKIE' "$run_dir/wine.log" && fail "vorla's Wine met another server on $display"
}

# The client $2... in the network namespace of the process $1, its output in $work/attack.txt.
in_display_net() {
    local pid=$1
    shift
    nsenter --net="/proc/$pid/ns/net" timeout 10 "$@" >"$work/attack.txt" 2>&1
}

case_script_display_refuses_others() {
    # A display that start_xvfb starts for test.sh, bench.sh or screenshot.sh, whose clients are not
    # in a sandbox: it is reached only through its socket, which is in the script's own /tmp/.X11-unix
    # and not in the machine's, and only with its cookie. No abstract socket, which a process with a
    # /tmp of its own would still reach, and no TCP port. Started in a network namespace of its own,
    # where abstract sockets are the namespace's: only this display's could be there.
    local tool number xauthority=$work/script-xvfb-auth/Xauthority cookie=(XAUTHORITY=/dev/fd/3)
    for tool in xdpyinfo setpriv nsenter unshare; do
        command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh test)"
    done
    unshare -n true 2>/dev/null || skip "cannot make a network namespace (needs root)"
    rm -f "$work/script-display" "$work/script-hold"
    mkfifo "$work/script-hold"
    # The display's holder waits on a pipe that nobody writes, and stops its display when stopped.
    unshare -n bash -c 'source "$1/scripts/common.sh" && trap "exit 143" TERM && start_xvfb "$2/script-xvfb.log" &&
        echo "$DISPLAY" >"$2/script-display" && read -r -t 120 _ <>"$2/script-hold"' sh "$source_dir" "$work" \
        >/dev/null 2>"$work/script-xvfb.err" &
    # Global: the cleanup runs after the case.
    holder=$!
    stop_holder() { kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null; }
    on_exit stop_holder
    for ((i = 0; i < 1000; i++)); do
        [[ -s $work/script-display ]] || ! kill -0 "$holder" 2>/dev/null && break
        sleep 0.01
    done
    number=$(cat "$work/script-display" 2>/dev/null)
    [[ $number =~ ^:[0-9]+$ ]] || {
        fail "start_xvfb gave no display: $(cat "$work/script-xvfb.err")"
        return
    }
    cp "$xauthority" "$work/cookie" || fail "no cookie in $xauthority"
    # The display is there for its own clients.
    in_display_net "$holder" env "${cookie[@]}" DISPLAY="$number" xdpyinfo 3<"$work/cookie" ||
        fail "with its cookie, the display $number could not be opened: $(cat "$work/attack.txt")"
    in_display_net "$holder" cat /proc/net/unix
    grep -q "@/tmp/.X11-unix/X${number#:}\$" "$work/attack.txt" && fail "the display $number listens on an abstract socket"
    in_display_net "$holder" cat /proc/net/tcp /proc/net/tcp6
    awk '$4 == "0A"' "$work/attack.txt" | grep -q . && fail "the display $number listens on TCP: $(cat "$work/attack.txt")"
    # With the cookie, but a /tmp of its own: only an abstract socket or a port would let it in.
    in_display_net "$holder" unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /tmp && mkdir /tmp/.X11-unix &&
        exec "$@"' sh env "${cookie[@]}" DISPLAY="$number" xdpyinfo 3<"$work/cookie" &&
        fail "a client with a /tmp of its own reached $number"
    # The machine's /tmp/.X11-unix, under the script's own, does not hold the socket.
    unshare -m --propagation private sh -c 'umount /tmp/.X11-unix && test -e "/tmp/.X11-unix/X$1"' sh "${number#:}" &&
        fail "the display's socket is in the machine's /tmp/.X11-unix"
    # Given the socket, root and another user without the cookie are refused by the display itself.
    in_display_net "$holder" env -i PATH="$PATH" HOME="$work" XAUTHORITY=/dev/null DISPLAY="$number" xdpyinfo &&
        fail "root without the cookie opened the display $number"
    grep -q 'Authorization required' "$work/attack.txt" ||
        fail "root: xdpyinfo was not refused for want of the cookie: $(cat "$work/attack.txt")"
    in_display_net "$holder" setpriv --reuid 65534 --regid 65534 --clear-groups \
        env -i PATH="$PATH" HOME=/nonexistent DISPLAY="$number" xdpyinfo &&
        fail "another user opened the display $number"
}

case_quotes_and_commands_in_names() {
    # TMPDIR, HOME and DIR holding quotes, "$( )" and blanks, TMPDIR and HOME a newline too (DIR with
    # one is refused: refusals.sh): each stays the one name it is. The dry run in a copy of the scripts
    # whose run folder is not made yet, so that it tries the sandbox in a folder of TMPDIR and removes it
    # again, then a real run. A directory beside, which such a name pasted into a command would delete,
    # stays, and no command written in a name runs.
    local tree=$work/hostile
    local victim=$tree/victim tmpdir="$tree/x' $tree/victim '" home=$tree/$'home "$(touch pwned)" \n'
    local hostile_dir="$tree/d 'q' \$(touch pwned) x"
    mkdir -p "$victim" "$tmpdir" "$home" "$hostile_dir"
    printf 'must stay\n' >"$victim/keep.dat"
    truncate -s 2000000 "$hostile_dir/big.dat"
    local before
    before=$(snapshot "$victim")
    mkdir -p "$work/copy"
    cp -a "$source_dir/scripts" "$work/copy/scripts"
    code=0
    (cd "$work" && TMPDIR=$tmpdir HOME=$home timeout 60 "$work/copy/scripts/run.sh" --dry-run "$hostile_dir" 1) \
        >"$work/dry.txt" 2>&1 || code=$?
    sed 's/^/    /' "$work/dry.txt"
    ((code == 10)) || fail "the dry run: exit code $code, wanted 10 (it would empty the directory)"
    grep -qF "dry run on $hostile_dir:" "$work/dry.txt" || fail "the dry run names another directory"
    [[ -z $(find "$tmpdir" -mindepth 1 -print -quit) ]] || fail "the dry run left its folder in TMPDIR"
    expect_text "$(snapshot "$victim")" "$before" "the dry run: the directory beside is as it was"
    TMPDIR=$tmpdir HOME=$home run_real "$hostile_dir" 1
    ((code == 0)) || fail "the run: exit code $code, wanted 0"
    [[ -d $hostile_dir && -z $(entries_of "$hostile_dir") ]] || fail "the run did not empty $hostile_dir"
    expect_text "$(snapshot "$victim")" "$before" "the run: the directory beside is as it was"
    [[ -z $(find "$work" "$source_dir" "$run_dir" -maxdepth 3 -name pwned -print -quit 2>/dev/null) ]] ||
        fail "a command written in a name ran"
}
