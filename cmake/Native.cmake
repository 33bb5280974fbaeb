# Native Linux build of the pure code: its unit tests under sanitizers and,
# with Clang, the libFuzzer targets. Included by the top-level list when the
# build is not for Windows.

option(VORLA_SANITIZE "Build the native tests with AddressSanitizer and UndefinedBehaviorSanitizer" ON)

set(vorla_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
if(VORLA_SANITIZE)
    # vorla_core exists already, so it takes the flags itself; everything made
    # below (googletest, tests, fuzzers) takes them from the directory.
    target_compile_options(vorla_core PRIVATE ${vorla_sanitize_flags})
    add_compile_options(${vorla_sanitize_flags})
    add_link_options(${vorla_sanitize_flags})
endif()

# The log reader, built with the same flags.
add_subdirectory(${PROJECT_SOURCE_DIR}/reader ${CMAKE_BINARY_DIR}/reader)

if(NOT BUILD_TESTING)
    return()
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${VORLA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

include(${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/CoreTests.cmake)
list(TRANSFORM vorla_core_tests PREPEND tests/unit/)
add_executable(vorla_core_test ${vorla_core_tests})
target_link_libraries(vorla_core_test PRIVATE vorla_core gtest_main)
# A parametrised case is named by its suite's name generator alone: the value
# printed after it is no part of a name one could give to ctest -R.
gtest_discover_tests(vorla_core_test NO_PRETTY_VALUES PROPERTIES TIMEOUT 60)

# vorla-log's command line on damaged and gathered logs, and its page in headless Chromium: both
# from the logs the real vorla.exe wrote under Wine, kept in tests/reader/logs.
find_program(VORLA_BASH bash REQUIRED)
add_test(NAME reader_command_line
         COMMAND ${VORLA_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/tests/reader/cli_test.sh $<TARGET_FILE:vorla-log>
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/reader/logs ${CMAKE_BINARY_DIR}/reader-cli)
# The page: of the logs of every outcome, of two machines' logs over several runs, of all of them as
# four machines', and of logs made in vorla's format: a fleet's board, and 2,000 runs × 20 directories.
foreach(logs outcomes fleet real board big)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/reader/logs)
    if(logs STREQUAL "fleet")
        set(dir ${dir}/fleet)
    elseif(logs STREQUAL "real" OR logs STREQUAL "board" OR logs STREQUAL "big")
        # Put together by the test: the real logs as four machines'; made by it in vorla's format: two
        # machines of every outcome, and 2,000 runs in each of 20 directories.
        set(dir ${logs})
    endif()
    add_test(NAME reader_page_in_chromium_${logs}
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/reader/page_test.sh $<TARGET_FILE:vorla-log>
                     ${CMAKE_BINARY_DIR}/reader-page-${logs} ${dir})
    set_tests_properties(reader_page_in_chromium_${logs} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()
set_tests_properties(reader_command_line PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
# --prom: promtool's check, node exporter's /metrics, the docs' alerting rules; and the docs' examples as typed.
add_test(NAME reader_metrics
         COMMAND ${VORLA_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/tests/reader/metrics_test.sh $<TARGET_FILE:vorla-log>
                 ${CMAKE_BINARY_DIR}/reader-metrics)
add_test(NAME reader_docs_examples
         COMMAND ${VORLA_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/tests/reader/docs_test.sh $<TARGET_FILE:vorla-log>
                 ${CMAKE_BINARY_DIR}/reader-docs)
set_tests_properties(reader_metrics reader_docs_examples PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(STATUS "Fuzz targets need Clang; skipped with ${CMAKE_CXX_COMPILER_ID}")
    return()
endif()

# The fuzzers need coverage feedback from the code under test, so they get a
# copy of the library built with the fuzzer's instrumentation.
set(vorla_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
get_target_property(vorla_core_sources vorla_core SOURCES)
add_library(vorla_core_fuzz STATIC ${vorla_core_sources})
target_include_directories(vorla_core_fuzz PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(vorla_core_fuzz PRIVATE ${vorla_fuzz_flags})

# Each target runs a few seconds on a copy of its seeds in the build tree (the
# copy grows with what the fuzzer finds), and replays every committed
# regression input.
foreach(fuzzer cmdline watchdir limit logreader)
    set(target ${fuzzer}_fuzz)
    add_executable(${target} fuzz/${target}.cpp)
    if(fuzzer STREQUAL "logreader")
        # What the reader prints of a run, checked on every run the fuzzer makes.
        target_sources(${target} PRIVATE reader/report.cpp reader/board.cpp reader/page.cpp reader/platform.cpp)
        target_include_directories(${target} SYSTEM PRIVATE ${VORLA_JSON_COPY})
    endif()
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${target} PRIVATE vorla_core_fuzz)

    set(work ${CMAKE_BINARY_DIR}/fuzz/${fuzzer})
    file(MAKE_DIRECTORY ${work}/corpus ${work}/artifacts)

    add_test(NAME fuzz_${fuzzer}_corpus
             COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${fuzzer} ${work}/corpus)
    set_tests_properties(fuzz_${fuzzer}_corpus PROPERTIES FIXTURES_SETUP fuzz_${fuzzer}_seeds)

    add_test(NAME fuzz_${fuzzer}_run
             COMMAND ${target} -max_total_time=5 -timeout=10 -print_final_stats=1
                     -artifact_prefix=${work}/artifacts/ ${work}/corpus
             WORKING_DIRECTORY ${work})
    set_tests_properties(fuzz_${fuzzer}_run PROPERTIES FIXTURES_REQUIRED fuzz_${fuzzer}_seeds TIMEOUT 60)

    # Given files, libFuzzer runs each once and fuzzes nothing; given none, it
    # runs the empty input once.
    file(GLOB regressions CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regressions/${fuzzer}/*)
    if(regressions)
        add_test(NAME fuzz_${fuzzer}_regressions COMMAND ${target} ${regressions} WORKING_DIRECTORY ${work})
    else()
        add_test(NAME fuzz_${fuzzer}_regressions COMMAND ${target} -runs=0 WORKING_DIRECTORY ${work})
    endif()
    set_tests_properties(fuzz_${fuzzer}_regressions PROPERTIES TIMEOUT 60)
endforeach()
