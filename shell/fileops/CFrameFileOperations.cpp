/*
 * Decodes the frame's file-operation and setting messages, asks the user on the window thread, and
 * gives every file change to the host through Change as two callbacks: one that works on the
 * shooting-information cache and an after part that reports the result. The two callbacks share
 * result flags through a shared vector with one entry per path. Pending presence, mark and lock
 * states are asked before a change, so the windows show the expected state at once, and are
 * settled in its after part. A scope guard restores a lifted write protection after each write.
 */
#include "shell/fileops/CFrameFileOperations.h"

#include "foundation/FArray.h"
#include "foundation/FPath.h"
#include "foundation/FSCDiskWin.h"
#include "platform/win/WinUser.h"
#include "shell/app/AppMessages.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/CTLM_Exif.h"
#include "shell/facade/KVR_FileSettings.h"
#include "shell/fileops/IFileOpsHost.h"
#include "shell/fileops/LockedRename.h"
#include "shell/fileops/RotationWorker.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/FileOperations.h"

#include <memory>
#include <utility>

namespace {

// lParam's high word of WM_APP_FILE_OPERATION.
enum FileOperation : WORD { kOperationRotate = 1, kOperationMark = 2, kOperationLock = 3, kOperationDelete = 4 };
// Any other low word, such as 1, means counter-clockwise or clear.
constexpr WORD kValueSetOrClockwise = 2;

// Message-box styles and results, texts of the questions.
constexpr int kStyleConfirm = 1;
// These numbers are the host's message-box style and result codes, passed to AskWithText and
// AskWithPath.
constexpr int kStyleOverwriteOne = 10;
constexpr int kResultCancel = 12;
constexpr int kResultYes = 13;
constexpr int kTextDeleteWithProtected = 1049;
constexpr int kTextDeleteConfirm = 1050;
constexpr int kTextDeleteOneConfirm = 1055;
constexpr int kTextDeleteOneProtected = 1056;

// State filters of the pane that depend on marks and on locks.
constexpr int kFilterMarked = 1, kFilterUnmarked = 2, kFilterLocked = 3, kFilterUnlocked = 4;

// Noise steps are written only for files whose recorded ISO starts with a number at least this
// high.
constexpr int kLowestIsoWithNoiseSteps = 400;

// The read-only bit of ReadFileAttributeWord.
constexpr int kReadOnlyAttribute = 0x1;

// Converts the direction into the lParam that review frames get for a turned file.
LPARAM RotationResult(bool clockwise)
{
    return clockwise ? kFileOperationRotateClockwise : kFileOperationRotateCounterClockwise;
}

// The wParam of these messages holds the address of an FString, and the reference is valid only
// while that string lives.
const FString& PathOf(WPARAM wParam)
{
    return *reinterpret_cast<const FString*>(wParam);
}
// Sends an address, so the receiver must not keep it after the referenced path is gone.
WPARAM AsWParam(const FString& path)
{
    return reinterpret_cast<WPARAM>(&path);
}

bool IsWriteProtectedFile(const FString& path)
{
    // Returns -1 when the attributes cannot be read, and such a file counts as not protected, so
    // it is not kept back from deletion.
    const int attributes = ReadFileAttributeWord(path);
    return attributes != -1 && (attributes & kReadOnlyAttribute) != 0;
}

// The leading decimal number of a text (blanks before it skipped), 0 without.
int LeadingNumber(const FString& text)
{
    // Digits stop being read once the value reaches 1000000, so the result always fits in an int.
    // For example, "12345678" stops after 1234567.
    long value = 0;
    size_t at = 0;
    const std::u16string_view view = text.View();
    // For example, " 800/1600" skips the blank, reads 800 and stops at '/'. "ISO 100" gives 0
    // because its first character is not a digit.
    while (at < view.size() && (view[at] == u' ' || view[at] == u'\t'))
        ++at;
    for (; at < view.size() && view[at] >= u'0' && view[at] <= u'9' && value < 1000000; ++at)
        value = value * 10 + (view[at] - u'0');
    return static_cast<int>(value);
}

// Lifts a file's write protection for the scope of a write and puts it back.
class WriteProtectionLift {
public:
    // Remembers whether the record was locked at construction, so only a lock that this object
    // lifted is put back.
    explicit WriteProtectionLift(CTLM_Exif& record) : m_Record(record), m_bWasLocked(record.IsLocked())
    {
        if (m_bWasLocked)
            m_Record.SetLocked(false);
    }
    // Runs on every exit from the scope, including an early return, so the lock cannot stay
    // lifted.
    ~WriteProtectionLift()
    {
        if (m_bWasLocked)
            m_Record.SetLocked(true);
    }
    // Copying is deleted so that the lock is put back only once.
    WriteProtectionLift(const WriteProtectionLift&) = delete;
    WriteProtectionLift& operator=(const WriteProtectionLift&) = delete;

private:
    CTLM_Exif& m_Record;
    bool m_bWasLocked;
};

using SettingWrite = CFrameFileOperations::SettingWrite;

// Writes the settings into the file through the facade, with the file's write
// protection lifted for the write. False, nothing written, when the file's
// shooting information cannot be read or does not pass the check.
bool WriteIntoReadableFile(IShootingInfoCache& cache, const FString& path, const CKVR_FilterData& settings,
                           SettingWrite write, bool (*check)(const CTLM_Exif&) = nullptr)
{
    CTLM_Exif record;
    // Without the check, any readable raw file is written.
    if (!ReadShootingInfo(cache, path, &record) || (check && !check(record)))
        return false;
    // The lift ends at the closing brace, after the write and before the caller renews the cached
    // record.
    const WriteProtectionLift lift(record);
    write(path.GetText(), &settings);
    return true;
}

bool TakesNoiseSteps(const CTLM_Exif& record)
{
    // For example, an ISO text of "400" passes and "200" fails. A failed check writes nothing, and
    // the change is not broadcast.
    return LeadingNumber(record.GetIso()) >= kLowestIsoWithNoiseSteps;
}

// The file's record read again from the file and cached anew, so that the
// windows told of the change find it without reading.
void RenewShootingInfo(IShootingInfoCache& cache, const FString& path)
{
    // Removes the cached record first, so GetExif has to read the file again instead of returning
    // the old record.
    cache.RemoveExif(path);
    CTLM_Exif fresh;
    cache.GetExif(path, &fresh);
}

// The cache is updated with the record whether or not SetMarked succeeded. False is returned when
// the record is unreadable or cannot be marked.
bool MarkFile(IShootingInfoCache& cache, const FString& path, bool mark)
{
    CTLM_Exif record;
    if (!ReadShootingInfo(cache, path, &record) || !record.CanMark())
        return false;
    bool marked = false;
    {
        // Marking is a write, so a locked file is unlocked only for SetMarked. The block ends the
        // lift before the record goes into the cache, which then holds the restored lock.
        const WriteProtectionLift lift(record);
        marked = record.SetMarked(mark);
    }
    cache.UpdateExif(path, &record);
    return marked;
}

bool LockFile(IShootingInfoCache& cache, const FString& path, bool lock)
{
    CTLM_Exif record;
    // A lock change needs no lift. When SetLocked fails, the cache is left untouched.
    if (!ReadShootingInfo(cache, path, &record) || !record.SetLocked(lock))
        return false;
    cache.UpdateExif(path, &record);
    return true;
}

bool RotateOneFile(IShootingInfoCache& cache, const FString& source, const FString& destination, bool clockwise)
{
    bool turned = false;
    // Raw files are always turned with the orientation-tag flag set.
    if (GetFileType(source) == ETFILETYPE_KVR) {
        turned = RotatePicture(source, destination, clockwise, true);
    } else {
        // A locked picture stays as it is: this request never lifts a lock.
        CTLM_Exif record;
        const bool readable = ReadShootingInfo(cache, source, &record);
        // A picture without any shooting information (no EXIF block) has no
        // orientation tag either: it is turned into the destination the user
        // chose, as any other picture without one.
        if (!readable && PathEquals(source, destination))
            return false;
        turned = RotatePicture(source, destination, clockwise, readable && record.HasOrientationTag());
    }
    // The source's record is dropped even when nothing turned. The destination is read into the
    // cache only when the picture was turned.
    cache.RemoveExif(source);
    if (turned) {
        CTLM_Exif fresh;
        cache.GetExif(destination, &fresh);
    }
    return turned;
}

// Until renames are made the old names are free and the new ones taken, also
// a new name that is another file's old one (with settle: the renames were
// made, or failed).
void AskNames(PendingFileStates& pending, const std::vector<FString>& oldPaths, const std::vector<FString>& newPaths,
              size_t count, bool settle)
{
    // All old paths are handled before any new path, in both the asking and the settling pass.
    for (const auto& [paths, there] : {std::pair{&oldPaths, false}, std::pair{&newPaths, true}}) {
        // Only the first count pairs are handled, so a single rename touches just the first pair.
        for (size_t i = 0; i < count; ++i) {
            if (settle)
                pending.Settle(PendingFileStates::kPresence, (*paths)[i]);
            else
                pending.Ask(PendingFileStates::kPresence, (*paths)[i], there);
        }
    }
}

// Each path's flag, written by a change on the worker and read by its after
// part on the window thread.
using FileFlags = std::shared_ptr<std::vector<bool>>;
// The flags start false, so an after part reads "not done" for every path the change did not
// reach.
FileFlags NewFileFlags(size_t count)
{
    return std::make_shared<std::vector<bool>>(count, false);
}

} // namespace

