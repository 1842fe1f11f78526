/*
 * Reads picture files into 32-bit pictures and writes pictures out through the encoders. A read
 * goes by content, sniffed from the first bytes. A JPEG is held only as far as its head and
 * decoded at a reduced scale, with the rest of the file streamed on demand; every other picture is
 * decoded whole when the file is opened. PictureFileRead keeps this state so that its thumbnail
 * and picture calls share one decode, and LoadPictBits and LoadPictFile are built on it. Saving
 * and rotating go through WritePictureFile, which encodes into a temporary file, commits it only
 * on success, and passes EXIF items and an ICC profile along.
 */
#include "toolkit/pictures/PictureFiles.h"

#include "toolkit/pictures/CET_GDIPlus.h"
#include "toolkit/pictures/DecodedPicture.h"
#include "toolkit/pictures/PictureCodecs.h"
#include "toolkit/pictures/PictureFileBytes.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/CET_ExifData.h"
#include "toolkit/records/ExifItemBlock.h"
#include "toolkit/records/ExifTiffWalk.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace {

// A JPEG's head is read from a first piece on to the end of its segments
// before the picture data (the EXIF block with its thumbnail, at most 64 KiB,
// and the frame header): thumbnails and items are read from it alone.
constexpr std::uint64_t kJpegFirstBytes = 16 * 1024;
// Enough for the longest signature that Sniff tests, PNG's 8 bytes.
constexpr std::uint64_t kSniffBytes = 16;
// 16 MiB; a profile file larger than this is not read.
constexpr std::uint64_t kMaxProfileBytes = 16u << 20;
// The long side that NewPicture decodes to when asked for a side of 0 or less.
constexpr double kThumbnailLongSide = 160;

enum class Content { Unknown, Jpeg, Tiff, Png, Gif, Bmp };

// Decides the content from signature bytes, not from the extension. n guards each test, so a file
// too short for every signature is Unknown.
Content Sniff(const std::uint8_t* d, std::size_t n)
{
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        return Content::Jpeg;
    }
    if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                   (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42))) {
        return Content::Tiff;
    }
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1A\n", 8) == 0) {
        return Content::Png;
    }
    if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0) {
        return Content::Gif;
    }
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') {
        return Content::Bmp;
    }
    return Content::Unknown;
}

// The bytes of an open file, read as far as they are needed (into a block
// that is not cleared first: a picture file is read once and whole).
class FileBytes {
public:
    explicit FileBytes(PictureFileReader& reader) : m_Reader(reader) {}
    // Clamped to the file size, so asking for more than the file holds reads it whole.
    bool Head(std::uint64_t count) { return ReadFirst(std::min(count, m_Reader.Size())); }
    // An empty file counts as whole from the start, with nothing read.
    bool All() { return IsWhole() || ReadFirst(m_Reader.Size()); }
    bool IsWhole() const { return m_Size == m_Reader.Size(); }
    const std::uint8_t* Data() const { return m_Bytes.get(); }
    std::size_t Size() const { return m_Size; }
    std::uint64_t FileSize() const { return m_Reader.Size(); }
    // Up to capacity bytes from position on (not kept); 0 at the end or when
    // they cannot be read.
    std::size_t ReadAt(std::uint64_t position, std::uint8_t* buffer, std::size_t capacity)
    {
        // Reads straight from the file and leaves the held block as it is. The read is trimmed to
        // what remains of the file.
        if (position >= m_Reader.Size()) {
            return 0;
        }
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(capacity, m_Reader.Size() - position));
        return m_Reader.Read(position, count, buffer) ? count : 0;
    }

private:
    bool ReadFirst(std::uint64_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max()) {
            return false;
        }
        // At least one byte is allocated, so a zero count still yields a block. nothrow turns an
        // allocation failure into false rather than an exception.
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[std::max<std::uint64_t>(count, 1)]);
        // What was read already is not read again.
        const std::uint64_t held = std::min<std::uint64_t>(m_Size, count);
        if (!bytes) {
            return false;
        }
        // Example: with 16 bytes held and 16384 asked for, 16 are copied and 16368 are read from
        // offset 16. The block is replaced only after the read succeeds, so a failure keeps the
        // bytes held before.
        std::copy_n(m_Bytes.get(), held, bytes.get());
        if (!m_Reader.Read(held, count - held, bytes.get() + held)) {
            return false;
        }
        m_Bytes = std::move(bytes);
        m_Size = static_cast<std::size_t>(count);
        return true;
    }

    PictureFileReader& m_Reader;
    std::unique_ptr<std::uint8_t[]> m_Bytes;
    std::size_t m_Size = 0;
};

