#!/usr/bin/env bash
# Checks that each of the README's two commands works alone on a new machine: in a bare Debian 12 root
# (debootstrap minbase, nothing of ours installed), with an empty environment (env -i), as root.
#   scripts/fresh-check.sh [run|build]
#   run    the README's run command on a directory of 2.5 MB with the limit 1: exit 0, the directory
#          emptied, the directory beside it untouched
#   build  in a second root, the README's test command with --build-only: set-up, both builds
# Without an argument both, side by side. The checkout goes into each root as it stands: its commits
# and the changes not yet committed. Needs root, debootstrap and bubblewrap (setup.sh's test set).
# VORLA_FRESH_CACHE is where the bare root is kept between checks (default /var/cache/vorla-fresh-root):
# made once, copied for each check, made anew once anything in it changed. Each check's root is removed
# when it passes and kept, named in the output, when it fails. The roots take the package files this
# machine already fetched; with VORLA_FRESH_DEBS=0 they fetch every one, as a new machine does.
set -euo pipefail
export LC_ALL=C.UTF-8
unset LANGUAGE
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$ROOT"

CACHE=${VORLA_FRESH_CACHE:-/var/cache/vorla-fresh-root}
SUITE=bookworm
# What the bare root holds beside minbase: the tool that takes this machine's certificate authorities,
# which every new machine here has.
INCLUDE=ca-certificates
# A check that takes longer than this has hung.
CHECK_BOUND=3000
# Where the README's run command is pointed: a directory past its limit and one beside it.
LIMIT=1

usage() {
    echo "usage: scripts/fresh-check.sh [run|build]" >&2
    exit 64
}

# This machine's Debian mirror, where its packages and their cached files come from.
mirror() {
    local uri
    uri=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n 1)
    [[ -n $uri ]] || uri=$(awk '$1 == "deb" && $3 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
    echo "${uri:-http://deb.debian.org/debian}"
}

