/*
 * Tests FJPEGImageReader against reference decodes, using JPEG files built in memory, written to
 * the fixture's directory and read back by name. A small set of file-level helpers builds the
 * inputs: smooth pixels, their encoding, and splicing APP markers or a changed frame size into an
 * encoded file. The fixture's Read drives the reader in the order GetDimensions, then allocate a
 * pixmap of that size, then ReadImage, and Properties collects the reader's tags into a tree that
 * the fixture owns. The tests cover scaled decoding, conversion into other pixel types, the
 * exception each bad file raises, truncated and oversized inputs, and where the EXIF block may
 * sit.
 */
#include "fileio/codecs/FJPEGImageReader.h"

#include "fileio/codecs/ImageRowConverters.h"
#include "foundation/FException.h"
#include "foundation/FPropTree.h"
#include "foundation/PixelConversion.h"
#include "support/ExifBytes.h"
#include "support/ImageFileTest.h"

#include <algorithm>

using namespace testsupport;

namespace {

// A picture that compresses like a photograph rather than like noise.
Bytes SmoothPixels(int columns, int rows, int components)
{
    Bytes pixels(size_t(columns) * size_t(rows) * size_t(components));
    // Each byte mixes x, y and the channel so neighbouring values change slowly, e.g. with 101
    // columns and 3 components, pixel x=2, y=1, c=0 lands at index (1*101+2)*3 = 309 with value
    // 2*1 + 1*3 + 2/97 = 5.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(size_t(y) * size_t(columns) + size_t(x)) * size_t(components) + size_t(c)] =
                    uint8_t((x * (c + 1) + y * (3 - c) + (x * y) / 97) & 0xFF);
    return pixels;
}

// options is taken by value so the caller's other settings survive while the colour space is
// overwritten to match the component count.
Bytes EncodeSmooth(int columns, int rows, int components, JpegEncodeOptions options = {})
{
    // One component gets code 1, three get 2, and any other count (the CMYK case uses 4) gets 4.
    options.colorSpace = components == 1 ? 1 : components == 3 ? 2 : 4;
    return EncodeJpeg(SmoothPixels(columns, rows, components), columns, rows, components, options);
}

// The file with extra markers right after SOI.
Bytes WithMarkers(const Bytes& jpeg, const std::vector<std::pair<uint8_t, Bytes>>& markers)
{
    // Copies only the 2-byte SOI marker, so each new segment comes straight after it and before
    // everything the encoder wrote.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto& [code, data] : markers) {
        // A JPEG segment length counts its own two length bytes, so 6 bytes of data are written as
        // 0xFF, code, 0x00, 0x08.
        const size_t length = data.size() + 2;
        out.insert(out.end(), {0xFF, code, uint8_t(length >> 8), uint8_t(length)});
        out.insert(out.end(), data.begin(), data.end());
    }
    // The rest of the original file follows unchanged from offset 2, so the frame and any
    // encoder-written markers keep their order.
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Builds a second, minimal EXIF APP1 whose model string differs from the full block, so a test can
// tell which of two blocks the reader took.
Bytes ExifApp1(bool bigEndian)
{
    ExifBytes exif(bigEndian, 6);
    exif.Append({'E', 'x', 'i', 'f', 0, 0});
    // TIFF header in the chosen byte order: the byte-order mark, 42, then the first IFD offset 8,
    // which is right after this 8-byte header.
    exif.Append(bigEndian ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 8} : Bytes{'I', 'I', 42, 0, 8, 0, 0, 0});
    exif.AppendIfd({exif.Long(40962, 55), exif.Ascii(271, "TALVO")});
    return exif.Bytes();
}

class FJPEGImageReaderTest : public ImageFileTest {
protected:
    // What one Read call produced: the dimensions and type reported by GetDimensions, plus the
    // decoded pixmap.
    struct Result {
        uint32_t columns = 0;
        uint32_t rows = 0;
        int32_t type = 0;
        TestPixmap<> pixmap;
    };

    // scale n asks for 1/2^n of the full size; destinationType 0 means decode into the file's own
    // reported type.
    Result Read(const std::string& name, int32_t scale, int32_t destinationType = 0)
    {
        FJPEGImageReader reader(UrlOf(name));
        reader.SetScale(scale);
        Result result;
        reader.GetDimensions(result.columns, result.rows, result.type);
        // The pixmap is sized from GetDimensions, so for scaled reads it is already the reduced
        // size and ReadImage must fill exactly that.
        result.pixmap = MakePixmap(destinationType != 0 ? destinationType : result.type, int32_t(result.columns),
                                   int32_t(result.rows));
        reader.ReadImage(result.pixmap.get());
        return result;
    }

