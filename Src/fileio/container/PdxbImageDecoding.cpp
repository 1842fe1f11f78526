/*
 * Decodes the container's fixed-row and Huffman variable-row image sections into a caller's
 * pixmap. A rule table indexed by pixel format gives each format's pixel type, its decoded size
 * and whether its rows are converted or copied, and CheckPdxbTargetPixmap checks the pixmap
 * against that rule before anything is written. Fixed-row decoding reads the stored rows a window
 * at a time from an FSectionBytes and either copies each row or passes it to RowConverter, which
 * unpacks 12-bit planes, sums curve deltas or converts YCbCr. Variable-row decoding takes a curve
 * and a code table from the start of the data and a row offset table from its end, then decodes
 * each row with FHuffman into running sums along the row. A row that fails repeats the row above
 * it. Both decoders report progress after each row and return false as soon as cancel is
 * requested.
 */
#include "fileio/container/PdxbImageDecoding.h"

#include "fileio/FProgress.h"
#include "fileio/container/Huffman.h"
#include "fileio/container/PdxbSectionBytes.h"
#include "foundation/FAssert.h"
#include "foundation/FByteReader.h"
#include "foundation/FException.h"
#include "foundation/FPixmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The tone curve has 1024 signed 16-bit little-endian entries, one for each 10-bit index, and
// kCurveBytes is its 2048-byte size at the start of curve-coded sections.
constexpr uint64_t kCurveEntries = 1024;
constexpr uint64_t kCurveBytes = 2 * kCurveEntries;
// The bytes of stored rows a fixed-row decode holds at once when it reads a
// section from the file: whole rows, at least one.
constexpr uint64_t kFixedRowWindowBytes = 256 * 1024;

// Throws the reader exception with a fixed text; it is noreturn, so the checks that call it need
// no return after it.
[[noreturn]] void ThrowReader(const char* text)
{
    throw FExceptionPdxbReader(text);
}

// Given to FByteReader as its overrun handler, it turns the reader's text into a message such as
// "Malformed image data: <what>."
[[noreturn]] void ThrowOverrun(const char* what)
{
    throw FExceptionPdxbReader((std::string("Malformed image data: ") + what + ".").c_str());
}

// Stores done / total as a fraction; every caller passes a total of at least one, and the
// empty-image paths pass 1 of 1.
void SetProgress(double* progress, uint64_t done, uint64_t total)
{
    StoreProgress(progress, double(done) / double(total));
}

// Assembles the value byte by byte, so it needs no alignment and gives the same result on any host
// byte order.
uint16_t LE16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the 1024 entries from the start of data; a buffer shorter than 2048 bytes reaches the
// reader's overrun handler, which throws.
std::vector<int16_t> ReadCurve(const uint8_t* data, uint64_t size)
{
    FByteReader in(data, size_t(size), ThrowOverrun);
    std::vector<int16_t> curve(kCurveEntries);
    for (int16_t& value : curve)
        value = in.I16LE();
    return curve;
}

// ---------------------------------------------------------------------------
// What each pixel format decodes to: its pixel type (0 when it has none), how
// many decoded columns and rows each stored column and row becomes, and
// whether its fixed rows go through a row converter rather than being copied.

struct FormatRule {
    // The FPixmap pixel type of the decoded image; 0 marks a format with no pixels, and
    // CheckPdxbTargetPixmap then rejects every pixmap.
    int32_t pixelType;
    // 2 for the two-by-two block formats, so an image stored with 100 columns decodes to 200.
    uint8_t columnsPerStoredColumn;
    // 2 also for formats 20 and 22, which write a top and a bottom row for each stored row while
    // keeping the stored column count.
    uint8_t rowsPerStoredRow;
    // True when RowConverter builds each decoded row; false when the stored row bytes are copied
    // into the pixmap as they are.
    bool converted;
};

// The rule for formats without pixels and for any format number past the table; its scale of 1
// still gives PdxbDecodedImageSize a size.
constexpr FormatRule kNoPixels = {0, 1, 1, false};
// Indexed by pixel format number, and the comment on each entry is its index, so entries must stay
// in order with none skipped.
constexpr FormatRule kFormatRules[] = {
    /*  0 */ {FPixmap::PIXEL_48_RGB, 1, 1, false},
    /*  1 */ {FPixmap::PIXEL_30_RGB, 1, 1, false},
    /*  2 */ {FPixmap::PIXEL_48_RGB, 1, 1, true},
    /*  3 */ {FPixmap::PIXEL_24_RGB, 1, 1, false},
    /*  4 */ {FPixmap::PIXEL_48_RGB, 1, 1, true},
    /*  5 */ {FPixmap::PIXEL_48S_RGB, 1, 1, true},
    /*  6 */ {FPixmap::PIXEL_48S_RGB, 1, 1, false},
    /*  7 */ kNoPixels,
    /*  8 */ {FPixmap::PIXEL_16_MONO, 1, 1, false},
    /*  9 */ {FPixmap::PIXEL_16_MONO, 1, 1, true},
    /* 10 */ kNoPixels,
    /* 11 */ {FPixmap::PIXEL_24_RGB, 1, 1, false},
    /* 12 */ {FPixmap::PIXEL_48_RGB, 1, 1, true},
    /* 13 */ {FPixmap::PIXEL_48_RGB, 1, 1, true},
    /* 14 */ {FPixmap::PIXEL_48_RGB, 2, 2, true},
    /* 15 */ kNoPixels,
    /* 16 */ {FPixmap::PIXEL_48_RGB, 2, 2, true},
    /* 17 */ {FPixmap::PIXEL_16_MONO, 2, 2, true},
    /* 18 */ {FPixmap::PIXEL_24_RGB, 1, 1, false},
    /* 19 */ kNoPixels,
    /* 20 */ {FPixmap::PIXEL_48_RGB, 1, 2, true},
    /* 21 */ {FPixmap::PIXEL_48_RGB, 1, 1, true},
    /* 22 */ {FPixmap::PIXEL_48_RGB, 1, 2, true},
    /* 23 */ kNoPixels,
    /* 24 */ {FPixmap::PIXEL_48_RGB, 1, 1, true},
    /* 25 */ {FPixmap::PIXEL_48_RGB, 2, 2, true},
    /* 26 */ {FPixmap::PIXEL_48_RGB, 1, 1, true},
    /* 27 */ {FPixmap::PIXEL_48_RGB, 1, 1, true},
    /* 28 */ {FPixmap::PIXEL_48_RGB, 1, 1, true},
    /* 29 */ {FPixmap::PIXEL_48S_RGB, 1, 1, false},
    /* 30 */ {FPixmap::PIXEL_48S_RGB, 1, 1, false},
};
// The table must end exactly at the Huffman M4 format, so a new format number needs its own row
// here.
static_assert(std::size(kFormatRules) == PDXB_PIXEL_HUFFMAN_M4 + 1);

