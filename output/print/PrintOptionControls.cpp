/*
 * Helpers and the shared base for the print option dialogs: position lists whose entries keep
 * their codes as item data, and a font chooser that turns the record's tenths-of-a-point size into
 * screen pixels for the font dialog and back. In OnInitDialog the base captions its shared
 * controls, fills the position list and lays out the template before the derived InitOwnControls
 * runs. OK stores the derived record first and then ends the dialog. A click on the font button
 * goes to the derived ChooseRecordFont.
 */
#include "output/print/PrintOptionControls.h"

#include "shell/dialogs/DialogLayout.h"

#include "platform/afx/AfxCommonDialogs.h"
#include "platform/win/WinGdi.h"

namespace printoptions {

void FillPositions(CComboBoxBase& combo, const std::vector<std::pair<int, int>>& entries)
{
    combo.ResetContent();
    for (const auto& [textId, code] : entries) {
        const std::u16string text = dialogs::TableText(textId);
        const int index = combo.AddString(text.c_str());
        combo.SetItemData(index, static_cast<DWORD_PTR>(code));
    }
    // The drop-down count equals the entry count, so the list opens with every entry visible.
    combo.SetDropDownCount(static_cast<int>(entries.size()));
}

void SelectPosition(CComboBoxBase& combo, int code)
{
    for (int i = 0; i < combo.GetCount(); ++i) {
        if (static_cast<int>(combo.GetItemData(i)) == code) {
            combo.SetCurSel(i);
            return;
        }
    }
    combo.SetCurSel(0);
}

int SelectedPosition(const CComboBoxBase& combo)
{
    const int selected = combo.GetCurSel();
    // With no selection (-1), entry 0's item data is read instead.
    return static_cast<int>(combo.GetItemData(selected >= 0 ? selected : 0));
}

bool ChoosePrintFont(CWnd* owner, LOGFONTW& font, COLORREF& colour, bool fixedSize)
{
    const int tenths = font.lfHeight;
    LOGFONTW initial = font;
    // The dialog expects the pixel height of that size on the screen.
    HDC screen = GetDC(nullptr);
    // Tenths of a point to pixels: the point size (tenths / 10) times dpi / 72. For example, 100
    // tenths at 96 dpi gives MulDiv(96, 100, 720) = 13 pixels, rounded from 13.33.
    initial.lfHeight = MulDiv(GetDeviceCaps(screen, LOGPIXELSY), tenths, 720);
    ReleaseDC(nullptr, screen);
    DWORD flags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
    if (fixedSize)
        flags |= CF_LIMITSIZE;
    CFontDialog dialog(&initial, flags, nullptr, owner);
    dialog.m_cf.rgbColors = colour;
    if (fixedSize)
        dialog.m_cf.nSizeMin = dialog.m_cf.nSizeMax = tenths / 10;
    if (dialog.DoModal() != IDOK)
        return false;
    dialog.GetCurrentFont(&font);
    // GetSize gives tenths of a point. It replaces the pixel height that GetCurrentFont wrote, so
    // the record keeps its size in tenths.
    font.lfHeight = dialog.GetSize();
    colour = dialog.GetColor();
    return true;
}

} // namespace printoptions

CPrintOptionDlgBase::CPrintOptionDlgBase(const dialogs::PixelDialog& layout, const SharedControls& shared, CWnd* parent)
    : CDialogBase(layout.templateId, parent), m_Layout(layout), m_Shared(shared)
{
    dialogs::RegisterPixelDialog(layout);
}

void CPrintOptionDlgBase::DoDataExchange(CDataExchange* dx)
{
    CDialogBase::DoDataExchange(dx);
    DDX_Control(dx, m_Shared.frameId, m_Frame);
    DDX_Control(dx, m_Shared.fontId, m_Font);
    DDX_Control(dx, m_Shared.positionLabelId, m_PositionLabel);
    DDX_Control(dx, m_Shared.positionId, m_Position);
    DDX_Control(dx, IDOK, m_OK);
    DDX_Control(dx, IDCANCEL, m_Cancel);
}

BOOL CPrintOptionDlgBase::OnInitDialog()
{
    CDialogBase::OnInitDialog();
    using printoptions::kOptionBackground;
    SetWindowText(dialogs::TableText(m_Shared.titleTextId).c_str());
    m_Frame.SetColors(RGB(0, 0, 0), kOptionBackground);
    m_Font.SetStringId(5511, dialogs::kCentredFormat);
    m_PositionLabel.SetStringId(5510, dialogs::kCentredFormat, FALSE);
    m_OK.SetStringId(m_Shared.okTextId, dialogs::kCentredFormat);
    m_Cancel.SetStringId(m_Shared.cancelTextId, dialogs::kCentredFormat);
    m_PositionLabel.SetBkColor(kOptionBackground);
    m_Font.SetBkColor(kOptionBackground);
    m_Position.SetTextStyleById(102);
    // The list is filled before InitOwnControls runs, so its entries already exist when the
    // derived dialog sets up its own controls.
    printoptions::FillPositions(m_Position, *m_Shared.positions);
    dialogs::LayOutPixelDialog(*this, m_Layout);
    InitOwnControls();
    return TRUE;
}

void CPrintOptionDlgBase::OnOK()
{
    // The controls go into the record before EndDialog, so GetSetting after IDOK reads what was
    // shown.
    StoreSetting();
    EndDialog(IDOK);
}

BOOL CPrintOptionDlgBase::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A nonzero lParam means a control sent the notification. Only a click on the font button is
    // taken here; everything else goes to the base class.
    if (lParam != 0 && LOWORD(wParam) == m_Shared.fontId && HIWORD(wParam) == BN_CLICKED) {
        ChooseRecordFont(m_Shared.fixedFontSize);
        return TRUE;
    }
    return CDialogBase::OnCommand(wParam, lParam);
}
