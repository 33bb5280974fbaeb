// The harness's file system: paths, files and trees made and read as a test
// needs them, files held open, and each test's own work folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "harness.h"
#include "harness_detail.h"

namespace e2e {

using detail::Fail;

namespace {

// FindFirstFile reports "." and ".." among the matches of "*". Stepping into either would make
// ListInto call itself on the same folder or its parent without end.
bool IsDots(const char* name) {
    return std::string_view(name) == "." || std::string_view(name) == "..";
}

std::string WithSeparator(std::string dir) {
    // An empty path stays empty, because a lone backslash would name the root of the current
    // drive.
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir;
}

// `dir` must end in a backslash, since names are glued straight onto it; `prefix` is the same
// place relative to the start. A folder "sub" holding a 5-byte "a.dat" adds "sub\" with -1 and
// "sub\a.dat" with 5.
void ListInto(const std::string& dir, const std::string& prefix, Tree& tree) {
    WIN32_FIND_DATAA data{};
    const winui::unique_hfind find(FindFirstFileA((dir + "*").c_str(), &data));
    // A folder that cannot be searched adds nothing, so a missing one and an empty one give the
    // same tree. A test that must tell them apart also asks IsDirectory.
    if (!find) return;
    do {
        if (IsDots(data.cFileName)) continue;
        const std::string name = prefix + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[name + "\\"] = -1;
            ListInto(dir + data.cFileName + "\\", name + "\\", tree);
        } else {
            // The high half is widened before the shift, because shifting a 32-bit value by 32 is
            // undefined. High 1 and low 5 give 4294967301.
            tree[name] = static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        }
    } while (FindNextFileA(find.get(), &data));
}

// Joins suite and test name with "_", so WorkDir can give each test a folder of its own. Outside a
// running test GoogleTest has no current test and returns null.
std::string CurrentTestFolderName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return "NoTest";
    return std::string(info->test_suite_name()) + "_" + info->name();
}

}  // namespace

// ---------------------------------------------------------------- paths, files

std::string ToWindowsPath(const std::string& path) {
    // Only a path that starts with '/' is rewritten: "/tmp/a" becomes "Z:\tmp\a". A path that
    // already has a drive, or is relative, comes back as it was.
    if (path.empty() || path[0] != '/') return path;
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string EnvPath(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set. The exception is thrown here and not
    // through Fail, because getenv leaves no Win32 error to report.
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string("environment variable ") + name + " is not set");
    }
    return ToWindowsPath(value);
}

bool IsFile(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Gives -1 for a missing path or a directory, so that an empty file, which gives 0, stays distinct
// from both. It asks for attributes and opens no handle for reading.
std::int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return -1;
    }
    return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

bool IsDirectory(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
    // test a missing path would pass for a directory.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeDirectory(const std::string& path) {
    // The added separator lets the loop reach the last level too: "Z:\a\b" becomes "Z:\a\b\",
    // which creates "Z:\a" and then "Z:\a\b". The path must begin with a drive and a backslash, as
    // the search starts at index 3.
    const std::string full = WithSeparator(path);
    // Skip the drive ("Z:\") and create each level in turn.
    for (std::size_t pos = full.find('\\', 3); pos != std::string::npos; pos = full.find('\\', pos + 1)) {
        const std::string level = full.substr(0, pos);
        if (!CreateDirectoryA(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            Fail("cannot create directory " + level);
        }
    }
    // ERROR_ALREADY_EXISTS is also what CreateDirectory reports when a plain file has the name, so
    // the loop alone does not prove that a directory is there.
    if (!IsDirectory(full)) Fail("not a directory: " + full);
}

// Replaces a file that exists and needs the parent folder to be there. The size comes from moving
// the end of the file, not from writing data, so large files are cheap to make.
void MakeFile(const std::string& path, std::int64_t size) {
    const winui::unique_hfile file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) Fail("cannot create " + path);
    if (size == 0) return;
    LARGE_INTEGER end;
    end.QuadPart = size;
    if (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) {
        Fail("cannot size " + path + " to " + std::to_string(size));
    }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    const winui::unique_hfile file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) Fail("cannot create " + path);
    DWORD written = 0;
    // The bytes go out as they are, line ends and zeros included. Writing fewer than asked counts
    // as a failure even when WriteFile itself succeeds.
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        Fail("cannot write " + path);
    }
}

