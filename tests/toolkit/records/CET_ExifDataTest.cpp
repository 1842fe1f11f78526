/*
 * Tests CET_ExifData, which reads EXIF items from a buffer or a file, and the in-place writers
 * RotateJpegByExif and SetJpegMarkFlag. Each test builds a structure or JPEG with the support
 * builders, parses it, and looks up items by tag. Main-directory items come through FindItem, and
 * maker-note items come only through FindMakerNoteItem. File tests go through ExifFileTest, which
 * writes bytes into the temporary directory and reads them back. This lets the writers be checked
 * byte for byte: at most one byte may change, and a refused file must stay as it was.
 */
#include "toolkit/records/CET_ExifData.h"
#include "toolkit/records/ExifInPlaceWriters.h"

#include "foundation/FPath.h"
#include "support/PictureFileBuilder.h"
#include "support/TempFileTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace testsupport;

std::string Text(const PropertyItem* item)
{
    return item && item->value ? std::string(static_cast<const char*>(item->value)) : std::string("<none>");
}
// Copies the index-th 4-byte word in host order through memcpy, which avoids an unaligned read.
// The item must not be null. For the resolution rational 72/1, index 0 gives 72 and index 1 gives
// 1.
uint32_t Long(const PropertyItem* item, int index = 0)
{
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(item->value) + 4 * index, 4);
    return v;
}
// Copies the first two bytes in host order. Unlike Text, it needs a non-null item.
uint16_t Short(const PropertyItem* item)
{
    uint16_t v = 0;
    std::memcpy(&v, item->value, 2);
    return v;
}

// The maker note's signature (the Make text is "TALVO" too, without the zeros).
PictureBytes::iterator FindMakerNote(PictureBytes& bytes)
{
    static const uint8_t kSignature[8] = {'T', 'A', 'L', 'V', 'O', 0, 0, 0};
    // Returns bytes.end() when no note carries the signature. Callers assert on that or index from
    // the returned position.
    return std::search(bytes.begin(), bytes.end(), std::begin(kSignature), std::end(kSignature));
}

// Orientation is always 6. With no markFlag, the tests expect no maker-note items. The swapped
// flag is passed on to the builder as makerNoteSwapped.
PictureBytes StructureWith(bool bigEndian, std::optional<uint32_t> markFlag = std::nullopt, bool swapped = false)
{
    ExifFields fields;
    fields.bigEndian = bigEndian;
    fields.orientation = 6;
    fields.markFlag = markFlag;
    fields.makerNoteSwapped = swapped;
    return BuildExifStructure(fields);
}

TEST(CET_ExifDataTest, ItemsOfBothDirectoriesInMachineOrder)
{
    for (const bool bigEndian : {false, true}) {
        const PictureBytes bytes = StructureWith(bigEndian);
        CET_ExifData exif;
        // ParseBuffer returns 1 when items were found and 0 otherwise.
        ASSERT_EQ(exif.ParseBuffer(bytes.data(), bytes.size()), 1) << bigEndian;
        // Seven items, counted from IFD0 and the EXIF IFD together, the same in either byte order.
        EXPECT_EQ(exif.GetCount(), 4u + 3u);
        EXPECT_EQ(Text(exif.FindItem(0x010F)), "TALVO");
        EXPECT_EQ(Short(exif.FindItem(0x0112)), 6);
        const PropertyItem* resolution = exif.FindItem(0x011A);
        ASSERT_TRUE(resolution);
        // Type 5 is RATIONAL. The length is in bytes, so one rational is two LONGs, 8 bytes.
        EXPECT_EQ(resolution->type, 5);
        EXPECT_EQ(resolution->length, 8u);
        EXPECT_EQ(Long(resolution, 0), 72u); // numerator first
        EXPECT_EQ(Long(resolution, 1), 1u);
        EXPECT_EQ(Short(exif.FindItem(0x8827)), 200);
        // The version value has no terminator, so it is compared over exactly four bytes instead
        // of through Text.
        EXPECT_EQ(std::string(static_cast<const char*>(exif.FindItem(0x9000)->value), 4), "0230");
        // Valid indices run from 0 to count-1, so an index equal to the count gives null.
        EXPECT_EQ(exif.GetItem(exif.GetCount()), nullptr);
        EXPECT_EQ(exif.GetMakerNoteCount(), 0u);
    }
}

