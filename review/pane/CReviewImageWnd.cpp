/*
 * Shows the review picture in a pane that adds several things to the base image window: optional
 * rulers along the top and left, a loupe that magnifies the pixels under the cursor, fixed zoom
 * steps, and three scroll-bar windows placed beside the pane as siblings. While the ruler is on,
 * every conversion between client and image coordinates adds kRulerBand; while it is off, the base
 * class converts. m_Zoom and m_Offset are the shared state: FitToArea and fit-mode painting set
 * both, ClampScroll and ScrollToRelativeRect move the offset, and UpdateScrollBars turns them into
 * scroll info that the sibling bars then re-read. Painting goes to an offscreen DC. The loupe asks
 * the parent, as an IReviewRegionSource, to render the magnified region, and a short timer notices
 * when the cursor leaves so the loupe can be removed.
 */
#include "review/pane/CReviewImageWnd.h"

#include "foundation/FTrace.h"
#include "review/pane/ReviewRegionSource.h"

#include "toolkit/controls/SiblingBar.h"
#include "toolkit/drawing/OffscreenPaint.h"
#include "toolkit/pictures/CET_Calc.h"
#include "toolkit/pictures/PictureColor.h"

#include <algorithm>
#include <cmath>
#include <memory>

BEGIN_MESSAGE_MAP(CReviewImageWnd, CET_ImageWndOrg)
ON_WM_CREATE()
ON_WM_NCCALCSIZE()
ON_WM_SIZE()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_CAPTURECHANGED()
ON_WM_TIMER()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

