/*
 * Lists the white balances of the owner's file in the shared file-list panel. GetChoices asks the
 * owner's services for those white balances. CurrentIndex points the list at the white-balance
 * field of the owner's raw settings. SendChoice asks the owner to apply the selection.
 */
#include "review/palettes/CPaletteToolWB.h"

#include "review/palettes/CAdjustPalette.h"
#include "shell/facade/CKVR_FilterData.h"

#include <mutex>

BEGIN_MESSAGE_MAP(CPaletteToolWB, CPaletteToolFileList)
ON_CONTROL(CBN_SELCHANGE, CPaletteToolWB::kListId, OnListChanged)
END_MESSAGE_MAP()

CPaletteToolWB::CPaletteToolWB(CWnd* parent) : CPaletteToolFileList(kTemplate, kListId, 4200, parent)
{
    // The list template is registered once per process, however many panels are built, and
    // call_once also keeps two threads from registering it at the same time.
    static std::once_flag once;
    std::call_once(once, [] { RegisterListTemplate(kTemplate, kListId); });
}

BOOL CPaletteToolWB::GetChoices(std::vector<std::u16string>* names)
{
    CKVR_Data_FileList<CKVR_WBData> list;
    // With no owner, or a failed read, nothing is added to names and the panel gets FALSE. On
    // success names are appended to, not replaced.
    if (!m_pOwner || !m_pOwner->Services().GetWBList(m_pOwner->GetPath(), &list))
        return FALSE;
    for (int i = 0; i < list.GetCount(); ++i)
        names->emplace_back(list.GetAt(i)->m_strName.View());
    return TRUE;
}

int32_t* CPaletteToolWB::CurrentIndex()
{
    // Only settings that are a CKVR_FilterData carry a white-balance index. Any other settings
    // object, or no owner, gives null.
    auto* raw = m_pOwner ? dynamic_cast<CKVR_FilterData*>(m_pOwner->GetSettings()) : nullptr;
    return raw ? &raw->m_nWhiteBalance : nullptr;
}

void CPaletteToolWB::SendChoice()
{
    m_pOwner->SendWhiteBalance();
}
