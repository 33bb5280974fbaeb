// The start timer and the job's place in the message loop: the job starts two
// seconds after the program, runs once however long it takes, and lets the
// window answer while it lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace e2e {
namespace {

// The job's log for a directory that the run empties, from its listing before.
ExpectedJob DeletedJob(const std::string& dir, const Tree& before) {
    ExpectedJob job{dir, "0", {}, 0, Outcome::Deleted};
    for (const auto& [name, size] : before) {
        job.entries.push_back({name, size});
        job.total += size;
    }
    return job;
}

TEST(StartTimer, JobStartsNoSoonerThanTwoSecondsAfterTheProcess) {
    // Stamps tell seconds only: the time is taken on the process, from its
    // creation to the moment the log is seen to hold the job's first line.
    // Seen later than written, so this is a lower bound only.
    WorkDir work;
    MakeFile(work.Spool() + "a.dat", 10);
    Vorla vorla(work, work.Spool() + " 1");
    const std::uint64_t created = vorla.CreationTime();
    ASSERT_TRUE(WaitForLog(work.Log(), "|ricerca *.* in "));
    const std::uint64_t seen = SystemTimeNow();
    EXPECT_GE(seen - created, 2000u * 10000u)
        << "the job's first line came after " << (seen - created) / 10000 << " ms";
    EXPECT_EQ(vorla.WaitExit(), 0);
    ExpectJobLog(work.Log(), ExpectedJob{work.Spool(), "1", {{"a.dat", 10}}, 10, Outcome::Kept});
}

TEST(StartTimer, RefusedBySystemEndsTheRunWithCode1InsteadOfWaiting) {
    // A copy of vorla whose every timer the system refuses: without its
    // timer, the window would wait for a job that never starts.
    WorkDir work;
    ASSERT_TRUE(CopyFileA(EnvPath("VORLA_TIMER_REFUSED_EXE").c_str(), work.Exe().c_str(), FALSE));
    MakeFile(work.Spool() + "a.dat", 2000000);
    const Tree before = ListTree(work.Spool());
    Vorla vorla(work, work.Spool() + " 0");
    EXPECT_EQ(vorla.WaitExit(), 1);
    // It ends while the window is made, before the log is started.
    EXPECT_FALSE(IsFile(work.Log()));
    EXPECT_EQ(ListTree(work.Spool()), before);
}

TEST(StartTimer, JobRunsOnceThoughItOutlastsTheInterval) {
    WorkDir work;
    const std::string dir = work.Spool();
    MakeManyEntries(dir, "timer", 20000, 20);
    const Tree before = ListTree(dir);
    const Tree outside = work.Outside();

    Vorla vorla(work, dir + " 0");
    ASSERT_TRUE(WaitForLog(work.Log(), "|ricerca *.* in "));
    // Held in the middle of its listing for longer than the timer's interval:
    // a timer still armed has ticked again by the time the job goes on.
    vorla.Suspend();
    ASSERT_FALSE(LogContains(work.Log(), "|totsize=")) << "stopped only after the listing";
    Sleep(3000);
    vorla.Resume();
    EXPECT_EQ(vorla.WaitExit(), 0);

    const std::vector<std::string> texts = LastRunTexts(ReadLogLines(work.Log()));
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("ricerca ", 0) == 0; }), 1);
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("totsize=", 0) == 0; }), 1);
    ExpectJobLog(work.Log(), DeletedJob(dir, before));
    EXPECT_EQ(ListTree(dir), Tree{});
    EXPECT_EQ(work.Outside(), outside);
}

TEST(Listing, WindowAnswersWhileTheJobLists) {
    constexpr UINT kAnswerWithinMs = 30000;
    WorkDir work;
    const std::string dir = work.Spool();
    MakeManyEntries(dir, "listing", 30000, 20);
    const Tree before = ListTree(dir);
    const Tree outside = work.Outside();

    Vorla vorla(work, dir + " 0");
    HWND window = vorla.WaitMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForLog(work.Log(), "|ricerca *.* in "));
    // Answered by the window's own thread, which is the job's: only when the
    // job lets messages through.
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerWithinMs, &result), 0)
        << "no answer to WM_NULL";
    EXPECT_FALSE(LogContains(work.Log(), "|totsize=")) << "answered only after the listing";
    EXPECT_EQ(vorla.WaitExit(), 0);

    ExpectJobLog(work.Log(), DeletedJob(dir, before));
    EXPECT_EQ(ListTree(dir), Tree{});
    EXPECT_EQ(work.Outside(), outside);
}

}  // namespace
}  // namespace e2e
