// The output stages of the per-image worker, from the stage-2 picture to the
// delivered one: stage 3 (crop, size, quarter turns and detail), the tone
// table on the engine, the Retinex and gamma tables on this thread, stage 4
// to the requested pixel format and colour space, and the result image. Each
// follows the guarded computation of IPManager2Develop.cpp.
#include "managers/IPManager2.h"

#include "engine/analysis/Retinex.h"
#include "engine/colour/ToneLUT.h"
#include "engine/core/GlobalLUTs.h"
#include "foundation/FAssert.h"
#include "foundation/FCache.h"
#include "foundation/FImage.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "managers/DevelopSettings.h"
#include "managers/FIPMImage.h"
#include "managers/IPAdjustments.h"
#include "managers/IPMCacheEntry.h"
#include "managers/IPManager2Private.h"
#include "managers/IPManagerData.h"

#include <algorithm>
#include <cmath>

using namespace ipmanager2;

namespace {

// Indices into a pixmap entry header's m_aiGeometry words: the four edges of the clamped crop,
// then the fitted output width and height.
enum GeometryWord : int { kCropLeft, kCropTop, kCropRight, kCropBottom, kOutWidth, kOutHeight };

// Writes the crop and fitted size into the entry's header, so that RestoreGeometry can give them
// back when a later request finds this entry in the cache.
void StoreGeometry(FICacheObject* entry, const FIntRect& crop, const FIntSize& size)
{
    int32_t* words = PixmapEntryHeader(entry)->m_aiGeometry;
    words[kCropLeft] = crop.left;
    words[kCropTop] = crop.top;
    words[kCropRight] = crop.right;
    words[kCropBottom] = crop.bottom;
    words[kOutWidth] = size.width;
    words[kOutHeight] = size.height;
}

// The fitted size and clamped crop the entry was computed for; false when it
// carries none.
bool RestoreGeometry(FICacheObject* entry, IPManagerData& request)
{
    const int32_t* words = PixmapEntryHeader(entry)->m_aiGeometry;
    // A width or height of zero or below is read as no geometry stored, and the request's crop and
    // output size are then left as they are.
    if (words[kOutWidth] <= 0 || words[kOutHeight] <= 0)
        return false;
    request.m_Crop.Set(words[kCropLeft], words[kCropTop], words[kCropRight], words[kCropBottom]);
    request.m_OutputSize.Set(words[kOutWidth], words[kOutHeight]);
    return true;
}

bool IsPositiveGain(double gain)
{
    // Rejects NaN, both infinities, zero and negatives; for example 0.0 and NaN both give false.
    return std::isfinite(gain) && gain > 0.0;
}

double IsoOf(const FPropTree& props)
{
    // The capture's ISO, or 100 when the properties have no ISO key.
    return props.GetDouble(FString("ISO"), 100.0);
}

} // namespace

// ---------------------------------------------------------------------------
// State 13: stage 3

