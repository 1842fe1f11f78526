/*
 * Reads a PDXb raw container: the file header when the reader is built, the directory the first
 * time a section is needed, and then property lists, camfiles and images on request.
 * FPdxbImageReader forwards each call to FPdxbImageReaderImpl, which holds the open file, the
 * parsed file header, a flat list of every non-directory section record and the damaged flag of
 * the last image. A section request finds a record by type and index, checks the section against
 * the file, and parses its header into the absolute range of its data. That range then goes to a
 * copy loop or to a decoder chosen by pixel or camfile format. The header getters need only the
 * constructor's ReadHeader; everything that touches sections runs ReadDirectory first.
 */
#include "fileio/container/PdxbImageIO.h"
#include "fileio/container/PdxbImageReaderImpl.h"

#include "fileio/FProgress.h"
#include "fileio/container/HuffmanM4.h"
#include "fileio/container/PdxbImageDecoding.h"
#include "fileio/container/PdxbJPEGImage.h"
#include "fileio/container/PdxbSectionBytes.h"

#include "foundation/FAssert.h"
#include "foundation/FException.h"
#include "foundation/FIFile.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FString.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Magic words that open each kind of section; FCEb instead opens the data of an encrypted camfile.
constexpr uint32_t kDirectoryMagic = FourCC("SECd");
constexpr uint32_t kImageMagic = FourCC("SECi");
constexpr uint32_t kCamfileMagic = FourCC("SECc");
constexpr uint32_t kPropertyMagic = FourCC("SECp");
constexpr uint32_t kScrambledMagic = FourCC("FCEb");

// Fixed image header sizes: version 2 has seven words (magic, version, kind, format, columns,
// rows, row size) = 28, and version 3 adds a header-size and a reserved word = 36.
constexpr uint32_t kImageHeaderSize2 = 28;
constexpr uint32_t kImageHeaderSize3 = 36;
// Camfile headers: version 2 is magic, version, type and length (16 bytes); version 3 adds header
// size and a reserved word (24 bytes).
constexpr uint32_t kCamfileHeaderSize2 = 16;
constexpr uint32_t kCamfileHeaderSize3 = 24;
// Property header: magic, version, count, character type, encryption and character count, six
// words.
constexpr uint32_t kPropertyHeaderSize = 24;
// Bytes before the coded data of a HuffmanM4 camfile; its columns and rows sit at byte offsets 4
// and 8.
constexpr uint32_t kHuffmanM4CamfileHeaderSize = 44;
// Magic, version and one further word that precede the bytes of an encrypted camfile.
constexpr uint32_t kScrambledHeaderSize = 12;
// Plain camfiles are copied in 128 KiB chunks so progress and cancel are handled between chunks.
constexpr uint64_t kCamfileChunk = 131072;

// Deeper nesting than any writer produces is taken as a corrupt file: it would
// otherwise recurse without bound.
constexpr int kMaxDirectoryDepth = 32;

// The high half of a version word; "1.0" is 0x00302E31, whose high half is 0x0030, neither 2 nor
// 3, so it needs IsOldText.
uint32_t Major(uint32_t version)
{
    return version >> 16;
}
bool IsOldText(uint32_t version)
{
    return version == PDXB_VERSION_1_0;
}
bool IsMajor2Or10(uint32_t version)
{
    return Major(version) == 2 || IsOldText(version);
}
// Section versions the reader parses: any 2.x, "1.0" and any 3.x.
bool IsReadableSectionVersion(uint32_t version)
{
    return IsMajor2Or10(version) || Major(version) == 3;
}

// Marked noreturn so a failed check needs no return after it.
[[noreturn]] void ThrowReader(const std::string& text)
{
    throw FExceptionPdxbReader(text.c_str());
}

// The overrun handler given to every FByteReader: a read past the end of a buffer throws with a
// message such as "Malformed raw file: <what>.".
[[noreturn]] void ThrowOverrun(const char* what)
{
    ThrowReader(std::string("Malformed raw file: ") + what + ".");
}

// A reader confined to the bytes, so a parse that runs past them throws through ThrowOverrun.
FByteReader View(const PdxbBytes& bytes)
{
    return FByteReader(bytes.data(), bytes.size(), ThrowOverrun);
}

// A section's bytes read from the file into the decoder's window as it asks.
class FileSectionBytes final : public FSectionBytes {
public:
    // The caller has checked that the range lies inside the file.
    FileSectionBytes(PdxbFileBytes& file, uint64_t offset, uint64_t size)
        : m_File(file), m_iOffset(offset), m_iSize(size)
    {
    }

    uint64_t Size() const override { return m_iSize; }
    bool NeedsWindow() const override { return true; }
    FByteSpan From(uint64_t offset, size_t want, uint8_t* window) override
    {
        // Clamps the request to the section: with size 100, offset 90 and want 64, the span is 10
        // bytes; an offset past the end gives an empty span.
        const uint64_t at = std::min(offset, m_iSize);
        const size_t length = size_t(std::min<uint64_t>(want, m_iSize - at));
        m_File.ReadInto(m_iOffset + at, window, length);
        return {window, length};
    }

private:
    PdxbFileBytes& m_File;
    uint64_t m_iOffset;
    uint64_t m_iSize;
};

