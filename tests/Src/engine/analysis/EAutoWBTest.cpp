/*
 * Tests the grey-world white-balance estimator from end to end. Each test paints a working image
 * through the test-support helpers and fills the parameters with one set of clipping levels,
 * aperture and shutter. It then checks the neutral that comes back in camera space against a
 * neutral derived by hand. The constrained path holds a neutral to brightness-dependent polygons,
 * and every path applies the same warm tint, so the expectations go through the same
 * camera-to-ROMM matrix and tint. Further tests cover clipped blocks, bin weights, degenerate
 * pictures, drift levels and equality across row bands.
 */
#include "engine/analysis/EAutoWB.h"

#include "engine/colour/ColorSpaces.h"
#include "engine/core/RowBandLoop.h"
#include "foundation/FException.h"
#include "support/NeutralScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using testsupport::ExpectNeutralWithin;
using testsupport::kDaylightXYZ;
using testsupport::kTungstenXYZ;
using testsupport::MakeNeutralScene;
using testsupport::MakeUniformWorkingImage;
using testsupport::NeutralSceneNeutralUnder;
using testsupport::NeutralSceneRommTint;
using testsupport::WorkingImage;

namespace {

// Both the estimator's parameters and every expected neutral use this one matrix, so a camera
// neutral and its ROMM form convert exactly between the two.
ColorMatrix3x3 CameraToRomm()
{
    ColorMatrix3x3 out;
    return BuildWorkingSpaceMatrix(out, testsupport::NeutralSceneCameraToXYZ(), FDoubleTriple(-1, -1, -1), 1.0, 0.0);
}

// Aperture 4 and exposure compensation 0 at gain ratio 1: the shutter time
// that gives the brightness bv.
double ShutterFor(double bv)
{
    // Solves bv = 3.322 log10(16 / t) - 5 for t, with 16 the square of aperture 4; bv 9 gives 16 /
    // 10^4.21, about 1/1024 s, and the first test checks that GreyWorldBrightness returns bv from
    // it.
    return 16.0 / std::pow(10.0, (bv + 5.0) / 3.322);
}

// Leaves bConstrain at its default; tests that need the other path set it after this call.
FGreyWorldWBParams ParamsFor(const FPixmap* image, double bv)
{
    FGreyWorldWBParams params;
    params.pImage = image;
    // Every level is 16000, the value the clipped-speck and clipped-picture tests paint so that
    // their pixels reach it.
    std::fill(std::begin(params.adLevel), std::end(params.adLevel), 16000.0);
    params.dFNumber = 4.0;
    params.dShutter = ShutterFor(bv);
    params.mCamToROMM = CameraToRomm();
    return params;
}

// The estimate is rendered slightly warm on every path.
FDoubleTriple Tinted(const FDoubleTriple& n)
{
    // The tint scales ROMM red by 0.98 and blue by 1.08, the same factors the unknown-exposure
    // test applies by hand.
    return NeutralSceneRommTint(n, 0.98, 1.08);
}

FDoubleTriple CameraNeutralOfRomm(const FDoubleTriple& p)
{
    // Goes from a ROMM neutral back to the camera through the inverse matrix, then divides by the
    // largest channel so the result's maximum is exactly 1.
    ColorMatrix3x3 fromRomm;
    ColorMatrixInverse(fromRomm, CameraToRomm());
    FDoubleTriple n;
    ColorMatrixApply(n, fromRomm, p);
    return n / std::max({n.r, n.g, n.b});
}

} // namespace

// A flat neutral scene must come back as its own neutral plus the tint, within 0.02, whether or
// not it is held to the polygons.
TEST(EAutoWBTest, RecoversTheNeutralOfDaylightAndTungstenScenes)
{
    const FDoubleTriple daylight = NeutralSceneNeutralUnder(kDaylightXYZ);
    const FDoubleTriple tungsten = NeutralSceneNeutralUnder(kTungstenXYZ);
    // Without the polygons, the loose limits hold a tungsten neutral's blue
    // up: only daylight passes through them unchanged.
    const struct {
        const char* name;
        FDoubleTriple neutral;
        double bv;
        bool constrain;
    } scenes[] = {
        {"daylight", daylight, 9.0, true},
        {"daylight unconstrained", daylight, 9.0, false},
        {"tungsten", tungsten, 3.0, true},
    };
    for (const auto& scene : scenes) {
        const WorkingImage image = MakeNeutralScene(1200, 800, scene.neutral);
        FGreyWorldWBParams params = ParamsFor(image.get(), scene.bv);
        params.bConstrain = scene.constrain;
        // Confirms that ShutterFor really gives the intended brightness before the estimate
        // depends on it.
        EXPECT_NEAR(GreyWorldBrightness(params.dFNumber, params.dShutter, 0.0, 1.0), scene.bv, 1e-9);
        ExpectNeutralWithin(EstimateNeutralGreyWorld(params), Tinted(scene.neutral), 0.02, scene.name);
    }
}

