#!/usr/bin/env bash
# Authenticode signing of the release files with osslsigncode, when the environment names a
# certificate and its key:
#   VORLA_SIGN_CERT            the certificate: a .pfx/.p12 file (its key inside), or a PEM or DER
#                              certificate (with the chain of its CA after it, if any)
#   VORLA_SIGN_KEY             the key of a PEM or DER certificate; not with a .pfx/.p12
#   VORLA_SIGN_PASS_FILE       optional: a file whose first line is the password of the key or .pfx
#   VORLA_SIGN_TIMESTAMP_URL   optional: a timestamp server (needs the network), so that the
#                              signature stays valid after the certificate expires
# Without VORLA_SIGN_CERT and VORLA_SIGN_KEY nothing is signed. The password is passed to
# osslsigncode as a file name, never on a command line, and is never printed.
# Sourced by package.sh for sign_setup and sign_file; run alone it signs the files it is given:
#   scripts/sign.sh FILE...
# shellcheck shell=bash

SIGN_MODE=
SIGN_ARGS=()

SIGN_CERT=

# Reads the environment once: sets SIGN_MODE to "sign" or "unsigned" and SIGN_ARGS to osslsigncode's
# certificate options. Fails, saying why, when it names only half of what signing needs or a file
# that cannot be read, so that a release meant to be signed is never made unsigned by a typing error.
# Relative file names are taken from the folder $1 (the caller's; the current one without it).
sign_setup() {
    local base=${1:-$PWD}
    local cert=${VORLA_SIGN_CERT:-} key=${VORLA_SIGN_KEY:-} pass=${VORLA_SIGN_PASS_FILE:-}
    local url=${VORLA_SIGN_TIMESTAMP_URL:-}
    [[ -z $cert || $cert == /* ]] || cert=$base/$cert
    [[ -z $key || $key == /* ]] || key=$base/$key
    [[ -z $pass || $pass == /* ]] || pass=$base/$pass
    SIGN_ARGS=()
    SIGN_CERT=$cert
    if [[ -z $cert && -z $key ]]; then
        if [[ -n $pass || -n $url ]]; then
            echo "sign: VORLA_SIGN_PASS_FILE or VORLA_SIGN_TIMESTAMP_URL is set without VORLA_SIGN_CERT" >&2
            return 1
        fi
        SIGN_MODE=unsigned
        return 0
    fi
    if [[ -z $cert ]]; then
        echo "sign: VORLA_SIGN_KEY is set without VORLA_SIGN_CERT" >&2
        return 1
    fi
    local file
    for file in "$cert" ${key:+"$key"} ${pass:+"$pass"}; do
        if [[ ! -f $file || ! -r $file ]]; then
            echo "sign: cannot read $file" >&2
            return 1
        fi
    done
    shopt -s nocasematch
    if [[ $cert == *.pfx || $cert == *.p12 ]]; then
        shopt -u nocasematch
        if [[ -n $key ]]; then
            echo "sign: $cert holds its key; VORLA_SIGN_KEY must not be set with it" >&2
            return 1
        fi
        SIGN_ARGS=(-pkcs12 "$cert")
    else
        shopt -u nocasematch
        if [[ -z $key ]]; then
            echo "sign: VORLA_SIGN_CERT is set without VORLA_SIGN_KEY (or give a .pfx or .p12 file)" >&2
            return 1
        fi
        SIGN_ARGS=(-certs "$cert" -key "$key")
    fi
    [[ -z $pass ]] || SIGN_ARGS+=(-readpass "$pass")
    [[ -z $url ]] || SIGN_ARGS+=(-t "$url")
    SIGN_MODE=sign
}

# Signs the file $1 in place (an earlier signature is replaced), or, unsigned, says so and takes off
# any signature it carries. osslsigncode writes a new file, which replaces the old one only once it
# is complete.
sign_file() {
    local file=$1 name
    name=$(basename "$file")
    [[ -n $SIGN_MODE ]] || sign_setup "$PWD" || return
    local out="$file.signing" log="$file.sign.log"
    rm -f "$out"
    if [[ $SIGN_MODE != sign ]]; then
        # A signature left by an earlier signed package of the same build goes: unsigned means unsigned.
        if command -v osslsigncode >/dev/null && osslsigncode extract-signature -in "$file" -out "$out" >/dev/null 2>&1; then
            rm -f "$out"
            if ! osslsigncode remove-signature -in "$file" -out "$out" >"$log" 2>&1; then
                cat "$log" >&2
                rm -f "$out" "$log"
                echo "sign: osslsigncode could not remove the earlier signature of $file" >&2
                return 1
            fi
            chmod --reference="$file" "$out" && mv -f "$out" "$file" || return
        fi
        rm -f "$out" "$log"
        echo "$name: not signed (no VORLA_SIGN_CERT and VORLA_SIGN_KEY)"
        return 0
    fi
    if ! osslsigncode sign "${SIGN_ARGS[@]}" -h sha256 -n vorla -in "$file" -out "$out" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$out" "$log"
        echo "sign: osslsigncode could not sign $file" >&2
        return 1
    fi
    chmod --reference="$file" "$out" && mv -f "$out" "$file" || return
    rm -f "$log"
    echo "$name: signed with $SIGN_CERT${VORLA_SIGN_TIMESTAMP_URL:+, timestamped by $VORLA_SIGN_TIMESTAMP_URL}"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -euo pipefail
    if [[ $# -eq 0 ]]; then
        echo "usage: scripts/sign.sh FILE..." >&2
        exit 64
    fi
    sign_setup "$PWD"
    for f in "$@"; do
        sign_file "$f"
    done
fi
