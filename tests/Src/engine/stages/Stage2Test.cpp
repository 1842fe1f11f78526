// The stage-2 machine on the synthetic camera's shots: the steps each ISO
// path runs, the temp-buffer check, cancelling and resuming at every step
// boundary, and development of every defective form of the camera data.
#include "engine/stages/Stage2.h"

#include "engine/core/RunRowBands.h"
#include "support/SyntheticDevelopment.h"
#include "support/TempFileTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

// A shot after stage 1, kept for the suite; every run develops a copy.
struct Stage1Shot {
    // Owns the raw data, from which the development below is constructed.
    std::unique_ptr<SyntheticRaw> shot;
    std::unique_ptr<SyntheticDevelopment> development;
    // The working pixels as stage 1 left them, restored before each run.
    std::vector<FPixelClass48SRGB> stage1;
};

// Builds each shot once, on its first request, and caches it in a static map for the whole suite.
// The returned reference is const, but the development behind the pointer stays writable, which is
// how Prepare restores it.
const Stage1Shot& ShotAfterStage1(SyntheticShot which)
{
    static std::map<SyntheticShot, Stage1Shot> shots;
    Stage1Shot& s = shots[which];
    // An entry just made by operator[] has no development yet, which marks a shot not yet built.
    if (!s.development) {
        SyntheticOptions options;
        options.shot = which;
        options.previews = false;
        s.shot = std::make_unique<SyntheticRaw>(MakeSyntheticRaw(options));
        s.development = std::make_unique<SyntheticDevelopment>(*s.shot);
        EXPECT_EQ(s.development->Stage1(), kIPStatusDone);
        s.stage1 = s.development->working.pixels;
    }
    return s;
}

