/*
 * Runs the number field on the auto-repeat base. A press on a button steps the value by one,
 * starts the repeat and notifies the parent. Each repeat tick calls RepeatStep with the part under
 * the cursor. When the repeat ends, the pressed part becomes its released code before one last
 * notification. SetRange and SetPos keep the value inside the range and redraw at once, and Draw
 * paints buttons, field and digits from that value.
 */
#include "toolkit/controls/CSpinBase.h"

#include "toolkit/controls/TextTable.h"
#include "toolkit/records/ValueText.h"

#include <algorithm>

CSpinBase::CSpinBase() : CAutoRepeatControl(WM_APP_SPIN_CHANGED, 500, 10) {}

void CSpinBase::SetRange(int minimum, int maximum, BOOL redraw)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // A value outside the new range moves to the nearer end: with 0..10, a value of 15 becomes 10.
    if (m_value < m_minimum) {
        m_value = m_minimum;
    } else if (m_value > m_maximum) {
        m_value = m_maximum;
    }
    if (redraw)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CSpinBase::SetPos(int value)
{
    // Clamped between the smaller and the larger bound, so a range set as 10..0 still keeps 5 as
    // 5.
    m_value = std::clamp(value, std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CSpinBase::SetTextStyleById(int textId)
{
    std::u16string unused;
    GetTextTableString(textId, unused, m_textFont, m_textColour);
}

void CSpinBase::PreSubclassWindow()
{
    CWnd::PreSubclassWindow();
    LoadImages();
}

void CSpinBase::LoadImages()
{
    m_decrement.Load(CRect(0, 0, 14, 17), 143, 144);
    // Layout 60 x 17: a 14-pixel button on each side of a 32-pixel field from 14 to 46.
    m_textRect = CRect(14, 0, 46, 17);
    m_increment.Load(CRect(46, 0, 60, 17), 145, 146);
}

int CSpinBase::HitTest(CPoint point) const
{
    if (m_decrement.rect.PtInRect(point))
        return 0;
    if (m_increment.rect.PtInRect(point))
        return 1;
    return -1;
}

void CSpinBase::Press(CPoint point)
{
    const int part = HitTest(point);
    if (part < 0)
        return;
    m_repeatCount = 0;
    int next = m_value;
    if (part == 0 && m_value > m_minimum) {
        next = m_value - 1;
        m_pressedPart = 0;
    } else if (part == 1 && m_value < m_maximum) {
        next = m_value + 1;
        m_pressedPart = 1;
    }
    // Moved or not: the press repeats and the parent hears of it.
    SetPos(next);
    StartRepeat();
    Notify();
}

bool CSpinBase::OnRepeatEnded()
{
    if (m_pressedPart == 0)
        m_pressedPart = 2;
    if (m_pressedPart == 1)
        m_pressedPart = 3;
    const HWND self = m_hWnd;
    Notify(); // the parent learns that the press ended, and on which button
    // Tells the caller whether the control still exists, since the parent may destroy it while
    // handling the notification.
    return IsWindow(self);
}

void CSpinBase::RepeatStep(int hit)
{
    int next = m_value;
    // Steps only while the cursor is still on the pressed button; elsewhere the value and the
    // count stay as they are.
    if (m_pressedPart == 0 && hit == 0) {
        ++m_repeatCount;
        --next;
    } else if (m_pressedPart == 1 && hit == 1) {
        ++m_repeatCount;
        ++next;
    }
    SetPos(next);
}

void CSpinBase::Draw(CDC* dc)
{
    const bool down = LeftButtonDown();
    const int hit = HitTest(CursorIn(*this));
    CRect client;
    GetClientRect(client);
    // One pixel past each client edge, so the background fill reaches the border too.
    client.InflateRect(1, 1);
    dc->FillSolidRect(client, m_background);
    m_decrement.Draw(dc, down && hit == 0);
    m_increment.Draw(dc, down && hit == 1);
    CRect text = m_textRect;
    // The field is two pixels shorter than the buttons; its dark lines run along its top row and
    // its last row.
    text.bottom -= 2;
    dc->FillSolidRect(text, RGB(74, 74, 74));
    CPen edge(PS_SOLID, 1, RGB(23, 23, 23));
    CPen* oldPen = dc->SelectObject(&edge);
    dc->MoveTo(text.left, text.top);
    dc->LineTo(text.right, text.top);
    dc->MoveTo(text.left, text.bottom - 1);
    dc->LineTo(text.right, text.bottom - 1);
    dc->SelectObject(oldPen);
    CFont* oldFont = m_textFont ? dc->SelectObject(m_textFont) : nullptr;
    dc->SetTextColor(m_textColour);
    const int mode = dc->SetBkMode(TRANSPARENT); // the field's grey stays behind the digits
    dc->DrawText(FormatIntegerValue(u"%d", m_value), text, DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    dc->SetBkMode(mode);
    if (oldFont)
        dc->SelectObject(oldFont);
}
