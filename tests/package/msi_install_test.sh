#!/usr/bin/env bash
# The installer under Wine's msiexec, silent (/qn), in a 64-bit prefix of this
# test's own, as on a current Windows: install, upgrade, uninstall, refusals.
# Wine's schtasks and icacls do nothing useful, so a recording program of ours
# stands in for both (Wine takes it as a native program through
# WINEDLLOVERRIDES); its log gives the exact command lines the installer ran.
#   msi_install_test.sh CASE MSI VERSION NEWER_MSI NEWER_VERSION ZIP_DIR RECORDER WORK WINE WINESERVER
# What Wine cannot show: the folder's permissions (Wine keeps no ACLs: neither
# MsiLockPermissionsEx nor icacls can be seen), the task really registered and
# run as its account, and UPGRADINGPRODUCTCODE, which Wine's msi does not pass
# to the uninstall a major upgrade runs (see the upgrade below).
set -uo pipefail
case_name=$1 msi=$2 version=$3 newer_msi=$4 newer_version=$5 zip_dir=$6 recorder=$7 work=$8 wine=$9 wineserver=${10}

# shellcheck source=scripts/wineprefix.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wineprefix.sh"
# Our recorder in place of schtasks and icacls.
wine_environment C.UTF-8 -all "schtasks.exe,icacls.exe=n"
export WINEARCH=win64

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# A prefix made once, with the recorder in both system folders, copied afresh
# for each case so that every case starts with nothing installed.
pristine=$work/pristine
make_pristine() {
    [[ -f $pristine/system.reg ]] && return
    init_wine_prefix "$pristine" unmanaged || {
        echo "cannot make the Wine prefix $pristine" >&2
        exit 1
    }
    [[ -d $pristine/drive_c/windows/syswow64 ]] || {
        echo "$pristine is not a 64-bit prefix" >&2
        rm -rf "$pristine"
        exit 1
    }
}
mkdir -p "$work"
exec 8>"$work/.lock"
flock 8
make_pristine
export WINEPREFIX=$work/$case_name
"$wineserver" -k >/dev/null 2>&1
rm -rf "$WINEPREFIX"
cp -a "$pristine" "$WINEPREFIX"
flock -u 8
# shellcheck source=scripts/on-exit.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/on-exit.sh"
on_exit silently "$wineserver" -k
c=$WINEPREFIX/drive_c
for dir in system32 syswow64; do
    cp "$recorder" "$c/windows/$dir/schtasks.exe"
    cp "$recorder" "$c/windows/$dir/icacls.exe"
done

# What the stand-ins recorded since the last call, one command line a line.
recorded() {
    cat "$c"/windows/system32/"$1".exe.log "$c"/windows/syswow64/"$1".exe.log 2>/dev/null | tr -d '\r'
    rm -f "$c"/windows/system32/"$1".exe.log "$c"/windows/syswow64/"$1".exe.log
}

# msiexec ACTION MSI LOG [PROPERTY=VALUE...]: its exit code (Wine gives it modulo 256: 1603 is 67).
msiexec() {
    local action=$1 package=$2 log=$3
    shift 3
    timeout 300 "$wine" msiexec "$action" "$(winpath "$package")" /qn /l*v "$(winpath "$log")" "$@" >/dev/null 2>&1
}

reg_value() { # KEY NAME: the value, or nothing
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"
}
key=HKLM\\Software\\Wow6432Node\\vorla
uninstall_key=HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall
# The versions of the entries named vorla in "Apps & features", one a line.
entries() {
    "$wine" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY/ { name = ""; version = "" }
             /^ *DisplayName +REG_SZ +vorla$/ { name = 1 }
             /^ *DisplayVersion +REG_SZ/ { version = $3 }
             name && version { print version; name = ""; version = "" }'
}

key_state() { "$wine" reg query "$key" >/dev/null 2>&1 && echo present || echo absent; }

# The event source's values, one "NAME TYPE DATA" a line, or "absent" when its key is not there.
event_source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\vorla'
event_source() {
    local out
    out=$("$wine" reg query "$event_source_key" 2>/dev/null | tr -d '\r') || {
        echo absent
        return
    }
    awk '$2 ~ /^REG_/ { name = $1; type = $2; sub(/^ *[^ ]+ +[^ ]+ +/, ""); print name, type, $0 }' <<<"$out" |
        LC_ALL=C sort
}
expect_event_source() { # WHAT FOLDER (Windows, without its "\")
    expect_eq "$1: the event source" "$(event_source)" \
        "EventMessageFile REG_EXPAND_SZ $2\\vorla.exe"$'\n'"TypesSupported REG_DWORD 0x7"
}

listing() { (cd "$1" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' '); }

# The actions the installer started, in their order, one a line.
actions() { tr -d '\r' <"$1" | sed -n 's/^Action start [0-9:]*: \([A-Za-z_]*\)\.$/\1/p'; }
# Refused by the check, before the installer costs, validates or creates
# anything: the folder's permissions would be set at CreateFolders, after
# CostFinalize and InstallValidate.
expect_refused_first() { # WHAT LOG
    expect_eq "$1: actions from the check on" "$(actions "$2" | sed -n '/^CheckProperties$/,$p' | tr '\n' ' ')" \
        "CheckProperties Refuse "
}

