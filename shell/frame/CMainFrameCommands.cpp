// The browser's menu: its texts, the commands and their update rules. Most
// commands act on the thumbnail pane: its selected items, all listed items or
// its display options. A command or update rule without a thumbnail pane does
// nothing (an update rule leaves or disables its item). A command whose
// dialog the program does not have yet is disabled.

#include "shell/frame/CMainFrame.h"

#include "foundation/FPath.h"
#include "platform/shell/WinShell.h"
#include "platform/win/WinCommonDialogs.h"
#include "platform/win/WinClipboard.h"
#include "platform/win/WinIcm.h"
#include "shell/app/AppClipboard.h"
#include "shell/app/AppFolders.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CLumitraApp.h"
#include "shell/facade/CSaveJob.h"
#include "shell/facade/CTLM_ThumbnailData.h"
#include "shell/frame/MainFrameMenu.h"
#include "shell/frame/PathLists.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/CET_ThumbnailData.h"
#include "toolkit/records/FileOperations.h"

#include <algorithm>
#include <array>

namespace {

// Implements the main frame's menu commands and their update handlers, mostly by reading or
// changing the pane that GetThumbPane returns. Commands that act on the selection take a snapshot
// of it through SelectedItems or SelectedPaths, then pass the paths to frame methods such as
// MarkImages, LockImages or DeleteImages. Mark and lock states are read through m_PendingStates,
// so a state that was asked for but not yet written wins over the item's own flag, and the
// commands and the update handlers agree on it. Output commands check OutputDialogs().Has before
// running their dialog, and the k...Text constants are ids into the application's string table.
constexpr int kMarkText = 1121;
constexpr int kUnmarkText = 1151;
constexpr int kLockText = 1122;
constexpr int kUnlockText = 1152;
constexpr int kNoPrinterText = 9013;
// This bit is tested against the value from ReadFileAttributeWord, and -1 from that call counts as
// no file. FileExists and IsWritable both rely on that.
constexpr int kReadOnlyAttribute = 0x1; // of ReadFileAttributeWord
// ManualPath looks for this file in the program folder, and HasManualViewer asks the shell whether
// any program can open it.
constexpr char16_t kManualName[] = u"User Manual.pdf";
constexpr char16_t kWebPage[] = u"https://www.lumitra.example/";

// The thumbnail sizes of the four size commands.
constexpr std::array<int, 4> kSizeIndexes = {0, 10, 18, 31};

// Maps a format command to the pane's filter number, and any other id gives 0.
// OnUpdateFormatFilter maps each item's id the same way, so the item whose number equals the
// pane's current filter is the one checked.
int FormatFilterOf(UINT id)
{
    switch (id) {
    case ID_VIEW_FORMAT_RAW:
        return 1;
    case ID_VIEW_FORMAT_JPEG:
        return 2;
    case ID_VIEW_FORMAT_TIFF:
        return 3;
    case ID_VIEW_FORMAT_STILL:
        return 4;
    default:
        return 0;
    }
}

// Maps a sort command to the pane's sort mode, and any other id gives 0. Commands and update
// handlers must use this same mapping, or the check marks drift away from the mode actually set.
int SortModeOf(UINT id)
{
    switch (id) {
    case ID_VIEW_SORT_TYPE:
        return 1;
    case ID_VIEW_SORT_SIZE:
        return 2;
    case ID_VIEW_SORT_DATE:
        return 3;
    default:
        return 0;
    }
}

// Gives an empty string when there is no application object or the id has no text. Callers treat
// an empty result as "keep the current text".
std::u16string TextOf(int textId)
{
    std::u16string text;
    if (CLumitraApp* app = GetLumitraApp()) {
        app->GetString(textId, text);
    }
    return text;
}

// A command's caption from the text table (left as it is when the table has none).
void SetCaption(CCmdUI* ui, int textId)
{
    if (const std::u16string text = TextOf(textId); !text.empty()) {
        ui->SetText(text.c_str());
    }
}

// The items of a list, for range loops.
std::vector<const CTLM_ThumbnailData*> ItemsOf(const CET_ThumbnailDataManager& list)
{
    // Entries that are not CTLM_ThumbnailData are skipped, so the result can be shorter than
    // GetCount(). The pointers remain owned by list.
    std::vector<const CTLM_ThumbnailData*> items;
    for (int i = 0; i < list.GetCount(); ++i) {
        if (const auto* item = dynamic_cast<const CTLM_ThumbnailData*>(list.GetAt(i))) {
            items.push_back(item);
        }
    }
    return items;
}

// Copies of the pane's selected items (none without a pane).
class SelectedItems {
public:
    // m_List is declared before m_Items, so it is filled first. The pointers in m_Items point into
    // m_List and are valid only while this object lives.
    explicit SelectedItems(const IThumbPane* pane)
    {
        if (pane != nullptr) {
            pane->GetSelectedItems(&m_List);
        }
        // Without a pane m_List stays empty, so Items() is empty and every loop over it does
        // nothing.
        m_Items = ItemsOf(m_List);
    }
    const std::vector<const CTLM_ThumbnailData*>& Items() const { return m_Items; }

private:
    CET_ThumbnailDataManager m_List;
    std::vector<const CTLM_ThumbnailData*> m_Items;
};

// Returns the pane's selected paths as a new vector. An empty vector means nothing is selected.
std::vector<FString> SelectedPaths(const IThumbPane& pane)
{
    std::vector<FString> paths;
    pane.GetSelectedPaths(&paths);
    return paths;
}

// Raw here means ETFILETYPE_KVR. item must not be null.
bool IsRaw(const CTLM_ThumbnailData* item)
{
    return item->m_FileType == ETFILETYPE_KVR;
}

bool CanCarryMark(const CTLM_ThumbnailData* item)
{
    // Both tests must hold. Selected items without an entry are left out of marking and do not
    // count for the Mark caption.
    return item->m_Exif.HasEntry() && item->m_Exif.CanMark();
}

bool FileExists(const FString& path)
{
    return ReadFileAttributeWord(path) != -1;
}

// A file that cannot be read also counts as not writable, so OnEditLock treats a missing file as
// locked.
bool IsWritable(const FString& path)
{
    const int attributes = ReadFileAttributeWord(path);
    return attributes != -1 && (attributes & kReadOnlyAttribute) == 0;
}

// The folder of a path, compared exactly with the browser's folder.
bool IsInFolder(const FString& path, const FString& folder)
{
    // Decides whether the browser's listing must be reloaded after a save or an extraction writes
    // files.
    return PathParent(path) == folder;
}

} // namespace

