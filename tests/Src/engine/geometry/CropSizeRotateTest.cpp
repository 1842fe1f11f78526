/*
 * Tests the crop, scale and quarter-turn stages for three image kinds: a mono image
 * (CropSizeRotateMono), a working colour image written together with a lightness image
 * (CropSizeRotateMore), and a 32-bit display image (CropSizeRotate). It also tests the resample
 * kernels these stages choose, the luma detail filter, and the engine request. The helpers at the
 * top paint deterministic test images. kCopyMappings gives, for each accepted rotation, the source
 * pixel that an unscaled output pixel must equal, and several tests compare against it. Other
 * tests fix where the first scaled sample falls, the tone table and green-detail arithmetic,
 * refusals that come before any write, and how the engine reports errors.
 */
#include "engine/geometry/CropSizeRotate.h"

#include "engine/core/FIPERequest.h"
#include "support/EngineDriver.h"
#include "support/TestPixmap.h"
#include "support/TestSupport.h"
#include "support/ThrownMessage.h"
#include "support/WorkingImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

using MonoImage = TestPixmap<FPixelClass16SMono>;
using DisplayImage = TestPixmap<FPixelClass32BGRA>;

// Entry i holds i reinterpreted as int16, so 65535 becomes -1. A value looked up by its 16-bit
// pattern therefore comes back unchanged, which lets a test pass a tone table that alters nothing.
FLUT16 IdentityTable()
{
    FLUT16 table(65536);
    for (int32_t i = 0; i < 65536; ++i)
        table.m_pTable[i] = static_cast<int16_t>(i);
    return table;
}

// Sets every pixel to paint(x, y) truncated to int16, row by row, so any callable taking (x, y)
// can describe the picture.
template <class Paint>
MonoImage MakeMono(int32_t columns, int32_t rows, Paint&& paint)
{
    MonoImage image(columns, rows, 6);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x)
            image.Get()->GetPixel(x, y)->v = static_cast<int16_t>(paint(x, y));
    return image;
}

// Deterministic spread of values without a generator. For non-negative x and y the remainder lies
// in 0..8999, so results fall in -500..8499 and fit int16. For example (0, 0) gives -500 and (1,
// 0) gives 7919 - 500 = 7419.
int16_t RandomValue(int32_t x, int32_t y)
{
    return static_cast<int16_t>((x * 7919 + y * 104729) % 9000 - 500);
}

// Each channel reads RandomValue at a shifted coordinate, so the three channels of one pixel
// differ and a channel mix-up shows.
WorkingImage RandomWorking(int32_t columns, int32_t rows)
{
    return MakeWorkingImage(columns, rows, [](int32_t x, int32_t y) {
        return FPixelClass48SRGB{RandomValue(x, y), RandomValue(x + 3, y), RandomValue(x, y + 5)};
    });
}

// Reference lightness the tests expect from the stage. The channel weights are in units of
// 1/16384, and adding 8192 before the shift rounds to nearest. For example (1000, 3000, -400)
// gives 32119992 >> 14 = 1960.
int32_t Luma(const FPixelClass48SRGB& p)
{
    return (5734 * p.r + 9011 * p.g + 1638 * p.b + 8192) >> 14;
}

// Holds the two outputs that CropSizeRotateMore writes in one call, both sized columns x rows.
struct StageOutputs {
    StageOutputs(int32_t columns, int32_t rows) : color(columns, rows, 2), lightness(columns, rows, 2) {}
    WorkingImage color;
    MonoImage lightness;
};

// The source pixel a copy of a w x h crop at (left, top) puts at output (c, r).
struct CopyMapping {
    // The 450 entry maps exactly like 90, so a rotation past a full turn is expected to act as its
    // remainder.
    uint32_t rotation;
    int32_t (*x)(int32_t c, int32_t r, int32_t left, int32_t w);
    int32_t (*y)(int32_t c, int32_t r, int32_t top, int32_t h);
    // True where output width and height swap (90, 270, 450), so the tests size the output h x w.
    bool turned;
};

