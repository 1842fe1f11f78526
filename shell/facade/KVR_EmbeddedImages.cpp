/*
 * Finds the pictures a camera stores inside its raw container (a small JPEG, a large JPEG and an
 * RGB thumbnail) and turns them into 24-bit device-independent rows, or copies the large JPEG's
 * bytes to a file. ContainerWalk reads the file header for size and rotation, follows the pointer
 * at the file's end to the root directory, and descends through nested directories, classifying
 * each image section it meets. All reading goes through a KVRByteSource callback, built over a
 * storage-class reader (FileSource) or a C FILE (StdioSource). Broken structure throws Malformed
 * inside the walk; the public entry points catch it and return an empty result or null.
 */
#include "shell/facade/KVR_EmbeddedImages.h"

#include "foundation/FByteReader.h"
#include "foundation/PixelConversion.h"
#include "shell/facade/KVR_DevelopToDIB.h"
#include "toolkit/pictures/CET_Dib.h"
#include "toolkit/pictures/PictureCodecs.h"
#include "toolkit/pictures/PictureFileBytes.h"
#include "toolkit/records/CET_ExifData.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kFileMagic = FourCC("PDXb");
constexpr std::uint32_t kDirectoryMagic = FourCC("SECd");
constexpr std::uint32_t kImageMagic = FourCC("SECi");
constexpr std::uint32_t kPictureEntry = FourCC("IMA2");
constexpr std::uint32_t kNestedDirectoryEntry = FourCC("DIRP");
constexpr std::uint32_t kVersion1_0 = 0x00302E31; // the bytes "1.0" and a zero, laid out as 2.0

// What makes a section one of the camera's pictures.
constexpr std::uint32_t kPictureKind = 2;
constexpr std::uint32_t kFormatJpeg = 18;
constexpr std::uint32_t kFormatRgb = 3;
constexpr std::uint32_t kSmallJpegColumns = 221, kSmallJpegRows = 147;
// The largest RGB thumbnail section (360 x 360 pixels).
constexpr std::uint64_t kMaxRgbSectionBytes = 388800;
// The long side of a scaled preview.
constexpr int kPreviewSide = 360;
// Deeper nesting than any writer produces is taken as a broken file.
constexpr int kMaxDirectoryDepth = 32;
// Chunk size for KVR_ExtractEmbeddedJpeg's copy (1,048,576 bytes); the buffer is never larger than
// the data being copied.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// The header fields read here, by layout.
constexpr std::uint64_t kHeaderBytesRead = 48;
// Offsets of the fields Walk reads within the first 48 bytes, and the width of the directory
// pointer stored at the file's end. In layout 3 the rotation field ends exactly at byte 48.
struct HeaderLayout {
    std::uint64_t pointerBytes, columnsAt, rowsAt, rotationAt;
};
constexpr HeaderLayout kLayout2 = {4, 28, 32, 36};
constexpr HeaderLayout kLayout3 = {8, 36, 40, 44};

struct Malformed {};
// Passed as the failure handler of each FByteReader built here; it drops the text and throws
// Malformed, which KVRFindEmbeddedPictures catches.
[[noreturn]] void ThrowMalformed(const char*)
{
    throw Malformed{};
}

std::uint32_t Major(std::uint32_t version)
{
    // The high 16 bits: 0x00030001 gives 3.
    return version >> 16;
}

bool IsLayout2(std::uint32_t version)
{
    // kVersion1_0 has major 0x0030, so it needs its own test to be treated as layout 2.
    return Major(version) == 2 || version == kVersion1_0;
}