// ---- Menu texts

void CMainFrame::LoadMenuTexts()
{
    // Walks the menu bar by position alongside MainFrameMenuLayout, setting each drop-down's title
    // and then each of its items' texts from the string table. Any entry whose text is empty keeps
    // its resource text.
    CMenu* menu = GetMenu();
    if (menu == nullptr) {
        return;
    }
    const auto layout = MainFrameMenuLayout();
    for (int position = 0; position < static_cast<int>(layout.size()); ++position) {
        CMenu* dropDown = menu->GetSubMenu(position);
        if (dropDown == nullptr) {
            continue;
        }
        if (const std::u16string text = TextOf(layout[static_cast<size_t>(position)].textId); !text.empty()) {
            // The drop-down is passed back by its own handle, so the title changes while the popup
            // stays attached at that position.
            menu->ModifyMenu(static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP,
                             reinterpret_cast<UINT_PTR>(dropDown->GetSafeHmenu()), text.c_str());
        }
        for (UINT index = 0; index < dropDown->GetMenuItemCount(); ++index) {
            const UINT id = dropDown->GetMenuItemID(static_cast<int>(index));
            const std::u16string text = TextOf(MainFrameMenuTextId(id));
            if (!text.empty()) {
                // The item is modified by command id, so an id that appears twice in the menu has
                // only its first occurrence changed.
                dropDown->ModifyMenu(id, MF_BYCOMMAND | MF_STRING, id, text.c_str());
            }
        }
    }
    // Needed because a menu bar that is changed by position is not repainted until it is redrawn.
    DrawMenuBar();
}

