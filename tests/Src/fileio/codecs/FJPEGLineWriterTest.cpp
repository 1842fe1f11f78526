/*
 * Tests FJPEGLineWriter, and FJPEGImageWriter built on the same output, by writing files and
 * checking them byte for byte against a reference encoding, by decoding them again, and by parsing
 * their markers. The WriteFile helper drives the writer in its required order: construct,
 * SetDimensions, any thumbnail, tag or profile calls, then one WriteLine per row. Other tests call
 * these steps out of order or with the wrong pixel types and check the exception and message for
 * each. Further tests cover how ICC profiles and descriptions are split across markers, the
 * removal of files that are unfinished or failed, and whole-pixmap writes matching line-by-line
 * writes.
 */
#include "fileio/codecs/FJPEGLineWriter.h"

#include <cstring>
#include <functional>

#include "fileio/codecs/FJPEGImageReader.h"
#include "fileio/codecs/FJPEGImageWriter.h"
#include "fileio/codecs/ImageRowConverters.h"
#include "foundation/FException.h"
#include "foundation/FHasProperties.h"
#include "foundation/FPropTree.h"
#include "foundation/PixelConversion.h"
#include "support/ImageFileTest.h"

using namespace testsupport;

namespace {

// A minimal FHasProperties filled from key/value pairs, for the WriteTags overload that takes
// properties instead of an FPropTree.
class Properties : public FHasProperties {
public:
    Properties(std::initializer_list<std::pair<const char*, std::string>> entries)
    {
        for (const auto& [key, value] : entries)
            PropertyMap()[FNarrowString(key)] = FNarrowString(value.c_str());
    }
};

// Reads four bytes least-significant first; the tests read the writer's TIFF data in this order.
uint32_t LE32(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}
uint16_t LE16(const Bytes& bytes, size_t at)
{
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

// Returns the markers with the given code in their file order, so index k is the k-th such
// segment.
std::vector<JpegMarker> MarkersOf(const std::vector<JpegMarker>& markers, uint8_t code)
{
    std::vector<JpegMarker> found;
    for (const JpegMarker& marker : markers)
        if (marker.code == code)
            found.push_back(marker);
    return found;
}

// Writes through the line writer and leaves the result in the fixture's directory for the test to
// inspect.
class FJPEGLineWriterTest : public ImageFileTest {
protected:
    // Writes the pixmap with the line writer, the steps between dimensions
    // and rows given by the caller.
    void WriteFile(const std::string& name, const TestPixmap<>& image, int32_t quality, bool accurate,
                   const std::function<void(FJPEGLineWriter&)>& between = {})
    {
        FJPEGLineWriter writer(UrlOf(name), quality, accurate);
        // The file type is greyscale for a greyscale pixmap and RGB for everything else, while
        // WriteLine below gets the pixmap's real type, so the writer has to convert those rows
        // itself.
        const int32_t type =
            image->GetPixelType() == FPixmap::PIXEL_8_MONO ? FPixmap::PIXEL_8_MONO : FPixmap::PIXEL_24_RGB;
        writer.SetDimensions(image->m_iColumns, image->m_iRows, type);
        // The callback runs after SetDimensions and before the first row, the only window in which
        // thumbnails, tags and profiles are accepted.
        if (between)
            between(writer);
        for (int32_t y = 0; y < image->m_iRows; ++y)
            writer.WriteLine(image->GetRow(y), image->GetPixelType());
    }
};

// Without tags, the file is exactly what libjpeg makes of the same pixels with
// the quality, sampling and transform that the index and flag stand for.
TEST_F(FJPEGLineWriterTest, QualityIndexSamplingAndTransformMatchTheCodecsOwnEncoding)
{
    struct Case {
        int32_t index;
        int quality;
        bool fullColour;
    };
    // The table fixes the index-to-quality mapping at these points: 0 gives 10, 6 gives 79 with
    // subsampled colour, 7 gives 78 with full-resolution colour, 9 gives 90 and 12 gives 99.
    const Case cases[] = {{0, 10, false}, {6, 79, false}, {7, 78, true}, {9, 90, true}, {12, 99, true}};
    const TestPixmap<> image = MakePixmap(FPixmap::PIXEL_24_RGB, 37, 21);
    for (const Case& c : cases)
        for (bool accurate : {true, false}) {
            SCOPED_TRACE(testing::Message() << "index " << c.index << (accurate ? " accurate" : " fast"));
            WriteFile("quality.jpg", image, c.index, accurate);
            JpegEncodeOptions options;
            options.quality = c.quality;
            options.fullColour = c.fullColour;
            options.accurate = accurate;
            // With no tags the whole file must equal the reference encoder's bytes, so any extra
            // marker or changed table fails this comparison.
            EXPECT_EQ(FileBytes("quality.jpg"), EncodeJpeg(image.bytes, 37, 21, 3, options));
        }
}

TEST_F(FJPEGLineWriterTest, FilesReadBackAsTheCodecAndDjpegDecodeThem)
{
    const bool haveDjpeg = ToolAvailable("djpeg");
    for (int32_t type : {FPixmap::PIXEL_24_RGB, FPixmap::PIXEL_8_MONO}) {
        SCOPED_TRACE(type);
        // A smooth picture, so the decoded pixels stay close to the source.
        TestPixmap<> image = MakePixmap(type, 64, 48);
        // For RGB, 192 bytes is one row of 64 pixels, so values rise by about one per pixel and
        // two per row, e.g. i=195 gives 3/3 + 1*2 = 3; the largest value is 63 + 47*2 = 157.
        for (size_t i = 0; i < image.bytes.size(); ++i)
            image.bytes[i] = uint8_t((i % 192) / 3 + (i / 192) * 2);
        WriteFile("round.jpg", image, 12, true);

        FJPEGImageReader reader(UrlOf("round.jpg"));
        uint32_t columns = 0, rows = 0;
        int32_t fileType = 0;
        reader.GetDimensions(columns, rows, fileType);
        EXPECT_EQ(fileType, type);
        TestPixmap<> back = MakePixmap(type, int32_t(columns), int32_t(rows));
        reader.ReadImage(back.get());
        // The reader's pixels must equal the reference decode of the written file exactly; the
        // check against the source below only allows a difference of up to 6.
        EXPECT_EQ(back.bytes, DecodeJpeg(FileBytes("round.jpg"), 0).pixels);
        int worst = 0;
        for (size_t i = 0; i < image.bytes.size(); ++i)
            worst = std::max(worst, std::abs(int(image.bytes[i]) - int(back.bytes[i])));
        EXPECT_LE(worst, 6);
        // When djpeg is installed it must decode the file without error and give the same pixels
        // as the reader.
        if (haveDjpeg) {
            const ToolResult djpeg = RunTool("djpeg " + PathOf("round.jpg").string() + " 2>/dev/null");
            EXPECT_EQ(djpeg.status, 0);
            const auto pnm = ReadPnm(djpeg.output);
            ASSERT_TRUE(pnm.has_value());
            EXPECT_EQ(pnm->pixels, back.bytes);
        }
    }
}

TEST_F(FJPEGLineWriterTest, SavedFileHasItsMarkersInCallOrder)
{
    FPropTree tree(nullptr, "props");
    tree.AddPair("CAMMANUF", "TALVO");
    tree.AddPair("CAMMODEL", "HV7");
    tree.AddPair("ISO", "400");
    const TestPixmap<> thumbnail = MakePixmap(FPixmap::PIXEL_24_RGB, 160, 120);
    const Bytes profile(1000, 0x5A);
    const TestPixmap<> image = MakePixmap(FPixmap::PIXEL_24_RGB, 20, 10);
    // The thumbnail, the tags and then the profile are written between the dimensions and the
    // rows.
    WriteFile("saved.jpg", image, 10, true, [&](FJPEGLineWriter& writer) {
        writer.WriteThumbnail(thumbnail.get());
        writer.WriteTags(tree);
        writer.WriteProfile(uint32_t(profile.size()), profile.data());
    });
    const Bytes file = FileBytes("saved.jpg");
    const auto markers = ReadJpegMarkers(file);
    ASSERT_GE(markers.size(), 5u);
    // SOI, then APP0, APP1 with the EXIF data and APP2 with the profile, in that order.
    EXPECT_EQ(markers[0].code, 0xD8);
    EXPECT_EQ(markers[1].code, 0xE0);
    EXPECT_EQ(markers[2].code, 0xE1);
    EXPECT_EQ(markers[3].code, 0xE2);
    // No APPn may appear once the frame header and scan have begun.
    for (size_t i = 4; i < markers.size(); ++i)
        EXPECT_LT(markers[i].code, 0xE0) << "APPn after the frame began";
    EXPECT_EQ(MarkersOf(markers, 0xC0).size(), 1u);

    // APP1: "Exif", then IFD0 whose next IFD is the thumbnail's.
    const Bytes& app1 = markers[2].data;
    ASSERT_EQ(std::string(app1.begin(), app1.begin() + 6), std::string("Exif\0\0", 6));
    const Bytes tiff(app1.begin() + 6, app1.end());
    // IFD0 starts at offset 8; after its 2-byte entry count and 12-byte entries comes the next-IFD
    // offset, e.g. with 5 entries it is read at 8+2+60 = 70.
    const uint32_t ifd1 = LE32(tiff, 8 + 2 + 12 * LE16(tiff, 8));
    ASSERT_NE(ifd1, 0u);
    uint32_t thumbnailAt = 0, thumbnailBytes = 0;
    // In IFD1 the entry with tag 513 gives the embedded thumbnail's offset and tag 514 its length,
    // both taken from the entry's value field at entry+8.
    for (uint32_t i = 0; i < LE16(tiff, ifd1); ++i) {
        const size_t entry = ifd1 + 2 + 12 * i;
        if (LE16(tiff, entry) == 513)
            thumbnailAt = LE32(tiff, entry + 8);
        if (LE16(tiff, entry) == 514)
            thumbnailBytes = LE32(tiff, entry + 8);
    }
    // The thumbnail's byte range must fit inside the TIFF data before it is cut out and decoded.
    ASSERT_LE(size_t(thumbnailAt) + thumbnailBytes, tiff.size());
    const Bytes embedded(tiff.begin() + thumbnailAt, tiff.begin() + thumbnailAt + thumbnailBytes);
    const DecodedJpeg small = DecodeJpeg(embedded, 0);
    EXPECT_EQ(small.columns, 160u);
    EXPECT_EQ(small.rows, 120u);

    const Bytes& app2 = markers[3].data;
    // The APP2 payload is the 12-byte "ICC_PROFILE" identifier with its zero byte, then a sequence
    // number and a chunk count, then the profile bytes.
    EXPECT_EQ(std::string(app2.begin(), app2.begin() + 12), std::string("ICC_PROFILE\0", 12));
    EXPECT_EQ(Bytes(app2.begin() + 14, app2.end()), profile);

    FJPEGImageReader reader(UrlOf("saved.jpg"));
    FPropTree back(nullptr, "back");
    // Reading the file back must restore the tags written above, and COLS reports the main image's
    // 20 columns.
    reader.GetProperties(&back);
    EXPECT_EQ(*back.GetValue(u"CAMMANUF", nullptr), u"TALVO");
    EXPECT_EQ(back.GetInt(u"ISO", 0), 400);
    EXPECT_EQ(back.GetInt(u"COLS", 0), 20);
    if (ToolAvailable("djpeg")) {
        EXPECT_EQ(RunTool("djpeg " + PathOf("saved.jpg").string() + " >/dev/null 2>&1").status, 0);
    }
}

TEST_F(FJPEGLineWriterTest, FastTransformWritesJfifIdentifierThatTheReaderImports)
{
    FPropTree tree(nullptr, "props");
    tree.AddPair("CAMMODEL", "HV7");
    WriteFile("fast.jpg", MakePixmap(FPixmap::PIXEL_24_RGB, 8, 8), 10, false,
              [&](FJPEGLineWriter& writer) { writer.WriteTags(tree); });
    const auto markers = ReadJpegMarkers(FileBytes("fast.jpg"));
    // With the fast transform the APP1 identifier becomes "Jfif" rather than "Exif", and the
    // reader still imports the tags from it.
    ASSERT_EQ(markers[2].code, 0xE1);
    EXPECT_EQ(std::string(markers[2].data.begin(), markers[2].data.begin() + 6), std::string("Jfif\0\0", 6));
    FJPEGImageReader reader(UrlOf("fast.jpg"));
    FPropTree back(nullptr, "back");
    reader.GetProperties(&back);
    EXPECT_EQ(*back.GetValue(u"CAMMODEL", nullptr), u"HV7");
}

TEST_F(FJPEGLineWriterTest, ProfilesAreSplitIntoChunksOf65518Bytes)
{
    struct Case {
        size_t size;
        std::vector<size_t> chunks;
    };
    // 65518 bytes fit one APP2; one byte more gives a full first chunk and a 1-byte second chunk.
    for (const Case& c : {Case{65518, {65518}}, Case{65519, {65518, 1}}}) {
        SCOPED_TRACE(c.size);
        Bytes profile(c.size);
        for (size_t i = 0; i < profile.size(); ++i)
            profile[i] = uint8_t(i * 31 + i / 256);
        WriteFile("icc.jpg", MakePixmap(FPixmap::PIXEL_24_RGB, 8, 8), 10, true,
                  [&](FJPEGLineWriter& writer) { writer.WriteProfile(uint32_t(profile.size()), profile.data()); });
        const auto app2 = MarkersOf(ReadJpegMarkers(FileBytes("icc.jpg")), 0xE2);
        ASSERT_EQ(app2.size(), c.chunks.size());
        Bytes joined;
        for (size_t k = 0; k < app2.size(); ++k) {
            // data[12] is the 1-based chunk number and data[13] the total number of chunks.
            EXPECT_EQ(app2[k].data[12], k + 1);
            EXPECT_EQ(app2[k].data[13], app2.size());
            EXPECT_EQ(app2[k].data.size() - 14, c.chunks[k]);
            joined.insert(joined.end(), app2[k].data.begin() + 14, app2[k].data.end());
        }
        // Joining the chunk payloads in file order must give back the original profile exactly.
        EXPECT_EQ(joined, profile);
    }
}

TEST_F(FJPEGLineWriterTest, DescriptionBecomesACommentWhenItFitsOneMarker)
{
    for (size_t length : {size_t{65531}, size_t{65532}}) {
        SCOPED_TRACE(length);
        const Properties properties{{"Description", std::string(length, 'd')}};
        WriteFile("comment.jpg", MakePixmap(FPixmap::PIXEL_8_MONO, 8, 8), 10, true,
                  [&](FJPEGLineWriter& writer) { writer.WriteTags(properties); });
        const auto comments = MarkersOf(ReadJpegMarkers(FileBytes("comment.jpg")), 0xFE);
        // 65531 characters become one comment of 65532 bytes, the text plus a trailing zero byte.
        if (length == 65531) {
            ASSERT_EQ(comments.size(), 1u);
            EXPECT_EQ(comments[0].data.size(), 65532u);
            EXPECT_EQ(comments[0].data.back(), 0);
        } else {
            // One character more does not fit one marker, so the description is left out instead
            // of being split.
            EXPECT_TRUE(comments.empty());
        }
    }
}

TEST_F(FJPEGLineWriterTest, OperationsOutOfOrderAreRefused)
{
    const TestPixmap<> row = MakePixmap(FPixmap::PIXEL_24_RGB, 4, 2);
    const Bytes profile(10, 1);
    FPropTree tree(nullptr, "props");
    const Properties none{};
    const TestPixmap<> thumbnail = MakePixmap(FPixmap::PIXEL_24_RGB, 8, 8);
    const TestPixmap<> wide = MakePixmap(FPixmap::PIXEL_24_RGB, 161, 100);

    FJPEGLineWriter writer(UrlOf("order.jpg"), 10, true);
    using Uninitialized = FExceptionJPEGWriteUninitialized;
    // Before SetDimensions, tags, profiles and lines are refused as uninitialized, for both tag
    // sources.
    EXPECT_EQ(MessageOf<Uninitialized>([&] { writer.WriteTags(tree); }), "JPEGLineWriter::WriteTags()");
    EXPECT_EQ(MessageOf<Uninitialized>([&] { writer.WriteTags(none); }), "JPEGLineWriter::WriteTags()");
    EXPECT_EQ(MessageOf<Uninitialized>([&] { writer.WriteProfile(10, profile.data()); }),
              "JPEGLineWriter::WriteProfile()");
    // Even with pixel type 7 the uninitialized check reports first.
    EXPECT_EQ(MessageOf<Uninitialized>([&] { writer.WriteLine(row->GetRow(0), 7); }), "JPEGLineWriter::WriteLine()");
    // The 160x160 thumbnail limit is checked even before dimensions are set; a width of 161 is
    // enough to fail it.
    EXPECT_EQ(MessageOf<FExceptionJPEG>([&] { writer.WriteThumbnail(wide.get()); }),
              "Thumbnails can't be larger than 160x160.");

    writer.SetDimensions(4, 2, FPixmap::PIXEL_24_RGB);
    writer.WriteThumbnail(thumbnail.get());
    writer.WriteTags(tree);
    using OutOfOrder = FExceptionJPEGOutOfOrderOperation;
    // Once tags are written, a second thumbnail is out of order.
    EXPECT_EQ(MessageOf<OutOfOrder>([&] { writer.WriteThumbnail(thumbnail.get()); }),
              "Thumbnails must be written before properties!");
    writer.WriteLine(row->GetRow(0), FPixmap::PIXEL_24_RGB);
    // After the first row, tags and profiles are both refused.
    EXPECT_EQ(MessageOf<OutOfOrder>([&] { writer.WriteTags(tree); }),
              "Tags must be written before the first WriteLine()");
    EXPECT_EQ(MessageOf<OutOfOrder>([&] { writer.WriteProfile(10, profile.data()); }),
              "ICC Profiles must be written before the first WriteLine()");
    writer.WriteLine(row->GetRow(1), FPixmap::PIXEL_24_RGB);
    // The image has 2 rows and both have been written, so a third is refused; the row count is
    // checked before the pixel type 7.
    EXPECT_EQ(MessageOf<FExceptionJPEG>([&] { writer.WriteLine(row->GetRow(1), 7); }),
              "More scan lines written than rows specified.");
}

TEST_F(FJPEGLineWriterTest, RowsOfOtherTypesAreConvertedOrRefused)
{
    const TestPixmap<> rgb = MakePixmap(FPixmap::PIXEL_24_RGB, 9, 4);
    WriteFile("rgb.jpg", rgb, 10, true);
    const Bytes reference = FileBytes("rgb.jpg");
    struct Case {
        int32_t type;
        FRowConverter fromRgb;
    };
    // Each layout is made from the same RGB rows, so the writer's conversion back must give a file
    // byte-identical to the RGB one.
    const Case cases[] = {{FPixmap::PIXEL_24_BGR, ConvertRow24RGBTo24BGR},
                          {FPixmap::PIXEL_32_ARGB, ConvertRow24RGBTo32ARGB},
                          {FPixmap::PIXEL_32_ABGR, ConvertRow24RGBTo32ABGR},
                          {FPixmap::PIXEL_32_BGRA, ConvertRow24RGBTo32BGRA},
                          {FPixmap::PIXEL_32_RGBA, ConvertRow24RGBTo32RGBA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TestPixmap<> other = MakePixmap(c.type, 9, 4);
        for (int32_t y = 0; y < 4; ++y)
            c.fromRgb(9, rgb->GetRow(y), other->GetRow(y));
        WriteFile("other.jpg", other, 10, true);
        EXPECT_EQ(FileBytes("other.jpg"), reference);
    }

    FJPEGLineWriter colour(UrlOf("refuse.jpg"), 10, true);
    colour.SetDimensions(9, 4, FPixmap::PIXEL_24_RGB);
    const TestPixmap<> deep = MakePixmap(FPixmap::PIXEL_48_RGB, 9, 1);
    const TestPixmap<> grey = MakePixmap(FPixmap::PIXEL_8_MONO, 9, 1);
    // A 48-bit row into an 8-bit-per-channel RGB file is a bit-depth mismatch, not an unknown
    // type.
    EXPECT_THROW(colour.WriteLine(deep->GetRow(0), FPixmap::PIXEL_48_RGB), FExceptionBitDepthMismatch);
    EXPECT_EQ(MessageOf<FExceptionUnknownPixelType>([&] { colour.WriteLine(grey->GetRow(0), 1); }),
              "JPEGLineWriter: Unknown dest pixel type");
    FJPEGLineWriter mono(UrlOf("mono.jpg"), 10, true);
    mono.SetDimensions(9, 4, FPixmap::PIXEL_8_MONO);
    // The RGB row sent with type 7 into a greyscale file has no conversion, and type 15 is refused
    // already by SetDimensions.
    EXPECT_EQ(MessageOf<FExceptionUnknownPixelType>([&] { mono.WriteLine(rgb->GetRow(0), 7); }),
              "JPEGLineWriter: Unknown source pixel type");
    EXPECT_EQ(MessageOf<FExceptionUnknownPixelType>([&] { mono.SetDimensions(9, 4, 15); }),
              "JPEGLineWriter: while setting dimensions");
}

TEST_F(FJPEGLineWriterTest, UnfinishedOrFailedFilesAreRemoved)
{
    const TestPixmap<> image = MakePixmap(FPixmap::PIXEL_24_RGB, 200, 200);
    {
        // Only 100 of 200 rows are written before the writer is destroyed, and the test then
        // expects no file to remain.
        FJPEGLineWriter writer(UrlOf("partial.jpg"), 12, true);
        writer.SetDimensions(200, 200, FPixmap::PIXEL_24_RGB);
        for (int32_t y = 0; y < 100; ++y)
            writer.WriteLine(image->GetRow(y), FPixmap::PIXEL_24_RGB);
    }
    EXPECT_FALSE(Exists("partial.jpg"));
    {
        FJPEGLineWriter writer(UrlOf("full.jpg"), 12, true);
        writer.SetDimensions(200, 200, FPixmap::PIXEL_24_RGB);
        // With this limit in scope the encoder's output fails partway through the 200 rows, as the
        // expected message shows.
        FileSizeLimit limit(20000);
        EXPECT_EQ(MessageOf<FExceptionJPEG>([&] {
                      for (int32_t y = 0; y < 200; ++y)
                          writer.WriteLine(image->GetRow(y), FPixmap::PIXEL_24_RGB);
                  }),
                  "Output file write error --- out of disk space?");
        // The codec cannot go on from a failure.
        EXPECT_EQ(MessageOf<FExceptionJPEG>([&] { writer.WriteLine(image->GetRow(0), 7); }),
                  "JPEGLineWriter: the file could not be written");
    }
    // The failed writer also leaves no file behind.
    EXPECT_FALSE(Exists("full.jpg"));
}

TEST_F(FJPEGLineWriterTest, ImageWriterWritesWholePixmaps)
{
    const TestPixmap<> bgr = MakePixmap(FPixmap::PIXEL_24_BGR, 12, 5);
    const Bytes profile(70000, 0x3C);
    const Properties description{{"Description", "whole"}};
    {
        // The image writer gets a BGR pixmap, a 70000-byte profile and a description in one
        // WriteImage call.
        FJPEGImageWriter writer(UrlOf("whole.jpg"), 10, true);
        writer.SetProfile(uint32_t(profile.size()), profile.data());
        writer.WriteImage(bgr.get(), description);
    }
    TestPixmap<> rgb = MakePixmap(FPixmap::PIXEL_24_RGB, 12, 5);
    for (int32_t y = 0; y < 5; ++y)
        ConvertRow24BGRTo24RGB(12, bgr->GetRow(y), rgb->GetRow(y));
    // The equivalent line-writer sequence is the same pixels converted to RGB, with the tags
    // before the profile.
    WriteFile("lines.jpg", rgb, 10, true, [&](FJPEGLineWriter& writer) {
        writer.WriteTags(description);
        writer.WriteProfile(uint32_t(profile.size()), profile.data());
    });
    // 70000 bytes exceed one 65518-byte chunk, so the profile takes two APP2 segments.
    EXPECT_EQ(MarkersOf(ReadJpegMarkers(FileBytes("whole.jpg")), 0xE2).size(), 2u);
    EXPECT_EQ(FileBytes("whole.jpg"), FileBytes("lines.jpg"));

    Bytes memory;
    const TestPixmap<> deep = MakePixmap(FPixmap::PIXEL_48_RGB, 2, 2);
    // The writer that writes into memory refuses a 48-bit pixmap with an unknown-pixel-type
    // exception.
    FJPEGImageWriter refused(memory, 10, true);
    EXPECT_THROW(refused.WriteImage(deep.get(), Properties{}), FExceptionUnknownPixelType);
}

} // namespace
