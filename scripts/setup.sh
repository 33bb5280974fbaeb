#!/usr/bin/env bash
# Installs what building and testing vorla needs on Debian 12. Silent and quick when all is there.
set -euo pipefail

packages=(
    cmake make
    g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
    googletest
    wine wine32:i386
    # Wine only recommends these; without them its window text and X11 driver differ from machine to
    # machine, and the window tests measure both.
    fonts-wine libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxinerama1:i386
    libxcomposite1:i386 libxfixes3:i386
    xvfb xauth x11-utils
    # Screenshots of the window (import, compare).
    imagemagick
    # The native build of the pure logic, with sanitizers and the fuzzer.
    clang libclang-rt-14-dev
    # systemd-analyze checks the shipped service and timer units.
    systemd
    # run.sh runs Wine in a sandbox of its own.
    bubblewrap
)

native=$(dpkg --print-architecture)
declare -A have=()
while IFS='|' read -r status name arch; do
    [[ $status == "ii " ]] || continue
    have[$name:$arch]=1
    # A package of the native architecture or of none is asked for without ":arch".
    [[ $arch == "$native" || $arch == all ]] && have[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Architecture}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    [[ -n ${have[$p]:-} ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: as root, run this script again, or:" >&2
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}"
log=$(mktemp /tmp/vorla-setup.XXXXXX.log)
# Chained with && because errexit does not reach into a condition.
if ! {
    { dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386; } &&
        apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
} >"$log" 2>&1; then
    cat "$log" >&2
    echo "setup: installing failed (log: $log)" >&2
    exit 1
fi
rm -f "$log"
