// Directory: which listed entries lead out of their tree, and the deletion of
// one file that checks it is the file listed; on real folders under the test's
// working directory where the file system has a say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fileutil/Directory.h"
#include "unitfs.h"

namespace {

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = unitfs::FreshFolder("directory"); }
    void TearDown() override { EXPECT_TRUE(unitfs::RemoveTree(dir_)) << "left behind: " << dir_; }
    std::string Path(const std::string& relative) const { return dir_ + relative; }

    std::string dir_;  // ends with "\"
};

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(std::max(n, 0)));
    return wide;
}

std::wstring Upper(std::wstring text) {
    if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

WIN32_FIND_DATAA Listed(const char* name, DWORD attributes, DWORD tag) {
    WIN32_FIND_DATAA entry{};
    std::string(name).copy(entry.cFileName, sizeof entry.cFileName - 1);
    entry.dwFileAttributes = attributes;
    entry.dwReserved0 = tag;
    return entry;
}

// Entries as a listing gives them; none of them exists, so no desktop.ini is found.
TEST_F(DirectoryTest, ListedEntriesThatLeadElsewhere) {
    constexpr DWORD dir = FILE_ATTRIBUTE_DIRECTORY, rp = FILE_ATTRIBUTE_REPARSE_POINT, file = FILE_ATTRIBUTE_ARCHIVE;
    const char* guid = "bin.{645FF040-5081-101B-9F08-00AA002F954E}";
    struct Case {
        const char* what;
        WIN32_FIND_DATAA entry;
        bool elsewhere;
    };
    const Case cases[] = {
        {"junction", Listed("j", dir | rp, 0xA0000003), true},
        {"symbolic link to a file", Listed("s", file | rp, 0xA000000C), true},
        {"Wine's Unix link to a directory", Listed("l", dir | rp, 0), true},
        {"OneDrive folder", Listed("o", dir | rp, 0x9000001A), false},
        {"deduplicated file", Listed("d", file | rp, 0x80000013), false},
        {"plain folder", Listed("p", dir, 0), false},
        {"plain file, its field not filled", Listed("f", file, 0xCDCDCDCD), false},
        {"namespace junction", Listed(guid, dir, 0), true},
        {"file with such a name", Listed(guid, file, 0), false},
        {"read-only folder without desktop.ini", Listed("r", dir | FILE_ATTRIBUTE_READONLY, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LeadsElsewhere(Path(c.entry.cFileName), c.entry), c.elsewhere);
    }
}

TEST_F(DirectoryTest, ReadOnlyOrSystemFolderHoldingADesktopIniLeadsElsewhere) {
    struct Case {
        const char* name;
        DWORD attributes;
        bool ini;
        bool elsewhere;
    };
    const Case cases[] = {
        {"readonly-ini", FILE_ATTRIBUTE_READONLY, true, true},
        {"system-ini", FILE_ATTRIBUTE_SYSTEM, true, true},
        {"readonly", FILE_ATTRIBUTE_READONLY, false, false},
        {"plain-ini", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unitfs::MakeDirectory(Path(c.name));
        if (c.ini) unitfs::WriteBytes(Path(c.name) + "\\DeskTop.ini", "[.ShellClassInfo]\r\n");
        const WIN32_FIND_DATAA entry = Listed(c.name, FILE_ATTRIBUTE_DIRECTORY | c.attributes, 0);
        EXPECT_EQ(LeadsElsewhere(Path(c.name), entry), c.elsewhere);
    }
    // A folder that fits the shell, but whose desktop.ini is too long a path to be looked up: not
    // known to hold none.
    ASSERT_LT(dir_.size(), std::size_t{MAX_PATH - 8});
    const std::string deep = Path(std::string(MAX_PATH - 8 - dir_.size(), 'r'));
    ASSERT_TRUE(FitsTheShell(deep));
    EXPECT_TRUE(LeadsElsewhere(deep, Listed("r", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, 0)));
}

TEST_F(DirectoryTest, FileIsDeletedInPlaceOnlyWhereItsNameLeadsToIt) {
    const std::wstring resolved = ResolvedPathName(dir_);
    // From the volume's root, without the drive.
    ASSERT_EQ(resolved.rfind(L'\\', 0), 0u) << resolved;
    ASSERT_EQ(Upper(Wide(dir_)).find(Upper(resolved) + L"\\"), 2u) << resolved;
    unitfs::WriteBytes(Path("a.dat"), "a");
    unitfs::WriteBytes(Path("b.dat"), "b");
    unitfs::WriteBytes(Path("c.dat"), "c");
    unitfs::MakeDirectory(Path("sub"));

    // The directory's own resolved path.
    EXPECT_TRUE(DeleteFileInPlace(dir_, resolved, "a.dat"));
    EXPECT_FALSE(unitfs::IsFile(Path("a.dat")));
    // A path that differs in case alone is another folder where the file system tells case apart
    // (Linux under Wine): a link from here to a file there stays.
    std::wstring otherCase = resolved;
    ::CharLowerBuffW(otherCase.data(), static_cast<DWORD>(otherCase.size()));
    ASSERT_NE(otherCase, resolved);
    EXPECT_FALSE(DeleteFileInPlace(dir_, otherCase, "b.dat"));
    EXPECT_TRUE(unitfs::IsFile(Path("b.dat")));
    EXPECT_TRUE(DeleteFileInPlace(dir_, resolved, "b.dat"));
    EXPECT_FALSE(unitfs::IsFile(Path("b.dat")));

    // A name that resolves elsewhere than the directory's path and the name (as a link does) stays.
    EXPECT_FALSE(DeleteFileInPlace(dir_, resolved + L"\\sub", "c.dat"));
    EXPECT_TRUE(unitfs::IsFile(Path("c.dat")));
    // Nor one where the directory's own resolved path is not known.
    EXPECT_FALSE(DeleteFileInPlace(dir_, std::wstring(), "c.dat"));
    EXPECT_TRUE(unitfs::IsFile(Path("c.dat")));
    EXPECT_TRUE(DeleteFileInPlace(dir_, resolved, "c.dat"));
    EXPECT_FALSE(unitfs::IsFile(Path("c.dat")));

    // Neither a folder nor a file that is not there.
    EXPECT_FALSE(DeleteFileInPlace(dir_, resolved, "sub"));
    EXPECT_FALSE(DeleteFileInPlace(dir_, resolved, "missing.dat"));
}

// The check is of what was opened, not of the name: handed a handle of another
// file than the name says (as a name swapped to a link and back around the open
// would give), it deletes neither the file named nor the one opened.
TEST_F(DirectoryTest, FileIsDeletedInPlaceOnlyWhenTheOpenedFileIsTheOneNamed) {
    const std::wstring resolved = ResolvedPathName(dir_);
    unitfs::WriteBytes(Path("named.dat"), "n");
    unitfs::WriteBytes(Path("opened.dat"), "o");
    static std::string opened;
    opened = Path("opened.dat");
    const DeletionOpener openOther = [](const std::string&) { return OpenForDeletion(opened); };

    EXPECT_FALSE(DeleteFileInPlace(dir_, resolved, "named.dat", openOther));
    EXPECT_TRUE(unitfs::IsFile(Path("named.dat")));
    EXPECT_TRUE(unitfs::IsFile(opened));
    // The same handle under its own name is deleted.
    EXPECT_TRUE(DeleteFileInPlace(dir_, resolved, "opened.dat", openOther));
    EXPECT_FALSE(unitfs::IsFile(opened));
    EXPECT_TRUE(unitfs::IsFile(Path("named.dat")));
}

// What the walk that decides whether the shell may have a tree must not miss.

TEST(DirectoryBounds, PathFitsTheShellWhileItsContentPatternFitsMaxPath) {
    // "\*.*" after the path, and the terminating zero, within MAX_PATH characters.
    const struct {
        std::size_t length;
        bool fits;
    } cases[] = {{4, true}, {MAX_PATH - 5, true}, {MAX_PATH - 4, false}, {MAX_PATH, false}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(FitsTheShell("C:\\" + std::string(c.length - 3, 'a')), c.fits);
    }
}

TEST_F(DirectoryTest, TreeFitsTheShellOnlyWhileItsDeepestPathFits) {
    // A file three levels down, its path at the bound and one past it.
    const std::string deep = Path("l1\\l2\\l3\\");
    ASSERT_LT(deep.size() + 10, MAX_PATH - 5u) << "the test's folder is too deep: " << deep;
    unitfs::MakeDirectory(Path("l1"));
    unitfs::MakeDirectory(Path("l1\\l2"));
    unitfs::MakeDirectory(deep);
    const std::string atBound = deep + std::string(MAX_PATH - 5 - deep.size(), 'f');
    unitfs::WriteBytes(atBound, "x");
    ASSERT_TRUE(FitsTheShell(atBound));
    EXPECT_TRUE(TreeFitsTheShell(dir_));

    ASSERT_TRUE(::DeleteFileA(atBound.c_str()));
    const std::string pastBound = atBound + "g";
    unitfs::WriteBytes(pastBound, "x");
    ASSERT_FALSE(FitsTheShell(pastBound));
    EXPECT_FALSE(TreeFitsTheShell(dir_));
    // Seen from a level further down, the same file is still too long.
    EXPECT_FALSE(TreeFitsTheShell(Path("l1\\")));
    EXPECT_FALSE(TreeFitsTheShell(deep));
}

TEST_F(DirectoryTest, TreeWithASubdirectoryThatCannotBeListedIsNotKnownToFit) {
    // A name no code page spells is listed as "??", and a listing of that name finds nothing: the
    // walk cannot see what is below, where the shell, which walks by the real names, would go.
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the system code page spells every name";
    const int size = ::MultiByteToWideChar(CP_ACP, 0, dir_.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, dir_.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size - 1));
    const std::wstring unspellable = wide + L"\u16A0\u16A1";
    ASSERT_TRUE(::CreateDirectoryW(unspellable.c_str(), nullptr)) << ::GetLastError();
    unitfs::MakeDirectory(Path("plain"));
    ASSERT_EQ(unitfs::Names(Path("*.*")), (std::vector<std::string>{".", "..", "??", "plain"}));

    TFindEntries below(Path("??\\*.*"));
    EXPECT_FALSE(below.Valid());
    EXPECT_FALSE(ListedWhole(below, Path("??\\")));
    EXPECT_FALSE(TreeFitsTheShell(dir_));

    ASSERT_TRUE(::RemoveDirectoryW(unspellable.c_str())) << ::GetLastError();
    EXPECT_TRUE(TreeFitsTheShell(dir_));
}

TEST_F(DirectoryTest, ListedWholeOnlyWhenTheListingRanToItsEnd) {
    unitfs::MakeDirectory(Path("empty"));
    TFindEntries empty(Path("empty\\*.*"));
    for (; empty.Valid(); empty.Next()) {
    }
    EXPECT_TRUE(ListedWhole(empty, Path("empty\\")));

    TFindEntries missing(Path("missing\\*.*"));
    EXPECT_FALSE(ListedWhole(missing, Path("missing\\")));
}

// Exactly as listed: where the file system tells case apart, a name in
// another case is another entry's.
TEST_F(DirectoryTest, NamesAreComparedExactly) {
    unitfs::WriteBytes(Path("Report.DAT"), "r");
    unitfs::MakeDirectory(Path("Sub"));
    const TEntryNames names(dir_);
    ASSERT_TRUE(names.Whole());
    EXPECT_TRUE(names.HasFile("Report.DAT"));
    EXPECT_TRUE(names.Has("Report.DAT"));
    for (const char* name : {"report.dat", "REPORT.DAT", "Report.DA", "Report.DATx"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(names.Has(name));
    }
    // A folder is an entry, never a file.
    EXPECT_TRUE(names.Has("Sub"));
    EXPECT_FALSE(names.HasFile("Sub"));
    EXPECT_FALSE(names.Has("sub"));
}

TEST_F(DirectoryTest, DotAndDotDotAreNoEntriesOfTheDirectory) {
    const TEntryNames empty(dir_);
    EXPECT_TRUE(empty.Whole());
    EXPECT_TRUE(empty.Empty());
    EXPECT_FALSE(empty.Has("."));
    EXPECT_FALSE(empty.Has(".."));

    // Only the two links to the folder itself and its parent are skipped: names that start or end
    // with dots are entries like any other.
    constexpr DWORD dir = FILE_ATTRIBUTE_DIRECTORY;
    const struct {
        WIN32_FIND_DATAA entry;
        bool subdirectory;
    } cases[] = {
        {Listed(".", dir, 0), false},
        {Listed("..", dir, 0), false},
        {Listed(".x", dir, 0), true},
        {Listed("x..", dir, 0), true},
        {Listed("..x", dir, 0), true},
        {Listed("x", dir, 0), true},
        {Listed("x", FILE_ATTRIBUTE_ARCHIVE, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.cFileName);
        EXPECT_EQ(IsSubdirectory(c.entry), c.subdirectory);
    }

    unitfs::MakeDirectory(Path(".x"));
    unitfs::WriteBytes(Path("..y"), "y");
    const TEntryNames names(dir_);
    EXPECT_TRUE(names.Has(".x"));
    EXPECT_TRUE(names.HasFile("..y"));
    EXPECT_FALSE(names.Has("."));
    EXPECT_FALSE(names.Has(".."));
    EXPECT_TRUE(TreeFitsTheShell(dir_));
}

// A directory named by short names can resolve to a path longer than the first answer's room: its
// files are deleted in place all the same, not taken for links.
TEST_F(DirectoryTest, FileIsDeletedInPlaceWhereItsResolvedPathIsLong) {
    std::vector<std::string> levels{dir_};  // each named by the short names
    for (const char letter : {'a', 'b'}) {
        const std::string name = levels.back() + std::string(100, letter);
        unitfs::MakeDirectory(name);
        char shortName[MAX_PATH] = {};
        const DWORD n = ::GetShortPathNameA(name.c_str(), shortName, MAX_PATH);
        if (n == 0 || n >= name.size()) GTEST_SKIP() << "no short names here";
        levels.push_back(std::string(shortName, n) + "\\");
    }
    const std::string& dir = levels.back();
    unitfs::WriteBytes(dir + "c.dat", "c");
    const std::wstring resolved = ResolvedPathName(dir);
    EXPECT_GT(resolved.size(), std::size_t{MAX_PATH + 8}) << resolved;
    EXPECT_TRUE(DeleteFileInPlace(dir, resolved, "c.dat"));
    EXPECT_FALSE(unitfs::IsFile(dir + "c.dat"));
    // By its long names the tree is too deep for the helpers' own removal.
    EXPECT_TRUE(unitfs::RemoveTree(levels[1]));
}

// Two folders whose names the code page cannot spell are both "??" in it, and a link from one to
// the other's file must not pass for that file. Named by their short names, as a caller can.
TEST_F(DirectoryTest, FoldersTheCodePageCannotSpellAreToldApart) {
    const std::wstring base = Wide(dir_);
    std::string shortNames[2];
    const wchar_t* names[2] = {L"\x0416\x0436", L"\x0429\x0449"};
    for (int i = 0; i < 2; ++i) {
        const std::wstring folder = base + names[i];
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        wchar_t shortName[MAX_PATH] = {};
        const DWORD n = ::GetShortPathNameW(folder.c_str(), shortName, MAX_PATH);
        if (n == 0 || n >= MAX_PATH || std::wstring(shortName, n) == folder) {
            for (int j = 0; j <= i; ++j) ::RemoveDirectoryW((base + names[j]).c_str());
            GTEST_SKIP() << "no short names here";
        }
        shortNames[i] = std::string(shortName, shortName + n) + "\\";  // short names are ASCII
    }
    unitfs::WriteBytes(shortNames[0] + "x.dat", "x");
    EXPECT_FALSE(DeleteFileInPlace(shortNames[0], ResolvedPathName(shortNames[1]), "x.dat"));
    EXPECT_TRUE(unitfs::IsFile(shortNames[0] + "x.dat"));
    EXPECT_TRUE(DeleteFileInPlace(shortNames[0], ResolvedPathName(shortNames[0]), "x.dat"));
    EXPECT_FALSE(unitfs::IsFile(shortNames[0] + "x.dat"));
    // The helpers' removal goes by the listing's "??", which names neither.
    ::DeleteFileW((base + names[0] + L"\\x.dat").c_str());
    for (const wchar_t* name : names) EXPECT_TRUE(::RemoveDirectoryW((base + name).c_str()));
}

}  // namespace
