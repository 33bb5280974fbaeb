// The log a run starts with: the banner when the log is new or recreated,
// then the start-up block.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace e2e {
namespace {

// An old log of exactly `size` bytes whose first line is recognisable.
std::string OldLog(std::size_t size) {
    const std::string head = "OLD RUN\r\n";
    return head + std::string(size - head.size() - 2, 'x') + "\r\n";
}

TEST(StartUp, OldLogIsAppendedToUpTo5000000BytesAndRecreatedBeyond) {
    struct Case {
        const char* name;
        std::int64_t size;  // of the old log
        bool recreated;
    };
    const Case cases[] = {
        {"small", 9 + 2 + 100, false},
        {"exactly_5000000", 5000000, false},
        {"one_byte_more", 5000001, true},
        // Sizes that a 32-bit measure would see as negative or tiny.
        {"2_GiB", 2147483648LL, true},
        {"4_GiB_and_1", 4294967297LL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir work(c.name);
        std::string old;
        if (c.size <= 5000001) {
            old = OldLog(static_cast<std::size_t>(c.size));
            WriteBytes(work.Log(), old);
        } else {
            MakeFile(work.Log(), c.size);
        }

        Vorla vorla(work, "");
        EXPECT_EQ(vorla.WaitExit(), 1);

        if (!c.recreated) {
            ASSERT_LT(FileSize(work.Log()), 6000000);
            const std::string bytes = ReadBytes(work.Log());
            EXPECT_EQ(bytes.compare(0, old.size(), old), 0) << "the old content stays in front";
            const std::vector<std::string> lines = ReadLogLines(work.Log());
            const std::size_t oldLines = static_cast<std::size_t>(std::count(old.begin(), old.end(), '\n'));
            ASSERT_EQ(lines.size(), oldLines + 4) << "start-up block appended, no banner";
            ExpectStartUpBlock(lines, oldLines);
        } else {
            ASSERT_LT(FileSize(work.Log()), 1000) << "the old log is gone";
            const std::vector<std::string> lines = ReadLogLines(work.Log());
            ASSERT_EQ(lines.size(), 10u);
            ExpectBanner(lines, 0);
            ExpectStartUpBlock(lines, 6);
        }
    }
}

}  // namespace
}  // namespace e2e
