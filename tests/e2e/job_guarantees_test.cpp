// What a job promises as a whole: it empties the directory it measured, and
// nothing else, whatever happens to the boxes meanwhile; and its exit code
// tells whether the directory was emptied.
#include <gtest/gtest.h>

#include <memory>

#include "harness.h"

namespace e2e {
namespace {

constexpr int kListingEntries = 5000;

TEST(OneDirectoryPerJob, PathBoxChangedDuringTheListingMovesNothing) {
    for (const bool unicode : {true, false}) {
        const char* tag = unicode ? "unicode" : "ansi";
        SCOPED_TRACE(tag);
        WorkDir work(tag);
        const std::string dir = work.Spool();
        MakeManyEntries(dir, std::string("path-box-") + tag, kListingEntries, 20);
        const Tree spool = ListTree(dir);
        ASSERT_EQ(spool.size(), static_cast<std::size_t>(kListingEntries));
        std::vector<FileSpec> files;
        std::int64_t total = 0;
        for (const auto& [name, size] : spool) {
            files.push_back({name, size});
            total += size;
        }
        // The directory put into the box: emptied, it would be a directory never measured.
        const std::string docs = work.Path("docs\\");
        MakeDirectory(docs);
        MakeFile(docs + "d.dat", 2000000);
        const Tree outside = work.Outside();

        Vorla vorla(work, dir + " 0");
        HWND window = vorla.WaitMainWindow();
        ASSERT_NE(window, nullptr);
        HWND path = PathBox(window);
        HWND size = SizeBox(window);
        EXPECT_FALSE(IsReadOnly(path)) << "before the job the boxes take typing";
        EXPECT_FALSE(IsReadOnly(size));

        // Stopped in the middle of the listing, so that the boxes are seen
        // while the job runs and the texts come before its end.
        ASSERT_TRUE(WaitForLog(work.Log(), "|ricerca *.* in "));
        vorla.Suspend();
        ASSERT_FALSE(LogContains(work.Log(), "|totsize=")) << "the listing ended before the test could act";
        EXPECT_TRUE(IsReadOnly(path)) << "while the job runs, typing no longer counts";
        EXPECT_TRUE(IsReadOnly(size));
        vorla.Resume();
        // Each send returns once the job has let it through, inside the listing.
        // A limit this large would keep the directory.
        if (unicode) {
            SetTextW(path, Wide(docs));
            SetTextW(size, L"999999");
        } else {
            SetText(path, docs);
            SetText(size, "999999");
        }
        ASSERT_FALSE(LogContains(work.Log(), "|totsize=")) << "the texts came after the listing";
        EXPECT_EQ(TextOf(path), docs) << "the box holds the new text";
        // And still read-only while the directory is emptied.
        ASSERT_TRUE(WaitForLog(work.Log(), "|windeltree "));
        vorla.Suspend();
        if (!LogContains(work.Log(), "|fine cancellazione")) {
            EXPECT_TRUE(IsReadOnly(path)) << "while the job deletes, typing no longer counts";
            EXPECT_TRUE(IsReadOnly(size));
        } else {
            ADD_FAILURE() << "the deletion ended before the test could look at the boxes";
        }
        vorla.Resume();

        EXPECT_EQ(vorla.WaitExit(), 0);
        ExpectJobLog(work.Log(), ExpectedJob{dir, "0", files, total, Outcome::Deleted});
        EXPECT_EQ(ListTree(dir), Tree{});
        EXPECT_EQ(work.Outside(), outside) << "docs\\, spool-keep\\ and the sentinel stay";
    }
}

// One case's run, with a file of its directory held without sharing (or none)
// as another program would hold it, and what lay beside the directory before.
struct HeldRun {
    WorkDir work;
    Tree outside;
    std::unique_ptr<HeldFile> held;
    std::unique_ptr<Vorla> vorla;
};

TEST(ExitCode, TwoWhenAListedEntryIsStillThereZeroWhenAllWent) {
    using enum Outcome;
    struct Case {
        const char* name;
        std::vector<FileSpec> files;
        const char* held;  // relative to spool\, held without sharing; none when empty
        const char* limit;
        Outcome outcome;
        int code;
        Tree left;  // in spool\ afterwards
    };
    const std::vector<FileSpec> deletable = {
        {"a.dat", 2000000}, {"sub\\x.dat", 10}, {"sub\\deeper\\y.dat", 10}, {"empty\\deeper\\z.dat", 0}};
    const Case cases[] = {
        // The shell stops at the held file; the pass retries top-level files only.
        {"held_in_subdirectory",
         {{"a.dat", 2000000}, {"sub\\held.dat", 10}},
         "sub\\held.dat",
         "1",
         Deleted,
         2,
         {{"sub\\", -1}, {"sub\\held.dat", 10}}},
        {"everything_deletable", deletable, "", "1", Deleted, 0, {}},
        // Within the limit nothing is deleted, so nothing is left over.
        {"held_within_limit", {{"held.dat", 2000000}}, "held.dat", "1000", Kept, 0, {{"held.dat", 2000000}}},
    };
    StartAllThenCheck(
        cases,
        [](const Case& c) {
            HeldRun run{WorkDir(c.name), {}, nullptr, nullptr};
            MakeFiles(run.work.Spool(), c.files);
            if (*c.held) run.held = std::make_unique<HeldFile>(run.work.Spool() + c.held, 0);
            run.outside = run.work.Outside();
            return run;
        },
        [](const Case& c, HeldRun& run) {
            run.vorla = std::make_unique<Vorla>(run.work, run.work.Spool() + " " + c.limit);
        },
        [](const Case& c, HeldRun& run) {
            EXPECT_EQ(run.vorla->WaitExit(), c.code);
            run.held.reset();
            EXPECT_EQ(ListTree(run.work.Spool()), c.left);
            EXPECT_EQ(run.work.Outside(), run.outside);

            // The log is the same whatever the code. The shell may leave top-level
            // files to the pass, which deletes every one of them here.
            const std::vector<std::string> texts = LastRunTexts(ReadLogLines(run.work.Log()));
            const JobLines job = SplitJob(texts);
            std::vector<FileSpec> entries = TopLevelEntries(c.files);
            std::int64_t total = 0;
            for (const FileSpec& e : entries) total += e.size;
            JobLines want = ExpectedLines({run.work.Spool(), c.limit, entries, total, c.outcome});
            want.tail[want.tail.size() - 3] = "Num. of messages: " + std::to_string(texts.size() - 3);
            const DeletionPass pass = SplitDeletionPass(job.tail);
            std::vector<std::string> tail = pass.before;
            for (const Deletion& d : pass.tried) {
                if (d.result != "file deleted: yes") tail.insert(tail.end(), {"delete " + d.path, d.result});
            }
            tail.insert(tail.end(), pass.after.begin(), pass.after.end());
            EXPECT_EQ(job.head, want.head);
            EXPECT_EQ(job.entries, want.entries);
            EXPECT_EQ(tail, want.tail) << "besides the pass's deletions: ends with \"fine cancellazione\" and the "
                                          "shut-down block";
        });
}

// The shell stops at a held file inside a subdirectory and leaves files at the
// top; once the single deletions have begun the holder lets go and removes the
// subdirectory itself. Everything listed is then gone, and the code says so.
TEST(ExitCode, ZeroWhenTheSingleDeletionsTakeWhatTheShellLeft) {
    constexpr int kFiles = 1000;
    constexpr int kHolders = 10;
    WorkDir work;
    const std::string dir = work.Spool();
    // Wine lists a directory sorted by name, and its shell deletes in that
    // order: the held files come first.
    std::vector<std::unique_ptr<HeldFile>> held;
    for (int n = 0; n < kHolders; ++n) {
        const std::string sub = dir + "a-sub" + std::to_string(n) + "\\";
        MakeDirectory(sub);
        MakeFile(sub + "held.dat", 10);
        held.push_back(std::make_unique<HeldFile>(sub + "held.dat", 0));
    }
    std::vector<FileSpec> files = {{"big.dat", 2000000}};
    for (int n = 1; n < kFiles; ++n) files.push_back({"f" + std::to_string(n) + ".dat", 0});
    MakeFiles(dir, files);
    const Tree outside = work.Outside();

    Vorla vorla(work, dir + " 1");
    ASSERT_TRUE(WaitForLog(work.Log(), "|delete ")) << "the shell left no file at the top";
    vorla.Suspend();
    ASSERT_FALSE(LogContains(work.Log(), "|fine cancellazione")) << "the pass ended before the test could act";
    held.clear();
    for (int n = 0; n < kHolders; ++n) RemoveTree(dir + "a-sub" + std::to_string(n));
    vorla.Resume();
    EXPECT_EQ(vorla.WaitExit(), 0);

    EXPECT_EQ(ListTree(dir), Tree{});
    EXPECT_EQ(work.Outside(), outside);
    const JobLines job = SplitJob(LastRunTexts(ReadLogLines(work.Log())));
    const DeletionPass pass = SplitDeletionPass(job.tail);
    for (const Deletion& d : pass.tried) EXPECT_EQ(d.result, "file deleted: yes") << "delete " << d.path;
    EXPECT_GT(pass.tried.size(), 0u);
    EXPECT_EQ(job.tail.back(), "ShutDown Agente of vorla");
}

// Names in the directory that the code page cannot spell (1252 here) come out
// of the listing as "?" or as look-alikes: a fullwidth "\" or "/" by best fit
// as a real separator. Such a name must never lead the pass outside the
// directory, and an entry left under it still counts as left.
TEST(ListedNames, LookAlikeNamesReachNothingOutsideAndCountWhenLeft) {
    if (GetACP() != 1252) GTEST_SKIP() << "the names are chosen for code page 1252; this system uses " << GetACP();
    struct Case {
        const char* name;
        std::vector<std::wstring> files;  // in spool\, each of 10 bytes besides a.dat
        std::wstring held;                // relative to spool\, held without sharing; none when empty
        int code;
        WideTree left;  // in spool\ afterwards
    };
    // "..\sentinel.dat" and "../sentinel.dat" once converted: the sentinel beside spool\.
    const std::wstring upBackslash = L"\uff0e\uff0e\uff3csentinel.dat";
    const std::wstring upSlash = L"\uff0e\uff0e\uff0fsentinel.dat";
    const std::wstring cyrillic = L"\u0421\u043a\u0430\u043d\u044b";  // "?????"
    const std::wstring macron = L"\u014csaka.dat";                    // "Osaka.dat"
    const Case cases[] = {
        {"separator_look_alikes", {upBackslash, upSlash}, L"", 0, {}},
        // Left by the shell, the name would reach the sentinel itself.
        {"held_separator_look_alike", {upBackslash}, upBackslash, 2, {{upBackslash, 10}}},
        // The shell goes on past the held file's directory or stops at it; either way it is left.
        {"held_in_unspellable_subdirectory",
         {cyrillic + L"\\held.dat"},
         cyrillic + L"\\held.dat",
         2,
         {{cyrillic + L"\\", -1}, {cyrillic + L"\\held.dat", 10}}},
        {"held_best_fit_file", {macron}, macron, 2, {{macron, 10}}},
    };
    StartAllThenCheck(
        cases,
        [](const Case& c) {
            HeldRun run{WorkDir(c.name), {}, nullptr, nullptr};
            const std::wstring spool = Wide(run.work.Spool());
            MakeFileW(spool + L"a.dat", 2000000);
            for (const std::wstring& file : c.files) {
                const std::size_t slash = file.find(L'\\');
                if (slash != std::wstring::npos) MakeDirectoryW(spool + file.substr(0, slash));
                MakeFileW(spool + file, 10);
            }
            if (!c.held.empty()) run.held = std::make_unique<HeldFile>(spool + c.held, 0);
            run.outside = run.work.Outside();
            return run;
        },
        [](const Case&, HeldRun& run) { run.vorla = std::make_unique<Vorla>(run.work, run.work.Spool() + " 1"); },
        [](const Case& c, HeldRun& run) {
            EXPECT_EQ(run.vorla->WaitExit(), c.code);
            run.held.reset();
            EXPECT_EQ(ListTreeW(Wide(run.work.Spool())), c.left);
            EXPECT_EQ(run.work.Outside(), run.outside) << "spool-keep\\ and the sentinel stay";
            for (const std::string& text : LastRunTexts(ReadLogLines(run.work.Log()))) {
                EXPECT_EQ(text.find("delete ") == 0 && text.find("\\..") != std::string::npos, false) << text;
            }
        });
}

}  // namespace
}  // namespace e2e