void IPManager2::priStage3Process()
{
    IPManagerData& request = *m_pCurrentRequest;
    // Cancellation is checked first, so a cancelled request allocates nothing and only finishes as
    // cancelled.
    if (request.m_Result.m_bCancel) {
        request.m_Result.Finish(kIPStatusCancelled);
        return;
    }
    const FPropTree& props = *m_pCaptureProps;
    // Degrees of turn; only 90 and 270 swap columns and rows for the engine's image size below.
    const int32_t rotation = props.GetInt(FString("ROTATION"), 0);
    const int32_t columns = props.GetInt(FString("COLS"), 0);
    const int32_t rows = props.GetInt(FString("ROWS"), 0);

    FIntSize fitted;
    // A failure here is reported as a picture with no size, and the request fails with a bad
    // parameter.
    if (!FitOutputSize(request.m_OutputSize, columns, rows, fitted)) {
        priFailCurrent(kIPErrorBadParameter, "IPManager2::priStage3Process: The picture has no size.");
        return;
    }
    // A reduced size is only logged here; it replaces the requested one further down, once the
    // crop has also passed.
    if (fitted.width != request.m_OutputSize.width)
        DebugPrintf("Reduce number of Cols in m_pCurrentRequest from %d to %d\n", request.m_OutputSize.width,
                    fitted.width);
    if (fitted.height != request.m_OutputSize.height)
        DebugPrintf("Reduce number of Rows in m_pCurrentRequest from %d to %d\n", request.m_OutputSize.height,
                    fitted.height);
    FIntRect crop;
    // The crop is clamped against the fitted size, not against the size first asked for.
    if (!ClampCropToOutput(request.m_Crop, fitted, crop)) {
        priFailCurrent(kIPErrorBadParameter, "IPManager2::priStage3Process: Cropping rectangle out of bounds.");
        return;
    }
    // Written back only after both checks pass, so a request that fails above keeps the size and
    // crop it came with.
    request.m_OutputSize = fitted;
    request.m_Crop = crop;
    // For example, a crop of (10, 20, 110, 70) gives 100 by 50 for all three stage-3 pixmaps.
    const int32_t width = crop.right - crop.left, height = crop.bottom - crop.top;

    // Three entries of one size: the RGB picture and two mono planes, for lightness and Retinex.
    // The || chain stops at the first that fails, and each call is given its own failure message.
    if (!priFindOrAllocate(m_Held.stage3, m_Labels.m_sStage3Out, FPixmap::PIXEL_48S_RGB, width, height,
                           "IPManager2::priStage3Process:Cache allocation failed on stg3 image.") ||
        !priFindOrAllocate(m_Held.stage3Lightness, m_Labels.m_sStage3OutL, FPixmap::PIXEL_16S_MONO, width, height,
                           "IPManager2::priStage3Process:Cache allocation failed on sharpL image.") ||
        !priFindOrAllocate(m_Held.stage3Retinex, m_Labels.m_sStage3OutRtnx, FPixmap::PIXEL_16S_MONO, width, height,
                           "IPManager2::priStage3Process:Cache allocation failed on rtnx image."))
        return;
    // Only the RGB entry is guarded, and that guard covers all three. When it is not got, this
    // step returns, and the message says another worker is processing.
    if (!priTryGuard(m_Held.stage3, false, "priStage3Process: waiting for someone else to process.\n"))
        return;
    // All three were found finished in the cache, so the engine is skipped and the state goes
    // straight to the tone table.
    if (IsPixmapDone(m_Held.stage3) && IsPixmapDone(m_Held.stage3Lightness) && IsPixmapDone(m_Held.stage3Retinex)) {
        priReleaseGuard();
        m_iState = kStateToneLUT;
        return;
    }
    // Stage 3 reads the stage-2 picture and its Retinex plane. The guard is released before
    // failing, so another worker is not left waiting on it.
    if (!m_Held.stage2 || !m_Held.stage2Retinex || !IsPixmapDone(m_Held.stage2)) {
        priReleaseGuard();
        priFailCurrent(kIPErrorException, "IPManager2::priStage3Process: no stage-2 image.");
        return;
    }
    // Priorities are set only when the pictures are about to be computed, not when they were found
    // finished.
    for (FICacheObject* entry : {m_Held.stage3.get(), m_Held.stage3Lightness.get(), m_Held.stage3Retinex.get()})
        entry->SetPriority(kPriorityStage3);

    FPixmapEntryHeader& header = *PixmapEntryHeader(m_Held.stage3);
    const bool romm = PixmapEntryHeader(m_Held.stage2)->m_bRommWorkingSpace;
    // The geometry is stored before the engine runs, so it sits in the header for priStage4Process
    // and for any later request that finds this entry.
    StoreGeometry(m_Held.stage3, crop, fitted);
    // The ROMM flag and the damaged-pixels flag are inherited from stage 2, and stage 4 reads the
    // ROMM flag from here.
    header.m_bRommWorkingSpace = romm;
    header.m_bPixelsDamaged = PixmapEntryHeader(m_Held.stage2)->m_bPixelsDamaged;
    // A scratch pixmap of the stage-3 width is attached only when the header has none. An existing
    // one is reused, and a failed attachment fails the request as out of memory.
    if (!header.m_pScratch && !AttachScratchPixmap(m_Held.stage3, FPixmap::PIXEL_48S_RGB, width, 5)) {
        priReleaseGuard();
        priFailCurrent(kIPErrorOutOfMemory, "IPManager2::priStage3Process:Cache allocation failed on stg3 image.");
        return;
    }

    // With a quarter turn the engine's image size swaps; for example 4000 columns by 3000 rows at
    // rotation 90 gives an image 3000 wide and 4000 high.
    const bool quarterTurn = rotation == 90 || rotation == 270;
    auto stage3 = std::make_unique<FIPERequestStage3>();
    stage3->m_pStage2Image = &PixmapOf(m_Held.stage2);
    stage3->m_pStage2ImageRtnx = &PixmapOf(m_Held.stage2Retinex);
    stage3->m_iOutWidth = fitted.width;
    stage3->m_iOutHeight = fitted.height;
    stage3->m_iImageWidth = quarterTurn ? rows : columns;
    stage3->m_iImageHeight = quarterTurn ? columns : rows;
    stage3->m_rcCrop = crop;
    stage3->m_pCambData = m_pCambData.get();
    stage3->m_pTempData = header.m_pScratch->GetPixmap();
    stage3->m_iRotation = rotation;
    stage3->m_pOutImage = header.m_pPixmap;
    stage3->m_pOutImageL = &PixmapOf(m_Held.stage3Lightness);
    stage3->m_pOutImageRtnx = &PixmapOf(m_Held.stage3Retinex);
    stage3->m_bRommWorkingSpace = romm;
    stage3->m_iPipeFlags = request.m_iPipeFlags;
    stage3->m_dISO = IsoOf(props);
    // The three stage-3 entries go with the request, and the worker moves to the state that waits
    // for the engine.
    priSendEngineRequest(std::move(stage3), {m_Held.stage3, m_Held.stage3Lightness, m_Held.stage3Retinex},
                         kStateWaitStage3);
}