// ---- File

void CMainFrame::OnFileOpenReview()
{
    // Passes an empty path. The only difference from OnFileOpenNewReview is the flag.
    OpenImage(FString(), FALSE);
}

void CMainFrame::OnFileOpenNewReview()
{
    OpenImage(FString(), TRUE);
}

void CMainFrame::ShowInfoPalette()
{
    // Works as a toggle: an open palette is closed and nothing else happens. Otherwise a new
    // palette is opened and shown the pane's first path.
    IReviewWindows& windows = ReviewWindows();
    if (windows.GetInfoPalette() != nullptr) {
        windows.CloseInfoPalette();
        return;
    }
    CWnd* palette = windows.OpenInfoPalette();
    if (palette == nullptr) {
        return;
    }
    IThumbPane* pane = GetThumbPane();
    FString path = pane != nullptr ? pane->GetFirstPath(TRUE) : FString();
    // path is passed by address through SendMessage. SendMessage returns only after the palette
    // has handled it, so the local variable outlives its use. Without a pane the path is empty.
    palette->SendMessage(WM_APP_SHOW_INFO, reinterpret_cast<WPARAM>(&path), 0);
    palette->ShowWindow(SW_SHOW);
}

void CMainFrame::SaveImages()
{
    IThumbPane* pane = GetThumbPane();
    if (pane == nullptr || !OutputDialogs().Has(OutputDialog::Save)) {
        return;
    }
    // The window state is read before the dialogs run so that it can be restored after them.
    const BOOL maximised = IsZoomed();
    CET_ThumbnailDataManager items;
    pane->GetAllItems(&items);
    if (items.GetCount() == 0) {
        return;
    }
    CSaveJob job;
    // Passes mode 1, where ExtractJpeg passes 0. A dialog that does not end with IDOK, or a job
    // with no inputs, ends the command.
    if (OutputDialogs().RunSaveDialog(this, &items, 1, &job) != IDOK || job.m_aInputs.empty()) {
        return;
    }
    SaveRunResult result;
    OutputDialogs().RunSaveProgress(this, &items, &job, &m_pProgressDlg, &result);
    // The progress dialog lives only during RunSaveProgress. The member is cleared so that it does
    // not keep pointing at it.
    m_pProgressDlg = nullptr;
    if (job.m_bWriteSettings) {
        for (size_t i = 0; i < result.doneFiles.size(); ++i) {
            // In setting mode 2 each done file takes its own auto-adjust result by index (for
            // example, the third done file uses autoAdjustResults[2]) and is skipped when that
            // list is shorter. Any other mode sends the job's single m_pSettings for every file.
            const CKVR_FilterData* settings =
                job.m_nSettingMode == 2
                    ? (i < result.autoAdjustResults.size() ? result.autoAdjustResults[i].get() : nullptr)
                    : job.m_pSettings;
            if (settings == nullptr) {
                continue;
            }
            FString path = result.doneFiles[i];
            // SendMessage returns only after the settings are handled, so the address of the local
            // path stays valid.
            SendMessage(WM_APP_SAVE_SETTINGS, reinterpret_cast<WPARAM>(&path), reinterpret_cast<LPARAM>(settings));
        }
    }
    ShowWindow(maximised ? SW_SHOWMAXIMIZED : SW_RESTORE);
    // Reloads only when some file was written and the first output lies in the shown folder. Only
    // the first output's folder is tested.
    if (!result.doneFiles.empty() && !job.m_aOutputs.empty() && IsInFolder(job.m_aOutputs[0], pane->GetFolder())) {
        ReloadFolder();
        SendFileListToReviewFrames();
    }
}

