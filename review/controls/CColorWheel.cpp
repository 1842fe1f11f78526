/*
 * Implements the colour-compensation wheel. Free functions convert between pixels, wheel points
 * and red/green/blue gains, and the control keeps its densities, gains and view offset in step. A
 * click, a drag or an arrow key turns a pixel into a wheel point through PixelPoint.
 * SetFromWheelPoint then turns that point into gains and C/M/Y densities, and re-derives m_gains
 * from the densities, so the marker sits on the densities' point. FollowMarker then scrolls the
 * view. SetCMY works the other way and recentres the view halfway to the marker. Painting builds
 * the field bitmap and the frame overlay once, then draws the visible part of the field, the
 * marker and the frame through a memory DC.
 */
#include "review/controls/CColorWheel.h"

#include "review/controls/TopDownDib.h"

#include "foundation/FColorAdjust.h"
#include "shell/app/AppMessages.h"
#include "toolkit/controls/ControlParts.h"
#include "toolkit/pictures/CET_Calc.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The wheel's own angle constants: a slightly short pi and 4 pi / 3.
constexpr double kWheelPi = 3.141592653589;
constexpr double kThirdTurns = 4.188790204785334;
// The strength stops growing here; no gain falls below the floor.
constexpr double kMostStrength = 1.5;
constexpr double kLeastGain = 0.025;
// The colour field is this many times the control's size from its centre.
constexpr double kFieldReach = 1.42;

// Bytes of a 24-bit row, padded to four.
int RowBytes24(int width)
{
    // Example: width 5 gives 15 bytes, and (15 + 3) & ~3 gives 16.
    return (width * 3 + 3) & ~3;
}

int FieldExtent(int clientSize)
{
    // The result is always odd, so the field has a centre pixel: a client size of 100 gives 142,
    // so the extent is 285.
    return 2 * static_cast<int>(clientSize * kFieldReach) + 1;
}

} // namespace

double PixelToWheel(int pixel, int size, int offset, double scale)
{
    // The area's centre is at (size - 1) / 2. Example: size 101, offset 0, scale 110 maps pixel 50
    // to 0 and pixel 100 to 50 / 110, about 0.4545.
    return (pixel + offset - (size - 1) / 2.0) / scale;
}

int WheelToPixel(double wheel, int size, int offset, double scale)
{
    // Adding 0.49 before truncation rounds non-negative values to nearly the nearest pixel: 0.4545
    // at scale 110, size 101 gives 50 + 50 + 0.49, which is pixel 100.
    return TruncateToInt(wheel * scale - offset + (size - 1) / 2.0 + 0.49);
}

WheelGains GainsFromWheelPoint(WheelPoint point)
{
    const double r = std::sqrt(point.x * point.x + point.y * point.y);
    // Theta is measured with x mirrored and half a turn added. For the point (1, 0), theta is 2
    // pi, and red gets the largest raw gain.
    const double theta = std::atan2(point.y, -point.x) + kWheelPi;
    // The strength rises with both radius and radius squared. It reaches the 1.5 cap where r + r*r
    // = 3, at a radius of about 1.303.
    const double s = std::min((r + r * r) / 2, kMostStrength);
    // The three sines are a third of a turn apart and sum to zero, so the raw gains always average
    // t. The largest raw gain, (s + 1) * t, is at most 1.
    const double t = 1 / (1 + s);
    // Worked example, point (1, 0): s = 1 and t = 0.5, which gives raw red 0.933, green 0.5 and
    // blue 0.067.
    std::array<double, 3> g = {(s * std::sin(theta - kThirdTurns) + 1) * t, (s * std::sin(theta) + 1) * t,
                               (s * std::sin(theta + kThirdTurns) + 1) * t};
    for (double& v : g)
        v = std::max(v, kLeastGain);
    // Continuing the example: the factor is sqrt(1 / 0.933), about 1.035, which gives red 0.966,
    // green 0.518 and blue 0.069.
    const double factor = std::sqrt(1 / std::max({g[0], g[1], g[2]}));
    return {g[0] * factor, g[1] * factor, g[2] * factor};
}