// ---------------------------------------------------------------------------
// States 15 to 18: the tables

void IPManager2::priMakeToneLUT()
{
    IPManagerData& request = *m_pCurrentRequest;
    if (request.m_Result.m_bCancel) {
        request.m_Result.Finish(kIPStatusCancelled);
        return;
    }
    // The tone curve divides by the gains.
    const FDoubleTriple& gains = request.m_ColorAdjust;
    // The gains are checked before any table is allocated, so a zero, negative or non-finite gain
    // fails the request without touching the cache.
    if (!IsPositiveGain(gains.r) || !IsPositiveGain(gains.g) || !IsPositiveGain(gains.b)) {
        priFailCurrent(kIPErrorBadParameter, "IPManager2::priMakeToneLUT: Color adjust gains must be positive.");
        return;
    }
    if (!priFindOrAllocateLUT(m_Held.toneLUT, m_Labels.m_sToneLUT, true,
                              "IPManager2::priMakeToneLUT:Cache allocation failed."))
        return;
    if (!priTryGuard(m_Held.toneLUT, true, "priMakeToneLUT: waiting for someone else to process.\n"))
        return;
    FLUTEntryHeader& header = *LUTEntryHeader(m_Held.toneLUT);
    // A table found finished skips the engine and moves on to the Retinex table.
    if (IsEntryDone(header.m_bDone)) {
        priReleaseGuard();
        m_iState = kStateRetinexLUT;
        return;
    }
    m_Held.toneLUT->SetPriority(kPriorityLUT);

    const FPropTree& props = *m_pCaptureProps;
    auto tone = std::make_unique<FIPERequestGenerateToneLUT>();
    tone->m_pToneLUT = header.m_pTable;
    // Each adjustment that has a tone-request member is copied into it from the request through
    // member pointers; the others are skipped.
    for (const IPAdjustment& adjustment : kIPAdjustments)
        if (adjustment.input.tone)
            tone.get()->*adjustment.input.tone = request.*adjustment.request;
    tone->m_adColorGain = request.m_ColorAdjust;
    // The stage-3 picture may be absent, in which case null is passed to the engine.
    tone->m_pStage3Image = m_Held.stage3 ? &PixmapOf(m_Held.stage3) : nullptr;
    tone->m_iPipeFlags = request.m_iPipeFlags;
    tone->m_dISO = IsoOf(props);
    tone->m_dContrastCompensation = ColorModeContrastCompensation(m_pCambData.get(), props);
    tone->m_bModelToneOffsets = UsesModelToneOffsets(props);
    priSendEngineRequest(std::move(tone), {m_Held.toneLUT}, kStateWaitToneLUT);
}

