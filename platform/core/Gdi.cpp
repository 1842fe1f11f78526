// Device contexts and drawing objects. Coordinates given to a DC are logical
// (MM_TEXT, so pixels); the viewport origin moves them to device pixels of
// the DC's target: the window's retained surface for window and paint DCs,
// the selected bitmap's memory for memory DCs, a device's own target for
// device DCs (the recording DC, printers). Text is in GdiText.cpp, regions
// and clipping in GdiRegion.cpp, resources in GdiResources.cpp.

#include "platform/core/Gdi.h"
#include "platform/core/Handles.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::core {
namespace {

// Allocated once and never deleted, so the tables outlive any static destructors that still free
// handles at exit.
HandleTable<GdiObject>& Objects()
{
    static auto* table = new HandleTable<GdiObject>;
    return *table;
}
HandleTable<DcRecord>& Dcs()
{
    static auto* table = new HandleTable<DcRecord>;
    return *table;
}

// A handle's value is its key in the table that made it.
std::uintptr_t Key(const void* handle)
{
    return reinterpret_cast<std::uintptr_t>(handle);
}

// One past DEFAULT_GUI_FONT: the stock slot of a memory DC's first bitmap, and the top index Stock
// accepts.
constexpr int kDefaultBitmap = DEFAULT_GUI_FONT + 1;

// selected counts DC states, current or saved, that hold the object; unknown handles, such as an
// empty slot, are ignored.
void Retain(HGDIOBJ handle)
{
    if (GdiObject* o = Object(handle))
        ++o->selected;
}

void Release(HGDIOBJ handle)
{
    GdiObject* o = Object(handle);
    if (!o)
        return;
    // An object DeleteObject left pending while selected is removed once the last state holding it
    // lets go.
    if (--o->selected <= 0 && o->deletePending)
        Objects().Remove(Key(handle));
}

void RetainState(const DcState& s)
{
    Retain(s.brush);
    Retain(s.pen);
    Retain(s.font);
    Retain(s.bitmap);
    Retain(s.colourSpace);
}
void ReleaseState(const DcState& s)
{
    Release(s.brush);
    Release(s.pen);
    Release(s.font);
    Release(s.bitmap);
    Release(s.colourSpace);
}

bool FreeDc(HDC dc)
{
    // The current state and every saved state are released, so objects held only by saved states
    // can also be freed.
    std::unique_ptr<DcRecord> record = Dcs().Remove(Key(dc));
    if (!record)
        return false;
    ReleaseState(record->state);
    for (const DcState& s : record->saved)
        ReleaseState(s);
    return true;
}

// The size of what a DC draws on, in device pixels.
SIZE DeviceSize(const DcRecord& dc)
{
    switch (dc.kind) {
    case DcRecord::Memory: {
        GdiObject* b = Object(dc.state.bitmap);
        return b ? SIZE{b->width, b->height} : SIZE{};
    }
    case DcRecord::Device:
        return SIZE{dc.device->Caps().width, dc.device->Caps().height};
    case DcRecord::Screen:
        // Without a host the screen is taken as 1920 by 1080.
        return Host() ? Host()->ScreenSize() : SIZE{1920, 1080};
    default: {
        // Window sizes are read only on the GUI thread; elsewhere the size is empty.
        WindowRecord* w = IsGuiThread() ? Record(dc.hwnd) : nullptr;
        if (!w)
            return {};
        const RECT client = ClientRectOf(*w);
        return {client.right, client.bottom};
    }
    }
}

// Device DCs report their device's caps; others keep an attached device's caps, as a memory DC
// made compatible with a device has, but report the screen's size, except a memory DC, which
// reports its bitmap's size.
DeviceCaps CapsOf(const DcRecord& dc)
{
    if (dc.kind == DcRecord::Device)
        return dc.device->Caps();
    DeviceCaps caps = dc.device ? dc.device->Caps() : DeviceCaps{};
    const SIZE screen = Host() ? Host()->ScreenSize() : SIZE{1920, 1080};
    caps.width = screen.cx;
    caps.height = screen.cy;
    if (dc.kind == DcRecord::Memory) {
        const SIZE size = DeviceSize(dc);
        caps.width = size.cx;
        caps.height = size.cy;
    }
    return caps;
}

} // namespace

// Recursive because locked code locks again: GetDC holds it when NewDc reaches AddObject through
// Stock's first call.
std::recursive_mutex& GdiMutex()
{
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Takes no lock; callers hold GdiMutex around it and around any use of the pointer it returns.
GdiObject* Object(HGDIOBJ handle)
{
    return Objects().Get(Key(handle));
}

HGDIOBJ AddObject(std::unique_ptr<GdiObject> object)
{
    std::lock_guard lock(GdiMutex());
    return reinterpret_cast<HGDIOBJ>(Objects().Add(std::move(object)));
}

DcRecord* Dc(HDC dc)
{
    return Dcs().Get(Key(dc));
}

// call_once builds the stock objects exactly once even when first calls race. Stock objects are
// flagged so DeleteObject leaves them, and a stock bitmap may sit in several DCs.
HGDIOBJ Stock(int index)
{
    // Indices without a stock object stay null, so GetStockObject returns null for them.
    static HGDIOBJ stock[kDefaultBitmap + 1] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        auto brush = [](COLORREF c, bool hollow) {
            auto o = std::make_unique<GdiObject>();
            o->kind = OBJ_BRUSH;
            o->colour = c;
            o->hollow = hollow;
            o->stock = true;
            return AddObject(std::move(o));
        };
        auto pen = [](COLORREF c, bool hollow) {
            auto o = std::make_unique<GdiObject>();
            o->kind = OBJ_PEN;
            o->pen = {hollow ? PS_NULL : PS_SOLID, 1, c};
            o->hollow = hollow;
            o->stock = true;
            return AddObject(std::move(o));
        };
        stock[WHITE_BRUSH] = brush(RGB(255, 255, 255), false);
        stock[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), false);
        stock[GRAY_BRUSH] = brush(RGB(128, 128, 128), false);
        stock[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), false);
        stock[BLACK_BRUSH] = brush(RGB(0, 0, 0), false);
        stock[NULL_BRUSH] = brush(0, true);
        stock[WHITE_PEN] = pen(RGB(255, 255, 255), false);
        stock[BLACK_PEN] = pen(RGB(0, 0, 0), false);
        stock[NULL_PEN] = pen(0, true);
        // The default DC font of the original system is a bitmap font that does
        // not exist here: DCs start with the GUI font, the pinned sans face.
        auto font = std::make_unique<GdiObject>();
        font->kind = OBJ_FONT;
        font->stock = true;
        // A negative height asks for a character height of 11 pixels, as LOGFONT defines it.
        font->font.lfHeight = -11;
        font->font.lfWeight = FW_NORMAL;
        const char16_t face[] = u"MS Shell Dlg";
        // The copy includes the terminating null.
        std::copy(std::begin(face), std::end(face), font->font.lfFaceName);
        stock[DEFAULT_GUI_FONT] = AddObject(std::move(font));
        // A memory DC's first bitmap: one pixel that nothing shows.
        auto bitmap = std::make_unique<GdiObject>();
        bitmap->kind = OBJ_BITMAP;
        bitmap->stock = true;
        bitmap->width = bitmap->height = 1;
        bitmap->bitCount = 32;
        bitmap->stride = 4;
        // make_unique for an array zero-fills it, so the pixel is black.
        bitmap->bits = std::make_unique<std::uint8_t[]>(4);
        stock[kDefaultBitmap] = AddObject(std::move(bitmap));
    });
    // Out-of-range indices, negative ones included, give null.
    if (index < 0 || index > kDefaultBitmap)
        return nullptr;
    return stock[index];
}

