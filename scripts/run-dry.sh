# run.sh's dry run, sourced by it: vorla's own reading of the limit and of the directory's size, and
# the answer to "would vorla empty it now?", with nothing started, deleted or logged. They read
# run.sh's globals (declared at its top) and set none.
# shellcheck shell=bash

# Sets the variable named $2 to the limit in megabytes that vorla reads in the text $1, or returns 1
# when vorla reads none there (it then fails and deletes nothing). vorla trims blanks and control
# characters, then takes a sign and decimal digits within 32 bits, or "$", "x" or "0x" (any case)
# and at most eight significant hexadecimal digits as a 32-bit two's-complement value ($FFFFFFFF
# is -1). Nothing may follow the digits.
read_limit() {
    local -n limit_read=$2
    local text=$1 digits
    local LC_ALL=C
    # [[:space:]] and [[:cntrl:]] together are every byte up to the blank.
    text=${text#"${text%%[![:space:][:cntrl:]]*}"}
    text=${text%"${text##*[![:space:][:cntrl:]]}"}
    if [[ $text =~ ^(\$|[xX]|0[xX])([0-9a-fA-F]+)$ ]]; then
        digits=${BASH_REMATCH[2]}
        digits=${digits#"${digits%%[!0]*}"}
        ((${#digits} <= 8)) || return 1
        limit_read=$((16#${digits:-0}))
        ((limit_read < 2 ** 31)) || limit_read=$((limit_read - 2 ** 32))
    elif [[ $text =~ ^([+-]?)([0-9]+)$ ]]; then
        digits=${BASH_REMATCH[2]}
        digits=${digits#"${digits%%[!0]*}"}
        # Eleven digits would not fit 64 bits' arithmetic; ten are checked against 32 bits below.
        ((${#digits} <= 10)) || return 1
        limit_read=$((${BASH_REMATCH[1]}10#${digits:-0}))
        ((limit_read >= -(2 ** 31) && limit_read < 2 ** 31)) || return 1
    else
        return 1
    fi
}

# Measures the directory $1 as vorla does and sets the variables named $2 to $5: the total of its
# top-level entries in bytes (each file's size, a subdirectory counting 0, hidden entries too), the
# number of those entries and of subdirectories among them, and the bytes in the files below those
# subdirectories, which the limit does not see ("" when part of that tree cannot be read). Returns 1
# when the directory itself cannot be listed: vorla would fail there. $1 may be a path through which
# the directory was opened (/proc/self/fd/N): the trailing / makes every tool follow it.
measure_top_level() {
    local -n top_total=$2 top_entries=$3 top_subdirectories=$4 below_bytes=$5
    local top
    # A type letter and a size, no names: a name may hold any byte, a newline too.
    top=$(find "$1/" -mindepth 1 -maxdepth 1 -printf '%y %s\n' 2>/dev/null |
        awk '$1 == "d" { d++; next } { s += $2 } END { printf "%.0f %d %d\n", s, NR, d }') || return 1
    read -r top_total top_entries top_subdirectories <<<"$top"
    below_bytes=$(find "$1/" -mindepth 2 ! -type d -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }') ||
        below_bytes=''
}

# The dry run: the same checks as a run, then vorla's answer for this directory and limit now. Exits
# with 10 when vorla would empty it, 0 when not; 1 when a run would be refused or vorla would fail.
dry_run() {
    local megabytes total entries subdirectories below whole verdict
    local -i empties=0
    check_dry_run_folder
    check_dry_sandbox
    read_limit "$limit" megabytes ||
        refuse "limit ${limit@Q}: vorla reads no limit there (an integer, or \$, x or 0x and hexadecimal digits" \
            "within 32 bits), so it would fail with exit code 1 and delete nothing"
    measure_top_level "/proc/self/fd/$dir_fd" total entries subdirectories below ||
        refuse "$dir cannot be listed: vorla would fail with exit code 1 and delete nothing"
    # vorla counts whole megabytes of 1,000,000 bytes and empties the directory only above the limit.
    whole=$((total / 1000000))
    ((whole > megabytes)) && empties=1
    if ((empties)); then
        verdict="yes: $whole MB is more than the limit"
    else
        verdict="no: $whole MB is not more than the limit"
    fi
    say_out 6 "dry run on $dir: nothing is started, deleted or logged"
    say_out 6 "total of the top-level entries: $total bytes, $whole MB (of 1,000,000 bytes, whole ones as vorla" \
        "counts them), in $entries entries, $subdirectories of them subdirectories, which count 0"
    if [[ $limit == "$megabytes" ]]; then
        say_out 6 "limit: $megabytes MB"
    else
        say_out 6 "limit: $megabytes MB, as vorla reads ${limit@Q}"
    fi
    ((megabytes < 0)) && say_out 6 "the limit is negative: vorla empties the directory at every run, even when it is empty"
    say_out 6 "vorla would empty it now: $verdict"
    if [[ -n $below ]]; then
        say_out 6 "in subdirectories, which the limit does not see: $below bytes"
    else
        say_out 6 "in subdirectories, which the limit does not see: unknown, part of that tree cannot be read"
    fi
    ((empties)) && exit "$EX_WOULD_EMPTY"
    exit 0
}

# The run folder's checks of a run, for a run folder that may not be there yet (a run makes it).
check_dry_run_folder() {
    local up=$RUN_DIR
    if [[ -d $RUN_DIR ]]; then
        check_log
        return
    fi
    while [[ ! -e $up ]]; do up=$(dirname "$up"); done
    [[ -d $up && -w $up ]] || refuse "cannot create the run folder $RUN_DIR"
}

# The sandbox that a run makes, tried as a run tries it. No run made Wine's server folder yet: then in
# a folder of the dry run's own, which goes again, so that the run folder stays as it was.
check_dry_sandbox() {
    if ! command -v bwrap >/dev/null; then
        say_err 4 "run: bubblewrap (bwrap) is not installed, so the sandbox was not tried; a run installs it" \
            "(scripts/setup.sh run) and refuses to start Wine when no sandbox can be made"
        return
    fi
    if [[ ! -d $WINE_TMP ]]; then
        RUN_DIR=$(mktemp -d) || refuse "cannot make a folder to try the sandbox in"
        # The folder as it is now.
        on_exit rm -rf -- "$RUN_DIR"
        WINE_TMP=$RUN_DIR/wine-tmp SANDBOX_CWD=$RUN_DIR/empty
    fi
    sandbox_args
    check_sandbox
}
