// Drag and drop: data sources, data objects, drop targets registered by
// window, and the drag session that carries a drag's data from one window
// to the next (enter, over, leave, drop), fed by the back end's drag events
// or by the test drag script.

#include "platform/afx/AfxOle.h"
#include "platform/core/Controls.h"

#include <algorithm>
#include <map>

namespace platform::core {
namespace {

// Allocated once and never deleted, so a drop target whose destructor runs at program exit can
// still revoke itself against a live map.
std::map<HWND, COleDropTarget*>& Targets()
{
    static auto* targets = new std::map<HWND, COleDropTarget*>;
    return *targets;
}

// The one drag in progress: active is set by DragEnter, data is handed to every target callback,
// target is the window that last got OnDragEnter (null over no registered window), and last is the
// latest move's effect, which Drop proposes.
struct Session {
    bool active = false;
    COleDataObject data;
    HWND target = nullptr;
    DROPEFFECT last = DROPEFFECT_NONE;
};
// A single session serves the whole process, so a new DragEnter first ends any drag still active.
Session g_session;

// The registered drop target of the window or its nearest ancestor.
HWND TargetWindow(HWND hwnd, COleDropTarget** target)
{
    // Walks from the window up through its parents, so a drag over a child control reaches the
    // nearest registered ancestor; a registered window that is no longer live is passed over and
    // the walk goes on upward.
    for (HWND h = hwnd; h; h = GetParent(h)) {
        auto it = Targets().find(h);
        if (it != Targets().end() && IsLiveWindow(h)) {
            *target = it->second;
            return h;
        }
    }
    *target = nullptr;
    return nullptr;
}

// Unlike TargetWindow, only the given window is looked up; a window that died or was revoked
// mid-drag gives null, so Leave and Drop then call nothing.
COleDropTarget* TargetOf(HWND hwnd)
{
    auto it = Targets().find(hwnd);
    return it != Targets().end() && IsLiveWindow(hwnd) ? it->second : nullptr;
}

CPoint ClientPoint(HWND hwnd, POINT screen)
{
    // Target callbacks take client coordinates of the target window, while drag events arrive as
    // screen points.
    ScreenToClient(hwnd, &screen);
    return CPoint(screen);
}

// What a target may answer: one of the allowed effects, and scrolling.
DROPEFFECT Allowed(DROPEFFECT effect, DROPEFFECT allowed)
{
    // For example, an answer of COPY|MOVE|SCROLL with only COPY allowed gives COPY|SCROLL; the
    // callers then strip SCROLL before storing or returning it.
    return effect & (allowed | DROPEFFECT_SCROLL);
}

// Ends the drag's stay in its current window but not the session, so the next move can enter
// another window.
void Leave()
{
    if (COleDropTarget* t = TargetOf(g_session.target))
        t->OnDragLeave(CWnd::FromHandle(g_session.target));
    g_session.target = nullptr;
    g_session.last = DROPEFFECT_NONE;
}

} // namespace

DROPEFFECT DragEnter(HWND hwnd, const DataBag& data, DWORD keyState, POINT screen, DROPEFFECT allowed)
{
    // Sends the old target OnDragLeave and resets the session before the new drag replaces it.
    if (g_session.active)
        DragLeave();
    g_session.active = true;
    g_session.data = COleDataObject(data);
    g_session.target = nullptr;
    g_session.last = DROPEFFECT_NONE;
    // Entering is handled as a first move: with target reset to null, DragOver sees a new window
    // and calls OnDragEnter rather than OnDragOver.
    return DragOver(hwnd, keyState, screen, allowed);
}

DROPEFFECT DragOver(HWND hwnd, DWORD keyState, POINT screen, DROPEFFECT allowed)
{
    if (!g_session.active)
        return DROPEFFECT_NONE;
    COleDropTarget* target = nullptr;
    const HWND window = TargetWindow(hwnd, &target);
    DROPEFFECT effect = DROPEFFECT_NONE;
    // Crossing into another registered window, or out of all of them, gives the old target
    // OnDragLeave before the new one gets OnDragEnter; with no registered ancestor, window and
    // target are null and the effect stays NONE.
    if (window != g_session.target) {
        Leave();
        g_session.target = window;
        if (target)
            effect =
                target->OnDragEnter(CWnd::FromHandle(window), &g_session.data, keyState, ClientPoint(window, screen));
    } else if (target) {
        effect = target->OnDragOver(CWnd::FromHandle(window), &g_session.data, keyState, ClientPoint(window, screen));
    }
    // Scrolling is kept out of the stored effect, so a target that answers only SCROLL leaves NONE
    // and a drop there is refused.
    g_session.last = Allowed(effect, allowed) & ~DROPEFFECT_SCROLL;
    return g_session.last;
}

void DragLeave()
{
    if (!g_session.active)
        return;
    Leave();
    // Resetting to a default Session clears active and drops the data object.
    g_session = Session{};
}

DROPEFFECT Drop(HWND, DWORD, POINT screen, DROPEFFECT allowed)
{
    if (!g_session.active)
        return DROPEFFECT_NONE;
    // The drop lands where the last move left the drag.
    COleDropTarget* target = TargetOf(g_session.target);
    const DROPEFFECT proposed = g_session.last;
    // A drop over no live target, or where the last move was refused, is treated as a leave and
    // reports NONE.
    if (!target || proposed == DROPEFFECT_NONE) {
        DragLeave();
        return DROPEFFECT_NONE;
    }
    const HWND window = g_session.target;
    COleDataObject data = g_session.data;
    // The window and data are taken out and the session cleared before any drop handler runs, so a
    // handler that starts another drag or calls DragLeave finds an idle session.
    g_session = Session{};
    const CPoint point = ClientPoint(window, screen);
    DROPEFFECT effect = target->OnDropEx(CWnd::FromHandle(window), &data, proposed, allowed, point);
    // -1 is the base OnDropEx's answer for an unhandled drop; OnDrop is then asked, and its TRUE
    // turns into the effect proposed by the last move.
    if (effect == static_cast<DROPEFFECT>(-1)) {
        effect = target->OnDrop(CWnd::FromHandle(window), &data, proposed, point) ? proposed : DROPEFFECT_NONE;
    }
    return Allowed(effect, allowed) & ~DROPEFFECT_SCROLL;
}

} // namespace platform::core