LRESULT CFrameFileOperations::OnFileOperation(WPARAM wParam, LPARAM lParam)
{
    // For example, lParam 0x00030002 has operation 3 (lock) and low word 2, so the file is locked.
    // 0x00010001 turns a file counter-clockwise.
    const WORD operation = HIWORD(static_cast<std::uintptr_t>(lParam));
    const bool setOrClockwise = LOWORD(static_cast<std::uintptr_t>(lParam)) == kValueSetOrClockwise;
    // A rotate message carries two consecutive strings, source and destination. The other
    // operations use only the first string.
    const FString* paths = reinterpret_cast<const FString*>(wParam);
    switch (operation) {
    case kOperationRotate:
        RotateFile(paths[0], paths[1], setOrClockwise);
        break;
    case kOperationMark:
    case kOperationLock: {
        // The information palette follows the review window that asked, which
        // shows this file: the browser's selection is not what the user sees.
        const bool wasAsked = std::exchange(m_bReviewWindowAsks, true);
        if (operation == kOperationMark)
            MarkImages({paths[0]}, setOrClockwise);
        else
            LockImages({paths[0]}, setOrClockwise);
        m_bReviewWindowAsks = wasAsked;
        break;
    }
    case kOperationDelete:
        // A review window's delete never asks for confirmation, but DeleteImages still asks when
        // the file is protected.
        DeleteImages({paths[0]}, false);
        break;
    default:
        // An unknown operation does nothing and still returns 0.
        break;
    }
    return 0;
}

