/*
 * Checks the camera maker note that BuildExif writes into an EXIF block and that ParseExif reads
 * back into an FPropTree. Blocks are built into a 0xFF-filled buffer so the tests can read fixed
 * positions: the note's 8-byte identifier, a 16-bit value, the entry count, 12-byte ASCII entries
 * and a value area from byte 316. Other tests hand-build little- or big-endian notes with
 * ExifBytes and damage their counts and offsets to pin down which texts the parser still recovers.
 * Overlong inputs check that texts are cut to the value area without overwriting what follows the
 * note.
 */
#include "fileio/metadata/Exif.h"
#include "fileio/RawPropertyKeys.h"
#include "fileio/metadata/MakerNote.h"
#include "foundation/FPropTree.h"
#include "support/ExifBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using testsupport::ExifBytes;
using testsupport::ExifRawEntry;

namespace {

// Returns "<absent>" for a missing key, so expectations can tell a missing property apart from one
// that reads back empty.
std::string Prop(const FPropTree& tree, const char* key)
{
    const FString* value = tree.GetValue(FString(key), nullptr);
    return value ? value->GetAscii() : "<absent>";
}

// Assembles the value little-endian whatever the host order, matching the byte order of the notes
// BuildExif writes.
uint16_t U16LE(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The maker note's position inside a block built at index 0.
constexpr size_t kNoteAt = 398;

std::vector<uint8_t> BuildBlock(const FPropTree& tree)
{
    // The 0xFF fill marks bytes BuildExif leaves untouched; WrittenLayoutOfEveryEntry relies on it
    // after the last text.
    std::vector<uint8_t> buffer(65535, 0xFF);
    BuildExif(buffer.data(), buffer.size(), 0, tree, 10, 10);
    return buffer;
}

TEST(MakerNoteTest, IdentifierFollowsTheMake)
{
    struct Case {
        const char* make;
        const char* id;
    };
    // Only the exact, case-sensitive make "TALVO" selects its own identifier; a lower-case make, a
    // trailing space or no make at all gives "PARDEX". The literals are NUL-padded to the 8 bytes
    // memcmp compares.
    for (const Case& c : {Case{"TALVO", "TALVO\0\0\0"}, Case{"Talvo", "PARDEX\0\0"}, Case{"TALVO ", "PARDEX\0\0"},
                          Case{nullptr, "PARDEX\0\0"}}) {
        FPropTree tree(nullptr, "props");
        if (c.make)
            tree.AddPair("CAMMANUF", c.make);
        tree.AddPair("CAMSERIAL", "SN0001");
        const std::vector<uint8_t> block = BuildBlock(tree);
        EXPECT_EQ(std::memcmp(&block[kNoteAt], c.id, 8), 0) << (c.make ? c.make : "(none)");
        EXPECT_EQ(U16LE(&block[kNoteAt + 8]), 1);
        // 25 entries: tags 2 to 27 without 19, as WrittenLayoutOfEveryEntry lists them.
        EXPECT_EQ(U16LE(&block[kNoteAt + 10]), 25);
        // Tag 2's text is the first value: 316 bytes after the note's start.
        EXPECT_EQ(U16LE(&block[kNoteAt + 12]), 2);
        EXPECT_EQ(U32LE(&block[kNoteAt + 12 + 8]), kNoteAt + 316);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[kNoteAt + 316])), "SN0001");
        // Bytes 312 to 315 are the next-IFD field (12-byte header + 25 × 12 = 312), and the
        // written note links no further IFD.
        EXPECT_EQ(U32LE(&block[kNoteAt + 312]), 0u);
    }
}

