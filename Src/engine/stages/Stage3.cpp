/*
 * Develops the third stage of a picture from a request. ReadGreenDetailSettings reads the
 * green-detail weight and limits from the camera data, with defaults and cut-offs.
 * Stage3PictureArea moves the active image area into the stage-2 image's coordinates.
 * DevelopStage3 passes both to CropSizeRotateMore, which writes the colour and L outputs. It then
 * runs MakeLumaDetail on the L output with the scale that call returns, and crops the Rtnx image
 * the same way with CropSizeRotateMono. priProcessStage3 checks every pointer, runs DevelopStage3
 * under a cancel scope and marks the request done.
 */
#include "engine/stages/Stage3.h"

#include "engine/core/CamdataValues.h"
#include "engine/core/EngineAssert.h"
#include "engine/core/FIPEngine2.h"
#include "engine/core/GlobalLUTs.h"
#include "engine/core/RunRowBands.h"
#include "engine/geometry/CropSizeRotate.h"
#include "fileio/container/CambData.h"
#include "foundation/FPixmap.h"

#include <algorithm>

namespace {

constexpr double kDefaultGreenWeight = 0.001;
constexpr int32_t kDefaultGreenHighLimit = 200;
constexpr uint32_t kSkipGreenDetail = 2;
// From this speed on the green term would mostly sharpen noise.
constexpr double kNoGreenDetailISO = 3200.0;

} // namespace

FGreenDetailSettings ReadGreenDetailSettings(const FCamdata* camdata, double iso)
{
    FGreenDetailSettings s;
    s.dWeight = CheckedCamdataValue(CamdataGetFloat(camdata, "GreenWeight"), kCamdataCoefficient, 0.0);
    s.iHighLimit = CheckedCamdataValue<int32_t>(CamdataGetInt32(camdata, "GreenHighLimit"), kCamdataCoefficient, 0);
    s.iLowLimit = CheckedCamdataValue<int32_t>(CamdataGetInt32(camdata, "GreenLowLimit"), kCamdataCoefficient, 0);
    // When none of the three values is set (each reads as zero), the defaults give weight 0.001
    // and high limit 200; the low limit stays 0.
    if (s.iHighLimit == 0 && s.iLowLimit == 0 && s.dWeight == 0.0) {
        s.dWeight = kDefaultGreenWeight;
        s.iHighLimit = kDefaultGreenHighLimit;
    }
    // Bit value 2 of SkipStepFlags, or a speed of 3200 or more, turns only the weight off and
    // leaves the limits as read; for example ISO 6400 gives weight 0.
    if ((CamdataGetUInt32(camdata, "SkipStepFlags") & kSkipGreenDetail) != 0 || iso >= kNoGreenDetailISO)
        s.dWeight = 0.0;
    return s;
}

FIntRect Stage3PictureArea(const FCamdata* camdata, int32_t columns, int32_t rows)
{
    const FIntRect keep = CamdataGetRect(camdata, "KeepImageArea");
    const FIntRect active = CamdataGetRect(camdata, "ActiveImageArea");
    // 64-bit: the rectangles are camera data, any 32-bit value may come.
    const auto moved = [](int32_t side, int32_t by, int32_t limit) {
        // Each side is shifted by the keep area's origin and clamped to the image. For example,
        // active.left 100 and keep.left 40 give 60. A keep origin past the active side gives 0,
        // and a side past the image gives columns or rows.
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t(side) - by, 0, limit));
    };
    const FIntRect area(moved(active.left, keep.left, columns), moved(active.top, keep.top, rows),
                        moved(active.right, keep.left, columns), moved(active.bottom, keep.top, rows));
    // An empty or inverted result, such as when both rectangles are all zero, falls back to the
    // whole stage-2 image.
    if (area.right <= area.left || area.bottom <= area.top)
        return FIntRect(0, 0, columns, rows);
    return area;
}

void DevelopStage3(const FIPERequestStage3& r)
{
    const FLUT16& cubeRoot = GetCubeRootLUT();
    const FIntRect area = Stage3PictureArea(r.m_pCambData, r.m_pStage2Image->m_iColumns, r.m_pStage2Image->m_iRows);
    const FGreenDetailSettings green = ReadGreenDetailSettings(r.m_pCambData, r.m_dISO);
    const uint32_t rotation = static_cast<uint32_t>(r.m_iRotation);
    // The returned scale is needed by MakeLumaDetail, which must run after this call has filled
    // m_pOutImageL.
    const double scale = CropSizeRotateMore(r.m_pStage2Image, area, r.m_iImageWidth, r.m_iImageHeight, r.m_iOutWidth,
                                            r.m_iOutHeight, r.m_rcCrop, rotation, cubeRoot, r.m_pOutImage,
                                            r.m_pOutImageL, green.dWeight, green.iHighLimit, green.iLowLimit);
    MakeLumaDetail(r.m_pOutImageL, scale);
    CropSizeRotateMono(r.m_pStage2ImageRtnx, area, r.m_iImageWidth, r.m_iImageHeight, r.m_iOutWidth, r.m_iOutHeight,
                       r.m_rcCrop, rotation, r.m_pOutImageRtnx);
}

void FIPEngine2::priProcessStage3(FIPERequestStage3* pReq)
{
    FIPE_REQUIRE(pReq, "pReq != NULL");
    FIPE_REQUIRE(pReq->m_pCambData, "pReq->m_pCambData != NULL");
    FIPE_REQUIRE(pReq->m_pOutImage, "pReq->m_pOutImage != NULL");
    FIPE_REQUIRE(pReq->m_pOutImageL, "pReq->m_pOutImageL != NULL");
    FIPE_REQUIRE(pReq->m_pOutImageRtnx, "pReq->m_pOutImageRtnx != NULL");
    FIPE_REQUIRE(pReq->m_pStage2ImageRtnx, "pReq->m_pStage2ImageRtnx != NULL");
    FIPE_REQUIRE(pReq->m_pStage2Image, "pReq->m_pStage2Image != NULL");
    FIPE_REQUIRE(pReq->m_pTempData, "pReq->m_pTempData != NULL");
    // The outputs are not the inputs: a cancel may stop the stage between any
    // two bands (the outputs are then not done).
    const ScopedRowBandCancel cancel(pReq->GetCancelFlag());
    DevelopStage3(*pReq);
    // Reached only when DevelopStage3 returns.
    pReq->Finish(kIPStatusDone);
}