// Every DC starts with a white brush, black pen and the GUI font, and a memory DC also with the
// one-pixel bitmap, so each slot always holds an object to return from SelectObject.
HDC NewDc(DcRecord::Kind kind, HWND hwnd)
{
    auto record = std::make_unique<DcRecord>();
    record->kind = kind;
    record->hwnd = hwnd;
    record->state.brush = Stock(WHITE_BRUSH);
    record->state.pen = Stock(BLACK_PEN);
    record->state.font = Stock(DEFAULT_GUI_FONT);
    record->state.bitmap = kind == DcRecord::Memory ? Stock(kDefaultBitmap) : nullptr;
    RetainState(record->state);
    return reinterpret_cast<HDC>(Dcs().Add(std::move(record)));
}

// Window and paint DCs draw only where WindowCallAllowed permits; other kinds always may.
bool Allowed(const DcRecord& dc)
{
    if (dc.kind == DcRecord::Memory || dc.kind == DcRecord::Screen || dc.kind == DcRecord::Device)
        return true;
    return WindowCallAllowed("drawing on a window DC");
}

// Null means nothing to draw on: no host, a memory bitmap without pixels, or a screen DC.
std::unique_ptr<IDrawTarget> OpenTarget(const DcRecord& dc)
{
    if (dc.kind == DcRecord::Device)
        return dc.device->OpenTarget();
    IHost* host = Host();
    if (!host)
        return nullptr;
    if (dc.kind == DcRecord::Memory) {
        GdiObject* bitmap = Object(dc.state.bitmap);
        if (!bitmap || !bitmap->bits)
            return nullptr;
        // Bitmaps are 24 or 32 bits (NewBitmap takes no others), so anything not 24 is treated as
        // 32.
        const PixelFormat format = bitmap->bitCount == 24 ? PixelFormat::Bgr24 : PixelFormat::Bgrx32;
        return host->OpenPixels(bitmap->bits.get(), bitmap->width, bitmap->height, bitmap->stride, format,
                                bitmap->bottomUp);
    }
    if (dc.kind == DcRecord::Screen)
        return nullptr;
    WindowRecord* window = Record(dc.hwnd);
    return window && window->host ? window->host->OpenSurface() : nullptr;
}

// The clip is the intersection of the system clip (a paint DC's update region), the window's clip
// and the DC's own clip; with none of them the clip is inactive and drawing is unlimited.
Clip EffectiveClip(const DcRecord& dc)
{
    const bool onWindow = dc.kind == DcRecord::Window || dc.kind == DcRecord::Paint;
    const std::optional<Region> window = onWindow ? WindowClipOf(dc.hwnd) : std::nullopt;
    if (!dc.systemClip && !dc.state.clip && !window)
        return {};
    // Starting from Everything makes the result equal the one clip present; for example an update
    // area 0,0,100,100 with a DC clip 50,50,200,200 leaves 50,50,100,100.
    Region region = dc.systemClip ? *dc.systemClip : Region::Everything();
    if (window)
        region = Region::Combine(region, *window, Region::Op::And);
    if (dc.state.clip)
        region = Region::Combine(region, *dc.state.clip, Region::Op::And);
    return Clip{true, region.Rects()};
}

// Copies everything that affects drawing into the call's record: font, colours, pen, brush,
// stretch mode, origin and the clip.
void DescribeState(const DcRecord& dc, GdiCall& call)
{
    const DcState& s = dc.state;
    call.font = FontOf(s);
    call.textColour = s.textColour;
    call.bkColour = s.bkColour;
    call.bkMode = s.bkMode;
    if (GdiObject* pen = Object(s.pen)) {
        call.pen = pen->pen;
        call.penHollow = pen->hollow;
    }
    if (GdiObject* brush = Object(s.brush)) {
        call.brushColour = brush->colour;
        call.brushHollow = brush->hollow;
    }
    call.stretchMode = s.stretchMode;
    call.origin = s.origin;
    const Clip clip = EffectiveClip(dc);
    call.clipped = clip.active;
    call.clip = clip.rects;
}

// Only the origin moves points, since MM_TEXT keeps one logical unit per pixel: with origin (10,
// 5), (3, 4) becomes (13, 9).
POINT ToDevice(const DcState& s, int x, int y)
{
    return {x + s.origin.x, y + s.origin.y};
}
RECT ToDevice(const DcState& s, const RECT& r)
{
    return {r.left + s.origin.x, r.top + s.origin.y, r.right + s.origin.x, r.bottom + s.origin.y};
}

const LOGFONTW& FontOf(const DcState& s)
{
    GdiObject* font = Object(s.font);
    // A selected font that no longer exists falls back to the GUI font.
    return font ? font->font : Object(Stock(DEFAULT_GUI_FONT))->font;
}

PixelView ViewOf(const GdiObject& bitmap)
{
    PixelView v;
    v.bits = bitmap.bits.get();
    v.width = bitmap.width;
    v.height = bitmap.height;
    v.stride = bitmap.stride;
    v.format = bitmap.bitCount == 24 ? PixelFormat::Bgr24 : PixelFormat::Bgrx32;
    v.bottomUp = bitmap.bottomUp;
    return v;
}

HDC CreateDeviceDC(std::shared_ptr<IDevice> device)
{
    if (!device)
        return nullptr;
    std::lock_guard lock(GdiMutex());
    HDC hdc = NewDc(DcRecord::Device, nullptr);
    Dc(hdc)->device = std::move(device);
    return hdc;
}

std::shared_ptr<IDevice> DeviceOf(HDC hdc)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    return dc ? dc->device : nullptr;
}

std::unique_ptr<IDrawTarget> OpenTargetOf(HDC hdc)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    return dc && Allowed(*dc) ? OpenTarget(*dc) : nullptr;
}

} // namespace platform::core

using namespace platform::core;

