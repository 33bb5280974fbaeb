# run.sh's checks, sourced by it: what is refused before Wine starts, each with its own words and
# exit code 1. They read run.sh's globals (declared at its top) and set none but dir and limit.
# shellcheck shell=bash

refuse() {
    say_err 3 "run: $*"
    exit 1
}

# True when path $1 is $2 or lies inside it.
within() {
    [[ $1 == "$2" || $1 == "${2%/}/"* ]]
}

# Sets dir to the physical path of the directory $1, or refuses it: whatever the program deletes must
# lie inside the directory that was named.
check_dir() {
    local given=$1 link mount
    dir=$(cd "$CALLER_DIR" && realpath -e -- "$given" 2>/dev/null) || refuse "$given: no such directory"
    [[ -d $dir ]] || refuse "$given: not a directory"
    within "$RUN_DIR" "$dir" && refuse "$dir holds vorla's own run folder $RUN_DIR"
    within "$dir" "$RUN_DIR" && refuse "$dir is inside vorla's own run folder $RUN_DIR"
    # Wine's deletion follows Unix symbolic links and deletes their targets, wherever they are.
    [[ $(cd "$CALLER_DIR" && realpath -s -- "$given") == "$dir" ]] ||
        refuse "$given is reached through a symbolic link; name the directory itself: $dir"
    link=$(find "$dir" -type l -print -quit) ||
        refuse "$dir: cannot look through the whole tree for symbolic links"
    [[ -z $link ]] ||
        refuse "$dir holds a symbolic link ($link); Wine would delete what it points to, so vorla is not run there"
    # Likewise a file system mounted inside would be emptied with it.
    while read -r _ _ _ _ mount _; do
        printf -v mount '%b' "$mount"
        [[ $mount != "$dir" ]] && within "$mount" "$dir" &&
            refuse "$dir holds the mount point $mount"
    done </proc/self/mountinfo
    # The program reads its arguments as 8-bit text in which "*" and "?" are wildcards and ":" a
    # separator, so a name that Windows cannot spell, or one that the code page turns into "?", would
    # point elsewhere; and Windows drops a trailing dot or blank from a name.
    local letters=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
    local other="[^]${letters} !#\$%&'()+,.;=@[^_\`{}~/-]"
    [[ $dir =~ $other ]] &&
        refuse "$dir: only printable ASCII without \"*:<>?\\| can be passed to Windows unchanged"
    local trailing='[. ]/'
    [[ $dir/ =~ $trailing ]] && refuse "$dir: a name in the path ends with a dot or a blank, which Windows drops"
    check_path_length "Z:${dir//\//\\}"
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
# would wait for ever, so what can be seen before the start is refused here.
check_log() {
    [[ -w $RUN_DIR ]] || refuse "vorla's run folder $RUN_DIR is not writable: vorla could not write its log there"
    [[ -e $log && ! -f $log ]] && refuse "$log is not a file: vorla could not write its log"
    [[ -e $log && ! -w $log ]] && refuse "$log is not writable: vorla could not write its log"
    return 0
}

# Wine never runs uncontained: without a sandbox (no namespaces here, as in some containers) nothing
# starts.
check_sandbox() {
    local said
    said=$("${SANDBOX[@]}" --bind "$dir" "$dir" true 2>&1 9>&-) ||
        refuse "no sandbox for Wine can be made here (${said:-bwrap failed}), and vorla is run only in one:" \
            "without it, Wine's shell could delete outside $dir"
}
