/*
 * Checks the two image readers, ReadImageFixedLineLength and ReadImageVariableLineLength. Each
 * test encodes a known image with the test support encoders, decodes it into a pixmap and compares
 * the bytes. AnyPixmap lays each pixmap over memory filled with a marker byte and leaves spare
 * bytes after every row, so a test can see both what the reader wrote and whether it wrote past a
 * row's pixels. Header, DecodeFixed and DecodeHuffman build the minimal header and call the
 * readers, while ReaderMessage turns a thrown FException into its text so error cases compare
 * messages. RandomImage, Leader and ReferenceRGB describe, apart from the reader, which images
 * each format can hold and what they should decode to.
 */
#include "fileio/container/PdxbImageDecoding.h"

#include "foundation/FException.h"
#include "foundation/FPixmap.h"
#include "support/HuffmanEncoder.h"
#include "support/PixelFormatEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Filler written into every pixmap byte before decoding; a byte that still holds it was not
// written by the reader.
constexpr uint8_t kMarker = 0xA5;

// A pixmap of any decoded pixel type over marked memory, with spare bytes at
// the end of every row.
class AnyPixmap {
public:
    // The row stride is the pixel bytes plus extra spare bytes, e.g. 4 columns of 6-byte
    // PIXEL_48_RGB with the default 8 give 32-byte rows. With extra = 0 the rows are exactly as
    // long as their pixels. Throws for a pixel type outside the five handled cases.
    AnyPixmap(int32_t type, int32_t columns, int32_t rows, int32_t extra = 8)
        : m_iColumns(columns), m_iRows(rows), m_iPixelBytes(FPixelTypeBytes(type)),
          m_iRowBytes(columns * m_iPixelBytes + extra), m_Bytes(size_t(m_iRowBytes) * size_t(rows), kMarker)
    {
        // Each case wraps the same marked buffer in the pixmap template for its pixel class, so
        // reads through Image and Word see exactly what the reader wrote.
        void* d = m_Bytes.data();
        switch (type) {
        case FPixmap::PIXEL_16_MONO:
            m_pPixmap = std::make_unique<FPixmapTemplate<FPixelClass16Mono>>(d, columns, rows, m_iRowBytes);
            break;
        case FPixmap::PIXEL_24_RGB:
            m_pPixmap = std::make_unique<FPixmapTemplate<FPixelClass24RGB>>(d, columns, rows, m_iRowBytes);
            break;
        case FPixmap::PIXEL_30_RGB:
            m_pPixmap = std::make_unique<FPixmapTemplate<FPixelClass30RGB>>(d, columns, rows, m_iRowBytes);
            break;
        case FPixmap::PIXEL_48_RGB:
            m_pPixmap = std::make_unique<FPixmapTemplate<FPixelClass48RGB>>(d, columns, rows, m_iRowBytes);
            break;
        case FPixmap::PIXEL_48S_RGB:
            m_pPixmap = std::make_unique<FPixmapTemplate<FPixelClass48SRGB>>(d, columns, rows, m_iRowBytes);
            break;
        default:
            throw std::invalid_argument("pixel type");
        }
    }

    FPixmap* Get() { return m_pPixmap.get(); }
    // The image's bytes, rows after one another.
    std::vector<uint8_t> Image() const
    {
        // Spare bytes are left out, so the result compares directly with a tightly packed image
        // such as RandomImage returns.
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < m_iRows; ++y) {
            const uint8_t* row = m_Bytes.data() + size_t(y) * size_t(m_iRowBytes);
            out.insert(out.end(), row, row + size_t(m_iColumns) * size_t(m_iPixelBytes));
        }
        return out;
    }
    // The first spare byte after each row's pixels still holds the marker.
    bool SpareBytesUntouched() const
    {
        for (int32_t y = 0; y < m_iRows; ++y)
            if (m_Bytes[size_t(y) * size_t(m_iRowBytes) + size_t(m_iColumns) * size_t(m_iPixelBytes)] != kMarker)
                return false;
        return true;
    }
    // Returns the 16-bit component k of pixel (x, y), read little-endian from the buffer;
    // meaningful only for pixel types with 16-bit components.
    uint16_t Word(int32_t x, int32_t y, int k) const
    {
        const uint8_t* p =
            m_Bytes.data() + size_t(y) * size_t(m_iRowBytes) + size_t(x) * size_t(m_iPixelBytes) + 2 * size_t(k);
        return uint16_t(p[0] | p[1] << 8);
    }

