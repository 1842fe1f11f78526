/*
 * Shows the frames the play graph hands over in a child window of the caller's and, on request, in
 * a full-screen popup. The playback thread calls Deliver, which keeps only the newest frame under
 * a lock and posts at most one wake message. On that message the surface, on the GUI thread, takes
 * the frame, makes it current and repaints both windows from it. Mouse and key input over the
 * video goes on to the drain window, and reference counts go to the graph's.
 */
#include "movie/TMVideoWindow.h"

#include "movie/TMPlayGraph.h"

#include "platform/afx/AfxDC.h"
#include "platform/afx/AfxWin.h"

namespace tkrmovie {

// One window that shows the video window's current frame, stretched over its
// client area.
class TMVideoSurface : public CWnd {
public:
    explicit TMVideoSurface(TMVideoWindow& video) : m_Video(video) {}

    // Posted by Deliver: a new frame waits.
    static constexpr UINT kFrameWaiting = WM_USER + 1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The message drain: the caller's window handles input over the video.
        const bool input =
            (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || (message >= WM_KEYDOWN && message <= WM_SYSKEYUP);
        // While a drain is set, mouse and key messages are reposted to it and never reach CWnd;
        // with no drain they are handled as usual.
        if (input && m_Video.Drain()) {
            ::PostMessageW(m_Video.Drain(), message, wParam, lParam);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        const std::shared_ptr<const TMFrame> frame = m_Video.Current();
        // Before any frame has arrived, or for a frame without pixels, the area is painted black.
        if (!frame || !frame->bits) {
            dc.FillSolidRect(&client, RGB(0, 0, 0));
            return;
        }
        BITMAPINFO info{};
        info.bmiHeader = frame->header;
        ::StretchDIBits(dc, 0, 0, client.Width(), client.Height(), 0, 0, frame->header.biWidth, frame->header.biHeight,
                        frame->bits.get(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; } // every pixel is painted
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
    {
        if (!m_Video.CursorHidden())
            return CWnd::OnSetCursor(wnd, hitTest, message);
        ::SetCursor(nullptr);
        return TRUE;
    }
    afx_msg LRESULT OnFrameWaiting(WPARAM, LPARAM)
    {
        // TakeDelivered clears the wake flag, so a frame delivered after this point posts a new
        // message; nothing is shown when no frame is waiting.
        if (std::shared_ptr<const TMFrame> frame = m_Video.TakeDelivered())
            m_Video.ShowCurrent(std::move(frame));
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    TMVideoWindow& m_Video;
};

BEGIN_MESSAGE_MAP(TMVideoSurface, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
ON_MESSAGE(TMVideoSurface::kFrameWaiting, OnFrameWaiting)
END_MESSAGE_MAP()

TMVideoWindow::TMVideoWindow(TMPlayGraph& graph) : m_Graph(graph) {}

TMVideoWindow::~TMVideoWindow() = default;

void TMVideoWindow::AddRef()
{
    m_Graph.AddRef();
}

void TMVideoWindow::Release()
{
    m_Graph.Release();
}

HWND TMVideoWindow::Window() const
{
    return m_pWindow ? m_pWindow->GetSafeHwnd() : nullptr;
}

LONG TMVideoWindow::SetOwner(HWND owner)
{
    CWnd* parent = CWnd::FromHandle(owner);
    if (!parent)
        return kNeedOwner;
    // The same owner with a window already made needs nothing; a new owner gets a new surface in
    // place of the old one.
    if (m_pWindow && ::GetParent(Window()) == owner)
        return 0;
    auto window = std::make_unique<TMVideoSurface>(*this);
    // WS_VISIBLE is stripped so the surface starts hidden until SetVisible or SetWindowState shows
    // it.
    if (!window->CreateEx(0, u"TMVideoWindow", u"", static_cast<DWORD>(m_Style) & ~WS_VISIBLE, m_Position, parent, 0))
        return kNeedOwner;
    m_pWindow = std::move(window);
    std::lock_guard<std::mutex> lock(m_DeliveryLock);
    m_DeliverTo = Window();
    // A frame delivered while there was no window had no wake posted, so one is posted here to the
    // new window. The flag follows whether the post succeeded, so after a failed post the next
    // Deliver tries again.
    m_bWakePosted = m_pDelivered && ::PostMessageW(m_DeliverTo, TMVideoSurface::kFrameWaiting, 0, 0);
    return 0;
}

LONG TMVideoWindow::SetWindowPosition(int left, int top, int width, int height)
{
    // Stored even without a window, so the surface SetOwner makes later gets it; for example 10,
    // 20, 320, 240 gives the rectangle from 10,20 to 330,260.
    m_Position = RECT{left, top, left + width, top + height};
    if (Window())
        m_pWindow->MoveWindow(left, top, width, height);
    return 0;
}

LONG TMVideoWindow::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) const
{
    *left = m_Position.left;
    *top = m_Position.top;
    *width = m_Position.right - m_Position.left;
    *height = m_Position.bottom - m_Position.top;
    return 0;
}

LONG TMVideoWindow::SetWindowStyle(LONG style)
{
    // The window stays a child of its owner; only the sibling clipping and
    // visibility bits can change.
    m_Style = (style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) | WS_CHILD;
    return 0;
}

LONG TMVideoWindow::SetMessageDrain(HWND drain)
{
    m_Drain = drain;
    return 0;
}

LONG TMVideoWindow::GetVisible(LONG* visible) const
{
    if (!Window())
        return kNeedOwner;
    *visible = m_pWindow->IsWindowVisible() ? OATRUE : OAFALSE;
    return 0;
}

LONG TMVideoWindow::SetVisible(LONG visible)
{
    if (!Window())
        return kNeedOwner;
    // SW_SHOWNA shows the surface without activating it, so the owner keeps the focus.
    m_pWindow->ShowWindow(visible ? SW_SHOWNA : SW_HIDE);
    return 0;
}

LONG TMVideoWindow::SetWindowForeground(LONG focus)
{
    if (!Window())
        return kNeedOwner;
    ::SetWindowPos(Window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The window is raised without activation; it takes the focus only when OATRUE is asked for.
    if (focus == OATRUE)
        m_pWindow->SetFocus();
    return 0;
}

LONG TMVideoWindow::SetWindowState(int showCommand)
{
    if (!Window())
        return kNeedOwner;
    m_pWindow->ShowWindow(showCommand);
    return 0;
}

LONG TMVideoWindow::GetFullScreenMode(LONG* mode) const
{
    *mode = m_pFullScreen ? OATRUE : OAFALSE;
    return 0;
}

LONG TMVideoWindow::SetFullScreenMode(LONG mode)
{
    // Zero turns full screen off by releasing the popup; any other value turns it on.
    if (!mode) {
        m_pFullScreen.reset();
        return 0;
    }
    if (m_pFullScreen)
        return 0;
    auto window = std::make_unique<TMVideoSurface>(*this);
    // The popup is parentless and topmost, sized to the primary screen's metrics, and shows the
    // same current frame as the child window.
    const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (!window->CreateEx(WS_EX_TOPMOST, u"TMVideoWindow", u"", WS_POPUP | WS_VISIBLE, screen, nullptr, 0))
        return kNeedOwner;
    m_pFullScreen = std::move(window);
    return 0;
}

LONG TMVideoWindow::HideCursor(LONG hide)
{
    m_CursorHidden = hide != OAFALSE;
    return 0;
}

LONG TMVideoWindow::NotifyOwnerMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Window())
        return kNeedOwner;
    m_pWindow->SendMessage(message, wParam, lParam);
    return 0;
}

bool TMVideoWindow::Deliver(std::shared_ptr<const TMFrame> frame)
{
    std::lock_guard<std::mutex> lock(m_DeliveryLock);
    // The result is false when a frame not yet taken was overwritten, which the graph counts as
    // dropped.
    const bool replaced = m_pDelivered != nullptr;
    m_pDelivered = std::move(frame);
    // One wake at a time: the GUI thread takes the newest frame when it
    // comes to it.
    if (!m_bWakePosted && m_DeliverTo)
        m_bWakePosted = ::PostMessageW(m_DeliverTo, TMVideoSurface::kFrameWaiting, 0, 0) != FALSE;
    return !replaced;
}

std::shared_ptr<const TMFrame> TMVideoWindow::TakeDelivered()
{
    std::lock_guard<std::mutex> lock(m_DeliveryLock);
    m_bWakePosted = false;
    // Moving out leaves m_pDelivered empty, so the next Deliver reports no drop.
    return std::move(m_pDelivered);
}

void TMVideoWindow::ShowCurrent(std::shared_ptr<const TMFrame> frame)
{
    m_Current = std::move(frame);
    // Both surfaces repaint at once (RDW_UPDATENOW) from the same frame; one without a window
    // handle is skipped.
    for (TMVideoSurface* window : {m_pWindow.get(), m_pFullScreen.get()})
        if (window && window->GetSafeHwnd())
            window->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

} // namespace tkrmovie
