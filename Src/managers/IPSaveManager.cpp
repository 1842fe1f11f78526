/*
 * Saves a developed picture through a state machine that each Idle call advances. Request checks
 * the caller's request, then holds it, and each time slice runs the current state. A state either
 * waits on the one reusable sub-request sent to the worker or moves to the next state. In order,
 * the states open a temporary file and a JPEG or TIFF line writer, fetch the picture's properties,
 * develop and write a thumbnail, write tags and profile, then develop and write the rows strip by
 * strip before committing the file. A state ends the save by leaving the held result no longer
 * pending; priEndRequest then releases the sub-request, properties, writer and temporary file.
 */
#include "managers/IPSaveManager.h"

#include "engine/colour/ColorSpaces.h"
#include "engine/colour/TransformColor.h"
#include "fileio/RawPropertyKeys.h"
#include "fileio/codecs/FJPEGLineWriter.h"
#include "foundation/FTemporaryOutputFile.h"
#include "fileio/codecs/FTiffLineWriter.h"
#include "foundation/FAssert.h"
#include "foundation/FColorAdjust.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "managers/FIPMImage.h"
#include "managers/IPAdjustments.h"
#include "managers/RequestHold.h"
#include "managers/TimeSlicedLoop.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Slice length handed to RunTimeSlice on each Idle call.
constexpr double kSliceSeconds = 0.02;
constexpr int32_t kFileTypeTIFF = 1;
constexpr int32_t kFileTypeJPEG = 2;
// Side of the square thumbnail asked for, and the pixel count SaveThumbnailSize aims at otherwise.
constexpr int32_t kThumbnailSquare = 160;
constexpr double kThumbnailPixels = 21800;
// A TIFF file keeps the thumbnail's rows, each padded to four bytes as the
// develop delivers them, behind a 40-byte header in one block of at most
// 65535 bytes.
constexpr int64_t kMaxThumbnailBlockPixelBytes = 65535 - 40;

// The profile's bytes; empty when it cannot be had.
std::vector<uint8_t> ProfileBytes(int32_t colorSpace)
{
    // Stays empty when the profile cannot be opened or serialized, which priWriteProfile treats as
    // a missing profile.
    std::vector<uint8_t> bytes;
    cmsHPROFILE profile = OpenColorSpaceProfile(colorSpace);
    if (!profile)
        return bytes;
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only asks lcms for the size; the second fills the
    // buffer, and if it fails the bytes are cleared.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    // The profile is closed on every path once it has been opened.
    cmsCloseProfile(profile);
    return bytes;
}

// True for an empty string; any UTF-16 unit at or above 0x80, or a '?', makes it false.
bool IsSevenBitWithoutQuestionMark(const FString& text)
{
    for (char16_t unit : text.View())
        if (unit >= 0x80 || unit == u'?')
            return false;
    return true;
}

// Returns the first failing check's message, or null when the request can be saved; since the
// checks run in order, a JPEG asked for in 48-bit gets the JPEG message.
const char* RequestProblem(const IPManagerData& request)
{
    const FIntRect& crop = request.m_Crop;
    const FIntSize& size = request.m_OutputSize;
    if (request.m_iFileType != kFileTypeTIFF && request.m_iFileType != kFileTypeJPEG)
        return "IPSaveManager: unknown file type.";
    if (request.m_eOutputFormat != kRGB24 && request.m_eOutputFormat != kRGB48)
        return "IPSaveManager: unknown output format.";
    if (request.m_iFileType == kFileTypeJPEG && request.m_eOutputFormat != kRGB24)
        return "IPSaveManager: a JPEG file holds 24-bit pixels only.";
    if (request.m_sOutputPath.GetLength() == 0)
        return "IPSaveManager: no output file.";
    if (size.width <= 0 || size.height <= 0)
        return "IPSaveManager: the output size is empty.";
    // For output 100 x 80, the crop (0,0,100,80) passes, while right 101 or right equal to left
    // fails.
    if (crop.left < 0 || crop.top < 0 || crop.right <= crop.left || crop.bottom <= crop.top ||
        crop.right > size.width || crop.bottom > size.height)
        return "IPSaveManager: the cropping rectangle is empty or outside the output size.";
    return nullptr;
}

} // namespace

