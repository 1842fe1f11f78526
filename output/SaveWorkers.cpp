/*
 * Writes save-dialog output on worker threads, each reporting to a progress dialog through posted
 * WM_APP_THREAD_PROGRESS messages. A run ends with one closing post whose lParam is 1: WPARAM 100
 * on success, -1 on failure. Overwriting a JPEG or TIFF output goes through WriteProtectionLift,
 * which takes the output's cached shooting-information record, clears its lock for the write and
 * sets it again afterwards. When an overwrite succeeds, the cached record is dropped so it is read
 * again from the new file. Batch pictures come from the browser's copy when it is final, or else
 * are made from the raw file under the engine lock.
 */
#include "output/SaveWorkers.h"

#include "output/CSaveMultiProgressDlg.h"
#include "output/CThreadProgressDlg.h"
#include "foundation/FFileError.h"
#include "foundation/FTrace.h"
#include "foundation/FWideText.h"
#include "shell/app/AppClipboard.h"
#include "shell/app/AppMessages.h"
#include "shell/app/OutputServices.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/CSaveJob.h"
#include "shell/facade/CTLM_Exif.h"
#include "shell/facade/CTLM_ThumbnailData.h"
#include "shell/facade/KVR_DevelopAndSave.h"
#include "shell/facade/KVR_DevelopToDIB.h"
#include "shell/facade/KVR_EmbeddedImages.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/pictures/PictureFiles.h"
#include "toolkit/records/FileOperations.h"

#include <memory>