// Example for 90 with crop 4 x 2 at (2, 1): output (0, 0) reads x = 2 + 0 = 2 and y = 1 + 2 - 1 -
// 0 = 2, the crop's bottom-left pixel.
const CopyMapping kCopyMappings[] = {
    {0, [](int32_t c, int32_t, int32_t l, int32_t) { return l + c; },
     [](int32_t, int32_t r, int32_t t, int32_t) { return t + r; }, false},
    {90, [](int32_t, int32_t r, int32_t l, int32_t) { return l + r; },
     [](int32_t c, int32_t, int32_t t, int32_t h) { return t + h - 1 - c; }, true},
    {180, [](int32_t c, int32_t, int32_t l, int32_t w) { return l + w - 1 - c; },
     [](int32_t, int32_t r, int32_t t, int32_t h) { return t + h - 1 - r; }, false},
    {270, [](int32_t, int32_t r, int32_t l, int32_t w) { return l + w - 1 - r; },
     [](int32_t c, int32_t, int32_t t, int32_t) { return t + c; }, true},
    {450, [](int32_t, int32_t r, int32_t l, int32_t) { return l + r; },
     [](int32_t c, int32_t, int32_t t, int32_t h) { return t + h - 1 - c; }, true},
};

} // namespace

// ---------------------------------------------------------------------------
// Kernels

TEST(ResampleKernel, RadialOnlyStrictlyBetweenRatiosNinetyAndHundredTenPercent)
{
    // The ratio of the two scales decides. Ratios 1.05 and 0.95 pick the radial kernel, but
    // exactly 1.1 and 0.9 already pick the separable one, so both bounds are exclusive.
    struct Case {
        double x, y;
        bool radial;
    } cases[] = {{1.0, 1.0, true},  {0.5, 0.5, true},  {1.05, 1.0, true}, {0.95, 1.0, true},
                 {1.1, 1.0, false}, {0.9, 1.0, false}, {1.0, 0.8, false}, {0.5, 2.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " / " << c.y);
        const FResampleKernel chosen = BuildResampleKernel(c.x, c.y);
        const FResampleKernel radial = BuildRadialKernel(c.x, c.y);
        const FResampleKernel separable = BuildSeparableKernel(c.x, c.y);
        // Without this guard the next check could pass whichever kernel was chosen, if both
        // builders gave the same weights.
        ASSERT_NE(radial.m_aWeights, separable.m_aWeights);
        EXPECT_EQ(chosen.m_aWeights, c.radial ? radial.m_aWeights : separable.m_aWeights);
    }
}

// The smaller scale is lowered to 0.8 when it lies above it (0.9 acts as 0.8) and kept when below
// (0.8 and 0.7 differ). The larger scale is lowered to 1.1 (2.0 acts as 1.1).
TEST(ResampleKernel, SeparableCapsTheSmallerScaleAtPoint8AndTheLargerAt1Point1)
{
    EXPECT_EQ(BuildSeparableKernel(0.5, 2.0).m_aWeights, BuildSeparableKernel(0.5, 1.1).m_aWeights);
    EXPECT_EQ(BuildSeparableKernel(2.0, 0.5).m_aWeights, BuildSeparableKernel(1.1, 0.5).m_aWeights);
    EXPECT_EQ(BuildSeparableKernel(0.9, 1.0).m_aWeights, BuildSeparableKernel(0.8, 1.0).m_aWeights);
    EXPECT_NE(BuildSeparableKernel(1.0, 0.8).m_aWeights, BuildSeparableKernel(1.0, 0.7).m_aWeights);
}

// Every phase keeps the level (sum near 65536) and mirrors the phase on the
// other side of the pixel centre.
TEST(ResampleKernel, PhasesSumToOneAndMirror)
{
    // Each kernel holds 16 x 16 sub-pixel phases of 4 x 4 taps. A tolerance of 16 out of 65536
    // allows for rounding in the weights.
    for (const FResampleKernel& kernel :
         {BuildRadialKernel(0.5, 0.5), BuildRadialKernel(3.0, 3.0), BuildSeparableKernel(0.4, 1.0)})
        for (int py = 0; py < 16; ++py)
            for (int px = 0; px < 16; ++px) {
                const int32_t* w = kernel.Phase(px, py);
                // Phase 15 - px is the horizontal mirror of px, so its tap columns must appear in
                // reverse order.
                const int32_t* mirrored = kernel.Phase(15 - px, py);
                int32_t sum = 0;
                for (int t = 0; t < 16; ++t)
                    sum += w[t];
                ASSERT_NEAR(sum, 65536, 16) << px << "," << py;
                for (int ty = 0; ty < 4; ++ty)
                    for (int tx = 0; tx < 4; ++tx)
                        ASSERT_EQ(w[4 * ty + tx], mirrored[4 * ty + 3 - tx]) << px << "," << py;
            }
}