FIntSize SaveThumbnailSize(int32_t columns, int32_t rows)
{
    if (columns <= 0 || rows <= 0)
        return FIntSize();
    // The square is kept while ratio times 25600 stays within 21800, i.e. ratio up to about 0.85;
    // 6000 x 4000 gives 0.667 x 25600 = 17067, so 160 x 160.
    const double ratio = double(std::min(columns, rows)) / std::max(columns, rows);
    if (ratio * kThumbnailSquare * kThumbnailSquare <= kThumbnailPixels)
        return FIntSize(kThumbnailSquare, kThumbnailSquare);
    const double aspect = double(columns) / rows;
    // Width solves width x width/aspect = 21800 and is truncated; height is rounded to nearest.
    int32_t width = int32_t(std::sqrt(aspect * kThumbnailPixels));
    int32_t height = int32_t(width / aspect + 0.5);
    // 21800 pixels fill the block without the rows' padding: a narrow
    // picture (a turned one, say) would overflow it and fail its save.
    const auto blockBytes = [](int32_t w, int32_t h) { return int64_t(h) * ((int64_t(w) * 3 + 3) & ~int64_t{3}); };
    // For 1000 x 900: aspect 1.111 gives 155 x 140, whose rows pad from 465 to 468 bytes, so 65520
    // > 65495; width 154 gives 139 rows of 464 bytes = 64496, which fits. Width never drops below
    // 1.
    while (width > 1 && blockBytes(width, height) > kMaxThumbnailBlockPixelBytes) {
        --width;
        height = int32_t(width / aspect + 0.5);
    }
    return FIntSize(width, height);
}

FString SaveSettingModeText(int32_t settingMode, const FString& settingName)
{
    // Only a custom mode can carry the setting name, and only when the name passes
    // IsSevenBitWithoutQuestionMark; otherwise it gets the generic custom text.
    switch (settingMode) {
    case kIPSettingModeAutomatic:
        return FString("Auto Setting Mode");
    case kIPSettingModeCustom:
        if (settingName.GetLength() > 0 && IsSevenBitWithoutQuestionMark(settingName)) {
            FString text("Custom: ");
            text += settingName;
            return text;
        }
        return FString("Custom Setting Mode");
    case kIPSettingModeRawFile:
        return FString("KVR Setting Mode");
    default:
        return FString("Unknown Setting Mode");
    }
}

// Null without a worker or when the allocation fails; the caller owns the returned manager.
FIPManager* CreateSaveManager(FIPManager* worker)
{
    if (!worker)
        return nullptr;
    return new (std::nothrow) IPSaveManager(worker);
}

IPSaveManager::IPSaveManager(FIPManager* worker) : m_pWorker(worker) {}

// A pending request is finished as cancelled before cleanup cancels and drains any sub-request
// still with the worker.
IPSaveManager::~IPSaveManager()
{
    if (m_pRequest && m_pRequest->m_Result.IsPending())
        m_pRequest->m_Result.Finish(kIPStatusCancelled);
    m_pRequest = nullptr;
    priSaveCleanup();
}

// Every refusal fails the caller's result and leaves nothing held. Only an accepted request is
// stored, marked pending and given its first slice at once.
void IPSaveManager::Request(IPManagerData* request)
{
    if (!request)
        return;
    IPRequestResult& result = request->m_Result;
    if (m_pRequest) {
        result.Fail(kIPErrorBusy, "IPSaveManager is busy.");
        return;
    }
    if (request->m_eKind != kIPRequestSave) {
        result.Fail(kIPErrorUnsupportedRequest, "IPSaveManager can only handle save requests.");
        return;
    }
    // kDisplay is refused with its own message before RequestProblem's general format check.
    if (request->m_eOutputFormat == kDisplay) {
        result.Fail(kIPErrorBadParameter, "IPSaveManager: Cannot save with an output format of kDisplay");
        return;
    }
    if (const char* problem = RequestProblem(*request)) {
        result.Fail(kIPErrorBadParameter, problem);
        return;
    }
    m_pRequest = request;
    m_iState = kStateBegin;
    result.Begin(kIPStatusPending);
    Idle();
}

