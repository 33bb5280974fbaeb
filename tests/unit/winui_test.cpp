// The window layer's one decision about where it runs: whether a person can
// see its boxes.
#include <gtest/gtest.h>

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

}  // namespace
