#!/usr/bin/env bash
# Measures the cleanup job against the floor, under Wine:
#
#   scripts/bench.sh [--quick] [--launcher] [--reader] [--reps N]
#
# Builds the cross build (BUILD, default build/cross), fills a watched directory with each fixture in
# turn and runs, REPS times each (default 5; the mix MIX_REPS times, default 3), three programs on it:
#   vorla                   the program as shipped
#   vorla_pump_every_entry  the same sources built to let messages through at every entry
#   vorla_floor             one enumeration and the same shell deletion, nothing else
# Fixtures: an empty directory (the fixed cost of a run), 1,000, 10,000 and 100,000 files of 100 bytes,
# and 1,000 subdirectories of 10 such files each. The mix measures the shell's recursion more than
# vorla (Wine's shell spends about 3 ms on each file it deletes in a subdirectory, 35 s a run), so it
# runs fewer times and without the pump-every-entry build, whose pacer cannot matter for its 1,002
# listed entries; that keeps a full run as short as bench/README.md says. Each fixture is made once, then unpacked and
# written out to disk before every run. --quick: one repetition of empty, 1,000 and 10,000 files.
# The launcher row: the wall time of the whole `scripts/run.sh EMPTY 100`, headless (its private Xvfb),
# the build up to date, REPS times after one warm-up run, each started as an hourly run finds the
# machine (no wineserver left from the run before); its floor, timed before each of those runs: the
# 2 s start wait plus a cold start of Wine's own `cmd /c exit` in the same prefix. Goal: the median at
# most 1.10 x the floor's median. --launcher: that row alone.
# The limit is -1: 0 would delete only from 1,000,000 bytes up, which neither 1,000 files of 100
# bytes nor the subdirectories (measured as 0 bytes each) reach; a negative limit always deletes.
#
# Each process is timed by bench/vorla_bench.exe, from just before CreateProcessA to the moment it is
# seen to end (QueryPerformanceCounter), and its peak working set is polled every 5 ms with
# GetProcessMemoryInfo (under Wine: the VmHWM of the process). vorla's job time is that wall time
# minus the 2,000 ms start wait; the floor has no wait. The "net" figures subtract, per program, the
# median run on the empty directory, so that the start and end of a Wine process are not counted as
# work on the entries.
#
# --reader: the log reader's row alone, natively, no Wine: vorla-log (a Release build without sanitizers,
# in $ROOT/build/bench-native) against `awk '/size=/{n++}'` on one run's log of READER_ENTRIES entries
# (default 3,000,000, about 130 MB), REPS times each, in turn, from the page cache after one warm-up
# each; the paired ratio reader / awk, median and range (goal: at most 1.0), and the reader's peak
# memory on that log and on one of a tenth of its entries (it must not grow with the log).
# Output: the table on the console and in bench/results/latest.md and latest.csv; every single run in
# bench/results/runs.csv (the reader's row: bench/results/reader.md). Work files (prefix, copies of the programs, the watched directory) are kept
# in $BUILD/bench-run.
set -euo pipefail
COMMAND="${BUILD:+BUILD=$BUILD }scripts/bench.sh${*:+ $*}"
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# Its displays' sockets where only its own processes reach them.
own_x11_unix "$@"

