/*
 * Wraps one raw image file's trip through an image-processing manager as a state machine:
 * properties are read, optionally edited, written back or applied to the handle, then the image is
 * developed to a pixmap the caller reads row by row. Each public step checks m_eState, runs inside
 * Guarded so exceptions become a failed state with a message, and drives the single IPManagerData
 * m_Request through priRun, which hands it to the manager and idles until it is no longer pending.
 * Adjustments are optional values seeded with neutrals, filled from the file or from an
 * auto-adjust run and copied into the request before development. ReadProperties must come first;
 * the other steps start from kHandlePropertiesRead.
 */
#include "shell/facade/CKVR_ImageHandle.h"

#include "fileio/RawPropertyKeys.h"
#include "foundation/FColorAdjust.h"
#include "foundation/FException.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "managers/FIPMImage.h"
#include "managers/FIPManagerPool.h"
#include "shell/facade/KVR_ApplicationState.h"
#include "shell/facade/KVR_Text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <utility>

namespace {

constexpr const char* kInvalidState = "Invalid state for call.";

// The adjustments' values until the caller sets them: each one's neutral.
template <size_t... Id>
std::array<KVROptional<double>, kIPAdjustmentCount> NeutralAdjustments(std::index_sequence<Id...>)
{
    // Pack expansion: element Id starts as row Id's neutral value.
    return {KVROptional<double>(kIPAdjustments[Id].neutral)...};
}

const FPixmap* GetResultPixmapOf(const IPManagerData& request)
{
    return request.m_pResultImage ? request.m_pResultImage->GetPixmap() : nullptr;
}

void CopyBounded(const char* text, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return;
    // Truncated to outSize - 1 characters and always terminated: with outSize 4, "Canon" becomes
    // "Can".
    const size_t length = std::min(std::strlen(text), outSize - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Runs a step of the handle; an exception (out of memory, a failing
// allocation inside a manager) becomes the step's failure.
template <class Step>
int Guarded(std::string& lastError, KVRHandleState& state, bool& outOfMemory, const char* prefix, Step&& step)
{
    // Cleared on entry so a flag from an earlier step does not survive this one.
    outOfMemory = false;
    try {
        // A returning step keeps its own result and state; only a thrown exception reaches the
        // handlers below, whose order picks the most specific message.
        return step();
    } catch (const FException& e) {
        lastError = std::string(prefix) + e.GetMessage();
    } catch (const std::bad_alloc&) {
        lastError = std::string(prefix) + "Out of memory.";
        outOfMemory = true;
    } catch (const std::exception& e) {
        lastError = std::string(prefix) + e.what();
    } catch (...) {
        lastError = std::string(prefix) + "Unknown exception.";
    }
    // Every caught exception ends the same way: a failed handle, the prefixed message, and 0.
    state = kHandleFailed;
    return 0;
}

} // namespace

// A null manager means the shared pool's; the request starts fresh and pointed at the file's URL.
CKVR_ImageHandle::CKVR_ImageHandle(const FString& nativePath, FIPManager* manager)
    : m_pManager(manager ? manager : GetIPManagerPool()),
      m_Adjustments(NeutralAdjustments(std::make_index_sequence<kIPAdjustmentCount>()))
{
    NativePathToURL(nativePath, m_sURL);
    m_Request.Reset();
    m_Request.SetURL(m_sURL);
}

CKVR_ImageHandle::~CKVR_ImageHandle()
{
    // A step ended by an exception may have left the record with a manager:
    // it is stopped and collected before the record goes.
    if (m_pManager && m_Request.m_Result.IsPending()) {
        m_Request.m_Result.m_bCancel = true;
        while (m_Request.m_Result.IsPending())
            m_pManager->Idle();
    }
    // Reached only once no request is pending, so the manager no longer uses m_Request.
    ReleaseIPManager(m_pManager);
}

// ---------------------------------------------------------------------------
// Steps on the manager

bool CKVR_ImageHandle::priRun(int32_t kind, KVRProgressCallback callback, void* user, int offset)
{
    // The manager gets m_Request by pointer, so it works on the member itself. While pending, a
    // stop request becomes Cancel, Idle gives the manager time and progress is reported. The
    // return value says only whether the result failed; callers test m_bCancel themselves.
    m_Request.m_eKind = kind;
    m_Request.m_StopToken = m_StopToken;
    m_pManager->Request(&m_Request);
    while (m_Request.m_Result.IsPending()) {
        if (m_StopToken.stop_requested())
            Cancel();
        m_pManager->Idle();
        priReportProgress(callback, user, offset);
        std::this_thread::yield();
    }
    return !m_Request.m_Result.IsFailed();
}

void CKVR_ImageHandle::priReportProgress(KVRProgressCallback callback, void* user, int offset)
{
    const double progress = m_Request.m_Result.m_dProgress;
    const double interval = KVR_GetApplicationState().GetProgressInterval();
    // Reports are throttled: none without a callback, before the interval has passed since the
    // last report, or while progress is not positive.
    if (!callback || m_Stopwatch.GetElapsedSeconds() <= interval || !(progress > 0.0))
        return;
    m_Stopwatch.Stop();
    m_Stopwatch.Reset();
    m_Stopwatch.Start();
    // Progress 0.437 becomes 43.7 and is truncated to 43; the offset lets a later run continue
    // from where an earlier one stopped.
    const int percentage = static_cast<int16_t>(TruncateToInt(std::min(progress, 1000.0) * 100.0));
    // An unchanged percentage is not reported again, though the interval clock still restarts.
    if (percentage != m_iLastPercentage) {
        callback(percentage + offset, user);
        m_iLastPercentage = percentage;
    }
}

int CKVR_ImageHandle::priInvalidState()
{
    // Only the message is set; the state stays, so the caller may retry in a valid state.
    m_sLastError = kInvalidState;
    return 0;
}

int CKVR_ImageHandle::priFail(const char* prefix)
{
    m_sLastError = prefix + KVR_NarrowText(m_Request.m_Result.m_sErrorText);
    // The out-of-memory flag follows the manager's error code, so a caller can tell memory
    // failures from others.
    m_bOutOfMemory = m_Request.m_Result.m_eError == kIPErrorOutOfMemory;
    m_eState = kHandleFailed;
    return 0;
}

int CKVR_ImageHandle::ReadProperties()
{
    // A handle reads its properties once; ReloadProperties is the way to read them again.
    if (m_eState != kHandleNew)
        return priInvalidState();
    return Guarded(m_sLastError, m_eState, m_bOutOfMemory,
                   "Unable to get image properties: ", [this] { return priReadProperties(); });
}

int CKVR_ImageHandle::ReloadProperties()
{
    if (m_eState != kHandleNew && !priCanReadProperties())
        return priInvalidState();
    return Guarded(m_sLastError, m_eState, m_bOutOfMemory, "Unable to get image properties: ", [this] {
        // On a handle past kHandleNew, the old tree, the flattened pairs and the request are
        // dropped and a fresh request is set up on the same URL before reading.
        if (m_eState != kHandleNew) {
            DeletePropTree(m_Request.m_pImageProps);
            m_aPropertyPairs.clear();
            m_Request.Reset();
            m_Request.SetURL(m_sURL);
        }
        return priReadProperties();
    });
}

int CKVR_ImageHandle::priReadProperties()
{
    DeletePropTree(m_Request.m_pImageProps);
    // An empty tree the manager fills with the file's properties.
    m_Request.m_pImageProps = new FPropTree(nullptr, "MrProps");
    if (!priRun(kIPRequestProperties))
        return priFail("Unable to get image properties: ");

    const FPropTree& props = *m_Request.m_pImageProps;
    const int columns = props.GetInt(FString("COLS"), 0);
    const int rows = props.GetInt(FString("ROWS"), 0);
    // Missing COLS or ROWS read as 0, so the message then shows "(0, 0)".
    if (columns <= 0 || rows <= 0) {
        m_sLastError =
            "Image size properties are no good: (" + std::to_string(columns) + ", " + std::to_string(rows) + ")";
        m_eState = kHandleFailed;
        return 0;
    }
    m_ImageSize.Set(columns, rows);
    // Output size and crop default to the whole image until the caller changes them.
    m_OutputSize = m_ImageSize;
    m_Crop.Set(0, 0, columns, rows);
    m_aPropertyPairs.clear();
    // Flattened as key, value, key, value, in the tree's order, as ASCII.
    for (const FPropPair* pair = props.GetFirstPair(); pair; pair = pair->GetNext()) {
        m_aPropertyPairs.emplace_back(pair->m_sKey.GetAscii());
        m_aPropertyPairs.emplace_back(pair->m_sValue.GetAscii());
    }
    m_eState = kHandlePropertiesRead;
    return 1;
}

int CKVR_ImageHandle::Process(int width, int height)
{
    if (m_eState != kHandlePropertiesRead)
        return priInvalidState();
    return Guarded(m_sLastError, m_eState, m_bOutOfMemory, "Unable to process image: ", [&] {
        // A preview run: output size and crop come from the arguments, not from SetOutputSize or
        // SetCrop, and afterwards both follow the pixmap the manager produced.
        m_eState = kHandleProcessing;
        m_Request.m_OutputSize.Set(width, height);
        m_Request.m_Crop.Set(0, 0, width, height);
        m_Request.m_iColorSpace = 2;
        m_Request.m_eOutputFormat = kDisplay;
        m_eOutputFormat = kDisplay;
        m_Request.m_bDumpIntermediates = false;
        if (!priRun(kIPRequestPreview))
            return priFail("Unable to process image: ");
        const FPixmap* result = GetResultPixmapOf(m_Request);
        if (!result) {
            m_sLastError = "Unable to process image: no result picture.";
            m_eState = kHandleFailed;
            return 0;
        }
        m_eState = kHandleProcessed;
        m_OutputSize.Set(result->m_iColumns, result->m_iRows);
        m_Crop.Set(0, 0, result->m_iColumns, result->m_iRows);
        return 1;
    });
}

void CKVR_ImageHandle::priFillDevelopRequest()
{
    // Copies the handle's output size, crop, colour space, format, picture adjustments, colour
    // gains, custom neutral and white-balance text into the request.
    IPManagerData& request = m_Request;
    request.m_OutputSize = m_OutputSize;
    request.m_Crop = m_Crop;
    request.m_iColorSpace = m_ColorSpace.Get();
    request.m_eOutputFormat = m_eOutputFormat;
    for (const IPAdjustment& adjustment : kIPPictureAdjustments)
        request.*adjustment.request = m_Adjustments[adjustment.id].Get();
    request.m_ColorAdjust = m_ColorAdjust.Get();
    request.m_CustomNeutral = m_CustomNeutral.Get();
    request.m_sWBDesc = KVR_WideText(m_WhiteBalance.Get().c_str());
    request.m_bDumpIntermediates = false;
    // The colour mode and the noise strengths come from the file: a caller
    // changes them through WriteProperties.
    if (const FPropTree* props = request.m_pImageProps) {
        // Without a property tree the request's strength fields stay as they were; with one, a
        // missing key gives the row's neutral.
        for (const IPAdjustment& strength : kIPNoiseStrengths)
            request.*strength.request = props->GetDouble(FString(strength.key), strength.neutral);
    }
}

bool CKVR_ImageHandle::priRunAutoAdjust(KVRProgressCallback callback, void* user)
{
    const bool ok = priRun(kIPRequestAutoAdjust, callback, user, 0);
    // Cancellation is tested before failure, so a cancelled run reports "AutoAdjust cancelled."
    // rather than the manager's text.
    if (m_Request.m_Result.m_bCancel) {
        m_sLastError = "AutoAdjust cancelled.";
        m_eState = kHandleFailed;
        return false;
    }
    if (!ok) {
        priFail("Unable to process image: ");
        return false;
    }
    // The computed values drive the development and are what the automatic
    // getters report; sharpness stays the caller's.
    for (const IPAdjustment& adjustment : kIPAdjustments)
        if (adjustment.automatic)
            m_Adjustments[adjustment.id].Set(m_Request.*adjustment.request);
    m_ColorAdjust.Set(m_Request.m_ColorAdjust);
    return true;
}

int CKVR_ImageHandle::ComputeAutoAdjust(KVRProgressCallback callback, void* user)
{
    if (m_eState != kHandlePropertiesRead)
        return priInvalidState();
    return Guarded(m_sLastError, m_eState, m_bOutOfMemory, "Unable to process image: ", [&] {
        m_eState = kHandleProcessing;
        // Marks the handle so each later ProcessWithProgress repeats the auto-adjust run;
        // m_bAutoComputed stays false unless this run succeeds.
        m_bAutoAdjust = 1;
        m_bAutoComputed = false;
        priFillDevelopRequest();
        // Restarting the clock and clearing the last percentage makes the first report wait one
        // interval and lets any nonzero percentage through.
        m_Stopwatch.Reset();
        m_Stopwatch.Start();
        m_iLastPercentage = 0;
        if (!priRunAutoAdjust(callback, user))
            return 0;
        m_bAutoComputed = true;
        // Back to kHandlePropertiesRead, so Process or ProcessWithProgress may follow.
        m_eState = kHandlePropertiesRead;
        return 1;
    });
}

int CKVR_ImageHandle::ProcessWithProgress(KVRProgressCallback callback, void* user)
{
    if (m_eState != kHandlePropertiesRead)
        return priInvalidState();
    return Guarded(m_sLastError, m_eState, m_bOutOfMemory, "Unable to process image: ", [&] {
        m_eState = kHandleProcessing;
        m_bAutoComputed = false;
        priFillDevelopRequest();
        m_Stopwatch.Reset();
        m_Stopwatch.Start();
        m_iLastPercentage = 0;

        // The develop run uses the same request, holding whatever the auto-adjust run left in it.
        if (m_bAutoAdjust && !priRunAutoAdjust(callback, user))
            return 0;
        // If auto-adjust last reported 40, a develop progress of 30 is reported as 70.
        const int offset = m_iLastPercentage;
        m_iLastPercentage = 0;
        m_Stopwatch.Reset();
        m_Stopwatch.Start();
        if (!priRun(kIPRequestDevelop, callback, user, offset))
            return priFail("Unable to process image: ");
        // A cancelled develop run that did not fail is still turned into a failure here.
        if (m_Request.m_Result.m_bCancel) {
            m_sLastError = "Load cancelled.";
            m_eState = kHandleFailed;
            return 0;
        }
        // Success without a pixmap is still a failure.
        if (!GetResultPixmapOf(m_Request)) {
            m_sLastError = "Unable to process image: no result picture.";
            m_eState = kHandleFailed;
            return 0;
        }
        m_eState = kHandleProcessed;
        return 1;
    });
}

int CKVR_ImageHandle::WriteProperties()
{
    int result = 0;
    // Writing needs a property tree and kHandlePropertiesRead; otherwise only the message is set,
    // and the reload below still runs.
    if (m_eState != kHandlePropertiesRead || !priHasProperties()) {
        priInvalidState();
    } else {
        result = Guarded(m_sLastError, m_eState, m_bOutOfMemory, "Unable to set image properties: ", [this] {
            FPropTree& props = *m_Request.m_pImageProps;
            const auto setDouble = [this, &props](const IPAdjustment& adjustment) {
                const KVROptional<double>& value = m_Adjustments[adjustment.id];
                // Only values the handle holds are written; unset optionals leave the file's
                // values alone.
                if (value.IsSet())
                    props.SetDouble(FString(adjustment.key), value.Get());
            };
            for (const IPAdjustment& adjustment : kIPPictureAdjustments)
                setDouble(adjustment);
            if (m_ColorAdjust.IsSet()) {
                FString text;
                FormatColorAdjust(m_ColorAdjust.Get(), text);
                props.SetValue(FString(kRpColorAdjust), text);
            }
            if (m_WhiteBalance.IsSet())
                props.SetValue(FString("WB_DESC"), KVR_WideText(m_WhiteBalance.Get().c_str()));
            if (m_ColorMode.IsSet())
                props.SetValue(FString("CM_DESC"), KVR_WideText(m_ColorMode.Get().c_str()));
            for (const IPAdjustment& strength : kIPNoiseStrengths)
                setDouble(strength);
            if (priRun(kIPRequestModifyProperties))
                return 1;
            // The handle stays readable: a refused write is no broken handle.
            m_sLastError = "Unable to set image properties: " + KVR_NarrowText(m_Request.m_Result.m_sErrorText);
            return 0;
        });
    }
    // Runs in every case, so after a write the tree and pairs come back from the file; the return
    // value is still the write's.
    ReloadProperties();
    return result;
}

int CKVR_ImageHandle::ApplyFileSettings()
{
    if (m_eState != kHandlePropertiesRead || !priHasProperties())
        return priInvalidState();
    // The reverse of WriteProperties: tree values become the handle's values.
    return Guarded(m_sLastError, m_eState, m_bOutOfMemory, "Unable to apply the file's settings: ", [this] {
        const FPropTree& props = *m_Request.m_pImageProps;
        for (const IPAdjustment& adjustment : kIPAdjustments) {
            bool found = false;
            const double value = props.GetDouble(FString(adjustment.key), 0.0, &found);
            // Keys the file lacks leave the handle's value as it was.
            if (found)
                m_Adjustments[adjustment.id].Set(value);
        }
        if (const FString* text = props.GetValue(FString(kRpColorAdjust), nullptr)) {
            FDoubleTriple gains;
            ParseColorAdjust(gains, text->GetText());
            m_ColorAdjust.Set(gains);
        }
        if (const FString* text = props.GetValue(FString("WB_DESC"), nullptr))
            m_WhiteBalance.Set(KVR_NarrowText(*text));
        if (const FString* text = props.GetValue(FString("CM_DESC"), nullptr))
            m_ColorMode.Set(KVR_NarrowText(*text));
        return 1;
    });
}

// ---------------------------------------------------------------------------
// Accessors

int CKVR_ImageHandle::GetNoiseReduction(double* chroma, double* luma) const
{
    if (!priCanReadProperties() || !priHasProperties())
        return -1;
    const FPropTree& props = *m_Request.m_pImageProps;
    bool found = false;
    const int iso = props.GetInt(FString("ISO"), 0, &found);
    // No ISO, or ISO below 400 (say 200), gives 0 and leaves both outputs untouched; -1 above
    // means the properties could not be read.
    if (!found || iso < 400)
        return 0;
    const auto strength = [&props](IPAdjustmentId id) {
        return props.GetDouble(FString(kIPAdjustments[id].key), kIPAdjustments[id].neutral);
    };
    // A null output pointer is skipped; a missing strength key gives the row's neutral.
    if (chroma)
        *chroma = strength(kIPChromaNoise);
    if (luma)
        *luma = strength(kIPLumaNoise);
    return 1;
}

int CKVR_ImageHandle::GetProperty(const char* name, char* out, size_t outSize) const
{
    if (!name || !priCanReadProperties() || !priHasProperties())
        return 0;
    const FPropPair* pair = m_Request.m_pImageProps->FindPair(FString(name));
    if (!pair)
        return 0;
    // With outSize 0 nothing is written, yet the call still returns 1.
    CopyBounded(pair->m_sValue.GetAscii(), out, outSize);
    return 1;
}

int CKVR_ImageHandle::SetProperty(const char* name, const char* value)
{
    if (!name || !priCanReadProperties() || !priHasProperties())
        return 0;
    // Changes only the tree in memory; WriteProperties later sends this same tree with its
    // request. A null value is stored as empty text.
    m_Request.m_pImageProps->SetValue(FString(name), KVR_WideText(value ? value : ""));
    return 1;
}

int CKVR_ImageHandle::GetImageWidth() const
{
    return priCanReadProperties() ? m_ImageSize.width : 0;
}

int CKVR_ImageHandle::GetImageHeight() const
{
    return priCanReadProperties() ? m_ImageSize.height : 0;
}

const FPixmap* CKVR_ImageHandle::GetResultPixmap() const
{
    // Only in kHandleProcessed; after Cancel or a failure there is no pixmap to read.
    return m_eState == kHandleProcessed ? GetResultPixmapOf(m_Request) : nullptr;
}

int CKVR_ImageHandle::GetOutputWidth() const
{
    const FPixmap* result = GetResultPixmap();
    // Before development, the crop width is what the output will be.
    return result ? result->m_iColumns : static_cast<int>(m_Crop.Width());
}

int CKVR_ImageHandle::GetOutputHeight() const
{
    const FPixmap* result = GetResultPixmap();
    return result ? result->m_iRows : static_cast<int>(m_Crop.Height());
}

int CKVR_ImageHandle::GetOutputPixelType() const
{
    const FPixmap* result = GetResultPixmap();
    return result ? result->GetPixelType() : 0;
}

int CKVR_ImageHandle::GetOutputRowBytes()
{
    const FPixmap* result = GetResultPixmap();
    // Without a pixmap this records the invalid-state message and returns 0.
    return result ? result->m_iRowBytes : priInvalidState();
}

int CKVR_ImageHandle::GetOutputRow(int row, void* buffer)
{
    const FPixmap* result = GetResultPixmap();
    if (!result)
        return priInvalidState();
    // The buffer must hold m_iRowBytes bytes; a row outside 0 to rows - 1 returns 0 without
    // touching it.
    if (!buffer || row < 0 || row >= result->m_iRows)
        return 0;
    std::memcpy(buffer, result->GetRow(row), static_cast<size_t>(result->m_iRowBytes));
    return 1;
}

int CKVR_ImageHandle::GetAutoColorAdjust(double* red, double* green, double* blue) const
{
    // All three outputs are required; any null pointer gives 0 and writes nothing.
    if (!priHasAutoValues() || !red || !green || !blue)
        return 0;
    const FDoubleTriple& gains = m_ColorAdjust.Get();
    *red = gains.r;
    *green = gains.g;
    *blue = gains.b;
    return 1;
}

// ---------------------------------------------------------------------------
// Setters

void CKVR_ImageHandle::Cancel()
{
    // The state changes before the flag, so GetResultPixmap gives null at once; the manager then
    // sees the cancel flag on the request itself.
    m_eState = kHandleProcessing;
    m_Request.m_Result.m_bCancel = true;
}

void CKVR_ImageHandle::SetOutputSize(int width, int height)
{
    // Each size is cut to 16 bits: a width of 70000 becomes 4464.
    m_OutputSize.Set(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
}

void CKVR_ImageHandle::SetCrop(int x, int y, int width, int height)
{
    // Offsets and sizes are each cut to 16 bits and stored as edges: (10, 20, 100, 50) gives left
    // 10, top 20, right 110, bottom 70.
    const int left = static_cast<uint16_t>(x), top = static_cast<uint16_t>(y);
    m_Crop.Set(left, top, left + static_cast<uint16_t>(width), top + static_cast<uint16_t>(height));
}
