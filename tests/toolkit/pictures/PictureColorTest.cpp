/*
 * Checks colour conversion between ICC profiles and the clip-warning overlay on DIB records. Row
 * builds one-row pictures of 24 or 32 bits, with their row padding filled by a marker byte. The
 * profiles are files beside the test program, read through the storage classes once set up for the
 * suite. TransformDibColor and MakeClipWarningDib both return a new record that the caller owns,
 * or null when they refuse. The banded test compares a tall picture, made with a stop token,
 * against each of its rows made alone, and then checks that a stop already requested yields
 * nothing.
 */
#include "toolkit/pictures/PictureColor.h"

#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "support/BuildTree.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using testsupport::BuildTreeProgramPath;
namespace fs = std::filesystem;

FString Profile(const char* name)
{
    // Profiles sit in resources/icc beside the test program, so the test does not depend on the
    // working folder.
    return PathFromNative(
        (fs::path(testsupport::Utf8FromWide(BuildTreeProgramPath())).parent_path() / "resources" / "icc" / name)
            .string());
}

class PictureColorTest : public ::testing::Test {
protected:
    // The profiles are read through the storage classes.
    static void SetUpTestSuite() { InitStorageClasses(); }
};

// A one-row picture of the given pixels (blue, green, red), padding 0xEE.
CET_Dib Row(const std::vector<std::array<BYTE, 3>>& pixels, int bitCount = 24)
{
    BITMAPINFO header{};
    header.bmiHeader.biSize = 40;
    header.bmiHeader.biWidth = static_cast<LONG>(pixels.size());
    header.bmiHeader.biHeight = 1;
    header.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    // The block is sized by DibRowBytes, and every byte starts as 0xEE. Bytes past the last pixel
    // keep that value and mark the row padding.
    std::vector<BYTE> bits(static_cast<size_t>(DibRowBytes(header.bmiHeader.biWidth, bitCount)), 0xEE);
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            // Pixel i starts at byte i * bitCount / 8, which is 3i for 24 bits and 4i for 32 bits.
            // Only the first three bytes are set, so a 32-bit pixel's fourth byte keeps 0xEE.
            bits[i * bitCount / 8 + k] = pixels[i][k];
        }
    }
    CET_Dib dib;
    dib.Set(&header, bits.data(), static_cast<DWORD>(bits.size()));
    return dib;
}

TEST_F(PictureColorTest, SameProfileKeepsThePixelsAndAWiderSpaceMovesSaturatedRed)
{
    const CET_Dib picture = Row({{0, 0, 255}, {128, 128, 128}, {10, 200, 30}, {255, 255, 255}, {0, 0, 0}});
    // Both pointers are wrapped in unique_ptr because the returned record belongs to the caller.
    std::unique_ptr<CET_Dib> same(TransformDibColor(&picture, Profile("sRGB.icc"), Profile("sRGB.icc")));
    ASSERT_TRUE(same);
    for (DWORD i = 0; i < picture.size; ++i) {
        // Converting through identical profiles may round by a level or two, but no more.
        EXPECT_NEAR(same->bits[i], picture.bits[i], 2) << i;
    }
    // Five 24-bit pixels fill bytes 0 to 14, so byte 15 is padding and must come through
    // unconverted.
    EXPECT_EQ(same->bits[15], 0xEE); // padding

    std::unique_ptr<CET_Dib> wide(TransformDibColor(&picture, Profile("sRGB.icc"), Profile("ProPhotoRGB.icc")));
    ASSERT_TRUE(wide);
    // Pixel 0 is pure red (blue 0, green 0, red 255). Expressed in the wider space it needs less
    // red and some green, and its blue byte is ignored here.
    EXPECT_LT(wide->bits[2], 230);                // red falls
    EXPECT_GT(wide->bits[1], 30);                 // green rises
    // Bytes 3 and 5 are the blue and red of the grey pixel 1, which must stay within 2 of each
    // other.
    EXPECT_NEAR(wide->bits[5], wide->bits[3], 2); // grey stays grey
}

TEST_F(PictureColorTest, ThirtyTwoBitPixelsKeepTheirFourthByte)
{
    CET_Dib picture = Row({{0, 0, 255}, {50, 60, 70}}, 32);
    // Bytes 3 and 7 are the fourth bytes of the two 32-bit pixels. They get distinct values so
    // that any copying or clearing of them shows.
    picture.bits[3] = 0x11;
    picture.bits[7] = 0x22;
    std::unique_ptr<CET_Dib> out(TransformDibColor(&picture, Profile("sRGB.icc"), Profile("AdobeRGB1998.icc")));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bits[3], 0x11);
    EXPECT_EQ(out->bits[7], 0x22);
}

