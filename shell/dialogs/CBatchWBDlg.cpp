/*
 * Runs the dialog that sets one white balance, or one colour mode, on several raw files at once.
 * The choices come through an IBatchChoiceSource, which by default is the application's lists and
 * each file's shooting record. FillList keeps only the names every file offers, in the first
 * file's order, and the first file's current setting is preselected. OnOK maps the chosen name
 * back to its position in each file's own list and keeps only the files that have it, so
 * GetResult's paths and indexes match. With no files, or no common choice, the dialog ends with
 * IDCANCEL.
 */
#include "shell/dialogs/CBatchWBDlg.h"

#include "shell/app/CLumitraApp.h"
#include "shell/dialogs/DialogLayout.h"
#include "shell/facade/CTLM_Exif.h"
#include "shell/facade/KVR_FileSettings.h"
#include "shell/facade/KVR_Text.h"
#include "shell/facade/ShootingNames.h"

#include <cstring>

namespace {

// Text table ids: a title, heading and explanation for each mode, plus texts shared by both modes.
constexpr int kWBTitleTextId = 6000;
constexpr int kWBHeadingTextId = 6001;
constexpr int kWBExplanationTextId = 6003;
constexpr int kCMTitleTextId = 6050;
constexpr int kCMHeadingTextId = 6051;
constexpr int kCMExplanationTextId = 6052;
constexpr int kFileLineLookTextId = 6002;
constexpr int kSeveralFilesTextId = 6006;
constexpr int kOKTextId = 6004;
constexpr int kCancelTextId = 6005;
constexpr int kChoicesStyleTextId = 102;

// Pixel rectangles of the four controls. kLayout holds them with the client size and two more
// rectangles, and serves both template registration and layout.
const dialogs::PixelControl kControls[] = {
    {CBatchWBDlg::kHeadingId, u"Static", WS_VISIBLE, {10, 10, 250, 30}},
    {CBatchWBDlg::kFileLineId, u"Static", WS_VISIBLE, {260, 10, 430, 30}},
    {CBatchWBDlg::kChoicesId, u"ComboBox", WS_VISIBLE | WS_TABSTOP, {10, 40, 430, 58}},
    {CBatchWBDlg::kExplanationId, u"Static", WS_VISIBLE, {30, 80, 400, 120}}};
const dialogs::PixelDialog kLayout{
    CBatchWBDlg::kTemplate, {450, 165}, kControls, {80, 130, 200, 153}, {250, 130, 370, 153}};

// Up to this many choices the drop-down shows them all; more scroll in kScrollingRows.
constexpr int kAllRowsUpTo = 10;
// Example: 8 common choices show all 8 rows, while 25 show 7 rows and scroll.
constexpr int kScrollingRows = 7;

// Returns the first entry whose name equals the given one, or -1 when none does.
template <class T>
int PositionOfName(const CKVR_Data_FileList<T>& list, const FString& name)
{
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetAt(i)->m_strName == name)
            return i;
    }
    return -1;
}

// The application's list caches and the raw files' own settings.
class ApplicationSource : public IBatchChoiceSource {
public:
    BOOL GetWBList(const FString& path, CKVR_Data_FileList<CKVR_WBData>* list) override
    {
        CLumitraApp* app = GetLumitraApp();
        return app && app->GetWBList(path, list);
    }
    BOOL GetColorModeList(const FString& path, CKVR_Data_FileList<CKVR_CMData>* list) override
    {
        CLumitraApp* app = GetLumitraApp();
        return app && app->GetColorModeList(path, list);
    }
    // Both from the file's shooting information as the browser read it: the
    // dialog does not wait for a development to let go of the engine (without
    // the record nothing is preselected).
    int GetWhiteBalanceIndex(const FString& path, const CKVR_Data_FileList<CKVR_WBData>* list) override
    {
        CTLM_Exif record;
        // Returns -1 with no list or no record. Otherwise it is the entry whose descriptor text
        // equals the record's white balance description.
        if (!list || !ReadWithoutWaiting(path, record))
            return -1;
        const std::string current = KVR_NarrowText(record.GetWBDesc());
        for (int i = 0; i < list->GetCount(); ++i) {
            if (current == list->GetAt(i)->m_szDesc)
                return i;
        }
        return -1;
    }
    FString GetColorModeDesc(const FString& path) override
    {
        CTLM_Exif record;
        return ReadWithoutWaiting(path, record) ? record.GetCMDesc() : FString();
    }

private:
    static bool ReadWithoutWaiting(const FString& path, CTLM_Exif& record)
    {
        CLumitraApp* app = GetLumitraApp();
        // A record that comes back without an entry counts as unavailable.
        return app && app->TryGetExif(path, &record) && record.HasEntry();
    }
};

} // namespace

IBatchChoiceSource& ApplicationChoiceSource()
{
    // One shared source for every dialog made without its own. It holds no state.
    static ApplicationSource source;
    return source;
}