HDC GetDC(HWND hwnd)
{
    // A null window gives a screen DC with no thread check.
    if (!hwnd) {
        std::lock_guard lock(GdiMutex());
        return NewDc(DcRecord::Screen, nullptr);
    }
    if (!WindowCallAllowed("GetDC") || !Record(hwnd))
        return nullptr;
    std::lock_guard lock(GdiMutex());
    return NewDc(DcRecord::Window, hwnd);
}

int ReleaseDC(HWND hwnd, HDC hdc)
{
    HWND window = nullptr;
    {
        std::lock_guard lock(GdiMutex());
        DcRecord* dc = Dc(hdc);
        // Accepts only a DC from GetDC for this same window; a screen DC matches a null window,
        // and paint DCs are refused.
        if (!dc || (dc->kind != DcRecord::Window && dc->kind != DcRecord::Screen) || dc->hwnd != hwnd)
            return 0;
        window = dc->hwnd;
        FreeDc(hdc);
    }
    // What was drawn stays on the surface; show it.
    if (WindowRecord* r = IsGuiThread() ? Record(window) : nullptr) {
        if (r->host)
            r->host->SchedulePresent(ClientRectOf(*r));
    }
    return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint)
{
    if (!WindowCallAllowed("BeginPaint"))
        return nullptr;
    WindowRecord* r = Record(hwnd);
    if (!r || !paint)
        return nullptr;
    *paint = PAINTSTRUCT{};
    HDC hdc;
    {
        std::lock_guard lock(GdiMutex());
        hdc = NewDc(DcRecord::Paint, hwnd);
        Region update;
        // The update rectangles become the paint DC's system clip, so drawing stays inside them.
        for (const RECT& u : r->update)
            update = Region::Combine(update, Region(u), Region::Op::Or);
        Dc(hdc)->systemClip = std::move(update);
    }
    RECT bounds{};
    for (const RECT& u : r->update)
        UnionRect(&bounds, &bounds, &u);
    paint->hdc = hdc;
    paint->rcPaint = bounds;
    // Flags and update list are cleared before WM_ERASEBKGND, so anything invalidated by the erase
    // handler starts a new update.
    const bool erase = r->erasePending;
    r->erasePending = false;
    r->update.clear();
    if (erase) {
        PaintScope scope;
        // fErase stays TRUE when the handler returned 0, telling the painter the background still
        // needs erasing.
        paint->fErase = CallWindowProc(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    }
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (!paint)
        return FALSE;
    {
        std::lock_guard lock(GdiMutex());
        DcRecord* dc = Dc(paint->hdc);
        if (!dc || dc->kind != DcRecord::Paint || dc->hwnd != hwnd)
            return FALSE;
        FreeDc(paint->hdc);
    }
    if (WindowRecord* r = IsGuiThread() ? Record(hwnd) : nullptr) {
        // Only the painted bounds are presented; an empty paint presents nothing.
        if (r->host && !IsRectEmpty(&paint->rcPaint))
            r->host->SchedulePresent(paint->rcPaint);
    }
    return TRUE;
}

HDC CreateCompatibleDC(HDC source)
{
    std::lock_guard lock(GdiMutex());
    // A memory DC made for a device shares its resolution and its log.
    std::shared_ptr<IDevice> device;
    // An unknown or null source gives a plain memory DC with no device.
    if (DcRecord* compatible = Dc(source))
        device = compatible->device;
    HDC hdc = NewDc(DcRecord::Memory, nullptr);
    Dc(hdc)->device = std::move(device);
    return hdc;
}

BOOL DeleteDC(HDC hdc)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    // Only memory and device DCs are deleted here; window and paint DCs go through ReleaseDC and
    // EndPaint.
    if (!dc || (dc->kind != DcRecord::Memory && dc->kind != DcRecord::Device))
        return FALSE;
    return FreeDc(hdc) ? TRUE : FALSE;
}

HWND WindowFromDC(HDC hdc)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    return dc ? dc->hwnd : nullptr;
}

int SaveDC(HDC hdc)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return 0;
    // The saved copy holds its objects too, hence the extra retain.
    dc->saved.push_back(dc->state);
    RetainState(dc->state);
    // Returns the 1-based depth of the save just made.
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int savedState)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc || dc->saved.empty())
        return FALSE;
    const int n = static_cast<int>(dc->saved.size());
    // Positive values count saves from 1, negative ones back from the latest: with 3 saved, -1
    // picks index 2 and 2 picks index 1.
    const int index = savedState < 0 ? n + savedState : savedState - 1;
    if (index < 0 || index >= n)
        return FALSE;
    // The current state's holds are dropped, the restored copy's holds pass to the current state,
    // and each later save is released before the restored and later entries are removed.
    ReleaseState(dc->state);
    dc->state = dc->saved[static_cast<std::size_t>(index)];
    for (int i = index + 1; i < n; ++i)
        ReleaseState(dc->saved[static_cast<std::size_t>(i)]);
    dc->saved.resize(static_cast<std::size_t>(index));
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return 0;
    const DeviceCaps caps = CapsOf(*dc);
    switch (index) {
    case LOGPIXELSX:
        return caps.dpiX;
    case LOGPIXELSY:
        return caps.dpiY;
    case BITSPIXEL:
        return caps.bitsPerPixel;
    case PLANES:
        return 1;
    case NUMCOLORS:
        // -1 stands for more than 256 colours.
        return -1;
    case TECHNOLOGY:
        return caps.printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZRES:
        return caps.width;
    case VERTRES:
        return caps.height;
    case HORZSIZE:
        // Millimetres are pixels * 25.4 / dpi, kept in integers: 1920 pixels at 96 dpi give 1920 *
        // 254 / 960 = 508.
        return caps.dpiX > 0 ? MulDiv(caps.width, 254, caps.dpiX * 10) : 0;
    case VERTSIZE:
        return caps.dpiY > 0 ? MulDiv(caps.height, 254, caps.dpiY * 10) : 0;
    case PHYSICALWIDTH:
        return caps.physicalWidth;
    case PHYSICALHEIGHT:
        return caps.physicalHeight;
    case PHYSICALOFFSETX:
        return caps.offsetX;
    case PHYSICALOFFSETY:
        return caps.offsetY;
    default:
        return 0;
    }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    GdiObject* object = Object(handle);
    // An object waiting for deletion cannot be selected again.
    if (!dc || !object || object->deletePending)
        return nullptr;
    HGDIOBJ* slot = nullptr;
    switch (object->kind) {
    case OBJ_BRUSH:
        slot = &dc->state.brush;
        break;
    case OBJ_PEN:
        slot = &dc->state.pen;
        break;
    case OBJ_FONT:
        slot = &dc->state.font;
        break;
    case OBJ_BITMAP:
        // Only memory DCs take bitmaps, and a bitmap sits in one DC at a time.
        if (dc->kind != DcRecord::Memory)
            return nullptr;
        // A non-stock bitmap already selected elsewhere is refused; reselecting it into the same
        // DC is allowed.
        if (object->selected > 0 && !object->stock && dc->state.bitmap != handle)
            return nullptr;
        slot = &dc->state.bitmap;
        break;
    case OBJ_REGION: {
        // Selecting a region sets the clip region to a copy of it (a kind, not an object).
        dc->state.clip = object->region;
        const std::size_t n = object->region.Rects().size();
        // The region's kind comes back cast to a handle: no rectangles is NULLREGION, one is
        // SIMPLEREGION, more is COMPLEXREGION.
        return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(n == 0   ? NULLREGION
                                                                     : n == 1 ? SIMPLEREGION
                                                                              : COMPLEXREGION));
    }
    default:
        return nullptr;
    }
    const HGDIOBJ previous = *slot;
    // Retaining before releasing means reselecting the handle already in the slot never lets its
    // count reach zero.
    Retain(handle);
    *slot = handle;
    Release(previous);
    return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT kind)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return nullptr;
    switch (kind) {
    case OBJ_BRUSH:
        return dc->state.brush;
    case OBJ_PEN:
        return dc->state.pen;
    case OBJ_FONT:
        return dc->state.font;
    case OBJ_BITMAP:
        return dc->state.bitmap;
    case OBJ_COLORSPACE:
        return dc->state.colourSpace;
    default:
        return nullptr;
    }
}

