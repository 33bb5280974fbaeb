# Builds vorla's installer from package/vorla.wxs with wixl, then adds with
# msibuild what wixl cannot write:
#   - error actions (type 19): wixl has no CustomAction Error=;
#   - an action that runs a program of the system folder with a command line
#     (type 34): wixl has no CustomAction Directory=;
#   - the folder's permissions: wixl has no Permission elements, so the
#     MsiLockPermissionsEx table is made here, with an SDDL text;
#   - a component's condition: wixl has no Component/Condition;
#   - the properties an elevated install takes from its user interface
#     (SecureCustomProperties): wixl lists only its own;
#   - an expandable registry string (REG_EXPAND_SZ, "#%" before the value):
#     wixl writes Type="expandable" as a plain one.
# Each action's sequence number is written explicitly, here and in the .wxs.
#   cmake -DWIXL=... -DMSIBUILD=... -DWXS=... -DSOURCE_DIR=<the ZIP's folder>
#         -DCUSTOM_ACTIONS=<vorlamsi.dll> -DVERSION=2.0.0 -DOUT=<file.msi> -P BuildMsi.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var WIXL MSIBUILD WXS SOURCE_DIR CUSTOM_ACTIONS VERSION OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "BuildMsi.cmake needs -D${var}=...")
    endif()
endforeach()

set(work ${OUT}.new)
file(REMOVE ${work})
# wixl takes no absolute source path: the files go into a folder of their own,
# named from there.
set(files ${OUT}.files)
file(REMOVE_RECURSE ${files})
file(MAKE_DIRECTORY ${files}/program)
foreach(name vorla.exe vorla-log.exe vorla-task.xml README.txt CHANGELOG.txt LICENSE.txt)
    file(COPY ${SOURCE_DIR}/${name} DESTINATION ${files}/program)
endforeach()
file(COPY_FILE ${CUSTOM_ACTIONS} ${files}/vorlamsi.dll)
execute_process(
    COMMAND ${WIXL} -a x86 -D Version=${VERSION} -D SourceDir=program -D CustomActions=vorlamsi.dll -o ${work} ${WXS}
    WORKING_DIRECTORY ${files} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
# wixl warns of attributes it does not know and still writes a package:
# any warning fails the build, so that nothing in the .wxs is silently left out.
if(NOT rc EQUAL 0 OR out MATCHES "WARNING|CRITICAL|ERROR|Unsupported" OR NOT EXISTS ${work})
    message(FATAL_ERROR "wixl failed (${rc}):\n${out}")
endif()

# Deferred (1024) and run as the system, not as the installing user (2048),
# ignoring the exit code (64): an uninstall must not fail because the task was
# deleted by hand. 34 + 1024 + 2048 + 64. The program is named by its full
# path in the system folder. The folder's permissions are set by the DLL
# (GrantTaskAccount in package/vorla.wxs), on the folder it holds open.
set(deferred_ignore 3170)
set(schtasks [=["[SystemFolder]schtasks.exe"]=])
# On Windows, the uninstall that a major upgrade runs has UPGRADINGPRODUCTCODE
# set: the task is kept then, and the new version registers it again.
set(uninstalling [=[REMOVE~="ALL" AND REMEMBEREDACCOUNT AND NOT UPGRADINGPRODUCTCODE]=])
# Owner Administrators (an owner may always change the permissions), protected
# from inheritance, each entry passed on to files and folders inside.
# 0x1200a9 is read and execute, as icacls's RX.
set(folder_sddl "O:BAG:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)")

# SQL strings are in single quotes; none of these texts holds one.
set(queries
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('Refuse', 19, '', '[VORLA_REFUSED]')"
    "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DeleteTask', ${deferred_ignore}, 'INSTALLDIR', '${schtasks} /Delete /TN vorla /F')"
    "INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('Refuse', 'VORLA_REFUSED', 58)"
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('Refuse', 'VORLA_REFUSED', 58)"
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('DeleteTask', '${uninstalling}', 1610)"
    "UPDATE `Component` SET `Condition` = 'TASKACCOUNT' WHERE `Component` = 'TaskRecord'"
    "UPDATE `Registry` SET `Value` = '#%[#vorla.exe]' WHERE `Name` = 'EventMessageFile'"
)
# A CMake list splits at ";": the list of secure properties is written with
# "|" and turned back when its query runs.
list(APPEND queries
     "UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED|WIX_UPGRADE_DETECTED|INSTALLDIR|TASKACCOUNT|WATCHDIR|LIMITMB' WHERE `Property` = 'SecureCustomProperties'")
foreach(query IN LISTS queries)
    if(query MATCHES "SecureCustomProperties")
        string(REPLACE "|" ";" query "${query}")
    endif()
    execute_process(COMMAND ${MSIBUILD} ${work} -q "${query}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR out MATCHES "WARNING|CRITICAL|ERROR|rror")
        message(FATAL_ERROR "msibuild failed (${rc}) on\n  ${query}\n${out}")
    endif()
endforeach()
# The permissions go in as a table file: the SDDL text is full of ";", which a
# CMake list would split.
string(JOIN "\t" idt
    "MsiLockPermissionsEx\tLockObject\tTable\tSDDLText\tCondition\n"
    "s72\ts72\ts32\tl0\tS255\n"
    "MsiLockPermissionsEx\tMsiLockPermissionsEx\n"
    "InstallFolder\tINSTALLDIR\tCreateFolder\t${folder_sddl}\t\n")
string(REPLACE "\n\t" "\n" idt "${idt}")
file(WRITE ${files}/MsiLockPermissionsEx.idt "${idt}")
execute_process(COMMAND ${MSIBUILD} ${work} -i MsiLockPermissionsEx.idt
                WORKING_DIRECTORY ${files} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "WARNING|CRITICAL|ERROR|rror")
    message(FATAL_ERROR "msibuild failed (${rc}) on the MsiLockPermissionsEx table:\n${out}")
endif()
file(RENAME ${work} ${OUT})
file(REMOVE_RECURSE ${files})
