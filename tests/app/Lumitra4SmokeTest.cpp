// The program itself on an X server (and again under a window manager):
// started on a sample folder made by make_samples, its frame on the screen,
// it shows the folder's thumbnails (the screens are saved as PNGs in the test
// output), turns a raw file clicked in its grid with the tool bar's rotate
// button, marks it, renames it from the grid's context menu in a dialog that
// takes the keys, is drawn and stays in front of the browser clicked behind
// it, answers a delete question with the keys that move its shown focus to
// Cancel and press it, closes when the window system asks
// it to, and then has written its settings file. Then the program's application object, started in this process, shows
// on the X server exactly what the window layer composed, and opens a raw file
// double-clicked in its grid in a review window that develops it live, with
// palettes that stay above the windows they work for; a raw file named at
// start keeps the keyboard in its review window; the review window gets
// the keyboard back after its printer set-up and its about box, and a message
// that arrives while its printer set-up is open comes in front of it. On the
// smallest screen supported (runs of their own) every window, palette and
// dialog opens inside the work area.
#include "platform/core/Core.h"
#include "platform/core/UiServices.h"
#include "platform/testing/CommonDialogs.h"
#include "platform/testing/Display.h"
#include "platform/testing/ProgramLoop.h"
#include "platform/testing/PumpUntil.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "review/frame/ReviewViewLayout.h"
#include "output/CSaveDlg.h"
#include "output/print/CTLM_PrintDlg.h"
#include "review/palettes/CAdjustPalette.h"
#include "review/palettes/CInfoPalette.h"
#include "review/palettes/CPaletteToolNavi.h"
#include "review/palettes/CPaletteToolAdjust.h"
#include "review/palettes/CPaletteToolSetting.h"
#include "shell/app/CAppSettings.h"
#include "shell/browser/CThumbFormView.h"
#include "shell/facade/CTLM_Exif.h"
#include "shell/facade/KVR_DevelopToDIB.h"
#include "shell/facade/KVR_EngineLock.h"
#include "shell/facade/KVR_Manager.h"
#include "engine/colour/TransformColor.h"
#include "shell/app/AppFolders.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/app/CPresetList.h"
#include "toolkit/pictures/PictureFiles.h"
#include "foundation/FPath.h"
#include "platform/afx/AfxPrinters.h"
#include "support/BrowserApp.h"
#include "support/BuildTree.h"
#include "support/PdfRender.h"
#include "support/TestSupport.h"
#include "toolkit/controls/CStringItemDrawer.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using pt::kPatience;
using testsupport::BrowserApp;
using testsupport::TempDir;

// A connection of the test's own to the X server: finds the program's window,
// clicks as the mouse does and asks the window to close, as a window
// manager's close button does.
class WindowSystem {
public:
    WindowSystem() : m_Connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_Connection))
            m_Root = xcb_setup_roots_iterator(xcb_get_setup(m_Connection)).data->root;
    }
    ~WindowSystem() { xcb_disconnect(m_Connection); }

    // The program's mapped top-level windows, bottom to top: the windows the
    // root holds, or under a window manager the client window inside each
    // frame (the one with WM_STATE).
    std::vector<xcb_window_t> MappedTopLevels()
    {
        std::vector<xcb_window_t> mapped;
        for (xcb_window_t child : Children(m_Root)) {
            if (!Mapped(child))
                continue;
            const xcb_window_t window = ClientIn(child, 3).value_or(child);
            const RECT area = Geometry(window);
            if (area.right > 0 && area.bottom > 0) // not a window manager's hidden helper
                mapped.push_back(window);
        }
        return mapped;
    }
    std::optional<xcb_window_t> FindLargestWindow()
    {
        std::optional<xcb_window_t> found;
        long largest = 0;
        for (xcb_window_t window : MappedTopLevels()) {
            const RECT area = Geometry(window);
            const long size = long(area.right - area.left) * (area.bottom - area.top);
            if (size > largest) {
                largest = size;
                found = window;
            }
        }
        return found;
    }
    // The mapped top-level window with that title.
    std::optional<xcb_window_t> FindWindowNamed(const std::string& name)
    {
        for (xcb_window_t window : MappedTopLevels())
            if (Name(window) == name)
                return window;
        return std::nullopt;
    }
    // Whether the server shows the first window above the second: both mapped,
    // the first later in the stacking order (a window manager's frames stack).
    bool Above(xcb_window_t upper, xcb_window_t lower)
    {
        const std::vector<xcb_window_t> mapped = MappedTopLevels();
        const auto up = std::find(mapped.begin(), mapped.end(), upper);
        const auto low = std::find(mapped.begin(), mapped.end(), lower);
        return up != mapped.end() && low != mapped.end() && up > low;
    }
    // The topmost mapped top-level window other than the given ones.
    std::optional<xcb_window_t> FindOtherWindow(std::initializer_list<xcb_window_t> known)
    {
        const std::vector<xcb_window_t> mapped = MappedTopLevels();
        for (auto it = mapped.rbegin(); it != mapped.rend(); ++it)
            if (std::find(known.begin(), known.end(), *it) == known.end())
                return *it;
        return std::nullopt;
    }
    // Where a window lies on the screen.
    RECT Geometry(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_Connection, xcb_get_geometry(m_Connection, window), nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
            xcb_translate_coordinates_reply(m_Connection, xcb_translate_coordinates(m_Connection, window, m_Root, 0, 0),
                                            nullptr),
            &std::free);
        if (!geometry || !origin)
            return {};
        return {origin->dst_x, origin->dst_y, origin->dst_x + geometry->width, origin->dst_y + geometry->height};
    }
    // The window with what the window manager put around it (its frame).
    RECT FrameGeometry(xcb_window_t window)
    {
        for (;;) {
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, window), nullptr), &std::free);
            if (!tree || tree->parent == m_Root || tree->parent == XCB_NONE)
                return Geometry(window);
            window = tree->parent;
        }
    }
    // How many colours the screen shows in a rectangle.
    int Colours(const RECT& area)
    {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(m_Connection,
                                xcb_get_image(m_Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_Root, int16_t(area.left),
                                              int16_t(area.top), uint16_t(area.right - area.left),
                                              uint16_t(area.bottom - area.top), ~0u),
                                nullptr),
            &std::free);
        if (!image)
            return 0;
        const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
        // Filled one by one: built from the pointer range, the vector's
        // inlined release misleads GCC 12 (-Wfree-nonheap-object at -O2).
        const int count = xcb_get_image_data_length(image.get()) / 4;
        std::vector<uint32_t> colours;
        colours.reserve(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            colours.push_back(pixels[i] & 0xffffffu);
        std::sort(colours.begin(), colours.end());
        return int(std::unique(colours.begin(), colours.end()) - colours.begin());
    }
    // The title the desktop shows for a window (its _NET_WM_NAME, UTF-8).
    std::string Name(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
            xcb_get_property_reply(
                m_Connection,
                xcb_get_property(m_Connection, 0, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024), nullptr),
            &std::free);
        if (!name)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                           static_cast<size_t>(xcb_get_property_value_length(name.get())));
    }
    void AskToClose(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("WM_PROTOCOLS");
        event.data.data32[0] = Atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_Connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_Connection);
    }

    // A window's size asked for as another program asks (under a window
    // manager, a request the window manager carries out).
    void Resize(xcb_window_t window, uint32_t width, uint32_t height)
    {
        const uint32_t size[] = {width, height};
        xcb_configure_window(m_Connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(m_Connection);
    }

    // Where the pointer is, and the top-level window (or window manager's
    // frame) the server finds under it.
    std::string PointerReport()
    {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
            xcb_query_pointer_reply(m_Connection, xcb_query_pointer(m_Connection, m_Root), nullptr), &std::free);
        if (!pointer)
            return "no pointer";
        return "pointer at (" + std::to_string(pointer->root_x) + ", " + std::to_string(pointer->root_y) +
               ") buttons 0x" + ToHex(pointer->mask) + " over 0x" + ToHex(pointer->child);
    }
    // The mapped top-level windows, bottom to top, with their titles and
    // places: what a click may have met.
    std::string WindowsReport()
    {
        std::string report;
        for (xcb_window_t window : MappedTopLevels()) {
            const RECT area = FrameGeometry(window);
            report += "\n  0x" + ToHex(window) + " \"" + Name(window) + "\" (" + std::to_string(area.left) + ", " +
                      std::to_string(area.top) + ")-(" + std::to_string(area.right) + ", " +
                      std::to_string(area.bottom) + ")";
        }
        return report;
    }

    // A click at a point of the screen (button 1 left, 3 right).
    void Click(int x, int y, uint8_t button = 1)
    {
        xcb_warp_pointer(m_Connection, XCB_NONE, m_Root, 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
        xcb_test_fake_input(m_Connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_Connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_Connection);
    }
    // A desktop's panel along the top of the screen, as a task bar is: a dock
    // window that reserves its height (_NET_WM_STRUT), which a window manager
    // keeps out of the work area it publishes.
    xcb_window_t AddTopPanel(uint16_t width, uint16_t height)
    {
        const xcb_window_t panel = xcb_generate_id(m_Connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_Connection)).data;
        const uint32_t background[] = {screen->black_pixel};
        xcb_create_window(m_Connection, XCB_COPY_FROM_PARENT, panel, m_Root, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, background);
        const xcb_atom_t dock = Atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_Connection, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                            1, &dock);
        const uint32_t strut[4] = {0, 0, height, 0};
        xcb_change_property(m_Connection, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                            strut);
        const uint32_t partial[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, uint32_t(width - 1), 0, 0};
        xcb_change_property(m_Connection, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, partial);
        // Where it asks to be (USPosition, USSize), which a window manager keeps.
        const uint32_t hints[18] = {1 | 2, 0, 0, width, height};
        xcb_change_property(m_Connection, XCB_PROP_MODE_REPLACE, panel, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(m_Connection, panel);
        xcb_flush(m_Connection);
        return panel;
    }
    // The wheel turned a notch over a point of the screen (down: towards the user).
    void Wheel(int x, int y, bool down) { Click(x, y, down ? 5 : 4); }

    // A key pressed and let go, by its key symbol (Latin-1 letters are their
    // own symbols).
    void Key(uint32_t symbol)
    {
        const uint8_t code = KeyCodeOf(symbol);
        xcb_test_fake_input(m_Connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_Connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_Connection);
    }
    void Type(const std::string& lowercase)
    {
        for (char c : lowercase)
            Key(static_cast<uint8_t>(c));
    }

private:
    static std::string ToHex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%x", value);
        return text;
    }
    xcb_atom_t Atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_Connection,
                                  xcb_intern_atom(m_Connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    std::vector<xcb_window_t> Children(xcb_window_t window)
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, window), nullptr), &std::free);
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
    }
    // The client window a window manager's frame holds (it carries WM_STATE).
    std::optional<xcb_window_t> ClientIn(xcb_window_t window, int depth)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> state(
            xcb_get_property_reply(
                m_Connection, xcb_get_property(m_Connection, 0, window, Atom("WM_STATE"), XCB_ATOM_ANY, 0, 1), nullptr),
            &std::free);
        if (state && state->type != XCB_ATOM_NONE)
            return window;
        if (depth == 0)
            return std::nullopt;
        for (xcb_window_t child : Children(window))
            if (std::optional<xcb_window_t> client = ClientIn(child, depth - 1))
                return client;
        return std::nullopt;
    }
    bool Mapped(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(m_Connection, xcb_get_window_attributes(m_Connection, window), nullptr),
            &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    uint8_t KeyCodeOf(uint32_t symbol)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_Connection);
        const int first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(
                m_Connection,
                xcb_get_keyboard_mapping(m_Connection, static_cast<xcb_keycode_t>(first), static_cast<uint8_t>(count)),
                nullptr),
            &std::free);
        if (!mapping)
            return 0;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int perCode = mapping->keysyms_per_keycode;
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < perCode; ++j)
                if (symbols[i * perCode + j] == symbol)
                    return static_cast<uint8_t>(first + i);
        return 0;
    }

    xcb_connection_t* m_Connection;
    xcb_window_t m_Root = 0;
};

constexpr uint32_t kKeyDown = 0xff54;
constexpr uint32_t kKeyReturn = 0xff0d;

// Pictures of the sample JPEGs: their red quarters.
int RedPixels(const pt::PixelImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const COLORREF pixel = pt::PixelAt(image, x, y);
            if (GetRValue(pixel) > 200 && GetGValue(pixel) < 60 && GetBValue(pixel) < 60)
                ++count;
        }
    return count;
}

// The extent of what the grid's first cell shows below its badge row: the
// picture, told from the cell's white.
SIZE FirstPictureExtent(const pt::PixelImage& image)
{
    RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 128; y < 229 && y < image.height; ++y)
        for (int x = 276; x < 385 && x < image.width; ++x) {
            const COLORREF pixel = pt::PixelAt(image, x, y);
            if (GetRValue(pixel) > 240 && GetGValue(pixel) > 240 && GetBValue(pixel) > 240)
                continue;
            box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                   std::max<LONG>(box.bottom, y + 1)};
        }
    if (box.right < box.left)
        return SIZE{0, 0};
    return SIZE{box.right - box.left, box.bottom - box.top};
}

// Whether the grid's first cell, its badge row included, shows otherwise in
// two screens of the window.
bool FirstCellDiffers(const pt::PixelImage& a, const pt::PixelImage& b)
{
    for (int y = 96; y < 229 && y < a.height && y < b.height; ++y)
        for (int x = 276; x < 385 && x < a.width && x < b.width; ++x)
            if (pt::PixelAt(a, x, y) != pt::PixelAt(b, x, y))
                return true;
    return false;
}

// ---- What a desktop asks of the program, with or without a window manager

// The main window's frame, title bar included, lies on the screen.
void ExpectFrameOnScreen(WindowSystem& server, xcb_window_t window)
{
    const RECT frame = server.FrameGeometry(window);
    EXPECT_GE(frame.left, 0);
    EXPECT_GE(frame.top, 0) << "the title bar is on the screen";
    EXPECT_LE(frame.right, 1920);
    EXPECT_LE(frame.bottom, 1080);
}

// How often a test that serves the program looks at its windows on the
// server, and at the screen or a file (a grab of a large area, which costs).
constexpr std::chrono::milliseconds kLookAtWindows{100};
constexpr std::chrono::milliseconds kLookAtTheScreen{500};

// Serves the program's window system until the condition holds, looked at
// every `lookEvery` (a screen grab costs), or the patience is over; whether
// it held.
bool WaitUntil(pt::ProgramRun& program, const std::function<bool()>& holds,
               std::chrono::milliseconds lookEvery = std::chrono::milliseconds(50))
{
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        program.WaitFor("\x01", static_cast<int>(lookEvery.count()));
    }
    return true;
}

// A dialog that opened shows its controls (once drawn): its area is not one colour.
void ExpectControlsDrawn(pt::ProgramRun& program, WindowSystem& server, xcb_window_t dialog, const char* what)
{
    const auto colours = [&] { return server.Colours(server.Geometry(dialog)); };
    (void)WaitUntil(program, [&] { return colours() > 2; });
    EXPECT_GT(colours(), 2) << what << " is drawn";
}

