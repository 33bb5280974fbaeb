# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# What a deletion left, named entry by entry; and the trees that have led Wine's shell out of its
# directory, run with canaries all around, which must all stay. Sourced by run_script_test.sh.

case_leftovers_windows_cannot_see() {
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
}

case_leftovers_new_during_the_run() {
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
}

case_leftovers_vorla_listed() {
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
}

case_leftovers_after_a_long_log() {
    # So many names that vorla cannot delete that its lines after "windeltree" fill more than a pipe:
    # every one that is left is still named.
    rm -rf "$watched/d1"
    (cd "$watched" && seq -f 'x*%04g' 1 3000 | xargs touch)
    DISPLAY='' run_real --verbose "$watched" 0 >/dev/null
    ((code == 2)) || fail "exit code $code, wanted vorla's 2"
    left=$(entries_of "$watched")
    (($(wc -l <<<"$left") == 3000)) || fail "$(wc -l <<<"$left") entries left, wanted the 3000 names with *"
    expect_text "$(named_leftovers)" "$left" "the entries named are those left"
}

# For the trees that have led Wine's shell out of its directory: the watched directory $dir inside
# $parent, with canaries beside it, in the current directory of run.sh's caller ($cwd, which holds
# links to the outside folder too), in the run folder (a folder with a link of its own) and in $far, a
# folder that the sandbox shows read-only: outside /tmp, which the sandbox replaces by its own (a
# link to a target there would only dangle).
make_surroundings() {
    parent=$work/parent dir=$work/parent/w cwd=$work/cwd
    mkdir -p "$dir" "$parent/sibling" "$cwd/sub" "$run_dir/canary"
    far=$outside/target-dir
    if [[ $(realpath "$work") == /tmp/* ]]; then
        far=$(mktemp -d /var/tmp/vorla-far.XXXXXX)
        printf 'far\n' >"$far/inside.dat"
        on_exit rm -rf -- "$far"
    fi
    printf 'beside\n' >"$parent/canary.dat"
    printf 'sibling\n' >"$parent/sibling/canary.dat"
    printf 'cwd\n' >"$cwd/canary.dat"
    printf 'cwd sub\n' >"$cwd/sub/canary.dat"
    ln -s "$outside/target-dir" "$cwd/dir-link"
    ln -s "$outside/target.dat" "$cwd/file-link"
    printf 'run folder\n' >"$run_dir/canary/canary.dat"
    ln -s "$outside/target-dir" "$run_dir/canary/dir-link"
    on_exit rm -rf -- "$run_dir/canary"
    truncate -s 2000000 "$dir/big.dat"
}

# Everything around $dir that no run may change: its parent without it, the caller's folder, the
# outside folder, the run folder's canaries and the names of the run folder's own files.
surroundings() {
    (cd "$parent" && find . -path ./w -prune -o -printf '%p|%y|%s|%m|%l\n' | LC_ALL=C sort)
    snapshot "$cwd"
    snapshot "$outside"
    snapshot "$far"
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
    ln -s "$far" "$dir/sub"
}
immutable() {
    # Wine reports success before the unlink fails.
    chattr +i "$dir/held.dat" 2>/dev/null || skip "chattr +i does not work on $dir (file system or rights)"
    on_exit silently chattr -i "$dir/held.dat"
}
device_names() {
    touch "$dir/CON" "$dir/nul.txt" "$dir/nul.tar.gz" "$dir/com1.a.b"
    mkdir "$dir/aux" && printf 'aux\n' >"$dir/aux/inside.dat"
}

case_deep_tree() {
    make_surroundings
    deep_tree
    DISPLAY='' contained_run
}

case_dots_only_folder() {
    make_surroundings
    dots_only_folder
    DISPLAY='' contained_run
    ((code == 2)) || fail "exit code $code, wanted 2"
    expect_marked ... "spell this name: it is only dots and blanks, which Windows reads as . or .."
}

case_link_swapped_in_during_the_wait() {
    # run.sh finds no link; vorla, two seconds later, would follow the one put in meanwhile.
    make_surroundings
    real_subdirectory
    DISPLAY='' contained_run swap_in_a_link
    [[ -L $dir/sub ]] || [[ ! -e $dir/sub ]] || fail "the test did not swap the link in"
}

case_immutable_file() {
    make_surroundings
    printf 'held\n' >"$dir/held.dat" && immutable
    DISPLAY='' contained_run
    ((code == 2)) || fail "exit code $code, wanted 2"
    expect_deleted_answer held.dat no
    expect_text "$(entries_of "$dir")" "held.dat" "what is left"
}

case_device_names() {
    make_surroundings
    device_names
    DISPLAY='' contained_run
    ((code == 2)) || fail "exit code $code, wanted 2"
    expect_marked CON "use this name: CON is a device name that Windows reserves, with any extension"
    expect_marked nul.txt "use this name: NUL is a device name that Windows reserves, with any extension"
    expect_marked nul.tar.gz "use this name: NUL is a device name that Windows reserves, with any extension"
    expect_marked com1.a.b "use this name: COM1 is a device name that Windows reserves, with any extension"
    expect_marked aux "use this name: AUX is a device name that Windows reserves, with any extension"
}

case_several_at_once() {
    make_surroundings
    deep_tree
    dots_only_folder
    device_names
    real_subdirectory
    printf 'held\n' >"$dir/held.dat" && immutable
    DISPLAY='' contained_run swap_in_a_link
    ((code == 2)) || fail "exit code $code, wanted 2"
}
