// The limit: the forms it accepts, and when a total is over it.
// Pure code: built both for Windows (run under Wine) and natively with
// sanitizers, so nothing here may touch the platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/limit.h"
#include "coretext.h"

using namespace std::string_literals;

namespace {

using coretext::Printable;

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

}  // namespace
