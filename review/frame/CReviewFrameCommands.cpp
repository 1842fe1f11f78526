// The review window's file commands (save, print, turn, mark, lock, delete,
// write the settings into the raw file), a second window, the presets, help,
// the clipping warnings and the messages the main frame and the adjustment
// palette send about files and presets.
//
// A window never changes a file itself except by saving: every other change
// is asked of the main frame (WM_APP_FILE_OPERATION), which performs it and
// tells every window by broadcast; the display follows that broadcast only.

#include "review/frame/CReviewFrame.h"

#include "review/frame/CReviewFormView.h"
#include "review/frame/ReviewPalettes.h"
#include "review/frame/ReviewViewLayout.h"
#include "review/frame/ReviewViewServices.h"
#include "shell/app/AppFolders.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CAppSettings.h"
#include "shell/app/OutputDialogs.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/facade/CSaveJob.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/CET_ThumbnailData.h"
#include "toolkit/records/FileOperations.h"

#include "platform/afx/AfxCommonDialogs.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// A review window deletes its one file.
constexpr int kTextDeleteConfirm = 1055;
// The name the custom settings take when the preset they were named after no longer matches them:
// it was replaced by another window (OnPresetReplaced), or removed while slot 3 is current
// (OnPresetRemoved).
constexpr int kTextChangedSettingName = 105;
constexpr int kTextImportTitle = 2012;
constexpr int kTextAllFiles = 2013;
constexpr int kTextPresetFiles = 2014;
constexpr int kTextExportTitle = 2015;
constexpr int kTextImportFailed = 2016;
constexpr int kTextExportFailed = 2017;
constexpr int kTextSaveFailed = 2018;
constexpr int kTextFileMissing = 9014;
constexpr int kTextMark = 2116, kTextUnmark = 2136;
constexpr int kTextLock = 2117, kTextUnlock = 2137;
constexpr int kTextShowWarnings = 2129, kTextHideWarnings = 2130;
constexpr char16_t kManualName[] = u"User Manual.pdf";
constexpr char16_t kWebPage[] = u"https://www.lumitra.example/";
// The bit of the attribute word that IsReadOnlyFile reads as the file's lock.
constexpr int kReadOnlyAttribute = 0x01;
// Results of RunReviewDevelopSave as SaveRawImage reads them: done, cancelled by the user, and any
// other value is a failure that is reported.
constexpr int kSaveDone = 0;
constexpr int kSaveCancelled = 1;

// An empty path never exists; any other path exists when its attribute word can be read, -1 being
// the unreadable case.
bool Exists(const FString& path)
{
    return path.GetLength() > 0 && ReadFileAttributeWord(path) != -1;
}

// The file's read-only attribute; a missing file counts as not locked.
bool IsReadOnlyFile(const FString& path)
{
    // The -1 test must come first: -1 has every bit set, so a missing file would otherwise count
    // as read-only.
    const int attributes = ReadFileAttributeWord(path);
    return attributes != -1 && (attributes & kReadOnlyAttribute) != 0;
}

// The file's write protection, lifted for as long as the object lives.
class ProtectionLift {
public:
    // The lock state comes from info; only a locked record is copied into m_Record unlocked, and
    // only then does the destructor lock it again. SaveRawImage and SavePictureImage scope one
    // around the save call alone, so the lock returns when that call ends, whatever its result.
    explicit ProtectionLift(const CTLM_Exif& info) : m_bWasLocked(info.IsLocked())
    {
        m_Record.CopyFrom(&info);
        if (m_bWasLocked)
            m_Record.SetLocked(false);
    }
    ~ProtectionLift()
    {
        if (m_bWasLocked)
            m_Record.SetLocked(true);
    }
    // Not copyable, so the relock in the destructor runs once per lift.
    ProtectionLift(const ProtectionLift&) = delete;
    ProtectionLift& operator=(const ProtectionLift&) = delete;

private:
    CTLM_Exif m_Record;
    bool m_bWasLocked;
};

// A filter of the file dialogs: description and pattern pairs, "|"-separated.
std::u16string FilterText(std::initializer_list<std::pair<std::u16string, std::u16string>> pairs)
{
    // Each pair adds "description|pattern|" and one more "|" ends the list, as the common file
    // dialog's filter format needs; {{"Presets", "*.xml"}} gives "Presets|*.xml||".
    std::u16string filter;
    for (const auto& [description, pattern] : pairs)
        filter += description + u"|" + pattern + u"|";
    return filter + u"|";
}

} // namespace

// ---- File requests -------------------------------------------------------------------------

void CReviewFrame::RequestFileOperation(FString* paths, LPARAM request)
{
    // SendMessage returns only once the main frame has handled the request, so the caller's path
    // array on the stack stays valid throughout; without a main window the request is dropped.
    if (CWnd* main = m_Host.GetMainWnd())
        main->SendMessage(WM_APP_FILE_OPERATION, reinterpret_cast<WPARAM>(paths), request);
}

