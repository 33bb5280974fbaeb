#!/usr/bin/env bash
# scripts/run.sh as a user or a scheduler calls it, on the real vorla.exe under Wine. It refuses what
# it must not run on before it builds or starts anything; it runs one at a time, in any locale, never
# leaves a box waiting where nobody sees it, and names what a deletion left.
#   run_script_test.sh CASE SOURCE_DIR BUILD_DIR WORK_DIR
# BUILD_DIR is an existing cross build, so that run.sh only checks it is up to date. Every wait is
# bounded (timeout), so a run.sh that hangs fails the case instead of holding up the suite.
set -uo pipefail
# shellcheck source=tests/launcher/testlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/testlib.sh"

(($# == 4)) || {
    echo "usage: run_script_test.sh CASE SOURCE_DIR BUILD_DIR WORK_DIR" >&2
    exit 2
}
case=$1 source_dir=$2 build_dir=$3 work=$4
run_dir=$source_dir/build/run
run_log=$run_dir/vorla.LOG
run_sh=$source_dir/scripts/run.sh
# Bound of one ordinary run.sh (prefix made on first use, 2 s wait, a small job).
RUN_BOUND=120

# A case that made a file immutable may have been stopped before it let it go.
case $case in immutable_file | several_at_once) [[ -d $work ]] && chattr -R -i "$work" 2>/dev/null ;; esac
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

