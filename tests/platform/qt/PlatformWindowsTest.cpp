// Windows on the Qt back end, headless: geometry, state, input translation,
// capture, cursors, polling loops ended by scripted input, the paint model
// with retained surfaces, and calls from worker threads.

#include "../core/RecordingWindow.h"
#include "platform/afx/AfxDC.h"
#include "platform/testing/Headless.h"
#include "platform/testing/ProgramLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

namespace core = platform::core;
namespace pt = platform::testing;

namespace {

// Paints its client area in one colour, counting paints and erases.
class Painted : public RecordingWindow {
public:
    // OnPaint fills with this colour. The tests change it and repaint to see which pixels were
    // painted again.
    COLORREF colour = RGB(10, 20, 30);
    BOOL erased = FALSE;

protected:
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        // fErase is still TRUE only if the background was not erased. With OnEraseBkgnd returning
        // TRUE it records FALSE.
        erased = dc.m_ps.fErase;
        CRect client;
        GetClientRect(client);
        dc.FillSolidRect(client, colour);
    }
    // Returning TRUE reports the background as erased without drawing anything.
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Painted, RecordingWindow)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

class PlatformWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::Init();
        // The top window is a borderless popup at screen (100,50)-(500,350). Screen points in the
        // tests below are worked out from this origin.
        ASSERT_TRUE(top.CreateEx(0, u"Top", u"", WS_POPUP | WS_VISIBLE, CRect(100, 50, 500, 350), nullptr, 0));
        pt::Pump();
        // Messages from creation are cleared so every test counts from zero.
        top.log.clear();
    }
    Painted top;
};

TEST_F(PlatformWindows, GeometryInClientAndScreenCoordinatesWithBorders)
{
    Painted child;
    // The child is at (10,20) in top's client area, so its window starts at screen (110,70). Each
    // side loses one pixel to WS_BORDER and two to WS_EX_CLIENTEDGE.
    ASSERT_TRUE(child.CreateEx(WS_EX_CLIENTEDGE, u"Child", u"", WS_CHILD | WS_VISIBLE | WS_BORDER,
                               CRect(10, 20, 110, 70), &top, 5));
    CRect window, client;
    child.GetWindowRect(window);
    child.GetClientRect(client);
    EXPECT_EQ(window, CRect(110, 70, 210, 120));
    EXPECT_EQ(client, CRect(0, 0, 94, 44)) << "a one-pixel border and a two-pixel client edge on each side";
    CPoint p(0, 0);
    child.ClientToScreen(&p);
    // The client origin is the window origin plus 1 + 2 on each axis: 110+3 = 113 and 70+3 = 73.
    EXPECT_EQ(p, CPoint(113, 73));
    // (150,100) lies inside the child's screen rectangle (110,70)-(210,120). (105,55) lies only
    // inside top.
    EXPECT_EQ(WindowFromPoint({150, 100}), child.m_hWnd);
    EXPECT_EQ(WindowFromPoint({105, 55}), top.m_hWnd);
    EXPECT_EQ(GetDlgItem(top.m_hWnd, 5), child.m_hWnd);
    EXPECT_EQ(GetSystemMetrics(SM_CXMAXIMIZED), 1920);
    child.log.clear();
    child.MoveWindow(0, 0, 200, 60);
    EXPECT_EQ(child.Messages(WM_SIZE, WM_SIZE), std::vector<UINT>{}) << "creation chatter is not recorded";
    child.GetClientRect(client);
    // 200 by 60 minus three pixels on each side gives 194 by 54.
    EXPECT_EQ(client, CRect(0, 0, 194, 54));
}