// A modal box: its message loop runs other messages of this window before it returns.
void CReviewFrame::TellFailure(int textId)
{
    CMessageDlg box(this);
    box.SetMessage(kMessageStyleOK, FString(m_Services.Text(textId)));
    box.DoModal();
}

// The failure, and under it the file's name with the system's reason when it gave one.
void CReviewFrame::TellSaveFailure(const CSaveJob& job)
{
    // The detail stays empty when the job has no output; an output "/p/a.tif" with the reason
    // "disk full" gives "a.tif: disk full", and without a reason just "a.tif".
    FString detail;
    if (!job.m_aOutputs.empty()) {
        detail = GetFileNamePart(job.m_aOutputs[0]);
        if (job.m_strFailure.GetLength() > 0) {
            detail += u": ";
            detail += job.m_strFailure;
        }
    }
    CMessageDlg box(this);
    box.SetMessage(kMessageStyleOK, FString(m_Services.Text(kTextSaveFailed)));
    box.SetDetail(detail);
    box.DoModal();
}

// Only a yes answer counts; any other way of ending the box is taken as no.
BOOL CReviewFrame::ConfirmOverwrite(const FString& path)
{
    CMessageDlg box(this);
    box.SetMessage(kMessageStyleOverwrite, path);
    return box.DoModal() == kMessageYes ? TRUE : FALSE;
}

void CReviewFrame::OnRotateCommand(UINT id)
{
    // Every id other than the clockwise one turns counter-clockwise.
    RotateImage(id == ID_REVIEW_ROTATE_CW ? TRUE : FALSE);
}

void CReviewFrame::RotateImage(BOOL clockwise)
{
    // Nothing to turn without a record or a path.
    if (!m_pRecord || m_strImagePath.GetLength() == 0)
        return;
    // Two equal paths ask for a turn in place; the second path is replaced by the chosen file when
    // the turn must go into another file.
    FString paths[2] = {m_strImagePath, m_strImagePath};
    // A file whose orientation can be set turns in place; any other is turned
    // into a file the user chooses.
    if (!IsRaw() && !m_pRecord->m_Exif.HasOrientationTag()) {
        CSaveJob job;
        // A cancelled dialog, or one that gives no output, asks for nothing.
        if (m_Host.OutputDialogs().RunSaveDialogForImage(this, m_pRecord.get(), &job) != IDOK)
            return;
        if (job.m_aOutputs.empty())
            return;
        paths[1] = job.m_aOutputs[0];
        // Only an existing destination needs the overwrite question.
        if (Exists(paths[1]) && !ConfirmOverwrite(paths[1]))
            return;
    }
    // The main frame performs the turn and tells every window through WM_APP_FILE_OPERATION, where
    // OnFileOperation turns the view's pictures.
    RequestFileOperation(paths, clockwise ? kFileOperationRotateClockwise : kFileOperationRotateCounterClockwise);
}

BOOL CReviewFrame::IsMarkedAsAsked()
{
    // The record's mark is the state the host starts from; without a record that state is FALSE.
    return m_Host.AskedMark(m_strImagePath, m_pRecord && m_pRecord->IsMarked() ? TRUE : FALSE);
}

BOOL CReviewFrame::IsLockedAsAsked()
{
    // The lock is the file's read-only attribute, not the record's, so a missing file starts from
    // not locked.
    return m_Host.AskedLock(m_strImagePath, IsReadOnlyFile(m_strImagePath) ? TRUE : FALSE);
}

void CReviewFrame::ToggleMark()
{
    if (!m_pRecord)
        return;
    // The window's record follows every change told.
    CTLM_Exif& info = m_pRecord->m_Exif;
    // A record without an entry reads its information into itself first; when that fails nothing
    // is asked.
    if (!info.HasEntry() && !m_Services.GetExif(m_strImagePath, &info))
        return;
    FString path = m_strImagePath;
    // Toggling against the asked state makes two quick clicks ask set and then clear, even while
    // the first change is not made yet.
    RequestFileOperation(&path, IsMarkedAsAsked() ? kFileOperationMarkClear : kFileOperationMarkSet);
}

void CReviewFrame::ToggleLock()
{
    // Only an existing file can be locked or unlocked.
    if (!Exists(m_strImagePath))
        return;
    FString path = m_strImagePath;
    RequestFileOperation(&path, IsLockedAsAsked() ? kFileOperationLockClear : kFileOperationLockSet);
}

