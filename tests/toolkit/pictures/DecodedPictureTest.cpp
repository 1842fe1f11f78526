/*
 * Checks the helpers that turn, flip, scale and allocate pictures made of 4-byte pixels, read as
 * blue, green, red and alpha. Each test builds a small picture whose bytes record either their own
 * position or a known pattern. It runs one helper and reads the result back through Row. The
 * shrinking path is compared against a tent filter worked out in floating point, and the bilinear
 * path against midpoints worked out by hand. The size-limit test changes a process-wide maximum
 * and restores it before it ends.
 */
#include "toolkit/pictures/DecodedPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Pixel (x, y from the top) holds blue = x, green = y.
DecodedPicture Numbered(int width, int height)
{
    DecodedPicture picture = AllocatePicture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel x of a row starts at byte 4 * x. BYTE(x) and BYTE(y) hold the exact position
            // only while both sides stay under 256, which the 3 x 2 source used here does.
            BYTE* p = picture.Row(y) + 4 * x;
            p[0] = BYTE(x);
            p[1] = BYTE(y);
            p[2] = 9;
            p[3] = 0xFF;
        }
    }
    return picture;
}

std::pair<int, int> At(const DecodedPicture& p, int x, int y)
{
    // For a picture made by Numbered, the pair (blue, green) read here is the source position of
    // the pixel now shown at (x, y).
    return {p.Row(y)[4 * x], p.Row(y)[4 * x + 1]};
}

TEST(DecodedPictureTest, RotateFlipStepsAsSeenOnTheScreen)
{
    const DecodedPicture source = Numbered(3, 2); // w = 3, h = 2
    // The source pixel shown at the target's top-left and top-right corners.
    const struct {
        int type;
        int width;
        std::pair<int, int> topLeft, topRight;
    } cases[] = {
        {0, 3, {0, 0}, {2, 0}}, {1, 2, {0, 1}, {0, 0}}, {2, 3, {2, 1}, {0, 1}}, {3, 2, {2, 0}, {2, 1}},
        {4, 3, {2, 0}, {0, 0}}, {5, 2, {0, 0}, {0, 1}}, {6, 3, {0, 1}, {2, 1}}, {7, 2, {2, 1}, {2, 0}},
    };
    // Traced on the 3 x 2 source: type 1 gives a 2 x 3 picture with source (0, 1) at the top left
    // and (0, 0) at the top right, which is a clockwise quarter turn. Types 4 to 7 are types 0 to
    // 3 followed by a left-right mirror. So type 5 mirrors type 1's corners into (0, 0) and (0,
    // 1).
    for (const auto& c : cases) {
        const DecodedPicture turned = RotateFlipPicture(source, c.type);
        ASSERT_TRUE(turned) << c.type;
        EXPECT_EQ(turned.width, c.width) << c.type;
        // Whatever the turn, no pixel is gained or lost: 3 x 2 always stays 6 pixels.
        EXPECT_EQ(turned.width * turned.height, 6);
        EXPECT_EQ(At(turned, 0, 0), c.topLeft) << c.type;
        EXPECT_EQ(At(turned, turned.width - 1, 0), c.topRight) << c.type;
        // The size is exchanged exactly for the odd types 1, 3, 5 and 7, the ones whose new width
        // is the source height 2.
        EXPECT_EQ(RotateFlipExchangesSize(c.type), c.width == 2);
    }
    // Types run from 0 to 7, so 8 gives an empty picture, which converts to false.
    EXPECT_FALSE(RotateFlipPicture(source, 8));
}

TEST(DecodedPictureTest, OrientationToTheStepThatMakesItUpright)
{
    // Orientations 0 and 9 lie outside 1 to 8 and map to step 0, the same as upright orientation
    // 1. For example, orientation 6 needs step 1, the clockwise turn, and orientation 8 needs step
    // 3.
    const int expected[10] = {0, 0, 4, 2, 6, 5, 1, 7, 3, 0};
    for (int orientation = 0; orientation <= 9; ++orientation) {
        EXPECT_EQ(RotateFlipTypeOfOrientation(orientation), expected[orientation]) << orientation;
    }
}

