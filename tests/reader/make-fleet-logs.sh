#!/usr/bin/env bash
# Makes the logs of two machines' hourly runs, compressed into minutes, with the real vorla.exe under
# Wine: a spool that grows by a file a run until it is emptied, on each. The logs of
# tests/reader/logs/fleet/ were made so, for the reader's tests and its picture.
#   make-fleet-logs.sh VORLA_EXE WINEPREFIX OUT_DIR [RUNS] [PAUSE_SECONDS]
# Needs DISPLAY (vorla shows its window) and a prefix made by scripts/wineprefix.sh.
set -euo pipefail
exe=$1 prefix=$2 out=$3 runs=${4:-8} pause=${5:-15}
# shellcheck source=scripts/wineprefix.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wineprefix.sh"
wine_environment C.UTF-8
export WINEPREFIX=$prefix
work=$(mktemp -d /tmp/vorla-fleet.XXXXXX)
# shellcheck source=scripts/on-exit.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/on-exit.sh"
on_exit rm -rf -- "$work"
# pc1 keeps its spool under 100 MB, gaining 30 MB a run; pc2 under 50 MB, gaining 12 MB.
declare -A limit=([pc1]=100 [pc2]=50) grow=([pc1]=30000000 [pc2]=12000000)
for pc in pc1 pc2; do
    mkdir -p "$work/$pc/spool"
    cp "$exe" "$work/$pc/vorla.exe"
done
for ((i = 1; i <= runs; i++)); do
    pids=()
    for pc in pc1 pc2; do
        # Sparse: the size counts, no disk is used.
        truncate -s "${grow[$pc]}" "$work/$pc/spool/scan-$(printf %04d "$i").pdf"
        (cd "$work/$pc" && timeout 120 wine vorla.exe "Z:${work//\//\\}\\$pc\\spool\\" "${limit[$pc]}" >/dev/null 2>&1 || true) &
        pids+=($!)
    done
    wait "${pids[@]}"
    ((i == runs)) || sleep "$pause"
done
mkdir -p "$out"
for pc in pc1 pc2; do cp "$work/$pc/vorla.LOG" "$out/$pc.LOG"; done