// The longest run, along any row of a picture, of pixels that are white and
// not white by turns: the dotted frame a button shows round its focus.
int LongestDottedRun(const pt::PixelImage& image)
{
    int longest = 0;
    for (int y = 0; y < image.height; ++y) {
        int run = 0;
        for (int x = 1; x < image.width; ++x) {
            const bool white = pt::PixelAt(image, x, y) == RGB(255, 255, 255);
            const bool before = pt::PixelAt(image, x - 1, y) == RGB(255, 255, 255);
            run = white != before ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// Which half of a message box shows the focus frame: -1 the left (its first
// button), 1 the right (its second), 0 neither or both.
int FocusShownIn(const pt::PixelImage& box)
{
    pt::PixelImage half[2];
    for (int side = 0; side < 2; ++side) {
        half[side].width = box.width / 2;
        half[side].height = box.height;
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width / 2; ++x)
                half[side].argb.push_back(box.argb[size_t(y) * size_t(box.width) + size_t(side * box.width / 2 + x)]);
    }
    const bool left = LongestDottedRun(half[0]) >= 40, right = LongestDottedRun(half[1]) >= 40;
    return left == right ? 0 : left ? -1 : 1;
}

std::string ShotName(const std::string& name);

// The keys reach a message box that opened, wherever the pointer is, and it
// shows where they go: the question whether to delete the selected file
// opens with the focus shown on OK; Tab moves it, shown, to Cancel, which
// Return then presses. The file stays.
void AnswerADeleteQuestionWithTheKeyboard(pt::ProgramRun& program, WindowSystem& server, xcb_window_t window,
                                          const fs::path& file)
{
    constexpr uint32_t kKeyDelete = 0xffff;
    constexpr uint32_t kKeyTab = 0xff09;
    server.Key(kKeyDelete);
    std::optional<xcb_window_t> box;
    (void)WaitUntil(
        program, [&] { return (box = server.FindOtherWindow({window})).has_value(); }, kLookAtWindows);
    ASSERT_TRUE(box) << "no question before deleting";
    ExpectControlsDrawn(program, server, *box, "the message box");
    const pt::PixelImage opened = pt::GrabScreen(server.Geometry(*box));
    pt::SavePng(opened, ShotName("lumitra4-delete-question"));
    EXPECT_EQ(FocusShownIn(opened), -1) << "the focus shown on OK as the box opens";
    server.Key(kKeyTab);
    // The box repaints a moment after the key, later on a loaded machine:
    // looked at again until the move shows.
    pt::PixelImage tabbed;
    (void)WaitUntil(
        program,
        [&] {
            tabbed = pt::GrabScreen(server.Geometry(*box));
            return FocusShownIn(tabbed) == 1;
        },
        kLookAtWindows);
    pt::SavePng(tabbed, ShotName("lumitra4-delete-question-tab"));
    EXPECT_EQ(FocusShownIn(tabbed), 1) << "Tab moves the focus, shown, to Cancel";
    server.Key(kKeyReturn);
    (void)WaitUntil(
        program, [&] { return !server.FindOtherWindow({window}); }, kLookAtWindows);
    EXPECT_FALSE(server.FindOtherWindow({window})) << "Return answers the question";
    EXPECT_TRUE(fs::exists(file)) << "Return pressed Cancel: nothing deleted";
}

// Nothing painted on a device of no size, or otherwise misused Qt's painter,
// while the program ran: each such warning is a failure.
void ExpectNoPainterWarnings(const std::string& output)
{
    for (size_t at = output.find("QPainter"); at != std::string::npos; at = output.find("QPainter", at + 1))
        ADD_FAILURE() << output.substr(at, output.find('\n', at) - at);
}
void ExpectNoPainterWarnings(const std::vector<std::string>& warnings)
{
    for (const std::string& warning : warnings)
        if (warning.find("QPainter") != std::string::npos)
            ADD_FAILURE() << warning;
}

// A home of the test's own (settings and the instance lock) with a sample
// folder made by make_samples.
struct SampleHome {
    TempDir home;
    TempDir runtime{testsupport::SocketTempBase()}; // private (0700), as a runtime folder is
    fs::path samples = home.Path() / "samples";
    bool made = false;
    std::string output;

    SampleHome()
    {
        fs::create_directories(home.Path() / "config");
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.Str().c_str(), 1);
        pt::ProgramRun make({MAKE_SAMPLES_PROGRAM, samples.string(), "small"});
        made = make.Finish() == 0;
        output = make.Output();
    }
};

// The part of a screen grab a client rectangle of a window covers.
RECT ScreenRectOf(HWND hwnd, const RECT& client)
{
    POINT topLeft{client.left, client.top};
    ::ClientToScreen(hwnd, &topLeft);
    return {topLeft.x, topLeft.y, topLeft.x + (client.right - client.left), topLeft.y + (client.bottom - client.top)};
}

// The program's latency trace of the run, in the test's own temporary folder:
// its input lines tell what became of a click that did nothing. Set before the
// first event, since the trace looks at its file once.
const std::string kTracePath = [] {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || std::getenv("LUMITRA_TRACE"))
        return std::string();
    const std::string path = std::string(folder) + "/lumitra4-smoke-trace.txt";
    std::error_code ignored;
    fs::remove(path, ignored); // an earlier run's
    ::setenv("LUMITRA_TRACE", path.c_str(), 1);
    return path;
}();

// The trace goes when every case passed; a failed run keeps it to be read.
class TraceRemoval : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::error_code ignored;
        if (!kTracePath.empty() && ::testing::UnitTest::GetInstance()->Passed())
            fs::remove(kTracePath, ignored);
    }
};
[[maybe_unused]] ::testing::Environment* const g_traceRemoval = ::testing::AddGlobalTestEnvironment(new TraceRemoval);

// The last input events the trace holds (none when the run is not traced).
std::string LastInputsTraced(int count)
{
    std::ifstream trace(kTracePath);
    std::deque<std::string> inputs;
    for (std::string line; std::getline(trace, line);) {
        if (line.find(" input") == std::string::npos)
            continue;
        inputs.push_back(line);
        if (int(inputs.size()) > count)
            inputs.pop_front();
    }
    std::string text;
    for (const std::string& line : inputs)
        text += "\n  " + line;
    return text;
}

// The screenshots of a run, named for the run with or without a window manager.
std::string ShotName(const std::string& name)
{
    return name + (pt::WindowManagerRunning() ? "-wm.png" : ".png");
}

// Every case runs on the X server in a sample home of its own; the cases
// after the first start the program's application object in this process
// (so that the window layer's own composite and the review windows can be
// looked at) and share its steps.
class Lumitra4Smoke : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = pt::StartOnDisplay(false); !why.empty())
            GTEST_SKIP() << why;
        home.emplace();
        ASSERT_TRUE(home->made) << home->output;
    }

    // The application object started on a folder or a file, with the
    // program's data folder (texts, pictures, colour profiles) found as the
    // program finds it.
    void StartApp(const fs::path& argument)
    {
        SetAppProgramPath(testsupport::BuildTreeProgramPath());
        SetColorProfileProgramPath(testsupport::BuildTreeProgramPath());
        app.emplace();
        app->SetArguments({"-Embedding", argument.string()});
        ASSERT_TRUE(app->InitInstance());
        main = app->Frame();
    }
    // The application on the sample folder, its frame shown and its grid's
    // thumbnails in.
    void ShowSamples()
    {
        ASSERT_NO_FATAL_FAILURE(StartApp(home->samples));
        browser = dynamic_cast<CThumbFormView*>(app->Pane()->GetPaneWnd());
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(pt::WaitUntilExposed(main->GetSafeHwnd()));
        ASSERT_TRUE(pt::PumpUntil([&] { return !app->Pane()->IsLoading(); }, kPatience, "the thumbnails"));
    }
    // The grid's item of the file named, or -1.
    static int IndexOfFile(CTLM_ThumbnailWnd& grid, const std::string& name)
    {
        int index = -1;
        for (int i = 0; i < grid.GetItemCount(); ++i)
            if (grid.GetItem(i)->m_FileName.GetAscii() == name)
                index = i;
        return index;
    }
    // A double click on the item's picture, as the user gives it: where it clicked.
    RECT DoubleClickPicture(CTLM_ThumbnailWnd& grid, int index)
    {
        const RECT cell = ScreenRectOf(grid.GetSafeHwnd(), grid.GetItemPictRect(index));
        server->Click((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        server->Click((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        return cell;
    }
    // A sample double-clicked in the grid, as the user opens it: its review
    // window, the picture developed.
    void OpenFromGrid(const std::string& name)
    {
        CTLM_ThumbnailWnd& grid = browser->GetGrid();
        const int index = IndexOfFile(grid, name);
        ASSERT_GE(index, 0);
        server.emplace();
        const RECT cell = DoubleClickPicture(grid, index);
        ASSERT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() > 0; }, kPatience, "a review window"))
            << WhatTheDoubleClickMet(grid, index, cell);
        ASSERT_NO_FATAL_FAILURE(TakeTheReviewWindow());
        ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "the picture developed"));
    }
    // What the program and the server showed when a double click in the grid
    // opened nothing.
    std::string WhatTheDoubleClickMet(CTLM_ThumbnailWnd& grid, int index, const RECT& clicked)
    {
        const RECT now = ScreenRectOf(grid.GetSafeHwnd(), grid.GetItemPictRect(index));
        const auto text = [](const RECT& r) {
            std::ostringstream out;
            out << '(' << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ')';
            return out.str();
        };
        const std::string shot =
            pt::SavePng(pt::GrabScreen({0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}),
                        ShotName("lumitra4-double-click-opened-nothing"));
        return "the picture clicked at " + text(clicked) + ", now at " + text(now) + "; " +
               std::to_string(grid.GetSelectedCount()) + " selected, anchor " + std::to_string(grid.GetAnchor()) +
               " (item " + std::to_string(index) + "); " + std::to_string(main->GetReviewFrameCount()) +
               " review windows; the browser " + (::GetActiveWindow() == main->GetSafeHwnd() ? "active" : "inactive") +
               (main->IsWindowEnabled() ? "" : ", disabled") + "; " + server->PointerReport() +
               "; windows:" + server->WindowsReport() + "\nthe screen: " + shot +
               "\nthe last inputs:" + LastInputsTraced(12);
    }
    // The one review window the program opened.
    void TakeTheReviewWindow()
    {
        ASSERT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() == 1; }, kPatience, "a review window"));
        frame = dynamic_cast<CReviewFrame*>(main->GetReviewFrame(0)->GetFrameWnd());
        ASSERT_NE(frame, nullptr);
        view = frame->GetView();
    }
    bool Developed() const { return view->IsImageReady() && !view->Develop().IsWorkerRunning(); }
    // The review window closed as the user closes it.
    void CloseTheReviewWindow()
    {
        frame->PostMessage(WM_CLOSE);
        ASSERT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() == 0; }, kPatience, "no review window"));
    }

    std::optional<SampleHome> home;
    std::optional<BrowserApp> app;
    CMainFrame* main = nullptr;
    CThumbFormView* browser = nullptr;
    std::optional<WindowSystem> server;
    CReviewFrame* frame = nullptr;
    CReviewFormView* view = nullptr;
};

TEST_F(Lumitra4Smoke, ShowsASampleFolderTurnsMarksAndRenamesARawFileAndWritesItsSettingsWhenClosed)
{
    const fs::path& samples = home->samples;

    pt::ProgramRun program({LUMITRA_PROGRAM, "-Embedding", samples.string()});
    WindowSystem server;
    std::optional<xcb_window_t> window;
    (void)WaitUntil(
        program, [&] { return (window = server.FindLargestWindow()).has_value(); }, kLookAtWindows);
    ASSERT_TRUE(window) << program.Output();
    (void)pt::WaitForWindowManager(); // framed by a window manager, when there is one
    const RECT area = server.Geometry(*window);
    ExpectFrameOnScreen(server, *window);
    pt::PixelImage screen;
    (void)WaitUntil( // until the JPEGs' thumbnails are in
        program,
        [&] {
            screen = pt::GrabScreen(area);
            return RedPixels(screen) > 3 * 500;
        },
        kLookAtTheScreen);
    pt::SavePng(screen, "lumitra4-browser.png");
    EXPECT_GT(RedPixels(screen), 3 * 500) << "the thumbnails of the sample JPEGs";

    // Select the first raw file (the grid's first picture, sorted by name)
    // and turn it: it turns in place among the file changes.
    fs::path raw;
    for (const auto& entry : fs::directory_iterator(samples))
        if (entry.path().extension() == ".kvr" && entry.path().filename().string().rfind("daylight-iso100-", 0) == 0)
            raw = entry.path();
    ASSERT_FALSE(raw.empty());
    const std::string before = testsupport::ReadFileBytes(raw);
    // Points in the window, as the browser lays out its grid and tool bar.
    constexpr POINT kFirstPicture{330, 165};
    constexpr POINT kRotateButton{323, 53};
    // The rotate button's picture, as it shows with nothing selected; once a
    // still picture is selected it shows enabled, a moment after the click
    // that selected it (the buttons follow the selection's news).
    const RECT rotateIcon{area.left + kRotateButton.x - 6, area.top + kRotateButton.y - 6,
                          area.left + kRotateButton.x + 6, area.top + kRotateButton.y + 6};
    const pt::PixelImage rotateDisabled = pt::GrabScreen(rotateIcon);
    const auto selectFirstPicture = [&] {
        server.Click(area.left + kFirstPicture.x, area.top + kFirstPicture.y);
        return WaitUntil(program, [&] { return pt::GrabScreen(rotateIcon).argb != rotateDisabled.argb; });
    };
    EXPECT_TRUE(selectFirstPicture()) << "the rotate button shows enabled once the raw file is selected";
    server.Click(area.left + kRotateButton.x, area.top + kRotateButton.y);
    const bool turned = WaitUntil(
        program, [&] { return testsupport::ReadFileBytes(raw) != before; }, kLookAtTheScreen);
    EXPECT_TRUE(turned) << "the raw file was not turned";
    // The screen once the grid's first picture shows tall, or after the patience.
    const auto screenOnceFirstPictureIsTall = [&] {
        pt::PixelImage shot;
        (void)WaitUntil(program, [&] {
            shot = pt::GrabScreen(area);
            const SIZE extent = FirstPictureExtent(shot);
            return extent.cy > extent.cx;
        });
        return shot;
    };
    // Until the browser has brought the turned file's item up to date.
    const pt::PixelImage rotated = screenOnceFirstPictureIsTall();
    pt::SavePng(rotated, "lumitra4-rotated.png");
    const SIZE wide = FirstPictureExtent(screen);
    const SIZE tall = FirstPictureExtent(rotated);
    EXPECT_GT(wide.cx, wide.cy) << "the raw file's thumbnail before it turns";
    EXPECT_GT(tall.cy, tall.cx) << "the grid shows the turned thumbnail";

    // Mark it: the mark is written into the file, and the grid, which reads
    // the file again, shows it.
    constexpr POINT kMarkButton{441, 53};
    const std::string unmarked = testsupport::ReadFileBytes(raw);
    const pt::PixelImage beforeTheMark = pt::GrabScreen(area);
    server.Click(area.left + kMarkButton.x, area.top + kMarkButton.y);
    const bool marked = WaitUntil(
        program, [&] { return testsupport::ReadFileBytes(raw) != unmarked; }, kLookAtTheScreen);
    EXPECT_TRUE(marked) << "the raw file was not marked";
    pt::PixelImage markShown;
    (void)WaitUntil(program, [&] {
        markShown = pt::GrabScreen(area);
        return FirstCellDiffers(markShown, beforeTheMark);
    });
    pt::SavePng(markShown, "lumitra4-marked.png");

    // Rename it from the grid's context menu: its third item, after the two
    // that open it in a review window, is "Rename...", whose dialog offers
    // the name without its extension, all of it selected, so typing replaces it.
    const std::string markedBytes = testsupport::ReadFileBytes(raw);
    server.Click(area.left + kFirstPicture.x, area.top + kFirstPicture.y, 3);
    std::optional<xcb_window_t> menu;
    (void)WaitUntil(
        program, [&] { return (menu = server.FindOtherWindow({*window})).has_value(); }, kLookAtWindows);
    ASSERT_TRUE(menu) << "no context menu";
    for (int item = 0; item < 3; ++item)
        server.Key(kKeyDown);
    server.Key(kKeyReturn);
    std::optional<xcb_window_t> dialog;
    (void)WaitUntil(
        program,
        [&] {
            return (dialog = server.FindOtherWindow({*window, *menu})).has_value();
        },
        kLookAtWindows);
    ASSERT_TRUE(dialog) << "no rename dialog";
    ExpectControlsDrawn(program, server, *dialog, "the rename dialog");
    EXPECT_EQ(server.Name(*dialog), "Rename") << "the dialog's own title on the desktop";
    // A click on the browser behind the dialog, on its folder tree: the
    // dialog stays in front of it and keeps the keyboard.
    constexpr POINT kFolderTree{40, 300};
    server.Click(area.left + kFolderTree.x, area.top + kFolderTree.y);
    (void)pt::WaitForWindowManager();
    const auto inFront = [&] {
        const auto shown = server.MappedTopLevels();
        return !shown.empty() && shown.back() == *dialog;
    };
    (void)WaitUntil(program, inFront);
    ASSERT_FALSE(server.MappedTopLevels().empty());
    EXPECT_EQ(server.MappedTopLevels().back(), *dialog) << "the rename dialog stays in front of the browser";
    server.Type("alpine"); // sorts first among the raw files
    server.Key(kKeyReturn);
    const fs::path renamed = samples / "alpine.kvr";
    (void)WaitUntil(
        program, [&] { return fs::exists(renamed); }, kLookAtWindows);
    std::string rawNames;
    for (const auto& entry : fs::directory_iterator(samples))
        if (entry.path().extension() == ".kvr")
            rawNames.append(1, ' ').append(entry.path().filename().string());
    EXPECT_TRUE(fs::exists(renamed)) << "the raw file was not renamed; the raw files:" << rawNames;
    EXPECT_FALSE(fs::exists(raw));
    if (fs::exists(renamed)) {
        EXPECT_EQ(testsupport::ReadFileBytes(renamed), markedBytes) << "a rename changes no byte";
    }
    // The renamed file, first by name once the folder is listed again.
    const pt::PixelImage afterRename = screenOnceFirstPictureIsTall();
    pt::SavePng(afterRename, "lumitra4-renamed.png");
    EXPECT_GT(FirstPictureExtent(afterRename).cy, FirstPictureExtent(afterRename).cx)
        << "the renamed file, first by name, shows turned";

    EXPECT_TRUE(selectFirstPicture()) << "the rotate button shows enabled once the renamed file is selected";
    AnswerADeleteQuestionWithTheKeyboard(program, server, *window, renamed);

    server.AskToClose(*window);
    EXPECT_EQ(program.Finish(), 0) << program.Output();
    ExpectNoPainterWarnings(program.Output());
    EXPECT_TRUE(fs::exists(home->home.Path() / "config" / "Lumitra" / "TLumitra.ini"));
}

