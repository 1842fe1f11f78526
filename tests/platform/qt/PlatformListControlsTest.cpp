// The layer's own controls, headless: the list box (search with wrap-around,
// scroll data in items, hit tests, notifications, owner drawing), the list
// view in report form (cells, rows, scrolling, grid lines, owner drawing that
// measures again on WM_WINDOWPOSCHANGED), the edit hosted on Qt's text
// entries (limit, selection, notifications, colours, clipboard, lines), and
// owner-drawn buttons whose reflected click still reaches the parent.

#include "TestDialogs.h"
#include "platform/afx/AfxCtrls.h"
#include "platform/win/WinClipboard.h"
#include "platform/testing/Headless.h"

namespace pt = platform::testing;

namespace {

// A parent that owner-draws its lists and answers colour requests.
class Canvas : public Owner {
public:
    int rowHeight = 18;
    int measures = 0;
    // Every draw request is copied here in arrival order, so index i pairs with drawnOn[i].
    std::vector<DRAWITEMSTRUCT> drawn;
    std::vector<HWND> drawnOn; // the window of each draw request's DC
    // CLR_INVALID means no colour is set, and OnCtlColor then defers to CWnd's default. Any other
    // value paints edits and statics with it.
    COLORREF editBackground = CLR_INVALID;

protected:
    // The control id is ignored, so every owner-drawn child gets the same height. measures counts
    // each request so tests can tell how often a control measured.
    afx_msg void OnMeasureItem(int, LPMEASUREITEMSTRUCT mis)
    {
        ++measures;
        mis->itemHeight = static_cast<UINT>(rowHeight);
    }
    // Records the request and the window behind its DC, then fills the item rectangle navy when
    // selected and white otherwise. The pixel checks in the owner-drawn list box test read these
    // two colours back.
    afx_msg void OnDrawItem(int, LPDRAWITEMSTRUCT dis)
    {
        drawn.push_back(*dis);
        drawnOn.push_back(WindowFromDC(dis->hDC));
        CDC* dc = CDC::FromHandle(dis->hDC);
        dc->FillSolidRect(&dis->rcItem, (dis->itemState & ODS_SELECTED) ? RGB(0, 0, 128) : RGB(255, 255, 255));
    }
    // Both the edit and the static kind are answered, because a read-only edit asks for its
    // colours with the static kind in Win32. Other kinds, or an unset colour, fall through to
    // CWnd.
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
    {
        if ((kind == CTLCOLOR_EDIT || kind == CTLCOLOR_STATIC) && editBackground != CLR_INVALID) {
            dc->SetBkMode(OPAQUE);
            dc->SetBkColor(editBackground);
            dc->SetTextColor(RGB(0, 0, 255));
            // The brush is rebuilt on each request from the current editBackground. The old one is
            // deleted first, so only one brush is held and it always matches the colour just set.
            m_brush.DeleteObject();
            m_brush.CreateSolidBrush(editBackground);
            return m_brush;
        }
        return CWnd::OnCtlColor(dc, wnd, kind);
    }
    DECLARE_MESSAGE_MAP()

private:
    // Held by the parent so that the HBRUSH returned from OnCtlColor stays valid after the handler
    // returns.
    CBrush m_brush;
};
BEGIN_MESSAGE_MAP(Canvas, Owner)
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

// A button that handles its own click and lets the parent have it as well.
class CountingButton : public TestButton {
public:
    int ownClicks = 0;

protected:
    // Under ON_CONTROL_REFLECT_EX, returning FALSE passes the reflected BN_CLICKED on to the
    // parent too. One click therefore raises ownClicks and also adds one entry to the parent's
    // commands.
    afx_msg BOOL OnClicked()
    {
        ++ownClicks;
        return FALSE; // the parent gets it too
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CountingButton, TestButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

class PlatformListControls : public ::testing::Test {
protected:
    // Each test gets a fresh parent covering (100,100)-(700,500). The pump lets its creation
    // messages settle before any control is made.
    void SetUp() override
    {
        pt::Init();
        ASSERT_TRUE(canvas.Make({100, 100, 700, 500}));
        pt::Pump();
    }
    Canvas canvas;
};

// Turns GetText's out-parameter form into a value, so it can sit inside EXPECT_EQ.
std::u16string TextOf(CListBox& list, int i)
{
    std::u16string text;
    list.GetText(i, text);
    return text;
}

} // namespace

TEST_F(PlatformListControls, AListBoxFindsPrefixesWithoutCaseFromTheItemAfterTheStartRoundToIt)
{
    CListBox list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_NOTIFY, CRect(0, 0, 100, 100), &canvas, 1));
    for (const char16_t* s : {u"Apple", u"banana", u"apricot", u"Cherry"})
        list.AddString(s);
    struct Case {
        int start;
        const char16_t* text;
        int found;
    };
    // The search begins at the item after start and wraps round to start itself. With Apple,
    // banana, apricot, Cherry: start 0 "AP" skips banana and finds 2. Start 2 "ap" wraps to Apple
    // at 0. Start 3 "cher" wraps all the way back to 3. An empty prefix matches the first item. A
    // start of 9, past the end, searches from the top and finds banana at 1.
    for (const Case& c : {Case{-1, u"ap", 0}, Case{0, u"AP", 2}, Case{2, u"ap", 0}, Case{3, u"cher", 3},
                          Case{1, u"x", LB_ERR}, Case{-1, u"", 0}, Case{9, u"b", 1}}) {
        EXPECT_EQ(list.FindString(c.start, c.text), c.found) << "start " << c.start;
    }
    // An exact search also ignores case, but it needs the whole text, so a prefix alone gives
    // LB_ERR.
    EXPECT_EQ(list.FindStringExact(-1, u"BANANA"), 1);
    EXPECT_EQ(list.FindStringExact(-1, u"ban"), LB_ERR);
}

