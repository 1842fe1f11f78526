/*
 * Builds the header and footer options dialog: an edit line for the text, plus the frame, font
 * button and position combo that the shared base handles. InitOwnControls fills the edit box and
 * position from m_Setting, and StoreSetting copies both back.
 */
#include "output/print/CTLM_PrintOptionHeadDlg.h"

#include "output/print/PrintOptionControls.h"
#include "platform/win/WinGdiText.h"

namespace {

using D = CTLM_PrintOptionHeadDlg;
const dialogs::PixelControl kControls[] = {
    {D::kFrameId, u"Static", WS_VISIBLE, {13, 13, 371, 115}},
    {D::kTextId, WC_EDIT, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, {27, 30, 250, 48}},
    {D::kFontId, u"Button", dialogs::kPushButtonStyle, {257, 30, 357, 53}},
    {D::kPositionLabelId, u"Static", WS_VISIBLE, {27, 75, 127, 90}},
    {D::kPositionId, u"ComboBox", WS_VISIBLE | WS_TABSTOP, {137, 75, 317, 93}}};
const dialogs::PixelDialog kLayout{D::kTemplate, {384, 160}, kControls, {77, 130, 185, 153}, {209, 130, 317, 153}};
// (text, code): top left, centre, right; bottom left, centre, right.
const std::vector<std::pair<int, int>> kPositions{{5521, 1}, {5522, 2}, {5523, 3}, {5524, 4}, {5525, 5}, {5526, 6}};
// Unlike the information dialog's kShared, the last flag here is false.
const CPrintOptionDlgBase::SharedControls kShared{D::kFrameId, D::kFontId, D::kPositionLabelId, D::kPositionId, 5519,
                                                  5527,        5528,       &kPositions,         false};

} // namespace

CTLM_PrintOptionHeadDlg::CTLM_PrintOptionHeadDlg(CWnd* parent) : CPrintOptionDlgOf(kLayout, kShared, parent) {}

void CTLM_PrintOptionHeadDlg::DoDataExchange(CDataExchange* dx)
{
    CPrintOptionDlgBase::DoDataExchange(dx);
    DDX_Control(dx, kTextId, m_Text);
}

void CTLM_PrintOptionHeadDlg::InitOwnControls()
{
    m_Frame.SetRoundCorners(1);
    // The stored FString goes to the edit box through a UTF-16 copy, because SetWindowText needs a
    // null-terminated string.
    m_Text.SetWindowText(std::u16string(m_Setting.m_strHeadFoot.View()).c_str());
    printoptions::SelectPosition(m_Position, m_Setting.m_nPos);
}

void CTLM_PrintOptionHeadDlg::StoreSetting()
{
    m_Setting.m_strHeadFoot = FString(m_Text.GetWindowText());
    // Codes 1 to 3 put the line in the top band and 4 to 6 in the bottom band when the layout is
    // computed.
    m_Setting.m_nPos = printoptions::SelectedPosition(m_Position);
}
