/*
 * Checks the 2:1 and 4:1 decimators, from float RGB images and from signed 16-bit working images,
 * and the matching 2:1 and 4:1 interpolators. PaintImage builds an input from a function of
 * position, and ExpectImage compares every pixel with another such function, so each test states
 * its expectation as a formula. The tests pin a constant's value through each resampler, where
 * each output sits on the input grid, how edges are clamped, and how interpolation fills a
 * destination larger than factor times the source.
 */
#include "engine/noise/NoiseReductionResampling.h"

#include "support/WorkingImage.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::MakeWorkingImage;

namespace {

using Paint = std::function<FPixelClassFlt32RGB(int32_t x, int32_t y)>;

void PaintImage(FloatRGBImage& image, const Paint& paint)
{
    for (int32_t y = 0; y < image.Rows(); ++y)
        for (int32_t x = 0; x < image.Columns(); ++x)
            image.Row(y)[x] = paint(x, y);
}

FPixelClassFlt32RGB Grey(float v)
{
    return {v, v, v};
}

// Every pixel of the image within tolerance of expected(x, y), all components.
void ExpectImage(const FloatRGBImage& image, const Paint& expected, float tolerance, const char* what)
{
    for (int32_t y = 0; y < image.Rows(); ++y)
        for (int32_t x = 0; x < image.Columns(); ++x) {
            const FPixelClassFlt32RGB got = image.Row(y)[x], want = expected(x, y);
            // ASSERT_NEAR returns from this helper at the first component that is off by more than
            // the tolerance, so a broken resampler reports one position rather than a whole image
            // of failures; the calling test still goes on.
            ASSERT_NEAR(got.r, want.r, tolerance) << what << " at " << x << "," << y;
            ASSERT_NEAR(got.g, want.g, tolerance) << what << " at " << x << "," << y;
            ASSERT_NEAR(got.b, want.b, tolerance) << what << " at " << x << "," << y;
        }
}

using FloatResampler = void (*)(FloatRGBPixmap&, const FloatRGBPixmap&);

} // namespace

TEST(NoiseReductionResamplingTest, ConstantImageKeepsItsValueAndFourToOneGainsItsTapSum)
{
    // The 4:1 taps used below, 0.0313, 0.0938, 0.1563 and 0.2188, each taken twice, sum to 1.0004.
    // One pass therefore scales a constant by 1.0004, and the horizontal and vertical passes
    // together scale it by the square, about 1.0008, so 1000 becomes about 1000.8.
    const float kTapSum = 1.0004f;
    // Odd sizes leave a last column and row that the smaller output does not cover. A 1 x 1 source
    // decimates to 0 x 0, so ExpectImage checks nothing there and only the interpolators are
    // tested.
    const struct {
        int32_t columns, rows;
    } sizes[] = {{16, 12}, {17, 13}, {5, 7}, {1, 1}, {4, 4}};
    for (const auto size : sizes) {
        FloatRGBImage flat(size.columns, size.rows);
        PaintImage(flat, [](int32_t, int32_t) { return FPixelClassFlt32RGB{1000.0f, -250.0f, 3.0f}; });
        const auto working = MakeWorkingImage(size.columns, size.rows, [](int32_t, int32_t) {
            return FPixelClass48SRGB{1000, -250, 3};
        });
        const struct {
            int factor;
            void (*fromFloat)(FloatRGBPixmap&, const FloatRGBPixmap&, uint32_t);
            void (*from48)(FloatRGBPixmap&, const WorkingPixmap&, uint32_t);
            float gain;
        } decimators[] = {{2, DownSample2, DownSample2From48S, 1.0f},
                          {4, DownSample4, DownSample4From48S, kTapSum * kTapSum}};
        for (const auto& d : decimators) {
            FloatRGBImage fromFloat(size.columns / d.factor, size.rows / d.factor);
            FloatRGBImage from48(size.columns / d.factor, size.rows / d.factor);
            d.fromFloat(fromFloat.Pixmap(), flat.Pixmap(), kRowBandCount);
            d.from48(from48.Pixmap(), *working.Get(), kRowBandCount);
            const Paint expected = [&](int32_t, int32_t) {
                return FPixelClassFlt32RGB{1000.0f * d.gain, -250.0f * d.gain, 3.0f * d.gain};
            };
            ExpectImage(fromFloat, expected, 0.01f, "decimated float");
            ExpectImage(from48, expected, 0.01f, "decimated working image");
        }
        const struct {
            int factor;
            FloatResampler up;
        } upsamplers[] = {{2, UpSample2}, {4, UpSample4}};
        for (const auto& u : upsamplers) {
            // The destination is exactly factor times the source, and the tolerance is 0:
            // interpolating a constant must give it back exactly, with no gain like the 4:1
            // decimator's.
            FloatRGBImage up(size.columns * u.factor, size.rows * u.factor);
            u.up(up.Pixmap(), flat.Pixmap());
            ExpectImage(
                up,
                [](int32_t, int32_t) {
                    return FPixelClassFlt32RGB{1000.0f, -250.0f, 3.0f};
                },
                0.0f, "interpolated");
        }
    }
}