// A name field: at most 31 characters, always terminated.
void CopyName(FByteReader& in, char (&name)[PDXB_NAME_SIZE])
{
    // Reads all 32 bytes, forces a terminator at the last, then zeroes everything after the first
    // zero so no stray bytes follow the name.
    in.Read(name, PDXB_NAME_SIZE);
    name[PDXB_NAME_SIZE - 1] = 0;
    const size_t length = std::strlen(name);
    std::memset(name + length, 0, PDXB_NAME_SIZE - length);
}

// Turns count little-endian 16-bit units into UTF-16 text; the caller must ensure 2 × count bytes
// are readable.
std::u16string Units(const uint8_t* bytes, uint64_t count)
{
    std::u16string text(static_cast<size_t>(count), u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return text;
}

} // namespace

// Checks the whole range against the file size before allocating or reading, and throws "Truncated
// raw file" naming what was wanted.
PdxbBytes PdxbFileBytes::Read(uint64_t offset, uint64_t length, const char* what)
{
    if (!FByteReader::Fits(m_iSize, offset, length))
        ThrowReader(std::string("Truncated raw file: ") + what + " lies outside the file.");
    PdxbBytes bytes(static_cast<size_t>(length));
    ReadInto(offset, bytes.data(), length);
    return bytes;
}

// Narrow text of the URL for exception messages; falls back to GetAscii when WideToAnsi gives
// nothing.
std::string PdxbUrlText(const FString& url)
{
    if (std::unique_ptr<char[]> utf8 = WideToAnsi(url.GetText()))
        return utf8.get();
    return url.GetAscii();
}

// ---------------------------------------------------------------------------
// Header

void FPdxbImageReaderImpl::ReadHeader(const FString& url)
{
    // Under four bytes there is no magic to test, so the file is reported as not a PDXb rather
    // than as truncated.
    const uint64_t size = m_File.Size();
    if (size < 4)
        throw FExceptionNotAPdxb(PdxbUrlText(url).c_str());
    // Reads at most eight bytes first so a four-to-seven-byte file can still be sorted by its
    // magic.
    PdxbBytes start = m_File.Read(0, std::min<uint64_t>(size, 8), "the file header");
    FByteReader first = View(start);
    if (first.U32LE() != PDXB_MAGIC)
        throw FExceptionNotAPdxb(PdxbUrlText(url).c_str());
    // The magic matched, so a short file from here on is a truncated PDXb.
    if (size < 8)
        ThrowReader("Truncated raw file: the file header is incomplete.");
    const uint32_t version = first.U32LE();

    // The header layout follows the version: 3.x, 2.3, and the other 2.x together with "1.0"; any
    // other version is incompatible.
    uint32_t headerSize;
    if (Major(version) == 3)
        headerSize = kHeaderSize3;
    else if (version == PDXB_VERSION_2_3)
        headerSize = kHeaderSize23;
    else if (IsMajor2Or10(version))
        headerSize = kHeaderSize2;
    else
        throw FExceptionPdxbIncompatible(PdxbUrlText(url).c_str());
    if (size < headerSize)
        ThrowReader("Truncated raw file: the file header is incomplete.");

    m_iHeaderBytes = headerSize;
    const PdxbBytes bytes = m_File.Read(0, headerSize, "the file header");
    FByteReader in = View(bytes);
    PdxbNormalHeader& h = m_Header;
    h.m_iMagic = in.U32LE();
    h.m_iVersion = in.U32LE();
    // Only version 3 stores its header size and a reserved word; for older versions they are
    // filled in from the layout.
    if (Major(version) == 3) {
        h.m_iHeaderSize = in.U32LE();
        h.m_iReserved = in.U32LE();
    } else {
        h.m_iHeaderSize = headerSize;
        h.m_iReserved = 0;
    }
    in.Read(h.m_UniqueID, sizeof h.m_UniqueID);
    h.m_iMarkBits = in.U32LE();
    h.m_iColumns = in.U32LE();
    h.m_iRows = in.U32LE();
    h.m_iRotation = in.U32LE();
    CopyName(in, h.m_sWhiteBalance);
    // The colour mode name is stored only in the longer 2.3 and 3.x layouts.
    if (headerSize != kHeaderSize2)
        CopyName(in, h.m_sColorMode);
    in.Read(h.m_ExtDataTypes, sizeof h.m_ExtDataTypes);
    // Each extended value is stored as the 32-bit pattern of a float; memcpy reinterprets it
    // without breaking aliasing rules.
    for (float& value : h.m_ExtDataValues) {
        const uint32_t bits = in.U32LE();
        std::memcpy(&value, &bits, sizeof value);
    }
}

// ---------------------------------------------------------------------------
// Directory

void FPdxbImageReaderImpl::ReadDirectory()
{
    // m_bDirectoryRead is set only after a full read, so a read that throws is tried again by the
    // next call.
    if (m_bDirectoryRead)
        return;
    // The directory pointer is the file's last four bytes, or eight for version 3 (high word
    // first).
    const uint64_t pointerSize = Major(m_Header.m_iVersion) == 3 ? 8 : 4;
    const uint64_t size = m_File.Size();
    if (size < pointerSize + m_iHeaderBytes)
        ThrowReader("Truncated raw file: there is no room for the directory pointer.");
    const uint64_t pointerAt = size - pointerSize;
    const PdxbBytes pointerBytes = m_File.Read(pointerAt, pointerSize, "the directory pointer");
    FByteReader pointer = View(pointerBytes);
    uint64_t offset = pointer.U32LE();
    if (pointerSize == 8)
        offset = offset << 32 | pointer.U32LE();
    // The directory lies between the header and the pointer.
    if (offset >= pointerAt)
        ThrowReader("Directory pointer outside the file.");

    // visited collects every directory offset across the nested walk; m_Sections is cleared
    // because a failed earlier attempt may have left records behind.
    std::set<uint64_t> visited;
    m_Sections.clear();
    ReadDirectoryAt(offset, pointerAt - offset, 0, visited);
    m_bDirectoryRead = true;
}