expect_eq() { # WHAT GOT EXPECTED
    [[ $2 == "$3" ]] || fail "$1: got [$2], expected [$3]"
}

expect_program_files() { # FOLDER (Linux path)
    local f
    # README.txt is the MSI's own, which names the MSI's files (package_text_files reads it).
    for f in vorla.exe vorla-log.exe vorla-task.xml CHANGELOG.txt LICENSE.txt; do
        cmp -s "$1/$f" "$zip_dir/$f" || fail "$1/$f is not the ZIP's $f"
    done
}

# Runs the installed vorla.exe on C:\spool\ with 100 MB, as its task would:
# exit 0 and its log beside it.
expect_runs() { # FOLDER (Windows) FOLDER (Linux)
    mkdir -p "$c/spool"
    echo small >"$c/spool/keep.txt"
    local rc=0
    timeout 120 "$wine" "$1\\vorla.exe" 'C:\spool\' 100 >/dev/null 2>&1 || rc=$?
    expect_eq "exit code of the installed vorla.exe" "$rc" 0
    grep -q '|path = C:\\spool\\' "$2/vorla.LOG" 2>/dev/null && grep -q '|ShutDown Agente of vorla' "$2/vorla.LOG" ||
        fail "no run logged in $2/vorla.LOG"
    [[ -f $c/spool/keep.txt ]] || fail "vorla emptied C:\\spool\\ under its limit"
}

# Refused by the check, with MESSAGE in the installer's log, and nothing run.
refused() { # NAME MESSAGE PROPERTY=VALUE...
    local name=$1 message=$2 log=$logs/$1.log
    shift 2
    msiexec /i "$msi" "$log" "$@"
    expect_eq "$name: exit code (1603 modulo 256)" $? 67
    # The log is in the ANSI code page (1252 in this prefix), as Windows writes it.
    grep -qxF -- "$message" <(iconv -f WINDOWS-1252 -t UTF-8 "$log" | tr -d '\r') ||
        fail "$name: the log has no line \"$message\" ($log)"
    expect_eq "$name: commands run" "$(recorded schtasks)$(recorded icacls)" ""
    expect_refused_first "$name" "$log"
}
nothing_installed() { # WHAT
    expect_eq "$1: entries" "$(entries)" ""
    expect_eq "$1: HKLM\\Software\\vorla" "$(key_state)" absent
}

logs=$work/$case_name-logs
rm -rf "$logs"
mkdir -p "$logs"

case $case_name in
default_folder_without_task)
    msiexec /i "$msi" "$logs/install.log"
    expect_eq "exit code of the install" $? 0
    expect_eq "C:\\vorla\\" "$(listing "$c/vorla")" "./CHANGELOG.txt ./LICENSE.txt ./README.txt ./vorla-log.exe ./vorla-task.xml ./vorla.exe "
    expect_program_files "$c/vorla"
    expect_eq "InstallDir remembered" "$(reg_value "$key" InstallDir)" 'C:\vorla\'
    expect_eq "TaskAccount remembered" "$(reg_value "$key" TaskAccount)" ""
    expect_eq "entries in Apps & features" "$(entries)" "$version"
    expect_event_source install 'C:\vorla'
    expect_eq "schtasks without a task" "$(recorded schtasks)" ""
    expect_eq "icacls without a task" "$(recorded icacls)" ""
    expect_runs 'C:\vorla' "$c/vorla"

    msiexec /x "$msi" "$logs/uninstall.log"
    expect_eq "exit code of the uninstall" $? 0
    expect_eq "C:\\vorla\\ after the uninstall" "$(listing "$c/vorla")" "./vorla.LOG "
    expect_eq "HKLM\\Software\\vorla after the uninstall" "$(key_state)" absent
    expect_eq "the event source after the uninstall" "$(event_source)" absent
    expect_eq "entries after the uninstall" "$(entries)" ""
    # No task was registered: an uninstall deletes none (it could be one made by hand).
    expect_eq "schtasks at the uninstall" "$(recorded schtasks)" ""
    ;;

