/*
 * Checks reading, saving and turning picture files of each supported format, on files written by
 * the test's own builders or by the formats' libraries. Reads go through LoadPictFile, which
 * returns an owned record in a chosen mode. The checks cover the record's size, the full size it
 * reports, its metadata items, and the colours near its corners. Most pictures are a quarter
 * pattern: red top left, green top right, blue bottom left and white bottom right. That way, any
 * turn or mirror shows in the corner colours. Saves are checked both by reading them back and by
 * outside tools when present. Failed saves must leave the folder as it was.
 */
#include "toolkit/pictures/CET_GDIPlus.h"
#include "toolkit/pictures/DecodedPicture.h"
#include "toolkit/pictures/PictureCodecs.h"
#include "toolkit/pictures/PictureFiles.h"
#include "toolkit/records/CET_ExifData.h"

#include "foundation/FPath.h"
#include "support/BuildTree.h"
#include "support/ImageFileTest.h"
#include "support/PictureFileBuilder.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// 0xRRGGBB of a record's pixel (x, y from the top).
uint32_t Colour(const CET_Dib& dib, int x, int y)
{
    const int c = dib.GetPixel(x, y);
    // GetPixel returns a negative value for a pixel it cannot give. That case becomes 0xFFFFFFFF,
    // which matches no colour used here.
    return c < 0 ? 0xFFFFFFFFu
                 : uint32_t(GetRValue(COLORREF(c))) << 16 | uint32_t(GetGValue(COLORREF(c))) << 8 |
                       GetBValue(COLORREF(c));
}

