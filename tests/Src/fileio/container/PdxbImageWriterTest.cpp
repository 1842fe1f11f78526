/*
 * Checks FPdxbImageWriter, which rewrites header fields of an existing Pdxb file in place or
 * creates a new header, by comparing raw file bytes before and after. Each update test writes a
 * container from ContainerOf and opens a writer with its last constructor argument true. It
 * applies setters, lets the writer go out of scope and reads the file back. The expected bytes are
 * the old file with one field patched at its layout offset, built with WithBytes and the
 * little-endian helpers U32 and F32. Other tests check that refused opens and setters leave files
 * byte-identical, and that a created file gets a 2.3 header with an identifier derived from its
 * URL and the time.
 */
#include "fileio/container/PdxbImageIO.h"
#include "support/PdxbFileTest.h"

#include <cstring>
#include <ctime>
#include <functional>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// Fills the names, slot 3 and one property list, so setters overwrite non-empty values and the
// file has a directory after its header.
PdxbFile ContainerOf(uint32_t version)
{
    PdxbHeaderSpec header;
    header.version = version;
    header.columns = 640;
    header.rows = 480;
    header.whiteBalance = "Shade";
    header.colorMode = "Portrait";
    header.extTypes[3] = PDXB_EXT_SHADOW;
    header.extValues[3] = 0.5f;
    PdxbBuilder builder(header);
    PdxbPropertySpec props;
    props.pairs = {{u"CAMMODEL", u"KT6M"}};
    builder.AddProperties(props);
    return builder.Build();
}

// Replaces patch.size() bytes starting at at; as long as the patch lies inside the string its
// length stays the same, matching an in-place update.
std::string WithBytes(std::string bytes, size_t at, const std::string& patch)
{
    bytes.replace(at, patch.size(), patch);
    return bytes;
}

// Little-endian: U32(270) gives the bytes 0x0E 0x01 0x00 0x00.
std::string U32(uint32_t value)
{
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

// Copies the float's bits through memcpy, so -2.0f becomes U32(0xC0000000).
std::string F32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return U32(bits);
}

} // namespace

// Each setter changes exactly its field, at the offset of the file's layout.
struct UpdateCase {
    const char* name;
    uint32_t version;
    // Returns the setter's result; for setters that return nothing the lambda returns true.
    std::function<bool(FPdxbImageWriter&)> apply;
    // Ignored when bytes is empty.
    size_t offset;
    std::string bytes; // empty: the setter fails and the file is unchanged
};

class PdxbUpdates : public PdxbFileTest, public ::testing::WithParamInterface<UpdateCase> {};

// The writer lives in its own scope so it is destroyed before the file is read back.
TEST_P(PdxbUpdates, WriteOnlyTheirFieldAtTheLayoutsOffset)
{
    const UpdateCase& c = GetParam();
    const FString url = Write(ContainerOf(c.version));
    const std::string before = ReadFileBytes(PathOf("image.kvr"));
    bool result;
    {
        FPdxbImageWriter writer(url, 0, 0, true);
        result = c.apply(writer);
    }
    const std::string after = ReadFileBytes(PathOf("image.kvr"));
    EXPECT_EQ(result, !c.bytes.empty());
    EXPECT_EQ(after, c.bytes.empty() ? before : WithBytes(before, c.offset, c.bytes));
}

// 31 characters plus a terminator exactly fill a 32-byte name field, the longest name the setters
// accept; 32 characters are refused.
const std::string kName31(31, 'n');