// The pixels that differ by more than a step of rounding in some channel;
// the difference picture shows them in magenta over the dimmed screen.
int CountDifferences(const pt::PixelImage& screen, const pt::PixelImage& composite, pt::PixelImage* picture)
{
    if (screen.width != composite.width || screen.height != composite.height)
        return screen.width * screen.height;
    *picture = screen;
    int differing = 0;
    for (size_t i = 0; i < screen.argb.size(); ++i) {
        const uint32_t a = screen.argb[i];
        const uint32_t b = composite.argb[i];
        bool differs = false;
        for (int shift = 0; shift < 24; shift += 8)
            differs = differs || std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 1;
        differing += differs ? 1 : 0;
        picture->argb[i] = differs ? 0xffff00ffu : 0xff000000u | ((a >> 1) & 0x7f7f7fu);
    }
    return differing;
}

TEST_F(Lumitra4Smoke, TheScreenShowsWhatTheWindowLayerComposed)
{
    ASSERT_NO_FATAL_FAILURE(StartApp(home->samples));
    IThumbPane* pane = app->Pane();
    ASSERT_NE(pane, nullptr);
    const HWND frame = main->GetSafeHwnd();
    ASSERT_TRUE(pt::WaitUntilExposed(frame));
    EXPECT_TRUE(pt::PumpUntil([&] { return !pane->IsLoading(); }, kPatience, "the thumbnails"));

    RECT client{};
    ::GetClientRect(frame, &client);
    POINT origin{0, 0};
    ::ClientToScreen(frame, &origin);
    const RECT onScreen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    pt::PixelImage screen, composite, difference;
    int differing = -1;
    (void)pt::PumpUntil( // until Qt has presented the last paint
        [&] {
            screen = pt::GrabScreen(onScreen);
            composite = pt::GrabClient(frame);
            differing = CountDifferences(screen, composite, &difference);
            return differing == 0;
        },
        kPatience, "the screen showing the composite");
    pt::SavePng(screen, "lumitra4-screen.png");
    pt::SavePng(composite, "lumitra4-composite.png");
    pt::SavePng(difference, "lumitra4-difference.png");
    EXPECT_GT(RedPixels(composite), 3 * 500) << "the composite shows the sample JPEGs";
    EXPECT_EQ(differing, 0) << "of " << screen.width << "x" << screen.height << " pixels";

    app->CloseFrame();
    app->ExitInstance();
}

// The mean of a grab's red, green and blue levels.
double MeanLevel(const pt::PixelImage& image)
{
    double sum = 0;
    for (uint32_t pixel : image.argb)
        sum += ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff);
    return image.argb.empty() ? 0 : sum / (3.0 * image.argb.size());
}

// The mean difference of each channel between a grab and a bottom-up 24-bit
// picture of the same size (a pixel more or less at the edges from rounding).
double MeanDifference(const pt::PixelImage& screen, const CET_Dib& picture)
{
    if (std::abs(screen.width - picture.GetWidth()) > 1 || std::abs(screen.height - picture.GetHeight()) > 1)
        return 255;
    const int width = std::min(screen.width, picture.GetWidth()) - 1;
    const int height = std::min(screen.height, picture.GetHeight()) - 1;
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF a = pt::PixelAt(screen, x, y);
            const int b = picture.GetPixel(x, y);
            sum += std::abs(int(GetRValue(a)) - int(GetRValue(b))) + std::abs(int(GetGValue(a)) - int(GetGValue(b))) +
                   std::abs(int(GetBValue(a)) - int(GetBValue(b)));
        }
    return sum / (3.0 * width * height);
}

// The mean difference of each channel between two pictures of the same size.
double MeanDibDifference(const CET_Dib& a, const CET_Dib& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            const int p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            sum += std::abs(int(GetRValue(p)) - int(GetRValue(q))) + std::abs(int(GetGValue(p)) - int(GetGValue(q))) +
                   std::abs(int(GetBValue(p)) - int(GetBValue(q)));
        }
    return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

// What the program asked of the screen is done: its messages and paints
// handled and, under a window manager, the frames and stacking they brought
// about, and what the program did about those in turn.
void Settle()
{
    pt::SettleWithTheWindowManager();
}

// What the desktop shows as a top-level window's title, once the server has
// the expected one (or after the patience).
std::string TitleOnDesktop(HWND top, const std::string& expected)
{
    std::string name;
    (void)pt::PumpUntil([&] { return (name = pt::WindowNameOnServer(top)) == expected; }, kPatience,
                        "the title on the desktop");
    return name;
}

// The window's image developed by the facade at a size with the window's
// current settings into sRGB, or null.
std::unique_ptr<CET_Dib> DevelopAsTheWindow(CReviewFrame& frame, int width, int height)
{
    std::unique_ptr<CET_FilterData> slot(frame.GetSlotSettings(frame.GetCurrentSlot()));
    KVREngineLockScope engine;
    CKVR_ImageHandle* handle = KVR_OpenHandle(frame.GetImagePath().GetText());
    if (!handle)
        return nullptr;
    KVR_SetColorSpace(handle, 2);
    BITMAPINFOHEADER header{};
    BYTE* bits = KVR_DevelopRegionToDIB(handle, &header, width, height, RECT{0, 0, width, height},
                                        dynamic_cast<CKVR_FilterData*>(slot.get()), nullptr, nullptr);
    std::unique_ptr<CET_Dib> picture(KVR_WrapInBitmap(header, bits));
    KVR_CloseHandle(handle);
    return picture;
}

// A child control's centre on the screen.
POINT CentreOf(HWND control)
{
    RECT client{};
    ::GetClientRect(control, &client);
    const RECT screen = ScreenRectOf(control, client);
    return {(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
}

void PlaceTheBrowserAside(CMainFrame& main)
{
    main.SetWindowPos(nullptr, 820, 380, 1000, 650, SWP_NOZORDER | SWP_NOACTIVATE);
    (void)pt::PumpUntil(
        [&] {
            RECT placed{};
            main.GetWindowRect(&placed);
            return pt::FrameOnServer(main.GetSafeHwnd()) == placed;
        },
        kPatience, "the browser where it was put");
}

// A person opens one picture after another from the grid with a double
// click, closing each review window before the next: every double click
// opens the file clicked, at once.
TEST_F(Lumitra4Smoke, EveryDoubleClickOnAThumbnailOpensItsFile)
{
    constexpr int kDoubleClicks = 30;
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    PlaceTheBrowserAside(*main);
    const std::vector<std::string> names = {"IMG_0001.JPG", "daylight-iso100-480x360.kvr", "IMG_0003.JPG",
                                            "tungsten-iso100-480x360.kvr"};
    server.emplace();
    CTLM_ThumbnailWnd& grid = browser->GetGrid();
    for (int n = 0; n < kDoubleClicks; ++n) {
        const std::string& name = names[static_cast<std::size_t>(n) % names.size()];
        SCOPED_TRACE(std::to_string(n) + ": " + name);
        ASSERT_TRUE(pt::WaitUntilActive(main->GetSafeHwnd())) << "the browser has the keyboard again";
        const int index = IndexOfFile(grid, name);
        ASSERT_GE(index, 0);
        const RECT cell = DoubleClickPicture(grid, index);
        ASSERT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() > 0; }, kPatience, "a review window"))
            << WhatTheDoubleClickMet(grid, index, cell);
        ASSERT_NO_FATAL_FAILURE(TakeTheReviewWindow());
        EXPECT_EQ(frame->GetImagePath().GetAscii(), (home->samples / name).string());
        ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    }
    app->CloseFrame();
    app->ExitInstance();
}

