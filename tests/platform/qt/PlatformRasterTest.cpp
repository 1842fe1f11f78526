// The raster DC: GDI's pixel rules, DIB sections, blits and StretchDIBits
// with both row orders, bands, viewport origins and refused input.

#include "platform/afx/AfxDC.h"
#include "platform/testing/Headless.h"
#include "RasterCanvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pt = platform::testing;

namespace {

// A picture whose pixel at (x, y from the top) is (B, G, R) = (x, y, 200).
struct Picture {
    // A negative biHeight marks rows stored top-down, and a positive one bottom-up.
    BITMAPINFO info{};
    // Rows are padded to DibRowBytes. Padding bytes, and the fourth byte of a 32-bit pixel, keep
    // the 0xEE filler.
    std::vector<BYTE> bits;
    Picture(int width, int height, bool bottomUp, int bitCount = 24)
    {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = bottomUp ? height : -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
        const auto row = DibRowBytes(width, bitCount);
        // For example, 101 pixels at 24 bits is 303 bytes, padded to 304, so three rows take 912
        // bytes.
        bits.assign(static_cast<std::size_t>(row * height), 0xEE);
        info.bmiHeader.biSizeImage = static_cast<DWORD>(bits.size());
        // Pixels are written only at 24 and 32 bits. Any other depth leaves every byte at 0xEE.
        for (int y = 0; y < height && bitCount >= 24; ++y) {
            // A bottom-up picture stores its top row last, so y = 0 goes to memory row height - 1.
            const int memoryRow = bottomUp ? height - 1 - y : y;
            for (int x = 0; x < width; ++x) {
                BYTE* p = &bits[static_cast<std::size_t>(memoryRow * row + x * (bitCount / 8))];
                // Blue holds x and green holds y, both cut to a byte. So y = 499 reads back as 499
                // % 256.
                p[0] = static_cast<BYTE>(x);
                p[1] = static_cast<BYTE>(y);
                p[2] = 200;
            }
        }
    }
};

class PlatformRaster : public ::testing::Test {
protected:
    void SetUp() override { pt::Init(); }
};

// A guard: every pixel and metric below assumes this setting.
TEST_F(PlatformRaster, TheHeadlessScreenAndFontsArePinned)
{
    const pt::ScreenSetting screen = pt::Screen();
    EXPECT_EQ(screen.width, 1920);
    EXPECT_EQ(screen.height, 1080);
    EXPECT_EQ(screen.logicalDpi, 96.0);
    EXPECT_EQ(screen.devicePixelRatio, 1.0);
    // Every face, including an empty name, resolves to DejaVu Sans.
    for (const char16_t* face : {u"Tahoma", u"MS Shell Dlg", u"Segoe UI", u""}) {
        LOGFONTW lf{};
        lf.lfHeight = -13;
        // Only the characters are copied. lf was zeroed, so the terminator is already in place.
        std::copy(face, face + std::char_traits<char16_t>::length(face), lf.lfFaceName);
        EXPECT_EQ(pt::ResolvedFamily(lf), "DejaVu Sans");
    }
    // DejaVu Sans 2.37 unhinted at 13 pixels: ascent 12, descent 3.
    Canvas c(4, 4);
    LOGFONTW lf{};
    lf.lfHeight = -13;
    CFont font;
    font.CreateFontIndirect(&lf);
    c.dc.SelectObject(&font);
    TEXTMETRICW tm{};
    ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmAscent, 12);
    EXPECT_EQ(tm.tmDescent, 3);
    // The height is ascent plus descent: 12 + 3 = 15.
    EXPECT_EQ(tm.tmHeight, 15);
    // font is declared after c and so dies first. Reselecting the stock font stops it from being
    // destroyed while selected.
    c.dc.SelectStockObject(DEFAULT_GUI_FONT);
}