private:
    // m_Bytes is declared before m_pPixmap, so the buffer the pixmap points into is destroyed
    // after the pixmap object.
    int32_t m_iColumns, m_iRows, m_iPixelBytes, m_iRowBytes;
    std::vector<uint8_t> m_Bytes;
    std::unique_ptr<FPixmap> m_pPixmap;
};

// Value-initialises the header so every field other than format, columns, rows and row size is
// zero.
PdxbImageHeader Header(uint32_t format, uint32_t columns, uint32_t rows, uint32_t rowSize)
{
    PdxbImageHeader h{};
    h.m_iPixelFormat = format;
    h.m_iColumns = columns;
    h.m_iRows = rows;
    h.m_iRowSize = rowSize;
    return h;
}

// The header takes its dimensions from the stored rows, not from the pixmap, so the pixmap may
// have the decoded (for example doubled) size; progress and cancel pass straight through.
bool DecodeFixed(const FixedRows& stored, uint32_t format, AnyPixmap& pixmap, double* progress = nullptr,
                 const std::atomic<char>* cancel = nullptr)
{
    return ReadImageFixedLineLength(Header(format, stored.columns, stored.rows, stored.rowSize), stored.data.data(),
                                    stored.data.size(), pixmap.Get(), progress, cancel);
}

template <class Action>
std::string ReaderMessage(Action&& action)
{
    // Only FException is caught; any other exception leaves the helper. A reader that returns
    // normally gives "(no exception)", which no case expects, so a missing error fails the
    // comparison.
    try {
        action();
    } catch (const FException& e) {
        return e.GetMessage();
    }
    return "(no exception)";
}

// Formats whose samples RandomImage keeps below 4096, the 12-bit range seen in the packed-sample
// tests.
bool IsPacked(uint32_t format)
{
    switch (format) {
    case 4:
    case 9:
    case 13:
    case 16:
    case 17:
    case 20:
    case 21:
    case 22:
    case 24:
        return true;
    default:
        return false;
    }
}

// The pixel whose red and blue a pixel shares in the stored form.
void Leader(uint32_t format, int x, int y, int& lx, int& ly)
{
    // Formats 14, 16, 20 and 25 share over 2 x 2 blocks, 21, 26 and 27 over horizontal pairs and
    // 22 over vertical pairs. For example pixel (5, 3) leads to (4, 2) in format 14, to (4, 3) in
    // format 21 and to (5, 2) in format 22.
    lx = x;
    ly = y;
    if (format == 14 || format == 16 || format == 20 || format == 25) {
        lx = x & ~1;
        ly = y & ~1;
    } else if (format == 21 || format == 26 || format == 27) {
        lx = x & ~1;
    } else if (format == 22) {
        ly = y & ~1;
    }
}

void DecodedSize(uint32_t format, uint32_t& columns, uint32_t& rows)
{
    // Formats 14, 16, 17 and 25 decode to 14 x 6, formats 20 and 22 to 13 x 6 and every other
    // format to 13 x 5.
    const bool doubled = format == 14 || format == 16 || format == 17 || format == 25;
    columns = doubled ? 14 : 13;
    rows = doubled || format == 20 || format == 22 ? 6 : 5;
}

// A random decoded image that the format can store exactly.
std::vector<uint8_t> RandomImage(uint32_t format, uint32_t columns, uint32_t rows, std::mt19937& random)
{
    // For pixel types other than the three with 16-bit components, the bytes are filled at random
    // and returned as they are.
    const int32_t type = PdxbPixelTypeForFormat(format);
    std::vector<uint8_t> bytes(size_t(columns) * rows * size_t(FPixelTypeBytes(type)));
    if (type != FPixmap::PIXEL_48_RGB && type != FPixmap::PIXEL_48S_RGB && type != FPixmap::PIXEL_16_MONO) {
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        return bytes;
    }
    const int components = type == FPixmap::PIXEL_16_MONO ? 1 : 3;
    // set and get address component k of pixel (x, y) in the packed image, little-endian, the same
    // layout AnyPixmap::Word reads.
    const auto set = [&](uint32_t x, uint32_t y, int k, uint16_t v) {
        const size_t at = ((size_t(y) * columns + x) * components + size_t(k)) * 2;
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    };
    const auto get = [&](uint32_t x, uint32_t y, int k) {
        const size_t at = ((size_t(y) * columns + x) * components + size_t(k)) * 2;
        return uint16_t(bytes[at] | bytes[at + 1] << 8);
    };
    // Format 5 values start from 0 at each row and each step adds a value in -512..511, wrapping
    // in 16 bits; packed formats draw 0..4095 and the rest the full 16-bit range.
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x)
            for (int k = 0; k < components; ++k) {
                if (format == 5) // a walk whose steps are curve values
                    set(x, y, k, uint16_t((x ? get(x - 1, y, k) : 0) + int(random() % 1024) - 512));
                else
                    set(x, y, k, uint16_t(IsPacked(format) ? random() % 4096 : random()));
            }
    // Red and blue (components 0 and 2) are copied from the leader pixel so that pixels sharing
    // them in the stored form agree, while green stays each pixel's own. A leader is its own
    // leader, so its values never change and the loop order does not matter.
    if (components == 3)
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < columns; ++x) {
                int lx, ly;
                Leader(format, int(x), int(y), lx, ly);
                set(x, y, 0, get(uint32_t(lx), uint32_t(ly), 0));
                set(x, y, 2, get(uint32_t(lx), uint32_t(ly), 2));
            }
    return bytes;
}

