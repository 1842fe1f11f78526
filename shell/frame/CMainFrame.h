#pragma once
// The browser's top-level window and the hub of the user interface. It holds
// the two browser panes in a splitter (the folder tree left, the thumbnails
// right), keeps the list of open review windows (front: the most recently
// active), answers the questions review windows, palettes and dialogs ask
// about the browser's files, relays notifications to every review window,
// carries out the menu's commands and every change to an image file that the
// user interface makes outside a save, and closes all review windows before
// the program ends.
//
// Its source files, one per concern:
//   CMainFrame.cpp          windows, splitter, review-frame list, queries,
//                           closing protocol and the message map
//   CMainFrameCommands.cpp  the menu: texts, commands and update rules
//   CMainFrameTransfers.cpp paste and the two renames
//   CMainFrameDialogs.cpp   the small dialogs the commands run (message box,
//                           rename, batch white balance, monitor check)
//   BrowserPaneBinding.cpp  the panes behind BrowserPanes.h
//   CMainFrameFileOps.cpp   the file operations, the rotation worker and the
//                           application messages (requests from review
//                           windows and palettes, the hand-over of a second
//                           instance)
//
// The review window and palettes (ReviewWindows.h) and the saving, printing,
// slide-show and preference dialogs (shell/app/OutputDialogs.h) are reached through one
// interface each; until they are installed the frame has none of them and
// their commands are disabled. The panes are reached through BrowserPanes.h.

#include "foundation/FString.h"
#include "platform/afx/AfxExt.h"
#include "platform/afx/AfxFrame.h"
#include "platform/afx/AfxMenu.h"
#include "shell/app/CPresetList.h"
#include "shell/app/OutputDialogs.h"
#include "shell/browser/CTLM_ThumbnailWnd.h"
#include "shell/browser/CTreeFormView.h"
#include "shell/browser/ThumbViewFrame.h"
#include "shell/fileops/PendingFileStates.h"
#include "shell/frame/BrowserPanes.h"
#include "shell/frame/MainFrameMenu.h"
#include "shell/frame/ReviewWindows.h"
#include "toolkit/controls/CDialogBase.h"

#include <memory>
#include <vector>

class CET_ThumbnailDataManager;
class IShootingInfoCache;
class CKVR_FilterData;
class CTLM_ThumbnailData;

// Timer of the closing protocol: asks the review windows again.
constexpr UINT_PTR kCloseRetryTimer = 1;
constexpr UINT kCloseRetryMilliseconds = 500;
// Smallest frame size.
constexpr int kMinFrameWidth = 920;
constexpr int kMinFrameHeight = 600;
// Smallest saved pane widths.
constexpr int kMinFolderPaneWidth = 250;
constexpr int kMinThumbPaneWidth = 500;

