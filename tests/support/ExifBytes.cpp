/*
 * Builds EXIF byte runs in the byte order chosen by m_bBig. U16s and U32s turn scalars into byte
 * vectors. Short, Long, Rational, Ascii and Undefined wrap those bytes as directory entries, and
 * AppendIfd lays a list of entries out as one directory followed by its larger values.
 * EditorResavedExifApp1 uses all of these to build an APP1 payload, with IFD0 at a caller-chosen
 * offset and an Exif sub-directory after it.
 */
#include "support/ExifBytes.h"

#include <algorithm>
#include <cstddef>

namespace testsupport {

// Only grows; a smaller size leaves the bytes untouched.
void ExifBytes::PadTo(size_t size, uint8_t fill)
{
    if (m_Bytes.size() < size)
        m_Bytes.resize(size, fill);
}

void ExifBytes::Append(const std::vector<uint8_t>& bytes)
{
    // Grown, then copied into: GCC 12 at -O2 and above takes the insertion
    // of a range into the empty vector for a copy out of bounds and warns.
    const size_t at = m_Bytes.size();
    m_Bytes.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Writing past the end first pads with zeros.
void ExifBytes::PutU16(size_t position, uint16_t value)
{
    PadTo(position + 2);
    const auto bytes = U16s({value});
    std::copy(bytes.begin(), bytes.end(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(position));
}

void ExifBytes::PutU32(size_t position, uint32_t value)
{
    PadTo(position + 4);
    const auto bytes = U32s({value});
    std::copy(bytes.begin(), bytes.end(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(position));
}

// Directory layout: a 2-byte count, 12 bytes per entry, a 4-byte next pointer, then each
// out-of-line value in entry order with no alignment. With two entries, the values start 30 bytes
// past the directory.
size_t ExifBytes::AppendIfd(const std::vector<ExifRawEntry>& entries, uint32_t nextIfd)
{
    const size_t ifd = m_Bytes.size();
    size_t valueCursor = ifd + 2 + 12 * entries.size() + 4;
    PutU16(ifd, static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExifRawEntry& e = entries[i];
        const size_t at = ifd + 2 + 12 * i;
        PutU16(at, e.tag);
        PutU16(at + 2, e.type);
        PutU32(at + 4, e.count);
        // Up to four bytes sit in the entry itself; shorter data leaves the rest as the zeros from
        // padding.
        if (e.data.size() <= 4 && !e.offset) {
            PadTo(at + 12);
            std::copy(e.data.begin(), e.data.end(), m_Bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
        } else {
            // A given offset points elsewhere, and its data is never appended.
            PutU32(at + 8, e.offset ? *e.offset : OffsetOf(valueCursor));
            if (!e.offset)
                valueCursor += e.data.size();
        }
    }
    PutU32(ifd + 2 + 12 * entries.size(), nextIfd);
    // Same test as above, so each value lands where valueCursor promised.
    for (const ExifRawEntry& e : entries)
        if (e.data.size() > 4 && !e.offset)
            Append(e.data);
    return ifd;
}

std::vector<uint8_t> ExifBytes::U16s(std::initializer_list<uint16_t> values) const
{
    std::vector<uint8_t> out;
    for (uint16_t v : values) {
        const uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
        out.push_back(m_bBig ? hi : lo);
        out.push_back(m_bBig ? lo : hi);
    }
    return out;
}

std::vector<uint8_t> ExifBytes::U32s(std::initializer_list<uint32_t> values) const
{
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (m_bBig ? 24 - 8 * i : 8 * i)));
    return out;
}

// Padded with a zero short so the four bytes always sit inline.
ExifRawEntry ExifBytes::Short(uint16_t tag, uint16_t value) const
{
    auto data = U16s({value, 0});
    return {tag, 3, 1, data, std::nullopt};
}

ExifRawEntry ExifBytes::Long(uint16_t tag, uint32_t value) const
{
    return {tag, 4, 1, U32s({value}), std::nullopt};
}

// Eight bytes, so always stored out of line; a negative numerator keeps its two's-complement bits.
ExifRawEntry ExifBytes::Rational(uint16_t tag, int32_t numerator, int32_t denominator, bool bSigned) const
{
    return {tag, static_cast<uint16_t>(bSigned ? 10 : 5), 1,
            U32s({static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)}), std::nullopt};
}

// The count includes the terminator, and texts under 4 bytes are zero-padded to fit inline: "ab"
// has count 3 and 4 bytes.
ExifRawEntry ExifBytes::Ascii(uint16_t tag, const std::string& text) const
{
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    const uint32_t count = static_cast<uint32_t>(data.size());
    if (data.size() < 4)
        data.resize(4, 0);
    return {tag, 2, count, data, std::nullopt};
}

ExifRawEntry ExifBytes::Undefined(uint16_t tag, const std::vector<uint8_t>& bytes) const
{
    return {tag, 7, static_cast<uint32_t>(bytes.size()), bytes, std::nullopt};
}

std::vector<uint8_t> EditorResavedExifApp1(bool bBigEndian, uint32_t firstIfdOffset)
{
    // The TIFF header starts after the six "Exif" bytes, and IFD0 begins firstIfdOffset bytes past
    // it, with the gap filled by 0xA5.
    ExifBytes b(bBigEndian, 6);
    b.Append({'E', 'x', 'i', 'f', 0, 0});
    b.Append(bBigEndian ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'});
    b.Append(b.U16s({42}));
    b.Append(b.U32s({firstIfdOffset}));
    b.PadTo(6 + firstIfdOffset, 0xA5);
    const size_t ifd0 =
        b.AppendIfd({b.Ascii(271, "TALVO"), b.Ascii(272, "TALVO KT5R"), b.Short(274, 1), b.Rational(282, 72, 1),
                     b.Rational(283, 72, 1), b.Short(296, 2), b.Ascii(305, "Picture Editor 2.10"),
                     b.Ascii(306, "2024:05:06 07:08:09"), b.Long(34665, 0)});
    // Count 2, with the second value zero.
    const auto twoShorts = [&](uint16_t tag, uint16_t value) {
        return ExifRawEntry{tag, 3, 2, b.U16s({value, 0}), std::nullopt};
    };
    const size_t exifIfd = b.AppendIfd({
        b.Rational(33434, 1, 250),
        b.Rational(33437, 56, 10),
        b.Short(34850, 3),
        b.Short(34855, 400),
        b.Undefined(36864, {'0', '2', '3', '0'}),
        b.Ascii(36867, "2024:05:06 07:08:09"),
        b.Ascii(36868, "2024:05:06 07:08:09"),
        b.Undefined(37121, {1, 2, 3}),
        b.Rational(37380, -2, 3, true),
        b.Short(37383, 5),
        b.Short(37385, 16),
        b.Rational(37386, 50, 1),
        b.Undefined(40960, {'0', '1', '0', '0'}),
        b.Short(40961, 1),
        twoShorts(40962, 1600),
        twoShorts(40963, 1200),
    });
    // Points the ninth IFD0 entry, tag 34665, at the Exif directory; its value field sits 2 + 12·8
    // + 8 = 106 bytes past IFD0.
    b.PutU32(ifd0 + 2 + 12 * 8 + 8, b.OffsetOf(exifIfd));
    return b.Bytes();
}

} // namespace testsupport