// The YCbCr conversion, written out independently of the decoder.
std::array<uint16_t, 3> ReferenceRGB(uint32_t format, const YCbCr& ycc)
{
    // Format 26 holds 8-bit YCbCr with offsets 16 and 128; the other formats hold 12-bit values
    // with offsets 256 and 2048.
    const bool eightBit = format == 26;
    const double yo = eightBit ? 16 : 256, co = eightBit ? 128 : 2048;
    const double y = ycc[0] - yo, cb = ycc[1] - co, cr = ycc[2] - co;
    const double rgb[3] = {1.1644 * y - 0.0001 * cb + 1.596 * cr, 1.1644 * y - 0.3917 * cb - 0.813 * cr,
                           1.1644 * y + 2.0173 * cb - 0.0001 * cr};
    std::array<uint16_t, 3> out;
    for (int i = 0; i < 3; ++i) {
        // Each component is floored and clamped to 0..4095, and 8-bit results are further limited
        // to 255 and scaled by 16. For example, Y = 235 with Cb = Cr = 128 gives 1.1644 * 219 =
        // 255.0, so 255 * 16 = 4080; Y = 255 gives 278, limited to 255 and again 4080.
        const double v = std::min(4095.0, std::max(0.0, std::floor(rgb[i])));
        out[size_t(i)] = uint16_t(eightBit ? std::min(v, 255.0) * 16 : v);
    }
    return out;
}

} // namespace

// Each listed fixed-row format is encoded with the default curve and decoded twice, once with the
// minimal row size and once with 7 extra bytes per row, so the reader must skip padding after a
// row's samples. Progress must end at exactly 1.0.
TEST(PdxbImageDecodingTest, EveryFixedRowFormatRoundTrips)
{
    std::mt19937 random(1);
    const std::vector<int16_t> curve = DefaultHuffmanCurve();
    for (const uint32_t format : {0u, 1u, 3u, 8u, 29u, 4u, 5u, 9u, 12u, 13u, 14u, 16u, 17u, 20u, 21u, 22u, 24u}) {
        uint32_t columns, rows;
        DecodedSize(format, columns, rows);
        const std::vector<uint8_t> image = RandomImage(format, columns, rows, random);
        uint32_t storedColumns, storedRows;
        // StoredSize gives the stored-form dimensions that MinimalRowSize needs, while columns and
        // rows stay the decoded ones for the encoder and pixmap.
        StoredSize(format, columns, rows, storedColumns, storedRows);
        for (const uint32_t slack : {0u, 7u}) {
            const uint32_t rowSize = MinimalRowSize(format, storedColumns) + slack;
            const FixedRows stored = EncodeFixedRows(format, columns, rows, image, rowSize, curve);
            AnyPixmap pixmap(PdxbPixelTypeForFormat(format), int32_t(columns), int32_t(rows));
            double progress = 0;
            // ASSERT ends the whole test at the first format that fails to decode, naming that
            // format.
            ASSERT_TRUE(DecodeFixed(stored, format, pixmap, &progress)) << "format " << format;
            EXPECT_EQ(progress, 1.0);
            EXPECT_EQ(pixmap.Image(), image) << "format " << format << ", row size " << rowSize;
            // Copied rows may fill the pixmap's row up to the stored row size;
            // converted rows write their pixels only.
            if (format != 0 && format != 1 && format != 3 && format != 8 && format != 29) {
                EXPECT_TRUE(pixmap.SpareBytesUntouched()) << "format " << format;
            }
        }
    }
}