TEST_F(PlatformWindows, TheLayerKeepsItsOwnEnabledBitAndStacking)
{
    RecordingWindow child;
    ASSERT_TRUE(child.CreateChild(&top, 1));
    // Only top's own enabled bit changes, so the child keeps its WS_DISABLED style clear and
    // IsWindowEnabled still answers TRUE.
    top.EnableWindow(FALSE);
    EXPECT_FALSE(top.IsWindowEnabled());
    EXPECT_TRUE(child.IsWindowEnabled()) << "a child of a disabled window stays enabled for IsWindowEnabled";
    EXPECT_EQ(child.GetStyle() & WS_DISABLED, 0u);
    // Input to a window under a disabled one goes nowhere.
    pt::SystemMouse(pt::MouseAction::Press, {105, 55});
    pt::SystemMouse(pt::MouseAction::Release, {105, 55});
    EXPECT_EQ(child.Count(WM_LBUTTONDOWN), 0u);
    top.EnableWindow(TRUE);

    Painted second;
    // second overlaps top around (350,250) and, being newer, lies above it.
    ASSERT_TRUE(second.CreateEx(0, u"Second", u"", WS_POPUP | WS_VISIBLE, CRect(300, 200, 400, 300), nullptr, 0));
    EXPECT_EQ(WindowFromPoint({350, 250}), second.m_hWnd);
    // Raising top to HWND_TOP puts it above second at that point and makes it the active window.
    top.SetWindowPos(reinterpret_cast<CWnd*>(HWND_TOP), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({350, 250}), top.m_hWnd);
    EXPECT_EQ(GetActiveWindow(), top.m_hWnd);
    // second becomes topmost without taking activation. Raising top again afterwards does not lift
    // it over a topmost window.
    second.SetWindowPos(reinterpret_cast<CWnd*>(HWND_TOPMOST), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    top.SetWindowPos(reinterpret_cast<CWnd*>(HWND_TOP), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({350, 250}), second.m_hWnd) << "a topmost window stays above";
}

// The active window that goes hands the activation on as a desktop does:
// to its owner, else to the topmost window that can be worked in (not a
// hidden, disabled or tool window), so what follows the active window (the
// palettes) follows the one now active. A window that was not active
// changes nothing.
TEST_F(PlatformWindows, DestroyingTheActiveWindowActivatesItsOwnerOrTheNextWindow)
{
    // Every window gets the same rectangle, so they all overlap. The style and extended style
    // decide whether a window can take activation.
    const auto make = [](Painted& window, DWORD exStyle, DWORD style, CWnd* owner) {
        ASSERT_TRUE(window.CreateEx(exStyle, u"W", u"", WS_POPUP | style, CRect(120, 60, 220, 160), owner, 0));
    };
    Painted owned, other;
    make(other, 0, WS_VISIBLE, nullptr);
    // owned is created last, so it becomes active, with top as its owner.
    make(owned, 0, WS_VISIBLE, &top);
    ASSERT_EQ(GetActiveWindow(), owned.m_hWnd);
    owned.DestroyWindow();
    EXPECT_EQ(GetActiveWindow(), top.m_hWnd) << "the owner, though another window is above it";

    Painted tool, hidden, disabled, active;
    // tool, hidden and disabled each fail one test for taking activation. active is created last
    // and becomes active.
    make(tool, WS_EX_TOOLWINDOW, WS_VISIBLE, nullptr);
    make(hidden, 0, 0, nullptr);
    make(disabled, 0, WS_VISIBLE | WS_DISABLED, nullptr);
    make(active, 0, WS_VISIBLE, nullptr);
    ASSERT_EQ(GetActiveWindow(), active.m_hWnd);
    // The windows above other are each passed over, so activation falls to other.
    active.DestroyWindow();
    EXPECT_EQ(GetActiveWindow(), other.m_hWnd) << "the topmost window that can take it";

    tool.DestroyWindow();
    EXPECT_EQ(GetActiveWindow(), other.m_hWnd) << "an inactive window that goes changes nothing";
}

TEST_F(PlatformWindows, SystemInputBecomesMessagesInClientCoordinates)
{
    RecordingWindow child;
    // The child covers screen (110,60)-(210,110), so the screen point (130,75) is client (20,15).
    ASSERT_TRUE(child.CreateChild(&top, 1, CRect(10, 10, 110, 60)));
    pt::Pump();
    child.log.clear();
    pt::SystemMouse(pt::MouseAction::Move, {130, 75});
    pt::SystemMouse(pt::MouseAction::Press, {130, 75});
    pt::SystemMouse(pt::MouseAction::Release, {130, 75});
    // A double click arrives as two press and release pairs, and the second press becomes
    // WM_LBUTTONDBLCLK.
    pt::SystemMouse(pt::MouseAction::DoubleClick, {130, 75});
    EXPECT_GE(child.Count(WM_SETCURSOR), 1u) << "a move asks the window under the pointer for its cursor";
    std::vector<UINT> got;
    for (const Received& r : child.log) {
        // Cursor questions and repeated moves are dropped, so the check does not depend on how
        // many moves one action produces.
        if (r.message == WM_SETCURSOR || (r.message == WM_MOUSEMOVE && !got.empty() && got.back() == WM_MOUSEMOVE))
            continue;
        got.push_back(r.message);
    }
    // Every window takes double clicks: the second press of a pair is one.
    EXPECT_EQ(got, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                      WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    const auto down =
        std::find_if(child.log.begin(), child.log.end(), [](const Received& r) { return r.message == WM_LBUTTONDOWN; });
    ASSERT_NE(down, child.log.end());
    // 130-110 = 20 and 75-60 = 15: the point is given relative to the child's client origin.
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 20);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 15);
    EXPECT_EQ(down->wParam & MK_LBUTTON, MK_LBUTTON);
}

