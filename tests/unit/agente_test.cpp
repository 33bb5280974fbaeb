// The log agent against a fixed clock, each test in a folder of its own: the
// bytes of every block, when the log is appended to or recreated, the calls
// that write nothing, how the open log is shared, a log held for a moment,
// and each failure's text.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/Agente.h"
#include "winui/handles.h"

#include "unitfs.h"

namespace {

using Lines = std::vector<std::string>;

// Thrown by the test's failure hook. Not a std::exception, so it passes the
// agent's own catch blocks the way ending the process would.
struct FatalCalled {
    std::string text;
};

// Expected when the log has to be made anew: nothing there that can be appended to, or a file past
// 5000000 bytes. An existing log within the size that cannot be opened gives the start-up text
// below instead.
const char* const kCreateFailed = "AGENTE: impossibile creare file di log !";
const char* const kStartUpFailed = "AGENTE: impossibile fare lo start-up del file di log !";

// The separator is asked for at run time, so the expected stamps match whatever one the agent gets
// from the same call instead of assuming a colon.
std::string Time(const char* hh, const char* nn, const char* ss) {
    const char sep = winui::TimeSeparator();
    return std::string(hh) + sep + nn + sep + ss;
}

const std::string kStars = "             *********************************************************";

// Six lines, expected only at the top of a log that was just created; a log that is appended to
// gets none.
Lines Banner(const std::string& date, const std::string& time) {
    return {"", kStars, "             *** File di Log creato in data: " + date + " - " + time + " ***", kStars, "", ""};
}

// Two empty lines set a run off from what stands before it. Both stamped lines take the same
// stamp, because the agent reads the clock once for the pair.
Lines StartUpBlock(const std::string& stamp) {
    return {"", "", stamp + "Start Up AGENTE", stamp + "Who: vorla test"};
}

// One stamp for all three lines holds only while the test's clock stands still: the agent reads it
// anew for each of them, so the test with a moving clock spells these lines out itself.
Lines ShutDownBlock(const std::string& stamp, int messages) {
    return {stamp + "Num. of messages: " + std::to_string(messages), stamp + "Num. of warnings: 0",
            stamp + "ShutDown Agente of vorla test"};
}

// The file's bytes: every line ended by CR LF.
std::string Text(std::initializer_list<Lines> blocks) {
    // An empty line still gives its CR LF, so {"a", ""} becomes "a\r\n\r\n", while a block without
    // lines adds nothing.
    std::string text;
    for (const Lines& block : blocks) {
        for (const std::string& line : block) text += line + "\r\n";
    }
    return text;
}

// The reverse of Text for one block: "a\r\n\r\n" gives {"a", ""}. Bytes after the last CR LF are
// not returned but fail the expectation at the end: "a\r\nb" gives {"a"} with start at 3 and a
// size of 4.
Lines SplitCrLf(const std::string& bytes) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(bytes.substr(start, end - start));
    }
    EXPECT_EQ(start, bytes.size()) << "the last line has no CR LF";
    return lines;
}

// Keeps the separator at the end, so a file name can be added directly: for "C:\t\x.exe" the last
// backslash is at 4 and the first 5 characters remain. Without a separator npos + 1 wraps to 0 and
// the result is empty, which the caller checks for.
std::string ProgramDirectory() {
    char path[MAX_PATH] = {};
    // The call fills the buffer while the arguments are evaluated, before the string's constructor
    // copies from it.
    const std::string exe(path, ::GetModuleFileNameA(nullptr, path, MAX_PATH));
    return exe.substr(0, exe.find_last_of("\\:") + 1);
}