void CFrameFileOperations::Change(std::function<void(IShootingInfoCache&)> change,
                                  std::function<void(CFrameFileOperations&)> after)
{
    // The change gets the cache. The after part gets the host as it is when the change is made,
    // not this object.
    m_Host.ChangeFiles(std::move(change),
                       [after = std::move(after), reviewWindowAsks = m_bReviewWindowAsks](IFileOpsHost& host) {
                           // The after part builds a new operations object on that host rather
                           // than using this one, and copies the review-window flag into it.
                           CFrameFileOperations operations(host);
                           operations.m_bReviewWindowAsks = reviewWindowAsks;
                           after(operations);
                       });
}

// ---- The setting messages of raw files

LRESULT CFrameFileOperations::OnWBChanged(WPARAM wParam, LPARAM lParam)
{
    CKVR_FilterData settings;
    // For example, lParam 4 becomes white-balance index 4, and the same lParam goes on unchanged
    // to the review frames.
    settings.m_nWhiteBalance = static_cast<int32_t>(lParam);
    // A new white balance is what the file develops to: the settings last applied to it are forgotten.
    WriteSetting(WM_APP_WB_CHANGED, PathOf(wParam), settings, lParam, KVR_ApplyWhiteBalanceToFile, nullptr, true);
    return 0;
}

