/*
 * A modal dialog with two modes. In name mode, the user types a name or copies one from the list.
 * In pick mode, the user selects an existing name, and the name label and edit are hidden. The
 * template only names the controls. OnInitDialog places them in pixels, labels them and fills the
 * list from m_names. OnOK stores the chosen name in m_result and closes.
 */
#include "review/controls/CKVRSettingDlg.h"

#include "shell/app/AppDialogLayout.h"

#include "platform/win/WinControls.h"
#include "platform/win/WinGdiText.h"

namespace {

constexpr int kClientWidth = 320;
constexpr int kClientHeight = 283;

constexpr RECT kListLabelRect{10, 10, 310, 25};
constexpr RECT kListRectNameMode{10, 30, 310, 190};
constexpr RECT kListRectPickMode{10, 30, 310, 240};
constexpr RECT kNameLabelRect{10, 200, 310, 215};
constexpr RECT kNameEditRect{10, 220, 310, 240};
constexpr RECT kOKRect{50, 250, 155, 273};
constexpr RECT kCancelRect{170, 250, 275, 273};

constexpr int kTitleTextNameMode = 4500;
constexpr int kTitleTextPickMode = 4501;
constexpr int kListLabelText = 4502;
constexpr int kNameLabelText = 4503;
constexpr int kOKTextNameMode = 4504;
constexpr int kOKDisabledTextNameMode = 4505;
constexpr int kOKTextPickMode = 4506;
constexpr int kOKDisabledTextPickMode = 4507;
constexpr int kCancelText = 4508;
constexpr int kCancelDisabledText = 4509;

constexpr UINT kLabelFormat = DT_VCENTER | DT_SINGLELINE;
constexpr UINT kButtonFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

constexpr int kButtonIconWidth = 105;
constexpr int kButtonIconHeight = 23;
constexpr int kButtonIcon = 147;
constexpr int kButtonPushedIcon = 148;
constexpr int kButtonDisabledIcon = 210;

// The template only names the controls: they are placed in pixels when the
// dialog opens (client 320 x 283 pixels is 214 x 175 dialog units).
void RegisterTemplate()
{
    const DWORD button = WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
    // A placeholder size: LayoutControls moves every control to its real rectangle.
    const RECT unit{0, 0, 10, 10};
    RegisterAppDialogTemplate(
        CKVRSettingDlg::kTemplate, {214, 175},
        {{CKVRSettingDlg::kListLabelId, u"Static", WS_VISIBLE, 0, unit, u""},
         {CKVRSettingDlg::kListId, WC_LISTBOX, WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY, 0, unit, u""},
         {CKVRSettingDlg::kNameLabelId, u"Static", WS_VISIBLE, 0, unit, u""},
         {CKVRSettingDlg::kNameEditId, WC_EDIT, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, unit, u""},
         {IDOK, u"Button", button, 0, unit, u""},
         {IDCANCEL, u"Button", button, 0, unit, u""}});
}

void SetButtonLook(CButtonBase& button, int textId, int disabledTextId)
{
    button.SetIconSize(kButtonIconWidth, kButtonIconHeight);
    button.SetIcon(kButtonIcon);
    button.SetPushedIcon(kButtonPushedIcon);
    button.SetDisabledIcon(kButtonDisabledIcon);
    button.SetStringId(textId, kButtonFormat);
    button.SetDisabledStringId(disabledTextId, kButtonFormat);
}

} // namespace

BEGIN_MESSAGE_MAP(CKVRSettingDlg, CDialogBase)
ON_CONTROL(LBN_SELCHANGE, CKVRSettingDlg::kListId, OnSelChangeList)
ON_CONTROL(EN_CHANGE, CKVRSettingDlg::kNameEditId, OnChangeName)
END_MESSAGE_MAP()

CKVRSettingDlg::CKVRSettingDlg(int mode, CWnd* parent)
    : CDialogBase(kTemplate, parent ? parent : CWnd::FromHandle(GetDesktopWindow())), m_mode(mode)
{
    // Registered here, so the template exists before the dialog is created from kTemplate.
    RegisterTemplate();
}