// Y comes from each pixel, Cb and Cr from its leader, and the expected RGB is ReferenceRGB of that
// mix; the first wrong component stops the test with its pixel and component.
TEST(PdxbImageDecodingTest, YCbCrFormatsConvertEveryPixel)
{
    std::mt19937 random(2);
    for (const uint32_t format : {25u, 26u, 27u, 28u}) {
        uint32_t columns, rows;
        DecodedSize(format, columns, rows);
        std::vector<YCbCr> ycc(size_t(columns) * rows);
        // Format 26 samples are 8-bit, so 0..255; the others are 0..4095.
        const uint32_t range = format == 26 ? 256 : 4096;
        for (YCbCr& p : ycc)
            p = {uint16_t(random() % range), uint16_t(random() % range), uint16_t(random() % range)};
        const FixedRows stored = EncodeYCbCrRows(format, columns, rows, ycc);
        AnyPixmap pixmap(FPixmap::PIXEL_48_RGB, int32_t(columns), int32_t(rows));
        ASSERT_TRUE(DecodeFixed(stored, format, pixmap)) << "format " << format;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < columns; ++x) {
                int lx, ly;
                Leader(format, int(x), int(y), lx, ly);
                const YCbCr& lead = ycc[size_t(ly) * columns + size_t(lx)];
                const std::array<uint16_t, 3> expected =
                    ReferenceRGB(format, {ycc[size_t(y) * columns + x][0], lead[1], lead[2]});
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(pixmap.Word(int32_t(x), int32_t(y), k), expected[size_t(k)])
                        << "format " << format << " pixel " << x << "," << y << " component " << k;
            }
        // Converted pixels are written one by one, so each row's first spare byte must keep the
        // marker.
        EXPECT_TRUE(pixmap.SpareBytesUntouched());
    }
}

// Two equal pixels are stored and pixel 1 is checked, so both members of the sharing pair carry
// the same Cb and Cr. Y = 16 gives 0, Y = 235 gives 4080, and Y = 255 also gives 4080 because the
// 8-bit result is limited to 255 before scaling by 16.
TEST(PdxbImageDecodingTest, EightBitYCbCrLimitsAt255Times16)
{
    struct Case {
        YCbCr ycc;
        uint16_t expected;
    };
    for (const Case c : {Case{{16, 128, 128}, 0}, Case{{235, 128, 128}, 4080}, Case{{255, 128, 128}, 4080}}) {
        const FixedRows stored = EncodeYCbCrRows(26, 2, 1, {c.ycc, c.ycc});
        AnyPixmap pixmap(FPixmap::PIXEL_48_RGB, 2, 1);
        ASSERT_TRUE(DecodeFixed(stored, 26, pixmap));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(pixmap.Word(1, 0, k), c.expected) << "Y " << c.ycc[0];
    }
}

TEST(PdxbImageDecodingTest, PackedSamplesFollowTheWordLayout)
{
    // Three words hold eight samples; s2 and s5 straddle two words.
    const uint32_t words[3] = {0x12345678, 0x9ABCDEF0, 0x0FEDCBA9};
    // Words are written little-endian, low byte first, yet the 12-bit samples are read from the
    // most significant end of each word and carry into the next. For example s2 is word 0's low
    // byte 0x78 followed by word 1's top nibble 0x9, giving 0x789. A row size of 12 bytes is 96
    // bits, exactly eight samples.
    FixedRows stored;
    stored.columns = 8;
    stored.rows = 1;
    stored.rowSize = 12;
    for (const uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            stored.data.push_back(uint8_t(w >> (8 * i)));
    AnyPixmap pixmap(FPixmap::PIXEL_16_MONO, 8, 1);
    ASSERT_TRUE(DecodeFixed(stored, 9, pixmap));
    const uint16_t expected[8] = {0x123, 0x456, 0x789, 0xABC, 0xDEF, 0x00F, 0xEDC, 0xBA9};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pixmap.Word(i, 0, 0), expected[i]) << "sample " << i;
}

TEST(PdxbImageDecodingTest, FourGreyPlanesBecomeTwoRowsOfTwiceTheWidth)
{
    // Stored 8 x 1: planes of 12 bytes each (R = 48 gives 4 * (48 / 16) = 12).
    std::vector<uint8_t> row;
    // Plane p holds values p * 100 + i, so each decoded word shows its plane and position: the
    // checks expect planes 0 and 1 interleaved into the even and odd columns of row 0, and planes
    // 2 and 3 into row 1.
    for (uint16_t plane = 0; plane < 4; ++plane) {
        std::vector<uint16_t> samples;
        for (uint16_t i = 0; i < 8; ++i)
            samples.push_back(uint16_t(plane * 100 + i));
        const std::vector<uint8_t> packed = Pack12(samples);
        row.insert(row.end(), packed.begin(), packed.end());
    }
    FixedRows stored{8, 1, 48, row};
    AnyPixmap pixmap(FPixmap::PIXEL_16_MONO, 16, 2);
    ASSERT_TRUE(DecodeFixed(stored, 17, pixmap));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pixmap.Word(2 * i, 0, 0), i);
        EXPECT_EQ(pixmap.Word(2 * i + 1, 0, 0), 100 + i);
        EXPECT_EQ(pixmap.Word(2 * i, 1, 0), 200 + i);
        EXPECT_EQ(pixmap.Word(2 * i + 1, 1, 0), 300 + i);
    }
}

