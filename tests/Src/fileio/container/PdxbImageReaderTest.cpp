/*
 * Checks the Pdxb image reader against files built byte by byte with the test support builder.
 * Each test describes header, directory, property, image and camfile sections as spec structs,
 * turns them into a file with PdxbBuilder and Write, opens it with FPdxbImageReader and compares
 * what the getters report. The helpers in the anonymous namespace shorten those specs and flatten
 * a property tree into ordered pairs. Parameterized suites repeat the checks over header and
 * directory layout versions. The other tests cover section order, lazy directory loading, size
 * checks, camfile reading with progress and cancel, and the exception messages.
 */
#include "fileio/container/PdxbImageIO.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "support/PdxbFileTest.h"

#include <cstring>
#include <fstream>
#include <vector>

using namespace testsupport;

namespace {

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Walks the node's pair chain from its first pair, so the result keeps both the order and any
// duplicate keys, which a map would lose; a tree without pairs gives an empty vector.
Pairs PairsOf(const FPropTree& node)
{
    Pairs pairs;
    for (const FPropPair* p = node.GetFirstPair(); p; p = p->GetNext())
        pairs.emplace_back(std::u16string(p->m_sKey.View()), std::u16string(p->m_sValue.View()));
    return pairs;
}

// Version defaults to 2.0; the property-list tests pass kPdxbVersion1_0 to cover the older layout
// as well.
PdxbPropertySpec Props(const Pairs& pairs, uint32_t version = PdxbVersion(2, 0))
{
    PdxbPropertySpec desc;
    desc.version = version;
    for (const auto& [name, value] : pairs)
        desc.pairs.push_back({name, value});
    return desc;
}

// Only rows decide the data size: every row is 4 zero bytes whatever the column count, so Image(8,
// 4, 2) carries 2 × 4 = 8 bytes of pixel data.
PdxbImageSpec Image(uint32_t format, uint32_t columns, uint32_t rows, uint32_t kind = 1,
                    uint32_t version = PdxbVersion(2, 0))
{
    PdxbImageSpec desc;
    desc.version = version;
    desc.kind = kind;
    desc.pixelFormat = format;
    desc.columns = columns;
    desc.rows = rows;
    desc.rowSize = 4;
    desc.data.assign(size_t(rows) * 4, 0);
    return desc;
}

// dataLength always matches the payload given here.
PdxbCamfileSpec Camfile(uint32_t type, const PdxbBytes& data, uint32_t version = PdxbVersion(2, 0))
{
    PdxbCamfileSpec desc;
    desc.version = version;
    desc.type = type;
    desc.dataLength = uint32_t(data.size());
    desc.data = data;
    return desc;
}

// Gives a position-dependent pattern so misplaced or dropped bytes show in comparisons: byte 1 is
// 7, and byte 251 is (1757 + 1) mod 256 = 222. The i / 251 term shifts the sequence by 1 or 2
// every 256 bytes, so two bytes 256 apart never match.
PdxbBytes Counting(size_t size)
{
    PdxbBytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// Header versions

struct HeaderCase {
    const char* name;
    uint32_t version;
    // Passed to the header spec; the v3_1 case sets 300 to check a version 3 header longer than
    // the 272 bytes used elsewhere.
    uint32_t v3HeaderSize;
    // When false the reader must return nullptr rather than an empty string; the same holds for
    // hasColorMode.
    bool hasWhiteBalance;
    bool hasColorMode;
    // Whether the 32 extension slots exist; without them the count is 0 and every slot reads as
    // type 0 and value 0.
    bool hasSlots;
};

class PdxbHeaderVersions : public PdxbFileTest, public ::testing::WithParamInterface<HeaderCase> {};

// Fills every header field, including slots 0 and 31 at both ends of the slot array, then checks
// that the reader gives back exactly the ones this layout holds.
TEST_P(PdxbHeaderVersions, ReportsTheFieldsOfItsLayout)
{
    const HeaderCase& c = GetParam();
    PdxbHeaderSpec header;
    header.version = c.version;
    header.v3HeaderSize = c.v3HeaderSize;
    // Distinct bytes 0xA0 to 0xAF, so the memcmp below catches a shifted or reordered identifier.
    for (int i = 0; i < 16; ++i)
        header.uniqueId[i] = uint8_t(0xA0 + i);
    header.markBits = 0x80000005;
    header.columns = 3000;
    header.rows = 2000;
    header.rotation = 90;
    header.whiteBalance = "Sunlight";
    header.colorMode = "Neutral";
    header.extTypes[0] = PDXB_EXT_EXPOSURE;
    header.extValues[0] = -1.5f;
    header.extTypes[31] = PDXB_EXT_LUMANOISE;
    header.extValues[31] = 0.25f;
    PdxbBuilder builder(header);
    builder.AddProperties(Props({{u"CAMMODEL", u"KT6M"}}));

    FPdxbImageReader reader(Write(builder.Build()));
    EXPECT_EQ(reader.GetMarkBits(), 0x80000005u);
    EXPECT_EQ(reader.GetRotation(), 90u);
    uint32_t columns = 0, rows = 0;
    reader.GetImageSize(columns, rows);
    EXPECT_EQ(columns, 3000u);
    EXPECT_EQ(rows, 2000u);
    EXPECT_EQ(0, std::memcmp(reader.GetUniqueID(), header.uniqueId.data(), 16));

    if (c.hasWhiteBalance)
        EXPECT_STREQ(reader.GetWhiteBalance(), "Sunlight");
    else
        EXPECT_EQ(reader.GetWhiteBalance(), nullptr);
    if (c.hasColorMode)
        EXPECT_STREQ(reader.GetColorMode(), "Neutral");
    else
        EXPECT_EQ(reader.GetColorMode(), nullptr);

    ASSERT_EQ(reader.GetExtDataCount(), c.hasSlots ? 32 : 0);
    EXPECT_EQ(reader.GetExtDataType(0), c.hasSlots ? PDXB_EXT_EXPOSURE : 0);
    EXPECT_EQ(reader.GetExtDataValue(0), c.hasSlots ? -1.5f : 0.0f);
    EXPECT_EQ(reader.GetExtDataType(31), c.hasSlots ? PDXB_EXT_LUMANOISE : 0);
    EXPECT_EQ(reader.GetExtDataValue(31), c.hasSlots ? 0.25f : 0.0f);
    // Indexes outside 0 to 31, negative ones included, read as type 0 instead of failing.
    EXPECT_EQ(reader.GetExtDataType(32), 0);
    EXPECT_EQ(reader.GetExtDataType(-1), 0);

    // The directory is found through the pointer of the header's version.
    FPropTree node(nullptr, "props");
    EXPECT_EQ(reader.GetProperties(&node), 1);
    EXPECT_EQ(PairsOf(node), (Pairs{{u"CAMMODEL", u"KT6M"}}));
}

INSTANTIATE_TEST_SUITE_P(AllVersions, PdxbHeaderVersions,
                         ::testing::Values(HeaderCase{"v1_0", kPdxbVersion1_0, 272, true, false, true},
                                           HeaderCase{"v2_0", PdxbVersion(2, 0), 272, false, false, false},
                                           HeaderCase{"v2_1", PdxbVersion(2, 1), 272, true, false, true},
                                           HeaderCase{"v2_2", PdxbVersion(2, 2), 272, true, false, true},
                                           HeaderCase{"v2_3", PdxbVersion(2, 3), 272, true, true, true},
                                           HeaderCase{"v2_4", PdxbVersion(2, 4), 272, true, false, true},
                                           HeaderCase{"v3_0", PdxbVersion(3, 0), 272, true, true, true},
                                           HeaderCase{"v3_1_LongHeader", PdxbVersion(3, 1), 300, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Overwrites the 32-byte white balance field of the default header at offset 40 with no zero byte,
// and expects the reader to stop after 31 characters instead of running into the next field.
TEST_F(PdxbFileTest, NamesAreCutAtThirtyOneCharacters)
{
    PdxbHeaderSpec header;
    PdxbBytes bytes = BuildPdxbHeader(header);
    std::memset(bytes.data() + 40, 'W', 32); // no terminator inside the field
    PdxbBuilder builder(header);
    PdxbFile file = builder.Build();
    // Copies the patched header over the start of the built file, leaving the directory and its
    // pointer where the builder laid them out.
    std::copy(bytes.begin(), bytes.end(), file.bytes.begin());

    FPdxbImageReader reader(Write(file));
    EXPECT_EQ(std::string(reader.GetWhiteBalance()), std::string(31, 'W'));
}

TEST_F(PdxbFileTest, BuilderPutsHeaderFieldsAtTheirOffsets)
{
    // The builder is the reference every other test relies on: check a few
    // fields against their byte positions in each layout.
    struct Layout {
        uint32_t version;
        size_t size, rotationAt, whiteBalanceAt, extValuesAt;
    };
    // In 2.2 the header is 232 bytes. 2.3 adds 32 bytes of color mode, so white balance stays at
    // 40 but the slot values move from 104 to 136. 3.0 moves rotation, names and values 8 bytes
    // later, to 44, 48 and 144.
    for (const Layout& l : {Layout{PdxbVersion(2, 2), 232, 36, 40, 104}, Layout{PdxbVersion(2, 3), 264, 36, 40, 136},
                            Layout{PdxbVersion(3, 0), 272, 44, 48, 144}}) {
        PdxbHeaderSpec header;
        header.version = l.version;
        header.rotation = 270;
        header.whiteBalance = "Tungsten";
        header.extValues[1] = 1.0f;
        const PdxbBytes bytes = BuildPdxbHeader(header);
        ASSERT_EQ(bytes.size(), l.size);
        EXPECT_EQ(PeekU32(bytes, l.rotationAt), 270u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[l.whiteBalanceAt])), "Tungsten");
        // Slot 1 sits 4 bytes into the value array, and 0x3F800000 is the IEEE 754
        // single-precision bit pattern of 1.0f.
        EXPECT_EQ(PeekU32(bytes, l.extValuesAt + 4), 0x3F800000u);
    }
    PdxbHeaderSpec v3;
    v3.version = PdxbVersion(3, 0);
    const PdxbFile file = PdxbBuilder(v3).Build();
    // Version 3 stores the directory pointer as 64 bits with the high word first, so a small
    // offset reads as 0 followed by the offset itself.
    EXPECT_EQ(PeekU32(file.bytes, file.pointerPosition), 0u) << "high word first";
    EXPECT_EQ(PeekU32(file.bytes, file.pointerPosition + 4), file.directoryOffsets[0]);
}

// Each opening failure throws its own exception type, and each carries the URL in UTF-8 as its
// message: a path that does not exist, bytes that are not a Pdxb header, and a well-formed header
// with major version 4.
TEST_F(PdxbFileTest, OpeningFailuresNameTheUrl)
{
    const FString missing = UrlOf("missing.kvr");
    EXPECT_EQ(MessageOf<FExceptionFileNotFound>([&] { FPdxbImageReader reader(missing); }), Utf8FromWide(missing));

    const FString jpeg =
        WriteBytes(std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(300, 0), "photo.jpg");
    EXPECT_EQ(MessageOf<FExceptionNotAPdxb>([&] { FPdxbImageReader reader(jpeg); }), Utf8FromWide(jpeg));

    PdxbHeaderSpec header;
    header.version = PdxbVersion(4, 0);
    const FString future = Write(PdxbBuilder(header).Build(), "future.kvr");
    EXPECT_EQ(MessageOf<FExceptionPdxbIncompatible>([&] { FPdxbImageReader reader(future); }), Utf8FromWide(future));
}

// The first GetImageCount reads the directory, and later calls reuse that list even after the file
// changes underneath.
TEST_F(PdxbFileTest, TheDirectoryIsReadOnceAndOnlyWhenASectionIsAskedFor)
{
    PdxbHeaderSpec header;
    header.rotation = 180;
    PdxbBuilder builder(header);
    builder.AddImage(Image(8, 4, 2));
    PdxbFile file = builder.Build();
    const FString url = Write(file);

    FPdxbImageReader reader(url);
    ASSERT_EQ(reader.GetImageCount(), 1);
    // Break the directory on disk under the open reader: it must keep the list it has.
    {
        std::fstream stream(PathOf("image.kvr"), std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites the first 4 bytes of the top directory, which the reader checks when it
        // parses a directory section, as the message at the end of the test shows.
        stream.seekp(std::streamoff(file.directoryOffsets[0]));
        stream.write("XXXX", 4);
    }
    EXPECT_EQ(reader.GetImageCount(), 1);
    uint32_t columns, rows, kind;
    int32_t type;
    // GetImageInfo still succeeds, so the image's location comes from the cached list; the image
    // section's own bytes were left intact.
    EXPECT_NO_THROW(reader.GetImageInfo(0, columns, rows, type, kind));

    // A fresh reader opens the same file and answers from the header alone;
    // the broken directory shows only once a section is needed.
    FPdxbImageReader lazy(url);
    EXPECT_EQ(lazy.GetRotation(), 180u);
    EXPECT_EQ(MessageOf<FExceptionPdxbReader>([&] { lazy.GetImageCount(); }),
              "Expected a directory section but got something else.");
}

// ---------------------------------------------------------------------------
// Directories

struct DirectoryCase {
    // top describes the root directory and nested the one added under it; the mixed cases put a
    // version 2 directory under a version 3 one and the reverse.
    const char* name;
    PdxbDirectorySpec top;
    PdxbDirectorySpec nested;
};

class PdxbDirectoryVersions : public PdxbFileTest, public ::testing::WithParamInterface<DirectoryCase> {};

// The expected order puts deeper ahead of nested and both ahead of top 1 and top 2, although top 1
// was added first: each subdirectory's sections come before its parent's own.
TEST_P(PdxbDirectoryVersions, NestedSectionsComeBeforeTheirParentsOwn)
{
    const DirectoryCase& c = GetParam();
    PdxbBuilder builder(PdxbHeaderSpec{}, c.top);
    builder.AddProperties(Props({{u"where", u"top 1"}}));
    const int nested = builder.AddDirectory(c.nested);
    builder.AddProperties(Props({{u"where", u"nested"}}), nested);
    builder.AddImage(Image(8, 4, 2), kPdxbImag, nested);
    const int deeper = builder.AddDirectory(c.top, nested);
    builder.AddProperties(Props({{u"where", u"deeper"}}), deeper);
    builder.AddProperties(Props({{u"where", u"top 2"}}));
    builder.AddRawEntry(FourCC("JUNK"), 0xFFFFFFF0u, 99); // unknown types are listed, never used

    FPdxbImageReader reader(Write(builder.Build()));
    FPropTree node(nullptr, "props");
    // The return value counts sections, not pairs: four property lists, the image and the JUNK
    // entry make 6, while the two directory entries are left out.
    EXPECT_EQ(reader.GetProperties(&node), 6) << "the DIRP entries are not sections";
    EXPECT_EQ(PairsOf(node),
              (Pairs{{u"where", u"deeper"}, {u"where", u"nested"}, {u"where", u"top 1"}, {u"where", u"top 2"}}));
    EXPECT_EQ(reader.GetImageCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, PdxbDirectoryVersions,
                         ::testing::Values(DirectoryCase{"v2", {PdxbVersion(2, 0)}, {PdxbVersion(2, 0)}},
                                           DirectoryCase{"v1_0", {kPdxbVersion1_0}, {kPdxbVersion1_0}},
                                           DirectoryCase{"v3", {PdxbVersion(3, 0)}, {PdxbVersion(3, 0)}},
                                           DirectoryCase{
                                               "v3Surplus", {PdxbVersion(3, 0), 24, 28}, {PdxbVersion(3, 2), 20, 32}},
                                           DirectoryCase{"v2InV3", {PdxbVersion(3, 0)}, {PdxbVersion(2, 0)}},
                                           DirectoryCase{"v3InV2", {PdxbVersion(2, 0)}, {PdxbVersion(3, 0), 16, 24}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Header, directory and camfile all use version 3, so every offset the reader follows has the
// 64-bit form; the 40 bytes read back must match the Counting pattern exactly.
TEST_F(PdxbFileTest, ReadsAVersion3FileWithSixtyFourBitOffsets)
{
    PdxbHeaderSpec header;
    header.version = PdxbVersion(3, 0);
    PdxbBuilder builder(header, {PdxbVersion(3, 0)});
    builder.AddCamfile(Camfile(0, Counting(40), PdxbVersion(3, 0)));
    FPdxbImageReader reader(Write(builder.Build()));
    ASSERT_EQ(reader.GetCamfileCount(), 1);
    PdxbBytes buffer(40);
    EXPECT_EQ(reader.ReadCamfile(0, buffer.data(), 40, nullptr, nullptr), 40u);
    EXPECT_EQ(buffer, Counting(40));
}

// ---------------------------------------------------------------------------
// Property lists

TEST_F(PdxbFileTest, PropertyListsKeepDuplicatesAndOrderInBothLayouts)
{
    // Covers a repeated key, a value with a non-BMP character that needs a UTF-16 surrogate pair,
    // and an empty value; second adds an empty key.
    const Pairs first{{u"ISO", u"100"}, {u"NAME", u"a\u00E9\U0001F600"}, {u"ISO", u"200"}, {u"EMPTY", u""}};
    const Pairs second{{u"", u"nameless"}, {u"ISO", u"400"}};
    for (const uint32_t version : {PdxbVersion(2, 0), kPdxbVersion1_0}) {
        PdxbBuilder builder;
        builder.AddProperties(Props(first, version));
        builder.AddImage(Image(8, 4, 2));
        builder.AddProperties(Props(second, version));
        // An empty list still counts as a section but adds no pairs.
        builder.AddProperties(Props({}, version));

        FPdxbImageReader reader(Write(builder.Build()));
        FPropTree node(nullptr, "props");
        // A pair already in the tree stays first: the reader appends after it and does not clear
        // the node.
        node.AddPair("before", "kept");
        // 4 is three property lists plus the image, which sits between them without breaking the
        // concatenated order of the pairs.
        EXPECT_EQ(reader.GetProperties(&node), 4);
        Pairs expected{{u"before", u"kept"}};
        expected.insert(expected.end(), first.begin(), first.end());
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(PairsOf(node), expected) << std::hex << version;
    }
}

TEST_F(PdxbFileTest, AFileWithoutPropertyListsAddsNothing)
{
    PdxbBuilder builder;
    builder.AddImage(Image(8, 4, 2));
    builder.AddCamfile(Camfile(0, Counting(8)));
    FPdxbImageReader reader(Write(builder.Build()));
    FPropTree node(nullptr, "props");
    // Returns 2 for the image and the camfile even though the tree gets no pairs.
    EXPECT_EQ(reader.GetProperties(&node), 2);
    EXPECT_EQ(node.GetFirstPair(), nullptr);
}

// ---------------------------------------------------------------------------
// Images

TEST_F(PdxbFileTest, ImagesAreNumberedImagBeforeIma2)
{
    // Adds an IMA2 image, then a top-level IMAG, then an IMAG in a subdirectory, telling them
    // apart by their column counts 10, 20 and 30.
    PdxbBuilder builder;
    builder.AddImage(Image(8, 10, 1, 2), kPdxbIma2);
    builder.AddImage(Image(8, 20, 1, 0), kPdxbImag);
    const int nested = builder.AddDirectory();
    builder.AddImage(Image(8, 30, 1, 1), kPdxbImag, nested);
    FPdxbImageReader reader(Write(builder.Build()));

    ASSERT_EQ(reader.GetImageCount(), 3);
    uint32_t columns, rows, kind;
    int32_t type;
    std::vector<uint32_t> order;
    for (int i = 0; i < 3; ++i) {
        reader.GetImageInfo(i, columns, rows, type, kind);
        order.push_back(columns);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{30, 20, 10})) << "nested IMAG, top IMAG, then IMA2";

    // Index 3 passes the two IMAG images and becomes index 1 among the IMA2 sections, of which
    // there is one; index -1 is reported against IMAG unchanged; with no camfiles at all, index 0
    // already fails.
    EXPECT_EQ(MessageOf<FExceptionIndexOutOfRange>([&] { reader.GetImageInfo(3, columns, rows, type, kind); }),
              "FPdxbImageReaderImpl::FindSection type 843140425 index 1");
    EXPECT_EQ(MessageOf<FExceptionIndexOutOfRange>([&] { reader.GetImageInfo(-1, columns, rows, type, kind); }),
              "FPdxbImageReaderImpl::FindSection type 1195461961 index -1");
    EXPECT_EQ(MessageOf<FExceptionIndexOutOfRange>([&] { reader.GetCamfileInfo(0, columns, type); }),
              "FPdxbImageReaderImpl::FindSection type 1179468099 index 0");
}

TEST_F(PdxbFileTest, ImageInfoGivesTheDecodedSizeAndPixelType)
{
    // Most formats keep the stored size, while 14, 16, 17 and 25 double both dimensions and 20 and
    // 22 double only the rows; format 20, for example, turns 100 × 80 into 100 × 160.
    struct Case {
        uint32_t format;
        int32_t type;
        uint32_t columns, rows; // decoded from 100 x 80 stored
    };
    const Case cases[] = {
        {0, 15, 100, 80},   {1, 10, 100, 80},   {2, 15, 100, 80},  {3, 7, 100, 80},    {5, 16, 100, 80},
        {7, 0, 100, 80},    {8, 3, 100, 80},    {9, 3, 100, 80},   {11, 7, 100, 80},   {14, 15, 200, 160},
        {16, 15, 200, 160}, {17, 3, 200, 160},  {18, 7, 100, 80},  {20, 15, 100, 160}, {22, 15, 100, 160},
        {23, 0, 100, 80},   {25, 15, 200, 160}, {28, 15, 100, 80}, {29, 16, 100, 80},  {30, 16, 100, 80},
        {31, 0, 100, 80},   {4, 15, 100, 80},   {6, 16, 100, 80},  {10, 0, 100, 80},   {12, 15, 100, 80},
        {13, 15, 100, 80},  {15, 0, 100, 80},   {19, 0, 100, 80},  {21, 15, 100, 80},  {24, 15, 100, 80},
        {26, 15, 100, 80},  {27, 15, 100, 80},
    };
    PdxbBuilder builder;
    for (const Case& c : cases)
        builder.AddImage(Image(c.format, 100, 80, c.format % 4));
    FPdxbImageReader reader(Write(builder.Build()));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        uint32_t columns, rows, kind;
        int32_t type;
        reader.GetImageInfo(i, columns, rows, type, kind);
        EXPECT_EQ(type, cases[i].type) << "format " << cases[i].format;
        EXPECT_EQ(columns, cases[i].columns) << "format " << cases[i].format;
        EXPECT_EQ(rows, cases[i].rows) << "format " << cases[i].format;
        EXPECT_EQ(kind, cases[i].format % 4);
    }
}

TEST_F(PdxbFileTest, GetImageRefusesAPixmapThatCannotHoldTheImage)
{
    PdxbBuilder builder;
    builder.AddImage(Image(17, 8, 2)); // decodes to 16 x 4 grey
    FPdxbImageReader reader(Write(builder.Build()));
    // The buffer is far larger than any pixmap below, so no pixmap reaches past its storage.
    std::vector<uint8_t> pixels(64 * 64 * 6);

    // One column short fails just as one row short does, and the full 16 × 4 size still fails with
    // a colour pixel class because this image decodes to a grey type.
    FPixmapTemplate<FPixelClass16Mono> narrow(pixels.data(), 15, 4, 0);
    EXPECT_EQ(MessageOf<FExceptionPdxbReader>([&] { reader.GetImage(0, &narrow, nullptr, nullptr); }),
              "GetImage() : pixmap too small to receive image");
    FPixmapTemplate<FPixelClass16Mono> shallow(pixels.data(), 16, 3, 0);
    EXPECT_EQ(MessageOf<FExceptionPdxbReader>([&] { reader.GetImage(0, &shallow, nullptr, nullptr); }),
              "GetImage() : pixmap too small to receive image");
    FPixmapTemplate<FPixelClass48RGB> colour(pixels.data(), 16, 4, 0);
    EXPECT_EQ(MessageOf<FExceptionPdxbReader>([&] { reader.GetImage(0, &colour, nullptr, nullptr); }),
              "GetImage() : pixmap has incompatible pixel type");
}

TEST_F(PdxbFileTest, Version3ImageDataStartsAfterItsHeaderSize)
{
    // headerSize 48 makes the reader skip that many bytes of the version 3 image section before
    // the pixel rows.
    PdxbImageSpec fits = Image(8, 4, 2, 1, PdxbVersion(3, 0));
    fits.headerSize = 48;
    PdxbImageSpec overlong = fits;
    overlong.data.pop_back(); // the surplus header bytes leave 7 data bytes for 8
    PdxbBuilder builder;
    builder.AddImage(fits);
    builder.AddImage(overlong);
    FPdxbImageReader reader(Write(builder.Build()));
    uint32_t columns, rows, kind;
    int32_t type;
    reader.GetImageInfo(0, columns, rows, type, kind);
    // Only the second image throws, and only when its info is asked for, so the size check runs
    // per section on request.
    EXPECT_EQ(MessageOf<FExceptionPdxbReader>([&] { reader.GetImageInfo(1, columns, rows, type, kind); }),
              "Image section too small for its rows.");
}

// ---------------------------------------------------------------------------
// Camfiles

TEST_F(PdxbFileTest, CamfileInfoByTypeAndVersion)
{
    // A version 3 camfile whose header is declared as 30 bytes; the read at the end shows the
    // payload is taken from that point.
    PdxbCamfileSpec longHeader = Camfile(1, Counting(50), PdxbVersion(3, 0));
    longHeader.headerSize = 30;
    PdxbBuilder builder;
    builder.AddCamfile(Camfile(0, Counting(100)));
    builder.AddCamfile(longHeader);
    builder.AddCamfile(Camfile(2, PdxbScrambledCamfileData(FourCC("FCEb"), 0x00010000, 7, Counting(30))));
    builder.AddCamfile(Camfile(4, PdxbHuffmanM4CamfileData(0, 20, 10, PdxbBytes(40))));
    builder.AddCamfile(Camfile(7, Counting(5), kPdxbVersion1_0));
    FPdxbImageReader reader(Write(builder.Build()));

    ASSERT_EQ(reader.GetCamfileCount(), 5);
    struct Expected {
        uint32_t size;
        int32_t kind;
    };
    // Type 0 keeps kind 0 and its 100 bytes, and the long-header one gives 50. The scrambled one
    // reports its 30 inner bytes, and the type 4 one gives 20 × 10 × 12 / 8 = 300 rather than its
    // 40 stored bytes. Type 7 in the 1.0 layout passes through as kind 7, while types 1, 2 and 4
    // all report kind 1.
    const Expected expected[] = {{100, 0}, {50, 1}, {30, 1}, {20 * 10 * 12 / 8, 1}, {5, 7}};
    for (int i = 0; i < 5; ++i) {
        uint32_t size = 0;
        int32_t kind = -1;
        reader.GetCamfileInfo(i, size, kind);
        EXPECT_EQ(size, expected[i].size) << i;
        EXPECT_EQ(kind, expected[i].kind) << i;
    }

    PdxbBytes buffer(64, 0xEE);
    // The buffer holds 64 bytes but only 50 are written; the 0xEE left at index 50 shows nothing
    // past the data is touched.
    EXPECT_EQ(reader.ReadCamfile(1, buffer.data(), 64, nullptr, nullptr), 50u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 50, Counting(50).begin()))
        << "the data starts after the header size the section gives";
    EXPECT_EQ(buffer[50], 0xEE);
}

TEST_F(PdxbFileTest, ReadCamfileDeliversAtMostTheBufferAndStopsWhenCancelled)
{
    // 300000 bytes spans three reads of at most 131072 bytes, so the chunked loop runs more than
    // once.
    const PdxbBytes data = Counting(300000);
    PdxbBuilder builder;
    builder.AddCamfile(Camfile(0, data));
    FPdxbImageReader reader(Write(builder.Build()));

    PdxbBytes buffer(data.size() + 10, 0);
    double progress = -1;
    // With a buffer larger than the data the return is the data size, not the buffer size, and
    // progress ends at exactly 1.0.
    EXPECT_EQ(reader.ReadCamfile(0, buffer.data(), uint32_t(buffer.size()), &progress, nullptr), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(progress, 1.0);

    PdxbBytes shortBuffer(1000, 0);
    // A short buffer caps the copy at its size and still receives the data from its start.
    EXPECT_EQ(reader.ReadCamfile(0, shortBuffer.data(), 1000, nullptr, nullptr), 1000u);
    EXPECT_TRUE(std::equal(shortBuffer.begin(), shortBuffer.end(), data.begin()));

    // The flag is set before the call, yet one chunk is read first: progress stops at 131072 /
    // 300000 ≈ 0.437, and the call returns 0 rather than the bytes read.
    std::atomic<char> cancel{1};
    progress = -1;
    EXPECT_EQ(reader.ReadCamfile(0, buffer.data(), uint32_t(buffer.size()), &progress, &cancel), 0u);
    EXPECT_DOUBLE_EQ(progress, 131072.0 / double(data.size())) << "one chunk, then the flag is seen";
}

TEST_F(PdxbFileTest, EncryptedCamfilesAreCheckedAndReportedUnreadable)
{
    // Each type 2 camfile wraps 16 bytes with a given magic and version. The messages show the
    // order of the checks: magic first, then version, then the refusal to read the data.
    // 0x00020000 and 0x0000FFFF fail the version check, while 0x0001FFFF passes it despite its
    // minor part.
    struct Case {
        uint32_t magic, version;
        const char* message;
    };
    const Case cases[] = {
        {FourCC("FCEx"), 0x00010000, "Expected an encrypted CAMb section but got something else."},
        {FourCC("FCEb"), 0x00020000, "Encrypted CAMb file section version"},
        {FourCC("FCEb"), 0x0000FFFF, "Encrypted CAMb file section version"},
        {FourCC("FCEb"), 0x0001FFFF, "Encrypted cam file data cannot be read."},
    };
    PdxbBuilder builder;
    for (const Case& c : cases)
        builder.AddCamfile(Camfile(2, PdxbScrambledCamfileData(c.magic, c.version, 1, Counting(16))));
    FPdxbImageReader reader(Write(builder.Build()));
    PdxbBytes buffer(64);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(MessageOf<FExceptionPdxbReader>([&] { reader.ReadCamfile(i, buffer.data(), 64, nullptr, nullptr); }),
                  cases[i].message);
}
