#include "toolkit/controls/FramePlacement.h"

#include "platform/win/WinDialogs.h"

#include <algorithm>

namespace {

// Moves low..high to start at 0 or end at extent, keeping its size.
void FitSpan(LONG& low, LONG& high, int extent)
{
    const LONG size = high - low;
    if (low < 0) {
        low = 0;
    } else if (high > extent) {
        low = std::max<LONG>(0, extent - size);
    }
    high = low + size;
}

// Grows low..high to size, at low when that edge is dragged, else at high.
void GrowSpan(LONG& low, LONG& high, LONG size, bool lowEdgeDragged)
{
    if (high - low >= size)
        return;
    if (lowEdgeDragged) {
        low = high - size;
    } else {
        high = low + size;
    }
}

} // namespace

CRect FitFrameRect(const CRect& saved, SIZE minimum, int workWidth, int workHeight)
{
    CRect rect = saved;
    rect.right = rect.left + std::max<LONG>(rect.Width(), minimum.cx);
    rect.bottom = rect.top + std::max<LONG>(rect.Height(), minimum.cy);
    FitSpan(rect.left, rect.right, workWidth);
    FitSpan(rect.top, rect.bottom, workHeight);
    return rect;
}

CRect CascadeFrameRect(const CRect& place, int step, int offset, SIZE minimum, int workWidth, int workHeight)
{
    const LONG width = std::max<LONG>(std::min<LONG>(place.Width(), workWidth), minimum.cx);
    const LONG height = std::max<LONG>(std::min<LONG>(place.Height(), workHeight), minimum.cy);
    CRect rect(place.left, place.top, place.left + width, place.top + height);
    FitSpan(rect.left, rect.right, workWidth);
    FitSpan(rect.top, rect.bottom, workHeight);
    const LONG shift = static_cast<LONG>(step) * offset;
    if (rect.right + shift <= workWidth && rect.bottom + shift <= workHeight) {
        rect.OffsetRect(shift, shift);
        return rect;
    }
    // From the corner, as many steps as fit before the area's edge, round again.
    const LONG room = std::min<LONG>(workWidth - width, workHeight - height);
    const LONG steps = offset > 0 && room >= 0 ? room / offset + 1 : 1;
    const LONG at = (step % steps) * offset;
    return CRect(at, at, at + width, at + height);
}

void EnforceMinimumFrameSize(UINT edge, RECT* rect, SIZE minimum)
{
    const bool leftEdge = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool topEdge = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    GrowSpan(rect->left, rect->right, minimum.cx, leftEdge);
    GrowSpan(rect->top, rect->bottom, minimum.cy, topEdge);
}

CRect PlaceBeside(const CRect& opener, SIZE size, int workWidth, int workHeight)
{
    LONG left = opener.right;
    if (left + size.cx > workWidth)
        left = opener.left - size.cx >= 0 ? opener.left - size.cx : workWidth - size.cx;
    CRect rect(left, opener.top, left + size.cx, opener.top + size.cy);
    FitSpan(rect.left, rect.right, workWidth);
    FitSpan(rect.top, rect.bottom, workHeight);
    return rect;
}