TEST_F(PlatformRaster, FillsFramesAndLinesKeepGdiEdges)
{
    Canvas c(12, 8);
    CBrush red(RGB(255, 0, 0));
    const RECT r{2, 1, 6, 4};
    // Left and top are inclusive, right and bottom exclusive. {2, 1, 6, 4} therefore fills x 2..5
    // and y 1..3, while untouched pixels read RGB(1, 2, 3).
    FillRect(c.dc, &r, red);
    EXPECT_EQ(c.Pixel(2, 1), RGB(255, 0, 0));
    EXPECT_EQ(c.Pixel(5, 3), RGB(255, 0, 0));
    EXPECT_EQ(c.Pixel(6, 3), RGB(1, 2, 3)) << "right edge exclusive";
    EXPECT_EQ(c.Pixel(5, 4), RGB(1, 2, 3)) << "bottom edge exclusive";

    c.FillAll(RGB(1, 2, 3));
    CBrush blue(RGB(0, 0, 255));
    const RECT f{1, 1, 5, 5};
    // The frame is one pixel wide, inside {1, 1, 5, 5}: columns and rows 1 and 4. (2, 2) is inside
    // it, and (5, 4) lies outside.
    FrameRect(c.dc, &f, blue);
    EXPECT_EQ(c.Pixel(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(c.Pixel(4, 4), RGB(0, 0, 255));
    EXPECT_EQ(c.Pixel(2, 2), RGB(1, 2, 3));
    EXPECT_EQ(c.Pixel(5, 4), RGB(1, 2, 3));

    c.FillAll(RGB(1, 2, 3));
    CPen pen(PS_SOLID, 1, RGB(23, 23, 23));
    CPen* oldPen = c.dc.SelectObject(&pen);
    c.dc.MoveTo(0, 6);
    c.dc.LineTo(10, 6);
    c.dc.SelectObject(oldPen);
    EXPECT_EQ(c.Pixel(0, 6), RGB(23, 23, 23));
    EXPECT_EQ(c.Pixel(9, 6), RGB(23, 23, 23));
    EXPECT_EQ(c.Pixel(10, 6), RGB(1, 2, 3)) << "LineTo leaves its end point out";
}

TEST_F(PlatformRaster, BottomUpAndTopDownPicturesLandUprightAtOneToOne)
{
    for (const bool bottomUp : {true, false}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        const Picture picture(101, 3, bottomUp);
        // 101 × 3 = 303 bytes, rounded up to a multiple of four, is 304.
        EXPECT_EQ(DibRowBytes(101, 24), 304);
        for (const bool targetBottomUp : {false, true}) {
            Canvas c(101, 3, targetBottomUp, 24);
            // StretchDIBits answers the number of scan lines it copied, here 3.
            ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 101, 3, 0, 0, 101, 3, picture.bits.data(), &picture.info,
                                    DIB_RGB_COLORS, SRCCOPY),
                      3);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 101; ++x)
                    ASSERT_EQ(c.Pixel(x, y), RGB(200, y, x)) << x << "," << y;
            }
        }
    }
}

TEST_F(PlatformRaster, TheSourceOriginCountsFromTheFirstMemoryRowsSide)
{
    // Rows 1..2 of a 4-row picture, asked for as (0, 1, w, 2): for a bottom-up
    // picture counted from its bottom, so the picture's rows 1 and 2 from the top.
    const Picture bottomUp(5, 4, true), topDown(5, 4, false);
    Canvas a(5, 2), b(5, 2);
    StretchDIBits(a.dc, 0, 0, 5, 2, 0, 1, 5, 2, bottomUp.bits.data(), &bottomUp.info, DIB_RGB_COLORS, SRCCOPY);
    StretchDIBits(b.dc, 0, 0, 5, 2, 0, 1, 5, 2, topDown.bits.data(), &topDown.info, DIB_RGB_COLORS, SRCCOPY);
    // Destination row 0 shows green 1 and row 1 shows green 2, whichever row order the source has.
    EXPECT_EQ(a.Pixel(0, 0), RGB(200, 1, 0));
    EXPECT_EQ(a.Pixel(0, 1), RGB(200, 2, 0));
    EXPECT_EQ(b.Pixel(0, 0), RGB(200, 1, 0));
    EXPECT_EQ(b.Pixel(0, 1), RGB(200, 2, 0));
}

