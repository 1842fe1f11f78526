/*
 * Implements the IFD layer that the EXIF block and the maker's note both use. FExifBlockWriter
 * puts little-endian values into a fixed caller buffer, and any write outside that buffer throws.
 * FExifIfdBuilder lays out one IFD through that writer: the entry count, then 12-byte entries in
 * call order, then the next-IFD field, with values longer than four bytes placed at an advancing
 * value cursor. A builder must receive exactly the declared number of entry calls before Finish.
 * FExifBlockReader reads entries and values from the handed bytes in either byte order, and
 * PositionOf turns block offsets into positions by adding the base position. The remaining
 * functions wrap FPropTree look-ups with defaults and send printf-style diagnostics to
 * DebugPrintf.
 */
#include "fileio/metadata/ExifIfd.h"

#include "foundation/FAssert.h"
#include "foundation/FException.h"
#include "foundation/FPropTree.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// IFD plumbing

uint32_t ExifTypeSize(uint32_t type)
{
    // The table is indexed by the entry type code; code 0 and any code of 13 or above give 0,
    // which Number and byteCount treat as no usable value.
    static const uint8_t kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? kSizes[type] : 0;
}

namespace {

[[noreturn]] void ThrowWriteOutside(const char*)
{
    // The message that comes with the call is dropped, so every out-of-range write reports the
    // same text.
    throw FException("FExifBlockWriter: write outside the buffer");
}

} // namespace

// Every Put goes through m_Bytes, so the builder needs no bounds checks of its own; a position
// past the end throws instead of writing.
FExifBlockWriter::FExifBlockWriter(uint8_t* pBuffer, size_t size) : m_Bytes(pBuffer, size, ThrowWriteOutside) {}

// Writes bytes 0-7 of a 12-byte entry; the caller writes bytes 8-11, as Short does with its value
// followed by a zero word.
void FExifBlockWriter::PutEntryHeader(size_t position, uint16_t tag, uint16_t type, uint32_t count)
{
    PutU16(position, tag);
    PutU16(position + 2, type);
    PutU32(position + 4, count);
}

FExifIfdBuilder::FExifIfdBuilder(FExifBlockWriter& writer, uint32_t ifdPosition, uint16_t entryCount,
                                 uint32_t valuePosition)
    : m_Writer(writer), m_IfdPosition(ifdPosition), m_EntryCount(entryCount), m_ValueCursor(valuePosition)
{
    // The count is written before any entry exists, so the IFD's first two bytes are already
    // valid.
    m_Writer.PutU16(ifdPosition, entryCount);
}

uint32_t FExifIfdBuilder::NextEntry()
{
    // The check comes before the increment, so an extra call throws without writing and the
    // written count stays at the declared value.
    if (m_EntriesWritten >= m_EntryCount)
        throw FException("FExifIfdBuilder: more entries than declared");
    // Entry i lies 2 + 12i bytes into the IFD: with the IFD at 100, the third call (i = 2) returns
    // 126.
    return m_IfdPosition + 2 + 12 * m_EntriesWritten++;
}

void FExifIfdBuilder::Short(uint16_t tag, uint16_t value)
{
    const uint32_t at = NextEntry();
    m_Writer.PutEntryHeader(at, tag, EXIF_SHORT, 1);
    m_Writer.PutU16(at + 8, value);
    // A SHORT fills only the first two bytes of the value field; zeroing the other two keeps stale
    // buffer bytes out of it.
    m_Writer.PutU16(at + 10, 0);
}

void FExifIfdBuilder::Long(uint16_t tag, uint32_t value)
{
    const uint32_t at = NextEntry();
    m_Writer.PutEntryHeader(at, tag, EXIF_LONG, 1);
    m_Writer.PutU32(at + 8, value);
}

void FExifIfdBuilder::Undefined4(uint16_t tag, const uint8_t (&bytes)[4])
{
    const uint32_t at = NextEntry();
    m_Writer.PutEntryHeader(at, tag, EXIF_UNDEFINED, 4);
    // Four bytes fill the value field exactly, so nothing goes to the value area.
    m_Writer.PutBytes(at + 8, bytes, 4);
}

void FExifIfdBuilder::Undefined1(uint16_t tag, uint8_t value)
{
    // Zeros fill the three unused bytes of the value field, and the count stays 1.
    const uint8_t bytes[4] = {value, 0, 0, 0};
    const uint32_t at = NextEntry();
    m_Writer.PutEntryHeader(at, tag, EXIF_UNDEFINED, 1);
    m_Writer.PutBytes(at + 8, bytes, 4);
}

