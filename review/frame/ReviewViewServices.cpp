/*
 * Gives review windows one object for what lies outside the window. That covers the engine lock,
 * preview decoding and region developing, colour profiles, per-image settings and EXIF records,
 * presets, shell calls and localized text. Most methods forward to the application object. When
 * GetLumitraApp yields none, they return null, empty or FALSE, or do nothing.
 * ApplicationReviewServices hands out one shared instance.
 */
#include "review/frame/ReviewViewServices.h"

#include "shell/app/CLumitraApp.h"
#include "shell/facade/KVR_DevelopToDIB.h"
#include "shell/facade/KVR_EmbeddedImages.h"
#include "shell/facade/KVR_EngineLock.h"
#include "foundation/FIStorageClass.h"
#include "managers/FIPManager.h"
#include "managers/FIPManagerPool.h"
#include "managers/IPManagerData.h"
#include "platform/shell/WinShell.h"
#include "toolkit/records/FileOperations.h"

namespace {

constexpr int kUserSettingTextId = 104;

} // namespace

BOOL ReviewViewServices::TryLockEngine()
{
    // TRUE only when LockEngine reports success; the result is normalised to TRUE or FALSE.
    return ::LockEngine(0) ? TRUE : FALSE;
}

CET_Dib* ReviewViewServices::LoadEmbeddedPreview(const FString& path)
{
    return KVR_LoadEmbeddedImageToBitmap(path.GetText(), kEmbeddedPreviewFullSize, nullptr, nullptr, 0);
}

CET_Dib* ReviewViewServices::DevelopPreview(const FString& path)
{
    return KVR_DevelopFileToBitmap(path.GetText(), kDevelopPreview600, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

CET_Dib* ReviewViewServices::DevelopRegion(const FString& path, int colorSpace, int imageWidth, int imageHeight,
                                           const RECT& region, const CKVR_FilterData* settings)
{
    FString url;
    // The develop request takes a URL, so a path that cannot be converted yields no picture.
    if (!NativePathToURL(path, url))
        return nullptr;
    IPManagerData request;
    // The request is reset before the stored filter settings are applied. The kind, URL, format,
    // colour space, size and crop set below then take effect whatever those settings held.
    request.Reset();
    if (settings)
        KVR_ApplyFilterDataToRequest(&request, settings);
    request.m_eKind = kIPRequestDevelop;
    request.SetURL(url);
    request.m_eOutputFormat = kRGB24;
    // Only colour spaces 3, 4 and 11 pass through; any other code, for example 0, falls back to 2.
    request.m_iColorSpace = colorSpace == 3 || colorSpace == 4 || colorSpace == 11 ? colorSpace : 2;
    request.m_OutputSize.Set(imageWidth, imageHeight);
    // The crop takes the region's left, top, right and bottom edges, not a width and height.
    request.m_Crop.Set(region.left, region.top, region.right, region.bottom);
    FIPManager* pool = GetIPManagerPool();
    CET_Dib* picture = KVR_RunRequestToBitmap(pool, &request);
    // The pool taken above is released before returning, whether or not the request produced a
    // picture.
    ReleaseIPManager(pool);
    return picture;
}

FString ReviewViewServices::GetImageProfilePath(const FString& path, int* code)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->GetImageProfilePath(path, nullptr, code) : FString();
}

FString ReviewViewServices::GetColorSpaceProfilePath(int code)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->GetColorSpaceProfilePath(code) : FString();
}

std::unique_ptr<CET_FilterData> ReviewViewServices::GetImageSettings(const FString& path)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->GetImageSettings(path) : nullptr;
}

void ReviewViewServices::ReloadExif(const FString& path, CTLM_Exif* record)
{
    // Simply a fresh GetExif, which does not wait; its success flag is dropped.
    GetExif(path, record);
}

BOOL ReviewViewServices::AreFileChangesUnderWay()
{
    return ::AreFileChangesUnderWay() ? TRUE : FALSE;
}