TEST_F(PictureColorTest, NoConversionWithoutProfilesOrForOtherDepths)
{
    const CET_Dib picture = Row({{1, 2, 3}});
    EXPECT_EQ(TransformDibColor(nullptr, Profile("sRGB.icc"), Profile("sRGB.icc")), nullptr);
    EXPECT_EQ(TransformDibColor(&picture, Profile("missing.icc"), Profile("sRGB.icc")), nullptr);
    EXPECT_EQ(TransformDibColor(&picture, Profile("sRGB.icc"), FString()), nullptr);
    CET_Dib grey = Row({{1, 2, 3}});
    // The record is built as 24-bit and then relabelled as 8-bit. Only the depth decides the
    // refusal, not the bytes.
    grey.header->bmiHeader.biBitCount = 8;
    EXPECT_EQ(TransformDibColor(&grey, Profile("sRGB.icc"), Profile("sRGB.icc")), nullptr);
}

TEST_F(PictureColorTest, ClipWarningByMode)
{
    const COLORREF high = RGB(255, 0, 0), low = RGB(0, 0, 255);
    // Pixels as (blue, green, red).
    const CET_Dib picture = Row({{250, 251, 251}, {251, 251, 251}, {0, 100, 100}, {3, 2, 1}, {100, 100, 252}});
    const struct {
        int mode;
        std::vector<int> expected; // per pixel: 0 unchanged, 1 high, 2 low
    } cases[] = {
        {0, {0, 1, 0, 2, 0}}, {1, {1, 1, 2, 2, 1}}, {2, {1, 1, 0, 2, 1}},
        {3, {1, 1, 0, 2, 0}}, {4, {0, 1, 2, 2, 0}}, {5, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The arguments after the base are the mode, the high and low limits, and the colours
        // painted for each.
        std::unique_ptr<CET_Dib> warned(MakeClipWarningDib(&picture, nullptr, c.mode, 250, 5, high, low));
        ASSERT_TRUE(warned);
        for (int x = 0; x < 5; ++x) {
            const int expected = c.expected[static_cast<size_t>(x)];
            // An unmarked pixel keeps the picture's own colour, since no base is given.
            const int colour = expected == 1 ? int(high) : expected == 2 ? int(low) : picture.GetPixel(x, 0);
            // Traced: pixel 0 is high in modes 1, 2 and 3 but not in 0 or 4. Pixel 2 is low only
            // in modes 1 and 4. Pixel 4's lone 252 is high only in modes 1 and 2. Mode 5 marks
            // nothing.
            EXPECT_EQ(warned->GetPixel(x, 0), colour) << "mode " << c.mode << " pixel " << x;
        }
    }
}

TEST_F(PictureColorTest, ClipWarningAtTheEndsOfTheRangeMarksTheClippedValues)
{
    const COLORREF high = RGB(255, 0, 0), low = RGB(0, 0, 255);
    const CET_Dib picture = Row({{255, 255, 255}, {254, 254, 254}, {0, 0, 0}, {1, 1, 1}});
    // Limits of 255 and 0 sit at the ends of the byte range: only 255 and 0 themselves are marked,
    // while 254 and 1 are left alone.
    std::unique_ptr<CET_Dib> warned(MakeClipWarningDib(&picture, nullptr, 0, 255, 0, high, low));
    ASSERT_TRUE(warned);
    EXPECT_EQ(warned->GetPixel(0, 0), int(high));
    EXPECT_EQ(warned->GetPixel(1, 0), picture.GetPixel(1, 0));
    EXPECT_EQ(warned->GetPixel(2, 0), int(low));
    EXPECT_EQ(warned->GetPixel(3, 0), picture.GetPixel(3, 0));
}

TEST_F(PictureColorTest, ClipWarningPaintsOnTheBaseOfTheSameGeometryOnly)
{
    const CET_Dib picture = Row({{255, 255, 255}, {9, 9, 9}});
    const CET_Dib base = Row({{1, 1, 1}, {2, 2, 2}});
    std::unique_ptr<CET_Dib> warned(MakeClipWarningDib(&picture, &base, 0, 250, 5, RGB(255, 0, 0), RGB(0, 0, 255)));
    ASSERT_TRUE(warned);
    EXPECT_EQ(warned->GetPixel(0, 0), int(RGB(255, 0, 0)));
    // The unmarked pixel shows the base's colour at that place, not the picture's.
    EXPECT_EQ(warned->GetPixel(1, 0), base.GetPixel(1, 0));
    const CET_Dib wider = Row({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    // A base whose width differs from the picture's is refused.
    EXPECT_EQ(MakeClipWarningDib(&picture, &wider, 0, 250, 5, 0, 0), nullptr);
    const CET_Dib deeper = Row({{1, 1, 1}, {2, 2, 2}}, 32);
    // So is a base of the same width but a different bit count.
    EXPECT_EQ(MakeClipWarningDib(&picture, &deeper, 0, 250, 5, 0, 0), nullptr);
    EXPECT_EQ(MakeClipWarningDib(nullptr, nullptr, 0, 250, 5, 0, 0), nullptr);
}

// A picture of many rows is made in bands, a stop looked at between them:
// each row comes out as the same row made alone, in one band, on the base's
// row; the block's bytes past its rows are kept; a stop asked gives nothing.
TEST_F(PictureColorTest, ClipWarningInBandsEqualsEachRowMadeAloneAndStopsWhenAsked)
{
    // 200 rows split as 64, 64, 64 and 8, so both full and partial bands run.
    constexpr int kWidth = 3, kRows = 200; // three full bands of 64 rows and a part of one
    // Seven extra bytes sit past the last row to check that the output keeps them.
    constexpr std::size_t kTail = 7;
    const std::size_t stride = static_cast<std::size_t>(DibRowBytes(kWidth, 24));
    // Row y: a clipped pixel, a dark one and one in between, turn by turn;
    // the base's rows each of their own level.
    const auto picturePixels = [](int y) {
        std::vector<std::array<BYTE, 3>> row;
        for (int x = 0; x < kWidth; ++x) {
            // Across a row and down the columns, the pixels turn through 255, 0 and 128. Every row
            // therefore has one high, one low and one unmarked pixel.
            const BYTE value = (x + y) % 3 == 0 ? 255 : (x + y) % 3 == 1 ? 0 : 128;
            row.push_back({value, value, value});
        }
        return row;
    };
    const auto basePixels = [](int y) {
        // Each base row has its own levels, so a row placed on the wrong base row shows in the
        // comparison.
        const BYTE level = static_cast<BYTE>(y);
        return std::vector<std::array<BYTE, 3>>(kWidth, {level, BYTE(level + 1), BYTE(level + 2)});
    };
    const auto tall = [&](const auto& pixels) {
        std::vector<BYTE> bits;
        for (int y = 0; y < kRows; ++y) {
            // Each row is made by Row, so it carries its own 0xEE padding. The concatenated block
            // then has the stride the helper expects.
            const CET_Dib row = Row(pixels(y));
            bits.insert(bits.end(), row.bits, row.bits + row.size);
        }
        bits.insert(bits.end(), kTail, 0x5A); // a longer block than its rows
        // The header is copied from a one-row record before that temporary is destroyed at the end
        // of the statement, and only its height is changed.
        BITMAPINFO header = *Row(pixels(0)).header;
        header.bmiHeader.biHeight = kRows;
        CET_Dib dib;
        dib.Set(&header, bits.data(), static_cast<DWORD>(bits.size()));
        return dib;
    };
    const CET_Dib picture = tall(picturePixels);
    const CET_Dib base = tall(basePixels);
    const COLORREF high = RGB(255, 0, 0), low = RGB(0, 0, 255);
    std::unique_ptr<CET_Dib> warned(MakeClipWarningDib(&picture, &base, 0, 250, 5, high, low, std::stop_token()));
    ASSERT_TRUE(warned);
    // The output has the base's full size, tail included.
    ASSERT_EQ(warned->size, base.size);
    for (int y = 0; y < kRows; ++y) {
        const CET_Dib row = Row(picturePixels(y));
        const CET_Dib baseRow = Row(basePixels(y));
        std::unique_ptr<CET_Dib> alone(MakeClipWarningDib(&row, &baseRow, 0, 250, 5, high, low));
        ASSERT_TRUE(alone);
        // Row y sits at y * stride, in whatever order the header's height sign implies, matching
        // the single-row record made alone.
        const BYTE* made = warned->bits + static_cast<std::size_t>(y) * stride;
        ASSERT_EQ(std::vector<BYTE>(made, made + stride), std::vector<BYTE>(alone->bits, alone->bits + stride))
            << "row " << y;
    }
    // The tail past the rows comes through as the base's bytes, untouched by the band loop.
    EXPECT_EQ(std::vector<BYTE>(warned->bits + stride * kRows, warned->bits + warned->size),
              std::vector<BYTE>(kTail, 0x5A));

    std::stop_source stop;
    stop.request_stop();
    // A stop requested before the call makes it return null instead of a partly made record.
    EXPECT_EQ(MakeClipWarningDib(&picture, &base, 0, 250, 5, high, low, stop.get_token()), nullptr);
}

} // namespace