// available is how many bytes the directory section may span. Nested directories are read before
// this directory's own records are appended, so a root holding PROP and a DIRP that lists IMAG
// gives the list IMAG, PROP.
void FPdxbImageReaderImpl::ReadDirectoryAt(uint64_t offset, uint64_t available, int depth, std::set<uint64_t>& visited)
{
    // The depth limit stops unbounded recursion on a corrupt file.
    if (depth > kMaxDirectoryDepth)
        ThrowReader("Directories are nested too deeply.");
    // A directory offset met twice, whether through a cycle or a repeated DIRP entry, is refused.
    if (!visited.insert(offset).second)
        ThrowReader("Nested directories form a cycle.");
    // Magic and version need eight bytes; for the root, the range ends before the pointer and so
    // lies inside the file.
    if (available < 8)
        ThrowReader("Directory section is too short for its header.");

    const PdxbBytes start = m_File.Read(offset, 8, "a directory section");
    FByteReader head = View(start);
    if (head.U32LE() != kDirectoryMagic)
        ThrowReader("Expected a directory section but got something else.");
    const uint32_t version = head.U32LE();
    if (!IsReadableSectionVersion(version))
        throw FExceptionPdxbIncompatible("Directory section version");

    std::vector<PdxbSectionRecord> entries;
    if (Major(version) == 3)
        ReadDirectoryEntries3(offset, available, entries);
    else
        ReadDirectoryEntries2(offset, available, entries);

    for (const PdxbSectionRecord& entry : entries) {
        if (entry.m_iEntryType != PDXB_ENTRY_DIRP)
            continue;
        // A nested directory's range is checked against the file before use, and its length
        // becomes the recursion's available bytes.
        if (!FByteReader::Fits(m_File.Size(), entry.m_iOffset, entry.m_iLength))
            ThrowReader("Nested directory lies outside the file.");
        ReadDirectoryAt(entry.m_iOffset, entry.m_iLength, depth + 1, visited);
    }
    for (const PdxbSectionRecord& entry : entries)
        if (entry.m_iEntryType != PDXB_ENTRY_DIRP)
            m_Sections.push_back(entry);
}

// A version-3 directory has a 16-byte fixed header (magic, version, header size, count), then
// entries from the header size on; each entry's first 20 bytes are read and its own size says
// where the next one starts.
void FPdxbImageReaderImpl::ReadDirectoryEntries3(uint64_t offset, uint64_t available,
                                                 std::vector<PdxbSectionRecord>& entries)
{
    if (available < 16)
        ThrowReader("Directory section is too short for its header.");
    const PdxbBytes headBytes = m_File.Read(offset, 16, "a directory section");
    FByteReader head = View(headBytes);
    head.Skip(8);
    const uint32_t headerSize = head.U32LE();
    const uint32_t count = head.U32LE();
    if (headerSize < 16 || headerSize > available)
        ThrowReader("Directory header size out of range.");
    uint64_t position = headerSize;
    // Refuses a count that cannot fit even at 20 bytes an entry, before reserve allocates for it.
    if (uint64_t(count) * 20 > available - position)
        ThrowReader("Directory entry count larger than its section.");

    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Still needed because entries larger than 20 bytes use up more room: with 100 bytes,
        // header 16 and count 4, a first entry of 40 bytes leaves 44, and the fourth entry finds
        // only 4 bytes and throws.
        if (available - position < 20)
            ThrowReader("Directory entry count larger than its section.");
        const PdxbBytes entryBytes = m_File.Read(offset + position, 20, "a directory entry");
        FByteReader in = View(entryBytes);
        PdxbSectionRecord record;
        record.m_iEntrySize = in.U32LE();
        // The 64-bit offset is two words, high word first.
        const uint64_t high = in.U32LE();
        record.m_iOffset = high << 32 | in.U32LE();
        record.m_iLength = in.U32LE();
        record.m_iEntryType = in.U32LE();
        // Each entry's size must cover its 20 read bytes and stay inside the section.
        if (record.m_iEntrySize < 20 || record.m_iEntrySize > available - position)
            ThrowReader("Directory entry size out of range.");
        position += record.m_iEntrySize;
        entries.push_back(record);
    }
}

// A version-2 directory: the count at byte 8, then count entries of 12 bytes (32-bit offset,
// length, type) from byte 12.
void FPdxbImageReaderImpl::ReadDirectoryEntries2(uint64_t offset, uint64_t available,
                                                 std::vector<PdxbSectionRecord>& entries)
{
    if (available < 12)
        ThrowReader("Directory section is too short for its header.");
    const PdxbBytes countBytes = m_File.Read(offset + 8, 4, "a directory section");
    const uint32_t count = View(countBytes).U32LE();
    // The 12-byte check above keeps available - 12 from underflowing.
    if (uint64_t(count) * 12 > available - 12)
        ThrowReader("Directory entry count larger than its section.");

    const PdxbBytes bytes = m_File.Read(offset + 12, uint64_t(count) * 12, "a directory section");
    FByteReader in = View(bytes);
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        PdxbSectionRecord record;
        record.m_iEntrySize = 12;
        record.m_iOffset = in.U32LE();
        record.m_iLength = in.U32LE();
        record.m_iEntryType = in.U32LE();
        entries.push_back(record);
    }
}

