/*
 * Runs stage 2 of a development in place on the stage-1 working image, a signed 48-bit RGB pixmap,
 * as a resumable sequence of numbered steps. DevelopStage2 first checks the images, then
 * Stage2Machine::Run resumes or restarts the saved state and fills the settings p once through
 * PrepareStage2. It then loops: observer, cancel check, progress, the step's work, an optional
 * dump, and the move to the next step. Each step keeps its position in the request's resume words,
 * so a cancelled call can carry on between steps. The public helpers size the temporary buffer,
 * turn steps into progress fractions, name and write dumps, and derive bad-pixel and highlight
 * thresholds.
 */
#include "engine/stages/Stage2.h"

#include "engine/analysis/AutoWB_ChromaWt.h"
#include "engine/core/CamdataValues.h"
#include "engine/analysis/CalculateAutoAdjustSettings.h"
#include "engine/chroma/ChromaBlur.h"
#include "engine/colour/ColorSpaces.h"
#include "engine/corrections/CorrectionKernels.h"
#include "engine/noise/SpotRemoval.h"
#include "engine/core/EngineAssert.h"
#include "engine/core/FIPEngine2.h"
#include "engine/noise/FIRNoiseReduction.h"
#include "engine/core/GlobalLUTs.h"
#include "engine/chroma/HighlightNeutralization.h"
#include "engine/noise/NoiseModelDenoise.h"
#include "engine/corrections/ReplaceBadPixels.h"
#include "engine/analysis/Retinex.h"
#include "engine/core/RowBandLoop.h"
#include "engine/chroma/SharpenRed.h"
#include "engine/stages/Stage2Calibration.h"
#include "engine/stages/Stage2NoiseSettings.h"
#include "engine/stages/Stage2Preparation.h"
#include "engine/analysis/SubsampledColorAverage.h"
#include "fileio/codecs/FTiffLineWriter.h"
#include "fileio/container/CambData.h"
#include "foundation/FAssert.h"
#include "foundation/FException.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using WorkingPixmap = FPixmapTemplate<FPixelClass48SRGB>;
using MonoPixmap = FPixmapTemplate<FPixelClass16SMono>;

// Progress weight of each step index; step 14 does no work.
constexpr double kStepWeights[kStage2StepCount] = {1.502, 0.001, 0.255, 0.25,  0.584, 0,     5.0,   0,     1.5,
                                                   2.214, 0.453, 10.0,  1.709, 2.225, 0.001, 0.075, 0.071, 0.001};
// Dump names indexed by step 0 to 16. A "DoNotDump" entry makes Stage2DumpName return an empty
// name, so that step writes no file.
constexpr const char* kDumpNames[17] = {
    "CorrectionProcess", "ReplaceBadPixels", "SharpenRed",      "NeutralizeHighlight", "Despeckle1",     "DoNotDump",
    "NewDenoise",        "DoNotDump",        "ChromaBlurSmall", "ChromaBlur1",         "ColorTransform", "DoNotDump",
    "DoNotDump",         "DoNotDump",        "DoNotDump",       "DoNotDump",           "DoNotDump",
};
// Indexed by p.iIlluminantIndex from 0 to 5. A valid index picks its name here and overrides the
// one found through the white-balance list.
constexpr const char* kSpatialGainNames[6] = {"SpatialGain_Sunlight",    "SpatialGain_Shade",
                                              "SpatialGain_Overcast",    "SpatialGain_Incandescent",
                                              "SpatialGain_Fluorescent", "SpatialGain_Flash"};
// The reference handed to every chroma weight table, the same in all three channels.
constexpr double kChromaReference = 0.8;
// Limits passed to CorrectColorRowKeep, used only on the colour-transform path that also writes
// the pre-matrix image for the FIR reduction.
constexpr int32_t kFIRLowLimit = -500;
constexpr int32_t kFIRHighLimit = 24000;

// Indices into request.m_ResumeState.m_aWords. The step word is shared with FIPEResumeState. Row,
// pass and spare hold a step's own position, and Run zeroes them after every completed step.
enum ResumeWord : int {
    kWordStep = FIPEResumeState::kWordStep,
    kWordRow = 2,
    kWordPass = 3,
    kWordSpare = 4,
};

// Reports a failed test through AssertionFailed under the engine's name, with the source line and
// the text of the test.
void Check(bool holds, int line, const char* test)
{
    if (!holds)
        AssertionFailed("FIPEngine2", line, test, 0, 0);
}

FDoubleTriple ChromaReference()
{
    return FDoubleTriple(kChromaReference);
}

// The product of two truncated factors, held to the int range: they come from
// camera data and from the exposure's gains.
int32_t SaturatedProduct(int32_t a, int32_t b)
{
    // The product is formed in double, so two large factors such as 100000 × 100000 give an exact
    // 1e10 before TruncateToInt bounds it, with no int overflow.
    return TruncateToInt(double(a) * double(b));
}

// True only when all nine entries are exactly 0. The matrix readers below take this as a sign that
// a read gave nothing usable.
bool IsZero(const ColorMatrix3x3& m)
{
    return std::all_of(std::begin(m.m), std::end(m.m), [](double v) { return v == 0.0; });
}

// A spatial gain table, possibly the product with the shading table.
struct GainTable {
    // Products with the shading table. When present, the table's m_pTable is pointed at this
    // buffer, so product must stay alive as long as the table is read.
    std::vector<float> product;
    std::unique_ptr<CamdataRGBTable> table;
    const CamdataRGBTable* Get() const { return table.get(); }
};

// The state of one stage-2 call. It holds the request, the observer and the camera data. W and H
// come from the working image, words aliases the resume words, and p is filled in Run before any
// step runs.
class Stage2Machine {
public:
    // The cast relies on CheckImages having confirmed that the stage-1 image is of type
    // PIXEL_48S_RGB with positive size.
    Stage2Machine(FIPERequestStage2& request, const Stage2StepObserver& observer)
        : r(request), m_Observer(observer), camdata(request.m_pCambData),
          image(static_cast<WorkingPixmap*>(request.m_pStage1Image)), W(image->m_iColumns), H(image->m_iRows),
          words(request.m_ResumeState.m_aWords)
    {
    }

    void Run();

private:
    // Each returns false when the step stopped on the cancel flag (it has saved
    // its position, or on an abandon reported the images spoiled, and the
    // stage ends cancelled).
    bool RunStepUnlessAbandoned(int step);
    // Dispatches one step index to its work. Only steps 9, 11, 12 and 15 can return false from the
    // cancel flag. The default case returns false after reporting the bad index.
    bool RunStep(int step);
    // The step that follows a completed one.
    int NextStep(int step) const;
    void CorrectionProcess();
    void ReplaceBadPixelsStep();
    void SharpenRedStep();
    void NeutralizeHighlightStep();
    void DespeckleStep();
    void NewDenoiseStep();
    ColorMatrix3x3 WarmHighISODaylightMatrix() const;
    void ChromaBlurSmallStep();
    bool ChromaBlurStep();
    void ColorTransformStep();
    bool FIRStep();
    bool LargeChromaBlurStep();
    bool RetinexStep();
    void AutoAdjustStep();