TEST(CET_ExifDataTest, JpegSegmentsOtherThanExifAreSkipped)
{
    ExifFields fields;
    fields.orientation = 3;
    PictureBytes jpeg = QuarterJpeg(16, 8, &fields);
    // Adds an APP1 segment whose payload does not start with an Exif header. The parse must pass
    // over it and still find the Exif segment.
    jpeg = InsertSegment(jpeg, 0xE1, PictureBytes{'h', 't', 't', 'p', ':', '/', '/', 'x', 'm', 'p', 0, '<', 'x', '>'});
    CET_ExifData exif;
    ASSERT_EQ(exif.ParseBuffer(jpeg.data(), jpeg.size()), 1);
    EXPECT_EQ(Short(exif.FindItem(0x0112)), 3);

    const PictureBytes plain = QuarterJpeg(16, 8);
    // A JPEG without EXIF gives 0 and also empties the reused object, so the earlier items do not
    // survive a failed parse.
    EXPECT_EQ(exif.ParseBuffer(plain.data(), plain.size()), 0);
    EXPECT_EQ(exif.GetCount(), 0u);
}

TEST(CET_ExifDataTest, MakerNoteItemsInEitherOrderAndOnlyAmongThemselves)
{
    for (const bool swapped : {false, true}) {
        const PictureBytes bytes = StructureWith(true, 1, swapped);
        CET_ExifData exif;
        ASSERT_EQ(exif.ParseBuffer(bytes.data(), bytes.size()), 1);
        // Tag 37500 is the MakerNote itself. It is a main item, but the entries inside it are not.
        EXPECT_TRUE(exif.FindItem(37500));
        EXPECT_EQ(exif.FindItem(0x002F), nullptr);
        ASSERT_EQ(exif.GetMakerNoteCount(), 2u) << swapped;
        const PropertyItem* flag = exif.FindMakerNoteItem(0x002F);
        ASSERT_TRUE(flag);
        // Maker-note values stay in the note's own order.
        const auto* v = static_cast<const uint8_t*>(flag->value);
        // The flag is a LONG holding 1. In this big-endian structure, an unswapped note keeps the
        // 1 in its last byte and a swapped note in its first. Unlike main items, maker-note values
        // are not converted to machine order.
        EXPECT_EQ(swapped ? v[0] : v[3], 1);
        EXPECT_EQ(Text(exif.FindMakerNoteItem(0x0010)), "KT6M-TEST");
    }
}

