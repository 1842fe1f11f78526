// The X11 input source, the monitor profile, the window manager's frame
// widths and stacking list, on Qt's own connection to the X server (xcb is
// thread-safe, so any thread may ask; what reads Qt's events runs on the GUI
// thread); whether an X server answers at all, on a connection of its own
// before Qt starts.

#include "platform/qt/X11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace platform::qt {
namespace {

// Upper bound on the profile: 64 MiB, requested as a count of 32-bit units (the value divided by
// 4).
constexpr std::uint32_t kMaxProfileBytes = 64u << 20;

xcb_connection_t* Connection()
{
    // Null before the application exists or on any platform other than xcb; the connection is Qt's
    // and is never closed here.
    if (!qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootOf(xcb_connection_t* connection)
{
    // The first screen's root window.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t AtomOf(xcb_connection_t* connection, const char* name, bool onlyIfExists)
{
    // With onlyIfExists the server creates no new atom. An unknown name or a failed reply gives
    // XCB_ATOM_NONE. xcb allocates replies with malloc, so free releases them, and a null reply is
    // harmless to free.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Up to `count` 32-bit values of a property.
std::vector<std::uint32_t> Words(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                 xcb_atom_t type, std::uint32_t count)
{
    std::vector<std::uint32_t> words;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr);
    // Only 32-bit data is taken. A missing property, another format or a failed reply gives an
    // empty vector; the value length is in bytes, hence the division by 4.
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        words.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return words;
}

// A window manager runs (its check window names itself) and announces the
// hint among those it supports.
bool WindowManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t hint)
{
    const xcb_atom_t check = AtomOf(connection, "_NET_SUPPORTING_WM_CHECK", true);
    const xcb_atom_t supported = AtomOf(connection, "_NET_SUPPORTED", true);
    // Atoms the server does not know cannot have been set by any window manager, so there is
    // nothing to ask.
    if (check == XCB_ATOM_NONE || supported == XCB_ATOM_NONE || hint == XCB_ATOM_NONE)
        return false;
    const std::vector<std::uint32_t> manager = Words(connection, root, check, XCB_ATOM_WINDOW, 1);
    // The check window must name itself too, so a root property left behind by a window manager
    // that has exited does not count.
    if (manager.size() != 1 || Words(connection, manager[0], check, XCB_ATOM_WINDOW, 1) != manager)
        return false;
    // At most 4096 hints are read.
    const std::vector<std::uint32_t> hints = Words(connection, root, supported, XCB_ATOM_ATOM, 4096);
    return std::find(hints.begin(), hints.end(), hint) != hints.end();
}

struct Pointer {
    // False when the pointer query failed; the other fields are then not filled in.
    bool valid = false;
    POINT position;
    std::uint16_t mask = 0; // buttons and modifiers
};

class X11InputSource : public core::IInputSource {
public:
    explicit X11InputSource(xcb_connection_t* connection) : m_connection(connection), m_root(RootOf(connection)) {}

    POINT CursorPos() override { return Query().position; }
    void SetCursorPos(POINT screen) override
    {
        // Warps with no source window and the root as destination, so the coordinates are absolute
        // on screen; the flush sends the request now rather than with the next one.
        xcb_warp_pointer(m_connection, XCB_NONE, m_root, 0, 0, 0, 0, static_cast<std::int16_t>(screen.x),
                         static_cast<std::int16_t>(screen.y));
        xcb_flush(m_connection);
    }
    // The second argument is ignored. Only buttons 1 to 3 are known, read as left, middle and
    // right; any other key gives false.
    bool ButtonDown(int vk, bool) override
    {
        const std::uint16_t mask = Query().mask;
        switch (vk) {
        case VK_LBUTTON:
            return mask & XCB_KEY_BUT_MASK_BUTTON_1;
        case VK_MBUTTON:
            return mask & XCB_KEY_BUT_MASK_BUTTON_2;
        case VK_RBUTTON:
            return mask & XCB_KEY_BUT_MASK_BUTTON_3;
        default:
            return false;
        }
    }
    bool KeyDown(int vk) override
    {
        const std::uint16_t mask = Query().mask;
        switch (vk) {
        case VK_SHIFT:
            return mask & XCB_KEY_BUT_MASK_SHIFT;
        case VK_CONTROL:
            return mask & XCB_KEY_BUT_MASK_CONTROL;
        case VK_MENU:
            // VK_MENU is read from the Mod1 bit.
            return mask & XCB_KEY_BUT_MASK_MOD_1;
        default:
            return false;
        }
    }

private:
    // Each call is one round trip to the server. A failed query returns the default Pointer.
    Pointer Query()
    {
        Pointer p;
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        if (!reply)
            return p;
        p.valid = true;
        p.position = {reply->root_x, reply->root_y};
        p.mask = reply->mask;
        std::free(reply);
        return p;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
};

} // namespace

core::IInputSource* X11Input()
{
    // The connection is fetched once and kept, so a null on the first call leaves X11Input null
    // for good.
    static xcb_connection_t* const connection = Connection();
    if (!connection)
        return nullptr;
    static X11InputSource source(connection);
    return &source;
}

bool X11DisplayAnswers()
{
    // Passing null uses DISPLAY. xcb_connect returns a connection object even on failure, so it is
    // always disconnected, and an error of 0 means the server answered.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

std::optional<std::vector<std::uint8_t>> MonitorProfileFromX11()
{
    xcb_connection_t* connection = Connection();
    if (!connection)
        return std::nullopt;
    const char name[] = "_ICC_PROFILE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    const xcb_atom_t property = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    // If the server has never heard of the atom, no property can carry it.
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, RootOf(connection), property, XCB_GET_PROPERTY_TYPE_ANY,
                                                0, kMaxProfileBytes / 4),
                               nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> profile;
    const int length = xcb_get_property_value_length(reply);
    // bytes_after must be 0, which turns away profiles larger than the cap; only 8-bit data of at
    // least one byte counts.
    if (reply->format == 8 && reply->bytes_after == 0 && length > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
        profile.emplace(bytes, bytes + length);
    }
    std::free(reply);
    return profile;
}

void WhenXlibLosesTheConnection(void (*lost)())
{
    if (!Connection() || !lost)
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    // The handler travels as the user-data pointer and is called back from a capture-free lambda,
    // which converts to the plain function pointer Xlib expects.
    XSetIOErrorExitHandler(
        display, [](Display*, void* handler) { reinterpret_cast<void (*)()>(handler)(); },
        reinterpret_cast<void*>(lost));
}

bool X11ConnectionLost()
{
    xcb_connection_t* connection = Connection();
    return connection && xcb_connection_has_error(connection) != 0;
}

std::optional<RECT> FrameExtentsFromX11(std::uintptr_t windowId)
{
    xcb_connection_t* connection = Connection();
    const auto window = static_cast<xcb_window_t>(windowId);
    if (!connection || window == XCB_NONE)
        return std::nullopt;
    const xcb_window_t root = RootOf(connection);
    // Asks the window manager through a client message to the root, with the substructure masks,
    // then polls the window's _NET_FRAME_EXTENTS property every 5 ms until it appears or 500 ms
    // pass. The do-while reads at least once.
    const xcb_atom_t request = AtomOf(connection, "_NET_REQUEST_FRAME_EXTENTS", true);
    if (!WindowManagerSupports(connection, root, request))
        return std::nullopt;
    // Created if missing, since the window manager may not have set it on any window yet.
    const xcb_atom_t extents = AtomOf(connection, "_NET_FRAME_EXTENTS", false);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = request;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    do {
        const std::vector<std::uint32_t> widths = Words(connection, window, extents, XCB_ATOM_CARDINAL, 4);
        // The property stores left, right, top, bottom, while RECT wants left, top, right, bottom,
        // hence the index order: {2, 2, 30, 2} becomes left 2, top 30, right 2, bottom 2. Widths
        // of 4096 or more are treated as not yet valid.
        if (widths.size() == 4 && std::all_of(widths.begin(), widths.end(), [](std::uint32_t w) { return w < 4096; })) {
            return RECT{static_cast<LONG>(widths[0]), static_cast<LONG>(widths[2]), static_cast<LONG>(widths[1]),
                        static_cast<LONG>(widths[3])};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool WindowManagerMaximisesOnX11()
{
    xcb_connection_t* connection = Connection();
    return connection && WindowManagerSupports(connection, RootOf(connection),
                                               AtomOf(connection, "_NET_WM_STATE_MAXIMIZED_VERT", true));
}

bool FrameExtentsChangedOnX11(const void* xcbEvent)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // Masking with 0x7f drops the bit X sets on events that came through SendEvent, so those match
    // too.
    if (!event || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    xcb_connection_t* connection = Connection();
    if (!connection)
        return false;
    // Asked once for each connection (property changes come by the dozen), on
    // the GUI thread alone.
    static xcb_connection_t* asked = nullptr;
    static xcb_atom_t extents = XCB_ATOM_NONE;
    // The cache is keyed on the connection pointer, so a new connection interns the atom afresh.
    if (asked != connection) {
        extents = AtomOf(connection, "_NET_FRAME_EXTENTS", false);
        asked = connection;
    }
    return reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == extents;
}

bool CloseAskedOnX11(const void* xcbEvent)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    if (!event || (event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    xcb_connection_t* connection = Connection();
    if (!connection)
        return false;
    static xcb_connection_t* asked = nullptr;
    static xcb_atom_t protocols = XCB_ATOM_NONE;
    static xcb_atom_t deleteWindow = XCB_ATOM_NONE;
    if (asked != connection) {
        protocols = AtomOf(connection, "WM_PROTOCOLS", false);
        deleteWindow = AtomOf(connection, "WM_DELETE_WINDOW", false);
        asked = connection;
    }
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    // A close request is a 32-bit WM_PROTOCOLS client message whose first word is
    // WM_DELETE_WINDOW.
    return message->format == 32 && message->type == protocols && message->data.data32[0] == deleteWindow;
}

bool FocusGivenOnX11(const void* xcbEvent)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    if (!event || (event->response_type & 0x7f) != XCB_FOCUS_IN)
        return false;
    // FocusIn events whose detail is the pointer's do not count.
    return reinterpret_cast<const xcb_focus_in_event_t*>(event)->detail != XCB_NOTIFY_DETAIL_POINTER;
}

int MappingChangedOnX11(const void* xcbEvent)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    const int type = event ? event->response_type & 0x7f : 0;
    if (type == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        // A map or unmap reported on the window itself counts; the same event reported to a parent
        // through substructure notify gives 0.
        return map->event == map->window ? 1 : 0;
    }
    if (type == XCB_UNMAP_NOTIFY) {
        const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        return unmap->event == unmap->window ? -1 : 0;
    }
    return 0;
}

void ClearWindowNameOnX11(std::uintptr_t windowId)
{
    xcb_connection_t* connection = Connection();
    const auto window = static_cast<xcb_window_t>(windowId);
    if (!connection || window == XCB_NONE)
        return;
    const xcb_atom_t utf8 = AtomOf(connection, "UTF8_STRING", false);
    // Both names are replaced with zero-length data, with no value given.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, AtomOf(connection, "_NET_WM_NAME", false), utf8, 8,
                        0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
}

namespace {

// The window manager rewrites its stacking list on the root window after
// every restack; Qt already hears the root's property changes. A burst of
// changes is read once, after Qt's events of the moment.
class StackingWatch final : public QAbstractNativeEventFilter {
public:
    StackingWatch(xcb_connection_t* connection, std::function<void(const std::vector<std::uintptr_t>&)> changed)
        : m_connection(connection), m_root(RootOf(connection)),
          m_stacking(AtomOf(connection, "_NET_CLIENT_LIST_STACKING", false)), m_changed(std::move(changed))
    {
    }
    // Passes every event on (returns false). After the first matching change, further events are
    // ignored until the queued read runs, so a burst costs one read.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || m_pending)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window != m_root || change->atom != m_stacking)
            return false;
        m_pending = true;
        // The queued call runs on the application's thread after the events now being handled. It
        // carries the watch's generation, so a read queued by a watch that has since been stopped
        // or replaced does nothing.
        QMetaObject::invokeMethod(
            qApp, [generation = m_generation] { ReadStacking(generation); }, Qt::QueuedConnection);
        return false;
    }
    static void ReadStacking(unsigned generation);

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_stacking;
    std::function<void(const std::vector<std::uintptr_t>&)> m_changed;
    bool m_pending = false;
    // Each watch gets the next number from a counter shared by all watches, starting at 1.
    unsigned m_generation = NextGeneration();

    static unsigned NextGeneration()
    {
        static unsigned last = 0;
        return ++last;
    }
};

std::unique_ptr<StackingWatch>& Watch()
{
    static std::unique_ptr<StackingWatch> watch;
    return watch;
}

void StackingWatch::ReadStacking(unsigned generation)
{
    // Finds the current watch through Watch(), because the watch that queued this may already be
    // gone.
    StackingWatch* watch = Watch().get();
    if (!watch || watch->m_generation != generation)
        return;
    // Cleared before reading, so a change made during the callback queues another read.
    watch->m_pending = false;
    constexpr std::uint32_t kMostWindows = 4096;
    const std::vector<std::uint32_t> order =
        Words(watch->m_connection, watch->m_root, watch->m_stacking, XCB_ATOM_WINDOW, kMostWindows);
    // Window ids are widened to uintptr_t, in the property's order.
    watch->m_changed(std::vector<std::uintptr_t>(order.begin(), order.end()));
}

} // namespace

void WatchStackingOnX11(std::function<void(const std::vector<std::uintptr_t>&)> changed)
{
    // Stopping first keeps only one filter installed, and it bumps the generation, which drops any
    // read still queued.
    StopWatchingStackingOnX11();
    xcb_connection_t* connection = Connection();
    if (!connection)
        return;
    Watch() = std::make_unique<StackingWatch>(connection, std::move(changed));
    qApp->installNativeEventFilter(Watch().get());
}

void StopWatchingStackingOnX11()
{
    if (!Watch())
        return;
    // The filter is removed only while the application exists; the watch is destroyed either way.
    if (qApp)
        qApp->removeNativeEventFilter(Watch().get());
    Watch().reset();
}

} // namespace platform::qt