    // Chooses and loads the spatial gain table for the white balance or illuminant, drops a table
    // with non-positive gains, and multiplies in the shading table when there is one.
    GainTable SpatialGainTable() const;
    // A float of the camera data; 0 when missing or defective.
    double Coefficient(const char* name) const
    {
        // Every strength and scalar coefficient of the steps goes through this, so an out-of-range
        // or missing value acts as 0 and usually turns its step or term off.
        return CheckedCamdataValue(CamdataGetFloat(camdata, name), kCamdataCoefficient, 0.0);
    }
    // A strength, truncated.
    int32_t Strength(const char* name) const { return int32_t(Coefficient(name)); }
    int32_t ChromaBlurValue() const { return Strength("ChromaBlur"); }
    // The chroma sum shift from "ChromaSumShift", checked against the shift range, with 3 used
    // when it is missing.
    uint32_t ChromaShift() const;
    FDoubleTriple ColorNoiseStrengths() const;
    // FIR runs only when not disabled, not monochrome, and a pre-matrix image was supplied.
    bool FIRWillRun() const;
    double FIRGain() const;
    // The row bands of the image's passes: a small image is one band, not worth
    // handing to other threads.
    uint32_t Bands() const { return RowBandCountFor(W, H); }
    // Writes the working image as a TIFF beside the dump path, under the given step name.
    void Dump(const char* name);

    FIPERequestStage2& r;
    const Stage2StepObserver& m_Observer;
    const FCamdata* camdata;
    WorkingPixmap* image;
    int32_t W;
    int32_t H;
    // Points into the request's resume state. Steps write their row and pass here, so what they
    // write survives a cancelled call.
    uint32_t* words;
    // Settings derived once per call by PrepareStage2 and read by every step.
    Stage2Preparation p;
};

// Drives the steps from the saved step word until the terminal step 17, a cancel or a spoiling
// abandon. Each exit ends through r.Finish, or through r.Fail on a wrong-sized buffer.
void Stage2Machine::Run()
{
    // Checked before the resume state is read or changed, so a wrong buffer leaves a saved
    // position untouched.
    if (!Stage2TempBufferFits(r.m_pTempData, W, H)) {
        r.Fail(kIPErrorBadParameter, "FIPEngine2::priProcessStage2 temporary buffer is the wrong size");
        return;
    }
    // fresh is true when the saved words do not resume a stage-2 run. Only then is progress reset
    // to 0.
    const bool fresh = !r.m_ResumeState.ResumeOrRestart(FIPEResumeState::kTagStage2, FIPEResumeState::kWordCount - 1);
    if (fresh)
        r.SetProgress(0.0);
    const uint32_t firstStep = words[kWordStep];
    // PrepareStage2 learns whether the call is fresh and whether it starts at step 0, and may
    // rescale the image, which sets p.bRescaled.
    p = PrepareStage2(r, fresh, firstStep == 0, r.m_ResumeState);
    r.m_bRommWorkingSpace = true;
    // What steps 15 and 16 give besides pixels is not kept between calls: a
    // call resuming after them measures it again (neither changes the image).
    if (!fresh && firstStep >= 16)
        RetinexStep();
    if (!fresh && firstStep == 17)
        AutoAdjustStep();
    // A fresh call that rescaled the image has left the state a resumed step 0
    // could measure again: it goes on into step 0 before it honours a cancel.
    bool honourCancel = !p.bRescaled;
    for (;;) {
        const int step = int(words[kWordStep]);
        // The observer sees every step index before the cancel check, including the terminal one.
        if (m_Observer)
            m_Observer(step, r);
        if (honourCancel && r.IsCancelled()) {
            r.Finish(kIPStatusCancelled);
            return;
        }
        honourCancel = true;
        // Progress up to the end of the previous step. For step 0, Stage2Progress(-1) gives 0.
        r.SetProgress(Stage2Progress(step - 1));
        // The linearised input is dumped whenever step 0 is entered, before it changes the image.
        if (r.m_bDump && step == 0)
            Dump("Linearized");
        // Step 17 does no work: it only completes the stage.
        if (step == kStage2StepCount - 1) {
            r.SetProgress(1.0);
            r.Finish(kIPStatusDone);
            return;
        }
        if (!RunStepUnlessAbandoned(step)) {
            r.Finish(kIPStatusCancelled);
            return;
        }
        r.SetProgress(Stage2Progress(step));
        if (r.m_bDump)
            Dump(Stage2DumpStepName(step));
        // Advancing the step and zeroing the position words together makes a later resume start
        // the next step at its first row.
        words[kWordStep] = uint32_t(NextStep(step));
        words[kWordRow] = words[kWordPass] = words[kWordSpare] = 0;
    }
}

bool Stage2Machine::RunStepUnlessAbandoned(int step)
{
    // A step rewrites the image in place, so a cancel is honoured only
    // between steps, where the stage can resume. An abandoned request will
    // not resume: its step stops at the next band, and the half-rewritten
    // images are reported spoiled.
    try {
        // While the step runs, row-band loops watch the abandon flag, and their RowBandsCancelled
        // is caught below.
        const ScopedRowBandCancel abandon(r.GetAbandonFlag());
        return RunStep(step);
    } catch (const RowBandsCancelled&) {
        r.m_bOutputsSpoiled = true;
        return false;
    }
}

bool Stage2Machine::RunStep(int step)
{
    const bool monochrome = p.bMonochrome;
    const uint32_t flags = p.iSkipFlags;
    switch (step) {
    case 0:
        CorrectionProcess();
        return true;
    case 1:
        if ((flags & kSkipBadPixels) == 0)
            ReplaceBadPixelsStep();
        return true;
    case 2:
        if (Strength("RedSharpen") != 0 && !monochrome)
            SharpenRedStep();
        return true;
    case 3:
        // Highlights are neutralised only when the prepared green level is positive. Without a
        // saturation level there is nothing to clip against.
        if (p.levels.g > 0 && !monochrome && (flags & kSkipHighlight) == 0)
            NeutralizeHighlightStep();
        return true;
    case 4:
        if ((flags & kSkipDespeckle) == 0)
            DespeckleStep();
        return true;
    // Reached only on the high-ISO path, from step 4.
    case 6:
        NewDenoiseStep();
        return true;
    case 8:
        if (ChromaBlurValue() != 0 && (flags & kSkipSmallChromaBlur) == 0)
            ChromaBlurSmallStep();
        return true;
    case 9:
        if (ChromaBlurValue() != 0 && !monochrome && (flags & kSkipChromaBlur) == 0)
            return ChromaBlurStep();
        return true;
    case 10:
        ColorTransformStep();
        return true;
    case 11:
        // When FIR will not run, the step counts as done at once.
        return !FIRWillRun() || FIRStep();
    case 12:
        if (uint32_t(ChromaBlurValue()) > 100u && !monochrome && (flags & kSkipLargeChromaBlur) == 0)
            return LargeChromaBlurStep();
        return true;
    case 13:
        // The values are read for nothing; kept for the step count.
        (void)ChromaBlurValue();
        (void)ChromaShift();
        return true;
    // No work; it only carries its share of progress.
    case 14:
        return true;
    case 15:
        return RetinexStep();
    case 16:
        AutoAdjustStep();
        return true;
    default:
        // Steps 5 and 7 and unknown indices land here. NextStep never produces 5 or 7.
        Check(false, __LINE__, "0");
        return false;
    }
}