// Gives a test its folder, an agent ready to start and recording hooks. The clock, the failure
// hook, the report hook and LogStarted belong to no single agent but are shared by all in the
// process, so they are set before a test and put back after it.
class AgenteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path ends with a backslash; the tests add file names to it directly.
        dir_ = unitfs::FreshFolder("agente");
        savedClock_ = TAgente::Clock;
        savedFatal_ = TAgente::Fatal;
        savedReport_ = TAgente::Report;
        // Stands still at 05.03.2024 09:41:07, so a whole log can be compared byte for byte.
        // Returning true means the clock could be read.
        TAgente::Clock = [](vorla::LocalTime& t) {
            t = {2024, 3, 5, 9, 41, 7};
            return true;
        };
        // Throwing keeps control from returning to the agent, which must not go on after a fatal
        // failure. The number of events gone so far is noted first, so a test can tell whether the
        // report came before the failure's box.
        TAgente::Fatal = [this](const std::string& text) {
            fatal_.push_back(text);
            eventsAtFatal_.push_back(events_.size());
            throw FatalCalled{text};
        };
        // With the log's bytes as they are when the event goes.
        TAgente::Report = [this](const vorla::RunEvent& event) {
            events_.push_back(event);
            // A log that does not exist is noted as an empty string, so that logAtEvent_ and
            // events_ stay in step, index for index.
            const bool there = ::GetFileAttributesA(Log().c_str()) != INVALID_FILE_ATTRIBUTES;
            logAtEvent_.push_back(there ? unitfs::ReadBytes(Log()) : "");
        };
        LogStarted = false;
        agent_ = NewAgent(dir_);
    }

    // The agent goes first, while the test's hooks are still in place, and before the folder: a
    // log still open could keep the folder from being removed.
    void TearDown() override {
        agent_.reset();
        LogStarted = false;
        TAgente::Clock = savedClock_;
        TAgente::Fatal = savedFatal_;
        TAgente::Report = savedReport_;
        if (!elsewhere_.empty()) {
            EXPECT_TRUE(::DeleteFileA(elsewhere_.c_str())) << elsewhere_;
        }
        EXPECT_TRUE(unitfs::RemoveTree(dir_)) << "left behind: " << dir_;
    }

    // The log's path is Path_Agente, FileName and ".LOG" put together, so tests change those two
    // to move it. ApplicationName shows up in the "Who:" line and in the last line of a run. Loops
    // need a new agent for each run, since a shut-down switches ActiveLog off.
    static std::unique_ptr<TAgente> NewAgent(const std::string& dir) {
        auto agent = std::make_unique<TAgente>(nullptr);
        agent->Name = "Agente";
        agent->Path_Agente = dir;
        agent->FileName = "vorla";
        agent->ApplicationName = "vorla test";
        agent->VersionOfApplication = "1";
        agent->ActiveLog = true;
        return agent;
    }

    std::string Log() const { return dir_ + "vorla.LOG"; }

    const std::string kDate = "05.03.2024";
    const std::string kTime = Time("09", "41", "07");
    // Built from the two members above, which must stay declared before it, as members are
    // initialised in that order. With a colon as separator it reads "1|05.03.2024|09:41:07|".
    const std::string kStamp = "1|" + kDate + "|" + kTime + "|";

    std::string dir_;
    std::string elsewhere_;  // a log made outside the folder, removed at the end
    std::unique_ptr<TAgente> agent_;
    Lines fatal_;
    std::vector<std::size_t> eventsAtFatal_;  // how many events had gone at each failure
    std::vector<vorla::RunEvent> events_;
    std::vector<std::string> logAtEvent_;

private:
    // The hooks as they were before the test, for TearDown to put back.
    std::function<bool(vorla::LocalTime&)> savedClock_;
    std::function<void(const std::string&)> savedFatal_;
    std::function<void(const vorla::RunEvent&)> savedReport_;
};

TEST_F(AgenteTest, NewLogHoldsBannerStartUpMessagesAndShutDown) {
    agent_->StartUp();
    agent_->WriteMessage("path = C:\\spool\\");
    agent_->WriteMessage("size = 1");
    agent_->ShutDown();

    EXPECT_EQ(unitfs::ReadBytes(Log()), Text({Banner(kDate, kTime),
                                              StartUpBlock(kStamp),
                                              {kStamp + "path = C:\\spool\\", kStamp + "size = 1"},
                                              ShutDownBlock(kStamp, 2)}));
    EXPECT_TRUE(fatal_.empty());
    // A shut-down ends the run for the shared flag and the agent alike: the agent is switched off
    // and its log name emptied, yet the message count can still be read.
    EXPECT_FALSE(LogStarted);
    EXPECT_FALSE(agent_->ActiveLog);
    EXPECT_EQ(agent_->LogFileName(), "");
    EXPECT_EQ(agent_->MessageCount(), 2);
}