void ReviewViewServices::RunOffWindowThread(std::function<void()> work, std::function<void()> done)
{
    // With an application, the work is posted to its errand queue with done as the follow-up.
    // Without one, both run at once on the calling thread, work first.
    if (CLumitraApp* app = GetLumitraApp()) {
        app->Errands().Post(std::move(work), std::move(done));
        return;
    }
    work();
    done();
}

std::u16string ReviewViewServices::Text(int id)
{
    std::u16string text;
    // Without an application the text stays empty.
    if (CLumitraApp* app = GetLumitraApp())
        app->GetString(id, text);
    return text;
}

BOOL ReviewViewServices::GetExif(const FString& path, CTLM_Exif* record)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->GetExifWithoutWaiting(path, record) : FALSE;
}

void ReviewViewServices::UpdateExif(const FString& path, const CTLM_Exif* record)
{
    if (CLumitraApp* app = GetLumitraApp())
        app->UpdateExif(path, record);
}

void ReviewViewServices::RemoveExif(const FString& path)
{
    if (CLumitraApp* app = GetLumitraApp())
        app->RemoveExif(path);
}

CAppSettings* ReviewViewServices::Settings()
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->GetSettings() : nullptr;
}

void ReviewViewServices::CopyPresets(std::vector<std::unique_ptr<CKVR_FilterData>>* copies)
{
    if (CLumitraApp* app = GetLumitraApp())
        app->CopyPresets(copies);
}

BOOL ReviewViewServices::ImportPresets(const FString& path)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->ImportPresets(path) : FALSE;
}

BOOL ReviewViewServices::ExportPresets(const FString& path)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->ExportPresets(path) : FALSE;
}

void ReviewViewServices::RunPrinterSetup(CWnd* owner)
{
    if (CLumitraApp* app = GetLumitraApp())
        app->RunPrinterSetup(owner);
}

void ReviewViewServices::ShowAbout(CWnd* owner)
{
    if (CLumitraApp* app = GetLumitraApp())
        app->ShowAbout(owner);
}

void ReviewViewServices::ShellOpen(const FString& target)
{
    ShellExecuteW(nullptr, u"open", target.GetText(), nullptr, nullptr, SW_SHOWNORMAL);
}

BOOL ReviewViewServices::HasProgramFor(const FString& document)
{
    // The program buffer is only filled by FindExecutableW; only the returned code is used.
    char16_t program[MAX_PATH] = {};
    // The shell's convention: a result above 32 names a program.
    return reinterpret_cast<INT_PTR>(FindExecutableW(document.GetText(), nullptr, program)) > 32 ? TRUE : FALSE;
}

BOOL ReviewViewServices::FileExists(const FString& path)
{
    // An empty path is rejected before the attribute read. Any attribute word other than -1 counts
    // as an existing file.
    return path.GetLength() > 0 && ReadFileAttributeWord(path) != -1 ? TRUE : FALSE;
}

void ReviewViewServices::SetImageSettings(const FString& path, const CET_FilterData* settings)
{
    if (CLumitraApp* app = GetLumitraApp())
        app->SetImageSettings(path, settings);
}

BOOL ReviewViewServices::GetWBList(const FString& path, CKVR_Data_FileList<CKVR_WBData>* list)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->GetWBList(path, list) : FALSE;
}

BOOL ReviewViewServices::GetColorModeList(const FString& path, CKVR_Data_FileList<CKVR_CMData>* list)
{
    CLumitraApp* app = GetLumitraApp();
    return app ? app->GetColorModeList(path, list) : FALSE;
}

FString ReviewViewServices::GetUserSettingName()
{
    // The localized text for kUserSettingTextId; empty when there is no application.
    return FString(Text(kUserSettingTextId));
}

ReviewViewServices& ApplicationReviewServices()
{
    // One shared instance for the whole program; the object keeps no state of its own, so every
    // window can use it.
    static ReviewViewServices services;
    return services;
}
