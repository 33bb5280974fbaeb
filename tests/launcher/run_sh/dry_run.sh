# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# The dry run against the real vorla: the same directory and limit given to both, its answer must be
# the run's decision and its total vorla's; and it changes nothing, starts nothing, logs nothing.
# Sourced by run_script_test.sh.

# Makes the watched directory anew from the words $@: NAME=SIZE a file (sparse), NAME/=SIZE a
# subdirectory holding a file of that size, NAME| a named pipe, NAME^OTHER a hard link to OTHER.
make_tree() {
    local word
    rm -rf "$watched"
    mkdir -p "$watched"
    for word in "$@"; do
        case $word in
            */=*) mkdir -p "$watched/${word%%/=*}/deeper" && truncate -s "${word#*=}" "$watched/${word%%/=*}/deeper/f" ;;
            *=*) truncate -s "${word#*=}" "$watched/${word%%=*}" ;;
            *'|') mkfifo "$watched/${word%|}" ;;
            *^*) ln "$watched/${word#*^}" "$watched/${word%%^*}" ;;
        esac
    done
}

# Runs the dry run on the watched directory with limit $1; sets code, and leaves its output in
# dry.txt. Everything that a run starts after its checks is a stand-in that leaves a mark (the
# sandbox is tried for real, as a run tries it).
run_dry() {
    local tool
    mkdir -p "$work/stand-ins"
    for tool in wine wine64 wineserver wineboot winepath cmake Xvfb apt-get dpkg dpkg-query; do
        printf '#!/bin/bash\ntouch -- %q\nexit 97\n' "$work/went-on" >"$work/stand-ins/$tool"
        chmod +x "$work/stand-ins/$tool"
    done
    code=0
    (cd "$work" && PATH=$work/stand-ins:$PATH BUILD=$build_dir timeout 60 "$run_sh" --dry-run "$watched" "$1") \
        >"$work/dry.txt" 2>&1 || code=$?
    sed 's/^/    /' "$work/dry.txt"
}

case_dry_run_agrees_with_vorla() {
    # LIMIT | the tree | the dry run's answer (10: would empty, 0: would not, 1: vorla would fail).
    # Around one megabyte of 1,000,000 bytes, counted whole and only above the limit; hidden files
    # and names Windows cannot spell count, subdirectories and what they hold do not, a hard link
    # counts as often as it is listed, sizes past 4 GiB in full; the limit in every form vorla reads.
    local cases=(
        '0|a=999999|0'
        '0|a=1000000|10'
        '1|a=1999999 sub/=5000000|0'
        '1|a=1000000 .hidden=1000000|10'
        ' 1 |a=1000000 b^a|10'
        '0|a*b=600000 trail.=600000|10'
        '0|a=999999 pipe||0'
        '0||0'
        '-1||10'
        '$FFFFFFFF||10'
        '4999|big=5000000000|10'
        '5000|big=5000000000|0'
        'x10|a=17000000|10'
        '0X11|a=17000000|0'
        '+2147483647|a=1|0'
        '2147483648|a=1|1'
        '1.5|a=1|1'
    )
    local entry limit tree want dry_code total below snapshot_before log_before emptied answer
    for entry in "${cases[@]}"; do
        limit=${entry%%|*} want=${entry##*|} tree=${entry#*|} tree=${tree%|*}
        echo "limit '$limit', tree '$tree':"
        # shellcheck disable=SC2086 # the words of the tree
        make_tree $tree
        rm -f "$work/went-on"
        snapshot_before=$(snapshot "$watched")
        log_before=$(log_state)
        run_dry "$limit"
        dry_code=$code
        ((dry_code == want)) || fail "limit '$limit', tree '$tree': the dry run exits with $dry_code, wanted $want"
        answer=$(sed -n 's/^vorla would empty it now: \([a-z]*\): .*/\1/p' "$work/dry.txt")
        case $dry_code in
            10) [[ $answer == yes ]] || fail "limit '$limit', tree '$tree': exit code 10, but the answer is '$answer'" ;;
            0) [[ $answer == no ]] || fail "limit '$limit', tree '$tree': exit code 0, but the answer is '$answer'" ;;
        esac
        [[ ! -e $work/went-on ]] || fail "limit '$limit': the dry run started a build, Wine or the set-up"
        expect_text "$(snapshot "$watched")" "$snapshot_before" "limit '$limit', tree '$tree': the dry run changed the directory"
        [[ $(log_state) == "$log_before" ]] || fail "limit '$limit': the dry run wrote the log"
        total=$(sed -n 's/^total of the top-level entries: \([0-9]*\) bytes.*/\1/p' "$work/dry.txt")
        below=$(sed -n 's/^in subdirectories, which the limit does not see: \([0-9]*\) bytes$/\1/p' "$work/dry.txt")

        DISPLAY='' run_real "$watched" "$limit" >/dev/null
        emptied=0
        grep -qa '|windeltree ' "$work/stdout.txt" && emptied=1
        case $dry_code in
            10) ((emptied)) || fail "limit '$limit', tree '$tree': the dry run says vorla would empty it; vorla did not (exit $code)" ;;
            0) ((!emptied && code == 0)) || fail "limit '$limit', tree '$tree': the dry run says vorla would not empty it; vorla exits with $code, emptied: $emptied" ;;
            1) ((!emptied && code == 1)) || fail "limit '$limit', tree '$tree': the dry run says vorla would fail; vorla exits with $code, emptied: $emptied" ;;
        esac
        if ((dry_code != 1)); then
            expect_text "$total" "$(last_run_texts "$run_log" | sed -n 's/^totsize=//p')" \
                "limit '$limit', tree '$tree': the dry run's total against vorla's totsize"
        fi
        [[ $tree == *sub/=5000000* && $below != 5000000 ]] && fail "the bytes in subdirectories: '$below', wanted 5000000"
    done
}

case_dry_run_refusals() {
    # A dry run refuses what a run refuses, with the same words and code, and says nothing more.
    ln -s "$outside/target.dat" "$watched/link.dat"
    run_dry 0
    ((code == 1)) || fail "a tree holding a link: exit code $code, wanted 1"
    grep -qF "holds a symbolic link ($watched/link.dat)" "$work/dry.txt" || fail "the link is not named"
    grep -q '^total' "$work/dry.txt" && fail "a refused directory was measured"
    rm "$watched/link.dat"
    (cd "$work" && timeout 60 "$run_sh" --dry-run "$watched") >"$work/dry.txt" 2>&1 && code=0 || code=$?
    ((code == 64)) || fail "one argument: exit code $code, wanted 64"
    grep -qxF '       scripts/run.sh --dry-run DIR LIMIT' "$work/dry.txt" || fail "no usage line for the dry run"
    # The log that a run could not write is refused as a run refuses it.
    set_log_aside
    mkdir "$run_log"
    run_dry 0
    ((code == 1)) || fail "a log that is a directory: exit code $code, wanted 1"
    grep -qF "is not a file: vorla could not write its log" "$work/dry.txt" || fail "the log is not named"
    [[ ! -e $work/went-on ]] || fail "the dry run went on past a refusal"
}