TEST_F(PlatformWindows, CaptureRoutesMovesOutsideTheWindowInItsClientCoordinates)
{
    RecordingWindow bar, other;
    // bar's client origin is screen (110,60). other covers screen (300,60)-(400,160).
    ASSERT_TRUE(bar.CreateChild(&top, 1, CRect(10, 10, 30, 110)));
    ASSERT_TRUE(other.CreateChild(&top, 2, CRect(200, 10, 300, 110)));
    pt::Pump();
    bar.SetCapture();
    EXPECT_EQ(CWnd::GetCapture(), &bar);
    pt::SystemMouse(pt::MouseAction::Move, {350, 100}); // over `other`
    pt::SystemMouse(pt::MouseAction::Move, {50, 20});   // outside every window
    ASSERT_EQ(bar.Count(WM_MOUSEMOVE), 2u);
    EXPECT_EQ(other.Count(WM_MOUSEMOVE), 0u);
    const Received& last = bar.log.back();
    // Captured moves are still relative to bar's origin: 50-110 = -60 and 20-60 = -40, values that
    // lie outside the window.
    EXPECT_EQ(GET_X_LPARAM(last.lParam), 50 - 110);
    EXPECT_EQ(GET_Y_LPARAM(last.lParam), 20 - 60);
    EXPECT_EQ(bar.Count(WM_SETCURSOR), 0u) << "no cursor questions while captured";
    ReleaseCapture();
    EXPECT_EQ(bar.Count(WM_CAPTURECHANGED), 1u);
    // Once capture is released, the move goes to the window under the pointer again.
    pt::SystemMouse(pt::MouseAction::Move, {360, 100});
    EXPECT_EQ(other.Count(WM_MOUSEMOVE), 1u);
}

TEST_F(PlatformWindows, CursorQuestionsAndAHiddenCursor)
{
    int asked = 0;
    // The hook stands in for top's WM_SETCURSOR handling. Returning TRUE tells the caller the
    // cursor is set, here to none.
    top.hooks[WM_SETCURSOR] = [&](WPARAM, LPARAM lp) {
        ++asked;
        // HTCLIENT in the low word of lParam says the pointer is over the client area.
        EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(lp)), HTCLIENT);
        SetCursor(nullptr);
        return LRESULT{TRUE};
    };
    // Puts the pointer at (150,60), which is inside top's client area, before the SetCursorPos
    // call.
    pt::Input().SetCurrent({POINT{150, 60}});
    SetCursorPos(150, 60); // in place: no move, yet the window is asked again
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(pt::CursorVisible(top.m_hWnd));
    // After this second call, which moves the pointer to (160,60), the window has been asked only
    // once.
    SetCursorPos(160, 60);
    EXPECT_EQ(asked, 1);
}