TEST_F(PlatformListControls, AListBoxKeepsItemsDataSelectionAndScrollDataInItems)
{
    CListBox list;
    // LBS_SORT orders the six words as Alpha, bravo, charlie, delta, echo, foxtrot. Index 2 is
    // charlie and index 3 is delta. LBS_NOTIFY is needed for the click notifications below.
    ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_NOTIFY | LBS_SORT, CRect(0, 0, 100, 60), &canvas, 7));
    for (const char16_t* s : {u"delta", u"Alpha", u"charlie", u"bravo", u"echo", u"foxtrot"})
        list.AddString(s);
    EXPECT_EQ(TextOf(list, 0), u"Alpha") << "sorted without regard to case";
    EXPECT_EQ(TextOf(list, 3), u"delta");
    list.SetItemData(2, 42);
    EXPECT_EQ(list.GetItemData(2), 42u);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    const int h = list.GetItemHeight(0);
    ASSERT_GT(h, 0);

    SCROLLINFO info;
    // The range counts items, so six items give 0..5. The page counts whole items: with h = 16, 60
    // / 16 = 3.
    ASSERT_TRUE(list.GetScrollInfo(SB_VERT, &info));
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 5);
    EXPECT_EQ(info.nPage, static_cast<UINT>(60 / h)) << "the items that fit whole";

    // A click selects and tells the parent; nothing new, nothing told.
    pt::Click(list, {5, h + 2});
    EXPECT_EQ(list.GetCurSel(), 1);
    // A second click on the same item (y = h + 3 is still row 1) changes nothing, so exactly one
    // LBN_SELCHANGE is recorded.
    pt::Click(list, {5, h + 3});
    EXPECT_EQ(std::count(canvas.commands.begin(), canvas.commands.end(), Command{7, LBN_SELCHANGE}), 1);
    list.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(canvas.commands.back(), (Command{7, LBN_DBLCLK}));

    // Hit tests: the high word marks a point on no item.
    BOOL outside = FALSE;
    // y = 2h + 1 lies in the third row, so the result is 2. y = 200 is below the 60-pixel client,
    // which sets the outside flag.
    EXPECT_EQ(list.ItemFromPoint(CPoint(5, 2 * h + 1), outside), 2u);
    EXPECT_FALSE(outside);
    list.ItemFromPoint(CPoint(5, 200), outside);
    EXPECT_TRUE(outside);

    // SB_THUMBTRACK carries its target row in the high word. SB_BOTTOM then puts the last page in
    // view: with h = 16, the top index is 6 - 3 = 3.
    list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2));
    EXPECT_EQ(list.GetTopIndex(), 2);
    list.SendMessage(WM_VSCROLL, SB_BOTTOM);
    EXPECT_EQ(list.GetTopIndex(), 6 - 60 / h);
    list.SetCurSel(0);
    EXPECT_EQ(list.GetTopIndex(), 0) << "the selection is brought into view";
    // DeleteString answers the remaining count, 6 - 1 = 5. Removing the selected item leaves no
    // selection.
    EXPECT_EQ(list.DeleteString(0), 5);
    EXPECT_EQ(list.GetCurSel(), LB_ERR) << "the selected item went";
    list.ResetContent();
    ASSERT_TRUE(list.GetScrollInfo(SB_VERT, &info));
    // With no items, the range is smaller than the page, so nothing is left to scroll.
    EXPECT_LT(info.nMax - info.nMin, static_cast<int>(info.nPage)) << "an empty list fits";
}

