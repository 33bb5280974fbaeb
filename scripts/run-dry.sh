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

# Measures the directory $1 as vorla does, and prints what it found as records, each ended by a NUL:
# "top TOTAL ENTRIES SUBDIRECTORIES" (the total of its top-level entries in bytes: each file's size, a
# subdirectory counting 0, hidden entries too), or "unlisted REASON" when the directory itself cannot
# be listed (vorla would fail there); "below BYTES", the bytes in the files below the subdirectories,
# which the limit does not see; "unread PATH" for each directory below that cannot be read (relative
# to $1); "link PATH" for a symbolic link in the tree; "end" last. Run inside the run's sandbox
# (dry_measure), so that it reads what vorla could read there, and no more.
measure_top_level() {
    local top said
    set -o pipefail
    if [[ ! -r $1 || ! -x $1 ]]; then
        printf 'unlisted permission denied\0end\0'
        return
    fi
    # A type letter and a size, no names: a name may hold any byte, a newline too.
    if ! top=$(find "$1/" -mindepth 1 -maxdepth 1 -printf '%y %s\n' 2>/dev/null |
        awk '$1 == "d" { d++; next } { s += $2 } END { printf "%.0f %d %d\n", s, NR, d }'); then
        said=$(find "$1/" -mindepth 1 -maxdepth 1 -printf '' 2>&1 | tail -n 1)
        said=${said##*: }
        printf 'unlisted %s\0end\0' "${said,}"
        return
    fi
    printf 'top %s\0' "$top"
    printf 'below %s\0' "$(find "$1/" -mindepth 2 \( -type d \( ! -readable -o ! -executable \) -prune \) -o \
        ! -type d -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }')"
    find "$1/" -mindepth 1 -type d \( ! -readable -o ! -executable \) -printf 'unread %P\0' -prune 2>/dev/null
    find "$1/" -type l -printf 'link %P\0' -quit 2>/dev/null
    printf 'end\0'
}

# Measures DIR inside the run's sandbox, bound from the descriptor it was checked on, with the run's
# rights (no capabilities: root's run cannot read what its mode keeps from it), and sets the variables
# named $1 to $5: the top-level total, the entries, the subdirectories, the bytes below them, and the
# array of the directories below that could not be read. Refuses what a run would fail or refuse on.
dry_measure() {
    local -n top_total=$1 top_entries=$2 top_subdirectories=$3 below_bytes=$4 unread_dirs=$5
    local job=() records=() record link='' complete=0 at=$dir
    if ((${#SANDBOX[@]})); then
        run_sandbox job
    else
        # No bubblewrap yet (a run installs it): the run's rights alone, every capability gone at the
        # exec, DIR through its descriptor.
        job=(setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all --) at=/proc/self/fd/$dir_fd
    fi
    mapfile -d '' records < <("${job[@]}" "$BASH" -c "$(declare -f measure_top_level); measure_top_level \"\$1\"" \
        measure "$at" 2>/dev/null 9>&-)
    unread_dirs=()
    for record in "${records[@]}"; do
        case $record in
            'top '*) read -r top_total top_entries top_subdirectories <<<"${record#top }" ;;
            'below '*) below_bytes=${record#below } ;;
            'unread '*) unread_dirs+=("${record#unread }") ;;
            'link '*) link=${record#link } ;;
            'unlisted '*)
                refuse "vorla could not list $dir (${record#unlisted }): it would fail with exit code 1 and delete nothing" ;;
            end) complete=1 ;;
        esac
    done
    ((complete)) || refuse "$dir could not be measured in vorla's sandbox"
    # A link put in after the checks: the run that starts now would refuse the directory.
    [[ -z $link ]] ||
        refuse "$dir holds a symbolic link ($dir/$link); Wine would delete what it points to, so vorla is not run there"
    return 0
}

# The dry run: the same checks as a run, then vorla's answer for this directory and limit now. Exits
# with 10 when vorla would empty it, 0 when not; 1 when a run would be refused or vorla would fail.
dry_run() {
    local megabytes total=0 entries=0 subdirectories=0 below='' whole verdict name
    local -a unread=()
    local -i empties=0 i
    check_dry_run_folder
    check_dry_sandbox
    read_limit "$limit" megabytes ||
        refuse "limit ${limit@Q}: vorla reads no limit there (an integer, or \$, x or 0x and hexadecimal digits" \
            "within 32 bits), so it would fail with exit code 1 and delete nothing"
    dry_measure total entries subdirectories below unread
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
    if ((${#unread[@]} == 0)); then
        say_out 6 "in subdirectories, which the limit does not see: $below bytes"
    else
        say_out 6 "in subdirectories, which the limit does not see: $below bytes, and more in what cannot be read"
        for ((i = 0; i < ${#unread[@]} && i < 20; i++)); do
            printable_name name "${unread[i]}"
            say_out 4 "cannot be read in the run's sandbox, by vorla neither: $dir/$name (permission denied)"
        done
        ((${#unread[@]} > 20)) && say_out 4 "and $((${#unread[@]} - 20)) more that cannot be read"
        ((empties)) && say_out 4 "a deletion now would leave what cannot be read, and the run would end with exit code 2"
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

# The sandbox that a run makes, tried as a run tries it, and then measured in: its working directory
# and Wine's server folder, which a run makes in the run folder, in a folder of the dry run's own
# instead, which goes again, so that the run folder stays as it was (and need not be there).
check_dry_sandbox() {
    if ! command -v bwrap >/dev/null; then
        say_err 4 "run: bubblewrap (bwrap) is not installed, so the sandbox was not tried and the directory is" \
            "measured with the run's rights outside it; a run installs it (scripts/setup.sh run) and refuses to" \
            "start Wine when no sandbox can be made"
        return
    fi
    dry_folder=$(mktemp -d) || refuse "cannot make a folder to try the sandbox in"
    # shellcheck disable=SC2016 # expanded at exit
    on_exit 'rm -rf -- "$dry_folder"'
    RUN_DIR=$dry_folder WINE_TMP=$dry_folder/wine-tmp SANDBOX_CWD=$dry_folder/empty
    sandbox_args
    check_sandbox
}