TEST_F(AgenteTest, EachStampReadsTheClockAnewButTheStartUpBlockSharesOne) {
    int tick = 0;
    TAgente::Clock = [&tick](vorla::LocalTime& t) {
        // Each reading is one second later than the last, so two equal stamps can only come from a
        // single reading.
        t = {2024, 3, 5, 9, 41, tick++};
        return true;
    };
    agent_->StartUp();
    agent_->WriteMessage("a");
    agent_->WriteMessage("b");
    agent_->ShutDown();

    const Lines lines = SplitCrLf(unitfs::ReadBytes(Log()));
    // Banner, start-up block, two messages and shut-down block: 15 lines, numbered from 0. The
    // fixed indexes below rely on this count.
    ASSERT_EQ(lines.size(), 6u + 4u + 2u + 3u);
    const auto stamp = [&](std::size_t i) { return lines[i].substr(0, kStamp.size()); };
    EXPECT_EQ(stamp(8), stamp(9));
    // Comparing as text is enough: the stamps differ only in their two-digit seconds, which stay
    // far below 60.
    for (std::size_t i = 10; i < lines.size(); ++i) EXPECT_LT(stamp(i - 1), stamp(i)) << "line " << i;
}

TEST_F(AgenteTest, EachStampTakesItsDateAndTimeFromOneReadingAcrossMidnight) {
    // The clock moves on by one second at every reading, from New Year's Eve
    // 23:59:59: midnight falls right after the banner's reading. Read apart,
    // the banner would show the old year's date with "00:00:00".
    int reading = 0;
    TAgente::Clock = [&reading](vorla::LocalTime& t) {
        // Reading 0 is the old year's last second, reading 1 is 00:00:00 and reading 6, the last
        // one, 00:00:05.
        t = reading == 0 ? vorla::LocalTime{2024, 12, 31, 23, 59, 59} : vorla::LocalTime{2025, 1, 1, 0, 0, reading - 1};
        ++reading;
        return true;
    };
    agent_->StartUp();
    agent_->WriteMessage("a");
    agent_->WriteMessage("b");
    agent_->ShutDown();

    const auto stamp = [](const char* ss) { return "1|01.01.2025|" + Time("00", "00", ss) + "|"; };
    EXPECT_EQ(unitfs::ReadBytes(Log()), Text({Banner("31.12.2024", Time("23", "59", "59")),
                                              StartUpBlock(stamp("00")),
                                              {stamp("01") + "a", stamp("02") + "b"},
                                              {stamp("03") + "Num. of messages: 2", stamp("04") + "Num. of warnings: 0",
                                               stamp("05") + "ShutDown Agente of vorla test"}}));
    // One for the banner, one shared by the start-up block, two for the messages and three for the
    // shut-down block.
    EXPECT_EQ(reading, 7) << "one reading for the banner and one for each stamp";
}