REPS=5
MIX_REPS=${MIX_REPS:-3}
QUICK=0
LAUNCHER_ONLY=0
READER_ONLY=0
usage() {
    echo "usage: scripts/bench.sh [--quick] [--launcher] [--reader] [--reps N]" >&2
    exit 64
}
while (($#)); do
    case $1 in
    --quick) QUICK=1 REPS=1 ;;
    --launcher) LAUNCHER_ONLY=1 ;;
    --reader) READER_ONLY=1 ;;
    --reps)
        (($# >= 2)) || usage
        REPS=$2
        shift
        ;;
    *) usage ;;
    esac
    shift
done
[[ $REPS =~ ^[1-9][0-9]*$ && $MIX_REPS =~ ^[1-9][0-9]*$ ]] || {
    echo "bench: --reps and MIX_REPS need a positive number" >&2
    usage
}
((MIX_REPS <= REPS)) || MIX_REPS=$REPS

# The median of whole numbers.
median_of() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# ---------------------------------------------------------------------------------- the reader's row
READER_GOAL=1.0
# Writes one run's log of $2 entries to $1, as vorla writes it: the start-up block, the listing, its
# total, the deletion and the shut-down block, every line stamped, CR LF at each end.
make_reader_log() {
    awk -v n="$2" 'BEGIN {
        s = "1|26.12.2026|07:32:13|"; d = "D:\\spool\\"
        printf "\r\n\r\n%sStart Up AGENTE\r\n%sWho: vorla\r\n%spath = %s\r\n%ssize = 100\r\n", s, s, s, d, s
        printf "%sricerca *.* in %s\r\n%s. size=0\r\n%s.. size=0\r\n", s, d, s, s
        for (i = 1; i <= n; i++) { printf "%sf%07d.dat size=%d\r\n", s, i, 100 + i % 900; t += 100 + i % 900 }
        printf "%stotsize=%d\r\n%swindeltree %s\r\n%sfine cancellazione\r\n", s, t, s, d, s
        printf "%sNum. of messages: %d\r\n%sNum. of warnings: 0\r\n%sShutDown Agente of vorla\r\n", s, n + 5, s, s
    }' >"$1"
}
reader_row() {
    local work=$ROOT/build/bench-reader native=$ROOT/build/bench-native entries=${READER_ENTRIES:-3000000}
    local cxx=clang++ cc=clang i a b ra=() rb=() ratios=() log small
    command -v clang++ >/dev/null || cxx=g++ cc=gcc
    mkdir -p "$work"
    CC=$cc CXX=$cxx cmake -S "$ROOT" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVORLA_SANITIZE=OFF \
        -DBUILD_TESTING=OFF >"$work/build.log" 2>&1 &&
        cmake --build "$native" --target vorla-log -j4 >>"$work/build.log" 2>&1 || {
        cat "$work/build.log" >&2
        echo "bench: the native reader did not build" >&2
        exit 1
    }
    log=$work/run-$entries.LOG small=$work/run-$((entries / 10)).LOG
    [[ -s $log ]] || make_reader_log "$log" "$entries"
    [[ -s $small ]] || make_reader_log "$small" $((entries / 10))
    reader() { "$native/reader/vorla-log" --json "$1" >/dev/null; }
    counter() { awk '/size=/{n++}' "$1" >/dev/null; }
    # From the page cache, both: one untimed run each first.
    reader "$log" && counter "$log"
    for ((i = 1; i <= REPS; i++)); do
        a=$EPOCHREALTIME
        reader "$log"
        b=$EPOCHREALTIME
        ra+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%d", (b - a) * 1000000 }')")
        a=$EPOCHREALTIME
        counter "$log"
        b=$EPOCHREALTIME
        rb+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%d", (b - a) * 1000000 }')")
        ratios+=("$(awk -v a="${ra[-1]}" -v b="${rb[-1]}" 'BEGIN { printf "%.3f", a / b }')")
    done
    local peak peak_small ratio
    peak=$(/usr/bin/time -f %M "$native/reader/vorla-log" --json "$log" 2>&1 >/dev/null | tail -1)
    peak_small=$(/usr/bin/time -f %M "$native/reader/vorla-log" --json "$small" 2>&1 >/dev/null | tail -1)
    ratio=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    printf '| %s entries, %s MB | %d | %d | %s (%s–%s) | %s | %s | %d · %d |\n' "$entries" \
        "$(( $(stat -c %s "$log") / 1000000 ))" "$(median_of "${ra[@]}")" "$(median_of "${rb[@]}")" "$ratio" \
        "$(printf '%s\n' "${ratios[@]}" | sort -n | head -1)" "$(printf '%s\n' "${ratios[@]}" | sort -n | tail -1)" \
        "$READER_GOAL" "$(awk -v r="$ratio" -v g="$READER_GOAL" 'BEGIN { print (r <= g) ? "met" : "missed" }')" \
        "$peak" "$peak_small"
}
READER_HEAD='| Log | reader median µs | awk median µs | reader / awk, paired: median (range) | goal | | reader peak KB: this log · a tenth of it |
|---|--:|--:|--:|--:|---|--:|'

if ((READER_ONLY)); then
    echo "bench: the reader's row, $REPS run(s) each"
    RESULTS=$ROOT/bench/results
    mkdir -p "$RESULTS"
    row=$(reader_row)
    {
        echo "# vorla-log against awk"
        echo
        echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, medians of $REPS run(s) each. Command: $COMMAND"
        echo
        printf '%s\n%s\n' "$READER_HEAD" "$row"
    } >"$RESULTS/reader.md"
    cat "$RESULTS/reader.md"
    exit 0
fi

