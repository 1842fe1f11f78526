// Command targets and windows of the framework: message maps, reflection,
// the pre-translate chain and the CWnd calls over the window functions.

#include "platform/afx/AfxDC.h"
#include "platform/win/WinOwnerDraw.h"
#include "platform/core/Core.h"

using namespace platform::core;

namespace {

// The message each thread is handling, for default handlers.
// (Initial-exec: the library is linked at start-up, never loaded later.)
thread_local MSG t_current __attribute__((tls_model("initial-exec")));

// The control a WM_DRAWITEM or WM_MEASUREITEM is about (none for menus).
CWnd* OwnerDrawnControl(HWND parent, UINT message, LPARAM lParam)
{
    // A zero lParam carries no structure, so there is no control to reflect to.
    if (!lParam)
        return nullptr;
    // WM_DRAWITEM names the control's handle directly, while WM_MEASUREITEM only carries its ID,
    // so that ID is looked up under the parent with GetDlgItem. Menu items give nullptr in both
    // cases, so nothing is reflected for them.
    if (message == WM_DRAWITEM) {
        const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        return dis->CtlType == ODT_MENU ? nullptr : CWnd::FromHandle(dis->hwndItem);
    }
    const auto* mis = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
    return mis->CtlType == ODT_MENU ? nullptr : CWnd::FromHandle(::GetDlgItem(parent, static_cast<int>(mis->CtlID)));
}

// An entry for WM_COMMAND or WM_NOTIFY must match both the code and the inclusive ID range. For
// example, idFirst 100 and idLast 105 match ID 103 but not 106. Reflected commands and
// notifications match on the code alone, because ReflectChildNotify passes ID 0. Every other
// message matches on the message number only.
bool EntryMatches(const AFX_MSGMAP_ENTRY& e, UINT message, UINT code, UINT id)
{
    if (e.message != message)
        return false;
    if (message == WM_COMMAND || message == WM_NOTIFY)
        return e.code == code && id >= e.idFirst && id <= e.idLast;
    if (message == WM_REFLECT_BASE + WM_COMMAND || message == WM_REFLECT_BASE + WM_NOTIFY)
        return e.code == code;
    return true;
}

} // namespace

// ---- CCmdTarget -------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // This is the root of every map chain. Its single sentinel entry has a null call, which ends
    // the entry scan at once, and its null baseMap ends the walk over base maps.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

// The walk starts at the map GetMessageMap returns and follows each baseMap function toward the
// root. The first matching entry ends the search even when its handler reports false, so a
// base-class entry for the same message is never tried. The result is written only through a
// non-null pointer, and it is 0 unless the handler sets it.
bool CCmdTarget::DispatchThroughMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->baseMap ? map->baseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->entries; e->call; ++e) {
            if (EntryMatches(*e, message, code, id)) {
                LRESULT r = 0;
                // The handler may destroy this object; nothing of it is touched after.
                const bool handled = e->call(this, wParam, lParam, &r);
                if (result)
                    *result = r;
                return handled;
            }
        }
    }
    return false;
}

// This uses the same walk and matching as DispatchThroughMap, but it only reports whether some
// entry would be chosen. It never calls the handler.
bool CCmdTarget::HasMapEntry(UINT message, UINT code, UINT id) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->baseMap ? map->baseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->entries; e->call; ++e) {
            if (EntryMatches(*e, message, code, id))
                return true;
        }
    }
    return false;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Update requests go to the CN_UPDATE_COMMAND_UI entries for the command ID.
    if (code == CN_UPDATE_COMMAND_UI) {
        return DispatchThroughMap(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, wParam, lParam, result) ? TRUE : FALSE;
    }
    // A query only reports whether a CN_COMMAND entry exists for the ID. It runs nothing.
    if (code == CN_COMMAND_QUERY)
        return HasMapEntry(WM_COMMAND, CN_COMMAND, id) ? TRUE : FALSE;
    // A code of WM_NOTIFY means lParam points to an NMHDR, and the real notification code is read
    // from it. lParam must not be null in that case. Any other code is used as the command
    // notification code itself.
    const UINT message = code == WM_NOTIFY ? WM_NOTIFY : WM_COMMAND;
    const UINT notifyCode = message == WM_NOTIFY ? reinterpret_cast<NMHDR*>(lParam)->code : code;
    return DispatchThroughMap(message, notifyCode, id, wParam, lParam, result) ? TRUE : FALSE;
}