TEST(NoiseReductionResamplingTest, PhasesOfDecimationAndInterpolationMatch)
{
    // A ramp along x (and a different one along y) shows where each output
    // pixel sits on the input grid; away from the clamped edges the value is
    // the position.
    const int32_t kSize = 32;
    FloatRGBImage ramp(kSize, kSize);
    PaintImage(ramp, [](int32_t x, int32_t y) { return FPixelClassFlt32RGB{float(x), float(y), float(x + y)}; });

    FloatRGBImage half(kSize / 2, kSize / 2), quarter(kSize / 4, kSize / 4);
    DownSample2(half.Pixmap(), ramp.Pixmap());
    DownSample4(quarter.Pixmap(), ramp.Pixmap());
    // Half pixel i is centred between inputs 2i and 2i + 1, so the ramp gives 2i + 0.5, for
    // example 6.5 for i = 3. The first and last outputs are skipped because their taps reach the
    // clamped edge.
    for (int32_t i = 1; i + 1 < kSize / 2; ++i)
        EXPECT_NEAR(half.Row(i)[i].r, 2.0f * i + 0.5f, 1e-4f) << i;
    for (int32_t i = 1; i + 1 < kSize / 4; ++i) {
        // Quarter pixel i is centred on 4i + 1.5, the middle of inputs 4i to 4i + 3, and the ramp
        // value is scaled by the squared tap sum like any other value; green checks the vertical
        // pass in the same way.
        EXPECT_NEAR(quarter.Row(i)[i].r, (4.0f * i + 1.5f) * 1.0004f * 1.0004f, 1e-3f) << i;
        EXPECT_NEAR(quarter.Row(i)[i].g, (4.0f * i + 1.5f) * 1.0004f * 1.0004f, 1e-3f) << i;
    }

    // Interpolating an index ramp: output j sits at j / 2 - 0.25 and (j - 1.5) / 4.
    const int32_t kSmall = 6;
    FloatRGBImage index(kSmall, kSmall);
    PaintImage(index, [](int32_t x, int32_t y) { return FPixelClassFlt32RGB{float(x), float(y), 0.0f}; });
    FloatRGBImage up2(2 * kSmall, 2 * kSmall), up4(4 * kSmall, 4 * kSmall);
    UpSample2(up2.Pixmap(), index.Pixmap());
    UpSample4(up4.Pixmap(), index.Pixmap());
    // Output j = 3 of 2:1 sits at 1.25, a quarter of the way from index 1 to index 2, and output j
    // = 6 of 4:1 sits at 1.125. The loops stop short of the ends, where those positions fall
    // outside 0 to kSmall - 1.
    for (int32_t j = 1; j + 1 < 2 * kSmall; ++j) {
        EXPECT_FLOAT_EQ(up2.Row(j)[j].r, j / 2.0f - 0.25f) << j;
        EXPECT_FLOAT_EQ(up2.Row(j)[j].g, j / 2.0f - 0.25f) << j;
    }
    for (int32_t j = 2; j + 2 < 4 * kSmall; ++j)
        EXPECT_FLOAT_EQ(up4.Row(j)[j].r, (j - 1.5f) / 4.0f) << j;
    // The edges repeat the first and last samples.
    EXPECT_EQ(up2.Row(0)[0].r, 0.0f);
    // 2:1 column 0 would sit at -0.25 and column 11 at 5.25; 4:1 column 1 would sit at -0.125 and
    // column 22 at 5.125. All of these lie outside the samples and take the nearest one.
    EXPECT_EQ(up2.Row(0)[2 * kSmall - 1].r, kSmall - 1.0f);
    EXPECT_EQ(up4.Row(0)[1].r, 0.0f);
    EXPECT_EQ(up4.Row(0)[4 * kSmall - 2].r, kSmall - 1.0f);

    // Down and up again does not move the ramp.
    FloatRGBImage back2(kSize, kSize), back4(kSize, kSize);
    // Half holds 2i + 0.5 at index i, and up2 output j reads index j / 2 - 0.25, giving 2(j / 2 -
    // 0.25) + 0.5 = j. The 4:1 path likewise gives j times the tap-sum gain, which is divided out
    // below. The margins of 4 and 8 keep clear of the clamped edges.
    UpSample2(back2.Pixmap(), half.Pixmap());
    UpSample4(back4.Pixmap(), quarter.Pixmap());
    for (int32_t x = 4; x < kSize - 4; ++x)
        EXPECT_NEAR(back2.Row(kSize / 2)[x].r, float(x), 1e-3f) << x;
    for (int32_t x = 8; x < kSize - 8; ++x)
        EXPECT_NEAR(back4.Row(kSize / 2)[x].r / (1.0004f * 1.0004f), float(x), 1e-3f) << x;
}