void IPSaveManager::Idle()
{
    if (!m_pRequest)
        return;
    // A caller's cancellation reaches the strip being developed at once.
    const IPRequestResult& held = m_pRequest->m_Result;
    if ((held.m_eStatus == kIPStatusCancelled || held.m_bCancel) && m_SubRequest.m_Result.IsPending())
        m_SubRequest.m_Result.m_bCancel = true;
    // The work runs after the cancel flag has been passed on, so the worker sees it in this same
    // call.
    priProcessIdle();
}

// RunTimeSlice gets the slice length, the state, a test that a request is still held, and the step
// to repeat. Any exception from a state fails the request and releases everything.
void IPSaveManager::priProcessIdle()
{
    try {
        RunTimeSlice(
            kSliceSeconds, m_iState, [this] { return m_pRequest != nullptr; },
            [this] {
                priRunState(m_iState);
                // Ending here makes the held-request test false, so no state runs after a result
                // has become final.
                if (m_pRequest && !m_pRequest->m_Result.IsPending())
                    priEndRequest();
            });
    } catch (...) {
        if (m_pRequest)
            m_pRequest->m_Result.FailWithCaughtException("IPSaveManager::priProcessIdle");
        priEndRequest();
    }
}

// Each state advances m_iState, returns to be retried on a later call, or leaves the result no
// longer pending; the idle and unknown states fail the request so that the loop ends it.
void IPSaveManager::priRunState(int state)
{
    switch (state) {
    case kStateBegin:
        return priSaveBegin();
    case kStateRequestProperties:
        return priSaveRequestProperties();
    case kStateWaitProperties:
        return priSaveWaitProperties();
    case kStateCreateThumbnail:
        return priSaveCreateThumbnail();
    case kStateWriteProperties:
        return priSaveWriteProperties();
    case kStateRequestStrip:
        return priSaveRequestStrip();
    case kStateWriteStrip:
        return priSaveWriteStrip();
    case kStateFinish:
        return priSaveFinish();
    case kStateIdle:
        DebugPrintf("IPSaveManager: Someone left the a request open and the state machine in the Idle state.");
        return priFail(kIPErrorException, "IPSaveManager: request left open in the idle state.");
    default:
        DebugPrintf("IPSaveManager: IPSaveManager in an invalid state.");
        return priFail(kIPErrorException, "IPSaveManager: IPSaveManager in an invalid state.");
    }
}

// Does nothing when no request is held.
void IPSaveManager::priFail(int32_t error, const char* text)
{
    if (m_pRequest)
        m_pRequest->m_Result.Fail(error, text);
}

void IPSaveManager::priEndRequest()
{
    // Cleared before cleanup so that the slice loop's test fails from here on.
    m_pRequest = nullptr;
    m_iState = kStateIdle;
    priSaveCleanup();
}

void IPSaveManager::priCopyHeldRequest()
{
    // Reset before the copy so nothing from an earlier step comes along. The result is cleared so
    // no old status remains, and the cancel flag read beforehand is restored. Progress -1 reads as
    // 0 in priSaveWriteProperties.
    m_SubRequest.Reset();
    m_SubRequest.CopyRequestFrom(*m_pRequest);
    const bool cancel = m_pRequest->m_Result.m_bCancel;
    m_SubRequest.m_Result.Clear();
    m_SubRequest.m_Result.m_dProgress = -1.0;
    m_SubRequest.m_Result.m_bCancel = cancel;
}

// True when no sub-request is pending; otherwise the held request fails with busyText.
bool IPSaveManager::priSubRequestFree(const char* busyText)
{
    if (!m_SubRequest.m_Result.IsPending())
        return true;
    priFail(kIPErrorException, busyText);
    return false;
}

