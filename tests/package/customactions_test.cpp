// The installer's action that makes INSTALLDIR just before the folder's
// permissions are set, called as the installer calls it (a package whose
// CustomActionData is the folder) on folders of the test's own work folder:
// what was put in the folder's place since the check at the start of the
// install is refused and left as it is; a folder it makes, or one that holds
// vorla, is taken. The race itself (a folder made in the milliseconds between
// that check and this action) cannot be timed in a test; this is where it ends.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, whose types they use.
#include <msi.h>
#include <msiquery.h>

#include <string>

#include "harness.h"

namespace e2e {
namespace {

using Action = UINT(__stdcall*)(MSIHANDLE);

class MakeInstallFolder : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = EnvPath("VORLA_CUSTOM_ACTIONS_WORK") + "\\" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        RemoveTree(work_);
        MakeDirectory(work_);
        dll_ = LoadLibraryA(EnvPath("VORLA_CUSTOM_ACTIONS").c_str());
        ASSERT_NE(dll_, nullptr);
        action_ = reinterpret_cast<Action>(GetProcAddress(dll_, "MakeInstallFolder"));
        ASSERT_NE(action_, nullptr);
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        ASSERT_EQ(MsiOpenPackageA(EnvPath("VORLA_MSI").c_str(), &package_), static_cast<UINT>(ERROR_SUCCESS));
    }
    void TearDown() override {
        if (package_) MsiCloseHandle(package_);
        if (dll_) FreeLibrary(dll_);
        RemoveTree(work_);
    }
    UINT Run(const std::string& folder) {
        MsiSetPropertyA(package_, "CustomActionData", folder.c_str());
        return action_(package_);
    }
    std::string work_;
    HMODULE dll_ = nullptr;
    Action action_ = nullptr;
    MSIHANDLE package_ = 0;
};

TEST_F(MakeInstallFolder, MakesANewFolderAndTheFoldersAboveIt) {
    EXPECT_EQ(Run(work_ + "Tools\\vorla\\"), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(ListTree(work_), (Tree{{"Tools\\", -1}, {"Tools\\vorla\\", -1}}));
}

TEST_F(MakeInstallFolder, TakesTheFolderThatHoldsVorla) {
    MakeDirectory(work_ + "vorla");
    MakeFile(work_ + "vorla\\vorla.exe", 10);
    MakeFile(work_ + "vorla\\vorla.LOG", 10);
    EXPECT_EQ(Run(work_ + "vorla\\"), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(ListTree(work_), (Tree{{"vorla\\", -1}, {"vorla\\vorla.exe", 10}, {"vorla\\vorla.LOG", 10}}));
}

TEST_F(MakeInstallFolder, RefusesWhatWasPutInItsPlace) {
    MakeDirectory(work_ + "empty");
    MakeDirectory(work_ + "planted");
    MakeFile(work_ + "planted\\vorla.exe", 10);
    MakeFile(work_ + "planted\\planted.txt", 10);
    MakeFile(work_ + "file", 10);
    const Tree before = ListTree(work_);
    for (const char* name : {"empty\\", "planted\\", "file\\"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run(work_ + name), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    }
    EXPECT_EQ(ListTree(work_), before);
}

// The action that sets the folder's permissions, on the folder held as checked:
// a stand-in for icacls (the suite's recorder) records its command line and
// tries, as the task's account would, to rename and remove the folder while
// it runs. Links come from the Linux side, VORLA_CUSTOM_ACTIONS_LINKS:
// "installdir" leads to "windows" there, a system folder of the test's own.
using GrantAction = UINT(__stdcall*)(MSIHANDLE, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);

// Where the system finally reaches `path` (a folder), with its "\", as the
// check at the start of the install finds it.
std::string Reached(const std::string& path) {
    const HANDLE handle =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    char found[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleA(handle, found, sizeof found, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (n == 0 || n >= sizeof found) return {};
    std::string text(found, n);
    if (text.rfind("\\\\?\\", 0) == 0) text.erase(0, 4);
    return text + "\\";
}

class GrantOnHeldFolder : public MakeInstallFolder {
protected:
    void SetUp() override {
        MakeInstallFolder::SetUp();
        grant_ = reinterpret_cast<GrantAction>(GetProcAddress(dll_, "GrantOnHeldFolder"));
        ASSERT_NE(grant_, nullptr);
        icacls_ = work_ + "icacls.exe";
        ASSERT_TRUE(CopyFileA(EnvPath("VORLA_RECORD_COMMAND").c_str(), icacls_.c_str(), TRUE));
        WriteBytes(icacls_ + ".hold", "");
        links_ = EnvPath("VORLA_CUSTOM_ACTIONS_LINKS") + "\\";
    }
    // The grant on `dir` (with its "\"), checked as `reached`; the command line it ran.
    UINT Grant(const std::string& dir, const std::string& reached, std::string& line) {
        line = "\"" + icacls_ + "\" \"" + dir + ".\" /grant:r \"*S-1-5-18:(OI)(CI)M\" /L";
        return grant_(package_, Wide(dir).c_str(), Wide(reached).c_str(), Wide(icacls_).c_str(), Wide(line).c_str());
    }
    GrantAction grant_ = nullptr;
    std::string icacls_, links_;
};

TEST_F(GrantOnHeldFolder, RunsTheCommandWhileTheFolderCannotBeRenamedOrRemoved) {
    MakeDirectory(work_ + "vorla");
    std::string line;
    ASSERT_EQ(Grant(work_ + "vorla\\", Reached(work_ + "vorla"), line), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(ReadBytes(icacls_ + ".log"), line + "\nheld\n");
    EXPECT_TRUE(IsDirectory(work_ + "vorla"));
    EXPECT_FALSE(IsDirectory(work_ + "vorla-moved"));
}

TEST_F(GrantOnHeldFolder, RefusesWhatIsNotTheFolderChecked) {
    MakeDirectory(work_ + "vorla");
    MakeDirectory(work_ + "other");
    MakeFile(work_ + "file", 10);
    const std::string link = links_ + "installdir\\", system = Reached(links_ + "windows");
    ASSERT_FALSE(system.empty());
    const struct {
        const char* what;
        std::string dir, reached;
    } cases[] = {
        // A junction in the folder's place, to a system folder; as checked
        // where it now leads, or as the folder's own name.
        {"a link, checked where it leads", link, system},
        {"a link, checked as the folder", link, link},
        // A folder reached elsewhere than when it was checked (a link above it changed).
        {"another folder", work_ + "other\\", Reached(work_ + "vorla")},
        {"a file", work_ + "file\\", Reached(work_) + "file\\"},
        {"nothing", work_ + "gone\\", Reached(work_) + "gone\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string line;
        EXPECT_EQ(Grant(c.dir, c.reached, line), static_cast<UINT>(ERROR_INSTALL_FAILURE));
        EXPECT_FALSE(IsFile(icacls_ + ".log")) << ReadBytes(icacls_ + ".log");
        DeleteFileA((icacls_ + ".log").c_str());
    }
    EXPECT_TRUE(IsDirectory(links_ + "windows"));
}

}  // namespace
}  // namespace e2e