// One step serves two states. With retinex true it builds the Retinex gain table and moves on to
// the gamma table; with false it builds the gamma table and moves on to stage 4. Both are built on
// this thread, not on the engine.
void IPManager2::priMakeLUTInPlace(bool retinex)
{
    IPManagerData& request = *m_pCurrentRequest;
    if (request.m_Result.m_bCancel) {
        request.m_Result.Finish(kIPStatusCancelled);
        return;
    }
    // A reference to the held lock, so that the allocation below fills m_Held itself.
    FCacheEntryLock& entry = retinex ? m_Held.retinexLUT : m_Held.gammaLUT;
    if (!priFindOrAllocateLUT(entry, retinex ? m_Labels.m_sRtnxLUT : m_Labels.m_sGammaLUT, false,
                              retinex ? "IPManager2::priMakeRetinexLUT:Cache allocation failed."
                                      : "IPManager2::priMakeGammaLUT:Cache allocation failed."))
        return;
    if (!priTryGuard(entry, true,
                     retinex ? "priMakeRtnxLUT: waiting for someone else to process.\n"
                             : "priMakeGammaLUT: waiting for someone else to process.\n"))
        return;
    FLUTEntryHeader& header = *LUTEntryHeader(entry);
    // Built only when not yet done, while holding the guard. The done flag is set after filling,
    // so a worker that later finds the entry done sees a complete table.
    if (!IsEntryDone(header.m_bDone)) {
        entry->SetPriority(kPriorityLUT);
        FLUT16 table(header.m_pTable, kLUTEntries);
        if (retinex)
            MakeRetinexGainLUT(table, request.m_dFillLight, 256);
        else
            // Stage 4 converts to the output colour space itself; its gamma
            // table is always the working one.
            MakeGammaLUT(table, 11, 16);
        SetEntryDone(header.m_bDone, true);
    }
    priReleaseGuard();
    m_iState = retinex ? kStateGammaLUT : kStateStage4;
}

// ---------------------------------------------------------------------------
// States 19 and 21: stage 4 and the result