bool Near(uint32_t a, uint32_t b, int tolerance = 24)
{
    for (int shift : {0, 8, 16}) {
        // Each of the three channels may differ by the tolerance. The default of 24 absorbs JPEG
        // loss at the edges of the quarters.
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

// The colours near the four corners, clockwise from the top left.
std::array<uint32_t, 4> Corners(const CET_Dib& dib)
{
    const int w = dib.GetWidth(), h = dib.GetHeight();
    // The samples are taken one eighth in from each edge, away from the blurred boundaries between
    // quarters. For a width of 64 these are columns 8 and 55.
    const int l = w / 8, r = w - 1 - w / 8, t = h / 8, b = h - 1 - h / 8;
    return {Colour(dib, l, t), Colour(dib, r, t), Colour(dib, r, b), Colour(dib, l, b)};
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

void ExpectCorners(const CET_Dib& dib, std::array<uint32_t, 4> expected, const std::string& what)
{
    const auto corners = Corners(dib);
    for (int i = 0; i < 4; ++i) {
        // A failure reports the corner index and the colour actually found, in hex.
        EXPECT_TRUE(Near(corners[i], expected[i])) << what << " corner " << i << ": " << std::hex << corners[i];
    }
}

std::string ProfilePath(const char* name)
{
    return (fs::path(Utf8FromWide(BuildTreeProgramPath())).parent_path() / "resources" / "icc" / name).string();
}

class PictureFilesTest : public ImageFileTest {
protected:
    // PathOf gives the file's place in the test folder, converted to the program's path form.
    FString Native(const std::string& name) const { return PathFromNative(PathOf(name).string()); }
    FString Put(const std::string& name, const PictureBytes& bytes)
    {
        WriteBytes(name, bytes);
        return Native(name);
    }
    std::unique_ptr<CET_Dib> Load(const std::string& name, int mode = 0, CET_ExifData* exif = nullptr,
                                  SIZE* size = nullptr, int tw = 0, int th = 0)
    {
        // The record is wrapped in unique_ptr because the caller owns what LoadPictFile returns.
        // tw and th are only used by the scaled mode.
        return std::unique_ptr<CET_Dib>(LoadPictFile(Native(name), mode, exif, size, tw, th));
    }
    size_t FilesInFolder() const
    {
        // Counts the entries in the test folder, to show that failed saves leave no files or
        // temporaries behind.
        return static_cast<size_t>(std::distance(fs::directory_iterator(m_Dir.Path()), fs::directory_iterator()));
    }

    // The encoder table is passed to every save and turn.
    CET_GDIPlus m_Codecs;
};

// ---- Decoding

TEST_F(PictureFilesTest, NothingForFoldersMissingFilesRawFilesAndStrangers)
{
    // Each of these loads gives null: a missing file, a folder with a picture name, a type-6 raw
    // file even when it holds a valid JPEG, and text named as a JPEG.
    EXPECT_FALSE(Load("missing.jpg"));
    fs::create_directory(PathOf("folder.jpg"));
    EXPECT_FALSE(Load("folder.jpg"));
    Put("raw.kvr", QuarterJpeg(16, 16));
    EXPECT_FALSE(Load("raw.kvr"));
    Put("text.jpg", PictureBytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(Load("text.jpg"));
    BITMAPINFO header{};
    CET_PictLoadRequest request;
    request.path = Put("ok.jpg", QuarterJpeg(16, 16));
    // LoadPictBits needs a header to fill and returns nothing without one.
    EXPECT_EQ(LoadPictBits(request), nullptr); // no header to fill
    request.header = &header;
    // The bits must be released with DeleteDibBits, so they are held with it as the deleter.
    std::unique_ptr<BYTE, void (*)(BYTE*)> bits(LoadPictBits(request), DeleteDibBits);
    EXPECT_TRUE(bits);
    EXPECT_EQ(header.bmiHeader.biBitCount, 32);
    // A positive height marks the rows as bottom-up.
    EXPECT_EQ(header.bmiHeader.biHeight, 16); // bottom-up
}

TEST_F(PictureFilesTest, EveryOrientationLoadsUpright)
{
    // Where the stored quarters (top left red, top right green, bottom left blue)
    // show after the file's orientation is applied.
    const std::array<uint32_t, 4> expected[9] = {
        {},
        {kRed, kGreen, kWhite, kBlue},
        {kGreen, kRed, kBlue, kWhite},
        {kWhite, kBlue, kRed, kGreen},
        {kBlue, kWhite, kGreen, kRed},
        {kRed, kBlue, kWhite, kGreen},
        {kBlue, kRed, kGreen, kWhite},
        {kWhite, kGreen, kRed, kBlue},
        {kGreen, kWhite, kBlue, kRed},
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        ExifFields layout;
        layout.orientation = uint16_t(orientation);
        // Even orientations are written big-endian and odd ones little-endian, so both byte orders
        // of the metadata are read.
        layout.bigEndian = orientation % 2 == 0;
        Put("o.jpg", QuarterJpeg(64, 32, &layout, 95));
        SIZE size{};
        const auto dib = Load("o.jpg", PICT_MODE_FULL, nullptr, &size);
        ASSERT_TRUE(dib) << orientation;
        // Orientations 5 to 8 turn the picture a quarter, so the 64 x 32 file comes out 32 x 64.
        const bool exchanged = orientation >= 5;
        EXPECT_EQ(dib->GetWidth(), exchanged ? 32 : 64);
        // In full mode the reported size is the upright size, the same as the record's.
        EXPECT_EQ(size.cx, dib->GetWidth());
        EXPECT_EQ(size.cy, dib->GetHeight());
        ExpectCorners(*dib, expected[orientation], "orientation " + std::to_string(orientation));
    }
}

TEST_F(PictureFilesTest, OrientationSixLoadsUprightAtEveryModesSize)
{
    ExifFields layout;
    layout.orientation = 6;
    // The file is stored 4000 x 3000, and orientation 6 makes it 3000 x 4000 upright.
    Put("big.jpg", QuarterJpeg(4000, 3000, &layout, 80));
    const std::array<uint32_t, 4> upright = {kBlue, kRed, kGreen, kWhite};
    const struct {
        int mode, tw, th, width, height;
    } cases[] = {{PICT_MODE_THUMBNAIL, 0, 0, 120, 160},
                 {PICT_MODE_THUMBNAIL2, 0, 0, 120, 160},
                 {PICT_MODE_SCALED, 300, 400, 300, 400},
                 {PICT_MODE_SCALED, 270, 360, 270, 360},
                 {PICT_MODE_FULL, 0, 0, 3000, 4000}};
    for (const auto& c : cases) {
        SIZE size{};
        CET_ExifData exif;
        const auto dib = Load("big.jpg", c.mode, &exif, &size, c.tw, c.th);
        ASSERT_TRUE(dib) << c.mode;
        EXPECT_EQ(dib->GetWidth(), c.width) << c.mode;
        EXPECT_EQ(dib->GetHeight(), c.height) << c.mode;
        // Rows of 32-bit pixels need no padding, so the block is exactly width * height * 4 bytes.
        EXPECT_EQ(dib->size, DWORD(c.width * c.height * 4));
        EXPECT_EQ(size.cx, 3000);
        // Whatever size is decoded, the reported size is the full picture's, already upright.
        EXPECT_EQ(size.cy, 4000);
        EXPECT_EQ(exif.GetImageWidth(), 3000);
        EXPECT_TRUE(exif.FindItem(0x9000));
        ExpectCorners(*dib, upright, "mode " + std::to_string(c.mode));
    }
    // A scaled load with a zero target width is refused.
    EXPECT_FALSE(Load("big.jpg", PICT_MODE_SCALED, nullptr, nullptr, 0, 10));
}

TEST_F(PictureFilesTest, ThumbnailModeTakesTheEmbeddedThumbnailTurned)
{
    ExifFields layout;
    layout.orientation = 8;
    layout.thumbnail = QuarterJpeg(40, 30);
    Put("thumb.jpg", QuarterJpeg(400, 300, &layout));
    SIZE size{};
    const auto dib = Load("thumb.jpg", PICT_MODE_THUMBNAIL, nullptr, &size);
    ASSERT_TRUE(dib);
    // The 40 x 30 embedded thumbnail is turned by orientation 8, so it becomes 30 x 40. The full
    // size is still reported from the picture itself.
    EXPECT_EQ(dib->GetWidth(), 30);
    EXPECT_EQ(dib->GetHeight(), 40);
    EXPECT_EQ(size.cx, 300);
    ExpectCorners(*dib, {kGreen, kWhite, kBlue, kRed}, "thumbnail");
    // A broken thumbnail falls back to scaling the picture.
    layout.thumbnail = PictureBytes{0xFF, 0xD8, 0xFF, 0xD9, 1, 2, 3};
    Put("broken.jpg", QuarterJpeg(400, 300, &layout));
    const auto scaled = Load("broken.jpg", PICT_MODE_THUMBNAIL);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->GetHeight(), 160);
}

// Asked for a side, the thumbnail modes take the embedded thumbnail only when
// its long side reaches it, else decode the picture at that long side.
TEST_F(PictureFilesTest, ThumbnailModeTakesTheEmbeddedThumbnailOnlyWhenItReachesTheSide)
{
    ExifFields layout;
    layout.orientation = 8;
    layout.thumbnail = QuarterJpeg(40, 30);
    const FString path = Put("thumb.jpg", QuarterJpeg(400, 300, &layout));
    const struct {
        int side, width, height;
    } cases[] = {{0, 30, 40}, {40, 30, 40}, {41, 31, 41}, {100, 75, 100}, {360, 270, 360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        SIZE size{};
        // The last argument is the requested long side.
        const std::unique_ptr<CET_Dib> dib(LoadPictFile(path, PICT_MODE_THUMBNAIL, nullptr, &size, 0, 0, c.side));
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->GetWidth(), c.width);
        EXPECT_EQ(dib->GetHeight(), c.height);
        EXPECT_EQ(size.cx, 300);
        EXPECT_EQ(size.cy, 400);
        ExpectCorners(*dib, {kGreen, kWhite, kBlue, kRed}, "side " + std::to_string(c.side));
    }
}

// Reduced pictures come from libjpeg's DCT scaling: the smallest of 1/8,
// 1/4, 1/2 and 1 that still covers the size asked for.
TEST_F(PictureFilesTest, JpegDecodingTakesTheSmallestScaleThatCoversTheSize)
{
    const PictureBytes jpeg = QuarterJpeg(1200, 900);
    const struct {
        int minWidth, minHeight, width, height;
    } cases[] = {{0, 0, 1200, 900},    {100, 75, 150, 113},  {150, 113, 150, 113},  {151, 75, 300, 225},
                 {100, 114, 300, 225}, {360, 270, 600, 450}, {601, 100, 1200, 900}, {1200, 900, 1200, 900}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minWidth << " x " << c.minHeight);
        const DecodedPicture picture = DecodeJpeg(jpeg.data(), jpeg.size(), c.minWidth, c.minHeight);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
}

TEST_F(PictureFilesTest, CutJpegStreamsAreRefused)
{
    const PictureBytes jpeg = QuarterJpeg(64, 64);
    // Keeping only two thirds of the stream leaves the picture unfinished, and the load is
    // refused.
    Put("cut.jpg", PictureBytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 2 / 3)));
    EXPECT_FALSE(Load("cut.jpg"));
}

// ---- BMP files

TEST_F(PictureFilesTest, BmpReaderWidensEveryDepthToThirtyTwoBits)
{
    // The default layout is an 8-bit picture of 3 x 2 pixels with a grey palette.
    Put("eight.bmp", MakeBmp({}));
    const auto eight = Load("eight.bmp");
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->GetBitCount(), 32);
    // It is widened to 32 bits: 3 pixels * 4 bytes * 2 rows = 24 bytes, and biSizeImage agrees.
    EXPECT_EQ(eight->size, 3u * 4 * 2);
    EXPECT_EQ(eight->header->bmiHeader.biSizeImage, 24u);
    EXPECT_EQ(eight->header->bmiHeader.biHeight, 2); // the file's sign
    // Memory row 0 is the file's first row: indices 0, 1, 2 -> greys 0, 10, 20.
    EXPECT_EQ(eight->bits[4], 10);
    EXPECT_EQ(eight->bits[8], 20);
    // With 4 bytes per pixel, a 3-pixel row needs no padding, so the next row starts at byte 12.
    EXPECT_EQ(eight->bits[12], 10); // next row starts right after 3 pixels

    BmpLayout v5;
    v5.headerSize = 124;
    v5.colours = 4;
    Put("v5.bmp", MakeBmp(v5));
    const auto fromV5 = Load("v5.bmp");
    ASSERT_TRUE(fromV5);
    EXPECT_EQ(fromV5->bits[8], 20);
    // A 124-byte header in the file still yields a 40-byte header in the record.
    EXPECT_EQ(fromV5->header->bmiHeader.biSize, 40u);

    BmpLayout rgb;
    rgb.bitCount = 24;
    rgb.height = -2;
    Put("rgb.bmp", MakeBmp(rgb));
    const auto fromRgb = Load("rgb.bmp");
    ASSERT_TRUE(fromRgb);
    // A negative height, meaning top-down, is kept as the file gave it.
    EXPECT_EQ(fromRgb->header->bmiHeader.biHeight, -2);
    EXPECT_EQ(fromRgb->bits[4 + 1], 10);
    // A 24-bit source has no fourth byte, so the widened pixel's fourth byte is set to 0xFF.
    EXPECT_EQ(fromRgb->bits[7], 0xFF);

    BmpLayout masked;
    masked.bitCount = 32;
    masked.compression = BI_BITFIELDS;
    // Bit fields in the usual red, green and blue positions are accepted.
    masked.masks = {0xFF0000, 0xFF00, 0xFF};
    Put("masked.bmp", MakeBmp(masked));
    EXPECT_TRUE(Load("masked.bmp"));

    BmpLayout sixteen;
    sixteen.bitCount = 16;
    Put("sixteen.bmp", MakeBmp(sixteen));
    const auto white = Load("sixteen.bmp");
    ASSERT_TRUE(white);
    // The default 16-bit pixels come out white.
    EXPECT_EQ(Colour(*white, 1, 1), kWhite);
}