using namespace platform::core;

BOOL AfxOleInit()
{
    return TRUE;
}

// Copies file lists, Unicode text and the drop-effect format from the clipboard when present; a
// format the clipboard lacks is just left out, and if the clipboard cannot be opened the old data
// stays and FALSE is returned.
BOOL COleDataObject::AttachClipboard()
{
    if (!OpenClipboard(nullptr))
        return FALSE;
    OleData data;
    for (UINT format : {CF_HDROP, CF_UNICODETEXT, DropEffectFormat()}) {
        if (const auto block = GetClipboardData(format))
            data[format] = BytesOfGlobal(block);
    }
    CloseClipboard();
    // The data set is replaced as a whole rather than changed in place.
    m_data = std::make_shared<OleData>(std::move(data));
    return TRUE;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format, LPFORMATETC) const
{
    // With no data attached, every format reports unavailable.
    return m_data && m_data->count(format) ? TRUE : FALSE;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format, LPFORMATETC) const
{
    if (!m_data)
        return nullptr;
    auto it = m_data->find(format);
    return it == m_data->end() ? nullptr : GlobalFromBytes(it->second);
}

BOOL COleDataObject::GetData(CLIPFORMAT format, LPSTGMEDIUM medium, LPFORMATETC formatEtc) const
{
    if (!medium)
        return FALSE;
    // Only HGLOBAL storage is offered, so a FORMATETC that does not accept it is refused.
    if (formatEtc && !(formatEtc->tymed & TYMED_HGLOBAL))
        return FALSE;
    const HGLOBAL block = GetGlobalData(format, formatEtc);
    if (!block)
        return FALSE;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With pUnkForRelease null, releasing the medium in the usual OLE way frees the block itself.
    medium->pUnkForRelease = nullptr;
    return TRUE;
}

COleDataSource::~COleDataSource()
{
    Empty();
}