TEST(DecodedPictureTest, ResamplingAveragesWhenShrinkingAndKeepsFlatAreasFlat)
{
    DecodedPicture checker = AllocatePicture(8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // memset writes the level into all four bytes, alpha included, so neighbours alternate
            // between 100 and 200 in every channel.
            std::memset(checker.Row(y) + 4 * x, (x + y) % 2 ? 200 : 100, 4);
        }
    }
    const DecodedPicture half = ResamplePicture(checker, 4, 4);
    ASSERT_TRUE(half);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Halving the checkerboard mixes equal numbers of 100s and 200s, giving about 150. The
            // tolerance of 12 allows filter taps that reach past a 2 x 2 block and weigh the two
            // levels a little unequally.
            EXPECT_NEAR(half.Row(y)[4 * x], 150, 12) << x << "," << y;
        }
    }
    DecodedPicture flat = AllocatePicture(5, 3);
    for (std::uint64_t i = 0; i < flat.ByteSize(); ++i) {
        // Every fourth byte is alpha at 0xFF; every colour byte is 77.
        flat.bits[i] = i % 4 == 3 ? 0xFF : 77;
    }
    // The sizes cover enlarging, shrinking to 2 x 1, keeping the same size, and growing one axis
    // 40 times. In every case a flat picture must come out exactly flat, so the weights must sum
    // to one without rounding drift.
    for (const auto& [w, h] : {std::pair{17, 9}, std::pair{2, 1}, std::pair{5, 3}, std::pair{1, 40}}) {
        const DecodedPicture scaled = ResamplePicture(flat, w, h);
        ASSERT_TRUE(scaled);
        ASSERT_EQ(scaled.width, w);
        for (std::uint64_t i = 0; i < scaled.ByteSize(); ++i) {
            // ASSERT stops at the first wrong byte instead of reporting every byte of a bad
            // picture.
            ASSERT_EQ(scaled.bits[i], i % 4 == 3 ? 0xFF : 77) << w << "x" << h;
        }
    }
}

// The tent filter's value at output position i of `target` along an axis of
// samples, computed in floating point.
double ExactTent(const std::vector<int>& samples, int target, int i)
{
    const int n = static_cast<int>(samples.size());
    // scale is source samples per output sample. For example, 1,984 samples to 1 output gives
    // 1,984.
    const double scale = double(n) / target;
    // When shrinking, the tent widens to cover scale samples on each side. When enlarging, it
    // stays one sample wide, so it blends only the two nearest samples.
    const double support = std::max(1.0, scale);
    // This maps the output pixel's centre into source coordinates. Worked example with 4 samples
    // to 2: scale 2, so output 0 centres at 0.5. Samples 0 and 1 then weigh 0.75 each, sample 2
    // weighs 0.25 and sample 3 weighs 0.
    const double centre = (i + 0.5) * scale - 0.5;
    double sum = 0, weights = 0;
    for (int s = 0; s < n; ++s) {
        const double weight = std::max(0.0, 1.0 - std::abs(s - centre) / support);
        sum += weight * samples[static_cast<size_t>(s)];
        weights += weight;
    }
    // Dividing by the summed weights normalises the taps, so a flat row returns its own level.
    return sum / weights;
}

// Pictures shrunk thousands of times along one axis (a panorama of 99,200 x
// 1,984 as a 50-pixel thumbnail shrinks 1,984 times) give the tent's result
// within a level, however many of its taps round the same way: blue carries
// the pattern, green its negative, red a flat grey that stays exact.
TEST(DecodedPictureTest, ExtremeReductionsGiveTheTentsResultComputedInFloatingPoint)
{
    using Pattern = int (*)(int s, int n);
    // A single bright column among thousands of dark ones tests whether a lone tap survives the
    // shrink.
    const Pattern column900 = [](int s, int) { return s == 900 ? 255 : 0; };
    const Pattern ramp = [](int s, int n) { return 255 * s / (n - 1); };
    const Pattern firstThird = [](int s, int n) { return s < n / 3 ? 255 : 0; };
    // A value that changes from sample to sample, so no run of taps shares a level.
    const Pattern noise = [](int s, int) { return s * 7919 % 256; };
    const struct {
        int length;   // along the shrunk axis
        int across;   // the other axis, which keeps its pixels
        int target;   // the shrunk axis's new length
        bool columns; // the shrunk axis runs across
        Pattern pattern;
    } cases[] = {
        {1984, 1, 1, true, column900},   {1984, 1, 1, false, column900}, {1984, 3, 1, true, ramp},
        {2600, 1, 2, true, firstThird},  {21846, 1, 1, true, column900}, {21846, 2, 1, false, firstThird},
        {60000, 1, 3, true, firstThird}, {99200, 2, 50, true, noise},    {200000, 1, 2, true, ramp},
    };
    for (const auto& c : cases) {
        // Each case is labelled, for example "99200 columns to 50", so a failing expectation names
        // its picture.
        SCOPED_TRACE(::testing::Message() << c.length << (c.columns ? " columns" : " rows") << " to " << c.target);
        std::vector<int> samples(static_cast<size_t>(c.length));
        for (int s = 0; s < c.length; ++s)
            samples[static_cast<size_t>(s)] = c.pattern(s, c.length);
        // When columns are shrunk, the pattern runs along x; otherwise it runs down y, and the
        // picture's other side is across.
        const int width = c.columns ? c.length : c.across;
        const int height = c.columns ? c.across : c.length;
        DecodedPicture source = AllocatePicture(width, height);
        ASSERT_TRUE(source);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int value = samples[static_cast<size_t>(c.columns ? x : y)];
                BYTE* p = source.Row(y) + 4 * x;
                // Blue carries the sample, green its complement 255 - value, and red a constant
                // 128. So one pass checks a pattern, its negative, and a flat channel.
                p[0] = BYTE(value);
                p[1] = BYTE(255 - value);
                p[2] = 128;
                p[3] = 0xFF;
            }
        }
        const DecodedPicture shrunk =
            ResamplePicture(source, c.columns ? c.target : c.across, c.columns ? c.across : c.target);
        ASSERT_TRUE(shrunk);
        for (int i = 0; i < c.target; ++i) {
            const double exact = ExactTent(samples, c.target, i);
            for (int k = 0; k < c.across; ++k) {
                // With columns shrunk, output i is column i of every row k. Otherwise it is row i,
                // and k walks its columns.
                const BYTE* p = c.columns ? shrunk.Row(k) + 4 * i : shrunk.Row(i) + 4 * k;
                // One level of error is allowed against the floating-point tent, for both the
                // pattern and its negative.
                EXPECT_NEAR(p[0], exact, 1.0) << "output " << i;
                EXPECT_NEAR(p[1], 255 - exact, 1.0) << "output " << i;
                // The flat red channel must stay exactly 128, however many taps are summed.
                EXPECT_EQ(p[2], 128) << "output " << i;
            }
        }
    }
}