LRESULT CFrameFileOperations::OnColorModeChanged(WPARAM wParam, LPARAM lParam)
{
    CKVR_FilterData settings;
    settings.m_nColorMode = static_cast<int32_t>(lParam);
    WriteSetting(WM_APP_COLORMODE_CHANGED, PathOf(wParam), settings, lParam, KVR_ApplyColorModeToFile);
    return 0;
}

LRESULT CFrameFileOperations::OnNoiseChanged(WPARAM wParam, LPARAM lParam)
{
    CKVR_FilterData settings;
    // For example, lParam 0x00050003 gives chroma 3 and luminance 5.
    settings.m_nChromaNoise = LOWORD(static_cast<std::uintptr_t>(lParam));
    settings.m_nLumaNoise = HIWORD(static_cast<std::uintptr_t>(lParam));
    WriteSetting(WM_APP_NOISE_CHANGED, PathOf(wParam), settings, lParam, KVR_WriteFileNoiseReduction, TakesNoiseSteps);
    return 0;
}

void CFrameFileOperations::WriteSetting(UINT message, const FString& path, const CKVR_FilterData& settings,
                                        LPARAM lParam, SettingWrite write, bool (*check)(const CTLM_Exif&),
                                        bool forgetAppliedSettings)
{
    // A single flag carries the result of the write from the change to its after part.
    auto written = NewFileFlags(1);
    Change(
        [path, settings, write, check, forgetAppliedSettings, written](IShootingInfoCache& cache) {
            (*written)[0] = WriteIntoReadableFile(cache, path, settings, write, check);
            // When the write fails, the record is not renewed and the applied settings are kept.
            if (!(*written)[0])
                return;
            RenewShootingInfo(cache, path);
            // Applied settings are forgotten only after a successful write.
            if (forgetAppliedSettings)
                cache.RemoveImageSettings(path);
        },
        [message, path, lParam, written](CFrameFileOperations& operations) {
            // A failed write is never reported: the pane and the windows see nothing.
            if ((*written)[0])
                operations.FinishSettingWrite(message, path, lParam);
        });
}

LRESULT CFrameFileOperations::OnSettingsWritten(WPARAM wParam, LPARAM lParam)
{
    // Copied by value because the change and its after part run after the message returns.
    const FString path = PathOf(wParam);
    // Only raw files take settings, so other files end here with no change queued.
    if (GetFileType(path) != ETFILETYPE_KVR)
        return 0;
    // The record is the sender's: the change and the windows it tells get a copy.
    const auto* sent = reinterpret_cast<const CKVR_FilterData*>(lParam);
    // A null sender pointer stays null, and the after part then sends a null record.
    std::shared_ptr<const CKVR_FilterData> settings =
        sent ? std::make_shared<const CKVR_FilterData>(*sent) : std::shared_ptr<const CKVR_FilterData>();
    Change(
        [path, settings](IShootingInfoCache& cache) {
            CTLM_Exif record;
            ReadShootingInfo(cache, path, &record); // without a record nothing is unlocked
            // The written flag is set only by the facade's return value, and the record is renewed
            // only when it is not zero.
            bool written = false;
            {
                const WriteProtectionLift lift(record);
                written = KVR_WriteFileFilterData(path.GetText(), settings.get()) != 0;
            }
            if (written)
                RenewShootingInfo(cache, path);
        },
        [path, settings](CFrameFileOperations& operations) {
            // Unlike FinishSettingWrite, this sends the record to all three receivers and does not
            // refresh the pane's selection information.
            IFileOpsHost& host = operations.m_Host;
            if (IThumbnailPane* pane = host.GetThumbnailPane())
                pane->ReReadItems({path});
            // The shared pointer captured in this lambda keeps the copy alive while the messages
            // are sent.
            const LPARAM record = reinterpret_cast<LPARAM>(settings.get());
            host.BroadcastToReviewFrames(WM_APP_SAVE_SETTINGS, AsWParam(path), record);
            host.SendToAdjustPalette(WM_APP_SAVE_SETTINGS, AsWParam(path), record);
            host.SendToInfoPalette(WM_APP_SAVE_SETTINGS, AsWParam(path), record);
        });
    return 0;
}

