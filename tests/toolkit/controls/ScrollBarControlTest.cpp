// The toolkit's scroll bar: its thumb from the target's scroll data (never
// shorter than the system's least thumb), the
// repeat of arrows with its pause off the arrow, the thumb drag under
// capture (only SB_THUMBTRACK), an edit target in lines, the corner box, and
// its look (rendered to PNG).

#include "toolkit/ToolkitTestWindows.h"
#include "platform/testing/Headless.h"
#include "toolkit/controls/CScrollBarBase.h"

#include <gtest/gtest.h>

namespace pt = platform::testing;

namespace {

// One scroll message as the target received it. The defaulted equality lets whole vectors of these
// be compared in a single EXPECT_EQ.
struct Request {
    UINT message;
    UINT code;
    UINT position;
    bool operator==(const Request&) const = default;
};

// A window with vertical and horizontal scroll data that obeys the requests.
class ScrollTarget : public CWnd {
public:
    // Every WM_VSCROLL or WM_HSCROLL in arrival order. Each entry is pushed before the position
    // moves, so it records what the bar asked for, not what the target did with it.
    std::vector<Request> requests;
    // Writes range, page and position of one bar, SB_VERT or SB_HORZ, without a redraw. Bars read
    // these values when they are created and again on UpdateFromTarget.
    void SetData(int bar, int minimum, int maximum, UINT page, int position)
    {
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = minimum;
        info.nMax = maximum;
        info.nPage = page;
        info.nPos = position;
        SetScrollInfo(bar, &info, FALSE);
    }

protected:
    // Acts like a plain window: line codes move the position by 1, page codes by nPage,
    // SB_THUMBTRACK jumps to the given position, and any other code leaves it where it was. For
    // example, with page 10 at position 0, SB_PAGEDOWN gives 10, which PagesFromTheTrack checks.
    void Obey(int bar, UINT message, UINT code, UINT position)
    {
        requests.push_back({message, code, position});
        SCROLLINFO info;
        // The MFC overload fills fMask from its third argument, so the uninitialised mask in info
        // is not read.
        GetScrollInfo(bar, &info, SIF_ALL);
        int pos = info.nPos;
        switch (code) {
        case SB_LINEUP:
            pos -= 1;
            break;
        case SB_LINEDOWN:
            pos += 1;
            break;
        case SB_PAGEUP:
            pos -= static_cast<int>(info.nPage);
            break;
        case SB_PAGEDOWN:
            pos += static_cast<int>(info.nPage);
            break;
        case SB_THUMBTRACK:
            pos = static_cast<int>(position);
            break;
        default:
            break;
        }
        // Only SIF_POS, so the range and page written by SetData stay as they were.
        info.fMask = SIF_POS;
        info.nPos = pos;
        SetScrollInfo(bar, &info, FALSE);
    }
    // Each bar's message goes to Obey with its own bar constant, so vertical and horizontal
    // positions move independently.
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar*) { Obey(SB_VERT, WM_VSCROLL, code, pos); }
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar*) { Obey(SB_HORZ, WM_HSCROLL, code, pos); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ScrollTarget, CWnd)
ON_WM_VSCROLL()
ON_WM_HSCROLL()
END_MESSAGE_MAP()

