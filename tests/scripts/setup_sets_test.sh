#!/usr/bin/env bash
# setup.sh's sets, read through its --list mode, which prints what it would install: run.sh's set
# builds and runs vorla and no more, each set is in the test set, and a set that is no set is refused.
#   setup_sets_test.sh SETUP_SH
set -uo pipefail
setup=$1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

declare -A sets=()
for name in run package screenshot test; do
    if ! out=$(bash "$setup" --list "$name"); then
        fail "--list $name failed"
        continue
    fi
    [[ -n $out ]] || fail "--list $name printed nothing"
    dups=$(sort <<<"$out" | uniq -d)
    [[ -z $dups ]] || fail "--list $name names twice: $dups"
    sets[$name]=$out
done
[[ $(bash "$setup" --list) == "${sets[test]}" ]] || fail "the set without a name is not the test set"

# has SET PACKAGE: the set names the package.
has() { grep -qx -- "$2" <<<"${sets[$1]}"; }

# set, packages it must hold, packages it must not hold
checks=(
    "run|wine wine32:i386 wine64 g++-mingw-w64-i686-posix cmake nlohmann-json3-dev xvfb x11-utils bubblewrap|clang libclang-rt-14-dev imagemagick systemd googletest osslsigncode wixl nodejs npm chromium debootstrap xdotool"
    "package|g++-mingw-w64-i686-posix cmake nlohmann-json3-dev wine osslsigncode wixl msitools|xvfb imagemagick clang systemd googletest chromium"
    "screenshot|xvfb wine imagemagick|clang systemd googletest"
    "test|googletest clang systemd imagemagick chromium chromium-driver debootstrap nodejs npm xdotool|"
)
for check in "${checks[@]}"; do
    IFS='|' read -r name holds lacks <<<"$check"
    for p in $holds; do has "$name" "$p" || fail "the $name set lacks $p"; done
    for p in $lacks; do ! has "$name" "$p" || fail "the $name set holds $p"; done
done

# test.sh runs and packages everything: its set holds every other one.
for name in run package screenshot; do
    while read -r p; do
        has test "$p" || fail "the test set lacks $p of the $name set"
    done <<<"${sets[$name]}"
done

# A set that is no set, or a second one, installs nothing and says how to call it.
for args in "--list tests" "tests" "--list run test" "--lst run"; do
    # shellcheck disable=SC2086 # the words are the arguments
    out=$(bash "$setup" $args 2>&1)
    code=$?
    ((code == 64)) || fail "setup.sh $args: exit code $code, not 64"
    [[ $out == usage:* ]] || fail "setup.sh $args: no usage: $out"
done

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo passed
