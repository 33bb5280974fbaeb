// vorla is a 32-bit program, and 64-bit Windows (here a 64-bit Wine prefix)
// sends its names under System32 to SysWOW64: it must not list or empty the
// look-alike there while it logs the name it was given. The test program is
// 32-bit too, so it reaches the real System32 through Sysnative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "harness.h"

namespace e2e {
namespace {

bool UnderWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::string WindowsFolder() {
    char buffer[MAX_PATH] = {};
    const UINT n = GetSystemWindowsDirectoryA(buffer, MAX_PATH);
    return std::string(buffer, n) + "\\";
}

// One folder of the test's own in the real System32 and one of the same name
// in SysWOW64, each with its own file, removed again at the end.
class System32Pair {
public:
    explicit System32Pair(const std::string& relative)
        : named_(WindowsFolder() + "System32\\" + relative + "\\"),
          real_(WindowsFolder() + "Sysnative\\" + relative + "\\"),
          lookAlike_(WindowsFolder() + "SysWOW64\\" + relative + "\\") {
        RemoveTree(real_);
        RemoveTree(lookAlike_);
        MakeDirectory(real_);
        MakeDirectory(lookAlike_);
        MakeFile(real_ + "real.dat", 2000000);
        MakeFile(lookAlike_ + "look-alike.dat", 2000000);
        realBefore_ = ListTree(real_);
        lookAlikeBefore_ = ListTree(lookAlike_);
    }
    ~System32Pair() {
        RemoveTree(real_);
        RemoveTree(lookAlike_);
    }
    System32Pair(const System32Pair&) = delete;
    System32Pair& operator=(const System32Pair&) = delete;

    const std::string& Named() const { return named_; }  // as a 32-bit program names it
    const std::string& Real() const { return real_; }
    void ExpectUntouched() const {
        EXPECT_EQ(ListTree(real_), realBefore_) << "the System32 folder keeps its files";
        EXPECT_EQ(ListTree(lookAlike_), lookAlikeBefore_) << "the look-alike in SysWOW64 keeps its files";
    }
    void ExpectLookAlikeUntouched() const { EXPECT_EQ(ListTree(lookAlike_), lookAlikeBefore_); }

private:
    std::string named_, real_, lookAlike_;
    Tree realBefore_, lookAlikeBefore_;
};

TEST(Wow64, DirectoryUnderSystem32IsRefusedAndNeitherItNorItsLookAlikeChanges) {
    if (!UnderWow64()) GTEST_SKIP() << "not a 32-bit program on 64-bit Windows: nothing is redirected";
    const System32Pair pair("vorla-e2e-refused");
    std::string lower = pair.Named();
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    std::string slashed = pair.Named();
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    slashed.pop_back();
    RunRejectedCases({
        {"as_named", "\"" + pair.Named() + "\" 0"},
        {"lower_case", "\"" + lower + "\" 0"},
        {"slashes_without_separator", "\"" + slashed + "\" 0"},
        {"through_dot_dot", "\"" + WindowsFolder() + "Temp\\..\\System32\\vorla-e2e-refused\\*.*\" 0"},
    });
    pair.ExpectUntouched();
}

TEST(Wow64, PathBoxNamingADirectoryUnderSystem32EndsTheJobWithCode1) {
    if (!UnderWow64()) GTEST_SKIP() << "not a 32-bit program on 64-bit Windows: nothing is redirected";
    const System32Pair pair("vorla-e2e-box");
    WorkDir work;
    MakeFile(work.Spool() + "a.dat", 2000000);
    const Tree before = ListTree(work.Root());

    Vorla vorla(work, work.Spool() + " 0");
    HWND window = vorla.WaitMainWindow();
    ASSERT_NE(window, nullptr);
    SetText(PathBox(window), pair.Named());
    EXPECT_EQ(vorla.WaitExit(), 1);

    EXPECT_EQ(LastRunTexts(ReadLogLines(work.Log())), (std::vector<std::string>{"path = " + work.Spool(), "size = 0"}))
        << "the job stops before it lists anything";
    Tree after = ListTree(work.Root());
    after.erase("vorla.LOG");
    EXPECT_EQ(after, before);
    pair.ExpectUntouched();
}

TEST(Wow64, SubfolderLeftInPlaceIsWatchedAsUsual) {
    if (!UnderWow64()) GTEST_SKIP() << "not a 32-bit program on 64-bit Windows: nothing is redirected";
    // System32\spool is left in place by Windows and by Wine.
    const System32Pair pair("spool\\vorla-e2e-exempt");
    WorkDir work;
    EXPECT_EQ(Vorla(work, "\"" + pair.Named() + "\" 0").WaitExit(), 0);
    ExpectJobLog(work.Log(), {pair.Named(), "0", {{"real.dat", 2000000}}, 2000000, Outcome::Deleted});
    EXPECT_TRUE(IsDirectory(pair.Real()));
    EXPECT_EQ(ListTree(pair.Real()), Tree{}) << "the folder named is the one emptied";
    pair.ExpectLookAlikeUntouched();
}

}  // namespace
}  // namespace e2e