if ((QUICK)); then
    CASES=(empty files1000 files10000)
else
    CASES=(empty files1000 files10000 files100000 mix1000x10)
fi
PROGRAMS=(vorla vorla_pump_every_entry vorla_floor)
FILE_BYTES=100
START_WAIT_US=2000000
LIMIT=-1

WORK=$BUILD/bench-run
RESULTS=$ROOT/bench/results
[[ $WORK != *[[:space:]]* ]] || {
    echo "bench: the build folder must not contain blanks: $WORK" >&2
    exit 2
}

scripts/setup.sh run
QUIET=1 build_cross --target vorla vorla_pump_every_entry vorla_floor vorla_bench vorla_boxwatch

# The launcher row's goal: at most this many times its floor, the 2 s start wait plus one cold start of
# Wine's own "cmd /c exit" in the launcher's prefix, both measured here, run after run.
LAUNCHER_GOAL=1.10
# Prints the launcher row's line: the medians of the launcher and of its floor, every run's wall time in
# ms, and their ratio.
launcher_row() {
    local empty=$BUILD/bench-launcher/empty prefix=$ROOT/build/run/wine-private i start ms median floor
    local runs=() floors=() ratio
    rm -rf "$empty"
    mkdir -p "$empty"
    run_launcher() {
        env -u DISPLAY BUILD="$BUILD" timeout 120 scripts/run.sh "$empty" 100 >/dev/null 2>"$BUILD/bench-launcher/stderr" || {
            echo "bench: scripts/run.sh failed: $(cat "$BUILD/bench-launcher/stderr")" >&2
            exit 1
        }
    }
    # run.sh's Wine keeps its server in the run folder (TMPDIR, with /run/user hidden as run.sh does).
    launcher_wineserver() {
        local hide=()
        [[ -d /run/user ]] && hide=(--tmpfs /run/user)
        WINEPREFIX=$prefix bwrap --dev-bind / / "${hide[@]}" env TMPDIR="$ROOT/build/run/wine-tmp" wineserver "$@"
    }
    # Wine's own cold start in that prefix, on a display: its services and desktop, nothing of ours.
    cold_cmd() {
        WINEPREFIX=$prefix timeout 120 wine cmd /c exit >/dev/null 2>&1
        WINEPREFIX=$prefix wineserver -w
    }
    # Builds what run.sh builds and makes its prefix, once; one start of each before the timed ones.
    run_launcher
    launcher_wineserver -w
    cold_cmd
    for ((i = 1; i <= REPS; i++)); do
        start=$EPOCHREALTIME
        WINEPREFIX=$prefix timeout 120 wine cmd /c exit >/dev/null 2>&1
        ms=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000 }')
        floors+=("$((START_WAIT_US / 1000 + ms))")
        WINEPREFIX=$prefix wineserver -w
        start=$EPOCHREALTIME
        run_launcher
        ms=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000 }')
        runs+=("$ms")
        launcher_wineserver -w
    done
    median=$(median_of "${runs[@]}")
    floor=$(median_of "${floors[@]}")
    ratio=$(awk -v a="$median" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')
    printf '| scripts/run.sh on an empty directory, headless | %d | %s | %d | %s | %s | %s | %s |\n' "$median" \
        "${runs[*]}" "$floor" "${floors[*]}" "$ratio" "$LAUNCHER_GOAL" \
        "$(awk -v r="$ratio" -v g="$LAUNCHER_GOAL" 'BEGIN { print (r <= g) ? "met" : "missed" }')"
}
LAUNCHER_HEAD='| Launcher | median wall ms | runs, ms | floor ms (2 s + cold `cmd /c exit`) | floor runs, ms | launcher / floor | goal | |
|---|--:|---|--:|---|--:|--:|---|'

if ((LAUNCHER_ONLY)); then
    echo "bench: the launcher row, $REPS run(s)"
    # The floor's Wine starts its desktop on a display, as vorla's does on run.sh's private one.
    start_xvfb "$BUILD/bench-launcher-xvfb.log"
    row=$(launcher_row)
    printf '%s\n%s\n' "$LAUNCHER_HEAD" "$row"
    exit 0
fi