TEST_F(PlatformRaster, BandsOfRowsEqualOneBlitAtOneToOneAndDoubled)
{
    // Taken in 240-row bands, the 500 rows split as 240, 240 and 20.
    const int width = 7, height = 500;
    Picture picture(width, height, true);
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        Canvas whole(width * scale, height * scale), banded(width * scale, height * scale);
        StretchDIBits(whole.dc, 0, 0, width * scale, height * scale, 0, 0, width, height, picture.bits.data(),
                      &picture.info, DIB_RGB_COLORS, SRCCOPY);
        // The printer path: bands of 240 rows from the bottom, each with its own height.
        BITMAPINFO band = picture.info;
        const auto row = DibRowBytes(width, 24);
        int bottom = height * scale;
        for (int first = 0; first < height; first += 240) {
            const int rows = std::min(240, height - first);
            // Each band gets its own biHeight. Because bottom-up memory starts at the bottom row,
            // the band at offset first × row is the next 240 rows up.
            band.bmiHeader.biHeight = rows;
            band.bmiHeader.biSizeImage = static_cast<DWORD>(rows * row);
            StretchDIBits(banded.dc, 0, bottom - rows * scale, width * scale, rows * scale, 0, 0, width, rows,
                          picture.bits.data() + first * row, &band, DIB_RGB_COLORS, SRCCOPY);
            // Bands fill the destination upwards. At scale 2: y 520..1000, then 40..520, then
            // 0..40.
            bottom -= rows * scale;
        }
        // Both canvases hold 32-bit pixels, so the comparison covers row bytes times height.
        EXPECT_EQ(std::memcmp(whole.bits, banded.bits,
                              static_cast<std::size_t>(DibRowBytes(width * scale, 32)) *
                                  static_cast<std::size_t>(height * scale)),
                  0);
        // x = 3 × scale - 1 is the last destination column made from source column 2. y = 499 ×
        // scale is the top row drawn from the picture's bottom row, whose green is 499 % 256.
        EXPECT_EQ(whole.Pixel(2 * scale + scale - 1, 499 * scale), RGB(200, 499 % 256, 2)) << "nearest, no smoothing";
    }
}

TEST_F(PlatformRaster, SectionBitsAndDrawingSeeEachOther)
{
    Canvas source(4, 4), target(8, 8);
    // At writes raw bytes in blue, green, red order, so Pixel reads them back as RGB(7, 8, 9).
    BYTE* p = source.At(1, 2);
    p[0] = 9; // blue
    p[1] = 8;
    p[2] = 7;
    target.FillAll(RGB(0, 0, 0));
    BitBlt(target.dc, 0, 0, 4, 4, source.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(target.Pixel(1, 2), RGB(7, 8, 9));
    StretchBlt(target.dc, 0, 0, 8, 8, source.dc, 0, 0, 4, 4, SRCCOPY);
    EXPECT_EQ(target.Pixel(2, 4), RGB(7, 8, 9));
    // Doubling maps source (1, 2) onto x 2..3 and y 4..5. (4, 5) comes from source (2, 2), which
    // still has the starting colour.
    EXPECT_EQ(target.Pixel(3, 5), RGB(7, 8, 9)) << "an integer ratio doubles each pixel";
    EXPECT_EQ(target.Pixel(4, 5), RGB(1, 2, 3));
    // A negative width mirrors.
    StretchBlt(target.dc, 3, 0, -4, 4, source.dc, 0, 0, 4, 4, SRCCOPY);
    // With the origin at 3 and width -4, source column 1 lands on destination column 2.
    EXPECT_EQ(target.Pixel(2, 2), RGB(7, 8, 9));
}

// A stretch takes, for each destination pixel, the source pixel under its
// centre: the same on 24- and 32-bit targets of either row order, mirrored or
// not, shrunk or grown.
TEST_F(PlatformRaster, StretchesTakeTheSourcePixelUnderEachCentre)
{
    const Picture picture(7, 5, true);
    for (const int bitCount : {24, 32}) {
        for (const bool bottomUp : {false, true}) {
            for (const SIZE size : {SIZE{3, 2}, SIZE{14, 10}, SIZE{5, 7}}) {
                for (const bool mirror : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bitCount << " bit, bottom-up " << bottomUp << ", " << size.cx
                                                    << "x" << size.cy << ", mirrored " << mirror);
                    Canvas c(16, 12, bottomUp, bitCount);
                    // A mirrored blit starts at cx - 1 and runs leftwards, so it covers the same
                    // columns 0..cx-1 as an unmirrored one.
                    StretchDIBits(c.dc, mirror ? size.cx - 1 : 0, 0, mirror ? -size.cx : size.cx, size.cy, 0, 0, 7, 5,
                                  picture.bits.data(), &picture.info, DIB_RGB_COLORS, SRCCOPY);
                    for (int y = 0; y < size.cy; ++y) {
                        for (int x = 0; x < size.cx; ++x) {
                            // This is the floor of the destination pixel's centre scaled into 7
                            // source columns. For cx = 3: x 0, 1, 2 give 7/6 = 1, 21/6 = 3, 35/6 =
                            // 5. Mirrored, these become 6 - under.
                            const int under = (2 * x + 1) * 7 / (2 * size.cx);
                            const int sx = mirror ? 6 - under : under;
                            // Rows are counted from the top, as in Picture's green. For cy = 2:
                            // 5/4 = 1 and 15/4 = 3.
                            const int sy = (2 * y + 1) * 5 / (2 * size.cy);
                            ASSERT_EQ(c.Pixel(x, y), RGB(200, sy, sx)) << "at " << x << "," << y;
                        }
                    }
                    EXPECT_EQ(c.Pixel(size.cx, 0), RGB(1, 2, 3)) << "nothing beyond the destination";
                }
            }
        }
    }
}

