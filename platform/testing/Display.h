#pragma once
// Tests on a real X server (xvfb-run, the labels "gl" and "smoke"; CTest
// runs them on the xcb platform with Mesa's software OpenGL). Qt-free header.

#include "platform/testing/Headless.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {

// Init() on the X server: the software GL driver is loaded first and kept
// loaded, so that leak checks at exit still see its stacks, and the input
// state is the X server's own (GetAsyncKeyState and GetCursorPos ask the
// server) instead of a script.
void InitOnDisplay();
// InitOnDisplay() when the X server is there (and offers OpenGL, when asked):
// an empty text, else why the test cannot run, for GTEST_SKIP. A program run
// by hand gets CTest's settings (the xcb platform, Mesa's software OpenGL).
//
//   if (const std::string why = pt::StartOnDisplay(true); !why.empty()) GTEST_SKIP() << why;
//
// With LUMITRA_WINDOW_MANAGER set (CTest's second run of the display tests:
// "openbox") that window manager is started on the display first and ended
// with the test program; a test that cannot have it fails.
std::string StartOnDisplay(bool needOpenGl);
// Whether the tests run under a window manager.
bool WindowManagerRunning();

// The X server's pixels of a screen rectangle (what Qt presented).
PixelImage GrabScreen(const RECT& screen);
// Waits (pumping) until the top-level window is shown on the server.
bool WaitUntilExposed(HWND top);
// Waits (pumping) until the top-level window has the server's keyboard.
bool WaitUntilActive(HWND top);

// The X server changed behind Qt's back, through a connection of the test's
// own: the pointer moved, the left button pressed or let go (XTEST), a
// property of the root window set or removed.
void MovePointerOnServer(POINT screen);
void SetLeftButtonOnServer(bool down);
void SetRootProperty(const char* name, const std::vector<std::uint8_t>& bytes);
// Runs Qt's own loop for a while with the user's input held back, as Qt's
// code that waits for one answer of the server does: the input the server
// sends meanwhile is read off the connection and stays in Qt's queue, and the
// wake-ups its reading brought are used up.
void RunQtHoldingInputBack(int milliseconds);
// A key pressed and let go on the server (XTEST), by its key symbol (Latin-1
// letters are their own). It goes where the server sends keys: the window
// that has the keyboard, or without one the window under the pointer. Any
// thread (a connection of the call's own).
void PressKeyOnServer(std::uint32_t keySymbol);
// Keys pressed in their order and let go in the reverse one (a chord such as
// Ctrl+N: the modifier first).
void PressKeysOnServer(std::initializer_list<std::uint32_t> keySymbols);
// The X window of a top-level window (GUI thread), and a key pressed while
// the server's keyboard is with that window: the keyboard given to it first,
// as a window manager that left it there does, both in one go before the
// program can answer. Any thread.
std::uint32_t ServerWindowOf(HWND top);
void PressKeyOnServerIn(std::uint32_t serverWindow, std::uint32_t keySymbol);
// The same with a chord (Ctrl+Q: the modifier first).
void PressKeysOnServerIn(std::uint32_t serverWindow, std::initializer_list<std::uint32_t> keySymbols);
// The server's keyboard given to a top-level X window, as a click on it does.
// Any thread.
void GiveKeyboardOnServer(std::uint32_t serverWindow);
// How many colours the server shows in a screen rectangle. Any thread.
int ColoursOnServer(const RECT& screen);
// Where the server shows a top-level window: its outermost window (the
// window manager's frame, else the window itself), and the origin of the
// window's own X window (its widget: border, menu band and client area).
RECT FrameOnServer(HWND top);
POINT WidgetOriginOnServer(HWND top);
void DeleteRootProperty(const char* name);
// Asks the window manager, as a task bar or pager does (_NET_WM_STATE), to
// maximise a top-level window or to make it normal again.
void AskWindowManagerToMaximise(HWND top, bool maximise);
// Frame widths (left, top, right, bottom) published for a top-level window
// as a window manager publishes them (_NET_FRAME_EXTENTS, announced among
// the root window's _NET_SUPPORTED hints), where none runs; taken away again.
void PublishFrameExtents(HWND top, const RECT& widths);
void StopPublishingFrameExtents(HWND top);
// Resizes a top-level window's own X window as another program does (under a
// window manager, a request the window manager carries out).
void ResizeOnServer(HWND top, int width, int height);
// The title the desktop shows for a top-level window: its X window's
// _NET_WM_NAME (UTF-8).
std::string WindowNameOnServer(HWND top);
// A top-level window's property on the server: its text (8-bit units), its
// 32-bit words, or the names of the atoms it lists (a window type, the
// actions a window manager allows); empty when it has none.
std::string TextOnServer(HWND top, const char* property);
std::vector<std::uint32_t> WordsOnServer(HWND top, const char* property);
std::vector<std::string> AtomNamesOnServer(HWND top, const char* property);