WheelPoint WheelPointFromGains(const WheelGains& gains)
{
    const double largest = std::max({gains.red, gains.green, gains.blue});
    const double smallest = std::min({gains.red, gains.green, gains.blue});
    // !(smallest > 0) also catches NaN, because every comparison with NaN is false.
    if (!(smallest > 0) || !std::isfinite(largest))
        return {};
    // Relative to the largest gain, so that no sum overflows.
    const double red = gains.red / largest, green = gains.green / largest, blue = gains.blue / largest;
    // Undoes GainsFromWheelPoint. With e as the mean gain, u comes out as -s * sin(theta) and v as
    // s * cos(theta), so their length is the strength s. Gains raised to the 0.025 floor, or
    // capped at strength 1.5, do not map back to their original point. A capped point returns at a
    // radius of about 1.303.
    const double e = (red + green + blue) / 3;
    const double u = 1 - green / e;
    const double v = (red - blue) / (std::sqrt(3.0) * e);
    // Solves s = (r + r*r) / 2 for r: s = 1 gives sqrt(2.25) - 0.5, which is 1.
    const double r = std::sqrt(2 * std::sqrt(u * u + v * v) + 0.25) - 0.5;
    // Phi is minus theta. The next line's cos and sin therefore give back x and y with the forward
    // mapping's mirroring.
    const double phi = std::atan2(u, v);
    return {r * std::cos(phi), r * std::sin(phi)};
}

