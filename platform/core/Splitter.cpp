// The static splitter: panes by run-time class, layout by ideal widths and
// heights, bars dragged with the mouse within limits a derived splitter may
// narrow, the panes following the bar as it moves.

#include "platform/afx/AfxExt.h"
#include "platform/core/Controls.h"

#include <algorithm>

using namespace platform::core;

// Lays out a fixed grid of panes in a splitter window and lets the user drag the bars between
// them. CreateStatic sizes the row and column tables, and CreateView makes each pane from a
// run-time class, giving it a child id derived from its cell. RecalcLayout runs after every resize
// and every bar move: it turns the ideal sizes into current ones and moves the panes. A drag goes
// from OnLButtonDown to StartTracking, which records limits and the starting size, then to MoveBar
// on each mouse move, then to StopTracking, which keeps the new size or restores the old one.
BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id)
{
    // At most 16 rows and columns, since pane ids are row * 16 + col and the bar hit codes end at
    // the fifteenth bar of each direction.
    if (m_hWnd || !parent || rows < 1 || cols < 1 || rows > 16 || cols > 16)
        return FALSE;
    m_nRows = rows;
    m_nCols = cols;
    // The tables are sized here only, before the window exists; ideal sizes come later from
    // CreateView or the Set*Info calls.
    m_rowInfo.assign(static_cast<std::size_t>(rows), Info{});
    m_colInfo.assign(static_cast<std::size_t>(cols), Info{});
    CRect client;
    parent->GetClientRect(client);
    // The splitter starts out covering the parent's whole client area.
    return Create(u"Splitter", u"", style | WS_CHILD, client, parent, id);
}

int CSplitterWnd::IdFromRowCol(int row, int col) const
{
    // Row 1, column 2 gives AFX_IDW_PANE_FIRST + 18; with no more than 16 columns, no two cells
    // share an id.
    return static_cast<int>(AFX_IDW_PANE_FIRST) + row * 16 + col;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const
{
    return GetDlgItem(IdFromRowCol(row, col));
}

BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initialSize,
                              CCreateContext* context)
{
    // A cell that already has a child with its id is refused, so each cell holds at most one pane.
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols || !viewClass || GetPane(row, col))
        return FALSE;
    // The initial size becomes the ideal of the whole column and row, so a later view in the same
    // column or row overrides it.
    m_colInfo[static_cast<std::size_t>(col)].ideal = initialSize.cx;
    m_rowInfo[static_cast<std::size_t>(row)].ideal = initialSize.cy;
    CCmdTarget* object = viewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(object);
    // An object of the class that is not a window is deleted and the call fails.
    if (!view) {
        delete object;
        return FALSE;
    }
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, initialSize.cx, initialSize.cy), this,
                      static_cast<UINT>(IdFromRowCol(row, col)), context)) {
        // Only an object that never got a window handle is deleted here.
        if (!view->m_hWnd)
            delete view;
        return FALSE;
    }
    return TRUE;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int minimum)
{
    if (col < 0 || col >= m_nCols)
        return;
    // Negative sizes are stored as 0.
    m_colInfo[static_cast<std::size_t>(col)].ideal = std::max(ideal, 0);
    m_colInfo[static_cast<std::size_t>(col)].minimum = std::max(minimum, 0);
}

void CSplitterWnd::GetColumnInfo(int col, int& current, int& minimum) const
{
    // An index out of range reports zeros.
    current = minimum = 0;
    if (col < 0 || col >= m_nCols)
        return;
    current = m_colInfo[static_cast<std::size_t>(col)].current;
    minimum = m_colInfo[static_cast<std::size_t>(col)].minimum;
}

void CSplitterWnd::SetRowInfo(int row, int ideal, int minimum)
{
    if (row < 0 || row >= m_nRows)
        return;
    m_rowInfo[static_cast<std::size_t>(row)].ideal = std::max(ideal, 0);
    m_rowInfo[static_cast<std::size_t>(row)].minimum = std::max(minimum, 0);
}

