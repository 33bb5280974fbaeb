// The main window at other screen densities: run once in a 96-DPI prefix,
// where it records what the boxes measure, and once in a 144-DPI prefix, where
// every length must be one and a half times as long and the layout must still
// hold together.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

constexpr int kDesignDpi = 96;

// A rectangle in pixels, relative to the form's client area.
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    double CentreY() const { return top + height / 2.0; }
};

struct EditLayout {
    const char* name;
    Box design;  // at 96 DPI, from the window's layout
    Box outer;   // the box's window rectangle
    SIZE client{};
};

struct Layout {
    int dpi = 0;
    SIZE formClient{};
    EditLayout edits[2] = {{"e_path", {80, 24, 393, 21}, {}, {}}, {"e_size", {80, 48, 121, 21}, {}, {}}};
    Box labels[2];  // "Path:" beside e_path, "Size Mb:" beside e_size
};

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

Box ChildBox(HWND form, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

HWND LabelCalled(HWND form, const std::string& caption) {
    for (HWND label : ChildrenOfClass(form, "Static")) {
        if (TextOf(label) == caption) return label;
    }
    ADD_FAILURE() << "no label \"" << caption << "\"";
    return nullptr;
}

// Starts vorla.exe, measures its window before the job starts, and closes it.
Layout MeasureWindow() {
    Layout layout;
    layout.dpi = ScreenDpi();
    WorkDir work;
    Vorla vorla(work, work.Expand("{W}\\spool\\ 1000"));
    HWND form = vorla.WaitMainWindow();
    if (!form) return layout;

    RECT client{};
    GetClientRect(form, &client);
    layout.formClient = {client.right, client.bottom};
    const HWND edits[2] = {PathBox(form), SizeBox(form)};
    for (int i = 0; i < 2; ++i) {
        if (!edits[i]) {
            ADD_FAILURE() << "the window does not have its two edit boxes";
            break;
        }
        layout.edits[i].outer = ChildBox(form, edits[i]);
        RECT r{};
        GetClientRect(edits[i], &r);
        layout.edits[i].client = {r.right, r.bottom};
    }
    const char* captions[2] = {"Path:", "Size Mb:"};
    for (int i = 0; i < 2; ++i) {
        if (HWND label = LabelCalled(form, captions[i])) layout.labels[i] = ChildBox(form, label);
    }

    PostMessageA(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(vorla.WaitExit(), 0);
    return layout;
}

std::string BaselinePath() {
    return EnvPath("VORLA_DPI_BASELINE");
}

// Labels and boxes hold together at any density: each label sits left of its
// box without touching it, level with it, and everything lies inside the form.
void ExpectLayoutHolds(const Layout& layout) {
    for (int i = 0; i < 2; ++i) {
        const Box& label = layout.labels[i];
        const Box& box = layout.edits[i].outer;
        SCOPED_TRACE(layout.edits[i].name);
        EXPECT_GT(label.width, 0);
        EXPECT_LT(label.Right(), box.left) << "the label runs into its box";
        EXPECT_LE(std::abs(label.CentreY() - box.CentreY()), 1.5 * layout.dpi / kDesignDpi)
            << "label and box are not level";
        for (const Box& b : {label, box}) {
            EXPECT_GE(b.left, 0);
            EXPECT_GE(b.top, 0);
            EXPECT_LE(b.Right(), layout.formClient.cx) << "cut off at the right";
            EXPECT_LE(b.Bottom(), layout.formClient.cy) << "cut off at the bottom";
        }
    }
    EXPECT_LE(layout.labels[0].Bottom(), layout.labels[1].top) << "the labels overlap";
    EXPECT_LE(layout.edits[0].outer.Bottom(), layout.edits[1].outer.top) << "the boxes overlap";
}

TEST(DpiLayout, At96DpiTheBoxesHaveTheirDesignBounds) {
    const Layout layout = MeasureWindow();
    ASSERT_EQ(layout.dpi, kDesignDpi) << "this case runs in a 96-DPI prefix";
    std::ofstream baseline(BaselinePath(), std::ios::trunc);
    for (const EditLayout& edit : layout.edits) {
        SCOPED_TRACE(edit.name);
        EXPECT_EQ(edit.outer.left, edit.design.left);
        EXPECT_EQ(edit.outer.top, edit.design.top);
        EXPECT_EQ(edit.outer.width, edit.design.width);
        EXPECT_EQ(edit.outer.height, edit.design.height);
        EXPECT_GT(edit.client.cx, 0);
        EXPECT_GT(edit.client.cy, 0);
        baseline << edit.name << ' ' << edit.client.cx << ' ' << edit.client.cy << '\n';
    }
    ExpectLayoutHolds(layout);
    ASSERT_TRUE(baseline.flush()) << "cannot write " << BaselinePath();
}

TEST(DpiLayout, At144DpiEveryBoxIsOneAndAHalfTimesAsLarge) {
    const Layout layout = MeasureWindow();
    ASSERT_EQ(layout.dpi, 144) << "this case runs in a 144-DPI prefix";
    const double scale = 1.5;

    std::ifstream baseline(BaselinePath());
    ASSERT_TRUE(baseline) << "no 96-DPI measurement in " << BaselinePath();
    for (const EditLayout& edit : layout.edits) {
        SCOPED_TRACE(edit.name);
        std::string name;
        SIZE at96{};
        ASSERT_TRUE(baseline >> name >> at96.cx >> at96.cy) << "the 96-DPI measurement is incomplete";
        ASSERT_EQ(name, edit.name);
        EXPECT_LE(std::abs(edit.client.cx - scale * at96.cx), 1.0)
            << "client width " << edit.client.cx << " at 144 DPI, " << at96.cx << " at 96 DPI";
        EXPECT_LE(std::abs(edit.client.cy - scale * at96.cy), 1.0)
            << "client height " << edit.client.cy << " at 144 DPI, " << at96.cy << " at 96 DPI";
        EXPECT_LE(std::abs(edit.outer.left - scale * edit.design.left), 1.0) << "left " << edit.outer.left;
        EXPECT_LE(std::abs(edit.outer.top - scale * edit.design.top), 1.0) << "top " << edit.outer.top;
    }
    ExpectLayoutHolds(layout);
}

}  // namespace
}  // namespace e2e