void CMainFrame::ExtractJpeg()
{
    IThumbPane* pane = GetThumbPane();
    if (pane == nullptr || !OutputDialogs().Has(OutputDialog::ExtractJpeg)) {
        return;
    }
    CET_ThumbnailDataManager items;
    pane->GetAllItems(&items);
    CSaveJob job;
    if (OutputDialogs().RunSaveDialog(this, &items, 0, &job) != IDOK) {
        return;
    }
    // Inputs and outputs are paired by index. Entries beyond the shorter list are ignored.
    const size_t pairs = std::min(job.m_aInputs.size(), job.m_aOutputs.size());
    // The message style depends only on whether there is a single pair. For example, 3 pairs give
    // style 11.
    const int style = pairs == 1 ? 10 : 11;
    std::vector<FString> inputs;
    std::vector<FString> outputs;
    bool yesToAll = false;
    for (size_t i = 0; i < pairs; ++i) {
        const FString& input = job.m_aInputs[i];
        const FString& output = job.m_aOutputs[i];
        // Missing inputs are skipped without asking.
        if (!FileExists(input)) {
            continue;
        }
        if (FileExists(output) && !yesToAll) {
            // Answer 12 drops every pair gathered so far and stops the loop. Answer 21 takes this
            // pair and asks no more questions. Answer 13 takes only this pair, and any other
            // answer skips it.
            const INT_PTR answer = RunMessageDlg(style, output);
            if (answer == 12) {
                inputs.clear();
                outputs.clear();
                break;
            }
            if (answer == 21) {
                yesToAll = true;
            } else if (answer != 13) {
                continue;
            }
        }
        inputs.push_back(input);
        outputs.push_back(output);
    }
    if (inputs.empty()) {
        return;
    }
    // outputs[0] exists because inputs and outputs always grow together and inputs is not empty.
    // The folder is reloaded only when the job reports success.
    if (OutputDialogs().RunExtractJpegJob(inputs, outputs) && IsInFolder(outputs[0], pane->GetFolder())) {
        ReloadFolder();
    }
}

void CMainFrame::OnFilePrint()
{
    PrintImages(FString());
}

// The print dialog runs only when the application gets printer defaults, and those defaults are
// not passed on. Otherwise the kNoPrinterText message is shown. An empty path comes from
// OnFilePrint.
void CMainFrame::PrintImages(const FString& path)
{
    if (!OutputDialogs().Has(OutputDialog::Print)) {
        return;
    }
    PRINTDLGW defaults{};
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->GetPrinterDeviceDefaults(&defaults)) {
        OutputDialogs().RunPrintDialog(path);
    } else {
        RunMessageDlgText(0, kNoPrinterText);
    }
}

void CMainFrame::StartSlideShow()
{
    IThumbPane* pane = GetThumbPane();
    if (pane == nullptr || !OutputDialogs().Has(OutputDialog::SlideShow)) {
        return;
    }
    FArray<FString> found;
    FArray<FString> patterns;
    patterns.Append(FString(u"*.*"));
    // Lists the pane's folder from disk, not the pane's items, so the pane's filters do not apply.
    // Only JPEG, TIFF and raw files are kept.
    EnumFolderFiles(pane->GetFolder(), &found, &patterns, true, false);
    std::vector<FString> files;
    for (int i = 0; i < found.GetCount(); ++i) {
        const int type = GetFileType(found[i]);
        if (type == ETFILETYPE_JPEG || type == ETFILETYPE_TIFF || type == ETFILETYPE_KVR) {
            files.push_back(found[i]);
        }
    }
    int effect = 0;
    int seconds = 0;
    BOOL loop = FALSE;
    // The parameter dialog is not shown when the folder holds none of those files.
    if (files.empty() || !OutputDialogs().RunSlideShowParams(&effect, &seconds, &loop)) {
        return;
    }
    std::vector<FString> markPaths;
    std::vector<BYTE> markFlags;
    OutputDialogs().RunSlideShow(files, effect, seconds, loop, &markPaths, &markFlags);
    if (markPaths.empty()) {
        return;
    }
    std::vector<bool> marks;
    // Flags are paired with paths by index, and a path beyond the flag list counts as unmarked.
    // For example, 3 paths with 2 flags give false for the third.
    for (size_t i = 0; i < markPaths.size(); ++i) {
        marks.push_back(i < markFlags.size() && markFlags[i] != 0);
    }
    TellMarksMade(markPaths, marks);
}

