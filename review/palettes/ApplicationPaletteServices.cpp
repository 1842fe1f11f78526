// The program's answers to the palettes: the one place of the palettes that
// reaches the application object and the main window.

#include "review/palettes/AdjustPaletteLinks.h"
#include "review/palettes/InfoPaletteLinks.h"
#include "shell/app/AppClipboard.h"
#include "shell/app/CLumitraApp.h"
#include "shell/dialogs/CBatchWBDlg.h"
#include "shell/facade/CTLM_Exif.h"

namespace {

// Both palettes' services read the settings through here. The result is null when there is no
// application object, and CAdjustPalette then skips its settings reads and writes.
CAppSettings* ProgramSettings()
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->GetSettings() : nullptr;
}

} // namespace

CWnd* ApplicationAdjustPaletteServices::GetMainWnd()
{
    return AfxGetMainWnd();
}

CAppSettings* ApplicationAdjustPaletteServices::Settings()
{
    return ProgramSettings();
}

// Without an application nothing is appended, so the caller's vector stays as it was.
void ApplicationAdjustPaletteServices::CopyPresets(std::vector<std::unique_ptr<CKVR_FilterData>>* copies)
{
    if (CLumitraApp* app = GetLumitraApp())
        app->CopyPresets(copies);
}

// Both preset calls answer FALSE when there is no application object.
BOOL ApplicationAdjustPaletteServices::SavePreset(const CKVR_FilterData* record, CWnd* sender)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->SavePreset(record, sender) : FALSE;
}

BOOL ApplicationAdjustPaletteServices::RemovePreset(const CKVR_FilterData* record)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->RemovePreset(record) : FALSE;
}

// The application's list caches, as the batch white-balance dialog reads them.
BOOL ApplicationAdjustPaletteServices::GetWBList(const FString& path, CKVR_Data_FileList<CKVR_WBData>* list)
{
    return ApplicationChoiceSource().GetWBList(path, list);
}

BOOL ApplicationAdjustPaletteServices::GetColorModeList(const FString& path, CKVR_Data_FileList<CKVR_CMData>* list)
{
    return ApplicationChoiceSource().GetColorModeList(path, list);
}

FString ApplicationAdjustPaletteServices::GetIso(const FString& path)
{
    // The record is read only when there is an application. The ISO is taken only when
    // GetExifWithoutWaiting returns true; otherwise the result is an empty string.
    CLumitraApp* app = GetLumitraApp();
    CTLM_Exif record;
    return app && app->GetExifWithoutWaiting(path, &record) ? record.GetIso() : FString();
}

IAdjustPaletteServices& ApplicationPaletteServices()
{
    // A function-local static, built on first use and shared by every palette that was given no
    // services of its own.
    static ApplicationAdjustPaletteServices services;
    return services;
}

// The thumbnail manager is left exactly as given.
void ApplicationInfoPaletteServices::GetSelectedThumbnails(CET_ThumbnailDataManager*) {}

CAppSettings* ApplicationInfoPaletteServices::Settings()
{
    return ProgramSettings();
}

BOOL ApplicationInfoPaletteServices::GetExif(const FString& path, CTLM_Exif* record)
{
    // Answers FALSE with the record untouched when there is no application object.
    CLumitraApp* app = GetLumitraApp();
    return app && app->GetExifWithoutWaiting(path, record);
}

BOOL ApplicationInfoPaletteServices::CopyText(const FString& text)
{
    return CopyTextToClipboard(text);
}
