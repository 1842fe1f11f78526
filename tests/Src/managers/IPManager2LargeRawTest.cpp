// A raw file of the size today's cameras write, developed through the manager
// pool within the program's image-cache limit: stages 1 and 2 of a
// 32-megapixel frame hold more than the limit while they work.

#include "managers/FIPManagerPool.h"

#include "engine/colour/TransformColor.h"
#include "foundation/FCache.h"
#include "foundation/FPixmap.h"
#include "managers/FIPMImage.h"
#include "support/BuildTree.h"
#include "support/ColorDifference.h"
#include "support/SyntheticCamera.h"
#include "ManagerTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace testsupport;

namespace {

// The program's limit (the application sets it at its start).
constexpr uint32_t kProgramCacheLimit = 0x20800000;

class LargeRawTest : public PdxbFileTest {
protected:
    void SetUp() override
    {
        SetColorProfileProgramPath(BuildTreeProgramPath());
        GetGlobalCache()->SetSizeLimit(0);
        GetGlobalCache()->SetSizeLimit(kProgramCacheLimit);
    }
    void TearDown() override { GetGlobalCache()->SetSizeLimit(0); }
};

// The mean CIELAB of a 24-bit picture's rectangle.
ColorTriple MeanLab(const FPixmap& picture, const FIntRect& rect)
{
    double sum[3] = {0, 0, 0};
    int64_t n = 0;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const uint8_t* pixel = picture.GetRow(y) + 3 * size_t(x);
            for (int c = 0; c < 3; ++c)
                sum[c] += SrgbDecode(pixel[c] / 255.0);
            ++n;
        }
    return XyzToLab(LinearSrgbToXyz({sum[0] / double(n), sum[1] / double(n), sum[2] / double(n)}));
}

} // namespace

TEST_F(LargeRawTest, A32MegapixelRawDevelopsThroughThePoolWithinTheProgramsCacheLimit)
{
    SyntheticOptions options;
    options.size = SyntheticSize::Mp32;
    options.noise = false;
    options.previews = false;
    const SyntheticRaw shot = MakeSyntheticRaw(options);
    const FString url = Write(shot.file, "large.kvr");

    // A quarter of the picture's sides, as a window shows it; stages 1 and 2
    // work on the whole frame all the same.
    constexpr int32_t kScale = 4;
    const int32_t width = int32_t(shot.truth.outputColumns) / kScale;
    const int32_t height = int32_t(shot.truth.outputRows) / kScale;
    IPManagerData request;
    request.SetURL(url);
    request.m_eKind = kIPRequestDevelop;
    request.m_OutputSize.Set(width, height);
    request.m_Crop.Set(0, 0, width, height);
    request.m_eOutputFormat = kRGB24;
    request.m_ColorAdjust = FDoubleTriple(1.0, 1.0, 1.0);
    FIPManagerPool pool;
    ASSERT_EQ(RunRequest(pool, request), kIPStatusDone) << ResultText(request);

    // The 18 % grey patch comes out grey, as light as the scene's.
    const FPixmap& picture = *request.m_pResultImage->GetPixmap();
    ASSERT_EQ(picture.m_iColumns, width);
    const ChartPatch& grey = shot.truth.patches[2];
    const FIntRect inside{grey.rect.left / kScale + 4, grey.rect.top / kScale + 4, grey.rect.right / kScale - 4,
                          grey.rect.bottom / kScale - 4};
    const ColorTriple lab = MeanLab(picture, inside);
    EXPECT_LE(std::fabs(lab[1]), 3.0);
    EXPECT_LE(std::fabs(lab[2]), 3.0);
    EXPECT_NEAR(lab[0], grey.lab[0], 8.0);

    // Once the development holds nothing, the cache keeps no more than its limit.
    request.m_pResultImage->Release();
    request.m_pResultImage = nullptr;
    EXPECT_LE(static_cast<FCache*>(GetGlobalCache())->GetUsedBytes(), kProgramCacheLimit);
}