TEST_F(PlatformListControls, AnOwnerDrawnListBoxMeasuresOnceAndHasItsItemsDrawnByItsParent)
{
    // Set before Create, because a fixed owner-drawn list measures once at creation and uses that
    // height for every item.
    canvas.rowHeight = 22;
    CListBox list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, CRect(0, 0, 100, 50), &canvas, 3));
    EXPECT_EQ(canvas.measures, 1);
    EXPECT_EQ(list.GetItemHeight(0), 22);
    for (const char16_t* s : {u"one", u"two", u"three"})
        list.AddString(s);
    list.SetCurSel(1);
    // Cleared after SetCurSel, so only the paint triggered by the pump is recorded.
    canvas.drawn.clear();
    canvas.drawnOn.clear();
    pt::Pump();
    // With 22-pixel rows in a 50-pixel list, rows start at 0, 22 and 44, so the third row is only
    // partly shown. Row 1 is the selected one, at {0, 22, 100, 44}.
    ASSERT_EQ(canvas.drawn.size(), 3u) << "the visible items, the last one partly";
    EXPECT_EQ(canvas.drawn[1].itemState & ODS_SELECTED, ODS_SELECTED);
    EXPECT_EQ(canvas.drawn[1].rcItem, (RECT{0, 22, 100, 44}));
    EXPECT_EQ(canvas.drawn[1].hwndItem, list.m_hWnd);
    EXPECT_EQ(canvas.drawnOn[1], list.m_hWnd) << "the list box's own DC";
    const pt::PixelImage shot = pt::GrabClient(list);
    // x = 50, y = 30 falls in row 1, which is selected (navy). y = 10 falls in row 0, which is not
    // selected (white).
    EXPECT_EQ(pt::PixelAt(shot, 50, 30), RGB(0, 0, 128));
    EXPECT_EQ(pt::PixelAt(shot, 50, 10), RGB(255, 255, 255));
}

TEST_F(PlatformListControls, AListViewKeepsRowsOfCellsAndScrollsRowsWholeAndColumnsInPixels)
{
    CListCtrl list;
    // LVS_NOCOLUMNHEADER puts row 0 at the top of the client, with no header above it.
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, CRect(0, 0, 200, 100), &canvas, 4));
    list.InsertColumn(0, u"Old", LVCFMT_LEFT, 170);
    list.InsertColumn(1, u"New", LVCFMT_LEFT, 170);
    for (int i = 0; i < 10; ++i) {
        // A single digit is made as u'0' + i, which holds for i below 10.
        const std::u16string name = u"file" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        EXPECT_EQ(list.InsertItem(i, name.c_str()), i);
        list.SetItemText(i, 1, (name + u".jpg").c_str());
    }
    list.SetItemData(3, 33);
    EXPECT_EQ(list.GetItemCount(), 10);
    EXPECT_EQ(list.GetItemText(4, 1), u"file4.jpg");
    EXPECT_EQ(list.GetItemData(3), 33u);
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);

    CRect row0, row1;
    list.GetItemRect(0, row0, LVIR_BOUNDS);
    list.GetItemRect(1, row1, LVIR_BOUNDS);
    EXPECT_EQ(row0.top, 0) << "no header";
    // The row spans both columns: 170 + 170 = 340.
    EXPECT_EQ(row0.Width(), 340);
    const int h = row0.Height();
    EXPECT_EQ(row1.top, h);

    SCROLLINFO v, horizontal;
    ASSERT_TRUE(list.GetScrollInfo(SB_VERT, &v));
    // Ten rows give a vertical range of 0..9. The page counts whole rows in 100 pixels.
    EXPECT_EQ(v.nMax, 9);
    EXPECT_EQ(v.nPage, static_cast<UINT>(100 / h));
    // Scrolling by three and a half rows stops at row 3, because partial rows are dropped.
    list.Scroll(CSize(0, 3 * h + h / 2));
    EXPECT_EQ(list.GetTopIndex(), 3) << "whole rows";
    ASSERT_TRUE(list.GetScrollInfo(SB_HORZ, &horizontal));
    // Horizontal scrolling counts pixels: a 340-pixel width gives 0..339, and the page is the
    // 200-pixel client width. A request for 500 is therefore clamped to 339 - 200 + 1 = 140.
    EXPECT_EQ(horizontal.nMax, 339);
    EXPECT_EQ(horizontal.nPage, 200u);
    list.Scroll(CSize(500, 0));
    ASSERT_TRUE(list.GetScrollInfo(SB_HORZ, &horizontal));
    EXPECT_EQ(horizontal.nPos, 140) << "up to maximum - page + 1";

    // A click selects a row and tells the parent.
    list.Scroll(CSize(-500, -1000));
    pt::Click(list, {10, h + 2});
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    // Selecting the row sends at least one LVN_ITEMCHANGED, and NM_CLICK is the last notification
    // sent.
    EXPECT_NE(std::count(canvas.notifications.begin(), canvas.notifications.end(), LVN_ITEMCHANGED), 0);
    EXPECT_EQ(canvas.notifications.back(), NM_CLICK);
}

