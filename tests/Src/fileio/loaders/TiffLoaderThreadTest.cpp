// The TIFF file loader on files written by the TIFF line writer, driven like
// the data retriever drives it.

#include "fileio/codecs/FTiffImageReader.h"
#include "fileio/codecs/FTiffLineWriter.h"
#include "fileio/loaders/TiffLoader.h"
#include "foundation/FPropTree.h"
#include "support/ImageFileTest.h"
#include "support/LoaderDriver.h"

#include <memory>
#include <string>

using namespace testsupport;

namespace {

// The picture is 64 by 48 so that halving it four times stays whole: 32x24, 16x12, 8x6 and 4x3,
// the sizes the level tests expect.
constexpr int32_t kColumns = 64;
constexpr int32_t kRows = 48;

class TiffLoaderTest : public LoaderTest<ImageFileTest, CreateTiffLoader> {
protected:
    // Writes the 64x48 PIXEL_48_RGB pattern made with 3 to the named file, one row at a time from
    // row 0 down, and returns its URL. The writer is a local, so it is destroyed before the URL is
    // handed back to the test that opens the file.
    FString WriteTiff(const std::string& name)
    {
        const FString url = UrlOf(name);
        const TestPixmap picture = MakePixmap(FPixmap::PIXEL_48_RGB, kColumns, kRows, 3);
        FTiffLineWriter writer(url, false);
        // Size and pixel type are given before the first WriteLine, and the rows then follow in
        // order from 0 to kRows - 1.
        writer.SetDimensions(kColumns, kRows, FPixmap::PIXEL_48_RGB);
        for (int32_t y = 0; y < kRows; ++y)
            writer.WriteLine(picture->GetRow(y), FPixmap::PIXEL_48_RGB);
        return url;
    }
};

} // namespace

TEST_F(TiffLoaderTest, CountsFiveImagesOfAnOpenableFile)
{
    // A count request answers in the index word: 5, one for the full size and one for each of the
    // four reduced levels.
    auto count = NewLoaderRequest(WriteTiff("picture.tif"), LOADER_REQUEST_COUNT_IMAGES);
    EXPECT_EQ(Drive(*count), LOADER_STATUS_DONE);
    EXPECT_EQ(count->GetIndexWord(), 5);

    // A file that does not exist ends in the error state with FILE_NOT_FOUND, and its error text
    // is the URL itself in UTF-8.
    auto missing = NewLoaderRequest(UrlOf("absent.tif"), LOADER_REQUEST_COUNT_IMAGES);
    EXPECT_EQ(Drive(*missing), LOADER_STATUS_ERROR);
    EXPECT_EQ(missing->GetError(), LOADER_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ErrorTextOf(*missing), Utf8FromWide(UrlOf("absent.tif")));
}

// Indexes 1 to 4 are the reduced levels; any other is full size.
TEST_F(TiffLoaderTest, DescribesAndLoadsEveryLevel)
{
    const FString url = WriteTiff("picture.tif");
    // Each entry pairs a request index with the level, width and height expected for it; index 5,
    // past the last reduced level, gets the full 64x48 again.
    ExpectEveryScaleLoads<FTiffImageReader>(
        *m_pLoader, url, FPixmap::PIXEL_48_RGB, FPixmap::PIXEL_48_RGB,
        {{0, 0, 64, 48}, {1, 1, 32, 24}, {2, 2, 16, 12}, {3, 3, 8, 6}, {4, 4, 4, 3}, {5, 0, 64, 48}});
    // Level 0 is the file's own pixels.
    TestPixmap full = MakePixmap(FPixmap::PIXEL_48_RGB, kColumns, kRows, 1);
    // The target is filled with pattern 1 first, so matching pattern 3 afterwards shows the load
    // overwrote it with the file's own pixels.
    auto load = NewLoaderRequest(url, LOADER_REQUEST_LOAD_IMAGE);
    load->SetPixmap(full.get());
    ASSERT_EQ(Drive(*load), LOADER_STATUS_DONE);
    EXPECT_EQ(full.bytes, MakePixmap(FPixmap::PIXEL_48_RGB, kColumns, kRows, 3).bytes);
}