// Returns the position in m_Sections of the index-th record of the type, counted in list order; a
// negative index or too few records throws FExceptionIndexOutOfRange.
size_t FPdxbImageReaderImpl::FindSection(uint32_t entryType, int index)
{
    ReadDirectory();
    int seen = 0;
    for (size_t i = 0; i < m_Sections.size() && index >= 0; ++i) {
        if (m_Sections[i].m_iEntryType == entryType && seen++ == index)
            return i;
    }
    const FNarrowString text("FPdxbImageReaderImpl::FindSection type %d index %d", static_cast<int32_t>(entryType),
                             index);
    throw FExceptionIndexOutOfRange(text.GetText());
}

int FPdxbImageReaderImpl::CountSections(uint32_t entryType)
{
    ReadDirectory();
    return static_cast<int>(std::count_if(m_Sections.begin(), m_Sections.end(), [entryType](const auto& record) {
        return record.m_iEntryType == entryType;
    }));
}

// Image indices run through the IMAG sections, then continue into the IMA2 ones: with 2 IMAG and 1
// IMA2, index 2 is the first IMA2.
const PdxbSectionRecord& FPdxbImageReaderImpl::ImageRecord(int index)
{
    const int first = CountSections(PDXB_ENTRY_IMAG);
    if (index < first)
        return m_Sections[FindSection(PDXB_ENTRY_IMAG, index)];
    return m_Sections[FindSection(PDXB_ENTRY_IMA2, index - first)];
}

// ---------------------------------------------------------------------------
// Sections

void FPdxbImageReaderImpl::CheckSection(const PdxbSectionRecord& record, const char* name, uint32_t& magic,
                                        uint32_t& version)
{
    // The whole section must lie in the file, and hold at least magic and version, before any of
    // its bytes are read.
    if (!FByteReader::Fits(m_File.Size(), record.m_iOffset, record.m_iLength))
        ThrowReader(std::string(name) + " section lies outside the file.");
    if (record.m_iLength < 8)
        ThrowReader(std::string(name) + " section is shorter than its header.");
    const PdxbBytes bytes = m_File.Read(record.m_iOffset, 8, "a section header");
    FByteReader in = View(bytes);
    magic = in.U32LE();
    version = in.U32LE();
}

PdxbImageHeader FPdxbImageReaderImpl::ReadImageHeader(const PdxbSectionRecord& record)
{
    uint32_t magic, version;
    CheckSection(record, "Image", magic, version);
    if (magic != kImageMagic)
        ThrowReader("Expected an image section but got something else.");
    if (!IsReadableSectionVersion(version))
        throw FExceptionPdxbIncompatible("Image section version");

    // The fixed header size follows the section's own major version, not the file's.
    const bool major3 = Major(version) == 3;
    const uint32_t fixedSize = major3 ? kImageHeaderSize3 : kImageHeaderSize2;
    if (record.m_iLength < fixedSize)
        ThrowReader("Image section is shorter than its header.");
    const PdxbBytes bytes = m_File.Read(record.m_iOffset, fixedSize, "an image section header");
    FByteReader in = View(bytes);
    PdxbImageHeader h{};
    h.m_iMagic = in.U32LE();
    h.m_iVersion = in.U32LE();
    h.m_iHeaderSize = major3 ? in.U32LE() : kImageHeaderSize2;
    h.m_iImageKind = in.U32LE();
    h.m_iPixelFormat = in.U32LE();
    h.m_iColumns = in.U32LE();
    h.m_iRows = in.U32LE();
    h.m_iRowSize = in.U32LE();
    h.m_iReserved = major3 ? in.U32LE() : 0;
    // A declared header size between the fixed size and the section length keeps the data range
    // inside the section; the data may be empty.
    if (h.m_iHeaderSize < fixedSize || h.m_iHeaderSize > record.m_iLength)
        ThrowReader("Image section header size out of range.");
    h.m_iDataOffset = record.m_iOffset + h.m_iHeaderSize;
    h.m_iDataSize = record.m_iLength - h.m_iHeaderSize;
    return h;
}

