/*
 * Implements the flat facade: each function tests its handle or list reader for null, forwards to
 * CKVR_ImageHandle or KVRPropsReader, and turns a null into the neutral result (0, null, "" or
 * -1). A handle is built only for a file whose first four bytes, read as a little-endian word,
 * equal PDXB_MAGIC. KVR_OpenHandle adds the property read and destroys the handle again when that
 * read fails. Exceptions from allocation or construction are caught and become null.
 * KVR_GetAutoFilterData turns the handle's automatic gains and adjustments into a settings record,
 * and KVR_ProgressTrampoline passes the engine's progress on to a caller's callback, cancelling
 * the handle when it answers 0.
 */
#include "shell/facade/KVR_Manager.h"

#include "fileio/container/PdxbImageIO.h"
#include "foundation/FColorAdjust.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPixmap.h"
#include "foundation/FValueTypes.h"
#include "shell/facade/CKVR_Data_FileList.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/KVRPropsReader.h"
#include "shell/facade/KVR_Adjustments.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace {

// A readable regular file that starts with the raw container's magic.
bool IsReadableRawFile(const FString& nativePath)
{
    // Any exception from the path conversion, the open or the read is reported as "not a raw file"
    // and does not escape the C-style interface.
    try {
        FString url;
        if (!NativePathToURL(nativePath, url))
            return false;
        FIFile* file = OpenFileByURL(url, FIFile::OPEN_READ);
        if (!file)
            return false;
        uint8_t magic[4] = {};
        const int64_t got = file->Read(magic, sizeof magic);
        // Closed before the test; the bytes are already in the local array.
        file->Close();
        // The bytes are assembled with byte 0 lowest, so the test does not depend on the host's
        // byte order. A file shorter than four bytes fails on the count before the word is
        // compared.
        return got == sizeof magic && (uint32_t(magic[0]) | uint32_t(magic[1]) << 8 | uint32_t(magic[2]) << 16 |
                                       uint32_t(magic[3]) << 24) == PDXB_MAGIC;
    } catch (...) {
        return false;
    }
}

// A bad_alloc, or a throw from the reader's constructor, becomes the null the header promises for
// a lack of memory.
KVRPropsReader* CreateReader(const char16_t* nativePath, KVRPropsReader::ListKind kind)
{
    try {
        return new KVRPropsReader(FString(nativePath), kind);
    } catch (...) {
        return nullptr;
    }
}

// Shared by both lists' next functions. With a null reader the key stays empty, so out still
// receives a descriptor, built from "".
const FPropPair* NextDescriptor(const KVRPropsReader* reader, const FPropPair* pair, char* out)
{
    std::string key;
    const FPropPair* next = reader ? reader->GetNext(pair, key) : nullptr;
    if (out)
        KVR_CopyDescriptor(out, key.c_str());
    return next;
}

} // namespace

// ---- Handles

CKVR_ImageHandle* KVR_CreateHandle(const char16_t* nativePath)
{
    // Refused before an FString is built from a null pointer.
    if (!nativePath)
        return nullptr;
    const FString path(nativePath);
    // The magic test runs before construction, so a file that is not a raw file never becomes a
    // handle.
    if (!IsReadableRawFile(path))
        return nullptr;
    try {
        return new CKVR_ImageHandle(path);
    } catch (...) {
        return nullptr;
    }
}

void KVR_DestroyHandle(CKVR_ImageHandle* handle)
{
    delete handle;
}

int KVR_ReadProperties(CKVR_ImageHandle* handle)
{
    return handle ? handle->ReadProperties() : 0;
}

CKVR_ImageHandle* KVR_OpenHandle(const char16_t* nativePath)
{
    // A handle whose property read fails is destroyed here, so the caller gets either a handle
    // with its properties read or null.
    CKVR_ImageHandle* handle = KVR_CreateHandle(nativePath);
    if (handle && !KVR_ReadProperties(handle)) {
        KVR_DestroyHandle(handle);
        return nullptr;
    }
    return handle;
}

void KVR_CloseHandle(CKVR_ImageHandle* handle)
{
    // Closing is the same as destroying; there is no separate release step.
    KVR_DestroyHandle(handle);
}

void KVR_ReloadProperties(CKVR_ImageHandle* handle)
{
    if (handle)
        handle->ReloadProperties();
}

int KVR_WriteProperties(CKVR_ImageHandle* handle)
{
    return handle ? handle->WriteProperties() : 0;
}

int KVR_ApplyFileSettings(CKVR_ImageHandle* handle)
{
    return handle ? handle->ApplyFileSettings() : 0;
}

int KVR_Process(CKVR_ImageHandle* handle, int width, int height)
{
    // The height is narrowed to 16 bits: 70000 becomes 70000 - 65536 = 4464.
    return handle ? handle->Process(width, static_cast<uint16_t>(height)) : 0;
}

