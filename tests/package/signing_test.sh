#!/usr/bin/env bash
# Signs copies of the packaged vorla.exe through scripts/sign.sh, as package.sh does, with a
# throwaway certificate made here: the signature verifies against that certificate and no other,
# one changed byte breaks it, signing changes nothing of the program but its checksum and the entry
# that points to the signature, and an unsigned run takes an earlier signature off again. A set-up
# with a part missing signs nothing and fails; the password never shows.
# Leaves WORK/signed/vorla.exe for the program's own checks to be run on.
#   signing_test.sh SOURCE_DIR PACKAGED_EXE WORK
set -uo pipefail
source_dir=$1 exe=$2 work=$3
sign=$source_dir/scripts/sign.sh
for tool in openssl osslsigncode; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/signed" "$work/cases"
cd "$work" || exit 1

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

password='vorla-test-Pa55-9f2c'
printf '%s\n' "$password" >pass
cp pass pass-out  # openssl reads both passwords of one command from one file only once
# A code-signing certificate and its key (encrypted with the password), the same in a .pfx, and an
# unrelated certificate that must not verify the signature.
if ! {
    openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=vorla test signer" \
        -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
        -keyout key.pem -passout file:pass -out cert.pem &&
        openssl pkcs12 -export -in cert.pem -inkey key.pem -passin file:pass -passout file:pass-out \
            -out cert.pfx &&
        openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=someone else" -nodes \
            -keyout other-key.pem -out other.pem
} >openssl.log 2>&1; then
    cat openssl.log >&2
    echo "openssl could not make the throwaway certificates" >&2
    exit 1
fi

# osslsigncode as sign.sh finds it, through a wrapper that keeps every command line it is given:
# the password must be in none of them.
real_osslsigncode=$(command -v osslsigncode)
mkdir -p bin
{
    # The paths it needs, quoted as words; the rest as written.
    printf '#!/bin/bash\nlines=%q real=%q\n' "$work/command-lines" "$real_osslsigncode"
    cat <<'WRAPPER'
printf '%s\n' "$*" >>"$lines"
exec "$real" "$@"
WRAPPER
} >bin/osslsigncode
chmod +x bin/osslsigncode
export PATH="$work/bin:$PATH"

# Runs sign.sh on a fresh copy of the program, with the environment "$@" (NAME=VALUE...) and nothing
# else of the signing set-up. Sets copy, rc and out.
sign_copy() {
    local name=$1
    shift
    copy=$work/cases/$name.exe
    cp "$exe" "$copy"
    out=$(env -u VORLA_SIGN_CERT -u VORLA_SIGN_KEY -u VORLA_SIGN_PASS_FILE -u VORLA_SIGN_TIMESTAMP_URL \
        "$@" bash "$sign" "$copy" 2>&1)
    rc=$?
    if [[ $out == *"$password"* ]]; then
        fail "$name: the password shows in the output"
    fi
}

verifies() {
    osslsigncode verify -in "$1" -CAfile "$2" >"$1.verify.log" 2>&1
}

# Bytes (1-based, as cmp counts) where the signed file $2 differs from the original $1 within the
# original's length, outside the PE checksum and the certificate table's directory entry.
other_changes() {
    local original=$1 signed=$2 pe size
    pe=$(od -An -tu4 -j60 -N4 "$original" | tr -d ' ')
    size=$(stat -c %s "$original")
    cmp -l "$original" <(head -c "$size" "$signed") | awk -v sum=$((pe + 88)) -v dir=$((pe + 152)) '
        { at = $1 - 1 }
        !(at >= sum && at < sum + 4) && !(at >= dir && at < dir + 8) { print $1 }'
}

# The forms of a certificate that a user may have: PEM with its key, and PKCS#12 (its key inside) by
# either of its names.
cp cert.pfx cert.p12
for form in pem pfx p12; do
    if [[ $form == pem ]]; then
        sign_copy "$form" VORLA_SIGN_CERT=cert.pem VORLA_SIGN_KEY=key.pem VORLA_SIGN_PASS_FILE=pass
    else
        sign_copy "$form" VORLA_SIGN_CERT="cert.$form" VORLA_SIGN_PASS_FILE=pass
    fi
    if ((rc != 0)); then
        fail "$form: sign.sh failed ($rc): $out"
        continue
    fi
    [[ $out == "$form.exe: signed with $work/cert.$form" ]] || fail "$form: sign.sh said: $out"
    verifies "$copy" cert.pem || fail "$form: the signature does not verify against its certificate: $(tail -3 "$copy.verify.log")"
    if verifies "$copy" other.pem; then
        fail "$form: the signature verifies against an unrelated certificate"
    fi
    changed=$(other_changes "$exe" "$copy")
    [[ -z $changed ]] || fail "$form: signing changed the program at bytes $(echo "$changed" | head -5 | tr '\n' ' ')"
    (($(stat -c %s "$copy") > $(stat -c %s "$exe"))) || fail "$form: the signed file is no larger"
    [[ -x $copy ]] || fail "$form: the signed file lost its execute permission"
