/*
 * Lets display tests drive and inspect a real X server alongside Qt. It prepares the environment
 * and an optional window manager, then offers xcb helpers that read or change windows, properties,
 * focus, pointer, keys and pixels. Most helpers share one lazily opened connection (TheServer) and
 * end with a round trip, so the server has handled the request before they return. Helpers that
 * send keys, close, minimise, raise, count colours or compare stacking open a short-lived
 * connection of their own. ModalDialogWatch polls the innermost modal run on a Qt timer and saves
 * queued screenshots on those passes, while KeyboardMovesOnServer records keyboard arrivals on a
 * reader thread and uses self-sent marks to know that everything before a query has been read.
 */
#include "platform/testing/Display.h"

#include "platform/qt/QtBackend.h"
#include "platform/testing/QtPixels.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed to posix_spawnp so the window manager inherits the test's
// variables, DISPLAY among them.
extern char** environ;

namespace platform::testing {

// Pins the software GL driver and Mesa's GLX vendor library in memory, then runs Init() and clears
// the input source. The function-static handles load each library once per process, and
// RTLD_NODELETE keeps it mapped even after every dlclose.
void InitOnDisplay()
{
    // Mesa unloads its driver when the last context goes, and libglvnd's
    // libGLX closes Mesa's GLX library from its destructor at exit, before
    // the leak check: what only their globals pointed at (Mesa's displays
    // and screens) would then be reported as leaks of an unknown module.
    static void* const driver =
        ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    static void* const vendor = ::dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
    (void)vendor;
    Init();
    core::SetInputSource(nullptr);
}

// Grabs the rectangle from the primary screen's desktop (window 0) and converts it to pixels, or
// returns an empty image without a primary screen. For example, {10, 20, 110, 70} grabs a 100 by
// 50 area whose corner is at (10, 20).
PixelImage GrabScreen(const RECT& r)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return PixelsOf(screen->grabWindow(0, r.left, r.top, r.right - r.left, r.bottom - r.top).toImage());
}

// False when the handle has no Qt widget or the widget has no native window yet; otherwise waits
// up to kPatienceMs, and calls Pump() whether or not the wait succeeded.
bool WaitUntilExposed(HWND top)
{
    qt::HostWidget* widget = qt::WidgetOf(top);
    if (!widget || !widget->windowHandle())
        return false;
    const bool exposed = QTest::qWaitForWindowExposed(widget->windowHandle(), kPatienceMs);
    Pump();
    return exposed;
}

// Same pattern as WaitUntilExposed, but waiting for Qt to report the window active.
bool WaitUntilActive(HWND top)
{
    qt::HostWidget* widget = qt::WidgetOf(top);
    if (!widget || !widget->windowHandle())
        return false;
    const bool active = QTest::qWaitForWindowActive(widget->windowHandle(), kPatienceMs);
    Pump();
    return active;
}

