#!/bin/sh
# Runs a test in a Wine prefix of its own and removes the prefix (1.3 GB) once the test passed; a test
# that fails keeps it to look into, and says where.
#   own-prefix.sh WINE-RUN PREFIX PROGRAM [ARGS...]
# WINE-RUN is the prefix's wrapper (made from cmake/wine-run.sh.in), which runs PROGRAM in it.
wine_run=$1 prefix=$2
shift 2
"$wine_run" "$@"
code=$?
if [ "$code" -eq 0 ]; then
    "$wine_run" --stop
    rm -rf "$prefix"
else
    echo "own-prefix: the test's Wine prefix is kept in $prefix" >&2
fi
exit "$code"