namespace {
// Stores the new value and returns the old one, or returns failure and stores nothing when the DC
// is unknown.
template <class T>
T SwapState(HDC hdc, T DcState::*member, T value, T failure)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return failure;
    return std::exchange(dc->state.*member, value);
}
template <class T>
T ReadState(HDC hdc, T DcState::*member, T failure)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    return dc ? dc->state.*member : failure;
}
} // namespace

int SetBkMode(HDC dc, int mode)
{
    // Any other mode returns 0 and leaves the mode unchanged.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return SwapState(dc, &DcState::bkMode, mode, 0);
}
int GetBkMode(HDC dc)
{
    return ReadState(dc, &DcState::bkMode, 0);
}
COLORREF SetBkColor(HDC dc, COLORREF c)
{
    // The top byte of the colour is masked off, so only plain RGB is stored.
    return SwapState(dc, &DcState::bkColour, c & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetBkColor(HDC dc)
{
    return ReadState(dc, &DcState::bkColour, CLR_INVALID);
}
COLORREF SetTextColor(HDC dc, COLORREF c)
{
    return SwapState(dc, &DcState::textColour, c & 0xFFFFFF, CLR_INVALID);
}
COLORREF GetTextColor(HDC dc)
{
    return ReadState(dc, &DcState::textColour, CLR_INVALID);
}
int SetStretchBltMode(HDC dc, int mode)
{
    // Modes outside BLACKONWHITE..HALFTONE return 0 and leave the mode unchanged.
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return SwapState(dc, &DcState::stretchMode, mode, 0);
}
int GetStretchBltMode(HDC dc)
{
    return ReadState(dc, &DcState::stretchMode, 0);
}
// Only MM_TEXT exists: other modes are refused and leave it.
int SetMapMode(HDC dc, int mode)
{
    if (mode != MM_TEXT)
        return 0;
    return SwapState(dc, &DcState::mapMode, mode, 0);
}
int GetMapMode(HDC dc)
{
    return ReadState(dc, &DcState::mapMode, 0);
}
UINT SetTextAlign(HDC dc, UINT align)
{
    // Only the low five bits of the alignment are kept.
    return SwapState(dc, &DcState::textAlign, align & 31u, GDI_ERROR);
}
UINT GetTextAlign(HDC dc)
{
    return ReadState(dc, &DcState::textAlign, GDI_ERROR);
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->state.origin;
    // The origin is replaced outright, not offset from the previous one.
    dc->state.origin = {x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc || !origin)
        return FALSE;
    *origin = dc->state.origin;
    return TRUE;
}

int GetClipBox(HDC hdc, LPRECT rect)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc || !rect)
        return RGN_ERROR;
    // The visible area is the device bounds cut by the clip, returned in logical coordinates: a
    // 200 by 100 window with origin (20, 10) gives -20,-10,180,90.
    const SIZE size = DeviceSize(*dc);
    Region visible(RECT{0, 0, size.cx, size.cy});
    const Clip clip = EffectiveClip(*dc);
    if (clip.active) {
        Region limit;
        for (const RECT& r : clip.rects)
            limit = Region::Combine(limit, Region(r), Region::Op::Or);
        visible = Region::Combine(visible, limit, Region::Op::And);
    }
    RECT box = visible.Bounds();
    OffsetRect(&box, -dc->state.origin.x, -dc->state.origin.y);
    *rect = box;
    const std::size_t n = visible.Rects().size();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HGDIOBJ GetStockObject(int index)
{
    return Stock(index);
}

BOOL DeleteObject(HGDIOBJ handle)
{
    std::lock_guard lock(GdiMutex());
    GdiObject* o = Object(handle);
    if (!o)
        return FALSE;
    // Stock objects are never deleted, yet the call reports success.
    if (o->stock)
        return TRUE;
    // A selected object is only marked; Release removes it when the last DC lets go.
    if (o->selected > 0) {
        o->deletePending = true;
        return TRUE;
    }
    Objects().Remove(Key(handle));
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ handle)
{
    std::lock_guard lock(GdiMutex());
    GdiObject* o = Object(handle);
    return o ? o->kind : 0;
}

int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer)
{
    std::lock_guard lock(GdiMutex());
    GdiObject* o = Object(handle);
    if (!o)
        return 0;
    if (o->kind == OBJ_BITMAP) {
        // A null buffer asks for the size needed.
        if (!buffer)
            return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP)))
            return 0;
        BITMAP bm;
        bm.bmWidth = o->width;
        bm.bmHeight = o->height;
        bm.bmWidthBytes = static_cast<LONG>(o->stride);
        bm.bmPlanes = 1;
        bm.bmBitsPixel = static_cast<WORD>(o->bitCount);
        bm.bmBits = o->bits.get();
        // bmBits points at the bitmap's live pixels rather than a copy.
        std::memcpy(buffer, &bm, sizeof bm);
        return sizeof bm;
    }
    if (o->kind == OBJ_FONT) {
        if (!buffer)
            return sizeof(LOGFONTW);
        if (size < static_cast<int>(sizeof(LOGFONTW)))
            return 0;
        std::memcpy(buffer, &o->font, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    return 0;
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto o = std::make_unique<GdiObject>();
    o->kind = OBJ_BRUSH;
    o->colour = colour & 0xFFFFFF;
    return static_cast<HBRUSH>(AddObject(std::move(o)));
}

HPEN CreatePen(int style, int width, COLORREF colour)
{
    // Only solid, dotted and null pens can be made; other styles give null.
    if (style != PS_SOLID && style != PS_DOT && style != PS_NULL)
        return nullptr;
    auto o = std::make_unique<GdiObject>();
    o->kind = OBJ_PEN;
    // Wider pens than 1000 pixels are taken as 1000: nothing draws that wide.
    o->pen = {style, std::clamp(width, 1, 1000), colour & 0xFFFFFF};
    o->hollow = style == PS_NULL;
    return static_cast<HPEN>(AddObject(std::move(o)));
}

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
        return nullptr;
    auto o = std::make_unique<GdiObject>();
    o->kind = OBJ_FONT;
    o->font = *font;
    // The face name is forced to end with a null even if the caller's did not.
    o->font.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(AddObject(std::move(o)));
}

