// The log's file reaches its limit in the middle of a run, as on a full disk:
// the line that did not fit is taken back whole, the box says so, nothing is
// deleted and the run ends with code 1. CTest runs this program under a
// file-size limit (ulimit -f, SIGXFSZ ignored) that vorla.exe inherits, and
// gives the limit in bytes in VORLA_E2E_FILE_LIMIT.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

// The bytes that a stamped line of `text` takes: "1|dd.mm.yyyy|hh:nn:ss|", the text, CR LF.
std::int64_t StampedBytes(const std::string& text) {
    return 22 + static_cast<std::int64_t>(text.size()) + 2;
}

TEST(LogFull, LineThatDoesNotFitIsTakenBackWholeAndNothingIsDeleted) {
    const char* limitText = std::getenv("VORLA_E2E_FILE_LIMIT");
    if (limitText == nullptr) GTEST_SKIP() << "needs the file-size limit that CTest sets (VORLA_E2E_FILE_LIMIT)";
    const std::int64_t limit = std::atoll(limitText);
    WorkDir work;
    ASSERT_LT(FileSize(work.Exe()), limit) << "vorla.exe itself must fit under the limit";
    const std::string dir = work.Spool();
    const std::vector<FileSpec> files = {{"a.dat", 1500000}, {"b.dat", 600000}};
    MakeFiles(dir, files);
    const Tree spool = ListTree(dir);
    const Tree outside = work.Outside();

    // An old log that leaves room for every line up to "totsize=" and for half
    // of "windeltree", the last line before the shell would delete.
    std::int64_t room = 2 + 2 + StampedBytes("Start Up AGENTE") + StampedBytes("Who: vorla");
    for (const std::string& text :
         {"path = " + dir, std::string("size = 1"), "ricerca *.* in " + dir, std::string(". size=0"),
          std::string(".. size=0"), std::string("a.dat size=1500000"), std::string("b.dat size=600000"),
          std::string("totsize=2100000")}) {
        room += StampedBytes(text);
    }
    room += StampedBytes("windeltree " + dir) / 2;
    const std::string head = "OLD RUN\r\n";
    const std::string old = head + std::string(static_cast<std::size_t>(limit - room) - head.size() - 2, 'x') + "\r\n";
    ASSERT_LE(old.size(), 5000000u) << "an old log past 5,000,000 bytes would be recreated";
    WriteBytes(work.Log(), old);

    Vorla vorla(work, dir + " 1");
    HWND box = vorla.WaitMessageBox(kExitTimeoutMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ReadMessageBox(box).text, "AGENTE: impossibile aggiornare il file di log !");
    EXPECT_EQ(ListTree(dir), spool) << "nothing is deleted behind the box";
    PressOk(box);
    EXPECT_EQ(vorla.WaitExit(), 1);

    const std::string bytes = ReadBytes(work.Log());
    EXPECT_EQ(bytes.compare(0, old.size(), old), 0) << "the old content stays";
    EXPECT_LT(static_cast<std::int64_t>(bytes.size()), limit) << "the cut line is gone";
    const std::vector<std::string> lines = ReadLogLines(work.Log());  // fails on a cut last line
    const JobLines job = SplitJob(LastRunTexts(lines));
    const JobLines want = ExpectedLines({dir, "1", files, 2100000, Outcome::Failed});
    ExpectSameJob(job, want);
    EXPECT_EQ(ListTree(dir), spool);
    EXPECT_EQ(work.Outside(), outside);
}

}  // namespace
}  // namespace e2e