// Decodes of files' own pictures in this process.
std::atomic<std::uint64_t> g_PictureDecodes{0};
// The block of this thread's last decode that a read kept, for its next one.
thread_local PictureBlock t_DecodeBlock;

// A JPEG file's picture at the smallest of the codec's scales that keeps at
// least minWidth x minHeight: from the bytes in hand and, for the rest of the
// file, read on in small pieces as the codec needs them.
DecodedPicture DecodeJpegFile(FileBytes& bytes, int minWidth, int minHeight, PictureBlock* reuse)
{
    // Counts every decode of a file's own picture; CountPictureDecodes reports the total.
    ++g_PictureDecodes;
    // With the whole file in hand, the codec reads from memory. Otherwise it starts from the held
    // head and asks for more bytes.
    if (bytes.IsWhole()) {
        return DecodeJpeg(bytes.Data(), bytes.Size(), minWidth, minHeight);
    }
    std::uint64_t position = bytes.Size();
    // Each call reads on from where the last one stopped. A 0 return, at end of file or on a
    // failed read, tells the codec that no more bytes will come. position and bytes are captured
    // by reference and live until DecodeJpegStream returns.
    const JpegMoreBytes more = [&bytes, &position](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t read = bytes.ReadAt(position, buffer, capacity);
        position += read;
        return read;
    };
    return DecodeJpegStream(bytes.Data(), bytes.Size(), more, minWidth, minHeight, reuse);
}

// How far a JPEG's head must be read: through the segments before its picture
// data (the EXIF block, the frame header), which the bytes in hand may end
// inside. 0 when they hold them all, or the picture data or a broken marker
// comes first; else how many bytes from the start hold the segment they end
// in and the next one's header.
std::uint64_t JpegHeadNeeds(const std::uint8_t* data, std::size_t size)
{
    // Segments start after the 2-byte start marker. Each one is FF, a marker byte and a big-endian
    // length that counts its own two bytes. Example: an APP1 at 2 with length 4096 moves position
    // to 4100.
    std::uint64_t position = 2;
    while (position + 4 <= size) {
        const std::uint8_t marker = data[position + 1];
        // The scan data (DA), the end marker (D9) or a byte other than FF ends the head.
        if (data[position] != 0xFF || marker == 0xDA || marker == 0xD9) {
            return 0;
        }
        const std::uint64_t length = std::uint64_t{data[position + 2]} << 8 | data[position + 3];
        // A length under 2 cannot even cover its own field. Treating it as the end keeps position
        // from stalling.
        if (length < 2) {
            return 0;
        }
        position += 2 + length;
    }
    // The loop ends once position+4 lies beyond the held bytes, so this is how many bytes reach
    // the next segment's marker and length. Example: with 16384 bytes held and an APP1 of length
    // 30000 at 2, position is 30004 and the need is 30008.
    return position + 4;
}

// Reads a JPEG's head: its first piece, then on to the end of the segments
// before the picture data, never the whole file for them.
bool ReadJpegHead(FileBytes& bytes)
{
    if (!bytes.Head(kJpegFirstBytes)) {
        return false;
    }
    for (std::uint64_t needs = JpegHeadNeeds(bytes.Data(), bytes.Size()); needs > 0 && !bytes.IsWhole();
         needs = JpegHeadNeeds(bytes.Data(), bytes.Size())) {
        // Each round grows the held bytes by at least one, so the loop ends. It also ends once the
        // whole file is held, since Head clamps to the file size.
        if (!bytes.Head(std::max<std::uint64_t>(needs, bytes.Size() + 1))) {
            return false;
        }
    }
    return true;
}

int OrientationOf(const CET_ExifData& items)
{
    const PropertyItem* item = items.FindItem(kExifTagOrientation);
    // Type 3 is the EXIF SHORT type. A missing or malformed item gives 1, the normal orientation.
    if (!item || item->type != 3 || item->length < 2 || !item->value) {
        return 1;
    }
    std::uint16_t value = 0;
    std::memcpy(&value, item->value, 2);
    return value;
}

