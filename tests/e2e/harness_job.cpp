// The harness's view of a job: the lines a run must log, and tables of runs
// started side by side and checked one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "harness.h"

namespace e2e {

namespace {

using Lines = std::vector<std::string>;

// Copies the lines from `from` on up to and including the first that starts
// with `prefix` (all of them when none does); returns the line after it.
Lines::const_iterator CopyThrough(Lines::const_iterator from, Lines::const_iterator end, std::string_view prefix,
                                  Lines& to) {
    for (; from != end; ++from) {
        to.push_back(*from);
        if (from->starts_with(prefix)) return ++from;
    }
    return from;
}

}  // namespace

// ---------------------------------------------------------------- the job

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The head runs through the "ricerca" line, the entries up to "totsize=", and the tail is the
// rest. Only the entries are sorted, because a directory listing has no promised order, while the
// order of head and tail is part of the check. Without a "ricerca" line everything lands in the
// head and the comparison shows it.
JobLines SplitJob(const std::vector<std::string>& texts) {
    JobLines job;
    auto it = CopyThrough(texts.begin(), texts.end(), "ricerca *.* in ", job.head);
    for (; it != texts.end() && it->rfind("totsize=", 0) != 0; ++it) job.entries.push_back(*it);
    job.tail.assign(it, texts.end());
    job.entries = Sorted(std::move(job.entries));
    return job;
}

JobLines ExpectedLines(const ExpectedJob& job) {
    JobLines lines;
    const std::string startedDir = job.startedDir.value_or(job.dir);
    const std::string startedLimit = job.startedLimit.value_or(job.limit);
    lines.head = {"path = " + startedDir, "size = " + startedLimit};
    if (job.dir != startedDir) lines.head.push_back("path = " + job.dir);
    if (job.limit != startedLimit) lines.head.push_back("size = " + job.limit);
    lines.head.push_back("ricerca *.* in " + job.dir);
    if (job.listed) lines.entries = {". size=0", ".. size=0"};
    for (const FileSpec& e : job.entries) lines.entries.push_back(e.name + " size=" + std::to_string(e.size));
    lines.entries = Sorted(std::move(lines.entries));
    lines.tail = {"totsize=" + std::to_string(job.total)};
    if (job.outcome == Outcome::Failed) return lines;
    if (job.outcome == Outcome::Deleted) lines.tail.push_back("windeltree " + job.dir);
    lines.tail.push_back("fine cancellazione");
    const int messages = static_cast<int>(lines.head.size() + lines.entries.size() + lines.tail.size());
    for (std::string& s : ShutDownBlock(messages)) lines.tail.push_back(std::move(s));
    return lines;
}

namespace {

// Thousands of entry lines make a plain comparison unreadable: name only the
// differences, a few of each kind.
void ExpectSameEntries(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // Both lists must be sorted, as set_difference requires; SplitJob and ExpectedLines see to
    // that. Repeats count: a line logged twice but expected once is listed once as unexpected.
    if (got == want) return;
    std::vector<std::string> missing, unexpected;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(unexpected));
    const auto few = [](const std::vector<std::string>& v) {
        std::string s;
        for (std::size_t i = 0; i < v.size() && i < 10; ++i) s += "\n    \"" + v[i] + "\"";
        if (v.size() > 10) s += "\n    ...";
        return s;
    };
    ADD_FAILURE() << "entry lines differ: " << got.size() << " logged, " << want.size() << " expected\n  missing ("
                  << missing.size() << "):" << few(missing) << "\n  unexpected (" << unexpected.size()
                  << "):" << few(unexpected);
}

}  // namespace

void ExpectSameJob(const JobLines& got, const JobLines& want) {
    // The parts are checked with non-fatal expectations, so a wrong head does not hide differences
    // in the entries or the tail.
    EXPECT_EQ(got.head, want.head);
    ExpectSameEntries(got.entries, want.entries);
    EXPECT_EQ(got.tail, want.tail);
}

void ExpectJobLog(const std::string& logPath, const ExpectedJob& job) {
    ExpectSameJob(SplitJob(LastRunTexts(ReadLogLines(logPath))), ExpectedLines(job));
}

// Reduces files to what a search of the top folder alone would find. "a.dat" of 5 bytes,
// "sub\b.dat" of 7 and "sub\c.dat" of 9 give "a.dat" with 5 and a single "sub" with 0, so nothing
// inside a folder adds to the total.
std::vector<FileSpec> TopLevelEntries(const std::vector<FileSpec>& files) {
    std::vector<FileSpec> entries;
    std::vector<std::string> dirs;
    for (const FileSpec& f : files) {
        const std::size_t slash = f.name.find('\\');
        if (slash == std::string::npos) {
            entries.push_back(f);
            continue;
        }
        const std::string dir = f.name.substr(0, slash);
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) {
            dirs.push_back(dir);
            entries.push_back({dir, 0});
        }
    }
    return entries;
}

// ---------------------------------------------------------------- the deletion pass