TEST_F(AgenteTest, OldLogIsAppendedUpTo5000000BytesAndRecreatedBeyond) {
    struct Case {
        const char* name;
        std::int64_t size;
        bool recreated;
    };
    const Case cases[] = {
        {"small", 40, false},
        {"exactly 5000000", 5000000, false},
        {"one byte more", 5000001, true},
        // A 32-bit measure would see these as negative and as 10 bytes.
        {"2 GiB and 1", 2147483649LL, true},
        {"4 GiB and 10", 4294967306LL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string old;
        // Small logs get known bytes to compare later. The larger ones are only brought to their
        // size, and old stays empty, which does no harm as they are all recreated.
        if (c.size <= 5000001) {
            // The first line takes 9 bytes and the last CR LF 2, hence the 11: a size of 40 gets
            // 29 filler bytes.
            old = "OLD RUN\r\n" + std::string(static_cast<std::size_t>(c.size) - 11, 'x') + "\r\n";
            unitfs::WriteBytes(Log(), old);
        } else {
            unitfs::MakeSized(Log(), c.size);
        }
        auto agent = NewAgent(dir_);
        agent->StartUp();
        agent->ShutDown();

        // The same in both branches; only a recreated log has the banner in front of it.
        const std::string run = Text({StartUpBlock(kStamp), ShutDownBlock(kStamp, 0)});
        const std::int64_t size = unitfs::FileSize(Log());
        if (c.recreated) {
            // An assertion, not an expectation: were the old log still there, the next line would
            // read up to 4 GiB into memory.
            ASSERT_LT(size, 10000) << "the old content is gone";
            EXPECT_EQ(unitfs::ReadBytes(Log()), Text({Banner(kDate, kTime)}) + run);
        } else {
            ASSERT_EQ(size, c.size + static_cast<std::int64_t>(run.size()));
            const std::string bytes = unitfs::ReadBytes(Log());
            // Compared as a truth value, so that a failure does not print some 5 MB of content.
            EXPECT_TRUE(bytes.compare(0, old.size(), old) == 0) << "the old content stays in front";
            EXPECT_EQ(bytes.substr(old.size()), run);
        }
    }
    EXPECT_TRUE(fatal_.empty());
}

TEST_F(AgenteTest, HiddenOrSystemLogPastItsSizeIsRecreatedAndKeepsItsAttributes) {
    // Windows refuses CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL on an existing
    // hidden or system file; Wine does not, so here this passes either way and
    // guards the outcome: recreated, the old content gone, the attribute kept.
    struct Case {
        const char* name;
        DWORD attributes;
    };
    const Case cases[] = {
        {"hidden", FILE_ATTRIBUTE_HIDDEN},
        {"system", FILE_ATTRIBUTE_SYSTEM},
        {"hidden-system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that no case meets the log of the one before.
        const std::string folder = dir_ + c.name + "\\";
        unitfs::MakeDirectory(folder);
        const std::string log = folder + "vorla.LOG";
        // Exactly 5000001 bytes, the smallest size at which the log is recreated.
        unitfs::WriteBytes(log, "OLD RUN\r\n" + std::string(5000001 - 11, 'x') + "\r\n", c.attributes);
        ASSERT_EQ(unitfs::FileSize(log), 5000001);
        ASSERT_EQ(::GetFileAttributesA(log.c_str()) & c.attributes, c.attributes);

        auto agent = NewAgent(folder);
        agent->StartUp();
        agent->ShutDown();

        EXPECT_EQ(unitfs::ReadBytes(log), Text({Banner(kDate, kTime), StartUpBlock(kStamp), ShutDownBlock(kStamp, 0)}));
        // Masked to the attributes under test, since the file may carry others as well, such as
        // the archive bit.
        EXPECT_EQ(::GetFileAttributesA(log.c_str()) & c.attributes, c.attributes);
    }
    EXPECT_TRUE(fatal_.empty());
}

TEST_F(AgenteTest, InactiveLogTouchesNoFile) {
    agent_->ActiveLog = false;
    agent_->StartUp();
    agent_->WriteMessage("dropped");
    agent_->ShutDown();

    EXPECT_EQ(unitfs::Names(dir_ + "*"), (Lines{".", ".."}));
    // The name is worked out even though nothing is opened, and it stays, unlike after an active
    // run, where the shut-down empties it.
    EXPECT_EQ(agent_->LogFileName(), Log());
    EXPECT_EQ(agent_->MessageCount(), 0);
    EXPECT_FALSE(LogStarted);
    EXPECT_TRUE(fatal_.empty());
}

TEST_F(AgenteTest, CallsOutsideARunAndEmptyMessagesWriteNothing) {
    agent_->WriteMessage("before start-up");
    agent_->ShutDown();
    EXPECT_FALSE(unitfs::IsFile(Log()));

    agent_->StartUp();
    // Started is shared by every agent; one that never started still has no log.
    auto stranger = NewAgent(dir_);
    // A name of its own, so that anything this agent wrote would show up as a second file in the
    // folder listing below.
    stranger->FileName = "stranger";
    stranger->WriteMessage("stray");
    // Must not end the other agent's run either: "counted" is still written after it.
    stranger->ShutDown();
    agent_->WriteMessage("");
    agent_->WriteMessage("counted");
    agent_->ShutDown();
    agent_->WriteMessage("after shut-down");
    agent_->ShutDown();

    EXPECT_EQ(unitfs::ReadBytes(Log()),
              Text({Banner(kDate, kTime), StartUpBlock(kStamp), {kStamp + "counted"}, ShutDownBlock(kStamp, 1)}));
    EXPECT_EQ(unitfs::Names(dir_ + "*"), (Lines{".", "..", "vorla.LOG"}));
    // Neither the empty message nor those before and after the run are counted.
    EXPECT_EQ(agent_->MessageCount(), 1);
    EXPECT_TRUE(fatal_.empty());
}

TEST_F(AgenteTest, EmptyFileNameTakesTheComponentName) {
    agent_->FileName = "";
    agent_->StartUp();
    agent_->ShutDown();

    EXPECT_EQ(unitfs::Names(dir_ + "*"), (Lines{".", "..", "Agente.LOG"}));
    EXPECT_EQ(unitfs::ReadBytes(dir_ + "Agente.LOG"),
              Text({Banner(kDate, kTime), StartUpBlock(kStamp), ShutDownBlock(kStamp, 0)}));
}

TEST_F(AgenteTest, EmptyPathTakesTheProgramDirectory) {
    const std::string program = ProgramDirectory();
    ASSERT_FALSE(program.empty());
    agent_->Path_Agente = "";
    // The process id keeps test programs running at the same time in one directory from sharing a
    // log.
    agent_->FileName = "agente-test-" + std::to_string(::GetCurrentProcessId());
    // Set before the start-up, so that TearDown deletes the log even if an expectation fails
    // later.
    elsewhere_ = program + agent_->FileName + ".LOG";
    agent_->StartUp();
    // The start-up stores the directory it found back into the agent's own field.
    EXPECT_EQ(agent_->Path_Agente, program);
    EXPECT_EQ(agent_->LogFileName(), elsewhere_);
    agent_->ShutDown();

    EXPECT_EQ(unitfs::ReadBytes(elsewhere_),
              Text({Banner(kDate, kTime), StartUpBlock(kStamp), ShutDownBlock(kStamp, 0)}));
}

TEST_F(AgenteTest, MessageIsWrittenAsGiven) {
    // Longer than 255 bytes, so a length held in a single byte would cut it short.
    const std::string longText(300, 'L');
    agent_->StartUp();
    agent_->WriteMessage("a|b||c|");
    agent_->WriteMessage("first\r\nsecond");
    agent_->WriteMessage(longText);
    agent_->ShutDown();

    // A CR LF inside a message starts a new line without a stamp, and the message still counts as
    // one: four lines, three messages. Bars are not escaped.
    EXPECT_EQ(unitfs::ReadBytes(Log()), Text({Banner(kDate, kTime),
                                              StartUpBlock(kStamp),
                                              {kStamp + "a|b||c|", kStamp + "first", "second", kStamp + longText},
                                              ShutDownBlock(kStamp, 3)}));
}

TEST_F(AgenteTest, EveryLineReachesTheFileAtOnceAndOthersMayOnlyRead) {
    agent_->StartUp();
    EXPECT_EQ(unitfs::ReadBytes(Log()), Text({Banner(kDate, kTime), StartUpBlock(kStamp)}));
    agent_->WriteMessage("one");
    EXPECT_EQ(unitfs::ReadBytes(Log()), Text({Banner(kDate, kTime), StartUpBlock(kStamp), {kStamp + "one"}}));
    agent_->WriteMessage("two");
    EXPECT_EQ(unitfs::ReadBytes(Log()),
              Text({Banner(kDate, kTime), StartUpBlock(kStamp), {kStamp + "one", kStamp + "two"}}));

    {
        // This side shares both reading and writing, since the agent already holds the file for
        // writing. A refusal can then come only from what the agent itself shares.
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        winui::unique_hfile writer = unitfs::OpenFile(Log(), GENERIC_WRITE, share, OPEN_EXISTING);
        // Read at once, before the expectations can make calls that change it.
        const DWORD error = ::GetLastError();
        EXPECT_FALSE(writer);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(unitfs::OpenFile(Log(), GENERIC_READ, share, OPEN_EXISTING));
    }

    agent_->ShutDown();
    // Opening with no sharing succeeds only when nobody else has the file open.
    EXPECT_TRUE(unitfs::OpenFile(Log(), GENERIC_WRITE, 0, OPEN_EXISTING)) << "released at shut-down";
}

TEST_F(AgenteTest, UnreadableClockGivesZeroStamps) {
    TAgente::Clock = [](vorla::LocalTime&) { return false; };
    agent_->StartUp();
    agent_->WriteMessage("x");
    agent_->ShutDown();

    // Written with plain colons and not through Time(), as the zero stamp does not follow the
    // separator in use.
    const std::string stamp = "1|00.00.0000|00:00:00|";
    EXPECT_EQ(unitfs::ReadBytes(Log()),
              Text({Banner("00.00.0000", "00:00:00"), StartUpBlock(stamp), {stamp + "x"}, ShutDownBlock(stamp, 1)}));
}

TEST_F(AgenteTest, LogThatCannotBeKeptIsFatalWithItsOwnText) {
    enum class Setup { HeldBySomeoneElse, DirectoryOfThatName, MissingFolder };
    struct Case {
        const char* name;
        Setup setup;
        std::int64_t size;  // of the held log
        const char* text;
    };
    // The text depends on which opening fails. A held log of up to 5000000 bytes fails while being
    // opened for appending, one byte more fails while being recreated; a directory of that name or
    // a missing folder leaves no file to append to, so creating fails.
    const Case cases[] = {
        {"held-small", Setup::HeldBySomeoneElse, 100, kStartUpFailed},
        {"held-5000000", Setup::HeldBySomeoneElse, 5000000, kStartUpFailed},
        {"held-5000001", Setup::HeldBySomeoneElse, 5000001, kCreateFailed},
        {"directory", Setup::DirectoryOfThatName, 0, kCreateFailed},
        {"missing-folder", Setup::MissingFolder, 0, kCreateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = dir_ + c.name + "\\";
        if (c.setup != Setup::MissingFolder) unitfs::MakeDirectory(folder);
        const std::string log = folder + "vorla.LOG";
        winui::unique_hfile holder;
        if (c.setup == Setup::HeldBySomeoneElse) {
            unitfs::MakeSized(log, c.size);
            // As a second running copy would hold it.
            holder = unitfs::OpenFile(log, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
            ASSERT_TRUE(holder);
        } else if (c.setup == Setup::DirectoryOfThatName) {
            unitfs::MakeDirectory(log);
        }

        fatal_.clear();
        auto agent = NewAgent(folder);
        EXPECT_THROW(agent->StartUp(), FatalCalled);
        EXPECT_EQ(fatal_, Lines{c.text});

        holder.reset();
        if (c.setup == Setup::HeldBySomeoneElse) {
            // At 5000001 bytes this also shows that the failed attempt to recreate the log did not
            // cut it first.
            EXPECT_EQ(unitfs::FileSize(log), c.size) << "the log is untouched";
        }
        // The exception left the start-up midway, so the shared flag is cleared by hand before the
        // next case.
        LogStarted = false;
    }
}

// The run's one event goes after its last line: the whole log is written by
// then, and a second shut-down reports nothing. A run without an outcome
// (within the limit) reports none.
TEST_F(AgenteTest, OutcomeIsReportedOnceAfterTheShutDownBlock) {
    agent_->StartUp();
    agent_->WriteMessage("path = C:\\spool\\");
    const vorla::RunEvent emptied = vorla::EmptiedEvent("C:\\spool\\", 2100000, 1);
    // Only keeps the event; it is the shut-down that sends it.
    agent_->SetOutcome(emptied);
    EXPECT_TRUE(events_.empty()) << "reported before the run's end";
    agent_->ShutDown();
    agent_->ShutDown();

    // An assertion, because the first entry of logAtEvent_ is read below and must exist.
    ASSERT_EQ(events_, std::vector<vorla::RunEvent>{emptied});
    const std::string whole =
        Text({Banner(kDate, kTime), StartUpBlock(kStamp), {kStamp + "path = C:\\spool\\"}, ShutDownBlock(kStamp, 1)});
    // What the hook read at the moment of the event, so a line written after reporting would be
    // missing here.
    EXPECT_EQ(logAtEvent_[0], whole);
    EXPECT_EQ(unitfs::ReadBytes(Log()), whole);

    events_.clear();
    auto within = NewAgent(dir_);
    within->StartUp();
    within->ShutDown();
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(fatal_.empty());
}

// A log that cannot be kept reports its own failure, with the log's name and
// the box's text, before the box: the box may wait for ever, and the process
// ends behind it. It takes the place of an outcome set before.
TEST_F(AgenteTest, LogFailureReportsItselfBeforeTheBoxInPlaceOfTheOutcome) {
    const std::string folder = dir_ + "directory\\";
    unitfs::MakeDirectory(folder);
    unitfs::MakeDirectory(folder + "vorla.LOG");
    auto agent = NewAgent(folder);
    agent->SetOutcome(vorla::EmptiedEvent("C:\\spool\\", 2100000, 1));
    EXPECT_THROW(agent->StartUp(), FatalCalled);
    ASSERT_EQ(fatal_, Lines{kCreateFailed});
    // The failure hook saw one event already gone; had the box come first, it would have noted 0.
    EXPECT_EQ(eventsAtFatal_, std::vector<std::size_t>{1}) << "the event goes before the box";
    // The unit tests' desktop is one a person could see.
    EXPECT_EQ(events_, std::vector<vorla::RunEvent>{vorla::LogFailedEvent(folder + "vorla.LOG", kCreateFailed, true)});
    LogStarted = false;
    events_.clear();
    agent->ShutDown();
    EXPECT_TRUE(events_.empty()) << "the outcome set before the failure was reported too";
}

// Reporting is never part of the run: a sink that throws, whatever it throws,
// changes neither the log nor the run's course.
TEST_F(AgenteTest, ReportThatFailsChangesNothing) {
    // Slips past a handler for std::exception, so only one that catches everything passes the
    // second sink.
    struct NotAStdException {};
    const std::function<void(const vorla::RunEvent&)> sinks[] = {
        [](const vorla::RunEvent&) { throw std::runtime_error("no event log"); },
        [](const vorla::RunEvent&) { throw NotAStdException{}; },
    };
    int number = 0;
    for (const auto& sink : sinks) {
        const std::string folder = dir_ + "sink" + std::to_string(++number) + "\\";
        unitfs::MakeDirectory(folder);
        TAgente::Report = sink;
        auto agent = NewAgent(folder);
        agent->StartUp();
        agent->SetOutcome(vorla::UnlistedEvent("C:\\gone\\"));
        EXPECT_NO_THROW(agent->ShutDown());
        // The same must hold for an event sent directly, outside any run.
        EXPECT_NO_THROW(TAgente::ReportEvent(vorla::NoWindowEvent()));
        EXPECT_EQ(unitfs::ReadBytes(folder + "vorla.LOG"),
                  Text({Banner(kDate, kTime), StartUpBlock(kStamp), ShutDownBlock(kStamp, 0)}));
        EXPECT_TRUE(fatal_.empty());
        EXPECT_FALSE(LogStarted);
    }
}

TEST_F(AgenteTest, LogHeldForAMomentIsWaitedFor) {
    // Appended to, and past its size made anew: both openings wait.
    struct Case {
        const char* name;
        std::int64_t size;
        std::size_t keptBytes;  // of the old content
    };
    // Below the limit the 100 old bytes stay and no banner is written; past it nothing stays and
    // the banner comes back.
    const Case cases[] = {{"append", 100, 100}, {"recreate", 5000001, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir_ + c.name + "\\";
        unitfs::MakeDirectory(folder);
        const std::string log = folder + "vorla.LOG";
        unitfs::MakeSized(log, c.size);
        // As a backup program or a scanner would hold it, for less than the agent waits.
        winui::unique_hfile holder = unitfs::OpenFile(log, GENERIC_READ, 0, OPEN_EXISTING);
        ASSERT_TRUE(holder);
        // The thread uses holder by reference, so this thread leaves it alone until the join.
        std::thread release([&holder] {
            ::Sleep(TLogFile::kBusyRetryMs / 3);
            holder.reset();
        });
        fatal_.clear();
        auto agent = NewAgent(folder);
        // An expectation and not an assertion, since the join must be reached: destroying a thread
        // that was not joined ends the whole test program.
        EXPECT_NO_THROW(agent->StartUp());
        release.join();
        EXPECT_NO_THROW(agent->ShutDown());
        EXPECT_EQ(fatal_, Lines{});
        const std::string bytes = unitfs::ReadBytes(log);
        const Lines expected = c.keptBytes ? Lines{} : Banner(kDate, kTime);
        // Skips the old bytes, which hold no lines of their own, and compares line by line from
        // there. The empty block expected for an appended log adds nothing to the text.
        EXPECT_EQ(SplitCrLf(bytes.substr(c.keptBytes)),
                  SplitCrLf(Text({expected, StartUpBlock(kStamp), ShutDownBlock(kStamp, 0)})));
        LogStarted = false;
    }
}

}  // namespace