TEST_F(PlatformListControls, AListViewDrawsGridLinesAndItsHeader)
{
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 100), &canvas, 4));
    list.SetExtendedStyle(LVS_EX_GRIDLINES);
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 80);
    list.InsertItem(0, u"a");
    list.InsertItem(1, u"b");
    pt::Pump();
    CRect row0;
    list.GetItemRect(0, row0, LVIR_BOUNDS);
    EXPECT_EQ(row0.top, 20) << "below the header";
    const pt::PixelImage shot = pt::GrabClient(list);
    // The 80-pixel column's last pixel is x = 79. (150, 5) lies in the header, past the column,
    // where the header's face shows.
    EXPECT_EQ(pt::PixelAt(shot, 40, row0.bottom - 1), RGB(240, 240, 240)) << "a grid line under the row";
    EXPECT_EQ(pt::PixelAt(shot, 79, row0.top + 3), RGB(240, 240, 240)) << "and at the column's edge";
    EXPECT_EQ(pt::PixelAt(shot, 150, 5), RGB(240, 240, 240)) << "the header's face";
}

TEST_F(PlatformListControls, AnOwnerDrawnListViewMeasuresAgainOnEveryPositionChange)
{
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, CRect(0, 0, 200, 100), &canvas, 5));
    list.InsertColumn(0, u"", LVCFMT_LEFT, 200);
    list.InsertItem(0, u"row");
    // The list is not owner-drawn at creation, so no measure request has been sent yet.
    EXPECT_EQ(canvas.measures, 0) << "not owner-drawn yet";
    // Made owner-drawn after creation, as a subclass does when it attaches.
    list.ModifyStyle(0, LVS_OWNERDRAWFIXED);
    canvas.rowHeight = 17;
    // Same size and place, yet the position change still measures once and takes rowHeight 17.
    list.SetWindowPos(nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(canvas.measures, 1);
    CRect row;
    list.GetItemRect(0, row, LVIR_BOUNDS);
    EXPECT_EQ(row.Height(), 17);
    canvas.rowHeight = 25;
    // Sending WM_WINDOWPOSCHANGED directly with unchanged geometry measures again, so the row now
    // takes the new height of 25.
    WINDOWPOS pos{list.m_hWnd, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER};
    list.SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    list.GetItemRect(0, row, LVIR_BOUNDS);
    EXPECT_EQ(row.Height(), 25) << "a new font's height without recreating the list";
    canvas.drawn.clear();
    pt::Pump();
    ASSERT_FALSE(canvas.drawn.empty());
    EXPECT_EQ(canvas.drawn[0].CtlType, ODT_LISTVIEW);
    // The draw rectangle is the 200-pixel column by the 25-pixel row just measured.
    EXPECT_EQ(canvas.drawn[0].rcItem, (RECT{0, 0, 200, 25}));
}

TEST_F(PlatformListControls, AnEditKeepsItsLimitSelectionAndTellsItsParent)
{
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 200, 32), &canvas, 9));
    // Of the eight typed characters, only five fit the limit. Each accepted character sends one
    // EN_CHANGE, and the three refused ones send none.
    edit.LimitText(5);
    edit.SetFocus();
    // Cleared after SetFocus, so only the notifications from typing are counted.
    canvas.commands.clear();
    pt::SystemType(u"abcdefgh");
    EXPECT_EQ(edit.GetWindowText(), u"abcde");
    EXPECT_EQ(std::count(canvas.commands.begin(), canvas.commands.end(), Command{9, EN_CHANGE}), 5);
    edit.SetWindowText(u"hello world");
    EXPECT_EQ(canvas.commands.back(), (Command{9, EN_CHANGE})) << "setting the text changes it too";
    // An end of -1 selects everything, so GetSel reports 0..11 for "hello world".
    edit.SetSel(0, -1);
    int start = 0, end = 0;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 11);
    // 6..11 selects "world", which ReplaceSel swaps for "there".
    edit.SetSel(6, 11);
    edit.ReplaceSel(u"there");
    EXPECT_EQ(edit.GetWindowText(), u"hello there");
    EXPECT_EQ(edit.SendMessage(WM_GETDLGCODE) & DLGC_HASSETSEL, DLGC_HASSETSEL);

    CWnd other;
    ASSERT_TRUE(other.Create(u"Other", u"", WS_CHILD | WS_VISIBLE, CRect(0, 100, 10, 110), &canvas, 10));
    // Moving the focus to another child makes the edit send EN_KILLFOCUS, which is the last
    // command.
    other.SetFocus();
    EXPECT_EQ(canvas.commands.back(), (Command{9, EN_KILLFOCUS}));
}

