// JPEG files on libjpeg(-turbo): decoding from memory or from a stream read
// in pieces straight into 32-bit rows (the codec's own scaled decoding for
// reduced sizes), and encoding through the core's stream binding.
#include "toolkit/pictures/PictureCodecs.h"

#include "toolkit/records/ExifItemBlock.h"

#include "fileio/codecs/JPEGIO.h"
#include "foundation/FException.h"

#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 bytes of
// data.
constexpr std::size_t kApp1DataMax = 65533;
// The six bytes that open an EXIF APP1 segment's data, ahead of the TIFF block.
constexpr char kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};

// What the decoder's message hook learnt about the stream.
struct DecodeState {
    bool endOfData = false;
    void (*defaultEmit)(j_common_ptr, int) = nullptr;
};

// Wraps the codec's message hook. A warning (level below 0) of premature end of data is noted, and
// every message still goes to the default emitter so that the core's reporting runs.
void EmitMessage(j_common_ptr cinfo, int level)
{
    auto* state = static_cast<DecodeState*>(cinfo->client_data);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        state->endOfData = true;
    }
    state->defaultEmit(cinfo, level);
}

// The bytes of a stream read in pieces: those in hand first, then what the
// caller's reader gives, a piece at a time into one small buffer, so that a
// large file never lies whole in memory. A stream that ends early gets an end
// marker and the codec's end-of-data warning, as its memory source does.
struct StreamSource {
    // FillInput casts info->src back to StreamSource, which relies on manager being the first
    // member.
    jpeg_source_mgr manager{};
    const std::uint8_t* head = nullptr;
    std::size_t headSize = 0;
    bool headServed = false;
    const JpegMoreBytes* more = nullptr;
    std::vector<std::uint8_t> buffer;
};

// Below the size from which a block is a mapping of its own (KeepLargeBlocksInOwnMappings).
constexpr std::size_t kStreamPieceBytes = 32 * 1024;
// Handed to the codec once the data runs out, so that it meets an end of image instead of waiting
// for more bytes.
constexpr JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The first call hands over the head, and later calls read one piece from the reader into buffer.
// With nothing left, the end marker is given again on every call, so the codec never suspends and
// TRUE is always returned.
boolean FillInput(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    std::size_t count = 0;
    if (!source->headServed) {
        source->headServed = true;
        source->manager.next_input_byte = source->head;
        count = source->headSize;
    }
    if (count == 0 && source->more && *source->more) {
        source->buffer.resize(kStreamPieceBytes);
        count = (*source->more)(source->buffer.data(), source->buffer.size());
        source->manager.next_input_byte = source->buffer.data();
    }
    if (count == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->manager.next_input_byte = kEndOfImage;
        count = sizeof kEndOfImage;
    }
    source->manager.bytes_in_buffer = count;
    return TRUE;
}

// Walks over whole buffers, refilling each time. With 10 bytes in hand and a skip of 25, those 10
// are dropped, the buffer is refilled, and the cursor moves 15 into the new piece. A count of 0 or
// less does nothing.
void SkipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* source = info->src;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillInput(info);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