TEST_F(PictureFilesTest, HostileBmpFilesAreRefused)
{
    std::vector<std::pair<std::string, PictureBytes>> files;
    PictureBytes good = MakeBmp({});
    files.push_back({"truncated", PictureBytes(good.begin(), good.end() - 3)});
    PictureBytes farData = good;
    // Bytes 10 and 11 of the file header give the pixel data's offset, here pointed far past the
    // end of the file.
    farData[10] = 0xF0;
    farData[11] = 0xFF;
    files.push_back({"offset", farData});
    BmpLayout fewColours;
    fewColours.colours = 1; // pixels index up to 3
    files.push_back({"index", MakeBmp(fewColours)});
    BmpLayout rle;
    rle.compression = BI_RLE8;
    files.push_back({"rle", MakeBmp(rle)});
    BmpLayout oddMasks;
    oddMasks.bitCount = 32;
    oddMasks.compression = BI_BITFIELDS;
    // The same masks in the reverse order are refused.
    oddMasks.masks = {0xFF, 0xFF00, 0xFF0000};
    files.push_back({"masks", MakeBmp(oddMasks)});
    PictureBytes huge = good;
    // Byte 21 is the top byte of the width, which starts at byte 18.
    huge[18 + 3] = 0x40; // width 2^30: refused before anything is allocated
    files.push_back({"huge", huge});
    PictureBytes smallest = good;
    // Bytes 22 to 25 are the height. The value INT32_MIN has no positive counterpart, so its size
    // cannot be taken by negation.
    smallest[22] = 0, smallest[23] = 0, smallest[24] = 0, smallest[25] = 0x80; // height INT32_MIN
    files.push_back({"minheight", smallest});
    PictureBytes shortHeader = good;
    // Byte 14 is the info header's size, and 12 marks the older, shorter header.
    shortHeader[14] = 12; // an OS/2 core header
    files.push_back({"core", shortHeader});
    files.push_back({"tiny", PictureBytes{'B', 'M', 0}});
    for (const auto& [name, bytes] : files) {
        Put(name + ".bmp", bytes);
        // Every one of these must load as nothing, without crashing or allocating for the false
        // size.
        EXPECT_FALSE(Load(name + ".bmp")) << name;
    }
}

