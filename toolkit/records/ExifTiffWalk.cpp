/*
 * Finds a TIFF header, either in a JPEG's EXIF segment or at the start of any other data, and
 * reads IFDs through an FExifBlockReader built on that header's position. ReadExifIfd turns an IFD
 * into entry references, with each value's position resolved and bounds-checked. FindExifThumbnail
 * follows IFD0's next-IFD field to IFD1 and takes the embedded thumbnail's position and length
 * from its entries.
 */
#include "toolkit/records/ExifTiffWalk.h"

#include <cstring>

namespace {

constexpr unsigned kMaxIfdEntries = 256;
constexpr std::uint16_t kTagThumbnailOffset = 0x0201;
constexpr std::uint16_t kTagThumbnailLength = 0x0202;

std::uint16_t BigEndian16(const std::uint8_t* p)
{
    // JPEG segment lengths are stored big-endian whatever the TIFF byte order is.
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Where the TIFF header of a JPEG's EXIF segment starts; 0 when not found.
// The walk ends at the picture data: what follows a scan's start is no segment.
std::uint64_t JpegTiffHeaderPosition(const std::uint8_t* data, std::uint64_t length)
{
    std::uint64_t position = 2;
    // Each segment needs 10 readable bytes: the marker, the 2-byte length and the 6-byte signature
    // compared below.
    while (position + 10 < length) {
        const std::uint8_t* p = data + position;
        if (p[0] != 0xFF || p[1] == 0xDA || p[1] == 0xD9) {
            return 0;
        }
        if (p[1] == 0xE1 && std::memcmp(p + 4, "Exif\0\0", 6) == 0) {
            // The TIFF header follows the 10 bytes of marker, length and signature, and at least
            // 10 bytes from it must be present.
            return position + 10 + 10 > length ? 0 : position + 10;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next one at 20.
        position += 2 + BigEndian16(p + 2);
    }
    return 0;
}

} // namespace

bool FindExifTiffHeader(const std::uint8_t* data, std::uint64_t length, ExifTiffHeader& header)
{
    if (!data) {
        return false;
    }
    const bool jpeg = length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    // Not-found gives 0, which fails below because a JPEG starts with 0xFF 0xD8, not with a
    // byte-order mark.
    const std::uint64_t position = jpeg ? JpegTiffHeaderPosition(data, length) : 0;
    if (!FByteReader::Fits(length, position, 8)) {
        return false;
    }
    const std::uint8_t* p = data + position;
    if (p[0] == 'I' && p[1] == 'I') {
        header.bigEndian = false;
    } else if (p[0] == 'M' && p[1] == 'M') {
        header.bigEndian = true;
    } else {
        return false;
    }
    FExifBlockReader reader(data, length, static_cast<std::int64_t>(position), header.bigEndian);
    // The magic number 42 is read in the byte order just chosen.
    if (reader.U16(position + 2) != 42) {
        return false;
    }
    header.position = position;
    header.ifd0 = reader.U32(position + 4);
    return true;
}

int GetExifTypeSize(int type)
{
    switch (type) {
    case 1:
    case 2:
    case 7:
        return 1;
    case 3:
        return 2;
    case 4:
    case 9:
        return 4;
    case 5:
    case 10:
        return 8;
    default:
        return 0;
    }
}

ExifIfdStatus ReadExifIfd(FExifBlockReader& reader, std::uint64_t ifdOffset, std::vector<ExifIfdEntryRef>& entries)
{
    entries.clear();
    const auto countPosition = reader.PositionOf(static_cast<std::int64_t>(ifdOffset), 2);
    // Outside means the IFD or a value leaves the data; Refused means an entry count of 0 or one
    // over the cap.
    if (ifdOffset > reader.Length() || !countPosition) {
        return ExifIfdStatus::Outside;
    }
    const unsigned count = reader.U16(*countPosition);
    if (count == 0 || count > kMaxIfdEntries) {
        return ExifIfdStatus::Refused;
    }
    // The whole entry table is checked once, so the reads in the loop need no checks of their own.
    if (!reader.Fits(static_cast<std::int64_t>(*countPosition + 2), 12ull * count)) {
        return ExifIfdStatus::Outside;
    }
    for (unsigned i = 0; i < count; ++i) {
        const FExifEntry raw = reader.Entry(*countPosition + 2 + 12 * i);
        ExifIfdEntryRef entry;
        entry.tag = raw.tag;
        entry.type = raw.type;
        entry.count = raw.count;
        // Unknown types give length 0, so their value position stays at the field.
        entry.length = std::uint64_t{raw.count} * static_cast<std::uint64_t>(GetExifTypeSize(raw.type));
        entry.fieldPosition = raw.fieldPosition;
        entry.valuePosition = raw.fieldPosition;
        if (entry.length > 4) {
            const auto value = reader.PositionOf(raw.valueField, entry.length);
            if (!value) {
                // The entries read before the failing one stay in the list.
                return ExifIfdStatus::Outside;
            }
            entry.valuePosition = *value;
        }
        entries.push_back(entry);
    }
    return ExifIfdStatus::Read;
}

bool FindExifThumbnail(const std::uint8_t* data, std::uint64_t length, std::uint64_t& position,
                       std::uint64_t& thumbnailLength)
{
    ExifTiffHeader header;
    if (!FindExifTiffHeader(data, length, header)) {
        return false;
    }
    FExifBlockReader reader(data, length, static_cast<std::int64_t>(header.position), header.bigEndian);
    const auto ifd0 = reader.PositionOf(header.ifd0, 2);
    if (!ifd0) {
        return false;
    }
    // The next-IFD field follows IFD0's entries.
    const std::uint64_t nextField = *ifd0 + 2 + 12ull * reader.U16(*ifd0);
    if (!reader.Fits(static_cast<std::int64_t>(nextField), 4)) {
        return false;
    }
    const std::uint32_t ifd1 = reader.U32(nextField);
    std::vector<ExifIfdEntryRef> entries;
    // An offset of 0 in the next-IFD field means there is no IFD1.
    if (ifd1 == 0 || ReadExifIfd(reader, ifd1, entries) != ExifIfdStatus::Read) {
        return false;
    }
    std::int64_t offset = -1, size = -1;
    for (const ExifIfdEntryRef& entry : entries) {
        if ((entry.tag == kTagThumbnailOffset || entry.tag == kTagThumbnailLength) && entry.count == 1 &&
            (entry.type == 4 || entry.type == 3)) {
            const std::uint32_t value =
                entry.type == 4 ? reader.U32(entry.valuePosition) : reader.U16(entry.valuePosition);
            (entry.tag == kTagThumbnailOffset ? offset : size) = value;
        }
    }
    // An offset of 0 is accepted; a length of 0 is not.
    if (offset < 0 || size <= 0) {
        return false;
    }
    // The whole thumbnail must lie within the data.
    const auto found = reader.PositionOf(offset, static_cast<std::uint64_t>(size));
    if (!found) {
        return false;
    }
    position = *found;
    thumbnailLength = static_cast<std::uint64_t>(size);
    return true;
}
