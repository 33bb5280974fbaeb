// The window layer's decisions about where it runs and what it waits for:
// whether a person can see its boxes, and a timer the system refuses.
#include <gtest/gtest.h>

#include <stdexcept>

#include "winui/forms.h"

namespace {

TEST(WinuiStation, OnlyTheInteractiveStationIsVisible) {
    // The tests run on the display's own station, as a logged-on user's program does.
    EXPECT_TRUE(winui::IsVisibleStation(::GetProcessWindowStation()));
    EXPECT_TRUE(winui::OnVisibleStation());
    // A station of its own, as a task run whether its user is logged on or not gets one.
    HWINSTA hidden = ::CreateWindowStationA(nullptr, 0, WINSTA_ALL_ACCESS, nullptr);
    ASSERT_NE(hidden, nullptr) << ::GetLastError();
    EXPECT_FALSE(winui::IsVisibleStation(hidden));
    ::CloseWindowStation(hidden);
    EXPECT_FALSE(winui::IsVisibleStation(nullptr));
}

// A timer that the system refuses ends the start as a window that cannot be
// made does, instead of leaving a window that waits for a tick for ever.
class WinuiTimer : public ::testing::Test {
protected:
    void SetUp() override { saved_ = winui::TTimer::SetSystemTimer; }
    void TearDown() override { winui::TTimer::SetSystemTimer = saved_; }

    static bool Refused(HWND, UINT_PTR, UINT) { return false; }

    winui::TForm form_{"WinuiTimerTest", "timer", {0, 0, 200, 100}};

private:
    winui::TTimer::TSetSystemTimer saved_ = nullptr;
};

TEST_F(WinuiTimer, RefusedTimerThrowsWhenArmedByHandlerOrByEnabling) {
    winui::TTimer::SetSystemTimer = Refused;
    auto* byHandler = form_.CreateComponent<winui::TTimer>(form_, 2000);
    EXPECT_THROW(byHandler->SetOnTimer([] {}), std::runtime_error);

    auto* byEnabling = form_.CreateComponent<winui::TTimer>(form_, 2000);
    byEnabling->SetEnabled(false);
    byEnabling->SetOnTimer([] {});  // disabled: nothing to arm yet
    EXPECT_THROW(byEnabling->SetEnabled(true), std::runtime_error);
}

TEST_F(WinuiTimer, ArmedTimerTicksThroughTheMessageLoop) {
    auto* timer = form_.CreateComponent<winui::TTimer>(form_, 10);
    int ticks = 0;
    timer->SetOnTimer([&] {
        ++ticks;
        timer->SetEnabled(false);
    });
    const DWORD start = ::GetTickCount();
    MSG msg;
    while (ticks == 0 && ::GetTickCount() - start < 5000) {
        if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&msg);
        } else {
            ::Sleep(1);
        }
    }
    EXPECT_EQ(ticks, 1);
}

}  // namespace