const FormatRule& RuleOf(uint32_t format)
{
    // A number past the table falls back to kNoPixels instead of being used as an index.
    return format < std::size(kFormatRules) ? kFormatRules[format] : kNoPixels;
}

// ---------------------------------------------------------------------------
// Packed 12-bit samples: little-endian 32-bit words read from bit 31 down,
// three words holding eight samples.

// Bytes (whole words) that hold n samples.
uint64_t Packed12Bytes(uint64_t n)
{
    // Rounds the bit count up to whole 32-bit words: 3 samples are 36 bits, which take 2 words or
    // 8 bytes; 8 samples are 96 bits, which take 3 words or 12 bytes.
    return (n * 12 + 31) / 32 * 4;
}

// One group: eight samples from three words.
inline void Unpack12Group(const uint8_t* p, uint16_t* out)
{
    // Sample k starts 12k bits from the top of the 96-bit group w0:w1:w2. Samples 2 and 5 cross a
    // word boundary; sample 2 takes the low 8 bits of w0 and the top 4 bits of w1.
    const uint32_t w0 = LE32(p), w1 = LE32(p + 4), w2 = LE32(p + 8);
    out[0] = uint16_t(w0 >> 20);
    out[1] = uint16_t(w0 >> 8 & 0xFFF);
    out[2] = uint16_t((w0 & 0xFF) << 4 | w1 >> 28);
    out[3] = uint16_t(w1 >> 16 & 0xFFF);
    out[4] = uint16_t(w1 >> 4 & 0xFFF);
    out[5] = uint16_t((w1 & 0xF) << 8 | w2 >> 24);
    out[6] = uint16_t(w2 >> 12 & 0xFFF);
    out[7] = uint16_t(w2 & 0xFFF);
}

// Samples i.. of a last partial group (p at the group's first word): only the
// words its samples lie in are read.
void Unpack12Tail(const uint8_t* p, size_t i, size_t n, uint16_t* out)
{
    // j counts samples from the group's start while i keeps indexing out. For j = 2, bit is 24, so
    // the word is 0 and top is 24; the low 8 bits of w are shifted up 4 and the next word's top 4
    // bits come from shifting it right by 52 - 24 = 28.
    for (size_t j = 0; i < n; ++i, ++j) {
        const size_t bit = 12 * j;
        const size_t word = bit / 32;
        const size_t top = bit % 32; // position counted from bit 31
        const uint32_t w = LE32(p + 4 * word);
        // When top is at most 20, all 12 bits lie in this word; top = 20, for example, gives w &
        // 0xFFF.
        if (top <= 20)
            out[i] = uint16_t(w >> (20 - top) & 0xFFF);
        else
            out[i] = uint16_t((w << (top - 20) & 0xFFF) | LE32(p + 4 * word + 4) >> (52 - top));
    }
}

void Unpack12(const uint8_t* p, size_t n, uint16_t* out)
{
    // Whole groups are unpacked first, and the remainder goes to Unpack12Tail with p at the next
    // group; when n is a multiple of 8 the tail reads nothing.
    size_t i = 0;
    for (; i + 8 <= n; i += 8, p += 12)
        Unpack12Group(p, out + i);
    Unpack12Tail(p, i, n, out);
}

// Three packed planes of n samples each into n interleaved pixels, a group
// of eight columns at a time straight into the row.
void Unpack12Interleaved(const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t n, uint16_t* out)
{
    // Each output pixel takes three uint16 values, so out advances 24 per group of eight columns.
    size_t i = 0;
    for (; i + 8 <= n; i += 8, r += 12, g += 12, b += 12, out += 24) {
        uint16_t red[8], green[8], blue[8];
        Unpack12Group(r, red);
        Unpack12Group(g, green);
        Unpack12Group(b, blue);
        for (int k = 0; k < 8; ++k) {
            out[3 * k] = red[k];
            out[3 * k + 1] = green[k];
            out[3 * k + 2] = blue[k];
        }
    }
    // At most seven columns are left; each plane's remainder is unpacked into a small buffer and
    // then interleaved, and when none are left no words are read.
    uint16_t red[8], green[8], blue[8];
    Unpack12Tail(r, 0, n - i, red);
    Unpack12Tail(g, 0, n - i, green);
    Unpack12Tail(b, 0, n - i, blue);
    for (size_t k = 0; k < n - i; ++k) {
        out[3 * k] = red[k];
        out[3 * k + 1] = green[k];
        out[3 * k + 2] = blue[k];
    }
}

// ---------------------------------------------------------------------------
// YCbCr rows, computed in double precision as the format defines them.