void CReviewFrame::DeleteImage()
{
    // A protected file is never deleted from here, also while its lock waits
    // to be made: the command is disabled, and the view's button may still be
    // clicked as the state changes.
    FString path = m_strImagePath;
    if (!Exists(path) || IsLockedAsAsked())
        return;
    // The file's identity before the question, compared after it.
    const FFileIdentity asked = FileIdentityOf(path);
    CMessageDlg box(this);
    box.SetMessage(kMessageStyleOKCancel, FString(m_Services.Text(kTextDeleteConfirm)));
    if (box.DoModal() == kMessageCancel)
        return;
    // The file the question was about, and only while it is that file: during
    // the question the window may have moved on (its file removed) or another
    // file may have taken the name.
    if (FileIdentityOf(path) != asked)
        return;
    // The main frame deletes the file; the broadcast back reaches OnFileOperation, which moves on.
    RequestFileOperation(&path, kFileOperationDelete);
}

void CReviewFrame::WriteSettingsToFile()
{
    // The main frame and a view are needed; without either nothing is stored.
    CWnd* main = m_Host.GetMainWnd();
    if (!main || !GetView())
        return;
    // GetSlot returns a clone, owned here and deleted after the synchronous send, so the main
    // frame may use it only during the call.
    std::unique_ptr<CET_FilterData> settings(m_Slots.GetSlot(m_nCurrentSlot));
    if (!settings)
        return;
    FString path = m_strImagePath;
    main->SendMessage(WM_APP_SAVE_SETTINGS, reinterpret_cast<WPARAM>(&path), reinterpret_cast<LPARAM>(settings.get()));
}

LRESULT CReviewFrame::OnFileOperation(WPARAM wParam, LPARAM lParam)
{
    // The request comes back as sent by RequestFileOperation: its high word is the kind, and a low
    // word of 2 reads as the setting direction (clockwise for a turn, set for a mark or lock), any
    // other as the reverse. Only high words are compared, so each branch takes every request with
    // that kind's high word.
    const auto* path = reinterpret_cast<const FString*>(wParam);
    CReviewFormView* view = GetView();
    // Broadcasts about other files, or before a view and record exist, are ignored.
    if (!path || *path != m_strImagePath || !view || !m_pRecord)
        return 0;
    const auto request = static_cast<std::uintptr_t>(lParam);
    const int kind = HIWORD(request);
    const bool set = LOWORD(request) == 2;
    // A deleted file has no information to reload, so the delete is handled before the reload
    // below.
    if (kind == HIWORD(kFileOperationDelete)) {
        MoveOnAfterDelete();
        return 0;
    }
    // The record's information is read again first, so the view is updated from the file as it is
    // now.
    m_Services.ReloadExif(m_strImagePath, &m_pRecord->m_Exif);
    if (kind == HIWORD(kFileOperationRotateClockwise)) {
        view->RotatePictures(set ? TRUE : FALSE);
    } else if (kind == HIWORD(kFileOperationMarkSet)) {
        m_pRecord->m_Exif.SetMarkedFlag(set);
        // A change asked for after this one is shown as made already.
        view->SetMarked(m_Host.AskedMark(m_strImagePath, set ? TRUE : FALSE));
    } else if (kind == HIWORD(kFileOperationLockSet)) {
        view->SetLocked(m_Host.AskedLock(m_strImagePath, set ? TRUE : FALSE));
    }
    return 0;
}

LRESULT CReviewFrame::OnFileStateAsked(WPARAM wParam, LPARAM)
{
    // Shows the asked mark and lock of the window's own file; other files are ignored.
    const auto* path = reinterpret_cast<const FString*>(wParam);
    CReviewFormView* view = GetView();
    if (!path || *path != m_strImagePath || !view || !m_pRecord)
        return 0;
    view->SetMarked(IsMarkedAsAsked());
    view->SetLocked(IsLockedAsAsked());
    return 0;
}

void CReviewFrame::MoveOnAfterDelete()
{
    int position = 0, count = 0;
    // The view's position and count bound the search: later images first, within the count, then
    // earlier ones.
    GetView()->GetImagePosition(&position, &count);
    std::unique_ptr<CTLM_ThumbnailData> record = ListedNeighbour(position, count);
    if (record) {
        OpenImage(record.get());
    } else {
        // Posted, so the close runs after the handler that asked for the move has returned.
        PostMessage(WM_CLOSE);
    }
}

std::unique_ptr<CTLM_ThumbnailData> CReviewFrame::ListedNeighbour(int position, int end)
{
    // Each candidate is looked up in the browser; a null result means the browser no longer lists
    // that path. With five listed paths, position 2 and end 5, it tries 3 and 4, then 1 and 0; a
    // position past the list, say 7, starts the backward search at 4.
    const int size = m_aImageList.GetCount();
    const auto listed = [&](int index) {
        return std::unique_ptr<CTLM_ThumbnailData>(m_Host.FindThumbnail(m_aImageList[index]));
    };
    for (int i = position + 1; i < std::min(end, size); ++i) {
        if (std::unique_ptr<CTLM_ThumbnailData> record = listed(i))
            return record;
    }
    for (int i = std::min(position, size) - 1; i >= 0; --i) {
        if (std::unique_ptr<CTLM_ThumbnailData> record = listed(i))
            return record;
    }
    return nullptr;
}