namespace {
// Largest bitmap the layer makes: 1 GiB of pixels.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t{1} << 30;
} // namespace

namespace platform::core {
HBITMAP NewBitmap(int width, int height, int bitCount, bool bottomUp, void** bits)
{
    // bits is cleared first, so it is null on every failure.
    if (bits)
        *bits = nullptr;
    if (width <= 0 || height <= 0 || (bitCount != 24 && bitCount != 32))
        return nullptr;
    const std::int64_t stride = DibRowBytes(width, bitCount);
    // Row bytes times height is taken in 64 bits so large sizes cannot wrap before the limit
    // check.
    if (stride * height > kMaxBitmapBytes)
        return nullptr;
    auto o = std::make_unique<GdiObject>();
    o->kind = OBJ_BITMAP;
    o->width = width;
    o->height = height;
    o->bitCount = bitCount;
    o->bottomUp = bottomUp;
    o->stride = static_cast<std::ptrdiff_t>(stride);
    // make_unique zero-fills the pixels, so a new bitmap starts black.
    o->bits = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(stride * height));
    if (bits)
        *bits = o->bits.get();
    return static_cast<HBITMAP>(AddObject(std::move(o)));
}

// Fails for handles that are not brushes, leaving colour and hollow untouched.
bool BrushColour(HBRUSH brush, COLORREF& colour, bool& hollow)
{
    std::lock_guard lock(GdiMutex());
    GdiObject* b = Object(brush);
    if (!b || b->kind != OBJ_BRUSH)
        return false;
    colour = b->colour;
    hollow = b->hollow;
    return true;
}
} // namespace platform::core

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD)
{
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // INT32_MIN is refused because it has no positive counterpart when the height is negated.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biHeight == 0 ||
        h.biHeight == INT32_MIN) {
        return nullptr;
    }
    // A positive height is bottom-up, a negative one top-down.
    return NewBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, h.biBitCount, h.biHeight > 0, bits);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    // Always 32 bits and top-down, whatever the DC.
    return NewBitmap(width, height, 32, false, nullptr);
}

BOOL GdiFlush()
{
    return TRUE;
}

