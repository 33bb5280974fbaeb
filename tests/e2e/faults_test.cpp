// Faults from outside the program: a second copy, a kill in the middle of the
// job, entries with awkward names and attributes, and neighbours whose names
// start like the watched directory's. Each case checks that nothing is lost
// from the log and nothing outside the watched directory is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "harness.h"

namespace e2e {
namespace {

constexpr DWORD kPastTheFirstTickMs = 2500;

// The entry lines the job writes for `dir`, in the order the file system
// returns its entries.
std::vector<std::string> EntryLinesInOrder(const std::string& dir) {
    std::vector<std::string> lines;
    WIN32_FIND_DATAA data{};
    const HANDLE find = FindFirstFileA((dir + "*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return lines;
    do {
        const std::uint64_t size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        lines.push_back(std::string(data.cFileName) + " size=" + std::to_string(size));
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return lines;
}

TEST(Faults, SecondCopyCannotTakeTheLogAndTheFirstRunsToItsEnd) {
    WorkDir work;
    MakeFile(work.Spool() + "a.dat", 2000000);
    const Tree outside = work.Outside();

    Vorla first(work, work.Spool() + " 0");
    ASSERT_NE(first.WaitMainWindow(), nullptr);
    ASSERT_TRUE(WaitForLog(work.Log(), "|size = 0\r\n"));

    // The second copy tries the log for about a second before its box: the
    // first is held still meanwhile, so that it cannot end its run and let the
    // log go within that second on a slow machine.
    first.Suspend();
    // Started from the same folder, so it keeps the same log. It watches
    // spool-keep\ with limit 0: a job of its own would empty it.
    const ULONGLONG secondStarted = GetTickCount64();
    Vorla second(work, work.Path("spool-keep\\") + " 0");
    HWND box = second.WaitMessageBox();
    first.Resume();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(first.Running()) << "the first copy held the log when the second one started";
    const MessageBoxView view = ReadMessageBox(box);
    EXPECT_EQ(view.caption, "vorla");
    EXPECT_EQ(view.text, "AGENTE: impossibile fare lo start-up del file di log !");
    EXPECT_EQ(view.buttons, std::vector<std::string>{"OK"});

    // The first copy is not disturbed by the box of the second.
    EXPECT_EQ(first.WaitExit(), 0);
    const ULONGLONG waited = GetTickCount64() - secondStarted;
    if (waited < kPastTheFirstTickMs) Sleep(static_cast<DWORD>(kPastTheFirstTickMs - waited));
    EXPECT_TRUE(second.Running()) << "the box waits for the user";
    PressOk(box);
    EXPECT_EQ(second.WaitExit(), 1);

    const std::vector<std::string> lines = ReadLogLines(work.Log());
    ExpectBanner(lines, 0);
    ExpectStartUpBlock(lines, 6);
    const std::vector<std::string> texts = LastRunTexts(lines);
    EXPECT_EQ(lines.size(), 6u + 4u + texts.size()) << "one run only: the second copy wrote nothing";
    ExpectJobLog(work.Log(), ExpectedJob{work.Spool(), "0", {{"a.dat", 2000000}}, 2000000, Outcome::Deleted});
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "ShutDown Agente of vorla"), 1);
    EXPECT_EQ(ListTree(work.Spool()), Tree{});
    EXPECT_EQ(work.Outside(), outside) << "spool-keep\\ and the sentinel stay";
}

// Kills the process once its log has grown by some entry lines past `from`:
// at the first moment it is caught, stopped, with its log ending inside a
// line (the worst moment for a writer that hands a line over in pieces), or
// after a few hundred lines when that moment never comes.
void KillInsideALine(Vorla& vorla, const std::string& log, std::int64_t from) {
    constexpr std::int64_t kSomeLines = 1000;
    constexpr std::int64_t kAtTheLatest = 60000;
    const HANDLE file = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << log;
    const auto size = [file] {
        LARGE_INTEGER s{};
        return GetFileSizeEx(file, &s) ? s.QuadPart : 0;
    };
    const auto endsInsideALine = [file, &size] {
        LARGE_INTEGER last{};
        last.QuadPart = size() - 1;
        char c = 0;
        DWORD got = 0;
        return SetFilePointerEx(file, last, nullptr, FILE_BEGIN) && ReadFile(file, &c, 1, &got, nullptr) && got == 1 &&
               c != '\n';
    };
    const ULONGLONG deadline = GetTickCount64() + kExitTimeoutMs;
    while (vorla.Running() && GetTickCount64() < deadline && size() < from + kAtTheLatest) {
        if (size() < from + kSomeLines) continue;
        vorla.Suspend();
        if (endsInsideALine()) break;
        vorla.Resume();
    }
    vorla.Kill();
    CloseHandle(file);
}

TEST(Faults, KilledDuringTheListingLeavesWholeLinesAndDeletesNothing) {
    constexpr int kEntries = 10000;
    struct Case {
        const char* name;  // also the tag of the entries made by the test run's set-up
        std::size_t nameLength;
    };
    const Case cases[] = {
        // Every entry line shorter than the agent's 128-byte write buffer: a
        // line that goes out in two writes could be cut by the kill.
        {"short", 20},
        // Every entry line longer than the buffer: a line handed over in
        // pieces of the buffer's size could be cut.
        {"long", 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir work(c.name);
        const std::string dir = work.Spool();
        MakeManyEntries(dir, std::string("kill-") + c.name, kEntries, c.nameLength);
        const Tree before = ListTree(dir);
        const Tree outside = work.Outside();
        const std::vector<std::string> whole = EntryLinesInOrder(dir);
        ASSERT_EQ(whole.size(), kEntries + 2u);
        ASSERT_EQ(FileSize(dir + "big.dat"), 2000000);
        for (const auto& [name, size] : before) ASSERT_TRUE(name == "big.dat" || name.size() == c.nameLength) << name;

        // Limit 0: had the job lived on, it would have emptied the directory.
        Vorla vorla(work, dir + " 0");
        ASSERT_TRUE(WaitForLog(work.Log(), "|ricerca *.* in "));
        KillInsideALine(vorla, work.Log(), FileSize(work.Log()));

        const std::vector<std::string> lines = ReadLogLines(work.Log());  // fails on a cut last line
        ExpectBanner(lines, 0);
        ExpectStartUpBlock(lines, 6);
        const std::vector<std::string> texts = LastRunTexts(lines);  // marks unstamped lines
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3),
                  (std::vector<std::string>{"path = " + dir, "size = 0", "ricerca *.* in " + dir}));
        const std::vector<std::string> entries(texts.begin() + 3, texts.end());
        ASSERT_FALSE(entries.empty()) << "killed before any entry line";
        ASSERT_LT(entries.size(), whole.size()) << "killed only after the listing; the case did not happen";
        const std::vector<std::string> prefix(whole.begin(),
                                              whole.begin() + static_cast<std::ptrdiff_t>(entries.size()));
        EXPECT_EQ(entries, prefix) << "the entry lines are the first " << entries.size() << " of the listing, whole";
        EXPECT_EQ(ListTree(dir), before) << "nothing deleted";
        EXPECT_EQ(work.Outside(), outside);
    }
}

TEST(Faults, OddNamesAndAttributesAreLoggedThenRemovedOrReported) {
    if (GetACP() != 1252) GTEST_SKIP() << "the names are written in code page 1252; this system uses " << GetACP();
    struct Odd {
        std::string name;
        DWORD attributes;
        std::int64_t size;
    };
    const Odd odd[] = {
        // Wine's shell and DeleteFileA both refuse a read-only file: it may
        // stay, but only with "file deleted: no" in the log.
        {"read-only.dat", FILE_ATTRIBUTE_READONLY, 1000000},
        {"hidden.dat", FILE_ATTRIBUTE_HIDDEN, 10},
        {"system.dat", FILE_ATTRIBUTE_SYSTEM, 10},
        {"all three.dat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 10},
        {"blanks in the name.txt", 0, 10},
        {" leading blank.txt", 0, 10},
        {".dotfile", 0, 10},
        {"..two dots", 0, 10},
        {"no dot", 0, 10},
        {"nodot", 0, 10},
        {"caf\xE9.txt", 0, 10},
        {std::string("\xFC") + "ber", 0, 10},
        {"odd;chars,+=[]{}'`~!@#$%^&()", 0, 10},
    };
    WorkDir work;
    const std::string dir = work.Spool();
    std::vector<FileSpec> files;
    std::int64_t total = 0;
    for (const Odd& o : odd) {
        MakeFile(dir + o.name, o.size);
        if (o.attributes != 0) {
            ASSERT_TRUE(SetFileAttributesA((dir + o.name).c_str(), o.attributes)) << o.name;
        }
        files.push_back({o.name, o.size});
        total += o.size;
    }
    const Tree before = ListTree(dir);
    ASSERT_EQ(before.size(), std::size(odd)) << "every name was made as written";
    const Tree outside = work.Outside();

    Vorla vorla(work, dir + " 0");
    const int exitCode = vorla.WaitExit();
    // Code 2 tells that a listed entry is still there.
    EXPECT_EQ(exitCode, ListTree(dir).empty() ? 0 : 2);

    const std::vector<std::string> texts = LastRunTexts(ReadLogLines(work.Log()));
    const JobLines job = SplitJob(texts);
    const JobLines want = ExpectedLines({dir, "0", files, total, Outcome::Deleted});
    EXPECT_EQ(job.head, want.head);
    EXPECT_EQ(job.entries, want.entries) << "every entry logged by its name, bytes as on disk";
    ASSERT_GE(job.tail.size(), 2u + 1u + 3u);
    EXPECT_EQ(job.tail[0], "totsize=" + std::to_string(total));
    EXPECT_EQ(job.tail[1], "windeltree " + dir);

    // Then pairs "delete <path>" / result for files the shell left, each tried once.
    const DeletionPass pass = SplitDeletionPass(job.tail);
    std::map<std::string, std::string> tried;  // name -> result line
    for (const Deletion& d : pass.tried) {
        ASSERT_EQ(d.path.rfind(dir, 0), 0u) << "delete " << d.path;
        const std::string name = d.path.substr(dir.size());
        EXPECT_TRUE(before.count(name)) << "a listed file: delete " << d.path;
        EXPECT_TRUE(tried.emplace(name, d.result).second) << "tried twice: " << name;
        EXPECT_TRUE(d.result == "file deleted: yes" || d.result == "file deleted: no") << d.result;
    }
    const std::vector<std::string>& end = pass.after;
    std::vector<std::string> wantEnd = {"fine cancellazione"};
    for (const std::string& s : ShutDownBlock(static_cast<int>(texts.size() - 3))) wantEnd.push_back(s);
    EXPECT_EQ(end, wantEnd);

    for (const Odd& o : odd) {
        SCOPED_TRACE(o.name);
        const auto t = tried.find(o.name);
        if (IsFile(dir + o.name)) {
            ASSERT_NE(t, tried.end()) << "left in place without a word in the log";
            EXPECT_EQ(t->second, "file deleted: no");
        } else if (t != tried.end()) {
            EXPECT_EQ(t->second, "file deleted: yes");
        }
    }
    for (const auto& [name, size] : ListTree(dir)) EXPECT_TRUE(before.count(name)) << "new entry " << name;
    EXPECT_EQ(work.Outside(), outside);
}

// Neighbours whose names start like the watched directory's: "spool*.*" in
// the parent would reach them all.
const std::vector<FileSpec> kNeighbours = {{"spool-x.txt", 1000}, {"spoolx", 1000}, {"spool.dat", 1000}};

TEST(Faults, NeighboursNamedLikeTheDirectoryStayWhateverTheArgument) {
    const std::vector<FileSpec> big = {{"a.dat", 2000000}};
    using enum Outcome;
    JobCase withSeparator{"separator", "{W}\\spool\\ 0", big, "0", Deleted};
    JobCase withoutSeparator{"no_separator", "{W}\\spool 0", big, "0", Deleted};
    JobCase slashes{"forward_slashes_no_separator", "{W/}/spool 0", big, "0", Deleted};
    JobCase wildcard{"wildcard", "{W}\\spool\\*.* 0", big, "0", Deleted};
    JobCase quoted{"quoted_no_separator", "\"{W}\\spool\" 0", big, "0", Deleted};
    // A missing directory named by a prefix of theirs: not listed, so nothing
    // is deleted, and nothing else may go.
    JobCase missingPrefix{"missing_prefix", "{W}\\spoo\\ -1", {}, "-1", Unlisted, "{W}\\spoo\\", true};
    std::vector<JobCase> cases = {withSeparator, withoutSeparator, slashes, wildcard, quoted, missingPrefix};
    for (JobCase& c : cases) c.beside = kNeighbours;
    RunJobCases(cases);

    // A prefix that names no directory must not become its parent.
    RunRejectedCases({
        {"missing_prefix_no_separator", "{W}\\spo 0", kNeighbours},
        {"neighbour_without_extension", "{W}\\spool-x 0", kNeighbours},
        {"neighbour_prefix_slashes", "{W/}/spool- 0", kNeighbours},
    });
}

TEST(Faults, NeighboursNamedLikeTheDirectoryStayWhateverIsTypedIntoTheBox) {
    struct Case {
        const char* name;
        const char* typed;
        bool deletes;  // else the job ends with code 1 before listing
    };
    const Case cases[] = {
        {"directory_without_separator", "{W}\\spool", true},
        {"missing_prefix", "{W}\\spo", false},
        {"neighbour_without_extension", "{W}\\spool-x", false},
    };
    struct Run {
        WorkDir work;
        Tree spool;
        Tree outside;
        std::unique_ptr<Vorla> vorla;
    };
    StartAllThenCheck(
        cases,
        [](const Case& c) {
            Run run{WorkDir(c.name), {}, {}, nullptr};
            MakeFile(run.work.Spool() + "a.dat", 2000000);
            MakeFiles(run.work.Root(), kNeighbours);
            // Started on another directory: only the typed text decides.
            MakeDirectory(run.work.Path("other"));
            MakeFile(run.work.Path("other\\o.dat"), 2000000);
            run.spool = ListTree(run.work.Spool());
            run.outside = run.work.Outside();
            return run;
        },
        [](const Case&, Run& run) { run.vorla = std::make_unique<Vorla>(run.work, run.work.Path("other\\") + " 0"); },
        [](const Case& c, Run& run) {
            HWND window = run.vorla->WaitMainWindow();
            ASSERT_NE(window, nullptr);
            SetText(PathBox(window), run.work.Expand(c.typed));
            ASSERT_FALSE(LogContains(run.work.Log(), "|ricerca ")) << "typed after the job started";
        },
        [](const Case& c, Run& run) {
            WorkDir& work = run.work;
            EXPECT_EQ(run.vorla->WaitExit(), c.deletes ? 0 : 1);
            if (c.deletes) {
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
                EXPECT_EQ(ListTree(work.Spool()), run.spool);
            }
            EXPECT_EQ(work.Outside(), run.outside) << "the neighbours, other, spool-keep and the sentinel stay";
        });
}

}  // namespace
}  // namespace e2e