// Trace: normal path 4 → 8 → 9 … → 16 → 17. High-ISO path 4 → 6 → 15 → 16 → 17, so that path skips
// the chroma blurs, colour transform and FIR.
int Stage2Machine::NextStep(int step) const
{
    // After despeckle the high-ISO path takes the noise-model reduction (6) and
    // then goes straight to Retinex (15); the other path skips to the chroma
    // blurs (8). Steps 5 and 7 are never run.
    if (step == 4)
        return p.bHighISO ? 6 : 8;
    if (step == 6)
        return 15;
    return step + 1;
}

// Stage2DumpName gives an empty name for "DoNotDump", and that means no file.
void Stage2Machine::Dump(const char* name)
{
    const FString file = Stage2DumpName(name, r.m_sDumpPath);
    if (file.GetLength() > 0)
        DumpStage2Image(*image, file);
}

// ---- Step 0

GainTable Stage2Machine::SpatialGainTable() const
{
    // The name defaults to "SpatialGain". A list entry for the white balance replaces it, and
    // "Incandescent" has its own fallback when the list names nothing. Trace: illuminant index 2
    // gives "SpatialGain_Overcast" whatever the list says.
    std::string name = "SpatialGain";
    const Stage2List tables = ReadStage2List(camdata, "SpatialGainTables");
    if (!tables.empty()) {
        name = Stage2ListValue(tables, p.sWhiteBalance);
        if (name.empty() && p.sWhiteBalance == "Incandescent")
            name = "SpatialGain_Incandescent";
    }
    if (p.iIlluminantIndex >= 0 && p.iIlluminantIndex < 6)
        name = kSpatialGainNames[p.iIlluminantIndex];
    GainTable gain;
    gain.table = CamdataGetRGBTable(camdata, name.c_str());
    // A named table missing from the camera data falls back to the plain "SpatialGain" table.
    if (!gain.table) {
        DebugPrintf("Table %s not found, using  %s\n", name.c_str(), "SpatialGain");
        gain.table = CamdataGetRGBTable(camdata, "SpatialGain");
    }
    if (!gain.table)
        return gain; // no table: a gain of 1 everywhere
    // A gain that is no positive number would blacken or invert the picture:
    // such a table is taken as none.
    const size_t entries = size_t(gain.table->m_iColumns) * gain.table->m_iRows * 3;
    if (!std::all_of(gain.table->m_pTable, gain.table->m_pTable + entries,
                     [](float v) { return v > 0.0f && std::isfinite(v); })) {
        DebugPrintf("Table %s holds gains that are not positive; not used\n", name.c_str());
        gain.table.reset();
        return gain;
    }
    // Shading must match the gain table's grid; Check reports a mismatch in columns or rows. The
    // product is taken element by element.
    const std::unique_ptr<CamdataRGBTable> shading = CamdataGetRGBTable(camdata, "Shading");
    if (shading) {
        Check(gain.table->m_iColumns == shading->m_iColumns, __LINE__, "uiSpatialGainCols == uiShadingCols");
        Check(gain.table->m_iRows == shading->m_iRows, __LINE__, "uiSpatialGainRows == uiShadingRows");
        const size_t n = size_t(gain.table->m_iColumns) * gain.table->m_iRows * 3;
        gain.product.resize(n);
        for (size_t i = 0; i < n; ++i)
            gain.product[i] = gain.table->m_pTable[i] * shading->m_pTable[i];
        // From here the table reads the product, which GainTable owns alongside it.
        gain.table->m_pTable = gain.product.data();
    }
    return gain;
}

// Used when the camera data holds no dark shield range: it takes the width defaults and logs the
// miss.
void DefaultDarkShieldColumnsLogged(int32_t W, int32_t (&columns)[4])
{
    DefaultDarkShieldColumns(W, columns);
    DebugPrintf("Camdata dark shield '%s' not found.\n", "DarkShieldColRange");
}