TEST(CET_ExifDataTest, MakerNoteThatFailsTheOrderProbeGivesNoItems)
{
    PictureBytes bytes = StructureWith(false, 1);
    const auto at = FindMakerNote(bytes);
    ASSERT_NE(at, bytes.end());
    // These are the first bytes after the 8-byte signature. 257 is refused as an entry count (see
    // the next test), so the note yields nothing while the main parse still succeeds.
    at[8] = 0x01; // 0x0101 reads 257 both ways
    at[9] = 0x01;
    CET_ExifData exif;
    ASSERT_EQ(exif.ParseBuffer(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(exif.GetMakerNoteCount(), 0u);
    EXPECT_TRUE(exif.FindItem(37500));
}

TEST(CET_ExifDataTest, RefusedAndBrokenStructuresGiveZero)
{
    ExifBytes big(false);
    big.Append({'I', 'I', 42, 0, 8, 0, 0, 0});
    std::vector<ExifRawEntry> many;
    // 257 entries in a single IFD make the whole parse return 0, not just skip that directory.
    for (int i = 0; i < 257; ++i) {
        many.push_back(big.Short(static_cast<uint16_t>(0x1000 + i), 1));
    }
    big.AppendIfd(many);
    CET_ExifData exif;
    EXPECT_EQ(exif.ParseBuffer(big.Bytes().data(), big.Size()), 0);

    // Every cut of a valid structure: never a read outside, never a crash.
    const PictureBytes whole = StructureWith(true, 1);
    // Every prefix is tried, from empty to one byte short. The result is ignored, because the
    // check is only that parsing a prefix neither crashes nor reads outside it.
    for (size_t length = 0; length < whole.size(); ++length) {
        const PictureBytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
        exif.ParseBuffer(cut.data(), cut.size());
    }
    // A value offset beyond the end.
    ExifBytes outside(false);
    outside.Append({'I', 'I', 42, 0, 8, 0, 0, 0});
    ExifRawEntry text = outside.Ascii(0x010F, "far away text");
    // The ASCII value is 14 bytes including its NUL, so it cannot sit inline. The offset points
    // far beyond the buffer, and the whole parse is rejected.
    text.offset = 0x7FFFFFF0;
    outside.AppendIfd({text});
    EXPECT_EQ(exif.ParseBuffer(outside.Bytes().data(), outside.Size()), 0);
    // A null buffer gives 0 even with a nonzero size.
    EXPECT_EQ(exif.ParseBuffer(nullptr, 100), 0);
}

TEST(CET_ExifDataTest, CopiesAreDeepAndForeignBlocksAreChecked)
{
    const PictureBytes bytes = StructureWith(false, 0);
    CET_ExifData exif;
    ASSERT_EQ(exif.ParseBuffer(bytes.data(), bytes.size()), 1);
    exif.SetImageSize(30, 20);
    CET_ExifData copy(exif);
    // Clearing the original while the copy keeps its items and maker note shows that the copy owns
    // its own values.
    exif.Clear();
    EXPECT_EQ(copy.GetCount(), 8u);
    EXPECT_EQ(Text(copy.FindItem(0x010F)), "TALVO");
    EXPECT_EQ(Text(copy.FindMakerNoteItem(0x0010)), "KT6M-TEST");
    EXPECT_EQ(copy.GetImageWidth(), 30);

    CET_ExifData taken;
    // SetItems takes the total byte size, the count and the item array. The values are copied into
    // the object's own block, so the value pointers differ.
    taken.SetItems(copy.GetTotalSize(), copy.GetCount(), copy.GetItems());
    EXPECT_EQ(Text(taken.FindItem(0x010F)), "TALVO");
    EXPECT_NE(taken.FindItem(0x010F)->value, copy.FindItem(0x010F)->value);

    PropertyItem stray[2] = {};
    char elsewhere[8] = "abc";
    // This entry's value lies outside the block passed in (a separate array), so SetItems accepts
    // nothing and the count stays 0.
    stray[0] = {0x010F, 4, 2, elsewhere};
    taken.SetItems(sizeof stray, 2, stray);
    EXPECT_EQ(taken.GetCount(), 0u);
}

TEST(CET_ExifDataTest, ValuesAndTypeSizes)
{
    const uint8_t be[4] = {0x12, 0x34, 0x56, 0x78};
    uint32_t l = 0;
    uint16_t s = 0;
    // With big-endian set and size 4, the bytes become 0x12345678.
    CET_ExifData::ReadValue(true, be, 4, &l);
    // With a 16-bit destination, only the first two bytes are used. Read little-endian, 0x12 is
    // the low byte and 0x34 the high byte, giving 0x3412.
    CET_ExifData::ReadValue(false, be, 3, &s);
    EXPECT_EQ(l, 0x12345678u);
    EXPECT_EQ(s, 0x3412);
    // EXIF types 0 to 12. BYTE, ASCII and UNDEFINED are 1 byte; SHORT is 2; LONG and SLONG are 4;
    // RATIONAL and SRATIONAL are 8. The other types, including 0, report 0.
    const int sizes[13] = {0, 1, 1, 2, 4, 8, 0, 1, 0, 4, 8, 0, 0};
    for (int type = 0; type < 13; ++type) {
        EXPECT_EQ(CET_ExifData::GetTypeSize(type), sizes[type]) << type;
    }
}

class ExifFileTest : public TempFileTest {
protected:
    // Returns the path in the form the CET_ExifData and writer APIs take.
    FString Write(const std::string& name, const PictureBytes& bytes)
    {
        WriteFileBytes(PathOf(name), std::string(bytes.begin(), bytes.end()));
        return PathFromNative(PathOf(name).string());
    }
    PictureBytes Read(const std::string& name)
    {
        const std::string s = ReadFileBytes(PathOf(name));
        return PictureBytes(s.begin(), s.end());
    }
    // Positions where two files differ.
    static std::vector<size_t> Differences(const PictureBytes& a, const PictureBytes& b)
    {
        std::vector<size_t> at;
        // Only the common prefix is compared, so a size change is not reported here. The rotation
        // test checks sizes separately.
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (a[i] != b[i]) {
                at.push_back(i);
            }
        }
        return at;
    }
};

TEST_F(ExifFileTest, ReadFileRefusesWhatHoldsNoItems)
{
    CET_ExifData exif;
    EXPECT_EQ(exif.ReadFile(PathFromNative(PathOf("missing.jpg").string())), 0);
    // A directory is refused in the same way as a missing file.
    EXPECT_EQ(exif.ReadFile(PathFromNative(m_Dir.Str())), 0);
    ExifFields fields;
    fields.orientation = 8;
    const PictureBytes jpeg = QuarterJpeg(16, 16, &fields);
    // The content is a valid JPEG, so the refusal comes from the .avi name alone.
    EXPECT_EQ(exif.ReadFile(Write("a.avi", jpeg)), 0);
    // 31 bytes of the JPEG are too short to hold the items.
    EXPECT_EQ(exif.ReadFile(Write("short.jpg", PictureBytes(jpeg.begin(), jpeg.begin() + 31))), 0);
    EXPECT_EQ(exif.ReadFile(Write("a.jpg", jpeg)), 1);
    EXPECT_EQ(Short(exif.FindItem(0x0112)), 8);
}

TEST_F(ExifFileTest, TiffDirectoriesBeyondTheFirstReadAreFound)
{
    // IFD0 placed behind a large block, as TIFF writers put it after the pixels.
    ExifBytes b(true);
    b.Append({'M', 'M', 0, 42});
    b.Append(b.U32s({0}));
    // The header's IFD0 offset is written as zero first. Once the padding fixes where IFD0 will
    // go, PutU32 patches it, so the reader must seek about 400 KiB past its start.
    b.PadTo(400 * 1024, 0x55);
    const uint32_t ifd0 = static_cast<uint32_t>(b.Size());
    b.PutU32(4, ifd0);
    b.AppendIfd({b.Short(0x0112, 5), b.Ascii(0x0110, "KT6M")});
    CET_ExifData exif;
    ASSERT_EQ(exif.ReadFile(Write("far.tif", b.Bytes())), 1);
    EXPECT_EQ(Short(exif.FindItem(0x0112)), 5);
}

// A TIFF as libtiff, and the programs built on it, write one: the pixels
// first, then IFD0 and the EXIF IFD at the end of a file far larger than any
// first read. Its items are read by seeking to the directories, in either
// byte order; a directory or a value that lies past the end gives none.
TEST_F(ExifFileTest, ALibtiffFileWithItsDirectoriesAfterThePixelsGivesItsItems)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const std::filesystem::path path = PathOf(bigEndian ? "big.tif" : "little.tif");
        constexpr uint32_t kWidth = 600, kHeight = 400;
        TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
        TIFFSetField(tif, TIFFTAG_MAKE, "TALVO");
        // A placeholder makes IFD0 carry the EXIF IFD tag. Its real offset is set after the EXIF
        // directory is written.
        TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t{0});
        const std::vector<uint8_t> row(kWidth * 3, 0x40);
        for (uint32_t y = 0; y < kHeight; ++y) {
            ASSERT_EQ(TIFFWriteScanline(tif, const_cast<uint8_t*>(row.data()), y, 0), 1);
        }
        ASSERT_TRUE(TIFFWriteDirectory(tif));
        ASSERT_EQ(TIFFCreateEXIFDirectory(tif), 0);
        const uint16_t iso[1] = {200};
        TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, iso);
        TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, "2024:06:10 12:00:00");
        uint64_t exifOffset = 0;
        ASSERT_TRUE(TIFFWriteCustomDirectory(tif, &exifOffset));
        // Returns to directory 0 to store the EXIF offset. Writing the directory again puts IFD0
        // out with that offset.
        TIFFSetDirectory(tif, 0);
        TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
        ASSERT_TRUE(TIFFWriteDirectory(tif));
        TIFFClose(tif);
        const PictureBytes bytes = Read(path.filename().string());
        // The pixels take 600 × 400 × 3 = 720000 bytes, more than 512 KiB, so both directories
        // follow them.
        ASSERT_GT(exifOffset, 512 * 1024u) << "the directories lie after the pixels";

        CET_ExifData exif;
        ASSERT_EQ(exif.ReadFile(PathFromNative(path.string())), 1);
        // ORIENTATION_RIGHTTOP is stored as 6.
        EXPECT_EQ(Short(exif.FindItem(0x0112)), 6);
        EXPECT_EQ(Text(exif.FindItem(0x010F)), "TALVO");
        EXPECT_EQ(Short(exif.FindItem(0x8827)), 200);
        EXPECT_EQ(Text(exif.FindItem(0x9003)), "2024:06:10 12:00:00");
        const PropertyItem* strips = exif.FindItem(0x0111);
        ASSERT_TRUE(strips);
        // 400 / 16 = 25 strips, each with a 4-byte offset, make 100 bytes. That is too many to fit
        // inline, so the value is read from where it lies.
        EXPECT_EQ(strips->length, 4u * kHeight / 16) << "a value longer than its field, read where it lies";
        // Strips are uncompressed, so consecutive offsets differ by 600 × 3 × 16 = 28800 bytes.
        EXPECT_EQ(Long(strips, 1), Long(strips, 0) + kWidth * 3 * 16);
        CET_ExifData whole;
        ASSERT_EQ(whole.ParseBuffer(bytes.data(), bytes.size()), 1);
        // Seeking to the directories gives the same items and total size as parsing the whole
        // file.
        EXPECT_EQ(exif.GetCount(), whole.GetCount());
        EXPECT_EQ(exif.GetTotalSize(), whole.GetTotalSize());

        // Cut before the EXIF IFD's end, and before IFD0's.
        for (const uint64_t end : {exifOffset + 8, exifOffset - 40}) {
            // Cutting inside either directory makes ReadFile return 0 for the whole file.
            const FString cut = Write("cut.tif", PictureBytes(bytes.begin(), bytes.begin() + long(end)));
            EXPECT_EQ(exif.ReadFile(cut), 0) << end;
        }
    }
}

