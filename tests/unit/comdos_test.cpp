// ComDOS: sizes of the entries matching a pattern, existence tests, and
// deletion through the shell, on real folders under the test's working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileutil/ComDOS.h"
#include "unitfs.h"
#include "winui/handles.h"

namespace {

using unitfs::Names;

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = unitfs::FreshFolder("comdos"); }
    void TearDown() override { EXPECT_TRUE(unitfs::RemoveTree(dir_)) << "left behind: " << dir_; }
    std::string Path(const std::string& relative) const { return dir_ + relative; }

    std::string dir_;  // ends with "\"
};

// The current directory is the folder for the guard's lifetime.
class CurrentDirectoryGuard {
public:
    explicit CurrentDirectoryGuard(const std::string& dir) {
        char cwd[MAX_PATH] = {};
        ::GetCurrentDirectoryA(MAX_PATH, cwd);
        saved_ = cwd;
        if (!::SetCurrentDirectoryA(dir.c_str())) throw std::runtime_error("cannot enter " + dir);
    }
    ~CurrentDirectoryGuard() { ::SetCurrentDirectoryA(saved_.c_str()); }
    CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
    CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

private:
    std::string saved_;
};

const std::vector<std::string> kEmptyFolder = {".", ".."};

// ------------------------------------------------------------ GetFilesSize

class GetFilesSizeTest : public TempFolderTest {};

TEST_F(GetFilesSizeTest, NothingToEnumerateGivesZero) {
    unitfs::WriteBytes(Path("a.dat"), "12345");
    const std::string patterns[] = {
        Path("*.none"), Path("missing.dat"), Path("missing\\*.*"), Path("bad|name"), "",
    };
    for (const std::string& pattern : patterns) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(GetFilesSize(pattern), 0);
        EXPECT_EQ(GetFilesSize64(pattern), 0);
    }
}

TEST_F(GetFilesSizeTest, OneFileWithoutWildcardsGivesItsSize) {
    struct Case {
        const char* name;
        std::size_t size;
    };
    const Case cases[] = {{"empty.dat", 0}, {"one.dat", 1}, {"limit.dat", 5000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unitfs::WriteBytes(Path(c.name), std::string(c.size, 'x'));
        EXPECT_EQ(GetFilesSize(Path(c.name)), static_cast<std::int32_t>(c.size));
        EXPECT_EQ(GetFilesSize64(Path(c.name)), static_cast<std::int64_t>(c.size));
    }
}

TEST_F(GetFilesSizeTest, DirectoryCountsItsOwnEntriesNotTheirContent) {
    unitfs::WriteBytes(Path("a.dat"), std::string(100, 'a'));
    unitfs::WriteBytes(Path("b.dat"), std::string(23, 'b'), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    unitfs::MakeDirectory(Path("sub"));
    unitfs::WriteBytes(Path("sub\\c.dat"), std::string(1000, 'c'));

    EXPECT_EQ(GetFilesSize(Path("*.*")), 123);
    EXPECT_EQ(GetFilesSize64(Path("*.*")), 123);
    EXPECT_EQ(GetFilesSize(Path("?.dat")), 123);
    EXPECT_EQ(GetFilesSize(Path("sub")), 0);

    std::vector<std::string> seen;
    for (TFindEntries found(Path("*.*")); found.Valid(); found.Next()) seen.push_back(found.Current().cFileName);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "a.dat", "b.dat", "sub"}));
}

TEST_F(GetFilesSizeTest, EachEntryCountsOnlyItsLow32Bits) {
    unitfs::MakeSized(Path("big.dat"), 4294967297LL);
    unitfs::WriteBytes(Path("small.dat"), "0123456789");

    EXPECT_EQ(GetFilesSize(Path("big.dat")), 1);
    EXPECT_EQ(GetFilesSize(Path("*.*")), 11);
    EXPECT_EQ(GetFilesSize64(Path("big.dat")), 4294967297LL);
    EXPECT_EQ(GetFilesSize64(Path("*.*")), 4294967307LL);
}

TEST_F(GetFilesSizeTest, SumWrapsAt32Bits) {
    unitfs::MakeSized(Path("first.dat"), 1500000000);
    unitfs::MakeSized(Path("second.dat"), 1500000000);

    EXPECT_EQ(GetFilesSize(Path("*.*")), static_cast<std::int32_t>(3000000000LL - 4294967296LL));
    EXPECT_EQ(GetFilesSize64(Path("*.*")), 3000000000LL);
}

// ------------------------------------------------- FileExists, DirectoryExists

class FileExistsTest : public TempFolderTest {};

