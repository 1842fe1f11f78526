#include "fileio/codecs/FJPEGImageReader.h"

#include <cstring>
#include <vector>

#include "fileio/metadata/Exif.h"
#include "fileio/codecs/ImageRowConverters.h"
#include "fileio/codecs/JPEGIO.h"
#include "fileio/codecs/UnfinishedFile.h"
#include "foundation/FAssert.h"
#include "foundation/FException.h"
#include "foundation/FIFile.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "foundation/FString.h"

struct FJPEGImageReader::State {
    // Declared before the codec: the codec reads the stream until it is destroyed.
    FFilePtr stream;
    FString path;
    int32_t pixelType = 0; // 0 until the dimensions were asked
    size_t rowBytes = 0;
    std::vector<uint8_t> rowBuffer;
    bool finished = false;
    std::unique_ptr<FJPEGDecompressor> codec;

    jpeg_decompress_struct* Info() { return codec->Get(); }
};

namespace {

// "Exif" or "Jfif", two zero bytes, then a TIFF header of 8 bytes; the first
// IFD may lie anywhere behind it inside the block (cameras put their maker
// data or the thumbnail in front of it).
constexpr size_t kApp1TiffHeader = 6;
constexpr size_t kTiffHeaderBytes = 8;

// A picture stored in several scans (a progressive one above all) is decoded
// from a buffer of every coefficient of the full-size picture, whatever the
// scale read. A few bytes of header can claim billions of pixels, so such a
// picture is refused when that buffer would pass this size; single-scan
// pictures need only a few block rows at a time.
constexpr uint64_t kMaxCoefficientBytes = uint64_t{1} << 30;

uint64_t CoefficientBufferBytes(jpeg_decompress_struct* info)
{
    if (!jpeg_has_multiple_scans(info))
        return 0;
    uint64_t bytes = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& component = info->comp_info[c];
        bytes += uint64_t{component.width_in_blocks} * component.height_in_blocks * sizeof(JBLOCK);
    }
    return bytes;
}

FNarrowString CannotOpen(const FString& path)
{
    return FNarrowString("JPEGImageReader: Cannot open file '%s'", UrlMessageText(path).c_str());
}

FIFile* OpenForReading(const FString& path)
{
    try {
        return OpenFileByURL(path, FIFile::OPEN_READ);
    } catch (const FException& e) {
        DebugPrintf("JPEGImageReader: %s (%s)\n", e.GetDescription(), e.GetMessage());
        return nullptr;
    }
}

// The converter of decoded rows into a destination type; null when the rows
// go straight into the pixmap.
FRowConverter DecodedRowConverter(int32_t fileType, int32_t destinationType)
{
    if (destinationType == fileType)
        return nullptr;
    if (fileType == FPixmap::PIXEL_8_MONO)
        throw FExceptionUnknownPixelType("JPEGReader: Unknown source pixel type");
    if (destinationType == FPixmap::PIXEL_30_BGRL)
        throw FExceptionUnknownPixelType("NOT IMPLEMENTED");
    if (destinationType < FPixmap::PIXEL_24_BGR || destinationType > FPixmap::PIXEL_48_BGR)
        throw FExceptionUnknownPixelType("Unknown dest pixel type");
    return ReaderRowConverter(fileType, destinationType);
}

} // namespace

FJPEGImageReader::FJPEGImageReader(const FString& path) : m_pState(std::make_unique<State>())
{
    State& s = *m_pState;
    s.path = path;
    s.stream.reset(OpenForReading(path));
    if (!s.stream)
        throw FExceptionFileNotFound(CannotOpen(path).GetText());
    s.codec = std::make_unique<FJPEGDecompressor>(s.stream.get());
    jpeg_read_header(s.Info(), TRUE);
    SetScale(0);
}

FJPEGImageReader::~FJPEGImageReader()
{
    State& s = *m_pState;
    try {
        if (s.finished)
            jpeg_finish_decompress(s.Info());
        else
            jpeg_abort_decompress(s.Info());
    } catch (const FException& e) {
        DebugPrintf("JPEGImageReader: %s\n", e.GetMessage());
    }
}

void FJPEGImageReader::SetScale(int32_t n)
{
    jpeg_decompress_struct* info = m_pState->Info();
    info->scale_num = 1;
    info->scale_denom = 1u << (static_cast<uint32_t>(n) & 31);
    jpeg_calc_output_dimensions(info);
}

void FJPEGImageReader::GetDimensions(uint32_t& columns, uint32_t& rows, int32_t& pixelType)
{
    State& s = *m_pState;
    jpeg_decompress_struct* info = s.Info();
    switch (info->out_color_space) {
    case JCS_GRAYSCALE:
        s.pixelType = FPixmap::PIXEL_8_MONO;
        break;
    case JCS_RGB:
        s.pixelType = FPixmap::PIXEL_24_RGB;
        break;
    default:
        throw FExceptionUnknownPixelType("JPEGImageReader: while getting dimensions");
    }
    s.rowBytes = size_t{info->output_width} * static_cast<size_t>(info->output_components);
    columns = info->output_width;
    rows = info->output_height;
    pixelType = s.pixelType;
}

