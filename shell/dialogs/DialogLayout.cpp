/*
 * Turns dialog layouts drawn in pixels into registered templates and, once a dialog is open, puts
 * its window and controls back at those exact pixels. RegisterPixelDialog converts each control
 * and the OK and Cancel buttons to dialog units with PixelItem, and RegisterPixelTemplate clamps
 * them to the client area and registers the template. LayOutPixelDialog later sizes the client
 * area and moves each control, undoing the rounding of the units.
 */
#include "shell/dialogs/DialogLayout.h"

#include "toolkit/controls/TextTable.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace dialogs {
namespace {

// The layer's fixed base units: 6 x 13 pixels per 4 x 8 dialog units.
LONG UnitsX(LONG pixels)
{
    // Rounds up for non-negative pixels: 100 pixels give (400 + 5) / 6 = 67 units.
    return (pixels * 4 + 5) / 6;
}
LONG UnitsY(LONG pixels)
{
    // Also rounds up: 14 pixels give (112 + 12) / 13 = 9 units, and 13 give exactly 8.
    return (pixels * 8 + 12) / 13;
}

} // namespace

DialogItemTemplate PixelItem(int id, const char16_t* className, DWORD style, RECT pixels)
{
    DialogItemTemplate item;
    item.id = id;
    item.className = className;
    item.style = style;
    item.rect = {UnitsX(pixels.left), UnitsY(pixels.top), UnitsX(pixels.right), UnitsY(pixels.bottom)};
    return item;
}

void RegisterPixelTemplate(UINT id, SIZE clientPixels, std::vector<DialogItemTemplate> items)
{
    DialogTemplate t;
    t.id = id;
    t.size = {UnitsX(clientPixels.cx), UnitsY(clientPixels.cy)};
    for (DialogItemTemplate& item : items) {
        // Because each edge is converted on its own, a control reaching past the client area is
        // cut back to the client's edge in units.
        item.rect.right = std::min(item.rect.right, t.size.cx);
        item.rect.bottom = std::min(item.rect.bottom, t.size.cy);
    }
    t.items = std::move(items);
    platform::RegisterDialogTemplate(t);
}

void RegisterPixelDialog(const PixelDialog& dialog)
{
    // Function statics shared by every call, locked so that concurrent first calls register a
    // template once; a later call with the same id returns at once, even if its layout differs.
    static std::mutex mutex;
    static std::set<UINT> registered;
    std::scoped_lock lock(mutex);
    if (!registered.insert(dialog.templateId).second)
        return;
    std::vector<DialogItemTemplate> items;
    for (const PixelControl& control : dialog.controls) {
        items.push_back(PixelItem(control.id, control.className, control.style, control.rect));
    }
    items.push_back(PixelItem(IDOK, u"Button", kPushButtonStyle, dialog.ok));
    items.push_back(PixelItem(IDCANCEL, u"Button", kPushButtonStyle, dialog.cancel));
    RegisterPixelTemplate(dialog.templateId, dialog.client, std::move(items));
}

void LayOutPixelDialog(CWnd& window, const PixelDialog& dialog)
{
    SetClientSize(window, dialog.client.cx, dialog.client.cy);
    auto place = [&window](int id, const RECT& rect) {
        // Ids the open window lacks are skipped.
        if (CWnd* control = window.GetDlgItem(id))
            Place(*control, rect);
    };
    for (const PixelControl& control : dialog.controls)
        place(control.id, control.rect);
    place(IDOK, dialog.ok);
    place(IDCANCEL, dialog.cancel);
}

void SetClientSize(CWnd& window, int cx, int cy)
{
    CRect outer, client;
    window.GetWindowRect(outer);
    window.GetClientRect(client);
    // Frame size is outer minus client: a 316 x 239 window with a 300 x 200 client gives 16 x 39,
    // so asking for 400 x 300 makes the window 416 x 339.
    const int frameX = outer.Width() - client.Width();
    const int frameY = outer.Height() - client.Height();
    window.SetWindowPos(nullptr, 0, 0, cx + frameX, cy + frameY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

void Place(CWnd& control, RECT rect)
{
    control.MoveWindow(&rect);
}

std::u16string TableText(int textId)
{
    std::u16string text;
    CFont* font = nullptr;
    COLORREF colour = 0;
    GetTextTableString(textId, text, font, colour);
    return text;
}

} // namespace dialogs
