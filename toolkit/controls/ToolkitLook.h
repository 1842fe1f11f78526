#pragma once
// The toolkit's common look: the dark grey every control, dialog, form view
// and splitter bar paints on, the caption colour of disabled captions, the
// buttons' focus and default marks, the default caption layout and the
// redraw that shows a change at once.

#include "platform/win/WinGdi.h"

constexpr COLORREF kToolkitBackground = RGB(89, 89, 89);
constexpr COLORREF kDisabledCaptionColour = RGB(127, 127, 127);
// A button's marks in a dialog: the focus (a dotted frame, in the captions'
// white) and the button Enter presses (its edge, in the accent of the radio
// marks).
constexpr COLORREF kFocusMarkColour = RGB(255, 255, 255);
constexpr COLORREF kDefaultMarkColour = RGB(255, 200, 80);
// DT_CENTER | DT_VCENTER | DT_SINGLELINE.
constexpr UINT kDefaultCaptionFormat = 37;
// RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW.
constexpr UINT kRedrawNow = 261;