TEST_F(FileExistsTest, FilesAreFilesAndDirectoriesAreNot) {
    unitfs::WriteBytes(Path("plain.txt"), "x");
    unitfs::WriteBytes(Path("hidden.txt"), "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    unitfs::MakeDirectory(Path("sub"));
    struct Case {
        const char* name;
        bool file, directory;
    };
    const Case cases[] = {
        {"plain.txt", true, false},
        {"hidden.txt", true, false},
        {"sub", false, true},
        {"missing", false, false},
        {"missing\\plain.txt", false, false},
        // A wildcard keeps its pattern meaning: the first match decides.
        {"pl*.txt", true, false},
        {"s?b", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileExists(Path(c.name)), c.file);
        EXPECT_EQ(DirectoryExists(Path(c.name)), c.directory);
    }
}

// -------------------------------------------------------------- WinDelTree

class WinDelTreeTest : public TempFolderTest {};

TEST_F(WinDelTreeTest, BlankPatternReturnsOneAndTouchesNothing) {
    unitfs::WriteBytes(Path("keep.txt"), "keep");
    // Handed to the shell, a blank pattern would name the current directory.
    CurrentDirectoryGuard inside(dir_);
    const std::string patterns[] = {"", " ", "    ", "\t", " \t\r\n ", "\x01\x1f", std::string(" \0 ", 3)};
    for (const std::string& pattern : patterns) {
        SCOPED_TRACE(::testing::PrintToString(pattern));
        EXPECT_EQ(WinDelTree(nullptr, pattern), 1);
    }
    EXPECT_EQ(Names("*"), (std::vector<std::string>{".", "..", "keep.txt"}));
    EXPECT_EQ(unitfs::ReadBytes(Path("keep.txt")), "keep");
}

TEST_F(WinDelTreeTest, RemovesEverythingInsideAndKeepsTheDirectoryAndItsSiblings) {
    unitfs::MakeDirectory(Path("spool"));
    unitfs::WriteBytes(Path("spool\\a.txt"), "a");
    unitfs::WriteBytes(Path("spool\\noext"), "n");
    unitfs::WriteBytes(Path("spool\\hidden.sys"), "h", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    unitfs::MakeDirectory(Path("spool\\sub"));
    unitfs::WriteBytes(Path("spool\\sub\\b.txt"), "b");
    unitfs::MakeDirectory(Path("spool\\sub\\deeper"));
    unitfs::WriteBytes(Path("spool\\sub\\deeper\\c.txt"), "c", FILE_ATTRIBUTE_HIDDEN);
    unitfs::MakeDirectory(Path("spool\\empty"));
    unitfs::MakeDirectory(Path("spool-keep"));
    unitfs::WriteBytes(Path("spool-keep\\k.txt"), "keep");

    EXPECT_EQ(WinDelTree(nullptr, Path("spool\\*.*")), 0);

    EXPECT_EQ(Names(Path("spool\\*")), kEmptyFolder);
    EXPECT_EQ(unitfs::ReadBytes(Path("spool-keep\\k.txt")), "keep");
}

// Windows' shell removes read-only files when it asks no questions; Wine's
// refuses them and stops, which the job then reports as "file deleted: no".
TEST_F(WinDelTreeTest, RemovesReadOnlyFiles) {
    if (::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version")) {
        GTEST_SKIP() << "Wine's shell does not delete read-only files";
    }
    unitfs::MakeDirectory(Path("spool"));
    unitfs::WriteBytes(Path("spool\\a.txt"), "a");
    unitfs::WriteBytes(Path("spool\\readonly.txt"), "r", FILE_ATTRIBUTE_READONLY);
    unitfs::MakeDirectory(Path("spool\\sub"));
    unitfs::WriteBytes(Path("spool\\sub\\readonly.txt"), "r", FILE_ATTRIBUTE_READONLY);
    unitfs::WriteBytes(Path("spool\\z.txt"), "z");

    EXPECT_EQ(WinDelTree(nullptr, Path("spool\\*.*")), 0);

    EXPECT_EQ(Names(Path("spool\\*")), kEmptyFolder);
}

TEST_F(WinDelTreeTest, FileHeldWithoutSharingSurvivesAndFailureIsReported) {
    unitfs::MakeDirectory(Path("spool"));
    unitfs::WriteBytes(Path("spool\\held.txt"), "held");
    unitfs::WriteBytes(Path("spool\\other.txt"), "other");
    winui::unique_hfile held =
        unitfs::OpenFile(Path("spool\\held.txt"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_TRUE(held);

    EXPECT_NE(WinDelTree(nullptr, Path("spool\\*.*")), 0);

    held.reset();
    EXPECT_EQ(unitfs::ReadBytes(Path("spool\\held.txt")), "held");
}

TEST_F(WinDelTreeTest, PatternReachesTheShellUntrimmed) {
    unitfs::MakeDirectory(Path("spool"));
    unitfs::WriteBytes(Path("spool\\a.txt"), "a");

    // With its leading blank the pattern is a relative name that matches nothing.
    WinDelTree(nullptr, " " + Path("spool\\*.*"));

    EXPECT_TRUE(unitfs::IsFile(Path("spool\\a.txt")));
}

}  // namespace