# Runs run.sh with the arguments after "--" (from the work folder) and expects it to refuse with exit
# code $1, its message holding one of the texts before "--". Everything run.sh could call after its
# checks is shadowed by a stand-in that leaves a mark, so going further cannot pass unseen.
expect_refusal() {
    local want=$1 tool code=0 text named=0 messages=()
    shift
    while (($#)) && [[ $1 != -- ]]; do
        messages+=("$1")
        shift
    done
    shift
    mkdir -p "$work/stand-ins"
    # A stand-in that the case made itself stays.
    for tool in bwrap wine wine64 wineserver wineboot winepath cmake Xvfb apt-get dpkg dpkg-query; do
        [[ -e $work/stand-ins/$tool ]] && continue
        printf '#!/bin/sh\ntouch "%s"\nexit 97\n' "$work/went-on" >"$work/stand-ins/$tool"
        chmod +x "$work/stand-ins/$tool"
    done
    local watched_before outside_before log_before
    watched_before=$(snapshot "$watched")
    outside_before=$(snapshot "$outside")
    log_before=$(log_state)

    (cd "$work" && PATH=$work/stand-ins:$PATH BUILD=$build_dir ${WRAP:-} timeout 60 "$run_sh" "$@") \
        >"$work/stdout.txt" 2>"$work/stderr.txt" || code=$?

    echo "run.sh said:" && sed 's/^/    /' "$work/stderr.txt"
    ((code == want)) || fail "exit code $code, wanted $want"
    for text in "${messages[@]}"; do
        grep -qF -- "$text" "$work/stderr.txt" && named=1
    done
    ((named)) || fail "the message holds none of: ${messages[*]}"
    [[ ! -e $work/went-on ]] || fail "run.sh went on past its check (a build, Wine or the set-up was called)"
    [[ $(log_state) == "$log_before" ]] || fail "build/run/vorla.LOG changed: vorla ran"
    expect_text "$(snapshot "$watched")" "$watched_before" "the watched tree is as it was"
    expect_text "$(snapshot "$outside")" "$outside_before" "the link targets are as they were"
}

# Runs run.sh DIR LIMIT for real, bounded; sets code, and leaves its output in stdout.txt and
# stderr.txt of the work folder.
run_real() {
    code=0
    (cd "$work" && BUILD=$build_dir ${WRAP:-} timeout "$RUN_BOUND" "$run_sh" "$@") \
        >"$work/stdout.txt" 2>"$work/stderr.txt" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
}

# The entries that run.sh named as left in the directory, one a line, from stderr.txt.
named_leftovers() {
    local line
    sed -n '/entries are still in/,/^run: /p' "$work/stderr.txt" | while IFS= read -r line; do
        [[ $line == "  "* ]] || continue
        line=${line#  }
        printf '%s\n' "${line%%    <- *}"
    done | LC_ALL=C sort
}

# The run folder's log size in bytes, 0 when there is none.
log_size() {
    stat -c %s "$run_log" 2>/dev/null || echo 0
}

# Waits until the log holds a windeltree line after its first $2 bytes (the run of process $1 is
# deleting), at most 120 s; false when that process ended first or time ran out. A log shorter than
# that was made anew by the run. Read whole: grep -q would leave early and fail the pipe.
wait_until_deleting() {
    local pid=$1 from=$2 i
    for ((i = 0; i < 1200; i++)); do
        (($(log_size) < from)) && from=0
        tail -c +$((from + 1)) "$run_log" 2>/dev/null | grep -a '|windeltree ' >/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Waits at most $2 seconds for process $1 to end; false when it still runs.
wait_gone() {
    local pid=$1 i
    for ((i = 0; i < $2 * 10; i++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$pid" 2>/dev/null
}

# The entries of directory $1, one a line, as Linux shows them.
entries_of() {
    find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort
}

# Puts the run folder's log aside for a case that makes it something else; it is put back on exit.
set_log_aside() {
    mkdir -p "$run_dir"
    rm -rf "$work/saved-log"
    [[ -e $run_log || -L $run_log ]] && mv "$run_log" "$work/saved-log"
    trap 'rm -rf "$run_log"; [[ -e $work/saved-log || -L $work/saved-log ]] && mv "$work/saved-log" "$run_log"' EXIT
}

# The pids of vorla.exe itself (not its watcher) running on the watched directory.
vorla_pids() {
    pgrep -f "^[^ ]*vorla\.exe Z:${watched//\//.}"
}

# True while vorla runs on the watched directory and its log ends with an entry line. (The log may
# have been made anew at its start, so no offset from before the run tells its lines.)
vorla_is_listing() {
    vorla_pids >/dev/null && tail -n 1 "$run_log" 2>/dev/null | grep -qa ' size=[0-9]'
}

# Writes $work/read-only.sh, which mounts $1 read-only in the mount namespace it runs in and then runs
# its arguments (for WRAP="unshare -m --propagation private $work/read-only.sh"); skips the case where
# that cannot be done.
read_only_wrapper() {
    command -v unshare >/dev/null || skip "unshare is missing"
    printf '#!/bin/sh\nmount --bind -o ro "%s" "%s" && mount -o remount,bind,ro "%s" && exec "$@"\n' \
        "$1" "$1" "$1" >"$work/read-only.sh"
    chmod +x "$work/read-only.sh"
    unshare -m --propagation private "$work/read-only.sh" true 2>/dev/null ||
        skip "cannot remount read-only in a mount namespace of its own (needs root)"
}

# Starts an Xvfb of the test's own; sets test_display.
start_test_display() {
    local fifo=$work/display.fifo number=''
    rm -f "$fifo"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -t 10 number <"$fifo" || true
    [[ $number =~ ^[0-9]+$ ]] || skip "no Xvfb for the test: $(cat "$work/xvfb.log")"
    test_display=:$number
}

# Wine as run.sh starts it, its server in the run folder's own server folder; out of a sandbox.
run_folder_wine() {
    local hide=()
    [[ -d /run/user ]] && hide=(--tmpfs /run/user)
    bwrap --dev-bind / / "${hide[@]}" env TMPDIR="$run_dir/wine-tmp" "$@"
}

# For the trees that have led Wine's shell out of its directory: the watched directory $dir inside
# $parent, with canaries beside it, in the current directory of run.sh's caller ($cwd, which holds
# links to the outside folder too) and in the run folder (a folder with a link of its own).
make_surroundings() {
    parent=$work/parent dir=$work/parent/w cwd=$work/cwd
    mkdir -p "$dir" "$parent/sibling" "$cwd/sub" "$run_dir/canary"
    printf 'beside\n' >"$parent/canary.dat"
    printf 'sibling\n' >"$parent/sibling/canary.dat"
    printf 'cwd\n' >"$cwd/canary.dat"
    printf 'cwd sub\n' >"$cwd/sub/canary.dat"
    ln -s "$outside/target-dir" "$cwd/dir-link"
    ln -s "$outside/target.dat" "$cwd/file-link"
    printf 'run folder\n' >"$run_dir/canary/canary.dat"
    ln -s "$outside/target-dir" "$run_dir/canary/dir-link"
    trap 'rm -rf "$run_dir/canary"' EXIT
    truncate -s 2000000 "$dir/big.dat"
}

# Everything around $dir that no run may change: its parent without it, the caller's folder, the
# outside folder, the run folder's canaries and the names of the run folder's own files.
surroundings() {
    (cd "$parent" && find . -path ./w -prune -o -printf '%p|%y|%s|%m|%l\n' | LC_ALL=C sort)
    snapshot "$cwd"
    snapshot "$outside"
    snapshot "$run_dir/canary"
    find "$run_dir" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort
}

# Runs run.sh on $dir with the limit 0 from $cwd, with the display $DISPLAY; with $1, a function that
# is called once this run's start-up block is in the log (during vorla's 2 s start wait). Then checks
# that nothing around changed (the run folder may gain files a run writes) and that the exit code
# tells the truth: 0 exactly when the directory is empty.
contained_run() {
    local during=${1:-} around from runner i
    around=$(surroundings)
    from=$(log_size)
    (cd "$cwd" && BUILD=$build_dir exec timeout "$RUN_BOUND" "$run_sh" "$dir" 0) \
        >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
    if [[ -n $during ]]; then
        for ((i = 0; i < 1200; i++)); do
            (($(log_size) < from)) && from=0
            tail -c +$((from + 1)) "$run_log" 2>/dev/null | grep -a '|size = ' >/dev/null && break
            kill -0 "$runner" 2>/dev/null || break
            sleep 0.02
        done
        "$during"
        tail -c +$((from + 1)) "$run_log" | grep -a '|ricerca ' >/dev/null &&
            fail "the change came after vorla had listed the directory: the case shows nothing"
    fi
    code=0
    wait "$runner" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    local now
    now=$(surroundings)
    expect_text "$(diff <(printf '%s\n' "$around") <(printf '%s\n' "$now") | grep '^<')" "" \
        "nothing around the directory changed"
    if [[ -z $(entries_of "$dir") ]]; then
        ((code == 0)) || fail "the directory is empty, and the exit code is $code, not 0"
    else
        ((code == 2 || code == 3)) || fail "entries are left in the directory, and the exit code is $code"
    fi
}

# Holds the log lines "delete <name>" and "file deleted: <answer>" for the file $1 of $dir.
expect_deleted_answer() {
    local windir="Z:${dir//\//\\}\\"
    grep -A1 -xF "delete $windir$1" <<<"$(last_run_texts "$run_log")" | tail -n 1 | grep -qx "file deleted: $2" ||
        fail "the log does not answer \"file deleted: $2\" for $1"
}

# Expects the entry $1 to be left in $dir and named with the mark $2.
expect_marked() {
    [[ -e $dir/$1 ]] || fail "$1 is not left in the directory"
    grep -qxF -- "  $1    <- Windows cannot $2" "$work/stderr.txt" || fail "$1 is not named with: Windows cannot $2"
}

# The contained trees, each a function that fills $dir.
deep_tree() {
    # Past MAX_PATH inside the tree, Wine's shell loses the path and deletes in the current directory:
    # 25 levels of 10 characters cross it below some folder, however long the path to $dir is.
    local deep=$dir i
    for ((i = 0; i < 25; i++)); do deep+=/level-$(printf '%04d' "$i"); done
    mkdir -p "$deep"
    printf 'deep\n' >"$deep/deep.dat"
}
dots_only_folder() {
    # Wine reads w\... as w\.., the parent.
    mkdir "$dir/..."
    printf 'inside\n' >"$dir/.../inside.dat"
    printf 'plain\n' >"$dir/plain.dat"
}
real_subdirectory() {
    mkdir "$dir/sub"
    printf 'sub\n' >"$dir/sub/inside.dat"
}
swap_in_a_link() {
    # After run.sh looked for links, before vorla lists: the subdirectory becomes a link outside.
    rm -rf "$dir/sub"
    ln -s "$outside/target-dir" "$dir/sub"
}
immutable() {
    # Wine reports success before the unlink fails.
    chattr +i "$dir/held.dat" 2>/dev/null || skip "chattr +i does not work on $dir (file system or rights)"
    trap 'chattr -i "$dir/held.dat" 2>/dev/null; rm -rf "$run_dir/canary"' EXIT
}
device_names() {
    touch "$dir/CON" "$dir/nul.txt"
    mkdir "$dir/aux" && printf 'aux\n' >"$dir/aux/inside.dat"
}

case $case in
top_level_link)
    ln -s "$outside/target.dat" "$watched/link.dat"
    expect_refusal 1 "$watched/link.dat" -- "$watched" 0
    ;;
nested_links)
    # Two directories down: one link to a file outside, one to a directory outside.
    ln -s "$outside/target.dat" "$watched/d1/d2/file-link"
    ln -s "$outside/target-dir" "$watched/d1/d2/dir-link"
    expect_refusal 1 "$watched/d1/d2/file-link" "$watched/d1/d2/dir-link" -- "$watched" 0
    ;;
directory_named_through_a_link)
    ln -s "$watched" "$work/watched-link"
    expect_refusal 1 "$work/watched-link" -- "$work/watched-link" 0
    ;;
non_ascii_path | wildcard_in_path | backslash_in_path | trailing_dot_in_path | trailing_blank_in_path)
    # Windows would read each of these names as another one (a\b as the folder a and in it b).
    declare -A odd=([non_ascii_path]=café [wildcard_in_path]='a*b' [backslash_in_path]='a\b'
        [trailing_dot_in_path]=dot. [trailing_blank_in_path]='blank ')
    declare -A said=([non_ascii_path]='only printable ASCII' [wildcard_in_path]='only printable ASCII'
        [backslash_in_path]='only printable ASCII'
        [trailing_dot_in_path]='ends with a dot or a blank' [trailing_blank_in_path]='ends with a dot or a blank')
    mkdir -p "$watched/${odd[$case]}"
    truncate -s 2000000 "$watched/${odd[$case]}/c.dat"
    expect_refusal 1 "${said[$case]}" -- "$watched/${odd[$case]}" 0
    ;;
mount_point_inside)
    # A file system mounted inside would be emptied with the tree: a bind mount of the outside
    # folder, in a mount namespace of the test's own.
    command -v unshare >/dev/null || skip "unshare is missing"
    mkdir -p "$watched/d1/mnt"
    unshare -m --propagation private sh -c 'mount --bind "$1" "$2"' sh "$outside" "$watched/d1/mnt" 2>/dev/null ||
        skip "cannot bind-mount in a mount namespace of its own (needs root)"
    printf '#!/bin/sh\nmount --bind "%s" "%s" && exec "$@"\n' "$outside" "$watched/d1/mnt" >"$work/in-namespace.sh"
    chmod +x "$work/in-namespace.sh"
    WRAP="unshare -m --propagation private $work/in-namespace.sh" expect_refusal 1 "holds the mount point $watched/d1/mnt" -- "$watched" 0
    ;;
run_folder_read_only)
    # A read-only checkout: vorla could not write its log, so nothing starts, and the launcher says so.
    mkdir -p "$run_dir"
    read_only_wrapper "$run_dir"
    WRAP="unshare -m --propagation private $work/read-only.sh" expect_refusal 1 \
        "vorla's run folder $run_dir is not writable" -- "$watched" 0
    grep -q '^run: ' "$work/stderr.txt" && ! grep -qv '^run: ' "$work/stderr.txt" ||
        fail "run.sh says more than its own refusal"
    ;;