// What the scroll bar asks of an edit: its formatting rectangle, first
// visible line and line count, in the font it was given.
class LinesEdit : public CEdit {
public:
    // The values answered for EM_GETFIRSTVISIBLELINE and EM_GETLINECOUNT. The bar builds its range
    // and thumb from them.
    int first = 0;
    int lines = 40;
    std::vector<Request> requests;

protected:
    // Always answers a 100 by 60 formatting rectangle. The test divides its height of 60 by the
    // font's tmHeight to get the page in lines.
    afx_msg LRESULT OnGetRect(WPARAM, LPARAM rect)
    {
        *reinterpret_cast<RECT*>(rect) = {0, 0, 100, 60};
        return 0;
    }
    afx_msg LRESULT OnFirstVisible(WPARAM, LPARAM) { return first; }
    afx_msg LRESULT OnLineCount(WPARAM, LPARAM) { return lines; }
    // Only SB_THUMBTRACK moves first, so a thumb that re-reads the edit after a drag lands on the
    // dragged line.
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar*)
    {
        requests.push_back({WM_VSCROLL, code, pos});
        if (code == SB_THUMBTRACK)
            first = static_cast<int>(pos);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(LinesEdit, CEdit)
ON_MESSAGE(EM_GETRECT, OnGetRect)
ON_MESSAGE(EM_GETFIRSTVISIBLELINE, OnFirstVisible)
ON_MESSAGE(EM_GETLINECOUNT, OnLineCount)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

class ScrollBarControl : public ::testing::Test {
protected:
    // The parent's client area gives the target 150 by 113 pixels at its origin. That leaves x
    // 150..164 for a vertical bar and y 113..127 for a horizontal one. Vertical data starts at
    // range 0..99, page 10, position 0; horizontal at 0..49, page 25, position 10.
    void SetUp() override
    {
        pt::Init();
        pt::Input().SetCurrent({POINT{0, 0}});
        ASSERT_TRUE(parent.CreateAt(CRect(100, 100, 400, 300)));
        ASSERT_TRUE(target.Create(u"", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 150, 113), &parent, 1));
        target.SetData(SB_VERT, 0, 99, 10, 0);
        target.SetData(SB_HORZ, 0, 49, 25, 10);
    }
    // Type and target are set before Create so the new bar can read the target's data at once; the
    // pump lets creation finish. The tests use type 0 for vertical, 1 for horizontal and 2 for the
    // corner box; the control id is 10 plus the type.
    void MakeBar(CScrollBarBase& bar, int type, const RECT& rect, CWnd* to)
    {
        bar.SetBarType(type);
        bar.SetTargetWnd(to);
        ASSERT_TRUE(bar.Create(u"", u"", WS_CHILD | WS_VISIBLE, rect, &parent, 10 + type));
        pt::Pump();
    }
    // The input frames are scripted before the press is posted, so they are already queued when
    // the bar starts reading input while handling it.
    void Press(CWnd& wnd, POINT client, std::vector<pt::InputFrame> frames)
    {
        pt::ScriptInput(std::move(frames));
        wnd.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
        pt::Pump();
    }
    NotifiedParent parent;
    ScrollTarget target;
    CScrollBarBase vertical, horizontal, corner;
};

TEST_F(ScrollBarControl, TheThumbMirrorsTheTargetsScrollData)
{
    // The bar is 14 pixels wide, so every thumb spans x 1..13. It is 113 high, which leaves arrows
    // of 13 at each end.
    MakeBar(vertical, 0, CRect(150, 0, 164, 113), &target);
    // Track 13..100 (87 pixels) over 100 positions; page 20.
    target.SetData(SB_VERT, 0, 99, 20, 0);
    vertical.UpdateFromTarget();
    EXPECT_EQ(vertical.GetThumbRect(), CRect(1, 13, 13, 13 + 17)) << "trunc(20 x 0.87 + 0.5)";
    target.SetData(SB_VERT, 0, 99, 20, 50);
    vertical.UpdateFromTarget();
    EXPECT_EQ(vertical.GetThumbRect(), CRect(1, 13 + 44, 13, 13 + 44 + 17)) << "trunc(50 x 0.87 + 0.5)";
    // Nothing to scroll: a page of 0, or a page as large as the range, fills the track.
    target.SetData(SB_VERT, 0, 99, 0, 0);
    vertical.UpdateFromTarget();
    EXPECT_EQ(vertical.GetThumbRect(), CRect(1, 13, 13, 100));
    target.SetData(SB_VERT, 0, 99, 100, 0);
    vertical.UpdateFromTarget();
    EXPECT_EQ(vertical.GetThumbRect(), CRect(1, 13, 13, 100));
    // No target: the whole track too.
    vertical.SetTargetWnd(nullptr);
    vertical.UpdateFromTarget();
    EXPECT_EQ(vertical.GetThumbRect(), CRect(1, 13, 13, 100));
    // This bar never calls UpdateFromTarget, so the expected thumb shows that creation alone reads
    // position 10 and page 25.
    MakeBar(horizontal, 1, CRect(0, 113, 150, 127), &target);
    EXPECT_EQ(horizontal.GetThumbRect(), CRect(13 + 25, 1, 13 + 25 + 62, 13))
        << "124 pixels over 50: trunc(24.8 + 0.5), trunc(62 + 0.5)";
}