// A compressed copy (made by tiffcp, strips of 5 rows) loads at every level
// as the uncompressed original does; a strip that does not decode is the
// reader's error, not a generic one.
TEST_F(TiffLoaderTest, CompressedCopiesLoadLikeTheOriginal)
{
    if (!ToolAvailable("tiffcp"))
        GTEST_SKIP() << "tiffcp is not installed";
    const FString url = WriteTiff("picture.tif");
    for (const char* codec : {"packbits", "zip", "lzw"}) {
        SCOPED_TRACE(codec);
        // Recompresses the original into packed.tif with the given codec and strips of 5 rows;
        // each pass overwrites the previous copy, so after the loop packed.tif holds the LZW one.
        ASSERT_EQ(RunTool(std::string("tiffcp -c ") + codec + " -r 5 " + PathOf("picture.tif").string() + " " +
                          PathOf("packed.tif").string())
                      .status,
                  0);
        for (uint32_t index = 1; index <= 4; ++index) {
            // A level index halves both sides that many times: index 2 gives 64 >> 2 = 16 by 48 >>
            // 2 = 12.
            const uint32_t columns = kColumns >> index, rows = kRows >> index;
            TestPixmap loaded = MakePixmap(FPixmap::PIXEL_48_RGB, int32_t(columns), int32_t(rows), 1);
            auto load = NewLoaderRequest(UrlOf("packed.tif"), LOADER_REQUEST_LOAD_IMAGE);
            load->SetIndexWord(index);
            load->SetPixmap(loaded.get());
            ASSERT_EQ(Drive(*load), LOADER_STATUS_DONE) << ErrorTextOf(*load);
            TestPixmap expected = MakePixmap(FPixmap::PIXEL_48_RGB, int32_t(columns), int32_t(rows), 1);
            // The reference for each level is the image reader on the original file at the same
            // scale, so only the compressed path differs between the two reads.
            FTiffImageReader original(url);
            original.SetScale(int32_t(index));
            original.ReadImage(expected.get());
            EXPECT_EQ(loaded.bytes, expected.bytes) << index;
        }
    }

    // The LZW copy, last made: its code stream cannot take a run of 0xFF bytes.
    Bytes file = FileBytes("packed.tif");
    const auto directory = ReadTiffDirectory(file);
    // Tags 273 and 279 hold the strip offsets and strip byte counts; element 1 of each gives the
    // start and length of the second strip, which is then overwritten with 0xFF bytes.
    const uint32_t secondStrip = TiffNumber(file, directory.at(273), 1);
    std::fill_n(file.begin() + secondStrip, TiffNumber(file, directory.at(279), 1), uint8_t(0xFF));
    WriteBytes("damaged.tif", file);
    // Index 1 asks for the half-size level, 32 by 24, so the pixmap is sized to match.
    TestPixmap pixmap = MakePixmap(FPixmap::PIXEL_48_RGB, kColumns / 2, kRows / 2, 1);
    auto damaged = NewLoaderRequest(UrlOf("damaged.tif"), LOADER_REQUEST_LOAD_IMAGE);
    damaged->SetIndexWord(1);
    damaged->SetPixmap(pixmap.get());
    EXPECT_EQ(Drive(*damaged), LOADER_STATUS_ERROR);
    EXPECT_EQ(damaged->GetError(), LOADER_ERROR_READER_EXCEPTION);
    // rfind with start 0 can only match at position 0, so this checks that the text begins with
    // the loader's prefix.
    EXPECT_EQ(ErrorTextOf(*damaged).rfind("TiffLoader: ", 0), 0u) << ErrorTextOf(*damaged);
}

TEST_F(TiffLoaderTest, PropertiesCarryTheSizeBasedIdentity)
{
    const FString url = WriteTiff("picture.tif");
    FPropTree tree(nullptr, "ImageProps");
    // The expected size is taken from the bytes on disk rather than computed, so it follows
    // whatever layout the writer chose.
    ExpectCodecFileProperties(*m_pLoader, url, FileBytes("picture.tif").size(), kColumns, kRows, tree);
}

TEST_F(TiffLoaderTest, RequestsTheFormatCannotAnswer)
{
    const FString url = WriteTiff("picture.tif");
    FPropTree tree(nullptr, "ImageProps");

    // A camfile request on a TIFF file is not an error: it finishes with index word 0.
    auto camfile = NewLoaderRequest(url, LOADER_REQUEST_LOAD_CAMFILE);
    EXPECT_EQ(Drive(*camfile), LOADER_STATUS_DONE);
    EXPECT_EQ(camfile->GetIndexWord(), 0);

    // Each case is a request kind, the tree to attach and the exact error text; every one must end
    // as BAD_REQUEST. Kind 9 has no name here and gets the same text as LOAD_CAMB_FILE.
    const struct {
        int kind;
        FPropTree* tree;
        const char* text;
    } cases[] = {
        {LOADER_REQUEST_LOAD_CAMB_FILE, nullptr, "TiffLoader:Request - invalid request."},
        {9, nullptr, "TiffLoader:Request - invalid request."},
        {LOADER_REQUEST_MODIFY_PROPERTIES, &tree, "TiffLoader:HandleRequest - invalid request."},
        {LOADER_REQUEST_GET_UNIQUE_ID, nullptr, "TiffLoader: Property list pointer is NULL"},
    };
    for (const auto& c : cases) {
        auto request = NewLoaderRequest(url, c.kind);
        // GET_UNIQUE_ID is given no tree, which is what yields the NULL pointer text rather than
        // an invalid-request one.
        request->SetPropTree(c.tree);
        EXPECT_EQ(Drive(*request), LOADER_STATUS_ERROR) << c.kind;
        EXPECT_EQ(request->GetError(), LOADER_ERROR_BAD_REQUEST) << c.kind;
        EXPECT_EQ(ErrorTextOf(*request), c.text);
    }

    // A file the TIFF library cannot open is reported as not found, and the
    // pixmap of a load that fails is the only thing touched.
    WriteBytes("corrupt.tif", Bytes(64, 0x2A));
    // Filled with pattern 5 and copied, so any write by the failed load shows up in the comparison
    // below.
    TestPixmap pixmap = MakePixmap(FPixmap::PIXEL_48_RGB, 4, 4, 5);
    const Bytes before = pixmap.bytes;
    auto corrupt = NewLoaderRequest(UrlOf("corrupt.tif"), LOADER_REQUEST_LOAD_IMAGE);
    corrupt->SetPixmap(pixmap.get());
    EXPECT_EQ(Drive(*corrupt), LOADER_STATUS_ERROR);
    EXPECT_EQ(corrupt->GetError(), LOADER_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(pixmap.bytes, before);
}