done
cp "$work/cases/pem.exe" signed/vorla.exe

# One byte of the program changed after signing.
cp signed/vorla.exe cases/tampered.exe
middle=$(($(stat -c %s "$exe") / 2))
byte=$(od -An -tu1 -j"$middle" -N1 cases/tampered.exe | tr -d ' ')
printf '%b' "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of=cases/tampered.exe bs=1 seek="$middle" conv=notrunc status=none
cmp -s signed/vorla.exe cases/tampered.exe && fail "the tampered copy is unchanged"
if verifies cases/tampered.exe cert.pem; then
    fail "a copy with one byte changed still verifies"
fi

# Unsigned: nothing named, nothing signed, and a signature from an earlier signed run taken off.
sign_copy unsigned
[[ $rc -eq 0 && $out == "unsigned.exe: not signed (no VORLA_SIGN_CERT and VORLA_SIGN_KEY)" ]] ||
    fail "unsigned: sign.sh ended with $rc and said: $out"
cmp -s "$exe" "$copy" || fail "unsigned: the file changed"
cp signed/vorla.exe cases/resigned.exe
out=$(env -u VORLA_SIGN_CERT -u VORLA_SIGN_KEY -u VORLA_SIGN_PASS_FILE -u VORLA_SIGN_TIMESTAMP_URL \
    bash "$sign" cases/resigned.exe 2>&1) || fail "unsigned over a signed file: sign.sh failed: $out"
cmp -s "$exe" cases/resigned.exe || fail "unsigned over a signed file: the program is not as it was before signing"

# No file to sign: the usage and 64 (a wrong command line, as every script says it), with a
# certificate set too, and nothing signed.
out=$(VORLA_SIGN_CERT=cert.pem VORLA_SIGN_KEY=key.pem bash "$sign" 2>&1)
rc=$?
((rc == 64)) || fail "no file: sign.sh ended with $rc, wanted 64: $out"
[[ $out == "usage: scripts/sign.sh FILE..." ]] || fail "no file: sign.sh said: $out"

# A set-up with a part missing or wrong: refused before anything is signed.
while IFS='|' read -r name settings; do
    read -ra env_args <<<"$settings"
    sign_copy "$name" "${env_args[@]}"
    ((rc != 0)) || fail "$name: sign.sh ended with 0: $out"
    grep -q '^sign: ' <<<"$out" || fail "$name: no reason given: $out"
    cmp -s "$exe" "$copy" || fail "$name: the file changed"
done <<'EOF'
key_only|VORLA_SIGN_KEY=key.pem
cert_only|VORLA_SIGN_CERT=cert.pem
pfx_with_key|VORLA_SIGN_CERT=cert.pfx VORLA_SIGN_KEY=key.pem
missing_cert|VORLA_SIGN_CERT=absent.pem VORLA_SIGN_KEY=key.pem
missing_pass_file|VORLA_SIGN_CERT=cert.pem VORLA_SIGN_KEY=key.pem VORLA_SIGN_PASS_FILE=absent
pass_without_cert|VORLA_SIGN_PASS_FILE=pass
timestamp_without_cert|VORLA_SIGN_TIMESTAMP_URL=http://timestamp.invalid/
wrong_password|VORLA_SIGN_CERT=cert.pem VORLA_SIGN_KEY=key.pem VORLA_SIGN_PASS_FILE=other-key.pem
key_of_another|VORLA_SIGN_CERT=cert.pem VORLA_SIGN_KEY=other-key.pem
EOF

grep -q -- ' -in ' command-lines || fail "sign.sh never ran osslsigncode through PATH"
if grep -qF -- "$password" command-lines; then
    fail "the password is on osslsigncode's command line"
fi
leftovers=$(compgen -G 'cases/*.sign*')
[[ -z $leftovers ]] || fail "sign.sh left files behind: $leftovers"

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "signing: every check passed"
