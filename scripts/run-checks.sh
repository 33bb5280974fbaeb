# run.sh's checks, sourced by it: what is refused before Wine starts, each with its own words and
# exit code 1. They read run.sh's globals (declared at its top) and set none but dir, dir_fd and limit.
# shellcheck shell=bash

refuse() {
    say_err 3 "run: $*"
    exit 1
}

# True when path $1 is $2 or lies inside it.
within() {
    [[ $1 == "$2" || $1 == "${2%/}/"* ]]
}

# Refuses a run folder that VORLA_RUN_FOLDER names by anything but its absolute physical path: the
# checks below compare DIR's physical path with it, and one reached through a link could lie in DIR.
check_run_folder() {
    local physical
    [[ $RUN_DIR == /* && $RUN_DIR =~ ^[[:print:]]*$ ]] ||
        refuse "VORLA_RUN_FOLDER ${RUN_DIR@Q}: the run folder must be named by an absolute path of printable characters"
    physical=$(realpath -m -- "$RUN_DIR")
    [[ $physical == "$RUN_DIR" ]] ||
        refuse "VORLA_RUN_FOLDER $RUN_DIR: name the run folder by its physical path, with no link, . or .. in it: $physical"
}

# Refuses a name with a control character in it (1 to 31 and 127, a newline among them): Windows
# allows none in a name, and a name with one would be changed on the way (a command's output loses a
# trailing newline) or could make a line of the output that looks like run.sh's own. Named escaped.
# $1: what the name is, $2: the name.
check_no_control_characters() {
    local LC_ALL=C
    [[ $2 == *[$'\001'-$'\037'$'\177']* ]] &&
        refuse "$1 ${2@Q} holds a control character, which no Windows name can hold: nothing was started"
    return 0
}

# Opens the directory $1 once (dir_fd) and checks the open directory, or refuses it: whatever the
# program deletes must lie inside the directory that was named. Sets dir to its physical path. The
# sandbox binds that same open directory, so a name changed after these checks changes nothing of
# what they saw.
check_dir() {
    local given=$1 named link mount own
    # Before anything prints or resolves the name: a byte outside ASCII would reach the output raw, or
    # be read by Windows as another name (check_no_control_characters refused a control character
    # already, whose trailing newline would be lost on the way). Each output with a mark after it,
    # taken off again: a command substitution drops the newlines that end a name.
    printable_ascii "$given" || refuse_unspellable "$given"
    named=$(cd "$CALLER_DIR" && realpath -m -s -- "$given" && echo .)
    named=${named%$'\n.'}
    printable_ascii "$named" || refuse_unspellable "$named"
    { exec {dir_fd}<"$named"; } 2>/dev/null || refuse "$given: no such directory"
    local open=/proc/self/fd/$dir_fd
    [[ -d $open ]] || refuse "$given: not a directory"
    # The kernel's own name for what was opened: the physical path, with no link in it.
    dir=$(cd -P "$open" && pwd -P && echo .)
    dir=${dir%$'\n.'}
    # Wine's deletion follows Unix symbolic links and deletes their targets, wherever they are.
    [[ $dir == "$named" ]] ||
        refuse "$given is reached through a symbolic link; name the directory itself: $dir"
    [[ $named -ef $open ]] || refuse "$given was replaced while it was being opened"
    # The sandbox puts folders of its own in these places: DIR there would not be DIR.
    for own in "${SANDBOX_OWN[@]}"; do
        [[ -e $own ]] && within "$own" "$dir" &&
            refuse "$dir is or holds $own, which vorla's sandbox replaces by a folder of its own (empty, or" \
                "made for the run): vorla would not see the directory that was checked there"
    done
    within "$RUN_DIR" "$dir" && refuse "$dir holds vorla's own run folder $RUN_DIR"
    within "$dir" "$RUN_DIR" && refuse "$dir is inside vorla's own run folder $RUN_DIR"
    within "$dir" /proc && refuse "$dir is inside /proc"
    link=$(cd -P "$open" && find . -type l -print -quit) ||
        refuse "$dir: cannot look through the whole tree for symbolic links"
    [[ -z $link ]] ||
        refuse "$dir holds a symbolic link ($dir/${link#./}); Wine would delete what it points to, so vorla is not run there"
    # Likewise a file system mounted inside would be emptied with it. This namespace is the run's own,
    # and no mount made elsewhere comes into it, so what is seen here is what the sandbox gets.
    while read -r _ _ _ _ mount _; do
        printf -v mount '%b' "$mount"
        [[ $mount != "$dir" ]] && within "$mount" "$dir" &&
            refuse "$dir holds the mount point $mount"
    done </proc/self/mountinfo
    # The program reads its arguments as 8-bit text in which "*" and "?" are wildcards and ":" a
    # separator, so a name that Windows cannot spell, or one that the code page turns into "?", would
    # point elsewhere; and Windows drops a trailing dot or blank from a name.
    [[ $dir == *[\"*:\<\>?\\\|]* ]] || ! printable_ascii "$dir" && refuse_unspellable "$dir"
    local trailing='[. ]/'
    [[ $dir/ =~ $trailing ]] && refuse "$dir: a name in the path ends with a dot or a blank, which Windows drops"
    check_path_length "Z:${dir//\//\\}"
}

# True when $1 holds nothing but printable ASCII, compared byte by byte: in a UTF-8 locale a byte that
# is no UTF-8 would match no bracket at all.
printable_ascii() {
    local LC_ALL=C
    [[ $1 != *[^\ -~]* ]]
}

# Refuses the directory $1, printed escaped, as Windows would not get its name unchanged.
refuse_unspellable() {
    local printed
    printable_name printed "$1"
    refuse "$printed: only printable ASCII without \"*:<>?\\| can be passed to Windows unchanged"
}

# Sets limit to $1, or refuses it. vorla ends a token at any control character, so "1<tab>2" would
# reach it as the limit 1; and Wine writes a quote inside an argument as \", which vorla would read as
# a backslash and a quote.
check_limit() {
    limit=$1
    [[ $limit =~ ^[[:print:]]*$ && $limit != *\"* ]] ||
        refuse "limit ${limit@Q}: only printable characters without quotes reach vorla unchanged"
}

# Refuses a directory whose Windows form $1 (without the trailing \) cannot be listed: vorla asks for
# $1\*.*, which must fit MAX_PATH.
check_path_length() {
    local pattern="${1%\\}\\*.*"
    ((${#pattern} < MAX_PATH)) ||
        refuse "$dir: its Windows form $pattern is ${#pattern} characters long, and Windows lists a" \
            "directory only when that fits in $((MAX_PATH - 1)) (MAX_PATH)"
    return 0
}

# vorla shows a box and waits when it cannot write its log; on a display nobody looks at, that box
# would wait for ever, so what can be seen before the start is refused here. A log that is a link, or
# one of several names of a file, would have vorla cut and write another file.
check_log() {
    [[ -w $RUN_DIR ]] || refuse "vorla's run folder $RUN_DIR is not writable: vorla could not write its log there"
    [[ -L $log ]] && refuse "$log is a symbolic link: vorla writes only a log of its own, never the file it leads to"
    [[ -e $log && ! -f $log ]] && refuse "$log is not a file: vorla could not write its log"
    [[ -e $log && ! -w $log ]] && refuse "$log is not writable: vorla could not write its log"
    local -i names
    [[ -e $log ]] && names=$(stat -c %h -- "$log") && ((names > 1)) &&
        refuse "$log has $names names (hard links): vorla writes only a log of its own, never a file named elsewhere too"
    return 0
}

# The same for the log as opened (log_fd), which is what the sandbox binds: the file at its name,
# reached without a link, regular and of one name.
check_open_log() {
    local open=/proc/self/fd/$log_fd
    [[ $log -ef $open && ! -L $log ]] || refuse "$log was replaced by a link while it was being opened"
    [[ -f $open ]] || refuse "$log is not a file: vorla could not write its log"
    (($(stat -L -c %h -- "$open") == 1)) ||
        refuse "$log has $(stat -L -c %h -- "$open") names (hard links): vorla writes only a log of its own"
}

# True while DIR's name still leads to the directory that was checked, with no link on the way. (In
# this shell, not a subshell: the report may ask it for each run, and a fork is not free.)
dir_still_named() {
    local here=$PWD at=''
    builtin cd -P -- "$dir" 2>/dev/null && at=$PWD
    builtin cd -- "$here" || exit 1
    [[ $at == "$dir" && $dir -ef /proc/self/fd/$dir_fd ]]
}

# Wine never runs uncontained: without a sandbox (no namespaces here, as in some containers) nothing
# starts.
check_sandbox() {
    local said job=()
    run_sandbox job
    if ! said=$("${job[@]}" true 2>&1 9>&-); then
        dir_still_named || refuse "$dir was moved or replaced after it was checked; nothing was started"
        # bwrap binds a descriptor by the name the kernel gives it from the root of its mount
        # namespace. Under a chroot that name has the chroot's place in front, and leads elsewhere.
        local seen
        seen=$(unshare --mount readlink -- "/proc/self/fd/$dir_fd" 2>/dev/null) && [[ $seen != "$dir" ]] &&
            [[ $(readlink -- "/proc/self/fd/$dir_fd") == "$dir" ]] &&
            refuse "run.sh runs under a chroot: from its mount namespace's root, $dir is $seen, so the" \
                "sandbox cannot bind the directory that was checked; run it where its root is the namespace's" \
                "own (outside the chroot, or in a container)"
        refuse "no sandbox for Wine can be made here (${said:-bwrap failed}), and vorla is run only in one:" \
            "without it, Wine's shell could delete outside $dir"
    fi
}
