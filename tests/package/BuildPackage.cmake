# Builds the release ZIP into a folder of its own and unpacks it there, as a
# user would, for the checks that follow.
# Beside it, README.txt made afresh from the README, for the packaged copy to be
# compared with.
#   cmake -DCPACK_CONFIG=... -DCONFIG=... -DOUT=... -DREADME=... -DREADME_TEXT=... -P BuildPackage.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/unpacked)

set(config_args)
if(CONFIG)
    set(config_args -C ${CONFIG})
endif()
execute_process(
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CPACK_CONFIG} ${config_args} -B ${OUT}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()

file(GLOB zips ${OUT}/*.zip)
if(NOT zips STREQUAL "${OUT}/vorla-1-win32.zip")
    message(FATAL_ERROR "expected exactly ${OUT}/vorla-1-win32.zip, cpack wrote: ${zips}\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${OUT}/vorla-1-win32.zip
                WORKING_DIRECTORY ${OUT}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${OUT}/vorla-1-win32.zip")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DREADME=${README} -DOUT=${OUT}/README.txt -P ${README_TEXT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot make README.txt (${rc}):\n${out}")
endif()