TEST(PdxbImageDecodingTest, CurveIndicesSumAlongTheRow)
{
    // The curve maps index 7 to 1 and every other index to 0; format 5 stores it first, as 1024
    // little-endian 16-bit entries (2048 bytes) before the rows.
    std::vector<int16_t> curve(1024, 0);
    curve[7] = 1;
    FixedRows stored{5, 1, 20, {}};
    for (const int16_t v : curve) {
        stored.data.push_back(uint8_t(v));
        stored.data.push_back(uint8_t(uint16_t(v) >> 8));
    }
    // Each pixel is one 32-bit word of three 10-bit indices in bits 0-9, 10-19 and 20-29, all 7
    // here; 5 pixels of 4 bytes give the row size of 20.
    const uint32_t word = 7u << 20 | 7u << 10 | 7u;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 4; ++i)
            stored.data.push_back(uint8_t(word >> (8 * i)));
    AnyPixmap pixmap(FPixmap::PIXEL_48S_RGB, 5, 1);
    ASSERT_TRUE(DecodeFixed(stored, 5, pixmap));
    // Each component adds its curve value to the running total from the pixel on its left, so
    // pixel j holds j + 1.
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(pixmap.Word(j, 0, k), j + 1);
}

TEST(PdxbImageDecodingTest, FixedRowErrorsHaveTheirTexts)
{
    // Every case reads the same zero bytes and differs only in header, pixmap and the size passed
    // in.
    const std::vector<uint8_t> data(4096, 0);
    struct Case {
        const char* what;
        PdxbImageHeader header;
        int32_t pixelType, columns, rows;
        uint64_t size;
        std::string text;
    };
    // Sizes sit at the limits: three rows of 24 bytes need 72 and get 71, and format 5 needs its
    // 2048-byte curve plus one 16-byte row (2064) and gets 2063. In the second case, stored rows
    // of 40 bytes exceed the pixmap's 4 * 6 = 24.
    const Case cases[] = {
        {"format 2", Header(2, 4, 2, 24), FPixmap::PIXEL_48_RGB, 4, 2, 48,
         "ReadImageFixedLineLength() : unsupported resampling pixel type."},
        {"copied rows longer than the pixmap's", Header(0, 4, 2, 40), FPixmap::PIXEL_48_RGB, 4, 2, 80,
         "ReadImageFixedLineLength() : pixmap's rows are too small for pdxb rows"},
        {"rows beyond the data", Header(0, 4, 3, 24), FPixmap::PIXEL_48_RGB, 4, 3, 71,
         "Image section too small for its rows."},
        {"curve beyond the data", Header(5, 4, 1, 16), FPixmap::PIXEL_48S_RGB, 4, 1, 2063,
         "Image section too small for its rows."},
        {"planes wider than the row", Header(13, 9, 1, 36), FPixmap::PIXEL_48_RGB, 9, 1, 36,
         "Image rows too short for their columns."},
        {"half planes wider than the row", Header(21, 16, 1, 32), FPixmap::PIXEL_48_RGB, 16, 1, 32,
         "Image rows too short for their columns."},
        {"doubled image in a small pixmap", Header(14, 2, 2, 24), FPixmap::PIXEL_48_RGB, 4, 3, 48,
         "GetImage() : pixmap too small to receive image"},
        {"wrong pixel type", Header(9, 8, 1, 12), FPixmap::PIXEL_48_RGB, 8, 1, 12,
         "GetImage() : pixmap has incompatible pixel type"},
        {"format without a pixel type", Header(7, 1, 1, 6), FPixmap::PIXEL_48_RGB, 1, 1, 6,
         "GetImage() : pixmap has incompatible pixel type"},
    };
    for (const Case& c : cases) {
        // No spare bytes here, so each pixmap row is exactly its pixels and the size checks meet
        // the tightest pixmap.
        AnyPixmap pixmap(c.pixelType, c.columns, c.rows, 0);
        EXPECT_EQ(ReaderMessage(
                      [&] { ReadImageFixedLineLength(c.header, data.data(), c.size, pixmap.Get(), nullptr, nullptr); }),
                  c.text)
            << c.what;
    }
    // A pixmap whose rows do not start on whole 16-bit words.
    std::vector<uint8_t> memory(64);
    // Offset by one byte with a 25-byte stride, so every row starts at an odd address; 1 + 2 * 25
    // = 51 bytes fit in the 64.
    FPixmapTemplate<FPixelClass48RGB> odd(memory.data() + 1, 4, 2, 25);
    EXPECT_EQ(
        ReaderMessage([&] { ReadImageFixedLineLength(Header(13, 4, 2, 24), data.data(), 48, &odd, nullptr, nullptr); }),
        "GetImage() : pixmap rows are not aligned for its pixels");
}