// Row by row correction of the whole image: column filters, segment charge terms, drift ramp,
// spatial gain and per-channel gains, and row offsets that include flare. Row offsets are
// estimated over the whole image first, because each row's correction needs its own offset.
void Stage2Machine::CorrectionProcess()
{
    const uint32_t flags = p.iSkipFlags;
    // Flare is a colour average scaled by "FlareFactor" unless skipped. Bulb exposures drop it
    // after the row offsets are estimated.
    FDoubleTriple flare(0.0);
    if ((flags & kSkipFlare) == 0)
        ScaledColorAverage(flare, image, ReadStage2Vector(camdata, "FlareFactor"));

    const double columnFilter = Coefficient("ColumnFilter");
    // Per-channel values from "ColumnFilterRGB" when present, otherwise the scalar "ColumnFilter"
    // in all three channels.
    FDoubleTriple D1 = ReadStage2VectorOr(camdata, "ColumnFilterRGB", kCamdataCoefficient, FDoubleTriple(columnFilter));
    // For one camera model with equal red and green filters, green is lowered by 6%.
    if (p.sCameraModel == "TALVO HV20" && D1.r == D1.g)
        D1.g *= 0.94;
    // The square term defaults to D1, or to none for a bulb exposure.
    const FDoubleTriple D2 =
        ReadStage2VectorOr(camdata, "ColumnFilterSquareRGB", kCamdataCoefficient, p.bBulb ? FDoubleTriple(0.0) : D1);

    const GainTable gain = SpatialGainTable();

    double rowGain = Coefficient("RowCorrectionGain");
    double rowScale = Coefficient("RowCorrectionScale");
    // A missing scale, or the stored pair of scale 12 with gain near 0.8, is replaced by defaults.
    // These are 0.75 and 13 with colour-average row offsets, otherwise 0.9 and 22.
    if (rowScale == 0.0 || (rowScale == 12.0 && std::fabs(rowGain - 0.8) < 0.01)) {
        rowGain = p.bUseColorAverageRowOffset ? 0.75 : 0.9;
        rowScale = p.bUseColorAverageRowOffset ? 13.0 : 22.0;
    }

    // Four shield columns, read from a 2×2 int32 matrix, or the width defaults.
    int32_t shield[4] = {0, 0, 0, 0};
    const uint32_t shieldDims[2] = {2, 2};
    const CambMatrix* range =
        camdata ? camdata->FindMatrix("DarkShieldColRange", CAMB_MATRIX_INT32, 2, shieldDims) : nullptr;
    if (range != nullptr && range->pData != nullptr)
        std::copy_n(static_cast<const int32_t*>(range->pData), 4, shield);
    else
        DefaultDarkShieldColumnsLogged(W, shield);
    // Skipping the drift model zeroes both drift coefficients, so the ramp below adds nothing.
    FDriftPair drift = p.drift;
    if ((flags & kSkipDriftModel) != 0)
        drift.fill(0.0);

    // At least one entry, so data() points at storage.
    std::vector<FDoubleTriple> rowOffsets(size_t(std::max(H, 1)));
    EstimateRowOffsets(rowOffsets.data(), image, H, shield[0], shield[1], shield[2], shield[3], D1, drift.data(),
                       rowGain, rowScale, p.activeArea, p.bUseColorAverageRowOffset);
    if (p.bBulb)
        flare = FDoubleTriple(0.0);

    const double capacitance = Coefficient("SegmentCapacitance");
    const double feedThrough = Coefficient("SegmentChargeFeedThrough");
    const int32_t interval = CamdataGetInt32(camdata, "SegmentBoundaryInterval");
    const FDoubleTriple PS(capacitance), PO(feedThrough);
    const FDoubleTriple gainFactors = p.multipliers * p.dClampedGainRatio;
    // A null table means no spatial gain. That covers both the skip flag and a missing or rejected
    // table.
    const CamdataRGBTable* table = (flags & kSkipSpatialGain) == 0 ? gain.Get() : nullptr;
    // Starts at the saved row, clamped to H, so a saved row of H or more corrects nothing.
    const int32_t first = int32_t(std::min<uint32_t>(words[kWordRow], uint32_t(H)));

    // Rows are independent once the row offsets are known: banded.
    RunInRowBands(
        uint32_t(H - first),
        [&](uint32_t a, uint32_t b) {
            // Each band owns its interpolated gain row of columns × 3 floats, so bands do not
            // share scratch.
            std::vector<float> gainRow(table ? size_t(table->m_iColumns) * 3 : 0);
            double ramp[6];
            // The band bounds a and b are inclusive and relative to first.
            for (int32_t j = first + int32_t(a); j <= first + int32_t(b); ++j) {
                InterpolateRowRamp(ramp, drift.data(), j, H);
                if (table)
                    InterpolateGainRow(*table, j, H, gainRow.data());
                const FDoubleTriple& rowOffset = rowOffsets[size_t(j)];
                // Each row's offset is its estimated row offset plus the flare average.
                const FDoubleTriple offsets(rowOffset.r + flare.r, rowOffset.g + flare.g, rowOffset.b + flare.b);
                CorrectionProcessRow(image->GetPixel(0, j), W, D1, D2, PS, PO, interval, ramp, offsets, p.afPostPoly,
                                     table ? gainRow.data() : nullptr, table ? int32_t(table->m_iColumns) : 0,
                                     gainFactors);
            }
        },
        Bands());
    // Marks every row done once the bands have returned.
    words[kWordRow] = uint32_t(H);
}

// ---- Steps 1 to 4

void Stage2Machine::ReplaceBadPixelsStep()
{
    // Replaces the listed bad pixels. With a badness list, only entries whose badness exceeds an
    // exposure-dependent threshold are replaced.
    uint32_t count = 0, badnessCount = 0;
    const uint32_t* entries = CamdataGetUInt32Array(camdata, "BadPixels", &count);
    // With no list or an empty one, the step does nothing.
    if (entries == nullptr || count == 0)
        return;
    const uint8_t* badness = CamdataGetByteArray(camdata, "BPBadness", &badnessCount);
    std::vector<uint32_t> retained;
    if (badness != nullptr) {
        Check(count == badnessCount, __LINE__, "uiBPCount == uiBPBadnessCount");
        // Defaults: levels 128 and 30 at 2 and 10 seconds, unless both stored levels fit in a
        // byte.
        uint32_t levels[2] = {128, 30};
        float times[2] = {2.0f, 10.0f};
        uint32_t n = 0;
        // The levels are byte thresholds: beyond a byte they are defective.
        if (const uint32_t* l = CamdataGetUInt32Array(camdata, "BadPixThreshLevels", &n);
            l && n >= 2 && kCamdataByte.Holds(l[0]) && kCamdataByte.Holds(l[1]))
            std::copy_n(l, 2, levels);
        if (const float* t = CamdataGetFloatArray(camdata, "BadPixThreshTimes", &n); t && n >= 2)
            std::copy_n(t, 2, times);
        // The shutter value divided by a million gives the seconds the threshold ramp is measured
        // in.
        const double seconds = CamdataGetFloat(camdata, "CaptureShutter") / 1000000.0;
        const uint8_t threshold = BadPixelThreshold(seconds, levels[0], levels[1], times[0], times[1]);
        for (uint32_t i = 0; i < count; ++i)
            if (badness[i] > threshold)
                retained.push_back(entries[i]);
    } else {
        retained.assign(entries, entries + count);
    }
    // The negated left and top of the kept area. The arithmetic is unsigned, so even the most
    // negative value wraps instead of overflowing.
    const int32_t offset[2] = {int32_t(0u - uint32_t(p.keepArea.left)), int32_t(0u - uint32_t(p.keepArea.top))};
    ReplaceBadPixels(image, retained.data(), uint32_t(retained.size()), offset);
}

void Stage2Machine::SharpenRedStep()
{
    // Twice the stored strength is used. If both weights are 0 or invalid, the left weight takes
    // 2048.
    const int32_t strength = 2 * Strength("RedSharpen");
    int32_t left = CheckedCamdataValue<int32_t>(CamdataGetInt32(camdata, "RedLeftWeight"), kCamdataCoefficient, 0);
    int32_t right = CheckedCamdataValue<int32_t>(CamdataGetInt32(camdata, "RedRightWeight"), kCamdataCoefficient, 0);
    if (left == 0 && right == 0)
        left = 2048;
    SharpenRedImage(image, strength, left, right, Bands());
    // H + 2 records the step as finished.
    words[kWordRow] = uint32_t(H + 2);
}

void Stage2Machine::NeutralizeHighlightStep()
{
    // Camera-class-adjusted saturation levels feed the clip levels, which set where highlights are
    // pulled toward neutral.
    const FIntTriple T =
        HighlightSaturationLevels(p.levels, p.iCameraClass, p.dExposureTime, p.dMatrixBoost, p.dGainRatio);
    FIntTriple Lo(0), U(0), N(0);
    HighlightClipLevels(p.gains, T, Lo, U, N, float(p.dExposureTime), float(p.dClampedGainRatio));
    NeutralizeHighlightImage(image, p.bBulb, Lo, U, N, Bands());
    words[kWordRow] = uint32_t(H);
}