void FJPEGImageReader::ReadImage(FPixmap* pixmap)
{
    State& s = *m_pState;
    uint32_t columns = 0;
    uint32_t rows = 0;
    int32_t fileType = 0;
    GetDimensions(columns, rows, fileType);

    // The pixmap is checked before decoding starts, so a header that claims a
    // huge picture costs nothing unless the caller made room for it.
    const int32_t destinationType = pixmap->GetPixelType();
    const int64_t destinationRowBytes = int64_t{columns} * FPixelTypeBytes(destinationType);
    if (pixmap->m_iColumns < 0 || pixmap->m_iRows < 0 || uint32_t(pixmap->m_iColumns) < columns ||
        uint32_t(pixmap->m_iRows) < rows || int64_t{pixmap->m_iRowBytes} < destinationRowBytes)
        throw FExceptionJPEGPixmapTooSmall();
    const FRowConverter convert = DecodedRowConverter(fileType, destinationType);

    jpeg_decompress_struct* info = s.Info();
    if (CoefficientBufferBytes(info) > kMaxCoefficientBytes)
        throw FExceptionJPEG("JPEGImageReader: the picture is too large to decode");
    if (!jpeg_start_decompress(info))
        throw FExceptionFileNotFound(CannotOpen(s.path).GetText());
    if (convert != nullptr && s.rowBuffer.size() < s.rowBytes)
        s.rowBuffer.resize(s.rowBytes);
    for (uint32_t i = 0; i < rows; ++i) {
        uint8_t* destination = pixmap->GetRow(static_cast<int32_t>(i));
        JSAMPROW row = convert != nullptr ? s.rowBuffer.data() : destination;
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            throw FExceptionFileRead(FNarrowString("JPEGReadScanline failed at row %d", static_cast<int>(i)).GetText());
        if (convert != nullptr)
            convert(static_cast<int32_t>(columns), row, destination);
    }
    s.finished = true;
}

namespace {

// The properties of an APP1 segment's data that holds an EXIF block.
void ParseExifSegment(const uint8_t* data, size_t length, FPropTree& tree)
{
    const uint8_t* tiff = data + kApp1TiffHeader;
    const size_t tiffLength = length - kApp1TiffHeader;
    const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
    if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return;
    FByteReader header(tiff + 2, 6, [](const char*) { throw FExceptionJPEG("EXIF header"); });
    if (header.U16(bigEndian) != 42)
        return;
    // The first IFD's count must lie behind the header and inside the block.
    const uint32_t firstIfd = header.U32(bigEndian);
    if (firstIfd < kTiffHeaderBytes || firstIfd > tiffLength - 2)
        return;
    try {
        ParseExif(data, length, kApp1TiffHeader + firstIfd, static_cast<int64_t>(kApp1TiffHeader), bigEndian, tree);
    } catch (const FException& e) {
        DebugPrintf("JPEGImageReader: EXIF import stopped: %s\n", e.GetMessage());
    }
}

bool HoldsExifBlock(const uint8_t* data, size_t length)
{
    return length >= kApp1TiffHeader + kTiffHeaderBytes &&
           (std::memcmp(data, "Exif\0\0", 6) == 0 || std::memcmp(data, "Jfif\0\0", 6) == 0);
}

uint16_t BigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

} // namespace

void FJPEGImageReader::GetProperties(FPropTree* tree)
{
    if (tree == nullptr)
        return;
    for (const jpeg_marker_struct* marker = m_pState->Info()->marker_list; marker != nullptr; marker = marker->next) {
        // The first saved APP1 marker that holds an EXIF block: another APP1
        // (an XMP packet, say) may come before it.
        if (marker->marker == JPEG_APP0 + 1 && HoldsExifBlock(marker->data, marker->data_length)) {
            ParseExifSegment(marker->data, marker->data_length, *tree);
            return;
        }
    }
}

bool ReadJpegHeadProperties(const uint8_t* head, size_t size, uint64_t fileSize, FPropTree& tree)
{
    if (head == nullptr || size < 4 || head[0] != 0xFF || head[1] != 0xD8)
        return false;
    const uint8_t* exif = nullptr;
    size_t exifLength = 0;
    uint32_t columns = 0, rows = 0;
    for (size_t position = 2; position + 4 <= size;) {
        const uint8_t marker = head[position + 1];
        const size_t length = BigEndian16(head + position + 2);
        if (head[position] != 0xFF || marker == 0xDA || marker == 0xD9 || length < 2 || position + 2 + length > size)
            break;
        const uint8_t* data = head + position + 4;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && columns == 0 && length >= 8) {
            // The loader reads grey and colour pictures only.
            if (data[5] != 1 && data[5] != 3)
                return false;
            rows = BigEndian16(data + 1);
            columns = BigEndian16(data + 3);
        } else if (marker == 0xE1 && exif == nullptr && HoldsExifBlock(data, length - 2)) {
            exif = data;
            exifLength = length - 2;
        }
        position += 2 + length;
    }
    if (columns == 0 || rows == 0)
        return false;
    if (exif != nullptr)
        ParseExifSegment(exif, exifLength, tree);
    tree.AddPair("COLS", FNarrowString("%d", static_cast<int>(columns)).GetText());
    tree.AddPair("ROWS", FNarrowString("%d", static_cast<int>(rows)).GetText());
    tree.AddPair("PROCESSABLE", "0");
    FString id;
    id.Format("%X-%X", static_cast<unsigned>(fileSize & 0xFFFFFFFFu), static_cast<unsigned>(fileSize >> 32));
    tree.AddPair(FString("UNIQUEID"), id);
    return true;
}
