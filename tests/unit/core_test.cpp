// Tables for the pure code: command line, text helpers, the watched directory,
// the redirector's rule, the limit and the log texts. Built both for Windows (run under Wine) and
// natively with sanitizers, so nothing here may touch the platform.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cmdline.h"
#include "core/limit.h"
#include "core/links.h"
#include "core/logtext.h"
#include "core/redirect.h"
#include "core/textutil.h"
#include "core/watchdir.h"

using namespace std::string_literals;

namespace {

// Lead bytes of a double-byte code page of the Shift-JIS kind, where 0x5C ("\")
// is also a valid trail byte.
bool ShiftJisLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Test names show control characters and high bytes readably.
std::string Printable(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Command line

struct ArgCase {
    std::string line;
    std::string arg1;
    std::string arg2;
};

std::vector<ArgCase> CommandLineCases() {
    const std::string longPath = "C:\\" + std::string(5000, 'a') + "\\";
    const std::string longQuoted = "C:\\" + std::string(3000, 'b') + " " + std::string(3000, 'c') + "\\";
    return {
        {"vorla.exe C:\\spool\\ 1", "C:\\spool\\", "1"},
        {"\"C:\\Program Files\\vorla\\vorla.exe\" C:\\spool\\ 1", "C:\\spool\\", "1"},
        // Tabs and other control characters separate tokens as blanks do.
        {"vorla\tC:\\spool\\\t1", "C:\\spool\\", "1"},
        {"vorla\x01\x1f C:\\spool\\\x0b\r\n1\x7f", "C:\\spool\\", "1\x7f"},
        {"   vorla    C:\\spool\\    1   ", "C:\\spool\\", "1"},
        // Bytes above 127 are ordinary characters (no sign trouble with char).
        {"vorla C:\\\xe9t\xe9\\ \xa0", "C:\\\xe9t\xe9\\", "\xa0"},
        // The backslash before the closing quote stays: the directory keeps its separator.
        {"vorla \"C:\\My Dir\\\" 5", "C:\\My Dir\\", "5"},
        {"vorla \"C:\\My Dir\\\"\t\"5\"", "C:\\My Dir\\", "5"},
        // Quotes anywhere in a token open a stretch; the quotes themselves go.
        {"vorla C:\\\"My Dir\"\\ 5", "C:\\My Dir\\", "5"},
        {"vorla a\"b c\"d e", "ab cd", "e"},
        {"vorla a\"\"b c", "ab", "c"},
        {"vorla \"a\"\"b\" c", "ab", "c"},
        {"vorla \"a\"b\"c d\" e", "abc d", "e"},
        // Inside quotes the control characters are ordinary too.
        {"vorla \"a\tb\x01\" c", "a\tb\x01", "c"},
        // Empty quote pairs at the start of a token are no argument at all.
        {"vorla \"\" C:\\spool\\ 1", "C:\\spool\\", "1"},
        {"vorla \"\"\"\" \"\" C:\\spool\\ 1", "C:\\spool\\", "1"},
        {"vorla C:\\spool\\ \"\" 1", "C:\\spool\\", "1"},
        {"vorla \"\"x \"\"\"y z\"", "x", "y z"},
        {"vorla \"\"", "", ""},
        // A lone quote runs to the end of the line.
        {"vorla \"C:\\a b\\ 1", "C:\\a b\\ 1", ""},
        {"vorla C:\\x\\ \"1 2", "C:\\x\\", "1 2"},
        {"vorla C:\\x\\ 1\"", "C:\\x\\", "1"},
        // Blanks only, quoted: the token exists and holds the blanks (trimmed later).
        {"vorla \"   \" 1", "   ", "1"},
        // Missing arguments are empty, further ones ignored.
        {"vorla", "", ""},
        {"", "", ""},
        {"   \t ", "", ""},
        {"vorla C:\\spool\\", "C:\\spool\\", ""},
        {"vorla a b c d", "a", "b"},
        // The line ends at its first NUL.
        {"vorla a\0b"s, "a", ""},
        {"vorla \"a\0b\" c"s, "a", ""},
        // Long tokens stay whole, quoted or not.
        {"vorla " + longPath + " 7", longPath, "7"},
        {"vorla \"" + longQuoted + "\" 7", longQuoted, "7"},
    };
}

TEST(CoreCommandLine, TwoArgumentsAfterTheProgramName) {
    for (const ArgCase& c : CommandLineCases()) {
        SCOPED_TRACE(Printable(c.line.substr(0, 80)));
        EXPECT_EQ(vorla::ParamStr(c.line, 1), c.arg1);
        EXPECT_EQ(vorla::ParamStr(c.line, 2), c.arg2);
    }
}

TEST(CoreCommandLine, SplitsEveryToken) {
    struct Case {
        std::string line;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"", {}},
        {"\"\"", {}},
        {"\"", {""}},
        {"\"\"\"", {""}},
        {"p", {"p"}},
        {"\"C:\\Program Files\\p.exe\" a", {"C:\\Program Files\\p.exe", "a"}},
        {"p a\tb\nc\037d", {"p", "a", "b", "c", "d"}},
        {"p \"\" a \"\" b \"\"", {"p", "a", "b"}},
        {"p a\"\" b", {"p", "a", "b"}},
        {"p x\"y", {"p", "xy"}},
        {"p \"a\\\" b\\\"", {"p", "a\\", "b\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.line));
        EXPECT_EQ(vorla::SplitCommandLine(c.line), c.tokens);
    }
}

// A single-byte code page whose bytes are the first 256 characters: every
// byte string has a Unicode line that converts back to it.
std::wstring Widened(const std::string& bytes) {
    std::wstring wide;
    for (unsigned char c : bytes) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

std::optional<std::string> Latin1Exact(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text) {
        if (static_cast<unsigned long>(c) > 0xFF) return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// A few characters of a double-byte code page of the Shift-JIS kind, where
// U+8868 is written 0x95 0x5C: its second byte is a "\".
std::optional<std::string> DoubleByteExact(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text) {
        if (c == L'\u6771') {
            out += "\x93\x8C";
        } else if (c == L'\u8868') {
            out += "\x95\x5C";
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

TEST(CoreCommandLine, UnicodeLineSplitsAsTheLineInTheCodePage) {
    for (const ArgCase& c : CommandLineCases()) {
        SCOPED_TRACE(Printable(c.line.substr(0, 80)));
        const std::wstring wide = Widened(c.line);
        EXPECT_EQ(vorla::ExactParamStr(wide, 1, Latin1Exact), c.arg1);
        EXPECT_EQ(vorla::ExactParamStr(wide, 2, Latin1Exact), c.arg2);
    }
}

TEST(CoreCommandLine, TokenWithoutAnExactFormInTheCodePageIsNoArgument) {
    using Arg = std::optional<std::string>;
    const Arg none = std::nullopt;
    struct Case {
        std::wstring line;
        Arg arg1, arg2;
        vorla::ExactConversion convert = Latin1Exact;
    };
    const Case cases[] = {
        {L"vorla C:\\spool\\\u0421\u043a\u0430\u043d\u044b 0", none, "0"},
        {L"vorla C:\\spool\\\u0421\u043a\u0430\u043d\u044b\\ 0", none, "0"},
        {L"vorla \"C:\\a \u044f\\\" 1", none, "1"},
        // Look-alikes: "O" with macron, fullwidth digit zero.
        {L"vorla C:\\\u014csaka\\ 0", none, "0"},
        {L"vorla C:\\spool\\ \uff10", "C:\\spool\\", none},
        {L"vorla C:\\spool\\ -\uff11", "C:\\spool\\", none},
        // Characters the code page does hold.
        {L"vorla C:\\caf\u00e9\\ 1", "C:\\caf\xe9\\", "1"},
        // Only the two arguments count.
        {L"\u044f.exe C:\\spool\\ 1 \u044f", "C:\\spool\\", "1"},
        {L"vorla", "", ""},
        {L"vorla C:\\spool\\", "C:\\spool\\", ""},
        // Double-byte characters come through whole, a "\" trail byte included.
        {L"vorla C:\\\u6771\u8868\\ 1", "C:\\\x93\x8C\x95\x5C\\", "1", DoubleByteExact},
        {L"vorla C:\\\u6771\u5927\\ 1", none, "1", DoubleByteExact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        EXPECT_EQ(vorla::ExactParamStr(c.line, 1, c.convert), c.arg1);
        EXPECT_EQ(vorla::ExactParamStr(c.line, 2, c.convert), c.arg2);
    }
}

TEST(CoreCommandLine, ProgramNameIsTokenZero) {
    EXPECT_EQ(vorla::ParamStr("\"C:\\Program Files\\vorla.exe\" a b", 0), "C:\\Program Files\\vorla.exe");
    EXPECT_EQ(vorla::ParamStr("vorla a b", 3), "");
    EXPECT_EQ(vorla::ParamStr("vorla a b", std::numeric_limits<std::size_t>::max()), "");
}

// ---------------------------------------------------------------------------
// Text helpers

TEST(CoreTrim, RemovesCodesUpTo32AtBothEndsOnly) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  abc  ", "abc"},
        {"\0\x01\t\r\n abc \x1f\x20\0"s, "abc"},
        {" a b\tc ", "a b\tc"},
        {" a\0b "s, "a\0b"s},
        {"\x01\x02\x1f\x20", ""},
        // 127 and the high bytes are no blanks.
        {"\177a\177", "\177a\177"},
        {"\240a\377", "\240a\377"},
        {"\x21", "\x21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.in));
        EXPECT_EQ(vorla::Trim(c.in), c.out);
    }
}

TEST(CoreFilePath, DirectoryPartUpToLastBackslashOrColon) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"C:\\spool\\old.txt", "C:\\spool\\"},
        {"C:\\spool\\*.*", "C:\\spool\\"},
        {"C:\\spool\\", "C:\\spool\\"},
        {"C:\\spool", "C:\\"},
        {"C:", "C:"},
        {"C:x", "C:"},
        {"a:b\\c:d", "a:b\\c:"},
        {"\\\\server\\share\\f", "\\\\server\\share\\"},
        {"\\", "\\"},
        {"name.txt", ""},
        {"", ""},
        // The forward slash is no separator here.
        {"/tmp/spool/", ""},
        {"C:/tmp/spool", "C:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.in));
        EXPECT_EQ(vorla::ExtractFilePath(c.in), c.out);
        EXPECT_EQ(vorla::ExtractFilePath(c.in, ShiftJisLead), c.out);
    }
}

TEST(CoreFilePath, TrailByteOfDoubleByteCharacterIsNoSeparator) {
    // "\x95\x5C" is one double-byte character whose second byte looks like "\".
    struct Case {
        std::string in, single, dbcs;
    };
    const Case cases[] = {
        {"C:\\\x95\\", "C:\\\x95\\", "C:\\"},
        {"C:\\\x95\\x.txt", "C:\\\x95\\", "C:\\"},
        {"C:\\\x95\\\\x.txt", "C:\\\x95\\\\", "C:\\\x95\\\\"},
        {"C:\\\x95\\\x95\\", "C:\\\x95\\\x95\\", "C:\\"},
        {"\x95\\", "\x95\\", ""},
        // Lead byte as second byte of a pair: "\x95\x95" is one character, the "\" after it is real.
        {"C:\\\x95\x95\\", "C:\\\x95\x95\\", "C:\\\x95\x95\\"},
        // A lead byte at the very end has no trail.
        {"C:\\a\x95", "C:\\", "C:\\"},
        // 0xA0 to 0xDF are single bytes in this code page.
        {"C:\\\xa0\\", "C:\\\xa0\\", "C:\\\xa0\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.in));
        EXPECT_EQ(vorla::ExtractFilePath(c.in), c.single);
        EXPECT_EQ(vorla::ExtractFilePath(c.in, ShiftJisLead), c.dbcs);
    }
}

TEST(CoreFilePath, PlainEntryNameHasNoSeparatorOutsideDoubleByteCharacters) {
    struct Case {
        std::string in;
        bool single, dbcs;
    };
    const Case cases[] = {
        {"a.dat", true, true},
        {"..a", true, true},
        {"?????", true, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        // Dots and blanks only: joined to the directory, the directory itself or its parent.
        {"...", false, false},
        {".. ", false, false},
        {". .", false, false},
        {" ", false, false},
        {"... a", true, true},
        // How fullwidth "..\" and "../" come out of a listing by best fit.
        {"..\\sentinel.dat", false, false},
        {"../sentinel.dat", false, false},
        {"a:b", false, false},
        {"a\\", false, false},
        // "\x95\x5C" is one double-byte character whose second byte looks like "\".
        {"\x95\\", false, true},
        {"\x95\\\\", false, false},
        {"a\x95", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.in));
        EXPECT_EQ(vorla::IsPlainEntryName(c.in), c.single);
        EXPECT_EQ(vorla::IsPlainEntryName(c.in, ShiftJisLead), c.dbcs);
    }
}

TEST(CoreFilePath, EndsWithSeparator) {
    struct Case {
        std::string in;
        bool single, dbcs;
    };
    const Case cases[] = {
        {"", false, false},       {"C:", true, true},          {"C:\\", true, true},         {"C:\\a", false, false},
        {"C:\\a/", false, false}, {"C:\\\x95\\", true, false}, {"C:\\\x95\\\\", true, true}, {"\\", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.in));
        EXPECT_EQ(vorla::EndsWithSeparator(c.in), c.single);
        EXPECT_EQ(vorla::EndsWithSeparator(c.in, ShiftJisLead), c.dbcs);
    }
}

// ---------------------------------------------------------------------------
// The watched directory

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

// ---------------------------------------------------------------------------
// Entries that lead out of their tree

TEST(CoreLinks, NameSurrogatesAndUntaggedReparsePointsAreLinksDataReparsePointsAreNot) {
    constexpr std::uint32_t file = 0x20, dir = vorla::kDirectoryAttribute, rp = vorla::kReparsePointAttribute;
    struct Case {
        std::uint32_t attributes;
        std::uint32_t tag;
        bool link;
    };
    const Case cases[] = {
        // Junctions and mount points, symbolic links, WSL links, container links: as folders and as files.
        {dir | rp, 0xA0000003, true},
        {dir | rp, 0xA000000C, true},
        {file | rp, 0xA000000C, true},
        {file | rp, 0xA000001D, true},
        {dir | rp, 0xA0000027, true},
        // A tag of another vendor's with the name-surrogate bit is a link too.
        {dir | rp, 0x20000123, true},
        // Data: OneDrive's cloud files and their family, deduplicated, compressed, Azure File Sync.
        {dir | rp, 0x9000001A, false},
        {file | rp, 0x9000101A, false},
        {dir | rp, 0x9000F01A, false},
        {file | rp, 0x80000013, false},
        {file | rp, 0x80000017, false},
        {file | rp, 0x8000001E, false},
        // The attribute without a valid tag: Wine's Unix link to a directory (0x410, the field left as
        // it was), or a field with reserved bits or a reserved value.
        {dir | rp, 0x00000000, true},
        {dir | rp, 0xCDCDCDCD, true},
        {dir | rp, 0x00000002, true},
        {dir | rp, 0x80010013, true},
        {file | rp, 0x00000000, true},
        // No attribute, no reparse point: the field means nothing then.
        {dir, 0xA0000003, false},
        {file, 0xA000000C, false},
        {dir, 0xCDCDCDCD, false},
        {file, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "attributes 0x" << c.attributes << " tag 0x" << c.tag);
        EXPECT_EQ(vorla::ListedAsLink(c.attributes, c.tag), c.link);
    }
}

TEST(CoreLinks, ReparseTagsAsTheSystemMakesThem) {
    EXPECT_TRUE(vorla::IsValidReparseTag(0xA000000C));
    EXPECT_TRUE(vorla::IsValidReparseTag(0x9000F01A));
    EXPECT_TRUE(vorla::IsValidReparseTag(3));
    EXPECT_FALSE(vorla::IsValidReparseTag(0));
    EXPECT_FALSE(vorla::IsValidReparseTag(1));
    EXPECT_FALSE(vorla::IsValidReparseTag(2));
    EXPECT_FALSE(vorla::IsValidReparseTag(0x00010000));
    EXPECT_FALSE(vorla::IsValidReparseTag(0xABABABAB));
    EXPECT_TRUE(vorla::IsNameSurrogateTag(0xA0000003));
    EXPECT_FALSE(vorla::IsNameSurrogateTag(0x9000001A));
    EXPECT_FALSE(vorla::IsNameSurrogateTag(0x80000013));
}

TEST(CoreLinks, NamespaceJunctionNames) {
    const std::pair<std::string, bool> cases[] = {
        {"Recycle.{645FF040-5081-101B-9F08-00AA002F954E}", true},
        {"x.{645ff040-5081-101b-9f08-00aa002f954e}", true},
        {".{00000000-0000-0000-0000-000000000000}", true},
        {"a.b.{AbCdEf01-2345-6789-aBcD-ef0123456789}", true},
        {"{645FF040-5081-101B-9F08-00AA002F954E}", false},
        {"x.{645FF040-5081-101B-9F08-00AA002F954E}.txt", false},
        {"x.{645FF040-5081-101B-9F08-00AA002F954}", false},
        {"x.{645FF040-5081-101B-9F08-00AA002F954EE}", false},
        {"x.{645FF040_5081-101B-9F08-00AA002F954E}", false},
        {"x.{645FG040-5081-101B-9F08-00AA002F954E}", false},
        {"x.(645FF040-5081-101B-9F08-00AA002F954E)", false},
        {"x{645FF040-5081-101B-9F08-00AA002F954E}", false},
        {"plain", false},
        {"", false},
    };
    for (const auto& [name, junction] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vorla::IsNamespaceJunctionName(name), junction);
    }
}

// ---------------------------------------------------------------------------
// The redirector of a 32-bit program on 64-bit Windows

TEST(CoreWow64Redirector, System32AndBelowAreMovedExceptTheSubfoldersLeftInPlace) {
    struct Case {
        std::string path;
        bool moved;
    };
    const Case cases[] = {
        {"C:\\Windows\\System32\\", true},
        {"C:\\Windows\\System32", true},
        {"C:\\Windows\\System32\\vtest\\", true},
        {"C:\\Windows\\System32\\vtest\\deeper\\", true},
        // Case and either slash, as Windows takes them.
        {"c:\\WINDOWS\\system32\\vtest\\", true},
        {"C:/Windows/System32/vtest/", true},
        {"C:\\Windows/system32\\vtest/", true},
        {"C:\\Windows\\\\System32\\\\vtest\\", true},
        // "." and ".." as Windows resolves them before the redirector looks.
        {"C:\\Windows\\Temp\\..\\System32\\vtest\\", true},
        {"C:\\Windows\\.\\System32\\.\\vtest\\", true},
        {"C:\\..\\..\\Windows\\System32\\vtest\\", true},
        {"C:\\Windows\\System32\\..\\Temp\\", false},
        {"C:\\Windows\\System32\\vtest\\..\\..\\", false},
        {"C:\\Windows\\System32\\spool\\..\\vtest\\", true},
        // Trailing dots and blanks of a name go.
        {"C:\\Windows\\System32.\\vtest\\", true},
        {"C:\\Windows \\System32 .\\vtest\\", true},
        // Left in place by Windows and Wine alike, with all below them.
        {"C:\\Windows\\System32\\catroot\\", false},
        {"C:\\Windows\\System32\\CatRoot2\\x\\", false},
        {"C:\\Windows\\System32\\drivers\\etc\\", false},
        {"C:\\Windows\\System32\\LogFiles\\x\\y\\", false},
        {"C:\\Windows\\System32\\spool\\", false},
        {"C:\\Windows\\System32\\spool\\PRINTERS\\", false},
        // Only those names themselves; DriverStore is moved by Wine.
        {"C:\\Windows\\System32\\drivers\\", true},
        {"C:\\Windows\\System32\\drivers\\etcetera\\", true},
        {"C:\\Windows\\System32\\spooler\\", true},
        {"C:\\Windows\\System32\\catroot3\\", true},
        {"C:\\Windows\\System32\\DriverStore\\", true},
        {"C:\\Windows\\System32\\etc\\", true},
        // The other folder Windows moves.
        {"C:\\Windows\\lastgood\\System32\\x\\", true},
        {"C:\\Windows\\lastgood\\", false},
        // Sysnative is the way to the real System32; SysWOW64 is where the others go.
        {"C:\\Windows\\Sysnative\\vtest\\", false},
        {"C:\\Windows\\SysWOW64\\vtest\\", false},
        // Look-alikes elsewhere.
        {"C:\\Windows\\", false},
        {"C:\\Windows\\Temp\\System32\\", false},
        {"C:\\System32\\", false},
        {"C:\\Windows2\\System32\\", false},
        {"C:\\Window\\System32\\", false},
        {"D:\\Windows\\System32\\", false},
        {"C:\\Windows\\System320\\", false},
        {"C:\\spool\\", false},
        // Device paths: "\\.\" is normalised, "\\?\" taken as written (so ".." is a name there).
        {"\\\\.\\C:\\Windows\\System32\\vtest\\", true},
        {"\\\\?\\C:\\Windows\\System32\\vtest\\", true},
        {"\\\\?\\c:\\windows\\system32\\", true},
        {"\\??\\C:\\Windows\\System32\\vtest\\", true},
        {"\\\\?\\C:\\Windows\\System32\\x\\..\\..\\Temp\\", true},
        {"\\\\?\\C:\\Windows\\System32\\spool\\", false},
        {"\\\\?\\C:\\Windows\\Temp\\", false},
        // "\\.\" is normalised as a plain path is: ".." goes up and a trailing dot goes, so these lie
        // in System32; taken as written they would name Temp\..\System32 and "System32.".
        {"\\\\.\\C:\\Windows\\Temp\\..\\System32\\test\\", true},
        {"\\\\.\\C:\\Windows\\System32.\\test\\", true},
        // Other names after normalising, whatever they look like.
        {"\\\\.\\C:\\Windows\\Temp\\..\\System32test\\", false},
        {"\\\\.\\C:\\Windows\\System32.test\\", false},
        // One "\" at the start is no device path but a path rooted without a drive: not placed.
        {"\\.\\C:\\Windows\\System32.test\\", true},
        // A network path reaches another machine, never this one's redirector.
        {"\\\\server\\C$\\Windows\\System32\\", false},
        {"//server/share/Windows/System32/", false},
        {"\\\\?\\UNC\\server\\C$\\Windows\\System32\\", false},
        // Not full: where it leads depends on a current directory, so it counts as moved.
        {"C:System32\\vtest\\", true},
        {"C:", true},
        {"\\Windows\\System32\\", true},
        {"vtest\\", true},
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vorla::MovedByWow64Redirector(c.path, "C:\\Windows"), c.moved);
    }
}

TEST(CoreWow64Redirector, WindowsFolderAsTheSystemGivesIt) {
    // Any drive, depth, case or trailing separator; a folder that is no full path places nothing.
    EXPECT_TRUE(vorla::MovedByWow64Redirector("D:\\OS\\Win\\system32\\x\\", "d:\\os\\win\\"));
    EXPECT_FALSE(vorla::MovedByWow64Redirector("C:\\Windows\\System32\\x\\", "D:\\OS\\Win"));
    EXPECT_FALSE(vorla::MovedByWow64Redirector("D:\\OS\\System32\\x\\", "D:\\OS\\Win"));
    EXPECT_TRUE(vorla::MovedByWow64Redirector("C:\\spool\\", ""));
    EXPECT_TRUE(vorla::MovedByWow64Redirector("C:\\spool\\", "Windows"));
}

TEST(CoreWow64Redirector, TrailByteIsNoSeparator) {
    // "\x95\x5C" is one character of a double-byte code page: "System32" inside
    // the name "\x95\System32" is no folder of its own.
    const std::string inName = "C:\\Windows\\\x95\\System32\\";
    EXPECT_FALSE(vorla::MovedByWow64Redirector(inName, "C:\\Windows", ShiftJisLead));
    EXPECT_TRUE(vorla::MovedByWow64Redirector(inName, "C:\\Windows\\\x95", nullptr));
    EXPECT_TRUE(vorla::MovedByWow64Redirector("C:\\Windows\\System32\\\x95\\\\", "C:\\Windows", ShiftJisLead));
}

// ---------------------------------------------------------------------------
// The limit

TEST(CoreLimit, AcceptedForms) {
    struct Case {
        std::string text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"1", 1},
        {"+1", 1},
        {"-1", -1},
        {"-0", 0},
        {"+0", 0},
        {"007", 7},
        {"  7", 7},
        {"      -7", -7},
        {"2147483647", 2147483647},
        {"+2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"000000000000002147483647", 2147483647},
        {"$10", 16},
        {"x10", 16},
        {"X10", 16},
        {"0x10", 16},
        {"0X10", 16},
        {"0X1f", 31},
        {"$aBcD", 0xABCD},
        {"  $10", 16},
        {"$0", 0},
        {"$00000000000", 0},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
        {"$FFFFFFFF", -1},
        {"$ffffffff", -1},
        {"0xFFFFFFFE", -2},
        // Leading zeros are not significant digits.
        {"$000000010", 16},
        {"$00000000FFFFFFFF", -1},
        {"0x0012345678", 0x12345678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::int32_t> got = vorla::ParseLimit(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.value);
    }
}

TEST(CoreLimit, RejectedForms) {
    const std::string cases[] = {
        "",           " ",           "   ",         "+",           "-",
        "$",          "x",           "X",           "0x",          "0X",
        "abc",        "1.5",         "10MB",        "5 ",          "- 5",
        "+ 5",        "-$10",        "+$10",        "-0x10",       "--5",
        "+-5",        "2147483648",  "+2147483648", "-2147483649", "99999999999999999999",
        "$123456789", "0x100000000", "$-1",         "$ 10",        "0x 10",
        "$10 ",       "$1G",         "0y10",        "00x10",       "0$10",
        "\t5",        "\n5",         "\0015",       "5\t",         "5\0"s,
        "\0005"s,     "1e3",         "0b101",       "\2405",       "\xef\xbc\x95",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(Printable(text));
        EXPECT_EQ(vorla::ParseLimit(text), std::nullopt);
    }
}

TEST(CoreLimit, OverLimitComparesWholeMegabytesStrictly) {
    constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
    constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int64_t total;
        std::int32_t limit;
        bool over;
    };
    const Case cases[] = {
        {2999999, 2, false},
        {3000000, 2, true},
        {2000000, 2, false},  // equality does not count
        {0, 0, false},
        {999999, 0, false},
        {1000000, 0, true},
        {0, -1, true},
        {0, kMin32, true},
        {kMax64, kMin32, true},
        {kMax64, kMax32, true},
        {std::int64_t{kMax32} * 1000000 + 999999, kMax32, false},
        {(std::int64_t{kMax32} + 1) * 1000000, kMax32, true},
        {4294967297, 4293, true},
        {4294967297, 4294, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " bytes, limit " + std::to_string(c.limit));
        EXPECT_EQ(vorla::OverLimit(c.total, c.limit), c.over);
    }
}

// ---------------------------------------------------------------------------
// Log texts

vorla::LocalTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    vorla::LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

TEST(CoreLogText, DateIsPaddedWithFixedPoints) {
    struct Case {
        vorla::LocalTime t;
        std::string text;
    };
    const Case cases[] = {
        {At(2024, 3, 5), "05.03.2024"},   {At(1, 1, 1), "01.01.0001"},     {At(999, 10, 10), "10.10.0999"},
        {At(9999, 12, 31), "31.12.9999"}, {At(2024, 0, 5), "00.00.0000"},  {At(2024, 13, 5), "00.00.0000"},
        {At(2024, 3, 0), "00.00.0000"},   {At(2024, 3, 32), "00.00.0000"}, {At(-1, 3, 5), "00.00.0000"},
        {At(10000, 3, 5), "00.00.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vorla::FormatDate(c.t), c.text);
    }
}

TEST(CoreLogText, TimeIsPaddedWithTheSeparator) {
    struct Case {
        vorla::LocalTime t;
        char separator;
        std::string text;
    };
    const Case cases[] = {
        {At(2024, 3, 5, 9, 41, 7), ':', "09:41:07"},
        {At(2024, 3, 5, 9, 41, 7), '.', "09.41.07"},
        {At(2024, 3, 5, 0, 0, 0), ':', "00:00:00"},
        {At(2024, 3, 5, 23, 59, 59), ':', "23:59:59"},
        // The fallback keeps its own colons.
        {At(2024, 3, 5, 24, 0, 0), '.', "00:00:00"},
        {At(2024, 3, 5, 12, 60, 0), ':', "00:00:00"},
        {At(2024, 3, 5, 12, 0, 60), ':', "00:00:00"},
        {At(2024, 3, 5, -1, 0, 0), ':', "00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vorla::FormatTime(c.t, c.separator), c.text);
    }
}

TEST(CoreLogText, RegionalSeparatorOnlyWhenOneCharacter) {
    EXPECT_EQ(vorla::ChooseTimeSeparator(":"), ':');
    EXPECT_EQ(vorla::ChooseTimeSeparator("."), '.');
    EXPECT_EQ(vorla::ChooseTimeSeparator(""), ':');
    EXPECT_EQ(vorla::ChooseTimeSeparator(". "), ':');
    EXPECT_EQ(vorla::ChooseTimeSeparator("::"), ':');
}

TEST(CoreLogText, StampAndEntryLines) {
    EXPECT_EQ(vorla::StampText("1", "05.03.2024", "09:41:07"), "1|05.03.2024|09:41:07|");
    EXPECT_EQ(vorla::StampText("", "", ""), "|||");
    EXPECT_EQ(vorla::EntryLine("a.dat", 1500000), "a.dat size=1500000");
    EXPECT_EQ(vorla::EntryLine(".", 0), ". size=0");
    EXPECT_EQ(vorla::EntryLine("big", 4294967297), "big size=4294967297");
    EXPECT_EQ(vorla::EntryLine("x", std::numeric_limits<std::int64_t>::max()), "x size=9223372036854775807");
    EXPECT_EQ(vorla::EntryLine("x", -5), "x size=-5");
}

TEST(CoreLogText, BannerLines) {
    const std::string stars = std::string(13, ' ') + std::string(57, '*');
    const std::array<std::string, 6> lines = vorla::BannerLines("05.03.2024", "09:41:07");
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], stars);
    EXPECT_EQ(lines[2], "             *** File di Log creato in data: 05.03.2024 - 09:41:07 ***");
    EXPECT_EQ(lines[3], stars);
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(stars.size(), 70u);
}

}  // namespace
