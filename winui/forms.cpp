#include "forms.h"

#include <algorithm>
#include <stdexcept>

#include "resource.h"

namespace winui {

TApplication Application;

namespace {

HINSTANCE Instance() {
    return ::GetModuleHandleA(nullptr);
}

int ScreenDpi() {
    HDC dc = ::GetDC(nullptr);
    const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ::ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

void RegisterFormClass(const char* className, WNDPROC proc) {
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    if (::GetClassInfoExA(Instance(), className, &existing)) return;

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = Instance();
    wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    // The program file's main icon, in both sizes; shared resources need no release.
    wc.hIcon = static_cast<HICON>(::LoadImageA(Instance(), MAKEINTRESOURCEA(IDI_VORLA), IMAGE_ICON, 32, 32, LR_SHARED));
    wc.hIconSm =
        static_cast<HICON>(::LoadImageA(Instance(), MAKEINTRESOURCEA(IDI_VORLA), IMAGE_ICON, 16, 16, LR_SHARED));
    ::RegisterClassExA(&wc);
}

std::string WindowTextA(HWND hwnd) {
    const int length = ::GetWindowTextLengthA(hwnd);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = ::GetWindowTextA(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

std::wstring WindowTextW(HWND hwnd) {
    const int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

}  // namespace

// ---------------------------------------------------------------- TComponent

TComponent::~TComponent() {
    DestroyComponents();
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) components_.pop_back();
}

// --------------------------------------------------------------------- TForm

TForm::TForm(const char* className, const char* caption, TBounds outer) : TComponent(nullptr) {
    RegisterFormClass(className, &TForm::StaticWndProc);
    dpi_ = ScreenDpi();
    font_ = unique_hfont(::CreateFontA(::MulDiv(-11, dpi_, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                       DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif"));
    hwnd_ = ::CreateWindowExA(0, className, caption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, Scale(outer.Left),
                              Scale(outer.Top), Scale(outer.Width), Scale(outer.Height), nullptr, nullptr, Instance(),
                              this);
    if (!hwnd_) throw std::runtime_error("CreateWindowEx failed");
}

TForm::~TForm() {
    // Children first, so that no control outlives the window it sits on.
    DestroyComponents();
    if (hwnd_) ::DestroyWindow(hwnd_);
}

int TForm::Scale(int designPixels) const {
    return ::MulDiv(designPixels, dpi_, 96);
}

void TForm::ShowCentred() {
    RECT r{};
    ::GetWindowRect(hwnd_, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const int left = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    const int top = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    ::SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd_);
}

void TForm::Close() {
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(action);
    if (action == TCloseAction::caNone) return;
    // The main form is only marked to end the application; it stays on screen
    // until the message loop has ended.
    if (Application.MainForm() == this) {
        Application.Terminate();
    } else if (action == TCloseAction::caMinimize) {
        ::ShowWindow(hwnd_, SW_MINIMIZE);
    } else {
        ::ShowWindow(hwnd_, SW_HIDE);
    }
}

void TForm::DoCreate() {
    if (OnCreate) OnCreate();
}

LRESULT CALLBACK TForm::StaticWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        // The form arrives through CreateWindowEx's creation parameter.
        auto* created = reinterpret_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        created->hwnd_ = hwnd;
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<TForm*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcA(hwnd, msg, wp, lp);
    return self->WndProc(msg, wp, lp);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        if (!Application.Halting()) OnTimerMessage(static_cast<UINT_PTR>(wp));
        return 0;
    case WM_CLOSE:
        if (!Application.Halting()) Close();
        return 0;
    case WM_SETTINGCHANGE:
        RefreshRegionalSettings();
        break;
    case WM_ACTIVATE:
        if (OnActivate(LOWORD(wp), HIWORD(wp) != 0)) return 0;
        break;
    case WM_NCDESTROY:
        ::SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        return 0;
    default:
        break;
    }
    return ::DefWindowProcA(hwnd_, msg, wp, lp);
}

bool TForm::OnActivate(WORD state, bool minimised) {
    // Keyboard focus goes back to the box that had it, or to the first box.
    if (state == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(hwnd_, focus)) focused_ = focus;
        return false;
    }
    if (minimised) return false;
    ::SetFocus(focused_ && ::IsWindow(focused_) ? focused_ : ::GetNextDlgTabItem(hwnd_, nullptr, FALSE));
    return true;
}

void TForm::OnTimerMessage(UINT_PTR id) {
    for (TTimer* timer : timers_) {
        if (reinterpret_cast<UINT_PTR>(timer) == id) {
            timer->Fire();
            return;
        }
    }
}

// ------------------------------------------------------------------ controls

TControl::TControl(TComponent* owner, TForm& parent, const char* windowClass, TTextKind kind, DWORD style,
                   DWORD exStyle, TBounds b, const std::string& text)
    : TComponent(owner), kind_(kind) {
    // The layout's sizes include the 2-pixel sunken border of 96 DPI. The border keeps the
    // system's width at any density, so only the area inside it is scaled.
    constexpr int kDesignEdge = 2;
    const int designBorder = (exStyle & WS_EX_CLIENTEDGE) ? 2 * kDesignEdge : 0;
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectEx(&frame, WS_CHILD | style, FALSE, exStyle);
    const int width = parent.Scale(b.Width - designBorder) + (frame.right - frame.left);
    const int height = parent.Scale(b.Height - designBorder) + (frame.bottom - frame.top);
    if (kind_ == TTextKind::Unicode) {
        const std::wstring wideClass = WideFromAnsi(windowClass).value_or(std::wstring());
        const std::wstring wideText = WideFromAnsi(text).value_or(std::wstring());
        hwnd_ = ::CreateWindowExW(exStyle, wideClass.c_str(), wideText.c_str(), WS_CHILD | WS_VISIBLE | style,
                                  parent.Scale(b.Left), parent.Scale(b.Top), width, height, parent.Handle(), nullptr,
                                  Instance(), nullptr);
    } else {
        hwnd_ =
            ::CreateWindowExA(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, parent.Scale(b.Left),
                              parent.Scale(b.Top), width, height, parent.Handle(), nullptr, Instance(), nullptr);
    }
    if (!hwnd_) throw std::runtime_error("CreateWindowEx failed");
    ::SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(parent.Font()), FALSE);
}

TControl::~TControl() {
    if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

std::optional<std::string> TControl::Text() const {
    if (kind_ == TTextKind::Ansi) return WindowTextA(hwnd_);
    return ExactAnsi(WindowTextW(hwnd_));
}

void TControl::SetText(const std::string& text) {
    if (kind_ == TTextKind::Ansi) {
        ::SetWindowTextA(hwnd_, text.c_str());
        return;
    }
    // Text that is no valid text of the code page leaves the box empty rather
    // than holding something else; an empty box names nothing.
    ::SetWindowTextW(hwnd_, WideFromAnsi(text).value_or(std::wstring()).c_str());
}

TLabel::TLabel(TComponent* owner, TForm& parent, TBounds bounds, const std::string& caption)
    : TControl(owner, parent, "STATIC", TTextKind::Ansi, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, bounds, caption) {
    // Sized to its text, as the layout was drawn: a substitute for the design
    // font may be wider, and the caption must not be cut or wrapped.
    HDC dc = ::GetDC(Handle());
    if (!dc) return;
    HGDIOBJ old = ::SelectObject(dc, parent.Font());
    SIZE extent{};
    const BOOL measured = ::GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(Handle(), dc);
    if (measured) {
        ::SetWindowPos(Handle(), nullptr, 0, 0, extent.cx, extent.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

TEdit::TEdit(TComponent* owner, TForm& parent, TBounds bounds, const std::string& text)
    : TControl(owner, parent, "EDIT", TTextKind::Unicode, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, bounds, text) {
}

void TEdit::SetReadOnly(bool readOnly) {
    ::SendMessageW(Handle(), EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
}

// -------------------------------------------------------------------- TTimer

// A constant initialisation: in place before any constructor of the program runs.
TTimer::TSetSystemTimer TTimer::SetSystemTimer = [](HWND window, UINT_PTR id, UINT intervalMs) {
    return ::SetTimer(window, id, intervalMs, nullptr) != 0;
};

TTimer::TTimer(TComponent* owner, TForm& form, UINT intervalMs)
    : TComponent(owner), form_(form), interval_(intervalMs) {
    form_.timers_.push_back(this);
}

TTimer::~TTimer() {
    enabled_ = false;
    Update();
    auto& timers = form_.timers_;
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Update();
}

void TTimer::SetOnTimer(std::function<void()> handler) {
    onTimer_ = std::move(handler);
    Update();
}

void TTimer::Update() {
    const UINT_PTR id = reinterpret_cast<UINT_PTR>(this);
    if (armed_) {
        if (form_.Handle()) ::KillTimer(form_.Handle(), id);
        armed_ = false;
    }
    if (enabled_ && interval_ > 0 && onTimer_ && form_.Handle()) {
        // Nobody may be there to close a window whose timer never comes.
        if (!SetSystemTimer || !SetSystemTimer(form_.Handle(), id, interval_)) {
            throw std::runtime_error("SetTimer failed");
        }
        armed_ = true;
    }
}

void TTimer::Fire() {
    if (enabled_ && onTimer_) onTimer_();
}

// -------------------------------------------------------------- TApplication

TApplication::~TApplication() {
    while (!forms_.empty()) forms_.pop_back();
}

void TApplication::Initialize() {
    RefreshRegionalSettings();
}

bool TApplication::Dispatch(MSG& msg) {
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return false;
    }
    // Tab and Shift+Tab move between the boxes of the main form.
    if (mainForm_ && mainForm_->Handle() && ::IsDialogMessageW(mainForm_->Handle(), &msg)) return true;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    return true;
}

void TApplication::Run() {
    if (!mainForm_) return;
    mainForm_->ShowCentred();
    MSG msg;
    while (!terminated_) {
        // Taken as Unicode, so that a typed or posted character reaches the
        // boxes as it is, not as its form in the code page.
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            terminated_ = true;
            break;
        }
        Dispatch(msg);
    }
}

void TApplication::ProcessMessages() {
    MSG msg;
    // A WM_QUIT taken here is remembered in terminated_, so the main loop
    // still ends once the current handler returns.
    while (!terminated_ && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!Dispatch(msg)) break;
    }
}

void TApplication::Terminate() {
    ::PostQuitMessage(0);
}

std::string TApplication::ExeName() const {
    // Asked as Unicode: the ANSI name writes a character of the folder that the
    // code page cannot spell as "?" or as a look-alike, another folder's name.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return ExactAnsi(path).value_or(std::string());
        }
        path.resize(path.size() * 2);
    }
}

void TApplication::MessageDlg(std::string_view text) {
    const std::string message(text);
    ::MessageBoxA(Handle(), message.c_str(), Title.c_str(), MB_OK);
}

void TApplication::HaltWithMessage(std::string_view text, UINT exitCode) {
    halting_ = true;
    if (!OnVisibleStation()) ::ExitProcess(exitCode);
    MessageDlg(text);
    ::ExitProcess(exitCode);
}

// ------------------------------------------------------------ window station

bool IsVisibleStation(HWINSTA station) {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!station || !::GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool OnVisibleStation() {
    // A process keeps the station it was started on: this program never changes it.
    static const bool visible = IsVisibleStation(::GetProcessWindowStation());
    return visible;
}

}  // namespace winui