// A picture in a file's row order as the bottom-up picture of the decoders.
DecodedPicture BottomUp(const BITMAPINFO& header, DibBitsPtr bits)
{
    DecodedPicture picture;
    picture.width = header.bmiHeader.biWidth;
    picture.height = std::abs(header.bmiHeader.biHeight);
    picture.bits = std::move(bits);
    // A negative height marks top-down rows. Swapping row y with row height-1-y turns them
    // bottom-up; with an odd height the middle row stays put. Rows are width*4 bytes because the
    // decoded pictures are 32-bit.
    if (header.bmiHeader.biHeight < 0) {
        const std::size_t row = std::size_t(picture.width) * 4;
        std::vector<BYTE> swap(row);
        for (int y = 0; y < picture.height / 2; ++y) {
            BYTE* a = picture.bits.get() + row * std::size_t(y);
            BYTE* b = picture.bits.get() + row * std::size_t(picture.height - 1 - y);
            std::memcpy(swap.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, swap.data(), row);
        }
    }
    return picture;
}

void FillHeader(BITMAPINFO* header, int width, int height)
{
    *header = BITMAPINFO{};
    BITMAPINFOHEADER& h = header->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    // A positive height makes the header describe bottom-up rows, matching the decoded pictures.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    // Computed in 64 bits, then narrowed to the header's DWORD.
    h.biSizeImage = static_cast<DWORD>(std::uint64_t(width) * std::uint64_t(height) * 4);
}

BYTE* Deliver(DecodedPicture picture, BITMAPINFO* header)
{
    if (!picture) {
        return nullptr;
    }
    FillHeader(header, picture.width, picture.height);
    // The caller takes over the pixel block. When there is no picture, header is left untouched.
    return picture.bits.release();
}

BYTE* LoadBmp(FileBytes& bytes, BITMAPINFO* header)
{
    BITMAPINFO info;
    DibBitsPtr bits;
    // A BMP is read whole and handed over with its own header, depth and row order, without the
    // conversion that DecodeWhole applies.
    if (!bytes.All() || !DecodeBmp(bytes.Data(), bytes.Size(), info, bits)) {
        return nullptr;
    }
    *header = info;
    return bits.release();
}

// Whether an embedded thumbnail serves a request for the side (0: any does).
bool ThumbnailReaches(const std::uint8_t* data, std::uint64_t length, int side)
{
    int width = 0, height = 0;
    // Example: an embedded 160x120 thumbnail serves side 160 but not 200. In the second case
    // NewThumbnail gives null and LoadPictBits decodes the picture instead.
    return side <= 0 ||
           (ReadJpegSize(data, static_cast<std::size_t>(length), width, height) && std::max(width, height) >= side);
}

// The file's items, read by the toolkit's own reader from the bytes that hold them.
void ParseItems(Content content, FileBytes& bytes, const FString& path, CET_ExifData& items)
{
    switch (content) {
    case Content::Jpeg:
        // The head holds every segment before the picture data.
        items.ParseBuffer(bytes.Data(), bytes.Size());
        break;
    case Content::Tiff:
        // TIFF items are read from the file by path, because only its first bytes are held.
        items.ReadFile(path);
        break;
    case Content::Png: {
        std::size_t position = 0, length = 0;
        // A PNG's EXIF block is located inside its bytes and parsed on its own. GIF and BMP give
        // no items.
        if (FindPngExif(bytes.Data(), bytes.Size(), position, length)) {
            items.ParseBuffer(bytes.Data() + position, length);
        }
        break;
    }
    default:
        break;
    }
}

// The whole stored picture of a file that is not a JPEG.
DecodedPicture DecodeWhole(Content content, FileBytes& bytes, const FString& path)
{
    ++g_PictureDecodes;
    switch (content) {
    case Content::Tiff: {
        FString url;
        // A TIFF is decoded by the codec from its URL, not from held bytes.
        return PictureFileURL(path, url) ? DecodeTiff(url) : DecodedPicture{};
    }
    case Content::Png:
        return DecodePng(bytes.Data(), bytes.Size());
    case Content::Gif:
        return DecodeGif(bytes.Data(), bytes.Size());
    case Content::Bmp: {
        BITMAPINFO header;
        DibBitsPtr bits;
        // BMP rows are put bottom-up like the other decoders' output.
        return DecodeBmp(bytes.Data(), bytes.Size(), header, bits) ? BottomUp(header, std::move(bits))
                                                                   : DecodedPicture{};
    }
    default:
        return {};
    }
}