TEST_F(PlatformListControls, AnEditIsColouredByItsParentsAnswer)
{
    // Set before Create, so the very first paint already asks for white.
    canvas.editBackground = RGB(255, 255, 255);
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_MULTILINE | ES_READONLY, CRect(10, 10, 200, 80), &canvas, 9));
    // The text is empty, so the sampled pixel shows background and never a glyph.
    edit.SetWindowText(u"");
    pt::Pump();
    EXPECT_EQ(pt::PixelAt(pt::GrabClient(edit), 100, 40), RGB(255, 255, 255)) << "white, as the parent asked";
    // A new answer is used only on the next paint, hence the Invalidate and the pump.
    canvas.editBackground = RGB(200, 0, 0);
    edit.Invalidate();
    pt::Pump();
    EXPECT_EQ(pt::PixelAt(pt::GrabClient(edit), 100, 40), RGB(200, 0, 0));
}

TEST_F(PlatformListControls, AMultiLineEditCountsLinesScrollsAndCopiesWithLineBreaks)
{
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, CRect(10, 10, 200, 80), &canvas, 9));
    std::u16string text;
    for (int i = 0; i < 20; ++i)
        text += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"\r\n";
    edit.SetWindowText(text.c_str());
    pt::Pump();
    EXPECT_EQ(edit.GetWindowText(), text) << "lines end with CR LF";
    EXPECT_EQ(edit.GetLineCount(), 21);
    EXPECT_EQ(edit.GetFirstVisibleLine(), 0);
    edit.LineScroll(5);
    EXPECT_EQ(edit.GetFirstVisibleLine(), 5);
    SCROLLINFO info;
    ASSERT_TRUE(edit.GetScrollInfo(SB_VERT, &info));
    EXPECT_EQ(info.nPos, 5);
    EXPECT_EQ(info.nMax, 20);
    // SB_LINEUP moves the first visible line back one, from 5 to 4.
    edit.SendMessage(WM_VSCROLL, SB_LINEUP);
    EXPECT_EQ(edit.GetFirstVisibleLine(), 4);
    CRect format;
    edit.GetRect(format);
    // The formatting rectangle stays taller than 40 pixels inside the 70-pixel-high control.
    EXPECT_GT(format.Height(), 40);

    // The whole text, its line breaks as CR LF, goes to the clipboard.
    edit.SetSel(0, -1, TRUE);
    edit.Copy();
    // The clipboard is read back through plain Win32 calls. It is opened with no owner, the
    // CF_UNICODETEXT handle is locked, compared, unlocked and the clipboard closed.
    ASSERT_TRUE(OpenClipboard(nullptr));
    const HGLOBAL copied = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(copied))), text);
    GlobalUnlock(copied);
    CloseClipboard();
}

TEST_F(PlatformListControls, APressedOwnerDrawnButtonIsSelectedAndItsReflectedClickReachesTheParent)
{
    CountingButton button;
    ASSERT_TRUE(button.Create(u"TestButton", u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 90, 33), &canvas, 1));
    pt::Pump();
    // Cleared after the first paint, so only the draws caused by the press and the release are
    // seen.
    button.drawnStates.clear();
    pt::MouseDown(button, {5, 5});
    ASSERT_FALSE(button.drawnStates.empty());
    EXPECT_EQ(button.drawnStates.back() & ODS_SELECTED, ODS_SELECTED);
    pt::MouseUp(button, {5, 5});
    EXPECT_EQ(button.drawnStates.back() & ODS_SELECTED, 0u);
    EXPECT_EQ(button.ownClicks, 1);
    // The parent gets exactly one BN_CLICKED from id 1, alongside the button's own count.
    EXPECT_EQ(canvas.commands, (std::vector<Command>{{1, BN_CLICKED}}));
    pt::MouseDown(button, {5, 5});
    // Releasing at x = 200, outside the 80-pixel-wide button, yields no click.
    pt::MouseUp(button, {200, 5});
    EXPECT_EQ(button.ownClicks, 1) << "released outside: no click";
}