// On anything but done, the sub-request's whole result replaces the held one, keeping only the
// held progress. A cancelled strip therefore leaves the save cancelled at its last progress.
bool IPSaveManager::priSubRequestDone()
{
    const IPRequestResult& sub = m_SubRequest.m_Result;
    if (sub.m_eStatus == kIPStatusDone)
        return true;
    IPRequestResult& result = m_pRequest->m_Result;
    const double progress = result.m_dProgress;
    result = sub;
    result.m_dProgress = progress;
    // A sub-request that ended in no final state still ends the save.
    if (result.m_eStatus != kIPStatusCancelled && result.m_eStatus != kIPStatusError)
        result.Fail(kIPErrorException, "IPSaveManager: a develop request ended without a result.");
    return false;
}

// ---------------------------------------------------------------------------
// States

void IPSaveManager::priSaveBegin()
{
    IPManagerData& request = *m_pRequest;
    const FIntRect& crop = request.m_Crop;
    // The file's height is the crop's height and its width the crop's width; the writer writes to
    // the temporary file's URL, never straight to the output path.
    m_iTotalRows = crop.bottom - crop.top;
    m_iRowsWritten = 0;
    m_pOutputFile = std::make_unique<FTemporaryOutputFile>(request.m_sOutputPath);
    if (request.m_iFileType == kFileTypeJPEG)
        m_pWriter =
            std::make_unique<FJPEGLineWriter>(m_pOutputFile->GetURL(), request.m_iQuality, request.m_bAccurateDCT);
    else
        m_pWriter = std::make_unique<FTiffLineWriter>(m_pOutputFile->GetURL(), false);
    m_pWriter->SetDimensions(crop.right - crop.left, m_iTotalRows, PixelTypeOfOutputFormat(request.m_eOutputFormat));
    request.m_Result.m_dProgress = 0.0;
    m_iState = kStateRequestProperties;
}

void IPSaveManager::priSaveRequestProperties()
{
    if (!priSubRequestFree("IPSaveManager::priSaveRequestProperties: IP Manager is busy!"))
        return;
    // Reset so that only the kind and the source URL are sent; the properties need none of the
    // save's settings.
    m_SubRequest.Reset();
    m_SubRequest.m_eKind = kIPRequestProperties;
    m_SubRequest.SetURL(m_pRequest->m_sURL);
    m_pWorker->Request(&m_SubRequest);
    m_iState = kStateWaitProperties;
}

void IPSaveManager::priSaveWaitProperties()
{
    if (m_SubRequest.m_Result.IsPending())
        return;
    if (!priSubRequestDone())
        return;
    // The properties are cloned because the sub-request is reset in later states; any earlier tree
    // is deleted first.
    DeletePropTree(m_pProps);
    m_pProps = m_SubRequest.m_pImageProps->Clone();
    m_iColumns = m_pProps->GetInt(FString("COLS"), 0);
    m_iRows = m_pProps->GetInt(FString("ROWS"), 0);
    // A picture without COLS or ROWS cannot size the thumbnail, so the save fails here.
    if (m_iColumns <= 0 || m_iRows <= 0) {
        priFail(kIPErrorBadParameter, "IPSaveManager::priSaveWaitProperties: the picture has no size.");
        return;
    }
    m_iState = kStateCreateThumbnail;
}

void IPSaveManager::priSaveCreateThumbnail()
{
    if (!priSubRequestFree("IPSaveManager::priSaveCreateThumbnail: IP Manager is busy!"))
        return;
    // The whole picture is developed in sRGB 24-bit at the thumbnail size, with a crop covering
    // all of it; the save's other settings come along through the copy.
    const FIntSize size = SaveThumbnailSize(m_iColumns, m_iRows);
    priCopyHeldRequest();
    m_SubRequest.m_iColorSpace = kColorSpaceSRGB;
    m_SubRequest.m_eOutputFormat = kRGB24;
    m_SubRequest.m_eKind = kIPRequestDevelop;
    m_SubRequest.m_OutputSize = size;
    m_SubRequest.m_Crop.Set(0, 0, size.width, size.height);
    m_pWorker->Request(&m_SubRequest);
    m_iState = kStateWriteProperties;
}

