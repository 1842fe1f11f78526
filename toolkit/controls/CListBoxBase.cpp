/*
 * A list box that hides the system bars and puts the toolkit's sibling bar beside itself.
 * AddString, DeleteString and ResetContent make their change with drawing locked, then
 * UpdateScrollBar shows or hides the bar and resizes the list to match. When a combo box owns the
 * list, hovering selects an item, and a click reports to the owner and closes the drop-down.
 * Clicks and thumb drags on the bar, which arrive here while the list holds the capture, are
 * passed on to the bar.
 */
#include "toolkit/controls/CListBoxBase.h"

#include "toolkit/controls/CComboBoxBase.h"
#include "toolkit/controls/ItemText.h"
#include "toolkit/controls/SiblingBar.h"
#include "toolkit/controls/TextTable.h"

BEGIN_MESSAGE_MAP(CListBoxBase, CListBox)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_NCCALCSIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

namespace {

// Changes to the list are shown once, when they are all made.
template <class F>
auto Locked(CWnd& list, F&& change)
{
    // LockWindowUpdate fails if another window is already locked. The change is then made
    // unlocked, and unlocking happens only after a lock that succeeded.
    const BOOL locked = list.LockWindowUpdate();
    auto result = change();
    if (locked)
        list.UnlockWindowUpdate();
    return result;
}

} // namespace

CListBoxBase::~CListBoxBase() = default;

bool CListBoxBase::CreateBar()
{
    if (m_barCreated)
        return true;
    if (!GetParent())
        return false;
    m_barCreated = CreateSiblingBar(m_vertical, *this, 0, false);
    return m_barCreated != FALSE;
}

void CListBoxBase::PreSubclassWindow()
{
    CListBox::PreSubclassWindow();
    CreateBar();
}

int CListBoxBase::OnCreate(LPCREATESTRUCT cs)
{
    if (CListBox::OnCreate(cs) == -1 || !CreateBar())
        return -1;
    return 0;
}

int CListBoxBase::AddString(LPCWSTR text)
{
    const int index = Locked(*this, [&] { return CListBox::AddString(text); });
    UpdateScrollBar();
    return index;
}

int CListBoxBase::DeleteString(UINT index)
{
    const int left = Locked(*this, [&] { return CListBox::DeleteString(index); });
    UpdateScrollBar();
    return left;
}

void CListBoxBase::ResetContent()
{
    Locked(*this, [&] {
        CListBox::ResetContent();
        return 0;
    });
    UpdateScrollBar();
}

void CListBoxBase::SetFontById(int textId)
{
    std::u16string text;
    // Only the font from the entry is kept; text and colour are discarded.
    COLORREF colour = 0;
    CFont* font = m_font;
    if (GetTextTableString(textId, text, font, colour))
        m_font = font;
}