PdxbCamfileHeader FPdxbImageReaderImpl::ReadCamfileHeader(const PdxbSectionRecord& record)
{
    uint32_t magic, version;
    CheckSection(record, "Cam file", magic, version);
    if (magic != kCamfileMagic)
        ThrowReader("Expected a cam file section but got something else.");
    if (!IsReadableSectionVersion(version))
        throw FExceptionPdxbIncompatible("Cam file section version");

    const bool major3 = Major(version) == 3;
    const uint32_t fixedSize = major3 ? kCamfileHeaderSize3 : kCamfileHeaderSize2;
    if (record.m_iLength < fixedSize)
        ThrowReader("Cam file section is shorter than its header.");
    const PdxbBytes bytes = m_File.Read(record.m_iOffset, fixedSize, "a cam file section header");
    FByteReader in = View(bytes);
    PdxbCamfileHeader h{};
    h.m_iMagic = in.U32LE();
    h.m_iVersion = in.U32LE();
    // The two versions store type and length in opposite order.
    if (major3) {
        h.m_iHeaderSize = in.U32LE();
        h.m_iReserved = in.U32LE();
        h.m_iDataLength = in.U32LE();
        h.m_iCamfileType = in.U32LE();
    } else {
        h.m_iHeaderSize = kCamfileHeaderSize2;
        h.m_iCamfileType = in.U32LE();
        h.m_iDataLength = in.U32LE();
    }
    if (h.m_iHeaderSize < fixedSize || h.m_iHeaderSize > record.m_iLength)
        ThrowReader("Cam file section header size out of range.");
    h.m_iDataOffset = record.m_iOffset + h.m_iHeaderSize;
    h.m_iDataSize = record.m_iLength - h.m_iHeaderSize;
    // Stored size is the bytes after the header; only a HuffmanM4 camfile later replaces
    // m_iDataSize with the decoded size.
    h.m_iStoredSize = h.m_iDataSize;
    if (h.m_iCamfileType != PDXB_CAMFILE_CAMB_HUFFMAN_M4)
        return h;

    // A HuffmanM4 camfile, of either section version, reports the size of its
    // decoded bytes: a caller that sizes its buffer by the coded length would
    // get the camera data cut short. Each coded value takes at least one bit,
    // so a size beyond that is a lie that would only make the caller allocate
    // for nothing.
    if (h.m_iDataSize < kHuffmanM4CamfileHeaderSize)
        ThrowReader("Cam file section is shorter than its HuffmanM4 header.");
    const PdxbBytes m4Bytes = m_File.Read(h.m_iDataOffset, kHuffmanM4CamfileHeaderSize, "a HuffmanM4 cam file header");
    FByteReader m4 = View(m4Bytes);
    // Skips the first word; columns and rows follow.
    m4.Skip(4);
    const uint64_t columns = m4.U32LE();
    const uint64_t rows = m4.U32LE();
    const uint64_t values = columns * rows;
    // Twelve bits for each decoded value: 100 × 100 values give 15000 bytes.
    const uint64_t decoded = values * 12 / 8;
    // Sides under 65536 keep the product below 2^32; values may not exceed the coded bits; the
    // decoded size must fit an int32.
    if (columns >= 65536 || rows >= 65536 || values > (h.m_iDataSize - kHuffmanM4CamfileHeaderSize) * 8 ||
        decoded > uint64_t(std::numeric_limits<int32_t>::max()))
        ThrowReader("HuffmanM4 cam file size does not match its data.");
    h.m_iDataSize = decoded;
    return h;
}

void FPdxbImageReaderImpl::ReadPropertySection(const PdxbSectionRecord& record, FPropTree* node)
{
    uint32_t magic, version;
    CheckSection(record, "Property", magic, version);
    if (magic != kPropertyMagic)
        ThrowReader("Expected a property section but got something else.");
    // Property lists are parsed only in 2.x and "1.0" sections.
    if (!IsMajor2Or10(version))
        throw FExceptionPdxbIncompatible("Property list section version");
    if (record.m_iLength < kPropertyHeaderSize)
        ThrowReader("Property section is shorter than its header.");

    const PdxbBytes headBytes = m_File.Read(record.m_iOffset, kPropertyHeaderSize, "a property section header");
    FByteReader head = View(headBytes);
    head.Skip(8);
    const uint32_t count = head.U32LE();
    const uint32_t characterType = head.U32LE();
    const uint32_t encryption = head.U32LE();
    const uint64_t characters = head.U32LE();
    if (characterType != 0)
        ThrowReader("Property list character type not unicode.");
    if (encryption != 0)
        ThrowReader("Encrypted properties are not currently handled.");

    const bool oldLayout = IsOldText(version);
    // "1.0" entries hold a start unit, a name length and a value length, with name and value
    // adjacent; other versions hold two unit offsets of zero-terminated texts.
    const uint64_t entrySize = oldLayout ? 12 : 8;
    const uint64_t entriesSize = count * entrySize;
    // count × 12 and characters × 2 come from 32-bit fields, so the sum cannot overflow 64 bits;
    // the earlier length check keeps the subtraction from underflowing.
    if (entriesSize + characters * 2 > record.m_iLength - kPropertyHeaderSize)
        ThrowReader("Property list larger than its section.");
    const PdxbBytes body =
        m_File.Read(record.m_iOffset + kPropertyHeaderSize, entriesSize + characters * 2, "a property list");
    // The entry reader is confined to the entry table, so reading past it throws.
    FByteReader entries = FByteReader(body.data(), static_cast<size_t>(entriesSize), ThrowOverrun);
    const uint8_t* area = body.data() + entriesSize;

    // Where the text starting at each unit ends, found in one pass from the
    // back: a scan per entry would take count x characters steps on a list
    // whose entries all point at one long unterminated text.
    std::vector<uint32_t> terminatorAfter;
    if (!oldLayout) {
        terminatorAfter.resize(static_cast<size_t>(characters));
        uint32_t next = static_cast<uint32_t>(characters); // none
        // Walking back from the end, terminatorAfter[i] becomes the first zero unit at or after i,
        // or characters when none follows: units a, b, 0, c give 2, 2, 2, 4.
        for (uint64_t i = characters; i-- > 0;) {
            if ((area[2 * i] | area[2 * i + 1]) == 0)
                next = static_cast<uint32_t>(i);
            terminatorAfter[static_cast<size_t>(i)] = next;
        }
    }
    // A zero-terminated text that must end inside the area.
    auto terminated = [&](uint64_t start) {
        // A start outside the area, or a text with no terminator before the end, throws; otherwise
        // the text is the units from start up to the terminator.
        if (start >= characters || terminatorAfter[static_cast<size_t>(start)] == characters)
            ThrowReader("Property text lies outside its character area.");
        return Units(area + 2 * start, terminatorAfter[static_cast<size_t>(start)] - start);
    };

    for (uint32_t i = 0; i < count; ++i) {
        std::u16string name, value;
        if (oldLayout) {
            const uint64_t start = entries.U32LE();
            const uint64_t nameLength = entries.U32LE();
            const uint64_t valueLength = entries.U32LE();
            // Each length is a 32-bit value, so the sum cannot overflow, and name and value must
            // end inside the area.
            if (start + nameLength + valueLength > characters)
                ThrowReader("Property text lies outside its character area.");
            name = Units(area + 2 * start, nameLength);
            value = Units(area + 2 * (start + nameLength), valueLength);
        } else {
            const uint64_t nameAt = entries.U32LE();
            const uint64_t valueAt = entries.U32LE();
            name = terminated(nameAt);
            value = terminated(valueAt);
        }
        // With a null node every entry is still parsed and checked, and the pairs are dropped.
        if (node)
            node->AddPair(FString(std::u16string_view(name)), FString(std::u16string_view(value)));
    }
}

