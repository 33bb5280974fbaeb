# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# The shipped service run by a real systemd and its journal: a systemd booted as the first process of
# namespaces of the test's own, on a copy-on-write view of this machine's root (the checkout itself
# bound in, as a unit on this machine would see it). Sourced by run_script_test.sh.

# Boots systemd with the units in $work/units, their target vorla-test.target; sets systemd_pid, the
# pid of that systemd seen from here. Skips the case where it cannot be done (no root, no
# namespaces, no systemd).
boot_systemd() {
    local cgroup_mount cgroup_path stale i
    [[ -x /lib/systemd/systemd ]] || skip "no systemd (Debian package systemd)"
    ((EUID == 0)) || skip "booting systemd in namespaces needs root"
    # systemd keeps its units' control groups below a group of the test's own in the unified
    # hierarchy, which it sees as the root of its namespace.
    cgroup_mount=$(findmnt -n -t cgroup2 -o TARGET | head -n 1)
    cgroup_path=$(sed -n 's/^0:://p' /proc/self/cgroup)
    [[ -n $cgroup_mount ]] || skip "no cgroup2 hierarchy mounted"
    test_cgroup=$cgroup_mount${cgroup_path%/}/vorla-test-$$
    # A test that was killed leaves its group behind, empty: no process in it any more.
    for stale in "${test_cgroup%-*}"-*; do
        grep -qx 'populated 0' "$stale/cgroup.events" 2>/dev/null && find "$stale" -depth -type d -exec rmdir {} + 2>/dev/null
    done
    mkdir "$test_cgroup" 2>/dev/null || skip "cannot make a control group in $cgroup_mount"
    # shellcheck disable=SC2016 # expanded at exit
    on_exit stop_systemd
    cat >"$work/boot.sh" <<'EOF'
#!/bin/bash
# In the new namespaces: an overlay of / with a tmpfs on top, what a container's init expects, as the
# root, and systemd, which the exec makes the namespace's first process.
set -e
state=$1 checkout=$2 units=$3
mount -t tmpfs tmpfs "$state/t"
mkdir -p "$state/t/upper" "$state/t/work" "$state/t/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$state/t/upper,workdir=$state/t/work" "$state/t/root"
r=$state/t/root
mount -t proc proc "$r/proc"
mount -t sysfs -o ro sysfs "$r/sys"
mount -t cgroup2 cgroup2 "$r/sys/fs/cgroup"
mount -t tmpfs -o mode=755 tmpfs "$r/dev"
for node in null zero full random urandom tty; do
    touch "$r/dev/$node"
    mount --bind "/dev/$node" "$r/dev/$node"
done
mkdir "$r/dev/pts" "$r/dev/shm"
mount -t devpts -o newinstance,ptmxmode=666 devpts "$r/dev/pts"
ln -s pts/ptmx "$r/dev/ptmx"
mount -t tmpfs tmpfs "$r/dev/shm"
mount -t tmpfs -o mode=755 tmpfs "$r/run"
mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
# After /tmp, which would hide a checkout under it.
mkdir -p "$r$checkout"
mount --rbind "$checkout" "$r$checkout"
cp -r "$units/." "$r/etc/systemd/system/"
# The overlay becomes the namespace's root, as a container's root is made and as a host's is, and the
# host's tree goes: under a chroot the kernel would name a unit's files from the host's root, with the
# overlay's place in front, and a descriptor handed to the sandbox by its name would lead elsewhere.
mkdir "$r/.host"
cd "$r"
pivot_root . .host
umount -l /.host
rmdir /.host
exec env -i container=vorla-test /lib/systemd/systemd --unit=vorla-test.target
EOF
    chmod +x "$work/boot.sh"
    mkdir -p "$work/state/t"
    printf '[Unit]\nDescription=vorla test\n' >"$work/units/vorla-test.target"
    (
        echo "$BASHPID" >"$test_cgroup/cgroup.procs"
        # A test that is killed takes systemd and all its namespace with it.
        exec setpriv --pdeathsig KILL unshare --kill-child=SIGKILL --mount --pid --fork --uts --ipc --net --cgroup \
            --propagation private \
            "$work/boot.sh" "$work/state" "$source_dir" "$work/units"
    ) >"$work/boot.txt" 2>&1 &
    unshare_pid=$!
    systemd_pid=''
    for ((i = 0; i < 100; i++)); do
        [[ -z $systemd_pid ]] && systemd_pid=$(pgrep -P "$unshare_pid" -x systemd)
        [[ -n $systemd_pid ]] && [[ $(in_systemd systemctl is-system-running 2>/dev/null) == running ]] && return 0
        kill -0 "$unshare_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/boot.txt" >&2
    skip "systemd did not come up in namespaces of its own here"
}