namespace {

// The test's own connection to the X server, and its root window.
struct Server {
    // A null display name makes xcb connect to the server named by DISPLAY.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // Root stays 0 when the connection failed, so callers first check TheServerIsThere.
    xcb_window_t root =
        xcb_connection_has_error(connection) ? 0 : xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    ~Server() { xcb_disconnect(connection); }
    // Waits until the server has done everything asked so far.
    void Sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
};

// Function-static: connects on first use and disconnects at program exit through the destructor.
Server& TheServer()
{
    static Server server;
    return server;
}

bool TheServerIsThere()
{
    return xcb_connection_has_error(TheServer().connection) == 0;
}

// Interns with only_if_exists set to 0, so an unknown name creates the atom; XCB_ATOM_NONE comes
// back only when there is no reply at all.
xcb_atom_t AtomOn(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Each call is a round trip on the shared connection; results are not cached.
xcb_atom_t Atom(const char* name)
{
    return AtomOn(TheServer().connection, name);
}

// The window manager the test runs under (LUMITRA_WINDOW_MANAGER, as CTest's
// second run of the display tests sets it), started once on the test's
// display and ended with the test program. Without one the server has none.
pid_t g_windowManager = 0;

// Sends SIGTERM and reaps the child, retrying waitpid when a signal interrupts it; resetting the
// pid makes a second call (from atexit or elsewhere) do nothing.
void StopWindowManager()
{
    if (g_windowManager <= 0)
        return;
    ::kill(g_windowManager, SIGTERM);
    int status = 0;
    while (::waitpid(g_windowManager, &status, 0) < 0 && errno == EINTR) {
    }
    g_windowManager = 0;
}

// EWMH managers put a window id on the root in _NET_SUPPORTING_WM_CHECK; one 32-bit window is 4
// bytes, so any other length or no property counts as no manager.
bool WindowManagerRuns()
{
    Server& s = TheServer();
    const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        s.connection, xcb_get_property(s.connection, 0, s.root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = reply && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    return runs;
}

// An empty text once the window manager asked for runs, else why not.
std::string StartWindowManager()
{
    // An unset or empty variable means running without a manager, and an already started manager
    // is not started twice; both are success.
    const char* name = std::getenv("LUMITRA_WINDOW_MANAGER");
    if (!name || !*name || g_windowManager > 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The manager's output goes to /dev/null so it does not mix with the test's log.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(name), nullptr};
    // posix_spawnp looks the name up on PATH.
    const int failed = ::posix_spawnp(&g_windowManager, name, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        g_windowManager = 0;
        return std::string("the window manager ") + name + " could not be started (is it installed?)";
    }
    // The exit hook is registered only after a successful spawn, so it always has a child to stop.
    std::atexit(StopWindowManager);
    QElapsedTimer waited;
    waited.start();
    // Polls every 50 ms for at most kPatienceMs; the check after the loop decides, so a manager
    // that takes the display at the last moment still counts.
    while (!WindowManagerRuns() && !waited.hasExpired(kPatienceMs))
        ::usleep(50000);
    if (!WindowManagerRuns())
        return std::string("the window manager ") + name + " did not take the display";
    return {};
}

} // namespace

// True only for a manager this program started and that has taken the display; one started by
// anything else gives false.
bool WindowManagerRunning()
{
    return g_windowManager > 0 && WindowManagerRuns();
}

// Qt keeps its own settings (a file dialog's last folder) under the
// XDG_CONFIG_HOME it first sees and never looks again: asked here once, before
// a test points XDG_CONFIG_HOME at a temporary folder for a while, so that Qt
// does not write into that folder after the test has removed it.
static void FixQtSettingsPlace()
{
    // The static initialiser makes the settings query happen once per process.
    static const bool fixed = [] {
        (void)QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QtProject")).fileName();
        return true;
    }();
    (void)fixed;
}

// Returns an empty text when the display is usable, otherwise the reason. setenv with 0 keeps
// values the environment already has, and all three are set before InitOnDisplay runs Init. A
// window manager that cannot be started ends the program with status 1 rather than returning a
// reason.
std::string StartOnDisplay(bool needOpenGl)
{
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    ::setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 0);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (!TheServerIsThere())
        return "no X server (DISPLAY unset or unreachable): run under xvfb-run, as CTest does";
    // A test asked to run under a window manager that cannot have one fails
    // rather than passing without it.
    if (const std::string why = StartWindowManager(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(1);
    }
    InitOnDisplay();
    FixQtSettingsPlace();
    if (!needOpenGl)
        return {};
    // Qt's own context, not the layer's: the machine offers OpenGL or not.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        return "the X server offers no OpenGL (GLX or EGL): Mesa's software driver (libgl1-mesa-dri) is needed";
    }
    context.doneCurrent();
    return {};
}

// Warps relative to the root, so p is in screen coordinates; each coordinate is cast to 16 bits,
// the range the request carries. The round trip means the pointer has moved before return.
void MovePointerOnServer(POINT p)
{
    Server& s = TheServer();
    xcb_warp_pointer(s.connection, XCB_NONE, s.root, 0, 0, 0, 0, static_cast<std::int16_t>(p.x),
                     static_cast<std::int16_t>(p.y));
    s.Sync();
}

// A fake press or release of button 1 through XTest at wherever the pointer is, so a click is
// MovePointerOnServer followed by a down and an up.
void SetLeftButtonOnServer(bool down)
{
    Server& s = TheServer();
    xcb_test_fake_input(s.connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    s.Sync();
}

// Runs Qt's event loop for the given time but leaves user input queued for later, in 5 ms naps;
// 100 ms gives about 20 passes.
void RunQtHoldingInputBack(int milliseconds)
{
    QElapsedTimer running;
    running.start();
    while (!running.hasExpired(milliseconds)) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
}

// Replaces the root property as 8-bit CARDINAL data, one element per byte; an empty vector leaves
// an empty property, whereas DeleteRootProperty removes it.
void SetRootProperty(const char* name, const std::vector<std::uint8_t>& bytes)
{
    Server& s = TheServer();
    xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, s.root, Atom(name), XCB_ATOM_CARDINAL, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
    s.Sync();
}

namespace {

// Scans the server's keyboard map, which holds keysyms_per_keycode symbols for each code from
// min_keycode on. With first 8 and 4 per code, a match at index 10 gives i = 2 and code 10. The
// outer loop stops at the first code holding the symbol; 0 means none does.
std::uint8_t KeyCodeOf(xcb_connection_t* connection, std::uint32_t symbol)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection,
        xcb_get_keyboard_mapping(connection, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)),
        nullptr);
    std::uint8_t code = 0;
    if (mapping) {
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        const int perCode = mapping->keysyms_per_keycode;
        for (int i = 0; i < count && code == 0; ++i) {
            for (int j = 0; j < perCode; ++j) {
                if (symbols[i * perCode + j] == symbol)
                    code = static_cast<std::uint8_t>(first + i);
            }
        }
    }
    std::free(mapping);
    return code;
}