holds_the_run_folder | inside_the_run_folder | not_a_directory | no_such_directory)
    mkdir -p "$run_dir/c-inside"
    declare -A given=([holds_the_run_folder]=$source_dir/build [inside_the_run_folder]=$run_dir/c-inside
        [not_a_directory]=$watched/a.dat [no_such_directory]=$watched/none)
    declare -A said=([holds_the_run_folder]="holds vorla's own run folder"
        [inside_the_run_folder]="is inside vorla's own run folder" [not_a_directory]="not a directory"
        [no_such_directory]="no such directory")
    expect_refusal 1 "${said[$case]}" -- "${given[$case]}" 0
    rmdir "$run_dir/c-inside"
    ;;
wrong_usage)
    expect_refusal 64 "usage: scripts/run.sh DIR LIMIT" -- "$watched"
    ;;
limit_that_would_change)
    # vorla would read "1<tab>0" as the limit 1; a quote would reach it as \".
    expect_refusal 1 "only printable characters without quotes reach vorla unchanged" -- "$watched" $'1\t0'
    expect_refusal 1 "only printable characters without quotes reach vorla unchanged" -- "$watched" '1"0'
    ;;
log_is_a_directory)
    # vorla would wait at its box for ever; the launcher says so before it starts anything.
    set_log_aside
    mkdir "$run_log"
    log_state() { stat -c '%F' "$run_log"; }
    expect_refusal 1 "is not a file: vorla could not write its log" -- "$watched" 0
    ;;
