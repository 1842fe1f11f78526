/*
 * Runs the print pictures' preparation on a worker thread and reports its progress only as
 * messages posted to the progress dialog's window. PrintLoadThreadProc passes PreparePrintPictures
 * two callbacks, one when each picture starts and one when it ends, that post and then pause. Both
 * Run functions build the picture source and the PrintLoadParam as locals and hand the worker
 * lambdas that capture them by reference. They return only when RunUnderProgressDialog does, so
 * those locals outlive the worker.
 */
#include "output/print/PrintLoadWorker.h"

#include "output/CThreadProgressDlg.h"
#include "output/print/AppPrintPictureSource.h"
#include "foundation/FTrace.h"
#include "shell/app/AppMessages.h"

#include "platform/win/WinBase.h"
#include "platform/win/WinUser.h"

namespace {

void Post(const PrintLoadParam& job, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Without a progress dialog, or when it has no window, the message is dropped instead of
    // posted.
    if (!job.progress)
        return;
    if (HWND window = job.progress->GetProgressWindow())
        PostMessageW(window, message, wParam, lParam);
}

} // namespace

UINT PrintLoadThreadProc(LPVOID param)
{
    auto& job = *static_cast<PrintLoadParam*>(param);
    if (job.pictures && job.source) {
        PreparePrintPictures(
            *job.pictures, job.filterStills != FALSE, job.settings, *job.source,
            [&job](int n, int count) {
                // Each picture costs at least startPause + endPause in sleeps, 300 ms with the
                // defaults.
                FTRACE("print.picture", "n=%d count=%d", n, count);
                Post(job, WM_APP_PRINT_PROGRESS, static_cast<WPARAM>(n), static_cast<LPARAM>(count));
                Post(job, WM_APP_THREAD_PROGRESS, 0, 0);
                Sleep(job.startPause);
            },
            [&job] {
                Post(job, WM_APP_THREAD_PROGRESS, 100, 0);
                Sleep(job.endPause);
            });
    }
    // The finish message is posted even when pictures or source is null, so the dialog always gets
    // its end.
    Post(job, WM_APP_THREAD_PROGRESS, 100, 1);
    return 0;
}

void RunPrintPreparation(CThreadProgressDlg& progress, CWnd* printDialog, OutputServices& services,
                         const std::vector<CET_PrintPictData*>& list, BOOL filterStills, const CET_FilterData* settings)
{
    IThreadProgressDialog* dialog = &progress;
    AppPrintPictureSource source(printDialog, services, ThreadProgressCallback, dialog);
    PrintLoadParam param;
    param.pictures = &list;
    param.filterStills = filterStills;
    param.settings = settings;
    param.progress = dialog;
    param.source = &source;
    progress.SetCancelEnabled(FALSE);
    // param and source live on this stack frame; the worker reads them only while this call waits.
    RunUnderProgressDialog(progress, [&param](IThreadProgress&) { return PrintLoadThreadProc(&param); });
}

void RunPrintCellLoad(CThreadProgressDlg& progress, CWnd* printDialog, OutputServices& services,
                      const std::function<void(PrintPictureSource&)>& load)
{
    IThreadProgressDialog* dialog = &progress;
    AppPrintPictureSource source(printDialog, services, ThreadProgressCallback, dialog);
    PrintLoadParam param;
    param.progress = dialog;
    progress.SetCancelEnabled(FALSE);
    RunUnderProgressDialog(progress, [&](IThreadProgress&) {
        load(source);
        // The cell load posts only the finish message; during the load the source reports through
        // ThreadProgressCallback to the same dialog.
        Post(param, WM_APP_THREAD_PROGRESS, 100, 1);
        return UINT{0};
    });
}