TEST(EAutoWBTest, BrightnessBlendsTheNearestPointsOfNeighbouringPolygons)
{
    // The vertex holds ROMM red and blue times 10000, so (12500, 6000) is red 1.25 and blue 0.6 at
    // green 1.
    const FNeutralVertex warm{12500, 6000}; // inside polygon 1, outside 2 and 3
    const FNeutralVertex p2 = GreyWorldConstrainVertex(warm, 5.75);
    const FNeutralVertex p3 = GreyWorldConstrainVertex(warm, 9.0);
    // The blend rounds each weighted term on its own before adding them, so the expectation
    // reproduces the integer result exactly, not just to within one.
    auto blend = [](FNeutralVertex a, FNeutralVertex b, double t) {
        return FNeutralVertex{int32_t(a.x * (1 - t) + 0.5) + int32_t(b.x * t + 0.5),
                              int32_t(a.y * (1 - t) + 0.5) + int32_t(b.y * t + 0.5)};
    };
    // At brightness 3.0 only polygon 1 applies, and the point already lies inside it.
    EXPECT_EQ(GreyWorldConstrainVertex(warm, 3.0), warm);
    // 4.45 and 7.05 are brightnesses at which the two neighbouring polygons get equal weight, t =
    // 0.5.
    EXPECT_EQ(GreyWorldConstrainVertex(warm, 4.45), blend(warm, p2, 0.5));
    EXPECT_EQ(GreyWorldConstrainVertex(warm, 7.05), blend(p2, p3, 0.5));
    // Unlike the chroma-weighted blend, a point inside the second polygon is blended too.
    const FNeutralVertex insideBoth{10500, 10000};
    // When the point lies inside both neighbours, both nearest points are the point itself, so the
    // blend leaves it unchanged.
    EXPECT_EQ(GreyWorldConstrainVertex(insideBoth, 4.45), insideBoth);
    const FNeutralVertex insideOneOnly{9000, 9000};
    const FNeutralVertex nearestTwo = GreyWorldConstrainVertex(insideOneOnly, 5.75);
    // Inside polygon 1 but not polygon 2, half the move towards polygon 2's nearest point remains.
    EXPECT_EQ(GreyWorldConstrainVertex(insideOneOnly, 4.45), blend(insideOneOnly, nearestTwo, 0.5));
    // The nearest points agree with the chroma-weighted rule up to rounding.
    for (const FNeutralVertex outside : {FNeutralVertex{10000, 7000}, FNeutralVertex{12000, 7000},
                                         FNeutralVertex{8000, 12000}, FNeutralVertex{11000, 15000}}) {
        const FNeutralVertex held = GreyWorldConstrainVertex(outside, 9.0);
        // Checks against the chroma-weighted constraint for polygon 3, allowing a Manhattan
        // distance of 2 for rounding.
        const FNeutralVertex reference = ConstrainNeutral(3, outside, false);
        EXPECT_LE(std::abs(held.x - reference.x) + std::abs(held.y - reference.y), 2) << outside.x << "," << outside.y;
    }
    // An outside point whose nearest boundary point is a vertex lands exactly on that corner.
    EXPECT_EQ(GreyWorldConstrainVertex({12000, 7000}, 9.0), (FNeutralVertex{10700, 8200})); // beyond a corner
}