void IPSaveManager::priSaveWriteProperties()
{
    IPManagerData& request = *m_pRequest;
    // The thumbnail fills the first half of the progress: a sub-request at 0.4 shows 0.2, and its
    // -1 start shows 0.
    request.m_Result.m_dProgress = 0.5 * std::max(0.0, m_SubRequest.m_Result.m_dProgress);
    if (m_SubRequest.m_Result.IsPending())
        return;
    if (!priSubRequestDone())
        return;
    FIPMImage* thumbnail = m_SubRequest.m_pResultImage;
    if (!thumbnail || !thumbnail->GetPixmap()) {
        priFail(kIPErrorException, "IPSaveManager::priSaveWriteProperties: the thumbnail has no picture.");
        return;
    }
    // The thumbnail is written before the tags and the profile.
    m_pWriter->WriteThumbnail(thumbnail->GetPixmap());
    m_SubRequest.Reset(); // releases the thumbnail

    // The picture's own properties are overwritten with the software name and version, colour
    // space, adjustments, colour adjustment, setting mode and quality, then written as tags.
    FPropTree& props = *m_pProps;
    char version[64];
    FormatVersionString(request.m_Version, version, sizeof version);
    FString software = request.m_sSoftwareName;
    software += version;
    props.SetValue(FString(kRpSoftware), software);
    props.SetValue(FString(kRpMNSoftware), software);
    props.SetInt(FString(kRpColorSpace), request.m_iColorSpace);
    // Each entry pairs a property key with a pointer to a request member, so each adjustment is
    // stored under its key.
    for (const IPAdjustment& adjustment : kIPAdjustments)
        props.SetDouble(FString(adjustment.key), request.*adjustment.request);
    FString colorAdjust;
    FormatColorAdjust(request.m_ColorAdjust, colorAdjust);
    props.SetValue(FString(kRpColorAdjust), colorAdjust);
    props.SetValue(FString(kRpSettingMode), SaveSettingModeText(request.m_iSettingMode, request.m_sSettingName));
    props.SetInt(FString(kRpQuality), request.m_iQuality);
    m_pWriter->WriteTags(props);

    // A missing profile may fail the request here; the state then stays put, and the loop ends the
    // request.
    priWriteProfile();
    if (!request.m_Result.IsPending())
        return;
    DeletePropTree(m_pProps);
    m_iState = kStateRequestStrip;
}

void IPSaveManager::priWriteProfile()
{
    const IPManagerData& request = *m_pRequest;
    // A JPEG in sRGB gets no embedded profile.
    if (request.m_iFileType == kFileTypeJPEG && request.m_iColorSpace == kColorSpaceSRGB)
        return;
    const std::vector<uint8_t> profile =
        IsOutputColorSpace(request.m_iColorSpace) ? ProfileBytes(request.m_iColorSpace) : std::vector<uint8_t>();
    if (!profile.empty()) {
        m_pWriter->WriteProfile(uint32_t(profile.size()), profile.data());
        return;
    }
    // With no profile bytes, the file goes on without one only when the request allows it.
    if (!request.m_bAllowNoProfile)
        priFail(kIPErrorProfileMissing, "IPSaveManager::priSaveWriteProperties: Color profile missing.");
}