box_on_the_private_display)
    # A log that cannot be created and that no check before the start sees (a link into a missing
    # folder): vorla shows its box on the private display, where nobody could press OK.
    set_log_aside
    ln -s "$work/missing/vorla.LOG" "$run_log"
    before=$(snapshot "$watched")
    DISPLAY='' run_real "$watched" 0
    ((code == 1)) || fail "exit code $code, wanted 1 (124: run.sh was still waiting after $RUN_BOUND s)"
    grep -qF 'vorla showed a message box "vorla": "AGENTE: impossibile creare file di log !"; vorla was ended' \
        "$work/stderr.txt" || fail "run.sh does not name the box"
    expect_text "$(snapshot "$watched")" "$before" "nothing deleted"
    [[ ! -e $work/missing ]] || fail "a log was made"
    ;;
box_on_the_users_display)
    # On a display someone looks at, the box waits for them, as on Windows: run.sh is still running
    # long after the private display's watcher would have ended it. Stopped by a signal, it ends
    # vorla with it.
    set_log_aside
    ln -s "$work/missing/vorla.LOG" "$run_log"
    start_test_display
    trap 'kill "$xvfb_pid" 2>/dev/null; rm -rf "$run_log"; [[ -e $work/saved-log || -L $work/saved-log ]] && mv "$work/saved-log" "$run_log"' EXIT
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
    ;;
