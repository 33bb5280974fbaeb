// The cleanup job two seconds after start: it lists and measures the watched
// directory, compares the total with the limit, empties the directory when it
// is over, logs every step and closes the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "harness.h"

namespace e2e {
namespace {

// Two to the 32nd, the first size that 32 bits cannot hold. The LL suffix and the 64-bit type keep
// the sum with 1 exact where it is used below.
constexpr std::int64_t kFourGiB = 4294967296LL;

TEST(Job, ExampleRoadDeletesAndLogsEveryStep) {
    WorkDir work;
    MakeFiles(work.Spool(), {{"a.dat", 1500000}, {"b.dat", 600000}});
    // Taken before the program starts, so that the comparison at the end shows any change beyond
    // the watched directory.
    const Tree outside = work.Outside();

    Vorla vorla(work, work.Spool() + " 1");
    // The log is read only after this wait, when the run has written its last line.
    EXPECT_EQ(vorla.WaitExit(), 0);

    const std::vector<std::string> lines = ReadLogLines(work.Log());
    // Six banner lines, four of the start-up block and 13 of the job: 3 in the head, 4 entries and
    // 6 in the tail. It is an ASSERT because the checks below index into the lines.
    ASSERT_EQ(lines.size(), 6u + 4u + 13u);
    ExpectBanner(lines, 0);
    ExpectStartUpBlock(lines, 6);
    const JobLines job = SplitJob(LastRunTexts(lines));
    const std::string dir = work.Spool();
    EXPECT_EQ(job.head, (std::vector<std::string>{"path = " + dir, "size = 1", "ricerca *.* in " + dir}));
    // Compared in sorted form, because the order in which a directory lists its entries is not
    // part of what is tested.
    EXPECT_EQ(job.entries, Sorted({". size=0", ".. size=0", "a.dat size=1500000", "b.dat size=600000"}));
    // The message count covers the job's lines before the closing block: 3 head lines, 4 entries
    // and the first 3 of the tail make 10.
    EXPECT_EQ(job.tail,
              (std::vector<std::string>{"totsize=2100000", "windeltree " + dir, "fine cancellazione",
                                        "Num. of messages: 10", "Num. of warnings: 0", "ShutDown Agente of vorla"}));
    // Only the contents may go; the directory itself has to remain.
    EXPECT_TRUE(IsDirectory(dir));
    EXPECT_EQ(ListTree(dir), Tree{});
    EXPECT_EQ(work.Outside(), outside);
}

TEST(Job, LimitDecidesByWholeMegabytesAndBadLimitsDeleteNothing) {
    const auto one = [](std::int64_t size) { return std::vector<FileSpec>{{"a.dat", size}}; };
    const std::vector<FileSpec> big = one(50000000);  // any misread limit would delete it
    const auto run = [](const char* limit) { return std::string("{W}\\spool\\ ") + limit; };
    using enum Outcome;
    // The total is cut to whole megabytes and must exceed the limit: 2999999 gives 2, which is not
    // above 2, while 3000000 gives 3 and deletes. "$", "x" and "0x" mark hexadecimal, so "$10" is
    // 16: 16999999 bytes stay and 17000000 go. "$FFFFFFFF" acts as a negative limit, since even
    // one byte, 0 MB, is over it. Among the refused texts, "1.5" cut to 1, or "$100000000" cut to
    // its low 32 bits, which are 0, would let the 50 MB file be deleted.
    const std::vector<JobCase> cases = {
        {"limit2_2999999", run("2"), one(2999999), "2", Kept},
        {"limit2_3000000", run("2"), one(3000000), "2", Deleted},
        {"limit0_999999", run("0"), one(999999), "0", Kept},
        {"limit0_1000000", run("0"), one(1000000), "0", Deleted},
        {"negative_empty_dir", run("-1"), {}, "-1", Deleted},
        {"dollar10_kept", run("$10"), one(16999999), "$10", Kept},
        {"dollar10_deleted", run("$10"), one(17000000), "$10", Deleted},
        {"x10_kept", run("x10"), one(16999999), "x10", Kept},
        {"x10_deleted", run("x10"), one(17000000), "x10", Deleted},
        {"0x10_kept", run("0x10"), one(16999999), "0x10", Kept},
        {"0x10_deleted", run("0x10"), one(17000000), "0x10", Deleted},
        {"upper_X10_kept", run("X10"), one(16999999), "X10", Kept},
        {"upper_0X10_kept", run("0X10"), one(16999999), "0X10", Kept},
        {"dollarFFFFFFFF", run("$FFFFFFFF"), one(1), "$FFFFFFFF", Deleted},
        {"plus5_kept", run("+5"), one(5999999), "+5", Kept},
        {"int_max", run("2147483647"), one(1), "2147483647", Kept},
        {"int_min", run("-2147483648"), one(1), "-2147483648", Deleted},
        // The command line trims the limit before the job reads it.
        {"blanks_7_trimmed", run("\"  7\""), one(7999999), "7", Kept},
        {"5_blank_trimmed", run("\"5 \""), one(6000000), "5", Deleted},
        {"abc", run("abc"), big, "abc", Failed},
        {"decimal_point", run("1.5"), big, "1.5", Failed},
        {"unit", run("10MB"), big, "10MB", Failed},
        {"sign_blank", run("\"- 5\""), big, "- 5", Failed},
        {"signed_hex", run("-$10"), big, "-$10", Failed},
        {"above_int_max", run("2147483648"), big, "2147483648", Failed},
        {"nine_hex_digits", run("$100000000"), big, "$100000000", Failed},
        {"hex_prefix_only", run("0x"), big, "0x", Failed},
    };
    RunJobCases(cases);
}

TEST(Job, OnlyTopLevelSizesCountYetSubdirectoriesAreDeleted) {
    using enum Outcome;
    // In the first case the top level holds 1000 bytes, 0 MB, so the 100 MB below it do not push
    // the total over 1. In the second, 2000000 bytes at the top give 2, and the whole tree goes,
    // nested directories and the empty file included.
    const std::vector<JobCase> cases = {
        {"big_inside_subdirectory",
         "{W}\\spool\\ 1",
         {{"small.dat", 1000}, {"sub\\big.dat", 50000000}, {"sub\\deeper\\big.dat", 50000000}},
         "1",
         Kept},
        {"over_the_limit_at_top",
         "{W}\\spool\\ 1",
         {{"a.dat", 2000000}, {"sub\\x.dat", 10}, {"sub\\deeper\\y.dat", 10}, {"empty\\deeper\\z.dat", 0}},
         "1",
         Deleted},
    };
    RunJobCases(cases);
}

TEST(Job, EntriesOver4GiBAreMeasuredInFull) {
    // 4294 MB is at the limit; one megabyte less deletes. Measured in 32 bits
    // the file would weigh one byte.
    const std::vector<FileSpec> huge = {{"huge.dat", kFourGiB + 1}};
    // 4294967297 bytes are 4294 whole megabytes: not above 4294, but above 4293. The second case
    // is the one that exposes a 32-bit size, because a total of 0 MB would be kept under both
    // limits.
    const std::vector<JobCase> cases = {
        {"at_the_limit", "{W}\\spool\\ 4294", huge, "4294", Outcome::Kept},
        {"over_the_limit", "{W}\\spool\\ 4293", huge, "4293", Outcome::Deleted},
    };
    RunJobCases(cases);
}

TEST(Job, MissingDirectoryListsNothingAndIsNoSuccess) {
    // The limit of -1 matters here: a total of 0 is above it, so the comparison alone would go on
    // to delete. The failed listing has to stop the run first.
    const std::vector<JobCase> cases = {
        {"limit_0", "{W}\\gone\\ 0", {}, "0", Outcome::Unlisted, "{W}\\gone\\", true},
        // Not measured, so not handed to the shell either, whatever the limit.
        {"negative_limit", "{W}\\gone\\ -1", {}, "-1", Outcome::Unlisted, "{W}\\gone\\", true},
        // A limit that is not a number still ends the run right after "totsize=".
        {"bad_limit", "{W}\\gone\\ abc", {}, "abc", Outcome::Failed, "{W}\\gone\\", true},
    };
    RunJobCases(cases);
}

TEST(Job, FileHeldOpenSurvivesAndIsReported) {
    WorkDir work;
    const std::string dir = work.Spool();
    const std::vector<FileSpec> files = {{"a.dat", 1500000}, {"held.dat", 1000}, {"c.dat", 600000}};
    MakeFiles(dir, files);
    const Tree outside = work.Outside();
    // Declared outside the block so that the exit code outlives the held file, which is let go
    // before the directory is examined.
    int exitCode = -1;
    {
        // The hold must begin before the program starts and last until it has ended. Locals are
        // destroyed in reverse order, so the file is released after the process object is gone.
        HeldFile held(dir + "held.dat", 0);
        Vorla vorla(work, dir + " 1");
        exitCode = vorla.WaitExit();
    }
    EXPECT_EQ(exitCode, 2) << "a listed file is still there";
    EXPECT_EQ(ListTree(dir), (Tree{{"held.dat", 1000}}));
    EXPECT_EQ(work.Outside(), outside);

    const std::vector<std::string> texts = LastRunTexts(ReadLogLines(work.Log()));
    const JobLines job = SplitJob(texts);
    // The total is 1500000 + 1000 + 600000 = 2101000. Only the head and the entries are taken from
    // this expectation; the tail is checked by hand below, since the deletion pass adds lines that
    // vary from run to run.
    const JobLines want = ExpectedLines({dir, "1", files, 2101000, Outcome::Deleted});
    EXPECT_EQ(job.head, want.head);
    EXPECT_EQ(job.entries, want.entries);

    // After "windeltree": pairs of "delete <path>" and its result, in the
    // order the entries were listed. The shell may stop at the held file and
    // leave others for the pass, so any listed file may appear, but the held
    // one must, and only it may report "no".
    std::vector<std::string> listed;  // entry names in log order
    // Names come from the raw lines because the order of the listing is needed later. The head's
    // "size = 1" does not match, as it has a blank before the equals sign.
    for (const std::string& t : texts) {
        const std::size_t at = t.find(" size=");
        if (at != std::string::npos && t.rfind("totsize=", 0) != 0) listed.push_back(t.substr(0, at));
    }
    // The least possible tail: "totsize=" and "windeltree", one pair for the held file, then "fine
    // cancellazione" and the three closing lines.
    ASSERT_GE(job.tail.size(), 2u + 2u + 4u);
    EXPECT_EQ(job.tail[0], "totsize=2101000");
    EXPECT_EQ(job.tail[1], "windeltree " + dir);
    const DeletionPass pass = SplitDeletionPass(job.tail);
    std::vector<std::string> deleted;
    for (const Deletion& d : pass.tried) {
        // The prefix must be proven before it is cut off: substr throws when the path is shorter
        // than the directory.
        ASSERT_EQ(d.path.rfind(dir, 0), 0u) << "delete " << d.path;
        const std::string name = d.path.substr(dir.size());
        deleted.push_back(name);
        EXPECT_EQ(d.result, name == "held.dat" ? "file deleted: no" : "file deleted: yes") << "delete " << d.path;
    }
    EXPECT_NE(std::find(deleted.begin(), deleted.end(), "held.dat"), deleted.end()) << "the held file is tried";
    std::vector<std::string> inListOrder;
    // Keeps the listed names that were tried, each once and in list order. A repeated attempt, a
    // wrong order or a name that was never listed therefore makes the two vectors differ; held.dat
    // tried twice would stand against a single held.dat.
    for (const std::string& name : listed) {
        if (std::find(deleted.begin(), deleted.end(), name) != deleted.end()) inListOrder.push_back(name);
    }
    EXPECT_EQ(deleted, inListOrder) << "the pass follows the list and tries each file once";
    const std::vector<std::string>& end = pass.after;
    std::vector<std::string> wantEnd = {"fine cancellazione"};
    // The closing block is the last three lines of the run, and its message count is the number of
    // lines before it, hence the size less 3.
    for (const std::string& s : ShutDownBlock(static_cast<int>(texts.size() - 3))) wantEnd.push_back(s);
    EXPECT_EQ(end, wantEnd);
}

TEST(Job, CloseRequestDuringTheJobIsHonouredAfterItWithEveryLineLogged) {
    // Many entries make the listing last long enough for the close request to arrive during it.
    constexpr int kFiles = 5000;
    WorkDir work;
    const std::string dir = work.Spool();
    std::vector<FileSpec> files = {{"big.dat", 2000000}};
    // Starts at 1 because big.dat is already the first file, so the directory holds exactly kFiles
    // files. The empty ones leave the total at 2000000 bytes, 2 MB against a limit of 1.
    for (int n = 1; n < kFiles; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.dat", n);
        files.push_back({name, 0});
    }
    MakeFiles(dir, files);
    const Tree outside = work.Outside();

    Vorla vorla(work, dir + " 1");
    HWND window = vorla.WaitMainWindow();
    ASSERT_NE(window, nullptr);
    const ULONGLONG deadline = GetTickCount64() + kExitTimeoutMs;
    while (!LogContains(work.Log(), "|ricerca *.* in ") && GetTickCount64() < deadline) Sleep(1);
    // Posting queues the request and returns at once. SendMessage would wait for the window's
    // thread, which is busy with the job.
    PostMessageA(window, WM_CLOSE, 0, 0);
    // Checked after the post: with no total in the log yet, the request was queued before the
    // listing ended. Otherwise the run would prove nothing about a close during the job.
    ASSERT_FALSE(LogContains(work.Log(), "|totsize=")) << "the close request must reach the job while it lists";
    EXPECT_EQ(vorla.WaitExit(), 0);

    ExpectJobLog(work.Log(), ExpectedJob{dir, "1", files, 2000000, Outcome::Deleted});
    EXPECT_EQ(ListTree(dir), Tree{});
    EXPECT_EQ(work.Outside(), outside);
}

TEST(Job, TypedLimitBeforeTheFirstTickIsTheLimitUsed) {
    using enum Outcome;
    struct Case {
        const char* name;
        const char* started;  // limit on the command line
        const char* typed;
        std::vector<FileSpec> files;
        Outcome outcome;
    };
    const std::vector<FileSpec> big = {{"a.dat", 50000000}};
    const Case cases[] = {
        {"zero", "1000", "0", {{"a.dat", 2000000}}, Deleted},
        // Leading blanks are the only ones the limit may carry.
        {"leading_blanks", "-1", "  7", {{"a.dat", 7999999}}, Kept},
        {"trailing_blank", "-1", "5 ", big, Failed},
        {"empty", "-1", "", big, Failed},
        // The same value typed again changes nothing the log would tell.
        {"same_value", "7", "7", {{"a.dat", 7999999}}, Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir work(c.name);
        MakeFiles(work.Spool(), c.files);
        const Tree spool = ListTree(work.Spool());
        const Tree outside = work.Outside();

        Vorla vorla(work, work.Spool() + " " + c.started);
        HWND window = vorla.WaitMainWindow();
        ASSERT_NE(window, nullptr);
        SetText(SizeBox(window), c.typed);
        ASSERT_FALSE(LogContains(work.Log(), "|totsize=")) << "typed after the limit was read";
        EXPECT_EQ(vorla.WaitExit(), c.outcome == Failed ? 1 : 0);

        std::vector<FileSpec> entries = c.files;
        std::int64_t total = 0;
        for (const FileSpec& f : entries) total += f.size;
        // The limit used is logged before the job where it is not the one logged at start-up.
        ExpectJobLog(work.Log(), ExpectedJob{.dir = work.Spool(),
                                             .limit = c.typed,
                                             .entries = entries,
                                             .total = total,
                                             .outcome = c.outcome,
                                             .startedLimit = c.started});
        EXPECT_EQ(ListTree(work.Spool()), c.outcome == Deleted ? Tree{} : spool);
        EXPECT_EQ(work.Outside(), outside);
    }
}

TEST(Job, TypedPathBeforeTheFirstTickFollowsTheArgumentRule) {
    struct Case {
        const char* name;
        const char* typed;
        bool deletes;  // else the job ends with code 1 before listing
    };
    const Case cases[] = {
        // Joined to "*.*" as typed, this would reach "spool" and "spool-keep".
        {"missing_name_without_separator", "{W}\\spo", false},
        {"empty", "", false},
        {"blanks", "   ", false},
        {"directory_without_separator", "{W}\\spool", true},
        {"forward_slashes", "{W/}/spool/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir work(c.name);
        MakeFile(work.Spool() + "a.dat", 2000000);
        // The run is started on another directory: only the typed text may decide.
        MakeDirectory(work.Path("other"));
        MakeFile(work.Path("other\\o.dat"), 2000000);
        const Tree spool = ListTree(work.Spool());
        const Tree outside = work.Outside();

        Vorla vorla(work, work.Path("other\\") + " 0");
        HWND window = vorla.WaitMainWindow();
        ASSERT_NE(window, nullptr);
        SetText(PathBox(window), work.Expand(c.typed));
        ASSERT_FALSE(LogContains(work.Log(), "|ricerca ")) << "typed after the job started";
        EXPECT_EQ(vorla.WaitExit(), c.deletes ? 0 : 1);

        if (c.deletes) {
            // The argument, then the directory the job followed, from the box.
            ExpectJobLog(work.Log(), {.dir = work.Spool(),
                                      .limit = "0",
                                      .entries = {{"a.dat", 2000000}},
                                      .total = 2000000,
                                      .outcome = Outcome::Deleted,
                                      .startedDir = work.Path("other\\")});
            EXPECT_EQ(ListTree(work.Spool()), Tree{});
        } else {
            EXPECT_EQ(LastRunTexts(ReadLogLines(work.Log())),
                      (std::vector<std::string>{"path = " + work.Path("other\\"), "size = 0"}));
            EXPECT_EQ(ListTree(work.Spool()), spool);
        }
        EXPECT_EQ(work.Outside(), outside) << "other, spool-keep and the sentinel stay";
    }
}

}  // namespace
}  // namespace e2e