uint16_t Clamp4095(double v)
{
    // Floors and then clamps to 0..4095: 4100.7 gives 4095, -3.2 gives 0 and 17.9 gives 17.
    const double f = std::floor(v);
    return f <= 0.0 ? 0 : f >= 4095.0 ? 4095 : uint16_t(f);
}

void YCbCrToRGB(double y, double cb, double cr, double yo, double co, uint16_t* rgb)
{
    // The luma offset yo and the chroma offset co are subtracted before the fixed matrix is
    // applied, and each channel is clamped to the 12-bit range.
    const double ly = 1.1644 * (y - yo);
    cb -= co;
    cr -= co;
    rgb[0] = Clamp4095(ly - 0.0001 * cb + 1.596 * cr);
    rgb[1] = Clamp4095(ly - 0.3917 * cb - 0.813 * cr);
    rgb[2] = Clamp4095(ly + 2.0173 * cb - 0.0001 * cr);
}

void YCbCr12ToRGB(uint32_t y, uint32_t cb, uint32_t cr, uint16_t* rgb)
{
    // The 12-bit offsets are the 8-bit ones times 16; y = 256 with cb = cr = 2048 gives black (0,
    // 0, 0).
    YCbCrToRGB(y, cb, cr, 256.0, 2048.0, rgb);
}

void YCbCr8ToRGB(uint32_t y, uint32_t cb, uint32_t cr, uint16_t* rgb)
{
    // The conversion runs at 8-bit offsets, then each channel is capped at 255 and multiplied by
    // 16 to reach the 12-bit scale, so 255 becomes 4080.
    YCbCrToRGB(y, cb, cr, 16.0, 128.0, rgb);
    for (int i = 0; i < 3; ++i)
        rgb[i] = uint16_t(std::min<uint16_t>(rgb[i], 255) * 16);
}

// ---------------------------------------------------------------------------
// Fixed-row formats.

// Whether a stored row of R bytes holds every sample its C columns need, with
// each plane inside its own span of the row.
bool PlanesFit(uint32_t format, uint64_t R, uint64_t C)
{
    // Rounded up, so 5 columns give 3 samples in a half-width plane.
    const uint64_t half = (C + 1) / 2; // samples of the half-width planes
    // Each case mirrors the plane offsets its RowConverter method reads, so a layout change must
    // be made in both places.
    switch (format) {
    case PDXB_PIXEL_PACKED12_RGB:
    case PDXB_PIXEL_YCBCR12_444:
        // Three packed samples per column: 10 columns are 30 samples, or 360 bits, which round up
        // to 12 words, or 48 bytes.
        return Packed12Bytes(3 * C) <= R;
    case PDXB_PIXEL_PACKED12_GREY:
        return Packed12Bytes(C) <= R;
    case PDXB_PIXEL_CURVE10_RGB:
        // One 32-bit word per column, holding three 10-bit curve indices.
        return 4 * C <= R;
    case PDXB_PIXEL_PLANES16_RGB:
        // Three planes of 16-bit samples, each spanning 2 (R / 6) bytes, the spacing Format12
        // uses.
        return 2 * C <= 2 * (R / 6);
    case PDXB_PIXEL_PLANES12_RGB:
    case PDXB_PIXEL_PLANES12_GBR:
        // Each plane spans 4 (R / 12) bytes, which keeps every plane on a whole word.
        return Packed12Bytes(C) <= 4 * (R / 12);
    case PDXB_PIXEL_PLANES16_2X2:
        // Six planes of R / 6 bytes each, holding 16-bit samples.
        return 2 * C <= R / 6;
    case PDXB_PIXEL_PLANES12_2X2:
        return Packed12Bytes(C) <= R / 6;
    case PDXB_PIXEL_GREY12_2X2:
        // Four planes of 4 (R / 16) bytes each.
        return Packed12Bytes(C) <= 4 * (R / 16);
    case PDXB_PIXEL_TWO_GREEN_HALF_BR:
        // Two full-width planes take a third each, blue the next sixth, and red whatever remains
        // (R - 2 (R / 3) - R / 6), which is more than a sixth when R is not divisible by 6.
        return Packed12Bytes(C) <= R / 3 && Packed12Bytes(half) <= R / 6 &&
               Packed12Bytes(half) <= R - 2 * (R / 3) - R / 6;
    case PDXB_PIXEL_HALF_BR:
        // The green plane takes half, blue a quarter, and red the remainder.
        return Packed12Bytes(C) <= R / 2 && Packed12Bytes(half) <= R / 4 && Packed12Bytes(half) <= R - R / 2 - R / 4;
    case PDXB_PIXEL_TWO_GREEN_FULL_BR:
        return Packed12Bytes(C) <= R / 4;
    case PDXB_PIXEL_YCBCR12_2X2:
        // Six samples per stored column: four Y for the two-by-two block, then the Cb and Cr it
        // shares.
        return Packed12Bytes(6 * C) <= R;
    case PDXB_PIXEL_YCBCR8_422:
        // Four bytes per pair of columns: Y0, Cb, Y1 and Cr.
        return 4 * half <= R;
    case PDXB_PIXEL_YCBCR12_422:
        return Packed12Bytes(4 * half) <= R;
    default:
        // Copied formats need no plane check here; ReadImageFixedLineLength compares their row
        // size with the pixmap instead.
        return true;
    }
}

// Converts one stored row into the pixmap. Scratch planes are reused across rows.
class RowConverter {
public:
    // Each scratch plane holds 6C + 8 samples, which covers Format25's six samples per column. The
    // curve is read only by Format5 and is null or empty for the other formats.
    RowConverter(const PdxbImageHeader& h, FPixmap* pixmap, const int16_t* curve)
        : m_iFormat(h.m_iPixelFormat), m_iR(h.m_iRowSize), m_iC(h.m_iColumns), m_pPixmap(pixmap), m_pCurve(curve)
    {
        for (auto& plane : m_Planes)
            plane.resize(size_t(6) * m_iC + 8);
    }