// ---- PNG, GIF and TIFF files made by their own libraries

PictureBytes PngOf(int width, int height, bool alpha, const std::function<void(int, int, uint8_t*)>& fill)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    // The simplified libpng writer takes packed rows, 3 or 4 bytes per pixel.
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            fill(x, y, &pixels[(size_t(y) * width + x) * channels]);
        }
    }
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the size needed. The second call writes into a
    // buffer of that size, which is then trimmed to the bytes actually written.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    PictureBytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST_F(PictureFilesTest, PngAlphaComesOutOverWhite)
{
    Put("alpha.png", PngOf(4, 2, true, [](int x, int, uint8_t* p) {
            // Alpha runs 0, 128 and 255 across columns 0, 1 and 2, over pure red.
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = x == 0 ? 0 : x == 1 ? 128 : 255;
        }));
    const auto dib = Load("alpha.png");
    ASSERT_TRUE(dib);
    // Fully transparent red comes out white, half-transparent red comes out about 0xFF7F7F, and
    // opaque red stays red.
    EXPECT_EQ(Colour(*dib, 0, 0), kWhite);
    EXPECT_TRUE(Near(Colour(*dib, 1, 0), 0xFF7F7F, 2)) << std::hex << Colour(*dib, 1, 0);
    EXPECT_EQ(Colour(*dib, 2, 1), kRed);
}