namespace {

void FillDeviceRect(IDrawTarget& t, const RECT& rect, COLORREF colour, const Clip& clip)
{
    // Empty or inverted rectangles are skipped.
    if (rect.right > rect.left && rect.bottom > rect.top)
        t.FillRect(rect, colour, clip);
}

// A pen's line along one edge of a frame: solid pens fill their band, dotted
// ones draw their dots.
void PenEdge(IDrawTarget& t, const DcState& s, POINT from, POINT to, const PenInfo& pen, const Clip& clip)
{
    t.Line(ToDevice(s, from.x, from.y), ToDevice(s, to.x, to.y), pen, clip);
}

} // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    if (!rect)
        return 0;
    COLORREF colour = 0;
    bool hollow = false;
    if (!BrushColour(brush, colour, hollow))
        return 0;
    GdiCall call{"FillRect"};
    call.rect = *rect;
    call.colour = colour;
    // A hollow brush is still logged and reports success but fills nothing.
    return Draw(hdc, &call,
                [&](DcRecord& dc, IDrawTarget& t, const Clip& clip) {
                    if (!hollow)
                        FillDeviceRect(t, ToDevice(dc.state, *rect), colour, clip);
                })
               ? 1
               : 0;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return 0;
    COLORREF colour = 0;
    bool hollow = false;
    if (!BrushColour(brush, colour, hollow))
        return 0;
    const RECT& r = *rect;
    GdiCall call{"FrameRect"};
    call.rect = r;
    call.colour = colour;
    return Draw(hdc, &call,
                [&](DcRecord& dc, IDrawTarget& t, const Clip& clip) {
                    if (hollow)
                        return;
                    // Four one-pixel edges that overlap at the corners: for 0,0,4,3 they are row
                    // 0, row 2, column 0 and column 3.
                    const RECT edges[4] = {{r.left, r.top, r.right, r.top + 1},
                                           {r.left, r.bottom - 1, r.right, r.bottom},
                                           {r.left, r.top, r.left + 1, r.bottom},
                                           {r.right - 1, r.top, r.right, r.bottom}};
                    for (const RECT& e : edges)
                        FillDeviceRect(t, ToDevice(dc.state, e), colour, clip);
                })
               ? 1
               : 0;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->state.position;
    dc->state.position = {x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    GdiCall call{"LineTo"};
    {
        std::lock_guard lock(GdiMutex());
        DcRecord* dc = Dc(hdc);
        if (!dc)
            return FALSE;
        // The start point is read under the lock before drawing, so the log records the line's two
        // ends.
        call.points = {dc->state.position, POINT{x, y}};
    }
    const bool drawn = Draw(hdc, &call, [&](DcRecord& dc, IDrawTarget& t, const Clip& clip) {
        GdiObject* pen = Object(dc.state.pen);
        if (pen && !pen->hollow)
            PenEdge(t, dc.state, call.points[0], {x, y}, pen->pen, clip);
    });
    // The current position moves whether or not the DC has anything to draw on.
    return drawn && MoveToEx(hdc, x, y, nullptr) ? TRUE : FALSE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count)
{
    if (!points || count < 2)
        return FALSE;
    GdiCall call{"Polyline"};
    call.points.assign(points, points + count);
    return Draw(hdc, &call,
                [&](DcRecord& dc, IDrawTarget& t, const Clip& clip) {
                    GdiObject* pen = Object(dc.state.pen);
                    if (!pen || pen->hollow)
                        return;
                    // count points give count - 1 segments, each from one point to the next.
                    for (int i = 0; i + 1 < count; ++i)
                        PenEdge(t, dc.state, points[i], points[i + 1], pen->pen, clip);
                })
               ? TRUE
               : FALSE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // After ordering, a rectangle less than 2 pixels wide or high is refused.
    if (right - left < 2 || bottom - top < 2)
        return FALSE;
    GdiCall call{"Rectangle"};
    call.rect = {left, top, right, bottom};
    return Draw(hdc, &call,
                [&](DcRecord& dc, IDrawTarget& t, const Clip& clip) {
                    GdiObject* brush = Object(dc.state.brush);
                    GdiObject* pen = Object(dc.state.pen);
                    const bool framed = pen && !pen->hollow;
                    // The outline is the one-pixel frame [left, right-1] x [top, bottom-1];
                    // the brush fills inside it (without a pen, one pixel less at the
                    // right and bottom, as on the original system).
                    if (brush && !brush->hollow) {
                        // For 0,0,10,10 with a pen the brush fills 1..8 inside the frame at 0 and
                        // 9; without a pen it fills 0..8.
                        const RECT inside = framed ? RECT{left + 1, top + 1, right - 1, bottom - 1}
                                                   : RECT{left, top, right - 1, bottom - 1};
                        FillDeviceRect(t, ToDevice(dc.state, inside), brush->colour, clip);
                    }
                    if (!framed)
                        return;
                    const PenInfo& p = pen->pen;
                    if (p.style == PS_DOT) {
                        const POINT corners[5] = {
                            {left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}};
                        for (int i = 0; i < 4; ++i)
                            PenEdge(t, dc.state, corners[i], corners[i + 1], p, clip);
                        return;
                    }
                    // Wider pens lie centred on that frame: (w-1)/2 pixels outside it.
                    const int before = (p.width - 1) / 2;
                    const int after = p.width - 1 - before;
                    const RECT edges[4] = {{left - before, top - before, right + after, top + after + 1},
                                           {left - before, bottom - 1 - before, right + after, bottom + after},
                                           {left - before, top - before, left + after + 1, bottom + after},
                                           {right - 1 - before, top - before, right + after, bottom + after}};
                    for (const RECT& e : edges)
                        FillDeviceRect(t, ToDevice(dc.state, e), p.colour, clip);
                })
               ? TRUE
               : FALSE;
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags)
{
    if (!rect)
        return FALSE;
    // The classic 3-D greys: light and dark shadow outside, highlight and shadow inside.
    constexpr COLORREF light = RGB(227, 227, 227), darkShadow = RGB(105, 105, 105);
    constexpr COLORREF highlight = RGB(255, 255, 255), shadow = RGB(160, 160, 160);
    RECT r = *rect;
    // Draws one ring of one-pixel lines on the flagged sides, then shrinks r on those sides so the
    // next ring lies inside.
    auto band = [&](COLORREF topLeft, COLORREF bottomRight) {
        if (r.right <= r.left || r.bottom <= r.top)
            return;
        auto fill = [&](const RECT& e, COLORREF c) {
            HBRUSH brush = CreateSolidBrush(c);
            FillRect(hdc, &e, brush);
            DeleteObject(brush);
        };
        if (flags & BF_TOP)
            fill({r.left, r.top, r.right, r.top + 1}, topLeft);
        if (flags & BF_LEFT)
            fill({r.left, r.top, r.left + 1, r.bottom}, topLeft);
        if (flags & BF_BOTTOM)
            fill({r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
        if (flags & BF_RIGHT)
            fill({r.right - 1, r.top, r.right, r.bottom}, bottomRight);
        if (flags & BF_LEFT)
            ++r.left;
        if (flags & BF_TOP)
            ++r.top;
        if (flags & BF_RIGHT)
            --r.right;
        if (flags & BF_BOTTOM)
            --r.bottom;
    };
    // The outer ring comes first, then the inner; raised wins when raised and sunken are both set
    // for the same ring.
    if (edge & BDR_RAISEDOUTER)
        band(light, darkShadow);
    else if (edge & BDR_SUNKENOUTER)
        band(shadow, highlight);
    if (edge & BDR_RAISEDINNER)
        band(highlight, shadow);
    else if (edge & BDR_SUNKENINNER)
        band(darkShadow, light);
    // With BF_ADJUST the caller gets back the rectangle inside the drawn rings.
    if (flags & BF_ADJUST)
        *rect = r;
    return TRUE;
}

namespace {

// A blit's destination; a negative extent mirrors, and then the rectangle
// ends at x (y) inclusive, as in the original system: (x, -w) covers
// x - w + 1 .. x. Mirrored rectangles keep right < left (bottom < top).
RECT DestinationOf(int x, int y, int width, int height)
{
    // For example x 10 and width -3 give left 11 and right 8, which covers pixels 8 to 10.
    RECT r{x, y, x + width, y + height};
    if (width < 0)
        r = {x + 1, r.top, x + width + 1, r.bottom};
    if (height < 0)
        r = {r.left, y + 1, r.right, y + height + 1};
    return r;
}

// The source DC's pixels of a blit as they show there (opaque).
bool ReadSource(HDC source, int sx, int sy, int sw, int sh, PixelImage& pixels)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* src = Dc(source);
    if (!src || !Allowed(*src))
        return false;
    std::unique_ptr<IDrawTarget> target = OpenTarget(*src);
    if (!target)
        return false;
    // The source area is put in order, so the pixels are always read unmirrored; any mirroring
    // comes from the destination rectangle.
    RECT area = ToDevice(src->state, RECT{sx, sy, sx + sw, sy + sh});
    if (sw < 0)
        std::swap(area.left, area.right);
    if (sh < 0)
        std::swap(area.top, area.bottom);
    return target->ReadPixels(area, pixels);
}

// Draws pixels read from a source DC onto the destination's rectangle.
BOOL BlitPixels(const char* name, HDC dest, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                const PixelImage& pixels, bool blend)
{
    RECT destRect = DestinationOf(x, y, width, height);
    // A negative source extent flips the destination too, so negative source and destination
    // extents cancel: width -3 and sw -3 give 8..11, drawn unmirrored.
    if (sw < 0)
        std::swap(destRect.left, destRect.right);
    if (sh < 0)
        std::swap(destRect.top, destRect.bottom);
    GdiCall call{name};
    // The log keeps the raw arguments, not the adjusted rectangles.
    call.rect = {x, y, x + width, y + height};
    call.source = {sx, sy, sx + sw, sy + sh};
    return Draw(dest, &call,
                [&](DcRecord& dc, IDrawTarget& t, const Clip& clip) {
                    t.DrawPixels(ToDevice(dc.state, destRect), pixels.View(), RECT{0, 0, pixels.width, pixels.height},
                                 blend, clip);
                })
               ? TRUE
               : FALSE;
}

bool BlitExtentsOk(int width, int height, int sw, int sh)
{
    // Only zero extents are refused; negative ones mirror.
    return width != 0 && height != 0 && sw != 0 && sh != 0;
}

} // namespace

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD rop)
{
    if (rop != SRCCOPY || !BlitExtentsOk(width, height, sw, sh))
        return FALSE;
    // One buffer per thread carries the source: a window-sized blit on every
    // paint would otherwise fault in fresh pages each time. A very large one is
    // not kept.
    constexpr std::size_t kKeptPixels = std::size_t{1} << 24;
    // The buffer is kept per thread between calls; once its capacity passes 2^24 pixels it is
    // freed after use.
    thread_local PixelImage pixels;
    const BOOL done = ReadSource(source, sx, sy, sw, sh, pixels) &&
                      BlitPixels(width == sw && height == sh ? "BitBlt" : "StretchBlt", dest, x, y, width, height, sx,
                                 sy, sw, sh, pixels, false);
    if (pixels.argb.capacity() > kKeptPixels)
        pixels.argb = {};
    return done;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop)
{
    // Unlike StretchBlt, BitBlt refuses non-positive extents, so it never mirrors.
    if (width <= 0 || height <= 0)
        return FALSE;
    return StretchBlt(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend)
{
    // Only a constant alpha over the destination: the source's pixels are opaque here.
    if (blend.BlendOp != AC_SRC_OVER || (blend.AlphaFormat & AC_SRC_ALPHA) || width <= 0 || height <= 0 || sw <= 0 ||
        sh <= 0) {
        return FALSE;
    }
    PixelImage pixels;
    if (!ReadSource(source, sx, sy, sw, sh, pixels))
        return FALSE;
    const std::uint32_t a = blend.SourceConstantAlpha;
    for (std::uint32_t& p : pixels.argb) {
        // Each channel is scaled by the constant alpha and the alpha set to it, giving
        // premultiplied pixels: with alpha 128, red 255 becomes 128.
        const std::uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
        p = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return BlitPixels("AlphaBlend", dest, x, y, width, height, sx, sy, sw, sh, pixels, true);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                    UINT transparent)
{
    if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    PixelImage pixels;
    if (!ReadSource(source, sx, sy, sw, sh, pixels))
        return FALSE;
    // Source pixels come back opaque, so the key is the colour with full alpha; matching pixels
    // become fully transparent.
    const std::uint32_t key =
        0xFF000000u | (GetRValue(transparent) << 16) | (GetGValue(transparent) << 8) | GetBValue(transparent);
    for (std::uint32_t& p : pixels.argb) {
        if (p == key)
            p = 0;
    }
    return BlitPixels("TransparentBlt", dest, x, y, width, height, sx, sy, sw, sh, pixels, true);
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc || !Allowed(*dc))
        return CLR_INVALID;
    std::unique_ptr<IDrawTarget> target = OpenTarget(*dc);
    if (!target)
        return CLR_INVALID;
    const POINT p = ToDevice(dc->state, x, y);
    const SIZE size = target->Size();
    PixelImage pixel;
    // Points outside the target, or an unreadable pixel, give CLR_INVALID.
    if (p.x < 0 || p.y < 0 || p.x >= size.cx || p.y >= size.cy ||
        !target->ReadPixels(RECT{p.x, p.y, p.x + 1, p.y + 1}, pixel) || pixel.argb.empty()) {
        return CLR_INVALID;
    }
    const std::uint32_t v = pixel.argb[0];
    // The pixel's red sits in bits 16..23, so the channels are rearranged into COLORREF order.
    return RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour)
{
    colour &= 0xFFFFFF;
    GdiCall call{"SetPixel"};
    call.rect = {x, y, x + 1, y + 1};
    call.colour = colour;
    return Draw(hdc, &call,
                [&](DcRecord& dc, IDrawTarget& t, const Clip& clip) {
                    t.FillRect(ToDevice(dc.state, RECT{x, y, x + 1, y + 1}), colour, clip);
                })
               ? colour
               : CLR_INVALID;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop)
{
    if (!bits || !info || usage != DIB_RGB_COLORS || rop != SRCCOPY || !BlitExtentsOk(width, height, sw, sh))
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == INT32_MIN) {
        return 0;
    }
    const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    PixelView view;
    view.bits = static_cast<const std::uint8_t*>(bits);
    view.width = h.biWidth;
    view.height = rows;
    view.stride = static_cast<std::ptrdiff_t>(DibRowBytes(h.biWidth, h.biBitCount));
    view.format = h.biBitCount == 24 ? PixelFormat::Bgr24 : PixelFormat::Bgrx32;
    view.bottomUp = h.biHeight > 0;
    // The source rectangle counts its rows from the picture's first memory row's
    // side: from the bottom of a bottom-up picture, from the top of a top-down one.
    RECT src{sx, sy, sx + sw, sy + sh};
    // A bottom-up picture counts source rows from its bottom: 100 rows with sy 10 and sh 20 read
    // memory rows 70 to 90.
    if (view.bottomUp)
        src = {sx, rows - (sy + sh), sx + sw, rows - sy};
    if (sw < 0)
        std::swap(src.left, src.right);
    if (src.top > src.bottom)
        std::swap(src.top, src.bottom);
    RECT destRect = DestinationOf(x, y, width, height);
    if (sw < 0)
        std::swap(destRect.left, destRect.right);
    if (sh < 0)
        std::swap(destRect.top, destRect.bottom);
    GdiCall call{"StretchDIBits"};
    call.rect = {x, y, x + width, y + height};
    call.source = {sx, sy, sx + sw, sy + sh};
    const bool drawn = Draw(hdc, &call, [&](DcRecord& dc, IDrawTarget& t, const Clip& clip) {
        PixelImage managed;
        // With ICM on, converted pixels are drawn when ConvertForIcm succeeds; otherwise the raw
        // pixels are.
        if (dc.state.icmMode == ICM_ON && ConvertForIcm(dc, view, src, managed)) {
            // The converted pixels are the source rectangle's, top row first.
            t.DrawPixels(ToDevice(dc.state, destRect), managed.View(), RECT{0, 0, managed.width, managed.height}, false,
                         clip);
            return;
        }
        t.DrawPixels(ToDevice(dc.state, destRect), view, src, false, clip);
    });
    // Success reports the number of source scan lines, |sh|.
    return drawn ? (sh < 0 ? -sh : sh) : 0;
}