void CMainFrame::OnAppExit()
{
    // Posted, not sent, so the close is handled after this command handler has returned.
    PostMessage(WM_CLOSE);
}

void CMainFrame::OnPreferences()
{
    if (OutputDialogs().Has(OutputDialog::Preferences)) {
        OutputDialogs().RunPreferences();
    }
}

// ---- Edit

void CMainFrame::OnSelectCommand(UINT id)
{
    IThumbPane* pane = GetThumbPane();
    if (pane == nullptr) {
        return;
    }
    // Any id not listed here does nothing.
    switch (id) {
    case ID_EDIT_SELECT_ALL_ITEMS:
        pane->SelectAll();
        break;
    case ID_EDIT_SELECT_MARKED:
        pane->SelectMarked();
        break;
    case ID_EDIT_SELECT_LOCKED:
        pane->SelectLocked();
        break;
    case ID_EDIT_SELECT_NONE:
        pane->SelectNone();
        break;
    case ID_EDIT_INVERT_SELECTION:
        pane->InvertSelection();
        break;
    default:
        break;
    }
}

void CMainFrame::OnRotateClockwise()
{
    RotateSelection(TRUE);
}

void CMainFrame::OnRotateCounterClockwise()
{
    RotateSelection(FALSE);
}

void CMainFrame::OnEditMark()
{
    IThumbPane* pane = GetThumbPane();
    if (pane == nullptr) {
        return;
    }
    std::vector<FString> paths;
    bool anyUnmarked = false;
    const SelectedItems selected(pane);
    // anyUnmarked becomes true when at least one markable selected item is not marked as asked.
    // OnUpdateMark uses the same test to choose the Mark caption over Unmark. Items that cannot
    // carry a mark are not passed on.
    for (const CTLM_ThumbnailData* item : selected.Items()) {
        if (CanCarryMark(item)) {
            paths.push_back(item->m_Path);
            anyUnmarked = anyUnmarked || !IsMarkedAsAsked(*item);
        }
    }
    MarkImages(paths, anyUnmarked);
}

void CMainFrame::OnEditLock()
{
    if (IThumbPane* pane = GetThumbPane()) {
        // Reads lock state from the file's read-only bit, not from the items' IsLocked as
        // OnUpdateLock does. In both, a pending ask takes precedence.
        const std::vector<FString> paths = SelectedPaths(*pane);
        // A lock asked for and not made yet counts as made.
        const bool anyUnlocked = std::any_of(paths.begin(), paths.end(), [this](const FString& path) {
            return !m_PendingStates.AskedOr(PendingFileStates::kLock, path, !IsWritable(path));
        });
        LockImages(paths, anyUnlocked);
    }
}

void CMainFrame::OnEditDelete()
{
    if (IThumbPane* pane = GetThumbPane()) {
        // Passes the whole selection, locked items included. OnUpdateDelete only requires that one
        // of them is unlocked.
        DeleteImages(SelectedPaths(*pane), TRUE);
    }
}

void CMainFrame::CopyOrCutSelection(DWORD dropEffect)
{
    IThumbPane* pane = GetThumbPane();
    // Nothing goes on the clipboard without a pane or a selection. Only DROPEFFECT_MOVE flags the
    // list as a cut.
    if (const std::vector<FString> paths = pane != nullptr ? SelectedPaths(*pane) : std::vector<FString>();
        !paths.empty()) {
        PutFilesOnClipboard(GetSafeHwnd(), ToFArray(paths), dropEffect == DROPEFFECT_MOVE);
    }
}

void CMainFrame::OnEditCopy()
{
    CopyOrCutSelection(DROPEFFECT_COPY);
}

void CMainFrame::OnEditCut()
{
    CopyOrCutSelection(DROPEFFECT_MOVE);
}