second_run_is_refused)
    # The first run deletes tens of thousands of entries; a second, started meanwhile on another
    # directory, is refused at once, and the first ends as if alone.
    mkdir -p "$work/many" "$work/other"
    (cd "$work/many" && truncate -s 2000000 big.dat && seq -f 'entry-%05g.dat' 1 20000 | xargs touch)
    truncate -s 2000000 "$work/other/keep.dat"
    other_before=$(snapshot "$work/other")
    size0=$(log_size)
    # Without timeout(1) in between, so that $! is run.sh's pid; bounded below.
    (cd "$work" && DISPLAY='' BUILD=$build_dir exec "$run_sh" "$work/many" 0) \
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
    ;;
leftovers_windows_cannot_see)
    # Names that Windows cannot look up: it drops their trailing dot or blank. vorla lists them but
    # finds no file of that name to delete, so no "delete" line; its final listing still sees them,
    # and its own 2 comes through.
    truncate -s 2000000 "$watched/big.dat"
    touch "$watched/trail." "$watched/blank "
    rm -rf "$watched/d1"
    DISPLAY='' run_real "$watched" 0
    ((code == 2)) || fail "exit code $code, wanted vorla's 2"
    expect_text "$(named_leftovers)" "$(entries_of "$watched")" "the entries named are those left"
    expect_text "$(entries_of "$watched")" "$(printf '%s\n' 'blank ' 'trail.')" "what is left"
    grep -qF "  trail.    <- Windows cannot spell this name: it ends with a dot" "$work/stderr.txt" ||
        fail "trail. is not marked"
    grep -qF "  blank     <- Windows cannot spell this name: it ends with a blank" "$work/stderr.txt" ||
        fail "'blank ' is not marked"
    ;;
leftovers_new_during_the_run)
    # An entry that appears while vorla deletes was never listed: vorla ends with 0, and the
    # launcher's own 3 says that the directory is not empty. The shell lists what it deletes before
    # it starts, and 20,000 entries keep it busy for seconds.
    rm -rf "$watched/d1" "$watched/a.dat"
    (cd "$watched" && truncate -s 2000000 big.dat && seq -f 'entry-%05g.dat' 1 20000 | xargs touch)
    size0=$(log_size)
    (cd "$work" && DISPLAY='' BUILD=$build_dir exec timeout "$RUN_BOUND" "$run_sh" "$watched" 0) \
        >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
    wait_until_deleting "$runner" "$size0"
    sleep 1
    kill -0 "$runner" 2>/dev/null || fail "the run ended before the new entry could come (too few entries?)"
    touch "$watched/late.txt" "$watched/late:colon.txt"
    code=0
    wait "$runner" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    ((code == 3)) || fail "exit code $code, wanted 3"
    expect_text "$(entries_of "$watched")" "$(printf '%s\n' late.txt late:colon.txt | LC_ALL=C sort)" "what is left"
    expect_text "$(named_leftovers)" "$(entries_of "$watched")" "the entries named are those left"
    grep -qxF "  late:colon.txt    <- Windows cannot spell this name: it holds :" "$work/stderr.txt" ||
        fail "late:colon.txt is not marked"
    ;;