TEST_F(PlatformWindows, ScriptedInputEndsEveryPollingLoop)
{
    // A drag loop that pumps, one that never does: both end when the script does.
    pt::ScriptInput({{POINT{110, 60}, true}, {POINT{120, 60}, true}, {POINT{130, 95}, true}});
    // Each script entry is a screen point and whether the left button is down. The first loop
    // reads one entry per round.
    std::vector<POINT> seen;
    // The high bit 0x8000 means the button is down. The loop ends only when the script is used up
    // and the button reads up.
    while (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
        POINT p;
        GetCursorPos(&p);
        seen.push_back(p);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], (POINT{130, 95}));
    int spins = 0;
    pt::ScriptInput({{POINT{0, 0}, true}});
    // A negative SHORT is the same high bit. The loop never pumps messages, yet the single entry
    // allows exactly one spin.
    while (GetAsyncKeyState(VK_LBUTTON) < 0)
        ++spins;
    EXPECT_EQ(spins, 1);
    EXPECT_FALSE(GetAsyncKeyState(VK_LBUTTON) & 0x8000) << "an exhausted script answers: all buttons up";
}

TEST_F(PlatformWindows, InvalidationsAccumulateAndTheRedrawTriplePaintsOnceAtOnce)
{
    // Neither call paints anything. The two rectangles add up to an update area whose bounding box
    // is (0,0,60,60).
    top.InvalidateRect(CRect(0, 0, 10, 10), FALSE);
    top.InvalidateRect(CRect(50, 50, 60, 60), TRUE);
    CRect update;
    EXPECT_TRUE(GetUpdateRect(top.m_hWnd, update, FALSE));
    EXPECT_EQ(update, CRect(0, 0, 60, 60));
    EXPECT_EQ(top.Count(WM_PAINT), 0u) << "nothing is painted until asked";
    top.colour = RGB(200, 0, 0);
    // RDW_UPDATENOW paints before returning. The erase is sent while WM_PAINT is being handled,
    // when CPaintDC begins painting, so it is recorded after WM_PAINT.
    top.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(top.Messages(WM_PAINT, WM_ERASEBKGND), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    EXPECT_EQ(top.erased, FALSE) << "the erase handler said it erased";
    // The synchronous paint emptied the update region, so the Pump below adds no second paint.
    EXPECT_FALSE(GetUpdateRect(top.m_hWnd, nullptr, FALSE));
    pt::Pump();
    EXPECT_EQ(top.Count(WM_PAINT), 1u);
    EXPECT_EQ(pt::PixelAt(pt::GrabClient(top.m_hWnd), 200, 100), RGB(200, 0, 0));
}

TEST_F(PlatformWindows, BeginPaintClipsToTheUpdateRegionAndDcDrawingStays)
{
    top.colour = RGB(0, 0, 255);
    // A full repaint first leaves the whole retained surface blue.
    top.RedrawWindow();
    top.colour = RGB(0, 255, 0);
    // Only (10,10)-(20,20) is invalid. OnPaint fills the whole client area green, but only that
    // square changes.
    top.InvalidateRect(CRect(10, 10, 20, 20), FALSE);
    top.UpdateWindow();
    auto shot = pt::GrabClient(top.m_hWnd);
    EXPECT_EQ(pt::PixelAt(shot, 15, 15), RGB(0, 255, 0));
    EXPECT_EQ(pt::PixelAt(shot, 25, 15), RGB(0, 0, 255)) << "painting outside the update region is clipped";
    {
        // A client DC used outside painting writes to the retained surface, and the drawing
        // survives the next Pump.
        CClientDC dc(&top);
        dc.FillSolidRect(CRect(100, 100, 150, 150), RGB(255, 255, 0));
    }
    pt::Pump();
    shot = pt::GrabClient(top.m_hWnd);
    EXPECT_EQ(pt::PixelAt(shot, 120, 120), RGB(255, 255, 0)) << "drawing outside painting stays on the surface";
}

TEST_F(PlatformWindows, AChildsDcReadBackShowsItsParentUnderUndrawnPixels)
{
    top.colour = RGB(0, 0, 255);
    top.RedrawWindow();
    RecordingWindow child; // draws nothing of its own
    // The child covers (20,20)-(60,60) in top's client area and has no paint handler of its own.
    ASSERT_TRUE(child.CreateChild(&top, 1, CRect(20, 20, 60, 60)));
    pt::Pump();
    {
        CClientDC dc(&child);
        dc.FillSolidRect(CRect(0, 0, 10, 10), RGB(255, 0, 0));
        CDC memory;
        ASSERT_TRUE(memory.CreateCompatibleDC(&dc));
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 40, 40));
        CBitmap* old = memory.SelectObject(&bitmap);
        // Copying from the child's DC reads what is seen there: its own red square over the
        // parent's blue.
        memory.BitBlt(0, 0, 40, 40, &dc, 0, 0, SRCCOPY);
        memory.SelectObject(old);
        BITMAP info;
        bitmap.GetBitmap(&info);
        const auto* pixels = static_cast<const std::uint32_t*>(info.bmBits);
        // The bitmap is 40 pixels wide, so pixel (x,y) is at index y*40 + x.
        EXPECT_EQ(pixels[5 * 40 + 5] & 0xFFFFFF, 0xFF0000u) << "the child's own pixel (BGRX)";
        EXPECT_EQ(pixels[30 * 40 + 30] & 0xFFFFFF, 0x0000FFu) << "the parent's blue shows through";
    }
}