// In 2.2, mark bits sit at 24, rotation at 36, white balance at 40 and the one-byte slot types
// from 72, so slot 3's type is at 75 and its float at 104 + 3 × 4 = 116. 2.3 inserts the 32-byte
// color mode at 72, which moves the types to 104 (slot 31 at 135) and the values to 136 (slot 3 at
// 148).
INSTANTIATE_TEST_SUITE_P(
    PerVersion, PdxbUpdates,
    ::testing::Values(
        UpdateCase{"MarkBits22", PdxbVersion(2, 2),
                   [](auto& w) {
                       w.SetMarkBits(0xA5000001);
                       return true;
                   },
                   24, U32(0xA5000001)},
        UpdateCase{"Rotation23", PdxbVersion(2, 3),
                   [](auto& w) {
                       w.SetRotation(270);
                       return true;
                   },
                   36, U32(270)},
        // A name fills its whole field: no tail of a longer name before it stays.
        UpdateCase{"WhiteBalance22", PdxbVersion(2, 2), [](auto& w) { return w.SetWhiteBalance("Flash"); }, 40,
                   "Flash" + std::string(27, '\0')},
        UpdateCase{"WhiteBalance31Chars", PdxbVersion(2, 3), [](auto& w) { return w.SetWhiteBalance(kName31.c_str()); },
                   40, kName31 + std::string(1, '\0')},
        UpdateCase{"WhiteBalance32Chars", PdxbVersion(2, 3),
                   [](auto& w) { return w.SetWhiteBalance(std::string(32, 'n').c_str()); }, 0, ""},
        UpdateCase{"ColorMode23", PdxbVersion(2, 3), [](auto& w) { return w.SetColorMode("Vivid"); }, 72,
                   "Vivid" + std::string(27, '\0')},
        UpdateCase{"ColorModeAbsentIn22", PdxbVersion(2, 2), [](auto& w) { return w.SetColorMode("Vivid"); }, 0, ""},
        UpdateCase{"ColorMode32Chars", PdxbVersion(2, 3),
                   [](auto& w) { return w.SetColorMode(std::string(32, 'c').c_str()); }, 0, ""},
        UpdateCase{"SlotType22", PdxbVersion(2, 2), [](auto& w) { return w.SetExtDataType(3, 9); }, 75,
                   std::string(1, '\x09')},
        UpdateCase{"SlotType23", PdxbVersion(2, 3), [](auto& w) { return w.SetExtDataType(31, 9); }, 135,
                   std::string(1, '\x09')},
        UpdateCase{"SlotValue22", PdxbVersion(2, 2), [](auto& w) { return w.SetExtDataValue(3, -2.0f); }, 116,
                   F32(-2.0f)},
        UpdateCase{"SlotValue23", PdxbVersion(2, 3), [](auto& w) { return w.SetExtDataValue(3, -2.0f); }, 148,
                   F32(-2.0f)},
        UpdateCase{"Slot32Type22", PdxbVersion(2, 2), [](auto& w) { return w.SetExtDataType(32, 1); }, 0, ""},
        UpdateCase{"Slot32Value23", PdxbVersion(2, 3), [](auto& w) { return w.SetExtDataValue(32, 1.0f); }, 0, ""},
        UpdateCase{"NegativeSlot23", PdxbVersion(2, 3), [](auto& w) { return w.SetExtDataType(-1, 1); }, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Setters also update the writer's own view, as the getters inside the scope show. A reader opened
// after the writer closes sees every change, while image size and directory stay as they were.
TEST_F(PdxbFileTest, ReaderSeesWhatTheWriterWrote)
{
    const FString url = Write(ContainerOf(PdxbVersion(2, 3)));
    {
        FPdxbImageWriter writer(url, 0, 0, true);
        EXPECT_EQ(writer.GetExtDataCount(), 32);
        EXPECT_EQ(writer.GetExtDataType(3), PDXB_EXT_SHADOW);
        writer.SetRotation(270);
        EXPECT_EQ(writer.GetRotation(), 270u);
        writer.SetMarkBits(3);
        EXPECT_TRUE(writer.SetWhiteBalance("Cloudy"));
        // An empty name is accepted and reads back as an empty string rather than nullptr, since
        // the 2.3 layout has the field.
        EXPECT_TRUE(writer.SetColorMode(""));
        EXPECT_TRUE(writer.SetExtDataType(3, PDXB_EXT_FREE));
        EXPECT_TRUE(writer.SetExtDataType(4, PDXB_EXT_CONTRAST));
        EXPECT_TRUE(writer.SetExtDataValue(4, 0.75f));
        EXPECT_EQ(writer.GetExtDataType(3), PDXB_EXT_FREE);
    }
    FPdxbImageReader reader(url);
    EXPECT_EQ(reader.GetRotation(), 270u);
    EXPECT_EQ(reader.GetMarkBits(), 3u);
    EXPECT_STREQ(reader.GetWhiteBalance(), "Cloudy");
    EXPECT_STREQ(reader.GetColorMode(), "");
    EXPECT_EQ(reader.GetExtDataType(3), PDXB_EXT_FREE);
    EXPECT_EQ(reader.GetExtDataType(4), PDXB_EXT_CONTRAST);
    EXPECT_EQ(reader.GetExtDataValue(4), 0.75f);
    uint32_t columns, rows;
    reader.GetImageSize(columns, rows);
    EXPECT_EQ(columns, 640u);
    EXPECT_EQ(reader.GetImageCount(), 0) << "the directory is intact";
}

TEST_F(PdxbFileTest, RefusedUpdatesLeaveTheFileByteIdentical)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool readOnly;
        // Compared with FException::GetDescription; messageIsPath says whether GetMessage must be
        // the URL in UTF-8.
        const char* exception; // description of the expected class
        bool messageIsPath;
    };
    PdxbHeaderSpec v4;
    v4.version = PdxbVersion(4, 0);
    const std::string v23 = ContainerOf(PdxbVersion(2, 3)).Str();
    // Among the versions tried, update mode accepts only 2.2 and 2.3 (see the suite above), while
    // 2.0, 2.1, 1.0, 3.0 and 4.0 are refused as incompatible. A 2.3 file cut to 200 bytes fails
    // while its header is read, and an empty file is not recognised at all.
    const Case cases[] = {
        {"read-only 2.3 file", v23, true, "General Pdxb Writer I/O exception", false},
        {"JPEG file", std::string("\xFF\xD8\xFF\xE1", 4) + std::string(400, 'x'), false, "This file is not a pdxb",
         true},
        {"version 2.0", ContainerOf(PdxbVersion(2, 0)).Str(), false, "Incompatible pdxb version", true},
        {"version 2.1", ContainerOf(PdxbVersion(2, 1)).Str(), false, "Incompatible pdxb version", true},
        {"version 1.0", ContainerOf(kPdxbVersion1_0).Str(), false, "Incompatible pdxb version", true},
        {"version 3.0", ContainerOf(PdxbVersion(3, 0)).Str(), false, "Incompatible pdxb version", true},
        {"version 4.0", PdxbBuilder(v4).Build().Str(), false, "Incompatible pdxb version", true},
        {"truncated 2.3 header", v23.substr(0, 200), false, "General Pdxb Reader I/O exception", false},
        {"empty file", "", false, "This file is not a pdxb", true},
    };
    // Every case rewrites refused.kvr, so the mode is reset to 0644 at the end of each pass before
    // the next case writes it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FString url = WriteBytes(c.bytes, "refused.kvr");
        if (c.readOnly)
            ::chmod(PathOf("refused.kvr").c_str(), 0444);
        std::string description = "<no exception>", message;
        try {
            // Whichever of the constructor or the setter throws, the file must come out
            // byte-identical.
            FPdxbImageWriter writer(url, 0, 0, true);
            writer.SetRotation(90);
        } catch (const FException& e) {
            description = e.GetDescription();
            message = e.GetMessage();
        }
        EXPECT_EQ(description, c.exception);
        if (c.messageIsPath) {
            EXPECT_EQ(message, Utf8FromWide(url));
        }
        EXPECT_EQ(ReadFileBytes(PathOf("refused.kvr")), c.bytes);
        ::chmod(PathOf("refused.kvr").c_str(), 0644);
    }

    // Creating over a locked file would truncate it.
    const FString locked = WriteBytes(v23, "locked.kvr");
    ::chmod(PathOf("locked.kvr").c_str(), 0444);
    // Create mode on a read-only target fails at the open, and the check after it confirms the 2.3
    // bytes survive.
    EXPECT_EQ(MessageOf<FExceptionPdxbWriter>([&] { FPdxbImageWriter writer(locked, 10, 10, false); }),
              "Error openning file for write.");
    EXPECT_EQ(ReadFileBytes(PathOf("locked.kvr")), v23);

    const FString missing = UrlOf("missing.kvr");
    // Update mode reports a missing file with the same open error as a locked one.
    EXPECT_EQ(MessageOf<FExceptionPdxbWriter>([&] { FPdxbImageWriter writer(missing, 0, 0, true); }),
              "Error openning file for write.");
    EXPECT_FALSE(std::filesystem::exists(PathOf("missing.kvr"))) << "an update never creates a file";
}