TEST_F(ExifFileTest, OrientationTurnsInPlaceByTheTable)
{
    struct Case {
        uint16_t before;
        bool clockwise;
        int result;
        uint16_t after;
    } cases[] = {{6, true, 1, 3},  {1, false, 1, 8}, {8, true, 1, 1},
                 {5, false, 1, 4}, {0, true, 0, 0},  {9, false, 0, 9}};
    for (const bool bigEndian : {false, true}) {
        for (const Case& c : cases) {
            ExifFields fields;
            fields.bigEndian = bigEndian;
            fields.orientation = c.before;
            const FString path = Write("turn.jpg", QuarterJpeg(16, 16, &fields));
            const PictureBytes before = Read("turn.jpg");
            EXPECT_EQ(RotateJpegByExif(path, c.clockwise), c.result) << c.before;
            const PictureBytes after = Read("turn.jpg");
            ASSERT_EQ(after.size(), before.size());
            CET_ExifData exif;
            ASSERT_EQ(exif.ParseBuffer(after.data(), after.size()), 1);
            EXPECT_EQ(Short(exif.FindItem(0x0112)), c.after);
            // Every orientation value fits in one byte of the SHORT, so at most one byte changes,
            // and none in the refused cases.
            EXPECT_LE(Differences(before, after).size(), 1u); // one byte of the SHORT changes
        }
    }
}

