/*
 * Creates the sibling bar once. A dialog item gets it from PreSubclassWindow and a created window
 * from OnCreate, with m_barCreated guarding against a second creation. OnSize keeps the bar beside
 * the edit, and OnNcCalcSize keeps the system bar hidden.
 */
#include "toolkit/controls/CEditBase.h"

#include "toolkit/controls/SiblingBar.h"

BEGIN_MESSAGE_MAP(CEditBase, CEdit)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_NCCALCSIZE()
ON_WM_MOUSEWHEEL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CEditBase::~CEditBase() = default;

bool CEditBase::CreateBar()
{
    if (m_barCreated)
        return true;
    // The bar is created as a sibling and needs the parent. In OnCreate, a missing parent makes
    // the window's creation fail.
    if (!GetParent())
        return false;
    m_barCreated = CreateSiblingBar(m_vertical, *this, 0, true);
    return m_barCreated != FALSE;
}

void CEditBase::PreSubclassWindow()
{
    CEdit::PreSubclassWindow();
    CreateBar();
}

int CEditBase::OnCreate(LPCREATESTRUCT cs)
{
    if (CEdit::OnCreate(cs) == -1 || !CreateBar())
        return -1;
    return 0;
}

void CEditBase::OnSize(UINT type, int cx, int cy)
{
    CEdit::OnSize(type, cx, cy);
    PlaceSiblingBar(m_vertical, *this, 0);
}

void CEditBase::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params)
{
    // Hidden on each non-client calculation, so the system bar never takes room from the text.
    ShowScrollBar(SB_VERT, FALSE);
    CEdit::OnNcCalcSize(calcValidRects, params);
}

BOOL CEditBase::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    // Each wheel message scrolls one line, up for a positive delta; the base handler still runs
    // after it.
    SendMessage(WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN);
    return CEdit::OnMouseWheel(flags, delta, point);
}

void CEditBase::OnVScroll(UINT code, UINT position, CScrollBar* bar)
{
    CEdit::OnVScroll(code, position, bar);
    // The bar is updated from the edit's new position after every scroll.
    m_vertical.UpdateFromTarget();
}
