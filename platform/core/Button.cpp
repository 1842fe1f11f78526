// The native button and static controls: their default window procedure.
// A button is pressed while the left button is held inside it (under
// capture), tells its parent BN_CLICKED when released inside, keeps a check
// state for the check-box and radio styles (toggled by the "auto" styles),
// and paints natively or, owner-drawn, through WM_DRAWITEM to its parent.
// A push button in a dialog shows whether it is the one Enter presses
// (ODS_DEFAULT) and whether it has the focus, unless a click gave it.

#include "platform/afx/AfxButton.h"
#include "platform/core/Controls.h"
#include "platform/core/Core.h"

using namespace platform::core;

namespace {

// A fixed palette for native painting. Statics fill with kFace as well, so they sit on the same
// face as the buttons.
constexpr COLORREF kFace = RGB(240, 240, 240);
constexpr COLORREF kEdge = RGB(122, 122, 122);
constexpr COLORREF kPressedFace = RGB(204, 204, 204);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kDisabledText = RGB(160, 160, 160);

// The font a control draws its caption in: its own (WM_SETFONT) or the GUI font.
HGDIOBJ CaptionFont(HWND hwnd)
{
    // A zero answer means no font was set with WM_SETFONT.
    const LRESULT font = SendMessageW(hwnd, WM_GETFONT, 0, 0);
    return font ? reinterpret_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT);
}

void SendDrawItem(CWnd& control, UINT kind, UINT state, HDC dc)
{
    // The struct lives on this stack frame; the parent may use the pointer only during the send
    // below.
    DRAWITEMSTRUCT item;
    item.CtlType = kind;
    item.CtlID = static_cast<UINT>(control.GetDlgCtrlID());
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = control.m_hWnd;
    item.hDC = dc;
    // rcItem is the whole client area, matching ODA_DRAWENTIRE.
    control.GetClientRect(&item.rcItem);
    const HWND parent = ::GetParent(control.m_hWnd);
    if (parent) {
        ::SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    } else {
        // A control without a parent draws itself.
        LRESULT result = 0;
        // The control's own OnChildNotify handles it; for CButton and CStatic that calls DrawItem.
        // The result is discarded.
        control.OnChildNotify(WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item), &result);
    }
}

// The focus mark: a dotted one-pixel frame.
void DrawFocusMark(CDC& dc, const CRect& rect, COLORREF colour)
{
    CPen dots(PS_DOT, 1, colour);
    CPen* oldPen = dc.SelectObject(&dots);
    // NULL_BRUSH keeps the rectangle hollow. Both old objects are put back, in reverse order, so
    // the DC leaves as it came.
    const HGDIOBJ oldBrush = dc.SelectObject(GetStockObject(NULL_BRUSH));
    dc.Rectangle(rect);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void Redraw(HWND hwnd)
{
    ::InvalidateRect(hwnd, nullptr, TRUE);
    ::UpdateWindow(hwnd);
}

// The push buttons beside a button in a top-level dialog: which of them Enter
// presses follows the focus.
void InvalidatePushButtonsOf(HWND dialog)
{
    // Only a top-level dialog with a record qualifies; for any other parent the function does
    // nothing.
    WindowRecord* r = IsTopLevelDialog(dialog) ? Record(dialog) : nullptr;
    if (!r)
        return;
    const std::vector<HWND> children = r->children;
    for (HWND child : children) {
        // Handles in the list that are no longer live are skipped.
        if (IsLiveWindow(child) && IsPushButton(child))
            ::InvalidateRect(child, nullptr, TRUE);
    }
}

// The answer to WM_GETDLGCODE by the button's style: an owner-drawn button
// clicks as a push button does (classes that draw check marks answer for
// themselves).
LRESULT DialogCodeOf(DWORD type)
{
    switch (type) {
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW:
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON:
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    // Check boxes and other styles answer DLGC_BUTTON alone.
    default:
        return DLGC_BUTTON;
    }
}

} // namespace

// ---- CButton ------------------------------------------------------------------------

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(u"Button", caption, style | WS_CHILD, rect, parent, id);
}

// Paints nothing, so an owner-drawn control stays blank unless a derived class overrides DrawItem.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result)
        *result = TRUE;
    return TRUE;
}

void CButton::Press(bool pressed)
{
    // Repaints only when the pushed state actually changes, so repeated WM_MOUSEMOVE within the
    // same area does not repaint each time.
    if (m_pushed == pressed)
        return;
    m_pushed = pressed;
    Redraw(m_hWnd);
}

void CButton::Clicked()
{
    const DWORD type = GetStyle() & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX) {
        // Toggles against BST_CHECKED alone, so an indeterminate box becomes checked.
        SetCheck(m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    } else if (type == BS_AUTORADIOBUTTON) {
        SetCheck(BST_CHECKED);
    }
    // Sent after the check change, so the parent reads the new state.
    NotifyParent(m_hWnd, BN_CLICKED);
}