// A page small beside the range keeps the system's least thumb (17 pixels
// here), which then moves over the rest of the track: at the first position
// it starts the track, at the last it ends it, and a drag over the rest of
// the track goes from the one to the other.
TEST_F(ScrollBarControl, AThumbOfALongRangeHasTheSystemsLeastLength)
{
    // The least thumb length comes from the system metrics. Each case below depends on it
    // exceeding the proportional length.
    const int least = GetSystemMetrics(SM_CYVTHUMB);
    ASSERT_GT(least, 12) << "about a scroll bar's width";
    struct Case {
        int rows;
        UINT page;
    };
    // Proportional thumbs would be 87 x 10/100 = 8.7, 87 x 3/667 ≈ 0.4 and 87 x 4/2500 ≈ 0.14
    // pixels. All are under the least, so each case draws the least thumb.
    for (const Case c : {Case{100, 10}, Case{667, 3}, Case{2500, 4}}) {
        SCOPED_TRACE(c.rows);
        ScrollTarget longTarget;
        ASSERT_TRUE(longTarget.Create(u"", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 150, 113), &parent, 3));
        longTarget.SetData(SB_VERT, 0, c.rows - 1, c.page, 0);
        CScrollBarBase bar;
        MakeBar(bar, 0, CRect(150, 0, 164, 113), &longTarget);
        EXPECT_EQ(bar.GetThumbRect(), CRect(1, 13, 13, 13 + least));
        // The highest position a full page can reach, e.g. 100 - 10 = 90 for the first case.
        const int last = c.rows - static_cast<int>(c.page);
        longTarget.SetData(SB_VERT, 0, c.rows - 1, c.page, last);
        bar.UpdateFromTarget();
        EXPECT_EQ(bar.GetThumbRect(), CRect(1, 100 - least, 13, 100)) << "the last position ends the track";
        longTarget.SetData(SB_VERT, 0, c.rows - 1, c.page, 0);
        bar.UpdateFromTarget();
        Press(bar, {6, 13 + least / 2}, {});
        ASSERT_TRUE(bar.IsDraggingThumb()) << "a press on the thumb's middle meets it";
        // Moves by 87 - least, the whole free travel, so the thumb's top goes from 13 to 100 -
        // least.
        bar.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 13 + least / 2 + 87 - least));
        bar.PostMessage(WM_LBUTTONUP);
        pt::Pump();
        ASSERT_FALSE(longTarget.requests.empty());
        EXPECT_EQ(longTarget.requests.back(), (Request{WM_VSCROLL, SB_THUMBTRACK, static_cast<UINT>(last)}))
            << "a drag over the rest of the track reaches the last position";
    }
}