// ---------------------------------------------------------------------------
// Positions and copy mode

// 1001 pixels onto 501: the first sample is half a pixel into the crop (the
// 1/16 phase centre lies 1/32 further), not at its edge and not one pixel in.
TEST(CropSizeRotate, DownscaleOf1001To501StartsHalfAPixelIntoTheCrop)
{
    // Columns 10..1010 make 1001 pixels, scaled onto a 501 x 501 output of which only the 2 x 2
    // top-left window is produced.
    const FIntRect crop(10, 10, 1011, 1011);
    const FIntRect window(0, 0, 2, 2);
    MonoImage ramp = MakeMono(1021, 1021, [](int32_t x, int32_t y) { return 16 * x + 16 * y; });
    MonoImage mono(2, 2);
    CropSizeRotateMono(ramp.get(), crop, 0, 0, 501, 501, window, 0, mono.get());
    // The ramp rises 16 per pixel in x and in y. A sample at 10 + 8.5/16 in both directions gives
    // 2 x 16 x 10.53125 = 337.
    const double firstSample = 16 * (10 + 8.5 / 16) * 2;
    EXPECT_NEAR(mono.At(0, 0).v, firstSample, 1.5);
    // Scale 501 / 1000: the next sample is 65536 / 0.501 (16.16) further on.
    EXPECT_NEAR(mono.At(1, 0).v, firstSample + 16 * (130810 / 65536.0), 1.5);

    WorkingImage working = MakeWorkingImage(1021, 1021, [](int32_t x, int32_t y) {
        return FPixelClass48SRGB{int16_t(16 * x), int16_t(16 * y), int16_t(8 * x + 8 * y)};
    });
    StageOutputs out(2, 2);
    const FLUT16 identity = IdentityTable();
    // The colour channels hold 16x and 16y alone, so each should read half of the mono ramp's
    // sample.
    const double scale = CropSizeRotateMore(working.get(), crop, 1021, 1021, 501, 501, window, 0, identity,
                                            out.color.get(), out.lightness.get(), 0.0, 0, 0);
    // The returned scale is 501 over the 1021 passed after the crop. The copy cases below return
    // exactly 1.0.
    EXPECT_DOUBLE_EQ(scale, 501.0 / 1021.0);
    EXPECT_NEAR(out.color.At(0, 0).r, firstSample / 2, 1.5);
    EXPECT_NEAR(out.color.At(0, 0).g, firstSample / 2, 1.5);
}