void CMainFrame::RunBatchSettings(BOOL colorMode)
{
    IThumbPane* pane = GetThumbPane();
    if (pane == nullptr) {
        return;
    }
    // The selected raw files, or every listed one when none of the selected is raw.
    auto keepRaw = [](CET_ThumbnailDataManager& list) {
        // Walks backwards so that each RemoveAt only shifts entries that have already been
        // checked.
        for (int i = list.GetCount() - 1; i >= 0; --i) {
            if (list.GetAt(i)->m_FileType != ETFILETYPE_KVR) {
                list.RemoveAt(i, TRUE);
            }
        }
    };
    CET_ThumbnailDataManager files;
    pane->GetSelectedItems(&files);
    keepRaw(files);
    if (files.GetCount() == 0) {
        // Reached only when files is empty after keepRaw, so the fallback list is built from all
        // listed items.
        pane->GetAllItems(&files);
        keepRaw(files);
    }
    std::vector<std::pair<FString, int>> choices;
    if (files.GetCount() == 0 || !RunBatchWBDlg(&files, colorMode, &choices)) {
        return;
    }
    // Each choice goes through the same handler a single change uses. The path is passed by
    // address as WPARAM and the chosen index as the second argument.
    for (auto& [path, index] : choices) {
        if (colorMode) {
            OnColorModeChanged(reinterpret_cast<WPARAM>(&path), index);
        } else {
            OnWBChanged(reinterpret_cast<WPARAM>(&path), index);
        }
    }
}

void CMainFrame::OnBatchWB()
{
    RunBatchSettings(FALSE);
}

void CMainFrame::OnBatchColorMode()
{
    RunBatchSettings(TRUE);
}

// ---- View

void CMainFrame::OnThumbSize(UINT id)
{
    IThumbPane* pane = GetThumbPane();
    // Only the four consecutive ids starting at ID_VIEW_SIZE_SMALLEST may be routed here. For
    // example, the third one gives kSizeIndexes[2] = 18. Choosing the current size does nothing.
    const int index = kSizeIndexes[id - ID_VIEW_SIZE_SMALLEST];
    if (pane == nullptr || pane->GetThumbSizeIndex() == index) {
        return;
    }
    // Choosing a size always leaves the info view, which OnShowCaptions turns back on.
    pane->SetInfoView(FALSE);
    pane->SetThumbSizeIndex(index);
}

void CMainFrame::OnShowCaptions()
{
    if (IThumbPane* pane = GetThumbPane()) {
        pane->SetInfoView(TRUE);
    }
}

void CMainFrame::OnFormatFilter(UINT id)
{
    if (IThumbPane* pane = GetThumbPane()) {
        pane->SetFormatFilter(FormatFilterOf(id));
    }
}

void CMainFrame::OnStateFilter(UINT id)
{
    if (IThumbPane* pane = GetThumbPane()) {
        // The filter is the id's offset from ID_VIEW_STATE_ALL, which itself gives 0. The state
        // commands must therefore keep consecutive ids in that order.
        pane->SetStateFilter(static_cast<int>(id - ID_VIEW_STATE_ALL));
    }
}

void CMainFrame::OnSortMode(UINT id)
{
    if (IThumbPane* pane = GetThumbPane()) {
        pane->SetSortMode(SortModeOf(id));
    }
}

void CMainFrame::OnSortInvert()
{
    if (IThumbPane* pane = GetThumbPane()) {
        pane->ToggleSortOrder();
    }
}

void CMainFrame::OnRefresh()
{
    if (IThumbPane* pane = GetThumbPane()) {
        // Setting the same folder again is how the listing is reloaded.
        pane->SetFolder(pane->GetFolder());
    }
}

// ---- Tools and Help

void CMainFrame::OnCheckMonitor()
{
    RunCheckMonitorDlg();
}

namespace {

FString ManualPath()
{
    return AppFilePath(kAppFolderProgram, kManualName);
}

} // namespace

BOOL CMainFrame::HasManualViewer() const
{
    char16_t program[MAX_PATH] = {};
    // FindExecutableW returns a value above 32 on success, so TRUE means some program is
    // associated with the manual. The program's path is discarded. This runs on every menu update.
    return reinterpret_cast<INT_PTR>(FindExecutableW(ManualPath().GetText(), nullptr, program)) > 32;
}

