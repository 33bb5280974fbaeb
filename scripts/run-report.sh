# run.sh's reporting, sourced by it: the progress on a terminal, the log lines of this run, what stayed
# in the directory and why, and the verdict on vorla's exit code. They read run.sh's globals (declared
# at its top) and set none but code.
# The log lines they look for ("|ShutDown Agente of vorla", "|windeltree ") are written by
# ShutDownLine and DelTreeLine in core/logtext.cpp: a change of either text changes both sides.
# shellcheck shell=bash

# Sets journal_out and journal_err: 1 when that output of run.sh is systemd's journal stream, which
# JOURNAL_STREAM names by its device and inode. Output sent elsewhere from a unit (a file, a pipe)
# keeps the variable but is no stream of the journal.
note_journal() {
    local stream=${JOURNAL_STREAM:-}
    journal_out=0 journal_err=0
    [[ -n $stream ]] || return 0
    [[ $(stat -L -c '%d:%i' "/proc/$$/fd/1" 2>/dev/null) == "$stream" ]] && journal_out=1
    [[ $(stat -L -c '%d:%i' "/proc/$$/fd/2" 2>/dev/null) == "$stream" ]] && journal_err=1
    return 0
}

# say_out LEVEL WORDS... and say_err LEVEL WORDS...: a line of run.sh's own on stdout or stderr. In the
# journal it begins with its syslog level, which journald takes off and keeps (3 a failure, 4 entries
# that stayed, 6 the rest), so that journalctl -p warning finds the runs that need a look; elsewhere
# it is the line alone. No fork: a report of many leftovers says thousands of lines.
say_out() {
    local level=$1
    shift
    if ((journal_out)); then printf '<%d>%s\n' "$level" "$*"; else printf '%s\n' "$*"; fi
}
say_err() {
    local level=$1
    shift
    if ((journal_err)); then printf '<%d>%s\n' "$level" "$*" >&2; else printf '%s\n' "$*" >&2; fi
}

# Judges vorla's end and says it all: the watcher's word on a box, vorla's exit code, a crash or a kill,
# what Wine said, the log, and what stayed after a deletion. Sets code to run.sh's exit code.
report_outcome() {
    local run_text wine_said line
    run_text=$(run_lines)
    if ((private && code == BOXWATCH_BOX_SHOWN)); then
        say_err 3 "run: on the private display $DISPLAY, where nobody can answer it, vorla showed a" \
            "$(head -n 1 "$boxes" | tr -d '\r'); vorla was ended"
        code=1
    elif ((private && code == BOXWATCH_NOT_STARTED)); then
        say_err 3 "run: Wine could not start vorla.exe"
        code=1
    fi
    say_out 6 "exit code of vorla: $code"
    # Only 0, 1 and 2 are vorla's own; the table of run.sh's codes holds no other.
    if ((code != 0 && code != 1 && code != 2)); then
        say_err 3 "run: vorla ended with code $code, which is none of its own: it crashed or was ended from outside"
        code=1
    elif ((code != 1)) && ! grep -qa '|ShutDown Agente of vorla'$'\r''$' <<<"$run_text"; then
        # Wine reports 0 for a program that was killed; vorla writes its shut-down block whenever it ends
        # with 0 or 2.
        say_err 3 "run: vorla ended without its shut-down block in the log: it was ended from outside" \
            "(killed) before it finished"
        code=1
    fi
    # The server cannot save the registry of a prefix that the sandbox keeps read-only, and says so; what
    # it would save is only its own record of this start (times, the display adapter), which every start
    # writes anew.
    wine_said=$(grep -v '^wineserver: could not save registry branch to ' "$wine_log" 2>/dev/null) || true
    if ((code != 0 && code != 2)) && [[ -n $wine_said ]]; then
        say_err 3 "Wine said ($wine_log):"
        while IFS= read -r line; do say_err 3 "$line"; done <<<"$wine_said"
    fi
    print_log "$run_text"

    # Read whole: grep -q would leave early, and the writer's broken pipe would fail the test.
    if grep -qa '|windeltree ' <<<"$run_text"; then
        if ! report_leftovers && ((code == 0)); then
            code=$EX_LEFTOVERS
        fi
    fi
    # The sandbox bound the directory that was checked; Wine, given its name, followed whatever that
    # name led to while it ran, in which nothing but DIR and the log could be written.
    if ! dir_still_named; then
        say_err 3 "run: $dir was moved or replaced while vorla ran (it is now $(readlink -- "/proc/self/fd/$dir_fd")):" \
            "the run deleted nothing outside the directory that was checked, but what it logged and left" \
            "is not what that name shows now"
        code=1
    fi
    summarize "$run_text"
}

# The run in one line, last, at the level that tells whether it needs a look.
summarize() {
    case $code in
        0)
            if grep -qa '|windeltree ' <<<"$1"; then
                say_out 6 "run: done: $dir was over the limit and is empty now (exit code 0)"
            else
                say_out 6 "run: done: $dir is not over the limit; nothing was deleted (exit code 0)"
            fi
            ;;
        "$EX_ENTRIES_STAYED" | "$EX_LEFTOVERS")
            say_out 4 "run: entries stayed in $dir after the deletion, named above (exit code $code)" ;;
        *) say_out 3 "run: failed on $dir, as said above (exit code $code)" ;;
    esac
}