TEST(CropSizeRotate, OutputOfTheCropsSizeCopiesForEveryQuarterTurn)
{
    // The source is 7 x 6 and the crop takes its 4 x 2 middle, so wrong offsets would read
    // different random pixels.
    const WorkingImage working = RandomWorking(7, 6);
    const MonoImage mono = MakeMono(7, 6, RandomValue);
    const FLUT16 identity = IdentityTable();
    const FIntRect crop(2, 1, 6, 3); // 4 x 2
    for (const CopyMapping& m : kCopyMappings) {
        SCOPED_TRACE(m.rotation);
        const int32_t w = m.turned ? 2 : 4, h = m.turned ? 4 : 2;
        const FIntRect window(0, 0, w, h);
        StageOutputs out(w, h);
        MonoImage monoOut(w, h);
        // Green-detail weight 0.0 with the identity table means every channel must equal its
        // source pixel exactly.
        EXPECT_EQ(CropSizeRotateMore(working.get(), crop, 7, 6, w, h, window, m.rotation, identity, out.color.get(),
                                     out.lightness.get(), 0.0, 200, 0),
                  1.0);
        CropSizeRotateMono(mono.get(), crop, 7, 6, w, h, window, m.rotation, monoOut.get());
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                // The reference source pixel comes from the mapping with the crop's left 2, width
                // 4, top 1 and height 2.
                const int32_t sx = m.x(c, r, 2, 4), sy = m.y(c, r, 1, 2);
                const FPixelClass48SRGB& expected = working.At(sx, sy);
                EXPECT_EQ(out.color.At(c, r).r, expected.r) << c << "," << r;
                EXPECT_EQ(out.color.At(c, r).g, expected.g) << c << "," << r;
                EXPECT_EQ(out.color.At(c, r).b, expected.b) << c << "," << r;
                // Lightness must be Luma of the source pixel, matching the helper's rounding to
                // the unit.
                EXPECT_EQ(out.lightness.At(c, r).v, Luma(expected)) << c << "," << r;
                EXPECT_EQ(monoOut.At(c, r).v, mono.At(sx, sy).v) << c << "," << r;
            }
    }
}

TEST(CropSizeRotate, DisplayCopiesWithAlphaForEveryQuarterTurn)
{
    TestPixmap<> source = MakePixmap(FPixmap::PIXEL_32_BGRA, 4, 2, 11);
    for (const CopyMapping& m : kCopyMappings) {
        SCOPED_TRACE(m.rotation);
        const int32_t w = m.turned ? 2 : 4, h = m.turned ? 4 : 2;
        DisplayImage out(w, h);
        // CropSizeRotate takes no crop rectangle: the whole 4 x 2 source is cropped, so the
        // mapping uses left 0 and top 0.
        CropSizeRotate(source.get(), out.get(), w, h, FIntRect(0, 0, w, h), m.rotation);
        const auto* typed = static_cast<const FPixmapTemplate<FPixelClass32BGRA>*>(source.get());
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                const FPixelClass32BGRA& e = *typed->GetPixel(m.x(c, r, 0, 4), m.y(c, r, 0, 2));
                const FPixelClass32BGRA& o = out.At(c, r);
                // Alpha is compared too, so a copy must carry the source alpha.
                EXPECT_TRUE(o.b == e.b && o.g == e.g && o.r == e.r && o.a == e.a) << c << "," << r;
            }
    }
}

// One pixel less than the crop in each direction is scale 1 for the colour
// image, which then copies; the Retinex image copies only at the crop's own
// size and filters here.
TEST(CropSizeRotate, ColourImageAlsoCopiesAtOnePixelLessButRetinexImageFilters)
{
    // A 10 x 8 crop onto 9 x 7 output, the case where the two scaled paths disagree on copying.
    const WorkingImage working = RandomWorking(12, 10);
    const MonoImage mono = MakeMono(12, 10, RandomValue);
    const FLUT16 identity = IdentityTable();
    const FIntRect crop(1, 1, 11, 9); // 10 x 8
    const FIntRect window(0, 0, 9, 7);
    StageOutputs out(9, 7);
    MonoImage monoOut(9, 7);
    EXPECT_EQ(CropSizeRotateMore(working.get(), crop, 12, 10, 9, 7, window, 0, identity, out.color.get(),
                                 out.lightness.get(), 0.0, 0, 0),
              1.0);
    CropSizeRotateMono(mono.get(), crop, 12, 10, 9, 7, window, 0, monoOut.get());
    int32_t monoDifferences = 0;
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t c = 0; c < 9; ++c) {
            EXPECT_EQ(out.color.At(c, r).r, working.At(1 + c, 1 + r).r);
            monoDifferences += monoOut.At(c, r).v != mono.At(1 + c, 1 + r).v;
        }
    // More than 30 of the 63 mono pixels must differ from a plain copy, which shows the mono path
    // really filtered.
    EXPECT_GT(monoDifferences, 30);
}