    // r is the stored row index; the two-row formats write decoded rows 2r and 2r + 1. The default
    // does nothing, because a converter is built only for converted formats.
    void Convert(const uint8_t* in, uint32_t r)
    {
        switch (m_iFormat) {
        case PDXB_PIXEL_PACKED12_RGB:
            Format4(in, r);
            break;
        case PDXB_PIXEL_CURVE10_RGB:
            Format5(in, r);
            break;
        case PDXB_PIXEL_PACKED12_GREY:
            Format9(in, r);
            break;
        case PDXB_PIXEL_PLANES16_RGB:
            Format12(in, r);
            break;
        case PDXB_PIXEL_PLANES12_RGB:
            Planes3(in, r, 0, 1, 2);
            break;
        case PDXB_PIXEL_PLANES12_GBR:
            Planes3(in, r, 2, 0, 1);
            break;
        case PDXB_PIXEL_PLANES16_2X2:
            Format14(in, r, false);
            break;
        case PDXB_PIXEL_PLANES12_2X2:
            Format14(in, r, true);
            break;
        case PDXB_PIXEL_GREY12_2X2:
            Format17(in, r);
            break;
        case PDXB_PIXEL_TWO_GREEN_HALF_BR:
            Format20(in, r);
            break;
        case PDXB_PIXEL_HALF_BR:
            Format21(in, r);
            break;
        case PDXB_PIXEL_TWO_GREEN_FULL_BR:
            Format22(in, r);
            break;
        case PDXB_PIXEL_YCBCR12_2X2:
            Format25(in, r);
            break;
        case PDXB_PIXEL_YCBCR8_422:
            Format26(in, r);
            break;
        case PDXB_PIXEL_YCBCR12_422:
            Format27(in, r);
            break;
        case PDXB_PIXEL_YCBCR12_444:
            Format28(in, r);
            break;
        default:
            break;
        }
    }

private:
    // A decoded row viewed as 16-bit samples, three per pixel.
    uint16_t* Out48(uint64_t row) const { return reinterpret_cast<uint16_t*>(m_pPixmap->GetRow(int32_t(row))); }
    // Unpacks n packed samples into scratch plane i; the returned pointer stays valid until plane
    // i is unpacked again for the next row.
    uint16_t* Plane(int i, const uint8_t* at, uint64_t n)
    {
        Unpack12(at, size_t(n), m_Planes[i].data());
        return m_Planes[i].data();
    }
    static void Put(uint16_t* out, uint64_t column, uint16_t r, uint16_t g, uint16_t b)
    {
        out[3 * column] = r;
        out[3 * column + 1] = g;
        out[3 * column + 2] = b;
    }

    // The 3C packed samples are already in red, green, blue order, so they unpack straight into
    // the row.
    void Format4(const uint8_t* in, uint32_t r) { Unpack12(in, 3 * size_t(m_iC), Out48(r)); }

    void Format5(const uint8_t* in, uint32_t r)
    {
        // Each column word holds three 10-bit curve indices (bits 29..20, 19..10 and 9..0). The
        // curve values are deltas summed along the row per channel, wrapping modulo 65536, so
        // curve values 100 and then -30 give 100 and then 70.
        int16_t* out = reinterpret_cast<int16_t*>(m_pPixmap->GetRow(int32_t(r)));
        uint16_t sum[3] = {0, 0, 0};
        for (uint64_t j = 0; j < m_iC; ++j) {
            const uint32_t word = LE32(in + 4 * j);
            sum[0] = uint16_t(sum[0] + m_pCurve[word >> 20 & 0x3FF]);
            sum[1] = uint16_t(sum[1] + m_pCurve[word >> 10 & 0x3FF]);
            sum[2] = uint16_t(sum[2] + m_pCurve[word & 0x3FF]);
            for (int k = 0; k < 3; ++k)
                out[3 * j + k] = int16_t(sum[k]);
        }
    }

    void Format9(const uint8_t* in, uint32_t r)
    {
        Unpack12(in, m_iC, reinterpret_cast<uint16_t*>(m_pPixmap->GetRow(int32_t(r))));
    }

    void Format12(const uint8_t* in, uint32_t r)
    {
        // Green starts one span after red and blue two spans after it, the layout PlanesFit
        // checks.
        const uint64_t span = 2 * (m_iR / 6);
        uint16_t* out = Out48(r);
        for (uint64_t j = 0; j < m_iC; ++j)
            Put(out, j, LE16(in + 2 * j), LE16(in + span + 2 * j), LE16(in + 2 * span + 2 * j));
    }

    // Three packed planes at 0, 4 (R / 12) and 8 (R / 12); red, green and blue
    // are planes ir, ig and ib.
    void Planes3(const uint8_t* in, uint32_t r, int ir, int ig, int ib)
    {
        const uint64_t span = 4 * (m_iR / 12);
        const uint8_t* planes[3] = {in, in + span, in + 2 * span};
        Unpack12Interleaved(planes[ir], planes[ig], planes[ib], m_iC, Out48(r));
    }

    // Six planes G0, G1, G2, G3, B, R of R / 6 bytes each; every stored pixel
    // becomes a two by two block.
    void Format14(const uint8_t* in, uint32_t r, bool packed)
    {
        // Six spans of R / 6 bytes, unpacked from 12 bits when packed is set and otherwise read as
        // raw 16-bit samples.
        const uint64_t span = m_iR / 6;
        const uint16_t* p[6];
        for (int k = 0; k < 6; ++k) {
            if (packed) {
                p[k] = Plane(k, in + k * span, m_iC);
            } else {
                for (uint64_t i = 0; i < m_iC; ++i)
                    m_Planes[k][i] = LE16(in + k * span + 2 * i);
                p[k] = m_Planes[k].data();
            }
        }
        // Stored row r fills decoded rows 2r and 2r + 1 at columns 2i and 2i + 1; the four pixels
        // share red and blue and each takes its own green plane.
        uint16_t* top = Out48(2 * uint64_t(r));
        uint16_t* bottom = Out48(2 * uint64_t(r) + 1);
        for (uint64_t i = 0; i < m_iC; ++i) {
            const uint16_t red = p[5][i], blue = p[4][i];
            Put(top, 2 * i, red, p[0][i], blue);
            Put(top, 2 * i + 1, red, p[1][i], blue);
            Put(bottom, 2 * i, red, p[2][i], blue);
            Put(bottom, 2 * i + 1, red, p[3][i], blue);
        }
    }