// A decompressor over bytes in memory or a stream, with the core's error
// hooks (a codec error throws FExceptionJPEG) and a note of a stream that
// ended early.
class Decompressor {
public:
    // The hooks are installed before jpeg_create_decompress so that its own errors already throw.
    // The default emitter is saved before EmitMessage replaces it.
    Decompressor()
    {
        jpeg_std_error(&m_Error);
        m_Error.error_exit = JPEGErrorExit;
        m_Error.output_message = JPEGOutputMessage;
        m_State.defaultEmit = m_Error.emit_message;
        m_Error.emit_message = EmitMessage;
        m_Info.err = &m_Error;
        // client_data lets EmitMessage reach m_State.
        m_Info.client_data = &m_State;
        jpeg_create_decompress(&m_Info);
    }
    ~Decompressor() { jpeg_destroy_decompress(&m_Info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // The bytes must outlive the decoding, since the codec reads them in place.
    void ReadMemory(const std::uint8_t* data, std::size_t size)
    {
        jpeg_mem_src(&m_Info, data, static_cast<unsigned long>(size));
    }
    // Only pointers are kept: head and more must stay alive until decoding ends.
    void ReadStream(const std::uint8_t* head, std::size_t headSize, const JpegMoreBytes& more)
    {
        m_Stream.head = head;
        m_Stream.headSize = headSize;
        m_Stream.more = &more;
        m_Stream.manager.init_source = InitSource;
        m_Stream.manager.fill_input_buffer = FillInput;
        m_Stream.manager.skip_input_data = SkipInput;
        m_Stream.manager.resync_to_restart = jpeg_resync_to_restart;
        m_Stream.manager.term_source = TermSource;
        m_Info.src = &m_Stream.manager;
    }

    jpeg_decompress_struct* Get() { return &m_Info; }
    bool EndedEarly() const { return m_State.endOfData; }

private:
    jpeg_error_mgr m_Error{};
    jpeg_decompress_struct m_Info{};
    DecodeState m_State;
    StreamSource m_Stream;
};

// A multi-scan picture is decoded from a buffer of all its coefficients,
// whatever scale is read: that buffer counts against the picture limit too.
std::uint64_t CoefficientBytes(jpeg_decompress_struct* info)
{
    // A single-scan picture is decoded row by row and needs no such buffer. Example: three
    // components of 100 x 100 blocks each take 3 x 10000 x sizeof(JBLOCK) bytes, which is
    // 3,840,000 with 16-bit coefficients.
    if (!jpeg_has_multiple_scans(info)) {
        return 0;
    }
    std::uint64_t bytes = 0;
    for (int c = 0; c < info->num_components; ++c) {
        bytes +=
            std::uint64_t{info->comp_info[c].width_in_blocks} * info->comp_info[c].height_in_blocks * sizeof(JBLOCK);
    }
    return bytes;
}

// a * b / 255 rounded to the nearest value: 255 and 255 give 255, and 200 and 128 give 100.
BYTE Mul255(int a, int b)
{
    return static_cast<BYTE>((a * b + 127) / 255);
}

// CMYK rows (inverted when an Adobe marker says so) to blue, green, red.
void CmykToBgrx(const JSAMPLE* in, BYTE* out, JDIMENSION width, bool inverted)
{
    // Normal CMYK stores ink, so each value is complemented before it is multiplied by the
    // complemented black; Adobe-inverted data is already in that form. Inverted (0, 255, 255, 255)
    // gives red 0, green 255 and blue 255, which is cyan.
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 4) {
        const int c = inverted ? in[0] : 255 - in[0];
        const int m = inverted ? in[1] : 255 - in[1];
        const int y = inverted ? in[2] : 255 - in[2];
        const int k = inverted ? in[3] : 255 - in[3];
        out[0] = Mul255(y, k);
        out[1] = Mul255(m, k);
        out[2] = Mul255(c, k);
        out[3] = 0xFF;
    }
}

// Tries 1/8, then 1/4, then 1/2, and takes the first that still meets the minimum, rounding up as
// the codec's scaled output does; if none meets it, full size stays. For 4000 x 3000 with a
// minimum of 800 x 600, 1/8 gives 500 x 375, too small, and 1/4 gives 1000 x 750, which is taken.
// A minimum of 0 or less counts as 1.
void ChooseScale(jpeg_decompress_struct* info, int minWidth, int minHeight)
{
    info->scale_num = 1;
    info->scale_denom = 1;
    if (minWidth <= 0 && minHeight <= 0) {
        return;
    }
    for (unsigned denom : {8u, 4u, 2u}) {
        const std::uint64_t w = (std::uint64_t{info->image_width} + denom - 1) / denom;
        const std::uint64_t h = (std::uint64_t{info->image_height} + denom - 1) / denom;
        if (w >= std::uint64_t(std::max(minWidth, 1)) && h >= std::uint64_t(std::max(minHeight, 1))) {
            info->scale_denom = denom;
            return;
        }
    }
}

DecodedPicture Decode(Decompressor& codec, int minWidth, int minHeight, std::vector<std::uint8_t>* icc,
                      PictureBlock* reuse = nullptr)
{
    jpeg_decompress_struct* info = codec.Get();
    if (icc) {
        // Markers to keep must be asked for before the header is read; APP2 holds the ICC profile.
        jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    }
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        return {};
    }
    // The codec converts YCCK to CMYK, and CmykToBgrx then makes the pixels.
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    // Besides CMYK, only 1 (grey) or 3 components are decoded.
    if (info->num_components != 1 && info->num_components != 3 && !cmyk) {
        return {};
    }
    // Grey and colour go straight to 4-byte blue, green, red rows, while CMYK passes through a row
    // of its own.
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    info->dct_method = JDCT_ISLOW;
    ChooseScale(info, minWidth, minHeight);
    jpeg_calc_output_dimensions(info);
    // Checked after the scale is set and before the picture is allocated, so a huge multi-scan
    // file is refused before any memory is taken.
    if (CoefficientBytes(info) > GetMaxPictureBytes()) {
        return {};
    }
    // The output sizes are those after scaling.
    DecodedPicture picture = AllocatePictureIn(reuse, info->output_width, info->output_height);
    if (!picture) {
        return picture;
    }
    if (icc) {
        JOCTET* profile = nullptr;
        unsigned int length = 0;
        // The codec allocates the profile with malloc; it is copied and then freed here.
        if (jpeg_read_icc_profile(info, &profile, &length) && profile) {
            icc->assign(profile, profile + length);
            std::free(profile);
        }
    }
    jpeg_start_decompress(info);
    std::vector<JSAMPLE> cmykRow(cmyk ? std::size_t{info->output_width} * 4 : 0);
    while (info->output_scanline < info->output_height) {
        const int y = static_cast<int>(info->output_scanline);
        // Other pictures decode straight into the picture's memory. Row(y) counts from the top, so
        // scanline 0 lands in the last memory row.
        JSAMPROW row = cmyk ? cmykRow.data() : picture.Row(y);
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            return {};
        }
        if (cmyk) {
            CmykToBgrx(row, picture.Row(y), info->output_width, info->saw_Adobe_marker);
        }
    }
    jpeg_finish_decompress(info);
    // A truncated stream was padded with an end marker, so the partial picture is refused.
    if (codec.EndedEarly()) {
        return {};
    }
    return picture;
}

