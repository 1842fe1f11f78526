/*
 * Pure rectangle arithmetic built on three span helpers, plus the monitor lookups that supply a
 * work area. FitFrameRect first limits each length and then slides each axis into the area.
 * CascadeFrameRect starts from FitFrameRect's result before offsetting it. PlaceBeside picks a
 * left edge and hands the result to PlaceInside, which only slides. EnforceMinimumFrameSize edits
 * the dragged rectangle in place.
 */
#include "toolkit/controls/FramePlacement.h"

#include "platform/win/WinDialogs.h"

#include <algorithm>

namespace {

// Moves low..high to lie inside areaLow..areaHigh, keeping its size; one
// longer than the area starts at areaLow.
void FitSpan(LONG& low, LONG& high, LONG areaLow, LONG areaHigh)
{
    // The size is taken first so that both edges move together. A span that ends past the area is
    // pulled back until its high edge meets areaHigh, and the max then wins for a span longer than
    // the area. Example: area 0..1920 and span 1800..2200 become 1520..1920.
    const LONG size = high - low;
    if (high > areaHigh)
        low = areaHigh - size;
    low = std::max(low, areaLow);
    high = low + size;
}

// A length at least minimum and, where minimum allows, at most the area's.
LONG FittedLength(LONG length, LONG minimum, LONG area)
{
    // The min is applied before the max, so minimum wins over the area. Example: length 2500,
    // minimum 400 and area 1920 give 1920. Minimum 2000 with area 1920 gives 2000.
    return std::max(std::min(length, area), minimum);
}

// Grows low..high to size, at low when that edge is dragged, else at high.
void GrowSpan(LONG& low, LONG& high, LONG size, bool lowEdgeDragged)
{
    if (high - low >= size)
        return;
    // Example: when the left edge is dragged and the span is 300..400 with size 200, low moves to
    // 200 while high stays at 400.
    if (lowEdgeDragged) {
        low = high - size;
    } else {
        high = low + size;
    }
}

CRect WorkAreaOfMonitor(HMONITOR monitor)
{
    MONITORINFO info;
    // When the monitor cannot be queried, the fallback is the primary screen's full size at the
    // origin.
    if (!GetMonitorInfoW(monitor, &info))
        return CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return CRect(info.rcWork);
}

} // namespace

CRect WorkAreaNear(const RECT& rect)
{
    return WorkAreaOfMonitor(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST));
}

CRect WorkAreaOf(HWND window)
{
    return WorkAreaOfMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

CRect FitFrameRect(const CRect& saved, SIZE minimum, const RECT& work)
{
    const CRect area(work);
    CRect rect = saved;
    rect.right = rect.left + FittedLength(rect.Width(), minimum.cx, area.Width());
    rect.bottom = rect.top + FittedLength(rect.Height(), minimum.cy, area.Height());
    FitSpan(rect.left, rect.right, area.left, area.right);
    FitSpan(rect.top, rect.bottom, area.top, area.bottom);
    return rect;
}

CRect CascadeFrameRect(const CRect& place, int step, int offset, SIZE minimum, const RECT& work)
{
    const CRect area(work);
    CRect rect = FitFrameRect(place, minimum, area);
    const LONG shift = static_cast<LONG>(step) * offset;
    // The plain offset is used only while the shifted rectangle's right and bottom stay inside the
    // area.
    if (rect.right + shift <= area.right && rect.bottom + shift <= area.bottom) {
        rect.OffsetRect(shift, shift);
        return rect;
    }
    // From the corner, as many steps as fit before the area's edge, round again.
    const LONG width = rect.Width(), height = rect.Height();
    const LONG room = std::min<LONG>(area.Width() - width, area.Height() - height);
    // The steps are counted from the area's corner. Example: 800x600 in 1920x1080 with offset 30
    // gives room = min(1120, 480) = 480 and steps = 17, so step 20 lands at (20 % 17) * 30 = 90.
    // When offset is zero or the frame does not fit, there is one step and the result is always
    // the corner.
    const LONG steps = offset > 0 && room >= 0 ? room / offset + 1 : 1;
    const LONG at = (step % steps) * offset;
    return CRect(area.left + at, area.top + at, area.left + at + width, area.top + at + height);
}

void EnforceMinimumFrameSize(UINT edge, RECT* rect, SIZE minimum)
{
    const bool leftEdge = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool topEdge = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    // Only the four edge flags pick the low side; every other WMSZ value, including the bottom and
    // right corners, grows toward high.
    GrowSpan(rect->left, rect->right, minimum.cx, leftEdge);
    GrowSpan(rect->top, rect->bottom, minimum.cy, topEdge);
}

CRect PlaceBeside(const CRect& opener, SIZE size, const RECT& work)
{
    LONG left = opener.right;
    // Example: an opener at 1500..1800 with size.cx 300 on a 1920-wide area goes left, to 1200.
    // When the left side also lacks room, the window is put against the right edge, and
    // PlaceInside then slides it in.
    if (left + size.cx > work.right)
        left = opener.left - size.cx >= work.left ? opener.left - size.cx : work.right - size.cx;
    return PlaceInside(POINT{left, opener.top}, size, work);
}

CRect PlaceInside(POINT topLeft, SIZE size, const RECT& work)
{
    CRect rect(topLeft, CSize(size));
    FitSpan(rect.left, rect.right, work.left, work.right);
    FitSpan(rect.top, rect.bottom, work.top, work.bottom);
    return rect;
}