TEST_F(Lumitra4Smoke, ARawFileDoubleClickedOpensInAReviewWindowThatDevelopsItLive)
{
    pt::RecordQtWarnings();
    ASSERT_NO_FATAL_FAILURE(ShowSamples());

    // Double-click the first raw file's picture in the grid.
    const std::string first = "daylight-iso100-480x360.kvr";
    const std::string second = "daylight-iso800-auto-480x360.kvr";
    ASSERT_NO_FATAL_FAILURE(OpenFromGrid(first));
    WindowSystem& server = *this->server;
    EXPECT_EQ(frame->GetImagePath().GetAscii(), (home->samples / first).string());
    ASSERT_TRUE(pt::WaitUntilExposed(frame->GetSafeHwnd()));
    // The desktop (a task bar) tells the window by its file.
    EXPECT_EQ(TitleOnDesktop(frame->GetSafeHwnd(), "Lumitra4 - " + first), "Lumitra4 - " + first);

    // The pane shows what the facade develops of the file at the same size.
    CReviewImageWnd& pane = view->GetPane();
    // What the screen shows of the picture once it holds (Qt presents the
    // last paint a little later), or after the patience.
    const auto shownPicture = [&](const std::function<bool(const pt::PixelImage&)>& holds) {
        pt::PixelImage seen;
        (void)pt::PumpUntil(
            [&] {
                seen = pt::GrabScreen(ScreenRectOf(pane.GetSafeHwnd(), pane.ImageToClient(pane.GetImageRect())));
                return holds(seen);
            },
            kPatience, "the picture on the screen");
        return seen;
    };
    const ReviewDevelopParam& job = view->Develop().Job();
    ASSERT_NE(job.developedPicture, nullptr);
    const int width = job.developedPicture->GetWidth(), height = job.developedPicture->GetHeight();
    const std::unique_ptr<CET_Dib> reference = DevelopAsTheWindow(*frame, width, height);
    ASSERT_NE(reference, nullptr);
    pt::PixelImage developed =
        shownPicture([&](const pt::PixelImage& seen) { return MeanDifference(seen, *reference) < 2.0; });
    pt::SavePng(developed, "lumitra4-review-picture.png");
    EXPECT_LT(MeanDifference(developed, *reference), 2.0)
        << "the window shows the facade's development (" << width << " x " << height << ")";
    RECT frameClient{};
    ::GetClientRect(frame->GetSafeHwnd(), &frameClient);
    pt::SavePng(pt::GrabScreen(ScreenRectOf(frame->GetSafeHwnd(), frameClient)), "lumitra4-review.png");

    // The adjustment palette opens from the view's button and follows the window.
    const POINT paletteButton = CentreOf(::GetDlgItem(view->GetSafeHwnd(), ReviewView::kAdjustPalette));
    server.Click(paletteButton.x, paletteButton.y);
    ASSERT_TRUE(
        pt::PumpUntil([] { return CAdjustPalette::GetInstance() != nullptr; }, kPatience, "the adjustment palette"));
    CAdjustPalette* palette = CAdjustPalette::GetInstance();
    ASSERT_TRUE(pt::WaitUntilExposed(palette->GetSafeHwnd()));
    EXPECT_EQ(palette->GetPath(), frame->GetImagePath());
    // Beside the review window, as the user would put it, so that clicks reach the window.
    palette->SetWindowPos(nullptr, 1000, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The server moves it later; on a busy machine a click sent at once would
    // land where the palette was.
    (void)pt::PumpUntil(
        [&] {
            RECT placed{};
            palette->GetWindowRect(&placed);
            return pt::FrameOnServer(palette->GetSafeHwnd()) == placed;
        },
        kPatience, "the palette where it was put");

    // A page step of the exposure slider (a click right of its thumb) makes
    // the picture brighter.
    const double before = MeanLevel(developed);
    CWnd* tone = palette->GetPanel(CAdjustPalette::kTonePanel);
    ASSERT_NE(tone, nullptr);
    const HWND exposure = ::GetDlgItem(tone->GetSafeHwnd(), CPaletteToolAdjust::kFirstSliderId);
    RECT track{};
    ::GetClientRect(exposure, &track);
    const RECT trackOnScreen = ScreenRectOf(exposure, track);
    server.Click(trackOnScreen.right - (trackOnScreen.right - trackOnScreen.left) / 5,
                 (trackOnScreen.top + trackOnScreen.bottom) / 2);
    ASSERT_TRUE(pt::PumpUntil([&] { return frame->GetCurrentSlot() == 3; }, kPatience, "the slider's settings"));
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "the brighter picture developed"));
    std::unique_ptr<CET_FilterData> custom(frame->GetSlotSettings(3));
    EXPECT_GT(custom->m_nExposure, 0);
    const pt::PixelImage brighter =
        shownPicture([&](const pt::PixelImage& seen) { return MeanLevel(seen) > before + 10; });
    pt::SavePng(brighter, "lumitra4-review-brighter.png");
    EXPECT_GT(MeanLevel(brighter), before + 10) << "exposure " << custom->m_nExposure;
    RECT paletteClient{};
    ::GetClientRect(palette->GetSafeHwnd(), &paletteClient);
    pt::SavePng(pt::GrabScreen(ScreenRectOf(palette->GetSafeHwnd(), paletteClient)), "lumitra4-review-palette.png");

    // The loupe: a magnified region under the pointer.
    const POINT loupeButton = CentreOf(::GetDlgItem(view->GetSafeHwnd(), ReviewView::kLoupe));
    server.Click(loupeButton.x, loupeButton.y);
    ASSERT_TRUE(pt::PumpUntil([&] { return view->GetLoupe(nullptr) != FALSE; }, kPatience, "the loupe"));
    const CRect shown = pane.ImageToClient(pane.GetImageRect());
    const RECT shownOnScreen = ScreenRectOf(pane.GetSafeHwnd(), shown);
    const POINT over{(shownOnScreen.left + shownOnScreen.right) / 2, (shownOnScreen.top + shownOnScreen.bottom) / 2};
    const RECT around{over.x - 80, over.y - 80, over.x + 80, over.y + 80};
    const pt::PixelImage withoutLoupe = pt::GrabScreen(around);
    pt::MovePointerOnServer(POINT{over.x - 1, over.y});
    pt::MovePointerOnServer(over);
    ASSERT_TRUE(pt::PumpUntil([&] { return pane.IsMouseInside() != FALSE; }, kPatience, "the pointer in the pane"));
    pt::PixelImage withLoupe;
    int changed = 0;
    (void)pt::PumpUntil(
        [&] {
            withLoupe = pt::GrabScreen(around);
            changed = 0;
            for (size_t i = 0; i < withLoupe.argb.size() && i < withoutLoupe.argb.size(); ++i)
                changed += withLoupe.argb[i] != withoutLoupe.argb[i] ? 1 : 0;
            return changed > 160 * 160 / 4;
        },
        kPatience, "the loupe on the screen");
    pt::SavePng(withLoupe, "lumitra4-review-loupe.png");
    RECT paneClient{};
    ::GetClientRect(pane.GetSafeHwnd(), &paneClient);
    pt::SavePng(pt::GrabScreen(ScreenRectOf(pane.GetSafeHwnd(), paneClient)), "lumitra4-review-loupe-pane.png");
    EXPECT_GT(changed, 160 * 160 / 4) << "the loupe shows a region of its own";

    // The next image: the next raw file, and the palette follows.
    const POINT next = CentreOf(::GetDlgItem(view->GetSafeHwnd(), ReviewView::kNext));
    server.Click(next.x, next.y);
    ASSERT_TRUE(pt::PumpUntil(
        [&] { return frame->GetImagePath().GetAscii() == (home->samples / second).string() && Developed(); }, kPatience,
        "the next raw file developed"))
        << frame->GetImagePath().GetAscii();
    EXPECT_EQ(palette->GetPath(), frame->GetImagePath()) << "the palette follows the window";
    EXPECT_EQ(TitleOnDesktop(frame->GetSafeHwnd(), "Lumitra4 - " + second), "Lumitra4 - " + second)
        << "the title follows the image";
    Settle();
    pt::SavePng(pt::GrabScreen(ScreenRectOf(frame->GetSafeHwnd(), frameClient)), "lumitra4-review-next.png");

    // Save the picture as a JPEG from the review window: the save dialog (a
    // folder and a name typed), then the development under its progress dialog.
    const fs::path outputs = home->home.Path() / "saved";
    fs::create_directories(outputs);
    const fs::path savedJpeg = outputs / "from-review.jpg";
    const FString outputFolder = testsupport::WideFromUtf8(outputs.string());
    pt::OnNextModal([&](HWND dialog) {
        ::SetWindowTextW(::GetDlgItem(dialog, CSaveDlg::kFolderId), outputFolder.GetText());
        ::SetWindowTextW(::GetDlgItem(dialog, CSaveDlg::kFileNameId), u"from-review");
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    pt::OnNextModal([&](HWND progress) {
        EXPECT_TRUE(pt::PumpUntil([&] { return pt::ModalEnded(progress); }, kPatience, "the progress dialog's end"));
    });
    const POINT save = CentreOf(::GetDlgItem(view->GetSafeHwnd(), ReviewView::kSave));
    server.Click(save.x, save.y);
    ASSERT_TRUE(pt::PumpUntil([&] { return fs::exists(savedJpeg) && pt::PendingModalScripts() == 0; }, kPatience,
                              "the saved JPEG"))
        << "nothing saved";
    std::string savedSize;
    {
        // The same pixels as the window's development at the file's size.
        std::unique_ptr<CET_Dib> written(LoadPictFile(PathFromNative(savedJpeg.string()), 0, nullptr, nullptr, 0, 0));
        ASSERT_NE(written, nullptr);
        const int w = written->GetWidth(), h = written->GetHeight();
        const std::unique_ptr<CET_Dib> expected = DevelopAsTheWindow(*frame, w, h);
        ASSERT_NE(expected, nullptr);
        const std::unique_ptr<CTLM_ThumbnailData> record(frame->GetThumbnailRecord(nullptr));
        EXPECT_EQ(w, record->m_Width) << "the image's own size";
        savedSize = std::to_string(w) + " " + std::to_string(h);
        EXPECT_LT(MeanDibDifference(*written, *expected), 3.0) << "the saved picture is the window's development";
    }
    // Another reader (the system's Python with its imaging library) finds
    // its EXIF block and the thumbnail in it.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    pt::ProgramRun pillow({python, "-c",
                           "import sys\n"
                           "from PIL import Image\n"
                           "im = Image.open(sys.argv[1])\n"
                           "exif = im.getexif()\n"
                           "raw = im.info.get('exif', b'')\n"
                           "print(im.format, im.size[0], im.size[1], len(exif) > 0, raw.count(b'\\xff\\xd8') > 0)\n",
                           savedJpeg.string()});
    EXPECT_EQ(pillow.Finish(), 0) << pillow.Output();
    EXPECT_NE(pillow.Output().find("JPEG " + savedSize + " True True"), std::string::npos) << pillow.Output();

    // Print it to the PDF printer: the dialog prepares its page, then prints.
    const fs::path pdf = outputs / "printed.pdf";
    platform::UsePdfPrinter(u"PDF", pdf.string(), platform::LetterAt600Dpi());
    bool prepared = false;
    pt::OnNextModal([&](HWND dialog) {
        (void)pt::PumpUntil([&] { return prepared; }, kPatience, "the print dialog's page");
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    pt::OnNextModal([&](HWND progress) {
        EXPECT_TRUE(pt::PumpUntil([&] { return pt::ModalEnded(progress); }, kPatience, "the progress dialog's end"));
        prepared = true;
    });
    frame->SendMessage(WM_COMMAND, ID_REVIEW_PRINT);
    ASSERT_TRUE(
        pt::PumpUntil([&] { return fs::exists(pdf) && pt::PendingModalScripts() == 0; }, kPatience, "the printed PDF"));
    {
        const testsupport::PdfPageRender page = testsupport::RenderPdfPage(pdf, 1, outputs);
        ASSERT_GT(page.width, 0);
        pt::PixelImage shownPage;
        shownPage.width = page.width;
        shownPage.height = page.height;
        int inked = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) {
                const COLORREF c = page.At(x, y);
                shownPage.argb.push_back(0xFF000000u | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
                inked += GetRValue(c) + GetGValue(c) + GetBValue(c) < 600 ? 1 : 0;
            }
        pt::SavePng(shownPage, "lumitra4-review-printed.png");
        EXPECT_GT(inked, page.width * page.height / 10) << "the page shows the picture";
    }
    platform::UseSystemPrinters();

    // The information palette on the window's picture, copied to the clipboard.
    frame->SendMessage(WM_COMMAND, ID_REVIEW_INFO_PALETTE);
    ASSERT_TRUE(
        pt::PumpUntil([] { return CInfoPalette::GetInstance() != nullptr; }, kPatience, "the information palette"));
    CInfoPalette* info = CInfoPalette::GetInstance();
    ASSERT_TRUE(pt::WaitUntilExposed(info->GetSafeHwnd()));
    EXPECT_EQ(TitleOnDesktop(info->GetSafeHwnd(), "Image Information - " + second), "Image Information - " + second);
    const POINT copy = CentreOf(::GetDlgItem(info->GetSafeHwnd(), CInfoPalette::kCopyId));
    server.Click(copy.x, copy.y);
    std::string copied;
    ASSERT_TRUE(pt::PumpUntil(
        [&] {
            for (const auto& [type, bytes] : pt::SystemClipboard())
                if (type == "text/plain" || type == "text/plain;charset=utf-8")
                    copied = bytes;
            return copied.find(second) != std::string::npos;
        },
        kPatience, "the information on the clipboard"))
        << copied;
    int lines = 0;
    for (std::size_t start = 0; start < copied.size();) {
        const std::size_t end = std::min(copied.find('\n', start), copied.size());
        lines += end > start && copied.substr(start, end - start) != "\r" ? 1 : 0;
        start = end + 1;
    }
    EXPECT_EQ(lines, 33) << "a raw file's lines";

    // Delete the file: asked, moved away, and the window goes on with the next picture.
    const fs::path deleted = home->samples / second;
    pt::OnNextModal([](HWND box) { ::EndDialog(box, kMessageOK); });
    frame->SendMessage(WM_COMMAND, ID_REVIEW_DELETE);
    ASSERT_TRUE(
        pt::PumpUntil([&] { return !fs::exists(deleted) && frame->GetImagePath().GetAscii() != deleted.string(); },
                      kPatience, "the file deleted and the next picture"))
        << "the file stayed or the window did not move on";
    EXPECT_TRUE(fs::exists(frame->GetImagePath().GetAscii()));
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "the next picture developed"));
    Settle();
    pt::SavePng(pt::GrabScreen(ScreenRectOf(frame->GetSafeHwnd(), frameClient)), "lumitra4-review-after-delete.png");

    // A second window on the picture (Ctrl+N) stands below and right of the
    // first, all of it on the screen, with the picture's title.
    frame->SendMessage(WM_COMMAND, ID_REVIEW_NEW_WINDOW);
    ASSERT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() == 2; }, kPatience, "a second review window"));
    CWnd* later = main->GetReviewFrame(0)->GetFrameWnd() == frame ? main->GetReviewFrame(1)->GetFrameWnd()
                                                                  : main->GetReviewFrame(0)->GetFrameWnd();
    ASSERT_TRUE(pt::WaitUntilExposed(later->GetSafeHwnd()));
    Settle(); // framed by a window manager, when there is one
    const RECT shownFirst = pt::FrameOnServer(frame->GetSafeHwnd());
    const RECT shownLater = pt::FrameOnServer(later->GetSafeHwnd());
    EXPECT_GT(shownLater.left, shownFirst.left);
    EXPECT_GT(shownLater.top, shownFirst.top);
    EXPECT_GE(shownLater.left, 0);
    EXPECT_GE(shownLater.top, 0);
    EXPECT_LE(shownLater.right, 1920);
    EXPECT_LE(shownLater.bottom, 1080) << "the cascaded window's bottom edge is on the screen";
    const std::string shownTitle = pt::WindowNameOnServer(frame->GetSafeHwnd());
    EXPECT_EQ(TitleOnDesktop(later->GetSafeHwnd(), shownTitle), shownTitle);
    later->PostMessage(WM_CLOSE);
    ASSERT_TRUE(
        pt::PumpUntil([&] { return main->GetReviewFrameCount() == 1; }, kPatience, "the second review window closed"));

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    EXPECT_EQ(CAdjustPalette::GetInstance(), nullptr) << "the last review window closes the palette";
    app->CloseFrame();
    app->ExitInstance();
    EXPECT_TRUE(fs::exists(home->home.Path() / "config" / "Lumitra" / "TLumitra.ini")) << "the settings were written";
    ExpectNoPainterWarnings(pt::RecordedQtWarnings());
}

// The names a combo box lists.
std::vector<std::string> ComboNames(HWND combo)
{
    std::vector<std::string> names;
    const auto* box = dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(combo));
    for (int i = 0; box && i < box->GetCount(); ++i) {
        std::u16string text;
        box->GetLBText(i, text);
        names.emplace_back(text.begin(), text.end());
    }
    return names;
}

bool Lists(const std::vector<std::string>& names, const std::string& name)
{
    return std::count(names.begin(), names.end(), name) == 1;
}

// A raw file named on the command line, last of a folder of a hundred files:
// the information palette reads its shooting data at once, whatever the grid
// has loaded; then presets imported from a file appear in the window's and
// the palette's lists at once, a second import under a name of its own.
TEST_F(Lumitra4Smoke, APictureNamedOnTheCommandLineShowsItsShootingDataAndImportedPresetsAtOnce)
{
    const fs::path folder = home->home.Path() / "hundred";
    fs::create_directories(folder);
    const fs::path jpeg = home->samples / "IMG_0001.JPG";
    ASSERT_TRUE(fs::exists(jpeg));
    for (int i = 0; i < 99; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "a%03d.jpg", i);
        fs::copy_file(jpeg, folder / name);
    }
    const fs::path raw = folder / "z-last.kvr";
    fs::copy_file(home->samples / "daylight-iso800-auto-480x360.kvr", raw);

    ASSERT_NO_FATAL_FAILURE(StartApp(raw));
    ASSERT_NO_FATAL_FAILURE(TakeTheReviewWindow());
    EXPECT_EQ(frame->GetImagePath().GetAscii(), raw.string());
    frame->SendMessage(WM_COMMAND, ID_REVIEW_INFO_PALETTE);
    ASSERT_TRUE(
        pt::PumpUntil([] { return CInfoPalette::GetInstance() != nullptr; }, kPatience, "the information palette"));
    CInfoPalette* info = CInfoPalette::GetInstance();
    const auto shooting = [info](int row) {
        const HWND list = ::GetDlgItem(info->GetSafeHwnd(), CInfoPalette::kShootingListId);
        const std::u16string text = dynamic_cast<CListCtrl*>(CWnd::FromHandle(list))->GetItemText(row, 1);
        return std::string(text.begin(), text.end());
    };
    ASSERT_EQ(info->GetRecord().m_Path.GetAscii(), raw.string());
    EXPECT_EQ(shooting(3), "800") << "the ISO row, at once";
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "the picture developed"));
    EXPECT_EQ(shooting(3), "800");
    ASSERT_TRUE(pt::WaitUntilExposed(info->GetSafeHwnd()));
    Settle();
    RECT infoClient{};
    ::GetClientRect(info->GetSafeHwnd(), &infoClient);
    pt::SavePng(pt::GrabScreen(ScreenRectOf(info->GetSafeHwnd(), infoClient)), "lumitra4-info-from-command-line.png");

    // Presets of another run, imported twice through the window's command.
    frame->ToggleAdjustPalette();
    ASSERT_TRUE(
        pt::PumpUntil([] { return CAdjustPalette::GetInstance() != nullptr; }, kPatience, "the adjustment palette"));
    CAdjustPalette* palette = CAdjustPalette::GetInstance();
    const fs::path presets = home->home.Path() / "presets.xml";
    {
        CPresetList other;
        CKVR_FilterData warm;
        warm.m_strName = FString(u"Smoke warm");
        warm.m_nExposure = 50;
        other.SavePreset(&warm, nullptr);
        ASSERT_TRUE(other.ExportPresets(testsupport::WideFromUtf8(presets.string())));
    }
    platform::core::IDialogDriver* dialogs = platform::core::DialogDriver();
    pt::InstallScriptedDialogs();
    pt::AnswerFileDialogs([&](platform::core::FileRequest& request) {
        request.path = testsupport::WideFromUtf8(presets.string()).GetText();
        return true;
    });
    const HWND windowList = ::GetDlgItem(view->GetSafeHwnd(), ReviewView::kPresetList);
    const HWND paletteList = ::GetDlgItem(palette->GetPanel(CAdjustPalette::kPresetPanel)->GetSafeHwnd(), 1016);
    frame->SendMessage(WM_COMMAND, ID_REVIEW_IMPORT_PRESETS);
    pt::Pump();
    EXPECT_TRUE(Lists(ComboNames(windowList), "Smoke warm")) << "the window's list";
    EXPECT_TRUE(Lists(ComboNames(paletteList), "Smoke warm")) << "the palette's list";
    frame->SendMessage(WM_COMMAND, ID_REVIEW_IMPORT_PRESETS);
    pt::Pump();
    EXPECT_TRUE(Lists(ComboNames(windowList), "Smoke warm")) << "no second entry of the same name";
    EXPECT_TRUE(Lists(ComboNames(windowList), "Smoke warm0"));
    EXPECT_TRUE(Lists(ComboNames(paletteList), "Smoke warm0"));
    platform::core::SetDialogDriver(dialogs);
    // The palette's list dropped down, as the user opens it.
    auto* paletteBox = dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(paletteList));
    ASSERT_NE(paletteBox, nullptr);
    paletteBox->ShowDropDown(TRUE);
    RECT paletteClient{};
    ::GetClientRect(palette->GetSafeHwnd(), &paletteClient);
    Settle();
    pt::SavePng(pt::GrabScreen(ScreenRectOf(palette->GetSafeHwnd(), paletteClient)), "lumitra4-imported-presets.png");
    paletteBox->ShowDropDown(FALSE);

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

