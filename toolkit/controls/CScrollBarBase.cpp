/*
 * Draws a scroll bar beside a target window and drives the target with WM_VSCROLL or WM_HSCROLL as
 * if from its own bar. After each request and at each resize it recomputes the thumb from the
 * target's scroll info. Arrow and track presses send one request, then repeat it on a timer while
 * the button stays down over the same part. A thumb drag sends SB_THUMBTRACK positions worked out
 * from the scroll info read at the press. The type is fixed before the window exists, and a type 2
 * bar is only repainted when asked to update.
 */
#include "toolkit/controls/CScrollBarBase.h"

#include "toolkit/controls/ControlParts.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr UINT_PTR kRepeatTimer = 1;

int Truncate(double v)
{
    // Clamping before the cast keeps very large quotients, such as a range over a tiny track,
    // inside int.
    return static_cast<int>(std::clamp(std::trunc(v), -2.0e9, 2.0e9));
}

} // namespace

BEGIN_MESSAGE_MAP(CScrollBarBase, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
END_MESSAGE_MAP()

CScrollBarBase::~CScrollBarBase()
{
    for (HBITMAP b : {m_firstBitmaps[0], m_firstBitmaps[1], m_secondBitmaps[0], m_secondBitmaps[1]}) {
        if (b)
            DeleteObject(b);
    }
}

void CScrollBarBase::SetBarType(int type)
{
    // Once the window exists, or for a type outside 0..2, the type stays as it is.
    if (!m_hWnd && type >= 0 && type <= 2)
        m_type = type;
}

int CScrollBarBase::OnCreate(LPCREATESTRUCT cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    if (IsBar()) {
        // Resources first and first+1 are the first arrow plain and pressed; first+2 and first+3
        // are the second arrow.
        const int first = m_type == 0 ? 163 : 167;
        for (int pressed = 0; pressed < 2; ++pressed) {
            m_firstBitmaps[pressed] = LoadBitmapW(nullptr, MAKEINTRESOURCEW(first + pressed));
            m_secondBitmaps[pressed] = LoadBitmapW(nullptr, MAKEINTRESOURCEW(first + 2 + pressed));
        }
    }
    return 0;
}

void CScrollBarBase::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    if (m_type == 0) {
        // The arrows are 12 x 12 squares inset by a pixel: with cy 200 the second arrow is
        // 1,187..13,199 and the track is 174 pixels.
        m_first = CRect(1, 1, 13, 13);
        m_second = CRect(1, cy - 13, 13, cy - 1);
    } else if (m_type == 1) {
        m_first = CRect(1, 1, 13, 13);
        m_second = CRect(cx - 13, 1, cx - 1, 13);
    }
    UpdateFromTarget();
}

BOOL CScrollBarBase::GetTargetScrollInfo(SCROLLINFO* info) const
{
    if (!m_target || !IsBar() || !IsWindow(m_target->m_hWnd))
        return FALSE;
    if (!m_target->GetScrollInfo(m_type == 0 ? SB_VERT : SB_HORZ, info, SIF_ALL))
        return FALSE;
    if (auto* edit = dynamic_cast<CEdit*>(m_target)) {
        // An edit scrolls in lines: the page is the lines its formatting rectangle shows.
        CRect format;
        edit->GetRect(format);
        TEXTMETRICW metrics{};
        {
            CClientDC dc(edit);
            const HGDIOBJ old =
                ::SelectObject(dc, edit->GetFont() ? edit->GetFont() : GetStockObject(DEFAULT_GUI_FONT));
            dc.GetTextMetrics(&metrics);
            ::SelectObject(dc, old);
        }
        // A 130-pixel formatting rectangle with 13-pixel text gives a page of 10 lines.
        info->nPage = metrics.tmHeight > 0 ? static_cast<UINT>(std::max(0, format.Height() / metrics.tmHeight)) : 0;
        info->nPos = info->nTrackPos = edit->GetFirstVisibleLine();
        info->nMax = edit->GetLineCount();
    }
    return TRUE;
}

int CScrollBarBase::TrackLength() const
{
    return m_type == 0 ? m_second.top - m_first.bottom : m_second.left - m_first.right;
}

int CScrollBarBase::LeastThumbLength() const
{
    // Capped at the track length, so a lengthened thumb never overruns the track.
    return std::min(TrackLength(), GetSystemMetrics(m_type == 0 ? SM_CYVTHUMB : SM_CXHTHUMB));
}

