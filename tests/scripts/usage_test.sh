#!/usr/bin/env bash
# bench.sh, screenshot.sh and package.sh on a command line they do not take: each prints its usage and exits with
# 64 before it makes, builds, installs or starts anything. Run in a copy of the checkout whose set-up
# and tools are stand-ins that leave a mark, so that going on cannot pass unseen (nor install anything).
#   usage_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
(($# == 2)) || {
    echo "usage: usage_test.sh SOURCE_DIR WORK_DIR" >&2
    exit 64
}
source_dir=$1 work=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$work"
copy=$work/checkout
mkdir -p "$copy" "$work/stand-ins"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf - || fail "cannot copy the checkout"
mark() { printf '#!/bin/sh\ntouch "%s"\nexit 97\n' "$work/went-on" >"$1" && chmod +x "$1"; }
mark "$copy/scripts/setup.sh"
for tool in cmake wine wine64 wineserver wineboot Xvfb import clang clang++ g++ gcc apt-get; do
    mark "$work/stand-ins/$tool"
done
# Everything in the copy: path, kind, size, and the content of each file.
state() { (cd "$copy" && find . -printf '%p|%y|%s\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum); }
before=$(state)

# script | its arguments | its usage line
cases=(
    'bench.sh|--frobnicate|usage: scripts/bench.sh [--quick] [--launcher] [--reader] [--reps N]'
    'bench.sh|--quick extra|usage: scripts/bench.sh'
    'bench.sh|--reps|usage: scripts/bench.sh'
    'bench.sh|--reps 0|usage: scripts/bench.sh'
    'bench.sh|--reps x1|usage: scripts/bench.sh'
    'screenshot.sh|--frobnicate|usage: scripts/screenshot.sh'
    'screenshot.sh|96|usage: scripts/screenshot.sh'
    'package.sh|--help|usage: scripts/package.sh'
    'package.sh|release|usage: scripts/package.sh'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r script args usage <<<"$entry"
    rm -f "$work/went-on"
    code=0
    # shellcheck disable=SC2086 # the words are the arguments
    out=$(cd "$work" && PATH=$work/stand-ins:$PATH BUILD=$work/build timeout 60 bash "$copy/scripts/$script" $args 2>&1) ||
        code=$?
    ((code == 64)) || fail "$script $args: exit code $code, wanted 64: $out"
    grep -qF -- "$usage" <<<"$out" || fail "$script $args: no usage line: $out"
    [[ ! -e $work/went-on ]] || fail "$script $args: went on past its arguments (set-up, a build or Wine was called)"
    [[ ! -e $work/build ]] || fail "$script $args: made its build folder"
    rm -rf "$work/build"
done
[[ $(state) == "$before" ]] || fail "the checkout changed (a picture rewritten, a folder made)"

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
rm -rf "$work"
echo passed
