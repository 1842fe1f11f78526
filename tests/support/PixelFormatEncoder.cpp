/*
 * Turns decoded test images into the stored rows of fixed-row formats chosen by number. Both
 * public encoders first run Prepare, which applies StoredSize, takes MinimalRowSize when rowSize
 * is 0, and rejects a row size that Fits refuses. Planes then splits a row of that size into byte
 * spans. Each stored row is built zeroed, filled plane by plane through WritePlane (12-bit packing
 * via Pack12, or little-endian 16-bit samples) or by direct byte writes, and appended to the
 * result's data. Decoded reads the input as little-endian 16-bit components; format 5 alone puts a
 * curve before the rows and stores curve indices.
 */
#include "support/PixelFormatEncoder.h"

#include <cstring>
#include <map>
#include <stdexcept>

namespace testsupport {

namespace {

// In these formats the stored row is the decoded pixel bytes copied unchanged, so the row size
// only needs C times the pixel size.
bool IsCopied(uint32_t format)
{
    return format == 0 || format == 1 || format == 3 || format == 8 || format == 29;
}

// Bytes per decoded pixel; formats not listed, including 0 and 29, take 6, three 16-bit components
// as Decoded reads them.
uint32_t PixelBytes(uint32_t format)
{
    switch (format) {
    case 1:
        return 4;
    case 3:
        return 3;
    case 8:
    case 9:
    case 17:
        return 2;
    default:
        return 6;
    }
}

// Byte offsets and sample counts of the planes of a stored row.
struct PlaneSpan {
    // offset and span are bytes within the row; samples counts 12-bit or 16-bit samples, except
    // for format 26, where Planes gives a byte count.
    uint64_t offset, span, samples;
    bool packed;
};

// Plane sizes come from R alone, rounded down to each format's alignment, and the last plane takes
// whatever remains. Formats not listed get no planes.
std::vector<PlaneSpan> Planes(uint32_t format, uint64_t R, uint64_t C)
{
    const uint64_t half = (C + 1) / 2;
    switch (format) {
    case 4:
        return {{0, R, 3 * C, true}};
    case 28:
        return {{0, R, 3 * C, true}};
    case 9:
        return {{0, R, C, true}};
    case 5:
        return {{0, R, C, false}}; // one 32-bit word per pixel: checked below
    case 12: {
        // Even-sized 16-bit planes: R 60 gives p 20, so planes start at 0, 20 and 40, each 20
        // bytes, which holds 10 samples.
        const uint64_t p = 2 * (R / 6);
        return {{0, p, C, false}, {p, p, C, false}, {2 * p, R - 2 * p, C, false}};
    }
    case 13:
    case 24: {
        // Packed planes start on 4-byte words: R 100 gives p 32, so planes start at 0, 32 and 64
        // with 32, 32 and 36 bytes.
        const uint64_t p = 4 * (R / 12);
        return {{0, p, C, true}, {p, p, C, true}, {2 * p, R - 2 * p, C, true}};
    }
    case 14:
    case 16: {
        const uint64_t p = R / 6;
        std::vector<PlaneSpan> planes;
        for (uint64_t k = 0; k < 6; ++k)
            planes.push_back({k * p, p, C, format == 16});
        return planes;
    }
    case 17: {
        const uint64_t p = 4 * (R / 16);
        std::vector<PlaneSpan> planes;
        for (uint64_t k = 0; k < 4; ++k)
            planes.push_back({k * p, p, C, true});
        return planes;
    }
    case 20: {
        // Two full-width green planes of a third each, then blue and red planes of a sixth and the
        // rest. These have half = (C + 1) / 2 samples, so an odd width keeps its last column's
        // chroma.
        const uint64_t t = R / 3, s = R / 6;
        return {{0, t, C, true}, {t, t, C, true}, {2 * t, s, half, true}, {2 * t + s, R - 2 * t - s, half, true}};
    }
    case 21: {
        const uint64_t h = R / 2, q = R / 4;
        return {{0, h, C, true}, {h, q, half, true}, {h + q, R - h - q, half, true}};
    }
    case 22: {
        const uint64_t q = R / 4;
        return {{0, q, C, true}, {q, q, C, true}, {2 * q, q, C, true}, {3 * q, R - 3 * q, C, true}};
    }
    case 25:
        return {{0, R, 6 * C, true}};
    case 26:
        return {{0, R, 4 * half, false}}; // bytes
    case 27:
        return {{0, R, 4 * half, true}};
    default:
        return {};
    }
}

// Checks whether a row of R bytes holds C stored columns; a packed plane needs Packed12Size bytes,
// otherwise 2 per sample. Format 4 with C 10 has 30 samples that need 48 bytes, so R must be at
// least 48.
bool Fits(uint32_t format, uint64_t R, uint64_t C)
{
    if (IsCopied(format))
        return R >= C * PixelBytes(format);
    // Format 5 takes one 32-bit word per pixel, and format 26 takes 4 bytes per pair of columns.
    if (format == 5)
        return R >= 4 * C;
    if (format == 26)
        return R >= 4 * ((C + 1) / 2);
    for (const PlaneSpan& plane : Planes(format, R, C)) {
        const uint64_t need = plane.packed ? Packed12Size(plane.samples) : 2 * plane.samples;
        if (need > plane.span)
            return false;
    }
    return true;
}

void Put16(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

// Relies on Fits having accepted the plane: a packed plane fills Packed12Size bytes from its
// offset, an unpacked one 2 bytes per sample.
void WritePlane(std::vector<uint8_t>& row, const PlaneSpan& plane, const std::vector<uint16_t>& samples)
{
    if (plane.packed) {
        const std::vector<uint8_t> bytes = Pack12(samples);
        std::memcpy(row.data() + plane.offset, bytes.data(), bytes.size());
    } else {
        for (size_t i = 0; i < samples.size(); ++i)
            Put16(row.data() + plane.offset + 2 * i, samples[i]);
    }
}

// Reads component k (0 red, 1 green, 2 blue) of a 48-bit pixel, or the grey value (k ignored).
class Decoded {
public:
    // Keeps only a reference to the pixel bytes, so the vector must outlive the object; `bytes` is
    // the pixel stride from PixelBytes.
    Decoded(const std::vector<uint8_t>& pixels, uint32_t columns, uint32_t bytes)
        : m_Pixels(pixels), m_iColumns(columns), m_iBytes(bytes)
    {
    }
    uint16_t At(uint64_t row, uint64_t column, int k = 0) const
    {
        // The pixel starts at (row * columns + column) * bytes and the component 2k bytes further
        // on: with 4 columns of 6 bytes, row 1, column 2, component 1 starts at 38.
        const uint8_t* p = m_Pixels.data() + (row * m_iColumns + column) * m_iBytes + 2 * uint64_t(k);
        return uint16_t(p[0] | p[1] << 8);
    }

private:
    const std::vector<uint8_t>& m_Pixels;
    uint32_t m_iColumns;
    uint32_t m_iBytes;
};

// This shared first step means a given rowSize that is too small throws here, before any row is
// written.
FixedRows Prepare(uint32_t format, uint32_t decodedColumns, uint32_t decodedRows, uint32_t rowSize)
{
    FixedRows out;
    StoredSize(format, decodedColumns, decodedRows, out.columns, out.rows);
    out.rowSize = rowSize ? rowSize : MinimalRowSize(format, out.columns);
    if (!Fits(format, out.rowSize, out.columns))
        throw std::invalid_argument("row size too small for the planes");
    return out;
}

} // namespace

uint64_t Packed12Size(uint64_t n)
{
    // Rounds 12n bits up to whole 32-bit words: 8 samples give 96 bits, or 12 bytes; a single
    // sample still takes 4 bytes.
    return (n * 12 + 31) / 32 * 4;
}

std::vector<uint8_t> Pack12(const std::vector<uint16_t>& samples)
{
    std::vector<uint8_t> bytes(size_t(Packed12Size(samples.size())), 0);
    uint8_t* out = bytes.data();
    const auto putWord = [&out](uint32_t word) {
        for (int i = 0; i < 4; ++i)
            *out++ = uint8_t(word >> (8 * i));
    };
    // The stream's bits not yet in a word: the lowest `count` of `pending`, the first highest.
    uint64_t pending = 0;
    int count = 0;
    for (const uint16_t sample : samples) {
        // Only the lowest `count` bits matter; older bits shifted higher are dropped by the 32-bit
        // casts.
        pending = pending << 12 | (sample & 0xFFFu);
        count += 12;
        if (count >= 32) {
            count -= 32;
            // For samples 0xABC, 0xDEF and 0x123, the third brings count to 36. The word is the
            // top 32 of those bits, 0xABCDEF12, written as bytes 12 EF CD AB, and the low 4 bits
            // (value 3) stay pending.
            putWord(uint32_t(pending >> count));
        }
    }
    if (count > 0)
        putWord(uint32_t(pending << (32 - count)));
    return bytes;
}

void StoredSize(uint32_t format, uint32_t decodedColumns, uint32_t decodedRows, uint32_t& columns, uint32_t& rows)
{
    columns = decodedColumns;
    rows = decodedRows;
    if (format == 14 || format == 16 || format == 17 || format == 25) {
        // Integer halving drops an odd last column or row.
        columns /= 2;
        rows /= 2;
    } else if (format == 20 || format == 22) {
        rows /= 2;
    }
}

uint32_t MinimalRowSize(uint32_t format, uint32_t columns)
{
    uint32_t R = 1;
    // Searches upward from 1 for the first size Fits accepts; a format with no planes and no
    // special case accepts 1 at once.
    while (!Fits(format, R, columns))
        ++R;
    return R;
}

FixedRows EncodeFixedRows(uint32_t format, uint32_t decodedColumns, uint32_t decodedRows,
                          const std::vector<uint8_t>& pixels, uint32_t rowSize, const std::vector<int16_t>& curve)
{
    const uint32_t bytes = PixelBytes(format);
    // The decoded pixels must be exactly columns × rows × PixelBytes bytes, with no padding
    // between rows.
    if (pixels.size() != size_t(decodedColumns) * decodedRows * bytes)
        throw std::invalid_argument("pixel bytes do not match the size");
    FixedRows out = Prepare(format, decodedColumns, decodedRows, rowSize);
    const uint64_t R = out.rowSize, C = out.columns;
    const Decoded image(pixels, decodedColumns, bytes);

    std::map<uint16_t, uint32_t> indexOf;
    // The curve's 1024 values go ahead of the rows as little-endian 16-bit words (2048 bytes).
    // Each value maps to its index, and emplace keeps the first index of a repeated value.
    if (format == 5) {
        if (curve.size() != 1024)
            throw std::invalid_argument("format 5 needs a curve of 1024 values");
        for (uint32_t i = 0; i < 1024; ++i) {
            indexOf.emplace(uint16_t(curve[i]), i);
            out.data.push_back(uint8_t(curve[i]));
            out.data.push_back(uint8_t(uint16_t(curve[i]) >> 8));
        }
    }

    const std::vector<PlaneSpan> planes = Planes(format, R, C);
    out.data.reserve(out.data.size() + size_t(R) * out.rows);
    for (uint32_t r = 0; r < out.rows; ++r) {
        // Each stored row starts zeroed, so bytes that no plane covers stay 0.
        std::vector<uint8_t> row(size_t(R), 0);
        // plane(p, f) calls f with each sample's position in plane p, up to that plane's sample
        // count, then writes the plane into the row.
        const auto plane = [&](size_t p, auto&& sample) {
            std::vector<uint16_t> samples(size_t(planes[p].samples));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = sample(uint64_t(i));
            WritePlane(row, planes[p], samples);
        };
        switch (format) {
        case 0:
        case 1:
        case 3:
        case 8:
        case 29:
            // Copied formats take the first C * bytes of the decoded row; stored and decoded
            // columns are equal for them.
            std::memcpy(row.data(), pixels.data() + size_t(r) * C * bytes, size_t(C * bytes));
            break;
        case 4:
            // Red, green and blue are interleaved per pixel: sample i is component i % 3 of column
            // i / 3.
            plane(0, [&](uint64_t i) { return image.At(r, i / 3, int(i % 3)); });
            break;
        case 9:
            plane(0, [&](uint64_t i) { return image.At(r, i); });
            break;
        case 5: {
            uint16_t previous[3] = {0, 0, 0};
            for (uint64_t j = 0; j < C; ++j) {
                uint32_t word = 0;
                for (int k = 0; k < 3; ++k) {
                    const uint16_t value = image.At(r, j, k);
                    // Each component stores the curve index of its difference from the same
                    // component of the previous pixel, modulo 65536, starting from 0: red 100
                    // after 0 needs 100 on the curve.
                    const auto found = indexOf.find(uint16_t(value - previous[k]));
                    if (found == indexOf.end())
                        throw std::invalid_argument("difference is not on the curve");
                    // The indices take 10 bits each: red at bits 20 to 29, green at 10 to 19, blue
                    // at 0 to 9. The word is written little-endian at byte 4j.
                    word |= found->second << (20 - 10 * k);
                    previous[k] = value;
                }
                for (int i = 0; i < 4; ++i)
                    row[size_t(4 * j) + size_t(i)] = uint8_t(word >> (8 * i));
            }
            break;
        }
        case 12:
        case 13:
            for (int k = 0; k < 3; ++k)
                plane(size_t(k), [&](uint64_t i) { return image.At(r, i, k); });
            break;
        case 24: {
            const int order[3] = {1, 2, 0}; // planes G, B, R
            for (int p = 0; p < 3; ++p)
                plane(size_t(p), [&](uint64_t i) { return image.At(r, i, order[p]); });
            break;
        }
        // Stored row r covers decoded rows 2r and 2r + 1; in block column i, p / 2 picks the row
        // and p % 2 picks the column.
        case 14:
        case 16: {
            // G0, G1, G2, G3 from the block's four pixels; B and R from its first.
            for (int p = 0; p < 4; ++p)
                plane(size_t(p), [&](uint64_t i) { return image.At(2 * r + p / 2, 2 * i + p % 2, 1); });
            plane(4, [&](uint64_t i) { return image.At(2 * r, 2 * i, 2); });
            plane(5, [&](uint64_t i) { return image.At(2 * r, 2 * i, 0); });
            break;
        }
        // Uses the same block layout for grey: four planes, one for each pixel of a 2 by 2 block.
        case 17:
            for (int p = 0; p < 4; ++p)
                plane(size_t(p), [&](uint64_t i) { return image.At(2 * r + p / 2, 2 * i + p % 2); });
            break;
        case 20:
            // Green comes from decoded rows 2r and 2r + 1 at full width; blue and red come only
            // from the even columns of the upper row.
            plane(0, [&](uint64_t j) { return image.At(2 * r, j, 1); });
            plane(1, [&](uint64_t j) { return image.At(2 * r + 1, j, 1); });
            plane(2, [&](uint64_t m) { return image.At(2 * r, 2 * m, 2); });
            plane(3, [&](uint64_t m) { return image.At(2 * r, 2 * m, 0); });
            break;
        case 21:
            // One decoded row per stored row, with blue and red taken from its even columns.
            plane(0, [&](uint64_t j) { return image.At(r, j, 1); });
            plane(1, [&](uint64_t m) { return image.At(r, 2 * m, 2); });
            plane(2, [&](uint64_t m) { return image.At(r, 2 * m, 0); });
            break;
        case 22:
            // Blue and red are full width but come only from the upper of the two decoded rows.
            plane(0, [&](uint64_t j) { return image.At(2 * r, j, 1); });
            plane(1, [&](uint64_t j) { return image.At(2 * r + 1, j, 1); });
            plane(2, [&](uint64_t j) { return image.At(2 * r, j, 2); });
            plane(3, [&](uint64_t j) { return image.At(2 * r, j, 0); });
            break;
        default:
            throw std::invalid_argument("not an RGB or grey fixed-row format");
        }
        out.data.insert(out.data.end(), row.begin(), row.end());
    }
    return out;
}

FixedRows EncodeYCbCrRows(uint32_t format, uint32_t decodedColumns, uint32_t decodedRows,
                          const std::vector<YCbCr>& pixels, uint32_t rowSize)
{
    // One YCbCr value per decoded pixel, with no padding.
    if (pixels.size() != size_t(decodedColumns) * decodedRows)
        throw std::invalid_argument("pixel count does not match the size");
    FixedRows out = Prepare(format, decodedColumns, decodedRows, rowSize);
    const uint64_t R = out.rowSize, C = out.columns;
    const auto at = [&](uint64_t row, uint64_t column) -> const YCbCr& {
        return pixels[size_t(row * decodedColumns + column)];
    };
    // Y of a pixel that may lie past the last column (the second of an odd pair).
    const auto y = [&](uint64_t row, uint64_t column) -> uint16_t {
        return column < decodedColumns ? at(row, column)[0] : 0;
    };
    const std::vector<PlaneSpan> planes = Planes(format, R, C);
    for (uint32_t r = 0; r < out.rows; ++r) {
        std::vector<uint8_t> row(size_t(R), 0);
        std::vector<uint16_t> s;
        switch (format) {
        case 25:
            for (uint64_t i = 0; i < C; ++i) {
                // Stored column i holds a 2 by 2 block: four Y values, then Cb and Cr of its
                // top-left pixel, six packed samples per column. Row 2r + 1 exists because
                // StoredSize halved the rows.
                const YCbCr& lead = at(2 * r, 2 * i);
                s.insert(s.end(), {y(2 * r, 2 * i), y(2 * r, 2 * i + 1), y(2 * r + 1, 2 * i), y(2 * r + 1, 2 * i + 1),
                                   lead[1], lead[2]});
            }
            WritePlane(row, planes[0], s);
            break;
        case 26:
            // Each pair of columns becomes the low bytes of Y0, Cb, Y1 and Cr; for an odd width
            // the last pair gets Y1 0.
            for (uint64_t m = 0; m < (C + 1) / 2; ++m) {
                const YCbCr& lead = at(r, 2 * m);
                const uint8_t bytes[4] = {uint8_t(lead[0]), uint8_t(lead[1]), uint8_t(y(r, 2 * m + 1)),
                                          uint8_t(lead[2])};
                std::memcpy(row.data() + 4 * m, bytes, 4);
            }
            break;
        case 27:
            for (uint64_t m = 0; m < (C + 1) / 2; ++m) {
                const YCbCr& lead = at(r, 2 * m);
                // Same order as format 26, but as packed 12-bit samples.
                s.insert(s.end(), {lead[0], lead[1], y(r, 2 * m + 1), lead[2]});
            }
            WritePlane(row, planes[0], s);
            break;
        case 28:
            for (uint64_t j = 0; j < C; ++j) {
                const YCbCr& p = at(r, j);
                // The order per pixel is Y, then Cr, then Cb.
                s.insert(s.end(), {p[0], p[2], p[1]});
            }
            WritePlane(row, planes[0], s);
            break;
        default:
            throw std::invalid_argument("not a YCbCr format");
        }
        out.data.insert(out.data.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace testsupport
