# run.sh's reporting, sourced by it: the progress on a terminal, the log lines of this run, what stayed
# in the directory and why, the verdict on vorla's exit code, and the summary of a run that a signal
# stopped. They read run.sh's globals (declared at its top) and set none but code, why, codepage, brief
# and summarized. Every name and log line they print is UTF-8 with its control characters escaped, so
# that no name can make a line that looks like one of run.sh's own.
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

# Sets brief: off a terminal, without --verbose, the output is sized for a mail and the journal.
note_output() {
    brief=0
    ((verbose)) || [[ -t 1 ]] || brief=1
    return 0
}

# Sets codepage to the prefix's ANSI code page, in which vorla writes its log (Wine takes it from the
# locale, which run.sh pins), as iconv names it; CP1252 when the prefix does not say or iconv does not
# know it.
note_codepage() {
    local acp
    acp=$(awk '/^\[/ { here = ($0 ~ /^\[System\\\\CurrentControlSet\\\\Control\\\\Nls\\\\CodePage\]/) }
        here && /^"ACP"="[0-9]+"/ { gsub(/[^0-9]/, ""); print; exit }' "$WINEPREFIX/system.reg" 2>/dev/null) || acp=''
    codepage=CP1252
    [[ $acp =~ ^[0-9]+$ ]] && iconv -f "CP$acp" -t UTF-8 </dev/null >/dev/null 2>&1 && codepage=CP$acp
    return 0
}

# Prints text in the code page on stdin as UTF-8 lines: CR LF ends a line, so a line feed alone is
# part of a name and is written as \n, and any other control character as \xNN. A byte the code page
# does not define is left out.
log_to_utf8() {
    iconv -f "$codepage" -t UTF-8 -c | sed -e ':joined' -e '/\r$/!{$!{N;s/\n/\\n/;b joined' -e '}}' | escaped_lines
}

# Prints the lines on stdin without a CR at their end, any other control character in them as \xNN.
escaped_lines() {
    local script='' i hex
    for ((i = 1; i < 32; i++)); do
        ((i == 10)) && continue
        printf -v hex '%02x' "$i"
        script+="s/\\x$hex/\\\\x$hex/g;"
    done
    sed -e 's/\r$//' -e "${script}s/\\x7f/\\\\x7f/g"
}

# Sets the variable named $1 to the name $2 as it is printed: UTF-8, with \ and each control
# character escaped as ls -b and systemd write them (\\, \n, \t, \r, \x1b), and each byte that is no
# UTF-8 as \xNN. No fork for a name that is plain ASCII.
printable_name() {
    local -n name_printed=$1
    local text=$2 out='' c
    if [[ $text == *[![:ascii:]]* ]] && ! printf '%s' "$text" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
        # Byte by byte: every byte of 128 or more as \xNN.
        local LC_ALL=C i
        for ((i = 0; i < ${#text}; i++)); do
            c=${text:i:1}
            if [[ $c == [[:print:]] && $c != "\\" ]]; then out+=$c; else printf -v c '\\x%02x' "'$c"; out+=$c; fi
        done
        name_printed=$out
        return 0
    fi
    if [[ $text != *[[:cntrl:]\\]* ]]; then
        name_printed=$text
        return 0
    fi
    text=${text//\\/\\\\}
    while [[ $text =~ ^([^[:cntrl:]]*)([[:cntrl:]])(.*)$ ]]; do
        c=${BASH_REMATCH[2]}
        case $c in
            $'\n') c='\n' ;;
            $'\t') c='\t' ;;
            $'\r') c='\r' ;;
            *) printf -v c '\\x%02x' "'$c" ;;
        esac
        out+=${BASH_REMATCH[1]}$c
        text=${BASH_REMATCH[3]}
    done
    name_printed=$out$text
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
# what Wine said, the log, and what stayed after a deletion. Sets code to run.sh's exit code, and why
# to the reason of a failure, in words.
report_outcome() {
    local run_text wine_said line box
    run_text=$(run_lines)
    if ((private && code == BOXWATCH_BOX_SHOWN)); then
        box=$(head -n 1 "$boxes" | log_to_utf8)
        say_err 3 "run: on the private display $DISPLAY, where nobody can answer it, vorla showed a $box; vorla was ended"
        why="vorla showed a $box, which nobody could answer"
        code=1
    elif ((private && code == BOXWATCH_NOT_STARTED)); then
        say_err 3 "run: Wine could not start vorla.exe"
        why="Wine could not start vorla.exe"
        code=1
    fi
    say_out 6 "exit code of vorla: $code"
    # Only 0, 1 and 2 are vorla's own; the table of run.sh's codes holds no other.
    if ((code != 0 && code != 1 && code != 2)); then
        say_err 3 "run: vorla ended with code $code, which is none of its own: it crashed or was ended from outside"
        why="vorla crashed or was ended from outside (code $code)"
        code=1
    elif ((code != 1)) && ! grep -qa '|ShutDown Agente of vorla'$'\r''$' <<<"$run_text"; then
        # Wine reports 0 for a program that was killed; vorla writes its shut-down block whenever it ends
        # with 0 or 2.
        say_err 3 "run: vorla ended without its shut-down block in the log: it was ended from outside" \
            "(killed) before it finished"
        why="vorla was ended from outside before it finished"
        code=1
    fi
    ((code != 1)) || [[ -n $why ]] || failure_reason
    # The server cannot save the registry of a prefix that the sandbox keeps read-only, and says so; what
    # it would save is only its own record of this start (times, the display adapter), which every start
    # writes anew. The event's trace has been read above. Wine writes in the locale, UTF-8.
    wine_said=$(grep -av -e '^wineserver: could not save registry branch to ' -e ':eventlog:' -e ':advapi:' \
        "$wine_log" 2>/dev/null | escaped_lines) || true
    if ((code != 0 && code != 2)) && [[ -n $wine_said ]]; then
        say_err 3 "Wine said ($wine_log):"
        while IFS= read -r line; do say_err 3 "$line"; done <<<"$wine_said"
    fi
    print_log "$run_text"

    stayed=-1
    # Read whole: grep -q would leave early, and the writer's broken pipe would fail the test.
    if grep -qa '|windeltree ' <<<"$run_text"; then
        if ! report_leftovers "$run_text" && ((code == 0)); then
            code=$EX_LEFTOVERS
        fi
    fi
    # The sandbox bound the directory that was checked; Wine, given its name, followed whatever that
    # name led to while it ran, in which nothing but DIR and the log could be written.
    if ! dir_still_named; then
        local now
        printable_name now "$(readlink -- "/proc/self/fd/$dir_fd")"
        say_err 3 "run: $dir was moved or replaced while vorla ran (it is now $now):" \
            "the run deleted nothing outside the directory that was checked, but what it logged and left" \
            "is not what that name shows now"
        why="$dir was moved or replaced while vorla ran"
        code=1
    fi
    report_counts "$run_text"
    summarize "$run_text"
}

# The events that vorla left for the Application log, as Wine traced them in $1: one a line,
# "ID|STRING 1|STRING 2...", the id as Event Viewer shows it, the strings unescaped into UTF-8. Wine
# writes a character outside printable ASCII as \ and four hexadecimal digits; a control character
# stays escaped (\n, \x07), so that no string makes a line of its own.
events_of() {
    LC_ALL=C awk '
        function hexvalue(h,    v, i) {
            v = 0
            for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(tolower(h), i, 1)) - 1
            return v
        }
        # The code point n in UTF-8, byte by byte (LC_ALL=C: %c writes one byte in any awk).
        function utf8(n) {
            if (n < 32 || n == 127) return sprintf("\\x%02x", n)
            if (n < 128) return sprintf("%c", n)
            if (n >= 55296 && n < 57344) n = 65533
            if (n < 2048) return sprintf("%c%c", 192 + int(n / 64), 128 + n % 64)
            return sprintf("%c%c%c", 224 + int(n / 4096), 128 + int(n / 64) % 64, 128 + n % 64)
        }
        function unescape(s,    out, c) {
            out = ""
            while (s != "") {
                c = substr(s, 1, 1)
                if (c != "\\") { out = out c; s = substr(s, 2); continue }
                c = substr(s, 2, 1)
                if (substr(s, 2, 4) ~ /^[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]$/) {
                    out = out utf8(hexvalue(substr(s, 2, 4))); s = substr(s, 6)
                } else {
                    if (c == "n" || c == "r" || c == "t") c = "\\" c
                    out = out c; s = substr(s, 3)
                }
            }
            return out
        }
        /:advapi:ReportEventA \(/ {
            if (event != "") print event
            split($0, f, ",")
            # The low 16 bits of the message id (0xc000000f: 15), in any awk.
            hex = tolower(f[4]); gsub(/[^0-9a-f]/, "", hex); id = 0
            for (i = length(hex) - 3; i <= length(hex); i++) id = id * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
            event = id
            next
        }
        /:eventlog:ReportEventW L"/ {
            s = $0
            sub(/^.*:eventlog:ReportEventW L"/, "", s)
            sub(/"$/, "", s)
            event = event "|" unescape(s)
        }
        END { if (event != "") print event }' "$1" 2>/dev/null
}

# Sets why for a run that vorla ended with 1, from the event it left: the same words as the event's
# (app/messages.mc), with the directory named as on Linux.
failure_reason() {
    local event strings=()
    event=$(events_of "$wine_log" | tail -n 1)
    IFS='|' read -r -a strings <<<"$event"
    case ${strings[0]:-} in
        11 | 12) why="vorla's log ${strings[1]:-} ${strings[2]:-}" ;;
        13) why="vorla could not list $dir ($(unlisted_reason))" ;;
        14) why=${strings[1]:-} ;;
        # The limit is the last string, and may hold a |.
        15) why="the limit \"$(cut -d'|' -f3- <<<"$event")\" is not a whole number of megabytes" ;;
        16) why="vorla could not make its window or its start timer (no desktop to show it on, or the system refused the timer)" ;;
        17) why="vorla's job stopped: ${strings[1]:-}" ;;
        *) why="vorla ended with code 1 and left no word why; its log is $log" ;;
    esac
}

