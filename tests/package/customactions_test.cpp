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

}  // namespace
}  // namespace e2e
