// Screens: which one a rectangle, window or point lies on and its work area
// (the back end's list, the primary first). A monitor handle is the screen's
// place in that list plus one, good while the screens stay as they are.

#include "platform/core/Core.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace platform::core {
namespace {

// Asks the host afresh on each call; with no host there is one 1920 by 1080 screen whose work area
// is the whole screen.
std::vector<ScreenArea> CurrentScreens()
{
    if (Host())
        return Host()->Screens();
    const RECT whole{0, 0, 1920, 1080};
    return {ScreenArea{whole, whole}};
}

HMONITOR HandleOf(std::size_t index)
{
    // Index 0 becomes handle 1, so a null handle never names a screen; GetMonitorInfoW subtracts
    // the one again.
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1));
}

std::int64_t OverlapArea(const RECT& a, const RECT& b)
{
    // Widened to 64 bits before subtracting so far-apart coordinates cannot overflow. For example,
    // {0,0,100,100} and {50,50,200,200} give 50 by 50, an area of 2500; rectangles that only touch
    // give 0.
    const std::int64_t width = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const std::int64_t height = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

// How far apart two rectangles lie (0 when they touch or overlap), squared.
std::int64_t GapSquared(const RECT& a, const RECT& b)
{
    // Only the side where b lies wholly beyond a gives a positive term: a.right 100 and b.left 130
    // make dx 30.
    const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t{b.left} - a.right, std::int64_t{a.left} - b.right});
    const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t{b.top} - a.bottom, std::int64_t{a.top} - b.bottom});
    return dx * dx + dy * dy;
}

// The screen holding most of the rectangle; with none, as the flags say.
HMONITOR ScreenFor(const RECT& rect, DWORD flags)
{
    const std::vector<ScreenArea> screens = CurrentScreens();
    // screens.size() marks no screen found yet. The strict comparison keeps the earlier screen on
    // a tie, so the primary wins ties.
    std::size_t best = screens.size();
    std::int64_t most = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (const std::int64_t area = OverlapArea(rect, screens[i].bounds); area > most) {
            most = area;
            best = i;
        }
    }
    // An empty rectangle (a point) lies on the screen that contains it.
    for (std::size_t i = 0; best == screens.size() && i < screens.size(); ++i) {
        const RECT& b = screens[i].bounds;
        // Left and top edges are inclusive, right and bottom exclusive, so a point at x 1920
        // belongs to the screen that starts there, not the one ending there.
        if (rect.left >= b.left && rect.left < b.right && rect.top >= b.top && rect.top < b.bottom)
            best = i;
    }
    if (best < screens.size())
        return HandleOf(best);
    if (screens.empty() || flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return HandleOf(0);
    // Any flag other than the two above, the nearest included, lands here; equal gaps keep the
    // earlier screen.
    std::int64_t nearest = INT64_MAX;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (const std::int64_t gap = GapSquared(rect, screens[i].bounds); gap < nearest) {
            nearest = gap;
            best = i;
        }
    }
    return HandleOf(best);
}

} // namespace

RECT WorkAreaNear(const RECT& rect)
{
    MONITORINFO info;
    if (!GetMonitorInfoW(ScreenFor(rect, MONITOR_DEFAULTTONEAREST), &info))
        return RECT{0, 0, 1920, 1080};
    return info.rcWork;
}

RECT MovedInside(const RECT& rect, const RECT& area)
{
    // Pulls the near edge back until the far edge fits, then clamps to the area's near edge. With
    // low 1800, size 300 and area 0 to 1920 it gives 1620. A window wider than the area keeps its
    // near edge on the area's near edge.
    const auto span = [](LONG low, LONG size, LONG areaLow, LONG areaHigh) {
        if (low + size > areaHigh)
            low = areaHigh - size;
        return std::max(low, areaLow);
    };
    const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
    const LONG left = span(rect.left, width, area.left, area.right);
    const LONG top = span(rect.top, height, area.top, area.bottom);
    return {left, top, left + width, top + height};
}

} // namespace platform::core

using namespace platform::core;

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    return rect ? ScreenFor(*rect, flags) : nullptr;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    RECT rect{};
    // An unknown window, or a call off the GUI thread, gives null under MONITOR_DEFAULTTONULL.
    // Otherwise it gives the screen holding the point (0,0), or the primary when no screen holds
    // it.
    if (!IsGuiThread() || !GetWindowRect(hwnd, &rect))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : ScreenFor(RECT{0, 0, 0, 0}, MONITOR_DEFAULTTOPRIMARY);
    return ScreenFor(rect, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    return ScreenFor(RECT{point.x, point.y, point.x, point.y}, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    const auto index = reinterpret_cast<std::uintptr_t>(monitor);
    const std::vector<ScreenArea> screens = CurrentScreens();
    if (!info || index == 0 || index > screens.size())
        return FALSE;
    info->rcMonitor = screens[index - 1].bounds;
    info->rcWork = screens[index - 1].work;
    // Only the first screen in the back end's list is flagged primary.
    info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT, void* value, UINT)
{
    // SPI_GETWORKAREA is the only action answered; it gives the primary screen's work area.
    if (action != SPI_GETWORKAREA || !value)
        return FALSE;
    MONITORINFO info;
    if (!GetMonitorInfoW(HandleOf(0), &info))
        return FALSE;
    *static_cast<RECT*>(value) = info.rcWork;
    return TRUE;
}