// Checks the FCEb magic and a 1.x version, then moves the data range past the 12-byte header;
// stored size equals data size for this type, so both subtractions are covered by the first check.
void FPdxbImageReaderImpl::ReadEnciphCamfileHeader(PdxbCamfileHeader& header)
{
    if (header.m_iDataSize < kScrambledHeaderSize)
        ThrowReader("Cam file section is shorter than its encrypted header.");
    const PdxbBytes bytes = m_File.Read(header.m_iDataOffset, kScrambledHeaderSize, "an encrypted cam file header");
    FByteReader in = View(bytes);
    if (in.U32LE() != kScrambledMagic)
        ThrowReader("Expected an encrypted CAMb section but got something else.");
    const uint32_t version = in.U32LE();
    if (version < 0x00010000 || version > 0x0001FFFF)
        throw FExceptionPdxbIncompatible("Encrypted CAMb file section version");
    header.m_iDataOffset += kScrambledHeaderSize;
    header.m_iDataSize -= kScrambledHeaderSize;
    header.m_iStoredSize -= kScrambledHeaderSize;
}

void FPdxbImageReaderImpl::DecodedImageSize(const PdxbImageHeader& header, uint32_t& columns, uint32_t& rows) const
{
    uint64_t c, r;
    PdxbDecodedImageSize(header, c, r);
    // Sizes a pixmap cannot have, or rows the data cannot hold, would only make
    // the caller allocate for an image that can never be decoded.
    const uint64_t limit = uint64_t(std::numeric_limits<int32_t>::max());
    // Decoded sides beyond int32 cannot be a pixmap size.
    if (c > limit || r > limit)
        ThrowReader("Image size out of range.");
    // JPEG and HuffmanM4 data have their own layouts; other formats must hold each stored row, at
    // the row size or at 4 bytes a row when rows vary: 1000 variable rows need at least 4000
    // bytes.
    if (header.m_iPixelFormat != PDXB_PIXEL_JPEG && header.m_iPixelFormat != PDXB_PIXEL_HUFFMAN_M4) {
        const uint64_t bytesPerRow = header.m_iRowSize != 0 ? header.m_iRowSize : 4;
        if (uint64_t(header.m_iRows) * bytesPerRow > header.m_iDataSize)
            ThrowReader("Image section too small for its rows.");
    }
    columns = static_cast<uint32_t>(c);
    rows = static_cast<uint32_t>(r);
}

// ---------------------------------------------------------------------------
// Decoders of the image formats and of HuffmanM4 camfiles.

bool FPdxbImageReaderImpl::ReadImageFixedLineLength(const PdxbImageHeader& header, FPixmap* pixmap, double* progress,
                                                    const std::atomic<char>* cancel)
{
    // The rows stream through a window: the whole section is never held.
    FileSectionBytes data(m_File, header.m_iDataOffset, header.m_iDataSize);
    return ::ReadImageFixedLineLength(header, data, pixmap, progress, cancel);
}

bool FPdxbImageReaderImpl::ReadImageVariableLineLength(const PdxbImageHeader& header, FPixmap* pixmap, double* progress,
                                                       const std::atomic<char>* cancel)
{
    // Variable-row data is read whole into memory; m_bImageDamaged receives the decoder's report
    // of repaired rows.
    const PdxbBytes data = m_File.Read(header.m_iDataOffset, header.m_iDataSize, "image data");
    return ::ReadImageVariableLineLength(header, data.data(), data.size(), pixmap, progress, cancel, &m_bImageDamaged);
}

bool FPdxbImageReaderImpl::ReadImageHuffmanM4(const PdxbImageHeader& header, FPixmap* pixmap, double* progress,
                                              const std::atomic<char>* cancel)
{
    // The coded planes stream through windows: the whole section is never held.
    FileSectionBytes data(m_File, header.m_iDataOffset, header.m_iDataSize);
    // The HuffmanM4 decoder also reports damage into m_bImageDamaged for WasImageDamaged.
    return ::ReadImageHuffmanM4(header, data, pixmap, progress, cancel, &m_bImageDamaged);
}