int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, LPVOID out, BITMAPINFO* info, UINT usage)
{
    if (!info || usage != DIB_RGB_COLORS)
        return 0;
    std::lock_guard lock(GdiMutex());
    GdiObject* bitmap = Object(handle);
    if (!bitmap || bitmap->kind != OBJ_BITMAP || !bitmap->bits)
        return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!out) {
        // Only the format is asked for.
        h.biSize = sizeof(BITMAPINFOHEADER);
        h.biWidth = bitmap->width;
        h.biHeight = bitmap->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(bitmap->bitCount);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(DibRowBytes(bitmap->width, bitmap->bitCount) * bitmap->height);
        return bitmap->height;
    }
    // The output width must match the bitmap's; only 24- or 32-bit RGB output is written.
    if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB || h.biWidth != bitmap->width ||
        h.biHeight == 0 || h.biHeight == INT32_MIN) {
        return 0;
    }
    const bool bottomUp = h.biHeight > 0;
    const auto height = static_cast<UINT>(bitmap->height);
    if (start >= height)
        return 0;
    // Lines are cut to what remains: height 10, start 8 and 5 lines asked copy 2.
    lines = std::min(lines, height - start);
    const std::int64_t outStride = DibRowBytes(h.biWidth, h.biBitCount);
    const int outBytes = h.biBitCount / 8, inBytes = bitmap->bitCount / 8;
    auto* dst = static_cast<std::uint8_t*>(out);
    for (UINT i = 0; i < lines; ++i) {
        // Row `start + i` of the output counts from its first memory row: the
        // bottom of the picture when the output is bottom-up.
        const int pictureRow = bottomUp ? static_cast<int>(height - 1 - (start + i)) : static_cast<int>(start + i);
        // For a bottom-up output of height 10, output row 0 is picture row 9, which is then mapped
        // to the bitmap's own memory row.
        const int memoryRow = bitmap->bottomUp ? bitmap->height - 1 - pictureRow : pictureRow;
        const std::uint8_t* src = bitmap->bits.get() + static_cast<std::ptrdiff_t>(memoryRow) * bitmap->stride;
        std::uint8_t* row = dst + static_cast<std::int64_t>(i) * outStride;
        // Row padding, and a 32-bit output's fourth byte, are zeroed.
        std::memset(row, 0, static_cast<std::size_t>(outStride));
        for (int x = 0; x < bitmap->width; ++x)
            std::memcpy(row + x * outBytes, src + x * inBytes, 3);
    }
    return static_cast<int>(lines);
}