void CReviewFrame::MoveOnFromMissingFile()
{
    // Once: a listing of the folder during the message below finds the file
    // missing too.
    if (m_bTellingMissingFile)
        return;
    // Copied, since the message below may switch the window to another image.
    const FString missing = m_strImagePath;
    // The neighbours as the browser lists them, with the missing file; when it
    // no longer lists the file, as the window's own list had them.
    FString neighbour = m_Host.GetNextImagePath(missing);
    if (neighbour.GetLength() == 0)
        neighbour = m_Host.GetPrevImagePath(missing);
    // When the browser gives neither, the window's own list supplies the position of the missing
    // file for ListedNeighbour.
    const auto listedAt = std::find(m_aImageList.begin(), m_aImageList.end(), missing);
    if (neighbour.GetLength() == 0 && listedAt != m_aImageList.end()) {
        const auto position = static_cast<int>(listedAt - m_aImageList.begin());
        if (std::unique_ptr<CTLM_ThumbnailData> record = ListedNeighbour(position, m_aImageList.GetCount()))
            neighbour = record->m_Path;
    }
    // Set only around the message box, which is the one place where a nested listing could call
    // this again.
    m_bTellingMissingFile = true;
    TellFailure(kTextFileMissing);
    m_bTellingMissingFile = false;
    // The message's loop may have taken the window to another picture already.
    if (m_strImagePath != missing)
        return;
    // The folder is listed again after the message, and the neighbour is looked up in that
    // listing; a neighbour gone meanwhile closes the window too.
    m_Host.ReloadFolder();
    std::unique_ptr<CTLM_ThumbnailData> record(neighbour.GetLength() > 0 ? m_Host.FindThumbnail(neighbour) : nullptr);
    if (!record) {
        PostMessage(WM_CLOSE);
        return;
    }
    // The new image opens first; then the list used for previous and next is rebuilt from the new
    // listing, without the missing file.
    OpenImage(record.get());
    CET_ThumbnailDataManager listed;
    m_Host.GetAllThumbnails(&listed);
    SetImageList(&listed);
}

LRESULT CReviewFrame::OnSettingsSaved(WPARAM wParam, LPARAM lParam)
{
    // lParam is the settings that were stored, or null; only the as-shot slot is changed by them.
    const auto* path = reinterpret_cast<const FString*>(wParam);
    const auto* stored = reinterpret_cast<const CET_FilterData*>(lParam);
    CReviewFormView* view = GetView();
    // Both the frame's path and the view's must be the saved file, so a view still showing the
    // image before a switch is left alone.
    if (!path || !view || *path != m_strImagePath || *path != view->GetImagePath())
        return 0;
    {
        // The slots are locked while the as-shot slot is written, since StartDevelop hands them to
        // the view's develop worker.
        CSingleLock lock(&m_Slots, TRUE);
        CET_FilterData* asShot = m_Slots.PeekLocked(CFilterDataSlots::kAsShot);
        // Without an as-shot slot there is nothing to renew.
        if (!asShot)
            return 0;
        // The stored settings are the file's own now.
        if (stored)
            asShot->CopyFrom(stored);
    }
    // A new develop only when the as-shot slot is the one shown.
    if (m_nCurrentSlot == CFilterDataSlots::kAsShot)
        view->StartDevelop(CFilterDataSlots::kAsShot, &m_Slots);
    // The file buttons follow whether the current slot now differs from what is stored.
    view->EnableFileButtons(m_Slots.IsModified(m_nCurrentSlot));
    if (m_pRecord)
        m_Services.ReloadExif(m_strImagePath, &m_pRecord->m_Exif); // renewed in the cache by the write
    return 0;
}

LRESULT CReviewFrame::OnShootingInfoRead(WPARAM wParam, LPARAM)
{
    // Only the window's own file with a view and record takes the information.
    const auto* path = reinterpret_cast<const FString*>(wParam);
    CReviewFormView* view = GetView();
    if (!path || *path != m_strImagePath || !view || !m_pRecord)
        return 0;
    if (!m_Services.GetExif(m_strImagePath, &m_pRecord->m_Exif))
        return 0; // forgotten again meanwhile: read once more, and told again
    // Marks the information as read, then shows it and sends the path to the palettes again.
    m_pRecord->m_bInfoRead = true;
    view->ShowShootingInfo(m_pRecord.get());
    TellPalettes();
    return 0;
}