TEST(DecodedPictureTest, BilinearResamplingInterpolatesBetweenNeighbours)
{
    // Blue rises by 10 a column: halfway between two columns lies halfway between their values.
    DecodedPicture ramp = AllocatePicture(4, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            BYTE* p = ramp.Row(y) + 4 * x;
            // Blue rises 0, 10, 20, 30 across the four columns. Red is 0 in row 0 and 100 in row
            // 1. Source alpha is 0.
            p[0] = BYTE(10 * x);
            p[1] = 77;
            p[2] = BYTE(100 * y);
            p[3] = 0;
        }
    }
    // Four columns shrink to two, so output column 0 centres at source 0.5, halfway between 0 and
    // 10, giving 5. Column 1 centres at 2.5, giving 25. Two rows become one centred at 0.5, giving
    // 50 in red.
    const DecodedPicture shown = ResamplePictureBilinear(ramp, 2, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown.Row(0)[0], 5);  // between columns 0 and 1
    EXPECT_EQ(shown.Row(0)[4], 25); // between columns 2 and 3
    EXPECT_EQ(shown.Row(0)[1], 77);
    EXPECT_EQ(shown.Row(0)[2], 50); // between the two rows
    // Source alpha 0 comes out as 0xFF, so the bilinear path sets alpha instead of interpolating
    // it.
    EXPECT_EQ(shown.Row(0)[3], 0xFF);
    // At 400 wide, the outermost output centres map just outside the source's first and last
    // columns. Those values are clamped to columns 0 and 3, giving 0 and 30.
    const DecodedPicture wide = ResamplePictureBilinear(ramp, 400, 3);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide.Row(1)[0], 0) << "the edges are held, not extrapolated";
    EXPECT_EQ(wide.Row(1)[4 * 399], 30);
    for (int x = 0; x < 400; ++x) {
        ASSERT_EQ(wide.Row(2)[4 * x + 1], 77) << x;
    }
    // A default-constructed picture has nothing to sample, so the result is empty.
    EXPECT_FALSE(ResamplePictureBilinear(DecodedPicture{}, 2, 2));
}

TEST(DecodedPictureTest, SizesBeyondTheLimitAreRefusedBeforeAllocating)
{
    // A zero or negative side is refused, and so is a size whose byte count passes the limit.
    EXPECT_FALSE(AllocatePicture(0, 10));
    EXPECT_FALSE(AllocatePicture(10, -1));
    EXPECT_FALSE(AllocatePicture(1 << 20, 1 << 20));
    const std::uint64_t old = GetMaxPictureBytes();
    // With a 400-byte limit, 10 x 10 pixels at 4 bytes each fills it exactly and is allowed, while
    // 10 x 11 needs 440 bytes and is refused. So the limit is inclusive.
    SetMaxPictureBytes(400);
    EXPECT_TRUE(AllocatePicture(10, 10));
    EXPECT_FALSE(AllocatePicture(10, 11));
    // The limit is process-wide. Restoring it keeps later tests at their usual maximum, and the
    // EXPECTs above never return early, so this line always runs.
    SetMaxPictureBytes(old);
}

} // namespace
