// Log texts: the date, the time, the separators and the lines built from them.
// Pure code: built both for Windows (run under Wine) and natively with
// sanitizers, so nothing here may touch the platform.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "core/logtext.h"

namespace {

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

// A listed name, an argument or a box's text holding a control character
// would make a line without its stamp, or one a terminal acts on.
TEST(CoreLogText, ControlCharactersInOutsideTextAreEscaped) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain name.dat", "plain name.dat"},
        {"a\nb", "a\\x0ab"},
        {"\r\n1|04.01.2027|01:00:00|forged", "\\x0d\\x0a1|04.01.2027|01:00:00|forged"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {std::string("\x01\x1f \x7f\x80\xff", 6), "\\x01\\x1f \x7f\x80\xff"},
        {"tab\t.dat", "tab\\x09.dat"},
        {"C:\\spool\\", "C:\\spool\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(vorla::EscapedControls(c.in), c.out);
    }
    // Every record that carries such text.
    const std::string name = "nl\nx\x1b[0m";
    const std::string escaped = "nl\\x0ax\\x1b[0m";
    EXPECT_EQ(vorla::EntryLine(name, 3), escaped + " size=3");
    EXPECT_EQ(vorla::DeleteLine("C:\\w\\" + name), "delete C:\\w\\" + escaped);
    EXPECT_EQ(vorla::PathLine("C:\\" + name + "\\"), "path = C:\\" + escaped + "\\");
    EXPECT_EQ(vorla::SearchLine("C:\\" + name + "\\"), "ricerca *.* in C:\\" + escaped + "\\");
    EXPECT_EQ(vorla::DelTreeLine("C:\\" + name + "\\"), "windeltree C:\\" + escaped + "\\");
    EXPECT_EQ(vorla::SizeLine("5\n1"), "size = 5\\x0a1");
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
