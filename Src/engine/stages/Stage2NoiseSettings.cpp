/*
 * Builds the stage-2 denoise and FIR settings from camera-data entries, each with a default and
 * most of them range-checked, falling back to the default when defective. GetNewDenoiseSettings
 * fills the base values from the white balance and the capture ISO. CompleteNoiseModelSettings
 * then multiplies several of those values by the gains and the user's chroma and luma strengths,
 * so it must run after GetNewDenoiseSettings. GetFIRParameters chooses its reference proportions
 * by camera class and thresholds on c; for most classes the camera data can override them.
 */
#include "engine/stages/Stage2NoiseSettings.h"

#include "engine/core/CamdataValues.h"
#include "engine/stages/Stage2Calibration.h"
#include "fileio/container/CambData.h"
#include "foundation/FAssert.h"

#include <algorithm>
#include <cmath>

namespace {

// Used whole when ColorNoiseModel is missing or defective. Elements 0-2 are scaled as variances,
// 3-5 as slopes, and 6-8 pass through unscaled in CompleteNoiseModelSettings.
constexpr float kDefaultColorNoiseModel[9] = {6.3861f, 5.1706f, 5.3139f, 0.0046f, 0.0044f, 0.004f, 0, 0, 0};
// The fallback for IntensityNoiseModel; each element is later multiplied by
// fResidualAnisoDiffScaleNM.
const FDoubleTriple kDefaultIntensityNoiseModel(9.2094, 0.0075, 0);

// A float setting; its default also when defective.
float Float(const FCamdata* camdata, const char* name, float defaultValue)
{
    return CheckedCamdataValue(CamdataGetFloatDefault(camdata, name, defaultValue), kCamdataCoefficient, defaultValue);
}

// The same where 0 also takes the default.
float NonZeroFloat(const FCamdata* camdata, const char* name, float defaultValue)
{
    const float v = Float(camdata, name, defaultValue);
    // A stored 0 counts as absent, so a camera data entry can never set one of these parameters to
    // zero.
    return v != 0.0f ? v : defaultValue;
}

// An int16 setting; its default also when defective.
int32_t Int16(const FCamdata* camdata, const char* name, const CamdataRange& range, int32_t defaultValue)
{
    // The int16 value is widened to int32 before the range check, so the default is returned when
    // the value lies outside range.
    return CheckedCamdataValue<int32_t>(CamdataGetInt16Default(camdata, name, defaultValue), range, defaultValue);
}

// The strength factor with the user's setting logged when out of range.
double LoggedStrengthFactor(double s, double minimum, double maximum, const char* format)
{
    // The negated test also catches NaN. The setting is logged but still passed on, where
    // NoiseStrengthFactor clamps it.
    if (!(s >= 0.0 && s <= 1.0))
        DebugPrintf(format, s);
    return NoiseStrengthFactor(s, minimum, maximum);
}

// Any float matrix of nine elements that are not defective.
bool ReadColorNoiseModel(const FCamdata* camdata, float (&out)[9])
{
    const CambMatrix* m = camdata ? camdata->GetMatrix("ColorNoiseModel") : nullptr;
    // Only a float matrix of exactly nine elements qualifies; any other type or count gives false.
    if (m == nullptr || m->iType != CAMB_MATRIX_FLOAT || m->pData == nullptr || m->ElementCount() != 9)
        return false;
    std::copy_n(static_cast<const float*>(m->pData), 9, out);
    // out is already overwritten when this returns false, so the caller replaces all nine values.
    return std::all_of(std::begin(out), std::end(out), [](float v) { return kCamdataCoefficient.Holds(v); });
}

} // namespace

void ClearNoiseModels(NewDenoiseSettings& settings)
{
    // Only the colour noise model is cleared; afIntensityNoiseModel is left as it was.
    std::fill(std::begin(settings.afColorNoiseModel), std::end(settings.afColorNoiseModel), 0.0f);
}

