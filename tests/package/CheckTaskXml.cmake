# Registers the example task with Wine's task scheduler and removes it again.
#   cmake -DWINE_RUN=... -DFILE=... -DLOG=... -P CheckTaskXml.cmake
# The output goes to a file: the scheduler service that Wine starts on first use
# would otherwise hold the pipe open, and this script would wait for it.
string(REPLACE "/" "\\" windows_file "Z:${FILE}")
set(task vorla-package-check)
execute_process(COMMAND ${WINE_RUN} schtasks /create /tn ${task} /xml ${windows_file} /f
                RESULT_VARIABLE rc INPUT_FILE /dev/null OUTPUT_FILE ${LOG} ERROR_FILE ${LOG}.err)
execute_process(COMMAND ${WINE_RUN} schtasks /delete /tn ${task} /f
                INPUT_FILE /dev/null OUTPUT_FILE ${LOG}.delete ERROR_FILE ${LOG}.delete)
if(NOT rc EQUAL 0)
    file(READ ${LOG} out)
    file(READ ${LOG}.err err)
    message(FATAL_ERROR "the task scheduler refuses ${FILE} (${rc}):\n${out}${err}")
endif()