void Stage2Machine::DespeckleStep()
{
    // Both sides need at least three pixels.
    if (W < 3 || H < 3)
        throw FExceptionPixelProc2("Despeckle: input image too small");
    DespeckleImage(image, p.bLongExposure, Bands());
}

// ---- Step 6, the high-ISO noise reduction

FDoubleTriple Stage2Machine::ColorNoiseStrengths() const
{
    // With no stored "ColorDQCamRGB", each channel gets 4 divided by the fourth root of the gain
    // ratio capped at 8. Trace: ratio 16 → 8^0.25 ≈ 1.682 → about 2.378. Ratio 1 → 4.
    FDoubleTriple dq = ReadStage2Vector(camdata, "ColorDQCamRGB");
    if (dq.r == 0.0 && dq.g == 0.0 && dq.b == 0.0)
        dq = FDoubleTriple(4.0 / std::sqrt(std::sqrt(std::min(p.dGainRatio, 8.0))));
    return dq;
}

// The camera's matrix balanced for daylight, mixed into the matrix of a warm
// white balance at high ISO. The illuminant list names no matrix for "Auto"
// (its matrix is CamToXYZ_Flash), and a zero matrix would only darken the
// mix: the illuminant matrix falls back as the colour matrix does, a missing
// daylight correction is none.
ColorMatrix3x3 Stage2Machine::WarmHighISODaylightMatrix() const
{
    ColorMatrix3x3 I =
        ReadStage2Matrix(camdata, Stage2ListValue(ReadStage2List(camdata, "WhiteBalanceIlluminants"), p.sWhiteBalance));
    if (IsZero(I))
        I = ReadStage2Matrix(camdata, "CamToXYZ_Flash");
    if (IsZero(I))
        I = ReadStage2Matrix(camdata, "CamToXYZ");
    const Stage2List corrections = ReadStage2List(camdata, "WhiteBalanceCorrections");
    std::string correction = Stage2ListValue(corrections, "Daylight");
    if (correction.empty())
        correction = Stage2ListValue(corrections, "Sunlight");
    ColorMatrix3x3 C = ReadStage2Matrix(camdata, correction);
    if (IsZero(C))
        C = ColorMatrix3x3::Identity();
    ColorMatrix3x3 daylight;
    // The daylight matrix is the correction times the illuminant matrix. A singular product
    // returns the zero matrix, which NewDenoiseStep skips.
    ColorMatrixMultiply(daylight, C, I);
    if (!ColorMatrixIsInvertible(daylight))
        return ColorMatrix3x3();
    FDoubleTriple w;
    ColorMatrix3x3 inverse;
    // w is the reference white mapped back through the inverse. Column j is scaled by w[j] /
    // largest, so the largest column scale is 1.
    ColorMatrixApply(w, ColorMatrixInverse(inverse, daylight),
                     FDoubleTriple(kReferenceWhite[0], kReferenceWhite[1], kReferenceWhite[2]));
    const double largest = std::max({w.r, w.g, w.b});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            daylight(i, j) *= w[j] / largest;
    return daylight;
}

// The noise-model reduction of the high-ISO path. It completes the settings from the camera data,
// forms the colour matrix, and passes per-channel strengths and white-balance gains.
void Stage2Machine::NewDenoiseStep()
{
    NewDenoiseSettings settings = p.denoise;
    NoiseModelInputs inputs;
    inputs.dClampedGainRatio = p.dClampedGainRatio;
    inputs.dSensorGain = p.dSensorGain;
    inputs.multipliers = p.multipliers;
    inputs.bTungstenWB = p.bTungstenWB;
    inputs.dChromaNoise = r.m_dChromaNoise;
    inputs.dLumaNoise = r.m_dLumaNoise;
    CompleteNoiseModelSettings(settings, camdata, inputs);

    ColorMatrix3x3 matrix = p.mColor;
    // For a warm high-ISO balance the matrix becomes (1 − mix) × daylight + mix × colour. Trace:
    // mix 0.25 keeps 75% daylight.
    if (p.bWarmHighISO) {
        const ColorMatrix3x3 daylight = p.bPerIlluminantWB ? p.mDaylight : WarmHighISODaylightMatrix();
        const double mix = settings.fMatrixMixing;
        if (!IsZero(daylight))
            for (int k = 0; k < 9; ++k)
                matrix.m[k] = (1.0 - mix) * daylight.m[k] + mix * matrix.m[k];
    }
    // The skip flag overrides any mixing with the identity.
    if ((p.iSkipFlags & kSkipColorMatrix) != 0)
        matrix = ColorMatrix3x3::Identity();

    const FDoubleTriple dq = ColorNoiseStrengths();
    double strengths[3];
    float wbGains[3];
    for (int i = 0; i < 3; ++i) {
        // strength[i] = dq[i] × clamped gain ratio × channel multiplier × matrix boost.
        strengths[i] = dq[i] * p.dClampedGainRatio * p.multipliers[i] * p.dMatrixBoost;
        wbGains[i] = float(p.baseGains[i]);
    }
    // Adapts the chroma-weighted neutral estimator to the callback type NoiseModelDenoise takes.
    const NoiseReductionNeutralEstimator estimator = [](const FloatRGBPixmap& grid, double bv, bool flash,
                                                        const ColorMatrix3x3& camToXYZ, double gain, bool constrain) {
        return EstimateNeutralChromaWeightedFloat(grid, bv, flash, camToXYZ, gain, constrain);
    };
    NoiseModelDenoise(image, &settings, &matrix, strengths, float(p.dClampedGainRatio), float(p.dResidualGain), wbGains,
                      p.bAutoWB, p.dBv, p.bFlashFired ? 1 : 0, p.bShortExposure ? 1 : 0, estimator, Bands());
}

// ---- Steps 8 to 12

uint32_t Stage2Machine::ChromaShift() const
{
    bool found = false;
    const uint32_t shift = CamdataGetUInt16(camdata, "ChromaSumShift", &found);
    return found ? CheckedCamdataValue<uint32_t>(shift, kCamdataShift, 3u) : 3u;
}

// The small chroma blur with the doubled spatial strength. Trace: "SpatialDQ" 10, fb 1, boost 1.5,
// ratio 2 → 10 × 30 × 2 = 600. The three channel strengths are replaced by twice their mean times
// ratio and boost, after monochrome doubles them.
void Stage2Machine::ChromaBlurSmallStep()
{
    const double fb = p.dBulbNoiseFactor, mb = p.dMatrixBoost, rc = p.dClampedGainRatio;
    const int32_t sdq = Strength("SpatialDQ");
    FDoubleTriple dq = ReadStage2Vector(camdata, "ChromaDQ");
    if (p.bMonochrome)
        dq = dq * 2.0;
    for (int i = 0; i < 3; ++i)
        dq[i] = fb * dq[i] * p.multipliers[i];
    const int32_t s = SaturatedProduct(SaturatedProduct(TruncateToInt(sdq * fb), TruncateToInt(mb * rc * 10.0)), 2);
    dq = FDoubleTriple((dq.r + dq.g + dq.b) * rc * mb * 2.0 / 3.0);
    const FLUT16RGB& table = GetChromaWeightLUT(dq, ChromaReference());
    ChromaBlurImage3(image, dq, s, table, int32_t(ChromaShift()), nullptr, Bands());
    words[kWordRow] = uint32_t(H);
}