    void Format17(const uint8_t* in, uint32_t r)
    {
        // Four grey planes at spans of 4 (R / 16) bytes fill the two-by-two block of each stored
        // column.
        const uint64_t span = 4 * (m_iR / 16);
        const uint16_t* p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = Plane(k, in + k * span, m_iC);
        uint16_t* top = reinterpret_cast<uint16_t*>(m_pPixmap->GetRow(int32_t(2 * uint64_t(r))));
        uint16_t* bottom = reinterpret_cast<uint16_t*>(m_pPixmap->GetRow(int32_t(2 * uint64_t(r) + 1)));
        for (uint64_t i = 0; i < m_iC; ++i) {
            top[2 * i] = p[0][i];
            top[2 * i + 1] = p[1][i];
            bottom[2 * i] = p[2][i];
            bottom[2 * i + 1] = p[3][i];
        }
    }

    void Format20(const uint8_t* in, uint32_t r)
    {
        // Blue and red are half-width, so columns j and j + 1 (for even j) share the sample j / 2;
        // green plane ga goes to the top row and gb to the bottom row.
        const uint64_t third = m_iR / 3, sixth = m_iR / 6, half = (uint64_t(m_iC) + 1) / 2;
        const uint16_t* ga = Plane(0, in, m_iC);
        const uint16_t* gb = Plane(1, in + third, m_iC);
        const uint16_t* b = Plane(2, in + 2 * third, half);
        const uint16_t* red = Plane(3, in + 2 * third + sixth, half);
        uint16_t* top = Out48(2 * uint64_t(r));
        uint16_t* bottom = Out48(2 * uint64_t(r) + 1);
        for (uint64_t j = 0; j < m_iC; ++j) {
            Put(top, j, red[j / 2], ga[j], b[j / 2]);
            Put(bottom, j, red[j / 2], gb[j], b[j / 2]);
        }
    }

    void Format21(const uint8_t* in, uint32_t r)
    {
        // One full-width green plane with half-width blue and red; it writes a single decoded row.
        const uint64_t halfRow = m_iR / 2, quarter = m_iR / 4, half = (uint64_t(m_iC) + 1) / 2;
        const uint16_t* g = Plane(0, in, m_iC);
        const uint16_t* b = Plane(1, in + halfRow, half);
        const uint16_t* red = Plane(2, in + halfRow + quarter, half);
        uint16_t* out = Out48(r);
        for (uint64_t j = 0; j < m_iC; ++j)
            Put(out, j, red[j / 2], g[j], b[j / 2]);
    }

    void Format22(const uint8_t* in, uint32_t r)
    {
        // Four full-width planes in quarters of the row, with green ga on the top row, gb on the
        // bottom row, and blue and red shared by both.
        const uint64_t span = m_iR / 4;
        const uint16_t* ga = Plane(0, in, m_iC);
        const uint16_t* gb = Plane(1, in + span, m_iC);
        const uint16_t* b = Plane(2, in + 2 * span, m_iC);
        const uint16_t* red = Plane(3, in + 3 * span, m_iC);
        uint16_t* top = Out48(2 * uint64_t(r));
        uint16_t* bottom = Out48(2 * uint64_t(r) + 1);
        for (uint64_t j = 0; j < m_iC; ++j) {
            Put(top, j, red[j], ga[j], b[j]);
            Put(bottom, j, red[j], gb[j], b[j]);
        }
    }

    void Format25(const uint8_t* in, uint32_t r)
    {
        // s holds six samples per stored column: four Y for the two-by-two block, then the shared
        // Cb and Cr.
        const uint16_t* s = Plane(0, in, 6 * uint64_t(m_iC));
        uint16_t* top = Out48(2 * uint64_t(r));
        uint16_t* bottom = Out48(2 * uint64_t(r) + 1);
        for (uint64_t i = 0; i < m_iC; ++i) {
            const uint16_t* block = s + 6 * i;
            YCbCr12ToRGB(block[0], block[4], block[5], top + 6 * i);
            YCbCr12ToRGB(block[1], block[4], block[5], top + 6 * i + 3);
            YCbCr12ToRGB(block[2], block[4], block[5], bottom + 6 * i);
            YCbCr12ToRGB(block[3], block[4], block[5], bottom + 6 * i + 3);
        }
    }

    void Format26(const uint8_t* in, uint32_t r)
    {
        uint16_t* out = Out48(r);
        for (uint64_t j = 0; j < m_iC; ++j) {
            // Each pair of columns shares four bytes Y0 Cb Y1 Cr, and column j takes its Y from
            // byte 2 (j & 1); column 3, for example, reads the pair at byte 4 and its Y at byte 2
            // of that pair.
            const uint8_t* pair = in + 4 * (j / 2);
            YCbCr8ToRGB(pair[2 * (j & 1)], pair[1], pair[3], out + 3 * j);
        }
    }