// Started on a raw file, the program shows the browser, then opens the file
// in a review window: a window manager gives each the keyboard as it maps
// it, and the review window keeps it, so that the keys the person types there
// as soon as it shows reach it, never the browser behind it.
TEST_F(Lumitra4Smoke, ARawFileNamedAtStartKeepsTheKeyboardInItsReviewWindow)
{
    pt::KeyboardMovesOnServer moves;
    ASSERT_NO_FATAL_FAILURE(StartApp(home->samples / "daylight-iso800-auto-480x360.kvr"));
    ASSERT_NO_FATAL_FAILURE(TakeTheReviewWindow());
    ASSERT_TRUE(pt::WaitUntilActive(frame->GetSafeHwnd()));
    // What the program asked of the window manager as it started, done.
    pt::SettleWithTheWindowManager();
    EXPECT_EQ(moves.UnlessKeptBy({pt::ServerWindowOf(frame->GetSafeHwnd()), "review"},
                                 {pt::ServerWindowOf(main->GetSafeHwnd()), "browser"}),
              "");
    EXPECT_EQ(::GetActiveWindow(), frame->GetSafeHwnd());
    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

// The columns and rows of a grab that hold the navigator's red frame.
RECT RedExtent(const pt::PixelImage& image)
{
    RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const COLORREF pixel = pt::PixelAt(image, x, y);
            if (GetRValue(pixel) < 230 || GetGValue(pixel) > 30 || GetBValue(pixel) > 30)
                continue;
            box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                   std::max<LONG>(box.bottom, y + 1)};
        }
    return box.right < box.left ? RECT{} : box;
}

