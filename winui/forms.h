#pragma once
// A small window layer over Win32: just the application object, a top-level
// form, labels, edit boxes, a message timer and the message box this program
// needs. Names follow the desktop framework the program was designed against.
// The system's text (code page, regional settings) comes with it.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handles.h"
#include "systemtext.h"

namespace winui {

// Owns the components created through it and destroys them, last first, with itself.
class TComponent {
public:
    explicit TComponent(TComponent* owner) : owner_(owner) {}
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string Name;
    TComponent* Owner() const { return owner_; }

    // Creates a component owned by this one.
    template <typename T, typename... Args>
    T* CreateComponent(Args&&... args) {
        auto component = std::make_unique<T>(this, std::forward<Args>(args)...);
        T* raw = component.get();
        components_.push_back(std::move(component));
        return raw;
    }

protected:
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<std::unique_ptr<TComponent>> components_;
};

// Positions and sizes in pixels at 96 pixels per inch.
struct TBounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TTimer;

class TForm : public TComponent {
public:
    // Creates the window, hidden. `outer` is the window's outer size at 96 DPI.
    TForm(const char* className, const char* caption, TBounds outer);
    ~TForm() override;

    HWND Handle() const { return hwnd_; }

    // Scales a design length by the screen's pixels per inch.
    int Scale(int designPixels) const;
    HFONT Font() const { return font_.get(); }

    // Shows the window centred once on the primary screen.
    void ShowCentred();

    // Runs the close handler; any action but caNone ends the application when
    // this is the main form. The window itself stays until the program ends.
    void Close();

    std::function<void()> OnCreate;
    std::function<void(TCloseAction&)> OnClose;

    void DoCreate();

private:
    friend class TTimer;
    static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
    // True when it has set the focus itself.
    bool OnActivate(WORD state, bool minimised);
    void OnTimerMessage(UINT_PTR id);

    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    unique_hfont font_;
    std::vector<TTimer*> timers_;
    HWND focused_ = nullptr;
};

// A child control of a form, placed by its design bounds.
class TControl : public TComponent {
public:
    HWND Handle() const { return hwnd_; }
    // The text in the system code page; nothing when a character of it has no
    // exact form there.
    std::optional<std::string> Text() const;
    void SetText(const std::string& text);

protected:
    // A Unicode control keeps any text it is given as it is; an ANSI one would
    // keep a character outside the code page as "?" or a look-alike.
    enum class TTextKind { Ansi, Unicode };
    TControl(TComponent* owner, TForm& parent, const char* windowClass, TTextKind kind, DWORD style, DWORD exStyle,
             TBounds bounds, const std::string& text);
    ~TControl() override;

private:
    HWND hwnd_ = nullptr;
    TTextKind kind_;
};

class TLabel : public TControl {
public:
    TLabel(TComponent* owner, TForm& parent, TBounds bounds, const std::string& caption);
};

// A single-line edit box holding Unicode text; Tab moves between boxes in
// creation order.
class TEdit : public TControl {
public:
    TEdit(TComponent* owner, TForm& parent, TBounds bounds, const std::string& text);
    void SetReadOnly(bool readOnly);
};

// A message timer on the form's window: its ticks are handled by whichever
// message loop runs on the thread, a modal box's included.
class TTimer : public TComponent {
public:
    TTimer(TComponent* owner, TForm& form, UINT intervalMs);
    ~TTimer() override;

    bool Enabled() const { return enabled_; }
    // Enabling, and attaching the handler, arm the timer. When the system
    // gives no timer, both throw std::runtime_error, as a form that cannot be
    // made does: a window waiting for a tick that never comes would wait for ever.
    void SetEnabled(bool enabled);
    void SetOnTimer(std::function<void()> handler);

    // Sets the system's timer on a window; false when it could not. A plain
    // function, set before any code runs; tests replace it to see a failure.
    using TSetSystemTimer = bool (*)(HWND window, UINT_PTR id, UINT intervalMs);
    static TSetSystemTimer SetSystemTimer;

private:
    friend class TForm;
    void Update();
    void Fire();

    TForm& form_;
    UINT interval_;
    bool enabled_ = true;
    bool armed_ = false;
    std::function<void()> onTimer_;
};

class TApplication {
public:
    TApplication() = default;
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize();
    std::string Title;

    // Creates a form; the first one becomes the main form. Its create handler runs here.
    template <typename T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>();
        reference = form.get();
        if (!mainForm_) mainForm_ = form.get();
        forms_.push_back(std::move(form));
        reference->DoCreate();
    }

    // Shows the main form and handles messages until the application terminates.
    void Run();
    // Handles every pending message of the thread, then returns.
    void ProcessMessages();
    // Asks the message loop to end.
    void Terminate();

    TForm* MainForm() const { return mainForm_; }
    HWND Handle() const { return mainForm_ ? mainForm_->Handle() : nullptr; }
    // The program file's full name; empty when the code page cannot spell it exactly.
    std::string ExeName() const;

    // The modal message box: no icon, the title as caption, one OK button.
    void MessageDlg(std::string_view text);

    // Shows the box, then ends the process once it is dismissed. From the moment
    // the box appears no handler of the program runs any more. On a window
    // station nobody can see, the process ends at once, without the box.
    [[noreturn]] void HaltWithMessage(std::string_view text, UINT exitCode);
    bool Halting() const { return halting_; }

    // The process's exit code once the message loop has ended normally.
    int ExitCode = 0;

private:
    bool Dispatch(MSG& msg);

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool halting_ = false;
};

extern TApplication Application;

// A window station that a person can see: the interactive one. A task run
// whether its user is logged on or not gets a station of its own, where a box
// would wait for ever. False when the station's flags cannot be read.
bool IsVisibleStation(HWINSTA station);
// The same for this process's station, asked once.
bool OnVisibleStation();

}  // namespace winui
