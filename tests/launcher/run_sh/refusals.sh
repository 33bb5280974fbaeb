# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# Refused before anything starts: each case gives run.sh what it must not run on, and expect_refusal
# checks that it says so and goes no further. Sourced by run_script_test.sh.

case_top_level_link() {
    ln -s "$outside/target.dat" "$watched/link.dat"
    expect_refusal 1 "$watched/link.dat" -- "$watched" 0
}

case_nested_links() {
    # Two directories down: one link to a file outside, one to a directory outside.
    ln -s "$outside/target.dat" "$watched/d1/d2/file-link"
    ln -s "$outside/target-dir" "$watched/d1/d2/dir-link"
    expect_refusal 1 "$watched/d1/d2/file-link" "$watched/d1/d2/dir-link" -- "$watched" 0
}

case_directory_named_through_a_link() {
    ln -s "$watched" "$work/watched-link"
    expect_refusal 1 "$work/watched-link" -- "$work/watched-link" 0
}

# Windows would read each of these names as another one (a\b as the folder a and in it b).
#   refuse_odd_name NAME TEXT: the directory NAME in the watched tree, refused with TEXT.
refuse_odd_name() {
    mkdir -p "$watched/$1"
    truncate -s 2000000 "$watched/$1/c.dat"
    expect_refusal 1 "$2" -- "$watched/$1" 0
}
case_non_ascii_path() { refuse_odd_name café 'only printable ASCII'; }
case_wildcard_in_path() { refuse_odd_name 'a*b' 'only printable ASCII'; }
case_backslash_in_path() { refuse_odd_name 'a\b' 'only printable ASCII'; }
case_trailing_dot_in_path() { refuse_odd_name dot. 'ends with a dot or a blank'; }
case_trailing_blank_in_path() { refuse_odd_name 'blank ' 'ends with a dot or a blank'; }

case_unprintable_path() {
    # Names that would reach run.sh's words raw or lose their end on the way (a byte that is no UTF-8,
    # an escape sequence, a trailing newline beside the same name without it, one of a directory that
    # is not there): refused, named escaped, in a UTF-8 locale too, where such a byte matches no
    # bracket of a pattern.
    local name
    mkdir -p "$watched/nl"
    truncate -s 2000000 "$watched/nl/c.dat"
    for name in $'caf\xe9' $'esc\e]0;owned\a' $'nl\n' $'none\e[2J'; do
        [[ $name == none* ]] || mkdir -p "$watched/$name"
        [[ $name == none* ]] || truncate -s 2000000 "$watched/$name/c.dat"
        # A control character is refused first, in its own words.
        local said='only printable ASCII'
        [[ $name == *[[:cntrl:]]* ]] && said='holds a control character, which no Windows name can hold'
        WRAP="env LC_ALL=C.UTF-8" expect_refusal 1 "$said" -- "$watched/$name" 0
        iconv -f UTF-8 -t UTF-8 "$work/stderr.txt" >/dev/null 2>&1 || fail "${name@Q}: what run.sh said is not all UTF-8"
        LC_ALL=C grep -q '[[:cntrl:]]' "$work/stderr.txt" && fail "${name@Q}: what run.sh said holds a raw control character"
    done
    return 0
}

case_mount_point_inside() {
    # A file system mounted inside would be emptied with the tree: a bind mount of the outside
    # folder, in a mount namespace of the test's own.
    command -v unshare >/dev/null || skip "unshare is missing"
    mkdir -p "$watched/d1/mnt"
    unshare -m --propagation private sh -c 'mount --bind "$1" "$2"' sh "$outside" "$watched/d1/mnt" 2>/dev/null ||
        skip "cannot bind-mount in a mount namespace of its own (needs root)"
    printf '#!/bin/bash\nmount --bind %q %q && exec "$@"\n' "$outside" "$watched/d1/mnt" >"$work/in-namespace.sh"
    chmod +x "$work/in-namespace.sh"
    WRAP="unshare -m --propagation private $work/in-namespace.sh" expect_refusal 1 "holds the mount point $watched/d1/mnt" -- "$watched" 0
}