void GetNewDenoiseSettings(NewDenoiseSettings& s, const FCamdata* camdata, bool tungstenWB, float captureISO)
{
    // Tungsten light or an ISO above 400 picks the stronger defaults: down-sampling by 4 instead
    // of 2, and one residual iteration instead of none.
    const bool strong = tungstenWB || captureISO > 400.0f;
    s.iDownSampleFactor = CamdataGetInt16Default(camdata, "DownSampleFactor", strong ? 4 : 2);
    // The radius becomes an odd window: the default radius 5 gives 11.
    s.iWindowSize = 2 * Int16(camdata, "BilateralFilterRadius", kCamdataFilterRadius, 5) + 1;
    // Only the low byte decides, so a stored 0x100 turns the kernel off.
    s.bSubSampleKernel = (CamdataGetInt16Default(camdata, "SubSampleKernel", 1) & 0xFF) != 0;
    s.fNoiseScaling = Float(camdata, "NoiseScaling", 0.5f);
    s.fEdgeMapScale = Float(camdata, "EdgeMapScale", 0.5f);
    s.fLocalMeanDecay = Float(camdata, "LocalMeanDecay", 0.9f);
    s.iLocalMeanIters = Int16(camdata, "LocalMeanIters", kCamdataIterations, 1);
    s.iDarkNeutralizeLow = CamdataGetInt16Default(camdata, "DarkNeutralizeLow", 2);
    s.iDarkNeutralizeHigh = CamdataGetInt16Default(camdata, "DarkNeutralizeHigh", 50);
    s.iResidualAnisoDiffIters = Int16(camdata, "ResidualAnisoDiffIters2", kCamdataIterations, strong ? 1 : 0);
    s.iNoiseModelDiffIters = 1;
    s.iResidualAnisoDiffK = CamdataGetInt16Default(camdata, "ResidualAnisoDiffK2", 2);
    s.fAnisoLambda = Float(camdata, "AnisoLambda", 0.25f);
    float scaleNM = 1.0f;
    // The comparisons are exact, so ISO 400 gives 0.75 under tungsten or 0.25 otherwise. ISO 800
    // without tungsten gives 0.75, and any other ISO, such as 401, gives 1.
    if (captureISO == 400.0f)
        scaleNM = tungstenWB ? 0.75f : 0.25f;
    else if (captureISO == 800.0f && !tungstenWB)
        scaleNM = 0.75f;
    s.fResidualAnisoDiffScaleNM = Float(camdata, "ResidualAnisoDiffScaleNM", scaleNM);
    s.fResidualEpsilon = Float(camdata, "ResidualEpsilon", 5.0f);
    s.fResidualScaling = Float(camdata, "ResidualScaling", 1.0f);
    s.fWBMixing = Float(camdata, "WBMixing", 0.5f);
    s.fMatrixMixing = Float(camdata, "MatrixMixing", 0.5f);
}

// Piecewise linear through (0, minimum), (0.5, 1) and (1, maximum). For example, s = 0.25 with
// minimum 4 gives 0.5 + 0.5 x 4 = 2.5, and s = 0.75 with maximum 0.02 gives 0.01 + 0.5 = 0.51. NaN
// or a negative s gives minimum, and s above 1 gives maximum.
double NoiseStrengthFactor(double s, double minimum, double maximum)
{
    if (std::isnan(s) || s < 0.0)
        return minimum;
    if (s < 0.5)
        return 2.0 * s + (1.0 - 2.0 * s) * minimum;
    if (s <= 1.0)
        return 2.0 * (s - 0.5) * maximum + (1.0 - 2.0 * (s - 0.5));
    return maximum;
}