TEST(EAutoWBTest, UnknownExposureTakesTheUnconstrainedPathAndEveryPathIsTinted)
{
    const WorkingImage image = MakeUniformWorkingImage(64, 64, 1000, 1000, 1000);
    // The camera neutral of the ROMM neutral (2, 1, 0.2), held to (2, 1, 0.5333) without a polygon.
    const FDoubleTriple outside = CameraNeutralOfRomm(FDoubleTriple(2.0, 1.0, 0.2));
    const FDoubleTriple unconstrained = CameraNeutralOfRomm(FDoubleTriple(2.0 * 0.98, 1.0, 0.5333333333 * 1.08));
    const struct {
        double fNumber;
        double shutter;
        bool constrain;
    } unknown[] = {
        {0.4, 0.01, true},
        {4.0, 0.0, true},
        {NAN, 0.01, true},
        {4.0, 0.01, false},
    };
    for (const auto& c : unknown) {
        FGreyWorldWBParams params = ParamsFor(image.get(), 9.0);
        params.dFNumber = c.fNumber;
        params.dShutter = c.shutter;
        params.bConstrain = c.constrain;
        EAutoWB estimator(params);
        ExpectNeutralWithin(estimator.Constrain(outside), unconstrained, 1e-6, "unconstrained");
    }
    // With the exposure known, the same neutral is held to polygon 3 and tinted.
    FGreyWorldWBParams params = ParamsFor(image.get(), 9.0);
    EAutoWB estimator(params);
    // The tint is applied after the polygon hold, so the expectation scales the held red and blue
    // by 0.98 and 1.08.
    const FNeutralVertex held = GreyWorldConstrainVertex({20000, 2000}, 9.0);
    ExpectNeutralWithin(estimator.Constrain(outside),
                        CameraNeutralOfRomm(FDoubleTriple(held.x / 10000.0 * 0.98, 1.0, held.y / 10000.0 * 1.08)), 1e-6,
                        "constrained");
    // A gain ratio of 0 makes the brightness NaN, one of the ways the exposure counts as unknown.
    EXPECT_TRUE(std::isnan(GreyWorldBrightness(4.0, 0.01, 0.0, 0.0)));
}

TEST(EAutoWBTest, ClippedBlocksAreLeftOutOfEveryEstimate)
{
    // A grey picture with bright red specks, one per 4 x 4 block of the left
    // half, that reach the level: those blocks count nowhere.
    const FDoubleTriple daylight = NeutralSceneNeutralUnder(kDaylightXYZ);
    auto paint = [&](bool specks) {
        return testsupport::MakeWorkingImage(400, 300, [&, specks](int32_t x, int32_t y) {
            // x and y both divisible by 4 put exactly one speck in each 4 x 4 block of the left
            // half, so no left-half block is free of clipping.
            if (specks && x < 200 && x % 4 == 0 && y % 4 == 0)
                return FPixelClass48SRGB{16000, 500, 500};
            const int16_t r = int16_t(3000 * daylight.r), g = int16_t(3000 * daylight.g),
                          b = int16_t(3000 * daylight.b);
            // The left half doubles red, so it pulls the neutral red whenever its blocks count.
            return x < 200 ? FPixelClass48SRGB{int16_t(r * 2), g, b} : FPixelClass48SRGB{r, g, b};
        });
    };
    const WorkingImage clean = paint(false);
    const WorkingImage specked = paint(true);
    EAutoWB withSpecks(ParamsFor(specked.get(), 9.0));
    withSpecks.Estimate();
    // Only the grey right half is left, so grey world 1 is the daylight neutral.
    ExpectNeutralWithin(withSpecks.m_GreyWorld1, daylight, 0.002, "grey world 1");
    EAutoWB without(ParamsFor(clean.get(), 9.0));
    without.Estimate();
    // Half the picture with doubled red lifts grey world 1's red by more than 20 % over daylight.
    EXPECT_GT(without.m_GreyWorld1.r / daylight.r, 1.2); // the red half counts when unclipped
}

TEST(EAutoWBTest, BinWeightsFallTowardsTheClippedEnd)
{
    // Bins up to 21 weigh fully; from 22 the weight falls, reaching about 0.18 at 31.
    EXPECT_EQ(GreyWorldBinWeight(0), 1.0);
    EXPECT_EQ(GreyWorldBinWeight(21), 1.0);
    EXPECT_NEAR(GreyWorldBinWeight(22), 0.9961, 1e-4);
    EXPECT_NEAR(GreyWorldBinWeight(31), 0.1787, 1e-4);
}