TEST_F(Lumitra4Smoke, ARawFileTurnedAQuarterShowsSavesAndNavigatesInItsTurnedShape)
{
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    // The navigator's panel expanded in the adjustment palette.
    GetLumitraApp()->GetSettings()->m_dwPaletteState |= 1u << CAdjustPalette::kNavigatorPanel;

    // Open the first raw file from the grid and turn it clockwise (Ctrl+]).
    ASSERT_NO_FATAL_FAILURE(OpenFromGrid("daylight-iso100-480x360.kvr"));
    ASSERT_TRUE(pt::WaitUntilExposed(frame->GetSafeHwnd()));
    CReviewImageWnd& pane = view->GetPane();
    const CRect before = pane.GetImageRect();
    ASSERT_GT(before.Width(), before.Height()) << "the sample is a landscape picture";

    frame->SendMessage(WM_COMMAND, ID_REVIEW_ROTATE_CW);
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed() && pane.GetImageRect().Height() > pane.GetImageRect().Width(); },
                              kPatience, "the turned picture in the window"));
    // The information line gives the picture's size as it is shown now.
    const CRect turned = pane.GetImageRect();
    const std::string turnedSize = std::to_string(turned.Width()) + "x" + std::to_string(turned.Height());
    const auto* infoLine =
        dynamic_cast<CStringItemDrawer*>(CWnd::FromHandle(::GetDlgItem(view->GetSafeHwnd(), ReviewView::kInfoLine)));
    ASSERT_NE(infoLine, nullptr);
    EXPECT_NE(infoLine->GetText().find(std::u16string(turnedSize.begin(), turnedSize.end())), std::u16string::npos)
        << testsupport::Utf8FromWide(FString(infoLine->GetText()));
    EXPECT_NE(infoLine->GetText().find(u" f/5.6 "), std::u16string::npos)
        << "the aperture as the camera recorded it: " << testsupport::Utf8FromWide(FString(infoLine->GetText()));
    Settle();
    RECT frameClient{};
    ::GetClientRect(frame->GetSafeHwnd(), &frameClient);
    pt::SavePng(pt::GrabScreen(ScreenRectOf(frame->GetSafeHwnd(), frameClient)), ShotName("lumitra4-turned-review"));

    // Measured on the screen: the drawn picture has the turned shape and the
    // facade's pixels at that size.
    const double tall = double(before.Width()) / before.Height();
    const CRect shown = pane.ImageToClient(pane.GetImageRect());
    EXPECT_NEAR(double(shown.Height()) / shown.Width(), tall, 0.03) << shown.Width() << " x " << shown.Height();
    const pt::PixelImage drawn = pt::GrabScreen(ScreenRectOf(pane.GetSafeHwnd(), shown));
    pt::SavePng(drawn, ShotName("lumitra4-turned-picture"));
    const ReviewDevelopParam& job = view->Develop().Job();
    ASSERT_NE(job.developedPicture, nullptr);
    const std::unique_ptr<CET_Dib> reference =
        DevelopAsTheWindow(*frame, job.developedPicture->GetWidth(), job.developedPicture->GetHeight());
    ASSERT_NE(reference, nullptr);
    EXPECT_NEAR(double(reference->GetHeight()) / reference->GetWidth(), tall, 0.03) << "the facade's development";
    EXPECT_LT(MeanDifference(drawn, *reference), 2.0) << "the window shows the turned development";

    // Saved from the review window: the turned picture at the file's size.
    const fs::path outputs = home->home.Path() / "saved";
    fs::create_directories(outputs);
    const FString outputFolder = testsupport::WideFromUtf8(outputs.string());
    const fs::path fromReview = outputs / "turned-review.jpg";
    pt::OnNextModal([&](HWND dialog) {
        ::SetWindowTextW(::GetDlgItem(dialog, CSaveDlg::kFolderId), outputFolder.GetText());
        ::SetWindowTextW(::GetDlgItem(dialog, CSaveDlg::kFileNameId), u"turned-review");
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    pt::OnNextModal([&](HWND progress) {
        EXPECT_TRUE(pt::PumpUntil([&] { return pt::ModalEnded(progress); }, kPatience, "the progress dialog's end"));
    });
    frame->SendMessage(WM_COMMAND, ID_REVIEW_SAVE);
    ASSERT_TRUE(pt::PumpUntil([&] { return fs::exists(fromReview) && pt::PendingModalScripts() == 0; }, kPatience,
                              "the picture saved from the review window"))
        << "nothing saved from the review window";
    const auto expectTurned = [&](const fs::path& saved) {
        std::unique_ptr<CET_Dib> written(LoadPictFile(PathFromNative(saved.string()), 0, nullptr, nullptr, 0, 0));
        ASSERT_NE(written, nullptr) << saved;
        EXPECT_EQ(written->GetWidth(), before.Height()) << saved;
        EXPECT_EQ(written->GetHeight(), before.Width()) << saved;
        const std::unique_ptr<CET_Dib> expected = DevelopAsTheWindow(*frame, written->GetWidth(), written->GetHeight());
        ASSERT_NE(expected, nullptr);
        EXPECT_LT(MeanDibDifference(*written, *expected), 3.0) << saved << ": the turned development";
    };
    expectTurned(fromReview);
    const std::unique_ptr<CTLM_Exif> savedShooting = CTLM_Exif::Create(PathFromNative(fromReview.string()));
    ASSERT_TRUE(savedShooting && savedShooting->HasEntry());
    EXPECT_EQ(savedShooting->GetAperture(), FString(u"5.6")) << "the raw file's aperture kept in the saved picture";

    // Saved from the browser (Save Raw Files): the selected raw file, turned.
    const fs::path fromBrowser = outputs / "daylight-iso100-480x360.jpg";
    pt::OnNextModal([&](HWND dialog) {
        ::SetWindowTextW(::GetDlgItem(dialog, CSaveDlg::kFolderId), outputFolder.GetText());
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    pt::OnNextModal([&](HWND progress) {
        EXPECT_TRUE(pt::PumpUntil([&] { return pt::ModalEnded(progress); }, kPatience, "the progress dialog's end"));
    });
    main->SendMessage(WM_COMMAND, ID_FILE_SAVE_IMAGES);
    ASSERT_TRUE(pt::PumpUntil([&] { return pt::PendingModalScripts() == 0; }, kPatience, "the browser's save"));
    ASSERT_TRUE(fs::exists(fromBrowser)) << "nothing saved from the browser";
    expectTurned(fromBrowser);

    // Zoomed in: the navigator's frame is as wide as the part the window shows.
    // The review window in front again, as the user brings it back.
    ::SetActiveWindow(frame->GetSafeHwnd());
    ::SetWindowPos(frame->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    frame->ToggleAdjustPalette();
    ASSERT_TRUE(
        pt::PumpUntil([] { return CAdjustPalette::GetInstance() != nullptr; }, kPatience, "the adjustment palette"));
    CAdjustPalette* palette = CAdjustPalette::GetInstance();
    ASSERT_TRUE(pt::WaitUntilExposed(palette->GetSafeHwnd()));
    palette->SetWindowPos(nullptr, 1000, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); // beside the window
    auto* navigator = dynamic_cast<CPaletteToolNavi*>(palette->GetPanel(CAdjustPalette::kNavigatorPanel));
    ASSERT_NE(navigator, nullptr);
    const CMiniImageWnd& mini = navigator->GetPicture();
    // The part of the picture the pane shows, as fractions of its width and height.
    const auto shownPart = [&] {
        RECT client{};
        ::GetClientRect(pane.GetSafeHwnd(), &client);
        const CRect image = pane.GetImageRect();
        const FDoubleRect visible =
            pane.ClientRectToImage(FDoubleRect(client.left, client.top, client.right, client.bottom), TRUE);
        return std::pair<double, double>(visible.Width() / image.Width(), visible.Height() / image.Height());
    };
    // Until neither side is shown whole.
    for (int step = 0; step < 8 && shownPart().first > 0.7; ++step) {
        view->Zoom(3);
        ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "the zoomed picture developed"));
    }
    Settle();
    const auto [widthShown, heightShown] = shownPart();
    ASSERT_LT(widthShown, 0.9) << "zoomed in, the window shows a part";
    const CRect fit = mini.FittedPictureRect();
    RECT miniClient{};
    ::GetClientRect(mini.GetSafeHwnd(), &miniClient);
    const pt::PixelImage navigatorShot = pt::GrabScreen(ScreenRectOf(mini.GetSafeHwnd(), miniClient));
    pt::SavePng(navigatorShot, ShotName("lumitra4-turned-navigator"));
    pt::SavePng(pt::GrabScreen(ScreenRectOf(frame->GetSafeHwnd(), frameClient)), ShotName("lumitra4-turned-zoomed"));
    const RECT red = RedExtent(navigatorShot);
    // The outline is the frame's own outer pixels.
    EXPECT_NEAR((red.right - red.left) / double(fit.Width()), widthShown, 0.03) << "the frame's width on the screen";
    EXPECT_NEAR((red.bottom - red.top) / double(fit.Height()), heightShown, 0.03) << "the frame's height";
    EXPECT_GE(red.left, fit.left);
    EXPECT_LE(red.right, fit.right) << "on the thumbnail";
    EXPECT_LE(red.bottom, fit.bottom) << "on the thumbnail";

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

// The review window's print dialog over a picture opened from the grid, both
// palettes open: it tells the picture's size, and while it runs the browser,
// the review window and the palettes are held, so a click on the palette's
// exposure slider changes nothing; once it is gone all of them answer again.
TEST_F(Lumitra4Smoke, AReviewWindowsPrintDialogShowsThePictureSizeAndHoldsTheOtherWindows)
{
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    ASSERT_NO_FATAL_FAILURE(OpenFromGrid("IMG_0001.JPG"));
    ASSERT_TRUE(pt::WaitUntilExposed(frame->GetSafeHwnd()));
    frame->SendMessage(WM_COMMAND, ID_REVIEW_INFO_PALETTE);
    frame->SendMessage(WM_COMMAND, ID_REVIEW_ADJUST_PALETTE);
    ASSERT_TRUE(pt::PumpUntil([] { return CInfoPalette::GetInstance() && CAdjustPalette::GetInstance(); }, kPatience,
                              "both palettes"));
    CAdjustPalette* palette = CAdjustPalette::GetInstance();
    ASSERT_TRUE(pt::WaitUntilExposed(palette->GetSafeHwnd()));
    palette->SetWindowPos(nullptr, 1000, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    (void)pt::PumpUntil(
        [&] {
            RECT placed{};
            palette->GetWindowRect(&placed);
            return pt::FrameOnServer(palette->GetSafeHwnd()) == placed;
        },
        kPatience, "the palette where it was put");
    const int slot = frame->GetCurrentSlot();
    const std::vector<std::pair<std::string, HWND>> others = {
        {"browser", main->GetSafeHwnd()},
        {"review window", frame->GetSafeHwnd()},
        {"information palette", CInfoPalette::GetInstance()->GetSafeHwnd()},
        {"adjustment palette", palette->GetSafeHwnd()}};
    const auto enabled = [&] {
        std::vector<std::string> names;
        for (const auto& [name, hwnd] : others)
            if (::IsWindowEnabled(hwnd))
                names.push_back(name);
        return names;
    };
    ASSERT_EQ(enabled().size(), others.size());

    WindowSystem& server = *this->server;
    platform::UsePdfPrinter(u"PDF", (home->home.Path() / "printed.pdf").string(), platform::LetterAt600Dpi());
    bool prepared = false;
    std::u16string shownSize;
    std::vector<std::string> enabledWhileOpen;
    int slotAfterClick = -1;
    pt::OnNextModal([&](HWND dialog) {
        (void)pt::PumpUntil([&] { return prepared; }, kPatience, "the print dialog's page");
        const auto* size =
            dynamic_cast<CStringItemDrawer*>(CWnd::FromHandle(::GetDlgItem(dialog, CTLM_PrintDlg::kSizeValueId)));
        shownSize = size ? size->GetText() : u"(no size label)";
        enabledWhileOpen = enabled();
        // The user reaches past the dialog for the palette's exposure slider.
        const HWND exposure = ::GetDlgItem(palette->GetPanel(CAdjustPalette::kTonePanel)->GetSafeHwnd(),
                                           CPaletteToolAdjust::kFirstSliderId);
        RECT track{};
        ::GetClientRect(exposure, &track);
        const RECT onScreen = ScreenRectOf(exposure, track);
        server.Click(onScreen.right - (onScreen.right - onScreen.left) / 5, (onScreen.top + onScreen.bottom) / 2);
        Settle();
        slotAfterClick = frame->GetCurrentSlot();
        pt::SavePng(pt::GrabScreen(RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}),
                    ShotName("lumitra4-review-print-dialog"));
        ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    pt::OnNextModal([&](HWND progress) {
        EXPECT_TRUE(pt::PumpUntil([&] { return pt::ModalEnded(progress); }, kPatience, "the progress dialog's end"));
        prepared = true;
    });
    frame->SendMessage(WM_COMMAND, ID_REVIEW_PRINT);
    ASSERT_TRUE(pt::PumpUntil([] { return pt::PendingModalScripts() == 0; }, kPatience, "the print dialog's end"));
    platform::UseSystemPrinters();

    // The grid's selected picture, 1600 x 1200 pixels of three bytes.
    EXPECT_EQ(std::string(shownSize.begin(), shownSize.end()), "5.8 MB (1600 x 1200)");
    EXPECT_EQ(enabledWhileOpen, std::vector<std::string>{}) << "windows that answered while the dialog ran";
    EXPECT_EQ(slotAfterClick, slot) << "the click on the held palette changed the window's settings";
    EXPECT_EQ(enabled().size(), others.size()) << "every window answers again";

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

// The palettes float above the windows they work for, however the user
// brings those to the front: the information palette opened in the browser
// stays above the review window that opens after it, both palettes above a
// second review window, the information palette above the browser clicked
// (the adjustment palette, which follows review windows only, above those),
// and both above the review window clicked again, on its picture or on its
// title bar.
TEST_F(Lumitra4Smoke, ThePalettesStayAboveTheWindowsTheyWorkFor)
{
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    // Where the review windows stay in sight beside it.
    main->SetWindowPos(nullptr, 600, 300, 1300, 750, SWP_NOZORDER | SWP_NOACTIVATE);
    main->SendMessage(WM_COMMAND, ID_FILE_INFO_PALETTE);
    ASSERT_TRUE(
        pt::PumpUntil([] { return CInfoPalette::GetInstance() != nullptr; }, kPatience, "the information palette"));
    CInfoPalette* info = CInfoPalette::GetInstance();
    ASSERT_TRUE(pt::WaitUntilExposed(info->GetSafeHwnd()));
    // Away from the grid's pictures, until the review window is there to cover.
    info->SetWindowPos(nullptr, 1400, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    ASSERT_NO_FATAL_FAILURE(OpenFromGrid("IMG_0001.JPG"));
    ASSERT_TRUE(pt::WaitUntilExposed(frame->GetSafeHwnd()));
    info->SetWindowPos(nullptr, 500, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    frame->SendMessage(WM_COMMAND, ID_REVIEW_ADJUST_PALETTE);
    ASSERT_TRUE(
        pt::PumpUntil([] { return CAdjustPalette::GetInstance() != nullptr; }, kPatience, "the adjustment palette"));
    CAdjustPalette* adjust = CAdjustPalette::GetInstance();
    ASSERT_TRUE(pt::WaitUntilExposed(adjust->GetSafeHwnd()));
    adjust->SetWindowPos(nullptr, 800, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    WindowSystem& server = *this->server;
    // The server moves a window later; on a busy machine a click sent at once
    // would land where the window was.
    const auto waitUntilPlaced = [](CWnd* window) {
        (void)pt::PumpUntil(
            [&] {
                RECT placed{};
                window->GetWindowRect(&placed);
                return pt::FrameOnServer(window->GetSafeHwnd()) == placed;
            },
            kPatience, "the window where it was put");
    };
    const xcb_window_t browserOnServer = pt::ServerWindowOf(main->GetSafeHwnd());
    const xcb_window_t infoOnServer = pt::ServerWindowOf(info->GetSafeHwnd());
    const xcb_window_t adjustOnServer = pt::ServerWindowOf(adjust->GetSafeHwnd());
    const auto palettesAbove = [&](xcb_window_t window) {
        return server.Above(infoOnServer, window) && server.Above(adjustOnServer, window);
    };
    const xcb_window_t firstOnServer = pt::ServerWindowOf(frame->GetSafeHwnd());
    EXPECT_TRUE(pt::PumpUntil([&] { return palettesAbove(firstOnServer); }, kPatience,
                              "both palettes above the review window opened after the information palette"));

    CReviewFrame* first = frame;
    first->SendMessage(WM_COMMAND, ID_REVIEW_NEW_WINDOW);
    ASSERT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() == 2; }, kPatience, "a second review window"));
    CReviewFrame* second = nullptr;
    for (int i = 0; i < 2; ++i)
        if (auto* candidate = dynamic_cast<CReviewFrame*>(main->GetReviewFrame(i)->GetFrameWnd()); candidate != first)
            second = candidate;
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(pt::WaitUntilExposed(second->GetSafeHwnd()));
    second->SetWindowPos(nullptr, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const xcb_window_t secondOnServer = pt::ServerWindowOf(second->GetSafeHwnd());
    EXPECT_TRUE(pt::PumpUntil([&] { return palettesAbove(secondOnServer) && palettesAbove(firstOnServer); }, kPatience,
                              "both palettes above the second review window"));
    Settle();
    const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    pt::SavePng(pt::GrabScreen(screen), ShotName("lumitra4-palettes-second-window"));

    // The browser clicked beside the review windows comes to the front, below
    // the information palette.
    waitUntilPlaced(main);
    server.Click(1800, 1000);
    EXPECT_TRUE(pt::PumpUntil(
        [&] {
            return server.Above(browserOnServer, secondOnServer) && server.Above(infoOnServer, browserOnServer) &&
                   server.Above(adjustOnServer, secondOnServer);
        },
        kPatience, "the browser in front, the information palette above it"));
    Settle();
    pt::SavePng(pt::GrabScreen(screen), ShotName("lumitra4-palettes-browser-clicked"));

    // The review window clicked again: in front of the browser, below both palettes.
    waitUntilPlaced(second);
    server.Click(150, 500);
    EXPECT_TRUE(
        pt::PumpUntil([&] { return server.Above(secondOnServer, browserOnServer) && palettesAbove(secondOnServer); },
                      kPatience, "the review window in front, both palettes above it"));
    Settle();
    pt::SavePng(pt::GrabScreen(screen), ShotName("lumitra4-palettes-review-clicked"));

    // Its title bar clicked (under a window manager, which raises the window
    // and tells the program nothing else): both palettes above it still.
    const RECT titled = pt::FrameOnServer(second->GetSafeHwnd());
    server.Click(titled.left + 60, titled.top + 6);
    Settle();
    EXPECT_TRUE(pt::PumpUntil([&] { return palettesAbove(secondOnServer); }, kPatience,
                              "both palettes above the review window whose title bar was clicked"));
    pt::SavePng(pt::GrabScreen(screen), ShotName("lumitra4-palettes-title-clicked"));

    for (CReviewFrame* window : {first, second})
        window->PostMessage(WM_CLOSE);
    ASSERT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() == 0; }, kPatience, "no review window"));
    app->CloseFrame();
    app->ExitInstance();
}

// ---- A drag, a long question, the windows' names

// A second hand on the mouse: a connection of its own, so that it presses,
// moves and lets go from another thread while the program's thread serves
// the window system, as a person's mouse does.
class Hand {
public:
    Hand() : m_Connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_Connection))
            m_Root = xcb_setup_roots_iterator(xcb_get_setup(m_Connection)).data->root;
    }
    ~Hand() { xcb_disconnect(m_Connection); }
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;

    void MoveTo(POINT p)
    {
        xcb_warp_pointer(m_Connection, XCB_NONE, m_Root, 0, 0, 0, 0, static_cast<int16_t>(p.x),
                         static_cast<int16_t>(p.y));
        Sync();
    }
    void Button(bool down)
    {
        xcb_test_fake_input(m_Connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        Sync();
    }

private:
    // The server has taken the request when it answers a later one.
    void Sync() { std::free(xcb_get_input_focus_reply(m_Connection, xcb_get_input_focus(m_Connection), nullptr)); }

    xcb_connection_t* m_Connection;
    xcb_window_t m_Root = 0;
};

// Whether a grab shows an earlier one moved by (dx, dy): nine in ten of the
// points of its middle half show, within a pixel (the picture is stretched
// anew at each place), what the earlier grab showed there before the move,
// and the two differ.
bool ShowsMovedBy(const pt::PixelImage& before, const pt::PixelImage& now, int dx, int dy)
{
    if (before.width != now.width || before.height != now.height || before.argb == now.argb)
        return false;
    const auto near = [](COLORREF a, COLORREF b) {
        return std::abs(GetRValue(a) - GetRValue(b)) <= 8 && std::abs(GetGValue(a) - GetGValue(b)) <= 8 &&
               std::abs(GetBValue(a) - GetBValue(b)) <= 8;
    };
    int same = 0, checked = 0;
    for (int y = now.height / 4; y < now.height * 3 / 4; y += 5)
        for (int x = now.width / 4; x < now.width * 3 / 4; x += 5) {
            const COLORREF was = pt::PixelAt(before, x, y);
            bool found = false;
            for (int ny = -1; ny <= 1 && !found; ++ny)
                for (int nx = -1; nx <= 1 && !found; ++nx)
                    found = near(was, pt::PixelAt(now, x + dx + nx, y + dy + ny));
            ++checked;
            same += found ? 1 : 0;
        }
    return checked > 0 && same * 10 >= checked * 9;
}

// At 200 % a drag in the review window's picture pans it with the pointer:
// with the button still held, the screen shows the picture moved by the
// drag (as far as the picture reaches). The hand lets go only once the
// screen has shown it (or after half a minute, when a window that takes the
// whole drag in one go shows it only then).
TEST_F(Lumitra4Smoke, ADragPansTheReviewPictureWhileTheButtonIsHeld)
{
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    ASSERT_NO_FATAL_FAILURE(OpenFromGrid("daylight-iso100-480x360.kvr"));
    ASSERT_TRUE(pt::WaitUntilExposed(frame->GetSafeHwnd()));
    view->SetZoomIndex(CReviewImageWnd::kActualSizeStep + 1);
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "the picture at 200 %"));
    Settle();
    CReviewImageWnd& pane = view->GetPane();
    RECT client{};
    ::GetClientRect(pane.GetSafeHwnd(), &client);
    const RECT onScreen = ScreenRectOf(pane.GetSafeHwnd(), client);
    const pt::PixelImage before = pt::GrabScreen(onScreen);
    pt::SavePng(before, ShotName("lumitra4-drag-before"));
    const FDoublePoint start = pane.GetOffset();
    const POINT press{(onScreen.left + onScreen.right) / 2, (onScreen.top + onScreen.bottom) / 2};
    constexpr int kDx = -24, kDy = -30, kSteps = 6;

    std::atomic<bool> shown{false}, released{false};
    std::thread hand([&] {
        Hand mouse;
        mouse.MoveTo(press);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mouse.Button(true);
        for (int step = 1; step <= kSteps; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            mouse.MoveTo({press.x + kDx * step / kSteps, press.y + kDy * step / kSteps});
        }
        (void)pt::SleepUntil([&] { return shown.load(); });
        mouse.Button(false);
        released = true;
    });
    bool movedWhileHeld = false;
    pt::PixelImage during;
    (void)pt::PumpUntil(
        [&] {
            if (released)
                return true;
            // Moved as the pointer did, but where the picture's edge stops it.
            const int dx = static_cast<int>(std::lround(pane.GetOffset().x - start.x));
            const int dy = static_cast<int>(std::lround(pane.GetOffset().y - start.y));
            if (dy != kDy || dx > 0 || dx < kDx)
                return false;
            during = pt::GrabScreen(onScreen);
            movedWhileHeld = ShowsMovedBy(before, during, dx, dy) && !released;
            return movedWhileHeld;
        },
        kPatience, "the dragged picture on the screen");
    shown = true;
    hand.join();
    pt::SavePng(during, ShotName("lumitra4-drag-held"));
    EXPECT_TRUE(movedWhileHeld) << "the picture moved with the pointer before the button was let go";
    ASSERT_TRUE(pt::PumpUntil([&] { return !pane.IsPanning(); }, kPatience, "the drag's end"));
    Settle();
    pt::SavePng(pt::GrabScreen(onScreen), ShotName("lumitra4-drag-released"));

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

// The rows of a grab that hold light text pixels, as bands of touching rows;
// and whether any such pixel lies in its first or last column.
struct InkRows {
    int bands = 0;
    bool touchesSide = false;
};
InkRows InkRowsOf(const pt::PixelImage& image)
{
    InkRows ink;
    bool inBand = false;
    for (int y = 0; y < image.height; ++y) {
        bool row = false;
        for (int x = 0; x < image.width; ++x) {
            const COLORREF p = pt::PixelAt(image, x, y);
            if (GetRValue(p) > 200 && GetGValue(p) > 200 && GetBValue(p) > 200) {
                row = true;
                ink.touchesSide = ink.touchesSide || x == 0 || x == image.width - 1;
            }
        }
        ink.bands += row && !inBand ? 1 : 0;
        inBand = row;
    }
    return ink;
}

// Deleting a selection that holds a locked file asks a question longer than
// the box's usual line: on the screen it shows whole, its rows broken at
// spaces inside the box (each row drawn, none running off the line's
// sides), the buttons below it. Cancelled, nothing is deleted.
TEST_F(Lumitra4Smoke, ALongQuestionShowsWholeInItsBox)
{
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    const fs::path locked = home->samples / "IMG_0001.JPG";
    fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(home->samples))
        files.push_back(entry.path());
    main->SendMessage(WM_COMMAND, ID_EDIT_SELECT_ALL_ITEMS);
    std::u16string question;
    ASSERT_TRUE(app->GetString(1049, question));

    bool asked = false;
    pt::OnNextModal([&](HWND box) {
        asked = true;
        EXPECT_TRUE(pt::WaitUntilExposed(box));
        Settle();
        const HWND lineWnd = ::GetDlgItem(box, CMessageDlg::kFirstLineId);
        auto* line = dynamic_cast<CStringItemDrawer*>(CWnd::FromHandle(lineWnd));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetText(), question);
        // The rows as the line lays them out in its font on this server fit it.
        RECT place{};
        ::GetClientRect(lineWnd, &place);
        CClientDC dc(CWnd::FromHandle(lineWnd));
        CFont* before = dc.SelectObject(line->GetFont());
        CRect needed(0, 0, place.right, 0);
        dc.DrawText(question, needed, DT_CALCRECT | (line->GetFormat() & (DT_SINGLELINE | DT_WORDBREAK | DT_NOPREFIX)));
        TEXTMETRICW metrics{};
        dc.GetTextMetrics(&metrics);
        dc.SelectObject(before);
        EXPECT_LE(needed.Width(), place.right) << "a row is cut";
        EXPECT_LE(needed.Height(), place.bottom) << "a row is below the line";
        const int rows = metrics.tmHeight > 0 ? needed.Height() / metrics.tmHeight : 0;
        EXPECT_GE(rows, 2) << "the question needs more than the usual line";
        // On the screen: each row drawn, within the line.
        const InkRows ink = InkRowsOf(pt::GrabScreen(ScreenRectOf(lineWnd, place)));
        EXPECT_EQ(ink.bands, rows) << "rows drawn on the screen";
        EXPECT_FALSE(ink.touchesSide) << "the text runs to the line's side";
        RECT boxClient{};
        ::GetClientRect(box, &boxClient);
        const RECT lineOnScreen = ScreenRectOf(lineWnd, place);
        for (int id : {IDOK, IDCANCEL}) {
            RECT button{};
            ::GetClientRect(::GetDlgItem(box, id), &button);
            EXPECT_GE(ScreenRectOf(::GetDlgItem(box, id), button).top, lineOnScreen.bottom) << "button " << id;
        }
        pt::SavePng(pt::GrabScreen(ScreenRectOf(box, boxClient)), ShotName("lumitra4-long-question"));
        ::EndDialog(box, kMessageCancel);
    });
    main->SendMessage(WM_COMMAND, ID_EDIT_DELETE_FILES);
    EXPECT_TRUE(asked) << "no question";
    for (const fs::path& file : files)
        EXPECT_TRUE(fs::exists(file)) << file << ": cancelled, nothing is deleted";
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
    app->CloseFrame();
    app->ExitInstance();
}