// ---------------------------------------------------------------------------
// Huffman rows

namespace {

// Huffman images pass a row size of 0 in the header; rows are found through the row table inside
// the data.
bool DecodeHuffman(uint32_t format, const HuffmanImage& coded, uint32_t columns, uint32_t rows, AnyPixmap& pixmap,
                   double* progress = nullptr, const std::atomic<char>* cancel = nullptr)
{
    return ReadImageVariableLineLength(Header(format, columns, rows, 0), coded.data.data(), coded.data.size(),
                                       pixmap.Get(), progress, cancel);
}

// Format 11 with symbol 0 = "0" and 255 symbols of 9 bits: lookups take 4 bits.
std::vector<uint32_t> ShortZeroCode()
{
    // All 256 symbols get 9-bit codes except symbol 0, which gets a 1-bit code; 1/2 + 255/512
    // stays below 1, so a prefix code with these lengths exists.
    std::vector<int> lengths(256, 9);
    lengths[0] = 1;
    return CanonicalCodeWords(lengths);
}

// Each code word holds its bit length from bit 27 up and the code in the low 27 bits, so 2 << 27 |
// 1 writes the two bits "01". The padded bytes form one row, and 32 bits of codes give exactly 4
// bytes.
std::vector<uint8_t> Row(const std::vector<uint32_t>& words, const std::vector<uint16_t>& symbols)
{
    BitWriter bits;
    for (const uint16_t s : symbols)
        bits.Put(words[s] & 0x7FFFFFF, int(words[s] >> 27));
    bits.Pad(4);
    return bits.Bytes();
}

} // namespace

// Format 6 decodes 10-bit values into PIXEL_48S_RGB (6 bytes per pixel) and format 11 decodes
// 8-bit values into PIXEL_24_RGB (3 bytes per pixel). The cases vary the width from one pixel to
// 300 columns and vary the longest code the encoder may use.
TEST(PdxbImageDecodingTest, HuffmanRowsRoundTrip)
{
    std::mt19937 random(6);
    struct Case {
        uint32_t format, columns, rows;
        int maxCodeLength;
    };
    for (const Case c :
         {Case{6, 13, 7, 16}, Case{6, 1, 1, 27}, Case{6, 300, 4, 12}, Case{11, 13, 7, 16}, Case{11, 64, 3, 9}}) {
        const bool tenBit = c.format == 6;
        const int32_t type = tenBit ? FPixmap::PIXEL_48S_RGB : FPixmap::PIXEL_24_RGB;
        std::vector<uint8_t> image(size_t(c.columns) * c.rows * (tenBit ? 6 : 3));
        for (uint32_t y = 0; y < c.rows; ++y)
            for (uint32_t i = 0; i < 3 * c.columns; ++i) {
                const size_t at = size_t(y) * 3 * c.columns + i;
                if (tenBit) { // neighbours differ by at most 511 so that the curve covers them
                    // left is the same component of the pixel to the left (three samples back), or
                    // 0 at the start of a row; each step lies in -511..511.
                    const uint16_t left = i >= 3 ? uint16_t(image[2 * (at - 3)] | image[2 * (at - 3) + 1] << 8) : 0;
                    const uint16_t v = uint16_t(left + int(random() % 1023) - 511);
                    image[2 * at] = uint8_t(v);
                    image[2 * at + 1] = uint8_t(v >> 8);
                } else {
                    // Most samples fall in 100..108 and about one in seven is random, which gives
                    // uneven symbol counts and so codes of different lengths.
                    image[at] = uint8_t(random() % 7 == 0 ? random() : 100 + random() % 9);
                }
            }
        const HuffmanImage coded =
            EncodeHuffmanImage(c.format, c.columns, c.rows, image, DefaultHuffmanCurve(), c.maxCodeLength);
        AnyPixmap pixmap(type, int32_t(c.columns), int32_t(c.rows));
        double progress = 0;
        ASSERT_TRUE(DecodeHuffman(c.format, coded, c.columns, c.rows, pixmap, &progress));
        EXPECT_EQ(progress, 1.0);
        EXPECT_EQ(pixmap.Image(), image) << "format " << c.format << ", " << c.columns << " columns";
        EXPECT_TRUE(pixmap.SpareBytesUntouched());
    }
}