// ---- Saving and printing -------------------------------------------------------------------

LRESULT CReviewFrame::OnSaveRequest(WPARAM, LPARAM)
{
    // The request carries nothing; the save runs exactly as from the menu.
    SaveImage();
    return 0;
}

void CReviewFrame::SaveImage()
{
    // A copy of the window's own: the dialogs below run message loops, in
    // which the window replaces its record (its first developed picture, a
    // turn, another image opened).
    const std::unique_ptr<const CTLM_ThumbnailData> record(GetThumbnailRecord(nullptr));
    if (!record)
        return;
    // Slot, settings clone and modified flag are taken before the dialog, so what the user saves
    // matches what was shown when they asked.
    const int slot = m_nCurrentSlot;
    const std::unique_ptr<CET_FilterData> settings(m_Slots.GetSlot(slot));
    const BOOL modified = m_Slots.IsModified(slot);
    CSaveJob job;
    IOutputDialogs& dialogs = m_Host.OutputDialogs();
    // The cast gives null when the slot's settings are not raw settings.
    if (dialogs.RunReviewSaveDialog(this, record.get(), slot, dynamic_cast<const CKVR_FilterData*>(settings.get()),
                                    modified, &job) != IDOK) {
        return;
    }
    // A job without an input or an output saves nothing.
    if (job.m_aInputs.empty() || job.m_aOutputs.empty())
        return;
    const FString source = job.m_aInputs[0];
    const FString destination = job.m_aOutputs[0];
    // The source may have gone while the dialog ran.
    if (!Exists(source))
        return;
    const BOOL overwrite = Exists(destination);
    if (overwrite && !ConfirmOverwrite(destination))
        return;
    // The source's own type decides the path, not the window's file type, since the record may
    // have changed during the dialog.
    const bool raw = ::GetFileType(source) == kRawType;
    const BOOL saved = raw ? SaveRawImage(job, record.get(), overwrite) : SavePictureImage(job, overwrite);
    if (!saved)
        return;
    // Settings go into the raw source only when the dialog asked for it, the slot was modified and
    // the job holds settings; the main frame stores them synchronously.
    if (raw && job.m_bWriteSettings && modified && job.m_pSettings) {
        if (CWnd* main = m_Host.GetMainWnd()) {
            FString path = source;
            main->SendMessage(WM_APP_SAVE_SETTINGS, reinterpret_cast<WPARAM>(&path),
                              reinterpret_cast<LPARAM>(job.m_pSettings));
        }
    }
    // Only a save into the source's folder changes what the browser lists.
    if (GetParentPath(destination) == GetParentPath(source))
        AfterSaveIntoSourceFolder(source, destination);
}

BOOL CReviewFrame::SaveRawImage(CSaveJob& job, const CTLM_ThumbnailData* record, BOOL overwrite)
{
    IOutputDialogs& dialogs = m_Host.OutputDialogs();
    const FString& destination = job.m_aOutputs[0];
    // Overwriting a JPEG needs its cached information: it is kept to restore on failure, and its
    // lock is lifted for the write.
    const bool overJpeg = overwrite && ::GetFileType(destination) == ETFILETYPE_JPEG;
    CTLM_Exif before;
    // Without that information the save does not start.
    if (overJpeg && !m_Services.GetExif(destination, &before))
        return FALSE;
    int result = kSaveDone;
    if (overJpeg) {
        const ProtectionLift lift(before);
        result = dialogs.RunReviewDevelopSave(this, record, &job);
    } else {
        result = dialogs.RunReviewDevelopSave(this, record, &job);
    }
    // On failure or cancel the cache gets the old file's information back; a cancel is not
    // reported.
    if (result != kSaveDone) {
        // The old file is still there: so is its information.
        if (overJpeg)
            m_Services.UpdateExif(destination, &before);
        if (result != kSaveCancelled)
            TellSaveFailure(job);
        return FALSE;
    }
    // After a successful overwrite the cache takes the new file's information.
    if (overJpeg) {
        CTLM_Exif after;
        RenewExif(destination, &after);
    }
    return TRUE;
}