TEST_F(PictureFilesTest, PngExifOrientationTurnsThePicture)
{
    // The eXIf chunk goes in front of the pixel data.
    PictureBytes png = PngOf(64, 32, false, [](int x, int y, uint8_t* p) {
        const uint32_t c = QuarterColour(64, 32, x, y);
        p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    });
    ExifFields layout;
    layout.orientation = 3;
    const PictureBytes exif = BuildExifStructure(layout);
    // A PNG chunk is a 4-byte big-endian length, a 4-byte type, the data, and a 4-byte CRC.
    PictureBytes chunk = {uint8_t(exif.size() >> 24),
                          uint8_t(exif.size() >> 16),
                          uint8_t(exif.size() >> 8),
                          uint8_t(exif.size()),
                          'e',
                          'X',
                          'I',
                          'f'};
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    chunk.insert(chunk.end(), {0, 0, 0, 0}); // the CRC is not checked by the walk
    // Offset 33 is just after the 8-byte signature and the 25-byte IHDR chunk, so the eXIf chunk
    // comes before the pixel data.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    Put("turned.png", png);
    CET_ExifData items;
    const auto dib = Load("turned.png", PICT_MODE_FULL, &items);
    ASSERT_TRUE(dib);
    // Orientation 3 turns the picture half round, so white comes to the top left.
    ExpectCorners(*dib, {kWhite, kBlue, kRed, kGreen}, "png");
    // An item from the chunk reaches the record.
    EXPECT_TRUE(items.FindItem(0x010F));
}

TEST_F(PictureFilesTest, APngChunkLongerThanTheFileIsRefusedUnread)
{
    // A chunk's declared length is checked against the file before libpng,
    // which would allocate it first, sees it: 1.5 GB claimed by a file of a few
    // hundred bytes is refused at once.
    const PictureBytes png = PngOf(16, 8, false, [](int, int, uint8_t* p) { p[0] = 255, p[1] = 0, p[2] = 0; });
    const auto withChunk = [&](const char* type, uint32_t declared, size_t present) {
        PictureBytes chunk = {uint8_t(declared >> 24), uint8_t(declared >> 16), uint8_t(declared >> 8),
                              uint8_t(declared),       uint8_t(type[0]),        uint8_t(type[1]),
                              uint8_t(type[2]),        uint8_t(type[3])};
        // present data bytes follow, then four CRC bytes. A length that declares more than present
        // claims bytes the file does not have.
        chunk.resize(chunk.size() + present + 4, 0);
        PictureBytes out = png;
        out.insert(out.begin() + 33, chunk.begin(), chunk.end());
        return out;
    };
    const struct {
        const char* name;
        PictureBytes bytes;
        bool loads;
    } cases[] = {
        {"whole", withChunk("prIv", 4, 4), true},
        {"exif-huge", withChunk("eXIf", 1500000000u, 16), false},
        {"private-beyond", withChunk("prIv", 400, 16), false},
        {"largest-length", withChunk("zzZz", 0xFFFFFFFFu, 16), false},
        {"cut-pixels", PictureBytes(png.begin(), png.end() - 20), false},
    };
    for (const auto& c : cases) {
        Put(std::string(c.name) + ".png", c.bytes);
        EXPECT_EQ(bool(Load(std::string(c.name) + ".png")), c.loads) << c.name;
    }
}

void WriteGif(const fs::path& path, bool interlaced)
{
    int error = 0;
    // The file is written with giflib's own encoder.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_TRUE(gif);
    // Index 3 is used only as the transparent colour.
    GifColorType colours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The 8 x 8 logical screen has a colour depth of 2 bits and background index 0.
    EGifPutScreenDesc(gif, 8, 8, 2, 0, map);
    GraphicsControlBlock control{};
    control.TransparentColor = 3;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    // A 6 x 4 frame at (1, 2): rows of colour index y % 3, the last column transparent.
    EGifPutImageDesc(gif, 1, 2, 6, 4, interlaced, nullptr);
    // GIF interlacing writes passes of every 8th row from 0, every 8th from 4, every 4th from 2,
    // and every 2nd from 1. For four rows that gives 0, 2, 1, 3.
    const int order[4] = {0, 2, 1, 3}; // the interlaced passes of 4 rows: 0, then 2, then 1 and 3
    for (int i = 0; i < 4; ++i) {
        const int y = interlaced ? order[i] : i;
        GifPixelType line[6];
        for (int x = 0; x < 6; ++x)
            line[x] = GifPixelType(x == 5 ? 3 : y % 3);
        EGifPutLine(gif, line, 6);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
}

TEST_F(PictureFilesTest, GifFirstFrameOnItsScreenWithTransparencyWhite)
{
    for (const bool interlaced : {false, true}) {
        WriteGif(PathOf("a.gif"), interlaced);
        const auto dib = Load("a.gif");
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->GetWidth(), 8);
        // Screen pixels outside the frame come out white, and so do transparent ones.
        EXPECT_EQ(Colour(*dib, 0, 0), kWhite); // outside the frame
        EXPECT_EQ(Colour(*dib, 1, 2), kRed);   // frame row 0
        EXPECT_EQ(Colour(*dib, 2, 3), kBlue);  // frame row 1
        EXPECT_EQ(Colour(*dib, 2, 4), kGreen); // frame row 2
        EXPECT_EQ(Colour(*dib, 6, 2), kWhite); // transparent
    }
}

