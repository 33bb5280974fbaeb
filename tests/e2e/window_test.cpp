// The main window as a user sees it, and closing it before the job starts.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace e2e {
namespace {

TEST(Window, ShowsBothValuesCentredAtItsDesignSize) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(dpi, 96) << "the design size holds at 96 DPI";

    WorkDir work;
    // Given without its separator: the box shows the directory as watched.
    Vorla vorla(work, work.Expand("{W}\\spool 1000"));
    HWND window = vorla.WaitMainWindow();
    ASSERT_NE(window, nullptr);
    const MainWindowView view = ReadMainWindow(window);

    EXPECT_EQ(view.caption, "vorla");
    EXPECT_EQ(view.outer.right - view.outer.left, 515);
    EXPECT_EQ(view.outer.bottom - view.outer.top, 134);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(view.outer.left, std::max(0, (screenWidth - 515) / 2));
    EXPECT_EQ(view.outer.top, std::max(0, (screenHeight - 134) / 2));
    EXPECT_EQ(view.edits, (std::vector<std::string>{work.Spool(), "1000"}));
    std::vector<std::string> labels = view.labels;
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"Path:", "Size Mb:"}));

    EXPECT_EQ(vorla.WaitExit(), 0) << "the job closes the window by itself";
}

// The box with the keyboard focus in the window's thread, seen from outside.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

HWND WaitFocus(HWND window, HWND expected) {
    for (int i = 0; i < 100 && FocusOf(window) != expected; ++i) Sleep(10);
    return FocusOf(window);
}

TEST(Window, PathBoxHasTheFocusAndTabMovesToTheSizeBox) {
    WorkDir work;
    Vorla vorla(work, work.Expand("{W}\\spool\\ 1000"));
    HWND window = vorla.WaitMainWindow();
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);

    EXPECT_EQ(WaitFocus(window, PathBox(window)), PathBox(window));
    PostMessageA(PathBox(window), WM_KEYDOWN, VK_TAB, 0);
    PostMessageA(PathBox(window), WM_KEYUP, VK_TAB, 0);
    EXPECT_EQ(WaitFocus(window, SizeBox(window)), SizeBox(window));

    EXPECT_EQ(vorla.WaitExit(), 0);
}

TEST(Window, ClosedBeforeTheFirstTickEndsWithoutTheJob) {
    WorkDir work;
    MakeFile(work.Spool() + "a.dat", 2000000);
    const Tree spool = ListTree(work.Spool());
    const Tree outside = work.Outside();

    // Limit 0: a job that ran anyway would delete a.dat.
    Vorla vorla(work, work.Expand("{W}\\spool\\ 0"));
    HWND window = vorla.WaitMainWindow();
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(vorla.WaitExit(), 0);

    std::vector<std::string> expected = {"path = " + work.Spool(), "size = 0"};
    for (const std::string& s : ShutDownBlock(2)) expected.push_back(s);
    EXPECT_EQ(LastRunTexts(ReadLogLines(work.Log())), expected);
    EXPECT_EQ(ListTree(work.Spool()), spool);
    EXPECT_EQ(work.Outside(), outside);
}

}  // namespace
}  // namespace e2e