void CFrameFileOperations::FinishSettingWrite(UINT message, const FString& path, LPARAM lParam)
{
    if (IThumbnailPane* pane = m_Host.GetThumbnailPane()) {
        pane->ReReadItems({path});
        // Refreshes the selection information, since its values can come from the file just
        // written.
        pane->UpdateSelectionInfo();
    }
    m_Host.BroadcastToReviewFrames(message, AsWParam(path), lParam);
    // The information palette gets 0 instead of the setting value.
    m_Host.SendToInfoPalette(message, AsWParam(path), 0);
}

// ---- Delete, lock and mark

void CFrameFileOperations::DeleteImages(const std::vector<FString>& paths, bool confirm)
{
    // Pending states count before the files themselves, so a delete or lock asked for but not yet
    // made is respected.
    PendingFileStates& pending = m_Host.PendingStates();
    FArray<FString> doomed;
    int keptBack = 0;
    for (const FString& path : paths) {
        // A file whose delete or rename waits is gone already.
        if (!pending.ExistsAsAsked(path))
            continue;
        // A lock asked for and not made yet protects the file already.
        if (pending.AskedOr(PendingFileStates::kLock, path, IsWriteProtectedFile(path)))
            ++keptBack;
        else
            doomed.Append(path);
    }
    // The questions speak of one file when there is one.
    const bool one = keptBack + doomed.GetCount() == 1;
    // When any file is protected, the user is asked even without confirm. Cancel drops the whole
    // request. Otherwise only the unprotected files go on.
    if (keptBack > 0) {
        // For example, one protected file alone uses the single-file text, while one protected
        // file and two others use the plural text.
        if (m_Host.AskWithText(kStyleConfirm, one ? kTextDeleteOneProtected : kTextDeleteWithProtected) ==
            kResultCancel)
            return;
    } else if (confirm && doomed.GetCount() > 0 &&
               m_Host.AskWithText(kStyleConfirm, one ? kTextDeleteOneConfirm : kTextDeleteConfirm) == kResultCancel) {
        return;
    }
    // Marks the doomed files as absent right away, so the windows treat them as gone before the
    // delete is made.
    for (const FString& path : doomed)
        pending.Ask(PendingFileStates::kPresence, path, false);
    // Sized for all the given paths, including the skipped and protected ones, which normally stay
    // false because their files still exist.
    auto gone = NewFileFlags(paths.size());
    Change(
        [paths, doomed, gone](IShootingInfoCache& cache) {
            // A file protected by then (another program locked it, an unlock
            // asked before failed) stays.
            FArray<FString> unprotected;
            // Protection is checked again on the worker, because it can change between the
            // question and the delete.
            for (const FString& path : doomed)
                if (!IsWriteProtectedFile(path))
                    unprotected.Append(path);
            // Calls DeleteFiles only when something is left to delete.
            if (unprotected.GetCount() > 0)
                DeleteFiles(&unprotected, true, true);
            // Every given path loses its cached record, and its flag comes from whether the file
            // still exists, not from what DeleteFiles returned.
            for (size_t i = 0; i < paths.size(); ++i) {
                cache.RemoveExif(paths[i]);
                (*gone)[i] = !PathExists(paths[i]);
            }
        },
        [paths, doomed, gone](CFrameFileOperations& operations) {
            // Only the files marked absent above are settled.
            for (const FString& path : doomed)
                operations.m_Host.PendingStates().Settle(PendingFileStates::kPresence, path);
            operations.AfterDelete(paths, *gone);
        });
}