void CSplitterWnd::GetRowInfo(int row, int& current, int& minimum) const
{
    current = minimum = 0;
    if (row < 0 || row >= m_nRows)
        return;
    current = m_rowInfo[static_cast<std::size_t>(row)].current;
    minimum = m_rowInfo[static_cast<std::size_t>(row)].minimum;
}

namespace {

// Sizes along one direction: each but the last at its ideal size (never
// beyond what is left), the last the rest; every pane has its border on
// both sides and a bar after it.
void Distribute(std::vector<CSplitterWnd::Info>& infos, int total, int border, int bar)
{
    // Example with three columns, total 300, border 2, bar 6 and ideals 100 and 100: the first
    // gets 100 (110 used), the second 100 (110 used), and the last gets the remaining 80 less its
    // borders, 76.
    int left = total;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const bool last = i + 1 == infos.size();
        // The clamp to 0 keeps sizes non-negative when the client is too small for the borders and
        // bars; every pane after that gets 0.
        const int room = std::max(0, left - 2 * border - (last ? 0 : bar));
        infos[i].current = last ? room : std::min(infos[i].ideal, room);
        left -= infos[i].current + 2 * border + (last ? 0 : bar);
    }
}

} // namespace

void CSplitterWnd::RecalcLayout()
{
    if (!m_hWnd)
        return;
    CRect client;
    GetClientRect(client);
    // Columns and rows are distributed independently, so all panes in a column share a width and
    // all panes in a row share a height.
    Distribute(m_colInfo, client.Width(), m_cxBorder, m_cxSplitter);
    Distribute(m_rowInfo, client.Height(), m_cyBorder, m_cySplitter);
    int y = 0;
    for (int r = 0; r < m_nRows; ++r) {
        int x = 0;
        const int h = m_rowInfo[static_cast<std::size_t>(r)].current;
        for (int c = 0; c < m_nCols; ++c) {
            const int w = m_colInfo[static_cast<std::size_t>(c)].current;
            if (CWnd* pane = GetPane(r, c))
                pane->MoveWindow(x + m_cxBorder, y + m_cyBorder, w, h);
            x += w + 2 * m_cxBorder + m_cxSplitter;
        }
        y += h + 2 * m_cyBorder + m_cySplitter;
    }
    // Bars and borders move with the panes, so the whole window is repainted.
    Invalidate();
}

CRect CSplitterWnd::BarRect(int hitTest) const
{
    CRect client;
    GetClientRect(client);
    // Bar k lies after column k, and only bars between existing columns count. With widths 100 and
    // 100, border 2 and bar 6, bar k = 1 starts at 104 + 104 + 6 = 214.
    if (hitTest >= hSplitterBar1 && hitTest <= hSplitterBar15 && hitTest - hSplitterBar1 < m_nCols - 1) {
        int x = 0;
        for (int c = 0; c <= hitTest - hSplitterBar1; ++c)
            x += m_colInfo[static_cast<std::size_t>(c)].current + 2 * m_cxBorder;
        x += (hitTest - hSplitterBar1) * m_cxSplitter;
        // A column bar spans the full client height; any other hit code gives an empty rectangle,
        // which StartTracking treats as no bar.
        return CRect(x, 0, x + m_cxSplitter, client.bottom);
    }
    if (hitTest >= vSplitterBar1 && hitTest <= vSplitterBar15 && hitTest - vSplitterBar1 < m_nRows - 1) {
        int y = 0;
        for (int r = 0; r <= hitTest - vSplitterBar1; ++r)
            y += m_rowInfo[static_cast<std::size_t>(r)].current + 2 * m_cyBorder;
        y += (hitTest - vSplitterBar1) * m_cySplitter;
        return CRect(0, y, client.right, y + m_cySplitter);
    }
    return CRect();
}