// A window of the whole output gives the same pixels as the whole output.
TEST(CropSizeRotate, WindowIsThatPartOfTheWholeOutput)
{
    const WorkingImage working = RandomWorking(40, 30);
    const FLUT16 identity = IdentityTable();
    const FIntRect crop(3, 2, 37, 29);
    for (uint32_t rotation : {0u, 90u, 180u, 270u}) {
        SCOPED_TRACE(rotation);
        StageOutputs whole(17, 23);
        StageOutputs part(6, 5);
        CropSizeRotateMore(working.get(), crop, 40, 30, 17, 23, FIntRect(0, 0, 17, 23), rotation, identity,
                           whole.color.get(), whole.lightness.get(), 0.01, 200, 0);
        // The window (9, 14)-(15, 19) is 6 x 5, matching part's size. Each of its pixels must
        // equal the whole output at that offset for every rotation, with green detail on (0.01) so
        // that path is covered too.
        CropSizeRotateMore(working.get(), crop, 40, 30, 17, 23, FIntRect(9, 14, 15, 19), rotation, identity,
                           part.color.get(), part.lightness.get(), 0.01, 200, 0);
        for (int32_t r = 0; r < 5; ++r)
            for (int32_t c = 0; c < 6; ++c) {
                EXPECT_EQ(part.color.At(c, r).g, whole.color.At(9 + c, 14 + r).g) << c << "," << r;
                EXPECT_EQ(part.lightness.At(c, r).v, whole.lightness.At(9 + c, 14 + r).v) << c << "," << r;
            }
    }
}

// Filter taps beyond the source repeat its edge: a flat picture stays flat up
// to its border (no fill colour frames it) in every scaled image kind.
TEST(CropSizeRotate, ScaledFlatPictureHasNoFrameAtTheBorder)
{
    const WorkingImage working = MakeUniformWorkingImage(50, 40, 2000, 2100, 1900);
    const MonoImage mono = MakeMono(50, 40, [](int32_t, int32_t) { return 1234; });
    // The source alpha is 77, but scaled display output is expected to carry 255 (checked below),
    // unlike the alpha kept by the copy test.
    DisplayImage display(50, 40, 0, 0);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 50; ++x)
            *display.Get()->GetPixel(x, y) = {10, 120, 200, 77};
    const FLUT16 identity = IdentityTable();
    const FIntRect crop(0, 0, 50, 40);
    for (uint32_t rotation : {0u, 90u}) {
        // Both output shapes are smaller than 50 x 40, so every image kind takes its filtering
        // path, not its copy path.
        const int32_t w = rotation ? 17 : 23, h = rotation ? 23 : 17;
        const FIntRect window(0, 0, w, h);
        StageOutputs out(w, h);
        MonoImage monoOut(w, h);
        DisplayImage displayOut(w, h);
        CropSizeRotateMore(working.get(), crop, 50, 40, w, h, window, rotation, identity, out.color.get(),
                           out.lightness.get(), 0.0, 0, 0);
        CropSizeRotateMono(mono.get(), crop, 50, 40, w, h, window, rotation, monoOut.get());
        CropSizeRotate(display.get(), displayOut.get(), w, h, window, rotation);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                SCOPED_TRACE(testing::Message() << rotation << ": " << c << "," << r);
                ASSERT_NEAR(out.color.At(c, r).r, 2000, 1);
                ASSERT_NEAR(out.color.At(c, r).g, 2100, 1);
                ASSERT_NEAR(out.color.At(c, r).b, 1900, 1);
                ASSERT_NEAR(monoOut.At(c, r).v, 1234, 1);
                const FPixelClass32BGRA& p = displayOut.At(c, r);
                ASSERT_NEAR(p.b, 10, 1);
                ASSERT_NEAR(p.g, 120, 1);
                ASSERT_NEAR(p.r, 200, 1);
                ASSERT_EQ(p.a, 255);
            }
    }
}

// ---------------------------------------------------------------------------
// Tone and green detail