leftovers_vorla_listed)
    # Names that vorla lists but cannot delete (wildcards, a character outside the code page), and
    # a subdirectory holding one: vorla's own exit code 2 comes through.
    rm -rf "$watched/d1"
    truncate -s 2000000 "$watched/big.dat"
    touch "$watched/a*b.txt" "$watched/q?.txt" "$watched/x<y" "$watched/snow☃.txt" "$watched/plain.txt"
    mkdir "$watched/sub" && touch "$watched/sub/in*side"
    DISPLAY='' run_real "$watched" 0
    ((code == 2)) || fail "exit code $code, wanted vorla's 2"
    left=$(entries_of "$watched")
    expect_text "$(named_leftovers)" "$left" "the entries named are those left"
    grep -qx 'big.dat' <<<"$left" && fail "big.dat is still there"
    for name in 'a*b.txt' 'q?.txt' 'x<y' 'snow☃.txt'; do
        grep -qxF -- "$name" <<<"$left" || continue
        grep -qF -- "  $name    <- Windows cannot spell this name" "$work/stderr.txt" || fail "$name is not marked"
    done
    if grep -qxF 'sub' <<<"$left"; then
        grep -qxF '  sub' "$work/stderr.txt" || fail "sub is named as if Windows could not spell it"
    fi
    ;;
leftovers_after_a_long_log)
    # So many names that vorla cannot delete that its lines after "windeltree" fill more than a pipe:
    # every one that is left is still named.
    rm -rf "$watched/d1"
    (cd "$watched" && seq -f 'x*%04g' 1 3000 | xargs touch)
    DISPLAY='' run_real "$watched" 0 >/dev/null
    ((code == 2)) || fail "exit code $code, wanted vorla's 2"
    left=$(entries_of "$watched")
    (($(wc -l <<<"$left") == 3000)) || fail "$(wc -l <<<"$left") entries left, wanted the 3000 names with *"
    expect_text "$(named_leftovers)" "$left" "the entries named are those left"
    ;;
vorla_ended_from_outside)
    # vorla killed in the middle of its listing, on the private display and on the user's: Wine reports
    # 0 or the signal's code, neither of which may pass for a run of vorla's own.
    (cd "$watched" && seq -f 'entry-%05g.dat' 1 20000 | xargs touch)
    start_test_display
    trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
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
        [[ -f $watched/entry-20000.dat ]] || fail "vorla deleted, although it was killed while listing"
    done
    ;;
killed_run_leaves_nothing)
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
    ;;
interrupted_prefix_creation)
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
    ;;
log_made_anew)
    # A log just over 5,000,000 bytes is made anew by vorla at its start; a run that then writes more
    # than that is still shown from its first line, not from the old log's length on.
    set_log_aside
    yes $'1|01.01.2020|00:00:00|a line of an older run\r' | head -c 5000001 >"$run_log"
    rm -rf "$watched/d1" "$watched/a.dat"
    long=$(printf 'x%.0s' {1..210})
    (cd "$watched" && seq -f "n%05g-$long" 1 22000 | xargs touch)
    run_real "$watched" 999999 >/dev/null
    ((code == 0)) || fail "exit code $code, wanted 0"
    (($(log_size) > 5000001)) || fail "the run wrote no more than the old log held: the case shows nothing"
    shown=$(sed -n '/^log of this run/,$p' "$work/stdout.txt")
    grep -qF 'File di Log creato in data' <<<"$shown" || fail "the new log's banner is not shown"
    grep -qa '|Who: vorla'$'\r''$' <<<"$shown" || fail "the run's start-up block is not shown"
    (($(grep -c "|n[0-9]*-$long size=0" <<<"$shown") == 22000)) || fail "not every entry line of the run is shown"
    grep -qF 'older run' <<<"$shown" && fail "lines of the old log are shown"
    ;;
locale_of_cron)
    # Cron's environment: no LANG, no LC_ALL. Western names must reach the log in the code page.
    rm -rf "$watched/d1" "$watched/a.dat"
    truncate -s 1000 "$watched/café.txt"
    truncate -s 2000 "$watched/Rechnung März.pdf"
    code=0
    (cd "$work" && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$HOME" BUILD="$build_dir" \
        timeout "$RUN_BOUND" "$run_sh" "$watched" 100) >"$work/stdout.txt" 2>"$work/stderr.txt" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    ((code == 0)) || fail "exit code $code, wanted 0"
    texts=$(last_run_texts "$run_log" | sed -n '/^ricerca/,/^totsize/p' | LC_ALL=C sort)
    want=$(printf '%s\n' ". size=0" ".. size=0" $'caf\xe9.txt size=1000' $'Rechnung M\xe4rz.pdf size=2000' \
        "ricerca *.* in Z:${watched//\//\\}\\" "totsize=3000" | LC_ALL=C sort)
    expect_text "$texts" "$want" "the names in the log, in cp1252"
    ;;
terminal_progress)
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
    ;;
