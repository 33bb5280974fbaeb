# Builds the release ZIP and the installer into a folder of its own and unpacks
# the ZIP there, as a user would, for the checks that follow. Beside them, the
# same installer with a higher version, built by the same script, for the
# upgrade test.
# Beside it, README.txt and CHANGELOG.txt made afresh from their sources, for the
# packaged copies to be compared with.
#   cmake -DCPACK_CONFIG=... -DCONFIG=... -DOUT=... -DPACKAGE_NAME=vorla-2.0.0-win32 -DREADME=... -DREADME_TEXT=...
#         -DCHANGELOG=... -DCHANGELOG_TEXT=... -DMSI_NAME=vorla-2.0.0.msi -DNEWER_VERSION=3.0.0 -DBUILD_MSI=... -DWIXL=... -DMSIBUILD=... -DWXS=...
#         -DCUSTOM_ACTIONS=... -P BuildPackage.cmake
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
if(NOT zips STREQUAL "${OUT}/${PACKAGE_NAME}.zip")
    message(FATAL_ERROR "expected exactly ${OUT}/${PACKAGE_NAME}.zip, cpack wrote: ${zips}\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${OUT}/${PACKAGE_NAME}.zip
                WORKING_DIRECTORY ${OUT}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${OUT}/${PACKAGE_NAME}.zip")
endif()

# Without the installer's tools (a build on Windows, or one for running only), CPack makes only the ZIP.
file(GLOB msis ${OUT}/*.msi)
if(NOT MSI_NAME)
    if(msis)
        message(FATAL_ERROR "cpack wrote ${msis} without an installer set up")
    endif()
elseif(NOT msis STREQUAL "${OUT}/${MSI_NAME}")
    message(FATAL_ERROR "expected exactly ${OUT}/${MSI_NAME}, cpack wrote: ${msis}\n${out}")
else()
    file(MAKE_DIRECTORY ${OUT}/newer)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DWIXL=${WIXL} -DMSIBUILD=${MSIBUILD} -DWXS=${WXS} -DCUSTOM_ACTIONS=${CUSTOM_ACTIONS}
                -DSOURCE_DIR=${OUT}/unpacked/${PACKAGE_NAME} -DVERSION=${NEWER_VERSION} -DOUT=${OUT}/newer/vorla-newer.msi
                -P ${BUILD_MSI}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot build the installer of version ${NEWER_VERSION} (${rc}):\n${out}")
    endif()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DREADME=${README} -DOUT=${OUT}/README.txt -DVERSION=${VERSION} -P ${README_TEXT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot make README.txt (${rc}):\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${CHANGELOG} -DOUT=${OUT}/CHANGELOG.txt -P ${CHANGELOG_TEXT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot make CHANGELOG.txt (${rc}):\n${out}")
endif()