    void Format27(const uint8_t* in, uint32_t r)
    {
        // The same pair layout as Format26 with 12-bit packed samples: four per pair of columns,
        // with the column count rounded up to even.
        const uint16_t* s = Plane(0, in, 4 * ((uint64_t(m_iC) + 1) / 2));
        uint16_t* out = Out48(r);
        for (uint64_t j = 0; j < m_iC; ++j) {
            const uint16_t* pair = s + 4 * (j / 2);
            YCbCr12ToRGB(pair[2 * (j & 1)], pair[1], pair[3], out + 3 * j);
        }
    }

    void Format28(const uint8_t* in, uint32_t r)
    {
        // Samples are stored as Y, Cr, Cb for each column, which is why s[3j + 2] is passed as Cb.
        const uint16_t* s = Plane(0, in, 3 * uint64_t(m_iC));
        uint16_t* out = Out48(r);
        for (uint64_t j = 0; j < m_iC; ++j)
            YCbCr12ToRGB(s[3 * j], s[3 * j + 2], s[3 * j + 1], out + 3 * j);
    }

    uint32_t m_iFormat;
    // Bytes in one stored row; the plane spans are fractions of it.
    uint64_t m_iR;
    // Stored columns, before any two-by-two scaling.
    uint32_t m_iC;
    FPixmap* m_pPixmap;
    const int16_t* m_pCurve;
    // Scratch planes reused for every row.
    std::vector<uint16_t> m_Planes[6];
};

// Bytes in one decoded row, the decoded column count times the pixel size; copied rows shorter
// than this are padded with zeros.
uint64_t DecodedRowBytes(const PdxbImageHeader& h)
{
    uint64_t columns, rows;
    PdxbDecodedImageSize(h, columns, rows);
    return columns * uint64_t(FPixelTypeBytes(PdxbPixelTypeForFormat(h.m_iPixelFormat)));
}

// ---------------------------------------------------------------------------
// Huffman rows.

// The row table plus one closing entry (the size of the Huffman data), checked
// to run upward inside the Huffman data with every row a whole number of words.
std::vector<uint32_t> ReadRowTable(const uint8_t* data, uint64_t size, uint32_t rows, uint64_t huffmanSize)
{
    // Holds rows + 1 entries, so row r spans table[r] up to table[r + 1].
    std::vector<uint32_t> table(size_t(rows) + 1);
    FByteReader in(data, size_t(size), ThrowOverrun);
    // The row offsets are the last 4 * rows bytes of the data; the caller has already checked that
    // the data holds them.
    in.Seek(size - 4 * uint64_t(rows));
    for (uint32_t r = 0; r < rows; ++r)
        table[r] = in.U32LE();
    // The closing entry makes the last row end at the end of the Huffman data.
    table[rows] = uint32_t(huffmanSize);
    // Every offset must be at most the next one, so each row has a non-negative length and, up to
    // the closing entry, lies inside the Huffman data.
    for (uint32_t r = 0; r < rows; ++r)
        if (table[r] > table[r + 1])
            ThrowReader("Huffman row table is corrupt.");
    // The first row must start at offset 0 of the Huffman data.
    if (rows > 0 && table[0] != 0)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "(uiFilePosNow-uiFilePosHuffDat) == pRowPtrTable[row]", 0, 0);
    // Each row's length must be a whole number of 32-bit words.
    for (uint32_t r = 0; r < rows; ++r)
        if (((table[r + 1] - table[r]) & 3) != 0)
            AssertionFailed(FASSERT_SOURCE, __LINE__, "(uiReadSize&3) == 0", 0, 0);
    return table;
}

// Decodes one row's symbols; false when they cannot all be had (the row is
// then concealed and its symbols are not used).
bool DecodeHuffmanRow(FHuffman& huffman, const uint8_t* bytes, uint32_t length, uint16_t* symbols, uint32_t wanted)
{
    // The first Decode pass reads the row's bytes and advances position. If symbols are still
    // missing, a second call with no bytes takes them from bits the decoder already holds.
    // DecodeFlush runs after every row before the next row is decoded.
    uint32_t position = 0, decoded = 0;
    huffman.Decode(bytes, length, position, symbols, wanted, decoded);
    if (decoded < wanted) {
        // The row's last codes may need fewer bits than a lookup reads: finish
        // them from the bits the decoder holds.
        if (wanted - decoded >= 32)
            DebugPrintf("Found 32 or more bits left over in Huffman Decode %d %d\n", int(decoded), int(wanted));
        uint32_t more = 0;
        huffman.Decode(nullptr, 0, position, symbols + decoded, wanted - decoded, more);
        decoded += more;
    }
    huffman.DecodeFlush();
    return decoded == wanted;
}

} // namespace

// Returns 0 for formats without pixels and for numbers past the table.
int32_t PdxbPixelTypeForFormat(uint32_t format)
{
    return RuleOf(format).pixelType;
}

// Format 14 stored as 100 by 50, for example, decodes to 200 by 100.
void PdxbDecodedImageSize(const PdxbImageHeader& h, uint64_t& columns, uint64_t& rows)
{
    const FormatRule& rule = RuleOf(h.m_iPixelFormat);
    columns = uint64_t(h.m_iColumns) * rule.columnsPerStoredColumn;
    rows = uint64_t(h.m_iRows) * rule.rowsPerStoredRow;
}