TEST(PdxbImageDecodingTest, RowEndingWithinALookupIsFinishedFromTheHeldBits)
{
    // 8 pixels: one 9-bit code and 23 one-bit codes, exactly 32 bits; the last
    // lookups reach past the row's bytes.
    const std::vector<uint32_t> words = ShortZeroCode();
    // 24 symbols make 8 pixels of 3 components: one 9-bit code for 5, then 23 one-bit zeros. Each
    // zero repeats the component to its left, so every pixel decodes to (5, 0, 0).
    std::vector<uint16_t> symbols(24, 0);
    symbols[0] = 5;
    const std::vector<uint8_t> row = Row(words, symbols);
    ASSERT_EQ(row.size(), 4u);
    const HuffmanImage coded = AssembleHuffmanImage(11, {}, words, {row, row});
    AnyPixmap pixmap(FPixmap::PIXEL_24_RGB, 8, 2);
    ASSERT_TRUE(DecodeHuffman(11, coded, 8, 2, pixmap));
    std::vector<uint8_t> expected;
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(), {5, 0, 0});
    EXPECT_EQ(pixmap.Image(), expected);
}

TEST(PdxbImageDecodingTest, UndecodableRowsRepeatTheRowAbove)
{
    // Codes "1" and "01" only: a row of zero bits starts no code.
    const std::vector<uint32_t> words = [] {
        std::vector<uint32_t> w(256, 0);
        w[3] = 1u << 27 | 1; // "1"
        w[4] = 2u << 27 | 1; // "01"
        return w;
    }();
    // Format 11 adds each symbol to the same component of the pixel on its left. good gives (3, 4,
    // 3) and then (3 + 3, 3 + 4, 4 + 3) = (6, 7, 7); other gives (4, 4, 4) and then (7, 7, 7).
    const std::vector<uint8_t> good = Row(words, {3, 4, 3, 3, 3, 4});
    const std::vector<uint8_t> other = Row(words, {4, 4, 4, 3, 3, 3});
    const std::vector<uint8_t> bad(4, 0);
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> rows;
        std::vector<uint8_t> expected;
    };
    // A bad or empty row repeats the row above, and a bad first row comes out as zeros rather than
    // the marker; decoding still reports success in every case.
    const Case cases[] = {
        {"middle row", {good, bad, other}, {3, 4, 3, 6, 7, 7, 3, 4, 3, 6, 7, 7, 4, 4, 4, 7, 7, 7}},
        {"first row", {bad, good, bad}, {0, 0, 0, 0, 0, 0, 3, 4, 3, 6, 7, 7, 3, 4, 3, 6, 7, 7}},
        {"empty row", {good, {}, other}, {3, 4, 3, 6, 7, 7, 3, 4, 3, 6, 7, 7, 4, 4, 4, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        const HuffmanImage coded = AssembleHuffmanImage(11, {}, words, c.rows);
        AnyPixmap pixmap(FPixmap::PIXEL_24_RGB, 2, 3);
        EXPECT_TRUE(DecodeHuffman(11, coded, 2, 3, pixmap)) << c.what;
        EXPECT_EQ(pixmap.Image(), c.expected) << c.what;
    }
}

TEST(PdxbImageDecodingTest, MalformedHuffmanDataIsRefused)
{
    const std::vector<uint32_t> words = ShortZeroCode();
    const std::vector<uint8_t> row = Row(words, std::vector<uint16_t>(6, 0));
    const HuffmanImage base = AssembleHuffmanImage(11, {}, words, {row, row, row});
    // The patched cases below rewrite bytes at table, table + 4 and table + 8, i.e. the first,
    // second and third 32-bit entries of the last 12 bytes.
    const size_t table = base.data.size() - 12; // the row table: three words at the end
    const auto patched = [&](const std::function<void(std::vector<uint8_t>&)>& patch) {
        std::vector<uint8_t> data = base.data;
        patch(data);
        return data;
    };
    // Writes v little-endian, four bytes from position at.
    const auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* what;
        uint32_t format;
        std::vector<uint8_t> data;
        std::string text;
    };
    // Each case breaks one rule. With row 1 at 2, row 0 is two bytes long, not a multiple of four.
    // Rows at 8 then 4 go backwards. One inserted byte makes the data length odd. The code word 1
    // << 27 | 2 claims 1 bit but needs 2.
    const Case cases[] = {
        {"not a Huffman format", 9, base.data,
         "ReadImageVariableLineLength: variable line length image type is not HUFFMAN!"},
        {"rows going backwards", 11, patched([&](auto& d) {
             set32(d, table + 4, 8);
             set32(d, table + 8, 4);
         }),
         "Huffman row table is corrupt."},
        {"row beyond the data", 11, patched([&](auto& d) { set32(d, table + 8, 0x10000); }),
         "Huffman row table is corrupt."},
        {"first row not at 0", 11, patched([&](auto& d) { set32(d, table, 4); }),
         "(uiFilePosNow-uiFilePosHuffDat) == pRowPtrTable[row]"},
        {"row of odd length", 11, patched([&](auto& d) { set32(d, table + 4, 2); }), "(uiReadSize&3) == 0"},
        {"data of odd length", 11, patched([&](auto& d) { d.insert(d.begin() + long(table), 0); }),
         "(uiSizeHuffData&3) == 0"},
        {"data shorter than the tables", 11, std::vector<uint8_t>(1000, 0),
         "Huffman image data too small for its tables."},
        {"code longer than its length", 11, patched([&](auto& d) { set32(d, 0, 1u << 27 | 2); }),
         "Invalid code in table"},
    };
    for (const Case& c : cases) {
        AnyPixmap pixmap(c.format == 9 ? FPixmap::PIXEL_16_MONO : FPixmap::PIXEL_24_RGB, 2, 3);
        const std::string message = ReaderMessage([&] {
            ReadImageVariableLineLength(Header(c.format, 2, 3, 0), c.data.data(), c.data.size(), pixmap.Get(), nullptr,
                                        nullptr);
        });
        // Messages are matched as substrings, and the full message is printed on failure.
        EXPECT_NE(message.find(c.text), std::string::npos) << c.what << ": " << message;
    }
}

