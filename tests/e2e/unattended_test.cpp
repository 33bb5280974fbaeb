// Runs that nobody watches: vorla on a window station of its own, where no box
// can be seen (as a task run whether its user is logged on or not), and a log
// that another program holds for a moment.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

// Long enough for the start and the agent's second of tries, far too short
// for a box that waits.
constexpr DWORD kEndsAtOnceMs = 15000;

// Owns a job object that ends every process in it when it goes.
class KillOnClose {
public:
    KillOnClose() : job_(CreateJobObjectA(nullptr, nullptr)) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job_) SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    ~KillOnClose() {
        if (job_) {
            TerminateJobObject(job_, 99);
            CloseHandle(job_);
        }
    }
    KillOnClose(const KillOnClose&) = delete;
    KillOnClose& operator=(const KillOnClose&) = delete;
    HANDLE get() const { return job_; }

private:
    HANDLE job_;
};

// vorla.exe of `work` with `arguments`, started by our starter on a window
// station and desktop of their own. Its exit code; -1 and a failure when it
// has not ended within `timeoutMs` (then it is ended).
int RunOnHiddenStation(const WorkDir& work, const std::string& arguments, DWORD timeoutMs) {
    std::string line =
        "\"" + EnvPath("VORLA_HIDDEN_STARTER") + "\" \"" + work.Root() + "\" \"" + work.Exe() + "\" " + arguments;
    KillOnClose job;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << line << " (Win32 error " << GetLastError() << ")";
        return -1;
    }
    if (job.get()) AssignProcessToJobObject(job.get(), pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "still running after " << timeoutMs << " ms on its own window station: " << line;
        TerminateProcess(pi.hProcess, 99);
        CloseHandle(pi.hProcess);
        return -1;
    }
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    EXPECT_LT(code, 120u) << "the starter could not make the station or start vorla";
    return static_cast<int>(code);
}

TEST(HiddenStation, JobRunsAndDeletesAsUsual) {
    WorkDir work;
    const std::vector<FileSpec> files = {{"a.dat", 1500000}, {"sub\\b.dat", 600000}};
    MakeFiles(work.Spool(), files);
    const Tree outside = work.Outside();

    EXPECT_EQ(RunOnHiddenStation(work, work.Spool() + " 0", kExitTimeoutMs), 0);
    ExpectJobLog(work.Log(), {work.Spool(), "0", TopLevelEntries(files), 1500000, Outcome::Deleted});
    EXPECT_TRUE(IsDirectory(work.Spool()));
    EXPECT_EQ(ListTree(work.Spool()), Tree{});
    EXPECT_EQ(work.Outside(), outside);
}

TEST(HiddenStation, LogThatCannotBeKeptEndsTheRunAtOnceWithCode1) {
    struct Case {
        const char* name;
        // Puts the log in the way; may return a file to hold while the run lasts.
        std::function<std::unique_ptr<HeldFile>(const WorkDir&)> block;
    };
    const Case cases[] = {
        {"held_without_sharing",
         [](const WorkDir& work) {
             WriteBytes(work.Log(), "OLD RUN\r\n");
             return std::make_unique<HeldFile>(work.Log(), 0);
         }},
        {"directory_named_like_the_log",
         [](const WorkDir& work) {
             MakeDirectory(work.Log());
             MakeFile(work.Log() + "\\inner.dat", 10);
             return std::unique_ptr<HeldFile>();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir work(c.name);
        // Limit 0: a job would delete a.dat.
        MakeFile(work.Spool() + "a.dat", 2000000);
        std::unique_ptr<HeldFile> hold = c.block(work);
        const Tree before = ListTree(work.Root());

        EXPECT_EQ(RunOnHiddenStation(work, work.Spool() + " 0", kEndsAtOnceMs), 1);
        EXPECT_EQ(ListTree(work.Root()), before) << "nothing deleted, the log untouched";
        if (hold) {
            hold.reset();
            EXPECT_EQ(ReadBytes(work.Log()), "OLD RUN\r\n");
        }
    }
}

TEST(HeldLog, LetGoWithinASecondTheRunGoesAheadAndLogsAsUsual) {
    WorkDir work;
    MakeFile(work.Spool() + "a.dat", 2000000);
    WriteBytes(work.Log(), "OLD RUN\r\n");
    const Tree outside = work.Outside();
    // As a backup program or a scanner holds a file it looks at.
    auto hold = std::make_unique<HeldFile>(work.Log(), 0);
    Vorla vorla(work, work.Spool() + " 0");
    std::thread release([&hold] {
        Sleep(500);
        hold.reset();
    });
    const int code = vorla.WaitExit(kEndsAtOnceMs);
    release.join();
    EXPECT_EQ(code, 0);
    const std::vector<std::string> lines = ReadLogLines(work.Log());
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "OLD RUN") << "appended to, not made anew";
    ExpectStartUpBlock(lines, 1);
    ExpectJobLog(work.Log(), {work.Spool(), "0", {{"a.dat", 2000000}}, 2000000, Outcome::Deleted});
    EXPECT_EQ(ListTree(work.Spool()), Tree{});
    EXPECT_EQ(work.Outside(), outside);
}

}  // namespace
}  // namespace e2e