# Why DIR cannot be listed in the run's sandbox (same binds, no capabilities), as the system says it:
# "permission denied"; vorla's own words when the sandbox can list it.
unlisted_reason() {
    local probe=() said
    run_sandbox probe
    said=$("${probe[@]}" find "$dir" -mindepth 1 -maxdepth 1 -quit 2>&1 >/dev/null 9>&-) && said=''
    said=${said%%$'\n'*}
    if [[ $said == *": "* ]]; then
        said=${said##*: }
        echo "${said,}"
    else
        echo "it is missing, its path is too long for vorla, or vorla may not read it"
    fi
}

# What a person typed into the window's boxes before the job, from the log's text $1: vorla logs the
# path and the size it used again, after the start-up ones, when they differ from its arguments.
# One phrase a line.
boxes_changed() {
    log_to_utf8 <<<"$1" | awk '
        # Read to the end (no exit): the writer must not meet a closed pipe.
        over { next }
        { text = $0; sub(/^[^|]*\|[^|]*\|[^|]*\|/, "", text) }
        text ~ /^ricerca / { over = 1; next }
        text ~ /^path = / && ++paths == 2 { print "the directory box was changed to " substr(text, 8) " before the job" }
        text ~ /^size = / && ++sizes == 2 { print "the limit box was changed to " substr(text, 8) " before the job" }'
}

# Off a terminal: how many entries vorla listed, deleted and left, and where the whole log is.
report_counts() {
    ((brief)) || return 0
    local listed
    listed=$(listed_names "$1" | wc -l)
    if ((stayed >= 0)); then
        say_out 6 "run: $listed entries listed, $((listed - stayed_listed)) deleted, $stayed stayed"
    else
        say_out 6 "run: $listed entries listed, none deleted"
    fi
    if ((log_fd >= 0)); then
        say_out 6 "run: the whole log is $log; this run's lines begin at byte $(($(log_start) + 1))" \
            "(scripts/run.sh --verbose prints them)"
    fi
}

# The top-level entries of vorla's listing in the log's text $1, one a line as printed, without . and ..
listed_names() {
    log_to_utf8 <<<"$1" | awk '
        over { next }
        { text = $0; sub(/^[^|]*\|[^|]*\|[^|]*\|/, "", text) }
        text ~ /^ricerca / { listing = 1; next }
        text ~ /^totsize=/ { over = 1; next }
        listing && text ~ / size=-?[0-9]+$/ { sub(/ size=-?[0-9]+$/, "", text); if (text != "." && text != "..") print text }'
}

# The run in one line, last, at the level that tells whether it needs a look; with what was typed
# into the boxes before the job, which the caller did not ask for.
summarize() {
    local changed level
    changed=$(boxes_changed "$1" | paste -sd ';' | sed 's/;/; /g')
    [[ -n $changed ]] && changed="; $changed"
    summarized=1
    case $code in
        0)
            level=6
            [[ -n $changed ]] && level=4
            if grep -qa '|windeltree ' <<<"$1"; then
                say_out "$level" "run: done: $dir was over the limit and is empty now$changed (exit code 0)"
            else
                say_out "$level" "run: done: $dir is not over the limit; nothing was deleted$changed (exit code 0)"
            fi
            ;;
        "$EX_ENTRIES_STAYED" | "$EX_LEFTOVERS")
            say_out 4 "run: entries stayed in $dir after the deletion, named above$changed (exit code $code)" ;;
        *) say_out 3 "run: failed on $dir: ${why:-as said above}$changed (exit code $code)" ;;
    esac
}