std::u16string FormatCMYString(int cyan, int magenta, int yellow)
{
    char text[48];
    FormatCMYText(text, sizeof text, cyan, magenta, yellow);
    // Each char is widened to one char16_t, up to the first null.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Only clicks and paints are mapped. Arrow keys reach the wheel only through calls to OnArrowKey.
BEGIN_MESSAGE_MAP(CColorWheel, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_PAINT()
END_MESSAGE_MAP()

CColorWheel::CColorWheel() = default;

CColorWheel::~CColorWheel()
{
    // Each built bitmap is first unselected by restoring the DC's old bitmap, then deleted, so it
    // is not deleted while still selected.
    FreeIcon(m_frameIcon);
    FreeIcon(m_markerIcon);
    if (m_frameBuilt) {
        m_frameDC.SelectObject(m_frameOldBitmap);
        DeleteObject(m_frameBitmap);
        m_frameDC.DeleteDC();
    }
    if (m_wheelBuilt) {
        m_wheelDC.SelectObject(m_wheelOldBitmap);
        DeleteObject(m_wheelBitmap);
        m_wheelDC.DeleteDC();
    }
}

void CColorWheel::PreSubclassWindow()
{
    // The icons are loaded before subclassing, at the sizes of m_frameRect and m_markerRect.
    LoadIcons();
    CWnd::PreSubclassWindow();
}

void CColorWheel::LoadIcons()
{
    // The previous handles are freed first, so a reload replaces the icons instead of keeping the
    // old ones.
    FreeIcon(m_frameIcon);
    FreeIcon(m_markerIcon);
    m_frameIcon = LoadIconResource(kFrameIcon, m_frameRect.Width(), m_frameRect.Height());
    m_markerIcon = LoadIconResource(kMarkerIcon, m_markerRect.Width(), m_markerRect.Height());
}

void CColorWheel::SetCMY(const int* cmy)
{
    if (!cmy)
        return;
    WheelGains gains;
    CMYToColorGain(cmy[0], cmy[1], cmy[2], gains.red, gains.green, gains.blue);
    // SetFromGains moves the view offset even when the densities stay the same. Only the redraw
    // depends on a change.
    if (SetFromGains(gains))
        RedrawNow();
}

BOOL CColorWheel::SetFromWheelPoint(WheelPoint point)
{
    WheelGains g = GainsFromWheelPoint(point);
    const double largest = std::max({g.red, g.green, g.blue});
    // The gains are scaled so the largest is 1 before conversion. Only their ratios decide the
    // densities.
    g = {g.red / largest, g.green / largest, g.blue / largest};
    int cmy[3];
    ColorGainToCMY(g.red, g.green, g.blue, cmy[0], cmy[1], cmy[2]);
    // Unchanged densities leave m_cmy and m_gains alone, so the marker stays where it was.
    if (std::equal(cmy, cmy + 3, m_cmy))
        return FALSE;
    std::copy(cmy, cmy + 3, m_cmy);
    // The gains come from the densities, not from the point. The marker is therefore drawn at the
    // point of whole densities, not under the cursor.
    CMYToColorGain(m_cmy[0], m_cmy[1], m_cmy[2], m_gains.red, m_gains.green, m_gains.blue);
    return TRUE;
}

BOOL CColorWheel::SetFromGains(const WheelGains& gains)
{
    const WheelPoint point = WheelPointFromGains(gains);
    // Halfway between the control's centre and the marker's unscrolled place.
    m_offset = CPoint(TruncateToInt(point.x * m_scale / 2), TruncateToInt(point.y * m_scale / 2));
    return SetFromWheelPoint(point);
}

WheelPoint CColorWheel::PixelPoint(CPoint pixel) const
{
    CRect client;
    GetClientRect(client);
    // The conversion uses the current view offset, so the same client pixel means a different
    // wheel point after the view scrolls.
    return {PixelToWheel(pixel.x, client.Width(), m_offset.x, m_scale),
            PixelToWheel(pixel.y, client.Height(), m_offset.y, m_scale)};
}

BOOL CColorWheel::SetFromPixel(CPoint pixel)
{
    if (!SetFromWheelPoint(PixelPoint(pixel)))
        return FALSE;
    // The view scrolls only when the densities changed.
    FollowMarker(pixel);
    return TRUE;
}

void CColorWheel::FollowMarker(CPoint pixel)
{
    const WheelPoint point = PixelPoint(pixel);
    // The target offset is 0.7 times the marker's point. dx and dy give how far the current offset
    // falls short of it, in wheel units.
    const double dx = 0.7 * point.x - m_offset.x / m_scale;
    const double dy = 0.7 * point.y - m_offset.y / m_scale;
    // A dead zone of 0.05 units.
    const double d = std::sqrt(dx * dx + dy * dy) - 0.05;
    if (!(d > 0))
        return;
    // The step grows with the square of the distance, since d and dx both grow. Example at scale
    // 110, offset 0, point (0.5, 0): dx = 0.35, d = 0.30, so nx is about 23.1.
    double nx = m_offset.x + 2 * d * dx * m_scale;
    double ny = m_offset.y + 2 * d * dy * m_scale;
    // The sums are taken in double so the squares cannot overflow int.
    const double current = static_cast<double>(m_offset.x) * m_offset.x + static_cast<double>(m_offset.y) * m_offset.y;
    const double candidate = nx * nx + ny * ny;
    if (current > candidate) {
        // Back toward the centre at once.
        m_offset = CPoint(TruncateToInt(nx), TruncateToInt(ny));
        return;
    }
    // Outward in half steps, never beyond half a scale from the centre.
    const double reach = m_scale * m_scale / 4;
    if (candidate > reach) {
        const double shorten = std::sqrt(reach / candidate);
        nx *= shorten;
        ny *= shorten;
    }
    // Continuing the example: half of 23.1 truncates to 11, so the offset x becomes 11.
    m_offset.x += TruncateToInt((nx - m_offset.x) * 0.5);
    m_offset.y += TruncateToInt((ny - m_offset.y) * 0.5);
}

void CColorWheel::NotifyParent()
{
    CWnd* parent = GetParent();
    if (!parent)
        return;
    // SendMessage is synchronous, so the parent may read this local array only while it handles
    // the message.
    int cmy[3] = {m_cmy[0], m_cmy[1], m_cmy[2]};
    parent->SendMessage(WM_APP_COLORWHEEL_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(cmy));
}

void CColorWheel::RedrawNow()
{
    // RDW_UPDATENOW paints before returning, so each drag step is shown while the drag loop runs.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

BOOL CColorWheel::TrackPixel(CPoint pixel)
{
    if (!SetFromPixel(pixel))
        return FALSE;
    NotifyParent();
    RedrawNow();
    return TRUE;
}

void CColorWheel::OnLButtonDown(UINT flags, CPoint point)
{
    CRect client;
    GetClientRect(client);
    const CPoint c = client.CenterPoint();
    const double dx = c.x - point.x, dy = c.y - point.y;
    // Only clicks within c.x - 3 of the centre start a drag. For a width of 100 that radius is 47
    // pixels.
    if (TruncateToInt(std::sqrt(dx * dx + dy * dy)) > c.x - 3)
        return;

    m_tracking = TRUE;
    // The handle is kept because messages dispatched in the loop may destroy the window. After
    // that, only IsWindow on the handle is checked.
    const HWND self = m_hWnd;
    TrackPixel(point);
    CPoint last = point;
    // The drag runs its own loop, not limited to the round field; the thread's
    // messages keep flowing so the parent and other windows stay live.
    while (IsWindow(self) && LeftButtonDown()) {
        const CPoint cursor = CursorIn(*this);
        bool changed = false;
        if (cursor.x != last.x || cursor.y != last.y) {
            last = cursor;
            // A change skips WaitMessage, so the loop polls again at once while the pointer moves.
            changed = TrackPixel(cursor);
        }
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        // Held still: nothing to do until the pointer moves, the button is
        // let go or a message comes.
        if (!changed && IsWindow(self))
            WaitMessage();
    }
    if (!IsWindow(self))
        return; // destroyed by what the loop dispatched
    m_tracking = FALSE;
    // The base handler runs only after the button is released.
    CWnd::OnLButtonDown(flags, point);
}

int CColorWheel::ArrowSearchLimit() const
{
    // The field's extent: the whole field, crossed from one edge to the other.
    if (m_wheelBuilt)
        return std::max(m_wheelWidth, m_wheelHeight);
    CRect client;
    GetClientRect(client);
    // Before the first paint, this uses the extent the field bitmap will have.
    return std::max(FieldExtent(client.Width()), FieldExtent(client.Height()));
}

BOOL CColorWheel::OnArrowKey(UINT key)
{
    CPoint step;
    switch (key) {
    case VK_UP:
        step = CPoint(0, -1);
        break;
    case VK_DOWN:
        step = CPoint(0, 1);
        break;
    case VK_LEFT:
        step = CPoint(-1, 0);
        break;
    case VK_RIGHT:
        step = CPoint(1, 0);
        break;
    default:
        return FALSE;
    }
    CRect client;
    GetClientRect(client);
    // Stepping starts from the drawn marker, the point of the current densities, not from the last
    // cursor position.
    const WheelPoint point = WheelPointFromGains(m_gains);
    CPoint pixel(WheelToPixel(point.x, client.Width(), m_offset.x, m_scale),
                 WheelToPixel(point.y, client.Height(), m_offset.y, m_scale));
    m_tracking = TRUE;
    // Where the strength is capped a step straight outward never changes the
    // densities: the search ends at the field's extent.
    bool changed = false;
    // The marker moves one pixel per try until the densities change or the limit runs out.
    for (int i = ArrowSearchLimit(); i > 0 && !changed; --i) {
        pixel.Offset(step.x, step.y);
        changed = SetFromPixel(pixel);
    }
    if (changed) {
        NotifyParent();
        RedrawNow();
    }
    m_tracking = FALSE;
    // TRUE for all four arrow keys, even when no pixel changed the densities.
    return TRUE;
}

void CColorWheel::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(client);
    // The frame is tried only once. The wheel bitmap is tried again on each paint until it is
    // built.
    if (!m_frameTried)
        BuildFrameOverlay(&dc, client);
    if (!m_wheelBuilt)
        BuildWheelBitmap(&dc, client);
    // The lambda captures nothing. It gets the control and the client rectangle back through the
    // two void* arguments.
    CET_Calc::PaintThroughMemoryDC(
        &dc, client,
        [](CDC* memory, RECT, void* self, void* area) {
            static_cast<CColorWheel*>(self)->DrawContents(memory, *static_cast<CRect*>(area));
        },
        this, &client, nullptr);
}

void CColorWheel::BuildFrameOverlay(CDC* dc, const CRect& client)
{
    // Built once: a failure is not retried.
    m_frameTried = true;
    CRect grown(client);
    // The overlay is one pixel larger than the client on each side.
    grown.InflateRect(1, 1);
    if (!m_frameDC.CreateCompatibleDC(dc))
        return;
    void* bits = nullptr;
    m_frameBitmap = CreateTopDownDib(dc->m_hDC, grown.Width(), grown.Height(), 24, &bits);
    if (!m_frameBitmap) {
        m_frameDC.DeleteDC();
        return;
    }
    m_frameOldBitmap = m_frameDC.SelectObject(m_frameBitmap);
    m_frameBuilt = true;
    // The background colour covers every overlay pixel the icon does not paint pure white.
    m_frameDC.FillSolidRect(0, 0, grown.Width(), grown.Height(), m_backColour);
    if (m_frameIcon) {
        DrawIconEx(m_frameDC.m_hDC, 0, 0, m_frameIcon, m_frameRect.Width(), m_frameRect.Height(), 0, nullptr,
                   DI_NORMAL);
    }
}

void CColorWheel::BuildWheelBitmap(CDC* dc, const CRect& client)
{
    const int width = FieldExtent(client.Width()), height = FieldExtent(client.Height());
    if (width <= 0 || height <= 0)
        return;
    // The sizes are stored even if building fails. MarkGridPoint and DrawContents read them.
    m_wheelWidth = width;
    m_wheelHeight = height;
    if (!m_wheelDC.CreateCompatibleDC(dc))
        return;
    void* memory = nullptr;
    m_wheelBitmap = CreateTopDownDib(dc->m_hDC, width, height, 24, &memory);
    if (!m_wheelBitmap) {
        m_wheelDC.DeleteDC(); // tried again on the next paint
        return;
    }
    auto* bits = static_cast<BYTE*>(memory);
    const int stride = RowBytes24(width);
    // A gain of 0.5 becomes 0.63 after the 2/3 power, so level 160. The largest gain is at most 1,
    // so the result stays within 255.
    const auto level = [](double gain) { return static_cast<BYTE>(255 * std::pow(gain, 2.0 / 3.0)); };
    for (int i = 0; i < height; ++i) {
        BYTE* row = bits + static_cast<std::ptrdiff_t>(i) * stride;
        // Offset 0 puts the field's centre at the bitmap's centre. The DIB is top-down, so row i
        // runs downward like wheel y.
        const double y = PixelToWheel(i, height, 0, m_scale);
        for (int j = 0; j < width; ++j) {
            const WheelGains g = GainsFromWheelPoint({PixelToWheel(j, width, 0, m_scale), y});
            // 24-bit DIB pixels store blue, green, red in that order.
            row[3 * j] = level(g.blue);
            row[3 * j + 1] = level(g.green);
            row[3 * j + 2] = level(g.red);
        }
    }
    // Grid marks: the mixed steps of 5 and 10 first, then the pure and paired
    // densities 0 to 10 by 5 and 10 to 60 by 10.
    static constexpr int kMixed[][3] = {{5, 10, 0}, {0, 5, 10}, {10, 0, 5}, {0, 10, 5}, {5, 0, 10}, {10, 5, 0}};
    for (const auto& cmy : kMixed)
        MarkGridPoint(bits, stride, cmy[0], cmy[1], cmy[2]);
    for (int k : {0, 5, 10, 10, 20, 30, 40, 50, 60}) {
        const int triples[][3] = {{0, 0, k}, {0, k, 0}, {k, 0, 0}, {k, k, 0}, {0, k, k}, {k, 0, k}};
        for (const auto& cmy : triples)
            MarkGridPoint(bits, stride, cmy[0], cmy[1], cmy[2]);
    }
    m_wheelOldBitmap = m_wheelDC.SelectObject(m_wheelBitmap);
    m_wheelBuilt = true;
}

void CColorWheel::MarkGridPoint(BYTE* bits, int stride, int cyan, int magenta, int yellow) const
{
    WheelGains gains;
    CMYToColorGain(cyan, magenta, yellow, gains.red, gains.green, gains.blue);
    const WheelPoint point = WheelPointFromGains(gains);
    const int x = WheelToPixel(point.x, m_wheelWidth, 0, m_scale);
    const int y = WheelToPixel(point.y, m_wheelHeight, 0, m_scale);
    // Grid points that fall outside the field are skipped.
    if (x < 0 || y < 0 || x >= m_wheelWidth || y >= m_wheelHeight)
        return;
    BYTE* pixel = bits + static_cast<std::ptrdiff_t>(y) * stride + 3 * x;
    for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<BYTE>(2 * pixel[c] / 3);
}

void CColorWheel::DrawContents(CDC* dc, const CRect& client)
{
    const int mode = dc->SetBkMode(TRANSPARENT);
    if (m_wheelBuilt) {
        // The source is chosen so the visible part's centre lies m_offset pixels from the field's
        // centre. For a client of 100 and a field of 285, x is 142 + offset - 50.
        dc->BitBlt(0, 0, client.Width(), client.Height(), &m_wheelDC,
                   m_wheelWidth / 2 + m_offset.x - client.Width() / 2,
                   m_wheelHeight / 2 + m_offset.y - client.Height() / 2, SRCCOPY);
    }
    const WheelPoint point = WheelPointFromGains(m_gains);
    const int mx = WheelToPixel(point.x, client.Width(), m_offset.x, m_scale);
    const int my = WheelToPixel(point.y, client.Height(), m_offset.y, m_scale);
    const double half = client.Width() / 2;
    const double ox = mx - half, oy = my - half;
    // The marker is drawn only inside the circle of radius half the width, centred at (half,
    // half).
    if (m_markerIcon && ox * ox + oy * oy < half * half) {
        DrawIconEx(dc->m_hDC, mx - m_markerRect.Width() / 2 + 1, my - m_markerRect.Height() / 2, m_markerIcon,
                   m_markerRect.Width(), m_markerRect.Height(), 0, nullptr, DI_NORMAL);
    }
    if (m_frameBuilt) {
        // Only pure white overlay pixels let the wheel below show through.
        dc->TransparentBlt(0, 0, client.Width(), client.Height(), &m_frameDC, 0, 0, client.Width(), client.Height(),
                           RGB(255, 255, 255));
    }
    dc->SetBkMode(mode);
}
