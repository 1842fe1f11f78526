/*
 * Tests Rotate, which turns an input pixmap into an output pixmap by an angle in degrees, and the
 * engine's rotate request built on it. kQuarterTurns states where each input pixel must land under
 * each quarter turn, and PixelAt and SamePixel compare raw pixel bytes for any pixel type. Tests
 * cover exact permutations for four pixel types, a larger output at 0 degrees, an arbitrary angle
 * that drops pixels outside the output and leaves uncovered pixels alone, refusals before writing,
 * and the request's status and error text.
 */
#include "engine/geometry/Rotate.h"

#include "engine/core/FIPERequest.h"
#include "support/EngineDriver.h"
#include "support/TestPixmap.h"
#include "support/TestSupport.h"
#include "support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

using namespace testsupport;

namespace {

const uint8_t* PixelAt(const FPixmap& pixmap, int32_t x, int32_t y)
{
    // Finds a pixel from the row start plus x times the byte size of the pixmap's type, so one
    // helper serves every pixel type.
    return pixmap.GetRow(y) + x * FPixelTypeBytes(pixmap.GetPixelType());
}

bool SamePixel(const FPixmap& a, int32_t ax, int32_t ay, const FPixmap& b, int32_t bx, int32_t by)
{
    // Compares as many bytes as a's pixel size, so both pixmaps must share a type.
    return std::memcmp(PixelAt(a, ax, ay), PixelAt(b, bx, by), FPixelTypeBytes(a.GetPixelType())) == 0;
}

struct QuarterTurn {
    int angle;
    // Output (column, row) of input (x, y) for an input of w x h.
    int32_t (*column)(int32_t x, int32_t y, int32_t w, int32_t h);
    int32_t (*row)(int32_t x, int32_t y, int32_t w, int32_t h);
    bool swapsSides;
};

// Example for 90 with a 4 x 2 input: input (0, 0) lands at column 2 - 1 - 0 = 1, row 0, as the
// display test at the end also checks.
const QuarterTurn kQuarterTurns[] = {
    {0, [](int32_t x, int32_t, int32_t, int32_t) { return x; }, [](int32_t, int32_t y, int32_t, int32_t) { return y; },
     false},
    {90, [](int32_t, int32_t y, int32_t, int32_t h) { return h - 1 - y; },
     [](int32_t x, int32_t, int32_t, int32_t) { return x; }, true},
    {180, [](int32_t x, int32_t, int32_t w, int32_t) { return w - 1 - x; },
     [](int32_t, int32_t y, int32_t, int32_t h) { return h - 1 - y; }, false},
    {270, [](int32_t, int32_t y, int32_t, int32_t) { return y; },
     [](int32_t x, int32_t, int32_t w, int32_t) { return w - 1 - x; }, true},
};

} // namespace

// Every quarter turn is an exact permutation for every accepted type: each
// output pixel is the one input pixel the turn names (a larger image runs in
// several bands).
TEST(Rotate, QuarterTurnsAreExactPermutations)
{
    const int32_t types[] = {FPixmap::PIXEL_24_RGB, FPixmap::PIXEL_32_ARGB, FPixmap::PIXEL_32_BGRA,
                             FPixmap::PIXEL_48_RGB};
    const std::pair<int32_t, int32_t> sizes[] = {{4, 2}, {37, 53}};
    for (const int32_t type : types)
        for (const auto& [w, h] : sizes)
            for (const QuarterTurn& turn : kQuarterTurns) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", " << w << "x" << h << ", " << turn.angle);
                TestPixmap<> input = MakePixmap(type, w, h, 7);
                // The output is filled from a different seed than the input, so any pixel the turn
                // fails to write shows up as a mismatch.
                TestPixmap<> output = MakePixmap(type, turn.swapsSides ? h : w, turn.swapsSides ? w : h, 99);
                Rotate(input.get(), output.get(), turn.angle);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        ASSERT_TRUE(SamePixel(*output.pixmap, turn.column(x, y, w, h), turn.row(x, y, w, h),
                                              *input.pixmap, x, y))
                            << "input " << x << "," << y;
            }
}

TEST(Rotate, ZeroDegreesIntoLargerOutputCopiesTopLeftAndKeepsTheRest)
{
    TestPixmap<> input = MakePixmap(FPixmap::PIXEL_32_BGRA, 5, 3, 1);
    TestPixmap<> output = MakePixmap(FPixmap::PIXEL_32_BGRA, 9, 7, 2);
    const std::vector<uint8_t> before = output.bytes;
    Rotate(input.get(), output.get(), 0.0);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            const bool inside = x < 5 && y < 3;
            // Outside the 5 x 3 input area, the expected value is the output's own earlier bytes
            // at 4 bytes per pixel.
            const uint8_t* expected = inside ? PixelAt(*input.pixmap, x, y) : &before[(size_t(y) * 9 + x) * 4];
            EXPECT_EQ(std::memcmp(PixelAt(*output.pixmap, x, y), expected, 4), 0) << x << "," << y;
        }
}