TEST(NoiseReductionResamplingTest, EdgesAreClampedToTheDecimatedRegion)
{
    // Four-to-one of a row of 8: the second output's outer taps reach past the
    // end and repeat sample 7.
    const float s[8] = {3, 9, 27, 81, 5, 25, 125, 625};
    FloatRGBImage row(8, 4);
    PaintImage(row, [&](int32_t x, int32_t) { return Grey(s[x]); });
    FloatRGBImage out(2, 1);
    DownSample4(out.Pixmap(), row.Pixmap());
    // Output 1 is centred on 5.5, and its eight taps pair columns 2 and 9, 3 and 8, 4 and 7, and 5
    // and 6. Columns 8 and 9 lie past the end and read column 7. All four rows are equal, so every
    // vertical tap sees h and v is h times 1.0004.
    const float h =
        0.0313f * (s[2] + s[7]) + 0.0938f * (s[3] + s[7]) + 0.1563f * (s[4] + s[7]) + 0.2188f * (s[5] + s[6]);
    const float v = 0.0313f * (h + h) + 0.0938f * (h + h) + 0.1563f * (h + h) + 0.2188f * (h + h);
    EXPECT_FLOAT_EQ(out.Row(0)[1].r, v);

    // An odd last column and row are never read by 2:1.
    FloatRGBImage odd(5, 3);
    // Column 4 and row 2 hold 1e6. 2:1 of 5 x 3 gives 2 x 1, built from columns 0-3 and rows 0-1,
    // whose largest value is 31. Any output at or above 100 therefore means the extra column or
    // row was read.
    PaintImage(odd, [](int32_t x, int32_t y) { return Grey(x == 4 || y == 2 ? 1e6f : float(x * 10 + y)); });
    FloatRGBImage halfOdd(2, 1);
    DownSample2(halfOdd.Pixmap(), odd.Pixmap());
    for (int32_t x = 0; x < 2; ++x)
        EXPECT_LT(halfOdd.Row(0)[x].r, 100.0f) << x;

    // A 2 x 2 image decimates to the mean of its four pixels.
    const auto two = MakeWorkingImage(2, 2, [](int32_t x, int32_t y) {
        // The four pixels hold 100, 200, 300 and 400 in red and their negatives in green. The
        // means are 250 and -250, and green shows that signed samples stay signed.
        const int16_t v = int16_t(100 * (1 + x + 2 * y));
        return FPixelClass48SRGB{v, int16_t(-v), 0};
    });
    FloatRGBImage one(1, 1);
    DownSample2From48S(one.Pixmap(), *two.Get());
    EXPECT_FLOAT_EQ(one.Row(0)[0].r, 250.0f);
    EXPECT_FLOAT_EQ(one.Row(0)[0].g, -250.0f);
}

TEST(NoiseReductionResamplingTest, InterpolationFillsALargerDestinationWithoutABorder)
{
    // A full-size image whose size is no multiple of the factor is wider and
    // taller than the interpolated one: the last column and row repeat.
    const struct {
        int factor;
        FloatResampler up;
        int32_t columns, rows;
    } cases[] = {{2, UpSample2, 3, 2}, {4, UpSample4, 3, 2}, {2, UpSample2, 1, 1}, {4, UpSample4, 1, 3}};
    for (const auto& c : cases) {
        FloatRGBImage small(c.columns, c.rows);
        PaintImage(small, [](int32_t x, int32_t y) { return FPixelClassFlt32RGB{100.0f + x, 200.0f + y, 50.0f}; });
        FloatRGBImage full(c.factor * c.columns + c.factor - 1, c.factor * c.rows + c.factor - 1);
        c.up(full.Pixmap(), small.Pixmap());
        // lastX and lastY are the last column and row of the exact multiple. Every pixel beyond
        // them must equal the pixel at the clamped position, which makes the extra column and row
        // copies.
        const int32_t lastX = c.factor * c.columns - 1, lastY = c.factor * c.rows - 1;
        for (int32_t y = 0; y < full.Rows(); ++y)
            for (int32_t x = 0; x < full.Columns(); ++x) {
                const FPixelClassFlt32RGB p = full.Row(y)[x];
                const FPixelClassFlt32RGB edge = full.Row(std::min(y, lastY))[std::min(x, lastX)];
                ASSERT_EQ(p.r, edge.r) << c.factor << " " << x << "," << y;
                ASSERT_EQ(p.g, edge.g) << c.factor << " " << x << "," << y;
                ASSERT_EQ(p.b, 50.0f);
            }
        // A one-pixel-wide source gives equal columns.
        if (c.columns == 1) {
            // With a single source column there is nothing to interpolate across x, so every
            // column holds red 100.
            for (int32_t x = 0; x < full.Columns(); ++x)
                EXPECT_EQ(full.Row(0)[x].r, 100.0f);
        }
    }
}
