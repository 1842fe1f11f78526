// The JPEG file loader on files written by the JPEG line writer, driven like
// the data retriever drives it.

#include "fileio/codecs/FJPEGImageReader.h"
#include "fileio/codecs/FJPEGLineWriter.h"
#include "fileio/loaders/JPEGLoader.h"
#include "foundation/FPropTree.h"
#include "support/ImageFileTest.h"
#include "support/LoaderDriver.h"

#include <memory>
#include <string>

using namespace testsupport;

namespace {

// 64 x 48 divides evenly by 8, so every reduction below comes out in whole pixels.
constexpr int32_t kColumns = 64;
constexpr int32_t kRows = 48;

// m_pLoader and Drive come from the LoaderTest base, which is given the JPEG loader's factory.
class JPEGLoaderTest : public LoaderTest<ImageFileTest, CreateJPEGLoader> {
protected:
    // Writes a 64 x 48 RGB picture (seed 7) through the line writer, row by row from the top, and
    // returns its URL.
    FString WriteJpeg(const std::string& name)
    {
        const FString url = UrlOf(name);
        const TestPixmap picture = MakePixmap(FPixmap::PIXEL_24_RGB, kColumns, kRows, 7);
        FJPEGLineWriter writer(url, 10, true);
        writer.SetDimensions(kColumns, kRows, FPixmap::PIXEL_24_RGB);
        for (int32_t y = 0; y < kRows; ++y)
            writer.WriteLine(picture->GetRow(y), FPixmap::PIXEL_24_RGB);
        return url;
    }
};

} // namespace

// The file does not exist, yet the request is done inside the Request call with 4. The count is
// therefore fixed and does not depend on the file.
TEST_F(JPEGLoaderTest, CountsFourImagesWithoutOpeningTheFile)
{
    auto count = NewLoaderRequest(UrlOf("absent.jpg"), LOADER_REQUEST_COUNT_IMAGES);
    m_pLoader->Request(count.get());
    EXPECT_EQ(count->GetStatus(), LOADER_STATUS_DONE);
    EXPECT_EQ(count->GetIndexWord(), 4);
}

// Indexes 1 to 3 are the reductions by 2, 4 and 8; any other is full size.
TEST_F(JPEGLoaderTest, DescribesAndLoadsEveryReduction)
{
    const FString url = WriteJpeg("picture.jpg");
    // In each entry the first value is the request index and the last two are the expected columns
    // and rows. For example, index 2 gives 64/4 x 48/4 = 16 x 12, and indexes 4 and -1 both fall
    // back to the full 64 x 48.
    ExpectEveryScaleLoads<FJPEGImageReader>(
        *m_pLoader, url, FPixmap::PIXEL_24_RGB, FPixmap::PIXEL_32_BGRA,
        {{0, 0, 64, 48}, {1, 1, 32, 24}, {2, 2, 16, 12}, {3, 3, 8, 6}, {4, 0, 64, 48}, {-1, 0, 64, 48}});
}

TEST_F(JPEGLoaderTest, PublishesSizeAndTheSizeBasedIdentity)
{
    const FString url = WriteJpeg("picture.jpg");
    FPropTree tree(nullptr, "ImageProps");
    // Size and identity are checked against the written file's byte count; the tree then also
    // carries the columns and rows as decimal text.
    ExpectCodecFileProperties(*m_pLoader, url, FileBytes("picture.jpg").size(), kColumns, kRows, tree);
    EXPECT_EQ(ValueOf(tree, "COLS"), "64");
    EXPECT_EQ(ValueOf(tree, "ROWS"), "48");
}

