// Screens and their work areas (no Qt): which screen a rectangle, window or
// point lies on, the primary screen's work area, and top-level windows the
// layer places (dialogs, centred windows, maximised frames) kept inside the
// work area of their screen on a small screen with a panel beside a larger
// one with a dock.

#include "RecordingWindow.h"

#include "platform/afx/AfxDialog.h"
#include "support/RectPrinting.h"

#include <gtest/gtest.h>

using platform::core::ScreenArea;
using platform::core::StandaloneHost;

namespace {

constexpr UINT kTemplate = 610; // 200 x 120 dialog units: 300 x 195 pixels

// The smallest screen supported with a panel 30 pixels high along its top,
// and right of it a larger screen with a dock 40 pixels high at its bottom.
const RECT kSmall{0, 0, 1366, 768};
const RECT kSmallWork{0, 30, 1366, 768};
const RECT kLarge{1366, 0, 3286, 1080};
const RECT kLargeWork{1366, 0, 3286, 1040};

bool Inside(const RECT& r, const RECT& area)
{
    return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

RECT WorkOf(HMONITOR monitor)
{
    MONITORINFO info;
    return GetMonitorInfoW(monitor, &info) ? info.rcWork : RECT{-1, -1, -1, -1};
}

class PlatformScreens : public ::testing::Test {
protected:
    PlatformScreens()
    {
        host.screens = {ScreenArea{kSmall, kSmallWork}, ScreenArea{kLarge, kLargeWork}};
        DialogTemplate t;
        t.id = kTemplate;
        t.size = {200, 120};
        t.caption = u"Placed";
        EXPECT_TRUE(platform::RegisterDialogTemplate(t));
    }
    // A dialog made over an owner standing at `owner` (none when empty):
    // where the layer put it.
    RECT DialogOver(const RECT& owner)
    {
        RecordingWindow window;
        if (owner.right > owner.left) {
            EXPECT_TRUE(window.CreateTop(owner));
        }
        CDialog dialog(kTemplate, window.m_hWnd ? &window : nullptr);
        EXPECT_TRUE(dialog.Create(kTemplate, window.m_hWnd ? &window : nullptr));
        RECT placed{};
        dialog.GetWindowRect(&placed);
        dialog.DestroyWindow();
        return placed;
    }

    StandaloneHost host;
};

} // namespace

TEST_F(PlatformScreens, ARectangleLiesOnTheScreenHoldingMostOfItElseTheNearest)
{
    const HMONITOR small = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL);
    const HMONITOR large = MonitorFromPoint({2000, 500}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, large);
    struct Case {
        const char* what;
        RECT rect;
        DWORD flags;
        HMONITOR expected;
    };
    const Case cases[] = {
        {"on the small screen", {100, 100, 600, 500}, MONITOR_DEFAULTTONULL, small},
        {"mostly on the large one", {1200, 100, 1900, 500}, MONITOR_DEFAULTTONULL, large},
        {"mostly on the small one", {900, 100, 1500, 500}, MONITOR_DEFAULTTONULL, small},
        {"below the small one", {100, 900, 600, 1000}, MONITOR_DEFAULTTONEAREST, small},
        {"far right of both", {5000, 100, 5500, 500}, MONITOR_DEFAULTTONEAREST, large},
        {"off every screen, none asked for", {5000, 100, 5500, 500}, MONITOR_DEFAULTTONULL, nullptr},
        {"off every screen, the primary asked for", {5000, 100, 5500, 500}, MONITOR_DEFAULTTOPRIMARY, small},
        {"a saved place of 0, 0, 0, 0", {0, 0, 0, 0}, MONITOR_DEFAULTTONEAREST, small},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitorFromRect(&c.rect, c.flags), c.expected) << c.what;

    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfoW(large, &info));
    EXPECT_EQ(info.rcMonitor, kLarge);
    EXPECT_EQ(info.rcWork, kLargeWork);
    EXPECT_EQ(info.dwFlags, 0u);
    ASSERT_TRUE(GetMonitorInfoW(small, &info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_FALSE(GetMonitorInfoW(nullptr, &info));

    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work, kSmallWork) << "the primary screen's";
    EXPECT_EQ(GetSystemMetrics(SM_CXMAXIMIZED), 1366);
    EXPECT_EQ(GetSystemMetrics(SM_CYMAXIMIZED), 738);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);

    RecordingWindow window;
    ASSERT_TRUE(window.CreateTop({3000, 900, 3200, 1000}));
    EXPECT_EQ(WorkOf(MonitorFromWindow(window.m_hWnd, MONITOR_DEFAULTTONEAREST)), kLargeWork);
}

// A dialog centred over its owner stays inside the work area of the screen
// it lands on: never under the panel or the dock, never across a screen's
// edge; without an owner it is centred in the primary screen's work area.
TEST_F(PlatformScreens, DialogsOpenInsideTheWorkAreaOfTheirScreen)
{
    struct Case {
        const char* what;
        RECT owner;
        RECT work;
    };
    const Case cases[] = {
        {"an owner under the panel", {100, 0, 500, 100}, kSmallWork},
        {"an owner at the small screen's bottom", {200, 700, 1000, 900}, kSmallWork},
        {"an owner over the dock of the large screen", {2800, 950, 3286, 1080}, kLargeWork},
        {"an owner far off every screen", {-900, -900, -700, -800}, kSmallWork},
        {"no owner", {}, kSmallWork},
    };
    for (const Case& c : cases) {
        const RECT placed = DialogOver(c.owner);
        EXPECT_TRUE(Inside(placed, c.work))
            << c.what << ": " << ::testing::PrintToString(placed) << " outside " << ::testing::PrintToString(c.work);
        EXPECT_EQ(placed.right - placed.left, 302) << c.what; // 300 x 195 within a one-pixel border
    }
    EXPECT_EQ(DialogOver({}), (RECT{532, 300, 834, 497})) << "centred in the primary work area";
}

// A top-level window the framework centres, and a frame maximised by the
// layer (no window manager), keep to the work area of their screen.
TEST_F(PlatformScreens, CentredAndMaximisedWindowsKeepToTheWorkArea)
{
    RecordingWindow owner, centred;
    ASSERT_TRUE(owner.CreateTop({1300, 700, 1500, 900}));
    ASSERT_TRUE(centred.CreateTop({0, 0, 400, 300}));
    centred.CenterWindow(&owner);
    RECT rect{};
    centred.GetWindowRect(&rect);
    EXPECT_TRUE(Inside(rect, kSmallWork) || Inside(rect, kLargeWork)) << ::testing::PrintToString(rect);

    RecordingWindow frame;
    ASSERT_TRUE(frame.CreateTop({1500, 100, 2500, 700}, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    frame.ShowWindow(SW_MAXIMIZE);
    frame.GetWindowRect(&rect);
    EXPECT_EQ(rect, kLargeWork) << "the large screen's work area, dock left free";
}