// The chroma blur pass, run at most once per development. Its strength is not doubled, and dq
// becomes the plain mean times ratio and boost.
bool Stage2Machine::ChromaBlurStep()
{
    // The pass runs whole (a pass stopped half way would leave rows blurred
    // that a resumed pass blurs again); the cancel flag is read after it.
    if (words[kWordRow] < uint32_t(H + 2)) {
        const double fb = p.dBulbNoiseFactor, mb = p.dMatrixBoost, rc = p.dClampedGainRatio;
        const int32_t sdq = Strength("SpatialDQ");
        FDoubleTriple dq = ReadStage2Vector(camdata, "ChromaDQ");
        for (int i = 0; i < 3; ++i)
            dq[i] = fb * dq[i] * p.multipliers[i];
        const int32_t s = SaturatedProduct(TruncateToInt(sdq * fb), TruncateToInt(mb * rc * 10.0));
        dq = FDoubleTriple((dq.r + dq.g + dq.b) * rc * mb / 3.0);
        const FLUT16RGB& table = GetChromaWeightLUT(dq, ChromaReference());
        ChromaBlurImage5(image, dq, s, table, int32_t(ChromaShift()), nullptr, Bands());
        // H + 2 with pass 1 marks the pass done, so a call that resumes here skips straight to the
        // cancel check.
        words[kWordRow] = uint32_t(H + 2);
        words[kWordPass] = 1;
    }
    return !r.IsCancelled();
}

bool Stage2Machine::FIRWillRun() const
{
    return p.iFIRDisable == 0 && !p.bMonochrome && r.m_pStage2PreMatImage != nullptr;
}

// The green row's sum of the working-space matrix built with unit gain. A sum that is not finite
// or not positive gives 1.
double Stage2Machine::FIRGain() const
{
    ColorMatrix3x3 P;
    BuildWorkingSpaceMatrix(P, p.mColor, p.gains, 1.0, 0.0);
    const double gain = P(1, 0) + P(1, 1) + P(1, 2);
    return std::isfinite(gain) && gain > 0.0 ? gain : 1.0;
}

// Converts every row to the working space through a fixed-point matrix, with chroma weighting and
// a dark-cast offset. When FIR follows, the matrix is divided by FIRGain, a copy goes to the
// pre-matrix image, and FIRNoiseReduction applies the residual gain. Otherwise the residual gain
// is built into the matrix.
void Stage2Machine::ColorTransformStep()
{
    const bool fir = FIRWillRun();
    ColorMatrix3x3 P;
    if (fir) {
        BuildWorkingSpaceMatrix(P, p.mColor, p.gains, 1.0, 0.0);
        ColorMatrixScale(P, P, 1.0 / FIRGain());
    } else {
        BuildWorkingSpaceMatrix(P, p.mColor, p.gains, p.dResidualGain, 0.0);
    }
    ColorMatrix3x3Fixed fixed;
    // Fraction bits shrink as the residual gain grows. Below 2 there are 14, above 4 there are 12,
    // and in between 13. Trace: 3 → 13.
    fixed.iFractionBits = p.dResidualGain < 2.0 ? 14 : (p.dResidualGain > 4.0 ? 12 : 13);
    fixed.Set(P);

    FDoubleTriple dq = ColorNoiseStrengths();
    for (int i = 0; i < 3; ++i)
        dq[i] *= p.dBulbNoiseFactor * p.dClampedGainRatio * p.multipliers[i] * p.dMatrixBoost;
    if ((p.iSkipFlags & kSkipColorNoise) != 0)
        dq = FDoubleTriple(0.0);
    const FLUT16RGB& table = GetChromaWeightLUT(dq, ChromaReference());

    FIntTriple offsets = EstimateDarkColourCastInt(*image, dq.r, dq.g, dq.b, 0, 0, 0);
    // Offsets are centred on a mean that counts green twice. Trace: (10, 6, 2) → mean (10 + 12 +
    // 2) / 4 = 6 → (4, 0, −4).
    const int32_t mean = (offsets.r + 2 * offsets.g + offsets.b) / 4;
    offsets = FIntTriple(offsets.r - mean, offsets.g - mean, offsets.b - mean);

    auto* keep = static_cast<WorkingPixmap*>(r.m_pStage2PreMatImage);
    const int32_t first = int32_t(std::min<uint32_t>(words[kWordRow], uint32_t(H)));
    RunInRowBands(
        uint32_t(H - first),
        [&](uint32_t a, uint32_t b) {
            for (int32_t y = first + int32_t(a); y <= first + int32_t(b); ++y) {
                if (fir)
                    CorrectColorRowKeep(image->GetPixel(0, y), keep->GetPixel(0, y), W, fixed, table, offsets.r,
                                        offsets.g, offsets.b, kFIRLowLimit, kFIRHighLimit);
                else
                    CorrectColorRow(image->GetPixel(0, y), W, fixed, table, offsets.r, offsets.g, offsets.b);
            }
        },
        Bands());
    words[kWordRow] = uint32_t(H);
}

// Runs the FIR reduction between the working and pre-matrix images. A cancel before its last pass
// returns false with nothing changed.
bool Stage2Machine::FIRStep()
{
    const FIRParameters f = GetFIRParameters(camdata, p.iCameraClass, p.dCaptureISO);
    FPixmap* retinex = r.m_pRtnxImage;
    // The Retinex image's pixels serve as FIR work memory. Step 15 writes that image afterwards.
    const size_t workBytes = size_t(std::max(retinex->m_iRows, 0)) * size_t(std::max(retinex->m_iRowBytes, 0));
    // The reduction changes the images only in its last pass, which runs
    // whole: a cancel before it leaves them as they were, and the step runs
    // again from its start.
    try {
        // Band loops in the reduction watch the cancel flag for this step, besides the abandon
        // flag the reduction is given.
        const ScopedRowBandCancel cancel(r.GetCancelFlag());
        // The gain is the colour transform's, known from the preparation, so a
        // call that resumes here scales like one that ran the transform.
        FIRNoiseReduction(image, r.m_pStage2PreMatImage, f.fProportionLocalMeanRef, f.fProportionLocalMeanEdgeRef,
                          f.fProportionLocalMeanImgWithEdgeRef, f.fLocality, f.fSigmoidOffset, f.fScaleFactorEdgeRef,
                          f.fScaleFactorLocalMeanEdgeRef, f.fEdgeMapExponent, f.iIterations, float(FIRGain()),
                          float(p.dResidualGain), retinex->m_pData, workBytes, Bands(), r.GetAbandonFlag());
    } catch (const RowBandsCancelled&) {
        // Rethrown, an abandon reaches RunStepUnlessAbandoned, which marks the outputs spoiled. A
        // plain cancel leaves the position words alone, so the step runs again.
        if (r.IsAbandoned())
            throw; // the last pass may have begun
        return false;
    }
    return true;
}