mkdir -p "$WORK" "$RESULTS"
# A prefix of its own, so that no test run shares its wineserver with the measurements.
export WINEPREFIX=$WORK/wine
WINE_PREFIXES+=("$WINEPREFIX")
start_xvfb "$WORK/xvfb.log"
# A server left over from an interrupted run would not be the persistent one started below.
wineserver -k >/dev/null 2>&1 || true
# Xvfb runs no window manager, and Wine waits 2 s for one to withdraw every managed window it
# destroys: vorla's end would cost 2 s that no desktop pays. Unmanaged windows are destroyed at once.
init_wine_prefix "$WINEPREFIX" unmanaged
# One wineserver for all runs, as on a desktop where Wine is already up.
wineserver -p

declare -A EXE=(
    [vorla]=$BUILD/app/vorla.exe
    [vorla_pump_every_entry]=$BUILD/bench/vorla_pump_every_entry.exe
    [vorla_floor]=$BUILD/bench/vorla_floor.exe
)
# Each program in a folder of its own, so that each log is its own.
for p in "${PROGRAMS[@]}"; do
    rm -rf "${WORK:?}/$p"
    mkdir -p "$WORK/$p"
    cp "${EXE[$p]}" "$WORK/$p/$p.exe"
done
cp "$BUILD/bench/vorla_bench.exe" "$WORK/vorla_bench.exe"