void FExifIfdBuilder::Rational(uint16_t tag, uint16_t type, uint32_t numerator, uint32_t denominator)
{
    // Eight bytes never fit the four-byte field, so the pair always goes to the value area through
    // Reserve.
    const uint32_t at = Reserve(tag, type, 1, 8);
    m_Writer.PutU32(at, numerator);
    m_Writer.PutU32(at + 4, denominator);
}

void FExifIfdBuilder::Ascii(uint16_t tag, const std::string& text)
{
    // The count includes the terminating zero: "AB" gives 3.
    const uint32_t count = static_cast<uint32_t>(text.size() + 1);
    // Up to three characters plus their zero fit in the value field, and the zeroed bytes supply
    // the terminator: "AB" is stored as A, B, 0, 0.
    if (text.size() <= 3) {
        uint8_t bytes[4] = {0, 0, 0, 0};
        std::memcpy(bytes, text.data(), text.size());
        const uint32_t at = NextEntry();
        m_Writer.PutEntryHeader(at, tag, EXIF_ASCII, count);
        m_Writer.PutBytes(at + 8, bytes, 4);
        return;
    }
    // A longer text such as "Hello" reserves count = 6 bytes, and c_str supplies the zero as the
    // sixth.
    const uint32_t at = Reserve(tag, EXIF_ASCII, count, count);
    m_Writer.PutBytes(at, text.c_str(), count);
}

uint32_t FExifIfdBuilder::Reserve(uint16_t tag, uint16_t type, uint32_t count, uint32_t byteCount)
{
    const uint32_t at = NextEntry();
    // The stored offset is the cursor itself, a position in the writer's buffer. Values follow
    // each other without padding, so an odd byteCount leaves the next value at an odd position.
    const uint32_t value = m_ValueCursor;
    m_Writer.PutEntryHeader(at, tag, type, count);
    m_Writer.PutU32(at + 8, value);
    // The cursor is not checked against any limit here; only the writer's bounds check stops an
    // overrun, so callers such as BuildMakerNote cut their texts to fit their area first.
    m_ValueCursor += byteCount;
    return value;
}

void FExifIfdBuilder::Finish(uint32_t nextIfd)
{
    if (m_EntriesWritten != m_EntryCount)
        throw FException("FExifIfdBuilder: fewer entries than declared");
    // The next-IFD field follows the last entry: with 25 entries and the IFD at 100, it lies at
    // 100 + 2 + 300 = 402.
    m_Writer.PutU32(m_IfdPosition + 2 + 12 * size_t(m_EntryCount), nextIfd);
}

namespace {

[[noreturn]] void ThrowExifOverrun(const char*)
{
    throw FExifOverrun{};
}

} // namespace

FExifBlockReader::FExifBlockReader(const uint8_t* pData, size_t length, int64_t basePosition, bool bBigEndian)
    : m_Reader(pData, length, ThrowExifOverrun), m_BasePosition(basePosition), m_bBigEndian(bBigEndian)
{
}

bool FExifBlockReader::Fits(int64_t position, uint64_t count) const
{
    // A negative position, meaning a block offset before the start of the handed bytes, never
    // fits.
    return position >= 0 && FByteReader::Fits(m_Reader.Size(), uint64_t(position), count);
}

std::optional<size_t> FExifBlockReader::PositionOf(int64_t blockOffset, uint64_t count) const
{
    // Block offsets are relative to the base: base 12 and offset 8 give position 20, which is then
    // checked for count bytes.
    const int64_t position = m_BasePosition + blockOffset;
    if (!Fits(position, count))
        return std::nullopt;
    return static_cast<size_t>(position);
}

uint16_t FExifBlockReader::U16(size_t position)
{
    // Each read seeks first, so its result does not depend on where the previous read stopped.
    m_Reader.Seek(position);
    return m_Reader.U16(m_bBigEndian);
}

uint32_t FExifBlockReader::U32(size_t position)
{
    m_Reader.Seek(position);
    return m_Reader.U32(m_bBigEndian);
}

const uint8_t* FExifBlockReader::Bytes(size_t position, size_t count)
{
    m_Reader.Seek(position);
    // Take still checks the range and throws FExifOverrun when the caller's position did not fit.
    return m_Reader.Take(count);
}

FExifEntry FExifBlockReader::Entry(size_t position)
{
    FExifEntry entry;
    m_Reader.Seek(position);
    entry.tag = m_Reader.U16(m_bBigEndian);
    entry.type = m_Reader.U16(m_bBigEndian);
    entry.count = m_Reader.U32(m_bBigEndian);
    // This is recorded before the value field is read, so values of four bytes or less can be read
    // in place at fieldPosition.
    entry.fieldPosition = m_Reader.Position();
    entry.valueField = m_Reader.U32(m_bBigEndian);
    // The product is computed in 64 bits, so a count of 0xFFFFFFFF with an 8-byte type does not
    // wrap and later Fits checks see the real size; an unknown type gives 0.
    entry.byteCount = uint64_t(entry.count) * ExifTypeSize(entry.type);
    return entry;
}

