/*
 * Pins each pixel class to its byte size at compile time, packs and unpacks the two converting
 * pixel classes, and derives pixel and row byte counts from a pixel type code. MapFPixmapHeader
 * validates a type code and memory, then placement-constructs the matching typed header in caller
 * memory, which every type can share because all headers have one size. FIHistogram::Compute
 * counts red, green, blue and luma values over a display-layout pixmap.
 */
#include "foundation/FPixmap.h"

#include <algorithm>
#include <limits>
#include <new>

#include "foundation/FException.h"
#include "foundation/FValueTypes.h"

// Each size equals what FPixelTypeBytes returns for the matching code, so a row of N pixels is N
// times that many bytes for both.
static_assert(sizeof(FPixelClass8Mono) == 1 && sizeof(FPixelClass12Mono) == 2 && sizeof(FPixelClass16Mono) == 2 &&
              sizeof(FPixelClass16SMono) == 2 && sizeof(FPixelClass32Mono) == 4);
static_assert(sizeof(FPixelClass24BGR) == 3 && sizeof(FPixelClass24RGB) == 3);
static_assert(sizeof(FPixelClass30RGBL) == 4 && sizeof(FPixelClass30BGRL) == 4 && sizeof(FPixelClass30RGB) == 4);
static_assert(sizeof(FPixelClass32ARGB) == 4 && sizeof(FPixelClass32ABGR) == 4 && sizeof(FPixelClass32BGRA) == 4 &&
              sizeof(FPixelClass32RGBA) == 4);
static_assert(sizeof(FPixelClass48RGB) == 6 && sizeof(FPixelClass48SRGB) == 6 && sizeof(FPixelClass48BGR) == 6);
static_assert(sizeof(FPixelClassFlt32RGB) == 12 && sizeof(FPixelClassFlt32Mono) == 4);

// Cache blocks carry a header per pixmap of whatever type; one size must fit all.
static_assert(sizeof(FPixmapTemplate<FPixelClass8Mono>) == sizeof(FPixmap) &&
              sizeof(FPixmapTemplate<FPixelClass48SRGB>) == sizeof(FPixmap) &&
              sizeof(FPixmap_Display) == sizeof(FPixmap));

// Each 11-bit channel keeps its top 8 bits in bytes 0..2; red's low 3 bits sit at 29..31, green's
// at 26..28 and blue's bits 1..2 at 24..25. Red 2047 reads back as (255 << 3) | 7 = 2047; blue's
// lowest bit is not stored, so blue 2047 reads back as 2046.
FPixelClass30RGBL::operator FIntTriple() const
{
    return FIntTriple(static_cast<int>((word & 0xFF) << 3 | word >> 29),
                      static_cast<int>(((word >> 8) & 0xFF) << 3 | ((word >> 26) & 7)),
                      static_cast<int>(((word >> 16) & 0xFF) << 3 | ((word >> 24) & 3) << 1));
}

FPixelClass30RGBL& FPixelClass30RGBL::operator=(const FIntTriple& rgb)
{
    // Masking to 11 bits first means 2048 stores as 0 and negative values wrap into range.
    const uint32_t r = static_cast<uint32_t>(rgb.r) & 2047;
    const uint32_t g = static_cast<uint32_t>(rgb.g) & 2047;
    const uint32_t b = static_cast<uint32_t>(rgb.b) & 2047;
    word = (r >> 3) | (g >> 3) << 8 | (b >> 3) << 16 | ((b >> 1) & 3) << 24 | (g & 7) << 26 | (r & 7) << 29;
    return *this;
}

FPixelClass48SRGB::operator FIntTriple() const
{
    return FIntTriple(r, g, b);
}

FPixelClass48SRGB& FPixelClass48SRGB::operator=(const FIntTriple& rgb)
{
    // The casts keep only the low 16 bits of values outside the int16_t range.
    r = static_cast<int16_t>(rgb.r);
    g = static_cast<int16_t>(rgb.g);
    b = static_cast<int16_t>(rgb.b);
    return *this;
}

