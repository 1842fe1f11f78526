// Region objects and the clip region of DCs, over the region algebra of
// Region.cpp.

#include "platform/core/Gdi.h"

namespace platform::core {
namespace {

// Counts the rectangles the region is stored as: none gives NULLREGION, one gives SIMPLEREGION,
// and two or more (for example an L shape kept as two bands) give COMPLEXREGION.
int KindOf(const Region& region)
{
    const std::size_t n = region.Rects().size();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Gives null both for a stale handle and for a live handle of another kind, such as a brush passed
// as an HRGN. The pointer is only good while GdiMutex is held.
GdiObject* RegionObject(HRGN handle)
{
    GdiObject* o = Object(handle);
    return o && o->kind == OBJ_REGION ? o : nullptr;
}

// Ownership of the new object passes to the table through AddObject. The handle is whatever
// AddObject returns.
HRGN AddRegion(Region region)
{
    auto o = std::make_unique<GdiObject>();
    o->kind = OBJ_REGION;
    o->region = std::move(region);
    return static_cast<HRGN>(AddObject(std::move(o)));
}

// Copies a region object's pixels out (under the lock); false for a stale one.
bool RegionOf(HRGN handle, Region& out)
{
    std::lock_guard lock(GdiMutex());
    GdiObject* o = RegionObject(handle);
    if (!o)
        return false;
    out = o->region;
    return true;
}

// Changes a DC's clip region under its lock; the kind of the new clip.
template <class F>
int ChangeClip(HDC hdc, F&& change)
{
    // The change runs under the lock, so the lambda may read and write the DC's state freely. A DC
    // left without a clip (not clipped) is reported as SIMPLEREGION.
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return RGN_ERROR;
    change(*dc);
    return dc->state.clip ? KindOf(*dc->state.clip) : SIMPLEREGION;
}

} // namespace
} // namespace platform::core

using namespace platform::core;

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    // Normalises the corners, so CreateRectRgn(10, 10, 0, 0) holds the rectangle {0, 0, 10, 10}.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    return AddRegion(Region(RECT{left, top, right, bottom}));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    // A null rectangle creates no object.
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    // The corners go to Region::RoundRect as given, without the swapping CreateRectRgn does.
    return AddRegion(Region::RoundRect(RECT{left, top, right, bottom}, ellipseWidth, ellipseHeight));
}

int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode)
{
    // Both operands are copied out under their own locks, and the destination is written under a
    // later one. The destination may therefore be the same handle as a or b.
    Region ra, rb;
    if (!RegionOf(a, ra))
        return RGN_ERROR;
    // RGN_COPY never reads b, so b may be null or stale in that mode.
    if (mode != RGN_COPY && !RegionOf(b, rb))
        return RGN_ERROR;
    Region result;
    switch (mode) {
    case RGN_AND:
        result = Region::Combine(ra, rb, Region::Op::And);
        break;
    case RGN_OR:
        result = Region::Combine(ra, rb, Region::Op::Or);
        break;
    case RGN_XOR:
        result = Region::Combine(ra, rb, Region::Op::Xor);
        break;
    case RGN_DIFF:
        result = Region::Combine(ra, rb, Region::Op::Diff);
        break;
    case RGN_COPY:
        result = std::move(ra);
        break;
    // An unknown mode fails before the destination is looked up or touched.
    default:
        return RGN_ERROR;
    }
    std::lock_guard lock(GdiMutex());
    GdiObject* d = RegionObject(destination);
    // A stale destination is only found after the combining work is done.
    if (!d)
        return RGN_ERROR;
    d->region = std::move(result);
    return KindOf(d->region);
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    std::lock_guard lock(GdiMutex());
    GdiObject* o = RegionObject(region);
    if (!o)
        return RGN_ERROR;
    // Shifts the region object itself in place, not a copy.
    o->region.Offset(dx, dy);
    return KindOf(o->region);
}

int GetRgnBox(HRGN region, LPRECT box)
{
    Region r;
    // A null box fails in the same way as a stale handle.
    if (!box || !RegionOf(region, r))
        return RGN_ERROR;
    *box = r.Bounds();
    return KindOf(r);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    std::lock_guard lock(GdiMutex());
    GdiObject* o = RegionObject(region);
    // A stale handle answers FALSE, the same as a point outside the region.
    return o && o->region.Contains(POINT{x, y}) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    std::lock_guard lock(GdiMutex());
    GdiObject* o = RegionObject(region);
    return o && rect && o->region.Intersects(*rect) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    Region ra, rb;
    // A stale handle on either side answers FALSE, the same as unequal regions.
    if (!RegionOf(a, ra) || !RegionOf(b, rb))
        return FALSE;
    return ra == rb ? TRUE : FALSE;
}

// Replaces whatever shape the region had, however complex, with one rectangle normalised as in
// CreateRectRgn.
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    std::lock_guard lock(GdiMutex());
    GdiObject* o = RegionObject(region);
    if (!o)
        return FALSE;
    o->region = Region(RECT{left, top, right, bottom});
    return TRUE;
}

namespace {

BOOL FillRegion(HDC hdc, const char* name, const Region& region, COLORREF colour, bool hollow)
{
    // The device is told the region's bounds and colour even for a hollow brush. The lambda then
    // draws nothing.
    GdiCall call{name};
    call.rect = region.Bounds();
    call.colour = colour;
    return Draw(hdc, &call,
                [&](DcRecord& dc, IDrawTarget& t, const Clip& clip) {
                    if (hollow)
                        return;
                    // Each stored rectangle is mapped through the DC's current state and filled
                    // under the effective clip.
                    for (const RECT& r : region.Rects())
                        t.FillRect(ToDevice(dc.state, r), colour, clip);
                })
               ? TRUE
               : FALSE;
}

} // namespace

