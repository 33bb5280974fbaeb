#!/usr/bin/env bash
# run.sh's Wine prefixes in the run folder (1.3 GB each), which the launcher tests share: the ones the
# tests made go after the last of them; the ones that were there before (a user's runs) stay.
#   run_folder_prefixes.sh note RUN_DIR STATE   before the first test: writes to STATE the ones there
#   run_folder_prefixes.sh drop RUN_DIR STATE   after the last test: removes the others
set -uo pipefail
if (($# != 3)) || [[ $1 != note && $1 != drop ]]; then
    echo "usage: run_folder_prefixes.sh note|drop RUN_DIR STATE" >&2
    exit 64
fi
action=$1 run_dir=$2 state=$3
prefixes=("$run_dir/wine" "$run_dir/wine-private")

if [[ $action == note ]]; then
    mkdir -p "$(dirname "$state")"
    for prefix in "${prefixes[@]}"; do
        [[ -e $prefix ]] && echo "$prefix"
    done >"$state"
    exit 0
fi

[[ -d $run_dir ]] || exit 0
# run.sh's lock: no run of a user's is using them while they go.
exec 9<"$run_dir"
if ! flock -w 60 9; then
    echo "a run holds $run_dir: its prefixes are left" >&2
    exit 0
fi
for prefix in "${prefixes[@]}"; do
    [[ -e $prefix || -e $prefix.new ]] || continue
    grep -qxF -- "$prefix" "$state" 2>/dev/null && continue
    # The server of run.sh's prefixes is found through the run folder's server folder.
    TMPDIR=$run_dir/wine-tmp WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix" "$prefix.new"
done
rm -f "$state"