// Every entry of a written note: ASCII, in tag order, texts of up to 3
// characters inside the entry, longer ones one after the other from byte 316.
TEST(MakerNoteTest, WrittenLayoutOfEveryEntry)
{
    FPropTree tree(nullptr, "props");
    const std::pair<const char*, const char*> pairs[] = {
        {"CAMMANUF", "TALVO"}, {"CAMSERIAL", "SN0001"},    {"DRIVE", "S"},           {"RESOLUTION", "HI"},
        {"AFMODE", "AF-S"},    {"FOCUS", "CENTER"},        {"WB_DESC", "Daylight"},  {"PMODE", "P"},
        {"AEMODE", "A"},       {"LENSFRANGE", "17 to 70"}, {kRpColorSpace, "11"},    {kRpExposureCompensation, "0.7"},
        {kRpContrast, "-1.5"}, {kRpHighlight, "12.5"},     {kRpFillFlash, "2"},      {kRpColorAdjust, "+5Y"},
        {kRpQuality, "7"},     {"FIRMVERS", "1.2.0.3"},    {kRpChromaNoise, "0.25"},
    };
    for (const auto& [key, value] : pairs)
        tree.AddPair(key, value);
    const std::vector<uint8_t> block = BuildBlock(tree);

    const std::pair<uint16_t, std::string> expected[] = {
        {2, "SN0001"},     {3, "S"},          {4, "HI"},         {5, "AF-S"},         {6, "CENTER"},
        {7, "Daylight"},   {8, "P"},          {9, "A"},          {10, "17 to 70"},    {11, "ROMM RGB"},
        {12, "Expo:+0.7"}, {13, "Cont:-1.5"}, {14, "Shad:+0.0"}, {15, "High:+12.5"},  {16, "Satu:+0.0"},
        {17, "Shar:+0.0"}, {18, "Fill:+2.0"}, {20, "CC:+5Y"},    {21, " "},           {22, "Qual: 7"},
        {23, "1.2.0.3"},   {24, " "},         {25, " "},         {26, "Chro:+0.250"}, {27, "Luma:+0.000"},
    };
    // The count must match before the loop indexes 25 entries, hence ASSERT rather than EXPECT.
    ASSERT_EQ(U16LE(&block[kNoteAt + 10]), std::size(expected));
    size_t cursor = kNoteAt + 316;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& [tag, text] = expected[i];
        // Entry i sits at 12 + 12 × i in the note; its fields are tag, type 2 (ASCII), a count
        // that includes the NUL, then the text itself or its offset.
        const uint8_t* e = &block[kNoteAt + 12 + 12 * i];
        EXPECT_EQ(U16LE(e), tag) << i;
        EXPECT_EQ(U16LE(e + 2), 2) << tag;
        EXPECT_EQ(U32LE(e + 4), text.size() + 1) << tag;
        const uint8_t* value = e + 8;
        // Example: "SN0001" is the first text over 3 characters, so its offset is 398 + 316 = 714
        // and the cursor moves by 7 to 721, where "AF-S" must follow; "HI" with its NUL fits in
        // the 4 value bytes.
        if (text.size() > 3) {
            EXPECT_EQ(U32LE(e + 8), cursor) << tag;
            value = &block[cursor];
            cursor += text.size() + 1;
        } else {
            // Starts at the text's end so the NUL and any padding after it must both be zero.
            for (size_t k = text.size(); k < 4; ++k)
                EXPECT_EQ(e[8 + k], 0) << tag;
        }
        // Compares text.size() + 1 bytes so the terminating NUL is part of the match.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), text.size() + 1),
                  std::string(text.c_str(), text.size() + 1))
            << tag;
    }
    // The unused rest of the value area keeps the caller's fill.
    EXPECT_EQ(block[cursor], 0xFF);
    // Byte 827 of the note is the last one a 511-character text plus NUL from byte 316 would reach
    // (316 + 512 − 1), the length OverlongTextsAreCutToTheValueArea reads back.
    EXPECT_EQ(block[kNoteAt + 827], 0xFF);
}