TEST(PdxbImageDecodingTest, RandomHuffmanDataNeverReachesOutside)
{
    // Each trial overwrites six random bytes of the coded rows (from huffmanStart on) and, every
    // third trial, one byte before them. Whatever the reader throws, no row's first spare byte may
    // change.
    std::mt19937 random(9);
    std::vector<uint8_t> image(size_t(20) * 4 * 3);
    for (uint8_t& b : image)
        b = uint8_t(random());
    const HuffmanImage coded = EncodeHuffmanImage(11, 20, 4, image);
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<uint8_t> data = coded.data;
        for (int i = 0; i < 6; ++i)
            data[coded.huffmanStart + random() % (data.size() - coded.huffmanStart)] = uint8_t(random());
        if (trial % 3 == 0)
            data[random() % coded.huffmanStart] = uint8_t(random());
        AnyPixmap pixmap(FPixmap::PIXEL_24_RGB, 20, 4);
        try {
            ReadImageVariableLineLength(Header(11, 20, 4, 0), data.data(), data.size(), pixmap.Get(), nullptr, nullptr);
        } catch (const FException&) {
        }
        EXPECT_TRUE(pixmap.SpareBytesUntouched());
    }
}

TEST(PdxbImageDecodingTest, CancelStopsBetweenRowsAndWritesNothingMore)
{
    std::mt19937 random(4);
    // The cancel flag is set before decoding starts, yet one of the five rows is still decoded.
    // The reader returns false with progress 1/5 = 0.2, the first row equal to the image and every
    // later byte still the marker.
    for (const uint32_t format : {13u, 11u}) {
        const std::vector<uint8_t> image = RandomImage(format, 13, 5, random);
        AnyPixmap pixmap(PdxbPixelTypeForFormat(format), 13, 5);
        std::atomic<char> cancel{1};
        double progress = 0;
        if (format == 11) {
            EXPECT_FALSE(
                DecodeHuffman(format, EncodeHuffmanImage(format, 13, 5, image), 13, 5, pixmap, &progress, &cancel));
        } else {
            EXPECT_FALSE(DecodeFixed(EncodeFixedRows(format, 13, 5, image), format, pixmap, &progress, &cancel));
        }
        EXPECT_DOUBLE_EQ(progress, 0.2) << "format " << format;
        const std::vector<uint8_t> decoded = pixmap.Image();
        // decoded has no spare bytes, so a fifth of its size is exactly one row.
        const long rowBytes = long(decoded.size() / 5);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + rowBytes, decoded.begin())) << "format " << format;
        EXPECT_TRUE(std::all_of(decoded.begin() + rowBytes, decoded.end(), [](uint8_t b) { return b == kMarker; }))
            << "format " << format;
    }
}