BEGIN_MESSAGE_MAP(CBatchWBDlg, CDialogBase)
END_MESSAGE_MAP()

CBatchWBDlg::CBatchWBDlg(CWnd* parent, IBatchChoiceSource* source)
    : CDialogBase(kTemplate, parent), m_pSource(source ? source : &ApplicationChoiceSource())
{
    dialogs::RegisterPixelDialog(kLayout);
}

CBatchWBDlg::~CBatchWBDlg() = default;

void CBatchWBDlg::SetFiles(const CET_ThumbnailDataManager* files)
{
    if (!files)
        return;
    for (int i = 0; i < files->GetCount(); ++i) {
        // Null entries are skipped, and the dialog keeps clones of the rest.
        if (const CET_ThumbnailData* item = files->GetAt(i))
            m_Files.Add(item->Clone());
    }
}

void CBatchWBDlg::GetResult(std::vector<FString>* paths, std::vector<UINT>* indexes) const
{
    // Null pointers are skipped. Entry i of the paths and entry i of the indexes belong to the
    // same file.
    if (paths)
        *paths = m_aResultPaths;
    if (indexes)
        *indexes = m_aResultIndexes;
}

void CBatchWBDlg::DoDataExchange(CDataExchange* dx)
{
    CDialogBase::DoDataExchange(dx);
    DDX_Control(dx, kHeadingId, m_Heading);
    DDX_Control(dx, kFileLineId, m_FileLine);
    DDX_Control(dx, kChoicesId, m_Choices);
    DDX_Control(dx, kExplanationId, m_Explanation);
    DDX_Control(dx, IDOK, m_OK);
    DDX_Control(dx, IDCANCEL, m_Cancel);
}

BOOL CBatchWBDlg::OnInitDialog()
{
    CDialogBase::OnInitDialog();
    if (m_Files.GetCount() == 0) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    const bool colorMode = m_nMode == kModeColorMode;
    dialogs::LayOutPixelDialog(*this, kLayout);
    SetWindowText(dialogs::TableText(colorMode ? kCMTitleTextId : kWBTitleTextId).c_str());

    m_Heading.SetStringId(colorMode ? kCMHeadingTextId : kWBHeadingTextId, dialogs::kLeftFormat, FALSE);
    // A file's name: "&" is a character.
    m_FileLine.SetStringId(kFileLineLookTextId, dialogs::kLeftFormat | DT_NOPREFIX, FALSE);
    m_FileLine.SetText(m_Files.GetCount() == 1 ? std::u16string(m_Files.GetAt(0)->m_FileName.View())
                                               : dialogs::TableText(kSeveralFilesTextId),
                       FALSE);
    m_Choices.SetTextStyleById(kChoicesStyleTextId);

    // An unreadable list for the first file, or no choice common to all files, also ends the
    // dialog with IDCANCEL.
    if (!(colorMode ? FillColorModeList() : FillWBList())) {
        EndDialog(IDCANCEL);
        return FALSE;
    }

    m_Explanation.SetStringId(colorMode ? kCMExplanationTextId : kWBExplanationTextId, DT_WORDBREAK, FALSE);
    m_OK.SetStringId(kOKTextId, dialogs::kCentredFormat);
    m_Cancel.SetStringId(kCancelTextId, dialogs::kCentredFormat);
    return TRUE;
}

// The choices every file has, in the first file's order.
template <class T>
bool CBatchWBDlg::FillList(BOOL (IBatchChoiceSource::*getList)(const FString&, CKVR_Data_FileList<T>*))
{
    CKVR_Data_FileList<T> first;
    // The first file's list fixes the candidates and their order. An unreadable or empty list
    // gives no choices.
    if (!(m_pSource->*getList)(m_Files.GetAt(0)->m_Path, &first) || first.GetCount() == 0)
        return false;
    std::vector<Candidate> candidates;
    for (int i = 0; i < first.GetCount(); ++i) {
        const T* item = first.GetAt(i);
        Candidate candidate{item->m_strName, {}};
        // The last byte is set to zero, so the stored descriptor always ends in a terminator.
        std::memcpy(candidate.descriptor.data(), item->m_szDesc, kKVRDescriptorSize);
        candidate.descriptor.back() = '\0';
        candidates.push_back(std::move(candidate));
    }
    // Example: a first file offering Auto, Daylight and Shade and a second offering Auto and Shade
    // leave Auto and Shade. The loop stops as soon as no candidate is left.
    for (int f = 1; f < m_Files.GetCount() && !candidates.empty(); ++f) {
        CKVR_Data_FileList<T> list;
        (m_pSource->*getList)(m_Files.GetAt(f)->m_Path, &list); // unreadable: empty, so nothing is common
        std::erase_if(candidates, [&list](const Candidate& c) { return PositionOfName(list, c.name) < 0; });
    }
    if (candidates.empty())
        return false;
    AddChoices(candidates);
    return true;
}

