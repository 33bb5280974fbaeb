#include "unitfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include <winioctl.h>

namespace unitfs {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + " (error " + std::to_string(::GetLastError()) + ")");
}

std::string WithoutSeparator(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

}  // namespace

std::string FreshFolder(const std::string& prefix) {
    char cwd[MAX_PATH] = {};
    const DWORD n = ::GetCurrentDirectoryA(MAX_PATH, cwd);
    if (n == 0 || n >= MAX_PATH) Fail("cannot read the current directory", "");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = std::string(cwd, n);
    if (dir.back() != '\\') dir += '\\';
    dir += prefix + "-" + info->test_suite_name() + "-" + info->name();
    if (!RemoveTree(dir)) Fail("cannot remove the leftovers of", dir);
    MakeDirectory(dir);
    return dir + "\\";
}

void MakeDirectory(const std::string& path) {
    if (!::CreateDirectoryA(WithoutSeparator(path).c_str(), nullptr)) Fail("cannot create directory", path);
}

winui::unique_hfile OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return winui::unique_hfile(
        ::CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void WriteBytes(const std::string& path, const std::string& bytes, DWORD attributes) {
    {
        winui::unique_hfile file = OpenFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        if (!file) Fail("cannot create", path);
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
            if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
                Fail("cannot write", path);
            }
            done += written;
        }
    }
    if (attributes != FILE_ATTRIBUTE_NORMAL && !::SetFileAttributesA(path.c_str(), attributes)) {
        Fail("cannot set the attributes of", path);
    }
}

void MakeSized(const std::string& path, std::int64_t size) {
    winui::unique_hfile file = OpenFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (!file) Fail("cannot create", path);
    // A hole, so even 4 GiB costs no disk; where sparse files are unknown this does nothing.
    DWORD ignored = 0;
    ::DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = size;
    if (!::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.get())) {
        Fail("cannot size", path);
    }
}

std::string ReadBytes(const std::string& path) {
    winui::unique_hfile file = OpenFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file) Fail("cannot open", path);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) Fail("cannot read", path);
        if (got == 0) return bytes;
        bytes.append(buffer, got);
    }
}

std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    winui::unique_hfind find(::FindFirstFileA(pattern.c_str(), &data));
    if (find) {
        do names.push_back(data.cFileName);
        while (::FindNextFileA(find.get(), &data));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool RemoveTree(const std::string& path) {
    const std::string root = WithoutSeparator(path);
    const DWORD attributes = ::GetFileAttributesA(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    ::SetFileAttributesA(root.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileA(root.c_str()) != FALSE;
    bool ok = true;
    for (const std::string& name : Names(root + "\\*")) {
        if (name != "." && name != "..") ok = RemoveTree(root + "\\" + name) && ok;
    }
    return ::RemoveDirectoryA(root.c_str()) != FALSE && ok;
}

}  // namespace unitfs