// ---- CWnd: the map of the base class ------------------------------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    // The handle is copied first because destroying the window runs WM_NCDESTROY, and OnNcDestroy
    // clears m_hWnd while the call is still in progress.
    if (m_hWnd && IsLiveWindow(m_hWnd)) {
        HWND hwnd = m_hWnd;
        ::DestroyWindow(hwnd);
    }
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    // This gives nullptr off the GUI thread and for any handle without a window record. Wrappers
    // such as GetParent, GetFocus and GetCapture therefore return nullptr for windows this
    // framework did not create.
    WindowRecord* record = IsGuiThread() ? Record(hwnd) : nullptr;
    return record ? record->object : nullptr;
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context)
{
    // WS_CHILD is always added, so a call to Create without a parent fails the check in CreateEx.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param)
{
    // An object holds at most one window, so a second create on the same object fails.
    if (m_hWnd)
        return FALSE;
    CREATESTRUCTW cs;
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = rect.left;
    cs.y = rect.top;
    // The rectangle becomes a position and a size. For example, {10, 20, 110, 70} gives x 10, y
    // 20, cx 100 and cy 50.
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    cs.hwndParent = parent ? parent->m_hWnd : nullptr;
    // A child's control ID travels in hMenu, as it does with the Win32 create calls.
    cs.hMenu = reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id));
    cs.lpCreateParams = param;
    // PreCreateWindow may edit cs or veto the window. The parent check runs after it, so an
    // override that drops the parent of a child window makes creation fail.
    if (!PreCreateWindow(cs))
        return FALSE;
    if ((cs.style & WS_CHILD) && !cs.hwndParent)
        return FALSE;
    HWND hwnd = CreateWindowRecord(this, cs);
    if (!hwnd)
        return FALSE;
    // m_hWnd is set before PreSubclassWindow and WM_CREATE, so both can already use the object's
    // handle.
    m_hWnd = hwnd;
    PreSubclassWindow();
    // A WM_CREATE result of -1 aborts creation and destroys the new window.
    if (CallWindowProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        ::DestroyWindow(hwnd);
        return FALSE;
    }
    // A WM_CREATE handler may have destroyed the window itself. Each later step therefore rechecks
    // that the window is still alive.
    if (!IsLiveWindow(hwnd))
        return FALSE;
    RECT client;
    ::GetClientRect(hwnd, &client);
    // The initial WM_SIZE and WM_MOVE are sent straight to the window procedure. WM_SIZE carries
    // the client size and WM_MOVE the requested position, each packed by MAKELPARAM into two
    // 16-bit halves.
    CallWindowProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    CallWindowProc(hwnd, WM_MOVE, 0, MAKELPARAM(cs.x, cs.y));
    // The window is shown only after it has been sized and moved, and only if it asked for
    // WS_VISIBLE.
    if ((cs.style & WS_VISIBLE) && IsLiveWindow(hwnd))
        ::ShowWindow(hwnd, SW_SHOW);
    return IsLiveWindow(hwnd) ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow()
{
    // This returns FALSE when the object has no window.
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}
BOOL CWnd::PreCreateWindow(CREATESTRUCT&)
{
    return TRUE;
}
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

void CWnd::OnNcDestroy()
{
    // The handle is cleared before PostNcDestroy, so that hook runs with the object no longer tied
    // to any window.
    m_hWnd = nullptr;
    PostNcDestroy();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The outer message is saved and restored around the dispatch. A message sent while a handler
    // runs would otherwise leave Default() replaying the wrong message once the nested call
    // returns.
    const MSG saved = t_current;
    t_current = MSG{m_hWnd, message, wParam, lParam, 0, {}};
    LRESULT result = 0;
    // Messages the maps do not handle fall through to the default window procedure.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    t_current = saved;
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY)
        return OnNotify(wParam, lParam, result);
    // Owner drawing reaches the control itself first (reflection).
    if (message == WM_DRAWITEM || message == WM_MEASUREITEM) {
        // The check child != this keeps a window from reflecting its own owner-draw message back
        // into itself.
        if (CWnd* child = OwnerDrawnControl(m_hWnd, message, lParam); child && child != this) {
            if (child->OnChildNotify(message, wParam, lParam, result))
                return TRUE;
            // If the control's handler destroyed this window, the message is treated as handled so
            // nothing touches the window afterwards.
            if (!IsLiveWindow(m_hWnd))
                return TRUE;
        }
    }
    // Colour requests reach the maps as WM_CTLCOLOR with their kind; without a
    // handler of the window's own the control may answer for itself.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // The kind is the offset from WM_CTLCOLORMSGBOX, so WM_CTLCOLORMSGBOX itself gives 0.
        // Handlers see WM_CTLCOLOR with a pointer to this request in lParam.
        AFX_CTLCOLOR request{reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam),
                             message - WM_CTLCOLORMSGBOX};
        // The request lives on the stack, so the pointer in lParam is valid only during this
        // dispatch.
        const LPARAM packed = reinterpret_cast<LPARAM>(&request);
        if (DispatchThroughMap(WM_CTLCOLOR, 0, 0, wParam, packed, result))
            return TRUE;
        // Here the window's own map is tried first and the control answers second, which is the
        // reverse of the other reflected messages.
        CWnd* child = FromHandle(request.control);
        return child && child != this && child->OnChildNotify(WM_CTLCOLOR, wParam, packed, result) ? TRUE : FALSE;
    }
    // A control's scroll requests reach the control itself first.
    if ((message == WM_HSCROLL || message == WM_VSCROLL) && lParam) {
        CWnd* child = FromHandle(reinterpret_cast<HWND>(lParam));
        if (child && child != this && child->OnChildNotify(message, wParam, lParam, result))
            return TRUE;
    }
    // All remaining messages match entries by message number alone, with code and ID 0.
    return DispatchThroughMap(message, 0, 0, wParam, lParam, result) ? TRUE : FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

