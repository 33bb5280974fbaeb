# The one EXIT trap of every script and test that sources this (common.sh does, and so does the tests'
# library in tests/lib/): what must be undone however the script ends, run in reverse order. A script
# that set a trap of its own would drop what was pushed before, so none does. A cleanup is a command
# and its arguments, kept as the words they were given and run as those words, never evaluated as
# text: a value in them (a path with a quote, a blank or "$(...)") stays the one argument it was. A
# cleanup that must see a variable as it is at exit is a function. One that fails neither stops the
# others nor changes the script's exit code.
#   on_exit COMMAND [ARGUMENT...]
# shellcheck shell=bash

# Every cleanup's words one after the other, and how many words each has.
cleanup_words=()
cleanup_sizes=()
on_exit() {
    (($# > 0)) || return 1
    cleanup_sizes+=("$#")
    cleanup_words+=("$@")
}
# Runs its arguments as a command with its output dropped: a cleanup whose failure says nothing.
silently() {
    "$@" >/dev/null 2>&1
}
run_cleanups() {
    local i end=${#cleanup_words[@]} size
    for ((i = ${#cleanup_sizes[@]} - 1; i >= 0; i--)); do
        size=${cleanup_sizes[i]}
        end=$((end - size))
        "${cleanup_words[@]:end:size}" || true
    done
}
trap run_cleanups EXIT
