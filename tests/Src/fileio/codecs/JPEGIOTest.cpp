/*
 * Round-trips images through the JPEG codec wrappers and checks how they fail. WriteJpeg drives
 * FJPEGCompressor with the libjpeg calls in their required order: parameters, start, markers,
 * scanlines, finish. ReadJpeg drives FJPEGDecompressor the same way and collects size, pixels and
 * the first saved marker into Decoded. The tests feed these helpers real temp files or MemoryFile
 * buffers, some of them size-capped. They then check pixel accuracy, truncated input, corrupt
 * input and failed writes, which must surface as FExceptionJPEG with libjpeg's message.
 */
#include "fileio/codecs/JPEGIO.h"
#include "foundation/FException.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FString.h"
#include "support/MemoryFile.h"
#include "support/TempFileTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testsupport::MemoryFile;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

uint8_t Sample(int x, int y, int c)
{
    // Gives each pixel a predictable value the test can recompute after decoding; the largest is
    // x=63, y=47, c=2: 126+47+60=233, so the cast never wraps.
    return static_cast<uint8_t>(x * 2 + y + c * 30);
}

// Writes a gradient with one APP1 marker and a comment that the reader skips
// (longer than one input block); throws what the codec throws.
void WriteJpeg(FIFile* stream, int width = kWidth, int height = kHeight)
{
    FJPEGCompressor codec(stream);
    jpeg_compress_struct* c = codec.Get();
    c->image_width = static_cast<JDIMENSION>(width);
    c->image_height = static_cast<JDIMENSION>(height);
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    // Must follow in_color_space, because libjpeg derives its default colour settings from it.
    jpeg_set_defaults(c);
    jpeg_set_quality(c, 95, TRUE);
    jpeg_start_compress(c, TRUE);
    const char app1[] = "Exif\0\0test";
    // sizeof counts the literal's closing NUL, so subtracting one writes exactly 10 bytes: "Exif",
    // two NULs, "test".
    jpeg_write_marker(c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1), sizeof app1 - 1);
    const std::vector<JOCTET> comment(10000, 'c');
    jpeg_write_marker(c, JPEG_COM, comment.data(), static_cast<unsigned>(comment.size()));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                row[static_cast<size_t>(x * 3 + ch)] = Sample(x, y, ch);
        // A one-element row array, so each call hands libjpeg a single scanline from the reused
        // buffer.
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(c, rows, 1);
    }
    jpeg_finish_compress(c);
}

// What ReadJpeg collects: output dimensions, interleaved samples (output_components per pixel),
// and the APP1 payload if it was the first saved marker.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::string app1;
};

Decoded ReadJpeg(FIFile* stream)
{
    FJPEGDecompressor codec(stream);
    jpeg_decompress_struct* d = codec.Get();
    jpeg_read_header(d, TRUE);
    Decoded out;
    // Only the head of the marker list is checked; this works because WriteJpeg emits APP1 before
    // the comment.
    if (d->marker_list && d->marker_list->marker == JPEG_APP0 + 1)
        out.app1.assign(reinterpret_cast<const char*>(d->marker_list->data), d->marker_list->data_length);
    jpeg_start_decompress(d);
    out.width = static_cast<int>(d->output_width);
    out.height = static_cast<int>(d->output_height);
    const size_t rowBytes = static_cast<size_t>(out.width) * d->output_components;
    out.pixels.resize(rowBytes * out.height);
    while (d->output_scanline < d->output_height) {
        // Each call writes into the row at output_scanline, so the buffer fills top to bottom in
        // place.
        JSAMPROW rows[1] = {out.pixels.data() + rowBytes * d->output_scanline};
        jpeg_read_scanlines(d, rows, 1);
    }
    jpeg_finish_decompress(d);
    return out;
}

class JPEGIOTest : public testsupport::TempFileTest {
protected:
    FFilePtr Open(const std::string& name, int flags) { return FFilePtr(OpenFileByURL(UrlOf(name), flags)); }
};

