/*
 * Checks the EXIF writer and reader against each other and against fixed byte layouts. BuildExif
 * turns a property tree into one little-endian IFD followed by a value area, which the tests read
 * back by hand through ReadIfd and the U16LE and U32LE helpers, or through ParseExif. Other tests
 * hand ParseExif blocks assembled entry by entry with ExifBytes, in both byte orders, including
 * damaged ones that must parse without throwing and keep what was read. The date conversions, a
 * comma locale, and BuildExifApp1Block's marker layout and size limit are covered as well, under a
 * fixture that pins TZ to UTC.
 */
#include "fileio/metadata/Exif.h"
#include "fileio/RawPropertyKeys.h"
#include "fileio/metadata/MakerNote.h"
#include "foundation/FException.h"
#include "foundation/FPropTree.h"
#include "support/CommaLocale.h"
#include "support/ExifBytes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using testsupport::ExifBytes;
using testsupport::ExifRawEntry;

namespace {

// Size of the scratch buffer BuildBlock hands to BuildExif; it is larger than the fixed block and
// filled with 0xFF, so bytes the builder leaves alone can be told apart.
constexpr size_t kExifBufferBytes = 65535;

void SetProps(FPropTree& tree, const std::vector<std::pair<const char*, const char*>>& pairs)
{
    for (const auto& [key, value] : pairs)
        tree.AddPair(key, value);
}

// Returns the value's ASCII text, or "<absent>" when the key is missing, so a missing key differs
// from an empty value (the empty-text case expects "").
std::string Prop(const FPropTree& tree, const char* key)
{
    const FString* value = tree.GetValue(FString(key), nullptr);
    return value ? value->GetAscii() : "<absent>";
}

// Walks the tree's pair list from the first pair; used to show that a failed parse added nothing.
int CountPairs(const FPropTree& tree)
{
    int n = 0;
    for (FPropPair* p = tree.GetFirstPair(); p; p = p->GetNext())
        ++n;
    return n;
}

// Reads two bytes least significant first: bytes 0x1A, 0x00 give 26.
uint16_t U16LE(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One 12-byte IFD entry as read back: type, count, and the last 4 bytes, which hold the value
// itself when it fits and its offset otherwise.
struct BuiltEntry {
    uint16_t type;
    uint32_t count;
    uint32_t field;
};

// The entries of the little-endian IFD at position, by tag.
std::map<uint16_t, BuiltEntry> ReadIfd(const std::vector<uint8_t>& bytes, size_t position)
{
    std::map<uint16_t, BuiltEntry> entries;
    // An IFD starts with a 2-byte entry count; entry i then sits at position + 2 + 12 * i, with
    // the tag at +0, the type at +2, the count at +4 and the field at +8. A repeated tag keeps its
    // last entry.
    const uint16_t count = U16LE(&bytes[position]);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &bytes[position + 2 + 12 * i];
        entries[U16LE(e)] = {U16LE(e + 2), U32LE(e + 4), U32LE(e + 8)};
    }
    return entries;
}

// Builds the block at offset 0 of a fresh 0xFF-filled buffer and checks the returned length is the
// fixed kExifBlockBytes; the whole buffer is returned so tests can also look past the block.
std::vector<uint8_t> BuildBlock(const FPropTree& tree, int32_t columns = 3000, int32_t rows = 2000)
{
    std::vector<uint8_t> buffer(kExifBufferBytes, 0xFF);
    const uint32_t length = BuildExif(buffer.data(), buffer.size(), 0, tree, columns, rows);
    EXPECT_EQ(length, kExifBlockBytes);
    return buffer;
}

// Finds tag in the IFD at 0, takes its field as the offset of the 8-byte value, and compares both
// halves as signed 32-bit numbers, so -7/10 and INT32_MIN compare correctly.
void ExpectRational(const std::vector<uint8_t>& block, uint16_t tag, int32_t numerator, int32_t denominator)
{
    const auto entries = ReadIfd(block, 0);
    ASSERT_TRUE(entries.count(tag)) << tag;
    const uint32_t at = entries.at(tag).field;
    EXPECT_EQ(static_cast<int32_t>(U32LE(&block[at])), numerator) << "tag " << tag;
    EXPECT_EQ(static_cast<int32_t>(U32LE(&block[at + 4])), denominator) << "tag " << tag;
}

// Sets TZ to UTC for each test through m_Zone; the tzset in SetUp makes the C time functions pick
// that zone up.
class ExifTest : public ::testing::Test {
protected:
    // The date tests must not depend on the machine's zone.
    testsupport::ScopedEnv m_Zone{"TZ", "UTC"};
    void SetUp() override { tzset(); }
    void TearDown() override { tzset(); }
};

TEST_F(ExifTest, BuildExifWritesTheFixedLayout)
{
    FPropTree tree(nullptr, "props");
    SetProps(tree, {{"SH_DESC", "1/250"},
                    {"AP_DESC", "5.6"},
                    {"PMODE", "A"},
                    {"ISO", "400"},
                    {"TIME", "1262347445"},
                    {"EXPNET", "0.3"},
                    {"LENSARANGE", "22 to 2.8"},
                    {"AEMODE", "8"},
                    {"FLASH", "ON"},
                    {"FLENGTH", "50.57"},
                    {kRpColorSpace, "2"},
                    {"WB_DESC", "Auto"},
                    {"CAMMODEL", "TALVO HV7"},
                    {"CAMMANUF", "TALVO"},
                    {kRpUniqueID, "0123456789abcdef"}});
    const std::vector<uint8_t> block = BuildBlock(tree);

    // 26 entries of 12 bytes after the 2-byte count end at 2 + 312 = 314; the next-IFD field takes
    // 314 to 317, so the value area begins at 318.
    ASSERT_EQ(U16LE(&block[0]), 26);
    struct Expected {
        uint16_t tag, type;
        uint32_t count, field;
    };
    // Offsets of the value area: 318 rationals, 334 and 354 dates, 374-390
    // rationals, 398 maker note, 1226 unique id.
    const Expected expected[] = {
        {33434, 5, 1, 318},        {33437, 5, 1, 326},   {34850, 3, 1, 3},          {34855, 3, 1, 400},
        {36864, 7, 4, 0x30323230}, {36867, 2, 20, 334},  {36868, 2, 20, 354},       {37121, 7, 4, 0x00030201},
        {37380, 10, 1, 374},       {37381, 5, 1, 382},   {37383, 3, 1, 5},          {37385, 3, 1, 1},
        {37386, 5, 1, 390},        {37500, 7, 512, 398}, {40960, 7, 4, 0x30303130}, {40961, 3, 1, 1},
        {40962, 4, 1, 3000},       {40963, 4, 1, 2000},  {41495, 3, 1, 2},          {41728, 7, 1, 3},
        {41985, 3, 1, 1},          {41986, 3, 1, 0},     {41987, 3, 1, 0},          {41989, 3, 1, 85},
        {41990, 3, 1, 0},          {42016, 2, 33, 1226},
    };
    // Entries must come in the order listed, each at 2 + 12 * i. Small values sit in the field
    // itself (ISO 400 under 34855, the 3000 by 2000 size under 40962 and 40963); others give an
    // offset, such as 318 + 8 = 326 for the second rational, then 334 and 354 for the two 20-byte
    // dates.
    for (size_t i = 0; i < std::size(expected); ++i) {
        const uint8_t* e = &block[2 + 12 * i];
        EXPECT_EQ(U16LE(e), expected[i].tag) << "entry " << i;
        EXPECT_EQ(U16LE(e + 2), expected[i].type) << "entry " << i;
        EXPECT_EQ(U32LE(e + 4), expected[i].count) << "entry " << i;
        EXPECT_EQ(U32LE(e + 8), expected[i].field) << "entry " << i;
    }
    EXPECT_EQ(U32LE(&block[314]), 0u); // no next IFD

    // Property texts become rationals: "1/250" stays 1/250 and "5.6" becomes 56/10.
    ExpectRational(block, 33434, 1, 250);
    ExpectRational(block, 33437, 56, 10);
    // TIME 1262347445 is written as its UTC date text, with the terminating zero inside the 20
    // bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[334]), 20), std::string("2010:01:01 12:04:05", 20));
    // Only the shape of the second date is checked: a ':' after the year and a zero as its 20th
    // byte.
    EXPECT_EQ(block[354 + 4], ':');
    EXPECT_EQ(block[354 + 19], 0);
    // EXPNET 0.3 gives 3/10, the lens range "22 to 2.8" gives 30/10, and focal length 50.57 keeps
    // one decimal as 505/10.
    ExpectRational(block, 37380, 3, 10);
    ExpectRational(block, 37381, 30, 10);
    ExpectRational(block, 37386, 505, 10);
    // The maker note starts with CAMMANUF, zero-padded to 8 bytes.
    EXPECT_EQ(std::memcmp(&block[398], "TALVO\0\0\0", 8), 0);
    // The unique id is padded with '0' to 32 characters plus a zero, 33 bytes in all, so 1226 + 33
    // = 1259 is the first byte past the block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[1226])), "0123456789abcdef0000000000000000");
    // The block ends where BuildExif says: the caller's fill is untouched beyond.
    EXPECT_EQ(block[1259], 0xFF);
}

TEST_F(ExifTest, BuildExifRoundTripsThroughParseExif)
{
    FPropTree tree(nullptr, "props");
    SetProps(tree, {{"SH_DESC", "1/250"},
                    {"AP_DESC", "5.6"},
                    {"PMODE", "A"},
                    {"ISO", "400"},
                    {"TIME", "1262347445"},
                    {"EXPNET", "-0.7"},
                    {"AEMODE", "C"},
                    {"FLASH", "ON"},
                    {"FLENGTH", "50"},
                    {kRpUniqueID, "0123456789abcdef0123456789abcdefXYZ"}});
    // 640 by 480 here, so COLS and ROWS show that the sizes come from the arguments, not from the
    // tree.
    const std::vector<uint8_t> block = BuildBlock(tree, 640, 480);

    FPropTree parsed(nullptr, "parsed");
    // After the size come the IFD's position in the data, the base added to offsets inside it, and
    // the byte order; a BuildExif block has its IFD at 0 and offsets counted from its start.
    EXPECT_TRUE(ParseExif(block.data(), kExifBlockBytes, 0, 0, false, parsed));
    EXPECT_EQ(Prop(parsed, "SH_DESC"), "1/250");
    EXPECT_EQ(Prop(parsed, "AP_DESC"), "5.6");
    EXPECT_EQ(Prop(parsed, "PMODE"), "A");
    EXPECT_EQ(Prop(parsed, "ISO"), "400");
    EXPECT_EQ(Prop(parsed, "EXIF_DATETIME_ORIGINAL"), "1262347445");
    EXPECT_EQ(Prop(parsed, "TIME"), "1262347445");
    EXPECT_EQ(Prop(parsed, "EXPCOMP"), "-0.7");
    EXPECT_EQ(Prop(parsed, "EXPNET"), "-0.7");
    EXPECT_EQ(Prop(parsed, "AEMODE"), "S"); // "C" is written as 3, which reads back as "S"
    EXPECT_EQ(Prop(parsed, "FLASH"), "ON");
    EXPECT_EQ(Prop(parsed, "FLENGTH"), "50");
    EXPECT_EQ(Prop(parsed, "COLS"), "640");
    EXPECT_EQ(Prop(parsed, "ROWS"), "480");
    // A unique id longer than 32 characters comes back cut to 32: the trailing XYZ is gone.
    EXPECT_EQ(Prop(parsed, kRpUniqueID), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Prop(parsed, "CAMSERIAL"), " "); // from the maker note
}

TEST_F(ExifTest, BuildExifRationalsFromPropertyTexts)
{
    struct Case {
        const char* key;
        const char* value;
        uint16_t tag;
        int32_t numerator, denominator;
    };
    // Each case builds a tree with one pair and checks the rational written for it: non-numeric
    // BULB gives 0/1, a focal length past the int range clamps to INT32_MAX over 1, and a huge
    // negative aperture clamps to INT32_MIN while keeping denominator 10.
    const Case cases[] = {
        {"SH_DESC", "1/250", 33434, 1, 250},
        {"SH_DESC", "0.5", 33434, 5, 10},
        {"SH_DESC", "30", 33434, 30, 1},
        {"SH_DESC", "BULB", 33434, 0, 1},
        {"EXPNET", "0.3", 37380, 3, 10},
        {"EXPNET", "-0.7", 37380, -7, 10},
        {"LENSARANGE", "22 to 2.8", 37381, 30, 10},
        {"LENSARANGE", "22 to 1", 37381, 0, 10},
        {"FLENGTH", "50", 37386, 50, 1},
        {"FLENGTH", "50.57", 37386, 505, 10},
        {"FLENGTH", "1e300", 37386, INT32_MAX, 1},
        {"AP_DESC", "-1e30", 33437, INT32_MIN, 10},
    };
    // A fresh tree per case, so only the one key under test can shape the block.
    for (const Case& c : cases) {
        FPropTree tree(nullptr, "props");
        tree.AddPair(c.key, c.value);
        ExpectRational(BuildBlock(tree), c.tag, c.numerator, c.denominator);
    }
    FPropTree empty(nullptr, "props");
    const std::vector<uint8_t> defaults = BuildBlock(empty);
    ExpectRational(defaults, 33434, 1, 1);  // SH_DESC defaults to 1/1
    ExpectRational(defaults, 37381, 0, 10); // no LENSARANGE
}

// One entry parsed on its own, in both byte orders, must give the same text.
TEST_F(ExifTest, ParseExifValueTexts)
{
    struct Case {
        const char* name;
        ExifRawEntry (*make)(const ExifBytes&);
        const char* key;
        const char* expected;
    };
    // An integral exposure reads as "2.0" at 2 s but "8" at 8 s, 120 s reads as BULB, and a zero,
    // negative or 0/0 exposure adds no SH_DESC. Tag 37377 is taken as a power of two: 8 gives
    // 1/256, while 40, -2000 and 2000 give nothing. A white balance of 1 adds no WB_DESC.
    const Case cases[] = {
        {"1/8000 s", [](const ExifBytes& b) { return b.Rational(33434, 1, 8000); }, "SH_DESC", "1/8000"},
        {"0.3 s", [](const ExifBytes& b) { return b.Rational(33434, 3, 10); }, "SH_DESC", "0.3"},
        {"2 s", [](const ExifBytes& b) { return b.Rational(33434, 2, 1); }, "SH_DESC", "2.0"},
        {"8 s", [](const ExifBytes& b) { return b.Rational(33434, 8, 1); }, "SH_DESC", "8"},
        {"120 s", [](const ExifBytes& b) { return b.Rational(33434, 120, 1); }, "SH_DESC", "BULB"},
        {"0 s", [](const ExifBytes& b) { return b.Rational(33434, 0, 1); }, "SH_DESC", "<absent>"},
        {"0/0 s", [](const ExifBytes& b) { return b.Rational(33434, 0, 0); }, "SH_DESC", "<absent>"},
        {"negative s", [](const ExifBytes& b) { return b.Rational(33434, -1, 100); }, "SH_DESC", "<absent>"},
        {"largest reciprocal", [](const ExifBytes& b) { return b.Rational(33434, 1, INT32_MAX); }, "SH_DESC",
         "1/2147483647"},
        {"reciprocal beyond int", [](const ExifBytes& b) { return b.Rational(37377, 40, 1, true); }, "SH_DESC",
         "<absent>"},
        {"shutter value 8", [](const ExifBytes& b) { return b.Rational(37377, 8, 1, true); }, "SH_DESC", "1/256"},
        {"shutter value huge", [](const ExifBytes& b) { return b.Rational(37377, -2000, 1, true); }, "SH_DESC",
         "<absent>"},
        {"shutter value tiny", [](const ExifBytes& b) { return b.Rational(37377, 2000, 1, true); }, "SH_DESC",
         "<absent>"},
        {"f-number", [](const ExifBytes& b) { return b.Rational(33437, 28, 10); }, "AP_DESC", "2.8"},
        {"aperture value", [](const ExifBytes& b) { return b.Rational(37378, 6, 1); }, "AP_DESC", "8.0"},
        {"bias 1/1", [](const ExifBytes& b) { return b.Rational(37380, 1, 1, true); }, "EXPCOMP", "1"},
        {"bias -3/10", [](const ExifBytes& b) { return b.Rational(37380, -3, 10, true); }, "EXPNET", "-0.3"},
        {"iso 1", [](const ExifBytes& b) { return b.Short(34855, 1); }, "ISO", "200"},
        {"iso 800", [](const ExifBytes& b) { return b.Short(34855, 800); }, "ISO", "800"},
        {"program 7", [](const ExifBytes& b) { return b.Short(34850, 7); }, "PMODE", "I"},
        {"program 99", [](const ExifBytes& b) { return b.Short(34850, 99); }, "PMODE", "U"},
        {"metering 5", [](const ExifBytes& b) { return b.Short(37383, 5); }, "AEMODE", "8"},
        {"metering 2", [](const ExifBytes& b) { return b.Short(37383, 2); }, "AEMODE", "A"},
        {"flash 0x41", [](const ExifBytes& b) { return b.Short(37385, 0x41); }, "FLASH", "REDEYE"},
        {"flash 0x10", [](const ExifBytes& b) { return b.Short(37385, 0x10); }, "FLASH", "OFF"},
        {"flash 9", [](const ExifBytes& b) { return b.Short(37385, 9); }, "FLASH", "ON"},
        {"focal 35.5", [](const ExifBytes& b) { return b.Rational(37386, 355, 10); }, "FLENGTH", "35.5"},
        {"white balance auto", [](const ExifBytes& b) { return b.Short(41987, 0); }, "WB_DESC", "Auto"},
        {"white balance manual", [](const ExifBytes& b) { return b.Short(41987, 1); }, "WB_DESC", "<absent>"},
        {"width", [](const ExifBytes& b) { return b.Long(40962, 4000000000u); }, "COLS", "4000000000"},
        {"make", [](const ExifBytes& b) { return b.Ascii(271, "TALVO"); }, "CAMMANUF", "TALVO"},
        {"short model", [](const ExifBytes& b) { return b.Ascii(272, "X1"); }, "CAMMODEL", "X1"},
        {"date", [](const ExifBytes& b) { return b.Ascii(306, "2010:01:01 12:04:05"); }, "EXIF_DATETIME", "1262347445"},
    };
    for (const Case& c : cases) {
        // The same case runs in both byte orders; the entry is made by the ExifBytes of that
        // order, so its stored value bytes follow that order too.
        for (bool bBig : {false, true}) {
            ExifBytes b(bBig);
            b.AppendIfd({c.make(b)});
            FPropTree tree(nullptr, "parsed");
            // Position 0 and base 0: the lone IFD starts the data and its offsets count from
            // there.
            EXPECT_TRUE(ParseExif(b.Bytes().data(), b.Size(), 0, 0, bBig, tree)) << c.name;
            EXPECT_EQ(Prop(tree, c.key), c.expected) << c.name << (bBig ? " (big-endian)" : "");
        }
    }
}

TEST_F(ExifTest, DatesReadAsUtcInEveryZone)
{
    // Every zone must give the same answers, so the conversion does not use the local zone in
    // either direction.
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/New_York"}) {
        testsupport::ScopedEnv tz("TZ", zone);
        tzset();
        EXPECT_EQ(ExifTextToSeconds("2010:01:01 12:04:05"), 1262347445u) << zone;
        // 4291747199 is beyond INT32_MAX, so the date range runs past 2038 as an unsigned 32-bit
        // count of seconds.
        EXPECT_EQ(ExifTextToSeconds("2105:12:31 23:59:59"), 4291747199u) << zone;
        EXPECT_EQ(ExifSecondsToText(1262347445u, false), "2010:01:01 12:04:05") << zone;
        EXPECT_EQ(ExifSecondsToText(4291747199u, false), "2105:12:31 23:59:59") << zone;
        // The last second before 2038 and the first after it.
        EXPECT_EQ(ExifSecondsToText(2147483647u, false), "2038:01:19 03:14:07") << zone;
        EXPECT_EQ(ExifTextToSeconds("2038:01:19 03:14:08"), 2147483648u) << zone;
    }
    // Called again so the C library rereads TZ once the loop's ScopedEnv is gone, before the texts
    // below are tried.
    tzset();
    // 0 is the answer for texts that do not fit: a date past the unsigned 32-bit range, one before
    // 1970, a date without its time, blanks and a year too large; month 13 is not refused but
    // rolls into January of the next year.
    EXPECT_EQ(ExifTextToSeconds("2106:01:01 00:00:00"), 0u);
    EXPECT_EQ(ExifTextToSeconds("1969:12:31 23:59:59"), 0u);
    EXPECT_EQ(ExifTextToSeconds("2010:01:01"), 0u);
    EXPECT_EQ(ExifTextToSeconds("    :  :     :  :  "), 0u);
    EXPECT_EQ(ExifTextToSeconds("2010:13:01 00:00:00"), ExifTextToSeconds("2011:01:01 00:00:00"));
    EXPECT_EQ(ExifTextToSeconds("99999999999:1:1 0:0:0"), 0u);
}