# The README's command that starts with $1, without its comment: the check follows the README.
readme_command() {
    local line
    line=$(awk -v want="$1" '
        /^```/ { inside = !inside; next }
        inside && index($1, want) == 1 { sub(/[ \t]+#.*/, ""); print; exit }' README.md)
    [[ -n $line ]] || {
        echo "fresh-check: README.md names no command $1" >&2
        exit 1
    }
    echo "$line"
}

# What the bare root is made from; a root made otherwise is made anew.
cache_key() {
    printf '%s\n' "suite=$SUITE" "variant=minbase" "include=$INCLUDE" "mirror=$MIRROR"
}

# Every name, type, size, mode and time in the tree $1: a root that someone changed sums otherwise.
tree_sum() {
    (cd "$1" && find . -xdev -printf '%p\t%y\t%s\t%m\t%T@\t%l\n' | LC_ALL=C sort | sha256sum | cut -d' ' -f1)
}

# Makes the cached bare root when it is missing, made otherwise or touched since. Returns holding the
# cache's lock (descriptor 8), which the caller lets go once it copied the root: another check may be
# making it anew meanwhile.
bare_root() {
    mkdir -p "$CACHE"
    exec 8>"$CACHE/lock"
    flock 8
    if [[ -d $CACHE/root && $(cat "$CACHE/key" 2>/dev/null) == "$(cache_key)" &&
        $(cat "$CACHE/sum" 2>/dev/null) == "$(tree_sum "$CACHE/root")" ]]; then
        return
    fi
    echo "fresh-check: making the bare root $CACHE/root (debootstrap --variant=minbase $SUITE $MIRROR)"
    rm -rf "$CACHE/root" "$CACHE/root.new" "$CACHE/key" "$CACHE/sum"
    mkdir -p "$CACHE/debs"
    if ! debootstrap --variant=minbase --include="$INCLUDE" --cache-dir="$CACHE/debs" \
        "$SUITE" "$CACHE/root.new" "$MIRROR" >"$CACHE/debootstrap.log" 2>&1; then
        cat "$CACHE/debootstrap.log" >&2
        echo "fresh-check: debootstrap failed" >&2
        exit 1
    fi
    mv "$CACHE/root.new" "$CACHE/root"
    cache_key >"$CACHE/key"
    tree_sum "$CACHE/root" >"$CACHE/sum"
}

# The checks run in the background; each one's sandbox, and all in it, goes with it.
pids=()
# Interrupted, a check has nothing to show: its root goes.
stop_checks() {
    ((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null
    wait
    rm -rf "$WORK"
}

# Gives the copy of the bare root at $1 what a new machine here has beside Debian: the mirror, the
# certificate authorities and npm's cafile; the package files this machine already fetched (links,
# which apt in the root only reads); and the checkout, with its changes not yet committed.
new_root() {
    local root=$1 file
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    rm -f "$root/etc/apt/sources.list"
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] && cp "$file" "$root$file"
    done
    if compgen -G '/usr/local/share/ca-certificates/*' >/dev/null; then
        cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
    fi
    [[ -f /etc/npmrc ]] && cp /etc/npmrc "$root/etc/npmrc"
    [[ ${VORLA_FRESH_DEBS:-1} == 0 ]] ||
        find /var/cache/apt/archives -maxdepth 1 -name '*.deb' -exec ln -f -t "$root/var/cache/apt/archives" {} + \
            2>/dev/null || true
    git clone --quiet --no-hardlinks "$ROOT" "$root/root/vorla"
    git diff --binary HEAD | git -C "$root/root/vorla" apply --allow-empty
    git ls-files -z --others --exclude-standard | xargs -0r cp --parents -t "$root/root/vorla"
}

# Runs the command $2... (its words, as given) in the root $1, in the checkout, with an empty
# environment: its own /proc, /dev and /sys (Wine and run.sh's own sandbox need them), its own
# processes, which go with it, bounded in time from inside, so that the sandbox still ends with the
# check that started it.
in_root() {
    bwrap --bind "$1" / --dev /dev --proc /proc --ro-bind /sys /sys \
        --unshare-pid --unshare-ipc --die-with-parent --chdir /root/vorla \
        /usr/bin/timeout -k 10 "$CHECK_BOUND" /usr/bin/env -i "${@:2}"
}

# The certificate authorities copied in above, taken into the root's own list.
take_authorities() {
    in_root "$1" /bin/sh -c 'update-ca-certificates >/dev/null 2>&1'
}

# Lists every entry under $1 with its type, size and content's sum.
tree_state() {
    (cd "$1" && find . -printf '%p\t%y\t%s\t%m\n' | LC_ALL=C sort &&
        find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# The README's run command on DIR (the directory the README names) with the limit 1: 2.5 MB of files
# at the top level and a subdirectory, beside a directory that must stay as it is.
check_run() {
    local root=$1 command dir words
    command=$(readme_command scripts/run.sh)
    read -r -a words <<<"$command"
    ((${#words[@]} >= 3)) || {
        echo "fresh-check: the README's run command is not \"scripts/run.sh DIR LIMIT\": $command" >&2
        return 1
    }
    dir=${words[-2]}
    [[ $dir == /?*/?* ]] || {
        echo "fresh-check: the README's run command names no directory below the root: $command" >&2
        return 1
    }
    local host_dir=$root$dir neighbour=$root${dir%/*}/neighbour
    mkdir -p "$host_dir/sub" "$neighbour"
    head -c 1500000 /dev/urandom >"$host_dir/a.bin"
    head -c 1000000 /dev/urandom >"$host_dir/b.log"
    echo deep >"$host_dir/sub/c.txt"
    head -c 3000000 /dev/urandom >"$neighbour/kept.bin"
    echo kept >"$neighbour/kept.txt"
    local before
    before=$(tree_state "$neighbour")
    local run=("${words[@]:0:${#words[@]}-2}" "$dir" "$LIMIT")
    echo "fresh-check run: ${run[*]}"
    local code=0 start
    start=$(date +%s)
    in_root "$root" "${run[@]}" || code=$?
    echo "fresh-check run: the first run took $(($(date +%s) - start)) s from nothing to its exit code $code"
    run_outcome "$code" "$host_dir" "$dir" "$neighbour" "$before"
}

# Judges a run of the README's command: its exit code $1 must be 0, the directory $2 (the README's
# $3) empty, and its neighbour $4 as it was (tree_state $5 before the run). Says on stderr what is not.
run_outcome() {
    local code=$1 host_dir=$2 dir=$3 neighbour=$4 before=$5
    local failed=0
    ((code == 0)) || {
        echo "fresh-check run: exit code $code, not 0" >&2
        failed=1
    }
    if [[ ! -d $host_dir ]]; then
        echo "fresh-check run: $dir is gone" >&2
        failed=1
    elif [[ -n $(find "$host_dir" -mindepth 1 -print -quit) ]]; then
        echo "fresh-check run: $dir still holds: $(find "$host_dir" -mindepth 1 -printf '%P ')" >&2
        failed=1
    fi
    [[ $(tree_state "$neighbour") == "$before" ]] || {
        echo "fresh-check run: ${dir%/*}/neighbour changed" >&2
        failed=1
    }
    return "$failed"
}

# The README's test command with --build-only: the test set installed, both builds configured and built.
check_build() {
    local root=$1 command
    command=$(readme_command scripts/test.sh)
    echo "fresh-check build: $command --build-only"
    local code=0 start words
    read -r -a words <<<"$command"
    start=$(date +%s)
    in_root "$root" "${words[@]}" --build-only || code=$?
    echo "fresh-check build: set-up and both builds took $(($(date +%s) - start)) s"
    ((code == 0)) || {
        echo "fresh-check build: exit code $code" >&2
        return 1
    }
    local file failed=0
    for file in build/cross/app/vorla.exe build/cross/package/vorlamsi.dll build/cross/tests/e2e/vorla_e2e.exe \
        build/native/CMakeCache.txt; do
        [[ -f $root/root/vorla/$file ]] || {
            echo "fresh-check build: no $file" >&2
            failed=1
        }
    done
    return "$failed"
}

# One check in a root of its own, its output in a log beside it; the log is shown when it fails.
run_check() {
    local name=$1 root=$WORK/$1 start code=0
    start=$(date +%s)
    {
        new_root "$root" && take_authorities "$root" && "check_$name" "$root"
    } >"$WORK/$name.log" 2>&1 || code=$?
    local seconds=$(($(date +%s) - start))
    if ((code == 0)); then
        grep '^fresh-check' "$WORK/$name.log" || true
        echo "fresh-check $name: passed in $((seconds / 60)) min $((seconds % 60)) s"
        rm -rf "$root" "$WORK/$name.log"
    else
        cat "$WORK/$name.log" >&2
        echo "fresh-check $name: FAILED after $((seconds / 60)) min $((seconds % 60)) s; its root is kept in $root, its log in $WORK/$name.log" >&2
    fi
    return "$code"
}

# The checks, as the command line asks.
main() {
    case ${1:-} in
    '') checks=(run build) ;;
    run | build) checks=("$1") ;;
    *) usage ;;
    esac
    (($# <= 1)) || usage
    if [[ $(id -u) -ne 0 ]]; then
        echo "fresh-check: needs root (debootstrap, and the roots' own package installs)" >&2
        exit 1
    fi
    for tool in debootstrap bwrap git; do
        command -v "$tool" >/dev/null || {
            echo "fresh-check: $tool is missing: run scripts/setup.sh test" >&2
            exit 1
        }
    done
    MIRROR=$(mirror)
    # The checks' roots and logs; left when a check failed, which then names them.
    WORK=$(mktemp -d /var/tmp/vorla-fresh.XXXXXX)
    # shellcheck source=scripts/on-exit.sh
    source "$ROOT/scripts/on-exit.sh"
    on_exit silently rmdir -- "$WORK"
    trap 'stop_checks; exit 130' INT
    trap 'stop_checks; exit 143' TERM

    start=$(date +%s)
    bare_root
    for check in "${checks[@]}"; do
        cp -a "$CACHE/root" "$WORK/$check"
    done
    flock -u 8
    for check in "${checks[@]}"; do
        run_check "$check" &
        pids+=($!)
    done
    failed=0
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
    pids=()
    seconds=$(($(date +%s) - start))
    if ((failed)); then
        echo "fresh-check: FAILED ($((seconds / 60)) min $((seconds % 60)) s)" >&2
        exit 1
    fi
    echo "fresh-check: passed ($((seconds / 60)) min $((seconds % 60)) s)"
}

# Sourced (by the test of the checks themselves), it only defines them.
[[ ${BASH_SOURCE[0]} != "$0" ]] || main "$@"