// Every case must end in an error status with its own code and text. The last request proves the
// loader still works after all of them.
TEST_F(JPEGLoaderTest, FailuresBecomeStatusAndErrorCodes)
{
    const FString goodUrl = WriteJpeg("picture.jpg");
    const FString missingUrl = UrlOf("missing.jpg");
    const std::string missingText = Utf8FromWide(missingUrl);
    WriteBytes("corrupt.jpg", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    const FString corruptUrl = UrlOf("corrupt.jpg");
    // A four-component stream, which the load rejects with the unknown-pixel-type exception, as
    // the case list expects.
    WriteBytes("cmyk.jpg", EncodeJpeg(Bytes(8 * 8 * 4, 0x40), 8, 8, 4, JpegEncodeOptions{.colorSpace = 4}));
    const FString cmykUrl = UrlOf("cmyk.jpg");
    // Only a prefix: the text continues with a parenthesised detail that is not fixed here.
    const std::string unknownType = std::string("JPEGLoader: ") + FExceptionUnknownPixelType().GetDescription() + " (";
    // 8 x 8 is smaller than the 64 x 48 picture, so loading into it fails as too small.
    TestPixmap small = MakePixmap(FPixmap::PIXEL_24_RGB, 8, 8);
    FPropTree tree(nullptr, "ImageProps");

    struct Case {
        FString url;
        int kind;
        FPixmap* pixmap;
        FPropTree* tree;
        int error;
        std::string text; // a prefix when it ends in "("
    };
    // Request-kind errors need no file contents. A missing file reports only its URL as text.
    // Reader failures carry the loader name, the description and a parenthesised detail.
    const Case cases[] = {
        {goodUrl, LOADER_REQUEST_LOAD_CAMFILE, nullptr, nullptr, LOADER_ERROR_BAD_REQUEST,
         "JPEGLoader:Request - jpegs don't have camfiles."},
        {goodUrl, LOADER_REQUEST_LOAD_CAMB_FILE, nullptr, nullptr, LOADER_ERROR_BAD_REQUEST,
         "JPEGLoader:Request - invalid request."},
        {goodUrl, 7, nullptr, nullptr, LOADER_ERROR_BAD_REQUEST, "JPEGLoader:Request - invalid request."},
        {goodUrl, LOADER_REQUEST_MODIFY_PROPERTIES, nullptr, &tree, LOADER_ERROR_BAD_REQUEST,
         "JPEGLoader:HandleRequest - invalid request."},
        {goodUrl, LOADER_REQUEST_GET_PROPERTIES, nullptr, nullptr, LOADER_ERROR_BAD_REQUEST,
         "JPEGLoader: Property list pointer is NULL"},
        {goodUrl, LOADER_REQUEST_LOAD_IMAGE, small.get(), nullptr, LOADER_ERROR_READER_EXCEPTION,
         "JPEGLoader: Pixmap too small. ("},
        {missingUrl, LOADER_REQUEST_LOAD_IMAGE, small.get(), nullptr, LOADER_ERROR_FILE_NOT_FOUND, missingText},
        {missingUrl, LOADER_REQUEST_GET_UNIQUE_ID, nullptr, &tree, LOADER_ERROR_FILE_NOT_FOUND, missingText},
        {cmykUrl, LOADER_REQUEST_LOAD_IMAGE, nullptr, nullptr, LOADER_ERROR_EXCEPTION, unknownType},
        {corruptUrl, LOADER_REQUEST_GET_PROPERTIES, nullptr, &tree, LOADER_ERROR_READER_EXCEPTION,
         "JPEGLoader: General JPEG I/O exception ("},
    };
    for (const Case& c : cases) {
        auto request = NewLoaderRequest(c.url, c.kind);
        request->SetPixmap(c.pixmap);
        if (c.tree)
            request->SetPropTree(c.tree);
        EXPECT_EQ(Drive(*request), LOADER_STATUS_ERROR) << "kind " << c.kind;
        EXPECT_EQ(request->GetError(), c.error) << "kind " << c.kind;
        const std::string text = ErrorTextOf(*request);
        // The emptiness check guards back(). A text ending in "(" is compared as a prefix at
        // position 0; any other text must match exactly.
        if (!c.text.empty() && c.text.back() == '(')
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        else
            EXPECT_EQ(text, c.text);
    }

    // A plain load of the good file must still succeed after every failure above.
    auto after = NewLoaderRequest(goodUrl, LOADER_REQUEST_LOAD_IMAGE);
    EXPECT_EQ(Drive(*after), LOADER_STATUS_DONE);
}
