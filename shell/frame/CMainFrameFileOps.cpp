// The main frame's file operations, rotation worker and application messages:
// the frame answers the window-free operations (CFrameFileOperations) with its
// panes, review windows, palettes and dialogs; opening files and the hand-over
// of a second instance are the frame's own.

#include "shell/frame/CMainFrame.h"

#include "foundation/FFileError.h"
#include "foundation/FPath.h"
#include "foundation/FTrace.h"
#include "foundation/FWideText.h"
#include "platform/shell/WinShell.h"
#include "platform/win/WinUser.h"
#include "shell/app/AppMessages.h"
#include "shell/app/AppStartupInfo.h"
#include "shell/app/CLumitraApp.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/facade/CSaveJob.h"
#include "shell/facade/CTLM_ThumbnailData.h"
#include "shell/fileops/CFrameFileOperations.h"
#include "shell/fileops/IFileOpsHost.h"
#include "shell/fileops/RotationWorker.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/CET_ThumbnailData.h"
#include "toolkit/records/FileOperations.h"

#include <cerrno>
#include <memory>

namespace {

// The application's shooting-information cache.
class AppShootingInfoCache : public IShootingInfoCache {
public:
    // Reaches the application anew on each call; with no application there is no record and false
    // is returned.
    bool GetExif(const FString& path, CTLM_Exif* record) override
    {
        CLumitraApp* app = GetLumitraApp();
        return app && app->GetExif(path, record);
    }
    // Like the removals below, this does nothing when there is no application, so such a change is
    // dropped.
    void UpdateExif(const FString& path, const CTLM_Exif* record) override
    {
        if (CLumitraApp* app = GetLumitraApp())
            app->UpdateExif(path, record);
    }
    void RemoveExif(const FString& path) override
    {
        if (CLumitraApp* app = GetLumitraApp())
            app->RemoveExif(path);
    }
    void RemoveImageSettings(const FString& path) override
    {
        if (CLumitraApp* app = GetLumitraApp())
            app->RemoveImageSettings(path);
    }
};

// Copies the items' paths in the manager's order; an empty manager gives an empty vector.
std::vector<FString> PathsOf(const CET_ThumbnailDataManager& items)
{
    std::vector<FString> paths;
    for (int i = 0; i < items.GetCount(); ++i)
        paths.push_back(items.GetAt(i)->m_Path);
    return paths;
}

// The thumbnail pane, reached on the user-interface thread only.
class ThumbPaneOps : public IThumbnailPane {
public:
    // `frame`: the frame whose folder summary follows a new listing.
    ThumbPaneOps(IThumbPane& pane, CMainFrame& frame) : m_Pane(pane), m_Frame(frame) {}

    // The pane fills a local vector that is returned by value, so the caller's list does not
    // follow later changes to the selection.
    std::vector<FString> GetSelectedPaths() override
    {
        std::vector<FString> paths;
        m_Pane.GetSelectedPaths(&paths);
        return paths;
    }
    std::vector<FString> GetListedPaths() override
    {
        std::vector<FString> paths;
        m_Pane.GetAllPaths(&paths);
        return paths;
    }
    // The pane gathers the selected stills as records, and only their paths are passed on.
    std::vector<FString> CollectSelectedStills() override
    {
        CET_ThumbnailDataManager items;
        m_Pane.CollectSelectedStills(&items);
        return PathsOf(items);
    }
    int GetStateFilter() override { return m_Pane.GetStateFilter(); }
    // Unlike ReReadItems, this refresh is not limited to a list of paths. The folder summary is
    // updated after it so that it counts the new listing.
    void ListFolderAgain() override
    {
        m_Pane.RefreshItems(nullptr);
        m_Frame.UpdateFolderSummary();
    }
    void ReReadItems(const std::vector<FString>& paths) override { m_Pane.RefreshItems(&paths); }
    // The bool becomes the pane's BOOL; the last argument is passed as it stands.
    void RotateItems(const std::vector<FString>& paths, bool clockwise) override
    {
        m_Pane.RotateItems(paths, clockwise ? TRUE : FALSE, TRUE);
    }
    void UpdateButtons() override { m_Pane.UpdateButtons(); }
    void UpdateSelectionInfo() override { m_Pane.UpdateSelectionInfo(); }
    void Redraw() override
    {
        // The pane's grid is a child: it must repaint too, or pictures the
        // rotation worker turned in memory stay as they were on screen.
        if (CWnd* wnd = m_Pane.GetPaneWnd())
            wnd->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    // The path's text pointer travels as the LPARAM. SendMessage returns only after the pane has
    // handled it, and `path` outlives the call, so the text stays valid while it is read.
    void SendViewEvent(WPARAM event, const FString& path) override
    {
        if (CWnd* wnd = m_Pane.GetPaneWnd())
            wnd->SendMessage(WM_APP_THUMB_VIEW_EVENT, event, reinterpret_cast<LPARAM>(path.GetText()));
    }
    // The cells and the buttons show the marks and locks as asked.
    void ShowAskedStates()
    {
        // Unlike Redraw, this only invalidates without erasing or painting at once, and the
        // buttons are updated whatever the window.
        if (CWnd* wnd = m_Pane.GetPaneWnd())
            wnd->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        m_Pane.UpdateButtons();
    }

private:
    // Both are references, so the pane and the frame must outlive this object; the host that owns
    // it is made for a single operation.
    IThumbPane& m_Pane;
    CMainFrame& m_Frame;
};

} // namespace

// The frame as the file operations' host.
class CMainFrameOpsHost : public IFileOpsHost {
public:
    // Without a thumbnail pane, m_pPane stays null and GetThumbnailPane gives nullptr, so the
    // operations have to cope with having no pane.
    explicit CMainFrameOpsHost(CMainFrame& frame) : m_Frame(frame)
    {
        if (IThumbPane* pane = frame.GetThumbPane())
            m_pPane = std::make_unique<ThumbPaneOps>(*pane, frame);
    }

