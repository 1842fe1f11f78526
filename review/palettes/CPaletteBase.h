#pragma once
// The base of the two floating palettes: a modeless dialog on the toolkit's
// grey. OK does nothing, Cancel (Escape) closes the palette.

#include "platform/afx/AfxDC.h"
#include "platform/afx/AfxDialog.h"
#include "platform/win/WinDialogs.h"

#include <vector>

class CPaletteBase : public CDialog {
public:
    CPaletteBase(UINT templateId, CWnd* parent);
    ~CPaletteBase() override;

    void OnOK() override {}
    void OnCancel() override { DestroyWindow(); }

    static constexpr COLORREF kGrey = RGB(89, 89, 89);

protected:
    // Where the palette opens at `size`: its saved place (its left and top,
    // pulled back inside the work area of its screen) once it has one; before that,
    // beside the window it is opened from (and beside the other palette that
    // already stands there), so it covers neither that window's menu nor its
    // tool bar.
    CRect OpeningRect(const RECT& saved, SIZE size) const;

    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

    CBrush m_Brush;

private:
    // The window's rectangle widened by the palettes that stand beside it.
    RECT WithPalettesBeside(RECT window) const;
    // The palettes that exist, for the first placement of another.
    static std::vector<const CPaletteBase*>& Palettes();
};