// Creates a 4000 × 3000 file, sets two fields and compares it with the default header spec, which
// has the same 264-byte 2.3 layout; only bytes 8 to 23, the 16-byte identifier, may differ.
TEST_F(PdxbFileTest, CreatingWritesAFresh23HeaderWithAPathAndTimeIdentifier)
{
    const FString url = UrlOf("created-file.kvr");
    const uint32_t before = uint32_t(std::time(nullptr));
    {
        FPdxbImageWriter writer(url, 4000, 3000, false);
        EXPECT_EQ(writer.GetExtDataCount(), 32);
        EXPECT_TRUE(writer.SetColorMode("Standard"));
        writer.SetRotation(180);
    }
    const uint32_t after = uint32_t(std::time(nullptr));
    const PdxbBytes expectedLayout = [] {
        PdxbHeaderSpec header;
        header.columns = 4000;
        header.rows = 3000;
        header.rotation = 180;
        header.colorMode = "Standard";
        return BuildPdxbHeader(header);
    }();
    const std::string bytes = ReadFileBytes(PathOf("created-file.kvr"));
    ASSERT_EQ(bytes.size(), 264u);
    EXPECT_EQ(bytes.substr(0, 8), std::string(expectedLayout.begin(), expectedLayout.begin() + 8));
    EXPECT_EQ(bytes.substr(24), std::string(expectedLayout.begin() + 24, expectedLayout.end()));

    // Identifier: the URL's last 8 UTF-16 units ("file.kvr"), each 32-bit word plus the time.
    const std::u16string_view tail = url.View().substr(url.View().size() - 8);
    ASSERT_EQ(tail, u"file.kvr");
    // For word 0 the units are 'f' and 'i', giving 0x00690066; the difference between stored word
    // and units found there must repeat for words 1 to 3.
    uint32_t added = 0;
    for (int word = 0; word < 4; ++word) {
        const uint32_t units = uint32_t(tail[2 * word]) | uint32_t(tail[2 * word + 1]) << 16;
        const uint32_t stored = PeekU32(PdxbBytes(bytes.begin(), bytes.end()), 8 + 4 * word);
        if (word == 0)
            added = stored - units;
        EXPECT_EQ(stored - units, added) << "word " << word;
    }
    // That common difference must lie between the times read before and after the writer ran.
    EXPECT_GE(added, before);
    EXPECT_LE(added, after);

    // A fresh reader accepts the created file and sees the values set before the writer closed.
    FPdxbImageReader reader(url);
    EXPECT_EQ(reader.GetRotation(), 180u);
    EXPECT_STREQ(reader.GetColorMode(), "Standard");
}