void CompleteNoiseModelSettings(NewDenoiseSettings& s, const FCamdata* camdata, const NoiseModelInputs& in)
{
    float model[9];
    if (!ReadColorNoiseModel(camdata, model))
        std::copy(std::begin(kDefaultColorNoiseModel), std::end(kDefaultColorNoiseModel), model);
    const double rc = in.dClampedGainRatio, sg = in.dSensorGain;
    for (int i = 0; i < 3; ++i) {
        // Variances scale with the square of each gain and slopes with the gain itself, rounded to
        // float after each step. For example, rc = 2 and sg = 1 make the variance 4 times larger
        // and the slope 2 times larger.
        float variance = float(double(model[i]) * rc * rc);
        variance = float(double(variance) * sg * sg);
        float slope = float(double(model[3 + i]) * rc);
        slope = float(double(slope) * sg);
        // Under tungsten the per-channel white-balance multipliers are left out of the model.
        if (!in.bTungstenWB) {
            variance = float(double(variance) * in.multipliers[i] * in.multipliers[i]);
            slope = float(double(slope) * in.multipliers[i]);
        }
        s.afColorNoiseModel[i] = variance;
        s.afColorNoiseModel[3 + i] = slope;
        s.afColorNoiseModel[6 + i] = model[6 + i];
    }

    // With the default bounds, a chroma strength of 0 multiplies fNoiseScaling by 4 and a strength
    // of 1 multiplies it by 0.02.
    const double chroma = LoggedStrengthFactor(in.dChromaNoise, Float(camdata, "MinNoiseScalingFactor", 4.0f),
                                               Float(camdata, "MaxNoiseScalingFactor", 0.02f),
                                               "BAD ChromaNoiseSetting = %g; Should be between 0 and 1\n");
    s.fNoiseScaling = float(s.fNoiseScaling * chroma);
    // A chroma strength above 0.751 forces down-sampling by 4, whatever the camera data set.
    if (in.dChromaNoise > 0.751)
        s.iDownSampleFactor = 4;

    const double luma = LoggedStrengthFactor(in.dLumaNoise, Float(camdata, "MinAnisoDiffScaleNMFactor", 0.5f),
                                             Float(camdata, "MaxAnisoDiffScaleNMFactor", 2.0f),
                                             "BAD LumaNoiseSetting = %g; Should be between 0 and 1\n");
    s.fResidualAnisoDiffScaleNM = float(s.fResidualAnisoDiffScaleNM * luma);

    // Uses the same luma strength as above but does not log it a second time.
    const double residual = NoiseStrengthFactor(in.dLumaNoise, Float(camdata, "MinResidualScalingFactor", 1.0f),
                                                Float(camdata, "MaxResidualScalingFactor", 0.75f));
    s.fResidualScaling = float(s.fResidualScaling * residual);

    const FDoubleTriple intensity =
        ReadStage2VectorOr(camdata, "IntensityNoiseModel", kCamdataCoefficient, kDefaultIntensityNoiseModel);
    for (int i = 0; i < 3; ++i)
        s.afIntensityNoiseModel[i] = float(intensity[i] * s.fResidualAnisoDiffScaleNM);
}

FIRParameters GetFIRParameters(const FCamdata* camdata, int cameraClass, double c)
{
    FIRParameters p;
    if (cameraClass == 1 || cameraClass == 3) {
        p.fProportionLocalMeanRef = c <= 1200 ? 0.00093f : 0.000846f;
        p.fProportionLocalMeanEdgeRef = c > 600 ? 0.000846f : 0.001606f;
        p.fProportionLocalMeanImgWithEdgeRef = c > 1200 ? 0.008455f : (c > 600 ? 0.012682f : 0.016064f);
        p.fLocality = c > 1200 ? 2.0f : (c > 600 ? 1.5f : 1.0f);
    } else {
        p.fProportionLocalMeanRef =
            NonZeroFloat(camdata, "FIR_ProportionLocalMeanRef", c > 2400 ? 0.008f : (c > 1200 ? 0.001f : 0.0011f));
        p.fProportionLocalMeanEdgeRef =
            NonZeroFloat(camdata, "FIR_ProportionLocalMeanEdgeRef", c > 600 ? 0.001f : 0.0019f);
        p.fProportionLocalMeanImgWithEdgeRef =
            NonZeroFloat(camdata, "FIR_ProportionLocalMeanImgWithEdgeRef",
                         c > 2400 ? 0.015f : (c > 1200 ? 0.01f : (c > 600 ? 0.015f : 0.019f)));
        p.fLocality =
            NonZeroFloat(camdata, "FIR_Locality", c > 2400 ? 3.0f : (c > 1200 ? 2.0f : (c > 600 ? 1.5f : 1.0f)));
    }
    p.fScaleFactorEdgeRef = NonZeroFloat(camdata, "FIR_ScaleFactorEdgeRef", 5.0f);
    p.fScaleFactorLocalMeanEdgeRef = NonZeroFloat(camdata, "FIR_ScaleFactorLocalMeanEdgeRef", 7.0f);
    const uint32_t iterations =
        CheckedCamdataValue<uint32_t>(CamdataGetUInt16(camdata, "FIR_Iterations", nullptr), kCamdataIterations, 0);
    // A missing, zero or out-of-range iteration count becomes 1, so at least one iteration always
    // runs.
    p.iIterations = uint16_t(iterations == 0 ? 1 : iterations);
    p.fSigmoidOffset = NonZeroFloat(camdata, "FIR_SigmoidOffset", 0.55f);
    p.fEdgeMapExponent = NonZeroFloat(camdata, "FIR_EdgeMapExponent", 0.7f);
    return p;
}