    // Each call replaces m_Tree, so a pointer returned by an earlier call no longer points at a
    // live tree after the next one.
    FPropTree* Properties(const std::string& name)
    {
        m_Tree = std::make_unique<FPropTree>(nullptr, "props");
        FJPEGImageReader reader(UrlOf(name));
        reader.GetProperties(m_Tree.get());
        return m_Tree.get();
    }

    // Keeps the tree alive after Properties returns, so tests can query the pointer it hands back.
    std::unique_ptr<FPropTree> m_Tree;
};

TEST_F(FJPEGImageReaderTest, ScaledReadsMatchTheCodec)
{
    const bool haveDjpeg = ToolAvailable("djpeg");
    for (int components : {3, 1}) {
        const Bytes file = EncodeSmooth(101, 67, components);
        WriteBytes("scaled.jpg", file);
        // n runs 0 to 3, giving scales 1/1, 1/2, 1/4 and 1/8; both colour and greyscale files are
        // checked at each.
        for (int32_t n = 0; n <= 3; ++n) {
            SCOPED_TRACE(testing::Message() << components << " components, scale 1/" << (1 << n));
            const DecodedJpeg expected = DecodeJpeg(file, n);
            const Result result = Read("scaled.jpg", n);
            EXPECT_EQ(result.columns, expected.columns);
            EXPECT_EQ(result.rows, expected.rows);
            EXPECT_EQ(result.type, components == 3 ? FPixmap::PIXEL_24_RGB : FPixmap::PIXEL_8_MONO);
            EXPECT_EQ(result.pixmap.bytes, expected.pixels);
            // When the djpeg tool is installed, its PNM output at the same scale must match the
            // reader's size and pixels too; its stderr is discarded.
            if (haveDjpeg) {
                const ToolResult djpeg = RunTool("djpeg -scale 1/" + std::to_string(1 << n) + " " +
                                                 PathOf("scaled.jpg").string() + " 2>/dev/null");
                const auto pnm = ReadPnm(djpeg.output);
                ASSERT_TRUE(pnm.has_value());
                EXPECT_EQ(pnm->columns, result.columns);
                EXPECT_EQ(pnm->pixels, result.pixmap.bytes);
            }
        }
    }
}

