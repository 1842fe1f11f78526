/*
 * Shows one splash window at a time, registered in a file-level pointer that ShowSplashScreen sets
 * and the destructor clears. ShowSplashScreen creates it only when enabled and none exists; on
 * creation it centres itself and starts a close timer. The timer and any key or mouse press caught
 * by PreTranslateAppMessage all end in HideSplashScreen, which destroys the window; PostNcDestroy
 * then deletes the object. Painting fills the window white and draws the four bitmaps and three
 * captions at fixed pixel positions.
 */
#include "shell/app/CSplashWnd.h"

#include "platform/win/WinGdi.h"

namespace {

// Null whenever no splash window exists.
CSplashWnd* g_pSplashWnd = nullptr;
// Off until EnableSplashScreen turns it on.
BOOL g_bShowSplashWnd = FALSE;

// The window's size in pixels; it is created at (0, 0) and centred in OnCreate.
constexpr int kWidth = 480;
constexpr int kHeight = 450;
// The program's pictures: the scene, the maker's mark, the emblem and the name.
constexpr std::array<UINT, 4> kBitmapIds{272, 273, 274, 275};
constexpr int kSummaryTextId = 6101;
constexpr int kCopyrightTextId = 6102;
// Presses on a window's frame (the window system's numbers; the layer sends
// none, its windows have no frame of their own).
constexpr UINT kNonClientLeftDown = 0x00A1;
constexpr UINT kNonClientRightDown = 0x00A4;
constexpr UINT kNonClientMiddleDown = 0x00A7;

} // namespace

void DrawBitmapAt(CDC* dc, CBitmap& bitmap, int x, int y)
{
    BITMAP info{};
    // A bitmap whose resource did not load has no handle and is skipped.
    if (!bitmap.GetSafeHandle() || !bitmap.GetBitmap(&info))
        return;
    CDC memory;
    if (!memory.CreateCompatibleDC(dc))
        return;
    // The previous bitmap is selected back so that the bitmap is released from the memory context
    // before that context is destroyed.
    CBitmap* old = memory.SelectObject(&bitmap);
    dc->BitBlt(x, y, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

CSplashWnd::CSplashWnd() = default;

CSplashWnd::~CSplashWnd()
{
    // Cleared only when this object is the registered one.
    if (g_pSplashWnd == this)
        g_pSplashWnd = nullptr;
}

void CSplashWnd::EnableSplashScreen(BOOL enable)
{
    g_bShowSplashWnd = enable;
}

CSplashWnd* CSplashWnd::GetSplashWnd()
{
    return g_pSplashWnd;
}

void CSplashWnd::ShowSplashScreen(CWnd* parent)
{
    if (!g_bShowSplashWnd || g_pSplashWnd)
        return;
    g_pSplashWnd = new CSplashWnd;
    // A failed creation leaves no window, so PostNcDestroy never runs; the object is deleted here
    // and the pointer cleared.
    if (!g_pSplashWnd->Create(parent)) {
        delete g_pSplashWnd;
        g_pSplashWnd = nullptr;
        return;
    }
    // Paints at once, before the message loop runs.
    g_pSplashWnd->UpdateWindow();
}

void CSplashWnd::CloseSplashScreen()
{
    if (g_pSplashWnd)
        g_pSplashWnd->DestroyWindow(); // deletes the object
}

BOOL CSplashWnd::PreTranslateAppMessage(MSG* msg)
{
    if (!g_pSplashWnd || !msg)
        return FALSE;
    switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case kNonClientLeftDown:
    case kNonClientRightDown:
    case kNonClientMiddleDown:
        g_pSplashWnd->HideSplashScreen();
        // The press is consumed, so it does not reach the window beneath.
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CSplashWnd::Create(CWnd* parent)
{
    // A bitmap that fails to load stays without a handle, which DrawBitmapAt skips.
    for (size_t i = 0; i < m_Bitmaps.size(); ++i)
        m_Bitmaps[i].LoadBitmap(kBitmapIds[i]);
    m_Captions[1].SetStringId(kSummaryTextId, DT_WORDBREAK);
    m_Captions[1].SetTextColor(RGB(0, 0, 0));
    m_Captions[2].SetStringId(kCopyrightTextId, DT_WORDBREAK);
    m_Captions[2].SetTextColor(RGB(0, 0, 0));
    return CreateEx(0, u"LumitraSplash", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), parent, 0);
}

void CSplashWnd::HideSplashScreen()
{
    // Read before DestroyWindow, because afterwards this object is deleted and none of its members
    // may be touched.
    CWnd* mainWindow = AfxGetMainWnd();
    DestroyWindow(); // deletes this object
    // Repaints the main window where the splash window covered it.
    if (mainWindow && mainWindow->GetSafeHwnd())
        mainWindow->UpdateWindow();
}

void CSplashWnd::PostNcDestroy()
{
    delete this;
}

int CSplashWnd::OnCreate(LPCREATESTRUCT create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    CenterWindow();
    // The timer closes the window after kShowMs, 2000 ms.
    SetTimer(kCloseTimer, kShowMs);
    return 0;
}

void CSplashWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(255, 255, 255));
    DrawBitmapAt(&dc, m_Bitmaps[1], 5, 5);
    DrawBitmapAt(&dc, m_Bitmaps[0], 5, 50);
    DrawBitmapAt(&dc, m_Bitmaps[3], 30, 250);
    DrawBitmapAt(&dc, m_Bitmaps[2], 420, 250);
    m_Captions[0].Draw(&dc, CRect(310, 15, 470, 30));
    m_Captions[1].Draw(&dc, CRect(35, 300, 350, 360));
    m_Captions[2].Draw(&dc, CRect(10, 355, 440, 475));
}

void CSplashWnd::OnTimer(UINT_PTR)
{
    // The timer's id is not checked; kCloseTimer is the only timer set.
    HideSplashScreen();
}