DecodedPicture Turned(DecodedPicture picture, int rotateFlipType)
{
    // Type 0 means no turn, and the picture passes through unchanged.
    return rotateFlipType == 0 || !picture ? std::move(picture) : RotateFlipPicture(picture, rotateFlipType);
}

DecodedPicture Resampled(DecodedPicture picture, int width, int height)
{
    // With no target width, or when the picture already has the asked size, the picture itself is
    // returned without resampling.
    if (!picture || width <= 0 || (picture.width == width && picture.height == height)) {
        return picture;
    }
    return ResamplePicture(picture, width, height);
}

// The size the stored picture is decoded to for a long side, before it is
// turned.
void StoredSizeForSide(int side, int storedWidth, int storedHeight, int& width, int& height)
{
    const double factor = double(side) / std::max(storedWidth, storedHeight);
    // Rounds to nearest with halves rounding down, never below 1. Example: side 160 for 4000x3000
    // gives factor 0.04 and 160x120. For 4000x10 the height 0.4 rounds to 0 and is raised to 1.
    width = std::max(1, static_cast<int>(storedWidth * factor + 0.4999999));
    height = std::max(1, static_cast<int>(storedHeight * factor + 0.4999999));
}

CET_Dib* NewRecordOf(DecodedPicture picture)
{
    BITMAPINFO header{};
    BYTE* bits = Deliver(std::move(picture), &header);
    if (!bits) {
        return nullptr;
    }
    auto* record = new CET_Dib;
    record->header = NewDibHeader();
    // The record gets its own header block from NewDibHeader, filled from the delivered header.
    // Its size is the header's image size.
    std::memcpy(record->header, &header, sizeof header);
    record->bits = bits;
    record->size = header.bmiHeader.biSizeImage;
    return record;
}

} // namespace