// High limit 200: the weight of a green excess d rises from 0 to 200 and is
// 100 at d = 160; weight 0.5 is 8192 in Q14.
TEST(CropSizeRotate, GreenDetailAddsOnlyWhereGreenExceedsRedAndBlue)
{
    const FLUT16 identity = IdentityTable();
    struct Case {
        FPixelClass48SRGB in;
        double weight;
        int16_t green;
    } cases[] = {
        {{100, 260, 100}, 0.5, 260 + (100 * 100 * 8192 >> 14)},
        {{100, 2100, 100}, 0.5, 2100 + (200 * 200 * 8192 >> 14)}, // beyond the table: its last entry
        {{300, 260, 100}, 0.5, 260},                              // green below red
        {{100, 260, 100}, 0.0, 260},
    };
    for (const Case& c : cases) {
        const WorkingImage working = MakeUniformWorkingImage(3, 2, c.in.r, c.in.g, c.in.b);
        StageOutputs out(3, 2);
        CropSizeRotateMore(working.get(), FIntRect(0, 0, 3, 2), 3, 2, 3, 2, FIntRect(0, 0, 3, 2), 0, identity,
                           out.color.get(), out.lightness.get(), c.weight, 200, 0);
        // Only green changes. Red stays as given, and the lightness comes from the input values,
        // not from the boosted green.
        EXPECT_EQ(out.color.At(2, 1).g, c.green) << c.in.g << " weight " << c.weight;
        EXPECT_EQ(out.color.At(2, 1).r, c.in.r);
        EXPECT_EQ(out.lightness.At(2, 1).v, Luma(c.in));
    }
}

TEST(CropSizeRotate, ToneTableAppliesToChannelsAndToTheLightnessOfTheUntonedValues)
{
    // Each signed value is divided by 2 with truncation toward zero, so -400 becomes -200.
    FLUT16 halve(65536);
    for (int32_t i = 0; i < 65536; ++i)
        halve.m_pTable[i] = static_cast<int16_t>(static_cast<int16_t>(i) / 2);
    const WorkingImage working = MakeUniformWorkingImage(3, 2, 1000, 3000, -400);
    StageOutputs out(3, 2);
    CropSizeRotateMore(working.get(), FIntRect(0, 0, 3, 2), 3, 2, 3, 2, FIntRect(0, 0, 3, 2), 0, halve, out.color.get(),
                       out.lightness.get(), 0.0, 0, 0);
    EXPECT_EQ(out.color.At(0, 0).r, 500);
    EXPECT_EQ(out.color.At(0, 0).g, 1500);
    EXPECT_EQ(out.color.At(0, 0).b, -200);
    // The lightness is Luma of the untoned input (1960) sent through the table, giving 980.
    EXPECT_EQ(out.lightness.At(0, 0).v, Luma({1000, 3000, -400}) / 2);
}

// ---------------------------------------------------------------------------
// Refusals

