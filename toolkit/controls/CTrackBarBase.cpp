/*
 * Runs the slider on the auto-repeat base. A press on a step button or on the bar beside the thumb
 * moves the position and starts the repeat, and RepeatStep keeps stepping while the cursor stays
 * on that part. A press on the thumb runs DragThumb instead, its own loop that polls the mouse
 * until release. Every change goes through SetPos, which clamps, places the thumb and redraws.
 */
#include "toolkit/controls/CTrackBarBase.h"

#include "toolkit/controls/TextTable.h"
#include "toolkit/records/ValueText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The text-table entry whose font writes the value on the thumb; its text and colour are not used.
constexpr int kValueFontTextId = 101;
constexpr int kSnapBackDistance = 33; // |dy| from the press at which the thumb returns

} // namespace

CTrackBarBase::CTrackBarBase() : CAutoRepeatControl(WM_APP_TRACKBAR_CHANGED, 1000, 100) {}

void CTrackBarBase::SetStepButtons(BOOL withButtons)
{
    m_stepButtons = withButtons;
}

void CTrackBarBase::SetRange(int minimum, int maximum, BOOL redraw)
{
    m_minimum = minimum;
    m_maximum = maximum;
    if (m_position < m_minimum) {
        m_position = m_minimum;
    } else if (m_position > m_maximum) {
        m_position = m_maximum;
    }
    CalcThumbRect();
    if (redraw)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CTrackBarBase::SetPos(int position)
{
    m_position = std::clamp(position, std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
    CalcThumbRect();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CTrackBarBase::SetValueFormat(const std::u16string& format, BOOL asReal, double factor)
{
    m_valueFormat = format;
    m_formatAsReal = asReal;
    m_valueFactor = factor;
}

void CTrackBarBase::PreSubclassWindow()
{
    CWnd::PreSubclassWindow();
    LoadImages();
    CalcThumbRect();
}

void CTrackBarBase::LoadImages()
{
    std::u16string unused;
    COLORREF colour = 0;
    GetTextTableString(kValueFontTextId, unused, m_valueFont, colour);
    // The layout reads m_stepButtons, so SetStepButtons must come first. With buttons, the
    // 139-pixel bar sits between two 16-pixel buttons, 171 pixels in all. Without them, the bar
    // starts at 0 and the side parts are not loaded.
    if (m_stepButtons) {
        m_left.Load(CRect(0, 0, 16, 20), 133, 134);
        m_bar.Load(CRect(16, 0, 155, 20), 138, 0);
        m_right.Load(CRect(155, 0, 171, 20), 135, 136);
    } else {
        m_bar.Load(CRect(0, 0, 139, 20), 138, 0);
    }
    // Only the thumb's 27 x 20 size counts here; CalcThumbRect sets its horizontal place.
    m_thumb.Load(CRect(0, 0, 27, 20), 137, 0);
}

void CTrackBarBase::CalcThumbRect()
{
    const int width = m_thumb.rect.Width();
    const int travel = m_bar.rect.Width() - width;
    // A range of one value (or none) keeps the thumb at the bar's start.
    double offset = 0;
    if (m_maximum > m_minimum) {
        // Worked case with buttons and the default range -20..20: travel is 139 - 27 = 112, and
        // position 0 gives 20 / 40 x 112 = 56. The thumb's left edge is therefore 16 + 56 = 72.
        offset = static_cast<double>(m_position - m_minimum) / (static_cast<double>(m_maximum) - m_minimum) * travel;
    }
    m_thumb.rect.left = m_bar.rect.left + static_cast<int>(offset);
    m_thumb.rect.right = m_thumb.rect.left + width;
}

int CTrackBarBase::HitTest(CPoint point) const
{
    if (m_left.rect.PtInRect(point))
        return 0;
    if (m_right.rect.PtInRect(point))
        return 1;
    if (m_thumb.rect.PtInRect(point))
        return 2;
    // The step buttons and the thumb are tested first and so win; the bar answers only on its rows
    // 5 to 12 of 20.
    CRect bar = m_bar.rect;
    bar.top += 5;
    bar.bottom -= 7;
    if (bar.PtInRect(point))
        return point.x < m_thumb.rect.left ? 3 : 4;
    return -1;
}

std::u16string CTrackBarBase::FormatValue() const
{
    if (m_valueFormat.empty())
        return {};
    // With the defaults (factor 0.1, format %-3.1f), position 15 shows as 1.5.
    const double value = m_position * m_valueFactor;
    if (m_formatAsReal)
        return FormatRealValue(m_valueFormat, value);
    // Truncated toward zero, kept inside an int.
    const double limited =
        std::clamp(std::trunc(std::isfinite(value) ? value : 0.0), static_cast<double>(std::numeric_limits<int>::min()),
                   static_cast<double>(std::numeric_limits<int>::max()));
    // Example: factor 0.1 and position -15 give -1.5, written as -1; a NaN or infinite product is
    // written as 0.
    return FormatIntegerValue(m_valueFormat, static_cast<int>(limited));
}

void CTrackBarBase::Press(CPoint point)
{
    const int part = HitTest(point);
    // A drag runs until release inside DragThumb and starts no repeat.
    if (part == 2) {
        DragThumb(point);
        return;
    }
    bool armed = false;
    int next = m_position;
    m_repeatCount = 0;
    switch (part) {
    case 0:
        armed = true; // even at the end of the range: the repeat runs with no part
        if (m_position > m_minimum) {
            next = m_position - 1;
            m_pressedPart = 0;
        }
        break;
    case 1:
        armed = true;
        if (m_position < m_maximum) {
            next = m_position + 1;
            m_pressedPart = 1;
        }
        break;
    // A page press moves by 10, held at the range's end: position 15 with maximum 20 goes to 20.
    // Already at the end, nothing starts.
    case 3:
        if (m_position > m_minimum) {
            next = std::max(m_position - 10, m_minimum);
            m_pressedPart = 3;
            armed = true;
        }
        break;
    case 4:
        if (m_position < m_maximum) {
            next = std::min(m_position + 10, m_maximum);
            m_pressedPart = 4;
            armed = true;
        }
        break;
    default:
        break;
    }
    if (!armed)
        return;
    const int before = m_position;
    SetPos(next);
    StartRepeat();
    if (m_position != before)
        Notify();
}

void CTrackBarBase::RepeatStep(int hit)
{
    int next = m_position;
    if (m_pressedPart >= 0 && m_pressedPart != 2) {
        // Leaving the pressed part resets the count, so coming back starts again with single
        // steps.
        if (hit == m_pressedPart) {
            ++m_repeatCount;
            // Buttons step by 1 for repeats 1 to 9 and by 10 from the tenth; page parts always
            // step by 10. SetPos clamps the result.
            const int step = (m_pressedPart == 0 || m_pressedPart == 1) && m_repeatCount < 10 ? 1 : 10;
            next += (m_pressedPart == 0 || m_pressedPart == 3) ? -step : step;
        } else {
            m_repeatCount = 0;
        }
    }
    SetPos(next);
}

void CTrackBarBase::DragThumb(CPoint start)
{
    const int startPosition = m_position;
    int last = m_position;
    const int travel = m_bar.rect.Width() - m_thumb.rect.Width();
    const HWND self = m_hWnd;
    while (LeftButtonDown()) {
        const CPoint cursor = CursorIn(*this);
        // Each candidate is measured from the press's position and point, not from the last step,
        // so rounding does not add up over a drag.
        int candidate = startPosition;
        // The thumb snaps back while the cursor is 33 or more pixels above or
        // below the press; a bar no wider than the thumb has nowhere to go.
        if (std::abs(cursor.y - start.y) < kSnapBackDistance && travel > 0) {
            // Example: with travel 112 and range 40, a move of 28 pixels to the right gives 10
            // positions more than at the press.
            const double moved =
                static_cast<double>(cursor.x - start.x) / travel * (static_cast<double>(m_maximum) - m_minimum);
            // Held within plus or minus 2e9 so that the conversion to int stays in range.
            candidate = static_cast<int>(std::clamp(std::trunc(startPosition + moved), -2.0e9, 2.0e9));
        }
        candidate = std::clamp(candidate, std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
        if (candidate != last) {
            SetPos(candidate);
            Notify();
            // The parent may destroy the control while handling the notification; the loop then
            // returns without touching the object.
            if (!IsWindow(self))
                return;
            last = candidate;
        }
        // Keep the window (and every other) alive while the button is held,
        // then sleep until the pointer moves, the button is let go or a
        // message comes: a thumb held still costs nothing.
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        if (!IsWindow(self))
            return; // destroyed by what the pump ran
        WaitMessage();
        if (!IsWindow(self))
            return; // destroyed by a message sent meanwhile
    }
}

void CTrackBarBase::Draw(CDC* dc)
{
    const CPoint cursor = CursorIn(*this);
    const bool down = LeftButtonDown();
    CRect client;
    GetClientRect(client);
    client.InflateRect(1, 1);
    dc->FillSolidRect(client, m_background);
    m_bar.Draw(dc, false);
    const int hit = HitTest(cursor);
    m_left.Draw(dc, down && hit == 0);
    m_right.Draw(dc, down && hit == 1);
    m_thumb.Draw(dc, false);
    const std::u16string text = FormatValue();
    if (text.empty())
        return;
    CRect area = m_thumb.rect;
    area.bottom -= 2;
    CFont* old = m_valueFont ? dc->SelectObject(m_valueFont) : nullptr;
    dc->SetTextColor(RGB(255, 255, 255));
    // White on the thumb, over the thumb: no box behind the text.
    const int mode = dc->SetBkMode(TRANSPARENT);
    dc->DrawText(text, area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SetBkMode(mode);
    if (old)
        dc->SelectObject(old);
}