// What one read of a file holds: its head (for a JPEG; other pictures whole),
// the items, the stored size, and the picture once decoded.
struct PictureFileRead::State {
    // reader is declared before bytes, so it is already constructed when bytes binds to it.
    explicit State(const FString& path) : reader(path), bytes(reader) {}
    ~State()
    {
        // A reduced JPEG decode goes back to this thread's block so the next read can reuse it.
        // Whole decodes, and decodes handed over when keepDecoded is false, are not kept.
        if (keepDecoded && !decodedWhole) {
            ReturnPictureBlock(t_DecodeBlock, std::move(decoded));
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    PictureFileReader reader;
    FileBytes bytes;
    FString path;
    Content content = Content::Unknown;
    bool readable = false;
    CET_ExifData items;
    int storedWidth = 0;
    int storedHeight = 0;
    int rotateFlip = 0;
    DecodedPicture decoded; // a JPEG at a reduced scale, other pictures whole
    bool decodedWhole = false;
    bool keepDecoded = true; // false: the first picture made takes the decode over

    bool Open()
    {
        // Only the first bytes are read for sniffing. Content without a known signature makes the
        // file unreadable.
        if (!reader.IsOpen() || !bytes.Head(kSniffBytes)) {
            return false;
        }
        content = Sniff(bytes.Data(), bytes.Size());
        if (content == Content::Unknown) {
            return false;
        }
        if (content == Content::Jpeg) {
            // A JPEG is held only to the end of its head, and its stored size comes from the frame
            // header found there.
            if (!ReadJpegHead(bytes) || !ReadJpegSize(bytes.Data(), bytes.Size(), storedWidth, storedHeight)) {
                return false;
            }
        } else {
            // Every other picture is decoded whole here to learn its size. A TIFF is read by its
            // codec from the path, so its bytes are not loaded.
            if (content != Content::Tiff && !bytes.All()) {
                return false;
            }
            decoded = DecodeWhole(content, bytes, path);
            decodedWhole = true;
            if (!decoded) {
                return false;
            }
            storedWidth = decoded.width;
            storedHeight = decoded.height;
        }
        ParseItems(content, bytes, path, items);
        // The orientation item becomes the rotate/flip type that every later picture and size
        // uses.
        rotateFlip = RotateFlipTypeOfOrientation(OrientationOf(items));
        return true;
    }

    // The stored picture at width x height (0 x 0: full size), upright; the
    // file's picture is decoded once, or again only when a larger size than
    // its reduced decode holds is asked for.
    DecodedPicture Picture(int width, int height)
    {
        const bool full = width <= 0 || height <= 0;
        // Non-JPEG decodes are already whole from Open, so they always cover. Example: a reduced
        // decode of 1000x750 covers a request for 800x600, but not 1200x900 or full size.
        const bool covered = decoded && (decodedWhole || (!full && decoded.width >= width && decoded.height >= height));
        if (!covered) {
            // Without keepDecoded there is no reuse block, and the old decode is simply replaced.
            PictureBlock* reuse = keepDecoded ? &t_DecodeBlock : nullptr;
            if (reuse) {
                // The old decode goes to the thread's block before the new decode runs, so its
                // memory can be reused.
                ReturnPictureBlock(*reuse, std::move(decoded));
            }
            decoded = DecodeJpegFile(bytes, full ? 0 : width, full ? 0 : height, reuse);
            // A reduced decode is never taken as whole, so a later full-size request decodes
            // again.
            decodedWhole = full;
        }
        if (!decoded) {
            return {};
        }
        if (full) {
            width = decoded.width;
            height = decoded.height;
        }
        // The decode itself goes into the result, resampled only when the size differs.
        // decodedWhole is cleared so that the handed-over decode no longer counts as covering.
        if (!keepDecoded) {
            decodedWhole = false;
            return Turned(Resampled(std::move(decoded), width, height), rotateFlip);
        }
        // With keepDecoded, the decode is kept for later calls, and each call makes a new
        // resampled picture from it.
        return Turned(ResamplePicture(decoded, width, height), rotateFlip);
    }
};

PictureFileRead::PictureFileRead(const FString& path, bool keepDecoded) : m_State(std::make_unique<State>(path))
{
    // path must be set before Open, because TIFF decoding and item reading use it.
    m_State->path = path;
    m_State->keepDecoded = keepDecoded;
    // KVR files are refused by their extension before anything is read.
    m_State->readable = GetFileType(path) != ETFILETYPE_KVR && m_State->Open();
}

PictureFileRead::~PictureFileRead() = default;

bool PictureFileRead::IsReadable() const
{
    return m_State->readable;
}

const CET_ExifData& PictureFileRead::GetItems() const
{
    return m_State->items;
}

SIZE PictureFileRead::GetOrientedSize() const
{
    // Example: a file stored at 4000x3000 whose orientation exchanges the sides gives 3000x4000.
    // An unreadable file gives 0x0.
    const bool exchange = RotateFlipExchangesSize(m_State->rotateFlip);
    return m_State->readable ? SIZE{exchange ? m_State->storedHeight : m_State->storedWidth,
                                    exchange ? m_State->storedWidth : m_State->storedHeight}
                             : SIZE{0, 0};
}

bool PictureFileRead::IsJpeg() const
{
    return m_State->readable && m_State->content == Content::Jpeg;
}

const std::uint8_t* PictureFileRead::GetHead(std::size_t* size) const
{
    *size = m_State->bytes.Size();
    return m_State->bytes.Data();
}

std::uint64_t PictureFileRead::GetFileSize() const
{
    return m_State->reader.Size();
}

bool PictureFileRead::GetFileInfo(FFileInfo& info) const
{
    return m_State->reader.GetInfo(info);
}

CET_Dib* PictureFileRead::NewThumbnail(int side)
{
    State& s = *m_State;
    // Only JPEGs are searched for an EXIF thumbnail, and only within the held head.
    if (!s.readable || s.content != Content::Jpeg) {
        return nullptr;
    }
    std::uint64_t position = 0, length = 0;
    if (!FindExifThumbnail(s.bytes.Data(), s.bytes.Size(), position, length) ||
        !ThumbnailReaches(s.bytes.Data() + position, length, side)) {
        return nullptr;
    }
    DecodedPicture embedded = DecodeJpeg(s.bytes.Data() + position, static_cast<std::size_t>(length));
    // The thumbnail is turned by the file's orientation, just like the main picture.
    return embedded ? NewRecordOf(Turned(std::move(embedded), s.rotateFlip)) : nullptr;
}

CET_Dib* PictureFileRead::NewPicture(int side)
{
    State& s = *m_State;
    if (!s.readable) {
        return nullptr;
    }
    int width = 0, height = 0;
    // side is the long side of the stored picture; 0 or less means 160.
    StoredSizeForSide(side > 0 ? side : static_cast<int>(kThumbnailLongSide), s.storedWidth, s.storedHeight, width,
                      height);
    return NewRecordOf(s.Picture(width, height));
}

CET_Dib* PictureFileRead::NewPictureOfSize(int width, int height)
{
    State& s = *m_State;
    // Width and height must be both positive or both not. Both not positive means full size.
    if (!s.readable || (width <= 0) != (height <= 0)) {
        return nullptr;
    }
    // The request is for the upright picture. When the turn exchanges sides, the request is
    // swapped so that the stored decode, once turned, has the asked size. Example: 300x400 for a
    // file stored at 4000x3000 and turned a quarter is decoded at 400x300.
    if (RotateFlipExchangesSize(s.rotateFlip)) {
        std::swap(width, height);
    }
    return NewRecordOf(s.Picture(width, height));
}

std::uint64_t CountPictureDecodes()
{
    return g_PictureDecodes.load();
}

BYTE* LoadPictBits(const CET_PictLoadRequest& request)
{
    if (!request.header) {
        return nullptr;
    }
    const emETFILETYPE type = GetFileType(request.path);
    if (type == ETFILETYPE_KVR) {
        return nullptr;
    }
    // BMP files, chosen by extension, skip PictureFileRead and keep their own header.
    if (type == ETFILETYPE_BMP) {
        PictureFileReader reader(request.path);
        FileBytes bytes(reader);
        return reader.IsOpen() ? LoadBmp(bytes, request.header) : nullptr;
    }
    // With keepDecoded false, the single picture made here takes the decode over without copying
    // it.
    PictureFileRead read(request.path, false);
    if (!read.IsReadable()) {
        return nullptr;
    }
    const SIZE oriented = read.GetOrientedSize();
    if (request.orientedSize) {
        *request.orientedSize = oriented;
    }
    if (request.exif) {
        *request.exif = read.GetItems();
        // The items handed back carry the upright size.
        request.exif->SetImageSize(oriented.cx, oriented.cy);
    }
    const bool thumbnail = request.mode == PICT_MODE_THUMBNAIL || request.mode == PICT_MODE_THUMBNAIL2;
    std::unique_ptr<CET_Dib> picture;
    // Thumbnail modes prefer the embedded thumbnail and fall back to a decode at the same long
    // side.
    if (thumbnail) {
        picture.reset(read.NewThumbnail(request.thumbnailSide));
        if (!picture) {
            picture.reset(read.NewPicture(request.thumbnailSide));
        }
    } else if (request.mode == PICT_MODE_SCALED) {
        // Scaled mode needs both target sides positive; otherwise nothing is decoded.
        if (request.targetWidth <= 0 || request.targetHeight <= 0) {
            return nullptr;
        }
        picture.reset(read.NewPictureOfSize(request.targetWidth, request.targetHeight));
    } else {
        // Every other mode asks for the full-size upright picture.
        picture.reset(read.NewPictureOfSize(0, 0));
    }
    if (!picture) {
        return nullptr;
    }
    std::memcpy(request.header, picture->header, sizeof(BITMAPINFO));
    // The bits are taken out of the record, leaving null in it, so the caller owns them.
    return std::exchange(picture->bits, nullptr);
}

CET_Dib* LoadPictFile(const FString& path, int mode, CET_ExifData* exif, SIZE* orientedSize, int targetWidth,
                      int targetHeight, int thumbnailSide)
{
    BITMAPINFO header{};
    CET_PictLoadRequest request;
    request.path = path;
    request.header = &header;
    request.mode = mode;
    request.exif = exif;
    request.orientedSize = orientedSize;
    request.targetWidth = targetWidth;
    request.targetHeight = targetHeight;
    request.thumbnailSide = thumbnailSide;
    BYTE* bits = LoadPictBits(request);
    if (!bits) {
        return nullptr;
    }
    // The record is made only when bits came back. header then holds what LoadPictBits copied into
    // it.
    auto* picture = new CET_Dib;
    picture->header = NewDibHeader();
    std::memcpy(picture->header, &header, sizeof header);
    picture->bits = bits;
    picture->size = header.bmiHeader.biSizeImage;
    return picture;
}

namespace {

// A 24- or 32-bit picture of a header the encoders can take.
bool EncoderPictureOf(const BITMAPINFO* header, const BYTE* bits, EncoderPicture& picture)
{
    if (!header || !bits) {
        return false;
    }
    const BITMAPINFOHEADER& h = header->bmiHeader;
    // The minimum LONG is refused because its absolute value does not fit. Zero width or height,
    // and compressed headers or depths other than 24 and 32 bits, are refused too.
    if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<LONG>::min()) {
        return false;
    }
    picture.width = h.biWidth;
    picture.height = std::abs(h.biHeight);
    picture.bytesPerPixel = h.biBitCount / 8;
    picture.bits = bits;
    picture.topDown = h.biHeight < 0;
    // A header that claims more rows than its image size holds is refused.
    const std::uint64_t needed = std::uint64_t(picture.Stride()) * std::uint64_t(picture.height);
    // A biSizeImage of 0 is accepted, as BI_RGB headers may leave it unset.
    return h.biSizeImage == 0 || h.biSizeImage >= needed;
}

EncoderPicture EncoderPictureOf(const DecodedPicture& decoded)
{
    EncoderPicture picture;
    picture.width = decoded.width;
    picture.height = decoded.height;
    // Decoded pictures are 32-bit, so each pixel is 4 bytes.
    picture.bytesPerPixel = 4;
    picture.bits = decoded.bits.get();
    return picture;
}

const char16_t* EncoderNameOfType(int fileType)
{
    switch (fileType) {
    case ETFILETYPE_JPEG:
        return u"JPEG";
    case ETFILETYPE_TIFF:
    // The 48-bit TIFF save uses the TIFF encoder. KVR and movie types give null, and the callers
    // then return 0.
    case ETFILETYPE_TIFF48:
        return u"TIFF";
    case ETFILETYPE_PNG:
        return u"PNG";
    case ETFILETYPE_BMP:
        return u"BMP";
    case ETFILETYPE_GIF:
        return u"GIF";
    default:
        return nullptr;
    }
}

bool Encode(const CET_ImageCodecInfo& encoder, FIFile* file, const EncoderPicture& picture, const EncoderExtras& extras)
{
    // The BMP and GIF encoders take no extras, so EXIF, ICC and quality are not passed to them. An
    // unknown id gives false.
    switch (encoder.Clsid) {
    case ImageEncoderId::Jpeg:
        return EncodeJpeg(file, picture, extras);
    case ImageEncoderId::Tiff:
        return EncodeTiff(file, picture, extras);
    case ImageEncoderId::Png:
        return EncodePng(file, picture, extras);
    case ImageEncoderId::Bmp:
        return EncodeBmp(file, picture);
    case ImageEncoderId::Gif:
        return EncodeGif(file, picture);
    }
    return false;
}

int WritePictureFile(const FString& path, const CET_ImageCodecInfo& encoder, const EncoderPicture& picture,
                     const EncoderExtras& extras)
{
    PictureFileWriter writer(path);
    // Commit runs only after the encode succeeded. Otherwise the temporary file goes with the
    // writer, and any file already at path is left as it was.
    return writer.IsOpen() && Encode(encoder, writer.File(), picture, extras) && writer.Commit() ? 1 : 0;
}

std::vector<std::uint8_t> ItemProfile(const CET_ExifData& items)
{
    const PropertyItem* item = items.FindItem(kExifTagIccProfile);
    if (!item || !item->value || item->length == 0) {
        return {};
    }
    const auto* bytes = static_cast<const std::uint8_t*>(item->value);
    // The profile item's bytes are copied into the vector, so the extras own them.
    return std::vector<std::uint8_t>(bytes, bytes + item->length);
}

} // namespace

int SaveDibAsImageFile(const FString& path, const BITMAPINFO* header, const BYTE* bits, int fileType,
                       const CET_GDIPlus* gdiPlus, ULONG quality, const FString& profilePath, const CET_ExifData* exif,
                       const FString& exifSourcePath)
{
    const char16_t* encoderName = EncoderNameOfType(fileType);
    // Finding an encoder needs both the GDI+ helper and a known type. Without one, nothing is
    // written and 0 is returned.
    const CET_ImageCodecInfo* encoder = gdiPlus && encoderName ? gdiPlus->GetEncoderClsid(encoderName) : nullptr;
    EncoderPicture picture;
    if (!encoder || !EncoderPictureOf(header, bits, picture)) {
        return 0;
    }
    CET_ExifData sourceItems;
    const CET_ExifData* items = exif;
    // Items read from exifSourcePath take the place of exif. If that file cannot be read, exif is
    // used.
    if (exifSourcePath.GetLength() > 0 && sourceItems.ReadFile(exifSourcePath)) {
        items = &sourceItems;
    }
    EncoderExtras extras;
    // Quality is clamped to 100, so 150 gives 100.
    extras.jpegQuality = static_cast<int>(std::min<ULONG>(quality, 100));
    ExifBlockEntries entries;
    if (items) {
        entries = ExifEntriesOfItems(*items);
        if (items->FindItem(kExifTagOrientation)) {
            // An orientation item is reset to 1, the normal orientation, because the pixels are
            // saved as they are given.
            SetExifShort(entries, static_cast<std::uint16_t>(kExifTagOrientation), 1);
        }
        // The dimension items follow the saved picture, not its source.
        SetExifPixelDimensions(entries, picture.width, picture.height);
        extras.exif = &entries;
        extras.iccProfile = ItemProfile(*items);
    }
    std::vector<std::uint8_t> profile;
    // A readable, non-empty profile file overrides the profile taken from the items.
    if (profilePath.GetLength() > 0 && ReadWholeFile(profilePath, profile, kMaxProfileBytes) && !profile.empty()) {
        extras.iccProfile = std::move(profile);
    }
    return WritePictureFile(path, *encoder, picture, extras);
}

int RotateImageFile(const FString& sourcePath, const FString& destinationPath, int rotateFlipType,
                    const CET_GDIPlus* gdiPlus, const CET_ExifData* exif, ULONG quality)
{
    const emETFILETYPE sourceType = GetFileType(sourcePath);
    // The source must be a JPEG, TIFF, PNG or GIF by extension, but it is decoded by its sniffed
    // content.
    if (sourceType != ETFILETYPE_JPEG && sourceType != ETFILETYPE_TIFF && sourceType != ETFILETYPE_PNG &&
        sourceType != ETFILETYPE_GIF) {
        return 0;
    }
    const char16_t* encoderName = EncoderNameOfType(GetFileType(destinationPath));
    const CET_ImageCodecInfo* encoder = gdiPlus && encoderName ? gdiPlus->GetEncoderClsid(encoderName) : nullptr;
    // Only rotate/flip types 0 to 7 are accepted.
    if (!encoder || rotateFlipType < 0 || rotateFlipType > 7) {
        return 0;
    }
    PictureFileReader reader(sourcePath);
    FileBytes bytes(reader);
    if (!reader.IsOpen() || !bytes.All()) {
        return 0;
    }
    const Content content = Sniff(bytes.Data(), bytes.Size());
    EncoderExtras extras;
    DecodedPicture picture;
    switch (content) {
    case Content::Jpeg:
        // The JPEG, PNG and TIFF decoders also put the file's ICC profile into extras, so the
        // rewritten file keeps it.
        picture = DecodeJpeg(bytes.Data(), bytes.Size(), 0, 0, &extras.iccProfile);
        break;
    case Content::Png:
        picture = DecodePng(bytes.Data(), bytes.Size(), &extras.iccProfile);
        break;
    case Content::Tiff: {
        FString url;
        picture = PictureFileURL(sourcePath, url) ? DecodeTiff(url, &extras.iccProfile) : DecodedPicture{};
        break;
    }
    default:
        picture = DecodeWhole(content, bytes, sourcePath);
        break;
    }
    picture = Turned(std::move(picture), rotateFlipType);
    // A failed decode passes through Turned unchanged and is caught here.
    if (!picture) {
        return 0;
    }
    CET_ExifData items;
    ParseItems(content, bytes, sourcePath, items);
    ExifBlockEntries entries = ExifEntriesOfItems(items);
    // When the file has items but no EXIF version item, the given items fill in the IFD0 and EXIF
    // tags the file lacks. Tags the file already has are kept.
    if (exif && items.GetCount() > 0 && !items.FindItem(kExifTagExifVersion)) {
        const ExifBlockEntries added = ExifEntriesOfItems(*exif);
        for (const auto& [from, to] : {std::pair{&added.ifd0, &entries.ifd0}, std::pair{&added.exif, &entries.exif}}) {
            for (const ExifBlockEntry& entry : *from) {
                if (!items.FindItem(entry.tag)) {
                    PutExifEntry(*to, entry);
                }
            }
        }
    }
    // The dimension items follow the turned picture, so a turn that exchanges sides turns
    // 4000x3000 into 3000x4000.
    SetExifPixelDimensions(entries, picture.width, picture.height);
    extras.exif = &entries;
    extras.jpegQuality = static_cast<int>(std::min<ULONG>(quality, 100));
    return WritePictureFile(destinationPath, *encoder, EncoderPictureOf(picture), extras);
}