TEST_F(FJPEGImageReaderTest, ColourFilesConvertIntoOtherTypes)
{
    WriteBytes("rgb.jpg", EncodeSmooth(33, 9, 3));
    WriteBytes("grey.jpg", EncodeSmooth(33, 9, 1));
    // The native RGB read is the baseline that each conversion must reproduce.
    const Result rgb = Read("rgb.jpg", 0);
    for (int32_t type : {FPixmap::PIXEL_32_BGRA, FPixmap::PIXEL_48S_RGB, FPixmap::PIXEL_32_ABGR}) {
        SCOPED_TRACE(type);
        const Result converted = Read("rgb.jpg", 0, type);
        TestPixmap<> expected = MakePixmap(type, 33, 9);
        // The expected pixmap is the RGB decode converted row by row with the reader's own row
        // converter, so a direct read into another type must equal decoding to RGB and then
        // converting.
        for (int32_t y = 0; y < 9; ++y)
            ReaderRowConverter(FPixmap::PIXEL_24_RGB, type)(33, rgb.pixmap->GetRow(y), expected->GetRow(y));
        EXPECT_EQ(converted.pixmap.bytes, expected.bytes);
    }
    struct Case {
        const char* file;
        int32_t destination;
        const char* message;
    };
    // Each refused pair pins down which message the reader raises: an unimplemented target type, a
    // target it does not know, and a greyscale source that has no path into 24-bit RGB.
    const Case refused[] = {
        {"rgb.jpg", FPixmap::PIXEL_30_BGRL, "NOT IMPLEMENTED"},
        {"rgb.jpg", FPixmap::PIXEL_16_MONO, "Unknown dest pixel type"},
        {"grey.jpg", FPixmap::PIXEL_24_RGB, "JPEGReader: Unknown source pixel type"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(MessageOf<FExceptionUnknownPixelType>([&] { Read(c.file, 0, c.destination); }), c.message)
            << c.file << " into " << c.destination;
}

TEST_F(FJPEGImageReaderTest, BadFilesFailWithAClearException)
{
    WriteBytes("empty.jpg", {});
    WriteBytes("text.jpg", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    WriteBytes("cmyk.jpg", EncodeSmooth(16, 16, 4));
    WriteBytes("ok.jpg", EncodeSmooth(16, 16, 3));

    // An empty file and a text file are both rejected while the reader is being constructed,
    // before any dimensions are asked for.
    EXPECT_EQ(MessageOf<FExceptionJPEG>([&] { FJPEGImageReader reader(UrlOf("empty.jpg")); }), "Empty input file");
    EXPECT_NE(MessageOf<FExceptionJPEG>([&] { FJPEGImageReader reader(UrlOf("text.jpg")); }).find("Not a JPEG file"),
              std::string::npos);
    const FString missing = UrlOf("missing.jpg");
    EXPECT_EQ(MessageOf<FExceptionFileNotFound>([&] { FJPEGImageReader reader(missing); }),
              "JPEGImageReader: Cannot open file '" + std::string(WideToAnsi(missing.GetText()).get()) + "'");
    // A four-component file opens without error and fails only when its dimensions are requested.
    EXPECT_EQ(MessageOf<FExceptionUnknownPixelType>([&] { Read("cmyk.jpg", 0); }),
              "JPEGImageReader: while getting dimensions");

    FJPEGImageReader reader(UrlOf("ok.jpg"));
    uint32_t columns = 0, rows = 0;
    int32_t type = 0;
    reader.GetDimensions(columns, rows, type);
    // One row short of the 16x16 image, so ReadImage must refuse rather than write past the
    // pixmap.
    const TestPixmap<> low = MakePixmap(FPixmap::PIXEL_24_RGB, 16, 15);
    EXPECT_THROW(reader.ReadImage(low.get()), FExceptionJPEGPixmapTooSmall);
}

TEST_F(FJPEGImageReaderTest, TruncatedFileDecodesToTheEnd)
{
    const Bytes full = EncodeSmooth(256, 256, 3);
    // Keeps the first three quarters of the encoded bytes, cutting the entropy-coded data partway.
    WriteBytes("cut.jpg", Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(full.size() * 3 / 4)));
    WriteBytes("full.jpg", full);
    const Result cut = Read("cut.jpg", 0);
    const Result whole = Read("full.jpg", 0);
    ASSERT_EQ(cut.rows, 256u);
    // The first block rows arrived complete.
    const ptrdiff_t firstRows = 256 * 3 * 32;
    // 256 columns * 3 bytes * 32 rows = 24576 bytes must equal the complete file's decode, while
    // the later EXPECT_NE shows the rest was not fully recovered, yet the read did not throw.
    EXPECT_EQ(Bytes(cut.pixmap.bytes.begin(), cut.pixmap.bytes.begin() + firstRows),
              Bytes(whole.pixmap.bytes.begin(), whole.pixmap.bytes.begin() + firstRows));
    EXPECT_NE(cut.pixmap.bytes, whole.pixmap.bytes);
}

// The coefficients of a progressive file this size need far more than 2 MB:
// the codec's working memory is not capped.
TEST_F(FJPEGImageReaderTest, LargeProgressiveFileDecodes)
{
    JpegEncodeOptions options;
    options.progressive = true;
    // 3000x2000 with three components; the result must match the reference decode byte for byte.
    const Bytes file = EncodeSmooth(3000, 2000, 3, options);
    WriteBytes("progressive.jpg", file);
    const Result result = Read("progressive.jpg", 0);
    EXPECT_EQ(result.columns, 3000u);
    EXPECT_EQ(result.pixmap.bytes, DecodeJpeg(file, 0).pixels);
}

// The file with the size its frame header claims replaced.
Bytes WithClaimedSize(Bytes jpeg, uint16_t columns, uint16_t rows)
{
    // Starts after SOI and stops while i+8 is still in range, since the frame header's width bytes
    // end at i+8.
    for (size_t i = 2; i + 9 <= jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // After FF Cn come a 2-byte length and a 1-byte precision, so the height is at
            // i+5..i+6 and the width at i+7..i+8, both big-endian.
            jpeg[i + 5] = uint8_t(rows >> 8);
            jpeg[i + 6] = uint8_t(rows);
            jpeg[i + 7] = uint8_t(columns >> 8);
            jpeg[i + 8] = uint8_t(columns);
            return jpeg;
        }
    // Reached only if no baseline (0xC0) or progressive (0xC2) frame header was found; the file is
    // returned unchanged.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// A few hundred bytes can claim a picture of any size. Beyond the codec's
// limit the header is refused; a progressive picture is decoded from a buffer
// of all its full-size coefficients even when read reduced, so one that would
// need gigabytes is refused before decoding instead of exhausting memory.
TEST_F(FJPEGImageReaderTest, OversizedPicturesAreRefused)
{
    // A width of 65535 is over the 65500 limit named in the expected message, so the constructor
    // refuses the header.
    WriteBytes("huge.jpg", WithClaimedSize(EncodeSmooth(16, 16, 3), 65535, 100));
    EXPECT_EQ(MessageOf<FExceptionJPEG>([&] { FJPEGImageReader reader(UrlOf("huge.jpg")); }),
              "Maximum supported image dimension is 65500 pixels");

    JpegEncodeOptions progressive;
    progressive.progressive = true;
    // 24000x24000 is under that limit, so this refusal comes from the size check at read time even
    // though the read asks for 1/8 scale.
    WriteBytes("claims.jpg", WithClaimedSize(EncodeSmooth(16, 16, 3, progressive), 24000, 24000));
    EXPECT_EQ(MessageOf<FExceptionJPEG>([&] { Read("claims.jpg", 3); }),
              "JPEGImageReader: the picture is too large to decode");
}

// A camera's EXIF block is read wherever the file keeps it: behind another
// APP1 (an XMP packet), with its first IFD far into the block (a camera that
// stores its own data in front of it), and with the "Jfif" identifier of the
// program's fast saves. The first EXIF block counts, not a later one.
TEST_F(FJPEGImageReaderTest, ExifComesFromTheFirstExifApp1WhereverItsFirstIfdLies)
{
    const Bytes jpeg = EncodeSmooth(8, 8, 3);
    const std::string xmpText = "http://ns.adobe.com/xap/1.0/";
    const Bytes xmp(xmpText.begin(), xmpText.end());
    // Every placement is tried in both TIFF byte orders.
    for (const bool bigEndian : {false, true}) {
        const Bytes near = EditorResavedExifApp1(bigEndian);
        const Bytes far = EditorResavedExifApp1(bigEndian, 29448);
        Bytes jfif = near;
        // Overwrites only the first four identifier bytes, leaving the two zero bytes after them.
        std::copy_n("Jfif", 4, jfif.begin());
        // The XMP case is an APP1 that does not start with the EXIF identifier, so the reader has
        // to skip it and go on to the next APP1.
        const std::pair<const char*, std::vector<std::pair<uint8_t, Bytes>>> files[] = {
            {"first IFD at 8", {{0xE1, near}}},
            {"first IFD at 29448", {{0xE1, far}}},
            {"behind an XMP packet", {{0xE1, xmp}, {0xE1, near}}},
            {"far, behind an XMP packet", {{0xE1, xmp}, {0xE1, far}}},
            {"Jfif identifier", {{0xE1, jfif}}},
            {"before another EXIF block", {{0xE1, far}, {0xE1, ExifApp1(bigEndian)}}},
        };
        // The same expectations hold for every layout; in the last case the second block's model
        // is plain "TALVO", so "TALVO KT5R" shows the first block won.
        for (const auto& [name, markers] : files) {
            SCOPED_TRACE(testing::Message() << name << (bigEndian ? ", big-endian" : ", little-endian"));
            WriteBytes("camera.jpg", WithMarkers(jpeg, markers));
            FPropTree* tree = Properties("camera.jpg");
            const FString none(u"");
            EXPECT_EQ(*tree->GetValue(u"CAMMODEL", &none), u"TALVO KT5R");
            EXPECT_EQ(*tree->GetValue(u"SH_DESC", &none), u"1/250");
            EXPECT_EQ(*tree->GetValue(u"ISO", &none), u"400");
            EXPECT_EQ(*tree->GetValue(u"FLENGTH", &none), u"50");
            EXPECT_EQ(tree->GetInt(u"COLS", 0), 1600);
        }
    }
}

// The first IFD's offset is hostile too: one that points into the TIFF
// header, to the block's last byte or beyond the block imports nothing.
TEST_F(FJPEGImageReaderTest, AFirstIfdOutsideTheBlockImportsNothing)
{
    const Bytes jpeg = EncodeSmooth(8, 8, 3);
    for (const bool bigEndian : {false, true}) {
        const Bytes block = EditorResavedExifApp1(bigEndian);
        // Length of the TIFF data, that is the block without its 6-byte "Exif" identifier.
        const uint32_t tiffLength = uint32_t(block.size() - 6);
        // 0 and 7 point into the 8-byte TIFF header, tiffLength-1 is the last byte, tiffLength is
        // just past the end and 0xFFFFFFF0 is far beyond it.
        for (const uint32_t offset : {0u, 7u, tiffLength - 1, tiffLength, 0xFFFFFFF0u}) {
            SCOPED_TRACE(testing::Message() << offset << (bigEndian ? ", big-endian" : ", little-endian"));
            Bytes hostile = block;
            // Bytes 10..13 of the block hold the first IFD offset (6 identifier bytes plus
            // byte-order mark and 42); it is written most-significant byte first for big-endian
            // and least-significant first otherwise.
            for (int i = 0; i < 4; ++i)
                hostile[size_t(10 + i)] = uint8_t(offset >> (bigEndian ? 24 - 8 * i : 8 * i));
            WriteBytes("hostile.jpg", WithMarkers(jpeg, {{0xE1, hostile}}));
            EXPECT_EQ(Properties("hostile.jpg")->GetFirstPair(), nullptr);
        }
    }
}

} // namespace
