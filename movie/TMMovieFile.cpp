/*
 * Opens a movie file with FFmpeg and decodes its video frames into 24-bit bottom-up pictures,
 * along with the path and record helpers the grabs share. Open must come first: it fills the
 * format context that most members index without checking, and it stores the cancel check that
 * both ReadPacket and FFmpeg's interrupt callback ask. Grabs by time or frame number go through
 * DecodeCovering and CoverTarget, which seek to a key frame and call ReadFrame until the target's
 * frame is found; ConvertFrame then turns it into a picture through the cached scaler. The decoder
 * is opened for one stream at a time and reused while that stream is asked for, and the single
 * packet buffer serves every read.
 */
#include "movie/TMMovieFile.h"

#include "foundation/FPath.h"
#include "foundation/FString.h"
#include "movie/TMFFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

namespace tkrmovie {
namespace {

// The library's time unit as an FFmpeg rational, a ten-millionth of a second, so av_rescale_q
// converts between it and any stream's time base.
constexpr AVRational kTimeUnit{1, int(kTimeUnitsPerSecond)};
// Room the scaler may write past a row's last pixel (its widest vector
// store, with a margin), and the alignment of the rows it writes.
constexpr int64_t kScalerSlack = 64;

// The library reports through its results; FFmpeg's own diagnostics would
// only reach the program's standard error.
void SilenceFFmpeg()
{
    // call_once sets the level a single time, even when several grab threads open files at once.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool ValidTimeBase(AVRational base)
{
    // Both parts must be positive before a time base is used to rescale or divide.
    return base.num > 0 && base.den > 0;
}

} // namespace

BITMAPINFOHEADER Dib24Header(int width, int height)
{
    BITMAPINFOHEADER header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // The padded row length times the height: a 5-pixel row's 15 bytes take 16, so a 5 by 3
    // picture holds 48 bytes.
    header.biSizeImage = static_cast<DWORD>(DibRowBytes(width, 24) * height);
    return header;
}

void StoreFrame(CTMThumbnailData& record, TMFrame& frame)
{
    // The record owns its bits as an array from new[]; its old picture is freed before the frame's
    // buffer is handed over, and release leaves the frame without it.
    delete[] record.pBits;
    // Zeroing the whole BITMAPINFO also clears the colour entry that follows the header.
    record.bmInfo = BITMAPINFO{};
    record.bmInfo.bmiHeader = frame.header;
    record.pBits = frame.bits.release();
    record.dwBitsSize = frame.size;
}

LPARAM ElapsedMilliseconds(std::chrono::steady_clock::time_point start)
{
    return static_cast<LPARAM>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

std::u16string_view PathText(const WCHAR* path)
{
    return path ? std::u16string_view(path) : std::u16string_view();
}

int PlainPixelFormat(int format, bool& fullRange)
{
    // Only the five JPEG formats set fullRange; for any other format it is left as the caller
    // seeded it, which ConvertFrame does from the frame's colour range.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

bool NativePath(std::u16string_view path, std::string& native)
{
    // An empty path, or one whose native name comes out empty, counts as no path.
    return !path.empty() && PathToNative(FString(path), native) && !native.empty();
}

bool IsExistingFile(std::u16string_view path)
{
    std::string native;
    struct stat info {};
    // stat follows links, so a link to a regular file counts; directories, pipes and devices do
    // not.
    return NativePath(path, native) && stat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void CopyPath(WCHAR (&field)[TM_MAX_PATH], std::u16string_view path)
{
    // At most TM_MAX_PATH - 1 characters are copied and the rest of the field, at least one
    // character, is zeroed, so the field always ends with a NUL.
    const size_t length = std::min<size_t>(path.size(), TM_MAX_PATH - 1);
    std::copy_n(path.begin(), length, field);
    std::fill(field + length, std::end(field), u'\0');
}

bool ReadFileStart(std::u16string_view path, std::size_t count, std::vector<BYTE>& bytes)
{
    std::string native;
    FILE* file = NativePath(path, native) ? std::fopen(native.c_str(), "rb") : nullptr;
    if (!file)
        return false;
    bytes.resize(count);
    // Shrunk to what fread returned, so a shorter file, or a read that fails part way, gives fewer
    // bytes and still returns true.
    bytes.resize(std::fread(bytes.data(), 1, count, file));
    std::fclose(file);
    return true;
}

TMMovieFile::TMMovieFile() = default;

TMMovieFile::~TMMovieFile()
{
    // Each of these free calls accepts a null pointer, so an object whose Open failed part way is
    // destroyed the same way.
    sws_freeContext(m_pScaler);
    av_packet_free(&m_pPacket);
    avcodec_free_context(&m_pDecoder);
    avformat_close_input(&m_pFormat);
}

int TMMovieFile::Interrupt(void* self)
{
    // FFmpeg calls this during blocking reads; a nonzero result makes the read fail with
    // AVERROR_EXIT, the same code ReadPacket returns on cancel.
    return static_cast<TMMovieFile*>(self)->Cancelled() ? 1 : 0;
}

int TMMovieFile::Open(std::u16string_view path, const char* format, CancelCheck cancel)
{
    SilenceFFmpeg();
    // Stored before anything can block, since both Interrupt and ReadPacket read it.
    m_Cancel = std::move(cancel);
    std::string native;
    if (!NativePath(path, native))
        return AVERROR(ENOENT);
    // Only regular files: a pipe or a device could block the grab for ever.
    struct stat info {};
    if (stat(native.c_str(), &info) != 0)
        return AVERROR(errno);
    if (!S_ISREG(info.st_mode))
        return AVERROR(EINVAL);

    const AVInputFormat* input = nullptr;
    // An unknown format name fails at once instead of falling back to probing the file.
    if (format && !(input = av_find_input_format(format)))
        return AVERROR_DEMUXER_NOT_FOUND;
    m_pPacket = av_packet_alloc();
    m_pFormat = avformat_alloc_context();
    if (!m_pPacket || !m_pFormat)
        return AVERROR(ENOMEM);
    // Installed before avformat_open_input, so the open and the stream probe can already be
    // cancelled.
    m_pFormat->interrupt_callback = {&TMMovieFile::Interrupt, this};
    // A movie may name other files or addresses (play lists); it is read alone.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a name with a colon from being read as a protocol.
    const std::string url = "file:" + native;
    int rc = avformat_open_input(&m_pFormat, url.c_str(), input, &options);
    // avformat_open_input takes out the options it used; whatever remains is freed either way.
    av_dict_free(&options);
    if (rc < 0)
        return rc; // FFmpeg has freed the context
    rc = avformat_find_stream_info(m_pFormat, nullptr);
    // Positive results from the probe are folded to 0, Open's success code.
    return rc < 0 ? rc : 0;
}

int64_t TMMovieFile::StopPosition() const
{
    if (!m_pFormat)
        return -1;
    // The container's duration is in microseconds, so 2,000,000 becomes 20,000,000 units.
    if (m_pFormat->duration != AV_NOPTS_VALUE && m_pFormat->duration >= 0)
        return av_rescale_q(m_pFormat->duration, AV_TIME_BASE_Q, kTimeUnit);
    // Without a container duration, the best video stream's own duration is used, in its time
    // base.
    const int stream = FindVideoStream();
    if (stream < 0)
        return -1;
    const AVStream* video = m_pFormat->streams[stream];
    if (video->duration == AV_NOPTS_VALUE || video->duration < 0 || !ValidTimeBase(video->time_base))
        return -1;
    return av_rescale_q(video->duration, video->time_base, kTimeUnit);
}

int TMMovieFile::StreamCount() const
{
    return m_pFormat ? int(m_pFormat->nb_streams) : 0;
}

int TMMovieFile::FindVideoStream(StreamChoice choice) const
{
    const auto isVideo = [this](int stream) {
        return m_pFormat->streams[stream]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    };
    switch (choice) {
    case StreamChoice::FirstStream:
        return StreamCount() > 0 && isVideo(0) ? 0 : -1;
    case StreamChoice::FirstVideo:
        for (int stream = 0; stream < StreamCount(); ++stream)
            if (isVideo(stream))
                return stream;
        return -1;
    case StreamChoice::Best:
        break;
    }
    if (StreamCount() == 0)
        return -1;
    // A negative error from av_find_best_stream becomes -1, the only failure the callers look for.
    const int stream = av_find_best_stream(m_pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return stream >= 0 ? stream : -1;
}

int64_t TMMovieFile::WholeFramesPerSecond(int stream) const
{
    // An AVI stream's time base is its scale over its rate.
    const AVRational base = m_pFormat->streams[stream]->time_base;
    // A 1/25 time base gives 25, and 1001/30000 gives 29 because integer division drops the
    // fraction; a scale larger than the rate gives 0.
    return ValidTimeBase(base) ? base.den / base.num : 0;
}

int TMMovieFile::OpenDecoder(int stream)
{
    // Keeping the decoder open for the same stream lets successive ReadFrame calls keep its
    // buffered frames; asking for another stream frees it and starts over.
    if (m_pDecoder && m_iDecoderStream == stream)
        return 0;
    avcodec_free_context(&m_pDecoder);
    const AVStream* video = m_pFormat->streams[stream];
    const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    m_pDecoder = avcodec_alloc_context3(codec);
    if (!m_pDecoder)
        return AVERROR(ENOMEM);
    int rc = avcodec_parameters_to_context(m_pDecoder, video->codecpar);
    if (rc < 0)
        return rc;
    // The stream's time base is the unit of every packet timestamp, and so of the
    // best_effort_timestamp that CoverTarget compares with the target.
    m_pDecoder->pkt_timebase = video->time_base;
    // The decoder refuses larger pictures before it allocates them.
    m_pDecoder->max_pixels = kMaxFramePixels;
    rc = avcodec_open2(m_pDecoder, codec, nullptr);
    if (rc < 0)
        return rc;
    m_iDecoderStream = stream;
    return 0;
}

int TMMovieFile::ReadPacket()
{
    // Checked before every packet, so a cancel stops a decode loop within one packet even when no
    // read blocks.
    if (Cancelled())
        return AVERROR_EXIT;
    return av_read_frame(m_pFormat, m_pPacket);
}

int TMMovieFile::TargetTimestamp(int stream, int64_t time, int64_t& target) const
{
    const AVStream* video = m_pFormat->streams[stream];
    if (!ValidTimeBase(video->time_base))
        return AVERROR_INVALIDDATA;
    // Negative times become 0, the stream's start.
    time = std::max<int64_t>(time, 0);
    const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    // Rescaled to the stream's base and offset by its start: 1 second, 10,000,000 units, in a 1/25
    // base with start 0 gives 25; an overflowing sum is refused as invalid data.
    if (__builtin_add_overflow(start, av_rescale_q(time, kTimeUnit, video->time_base), &target))
        return AVERROR_INVALIDDATA;
    return 0;
}

int TMMovieFile::DecodeAtTime(int stream, int64_t time, TMFrame& frame)
{
    int64_t target = 0;
    const int rc = TargetTimestamp(stream, time, target);
    if (rc < 0)
        return rc;
    const int64_t stop = StopPosition();
    // A request past a known end fails without seeking or decoding; with no known end, CoverTarget
    // decides.
    if (stop >= 0 && std::max<int64_t>(time, 0) > stop)
        return AVERROR_EOF;
    return DecodeCovering(stream, target, frame);
}

int TMMovieFile::DecodeFrameNumber(int stream, int64_t number, TMFrame& frame)
{
    const AVStream* video = m_pFormat->streams[stream];
    // Frame numbers are used directly as timestamps, so the limit is nb_frames or else the stream
    // duration in its own base; with neither known, only a negative number is refused.
    const int64_t frames = video->nb_frames > 0 ? video->nb_frames : video->duration;
    if (number < 0 || (frames > 0 && number >= frames))
        return AVERROR_EOF;
    return DecodeCovering(stream, number, frame, LastSpan::EndExcluded);
}

int TMMovieFile::DecodeCovering(int stream, int64_t target, TMFrame& frame, LastSpan last)
{
    // Both frames are freed here whatever happens; only covering is converted, and next is
    // dropped.
    FramePtr covering(av_frame_alloc());
    FramePtr next(av_frame_alloc());
    if (!covering || !next)
        return AVERROR(ENOMEM);
    const int rc = CoverTarget(stream, target, covering.get(), next.get(), last);
    return rc < 0 ? rc : ConvertFrame(*covering, frame);
}

int TMMovieFile::DecodeCoveringFrames(int stream, int64_t time, AVFrame* covering, AVFrame* next)
{
    int64_t target = 0;
    const int rc = TargetTimestamp(stream, time, target);
    return rc < 0 ? rc : CoverTarget(stream, target, covering, next, LastSpan::Unbounded);
}

// Decodes from the key frame before the target up to the frame whose time
// span holds it: the last frame at or before the target, or the first frame
// when the stream starts after it.
int TMMovieFile::CoverTarget(int stream, int64_t target, AVFrame* covering, AVFrame* next, LastSpan last)
{
    // Cleared first, so that when no later frame is decoded the caller finds next empty.
    av_frame_unref(next);
    int rc = OpenDecoder(stream);
    if (rc < 0)
        return rc;
    // A failed seek leaves the reading at the start, which is slower but right.
    av_seek_frame(m_pFormat, stream, target, AVSEEK_FLAG_BACKWARD);
    // Flushing drops frames decoded before the seek, so the next receive comes from the new
    // position.
    avcodec_flush_buffers(m_pDecoder);

    FramePtr current(av_frame_alloc());
    if (!current)
        return AVERROR(ENOMEM);
    bool havePrevious = false;
    // One budget covers the whole walk from the key frame to the target, not each frame.
    for (int budget = kMaxPackets;;) {
        rc = ReadFrame(stream, current.get(), budget);
        // The stream ended before the target. A header may promise more
        // frames than a cut file holds: a grab past what is there finds no
        // frame.
        if (rc == AVERROR_EOF) {
            if (!havePrevious)
                return AVERROR_INVALIDDATA;
            // The last decoded frame is kept only when its span reaches the target.
            return SpanReaches(stream, *covering, target, last) ? 0 : AVERROR_EOF;
        }
        if (rc < 0)
            return rc;
        const int64_t time = current->best_effort_timestamp;
        // A frame with no timestamp, an exact hit, or a first frame already past the target, where
        // the stream starts after it, is taken at once.
        if (time == AV_NOPTS_VALUE || time == target || (time > target && !havePrevious)) {
            av_frame_unref(covering);
            av_frame_move_ref(covering, current.get());
            return 0;
        }
        // With frames at 0, 40 and 80 and a target of 50, 0 and then 40 become covering, 80 goes
        // to next, and 40 is the answer.
        if (time > target) {
            av_frame_move_ref(next, current.get());
            return 0;
        }
        av_frame_unref(covering);
        av_frame_move_ref(covering, current.get());
        havePrevious = true;
    }
}

bool TMMovieFile::SpanReaches(int stream, const AVFrame& frame, int64_t target, LastSpan last) const
{
    const int64_t time = frame.best_effort_timestamp;
    // Playback, and frames without a timestamp, accept the last frame whatever the target.
    if (last == LastSpan::Unbounded || time == AV_NOPTS_VALUE)
        return true;
    int64_t duration = frame.pkt_duration;
    if (duration <= 0) {
        // Without its own duration a frame lasts one frame period, or one
        // tick of the stream's time base (a frame of an AVI stream).
        const AVStream* video = m_pFormat->streams[stream];
        const AVRational rate = video->avg_frame_rate;
        // One frame period in the stream's base: 25 frames a second in a 1/1000 base gives 40, in
        // an AVI's 1/25 base it gives 1; at least one tick is used.
        duration = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), video->time_base) : 0;
        duration = std::max<int64_t>(duration, 1);
    }
    // With a duration of 1, frame number n+1 after a last frame at n gives 1 < 1, false, so
    // EndExcluded reports no frame, while EndIncluded accepts a target exactly one span past it.
    return last == LastSpan::EndIncluded ? target - time <= duration : target - time < duration;
}

int TMMovieFile::SeekStream(int stream, int64_t time)
{
    int64_t target = 0;
    int rc = TargetTimestamp(stream, time, target);
    if (rc >= 0)
        rc = OpenDecoder(stream);
    if (rc < 0)
        return rc;
    // The seek result is ignored as in CoverTarget; the flush makes the next ReadFrame start from
    // wherever reading now stands.
    av_seek_frame(m_pFormat, stream, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(m_pDecoder);
    return 0;
}

int TMMovieFile::ReadFrame(int stream, AVFrame* frame, int& packetBudget)
{
    int rc = OpenDecoder(stream);
    if (rc < 0)
        return rc;
    for (;;) {
        // Frames the decoder already holds are taken first; a damaged frame (AVERROR_INVALIDDATA)
        // is skipped and the receive retried, while a frame, EOF or any other error ends the call.
        while ((rc = avcodec_receive_frame(m_pDecoder, frame)) != AVERROR(EAGAIN)) {
            if (rc >= 0 || rc == AVERROR_EOF)
                return rc;
            if (rc != AVERROR_INVALIDDATA)
                return rc;
        }
        // Every packet read, from any stream, costs one unit of the caller's budget, which is why
        // it is passed by reference.
        if (packetBudget <= 0)
            return AVERROR_INVALIDDATA;
        --packetBudget;
        rc = ReadPacket();
        if (rc == AVERROR_EXIT)
            return rc;
        // The end of the file, or a damaged or truncated rest: what the decoder
        // holds is all there is.
        if (rc < 0) {
            avcodec_send_packet(m_pDecoder, nullptr);
            continue;
        }
        // Packets of other streams are read and dropped; rc then keeps ReadPacket's non-negative
        // result.
        if (m_pPacket->stream_index == stream)
            rc = avcodec_send_packet(m_pDecoder, m_pPacket);
        av_packet_unref(m_pPacket);
        // A damaged packet, or one sent after draining has begun, is ignored; other errors end the
        // call.
        if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR_EOF)
            return rc;
    }
}

int TMMovieFile::FindAudioStream() const
{
    if (StreamCount() == 0)
        return -1;
    const int stream = av_find_best_stream(m_pFormat, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    return stream >= 0 ? stream : -1;
}

const AVStream* TMMovieFile::Stream(int stream) const
{
    return m_pFormat->streams[stream];
}

int64_t TMMovieFile::FrameTime(int stream, const AVFrame& frame) const
{
    const AVStream* s = m_pFormat->streams[stream];
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE || !ValidTimeBase(s->time_base))
        return -1;
    const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    // Offset by the stream's start and clamped at 0: a timestamp of 50 in a 1/25 base starting at
    // 25 gives 1 second, 10,000,000 units.
    return std::max<int64_t>(0, av_rescale_q(frame.best_effort_timestamp - start, s->time_base, kTimeUnit));
}

int TMMovieFile::DecodeFirstOf(int stream, int64_t count, TMFrame& frame)
{
    int rc = OpenDecoder(stream);
    if (rc < 0)
        return rc;
    FramePtr decoded(av_frame_alloc());
    if (!decoded)
        return AVERROR(ENOMEM);
    int64_t sent = 0;
    // Unlike ReadFrame, only the stream's own packets count toward count, while kMaxPackets limits
    // all packets read.
    for (int packets = 0;; ++packets) {
        while ((rc = avcodec_receive_frame(m_pDecoder, decoded.get())) != AVERROR(EAGAIN)) {
            if (rc == AVERROR_EOF)
                return AVERROR_EOF;
            if (rc >= 0)
                return ConvertFrame(*decoded, frame);
            if (rc != AVERROR_INVALIDDATA)
                return rc;
        }
        // After count packets of the stream, the packet limit or a failed read, the decoder is
        // told to drain and the loop receives until a frame or AVERROR_EOF; a cancel is passed on
        // instead.
        if (sent == count || packets == kMaxPackets || (rc = ReadPacket()) < 0) {
            if (rc == AVERROR_EXIT)
                return rc;
            avcodec_send_packet(m_pDecoder, nullptr);
            continue;
        }
        if (m_pPacket->stream_index == stream) {
            ++sent;
            rc = avcodec_send_packet(m_pDecoder, m_pPacket);
        }
        av_packet_unref(m_pPacket);
        if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR_EOF)
            return rc;
    }
}

int TMMovieFile::ConvertFrame(const AVFrame& source, TMFrame& frame)
{
    const int width = source.width;
    const int height = source.height;
    // The limits are checked before any buffer is sized from the frame: 16384 by 16384 passes the
    // side limit but fails the 2^26-pixel one.
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide ||
        int64_t(width) * height > kMaxFramePixels)
        return AVERROR_INVALIDDATA;
    // Seeded from the frame, then set for the JPEG formats, which go to the scaler as their plain
    // formats.
    bool fullRange = source.color_range == AVCOL_RANGE_JPEG;
    const auto format = static_cast<AVPixelFormat>(PlainPixelFormat(source.format, fullRange));
    // The cached context is reused while size and formats stay the same, so the frames of one
    // movie share one scaler.
    m_pScaler = sws_getCachedContext(m_pScaler, width, height, format, width, height, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    if (!m_pScaler)
        return AVERROR(EINVAL);
    const int* coefficients = sws_getCoefficients(source.colorspace);
    // The input coefficients follow the frame's colour space and range; the output uses the
    // default coefficients at full range, with brightness 0 and contrast and saturation 1.0 in
    // 16.16 fixed point.
    sws_setColorspaceDetails(m_pScaler, coefficients, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);

    // The scaler writes whole vectors, so a row may get bytes past its last
    // pixel: into a DIB's rows they would overwrite the row written before
    // (the rows go bottom-up) and, after the first, memory past the block.
    // It writes top-down into rows with room after each, and the picture is
    // copied out.
    const int64_t pixelBytes = int64_t(width) * 3;
    // Each row is rounded up to a multiple of 64 bytes and given 64 more: a 100-pixel row's 300
    // bytes round to 320, a stride of 384; the block adds another 64 after the last row.
    const int64_t scaledStride = (pixelBytes + kScalerSlack - 1) / kScalerSlack * kScalerSlack + kScalerSlack;
    std::unique_ptr<uint8_t[]> scaled(new uint8_t[size_t(scaledStride * height + kScalerSlack)]);
    uint8_t* const rows[4] = {scaled.get(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(scaledStride), 0, 0, 0};
    // A scale that returns fewer rows than the height counts as failure.
    if (sws_scale(m_pScaler, source.data, source.linesize, 0, height, rows, strides) != height)
        return AVERROR(EINVAL);

    const int64_t rowBytes = DibRowBytes(width, 24);
    const DWORD size = static_cast<DWORD>(rowBytes * height);
    std::unique_ptr<BYTE[]> bits(new BYTE[size]);
    // Bottom-up: the picture's top row is the DIB's last.
    for (int y = 0; y < height; ++y) {
        // Row y of the picture goes to DIB row height - 1 - y; only its pixels are copied, and the
        // padding up to rowBytes is zeroed so no stray scaler bytes reach the picture.
        BYTE* const row = bits.get() + (height - 1 - y) * rowBytes;
        std::memcpy(row, scaled.get() + y * scaledStride, size_t(pixelBytes));
        std::memset(row + pixelBytes, 0, size_t(rowBytes - pixelBytes));
    }

    frame.header = Dib24Header(width, height);
    frame.bits = std::move(bits);
    frame.size = size;
    return 0;
}

} // namespace tkrmovie