TEST(CropSizeRotate, RefusesBadAnglesWindowsAndTypesBeforeWriting)
{
    const WorkingImage working = RandomWorking(8, 6);
    const MonoImage mono = MakeMono(8, 6, RandomValue);
    DisplayImage display(8, 6);
    const FLUT16 identity = IdentityTable();
    StageOutputs out(8, 6);
    MonoImage monoOut(8, 6);
    DisplayImage displayOut(8, 6);
    // The colour output is saved before the calls so the test can prove each refusal happens
    // before anything is written.
    const std::vector<uint8_t> colorBefore = out.color.bytes;
    const FIntRect crop(0, 0, 8, 6);
    const auto more = [&](uint32_t rotation, const FIntRect& window, const FPixmap* source) {
        return ThrownMessage([&] {
            CropSizeRotateMore(source, crop, 8, 6, 8, 6, window, rotation, identity, out.color.get(),
                               out.lightness.get(), 0, 0, 0);
        });
    };
    const FIntRect whole(0, 0, 8, 6);
    EXPECT_EQ(more(45, whole, working.get()), "CropSizeRotateMore: rotation is not multiple of 90 degrees.");
    // -90 wraps to 2^32 - 90, which leaves remainder 76 when divided by 90, so it is refused like
    // 45.
    EXPECT_EQ(more(static_cast<uint32_t>(-90), whole, working.get()),
              "CropSizeRotateMore: rotation is not multiple of 90 degrees.");
    EXPECT_EQ(more(0, FIntRect(1, 0, 9, 6), working.get()),
              "CropSizeRotateMore: output window is outside the output image.");
    EXPECT_EQ(more(0, FIntRect(-1, 0, 7, 6), working.get()),
              "CropSizeRotateMore: output window is outside the output image.");
    // A mono image as the colour source has the wrong pixel type.
    EXPECT_EQ(more(0, whole, mono.get()), "CropSizeRotateMore: image missing or not of the expected pixel type.");
    EXPECT_EQ(out.color.bytes, colorBefore);

    EXPECT_EQ(ThrownMessage([&] { CropSizeRotateMono(mono.get(), crop, 8, 6, 8, 6, whole, 135, monoOut.get()); }),
              "CropSizeRotateMono: rotation is not multiple of 90 degrees.");
    EXPECT_EQ(ThrownMessage(
                  [&] { CropSizeRotateMono(mono.get(), FIntRect(0, 0, 9, 6), 8, 6, 8, 6, whole, 0, monoOut.get()); }),
              "CropSizeRotateMono: crop rectangle is empty or outside the source image.");
    EXPECT_EQ(ThrownMessage([&] { CropSizeRotate(display.get(), displayOut.get(), 8, 6, whole, 30); }),
              "CropSizeRotate: rotation is not multiple of 90 degrees.");
    // Requesting a 16 x 12 output with an 8 x 6 window fits the 8 x 6 image without an exception.
    // The next call shows the window is checked against the output pixmap's real size.
    EXPECT_EQ(ThrownMessage([&] { CropSizeRotate(display.get(), displayOut.get(), 16, 12, whole, 0); }),
              "(no exception)");
    EXPECT_EQ(
        ThrownMessage([&] { CropSizeRotate(display.get(), displayOut.get(), 16, 12, FIntRect(0, 0, 16, 12), 0); }),
        "CropSizeRotate: output image is smaller than the output window.");
}

// ---------------------------------------------------------------------------
// Luma detail

TEST(MakeLumaDetail, WeightsWidenWithStrengthUpToTwo)
{
    // The weights always satisfy centre + 2 x inner + 2 x outer = 4096 (for 1.0: 1536 + 2048 +
    // 512). Strength is clamped to 0..2, so 8 acts as 2 and -1 acts as 0.
    struct Case {
        double strength;
        FLumaDetailWeights w;
    } cases[] = {{0.0, {0, 0, 4096}},    {1.0, {256, 1024, 1536}}, {2.0, {1024, 0, 2048}},
                 {8.0, {1024, 0, 2048}}, {-1.0, {0, 0, 4096}},     {0.5, {64, 768, 2432}}};
    for (const Case& c : cases) {
        const FLumaDetailWeights w = LumaDetailWeights(c.strength);
        EXPECT_EQ(w.outer, c.w.outer) << c.strength;
        EXPECT_EQ(w.inner, c.w.inner) << c.strength;
        EXPECT_EQ(w.centre, c.w.centre) << c.strength;
    }
}

TEST(MakeLumaDetail, FlatImageHasNoDetail)
{
    for (double strength : {0.0, 1.0, 2.0}) {
        // Because the weights sum to 4096, the blur of 3333 is (4096 x 3333 + 2048) >> 12 = 3333,
        // leaving detail 0.
        MonoImage image = MakeMono(9, 7, [](int32_t, int32_t) { return 3333; });
        MakeLumaDetail(image.get(), strength);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 9; ++x)
                ASSERT_EQ(image.At(x, y).v, 0) << strength;
    }
}

