/*
 * Runs the fourth stage: the stage-3 colour, L and Rtnx images go through
 * FPixelProc2::ProcessToOutput into m_pOutImage. The request's tone, Rtnx and gamma tables are
 * wrapped as views, and a saturation matrix is built from m_dSaturation. The working space is
 * ProPhoto when the ROMM flag is set and sRGB otherwise.
 */
#include "engine/stages/Stage4.h"

#include "engine/colour/ColorSpaces.h"
#include "engine/colour/TransformColor.h"
#include "engine/core/EngineAssert.h"
#include "engine/core/FIPEngine2.h"
#include "engine/core/RunRowBands.h"

namespace {

// Entries in each table, one per 16-bit value; the tone table holds three such tables back to
// back.
constexpr uint32_t kTableSize = 65536;

} // namespace

ColorMatrix3x3 MakeSaturationMatrix(double saturation)
{
    // Each row sums to one, since diagonal + 2 × offDiagonal = 1, so greys stay unchanged.
    // Saturation 0 gives the identity, and 3 gives -0.5 off the diagonal and 2 on it.
    const double offDiagonal = saturation / -6;
    const double diagonal = 1 - 2 * offDiagonal;
    return {
        {diagonal, offDiagonal, offDiagonal, offDiagonal, diagonal, offDiagonal, offDiagonal, offDiagonal, diagonal}};
}

int32_t Stage4WorkingSpace(bool rommWorkingSpace)
{
    return rommWorkingSpace ? kColorSpaceProPhoto : kColorSpaceSRGB;
}

void FIPEngine2::priProcessStage4(FIPERequestStage4* pReq)
{
    FIPE_REQUIRE(pReq, "pReq != NULL");
    FIPE_REQUIRE(pReq->m_pOutImage, "pReq->m_pOutImage != NULL");
    FIPE_REQUIRE(pReq->m_pStage3Image, "pReq->m_pStage3Image != NULL");
    FIPE_REQUIRE(pReq->m_pStage3ImageL, "pReq->m_pStage3ImageL != NULL");
    FIPE_REQUIRE(pReq->m_pStage3ImageRtnx, "pReq->m_pStage3ImageRtnx != NULL");
    FIPE_REQUIRE(pReq->m_pToneLUT, "pReq->m_pToneLUT != NULL");
    FIPE_REQUIRE(pReq->m_pRtnxLUT, "pReq->m_pRtnxLUT != NULL");
    FIPE_REQUIRE(pReq->m_pGammaLUT, "pReq->m_pGammaLUT != NULL");

    // Views of the request's tables; they stay the caller's.
    int16_t* tone = const_cast<int16_t*>(pReq->m_pToneLUT);
    // m_pToneLUT must hold 3 × 65536 values; the three channel tables start at offsets 0, 65536
    // and 131072.
    const FLUT16RGB toneLUT(tone, tone + kTableSize, tone + 2 * kTableSize, kTableSize);
    const FLUT16 retinexLUT(const_cast<int16_t*>(pReq->m_pRtnxLUT), kTableSize);
    const FLUT16 gammaLUT(const_cast<int16_t*>(pReq->m_pGammaLUT), kTableSize);

    // The output is not an input: a cancel may stop the stage between any two bands.
    const ScopedRowBandCancel cancel(pReq->GetCancelFlag());
    FPixelProc2::ProcessToOutput(pReq->m_pStage3Image, pReq->m_pStage3ImageL, pReq->m_pStage3ImageRtnx,
                                 pReq->m_dSharpness, toneLUT, retinexLUT, MakeSaturationMatrix(pReq->m_dSaturation),
                                 gammaLUT, Stage4WorkingSpace(pReq->m_bRommWorkingSpace), pReq->m_iColorSpace,
                                 pReq->m_pOutImage);
    pReq->Finish(kIPStatusDone);
}
