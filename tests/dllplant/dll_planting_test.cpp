// A DLL dropped beside vorla.exe, named like one that the window code loads
// after start (uxtheme.dll), with Wine told to take a native copy of that name
// first (VORLA_WINEDLLOVERRIDES, set by CTest). vorla must not load it; the same program without the search limit
// does, which shows that the plant would work.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

// Only uxtheme.dll: the other DLLs loaded after start here (ole32, rpcrt4 and
// combase, on the shell's deletion) are loaded by Wine's own resolver of
// delay-loaded imports, which looks in the program's folder whatever the
// program set. On Windows those three are known DLLs, never taken from there.
// So is advapi32.dll (the Event Log), which the program imports and Windows
// loads before the program starts: no search limit could keep it out, but
// Windows takes a known DLL from System32 only. Wine has no such list: told
// to prefer a native copy, it loads one from the program's folder, so such a
// plant shows nothing about Windows here.
constexpr const char* kPlantedName = "uxtheme.dll";

TEST(DllPlanting, ADllBesideTheProgramIsNeverLoadedAndTheRunGoesOn) {
    // No error mode of this process's reaches the program: what the DLL finds is the program's own.
    const UINT inherited = SetErrorMode(0);
    struct Case {
        const char* name;
        const char* exeVariable;  // the program to run
        bool loaded;              // the planted DLL runs in it
    };
    const Case cases[] = {
        {"without_the_limit", "VORLA_UNRESTRICTED_EXE", true},
        {"vorla", "VORLA_EXE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir work(c.name);
        ASSERT_TRUE(CopyFileA(EnvPath(c.exeVariable).c_str(), work.Exe().c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(EnvPath("VORLA_PLANTED_DLL").c_str(), work.Path(kPlantedName).c_str(), FALSE));
        MakeFiles(work.Spool(), {{"a.dat", 2000000}});
        const Tree outside = work.Outside();

        Vorla vorla(work, work.Spool() + " 1");
        const int exitCode = vorla.WaitExit();
        const std::string marker = work.Path("planted.marker");
        if (c.loaded) {
            // The control: whether the DLL ran, whatever it did to the run, and the error mode it
            // found, set before any DLL is loaded after start: neither the critical-error box nor the
            // box for a file that cannot be opened may wait for a person.
            EXPECT_TRUE(IsFile(marker)) << "the plant did not work, so the other case shows nothing";
            const std::string text = ReadBytes(marker);
            const std::size_t at = text.find("error mode 0x");
            ASSERT_NE(at, std::string::npos) << text;
            const unsigned long mode = std::strtoul(text.c_str() + at + 13, nullptr, 16);
            EXPECT_EQ(mode & SEM_FAILCRITICALERRORS, static_cast<unsigned long>(SEM_FAILCRITICALERRORS)) << text;
            EXPECT_EQ(mode & SEM_NOOPENFILEERRORBOX, static_cast<unsigned long>(SEM_NOOPENFILEERRORBOX)) << text;
            continue;
        }
        EXPECT_FALSE(IsFile(marker)) << ReadBytes(marker);
        EXPECT_EQ(exitCode, 0);
        ExpectJobLog(work.Log(), ExpectedJob{work.Spool(), "1", {{"a.dat", 2000000}}, 2000000, Outcome::Deleted});
        EXPECT_EQ(ListTree(work.Spool()), Tree{});
        EXPECT_EQ(work.Outside(), outside);
    }
    SetErrorMode(inherited);
}

}  // namespace
}  // namespace e2e