int CSplitterWnd::HitTest(CPoint point) const
{
    // Column bars are tested first, so where a column bar crosses a row bar, the column bar wins.
    for (int c = 0; c < m_nCols - 1; ++c) {
        if (BarRect(hSplitterBar1 + c).PtInRect(point))
            return hSplitterBar1 + c;
    }
    for (int r = 0; r < m_nRows - 1; ++r) {
        if (BarRect(vSplitterBar1 + r).PtInRect(point))
            return vSplitterBar1 + r;
    }
    return noHit;
}

void CSplitterWnd::StartTracking(int hitTest)
{
    const CRect bar = BarRect(hitTest);
    if (bar.IsRectEmpty())
        return;
    m_htTrack = hitTest;
    m_rectTracker = bar;
    // The bar moves between the outer edges of the two panes beside it.
    GetClientRect(m_rectLimit);
    // Any hit code at or above hSplitterBar1 is taken as a column bar.
    const bool column = hitTest >= hSplitterBar1;
    const int index = hitTest - (column ? hSplitterBar1 : vSplitterBar1);
    const Info& before = (column ? m_colInfo : m_rowInfo)[static_cast<std::size_t>(index)];
    const Info& after = (column ? m_colInfo : m_rowInfo)[static_cast<std::size_t>(index) + 1];
    const int border = column ? m_cxBorder : m_cyBorder;
    // The limits are the outer border edges of the two panes. A bar at 104..110 between panes of
    // width 100 with border 2 gets the limits 0 and 214.
    const int start = (column ? bar.left : bar.top) - before.current - 2 * border;
    const int end = (column ? bar.right : bar.bottom) + after.current + 2 * border;
    if (column) {
        m_rectLimit.left = start;
        m_rectLimit.right = end;
    } else {
        m_rectLimit.top = start;
        m_rectLimit.bottom = end;
    }
    // Kept so that a cancelled drag can restore the pane's size.
    m_trackStartIdeal = before.current;
    m_bTracking = TRUE;
    // Capture brings moves and the release from outside the window; losing it cancels the drag in
    // OnCaptureChanged.
    SetCapture();
}

void CSplitterWnd::MoveBar(int position)
{
    const bool column = m_htTrack >= hSplitterBar1;
    const int index = m_htTrack - (column ? hSplitterBar1 : vSplitterBar1);
    const int size = column ? m_cxSplitter : m_cySplitter;
    const int low = column ? m_rectLimit.left : m_rectLimit.top;
    // The bar's own size is subtracted so the whole bar stays within the limit, and max keeps the
    // clamp valid when the limit is narrower than the bar. With limits 0..214 and bar 6, positions
    // run from 0 to 208.
    const int high = (column ? m_rectLimit.right : m_rectLimit.bottom) - size;
    position = std::clamp(position, low, std::max(low, high));
    const int current = column ? m_rectTracker.left : m_rectTracker.top;
    if (position == current)
        return;
    if (column) {
        m_rectTracker.OffsetRect(position - current, 0);
    } else {
        m_rectTracker.OffsetRect(0, position - current);
    }
    // The pane before the bar ends where the bar begins.
    Info& before = (column ? m_colInfo : m_rowInfo)[static_cast<std::size_t>(index)];
    const int border = column ? m_cxBorder : m_cyBorder;
    int origin = 0;
    // The origin is where the border box of the pane before the bar begins: every earlier pane
    // with its borders and its bar.
    for (int i = 0; i < index; ++i)
        origin += (column ? m_colInfo : m_rowInfo)[static_cast<std::size_t>(i)].current + 2 * border + size;
    // Dragging the first bar to 50 with border 2 gives ideal 46, and RecalcLayout then puts that
    // bar back at 46 + 4 = 50. Only this pane's ideal changes, so a middle pane after the bar
    // shifts and the last pane takes up the difference.
    before.ideal = std::max(0, position - origin - 2 * border);
    RecalcLayout();
    // Paints at once so the panes follow the mouse during the drag.
    UpdateWindow();
}