// Compares byte for byte, checking the sizes first so memcmp never reads past the shorter vector.
bool SamePixels(const std::vector<FPixelClass48SRGB>& a, const std::vector<FPixelClass48SRGB>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

// What a stage-2 run leaves: the images and the automatic values.
struct Stage2Result {
    std::vector<FPixelClass48SRGB> working;
    std::vector<FPixelClass16SMono> retinex;
    // The nine automatic values, in the order ResultOf copies them: exposure, shadow, contrast,
    // highlight, saturation, fill light, then the r, g and b colour gains.
    double values[9] = {};

    // Images compare byte for byte and the values exactly, so a resumed run must match the
    // reference bit for bit.
    bool operator==(const Stage2Result& o) const
    {
        return working.size() == o.working.size() &&
               std::memcmp(working.data(), o.working.data(), working.size() * sizeof(working[0])) == 0 &&
               retinex.size() == o.retinex.size() &&
               std::memcmp(retinex.data(), o.retinex.data(), retinex.size() * sizeof(retinex[0])) == 0 &&
               std::equal(std::begin(values), std::end(values), std::begin(o.values));
    }
};

// Restores the stage-1 image and makes a request over it.
void Prepare(const Stage1Shot& s, FIPERequestStage2& request)
{
    s.development->working.pixels = s.stage1;
    // The retinex image is zeroed too, so a previous run's output cannot make a later comparison
    // pass by chance.
    std::fill(s.development->retinex.pixels.begin(), s.development->retinex.pixels.end(), FPixelClass16SMono{0});
    s.development->FillStage2(request);
}

class Stage2Test : public ::testing::Test {
protected:
    static Stage2Result ResultOf(const Stage1Shot& s, const FIPERequestStage2& r)
    {
        Stage2Result result;
        result.working = s.development->working.pixels;
        result.retinex = s.development->retinex.pixels;
        const double values[9] = {r.m_dAutoExposure,     r.m_dAutoShadow,       r.m_dAutoContrast,
                                  r.m_dAutoHighlight,    r.m_dAutoSaturation,   r.m_dFillLight,
                                  r.m_adAutoColorGain.r, r.m_adAutoColorGain.g, r.m_adAutoColorGain.b};
        std::copy(std::begin(values), std::end(values), result.values);
        return result;
    }

    // The step indexes whose heads a run passes, in order.
    static std::vector<int> ExecutedSteps(const Stage1Shot& s)
    {
        FIPERequestStage2 request;
        Prepare(s, request);
        std::vector<int> steps;
        // The callback runs at each step's head with the step index, so the list holds only the
        // steps actually entered.
        DevelopStage2(request, [&](int step, FIPERequestStage2&) { steps.push_back(step); });
        EXPECT_EQ(request.GetStatus(), kIPStatusDone);
        return steps;
    }
};

TEST_F(Stage2Test, EachIsoPathRunsItsSteps)
{
    // Both paths share steps 0 to 4 and end with 15 to 17. Between them, ISO 100 runs 8 to 14,
    // while the ISO 800 automatic shot runs only step 6.
    EXPECT_EQ(ExecutedSteps(ShotAfterStage1(SyntheticShot::DaylightIso100)),
              (std::vector<int>{0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(ExecutedSteps(ShotAfterStage1(SyntheticShot::DaylightIso800Auto)),
              (std::vector<int>{0, 1, 2, 3, 4, 6, 15, 16, 17}));
}

class Stage2DumpTest : public TempFileTest {};

TEST_F(Stage2DumpTest, DumpsAreNamedAfterThePathAndTheStep)
{
    const struct {
        SyntheticShot shot;
        std::vector<std::string> names;
    } cases[] = {
        {SyntheticShot::DaylightIso100,
         {"Linearized", "CorrectionProcess", "ReplaceBadPixels", "SharpenRed", "NeutralizeHighlight", "Despeckle1",
          "ChromaBlurSmall", "ChromaBlur1", "ColorTransform"}},
        {SyntheticShot::DaylightIso800Auto,
         {"Linearized", "CorrectionProcess", "ReplaceBadPixels", "SharpenRed", "NeutralizeHighlight", "Despeckle1",
          "NewDenoise"}},
    };
    for (const auto& c : cases) {
        // A folder per shot, so each case's dumps are listed apart from the other's.
        const std::filesystem::path folder = m_Dir.Path() / ShotName(c.shot);
        std::filesystem::create_directories(folder);
        const Stage1Shot& s = ShotAfterStage1(c.shot);
        FIPERequestStage2 request;
        Prepare(s, request);
        request.m_bDump = true;
        // Dump names derive from this path: shot.kvr gives shot-<step name>.tif in the same
        // folder.
        request.m_sDumpPath = UrlOfPath(folder / "shot.kvr");
        DevelopStage2(request);
        ASSERT_EQ(request.GetStatus(), kIPStatusDone);
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            written.push_back(entry.path().filename().string());
        std::vector<std::string> expected;
        for (const std::string& name : c.names)
            expected.push_back("shot-" + name + ".tif");
        // Directory order is unspecified, so both lists are sorted before the comparison.
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected) << ShotName(c.shot);
    }
    EXPECT_EQ(Utf8FromWide(Stage2DumpName("ColorTransform", FString("/a/b.kvr"))), "/a/b-ColorTransform.tif");
    EXPECT_EQ(Stage2DumpName("DoNotDump", FString("/a/b.kvr")).GetLength(), 0);
}

TEST_F(Stage2Test, TempBufferOneRowShortFailsBeforeAnyPixelIsTouched)
{
    const Stage1Shot& s = ShotAfterStage1(SyntheticShot::DaylightIso100);
    const int32_t W = s.development->working.get()->m_iColumns, H = s.development->working.get()->m_iRows;
    // One row fewer than Stage2TempRows asks for, so the size check must refuse it.
    OwnedPixmap<FPixelClass48SRGB> shortTemp(W, int32_t(Stage2TempRows(W, H)) - 1);
    FIPERequestStage2 request;
    Prepare(s, request);
    request.m_pTempData = shortTemp.get();
    // A stage-2 resume state at step 9, with a marker in word 6. It is compared byte for byte
    // afterwards to show the failed run wrote nothing into it.
    request.m_ResumeState.m_aWords[0] = FIPEResumeState::kTagStage2;
    request.m_ResumeState.m_aWords[1] = 9;
    request.m_ResumeState.m_aWords[6] = 1234;
    const FIPEResumeState before = request.m_ResumeState;
    ASSERT_EQ(RunEngineRequest(request), kIPStatusError);
    EXPECT_EQ(request.m_iErrorCode, kIPErrorBadParameter);
    EXPECT_EQ(Utf8FromWide(request.m_sErrorText), "FIPEngine2::priProcessStage2 temporary buffer is the wrong size");
    // Neither the resume state nor the working pixels may change, because the size check comes
    // before any step runs.
    EXPECT_EQ(std::memcmp(&before, &request.m_ResumeState, sizeof before), 0);
    EXPECT_TRUE(SamePixels(s.development->working.pixels, s.stage1));
}

TEST_F(Stage2Test, CancelBeforeStartKeepsTheStep)
{
    const Stage1Shot& s = ShotAfterStage1(SyntheticShot::DaylightIso100);
    FIPERequestStage2 request;
    Prepare(s, request);
    // Cancelled before the run, the request stops at once and records step 0, so a resumed run
    // starts from the beginning.
    request.Cancel();
    ASSERT_EQ(RunEngineRequest(request), kIPStatusCancelled);
    EXPECT_EQ(request.m_ResumeState.m_aWords[0], FIPEResumeState::kTagStage2);
    EXPECT_EQ(request.m_ResumeState.m_aWords[1], 0u);
    EXPECT_TRUE(SamePixels(s.development->working.pixels, s.stage1));
}

// A run cancelled at a step's head and resumed with a new request over the
// same images (as a manager does with the cache entry) ends exactly as a run
// that was never stopped.
TEST_F(Stage2Test, CancelAtEveryStepBoundaryAndResumeGivesTheSamePicture)
{
    for (SyntheticShot which : {SyntheticShot::DaylightIso100, SyntheticShot::DaylightIso800Auto}) {
        const Stage1Shot& s = ShotAfterStage1(which);
        FIPERequestStage2 whole;
        Prepare(s, whole);
        DevelopStage2(whole);
        ASSERT_EQ(whole.GetStatus(), kIPStatusDone);
        const Stage2Result reference = ResultOf(s, whole);

        // Every step the uncancelled run entered is tried as the cancel point, including step 0.
        for (int boundary : ExecutedSteps(s)) {
            FIPERequestStage2 first;
            Prepare(s, first);
            DevelopStage2(first, [&](int step, FIPERequestStage2& r) {
                // A cancel at a step's head stops the run before that step, and word 1 of the
                // resume state names that step as the next to run.
                if (step == boundary)
                    r.Cancel();
            });
            ASSERT_EQ(first.GetStatus(), kIPStatusCancelled) << boundary;
            EXPECT_EQ(first.m_ResumeState.m_aWords[1], uint32_t(boundary));

            FIPERequestStage2 second;
            // There is no Prepare here: the second request is filled over the images as the
            // cancelled run left them, and only the resume state is carried over.
            s.development->FillStage2(second);
            second.m_ResumeState = first.m_ResumeState;
            ASSERT_EQ(RunEngineRequest(second), kIPStatusDone) << boundary;
            EXPECT_TRUE(ResultOf(s, second) == reference) << ShotName(which) << " cancelled at step " << boundary;
        }
    }
}

namespace {

// Counts the bands that start once armed and cancels the request at the
// band numbered cancelAt (from 1); bands that start after it are counted.
struct BandCanceller {
    std::atomic<bool> armed{false};
    std::atomic<int> bands{0};
    int cancelAt = 0;
    bool abandon = false;
    FIPERequestStage2* request = nullptr;
    std::atomic<int> startedAfterCancel{0};

    // Installed with SetRowBandHook and called at the start of each band with this object as
    // context. The counters are atomic because bands may run on several threads.
    static void Hook(void* context)
    {
        auto* c = static_cast<BandCanceller*>(context);
        if (!c->armed.load())
            return;
        // Checked before counting, so the band that triggers the cancel is not itself counted as
        // started after it.
        if (c->request->IsCancelled())
            ++c->startedAfterCancel;
        // Bands are numbered from 1, since the first band raises bands to 1. Only the band whose
        // number equals cancelAt cancels or abandons.
        if (++c->bands != c->cancelAt)
            return;
        if (c->abandon)
            c->request->Abandon();
        else
            c->request->Cancel();
    }
};

} // namespace

// The noise reduction (step 11) honours a cancel between its bands until its
// last pass begins: no band starts after the cancel, the images are as the
// step found them, and the resumed stage runs the step again from its start.
// A cancel in the last pass, which rewrites the images, is honoured at the
// next step's head. Either way the resumed picture is the uncancelled one.
TEST_F(Stage2Test, CancelInsideTheNoiseReductionLeavesNoHalfResult)
{
    const Stage1Shot& s = ShotAfterStage1(SyntheticShot::DaylightIso100);
    FIPERequestStage2 whole;
    Prepare(s, whole);
    DevelopStage2(whole);
    ASSERT_EQ(whole.GetStatus(), kIPStatusDone);
    const Stage2Result reference = ResultOf(s, whole);

    // One band at a time, so that "after the cancel" is exact.
    SetRowBandThreadLimit(1);
    BandCanceller canceller;
    SetRowBandHook(&BandCanceller::Hook, &canceller);
    // Arming at step 11's head and disarming at every other head confines the counting to step
    // 11's bands.
    const auto armAtStep11 = [&](int step, FIPERequestStage2&) { canceller.armed = step == 11; };
    {
        FIPERequestStage2 counting;
        Prepare(s, counting);
        canceller.request = &counting;
        DevelopStage2(counting, armAtStep11);
        ASSERT_EQ(counting.GetStatus(), kIPStatusDone);
    }
    // More than 100 bands keep the four cancel points below apart.
    const int stepBands = canceller.bands;
    ASSERT_GT(stepBands, 100);

    const struct {
        int cancelAt;
        uint32_t resumeStep;
    } cases[] = {{1, 11}, {stepBands / 2, 11}, {stepBands - 2, 12}, {stepBands, 12}};
    for (const auto& c : cases) {
        FIPERequestStage2 first;
        Prepare(s, first);
        canceller.bands = 0;
        canceller.startedAfterCancel = 0;
        canceller.cancelAt = c.cancelAt;
        canceller.request = &first;
        std::vector<FPixelClass48SRGB> working, preMatrix;
        DevelopStage2(first, [&](int step, FIPERequestStage2& r) {
            armAtStep11(step, r);
            if (step == 11) {
                // Snapshots of both images at step 11's head, the state a cancel inside the step
                // must leave behind.
                working = s.development->working.pixels;
                preMatrix = s.development->preMatrix.pixels;
            }
        });
        // Disarmed here because the hook stays installed for the next case.
        canceller.armed = false;
        ASSERT_EQ(first.GetStatus(), kIPStatusCancelled) << c.cancelAt;
        EXPECT_EQ(first.m_ResumeState.m_aWords[1], c.resumeStep) << c.cancelAt;
        if (c.resumeStep == 11) {
            EXPECT_EQ(canceller.startedAfterCancel, 0) << c.cancelAt;
            EXPECT_TRUE(SamePixels(s.development->working.pixels, working)) << c.cancelAt;
            EXPECT_TRUE(SamePixels(s.development->preMatrix.pixels, preMatrix)) << c.cancelAt;
        }

        FIPERequestStage2 second;
        s.development->FillStage2(second);
        second.m_ResumeState = first.m_ResumeState;
        ASSERT_EQ(RunEngineRequest(second), kIPStatusDone) << c.cancelAt;
        EXPECT_TRUE(ResultOf(s, second) == reference) << "cancelled at band " << c.cancelAt;
    }
    // The hook and the thread limit are process-wide, so both are reset for the tests that follow.
    SetRowBandHook(nullptr, nullptr);
    SetRowBandThreadLimit(0);
}

namespace {

// Counts the bands each step starts.
struct StepBandCounter {
    // Set by the step callback at each head, so bands started before step 0's head are counted
    // under -1.
    int step = -1;
    std::map<int, int> bands;
    static void Hook(void* context)
    {
        auto* c = static_cast<StepBandCounter*>(context);
        ++c->bands[c->step];
    }
};

} // namespace

// An abandoned request (the program ends) stops inside any step at its next
// band, even in a pass that rewrites the images in place, and says that it
// left them spoiled. A cancel at the same band is honoured at the next step's
// head and leaves the images resumable.
TEST_F(Stage2Test, AnAbandonStopsEveryStepAtItsNextBandAndReportsTheImagesSpoiled)
{
    const Stage1Shot& s = ShotAfterStage1(SyntheticShot::DaylightIso100);
    SetRowBandThreadLimit(1);
    StepBandCounter counter;
    SetRowBandHook(&StepBandCounter::Hook, &counter);
    {
        FIPERequestStage2 whole;
        Prepare(s, whole);
        DevelopStage2(whole, [&](int step, FIPERequestStage2&) { counter.step = step; });
        ASSERT_EQ(whole.GetStatus(), kIPStatusDone);
    }
    // Bands started before any step head belong to no step and are dropped.
    counter.bands.erase(-1);
    ASSERT_GE(counter.bands.size(), 5u) << "too few steps run bands";

    BandCanceller canceller;
    SetRowBandHook(&BandCanceller::Hook, &canceller);
    for (const auto& [head, count] : counter.bands) {
        const int step = head, stepBands = count; // captured below
        // Each step is stopped at its middle band (at least band 1) and at its last band, once
        // abandoned and once cancelled.
        for (int at : {std::max(stepBands / 2, 1), stepBands}) {
            for (bool abandon : {true, false}) {
                FIPERequestStage2 request;
                Prepare(s, request);
                canceller.bands = 0;
                canceller.startedAfterCancel = 0;
                canceller.cancelAt = at;
                canceller.abandon = abandon;
                canceller.request = &request;
                // Armed only while the chosen step runs, so the count starts at that step's first
                // band.
                DevelopStage2(request, [&](int next, FIPERequestStage2&) { canceller.armed = next == step; });
                canceller.armed = false;
                const std::string where = "step " + std::to_string(step) + ", band " + std::to_string(at) + " of " +
                                          std::to_string(stepBands) + (abandon ? ", abandoned" : ", cancelled");
                ASSERT_EQ(request.GetStatus(), kIPStatusCancelled) << where;
                if (abandon) {
                    EXPECT_EQ(canceller.startedAfterCancel, 0) << where;
                    // Spoiled images are reported exactly when bands of the step remained after
                    // the abandon, that is, when at < stepBands.
                    EXPECT_EQ(request.m_bOutputsSpoiled, at < stepBands) << where;
                } else {
                    EXPECT_FALSE(request.m_bOutputsSpoiled) << where;
                }
            }
        }
    }
    SetRowBandHook(nullptr, nullptr);
    SetRowBandThreadLimit(0);
}

// What a development gives with one camera-data entry defective: a picture
// that is not black, red or one fill colour, or an error of the engine.
TEST(Stage2DefectTest, EveryDefectiveEntryDevelopsOrFailsCleanly)
{
    // These entries are developed with the ISO 800 automatic shot, and every other required entry
    // with the ISO 100 shot.
    const std::vector<std::string> highIsoEntries = {"ColorNoiseModel", "IntensityNoiseModel", "DownSampleFactor",
                                                     "ColorDQCamRGB", "AutoRGBNeutral"};
    // A defect changes the camera data alone, not the frames: each shot is
    // made once and developed with each defective camera data in place of
    // its own.
    std::map<SyntheticShot, SyntheticRaw> shots;
    for (SyntheticShot which : {SyntheticShot::DaylightIso100, SyntheticShot::DaylightIso800Auto}) {
        SyntheticOptions options;
        options.shot = which;
        options.previews = false;
        shots.emplace(which, MakeSyntheticRaw(options));
    }
    for (const std::string& entry : RequiredCalibrationEntries()) {
        const bool highIso = std::find(highIsoEntries.begin(), highIsoEntries.end(), entry) != highIsoEntries.end();
        for (CalibrationDefect defect :
             {CalibrationDefect::Missing, CalibrationDefect::Zero, CalibrationDefect::Malformed}) {
            SyntheticOptions options;
            options.shot = highIso ? SyntheticShot::DaylightIso800Auto : SyntheticShot::DaylightIso100;
            options.defectEntry = entry;
            options.defect = defect;
            // The shot's frames are reused, and only the calibration is rebuilt around the one
            // defective entry.
            SyntheticDevelopment d(shots.at(options.shot), {}, BuildCalibration(SyntheticCalibration(options)));
            const std::string what = entry + " defect " + std::to_string(int(defect));
            const int32_t status = d.DevelopAll();
            if (status != kIPStatusDone) {
                EXPECT_EQ(status, kIPStatusError) << what;
                // rfind at position 0 tests that the error text starts with 14 and a space.
                EXPECT_NE(d.lastError.rfind("14 ", 0), std::string::npos) << what << ": " << d.lastError;
                continue;
            }
            const std::vector<FPixelClass24RGB> out = d.RgbPixels();
            double sum = 0;
            size_t red = 0, same = 0;
            for (const FPixelClass24RGB& p : out) {
                sum += p.r + p.g + p.b;
                // A pixel counts as red when r exceeds both g and b by more than 64.
                red += p.r > p.g + 64 && p.r > p.b + 64;
                same += p.r == out[0].r && p.g == out[0].g && p.b == out[0].b;
            }
            // The mean channel value must exceed 8. Fewer than half the pixels may be red, and
            // fewer than nine tenths may equal the first pixel.
            EXPECT_GT(sum / (3.0 * double(out.size())), 8.0) << what << ": black";
            EXPECT_LT(red, out.size() / 2) << what << ": red";
            EXPECT_LT(same, out.size() * 9 / 10) << what << ": one fill colour";
        }
    }
}

TEST(Stage2HelpersTest, BadPixelThresholdFollowsTheExposureTime)
{
    // Below the lower time of 2 the upper threshold 128 holds, and above 10 the lower one, 30. At
    // 6, halfway, it is 128 - (128 - 30) / 2 = 79. Equal times of 5 and 5 give 128 even at 12.
    EXPECT_EQ(BadPixelThreshold(1.0, 128, 30, 2.0, 10.0), 128);
    EXPECT_EQ(BadPixelThreshold(6.0, 128, 30, 2.0, 10.0), 79);
    EXPECT_EQ(BadPixelThreshold(12.0, 128, 30, 2.0, 10.0), 30);
    EXPECT_EQ(BadPixelThreshold(12.0, 128, 30, 5.0, 5.0), 128);
}

TEST(Stage2HelpersTest, TempBufferHoldsItsRowsAndRefusesAWiderPicture)
{
    OwnedPixmap<FPixelClass48SRGB> temp(480, int32_t(Stage2TempRows(480, 360)));
    // A 480 x 360 picture needs 25 rows, and the fit check refuses a picture one column wider.
    EXPECT_EQ(temp.get()->m_iRows, 25);
    EXPECT_TRUE(Stage2TempBufferFits(temp.get(), 480, 360));
    EXPECT_FALSE(Stage2TempBufferFits(temp.get(), 481, 360));
}

TEST(Stage2HelpersTest, ProgressRisesFromNoneBeforeTheFirstStepToAllAfterTheLast)
{
    // Step -1, before the first step, gives 0 and step 17 gives 1. No step gives less than the one
    // before it.
    EXPECT_DOUBLE_EQ(Stage2Progress(-1), 0.0);
    EXPECT_DOUBLE_EQ(Stage2Progress(17), 1.0);
    for (int s = 0; s < kStage2StepCount; ++s)
        EXPECT_LE(Stage2Progress(s - 1), Stage2Progress(s));
}

TEST(Stage2HelpersTest, DefaultDarkShieldColumnsAreOneRangeNearEachEdge)
{
    int32_t columns[4];
    // For width 2304 the two ranges are 6 to 14 and 2292 to 2300, the second ending 4 columns
    // short of the width.
    DefaultDarkShieldColumns(2304, columns);
    EXPECT_EQ(std::vector<int32_t>(columns, columns + 4), (std::vector<int32_t>{6, 14, 2292, 2300}));
}

} // namespace