TEST_F(ExifFileTest, InPlaceWritersLeaveLockedAndUnrecognisedFilesAlone)
{
    ExifFields fields;
    fields.orientation = 1;
    fields.markFlag = 0;
    const FString path = Write("locked.jpg", QuarterJpeg(16, 16, &fields));
    // The file is made read-only. Both writers must return 0 and leave every byte unchanged.
    chmod(PathOf("locked.jpg").c_str(), 0444);
    const PictureBytes before = Read("locked.jpg");
    EXPECT_EQ(RotateJpegByExif(path, true), 0);
    EXPECT_EQ(SetJpegMarkFlag(path, true), 0);
    EXPECT_EQ(Read("locked.jpg"), before);

    ExifFields plain;
    const FString noOrientation = Write("plain.jpg", QuarterJpeg(16, 16, &plain));
    EXPECT_EQ(RotateJpegByExif(noOrientation, true), 0);
    // This JPEG has neither an orientation nor a maker note, so both writers return 0.
    EXPECT_EQ(SetJpegMarkFlag(noOrientation, true), 0); // no maker note
    EXPECT_EQ(RotateJpegByExif(PathFromNative(PathOf("none.jpg").string()), true), 0);

    // A maker note of another maker.
    fields.orientation.reset();
    PictureBytes other = QuarterJpeg(16, 16, &fields);
    const auto at = FindMakerNote(other);
    at[0] = 'X';
    const FString foreign = Write("foreign.jpg", other);
    EXPECT_EQ(SetJpegMarkFlag(foreign, true), 0);
    EXPECT_EQ(Read("foreign.jpg"), other);
}