TEST_F(PictureFilesTest, TiffLayoutsThroughTheLibrarysReader)
{
    // 16-bit RGB with an alpha sample and the orientation tag: the generic reader.
    TIFF* tif = TIFFOpen(PathOf("deep.tif").c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, 6);
    std::vector<uint16_t> row(64 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint32_t c = QuarterColour(64, 32, x, y);
            // Multiplying by 257 spreads 0..255 over 0..65535, since 255 * 257 = 65535.
            row[4 * x] = uint16_t(((c >> 16) & 0xFF) * 257);
            row[4 * x + 1] = uint16_t(((c >> 8) & 0xFF) * 257);
            row[4 * x + 2] = uint16_t((c & 0xFF) * 257);
            // Only the stored top-left pixel is fully transparent.
            row[4 * x + 3] = x == 0 && y == 0 ? 0 : 65535;
        }
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
    const auto dib = Load("deep.tif");
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->GetWidth(), 32);
    ExpectCorners(*dib, {kBlue, kRed, kGreen, kWhite}, "16-bit tiff");
    // Orientation 6 carries the stored top left to the top right, column 31 of the 32-wide result.
    // There its transparency comes out white.
    EXPECT_EQ(Colour(*dib, 31, 0), kWhite); // the transparent stored top-left pixel, turned
}

// ---- Saving

struct SavedPicture {
    BITMAPINFO header{};
    std::vector<BYTE> bits;
};

SavedPicture QuarterDib(int width, int height, int bitCount, bool topDown = false)
{
    SavedPicture p;
    p.header.bmiHeader.biSize = 40;
    p.header.bmiHeader.biWidth = width;
    // A negative height marks top-down rows.
    p.header.bmiHeader.biHeight = topDown ? -height : height;
    p.header.bmiHeader.biPlanes = 1;
    p.header.bmiHeader.biBitCount = WORD(bitCount);
    const auto stride = DibRowBytes(width, bitCount);
    p.bits.assign(size_t(stride * height), 0);
    for (int y = 0; y < height; ++y) {
        // In a bottom-up block, picture row y is stored at block row height - 1 - y.
        const int row = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = QuarterColour(width, height, x, y);
            BYTE* px = &p.bits[size_t(row * stride + x * bitCount / 8)];
            // Pixel bytes are blue, green, red. A 32-bit pixel's fourth byte stays 0.
            px[0] = BYTE(c), px[1] = BYTE(c >> 8), px[2] = BYTE(c >> 16);
        }
    }
    p.header.bmiHeader.biSizeImage = DWORD(p.bits.size());
    return p;
}

// Debian's Python, which has Pillow.
std::string Python(const std::string& script)
{
    // python3 is taken from /usr/bin when present and otherwise from the search path.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // The script goes inside double quotes, so it may only use single quotes. stderr is folded in
    // so that a Python error shows in the compared text.
    return RunTool(python + " -c \"" + script + "\" 2>&1").output;
}