// 0 marks an unknown code, which GetFPixmapSizes treats as an error.
int32_t FPixelTypeBytes(int32_t pixelType)
{
    switch (pixelType) {
    case FPixmap::PIXEL_8_MONO:
        return 1;
    case FPixmap::PIXEL_12_MONO:
    case FPixmap::PIXEL_16_MONO:
    case FPixmap::PIXEL_16S_MONO:
        return 2;
    case FPixmap::PIXEL_24_BGR:
    case FPixmap::PIXEL_24_RGB:
        return 3;
    case FPixmap::PIXEL_32_MONO:
    case FPixmap::PIXEL_30_RGBL:
    case FPixmap::PIXEL_30_BGRL:
    case FPixmap::PIXEL_30_RGB:
    case FPixmap::PIXEL_32_ARGB:
    case FPixmap::PIXEL_32_ABGR:
    case FPixmap::PIXEL_32_BGRA:
    case FPixmap::PIXEL_32_RGBA:
    case FPixmap::PIXEL_FLT32_MONO:
        return 4;
    case FPixmap::PIXEL_48_RGB:
    case FPixmap::PIXEL_48S_RGB:
    case FPixmap::PIXEL_48_BGR:
        return 6;
    case FPixmap::PIXEL_FLT32_RGB:
        return 12;
    default:
        return 0;
    }
}

int32_t FPixmapDefaultRowBytes(int32_t columns, int32_t bytesPerPixel)
{
    // Unpadded and computed in 64 bits: 3000 columns of 6 bytes give 18000. Negative columns or a
    // row beyond INT32_MAX throw.
    const int64_t rowBytes = static_cast<int64_t>(columns) * bytesPerPixel;
    if (columns < 0 || rowBytes > std::numeric_limits<int32_t>::max())
        throw FExceptionPixmap("FPixmap: the row is too long.");
    return static_cast<int32_t>(rowBytes);
}

void GetFPixmapSizes(int32_t pixelType, int32_t columns, int32_t /*rows*/, int32_t& headerSize, int32_t& rowBytes)
{
    // Only codes up to PIXEL_48_BGR that have a byte size are accepted.
    const int32_t bytesPerPixel = pixelType <= FPixmap::PIXEL_48_BGR ? FPixelTypeBytes(pixelType) : 0;
    if (bytesPerPixel == 0)
        throw FException("GetFPixmapSizes: unknown pixmap type.");
    // Rows are padded to a multiple of 4 bytes: 5 columns of 3 bytes give (15 + 3) / 4 * 4 = 16.
    const int64_t rounded = (static_cast<int64_t>(columns) * bytesPerPixel + 3) / 4 * 4;
    if (columns < 0 || rounded > std::numeric_limits<int32_t>::max())
        throw FException("GetFPixmapSizes: the row is too long.");
    // One header size serves every type, which the static_assert above guarantees; rows play no
    // part in either result.
    headerSize = static_cast<int32_t>(sizeof(FPixmap_Display));
    rowBytes = static_cast<int32_t>(rounded);
}

namespace {

template <class PixelClass>
FPixmap* BuildHeader(void* memory, int32_t columns, int32_t rows, int32_t rowBytes, void* data)
{
    return new (memory) FPixmapTemplate<PixelClass>(data, columns, rows, rowBytes);
}

} // namespace