void CFrameFileOperations::AfterDelete(const std::vector<FString>& paths, const std::vector<bool>& gone)
{
    // Only the files that are really gone are announced as deleted.
    for (size_t i = 0; i < paths.size(); ++i) {
        if (gone[i])
            m_Host.BroadcastToReviewFrames(WM_APP_FILE_OPERATION, AsWParam(paths[i]), kFileOperationDelete);
    }
    IThumbnailPane* pane = m_Host.GetThumbnailPane();
    // Without a pane, the file-list message and the palette update are skipped too.
    if (!pane)
        return;
    pane->ListFolderAgain();
    pane->UpdateButtons();
    m_Host.SendFileListChanged();
    const std::vector<FString> selected = pane->GetSelectedPaths();
    // With several files selected, the palette and the focus are left as they are.
    if (selected.size() > 1)
        return;
    // An empty selection sends an empty path, which clears the palette and the focus.
    const FString current = selected.empty() ? FString() : selected.front();
    m_Host.SendToInfoPalette(WM_APP_SHOW_INFO, AsWParam(current), 0);
    pane->SendViewEvent(kThumbViewFocusChanged, current);
}

void CFrameFileOperations::LockImages(const std::vector<FString>& paths, bool lock)
{
    // LockFile does the change on the worker, and the same flow serves marks.
    ChangeStates(PendingFileStates::kLock, paths, lock, LockFile);
}

void CFrameFileOperations::MarkImages(const std::vector<FString>& paths, bool mark)
{
    ChangeStates(PendingFileStates::kMark, paths, mark, MarkFile);
}

void CFrameFileOperations::ChangeStates(PendingFileStates::Kind kind, const std::vector<FString>& paths, bool value,
                                        bool (*changeFile)(IShootingInfoCache&, const FString&, bool))
{
    for (const FString& path : paths) {
        // The requested state is shown at once, before the file is changed.
        m_Host.PendingStates().Ask(kind, path, value);
        m_Host.TellAskedState(path);
    }
    auto changed = NewFileFlags(paths.size());
    Change(
        [paths, value, changeFile, changed](IShootingInfoCache& cache) {
            // Each file is changed by itself, so one failure leaves the others to go on.
            for (size_t i = 0; i < paths.size(); ++i)
                (*changed)[i] = changeFile(cache, paths[i], value);
        },
        [kind, paths, value, changed](CFrameFileOperations& operations) {
            operations.AfterStates(kind, paths, value, *changed);
        });
}

void CFrameFileOperations::AfterStates(PendingFileStates::Kind kind, const std::vector<FString>& paths, bool value,
                                       const std::vector<bool>& changed)
{
    const bool marks = kind == PendingFileStates::kMark;
    // For example, clearing a lock sends kFileOperationLockClear for each file that changed.
    const LPARAM told = marks ? (value ? kFileOperationMarkSet : kFileOperationMarkClear)
                              : (value ? kFileOperationLockSet : kFileOperationLockClear);
    for (size_t i = 0; i < paths.size(); ++i) {
        // Settled before the broadcast, so receivers that ask the pending states see the file's
        // own state.
        m_Host.PendingStates().Settle(kind, paths[i]);
        if (changed[i])
            m_Host.BroadcastToReviewFrames(WM_APP_FILE_OPERATION, AsWParam(paths[i]), told);
        else
            m_Host.TellAskedState(paths[i]); // what was shown as asked is the file's state again
    }
    if (marks)
        AfterStateChangeFiltered(paths, kFilterMarked, kFilterUnmarked);
    else
        AfterStateChangeFiltered(paths, kFilterLocked, kFilterUnlocked);
}

