/*
 * Checks that running the noise kernels in row bands changes no value. Anisotropic diffusion, with
 * a fixed edge parameter and with one taken from a noise model, is run in one band, in
 * kRowBandCount bands and, for the fixed one, as a single explicit row range, and all results must
 * match exactly. The whole NoiseModelDenoise is then run on the same hashed picture once per band
 * count, and the output bytes must be equal.
 */
#include "engine/noise/LuminanceDiffusion.h"
#include "engine/noise/NoiseModelDenoise.h"
#include "support/FloatWorkImages.h"
#include "support/WorkingImage.h"

#include <gtest/gtest.h>

#include <random>

using testsupport::SameImage;

namespace {

// Paints a dark left third at 20 and the rest at 200, each pixel plus Gaussian noise of deviation
// 6; the fixed seed gives the same picture on every run.
void PaintNoisyLuminance(FloatMonoImage& image)
{
    const int32_t columns = image.Columns(), rows = image.Rows();
    std::mt19937 random(19);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x)
            image.Row(y)[x].v = (x < columns / 3 ? 20.0f : 200.0f) + noise(random);
}

} // namespace

TEST(NoiseModelDenoiseThreadTest, DiffusionInBandsEqualsOneBand)
{
    // Several iterations: every band pass must read its neighbours' rows as
    // the previous iteration left them. Sizes with a remainder band, with a
    // band of one row, and with fewer rows than bands.
    for (const auto& size : {std::pair{37, 53}, std::pair{20, 9}, std::pair{11, 5}}) {
        FloatMonoImage source(size.first, size.second);
        PaintNoisyLuminance(source);
        for (const int32_t iterations : {1, 2, 5}) {
            FloatMonoImage single(size.first, size.second), banded(size.first, size.second),
                rowsCall(size.first, size.second), noiseModelSingle(size.first, size.second),
                noiseModelBanded(size.first, size.second);
            AnisoDiffusion(single.Pixmap(), source.Pixmap(), iterations, 8, 0.25f, 1);
            AnisoDiffusion(banded.Pixmap(), source.Pixmap(), iterations, 8, 0.25f, kRowBandCount);
            // The last two arguments are the first and last row, here rows - 1, so this one call
            // covers the whole image as a single range.
            AnisoDiffusionRows(rowsCall.Pixmap(), source.Pixmap(), iterations, 8, 0.25f, 0, size.second - 1);
            EXPECT_TRUE(SameImage(single, banded)) << size.first << "x" << size.second << " " << iterations;
            EXPECT_TRUE(SameImage(single, rowsCall)) << size.first << "x" << size.second << " " << iterations;
            // The noise-model variant takes the pair {4, 0.05} where the fixed variant takes 8,
            // and must match across band counts in the same way.
            AnisoDiffusionNM(noiseModelSingle.Pixmap(), source.Pixmap(), iterations, {4.0f, 0.05f}, 0.25f, 1);
            AnisoDiffusionNM(noiseModelBanded.Pixmap(), source.Pixmap(), iterations, {4.0f, 0.05f}, 0.25f,
                             kRowBandCount);
            EXPECT_TRUE(SameImage(noiseModelSingle, noiseModelBanded)) << size.first << " " << iterations;
        }
    }
}

TEST(NoiseModelDenoiseThreadTest, WholeReductionInBandsEqualsOneBand)
{
    // A busy noisy picture, each factor, both luminance paths; the engine's bands and
    // one band give the same bytes.
    for (const int32_t factor : {1, 2, 4})
        for (const int32_t constantIterations : {0, 3}) {
            // Each sample is a hash of its coordinates, not a generator draw, so both images built
            // from it are identical; columns below 50 sit near 300 and the rest near 2500, with
            // blue at half that.
            auto paint = [](int32_t x, int32_t y) {
                const uint32_t h = uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u);
                const int16_t base = int16_t(x < 50 ? 300 : 2500);
                return FPixelClass48SRGB{int16_t(base + int16_t(h % 97)), int16_t(base + int16_t((h >> 8) % 89)),
                                         int16_t(base / 2 + int16_t((h >> 16) % 83))};
            };
            // 103 by 77 is odd both ways, so every factor leaves a partial block at the right and
            // bottom.
            auto one = testsupport::MakeWorkingImage(103, 77, paint);
            auto eight = testsupport::MakeWorkingImage(103, 77, paint);
            NewDenoiseSettings settings;
            settings.iDownSampleFactor = factor;
            const float model[6] = {25, 25, 25, 1, 1, 1};
            std::copy(model, model + 6, settings.afColorNoiseModel);
            settings.afIntensityNoiseModel[0] = 2.0f;
            settings.afIntensityNoiseModel[1] = 0.02f;
            settings.iResidualAnisoDiffIters = constantIterations;
            settings.iNoiseModelDiffIters = 2;
            settings.iLocalMeanIters = 2;
            const double strengths[3] = {12, 12, 12};
            const float gains[3] = {1.8f, 1.0f, 1.4f};
            ColorMatrix3x3 matrixOne = ColorMatrix3x3::Identity(), matrixEight = ColorMatrix3x3::Identity();
            // Only the last argument, the band count, differs between the two calls.
            NoiseModelDenoise(one.get(), &settings, &matrixOne, strengths, 16, 1.5f, gains, false, 0, 0, 0, {}, 1);
            NoiseModelDenoise(eight.get(), &settings, &matrixEight, strengths, 16, 1.5f, gains, false, 0, 0, 0, {},
                              kRowBandCount);
            EXPECT_EQ(one.Bytes(103, 77), eight.Bytes(103, 77)) << factor << " " << constantIterations;
        }
}
