/*
 * Shows one picture in a window: a client point is an image point times m_Zoom plus m_Offset, and
 * an image unit is a picture pixel times m_PictureScale. In fit mode each paint fits the image
 * rectangle into the client and takes zoom and offset from it; otherwise SetZoom, the scroll bars
 * and left-button drags move the offset, and ClampScroll keeps the picture against the client's
 * edges or centred. The scroll bars hold the zoomed size, with -offset as their position. Mouse
 * messages reach the owner with a record of the point, image point, visible area and pixel colour.
 */
#include "toolkit/imagewindow/CET_ImageWndOrg.h"

#include "toolkit/drawing/OffscreenPaint.h"
#include "toolkit/pictures/CET_Calc.h"
#include "toolkit/pictures/PictureColor.h"
#include "toolkit/records/FileOperations.h"

#include "platform/afx/AfxDC.h"

#include <algorithm>
#include <cmath>
#include <memory>

BEGIN_MESSAGE_MAP(CET_ImageWndOrg, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_RBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_CAPTURECHANGED()
ON_MESSAGE(WM_IMAGEWND_NOTIFY, OnImageNotifyMessage)
END_MESSAGE_MAP()

void CET_ImageWndMsgData::Reset()
{
    m_Point = CPoint(0, 0);
    m_ImagePoint = FDoublePoint();
    m_VisibleRect = FDoubleRect();
    // White stays in the record when no valid picture is shown, since NotifyOwner reads a pixel
    // only for a valid one.
    m_Colour = 0xFFFFFF;
    ResetExtra();
}

void CET_ImageWndMsgData::ResetExtra()
{
    m_Extra = 0;
}

namespace {

CRect ClientRectOf(const CWnd& wnd)
{
    // A zero rectangle before the window exists, so every size taken then is zero.
    CRect client(0, 0, 0, 0);
    if (wnd.GetSafeHwnd())
        wnd.GetClientRect(client);
    return client;
}

FDoubleRect ToDouble(const RECT& r)
{
    return FDoubleRect(r.left, r.top, r.right, r.bottom);
}

CRect Truncated(const FDoubleRect& r)
{
    return CRect(TruncateToInt(r.left), TruncateToInt(r.top), TruncateToInt(r.right), TruncateToInt(r.bottom));
}

void SetBarInfo(CWnd& wnd, int bar, int max, int page, int pos)
{
    SCROLLINFO info{};
    info.cbSize = sizeof(SCROLLINFO);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = max;
    // nPage is unsigned: a negative page, as from a collapsed client, would wrap to a huge value,
    // so it becomes 0.
    info.nPage = static_cast<UINT>(std::max(page, 0));
    info.nPos = pos;
    wnd.SetScrollInfo(bar, &info, TRUE);
}

} // namespace

CET_ImageWndOrg::~CET_ImageWndOrg()
{
    if (m_hColorSpace)
        DeleteColorSpace(m_hColorSpace);
}

void CET_ImageWndOrg::SetColorSpace(HCOLORSPACE space)
{
    // Handing in the handle already held keeps it; any other handle replaces the held one, which
    // is deleted.
    if (m_hColorSpace && m_hColorSpace != space)
        DeleteColorSpace(m_hColorSpace);
    m_hColorSpace = space;
}

LRESULT CET_ImageWndOrg::OnImageNotify(WPARAM, LPARAM)
{
    return 0;
}

LRESULT CET_ImageWndOrg::OnImageNotifyMessage(WPARAM wParam, LPARAM lParam)
{
    return OnImageNotify(wParam, lParam);
}

void CET_ImageWndOrg::SetBackground(int kind)
{
    switch (kind) {
    case 0:
        m_BackgroundColor = RGB(0, 0, 0);
        break;
    case 1:
        m_BackgroundColor = RGB(105, 105, 105);
        break;
    case 2:
        m_BackgroundColor = RGB(255, 255, 255);
        break;
    // Other kinds keep the present colour; the window is still repainted.
    default:
        break;
    }
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CET_ImageWndOrg::SetImageRect(int imageWidth, int imageHeight)
{
    // A zero width or height takes the size from the picture times its scale, made positive by
    // abs: a 400 x 300 picture at scale 2.5 gives 0,0,1000,750.
    if (imageWidth != 0 && imageHeight != 0) {
        m_ImageRect = CRect(0, 0, imageWidth, imageHeight);
    } else {
        m_ImageRect = CRect(0, 0, CET_Calc::RoundToInt(std::abs(GetPicture().GetWidth() * m_PictureScale)),
                            CET_Calc::RoundToInt(std::abs(GetPicture().GetHeight() * m_PictureScale)));
    }
}

const CET_Dib& CET_ImageWndOrg::GetPicture() const
{
    // An empty picture is returned when none is set, so callers always get a reference and test
    // IsValid.
    static const CET_Dib none;
    return m_pPicture ? *m_pPicture : none;
}

void CET_ImageWndOrg::SetImage(const CET_Dib* picture, BOOL fit, double pictureScale, int imageWidth, int imageHeight)
{
    // A null picture makes no copy, and SetSharedImage then keeps the picture already shown while
    // still taking the new scale and size.
    std::shared_ptr<CET_Dib> copy;
    if (picture) {
        copy = std::make_shared<CET_Dib>();
        copy->CopyFrom(picture);
    }
    SetSharedImage(std::move(copy), fit, pictureScale, imageWidth, imageHeight);
}

void CET_ImageWndOrg::SetSharedImage(std::shared_ptr<const CET_Dib> picture, BOOL fit, double pictureScale,
                                     int imageWidth, int imageHeight)
{
    if (picture)
        m_pPicture = std::move(picture);
    // A zero, negative or non-finite scale becomes 1.
    m_PictureScale = pictureScale > 0 && std::isfinite(pictureScale) ? pictureScale : 1.0;
    SetImageRect(imageWidth, imageHeight);
    // fit only switches fit mode on; FALSE leaves the present mode.
    if (fit)
        m_bFitMode = TRUE;
    UpdateScrollBars();
    // Zoom is the fitted width over the image width: a fitted width of 800 for an image 1000 wide
    // gives 0.8.
    if (m_bFitMode && m_ImageRect.Width() > 0) {
        const CRect fitted = CET_Calc::FitRectInRect(ClientRectOf(*this), m_ImageRect);
        m_Zoom = static_cast<double>(fitted.Width()) / m_ImageRect.Width();
    }
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CET_ImageWndOrg::ClearImage()
{
    m_pPicture.reset();
    m_ImageRect = CRect(0, 0, 0, 0);
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CET_ImageWndOrg::SetZoom(double zoom, CPoint about)
{
    // -1 selects fit mode; the zoom itself is then set at the next paint.
    if (zoom == -1.0) {
        m_bFitMode = TRUE;
    } else {
        // A zoom of 0, a negative or a non-finite one would make every
        // conversion divide by nothing: the zoom stays within its bounds.
        if (!std::isfinite(zoom) || zoom <= 0)
            return;
        zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
        // (-1, -1) zooms about the client's centre.
        if (about.x == -1 && about.y == -1) {
            const CRect client = ClientRectOf(*this);
            about = CPoint(client.Width() / 2, client.Height() / 2);
        }
        // The image point under about stays under it: about (400, 300) at zoom 1 and offset 0 is
        // image (400, 300); at zoom 2 the offset becomes (-400, -300), which maps that image point
        // back to (400, 300).
        const FDoublePoint image = ClientToImage(about);
        m_Zoom = zoom;
        m_Offset = FDoublePoint(about.x - image.x * zoom, about.y - image.y * zoom);
        m_bFitMode = FALSE;
    }
    // The centring clamp also rebuilds the scroll bars for the new zoomed size.
    ClampScroll(TRUE);
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CET_ImageWndOrg::ZoomIn()
{
    // Each step is a factor of 1.2, bounded by kMinZoom and kMaxZoom in SetZoom.
    SetZoom(m_Zoom * 1.2, CPoint(-1, -1));
}

void CET_ImageWndOrg::ZoomOut()
{
    SetZoom(m_Zoom / 1.2, CPoint(-1, -1));
}

FDoublePoint CET_ImageWndOrg::ClientToImage(CPoint point) const
{
    return FDoublePoint((point.x - m_Offset.x) / m_Zoom, (point.y - m_Offset.y) / m_Zoom);
}

CRect CET_ImageWndOrg::ImageToClient(const CRect& rect) const
{
    return Truncated(FDoubleRect(rect.left * m_Zoom + m_Offset.x, rect.top * m_Zoom + m_Offset.y,
                                 rect.right * m_Zoom + m_Offset.x, rect.bottom * m_Zoom + m_Offset.y));
}

FDoubleRect CET_ImageWndOrg::ClientRectToImage(const FDoubleRect& rect, BOOL clip) const
{
    FDoubleRect image((rect.left - m_Offset.x) / m_Zoom, (rect.top - m_Offset.y) / m_Zoom,
                      (rect.right - m_Offset.x) / m_Zoom, (rect.bottom - m_Offset.y) / m_Zoom);
    // Clipped to m_ImageRect, the whole image in image units.
    if (clip)
        image.IntersectWith(ToDouble(m_ImageRect));
    return image;
}

FDoubleRect CET_ImageWndOrg::ImageRectToClient(const FDoubleRect& rect, BOOL clip) const
{
    FDoubleRect client(rect.left * m_Zoom + m_Offset.x, rect.top * m_Zoom + m_Offset.y,
                       rect.right * m_Zoom + m_Offset.x, rect.bottom * m_Zoom + m_Offset.y);
    if (clip)
        client.IntersectWith(ToDouble(ClientRectOf(*this)));
    return client;
}

void CET_ImageWndOrg::SetImageWithWarning(int mode, BYTE high, BYTE low, COLORREF highColour, COLORREF lowColour,
                                          const CET_Dib* picture, double pictureScale, int imageWidth, int imageHeight)
{
    // A null result keeps the previous picture; scale and image rectangle are updated either way.
    std::unique_ptr<CET_Dib> warning(MakeClipWarningDib(picture, nullptr, mode, high, low, highColour, lowColour));
    if (warning)
        m_pPicture = std::move(warning);
    m_PictureScale = pictureScale > 0 && std::isfinite(pictureScale) ? pictureScale : 1.0;
    SetImageRect(imageWidth, imageHeight);
}

CDC* CET_ImageWndOrg::GetImageDC()
{
    // Each GetImageDC must be matched by ReleaseImageDC before the next BeginICM: the DC's
    // previous colour space and profile are kept in members, which every BeginICM overwrites.
    CDC* dc = GetDC();
    if (dc)
        BeginICM(dc);
    return dc;
}

void CET_ImageWndOrg::ReleaseImageDC(CDC* dc)
{
    if (!dc)
        return;
    EndICM(dc);
    ReleaseDC(dc);
}

FDoubleRect CET_ImageWndOrg::ZoomedImageRect() const
{
    FDoubleRect zoomed = ToDouble(m_ImageRect);
    zoomed *= m_Zoom;
    return zoomed;
}

void CET_ImageWndOrg::DrawImage(CDC* dc)
{
    if (!dc)
        return;
    const CRect client = ClientRectOf(*this);
    PaintOffscreen(dc, client, [this, &client](CDC* memory) {
        CRect grown(client);
        grown.InflateRect(1, 1);
        // The bitmap is one pixel larger on each side, so the grown rectangle is filled to cover
        // all of it.
        memory->FillSolidRect(grown, m_BackgroundColor);
        const CET_Dib& picture = GetPicture();
        const CRect& imageRect = m_ImageRect;
        if (!picture.IsValid() || !picture.header || imageRect.Width() <= 0 || imageRect.Height() <= 0)
            return;
        const double scale = m_PictureScale;
        CRect source;
        CRect destination;
        // Fit mode draws the whole picture into the fitted rectangle: with scale 2.5, an image
        // rectangle 0,0,1000,750 reads source 0,0,400,300. Zoom and offset are stored from what
        // was drawn, so ClientToImage and the notifications match the screen.
        if (m_bFitMode) {
            destination = CET_Calc::FitRectInRect(client, imageRect);
            source =
                CRect(CET_Calc::RoundToInt(imageRect.left / scale), CET_Calc::RoundToInt(imageRect.top / scale),
                      CET_Calc::RoundToInt(imageRect.right / scale), CET_Calc::RoundToInt(imageRect.bottom / scale));
            m_Zoom = static_cast<double>(destination.Width()) / imageRect.Width();
            m_Offset = FDoublePoint(destination.left, destination.top);
        } else {
            // Otherwise the visible part of the image, in picture pixels, goes to where the image
            // lands on the client, both clipped.
            FDoubleRect visible = ClientRectToImage(ToDouble(client), TRUE);
            visible /= scale;
            source = Truncated(visible);
            destination = Truncated(ImageRectToClient(ToDouble(imageRect), TRUE));
        }
        // A picture scrolled off the client or a collapsed client leaves only the background.
        if (source.Width() <= 0 || source.Height() <= 0 || destination.Width() <= 0 || destination.Height() <= 0) {
            return;
        }
        // The source origin counts from the first row in memory, the bottom
        // one of a bottom-up picture.
        if (picture.GetHeight() > 0) {
            // With a picture 300 rows high, source rows 50 to 150 become 150 to 250.
            const int height = source.Height();
            source.top = picture.GetHeight() - source.bottom;
            source.bottom = source.top + height;
        }
        // Modes are saved here and restored after the blit, leaving the memory DC as it was handed
        // in.
        const int stretchMode = memory->SetStretchBltMode(COLORONCOLOR);
        const int mapMode = memory->SetMapMode(MM_TEXT);
        const int bkMode = memory->SetBkMode(TRANSPARENT);
        // The memory DC carries the window's colour management: only the
        // picture's pixels are converted, not the copy to the window.
        BeginICM(memory);
        BITMAPINFO header = *picture.header;
        ::StretchDIBits(memory->m_hDC, destination.left, destination.top, destination.Width(), destination.Height(),
                        source.left, source.top, source.Width(), source.Height(), picture.bits, &header, DIB_RGB_COLORS,
                        SRCCOPY);
        EndICM(memory);
        memory->SetBkMode(bkMode);
        memory->SetMapMode(mapMode);
        memory->SetStretchBltMode(stretchMode);
    });
}

// ---- Scrolling --------------------------------------------------------------------------

void CET_ImageWndOrg::UpdateScrollBars()
{
    if (!GetSafeHwnd())
        return;
    // Fit mode never scrolls: both bars go.
    if (m_bFitMode) {
        m_bVScroll = m_bHScroll = FALSE;
        ShowScrollBar(SB_BOTH, FALSE);
        return;
    }
    const FDoubleRect zoomed = ZoomedImageRect();
    CRect window;
    GetWindowRect(window);
    // First against the window's whole size, then against the client area the
    // shown bars leave.
    bool vertical = zoomed.Height() > window.Height();
    bool horizontal = zoomed.Width() > window.Width();
    if (!vertical && !horizontal) {
        m_bVScroll = m_bHScroll = FALSE;
        ShowScrollBar(SB_BOTH, FALSE);
        return;
    }
    ShowScrollBar(SB_VERT, vertical);
    ShowScrollBar(SB_HORZ, horizontal);
    CRect client = ClientRectOf(*this);
    const bool verticalNow = zoomed.Height() > client.Height();
    const bool horizontalNow = zoomed.Width() > client.Width();
    // A bar shown in the first pass narrows the client and can call for the other: with a window
    // 800 x 600 and a zoomed picture 790 x 700, only the vertical bar is needed at first, and if
    // it leaves less than 790 pixels of width the horizontal one is shown too.
    if (verticalNow != vertical)
        ShowScrollBar(SB_VERT, verticalNow);
    if (horizontalNow != horizontal)
        ShowScrollBar(SB_HORZ, horizontalNow);
    m_bVScroll = verticalNow;
    m_bHScroll = horizontalNow;
    client = ClientRectOf(*this);
    if (m_bVScroll) {
        // Range 0 to the zoomed size, page the client size, position -offset, so scrolling right
        // by n moves the offset by -n.
        SetBarInfo(*this, SB_VERT, TruncateToInt(zoomed.Height()), client.Height(), TruncateToInt(-m_Offset.y));
    }
    if (m_bHScroll) {
        SetBarInfo(*this, SB_HORZ, TruncateToInt(zoomed.Width()), client.Width(), TruncateToInt(-m_Offset.x));
    }
}

void CET_ImageWndOrg::ApplyScrollPos()
{
    if (!GetSafeHwnd())
        return;
    // Only positions change; range and page stay as UpdateScrollBars set them, and hidden bars are
    // left alone.
    SCROLLINFO info{};
    info.cbSize = sizeof(SCROLLINFO);
    info.fMask = SIF_POS;
    if (m_bVScroll) {
        info.nPos = TruncateToInt(-m_Offset.y);
        SetScrollInfo(SB_VERT, &info, TRUE);
    }
    if (m_bHScroll) {
        info.nPos = TruncateToInt(-m_Offset.x);
        SetScrollInfo(SB_HORZ, &info, TRUE);
    }
}

void CET_ImageWndOrg::ScrollTo(int x, int y)
{
    // A negative coordinate leaves that axis as it is; nothing is clamped here, so callers pass
    // positions inside the bar's range.
    if (x >= 0)
        m_Offset.x = -x;
    if (y >= 0)
        m_Offset.y = -y;
    ApplyScrollPos();
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CET_ImageWndOrg::ClampScroll(BOOL centre)
{
    const FDoubleRect zoomed = ZoomedImageRect();
    const CRect client = ClientRectOf(*this);
    // One axis: the picture's start and size on screen against the client's.
    auto clamp = [centre](double& offset, double start, double size, double clientSize) {
        const double excess = size - clientSize;
        if (excess > 0) {
            if (start + offset > 0)
                offset = -start;
            if (clientSize > start + offset + size)
                offset = clientSize - size - start;
        } else if (centre) {
            offset = -excess / 2;
        }
    };
    clamp(m_Offset.x, zoomed.left, zoomed.Width(), client.Width());
    clamp(m_Offset.y, zoomed.top, zoomed.Height(), client.Height());
    // Centring can change which bars are needed, so they are rebuilt; otherwise only their
    // positions follow.
    if (centre) {
        UpdateScrollBars();
    } else {
        ApplyScrollPos();
    }
}

void CET_ImageWndOrg::ScrollByBar(int bar, UINT code, UINT pos)
{
    SCROLLINFO info{};
    info.cbSize = sizeof(SCROLLINFO);
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(bar, &info))
        return;
    const CRect client = ClientRectOf(*this);
    // A line is one pixel, a page the client's size on that axis.
    const int page = bar == SB_VERT ? client.Height() : client.Width();
    int position = info.nPos;
    switch (code) {
    case SB_LINEUP:
        position -= 1;
        break;
    case SB_LINEDOWN:
        position += 1;
        break;
    case SB_PAGEUP:
        position -= page;
        break;
    case SB_PAGEDOWN:
        position += page;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        position = static_cast<int>(pos);
        break;
    default:
        return;
    }
    // Kept within nMin to nMax minus the page: range 1000 and page 800 allow 0 to 200.
    position = std::max(info.nMin, std::min(position, info.nMax - static_cast<int>(info.nPage)));
    if (position != info.nPos) {
        if (bar == SB_VERT) {
            ScrollTo(-1, position);
        } else {
            ScrollTo(position, -1);
        }
    }
}

// Codes beyond the thumb's (SB_TOP, SB_BOTTOM, SB_ENDSCROLL) return without
// the default processing.
void CET_ImageWndOrg::OnVScroll(UINT code, UINT pos, CScrollBar* bar)
{
    if (!m_bVScroll || code > SB_THUMBTRACK)
        return;
    ScrollByBar(SB_VERT, code, pos);
    CWnd::OnVScroll(code, pos, bar);
}

void CET_ImageWndOrg::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    if (!m_bHScroll || code > SB_THUMBTRACK)
        return;
    ScrollByBar(SB_HORZ, code, pos);
    CWnd::OnHScroll(code, pos, bar);
}

void CET_ImageWndOrg::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    if (GetPicture().IsValid())
        ClampScroll(TRUE);
    // A new size places the picture anew (centred or fitted): all of the client
    // is drawn again, not only the part the window gained.
    Invalidate(FALSE);
}

// ---- Painting and colour management -------------------------------------------------------

void CET_ImageWndOrg::OnPaint()
{
    CPaintDC dc(this);
    // ICM wraps the paint DC as well as the memory DC that DrawImage sets up.
    BeginICM(&dc);
    DrawImage(&dc);
    EndICM(&dc);
}

void CET_ImageWndOrg::BeginICM(CDC* dc)
{
    // Cleared first so EndICM restores no colour space left from an earlier call.
    m_hOldColorSpace = nullptr;
    if (!dc)
        return;
    if (!m_bColorManagement) {
        ::SetICMMode(dc->m_hDC, ICM_OFF);
        return;
    }
    ::SetICMMode(dc->m_hDC, ICM_ON);
    if (m_hColorSpace)
        m_hOldColorSpace = ::SetColorSpace(dc->m_hDC, m_hColorSpace);
    m_OldProfile.fill(u'\0');
    // When ReadFileAttributeWord gives -1 for the monitor profile path, the DC keeps its own
    // profile, and the zeroed saved name makes EndICM leave it.
    if (ReadFileAttributeWord(m_MonitorProfilePath) == -1)
        return;
    // The DC's current profile name is saved into m_OldProfile, up to its size, for EndICM to put
    // back.
    DWORD size = static_cast<DWORD>(m_OldProfile.size());
    ::GetICMProfileW(dc->m_hDC, &size, m_OldProfile.data());
    std::u16string profile(m_MonitorProfilePath.GetText());
    ::SetICMProfileW(dc->m_hDC, profile.data());
}

void CET_ImageWndOrg::EndICM(CDC* dc)
{
    if (!dc || !m_bColorManagement)
        return;
    // The old colour space is restored only when BeginICM set one.
    if (m_hColorSpace && m_hOldColorSpace)
        ::SetColorSpace(dc->m_hDC, m_hOldColorSpace);
    // The profile goes back only if one was saved and the profile path still reads.
    if (ReadFileAttributeWord(m_MonitorProfilePath) != -1 && m_OldProfile[0] != u'\0') {
        ::SetICMProfileW(dc->m_hDC, m_OldProfile.data());
    }
    ::SetICMMode(dc->m_hDC, ICM_OFF);
}

// ---- Mouse ------------------------------------------------------------------------------------

void CET_ImageWndOrg::NotifyOwner(WPARAM mouseMessage, int x, int y, BOOL post)
{
    // A negative message number turns notifications off; so does an owner without a window.
    if (!m_pOwner || m_NotifyMessage < 0 || !m_pOwner->GetSafeHwnd())
        return;
    // Posted and sent messages use separate member records: a posted record must outlive this call
    // until the owner reads it, and the next post overwrites it.
    CET_ImageWndMsgData& data = post ? m_PostData : m_SendData;
    data.Reset();
    data.m_Point = CPoint(x, y);
    if (GetPicture().IsValid()) {
        data.m_ImagePoint = ClientToImage(CPoint(x, y));
        // The visible area is the client in image units, clipped to the image.
        data.m_VisibleRect = ClientRectToImage(ToDouble(ClientRectOf(*this)), TRUE);
        // The picture pixel under the point: image units over the picture scale,
        // rounded down so points left of or above the picture stay outside it.
        data.m_Colour = GetPicture().GetPixel(static_cast<int>(std::floor(data.m_ImagePoint.x / m_PictureScale)),
                                              static_cast<int>(std::floor(data.m_ImagePoint.y / m_PictureScale)));
    }
    const auto message = static_cast<UINT>(m_NotifyMessage);
    const auto record = reinterpret_cast<LPARAM>(&data);
    if (post) {
        m_pOwner->PostMessage(message, mouseMessage, record);
    } else {
        m_pOwner->SendMessage(message, mouseMessage, record);
    }
}

// A drag moves the picture as the pointer moves: the window holds the
// capture from the press to the release, so every move reaches it wherever
// the pointer goes, and it keeps serving its messages meanwhile (a held,
// unmoving button costs nothing).
void CET_ImageWndOrg::BeginPan(CPoint start)
{
    m_bPanDrag = TRUE;
    m_PanStart = start;
    m_PanLast = start;
    SetCapture();
}

void CET_ImageWndOrg::EndPan()
{
    if (!m_bPanDrag)
        return;
    m_bPanDrag = FALSE;
    if (GetCapture() == this)
        ReleaseCapture();
}

void CET_ImageWndOrg::PanTo(CPoint point)
{
    const FDoubleRect zoomed = ZoomedImageRect();
    const CRect client = ClientRectOf(*this);
    const FDoublePoint before = m_Offset;
    // An axis on which the whole picture shows does not move.
    if (zoomed.Width() >= client.Width())
        m_Offset.x += point.x - m_PanLast.x;
    if (zoomed.Height() >= client.Height())
        m_Offset.y += point.y - m_PanLast.y;
    m_PanLast = point;
    // Clamping keeps the picture on the client and centres an axis that fits, then rebuilds the
    // bars.
    ClampScroll(TRUE);
    // A move that shows nothing new (a fitted picture, an edge reached) is
    // neither painted nor told.
    if (m_Offset.x == before.x && m_Offset.y == before.y)
        return;
    // On the screen before the next move is taken.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The owner is told the press point, not the pointer's; OnMouseMove then sends its own
    // notification for the current point.
    NotifyOwner(WM_MOUSEMOVE, m_PanStart.x, m_PanStart.y, FALSE);
}

void CET_ImageWndOrg::Notify(UINT message, CPoint point)
{
    NotifyOwner(message, point.x, point.y, m_bPostNotify);
}

void CET_ImageWndOrg::OnLButtonDown(UINT flags, CPoint point)
{
    // Mode 1 pans, 2 zooms in, 4 zooms out about the client centre; other modes only notify. The
    // owner is told after the action.
    switch (m_LeftButtonMode) {
    case 1:
        BeginPan(point);
        break;
    case 2:
        ZoomIn();
        break;
    case 4:
        ZoomOut();
        break;
    default:
        break;
    }
    Notify(WM_LBUTTONDOWN, point);
    CWnd::OnLButtonDown(flags, point);
}

void CET_ImageWndOrg::OnLButtonUp(UINT flags, CPoint point)
{
    EndPan();
    Notify(WM_LBUTTONUP, point);
    CWnd::OnLButtonUp(flags, point);
}

void CET_ImageWndOrg::OnLButtonDblClk(UINT flags, CPoint point)
{
    Notify(WM_LBUTTONDBLCLK, point);
    CWnd::OnLButtonDblClk(flags, point);
}

void CET_ImageWndOrg::OnRButtonDown(UINT flags, CPoint point)
{
    Notify(WM_RBUTTONDOWN, point);
    CWnd::OnRButtonDown(flags, point);
}

void CET_ImageWndOrg::OnRButtonUp(UINT flags, CPoint point)
{
    Notify(WM_RBUTTONUP, point);
    CWnd::OnRButtonUp(flags, point);
}

void CET_ImageWndOrg::OnRButtonDblClk(UINT flags, CPoint point)
{
    Notify(WM_RBUTTONDBLCLK, point);
    CWnd::OnRButtonDblClk(flags, point);
}

void CET_ImageWndOrg::OnMouseMove(UINT flags, CPoint point)
{
    // During a drag the owner can get two notifications per move: the one from PanTo and this one.
    if (m_bPanDrag)
        PanTo(point);
    Notify(WM_MOUSEMOVE, point);
    CWnd::OnMouseMove(flags, point);
}

// Another window took the mouse (a dialog opened, the window system took
// the pointer): the drag ends where it is.
void CET_ImageWndOrg::OnCaptureChanged(CWnd* window)
{
    // The capture is not released here, since it has already gone to another window.
    if (window != this)
        m_bPanDrag = FALSE;
    CWnd::OnCaptureChanged(window);
}