bool FPdxbImageReaderImpl::ReadImageJPEG(const PdxbImageHeader& header, FPixmap* pixmap, double* progress,
                                         const std::atomic<char>*)
{
    // The cancel flag is not consulted; progress reaches 1 only when the decode succeeds.
    const PdxbBytes data = m_File.Read(header.m_iDataOffset, header.m_iDataSize, "the JPEG image");
    const bool done = ::ReadImageJPEG(data.data(), data.size(), pixmap);
    if (done)
        StoreProgress(progress, 1.0);
    return done;
}

bool FPdxbImageReaderImpl::ReadCamfileHuffmanM4(const PdxbCamfileHeader& header, uint8_t* buffer, uint32_t length,
                                                double* progress, const std::atomic<char>* cancel)
{
    // Reads the stored coded bytes: m_iDataSize here is the decoded size.
    const PdxbBytes coded = m_File.Read(header.m_iDataOffset, header.m_iStoredSize, "HuffmanM4 cam file data");
    return ::ReadCamfileHuffmanM4(header, coded.data(), coded.size(), buffer, length, progress, cancel);
}

// ---------------------------------------------------------------------------
// FPdxbImageReader

namespace {

// Throws FExceptionFileNotFound instead of returning null, so the impl always gets a file.
FIFile* OpenForReading(const FString& url)
{
    FIFile* file = OpenFileByURL(url, FIFile::OPEN_READ);
    if (!file)
        throw FExceptionFileNotFound(PdxbUrlText(url).c_str());
    return file;
}

} // namespace

// The header is read at once, so a file that is not a PDXb throws from the constructor; the
// directory waits for first use.
FPdxbImageReader::FPdxbImageReader(const FString& url)
    : m_pImpl(std::make_unique<FPdxbImageReaderImpl>(OpenForReading(url)))
{
    m_pImpl->ReadHeader(url);
}

FPdxbImageReader::~FPdxbImageReader() = default;

int FPdxbImageReader::GetProperties(FPropTree* node)
{
    m_pImpl->ReadDirectory();
    for (const PdxbSectionRecord& record : m_pImpl->m_Sections)
        if (record.m_iEntryType == PDXB_ENTRY_PROP)
            m_pImpl->ReadPropertySection(record, node);
    // Returns the number of all non-directory records, not of property sections.
    return static_cast<int>(m_pImpl->m_Sections.size());
}

int FPdxbImageReader::GetCamfileCount()
{
    return m_pImpl->CountSections(PDXB_ENTRY_CAMF);
}

void FPdxbImageReader::GetCamfileInfo(int index, uint32_t& size, int32_t& kind)
{
    const PdxbSectionRecord record = m_pImpl->m_Sections[m_pImpl->FindSection(PDXB_ENTRY_CAMF, index)];
    const PdxbCamfileHeader header = m_pImpl->ReadCamfileHeader(record);
    // HuffmanM4 and encrypted camfiles report kind 1; the encrypted size leaves out its 12-byte
    // header, while other types report their raw size and type.
    switch (header.m_iCamfileType) {
    case PDXB_CAMFILE_CAMB_HUFFMAN_M4:
        size = static_cast<uint32_t>(header.m_iDataSize);
        kind = 1;
        break;
    case PDXB_CAMFILE_CAMB_ENCRYPTED:
        if (header.m_iDataSize < kScrambledHeaderSize)
            ThrowReader("Cam file section is shorter than its encrypted header.");
        size = static_cast<uint32_t>(header.m_iDataSize - kScrambledHeaderSize);
        kind = 1;
        break;
    default:
        size = static_cast<uint32_t>(header.m_iDataSize);
        kind = static_cast<int32_t>(header.m_iCamfileType);
        break;
    }
}

uint32_t FPdxbImageReader::ReadCamfile(int index, uint8_t* buffer, uint32_t length, double* progress,
                                       const std::atomic<char>* cancel)
{
    const PdxbSectionRecord record = m_pImpl->m_Sections[m_pImpl->FindSection(PDXB_ENTRY_CAMF, index)];
    PdxbCamfileHeader header = m_pImpl->ReadCamfileHeader(record);
    // Without a buffer the length is 0, so nothing is written: a HuffmanM4 camfile returns 0 and a
    // plain one runs a single empty chunk.
    if (!buffer)
        length = 0;
    if (header.m_iCamfileType == PDXB_CAMFILE_CAMB_HUFFMAN_M4) {
        // A cancelled decode leaves the buffer partly filled: it must not pass for camera data.
        if (!m_pImpl->ReadCamfileHuffmanM4(header, buffer, length, progress, cancel))
            return 0;
        // Delivers min(length, decoded size): a 15000-byte camfile into a 4096-byte buffer returns
        // 4096.
        return static_cast<uint32_t>(std::min<uint64_t>(length, header.m_iDataSize));
    }
    if (header.m_iCamfileType == PDXB_CAMFILE_CAMB_ENCRYPTED) {
        m_pImpl->ReadEnciphCamfileHeader(header);
        // The scrambling of these sections is unknown: handing out the bytes
        // would pass garbage off as camera data.
        ThrowReader("Encrypted cam file data cannot be read.");
    }

    // The do-while runs once even for zero bytes so progress is still stored; 300000 bytes go in
    // chunks 131072, 131072 and 37856, reporting about 0.437, 0.874 and 1.0.
    const uint64_t total = std::min<uint64_t>(length, header.m_iDataSize);
    uint64_t done = 0;
    do {
        const uint64_t chunk = std::min(total - done, kCamfileChunk);
        m_pImpl->m_File.ReadInto(header.m_iDataOffset + done, buffer + done, chunk);
        done += chunk;
        StoreProgress(progress, total ? 1.0 - double(total - done) / double(total) : 1.0);
        // Cancel is checked after every chunk, the last included, and then returns 0 even if
        // everything was copied.
        if (CancelRequested(cancel))
            return 0;
    } while (done < total);
    return static_cast<uint32_t>(total);
}