// A block for the rows, null when memory runs out.
BYTE* NewRows(std::uint64_t bytes)
{
    try {
        // NewDibBits may throw bad_alloc; it becomes null so the callers can keep to returning
        // null.
        return NewDibBits(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Whether the RGB rows the picture's header claims lie in its data.
bool HoldsItsRows(const KVREmbeddedPicture& picture)
{
    // Checked in 64 bits so large counts cannot wrap: 160 columns x 120 rows with 480-byte rows
    // need 57,600 data bytes.
    return picture.type == kEmbeddedRgb && picture.columns > 0 && picture.rows > 0 &&
           picture.rowBytes >= std::uint64_t{picture.columns} * 3 &&
           std::uint64_t{picture.rows} * picture.rowBytes <= picture.dataLength;
}

// Walks the directory tree of a container and keeps the last picture of
// each class. A broken header or directory throws Malformed; a broken
// picture section is passed over.
class ContainerWalk {
public:
    ContainerWalk(const KVRByteSource& source, std::uint64_t size) : m_Source(source), m_Size(size) {}

    // Header first (magic, version, size, rotation), then the trailing pointer, then the directory
    // tree. The returned record holds the last picture of each class met in depth-first entry
    // order.
    KVREmbeddedPictures Walk()
    {
        const std::vector<std::uint8_t> header = Bytes(0, kHeaderBytesRead);
        FByteReader in(header.data(), header.size(), ThrowMalformed);
        if (in.U32LE() != kFileMagic)
            throw Malformed{};
        const std::uint32_t version = in.U32LE();
        if (Major(version) != 3 && !IsLayout2(version))
            throw Malformed{};
        const HeaderLayout& layout = Major(version) == 3 ? kLayout3 : kLayout2;
        in.Seek(layout.columnsAt);
        m_Found.columns = in.U32LE();
        in.Seek(layout.rowsAt);
        m_Found.rows = in.U32LE();
        in.Seek(layout.rotationAt);
        // Reduced modulo 360, so 450 becomes 90; only 90 and 270 swap the sides, leaving columns
        // and rows in the turned picture's shape.
        m_Found.rotation = static_cast<int>(in.U32LE() % 360);
        if (m_Found.rotation == 90 || m_Found.rotation == 270)
            std::swap(m_Found.columns, m_Found.rows);

        // The directory lies between the header and the pointer at the end.
        if (m_Size < kHeaderBytesRead + layout.pointerBytes)
            throw Malformed{};
        // The size check above guarantees pointerAt is at least 48, so the directory cannot
        // overlap the header fields read.
        const std::uint64_t pointerAt = m_Size - layout.pointerBytes;
        const std::vector<std::uint8_t> pointerBytes = Bytes(pointerAt, layout.pointerBytes);
        FByteReader pointer(pointerBytes.data(), pointerBytes.size(), ThrowMalformed);
        std::uint64_t directory = pointer.U32LE();
        if (layout.pointerBytes == 8)
            directory = directory << 32 | pointer.U32LE();
        if (directory >= pointerAt)
            throw Malformed{};
        // The directory gets all bytes up to the pointer: with a 10,000-byte layout-3 file and a
        // directory at 9,000, available is 992.
        ReadDirectory(directory, pointerAt - directory, 0);
        return m_Found;
    }

private:
    // An entry from either directory layout, with the offset and length absolute in the file.
    struct Entry {
        std::uint64_t offset;
        std::uint64_t length;
        std::uint32_t type;
    };

    std::vector<std::uint8_t> Bytes(std::uint64_t offset, std::uint64_t length) const
    {
        // Every read is bounds-checked against the file size and a short read throws, so callers
        // never see partial bytes; a zero length returns an empty vector without touching the
        // source.
        if (!FByteReader::Fits(m_Size, offset, length))
            throw Malformed{};
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        if (length > 0 && !m_Source(offset, bytes.data(), bytes.size()))
            throw Malformed{};
        return bytes;
    }

    void ReadDirectory(std::uint64_t offset, std::uint64_t available, int depth)
    {
        // The depth limit and the set of visited offsets stop cycles; any offset reached a second
        // time throws and discards the whole walk.
        if (depth > kMaxDirectoryDepth || !m_Visited.insert(offset).second)
            throw Malformed{};
        // At most 16 bytes: layout 2 needs 12 (magic, version, count), layout 3 needs 16 (adding
        // its header size).
        const std::vector<std::uint8_t> head = Bytes(offset, std::min<std::uint64_t>(available, 16));
        FByteReader in(head.data(), head.size(), ThrowMalformed);
        if (in.U32LE() != kDirectoryMagic)
            throw Malformed{};
        const std::uint32_t version = in.U32LE();
        std::vector<Entry> entries;
        if (Major(version) == 3)
            entries = Entries3(in, offset, available);
        else if (IsLayout2(version))
            entries = Entries2(in, offset, available);
        else
            throw Malformed{};
        // Picture entries are classified, nested directories descended into; entries of any other
        // type are ignored.
        for (const Entry& entry : entries) {
            if (entry.type == kPictureEntry) {
                TakePicture(entry);
            } else if (entry.type == kNestedDirectoryEntry) {
                if (!FByteReader::Fits(m_Size, entry.offset, entry.length))
                    throw Malformed{};
                ReadDirectory(entry.offset, entry.length, depth + 1);
            }
        }
    }

    // {offset, length, type} entries of 12 bytes after a 12-byte header.
    std::vector<Entry> Entries2(FByteReader& head, std::uint64_t offset, std::uint64_t available) const
    {
        const std::uint32_t count = head.U32LE();
        // Reading count needed 12 bytes of head, so available is at least 12 here and the
        // subtraction cannot wrap. Three entries need 36 bytes after the header.
        if (std::uint64_t{count} * 12 > available - 12)
            throw Malformed{};
        const std::vector<std::uint8_t> bytes = Bytes(offset + 12, std::uint64_t{count} * 12);
        FByteReader in(bytes.data(), bytes.size(), ThrowMalformed);
        std::vector<Entry> entries(count);
        for (Entry& entry : entries) {
            entry.offset = in.U32LE();
            entry.length = in.U32LE();
            entry.type = in.U32LE();
        }
        return entries;
    }

    // A header of its own size, then entries of their own sizes (20 at least):
    // {size, offset high, offset low, length, type}.
    std::vector<Entry> Entries3(FByteReader& head, std::uint64_t offset, std::uint64_t available) const
    {
        const std::uint32_t headerSize = head.U32LE();
        const std::uint32_t count = head.U32LE();
        // count * 20 only bounds the minimum, as entries may be longer; each entry is checked
        // again in the loop.
        if (headerSize < 16 || headerSize > available || std::uint64_t{count} * 20 > available - headerSize)
            throw Malformed{};
        std::vector<Entry> entries(count);
        std::uint64_t position = headerSize;
        for (Entry& entry : entries) {
            if (available - position < 20)
                throw Malformed{};
            const std::vector<std::uint8_t> bytes = Bytes(offset + position, 20);
            FByteReader in(bytes.data(), bytes.size(), ThrowMalformed);
            const std::uint32_t entrySize = in.U32LE();
            const std::uint64_t high = in.U32LE();
            entry.offset = high << 32 | in.U32LE();
            entry.length = in.U32LE();
            entry.type = in.U32LE();
            // The size is checked after the fields are read so the next position skips any extra
            // bytes: a 16-byte header with 24-byte entries puts the second entry at 40.
            if (entrySize < 20 || entrySize > available - position)
                throw Malformed{};
            position += entrySize;
        }
        return entries;
    }

    // Classifies an image section; one that is not a whole picture is passed over.
    void TakePicture(const Entry& entry)
    {
        // Unlike directory damage, a bad section returns quietly, leaving other pictures found.
        if (!FByteReader::Fits(m_Size, entry.offset, entry.length) || entry.length < 8)
            return;
        const std::vector<std::uint8_t> start = Bytes(entry.offset, 8);
        FByteReader magic(start.data(), start.size(), ThrowMalformed);
        if (magic.U32LE() != kImageMagic)
            return;
        const std::uint32_t version = magic.U32LE();
        const bool major3 = Major(version) == 3;
        if (!major3 && !IsLayout2(version))
            return;
        // Layout 3 reads header size, kind, format, columns, rows and row bytes from offset 8;
        // layout 2 has no header-size field, so its data starts right after its 28 fixed bytes.
        const std::uint32_t fixedSize = major3 ? 36 : 28;
        if (entry.length < fixedSize)
            return;
        const std::vector<std::uint8_t> bytes = Bytes(entry.offset, fixedSize);
        FByteReader in(bytes.data(), bytes.size(), ThrowMalformed);
        in.Seek(8);
        const std::uint32_t headerSize = major3 ? in.U32LE() : fixedSize;
        const std::uint32_t kind = in.U32LE();
        const std::uint32_t format = in.U32LE();
        KVREmbeddedPicture picture;
        picture.columns = in.U32LE();
        picture.rows = in.U32LE();
        picture.rowBytes = in.U32LE();
        // The fields are read before validation because the reader holds all fixed bytes; a
        // section failing here records nothing.
        if (kind != kPictureKind || headerSize < fixedSize || headerSize > entry.length)
            return;
        picture.sectionOffset = entry.offset;
        picture.sectionLength = entry.length;
        picture.dataOffset = entry.offset + headerSize;
        picture.dataLength = entry.length - headerSize;
        // A JPEG is small only at exactly 221 x 147; any other size counts as large. An RGB
        // section is kept only when its claimed rows fit in its data.
        if (format == kFormatJpeg && picture.dataLength > 0) {
            const bool small = picture.columns == kSmallJpegColumns && picture.rows == kSmallJpegRows;
            picture.type = small ? kEmbeddedSmallJpeg : kEmbeddedLargeJpeg;
            (small ? m_Found.smallJpeg : m_Found.largeJpeg) = picture;
        } else if (format == kFormatRgb) {
            picture.type = kEmbeddedRgb;
            if (HoldsItsRows(picture))
                m_Found.rgb = picture;
        }
    }

    // A reference: the walk must not outlive the source it was built on.
    const KVRByteSource& m_Source;
    std::uint64_t m_Size;
    std::set<std::uint64_t> m_Visited;
    // Filled in two steps: header fields by Walk, pictures by TakePicture.
    KVREmbeddedPictures m_Found;
};

// The bytes of a picture's data; none when they cannot be read or held.
std::optional<std::vector<std::uint8_t>> ReadData(const KVRByteSource& source, const KVREmbeddedPicture& picture)
{
    // An allocation failure or a failed read both give no bytes, never an exception.
    if (!picture || picture.dataLength == 0)
        return std::nullopt;
    try {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(picture.dataLength));
        if (!source(picture.dataOffset, bytes.data(), bytes.size()))
            return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The picture library's rotate-and-flip step of a clockwise turn in degrees.
int RotateFlipTypeOfTurn(int degrees)
{
    // Only exact quarter turns map to a step; 0 and any other angle such as 45 mean no turn.
    switch (degrees) {
    case 90:
        return 1;
    case 180:
        return 2;
    case 270:
        return 3;
    default:
        return 0;
    }
}

DecodedPicture Turned(DecodedPicture picture, int degrees)
{
    const int type = RotateFlipTypeOfTurn(degrees);
    // Type 0 hands the picture back unchanged, without a rotate call.
    return type == 0 ? std::move(picture) : RotateFlipPicture(picture, type);
}

void SetHeader24(BITMAPINFOHEADER* header, int width, int height, std::uint64_t imageBytes)
{
    *header = BITMAPINFOHEADER{};
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    // A negative height marks rows stored top-down; LoadEmbeddedRGBImage uses that.
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(imageBytes);
}

// A file's bytes through the storage classes.
class FileSource {
public:
    // A null path becomes an empty string, which IsOpen then reports on.
    explicit FileSource(const char16_t* nativePath) : m_Reader(FString(nativePath ? nativePath : u"")) {}

    bool IsOpen() const { return m_Reader.IsOpen(); }
    std::uint64_t Size() const { return m_Reader.Size(); }
    KVRByteSource Source()
    {
        // Captures this, so the FileSource must outlive every copy of the returned source; the
        // callers here keep both in one scope.
        return [this](std::uint64_t offset, void* buffer, std::size_t length) {
            return m_Reader.Read(offset, length, static_cast<std::uint8_t*>(buffer));
        };
    }

private:
    PictureFileReader m_Reader;
};

// An open C file's bytes.
KVRByteSource StdioSource(FILE* file)
{
    // Each read seeks first, so the FILE's position ends wherever the last read left it; offsets
    // beyond off_t and short reads give false.
    return [file](std::uint64_t offset, void* buffer, std::size_t length) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
            fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
            return false;
        return std::fread(buffer, 1, length, file) == length;
    };
}

} // namespace

const KVREmbeddedPicture& KVREmbeddedPictures::Choose(int kind) const
{
    // A static empty picture keeps the returned reference valid for unknown kinds. Other results
    // refer into this record, so it must outlive the reference.
    static const KVREmbeddedPicture kNone;
    switch (kind) {
    case kEmbeddedThumbnail:
        // The thumbnail prefers the small JPEG and falls back to the RGB section; the previews
        // only ever use the large JPEG.
        return smallJpeg ? smallJpeg : rgb;
    case kEmbeddedPreview:
    case kEmbeddedPreviewFullSize:
        return largeJpeg;
    default:
        return kNone;
    }
}

KVREmbeddedPictures KVRFindEmbeddedPictures(const KVRByteSource& source, std::uint64_t fileSize)
{
    // A broken file or a failed allocation gives an empty record rather than an exception.
    try {
        return ContainerWalk(source, fileSize).Walk();
    } catch (const Malformed&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Reports the whole section (its header included), not only its data. Offset and length are left
// untouched when nothing is found.
int KVR_FindEmbeddedImage(FILE* file, int kind, int* offset, int* length)
{
    if (!file || fseeko(file, 0, SEEK_END) != 0)
        return kEmbeddedNone;
    const off_t size = ftello(file);
    if (size < 0)
        return kEmbeddedNone;
    const KVREmbeddedPictures pictures = KVRFindEmbeddedPictures(StdioSource(file), static_cast<std::uint64_t>(size));
    const KVREmbeddedPicture& picture = pictures.Choose(kind);
    constexpr std::uint64_t kIntMax = std::numeric_limits<int>::max();
    // Positions beyond int range are refused rather than truncated.
    if (!picture || picture.sectionOffset > kIntMax || picture.sectionLength > kIntMax)
        return kEmbeddedNone;
    if (offset)
        *offset = static_cast<int>(picture.sectionOffset);
    if (length)
        *length = static_cast<int>(picture.sectionLength);
    return picture.type;
}

BYTE* CopyBitmapDataToDIB(DecodedPicture picture, BITMAPINFOHEADER* header)
{
    // Width is trimmed to a multiple of 4, so 24-bit rows need no padding: 221 pixels give 220 and
    // 660-byte rows. A picture narrower than 4 pixels gives null.
    const int width = picture.width - picture.width % 4;
    if (!picture || !header || width <= 0)
        return nullptr;
    // In place: a 24-bit row never reaches past the start of the 32-bit row
    // it comes from, and within a row each pixel is read before its bytes are
    // written over. Both are bottom-up: memory row m stays memory row m.
    BYTE* bits = picture.bits.get();
    const std::uint64_t sourceRowBytes = std::uint64_t(picture.width) * 4, rowBytes = std::uint64_t(width) * 3;
    for (int m = 0; m < picture.height; ++m) {
        const BYTE* in = bits + std::uint64_t(m) * sourceRowBytes;
        BYTE* out = bits + std::uint64_t(m) * rowBytes;
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            const BYTE blue = in[0], green = in[1], red = in[2];
            out[0] = blue;
            out[1] = green;
            out[2] = red;
        }
    }
    SetHeader24(header, width, picture.height, rowBytes * std::uint64_t(picture.height));
    // Ownership of the decoded block passes to the caller as the DIB rows.
    return picture.bits.release();
}

BYTE* LoadEmbeddedJpegImage(const KVRByteSource& source, BITMAPINFOHEADER* header, const KVREmbeddedPicture& picture,
                            int rotation)
{
    // A failed decode yields an empty picture, which CopyBitmapDataToDIB turns into null.
    const std::optional<std::vector<std::uint8_t>> jpeg = ReadData(source, picture);
    if (!jpeg || !header)
        return nullptr;
    return CopyBitmapDataToDIB(Turned(DecodeJpeg(jpeg->data(), jpeg->size()), rotation), header);
}

BYTE* LoadEmbeddedRGBImage(const KVRByteSource& source, BITMAPINFOHEADER* header, const KVREmbeddedPicture& picture,
                           int rotation)
{
    // The section limit is 360 x 360 x 3 bytes, measured on the whole section, header included.
    if (!header || !HoldsItsRows(picture) || picture.sectionLength > kMaxRgbSectionBytes)
        return nullptr;
    const std::optional<std::vector<std::uint8_t>> rgb = ReadData(source, picture);
    if (!rgb)
        return nullptr;
    const int width = static_cast<int>(picture.columns), height = static_cast<int>(picture.rows);
    const auto storedRow = [&](int y) { return rgb->data() + std::uint64_t(y) * picture.rowBytes; };
    // Without a turn the full width is kept, padded; with one, CopyBitmapDataToDIB trims it to a
    // multiple of 4.
    if (RotateFlipTypeOfTurn(rotation) == 0) {
        // Top-down, as stored.
        const std::int64_t rowBytes = DibRowBytes(width, 24);
        const std::uint64_t imageBytes = std::uint64_t(rowBytes) * std::uint64_t(height);
        BYTE* bits = NewRows(imageBytes);
        if (!bits)
            return nullptr;
        for (int y = 0; y < height; ++y) {
            BYTE* row = bits + y * rowBytes;
            ConvertRow24RGBTo24BGR(width, storedRow(y), row);
            // The bytes between width * 3 and the padded row length are zeroed.
            std::memset(row + width * 3, 0, static_cast<std::size_t>(rowBytes - width * 3));
        }
        SetHeader24(header, width, -height, imageBytes);
        return bits;
    }
    DecodedPicture picture32 = AllocatePicture(width, height);
    if (!picture32)
        return nullptr;
    for (int y = 0; y < height; ++y)
        ConvertRow24RGBTo32BGRA(width, storedRow(y), picture32.Row(y));
    return CopyBitmapDataToDIB(Turned(std::move(picture32), rotation), header);
}

// Always decodes the large JPEG; size and info receive the preview's turned dimensions, not the
// raw image's.
BYTE* DecodeEmbeddedJpegToDIB(const KVRByteSource& source, BITMAPINFOHEADER* header,
                              const KVREmbeddedPictures& pictures, bool scaleTo360, CET_ExifData* info, int* size)
{
    const std::optional<std::vector<std::uint8_t>> jpeg = ReadData(source, pictures.largeJpeg);
    int storedWidth = 0, storedHeight = 0;
    if (!jpeg || !header || !ReadJpegSize(jpeg->data(), jpeg->size(), storedWidth, storedHeight))
        return nullptr;

    // The file's rotation, unless the camera stored the preview already
    // turned: then the preview's shape already matches the picture's.
    int turn = pictures.rotation;
    int width = storedWidth, height = storedHeight;
    if (turn % 180 != 0)
        std::swap(width, height);
    // Raw 6000 x 4000 turned 90 reads 4000 x 6000; a preview stored already upright at 1080 x 1620
    // swaps to 1620 x 1080, mismatches, and 90 + 270 wraps to a turn of 0 with the sides swapped
    // back.
    if (pictures.columns > 0 && pictures.rows > 0 && (width <= height) != (pictures.columns <= pictures.rows)) {
        turn += 270;
        std::swap(width, height);
    }
    turn %= 360;
    if (size) {
        size[0] = width;
        size[1] = height;
    }
    if (info) {
        // A preview without EXIF leaves the record empty: the raw file has no EXIF block to read instead.
        if (!info->ParseBuffer(jpeg->data(), jpeg->size()) || !info->FindItem(kExifTagExifVersion))
            info->Clear();
        info->SetImageSize(width, height);
    }

    DecodedPicture picture;
    if (scaleTo360) {
        // The long side becomes 360: 1620 x 1080 gives 360 x 240. Adding just under 0.5 rounds to
        // nearest, with exact halves rounding down.
        const double factor = double(kPreviewSide) / std::max(width, height);
        int targetWidth = std::max(1, static_cast<int>(width * factor + 0.4999999));
        int targetHeight = std::max(1, static_cast<int>(height * factor + 0.4999999));
        if (turn % 180 != 0)
            std::swap(targetWidth, targetHeight); // the stored orientation
        // The codec's own scaled decoding does most of the shrinking.
        picture = ResamplePictureBilinear(DecodeJpeg(jpeg->data(), jpeg->size(), targetWidth, targetHeight),
                                          targetWidth, targetHeight);
    } else {
        picture = DecodeJpeg(jpeg->data(), jpeg->size());
    }
    return CopyBitmapDataToDIB(Turned(std::move(picture), turn), header);
}

// Only the large JPEG path reports size and EXIF and uses the file's own rotation; the small JPEG
// and RGB paths use the caller's rotation and report a zero size.
BYTE* KVR_LoadEmbeddedImageToDIB(const char16_t* nativePath, BITMAPINFOHEADER* header, int kind, CET_ExifData* info,
                                 int* size, int rotation)
{
    if (!header)
        return nullptr;
    try {
        FileSource file(nativePath);
        if (!file.IsOpen())
            return nullptr;
        const KVRByteSource source = file.Source();
        const KVREmbeddedPictures pictures = KVRFindEmbeddedPictures(source, file.Size());
        const KVREmbeddedPicture& picture = pictures.Choose(kind);
        if (picture.type == kEmbeddedLargeJpeg)
            return DecodeEmbeddedJpegToDIB(source, header, pictures, kind != kEmbeddedPreviewFullSize, info, size);
        if (!picture)
            return nullptr;
        if (info)
            info->SetImageSize(0, 0);
        if (size)
            size[0] = size[1] = 0;
        return picture.type == kEmbeddedSmallJpeg ? LoadEmbeddedJpegImage(source, header, picture, rotation)
                                                  : LoadEmbeddedRGBImage(source, header, picture, rotation);
    } catch (...) {
        return nullptr;
    }
}

CET_Dib* KVR_LoadEmbeddedImageToBitmap(const char16_t* nativePath, int kind, CET_ExifData* info, int* size,
                                       int rotation)
{
    BITMAPINFOHEADER header;
    // A failed load leaves null rows, for which KVR_WrapInBitmap returns null.
    return KVR_WrapInBitmap(header, KVR_LoadEmbeddedImageToDIB(nativePath, &header, kind, info, size, rotation));
}

// Copies only the large JPEG's data, without its section header, and returns 1 with kExtractDone
// or 0 with the failure code.
int KVR_ExtractEmbeddedJpeg(const char16_t* rawPath, const char16_t* outputPath, int* error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return 0;
    };
    try {
        FileSource raw(rawPath);
        if (!raw.IsOpen())
            return fail(kExtractReadFailed);
        const KVRByteSource source = raw.Source();
        // Copied by value: the record Choose refers into is a temporary that ends with this
        // statement.
        const KVREmbeddedPicture picture = KVRFindEmbeddedPictures(source, raw.Size()).Choose(kEmbeddedPreviewFullSize);
        if (!picture)
            return fail(kExtractNoJpeg);
        // Written under a temporary name: a failed copy leaves no file behind.
        PictureFileWriter output(FString(outputPath ? outputPath : u""));
        if (!output.IsOpen())
            return fail(kExtractWriteFailed);
        std::vector<std::uint8_t> chunk(
            static_cast<std::size_t>(std::min<std::uint64_t>(picture.dataLength, kCopyChunk)));
        // A 2.5 MiB JPEG is copied as 1 MiB, 1 MiB and 0.5 MiB; the first failed read or write
        // stops the copy before Commit.
        for (std::uint64_t done = 0; done < picture.dataLength;) {
            const std::size_t length =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), picture.dataLength - done));
            if (!source(picture.dataOffset + done, chunk.data(), length))
                return fail(kExtractReadFailed);
            if (!output.Write(chunk.data(), length))
                return fail(kExtractWriteFailed);
            done += length;
        }
        if (!output.Commit())
            return fail(kExtractWriteFailed);
    } catch (...) {
        // Exceptions, including a failed buffer allocation, are all reported as write failures.
        return fail(kExtractWriteFailed);
    }
    if (error)
        *error = kExtractDone;
    return 1;
}