// The window's ancestor that is a child of the root.
xcb_window_t OutermostOf(xcb_connection_t* connection, xcb_window_t window)
{
    // Walks up one parent per query; with a reparenting manager the result is its frame, without
    // one the window itself. A failed query returns the window reached so far.
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return window;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_NONE)
            return window;
        window = parent;
    }
}

xcb_window_t XWindowOf(HWND top)
{
    qt::HostWidget* widget = qt::WidgetOf(top);
    return widget ? static_cast<xcb_window_t>(widget->winId()) : XCB_NONE;
}

} // namespace

// A single key, with the keyboard left where it is.
void PressKeyOnServer(std::uint32_t symbol)
{
    PressKeysOnServer({symbol});
}

namespace {

// The keys pressed in their order and let go in the reverse one, after the
// keyboard was given to the window (none: it stays where it is).
void PressChordOnServer(std::uint32_t focus, std::initializer_list<std::uint32_t> symbols)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        std::vector<std::uint8_t> codes;
        for (std::uint32_t symbol : symbols)
            codes.push_back(KeyCodeOf(connection, symbol));
        if (focus != XCB_NONE)
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, focus, XCB_CURRENT_TIME);
        for (std::uint8_t code : codes)
            xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            xcb_test_fake_input(connection, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // The round trip means the server has taken every fake key before the call returns.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

} // namespace

// Keys sent to whichever window has the keyboard now.
void PressKeysOnServer(std::initializer_list<std::uint32_t> symbols)
{
    PressChordOnServer(XCB_NONE, symbols);
}

std::uint32_t ServerWindowOf(HWND top)
{
    return XWindowOf(top);
}

// Gives the keyboard to the server window first, then presses the key.
void PressKeyOnServerIn(std::uint32_t serverWindow, std::uint32_t symbol)
{
    PressChordOnServer(serverWindow, {symbol});
}

void PressKeysOnServerIn(std::uint32_t serverWindow, std::initializer_list<std::uint32_t> symbols)
{
    PressChordOnServer(serverWindow, symbols);
}