void IPSaveManager::priSaveRequestStrip()
{
    if (!priSubRequestFree("IPSaveManager::priSaveRequestStrip: IP Manager is busy!"))
        return;
    const IPManagerData& request = *m_pRequest;
    // A held save stays in this state (tests); a cancel goes on with the strip, which ends cancelled.
    if (!request.m_Result.m_bCancel && IsRequestHeld())
        return;
    priCopyHeldRequest();
    m_SubRequest.m_eKind = kIPRequestDevelop;
    // Strips are at most 500 rows: a 1200-row crop gives 500, 500 and 200.
    m_iStripRows = std::min(m_iTotalRows - m_iRowsWritten, kSaveStripRows);
    const int32_t top = request.m_Crop.top + m_iRowsWritten;
    const int32_t end = top + m_iStripRows;
    // There are no context rows above a strip whose top is within the first two rows.
    m_iTopMargin = top < kSaveStripMargin ? 0 : kSaveStripMargin;
    // The rows left below the strip, counted as the crop's height counts them:
    // a difference below 0 (a crop not at the top) wraps round to "plenty".
    m_iBottomMargin = uint32_t(m_iTotalRows - end) < uint32_t(kSaveStripMargin) ? 0 : kSaveStripMargin;
    // Only top and bottom change; left and right come from the copied crop. With crop top 0, 500
    // rows written and 1200 in total, rows 498 to 1001 are developed.
    m_SubRequest.m_Crop.top = top - m_iTopMargin;
    m_SubRequest.m_Crop.bottom = end + m_iBottomMargin;
    m_pWorker->Request(&m_SubRequest);
    m_iState = kStateWriteStrip;
}

void IPSaveManager::priSaveWriteStrip()
{
    if (m_SubRequest.m_Result.IsPending())
        return;
    if (!priSubRequestDone())
        return;
    IPManagerData& request = *m_pRequest;
    const FPixmap* strip = m_SubRequest.m_pResultImage ? m_SubRequest.m_pResultImage->GetPixmap() : nullptr;
    const int32_t pixelType = PixelTypeOfOutputFormat(request.m_eOutputFormat);
    // The develop fits the output size to the picture's shape: a size that
    // does not fit it gives strips that cannot fill the file.
    if (!strip || strip->GetPixelType() != pixelType ||
        strip->m_iColumns != request.m_Crop.right - request.m_Crop.left ||
        strip->m_iRows < m_iTopMargin + m_iStripRows) {
        priFail(kIPErrorBadParameter,
                "IPSaveManager::priSaveWriteStrip: the developed strip does not match the cropping rectangle.");
        return;
    }
    // Only the strip's own rows are written, after skipping the top context rows; the bottom
    // context rows are dropped.
    for (int32_t y = m_iTopMargin; y < m_iTopMargin + m_iStripRows; ++y)
        m_pWriter->WriteLine(strip->GetRow(y), pixelType);
    m_iRowsWritten += m_iStripRows;
    m_SubRequest.Reset(); // releases the strip
    // The strips fill progress from 0.5 to 0.98: 500 of 1200 rows gives 0.5 + 0.48 x 0.4167 = 0.7.
    request.m_Result.m_dProgress = 0.5 + 0.48 * m_iRowsWritten / m_iTotalRows;
    m_iState = m_iRowsWritten < m_iTotalRows ? kStateRequestStrip : kStateFinish;
}

void IPSaveManager::priSaveFinish()
{
    m_pWriter.reset(); // finishes and closes the file
    // The file is committed only after the writer has closed it, so the file put in place is
    // complete.
    m_pOutputFile->Commit();
    m_pOutputFile.reset();
    m_pRequest->m_Result.m_dProgress = 1.0;
    // Done makes the slice loop call priEndRequest, which releases what is left.
    m_pRequest->m_Result.Finish(kIPStatusDone);
    m_iState = kStateIdle;
}

void IPSaveManager::priSaveCleanup()
{
    // The worker holds the sub-request until it has ended.
    if (m_SubRequest.m_Result.IsPending()) {
        // The worker is idled until it ends the cancelled sub-request, which blocks the caller for
        // that long.
        m_SubRequest.m_Result.m_bCancel = true;
        while (m_SubRequest.m_Result.IsPending())
            m_pWorker->Idle();
    }
    m_SubRequest.Reset();
    DeletePropTree(m_pProps);
    // An unfinished file is removed by its writer and by the temporary file.
    m_pWriter.reset();
    m_pOutputFile.reset();
}