unmanaged_windows)
    # Nothing manages windows on the private display, so vorla's are left to no manager: Wine would
    # wait 2 s at the end for one. The suite's own prefix does the same.
    code=0
    (cd "$work" && DISPLAY='' BUILD=$build_dir exec timeout "$RUN_BOUND" "$run_sh" "$watched" 100) \
        >"$work/stdout.txt" 2>"$work/stderr.txt" &
    runner=$!
    window='' state=''
    for ((i = 0; i < 600 && ${#state} == 0; i++)); do
        display=$(sed -n 's/.*(display \(:[0-9]*\))$/\1/p' "$work/stdout.txt")
        if [[ -n $display ]]; then
            window=$(xwininfo -display "$display" -root -tree 2>/dev/null |
                awk '$2 == "\"vorla\":" && $3 == "(\"vorla.exe\"" { print $1; exit }')
            [[ -n $window ]] &&
                state=$(xwininfo -display "$display" -id "$window" 2>/dev/null | sed -n 's/.*Override Redirect State: //p')
        fi
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.05
    done
    wait "$runner" || code=$?
    sed 's/^/    /' "$work/stdout.txt" "$work/stderr.txt"
    ((code == 0)) || fail "exit code $code, wanted 0"
    [[ $state == yes ]] || fail "vorla's window on the private display: override-redirect '${state:-not found}', wanted yes"
    grep -qx '"Managed"="N"' "$build_dir/wine/user.reg" || fail "the suite's prefix manages its windows"
    ;;
display_race)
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
    ;;
systemd_units)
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
    # Off a terminal, as cron mails it: the run's lines in full.
    expect_text "$(grep -a '^1|' "$work/stdout.txt" | cut -d'|' -f4- | tr -d '\r' | tail -n +3)" "$texts" \
        "the run's lines on stdout"
    ;;
directory_too_long)
    # vorla lists DIR\*.*, which must fit MAX_PATH (259 characters and the NUL): one character more
    # is refused, the longest that fits is run and listed.
    fits=$watched/$(printf 'n%.0s' $(seq $((253 - ${#watched} - 1))))
    mkdir -p "$fits" "${fits}n"
    truncate -s 2000000 "$fits/a.dat" "${fits}n/a.dat"
    expect_refusal 1 "is 260 characters long, and Windows lists a directory only when that fits in 259" -- "${fits}n" 0
    DISPLAY='' run_real "$fits" 999
    ((code == 0)) || fail "the longest directory that fits: exit code $code, wanted 0"
    grep -qx 'a.dat size=2000000' <<<"$(last_run_texts "$run_log")" || fail "vorla did not list the longest directory"
    ;;
no_sandbox)
    # Where no namespace can be made (a container without the right), bwrap fails as below: Wine is
    # never started uncontained.
    mkdir -p "$work/stand-ins"
    printf '#!/bin/sh\necho "bwrap: Creating new namespace failed: Operation not permitted" >&2\nexit 1\n' \
        >"$work/stand-ins/bwrap"
    chmod +x "$work/stand-ins/bwrap"
    expect_refusal 1 "no sandbox for Wine can be made here (bwrap: Creating new namespace failed: Operation not permitted)" \
        -- "$watched" 0
    ;;
log_not_writable)
    # Root writes any file it may not write by its mode; a read-only mount stops it too.
    set_log_aside
    printf 'an older run\r\n' >"$run_log"
    read_only_wrapper "$run_log"
    WRAP="unshare -m --propagation private $work/read-only.sh" expect_refusal 1 \
        "$run_log is not writable: vorla could not write its log" -- "$watched" 0
    ;;
first_run_banner)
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
    ;;
deep_tree | dots_only_folder | immutable_file | device_names)
    make_surroundings
    case $case in
    deep_tree) deep_tree ;;
    dots_only_folder) dots_only_folder ;;
    immutable_file) printf 'held\n' >"$dir/held.dat" && immutable ;;
    device_names) device_names ;;
    esac
    DISPLAY='' contained_run
    case $case in
    dots_only_folder)
        ((code == 2)) || fail "exit code $code, wanted 2"
        expect_marked ... "spell this name: it is only dots and blanks, which Windows reads as . or .."
        ;;
    immutable_file)
        ((code == 2)) || fail "exit code $code, wanted 2"
        expect_deleted_answer held.dat no
        expect_text "$(entries_of "$dir")" "held.dat" "what is left"
        ;;
    device_names)
        ((code == 2)) || fail "exit code $code, wanted 2"
        expect_marked CON "use this name: CON is a device name that Windows reserves, with any extension"
        expect_marked nul.txt "use this name: NUL is a device name that Windows reserves, with any extension"
        expect_marked aux "use this name: AUX is a device name that Windows reserves, with any extension"
        ;;
    esac
    ;;