namespace {

// Zooms and fractions within this distance count as equal, so a zoom that differs from a step only
// by rounding is not treated as lying between two steps.
constexpr double kZoomTolerance = 1e-6;
constexpr int kGrayPointCursor = 276;
constexpr int kGrabCursor = 269;
constexpr int kHandCursor = 270;
// While the loupe is drawn, the leave timer checks at this interval whether the cursor is still
// over this window.
constexpr UINT kLeaveTimerMs = 10;

FDoubleRect ToDouble(const RECT& r)
{
    return FDoubleRect(r.left, r.top, r.right, r.bottom);
}

CRect Rounded(const FDoubleRect& r)
{
    return CRect(CET_Calc::RoundToInt(r.left), CET_Calc::RoundToInt(r.top), CET_Calc::RoundToInt(r.right),
                 CET_Calc::RoundToInt(r.bottom));
}

CRect Truncated(const FDoubleRect& r)
{
    return CRect(TruncateToInt(r.left), TruncateToInt(r.top), TruncateToInt(r.right), TruncateToInt(r.bottom));
}

// A cursor whose picture could not be loaded leaves the one shown.
bool ShowOwnCursor(HCURSOR cursor)
{
    if (!cursor)
        return false;
    ::SetCursor(cursor);
    return true;
}

HCURSOR LoadResourceCursor(int id)
{
    // Returns null when the image cannot be loaded, and ShowOwnCursor then keeps the current
    // cursor. A loaded handle is freed in ReleaseCursors.
    return reinterpret_cast<HCURSOR>(LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
}

// The ruler font: the GUI font at 8 points, smoothed; turned when asked.
void MakeRulerFont(CFont& font, bool vertical)
{
    LOGFONTW look{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof look, &look);
    HDC screen = ::GetDC(nullptr);
    // Without a screen DC, or with a zero resolution, 96 dots per inch is assumed.
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    // MulDiv(80, dpi, 720) converts 8 points to pixels, and the minus sign asks for the character
    // height. At 96 dpi, 7680 / 720 rounds to 11, so lfHeight is -11.
    look.lfHeight = -::MulDiv(80, dpi > 0 ? dpi : 96, 720);
    look.lfWidth = 0;
    look.lfQuality = ANTIALIASED_QUALITY;
    // An escapement of -900 is minus ninety degrees, which turns the text a quarter turn clockwise
    // for the vertical ruler.
    look.lfEscapement = vertical ? -900 : 0;
    look.lfOrientation = 0;
    font.CreateFontIndirect(&look);
}

} // namespace

// ---- Zoom steps ----------------------------------------------------------------------------

double CReviewImageWnd::ZoomOfStep(int step)
{
    // Steps below kActualSizeStep are fractions: the step just below gives 1/2, and each step
    // further down adds one to the divisor. kActualSizeStep gives 1.0, and each step above it adds
    // 1.0. Out-of-range steps are clamped first, so the result is never zero or negative.
    step = std::clamp(step, 0, kZoomSteps - 1);
    if (step < kActualSizeStep)
        return 1.0 / (kActualSizeStep + 1 - step);
    return step - kActualSizeStep + 1.0;
}

int CReviewImageWnd::NextZoomStep(int kind, int step, double zoom)
{
    // Kind 1 gives -1, which SetZoomIndex treats as fit. Kind 2 gives the actual-size step. Kinds
    // 3 and 4 move one step in or out, and any other kind gives step 0.
    switch (kind) {
    case 1:
        return -1;
    case 2:
        return kActualSizeStep;
    case 3: {
        int next = step + 1;
        // From fit (step -1), zooming in takes the first step whose zoom exceeds the current one
        // by more than the tolerance. If no step does, kZoomSteps is clamped to the last step.
        if (step < 0) {
            next = kZoomSteps;
            for (int s = 0; s < kZoomSteps; ++s) {
                if (ZoomOfStep(s) - zoom > kZoomTolerance) {
                    next = s;
                    break;
                }
            }
        }
        return std::min(next, kZoomSteps - 1);
    }
    case 4: {
        int next = step - 1;
        // From fit, zooming out takes the largest step below the current zoom. If none is below,
        // next stays at -2 and is clamped to step 0.
        if (step < 0) {
            for (int s = kZoomSteps - 1; s >= 0; --s) {
                if (zoom - ZoomOfStep(s) > kZoomTolerance) {
                    next = s;
                    break;
                }
            }
        }
        return std::max(next, 0);
    }
    default:
        return 0;
    }
}

CReviewImageWnd::CReviewImageWnd()
{
    SetDragMode(TRUE);
    m_BackgroundColor = RGB(89, 89, 89);
    // Both ruler fonts are made once here, and DrawRulersOn hands them to every ruler drawing.
    MakeRulerFont(m_RulerFont, false);
    MakeRulerFont(m_VerticalRulerFont, true);
}

CReviewImageWnd::~CReviewImageWnd()
{
    // Cursors are also freed here in case DestroyWindow never ran. Because ReleaseCursors nulls
    // each handle, calling it a second time does nothing.
    ReleaseCursors();
    for (CScrollBarBase& bar : m_Bars) {
        if (bar.GetSafeHwnd())
            bar.DestroyWindow();
    }
}

void CReviewImageWnd::ReleaseCursors()
{
    // Cursors share the icons' handles.
    for (HCURSOR* cursor : {&m_hGrayPointCursor, &m_hGrabCursor, &m_hHandCursor}) {
        // Nulling each handle after it is freed makes the destructor's later call a no-op, so no
        // handle is destroyed twice.
        if (*cursor)
            ::DestroyIcon(*cursor);
        *cursor = nullptr;
    }
}

BOOL CReviewImageWnd::DestroyWindow()
{
    ReleaseCursors();
    return CET_ImageWndOrg::DestroyWindow();
}

void CReviewImageWnd::SetZoomIndex(int step)
{
    // Steps outside -1 to kZoomSteps - 1 are clamped. Step -1 resets the zoom and, when there is a
    // picture, refits it with FitToArea.
    m_ZoomStep = std::clamp(step, -1, kZoomSteps - 1);
    if (m_ZoomStep >= 0) {
        SetZoom(ZoomOfStep(m_ZoomStep), CPoint(-1, -1));
        return;
    }
    SetZoom(-1.0, CPoint(-1, -1));
    if (GetPicture().IsValid())
        FitToArea();
}

void CReviewImageWnd::StepZoom(int kind)
{
    // The current m_Zoom is passed so that, from fit, the next step is chosen relative to the
    // fitted zoom.
    SetZoomIndex(NextZoomStep(kind, m_ZoomStep, m_Zoom));
}

void CReviewImageWnd::SetRuler(BOOL on, BOOL ticksHidden)
{
    m_bRuler = on ? 1 : 0;
    m_bHideTicks = ticksHidden ? 1 : 0;
    // The ruler band changes the picture area, so the zoom is applied again (a fixed step) or
    // refitted before the redraw and the bar update.
    if (m_ZoomStep >= 0) {
        SetZoom(ZoomOfStep(m_ZoomStep), CPoint(-1, -1));
    } else if (GetPicture().IsValid()) {
        FitToArea();
    }
    if (!GetSafeHwnd())
        return;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    UpdateScrollBars();
    ApplyScrollPos();
}

void CReviewImageWnd::SetLoupe(BOOL on, int magnification)
{
    m_bLoupe = on ? 1 : 0;
    if (m_bLoupe) {
        // A step of 0 from a damaged settings file would divide the loupe's reach.
        m_LoupeScale = ValidLoupeMagnification(magnification);
        // In gray-point mode the cursor stays visible; otherwise the loupe starts with the cursor
        // hidden.
        m_bHideCursor = m_bGrayPointMode ? 0 : 1;
    }
    if (GetSafeHwnd())
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CReviewImageWnd::SetGrayPointMode(BOOL on)
{
    m_bGrayPointMode = on ? 1 : 0;
    // Panning by drag is off while gray-point mode is on.
    SetDragMode(!m_bGrayPointMode);
}

// Adds the width of each visible sibling bar to this window's rectangle, in the parent's client
// coordinates. MoveOuter takes the same amounts away, so the two match as long as the bars'
// visibility does not change.
void CReviewImageWnd::GetOuterRect(LPRECT rect) const
{
    if (!rect)
        return;
    CRect outer(0, 0, 0, 0);
    if (GetSafeHwnd()) {
        GetWindowRect(outer);
        if (CWnd* parent = GetParent())
            parent->ScreenToClient(outer);
    }
    if (m_Bars[0].GetSafeHwnd() && m_Bars[0].IsWindowVisible())
        outer.right += kBarSize;
    if (m_Bars[1].GetSafeHwnd() && m_Bars[1].IsWindowVisible())
        outer.bottom += kBarSize;
    *rect = outer;
}

void CReviewImageWnd::MoveOuter(const RECT& rect)
{
    CRect inner(rect);
    if (m_Bars[0].GetSafeHwnd() && m_Bars[0].IsWindowVisible())
        inner.right -= kBarSize;
    if (m_Bars[1].GetSafeHwnd() && m_Bars[1].IsWindowVisible())
        inner.bottom -= kBarSize;
    MoveWindow(inner, TRUE);
}

// ---- Geometry ------------------------------------------------------------------------------

CRect CReviewImageWnd::ClientArea() const
{
    CRect client(0, 0, 0, 0);
    if (GetSafeHwnd())
        GetClientRect(client);
    return client;
}

CRect CReviewImageWnd::PictureArea() const
{
    CRect area = ClientArea();
    area.left += RulerShift();
    area.top += RulerShift();
    return area;
}

void CReviewImageWnd::FitToArea()
{
    if (m_ImageRect.Width() <= 0 || m_ImageRect.Height() <= 0)
        return;
    const CRect client = ClientArea();
    // The fit area leaves out the ruler band and starts at 0,0, because m_Offset is measured from
    // the picture area rather than from the client origin.
    const CRect area(0, 0, client.Width() - RulerShift(), client.Height() - RulerShift());
    const CRect fitted = CET_Calc::FitRectInRect(area, m_ImageRect);
    // A pane too small for a pixel keeps its zoom: a zoom of 0 divides every
    // conversion by nothing.
    if (fitted.Width() <= 0 || fitted.Height() <= 0)
        return;
    // The zoom is the fitted width over the image width: a 1000-pixel-wide image fitted into 500
    // pixels gives 0.5.
    m_Zoom = static_cast<double>(fitted.Width()) / m_ImageRect.Width();
    m_Offset = FDoublePoint(fitted.left, fitted.top);
}

FDoublePoint CReviewImageWnd::ClientToImage(CPoint point) const
{
    if (!m_bRuler)
        return CET_ImageWndOrg::ClientToImage(point);
    // With the ruler on, client x = offset.x + kRulerBand + image x * zoom, and the same holds for
    // y. This line solves that equation for the image point.
    return FDoublePoint((point.x - m_Offset.x - kRulerBand) / m_Zoom, (point.y - m_Offset.y - kRulerBand) / m_Zoom);
}

CRect CReviewImageWnd::ImageToClient(const CRect& rect) const
{
    if (!m_bRuler)
        return CET_ImageWndOrg::ImageToClient(rect);
    const double x = m_Offset.x + kRulerBand;
    const double y = m_Offset.y + kRulerBand;
    return Truncated(
        FDoubleRect(rect.left * m_Zoom + x, rect.top * m_Zoom + y, rect.right * m_Zoom + x, rect.bottom * m_Zoom + y));
}

FDoubleRect CReviewImageWnd::ClientRectToImage(const FDoubleRect& rect, BOOL clip) const
{
    if (!m_bRuler)
        return CET_ImageWndOrg::ClientRectToImage(rect, clip);
    const double x = m_Offset.x + kRulerBand;
    const double y = m_Offset.y + kRulerBand;
    FDoubleRect image((rect.left - x) / m_Zoom, (rect.top - y) / m_Zoom, (rect.right - x) / m_Zoom,
                      (rect.bottom - y) / m_Zoom);
    // Image rectangles are clipped to the image bounds, whereas ImageRectToClient clips client
    // rectangles to the picture area.
    if (clip)
        image.IntersectWith(ToDouble(m_ImageRect));
    return image;
}

FDoubleRect CReviewImageWnd::ImageRectToClient(const FDoubleRect& rect, BOOL clip) const
{
    if (!m_bRuler)
        return CET_ImageWndOrg::ImageRectToClient(rect, clip);
    const double x = m_Offset.x + kRulerBand;
    const double y = m_Offset.y + kRulerBand;
    FDoubleRect client(rect.left * m_Zoom + x, rect.top * m_Zoom + y, rect.right * m_Zoom + x,
                       rect.bottom * m_Zoom + y);
    if (clip)
        client.IntersectWith(ToDouble(PictureArea()));
    return client;
}

// ---- Pictures ------------------------------------------------------------------------------

void CReviewImageWnd::SetSharedImage(std::shared_ptr<const CET_Dib> picture, BOOL fit, double pictureScale,
                                     int imageWidth, int imageHeight)
{
    CET_ImageWndOrg::SetSharedImage(std::move(picture), fit, pictureScale, imageWidth, imageHeight);
    // In fit mode the zoom is refitted to the new picture at once.
    if (m_bFitMode)
        FitToArea();
}

void CReviewImageWnd::ShowWarningImage(int mode, int high, int low, COLORREF highColour, COLORREF lowColour,
                                       const CET_Dib* source, const CET_Dib* base, double pictureScale, int width,
                                       int height)
{
    // An invalid base picture ends the call with nothing changed.
    if (base && !base->IsValid())
        return;
    // Thresholds are clamped to 0 to 255 before becoming bytes, so 300 becomes 255 and -5 becomes
    // 0.
    const auto threshold = [](int value) { return static_cast<BYTE>(std::clamp(value, 0, 255)); };
    std::unique_ptr<CET_Dib> warning(
        MakeClipWarningDib(source, base, mode, threshold(high), threshold(low), highColour, lowColour));
    // Without a warning picture (no source, a base of another size) the
    // current picture stays rather than an empty one.
    if (!warning)
        return;
    m_pPicture = std::move(warning);
    // A scale that is not positive, or is infinite or NaN, falls back to 1.0, because painting
    // divides the image rectangle by it.
    m_PictureScale = pictureScale > 0 && std::isfinite(pictureScale) ? pictureScale : 1.0;
    // The image rectangle has to be set before the bars and the fit are recomputed from it.
    SetImageRect(width, height);
    UpdateScrollBars();
    if (m_bFitMode)
        FitToArea();
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

// ---- Scroll bars ---------------------------------------------------------------------------

void CReviewImageWnd::ClearScrollInfo()
{
    // All-zero info with SIF_ALL resets the range, page and position of both of the window's own
    // scroll bars.
    SCROLLINFO none{};
    none.cbSize = sizeof(SCROLLINFO);
    none.fMask = SIF_ALL;
    SetScrollInfo(SB_VERT, &none, TRUE);
    SetScrollInfo(SB_HORZ, &none, TRUE);
}

void CReviewImageWnd::UpdateScrollBars()
{
    if (!GetSafeHwnd())
        return;
    const FDoubleRect zoomed = ZoomedImageRect();
    CRect window;
    GetWindowRect(window);
    // Fit mode never needs bars. Otherwise bars are needed when the zoomed picture is taller or
    // wider than the window.
    const bool anyNeeded = !m_bFitMode && (zoomed.Height() > window.Height() || zoomed.Width() > window.Width());
    if (!anyNeeded) {
        m_bVScroll = m_bHScroll = FALSE;
        m_bCornerBox = 0;
        ShowScrollBar(SB_BOTH, FALSE);
        ClearScrollInfo();
        UpdateBarLayout();
        return;
    }
    // First against the whole window, then against what the bars leave.
    m_bVScroll = zoomed.Height() > window.Height();
    m_bHScroll = zoomed.Width() > window.Width();
    m_bCornerBox = m_bVScroll && m_bHScroll;
    UpdateBarLayout();
    const CRect client = ClientArea();
    // Showing one bar shrinks the client, which can make the other direction overflow as well.
    // This second pass checks against the client that remains.
    m_bVScroll = zoomed.Height() > client.Height();
    m_bHScroll = zoomed.Width() > client.Width();
    m_bCornerBox = m_bVScroll && m_bHScroll;
    UpdateBarLayout();

    const CRect area = ClientArea();
    auto setAxis = [this](int bar, bool needed, double extent, int page, double offset) {
        SCROLLINFO info{};
        info.cbSize = sizeof(SCROLLINFO);
        info.fMask = SIF_ALL;
        if (needed) {
            // The range covers the zoomed extent plus the ruler shift. The position is the negated
            // offset, because scrolling right or down makes the offset negative.
            info.nMax = TruncateToInt(extent) + RulerShift();
            // A negative page, from a collapsed area, becomes 0.
            info.nPage = static_cast<UINT>(std::max(page, 0));
            info.nPos = TruncateToInt(-offset);
            info.nTrackPos = info.nPos;
        }
        SetScrollInfo(bar, &info, TRUE);
    };
    setAxis(SB_VERT, m_bVScroll, zoomed.Height(), area.Height(), m_Offset.y);
    setAxis(SB_HORZ, m_bHScroll, zoomed.Width(), area.Width(), m_Offset.x);
    // UpdateFromTarget makes each visible sibling bar pick up the scroll info just set.
    RereadBars();
}

void CReviewImageWnd::UpdateBarLayout()
{
    // Nothing is laid out until all three sibling bars exist.
    if (!m_Bars[0].GetSafeHwnd() || !m_Bars[1].GetSafeHwnd() || !m_Bars[2].GetSafeHwnd())
        return;
    const bool shownV = m_Bars[0].IsWindowVisible() != FALSE;
    const bool shownH = m_Bars[1].IsWindowVisible() != FALSE;
    const bool shownC = m_Bars[2].IsWindowVisible() != FALSE;
    const bool needV = m_bVScroll != FALSE;
    const bool needH = m_bHScroll != FALSE;
    const bool needC = m_bCornerBox != 0;
    // When every bar is already shown or hidden as needed, the pane is not moved again.
    if (shownV == needV && shownH == needH && shownC == needC)
        return;
    CRect pane;
    GetWindowRect(pane);
    if (CWnd* parent = GetParent())
        parent->ScreenToClient(pane);
    // The pane gives up a bar's width on the side where a bar appears and takes it back where one
    // disappears. For example, a newly needed vertical bar moves the right edge kBarSize pixels to
    // the left.
    if (needV != shownV)
        pane.right += needV ? -kBarSize : kBarSize;
    if (needH != shownH)
        pane.bottom += needH ? -kBarSize : kBarSize;
    m_Bars[0].ShowWindow(needV ? SW_SHOW : SW_HIDE);
    m_Bars[1].ShowWindow(needH ? SW_SHOW : SW_HIDE);
    m_Bars[2].ShowWindow(needC ? SW_SHOW : SW_HIDE);
    MoveWindow(pane, TRUE);
    // The bars are placed after the move, so they are placed relative to the pane's new position.
    PlaceBars();
}

void CReviewImageWnd::PlaceBars()
{
    // Types 0, 1 and 2 are the vertical bar, the horizontal bar and the corner box, using the same
    // indexes as m_Bars. Hidden bars are not moved.
    for (int type = 0; type < 3; ++type) {
        CScrollBarBase& bar = m_Bars[static_cast<std::size_t>(type)];
        if (bar.GetSafeHwnd() && bar.IsWindowVisible())
            PlaceSiblingBar(bar, *this, type);
    }
}

void CReviewImageWnd::RereadBars()
{
    // Only the two scroll bars, not the corner box, read scroll data.
    for (std::size_t i = 0; i < 2; ++i) {
        if (m_Bars[i].GetSafeHwnd() && m_Bars[i].IsWindowVisible())
            m_Bars[i].UpdateFromTarget();
    }
}

void CReviewImageWnd::ApplyScrollPos()
{
    CET_ImageWndOrg::ApplyScrollPos();
    RereadBars();
}

void CReviewImageWnd::ClampScroll(BOOL centre)
{
    // Both ways end in UpdateScrollBars or ApplyScrollPos, which make the
    // shown bars re-read the scroll data.
    if (!m_bRuler) {
        CET_ImageWndOrg::ClampScroll(centre);
        return;
    }
    const CRect zoomed = Rounded(ZoomedImageRect());
    const CRect client = ClientArea();
    // With the ruler on, the area the picture may fill is the client minus the ruler band.
    const int areaWidth = client.Width() - kRulerBand;
    const int areaHeight = client.Height() - kRulerBand;
    // A picture larger than the area is held so no gap shows: its start may not pass the area's
    // start, and its end may not come inside the area's end. A picture that fits is centred only
    // when centre is set, so a 400-wide picture in a 600-wide area gets an offset of 100.
    auto clamp = [centre](double& offset, int start, int size, int areaSize) {
        const int excess = size - areaSize;
        if (excess > 0) {
            if (start + offset > 0)
                offset = -start;
            if (areaSize > start + offset + size)
                offset = areaSize - size - start;
        } else if (centre) {
            offset = -excess / 2.0;
        }
    };
    clamp(m_Offset.x, zoomed.left, zoomed.Width(), areaWidth);
    clamp(m_Offset.y, zoomed.top, zoomed.Height(), areaHeight);
    // Centring can change whether bars are needed, so it rebuilds them; a plain clamp only moves
    // the position.
    if (centre) {
        UpdateScrollBars();
    } else {
        ApplyScrollPos();
    }
}

void CReviewImageWnd::ScrollToRelativeRect(const FDoubleRect& fractions)
{
    if (!GetPicture().IsValid() || !GetSafeHwnd())
        return;
    // A NaN or infinite fraction stops the call before it can reach the offset.
    for (double f : {fractions.left, fractions.top, fractions.right, fractions.bottom}) {
        if (!std::isfinite(f))
            return;
    }
    // This is the visible part of the image in client coordinates. The offset then moves by the
    // difference between its top-left and that of the requested rectangle.
    const FDoubleRect visible = ImageRectToClient(ClientRectToImage(ToDouble(ClientArea()), TRUE), FALSE);
    const double width = m_ImageRect.Width();
    const double height = m_ImageRect.Height();
    const FDoubleRect requested = ImageRectToClient(
        FDoubleRect(fractions.left * width, fractions.top * height, fractions.right * width, fractions.bottom * height),
        FALSE);
    m_Offset.x += visible.left - requested.left;
    m_Offset.y += visible.top - requested.top;
    const CRect client = ClientArea();
    // A request that starts past the left (or top) edge and reaches the far edge pins that side of
    // the picture to the client's edge. For example, fractions 0.5 to 1.0 across give offset.x =
    // client width - image width * zoom.
    if (fractions.left > kZoomTolerance && fractions.right >= 1.0 - kZoomTolerance) {
        m_Offset.x = client.Width() - width * m_Zoom;
    }
    if (fractions.top > kZoomTolerance && fractions.bottom >= 1.0 - kZoomTolerance) {
        m_Offset.y = client.Height() - height * m_Zoom;
    }
    // ClampScroll then brings the offset back into range without centring it.
    ClampScroll(FALSE);
    Invalidate(TRUE);
}

// ---- Drawing -------------------------------------------------------------------------------

bool CReviewImageWnd::CursorInClient(CPoint& point) const
{
    POINT screen{};
    if (!GetSafeHwnd() || !::GetCursorPos(&screen))
        return false;
    point = screen;
    ScreenToClient(&point);
    return ClientArea().PtInRect(point) != FALSE;
}

bool CReviewImageWnd::PixelUnder(CPoint point, CPoint& pixel) const
{
    if (!GetPicture().IsValid())
        return false;
    const FDoublePoint image = ClientToImage(point);
    // The test uses the picture's display size (pixels times m_PictureScale). A point up to the
    // tolerance outside still counts, and a small negative value is raised to pixel 0.
    const int width = CET_Calc::RoundToInt(GetPicture().GetWidth() * m_PictureScale);
    const int height = CET_Calc::RoundToInt(GetPicture().GetHeight() * m_PictureScale);
    const auto inside = [](double v, int size) { return v >= -kZoomTolerance && v <= size - 1 + kZoomTolerance; };
    if (!inside(image.x, width) || !inside(image.y, height))
        return false;
    pixel = CPoint(std::max(0, TruncateToInt(image.x)), std::max(0, TruncateToInt(image.y)));
    return true;
}

void CReviewImageWnd::DrawRulersOn(CDC* dc)
{
    RulerLook look;
    look.font = &m_RulerFont;
    look.verticalFont = &m_VerticalRulerFont;
    look.ticksHidden = m_bHideTicks != 0;
    // The rulers count from the picture's top-left in client coordinates. The cursor is passed
    // only when it lies inside the client, so its marks appear only then.
    const FDoublePoint origin(m_Offset.x + kRulerBand, m_Offset.y + kRulerBand);
    CPoint cursor;
    const bool inside = CursorInClient(cursor);
    DrawRulers(dc, ClientArea(), origin, m_Zoom, look, inside ? &cursor : nullptr);
}

void CReviewImageWnd::ShowCursorAgain(BOOL hide)
{
    // OnSetCursor reads this flag and removes the pointer over picture pixels while it is set.
    m_bHideCursor = hide ? 1 : 0;
    // Putting the cursor where it is makes the window ask for its cursor again.
    POINT screen{};
    if (::GetCursorPos(&screen))
        ::SetCursorPos(screen.x, screen.y);
}

void CReviewImageWnd::DrawLoupe(CDC* dc, const CRect& pictureDestination)
{
    CPoint cursor;
    CPoint pixel;
    std::unique_ptr<CET_Dib> region;
    COLORREF colour = 0;
    LoupeLayout layout;
    // A region is rendered only when the cursor is over a picture pixel. The parent must be an
    // IReviewRegionSource to supply the region and the colour under the cursor.
    if (CursorInClient(cursor) && PixelUnder(cursor, pixel)) {
        const int width = CET_Calc::RoundToInt(GetPicture().GetWidth() * m_PictureScale);
        const int height = CET_Calc::RoundToInt(GetPicture().GetHeight() * m_PictureScale);
        layout = LayOutLoupe(cursor, pixel, width, height, LoupeSide(m_LoupeSize), m_LoupeScale);
        if (auto* source = dynamic_cast<IReviewRegionSource*>(GetParent())) {
            region.reset(source->RenderRegion(layout.source.left, layout.source.top, layout.source.right,
                                              layout.source.bottom, pixel.x, pixel.y, &colour));
        }
    }
    // With a region, the cursor is hidden and the loupe drawn. Without one (off the picture, or no
    // source), the cursor is shown again. Each switch happens only once, because the flag is
    // checked first.
    if (region && region->IsValid()) {
        if (!m_bHideCursor)
            ShowCursorAgain(TRUE);
        ::DrawLoupe(dc, layout, pictureDestination, *region, colour, &m_RulerFont);
    } else if (m_bHideCursor) {
        ShowCursorAgain(FALSE);
    }
    // The leave timer lets OnTimer clear m_bMouseInside once the cursor is over another window.
    if (!m_bLeaveTimerFlag)
        SetTimer(kLeaveTimer, kLeaveTimerMs);
}

void CReviewImageWnd::DrawImage(CDC* dc)
{
    if (!dc)
        return;
    const CRect client = ClientArea();
    const CET_Dib& picture = GetPicture();
    // Everything is drawn into the memory DC that PaintOffscreen supplies.
    PaintOffscreen(dc, client, [this, &client, &picture](CDC* memory) {
        CRect grown(client);
        grown.InflateRect(1, 1);
        memory->FillSolidRect(grown, m_BackgroundColor);
        const CRect area = PictureArea();
        const bool hasPicture =
            picture.IsValid() && picture.header && m_ImageRect.Width() > 0 && m_ImageRect.Height() > 0;
        if (!hasPicture) {
            if (m_bRuler)
                DrawRulersOn(memory);
            return;
        }
        const int stretchMode = memory->SetStretchBltMode(COLORONCOLOR);
        const int mapMode = memory->SetMapMode(MM_TEXT);
        const int bkMode = memory->SetBkMode(TRANSPARENT);
        const double scale = m_PictureScale;
        CRect source;
        CRect destination;
        // In fit mode the destination is worked out again on each paint. m_Zoom and m_Offset are
        // then updated from it, with the ruler shift taken off, so that conversions and the rulers
        // match what is drawn.
        if (m_bFitMode) {
            destination = CET_Calc::FitRectInRect(area, m_ImageRect);
            FDoubleRect whole = ToDouble(m_ImageRect);
            // Dividing by the picture scale turns image coordinates into the picture's own pixels.
            // With a scale of 2.0, a 2000-wide image rectangle reads a 1000-wide picture.
            whole /= scale;
            source = Rounded(whole);
            if (destination.Width() > 0) {
                m_Zoom = static_cast<double>(destination.Width()) / m_ImageRect.Width();
                m_Offset = FDoublePoint(destination.left - RulerShift(), destination.top - RulerShift());
            }
        } else {
            // Outside fit mode, only the visible part is read: the picture area in image
            // coordinates, clipped to the image, then scaled to picture pixels.
            FDoubleRect visible = ClientRectToImage(ToDouble(area), TRUE);
            visible /= scale;
            source = Rounded(visible);
            destination = Rounded(ImageRectToClient(ToDouble(m_ImageRect), TRUE));
        }
        if (m_bRuler)
            DrawRulersOn(memory);
        // Source rows count from the first row in memory, the bottom one of a
        // bottom-up picture.
        if (picture.header->bmiHeader.biHeight > 0) {
            // In a 1000-row bottom-up picture, rows 100 to 300 counted from the top are read from
            // rows 700 to 900 in memory.
            const int rows = source.Height();
            source.top = picture.GetHeight() - source.bottom;
            source.bottom = source.top + rows;
        }
        if (source.Width() > 0 && source.Height() > 0 && destination.Width() > 0 && destination.Height() > 0) {
            // Only the picture's pixels go through the window's colour management.
            BeginICM(memory);
            BITMAPINFO header = *picture.header;
            ::StretchDIBits(memory->m_hDC, destination.left, destination.top, destination.Width(), destination.Height(),
                            source.left, source.top, source.Width(), source.Height(), picture.bits, &header,
                            DIB_RGB_COLORS, SRCCOPY);
            EndICM(memory);
        }
        // The loupe needs the picture's destination to place itself. It is drawn only while the
        // cursor is known to be inside.
        if (m_bLoupe && m_bMouseInside)
            DrawLoupe(memory, destination);
        // The DC modes are restored in the reverse order to the one they were set in.
        memory->SetBkMode(bkMode);
        memory->SetMapMode(mapMode);
        memory->SetStretchBltMode(stretchMode);
    });
    FTRACE("paint", "hwnd=%p window=%dx%d picture=%dx%d loupe=%d", static_cast<void*>(m_hWnd), client.Width(),
           client.Height(), picture.IsValid() ? picture.GetWidth() : 0, picture.IsValid() ? picture.GetHeight() : 0,
           int(m_bLoupe && m_bMouseInside));
}

// ---- Messages ------------------------------------------------------------------------------

int CReviewImageWnd::OnCreate(LPCREATESTRUCT cs)
{
    // Creation fails without a parent, because the scroll bars are created as sibling windows. It
    // also fails if any of the three bars cannot be created.
    if (CET_ImageWndOrg::OnCreate(cs) == -1 || !GetParent())
        return -1;
    for (int type = 0; type < 3; ++type) {
        if (!CreateSiblingBar(m_Bars[static_cast<std::size_t>(type)], *this, type, false))
            return -1;
    }
    // A cursor that fails to load stays null, and ShowOwnCursor then keeps the current pointer.
    m_hGrayPointCursor = LoadResourceCursor(kGrayPointCursor);
    m_hGrabCursor = LoadResourceCursor(kGrabCursor);
    m_hHandCursor = LoadResourceCursor(kHandCursor);
    return 0;
}

void CReviewImageWnd::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params)
{
    // The window's own scroll bars are hidden each time the frame is calculated, since the sibling
    // bars take their place.
    ShowScrollBar(SB_BOTH, FALSE);
    CET_ImageWndOrg::OnNcCalcSize(calcValidRects, params);
}

void CReviewImageWnd::OnSize(UINT type, int cx, int cy)
{
    CET_ImageWndOrg::OnSize(type, cx, cy);
    PlaceBars();
    // Only with a picture is the fit redone at the new size; PlaceBars has already moved the bars.
    if (m_bFitMode && GetPicture().IsValid())
        FitToArea();
}

BOOL CReviewImageWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
{
    // The window's frame chooses the busy pointer, as over the rest of the window.
    if (auto* owner = dynamic_cast<IReviewRegionSource*>(GetParent()); owner && owner->ShowsBusyPointer())
        return CET_ImageWndOrg::OnSetCursor(wnd, hitTest, message);
    if (m_bGrayPointMode) {
        if (ShowOwnCursor(m_hGrayPointCursor))
            return TRUE;
    } else if (!m_bLoupe) {
        // The hand cursor shows only in left-button mode 1 with a bar shown, and it becomes the
        // grab cursor while m_bPanning is set.
        if (m_LeftButtonMode == 1 && AnyBarShown() && ShowOwnCursor(m_bPanning ? m_hGrabCursor : m_hHandCursor)) {
            return TRUE;
        }
    } else if (m_bHideCursor) {
        CPoint cursor;
        CPoint pixel;
        // With the loupe hiding the cursor, the pointer is removed only over picture pixels;
        // everywhere else the base class chooses it.
        if (CursorInClient(cursor) && PixelUnder(cursor, pixel)) {
            ::SetCursor(nullptr);
            return TRUE;
        }
    }
    return CET_ImageWndOrg::OnSetCursor(wnd, hitTest, message);
}

void CReviewImageWnd::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_LeftButtonMode == 1 && AnyBarShown()) {
        // m_bPanning decides between the grab and hand cursors in OnSetCursor and
        // OnCaptureChanged.
        m_bPanning = 1;
        if (!m_bLoupe)
            ShowOwnCursor(m_hGrabCursor);
    }
    CET_ImageWndOrg::OnLButtonDown(flags, point);
}

