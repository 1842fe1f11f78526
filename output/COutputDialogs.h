#pragma once
// The output dialogs the program has, as the main frame reaches them: the
// progress dialog its workers run under (the rotate commands), the save
// dialog with the batch save and the extraction of embedded JPEG pictures,
// the preferences, the print dialog and the slide show. Each dialog and
// worker gets the services the program hands in here.

#include "output/print/BrowserPictures.h"
#include "shell/app/OutputDialogs.h"
#include "shell/app/OutputServices.h"

class COutputDialogs : public IOutputDialogs {
public:
    explicit COutputDialogs(OutputServices& services) : m_Services(services) {}

    // The browser the print dialog takes its pictures from (not owned).
    void SetBrowserPictures(IBrowserPictures* browser) { m_pBrowser = browser; }

    BOOL Has(OutputDialog dialog) const override;
    INT_PTR RunSaveDialog(CWnd* owner, CET_ThumbnailDataManager* items, int flag, CSaveJob* job) override;
    INT_PTR RunSaveDialogForImage(CWnd* owner, const CTLM_ThumbnailData* item, CSaveJob* job) override;
    void RunSaveProgress(CWnd* owner, CET_ThumbnailDataManager* items, CSaveJob* job, CWnd** running,
                         SaveRunResult* result) override;
    BOOL RunExtractJpegJob(const std::vector<FString>& inputs, const std::vector<FString>& outputs) override;
    INT_PTR RunThreadProgress(CWnd* owner, const std::function<UINT(IThreadProgress&)>& worker) override;
    void RunPrintDialog(const FString& path) override;
    BOOL RunSlideShowParams(int* effect, int* seconds, BOOL* loop) override;
    void RunSlideShow(const std::vector<FString>& files, int effect, int seconds, BOOL loop,
                      std::vector<FString>* markPaths, std::vector<BYTE>* markFlags) override;
    void RunPreferences() override;
    INT_PTR RunReviewSaveDialog(CWnd* owner, const CTLM_ThumbnailData* item, int settingMode,
                                const CKVR_FilterData* settings, int writeSettings, CSaveJob* job) override;
    int RunReviewDevelopSave(CWnd* owner, const CTLM_ThumbnailData* item, CSaveJob* job) override;
    BOOL SaveReviewPicture(const CSaveJob* job, const CET_Dib* picture) override;
    void RunReviewPrintDialog(CWnd* owner, const FString& path, const CET_FilterData* settings) override;

private:
    OutputServices& m_Services;
    IBrowserPictures* m_pBrowser = nullptr;
};
