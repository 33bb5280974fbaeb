#!/usr/bin/env bash
# The run folders around the launcher tests. The user's, build/run of the checkout, which no test may
# touch: its state (every entry's kind, inode, size and time, the log's and the pid file's content,
# each prefix's registry) is noted before the first test and must be the same after the last, byte
# for byte. The suite's own, which every test is given: its prefixes (1.3 GB each) go after the last
# test, under run.sh's lock.
#   run_folder.sh note USER_RUN_DIR STATE    before the first test: writes the user's run folder's state to STATE
#   run_folder.sh check USER_RUN_DIR STATE   after the last test: fails when it changed
#   run_folder.sh drop SUITE_RUN_DIR         after the last test: removes the suite's run folder
set -uo pipefail
usage() {
    echo "usage: run_folder.sh note|check USER_RUN_DIR STATE" >&2
    echo "       run_folder.sh drop SUITE_RUN_DIR" >&2
    exit 64
}
(($# >= 1)) || usage
case $1 in
    note | check) (($# == 3)) || usage ;;
    drop) (($# == 2)) || usage ;;
    *) usage ;;
esac
action=$1 run_dir=$2 state=${3:-}

# The state of the run folder $1, one line a fact.
state_of() {
    local dir=$1 prefix
    if [[ ! -e $dir && ! -L $dir ]]; then
        echo "no run folder"
        return
    fi
    find "$dir" -maxdepth 1 -printf '%P|%y|%i|%s|%m|%T@|%l\n' | LC_ALL=C sort
    for prefix in "$dir/wine" "$dir/wine-private" "$dir/wine.new" "$dir/wine-private.new"; do
        [[ -d $prefix ]] || continue
        find "$prefix" -maxdepth 1 -printf "${prefix##*/}/%P|%y|%i|%s|%T@|%l\n" | LC_ALL=C sort
    done
    (cd "$dir" && find . -maxdepth 2 -type f \( -name vorla.LOG -o -name run.pid -o -name '*.reg' \) -print0 |
        LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

case $action in
    note)
        mkdir -p "$(dirname "$state")"
        state_of "$run_dir" >"$state"
        ;;
    check)
        [[ -f $state ]] || {
            echo "no state of $run_dir was noted before the tests ($state)" >&2
            exit 1
        }
        if ! diff <(cat "$state") <(state_of "$run_dir") >"$state.diff"; then
            echo "FAIL: the user's run folder $run_dir changed while the launcher tests ran (before <, after >):" >&2
            sed 's/^/    /' "$state.diff" >&2
            exit 1
        fi
        rm -f "$state" "$state.diff"
        echo passed
        ;;
    drop)
        [[ -d $run_dir ]] || exit 0
        # run.sh's lock: no run is using the prefixes while they go.
        exec 9<"$run_dir"
        if ! flock -w 60 9; then
            echo "a run holds $run_dir: it is left" >&2
            exit 0
        fi
        for prefix in "$run_dir/wine" "$run_dir/wine-private"; do
            [[ -e $prefix ]] || continue
            # The server of run.sh's prefixes is found through the run folder's server folder.
            TMPDIR=$run_dir/wine-tmp WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
        done
        rm -rf "$run_dir"
        ;;
esac
