# shellcheck shell=bash disable=SC2154,SC2317 # the globals of run_script_test.sh, which calls each case by name
# The dry run against the real vorla: the same directory and limit given to both, its answer must be
# the run's decision and its total vorla's; and it changes nothing, starts nothing, logs nothing.
# Sourced by run_script_test.sh.

# Makes the watched directory anew from the words $@: NAME=SIZE a file (sparse), NAME/=SIZE a
# subdirectory holding a file of that size, NAME!=SIZE and NAME/!=SIZE the same that nobody may read
# (mode 000), NAME~ a named pipe, NAME^OTHER a hard link to OTHER, ! the directory itself unreadable.
# (@link and @fresh are for run_dry.)
make_tree() {
    local word
    [[ -d $watched ]] && chmod -R u+rwx "$watched"
    rm -rf "$watched"
    mkdir -p "$watched"
    for word in "$@"; do
        case $word in
            */!=*) mkdir -p "$watched/${word%%/!=*}/deeper" && truncate -s "${word#*=}" "$watched/${word%%/!=*}/deeper/f" &&
                chmod 000 "$watched/${word%%/!=*}" ;;
            */=*) mkdir -p "$watched/${word%%/=*}/deeper" && truncate -s "${word#*=}" "$watched/${word%%/=*}/deeper/f" ;;
            *!=*) truncate -s "${word#*=}" "$watched/${word%%!=*}" && chmod 000 "$watched/${word%%!=*}" ;;
            *=*) truncate -s "${word#*=}" "$watched/${word%%=*}" ;;
            *'~') mkfifo "$watched/${word%\~}" ;;
            *^*) ln "$watched/${word#*^}" "$watched/${word%%^*}" ;;
        esac
    done
    [[ " $* " == *' ! '* ]] && chmod 000 "$watched"
    return 0
}

# A copy of the checkout as a new clone has it: its files, no build folder, so no run folder either.
fresh_checkout() {
    local copy=$work/fresh-checkout
    if [[ ! -d $copy ]]; then
        mkdir -p "$copy"
        tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf - ||
            fail "cannot copy the checkout"
    fi
    printf '%s\n' "$copy"
}

# Runs the dry run on the watched directory with limit $1; sets code, and leaves its output in
# dry.txt. Everything that a run starts after its checks is a stand-in that leaves a mark (the
# sandbox is tried for real, as a run tries it). With the word @link in $2, bwrap's first start (right
# after the checks) puts a link to a file outside into the directory first; with @fresh, the dry run
# is that of a new checkout (fresh_checkout), with its own run folder build/run, which is not there.
run_dry() {
    local tool script=$run_sh
    mkdir -p "$work/stand-ins"
    for tool in wine wine64 wineserver wineboot winepath cmake Xvfb apt-get dpkg dpkg-query; do
        printf '#!/bin/bash\ntouch -- %q\nexit 97\n' "$work/went-on" >"$work/stand-ins/$tool"
        chmod +x "$work/stand-ins/$tool"
    done
    rm -f "$work/stand-ins/bwrap"
    if [[ " ${2:-} " == *' @link '* ]]; then
        printf '#!/bin/sh\n[ -L "%s" ] || ln -s "%s" "%s"\nexec %s "$@"\n' "$watched/late-link" "$outside/target.dat" \
            "$watched/late-link" "$(command -v bwrap)" >"$work/stand-ins/bwrap"
        chmod +x "$work/stand-ins/bwrap"
    fi
    code=0
    if [[ " ${2:-} " == *' @fresh '* ]]; then
        script=$(fresh_checkout)/scripts/run.sh
        (cd "$work" && env -u VORLA_RUN_FOLDER PATH="$work/stand-ins:$PATH" BUILD="$work/no-build" \
            timeout 60 "$script" --dry-run "$watched" "$1") >"$work/dry.txt" 2>&1 || code=$?
    else
        (cd "$work" && PATH=$work/stand-ins:$PATH BUILD=$build_dir timeout 60 "$script" --dry-run "$watched" "$1") \
            >"$work/dry.txt" 2>&1 || code=$?
    fi
    rm -f "$work/stand-ins/bwrap"
    sed 's/^/    /' "$work/dry.txt"
}

