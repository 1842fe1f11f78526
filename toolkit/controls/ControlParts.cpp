/*
 * Helpers the toolkit's controls share. Icons are loaded by resource id and size and freed through
 * a nulled handle, and IconPart builds on both for drawn parts with a normal and a pressed image.
 * The mouse is read by polling, not by capture. Owner-drawn items are painted through a memory DC
 * with a copy of their DRAWITEMSTRUCT, and buttons get their default and focus marks and caption
 * rectangle here.
 */
#include "toolkit/controls/ControlParts.h"

#include "toolkit/controls/CStringItemDrawer.h"
#include "toolkit/controls/ToolkitLook.h"

#include "platform/win/WinGdiRegion.h"

HICON LoadIconResource(int id, int cx, int cy)
{
    // An id of 0 or below gives no icon; parts loaded with a pressed id of 0 end up with no
    // pressed image.
    if (id <= 0)
        return nullptr;
    return static_cast<HICON>(
        static_cast<void*>(LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR)));
}

void FreeIcon(HICON& icon)
{
    if (icon)
        DestroyIcon(icon);
    // Nulled so that a second call, or a Load after Free, finds nothing to destroy.
    icon = nullptr;
}

namespace {
HICON LoadIconAt(int id, const CRect& rect)
{
    return LoadIconResource(id, rect.Width(), rect.Height());
}
} // namespace

void IconPart::Load(const CRect& where, int iconId, int pressedId)
{
    Free();
    rect = where;
    icon = LoadIconAt(iconId, rect);
    pressed = LoadIconAt(pressedId, rect);
}

void IconPart::Free()
{
    FreeIcon(icon);
    FreeIcon(pressed);
}

void IconPart::Draw(CDC* dc, bool drawPressed) const
{
    // A part with no pressed icon shows its normal one while pressed.
    const HICON shown = drawPressed && pressed ? pressed : icon;
    if (shown)
        dc->DrawIcon(rect.left, rect.top, shown, rect.Width(), rect.Height());
}

bool LeftButtonDown()
{
    // The high bit reports the button as down at the moment of the call, not as the message queue
    // last saw it.
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

CPoint CursorIn(const CWnd& wnd)
{
    CPoint p;
    GetCursorPos(&p);
    wnd.ScreenToClient(&p);
    return p;
}

void PaintDrawItem(const DRAWITEMSTRUCT* item, DRAWITEMSTRUCT& copy, PaintMemoryDCCallback callback, void* self)
{
    if (!item)
        return;
    // The caller's copy is what the callback receives as its extra argument.
    copy = *item;
    CDC* dc = CDC::FromHandle(item->hDC);
    if (!dc)
        return;
    dc->SelectStockObject(NULL_BRUSH);
    dc->SetBkMode(TRANSPARENT);
    CET_Calc::PaintThroughMemoryDC(dc, item->rcItem, callback, self, &copy, nullptr);
}

void DrawButtonMarks(CDC* dc, const CRect& client, UINT itemState, int inset, bool rounded)
{
    if (!dc || client.IsRectEmpty())
        return;
    if (itemState & ODS_DEFAULT) {
        // The skin's corners are rounded with a radius of 4.
        const HRGN edge = rounded
                              ? CreateRoundRectRgn(client.left, client.top, client.right + 1, client.bottom + 1, 8, 8)
                              : CreateRectRgn(client.left, client.top, client.right, client.bottom);
        CBrush accent(kDefaultMarkColour);
        FrameRgn(dc->GetSafeHdc(), edge, static_cast<HBRUSH>(accent.GetSafeHandle()), 1, 1);
        DeleteObject(edge);
    }
    if ((itemState & ODS_FOCUS) && !(itemState & ODS_NOFOCUSRECT)) {
        CRect mark = client;
        mark.DeflateRect(inset, inset);
        CPen dots(PS_DOT, 1, kFocusMarkColour);
        CPen* oldPen = dc->SelectObject(&dots);
        CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
        dc->Rectangle(mark);
        dc->SelectObject(oldPen);
        if (oldBrush)
            dc->SelectObject(oldBrush->GetSafeHandle());
    }
}

CRect ButtonCaptionRect(const CWnd& button, bool pushed)
{
    CRect client;
    if (!button.m_hWnd)
        return client;
    button.GetClientRect(&client);
    if (client.IsRectEmpty() || client.IsRectNull())
        return CRect();
    // Example: a client of 80 x 24 becomes 4..76 wide, then 4,0,75,23 when up or 5,1,76,24 when
    // pushed: the same size, shifted one pixel down and right.
    client.DeflateRect(4, 0);
    if (pushed) {
        client.left += 1;
        client.top += 1;
    } else {
        client.right -= 1;
        client.bottom -= 1;
    }
    return client;
}

void SetDisabledCaption(CStringItemDrawer& disabled, int id, UINT format)
{
    disabled.SetStringId(id, format);
    // The colour is set after the lookup, which replaces it with the table's colour.
    disabled.SetTextColor(kDisabledCaptionColour);
}