# A run stopped by the signal $1 (TERM, INT or HUP): vorla and Wine stopped with their sandbox (a pid
# namespace, which goes with its first process), what stays named, the summary said, and the exit
# code 128 + the signal's number. The EXIT trap then stops the private display.
stop_run() {
    local signal=$1 number when=before run_text='' i
    trap '' TERM INT HUP
    number=$(kill -l "$signal")
    if ((job_pid > 0)); then
        kill -TERM "$job_pid" 2>/dev/null || true
        for ((i = 0; i < 50; i++)); do
            kill -0 "$job_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$job_pid" 2>/dev/null || true
        wait "$job_pid" 2>/dev/null || true
        job_pid=0
        run_text=$(run_lines)
        when="before the job"
        grep -qa '|ricerca ' <<<"$run_text" && when="during the listing"
        grep -qa '|windeltree ' <<<"$run_text" && when="during the deletion"
    elif ((ended)); then
        when="after vorla ended, while its run was reported"
    else
        when="before vorla started"
    fi
    if ((!summarized)); then
        summarized=1
        stayed=-1 stayed_listed=0
        if [[ $when == "during the deletion" ]]; then
            report_leftovers "$run_text" || true
            report_counts "$run_text"
        fi
        local left=''
        ((dir_fd >= 0)) && left="; $(find "/proc/self/fd/$dir_fd/" -mindepth 1 -maxdepth 1 -printf . 2>/dev/null | wc -c) entries stay"
        say_out 4 "run: stopped by SIG$signal $when$left in ${dir:-the directory} (exit code $((128 + number)))"
    fi
    exit $((128 + number))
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

# The log lines of this run, $1, in UTF-8: in full with --verbose or when short, otherwise on a
# terminal the first and last lines, the count and where the whole log is; off a terminal none (the
# counts say where it is).
print_log() {
    local lines count
    if ((log_fd < 0)); then
        say_out 6 "no log was written ($log)"
        return
    fi
    ((brief)) && return
    lines=$(log_to_utf8 <<<"$1")
    [[ -n $1 ]] || lines=''
    count=$(printf '%s' "$1" | wc -l)
    if ((verbose)) || [[ ! -t 1 ]] || ((count <= SHORT_LOG_LINES)); then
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

# Names what is still in DIR after the deletion, each with why vorla could not delete it; off a
# terminal the first SHOWN_NAMES of them. Sets stayed and stayed_listed (those of vorla's listing in
# the log's text $1: a name outside the code page counts as listed, as Wine listed it under another
# spelling). False when something stayed.
report_leftovers() {
    local names name why device kind printed marked=0 shown=0
    local -A listed=()
    stayed=0 stayed_listed=0
    # The directory that was checked and bound, whatever its name leads to by now.
    mapfile -d '' names < <(cd -P "/proc/self/fd/$dir_fd" && find . -mindepth 1 -maxdepth 1 -printf '%y%f\0' |
        LC_ALL=C sort -z -k 1.2)
    ((${#names[@]} == 0)) && return 0
    stayed=${#names[@]}
    while IFS= read -r name; do listed[$name]=1; done < <(listed_names "$1")
    say_err 4 "run: ${#names[@]} entries are still in $dir after the deletion:"
    for name in "${names[@]}"; do
        kind=${name:0:1} name=${name:1}
        unspellable "$name" why
        reserved "$name" device
        printable_name printed "$name"
        if [[ -n ${listed[$printed]:-} || $why == *"outside the Windows code page"* ]]; then
            stayed_listed+=1
        fi
        case $kind in
            p) kind="a FIFO: Windows has no such file, vorla leaves it" ;;
            s) kind="a socket: Windows has no such file, vorla leaves it" ;;
            b | c) kind="a device node: Windows has no such file, vorla leaves it" ;;
            *) kind='' ;;
        esac
        [[ -n $why || -n $device ]] && marked=1
        ((brief && ++shown > SHOWN_NAMES)) && continue
        if [[ -n $why ]]; then
            join_into why "$why" ${device:+"$device"}
            say_err 4 "  $printed    <- Windows cannot spell this name: $why${kind:+; $kind}"
        elif [[ -n $device ]]; then
            say_err 4 "  $printed    <- Windows cannot use this name: $device${kind:+; $kind}"
        elif [[ -n $kind ]]; then
            say_err 4 "  $printed    <- $kind"
        else
            say_err 4 "  $printed"
        fi
    done
    ((shown > SHOWN_NAMES)) && say_err 4 "and $((shown - SHOWN_NAMES)) more (scripts/run.sh --verbose names them all)"
    if ((marked)); then
        say_err 4 "run: vorla cannot delete a name that Windows cannot spell or use, and the shell stops its" \
            "deletion at the first one; rename or delete those on Linux (rm -r -- NAME), then run again."
    fi
    return 1
}
