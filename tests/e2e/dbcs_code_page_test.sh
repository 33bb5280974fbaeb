#!/usr/bin/env bash
# vorla.exe under a double-byte code page: started from the Linux side with a Japanese locale, for
# which Wine gives it code page 932 (a test started inside Wine cannot change its child's code
# page). There "¥" has no form of its own; by best fit it is written 0x5C, a "\", so "spool¥" would
# name spool\ and empty it. "表" is written 0x95 0x5C: its second byte is a "\" that is no separator.
#   dbcs_code_page_test.sh WINE_RUN VORLA_EXE WORK_DIR
set -uo pipefail
# shellcheck source=tests/lib/testlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/testlib.sh"

(($# == 3)) || {
    echo "usage: dbcs_code_page_test.sh WINE_RUN VORLA_EXE WORK_DIR" >&2
    exit 64
}
wine_run=$1 exe=$2 work=$3
[[ -n ${DISPLAY:-} ]] || skip "no DISPLAY"
# Wine takes the code page from the locale's name, but reads the Linux side's names and arguments
# by the locale's character set: without the locale it would read them as ASCII. The locale is
# made here, for this test alone, when the system has none.
command -v localedef >/dev/null || skip "localedef is missing"
if ! env LC_ALL=ja_JP.UTF-8 locale charmap 2>/dev/null | grep -qx UTF-8; then
    mkdir -p "$work/locale"
    [[ -d $work/locale/ja_JP.UTF-8 ]] || localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" >/dev/null 2>&1 ||
        skip "cannot make the locale ja_JP.UTF-8"
    export LOCPATH=$work/locale
fi
[[ $(env LC_ALL=ja_JP.UTF-8 locale charmap 2>/dev/null) == UTF-8 ]] || skip "no locale ja_JP.UTF-8"
# The test itself reads the log's bytes as bytes.
export LC_ALL=C

hyo=$'\xe8\xa1\xa8'   # 表 in UTF-8, the Linux side's names
hyo932=$'\x95\x5c'    # the same in code page 932, as the log writes it
yen=$'\xc2\xa5'       # ¥ in UTF-8

# Everything under $1 but the log.
snapshot_without_log() {
    snapshot "$1" | grep -v -e '^\./vorla\.LOG|' -e ' \./vorla\.LOG$'
}

# Runs vorla.exe with directory $2 ("{W}" for the folder) and limit $3 in a fresh folder $work/$1
# whose spool/ holds a.dat and 表/t.dat, beside spool-keep/; expects exit code $4. Leaves the run's
# texts in $texts and the folder before and after in $before and $after.
run_case() {
    local name=$1 dir=$2 limit=$3 want_code=$4 code=0
    local root=$work/$name
    rm -rf "$root"
    mkdir -p "$root/spool/$hyo" "$root/spool-keep"
    cp "$exe" "$root/vorla.exe"
    truncate -s 2000000 "$root/spool/a.dat" "$root/spool/$hyo/t.dat" "$root/spool-keep/keep.dat"
    before=$(snapshot_without_log "$root")
    local windows="Z:${root//\//\\}"
    (cd "$root" && VORLA_WINE_LOCALE=ja_JP.UTF-8 timeout 60 "$wine_run" "$root/vorla.exe" \
        "${dir//'{W}'/$windows}" "$limit") || code=$?
    ((code == want_code)) || fail "$name: exit code $code, wanted $want_code"
    texts=$(last_run_texts "$root/vorla.LOG")
    after=$(snapshot_without_log "$root")
}

for limit in 0 -1; do
    run_case "yen_$limit" "{W}\\spool$yen" "$limit" 1
    expect_text "$texts" "" "yen, limit $limit: nothing logged after the start-up block"
    expect_text "$after" "$before" "yen, limit $limit: nothing deleted"
done

for form in with_separator without_separator; do
    suffix=\\
    [[ $form == without_separator ]] && suffix=
    run_case "hyo_$form" "{W}\\spool\\$hyo$suffix" 0 0
    dir="Z:${work//\//\\}\\hyo_$form\\spool\\$hyo932\\"
    want=$(printf '%s\n' "path = $dir" "size = 0" "ricerca *.* in $dir" ". size=0" ".. size=0" "t.dat size=2000000" \
        "totsize=2000000" "windeltree $dir" "fine cancellazione" "Num. of messages: 9" "Num. of warnings: 0" \
        "ShutDown Agente of vorla")
    expect_text "$(head -n 3 <<<"$texts"; sed -n 4,6p <<<"$texts" | LC_ALL=C sort; tail -n +7 <<<"$texts")" \
        "$want" "$form: the job watches spool\\$hyo932\\"
    wanted=$(grep -v "spool/$hyo/t\\.dat" <<<"$before")
    expect_text "$after" "$wanted" "$form: only spool/$hyo/t.dat goes"
done
# The shell stops at a name it cannot delete (a*b, inside a subdirectory listed first) and leaves
# the files whose names end in the trail byte 0x5C: the single deletions must take every one.
root=$work/trail_byte_files
rm -rf "$root"
mkdir -p "$root/spool/d1" "$root/spool/d2" "$root/spool-keep"
cp "$exe" "$root/vorla.exe"
truncate -s 2000000 "$root/spool/d1/a*b" "$root/spool/d2/a*b" "$root/spool-keep/keep.dat"
for n in 01 02 03 04 05 06 07 08; do truncate -s 200000 "$root/spool/$hyo$n.dat"; done
before=$(snapshot_without_log "$root")
dir="Z:${root//\//\\}\\spool\\"
code=0
(cd "$root" && VORLA_WINE_LOCALE=ja_JP.UTF-8 timeout 60 "$wine_run" "$root/vorla.exe" "$dir" 0) || code=$?
((code == 2)) || fail "trail byte files: exit code $code, wanted 2 (d1 and d2 stay)"
texts=$(last_run_texts "$root/vorla.LOG")
for n in 01 02 03 04 05 06 07 08; do
    [[ -e $root/spool/$hyo$n.dat ]] && fail "trail byte files: spool/$hyo$n.dat stays"
    grep -qxF -e "delete $dir$hyo932$n.dat" <<<"$texts" ||
        fail "trail byte files: no single deletion of $hyo932$n.dat (did the shell leave it?)"
done
expect_text "$(grep -c -xF 'file deleted: yes' <<<"$texts")" 8 "trail byte files: every single deletion worked"
expect_text "$(snapshot_without_log "$root" | grep -v "spool/$hyo")" "$(grep -v "spool/$hyo" <<<"$before")" \
    "trail byte files: only those files go"

# The program's own folder by the same rule: the name of "表.exe" ends in a trail byte "\" that is no
# separator, and the log goes beside the program, not into a look-alike folder or name.
root=$work/program_name
rm -rf "$root"
mkdir -p "$root/spool"
cp "$exe" "$root/$hyo.exe"
truncate -s 2000000 "$root/spool/a.dat"
code=0
(cd "$root" && VORLA_WINE_LOCALE=ja_JP.UTF-8 timeout 30 "$wine_run" "$root/$hyo.exe" "Z:${root//\//\\}\\spool\\" 0) ||
    code=$?
((code == 0)) || fail "program name: exit code $code, wanted 0"
expect_text "$(cd "$root" && find . -name '*.LOG')" "./vorla.LOG" "program name: the log is beside the program"
expect_text "$(last_run_texts "$root/vorla.LOG" | tail -n 1)" "ShutDown Agente of vorla" "program name: the run is logged"
finish
