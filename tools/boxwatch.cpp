// Runs a program and ends it when it shows a message box, for a display that
// nobody looks at: a box there would wait for ever.
//
//   vorla_boxwatch.exe PROGRAM [ARGUMENTS...]
//
// The arguments reach PROGRAM exactly as they stand on this command line, in
// Unicode. When
// the program ends by itself, its exit code is passed through. When a dialog
// of the program appears, one line goes to standard output,
//   message box "<caption>": "<text>"
// the program is ended and the exit code is kBoxShown. kNotStarted: the
// program could not be started.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// scripts/run.sh reads these as BOXWATCH_NOT_STARTED and BOXWATCH_BOX_SHOWN.
constexpr int kNotStarted = 70;
constexpr int kBoxShown = 71;
constexpr DWORD kPollMs = 100;
constexpr UINT kSendTimeoutMs = 2000;

// Where the token starting at `at` ends: a quoted stretch or a run of other
// characters, up to the first blank or tab outside quotes.
const wchar_t* SkipToken(const wchar_t* at) {
    bool quoted = false;
    for (; *at != L'\0'; ++at) {
        if (*at == L'"')
            quoted = !quoted;
        else if (!quoted && (*at == L' ' || *at == L'\t'))
            break;
    }
    return at;
}

const wchar_t* SkipBlanks(const wchar_t* at) {
    while (*at == L' ' || *at == L'\t') ++at;
    return at;
}

std::wstring Unquoted(const wchar_t* begin, const wchar_t* end) {
    std::wstring out;
    for (; begin != end; ++begin) {
        if (*begin != L'"') out.push_back(*begin);
    }
    return out;
}

std::string TextOf(HWND hwnd) {
    char text[1024] = {};
    DWORD_PTR copied = 0;
    // Asked of the window's own thread, so that controls of another process answer too.
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                             kSendTimeoutMs, &copied)) {
        GetWindowTextA(hwnd, text, sizeof text);
    }
    return text;
}

struct BoxQuery {
    DWORD pid;
    HWND found = nullptr;
};

BOOL CALLBACK MatchBox(HWND hwnd, LPARAM param) {
    auto* q = reinterpret_cast<BoxQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != q->pid || !IsWindowVisible(hwnd)) return TRUE;
    char name[32] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (std::string(name) != "#32770") return TRUE;
    q->found = hwnd;
    return FALSE;
}

}  // namespace

int main() {
    // The line as Unicode: read or passed on in the code page, a character it cannot spell would reach
    // the program as a look-alike (a fullwidth digit as a plain one), a text that the program itself
    // refuses.
    const wchar_t* self = SkipBlanks(GetCommandLineW());
    const wchar_t* program = SkipBlanks(SkipToken(self));
    const wchar_t* tail = SkipToken(program);
    if (program == tail) {
        std::fprintf(stderr, "usage: vorla_boxwatch.exe PROGRAM [ARGUMENTS...]\n");
        return kNotStarted;
    }
    const std::wstring path = Unquoted(program, tail);
    std::wstring commandLine = L"\"" + path + L"\"" + tail;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        std::fprintf(stderr, "vorla_boxwatch: cannot start %ls (Win32 error %lu)\n", path.c_str(), GetLastError());
        return kNotStarted;
    }
    CloseHandle(child.hThread);

    for (;;) {
        if (WaitForSingleObject(child.hProcess, kPollMs) != WAIT_TIMEOUT) break;
        BoxQuery q{child.dwProcessId};
        EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&q));
        if (q.found == nullptr) continue;
        const std::string caption = TextOf(q.found);
        HWND text = GetDlgItem(q.found, 0xFFFF);
        std::printf("message box \"%s\": \"%s\"\n", caption.c_str(), text ? TextOf(text).c_str() : "");
        std::fflush(stdout);
        TerminateProcess(child.hProcess, kBoxShown);
        WaitForSingleObject(child.hProcess, INFINITE);
        return kBoxShown;
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    return static_cast<int>(code);
}
