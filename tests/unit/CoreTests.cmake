# The tests of the pure code (core/), one file per unit: built into the unit
# tests run under Wine, and natively into vorla_core_test under sanitizers.
# Paths are relative to tests/unit.
set(vorla_core_tests
    cmdline_test.cpp
    textutil_test.cpp
    watchdir_test.cpp
    links_test.cpp
    redirect_test.cpp
    limit_test.cpp
    logtext_test.cpp
    installprops_test.cpp
    runevent_test.cpp
    logreader_test.cpp)