DeletionPass SplitDeletionPass(const std::vector<std::string>& tail) {
    DeletionPass pass;
    auto it = CopyThrough(tail.begin(), tail.end(), "windeltree ", pass.before);
    // Lines are taken in pairs, a "delete " line and the result that follows it. The test on the
    // next line keeps the step of two from running past the end.
    for (; it != tail.end() && std::next(it) != tail.end() && it->rfind("delete ", 0) == 0; it += 2) {
        // The 7 is the length of "delete ", so what is left is the name.
        pass.tried.push_back({it->substr(7), *std::next(it)});
    }
    pass.after.assign(it, tail.end());
    // A "delete " line that the pairing did not take, such as one before "windeltree" or a last
    // one without a result, is reported here and not silently dropped.
    for (const std::vector<std::string>* part : {&pass.before, &pass.after}) {
        for (const std::string& line : *part) {
            if (line.rfind("delete ", 0) == 0) ADD_FAILURE() << "a deletion outside the pass: \"" << line << "\"";
        }
    }
    return pass;
}

// ---------------------------------------------------------------- tables of runs

namespace detail {

// Gives a count and not a yes or no, so a caller can compare the numbers before and after a step
// to see whether that step failed fatally. It must be called while a test is running, as the
// current test is used unchecked.
std::size_t FatalFailures() {
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    std::size_t fatal = 0;
    for (int i = 0; i < result->total_part_count(); ++i) {
        if (result->GetTestPartResult(i).fatally_failed()) ++fatal;
    }
    return fatal;
}

}  // namespace detail

// Each case passes through three steps: build its folder, start the program, check the result. The
// case's name is the tag of its WorkDir, so names must differ within a table, or one case would
// wipe the folder of another.
void RunJobCases(const std::vector<JobCase>& cases) {
    struct Run {
        WorkDir work;
        std::string dir;      // the watched directory
        std::string watched;  // the same, relative to the work folder
        Tree before;
        Tree outside;
        std::unique_ptr<Vorla> vorla;
    };
    StartAllThenCheck(
        cases,
        [](const JobCase& c) {
            Run run{WorkDir(c.name), {}, {}, {}, {}, nullptr};
            run.dir = run.work.Expand(c.dir);
            // The watched directory must lie inside the work folder: under root "Z:\w\T_a\one\",
            // "Z:\w\T_a\one\spool\" leaves "spool\", the form that Outside compares with.
            run.watched = run.dir.substr(run.work.Root().size());
            MakeFiles(run.work.Root(), c.beside);
            if (!c.missing) {
                MakeDirectory(run.dir);
                MakeFiles(run.dir, c.files);
            }
            // Both snapshots are taken once all files are made and before the program starts, so
            // any later difference comes from the run.
            run.before = ListTree(run.dir);
            run.outside = run.work.Outside(run.watched);
            return run;
        },
        [](const JobCase& c, Run& run) { run.vorla = std::make_unique<Vorla>(run.work, run.work.Expand(c.arguments)); },
        [](const JobCase& c, Run& run) {
            SCOPED_TRACE(run.vorla->CommandLine());
            const bool fails = c.outcome == Outcome::Failed || c.outcome == Outcome::Unlisted;
            EXPECT_EQ(run.vorla->WaitExit(), fails ? 1 : 0);

            ExpectedJob job{run.dir, c.limit, {}, 0, c.outcome, !c.missing};
            if (!c.missing) {
                job.entries = TopLevelEntries(c.files);
                // Folders count as 0 here, so the expected total covers only files directly in the
                // watched directory.
                for (const FileSpec& e : job.entries) job.total += e.size;
            }
            ExpectJobLog(run.work.Log(), job);

            if (c.outcome == Outcome::Deleted && !c.missing) {
                EXPECT_TRUE(IsDirectory(run.dir)) << "the watched directory itself stays";
                EXPECT_EQ(ListTree(run.dir), Tree{}) << "everything inside is deleted";
            } else {
                EXPECT_EQ(ListTree(run.dir), run.before) << "nothing is deleted";
                // A missing and an empty directory list alike, so this also makes sure that a
                // missing one was not created and an existing one was not removed.
                EXPECT_EQ(IsDirectory(run.dir), !c.missing);
            }
            EXPECT_EQ(run.work.Outside(run.watched), run.outside) << "nothing beside the watched directory changes";
        });
}

void RunRejectedCases(const std::vector<RejectedCase>& cases) {
    struct Run {
        WorkDir work;
        Tree before;
        std::unique_ptr<Vorla> vorla;
    };
    StartAllThenCheck(
        cases,
        [](const RejectedCase& c) {
            Run run{WorkDir(c.name), {}, nullptr};
            // Puts a file where a run that wrongly went ahead would have something to delete.
            MakeFile(run.work.Spool() + "a.dat", 2000000);
            MakeFiles(run.work.Root(), c.beside);
            run.before = ListTree(run.work.Root());
            return run;
        },
        [](const RejectedCase& c, Run& run) {
            run.vorla = std::make_unique<Vorla>(run.work, run.work.Expand(c.arguments));
        },
        [](const RejectedCase&, Run& run) {
            SCOPED_TRACE(run.vorla->CommandLine());
            EXPECT_EQ(run.vorla->WaitExit(), 1);
            const std::vector<std::string> lines = ReadLogLines(run.work.Log());
            EXPECT_EQ(lines.size(), 10u) << "banner and start-up block only";
            ExpectBanner(lines, 0);
            ExpectStartUpBlock(lines, 6);
            Tree after = ListTree(run.work.Root());
            // The log is the one thing the run may add, so it is taken out before the comparison
            // with the tree from before the start.
            after.erase("vorla.LOG");
            EXPECT_EQ(after, run.before);
        });
}

}  // namespace e2e