// 30 degrees: the turned pixels that land outside the output (a column or row
// of -1 at the rounding edge among them) are dropped, corners nothing reaches
// keep their content. Input pixels (0, 0) and (1, 0) both land on the column
// offset of the fixed-point turn; the later one in row order wins.
TEST(Rotate, ArbitraryAngleDropsOutsidePixelsAndKeepsUncoveredOnes)
{
    const int32_t w = 40, h = 30;
    TestPixmap<> input = MakePixmap(FPixmap::PIXEL_24_RGB, w, h, 3);
    // cos 30 = 0.866, sin 30 = 0.5: the turned bounds, cut by one on each side.
    const int32_t outW = 48, outH = 45;
    TestPixmap<> output = MakePixmap(FPixmap::PIXEL_24_RGB, outW, outH, 4);
    const std::vector<uint8_t> before = output.bytes;
    Rotate(input.get(), output.get(), 30.0);

    const int32_t negSine = -32768; // (int)(sin 30 x -65536), the angle a hair above 30 degrees
    // (32768 x 29) >> 16 = 14, so both (0, 0) and (1, 0) land in column 14 of row 0.
    const int32_t columnOffset = (-negSine * (h - 1)) >> 16;
    EXPECT_TRUE(SamePixel(*output.pixmap, columnOffset, 0, *input.pixmap, 1, 0));
    EXPECT_EQ(std::memcmp(PixelAt(*output.pixmap, 0, 0), &before[0], 3), 0) << "uncovered corner changed";
    EXPECT_EQ(std::memcmp(PixelAt(*output.pixmap, outW - 1, 0), &before[size_t(outW - 1) * 3], 3), 0);
}

TEST(Rotate, RefusesOtherOutputTypesAndMismatchedInputsBeforeWriting)
{
    for (const int32_t type : {FPixmap::PIXEL_48S_RGB, FPixmap::PIXEL_48_BGR, FPixmap::PIXEL_16S_MONO}) {
        TestPixmap<> input = MakePixmap(type, 4, 2, 1);
        TestPixmap<> output = MakePixmap(type, 2, 4, 2);
        EXPECT_EQ(ThrownMessage([&] { Rotate(input.get(), output.get(), 90.0); }),
                  "Rotate: output image buffer is not display, 24 RGB, or 48 RGB")
            << type;
    }
    // With no pixmaps at all, the pixel-type check itself throws.
    EXPECT_THROW(Rotate(nullptr, nullptr, 0.0), FExceptionPpUnknownPixelType);

    TestPixmap<> input = MakePixmap(FPixmap::PIXEL_32_RGBA, 4, 2, 1);
    TestPixmap<> output = MakePixmap(FPixmap::PIXEL_32_BGRA, 2, 4, 2);
    const std::vector<uint8_t> before = output.bytes;
    // The input type must match the output type. An RGBA input for a BGRA output, or a missing
    // input, throws std::bad_cast before any byte is written.
    EXPECT_THROW(Rotate(input.get(), output.get(), 90.0), std::bad_cast);
    EXPECT_THROW(Rotate(nullptr, output.get(), 90.0), std::bad_cast);
    EXPECT_EQ(output.bytes, before);

    // A display class of its own still counts as the display type.
    TestPixmap<> source = MakePixmap(FPixmap::PIXEL_32_BGRA, 4, 2, 5);
    // A display pixmap object built over the source's own bytes must be accepted like the display
    // type.
    FPixmap_Display display(source.bytes.data(), 4, 2, 16);
    EXPECT_NO_THROW(Rotate(&display, output.get(), 90.0));
    EXPECT_TRUE(SamePixel(*output.pixmap, 1, 0, display, 0, 0));
}

TEST(Rotate, EngineRequestTurnsByTheRequestedDegrees)
{
    TestPixmap<> input = MakePixmap(FPixmap::PIXEL_32_BGRA, 20, 12, 1);
    TestPixmap<> expected = MakePixmap(FPixmap::PIXEL_32_BGRA, 24, 24, 2);
    TestPixmap<> output = MakePixmap(FPixmap::PIXEL_32_BGRA, 24, 24, 2);
    // The direct call's output is the reference; the request's integer angle 45 must reproduce it
    // byte for byte.
    Rotate(input.get(), expected.get(), 45.0);

    FIPERequestRotate request;
    request.m_pInImage = input.get();
    request.m_pOutImage = output.get();
    request.m_iAngle = 45;
    ASSERT_EQ(RunEngineRequest(request), kIPStatusDone);
    EXPECT_EQ(output.bytes, expected.bytes);
}

TEST(Rotate, EngineRequestReportsMissingImagesAndMismatchesAsError14)
{
    TestPixmap<> display = MakePixmap(FPixmap::PIXEL_32_BGRA, 4, 2, 1);
    TestPixmap<> other = MakePixmap(FPixmap::PIXEL_24_RGB, 4, 2, 1);
    struct Case {
        const FPixmap* in;
        FPixmap* out;
        std::string textPart;
    } cases[] = {
        {nullptr, display.get(), "pReq->m_pInImage != NULL"},
        {display.get(), nullptr, "pReq->m_pOutImage != NULL"},
        {other.get(), display.get(), "FIPEngine2: unknown exception"},
    };
    for (const Case& c : cases) {
        FIPERequestRotate request;
        request.m_pInImage = c.in;
        request.m_pOutImage = c.out;
        ASSERT_EQ(RunEngineRequest(request), kIPStatusError);
        EXPECT_EQ(request.m_iErrorCode, kIPErrorException);
        EXPECT_NE(Utf8FromWide(request.m_sErrorText).find(c.textPart), std::string::npos)
            << Utf8FromWide(request.m_sErrorText);
    }
}