int KVR_ProcessWithProgress(CKVR_ImageHandle* handle, KVRProgressCallback callback, void* user)
{
    return handle ? handle->ProcessWithProgress(callback, user) : 0;
}

void KVR_Cancel(CKVR_ImageHandle* handle)
{
    if (handle)
        handle->Cancel();
}

void KVR_SetStopToken(CKVR_ImageHandle* handle, std::stop_token token)
{
    if (handle)
        handle->SetStopToken(std::move(token));
}

const char* KVR_GetLastError(const CKVR_ImageHandle* handle)
{
    // A null handle gives a literal empty string.
    return handle ? handle->GetLastError().c_str() : "";
}

int KVR_GetImageWidth(const CKVR_ImageHandle* handle)
{
    return handle ? handle->GetImageWidth() : 0;
}

int KVR_IsPictureDamaged(const CKVR_ImageHandle* handle)
{
    return handle && handle->IsPictureDamaged() ? 1 : 0;
}

int KVR_IsOutOfMemory(const CKVR_ImageHandle* handle)
{
    return handle && handle->IsOutOfMemory() ? 1 : 0;
}

int KVR_GetImageHeight(const CKVR_ImageHandle* handle)
{
    return handle ? handle->GetImageHeight() : 0;
}

int KVR_GetOutputWidth(const CKVR_ImageHandle* handle)
{
    return handle ? handle->GetOutputWidth() : 0;
}

int KVR_GetOutputHeight(const CKVR_ImageHandle* handle)
{
    return handle ? handle->GetOutputHeight() : 0;
}

int KVR_GetOutputRowBytes(CKVR_ImageHandle* handle)
{
    return handle ? handle->GetOutputRowBytes() : 0;
}

int KVR_GetOutputRow(CKVR_ImageHandle* handle, int row, void* buffer)
{
    return handle ? handle->GetOutputRow(row, buffer) : 0;
}

int KVR_GetOutputPixelFormat(const CKVR_ImageHandle* handle)
{
    // Maps the engine's pixel types to the codes 1, 2 and 3 named in the header; any other type
    // gives 0.
    switch (handle ? handle->GetOutputPixelType() : 0) {
    case FPixmap::PIXEL_24_RGB:
        return 1;
    case FPixmap::PIXEL_32_BGRA:
        return 2;
    case FPixmap::PIXEL_48_RGB:
        return 3;
    default:
        return 0;
    }
}

void KVR_SetOutputFormat(CKVR_ImageHandle* handle, int flag48)
{
    if (handle)
        handle->SetOutputFormat(flag48);
}

int KVR_SetOutputSize(CKVR_ImageHandle* handle, int width, int height)
{
    if (!handle)
        return 0;
    // SetOutputSize returns nothing, so the 1 only says the handle was non-null; the size is not
    // checked here.
    handle->SetOutputSize(width, height);
    return 1;
}

int KVR_SetCrop(CKVR_ImageHandle* handle, int x, int y, int width, int height)
{
    if (!handle)
        return 0;
    handle->SetCrop(x, y, width, height);
    return 1;
}

int KVR_SetColorAdjust(CKVR_ImageHandle* handle, double red, double green, double blue)
{
    if (!handle)
        return 0;
    handle->SetColorAdjust(red, green, blue);
    return 1;
}

// Generates void forwarders that do nothing for a null handle.
#define KVR_FORWARD_SETTER(Name, Type)                    \
    void KVR_##Name(CKVR_ImageHandle* handle, Type value) \
    {                                                     \
        if (handle)                                       \
            handle->Name(value);                          \
    }
KVR_FORWARD_SETTER(SetExposure, double)
KVR_FORWARD_SETTER(SetShadow, double)
KVR_FORWARD_SETTER(SetContrast, double)
KVR_FORWARD_SETTER(SetHighlight, double)
KVR_FORWARD_SETTER(SetSaturation, double)
KVR_FORWARD_SETTER(SetSharpness, double)
KVR_FORWARD_SETTER(SetFillLight, double)
KVR_FORWARD_SETTER(SetChromaNoise, double)
KVR_FORWARD_SETTER(SetLumaNoise, double)
KVR_FORWARD_SETTER(SetColorSpace, int)
KVR_FORWARD_SETTER(SetWhiteBalance, const char*)
KVR_FORWARD_SETTER(SetColorMode, const char*)
#undef KVR_FORWARD_SETTER

void KVR_EnableAutoAdjust(CKVR_ImageHandle* handle)
{
    if (handle)
        handle->EnableAutoAdjust();
}