// The adjustment palette and the slide show are named on the desktop: a task
// list, a window switcher and a screen reader read their _NET_WM_NAME.
TEST_F(Lumitra4Smoke, TheAdjustmentPaletteAndTheSlideShowAreNamedOnTheDesktop)
{
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    ASSERT_NO_FATAL_FAILURE(OpenFromGrid("IMG_0001.JPG"));
    frame->ToggleAdjustPalette();
    ASSERT_TRUE(
        pt::PumpUntil([] { return CAdjustPalette::GetInstance() != nullptr; }, kPatience, "the adjustment palette"));
    const HWND palette = CAdjustPalette::GetInstance()->GetSafeHwnd();
    ASSERT_TRUE(pt::WaitUntilExposed(palette));
    EXPECT_EQ(TitleOnDesktop(palette, "Adjustment Palette"), "Adjustment Palette");
    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());

    // The browser's slide show: its parameters taken as they are, then the show.
    std::string showName;
    pt::OnNextModal([](HWND parameters) { ::SendMessageW(parameters, WM_COMMAND, IDOK, 0); });
    pt::OnNextModal([&](HWND show) {
        EXPECT_TRUE(pt::WaitUntilExposed(show));
        showName = TitleOnDesktop(show, "Slide Show");
        ::EndDialog(show, IDCANCEL);
    });
    main->SendMessage(WM_COMMAND, ID_FILE_SLIDE_SHOW);
    ASSERT_TRUE(pt::PumpUntil([] { return pt::PendingModalScripts() == 0; }, kPatience, "the slide show's end"));
    EXPECT_EQ(showName, "Slide Show");
    app->CloseFrame();
    app->ExitInstance();
}

// ---- The smallest screen supported

// The cases of the smallest screen the program supports, 1366 x 768: CTest
// runs them on such a screen (and only there), with and without a window
// manager; under the window manager a panel 32 pixels high stands along the
// top of the screen. The program starts with the places a 1920 x 1080 screen
// left in its settings: the browser and a review window nearly as large as
// that screen, both palettes at its right, every panel of the adjustment
// palette expanded.
class Lumitra4SmallScreen : public Lumitra4Smoke {
protected:
    static constexpr uint16_t kPanelHeight = 32;

    void SetUp() override
    {
        Lumitra4Smoke::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (pt::WindowManagerRunning()) {
            desktop.emplace();
            desktop->AddTopPanel(uint16_t(::GetSystemMetrics(SM_CXSCREEN)), kPanelHeight);
        }
        ASSERT_NO_FATAL_FAILURE(SaveLargeScreenPlaces());
    }
    void SaveLargeScreenPlaces()
    {
        const fs::path folder = home->home.Path() / "config" / "Lumitra";
        fs::create_directories(folder);
        const FString file = PathFromNative((folder / "TLumitra.ini").string());
        CAppSettings settings;
        settings.ReadFile(file, FString(u"Custom"), LOGFONTW{});
        settings.m_rcThumbWindow = {200, 100, 1900, 1060};
        settings.m_nOpenInfoPalette = 1;
        settings.m_rcReviewWindow = {600, 300, 1900, 1070};
        settings.m_nOpenAdjustPalette = 1;
        settings.m_rcInfoWindow = {1400, 380, 1880, 1000};
        settings.m_rcAdjustWindow = {1660, 60, 1902, 1040};
        settings.m_dwPaletteState = 0xFF;
        ASSERT_TRUE(settings.WriteFile(file));
    }
    // The work area as the program sees it: under the window manager, once
    // the panel is kept out of it.
    RECT WorkArea()
    {
        RECT work{};
        (void)pt::PumpUntil(
            [&] {
                ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
                return !desktop || work.top == kPanelHeight;
            },
            kPatience, "the panel kept out of the work area");
        return work;
    }
    // Where the server shows a top-level window once it stands where the
    // program put it (a window manager frames and places it a moment later;
    // the frame of a window of fixed size may end a few pixels higher than
    // the program expects, as the window manager gives it no handle).
    static RECT OnServer(HWND window)
    {
        EXPECT_TRUE(pt::WaitUntilExposed(window));
        RECT shown{};
        (void)pt::PumpUntil(
            [&] {
                RECT placed{};
                ::GetWindowRect(window, &placed);
                shown = pt::FrameOnServer(window);
                return shown.left == placed.left && shown.top == placed.top;
            },
            kPatience, "the window where the program put it");
        return shown;
    }
    void ExpectInside(const RECT& shown, const RECT& work, const std::string& what)
    {
        EXPECT_TRUE(shown.left >= work.left && shown.top >= work.top && shown.right <= work.right &&
                    shown.bottom <= work.bottom)
            << what << " at (" << shown.left << ", " << shown.top << ")-(" << shown.right << ", " << shown.bottom
            << "), the work area (" << work.left << ", " << work.top << ")-(" << work.right << ", " << work.bottom
            << ")";
    }

    std::optional<WindowSystem> desktop; // its panel lives with its connection
};

// The browser, the review window and both palettes open inside the work area
// from places saved on the larger screen; the adjustment palette, taller with
// every panel expanded than the screen, takes the work area's height and
// scrolls: the wheel brings the navigator's title row into view, and its
// button collapses and expands it, the expanded navigator shown whole.
TEST_F(Lumitra4SmallScreen, TheWindowsAndPalettesOpenInsideTheWorkAreaAndTheNavigatorIsReachable)
{
    const RECT work = WorkArea();
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    ExpectInside(OnServer(main->GetSafeHwnd()), work, "the browser");
    ASSERT_TRUE(
        pt::PumpUntil([] { return CInfoPalette::GetInstance() != nullptr; }, kPatience, "the information palette"));
    ExpectInside(OnServer(CInfoPalette::GetInstance()->GetSafeHwnd()), work, "the information palette");

    ASSERT_NO_FATAL_FAILURE(OpenFromGrid("daylight-iso100-480x360.kvr"));
    ExpectInside(OnServer(frame->GetSafeHwnd()), work, "the review window");
    ASSERT_TRUE(
        pt::PumpUntil([] { return CAdjustPalette::GetInstance() != nullptr; }, kPatience, "the adjustment palette"));
    CAdjustPalette* palette = CAdjustPalette::GetInstance();
    const RECT paletteShown = OnServer(palette->GetSafeHwnd());
    ExpectInside(paletteShown, work, "the adjustment palette");
    Settle();
    const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    pt::SavePng(pt::GrabScreen(screen), ShotName("lumitra4-small-screen"));

    // The navigator's title row, brought into view with the wheel over the palette.
    RECT client{};
    palette->GetClientRect(&client);
    const RECT view = ScreenRectOf(palette->GetSafeHwnd(), client);
    CPaletteToolBase* navigator = palette->GetPanel(CAdjustPalette::kNavigatorPanel);
    const HWND expand = ::GetDlgItem(navigator->GetSafeHwnd(), CPaletteToolBase::kExpandId);
    const auto expandOnScreen = [&] {
        RECT button{};
        ::GetClientRect(expand, &button);
        return ScreenRectOf(expand, button);
    };
    const auto inView = [&](const RECT& r) {
        return r.left >= view.left && r.top >= view.top && r.right <= view.right && r.bottom <= view.bottom &&
               r.bottom <= work.bottom;
    };
    WindowSystem& server = *this->server;
    const POINT over{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
    for (int notch = 0; notch < 40 && !inView(expandOnScreen()); ++notch) {
        const RECT before = expandOnScreen();
        server.Wheel(over.x, over.y, true);
        // Served once the row has moved; a notch that moves nothing ends the turning.
        const auto moved = [&] {
            const RECT now = expandOnScreen();
            return !::EqualRect(&before, &now);
        };
        if (!pt::PumpUntil(moved, kPatience, "the wheel served"))
            break;
    }
    ASSERT_TRUE(inView(expandOnScreen())) << "the navigator's title row cannot be brought into view";

    // Its button, clicked on the screen: collapsed, then expanded and shown whole.
    const auto clickExpand = [&](bool expanded) {
        const RECT button = expandOnScreen();
        server.Click((button.left + button.right) / 2, (button.top + button.bottom) / 2);
        return pt::PumpUntil([&] { return (navigator->IsExpanded() != 0) == expanded; }, kPatience,
                             expanded ? "the navigator expanded" : "the navigator collapsed");
    };
    ASSERT_TRUE(clickExpand(false));
    ASSERT_TRUE(inView(expandOnScreen()));
    ASSERT_TRUE(clickExpand(true));
    RECT panel{};
    navigator->GetClientRect(&panel);
    EXPECT_TRUE(pt::PumpUntil([&] { return inView(ScreenRectOf(navigator->GetSafeHwnd(), panel)); }, kPatience,
                              "the expanded navigator shown whole"));
    ExpectInside(OnServer(palette->GetSafeHwnd()), work, "the adjustment palette after the navigator's turns");
    Settle();
    pt::SavePng(pt::GrabScreen(screen), ShotName("lumitra4-small-screen-navigator"));

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

// Every dialog of the browser and the review window opens inside the work
// area of the small screen, also over a review window partly off the screen:
// each is shown, looked at on the server and cancelled (a progress dialog
// that runs inside another is left to end).
TEST_F(Lumitra4SmallScreen, EveryDialogOpensInsideTheWorkArea)
{
    const RECT work = WorkArea();
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    main->SendMessage(WM_COMMAND, ID_EDIT_SELECT_ALL_ITEMS);
    enum class End { Cancel, CancelAfterTheNext, ByItself };
    struct Opening {
        const char* what;
        std::function<void()> open;
        std::vector<End> dialogs; // in the order they open
    };
    const auto command = [](CWnd*& window, UINT id) { return [&window, id] { window->SendMessage(WM_COMMAND, id); }; };
    CWnd* browserWindow = main;
    CWnd* reviewWindow = nullptr;
    const std::vector<Opening> browserDialogs = {
        {"the preferences", command(browserWindow, ID_FILE_PREFERENCES), {End::Cancel}},
        {"the save dialog", command(browserWindow, ID_FILE_SAVE_IMAGES), {End::Cancel}},
        {"the print dialog and its progress",
         command(browserWindow, ID_FILE_PRINT_IMAGES),
         {End::CancelAfterTheNext, End::ByItself}},
        {"the slide show's parameters", command(browserWindow, ID_FILE_SLIDE_SHOW), {End::Cancel}},
        {"the batch rename", command(browserWindow, ID_FILE_BATCH_RENAME), {End::Cancel}},
        {"the batch white balance", command(browserWindow, ID_EDIT_BATCH_WB), {End::Cancel}},
        {"the delete question", command(browserWindow, ID_EDIT_DELETE_FILES), {End::Cancel}},
        {"the monitor check", command(browserWindow, ID_TOOLS_CHECK_MONITOR), {End::Cancel}},
        {"the browser's about box", command(browserWindow, ID_HELP_ABOUT), {End::Cancel}},
    };
    const std::vector<Opening> reviewDialogs = {
        {"the review window's save dialog", command(reviewWindow, ID_REVIEW_SAVE), {End::Cancel}},
        {"the review window's print dialog and its progress",
         command(reviewWindow, ID_REVIEW_PRINT),
         {End::CancelAfterTheNext, End::ByItself}},
        {"the review window's about box", command(reviewWindow, ID_REVIEW_ABOUT), {End::Cancel}},
        {"the preset name",
         [] {
             CPaletteToolBase* presets = CAdjustPalette::GetInstance()->GetPanel(CAdjustPalette::kPresetPanel);
             presets->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolSetting::kSavePresetId, BN_CLICKED),
                                  LPARAM(::GetDlgItem(presets->GetSafeHwnd(), CPaletteToolSetting::kSavePresetId)));
         },
         {End::Cancel}},
    };
    const auto openEach = [&](const std::vector<Opening>& openings) {
        for (const Opening& opening : openings) {
            SCOPED_TRACE(opening.what);
            const size_t count = opening.dialogs.size();
            std::vector<RECT> shown(count);
            std::vector<bool> done(count + 1, false);
            for (size_t i = 0; i < count; ++i) {
                pt::OnNextModal([&, i](HWND dialog) {
                    shown[i] = OnServer(dialog);
                    switch (opening.dialogs[i]) {
                    case End::Cancel:
                        ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                        break;
                    case End::CancelAfterTheNext:
                        (void)pt::PumpUntil([&] { return bool(done[i + 1]); }, kPatience, "the dialog inside it");
                        ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                        break;
                    case End::ByItself:
                        (void)pt::PumpUntil([&] { return pt::ModalEnded(dialog); }, kPatience, "its end");
                        break;
                    }
                    done[i] = true;
                });
            }
            opening.open();
            ASSERT_TRUE(
                pt::PumpUntil([] { return pt::PendingModalScripts() == 0; }, kPatience, "every dialog it opens"));
            for (size_t i = 0; i < count; ++i)
                ExpectInside(shown[i], work, std::string(opening.what) + ", dialog " + std::to_string(i + 1));
        }
    };
    openEach(browserDialogs);

    ASSERT_NO_FATAL_FAILURE(OpenFromGrid("daylight-iso100-480x360.kvr"));
    reviewWindow = frame;
    ASSERT_TRUE(
        pt::PumpUntil([] { return CAdjustPalette::GetInstance() != nullptr; }, kPatience, "the adjustment palette"));
    // The review window made small and dragged partly off the screen's right
    // edge, as a person makes room: its dialogs open over it, on the screen.
    frame->SetWindowPos(nullptr, work.right - 500, work.top + 100, 920, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    (void)OnServer(frame->GetSafeHwnd());
    openEach(reviewDialogs);
    // The printer set-up, Qt's own dialog, from the review window's menu.
    std::optional<RECT> setup;
    pt::ShowPrintSetupsOnTheDisplay([&](RECT shown) {
        setup = shown;
        pt::PressKeyOnServer(0xff1b); // Escape
    });
    pt::OpenMenuBarPopup(frame->GetSafeHwnd(), 0, ID_REVIEW_PRINT_SETUP);
    pt::CancelDialogs();
    ASSERT_TRUE(setup) << "no printer set-up shown";
    ExpectInside(*setup, work, "the printer set-up");

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

// ---- Review windows opened and closed while the folder changes ----

// One round of the program's own loop, its clock running: the browser lists
// the folder again after its last change as it would.
void ServeAsTheProgramWithTheClockRunning()
{
    constexpr std::int64_t kTickMs = 10;
    platform::core::MoveVirtualClock(kTickMs);
    pt::ServeAsTheProgram();
}

::testing::AssertionResult ServeUntil(const std::function<bool()>& done, std::string_view what)
{
    return pt::PumpUntil(ServeAsTheProgramWithTheClockRunning, done, kPatience, what);
}

// Ten review windows, each opened with a double click on a raw file in the
// grid, its picture developed, a picture added to the folder under it (the
// browser lists the folder again meanwhile) and closed by Ctrl+W's command,
// everything served by the program's own loop: each window takes along what
// it made (its widgets and their surfaces), so that as many widgets live
// after the tenth window as after the first, and the run ends clean under
// ASan and LSan.
TEST_F(Lumitra4Smoke, ReviewWindowsOpenedAndClosedWhileTheFolderChangesLeaveNothingBehind)
{
    constexpr int kWindows = 10;
    const std::string raw = "daylight-iso100-480x360.kvr";
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    server.emplace();
    CTLM_ThumbnailWnd& grid = browser->GetGrid();
    std::size_t widgetsAfterFirst = 0;
    for (int window = 1; window <= kWindows; ++window) {
        SCOPED_TRACE("review window " + std::to_string(window));
        const int index = IndexOfFile(grid, raw);
        ASSERT_GE(index, 0);
        const RECT cell = DoubleClickPicture(grid, index);
        ASSERT_TRUE(ServeUntil([&] { return main->GetReviewFrameCount() == 1; }, "a review window"))
            << WhatTheDoubleClickMet(grid, index, cell);
        frame = dynamic_cast<CReviewFrame*>(main->GetReviewFrame(0)->GetFrameWnd());
        ASSERT_NE(frame, nullptr);
        view = frame->GetView();
        ASSERT_TRUE(ServeUntil([&] { return Developed(); }, "the picture developed"));

        const int listed = grid.GetItemCount();
        fs::copy_file(home->samples / "IMG_0001.JPG", home->samples / ("added-" + std::to_string(window) + ".jpg"));
        ASSERT_TRUE(ServeUntil([&] { return grid.GetItemCount() == listed + 1 && !app->Pane()->IsLoading(); },
                               "the added picture listed"));

        frame->PostMessage(WM_COMMAND, ID_REVIEW_CLOSE);
        ASSERT_TRUE(ServeUntil([&] { return main->GetReviewFrameCount() == 0; }, "the review window closed"));
        if (window == 1)
            widgetsAfterFirst = pt::LiveWidgetCount();
    }
    EXPECT_EQ(pt::LiveWidgetCount(), widgetsAfterFirst) << "widgets the later review windows left behind";
    app->CloseFrame();
    app->ExitInstance();
}

// Made larger, then smaller step by step as a window manager's edge is
// dragged, then larger again, the browser shows on the screen what its windows
// draw, composed afresh by the window layer: nothing of an earlier size stays
// behind its bottom bar, right of its grid or under the folder tree.
TEST_F(Lumitra4Smoke, ABrowserShrunkAndGrownShowsNoStalePixels)
{
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    const HWND top = main->GetSafeHwnd();
    // Resized as the window system resizes it: done once the server shows a
    // new size and the window has taken it.
    const auto sizeOf = [](const RECT& rect) { return SIZE{rect.right - rect.left, rect.bottom - rect.top}; };
    const auto resize = [&](int width, int height) {
        const SIZE before = sizeOf(pt::FrameOnServer(top));
        pt::ResizeOnServer(top, width, height);
        EXPECT_TRUE(pt::PumpUntil(
            [&] {
                RECT rect{};
                ::GetWindowRect(top, &rect);
                const SIZE shown = sizeOf(pt::FrameOnServer(top));
                return shown.cx != before.cx && sizeOf(rect).cx == shown.cx && sizeOf(rect).cy == shown.cy;
            },
            kPatience, "the browser at its new size"));
    };
    const auto expectNoStalePixels = [&](const std::string& name) {
        RECT client{};
        ::GetClientRect(top, &client);
        pt::PixelImage screen, fresh, difference;
        int differing = -1;
        (void)pt::PumpUntil( // until Qt has presented the last paint
            [&] {
                screen = pt::GrabScreen(ScreenRectOf(top, client));
                fresh = pt::GrabClient(top);
                differing = CountDifferences(screen, fresh, &difference);
                return differing == 0;
            },
            kPatience, "the screen showing the browser's windows");
        pt::SavePng(screen, ShotName("lumitra4-browser-" + name));
        pt::SavePng(difference, ShotName("lumitra4-browser-" + name + "-stale"));
        EXPECT_EQ(differing, 0) << name << ": pixels of " << screen.width << " x " << screen.height
                                << " that the windows do not draw so (magenta in the -stale picture)";
    };
    resize(1500, 950);
    expectNoStalePixels("large");
    for (int step = 1; step <= 4; ++step)
        resize(1500 - step * 135, 950 - step * 75);
    expectNoStalePixels("shrunk");
    resize(1200, 800);
    expectNoStalePixels("grown");
    app->CloseFrame();
    app->ExitInstance();
}

// The program started again, twice, after it was closed with its browser
// made larger and the information palette open: each time the browser opens
// at the size it had, with the palette open again.
TEST_F(Lumitra4Smoke, TheBrowsersSizeIsKeptAcrossRestartsWithTheInformationPaletteOpen)
{
    constexpr uint32_t kControl = 0xffe3;
    constexpr SIZE kSize{1300, 820};
    WindowSystem server;
    const auto sizeOf = [&](xcb_window_t window) {
        const RECT area = server.Geometry(window);
        return SIZE{area.right - area.left, area.bottom - area.top};
    };
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        pt::ProgramRun program({LUMITRA_PROGRAM, "-Embedding", home->samples.string()});
        std::optional<xcb_window_t> browser, palette;
        (void)WaitUntil( // the palette may show first
            program, [&] { return (browser = server.FindWindowNamed("Lumitra4")).has_value(); }, kLookAtWindows);
        ASSERT_TRUE(browser) << program.Output();
        const auto waitForThePalette = [&] {
            (void)WaitUntil(
                program, [&] { return (palette = server.FindOtherWindow({*browser})).has_value(); }, kLookAtWindows);
        };
        (void)pt::WaitForWindowManager(); // framed by a window manager, when there is one
        if (start == 1) {
            server.Resize(*browser, kSize.cx, kSize.cy);
            (void)WaitUntil(
                program, [&] { return sizeOf(*browser).cx == kSize.cx; }, kLookAtWindows);
            program.WaitFor("\x01", 500);
            pt::PressKeysOnServer({kControl, 'i'}); // File > Image Information
            waitForThePalette();
            ASSERT_TRUE(palette) << "no information palette";
        } else {
            waitForThePalette();
            EXPECT_TRUE(palette) << "the information palette opens again";
            pt::SavePng(pt::GrabScreen({0, 0, 1920, 1080}), ShotName("lumitra4-browser-restarted"));
        }
        const SIZE shown = sizeOf(*browser);
        EXPECT_EQ(shown.cx, kSize.cx) << "the browser's width";
        EXPECT_EQ(shown.cy, kSize.cy) << "the browser's height";
        program.WaitFor("\x01", 500);
        server.AskToClose(*browser);
        ASSERT_EQ(program.Finish(), 0) << program.Output();
    }
}

// Print Setup chosen from a review window's File menu: the printer set-up
// opens over the review window, not over the browser beside it, and once it
// is closed with Escape the review window is active again, in front of the
// browser, as after the file dialogs of its presets.
TEST_F(Lumitra4Smoke, APrinterSetupFromAReviewWindowOpensOverItAndReturnsToIt)
{
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    // The browser to the right, where the review window leaves it in sight.
    main->SetWindowPos(nullptr, 820, 380, 1000, 650, SWP_NOZORDER | SWP_NOACTIVATE);
    (void)pt::PumpUntil(
        [&] {
            RECT placed{};
            main->GetWindowRect(&placed);
            return pt::FrameOnServer(main->GetSafeHwnd()) == placed;
        },
        kPatience, "the browser where it was put");
    ASSERT_NO_FATAL_FAILURE(OpenFromGrid("IMG_0001.JPG"));
    const HWND review = frame->GetSafeHwnd();
    ASSERT_TRUE(pt::WaitUntilActive(review));
    const RECT reviewOnScreen = pt::FrameOnServer(review);
    const RECT browserOnScreen = pt::FrameOnServer(main->GetSafeHwnd());

    std::optional<RECT> setup;
    pt::ShowPrintSetupsOnTheDisplay([&](RECT shown) {
        setup = shown;
        pt::SavePng(pt::GrabScreen(RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}),
                    ShotName("lumitra4-review-printer-setup"));
        pt::PressKeyOnServer(0xff1b); // Escape
    });
    pt::OpenMenuBarPopup(review, 0, ID_REVIEW_PRINT_SETUP);
    pt::CancelDialogs();
    ASSERT_TRUE(setup) << "no printer set-up shown";
    // Centred on the review window as a dialog is on its owner (a window
    // manager may move it a little), far from the browser's centre.
    const auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    const POINT setupCentre = centre(*setup), reviewCentre = centre(reviewOnScreen);
    EXPECT_LT(std::abs(setupCentre.x - reviewCentre.x), (reviewOnScreen.right - reviewOnScreen.left) / 4);
    EXPECT_LT(std::abs(setupCentre.y - reviewCentre.y), (reviewOnScreen.bottom - reviewOnScreen.top) / 4)
        << "the printer set-up at (" << setupCentre.x << ", " << setupCentre.y << "), the review window's centre ("
        << reviewCentre.x << ", " << reviewCentre.y << "), the browser's (" << centre(browserOnScreen).x << ", "
        << centre(browserOnScreen).y << ")";

    WindowSystem& server = *this->server;
    const xcb_window_t reviewOnServer = pt::ServerWindowOf(review);
    const xcb_window_t browserOnServer = pt::ServerWindowOf(main->GetSafeHwnd());
    EXPECT_TRUE(pt::WaitUntilActive(review)) << "the review window has the keyboard again";
    Settle();
    EXPECT_EQ(::GetActiveWindow(), review);
    EXPECT_TRUE(server.Above(reviewOnServer, browserOnServer)) << "the review window in front of the browser";
    pt::SavePng(pt::GrabScreen(RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}),
                ShotName("lumitra4-review-after-printer-setup"));

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

