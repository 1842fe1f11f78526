/*
 * Reads the entries of IFD0 and the EXIF IFD and packs them into one owned block: count
 * PropertyItems followed by their value bytes, each item's value pointing into that block.
 * ReadFile decides between JPEG and TIFF by the first two bytes. A JPEG is read only up to its
 * EXIF segment and parsed from memory by ParseBuffer, while a TIFF's directories and values are
 * read from the file by position. Both paths end in TakeItems, which copies the values through a
 * callback, converts big-endian ones to machine order, and then reads a signature-marked maker
 * note into m_MakerNoteItems. Those maker-note items point into m_pBlock, so Clear drops both
 * together and copying rebases both.
 */
#include "toolkit/records/CET_ExifData.h"

#include "toolkit/pictures/PictureFileBytes.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/ExifTiffWalk.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Big-endian values are swapped into machine order and little-endian ones are copied as they are,
// which is right only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "item values are stored little-endian");

namespace {

// The eight bytes a maker note must start with. Its 12-byte header is these bytes, then a 16-bit
// probe word at byte 8 and the entry count at byte 10.
constexpr std::uint8_t kMakerNoteSignature[8] = {'T', 'A', 'L', 'V', 'O', 0, 0, 0};
constexpr std::uint64_t kMakerNoteHeaderBytes = 12;
// ReadFile refuses files shorter than this.
constexpr int kMinFileBytes = 32;
// ReadTiffIfd refuses a directory with no entries or with more than this many.
constexpr unsigned kMaxIfdEntries = 256;
// The values of a TIFF file's items together: far above what honest tags hold
// (profiles, maker notes, strip tables), so that hostile directories cannot
// make the reader allocate without bound.
constexpr std::uint64_t kMaxTiffItemBytes = 64ull << 20;

// Honest directories do not overlap, so their values together stay within the
// data; hostile ones could make every entry claim all of it.
bool ValuesFit(std::uint64_t values, std::uint64_t length)
{
    // Example: 10000 bytes of data allow up to 24096 bytes of values in all.
    return values <= 2 * length + 4096;
}

// Reverses each whole element in place; trailing bytes too few for an element are left untouched.
void SwapElements(BYTE* value, std::uint64_t length, int elementSize)
{
    for (std::uint64_t i = 0; i + elementSize <= length; i += elementSize) {
        std::reverse(value + i, value + i + elementSize);
    }
}

// Converts a value copied from a big-endian file into machine order.
void ToMachineOrder(BYTE* value, std::uint64_t length, int type)
{
    // Type 3 is SHORT, 4 and 9 are LONG and SLONG, and 5 and 10 are RATIONAL and SRATIONAL. The
    // rationals are swapped as two 4-byte halves, so numerator and denominator keep their places.
    // Any other type is left as copied.
    switch (type) {
    case 3:
        SwapElements(value, length, 2);
        break;
    case 4:
    case 9:
    case 5:
    case 10:
        SwapElements(value, length, 4);
        break;
    default:
        break;
    }
}

// The value bytes of both directories together, summed in 64 bits.
std::uint64_t ValueBytes(const std::vector<ExifIfdEntryRef>& ifd0, const std::vector<ExifIfdEntryRef>& exifIfd)
{
    std::uint64_t bytes = 0;
    for (const auto* entries : {&ifd0, &exifIfd}) {
        for (const ExifIfdEntryRef& entry : *entries) {
            bytes += entry.length;
        }
    }
    return bytes;
}

// The first entry with the tag, or null when there is none.
const ExifIfdEntryRef* FindEntry(const std::vector<ExifIfdEntryRef>& entries, std::uint16_t tag)
{
    for (const ExifIfdEntryRef& entry : entries) {
        if (entry.tag == tag) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

// The members start empty, so the assignment builds the whole copy.
CET_ExifData::CET_ExifData(const CET_ExifData& other)
{
    *this = other;
}

// SetItems copies the block and rebases its pointers. The maker-note items, which point into the
// other record's block, are then moved by the same offset, and the image size comes along too.
CET_ExifData& CET_ExifData::operator=(const CET_ExifData& other)
{
    if (this == &other) {
        return *this;
    }
    SetItems(other.m_nTotalSize, other.m_nCount, other.GetItems());
    // Maker-note values point into the block: move them to the copy.
    for (PropertyItem item : other.m_MakerNoteItems) {
        if (item.value) {
            item.value = Block() + (static_cast<BYTE*>(item.value) - other.Block());
        }
        m_MakerNoteItems.push_back(item);
    }
    m_nImageWidth = other.m_nImageWidth;
    m_nImageHeight = other.m_nImageHeight;
    return *this;
}

// The image width and height are kept.
void CET_ExifData::Clear()
{
    m_MakerNoteItems.clear();
    m_pBlock.reset();
    m_nCount = 0;
    m_nTotalSize = 0;
}

// The item table must fit in totalSize. Each non-empty value must start at or after the table's
// end and end within totalSize. If any check fails, the record stays cleared.
void CET_ExifData::SetItems(std::uint32_t totalSize, std::uint32_t count, const PropertyItem* block)
{
    Clear();
    const std::uint64_t itemBytes = std::uint64_t{count} * sizeof(PropertyItem);
    if (!block || count == 0 || itemBytes > totalSize) {
        return;
    }
    const auto oldStart = reinterpret_cast<std::uintptr_t>(block);
    for (std::uint32_t i = 0; i < count; ++i) {
        const PropertyItem& item = block[i];
        if (item.length == 0) {
            continue;
        }
        const auto value = reinterpret_cast<std::uintptr_t>(item.value);
        // The first test also stops value − oldStart from wrapping. The last test is written as a
        // subtraction so that offset + length cannot overflow. For example, with a 2-item table of
        // T bytes, a value at offset 2T with length totalSize − 2T is accepted, and one at offset
        // 0 is refused.
        if (value < oldStart + itemBytes || value - oldStart > totalSize ||
            item.length > totalSize - (value - oldStart)) {
            return;
        }
    }
    // The whole block is copied, then each pointer is set to the same offset in the copy;
    // zero-length items get a null value.
    m_pBlock.reset(new BYTE[totalSize]);
    std::memcpy(Block(), block, totalSize);
    auto* items = reinterpret_cast<PropertyItem*>(Block());
    for (std::uint32_t i = 0; i < count; ++i) {
        items[i].value =
            items[i].length == 0 ? nullptr : Block() + (reinterpret_cast<std::uintptr_t>(block[i].value) - oldStart);
    }
    m_nCount = count;
    m_nTotalSize = totalSize;
}

const PropertyItem* CET_ExifData::GetItems() const
{
    return reinterpret_cast<const PropertyItem*>(Block());
}

const PropertyItem* CET_ExifData::GetItem(unsigned index) const
{
    // Null for any index at or past the count, including every index of an empty record.
    return index < m_nCount ? GetItems() + index : nullptr;
}

const PropertyItem* CET_ExifData::FindItem(PROPID tag) const
{
    for (std::uint32_t i = 0; i < m_nCount; ++i) {
        if (GetItems()[i].id == tag) {
            return GetItems() + i;
        }
    }
    return nullptr;
}

const PropertyItem* CET_ExifData::GetMakerNoteItem(unsigned index) const
{
    return index < m_MakerNoteItems.size() ? &m_MakerNoteItems[index] : nullptr;
}

const PropertyItem* CET_ExifData::FindMakerNoteItem(PROPID tag) const
{
    for (const PropertyItem& item : m_MakerNoteItems) {
        if (item.id == tag) {
            return &item;
        }
    }
    return nullptr;
}

// Delegates to GetExifTypeSize.
int CET_ExifData::GetTypeSize(int type)
{
    return GetExifTypeSize(type);
}

// Assembles the value from bytes in the stated order, independent of the machine's order; for any
// other type, destination is untouched. For example, bytes 01 02 as a SHORT read 258 big-endian
// and 513 little-endian. The source must hold the type's full size.
void CET_ExifData::ReadValue(bool bigEndian, const BYTE* source, int type, void* destination)
{
    if (!source || !destination) {
        return;
    }
    switch (type) {
    case 1:
        *static_cast<BYTE*>(destination) = *source;
        break;
    case 3: {
        const std::uint16_t v =
            bigEndian ? std::uint16_t(source[0] << 8 | source[1]) : std::uint16_t(source[1] << 8 | source[0]);
        std::memcpy(destination, &v, 2);
        break;
    }
    case 4:
    case 9: {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = v << 8 | source[bigEndian ? i : 3 - i];
        }
        std::memcpy(destination, &v, 4);
        break;
    }
    default:
        break;
    }
}

// Clears, finds the TIFF header inside the data, reads IFD0 and, when it points to one, the EXIF
// IFD, then hands both to TakeItems. It returns 0 on any failure.
int CET_ExifData::ParseBuffer(const BYTE* data, std::uint64_t length)
{
    Clear();
    ExifTiffHeader header;
    if (!FindExifTiffHeader(data, length, header)) {
        return 0;
    }
    FExifBlockReader reader(data, length, static_cast<std::int64_t>(header.position), header.bigEndian);
    std::vector<ExifIfdEntryRef> ifd0, exifIfd;
    if (ReadExifIfd(reader, header.ifd0, ifd0) != ExifIfdStatus::Read) {
        return 0;
    }
    if (const ExifIfdEntryRef* pointer = FindEntry(ifd0, kExifTagExifIfd)) {
        const std::uint32_t offset = reader.U32(pointer->fieldPosition);
        // The pointer counts from the TIFF header. A pointer past the data is ignored, and a
        // directory lying outside it fails the whole parse. Any other status carries on with the
        // EXIF list as ReadExifIfd left it.
        if (header.position + offset < length && ReadExifIfd(reader, offset, exifIfd) == ExifIfdStatus::Outside) {
            return 0;
        }
    }
    if (!ValuesFit(ValueBytes(ifd0, exifIfd), length)) {
        return 0;
    }
    // The callback copies straight from the buffer at the positions ReadExifIfd recorded and never
    // reports failure.
    return TakeItems(ifd0, exifIfd, header, [&](std::uint64_t position, std::uint64_t count, BYTE* destination) {
        std::memcpy(destination, data + position, count);
        return true;
    });
}

// Lays out count items, then every value in order, IFD0 before the EXIF IFD. For example, 10
// entries with 300 value bytes take 10 items' size plus 300 bytes.
int CET_ExifData::TakeItems(const std::vector<ExifIfdEntryRef>& ifd0, const std::vector<ExifIfdEntryRef>& exifIfd,
                            const ExifTiffHeader& header, const ValueSource& copyValue)
{
    const std::uint32_t count = static_cast<std::uint32_t>(ifd0.size() + exifIfd.size());
    const std::uint64_t total = std::uint64_t{count} * sizeof(PropertyItem) + ValueBytes(ifd0, exifIfd);
    // m_nTotalSize is 32-bit, so a larger block is refused.
    if (total > UINT32_MAX) {
        return 0;
    }
    m_pBlock.reset(new BYTE[total]);
    auto* items = reinterpret_cast<PropertyItem*>(Block());
    BYTE* cursor = Block() + std::uint64_t{count} * sizeof(PropertyItem);
    std::uint32_t index = 0;
    for (const auto* entries : {&ifd0, &exifIfd}) {
        for (const ExifIfdEntryRef& entry : *entries) {
            PropertyItem& item = items[index++];
            item = PropertyItem{};
            item.id = entry.tag;
            item.type = entry.type;
            item.length = static_cast<ULONG>(entry.length);
            if (entry.length > 0) {
                // A value that cannot be read drops everything taken so far.
                if (!copyValue(entry.valuePosition, entry.length, cursor)) {
                    Clear();
                    return 0;
                }
                if (header.bigEndian) {
                    ToMachineOrder(cursor, entry.length, entry.type);
                }
                item.value = cursor;
                cursor += entry.length;
            }
        }
    }
    // Set before the maker note is read, because FindItem searches only the first m_nCount items.
    m_nCount = count;
    m_nTotalSize = static_cast<std::uint32_t>(total);
    const ExifIfdEntryRef* makerNote = FindEntry(exifIfd, static_cast<std::uint16_t>(kExifTagMakerNote));
    // Only a note of more than 4 bytes has its value outside the entry. Its position from the TIFF
    // header lets the note's own offsets be rebased.
    if (makerNote && makerNote->length > 4) {
        ReadMakerNote(header.bigEndian, makerNote->valuePosition - header.position);
    }
    return 1;
}

// Reads the note's 12-byte entries (tag, type, count, then the value or its offset) into items
// pointing into the note's bytes, inside m_pBlock. These pointers stay valid until the block is
// cleared or replaced.
void CET_ExifData::ReadMakerNote(bool bigEndian, std::uint64_t makerNoteOffset)
{
    const PropertyItem* note = FindItem(kExifTagMakerNote);
    if (!note || !note->value || note->length < kMakerNoteHeaderBytes ||
        std::memcmp(note->value, kMakerNoteSignature, sizeof kMakerNoteSignature) != 0) {
        return;
    }
    const BYTE* bytes = static_cast<const BYTE*>(note->value);
    const std::uint64_t length = note->length;
    // The note's own byte order: the word at byte 8 is below 256 in it.
    std::uint16_t probe = 0;
    // Example: bytes 00 2A read 42 big-endian but 10752 little-endian. A little-endian first read
    // flips the order and reads 42.
    ReadValue(bigEndian, bytes + 8, 3, &probe);
    if (probe >= 256) {
        bigEndian = !bigEndian;
        ReadValue(bigEndian, bytes + 8, 3, &probe);
        if (probe >= 256) {
            return;
        }
    }
    std::uint16_t entries = 0;
    ReadValue(bigEndian, bytes + 10, 3, &entries);
    std::uint64_t position = kMakerNoteHeaderBytes;
    for (unsigned i = 0; i < entries && position + 12 < length; ++i, position += 12) {
        const BYTE* p = bytes + position;
        std::uint16_t tag = 0, type = 0;
        std::uint32_t valueCount = 0, offset = 0;
        ReadValue(bigEndian, p, 3, &tag);
        ReadValue(bigEndian, p + 2, 3, &type);
        ReadValue(bigEndian, p + 4, 4, &valueCount);
        // The entry's value size is its count times the type's size.
        const std::uint64_t valueLength = std::uint64_t{valueCount} * static_cast<std::uint64_t>(GetTypeSize(type));
        PropertyItem item;
        item.id = tag;
        item.type = type;
        item.length = static_cast<ULONG>(valueLength);
        if (valueLength > 4) {
            // Offsets count from the TIFF header; values outside the note are dropped.
            ReadValue(bigEndian, p + 8, 4, &offset);
            // Example: a note 800 bytes from the header and an offset of 860 give the value at
            // byte 60 of the note.
            if (offset < makerNoteOffset || !FByteReader::Fits(length, offset - makerNoteOffset, valueLength)) {
                continue;
            }
            item.value = const_cast<BYTE*>(bytes + (offset - makerNoteOffset));
        } else {
            // A value of 4 bytes or fewer lies in the entry's own field.
            item.value = const_cast<BYTE*>(p + 8);
        }
        m_MakerNoteItems.push_back(item);
    }
}

namespace {

std::uint16_t BigEndian16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// How many bytes from its start a JPEG file's EXIF needs: up to the end of its
// APP1 "Exif" segment, found by reading the segments' headers alone; 0 when
// the segments end (picture data, a broken marker) before one.
std::uint64_t JpegExifExtent(PictureFileReader& file)
{
    // Starts just past the SOI marker FF D8 that ReadFile checked.
    std::uint64_t position = 2;
    std::uint8_t head[10];
    while (position + 4 <= file.Size()) {
        // Each segment starts with FF, a marker and a big-endian length. Up to 10 bytes are read:
        // those 4 plus the 6 of the "Exif" signature, or fewer near the file's end.
        const std::uint64_t count = std::min<std::uint64_t>(sizeof head, file.Size() - position);
        if (!file.Read(position, count, head) || head[0] != 0xFF) {
            return 0;
        }
        const std::uint8_t marker = head[1];
        // Start of scan or end of image: no EXIF segment can follow.
        if (marker == 0xDA || marker == 0xD9) {
            return 0;
        }
        const std::uint16_t length = BigEndian16(head + 2);
        // The length counts its own two bytes, so a value below 2 is malformed.
        if (length < 2) {
            return 0;
        }
        // Example: a segment at 2 with length 16 puts the next one at 20.
        const std::uint64_t end = position + 2 + length;
        // count == sizeof head makes sure all six signature bytes were read.
        if (marker == 0xE1 && count == sizeof head && std::memcmp(head + 4, "Exif\0\0", 6) == 0) {
            // A segment running past the end is read only to the end of the file.
            return std::min(end, file.Size());
        }
        position = end;
    }
    return 0;
}

} // namespace

int CET_ExifData::ReadFile(const FString& path)
{
    Clear();
    // AVI files are refused before any other check.
    if (GetFileType(path) == ETFILETYPE_AVI) {
        return 0;
    }
    PictureFileReader file(path);
    if (!file.IsOpen() || file.Size() < kMinFileBytes) {
        return 0;
    }
    std::uint8_t start[2] = {};
    if (!file.Read(0, sizeof start, start)) {
        return 0;
    }
    // Anything not starting FF D8 is tried as TIFF, which fails unless a TIFF header lies at the
    // start.
    if (start[0] != 0xFF || start[1] != 0xD8) {
        return ReadTiffFile(file);
    }
    // A JPEG's EXIF lies in one segment near its start: only that much is read.
    const std::uint64_t extent = JpegExifExtent(file);
    std::vector<std::uint8_t> bytes;
    if (extent == 0 || !file.Read(0, extent, bytes)) {
        return 0;
    }
    // ParseBuffer finds the TIFF header inside the segment it was given.
    return ParseBuffer(bytes.data(), bytes.size());
}

int CET_ExifData::ReadTiffFile(PictureFileReader& file)
{
    std::uint8_t start[8];
    ExifTiffHeader header;
    // The header is taken from the first 8 bytes alone.
    if (!file.Read(0, sizeof start, start) || !FindExifTiffHeader(start, sizeof start, header)) {
        return 0;
    }
    std::vector<ExifIfdEntryRef> ifd0, exifIfd;
    if (ReadTiffIfd(file, header.bigEndian, header.ifd0, ifd0) != ExifIfdStatus::Read) {
        return 0;
    }
    if (const ExifIfdEntryRef* pointer = FindEntry(ifd0, kExifTagExifIfd)) {
        std::uint8_t field[4];
        if (!file.Read(pointer->fieldPosition, sizeof field, field)) {
            return 0;
        }
        // The 4 copied bytes are decoded in the file's byte order.
        const std::uint32_t offset = FExifBlockReader(field, sizeof field, 0, header.bigEndian).U32(0);
        // Here offsets count from the file's start. A pointer past the file is ignored, and a
        // directory outside it fails the read.
        if (offset < file.Size() && ReadTiffIfd(file, header.bigEndian, offset, exifIfd) == ExifIfdStatus::Outside) {
            return 0;
        }
    }
    const std::uint64_t valueBytes = ValueBytes(ifd0, exifIfd);
    // Bounded both by the file's size and absolutely. For example, a 1 MiB file allows about 2 MiB
    // of values, and no file allows more than 64 MiB.
    if (!ValuesFit(valueBytes, file.Size()) || valueBytes > kMaxTiffItemBytes) {
        return 0;
    }
    // A failed read makes TakeItems clear the record and return 0.
    return TakeItems(ifd0, exifIfd, header, [&](std::uint64_t position, std::uint64_t count, BYTE* destination) {
        return file.Read(position, count, destination);
    });
}

// Reads a directory's entries at an absolute file offset, giving their value positions as file
// positions. Example: a directory at 8 with 3 entries reads 2 bytes at 8, then 36 bytes at 10.
ExifIfdStatus CET_ExifData::ReadTiffIfd(PictureFileReader& file, bool bigEndian, std::uint64_t offset,
                                        std::vector<ExifIfdEntryRef>& entries)
{
    entries.clear();
    std::uint8_t countBytes[2];
    if (!FByteReader::Fits(file.Size(), offset, sizeof countBytes) ||
        !file.Read(offset, sizeof countBytes, countBytes)) {
        return ExifIfdStatus::Outside;
    }
    const unsigned count = FExifBlockReader(countBytes, sizeof countBytes, 0, bigEndian).U16(0);
    if (count == 0 || count > kMaxIfdEntries) {
        return ExifIfdStatus::Refused;
    }
    std::vector<std::uint8_t> bytes;
    // All entries are read in one go, once their span is known to fit in the file.
    if (!FByteReader::Fits(file.Size(), offset + 2, 12ull * count) || !file.Read(offset + 2, 12ull * count, bytes)) {
        return ExifIfdStatus::Outside;
    }
    FExifBlockReader reader(bytes.data(), bytes.size(), 0, bigEndian);
    for (unsigned i = 0; i < count; ++i) {
        const FExifEntry raw = reader.Entry(12 * i);
        ExifIfdEntryRef entry;
        entry.tag = raw.tag;
        entry.type = raw.type;
        entry.count = raw.count;
        entry.length = std::uint64_t{raw.count} * static_cast<std::uint64_t>(GetExifTypeSize(raw.type));
        // Positions in the file: the entry's value field, or where its value lies.
        entry.fieldPosition = static_cast<std::size_t>(offset + 2 + raw.fieldPosition);
        entry.valuePosition = entry.fieldPosition;
        if (entry.length > 4) {
            // A value longer than 4 bytes is at the file offset held in the field, and it must lie
            // wholly inside the file.
            if (!FByteReader::Fits(file.Size(), raw.valueField, entry.length)) {
                return ExifIfdStatus::Outside;
            }
            entry.valuePosition = raw.valueField;
        }
        entries.push_back(entry);
    }
    return ExifIfdStatus::Read;
}