TEST_F(ExifTest, DateTimeOriginalInTheYear2106GivesTimeZero)
{
    // The original date falls in 2106, beyond the range, so EXIF_DATETIME_ORIGINAL is not stored
    // and TIME becomes 0 even though the digitized date is valid.
    ExifBytes b(false);
    b.AppendIfd({b.Ascii(36867, "2106:03:01 00:00:00"), b.Ascii(36868, "2010:01:01 12:04:05")});
    FPropTree tree(nullptr, "parsed");
    EXPECT_TRUE(ParseExif(b.Bytes().data(), b.Size(), 0, 0, false, tree));
    EXPECT_EQ(Prop(tree, "EXIF_DATETIME_ORIGINAL"), "<absent>");
    EXPECT_EQ(Prop(tree, "EXIF_DATETIME_DIGITIZED"), "1262347445");
    EXPECT_EQ(Prop(tree, "TIME"), "0");
}

// The layout a JPEG reader meets: APP1 data with the TIFF header at 6, IFD0 at
// 14 pointing to an EXIF sub-IFD and an interoperability IFD, and our maker note.
std::vector<uint8_t> App1Twin(bool bBig)
{
    // The 6 matches the base later passed to ParseExif, where the TIFF header starts behind the
    // six-byte identifier; OffsetOf is then used to write positions as offsets for that base.
    ExifBytes b(bBig, 6);
    b.Append({'E', 'x', 'i', 'f', 0, 0});
    b.Append(bBig ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'});
    b.Append(b.U16s({42}));
    // The TIFF header: byte-order mark, 42, and IFD0's offset 8, which puts IFD0 at 6 + 8 = 14.
    b.Append(b.U32s({8}));
    // IFD0 at 14, sub-IFD pointers patched below.
    const size_t ifd0 = b.AppendIfd({b.Ascii(271, "TALVO"), b.Ascii(272, "TALVO KT6M"), b.Long(34665, 0)});
    const size_t exifIfd = b.AppendIfd({b.Rational(33434, 1, 60), b.Rational(33437, 40, 10), b.Short(34855, 200),
                                        b.Ascii(36867, "2012:06:30 08:15:00"), b.Long(40965, 0),
                                        b.Undefined(37500, std::vector<uint8_t>(4, 0)), b.Long(40962, 100)});
    b.PutU32(ifd0 + 2 + 12 * 2 + 8, b.OffsetOf(exifIfd));
    const size_t interop = b.AppendIfd({b.Ascii(1, "R98")});
    // Entry 4 of the EXIF IFD, the 40965 link, now gets the interoperability IFD's offset.
    b.PutU32(exifIfd + 2 + 12 * 4 + 8, b.OffsetOf(interop));
    // The maker note: identifier, version, IFD with values right behind it.
    const size_t note = b.Size();
    b.Append({'P', 'A', 'R', 'D', 'E', 'X', 0, 0});
    b.Append(b.U16s({1}));
    b.AppendIfd({b.Ascii(2, "SN12345"),
                 b.Ascii(11, "AdobeRGB(1998)"),
                 b.Ascii(20, "CC:+5Y"),
                 {44, 4, 1, b.U32s({4}), std::nullopt}});
    // Only the count of this entry is used, to give the note's length in bytes.
    ExifRawEntry noteEntry = b.Undefined(37500, std::vector<uint8_t>(b.Size() - note, 0));
    const size_t noteEntryAt = exifIfd + 2 + 12 * 5;
    b.PutU32(noteEntryAt + 4, noteEntry.count);
    b.PutU32(noteEntryAt + 8, b.OffsetOf(note));
    return b.Bytes();
}

// Keeps the pairs in tree order, so the comparisons below check order as well as content.
std::vector<std::pair<std::string, std::string>> AllPairs(const FPropTree& tree)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (FPropPair* p = tree.GetFirstPair(); p; p = p->GetNext())
        pairs.emplace_back(p->m_sKey.GetAscii(), p->m_sValue.GetAscii());
    return pairs;
}