CKVRSettingDlg::~CKVRSettingDlg() = default;

void CKVRSettingDlg::DoDataExchange(CDataExchange* dx)
{
    CDialogBase::DoDataExchange(dx);
    DDX_Control(dx, kListLabelId, m_ListLabel);
    DDX_Control(dx, kListId, m_List);
    DDX_Control(dx, kNameLabelId, m_NameLabel);
    DDX_Control(dx, kNameEditId, m_NameEdit);
    DDX_Control(dx, IDOK, m_OK);
    DDX_Control(dx, IDCANCEL, m_Cancel);
}

BOOL CKVRSettingDlg::OnInitDialog()
{
    CDialogBase::OnInitDialog();
    LayoutControls();
    // The list is filled after layout, in the order of m_names.
    for (const std::u16string& name : m_names)
        m_List.AddString(name.c_str());
    return TRUE;
}

void CKVRSettingDlg::LayoutControls()
{
    SetWindowText(AppText(IsNameMode() ? kTitleTextNameMode : kTitleTextPickMode).c_str());
    m_ListLabel.SetStringId(kListLabelText, kLabelFormat, FALSE);
    m_NameLabel.SetStringId(kNameLabelText, kLabelFormat, FALSE);
    MoveDlgControl(this, kListLabelId, kListLabelRect);
    // In pick mode, the list grows down into the space of the hidden name controls.
    MoveDlgControl(this, kListId, IsNameMode() ? kListRectNameMode : kListRectPickMode);
    MoveDlgControl(this, kNameLabelId, kNameLabelRect);
    MoveDlgControl(this, kNameEditId, kNameEditRect);
    MoveDlgControl(this, IDOK, kOKRect);
    MoveDlgControl(this, IDCANCEL, kCancelRect);
    if (IsNameMode()) {
        SetButtonLook(m_OK, kOKTextNameMode, kOKDisabledTextNameMode);
    } else {
        SetButtonLook(m_OK, kOKTextPickMode, kOKDisabledTextPickMode);
        m_NameLabel.ShowWindow(SW_HIDE);
        m_NameEdit.ShowWindow(SW_HIDE);
    }
    SetButtonLook(m_Cancel, kCancelText, kCancelDisabledText);
    // OK starts disabled in both modes until a selection or valid name enables it.
    m_OK.EnableWindow(FALSE);
    // The client size is set in pixels after the controls are placed, then the dialog is centred.
    SetClientAreaSize(this, kClientWidth, kClientHeight);
    CenterWindow();
}

void CKVRSettingDlg::OnSelChangeList()
{
    const int selected = m_List.GetCurSel();
    if (!IsNameMode()) {
        // In pick mode, OK depends only on whether a row is selected.
        m_OK.EnableWindow(selected >= 0);
        return;
    }
    if (selected < 0)
        return;
    std::u16string name;
    m_List.GetText(selected, name);
    // Setting the edit's text can raise EN_CHANGE, which runs OnChangeName. The line after it
    // enables OK in any case.
    m_NameEdit.SetWindowText(name.c_str());
    m_OK.EnableWindow(TRUE);
}

void CKVRSettingDlg::OnChangeName()
{
    if (!IsNameMode())
        return;
    const std::u16string name = m_NameEdit.GetWindowText();
    // An empty name, or the reserved text of kUserSettingTextId, keeps OK disabled.
    m_OK.EnableWindow(!name.empty() && name != AppText(kUserSettingTextId));
}

void CKVRSettingDlg::OnOK()
{
    std::u16string name;
    if (IsNameMode()) {
        name = m_NameEdit.GetWindowText();
    } else {
        const int selected = m_List.GetCurSel();
        if (selected >= 0)
            m_List.GetText(selected, name);
    }
    // Without a name, the dialog stays open.
    if (name.empty())
        return;
    m_result = name;
    EndDialog(IDOK);
}

void CKVRSettingDlg::OnCancel()
{
    // m_result is left unchanged on cancel.
    EndDialog(IDCANCEL);
}
