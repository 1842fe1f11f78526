// What the layer's own window classes share: the class registry, the
// subclassing of windows made without a program object, notifications and
// colour requests to the parent, fonts and text, the back end's services and
// the drivers, and exceptions kept across the window system's dispatch.

#include "platform/core/Controls.h"
#include "platform/core/Gdi.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::core {

// Factories of the built-in classes, which Classes() puts in the registry on first use. A
// program's RegisterNativeClass under the same name replaces them.
std::unique_ptr<NativeControl> MakeListBox(HWND hwnd, const CREATESTRUCTW& cs);
std::unique_ptr<NativeControl> MakeListView(HWND hwnd, const CREATESTRUCTW& cs);
std::unique_ptr<NativeControl> MakeHeader(HWND hwnd, const CREATESTRUCTW& cs);
std::unique_ptr<NativeControl> MakeTreeView(HWND hwnd, const CREATESTRUCTW& cs);
std::unique_ptr<NativeControl> MakeEdit(HWND hwnd, const CREATESTRUCTW& cs);
std::unique_ptr<NativeControl> MakeDialogClass(HWND hwnd, const CREATESTRUCTW& cs);

namespace {

// Folds only ASCII a to z to upper case, so "SysListView32" and "SYSLISTVIEW32" give the same key.
// Non-ASCII letters stay as they are and so still compare with their case.
std::u16string ClassKey(std::u16string_view name)
{
    std::u16string key(name);
    for (char16_t& c : key) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return key;
}

// The mutex guards the map so that registration and lookup may run on different threads.
struct ClassRegistry {
    std::mutex mutex;
    std::map<std::u16string, NativeFactory> classes;
};

ClassRegistry& Classes()
{
    // Built once by the static initialiser and never freed, so the registry has no destructor to
    // run at program exit.
    static auto* registry = [] {
        auto* r = new ClassRegistry;
        r->classes[ClassKey(WC_LISTBOX)] = MakeListBox;
        r->classes[ClassKey(WC_LISTVIEW)] = MakeListView;
        r->classes[ClassKey(WC_HEADER)] = MakeHeader;
        r->classes[ClassKey(WC_TREEVIEW)] = MakeTreeView;
        r->classes[ClassKey(WC_EDIT)] = MakeEdit;
        r->classes[ClassKey(WC_DIALOG)] = MakeDialogClass;
        return r;
    }();
    return *registry;
}

// Plain pointers stored as given and not owned. The getters answer null until a setter runs, so
// callers check before use.
IUiServices* g_services = nullptr;
IModalDriver* g_modalDriver = nullptr;
IMenuDriver* g_menuDriver = nullptr;
IDragDriver* g_dragDriver = nullptr;
std::exception_ptr g_kept; // GUI thread only

} // namespace

// Replaces any factory already under the same folded name, a built-in one included.
void RegisterNativeClass(std::u16string_view name, NativeFactory factory)
{
    ClassRegistry& r = Classes();
    std::lock_guard lock(r.mutex);
    r.classes[ClassKey(name)] = std::move(factory);
}

std::unique_ptr<NativeControl> MakeNativeControl(HWND hwnd, const CREATESTRUCTW& cs)
{
    // Integer atoms (small values) name no class of the layer.
    if (!cs.lpszClass || reinterpret_cast<std::uintptr_t>(cs.lpszClass) < 0x10000)
        return nullptr;
    // The factory is copied out under the lock and called after the lock is released. A factory
    // may then register classes or create controls itself without deadlocking on the non-recursive
    // mutex.
    NativeFactory factory;
    {
        ClassRegistry& r = Classes();
        std::lock_guard lock(r.mutex);
        auto it = r.classes.find(ClassKey(cs.lpszClass));
        if (it == r.classes.end())
            return nullptr;
        factory = it->second;
    }
    return factory(hwnd, cs);
}