std::string ReadBytes(const std::string& path) {
    // The program holds its log open for writing; let it.
    const winui::unique_hfile file(CreateFileA(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) Fail("cannot open " + path);
    std::string bytes;
    // ReadFile reports the end of the file as a success with zero bytes, which ends the loop. The
    // size is not asked for beforehand, so a log that is still growing is read as far as it
    // reaches.
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    return bytes;
}

namespace {

// For messages only.
std::string Narrow(const std::wstring& text) {
    // The first call has no buffer and only returns the length needed. As the text's length is
    // passed in, no terminating zero is counted.
    const int n =
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
    return narrow;
}

// Through the Unicode functions, so that names the code page cannot spell go too.
void RemoveTreeW(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    // A path that does not exist is already removed, so callers may clear a folder that was never
    // made.
    if (a == INVALID_FILE_ATTRIBUTES) return;
    // DeleteFileW refuses a read-only file, so the attribute is cleared first and the others are
    // kept.
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!DeleteFileW(path.c_str())) Fail("cannot delete " + Narrow(path));
        return;
    }
    // A junction or directory link is not entered: only the link goes, and what it points to,
    // perhaps outside the tree, stays.
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const std::wstring dir = !path.empty() && path.back() != L'\\' ? path + L'\\' : path;
        // The names are gathered first and the search handle is closed before anything is deleted.
        // An open search would keep the directory from going away, and deleting during it would
        // change the listing being read.
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data{};
        if (const winui::unique_hfind find(FindFirstFileW((dir + L"*").c_str(), &data)); find) {
            do {
                const std::wstring_view name = data.cFileName;
                if (name != L"." && name != L"..") names.emplace_back(name);
            } while (FindNextFileW(find.get(), &data));
        }
        for (const std::wstring& name : names) RemoveTreeW(dir + name);
    }
    // Stops at three characters so that a drive root such as "Z:\" keeps its backslash; "Z:" alone
    // means the current directory on that drive.
    std::wstring bare = path;
    while (bare.size() > 3 && bare.back() == L'\\') bare.pop_back();
    if (!RemoveDirectoryW(bare.c_str())) Fail("cannot remove " + Narrow(bare));
}

}  // namespace

void RemoveTree(const std::string& path) {
    RemoveTreeW(Wide(path));
}

// Keys are relative to `dir`, so trees of different folders, or of one folder before and after a
// run, can be compared directly.
Tree ListTree(const std::string& dir) {
    Tree tree;
    ListInto(WithSeparator(dir), "", tree);
    return tree;
}

// `dir` must end in a backslash. For "sub\b.dat" the folder "sub\" is made first; for a name
// without a backslash nothing is made, so `dir` itself must already exist.
void MakeFiles(const std::string& dir, const std::vector<FileSpec>& files) {
    for (const FileSpec& f : files) {
        const std::size_t slash = f.name.rfind('\\');
        if (slash != std::string::npos) MakeDirectory(dir + f.name.substr(0, slash + 1));
        MakeFile(dir + f.name, f.size);
    }
}

// `dir` must end in exactly one backslash. A folder named `tag` under VORLA_E2E_MANY_ENTRIES is
// moved into place if there is one; `count` and `nameLength` are then not applied, so it must
// already match them. The move uses it up, and a later call builds the files itself.
void MakeManyEntries(const std::string& dir, const std::string& tag, int count, std::size_t nameLength) {
    RemoveTree(dir);
    const char* made = std::getenv("VORLA_E2E_MANY_ENTRIES");
    if (made != nullptr) {
        const std::string from = WithSeparator(ToWindowsPath(made)) + tag;
        if (IsDirectory(from)) {
            const std::string bare = dir.substr(0, dir.size() - 1);
            // MoveFile needs a target that does not exist, which is why the tree is removed above,
            // and it moves a directory only within one volume.
            if (!MoveFileA(from.c_str(), bare.c_str())) Fail("cannot move " + from + " to " + bare);
            return;
        }
    }
    std::vector<FileSpec> files = {{"big.dat", 2000000}};
    // Starts at 1 because "big.dat" is the first entry: a count of 3 gives it and two numbered
    // files.
    for (int n = 1; n < count; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d-", n);
        // The number with its dash takes 6 characters and ".dat" takes 4, hence the 10: a length
        // of 30 gets 20 letters. `nameLength` must be at least 10, or the unsigned subtraction
        // wraps round.
        files.push_back({number + std::string(nameLength - 10, 'n') + ".dat", 0});
    }
    MakeDirectory(dir);
    MakeFiles(dir, files);
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    // CP_ACP is the code page the "A" functions normally use, so a converted path names the same
    // file through either set of functions.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

void MakeDirectoryW(const std::wstring& path) {
    std::wstring full = path;
    if (!full.empty() && full.back() != L'\\') full += L'\\';
    for (std::size_t pos = full.find(L'\\', 3); pos != std::wstring::npos; pos = full.find(L'\\', pos + 1)) {
        const std::wstring level = full.substr(0, pos);
        if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            Fail("cannot create a directory with a Unicode name");
        }
    }
}

void MakeFileW(const std::wstring& path, std::int64_t size) {
    const winui::unique_hfile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) Fail("cannot create a file with a Unicode name");
    LARGE_INTEGER end;
    end.QuadPart = size;
    // CREATE_ALWAYS has already left the file empty, so size 0 needs no further step.
    if (size != 0 && (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()))) {
        Fail("cannot size a file with a Unicode name");
    }
}