void CMainFrame::ShellOpen(const FString& target)
{
    // The result of ShellExecuteW is not checked.
    ShellExecuteW(GetSafeHwnd(), u"open", target.GetText(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainFrame::OnHelpManual()
{
    ShellOpen(ManualPath());
}

void CMainFrame::OnWebPage()
{
    ShellOpen(FString(kWebPage));
}

// ---- Update rules

BOOL CMainFrame::AnyListedRaw()
{
    // Decides by each path's file type, not by the items' m_FileType. Both update handlers that
    // call this run it on each menu update, so its cost grows with the listing.
    IThumbPane* pane = GetThumbPane();
    if (pane == nullptr) {
        return FALSE;
    }
    std::vector<FString> paths;
    pane->GetAllPaths(&paths);
    return std::any_of(paths.begin(), paths.end(),
                       [](const FString& path) { return GetFileType(path) == ETFILETYPE_KVR; });
}

void CMainFrame::OnUpdateAlways(CCmdUI* ui)
{
    ui->Enable(TRUE);
}

BOOL CMainFrame::CanRunCommand(UINT command)
{
    // Commands not listed here are allowed. The listed ones use the same tests as their update
    // handlers below.
    switch (command) {
    case ThumbViewCommands::kOpenImage:
    case ThumbViewCommands::kOpenImageNew:
        return ReviewWindows().CanCreateReviewFrame();
    case ThumbViewCommands::kInfoPalette:
        return ReviewWindows().HasInfoPalette();
    case ThumbViewCommands::kPrint:
        return OutputDialogs().Has(OutputDialog::Print);
    case ThumbViewCommands::kSlideShow:
        return OutputDialogs().Has(OutputDialog::SlideShow);
    default:
        return TRUE;
    }
}

void CMainFrame::OnUpdateOpenReview(CCmdUI* ui)
{
    ui->Enable(ReviewWindows().CanCreateReviewFrame());
}

void CMainFrame::OnUpdateSaveImages(CCmdUI* ui)
{
    ui->Enable(OutputDialogs().Has(OutputDialog::Save) && AnyListedRaw());
}

void CMainFrame::OnUpdateExtractJpeg(CCmdUI* ui)
{
    ui->Enable(OutputDialogs().Has(OutputDialog::ExtractJpeg) && AnyListedRaw());
}

void CMainFrame::OnUpdateInfoPalette(CCmdUI* ui)
{
    ui->Enable(ReviewWindows().HasInfoPalette());
}

void CMainFrame::OnUpdatePrint(CCmdUI* ui)
{
    ui->Enable(OutputDialogs().Has(OutputDialog::Print));
}

void CMainFrame::OnUpdateSlideShow(CCmdUI* ui)
{
    ui->Enable(OutputDialogs().Has(OutputDialog::SlideShow));
}

void CMainFrame::OnUpdatePreferences(CCmdUI* ui)
{
    ui->Enable(OutputDialogs().Has(OutputDialog::Preferences));
}

void CMainFrame::OnUpdateSomeSelected(CCmdUI* ui)
{
    IThumbPane* pane = GetThumbPane();
    // A pane with no selection disables the item, just as a missing pane does.
    ui->Enable(pane != nullptr && pane->GetSelectedCount() > 0);
}

void CMainFrame::OnUpdateRotate(CCmdUI* ui)
{
    IThumbPane* pane = GetThumbPane();
    const std::vector<FString> paths = pane != nullptr ? SelectedPaths(*pane) : std::vector<FString>();
    // Enabled when at least one selected path still exists on disk.
    ui->Enable(std::any_of(paths.begin(), paths.end(), FileExists));
}

bool CMainFrame::IsMarkedAsAsked(const CTLM_ThumbnailData& item) const
{
    // AskedOr gives the pending requested state for the path, or the item's own flag when nothing
    // is pending.
    return m_PendingStates.AskedOr(PendingFileStates::kMark, item.m_Path, item.IsMarked());
}

bool CMainFrame::IsLockedAsAsked(const CTLM_ThumbnailData& item) const
{
    return m_PendingStates.AskedOr(PendingFileStates::kLock, item.m_Path, item.IsLocked());
}

void CMainFrame::AskedState(const FString& path, bool& marked, bool& locked)
{
    // marked and locked are in-out values. The caller's values stay unless a request is pending
    // for the path.
    marked = m_PendingStates.AskedOr(PendingFileStates::kMark, path, marked);
    locked = m_PendingStates.AskedOr(PendingFileStates::kLock, path, locked);
}

void CMainFrame::OnUpdateMark(CCmdUI* ui)
{
    bool anyMarkable = false;
    // allMarked starts true but only counts together with anyMarkable. A selection with nothing
    // markable is therefore disabled and shows the Mark text.
    bool allMarked = true;
    const SelectedItems selected(GetThumbPane());
    for (const CTLM_ThumbnailData* item : selected.Items()) {
        if (CanCarryMark(item)) {
            anyMarkable = true;
            allMarked = allMarked && IsMarkedAsAsked(*item);
        }
    }
    ui->Enable(anyMarkable);
    SetCaption(ui, anyMarkable && allMarked ? kUnmarkText : kMarkText);
}

void CMainFrame::OnUpdateLock(CCmdUI* ui)
{
    const SelectedItems selected(GetThumbPane());
    const auto& items = selected.Items();
    // An empty selection does not count as all locked. One item that is not locked among locked
    // ones also gives the Lock text.
    const bool allLocked = !items.empty() && std::all_of(items.begin(), items.end(),
                                                         [this](const auto* item) { return IsLockedAsAsked(*item); });
    ui->Enable(!items.empty());
    SetCaption(ui, allLocked ? kUnlockText : kLockText);
}

void CMainFrame::OnUpdateDelete(CCmdUI* ui)
{
    const SelectedItems selected(GetThumbPane());
    const auto& items = selected.Items();
    // Enabled when at least one selected item is not locked as asked.
    ui->Enable(std::any_of(items.begin(), items.end(), [this](const auto* item) { return !IsLockedAsAsked(*item); }));
}

void CMainFrame::OnUpdatePaste(CCmdUI* ui)
{
    ui->Enable(IsClipboardFileListAvailable());
}

void CMainFrame::OnUpdateBatchRaw(CCmdUI* ui)
{
    const SelectedItems selected(GetThumbPane());
    const auto& items = selected.Items();
    // With no selection, or a selection that holds a raw file, the item follows whether the
    // listing has any raw file. A selection with no raw file disables it.
    const bool selectionAllows = items.empty() || std::any_of(items.begin(), items.end(), IsRaw);
    ui->Enable(AnyListedRaw() && selectionAllows);
}

void CMainFrame::OnUpdateFormatFilter(CCmdUI* ui)
{
    if (IThumbPane* pane = GetThumbPane()) {
        ui->Enable(TRUE);
        // Checked only when this item's id maps to the pane's current filter.
        ui->SetCheck(pane->GetFormatFilter() == FormatFilterOf(ui->m_nID));
    }
}

void CMainFrame::OnUpdateStateFilter(CCmdUI* ui)
{
    if (IThumbPane* pane = GetThumbPane()) {
        ui->Enable(TRUE);
        // The same offset from ID_VIEW_STATE_ALL as OnStateFilter, so exactly one state item
        // matches the pane's filter.
        ui->SetCheck(pane->GetStateFilter() == static_cast<int>(ui->m_nID - ID_VIEW_STATE_ALL));
    }
}

void CMainFrame::OnUpdateSortMode(CCmdUI* ui)
{
    if (IThumbPane* pane = GetThumbPane()) {
        ui->Enable(TRUE);
        ui->SetCheck(pane->GetSortMode() == SortModeOf(ui->m_nID));
    }
}

void CMainFrame::OnUpdateSortInvert(CCmdUI* ui)
{
    if (IThumbPane* pane = GetThumbPane()) {
        ui->Enable(TRUE);
        // A toggle rather than a radio group, so it is checked directly from the pane's order.
        ui->SetCheck(pane->IsSortInverted());
    }
}

void CMainFrame::OnUpdateHelpManual(CCmdUI* ui)
{
    ui->Enable(HasManualViewer());
}
