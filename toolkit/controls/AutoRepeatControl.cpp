/*
 * Turns a held left button into repeated steps: a press or double click goes to the subclass's
 * Press, StartRepeat arms one timer for the first delay, and each tick steps, notifies the parent
 * and re-arms at the repeat interval. A release or a tick that finds the button up calls
 * EndRepeat, which stops the timer and clears the count and pressed part.
 */
#include "toolkit/controls/AutoRepeatControl.h"

#include "toolkit/controls/ControlParts.h"
#include "toolkit/pictures/CET_Calc.h"

namespace {
constexpr UINT_PTR kRepeatTimer = 1;
} // namespace

BEGIN_MESSAGE_MAP(CAutoRepeatControl, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
END_MESSAGE_MAP()

CAutoRepeatControl::CAutoRepeatControl(UINT notification, UINT firstDelayMs, UINT repeatMs)
    : m_notification(notification), m_firstDelayMs(firstDelayMs), m_repeatMs(repeatMs)
{
}

void CAutoRepeatControl::StartRepeat()
{
    SetTimer(kRepeatTimer, m_firstDelayMs);
}

void CAutoRepeatControl::Notify()
{
    CWnd* parent = GetParent();
    if (!parent)
        return;
    ControlNotifyData data{NotifiedValue(), m_pressedPart, m_repeatCount};
    // SendMessage returns only after the parent has handled the message, so the pointer to this
    // stack data stays valid for the whole call.
    parent->SendMessage(m_notification, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&data));
}

void CAutoRepeatControl::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(client);
    CET_Calc::PaintThroughMemoryDC(
        &dc, client, [](CDC* memory, RECT, void* self, void*) { static_cast<CAutoRepeatControl*>(self)->Draw(memory); },
        this, nullptr, nullptr);
}

void CAutoRepeatControl::OnLButtonDown(UINT, CPoint point)
{
    Press(point);
}

void CAutoRepeatControl::OnLButtonDblClk(UINT, CPoint point)
{
    Press(point);
}

void CAutoRepeatControl::OnLButtonUp(UINT, CPoint)
{
    EndRepeat();
}

void CAutoRepeatControl::EndRepeat()
{
    KillTimer(kRepeatTimer);
    m_repeatCount = 0;
    if (!OnRepeatEnded())
        return;
    m_pressedPart = -1;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CAutoRepeatControl::OnTimer(UINT_PTR id)
{
    if (id != kRepeatTimer)
        return;
    KillTimer(kRepeatTimer);
    if (!LeftButtonDown()) {
        EndRepeat();
        return;
    }
    // The handle is kept apart because the step or the parent's handling of the notification may
    // destroy the window; the timer is re-armed through the handle only if that window still
    // exists.
    const HWND self = m_hWnd;
    RepeatStep(HitTest(CursorIn(*this)));
    Notify(); // at every tick, also when nothing changed
    if (IsWindow(self))
        ::SetTimer(self, kRepeatTimer, m_repeatMs, nullptr);
}