void CFrameFileOperations::TellMarksMade(const std::vector<FString>& paths, const std::vector<bool>& marks)
{
    // The empty change makes the report wait behind the changes asked for earlier, in order.
    Change([](IShootingInfoCache&) {},
           [paths, marks](CFrameFileOperations& operations) {
               // Stops at the shorter of the two lists.
               for (size_t i = 0; i < paths.size() && i < marks.size(); ++i)
                   operations.m_Host.BroadcastToReviewFrames(WM_APP_FILE_OPERATION, AsWParam(paths[i]),
                                                             marks[i] ? kFileOperationMarkSet
                                                                      : kFileOperationMarkClear);
               operations.AfterStateChangeFiltered(paths, kFilterMarked, kFilterUnmarked);
           });
}

void CFrameFileOperations::AfterStateChangeFiltered(const std::vector<FString>& paths, int firstFilter,
                                                    int secondFilter)
{
    IThumbnailPane* pane = m_Host.GetThumbnailPane();
    // Without a pane the filter is 0, which matches neither filter, so no relisting is asked.
    const int filter = pane ? pane->GetStateFilter() : 0;
    AfterStateChange(paths, filter == firstFilter || filter == secondFilter);
}

void CFrameFileOperations::AfterStateChange(const std::vector<FString>& paths, bool listAgain)
{
    if (IThumbnailPane* pane = m_Host.GetThumbnailPane()) {
        // A filter that depends on the changed property can hide or show items, so the whole
        // folder is listed again instead of re-reading single items.
        if (listAgain)
            pane->ListFolderAgain();
        else
            pane->ReReadItems(paths);
        pane->UpdateButtons();
    }
    m_Host.SendFileListChanged();
    // Force 0 is passed, and the palette is skipped while a review window is asking.
    NotifyInfoPaletteOfSelection(0);
}

void CFrameFileOperations::NotifyInfoPaletteOfSelection(LPARAM force)
{
    // While a review window asks, the palette stays with that window.
    if (m_bReviewWindowAsks || !m_Host.IsInfoPaletteOpen())
        return;
    IThumbnailPane* pane = m_Host.GetThumbnailPane();
    const std::vector<FString> selected = pane ? pane->GetSelectedPaths() : std::vector<FString>();
    if (selected.size() > 1)
        return;
    const FString current = selected.empty() ? FString() : selected.front();
    // Force goes along only when exactly one file is selected; an empty selection always sends 0.
    m_Host.SendToInfoPalette(WM_APP_SHOW_INFO, AsWParam(current), selected.empty() ? 0 : force);
}

// ---- Rotation and renames

void CFrameFileOperations::RotateFile(const FString& source, const FString& destination, bool clockwise)
{
    auto turned = NewFileFlags(1);
    Change([source, destination, clockwise,
            turned](IShootingInfoCache& cache) { (*turned)[0] = RotateOneFile(cache, source, destination, clockwise); },
           [destination, clockwise, turned](CFrameFileOperations& operations) {
               // A failed turn is neither shown in the pane nor broadcast.
               if (!(*turned)[0])
                   return;
               IFileOpsHost& host = operations.m_Host;
               // The pane turns the destination's item, which can differ from the source.
               if (IThumbnailPane* pane = host.GetThumbnailPane())
                   pane->RotateItems({destination}, clockwise);
               host.BroadcastToReviewFrames(WM_APP_FILE_OPERATION, AsWParam(destination), RotationResult(clockwise));
           });
}