TEST_F(ExifTest, BigEndianBlockParsesLikeItsLittleEndianTwin)
{
    std::vector<std::pair<std::string, std::string>> results[2];
    for (bool bBig : {false, true}) {
        const std::vector<uint8_t> data = App1Twin(bBig);
        FPropTree tree(nullptr, "parsed");
        EXPECT_TRUE(ParseExif(data.data(), data.size(), 14, 6, bBig, tree));
        // results[bBig] puts the little-endian pairs at 0 and the big-endian ones at 1.
        results[bBig] = AllPairs(tree);
    }
    // The big-endian block must yield the very same pairs in the same order.
    EXPECT_EQ(results[0], results[1]);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CAMMANUF", "TALVO"},    {"CAMMODEL", "TALVO KT6M"},
        {"SH_DESC", "1/60"},      {"AP_DESC", "4.0"},
        {"ISO", "200"},           {"EXIF_DATETIME_ORIGINAL", "1341044100"},
        {"CAMSERIAL", "SN12345"}, {kRpColorSpace, "3"},
        {kRpColorAdjust, "+5Y"},  {"CM_DESC", "VIVID"},
        {"COLS", "100"},          {"TIME", "1341044100"},
    };
    EXPECT_EQ(results[0], expected);
}

// A camera that fills the whole count of its IFD0 texts leaves their zero
// out: the count's bytes are the text, and the parse goes on to the EXIF IFD.
TEST_F(ExifTest, TextsWithoutTheirZeroAreReadAndTheParseGoesOn)
{
    // Builds an ASCII entry, then drops its zero and sets the count to the text's length, so the
    // count covers only the characters.
    const auto unterminated = [](const ExifBytes& b, uint16_t tag, const std::string& text) {
        ExifRawEntry e = b.Ascii(tag, text);
        e.data.pop_back();
        e.count = static_cast<uint32_t>(text.size());
        return e;
    };
    for (bool bBig : {false, true}) {
        SCOPED_TRACE(bBig ? "big-endian" : "little-endian");
        ExifBytes b(bBig);
        const size_t ifd0 = b.AppendIfd({unterminated(b, 271, "EASTMAN KODAK COMPANY"),
                                         unterminated(b, 272, "KODAK Z740 ZOOM DIGITAL CAMERA"), b.Long(34665, 0),
                                         unterminated(b, 305, "v1.00")});
        const size_t exif = b.AppendIfd({b.Rational(33434, 1, 60), b.Short(34855, 100), b.Short(37383, 2)});
        // Links IFD0's 34665 entry, at index 2, to the EXIF IFD once both are placed.
        b.PutU32(ifd0 + 2 + 12 * 2 + 8, b.OffsetOf(exif));
        FPropTree tree(nullptr, "parsed");
        EXPECT_TRUE(ParseExif(b.Bytes().data(), b.Size(), 0, 0, bBig, tree));
        EXPECT_EQ(Prop(tree, "CAMMANUF"), "EASTMAN KODAK COMPANY");
        EXPECT_EQ(Prop(tree, "CAMMODEL"), "KODAK Z740 ZOOM DIGITAL CAMERA");
        EXPECT_EQ(Prop(tree, kRpSoftware), "v1.00");
        EXPECT_EQ(Prop(tree, "SH_DESC"), "1/60");
        EXPECT_EQ(Prop(tree, "ISO"), "100");
        // AEMODE comes from the EXIF IFD, so its presence shows the parse went on past the
        // unterminated texts.
        EXPECT_EQ(Prop(tree, "AEMODE"), "A");
    }
}