// The low word of wParam carries the control's id and the high word the code. A control without a
// parent notifies no one and answers 0.
LRESULT NotifyParent(HWND control, WORD code)
{
    const HWND parent = GetParent(control);
    if (!parent)
        return 0;
    return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// Fills hwndFrom, idFrom and code in the caller's header, so the caller sets only the fields after
// NMHDR. The id also goes as wParam.
LRESULT NotifyParent(HWND control, NMHDR& header, UINT code)
{
    const HWND parent = GetParent(control);
    if (!parent)
        return 0;
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header.code = code;
    return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// A zero answer, or no parent, falls back to DefaultFrameMessage on the control itself, which
// gives the system's colours for the WM_CTLCOLOR* kind.
HBRUSH RequestColours(HWND control, UINT message, HDC dc)
{
    const HWND parent = GetParent(control);
    LRESULT brush =
        parent ? SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)) : 0;
    if (!brush)
        brush = DefaultFrameMessage(control, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    return reinterpret_cast<HBRUSH>(brush);
}

// A hollow brush or a handle that is not a brush has no single colour, so it yields the fallback.
COLORREF BrushColour(HBRUSH brush, COLORREF fallback)
{
    GdiObject* object = Object(brush);
    return object && object->kind == OBJ_BRUSH && !object->hollow ? object->colour : fallback;
}

// A font handle for which GetObjectW does not fill a whole LOGFONTW counts as no font.
LOGFONTW WindowFont(HWND hwnd)
{
    LOGFONTW font;
    auto handle = reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    if (!handle || GetObjectW(handle, sizeof font, &font) != sizeof font) {
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    }
    return font;
}

int LineHeight(HWND hwnd)
{
    // Without a host, or when the host measures a non-positive height, the line below falls back.
    const int height = Host() ? Host()->GetTextMetrics(WindowFont(hwnd)).tmHeight : 0;
    // Without a back end that measures, the GUI font's line.
    return height > 0 ? height : 13;
}

// Lines move by one item and pages by `page` items. Example: top 5, page 10 and SB_PAGEDOWN give
// 15. SB_BOTTOM asks for `count`, one past the last item, and relies on the caller's clamp.
int ScrolledTop(UINT code, int position, int top, int page, int count)
{
    switch (code) {
    case SB_LINEUP:
        return top - 1;
    case SB_LINEDOWN:
        return top + 1;
    case SB_PAGEUP:
        return top - page;
    case SB_PAGEDOWN:
        return top + page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        return position;
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        return count;
    default:
        return top;
    }
}

// Example: top 10 and page 5 show 10..14. Index 17 gives 13, so 17 becomes the last row shown.
// Index 8 gives 8, and index 12 keeps 10.
int TopShowing(int index, int top, int page)
{
    if (index < top)
        return index;
    if (index >= top + page)
        return index - page + 1;
    return top;
}

// The pixel counterpart of ScrolledTop: `line` and `page` are step sizes, and SB_RIGHT asks for
// the whole width, left to the caller's clamp.
int ScrolledLeft(UINT code, int position, int left, int line, int page, int width)
{
    switch (code) {
    case SB_LINELEFT:
        return left - line;
    case SB_LINERIGHT:
        return left + line;
    case SB_PAGELEFT:
        return left - page;
    case SB_PAGERIGHT:
        return left + page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        return position;
    case SB_LEFT:
        return 0;
    case SB_RIGHT:
        return width;
    default:
        return left;
    }
}

// The vertical range is 0..count-1 with `page` items a page, and the horizontal range is
// 0..width-1 with the client width as the page. Example: count 0 gives 0..0. Negative pages become
// 0 before the unsigned cast.
void SetItemScrollData(HWND hwnd, int count, int page, int top, int width, int left)
{
    RECT client;
    GetClientRect(hwnd, &client);
    SCROLLINFO v;
    v.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    v.nMax = std::max(0, count - 1);
    v.nPage = static_cast<UINT>(std::max(0, page));
    v.nPos = top;
    SetScrollInfo(hwnd, SB_VERT, &v, TRUE);
    SCROLLINFO h;
    h.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    h.nMax = std::max(0, width - 1);
    h.nPage = static_cast<UINT>(std::max<LONG>(client.right, 0));
    h.nPos = left;
    SetScrollInfo(hwnd, SB_HORZ, &h, TRUE);
}

// A brush is made and deleted for each erase. TRUE tells WM_ERASEBKGND that the background was
// erased.
BOOL FillClient(HWND hwnd, HDC dc, COLORREF colour)
{
    RECT client;
    GetClientRect(hwnd, &client);
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    return TRUE;
}

// Example: last 20 and wanted 25 give 20. If position is already 20, nothing runs. A negative last
// acts as 0. changed() runs before the invalidation, so the scroll bars are current when the
// repaint comes.
void ScrollItemsTo(HWND hwnd, int& position, int wanted, int last, const std::function<void()>& changed)
{
    wanted = std::clamp(wanted, 0, std::max(0, last));
    if (wanted == position)
        return;
    position = wanted;
    changed();
    InvalidateRect(hwnd, nullptr, TRUE);
}

// A client rectangle starts at 0, so its right edge is the width.
int ClientWidth(HWND hwnd)
{
    RECT client;
    GetClientRect(hwnd, &client);
    return static_cast<int>(client.right);
}

// A parent that leaves itemHeight keeps the default, and an answer of 0 also keeps it. Larger
// answers are capped so the int stays in 16 bits: 40000 becomes 32767.
int MeasureOwnerItems(HWND control, UINT type, int height)
{
    const HWND parent = GetParent(control);
    if (!parent)
        return height;
    MEASUREITEMSTRUCT mis;
    mis.CtlType = type;
    mis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
    mis.itemHeight = static_cast<UINT>(height);
    SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    return mis.itemHeight > 0 ? static_cast<int>(std::min<UINT>(mis.itemHeight, 0x7FFF)) : height;
}

// Always ODA_DRAWENTIRE, because the controls ask for whole items only.
void DrawOwnerItem(HWND control, UINT type, UINT item, UINT state, HDC dc, const RECT& rect, ULONG_PTR data)
{
    DRAWITEMSTRUCT dis;
    dis.CtlType = type;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
    dis.itemID = item;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hwndItem = control;
    dis.hDC = dc;
    dis.rcItem = rect;
    dis.itemData = data;
    SendMessageW(GetParent(control), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// DT_SINGLELINE is always added, so line breaks in the text do not wrap. The rectangle is passed
// by value, so DrawTextW cannot alter the caller's.
void DrawControlText(HDC dc, std::u16string_view text, RECT rect, UINT format)
{
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, format | DT_SINGLELINE);
}

// Without an application object, the window chain alone pre-translates the message.
bool PreTranslate(MSG& msg)
{
    CWinApp* app = AfxGetApp();
    return (app ? app->PreTranslateMessage(&msg) : CWnd::WalkPreTranslateTree(nullptr, &msg)) != FALSE;
}

void SetUiServices(IUiServices* services)
{
    g_services = services;
}
IUiServices* UiServices()
{
    return g_services;
}
void SetModalDriver(IModalDriver* driver)
{
    g_modalDriver = driver;
}
void SetMenuDriver(IMenuDriver* driver)
{
    g_menuDriver = driver;
}
void SetDragDriver(IDragDriver* driver)
{
    g_dragDriver = driver;
}
IModalDriver* ModalDriver()
{
    return g_modalDriver;
}
IMenuDriver* MenuDriver()
{
    return g_menuDriver;
}
IDragDriver* DragDriver()
{
    return g_dragDriver;
}

// Only the first exception is kept. One thrown before the loop regains control is dropped.
void KeepException(std::exception_ptr error)
{
    if (!g_kept)
        g_kept = std::move(error);
}

// The slot is cleared before the rethrow, so the next call does not throw the same exception
// again.
void RethrowKeptException()
{
    if (g_kept)
        std::rethrow_exception(std::exchange(g_kept, nullptr));
}

} // namespace platform::core

using namespace platform::core;

// Fails when this object already has a window or the calling thread may not touch windows. The
// object the layer made for a template's control is detached but stays in the record, so
// UnsubclassWindow can hand the window back to it.
BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (m_hWnd || !WindowCallAllowed("SubclassWindow"))
        return FALSE;
    WindowRecord* r = Record(hwnd);
    // A window that has a program object already cannot take a second one.
    if (!r || (r->object && r->object != r->ownedObject.get()))
        return FALSE;
    if (r->ownedObject)
        r->ownedObject->m_hWnd = nullptr;
    r->object = this;
    m_hWnd = hwnd;
    PreSubclassWindow();
    return TRUE;
}