TEST_F(JPEGIOTest, WritesAndReadsThroughFiles)
{
    {
        FFilePtr out = Open("a.jpg", FIFile::OPEN_READ | FIFile::OPEN_WRITE);
        ASSERT_TRUE(out);
        WriteJpeg(out.get());
    }
    FFilePtr in = Open("a.jpg", FIFile::OPEN_READ);
    ASSERT_TRUE(in);
    const Decoded image = ReadJpeg(in.get());
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    // The explicit length keeps the embedded NULs; a plain C string would stop after "Exif".
    EXPECT_EQ(image.app1, std::string("Exif\0\0test", 10));
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(int(image.pixels[static_cast<size_t>((y * kWidth + x) * 3 + ch)]) -
                                                 int(Sample(x, y, ch))));
    // Quality 95 is lossy, so each sample may drift from Sample(), up to this bound.
    EXPECT_LE(worst, 24);
}

TEST_F(JPEGIOTest, EmptyFileFailsAtOnce)
{
    testsupport::WriteFileBytes(m_Dir.Path() / "empty.jpg", "");
    FFilePtr in = Open("empty.jpg", FIFile::OPEN_READ);
    ASSERT_TRUE(in);
    try {
        FJPEGDecompressor codec(in.get());
        jpeg_read_header(codec.Get(), TRUE);
        FAIL() << "an empty file must not decode";
    } catch (const FExceptionJPEG& e) {
        // libjpeg's own text for an empty source, passed through unchanged in the exception.
        EXPECT_STREQ(e.GetMessage(), "Empty input file");
    }
}

TEST_F(JPEGIOTest, FileCutShortDecodesToTheEnd)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    {
        FFilePtr out(new MemoryFile(bytes));
        WriteJpeg(out.get(), 256, 256);
    }
    const size_t whole = bytes->size();
    // Keeps three quarters of the bytes, e.g. 1000 becomes 750.
    bytes->resize(whole - whole / 4); // cut inside the scan data
    FFilePtr in(new MemoryFile(bytes));
    Decoded image;
    // The decoder must neither throw nor stop early; it is expected to still report all 256 rows.
    EXPECT_NO_THROW(image = ReadJpeg(in.get()));
    EXPECT_EQ(image.height, 256);
}

TEST_F(JPEGIOTest, CorruptDataThrowsAndTheCodecStaysDestroyable)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>(
        std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xFF, 0x12, 0x34});
    FFilePtr in(new MemoryFile(bytes));
    // The codec inside ReadJpeg is destroyed while the exception unwinds, which must not crash.
    EXPECT_THROW(ReadJpeg(in.get()), FExceptionJPEG);
}

// A full disk (or any failed write) must fail the codec: a truncated file can
// never be taken for a finished one.
TEST_F(JPEGIOTest, FailedWritesFailTheCodec)
{
    // The 10000-byte comment alone exceeds every limit here, so each write must fail before finish
    // returns.
    for (int64_t limit : {int64_t(0), int64_t(100), int64_t(5000)}) {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        FFilePtr out(new MemoryFile(bytes, limit));
        try {
            WriteJpeg(out.get(), 256, 256);
            FAIL() << "a write limited to " << limit << " bytes must fail";
        } catch (const FExceptionJPEG& e) {
            EXPECT_STREQ(e.GetMessage(), "Output file write error --- out of disk space?");
        }
    }
    // A real file on a "disk" that fills up after 3000 bytes.
    FFilePtr file = Open("full.jpg", FIFile::OPEN_READ | FIFile::OPEN_WRITE);
    ASSERT_TRUE(file);
    // Created after Open, so only the writes, not the open, run into the 3000-byte cap.
    testsupport::ScopedFileSizeLimit fullDisk(3000);
    EXPECT_THROW(WriteJpeg(file.get(), 256, 256), FExceptionJPEG);
}

} // namespace