// The thumb's length in proportion to the page, but never below the system's
// least length: a long range would leave a thumb of a pixel or two that a
// press misses. A thumb lengthened so moves over the rest of the track.
void CScrollBarBase::CalcThumbRect(const SCROLLINFO* info)
{
    const int track = TrackLength();
    int offset = 0, length = track;
    const double range = info ? static_cast<double>(info->nMax) - info->nMin + 1 : 0;
    // No info, a page of 0 or an empty range gives a thumb over the whole track.
    if (info && !((info->fMask & SIF_PAGE) && info->nPage == 0) && range != 0) {
        const double position = static_cast<double>(info->nPos) - info->nMin;
        const double scale = track / range;
        offset = Truncate(position * scale + 0.5);
        // Track 174, range 0..99 and page 10 give a scale of 1.74; position 45 then gives offset
        // 78 and length 17.
        length = Truncate(scale * info->nPage + 0.5);
        if (length < LeastThumbLength()) {
            length = LeastThumbLength();
            const double scrollable = range - info->nPage;
            // With range 10000, page 10 and a least length of 17, position 4995 lands at 4995 *
            // 157 / 9990 + 0.5, an offset of 79.
            offset = scrollable > 0
                         ? std::clamp(Truncate(position * (track - length) / scrollable + 0.5), 0, track - length)
                         : 0;
        }
    }
    if (m_type == 0) {
        m_thumb = CRect(m_first.left, m_first.bottom + offset, m_first.right, m_first.bottom + offset + length);
    } else {
        m_thumb = CRect(m_first.right + offset, m_first.top, m_first.right + offset + length, m_first.bottom);
    }
}

double CScrollBarBase::PositionsPerPixel(const SCROLLINFO& info) const
{
    const int track = TrackLength();
    const double range = static_cast<double>(info.nMax) - info.nMin + 1;
    const int length = m_type == 0 ? m_thumb.Height() : m_thumb.Width();
    // A lengthened thumb maps pixels over the rest of the track: (10000 - 10) / (174 - 17) is
    // about 63.6 positions a pixel. Otherwise it is range / track, so 100 / 174 is about 0.57.
    if (track > length && length > Truncate(track / range * info.nPage + 0.5))
        return (range - info.nPage) / (track - length);
    return track == 0 ? 0 : range / track;
}

void CScrollBarBase::UpdateFromTarget()
{
    if (m_type == -1 || !m_hWnd)
        return;
    if (m_type == 2) {
        Invalidate(TRUE);
        return;
    }
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    const BOOL read = GetTargetScrollInfo(&info);
    const CRect before = m_thumb;
    CalcThumbRect(read ? &info : nullptr);
    // The bar redraws at once, and only when the thumb has moved.
    if (m_thumb != before)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// The codes are 0 first arrow, 1 second arrow, 2 thumb, 3 before the thumb and 4 after it; the
// arrows are tested first.
int CScrollBarBase::HitTest(CPoint point) const
{
    if (!IsBar())
        return -1;
    if (m_first.PtInRect(point))
        return 0;
    if (m_second.PtInRect(point))
        return 1;
    if (m_thumb.PtInRect(point))
        return 2;
    if (m_type == 0) {
        if (point.y <= m_thumb.top)
            return 3;
        if (point.y >= m_thumb.bottom)
            return 4;
    } else {
        if (point.x <= m_thumb.left)
            return 3;
        if (point.x >= m_thumb.right)
            return 4;
    }
    return -1;
}

void CScrollBarBase::SendRequest(UINT code, int position)
{
    if (!IsBar() || !m_target)
        return;
    // The handle is kept because the target's handler may destroy this bar.
    const HWND self = m_hWnd;
    // As from the target's own bar: lParam 0.
    m_target->SendMessage(m_type == 0 ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, position), 0);
    if (IsWindow(self))
        UpdateFromTarget();
}

void CScrollBarBase::Press(int part)
{
    // Indexed by HitTest's codes; the thumb (2) has no code and is refused.
    static constexpr UINT kCodes[] = {SB_LINEUP, SB_LINEDOWN, 0, SB_PAGEUP, SB_PAGEDOWN};
    if (part < 0 || part > 4 || part == 2)
        return;
    const HWND self = m_hWnd;
    SendRequest(kCodes[part]);
    if (IsWindow(self))
        ::SetTimer(self, kRepeatTimer, m_repeatCount == 0 ? 500 : 100, nullptr);
}