    // Goes through the frame's static cache, which itself reaches the application on each call.
    bool GetExif(const FString& path, CTLM_Exif* record) override
    {
        return CMainFrame::ShootingInfo().GetExif(path, record);
    }
    void UpdateExif(const FString& path, const CTLM_Exif* record) override
    {
        CMainFrame::ShootingInfo().UpdateExif(path, record);
    }
    void RemoveExif(const FString& path) override { CMainFrame::ShootingInfo().RemoveExif(path); }
    void RemoveImageSettings(const FString& path) override { CMainFrame::ShootingInfo().RemoveImageSettings(path); }

    // The pointer is owned by this host and is valid only while the host lives.
    IThumbnailPane* GetThumbnailPane() override { return m_pPane.get(); }
    void BroadcastToReviewFrames(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        m_Frame.BroadcastToReviewFrames(message, wParam, lParam);
    }
    void SendFileListChanged() override { m_Frame.SendFileListToReviewFrames(); }
    bool IsInfoPaletteOpen() override { return m_Frame.ReviewWindows().GetInfoPalette() != nullptr; }
    void SendToInfoPalette(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (CWnd* palette = m_Frame.ReviewWindows().GetInfoPalette())
            palette->SendMessage(message, wParam, lParam);
    }
    void SendToAdjustPalette(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (CWnd* palette = m_Frame.ReviewWindows().GetAdjustPalette())
            palette->SendMessage(message, wParam, lParam);
    }
    // The dialog's result is narrowed to int for the operations.
    int AskWithText(int style, int textId) override
    {
        return static_cast<int>(m_Frame.RunMessageDlgText(style, textId));
    }
    int AskWithPath(int style, const FString& path) override
    {
        return static_cast<int>(m_Frame.RunMessageDlg(style, path));
    }
    // Gives false when the source is not listed, when the save dialog does not end with IDOK, or
    // when it yields no output. Otherwise only the first output is taken: with two outputs, the
    // second is ignored.
    bool AskRotationDestination(const FString& source, FString* destination) override
    {
        // FindThumbnail hands over a record that the unique_ptr deletes on every return.
        std::unique_ptr<CTLM_ThumbnailData> item(m_Frame.FindThumbnail(source));
        CSaveJob job;
        if (!item || m_Frame.OutputDialogs().RunSaveDialogForImage(&m_Frame, item.get(), &job) != IDOK ||
            job.m_aOutputs.empty())
            return false;
        *destination = job.m_aOutputs.front();
        return true;
    }
    void ChangeFiles(std::function<void(IShootingInfoCache&)> change, std::function<void(IFileOpsHost&)> after) override
    {
        // The frame is looked up again when the change is made: it may have gone.
        const HWND frameWindow = m_Frame.GetSafeHwnd();
        auto work = [change = std::move(change)] { change(CMainFrame::ShootingInfo()); };
        auto followUp = [frameWindow, after = std::move(after)] {
            // FromHandlePermanent finds only a window object still mapped to the handle, and
            // dynamic_cast checks that it is a frame. When the frame is destroyed, `after` is
            // skipped.
            if (auto* frame = dynamic_cast<CMainFrame*>(CWnd::FromHandlePermanent(frameWindow))) {
                // A fresh host is built for the follow-up, since the host that asked for the
                // change may already have been destroyed.
                CMainFrameOpsHost host(*frame);
                after(host);
            }
        };
        // With an application, the change and its follow-up go to the application's errands
        // together rather than running here.
        if (CLumitraApp* app = GetLumitraApp()) {
            app->Errands().Post(std::move(work), std::move(followUp));
            return;
        }
        // With no application, both run at once on this thread, the change first.
        work();
        followUp();
    }
    PendingFileStates& PendingStates() override { return m_Frame.PendingStates(); }
    // The review frames are told first, then the pane's cells and buttons; without a pane, only
    // the frames hear of it.
    void TellAskedState(const FString& path) override
    {
        m_Frame.BroadcastToReviewFrames(WM_APP_FILE_STATE_ASKED, reinterpret_cast<WPARAM>(&path), 0);
        if (m_pPane)
            m_pPane->ShowAskedStates();
    }

private:
    CMainFrame& m_Frame;
    std::unique_ptr<ThumbPaneOps> m_pPane;
};

// ---- File operations

namespace {

// Runs one of the window-free operations with this frame as its host.
template <class Operation>
auto WithFileOps(CMainFrame& frame, Operation operation)
{
    // The host and the operations are locals made anew for each call and destroyed on return, so
    // no state carries between calls. The operation's result, void or LRESULT, is returned as is.
    CMainFrameOpsHost host(frame);
    CFrameFileOperations operations(host);
    return operation(operations);
}

} // namespace

// As in each wrapper below, a BOOL turns into bool by `!= FALSE`, so any nonzero value counts as
// true.
void CMainFrame::DeleteImages(const std::vector<FString>& paths, BOOL confirm)
{
    WithFileOps(*this, [&](CFrameFileOperations& ops) { ops.DeleteImages(paths, confirm != FALSE); });
}

void CMainFrame::LockImages(const std::vector<FString>& paths, BOOL lock)
{
    WithFileOps(*this, [&](CFrameFileOperations& ops) { ops.LockImages(paths, lock != FALSE); });
}

void CMainFrame::MarkImages(const std::vector<FString>& paths, BOOL mark)
{
    WithFileOps(*this, [&](CFrameFileOperations& ops) { ops.MarkImages(paths, mark != FALSE); });
}

void CMainFrame::RotateFile(const FString& source, const FString& destination, BOOL clockwise)
{
    WithFileOps(*this, [&](CFrameFileOperations& ops) { ops.RotateFile(source, destination, clockwise != FALSE); });
}

void CMainFrame::RotateSelection(BOOL clockwise)
{
    WithFileOps(*this, [&](CFrameFileOperations& ops) { ops.RotateSelection(clockwise != FALSE); });
}

void CMainFrame::AfterStateChange(const std::vector<FString>& paths, BOOL dependsOnFilter)
{
    WithFileOps(*this, [&](CFrameFileOperations& ops) { ops.AfterStateChange(paths, dependsOnFilter != FALSE); });
}

// The `force` value is passed on unchanged.
void CMainFrame::NotifyInfoPaletteOfSelection(LPARAM force)
{
    WithFileOps(*this, [&](CFrameFileOperations& ops) { ops.NotifyInfoPaletteOfSelection(force); });
}

// ---- Application messages

LRESULT CMainFrame::OnFileOperation(WPARAM wParam, LPARAM lParam)
{
    // The handlers below give the window the operation's own LRESULT.
    return WithFileOps(*this, [&](CFrameFileOperations& ops) { return ops.OnFileOperation(wParam, lParam); });
}

LRESULT CMainFrame::OnWBChanged(WPARAM wParam, LPARAM lParam)
{
    return WithFileOps(*this, [&](CFrameFileOperations& ops) { return ops.OnWBChanged(wParam, lParam); });
}

LRESULT CMainFrame::OnSettingsWritten(WPARAM wParam, LPARAM lParam)
{
    return WithFileOps(*this, [&](CFrameFileOperations& ops) { return ops.OnSettingsWritten(wParam, lParam); });
}

LRESULT CMainFrame::OnColorModeChanged(WPARAM wParam, LPARAM lParam)
{
    return WithFileOps(*this, [&](CFrameFileOperations& ops) { return ops.OnColorModeChanged(wParam, lParam); });
}

LRESULT CMainFrame::OnNoiseChanged(WPARAM wParam, LPARAM lParam)
{
    return WithFileOps(*this, [&](CFrameFileOperations& ops) { return ops.OnNoiseChanged(wParam, lParam); });
}

void CMainFrame::RenameFiles(const std::vector<FString>& oldPaths, const std::vector<FString>& newPaths, BOOL twoPhases)
{
    WithFileOps(*this, [&](CFrameFileOperations& ops) { ops.RenameFiles(oldPaths, newPaths, twoPhases != FALSE); });
}

void CMainFrame::TellMarksMade(const std::vector<FString>& paths, const std::vector<bool>& marks)
{
    WithFileOps(*this, [&](CFrameFileOperations& ops) { ops.TellMarksMade(paths, marks); });
}

// Without an application nothing is run; the message always returns 0.
LRESULT CMainFrame::OnErrandsDone(WPARAM, LPARAM)
{
    if (CLumitraApp* app = GetLumitraApp())
        app->Errands().RunFinished();
    return 0;
}

// The review frames and the info palette, only when it is open, receive the same wParam and
// lParam.
LRESULT CMainFrame::OnShootingInfoRead(WPARAM wParam, LPARAM lParam)
{
    BroadcastToReviewFrames(WM_APP_SHOOTING_INFO_READ, wParam, lParam);
    if (CWnd* palette = ReviewWindows().GetInfoPalette())
        palette->SendMessage(WM_APP_SHOOTING_INFO_READ, wParam, lParam);
    return 0;
}

// ---- Opening files and the hand-over

namespace {

// Values of the animation setting; any other value makes a movie open in a review window like a
// picture.
constexpr int kPlayerOfTheSystem = 0;
constexpr int kPlayerOfTheSettings = 1;

// A copy of the settings taken under the settings lock, so no lock is held while files are opened.
struct OpenSettings {
    int animationApp = 0;
    FString playerPath;
    bool reviewMaximised = false;
    bool openAdjustPalette = false;
};

// Without an application, the defaults are kept: the system's player, no maximised review and no
// adjust palette.
OpenSettings ReadOpenSettings()
{
    OpenSettings read;
    CLumitraApp* app = GetLumitraApp();
    if (!app)
        return read;
    CAppSettings& settings = *app->GetSettings();
    // The lock is held only while the fields are copied, until this function returns.
    const CAppSettingsLock lock(settings);
    read.animationApp = settings.m_nAnimationApp;
    read.playerPath = settings.m_strSelAppName;
    read.reviewMaximised = settings.m_nReviewMaxSize != 0;
    read.openAdjustPalette = settings.m_nOpenAdjustPalette != 0;
    return read;
}

// The player of the settings with the movie: the player, two blanks and the
// quoted path. It runs on its own; a player that cannot start fails silently.
void StartPlayer(const FString& player, const FString& movie)
{
    // For example, player `player.exe` and movie `clip.avi` give the line `player.exe
    // "clip.avi"`.
    FString commandLine = player;
    commandLine += u"  \"";
    commandLine += movie;
    commandLine += u"\"";
    // CreateProcessW may write into its command-line buffer, so a writable copy is passed rather
    // than the string's own text.
    std::u16string line(commandLine.View());
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    CreateProcessW(player.GetText(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
}

} // namespace

// The settings are read before the pane is checked; without a pane nothing opens.
void CMainFrame::OpenImage(const FString& path, BOOL newWindow)
{
    const OpenSettings settings = ReadOpenSettings();
    IThumbPane* pane = GetThumbPane();
    if (!pane)
        return;
    // An empty path takes the pane's first path asked for with TRUE, then with FALSE when that too
    // is empty.
    FString file = path;
    if (file.GetLength() == 0) {
        file = pane->GetFirstPath(TRUE);
        if (file.GetLength() == 0)
            file = pane->GetFirstPath(FALSE);
    }
    // Movies go to a player only for settings 0 and 1; other values fall through to the review
    // window.
    if (GetFileType(file) == ETFILETYPE_AVI) {
        if (settings.animationApp == kPlayerOfTheSystem) {
            ShellExecuteW(GetSafeHwnd(), u"open", file.GetText(), nullptr, nullptr, SW_SHOW);
            return;
        }
        if (settings.animationApp == kPlayerOfTheSettings) {
            StartPlayer(settings.playerPath, file);
            return;
        }
    }
    std::unique_ptr<CTLM_ThumbnailData> item(FindThumbnail(file));
    FTRACE("input.open", "listed=%d", item ? 1 : 0);
    // A file the pane does not list opens nothing.
    if (!item)
        return;
    IReviewFrame* frame = nullptr;
    // Unless a new window is asked for, the first review frame that is not closing is reused; when
    // there is none, a new one is made.
    if (!newWindow) {
        for (IReviewFrame* candidate : m_aReviewFrames)
            if (!candidate->IsClosing()) {
                frame = candidate;
                break;
            }
    }
    // Remembered so that the adjust palette is toggled only for a frame made by this call.
    const bool created = frame == nullptr;
    if (created) {
        frame = NewReviewFrame();
        if (!frame)
            return;
    }
    // The window is activated and painted before the image loads, so it does not show stale
    // content during the load.
    CWnd* window = frame->GetFrameWnd();
    SetActiveWindow(window->GetSafeHwnd());
    window->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    frame->OpenImage(item.get());
    // The frame is given every thumbnail, not only the opened one.
    CET_ThumbnailDataManager items;
    GetAllThumbnails(&items);
    frame->SetImageList(&items);
    if (settings.reviewMaximised)
        window->ShowWindow(SW_SHOWMAXIMIZED);
    // NewReviewFrame has already added the new frame, so a size of 1 means it is the only review
    // frame.
    if (created && settings.openAdjustPalette && m_aReviewFrames.size() == 1)
        frame->ToggleAdjustPalette();
}

// The frame is added to the list before its view settings apply; when creation fails, nullptr is
// returned and the list is unchanged.
IReviewFrame* CMainFrame::NewReviewFrame()
{
    IReviewFrame* frame = ReviewWindows().CreateReviewFrame();
    if (!frame)
        return nullptr;
    m_aReviewFrames.push_back(frame);
    frame->ApplyViewSettings();
    return frame;
}

// The message is answered TRUE in every case, even for an empty path.
BOOL CMainFrame::OnCopyData(CWnd*, COPYDATASTRUCT* data)
{
    const FString path = PathFromCopyData(data);
    if (path.GetLength() > 0) {
        const FString file = GetLongPath(path);
        // A folder is shown, as at start; a file is shown in its folder and opened.
        constexpr int kFolderAttribute = 0x10;
        const int attributes = ReadFileAttributeWord(file);
        // -1, attributes that cannot be read, counts as a file: its parent folder is selected and
        // an open is tried, and OpenImage drops files it does not list.
        if (attributes != -1 && (attributes & kFolderAttribute) != 0) {
            SelectFolder(file, TRUE);
            return TRUE;
        }
        SelectFolder(GetParentPath(file), TRUE);
        // With no review frame a new window is asked for; otherwise an existing one is reused.
        OpenImage(file, m_aReviewFrames.empty() ? TRUE : FALSE);
    }
    return TRUE;
}

namespace {

// Gives an empty text when there is no application.
FString TableText(int textId)
{
    FString text;
    if (CLumitraApp* app = GetLumitraApp())
        app->GetString(textId, text);
    return text;
}

} // namespace

LRESULT CMainFrame::OnHandOverRefused(WPARAM, LPARAM lParam)
{
    constexpr int kCannotOpenText = 9020;
    // lParam carries a heap FString whose ownership passes here; the unique_ptr deletes it on
    // every return, and a null lParam returns 0.
    const std::unique_ptr<FString> path(reinterpret_cast<FString*>(lParam));
    if (!path)
        return 0;
    const HandOverRefusal refusal = WhyHandOverIsRefused(path->View());
    FString detail = *path;
    detail += u": ";
    // The reason as it is now; a file that appeared meanwhile is still told as refused.
    if (refusal.textId != 0)
        detail += TableText(refusal.textId);
    else
        detail += WideFromSystemText(FileErrorText(refusal.error != 0 ? refusal.error : ENOENT).c_str());
    CMessageDlg box(this);
    box.SetMessage(kMessageStyleOK, TableText(kCannotOpenText));
    box.SetDetail(detail);
    box.DoModal();
    return 0;
}

IShootingInfoCache& CMainFrame::ShootingInfo()
{
    // A function-local static, built on the first call in a way that is thread-safe, and shared by
    // every host and caller.
    static AppShootingInfoCache cache;
    return cache;
}
