# Runs the packaged install-folder.cmd under Wine's cmd in the ways it must
# refuse: it prints its usage (or why) and ends with 1, and makes no folder.
#   cmake -DWINE_RUN=... -DFILE=... -DWORK=... -P CheckInstallFolder.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(REPLACE "/" "\\" script "Z:${FILE}")
string(REPLACE "/" "\\" folder "Z:${WORK}/vorla")

set(failures)
# The first line it must print (on stdout or stderr) for these arguments.
function(refuses name first)
    execute_process(COMMAND ${WINE_RUN} cmd /c ${script} ${ARGN}
                    RESULT_VARIABLE rc INPUT_FILE /dev/null OUTPUT_FILE ${WORK}/${name}.out ERROR_FILE ${WORK}/${name}.err)
    file(READ ${WORK}/${name}.out out)
    file(READ ${WORK}/${name}.err err)
    set(problems)
    if(NOT rc EQUAL 1)
        list(APPEND problems "exit code ${rc}, not 1")
    endif()
    string(FIND "${out}${err}" "${first}\n" at)
    if(NOT at EQUAL 0)
        list(APPEND problems "does not begin with \"${first}\"")
    endif()
    if(EXISTS ${WORK}/vorla)
        list(APPEND problems "made the folder")
    endif()
    if(problems)
        list(JOIN problems ", " text)
        set(failures ${failures} "${name}: ${text}\n--- stdout:\n${out}--- stderr:\n${err}" PARENT_SCOPE)
    endif()
endfunction()

set(usage "Usage: install-folder.cmd FOLDER ACCOUNT")
refuses(no_arguments "${usage}")
refuses(folder_only "${usage}" ${folder})
# Written Z:/ here: in a CMake list, a "\" would escape the ";" after it.
refuses(drive_root "install-folder: Z:\\ is the root of a drive; give vorla a folder of its own." Z:/ vorla-task)

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${FILE}:\n${text}")
endif()
