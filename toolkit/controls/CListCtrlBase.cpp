/*
 * Keeps the system list view's own bars hidden and has three toolkit bars stand in for them, made
 * once and placed again at each resize. Each scroll message ends with the matching toolkit bar
 * re-reading the list's scroll state.
 */
#include "toolkit/controls/CListCtrlBase.h"

#include "toolkit/controls/SiblingBar.h"

BEGIN_MESSAGE_MAP(CListCtrlBase, CListCtrl)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_NCCALCSIZE()
ON_WM_MOUSEWHEEL()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_WINDOWPOSCHANGED()
END_MESSAGE_MAP()

CListCtrlBase::~CListCtrlBase() = default;

// Once: when the window is made, or when the object attaches to its dialog item.
bool CListCtrlBase::CreateBars()
{
    if (m_barsCreated)
        return true;
    // With no parent nothing is made and the flag stays FALSE, so a later call tries again.
    if (!GetParent())
        return false;
    // The chain stops at the first bar that fails, leaving the flag FALSE.
    m_barsCreated = CreateSiblingBar(m_vertical, *this, 0, true) && CreateSiblingBar(m_horizontal, *this, 1, true) &&
                    CreateSiblingBar(m_corner, *this, 2, true);
    return m_barsCreated != FALSE;
}

void CListCtrlBase::PreSubclassWindow()
{
    CListCtrl::PreSubclassWindow();
    CreateBars();
}

int CListCtrlBase::OnCreate(LPCREATESTRUCT cs)
{
    // Returning -1 when the bars cannot be made fails the window's creation.
    if (CListCtrl::OnCreate(cs) == -1 || !CreateBars())
        return -1;
    return 0;
}

void CListCtrlBase::OnSize(UINT type, int cx, int cy)
{
    CListCtrl::OnSize(type, cx, cy);
    PlaceSiblingBar(m_vertical, *this, 0);
    PlaceSiblingBar(m_horizontal, *this, 1);
    PlaceSiblingBar(m_corner, *this, 2);
}

void CListCtrlBase::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params)
{
    // The system bars are hidden before each default computation, so they take no client area.
    ShowScrollBar(SB_BOTH, FALSE);
    CListCtrl::OnNcCalcSize(calcValidRects, params);
}

BOOL CListCtrlBase::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    // Each wheel message sends one line step whatever its delta, and the default wheel handling
    // still runs after it.
    SendMessage(WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN);
    return CListCtrl::OnMouseWheel(flags, delta, point);
}

void CListCtrlBase::OnVScroll(UINT code, UINT position, CScrollBar* bar)
{
    if (code == SB_THUMBTRACK) {
        SCROLLINFO info;
        GetScrollInfo(SB_VERT, &info, SIF_ALL);
        const int requested = static_cast<int>(position);
        // Only a new position in nMin..nMax-nPage+1 scrolls: nMin 0, nMax 99 and nPage 10 allow
        // positions up to 90.
        if (requested != info.nPos && requested >= info.nMin &&
            requested <= info.nMax - static_cast<int>(info.nPage) + 1) {
            CRect item;
            GetItemRect(0, item, LVIR_BOUNDS);
            // Item 0's height turns items into pixels: 20-pixel rows dragged from 5 to 8 scroll 60
            // pixels.
            Scroll(CSize(0, item.Height() * (requested - info.nPos)));
            UpdateWindow();
        }
    } else {
        CListCtrl::OnVScroll(code, position, bar);
    }
    m_vertical.UpdateFromTarget();
}

void CListCtrlBase::OnHScroll(UINT code, UINT position, CScrollBar* bar)
{
    if (code == SB_THUMBTRACK) {
        SCROLLINFO info;
        GetScrollInfo(SB_HORZ, &info, SIF_ALL);
        const int requested = static_cast<int>(position);
        // Here the last accepted position is nMax-nPage (nMax 499 and nPage 200 give 299), and the
        // move is in pixels.
        if (requested != info.nPos && requested >= info.nMin && requested + static_cast<int>(info.nPage) <= info.nMax) {
            Scroll(CSize(requested - info.nPos, 0));
            UpdateWindow();
        }
    } else {
        CListCtrl::OnHScroll(code, position, bar);
    }
    m_horizontal.UpdateFromTarget();
}

void CListCtrlBase::OnWindowPosChanged(WINDOWPOS* pos)
{
    CListCtrl::OnWindowPosChanged(pos);
    // A move or resize can change the horizontal page, so that bar re-reads the list's state.
    m_horizontal.UpdateFromTarget();
}