case_dry_run_agrees_with_vorla() {
    # LIMIT | the tree | the dry run's answer (10: would empty, 0: would not, 1: vorla would fail or
    # the run would refuse) | a text the dry run says, if any.
    # Around one megabyte of 1,000,000 bytes, counted whole and only above the limit; hidden files
    # and names Windows cannot spell count, subdirectories and what they hold do not, a hard link
    # counts as often as it is listed, sizes past 4 GiB in full; the limit in every form vorla reads.
    # What the run's sandbox cannot read (root's included: it has no capabilities there) the dry run
    # cannot either: a directory that cannot be listed fails, an unreadable file counts, and an
    # unreadable subdirectory is named. A link put in after the checks is refused as the next run
    # refuses it; a new checkout, with no run folder yet, answers alike and makes none.
    local cases=(
        '0|a=999999|0'
        '0|a=1000000|10'
        '1|a=1999999 sub/=5000000|0'
        '1|a=1000000 .hidden=1000000|10'
        ' 1 |a=1000000 b^a|10'
        '0|a*b=600000 trail.=600000|10'
        '0|日本=600000 café=600000 nul.txt=1|10'
        '0|a=999999 pipe~|0'
        '0|a=1000000 pipe~|10'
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
        '0|a=2000000 !|1|run: vorla could not list '"$watched"' (permission denied): it would fail with exit code 1'
        '0|locked!=1000000|10'
        '1|locked!=999999 a=1000000|0'
        '0|a=1000000 shut/!=7000000|10|cannot be read in the run'"'"'s sandbox, by vorla neither: '"$watched"'/shut (permission denied)'
        '0|a=999999 shut/!=7000000|0|in subdirectories, which the limit does not see: 0 bytes, and more in what cannot be read'
        '0|a=2000000 @link|1|holds a symbolic link ('"$watched"'/late-link)'
        '0|a=1000000 sub/=5000000 @fresh|10'
        '1|a=1000000 @fresh|0'
        '0|a=1000000 @fresh !|1|could not list'
    )
    local entry limit tree want said dry_code total below snapshot_before log_before outside_before emptied answer failures_before
    for entry in "${cases[@]}"; do
        IFS='|' read -r limit tree want said <<<"$entry"
        echo "limit '$limit', tree '$tree':"
        # shellcheck disable=SC2086 # the words of the tree
        make_tree $tree
        rm -f "$work/went-on"
        snapshot_before=$(snapshot "$watched")
        outside_before=$(snapshot "$outside")
        log_before=$(log_state)
        run_dry "$limit" "$tree"
        dry_code=$code
        ((dry_code == want)) || fail "limit '$limit', tree '$tree': the dry run exits with $dry_code, wanted $want"
        [[ -z $said ]] || grep -qF -- "$said" "$work/dry.txt" || fail "limit '$limit', tree '$tree': the dry run does not say: $said"
        answer=$(sed -n 's/^vorla would empty it now: \([a-z]*\): .*/\1/p' "$work/dry.txt")
        case $dry_code in
            10) [[ $answer == yes ]] || fail "limit '$limit', tree '$tree': exit code 10, but the answer is '$answer'" ;;
            0) [[ $answer == no ]] || fail "limit '$limit', tree '$tree': exit code 0, but the answer is '$answer'" ;;
        esac
        [[ ! -e $work/went-on ]] || fail "limit '$limit': the dry run started a build, Wine or the set-up"
        # The link the case put in is the case's, not the dry run's doing.
        [[ $tree == *@link* ]] && snapshot_before=$(snapshot "$watched")
        expect_text "$(snapshot "$watched")" "$snapshot_before" "limit '$limit', tree '$tree': the dry run changed the directory"
        [[ $(log_state) == "$log_before" ]] || fail "limit '$limit': the dry run wrote the log"
        if [[ $tree == *@fresh* ]]; then
            [[ ! -e $work/fresh-checkout/build ]] || fail "limit '$limit', tree '$tree': the dry run made a build or run folder in a new checkout"
        fi
        total=$(sed -n 's/^total of the top-level entries: \([0-9]*\) bytes.*/\1/p' "$work/dry.txt")
        below=$(sed -n 's/^in subdirectories, which the limit does not see: \([0-9]*\) bytes$/\1/p' "$work/dry.txt")

        # Its output is shown only when it disagrees: 28 runs of it would bury the rest.
        DISPLAY='' run_real "$watched" "$limit" >"$work/real.txt"
        emptied=0
        grep -qE '^run: [0-9]+ entries listed, [0-9]+ deleted' "$work/stdout.txt" && emptied=1
        failures_before=$failures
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
        if grep -q 'the run would end with exit code 2$' "$work/dry.txt" && ((code != 2)); then
            fail "limit '$limit', tree '$tree': the dry run says the run would end with 2; it ends with $code"
        fi
        expect_text "$(snapshot "$outside")" "$outside_before" "limit '$limit', tree '$tree': the link's target changed"
        ((failures == failures_before)) || cat "$work/real.txt"
    done
    [[ -d $watched ]] && chmod -R u+rwx "$watched"
    return 0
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