namespace {

// A path counts as existing when the file layer returns an attribute word other than -1.
bool Exists(const FString& path)
{
    return ReadFileAttributeWord(path) != -1;
}

// lParam 1 marks the closing post; posts made during a run (as in ExtractJpegFiles) use 0.
void PostFinish(CWnd* dialog, bool success)
{
    dialog->PostMessage(WM_APP_THREAD_PROGRESS, success ? 100 : static_cast<WPARAM>(-1), 1);
}

// The dialog as the facade's progress callback wants its user pointer.
void* CallbackUser(CThreadProgressDlg* dialog)
{
    // Converts to the interface base before erasing the type, so the callback gets the interface's
    // own address, which can differ from the derived pointer when there is multiple inheritance.
    return static_cast<IThreadProgressDialog*>(dialog);
}

// Runs the worker on a thread of its own under the dialog; false when the
// thread cannot be made, else the worker has ended with *exitCode.
bool RunUnderDialog(const std::function<UINT()>& worker, CThreadProgressDlg* dialog, DWORD* exitCode)
{
    // The job's INT_PTR result is discarded; callers read their result from the worker's captured
    // state or from the exit code.
    INT_PTR result = 0;
    return RunJobUnderDialog(*dialog, worker, &result, exitCode) != FALSE;
}

// The output's write protection, lifted for a write and set again whatever
// its result. It holds the output's cached shooting-information record.
class WriteProtectionLift {
public:
    explicit WriteProtectionLift(OutputServices& services) : m_Services(services) {}
    // False when the output's record cannot be had (the file is then skipped).
    bool Begin(const FString& output)
    {
        // On failure m_bLocked stays false, so the destructor leaves the record unchanged.
        if (!m_Services.GetExif(output, &m_Record))
            return false;
        // The lock state is kept so that only a record that was locked gets locked again.
        m_bLocked = m_Record.IsLocked();
        if (m_bLocked)
            m_Record.SetLocked(false);
        return true;
    }
    ~WriteProtectionLift() { Restore(); }
    // Relocks at most once: the flag is cleared afterwards, so an explicit Restore followed by the
    // destructor does nothing the second time.
    void Restore()
    {
        if (m_bLocked)
            m_Record.SetLocked(true);
        m_bLocked = false;
    }
    CTLM_Exif& Record() { return m_Record; }

private:
    OutputServices& m_Services;
    CTLM_Exif m_Record;
    bool m_bLocked = false;
};

// A picture for the batch dialog: the browser's item of the source when it
// has its final picture, else the file's embedded preview or a development.
CTLM_ThumbnailData* PictureRecordFor(const CET_ThumbnailDataManager* list, const FString& source,
                                     OutputServices& services)
{
    // The caller receives a new record and owns it; the batch hands it on in
    // WM_APP_SAVE_FILE_STARTED.
    auto* record = new CTLM_ThumbnailData;
    // The first browser item whose path matches the source, ignoring case, is copied; with no list
    // the loop does not run.
    for (int i = 0; list && i < list->GetCount(); ++i) {
        const CET_ThumbnailData* item = list->GetAt(i);
        if (item && item->m_Path.CompareNoCase(source.GetText()) == 0) {
            record->CopyFrom(item); // a deep copy, the browser's record too
            break;
        }
    }
    // A valid final picture from the browser is used as it is, and the engine is not touched.
    if (record->m_pDib && record->m_pDib->IsValid() && record->m_bFinalPicture)
        return record;
    services.LockEngine();
    // The embedded preview is tried first. Developing at preview size is the fallback, and both
    // run under the engine lock.
    CET_Dib* picture = KVR_LoadEmbeddedImageToBitmap(source.GetText(), kEmbeddedPreview, nullptr, nullptr, 0);
    if (!picture) {
        picture = KVR_DevelopFileToBitmap(source.GetText(), kDevelopPreview360, 1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    }
    services.UnlockEngine();
    // If both attempts fail, the record is returned without a new picture; it keeps whatever the
    // browser copy held.
    if (picture)
        record->SetPicture(picture);
    return record;
}

// Done lets the batch record the file, Skipped moves on to the next file, and Stop ends the batch.
enum class FileOutcome { Done, Skipped, Stop };

// One file of the batch through the facade; the outcome for the batch.
FileOutcome SaveOneOfBatch(CSaveMultiProgressDlg* dialog, const CSaveJob& job, bool overwriting,
                           CKVR_FilterData* computed)
{
    const FString& output = job.m_aOutputs[0];
    const int fileType = GetFileType(output);
    // Only an overwritten JPEG or TIFF needs the shooting-information lock lifted; other outputs
    // are saved directly.
    if (overwriting && (fileType == ETFILETYPE_JPEG || fileType == ETFILETYPE_TIFF)) {
        WriteProtectionLift protection(dialog->Services());
        // When the output's record cannot be had, the file is reported as failed with an empty
        // reason and is not saved.
        if (!protection.Begin(output)) {
            dialog->AddFailedFile(output, FString());
            return FileOutcome::Skipped;
        }
        const int result = KVR_DevelopAndSave(&job, ThreadProgressCallback, CallbackUser(dialog), computed);
        // Relocks straight after the save, before the result is examined, so every path below sees
        // the lock set again.
        protection.Restore();
        if (result != kSaveDone) {
            // After a failed or cancelled overwrite, the relocked record is written back to the
            // cache, because the old file is still there.
            dialog->Services().UpdateExif(output, &protection.Record());
            if (result == kSaveCancelled)
                return FileOutcome::Stop;
            dialog->AddFailedFile(output, job.m_strFailure);
            return FileOutcome::Skipped;
        }
    } else {
        const int result = KVR_DevelopAndSave(&job, ThreadProgressCallback, CallbackUser(dialog), computed);
        if (result == kSaveCancelled)
            return FileOutcome::Stop;
        if (result != kSaveDone) {
            // Told at the end: a file that was not saved, an unreadable raw file too, is never passed over in silence.
            dialog->AddFailedFile(output, job.m_strFailure);
            return FileOutcome::Skipped;
        }
    }
    // A successful overwrite replaced the file, so its cached record is removed and is read again
    // later.
    if (overwriting)
        dialog->Services().RemoveExif(output);
    return FileOutcome::Done;
}

} // namespace

// Example: choice 3 gives code 8. A choice below 0 or above 4 gives 2, the same code as choice 0.
int ColorSpaceProfileCode(int colorSpace)
{
    static constexpr int kCodes[] = {2, 4, 3, 8, 11};
    return colorSpace >= 0 && colorSpace < 5 ? kCodes[colorSpace] : 2;
}

// ---- One file

int RunDevelopSaveJob(CSaveJob* job, CThreadProgressDlg* dialog, CKVR_FilterData* computed)
{
    int result = kSaveFailed; // written by the worker, read once it has ended
    const auto worker = [&]() -> UINT {
        FTRACE("save.start", "files=%d", static_cast<int>(job->m_aInputs.size()));
        result = KVR_DevelopAndSave(job, ThreadProgressCallback, CallbackUser(dialog), computed);
        FTRACE("save.end", "result=%d", result);
        // The closing post is made from the worker, so the dialog learns of the end before the
        // thread returns.
        PostFinish(dialog, result == kSaveDone);
        return 0;
    };
    DWORD exitCode = 0;
    // If the thread cannot be made, result is never written and the caller gets kSaveFailed.
    if (!RunUnderDialog(worker, dialog, &exitCode))
        return kSaveFailed;
    return result;
}

// ---- Embedded JPEG pictures

static UINT ExtractJpegFiles(const std::vector<FString>& sources, const std::vector<FString>& outputs,
                             CThreadProgressDlg* dialog, OutputServices& services)
{
    dialog->SetProgress(0);
    // Sources and outputs are paired by index, and only the shorter list's length is processed.
    const size_t count = std::min(sources.size(), outputs.size());
    UINT written = 0;
    for (size_t i = 0; i < count; ++i) {
        const FString& source = sources[i];
        const FString& output = outputs[i];
        int ok = 0;
        // An existing output gets its protection lifted for the extraction. If its record cannot
        // be had, the file is skipped with no progress post; the lift relocks when its scope
        // closes, before RemoveExif.
        if (Exists(output)) {
            WriteProtectionLift protection(services);
            if (!protection.Begin(output))
                continue;
            int error = 0;
            ok = KVR_ExtractEmbeddedJpeg(source.GetText(), output.GetText(), &error);
        } else {
            int error = 0;
            ok = KVR_ExtractEmbeddedJpeg(source.GetText(), output.GetText(), &error);
        }
        if (ok) {
            ++written;
            services.RemoveExif(output);
        }
        // Percent after file i+1 of count. Example: count 4, i = 1 gives 100 / 4 × 2 = 50.
        const int percent = static_cast<int>(100.0 / static_cast<double>(count) * static_cast<double>(i + 1));
        dialog->PostMessage(WM_APP_THREAD_PROGRESS, static_cast<WPARAM>(percent), 0);
        // Cancellation is checked only between files, so the file in progress always completes.
        if (dialog->IsCancelled())
            break;
    }
    // The closing post always reports success, even after a cancel; the number of files written is
    // the thread's exit code.
    PostFinish(dialog, true);
    return written;
}

BOOL RunExtractJpegJob(const std::vector<FString>* sources, const std::vector<FString>* outputs,
                       CThreadProgressDlg* dialog, OutputServices& services)
{
    DWORD written = 0;
    const auto worker = [&] { return ExtractJpegFiles(*sources, *outputs, dialog, services); };
    if (!RunUnderDialog(worker, dialog, &written))
        return FALSE;
    // TRUE only when the thread ran and wrote at least one file.
    return written != 0;
}

// ---- A batch

UINT BatchDevelopSaveThreadProc(LPVOID parameter)
{
    auto* dialog = static_cast<CSaveMultiProgressDlg*>(parameter);
    CSaveJob job;
    std::vector<FString> inputs;
    std::vector<FString> outputs;
    // The dialog's job is copied, so the per-file input and output lists set below never change
    // the dialog's own job.
    if (const CSaveJob* own = dialog->GetJob()) {
        job.CopyFrom(own);
        inputs = own->m_aInputs;
        outputs = own->m_aOutputs;
    }
    const size_t count = std::min(inputs.size(), outputs.size());
    bool overwriteAll = false;
    for (size_t i = 0; i < count; ++i) {
        const FString& source = inputs[i];
        const FString& output = outputs[i];
        // A missing source is passed over without a failed-file entry.
        if (!Exists(source))
            continue;
        bool overwriting = false;
        if (Exists(output)) {
            // After "Yes to all", later existing outputs are overwritten without asking.
            if (!overwriteAll) {
                const int answer = dialog->AskOverwrite(static_cast<int>(i));
                // Cancel ends the batch. Any answer other than Yes or Yes to all skips only this
                // file.
                if (answer == CSaveMultiProgressDlg::kAnswerCancel)
                    break;
                if (answer == CSaveMultiProgressDlg::kAnswerYesToAll)
                    overwriteAll = true;
                else if (answer != CSaveMultiProgressDlg::kAnswerYes)
                    continue;
            }
            overwriting = true;
        }
        // Made before the save so the dialog can show the file's picture while it is being
        // developed.
        CTLM_ThumbnailData* record = PictureRecordFor(dialog->GetThumbnailList(), source, dialog->Services());
        dialog->PostMessage(WM_APP_THREAD_PROGRESS, 0, 0);
        dialog->PostMessage(WM_APP_SAVE_FILE_STARTED, i, reinterpret_cast<LPARAM>(record));
        // The facade gets a job holding only this one file.
        job.m_aInputs = {source};
        job.m_aOutputs = {output};
        // In setting mode 2, the automatic values of each file are collected into a fresh record
        // for each iteration and handed to AddDoneFile.
        const bool automatic = job.m_nSettingMode == 2;
        CKVR_FilterData computed;
        const FileOutcome outcome = SaveOneOfBatch(dialog, job, overwriting, automatic ? &computed : nullptr);
        if (outcome == FileOutcome::Stop)
            break;
        if (outcome == FileOutcome::Skipped)
            continue;
        dialog->AddDoneFile(source, automatic ? &computed : nullptr);
    }
    // The closing post reports success even when the batch stopped early or files failed; failures
    // have already been reported through AddFailedFile.
    PostFinish(dialog, true);
    return 0;
}

// ---- A review window's picture

BOOL SaveDibWithProfile(const CSaveJob* job, const CET_Dib* picture, OutputServices& services)
{
    // Both lists need at least one entry, because output 0 and input 0 are used below.
    if (!job || job->m_aInputs.empty() || job->m_aOutputs.empty() || !picture || !picture->IsValid())
        return FALSE;
    const FString profile = services.GetColorSpaceProfilePath(ColorSpaceProfileCode(job->m_nColorSpace));
    // The file error is cleared before the write, so a nonzero last error afterwards belongs to
    // this save.
    ClearFileError();
    job->m_strFailure.Empty();
    const bool saved =
        SaveDibAsImageFile(job->m_aOutputs[0], picture->header, picture->bits, job->m_nFileType, services.GdiPlus(),
                           static_cast<ULONG>(job->m_nJpegQualityPercent), profile, nullptr, job->m_aInputs[0]) != 0;
    // The file is written on this thread: the file layer's last error is the cause.
    if (!saved && LastFileError() != 0)
        job->m_strFailure = WideFromSystemText(FileErrorText(LastFileError()).c_str());
    return saved ? TRUE : FALSE;
}
