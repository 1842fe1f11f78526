/*
 * Makes a CButtonBase into a two-state icon button. The reflected BN_CLICKED flips m_check.
 * BM_SETCHECK and BM_GETCHECK go through the virtual SetCheck and GetCheck, so a derived class
 * sees both. DrawState then picks the icon from the check, pushed and disabled states.
 */
#include "toolkit/controls/CCheckButton.h"

#include "toolkit/controls/ControlParts.h"

BEGIN_MESSAGE_MAP(CCheckButton, CButtonBase)
ON_MESSAGE(BM_SETCHECK, OnSetCheck)
ON_MESSAGE(BM_GETCHECK, OnGetCheck)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CCheckButton::~CCheckButton()
{
    // Only the two icons declared in this class are freed here; the other icons belong to the base
    // class.
    FreeIcon(m_checkedIcon);
    FreeIcon(m_checkedPushedIcon);
}

void CCheckButton::SetCheck(int check)
{
    m_check = check;
    // The new check shows at the next paint, with the background erased first.
    Invalidate(TRUE);
}

LRESULT CCheckButton::OnSetCheck(WPARAM check, LPARAM)
{
    SetCheck(static_cast<int>(check));
    return 0;
}

LRESULT CCheckButton::OnGetCheck(WPARAM, LPARAM)
{
    return GetCheck();
}

BOOL CCheckButton::OnClicked()
{
    // Only bit 0 counts as checked: a check of 2 reads as unchecked, so a click turns it into 1.
    SetCheck((GetCheck() & 1) ? 0 : 1);
    return FALSE; // the parent hears the click as well
}

void CCheckButton::DrawState(CDC* dc, const CRect&, bool pushed, bool disabled)
{
    const bool checked = (GetCheck() & 1) != 0;
    // Icon choice: when pushed, the checked-pushed icon if checked, otherwise the pushed icon;
    // when not pushed, the checked icon. Each falls back to m_icon if it is absent, and the
    // disabled icon overrides all of them. For example, checked and pushed with no checked-pushed
    // icon gives the pushed icon.
    HICON icon = m_icon;
    if (pushed) {
        if (checked && m_checkedPushedIcon) {
            icon = m_checkedPushedIcon;
        } else if (m_pushedIcon) {
            icon = m_pushedIcon;
        }
    } else if (checked && m_checkedIcon) {
        icon = m_checkedIcon;
    }
    if (disabled && m_disabledIcon)
        icon = m_disabledIcon;
    if (icon) {
        DrawIconAt(dc, icon);
        return;
    }
    // Without icons the window text shows, in the DC's font and colour (its
    // captions never draw).
    CRect client;
    GetClientRect(&client);
    dc->DrawText(GetWindowText(), client, kDefaultCaptionFormat);
}