FPixmap* MapFPixmapHeader(void* memory, int32_t pixelType, int32_t columns, int32_t rows, int32_t rowBytes, void* data)
{
    // Checked before anything is built, so a bad call leaves the memory untouched.
    if (pixelType < FPixmap::PIXEL_8_MONO || pixelType > FPixmap::PIXEL_48_BGR)
        throw FException("MapFPixmapHeader: unknown pixmap type.");
    if (memory == nullptr || reinterpret_cast<uintptr_t>(memory) % alignof(FPixmap_Display) != 0)
        throw FException("MapFPixmapHeader: the header memory is missing or misaligned.");
    // Zero asks for unpadded rows, unlike the multiples of 4 that GetFPixmapSizes gives.
    if (rowBytes == 0)
        rowBytes = FPixmapDefaultRowBytes(columns, FPixelTypeBytes(pixelType));

    // The header is built in the caller's memory, which must hold sizeof(FPixmap_Display) bytes;
    // data is passed to the header's constructor unchanged.
    switch (pixelType) {
    case FPixmap::PIXEL_8_MONO:
        return BuildHeader<FPixelClass8Mono>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_12_MONO:
        return BuildHeader<FPixelClass12Mono>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_16_MONO:
        return BuildHeader<FPixelClass16Mono>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_16S_MONO:
        return BuildHeader<FPixelClass16SMono>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_32_MONO:
        return BuildHeader<FPixelClass32Mono>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_24_BGR:
        return BuildHeader<FPixelClass24BGR>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_24_RGB:
        return BuildHeader<FPixelClass24RGB>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_30_RGBL:
        return BuildHeader<FPixelClass30RGBL>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_30_BGRL:
        return BuildHeader<FPixelClass30BGRL>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_30_RGB:
        return BuildHeader<FPixelClass30RGB>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_32_ARGB:
        return BuildHeader<FPixelClass32ARGB>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_32_ABGR:
        return BuildHeader<FPixelClass32ABGR>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_32_BGRA:
        // The display layout gets its own class rather than the template.
        return new (memory) FPixmap_Display(data, columns, rows, rowBytes);
    case FPixmap::PIXEL_32_RGBA:
        return BuildHeader<FPixelClass32RGBA>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_48_RGB:
        return BuildHeader<FPixelClass48RGB>(memory, columns, rows, rowBytes, data);
    case FPixmap::PIXEL_48S_RGB:
        return BuildHeader<FPixelClass48SRGB>(memory, columns, rows, rowBytes, data);
    default: // FPixmap::PIXEL_48_BGR, the only code left
        return BuildHeader<FPixelClass48BGR>(memory, columns, rows, rowBytes, data);
    }
}

// ---------------------------------------------------------------------------

FIHistogram::FIHistogram() : m_aCounts{}, m_aiLuma{}, m_iTotal(0) {}

FIHistogram::~FIHistogram() = default;

namespace {

// The luma weights as per-value products, summed in the same order as the
// straight formula, so every bin index is bit-identical to it.
struct LumaWeights {
    double r[256], g[256], b[256];
    LumaWeights()
    {
        for (int v = 0; v < 256; ++v) {
            g[v] = 0.55 * v;
            r[v] = 0.30 * v;
            b[v] = 0.15 * v;
        }
    }
};

} // namespace

// Counts per value of red, green and blue and per luma bin, plus the pixel total. When the pixmap
// is refused, the previous results stay as they were.
void FIHistogram::Compute(const FPixmap* pixmap)
{
    // Only the display layout (B, G, R, A) can be counted; reading 4 bytes per
    // pixel of any narrower type would run past its rows.
    if (pixmap == nullptr || pixmap->GetPixelType() != FPixmap::PIXEL_32_BGRA)
        return;

    // Built on the first call and shared by every later one.
    static const LumaWeights weights;
    m_aCounts.fill(FIHistogramCount{0, 0, 0});
    m_aiLuma.fill(0);
    // Negative dimensions clamp to zero, leaving all counts and the total at 0.
    const int32_t columns = std::max(pixmap->m_iColumns, 0);
    const int32_t rows = std::max(pixmap->GetRows(), 0);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* pixel = pixmap->GetRow(y);
        for (int32_t x = 0; x < columns; ++x, pixel += 4) {
            const uint8_t b = pixel[0], g = pixel[1], r = pixel[2];
            ++m_aCounts[r].R;
            ++m_aCounts[g].G;
            ++m_aCounts[b].B;
            // Luma is 0.55 G + 0.30 R + 0.15 B rounded half up: white gives 140.25 + 76.5 + 38.25
            // + 0.5 = 255.5, bin 255. The min keeps any rounding above 255 inside the 256 bins.
            const int luma = static_cast<int>(weights.g[g] + weights.r[r] + weights.b[b] + 0.5);
            ++m_aiLuma[std::min(luma, 255)];
        }
    }
    // The product is formed in 64 bits, then stored in 32.
    m_iTotal = static_cast<int32_t>(static_cast<int64_t>(rows) * columns);
}
