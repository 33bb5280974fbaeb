// The command line: how it splits into tokens, as bytes of the code page or as
// the Unicode line, and which tokens name an argument.
// Pure code: built both for Windows (run under Wine) and natively with
// sanitizers, so nothing here may touch the platform.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cmdline.h"
#include "coretext.h"

using namespace std::string_literals;

namespace {

using coretext::Printable;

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

}  // namespace