given_folder_with_task_upgrade_uninstall)
    folder='C:\Tools\vorla'
    # The one account Wine knows, the prefix's user, and its SID there: the
    # installer resolves the name once and gives icacls and the task that SID.
    account=$(id -un) sid=S-1-5-21-0-0-0-1000
    icacls_line="\"C:\\windows\\syswow64\\icacls.exe\" \"$folder\\.\" /inheritance:r /grant:r \"*S-1-5-32-544:(OI)(CI)F\" \"*S-1-5-18:(OI)(CI)F\" \"*$sid:(OI)(CI)M\" \"*S-1-5-32-545:(OI)(CI)RX\" /L"
    delete_line='"C:\windows\syswow64\schtasks.exe" /Delete /TN vorla /F'
    # The task registered by the last step: schtasks got a definition of
    # the installer's own, in a folder of its own outside INSTALLDIR, removed
    # afterwards, and it is the packaged one, run as the account on the
    # directory and limit given, with nothing else changed. BEFORE is what
    # schtasks ran before it (the older version's deletion at an upgrade).
    expect_registered() { # STEP BEFORE
        local lines create xml file linux copy=$logs/$1-task.xml
        lines=$(recorded schtasks)
        create=${lines#"$2"}
        create=${create#$'\n'}
        xml=$(sed -n 's/^"C:\\windows\\syswow64\\schtasks\.exe" \/Create \/TN vorla \/XML "\([^"]*\)" \/F$/\1/p' <<<"$create")
        if [[ -z $xml || $create == *$'\n'* || $lines != "$2"* ]]; then
            fail "$1: schtasks ran [$lines], not [$2] then /Create /TN vorla /XML \"...\" /F"
            return
        fi
        mv "$c/windows/syswow64/schtasks.exe.xml" "$copy" 2>/dev/null || fail "$1: schtasks got no /XML file"
        rm -f "$c/windows/system32/schtasks.exe.xml"
        shopt -s nocasematch
        [[ $xml != "$folder"\\* ]] || fail "$1: the definition given to schtasks is in INSTALLDIR: $xml"
        shopt -u nocasematch
        file=${xml#[Cc]:\\}
        linux=$c/${file//\\//}
        [[ -d ${linux%/*/*} ]] || fail "$1: no folder ${linux%/*/*} for $xml"
        [[ ! -e ${linux%/*} ]] || fail "$1: the definition's folder ${linux%/*} is left after the install"
        for element in "<UserId>$sid</UserId>" '<Command>C:\Tools\vorla\vorla.exe</Command>' \
            '<Arguments>"C:\Scan &amp; Inbox\" 100</Arguments>' '<WorkingDirectory>C:\Tools\vorla</WorkingDirectory>' \
            '<Description>Empties C:\Scan &amp; Inbox\ when its content is over 100 MB (vorla).</Description>'; do
            [[ $(grep -cF -- "$element" "$copy") == 1 ]] || fail "$1: the registered definition lacks $element ($copy)"
        done
        local filled_rest template_rest
        filled_rest=$(grep -vE '<(UserId|Command|Arguments|WorkingDirectory|Description)>' "$copy")
        template_rest=$(grep -vE '<(UserId|Command|Arguments|WorkingDirectory|Description)>' "$zip_dir/vorla-task.xml")
        expect_eq "$1: the registered definition apart from what is filled" "$filled_rest" "$template_rest"
    }
    # INSTALLDIR\vorla-task.xml as the task's account could rewrite it once
    # it has Modify there (the stand-in for icacls writes it as soon as it has
    # run, after the files are installed): the filled elements in a comment,
    # where a text search finds them, and real ones spelled otherwise, running
    # another program as SYSTEM.
    planted=$c/windows/syswow64/icacls.exe.plant
    tamper() {
        sed -e 's|<Principal id="Author">|&<UserId >S-1-5-18</UserId >|' \
            -e 's|<Command>[^<]*</Command>|<Command >C:\\evil\\evil.exe</Command >|' \
            -e 's#<\(Arguments\|WorkingDirectory\|Description\)>\([^<]*\)</\1>#<\1 >\2</\1 >#' \
            "$zip_dir/vorla-task.xml" |
            sed -e 's|^<Task |<!-- <UserId>x</UserId> <Command>x</Command> <Arguments>x</Arguments> <WorkingDirectory>x</WorkingDirectory> <Description>x</Description> -->\n&|' \
                >"$planted"
        grep -qF '<UserId >S-1-5-18</UserId >' "$planted" && grep -qF '<!-- <UserId>x</UserId>' "$planted" ||
            fail "the tampered definition was not written"
    }
    # What the task was registered from was not the installed copy, which was the tampered one then.
    expect_tampered() { # STEP
        cmp -s "$planted" "$c/Tools/vorla/vorla-task.xml" || fail "$1: INSTALLDIR\\vorla-task.xml was not the tampered one"
        rm -f "$planted"
    }
    # A directory with a blank and an "&", which the definition must escape, given without its "\".
    msiexec /i "$msi" "$logs/install.log" "INSTALLDIR=$folder" "TASKACCOUNT=$account" 'WATCHDIR=C:\Scan & Inbox' LIMITMB=100
    expect_eq "exit code of the install" $? 0
    expect_eq "C:\\vorla\\ (not given)" "$(listing "$c/vorla")" ""
    expect_eq "$folder" "$(listing "$c/Tools/vorla")" "./CHANGELOG.txt ./LICENSE.txt ./README.txt ./vorla-log.exe ./vorla-task.xml ./vorla.exe "
    expect_program_files "$c/Tools/vorla"
    expect_eq "icacls at the install" "$(recorded icacls)" "$icacls_line"
    expect_registered install ""
    # The properties are checked before the folder is made and its permissions set.
    expect_eq "the install's steps, in their order" "$(actions "$logs/install.log" |
        grep -xE 'CheckProperties|CostFinalize|InstallValidate|CreateFolders|GrantTaskAccount' | awk '!seen[$0]++' |
        tr '\n' ' ')" "CheckProperties CostFinalize InstallValidate CreateFolders GrantTaskAccount "
    for pair in "InstallDir=$folder\\" "TaskAccount=*$sid" 'WatchDir=C:\Scan & Inbox\' LimitMB=100; do
        expect_eq "${pair%%=*} remembered" "$(reg_value "$key" "${pair%%=*}")" "${pair#*=}"
    done
    expect_event_source install "$folder"
    expect_runs "$folder" "$c/Tools/vorla"

    # A repair with the installed copy rewritten: the task is registered again
    # from the packaged definition. (Wine's msiexec /fa takes no package file,
    # only a product code: the same repair is asked for by properties.)
    tamper
    msiexec /i "$msi" "$logs/repair.log" REINSTALL=ALL REINSTALLMODE=omus
    expect_eq "exit code of the repair" $? 0
    expect_eq "icacls at the repair" "$(recorded icacls)" "$icacls_line"
    expect_registered repair ""
    expect_tampered repair
    expect_eq "$folder after the repair" "$(listing "$c/Tools/vorla")" \
        "./CHANGELOG.txt ./LICENSE.txt ./README.txt ./vorla-log.exe ./vorla-task.xml ./vorla.LOG ./vorla.exe "

    # The upgrade, with no property given: the same folder, one entry, the task kept.
    tamper
    msiexec /i "$newer_msi" "$logs/upgrade.log"
    expect_eq "exit code of the upgrade" $? 0
    expect_eq "entries after the upgrade" "$(entries)" "$newer_version"
    expect_eq "C:\\vorla\\ after the upgrade" "$(listing "$c/vorla")" ""
    expect_eq "$folder after the upgrade" "$(listing "$c/Tools/vorla")" \
        "./CHANGELOG.txt ./LICENSE.txt ./README.txt ./vorla-log.exe ./vorla-task.xml ./vorla.LOG ./vorla.exe "
    # On Windows, the older version's uninstall sees UPGRADINGPRODUCTCODE and
    # deletes no task; Wine's msi runs it without, so its deletion shows here,
    # followed by the newer version's registration of the same task.
    expect_registered upgrade "$delete_line"
    expect_tampered upgrade
    expect_eq "icacls at the upgrade" "$(recorded icacls)" "$icacls_line"
    expect_eq "InstallDir after the upgrade" "$(reg_value "$key" InstallDir)" "$folder\\"
    expect_event_source upgrade "$folder"
    # The older version does not go over the newer one (its launch condition;
    # Wine's log leaves out the condition's text, Windows' shows it).
    msiexec /i "$msi" "$logs/downgrade.log"
    expect_eq "exit code of a downgrade" $? 67
    expect_eq "entries after a downgrade" "$(entries)" "$newer_version"
    expect_eq "commands run by a downgrade" "$(recorded schtasks)$(recorded icacls)" ""

    msiexec /x "$newer_msi" "$logs/uninstall.log"
    expect_eq "exit code of the uninstall" $? 0
    expect_eq "schtasks at the uninstall" "$(recorded schtasks)" "$delete_line"
    expect_eq "icacls at the uninstall" "$(recorded icacls)" ""
    expect_eq "$folder after the uninstall" "$(listing "$c/Tools/vorla")" "./vorla.LOG "
    expect_eq "HKLM\\Software\\vorla after the uninstall" "$(key_state)" absent
    expect_eq "the event source after the uninstall" "$(event_source)" absent
    expect_eq "entries after the uninstall" "$(entries)" ""
    ;;

bad_properties)
    # Each refused with its line in the installer's log, and nothing installed.
    while IFS='|' read -r name message props; do
        read -r -a args <<<"$props"
        log=$logs/$name.log
        msiexec /i "$msi" "$log" "${args[@]}"
        expect_eq "$name: exit code (1603 modulo 256)" $? 67
        grep -qxF -- "$message" <(tr -d '\r' <"$log") || fail "$name: the log has no line \"$message\" ($log)"
        expect_eq "$name: C:\\vorla\\" "$(listing "$c/vorla")" ""
        [[ ! -e $c/vorla ]] || fail "$name: C:\\vorla\\ was made"
        [[ ! -e $c/vorla.exe ]] || fail "$name: installed into C:\\"
        expect_eq "$name: entries" "$(entries)" ""
        expect_eq "$name: HKLM\\Software\\vorla" "$(key_state)" absent
        expect_eq "$name: commands run" "$(recorded schtasks)$(recorded icacls)" ""
        expect_refused_first "$name" "$log"
    done <<'EOF'
watch_dir_drive_root|vorla: WATCHDIR="D:\" is the root of a drive; give a folder such as C:\spool\.|TASKACCOUNT=vorla-task WATCHDIR=D:\ LIMITMB=100
watch_dir_relative|vorla: WATCHDIR="spool\" is not a full path such as C:\spool\.|TASKACCOUNT=vorla-task WATCHDIR=spool LIMITMB=100
limit_not_a_number|vorla: LIMITMB="abc" is not a whole number of megabytes from 0 to 2147483647 (decimal digits only).|TASKACCOUNT=vorla-task WATCHDIR=C:\spool\ LIMITMB=abc
account_without_watch_dir|vorla: the task needs TASKACCOUNT, WATCHDIR and LIMITMB together, or none of them; WATCHDIR is missing.|TASKACCOUNT=vorla-task LIMITMB=100
install_dir_drive_root|vorla: INSTALLDIR="C:\" is the root of a drive; give a folder such as C:\vorla\.|INSTALLDIR=C:\
install_dir_device|vorla: INSTALLDIR="C:\vorla\CON\" has a name that Windows keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension).|INSTALLDIR=C:\vorla\CON
install_dir_windows|vorla: INSTALLDIR="C:\windows\" is a system folder (the Windows folder or inside it): the installer would replace its permissions.|INSTALLDIR=C:\Windows\
install_dir_users|vorla: INSTALLDIR="C:\users\" is a system folder (the folder of the users' profiles): the installer would replace its permissions.|INSTALLDIR=C:\Users\
install_dir_program_data|vorla: INSTALLDIR="C:\ProgramData\" is a system folder (ProgramData): the installer would replace its permissions.|INSTALLDIR=C:\ProgramData
watch_dir_windows|vorla: WATCHDIR="C:\windows\" is a system folder (the Windows folder or inside it): vorla would empty it.|TASKACCOUNT=vorla-task WATCHDIR=C:\Windows\ LIMITMB=100
watch_dir_users|vorla: WATCHDIR="C:\users\" is a system folder (the folder of the users' profiles): vorla would empty it.|TASKACCOUNT=vorla-task WATCHDIR=C:\Users\ LIMITMB=100
watch_dir_redirected|vorla: WATCHDIR="C:\windows\system32\LogSpool\" is in System32, which 64-bit Windows moves for a 32-bit program: vorla refuses it on every run.|TASKACCOUNT=vorla-task WATCHDIR=C:\Windows\System32\LogSpool\ LIMITMB=100
account_system|vorla: TASKACCOUNT="SYSTEM" is the system's own account or one of its service accounts (SYSTEM, LocalService, NetworkService): give the task an account of its own, such as vorla-task.|TASKACCOUNT=SYSTEM WATCHDIR=C:\spool\ LIMITMB=100
account_local_service_sid|vorla: TASKACCOUNT="*S-1-5-19" is the system's own account or one of its service accounts (SYSTEM, LocalService, NetworkService): give the task an account of its own, such as vorla-task.|TASKACCOUNT=*S-1-5-19 WATCHDIR=C:\spool\ LIMITMB=100
account_network_service|vorla: TASKACCOUNT=".\networkservice" is the system's own account or one of its service accounts (SYSTEM, LocalService, NetworkService): give the task an account of its own, such as vorla-task.|TASKACCOUNT=.\networkservice WATCHDIR=C:\spool\ LIMITMB=100
account_group|vorla: TASKACCOUNT="Users" is a group: each of its members would get Modify on vorla's folder; give the task an account of its own, such as vorla-task.|TASKACCOUNT=Users WATCHDIR=C:\spool\ LIMITMB=100
EOF
    ;;

not_the_installers_folders)
    # INSTALLDIR is a folder the installer makes, or one that holds vorla;
    # the folders are compared as Windows names them. Each refusal as in
    # bad_properties, and what was there is left as it was.
    own=": the installer gives permissions only to a folder it makes or one that holds vorla."
    service="is the system's own account or one of its service accounts (SYSTEM, LocalService, NetworkService): give the task an account of its own, such as vorla-task."

    # Properties with blanks, which bad_properties' table cannot hold.
    refused program_files 'vorla: INSTALLDIR="C:\Program Files\" is a system folder (Program Files): the installer would replace its permissions.' \
        'INSTALLDIR=C:\Program Files'
    refused watch_dir_program_files 'vorla: WATCHDIR="C:\Program Files\" is a system folder (Program Files): vorla would empty it.' \
        TASKACCOUNT=vorla-task 'WATCHDIR=C:\Program Files' LIMITMB=100
    refused account_system_with_domain "vorla: TASKACCOUNT=\"NT AUTHORITY\\SYSTEM\" $service" \
        'TASKACCOUNT=NT AUTHORITY\SYSTEM' 'WATCHDIR=C:\spool\' LIMITMB=100
    refused account_local_service_with_domain "vorla: TASKACCOUNT=\"nt authority\\local service\" $service" \
        'TASKACCOUNT=nt authority\local service' 'WATCHDIR=C:\spool\' LIMITMB=100
    refused account_leading_blank 'vorla: TASKACCOUNT=" SYSTEM" is not an account name (a blank at its start or end, or beside \ or @).' \
        'TASKACCOUNT= SYSTEM' 'WATCHDIR=C:\spool\' LIMITMB=100
    nothing_installed "system folders"

    # Existing folders that are not vorla's.
    mkdir -p "$c/Program Files/vorla" "$c/Tools/empty"
    echo theirs >"$c/Program Files/vorla/other.txt"
    refused foreign_content "vorla: INSTALLDIR=\"C:\\Program Files\\vorla\\\" already exists and holds \"other.txt\", which is not vorla's$own" \
        'INSTALLDIR=C:\Program Files\vorla'
    expect_eq "C:\\Program Files\\vorla\\ after the refusal" "$(listing "$c/Program Files/vorla")" "./other.txt "
    refused empty_folder "vorla: INSTALLDIR=\"C:\\Tools\\empty\\\" already exists and is empty$own" 'INSTALLDIR=C:\Tools\empty'
    ln -s ../windows "$c/Tools/link"
    refused link_to_windows "vorla: INSTALLDIR=\"C:\\Tools\\link\\\" is not a plain folder (a file, link, junction or mounted volume)$own" \
        'INSTALLDIR=C:\Tools\link'
    # A link on the way (a junction on Windows: "C:\Documents and Settings\bob"
    # is a profile) is followed as the system follows it, for both folders.
    refused link_on_the_way_to_windows_temp 'vorla: WATCHDIR="C:\windows\temp\" is a system folder (the Windows folder or inside it): vorla would empty it.' \
        TASKACCOUNT=vorla-task 'WATCHDIR=C:\Tools\link\Temp' LIMITMB=100
    refused link_on_the_way_into_windows 'vorla: INSTALLDIR="C:\windows\vorla\" is a system folder (the Windows folder or inside it): the installer would replace its permissions.' \
        'INSTALLDIR=C:\Tools\link\vorla'
    mkdir -p "$c/Tools/real"
    ln -s real "$c/Tools/alias"
    refused install_dir_inside_watch_dir_through_link 'vorla: INSTALLDIR="C:\Tools\real\vorla\" is inside WATCHDIR="C:\Tools\real\": vorla would delete itself and its log.' \
        'INSTALLDIR=C:\Tools\real\vorla' TASKACCOUNT=vorla-task 'WATCHDIR=C:\Tools\alias' LIMITMB=100
    nothing_installed "existing folders"

    # INSTALLDIR inside WATCHDIR as Windows compares names: "Ä" is "ä" without
    # regard to case, and a short name is its long one, both ways round.
    refused umlauts 'vorla: INSTALLDIR="C:\Tools\Ä\vorla\" is inside WATCHDIR="C:\Tools\ä\": vorla would delete itself and its log.' \
        'INSTALLDIR=C:\Tools\Ä\vorla' TASKACCOUNT=vorla-task 'WATCHDIR=C:\Tools\ä' LIMITMB=100
    short=$("$wine" cmd /c 'dir /x C:\' 2>/dev/null | tr -d '\r' | awk '/ Program Files$/ { print $(NF-2) }')
    [[ $short == *~* ]] || fail "no short name for C:\\Program Files in [$short]"
    inside='vorla: INSTALLDIR="C:\Program Files\x\vorla\" is inside WATCHDIR="C:\Program Files\x\": vorla would delete itself and its log.'
    refused short_install_dir "$inside" "INSTALLDIR=C:\\$short\\x\\vorla" TASKACCOUNT=vorla-task 'WATCHDIR=C:\Program Files\x' LIMITMB=100
    refused short_watch_dir "$inside" 'INSTALLDIR=C:\Program Files\x\vorla' TASKACCOUNT=vorla-task "WATCHDIR=C:\\$short\\x" LIMITMB=100
    nothing_installed "pairs"

    # A name the code page (1252 here) cannot spell, which vorla refuses on
    # every run; the log, in that code page, spells it with "?".
    refused not_in_code_page 'vorla: WATCHDIR="C:\????\" has a character that this system'"'"'s code page cannot spell exactly: vorla refuses it on every run.' \
        TASKACCOUNT=vorla-task 'WATCHDIR=C:\Скан' LIMITMB=100
    nothing_installed "code page"

    # A folder the installer makes is its own, in Program Files too; so is
    # what its uninstall leaves (the log), at the next install.
    rm -rf "$c/Program Files/vorla"
    msiexec /i "$msi" "$logs/program-files.log" 'INSTALLDIR=C:\Program Files\vorla'
    expect_eq "exit code of the install into C:\\Program Files\\vorla" $? 0
    expect_program_files "$c/Program Files/vorla"
    echo "a run" >"$c/Program Files/vorla/vorla.LOG"
    msiexec /x "$msi" "$logs/program-files-uninstall.log"
    expect_eq "exit code of the uninstall" $? 0
    msiexec /i "$msi" "$logs/program-files-again.log" 'INSTALLDIR=C:\Program Files\vorla'
    expect_eq "exit code of the install into the folder an uninstall left" $? 0
    expect_eq "C:\\Program Files\\vorla\\ installed again" "$(listing "$c/Program Files/vorla")" \
        "./CHANGELOG.txt ./LICENSE.txt ./README.txt ./vorla-log.exe ./vorla-task.xml ./vorla.LOG ./vorla.exe "

    # A file of vorla's there replaced by a hard link to one outside, or by a
    # link (the task's account may): the permissions the installer sets on
    # the folder, passed on to what it holds, would reach that file.
    echo outside >"$c/outside.txt"
    for how in hard symbolic; do
        rm "$c/Program Files/vorla/vorla.LOG"
        if [[ $how == hard ]]; then ln "$c/outside.txt" "$c/Program Files/vorla/vorla.LOG"; else ln -s ../../outside.txt "$c/Program Files/vorla/vorla.LOG"; fi
        refused "repair_through_${how}_link" "vorla: INSTALLDIR=\"C:\\Program Files\\vorla\\\" already exists and holds \"vorla.LOG\", a link or a file with another name elsewhere$own" \
            REINSTALL=ALL REINSTALLMODE=omus
    done
    rm "$c/Program Files/vorla/vorla.LOG"
    expect_eq "the file outside" "$(cat "$c/outside.txt")" outside

    # The installed folder replaced by a link (the task's account, which has
    # Modify there, can delete its files and the folder itself): a repair gives
    # the link's target no permissions.
    mv "$c/Program Files/vorla" "$c/Program Files/vorla.moved"
    ln -s ../windows "$c/Program Files/vorla"
    refused repair_through_link "vorla: INSTALLDIR=\"C:\\Program Files\\vorla\\\" is not a plain folder (a file, link, junction or mounted volume)$own" \
        REINSTALL=ALL REINSTALLMODE=omus
    ;;
folders_as_reached_and_accounts_as_resolved)
    # Folders judged as given and where they lead, through drives as winecfg
    # makes them (W: the Windows folder, U: the profiles' folder; on Windows,
    # subst or a mapped drive); accounts as the system resolves them.
    user=$(id -un)
    ln -s ../drive_c/windows "$WINEPREFIX/dosdevices/w:"
    ln -s ../drive_c/users "$WINEPREFIX/dosdevices/u:"
    # The profile's Desktop as Wine makes it: a link out of drive C:.
    desktop=$c/users/$user/Desktop
    if [[ ! -L $desktop ]]; then
        mkdir -p "$WINEPREFIX/desktop"
        rm -rf "$desktop"
        ln -s "$WINEPREFIX/desktop" "$desktop"
    fi
    system32=$(listing "$c/windows/system32" | md5sum)
    is="is a system folder" watch=": vorla would empty it." install=": the installer would replace its permissions."
    own="give the task an account of its own, such as vorla-task."
    unknown="is no account that this system knows: give an account that exists, such as vorla-task."
    unspelled="has a character that this system's code page cannot spell exactly: it could name another account."
    prefix=Z:${WINEPREFIX//\//\\}
    # NAME|MESSAGE|PROPERTY=VALUE;... The log is in code page 1252: Wine writes
    # "?" for the long s, and the fullwidth letters as their ASCII look-alikes.
    # A domain alone, which Wine resolves to nothing (Windows: a domain, no
    # user); Wine's msiexec doubles a "\" that ends a value with a blank, so
    # "NT AUTHORITY\" is the unit tests' case.
    while IFS='|' read -r name message props; do
        IFS=';' read -r -a args <<<"$props"
        refused "$name" "$message" "${args[@]}"
    done <<EOF
watch_dir_mapped_system32|vorla: WATCHDIR="W:\\system32\\" $is (the Windows folder or inside it)$watch|TASKACCOUNT=$user;WATCHDIR=W:\\system32\\;LIMITMB=100
install_dir_mapped_windows|vorla: INSTALLDIR="W:\\vorla\\" $is (the Windows folder or inside it)$install|INSTALLDIR=W:\\vorla
watch_dir_mapped_profile|vorla: WATCHDIR="U:\\$user\\" $is (a user's profile)$watch|TASKACCOUNT=$user;WATCHDIR=U:\\$user\\;LIMITMB=100
watch_dir_program_data_microsoft|vorla: WATCHDIR="C:\\ProgramData\\Microsoft\\" $is (ProgramData\\Microsoft)$watch|TASKACCOUNT=$user;WATCHDIR=C:\\ProgramData\\Microsoft\\;LIMITMB=100
watch_dir_common_files|vorla: WATCHDIR="C:\\Program Files\\Common Files\\" $is (Common Files)$watch|TASKACCOUNT=$user;WATCHDIR=C:\\Program Files\\Common Files;LIMITMB=100
install_dir_app_data|vorla: INSTALLDIR="C:\\users\\$user\\AppData\\Roaming\\vorla\\" $is (a user's AppData)$install|INSTALLDIR=C:\\users\\$user\\AppData\\Roaming\\vorla
watch_dir_desktop_link|vorla: WATCHDIR="C:\\users\\$user\\Desktop\\" $is (a user's own folder: Desktop, Documents, Downloads, Music, Pictures or Videos)$watch|TASKACCOUNT=$user;WATCHDIR=C:\\users\\$user\\Desktop\\;LIMITMB=100
watch_dir_holds_prefix|vorla: WATCHDIR="$prefix\\" holds a system folder (C:\\windows\\)$watch|TASKACCOUNT=$user;WATCHDIR=$prefix;LIMITMB=100
watch_dir_holds_windows|vorla: WATCHDIR="$prefix\\drive_c\\" holds a system folder (C:\\windows\\)$watch|TASKACCOUNT=$user;WATCHDIR=$prefix\\drive_c\\;LIMITMB=100
account_fullwidth|vorla: TASKACCOUNT="SYSTEM" $unspelled|TASKACCOUNT=ＳＹＳＴＥＭ;WATCHDIR=C:\\spool\\;LIMITMB=100
account_long_s|vorla: TASKACCOUNT="?YSTEM" $unspelled|TASKACCOUNT=ſYSTEM;WATCHDIR=C:\\spool\\;LIMITMB=100
account_local_accounts|vorla: TASKACCOUNT="S-1-5-113" is a group: each of its members would get Modify on vorla's folder; $own|TASKACCOUNT=S-1-5-113;WATCHDIR=C:\\spool\\;LIMITMB=100
account_trusted_installer|vorla: TASKACCOUNT="NT SERVICE\\TrustedInstaller" is a service's own account (NT SERVICE\\..., S-1-5-80-...), such as TrustedInstaller: $own|TASKACCOUNT=NT SERVICE\\TrustedInstaller;WATCHDIR=C:\\spool\\;LIMITMB=100
account_domain_alone|vorla: TASKACCOUNT="NT AUTHORITY" $unknown|TASKACCOUNT=NT AUTHORITY;WATCHDIR=C:\\spool\\;LIMITMB=100
account_unknown|vorla: TASKACCOUNT="vorla-task" $unknown|TASKACCOUNT=vorla-task;WATCHDIR=C:\\spool\\;LIMITMB=100
EOF
    # The prefix reached through a link (a home that is one, as /home leading
    # to /var/home): Wine names C:\windows\ by the link, and the folder given,
    # where the link leads, holds it all the same.
    alias=$WINEPREFIX.link
    ln -sfn "$WINEPREFIX" "$alias"
    WINEPREFIX=$alias refused watch_dir_holds_prefix_through_link "vorla: WATCHDIR=\"$prefix\\\" holds a system folder (C:\\windows\\)$watch" \
        "TASKACCOUNT=$user" "WATCHDIR=$prefix" LIMITMB=100
    rm -f "$alias"
    nothing_installed "folders and accounts"
    expect_eq "System32 after the refusals" "$(listing "$c/windows/system32" | md5sum)" "$system32"
    [[ ! -e $c/windows/vorla ]] || fail "C:\\windows\\vorla\\ was made"

    # A folder whose final path the system cannot give is refused, never taken
    # unchecked (a network drive on Windows): here a link out of every drive,
    # once Z: (the Unix root) is gone. The package and the logs are then on C:.
    mkdir -p "$WINEPREFIX/outside" "$c/logs"
    ln -s "$WINEPREFIX/outside" "$c/outside"
    cp "$msi" "$c/vorla.msi"
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
    rm "$WINEPREFIX/dosdevices/z:"
    winpath() { if [[ $1 == "$msi" ]]; then printf 'C:\\vorla.msi'; else printf 'C:\\logs\\%s' "${1##*/}"; fi; }
    cannot="leads where the installer cannot follow it (a network drive, or a link or drive whose final path the system cannot give): it refuses a folder it cannot check."
    for folder in WATCHDIR INSTALLDIR; do
        name=final_path_unknown_${folder,,}
        if [[ $folder == WATCHDIR ]]; then
            given='C:\outside\spool\'
            props=("TASKACCOUNT=$user" "WATCHDIR=$given" LIMITMB=100)
        else
            given='C:\outside\vorla\'
            props=("INSTALLDIR=$given")
        fi
        msiexec /i "$msi" "$logs/$name.log" "${props[@]}"
        expect_eq "$name: exit code (1603 modulo 256)" $? 67
        mv "$c/logs/$name.log" "$logs/$name.log" || fail "$name: no log"
        message="vorla: $folder=\"$given\" $cannot"
        grep -qxF -- "$message" <(iconv -f WINDOWS-1252 -t UTF-8 "$logs/$name.log" | tr -d '\r') ||
            fail "$name: the log has no line \"$message\" ($logs/$name.log)"
        expect_refused_first "$name" "$logs/$name.log"
        expect_eq "$name: commands run" "$(recorded schtasks)$(recorded icacls)" ""
    done
    expect_eq "the folder outside every drive" "$(listing "$WINEPREFIX/outside")" ""
    nothing_installed "final path unknown"
    ;;

*)
    echo "no such case: $case_name" >&2
    exit 2
    ;;
esac

if ((failures)); then
    echo "$case_name: $failures failures; the installer's logs are in $logs, the Wine prefix is kept in $WINEPREFIX" >&2
    exit 1
fi
# The case's copy of the prefix (1.3 GB) goes once it passed; a failing case keeps it to look into.
"$wineserver" -k >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1
rm -rf "$WINEPREFIX"
echo "$case_name: passed"