// An empty chord, so only the focus change and the round trip happen.
void GiveKeyboardOnServer(std::uint32_t serverWindow)
{
    PressChordOnServer(serverWindow, {});
}

// Counts the distinct colours in a rectangle of the root window. It gives 0 when the connection
// fails, the rectangle is empty, or the image depth is not 24.
int ColoursOnServer(const RECT& r)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::vector<std::uint32_t> colours;
    if (!xcb_connection_has_error(connection) && r.right > r.left && r.bottom > r.top) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(r.left),
                          static_cast<std::int16_t>(r.top), static_cast<std::uint16_t>(r.right - r.left),
                          static_cast<std::uint16_t>(r.bottom - r.top), ~0u),
            nullptr);
        if (image && image->depth == 24) {
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
            const int count = xcb_get_image_data_length(image) / 4;
            colours.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                colours.push_back(pixels[i] & 0xffffffu);
        }
        std::free(image);
    }
    xcb_disconnect(connection);
    // Sort then unique counts distinct values: {0xff0000, 0xff0000, 0x00ff00} gives 2.
    std::sort(colours.begin(), colours.end());
    return static_cast<int>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// The outermost ancestor's geometry is relative to the root, and the border adds on both sides. x
// 10, y 20, 300 by 200 with border 1 gives {10, 20, 312, 222}. An empty RECT means no native
// window or no reply.
RECT FrameOnServer(HWND top)
{
    Server& s = TheServer();
    const xcb_window_t window = XWindowOf(top);
    if (window == XCB_NONE)
        return {};
    const xcb_window_t outer = OutermostOf(s.connection, window);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(s.connection, xcb_get_geometry(s.connection, outer), nullptr);
    if (!geometry)
        return {};
    const RECT frame{geometry->x, geometry->y, geometry->x + geometry->width + 2 * geometry->border_width,
                     geometry->y + geometry->height + 2 * geometry->border_width};
    std::free(geometry);
    return frame;
}

// Translates the client window's (0, 0) into root coordinates: where the widget's own area starts,
// inside any frame.
POINT WidgetOriginOnServer(HWND top)
{
    Server& s = TheServer();
    const xcb_window_t window = XWindowOf(top);
    if (window == XCB_NONE)
        return {};
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        s.connection, xcb_translate_coordinates(s.connection, window, s.root, 0, 0), nullptr);
    const POINT origin = at ? POINT{at->dst_x, at->dst_y} : POINT{};
    std::free(at);
    return origin;
}

// An EWMH _NET_WM_STATE request to the root, adding or removing both maximised states at once. The
// round trip only means the server has the request; whether and when a manager acts is up to it.
void AskWindowManagerToMaximise(HWND top, bool maximise)
{
    Server& s = TheServer();
    const xcb_window_t window = XWindowOf(top);
    if (window == XCB_NONE)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("_NET_WM_STATE");
    event.data.data32[0] = maximise ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
    event.data.data32[1] = Atom("_NET_WM_STATE_MAXIMIZED_VERT");
    event.data.data32[2] = Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    event.data.data32[3] = 2; // from a pager or task bar
    xcb_send_event(s.connection, 0, s.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    s.Sync();
}

// Plays the window manager's part: advertises _NET_FRAME_EXTENTS as the only supported atom on the
// root, and gives the window widths in EWMH order left, right, top, bottom.
void PublishFrameExtents(HWND top, const RECT& widths)
{
    Server& s = TheServer();
    const xcb_window_t window = XWindowOf(top);
    if (window == XCB_NONE)
        return;
    const xcb_atom_t extents = Atom("_NET_FRAME_EXTENTS");
    xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, s.root, Atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1,
                        &extents);
    const std::uint32_t values[] = {static_cast<std::uint32_t>(widths.left), static_cast<std::uint32_t>(widths.right),
                                    static_cast<std::uint32_t>(widths.top), static_cast<std::uint32_t>(widths.bottom)};
    xcb_change_property(s.connection, XCB_PROP_MODE_REPLACE, window, extents, XCB_ATOM_CARDINAL, 32, 4, values);
    s.Sync();
}

