#!/usr/bin/env bash
# vorla.exe under Wine, started directly (no launcher, no sandbox), on trees that have led Wine's
# shell out of the directory it was given: a path inside the tree too long for it (it then works
# relative to the current directory) and names of dots and blanks only ("w\..." is read as "w\..").
# Each case has a throwaway tree of its own, the current directory inside it: the watched w/, the
# current directory cwd/ and the parent itself hold canaries, and links in both lead to target/.
# Also here, from the Linux side: a directory too long to list, a run without a display, a file the
# file system says it deleted but kept, and links inside the watched tree (run in a sandbox in which
# only the throwaway tree can be written), and the mitigation vorla asks for at start.
#   contained_test.sh WINE_RUN VORLA_EXE WORK_DIR CASE
# CASE: the NAME of one of the functions case_NAME below, SUITE_TEST, which CMake finds and runs as the
# test SUITE.TEST.
# shellcheck disable=SC2317 # the helpers and cases, which the last lines call by name
set -uo pipefail
# shellcheck source=tests/lib/testlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/testlib.sh"

(($# == 4)) || {
    echo "usage: contained_test.sh WINE_RUN VORLA_EXE WORK_DIR CASE" >&2
    exit 64
}
wine_run=$1 exe=$2 work=$3 test_name=$4
[[ -n ${DISPLAY:-} ]] || skip "no DISPLAY"

# A fresh tree $work/$1 with vorla.exe, the watched w/, and the canaries around it.
make_tree() {
    root=$work/$1
    rm -rf "$root"
    mkdir -p "$root/w" "$root/cwd/sub" "$root/target/inner" "$root/beside"
    cp "$exe" "$root/vorla.exe"
    printf 'canary\n' >"$root/cwd/canary.dat"
    printf 'canary\n' >"$root/cwd/sub/canary.dat"
    printf 'canary\n' >"$root/target/canary.dat"
    printf 'canary\n' >"$root/target/inner/canary.dat"
    printf 'canary\n' >"$root/beside/canary.dat"
    printf 'canary\n' >"$root/parent-canary.dat"
    ln -s ../target "$root/cwd/link"
    ln -s target "$root/link"
    truncate -s 2000000 "$root/w/big.dat"
}

# Everything in the tree but w/ and the log.
outside() {
    snapshot "$root" | grep -v -e '^\./w[/|]' -e ' \./w/' -e '^\./vorla\.LOG|' -e ' \./vorla\.LOG$'
}

# Runs vorla.exe on $1 (a Windows path) with limit $2 from cwd/, with the environment's changes
# $3... (for env), inside ${sandbox[@]} when that is set; sets $code and $texts.
sandbox=()
run_vorla() {
    local dir=$1 limit=$2
    shift 2
    code=0
    (cd "$root/cwd" && env "$@" timeout 60 "${sandbox[@]}" "$wine_run" "$root/vorla.exe" "$dir" "$limit") || code=$?
    texts=
    [[ -f $root/vorla.LOG ]] && texts=$(last_run_texts "$root/vorla.LOG")
}

windows() {
    local path=Z:${1//\//\\}
    printf '%s' "$path"
}

# The expected texts of a run: the head, the entry lines (sorted, as $texts is compared after
# sorting them), then the rest; the count line is made here.
job_texts() {
    local dir=$1 limit=$2 entries=$3 tail=$4 lines
    lines=$(printf '%s\n' "path = $dir" "size = $limit" "ricerca *.* in $dir"
        [[ -n $entries ]] && LC_ALL=C sort <<<"$entries"
        printf '%s\n' "$tail")
    printf '%s\n' "$lines" "Num. of messages: $(wc -l <<<"$lines")" "Num. of warnings: 0" "ShutDown Agente of vorla"
}

# Sets sandbox: what follows it sees the whole file system read-only but $work (the throwaway
# trees) and the suite's prefix, with a /tmp of its own that keeps the X sockets. Wine's server is
# the one that deletes (a file goes when the server closes it): a server started outside would
# delete anywhere, so the sandbox has its own. Wine looks for it under TMPDIR, here a folder among
# the trees, where each run finds the server the first run started, inside a sandbox of the same
# shape. A run that deletes through a link can reach nothing outside the trees.
make_sandbox() {
    local prefix=${VORLA_WINEPREFIX:?} uid
    command -v bwrap >/dev/null || skip "bwrap is missing"
    uid=$(id -u)
    # The trees' folder is bound, so it must be there before the first tree is made.
    mkdir -p "$work/wine-tmp" || fail "cannot make $work/wine-tmp"
    sandbox=(bwrap --die-with-parent --ro-bind / / --dev-bind /dev /dev --tmpfs /tmp)
    # A checkout under /tmp stays seen, read-only, through the sandbox's own /tmp.
    local dir
    for dir in "$(dirname "$wine_run")" "$(dirname "$exe")"; do
        [[ $dir == /tmp/* ]] && sandbox+=(--ro-bind "$dir" "$dir")
    done
    sandbox+=(--bind "$prefix" "$prefix" --bind "$work" "$work" --setenv TMPDIR "$work/wine-tmp")
    [[ -d /tmp/.X11-unix ]] && sandbox+=(--ro-bind /tmp/.X11-unix /tmp/.X11-unix)
    [[ -d /run/user/$uid ]] && sandbox+=(--bind "/run/user/$uid" "/run/user/$uid")
    "${sandbox[@]}" true || skip "no sandbox can be made here"
    on_exit silently "${sandbox[@]}" env WINEPREFIX="$VORLA_WINEPREFIX" wineserver -k
}

# $texts with its entry lines (between "ricerca" and "totsize=") sorted.
sorted_texts() {
    awk '/^ricerca / {print; inside = 1; next} /^totsize=/ {inside = 0} inside {print | "LC_ALL=C sort"; next}
        {close("LC_ALL=C sort"); print}' <<<"$texts"
}

# The entry w/$1, file or directory, and everything in it.
entry_state() {
    (
        cd "$root/w" || exit 1
        find "./$1" -printf '%p|%y|%s\n' | LC_ALL=C sort
        find "./$1" -type f -exec md5sum {} + | LC_ALL=C sort
    )
}

a200=$(printf 'a%.0s' {1..200})
b100=$(printf 'b%.0s' {1..100})
levels=$(printf '%s/' $(seq -f 'level%05g' 1 25))

case_Contained_DeepTreeKeepsTheShellInside() {
    # The shell is not given a tree holding a path it cannot hold; the single deletions take the
    # files at the top, the deep subdirectory stays whole, and the code says so. A part of the tree
    # that the program cannot walk (a name the code page cannot spell, as "??" or with a look-alike
    # "\") is not known to fit: the shell would walk it, lose the path and, working on in the
    # current directory, the watched one, walk into the same tree until its stack runs out.
    for form in wide levels unspellable unspellable_below look_alike_separator; do
        make_tree "deep_$form"
        case $form in
        wide) deep=$a200/$b100 top=$a200 listed=$top ;;
        levels) deep=$levels top=level00001 listed=$top ;;
        unspellable) deep=Жж/$a200/$b100 top=Жж listed='??' ;;
        unspellable_below) deep=plain/Жж/$a200/$b100 top=plain listed=$top ;;
        look_alike_separator) deep=ab＼cd/$a200/$b100 top=ab＼cd listed='ab\cd' ;;
        esac
        mkdir -p "$root/w/$deep"
        printf 'deep\n' >"$root/w/$deep/deep.dat"
        printf 'x\n' >"$root/w/$top/x.dat"
        before=$(outside)
        kept=$(cd "$root/w" && snapshot "$top")
        dir=$(windows "$root/w/")
        run_vorla "$dir" 0
        ((code == 2)) || fail "$form: exit code $code, wanted 2"
        want=$(job_texts "$dir" 0 $'. size=0\n.. size=0\n'"$listed size=0"$'\nbig.dat size=2000000' \
            "$(printf '%s\n' totsize=2000000 "windeltree $dir" "delete ${dir}big.dat" "file deleted: yes" \
                "fine cancellazione")")
        expect_text "$(sorted_texts)" "$want" "$form: the run's log"
        expect_text "$(ls -A "$root/w")" "$top" "$form: only the deep subdirectory stays"
        expect_text "$(cd "$root/w" && snapshot "$top")" "$kept" "$form: the deep subdirectory stays whole"
        expect_text "$(outside)" "$before" "$form: nothing outside w/ changes"
    done
}

case_Contained_PathsAtTheShellsLimitAndLookAlikeNamesKeepTheShellOut() {
    # At the shell's limit: an empty subdirectory whose full path has 256 characters ("\*.*" after it
    # makes 260, one too many) keeps the shell away, and at 255 it does not. A top-level file whose
    # full path is past the limit keeps it away too, and stays (no function of the code page reaches
    # it). A folder "ab＼cd" (fullwidth "\", listed as "ab\cd") beside a real ab/cd/: the walk by the
    # listed name would see ab/cd/, which fits, while the shell walks the look-alike's deep tree; the
    # same one level down.
    for form in path_256 path_255 long_top_name look_alike_beside_real look_alike_below; do
        make_tree "edges_$form"
        dir=$(windows "$root/w/")
        tail=$(printf '%s\n' totsize=2000000 "windeltree $dir" "delete ${dir}big.dat" "file deleted: yes" \
            "fine cancellazione")
        wanted_code=2
        case $form in
        path_256 | path_255)
            length=${form#path_} room=$((length - ${#dir} - 4))
            ((room > 0 && room <= 255)) || skip "$form: the work folder's path leaves no room for the name"
            top=sub
            mkdir -p "$root/w/sub/$(printf 'e%.0s' $(seq 1 "$room"))"
            entries='sub size=0'
            if ((length == 255)); then
                wanted_code=0 tail=$(printf '%s\n' totsize=2000000 "windeltree $dir" "fine cancellazione")
            fi
            ;;
        long_top_name)
            top=$(printf 'n%.0s' {1..240})
            printf 'long\n' >"$root/w/$top"
            entries="$top size=5"
            tail=${tail/totsize=2000000/totsize=2000005}
            ;;
        look_alike_beside_real)
            top=$'ab\nab＼cd'
            mkdir -p "$root/w/ab＼cd/$a200/$b100" "$root/w/ab/cd"
            printf 'deep\n' >"$root/w/ab＼cd/$a200/$b100/deep.dat"
            printf 'real\n' >"$root/w/ab/cd/real.dat"
            entries=$'ab size=0\nab\\cd size=0'
            ;;
        look_alike_below)
            top=x
            mkdir -p "$root/w/x/ab＼cd/$a200/$b100" "$root/w/x/ab/cd"
            printf 'deep\n' >"$root/w/x/ab＼cd/$a200/$b100/deep.dat"
            printf 'real\n' >"$root/w/x/ab/cd/real.dat"
            entries='x size=0'
            ;;
        esac
        before=$(outside)
        kept=$(cd "$root/w" && snapshot . | grep -v -e '^\./big\.dat|' -e ' \./big\.dat$' -e '^\.|')
        run_vorla "$dir" 0
        ((code == wanted_code)) || fail "$form: exit code $code, wanted $wanted_code"
        want=$(job_texts "$dir" 0 $'. size=0\n.. size=0\n'"$entries"$'\nbig.dat size=2000000' "$tail")
        expect_text "$(sorted_texts)" "$want" "$form: the run's log"
        if ((wanted_code == 0)); then
            expect_text "$(ls -A "$root/w")" "" "$form: the directory is emptied"
        else
            expect_text "$(find "$root/w" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)" "$(LC_ALL=C sort <<<"$top")" \
                "$form: what stays"
            expect_text "$(cd "$root/w" && snapshot . | grep -v -e '^\.|')" "$kept" "$form: it stays whole"
        fi
        expect_text "$(outside)" "$before" "$form: nothing outside w/ changes"
    done
}

case_Contained_NamesOfDotsAndBlanksKeepTheShellOut() {
    # While such a name is listed the shell is not given the directory at all: the single deletions
    # take the plain files, the entry of dots and blanks stays, and the code says so.
    number=0
    for entry in '...:dir' '....:dir' '.. :dir' '. .:dir' '...:file'; do
        name=${entry%:*} kind=${entry##*:} number=$((number + 1))
        make_tree "dots_$number"
        if [[ $kind == dir ]]; then
            mkdir "$root/w/$name"
            printf 'inside\n' >"$root/w/$name/inside.dat"
            size=0
        else
            printf 'dots\n' >"$root/w/$name"
            size=5
        fi
        before=$(outside)
        kept=$(entry_state "$name")
        dir=$(windows "$root/w/")
        run_vorla "$dir" 0
        ((code == 2)) || fail "'$name' ($kind): exit code $code, wanted 2"
        want=$(job_texts "$dir" 0 $'. size=0\n.. size=0\n'"$name size=$size"$'\nbig.dat size=2000000' \
            "$(printf '%s\n' totsize=2000005 "windeltree $dir" "delete ${dir}big.dat" "file deleted: yes" \
                "fine cancellazione")")
        [[ $kind == dir ]] && want=${want/totsize=2000005/totsize=2000000}
        expect_text "$(sorted_texts)" "$want" "'$name' ($kind): the run's log"
        expect_text "$(ls -A "$root/w")" "$name" "'$name' ($kind): only the entry of dots and blanks stays"
        expect_text "$(entry_state "$name")" "$kept" "'$name' ($kind): it stays whole"
        expect_text "$(outside)" "$before" "'$name' ($kind): nothing outside w/ changes"
    done
}

case_Contained_TreeGrownWhileTheShellDeletesKeepsItInside() {
    # A path too long for the shell that appears only while the shell deletes (after the program
    # looked at the tree): the shell loses it and works on in the current directory, which is then
    # the watched one. The subdirectory deleted first makes room for the tree to grow behind it.
    make_tree grown
    mkdir "$root/w/a-first" "$root/w/z-grown"
    (cd "$root/w/a-first" && seq -f 'f%05g' 1 3000 | xargs touch)
    before=$(outside)
    (
        for _ in $(seq 1 6000); do
            [[ -e $root/w/a-first/f00001 ]] || break
            sleep 0.005
        done
        mkdir -p "$root/w/z-grown/$a200/$b100"
        printf 'deep\n' >"$root/w/z-grown/$a200/$b100/deep.dat"
    ) &
    grower=$!
    run_vorla "$(windows "$root/w/")" 0
    wait "$grower"
    grep -aq '|windeltree ' "$root/vorla.LOG" || fail "grown: the shell was not asked"
    [[ -e $root/w/a-first/f00001 ]] && fail "grown: the shell had not begun when the run ended"
    ((code != 0)) || fail "grown: exit code 0, though the grown tree is still there"
    expect_text "$(outside)" "$before" "grown: nothing outside w/ changes"
}

case_ExitCode_OneForADirectoryThatCannotBeListed() {
    # A directory that cannot be listed was never measured: exit code 1 after the usual lines, and
    # nothing is deleted, whatever the limit.
    long=$(printf 'l%.0s' {1..250})
    for limit in 0 -1; do
        make_tree "too_long_$limit"
        mkdir "$root/$long"
        truncate -s 5000000 "$root/$long/big.dat"
        before=$(snapshot "$root" | grep -v -e '^\./vorla\.LOG|' -e ' \./vorla\.LOG$')
        dir=$(windows "$root/$long/")
        run_vorla "$dir" "$limit"
        ((code == 1)) || fail "too long, limit $limit: exit code $code, wanted 1"
        expect_text "$texts" "$(job_texts "$dir" "$limit" "" $'totsize=0\nfine cancellazione')" \
            "too long, limit $limit: the run's log"
        expect_text "$(snapshot "$root" | grep -v -e '^\./vorla\.LOG|' -e ' \./vorla\.LOG$')" "$before" \
            "too long, limit $limit: nothing deleted"
    done

    # There when the run starts, gone when the job looks.
    make_tree missing_at_the_tick
    before=$(outside)
    dir=$(windows "$root/w")
    code=0
    (cd "$root/cwd" && exec timeout 60 "$wine_run" "$root/vorla.exe" "$dir" 0) &
    runner=$!
    for _ in $(seq 1 200); do
        grep -aq '|size = 0' "$root/vorla.LOG" 2>/dev/null && break
        sleep 0.05
    done
    grep -aq '|ricerca ' "$root/vorla.LOG" && fail "missing at the tick: the job started before w/ was removed"
    rm -r "$root/w"
    wait "$runner" || code=$?
    ((code == 1)) || fail "missing at the tick: exit code $code, wanted 1"
    expect_text "$(last_run_texts "$root/vorla.LOG")" "$(job_texts "$dir\\" 0 "" $'totsize=0\nfine cancellazione')" \
        "missing at the tick: the run's log"
    expect_text "$(outside)" "$before" "missing at the tick: nothing else changes"
}

case_ExitCode_OneWhenNoWindowCanBeMade() {
    # No window can be made: the run ends with code 1 before its job.
    make_tree no_display
    # A Wine server started by a program without a display would keep a desktop without one, and
    # every later program of the prefix would fail as this one does: the desktop is started first.
    "$wine_run" cmd /c exit </dev/null >/dev/null 2>&1
    before=$(snapshot "$root" | grep -v -e '^\./vorla\.LOG|' -e ' \./vorla\.LOG$')
    run_vorla "$(windows "$root/w/")" 0 -u DISPLAY
    ((code == 1)) || fail "no display: exit code $code, wanted 1"
    grep -aq '|ricerca ' "$root/vorla.LOG" 2>/dev/null && fail "no display: the job ran"
    expect_text "$(snapshot "$root" | grep -v -e '^\./vorla\.LOG|' -e ' \./vorla\.LOG$')" "$before" \
        "no display: nothing deleted"
}

case_Contained_LinksKeepTheShellOutAndStay() {
    # Wine lists a Unix link to a directory as a directory that is a reparse point, with no tag: the
    # shell, which would delete what the link leads to, is not given the tree, the plain files go one
    # by one and the links stay. A link to a file looks like the file in a listing; the single
    # deletions do not delete through it either. In a sandbox: a fault here deletes outside w/.
    make_sandbox
    for form in top below file_and_directory case_only case_pair junction_name desktop_ini; do
        make_tree "links_$form"
        mkdir "$root/w/sub"
        printf 'own\n' >"$root/w/sub/own.dat"
        deleted='' gone=''
        case $form in
        top)
            ln -s ../target "$root/w/toplink"
            entries=$'toplink size=0\nsub size=0'
            ;;
        below)
            ln -s ../../target "$root/w/sub/link"
            entries='sub size=0'
            ;;
        file_and_directory)
            ln -s ../target "$root/w/toplink"
            ln -s ../target/canary.dat "$root/w/filelink"
            entries=$'toplink size=0\nsub size=0\nfilelink size=7' deleted=filelink
            ;;
        case_only)
            # A link to a file whose path differs from the link's own in case alone: on Linux that is
            # another folder.
            mkdir "$root/W"
            printf 'other\n' >"$root/W/x.dat"
            ln -s ../target "$root/w/toplink"
            ln -s ../W/x.dat "$root/w/x.dat"
            entries=$'toplink size=0\nsub size=0\nx.dat size=6' deleted=x.dat
            ;;
        case_pair)
            # On Linux, Data.txt and data.txt are two files: the link data.txt stays, which says
            # nothing of Data.txt, which goes.
            ln -s ../target "$root/w/toplink"
            printf 'data\n' >"$root/w/Data.txt"
            ln -s ../target/canary.dat "$root/w/data.txt"
            entries=$'toplink size=0\nsub size=0\nData.txt size=5\ndata.txt size=7' deleted=data.txt gone=Data.txt
            ;;
        junction_name)
            # The shell may take such a folder for the virtual folder its class names.
            mkdir "$root/w/sub/bin.{645FF040-5081-101B-9F08-00AA002F954E}"
            printf 'in\n' >"$root/w/sub/bin.{645FF040-5081-101B-9F08-00AA002F954E}/in.dat"
            entries='sub size=0'
            ;;
        desktop_ini)
            # Read-only (no write bit, as Wine shows it) and holding a desktop.ini.
            mkdir "$root/w/custom"
            printf '[.ShellClassInfo]\n' >"$root/w/custom/desktop.ini"
            chmod 555 "$root/w/custom"
            entries=$'custom size=0\nsub size=0'
            ;;
        esac
        before=$(outside)
        kept=$(cd "$root/w" && snapshot . | grep -v -e '^\./big\.dat|' -e ' \./big\.dat$')
        [[ -n $gone ]] && kept=$(grep -v -e "^\./$gone|" -e " \./$gone\$" <<<"$kept")
        dir=$(windows "$root/w/")
        run_vorla "$dir" 0
        ((code == 2)) || fail "$form: exit code $code, wanted 2"
        tail=$(printf '%s\n' "totsize=2000007" "windeltree $dir" "delete ${dir}big.dat" "file deleted: yes"
            [[ -n $gone ]] && printf '%s\n' "delete $dir$gone" "file deleted: yes"
            [[ -n $deleted ]] && printf '%s\n' "delete $dir$deleted" "file deleted: no"
            echo "fine cancellazione")
        case $form in
        file_and_directory) ;;
        case_only) tail=${tail/totsize=2000007/totsize=2000006} ;;
        case_pair) tail=${tail/totsize=2000007/totsize=2000012} ;;
        *) tail=${tail/totsize=2000007/totsize=2000000} ;;
        esac
        want=$(job_texts "$dir" 0 $'. size=0\n.. size=0\n'"$entries"$'\nbig.dat size=2000000' "$tail")
        # The single deletions are logged in the listing's order, which Linux decides.
        expect_text "$(sorted_texts | LC_ALL=C sort)" "$(LC_ALL=C sort <<<"$want")" "$form: the run's log"
        expect_text "$(cd "$root/w" && snapshot .)" "$kept" "$form: all but big.dat stays, links as links"
        expect_text "$(outside)" "$before" "$form: nothing outside w/ changes"
    done

    # The watched directory and its parent may well be customised folders themselves (system ones
    # holding a desktop.ini): that leads nowhere, and the shell empties the directory.
    make_tree links_customised
    printf '[.ShellClassInfo]\n' >"$root/w/desktop.ini"
    printf '[.ShellClassInfo]\n' >"$root/desktop.ini"
    (cd "$root" && "$wine_run" cmd /c 'attrib +s w & attrib +s .') </dev/null >/dev/null 2>&1
    before=$(outside)
    dir=$(windows "$root/w/")
    run_vorla "$dir" 0
    ((code == 0)) || fail "customised: exit code $code, wanted 0"
    expect_text "$(sorted_texts)" "$(job_texts "$dir" 0 $'. size=0\n.. size=0\nbig.dat size=2000000\ndesktop.ini size=18' \
        "$(printf '%s\n' totsize=2000018 "windeltree $dir" "fine cancellazione")")" "customised: the run's log"
    expect_text "$(ls -A "$root/w")" "" "customised: the directory is emptied"
    expect_text "$(outside)" "$before" "customised: nothing outside w/ changes"
}

case_Startup_RedirectionTrustIsAskedForAndHarmsNothing() {
    # Wine has SetProcessMitigationPolicy and takes every policy without doing anything: vorla asks
    # for redirection trust (policy 16, its 4-byte flags), and the run goes on as any other. Wine's
    # relay channel shows the call; its output (about 100 MB) is only read through.
    make_tree mitigation
    before=$(outside)
    dir=$(windows "$root/w/")
    (cd "$root/cwd" && VORLA_WINEDEBUG=-all,+relay timeout 120 "$wine_run" "$root/vorla.exe" "$dir" 0) 2>&1 |
        grep -a 'KERNEL32\.SetProcessMitigationPolicy(' >"$work/mitigation-calls.txt"
    code=${PIPESTATUS[0]}
    ((code == 0)) || fail "mitigation: exit code $code, wanted 0"
    expect_text "$(grep -o 'SetProcessMitigationPolicy([0-9a-f]*,[0-9a-f]*,[0-9a-f]*)' "$work/mitigation-calls.txt" |
        sed 's/,[0-9a-f]*,/,*,/')" "SetProcessMitigationPolicy(00000010,*,00000004)" "the policy asked for"
    texts=$(last_run_texts "$root/vorla.LOG")
    expect_text "$(sorted_texts)" "$(job_texts "$dir" 0 $'. size=0\n.. size=0\nbig.dat size=2000000' \
        "$(printf '%s\n' totsize=2000000 "windeltree $dir" "fine cancellazione")")" "mitigation: the run's log"
    expect_text "$(ls -A "$root/w")" "" "mitigation: the directory is emptied"
    expect_text "$(outside)" "$before" "mitigation: nothing outside w/ changes"
}

case_ExitCode_TwoForAFileThatStaysThoughReportedDeleted() {
    # Wine reports the deletion of an immutable file as done; the file stays, and the log says so.
    command -v chattr >/dev/null || skip "chattr is missing"
    make_tree immutable
    rm "$root/w/big.dat"
    truncate -s 2000000 "$root/w/kept.dat"
    on_exit silently chattr -i "$root/w/kept.dat"
    chattr +i "$root/w/kept.dat" 2>/dev/null || skip "chattr +i is not supported for $work"
    rm -f "$root/w/kept.dat" 2>/dev/null
    [[ -e $root/w/kept.dat ]] || skip "an immutable file can be deleted here"
    before=$(outside)
    dir=$(windows "$root/w/")
    run_vorla "$dir" 0
    ((code == 2)) || fail "immutable: exit code $code, wanted 2"
    expect_text "$(sorted_texts)" "$(job_texts "$dir" 0 $'. size=0\n.. size=0\nkept.dat size=2000000' \
        "$(printf '%s\n' totsize=2000000 "windeltree $dir" "delete ${dir}kept.dat" "file deleted: no" \
            "fine cancellazione")")" "immutable: the run's log"
    [[ -e $root/w/kept.dat ]] || fail "immutable: the file went"
    expect_text "$(outside)" "$before" "immutable: nothing outside w/ changes"
}

# The lines of the log $1 that are neither stamped nor one of the banner's fixed lines or the
# empty ones, and every bare CR or LF, each marked; nothing for a log whose every line is whole.
odd_log_lines() {
    local LC_ALL=C line
    while IFS= read -r line || [[ -n $line ]]; do
        if [[ $line != *$'\r' ]]; then
            printf '<no CR LF>%s\n' "$line"
            continue
        fi
        line=${line%$'\r'}
        [[ $line == *$'\r'* ]] && printf '<bare CR>%s\n' "$line"
        [[ $line =~ ^1\|[0-9]{2}\.[0-9]{2}\.[0-9]{4}\|[0-9]{2}:[0-9]{2}:[0-9]{2}\|[^$'\r']*$ ]] && continue
        [[ -z $line || $line =~ ^\ {13}\*{57}$ || $line =~ ^\ {13}\*\*\*\ File\ di\ Log\ creato\ in\ data:\ .*\ \*\*\*$ ]] &&
            continue
        printf '<odd>%s\n' "$line"
    done <"$1"
}

case_ListedNames_ControlCharactersAreNeitherDeletedThroughNorWrittenRaw() {
    # Windows allows no character from 1 to 31 in a name; Wine 8 lists a Linux name holding one as
    # it is, raw. Such a name is no name vorla deletes through: the shell is not given a tree that
    # holds one (at the top or below), no single deletion names it, and it stays (exit code 2).
    # The log writes it escaped, so that every line of it keeps its stamp.
    nl=$'nl\n1|01.01.2027|00:00:00|fine cancellazione' esc=$'esc\e]0;title\a\e[0m'
    nl_logged='nl\x0a1|01.01.2027|00:00:00|fine cancellazione' esc_logged='esc\x1b]0;title\x07\x1b[0m'
    for form in top below; do
        make_tree "control_$form"
        printf 'plain\n' >"$root/w/plain.dat"
        case $form in
        top)
            : >"$root/w/$nl"
            printf 'e\n' >"$root/w/$esc"
            entries="$nl_logged size=0"$'\n'"$esc_logged size=2"$'\n'"plain.dat size=6" total=2000008
            ;;
        below)
            mkdir "$root/w/sub"
            : >"$root/w/sub/$nl"
            entries=$'sub size=0\nplain.dat size=6' total=2000006
            ;;
        esac
        before=$(outside)
        kept=$(cd "$root/w" && snapshot . | grep -av -e '^\./big\.dat|' -e ' \./big\.dat$' -e 'plain\.dat')
        dir=$(windows "$root/w/")
        run_vorla "$dir" 0
        ((code == 2)) || fail "$form: exit code $code, wanted 2"
        expect_text "$(odd_log_lines "$root/vorla.LOG")" "" "$form: every line of the log is whole and stamped"
        LC_ALL=C grep -q $'\e' "$root/vorla.LOG" && fail "$form: the log holds an escape character"
        tail=$(printf '%s\n' "totsize=$total" "windeltree $dir" "delete ${dir}big.dat" "file deleted: yes" \
            "delete ${dir}plain.dat" "file deleted: yes" "fine cancellazione")
        want=$(job_texts "$dir" 0 $'. size=0\n.. size=0\n'"$entries"$'\nbig.dat size=2000000' "$tail")
        # The single deletions are logged in the listing's order, which Linux decides.
        expect_text "$(sorted_texts | LC_ALL=C sort)" "$(LC_ALL=C sort <<<"$want")" "$form: the run's log"
        expect_text "$(cd "$root/w" && snapshot .)" "$kept" "$form: all but big.dat and plain.dat stays"
        expect_text "$(outside)" "$before" "$form: nothing outside w/ changes"
    done
}

declare -F "case_$test_name" >/dev/null || {
    echo "unknown case $test_name" >&2
    exit 2
}
"case_$test_name"
finish