void CSplitterWnd::StopTracking(BOOL accept)
{
    if (!m_bTracking)
        return;
    m_bTracking = FALSE;
    // A cancelled drag puts back the ideal recorded by StartTracking; an accepted one keeps what
    // MoveBar set.
    if (!accept) {
        const bool column = m_htTrack >= hSplitterBar1;
        const int index = m_htTrack - (column ? hSplitterBar1 : vSplitterBar1);
        (column ? m_colInfo : m_rowInfo)[static_cast<std::size_t>(index)].ideal = m_trackStartIdeal;
        RecalcLayout();
    }
    m_htTrack = noHit;
    // m_bTracking is cleared before the release, so the OnCaptureChanged that ReleaseCapture
    // causes does not cancel a second time.
    if (GetCapture() == this)
        ReleaseCapture();
}

void CSplitterWnd::OnDrawSplitter(CDC* dc, ESplitType type, const CRect& rect)
{
    // Without a device context, the area is only invalidated and drawn by a later paint.
    if (!dc) {
        InvalidateRect(rect);
        return;
    }
    // A pane border is two nested one-pixel 3D frames.
    if (type == splitBorder) {
        dc->Draw3dRect(rect, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        CRect inner = rect;
        inner.DeflateRect(1, 1);
        dc->Draw3dRect(inner, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNFACE));
    } else {
        dc->FillSolidRect(rect, GetSysColor(COLOR_BTNFACE));
    }
}

void CSplitterWnd::OnPaint()
{
    CPaintDC dc(this);
    for (int c = 0; c < m_nCols - 1; ++c)
        OnDrawSplitter(&dc, splitBar, BarRect(hSplitterBar1 + c));
    for (int r = 0; r < m_nRows - 1; ++r)
        OnDrawSplitter(&dc, splitBar, BarRect(vSplitterBar1 + r));
    for (int r = 0; r < m_nRows; ++r) {
        for (int c = 0; c < m_nCols; ++c) {
            CWnd* pane = GetPane(r, c);
            if (!pane)
                continue;
            CRect border;
            pane->GetWindowRect(border);
            ScreenToClient(border);
            // Growing the pane's rectangle by the border widths gives the border box that
            // Distribute reserved.
            border.InflateRect(m_cxBorder, m_cyBorder);
            OnDrawSplitter(&dc, splitBorder, border);
        }
    }
}

void CSplitterWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

void CSplitterWnd::OnLButtonDown(UINT flags, CPoint point)
{
    const int hit = HitTest(point);
    if (hit == noHit) {
        CWnd::OnLButtonDown(flags, point);
        return;
    }
    StartTracking(hit);
    if (m_bTracking)
        m_ptTrackOffset = point - m_rectTracker.TopLeft();
}

void CSplitterWnd::OnMouseMove(UINT flags, CPoint point)
{
    if (!m_bTracking) {
        CWnd::OnMouseMove(flags, point);
        return;
    }
    const CPoint corner = point - m_ptTrackOffset;
    // Only the coordinate along the bar's direction of travel is used.
    MoveBar(m_htTrack >= hSplitterBar1 ? corner.x : corner.y);
}

void CSplitterWnd::OnLButtonUp(UINT flags, CPoint point)
{
    if (!m_bTracking) {
        CWnd::OnLButtonUp(flags, point);
        return;
    }
    // The release point is applied as a last move before the drag is accepted.
    OnMouseMove(flags, point);
    StopTracking(TRUE);
}

void CSplitterWnd::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    // Escape cancels a drag; every other key goes to the base class.
    if (m_bTracking && key == VK_ESCAPE) {
        StopTracking(FALSE);
        return;
    }
    CWnd::OnKeyDown(key, repeat, flags);
}

void CSplitterWnd::OnCaptureChanged(CWnd* wnd)
{
    // Capture taken by another window cancels the drag.
    if (m_bTracking && wnd != this)
        StopTracking(FALSE);
    CWnd::OnCaptureChanged(wnd);
}