// The large chroma blur, run at most once. Trace: each dq becomes fb × dq × multiplier × gain
// ratio / 3, and the strength is half of fb × "SpatialDQ" times ratio × 10.
bool Stage2Machine::LargeChromaBlurStep()
{
    if (words[kWordRow] < uint32_t(H)) {
        const double fb = p.dBulbNoiseFactor, gainRatio = p.dGainRatio;
        const int32_t sdq = Strength("SpatialDQ");
        FDoubleTriple dq = ReadStage2Vector(camdata, "ChromaDQ");
        for (int i = 0; i < 3; ++i)
            dq[i] = fb * dq[i] * p.multipliers[i] * (2.0 * gainRatio / 3.0) * 0.5;
        const int32_t s = SaturatedProduct(TruncateToInt(fb * sdq), TruncateToInt(gainRatio * 10.0)) >> 1;
        const FLUT16RGB& table = GetChromaWeightLUT(dq, ChromaReference());
        ChromaBlurLargeImage(image, 5.0, 5.0, 5.0, dq, s, table, int32_t(ChromaShift()), nullptr, Bands());
        // Saved as done: a resumed call must not blur the image a second time.
        words[kWordRow] = uint32_t(H);
        words[kWordPass] = 1;
    }
    return !r.IsCancelled();
}

// ---- Steps 15 and 16

bool Stage2Machine::RetinexStep()
{
    // Both sides need more than two pixels.
    if (W <= 2 || H <= 2)
        throw FExceptionPixelProc2("Retinexing: input image too small");
    auto* retinex = static_cast<MonoPixmap*>(r.m_pRtnxImage);
    const FIntRect a = p.activeArea;
    const int32_t L = a.left, T = a.top, R = a.right, B = a.bottom;
    // Views over the active area share the full images' row bytes, so Retinex works on that area
    // in place.
    WorkingPixmap colourView(image->GetPixel(L, T), R - L, B - T, image->m_iRowBytes);
    MonoPixmap retinexView(retinex->GetPixel(L, T), R - L, B - T, retinex->m_iRowBytes);
    // The fill light is kept in the request for the auto-adjust step.
    r.m_dFillLight = ApplyRetinex(&colourView, &retinexView, p.dExposureTime, r.m_dAperture, TruncateToInt(r.m_dISO),
                                  r.GetCancelFlag());
    // Rows outside the active area copy the nearest active row. Trace: with the area starting at
    // row 4, rows 0 to 3 copy row 4.
    for (int32_t y = 0; y < H; ++y) {
        const int32_t from = std::clamp(y, T, B - 1);
        if (from != y)
            std::memcpy(retinex->GetPixel(0, y), retinex->GetPixel(0, from), size_t(W) * sizeof(FPixelClass16SMono));
    }
    // Columns left of L take the value at L; columns from R on take the value at R − 1.
    for (int32_t y = 0; y < H; ++y) {
        FPixelClass16SMono* row = retinex->GetPixel(0, y);
        std::fill(row, row + L, row[L]);
        std::fill(row + R, row + W, row[R - 1]);
    }
    return !r.IsCancelled();
}

// Measures auto exposure, contrast, shadow, highlight, saturation and colour gains on the working
// image, and stores them in the request without changing pixels.
void Stage2Machine::AutoAdjustStep()
{
    double exposure = 0, contrast = 0, shadow = 0, highlight = 0, saturation = 0, gains[3] = {1, 1, 1};
    CalculateAutoAdjustSettings(image, GetCubeRootLUT(), GetInverseCubeRootLUT(), r.m_dFillLight, exposure, contrast,
                                shadow, highlight, saturation, gains);
    r.m_dAutoExposure = exposure;
    r.m_dAutoContrast = contrast;
    r.m_dAutoShadow = shadow;
    r.m_dAutoHighlight = highlight;
    // A per-illuminant balance gets no auto saturation, and low light drops only a negative one.
    if (p.bPerIlluminantWB)
        r.m_dAutoSaturation = 0.0;
    else
        r.m_dAutoSaturation = (saturation < 0.0 && p.bLowLight) ? 0.0 : saturation;
    // Colour gains are reported only for a preset white balance; otherwise they are 1.
    r.m_adAutoColorGain = p.bPresetWhiteBalance ? FDoubleTriple(gains[0], gains[1], gains[2]) : FDoubleTriple(1.0);
}

// Throws before any work when the working image is not a non-empty PIXEL_48S_RGB. The Retinex
// image must be PIXEL_16S_MONO of the same size, and an optional pre-matrix image PIXEL_48S_RGB of
// the same size.
void CheckImages(const FIPERequestStage2& r)
{
    const FPixmap* image = r.m_pStage1Image;
    if (image->GetPixelType() != FPixmap::PIXEL_48S_RGB || image->m_iColumns <= 0 || image->m_iRows <= 0)
        throw FExceptionPixelProc2("FIPEngine2::priProcessStage2 working image is not a 48-bit signed RGB image");
    const FPixmap* retinex = r.m_pRtnxImage;
    if (retinex->GetPixelType() != FPixmap::PIXEL_16S_MONO || retinex->m_iColumns != image->m_iColumns ||
        retinex->m_iRows != image->m_iRows)
        throw FExceptionPixelProc2("FIPEngine2::priProcessStage2 Retinex image does not match the working image");
    const FPixmap* keep = r.m_pStage2PreMatImage;
    if (keep != nullptr && (keep->GetPixelType() != FPixmap::PIXEL_48S_RGB || keep->m_iColumns != image->m_iColumns ||
                            keep->m_iRows != image->m_iRows))
        throw FExceptionPixelProc2("FIPEngine2::priProcessStage2 pre-matrix image does not match the working image");
}

} // namespace

// Rows of temporary buffer needed: the pixel count at quarter size in each direction, rounded up
// to whole rows of width W, plus 2. Trace: 4000 × 3000 → 750 × 1000 = 750000 → 188 rows → 190.
int64_t Stage2TempRows(int32_t W, int32_t H)
{
    const int64_t w = std::max<int64_t>(W, 1), h = H;
    return ((h + 3) / 4 * ((w + 3) / 4) + w - 1) / w + 2;
}