// The browser placed to the right, where a review window opened from it
// leaves it in sight, on the server too.

// Help > About chosen from a review window's menu: once the about box is
// answered, with Escape or with Enter, the review window is active again and
// in front of the browser, as after the printer set-up.
TEST_F(Lumitra4Smoke, AnAboutBoxFromAReviewWindowReturnsToIt)
{
    constexpr int kHelpMenu = 4;
    constexpr uint32_t kKeyEscape = 0xff1b;
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    PlaceTheBrowserAside(*main);
    ASSERT_NO_FATAL_FAILURE(OpenFromGrid("IMG_0001.JPG"));
    const HWND review = frame->GetSafeHwnd();
    ASSERT_TRUE(pt::WaitUntilActive(review));
    WindowSystem& server = *this->server;
    const xcb_window_t reviewOnServer = pt::ServerWindowOf(review);
    const xcb_window_t browserOnServer = pt::ServerWindowOf(main->GetSafeHwnd());
    for (const auto& [key, name] : {std::pair{kKeyEscape, "escape"}, std::pair{kKeyReturn, "return"}}) {
        SCOPED_TRACE(name);
        bool ended = false;
        pt::OnNextModal([&, key = key, name = name](HWND about) {
            EXPECT_TRUE(pt::WaitUntilExposed(about) && pt::WaitUntilActive(about)) << "the about box has the keyboard";
            pt::SavePng(pt::GrabScreen(RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}),
                        ShotName(std::string("lumitra4-review-about-") + name));
            pt::PressKeyOnServer(key);
            ended = pt::PumpUntil([&] { return pt::ModalEnded(about); }, kPatience, "the box's end");
            if (!ended)
                ::EndDialog(about, IDCANCEL);
        });
        pt::OpenMenuBarPopup(review, kHelpMenu, ID_REVIEW_ABOUT);
        EXPECT_EQ(pt::PendingModalScripts(), 0u) << "no about box";
        EXPECT_TRUE(ended) << "the key answered the about box";
        EXPECT_TRUE(pt::WaitUntilActive(review)) << "the review window has the keyboard again";
        Settle();
        EXPECT_EQ(::GetActiveWindow(), review);
        EXPECT_TRUE(server.Above(reviewOnServer, browserOnServer)) << "the review window in front of the browser";
        pt::SavePng(pt::GrabScreen(RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}),
                    ShotName(std::string("lumitra4-review-after-about-") + name));
    }

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

// Another program removes the raw file of a review window while its printer
// set-up is open: the window's message that the file is missing opens in
// front of the set-up with the keyboard and takes Escape; then the set-up has
// the keyboard again and takes Escape, and the window, active again, goes on
// with the next picture. The program runs its own loops, on its own clock,
// and a person at the screen presses the keys.
TEST_F(Lumitra4Smoke, AMessageArrivingUnderThePrinterSetupIsAnsweredFirst)
{
    using Seen = pt::ModalDialogWatch::Seen;
    constexpr uint32_t kKeyEscape = 0xff1b;
    const std::string raw = "daylight-iso100-480x360.kvr";
    ASSERT_NO_FATAL_FAILURE(ShowSamples());
    PlaceTheBrowserAside(*main);
    ASSERT_NO_FATAL_FAILURE(OpenFromGrid(raw));
    const HWND review = frame->GetSafeHwnd();
    ASSERT_TRUE(pt::WaitUntilActive(review));
    platform::core::UseVirtualClock(false);
    platform::core::SetModalDriver(nullptr);
    pt::UseTheWindowSystemsDialogs();
    pt::ModalDialogWatch watch;

    std::vector<std::string> failures;
    std::atomic<bool> done{false};
    std::thread person([&] {
        const auto waitFor = [&](const std::function<bool(const Seen&)>& holds) {
            std::optional<Seen> seen;
            (void)pt::SleepUntil([&] {
                if (const Seen now = watch.Now(); holds(now))
                    seen = now;
                return seen.has_value();
            });
            return seen;
        };
        const auto shoot = [&](const std::string& name) {
            watch.Shoot(name);
            (void)pt::SleepUntil([&] { return !watch.Shooting(); });
        };
        const std::optional<Seen> setup =
            waitFor([](const Seen& s) { return s.depth == 1 && s.common && s.shown && s.hasTheKeyboard; });
        if (setup) {
            fs::remove(home->samples / raw);
            const std::optional<Seen> message =
                waitFor([](const Seen& s) { return s.depth == 2 && !s.common && s.shown; });
            if (!message) {
                failures.push_back("no message that the file is missing");
            } else {
                if (!waitFor([](const Seen& s) { return s.depth == 2 && s.hasTheKeyboard; }))
                    failures.push_back("the message has no keyboard");
                if (!pt::SleepUntil([&] { return pt::AboveOnServer(message->onServer, setup->onServer); }))
                    failures.push_back("the message lies under the printer set-up");
                shoot(ShotName("lumitra4-message-over-printer-setup"));
                pt::PressKeyOnServer(kKeyEscape);
                if (!waitFor([](const Seen& s) { return s.depth == 1; })) {
                    failures.push_back("the message took no Escape");
                    pt::AskToCloseOnServer(setup->onServer); // what the person had to do
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    pt::PressKeyOnServer(kKeyEscape);
                } else if (!waitFor([](const Seen& s) { return s.hasTheKeyboard; })) {
                    failures.push_back("the printer set-up did not get the keyboard back");
                }
            }
            shoot(ShotName("lumitra4-printer-setup-after-the-message"));
            pt::PressKeyOnServer(kKeyEscape);
            if (!waitFor([](const Seen& s) { return s.depth == 0; })) {
                failures.push_back("the printer set-up took no Escape");
                for (int i = 0; i < 20 && watch.Now().depth > 0; ++i) {
                    pt::AskToCloseOnServer(watch.Now().onServer);
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                }
            }
        } else {
            failures.push_back("no printer set-up with the keyboard");
        }
        done = true;
    });
    pt::OpenMenuBarPopup(review, 0, ID_REVIEW_PRINT_SETUP);
    EXPECT_TRUE(pt::PumpUntil([&] { return done.load(); }, kPatience, "the person's answers"));
    person.join();
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;

    ASSERT_TRUE(pt::PumpUntil([&] { return Developed() && frame->GetImagePath().GetLength() > 0; }, kPatience,
                              "the next picture"));
    EXPECT_NE(fs::path(frame->GetImagePath().GetAscii()).filename(), raw);
    EXPECT_TRUE(pt::WaitUntilActive(review)) << "the review window has the keyboard again";
    EXPECT_EQ(::GetActiveWindow(), review);
    pt::SavePng(pt::GrabScreen(RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}),
                ShotName("lumitra4-review-after-the-message-and-printer-setup"));

    ASSERT_NO_FATAL_FAILURE(CloseTheReviewWindow());
    app->CloseFrame();
    app->ExitInstance();
}

} // namespace