BOOL CReviewFrame::SavePictureImage(CSaveJob& job, BOOL overwrite)
{
    IOutputDialogs& dialogs = m_Host.OutputDialogs();
    CReviewFormView* view = GetView();
    const CET_Dib* picture = view ? view->GetDisplayedPicture() : nullptr;
    const FString& destination = job.m_aOutputs[0];
    // As in SaveRawImage, an overwritten JPEG's information is lifted around the write and then
    // renewed or restored.
    const bool overJpeg = overwrite && ::GetFileType(destination) == ETFILETYPE_JPEG;
    CTLM_Exif info;
    BOOL saved = FALSE;
    if (overJpeg) {
        m_Services.GetExif(destination, &info);
        const ProtectionLift lift(info);
        saved = dialogs.SaveReviewPicture(&job, picture);
    } else {
        saved = dialogs.SaveReviewPicture(&job, picture);
    }
    if (overJpeg && saved) {
        RenewExif(destination, &info);
    } else if (overJpeg) {
        m_Services.UpdateExif(destination, &info);
    }
    // Here a save that did not succeed is always reported.
    if (!saved) {
        TellSaveFailure(job);
        return FALSE;
    }
    // The information palette hears of an overwritten JPEG only, through WM_APP_SAVE_SETTINGS with
    // no settings.
    if (CWnd* palette = ReviewPalettes::InfoPalette(); palette && overJpeg) {
        FString path = destination;
        palette->SendMessage(WM_APP_SAVE_SETTINGS, reinterpret_cast<WPARAM>(&path), 0);
    }
    return TRUE;
}

// Order matters: the cache entry is dropped and the object cleared before loading, so nothing of
// the old file remains in the cache or in info.
void CReviewFrame::RenewExif(const FString& path, CTLM_Exif* info)
{
    m_Services.RemoveExif(path);
    info->Clear();
    info->Load(path);
    m_Services.UpdateExif(path, info);
}

void CReviewFrame::AfterSaveIntoSourceFolder(const FString& source, const FString& destination)
{
    // The browser lists the folder again, and this window takes the new listing through its own
    // synchronous list-changed handler.
    m_Host.ReloadFolder();
    CET_ThumbnailDataManager listed;
    m_Host.GetAllThumbnails(&listed);
    SendMessage(WM_APP_FILE_LIST_CHANGED, reinterpret_cast<WPARAM>(&listed), 0);
    // A save elsewhere, or from a raw source, needs nothing more.
    if (destination != source || ::GetFileType(source) == kRawType)
        return;
    // The picture over itself: what the file holds now is as shot.
    std::unique_ptr<CTLM_ThumbnailData> record(m_Host.FindThumbnail(source));
    // When the browser does not list the file, the window's own record is cloned instead.
    if (!record && m_pRecord)
        record.reset(static_cast<CTLM_ThumbnailData*>(m_pRecord->Clone()));
    if (!record)
        return;
    // The kind's slot mode and the current slot become as shot, so the reopened image shows the
    // file as saved.
    SlotModeOfKind() = CFilterDataSlots::kAsShot;
    m_nCurrentSlot = CFilterDataSlots::kAsShot;
    OpenImage(record.get());
}

void CReviewFrame::PrintSetup()
{
    m_Services.RunPrinterSetup(this);
}

void CReviewFrame::ShowAbout()
{
    m_Services.ShowAbout(this);
}

void CReviewFrame::PrintImage()
{
    // The pending record is the image being switched to, so it is preferred to the one still
    // shown.
    const CTLM_ThumbnailData* record = m_pPendingRecord ? m_pPendingRecord.get() : m_pRecord.get();
    if (!record)
        return;
    // The path, not the record: the dialog's loop may replace the record.
    const FString path = record->m_Path;
    // The settings clone is deleted once the dialog returns; a missing slot prints with null
    // settings.
    const std::unique_ptr<CET_FilterData> settings(m_Slots.GetSlot(m_nCurrentSlot));
    m_Host.OutputDialogs().RunReviewPrintDialog(this, path, settings.get());
}

// ---- A second window -----------------------------------------------------------------------

void CReviewFrame::OpenInNewWindow()
{
    if (!m_Host.GetMainWnd() || !m_pRecord)
        return;
    // The host makes the new window; anything that is not a review frame is left alone.
    IReviewFrame* created = m_Host.NewReviewFrame();
    auto* frame = created ? dynamic_cast<CReviewFrame*>(created->GetFrameWnd()) : nullptr;
    if (!frame)
        return;
    // The new window paints at once, before the image is opened in it.
    frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // The picture this window shows first, not read from the file again.
    CReviewFormView* view = GetView();
    // The view's quick picture for this path goes with it, when it has one, so the new window need
    // not read the file to show it first.
    frame->OpenImage(m_pRecord.get(), view ? view->SharedQuickPicture(m_pRecord->m_Path) : nullptr);
    // Folder and list are copied after OpenImage, giving the new window the same previous and
    // next.
    frame->m_strFolder = m_strFolder;
    frame->m_aImageList = m_aImageList;
    // A maximized window makes the new one maximized too.
    if (IsZoomed())
        frame->ShowWindow(SW_SHOWMAXIMIZED);
    bool openPalette = false;
    // The palette flag is read under the settings lock.
    if (CAppSettings* settings = m_Services.Settings()) {
        CAppSettingsLock lock(*settings);
        openPalette = settings->m_nOpenAdjustPalette != 0;
    }
    // The adjustment palette is opened only when the flag asks for it and the host counts one
    // review window.
    if (openPalette && m_Host.GetReviewFrameCount() == 1)
        frame->ToggleAdjustPalette();
}