namespace {

// Keeps the rules of ListInto, but names the code page cannot spell come through unchanged.
void ListIntoW(const std::wstring& dir, const std::wstring& prefix, WideTree& tree) {
    WIN32_FIND_DATAW data{};
    const winui::unique_hfind find(FindFirstFileW((dir + L"*").c_str(), &data));
    if (!find) return;
    do {
        const std::wstring_view bare = data.cFileName;
        if (bare == L"." || bare == L"..") continue;
        const std::wstring name = prefix + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[name + L"\\"] = -1;
            ListIntoW(dir + data.cFileName + L"\\", name + L"\\", tree);
        } else {
            tree[name] = static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        }
    } while (FindNextFileW(find.get(), &data));
}

}  // namespace

WideTree ListTreeW(const std::wstring& dir) {
    WideTree tree;
    ListIntoW(!dir.empty() && dir.back() != L'\\' ? dir + L'\\' : dir, L"", tree);
    return tree;
}

// Opens a file that must already exist. `shareMode` decides what others can do while the handle is
// open: with 0 any other open for reading, writing or deleting fails, and with FILE_SHARE_DELETE
// the file can still be deleted.
HeldFile::HeldFile(const std::string& path, DWORD shareMode)
    : handle_(
          CreateFileA(path.c_str(), GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!handle_) Fail("cannot hold " + path);
}

HeldFile::HeldFile(const std::wstring& path, DWORD shareMode)
    : handle_(
          CreateFileW(path.c_str(), GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!handle_) Fail("cannot hold a file with a Unicode name");
}

// ---------------------------------------------------------------- work folder

namespace {

// The program appears under its name only once it is whole and the same as
// its source: a copy started while it is still being written, or taken while
// the build rewrites the source, fails to start ("bad exe format", error 193).
void CopyProgram(const std::string& from, const std::string& to) {
    constexpr int kTries = 5;
    const std::string part = to + ".part";
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!CopyFileA(from.c_str(), part.c_str(), FALSE)) Fail("cannot copy " + from + " to " + part);
        const std::string copied = ReadBytes(part);
        // The source is read again after the copy, so a change made in between shows up as a
        // difference. An empty copy is refused as well, because a source just cut to nothing would
        // match it.
        if (!copied.empty() && copied == ReadBytes(from)) {
            if (!MoveFileExA(part.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                Fail("cannot rename " + part + " to " + to);
            }
            return;
        }
        Sleep(500);  // the source was changing: let the build finish
    }
    Fail("the copy of " + from + " never matched it");
}

}  // namespace

// The folder is VORLA_E2E_WORK, then Suite_Test, then `tag` if given. Whatever an earlier run left
// there is removed first, so two WorkDirs alive in one test need different tags, or the second
// wipes the first.
WorkDir::WorkDir(const std::string& tag) {
    root_ = WithSeparator(EnvPath("VORLA_E2E_WORK")) + CurrentTestFolderName() + "\\";
    if (!tag.empty()) root_ += tag + "\\";
    RemoveTree(root_);
    MakeDirectory(root_);
    CopyProgram(EnvPath("VORLA_EXE"), Exe());
    MakeDirectory(Spool());
    MakeDirectory(Path("spool-keep"));
    MakeFile(Path("spool-keep\\keep.dat"), 1000);
    MakeFile(Path("sentinel.dat"), 1000);
}

std::string WorkDir::Expand(const std::string& text) const {
    // The constructor ends root_ in a backslash, which is cut here so that the text supplies its
    // own: with root "Z:\w\T_a\", "{W}\x" gives "Z:\w\T_a\x" and "{W/}/x" gives "Z:/w/T_a/x".
    const std::string bare = root_.substr(0, root_.size() - 1);
    std::string slashed = bare;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string out = text;
    for (const auto& [key, value] : {std::pair{std::string("{W}"), bare}, std::pair{std::string("{W/}"), slashed}}) {
        // The search goes on behind the inserted value, so a value that held the key itself could
        // not make the loop run for ever.
        for (std::size_t pos = out.find(key); pos != std::string::npos; pos = out.find(key, pos + value.size())) {
            out.replace(pos, key.size(), value);
        }
    }
    return out;
}

Tree WorkDir::Outside(const std::string& watched) const {
    Tree tree = ListTree(root_);
    std::erase_if(tree, [&watched](const auto& entry) {
        const std::string& name = entry.first;
        // `watched` should end in a backslash: "spool\" drops that folder and its contents but
        // keeps "spool-keep\", which a bare "spool" would drop too. An empty `watched` would match
        // every name.
        return name.rfind(watched, 0) == 0 || name == "vorla.LOG" || name == "vorla.LOG\\";
    });
    return tree;
}

}  // namespace e2e
