/*
 * Paints an owner-drawn icon button. DrawItem passes the request to PaintState, which fills the
 * background, calls the virtual DrawState with the pushed and disabled flags and adds the button
 * marks; DrawState picks the icon and draws the caption.
 */
#include "toolkit/controls/CButtonBase.h"

#include "toolkit/controls/ControlParts.h"

BEGIN_MESSAGE_MAP(CButtonBase, CButton)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CButtonBase::~CButtonBase()
{
    FreeIcon(m_icon);
    FreeIcon(m_pushedIcon);
    FreeIcon(m_disabledIcon);
}

void CButtonBase::PreSubclassWindow()
{
    CButton::PreSubclassWindow();
    ModifyStyle(0, BS_OWNERDRAW);
    SetWindowText(u"");
}

BOOL CButtonBase::OnEraseBkgnd(CDC*)
{
    // Returns TRUE without erasing, because PaintState fills the area itself.
    return TRUE;
}

void CButtonBase::Replace(HICON& icon, int resourceId)
{
    // The icon held before is freed first, so calling a setter again replaces it; the new one is
    // loaded at m_iconSize.
    FreeIcon(icon);
    icon = LoadIconResource(resourceId, m_iconSize.cx, m_iconSize.cy);
}

void CButtonBase::DrawIconAt(CDC* dc, HICON icon) const
{
    if (icon)
        dc->DrawIcon(0, 0, icon, m_iconSize.cx, m_iconSize.cy);
}

void CButtonBase::DrawItem(LPDRAWITEMSTRUCT item)
{
    PaintDrawItem(item, m_item, &CButtonBase::PaintState, this);
}

void CButtonBase::PaintState(CDC* dc, RECT area, void* self, void* item)
{
    const auto* request = static_cast<const DRAWITEMSTRUCT*>(item);
    auto* button = static_cast<CButtonBase*>(self);
    const int mode = dc->SetBkMode(TRANSPARENT);
    dc->FillSolidRect(&area, button->m_background);
    button->DrawState(dc, area, (request->itemState & ODS_SELECTED) != 0, (request->itemState & ODS_DISABLED) != 0);
    CRect client;
    button->GetClientRect(&client);
    DrawButtonMarks(dc, client, request->itemState, 0, false);
    dc->SetBkMode(mode);
}

void CButtonBase::DrawState(CDC* dc, const CRect&, bool pushed, bool disabled)
{
    HICON icon = m_icon;
    if (pushed && m_pushedIcon)
        icon = m_pushedIcon;
    if (disabled && m_disabledIcon)
        icon = m_disabledIcon;
    DrawIconAt(dc, icon);
    // The caption rectangle is computed again from the pushed flag at each paint and kept in
    // m_captionRect.
    m_captionRect = ButtonCaptionRect(*this, pushed);
    if (disabled) {
        m_disabledCaption.Draw(dc, m_captionRect);
    } else {
        Draw(dc, m_captionRect);
    }
}