# The drive Z: of every prefix is the Unix root.
winpath() {
    local p=${1//\//\\}
    printf 'Z:%s' "$p"
}

WATCHED=$WORK/watched
# Fixtures are made afresh by every run of this script (see make_fixture).
rm -rf "${WORK:?}/fixtures"
WATCHED_WIN="$(winpath "$WATCHED")\\"

# Fills the watched directory with fixture $1 (it is empty or missing before). Each fixture is made
# once and kept as an archive: unpacking the mix is ten times quicker than making it.
make_fixture() {
    local archive=$WORK/fixtures/$1.tar
    rm -rf "$WATCHED"
    mkdir -p "$WATCHED"
    if [[ ! -f $archive ]]; then
        mkdir -p "$WORK/fixtures"
        case $1 in
        empty) ;;
        files*) make_files "$WATCHED" "${1#files}" f ;;
        mix*)
            local spec=${1#mix} d sub
            local dirs=${spec%x*} per=${spec#*x}
            for ((d = 0; d < dirs; d++)); do
                sub=$WATCHED/$(printf 'd%04d' "$d")
                mkdir "$sub"
                make_files "$sub" "$per" f
            done
            ;;
        esac
        # In name order, so that unpacking creates the files in the order they were first made.
        tar --sort=name -cf "$archive.part" -C "$WATCHED" . && mv "$archive.part" "$archive"
        rm -rf "$WATCHED"
        mkdir -p "$WATCHED"
    fi
    tar -xf "$archive" -C "$WATCHED"
    # On disk before the run, as the files of a real spool are: deleting files whose data has not yet
    # been written out costs the file system much less, and a pending write-back would fall into the
    # measured run.
    sync -f "$WATCHED"
}

# $2 files of FILE_BYTES bytes in folder $1, named $3 + a number + ".dat".
make_files() {
    (cd "$1" && head -c $(($2 * FILE_BYTES)) /dev/zero |
        split -b "$FILE_BYTES" -d -a 6 --additional-suffix=.dat - "$3")
}

# The entries the job lists: those of the top level, "." and ".." among them.
count_entries() {
    echo $(($(find "$WATCHED" -mindepth 1 -maxdepth 1 -printf x | wc -c) + 2))
}

# Bytes of the full paths the job holds: directory + name + terminator for every listed entry.
path_bytes() {
    local names
    # Name and newline of each entry, plus "." and ".." with their terminators.
    names=$(($(find "$WATCHED" -mindepth 1 -maxdepth 1 -printf '%f\n' | wc -c) + 2 + 3))
    echo $((names + $(count_entries) * ${#WATCHED_WIN}))
}

RUNS_CSV=$RESULTS/runs.csv
echo "case,program,rep,entries,path_bytes,wall_us,job_us,peak_ws_bytes,log_bytes,exit" >"$RUNS_CSV"

# Runs program $2 on fixture $1 (repetition $3) and appends its line to runs.csv.
run_once() {
    local fixture=$1 prog=$2 rep=$3 entries pathb out wall peak code job logb=0 args left
    make_fixture "$fixture"
    entries=$(count_entries)
    pathb=$(path_bytes)
    rm -f "$WORK/$prog/vorla.LOG"
    args=("$WATCHED_WIN")
    [[ $prog == vorla_floor ]] || args+=("$LIMIT")
    out=$(cd "$WORK/$prog" && timeout 900 wine "$WORK/vorla_bench.exe" "$(winpath "$WORK/$prog/$prog.exe")" \
        "${args[@]}") || {
        echo "bench: $prog on $fixture did not run: $out" >&2
        exit 1
    }
    [[ $out =~ wall_us=([0-9]+)\ peak_ws=([0-9]+)\ exit=([0-9]+) ]] || {
        echo "bench: unexpected driver output: $out" >&2
        exit 1
    }
    wall=${BASH_REMATCH[1]} peak=${BASH_REMATCH[2]} code=${BASH_REMATCH[3]}
    # The floor returns the shell's result; an empty directory gives the shell nothing to delete.
    if [[ $code != 0 && ! ($prog == vorla_floor && $fixture == empty) ]]; then
        echo "bench: $prog on $fixture ended with exit code $code" >&2
        exit 1
    fi
    left=$(find "$WATCHED" -mindepth 1 -print -quit)
    [[ -z $left ]] || {
        echo "bench: $prog on $fixture left $left behind" >&2
        exit 1
    }
    job=$wall
    if [[ $prog != vorla_floor ]]; then
        job=$((wall - START_WAIT_US))
        [[ -f $WORK/$prog/vorla.LOG ]] && logb=$(stat -c %s "$WORK/$prog/vorla.LOG")
    fi
    echo "$fixture,$prog,$rep,$entries,$pathb,$wall,$job,$peak,$logb,$code" >>"$RUNS_CSV"
    awk -v f="$fixture" -v p="$prog" -v r="$rep" -v j="$job" -v m="$peak" \
        'BEGIN { printf "  %-12s %-23s rep %d: %9.1f ms  peak %6.1f MB\n", f, p, r, j / 1000, m / 1048576 }'
}

started=$(date +%s)
echo "bench: $REPS repetition(s) of ${CASES[*]} (the mix $MIX_REPS); display $DISPLAY; work folder $WORK"
# Repetitions on the outside, so that a slow spell of the machine touches every program alike.
for ((rep = 1; rep <= REPS; rep++)); do
    for fixture in "${CASES[@]}"; do
        for prog in "${PROGRAMS[@]}"; do
            if [[ $fixture == mix* ]] && { [[ $prog == vorla_pump_every_entry ]] || ((rep > MIX_REPS)); }; then
                continue
            fi
            run_once "$fixture" "$prog" "$rep"
        done
    done
done
# Last, with the fixtures' wineserver stopped: the launcher starts Wine in a prefix of its own.
wineserver -k >/dev/null 2>&1 || true
LAUNCHER_ROW=$(launcher_row)
elapsed=$(($(date +%s) - started))

# ------------------------------------------------------------------------------------------ table

SUMMARY_CSV=$RESULTS/latest.csv
MD=$RESULTS/latest.md
{
    echo "# vorla benchmark"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(wine --version), medians of $REPS run(s) each" \
        "(the mix: $MIX_REPS, without the pump-every-entry build), ${elapsed} s in all."
    echo "Command: $COMMAND"
    echo
    awk -F, -v cases="${CASES[*]}" -v csv="$SUMMARY_CSV" -f "$ROOT/bench/report.awk" "$RUNS_CSV"
    echo
    printf '%s\n%s\n' "$LAUNCHER_HEAD" "$LAUNCHER_ROW"
    echo
    cat <<'EOF'
Job time: the whole process, timed by bench/vorla_bench.exe with QueryPerformanceCounter from just
before CreateProcessA to the moment its handle is signalled, minus the 2,000 ms start wait for vorla
(the floor has none). Net: minus the same program's median on the empty directory, i.e. without the
start and end of a Wine process. Per-entry figures divide by the entries the job lists ("." and ".."
included); for the mix the shell also deletes the 10,000 files inside, so its per-entry cost is not
compared. Peak WS: the process's peak working set, GetProcessMemoryInfo polled every 5 ms (under
Wine the VmHWM of the process). Path bytes: the full paths the job holds in its list, each with its
terminator. Growth: the peak minus the peak of the 1,000-file run. Log bytes: vorla.LOG after one run,
started without a log (banner and start-up block included). Launcher: the wall time of the whole
scripts/run.sh on an empty directory with a limit of 100, headless, build up to date, each run started
with no wineserver left from the one before (as an hourly run finds it).
EOF
} >"$MD"

echo
cat "$MD"
echo
echo "written: $MD, $SUMMARY_CSV, $RUNS_CSV"