void IPManager2::priStage4Process()
{
    IPManagerData& request = *m_pCurrentRequest;
    if (request.m_Result.m_bCancel) {
        request.m_Result.Finish(kIPStatusCancelled);
        return;
    }
    // All six inputs, three pictures and three tables, must still be held; any missing one fails
    // the request.
    if (!m_Held.stage3 || !m_Held.stage3Lightness || !m_Held.stage3Retinex || !m_Held.toneLUT || !m_Held.retinexLUT ||
        !m_Held.gammaLUT) {
        priFailCurrent(kIPErrorException, "IPManager2::priStage4Process: a stage-3 image or a table is missing.");
        return;
    }
    // A stage 3 found in the cache gives the fitted geometry back too.
    RestoreGeometry(m_Held.stage3, request);
    // Stage 4 takes its size from the stage-3 pixmap and its pixel type from the requested output
    // format.
    const FPixmap& stage3 = PixmapOf(m_Held.stage3);
    if (!priFindOrAllocate(m_Held.stage4, m_Labels.m_sStage4Out, PixelTypeOfOutputFormat(request.m_eOutputFormat),
                           stage3.m_iColumns, stage3.m_iRows, "IPManager2::priStage4Process:Cache allocation failed."))
        return;
    if (!priTryGuard(m_Held.stage4, false, "priStage4Process: waiting for someone else to process.\n"))
        return;
    // A finished stage 4 found in the cache skips the engine and goes to completion.
    if (IsPixmapDone(m_Held.stage4)) {
        priReleaseGuard();
        m_iState = kStateCompleteDevelop;
        return;
    }
    m_Held.stage4->SetPriority(kPriorityStage4);
    FPixmapEntryHeader& stage3Header = *PixmapEntryHeader(m_Held.stage3);
    // So that a stage 4 found in the cache gives it back as well.
    std::copy(std::begin(stage3Header.m_aiGeometry), std::end(stage3Header.m_aiGeometry),
              PixmapEntryHeader(m_Held.stage4)->m_aiGeometry);
    // The damaged-pixels flag travels on from stage 3 to stage 4, and from there to the result.
    PixmapEntryHeader(m_Held.stage4)->m_bPixelsDamaged = stage3Header.m_bPixelsDamaged;

    auto stage4 = std::make_unique<FIPERequestStage4>();
    stage4->m_pStage3Image = &stage3;
    stage4->m_pStage3ImageL = &PixmapOf(m_Held.stage3Lightness);
    stage4->m_pStage3ImageRtnx = &PixmapOf(m_Held.stage3Retinex);
    stage4->m_pOutImage = &PixmapOf(m_Held.stage4);
    stage4->m_pToneLUT = LUTEntryHeader(m_Held.toneLUT)->m_pTable;
    stage4->m_pRtnxLUT = LUTEntryHeader(m_Held.retinexLUT)->m_pTable;
    stage4->m_pGammaLUT = LUTEntryHeader(m_Held.gammaLUT)->m_pTable;
    // Copies, through member pointers, the request's adjustments that have a stage-4 member, as
    // for the tone table.
    for (const IPAdjustment& adjustment : kIPAdjustments)
        if (adjustment.input.stage4)
            stage4.get()->*adjustment.input.stage4 = request.*adjustment.request;
    stage4->m_iColorSpace = request.m_iColorSpace;
    // The working-space flag comes from the stage-3 header, which copied it from stage 2.
    stage4->m_bRommWorkingSpace = stage3Header.m_bRommWorkingSpace;
    stage4->m_pCambData = m_pCambData.get();
    stage4->m_iPipeFlags = request.m_iPipeFlags;
    priSendEngineRequest(std::move(stage4), {m_Held.stage4}, kStateWaitStage4);
}

void IPManager2::priCompleteDevelop()
{
    IPManagerData& request = *m_pCurrentRequest;
    if (!IsPixmapDone(m_Held.stage4)) {
        priFailCurrent(kIPErrorException, "IPManager2::priCompleteDevelop: no developed image.");
        return;
    }
    // The stage-4 header's geometry overwrites the request's crop and size, so the check below
    // compares the picture with the geometry it was actually made for.
    RestoreGeometry(m_Held.stage4, request);
    // A picture of another shape than the one displayed would be drawn and
    // saved squashed: an error, never a result.
    const FPixmap& picture = PixmapOf(m_Held.stage4);
    const FPropTree& props = *m_pCaptureProps;
    // The pixmap must match the crop in both directions, and the output size must keep the
    // capture's shape by COLS and ROWS.
    if (picture.m_iColumns != request.m_Crop.Width() || picture.m_iRows != request.m_Crop.Height() ||
        !HasPictureShape(request.m_OutputSize, props.GetInt(FString("COLS"), 0), props.GetInt(FString("ROWS"), 0))) {
        priFailCurrent(kIPErrorException,
                       "IPManager2::priCompleteDevelop: The developed picture is not the size asked for.");
        return;
    }
    request.m_Result.m_bPixelsDamaged = PixmapEntryHeader(m_Held.stage4)->m_bPixelsDamaged;
    // The result image wraps the stage-4 entry. Any earlier result image is released before it is
    // replaced, so the request holds only one.
    FIPMImage* image = new FIPMCommon::Image(m_Held.stage4);
    if (request.m_pResultImage)
        request.m_pResultImage->Release();
    request.m_pResultImage = image;
    m_Held.stage4.reset(); // the image holds a lock of its own
    // Progress is set to complete before finishing, and the worker goes idle.
    request.m_Result.m_dProgress = 1.0;
    request.m_Result.Finish(kIPStatusDone);
    m_iState = kStateIdle;
}
