// Text helpers: trimming, and the directory part and separators of a path,
// double-byte characters taken whole.
// Pure code: built both for Windows (run under Wine) and natively with
// sanitizers, so nothing here may touch the platform.
#include <gtest/gtest.h>

#include <string>

#include "core/textutil.h"
#include "coretext.h"

using namespace std::string_literals;

namespace {

using coretext::Printable;
using coretext::ShiftJisLead;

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
        // No name Windows can spell: what a file function makes of it is not known.
        {"nl\nx", false, false},
        {"esc\x1b[0m", false, false},
        {"\x01", false, false},
        {"us\x1f", false, false},
        {"del\x7f", true, true},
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

}  // namespace