// The root's list is deleted even when the window has no native window any more.
void StopPublishingFrameExtents(HWND top)
{
    Server& s = TheServer();
    if (const xcb_window_t window = XWindowOf(top); window != XCB_NONE)
        xcb_delete_property(s.connection, window, Atom("_NET_FRAME_EXTENTS"));
    xcb_delete_property(s.connection, s.root, Atom("_NET_SUPPORTED"));
    s.Sync();
}

// Resizes the client window directly on the server, without going through Qt, and waits for the
// server to handle it.
void ResizeOnServer(HWND top, int width, int height)
{
    Server& s = TheServer();
    const xcb_window_t window = XWindowOf(top);
    if (window == XCB_NONE)
        return;
    const std::uint32_t size[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(s.connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    s.Sync();
}

namespace {

// A top-level window's property as the server holds it (of any type), once
// what Qt asked for has reached the server; null when there is none.
std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> PropertyOnServer(HWND top, const char* property)
{
    Server& s = TheServer();
    const xcb_window_t window = XWindowOf(top);
    if (window == XCB_NONE)
        return {nullptr, &std::free};
    // The round trip on the shared connection comes before the read.
    s.Sync();
    return {xcb_get_property_reply(
                s.connection,
                xcb_get_property(s.connection, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr),
            &std::free};
}

} // namespace

// Only 8-bit properties count, others give an empty text; the bytes are returned as stored,
// without decoding.
std::string TextOnServer(HWND top, const char* property)
{
    const auto reply = PropertyOnServer(top, property);
    if (!reply || reply->format != 8)
        return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// Only 32-bit properties count; the value length is in bytes, hence the division by 4.
std::vector<std::uint32_t> WordsOnServer(HWND top, const char* property)
{
    const auto reply = PropertyOnServer(top, property);
    if (!reply || reply->format != 32)
        return {};
    const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(words, words + xcb_get_property_value_length(reply.get()) / 4);
}

// Each word is taken as an atom and named; words whose name lookup fails are skipped, so there can
// be fewer names than words.
std::vector<std::string> AtomNamesOnServer(HWND top, const char* property)
{
    Server& s = TheServer();
    std::vector<std::string> names;
    for (std::uint32_t atom : WordsOnServer(top, property)) {
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
            xcb_get_atom_name_reply(s.connection, xcb_get_atom_name(s.connection, atom), nullptr), &std::free);
        if (reply)
            names.emplace_back(xcb_get_atom_name_name(reply.get()),
                               static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

std::string WindowNameOnServer(HWND top)
{
    return TextOnServer(top, "_NET_WM_NAME");
}

void DeleteRootProperty(const char* name)
{
    Server& s = TheServer();
    xcb_delete_property(s.connection, s.root, Atom(name));
    s.Sync();
}

// Compares the outermost ancestors in the root's child list, which runs bottom to top. It gives
// false when either window is not a child of the root there, when both are the same, or when the
// connection fails.
bool AboveOnServer(std::uint32_t upper, std::uint32_t lower)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool above = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_window_t up = OutermostOf(connection, upper), low = OutermostOf(connection, lower);
        if (xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree); // bottom to top
            const int count = xcb_query_tree_children_length(tree);
            const auto at = [&](xcb_window_t window) { return std::find(children, children + count, window); };
            above = at(up) != children + count && at(low) != children + count && at(up) > at(low);
            std::free(tree);
        }
    }
    xcb_disconnect(connection);
    return above;
}

// True at once when this program started no window manager. Otherwise a hidden 1 by 1 window asks
// for its frame extents, and the manager's answer arrives as a property change on
// _NET_FRAME_EXTENTS. It returns false when no answer comes within kPatienceMs.
bool WaitForWindowManager()
{
    if (!WindowManagerRunning())
        return true;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool answered = false;
    if (!xcb_connection_has_error(connection)) {
        const auto atom = [connection](const char* name) { return AtomOn(connection, name); };
        const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        // A window of our own, never shown, whose frame widths are asked for.
        const xcb_window_t asking = xcb_generate_id(connection);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, asking, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = asking;
        request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
        xcb_flush(connection);
        QElapsedTimer waited;
        waited.start();
        while (!answered && !waited.hasExpired(kPatienceMs)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                // Masking with 0x7f drops the bit that marks events sent by another client.
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                    reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == extents)
                    answered = true;
                std::free(event);
            }
            // Waits 2 ms between polls of the queue.
            if (!answered)
                ::usleep(2000);
        }
        xcb_destroy_window(connection, asking);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return answered;
}

// Runs the pump, the manager wait and a round trip twice over; the outcome of each manager wait is
// ignored.
void SettleWithTheWindowManager()
{
    for (int round = 0; round < 2; ++round) {
        Pump();
        (void)WaitForWindowManager();
        // A round trip on Qt's own connection: what the server sent before
        // its reply is in Qt's queue after it.
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
            std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
        Pump();
    }
}

// Sends WM_DELETE_WINDOW directly to the window with an empty event mask, so only the window's
// owner gets it. The round trip ensures the server has delivered it before return.
void AskToCloseOnServer(std::uint32_t serverWindow)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        const auto atom = [connection](const char* name) { return AtomOn(connection, name); };
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = serverWindow;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, serverWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

namespace {

// Asks the window manager of the server, over a connection of its own, for
// a change of the window (a client message to the root window, as a pager
// sends it), and waits until the server has the request.
void AskWindowManagerOnServer(std::uint32_t serverWindow, const char* request, std::array<std::uint32_t, 3> data)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = serverWindow;
        event.type = AtomOn(connection, request);
        // The three values fill the first data words; the remaining words stay zero.
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

} // namespace

void AskToMinimiseOnServer(std::uint32_t serverWindow)
{
    constexpr std::uint32_t kIconicState = 3;
    // ICCCM's WM_CHANGE_STATE request with the iconic state.
    AskWindowManagerOnServer(serverWindow, "WM_CHANGE_STATE", {kIconicState, 0, 0});
}

void RaiseOnServer(std::uint32_t serverWindow)
{
    constexpr std::uint32_t kFromAPager = 2;
    // No sibling: to the top.
    AskWindowManagerOnServer(serverWindow, "_NET_RESTACK_WINDOW", {kFromAPager, XCB_NONE, XCB_STACK_MODE_ABOVE});
}

// lock guards seen, shots and unsaved, which Now, Shoot and Shooting read or change while Look
// runs.
struct ModalDialogWatch::Impl {
    mutable QMutex lock;
    Seen seen;
    std::vector<std::string> shots;
    std::size_t unsaved = 0; // shots asked for, not saved yet
    QTimer timer;

    // Counts modal runs still alive: common-dialog runs always count, others only while their
    // window exists. The last one counted is the innermost; with two runs whose second window is
    // gone, depth is 1 and the first run is the innermost. For its widget, if it already has a
    // native window, it records the id, whether it is visible and exposed, and whether it is Qt's
    // focus window.
    Seen Look()
    {
        Seen now;
        now.active = GetActiveWindow();
        const std::vector<core::ModalRun> runs = core::ModalRunsNow();
        const core::ModalRun* innermost = nullptr;
        for (const core::ModalRun& run : runs) {
            if (run.common || IsWindow(run.window)) {
                ++now.depth;
                innermost = &run;
            }
        }
        QWidget* widget = nullptr;
        if (innermost && innermost->common) {
            now.common = true;
            widget = qt::RunningCommonDialog();
        } else if (innermost) {
            now.dialog = innermost->window;
            widget = qt::WidgetOf(innermost->window);
        }
        // Checking the Created attribute keeps winId() from being asked of a widget that has no
        // native window yet.
        if (widget && widget->testAttribute(Qt::WA_WState_Created)) {
            now.onServer = static_cast<std::uint32_t>(widget->winId());
            const QWindow* window = widget->windowHandle();
            now.shown = widget->isVisible() && window && window->isExposed();
            now.hasTheKeyboard = window && QGuiApplication::focusWindow() == window;
        }
        std::vector<std::string> due;
        {
            const QMutexLocker hold(&lock);
            seen = now;
            // The queue is taken under the lock but grabbed without it, so Shoot can queue more
            // meanwhile.
            due.swap(shots);
        }
        for (const std::string& name : due)
            SavePng(GrabScreen({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}), name);
        const QMutexLocker hold(&lock);
        // unsaved drops only after the files are written, so Shooting stays true until then.
        unsaved -= due.size();
        return now;
    }
};

// Looks every 20 ms. The lambda holds the raw Impl, which owns the timer, so callbacks stop when
// Impl is destroyed. The first Look runs at once so Now has a value straight away.
ModalDialogWatch::ModalDialogWatch() : m_impl(std::make_unique<Impl>())
{
    m_impl->timer.setInterval(20);
    QObject::connect(&m_impl->timer, &QTimer::timeout, [impl = m_impl.get()] { impl->Look(); });
    m_impl->timer.start();
    m_impl->Look();
}

ModalDialogWatch::~ModalDialogWatch() = default;

ModalDialogWatch::Seen ModalDialogWatch::Now() const
{
    const QMutexLocker hold(&m_impl->lock);
    return m_impl->seen;
}

ModalDialogWatch::Seen ModalDialogWatch::Look()
{
    return m_impl->Look();
}

// The name is queued and saved on the next Look, from the timer or from an explicit call.
void ModalDialogWatch::Shoot(const std::string& name)
{
    const QMutexLocker hold(&m_impl->lock);
    m_impl->shots.push_back(name);
    ++m_impl->unsaved;
}

bool ModalDialogWatch::Shooting() const
{
    const QMutexLocker hold(&m_impl->lock);
    return m_impl->unsaved > 0;
}

// A connection of its own is read on the reader thread. moves lists the windows the keyboard came
// into, in order; marksSent and marksRead count marks under lock.
struct KeyboardMovesOnServer::Impl {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // A window of the watch's own, which the marks are sent to.
    xcb_window_t marks = XCB_NONE;
    std::mutex lock;
    std::condition_variable marked;
    std::vector<std::uint32_t> moves;
    std::uint32_t marksSent = 0;
    std::uint32_t marksRead = 0;
    std::thread reader;

    // Bit in a mark's second word that makes Read return after handling it.
    static constexpr std::uint32_t kStop = 1;

    bool Connected() const { return xcb_connection_has_error(connection) == 0; }
    // Sets this connection's event mask on the window to focus changes only.
    void Watch(xcb_window_t window)
    {
        const std::uint32_t events = XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
        xcb_flush(connection);
    }
    // A mark after what the server sent so far: read, everything before it was.
    std::uint32_t SendMark(std::uint32_t flags = 0)
    {
        xcb_client_message_event_t mark{};
        mark.response_type = XCB_CLIENT_MESSAGE;
        mark.format = 32;
        mark.window = marks;
        {
            const std::lock_guard hold(lock);
            mark.data.data32[0] = ++marksSent;
        }
        mark.data.data32[1] = flags;
        xcb_send_event(connection, 0, marks, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&mark));
        xcb_flush(connection);
        return mark.data.data32[0];
    }
    // The keyboard come into the window from outside it (not a move within
    // it, nor the pointer's focus, nor a grab's).
    static bool CameIn(const xcb_focus_in_event_t& in)
    {
        const bool fromOutside = in.detail == XCB_NOTIFY_DETAIL_ANCESTOR || in.detail == XCB_NOTIFY_DETAIL_VIRTUAL ||
                                 in.detail == XCB_NOTIFY_DETAIL_NONLINEAR ||
                                 in.detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL;
        return fromOutside && (in.mode == XCB_NOTIFY_MODE_NORMAL || in.mode == XCB_NOTIFY_MODE_WHILE_GRABBED);
    }
    // Blocks on the connection. Windows created as children of the root are watched from then on.
    // Only focus arrivals that pass CameIn are recorded, by the window that received them, and
    // client messages for other windows are ignored.
    void Read()
    {
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            const int type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                Watch(reinterpret_cast<xcb_create_notify_event_t*>(event)->window);
            } else if (type == XCB_FOCUS_IN) {
                const auto* in = reinterpret_cast<xcb_focus_in_event_t*>(event);
                if (CameIn(*in)) {
                    const std::lock_guard hold(lock);
                    moves.push_back(in->event);
                }
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto* mark = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (mark->window != marks)
                    continue;
                {
                    const std::lock_guard hold(lock);
                    marksRead = mark->data.data32[0];
                }
                marked.notify_all();
                if (mark->data.data32[1] & kStop)
                    return;
            }
        }
        // The connection broke: nothing more comes, and no wait for a mark lasts.
        const std::lock_guard hold(lock);
        // The largest value satisfies every waiter's marksRead >= mark, so no Moves call blocks
        // forever.
        marksRead = UINT32_MAX;
        marked.notify_all();
    }
};