// The image in bands equals the detail of the unchanged image computed in one
// pass (rows and columns beyond the edges repeat the edge).
TEST(MakeLumaDetail, BandedDetailEqualsOnePassOfTheUnchangedImage)
{
    // The sizes include 3 x 9 and 1 x 1, where the five-tap filter reaches past both edges at
    // once.
    for (const auto& size : {std::pair{23, 41}, std::pair{3, 9}, std::pair{1, 1}}) {
        const int32_t columns = size.first, rows = size.second;
        MonoImage image = MakeMono(columns, rows, RandomValue);
        const MonoImage original = MakeMono(columns, rows, RandomValue);
        MakeLumaDetail(image.get(), 1.3);
        const FLumaDetailWeights w = LumaDetailWeights(1.3);
        // Reads the unchanged copy with coordinates clamped, so taps beyond an edge repeat the
        // edge pixel.
        const auto at = [&](int32_t x, int32_t y) {
            return int32_t(original.At(std::clamp(x, 0, columns - 1), std::clamp(y, 0, rows - 1)).v);
        };
        const auto vertical = [&](int32_t x, int32_t y) {
            return (w.centre * at(x, y) + w.inner * (at(x, y - 1) + at(x, y + 1)) +
                    w.outer * (at(x, y - 2) + at(x, y + 2)) + 2048) >>
                   12;
        };
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns; ++x) {
                const auto v = [&](int32_t k) { return vertical(std::clamp(k, 0, columns - 1), y); };
                // The horizontal pass runs over the rounded vertical results. Detail is the
                // original minus this two-pass blur, each pass rounded by adding 2048 before >>
                // 12.
                const int32_t blur =
                    (w.centre * v(x) + w.inner * (v(x - 1) + v(x + 1)) + w.outer * (v(x - 2) + v(x + 2)) + 2048) >> 12;
                ASSERT_EQ(image.At(x, y).v, at(x, y) - blur) << columns << "x" << rows << " at " << x << "," << y;
            }
    }
}

TEST(MakeLumaDetail, RefusesOtherPixelTypes)
{
    // The unsigned mono type is refused, although its layout matches the signed mono image the
    // filter accepts.
    TestPixmap<> image = MakePixmap(FPixmap::PIXEL_16_MONO, 4, 4);
    EXPECT_EQ(ThrownMessage([&] { MakeLumaDetail(image.get(), 1.0); }),
              "MakeLumaDetail: image missing or not of the expected pixel type.");
}

// ---------------------------------------------------------------------------
// The engine's crop-size-rotate request

TEST(CropSizeRotate, EngineRequestScalesAndReportsRefusalsAsError14)
{
    TestPixmap<> source = MakePixmap(FPixmap::PIXEL_32_BGRA, 40, 30, 3);
    DisplayImage expected(20, 15);
    // The reference comes from a direct call, so the engine must give byte-identical output for
    // the accepted case.
    CropSizeRotate(source.get(), expected.get(), 20, 15, FIntRect(0, 0, 20, 15), 0);

    struct Case {
        int32_t outWidth, outHeight;
        FIntRect window;
        int32_t rotation;
        std::string error;
    } cases[] = {
        {20, 15, FIntRect(0, 0, 20, 15), 0, ""},
        {40, 30, FIntRect(30, 20, 50, 35), 0, "CropSizeRotate: output window is outside the output image."},
        {20, 15, FIntRect(0, 0, 20, 15), 45, "CropSizeRotate: rotation is not multiple of 90 degrees."},
    };
    for (const Case& c : cases) {
        DisplayImage out(20, 15);
        FIPERequestCropSizeRotate request;
        request.m_pInImage = source.get();
        request.m_pOutImage = out.get();
        request.m_iOutWidth = c.outWidth;
        request.m_iOutHeight = c.outHeight;
        request.m_rcCrop = c.window;
        request.m_iRotation = c.rotation;
        // A refusal inside the stage must come back as kIPStatusError with kIPErrorException and
        // the stage's own message within the error text.
        const int32_t status = RunEngineRequest(request);
        if (c.error.empty()) {
            ASSERT_EQ(status, kIPStatusDone);
            EXPECT_EQ(out.bytes, expected.bytes);
            continue;
        }
        ASSERT_EQ(status, kIPStatusError);
        EXPECT_EQ(request.m_iErrorCode, kIPErrorException);
        EXPECT_NE(Utf8FromWide(request.m_sErrorText).find(c.error), std::string::npos)
            << Utf8FromWide(request.m_sErrorText);
    }

    // A default request has no input image. The error text names the failed condition.
    FIPERequestCropSizeRotate missing;
    ASSERT_EQ(RunEngineRequest(missing), kIPStatusError);
    EXPECT_NE(Utf8FromWide(missing.m_sErrorText).find("pReq->m_pInImage != NULL"), std::string::npos);
}