// ---- Presets -------------------------------------------------------------------------------

FString CReviewFrame::PresetExportPath(const FString& chosen)
{
    // Only the part after the last "/" is searched for a dot: "/data/my.folder/presets" becomes
    // "/data/my.folder/presets.xml", while "/data/presets.xml" is returned as given.
    const std::u16string_view text = chosen.View();
    const std::size_t slash = text.rfind(u'/');
    const std::u16string_view name = slash == std::u16string_view::npos ? text : text.substr(slash + 1);
    return name.find(u'.') == std::u16string_view::npos ? FString(std::u16string(text) + u".xml") : chosen;
}

void CReviewFrame::ImportPresets()
{
    // All files first, preset files second.
    const std::u16string filter =
        FilterText({{m_Services.Text(kTextAllFiles), u"*.*"}, {m_Services.Text(kTextPresetFiles), u"*.xml"}});
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(), this);
    const std::u16string title = m_Services.Text(kTextImportTitle);
    // The title string must outlive DoModal, since lpstrTitle points into it.
    dialog.m_ofn.lpstrTitle = title.c_str();
    // Filter indices count from 1, so 2 preselects the preset files.
    dialog.m_ofn.nFilterIndex = 2;
    if (dialog.DoModal() != IDOK)
        return;
    // A failed import is reported; a cancelled dialog is not.
    if (!m_Services.ImportPresets(FString(dialog.GetPathName())))
        TellFailure(kTextImportFailed);
}

void CReviewFrame::ExportPresets()
{
    const std::u16string filter = FilterText({{m_Services.Text(kTextPresetFiles), u"*.xml"}});
    CFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(), this);
    const std::u16string title = m_Services.Text(kTextExportTitle);
    dialog.m_ofn.lpstrTitle = title.c_str();
    if (dialog.DoModal() != IDOK)
        return;
    const FString chosen(dialog.GetPathName());
    // The path written may differ from the one the dialog confirmed.
    const FString path = PresetExportPath(chosen);
    // The dialog asked about the name as typed; the name with ".xml" is asked about here.
    if (path != chosen && Exists(path) && !ConfirmOverwrite(path))
        return;
    if (!m_Services.ExportPresets(path))
        TellFailure(kTextExportFailed);
}

void CReviewFrame::NameCustomSettings(const FString& name)
{
    // Both the raw kind's custom settings and slot 3 take the name; slot 3 is changed under the
    // slots' lock.
    m_RawCustomSettings.m_strName = name;
    CSingleLock lock(&m_Slots, TRUE);
    if (CET_FilterData* custom = m_Slots.PeekLocked(CFilterDataSlots::kCustom))
        custom->m_strName = name;
}

LRESULT CReviewFrame::OnPresetAdded(WPARAM wParam, LPARAM lParam)
{
    const auto* preset = reinterpret_cast<const CKVR_FilterData*>(wParam);
    CReviewFormView* view = GetView();
    if (!view || !preset)
        return 0;
    // lParam is the window that added the preset; only that window names its custom settings after
    // it.
    const bool mine = reinterpret_cast<CWnd*>(lParam) == this;
    if (mine)
        NameCustomSettings(preset->m_strName);
    // The view is told either way, with whether the preset is this window's.
    view->OnPresetAdded(preset, mine ? TRUE : FALSE);
    if (mine)
        NotifyPaletteSettings(FALSE);
    return 0;
}

LRESULT CReviewFrame::OnPresetReplaced(WPARAM wParam, LPARAM lParam)
{
    const auto* preset = reinterpret_cast<const CKVR_FilterData*>(wParam);
    CReviewFormView* view = GetView();
    if (!view || !preset)
        return 0;
    // Every window renames: the one that replaced the preset to its name, every other one to the
    // changed-settings text.
    const bool mine = reinterpret_cast<CWnd*>(lParam) == this;
    // Another window's settings no longer match the preset they came from.
    NameCustomSettings(mine ? preset->m_strName : FString(m_Services.Text(kTextChangedSettingName)));
    view->OnPresetReplaced(preset, mine ? TRUE : FALSE);
    if (mine)
        NotifyPaletteSettings(FALSE);
    return 0;
}

