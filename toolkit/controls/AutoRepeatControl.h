#pragma once
// What the track bar and the spin share: painting through a memory DC, and a
// button part that steps the value while it is held. A press steps once and arms a timer; each tick, while the
// left button is still down, the control steps again and re-arms at the
// repeat interval; the release (or a tick that finds the button up) ends the
// repeat. The parent hears each change with the control's notification,
// wParam the dialog id and lParam a ControlNotifyData on the stack.

#include "platform/afx/AfxDC.h"
#include "platform/afx/AfxWin.h"
#include "toolkit/controls/ControlNotifyData.h"

class CAutoRepeatControl : public CWnd {
protected:
    CAutoRepeatControl(UINT notification, UINT firstDelayMs, UINT repeatMs);

    // A press (or a double click) on the control, in client coordinates.
    virtual void Press(CPoint point) = 0;
    // Draws the whole control (through a memory DC).
    virtual void Draw(CDC* dc) = 0;
    // The value the parent is told of.
    virtual int NotifiedValue() const = 0;
    // The part under a point (the control's own numbering, -1 none).
    virtual int HitTest(CPoint point) const = 0;
    // One tick while the button is held, hit the part under the cursor: counts
    // the step in m_repeatCount and moves the value.
    virtual void RepeatStep(int hit) = 0;
    // Called as the repeat ends, before the pressed part is cleared; false when
    // the window went while it ran.
    virtual bool OnRepeatEnded() { return true; }

    // Arms the first repeat after a press.
    void StartRepeat();
    void EndRepeat();
    void Notify();

    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

    int m_pressedPart = -1;
    int m_repeatCount = 0;

private:
    UINT m_notification;
    UINT m_firstDelayMs;
    UINT m_repeatMs;
};