void CScrollBarBase::OnLButtonDown(UINT, CPoint point)
{
    if (!IsBar())
        return;
    m_pressedPart = HitTest(point);
    if (m_pressedPart == 2) {
        m_dragStart = point;
        m_dragInfo = SCROLLINFO{};
        m_dragInfo.fMask = SIF_ALL;
        if (!GetTargetScrollInfo(&m_dragInfo))
            m_dragInfo = SCROLLINFO{}; // a page of 0: the drag does nothing
        // Capture keeps mouse moves coming while the drag leaves the bar.
        SetCapture();
        return;
    }
    Press(m_pressedPart);
}

void CScrollBarBase::OnTimer(UINT_PTR id)
{
    if (id != kRepeatTimer)
        return;
    // A release the bar never received ends the tracking here.
    if (!LeftButtonDown()) {
        EndTracking();
        return;
    }
    const CPoint cursor = CursorIn(*this);
    // Off the pressed part the timer runs on without a request, so the repeat
    // resumes when the cursor comes back.
    if (HitTest(cursor) == m_pressedPart && m_pressedPart != 2) {
        ++m_repeatCount;
        Press(m_pressedPart);
    }
}

void CScrollBarBase::OnMouseMove(UINT flags, CPoint point)
{
    if (m_pressedPart == 2 && m_dragInfo.nPage != 0) {
        const double perPixel = PositionsPerPixel(m_dragInfo);
        const int moved = m_type == 0 ? point.y - m_dragStart.y : point.x - m_dragStart.x;
        // Each move is measured from the press and added to the position read at the press, so
        // steps do not accumulate: 20 pixels at 0.57 positions a pixel adds 11.
        int position = m_dragInfo.nPos + Truncate(moved * perPixel + 0.5);
        // Clamped to nMin..nMax, not to the last page.
        if (position < m_dragInfo.nMin)
            position = m_dragInfo.nMin;
        if (position > m_dragInfo.nMax)
            position = m_dragInfo.nMax;
        SendRequest(SB_THUMBTRACK, position & 0xFFFF); // the position travels in 16 bits
        // The request may have destroyed this bar.
        if (!m_hWnd)
            return;
    }
    CWnd::OnMouseMove(flags, point);
}

void CScrollBarBase::OnLButtonUp(UINT, CPoint)
{
    EndTracking();
}

void CScrollBarBase::EndTracking()
{
    if (!IsBar())
        return;
    if (GetCapture() == this)
        ReleaseCapture();
    KillTimer(kRepeatTimer);
    m_pressedPart = -1;
    m_repeatCount = 0;
    // Repaints so the arrows show unpressed.
    Invalidate(TRUE);
}

void CScrollBarBase::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(client);
    // Every type gets the grey fill and the black frame.
    dc.FillSolidRect(client, RGB(204, 204, 204));
    CBrush black(RGB(0, 0, 0));
    dc.FrameRect(client, &black);
    if (!IsBar())
        return;
    // The pressed look comes from the live cursor and button state, so an arrow shows pressed only
    // while the cursor is over it.
    const CPoint cursor = CursorIn(*this);
    const bool down = LeftButtonDown();
    const int hit = HitTest(cursor);
    CDC memory;
    if (memory.CreateCompatibleDC(&dc)) {
        const auto copy = [&](HBITMAP bitmap, const CRect& rect) {
            BITMAP info;
            if (!bitmap || !GetObjectW(bitmap, sizeof info, &info))
                return;
            const HGDIOBJ old = memory.SelectObject(bitmap);
            // Each bitmap is stretched to its arrow's rectangle.
            dc.StretchBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memory, 0, 0, info.bmWidth, info.bmHeight,
                          SRCCOPY);
            memory.SelectObject(old);
        };
        copy(m_firstBitmaps[down && hit == 0 ? 1 : 0], m_first);
        copy(m_secondBitmaps[down && hit == 1 ? 1 : 0], m_second);
    }
    dc.FillSolidRect(m_thumb, RGB(153, 153, 153));
    dc.Draw3dRect(m_thumb, RGB(236, 236, 236), RGB(92, 92, 92));
    // A black line is drawn just past the thumb's far edge.
    if (m_type == 0) {
        dc.FillSolidRect(m_thumb.left, m_thumb.bottom, m_thumb.Width(), 1, RGB(0, 0, 0));
    } else {
        dc.FillSolidRect(m_thumb.right, m_thumb.top, 1, m_thumb.Height(), RGB(0, 0, 0));
    }
}
