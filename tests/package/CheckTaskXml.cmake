# Registers the example task with Wine's task scheduler, reads back the
# definition the scheduler stored from it, and removes the task again: the
# settings the README promises must be where the scheduler reads them (one
# misplaced or misspelt element is dropped without a word, and the default
# stored: 72 hours, no runs on battery, a queue of second runs).
#   cmake -DWINE_RUN=... -DPREFIX=... -DFILE=... -DLOG=... -P CheckTaskXml.cmake
# The output goes to a file: the scheduler service that Wine starts on first use
# would otherwise hold the pipe open, and this script would wait for it.
string(REPLACE "/" "\\" windows_file "Z:${FILE}")
set(task vorla-package-check)
execute_process(COMMAND ${WINE_RUN} schtasks /create /tn ${task} /xml ${windows_file} /f
                RESULT_VARIABLE rc INPUT_FILE /dev/null OUTPUT_FILE ${LOG} ERROR_FILE ${LOG}.err)
# What the scheduler stored, under the task's name (Wine writes it in UTF-8).
file(GLOB stored LIST_DIRECTORIES false ${PREFIX}/drive_c/windows/system32/tasks/${task})
set(definition "")
if(stored)
    file(STRINGS ${stored} definition ENCODING UTF-8)
endif()
execute_process(COMMAND ${WINE_RUN} schtasks /delete /tn ${task} /f
                INPUT_FILE /dev/null OUTPUT_FILE ${LOG}.delete ERROR_FILE ${LOG}.delete)
if(NOT rc EQUAL 0)
    file(READ ${LOG} out)
    file(READ ${LOG}.err err)
    message(FATAL_ERROR "the task scheduler refuses ${FILE} (${rc}):\n${out}${err}")
endif()
if(NOT definition)
    message(FATAL_ERROR "the task scheduler stored no definition of ${task} in ${PREFIX}/drive_c/windows/system32/tasks")
endif()

set(failures)
foreach(setting
        "ExecutionTimeLimit>PT50M"
        "AllowHardTerminate>true"
        "DisallowStartIfOnBatteries>false"
        "StopIfGoingOnBatteries>false"
        "StartWhenAvailable>true"
        "Enabled>true")
    string(REGEX MATCH "^[A-Za-z]+" name "${setting}")
    set(found)
    foreach(line IN LISTS definition)
        if(line MATCHES "<${name}>([^<]*)</${name}>")
            list(APPEND found "${name}>${CMAKE_MATCH_1}")
        endif()
    endforeach()
    # Enabled is also the trigger's; every one must be true.
    list(REMOVE_DUPLICATES found)
    if(NOT found STREQUAL setting)
        list(APPEND failures "${setting} stored as: ${found}")
    endif()
endforeach()

# What Wine's scheduler does not keep (it stores an empty principal, and its
# own second-run policy whatever the file says) is read from the file itself:
# S4U, the run without anyone logged on and with no password stored; the least
# privilege; no second run beside a running one.
file(READ ${FILE} source)
foreach(setting "LogonType>S4U" "RunLevel>LeastPrivilege" "MultipleInstancesPolicy>IgnoreNew")
    string(REGEX MATCH "^[A-Za-z]+" name "${setting}")
    string(REGEX MATCHALL "<${name}>[^<]*</${name}>" found "${source}")
    if(NOT found STREQUAL "<${setting}</${name}>")
        list(APPEND failures "${setting} in the file: ${found}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    list(JOIN definition "\n" stored_text)
    message(FATAL_ERROR "${FILE}:\n  ${text}\n--- stored:\n${stored_text}")
endif()
