#include "toolkit/controls/CSplitterWndBase.h"

namespace {
constexpr COLORREF kGrey = RGB(89, 89, 89);
}

void CSplitterWndBase::OnDrawSplitter(CDC* dc, ESplitType type, const CRect& rect)
{
    if (dc && type == splitBar) {
        CBrush grey(kGrey);
        dc->FillRect(rect, &grey);
        return;
    }
    if (dc && type == splitBorder) {
        // One closed outline through the rectangle's outermost pixels (its
        // right and bottom edges lie outside it): top-left, top-right,
        // bottom-right, bottom-left, back. Drawn through those edges, the wide
        // pen left the border's inner column and row beside the pane undrawn,
        // and the screen kept showing there what an earlier size showed.
        const int right = rect.right - 1;
        const int bottom = rect.bottom - 1;
        CPen pen(PS_SOLID, 4, kGrey);
        CPen* old = dc->SelectObject(&pen);
        dc->MoveTo(rect.left, rect.top);
        dc->LineTo(right, rect.top);
        dc->LineTo(right, bottom);
        dc->LineTo(rect.left, bottom);
        dc->LineTo(rect.left, rect.top);
        dc->SelectObject(old);
        return;
    }
    CSplitterWnd::OnDrawSplitter(dc, type, rect);
}

void CSplitterWndBase::StartTracking(int hitTest)
{
    CSplitterWnd::StartTracking(hitTest);
}