// Without a connection no reader starts, and Moves returns nothing. Substructure events on the
// root report windows created later, and made lists windows that already exist.
KeyboardMovesOnServer::KeyboardMovesOnServer(std::initializer_list<std::uint32_t> made)
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    if (!impl.Connected())
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(impl.connection)).data;
    impl.marks = xcb_generate_id(impl.connection);
    xcb_create_window(impl.connection, XCB_COPY_FROM_PARENT, impl.marks, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(impl.connection, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    for (const std::uint32_t window : made)
        impl.Watch(window);
    // Watching before the server's next request is handled.
    std::free(xcb_get_input_focus_reply(impl.connection, xcb_get_input_focus(impl.connection), nullptr));
    // The reader holds a reference to Impl, which m_impl keeps alive until the destructor has
    // joined it.
    impl.reader = std::thread([&impl] { impl.Read(); });
}

// The stop mark makes Read return; the join comes before the disconnect because the reader still
// uses the connection.
KeyboardMovesOnServer::~KeyboardMovesOnServer()
{
    Impl& impl = *m_impl;
    if (impl.reader.joinable()) {
        impl.SendMark(Impl::kStop);
        impl.reader.join();
    }
    xcb_disconnect(impl.connection);
}

// Sends a mark and waits until the reader has read it, so every focus arrival the server produced
// before the call is included; returns a copy.
std::vector<std::uint32_t> KeyboardMovesOnServer::Moves()
{
    Impl& impl = *m_impl;
    if (!impl.reader.joinable())
        return {};
    const std::uint32_t mark = impl.SendMark();
    std::unique_lock hold(impl.lock);
    impl.marked.wait(hold, [&] { return impl.marksRead >= mark; });
    return impl.moves;
}

// Empty when later was entered, earlier was never entered after later's first arrival, and later
// was the last arrival. Otherwise it names the sequence: moves {later, earlier} gives "the
// keyboard went to: " and then both names in that order. With no moves, the find fails first, so
// back() is never reached.
std::string KeyboardMovesOnServer::UnlessKeptBy(Named later, Named earlier)
{
    const std::vector<std::uint32_t> moves = Moves();
    const auto came = std::find(moves.begin(), moves.end(), later.onServer);
    if (came != moves.end() && std::find(came, moves.end(), earlier.onServer) == moves.end() &&
        moves.back() == later.onServer)
        return {};
    std::string named = "the keyboard went to:";
    for (const std::uint32_t window : moves)
        named += std::string(" ") + (window == later.onServer     ? later.name
                                     : window == earlier.onServer ? earlier.name
                                                                  : "another");
    return named;
}

} // namespace platform::testing