// FindDialogControl searches all of the parent's descendants, not only its direct children.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent)
        return FALSE;
    return SubclassWindow(FindDialogControl(parent->m_hWnd, static_cast<int>(id)));
}

// Only the attached object may unsubclass, and only on the GUI thread. The window returns to the
// layer's owned object if there is one, else to no object.
HWND CWnd::UnsubclassWindow()
{
    WindowRecord* r = IsGuiThread() ? Record(m_hWnd) : nullptr;
    if (!r || r->object != this)
        return nullptr;
    const HWND hwnd = std::exchange(m_hWnd, nullptr);
    r->object = r->ownedObject.get();
    if (r->ownedObject)
        r->ownedObject->m_hWnd = hwnd;
    return hwnd;
}

CWnd* CWnd::GetTopLevelParent() const
{
    HWND hwnd = m_hWnd;
    // Climbs GetParent until a window has none and answers that window's object.
    while (HWND parent = ::GetParent(hwnd))
        hwnd = parent;
    return FromHandle(hwnd);
}

CWnd* CWnd::GetOwner() const
{
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER));
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    CRect window;
    GetWindowRect(window);
    CRect around;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    // Centres over alternateOwner, else the parent, else the owner, but only when that window is
    // visible; otherwise over the work area.
    CWnd* centre = alternateOwner ? alternateOwner : (::GetParent(m_hWnd) ? GetParent() : GetOwner());
    if (centre && centre->IsWindowVisible())
        centre->GetWindowRect(around);
    // Example: a window 200 wide centred over 0..1000 gives x = 400.
    int x = around.left + (around.Width() - window.Width()) / 2;
    int y = around.top + (around.Height() - window.Height()) / 2;
    // A child's position is converted to its parent's client coordinates for SetWindowPos.
    if (const HWND parent = ::GetParent(m_hWnd)) {
        POINT p{x, y};
        ::ScreenToClient(parent, &p);
        x = p.x;
        y = p.y;
    } else {
        // A top-level window stays inside the work area of its screen.
        const RECT centred{x, y, x + window.Width(), y + window.Height()};
        const RECT inside = MovedInside(centred, WorkAreaNear(centred));
        x = inside.left;
        y = inside.top;
    }
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep)
{
    WindowRecord* r = IsGuiThread() ? Record(m_hWnd) : nullptr;
    if (!r)
        return;
    // The child list is copied because a handler may create or destroy children during the loop.
    // Deep sends descend only into children for which FromHandle answers an object.
    const std::vector<HWND> children = r->children;
    for (HWND child : children) {
        ::SendMessageW(child, message, wParam, lParam);
        if (deep) {
            if (CWnd* wnd = FromHandle(child))
                wnd->SendMessageToDescendants(message, wParam, lParam, TRUE);
        }
    }
}

void CWnd::SetDlgItemText(int id, LPCWSTR text)
{
    ::SetDlgItemTextW(m_hWnd, id, text);
}

std::u16string CWnd::GetDlgItemText(int id) const
{
    CWnd* item = GetDlgItem(id);
    // A missing item gives an empty string.
    return item ? item->GetWindowText() : std::u16string();
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}
BOOL CWnd::IsZoomed() const
{
    return ::IsZoomed(m_hWnd);
}
BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const
{
    return ::GetWindowPlacement(m_hWnd, placement);
}
BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement)
{
    return ::SetWindowPlacement(m_hWnd, placement);
}
BOOL CWnd::LockWindowUpdate()
{
    return ::LockWindowUpdate(m_hWnd);
}
// Lifts the lock whichever window holds it, not only this one.
void CWnd::UnlockWindowUpdate()
{
    ::LockWindowUpdate(nullptr);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(GetDlgItem(dialog, id), message, wParam, lParam);
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    // Answers FALSE when the dialog has no item with the id.
    const HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}
