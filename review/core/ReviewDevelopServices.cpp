/*
 * Gives the develop worker one object through which it reaches the engine facade, the picture
 * loader and the image filter. Most methods pass their arguments straight on and return what they
 * get. A few shape the result: the rotation read becomes a checked number or -1, the damage and
 * memory queries become TRUE or FALSE, and the settings query picks between two facade calls.
 */
#include "review/core/ReviewDevelopServices.h"

#include "shell/facade/KVR_DevelopToDIB.h"
#include "shell/facade/KVR_EmbeddedImages.h"
#include "shell/facade/KVR_EngineLock.h"
#include "shell/facade/KVR_FileSettings.h"
#include "shell/facade/KVR_Manager.h"
#include "toolkit/pictures/CET_ImageFilter.h"
#include "toolkit/pictures/PictureFiles.h"

#include <cstdlib>

// Waits with no time limit, so the worker blocks here until the engine is free; by the header's
// lock order, the settings slots' lock must not be held on entry.
void ReviewDevelopServices::LockEngine()
{
    ::LockEngine(kKVRWaitForever);
}
void ReviewDevelopServices::UnlockEngine()
{
    ::UnlockEngine();
}
CKVR_ImageHandle* ReviewDevelopServices::OpenHandle(const FString& path)
{
    return KVR_OpenHandle(path.GetText());
}
void ReviewDevelopServices::CloseHandle(CKVR_ImageHandle* handle)
{
    KVR_CloseHandle(handle);
}
void ReviewDevelopServices::SetStopToken(CKVR_ImageHandle* handle, std::stop_token token)
{
    KVR_SetStopToken(handle, std::move(token));
}
void ReviewDevelopServices::ReloadProperties(CKVR_ImageHandle* handle)
{
    KVR_ReloadProperties(handle);
}
int ReviewDevelopServices::GetImageWidth(CKVR_ImageHandle* handle)
{
    return KVR_GetImageWidth(handle);
}
int ReviewDevelopServices::GetImageHeight(CKVR_ImageHandle* handle)
{
    return KVR_GetImageHeight(handle);
}
int ReviewDevelopServices::GetImageRotation(CKVR_ImageHandle* handle)
{
    // Zeroed first, so whatever the facade writes ends in a terminator within the 16 bytes.
    char value[16] = {};
    if (!KVR_GetProperty(handle, "ROTATION", value, sizeof(value)))
        return -1;
    char* end = nullptr;
    const long degrees = std::strtol(value, &end, 10);
    // Only whole quarters pass: "90" gives 90, "45" gives -1 (not a multiple of 90), "360" and
    // "-90" give -1 (out of range), and text with no leading digits gives -1 because strtol leaves
    // end at value.
    return end != value && degrees >= 0 && degrees < 360 && degrees % 90 == 0 ? static_cast<int>(degrees) : -1;
}
BOOL ReviewDevelopServices::IsPictureDamaged(CKVR_ImageHandle* handle)
{
    // Folds the facade's result into TRUE or FALSE, so callers may compare it with TRUE.
    return KVR_IsPictureDamaged(handle) ? TRUE : FALSE;
}
BOOL ReviewDevelopServices::IsOutOfMemory(CKVR_ImageHandle* handle)
{
    return KVR_IsOutOfMemory(handle) ? TRUE : FALSE;
}
CET_Dib* ReviewDevelopServices::LoadEmbeddedPreview(const FString& path)
{
    return KVR_LoadEmbeddedImageToBitmap(path.GetText(), kEmbeddedPreviewFullSize, nullptr, nullptr, 0);
}
CET_Dib* ReviewDevelopServices::ProcessToBitmap(CKVR_ImageHandle* handle, int width, int height)
{
    return KVR_ProcessToBitmap(handle, width, height);
}
int ReviewDevelopServices::GetFilterData(CKVR_ImageHandle* handle, CKVR_FilterData* settings, int autoFlag, int run,
                                         KVRProgressCallback callback, void* user)
{
    // The automatic slot needs the values only: a development at full size
    // after them would be thrown away.
    if (autoFlag && run) {
        return KVR_ComputeAutoFilterData(handle, settings, callback, user);
    }
    // Every other combination, including a run without the automatic flag, reaches the facade
    // unchanged.
    return KVR_GetFilterData(handle, settings, autoFlag, run, callback, user);
}
int ReviewDevelopServices::FindWhiteBalanceIndex(CKVR_ImageHandle* handle, const CKVR_Data_FileList<CKVR_WBData>* list)
{
    return KVR_FindWhiteBalanceIndex(handle, list, 0);
}
int ReviewDevelopServices::FindColorModeIndex(CKVR_ImageHandle* handle, const CKVR_Data_FileList<CKVR_CMData>* list)
{
    return KVR_FindColorModeIndex(handle, list, 0);
}
int ReviewDevelopServices::GetNoiseReduction(CKVR_ImageHandle* handle, double* chroma, double* luma)
{
    return KVR_GetNoiseReduction(handle, chroma, luma);
}
void ReviewDevelopServices::SetColorSpace(CKVR_ImageHandle* handle, int code)
{
    KVR_SetColorSpace(handle, code);
}
BYTE* ReviewDevelopServices::DevelopRegionToDIB(CKVR_ImageHandle* handle, BITMAPINFOHEADER* header, int outputWidth,
                                                int outputHeight, const RECT& region, CKVR_FilterData* settings,
                                                KVRProgressCallback callback, void* user)
{
    return KVR_DevelopRegionToDIB(handle, header, outputWidth, outputHeight, region, settings, callback, user);
}
BYTE* ReviewDevelopServices::LoadPicture(const FString& path, BITMAPINFO* header)
{
    // The request is filled with the path, the caller's header and full mode, and the loader's
    // bits are returned as they come.
    CET_PictLoadRequest request;
    request.path = path;
    request.header = header;
    request.mode = PICT_MODE_FULL;
    return LoadPictBits(request);
}
CET_Dib* ReviewDevelopServices::FilterPicture(const CET_Dib* picture, const CET_FilterData* settings,
                                              KVRProgressCallback callback, void* user)
{
    // The source picture is const and the filter returns another one, which keeps the rule that a
    // shared picture is replaced, never changed.
    return CET_ImageFilter::FilterDib(picture, settings, callback, user);
}
