/*
 * Connects libjpeg to FIFile streams. A source manager refills a 4096-byte buffer from the stream,
 * and a destination manager writes full blocks out and flushes the rest at the end. The error
 * hooks log each message, and a fatal error throws FExceptionJPEG instead of ending the process.
 * FJPEGDecompressor and FJPEGCompressor attach the error manager before creating the libjpeg
 * object, because creation itself can report errors. If set-up throws, they destroy the object
 * again.
 */
#include "fileio/codecs/JPEGIO.h"

#include "foundation/FAssert.h"
#include "foundation/FException.h"
#include "foundation/FIFile.h"

#include <jerror.h>

namespace {

constexpr size_t kBlockBytes = 4096;

// pub is the first member, so the cinfo->src pointer that libjpeg holds can be cast back to this
// record.
struct FJPEGSource {
    jpeg_source_mgr pub;
    FIFile* stream;
    JOCTET* buffer;
    // This flag tells an empty file, which is a fatal error, apart from a file cut short, which
    // only produces a warning.
    bool bStartOfFile;
};

struct FJPEGDestination {
    jpeg_destination_mgr pub;
    FIFile* stream;
    JOCTET* buffer;
};

void InitSource(j_decompress_ptr cinfo)
{
    reinterpret_cast<FJPEGSource*>(cinfo->src)->bStartOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    FJPEGSource* src = reinterpret_cast<FJPEGSource*>(cinfo->src);
    int64_t count = src->stream->Read(src->buffer, kBlockBytes);
    if (count <= 0) {
        if (src->bStartOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A file cut short ends like a complete one: libjpeg sees an EOI.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // The buffer is kBlockBytes long, so the two marker bytes always fit.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        count = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(count);
    src->bStartOfFile = false;
    return TRUE;
}

// Every refill returns TRUE (no suspension), so the loop can refill until the remaining skip fits.
// At end of file the fake EOI keeps the loop supplied with bytes.
void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

// Nothing to release: both the record and its buffer are in libjpeg's permanent pool.
void TermSource(j_decompress_ptr) {}

void InitDestination(j_compress_ptr cinfo)
{
    FJPEGDestination* dest = reinterpret_cast<FJPEGDestination*>(cinfo->dest);
    // The image pool is freed after each image, so each compression allocates a fresh buffer here.
    dest->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBlockBytes));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBlockBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    FJPEGDestination* dest = reinterpret_cast<FJPEGDestination*>(cinfo->dest);
    // libjpeg calls this only when the buffer is full, so the whole block is written whatever
    // free_in_buffer says.
    if (!dest->stream->Write(dest->buffer, kBlockBytes))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBlockBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    FJPEGDestination* dest = reinterpret_cast<FJPEGDestination*>(cinfo->dest);
    // Only the used part of the last block is written: with 96 bytes free, 4000 are written.
    const size_t count = kBlockBytes - dest->pub.free_in_buffer;
    if (count > 0 && !dest->stream->Write(dest->buffer, static_cast<int64_t>(count)))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    // Data the system could not store is as lost as data never written.
    if (!dest->stream->Flush())
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

} // namespace

// Prints the message through output_message, then formats it again for the exception text. The
// libjpeg object is left to its owner to destroy.
void JPEGErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    DebugPrintf("JPEGIO Error: %s\n", message);
    throw FExceptionJPEG(message);
}

void JPEGOutputMessage(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    DebugPrintf("JPEGLib message: %s\n", message);
}

void jpeg_stream_src(j_decompress_ptr cinfo, FIFile* stream)
{
    // The first call allocates the record and its buffer in the permanent pool; later calls on the
    // same object reuse them and only rebind the stream.
    if (cinfo->src == nullptr) {
        j_common_ptr common = reinterpret_cast<j_common_ptr>(cinfo);
        FJPEGSource* src =
            static_cast<FJPEGSource*>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(FJPEGSource)));
        src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, kBlockBytes));
        cinfo->src = &src->pub;
    }
    FJPEGSource* src = reinterpret_cast<FJPEGSource*>(cinfo->src);
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    // With no bytes buffered, libjpeg calls FillInputBuffer before it reads anything.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->stream = stream;
    src->bStartOfFile = true;
}

void jpeg_stream_dest(j_compress_ptr cinfo, FIFile* stream)
{
    if (cinfo->dest == nullptr) {
        cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(FJPEGDestination)));
    }
    FJPEGDestination* dest = reinterpret_cast<FJPEGDestination*>(cinfo->dest);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    dest->stream = stream;
    // The buffer stays null until InitDestination allocates it at the start of compression.
    dest->buffer = nullptr;
}

namespace {

// libjpeg's standard error manager with our two hooks. The memory limit is
// left at the library's default: this build of libjpeg has no backing store,
// so a limit would only make large progressive files fail.
void SetUpErrorManager(jpeg_error_mgr& error)
{
    jpeg_std_error(&error);
    error.error_exit = JPEGErrorExit;
    error.output_message = JPEGOutputMessage;
}

// A JPEG marker segment cannot exceed 65535 bytes, so this keeps every APP1 segment whole.
constexpr unsigned kMaxApp1Bytes = 0xFFFF;

} // namespace

FJPEGDecompressor::FJPEGDecompressor(FIFile* stream)
{
    SetUpErrorManager(m_Error);
    // err must be set before jpeg_create_decompress, which reports its own failures through it.
    m_Info.err = &m_Error;
    jpeg_create_decompress(&m_Info);
    try {
        jpeg_stream_src(&m_Info, stream);
        // APP1 segments, where EXIF data is normally carried, are kept so they can be read after
        // the header.
        jpeg_save_markers(&m_Info, JPEG_APP0 + 1, kMaxApp1Bytes);
    } catch (...) {
        jpeg_destroy_decompress(&m_Info);
        throw;
    }
}

FJPEGDecompressor::~FJPEGDecompressor()
{
    jpeg_destroy_decompress(&m_Info);
}

FJPEGCompressor::FJPEGCompressor(FIFile* stream)
{
    SetUpErrorManager(m_Error);
    m_Info.err = &m_Error;
    // As with the decompressor, err is attached before creation, and a throw during stream set-up
    // destroys the object.
    jpeg_create_compress(&m_Info);
    try {
        jpeg_stream_dest(&m_Info, stream);
    } catch (...) {
        jpeg_destroy_compress(&m_Info);
        throw;
    }
}

FJPEGCompressor::~FJPEGCompressor()
{
    jpeg_destroy_compress(&m_Info);
}