double FExifBlockReader::Number(const FExifEntry& entry, size_t valuePosition)
{
    const uint32_t size = ExifTypeSize(entry.type);
    // Only one element is read, so only one element's size is checked; a zero count or an unknown
    // type returns 0 without reading.
    if (size == 0 || entry.count == 0 || !Fits(int64_t(valuePosition), size))
        return 0.0;
    m_Reader.Seek(valuePosition);
    switch (entry.type) {
    case EXIF_BYTE:
        return m_Reader.U8();
    case EXIF_SBYTE:
        return static_cast<int8_t>(m_Reader.U8());
    case EXIF_SHORT:
        return m_Reader.U16(m_bBigEndian);
    case EXIF_SSHORT:
        return static_cast<int16_t>(m_Reader.U16(m_bBigEndian));
    case EXIF_LONG:
        return m_Reader.U32(m_bBigEndian);
    case EXIF_SLONG:
        return static_cast<int32_t>(m_Reader.U32(m_bBigEndian));
    case EXIF_RATIONAL:
    case EXIF_SRATIONAL: {
        const int32_t numerator = static_cast<int32_t>(m_Reader.U32(m_bBigEndian));
        const int32_t denominator = static_cast<int32_t>(m_Reader.U32(m_bBigEndian));
        // A zero denominator yields 0 instead of infinity or NaN.
        return denominator == 0 ? 0.0 : double(numerator) / double(denominator);
    }
    case EXIF_FLOAT: {
        const uint32_t bits = m_Reader.U32LE();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    case EXIF_DOUBLE: {
        const uint64_t bits = m_Reader.U64LE();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    default:
        return 0.0;
    }
}

std::optional<std::string> FExifBlockReader::Text(const FExifEntry& entry, size_t valuePosition)
{
    // Zero bytes, from a count of 0 or an unknown type, give an empty text without touching the
    // data.
    if (entry.byteCount == 0)
        return std::string();
    if (!Fits(int64_t(valuePosition), entry.byteCount))
        return std::nullopt;
    const size_t size = static_cast<size_t>(entry.byteCount);
    const char* chars = reinterpret_cast<const char*>(Bytes(valuePosition, size));
    // size is at least 1 here, so the last byte can be read.
    if (chars[size - 1] != 0)
        ExifDiagnostic("String in Exif not properly terminated %d %d %llu\n", entry.tag, 2,
                       static_cast<unsigned long long>(entry.byteCount));
    // Some cameras fill the count with the text and leave the zero out
    // ("EASTMAN KODAK COMPANY", count 21): the count's bytes are the text.
    const void* zero = std::memchr(chars, 0, size);
    // The text stops at the first zero, so any bytes after an embedded zero are dropped.
    return std::string(chars, zero ? static_cast<const char*>(zero) : chars + size);
}

// ---------------------------------------------------------------------------
// Properties and diagnostics

bool ExifPropExists(const FPropTree& tree, const char* key)
{
    return tree.FindPair(FString(key)) != nullptr;
}

std::string ExifPropText(const FPropTree& tree, const char* key, const char* defaultText)
{
    const FString fallback(defaultText);
    const FString* value = tree.GetValue(FString(key), &fallback, nullptr);
    // A null result from GetValue falls back to defaultText.
    return value ? std::string(value->GetAscii()) : std::string(defaultText);
}

int32_t ExifPropInt(const FPropTree& tree, const char* key, int32_t defaultValue)
{
    return tree.GetInt(FString(key), defaultValue, nullptr);
}

double ExifPropDouble(const FPropTree& tree, const char* key, double defaultValue)
{
    return tree.GetDouble(FString(key), defaultValue, nullptr);
}

void ExifAddText(FPropTree& tree, const char* key, const std::string& text)
{
    tree.AddPair(key, text.c_str());
}

void ExifSetText(FPropTree& tree, const char* key, const std::string& text)
{
    tree.SetValue(FString(key), FString(text.c_str()));
}

void ExifSetInt(FPropTree& tree, const char* key, int32_t value)
{
    tree.SetInt(FString(key), value);
}

void ExifSetDouble(FPropTree& tree, const char* key, double value)
{
    tree.SetDouble(FString(key), value);
}

void ExifDiagnostic(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    // Output longer than 2047 characters is cut by vsnprintf, which still ends the buffer with a
    // zero.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    DebugPrintf("%s", buffer);
}