BOOL CBatchWBDlg::FillWBList()
{
    if (!FillList(&IBatchChoiceSource::GetWBList))
        return FALSE;
    PreselectWhiteBalance();
    return TRUE;
}

BOOL CBatchWBDlg::FillColorModeList()
{
    if (!FillList(&IBatchChoiceSource::GetColorModeList))
        return FALSE;
    PreselectColorMode();
    return TRUE;
}

void CBatchWBDlg::AddChoices(const std::vector<Candidate>& candidates)
{
    for (const Candidate& candidate : candidates) {
        const int index = m_Choices.AddString(candidate.name.GetText());
        // m_aItemData owns each descriptor, and the box holds only a pointer to it. The index
        // AddString returns keeps that pointer paired with its string.
        m_aItemData.push_back(std::make_unique<Descriptor>(candidate.descriptor));
        m_Choices.SetItemDataPtr(index, m_aItemData.back().get());
    }
    const int count = static_cast<int>(candidates.size());
    m_Choices.SetDropDownCount(count <= kAllRowsUpTo ? count : kScrollingRows);
}

// The first file's current white balance, found by its name: the choices
// may lack entries of the first file's list, so its position there need
// not be the position among the choices. None when it is not a common one.
void CBatchWBDlg::PreselectWhiteBalance()
{
    const FString& path = m_Files.GetAt(0)->m_Path;
    CKVR_Data_FileList<CKVR_WBData> list;
    m_pSource->GetWBList(path, &list);
    const CKVR_WBData* current = list.GetAt(m_pSource->GetWhiteBalanceIndex(path, &list));
    int choice = -1;
    // Stops at the first choice whose text equals the current entry's name. A null current, or a
    // name not among the choices, leaves -1, which selects nothing.
    for (int i = 0; current && i < m_Choices.GetCount() && choice < 0; ++i) {
        std::u16string text;
        m_Choices.GetLBText(i, text);
        if (current->m_strName == FString(std::u16string_view(text)))
            choice = i;
    }
    m_Choices.SetCurSel(choice);
}

void CBatchWBDlg::PreselectColorMode()
{
    const FString descriptor = m_pSource->GetColorModeDesc(m_Files.GetAt(0)->m_Path);
    std::u16string wanted(descriptor.View());
    // A known colour-mode descriptor is shown in the list under its table name, so that name is
    // what gets searched. Otherwise the descriptor text itself is searched.
    if (const ShootingName* known = FindShootingName(descriptor.View(), kColorModeNames)) {
        if (std::u16string name = dialogs::TableText(known->textId); !name.empty())
            wanted = name;
    }
    // With no match the first choice is selected.
    const int found = m_Choices.FindString(-1, wanted.c_str());
    m_Choices.SetCurSel(found >= 0 ? found : 0);
}

int CBatchWBDlg::PositionInFileList(const FString& path, const FString& name)
{
    if (m_nMode == kModeColorMode) {
        CKVR_Data_FileList<CKVR_CMData> list;
        // An unreadable list counts as lacking the name, so OnOK leaves that file out.
        return m_pSource->GetColorModeList(path, &list) ? PositionOfName(list, name) : -1;
    }
    CKVR_Data_FileList<CKVR_WBData> list;
    return m_pSource->GetWBList(path, &list) ? PositionOfName(list, name) : -1;
}

void CBatchWBDlg::OnOK()
{
    // The choice is taken by its text, which is the name FillList added to the box.
    const FString chosen(std::u16string_view(m_Choices.GetText()));
    m_aResultPaths.clear();
    m_aResultIndexes.clear();
    for (int f = 0; f < m_Files.GetCount(); ++f) {
        const FString& path = m_Files.GetAt(f)->m_Path;
        // Positions come from each file's own list: Shade might be entry 2 in one file and entry 1
        // in another.
        const int position = PositionInFileList(path, chosen);
        if (position < 0)
            continue; // a file that lacks the choice (or whose list is unreadable) is left out
        m_aResultPaths.push_back(path);
        m_aResultIndexes.push_back(static_cast<UINT>(position));
    }
    EndDialog(IDOK);
}

BOOL CBatchWBDlg::DestroyWindow()
{
    // Item pointers are cleared and their storage freed while the box still exists, before the
    // base destroys the window.
    FreeItemData();
    return CDialogBase::DestroyWindow();
}

void CBatchWBDlg::FreeItemData()
{
    if (m_Choices.m_hWnd) {
        // Each pointer is cleared first so the box never holds pointers to descriptors that have
        // been freed.
        for (int i = 0; i < m_Choices.GetCount(); ++i)
            m_Choices.SetItemDataPtr(i, nullptr);
    }
    m_aItemData.clear();
}
