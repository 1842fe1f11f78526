/*
 * Base for panels that show a raw file's choices in one drop-down list. The subclass supplies the
 * choices, the record field that holds the chosen index, and how a choice is sent. Layout fills
 * the list once the palette has a path, and UpdateFromImage selects the entry at the record's
 * index. A pick is written into that field before SendChoice runs, and for files that are not raw
 * the panel takes no space.
 */
#include "review/palettes/CPaletteToolFileList.h"

#include "review/palettes/CAdjustPalette.h"
#include "shell/dialogs/DialogLayout.h"

namespace {

constexpr int kListStyleTextId = 102;
constexpr int kListColourTextId = 103;
constexpr RECT kListRect{20, 30, 220, 48};
constexpr int kGroupBottom = 54;

} // namespace

CPaletteToolFileList::CPaletteToolFileList(UINT templateId, int comboId, int titleTextId, CWnd* parent)
    : CPaletteToolBase(templateId, parent), m_nComboId(comboId), m_nTitleTextId(titleTextId)
{
}

void CPaletteToolFileList::RegisterListTemplate(UINT templateId, int comboId)
{
    RegisterPanelTemplate(templateId, {dialogs::PixelItem(comboId, u"ComboBox", WS_VISIBLE | WS_TABSTOP, kListRect)});
}

void CPaletteToolFileList::DoDataExchange(CDataExchange* dx)
{
    CPaletteToolBase::DoDataExchange(dx);
    DDX_Control(dx, m_nComboId, m_List);
}

BOOL CPaletteToolFileList::OnInitDialog()
{
    CDialog::OnInitDialog();
    InitCommon(m_nTitleTextId);
    m_List.SetTextStyleById(kListStyleTextId);
    m_List.SetTextColorById(kListColourTextId);
    return TRUE;
}

CSize CPaletteToolFileList::GetPanelSize(int fileType)
{
    // A zero size keeps the panel out of the palette for every file that is not raw.
    if (fileType != CAdjustPalette::kRawFileType)
        return CSize(0, 0);
    return CSize(kWidth, m_bExpanded ? kExpandedHeight : kTitleRowHeight);
}

void CPaletteToolFileList::LayoutControls()
{
    LayoutCommon(kGroupBottom);
    dialogs::Place(m_List, kListRect);
    m_List.ShowWindow(m_bExpanded ? SW_SHOW : SW_HIDE);
    // No list is built before the palette follows a file with a path.
    if (m_pOwner && !m_pOwner->GetPath().View().empty())
        FillList();
}

void CPaletteToolFileList::FillList()
{
    if (!m_pOwner || m_pOwner->GetFileType() != CAdjustPalette::kRawFileType)
        return;
    if (m_List.GetCount() > 0)
        m_List.ResetContent();
    std::vector<std::u16string> names;
    // A failed GetChoices is treated like a file with no choices, so the list ends up empty and
    // disabled.
    if (!GetChoices(&names))
        names.clear();
    if (GreysWhenEmpty())
        SetLook(!names.empty());
    m_List.EnableAndRedraw(!names.empty());
    for (const std::u16string& name : names)
        m_List.AddString(name.c_str());
    // Up to kDropDownAllUpTo names all show at once, and beyond that the drop-down scrolls: 4
    // names give 4 rows, while 12 give kDropDownRows, 7.
    m_List.SetDropDownCount(names.size() <= kDropDownAllUpTo ? static_cast<int>(names.size()) : kDropDownRows);
}

void CPaletteToolFileList::UpdateFromImage()
{
    if (!m_pOwner || m_pOwner->GetFileType() != CAdjustPalette::kRawFileType)
        return;
    const int32_t* index = CurrentIndex();
    // A missing field, a negative index or one past the list's end all leave the list with no
    // selection and empty text.
    if (!index || *index < 0) {
        m_List.SetCurSel(-1);
        m_List.SetText(u"");
        return;
    }
    std::vector<std::u16string> names;
    if (!GetChoices(&names) || *index >= static_cast<int>(names.size())) {
        m_List.SetCurSel(-1);
        m_List.SetText(u"");
        return;
    }
    m_List.SetCurSel(*index);
    m_List.SetText(names[*index]);
}

void CPaletteToolFileList::OnSelChange()
{
    int32_t* index = CurrentIndex();
    if (!index)
        return;
    *index = m_List.GetCurSel();
    // The field now holds the list's selection, which is -1 when nothing is selected;
    // UpdateFromImage shows that as an empty list.
    SendChoice();
}
