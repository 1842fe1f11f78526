/*
 * Opens the program's output dialogs (save, batch-save progress, JPEG extraction, printing, slide
 * show, preferences, thread progress) modally and hands their results back through out-parameters.
 * Each method builds its dialog on the stack and gives it its inputs before DoModal. It reads the
 * results only after the dialog closes, in most cases only when it ended with IDOK. Most dialogs
 * get the shared services object, and both print dialogs get the browser's pictures.
 */
#include "output/COutputDialogs.h"

#include "output/CPreferenceDlg.h"
#include "output/CSaveDlg.h"
#include "output/CSaveMultiProgressDlg.h"
#include "output/CSaveProgressDlg.h"
#include "output/SaveWorkers.h"
#include "output/CThreadProgressDlg.h"
#include "output/print/CTLM_PrintDlg.h"
#include "output/slideshow/CSlideShowDlg.h"
#include "output/slideshow/CSlideShowParamDlg.h"

BOOL COutputDialogs::Has(OutputDialog dialog) const
{
    // Six dialog kinds answer yes; any other kind gives FALSE.
    return dialog == OutputDialog::ThreadProgress || dialog == OutputDialog::Preferences ||
           dialog == OutputDialog::Save || dialog == OutputDialog::ExtractJpeg || dialog == OutputDialog::Print ||
           dialog == OutputDialog::SlideShow;
}

INT_PTR COutputDialogs::RunThreadProgress(CWnd* owner, const std::function<UINT(IThreadProgress&)>& worker)
{
    CThreadProgressDlg dialog(owner);
    return RunUnderProgressDialog(dialog, worker);
}

// The browser's preferences command: modal, without a parent.
void COutputDialogs::RunPreferences()
{
    CPreferenceDlg dialog(nullptr, m_Services);
    dialog.DoModal();
}

INT_PTR COutputDialogs::RunSaveDialog(CWnd* owner, CET_ThumbnailDataManager* items, int flag, CSaveJob* job)
{
    CSaveDlg dialog(owner, m_Services);
    dialog.SetThumbnailList(items, flag);
    const INT_PTR result = dialog.DoModal();
    // The job is filled only on OK; a cancel leaves it as it was.
    if (result == IDOK)
        dialog.GetSaveJob(job);
    return result;
}

// The rotate commands choose the output of a turned image with it: as shot,
// nothing to write back.
INT_PTR COutputDialogs::RunSaveDialogForImage(CWnd* owner, const CTLM_ThumbnailData* item, CSaveJob* job)
{
    CSaveDlg dialog(owner, m_Services);
    dialog.SetReviewImage(item, 1, nullptr, 0);
    const INT_PTR result = dialog.DoModal();
    if (result == IDOK)
        dialog.GetSaveJob(job);
    return result;
}

// The batch save, owned by the main window so that minimising it minimises
// the main window.
void COutputDialogs::RunSaveProgress(CWnd* owner, CET_ThumbnailDataManager* items, CSaveJob* job, CWnd** running,
                                     SaveRunResult* result)
{
    CSaveMultiProgressDlg dialog(owner, m_Services);
    dialog.SetJob(job);
    dialog.SetThumbnailList(items);
    // The caller can reach the running dialog through *running only during DoModal; it is set back
    // to null afterwards because the dialog ends with this call.
    if (running)
        *running = &dialog;
    dialog.DoModal();
    if (running)
        *running = nullptr;
    if (result) {
        dialog.GetDoneFiles(&result->doneFiles);
        dialog.GetAutoAdjustResults(&result->autoAdjustResults);
    }
    // Failed files are reported to the owner after the results are collected, whether or not a
    // result was asked for.
    dialog.TellFailedFiles(owner);
}

BOOL COutputDialogs::RunExtractJpegJob(const std::vector<FString>& inputs, const std::vector<FString>& outputs)
{
    CThreadProgressDlg dialog(nullptr);
    // The dialog has no owner; the global function of the same name does the work and reports
    // through it.
    return ::RunExtractJpegJob(&inputs, &outputs, &dialog, m_Services);
}

// The browser's print commands (empty path) and a single file's.
void COutputDialogs::RunPrintDialog(const FString& path)
{
    // The main window owns this dialog, not a caller's window.
    CTLM_PrintDlg dialog(m_Services.MainWindow(), m_Services);
    dialog.SetBrowserPictures(m_pBrowser);
    dialog.SetSource(path);
    dialog.DoModal();
}

// The review window's file: its settings go to the print dialog. The dialog
// still counts the browser's pictures, as its source captions and the image
// size it shows come from them.
void COutputDialogs::RunReviewPrintDialog(CWnd* owner, const FString& path, const CET_FilterData* settings)
{
    CTLM_PrintDlg dialog(owner, m_Services);
    dialog.SetBrowserPictures(m_pBrowser);
    dialog.SetReviewSource(path, settings);
    dialog.DoModal();
}

INT_PTR COutputDialogs::RunReviewSaveDialog(CWnd* owner, const CTLM_ThumbnailData* item, int settingMode,
                                            const CKVR_FilterData* settings, int writeSettings, CSaveJob* job)
{
    CSaveDlg dialog(owner, m_Services);
    dialog.SetReviewImage(item, settingMode, settings, writeSettings);
    const INT_PTR result = dialog.DoModal();
    if (result == IDOK)
        dialog.GetSaveJob(job);
    return result;
}

int COutputDialogs::RunReviewDevelopSave(CWnd* owner, const CTLM_ThumbnailData* item, CSaveJob* job)
{
    CSaveProgressDlg dialog(owner);
    dialog.SetFileCount(1, 1);
    dialog.SetThumbnail(item);
    // A progress count of one file of one; the develop-and-save result is returned unchanged.
    return RunDevelopSaveJob(job, &dialog, nullptr);
}

BOOL COutputDialogs::SaveReviewPicture(const CSaveJob* job, const CET_Dib* picture)
{
    return SaveDibWithProfile(job, picture, m_Services);
}

BOOL COutputDialogs::RunSlideShowParams(int* effect, int* seconds, BOOL* loop)
{
    CSlideShowParamDlg dialog(nullptr, m_Services);
    // On cancel the out-parameters are left untouched.
    if (dialog.DoModal() != IDOK)
        return FALSE;
    dialog.GetParams(effect, seconds, loop);
    return TRUE;
}

void COutputDialogs::RunSlideShow(const std::vector<FString>& files, int effect, int seconds, BOOL loop,
                                  std::vector<FString>* markPaths, std::vector<BYTE>* markFlags)
{
    CSlideShowDlg dialog(nullptr, m_Services);
    dialog.SetParams(effect, seconds, loop);
    // The dialog keeps a pointer to files, which stays valid because DoModal returns before this
    // call does.
    dialog.SetFileList(&files);
    dialog.DoModal();
    // Mark changes come back only when both vectors are given; with only one, neither is filled.
    if (markPaths && markFlags)
        dialog.GetMarkChanges(*markPaths, *markFlags);
}