const MSG* CWnd::GetCurrentMessage()
{
    // This points to the current thread's record, whose contents change with every message handled
    // on that thread.
    return &t_current;
}

LRESULT CWnd::Default()
{
    // This replays the message WindowProc is handling. Outside any handler it replays whatever the
    // thread record holds, which starts zeroed.
    return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    // By default a window consumes nothing, so the message goes on up the chain.
    return FALSE;
}

// Starting at the message's window, each recorded object is offered the message, then its recorded
// parent. The walk stops when one consumes it, after top has had its turn, or at a window without
// a record. If top is not an ancestor, the walk runs to the outermost recorded window.
BOOL CWnd::WalkPreTranslateTree(HWND top, MSG* msg)
{
    if (!IsGuiThread())
        return FALSE;
    for (HWND hwnd = msg->hwnd; hwnd;) {
        WindowRecord* record = Record(hwnd);
        if (!record)
            break;
        const HWND parent = record->parent; // read first: the handler may destroy the window
        if (record->object && record->object->PreTranslateMessage(msg))
            return TRUE;
        if (hwnd == top)
            break;
        hwnd = parent;
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const HWND control = reinterpret_cast<HWND>(lParam);
    if (control) {
        // A control's command goes first to the control itself, through reflection, and only then
        // to this window's map with the notification code from the high word.
        CWnd* child = FromHandle(control);
        LRESULT r = 0;
        if (child && child->OnChildNotify(WM_COMMAND, wParam, lParam, &r))
            return TRUE;
        // If the control's handler destroyed this window, the command counts as handled.
        if (!IsLiveWindow(m_hWnd))
            return TRUE;
    }
    // Menus and accelerators (no control; an accelerator's high word is 1)
    // reach the command entries alike.
    return OnCmdMsg(LOWORD(wParam), control ? HIWORD(wParam) : CN_COMMAND, wParam, lParam, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A null header is left to the default window procedure.
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    // The sending control is offered the notification first. If that destroys this window, the
    // notification counts as handled.
    if (CWnd* child = FromHandle(header->hwndFrom)) {
        if (child->OnChildNotify(WM_NOTIFY, wParam, lParam, result))
            return TRUE;
        if (!IsLiveWindow(m_hWnd))
            return TRUE;
    }
    // The NMHDR code and idFrom select the entry. idFrom is narrowed to UINT for the ID-range
    // match.
    return DispatchThroughMap(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom), wParam, lParam, result)
               ? TRUE
               : FALSE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // By default the child answers with entries in its own map, through reflection.
    return ReflectChildNotify(message, wParam, lParam, result);
}

// The reflected message number is WM_REFLECT_BASE plus the original one. The code is the command's
// high word or the NMHDR code, and 0 for other messages. The ID is always 0, because a control has
// no need to match its own ID.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    UINT code = 0;
    if (message == WM_COMMAND)
        code = HIWORD(wParam);
    if (message == WM_NOTIFY)
        code = reinterpret_cast<NMHDR*>(lParam)->code;
    return DispatchThroughMap(WM_REFLECT_BASE + message, code, 0, wParam, lParam, result) ? TRUE : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}