// Clipped to two rectangles, a stretch writes exactly the unclipped pixels
// inside them and nothing outside.
TEST_F(PlatformRaster, AClippedStretchWritesOnlyInsideTheClip)
{
    const Picture picture(7, 5, false);
    for (const int bitCount : {24, 32}) {
        SCOPED_TRACE(bitCount);
        Canvas whole(16, 12, true, bitCount), clipped(16, 12, true, bitCount);
        HRGN region = CreateRectRgn(1, 1, 4, 3);
        HRGN second = CreateRectRgn(6, 5, 9, 11);
        // RGN_OR writes the union of both rectangles into region.
        CombineRgn(region, region, second, RGN_OR);
        SelectClipRgn(clipped.dc, region);
        for (Canvas* c : {&whole, &clipped}) {
            StretchDIBits(c->dc, 0, 0, 16, 12, 0, 0, 7, 5, picture.bits.data(), &picture.info, DIB_RGB_COLORS, SRCCOPY);
        }
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool inside = (x >= 1 && x < 4 && y >= 1 && y < 3) || (x >= 6 && x < 9 && y >= 5 && y < 11);
                // Half-open bounds, as in the regions: inside pixels must match the unclipped
                // blit, and all others keep the starting colour.
                ASSERT_EQ(clipped.Pixel(x, y), inside ? whole.Pixel(x, y) : RGB(1, 2, 3)) << "at " << x << "," << y;
            }
        }
        // The clip is cleared before its regions are deleted.
        SelectClipRgn(clipped.dc, nullptr);
        DeleteObject(second);
        DeleteObject(region);
    }
}