void CheckPdxbTargetPixmap(const PdxbImageHeader& h, const FPixmap* pixmap)
{
    uint64_t columns, rows;
    PdxbDecodedImageSize(h, columns, rows);
    // The checks run before any decoding, in order: pixmap size, pixel type, row bytes, then
    // alignment. Each failure throws, so a decoder that gets past this check can write every
    // decoded row.
    if (!pixmap || !pixmap->m_pData || pixmap->m_iColumns < 0 || pixmap->m_iRows < 0 ||
        uint64_t(pixmap->m_iColumns) < columns || uint64_t(pixmap->m_iRows) < rows)
        ThrowReader("GetImage() : pixmap too small to receive image");
    const int32_t type = PdxbPixelTypeForFormat(h.m_iPixelFormat);
    if (type == 0 || pixmap->GetPixelType() != type)
        ThrowReader("GetImage() : pixmap has incompatible pixel type");
    if (pixmap->m_iRowBytes < 0 || uint64_t(pixmap->m_iRowBytes) < columns * uint64_t(FPixelTypeBytes(type)))
        ThrowReader("GetImage() : pixmap too small to receive image");
    // The decoders write whole 16- and 32-bit words.
    const uintptr_t alignment = type == FPixmap::PIXEL_24_RGB ? 1 : type == FPixmap::PIXEL_30_RGB ? 4 : 2;
    if (reinterpret_cast<uintptr_t>(pixmap->m_pData) % alignment != 0 || uint32_t(pixmap->m_iRowBytes) % alignment != 0)
        ThrowReader("GetImage() : pixmap rows are not aligned for its pixels");
}

bool ReadImageFixedLineLength(const PdxbImageHeader& h, const uint8_t* data, uint64_t size, FPixmap* pixmap,
                              double* progress, const std::atomic<char>* cancel)
{
    // Wraps the memory in a section so the window-based decoder below handles both sources.
    FMemorySectionBytes bytes(data, size);
    return ReadImageFixedLineLength(h, bytes, pixmap, progress, cancel);
}

bool ReadImageFixedLineLength(const PdxbImageHeader& h, FSectionBytes& data, FPixmap* pixmap, double* progress,
                              const std::atomic<char>* cancel)
{
    CheckPdxbTargetPixmap(h, pixmap);
    const uint32_t format = h.m_iPixelFormat;
    const uint64_t R = h.m_iRowSize;
    const uint32_t rows = h.m_iRows;
    const uint64_t size = data.Size();
    const bool converted = RuleOf(format).converted;
    // A copied format writes R bytes into each pixmap row, so each row must hold at least R bytes.
    if (!converted && uint64_t(pixmap->m_iRowBytes) < R)
        ThrowReader("ReadImageFixedLineLength() : pixmap's rows are too small for pdxb rows");
    if (format == PDXB_PIXEL_RESAMPLED)
        ThrowReader("ReadImageFixedLineLength() : unsupported resampling pixel type.");

    // Curve-coded sections begin with the 2048-byte curve, and their rows follow it.
    const uint64_t start = format == PDXB_PIXEL_CURVE10_RGB ? kCurveBytes : 0;
    // Format 5 with 10 rows of 400 bytes, for example, needs 2048 + 4000 bytes. R = 0 is rejected
    // because the window size below divides by R.
    if (R == 0 || start + uint64_t(rows) * R > size)
        ThrowReader("Image section too small for its rows.");
    if (converted && !PlanesFit(format, R, h.m_iColumns))
        ThrowReader("Image rows too short for their columns.");

    // The scratch planes are sized by the column count; only rows that lie in the
    // data bound that count, so an image without rows allocates nothing.
    if (rows == 0) {
        SetProgress(progress, 1, 1);
        return true;
    }
    std::vector<int16_t> curve;
    if (format == PDXB_PIXEL_CURVE10_RGB) {
        uint8_t curveBytes[kCurveBytes];
        // The 2048 curve bytes come through the local buffer when the section needs a window;
        // ReadCurve throws if fewer bytes come back.
        const FByteSpan stored = data.From(0, kCurveBytes, curveBytes);
        curve = ReadCurve(stored.data, std::min<uint64_t>(stored.size, kCurveBytes));
    }
    std::optional<RowConverter> converter;
    // Built only for converted formats; curve.data() is empty for every format except the
    // curve-coded one.
    if (converted)
        converter.emplace(h, pixmap, curve.data());
    const uint64_t decodedRowBytes = DecodedRowBytes(h);

    // The rows come a window at a time: a file section is read into one small
    // window reused for the whole image, never into a block of its own size.
    const uint64_t windowRows = std::clamp<uint64_t>(kFixedRowWindowBytes / R, 1, rows);
    std::unique_ptr<uint8_t[]> window;
    // Only a section that needs a window gets a buffer; otherwise From receives a null window.
    if (data.NeedsWindow())
        window = std::make_unique_for_overwrite<uint8_t[]>(size_t(windowRows * R));
    for (uint32_t r = 0; r < rows;) {
        const uint64_t count = std::min<uint64_t>(windowRows, rows - r);
        // Row r starts at start + r * R bytes into the section.
        const FByteSpan stored = data.From(start + uint64_t(r) * R, size_t(count * R), window.get());
        // A short span throws even after the size check above.
        if (stored.size < count * R)
            ThrowReader("Image section too small for its rows.");
        // The inner loop advances r, so the outer loop needs no increment of its own.
        for (const uint8_t* in = stored.data; in < stored.data + count * R; in += R, ++r) {
            if (converted) {
                converter->Convert(in, r);
            } else {
                uint8_t* out = pixmap->GetRow(int32_t(r));
                std::memcpy(out, in, size_t(R));
                // A stored row narrower than the decoded row has its rest zeroed: R = 100 with 120
                // decoded bytes zeroes the last 20.
                if (R < decodedRowBytes)
                    std::memset(out + R, 0, size_t(decodedRowBytes - R));
            }
            SetProgress(progress, uint64_t(r) + 1, rows);
            // The caller discards a cancelled picture: the rows not reached
            // are left as they were (zeroing them would hold a large raw
            // file's cancel for most of a second on a busy machine).
            if (CancelRequested(cancel))
                return false;
        }
    }
    return true;
}

