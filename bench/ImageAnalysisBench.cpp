// The analyses that set a development's starting point, each on a full-size
// working image (2304 x 1536) of a daylight scene: automatic adjustment,
// Retinex, and both automatic white balances. Each is measured beside a plain
// pass over the same pixels (the sum of every sample, one thread) in the same
// run; "x_pass" is the analysis's time over the pass's, both timed alternately
// inside the analysis benchmark. Each analysis checks its result once.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/analysis/AutoWB_ChromaWt.h"
#include "engine/analysis/CalculateAutoAdjustSettings.h"
#include "engine/analysis/EAutoWB.h"
#include "engine/analysis/Retinex.h"
#include "engine/core/GlobalLUTs.h"
#include "support/NeutralScene.h"

namespace {

// The working image is 2304 x 1536 = 3,538,944 pixels, so one plain pass reads 10,616,832 samples.
constexpr int32_t kColumns = 2304;
constexpr int32_t kRows = 1536;

// Holds everything the analyses share: the daylight neutral, the scene image made from it, and a
// mono 16-bit buffer of the same size that Retinex writes into. passSum keeps the plain pass's
// result, so the pass cannot be dropped as unused work.
struct Scene {
    Scene()
        : neutral(testsupport::NeutralSceneNeutralUnder(testsupport::kDaylightXYZ)),
          image(testsupport::MakeNeutralScene(kColumns, kRows, neutral)), retinexOutput(kColumns, kRows)
    {
    }
    FDoubleTriple neutral;
    testsupport::WorkingImage image;
    testsupport::TestPixmap<FPixelClass16SMono> retinexOutput;
    int64_t passSum = 0;
};

// The static is built on the first call and then shared by every benchmark in the file. Building
// it costs nothing in any timed iteration, because RunBesidePlainPass fetches it before its loop.
Scene& SharedScene()
{
    static Scene scene;
    return scene;
}

// Aborts the whole process on a wrong result, so a broken analysis can never report a time.
void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "ImageAnalysisBench: wrong result: %s\n", what);
        std::abort();
    }
}

// Each channel must lie within 2 % of the expected value, as a ratio. For example, 1.01 against
// 1.00 passes (off by 0.01), while 0.97 fails (off by 0.03).
void NearNeutral(const FDoubleTriple& actual, const FDoubleTriple& expected, const char* what)
{
    for (int c = 0; c < 3; ++c)
        Require(std::abs(actual[c] / expected[c] - 1.0) <= 0.02, what);
}

// An int64_t holds the total of 10.6 million 16-bit samples (at most about 7e11) without overflow.
void PlainPass(Scene& scene)
{
    int64_t sum = 0;
    for (int32_t y = 0; y < kRows; ++y) {
        const FPixelClass48SRGB* row = scene.image.Get()->GetRow(y);
        for (int32_t x = 0; x < kColumns; ++x)
            sum += row[x].r + row[x].g + row[x].b;
    }
    scene.passSum = sum;
}

// The check accepts an exposure within ±1.5 and requires the largest of the three gains to be
// exactly 1.0.
void AutoAdjust(Scene& scene, bool check)
{
    double exposure, contrast, shadow, highlight, saturation, gains[3];
    CalculateAutoAdjustSettings(scene.image.get(), GetCubeRootLUT(), GetInverseCubeRootLUT(), 0.0, exposure, contrast,
                                shadow, highlight, saturation, gains);
    benchmark::DoNotOptimize(exposure);
    if (check)
        Require(std::abs(exposure) <= 1.5 && std::max({gains[0], gains[1], gains[2]}) == 1.0, "automatic adjustment");
}

// The strength must lie in [0, 2] and be a whole multiple of 0.1. For example, 0.7 passes, but
// 0.75 fails because round(7.5) = 8 differs from 7.5.
void Retinex(Scene& scene, bool check)
{
    const double strength = ApplyRetinex(scene.image.get(), scene.retinexOutput.get(), 1 / 250.0, 8.0, 100, nullptr);
    benchmark::DoNotOptimize(strength);
    if (check)
        Require(strength >= 0.0 && strength <= 2.0 && std::round(strength * 10) == strength * 10, "Retinex");
}