void CReviewImageWnd::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_LeftButtonMode == 1 && AnyBarShown()) {
        m_bPanning = 0;
        if (!m_bLoupe)
            ShowOwnCursor(m_hHandCursor);
    }
    CET_ImageWndOrg::OnLButtonUp(flags, point);
}

// The drag ended without a release here (another window took the mouse):
// the grabbing hand goes with it.
void CReviewImageWnd::OnCaptureChanged(CWnd* window)
{
    if (m_bPanning && window != this) {
        m_bPanning = 0;
        if (!m_bLoupe)
            ShowOwnCursor(m_hHandCursor);
    }
    CET_ImageWndOrg::OnCaptureChanged(window);
}

void CReviewImageWnd::OnMouseMove(UINT flags, CPoint point)
{
    // With the loupe on, every move repaints at once so the magnified region follows the cursor.
    if (m_bLoupe) {
        m_bMouseInside = 1;
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    if (m_bRuler) {
        // The red marks follow the cursor without a full repaint.
        if (CDC* dc = GetDC()) {
            DrawRulersOn(dc);
            ReleaseDC(dc);
        }
    }
    CET_ImageWndOrg::OnMouseMove(flags, point);
}

void CReviewImageWnd::OnTimer(UINT_PTR id)
{
    // Once the cursor is over any other window, the loupe is removed with one repaint and the
    // timer stops. DrawLoupe can start it again.
    if (id == kLeaveTimer) {
        POINT screen{};
        ::GetCursorPos(&screen);
        if (::WindowFromPoint(screen) != m_hWnd) {
            m_bMouseInside = 0;
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            KillTimer(kLeaveTimer);
        }
    }
    CET_ImageWndOrg::OnTimer(id);
}

void CReviewImageWnd::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    CET_ImageWndOrg::OnHScroll(code, pos, bar);
    // The owner is told of each scroll after the base class has handled it.
    NotifyOwner(WM_HSCROLL, 0, 0, TRUE);
}

void CReviewImageWnd::OnVScroll(UINT code, UINT pos, CScrollBar* bar)
{
    CET_ImageWndOrg::OnVScroll(code, pos, bar);
    NotifyOwner(WM_VSCROLL, 0, 0, TRUE);
}