void CWnd::SetDlgCtrlID(int id)
{
    // This changes only the window record's ID. Off the GUI thread, or for a window without a
    // record, it silently does nothing.
    if (WindowRecord* r = IsGuiThread() ? Record(m_hWnd) : nullptr)
        r->id = id;
}
DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(::GetWindowStyle(m_hWnd));
}
DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(::GetWindowExStyle(m_hWnd));
}
// The third argument is ignored.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT)
{
    WindowRecord* r = IsGuiThread() ? Record(m_hWnd) : nullptr;
    if (!r)
        return FALSE;
    const DWORD before = r->style;
    r->style = (r->style & ~remove) | add;
    // Because these two bits are always stripped, adding only WS_VISIBLE to a style that lacks it
    // leaves the style unchanged and returns FALSE.
    r->style &= ~(WS_VISIBLE | WS_DISABLED); // kept in their own state
    return before != r->style;
}
BOOL CWnd::IsChild(const CWnd* wnd) const
{
    return wnd ? ::IsChild(m_hWnd, wnd->m_hWnd) : FALSE;
}
BOOL CWnd::ShowWindow(int cmdShow)
{
    return ::ShowWindow(m_hWnd, cmdShow);
}
BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::EnableWindow(BOOL enable)
{
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}
void CWnd::SetWindowText(LPCWSTR text)
{
    ::SetWindowTextW(m_hWnd, text);
}
std::u16string CWnd::GetWindowText() const
{
    // The buffer holds the text length plus one for the terminator, and is then cut to the count
    // actually copied. Empty text gives an empty string.
    std::u16string text(static_cast<std::size_t>(::GetWindowTextLengthW(m_hWnd)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}
void CWnd::SetFont(HFONT font, BOOL redraw)
{
    // The redraw flag travels as lParam.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}
HFONT CWnd::GetFont() const
{
    return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    // The rectangle becomes a position and a size, as in CreateEx.
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    // The special insert-after handles (HWND_TOPMOST...) arrive as fake objects.
    const HWND after = reinterpret_cast<HWND>(const_cast<CWnd*>(insertAfter));
    const std::intptr_t special = reinterpret_cast<std::intptr_t>(after);
    // The range -2 to 1 covers HWND_NOTOPMOST, HWND_TOPMOST, HWND_TOP and HWND_BOTTOM. These
    // values, including nullptr, are passed through without dereferencing, so any other value must
    // point to a real CWnd.
    const bool isSpecial = special >= -2 && special <= 1;
    return ::SetWindowPos(m_hWnd, isSpecial ? after : insertAfter->m_hWnd, x, y, cx, cy, flags);
}
void CWnd::GetWindowRect(LPRECT rect) const
{
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(LPRECT rect) const
{
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::ScreenToClient(LPPOINT point) const
{
    ::ScreenToClient(m_hWnd, point);
}
void CWnd::ScreenToClient(LPRECT rect) const
{
    // Converting the origin gives the offset for the whole rectangle. For example, a client origin
    // at screen (200, 100) yields (-200, -100), and the rectangle is shifted by that amount.
    POINT o{0, 0};
    ::ScreenToClient(m_hWnd, &o);
    ::OffsetRect(rect, o.x, o.y);
}
void CWnd::ClientToScreen(LPPOINT point) const
{
    ::ClientToScreen(m_hWnd, point);
}
void CWnd::ClientToScreen(LPRECT rect) const
{
    // This is the reverse of the rectangle form of ScreenToClient: the client origin's screen
    // position is added to the rectangle.
    POINT o{0, 0};
    ::ClientToScreen(m_hWnd, &o);
    ::OffsetRect(rect, o.x, o.y);
}

void CWnd::Invalidate(BOOL erase)
{
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase)
{
    ::InvalidateRect(m_hWnd, rect, erase);
}
void CWnd::ValidateRect(LPCRECT rect)
{
    ::ValidateRect(m_hWnd, rect);
}
void CWnd::UpdateWindow()
{
    ::UpdateWindow(m_hWnd);
}
BOOL CWnd::RedrawWindow(LPCRECT rect, void* region, UINT flags)
{
    return ::RedrawWindow(m_hWnd, rect, region, flags);
}
CDC* CWnd::GetDC()
{
    // A DC obtained here is to be returned through ReleaseDC, which returns 0 for a null dc.
    return CDC::FromHandle(::GetDC(m_hWnd));
}
int CWnd::ReleaseDC(CDC* dc)
{
    return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0;
}
CDC* CWnd::BeginPaint(LPPAINTSTRUCT paint)
{
    // Each BeginPaint is to be paired with EndPaint using the same PAINTSTRUCT.
    return CDC::FromHandle(::BeginPaint(m_hWnd, paint));
}
void CWnd::EndPaint(const PAINTSTRUCT* paint)
{
    ::EndPaint(m_hWnd, paint);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    return ::SetTimer(m_hWnd, id, elapseMs, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id)
{
    return ::KillTimer(m_hWnd, id);
}
CWnd* CWnd::SetCapture()
{
    // The previous holder is returned, or nullptr when it is not a framework window.
    return FromHandle(::SetCapture(m_hWnd));
}
CWnd* CWnd::GetCapture()
{
    return FromHandle(::GetCapture());
}
CWnd* CWnd::SetFocus()
{
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}
CWnd* CWnd::GetActiveWindow()
{
    return FromHandle(::GetActiveWindow());
}
BOOL CWnd::GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask) const
{
    if (!info)
        return FALSE;
    // The caller's fMask is always overwritten with mask.
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, bar, info);
}
// The new position SetScrollInfo returns is discarded. TRUE only means the call was made on a live
// window.
BOOL CWnd::SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw)
{
    if (!info || !IsLiveWindow(m_hWnd))
        return FALSE;
    ::SetScrollInfo(m_hWnd, bar, info, redraw);
    return TRUE;
}
int CWnd::GetScrollPos(int bar) const
{
    return ::GetScrollPos(m_hWnd, bar);
}
void CWnd::ShowScrollBar(UINT bar, BOOL show)
{
    ::ShowScrollBar(m_hWnd, static_cast<int>(bar), show);
}

// The default handlers: the default window procedure with the message being handled.
int CWnd::OnCreate(LPCREATESTRUCT)
{
    // The default procedure's result for WM_CREATE is returned, and a result of -1 makes CreateEx
    // fail.
    return static_cast<int>(Default());
}
void CWnd::OnDestroy()
{
    Default();
}
void CWnd::OnClose()
{
    Default();
}
void CWnd::OnSize(UINT, int, int)
{
    Default();
}
void CWnd::OnMove(int, int)
{
    Default();
}
void CWnd::OnPaint()
{
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*)
{
    return static_cast<BOOL>(Default());
}
void CWnd::OnTimer(UINT_PTR)
{
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonDblClk(UINT, CPoint)
{
    Default();
}
BOOL CWnd::OnMouseWheel(UINT, short, CPoint)
{
    return static_cast<BOOL>(Default());
}
void CWnd::OnKeyDown(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CScrollBar*)
{
    Default();
}
void CWnd::OnHScroll(UINT, UINT, CScrollBar*)
{
    Default();
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT)
{
    return static_cast<BOOL>(Default());
}
void CWnd::OnSetFocus(CWnd*)
{
    Default();
}
void CWnd::OnKillFocus(CWnd*)
{
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT)
{
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL)
{
    Default();
}
void CWnd::OnCaptureChanged(CWnd*)
{
    Default();
}
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*)
{
    return static_cast<BOOL>(Default());
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT)
{
    // The kind is rebuilt from the current message, and the UINT argument is ignored. That makes
    // this meaningful only while a WM_CTLCOLOR message is being handled.
    const MSG* m = GetCurrentMessage();
    if (wnd && wnd != this) {
        AFX_CTLCOLOR request{reinterpret_cast<HDC>(m->wParam), wnd->m_hWnd, m->message - WM_CTLCOLORMSGBOX};
        LRESULT r = 0;
        // A control's answer wins. Otherwise the default procedure supplies the brush.
        if (wnd->OnChildNotify(WM_CTLCOLOR, m->wParam, reinterpret_cast<LPARAM>(&request), &r)) {
            return reinterpret_cast<HBRUSH>(r);
        }
    }
    return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT)
{
    Default();
}
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT)
{
    Default();
}
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL)
{
    Default();
}
void CWnd::OnSizing(UINT, LPRECT)
{
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}
void CWnd::OnWindowPosChanging(WINDOWPOS*)
{
    Default();
}
void CWnd::OnWindowPosChanged(WINDOWPOS*)
{
    Default();
}
void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*)
{
    Default();
}
void CWnd::OnContextMenu(CWnd*, CPoint)
{
    Default();
}
UINT CWnd::OnGetDlgCode()
{
    // The default procedure's dialog code is returned unchanged.
    return static_cast<UINT>(Default());
}
void CWnd::OnEnable(BOOL)
{
    Default();
}