TEST_F(ScrollBarControl, AHeldArrowRepeatsAfterHalfASecondAndPausesOffTheArrow)
{
    MakeBar(vertical, 0, CRect(150, 0, 164, 113), &target);
    // The down arrow covers y 100..113, so 105 is on it; 60 is in the track.
    const POINT down{6, 105}, off{6, 60};
    // The expectations below show the four frames read in turn at the 500, 600, 700 and 800 ms
    // ticks: on the arrow, off it, back on, then the button up over the arrow.
    Press(vertical, down,
          {HeldAt(vertical, down), HeldAt(vertical, off), HeldAt(vertical, down), HeldAt(vertical, down, false)});
    EXPECT_EQ(target.requests.size(), 1u) << "one request at once";
    pt::AdvanceTime(499);
    EXPECT_EQ(target.requests.size(), 1u);
    pt::AdvanceTime(1);
    EXPECT_EQ(target.requests.size(), 2u) << "the next after 500 ms";
    pt::AdvanceTime(100);
    EXPECT_EQ(target.requests.size(), 2u) << "off the arrow: paused";
    pt::AdvanceTime(100);
    EXPECT_EQ(target.requests.size(), 3u) << "back on it: resumed, 100 ms apart";
    pt::AdvanceTime(100); // the button is up: tracking ends
    pt::AdvanceTime(1000);
    // All three are SB_LINEDOWN with position 0. The final 1000 ms shows that no repeat survives
    // the release.
    EXPECT_EQ(target.requests, (std::vector<Request>(3, Request{WM_VSCROLL, SB_LINEDOWN, 0})));
    EXPECT_FALSE(vertical.IsDraggingThumb());
}

TEST_F(ScrollBarControl, PagesFromTheTrack)
{
    MakeBar(vertical, 0, CRect(150, 0, 164, 113), &target);
    // With page 10 of 100 the thumb is the least length starting at 13, so y 80 falls in the track
    // below it.
    Press(vertical, {6, 80}, {});
    vertical.PostMessage(WM_LBUTTONUP);
    pt::Pump();
    EXPECT_EQ(target.requests, (std::vector<Request>{Request{WM_VSCROLL, SB_PAGEDOWN, 0}}));
    EXPECT_EQ(target.GetScrollPos(SB_VERT), 10);
}

TEST_F(ScrollBarControl, ADraggedThumbSendsOnlyThumbTrackUnderCapture)
{
    MakeBar(vertical, 0, CRect(150, 0, 164, 113), &target);
    // y 15 is two pixels into the thumb, which starts at 13.
    Press(vertical, {6, 15}, {});
    EXPECT_TRUE(vertical.IsDraggingThumb());
    EXPECT_EQ(CWnd::GetCapture(), &vertical);
    // Moves arrive in the bar's client coordinates, also far outside it.
    vertical.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 15 + 20));
    // The second move is far past the track's end, so the position is held at the range's top, 99,
    // rather than at 99 - page.
    vertical.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-200, 15 + 300));
    vertical.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(-200, 15 + 300));
    pt::Pump();
    const std::vector<Request> expected{{WM_VSCROLL, SB_THUMBTRACK, 26}, {WM_VSCROLL, SB_THUMBTRACK, 99}};
    EXPECT_EQ(target.requests, expected) << "0 + trunc(20 x (100 - 10)/(87 - 17) + 0.5) over the least thumb's "
                                            "travel, then clamped; no SB_THUMBPOSITION, no SB_ENDSCROLL";
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_FALSE(vertical.IsDraggingThumb());
}