void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL block, LPFORMATETC)
{
    // Caching a format again frees the block it replaces, except when the same block is cached
    // twice, where freeing it would leave the map holding a freed block.
    auto it = m_blocks.find(format);
    if (it != m_blocks.end() && it->second != block)
        GlobalFree(it->second);
    m_blocks[format] = block;
}

void COleDataSource::Empty()
{
    for (auto& [format, block] : m_blocks)
        GlobalFree(block);
    m_blocks.clear();
}

// Copies each cached block into bytes; a block CopyBlock cannot read is left out of the result.
OleData COleDataSource::Data() const
{
    OleData data;
    for (const auto& [format, block] : m_blocks) {
        std::vector<std::uint8_t> bytes;
        if (CopyBlock(block, bytes))
            data[format] = std::move(bytes);
    }
    return data;
}

DROPEFFECT COleDataSource::DoDragDrop(DWORD allowed, LPCRECT, void*)
{
    const OleData data = Data();
    // A source with nothing readable starts no drag.
    if (data.empty())
        return DROPEFFECT_NONE;
    DROPEFFECT effect = DROPEFFECT_NONE;
    // A drag driver is preferred over the back end; with neither present, the drag reports NONE.
    if (IDragDriver* driver = DragDriver()) {
        effect = driver->Drag(data, allowed);
    } else if (IUiServices* services = UiServices()) {
        effect = services->RunDrag(ToMime(data), allowed);
    }
    // Whatever the driver or back end answers, only effects the caller allowed are returned.
    return effect & allowed;
}

void COleDataSource::SetClipboard()
{
    const OleData data = Data();
    if (!OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    for (const auto& [format, bytes] : data) {
        const HGLOBAL block = GlobalFromBytes(bytes);
        // Each format gets a fresh block; a block SetClipboardData accepts belongs to the
        // clipboard, one it refuses is still ours and is freed here.
        if (block && !SetClipboardData(format, block))
            GlobalFree(block);
    }
    CloseClipboard();
}

COleDropTarget::~COleDropTarget()
{
    // The qualified call runs this class's Revoke, unregistering the window and clearing a drag
    // session that points at it.
    COleDropTarget::Revoke();
}

BOOL COleDropTarget::Register(CWnd* wnd)
{
    // A target serves one window at a time: a second Register before Revoke fails, as does a dead
    // window or a null one.
    if (!wnd || !IsLiveWindow(wnd->m_hWnd) || m_hWnd)
        return FALSE;
    m_wnd = wnd;
    m_hWnd = wnd->m_hWnd;
    // Any target earlier registered for the same window is replaced in the map.
    Targets()[m_hWnd] = this;
    if (IUiServices* services = UiServices())
        services->AcceptDrops(m_hWnd, true);
    return TRUE;
}

void COleDropTarget::Revoke()
{
    if (!m_hWnd)
        return;
    auto it = Targets().find(m_hWnd);
    // The entry is erased only while it still names this target, so revoking a target whose window
    // was since taken by another leaves the newer registration.
    if (it != Targets().end() && it->second == this)
        Targets().erase(it);
    // A drag over this window forgets it without an OnDragLeave, so a following Drop finds no
    // target and reports NONE.
    if (g_session.target == m_hWnd)
        g_session.target = nullptr;
    if (IUiServices* services = UiServices(); services && IsLiveWindow(m_hWnd))
        services->AcceptDrops(m_hWnd, false);
    m_hWnd = nullptr;
    m_wnd = nullptr;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint)
{
    // The base handlers refuse everything; a target accepts drops only by overriding them.
    return DROPEFFECT_NONE;
}
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint)
{
    return DROPEFFECT_NONE;
}
void COleDropTarget::OnDragLeave(CWnd*) {}
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint)
{
    return FALSE;
}
DROPEFFECT COleDropTarget::OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint)
{
    // -1 tells Drop that OnDropEx was not handled, so it falls back to OnDrop.
    return static_cast<DROPEFFECT>(-1);
}
DROPEFFECT COleDropTarget::OnDragScroll(CWnd*, DWORD, CPoint)
{
    return DROPEFFECT_NONE;
}