void CFrameFileOperations::RotateSelection(bool clockwise)
{
    IThumbnailPane* pane = m_Host.GetThumbnailPane();
    if (!pane)
        return;
    auto job = std::make_shared<CRotationJob>();
    // Every question is asked here, on the window thread, before the change is queued.
    for (const FString& source : pane->CollectSelectedStills()) {
        // A file another program deleted meanwhile has nothing to turn.
        bool isFolder = false;
        // Folders and paths that no longer exist are skipped without a question.
        if (!PathExists(source, &isFolder) || isFolder)
            continue;
        // A file with an orientation tag is turned in place.
        FString destination = source;
        // Read from the file's own tags: the cached record may need the engine.
        if (!CTLM_Exif::FileHasOrientationTag(source)) {
            // Declining the destination skips this file only.
            if (!m_Host.AskRotationDestination(source, &destination))
                continue;
            // Only an explicit yes overwrites an existing destination, and any other answer skips
            // the file.
            if (PathExists(destination) && m_Host.AskWithPath(kStyleOverwriteOne, destination) != kResultYes)
                continue;
        }
        job->sources.push_back(source);
        job->destinations.push_back(destination);
    }
    // When every file was skipped, no change is queued.
    if (job->sources.empty())
        return;
    job->clockwise = clockwise;
    // Turned among the other file changes, in the order asked: nothing holds
    // the window while a development keeps the engine.
    Change(
        [job](IShootingInfoCache& cache) {
            // The cache pointer is valid only inside this call, so it is cleared before the change
            // returns.
            job->cache = &cache;
            RotateThreadProc(job.get());
            job->cache = nullptr;
        },
        [job](CFrameFileOperations& operations) { operations.AfterSelectionTurned(*job); });
}

void CFrameFileOperations::AfterSelectionTurned(const CRotationJob& job)
{
    if (IThumbnailPane* pane = m_Host.GetThumbnailPane()) {
        pane->RotateItems(job.done, job.clockwise);
        pane->Redraw();
    }
    // Force 1 makes the palette show the single selected picture's turned state.
    NotifyInfoPaletteOfSelection(1);
    // Only the destinations in the job's done list are broadcast.
    for (const FString& destination : job.done)
        m_Host.BroadcastToReviewFrames(WM_APP_FILE_OPERATION, AsWParam(destination), RotationResult(job.clockwise));
}

void CFrameFileOperations::RenameFiles(const std::vector<FString>& oldPaths, const std::vector<FString>& newPaths,
                                       bool twoPhases)
{
    // Empty or unequal lists do nothing, not even the pending names.
    if (oldPaths.empty() || oldPaths.size() != newPaths.size())
        return;
    // The single rename takes the first pair only.
    const size_t count = twoPhases ? oldPaths.size() : 1;
    // Names are asked before the change and settled in its after part over the same count.
    AskNames(m_Host.PendingStates(), oldPaths, newPaths, count, false);
    Change(
        [oldPaths, newPaths, twoPhases](IShootingInfoCache& cache) {
            // The two-phase rename gets a fresh temporary-name stamp on each call.
            if (twoPhases)
                RenameInTwoPhases(cache, oldPaths, newPaths, TemporaryNameStamp());
            else
                RenameOneKeepingLock(cache, oldPaths.front(), newPaths.front());
        },
        [oldPaths, newPaths, count](CFrameFileOperations& operations) {
            AskNames(operations.m_Host.PendingStates(), oldPaths, newPaths, count, true);
            if (IThumbnailPane* pane = operations.m_Host.GetThumbnailPane())
                pane->ListFolderAgain();
        });
}

// ---- The hand-over of a second instance

FString PathFromCopyData(const COPYDATASTRUCT* data)
{
    // A null structure or null data gives an empty path.
    if (!data || !data->lpData)
        return FString();
    const auto* units = static_cast<const char16_t*>(data->lpData);
    // An odd last byte is ignored. For example, cbData 10 allows at most 5 units.
    const size_t limit = data->cbData / sizeof(char16_t);
    size_t length = 0;
    // Stops at the first terminator or at the limit, so text without a terminator is still
    // bounded.
    while (length < limit && units[length] != u'\0')
        ++length;
    return FString(std::u16string_view(units, length));
}