TEST_F(ExifTest, TiffStyleBlockWithOffsetsFromTheFileStart)
{
    // A TIFF reader hands the bytes from the EXIF IFD's file offset (here 5000)
    // on; offsets inside count from the file start.
    const size_t fileOffset = 5000;
    ExifBytes b(false, 0);
    // Pads to 5000 bytes so the IFD starts at file offset 5000; its 18-byte model text does not
    // fit in 4 bytes and is stored by offset from the file start.
    b.PadTo(fileOffset);
    b.AppendIfd({b.Rational(33434, 1, 125), b.Ascii(272, "A long model name")});
    const std::vector<uint8_t> tail(b.Bytes().begin() + fileOffset, b.Bytes().end());
    FPropTree tree(nullptr, "parsed");
    // Base -5000 turns each file offset into a position in tail: the IFD's own bytes at 5000
    // become position 0.
    EXPECT_TRUE(ParseExif(tail.data(), tail.size(), 0, -int64_t(fileOffset), false, tree));
    EXPECT_EQ(Prop(tree, "SH_DESC"), "1/125");
    EXPECT_EQ(Prop(tree, "CAMMODEL"), "A long model name");
}

// Hostile blocks: every case must parse without reading outside the handed
// bytes (the sanitizer build checks that) and keep what it read before the fault.
TEST_F(ExifTest, CorruptBlocksAreParsedSafely)
{
    // bComplete is the return ParseExif must give; key and expected name one property whose
    // presence or absence shows how far the parse got.
    struct Case {
        const char* name;
        std::vector<uint8_t> (*make)();
        bool bComplete;
        const char* key; // a property that must (or must not) be there
        const char* expected;
    };
    const Case cases[] = {
        {"empty", [] { return std::vector<uint8_t>(); }, false, "SH_DESC", "<absent>"},
        {"one byte", [] { return std::vector<uint8_t>{1}; }, false, "SH_DESC", "<absent>"},
        {"entry count beyond the data",
         [] {
             ExifBytes b(false);
             b.AppendIfd({b.Short(34855, 100)});
             // 0xFFFF entries are claimed but only one is there and the data is cut 4 bytes short;
             // the ISO entry read first is kept and the parse reports false.
             b.PutU16(0, 0xFFFF);
             b.Bytes().resize(b.Size() - 4); // no next-IFD field either
             return b.Bytes();
         },
         false, "ISO", "100"},
        {"value offset beyond the data",
         [] {
             ExifBytes b(false);
             ExifRawEntry e = b.Rational(33434, 1, 60);
             // The rational's value is said to lie at 0xFFFFFFF0; the parse returns false and the
             // later PMODE entry is not stored.
             e.offset = 0xFFFFFFF0u;
             b.AppendIfd({b.Short(34855, 100), e, b.Short(34850, 1)});
             return b.Bytes();
         },
         false, "PMODE", "<absent>"},
        {"count overflowing 32 bits",
         [] {
             ExifBytes b(false);
             ExifRawEntry e = b.Rational(33434, 1, 60);
             e.count = 0x20000001u; // 8 x count wraps to 8 in 32 bits
             b.AppendIfd({e});
             return b.Bytes();
         },
         false, "SH_DESC", "<absent>"},
        {"count of 65536 bytes",
         [] {
             ExifBytes b(false);
             ExifRawEntry e = b.Ascii(271, "TALVO");
             e.count = 0x10000; // 16 bits of it would be 0
             b.AppendIfd({e});
             return b.Bytes();
         },
         false, "CAMMANUF", "<absent>"},
        {"unterminated text without any zero",
         [] {
             ExifBytes b(false);
             ExifRawEntry e = b.Ascii(272, "ABCDEFGH");
             // The text fills its count of 8 with no zero anywhere; it is still read, and so is
             // the ISO entry after it, so the parse completes.
             e.data.pop_back();
             e.count = 8;
             b.AppendIfd({e, b.Short(34855, 100)});
             return b.Bytes();
         },
         true, "ISO", "100"},
        {"text cut at its last zero",
         [] {
             ExifBytes b(false);
             ExifRawEntry e = b.Ascii(272, "ABC");
             // The 6 counted bytes are AB, a zero, then CDE: the text ends at its zero, giving AB.
             e.data = {'A', 'B', 0, 'C', 'D', 'E'};
             e.count = 6;
             b.AppendIfd({e});
             return b.Bytes();
         },
         true, "CAMMODEL", "AB"},
        {"empty text",
         [] {
             ExifBytes b(false);
             // Type 2 with count 0: an empty text is stored as an empty value, not left absent.
             b.AppendIfd({{271, 2, 0, {0, 0, 0, 0}, std::nullopt}});
             return b.Bytes();
         },
         true, "CAMMANUF", ""},
        {"rational with count 0",
         [] {
             ExifBytes b(false);
             // A rational with count 0 has no value to read; SH_DESC stays absent, but the parse
             // still counts as complete.
             b.AppendIfd({{33434, 5, 0, {}, std::nullopt}});
             return b.Bytes();
         },
         true, "SH_DESC", "<absent>"},
        {"unknown type",
         [] {
             ExifBytes b(false);
             // Type 13 is not known, so the parse returns false and the metering entry after it is
             // not stored.
             b.AppendIfd({b.Short(34855, 100), {34850, 13, 1, {1, 0, 0, 0}, std::nullopt}, b.Short(37383, 2)});
             return b.Bytes();
         },
         false, "AEMODE", "<absent>"},
        {"sub-IFD pointing at itself",
         [] {
             ExifBytes b(false);
             // The 34665 link is 0, the offset of this same IFD; the parse must still end, and it
             // returns true.
             b.AppendIfd({b.Long(34665, 0), b.Short(34855, 100)});
             return b.Bytes();
         },
         true, "ISO", "100"},
        {"two sub-IFDs pointing at each other",
         [] {
             ExifBytes b(false);
             b.AppendIfd({b.Long(34665, 0)});
             const size_t second = b.AppendIfd({b.Long(40965, 0), b.Short(34855, 100)});
             // The first IFD's only entry starts at 2, so its field at 2 + 8 is pointed at the
             // second IFD, whose 40965 link of 0 points back to the first; the loop must not keep
             // the parse running.
             b.PutU32(2 + 8, b.OffsetOf(second));
             return b.Bytes();
         },
         true, "ISO", "100"},
        {"sub-IFD beyond the data",
         [] {
             ExifBytes b(false);
             // A link far past the data does not fail the parse: the result is still true and ISO
             // is read.
             b.AppendIfd({b.Long(34665, 0x7FFFFFF0u), b.Short(34855, 100)});
             return b.Bytes();
         },
         true, "ISO", "100"},
        {"maker note identifier at the very end",
         [] {
             ExifBytes b(false);
             // The note holds only its identifier, with nothing behind it to read.
             b.AppendIfd({b.Short(34855, 100), b.Undefined(37500, {'T', 'A', 'L', 'V', 'O', 0})});
             return b.Bytes();
         },
         true, "ISO", "100"},
        {"maker note with entries beyond the data",
         [] {
             ExifBytes b(false);
             std::vector<uint8_t> note = {'T', 'A', 'L', 'V', 'O', 0, 0, 0, 1, 0, 200, 0};
             // The note's bytes claim more than they hold; ISO, which lies outside the note, must
             // still be read and the parse must return true.
             b.AppendIfd({b.Undefined(37500, note), b.Short(34855, 100)});
             return b.Bytes();
         },
         true, "ISO", "100"},
        {"maker note with a value offset beyond the data",
         [] {
             ExifBytes b(false);
             std::vector<uint8_t> note = {'T', 'A', 'L', 'V', 'O',  0,    0, 0, 1, 0, 1, 0,
                                          2,   0,   2,   0,   0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
             // The note's single entry cannot be read within the data, so CAMSERIAL stays absent,
             // yet the whole parse returns true.
             b.AppendIfd({b.Undefined(37500, note), b.Short(34855, 100)});
             return b.Bytes();
         },
         true, "CAMSERIAL", "<absent>"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = c.make();
        FPropTree tree(nullptr, "parsed");
        // Preset to true so the check below compares a known value even if the call throws.
        bool bComplete = true;
        EXPECT_NO_THROW(bComplete = ParseExif(data.data(), data.size(), 0, 0, false, tree)) << c.name;
        EXPECT_EQ(bComplete, c.bComplete) << c.name;
        EXPECT_EQ(Prop(tree, c.key), c.expected) << c.name;
    }
    // An IFD position beyond the handed bytes, and a base that puts every offset outside.
    const std::vector<uint8_t> small(20, 0);
    FPropTree tree(nullptr, "parsed");
    // IFD position 100 lies past the 20 bytes, and a null pointer with size 0 holds nothing at
    // all; both return false and leave the tree empty.
    EXPECT_FALSE(ParseExif(small.data(), small.size(), 100, 0, false, tree));
    EXPECT_FALSE(ParseExif(nullptr, 0, 0, 0, true, tree));
    EXPECT_EQ(CountPairs(tree), 0);
}

// A toolkit may leave the process in a locale with a decimal comma; EXIF
// texts and numbers keep the '.'.
TEST_F(ExifTest, NumbersKeepTheirPointUnderACommaLocale)
{
    // Switches the process to a locale with a decimal comma for this test, if one is installed.
    testsupport::ScopedCommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no comma locale available";
    FPropTree tree(nullptr, "props");
    SetProps(tree, {{"SH_DESC", "0.5"}, {"AP_DESC", "5.6"}, {kRpContrast, "-1.5"}});
    const std::vector<uint8_t> block = BuildBlock(tree);
    ExpectRational(block, 33434, 5, 10);
    FPropTree parsed(nullptr, "parsed");
    EXPECT_TRUE(ParseExif(block.data(), kExifBlockBytes, 0, 0, false, parsed));
    EXPECT_EQ(Prop(parsed, "SH_DESC"), "0.5");
    EXPECT_EQ(Prop(parsed, "AP_DESC"), "5.6");
    // The contrast value reads back with four decimals and a point.
    EXPECT_EQ(Prop(parsed, kRpContrast), "-1.5000");
}

TEST_F(ExifTest, BuildExifRefusesABufferTooSmall)
{
    FPropTree tree(nullptr, "props");
    std::vector<uint8_t> buffer(kExifBlockBytes + 99, 0xFF);
    // The return is the end position, offset plus block length: at offset 99 the block just fits
    // and ends at kExifBlockBytes + 99, while offset 100 would overrun by one byte and throws
    // FException.
    EXPECT_EQ(BuildExif(buffer.data(), buffer.size(), 99, tree, 1, 1), kExifBlockBytes + 99);
    EXPECT_THROW(BuildExif(buffer.data(), buffer.size(), 100, tree, 1, 1), FException);
}

// ---------------------------------------------------------------------------
// The JPEG APP1 block

TEST_F(ExifTest, App1BlockHoldsIfd0ThumbnailAndExif)
{
    FPropTree tree(nullptr, "props");
    SetProps(tree,
             {{"CAMMANUF", "TALVO"}, {"CAMMODEL", "TALVO KT6M"}, {kRpSoftware, "Lumitra 4"}, {"SH_DESC", "1/30"}});
    const std::vector<uint8_t> thumbnail = {0xFF, 0xD8, 1, 2, 3, 4, 5, 0xFF, 0xD9};
    // With true the block starts with "Exif" and carries IFD1 and the thumbnail; with false, as
    // below, it starts with "Jfif" and has no IFD1.
    const std::vector<uint8_t> block = BuildExifApp1Block(tree, 1200, 800, thumbnail, true);

    ASSERT_GE(block.size(), 6u + 224u);
    // Six identifier bytes, then the TIFF header: II, 42 and IFD0 at offset 8.
    EXPECT_EQ(std::memcmp(block.data(), "Exif\0\0II\x2A\0\x08\0\0\0", 14), 0);
    const std::vector<uint8_t> tiff(block.begin() + 6, block.end());
    // IFD0's 10 entries run from 8 + 2 to 130, where its next-IFD field points to 134; IFD1's 7
    // entries and link end at 134 + 2 + 84 + 4 = 224, where the value area starts.
    EXPECT_EQ(U32LE(&tiff[130]), 134u); // IFD1 follows IFD0
    auto ifd0 = ReadIfd(tiff, 8);
    ASSERT_EQ(ifd0.size(), 10u);
    EXPECT_EQ(ifd0[271].field, 224u); // the value area starts behind IFD1
    auto ifd1 = ReadIfd(tiff, 134);
    ASSERT_EQ(ifd1.size(), 7u);
    EXPECT_EQ(ifd1[259].field, 6u);
    // Tags 513 and 514 give the thumbnail's offset and length; the bytes found there must be the
    // thumbnail unchanged.
    const uint32_t thumbAt = ifd1[513].field;
    ASSERT_EQ(ifd1[514].field, thumbnail.size());
    EXPECT_EQ(std::vector<uint8_t>(tiff.begin() + thumbAt, tiff.begin() + thumbAt + thumbnail.size()), thumbnail);
    const uint32_t exifAt = ifd0[34665].field;
    // The EXIF IFD follows the thumbnail after 16 more bytes and runs to the end as one fixed-size
    // block from BuildExif.
    EXPECT_EQ(exifAt, thumbAt + thumbnail.size() + 16);
    EXPECT_EQ(exifAt + kExifBlockBytes, tiff.size());

    FPropTree parsed(nullptr, "parsed");
    // Parsed from the identifier's start: IFD0 at 14, offsets from the header at 6.
    EXPECT_TRUE(ParseExif(block.data(), block.size(), 14, 6, false, parsed));
    EXPECT_EQ(Prop(parsed, "CAMMANUF"), "TALVO");
    EXPECT_EQ(Prop(parsed, kRpSoftware), "Lumitra 4");
    EXPECT_EQ(Prop(parsed, "SH_DESC"), "1/30");
    EXPECT_EQ(Prop(parsed, "COLS"), "1200");

    const std::vector<uint8_t> plain = BuildExifApp1Block(tree, 1, 1, {}, false);
    EXPECT_EQ(std::memcmp(plain.data(), "Jfif\0\0", 6), 0);
    // Without IFD1 the next-IFD field is 0 and the value area starts right after IFD0's link, at
    // 134.
    EXPECT_EQ(U32LE(&plain[6 + 130]), 0u); // no IFD1
    EXPECT_EQ(ReadIfd(std::vector<uint8_t>(plain.begin() + 6, plain.end()), 8)[271].field, 134u);
}

TEST_F(ExifTest, App1BlockNeverExceedsOneMarker)
{
    FPropTree tree(nullptr, "props");
    SetProps(tree, {{"CAMMANUF", "TALVO"}, {"SH_DESC", "1/30"}});
    // A thumbnail that does not fit is left out first.
    const std::vector<uint8_t> bigThumbnail(64000, 0xAB);
    // A 64000-byte thumbnail cannot fit in one marker with the rest, so the block drops IFD1 and
    // stays within kExifApp1MaxBytes.
    std::vector<uint8_t> block = BuildExifApp1Block(tree, 10, 10, bigThumbnail, true);
    EXPECT_LE(block.size(), kExifApp1MaxBytes);
    EXPECT_EQ(U32LE(&block[6 + 130]), 0u);
    FPropTree parsed(nullptr, "parsed");
    EXPECT_TRUE(ParseExif(block.data(), block.size(), 14, 6, false, parsed));
    EXPECT_EQ(Prop(parsed, "SH_DESC"), "1/30");

    // Texts longer than a marker are cut until the block fits.
    FPropTree huge(nullptr, "props");
    const std::string longText(70000, 'm');
    SetProps(huge, {{"CAMMANUF", longText.c_str()}, {"CAMMODEL", longText.c_str()}, {"SH_DESC", "1/30"}});
    // Two 70000-character texts are shortened until the block is exactly kExifApp1MaxBytes;
    // SH_DESC must survive whole.
    block = BuildExifApp1Block(huge, 10, 10, std::vector<uint8_t>(100, 1), true);
    EXPECT_EQ(block.size(), kExifApp1MaxBytes);
    FPropTree parsedHuge(nullptr, "parsed");
    EXPECT_TRUE(ParseExif(block.data(), block.size(), 14, 6, false, parsedHuge));
    EXPECT_EQ(Prop(parsedHuge, "SH_DESC"), "1/30");
    EXPECT_LT(Prop(parsedHuge, "CAMMANUF").size(), longText.size());
    EXPECT_GT(Prop(parsedHuge, "CAMMODEL").size(), 30000u);
}

} // namespace

TEST_F(ExifTest, AnEditorsBlockWithUnusualCountsGivesEveryWholeEntry)
{
    // Each pair is a key and the text ParseExif must store for it.
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"CAMMANUF", "TALVO"},
        {"CAMMODEL", "TALVO KT5R"},
        {kRpSoftware, "Picture Editor 2.10"},
        {"EXIF_DATETIME", "1714979289"},
        {"SH_DESC", "1/250"},
        {"AP_DESC", "5.6"},
        {"PMODE", "A"},
        {"ISO", "400"},
        {"EXIF_DATETIME_ORIGINAL", "1714979289"},
        {"EXPCOMP", "-0.7"},
        {"AEMODE", "8"},
        {"FLASH", "OFF"},
        {"FLENGTH", "50"},
        {"COLS", "1600"},
        {"ROWS", "1200"},
        {"TIME", "1714979289"},
    };
    for (const bool bBig : {false, true}) {
        // The same editor-saved block in each byte order, parsed with IFD0 at 14 and base 6; every
        // listed key must come back with its value in both orders.
        const std::vector<uint8_t> app1 = testsupport::EditorResavedExifApp1(bBig);
        FPropTree tree(nullptr, "parsed");
        EXPECT_TRUE(ParseExif(app1.data(), app1.size(), 14, 6, bBig, tree)) << bBig;
        for (const auto& [key, value] : expected)
            EXPECT_EQ(Prop(tree, key), value) << key << (bBig ? " big-endian" : "");
    }
}