# Directories that are not one run.sh may empty: with a folder inside the run folder to name.
#   refuse_directory DIR TEXT
refuse_directory() {
    mkdir -p "$run_dir/c-inside"
    expect_refusal 1 "$2" -- "$1" 0
    rmdir "$run_dir/c-inside"
}
case_holds_the_run_folder() { refuse_directory "$(dirname "$run_dir")" "holds vorla's own run folder"; }
case_inside_the_run_folder() { refuse_directory "$run_dir/c-inside" "is inside vorla's own run folder"; }
case_not_a_directory() { refuse_directory "$watched/a.dat" "not a directory"; }
case_no_such_directory() { refuse_directory "$watched/none" "no such directory"; }

case_directory_too_long() {
    # vorla lists DIR\*.*, which must fit MAX_PATH (259 characters and the NUL): one character more
    # is refused, the longest that fits is run and listed.
    fits=$watched/$(printf 'n%.0s' $(seq $((253 - ${#watched} - 1))))
    mkdir -p "$fits" "${fits}n"
    truncate -s 2000000 "$fits/a.dat" "${fits}n/a.dat"
    expect_refusal 1 "is 260 characters long, and Windows lists a directory only when that fits in 259" -- "${fits}n" 0
    DISPLAY='' run_real "$fits" 999
    ((code == 0)) || fail "the longest directory that fits: exit code $code, wanted 0"
    grep -qx 'a.dat size=2000000' <<<"$(last_run_texts "$run_log")" || fail "vorla did not list the longest directory"
}

case_run_folder_setting_refused() {
    # The checks compare DIR with the run folder's physical path: a run folder named otherwise could
    # lie inside DIR unseen.
    mkdir -p "$work/real-run"
    ln -s "$watched" "$work/watched-link"
    VORLA_RUN_FOLDER=relative/run expect_refusal 1 "VORLA_RUN_FOLDER 'relative/run': the run folder must be named by an absolute path" \
        -- "$watched" 0
    VORLA_RUN_FOLDER=$work/watched-link/run expect_refusal 1 \
        "VORLA_RUN_FOLDER $work/watched-link/run: name the run folder by its physical path, with no link, . or .. in it: $watched/run" \
        -- "$watched" 0
    VORLA_RUN_FOLDER=$work/real-run/../watched/run expect_refusal 1 "name the run folder by its physical path" -- "$watched" 0
}

case_wrong_usage() {
    expect_refusal 64 "usage: scripts/run.sh DIR LIMIT" -- "$watched"
}

case_limit_that_would_change() {
    # vorla would read "1<tab>0" as the limit 1; a quote would reach it as \".
    expect_refusal 1 "only printable characters without quotes reach vorla unchanged" -- "$watched" $'1\t0'
    expect_refusal 1 "only printable characters without quotes reach vorla unchanged" -- "$watched" '1"0'
}

case_log_is_a_directory() {
    # vorla would wait at its box for ever; the launcher says so before it starts anything.
    set_log_aside
    mkdir "$run_log"
    log_state() { stat -c '%F' "$run_log"; }
    expect_refusal 1 "is not a file: vorla could not write its log" -- "$watched" 0
}

case_log_not_writable() {
    # Root writes any file it may not write by its mode; a read-only mount stops it too.
    set_log_aside
    printf 'an older run\r\n' >"$run_log"
    read_only_wrapper "$run_log"
    WRAP="unshare -m --propagation private $work/read-only.sh" expect_refusal 1 \
        "$run_log is not writable: vorla could not write its log" -- "$watched" 0
}

case_run_folder_read_only() {
    # A read-only checkout: vorla could not write its log, so nothing starts, and the launcher says so.
    mkdir -p "$run_dir"
    read_only_wrapper "$run_dir"
    WRAP="unshare -m --propagation private $work/read-only.sh" expect_refusal 1 \
        "vorla's run folder $run_dir is not writable" -- "$watched" 0
    grep -q '^run: ' "$work/stderr.txt" && ! grep -qv '^run: ' "$work/stderr.txt" ||
        fail "run.sh says more than its own refusal"
}

case_no_sandbox() {
    # Where no namespace can be made (a container without the right), bwrap fails as below: Wine is
    # never started uncontained.
    mkdir -p "$work/stand-ins"
    printf '#!/bin/sh\necho "bwrap: Creating new namespace failed: Operation not permitted" >&2\nexit 1\n' \
        >"$work/stand-ins/bwrap"
    chmod +x "$work/stand-ins/bwrap"
    expect_refusal 1 "no sandbox for Wine can be made here (bwrap: Creating new namespace failed: Operation not permitted)" \
        -- "$watched" 0
}

case_under_a_chroot() {
    # Under a chroot the kernel names DIR's descriptor from the mount namespace's root, with the
    # chroot's place in front: the sandbox cannot bind what was checked by that name, and run.sh says
    # why and starts nothing.
    ((EUID == 0)) || skip "a chroot needs root"
    mkdir -p "$work/root" "$work/stand-ins"
    # The real bwrap for the sandbox's trial (its command is true), the stand-in's mark for the rest.
    printf '#!/bin/bash\nfor last; do :; done\n[ "$last" = true ] && exec %q "$@"\ntouch -- %q\nexit 97\n' \
        "$(command -v bwrap)" "$work/went-on" >"$work/stand-ins/bwrap"
    printf '#!/bin/sh\nroot=$1 && shift && mount --rbind / "$root" && exec chroot "$root" "$@"\n' >"$work/chroot.sh"
    chmod +x "$work/stand-ins/bwrap" "$work/chroot.sh"
    WRAP="unshare -m --propagation private $work/chroot.sh $work/root" expect_refusal 1 \
        "run.sh runs under a chroot: from its mount namespace's root, $watched is $work/root$watched" -- "$watched" 0
}

case_control_character_in_a_name() {
    # A directory whose name ends in a newline, beside the one without it (a command substitution would
    # drop the newline and name the neighbour), and others with a control character: refused before
    # anything, by a run and by the dry run, the name shown escaped, both directories as they were.
    local name path
    mkdir -p "$watched/victim"
    truncate -s 2000000 "$watched/victim/v.dat"
    for name in $'victim\n' $'vic\ttim' $'vic\e]0;title\atim' $'vic\177tim'; do
        path=$watched/$name
        mkdir -p "$path"
        truncate -s 2000000 "$path/c.dat"
        expect_refusal 1 "run: the directory ${path@Q} holds a control character" -- "$path" 1
        expect_refusal 1 "run: the directory ${path@Q} holds a control character" -- --dry-run "$path" 1
    done
}

case_control_character_in_the_log_path() {
    # A checkout whose folder ends in a newline: its log would be named otherwise on the way, so the
    # run is refused, and so is the dry run. (A copy of the scripts alone: the refusal comes first.)
    local checkout=$work/checkout$'\n'
    mkdir -p "$checkout"
    cp -a "$source_dir/scripts" "$checkout/scripts"
    local log=$checkout/build/run/vorla.LOG
    # The copy's own run folder, not the suite's.
    local WRAP='env -u VORLA_RUN_FOLDER'
    run_sh=$checkout/scripts/run.sh expect_refusal 1 "run: the log ${log@Q} holds a control character" -- "$watched" 1
    run_sh=$checkout/scripts/run.sh expect_refusal 1 "run: the log ${log@Q} holds a control character" -- \
        --dry-run "$watched" 1
    [[ -e $checkout/build || -e $work/checkout/build ]] && fail "a run folder was made for the copy"
}