// Whether the server shows the first top-level X window above the second
// (their outermost windows, a window manager's frames, in the root's
// stacking order). Any thread.
bool AboveOnServer(std::uint32_t upper, std::uint32_t lower);
// Waits until the window manager has handled what the server sent it before
// the call (a click's press and release, a window's request to be raised):
// it answers a request for a new window's frame widths, which it reads after
// them. True at once without a window manager; false when it does not answer
// within the tests' patience. Any thread (a connection of the call's own).
bool WaitForWindowManager();
// Pumps until what the program and the window manager asked of each other
// is done: the program's requests and paints sent, the window manager's
// answers (a frame, a place, a stacking) read and handled by the program,
// and the window manager's answers to what the program then asked. At once
// but for the pumping without a window manager. GUI thread.
void SettleWithTheWindowManager();
// Asks a top-level X window to close as a window manager's close button does
// (WM_DELETE_WINDOW). Any thread.
void AskToCloseOnServer(std::uint32_t serverWindow);
// Asks the window manager to minimise a top-level X window as its minimise
// button does (WM_CHANGE_STATE to IconicState). Any thread.
void AskToMinimiseOnServer(std::uint32_t serverWindow);
// Asks the window manager to raise a top-level X window as a task bar or
// pager does (_NET_RESTACK_WINDOW from a pager), without giving it the
// keyboard. Any thread.
void RaiseOnServer(std::uint32_t serverWindow);

// The modal dialogs the program runs, as a person at the screen meets them,
// for a test's person that acts from a thread of its own while the GUI thread
// runs those dialogs' loops (Qt's own included): a few times a second the
// watch looks, from the GUI thread, at the innermost modal dialog, the
// layer's own or a common one. Made and ended on the GUI thread.
class ModalDialogWatch {
public:
    struct Seen {
        int depth = 0;               // how many modal dialogs run
        bool common = false;         // the innermost is a common dialog
        HWND dialog = nullptr;       // the innermost, when it is the layer's
        std::uint32_t onServer = 0;  // its X window (0: not made yet)
        bool shown = false;          // the server shows it
        bool hasTheKeyboard = false; // the server's keys go to it
        HWND active = nullptr;       // the layer's active window
    };
    ModalDialogWatch();
    ~ModalDialogWatch();
    ModalDialogWatch(const ModalDialogWatch&) = delete;
    ModalDialogWatch& operator=(const ModalDialogWatch&) = delete;
    // What the last look saw. Any thread.
    Seen Now() const;
    // Looks now and returns what it saw (GUI thread), the screenshots asked
    // for saved.
    Seen Look();
    // A screenshot saved at the next look (SavePng's name). Any thread.
    void Shoot(const std::string& name);
    // Whether a screenshot asked for is not saved yet. Any thread.
    bool Shooting() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The top-level X windows the server gives the keyboard to, in their order,
// from the watch's start on: the windows named, and every window made after
// it, watched as the server makes them (before a window manager maps them,
// so long as the watch's thread keeps up). Any thread.
class KeyboardMovesOnServer {
public:
    explicit KeyboardMovesOnServer(std::initializer_list<std::uint32_t> made = {});
    ~KeyboardMovesOnServer();
    KeyboardMovesOnServer(const KeyboardMovesOnServer&) = delete;
    KeyboardMovesOnServer& operator=(const KeyboardMovesOnServer&) = delete;
    // The windows given the keyboard up to the call, each move once; empty
    // when the server cannot be reached.
    std::vector<std::uint32_t> Moves();
    struct Named {
        std::uint32_t onServer;
        const char* name;
    };
    // Empty when, up to the call, the later window got the keyboard, the
    // earlier one never had it back, and the later one had it last; else the
    // moves, each window named ("another" for a window of neither), for the
    // test's report.
    std::string UnlessKeptBy(Named later, Named earlier);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::testing