// The frame is also what its panes, the thumbnail grid and the presets ask
// of it (IThumbViewFrame, ITreeFormViewFrame, IThumbnailGridFrame,
// IPresetListener), and who the program's modal dialogs hold while they run
// (ITopWindowCollector).
class CMainFrame : public CFrameWnd,
                   public IThumbViewFrame,
                   public ITreeFormViewFrame,
                   public IThumbnailGridFrame,
                   public IPresetListener,
                   public ITopWindowCollector {
    DECLARE_DYNAMIC(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;

    // ---- Services (installed before the frame is created; the frame does not
    // own them). Null restores the default: none of those windows exists.
    void SetReviewWindows(IReviewWindows* windows);
    void SetOutputDialogs(IOutputDialogs* dialogs);
    IReviewWindows& ReviewWindows() const { return *m_pReviewWindows; }
    IOutputDialogs& OutputDialogs() const { return *m_pOutputDialogs; }

    // ---- Framework overrides
    BOOL DestroyWindow() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

    // ---- Review-frame list and broadcasting
    // Action 1 moves the frame to the front, 2 removes it; a null frame, one not
    // listed or another action changes nothing.
    void ReorderReviewFrame(IReviewFrame* frame, int action);
    int GetReviewFrameCount() const { return static_cast<int>(m_aReviewFrames.size()); }
    IReviewFrame* GetReviewFrame(int index) const;
    // A new review window, listed last, with the Review settings applied; null
    // when none can be made.
    IReviewFrame* NewReviewFrame();
    // Sends the message to every review window, front first.
    void BroadcastToReviewFrames(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Sends it to the adjustment palette when it is open.
    void SendToAdjustPalette(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The main frame, every review window in list order, then the information
    // and the adjustment palette when open: what a modal dialog disables.
    void CollectTopWindows(std::vector<CWnd*>* windows);
    void CollectTopWindows(std::vector<CWnd*>& windows) override { CollectTopWindows(&windows); }
    BOOL HasProgressDialog() const { return m_pProgressDlg != nullptr; }

    // ---- Questions about the browser (neutral answers without a thumbnail pane)
    BOOL GetSelectedThumbnails(CET_ThumbnailDataManager* list);
    BOOL GetAllThumbnails(CET_ThumbnailDataManager* list);
    // A new copy (the caller deletes it) or null.
    CTLM_ThumbnailData* FindThumbnail(const FString& path);
    // 0 and 1 for a path outside the browser's folder or not listed; -1 and -1
    // without the pane.
    void GetImagePosition(const FString& path, int* index, int* count);
    FString GetNextImagePath(const FString& path);
    FString GetPrevImagePath(const FString& path);
    BOOL IsThumbnailLoading();
    void NotifyInfoPalette(const FString& path) override;
    void FolderContentChanged() override { UpdateFolderSummary(); }
    BOOL CanRunCommand(UINT command) override;
    void AskedState(const FString& path, bool& marked, bool& locked) override;
    void ReloadFolder();
    // The folder pane counts the shown folder's files again.
    void UpdateFolderSummary();
    void SelectFolder(const FString& folder, BOOL selectInTree) override;

    // The panes (null when they do not exist).
    virtual IThumbPane* GetThumbPane();
    virtual IFolderPane* GetFolderPane();

    // ---- Window rules, also used by the handlers
    // The saved rectangle made at least 920 x 600, at most the work area
    // where that allows, and moved into the work area.
    static CRect FitSavedFrameRect(const CRect& saved, const RECT& work);
    // A dragged rectangle widened or heightened to the minimum on the side
    // being dragged (WMSZ_* edge).
    static void EnforceMinimumTrackSize(UINT edge, RECT* rect);

    // ---- Commands (menu 128 and the panes' buttons)
    void LoadMenuTexts();
    void ShowInfoPalette();
    void SaveImages() override;
    void ExtractJpeg();
    void PrintImages(const FString& path);
    void StartSlideShow();
    void BatchRename();
    void RenameOne();
    void OnEditMark();
    void OnEditLock();
    void OnEditDelete();
    void OnEditPaste();
    void OnBatchWB();
    void OnBatchColorMode();

    // ---- File operations, rotation worker and hand-over (CMainFrameFileOps.cpp)
    void DeleteImages(const std::vector<FString>& paths, BOOL confirm);
    void LockImages(const std::vector<FString>& paths, BOOL lock);
    void MarkImages(const std::vector<FString>& paths, BOOL mark);
    void RotateFile(const FString& source, const FString& destination, BOOL clockwise);
    void RotateSelection(BOOL clockwise);
    // The review windows and the browser are told of marks the slide show
    // made, once the changes asked before are made.
    void TellMarksMade(const std::vector<FString>& paths, const std::vector<bool>& marks);
    // Files renamed keeping their locks, one by one or (a batch) in two phases.
    void RenameFiles(const std::vector<FString>& oldPaths, const std::vector<FString>& newPaths, BOOL twoPhases);
    // Opens a file of the browser (empty: the current file) in a review window,
    // a movie in its player.
    void OpenImage(const FString& path, BOOL newWindow) override;
    afx_msg LRESULT OnWBChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSettingsWritten(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFileOperation(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnColorModeChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNoiseChanged(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    // A second start's path that cannot be opened: says which and why.
    afx_msg LRESULT OnHandOverRefused(WPARAM wParam, LPARAM lParam);
    // File changes made by the errands' worker: what follows them.
    afx_msg LRESULT OnErrandsDone(WPARAM wParam, LPARAM lParam);
    // A shooting information read for a window that could not wait: the
    // windows that show the file take it.
    afx_msg LRESULT OnShootingInfoRead(WPARAM wParam, LPARAM lParam);
    // The program's end begins (WM_APP_PROGRAM_ENDING): the browser and its
    // review windows keep their places in the settings, or stop their workers.
    afx_msg LRESULT OnProgramEnding(WPARAM wParam, LPARAM lParam);
    // While file changes are under way the pointer says so over the browser.
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    // The marks and locks asked for and not made yet, which toggles follow.
    PendingFileStates& PendingStates() { return m_PendingStates; }

protected:
    // ---- The small dialogs the commands run (CMainFrameDialogs.cpp); tests
    // replace them.
    // CMessageDlg with the style and message: its result code (11 OK, 12
    // cancel, 13 yes, 14 no, 21 yes to all).
    virtual INT_PTR RunMessageDlg(int style, const FString& message);
    // The same with a text of the text table.
    INT_PTR RunMessageDlgText(int style, int textId);
    // CBatchRenameThumb with one name: FALSE unless OK; the new name.
    virtual BOOL RunRenameOneDlg(const FString& name, FString* newName);
    // CBatchRenameDlg: FALSE unless OK; one new name per name, in order.
    virtual BOOL RunBatchRenameDlg(const std::vector<FString>& names, std::vector<FString>* newNames);
    // CBatchWBDlg over the raw files (colour-mode mode when asked): FALSE
    // unless OK; pairs of path and list index.
    virtual BOOL RunBatchWBDlg(const CET_ThumbnailDataManager* files, BOOL colorMode,
                               std::vector<std::pair<FString, int>>* choices);
    virtual void RunCheckMonitorDlg();
    // The program that opens "User Manual.pdf" exists; opening a document or
    // address with its program.
    virtual BOOL HasManualViewer() const;
    virtual void ShellOpen(const FString& target);

    // ---- Window messages
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnSizing(UINT edge, LPRECT rect);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnWindowPosChanging(WINDOWPOS* pos);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);

    // ---- Command handlers and update rules (CMainFrameCommands.cpp)
    afx_msg void OnFileOpenReview();
    afx_msg void OnFileOpenNewReview();
    afx_msg void OnFilePrint();
    afx_msg void OnPreferences();
    // The framework's exit: the frame's own closing protocol.
    afx_msg void OnAppExit();
    afx_msg void OnSelectCommand(UINT id);
    afx_msg void OnRotateClockwise();
    afx_msg void OnRotateCounterClockwise();
    afx_msg void OnEditCopy();
    afx_msg void OnEditCut();
    afx_msg void OnThumbSize(UINT id);
    afx_msg void OnShowCaptions();
    afx_msg void OnFormatFilter(UINT id);
    afx_msg void OnStateFilter(UINT id);
    afx_msg void OnSortMode(UINT id);
    afx_msg void OnSortInvert();
    afx_msg void OnRefresh();
    afx_msg void OnCheckMonitor();
    afx_msg void OnHelpManual();
    afx_msg void OnWebPage();

    afx_msg void OnUpdateAlways(CCmdUI* ui);
    afx_msg void OnUpdateOpenReview(CCmdUI* ui);
    afx_msg void OnUpdateSaveImages(CCmdUI* ui);
    afx_msg void OnUpdateExtractJpeg(CCmdUI* ui);
    afx_msg void OnUpdateInfoPalette(CCmdUI* ui);
    afx_msg void OnUpdatePrint(CCmdUI* ui);
    afx_msg void OnUpdateSlideShow(CCmdUI* ui);
    afx_msg void OnUpdatePreferences(CCmdUI* ui);
    afx_msg void OnUpdateSomeSelected(CCmdUI* ui);
    afx_msg void OnUpdateRotate(CCmdUI* ui);
    afx_msg void OnUpdateMark(CCmdUI* ui);
    afx_msg void OnUpdateLock(CCmdUI* ui);
    afx_msg void OnUpdateDelete(CCmdUI* ui);
    afx_msg void OnUpdatePaste(CCmdUI* ui);
    afx_msg void OnUpdateBatchRaw(CCmdUI* ui);
    afx_msg void OnUpdateFormatFilter(CCmdUI* ui);
    afx_msg void OnUpdateStateFilter(CCmdUI* ui);
    afx_msg void OnUpdateSortMode(CCmdUI* ui);
    afx_msg void OnUpdateSortInvert(CCmdUI* ui);
    afx_msg void OnUpdateHelpManual(CCmdUI* ui);

    DECLARE_MESSAGE_MAP()

private:
    // What the browser keeps in the settings, read before its palettes and
    // review windows go.
    struct PlacesToKeep {
        bool reviewFramesListed = false;
        bool adjustPaletteOpen = false;
        bool infoPaletteOpen = false;
        bool maximised = false;
    };
    PlacesToKeep PlacesNow();
    void KeepInSettings(const PlacesToKeep& places);
    // A modal dialog runs over a review window or a palette.
    bool DialogRunsOverAReviewWindow();
    // The application no longer announces preset changes to this frame.
    void StopHearingPresets();
    // Some listed file is a raw file.
    BOOL AnyListedRaw();
    // The item's mark and lock as the user asked them: a change asked for and
    // not made yet counts as made.
    bool IsMarkedAsAsked(const CTLM_ThumbnailData& item) const;
    bool IsLockedAsAsked(const CTLM_ThumbnailData& item) const;
    void CopyOrCutSelection(DWORD dropEffect);
    void RunBatchSettings(BOOL colorMode);
    // After the marks or locks of files changed: the pane's refresh, the review
    // windows' list and the information palette.
    void AfterStateChange(const std::vector<FString>& paths, BOOL dependsOnFilter);
    void SendFileListToReviewFrames();
    void NotifyInfoPaletteOfSelection(LPARAM force);
    BOOL IsShownInReviewFrame(const FString& path) const;
    // The application's shooting-information cache, as the file operations use it.
    static IShootingInfoCache& ShootingInfo();

    std::unique_ptr<CSplitterWnd> m_pSplitter;
    std::unique_ptr<IFolderPane> m_pFolderPane;
    std::unique_ptr<IThumbPane> m_pThumbPane;
    HICON m_hIcon = nullptr;                    // the large icon; none while the window layer loads no icon resources
    std::vector<IReviewFrame*> m_aReviewFrames; // index 0: the most recently active
    bool m_bCloseAwaitsReviewFrames = false;    // asked to close, it waits for the review windows to go
    CWnd* m_pProgressDlg = nullptr;             // the batch save's progress dialog while it runs
    int m_nFolderListings = 0;                  // how often SelectFolder has listed a folder
    IReviewWindows* m_pReviewWindows;
    IOutputDialogs* m_pOutputDialogs;
    PendingFileStates m_PendingStates;

    // ---- The file operations' view of the frame (CMainFrameFileOps.cpp)
    friend class CMainFrameOpsHost;
};

// The application's main frame (null before it exists).
CMainFrame* GetMainFrame();