// ---- The framework's DC and object classes ----------------------------------------

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    // Refuses when already holding an object or given null, so a failed create call returns FALSE.
    if (m_hObject || !object)
        return FALSE;
    m_hObject = object;
    return TRUE;
}
HGDIOBJ CGdiObject::Detach()
{
    return std::exchange(m_hObject, nullptr);
}
BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // The wrapper lets go of the handle whether or not the delete succeeds.
    return ::DeleteObject(std::exchange(m_hObject, nullptr));
}
BOOL CBrush::CreateSolidBrush(COLORREF colour)
{
    return Attach(::CreateSolidBrush(colour));
}
BOOL CPen::CreatePen(int style, int width, COLORREF colour)
{
    return Attach(::CreatePen(style, width, colour));
}
BOOL CFont::CreateFontIndirect(const LOGFONTW* font)
{
    return Attach(::CreateFontIndirectW(font));
}
int CFont::GetLogFont(LOGFONTW* font) const
{
    return ::GetObjectW(m_hObject, sizeof(LOGFONTW), font);
}
BOOL CBitmap::LoadBitmap(UINT resourceId)
{
    return Attach(::LoadBitmapW(nullptr, MAKEINTRESOURCEW(static_cast<int>(resourceId))));
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}
int CBitmap::GetBitmap(BITMAP* info) const
{
    return ::GetObjectW(m_hObject, sizeof(BITMAP), info);
}

CDC::~CDC()
{
    // Wrappers made by FromHandle are temporary and never delete their DC.
    if (!m_temporary && m_hDC)
        DeleteDC();
}

CDC* CDC::FromHandle(HDC hdc)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return nullptr;
    // Each DC gets one wrapper, cached in its record and freed with it, so repeated calls return
    // the same object.
    if (!dc->wrapper) {
        dc->wrapper = std::make_unique<CDC>();
        dc->wrapper->m_hDC = hdc;
        dc->wrapper->m_temporary = true;
    }
    return dc->wrapper.get();
}

BOOL CDC::Attach(HDC dc)
{
    if (m_hDC || !dc)
        return FALSE;
    m_hDC = dc;
    return TRUE;
}
HDC CDC::Detach()
{
    return std::exchange(m_hDC, nullptr);
}
BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr));
}
BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    return ::DeleteDC(std::exchange(m_hDC, nullptr));
}
CGdiObject* CDC::SelectStockObject(int index)
{
    // The wrapper returned is for the object that was selected before.
    return WrapperOf<CGdiObject>(::SelectObject(m_hDC, ::GetStockObject(index)));
}
CBrush* CDC::SelectObject(CBrush* brush)
{
    return brush ? WrapperOf<CBrush>(::SelectObject(m_hDC, brush->m_hObject)) : nullptr;
}
CPen* CDC::SelectObject(CPen* pen)
{
    return pen ? WrapperOf<CPen>(::SelectObject(m_hDC, pen->m_hObject)) : nullptr;
}
CFont* CDC::SelectObject(CFont* font)
{
    return font ? WrapperOf<CFont>(::SelectObject(m_hDC, font->m_hObject)) : nullptr;
}
CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return bitmap ? WrapperOf<CBitmap>(::SelectObject(m_hDC, bitmap->m_hObject)) : nullptr;
}
CFont* CDC::GetCurrentFont() const
{
    std::lock_guard lock(GdiMutex());
    return WrapperOf<CFont>(::GetCurrentObject(m_hDC, OBJ_FONT));
}
CPen* CDC::GetCurrentPen() const
{
    std::lock_guard lock(GdiMutex());
    return WrapperOf<CPen>(::GetCurrentObject(m_hDC, OBJ_PEN));
}
CBrush* CDC::GetCurrentBrush() const
{
    std::lock_guard lock(GdiMutex());
    return WrapperOf<CBrush>(::GetCurrentObject(m_hDC, OBJ_BRUSH));
}
CPoint CDC::SetViewportOrg(int x, int y)
{
    POINT previous{};
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}
CPoint CDC::GetViewportOrg() const
{
    POINT origin{};
    ::GetViewportOrgEx(m_hDC, &origin);
    return origin;
}
void CDC::FillSolidRect(LPCRECT rect, COLORREF colour)
{
    if (!rect)
        return;
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour)
{
    const RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, colour);
}
void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight)
{
    Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight)
{
    // Top and left stop one short so the bottom-right colour owns those corners: for 0,0,4,3 the
    // right column spans rows 0..2 and the bottom row columns 0..3.
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
    FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}
CPoint CDC::MoveTo(int x, int y)
{
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}
CSize CDC::GetTextExtent(const std::u16string& text) const
{
    SIZE size{};
    ::GetTextExtentPoint32W(m_hDC, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    // If BeginPaint fails, Attach refuses the null DC and the wrapper holds none.
    Attach(::BeginPaint(m_hWnd, &m_ps));
}
CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    // Detaching keeps ~CDC from deleting the paint DC that EndPaint already freed.
    Detach();
}
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    Attach(::GetDC(m_hWnd));
}
// ReleaseDC gets the detached handle, so ~CDC has nothing left to delete.
CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}