int FPdxbImageReader::GetImageCount()
{
    // IMAG sections come first and then IMA2, the same order ImageRecord uses.
    return m_pImpl->CountSections(PDXB_ENTRY_IMAG) + m_pImpl->CountSections(PDXB_ENTRY_IMA2);
}

void FPdxbImageReader::GetImageInfo(int index, uint32_t& columns, uint32_t& rows, int32_t& pixelType,
                                    uint32_t& imageKind)
{
    // DecodedImageSize throws for sizes the section data cannot hold, so the reported size is one
    // GetImage can decode.
    const PdxbImageHeader header = m_pImpl->ReadImageHeader(m_pImpl->ImageRecord(index));
    m_pImpl->DecodedImageSize(header, columns, rows);
    pixelType = PdxbPixelTypeForFormat(header.m_iPixelFormat);
    imageKind = header.m_iImageKind;
}

bool FPdxbImageReader::GetImage(int index, FPixmap* pixmap, double* progress, const std::atomic<char>* cancel)
{
    const PdxbImageHeader header = m_pImpl->ReadImageHeader(m_pImpl->ImageRecord(index));
    uint32_t columns, rows;
    m_pImpl->DecodedImageSize(header, columns, rows); // refuses sizes the section cannot hold
    CheckPdxbTargetPixmap(header, pixmap);
    // The flag is cleared only after the checks pass, so a call that throws in them leaves the
    // previous image's value.
    m_pImpl->m_bImageDamaged = false;

    // JPEG and HuffmanM4 are picked by format; every other format goes by row size, fixed when
    // non-zero and variable when 0.
    if (header.m_iPixelFormat == PDXB_PIXEL_JPEG)
        return m_pImpl->ReadImageJPEG(header, pixmap, progress, cancel);
    if (header.m_iPixelFormat == PDXB_PIXEL_HUFFMAN_M4)
        return m_pImpl->ReadImageHuffmanM4(header, pixmap, progress, cancel);
    if (header.m_iRowSize != 0)
        return m_pImpl->ReadImageFixedLineLength(header, pixmap, progress, cancel);
    return m_pImpl->ReadImageVariableLineLength(header, pixmap, progress, cancel);
}

bool FPdxbImageReader::WasImageDamaged() const
{
    return m_pImpl->m_bImageDamaged;
}

uint32_t FPdxbImageReader::GetMarkBits() const
{
    return m_pImpl->m_Header.m_iMarkBits;
}

uint32_t FPdxbImageReader::GetRotation() const
{
    return m_pImpl->m_Header.m_iRotation;
}

const char* FPdxbImageReader::GetWhiteBalance() const
{
    // Compares the raw word, so 2.1 and later, 3.x and "1.0" (0x00302E31) all report a white
    // balance; only 2.0 gets null.
    return m_pImpl->m_Header.m_iVersion > PDXB_VERSION_2_0 ? m_pImpl->m_Header.m_sWhiteBalance : nullptr;
}

const char* FPdxbImageReader::GetColorMode() const
{
    const uint32_t version = m_pImpl->m_Header.m_iVersion;
    // Only the 2.3 and 3.x layouts store a colour mode.
    return version == PDXB_VERSION_2_3 || Major(version) == 3 ? m_pImpl->m_Header.m_sColorMode : nullptr;
}

int FPdxbImageReader::GetExtDataCount() const
{
    // Also a numeric compare: 2.1 and later, 3.x and "1.0" have 32 slots, 2.0 has none.
    return m_pImpl->m_Header.m_iVersion >= PDXB_VERSION_2_1 ? PDXB_EXT_DATA_SLOTS : 0;
}

uint8_t FPdxbImageReader::GetExtDataType(int slot) const
{
    // A slot outside the range gives 0 (a free slot) instead of throwing.
    if (slot < 0 || slot >= GetExtDataCount())
        return 0;
    return m_pImpl->m_Header.m_ExtDataTypes[slot];
}

float FPdxbImageReader::GetExtDataValue(int slot) const
{
    if (slot < 0 || slot >= GetExtDataCount())
        return 0.0f;
    return m_pImpl->m_Header.m_ExtDataValues[slot];
}

const uint8_t* FPdxbImageReader::GetUniqueID() const
{
    // The 16 bytes live in the impl's header and stay valid as long as the reader does.
    return m_pImpl->m_Header.m_UniqueID;
}

void FPdxbImageReader::GetImageSize(uint32_t& columns, uint32_t& rows) const
{
    // The size stored in the file header, which need not equal any image section's decoded size.
    columns = m_pImpl->m_Header.m_iColumns;
    rows = m_pImpl->m_Header.m_iRows;
}
