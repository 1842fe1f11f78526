/*
 * Builds the shooting-information options dialog from a pixel layout and keeps its choices in
 * m_Setting. The shared base handles the frame, font button and position combo named in kShared.
 * This class binds its two check boxes and their notes in DoDataExchange, sets them from the
 * record in InitOwnControls, and writes the check states and chosen position back in StoreSetting.
 */
#include "output/print/CTLM_PrintOptionDlg.h"

#include "output/print/PrintOptionControls.h"
#include "platform/win/WinGdiText.h"

namespace {

using D = CTLM_PrintOptionDlg;
// The two line check boxes are owner drawn, so CCheckBox paints them with the background set in
// InitOwnControls.
constexpr DWORD kCheckStyle = WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
// Rectangles in dialog pixels; each note sits just below its check box (46 after 44, 96 after 94)
// and the font button below the second note.
const dialogs::PixelControl kControls[] = {
    {D::kFrameId, u"Static", WS_VISIBLE, {13, 13, 371, 195}},
    {D::kBasicId, u"Button", kCheckStyle, {22, 29, 322, 44}},
    {D::kBasicNoteId, u"Static", WS_VISIBLE, {27, 46, 357, 76}},
    {D::kCaptureId, u"Button", kCheckStyle, {22, 79, 322, 94}},
    {D::kCaptureNoteId, u"Static", WS_VISIBLE, {27, 96, 357, 126}},
    {D::kFontId, u"Button", dialogs::kPushButtonStyle, {217, 130, 317, 153}},
    {D::kPositionLabelId, u"Static", WS_VISIBLE, {27, 165, 127, 180}},
    {D::kPositionId, u"ComboBox", WS_VISIBLE | WS_TABSTOP, {137, 165, 317, 183}}};
// A dialog of 384 by 240 pixels; the two further rectangles share the bottom row at 210 to 233,
// each 108 pixels wide.
const dialogs::PixelDialog kLayout{D::kTemplate, {384, 240}, kControls, {77, 210, 185, 233}, {209, 210, 317, 233}};
// (text, code): below the picture (0 inside the cell, 7-9), over its bottom (4-6).
const std::vector<std::pair<int, int>> kPositions{{5512, 0}, {5513, 7}, {5514, 8}, {5515, 9},
                                                  {5516, 4}, {5517, 5}, {5518, 6}};
// The information's size follows the print size: only its face, style and colour are chosen.
const CPrintOptionDlgBase::SharedControls kShared{
    D::kFrameId, D::kFontId, D::kPositionLabelId, D::kPositionId, 5500, 6216, 6217, &kPositions, true};

} // namespace

CTLM_PrintOptionDlg::CTLM_PrintOptionDlg(CWnd* parent) : CPrintOptionDlgOf(kLayout, kShared, parent) {}

void CTLM_PrintOptionDlg::DoDataExchange(CDataExchange* dx)
{
    // The base class binds the controls named in kShared before the four own ones below.
    CPrintOptionDlgBase::DoDataExchange(dx);
    DDX_Control(dx, kBasicId, m_Basic);
    DDX_Control(dx, kBasicNoteId, m_BasicNote);
    DDX_Control(dx, kCaptureId, m_Capture);
    DDX_Control(dx, kCaptureNoteId, m_CaptureNote);
}

void CTLM_PrintOptionDlg::InitOwnControls()
{
    m_Basic.SetIconStyle(0);
    m_Capture.SetIconStyle(0);
    m_Basic.SetStringId(5502, dialogs::kLeftFormat);
    m_BasicNote.SetStringId(5503, DT_WORDBREAK, FALSE);
    m_Capture.SetStringId(5504, dialogs::kLeftFormat);
    m_CaptureNote.SetStringId(5505, DT_WORDBREAK, FALSE);
    for (CStaticBase* text : {&m_BasicNote, &m_CaptureNote})
        text->SetBkColor(printoptions::kOptionBackground);
    m_Basic.SetBkColor(printoptions::kOptionBackground);
    m_Capture.SetBkColor(printoptions::kOptionBackground);
    // Any nonzero stored flag shows as checked; StoreSetting writes back only 0 or 1.
    m_Basic.SetCheck(m_Setting.m_nBasic != 0 ? 1 : 0);
    m_Capture.SetCheck(m_Setting.m_nCapture != 0 ? 1 : 0);
    printoptions::SelectPosition(m_Position, m_Setting.m_nPos);
}

void CTLM_PrintOptionDlg::StoreSetting()
{
    // Copies the control states back into m_Setting, normalising the checks to 0 or 1 and taking
    // the position code from the combo through kPositions.
    m_Setting.m_nBasic = m_Basic.GetCheck() ? 1 : 0;
    m_Setting.m_nCapture = m_Capture.GetCheck() ? 1 : 0;
    m_Setting.m_nPos = printoptions::SelectedPosition(m_Position);
}
