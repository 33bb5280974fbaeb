// The watched directory: what the argument resolves to, and never a directory
// the caller did not name.
// Pure code: built both for Windows (run under Wine) and natively with
// sanitizers, so nothing here may touch the platform.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/watchdir.h"
#include "coretext.h"

using namespace std::string_literals;

namespace {

using coretext::Printable;
using coretext::ShiftJisLead;

// A fake file system: the names it holds, as the program would ask for them.
class FakeFileSystem {
public:
    FakeFileSystem(std::set<std::string> dirs, std::set<std::string> files)
        : dirs_(std::move(dirs)), files_(std::move(files)) {}

    vorla::PathQueries Queries(vorla::LeadBytePredicate isLead = nullptr) {
        vorla::PathQueries q;
        q.isDirectory = [this](const std::string& name) {
            asked_.push_back(name);
            return dirs_.count(name) != 0;
        };
        q.isFile = [this](const std::string& name) {
            asked_.push_back(name);
            return files_.count(name) != 0;
        };
        q.isLead = isLead;
        return q;
    }

    const std::vector<std::string>& Asked() const { return asked_; }

private:
    std::set<std::string> dirs_;
    std::set<std::string> files_;
    std::vector<std::string> asked_;
};

TEST(CoreWatchDir, NeverWidensToADirectoryTheCallerDidNotName) {
    struct Case {
        std::string arg, dir;
    };
    const Case cases[] = {
        // Ends with a separator: used as it is, without asking.
        {"C:\\spool\\", "C:\\spool\\"},
        {"C:\\", "C:\\"},
        {"D:", "D:"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"C:\\missing\\", "C:\\missing\\"},
        // An existing directory gets its separator, never its parent.
        {"C:\\spool", "C:\\spool\\"},
        {"C:/spool", "C:\\spool\\"},
        // A wildcard or an existing file in the last component: its directory.
        {"C:\\spool\\*.*", "C:\\spool\\"},
        {"C:\\spool\\old?.txt", "C:\\spool\\"},
        {"C:\\missing\\*", "C:\\missing\\"},
        {"C:\\spool\\old.txt", "C:\\spool\\"},
        {"D:*.txt", "D:"},
        {"D:file.txt", "D:"},
        // A missing name without separator: nothing.
        {"C:\\spool\\new.txt", ""},
        {"C:\\spool\\sub\\deeper", ""},
        {"D:nothing", ""},
        {"C:\\a*b\\c", ""},
        // No separator at all: nothing, even for a directory in the current one.
        {"spool", ""},
        {"*.*", ""},
        {"old.txt", ""},
        {"", ""},
        {"   ", ""},
        // "/" is a separator here.
        {"C:/spool/", "C:\\spool\\"},
        {"/tmp/spool/*.*", "\\tmp\\spool\\"},
        {"C:/spool/old.txt", "C:\\spool\\"},
        // Blanks and control characters around it are trimmed first.
        {"  C:\\spool\\  ", "C:\\spool\\"},
        {"\t C:\\spool\\*.*\r\n", "C:\\spool\\"},
        {" C:\\spool ", "C:\\spool\\"},
        {" C:\\spool\\old.txt\x01", "C:\\spool\\"},
        // Blanks inside are kept.
        {"C:\\My Dir\\", "C:\\My Dir\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.arg));
        FakeFileSystem fs({"C:\\spool", "C:\\spool\\sub", "spool"}, {"C:\\spool\\old.txt", "D:file.txt", "old.txt"});
        EXPECT_EQ(vorla::ResolveWatchDir(c.arg, fs.Queries()), c.dir);
        // The file system is asked about the normalised name only.
        for (const std::string& asked : fs.Asked()) EXPECT_EQ(asked, vorla::NormaliseWatchArgument(c.arg));
    }
}

TEST(CoreWatchDir, WithoutQueriesOnlySeparatorsAndWildcardsCount) {
    const vorla::PathQueries none;
    EXPECT_EQ(vorla::ResolveWatchDir("C:\\spool\\", none), "C:\\spool\\");
    EXPECT_EQ(vorla::ResolveWatchDir("C:\\spool\\*.*", none), "C:\\spool\\");
    EXPECT_EQ(vorla::ResolveWatchDir("C:\\spool", none), "");
    EXPECT_EQ(vorla::ResolveWatchDir("C:\\spool\\old.txt", none), "");
}

TEST(CoreWatchDir, DoubleByteNames) {
    // "\x95\x5C" is one character; a name ending in it has no trailing separator.
    struct Case {
        std::string arg, dir;
    };
    const Case cases[] = {
        {"C:\\\x95\\", "C:\\\x95\\\\"},       // an existing directory
        {"C:\\\x95\\\\", "C:\\\x95\\\\"},     // already with its separator
        {"C:\\\x95\\\\*.*", "C:\\\x95\\\\"},  // a wildcard inside it
        {"C:\\x\x95\\", ""},                  // missing: never its parent
        {"C:\\\x95\\*.*", "C:\\"},            // a wildcard in a name that starts with the character
        {"C:\\\x95/", "C:\\\x95/\\"},         // "/" as the trail byte stays; an existing directory
        {"C:/\x95\\/", "C:\\\x95\\\\"},       // only the other slashes turn into separators
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.arg));
        FakeFileSystem fs({"C:\\\x95\\", "C:\\\x95/"}, {});
        EXPECT_EQ(vorla::ResolveWatchDir(c.arg, fs.Queries(ShiftJisLead)), c.dir);
    }
}

TEST(CoreWatchDir, NameEndingInALoneLeadByteGivesNoDirectory) {
    // Appending "\" to a dangling lead byte would make the separator a trail
    // byte, so the result would not end with a separator at all.
    FakeFileSystem fs({"C:\\a\x95"}, {"C:\\b\x95"});
    EXPECT_EQ(vorla::ResolveWatchDir("C:\\a\x95", fs.Queries(ShiftJisLead)), "");
    EXPECT_EQ(vorla::ResolveWatchDir("C:\\b\x95", fs.Queries(ShiftJisLead)), "C:\\");
    // In a single-byte code page the same bytes are an ordinary name.
    EXPECT_EQ(vorla::ResolveWatchDir("C:\\a\x95", fs.Queries()), "C:\\a\x95\\");
}

TEST(CoreWatchDir, NormalisedArgument) {
    EXPECT_EQ(vorla::NormaliseWatchArgument("  C:/a/b/  "), "C:\\a\\b\\");
    EXPECT_EQ(vorla::NormaliseWatchArgument("\x01/\x01"), "\\");
    EXPECT_EQ(vorla::NormaliseWatchArgument("C:\\\x95/a/", ShiftJisLead), "C:\\\x95/a\\");
    EXPECT_EQ(vorla::NormaliseWatchArgument("C:\\\x95/a/"), "C:\\\x95\\a\\");
}

}  // namespace