link_swapped_in_during_the_wait)
    # run.sh finds no link; vorla, two seconds later, would follow the one put in meanwhile.
    make_surroundings
    real_subdirectory
    DISPLAY='' contained_run swap_in_a_link
    [[ -L $dir/sub ]] || [[ ! -e $dir/sub ]] || fail "the test did not swap the link in"
    ;;
several_at_once)
    make_surroundings
    deep_tree
    dots_only_folder
    device_names
    real_subdirectory
    printf 'held\n' >"$dir/held.dat" && immutable
    DISPLAY='' contained_run swap_in_a_link
    ((code == 2)) || fail "exit code $code, wanted 2"
    ;;
fullwidth_limit)
    # "－１" is no limit: best fit would make it -1, which deletes everything. On the private display
    # (through the box watcher) and on the user's, vorla refuses it alike.
    start_test_display
    trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
    before=$(snapshot "$watched")
    for display in '' "$test_display"; do
        DISPLAY=$display run_real "$watched" '－１'
        ((code == 1)) || fail "display '$display': exit code $code, wanted 1"
        expect_text "$(snapshot "$watched")" "$before" "display '$display': nothing deleted"
        grep -qx 'ricerca .*' <<<"$(last_run_texts "$run_log")" && fail "display '$display': vorla listed the directory"
    done
    ;;
directory_is_a_mount_point | sibling_with_a_longer_name)
    # Only a mount inside DIR is refused: DIR itself may be one, and a mount beside it whose name
    # begins with DIR's is not inside it.
    command -v unshare >/dev/null || skip "unshare is missing"
    declare -A mount_at=([directory_is_a_mount_point]=$watched [sibling_with_a_longer_name]=$work/watched-more)
    declare -A mount_of=([directory_is_a_mount_point]=$watched [sibling_with_a_longer_name]=$outside)
    mkdir -p "$work/watched-more"
    printf '#!/bin/sh\nmount --bind "%s" "%s" && exec "$@"\n' "${mount_of[$case]}" "${mount_at[$case]}" \
        >"$work/in-namespace.sh"
    chmod +x "$work/in-namespace.sh"
    unshare -m --propagation private "$work/in-namespace.sh" true 2>/dev/null ||
        skip "cannot bind-mount in a mount namespace of its own (needs root)"
    outside_before=$(snapshot "$outside")
    DISPLAY='' WRAP="unshare -m --propagation private $work/in-namespace.sh" run_real "$watched" 0
    ((code == 0)) || fail "exit code $code, wanted 0"
    [[ -z $(entries_of "$watched") ]] || fail "the directory was not emptied"
    expect_text "$(snapshot "$outside")" "$outside_before" "the folder beside is as it was"
    ;;
old_private_prefix_mended)
    # A private prefix made before its windows were left unmanaged gets the setting at the next run.
    prefix=$run_dir/wine-private
    [[ -f $prefix/user.reg ]] || DISPLAY='' run_real "$watched" 999
    WINEPREFIX=$prefix run_folder_wine wineserver -k 2>/dev/null
    sed -i '/^"Managed"="N"$/d' "$prefix/user.reg"
    grep -q '"Managed"' "$prefix/user.reg" && fail "the test could not take the setting out"
    DISPLAY='' run_real "$watched" 999
    ((code == 0)) || fail "exit code $code, wanted 0"
    grep -qx '"Managed"="N"' "$prefix/user.reg" || fail "the old prefix still manages its windows"
    ;;
*)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
finish
