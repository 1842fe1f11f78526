/*
 * Checks the JPEG decode of a container image section. The stream's own size decides which pixels
 * are written, and the pixmap area outside that size keeps its bytes. Rejected streams and pixmaps
 * that are too small throw. StagedFiles lists the names in the private temporary folder that begin
 * with __TempPdxJPG_, and each test ends by requiring that list to be empty. SectionData cuts a
 * section's payload out of a built container, so the decode reads exactly the bytes the container
 * holds.
 */
#include "fileio/container/PdxbJPEGImage.h"

#include <filesystem>

#include "foundation/FException.h"
#include "foundation/FSCDiskWin.h"
#include "support/ImageFileTest.h"
#include "support/PdxbBuilder.h"

using namespace testsupport;

namespace {

// Files the decodes staged and left behind in the private temporary folder.
std::vector<std::string> StagedFiles()
{
    std::vector<std::string> names;
    // The folder text is wide; it is narrowed to a char buffer so std::filesystem can walk it.
    std::unique_ptr<char[]> folder = WideToAnsi(GetPrivateTempFolder().GetText());
    // rfind from position 0 can only match at the start, so this is a prefix test: a name that
    // holds the prefix further in is not counted.
    for (const auto& entry : std::filesystem::directory_iterator(folder.get()))
        if (entry.path().filename().string().rfind("__TempPdxJPG_", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// The data of the only image section of a built container.
Bytes SectionData(const PdxbFile& file, int section, size_t headerSize, size_t dataSize)
{
    // The payload starts past the section header. For example, a section at offset 1000 with a
    // 28-byte header yields data from byte 1028. at() throws for an unknown section index instead
    // of reading past the offsets.
    const auto from = file.bytes.begin() + static_cast<ptrdiff_t>(file.sectionOffsets.at(size_t(section)) + headerSize);
    return Bytes(from, from + static_cast<ptrdiff_t>(dataSize));
}

class PdxbJPEGImageTest : public ImageFileTest {};

// The section's header claims 1 x 1: the stream's own 40 x 30 is decoded.
TEST_F(PdxbJPEGImageTest, SectionDecodesAtItsStreamsSizeAndLeavesNoFile)
{
    const TestPixmap<> source = MakePixmap(FPixmap::PIXEL_24_RGB, 40, 30);
    const Bytes jpeg = EncodeJpeg(source.bytes, 40, 30, 3, {});
    PdxbBuilder builder;
    PdxbImageSpec desc;
    desc.pixelFormat = 18;
    desc.columns = 1;
    desc.rows = 1;
    desc.data = jpeg;
    const int section = builder.AddImage(desc);
    // 28 is the header size given to SectionData. The ASSERT then proves the builder stored the
    // stream unchanged, so the decode below sees exactly the encoded bytes.
    const Bytes data = SectionData(builder.Build(), section, 28, jpeg.size());
    ASSERT_EQ(data, jpeg);

    // The target is larger than the stream (48 x 32 against 40 x 30) and is filled from seed 3. An
    // identical second pixmap keeps the original bytes for comparison.
    TestPixmap<> pixmap = MakePixmap(FPixmap::PIXEL_24_RGB, 48, 32, 3);
    const TestPixmap<> untouched = MakePixmap(FPixmap::PIXEL_24_RGB, 48, 32, 3);
    EXPECT_TRUE(ReadImageJPEG(data.data(), data.size(), pixmap.get()));
    // Reference pixels from the independent decoder, packed 3 bytes per pixel: 40 columns x 3 =
    // 120 bytes per row.
    const DecodedJpeg expected = DecodeJpeg(jpeg, 0);
    for (int32_t y = 0; y < 32; ++y) {
        const Bytes row = pixmap.Row(y);
        const Bytes before = untouched.Row(y);
        // Rows 0 to 29 hold decoded pixels in their first 120 bytes and keep the remaining 24
        // bytes (8 pixels) as before. Rows 30 and 31 stay entirely untouched.
        if (y < 30) {
            EXPECT_EQ(Bytes(row.begin(), row.begin() + 120),
                      Bytes(expected.pixels.begin() + y * 120, expected.pixels.begin() + (y + 1) * 120));
            EXPECT_EQ(Bytes(row.begin() + 120, row.end()), Bytes(before.begin() + 120, before.end()));
        } else {
            EXPECT_EQ(row, before);
        }
    }
    EXPECT_TRUE(StagedFiles().empty());
}

TEST_F(PdxbJPEGImageTest, RejectedStreamThrowsAndLeavesNoFile)
{
    // Eight bytes that the decoder refuses. The second call passes a zero length over the same
    // buffer.
    const Bytes garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x12, 0x34};
    TestPixmap<> pixmap = MakePixmap(FPixmap::PIXEL_24_RGB, 8, 8);
    EXPECT_THROW(ReadImageJPEG(garbage.data(), garbage.size(), pixmap.get()), FExceptionJPEG);
    EXPECT_THROW(ReadImageJPEG(garbage.data(), 0, pixmap.get()), FExceptionJPEG);
    const Bytes jpeg = EncodeJpeg(MakePixmap(FPixmap::PIXEL_24_RGB, 16, 16).bytes, 16, 16, 3, {});
    // One column short of the 16 x 16 stream, so the size check throws its own exception type
    // rather than the general JPEG one.
    TestPixmap<> small = MakePixmap(FPixmap::PIXEL_24_RGB, 15, 16);
    EXPECT_THROW(ReadImageJPEG(jpeg.data(), jpeg.size(), small.get()), FExceptionJPEGPixmapTooSmall);
    // Each failure path must also leave no staged file behind.
    EXPECT_TRUE(StagedFiles().empty());
}

} // namespace