void CButton::Release(bool click)
{
    m_tracking = false;
    // Captured before Press(false) clears it. A click counts only for a release inside while the
    // button was shown pressed.
    const bool wasPushed = m_pushed;
    Press(false);
    // Press(false) repaints at once, through the parent for owner-drawn buttons, so the window is
    // checked before Clicked.
    if (click && wasPushed && IsLiveWindow(m_hWnd))
        Clicked();
}

LRESULT CButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return TRUE; // painting covers the whole button
    case WM_LBUTTONDOWN:
    // A double-click is treated as one more press.
    case WM_LBUTTONDBLCLK:
        if (!IsWindowEnabled())
            return 0;
        m_tracking = true;
        ::SetCapture(m_hWnd);
        if (::GetFocus() != m_hWnd) {
            // Set before SetFocus, so the paint that WM_SETFOCUS triggers already hides the focus
            // rectangle.
            m_focusFromClick = true;
            ::SetFocus(m_hWnd);
        }
        Press(true);
        return 0;
    case WM_MOUSEMOVE:
        if (m_tracking) {
            CRect client;
            GetClientRect(&client);
            // The button follows the pointer: it shows pressed only while the pointer is inside
            // the client area. lParam holds client coordinates.
            Press(client.PtInRect(CPoint(lParam)) != FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (m_tracking) {
            CRect client;
            GetClientRect(&client);
            const bool inside = client.PtInRect(CPoint(lParam)) != FALSE;
            // Kept because the capture change below runs other code before Release.
            const HWND self = m_hWnd;
            m_tracking = false; // the capture's end below is no cancel
            if (::GetCapture() == self)
                ::ReleaseCapture();
            if (IsLiveWindow(self))
                Release(inside);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture lost mid-press, for instance taken by another window, cancels without a click.
        if (m_tracking)
            Release(false);
        return 0;
    case WM_KEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_SPACE))
            Press(true);
        return 0;
    case WM_KEYUP:
        // Space clicks only if the button is still pushed, so a capture loss between key-down and
        // key-up cancels the click.
        if (wParam == static_cast<WPARAM>(VK_SPACE) && m_pushed) {
            Press(false);
            Clicked();
        }
        return 0;
    case WM_ENABLE:
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return 0;
    case WM_KILLFOCUS:
        // The next focus gained by keyboard shows the focus rectangle again.
        m_focusFromClick = false;
        FocusChanged();
        return 0;
    case WM_SETFOCUS:
        FocusChanged();
        return 0;
    case WM_GETDLGCODE:
        return DialogCodeOf(GetStyle() & BS_TYPEMASK);
    case WM_SETTEXT: {
        const LRESULT r = CWnd::DefWindowProc(message, wParam, lParam);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return r;
    }
    case BM_GETCHECK:
        return m_check;
    case BM_SETCHECK:
        // Keeps only the checked and indeterminate bits. Any other flag in wParam is dropped, and
        // zero unchecks.
        m_check = static_cast<UINT>(wParam) & (BST_CHECKED | BST_INDETERMINATE);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return 0;
    case BM_GETSTATE:
        return m_check | (m_pushed ? BST_PUSHED : 0) | (::GetFocus() == m_hWnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
        Press(wParam != 0);
        return 0;
    case BM_SETSTYLE:
        // Replaces the low 16 style bits, which hold the button type, with wParam's, and leaves
        // the high bits as they were. A nonzero lParam asks for a repaint.
        ModifyStyle(0xFFFF, static_cast<DWORD>(wParam) & 0xFFFF);
        if (lParam)
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return 0;
    case BM_CLICK:
        // Clicks without pressing or redrawing the button first.
        Clicked();
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

void CButton::FocusChanged()
{
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    // A push button's focus can change which button Enter presses, so every push button of a
    // top-level dialog repaints to move the ODS_DEFAULT edge.
    if (IsPushButton(m_hWnd))
        InvalidatePushButtonsOf(::GetParent(m_hWnd));
}

void CButton::Paint()
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    // Without a DC there is nothing to paint, and EndPaint is not called.
    if (!hdc)
        return;
    UINT state = 0;
    if (m_pushed)
        state |= ODS_SELECTED;
    if (!IsWindowEnabled())
        state |= ODS_DISABLED;
    if (::GetFocus() == m_hWnd)
        state |= ODS_FOCUS | (m_focusFromClick ? ODS_NOFOCUSRECT : 0);
    if (m_check == BST_CHECKED)
        state |= ODS_CHECKED;
    // ODS_DEFAULT needs all of these: a top-level dialog parent, push-button style, enabled, and
    // being the button WhatEnterPresses names.
    if (const HWND parent = ::GetParent(m_hWnd); parent && IsTopLevelDialog(parent) && IsPushButton(m_hWnd) &&
                                                 IsWindowEnabled() && WhatEnterPresses(parent).button == m_hWnd) {
        state |= ODS_DEFAULT;
    }
    // EndPaint uses the handle taken before drawing, since owner drawing runs the parent's code.
    const HWND self = m_hWnd;
    if ((GetStyle() & BS_TYPEMASK) == BS_OWNERDRAW) {
        SendDrawItem(*this, ODT_BUTTON, state, hdc);
    } else {
        CRect client;
        GetClientRect(&client);
        // Native painting gets the same state an owner-drawn button would receive.
        DrawNative(*CDC::FromHandle(hdc), client, state);
    }
    ::EndPaint(self, &ps);
}

void CButton::DrawNative(CDC& dc, const CRect& client, UINT state)
{
    const DWORD type = GetStyle() & BS_TYPEMASK;
    const bool enabled = IsWindowEnabled() != FALSE;
    // SaveDC and RestoreDC bracket the font, mode and colour changes.
    const int saved = dc.SaveDC();
    ::SelectObject(dc, CaptionFont(m_hWnd));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(enabled ? kText : kDisabledText);
    dc.FillSolidRect(client, kFace);
    CRect text = client;
    const bool check =
        type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    if (check) {
        // A 13-pixel box at the left, marked when checked; the caption beside it.
        const CRect box(client.left, client.top + (client.Height() - 13) / 2, client.left + 13,
                        client.top + (client.Height() - 13) / 2 + 13);
        dc.FillSolidRect(box, m_pushed ? kPressedFace : RGB(255, 255, 255));
        dc.Draw3dRect(box, kEdge, kEdge);
        if (m_check == BST_CHECKED) {
            CRect mark = box;
            // Inset by 3 on every side, a 13-pixel box leaves a 7-pixel mark.
            mark.DeflateRect(3, 3);
            dc.FillSolidRect(mark, enabled ? kText : kDisabledText);
        }
        // The caption starts 4 pixels right of the box.
        text.left = box.right + 4;
        dc.DrawText(GetWindowText(), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    } else {
        // Every type that is not a check style paints as a push button.
        dc.FillSolidRect(client, m_pushed ? kPressedFace : kFace);
        dc.Draw3dRect(client, kEdge, kEdge);
        if (state & ODS_DEFAULT) {
            // The button Enter presses: a second, darker edge.
            CRect inner = client;
            inner.DeflateRect(1, 1);
            dc.Draw3dRect(inner, kText, kText);
        }
        if (m_pushed)
            text.OffsetRect(1, 1);
        dc.DrawText(GetWindowText(), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The focus mark is inset 3 pixels and is drawn for both kinds of button.
    if ((state & ODS_FOCUS) && !(state & ODS_NOFOCUSRECT)) {
        CRect mark = client;
        mark.DeflateRect(3, 3);
        DrawFocusMark(dc, mark, kText);
    }
    dc.RestoreDC(saved);
}

// ---- CStatic ------------------------------------------------------------------------

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // WS_CHILD is always added.
    return CWnd::Create(u"Static", text, style | WS_CHILD, rect, parent, id);
}

void CStatic::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result)
        *result = TRUE;
    return TRUE;
}

LRESULT CStatic::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return TRUE;
    case WM_LBUTTONUP:
        // A static reports clicks only with SS_NOTIFY, on the button-up alone, with no capture or
        // inside test.
        if (GetStyle() & SS_NOTIFY)
            NotifyParent(m_hWnd, STN_CLICKED);
        return 0;
    case WM_ENABLE:
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return 0;
    case WM_SETTEXT: {
        const LRESULT r = CWnd::DefWindowProc(message, wParam, lParam);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return r;
    }
    case STM_SETICON: {
        // The old icon goes back to the caller and is not freed here.
        const HICON old = m_icon;
        m_icon = reinterpret_cast<HICON>(wParam);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(m_icon);
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

void CStatic::Paint()
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    if (!hdc)
        return;
    const HWND self = m_hWnd;
    const DWORD type = GetStyle() & SS_TYPEMASK;
    if (type == SS_OWNERDRAW) {
        // The owner-drawn state carries only ODS_DISABLED, or nothing.
        SendDrawItem(*this, ODT_STATIC, IsWindowEnabled() ? 0 : ODS_DISABLED, hdc);
    } else {
        CDC& dc = *CDC::FromHandle(hdc);
        CRect client;
        GetClientRect(&client);
        // The dialog face; a dialog that wants another background gives its own statics.
        dc.FillSolidRect(client, kFace);
        if (type == SS_ICON) {
            if (m_icon)
                ::DrawIconEx(dc, 0, 0, m_icon, 0, 0, 0, nullptr, DI_NORMAL);
        } else {
            const int saved = dc.SaveDC();
            ::SelectObject(dc, CaptionFont(m_hWnd));
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(IsWindowEnabled() ? kText : kDisabledText);
            // The type picks the alignment; any text type other than centre or right is
            // left-aligned. Words wrap.
            UINT format = DT_WORDBREAK | (type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT);
            if (GetStyle() & SS_NOPREFIX)
                format |= DT_NOPREFIX;
            if (GetStyle() & SS_CENTERIMAGE)
                format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
            dc.DrawText(GetWindowText(), client, format);
            dc.RestoreDC(saved);
        }
    }
    ::EndPaint(self, &ps);
}