// A 24-bit target copies a 24-bit picture's rows and samples other pictures
// straight into its own rows: every pixel is the one a 32-bit target of the
// same blit shows, for each source format and row order, copied, cut to a
// part, partly outside the target, grown, shrunk or mirrored, and clipped to
// nothing, one rectangle or two.
TEST_F(PlatformRaster, ATwentyFourBitTargetShowsWhatAThirtyTwoBitOneShows)
{
    struct Blit {
        const char* name;
        int x, y, width, height, sx, sy, sw, sh;
    };
    // "partly outside" starts at negative coordinates. "mirrored" starts at x = 30 with a width of
    // -20.
    const Blit blits[] = {
        {"copied", 3, 2, 20, 15, 0, 0, 20, 15},
        {"a part copied", 5, 6, 10, 8, 4, 3, 10, 8},
        {"partly outside", -5, -3, 20, 15, 0, 0, 20, 15},
        {"grown", 1, 1, 45, 33, 0, 0, 20, 15},
        {"shrunk", 7, 9, 9, 7, 0, 0, 20, 15},
        {"mirrored", 30, 4, -20, 15, 0, 0, 20, 15},
    };
    const RECT oneRect{5, 4, 30, 20}, secondRect{33, 22, 40, 30};
    for (const int sourceBits : {24, 32}) {
        for (const bool sourceBottomUp : {true, false}) {
            const Picture picture(20, 15, sourceBottomUp, sourceBits);
            for (const Blit& blit : blits) {
                for (const int clipRects : {0, 1, 2}) {
                    for (const bool targetBottomUp : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << sourceBits << "-bit source, bottom-up " << sourceBottomUp << ", " << blit.name
                                     << ", " << clipRects << " clip rectangles, target bottom-up " << targetBottomUp);
                        Canvas packed(48, 36, targetBottomUp, 24), reference(48, 36, targetBottomUp, 32);
                        for (Canvas* c : {&packed, &reference}) {
                            // With no rectangles, a null region is selected, which means no clip.
                            HRGN region = clipRects > 0 ? CreateRectRgnIndirect(&oneRect) : nullptr;
                            if (clipRects > 1) {
                                HRGN second = CreateRectRgnIndirect(&secondRect);
                                CombineRgn(region, region, second, RGN_OR);
                                // CombineRgn has already written the union into region, so the
                                // second handle can go at once.
                                DeleteObject(second);
                            }
                            SelectClipRgn(c->dc, region);
                            StretchDIBits(c->dc, blit.x, blit.y, blit.width, blit.height, blit.sx, blit.sy, blit.sw,
                                          blit.sh, picture.bits.data(), &picture.info, DIB_RGB_COLORS, SRCCOPY);
                            SelectClipRgn(c->dc, nullptr);
                            if (region)
                                DeleteObject(region);
                        }
                        for (int y = 0; y < 36; ++y) {
                            for (int x = 0; x < 48; ++x)
                                ASSERT_EQ(packed.Pixel(x, y), reference.Pixel(x, y)) << x << "," << y;
                        }
                        // (12, 10) lies inside oneRect and inside every blit's destination, so in
                        // every case it shows picture colour.
                        EXPECT_NE(packed.Pixel(12, 10), RGB(1, 2, 3)) << "the picture was drawn";
                    }
                }
            }
        }
    }
}

TEST_F(PlatformRaster, TheViewportOriginMovesLogicalCoordinates)
{
    Canvas c(10, 10);
    // The previous origin is returned, (0, 0) for a new DC.
    CPoint previous = c.dc.SetViewportOrg(-3, -4); // logical (3, 4) lands on device (0, 0)
    EXPECT_EQ(previous, CPoint(0, 0));
    // Logical (3, 4) with size 2 × 2 covers device 0..1, leaving (2, 2) untouched.
    c.dc.FillSolidRect(3, 4, 2, 2, RGB(9, 9, 9));
    EXPECT_EQ(c.Pixel(0, 0), RGB(9, 9, 9));
    EXPECT_EQ(c.Pixel(2, 2), RGB(1, 2, 3));
    RECT box;
    c.dc.GetClipBox(&box);
    // The clip box is given in logical units: the 10 × 10 device area shifted by (3, 4).
    EXPECT_EQ(box, (RECT{3, 4, 13, 14}));
}

TEST_F(PlatformRaster, RefusedInputDrawsNothingAndLeaksNothing)
{
    Canvas c(4, 4);
    Picture eight(4, 4, true, 8);
    // Both calls answer 0: the first with the 8-bit picture, the second with null bits. Neither
    // touches the canvas.
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 4, 4, eight.bits.data(), &eight.info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 4, 4, nullptr, &eight.info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(c.Pixel(0, 0), RGB(1, 2, 3));
    BITMAPINFO huge{};
    huge.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    huge.bmiHeader.biWidth = 100000;
    huge.bmiHeader.biHeight = 100000;
    huge.bmiHeader.biBitCount = 32;
    // bits is preset to non-null so the test can see CreateDIBSection clear it when the 100000 ×
    // 100000 × 4-byte request fails.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &huge, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    // An HDC that names no DC makes BitBlt fail.
    EXPECT_FALSE(BitBlt(c.dc, 0, 0, 4, 4, reinterpret_cast<HDC>(0x12345678), 0, 0, SRCCOPY));
    // A selected bitmap outlives its deletion until it is deselected.
    EXPECT_TRUE(DeleteObject(c.bitmap));
    EXPECT_EQ(GetObjectType(c.bitmap), static_cast<DWORD>(OBJ_BITMAP));
    c.dc.SelectObject(c.old);
    EXPECT_EQ(GetObjectType(c.bitmap), 0u);
    c.old = c.dc.SelectObject(GetStockObject(WHITE_BRUSH)); // keeps the destructor harmless
    // The bitmap was freed when it was deselected, so its handle is dropped here.
    c.bitmap = nullptr;
}

} // namespace
