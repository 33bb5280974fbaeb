# Settings for the Windows build: static runtime, Win32 libraries, the Wine
# emulator and prefix for tests, and the check that vorla.exe runs alone.

target_compile_definitions(vorla_core PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

if(MINGW)
    # No MinGW runtime DLL beside the program: everything is linked in.
    add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release,MinSizeRel>:-s>)
    # Address randomisation and data execution prevention. The binutils set both
    # by default since 2.36; older ones need asking, and MSVC sets them itself.
    # No -fstack-protector-strong: its static libssp seeds the guard through
    # ADVAPI32, one more DLL at start (MSVC's /GS, on by default, needs none).
    add_link_options(-Wl,--dynamicbase,--nxcompat)
endif()
link_libraries(shell32 user32 gdi32 kernel32)

if(CMAKE_CROSSCOMPILING)
    find_program(VORLA_WINE wine REQUIRED)
    find_program(VORLA_WINESERVER wineserver REQUIRED)
    set(VORLA_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# The version header, for the program and its resource script alike.
set(VORLA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(vorla_version_numbers ${PROJECT_VERSION_MAJOR})
foreach(part MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part} STREQUAL "")
        string(APPEND vorla_version_numbers ", 0")
    else()
        string(APPEND vorla_version_numbers ", ${PROJECT_VERSION_${part}}")
    endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/app/version.h.in ${VORLA_GENERATED_DIR}/vorla_version.h @ONLY)
# The manifest names the same four numbers, with dots; vorla.rc finds it there.
string(REPLACE ", " "." vorla_manifest_version "${vorla_version_numbers}")
configure_file(${PROJECT_SOURCE_DIR}/app/vorla.manifest.in ${VORLA_GENERATED_DIR}/vorla.manifest @ONLY)
# The same for scripts/package.sh, which names the packages it made.
file(CONFIGURE OUTPUT ${VORLA_GENERATED_DIR}/VERSION CONTENT "@VORLA_VERSION@\n" @ONLY)

# The message table of vorla's events, from app/messages.mc: messages.h with
# the ids for the code, and messages.rc with MSG00409.bin, which vorla.rc takes
# in. The message compiler is windmc of the mingw-w64 binutils, or mc.exe of
# the Windows SDK, beside its rc.exe, for MSVC; both take the same options.
if(MINGW)
    find_program(VORLA_MC NAMES ${TOOLCHAIN_PREFIX}-windmc windmc REQUIRED)
else()
    # A Visual Studio generator may name rc.exe without its folder: then the
    # SDK's folder of the version it builds with.
    get_filename_component(vorla_rc_dir "${CMAKE_RC_COMPILER}" DIRECTORY)
    set(vorla_kit_bin "$ENV{ProgramFiles\(x86\)}/Windows Kits/10/bin/${CMAKE_VS_WINDOWS_TARGET_PLATFORM_VERSION}")
    find_program(VORLA_MC NAMES mc HINTS ${vorla_rc_dir} "${vorla_kit_bin}/x64" "${vorla_kit_bin}/x86" REQUIRED)
endif()
set(VORLA_MESSAGE_FILES ${VORLA_GENERATED_DIR}/messages.h ${VORLA_GENERATED_DIR}/messages.rc
    ${VORLA_GENERATED_DIR}/MSG00409.bin)
add_custom_command(OUTPUT ${VORLA_MESSAGE_FILES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VORLA_GENERATED_DIR}
    COMMAND ${VORLA_MC} -h ${VORLA_GENERATED_DIR} -r ${VORLA_GENERATED_DIR} ${PROJECT_SOURCE_DIR}/app/messages.mc
    DEPENDS ${PROJECT_SOURCE_DIR}/app/messages.mc VERBATIM)
add_custom_target(vorla_messages DEPENDS ${VORLA_MESSAGE_FILES})

# Gives a program vorla's resources: icon, version, manifest and the events'
# message table (app/vorla.rc). The manifest comes from the resource, so MSVC's
# linker must not make one of its own: two manifest resources fail the link.
# Every program that embeds vorla.rc goes through here.
function(vorla_add_resources target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app/vorla.rc)
    target_include_directories(${target} PRIVATE ${VORLA_GENERATED_DIR})
    # The files the resource script takes in whole are no includes that the
    # build's scan would see: a new version must still remake the resources.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/app/vorla.rc TARGET_DIRECTORY ${target}
        PROPERTIES OBJECT_DEPENDS "${VORLA_MESSAGE_FILES};${VORLA_GENERATED_DIR}/vorla.manifest;${VORLA_GENERATED_DIR}/vorla_version.h;${PROJECT_SOURCE_DIR}/app/vorla.ico")
    add_dependencies(${target} vorla_messages)
    if(MSVC)
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
endfunction()

# Fails the build when the program imports a MinGW runtime DLL.
function(vorla_check_imports target)
    if(NOT MINGW)
        return()
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:${target}>
                -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckImports.cmake
        VERBATIM)
endfunction()

function(vorla_add_googletest)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VORLA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endfunction()

# One Wine prefix per build tree, made once before the first test, with a
# persistent wineserver so that each test starts quickly.
function(vorla_add_wine_fixture)
    if(NOT CMAKE_CROSSCOMPILING)
        return()
    endif()
    add_test(NAME wine_prefix_setup COMMAND ${CMAKE_BINARY_DIR}/wine-run --init)
    add_test(NAME wine_prefix_cleanup COMMAND ${CMAKE_BINARY_DIR}/wine-run --stop)
    set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
    set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine_prefix)
endfunction()