TEST_F(ExifFileTest, MarkFlagIsWrittenInTheFilesOrder)
{
    for (const bool bigEndian : {false, true}) {
        ExifFields fields;
        fields.bigEndian = bigEndian;
        fields.markFlag = 0;
        const FString path = Write("mark.jpg", QuarterJpeg(16, 16, &fields));
        const PictureBytes before = Read("mark.jpg");
        EXPECT_EQ(SetJpegMarkFlag(path, true), 1);
        const PictureBytes marked = Read("mark.jpg");
        // Exactly one byte differs: the flag byte inside its LONG.
        EXPECT_EQ(Differences(before, marked).size(), 1u);
        CET_ExifData exif;
        ASSERT_EQ(exif.ReadFile(path), 1);
        const auto* v = static_cast<const uint8_t*>(exif.FindMakerNoteItem(0x002F)->value);
        // Where the 1 lands depends on the file's byte order. Clearing the flag afterwards must
        // restore the original bytes exactly.
        EXPECT_EQ(bigEndian ? v[3] : v[0], 1);
        EXPECT_EQ(SetJpegMarkFlag(path, false), 1);
        EXPECT_EQ(Read("mark.jpg"), before);
    }
}

} // namespace

TEST(CET_ExifDataTest, AnEditorsJpegWithUnusualCountsKeepsEveryEntry)
{
    for (const bool bigEndian : {false, true}) {
        const std::vector<uint8_t> app1 = EditorResavedExifApp1(bigEndian);
        // SOI, then an APP1 marker and a big-endian length that counts its own two bytes, then the
        // payload. An EOI follows.
        PictureBytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t((app1.size() + 2) >> 8), uint8_t(app1.size() + 2)};
        jpeg.insert(jpeg.end(), app1.begin(), app1.end());
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        CET_ExifData exif;
        ASSERT_EQ(exif.ParseBuffer(jpeg.data(), jpeg.size()), 1) << bigEndian;
        EXPECT_EQ(exif.GetCount(), 9u + 16u);
        EXPECT_EQ(Text(exif.FindItem(0x010F)), "TALVO");
        EXPECT_EQ(Text(exif.FindItem(0x9003)), "2024:05:06 07:08:09");
        const PropertyItem* components = exif.FindItem(0x9101);
        ASSERT_TRUE(components);
        // The stored count is kept as it is, 3 bytes, rather than being corrected.
        EXPECT_EQ(components->length, 3u);
        const PropertyItem* width = exif.FindItem(0xA002);
        ASSERT_TRUE(width);
        EXPECT_EQ(width->length, 4u);
        // The width item keeps its 4 bytes, and its first two bytes read 1600.
        EXPECT_EQ(Short(width), 1600) << bigEndian;
    }
}