std::uint16_t BigEndian16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

} // namespace

bool ReadJpegSize(const std::uint8_t* data, std::size_t size, int& width, int& height)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return false;
    }
    // Walks the segments that follow the start-of-image marker.
    std::size_t position = 2;
    // Four bytes ensure that the marker and a length can be read.
    while (position + 4 <= size) {
        if (data[position] != 0xFF) {
            return false;
        }
        const std::uint8_t marker = data[position + 1];
        if (marker == 0xFF) { // fill byte
            ++position;
            continue;
        }
        // Start of image, TEM and restart markers stand alone, without a length.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            position += 2;
            continue;
        }
        const std::size_t length = BigEndian16(data + position + 2);
        // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The frame holds length, precision, height and width in that order. The height sits 5
            // bytes past the marker and the width 7, so bytes up to position + 8 must exist.
            if (length < 7 || position + 2 + 7 > size) {
                return false;
            }
            height = BigEndian16(data + position + 5);
            width = BigEndian16(data + position + 7);
            return width > 0 && height > 0;
        }
        // The frame header comes before the scan data and the end, so meeting either means there
        // is none. A length under 2 cannot cover its own bytes.
        if (marker == 0xDA || marker == 0xD9 || length < 2) {
            return false;
        }
        position += 2 + length;
    }
    return false;
}

DecodedPicture DecodeJpeg(const std::uint8_t* data, std::size_t size, int minWidth, int minHeight,
                          std::vector<std::uint8_t>* iccProfile)
{
    if (!data || size == 0) {
        return {};
    }
    // A codec error throws out of Decode, and unwinding destroys the decompressor.
    try {
        Decompressor codec;
        codec.ReadMemory(data, size);
        return Decode(codec, minWidth, minHeight, iccProfile);
    } catch (const FException&) {
        return {};
    }
}

DecodedPicture DecodeJpegStream(const std::uint8_t* head, std::size_t headSize, const JpegMoreBytes& more, int minWidth,
                                int minHeight, PictureBlock* reuse)
{
    if (!head || headSize == 0) {
        return {};
    }
    try {
        Decompressor codec;
        codec.ReadStream(head, headSize, more);
        // The stream path reads no ICC profile.
        return Decode(codec, minWidth, minHeight, nullptr, reuse);
    } catch (const FException&) {
        return {};
    }
}

bool EncodeJpeg(FIFile* file, const EncoderPicture& picture, const EncoderExtras& extras)
{
    if (!file || (picture.bytesPerPixel != 3 && picture.bytesPerPixel != 4)) {
        return false;
    }
    std::vector<std::uint8_t> app1;
    if (extras.exif) {
        // The EXIF block must fit in one APP1 segment together with the 6-byte identifier, so it
        // can be at most 65527 bytes. An empty block writes no segment.
        const std::vector<std::uint8_t> block =
            BuildExifTiffBlockWithin(*extras.exif, kApp1DataMax - sizeof kExifIdentifier);
        if (!block.empty()) {
            app1.assign(kExifIdentifier, kExifIdentifier + sizeof kExifIdentifier);
            app1.insert(app1.end(), block.begin(), block.end());
        }
    }
    try {
        FJPEGCompressor codec(file);
        jpeg_compress_struct* info = codec.Get();
        info->image_width = static_cast<JDIMENSION>(picture.width);
        info->image_height = static_cast<JDIMENSION>(picture.height);
        info->input_components = picture.bytesPerPixel;
        // Three-byte pixels are read as blue, green, red; four-byte ones are read the same way
        // with the fourth byte ignored.
        info->in_color_space = picture.bytesPerPixel == 3 ? JCS_EXT_BGR : JCS_EXT_BGRX;
        jpeg_set_defaults(info);
        // Quality outside 0 to 100 is clamped, and TRUE keeps the quantisation tables within
        // baseline limits.
        jpeg_set_quality(info, std::clamp(extras.jpegQuality, 0, 100), TRUE);
        info->dct_method = JDCT_ISLOW;
        // An EXIF file starts with its APP1 segment.
        info->write_JFIF_header = app1.empty() ? TRUE : FALSE;
        // Markers go after the start and before the first row. APP1 is written first so that it
        // follows the start of image.
        jpeg_start_compress(info, TRUE);
        if (!app1.empty()) {
            jpeg_write_marker(info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
        }
        if (!extras.iccProfile.empty()) {
            jpeg_write_icc_profile(info, extras.iccProfile.data(), static_cast<unsigned>(extras.iccProfile.size()));
        }
        while (info->next_scanline < info->image_height) {
            // Rows go top first. The const_cast is needed because the codec's row type is not
            // const.
            JSAMPROW row = const_cast<JSAMPROW>(picture.Row(static_cast<int>(info->next_scanline)));
            jpeg_write_scanlines(info, &row, 1);
        }
        jpeg_finish_compress(info);
        return true;
    } catch (const FException&) {
        return false;
    }
}
