/*
 * Runs the real vorla.exe in a folder of its own and compares what it leaves behind, its windows,
 * log and files, with what a test expects. A WorkDir lays out the folder and a copy of the
 * program, a Vorla starts that copy and owns the process, and the window functions read and drive
 * its windows from outside. Log bytes pass through ReadLogLines, LastRunTexts and SplitJob into a
 * JobLines, which ExpectSameJob compares with the one ExpectedLines works out from the test's
 * data. Snapshots of the folder must be taken before the process starts, and a whole job's log
 * read after it has ended. Trouble in the set-up throws through Fail, while wrong behaviour of the
 * program is recorded as a gtest failure.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <regex>
#include <stdexcept>

namespace e2e {

namespace {

constexpr DWORD kPollMs = 10;
// Bounds each message sent to the program's windows, so that a hung program fails the test instead
// of blocking it.
constexpr UINT kSendTimeoutMs = 5000;

// Reads GetLastError itself, so call it straight after the failed call: another Win32 call in
// between could replace the code.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + " (Win32 error " + std::to_string(GetLastError()) + ")");
}

// Owns one kernel handle.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid()) CloseHandle(h_);
    }
    // A copy would close the same handle a second time, by which time the number may belong to
    // another object.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // CreateFile reports failure with INVALID_HANDLE_VALUE, other functions with null; neither may
    // reach CloseHandle.
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// Owns one directory enumeration.
class Find {
public:
    // The constructor already fetches the first entry, so callers read data first and call Next()
    // afterwards, in a do-while loop.
    explicit Find(const std::string& pattern) : h_(FindFirstFileA(pattern.c_str(), &data)) {}
    ~Find() {
        if (valid()) FindClose(h_);
    }
    Find(const Find&) = delete;
    Find& operator=(const Find&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    bool Next() { return FindNextFileA(h_, &data) != 0; }
    // Must stay declared above h_: members are initialised in this order, so data is zeroed first
    // and then filled by FindFirstFileA. The other way round, the zeroing would wipe the first
    // entry.
    WIN32_FIND_DATAA data{};

private:
    HANDLE h_;
};

// Each listing of a directory returns these two, and following them would recurse without end. The
// whole name is compared, because "..two dots" is an ordinary entry.
bool IsDots(const char* name) {
    return std::string_view(name) == "." || std::string_view(name) == "..";
}

// An empty text stays empty rather than become "\", the root of the current drive.
std::string WithSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir;
}

void ListInto(const std::string& dir, const std::string& prefix, Tree& tree) {
    Find find(dir + "*");
    if (!find.valid()) return;
    do {
        if (IsDots(find.data.cFileName)) continue;
        const std::string name = prefix + find.data.cFileName;
        if (find.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[name + "\\"] = -1;
            ListInto(dir + find.data.cFileName + "\\", name + "\\", tree);
        } else {
            // Widened before the shift, since a DWORD has no room for it. High part 1 and low part
            // 5 give 4294967301.
            tree[name] = static_cast<std::int64_t>(find.data.nFileSizeHigh) << 32 | find.data.nFileSizeLow;
        }
    } while (find.Next());
}

// Suite and test name together keep the folders of different tests apart; outside a running test
// there is no name to take.
std::string CurrentTestFolderName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return "NoTest";
    return std::string(info->test_suite_name()) + "_" + info->name();
}

// Carries the search into the EnumWindows callback through its LPARAM and brings the result back.
struct WindowQuery {
    DWORD pid;
    bool dialog;
    HWND found = nullptr;
};

// TRUE goes on to the next window, FALSE ends the enumeration at the first match. The process id
// is compared because several copies may run at once, all with the same caption.
BOOL CALLBACK MatchTopLevel(HWND hwnd, LPARAM param) {
    auto* q = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != q->pid || !IsWindowVisible(hwnd)) return TRUE;
    char caption[64] = {};
    GetWindowTextA(hwnd, caption, sizeof caption);
    if (std::string_view(caption) != "vorla") return TRUE;
    // "#32770" is the system's class for dialogs, message boxes among them. Main window and
    // message box share the caption, so only the class tells them apart.
    if ((ClassOf(hwnd) == "#32770") != q->dialog) return TRUE;
    q->found = hwnd;
    return FALSE;
}

HWND FindTopLevel(DWORD pid, bool dialog) {
    WindowQuery q{pid, dialog};
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

struct ChildQuery {
    HWND parent;
    const char* className;
    std::vector<HWND> found;
};

// Goes through all the children and keeps their order, on which PathBox and SizeBox rely.
BOOL CALLBACK MatchChild(HWND hwnd, LPARAM param) {
    auto* q = reinterpret_cast<ChildQuery*>(param);
    // EnumChildWindows also walks grandchildren; only direct children count.
    if (GetParent(hwnd) == q->parent && ClassOf(hwnd) == q->className) q->found.push_back(hwnd);
    return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- paths, files

std::string ToWindowsPath(const std::string& path) {
    // Under Wine drive Z: is by default the root of the Unix file system, so "/tmp/work" becomes
    // "Z:\tmp\work". A path that does not start with a slash is taken as a Windows path already.
    if (path.empty() || path[0] != '/') return path;
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// A variable that is set but empty counts as missing: WorkDir would otherwise build its root
// relative to the current folder and delete there.
std::string EnvPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string("environment variable ") + name + " is not set");
    }
    return ToWindowsPath(value);
}

bool IsFile(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks the directory for the size without opening the file, so the program's sharing mode does not
// matter. A missing file or a directory gives -1, which an empty file, 0, cannot be confused with.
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
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too; without the first test a
    // missing path would count as a directory.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeDirectory(const std::string& path) {
    // The separator at the end lets the loop reach the last level as well: "Z:\a\b\" gives "Z:\a",
    // then "Z:\a\b".
    const std::string full = WithSeparator(path);
    // Skip the drive ("Z:\") and create each level in turn.
    for (std::size_t pos = full.find('\\', 3); pos != std::string::npos; pos = full.find('\\', pos + 1)) {
        const std::string level = full.substr(0, pos);
        if (!CreateDirectoryA(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            Fail("cannot create directory " + level);
        }
    }
    // ERROR_ALREADY_EXISTS is also the answer when a file has that name, so the loop alone does
    // not prove that a directory is there.
    if (!IsDirectory(full)) Fail("not a directory: " + full);
}

// Replaces an existing file. The size is set by moving the end of the file, with no data written,
// so large files cost little. The handle is closed on return, which matters because it shares the
// file with nobody.
void MakeFile(const std::string& path, std::int64_t size) {
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) Fail("cannot create " + path);
    if (size == 0) return;
    LARGE_INTEGER end;
    end.QuadPart = size;
    if (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) {
        Fail("cannot size " + path + " to " + std::to_string(size));
    }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) Fail("cannot create " + path);
    DWORD written = 0;
    // A write that succeeds but takes fewer bytes than asked counts as a failure too.
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        Fail("cannot write " + path);
    }
}

std::string ReadBytes(const std::string& path) {
    // The program holds its log open for writing; let it.
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) Fail("cannot open " + path);
    std::string bytes;
    // The loop reads until ReadFile gives no more bytes, not up to a size taken beforehand, so a
    // log that is still growing yields what is there when its end is reached.
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    return bytes;
}

namespace {

// For messages only.
std::string Narrow(const std::wstring& text) {
    // The first call only measures, the second fills. Characters the code page lacks are replaced,
    // so the result may no longer name the file.
    const int n =
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
    return narrow;
}

// Through the Unicode functions, so that names the code page cannot spell go too.
void RemoveTreeW(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    // Nothing there is a success, so a first run needs no special case.
    if (a == INVALID_FILE_ATTRIBUTES) return;
    // Windows refuses to delete a read-only file, and the tests do make some.
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!DeleteFileW(path.c_str())) Fail("cannot delete " + Narrow(path));
        return;
    }
    // A link to a directory is removed itself, without going into the directory it points to,
    // which may lie outside the work folder.
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const std::wstring dir = !path.empty() && path.back() != L'\\' ? path + L'\\' : path;
        // The names are collected and the search closed before anything is deleted: an open search
        // handle would keep the directory from being removed, and the enumeration would run over a
        // directory that changes under it.
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data{};
        const HANDLE find = FindFirstFileW((dir + L"*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring_view name = data.cFileName;
                if (name != L"." && name != L"..") names.emplace_back(name);
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        for (const std::wstring& name : names) RemoveTreeW(dir + name);
    }
    // RemoveDirectoryW gets the name without separators at the end; the limit of 3 leaves a drive
    // root such as "Z:\" whole.
    std::wstring bare = path;
    while (bare.size() > 3 && bare.back() == L'\\') bare.pop_back();
    if (!RemoveDirectoryW(bare.c_str())) Fail("cannot remove " + Narrow(bare));
}

}  // namespace

void RemoveTree(const std::string& path) {
    RemoveTreeW(Wide(path));
}

// A missing directory gives an empty tree, just like an empty one; where the difference matters,
// ask IsDirectory as well, as RunJobCases does.
Tree ListTree(const std::string& dir) {
    Tree tree;
    ListInto(WithSeparator(dir), "", tree);
    return tree;
}

// Names are appended to dir as they are, so dir must end with a separator. A name may hold
// folders: for "sub\deep\x.dat" the part up to the last separator, "sub\deep\", is made first.
void MakeFiles(const std::string& dir, const std::vector<FileSpec>& files) {
    for (const FileSpec& f : files) {
        const std::size_t slash = f.name.rfind('\\');
        if (slash != std::string::npos) MakeDirectory(dir + f.name.substr(0, slash + 1));
        MakeFile(dir + f.name, f.size);
    }
}

void MakeManyEntries(const std::string& dir, const std::string& tag, int count, std::size_t nameLength) {
    // The directory must be gone before the move below, since MoveFileA does not replace an
    // existing one.
    RemoveTree(dir);
    // Entries prepared beforehand are moved into place, not copied, so a prepared folder serves
    // one call per tag. A later call with that tag, or a run without the variable, makes the
    // entries here.
    const char* made = std::getenv("VORLA_E2E_MANY_ENTRIES");
    if (made != nullptr) {
        const std::string from = WithSeparator(ToWindowsPath(made)) + tag;
        if (IsDirectory(from)) {
            // dir is expected to end with a separator, which is cut off to name the directory
            // itself.
            const std::string bare = dir.substr(0, dir.size() - 1);
            if (!MoveFileA(from.c_str(), bare.c_str())) Fail("cannot move " + from + " to " + bare);
            return;
        }
    }
    // The big file is one of the count: 10000 gives big.dat and 9999 numbered empty files.
    std::vector<FileSpec> files = {{"big.dat", 2000000}};
    for (int n = 1; n < count; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d-", n);
        // "00001-" takes 6 characters and ".dat" 4, hence the 10: a length of 20 gets ten times
        // "n". The length must be at least 10, because the subtraction is unsigned, and numbers
        // above 99999 would make the names longer.
        files.push_back({number + std::string(nameLength - 10, 'n') + ".dat", 0});
    }
    MakeDirectory(dir);
    MakeFiles(dir, files);
}

std::wstring Wide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The length is passed explicitly, so neither call counts or writes a terminator and the
    // string has exactly n characters.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

void MakeDirectoryW(const std::wstring& path) {
    std::wstring full = path;
    if (!full.empty() && full.back() != L'\\') full += L'\\';
    // As in MakeDirectory, the search starts behind the drive's separator, and one found at the
    // end of the text yields the last level.
    for (std::size_t pos = full.find(L'\\', 3); pos != std::wstring::npos; pos = full.find(L'\\', pos + 1)) {
        const std::wstring level = full.substr(0, pos);
        if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            Fail("cannot create a directory with a Unicode name");
        }
    }
}

void MakeFileW(const std::wstring& path, std::int64_t size) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) Fail("cannot create a file with a Unicode name");
    LARGE_INTEGER end;
    end.QuadPart = size;
    // A new file is already empty, so a size of 0 needs no further call.
    if (size != 0 && (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()))) {
        Fail("cannot size a file with a Unicode name");
    }
}

namespace {

// Builds the same kind of keys as ListInto, but in Unicode, so two names that look alike in the
// code page stay two entries. dir must end with a separator here too.
void ListIntoW(const std::wstring& dir, const std::wstring& prefix, WideTree& tree) {
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW((dir + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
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
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

}  // namespace

WideTree ListTreeW(const std::wstring& dir) {
    WideTree tree;
    ListIntoW(!dir.empty() && dir.back() != L'\\' ? dir + L'\\' : dir, L"", tree);
    return tree;
}

// Keeps an existing file open for writing as long as the object lives; shareMode decides what
// others may do with it meanwhile, and 0 shuts them out. OPEN_EXISTING means that a missing file
// is an error and is not created.
HeldFile::HeldFile(const std::string& path, DWORD shareMode)
    : handle_(
          CreateFileA(path.c_str(), GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) Fail("cannot hold " + path);
}

HeldFile::HeldFile(const std::wstring& path, DWORD shareMode)
    : handle_(
          CreateFileW(path.c_str(), GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) Fail("cannot hold a file with a Unicode name");
}

// Needs no check: both constructors throw when the open fails, and then no destructor runs.
HeldFile::~HeldFile() {
    CloseHandle(handle_);
}

// ---------------------------------------------------------------- work folder

namespace {

// The program appears under its name only once it is whole and the same as
// its source: a copy started while it is still being written, or taken while
// the build rewrites the source, fails to start ("bad exe format", error 193).
void CopyProgram(const std::string& from, const std::string& to) {
    // Five tries with half a second after each give a running build about two and a half seconds
    // to finish.
    constexpr int kTries = 5;
    const std::string part = to + ".part";
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // FALSE lets a later try overwrite the part file of the one before.
        if (!CopyFileA(from.c_str(), part.c_str(), FALSE)) Fail("cannot copy " + from + " to " + part);
        // The source is read again after the copy, so a change made in between shows as a
        // difference. An empty copy is refused even when it matches, since the source may just
        // have been truncated.
        const std::string copied = ReadBytes(part);
        if (!copied.empty() && copied == ReadBytes(from)) {
            // The part file lies in the same folder, so this is a plain rename and the final name
            // never stands for a half-written program.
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

// The tag gives each case of a table its own folder below the test's, so that cases can run side
// by side without sharing a log.
WorkDir::WorkDir(const std::string& tag) {
    root_ = WithSeparator(EnvPath("VORLA_E2E_WORK")) + CurrentTestFolderName() + "\\";
    if (!tag.empty()) root_ += tag + "\\";
    // Clears what an earlier run left, its log above all: checks that count lines from the top of
    // the log need it to start fresh.
    RemoveTree(root_);
    MakeDirectory(root_);
    CopyProgram(EnvPath("VORLA_EXE"), Exe());
    MakeDirectory(Spool());
    // A neighbour whose name starts with "spool": it would be hit if the program matched "spool*"
    // in the parent or cut the path short. The sentinel does the same for files right beside the
    // watched directory.
    MakeDirectory(Path("spool-keep"));
    MakeFile(Path("spool-keep\\keep.dat"), 1000);
    MakeFile(Path("sentinel.dat"), 1000);
}

// With the root "Z:\w\", "{W}\spool 0" becomes "Z:\w\spool 0" and "{W/}/spool 0" becomes
// "Z:/w/spool 0". The value has no separator at its end, so a test writes, or leaves out, its own.
std::string WorkDir::Expand(const std::string& text) const {
    const std::string bare = root_.substr(0, root_.size() - 1);
    std::string slashed = bare;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string out = text;
    for (const auto& [key, value] : {std::pair{std::string("{W}"), bare}, std::pair{std::string("{W/}"), slashed}}) {
        // The search goes on behind the inserted text, so a value that contains the key itself
        // cannot loop forever.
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
        // Matches names that start with the watched path. Because "spool\" ends with its
        // separator, "spool-keep\" still counts as outside. The log is left out since the program
        // is meant to write it.
        return name.rfind(watched, 0) == 0 || name == "vorla.LOG" || name == "vorla.LOG\\";
    });
    return tree;
}

// Counts in units of 100 ns, like CreationTime, so the two values can be compared directly.
std::uint64_t SystemTimeNow() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

// ---------------------------------------------------------------- the process

Vorla::Vorla(const WorkDir& work, const std::string& arguments)
    : commandLine_("\"" + work.Exe() + "\"" + (arguments.empty() ? "" : " " + arguments)) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::vector<char> line(commandLine_.begin(), commandLine_.end());
    line.push_back('\0');
    // No application name is given, so Windows takes the program from the first, quoted part of
    // the line; the quotes keep a path with blanks in one piece. pi_ receives the process and
    // thread handles that the destructor closes.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, work.Root().c_str(), &si, &pi_)) {
        Fail("cannot start " + commandLine_);
    }
}

Vorla::Vorla(const WorkDir& work, const std::wstring& arguments) : Vorla(work, Wide(work.Exe()), arguments) {}

Vorla::Vorla(const WorkDir& work, const std::wstring& exe, const std::wstring& arguments) {
    const std::wstring line = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    // Used in messages only: the real line may hold characters a narrow string cannot spell, so it
    // is described instead of quoted.
    commandLine_ = exe == Wide(work.Exe()) ? "\"" + work.Exe() + "\" (Unicode arguments)"
                                           : "a copy of vorla.exe under " + work.Root() + " (Unicode path)";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // CreateProcessW may write into the command line, so it gets a copy of its own, with a
    // terminator.
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, Wide(work.Root()).c_str(), &si,
                        &pi_)) {
        Fail("cannot start " + commandLine_);
    }
}

Vorla::~Vorla() {
    // A test that stops at a failed assertion leaves its program running. Ending it frees the log
    // and the copied program, which the next run must be able to delete; the wait is needed
    // because TerminateProcess returns before the process is gone.
    if (Running()) {
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, 5000);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
}

bool Vorla::Running() const {
    // The process handle becomes signalled at the end of the process; a wait of 0 only looks at
    // it.
    return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

void Vorla::Kill() {
    // TerminateProcess also fails on a process that has just ended by itself, so its failure
    // counts only while the process is still running.
    if (!TerminateProcess(pi_.hProcess, 99) && Running()) Fail("cannot end " + commandLine_);
    // Only after the end are the program's handles closed and its log final, so callers may read
    // the files straight after Kill.
    if (WaitForSingleObject(pi_.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) Fail("still running: " + commandLine_);
}

// Stops the main thread only. Suspensions are counted, so each call needs one Resume before the
// thread runs again.
void Vorla::Suspend() {
    if (SuspendThread(pi_.hThread) == static_cast<DWORD>(-1)) Fail("cannot suspend " + commandLine_);
    // The suspension may take effect later; reading the thread's registers
    // waits until it has.
    CONTEXT context{};
    // Any register set would do, as the values are not used; only the wait matters.
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(pi_.hThread, &context)) Fail("cannot read the thread of " + commandLine_);
}

void Vorla::Resume() {
    if (ResumeThread(pi_.hThread) == static_cast<DWORD>(-1)) Fail("cannot resume " + commandLine_);
}

std::uint64_t Vorla::CreationTime() const {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(pi_.hProcess, &created, &exited, &kernel, &user)) Fail("no times for " + commandLine_);
    return static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

// On a timeout the failure is recorded, the process ended and -1 returned, so the caller's
// comparison with the expected code fails as well and the later checks find a log that no longer
// changes.
int Vorla::WaitExit(DWORD timeoutMs) {
    if (WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "vorla.exe still running after " << timeoutMs << " ms; killed. Command line: " << commandLine_;
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, 5000);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<int>(code);
}

HWND Vorla::MainWindow() const {
    return FindTopLevel(pi_.dwProcessId, false);
}

HWND Vorla::FindMessageBox() const {
    return FindTopLevel(pi_.dwProcessId, true);
}

namespace {

// Looks before it checks the time, so even a timeout of 0 gets one look, and a window that appears
// during the last pause is still found. After a timeout it records a failure and returns null;
// callers must stop there themselves, for example with ASSERT_NE.
template <class Finder>
HWND Poll(Finder find, DWORD timeoutMs, const std::string& what, const std::string& commandLine) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (HWND h = find()) return h;
        if (GetTickCount64() >= deadline) break;
        Sleep(kPollMs);
    }
    ADD_FAILURE() << "no " << what << " within " << timeoutMs << " ms; command line: " << commandLine;
    return nullptr;
}

}  // namespace

HWND Vorla::WaitMainWindow(DWORD timeoutMs) const {
    return Poll([this] { return MainWindow(); }, timeoutMs, "main window", commandLine_);
}

HWND Vorla::WaitMessageBox(DWORD timeoutMs) const {
    return Poll([this] { return FindMessageBox(); }, timeoutMs, "message box", commandLine_);
}

// ---------------------------------------------------------------- windows

std::string ClassOf(HWND hwnd) {
    char name[256] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

std::string TextOf(HWND hwnd) {
    // The text is fetched by messages because GetWindowText does not read a control that belongs
    // to another process.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length)) {
        ADD_FAILURE() << "window " << hwnd << " does not answer WM_GETTEXTLENGTH";
        return {};
    }
    // One character more for the terminator, which WM_GETTEXT counts in the buffer size but not in
    // its answer; the resize below cuts it off again and also fits a text that became shorter in
    // between.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &copied);
    text.resize(copied);
    return text;
}

void SetText(HWND hwnd, const std::string& text) {
    DWORD_PTR result = 0;
    // The system carries the text of WM_SETTEXT over to the other process. The call waits for the
    // answer, so on success the box has already handled the new text when SetText returns.
    if (!SendMessageTimeoutA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                             kSendTimeoutMs, &result)) {
        ADD_FAILURE() << "window " << hwnd << " does not answer WM_SETTEXT";
    }
}

std::wstring TextOfW(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length)) {
        ADD_FAILURE() << "window " << hwnd << " does not answer WM_GETTEXTLENGTH";
        return {};
    }
    // Sizes are counted in characters here, not in bytes, for the buffer as for the answer.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &copied);
    text.resize(copied);
    return text;
}

void SetTextW(HWND hwnd, const std::wstring& text) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                             kSendTimeoutMs, &result)) {
        ADD_FAILURE() << "window " << hwnd << " does not answer WM_SETTEXT";
    }
}

bool IsReadOnly(HWND edit) {
    return (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) != 0;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const char* className) {
    ChildQuery q{parent, className, {}};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&q));
    return q.found;
}

MainWindowView ReadMainWindow(HWND window) {
    MainWindowView view;
    char caption[256] = {};
    // The caption of a top-level window can be read across processes this way; the texts of the
    // controls below need TextOf.
    GetWindowTextA(window, caption, sizeof caption);
    view.caption = caption;
    GetWindowRect(window, &view.outer);
    for (HWND edit : ChildrenOfClass(window, "Edit")) view.edits.push_back(TextOf(edit));
    for (HWND label : ChildrenOfClass(window, "Static")) view.labels.push_back(TextOf(label));
    return view;
}

HWND PathBox(HWND window) {
    const std::vector<HWND> edits = ChildrenOfClass(window, "Edit");
    // The path box is the first of exactly two edit controls, the size box the second. With any
    // other number the answer is null, so a changed window is noticed rather than the wrong box
    // filled.
    return edits.size() == 2 ? edits[0] : nullptr;
}

HWND SizeBox(HWND window) {
    const std::vector<HWND> edits = ChildrenOfClass(window, "Edit");
    return edits.size() == 2 ? edits[1] : nullptr;
}

MessageBoxView ReadMessageBox(HWND box) {
    MessageBoxView view;
    char caption[256] = {};
    GetWindowTextA(box, caption, sizeof caption);
    view.caption = caption;
    // This is the id under which a message box keeps its text; without such a control the text
    // stays empty.
    if (HWND text = GetDlgItem(box, 0xFFFF)) view.text = TextOf(text);
    for (HWND button : ChildrenOfClass(box, "Button")) {
        // Hidden buttons are not offered to the user and do not count.
        if (IsWindowVisible(button)) view.buttons.push_back(TextOf(button));
    }
    for (HWND stat : ChildrenOfClass(box, "Static")) {
        const LONG style = GetWindowLongA(stat, GWL_STYLE);
        // The type of a static control is a number in the low bits of the style, not a flag, so it
        // is masked out and compared as a whole.
        if ((style & SS_TYPEMASK) != SS_ICON || !IsWindowVisible(stat)) continue;
        DWORD_PTR icon = 0;
        SendMessageTimeoutA(stat, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &icon);
        // An icon control may exist without an icon in it, hence the question to the control
        // itself.
        if (icon != 0) view.hasIcon = true;
    }
    return view;
}

void PressOk(HWND box) {
    // Posted, not sent, so the call returns at once instead of waiting while the box closes; it is
    // the message a click on the button produces. Follow it with WaitExit to see the effect.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

// ---------------------------------------------------------------- the log

std::vector<std::string> ReadLogLines(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        // A cut last line is a failure, yet it is still returned, so that later messages can show
        // it.
        if (lf == std::string::npos) {
            ADD_FAILURE() << "last log line has no CR LF: \"" << bytes.substr(start) << "\"";
            lines.push_back(bytes.substr(start));
            break;
        }
        // Testing lf == start first keeps the index from reaching before this line, or before the
        // text when start is 0. An empty log line is CR LF and so has its LF at start + 1.
        if (lf == start || bytes[lf - 1] != '\r') {
            ADD_FAILURE() << "bare LF after log line " << lines.size() + 1;
        }
        std::string line = bytes.substr(start, lf - start);
        // Takes off the one CR that belongs to the line end; any other CR left in the line is
        // reported below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\r') != std::string::npos) ADD_FAILURE() << "bare CR in log line " << lines.size() + 1;
        lines.push_back(std::move(line));
        start = lf + 1;
    }
    return lines;
}

bool LogContains(const std::string& path, const std::string& text) {
    // ReadBytes throws on a missing file, and the log does not exist until the program has made
    // it.
    return IsFile(path) && ReadBytes(path).find(text) != std::string::npos;
}

// Records no failure by itself: the caller must check the result. Ending the text with CR LF, as
// in "|size = 0\r\n", waits for the finished line and not just its beginning.
bool WaitForLog(const std::string& path, const std::string& text, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!LogContains(path, text)) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
    return true;
}

namespace {

const std::regex& StampPattern() {
    // The first group is the stamp with its last bar, the second the text: a line ending in "|size
    // = 0" gives "size = 0". The fixed digits pin the stamp down, so bars inside the text do no
    // harm. Built once, because compiling a regex is slow and a log may have thousands of lines.
    static const std::regex pattern(R"(^(1\|\d\d\.\d\d\.\d{4}\|\d\d:\d\d:\d\d\|)(.*)$)");
    return pattern;
}

}  // namespace

// nullopt means that the line has no stamp; a stamped line without text gives an empty string
// instead.
std::optional<std::string> StampedText(const std::string& line) {
    std::smatch m;
    if (!std::regex_match(line, m, StampPattern())) return std::nullopt;
    return m[2].str();
}

std::string StampOf(const std::string& line) {
    std::smatch m;
    return std::regex_match(line, m, StampPattern()) ? m[1].str() : std::string();
}

void ExpectBanner(const std::vector<std::string>& lines, std::size_t at) {
    // Counts lines from 0, while the message counts from 1. A failed ASSERT leaves only this
    // function, so the caller goes on with its own checks. The banner takes six lines, which puts
    // the start-up block of a fresh log at 6.
    ASSERT_GE(lines.size(), at + 6) << "log too short for a banner at line " << at + 1;
    const std::string stars = std::string(13, ' ') + std::string(57, '*');
    // The stamped line is as wide as the 57 stars: 4 for "*** ", 28 for the words, 10 for the
    // date, 3 for " - ", 8 for the time and 4 for " ***".
    static const std::regex created(
        R"(^ {13}\*\*\* File di Log creato in data: \d\d\.\d\d\.\d{4} - \d\d:\d\d:\d\d \*\*\*$)");
    EXPECT_EQ(lines[at], "");
    EXPECT_EQ(lines[at + 1], stars);
    EXPECT_TRUE(std::regex_match(lines[at + 2], created)) << "banner line: \"" << lines[at + 2] << "\"";
    EXPECT_EQ(lines[at + 3], stars);
    EXPECT_EQ(lines[at + 4], "");
    EXPECT_EQ(lines[at + 5], "");
}

void ExpectStartUpBlock(const std::vector<std::string>& lines, std::size_t at) {
    ASSERT_GE(lines.size(), at + 4) << "log too short for a start-up block at line " << at + 1;
    EXPECT_EQ(lines[at], "");
    EXPECT_EQ(lines[at + 1], "");
    // The marker makes an unstamped line fail the comparison and shows the raw line in the
    // message.
    EXPECT_EQ(StampedText(lines[at + 2]).value_or("<unstamped>" + lines[at + 2]), "Start Up AGENTE");
    EXPECT_EQ(StampedText(lines[at + 3]).value_or("<unstamped>" + lines[at + 3]), "Who: vorla");
    EXPECT_EQ(StampOf(lines[at + 2]), StampOf(lines[at + 3])) << "the start-up block takes one stamp";
}

std::vector<std::string> LastRunTexts(const std::vector<std::string>& lines) {
    std::size_t after = std::string::npos;
    // Starts at 3 because a block is recognised at its fourth line by looking back over three. The
    // loop does not stop at a match, so the last block wins and earlier runs in the same log are
    // skipped.
    for (std::size_t i = 3; i < lines.size(); ++i) {
        if (lines[i - 3].empty() && lines[i - 2].empty() && StampedText(lines[i - 1]) == "Start Up AGENTE" &&
            StampedText(lines[i]) == "Who: vorla") {
            after = i + 1;
        }
    }
    if (after == std::string::npos) {
        ADD_FAILURE() << "no start-up block in the log";
        return {};
    }
    std::vector<std::string> texts;
    for (std::size_t i = after; i < lines.size(); ++i) {
        texts.push_back(StampedText(lines[i]).value_or("<unstamped>" + lines[i]));
    }
    return texts;
}

// The count covers the run's lines from "path = " up to this block, without the block's own three.
std::vector<std::string> ShutDownBlock(int messages) {
    return {"Num. of messages: " + std::to_string(messages), "Num. of warnings: 0", "ShutDown Agente of vorla"};
}

// ---------------------------------------------------------------- the job

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The head runs up to and including the search line, the entries up to "totsize=", and the rest is
// the tail. When the search line is missing, everything lands in the head and the other two stay
// empty, so the comparison shows where the job stopped.
JobLines SplitJob(const std::vector<std::string>& texts) {
    JobLines job;
    auto it = texts.begin();
    for (; it != texts.end(); ++it) {
        job.head.push_back(*it);
        if (it->rfind("ricerca *.* in ", 0) == 0) {
            ++it;
            break;
        }
    }
    for (; it != texts.end() && it->rfind("totsize=", 0) != 0; ++it) job.entries.push_back(*it);
    job.tail.assign(it, texts.end());
    // The file system decides the order of the entries, so both sides are sorted; ExpectedLines
    // does the same.
    job.entries = Sorted(std::move(job.entries));
    return job;
}

JobLines ExpectedLines(const ExpectedJob& job) {
    JobLines lines;
    lines.head = {"path = " + job.dir, "size = " + job.limit, "ricerca *.* in " + job.dir};
    // The listing of an existing directory also returns these two, and the program logs them with
    // size 0; a missing directory gives no entry lines.
    if (job.listed) lines.entries = {". size=0", ".. size=0"};
    for (const FileSpec& e : job.entries) lines.entries.push_back(e.name + " size=" + std::to_string(e.size));
    lines.entries = Sorted(std::move(lines.entries));
    lines.tail = {"totsize=" + std::to_string(job.total)};
    // A failed job ends its log with the total. The other outcomes go on to the closing lines,
    // with "windeltree" only where something was to be deleted.
    if (job.outcome == Outcome::Failed) return lines;
    if (job.outcome == Outcome::Deleted) lines.tail.push_back("windeltree " + job.dir);
    lines.tail.push_back("fine cancellazione");
    // Must be counted before the closing block is added. For one file a.dat in a deleted
    // directory: 3 head lines, 3 entries (".", ".." and a.dat) and 3 tail lines make 9.
    const int messages = static_cast<int>(lines.head.size() + lines.entries.size() + lines.tail.size());
    for (std::string& s : ShutDownBlock(messages)) lines.tail.push_back(std::move(s));
    return lines;
}

namespace {

// Thousands of entry lines make a plain comparison unreadable: name only the
// differences, a few of each kind.
void ExpectSameEntries(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    if (got == want) return;
    std::vector<std::string> missing, unexpected;
    // Needs both lists sorted, which SplitJob and ExpectedLines see to. Repeats count: an entry
    // logged twice but expected once appears among the unexpected.
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(unexpected));
    const auto few = [](const std::vector<std::string>& v) {
        std::string s;
        for (std::size_t i = 0; i < v.size() && i < 10; ++i) s += "\n    \"" + v[i] + "\"";
        if (v.size() > 10) s += "\n    ...";
        return s;
    };
    ADD_FAILURE() << "entry lines differ: " << got.size() << " logged, " << want.size() << " expected\n  missing ("
                  << missing.size() << "):" << few(missing) << "\n  unexpected (" << unexpected.size()
                  << "):" << few(unexpected);
}

}  // namespace

void ExpectSameJob(const JobLines& got, const JobLines& want) {
    EXPECT_EQ(got.head, want.head);
    ExpectSameEntries(got.entries, want.entries);
    EXPECT_EQ(got.tail, want.tail);
}

void ExpectJobLog(const std::string& logPath, const ExpectedJob& job) {
    // Looks at the last run in the log only and expects a finished job, so call it after WaitExit.
    ExpectSameJob(SplitJob(LastRunTexts(ReadLogLines(logPath))), ExpectedLines(job));
}

// Gives the entries as the program sees them, without going into subdirectories: "sub\a.dat",
// "sub\b.dat" and "c.dat" become "sub" with size 0, once, and "c.dat" with its own size. Files
// further down therefore add nothing to the expected total.
std::vector<FileSpec> TopLevelEntries(const std::vector<FileSpec>& files) {
    std::vector<FileSpec> entries;
    std::vector<std::string> dirs;
    for (const FileSpec& f : files) {
        const std::size_t slash = f.name.find('\\');
        if (slash == std::string::npos) {
            entries.push_back(f);
            continue;
        }
        const std::string dir = f.name.substr(0, slash);
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) {
            dirs.push_back(dir);
            entries.push_back({dir, 0});
        }
    }
    return entries;
}

void RunJobCases(const std::vector<JobCase>& cases) {
    struct Run {
        // Refers to the caller's table, which must outlive the run; it does, as all runs end
        // within this function.
        const JobCase& c;
        WorkDir work;
        std::string dir;      // the watched directory
        std::string watched;  // the same, relative to the work folder
        Tree before;
        Tree outside;
        std::unique_ptr<Vorla> vorla;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const JobCase& c : cases) {
        auto run = std::make_unique<Run>(Run{c, WorkDir(c.name), {}, {}, {}, {}, nullptr});
        run->dir = run->work.Expand(c.dir);
        // Cuts the root off, as the keys of ListTree are relative: "Z:\w\spool\" becomes "spool\".
        // The case's directory must therefore lie inside the work folder.
        run->watched = run->dir.substr(run->work.Root().size());
        MakeFiles(run->work.Root(), c.beside);
        if (!c.missing) {
            MakeDirectory(run->dir);
            MakeFiles(run->dir, c.files);
        }
        // Both snapshots come after all files are made and before any program starts, so any later
        // difference is the program's doing.
        run->before = ListTree(run->dir);
        run->outside = run->work.Outside(run->watched);
        runs.push_back(std::move(run));
    }
    // Started together, so a table costs one run's time.
    for (auto& run : runs) run->vorla = std::make_unique<Vorla>(run->work, run->work.Expand(run->c.arguments));

    for (auto& run : runs) {
        const JobCase& c = run->c;
        SCOPED_TRACE("case " + c.name + ": " + run->vorla->CommandLine());
        // These two outcomes end with code 1, all others with 0.
        const bool fails = c.outcome == Outcome::Failed || c.outcome == Outcome::Unlisted;
        EXPECT_EQ(run->vorla->WaitExit(), fails ? 1 : 0);

        ExpectedJob job{run->dir, c.limit, {}, 0, c.outcome, !c.missing};
        if (!c.missing) {
            job.entries = TopLevelEntries(c.files);
            // The total is the sum of the top-level entries only, in which directories count as 0.
            for (const FileSpec& e : job.entries) job.total += e.size;
        }
        ExpectJobLog(run->work.Log(), job);

        if (c.outcome == Outcome::Deleted && !c.missing) {
            EXPECT_TRUE(IsDirectory(run->dir)) << "the watched directory itself stays";
            EXPECT_EQ(ListTree(run->dir), Tree{}) << "everything inside is deleted";
        } else {
            EXPECT_EQ(ListTree(run->dir), run->before) << "nothing is deleted";
            // ListTree is empty for a missing directory as for an empty one, so this also checks
            // that the run has not created it.
            EXPECT_EQ(IsDirectory(run->dir), !c.missing);
        }
        EXPECT_EQ(run->work.Outside(run->watched), run->outside) << "nothing beside the watched directory changes";
    }
}

// For arguments the program must turn down before it lists anything. Prepares all cases, starts
// them together and then checks them one by one, as RunJobCases does.
void RunRejectedCases(const std::vector<RejectedCase>& cases) {
    struct Run {
        const RejectedCase& c;
        WorkDir work;
        Tree before;
        std::unique_ptr<Vorla> vorla;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const RejectedCase& c : cases) {
        auto run = std::make_unique<Run>(Run{c, WorkDir(c.name), {}, nullptr});
        MakeFile(run->work.Spool() + "a.dat", 2000000);
        MakeFiles(run->work.Root(), c.beside);
        run->before = ListTree(run->work.Root());
        runs.push_back(std::move(run));
    }
    for (auto& run : runs) run->vorla = std::make_unique<Vorla>(run->work, run->work.Expand(run->c.arguments));

    for (auto& run : runs) {
        SCOPED_TRACE("case " + run->c.name + ": " + run->vorla->CommandLine());
        EXPECT_EQ(run->vorla->WaitExit(), 1);
        const std::vector<std::string> lines = ReadLogLines(run->work.Log());
        // Six banner lines and four of the start-up block; a "path = " line would already be one
        // too many.
        EXPECT_EQ(lines.size(), 10u) << "banner and start-up block only";
        ExpectBanner(lines, 0);
        ExpectStartUpBlock(lines, 6);
        // The whole work folder is compared, not just the part beside spool\. The log is the one
        // allowed addition, as the snapshot was taken before the program started.
        Tree after = ListTree(run->work.Root());
        after.erase("vorla.LOG");
        EXPECT_EQ(after, run->before);
    }
}

}  // namespace e2e