bool ReadImageVariableLineLength(const PdxbImageHeader& h, const uint8_t* data, uint64_t size, FPixmap* pixmap,
                                 double* progress, const std::atomic<char>* cancel, bool* damaged)
{
    // Only the 10-bit and 8-bit Huffman formats take this path.
    const uint32_t format = h.m_iPixelFormat;
    if (format != PDXB_PIXEL_HUFFMAN_10BIT && format != PDXB_PIXEL_HUFFMAN_8BIT)
        ThrowReader("ReadImageVariableLineLength: variable line length image type is not HUFFMAN!");
    CheckPdxbTargetPixmap(h, pixmap);

    const bool tenBit = format == PDXB_PIXEL_HUFFMAN_10BIT;
    const int bits = tenBit ? 10 : 8;
    const uint64_t codeWords = uint64_t(1) << bits;
    const uint64_t curveBytes = tenBit ? kCurveBytes : 0;
    const uint32_t rows = h.m_iRows;
    const uint64_t columns = h.m_iColumns;
    // The layout is the curve (10-bit only), then 2^bits code words, then the Huffman data, and
    // last the row table. The 10-bit format with 100 rows, for example, has 2048 + 4096 + 400 =
    // 6544 fixed bytes.
    const uint64_t fixedBytes = curveBytes + 4 * codeWords + 4 * uint64_t(rows);
    if (fixedBytes > size)
        ThrowReader("Huffman image data too small for its tables.");
    const uint64_t huffmanSize = size - fixedBytes;
    // The Huffman data must be whole 32-bit words.
    if ((huffmanSize & 3) != 0)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "(uiSizeHuffData&3) == 0", 0, 0);
    // The row table holds 32-bit offsets, so the Huffman data must fit in that range.
    if (huffmanSize > UINT32_MAX)
        ThrowReader("Huffman image data too large.");
    // The row table is read before the empty-image return, so a corrupt table still throws.
    const std::vector<uint32_t> rowTable = ReadRowTable(data, size, rows, huffmanSize);
    if (rows == 0) { // the symbol buffer is sized by the columns, which nothing bounds without rows
        SetProgress(progress, 1, 1);
        return true;
    }

    const std::vector<int16_t> curve = tenBit ? ReadCurve(data, size) : std::vector<int16_t>();
    FByteReader codeTable(data, size_t(size), ThrowOverrun);
    codeTable.Seek(curveBytes);
    std::vector<uint32_t> words(codeWords);
    for (uint32_t& word : words)
        word = codeTable.U32LE();
    // The decoder is reset before the table is set and before the first row is decoded.
    FHuffman huffman(bits);
    huffman.DecodeReset();
    huffman.SetTable(words.data(), uint32_t(codeWords));

    const uint8_t* huffmanData = data + curveBytes + 4 * codeWords;
    // Three symbols per column, one per channel; the symbol buffer has one spare entry.
    const uint32_t wanted = uint32_t(3 * columns);
    std::vector<uint16_t> symbols(size_t(wanted) + 1);
    // One decoded row's bytes, 6 per pixel for the 16-bit format and 3 for the 8-bit one, the
    // amount the concealment below writes.
    const uint64_t rowBytes = columns * uint64_t(tenBit ? 6 : 3);
    for (uint32_t r = 0; r < rows; ++r) {
        bool complete;
        try {
            // Any FException while decoding a row marks the row incomplete instead of ending the
            // image.
            complete = DecodeHuffmanRow(huffman, huffmanData + rowTable[r], rowTable[r + 1] - rowTable[r],
                                        symbols.data(), wanted);
        } catch (const FException&) {
            complete = false;
        }
        uint8_t* out = pixmap->GetRow(int32_t(r));
        if (complete && tenBit) {
            int16_t* pixels = reinterpret_cast<int16_t*>(out);
            // Symbols index the curve, and each channel sums the curve values along the row modulo
            // 65536: curve values 500, 20 and -10 give 500, 520 and 510.
            uint16_t sum[3] = {0, 0, 0};
            for (uint32_t i = 0; i < wanted; i += 3) {
                sum[0] = uint16_t(sum[0] + curve[symbols[i]]);
                sum[1] = uint16_t(sum[1] + curve[symbols[i + 1]]);
                sum[2] = uint16_t(sum[2] + curve[symbols[i + 2]]);
                pixels[i] = int16_t(sum[0]);
                pixels[i + 1] = int16_t(sum[1]);
                pixels[i + 2] = int16_t(sum[2]);
            }
        } else if (complete) {
            // Symbols are the deltas themselves, summed modulo 256: 250 and then 10 give 250 and
            // then 4.
            uint8_t sum[3] = {0, 0, 0};
            for (uint32_t i = 0; i < wanted; i += 3) {
                sum[0] = uint8_t(sum[0] + symbols[i]);
                sum[1] = uint8_t(sum[1] + symbols[i + 1]);
                sum[2] = uint8_t(sum[2] + symbols[i + 2]);
                out[i] = sum[0];
                out[i + 1] = sum[1];
                out[i + 2] = sum[2];
            }
        } else {
            // A row that cannot be decoded repeats the row above; the first
            // row has none and stays black.
            DebugPrintf("ReadImageVariableLineLength: row %u cannot be decoded\n", r);
            // The damaged flag is only ever set, never cleared, so it reports whether any row
            // failed.
            if (damaged)
                *damaged = true;
            // Row 0 has no row above it, so it is zeroed.
            if (r == 0)
                std::memset(out, 0, size_t(rowBytes));
            else
                std::memcpy(out, pixmap->GetRow(int32_t(r - 1)), size_t(rowBytes));
            try {
                // Flushing after a failed row drops the decoder's leftover bits before the next
                // row.
                huffman.DecodeFlush();
            } catch (const FExceptionHuffman&) {
                // Not decoding yet: there are no spare bits to clear.
            }
        }
        // Progress counts the rows finished out of all rows, so the last row reports 1.
        SetProgress(progress, uint64_t(r) + 1, rows);
        if (CancelRequested(cancel))
            return false; // the rows not reached left as they were
    }
    return true;
}