LRESULT CReviewFrame::OnPresetRemoved(WPARAM wParam, LPARAM)
{
    const auto* preset = reinterpret_cast<const CKVR_FilterData*>(wParam);
    CReviewFormView* view = GetView();
    if (!view || !preset)
        return 0;
    // Renamed only when slot 3 is current and carries the removed preset's name; the palette is
    // told only then.
    BOOL renamed = FALSE;
    {
        CSingleLock lock(&m_Slots, TRUE);
        CET_FilterData* custom = m_Slots.PeekLocked(CFilterDataSlots::kCustom);
        if (m_nCurrentSlot == CFilterDataSlots::kCustom && custom && custom->m_strName == preset->m_strName) {
            custom->m_strName = FString(m_Services.Text(kTextChangedSettingName));
            renamed = TRUE;
        }
    }
    view->OnPresetRemoved(preset, renamed);
    if (renamed)
        NotifyPaletteSettings(FALSE);
    return 0;
}

// ---- Clipping warnings ---------------------------------------------------------------------

void CReviewFrame::ApplyWarnings(BOOL on, int channel, BYTE shadow, BYTE highlight, BOOL report)
{
    CReviewFormView* view = GetView();
    if (!view)
        return;
    // The view always shows the new warnings; report only decides whether the adjustment palette
    // hears of them.
    view->SetClipWarning(on, channel, shadow, highlight);
    CWnd* palette = ReviewPalettes::AdjustPalette();
    if (!report || !palette)
        return;
    // Channel from bit 16 up, highlight in bits 8 to 15, shadow in bits 0 to 7: channel 2,
    // highlight 250 and shadow 5 give 0x2FA05.
    const LPARAM packed = static_cast<LPARAM>(channel) << 16 | static_cast<LPARAM>(highlight) << 8 | shadow;
    palette->SendMessage(WM_APP_CLIP_WARNINGS, on ? 1 : 0, packed);
}

void CReviewFrame::SetWarningDisplay(BOOL on, BOOL report)
{
    CReviewFormView* view = GetView();
    if (!view)
        return;
    // Starting values in case the view leaves any of them unset.
    int channel = 0;
    BYTE shadow = 0, highlight = 255;
    view->GetClipWarning(&channel, &shadow, &highlight);
    ApplyWarnings(on, channel, shadow, highlight, report);
}

void CReviewFrame::OnWarningsCommand()
{
    // Flips the view's warnings and reports to the palette.
    if (CReviewFormView* view = GetView())
        SetWarningDisplay(view->IsClipWarningOn() ? FALSE : TRUE, TRUE);
}

// ---- Help ----------------------------------------------------------------------------------

namespace {

FString ManualPath()
{
    // The manual lies in the program's folder.
    return AppFilePath(kAppFolderProgram, kManualName);
}

} // namespace

void CReviewFrame::OnHelp()
{
    // The manual opens with whatever program the shell gives it.
    m_Services.ShellOpen(ManualPath());
}
void CReviewFrame::OnHelpWebSite()
{
    m_Services.ShellOpen(FString(kWebPage));
}

// ---- Enabling ------------------------------------------------------------------------------

void CReviewFrame::OnUpdateMark(CCmdUI* ui)
{
    // Enabled when the record's information can be marked; the text follows the asked state, not
    // only the file's.
    ui->Enable(m_pRecord && m_pRecord->m_Exif.CanMark() ? TRUE : FALSE);
    const bool marked = m_pRecord && IsMarkedAsAsked();
    ui->SetText(m_Services.Text(marked ? kTextUnmark : kTextMark).c_str());
}

void CReviewFrame::OnUpdateLock(CCmdUI* ui)
{
    // Always enabled; the text is changed only for an existing file.
    ui->Enable(TRUE);
    if (!Exists(m_strImagePath))
        return;
    ui->SetText(m_Services.Text(IsLockedAsAsked() ? kTextUnlock : kTextLock).c_str());
}

void CReviewFrame::OnUpdateDelete(CCmdUI* ui)
{
    // Disabled for a missing file or one locked as asked, matching DeleteImage's own test.
    ui->Enable(Exists(m_strImagePath) && !IsLockedAsAsked() ? TRUE : FALSE);
}

void CReviewFrame::OnUpdateWriteSettings(CCmdUI* ui)
{
    CReviewFormView* view = GetView();
    // Only raw images with the file buttons enabled, which OnSettingsSaved sets from whether the
    // slot is modified.
    ui->Enable(view && IsRaw() && view->AreFileButtonsEnabled() ? TRUE : FALSE);
}

void CReviewFrame::OnUpdateWarnings(CCmdUI* ui)
{
    CReviewFormView* view = GetView();
    // Enabled with a view; the text names the action the command will take.
    ui->Enable(view != nullptr);
    if (view)
        ui->SetText(m_Services.Text(view->IsClipWarningOn() ? kTextHideWarnings : kTextShowWarnings).c_str());
}

void CReviewFrame::OnUpdateManual(CCmdUI* ui)
{
    // Enabled only when a program exists to open the manual.
    ui->Enable(m_Services.HasProgramFor(ManualPath()));
}