BOOL FillRgn(HDC hdc, HRGN handle, HBRUSH brush)
{
    Region region;
    COLORREF colour = 0;
    bool hollow = false;
    // The region and the brush colour are copied before Draw takes the lock. Changes made to them
    // afterwards do not affect this fill.
    if (!RegionOf(handle, region) || !BrushColour(brush, colour, hollow))
        return FALSE;
    return FillRegion(hdc, "FillRgn", region, colour, hollow);
}

BOOL FrameRgn(HDC hdc, HRGN handle, HBRUSH brush, int width, int height)
{
    Region region;
    COLORREF colour = 0;
    bool hollow = false;
    // A width or height of zero or less fails before any handle is read.
    if (width <= 0 || height <= 0 || !RegionOf(handle, region) || !BrushColour(brush, colour, hollow))
        return FALSE;
    return FillRegion(hdc, "FrameRgn", region.Frame(width, height), colour, hollow);
}

BOOL PaintRgn(HDC hdc, HRGN handle)
{
    Region region;
    if (!RegionOf(handle, region))
        return FALSE;
    HGDIOBJ brush;
    {
        // Only the DC's selected brush is read under this short lock. BrushColour and FillRegion
        // lock again, because the mutex is recursive.
        std::lock_guard lock(GdiMutex());
        DcRecord* dc = Dc(hdc);
        if (!dc)
            return FALSE;
        brush = dc->state.brush;
    }
    COLORREF colour = 0;
    bool hollow = false;
    if (!BrushColour(static_cast<HBRUSH>(brush), colour, hollow))
        return FALSE;
    return FillRegion(hdc, "PaintRgn", region, colour, hollow);
}

int SelectClipRgn(HDC hdc, HRGN region)
{
    return ExtSelectClipRgn(hdc, region, RGN_COPY);
}

int ExtSelectClipRgn(HDC hdc, HRGN handle, int mode)
{
    Region region;
    const bool given = handle != nullptr;
    // The region is copied, so later changes to the handle leave the DC's clip as it is. It is
    // stored in device units without ToDevice.
    if (given && !RegionOf(handle, region))
        return RGN_ERROR;
    // Only RGN_COPY accepts a null region, and with it the DC's clip is removed.
    if (!given && mode != RGN_COPY)
        return RGN_ERROR;
    // This relies on RGN_AND through RGN_COPY being consecutive values.
    if (mode < RGN_AND || mode > RGN_COPY)
        return RGN_ERROR;
    return ChangeClip(hdc, [&](DcRecord& dc) {
        if (mode == RGN_COPY) {
            dc.state.clip = given ? std::optional<Region>(std::move(region)) : std::nullopt;
            return;
        }
        // With no clip set, the combination uses Everything. For example, RGN_DIFF then leaves
        // everything except the region.
        const Region current = dc.state.clip ? *dc.state.clip : Region::Everything();
        const Region::Op op = mode == RGN_AND   ? Region::Op::And
                              : mode == RGN_OR  ? Region::Op::Or
                              : mode == RGN_XOR ? Region::Op::Xor
                                                : Region::Op::Diff;
        dc.state.clip = Region::Combine(current, region, op);
    });
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    return ChangeClip(hdc, [&](DcRecord& dc) {
        // Logical coordinates are mapped with the DC's current origin and mapping mode. Changing
        // those later does not move this clip.
        const Region rect(ToDevice(dc.state, RECT{left, top, right, bottom}));
        dc.state.clip = dc.state.clip ? Region::Combine(*dc.state.clip, rect, Region::Op::And) : rect;
    });
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    return ChangeClip(hdc, [&](DcRecord& dc) {
        const Region rect(ToDevice(dc.state, RECT{left, top, right, bottom}));
        // A clip is always set afterwards, even when the DC had none.
        dc.state.clip = Region::Combine(dc.state.clip ? *dc.state.clip : Region::Everything(), rect, Region::Op::Diff);
    });
}

int OffsetClipRgn(HDC hdc, int dx, int dy)
{
    return ChangeClip(hdc, [&](DcRecord& dc) {
        // The offset is applied in device units. With no clip nothing changes and the result is
        // SIMPLEREGION.
        if (dc.state.clip)
            dc.state.clip->Offset(dx, dy);
    });
}

// Returns -1 for a stale DC or region and 0 when there is no application clip (the region is left
// as it was). Otherwise it copies the clip into the region and returns 1. A paint DC's systemClip
// is not included.
int GetClipRgn(HDC hdc, HRGN handle)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    GdiObject* o = RegionObject(handle);
    if (!dc || !o)
        return -1;
    if (!dc->state.clip)
        return 0;
    o->region = *dc->state.clip;
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return FALSE;
    // Uses the effective clip, which can limit more than the application's clip does. When it is
    // inactive, every point counts as visible.
    const Clip clip = EffectiveClip(*dc);
    if (!clip.active)
        return TRUE;
    const POINT p = ToDevice(dc->state, x, y);
    for (const RECT& r : clip.rects) {
        if (PtInRect(&r, p))
            return TRUE;
    }
    return FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rect)
{
    if (!rect)
        return FALSE;
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return FALSE;
    const Clip clip = EffectiveClip(*dc);
    // Without an active clip, any non-empty rectangle counts as visible.
    if (!clip.active)
        return !IsRectEmpty(rect);
    const RECT device = ToDevice(dc->state, *rect);
    for (const RECT& r : clip.rects) {
        RECT overlap;
        if (IntersectRect(&overlap, &r, &device))
            return TRUE;
    }
    return FALSE;
}
