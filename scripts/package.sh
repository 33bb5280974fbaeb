#!/usr/bin/env bash
# Builds the release package: build/cross/vorla-<version>-win32.zip and, from the same files, the
# installer build/cross/vorla-<version>.msi (BUILD selects another build folder; the version is VORLA_VERSION
# of CMakeLists.txt, read from the build). Installs what is missing, configures and builds the cross build,
# then runs CPack on it (the installer is made by CPack's post-build step).
# vorla.exe, and then the MSI, are signed when VORLA_SIGN_CERT and VORLA_SIGN_KEY name a certificate
# and its key (scripts/sign.sh says how); without them the package is made unsigned, and says so.
set -euo pipefail
# It takes no argument: BUILD and the signing set-up come from the environment.
(($# == 0)) || {
    echo "usage: scripts/package.sh (BUILD, VORLA_SIGN_CERT and VORLA_SIGN_KEY from the environment)" >&2
    exit 64
}
# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# shellcheck source=scripts/sign.sh
source scripts/sign.sh

scripts/setup.sh package
# Before the build: a signing set-up with a part missing stops here, not after minutes of building.
sign_setup "$CALLER_DIR"
# The installer is what this script makes: a build without its tools fails here.
CROSS_OPTIONS=(-DVORLA_REQUIRE_PACKAGE=ON)
# shellcheck disable=SC2119
QUIET=1 build_cross
# In place, before anything packs them: the ZIP and the MSI both take the build's programs.
sign_file "$BUILD/app/vorla.exe"
sign_file "$BUILD/reader/vorla-log.exe"

log=$BUILD/cpack.log
version=$(<"$BUILD/generated/VERSION")
msi=$BUILD/vorla-$version.msi
rm -f "$msi"
if ! cpack --config "$BUILD/CPackConfig.cmake" -B "$BUILD" >"$log" 2>&1; then
    cat "$log" >&2
    echo "package: cpack failed" >&2
    exit 1
fi
zip=$BUILD/vorla-$version-win32.zip
[[ -f $zip ]] || {
    cat "$log" >&2
    echo "package: cpack did not write $zip" >&2
    exit 1
}
[[ -f $msi ]] || {
    cat "$log" >&2
    echo "package: cpack did not write $msi" >&2
    exit 1
}
echo "$zip:"
cmake -E tar tf "$zip" | sed 's/^/  /'

# Signed after it is made, since the MSI holds vorla.exe.
sign_file "$msi"
echo "$msi:"
msiinfo export "$msi" File | awk -F'\t' 'NR > 3 { print "  " $3 }'