TEST_F(PictureFilesTest, EveryFormatSavedAndReadBackByItsOwnTools)
{
    ExifFields layout;
    // The source file supplies metadata and an orientation of 6.
    layout.orientation = 6;
    layout.markFlag = 1;
    Put("source.jpg", QuarterJpeg(64, 32, &layout));
    const FString profile = PathFromNative(ProfilePath("sRGB.icc"));
    const auto profileSize = fs::file_size(ProfilePath("sRGB.icc"));
    const struct {
        int type;
        const char* name;
        bool metadata;
    } formats[] = {{0, "out.jpg", true}, {1, "out.tif", true},  {2, "out48.tif", true},
                   {3, "out.png", true}, {4, "out.bmp", false}, {5, "out.gif", false}};
    for (const int bitCount : {24, 32}) {
        // 24-bit pictures are bottom-up and 32-bit ones top-down, so both row orders are saved.
        const SavedPicture picture = QuarterDib(30, 20, bitCount, bitCount == 32);
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(f.name) + " from " + std::to_string(bitCount) + " bits");
            // The arguments after the type are the encoders, the quality, the profile to embed, a
            // record of items (none here), and the file whose metadata is copied.
            ASSERT_EQ(SaveDibAsImageFile(Native(f.name), &picture.header, picture.bits.data(), f.type, &m_Codecs, 90,
                                         profile, nullptr, Native("source.jpg")),
                      1);
            const std::string path = PathOf(f.name).string();
            // Pillow opens every format: size, orientation and profile as it sees them.
            const std::string seen =
                Python("from PIL import Image; im = Image.open('" + path +
                       "'); im.load(); "
                       "print(im.size, im.getexif().get(274), len(im.info.get('icc_profile') or b''), "
                       "im.getexif().get(271))");
            if (f.metadata) {
                // The saved pixels are upright, so the written orientation is 1. The embedded
                // profile has the full size of the profile file.
                EXPECT_EQ(seen, "(30, 20) 1 " + std::to_string(profileSize) + " TALVO\n");
            } else {
                EXPECT_EQ(seen, "(30, 20) None 0 None\n");
            }
            CET_ExifData items;
            const auto back = Load(f.name, PICT_MODE_FULL, &items);
            ASSERT_TRUE(back);
            ExpectCorners(*back, {kRed, kGreen, kWhite, kBlue}, f.name);
            EXPECT_EQ(items.GetCount() > 0, f.metadata);
            // The maker note is not copied from the source file.
            EXPECT_EQ(items.FindItem(37500), nullptr); // the maker note stays behind
            EXPECT_EQ(items.FindItem(0x829A) != nullptr, f.metadata);
        }
    }
    if (ToolAvailable("djpeg")) {
        // Outside tools run only when installed, each checking the file with its own reader.
        EXPECT_EQ(RunTool("djpeg -pnm " + PathOf("out.jpg").string() + " >/dev/null").status, 0);
    }
    if (ToolAvailable("tiffinfo")) {
        const ToolResult info = RunTool("tiffinfo " + PathOf("out48.tif").string() + " 2>&1");
        EXPECT_EQ(info.status, 0);
        // The TIFF of type 2 is uncompressed with three samples per pixel and carries the profile
        // and metadata without warnings.
        EXPECT_NE(info.output.find("Samples/Pixel: 3"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Compression Scheme: None"), std::string::npos);
        EXPECT_NE(info.output.find("ICC Profile: <present>, " + std::to_string(profileSize) + " bytes"),
                  std::string::npos);
        EXPECT_NE(info.output.find("EXIFIFDOffset"), std::string::npos);
        EXPECT_EQ(info.output.find("Warning"), std::string::npos) << info.output;
    }
    if (ToolAvailable("pngcheck")) {
        const ToolResult check = RunTool("pngcheck -v " + PathOf("out.png").string() + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("eXIf"), std::string::npos);
        EXPECT_NE(check.output.find("iCCP"), std::string::npos);
    }
}

TEST_F(PictureFilesTest, SavesThatCannotHappenLeaveNothingBehind)
{
    const SavedPicture picture = QuarterDib(8, 8, 24);
    // Type 7 cannot be saved, a save without encoders fails, an 8-bit picture is refused, and a
    // block smaller than its rows is refused.
    EXPECT_EQ(SaveDibAsImageFile(Native("movie.avi"), &picture.header, picture.bits.data(), 7, &m_Codecs, 90, FString(),
                                 nullptr, FString()),
              0);
    EXPECT_EQ(SaveDibAsImageFile(Native("x.jpg"), &picture.header, picture.bits.data(), 0, nullptr, 90, FString(),
                                 nullptr, FString()),
              0);
    SavedPicture eightBit = picture;
    eightBit.header.bmiHeader.biBitCount = 8;
    EXPECT_EQ(SaveDibAsImageFile(Native("x.jpg"), &eightBit.header, eightBit.bits.data(), 0, &m_Codecs, 90, FString(),
                                 nullptr, FString()),
              0);
    SavedPicture shortBlock = picture;
    shortBlock.header.bmiHeader.biSizeImage = 10;
    EXPECT_EQ(SaveDibAsImageFile(Native("x.jpg"), &shortBlock.header, shortBlock.bits.data(), 0, &m_Codecs, 90,
                                 FString(), nullptr, FString()),
              0);
    // None of these refusals leaves a file or temporary in the folder.
    EXPECT_EQ(FilesInFolder(), 0u);

    // A locked file is never replaced, and a failed write leaves the old file.
    WriteBytes("locked.png", PictureBytes{'o', 'l', 'd'});
    // Mode 0444 makes the file read-only.
    chmod(PathOf("locked.png").c_str(), 0444);
    EXPECT_EQ(SaveDibAsImageFile(Native("locked.png"), &picture.header, picture.bits.data(), 3, &m_Codecs, 90,
                                 FString(), nullptr, FString()),
              0);
    EXPECT_EQ(FileBytes("locked.png"), (PictureBytes{'o', 'l', 'd'}));
    WriteBytes("full.tif", PictureBytes{'o', 'l', 'd'});
    {
        // The write limit of 64 bytes makes the TIFF save fail partway. The old file must be left
        // as it was.
        FileSizeLimit limit(64);
        EXPECT_EQ(SaveDibAsImageFile(Native("full.tif"), &picture.header, picture.bits.data(), 1, &m_Codecs, 90,
                                     FString(), nullptr, FString()),
                  0);
    }
    EXPECT_EQ(FileBytes("full.tif"), (PictureBytes{'o', 'l', 'd'}));
    // Only the two old files remain, so no temporary files are left behind.
    EXPECT_EQ(FilesInFolder(), 2u);
    EXPECT_EQ(SaveDibAsImageFile(Native("no/such/folder.jpg"), &picture.header, picture.bits.data(), 0, &m_Codecs, 90,
                                 FString(), nullptr, FString()),
              0);

    // A profile that cannot be read is left out, not the picture.
    ASSERT_EQ(SaveDibAsImageFile(Native("plain.jpg"), &picture.header, picture.bits.data(), 0, &m_Codecs, 90,
                                 Native("missing.icc"), nullptr, FString()),
              1);
    const std::vector<JpegMarker> markers = ReadJpegMarkers(FileBytes("plain.jpg"));
    // JPEG embeds a profile in an APP2 segment, marker 0xE2. Since the profile could not be read,
    // there is no such segment, yet the picture still saves.
    EXPECT_TRUE(std::none_of(markers.begin(), markers.end(), [](const JpegMarker& m) { return m.code == 0xE2; }));
}

TEST_F(PictureFilesTest, ItemsOfTheRecordAreWrittenWhenNoSourceIsGiven)
{
    ExifFields layout;
    layout.orientation = 3;
    CET_ExifData items;
    const PictureBytes structure = BuildExifStructure(layout);
    ASSERT_EQ(items.ParseBuffer(structure.data(), structure.size()), 1);
    const SavedPicture picture = QuarterDib(10, 10, 24);
    // The source file cannot be read, so the items come from the record.
    ASSERT_EQ(SaveDibAsImageFile(Native("r.jpg"), &picture.header, picture.bits.data(), 0, &m_Codecs, 50, FString(),
                                 &items, Native("unreadable.jpg")),
              1);
    CET_ExifData back;
    ASSERT_EQ(back.ReadFile(Native("r.jpg")), 1);
    EXPECT_TRUE(back.FindItem(0x9000));
    const auto* orientation = back.FindItem(0x0112);
    ASSERT_TRUE(orientation);
    // The record said orientation 3, but the saved pixels are upright, so 1 is written.
    EXPECT_EQ(*static_cast<const uint16_t*>(orientation->value), 1);
}

// ---- Turning files

TEST_F(PictureFilesTest, RotateImageFileTurnsIntoTheDestinationsFormat)
{
    ExifFields layout;
    layout.markFlag = 0;
    const PictureBytes source = QuarterJpeg(64, 32, &layout, 95);
    Put("a.jpg", source);
    // The turn writes over its own source, clockwise, so the 64 x 32 picture becomes 32 wide. The
    // metadata survives the turn.
    ASSERT_EQ(RotateImageFile(Native("a.jpg"), Native("a.jpg"), 1, &m_Codecs, nullptr, 98), 1);
    const auto turned = Load("a.jpg");
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->GetWidth(), 32);
    ExpectCorners(*turned, {kBlue, kRed, kGreen, kWhite}, "clockwise");
    CET_ExifData items;
    ASSERT_EQ(items.ReadFile(Native("a.jpg")), 1);
    EXPECT_TRUE(items.FindItem(0x829A));

    // Type 3 turns the picture a quarter back and writes a PNG, restoring the stored layout.
    ASSERT_EQ(RotateImageFile(Native("a.jpg"), Native("b.png"), 3, &m_Codecs, nullptr, 98), 1);
    const auto back = Load("b.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetWidth(), 64);
    ExpectCorners(*back, {kRed, kGreen, kWhite, kBlue}, "back");

    Put("c.bmp", MakeBmp({}));
    EXPECT_EQ(RotateImageFile(Native("c.bmp"), Native("d.jpg"), 1, &m_Codecs, nullptr, 98), 0);
    EXPECT_EQ(RotateImageFile(Native("a.jpg"), Native("e.xyz"), 1, &m_Codecs, nullptr, 98), 0);
    // A BMP source, an unknown destination extension and type 9 are each refused, and none of them
    // creates a destination file.
    EXPECT_EQ(RotateImageFile(Native("a.jpg"), Native("f.jpg"), 9, &m_Codecs, nullptr, 98), 0);
    EXPECT_FALSE(Exists("d.jpg"));
    EXPECT_FALSE(Exists("e.xyz"));
    EXPECT_FALSE(Exists("f.jpg"));
}

TEST_F(PictureFilesTest, RotateImageFileAddsMissingItemsOnlyToFilesWithoutExifVersion)
{
    ExifBytes b(false);
    // A little-endian TIFF header whose first IFD, at offset 8, holds a single text item.
    b.Append({'I', 'I', 42, 0, 8, 0, 0, 0});
    b.AppendIfd({b.Ascii(0x010F, "OTHER")});
    Put("bare.jpg", InsertSegment(QuarterJpeg(16, 16), 0xE1, ExifApp1Data(b.Bytes())));
    ExifFields layout;
    CET_ExifData extra;
    const PictureBytes structure = BuildExifStructure(layout);
    ASSERT_EQ(extra.ParseBuffer(structure.data(), structure.size()), 1);
    // Items from the extra record are merged into a file whose metadata lacks them.
    ASSERT_EQ(RotateImageFile(Native("bare.jpg"), Native("merged.jpg"), 2, &m_Codecs, &extra, 98), 1);
    CET_ExifData merged;
    ASSERT_EQ(merged.ReadFile(Native("merged.jpg")), 1);
    // Where the file already has an item, its own value is kept over the record's.
    EXPECT_EQ(std::string(static_cast<const char*>(merged.FindItem(0x010F)->value)), "OTHER"); // the file's own
    EXPECT_TRUE(merged.FindItem(0x9000));
    EXPECT_TRUE(merged.FindItem(0x011A));
}

} // namespace
