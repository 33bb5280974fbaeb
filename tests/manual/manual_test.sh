#!/usr/bin/env bash
# Runs the manual's blocks as they stand in its pages (tests/manual/blocks.sh finds them), and checks
# that every shell block is run or marked. Each case is a function case_NAME; CMake makes the test
# Manual.NAME of each case a page names ("<!-- run: NAME -->") and of each case_page_* here.
# The Windows blocks run under Wine from a batch file with CR LF line ends, as an administrator pastes
# them, in the suite's prefix, with C:\vorla\, C:\spool\ and C:\reports\ made for the case and removed.
#   manual_test.sh CASE
# The environment names the rest: VORLA_SOURCE_DIR, VORLA_MANUAL_WORK (a folder of the case's own),
# VORLA_WINE_RUN, VORLA_WINEPREFIX, VORLA_EXE, VORLA_LOG_EXE, VORLA_RECORDER, VORLA_OBJDUMP; for the MSI's
# blocks VORLA_MSI, VORLA_MSI_WORK (the installer tests' folder, whose prefix they copy), VORLA_WINE and
# VORLA_WINESERVER.
set -uo pipefail
(($# == 1)) || {
    echo "usage: manual_test.sh CASE" >&2
    exit 64
}
src=$VORLA_SOURCE_DIR
work=$VORLA_MANUAL_WORK
blocks="$src/tests/manual/blocks.sh"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# block CASE [N]: the text of the Nth block (1st by default) that the pages run with CASE. Each number
# read is kept, so that a block the case never reads fails the case.
block() {
    local text
    echo "${2:-1}" >>"$work/blocks-read"
    text=$(bash "$blocks" text "$src" "$1" "${2:-1}")
    [[ -n $text ]] || {
        echo "FAIL: no block of the pages is run by case $1${2:+ (number $2)}" >&2
        exit 1
    }
    printf '%s\n' "$text"
}

# --- Windows blocks under Wine ---
drive_c="${VORLA_WINEPREFIX:-}/drive_c"
# The folders the Windows blocks name, made for the case and gone after it.
made=("$drive_c/vorla" "$drive_c/spool" "$drive_c/reports" "$drive_c/manual-bin" "$drive_c/Program Files/windows_exporter")
clean_drive_c() { rm -rf "${made[@]}"; }
# windows_folders: C:\vorla\ with the package's programs, C:\spool\, and schtasks and icacls as the
# suite's recorder in C:\manual-bin\, which the batch file puts first on PATH.
windows_folders() {
    trap clean_drive_c EXIT
    clean_drive_c
    mkdir -p "$drive_c/vorla" "$drive_c/spool" "$drive_c/manual-bin"
    cp "$VORLA_EXE" "$VORLA_LOG_EXE" "$src/package/vorla-task.xml" "$src/package/schedule-example.cmd" "$drive_c/vorla/"
    cp "$VORLA_RECORDER" "$drive_c/manual-bin/schtasks.exe"
    cp "$VORLA_RECORDER" "$drive_c/manual-bin/icacls.exe"
}
# recorded PROGRAM: the arguments each call of the recorder as PROGRAM was given, one call a line,
# blanks between them as one (a line continued with ^ keeps the next line's indent).
recorded() {
    tr -d '\r' <"$drive_c/manual-bin/$1.exe.log" 2>/dev/null | sed -E 's/^("[^"]*"|[^ ]*) *//; s/ +$//' | tr -s ' '
}
# run_batch NAME [DIR]: runs NAME.cmd, written from stdin with CR LF line ends, in the Windows folder
# DIR (C:\vorla by default), with wine_cmd (the suite's prefix by default). A reader sees each command
# fail, not only the last: the batch ends at the first command (a line not continued with ^) that ends
# with other than 0, with its exit code, and names its line; else with that of its last command.
wine_cmd=("${VORLA_WINE_RUN:-}")
run_batch() {
    local file="$work/$1.cmd"
    {
        printf '@set PATH=C:\\manual-bin;%%PATH%%\n'
        printf 'cd /d %s\n' "${2:-C:\\vorla}"
        awk '{ print }
             !/\^$/ && !/^[ \t]*$/ { printf "@if %%errorlevel%% neq 0 (echo manual_test.sh: line %d of the block ended with %%errorlevel%% & exit /b %%errorlevel%%)\n", NR }'
        printf '@exit /b %%errorlevel%%\n'
    } | sed 's/$/\r/' >"$file"
    (cd "$work" && timeout 300 "${wine_cmd[@]}" cmd /c "$(basename "$file")" </dev/null >"$work/$1.out" 2>&1)
}

# `C:\vorla\vorla.exe C:\spool\ 100` empties a C:\spool\ over 100 MB and logs the run beside itself.
case_windows_vorla() {
    windows_folders
    truncate -s 101000000 "$drive_c/spool/scan.pdf"
    mkdir "$drive_c/spool/old"
    : >"$drive_c/spool/old/page.pdf"
    block windows_vorla | run_batch vorla
    local rc=$?
    ((rc == 0)) || fail "the block ended with $rc, not 0: $(cat "$work/vorla.out")"
    [[ -d $drive_c/spool && -z $(ls -A "$drive_c/spool") ]] || fail "C:\\spool\\ is not empty: $(ls -A "$drive_c/spool")"
    grep -q 'windeltree C:\\spool\\' "$drive_c/vorla/vorla.LOG" 2>/dev/null || fail "vorla.LOG shows no deletion of C:\\spool\\"
}

# mkdir and both icacls lines (the second continued with ^), with icacls recorded.
case_windows_folder() {
    windows_folders
    rm -rf "$drive_c/vorla"
    block windows_folder | run_batch folder 'C:\'
    local rc=$?
    ((rc == 0)) || fail "the block ended with $rc: $(cat "$work/folder.out")"
    [[ -d $drive_c/vorla ]] || fail "no C:\\vorla made"
    local want
    want=$(printf '%s\n' 'C:\vorla /setowner "*S-1-5-32-544" /T /C' \
        'C:\vorla /inheritance:r /grant:r "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-18:(OI)(CI)F" "vorla-task:(OI)(CI)M" "*S-1-5-32-545:(OI)(CI)RX"')
    local got
    got=$(recorded icacls)
    [[ $got == "$want" ]] || fail "icacls was given:"$'\n'"$got"$'\n'"not:"$'\n'"$want"
}

# vorla-log.exe on a log of every outcome, to the console, to C:\reports\vorla.html and vorla.csv, and
# its metrics into windows_exporter's textfile folder (made here, as windows_exporter's install makes it).
case_windows_vorla_log() {
    windows_folders
    local prom="$drive_c/Program Files/windows_exporter/textfile_inputs"
    mkdir -p "$prom"
    cp "$src/tests/reader/logs/outcomes.LOG" "$drive_c/vorla/vorla.LOG"
    block windows_vorla_log | run_batch vorla_log
    local rc=$?
    ((rc == 0)) || fail "the block ended with $rc: $(cat "$work/vorla_log.out")"
    grep -q '<html' "$drive_c/reports/vorla.html" 2>/dev/null || fail "no page C:\\reports\\vorla.html"
    [[ $(grep -c . "$drive_c/reports/vorla.csv" 2>/dev/null) -gt 1 ]] || fail "no runs in C:\\reports\\vorla.csv"
    grep -q 'emptied' "$work/vorla_log.out" || fail "the console shows no emptied run: $(cat "$work/vorla_log.out")"
    grep -q '^vorla_last_run_outcome{' "$prom/vorla.prom" 2>/dev/null || fail "no metrics in $prom/vorla.prom"
    [[ ! -e $prom/vorla.prom.tmp ]] || fail "vorla.prom.tmp is left beside vorla.prom"
}

# The schtasks /Create line, as README.md gives it and as schedule-example.cmd runs it.
case_windows_schedule() {
    windows_folders
    local line
    line=$(block windows_schedule)
    printf '%s\n' "$line" | run_batch schedule
    local rc=$?
    ((rc == 0)) || fail "the block ended with $rc: $(cat "$work/schedule.out")"
    local want=${line#schtasks }
    [[ $(recorded schtasks) == "$want" ]] || fail "schtasks was given \"$(recorded schtasks)\", not \"$want\""
    cmp -s "$drive_c/manual-bin/schtasks.exe.xml" "$src/package/vorla-task.xml" ||
        fail "schtasks was not given vorla-task.xml"
    rm -f "$drive_c/manual-bin/schtasks.exe.log"
    # The script quotes its arguments and names the definition beside itself: the same command.
    printf 'call schedule-example.cmd vorla-task\n' | run_batch schedule_example
    local ran
    ran=$(recorded schtasks | head -n 1 | sed 's/"//g; s/C:\\vorla\\//g')
    [[ $ran == "$want" ]] || fail "schedule-example.cmd vorla-task runs \"$ran\", not README.md's \"$want\""
}

# /Run, /Query and /Delete, their comments left to cmd.
case_windows_schtasks() {
    windows_folders
    block windows_schtasks | run_batch schtasks
    local rc=$?
    ((rc == 0)) || fail "the block ended with $rc: $(cat "$work/schtasks.out")"
    local want
    want=$(printf '%s\n' '/Run /TN vorla' '/Query /TN vorla /V /FO LIST' '/Delete /TN vorla /F')
    [[ $(recorded schtasks) == "$want" ]] || fail "schtasks was given:"$'\n'"$(recorded schtasks)"
}

# reg add registers the event source with vorla.exe as its message file; reg delete removes it.
case_windows_event_source() {
    windows_folders
    local key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\vorla'
    block windows_event_source 1 | run_batch reg_add
    local rc=$?
    ((rc == 0)) || fail "reg add ended with $rc: $(cat "$work/reg_add.out")"
    local value
    value=$("$VORLA_WINE_RUN" reg query "$key" /v EventMessageFile </dev/null 2>/dev/null | tr -d '\r')
    grep -Eq 'EventMessageFile +REG_EXPAND_SZ +C:\\vorla\\vorla.exe$' <<<"$value" ||
        fail "the source's value is not C:\\vorla\\vorla.exe: $value"
    block windows_event_source 2 | run_batch reg_delete
    rc=$?
    ((rc == 0)) || fail "reg delete ended with $rc: $(cat "$work/reg_delete.out")"
    "$VORLA_WINE_RUN" reg query "$key" </dev/null >/dev/null 2>&1 && {
        fail "the source is still registered"
        "$VORLA_WINE_RUN" reg delete "$key" /f </dev/null >/dev/null 2>&1
    }
}

# deploying.md's msiexec lines, one by one, in a prefix of the case's own (a copy of the one the
# installer's tests make) with the recorder as schtasks and icacls in both system folders: the
# install with a task, the uninstall, the install without a task, and the uninstall again.
case_msiexec_deploy() {
    # shellcheck source=scripts/wineprefix.sh
    source "$src/scripts/wineprefix.sh"
    wine_environment C.UTF-8 -all "schtasks.exe,icacls.exe=n"
    export WINEARCH=win64 WINEPREFIX=$work/prefix
    # The installer takes only an account the system knows, and Wine knows
    # one, its user, by the name it is started with: the page's vorla-task.
    export USER=vorla-task
    local pristine=$VORLA_MSI_WORK/pristine
    mkdir -p "$VORLA_MSI_WORK"
    (
        flock 8
        [[ -f $pristine/system.reg ]] || init_wine_prefix "$pristine" unmanaged || exit 1
        "$VORLA_WINESERVER" -k >/dev/null 2>&1
        rm -rf "$WINEPREFIX"
        cp -a "$pristine" "$WINEPREFIX"
    ) 8>"$VORLA_MSI_WORK/.lock" || {
        fail "cannot make the prefix $WINEPREFIX"
        return
    }
    trap '"$VORLA_WINESERVER" -k >/dev/null 2>&1' EXIT
    local c=$WINEPREFIX/drive_c dir
    for dir in system32 syswow64; do
        cp "$VORLA_RECORDER" "$c/windows/$dir/schtasks.exe"
        cp "$VORLA_RECORDER" "$c/windows/$dir/icacls.exe"
    done
    mkdir -p "$c/spool"
    cp "$VORLA_MSI" "$work/"
    wine_cmd=("$VORLA_WINE")
    local here
    here=$(printf 'Z:%s' "${work//\//\\}")
    # recorded_in PROGRAM: what the recorder was given as PROGRAM since the last look.
    recorded_in() {
        cat "$c"/windows/system32/"$1".exe.log "$c"/windows/syswow64/"$1".exe.log 2>/dev/null | tr -d '\r'
        rm -f "$c"/windows/system32/"$1".exe.log "$c"/windows/syswow64/"$1".exe.log
    }
    local with_task without_task uninstall rc
    # Three lines, each run here: a line more would be one that no case runs.
    [[ $(block msiexec_deploy | grep -c .) == 3 ]] ||
        fail "deploying.md's msiexec block has not three lines, the install with a task, without one and the uninstall"
    with_task=$(block msiexec_deploy | sed -n 1p)
    # The SID Wine gives its one user.
    local sid=S-1-5-21-0-0-0-1000
    without_task=$(block msiexec_deploy | sed -n 2p)
    uninstall=$(block msiexec_deploy | sed -n 3p)
    listing() { (cd "$c/vorla" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' '); }

    printf '%s\n' "$with_task" | run_batch install_task "$here"
    rc=$?
    ((rc == 0)) || fail "\"$with_task\" ended with $rc (see $work/vorla-install.log)"
    [[ -f $c/vorla/vorla.exe ]] || fail "no C:\\vorla\\vorla.exe after \"$with_task\""
    grep -q '/Create /TN vorla /XML ' <<<"$(recorded_in schtasks)" || fail "\"$with_task\" registered no task"
    # By its SID, as the installer resolved it (Wine's user's).
    grep -qF "\"*$sid:(OI)(CI)M\"" <<<"$(recorded_in icacls)" || fail "\"$with_task\" gave the task's account no Modify"

    printf '%s\n' "$uninstall" | run_batch uninstall "$here"
    rc=$?
    ((rc == 0)) || fail "\"$uninstall\" ended with $rc (see $work/vorla-uninstall.log)"
    [[ -z $(listing) ]] || fail "\"$uninstall\" left $(listing)"
    grep -q '/Delete /TN vorla /F' <<<"$(recorded_in schtasks)" || fail "\"$uninstall\" deleted no task"

    printf '%s\n' "$without_task" | run_batch install "$here"
    rc=$?
    ((rc == 0)) || fail "\"$without_task\" ended with $rc"
    [[ -f $c/vorla/vorla.exe ]] || fail "no C:\\vorla\\vorla.exe after \"$without_task\""
    [[ -z $(recorded_in schtasks) ]] || fail "\"$without_task\" ran schtasks"
    printf '%s\n' "$uninstall" | run_batch uninstall_again "$here"
    rc=$?
    ((rc == 0)) || fail "\"$uninstall\" ended with $rc after the install without a task"
    [[ -z $(listing) ]] || fail "\"$uninstall\" left $(listing) after the install without a task"
    "$VORLA_WINESERVER" -k >/dev/null 2>&1
    ((failures == 0)) && rm -rf "$WINEPREFIX"
}

# --- Linux blocks ---

# BUILD.md's README.txt line, in a copy of the pages it reads: the ZIP's README.txt of this version.
case_readme_text() {
    local copy="$work/source"
    rm -rf "$copy"
    mkdir -p "$copy/package"
    cp -r "$src/README.md" "$src/CMakeLists.txt" "$src/docs" "$copy/"
    cp "$src/package/ReadmeText.cmake" "$copy/package/"
    (cd "$copy" && bash -e <<<"$(block readme_text)") || fail "the block failed"
    local version
    version=$(sed -n 's/^set(VORLA_VERSION \(.*\))$/\1/p' "$src/CMakeLists.txt")
    [[ $(head -n 1 "$copy/README.txt" 2>/dev/null) == "vorla $version"$'\r' ]] ||
        fail "README.txt is not titled \"vorla $version\": $(head -n 1 "$copy/README.txt" 2>/dev/null)"
    grep -q 'install-folder.cmd' "$copy/README.txt" || fail "the ZIP's README.txt does not name install-folder.cmd"
    rm -rf "$copy"
}

# run.sh on /srv/spool, which is a throwaway folder in a mount namespace of the test's own (a
# tmpfs over /srv), over its limit, beside a canary.
case_linux_run() {
    [[ $(id -u) == 0 ]] || {
        echo "SKIP: a mount namespace needs root" >&2
        exit 77
    }
    local line
    line=$(block linux_run)
    # shellcheck disable=SC2016 # expanded by the shell inside the namespace
    unshare --mount --propagation private bash -c '
        set -e
        mount -t tmpfs -o size=300m vorla-manual /srv
        mkdir /srv/spool /srv/canary
        truncate -s 101000000 /srv/spool/scan.pdf
        echo keep >/srv/canary/keep
        cd "$1"
        set +e
        bash -e -o pipefail -c "$2" >"$3/linux_run.out" 2>&1
        rc=$?
        ls -A /srv/spool >"$3/spool.left"
        cat /srv/canary/keep >"$3/canary"
        exit $rc' sh "$src" "$line" "$work"
    local rc=$?
    ((rc == 0)) || fail "the block ended with $rc: $(cat "$work/linux_run.out")"
    [[ ! -s $work/spool.left ]] || fail "/srv/spool still holds $(cat "$work/spool.left")"
    [[ $(cat "$work/canary" 2>/dev/null) == keep ]] || fail "the canary beside /srv/spool changed"
}

# The dry run's transcript: the command after "$ " runs on a /srv/spool (a tmpfs in a mount namespace
# of the test's own) made from the figures the transcript shows, files and subdirectories holding
# sparse files, and prints exactly the lines shown.
case_linux_dry_run() {
    [[ $(id -u) == 0 ]] || {
        echo "SKIP: a mount namespace needs root" >&2
        exit 77
    }
    local text command shown total entries dirs below
    text=$(block linux_dry_run)
    command=$(sed -n '1s/^\$ //p' <<<"$text")
    shown=$(sed 1d <<<"$text")
    total=$(sed -n 's/^total of the top-level entries: \([0-9]*\) bytes.*/\1/p' <<<"$shown")
    entries=$(sed -n 's/.*, in \([0-9]*\) entries, \([0-9]*\) of them subdirectories.*/\1/p' <<<"$shown")
    dirs=$(sed -n 's/.*, in \([0-9]*\) entries, \([0-9]*\) of them subdirectories.*/\2/p' <<<"$shown")
    below=$(sed -n 's/^in subdirectories, which the limit does not see: \([0-9]*\) bytes$/\1/p' <<<"$shown")
    if [[ -z $command || -z $total || -z $entries || -z $dirs || -z $below ]] || ((dirs < 1 || entries <= dirs)); then
        fail "the transcript gives no command after \"\$ \" or not the figures to make its directory from"
        return
    fi
    # shellcheck disable=SC2016 # expanded by the shell inside the namespace
    unshare --mount --propagation private bash -c '
        set -e
        mount -t tmpfs -o size=16m vorla-manual /srv
        mkdir /srv/spool
        files=$(($2 - $3))
        for ((i = 1; i <= files; i++)); do
            truncate -s $(($1 / files + (i == 1 ? $1 % files : 0))) /srv/spool/scan-$i.pdf
        done
        for ((i = 1; i <= $3; i++)); do
            mkdir /srv/spool/sub-$i
            truncate -s $(($4 / $3 + (i == 1 ? $4 % $3 : 0))) /srv/spool/sub-$i/page.pdf
        done
        cd "$5"
        bash -c "$6" >"$7/dry_run.out" 2>&1 || true' sh "$total" "$entries" "$dirs" "$below" "$src" "$command" "$work" ||
        fail "could not make the directory"
    [[ $(cat "$work/dry_run.out") == "$shown" ]] ||
        fail "the dry run printed"$'\n'"$(cat "$work/dry_run.out")"$'\n'"not what the page shows:"$'\n'"$shown"
}

# --- the pages themselves ---

# The pages' words without markup, one line: what a sentence says across its line breaks.
page_text() { tr '\n' ' ' <"$src/$1" | tr -s ' ' | tr -d '`'; }

# The DLLs that README.md and tests/README.md say vorla.exe imports are those the built program imports.
case_page_imports() {
    local built said page
    built=$("$VORLA_OBJDUMP" -p "$VORLA_EXE" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' |
        sed 's/\.dll$//' | sort -u | tr '\n' ' ')
    [[ -n $built ]] || fail "objdump shows no import of $VORLA_EXE"
    for page in README.md tests/README.md; do
        local sentence='s/.* it imports only \(.*\) and delays no import.*/\1/p'
        [[ $page == README.md ]] && sentence='s/.*loads before that, with vorla itself (\([^)]*\)).*/\1/p'
        said=$(page_text "$page" | sed -n "$sentence")
        [[ -n $said ]] || {
            fail "$page: no sentence that lists the DLLs vorla.exe imports"
            continue
        }
        said=$(tr '[:upper:], ' '[:lower:]\n\n' <<<"$said" | grep -vxE 'and|for|the|event|log|' | sort -u | tr '\n' ' ')
        [[ $said == "$built" ]] || fail "$page says vorla.exe imports $said; it imports $built"
    done
}

# Every package the pages name (vorla-X.Y.Z...) is of the one version, CMakeLists.txt's VORLA_VERSION.
case_page_version() {
    local version page name
    version=$(sed -n 's/^set(VORLA_VERSION \(.*\))$/\1/p' "$src/CMakeLists.txt")
    [[ -n $version ]] || fail "CMakeLists.txt sets no VORLA_VERSION"
    while read -r page; do
        while read -r name; do
            [[ -z $name || $name == "vorla-$version" ]] || fail "$page names $name; the version is $version"
        done < <(grep -oE 'vorla-[0-9]+(\.[0-9]+)+' "$src/$page" | sort -u)
    done < <(cd "$src" && printf '%s\n' README.md docs/*.md BUILD.md CONTRIBUTING.md tests/README.md bench/README.md CMakePresets.json)
    grep -q "$version" "$src/CMakePresets.json" && fail "CMakePresets.json types the version a second time"
    # The file version a detection rule reads, as docs/deploying.md gives it.
    grep -qF "\`$version.0\` for version $version" "$src/docs/deploying.md" ||
        fail "docs/deploying.md does not give $version.0 as the file version of version $version"
}

# The programs package.sh signs are those BUILD.md's signing and CHANGELOG.md's line on it name.
case_page_signed() {
    local signed said
    signed=$(sed -n 's/^sign_file "[^"]*\/\([^/"]*\.exe\)"$/\1/p' "$src/scripts/package.sh" | sort -u | tr '\n' ' ')
    [[ -n $signed ]] || fail "scripts/package.sh signs no program"
    said=$(sed -n '/^### Signing$/,/^| /p' "$src/BUILD.md" | grep -oE '[a-z-]+\.exe' | sort -u | tr '\n' ' ')
    [[ $said == "$signed" ]] || fail "BUILD.md says package.sh signs $said; it signs $signed"
    said=$(grep -F 'scripts/sign.sh' "$src/CHANGELOG.md" | grep -oE '[a-z-]+\.exe' | sort -u | tr '\n' ' ')
    [[ $said == "$signed" ]] || fail "CHANGELOG.md says the release signs $said; package.sh signs $signed"
}

# README.md's table of exit codes holds exactly the codes of core/exitcode.h.
case_page_exit_codes() {
    local table code
    table=$(sed -n '/^### Exit codes$/,/^###* /p' "$src/README.md" | sed -n 's/^| \([0-9][0-9]*\) |.*/\1/p' | tr '\n' ' ')
    code=$(sed -n 's/^ *[A-Za-z]* = \([0-9][0-9]*\),$/\1/p' "$src/core/exitcode.h" | tr '\n' ' ')
    [[ -n $code ]] || fail "core/exitcode.h defines no code"
    [[ $table == "$code" ]] || fail "README.md's exit codes are $table; core/exitcode.h's are $code"
}

# reading-the-log.md's "real log" is laid out as vorla lays out one: its banner and the empty lines
# after it, and those between two runs, as in a log the real vorla.exe wrote (tests/reader/logs/).
case_page_sample_log() {
    local sample real
    sample=$(awk '/^```text$/ { on = 1; next } on && /^```$/ { exit } on' "$src/docs/reading-the-log.md")
    real=$(tr -d '\r' <"$src/tests/reader/logs/outcomes.LOG")
    # The lines up to the first run's start, and from the end of a run to the next one's start, digits
    # and the runs' own lines left out.
    shape() {
        awk '/Start Up AGENTE$/ { print "start"; if (++runs == 2) exit; skip = 1; next }
             /ShutDown Agente of vorla$/ { print "shutdown"; skip = 0; next }
             skip { next }
             { gsub(/[0-9]/, "0"); print }' <<<"$1"
    }
    [[ -n $sample ]] || fail "docs/reading-the-log.md has no text block"
    [[ "$(shape "$sample")" == "$(shape "$real")" ]] ||
        fail "docs/reading-the-log.md's log is laid out as"$'\n'"$(shape "$sample")"$'\n'"vorla writes"$'\n'"$(shape "$real")"
}

# blocks.sh finds every fence a reader's viewer shows as a block, and a mark only on the line before it:
# tildes, four backticks holding three, an indented fence in a list item, a marker cut off by text.
case_page_blocks_of_every_fence() {
    local pages=$work/pages
    rm -rf "$pages"
    mkdir -p "$pages/docs" "$pages/tests" "$pages/bench"
    touch "$pages/BUILD.md" "$pages/CONTRIBUTING.md" "$pages/tests/README.md" "$pages/bench/README.md"
    cat >"$pages/docs/a.md" <<'EOF'
~~~sh
rm -rf /srv/spool
~~~

<!-- not run: a reason -->
````bash
```
echo inside
````

- an item:

  ```console
  $ ls
  ```

<!-- run: a_case -->
text between

```cmd
dir
```

<!-- run by tests/a_test.sh -->
~~~~ powershell
Get-Item .
~~~~

```text
$ not a command
```
EOF
    # shellcheck disable=SC2016 # the backticks are a fence of the page
    printf '<!-- not run: windows -->\r\n```bat\r\ndir\r\n```\r\n' >"$pages/README.md"
    local want got
    want=$(printf '%s\t%s\n' README.md:2 not-run:windows docs/a.md:1 unmarked docs/a.md:6 not-run:'a reason' \
        docs/a.md:13 unmarked docs/a.md:20 unmarked docs/a.md:25 run-by:tests/a_test.sh docs/a.md:29 other)
    got=$(bash "$blocks" list "$pages")
    [[ $got == "$want" ]] || fail "blocks.sh lists"$'\n'"$got"$'\n'"not"$'\n'"$want"
    [[ $(bash "$blocks" by "$pages" tests/a_test.sh 1) == 'Get-Item .' ]] || fail "blocks.sh by gives the wrong text"
    rm -rf "$pages"
}

# CONTRIBUTING.md's source layout: a row for every folder of the checkout, and every file or folder
# that the table names in backticks is there: a path from the checkout or from the row's own folders,
# a bare file name anywhere in the checkout.
case_page_source_layout() {
    local table dir name row folders found
    table=$(sed -n '/^## Source layout$/,/^## /p' "$src/CONTRIBUTING.md" | grep '^| `')
    [[ -n $table ]] || fail "CONTRIBUTING.md has no source layout table"
    while read -r dir; do
        grep -q "^| [^|]*\`$dir/" <<<"$table" || fail "CONTRIBUTING.md's source layout has no row for $dir/"
    done < <(cd "$src" && find . -mindepth 1 -maxdepth 1 -type d ! -name .git ! -name 'build*' -printf '%P\n' | sort)
    while IFS= read -r row; do
        folders=$(cut -d'|' -f2 <<<"$row" | grep -oE '`[^`]+/`' | tr -d '`')
        while read -r name; do
            [[ -n $name ]] || continue
            found=
            if [[ $name == */* ]]; then
                [[ -e $src/$name ]] && found=1
                for dir in $folders; do
                    [[ -e $src/$dir$name ]] && found=1
                done
            else
                [[ -n $(find "$src" -path "$src/build*" -prune -o -name "$name" -print -quit) ]] && found=1
            fi
            [[ -n $found ]] || fail "CONTRIBUTING.md's source layout names $name (row $(tr '\n' ' ' <<<"$folders")), which is not there"
        done < <(cut -d'|' -f3- <<<"$row" | grep -oE '`[A-Za-z0-9_./-]+\.(cpp|h|in|cmake|sh|py|cmd|xml|wxs|rc|mc|md|yml|ico)`|`[A-Za-z0-9_./-]+/`' |
            tr -d '`' | sort -u)
    done <<<"$table"
}

# Every shell block of the pages is run by a case here or marked with why it cannot run.
case_page_every_block_run_or_marked() {
    local list where state
    list=$(bash "$blocks" list "$src") || fail "blocks.sh list failed"
    while IFS=$'\t' read -r where state; do
        case $state in
        unmarked) fail "$where: a shell block neither run (<!-- run: CASE -->) nor marked (<!-- not run: WHY -->)" ;;
        run:*) declare -F "case_${state#run:}" >/dev/null || fail "$where: no case case_${state#run:} in manual_test.sh runs it" ;;
        run-by:*)
            # The script reads the block through blocks.sh by, under its own name.
            grep -qF "blocks.sh\" by \"\$here/../..\" ${state#run-by:} " "$src/${state#run-by:}" 2>/dev/null ||
                fail "$where: ${state#run-by:} does not read its block with blocks.sh by"
            ;;
        esac
    done <<<"$list"
}

mkdir -p "$work"
declare -F "case_$1" >/dev/null || {
    echo "FAIL: manual_test.sh has no case case_$1" >&2
    exit 1
}
rm -f "$work/blocks-read"
"case_$1"
# Every block the pages mark with the case was run by it, not only the first.
n=0
while IFS=$'\t' read -r where state; do
    [[ $state == "run:$1" ]] || continue
    n=$((n + 1))
    grep -qx "$n" "$work/blocks-read" 2>/dev/null || fail "$where: marked \"run: $1\", but the case never runs it (block $n)"
done < <(bash "$blocks" list "$src")
((failures == 0)) || exit 1
echo passed
