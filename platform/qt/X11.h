#pragma once
// What the layer asks of the X server itself, when Qt runs on X11 (the xcb
// platform): the pointer and button state, and the monitor profile an X11
// colour manager publishes.

#include "platform/core/Core.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform::qt {

// The input state as the X server has it now: each query asks the server,
// so loops that poll without pumping see the real mouse. Null when Qt does
// not run on X11.
core::IInputSource* X11Input();

// Whether an X server answers at the display the environment names
// (DISPLAY), asked on a connection of its own before Qt starts: Qt's xcb
// platform aborts the process without one.
bool X11DisplayAnswers();

// Whether Qt's connection to the X server has broken (the server ended or
// the connection was cut); false without X11.
bool X11ConnectionLost();

// Xlib, which Qt's GLX drawing uses beside xcb, ends the process with exit()
// once its I/O error handlers have run, when it finds the connection broken:
// `lost` runs in exit's place (on the thread that found it), and when it
// returns Xlib goes on with the connection marked broken, its calls failing.
// Nothing without X11.
void WhenXlibLosesTheConnection(void (*lost)());

// The ICC profile in the root window's _ICC_PROFILE property (screen 0);
// nothing without X11, without the property, or when it is empty or larger
// than 64 MiB.
std::optional<std::vector<std::uint8_t>> MonitorProfileFromX11();

// The frame widths (left, top, right, bottom) a window manager will give the
// window, asked before it is shown (_NET_REQUEST_FRAME_EXTENTS): nothing
// without X11, without a window manager that answers, or after 500 ms.
std::optional<RECT> FrameExtentsFromX11(std::uintptr_t window);

// Whether a window manager runs that maximises windows itself
// (_NET_WM_STATE_MAXIMIZED_VERT among its hints); false without X11.
bool WindowManagerMaximisesOnX11();

// Whether an event Qt received from the X server (xcb_generic_event_t) tells
// that a window manager published new frame widths for a window
// (_NET_FRAME_EXTENTS); Qt reads them anew only after it has handled it.
// GUI thread only, where Qt hands its events to the windows: the atom it
// looks up once is kept without a lock.
bool FrameExtentsChangedOnX11(const void* xcbEvent);

// Whether an event Qt received from the X server (xcb_generic_event_t) asks
// the window to close (WM_DELETE_WINDOW: a window manager's close button).
// GUI thread only.
bool CloseAskedOnX11(const void* xcbEvent);

// Whether an event Qt received from the X server gives the window the keyboard
// (FocusIn, not one of the pointer's). GUI thread only.
bool FocusGivenOnX11(const void* xcbEvent);

// Whether an event Qt received from the X server tells that the window it
// reached was mapped (MapNotify) or unmapped (UnmapNotify): 1, -1, else 0.
int MappingChangedOnX11(const void* xcbEvent);

// Empties the window's names (_NET_WM_NAME and WM_NAME), which Qt never
// leaves empty; nothing without X11.
void ClearWindowNameOnX11(std::uintptr_t window);

// While watched, `changed` runs on the GUI thread with the window manager's
// stacking order of the windows it manages (_NET_CLIENT_LIST_STACKING,
// bottom to top) after every change of it; nothing without X11 or without
// a window manager. One watch at a time; stopping ends it.
void WatchStackingOnX11(std::function<void(const std::vector<std::uintptr_t>&)> changed);
void StopWatchingStackingOnX11();

} // namespace platform::qt