# Runs a command in the booted systemd's namespaces and root.
in_systemd() {
    nsenter -t "$systemd_pid" -a -r -w "$@"
}

# Ends the booted systemd, and with it every process of its namespace, and removes its control groups.
stop_systemd() {
    [[ -n ${systemd_pid:-} ]] && kill -KILL "$systemd_pid" 2>/dev/null
    [[ -n ${unshare_pid:-} ]] && wait "$unshare_pid" 2>/dev/null
    [[ -d ${test_cgroup:-} ]] && find "$test_cgroup" -depth -type d -exec rmdir {} + 2>/dev/null
    return 0
}

# The shipped service as unit $1, run.sh given the directory $2 and the limit $3 there and in
# ReadWritePaths=, and the suite's run folder, the unit vorla-failure@.service of docs/linux.md called
# when it fails.
shipped_service_as() {
    sed -e "s|/opt/vorla/|$source_dir/|g" -e "s|/srv/spool|$2|g" -e "s|^ExecStart=\(.*\) 100$|ExecStart=\1 $3|" \
        -e 's|^\[Unit\]$|[Unit]\nOnFailure=vorla-failure@%n.service|' \
        "$source_dir/scripts/systemd/vorla.service" >"$work/units/$1"
    printf 'Environment=VORLA_RUN_FOLDER=%s\nReadWritePaths=-%s\n' "$run_dir" "$run_dir" >>"$work/units/$1"
    # A checkout under /tmp stays seen, read-only, through the unit's private /tmp.
    [[ $source_dir == /tmp/* ]] && printf 'BindReadOnlyPaths=%s\n' "$source_dir" >>"$work/units/$1"
    return 0
}

case_systemd_journal_levels() {
    # Three runs of the shipped, hardened service: a directory emptied, one where a name stayed, and
    # a limit vorla fails on, twice. The summary lines come to the journal at their level, so that
    # journalctl -p finds the runs that need a look; the sandbox works under the unit's hardening
    # (the directory is emptied, nothing outside it changes); a failed run starts its OnFailure= unit,
    # docs/linux.md's own, which mails that run's lines and no other's. A directory under /tmp, which
    # the unit's PrivateTmp= hides, is emptied with docs/linux.md's BindPaths=.
    local unit i mails=() failed_mails=() spool=/tmp/vorla-unit-spool
    mkdir -p "$work/units" "$work/emptied" "$work/stayed" "$work/failed" "$work/mails"
    truncate -s 2000000 "$work/emptied/big.dat" "$work/stayed/big.dat" "$work/failed/big.dat"
    touch "$work/stayed/trail."
    shipped_service_as vorla-emptied.service "$work/emptied" 0
    shipped_service_as vorla-stayed.service "$work/stayed" 0
    shipped_service_as vorla-failed.service "$work/failed" abc
    shipped_service_as vorla-tmp.service "$spool" 0
    printf 'BindPaths=%s\n' "$spool" >>"$work/units/vorla-tmp.service"
    # The unit that OnFailure= starts, as docs/linux.md gives it.
    sed -n '\|^# /etc/systemd/system/vorla-failure@.service$|,/^```$/p' "$source_dir/docs/linux.md" | sed '1d;$d' \
        >"$work/units/vorla-failure@.service"
    grep -q '^ExecStart=.*| mail ' "$work/units/vorla-failure@.service" || fail "docs/linux.md has no failure unit that mails"
    # The same service with a probe for run.sh: the hardening that the runs below work under is in
    # force (nothing writable but the build folder and the directory, no network, no privileges to
    # gain).
    shipped_service_as vorla-probe.service "$work/emptied" 0
    sed -i "s|^ExecStart=.*|ExecStart=/bin/sh -c 'grep NoNewPrivs: /proc/self/status; touch /usr/vorla-probe $source_dir/vorla-probe $work/emptied/probe $source_dir/build/probe; ls /sys/class/net'|" \
        "$work/units/vorla-probe.service"
    outside_before=$(snapshot "$outside")
    boot_systemd
    # mail -s SUBJECT TO, in the booted root only: each mail in a file of its own.
    printf '#!/bin/sh\nf=$(mktemp "%s/mail.XXXXXX") && { printf "To: %%s\\nSubject: %%s\\n\\n" "$3" "$2"; cat; } >"$f"\n' \
        "$work/mails" | in_systemd sh -c 'cat >/usr/local/bin/mail && chmod +x /usr/local/bin/mail'
    for unit in emptied stayed failed failed tmp; do
        # Made once the first unit's start has set up the booted system's own /tmp.
        if [[ $unit == tmp ]]; then
            in_systemd sh -c 'mkdir -p "$1" && truncate -s 2000000 "$1/big.dat"' sh "$spool" || fail "cannot fill $spool"
        fi
        in_systemd timeout "$RUN_BOUND" systemctl start "vorla-$unit.service" >/dev/null 2>&1
        in_systemd journalctl -u "vorla-$unit.service" -o cat --no-pager | sed "s/^/    $unit: /"
    done
    in_systemd timeout 60 systemctl start vorla-probe.service >/dev/null 2>&1
    expect_text "$(in_systemd journalctl _SYSTEMD_UNIT=vorla-probe.service -o cat --no-pager | sed 's/: Read-only file system$//')" \
        "$(printf '%s\n' $'NoNewPrivs:\t1' "touch: cannot touch '/usr/vorla-probe'" "touch: cannot touch '$source_dir/vorla-probe'" lo)" \
        "the unit's hardening, seen from inside"
    [[ -e $work/emptied/probe && -e $source_dir/build/probe ]] || fail "the directory or the build folder is not writable in the unit"
    rm -f "$work/emptied/probe" "$source_dir/build/probe"
    status() { in_systemd systemctl show -P ExecMainStatus "vorla-$1.service"; }
    # What the unit's processes said at level $2 or above (journalctl -u adds systemd's own words on
    # the unit), the messages only.
    journal() { in_systemd journalctl "_SYSTEMD_UNIT=vorla-$1.service" -p "$2" -o cat --no-pager; }

    [[ $(status emptied) == 0 ]] || fail "the emptied run ended with $(status emptied), wanted 0"
    [[ -z $(entries_of "$work/emptied") ]] || fail "the directory was not emptied under the unit's hardening"
    [[ -z $(in_systemd journalctl -u vorla-emptied.service -p warning -o cat --no-pager) ]] ||
        fail "journalctl -u -p warning shows the emptied run"
    grep -qx "run: done: $work/emptied was over the limit and is empty now (exit code 0)" <<<"$(journal emptied info)" ||
        fail "the emptied run's summary is not in the journal at info"

    [[ $(status stayed) == 2 ]] || fail "the run with a name that stayed ended with $(status stayed), wanted 2"
    expect_text "$(journal stayed warning)" "$(printf '%s\n' "run: 1 entries are still in $work/stayed after the deletion:" \
        "  trail.    <- Windows cannot spell this name: it ends with a dot" \
        "run: vorla cannot delete a name that Windows cannot spell or use, and the shell stops its deletion at the first one; rename or delete those on Linux (rm -r -- NAME), then run again." \
        "run: entries stayed in $work/stayed after the deletion, named above (exit code 2)")" \
        "journalctl -p warning of the run where a name stayed"
    [[ -z $(journal stayed err) ]] || fail "the run where a name stayed has errors: $(journal stayed err)"

    [[ $(status failed) == 1 ]] || fail "the failed run ended with $(status failed), wanted 1"
    grep -qx "run: failed on $work/failed: the limit \"abc\" is not a whole number of megabytes (exit code 1)" <<<"$(journal failed err)" ||
        fail "the failed run's summary is not in the journal at err"
    [[ -n $(entries_of "$work/failed") ]] || fail "the failed run deleted"

    # journald took the levels off: no message begins with one.
    for unit in emptied stayed failed; do
        journal "$unit" debug | grep -q '^<[0-7]>' && fail "$unit: a level prefix is left in the journal"
    done
    [[ $(in_systemd systemctl show -P ExecMainStatus vorla-tmp.service) == 0 ]] ||
        fail "the run on a directory under /tmp ended with $(in_systemd systemctl show -P ExecMainStatus vorla-tmp.service), wanted 0"
    [[ -z $(in_systemd find "$spool" -mindepth 1) ]] || fail "the directory under /tmp was not emptied through BindPaths="

    # The mails: one for each failed run (the units they start run on their own), each with that
    # run's warnings and errors; the two failed runs' together are what the journal holds of both.
    for ((i = 0; i < 100; i++)); do
        mapfile -t mails < <(grep -l '^Subject: ' "$work/mails"/mail.* 2>/dev/null)
        ((${#mails[@]} >= 3)) && break
        sleep 0.2
    done
    sleep 0.5
    mapfile -t mails < <(grep -l '^Subject: ' "$work/mails"/mail.* 2>/dev/null)
    ((${#mails[@]} == 3)) || fail "${#mails[@]} mails, wanted 3 (the run where a name stayed, the two failed runs)"
    mapfile -t failed_mails < <(grep -l '^Subject: vorla-failed.service failed on ' "${mails[@]}" /dev/null)
    grep -q '^Subject: vorla-stayed.service failed on ' "${mails[@]}" /dev/null || fail "no mail for the run where a name stayed"
    grep -qx 'To: root' "${mails[@]}" /dev/null || fail "the mail is not to root"
    if ((${#failed_mails[@]} == 2)); then
        body() { sed '1,/^$/d' "$1"; }
        [[ -n $(body "${failed_mails[0]}") ]] || fail "the failed run's mail is empty"
        expect_text "$(body "${failed_mails[1]}")" "$(body "${failed_mails[0]}")" \
            "the second failed run's mail against the first's: one run's lines each"
        expect_text "$(body "${failed_mails[0]}"; body "${failed_mails[1]}")" "$(journal failed warning)" \
            "the two failed runs' mails against the journal of both"
    else
        fail "${#failed_mails[@]} mails for the failed runs, wanted 2"
    fi
    expect_text "$(snapshot "$outside")" "$outside_before" "nothing outside the directories changed"
}

case_journal_stream_levels() {
    # Without systemd: the levels go to the output that JOURNAL_STREAM names (its device and inode)
    # and to no other, so that a unit's output sent to a file, and a terminal, get none.
    local out=$work/out.txt err=$work/err.txt
    : >"$out"
    : >"$err"
    # stream FILE: JOURNAL_STREAM for FILE. Both files keep their inode when the runs rewrite them.
    stream() { stat -c '%d:%i' "$1"; }
    # lines FILE: FILE's lines, each with what it begins with: <N> or "none".
    lines() { sed -E 's/^(<[0-7]>)?.*/\1/; s/^$/none/' "$1" | uniq -c | awk '{ print $2 }'; }
    (cd "$work" && JOURNAL_STREAM=$(stream "$out") BUILD=$build_dir timeout 60 "$run_sh" --dry-run "$watched" 0) \
        >"$out" 2>"$err"
    expect_text "$(lines "$out")" "<6>" "a dry run's lines on the journal stream"
    [[ ! -s $err ]] || fail "the dry run wrote to stderr: $(cat "$err")"
    grep -qx '<6>vorla would empty it now: yes: 2 MB is more than the limit' "$out" || fail "the answer, at info"
    # A refusal on stderr: levelled when stderr is the stream, not when only stdout is.
    for named in err out other; do
        case $named in
            err) stream_value=$(stream "$err") want='<3>' ;;
            out) stream_value=$(stream "$out") want=none ;;
            other) stream_value=1:1 want=none ;;
        esac
        (cd "$work" && JOURNAL_STREAM=$stream_value BUILD=$build_dir timeout 60 "$run_sh" --dry-run "$watched" 1.5) \
            >"$out" 2>"$err"
        expect_text "$(lines "$err")" "$want" "a refusal on stderr, JOURNAL_STREAM naming $named"
        grep -q "run: limit '1.5': vorla reads no limit there" "$err" || fail "the refusal is not said ($named)"
    done
}
