// The harness's processes: vorla.exe started, stopped and waited for, and the
// windows and message boxes it shows, read and driven from outside.
#include <gtest/gtest.h>

#include <string_view>

#include "harness.h"
#include "harness_detail.h"

namespace e2e {

using detail::Fail;

namespace {

constexpr DWORD kPollMs = 10;
constexpr UINT kSendTimeoutMs = 5000;

struct WindowQuery {
    DWORD pid;
    bool dialog;
    HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND hwnd, LPARAM param) {
    auto* q = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != q->pid || !IsWindowVisible(hwnd)) return TRUE;
    char caption[64] = {};
    GetWindowTextA(hwnd, caption, sizeof caption);
    if (std::string_view(caption) != "vorla") return TRUE;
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

BOOL CALLBACK MatchChild(HWND hwnd, LPARAM param) {
    auto* q = reinterpret_cast<ChildQuery*>(param);
    // EnumChildWindows also walks grandchildren; only direct children count.
    if (GetParent(hwnd) == q->parent && ClassOf(hwnd) == q->className) q->found.push_back(hwnd);
    return TRUE;
}

}  // namespace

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
    PROCESS_INFORMATION pi{};
    std::vector<char> line(commandLine_.begin(), commandLine_.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, work.Root().c_str(), &si, &pi)) {
        Fail("cannot start " + commandLine_);
    }
    Own(pi);
}

Vorla::Vorla(const WorkDir& work, const std::wstring& arguments) : Vorla(work, Wide(work.Exe()), arguments) {}

Vorla::Vorla(const WorkDir& work, const std::wstring& exe, const std::wstring& arguments) {
    const std::wstring line = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    commandLine_ = exe == Wide(work.Exe()) ? "\"" + work.Exe() + "\" (Unicode arguments)"
                                           : "a copy of vorla.exe under " + work.Root() + " (Unicode path)";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, Wide(work.Root()).c_str(), &si,
                        &pi)) {
        Fail("cannot start " + commandLine_);
    }
    Own(pi);
}

void Vorla::Own(const PROCESS_INFORMATION& pi) {
    pid_ = pi.dwProcessId;
    process_ = winui::unique_handle(pi.hProcess);
    thread_ = winui::unique_handle(pi.hThread);
}

Vorla::~Vorla() {
    if (Running()) {
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 5000);
    }
}

bool Vorla::Running() const {
    return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

void Vorla::Kill() {
    if (!TerminateProcess(process_.get(), 99) && Running()) Fail("cannot end " + commandLine_);
    if (WaitForSingleObject(process_.get(), kExitTimeoutMs) != WAIT_OBJECT_0) Fail("still running: " + commandLine_);
}

void Vorla::Suspend() {
    if (SuspendThread(thread_.get()) == static_cast<DWORD>(-1)) Fail("cannot suspend " + commandLine_);
    // The suspension may take effect later; reading the thread's registers
    // waits until it has.
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(thread_.get(), &context)) Fail("cannot read the thread of " + commandLine_);
}

void Vorla::Resume() {
    if (ResumeThread(thread_.get()) == static_cast<DWORD>(-1)) Fail("cannot resume " + commandLine_);
}

std::uint64_t Vorla::CreationTime() const {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process_.get(), &created, &exited, &kernel, &user)) Fail("no times for " + commandLine_);
    return static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

int Vorla::WaitExit(DWORD timeoutMs) {
    if (WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "vorla.exe still running after " << timeoutMs << " ms; killed. Command line: " << commandLine_;
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 5000);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<int>(code);
}

HWND Vorla::MainWindow() const {
    return FindTopLevel(pid_, false);
}

HWND Vorla::FindMessageBox() const {
    return FindTopLevel(pid_, true);
}

namespace {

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
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length)) {
        ADD_FAILURE() << "window " << hwnd << " does not answer WM_GETTEXTLENGTH";
        return {};
    }
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &copied);
    text.resize(copied);
    return text;
}

void SetText(HWND hwnd, const std::string& text) {
    DWORD_PTR result = 0;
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
    GetWindowTextA(window, caption, sizeof caption);
    view.caption = caption;
    GetWindowRect(window, &view.outer);
    for (HWND edit : ChildrenOfClass(window, "Edit")) view.edits.push_back(TextOf(edit));
    for (HWND label : ChildrenOfClass(window, "Static")) view.labels.push_back(TextOf(label));
    return view;
}

HWND PathBox(HWND window) {
    const std::vector<HWND> edits = ChildrenOfClass(window, "Edit");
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
    if (HWND text = GetDlgItem(box, 0xFFFF)) view.text = TextOf(text);
    for (HWND button : ChildrenOfClass(box, "Button")) {
        if (IsWindowVisible(button)) view.buttons.push_back(TextOf(button));
    }
    for (HWND stat : ChildrenOfClass(box, "Static")) {
        const LONG style = GetWindowLongA(stat, GWL_STYLE);
        if ((style & SS_TYPEMASK) != SS_ICON || !IsWindowVisible(stat)) continue;
        DWORD_PTR icon = 0;
        SendMessageTimeoutA(stat, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &icon);
        if (icon != 0) view.hasIcon = true;
    }
    return view;
}

void PressOk(HWND box) {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

}  // namespace e2e
