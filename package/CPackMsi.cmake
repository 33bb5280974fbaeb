# Run by CPack once the ZIP is written: the MSI from the ZIP's own files,
# written where CPack puts the ZIP, so that both hold the same program and documents.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.zip$")
        continue()
    endif()
    set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/msi-source)
    file(REMOVE_RECURSE ${unpacked})
    file(MAKE_DIRECTORY ${unpacked})
    file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${unpacked})
    set(WIXL ${CPACK_VORLA_WIXL})
    set(MSIBUILD ${CPACK_VORLA_MSIBUILD})
    set(WXS ${CPACK_VORLA_WXS})
    set(SOURCE_DIR ${unpacked}/${CPACK_PACKAGE_FILE_NAME})
    # The MSI's README.txt names the files the MSI installs, not the ZIP's.
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DREADME=${CPACK_VORLA_README} -DOUT=${SOURCE_DIR}/README.txt
                -DVERSION=${CPACK_PACKAGE_VERSION} -DPACKAGE=msi -P ${CPACK_VORLA_README_TEXT}
        COMMAND_ERROR_IS_FATAL ANY)
    set(CUSTOM_ACTIONS ${CPACK_VORLA_CUSTOM_ACTIONS})
    set(VERSION ${CPACK_VORLA_MSI_VERSION})
    set(OUT ${CPACK_PACKAGE_DIRECTORY}/${CPACK_VORLA_MSI_NAME})
    include(${CPACK_VORLA_BUILD_MSI})
    file(REMOVE_RECURSE ${unpacked})
    message(STATUS "vorla: installer ${OUT} written")
endforeach()
