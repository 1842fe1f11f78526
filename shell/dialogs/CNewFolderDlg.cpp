/*
 * Asks for a new folder's name beneath a parent path, in a modal dialog laid out in pixels from
 * kLayout, which the constructor registers for the template. OnInitDialog sets the title and
 * captions from the text table, shows the stored parent path, and only then lays the controls out.
 * OnOK keeps the edit's text in m_strFolderName and ends with IDOK; Cancel leaves that name as it
 * was.
 */
#include "shell/dialogs/CNewFolderDlg.h"

#include "shell/dialogs/DialogLayout.h"

#include "platform/win/WinGdiText.h"

namespace {

constexpr int kHeadingId = 1159;
constexpr int kParentLineId = 1160;
constexpr int kNameLabelId = 1161;

constexpr int kHeadingTextId = 5300;
constexpr int kParentLookTextId = 5301;
constexpr int kNameLabelTextId = 5302;
constexpr int kOKTextId = 5303;
constexpr int kCancelTextId = 5304;
constexpr int kTitleTextId = 5305;

const dialogs::PixelControl kControls[] = {
    {kHeadingId, u"Static", WS_VISIBLE, {20, 12, 270, 24}},
    {kParentLineId, u"Static", WS_VISIBLE, {20, 27, 270, 39}},
    {kNameLabelId, u"Static", WS_VISIBLE, {20, 57, 85, 69}},
    {CNewFolderDlg::kNameEditId, WC_EDIT, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, {92, 52, 272, 72}}};
const dialogs::PixelDialog kLayout{
    CNewFolderDlg::kTemplate, {290, 115}, kControls, {55, 83, 133, 106}, {144, 83, 234, 106}};

} // namespace

BEGIN_MESSAGE_MAP(CNewFolderDlg, CDialogBase)
END_MESSAGE_MAP()

CNewFolderDlg::CNewFolderDlg(CWnd* parent) : CDialogBase(kTemplate, parent)
{
    dialogs::RegisterPixelDialog(kLayout);
}

CNewFolderDlg::~CNewFolderDlg() = default;

void CNewFolderDlg::DoDataExchange(CDataExchange* dx)
{
    CDialogBase::DoDataExchange(dx);
    DDX_Control(dx, kHeadingId, m_Heading);
    DDX_Control(dx, kParentLineId, m_ParentLine);
    DDX_Control(dx, kNameLabelId, m_NameLabel);
    DDX_Control(dx, kNameEditId, m_NameEdit);
    DDX_Control(dx, IDOK, m_OK);
    DDX_Control(dx, IDCANCEL, m_Cancel);
}

BOOL CNewFolderDlg::OnInitDialog()
{
    CDialogBase::OnInitDialog();
    SetWindowText(dialogs::TableText(kTitleTextId).c_str());
    m_Heading.SetStringId(kHeadingTextId, dialogs::kLeftFormat, FALSE);
    m_ParentLine.SetStringId(kParentLookTextId, dialogs::kPathFormat, FALSE);
    // SetStringId gives the line the font and colour of a table text. SetText then replaces only
    // the text with the path, so the two calls must come in this order.
    m_ParentLine.SetText(std::u16string(m_strParentPath.View()), FALSE);
    m_NameLabel.SetStringId(kNameLabelTextId, dialogs::kCentredFormat, FALSE);
    m_OK.SetStringId(kOKTextId, dialogs::kCentredFormat);
    m_Cancel.SetStringId(kCancelTextId, dialogs::kCentredFormat);
    dialogs::LayOutPixelDialog(*this, kLayout);
    return TRUE;
}

void CNewFolderDlg::OnOK()
{
    // The name is read while the edit still exists, before EndDialog closes the window, so callers
    // can read it after IDOK.
    m_strFolderName = FString(m_NameEdit.GetWindowText());
    EndDialog(IDOK);
}
