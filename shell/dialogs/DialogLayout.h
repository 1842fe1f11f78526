#pragma once
// What the program's dialogs share in laying themselves out: their templates
// are drawn in pixels (each dialog places its controls in pixels again when
// it opens), and the client area is sized without moving the window.

#include "platform/afx/AfxButton.h"
#include "platform/afx/AfxWin.h"
#include "platform/win/WinDialogs.h"
#include "platform/win/WinGdiText.h"

#include <span>
#include <vector>

namespace dialogs {

// The caption formats the dialogs share: a label, a centred caption, and a
// path (not ours, so "&" is a character; a long one keeps its last name).
inline constexpr UINT kLeftFormat = DT_VCENTER | DT_SINGLELINE;
inline constexpr UINT kCentredFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
inline constexpr UINT kPathFormat = DT_VCENTER | DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX;
inline constexpr DWORD kPushButtonStyle = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// A control of a dialog drawn in pixels: the template makes it at its
// rectangle (left, top, right, bottom) and the dialog places it there again
// when it opens.
struct PixelControl {
    int id;
    const char16_t* className;
    DWORD style;
    RECT rect;
};
// A dialog drawn in pixels: its client size and its controls, the OK and
// Cancel push buttons last.
struct PixelDialog {
    UINT templateId;
    SIZE client;
    std::span<const PixelControl> controls;
    RECT ok;
    RECT cancel;
};
// Registers the dialog's template the first time a dialog of it is made.
void RegisterPixelDialog(const PixelDialog& dialog);
// Sizes the open dialog's client area and places each of its controls.
void LayOutPixelDialog(CWnd& window, const PixelDialog& dialog);

// A control of a template at a rectangle in pixels (left, top, right, bottom).
DialogItemTemplate PixelItem(int id, const char16_t* className, DWORD style, RECT pixels);
// Registers the template with a client area of the size in pixels; controls
// are kept within it when their pixels round to dialog units.
void RegisterPixelTemplate(UINT id, SIZE clientPixels, std::vector<DialogItemTemplate> items);

// Sizes the window so that its client area is cx x cy, without moving it or
// changing the z-order.
void SetClientSize(CWnd& window, int cx, int cy);
// Moves a child to a client rectangle (left, top, right, bottom).
void Place(CWnd& control, RECT rect);

// The text of an id of the text table; empty when the table lacks it.
std::u16string TableText(int textId);

} // namespace dialogs