# The bytes of the log that this run wrote. A log that was recreated at start (vorla does so beyond
# 5,000,000 bytes) is all this run's: its banner, which names the time it was made, is new.
run_lines() {
    ((log_fd >= 0)) || return 0
    tail -c +$(($(log_start) + 1)) "/proc/self/fd/$log_fd"
}

# Where this run's bytes start in the log.
log_start() {
    local open=/proc/self/fd/$log_fd
    if (($(stat -L -c %s "$open") >= before)) && [[ $(head -c 512 "$open") == "$head_before" ]]; then
        echo "$before"
    else
        echo 0
    fi
}

# On a terminal, while vorla runs: the entries listed so far, then "deleting…".
show_progress() {
    local pid=$1 state
    while kill -0 "$pid" 2>/dev/null; do
        state=$(run_lines | awk '
            / size=/ && !/\|\.\.? size=/ { n++ }
            /\|windeltree / { deleting = 1 }
            END { if (deleting) print "deleting…"; else printf "%d entries listed so far", n }')
        printf '\r\033[K%s' "$state"
        sleep 0.2
    done
    printf '\r\033[K'
}

# The log lines of this run, $1: in full off a terminal (cron mails them) or when short, otherwise the
# first and last lines, the count and where the whole log is.
print_log() {
    local lines=$1 count
    if ((log_fd < 0)); then
        say_out 6 "no log was written ($log)"
        return
    fi
    count=$(printf '%s' "$lines" | wc -l)
    if [[ ! -t 1 ]] || ((count <= SHORT_LOG_LINES)); then
        say_out 6 "log of this run, $log:"
        printf '%s\n' "$lines"
        return
    fi
    say_out 6 "log of this run: $count lines in $log (from byte $(($(log_start) + 1))); the first and last 10:"
    head -n 10 <<<"$lines"
    echo "…"
    tail -n 10 <<<"$lines"
}

# Sets the variable named $2 to why Windows cannot spell the name $1 ("; " between reasons), or to
# nothing when it can. Into a variable, not printed: a command substitution forks, and a report of
# tens of thousands of leftovers would take minutes.
unspellable() {
    local name=$1 reasons=() c
    for c in '*' '?' '<' '>' '|' '"' ':' "\\"; do
        [[ $name == *"$c"* ]] && reasons+=("it holds $c")
    done
    if [[ $name =~ ^[.\ ]+$ ]]; then
        reasons+=("it is only dots and blanks, which Windows reads as . or ..")
    else
        [[ $name == *. ]] && reasons+=("it ends with a dot")
        [[ $name == *' ' ]] && reasons+=("it ends with a blank")
    fi
    [[ $name =~ [[:cntrl:]] ]] && reasons+=("it holds a control character")
    # Every ASCII character is in the code page; only another one needs iconv's word.
    if [[ $name == *[![:ascii:]]* ]] && ! printf '%s' "$name" | iconv -f UTF-8 -t CP1252 >/dev/null 2>&1; then
        reasons+=("it holds characters outside the Windows code page")
    fi
    join_into "$2" "${reasons[@]}"
}

# Sets the variable named $1 to the words after it, joined by "; ".
join_into() {
    local -n into=$1
    shift
    local IFS=$'\x1f'
    local all="$*"
    into=${all//$'\x1f'/; }
}

# Sets the variable named $2 to why Windows cannot use the name $1 although it can spell it, or to
# nothing: a device name, which Windows opens as the device wherever it stands, with any extension
# (nul.txt is NUL).
reserved() {
    local -n because=$2
    local base=${1%%.*}
    base=${base%"${base##*[! ]}"}
    because=''
    [[ ${base^^} =~ ^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$ ]] &&
        because="${base^^} is a device name that Windows reserves, with any extension"
    return 0
}

report_leftovers() {
    local names name why device marked=0
    # The directory that was checked and bound, whatever its name leads to by now.
    mapfile -d '' names < <(cd -P "/proc/self/fd/$dir_fd" && find . -mindepth 1 -maxdepth 1 -printf '%f\0' |
        LC_ALL=C sort -z)
    ((${#names[@]} == 0)) && return 0
    {
        say_err 4 "run: ${#names[@]} entries are still in $dir after the deletion:"
        for name in "${names[@]}"; do
            unspellable "$name" why
            reserved "$name" device
            if [[ -n $why ]]; then
                join_into why "$why" ${device:+"$device"}
                say_err 4 "  $name    <- Windows cannot spell this name: $why"
                marked=1
            elif [[ -n $device ]]; then
                say_err 4 "  $name    <- Windows cannot use this name: $device"
                marked=1
            else
                say_err 4 "  $name"
            fi
        done
        if ((marked)); then
            say_err 4 "run: vorla cannot delete a name that Windows cannot spell or use, and the shell stops its" \
                "deletion at the first one; rename or delete those on Linux (rm -r -- NAME), then run again."
        fi
    } >&2
    return 1
}