// Fails for a null buffer or non-positive size, and otherwise needs at least W columns and
// Stage2TempRows rows.
bool Stage2TempBufferFits(const FPixmap* temp, int32_t W, int32_t H)
{
    if (temp == nullptr || W <= 0 || H <= 0)
        return false;
    return temp->m_iColumns >= W && int64_t(temp->m_iRows) >= Stage2TempRows(W, H);
}

// The fraction of stage 2 done at the end of a step: the cumulative weights over their total of
// 25.841. Trace: step 0 → 1.502 / 25.841 ≈ 0.058. Steps at or past the last give 1, and negative
// steps give 0.
double Stage2Progress(int step)
{
    if (step < 0)
        return 0.0;
    static const std::array<double, kStage2StepCount> cumulative = [] {
        std::array<double, kStage2StepCount> c{};
        double total = 0.0;
        for (double w : kStepWeights)
            total += w;
        double sum = 0.0;
        for (int k = 0; k < kStage2StepCount; ++k)
            c[size_t(k)] = (sum += kStepWeights[k]) / total;
        return c;
    }();
    return cumulative[size_t(std::min(step, kStage2StepCount - 1))];
}

// Indices outside 0 to 16 give "DoNotDump".
const char* Stage2DumpStepName(int stepIndex)
{
    return stepIndex >= 0 && stepIndex < 17 ? kDumpNames[stepIndex] : "DoNotDump";
}

// For "DoNotDump" an empty name, otherwise dumpPath after RemoveLast(4), then "-", the step name
// and ".tif".
FString Stage2DumpName(const char* stepName, const FString& dumpPath)
{
    if (std::strcmp(stepName, "DoNotDump") == 0)
        return FString();
    FString name = dumpPath;
    name.RemoveLast(4);
    name += "-";
    name += stepName;
    name += ".tif";
    return name;
}

// Writes an unsigned 48-bit TIFF with each signed sample moved up by 0x8000: −32768 → 0, 0 →
// 32768, 32767 → 65535.
void DumpStage2Image(const FPixmap& image, const FString& url)
{
    const int32_t W = image.m_iColumns, H = image.m_iRows;
    try {
        FTiffLineWriter writer(url, false);
        FPropTree properties(nullptr, "Properties");
        writer.SetDimensions(W, H, FPixmap::PIXEL_48_RGB);
        writer.WriteTags(properties);
        std::vector<FPixelClass48RGB> line(size_t(std::max(W, 0)));
        for (int32_t y = 0; y < H; ++y) {
            const auto* row = reinterpret_cast<const FPixelClass48SRGB*>(image.GetRow(y));
            for (int32_t x = 0; x < W; ++x)
                line[size_t(x)] = FPixelClass48RGB{uint16_t(row[x].r + 0x8000), uint16_t(row[x].g + 0x8000),
                                                   uint16_t(row[x].b + 0x8000)};
            writer.WriteLine(line.data(), FPixmap::PIXEL_48_RGB);
        }
    } catch (const FException&) {
        // A diagnostic that cannot be written must not cost the development.
        DebugPrintf("Stage 2 dump not written\n");
    }
}

// L0 up to t0, L1 beyond t1, and a rounded straight line between; equal times give L0. Trace with
// the defaults at 6 s: slope (30 − 128) / 8 = −12.25, so −73.5 + 152.5 + 0.5 = 79.5 → 79.
uint8_t BadPixelThreshold(double t, uint32_t L0, uint32_t L1, double t0, double t1)
{
    double threshold = L0;
    if (t0 != t1) {
        if (t > t1) {
            threshold = L1;
        } else if (t > t0) {
            const double slope = (double(L1) - double(L0)) / (t1 - t0);
            threshold = t * slope + (double(L0) - t0 * slope) + 0.5;
        }
    }
    return uint8_t(TruncateToInt(threshold));
}

// Adjusts saturation levels by camera class; other classes keep them. Trace for class 1, red 4000:
// 3875 → 3230 → × 1.2 + 0.5 → 3876. Class 5 at 1 s with boost 1.4 scales by 0.5 × 0.4 + 1 = 1.2.
FIntTriple HighlightSaturationLevels(const FIntTriple& levels, int cameraClass, double t, double mb, double gainRatio)
{
    FIntTriple T = levels;
    const auto scaled = [&](double factor) {
        for (int i = 0; i < 3; ++i)
            T[i] = TruncateToInt(T[i] * factor + 0.5);
    };
    switch (cameraClass) {
    case 1: {
        const int32_t r1 = T.r - T.r / 32;
        T.r = r1 - r1 / 6;
        T.g = T.g - T.g / 32;
        T.b = T.b - T.b / 32;
        scaled(1.2);
        break;
    }
    case 3: {
        T.b = T.b - T.b / 64;
        T.g = T.g - T.g / 64;
        T.r = T.r - T.r / 64 - (T.r - T.r / 64) / 8;
        T.r = std::min(T.r, T.g - T.g / 16);
        T.b = std::min(T.b, T.g + T.g / 16);
        scaled(1.2);
        break;
    }
    case 5:
        if (t < 0.5)
            scaled(mb);
        else if (t < 1.5)
            scaled((1.5 - t) * (mb - 1.0) + 1.0);
        break;
    case 6:
        if (gainRatio < 1.0)
            scaled(1.3);
        break;
    case 10:
        scaled(0.8);
        DebugPrintf("HV25 adjusted sat level = %d %d %d\n", T.r, T.g, T.b);
        break;
    default:
        break;
    }
    return T;
}

// Stored shield columns for two image widths. Any other width gets all zeros.
void DefaultDarkShieldColumns(int32_t W, int32_t (&columns)[4])
{
    if (W == 2304) {
        columns[0] = 6, columns[1] = 14, columns[2] = 2292, columns[3] = 2300;
    } else if (W == 1152) {
        columns[0] = 3, columns[1] = 7, columns[2] = 1146, columns[3] = 1150;
    } else {
        columns[0] = columns[1] = columns[2] = columns[3] = 0;
    }
}

// The images are checked before the machine reads their sizes.
void DevelopStage2(FIPERequestStage2& request, const Stage2StepObserver& observer)
{
    CheckImages(request);
    Stage2Machine(request, observer).Run();
}

// Every pointer the stage reads must be non-null.
void FIPEngine2::priProcessStage2(FIPERequestStage2* pReq)
{
    FIPE_REQUIRE(pReq, "pReq != NULL");
    FIPE_REQUIRE(pReq->m_pCambData, "pReq->m_pCambData != NULL");
    FIPE_REQUIRE(pReq->m_pStage1Image, "pReq->m_pStage1Image != NULL");
    FIPE_REQUIRE(pReq->m_pRtnxImage, "pReq->m_pRtnxImage != NULL");
    FIPE_REQUIRE(pReq->m_pTempData, "pReq->m_pTempData != NULL");
    FIPE_REQUIRE(pReq->m_pCaptureProps, "pReq->m_pCaptureProps != NULL");
    DevelopStage2(*pReq);
}