TEST(EAutoWBTest, PicturesWithNothingToMeasureGiveTheCameraNeutral)
{
    // ROMM white taken back to the camera equals the daylight scene neutral within 1e-3, the
    // fallback every degenerate case must return.
    const FDoubleTriple camera = CameraNeutralOfRomm(FDoubleTriple(1, 1, 1));
    ExpectNeutralWithin(camera, NeutralSceneNeutralUnder(kDaylightXYZ), 1e-3, "daylight");
    const WorkingImage black = MakeUniformWorkingImage(400, 300, 0, 0, 0);
    const WorkingImage negative = MakeUniformWorkingImage(400, 300, -40, 20, 20);
    const WorkingImage clipped = MakeUniformWorkingImage(400, 300, 16000, 16000, 16000);
    // 3 x 3 holds no complete 4 x 4 block, so there is nothing to measure.
    const WorkingImage tiny = MakeUniformWorkingImage(3, 3, 1000, 2000, 1500); // no 4 x 4 block
    const WorkingImage empty = MakeUniformWorkingImage(0, 0, 0, 0, 0);
    const struct {
        const char* name;
        const FPixmap* image;
    } cases[] = {
        {"black", black.get()}, {"negative", negative.get()}, {"clipped", clipped.get()},
        {"tiny", tiny.get()},   {"empty", empty.get()},
    };
    for (const auto& c : cases)
        for (bool constrain : {true, false}) {
            FGreyWorldWBParams params = ParamsFor(c.image, 9.0);
            params.bConstrain = constrain;
            // The 1e-9 tolerance requires exactly the fallback neutral, on both paths.
            ExpectNeutralWithin(EstimateNeutralGreyWorld(params), camera, 1e-9, c.name);
        }
    // A dark scene with one bright unclipped region: bins far beyond the
    // 32-bit range fall out of the histogram instead of wrapping into it.
    const WorkingImage dark = testsupport::MakeWorkingImage(400, 300, [](int32_t x, int32_t y) {
        return x > 150 && x < 170 && y > 100 && y < 120 ? FPixelClass48SRGB{15000, 15000, 15000}
                                                        : FPixelClass48SRGB{3, 6, 4};
    });
    const FDoubleTriple n = EstimateNeutralGreyWorld(ParamsFor(dark.get(), 9.0));
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(std::isfinite(n[c]) && n[c] > 0 && n[c] <= 1);
    FGreyWorldWBParams params = ParamsFor(nullptr, 9.0);
    // A null image throws instead of giving the fallback.
    EXPECT_THROW(EstimateNeutralGreyWorld(params), FExceptionPixelProc2);
}

TEST(EAutoWBTest, DriftLevelsAreTakenOffTheMeanAndEachBlock)
{
    const FDoubleTriple daylight = NeutralSceneNeutralUnder(kDaylightXYZ);
    const WorkingImage scene = MakeNeutralScene(600, 400, daylight);
    const WorkingImage lifted = testsupport::MakeWorkingImage(600, 400, [&](int32_t x, int32_t y) {
        const FPixelClass48SRGB p = scene.At(x, y);
        return FPixelClass48SRGB{int16_t(p.r + 200), int16_t(p.g + 100), int16_t(p.b + 300)};
    });
    FGreyWorldWBParams params = ParamsFor(lifted.get(), 9.0);
    // The lifts 200, 100, 300 appear twice in the twelve drift entries; the test passes only when
    // they are taken off the pixels.
    params.drift = {0, 0, 0, 200, 100, 300, 0, 0, 0, 200, 100, 300};
    EAutoWB corrected(params);
    const FDoubleTriple correctedNeutral = corrected.Estimate();
    EAutoWB plain(ParamsFor(scene.get(), 9.0));
    const FDoubleTriple plainNeutral = plain.Estimate();
    // Grey world 1 of the lifted image, once the drift is taken off, must match the plain scene
    // within 1e-3.
    ExpectNeutralWithin(corrected.m_GreyWorld1, plain.m_GreyWorld1, 1e-3, "grey world 1");
    // The bin scales come from the lifted maxima, so the histogram estimates
    // differ by their quantisation only.
    ExpectNeutralWithin(correctedNeutral, plainNeutral, 0.03, "drift");
}

TEST(EAutoWBTest, BandedEstimateEqualsOneBand)
{
    const WorkingImage image = MakeNeutralScene(900, 700, NeutralSceneNeutralUnder(kTungstenXYZ), 9);
    for (bool constrain : {true, false}) {
        FGreyWorldWBParams params = ParamsFor(image.get(), 4.4);
        params.bConstrain = constrain;
        params.drift = {1, 2, 3, 20, 10, 30, -1, 0, 1, 40, 15, 20};
        // EXPECT_EQ on doubles below requires the banded sums to combine bit for bit like one
        // band.
        const FDoubleTriple banded = EstimateNeutralGreyWorld(params);
        // Forces a single row band for the rest of this iteration's scope, so the next call is the
        // reference.
        ScopedRowBandCount oneBand(1);
        const FDoubleTriple single = EstimateNeutralGreyWorld(params);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(banded[c], single[c]);
    }
}
