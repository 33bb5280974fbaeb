# The one EXIT trap of every script and test that sources this (common.sh does, and so does the tests'
# library in tests/lib/): what must be undone however the script ends, run in reverse order. A script
# that set a trap of its own would drop what was pushed before, so none does. The command is a string,
# evaluated at exit, so that it sees the variables as they are then; one that fails neither stops the
# others nor changes the script's exit code.
#   on_exit COMMAND
# shellcheck shell=bash

cleanups=()
on_exit() {
    cleanups+=("$1")
}
run_cleanups() {
    local i
    for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do
        eval "${cleanups[i]}" || true
    done
}
trap run_cleanups EXIT