void CListBoxBase::UpdateScrollBar()
{
    SCROLLINFO info;
    // If the list has no scroll information, neither the bar nor the list's size changes.
    if (!GetScrollInfo(SB_VERT, &info, SIF_ALL))
        return;
    CRect window; // only its size is used
    GetWindowRect(window);
    // Range 0..9 with a page of 10 gives 9 < 10, so everything fits. With 11 items, 0..10 gives 10
    // < 10, which is false, so the bar shows.
    const bool allFit =
        (info.fMask & SIF_PAGE) && (info.fMask & SIF_RANGE) && info.nMax - info.nMin < static_cast<int>(info.nPage);
    if (allFit) {
        m_vertical.ShowWindow(SW_HIDE);
        // The list takes the bar's place.
        if (m_barShown)
            SetWindowPos(nullptr, 0, 0, window.Width() + kSiblingBarSize, window.Height(),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // m_barShown makes repeated calls harmless: the width changes only when the bar's state
        // actually flips.
        m_barShown = FALSE;
    } else {
        m_vertical.ShowWindow(SW_SHOW);
        // The list gives the bar its place; the next WM_SIZE moves the bar there.
        if (!m_barShown)
            SetWindowPos(nullptr, 0, 0, window.Width() - kSiblingBarSize, window.Height(),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_barShown = TRUE;
    }
    // The bar follows the list's scroll position in both cases.
    m_vertical.UpdateFromTarget();
}

void CListBoxBase::OnSize(UINT type, int cx, int cy)
{
    CListBox::OnSize(type, cx, cy);
    // The bar is placed beside the list again at every size.
    PlaceSiblingBar(m_vertical, *this, 0);
}

void CListBoxBase::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params)
{
    // Both system bars are hidden on each non-client calculation, leaving the room to the sibling
    // bar.
    ShowScrollBar(SB_BOTH, FALSE);
    CListBox::OnNcCalcSize(calcValidRects, params);
}

void CListBoxBase::ForwardToBar(UINT message, UINT flags, CPoint point)
{
    // The point is converted from the list's client coordinates to the bar's.
    ClientToScreen(&point);
    m_vertical.ScreenToClient(&point);
    m_vertical.SendMessage(message, flags, MAKELPARAM(point.x, point.y));
}

void CListBoxBase::OnLButtonDown(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(client);
    // Reaching here outside the client is possible because the list holds the capture while
    // dropped down.
    if (client.PtInRect(point) && m_owner) {
        // The click chooses the item the hover selected; without one nothing happens.
        if (GetCurSel() == LB_ERR)
            return;
        // Id 0xFFFF is the one CComboBoxBase's message map listens for.
        m_owner->SendMessage(WM_COMMAND, MAKEWPARAM(0xFFFF, LBN_SELCHANGE), reinterpret_cast<LPARAM>(m_hWnd));
        m_owner->ShowDropDown(FALSE);
        return;
    }
    // Outside the client, only a click on the visible bar is passed on; the bar lies outside the
    // list's window.
    if (!client.PtInRect(point) && m_barShown) {
        CPoint screen = point;
        ClientToScreen(&screen);
        CRect bar;
        m_vertical.GetWindowRect(bar);
        if (bar.PtInRect(screen)) {
            ForwardToBar(WM_LBUTTONDOWN, flags, point);
            return;
        }
    }
    // Any other click closes an owned drop-down; a list without an owner behaves as a normal list.
    if (m_owner) {
        m_owner->ShowDropDown(FALSE);
    } else {
        CListBox::OnLButtonDown(flags, point);
    }
}

void CListBoxBase::OnMouseMove(UINT flags, CPoint point)
{
    // While the thumb is being dragged, moves go to the bar, even outside it.
    if (m_barShown && m_vertical.IsDraggingThumb()) {
        ForwardToBar(WM_MOUSEMOVE, flags, point);
        return;
    }
    if (m_hoverSelection) {
        BOOL outside = TRUE;
        const int index = static_cast<int>(ItemFromPoint(point, outside));
        CRect item, client, both;
        GetClientRect(client);
        // Only an item wholly inside the list is taken.
        if (!outside && GetItemRect(index, item) != LB_ERR && both.UnionRect(item, client) && both == client) {
            // An item cut off at the edge makes the union larger than the client, so it is not
            // selected.
            SetCurSel(index);
        }
    }
    // Keeps the bar in step with any scrolling the list did on this move.
    m_vertical.UpdateFromTarget();
    CListBox::OnMouseMove(flags, point);
}

void CListBoxBase::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_vertical.IsDraggingThumb()) {
        ForwardToBar(WM_LBUTTONUP, flags, point);
        return;
    }
    CListBox::OnLButtonUp(flags, point);
}

// Double clicks are swallowed, so the base list never handles them.
void CListBoxBase::OnLButtonDblClk(UINT, CPoint) {}

void CListBoxBase::DrawItem(LPDRAWITEMSTRUCT dis)
{
    // itemID -1 is sent for an empty list; nothing is drawn then.
    if (dis->CtlType != ODT_LISTBOX || dis->itemID == static_cast<UINT>(-1))
        return;
    CDC* dc = CDC::FromHandle(dis->hDC);
    CFont* oldFont = m_font ? dc->SelectObject(m_font) : nullptr;
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    dc->FillSolidRect(&dis->rcItem, selected ? RGB(0, 0, 128) : RGB(255, 255, 255));
    // CLR_INVALID records that the text colour was left unchanged and needs no restoring.
    const COLORREF oldText = selected ? dc->SetTextColor(RGB(255, 255, 255)) : CLR_INVALID;
    // The text lies on the fill just made.
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    std::u16string text;
    GetText(static_cast<int>(dis->itemID), text);
    DrawItemText(dc, text, dis->rcItem);
    dc->SetBkMode(oldMode);
    if (oldText != CLR_INVALID)
        dc->SetTextColor(oldText);
    if (oldFont)
        dc->SelectObject(oldFont);
}