TEST_F(PlatformWindows, WorkersMayOnlyCallTheMarshalledFew)
{
    BOOL moved = TRUE, invalidated = FALSE;
    // Starts non-null so the check below shows that GetDC returned null on the worker thread.
    HDC dc = reinterpret_cast<HDC>(1);
    std::thread worker([&] {
        // From the worker, MoveWindow and GetDC are refused. InvalidateRect is carried over to
        // this thread.
        moved = ::MoveWindow(top.m_hWnd, 0, 0, 10, 10, TRUE);
        dc = ::GetDC(top.m_hWnd);
        invalidated = ::InvalidateRect(top.m_hWnd, nullptr, TRUE);
    });
    // invalidated turns TRUE only after the marshalled InvalidateRect has been served by
    // PeekMessage here. A loop without PeekMessage would keep spinning.
    while (invalidated == FALSE) {
        MSG msg;
        PeekMessage(&msg, top.m_hWnd, WM_NULL, WM_NULL, PM_NOREMOVE); // serves the marshalled call
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(moved, FALSE);
    EXPECT_EQ(dc, nullptr);
    CRect window;
    top.GetWindowRect(window);
    EXPECT_EQ(window, CRect(100, 50, 500, 350)) << "the worker never touched the window";
    // The window has an update area, so the worker's invalidation reached it.
    EXPECT_TRUE(GetUpdateRect(top.m_hWnd, nullptr, FALSE));
}

// A window shrunk to no size keeps no pixels, and drawing on it (a panel
// laid out at zero size, a window being closed) draws nothing, without a
// warning from Qt; grown again it is painted afresh.
TEST_F(PlatformWindows, AWindowOfNoSizeIsDrawnOnQuietly)
{
    // Qt warnings are recorded from here on, and each one becomes a test failure at the end.
    pt::RecordQtWarnings();
    Painted child;
    ASSERT_TRUE(child.CreateChild(&top, 5, RECT{10, 10, 110, 60}));
    pt::Pump();
    // The child and then top shrink to 0 by 0, so the client DC below has no pixels to draw on.
    child.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
    top.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
    {
        CClientDC dc(&child);
        dc.FillSolidRect(0, 0, 50, 50, RGB(200, 0, 0));
        dc.MoveTo(0, 0);
        dc.LineTo(40, 30);
        dc.TextOut(2, 2, u"nothing");
    }
    child.Invalidate();
    pt::Pump();
    // Both windows grow back to their old sizes. The Pump then paints the child afresh in its own
    // colour.
    child.SetWindowPos(nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER);
    top.SetWindowPos(nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    pt::Pump();
    EXPECT_EQ(pt::PixelAt(pt::GrabClient(child.m_hWnd), 5, 5), child.colour) << "painted again";
    for (const std::string& warning : pt::RecordedQtWarnings())
        ADD_FAILURE() << warning;
}

// A window closed while the program runs takes its widgets (and their
// surfaces) along, whether the program's loop served its WM_CLOSE itself or
// inside Qt's delivery of the layer's wake. A widget left to a deferred
// deletion, which Qt carries out only from a Qt event loop or a delivery
// below the one that asked for it, stayed until the program ended.
TEST_F(PlatformWindows, AClosedWindowTakesItsWidgetsAlongWhicheverWayTheLoopServedIt)
{
    constexpr int kRounds = 100;
    // The first way lets the program's loop run until the window is gone. The second calls Qt's
    // event processing directly, for at most kRounds rounds.
    const std::pair<const char*, std::function<void(HWND)>> ways[] = {
        {"served by the program's loop", [](HWND closing) { core::RunLoop([&] { return !IsWindow(closing); }); }},
        {"served inside Qt's delivery",
         [](HWND closing) {
             for (int round = 0; round < kRounds && IsWindow(closing); ++round)
                 core::Host()->ProcessEvents();
         }},
    };
    for (const auto& [way, serve] : ways) {
        // The live widget count is taken as a baseline. Creation adds two widgets, and closing
        // must bring the count back to the baseline.
        const std::size_t before = pt::LiveWidgetCount();
        Painted window, child;
        ASSERT_TRUE(window.CreateTop(RECT{0, 0, 300, 200}));
        ASSERT_TRUE(child.CreateChild(&window, 1));
        ASSERT_EQ(pt::LiveWidgetCount(), before + 2);
        const HWND closing = window.m_hWnd;
        // WM_CLOSE is posted, not sent, so the close happens inside serve.
        window.PostMessage(WM_CLOSE);
        serve(closing);
        ASSERT_FALSE(IsWindow(closing)) << way;
        // One more round of event processing, so work deferred by the close can run before the
        // count is checked.
        core::Host()->ProcessEvents(); // the loop's next round
        EXPECT_EQ(pt::LiveWidgetCount(), before) << way;
    }
}

TEST_F(PlatformWindows, KeysGoToTheFocusWindowAndTheWheelToTheWindowUnderThePointer)
{
    RecordingWindow edit;
    ASSERT_TRUE(edit.CreateChild(&top, 3));
    edit.SetFocus();
    pt::Pump();
    EXPECT_EQ(::GetFocus(), edit.m_hWnd);
    pt::SystemKey(VK_RETURN);
    // VK_OEM_4 and VK_NEXT arrive as the same virtual key codes, as the wParam check below shows.
    pt::SystemKey(VK_OEM_4);
    pt::SystemKey(VK_NEXT);
    // Each key produces a down and then an up in the focus window.
    EXPECT_EQ(edit.Messages(WM_KEYDOWN, WM_KEYUP),
              (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP}));
    std::vector<WPARAM> keys;
    for (const Received& r : edit.log) {
        if (r.message == WM_KEYDOWN)
            keys.push_back(r.wParam);
    }
    EXPECT_EQ(keys, (std::vector<WPARAM>{VK_RETURN, VK_OEM_4, VK_NEXT}));

    // The wheel: to the window under the pointer, though another has the
    // keyboard, 120 a notch, the point in screen coordinates; unhandled, it
    // travels up to the parent.
    RecordingWindow list;
    // list lies at (100,100)-(200,160) in top's client area, away from edit.
    ASSERT_TRUE(list.CreateChild(&top, 4, RECT{100, 100, 200, 160}));
    CRect listArea;
    list.GetWindowRect(listArea);
    CRect editArea;
    edit.GetWindowRect(editArea);
    const POINT over{listArea.left + 5, listArea.top + 5};
    ASSERT_FALSE(editArea.PtInRect(over)) << "the two lie apart";
    // One notch of -120 at a point over list, while edit has the focus.
    pt::SystemWheel(over, -120);
    EXPECT_EQ(edit.Count(WM_MOUSEWHEEL), 0u) << "the focus window keeps still";
    ASSERT_EQ(list.Count(WM_MOUSEWHEEL), 1u);
    const Received& wheel =
        *std::find_if(list.log.begin(), list.log.end(), [](const Received& r) { return r.message == WM_MOUSEWHEEL; });
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel.wParam), -120);
    // Unlike the button messages, the wheel point is in screen coordinates, so it equals `over`
    // itself.
    EXPECT_EQ(GET_X_LPARAM(wheel.lParam), over.x);
    // list records the wheel but does not handle it, so it is passed on to top once.
    EXPECT_EQ(top.Count(WM_MOUSEWHEEL), 1u);
}

} // namespace