// All three channel levels are set to 16000. The result is compared against the scene's ROMM tint,
// built from the neutral with the bounds given.
void ChromaWeighted(Scene& scene, bool check)
{
    FChromaWeightedWBParams params;
    params.pSource = scene.image.get();
    params.adLevel[0] = params.adLevel[1] = params.adLevel[2] = 16000.0;
    params.dBv = 9.0;
    params.mCamToXYZ = testsupport::NeutralSceneCameraToXYZ();
    const FDoubleTriple neutral = EstimateNeutralChromaWeighted(params);
    benchmark::DoNotOptimize(neutral.r);
    if (check)
        NearNeutral(neutral, testsupport::NeutralSceneRommTint(scene.neutral, 1 - double(0.02f), 1 + double(0.08f)),
                    "chroma-weighted white balance");
}

// The working-space matrix is built from the same camera-to-XYZ matrix that the chroma-weighted
// case uses.
void GreyWorld(Scene& scene, bool check)
{
    FGreyWorldWBParams params;
    params.pImage = scene.image.get();
    params.adLevel[0] = params.adLevel[1] = params.adLevel[2] = 16000.0;
    params.dFNumber = 8.0;
    params.dShutter = 1 / 250.0;
    BuildWorkingSpaceMatrix(params.mCamToROMM, testsupport::NeutralSceneCameraToXYZ(), FDoubleTriple(-1, -1, -1), 1.0,
                            0.0);
    const FDoubleTriple neutral = EstimateNeutralGreyWorld(params);
    benchmark::DoNotOptimize(neutral.r);
    if (check)
        NearNeutral(neutral, testsupport::NeutralSceneRommTint(scene.neutral, 0.98, 1.08), "grey-world white balance");
}

// Times one call on the steady clock, in seconds.
template <class Work>
double SecondsOf(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The result is checked once, untimed, before the loop. Each iteration then times the analysis,
// which is the time reported, and afterwards the plain pass. For example, 120 ms of analysis
// against 8 ms of pass gives x_pass = 15, and x_pass falls to 0 if the pass took no measurable
// time.
void RunBesidePlainPass(benchmark::State& state, void (*analysis)(Scene&, bool))
{
    Scene& scene = SharedScene();
    analysis(scene, true);
    double analysisSeconds = 0.0, passSeconds = 0.0;
    for (auto _ : state) {
        const double seconds = SecondsOf([&] { analysis(scene, false); });
        state.SetIterationTime(seconds);
        analysisSeconds += seconds;
        passSeconds += SecondsOf([&] { PlainPass(scene); });
        benchmark::DoNotOptimize(scene.passSum);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pass_ms"] = benchmark::Counter(1000.0 * passSeconds / iterations);
    state.counters["x_pass"] = benchmark::Counter(passSeconds > 0.0 ? analysisSeconds / passSeconds : 0.0);
}

void BM_AutoAdjust(benchmark::State& state)
{
    RunBesidePlainPass(state, AutoAdjust);
}
void BM_Retinex(benchmark::State& state)
{
    RunBesidePlainPass(state, Retinex);
}
void BM_ChromaWeightedWhiteBalance(benchmark::State& state)
{
    RunBesidePlainPass(state, ChromaWeighted);
}
void BM_GreyWorldWhiteBalance(benchmark::State& state)
{
    RunBesidePlainPass(state, GreyWorld);
}

// With manual time, the reported time covers only the analysis and not the pass timed next to it.
// Each benchmark runs for at least one second.
BENCHMARK(BM_AutoAdjust)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Retinex)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChromaWeightedWhiteBalance)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GreyWorldWhiteBalance)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Times the pass alone under the library's own clock, as a check on the pass_ms counter measured
// inside the other benchmarks.
void BM_PlainPassSamePixels(benchmark::State& state)
{
    Scene& scene = SharedScene();
    for (auto _ : state) {
        PlainPass(scene);
        benchmark::DoNotOptimize(scene.passSum);
    }
}
BENCHMARK(BM_PlainPassSamePixels)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
