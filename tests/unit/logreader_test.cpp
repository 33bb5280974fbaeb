// The log reader's parsing: runs cut where their blocks are, each outcome
// judged from the records alone, stamps in every form vorla writes, and input
// that is no clean log read as far as it goes. The real program's logs are
// read back by the end-to-end tests; these cover what a real run rarely makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/limit.h"
#include "core/logreader.h"
#include "core/logtext.h"

namespace {

using vorla::logreader::Outcome;
using vorla::logreader::Problem;
using vorla::logreader::ProblemKind;
using vorla::logreader::Reader;
using vorla::logreader::Run;

// A log written with vorla's own record texts.
class Log {
public:
    explicit Log(std::string time = "23:39:34", std::string date = "21.12.2026") : date_(date), time_(time) {}
    Log& Banner() {
        for (const std::string& l : vorla::BannerLines(date_, time_)) text_ += l + "\r\n";
        return *this;
    }
    Log& Start() {
        for (const std::string& l : vorla::StartUpLines(Stamp(), "vorla")) text_ += l + "\r\n";
        return *this;
    }
    Log& At(std::string time) {
        time_ = std::move(time);
        return *this;
    }
    Log& R(const std::string& record) {
        text_ += Stamp() + record + "\r\n";
        return *this;
    }
    Log& Args(const std::string& dir, const std::string& limit) {
        return R(vorla::PathLine(dir)).R(vorla::SizeLine(limit));
    }
    Log& Listing(const std::string& dir, const std::vector<std::pair<std::string, std::int64_t>>& entries,
                 bool dots = true) {
        R(vorla::SearchLine(dir));
        if (dots) R(vorla::EntryLine(".", 0)).R(vorla::EntryLine("..", 0));
        std::int64_t total = 0;
        for (const auto& [name, size] : entries) {
            R(vorla::EntryLine(name, size));
            total += size;
        }
        return R(vorla::TotalLine(total));
    }
    Log& End() { return R(std::string(vorla::kJobEndLine)).ShutDown(); }
    Log& ShutDown() { return R(vorla::MessagesLine(9)).R(vorla::WarningsLine(0)).R(vorla::ShutDownLine("vorla")); }
    Log& Raw(const std::string& bytes) {
        text_ += bytes;
        return *this;
    }
    const std::string& Text() const { return text_; }

private:
    std::string Stamp() const { return vorla::StampText("1", date_, time_); }
    std::string date_, time_, text_;
};

struct Read {
    std::vector<Run> runs;
    std::vector<Problem> problems;
};

// Fed in pieces of `piece` bytes (0: all at once).
Read ReadLog(const std::string& text, std::size_t piece = 0) {
    Read out;
    Reader reader([&out](Run&& r) { out.runs.push_back(std::move(r)); },
                  [&out](const Problem& p) { out.problems.push_back(p); });
    if (piece == 0) {
        reader.Feed(text);
    } else {
        for (std::size_t i = 0; i < text.size(); i += piece) reader.Feed(std::string_view(text).substr(i, piece));
    }
    reader.Finish();
    return out;
}

TEST(LogReader, EachOutcomeIsJudgedFromTheRecordsAlone) {
    const std::string d = "C:\\spool\\";
    struct Case {
        const char* name;
        Log log;
        Outcome outcome;
        const char* reasonHas;
    };
    const Case cases[] = {
        {"under the limit", Log().Start().Args(d, "1").Listing(d, {{"a", 400000}}).End(), Outcome::UnderLimit, ""},
        {"emptied", Log().Start().Args(d, "1").Listing(d, {{"a", 2100000}}).R(vorla::DelTreeLine(d)).End(),
         Outcome::Emptied, ""},
        {"a file stayed",
         Log()
             .Start()
             .Args(d, "0")
             .Listing(d, {{"a", 2100000}, {"b", 5}})
             .R(vorla::DelTreeLine(d))
             .R(vorla::DeleteLine(d + "a"))
             .R(vorla::DeletedLine(false))
             .R(vorla::DeleteLine(d + "b"))
             .R(vorla::DeletedLine(true))
             .End(),
         Outcome::EntriesStayed, ""},
        {"not listed", Log().Start().Args(d, "0").Listing(d, {}, false).End(), Outcome::Failed, "could not be listed"},
        {"over the limit, not deleted: the listing broke off",
         Log().Start().Args(d, "0").Listing(d, {{"a", 3000000}}).End(), Outcome::Failed, "did not reach its end"},
        {"limit no number", Log().Start().Args(d, "abc").Listing(d, {{"a", 1}}), Outcome::Failed,
         "\"abc\" is not a number"},
        {"closed before the job", Log().Start().Args(d, "1").ShutDown(), Outcome::NotStarted, "closed"},
        {"no arguments", Log().Start(), Outcome::Failed, "argument was missing"},
        {"boxes refused", Log().Start().Args(d, "1"), Outcome::Failed, "cannot tell"},
        {"killed in the listing", Log().Start().Args(d, "0").R(vorla::SearchLine(d)).R(vorla::EntryLine("a", 1)),
         Outcome::EndedOutside, "during the listing"},
        {"killed in the deletion", Log().Start().Args(d, "0").Listing(d, {{"a", 2000000}}).R(vorla::DelTreeLine(d)),
         Outcome::EndedOutside, "during the deletion"},
        {"no shut-down block after the job", Log().Start().Args(d, "5").Listing(d, {{"a", 1}}).R("fine cancellazione"),
         Outcome::EndedOutside, "the job had ended: under the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = ReadLog(c.log.Text());
        ASSERT_EQ(r.runs.size(), 1u);
        EXPECT_EQ(r.runs[0].outcome, c.outcome);
        EXPECT_NE(r.runs[0].reason.find(c.reasonHas), std::string::npos) << r.runs[0].reason;
        EXPECT_TRUE(r.problems.empty());
    }
}

TEST(LogReader, FieldsOfARunWhoseFileStayed) {
    const std::string d = "D:\\Scan Inbox\\";
    const Log log = Log()
                        .Banner()
                        .Start()
                        .Args(d, " 0x01")
                        .At("23:39:36")
                        .Listing(d, {{"a size=3.pdf", 1500000}, {"old", 0}, {"totsize=1", 600000}})
                        .R(vorla::DelTreeLine(d))
                        .R(vorla::DeleteLine(d + "a size=3.pdf"))
                        .R(vorla::DeletedLine(false))
                        .At("23:40:01")
                        .End();
    const Read r = ReadLog(log.Text());
    ASSERT_EQ(r.runs.size(), 1u);
    const vorla::logreader::Run& run = r.runs[0];
    EXPECT_EQ(run.line, 9u);
    EXPECT_EQ(vorla::logreader::IsoText(*run.start), "2026-12-21T23:39:34");
    EXPECT_EQ(run.Seconds(), 27);
    EXPECT_EQ(run.directory, d);
    EXPECT_EQ(run.limitText, " 0x01");
    EXPECT_EQ(run.limit, 1);
    EXPECT_EQ(run.total, 2100000);
    EXPECT_EQ(run.entries, 3u) << "names holding \" size=\" or \"totsize=\" are entries";
    EXPECT_EQ(run.unverifiable, 1u) << "old, of size 0";
    EXPECT_EQ(run.stayed, std::vector<std::string>{"a size=3.pdf"});
    EXPECT_EQ(run.application, "vorla");
    EXPECT_EQ(run.version, "1");
    EXPECT_TRUE(run.shutDown);
}

// Boxes edited in the window: vorla logs the values it then used after the
// start-up ones; those are the run's, and the run says they changed.
TEST(LogReader, ValuesLoggedAgainAfterTheBoxesWereEdited) {
    const std::string d = "C:\\spool\\", e = "C:\\other\\";
    struct Case {
        const char* name;
        Log log;
        std::string directory, limitText;
        bool directoryChanged, limitChanged;
        Outcome outcome;
    };
    const Case cases[] = {
        {"limit box", Log().Start().Args(d, "500").R(vorla::SizeLine("1")).Listing(d, {{"a", 2100000}})
                          .R(vorla::DelTreeLine(d)).End(),
         d, "1", false, true, Outcome::Emptied},
        {"directory box", Log().Start().Args(d, "1").R(vorla::PathLine(e)).Listing(e, {{"a", 5}}).End(),
         e, "1", true, false, Outcome::UnderLimit},
        {"both, then a limit that is no number",
         Log().Start().Args(d, "1").R(vorla::PathLine(e)).R(vorla::SizeLine("-1x")).R(vorla::SearchLine(e))
             .R(vorla::TotalLine(5)),
         e, "-1x", true, true, Outcome::Failed},
        {"the same values again", Log().Start().Args(d, "1").Args(d, "1").Listing(d, {{"a", 5}}).End(),
         d, "1", false, false, Outcome::UnderLimit},
        {"closed before the job, after an edit", Log().Start().Args(d, "1").R(vorla::SizeLine("7")).ShutDown(),
         d, "7", false, true, Outcome::NotStarted},
        {"closed before the job, after the directory box was edited",
         Log().Start().Args(d, "1").R(vorla::PathLine(e)).ShutDown(), e, "1", true, false, Outcome::NotStarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = ReadLog(c.log.Text());
        ASSERT_EQ(r.runs.size(), 1u);
        EXPECT_TRUE(r.problems.empty()) << "the second values are records of vorla's";
        const vorla::logreader::Run& run = r.runs[0];
        EXPECT_EQ(run.directory, c.directory);
        EXPECT_EQ(run.limitText, c.limitText);
        EXPECT_EQ(run.limit, vorla::ParseLimit(c.limitText));
        EXPECT_EQ(run.directoryChanged, c.directoryChanged);
        EXPECT_EQ(run.limitChanged, c.limitChanged);
        EXPECT_EQ(run.outcome, c.outcome);
    }
}

// The regional separator is any one character, even the stamp's own "|";
// a clock that could not be read leaves the date unknown, not wrong.
TEST(LogReader, StampsInEveryFormVorlaWrites) {
    struct Case {
        std::string time, date;
        const char* iso;  // nullptr: no date
    };
    const Case cases[] = {
        {"23:39:34", "21.12.2026", "2026-12-21T23:39:34"},
        {"23.39.34", "21.12.2026", "2026-12-21T23:39:34"},
        {"23|39|34", "21.12.2026", "2026-12-21T23:39:34"},
        {"00 00 00", "29.02.2028", "2028-02-29T00:00:00"},
        {std::string(vorla::kNoTime), std::string(vorla::kNoDate), nullptr},
        {"23:39:34", "30.02.2026", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time + " " + c.date);
        const Read r = ReadLog(Log(c.time, c.date).Start().Args("C:\\s\\", "1").ShutDown().Text());
        ASSERT_EQ(r.runs.size(), 1u);
        EXPECT_TRUE(r.problems.empty());
        EXPECT_EQ(r.runs[0].outcome, Outcome::NotStarted);
        if (c.iso) {
            ASSERT_TRUE(r.runs[0].start);
            EXPECT_EQ(vorla::logreader::IsoText(*r.runs[0].start), c.iso);
        } else {
            EXPECT_FALSE(r.runs[0].start);
            EXPECT_FALSE(r.runs[0].Seconds());
        }
    }
}

TEST(LogReader, PiecesOfAnySizeReadAsTheWhole) {
    const std::string d = "C:\\s\\";
    const std::string text = Log()
                                 .Banner()
                                 .Start()
                                 .Args(d, "0")
                                 .Listing(d, {{"a", 2000000}, {"b", 0}})
                                 .R(vorla::DelTreeLine(d))
                                 .End()
                                 .Start()
                                 .Args(d, "9")
                                 .Raw("garbage\n")
                                 .Text();
    const Read whole = ReadLog(text);
    ASSERT_EQ(whole.runs.size(), 2u);
    for (std::size_t piece : {1u, 2u, 7u, 64u}) {
        SCOPED_TRACE(piece);
        const Read parts = ReadLog(text, piece);
        ASSERT_EQ(parts.runs.size(), whole.runs.size());
        for (std::size_t i = 0; i < parts.runs.size(); ++i) {
            EXPECT_EQ(parts.runs[i].outcome, whole.runs[i].outcome);
            EXPECT_EQ(parts.runs[i].total, whole.runs[i].total);
            EXPECT_EQ(parts.runs[i].line, whole.runs[i].line);
        }
        EXPECT_EQ(parts.problems.size(), whole.problems.size());
    }
}

TEST(LogReader, InputThatIsNoCleanLogIsReadAsFarAsItGoes) {
    const std::string d = "C:\\s\\";
    const std::string run = Log().Start().Args(d, "1").Listing(d, {{"a", 5}}).End().Text();
    struct Case {
        const char* name;
        std::string text;
        std::size_t runs;
        std::vector<ProblemKind> problems;
        Outcome first;
    };
    const Case cases[] = {
        // A cut line may have lost digits: "totsize=12" of "totsize=1234".
        {"last line cut",
         Log().Start().Args(d, "0").R(vorla::SearchLine(d)).Raw("1|21.12.2026|23:39:34|totsize=12").Text(),
         1,
         {ProblemKind::CutShort},
         Outcome::EndedOutside},
        {"binary bytes", run + std::string("\0\x01\xff\r\n", 5) + run, 2, {ProblemKind::Binary}, Outcome::UnderLimit},
        {"another program's lines",
         "ERROR something\n" + run + "2026-01-01 12:00 ok\n",
         1,
         {ProblemKind::Foreign, ProblemKind::Foreign},
         Outcome::UnderLimit},
        {"begun anew mid-run",
         Log().Start().Args(d, "0").R(vorla::SearchLine(d)).Banner().Text() + run,
         2,
         {ProblemKind::BegunAnew},
         Outcome::EndedOutside},
        // As after a kill: the run's outcome says so, the log is not at fault.
        {"a new start-up inside a run",
         Log().Start().Args(d, "0").R(vorla::SearchLine(d)).Text() + run,
         2,
         {},
         Outcome::EndedOutside},
        {"a file that starts mid-run",
         Log().R(vorla::EntryLine("x", 1)).R(vorla::TotalLine(1)).Text() + run,
         1,
         {ProblemKind::OutsideRun, ProblemKind::OutsideRun},
         Outcome::UnderLimit},
        {"LF line ends",
         [&run] {
             std::string s = run;
             std::erase(s, '\r');
             return s;
         }(),
         1,
         {},
         Outcome::UnderLimit},
        {"empty", "", 0, {}, Outcome::UnderLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = ReadLog(c.text);
        ASSERT_EQ(r.runs.size(), c.runs);
        if (c.runs > 0) {
            EXPECT_EQ(r.runs[0].outcome, c.first);
        }
        std::vector<ProblemKind> kinds;
        for (const Problem& p : r.problems) kinds.push_back(p.kind);
        EXPECT_EQ(kinds, c.problems);
        if (c.problems == std::vector<ProblemKind>{ProblemKind::CutShort}) {
            EXPECT_FALSE(r.runs[0].total) << "nothing is read from a cut line";
        }
    }
}

TEST(LogReader, SinceDatesAreReadOrRefused) {
    const auto iso = [](const char* s) {
        const auto t = vorla::logreader::ParseIsoDate(s);
        return t ? vorla::logreader::IsoText(*t) : std::string("-");
    };
    EXPECT_EQ(iso("2026-12-21"), "2026-12-21T00:00:00");
    EXPECT_EQ(iso("2026-12-21T08:05"), "2026-12-21T08:05:00");
    EXPECT_EQ(iso("2026-12-21 08:05:09"), "2026-12-21T08:05:09");
    for (const char* bad : {"21.12.2026", "2026-13-01", "2026-02-30", "2026-12-21T25:00", "2026-12-21T08:05:09Z", ""}) {
        EXPECT_EQ(iso(bad), "-") << bad;
    }
}

}  // namespace