TEST_F(ScrollBarControl, AnEditTargetScrollsInWholeLines)
{
    LinesEdit edit;
    ASSERT_TRUE(edit.Create(u"", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 100, 113), &parent, 2));
    // A zero-filled LOGFONTW with height -12 asks for a 12-pixel character height in the default
    // face.
    LOGFONTW lf{};
    lf.lfHeight = -12;
    CFont font;
    font.CreateFontIndirect(&lf);
    edit.SetFont(font, FALSE);
    TEXTMETRICW metrics{};
    {
        CClientDC dc(&edit);
        // The font is selected only to measure it, and the old object is put back before the DC is
        // released.
        const HGDIOBJ old = dc.SelectObject(font.m_hObject);
        dc.GetTextMetrics(&metrics);
        dc.SelectObject(old);
    }
    ASSERT_GT(metrics.tmHeight, 0);
    // For example, a tmHeight of 15 gives a page of 4 lines.
    const int page = 60 / metrics.tmHeight;
    MakeBar(vertical, 0, CRect(150, 0, 164, 113), &edit);
    // 41 lines (0..40) over 87 pixels, the thumb no shorter than the system's least.
    const int proportional = static_cast<int>(87.0 / 41 * page + 0.5);
    const int length = std::max(proportional, GetSystemMetrics(SM_CYVTHUMB));
    const double linesPerPixel = length > proportional ? (41.0 - page) / (87 - length) : 41.0 / 87;
    EXPECT_EQ(vertical.GetThumbRect(), CRect(1, 13, 13, 13 + length));
    Press(vertical, {6, 14}, {});
    vertical.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 14 + 30));
    vertical.PostMessage(WM_LBUTTONUP);
    pt::Pump();
    // Continuing that example: trunc(30 x 0.529 + 0.5) = 16, and the thumb's offset comes back as
    // trunc(16 / 0.529 + 0.5) = 30.
    const int line = static_cast<int>(30 * linesPerPixel + 0.5);
    EXPECT_EQ(edit.requests, (std::vector<Request>{{WM_VSCROLL, SB_THUMBTRACK, static_cast<UINT>(line)}}));
    EXPECT_EQ(edit.first, line);
    const int offset = static_cast<int>(line / linesPerPixel + 0.5);
    EXPECT_EQ(vertical.GetThumbRect().top, 13 + offset) << "the thumb follows the edit's first line";
}

TEST_F(ScrollBarControl, ADragOfATargetWithoutPageDoesNothing)
{
    // A page of 0 makes the thumb fill the track, so the press at 50 lands on it yet leaves
    // nothing to move. No request of any kind is sent.
    target.SetData(SB_VERT, 0, 99, 0, 0);
    MakeBar(vertical, 0, CRect(150, 0, 164, 113), &target);
    Press(vertical, {6, 50}, {});
    vertical.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 90));
    vertical.PostMessage(WM_LBUTTONUP);
    pt::Pump();
    EXPECT_TRUE(target.requests.empty());
}

TEST_F(ScrollBarControl, TheCornerBoxIgnoresTheMouseAndTheLook)
{
    MakeBar(vertical, 0, CRect(150, 0, 164, 113), &target);
    MakeBar(horizontal, 1, CRect(0, 113, 150, 127), &target);
    MakeBar(corner, 2, CRect(150, 113, 164, 127), &target);
    // The centre of the 14 by 14 corner box. Neither a request nor capture must follow from it.
    Press(corner, {7, 7}, {});
    corner.PostMessage(WM_LBUTTONUP);
    pt::Pump();
    EXPECT_TRUE(target.requests.empty());
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    // The current input holds the button on the vertical bar's down arrow, so the redraw paints
    // that arrow pressed.
    pt::Input().SetCurrent(HeldAt(vertical, {6, 105})); // the down arrow drawn pressed
    vertical.RedrawWindow();
    pt::Pump();
    const auto shot = pt::GrabClient(parent.m_hWnd);
    pt::SavePng(shot, "ScrollBar.png");
    EXPECT_EQ(pt::PixelAt(shot, 157, 120), RGB(204, 204, 204)) << "the corner box's light grey";
    EXPECT_EQ(pt::PixelAt(shot, 150, 113), RGB(0, 0, 0)) << "and its black frame";
    // The thumb rectangle is in the horizontal bar's client coordinates. The bar sits at x 0, y
    // 113 in the parent, so only y needs 113 added.
    const CRect thumb = horizontal.GetThumbRect();
    EXPECT_EQ(pt::PixelAt(shot, thumb.left + 5, 113 + thumb.top + 5), RGB(153, 153, 153));
    EXPECT_EQ(pt::PixelAt(shot, thumb.left, 113 + thumb.top), RGB(236, 236, 236)) << "the thumb's light edge";
    EXPECT_EQ(pt::PixelAt(shot, thumb.right, 113 + thumb.top + 5), RGB(0, 0, 0)) << "the line right of it";
}

} // namespace