TEST(MakerNoteTest, SettingsRoundTripThroughTheExifBlock)
{
    FPropTree tree(nullptr, "props");
    const std::pair<const char*, const char*> pairs[] = {
        {"CAMSERIAL", "SN0001"},
        {"DRIVE", "SINGLE"},
        {"RESOLUTION", "HI"},
        {"AFMODE", "AF-S"},
        {"FOCUS", "CENTER"},
        {"WB_DESC", "Daylight"},
        {"PMODE", "P"},
        {"AEMODE", "A"},
        {"LENSFRANGE", "17 to 70"},
        {kRpColorSpace, "3"},
        {kRpExposureCompensation, "0.7"},
        {kRpContrast, "-1.5"},
        {kRpFillFlash, "2"},
        {kRpColorAdjust, "+5Y-3M"},
        {kRpSettingMode, "CUSTOM"},
        {kRpQuality, "95"},
        {"FIRMVERS", "1.2.0.3"},
        {kRpMNSoftware, "Lumitra"},
        {"BRACKET", "1/3"},
        {kRpChromaNoise, "0.25"},
        {kRpLumaNoise, "-0.125"},
    };
    for (const auto& [key, value] : pairs)
        tree.AddPair(key, value);
    const std::vector<uint8_t> block = BuildBlock(tree);

    FPropTree parsed(nullptr, "parsed");
    // Parses only the first kExifBlockBytes of the 65535-byte buffer.
    EXPECT_TRUE(ParseExif(block.data(), kExifBlockBytes, 0, 0, false, parsed));
    // Numbers come back with four decimals whatever their written precision ("0.7" becomes
    // "0.7000"); the shadow was never set but is written as +0.0, so it returns as "0.0000".
    const std::pair<const char*, const char*> expected[] = {
        {"CAMSERIAL", "SN0001"},    {"DRIVE", "SINGLE"},        {"RESOLUTION", "HI"},
        {"AFMODE", "AF-S"},         {"FOCUS", "CENTER"},        {"WB_DESC", "Daylight"},
        {"LENSFRANGE", "17 to 70"}, {kRpColorSpace, "3"},       {kRpExposureCompensation, "0.7000"},
        {kRpContrast, "-1.5000"},   {kRpShadow, "0.0000"},      {kRpFillFlash, "2.0000"},
        {kRpColorAdjust, "+5Y-3M"}, {kRpSettingMode, "CUSTOM"}, {kRpQuality, "95"},
        {"FIRMVERS", "1.2.0.3"},    {kRpMNSoftware, "Lumitra"}, {"BRACKET", "1/3"},
        {kRpChromaNoise, "0.2500"}, {kRpLumaNoise, "-0.1250"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Prop(parsed, key), value) << key;
    // The EXIF entries come first, the note's copies are appended behind them.
    EXPECT_EQ(Prop(parsed, "PMODE"), "P");
    EXPECT_EQ(Prop(parsed, "AEMODE"), "A");
}

TEST(MakerNoteTest, DefaultsAndNamesThatDoNotRoundTrip)
{
    FPropTree tree(nullptr, "props");
    tree.AddPair(kRpColorSpace, "9");
    const std::vector<uint8_t> block = BuildBlock(tree);
    FPropTree parsed(nullptr, "parsed");
    EXPECT_TRUE(ParseExif(block.data(), kExifBlockBytes, 0, 0, false, parsed));
    EXPECT_EQ(Prop(parsed, kRpColorSpace), "0");     // "WideGamut RGB" has no index on the way back
    EXPECT_EQ(Prop(parsed, kRpColorAdjust), "");     // "CC: " holds no word
    EXPECT_EQ(Prop(parsed, kRpQuality), "<absent>"); // written empty when unknown
    // A missing serial is written as the single space used for unset texts and reads back as that
    // space.
    EXPECT_EQ(Prop(parsed, "CAMSERIAL"), " ");
}

// A little-endian EXIF IFD whose only entry is a maker note built by makeNote
// at the position it is handed (offsets count from the block start).
std::vector<uint8_t> BlockWithNote(const std::function<void(ExifBytes&)>& makeNote, bool bNoteBigEndian = false)
{
    // The outer block holds one undefined entry with a 4-byte placeholder; its count and offset
    // are patched once the note's size is known.
    ExifBytes block(false);
    block.AppendIfd({block.Undefined(37500, {0, 0, 0, 0})});
    const size_t noteAt = block.Size();
    ExifBytes note(bNoteBigEndian);
    // Padding to noteAt makes the offsets stored in the note equal positions in the final block;
    // only the bytes from noteAt on are copied over.
    note.PadTo(noteAt);
    // The same 8-byte identifier and 16-bit value 1 that BuildExif writes for the make TALVO, the
    // value in the note's own byte order.
    note.Append({'T', 'A', 'L', 'V', 'O', 0, 0, 0});
    note.Append(note.U16s({1}));
    makeNote(note);
    block.Append(std::vector<uint8_t>(note.Bytes().begin() + static_cast<std::ptrdiff_t>(noteAt), note.Bytes().end()));
    // Entry 0 begins after the IFD's 2-byte count: its count field is at 2 + 4 and its value
    // offset at 2 + 8.
    block.PutU32(2 + 4, static_cast<uint32_t>(block.Size() - noteAt));
    block.PutU32(2 + 8, static_cast<uint32_t>(noteAt));
    return block.Bytes();
}

std::vector<ExifRawEntry> ThreeTexts(const ExifBytes& b)
{
    // All three texts are longer than 3 characters, so each is stored by offset and the cases
    // below can move those offsets.
    return {b.Ascii(2, "SERIAL-1"), b.Ascii(3, "CONTINUOUS"), b.Ascii(23, "1.0.0.7")};
}

// Adds delta to the stored value offset of entry i of the note IFD at position.
void ShiftOffset(ExifBytes& b, size_t ifd, size_t i, int32_t delta)
{
    // Value field of entry i: past the 2-byte count, 12 bytes per entry, 8 bytes into the entry.
    const size_t at = ifd + 2 + 12 * i + 8;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= uint32_t(b.Bytes()[at + k]) << (b.BigEndian() ? 24 - 8 * k : 8 * k);
    b.PutU32(at, v + static_cast<uint32_t>(delta));
}

TEST(MakerNoteTest, ByteOrderProbeAndOffsetCorrection)
{
    struct Case {
        const char* name;
        bool bNoteBigEndian;
        std::function<void(ExifBytes&)> makeNote;
        const char* serial;
        const char* drive;
        const char* firmware;
    };
    const Case cases[] = {
        {"as written", false, [](ExifBytes& n) { n.AppendIfd(ThreeTexts(n)); }, "SERIAL-1", "CONTINUOUS", "1.0.0.7"},
        {"other byte order (count reads 0x0300)", true, [](ExifBytes& n) { n.AppendIfd(ThreeTexts(n)); }, "SERIAL-1",
         "CONTINUOUS", "1.0.0.7"},
        {"count 0x1901 cannot be fixed", false,
         [](ExifBytes& n) {
             // Bytes 01 19 read as 0x1901 little-endian and 0x0119 big-endian; with neither count
             // accepted, no text of the note is read.
             const size_t ifd = n.AppendIfd(ThreeTexts(n));
             n.Bytes()[ifd] = 0x01;
             n.Bytes()[ifd + 1] = 0x19;
         },
         "<absent>", "<absent>", "<absent>"},
        {"constant shift", false,
         [](ExifBytes& n) {
             const size_t ifd = n.AppendIfd(ThreeTexts(n));
             // Every offset is 40 short; one common correction recovers all three texts.
             for (size_t i = 0; i < 3; ++i)
                 ShiftOffset(n, ifd, i, -40);
         },
         "SERIAL-1", "CONTINUOUS", "1.0.0.7"},
        {"stored offset beyond the data", false,
         [](ExifBytes& n) {
             const size_t ifd = n.AppendIfd(ThreeTexts(n));
             // One offset lands 1000 bytes past its text, far beyond the data: nothing from the
             // note is kept, not even the two untouched texts.
             ShiftOffset(n, ifd, 0, 1000);
         },
         "<absent>", "<absent>", "<absent>"},
        {"written without the next-IFD field", false,
         [](ExifBytes& n) {
             const size_t ifd = n.AppendIfd(ThreeTexts(n));
             auto& bytes = n.Bytes();
             // Removes the 4 bytes after the three 12-byte entries; the texts move up by 4, so
             // each offset is pulled back by 4 to still reach them.
             bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(ifd + 2 + 36),
                         bytes.begin() + static_cast<std::ptrdiff_t>(ifd + 2 + 40));
             for (size_t i = 0; i < 3; ++i)
                 ShiftOffset(n, ifd, i, -4);
         },
         "SERIAL-1", "CONTINUOUS", "1.0.0.7"},
        {"good offsets turning bad", false,
         [](ExifBytes& n) {
             const size_t ifd = n.AppendIfd(ThreeTexts(n));
             // Only the second offset is wrong: the first text is kept, the second and the one
             // after it are not.
             ShiftOffset(n, ifd, 1, -40);
         },
         "SERIAL-1", "<absent>", "<absent>"},
        {"a correction that does not hold", false,
         [](ExifBytes& n) {
             const size_t ifd = n.AppendIfd(ThreeTexts(n));
             // The first offset needs +40 but the second +20, so the correction that fits the
             // first fails for the second and the texts from there on are dropped.
             ShiftOffset(n, ifd, 0, -40);
             ShiftOffset(n, ifd, 1, -20);
         },
         "SERIAL-1", "<absent>", "<absent>"},
        {"bad offsets turning good", false,
         [](ExifBytes& n) {
             const size_t ifd = n.AppendIfd(ThreeTexts(n));
             // Only the first offset is wrong; the two correct offsets after it are still read as
             // stored.
             ShiftOffset(n, ifd, 0, -40);
         },
         "SERIAL-1", "CONTINUOUS", "1.0.0.7"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = BlockWithNote(c.makeNote, c.bNoteBigEndian);
        FPropTree parsed(nullptr, "parsed");
        // Damage in the note never makes ParseExif fail as a whole; only the note's properties go
        // missing.
        EXPECT_TRUE(ParseExif(data.data(), data.size(), 0, 0, false, parsed)) << c.name;
        EXPECT_EQ(Prop(parsed, "CAMSERIAL"), c.serial) << c.name;
        EXPECT_EQ(Prop(parsed, "DRIVE"), c.drive) << c.name;
        EXPECT_EQ(Prop(parsed, "FIRMVERS"), c.firmware) << c.name;
    }
}

TEST(MakerNoteTest, OverlongTextsAreCutToTheValueArea)
{
    FPropTree tree(nullptr, "props");
    // 2000 characters far exceed the value area; only the first 511 plus the NUL come back.
    const std::string serial(2000, 'S');
    const std::string firmware(600, 'F');
    tree.AddPair("CAMSERIAL", serial.c_str());
    tree.AddPair("FIRMVERS", firmware.c_str());
    tree.AddPair(kRpColorAdjust, std::string(300, 'C').c_str());
    tree.AddPair(kRpUniqueID, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    const std::vector<uint8_t> block = BuildBlock(tree);

    FPropTree parsed(nullptr, "parsed");
    EXPECT_TRUE(ParseExif(block.data(), kExifBlockBytes, 0, 0, false, parsed));
    EXPECT_EQ(Prop(parsed, "CAMSERIAL"), serial.substr(0, 511));
    // With the area filled by the serial, the 600-character firmware is cut to the 3 characters
    // that fit inside its entry.
    EXPECT_EQ(Prop(parsed, "FIRMVERS"), "FFF");
    EXPECT_EQ(Prop(parsed, kRpColorAdjust), "");
    // What follows the note is intact.
    EXPECT_EQ(Prop(parsed, kRpUniqueID), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    // COLS is still read as 10, so the entries after the note were not overwritten.
    EXPECT_EQ(Prop(parsed, "COLS"), "10");
}

} // namespace