// Generates getters that return 0 for a null handle without touching *value.
#define KVR_FORWARD_AUTO_GETTER(Name)                             \
    int KVR_##Name(const CKVR_ImageHandle* handle, double* value) \
    {                                                             \
        return handle ? handle->Name(value) : 0;                  \
    }
KVR_FORWARD_AUTO_GETTER(GetAutoExposure)
KVR_FORWARD_AUTO_GETTER(GetAutoShadow)
KVR_FORWARD_AUTO_GETTER(GetAutoContrast)
KVR_FORWARD_AUTO_GETTER(GetAutoHighlight)
KVR_FORWARD_AUTO_GETTER(GetAutoSaturation)
KVR_FORWARD_AUTO_GETTER(GetAutoFillLight)
#undef KVR_FORWARD_AUTO_GETTER

int KVR_GetAutoColorAdjust(const CKVR_ImageHandle* handle, double* red, double* green, double* blue)
{
    return handle ? handle->GetAutoColorAdjust(red, green, blue) : 0;
}

int KVR_GetAutoFilterData(const CKVR_ImageHandle* handle, CKVR_FilterData* settings)
{
    // Start as neutral gains.
    double red = 1, green = 1, blue = 1;
    // The record is left as it was when there are no automatic gains, as the header promises.
    if (!handle || !settings || !handle->GetAutoColorAdjust(&red, &green, &blue))
        return 0;
    int cyan = 0, magenta = 0, yellow = 0;
    // The gains become colour-compensation densities.
    ColorGainToCMY(red, green, blue, cyan, magenta, yellow);
    settings->m_nCyan = cyan;
    settings->m_nMagenta = magenta;
    settings->m_nYellow = yellow;
    // What the automatic adjustment does not compute (sharpness) is 0.
    for (const KVRAdjustment& adjustment : kKVRPictureAdjustments) {
        double value = 0;
        // An adjustment the automatic pass does not compute keeps 0. The getter's result is
        // ignored.
        if (adjustment.Core().automatic)
            handle->GetAutoAdjustment(adjustment.id, &value);
        // The automatic value is stored truncated (x 100 per the header): 0.537 gives 53.
        adjustment.FieldOf(*settings) = adjustment.TruncatedFieldOf(value);
    }
    // Only the adjustments, the densities and this flag change; white balance, colour mode and
    // noise fields keep their values.
    settings->m_nAuto = 1;
    return 1;
}

int KVR_GetProperty(const CKVR_ImageHandle* handle, const char* name, char* out, size_t outSize)
{
    return handle ? handle->GetProperty(name, out, outSize) : 0;
}

int KVR_SetProperty(CKVR_ImageHandle* handle, const char* name, const char* value)
{
    return handle ? handle->SetProperty(name, value) : 0;
}

int KVR_GetNoiseReduction(const CKVR_ImageHandle* handle, double* chroma, double* luma)
{
    // -1 for a null handle keeps it apart from the handle's own results.
    return handle ? handle->GetNoiseReduction(chroma, luma) : -1;
}

// ---- Progress

int KVR_ProgressTrampoline(int percentage, void* context)
{
    auto* progress = static_cast<KVRProgressContext*>(context);
    // No context or no callback means "go on" (1).
    if (!progress || !progress->callback)
        return 1;
    const int result = progress->callback(percentage, progress->user);
    // A 0 cancels the handle and is also returned, so the engine's own loop stops.
    if (result == 0)
        KVR_Cancel(progress->handle);
    return result;
}

// ---- Camera lists

KVRPropsReader* KVR_CreateColorModeList(const char16_t* nativePath)
{
    // The two list constructors differ only in the list kind they give the reader.
    return CreateReader(nativePath, KVRPropsReader::kColorModes);
}

KVRPropsReader* KVR_CreateIlluminantList(const char16_t* nativePath)
{
    return CreateReader(nativePath, KVRPropsReader::kIlluminants);
}

void KVR_DeleteColorModeList(KVRPropsReader* reader)
{
    // Deleting a null reader does nothing.
    delete reader;
}

void KVR_DeleteIlluminantList(KVRPropsReader* reader)
{
    delete reader;
}

const FPropPair* KVR_GetFirstColorMode(const KVRPropsReader* reader)
{
    return reader ? reader->GetFirst() : nullptr;
}

const FPropPair* KVR_GetFirstIlluminant(const KVRPropsReader* reader)
{
    return reader ? reader->GetFirst() : nullptr;
}

const FPropPair* KVR_GetNextColorMode(const KVRPropsReader* reader, const FPropPair* pair, char* out)
{
    return NextDescriptor(reader, pair, out);
}

const FPropPair* KVR_GetNextIlluminant(const KVRPropsReader* reader, const FPropPair* pair, char* out)
{
    return NextDescriptor(reader, pair, out);
}
