// Frames' window state: minimised, maximised and normal top-level windows
// and their placement, the default handling of position changes, system
// commands and colour requests, resizes and state changes the window system
// reports, the update lock and the system colours.

#include "platform/core/Controls.h"
#include "platform/core/Gdi.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::core {
namespace {

HWND g_lockedWindow = nullptr;
// While the window system's own minimise, maximise or restore is carried out:
// the window system places the window itself and reports where.
bool g_windowSystemChangesState = false;
struct WindowSystemChange {
    WindowSystemChange() : outer(std::exchange(g_windowSystemChangesState, true)) {}
    ~WindowSystemChange() { g_windowSystemChangesState = outer; }
    WindowSystemChange(const WindowSystemChange&) = delete;
    WindowSystemChange& operator=(const WindowSystemChange&) = delete;
    bool outer;
};

bool Minimising(int cmd)
{
    return cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
}

void SendSize(HWND hwnd, UINT kind)
{
    RECT client;
    if (GetClientRect(hwnd, &client))
        CallWindowProc(hwnd, WM_SIZE, kind, MAKELPARAM(client.right, client.bottom));
}

UINT SizeKind(const WindowRecord& r)
{
    if (r.showState == SW_SHOWMINIMIZED)
        return SIZE_MINIMIZED;
    if (r.showState == SW_SHOWMAXIMIZED)
        return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

void TellBackEnd(HWND hwnd, int state)
{
    if (IUiServices* services = UiServices())
        services->SetShowState(hwnd, state);
}

// The edge a resize moved, as WM_SIZING names it.
UINT DraggedEdge(const RECT& before, const RECT& after)
{
    const bool left = after.left != before.left;
    const bool top = after.top != before.top;
    const bool right = after.right != before.right;
    const bool bottom = after.bottom != before.bottom;
    if (top && left)
        return WMSZ_TOPLEFT;
    if (top && right)
        return WMSZ_TOPRIGHT;
    if (bottom && left)
        return WMSZ_BOTTOMLEFT;
    if (left)
        return WMSZ_LEFT;
    if (top)
        return WMSZ_TOP;
    if (bottom && right)
        return WMSZ_BOTTOMRIGHT;
    if (right)
        return WMSZ_RIGHT;
    return WMSZ_BOTTOM;
}

struct SysColour {
    int index;
    COLORREF colour;
};
constexpr std::array<SysColour, 10> kSysColours{{{COLOR_WINDOW, RGB(255, 255, 255)},
                                                 {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
                                                 {COLOR_HIGHLIGHT, RGB(0, 120, 215)},
                                                 {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
                                                 {COLOR_BTNFACE, RGB(240, 240, 240)},
                                                 {COLOR_BTNSHADOW, RGB(160, 160, 160)},
                                                 {COLOR_GRAYTEXT, RGB(109, 109, 109)},
                                                 {COLOR_BTNTEXT, RGB(0, 0, 0)},
                                                 {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
                                                 {0, RGB(200, 200, 200)}}};

// The system's colours of a control's colour request.
HBRUSH DefaultControlColours(UINT message, HDC dc)
{
    const bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
    return GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE);
}

} // namespace

bool UpdateLocked(HWND hwnd)
{
    if (!g_lockedWindow)
        return false;
    if (!IsLiveWindow(g_lockedWindow)) {
        g_lockedWindow = nullptr;
        return false;
    }
    return hwnd == g_lockedWindow || IsChild(g_lockedWindow, hwnd);
}

void ApplyShowState(HWND hwnd, int cmd)
{
    WindowRecord* r = Record(hwnd);
    if (!r || r->parent)
        return;
    int next = r->showState;
    if (Minimising(cmd))
        next = SW_SHOWMINIMIZED;
    else if (cmd == SW_MAXIMIZE)
        next = SW_SHOWMAXIMIZED;
    else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL)
        next = SW_SHOWNORMAL;
    if (next == r->showState)
        return;
    const int before = r->showState;
    r->showState = next;
    TellBackEnd(hwnd, next);
    if (next == SW_SHOWMAXIMIZED) {
        if (before == SW_SHOWNORMAL)
            r->normalRect = r->rect;
        // A window manager that maximised the window sizes it (its frame may
        // change too); a rectangle of the layer's own would undo its maximising.
        if (g_windowSystemChangesState) {
            SendSize(hwnd, SizeKind(*r));
            return;
        }
        // The work area of the screen it stands on.
        const RECT work = WorkAreaNear(r->rect);
        SetWindowPos(hwnd, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (next == SW_SHOWNORMAL && before == SW_SHOWMAXIMIZED) {
        // The window manager gives the restored window its edges back (also
        // when the program restores it): the rectangle it returns to holds
        // the frame other windows have.
        if (r->host && (r->style & WS_CAPTION) == WS_CAPTION) {
            if (const RECT frame = r->host->ExpectedFrame(); frame != RECT{})
                r->frame = frame;
        }
        const RECT n = r->normalRect;
        SetWindowPos(hwnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        SendSize(hwnd, SizeKind(*r));
    }
}

LRESULT DefaultFrameMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord* r = Record(hwnd);
    if (!r)
        return 0;
    switch (message) {
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos)
            return 0;
        if (!(pos->flags & SWP_NOMOVE))
            CallWindowProc(hwnd, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
        if (!(pos->flags & SWP_NOSIZE) && (r = Record(hwnd)) != nullptr)
            SendSize(hwnd, SizeKind(*r));
        return 0;
    }
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_CLOSE:
            CallWindowProc(hwnd, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(DefaultControlColours(message, reinterpret_cast<HDC>(wParam)));
    default:
        return 0;
    }
}

void UserResized(HWND hwnd, RECT proposed)
{
    WindowRecord* r = Record(hwnd);
    if (!r || r->parent)
        return;
    const RECT before = r->rect;
    if (proposed == before)
        return;
    const bool sized = proposed.right - proposed.left != before.right - before.left ||
                       proposed.bottom - proposed.top != before.bottom - before.top;
    const RECT given = proposed;
    if (sized)
        CallWindowProc(hwnd, WM_SIZING, DraggedEdge(before, proposed), reinterpret_cast<LPARAM>(&proposed));
    SetWindowPos(hwnd, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
                 proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The window kept another size than the window system gave it (its
    // smallest, say): the window system is told so, also when the window's
    // rectangle stayed as it was and so moved nothing.
    if (proposed != given && (r = Record(hwnd)) != nullptr)
        SyncGeometry(*r);
}

bool UserFrameChanged(HWND hwnd, RECT frame)
{
    WindowRecord* r = Record(hwnd);
    if (!r || r->parent || r->frame == frame)
        return false;
    const RECT before = ClientRectOf(*r);
    r->frame = frame;
    SyncGeometry(*r);
    const RECT after = ClientRectOf(*r);
    if (after.right != before.right || after.bottom != before.bottom) {
        InvalidateRect(hwnd, nullptr, TRUE);
        const RECT& w = r->rect;
        WINDOWPOS done{hwnd,
                       nullptr,
                       w.left,
                       w.top,
                       w.right - w.left,
                       w.bottom - w.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE};
        CallWindowProc(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    }
    return true;
}

void UserPlaced(HWND hwnd, RECT rect, RECT frame)
{
    WindowRecord* r = Record(hwnd);
    if (!r || r->parent)
        return;
    if (rect == r->rect) {
        UserFrameChanged(hwnd, frame);
        return;
    }
    // Both at once: the widget is asked for the place it already has.
    const bool reframed = r->frame != frame;
    r->frame = frame;
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (reframed && IsLiveWindow(hwnd))
        InvalidateRect(hwnd, nullptr, TRUE);
}

namespace {

// The windows a modal dialog over a disabled window puts in front of it: the
// frontmost visible window it owns, followed down through the dialogs that one
// opened in turn, to the enabled one the person works in (last); empty when
// there is none.
std::vector<HWND> DialogsOver(HWND disabled)
{
    for (HWND top : TopLevelWindows()) {
        const WindowRecord* r = Record(top);
        if (!r || r->owner != disabled || !r->visible || r->destroying)
            continue;
        if (!r->disabled)
            return {top};
        if (std::vector<HWND> deeper = DialogsOver(top); !deeper.empty()) {
            deeper.insert(deeper.begin(), top);
            return deeper;
        }
    }
    return {};
}

// The modal dialogs of the layer that run now, outermost first: a window
// disabled while they run that owns none of them (the browser under a review
// window's dialog) waits for them all the same.
std::vector<HWND> ModalDialogsRunning()
{
    std::vector<HWND> dialogs;
    for (const ModalRun& run : ModalRunsNow()) {
        if (!run.common && IsLiveWindow(run.window) && IsWindowVisible(run.window))
            dialogs.push_back(run.window);
    }
    return dialogs;
}

// A window manager minimises a window's dialogs with it, and may minimise a
// dialog with the window it stands over: the dialogs and the windows above
// them are restored, the top-level ones first, so that the dialogs show again
// (hidden, they could not be answered and the program would wait for good).
void RestoreMinimised(const std::vector<HWND>& dialogs)
{
    for (HWND dialog : dialogs) {
        std::vector<HWND> chain;
        for (HWND at = dialog; at; at = GetWindow(at, GW_OWNER))
            chain.push_back(at);
        for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
            if (IsLiveWindow(*at) && IsIconic(*at))
                SendMessageW(*at, WM_SYSCOMMAND, SC_RESTORE, 0);
        }
    }
}

// A window a modal dialog disabled, which the person turned to (a click, a
// task bar, its close box): the window manager may have raised it over the
// dialog, which comes in front of it again, outermost first, and takes the
// activation and the keyboard, as on Windows, so that the person sees what
// waits for an answer and keys never go to a window that cannot take them.
// The layer may count the dialog active and in front still; the window
// system is asked again either way.
void BringDialogsOverForward(HWND disabled)
{
    std::vector<HWND> dialogs = DialogsOver(disabled);
    if (dialogs.empty())
        dialogs = ModalDialogsRunning();
    if (dialogs.empty())
        return;
    RestoreMinimised(dialogs);
    for (HWND dialog : dialogs) {
        if (WindowRecord* r = Record(dialog); r && r->host)
            r->host->Restack(nullptr);
    }
    const HWND answered = dialogs.back();
    Activate(answered, false);
    // Active for the layer all along, the dialog may have lost the keyboard
    // (its focused control destroyed): it takes it again.
    if (const HWND focus = GetFocus(); GetActiveWindow() == answered && focus != answered && !IsChild(answered, focus))
        SetFocus(answered);
    if (WindowRecord* r = Record(answered); r && r->host && r->visible)
        r->host->Activate();
}

} // namespace

void UserActivated(HWND hwnd)
{
    if (IsWindowEnabled(hwnd)) {
        Activate(hwnd, false);
        return;
    }
    BringDialogsOverForward(hwnd);
}

void UserAskedToClose(HWND hwnd)
{
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    // The window carries the close out once the dialog that holds it has
    // ended; the dialog comes in front meanwhile, as the close's answer.
    if (IsLiveWindow(hwnd) && !IsWindowEnabled(hwnd))
        BringDialogsOverForward(hwnd);
}

void UserRaised(HWND hwnd)
{
    if (IsWindowEnabled(hwnd) && IsWindowVisible(hwnd) && !GetParent(hwnd))
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void UserShowState(HWND hwnd, int state)
{
    WindowRecord* r = Record(hwnd);
    if (!r || r->showState == state)
        return;
    const UINT command = state == SW_SHOWMINIMIZED ? SC_MINIMIZE : state == SW_SHOWMAXIMIZED ? SC_MAXIMIZE : SC_RESTORE;
    {
        const WindowSystemChange change;
        CallWindowProc(hwnd, WM_SYSCOMMAND, command, 0);
    }
    // A handler that kept the default from running keeps the window as it was.
    if ((r = Record(hwnd)) != nullptr && r->showState != state)
        TellBackEnd(hwnd, r->showState);
}

} // namespace platform::core

using namespace platform::core;

BOOL IsIconic(HWND hwnd)
{
    WindowRecord* r = IsGuiThread() ? Record(hwnd) : nullptr;
    return r && r->showState == SW_SHOWMINIMIZED ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    WindowRecord* r = IsGuiThread() ? Record(hwnd) : nullptr;
    return r && r->showState == SW_SHOWMAXIMIZED ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    WindowRecord* r = IsGuiThread() ? Record(hwnd) : nullptr;
    if (!r || !placement)
        return FALSE;
    placement->flags = 0;
    placement->showCmd = static_cast<UINT>(r->showState);
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    placement->rcNormalPosition = r->showState == SW_SHOWNORMAL ? r->rect : r->normalRect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement)
{
    WindowRecord* r = IsGuiThread() ? Record(hwnd) : nullptr;
    if (!r || !placement)
        return FALSE;
    const RECT n = placement->rcNormalPosition;
    if (r->showState == SW_SHOWNORMAL) {
        SetWindowPos(hwnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        r->normalRect = n;
    }
    ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    return TRUE;
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    WindowRecord* r = IsGuiThread() ? Record(hwnd) : nullptr;
    if (!r)
        return nullptr;
    return relation == GW_OWNER ? r->owner : nullptr;
}

BOOL LockWindowUpdate(HWND hwnd)
{
    if (!WindowCallAllowed("LockWindowUpdate"))
        return FALSE;
    if (!hwnd) {
        const HWND locked = std::exchange(g_lockedWindow, nullptr);
        if (IsLiveWindow(locked))
            RedrawWindow(locked, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return TRUE;
    }
    if (!Record(hwnd) || (g_lockedWindow && IsLiveWindow(g_lockedWindow)))
        return FALSE;
    g_lockedWindow = hwnd;
    return TRUE;
}

DWORD GetSysColor(int index)
{
    for (const SysColour& c : kSysColours) {
        if (c.index == index)
            return c.colour;
    }
    return kSysColours.back().colour;
}

HBRUSH GetSysColorBrush(int index)
{
    // One brush per colour for the process's life; DeleteObject leaves stock objects alone.
    static std::mutex mutex;
    static std::map<int, HBRUSH> brushes;
    std::lock_guard lock(mutex);
    HBRUSH& brush = brushes[index];
    if (!brush) {
        brush = CreateSolidBrush(GetSysColor(index));
        if (GdiObject* object = Object(brush))
            object->stock = true;
    }
    return brush;
}
