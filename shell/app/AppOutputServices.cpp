/*
 * Serves the output dialogs' questions from the running application. Each answer is looked up
 * again on every call: settings, presets, texts, EXIF records, the engine lock and colour-space
 * profiles come from GetLumitraApp(), and the printer defaults, printer dialog and program name
 * come from AfxGetApp(). When the object they need is absent, each call does nothing or returns an
 * empty or failing value. One instance, made on first use, serves the whole program.
 */
#include "shell/app/AppOutputServices.h"

#include "platform/afx/AfxCommonDialogs.h"
#include "shell/app/CLumitraApp.h"
#include "shell/facade/CTLM_Exif.h"

namespace {

// Every answer holds when there is no application object: no settings, no
// texts, no records, no lock, no printer.
class AppOutputServices final : public OutputServices {
public:
    CAppSettings* Settings() override
    {
        CLumitraApp* app = GetLumitraApp();
        // A null pointer here tells the dialog there are no settings, so callers must check before
        // using the result.
        return app ? app->GetSettings() : nullptr;
    }
    void CopyPresets(std::vector<std::unique_ptr<CKVR_FilterData>>* copies) override
    {
        if (CLumitraApp* app = GetLumitraApp())
            app->CopyPresets(copies);
    }
    std::u16string Text(int id) override
    {
        // Stays empty when there is no application or when GetString leaves it untouched.
        std::u16string text;
        if (CLumitraApp* app = GetLumitraApp())
            app->GetString(id, text);
        return text;
    }
    BOOL GetExif(const FString& path, CTLM_Exif* record) override
    {
        CLumitraApp* app = GetLumitraApp();
        return app ? app->GetExif(path, record) : FALSE;
    }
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
    BOOL TryGetExif(const FString& path, CTLM_Exif* record) override
    {
        CLumitraApp* app = GetLumitraApp();
        return app ? app->TryGetExif(path, record) : FALSE;
    }
    void MarkFile(const FString& path, bool mark) override
    {
        // Without an application nothing is posted, so a mark asked for then is dropped.
        CLumitraApp* app = GetLumitraApp();
        if (!app)
            return;
        // The path is captured by value because the errand runs later. The application is fetched
        // again inside the errand because it may have gone by then. A file with no record, or with
        // a record without an entry, is left unmarked rather than given a new record.
        app->Errands().Post([path, mark] {
            CLumitraApp* owner = GetLumitraApp();
            CTLM_Exif record;
            if (!owner || !owner->GetExif(path, &record) || !record.HasEntry())
                return;
            record.SetMarked(mark);
            owner->UpdateExif(path, &record);
        });
    }
    void LockEngine() override
    {
        if (CLumitraApp* app = GetLumitraApp())
            app->LockEngine(INFINITE);
    }
    void UnlockEngine() override
    {
        if (CLumitraApp* app = GetLumitraApp())
            app->UnlockEngine();
    }
    FString GetColorSpaceProfilePath(int code) override
    {
        CLumitraApp* app = GetLumitraApp();
        return app ? app->GetColorSpaceProfilePath(code) : FString();
    }
    CET_GDIPlus* GdiPlus() override
    {
        CLumitraApp* app = GetLumitraApp();
        return app ? app->GetGdiPlus() : nullptr;
    }
    BOOL GetPrinterDeviceDefaults(PRINTDLGW* setup) override
    {
        CWinApp* app = AfxGetApp();
        return app ? app->GetPrinterDeviceDefaults(setup) : FALSE;
    }
    std::u16string ProgramName() override
    {
        CWinApp* app = AfxGetApp();
        // m_pszAppName is converted to a new string on each call.
        return app ? app->m_pszAppName : std::u16string();
    }
    INT_PTR DoPrintDialog(CPrintDialog* dialog) override
    {
        CWinApp* app = AfxGetApp();
        // IDCANCEL makes a missing application look like a dialog the user dismissed.
        return app ? app->DoPrintDialog(dialog) : IDCANCEL;
    }
    CWnd* MainWindow() override { return AfxGetMainWnd(); }
};

} // namespace

OutputServices& ApplicationOutputServices()
{
    // A function-local static is built on the first call only, in a thread-safe way, and lasts
    // until the program ends. Every caller therefore shares this one stateless object.
    static AppOutputServices services;
    return services;
}
