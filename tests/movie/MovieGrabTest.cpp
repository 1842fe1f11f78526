// Frame grabs on generated movies, synchronous: the browser's first frame of
// an MJPEG AVI, printing's frame at one second of any movie, the AVI grab and
// the frame written as a BMP file.
#include "movie/CTMAVIFileBase.h"
#include "movie/CTMDirectImageBase.h"
#include "MovieTestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace movietest;

// Fixture for the grab tests: `Ask` fills a request record, the byte helpers build damaged copies
// of generated movies, and `m_Posted` collects what the grabs post to the test's owner window.
class MovieGrabTest : public MovieTest {
protected:
    // A record asking for the movie's frame at the time, owned by the test's window.
    void Ask(CTMThumbnailData& record, const std::filesystem::path& movie, int64_t time)
    {
        SetFileName(record, movie);
        record.llTime = time;
        // Any break or notify message the grab posts goes to this owner; the failure cases check
        // `posted[0].owner` against it.
        record.pOwnerWnd = TestOwner();
    }

    std::vector<BYTE> ReadBytes(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // If the file cannot be opened, the stream yields nothing and the vector comes back empty.
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes)
    {
        // Creates or truncates the file. A failed open is not reported, so callers check the
        // result through later reads.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Loops clear this before each case so that posts from an earlier case are not counted;
    // `Taken` hands over what has been collected.
    PostedMessages m_Posted;
};

// The picture of a 24-bit grab: header and buffer agree, rows padded to 4 bytes.
void ExpectPicture(const CTMThumbnailData& record, int width, int height)
{
    const BITMAPINFOHEADER& header = record.bmInfo.bmiHeader;
    ASSERT_NE(record.pBits, nullptr);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, width);
    EXPECT_EQ(header.biHeight, height) << "bottom-up";
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, BI_RGB);
    // The row size is rounded up to 4 bytes. For 320 pixels at 24 bits, a row is 960 bytes,
    // already aligned, so 240 rows give 230400.
    EXPECT_EQ(record.dwBitsSize, DibRowBytes(width, 24) * height);
    EXPECT_EQ(header.biSizeImage, record.dwBitsSize);
    // The white block marks the picture's top-left corner.
    const MovieColour corner = PixelAt(record, 2, 2);
    // Near white: the three channels together must exceed 690 of a possible 765.
    EXPECT_GT(corner.red + corner.green + corner.blue, 3 * 230);
    // The lower pixel is checked only when the picture is tall enough for it to lie outside the
    // marker, so a vertically flipped picture would fail here.
    if (height > 2 * testsupport::kMovieMarkerSide) {
        const MovieColour below = PixelAt(record, 2, height - 3);
        EXPECT_LT(below.green, 150);
    }
}

TEST_F(MovieGrabTest, BrowserGrabsTheFirstFrameOfAnMjpegAvi)
{
    CTMThumbnailData record;
    Ask(record, Write("m.avi", MovieShape{}), 0);
    CTMDirectImageBase grab;
    // Default shape, 320 by 240: 320 × 3 × 240 = 230400 bytes of pixels.
    ASSERT_EQ(grab.GetTimeThumbnailImage2(&record, 0), 0);
    ExpectPicture(record, 320, 240);
    EXPECT_EQ(record.dwBitsSize, 230400u);
    EXPECT_EQ(FrameShown(record), 0);
    // `GetTimeThumbnailImage2` stays silent on success, whereas `GetTimeThumbnailImage` posts
    // `WM_TM_GRAPHNOTIFY` (see the printing test).
    EXPECT_TRUE(m_Posted.Taken().empty()) << "success posts nothing";
}

TEST_F(MovieGrabTest, BrowserGrabFailures)
{
    MovieShape shape;
    shape.frames = 5;
    const auto movie = Write("m.avi", shape);
    const auto notMovie = PathOf("x.avi");
    WriteBytes(notMovie, std::vector<BYTE>(4000, 0x5A));
    // For `GetTimeThumbnailImage2`, only the end-of-file case posts a break. Open and parse
    // failures just return their code.
    const struct {
        std::filesystem::path path;
        int64_t time;
        LONG result;
        bool posted;
    } cases[] = {
        {PathOf("missing.avi"), 0, -1, false},
        {m_Dir.Path(), 0, -1, false}, // a folder is no movie file
        {notMovie, 0, AVERROR_INVALIDDATA, false},
        {movie, Seconds(2), AVERROR_EOF, true}, // beyond the end: nothing to decode
    };
    for (const auto& c : cases) {
        m_Posted.Clear();
        CTMThumbnailData record;
        Ask(record, c.path, c.time);
        CTMDirectImageBase grab;
        EXPECT_EQ(grab.GetTimeThumbnailImage2(&record, 0), c.result) << c.path;
        EXPECT_EQ(record.pBits, nullptr);
        const auto posted = m_Posted.Taken();
        ASSERT_EQ(posted.size(), c.posted ? 1u : 0u) << c.path;
        if (c.posted) {
            EXPECT_EQ(posted[0].owner, TestOwner());
            EXPECT_EQ(posted[0].message, WM_TM_THUMBNAILBREAK);
            EXPECT_EQ(posted[0].wParam, 0u);
            // The break carries the same code the call returned.
            EXPECT_EQ(posted[0].lParam, c.result);
        }
    }
}

TEST_F(MovieGrabTest, APathFillingTheWholeRecordIsReadNoFurther)
{
    CTMThumbnailData record;
    std::fill(std::begin(record.szFileName), std::end(record.szFileName), u'a');
    // This value holds no zero 16-bit unit, so a read running on from the full name buffer would
    // find no terminator in it either.
    record.llTime = 0x0062006200620062; // more letters, were the path read on
    CTMDirectImageBase grab;
    // The two entry points report the same unterminated name differently: -1 here, `ENAMETOOLONG`
    // as an FFmpeg error below.
    EXPECT_EQ(grab.GetTimeThumbnailImage2(&record, 0), -1);
    EXPECT_EQ(grab.GetTimeThumbnailImage(&record, 0), AVERROR(ENAMETOOLONG));
}

TEST_F(MovieGrabTest, PrintingGrabsTheFrameAtOneSecondOfAnyMovie)
{
    const struct {
        const char* name;
        MovieShape shape;
    } movies[] = {
        {"sound.avi", {"avi", "mjpeg", 320, 240, 10, 20, 0, true}},
        {"silent.avi", {"avi", "mjpeg", 320, 240, 10, 20, 0, false}},
        {"h264.mp4", {"mp4", "libx264", 320, 240, 10, 20, 12, false}},
        {"mpeg4.avi", {"avi", "mpeg4", 320, 240, 10, 20, 8, false}},
    };
    // Each shape runs at 10 frames a second with 20 frames, so one second is frame 10 and the
    // movie stops at two seconds.
    for (const auto& movie : movies) {
        m_Posted.Clear();
        CTMThumbnailData record;
        Ask(record, Write(movie.name, movie.shape), Seconds(1));
        CTMDirectImageBase grab;
        ASSERT_EQ(grab.GetTimeThumbnailImage(&record, 0), 0) << movie.name;
        ExpectPicture(record, movie.shape.width, movie.shape.height);
        EXPECT_EQ(FrameShown(record), 10) << movie.name;
        // 20 frames at 10 frames a second end at 2 s, which is what `llStopPosition` reports.
        EXPECT_EQ(record.llStopPosition, Seconds(2)) << movie.name;
        const auto posted = m_Posted.Taken();
        ASSERT_EQ(posted.size(), 1u) << movie.name;
        EXPECT_EQ(posted[0].message, WM_TM_GRAPHNOTIFY);
        EXPECT_EQ(posted[0].wParam, 0u);
        EXPECT_GE(posted[0].lParam, 0);
    }
}

TEST_F(MovieGrabTest, OddWidthsGetPaddedRows)
{
    CTMThumbnailData record;
    // Width 101 at 24 bits is 303 bytes of pixels, padded to 304 per row.
    Ask(record, Write("odd.avi", MovieShape{"avi", "mjpeg", 101, 10, 10, 2, 0, false}), 0);
    CTMDirectImageBase grab;
    ASSERT_EQ(grab.GetTimeThumbnailImage(&record, 0), 0);
    ASSERT_EQ(record.dwBitsSize, 3040u) << "10 rows of 304 bytes";
    // Byte 303 of each 304-byte row is the single padding byte.
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(record.pBits[row * 304 + 303], 0) << "padding is zero";
}

TEST_F(MovieGrabTest, ATimeBeyondTheEndBreaksWithoutAPicture)
{
    MovieShape shape;
    // The default shape runs at 10 frames a second, so five frames end at 0.5 s.
    shape.frames = 5; // 0.5 s
    CTMThumbnailData record;
    Ask(record, Write("short.avi", shape), Seconds(1));
    CTMDirectImageBase grab;
    // Asking past the end is not an error here: the call returns 0, posts a break with `lParam` 0,
    // and leaves no buffer.
    EXPECT_EQ(grab.GetTimeThumbnailImage(&record, 0), 0);
    EXPECT_EQ(record.pBits, nullptr);
    EXPECT_EQ(record.dwBitsSize, 0u);
    EXPECT_EQ(record.llStopPosition, Seconds(0.5));
    const auto posted = m_Posted.Taken();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_TM_THUMBNAILBREAK);
    EXPECT_EQ(posted[0].lParam, 0);

    // The last frame is still there at the very end.
    m_Posted.Clear();
    // 0.5 s equals the stop position and still yields the last frame, index 4 of frames 0 to 4.
    record.llTime = Seconds(0.5);
    EXPECT_EQ(grab.GetTimeThumbnailImage(&record, 0), 0);
    EXPECT_EQ(FrameShown(record), 4);
}

TEST_F(MovieGrabTest, DamagedAndMissingMoviesBreakWithTheirCode)
{
    MovieShape shape;
    shape.frames = 20;
    const auto whole = Write("whole.avi", shape);
    std::vector<BYTE> bytes = ReadBytes(whole);
    const auto halved = PathOf("halved.avi");
    // Keeps the first half of the bytes. The headers and the early frames survive, but the movie's
    // tail is gone.
    WriteBytes(halved, std::vector<BYTE>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    const auto headersOnly = PathOf("headers.avi");
    // 300 bytes cut off before any frame data.
    WriteBytes(headersOnly, std::vector<BYTE>(bytes.begin(), bytes.begin() + 300));

    {
        // The first half of a cut movie still holds its first frames.
        CTMThumbnailData record;
        Ask(record, halved, 0);
        CTMDirectImageBase grab;
        EXPECT_EQ(grab.GetTimeThumbnailImage(&record, 0), 0);
        EXPECT_EQ(FrameShown(record), 0);
    }
    // Both a header-only file and a missing file fail with a negative code, which the break
    // message repeats in `lParam`.
    for (const auto& path : {headersOnly, PathOf("missing.avi")}) {
        m_Posted.Clear();
        CTMThumbnailData record;
        Ask(record, path, Seconds(1));
        CTMDirectImageBase grab;
        const LONG result = grab.GetTimeThumbnailImage(&record, 0);
        EXPECT_LT(result, 0) << path;
        EXPECT_EQ(record.pBits, nullptr);
        const auto posted = m_Posted.Taken();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].message, WM_TM_THUMBNAILBREAK);
        EXPECT_EQ(posted[0].lParam, result);
    }
}

TEST_F(MovieGrabTest, AReusedRecordGivesBackItsOldPicture)
{
    const auto movie = Write("m.avi", MovieShape{});
    CTMThumbnailData record;
    Ask(record, movie, 0);
    CTMDirectImageBase grab;
    ASSERT_EQ(grab.GetTimeThumbnailImage2(&record, 0), 0);
    // The second grab fills a record that already owns a buffer, so it must give back the first
    // one.
    ASSERT_EQ(grab.GetTimeThumbnailImage(&record, 0), 0); // ASan reports the first buffer if it leaks
    EXPECT_EQ(FrameShown(record), 0);
}

// Byte offsets of the first stream header's scale and rate in an AVI file.
constexpr size_t kScaleOffset = 128;
// `kRateOffset` lies four bytes after `kScaleOffset`, as the next field.
constexpr size_t kRateOffset = 132;

// Writes the value little-endian: 2 becomes bytes 02 00 00 00.
void PutU32(std::vector<BYTE>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = BYTE(value >> (8 * i));
}

TEST_F(MovieGrabTest, AviGrabTakesTheFirstFrameThatDecodesWithinOneSecond)
{
    MovieShape shape;
    shape.frames = 12;
    const auto movie = Write("m.avi", shape);
    std::vector<BYTE> bytes = ReadBytes(movie);
    // Frame 0's JPEG data, after its start marker, turned to rubbish.
    const std::string data(bytes.begin(), bytes.end());
    // The first `00dc` chunk after the `movi` list is frame 0's data.
    const size_t frame0 = data.find("00dc", data.find("movi"));
    ASSERT_NE(frame0, std::string::npos);
    // Zeroing starts 10 bytes into the chunk, after its 4-byte id, 4-byte size and the 2-byte JPEG
    // start marker. The chunk stays findable but cannot decode.
    std::fill(bytes.begin() + frame0 + 10, bytes.begin() + frame0 + 400, BYTE(0));
    const auto damaged = PathOf("damaged.avi");
    WriteBytes(damaged, bytes);

    CTMAVIFileBase avi;
    CTMThumbnailData record;
    Ask(record, damaged, 0);
    ASSERT_EQ(avi.GetTimeThumbnailImage(&record), 0);
    ExpectPicture(record, 320, 240);
    // Frame 0 fails to decode, so the grab moves on to frame 1, still within the first second at
    // 10 frames a second.
    EXPECT_EQ(FrameShown(record), 1);
    const auto posted = m_Posted.Taken();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_TM_GRAPHNOTIFY);

    // Below one frame a second no frame is tried; a zero scale is no crash.
    m_Posted.Clear();
    bytes = ReadBytes(movie);
    PutU32(bytes, kScaleOffset, 2);
    // Scale 2 and rate 1 make half a frame a second, below the one frame a second needed for a
    // try, so the call returns -1.
    PutU32(bytes, kRateOffset, 1);
    WriteBytes(damaged, bytes);
    CTMThumbnailData slow;
    Ask(slow, damaged, 0);
    EXPECT_EQ(avi.GetTimeThumbnailImage(&slow), -1);
    EXPECT_EQ(slow.pBits, nullptr);
    // With a zero scale the result is not fixed. The test only asks that a post appears exactly
    // when a picture was made.
    PutU32(bytes, kScaleOffset, 0);
    WriteBytes(damaged, bytes);
    CTMThumbnailData zero;
    Ask(zero, damaged, 0);
    avi.GetTimeThumbnailImage(&zero);
    EXPECT_EQ(m_Posted.Taken().size(), zero.pBits ? 1u : 0u);

    CTMThumbnailData missing;
    Ask(missing, PathOf("missing.avi"), 0);
    // A missing file reports the FFmpeg form of `ENOENT`.
    EXPECT_EQ(avi.GetTimeThumbnailImage(&missing), AVERROR(ENOENT));
}

TEST_F(MovieGrabTest, SaveAviBitmapWritesTheFrameOfTheWholeSecond)
{
    MovieShape shape;
    shape.frames = 20;
    const auto movie = Write("m.avi", shape);
    CTMAVIFileBase avi;
    CTMThumbnailData record;
    // 1.7 s is cut to the whole second, 1 s, which is frame 10 at 10 frames a second.
    Ask(record, movie, Seconds(1.7)); // whole seconds: frame 10
    const auto bmp = PathOf("frame.bmp");
    ASSERT_EQ(avi.SaveAVIBitmap(bmp.c_str(), &record), 0);
    EXPECT_EQ(FrameShown(record), 10);
    const std::vector<BYTE> file = ReadBytes(bmp);
    // A 14-byte file header plus the 40-byte info header give 54 bytes, followed by 230400 bytes
    // of pixels.
    ASSERT_EQ(file.size(), 54u + 230400u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The file size is stored little-endian in bytes 2 to 5.
    EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24, 54 + 230400);
    // Byte 10 starts the offset to the pixels: 54.
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(std::memcmp(file.data() + 14, &record.bmInfo.bmiHeader, 40), 0);
    EXPECT_EQ(std::memcmp(file.data() + 54, record.pBits, record.dwBitsSize), 0);

    CTMThumbnailData late;
    Ask(late, movie, Seconds(2));
    // Frames run from 0 to 19, so second 2 would be frame 20. That frame does not exist, the call
    // returns 1, and no file is written.
    EXPECT_EQ(avi.SaveAVIBitmap(PathOf("late.bmp").c_str(), &late), 1) << "no frame 20";
    EXPECT_FALSE(std::filesystem::exists(PathOf("late.bmp")));

    CTMThumbnailData unwritable;
    Ask(unwritable, movie, 0);
    // The folder `no-folder` does not exist, so the write fails with 1, but the grab into the
    // record came first.
    EXPECT_EQ(avi.SaveAVIBitmap((m_Dir.Path() / "no-folder" / "f.bmp").c_str(), &unwritable), 1);
    EXPECT_NE(unwritable.pBits, nullptr) << "the record holds the frame all the same";

    // Nothing but the picture is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_Dir.Path()))
        ++entries;
    // Only `m.avi` and `frame.bmp` remain: the failed saves left no file and no temporary.
    EXPECT_EQ(entries, 2);
}

} // namespace

namespace {

// A movie cut short: its header still counts every frame, the file holds
// the first few. Checked against ffmpeg's own decode of the cut file.
TEST_F(MovieGrabTest, GrabsPastTheEndOfACutMovieFailWhileTheFramesThereMatchFFmpeg)
{
    ASSERT_TRUE(HaveFFmpegCommands()) << "the ffmpeg and ffprobe commands (test.sh installs them)";
    MovieShape shape;
    shape.frames = 30; // 3 s at 10 frames a second
    const std::vector<BYTE> bytes = ReadBytes(Write("whole.avi", shape));
    const auto cut = PathOf("cut.avi");
    // Keeps two fifths of a 3-second movie, which the asserts below require to hold between 5 and
    // 19 decodable frames.
    WriteBytes(cut, std::vector<BYTE>(bytes.begin(), bytes.begin() + bytes.size() * 2 / 5));
    const std::vector<double> there = FFprobeFrameTimes(cut);
    ASSERT_GE(there.size(), 5u);
    ASSERT_LT(there.size(), 20u);
    const double lastThere = there.back();

    // Within what is there: the picture ffmpeg decodes.
    {
        CTMThumbnailData record;
        // 0.3 s at 10 frames a second is frame 3, which lies within the frames still there.
        Ask(record, cut, Seconds(0.3));
        CTMDirectImageBase grab;
        ASSERT_EQ(grab.GetTimeThumbnailImage(&record, 0), 0);
        EXPECT_EQ(FrameShown(record), 3);
        const double difference = MeanDifference(record, FFmpegFrameAt(cut, 0.3));
        EXPECT_GE(difference, 0);
        // Pixels differ from FFmpeg's own decode by less than 3 on average, allowing for decoder
        // rounding.
        EXPECT_LT(difference, 3.0);
    }
    // Past it, though before the end the header tells: no picture, a failure.
    m_Posted.Clear();
    CTMThumbnailData record;
    // Half a second past the last decodable frame, but still within the 3 s the header promises.
    Ask(record, cut, Seconds(lastThere + 0.5));
    CTMDirectImageBase grab;
    const LONG result = grab.GetTimeThumbnailImage(&record, 0);
    EXPECT_LT(result, 0);
    EXPECT_EQ(record.pBits, nullptr);
    const auto posted = m_Posted.Taken();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_TM_THUMBNAILBREAK);
    EXPECT_EQ(posted[0].lParam, result);
    EXPECT_TRUE(FFmpegFrameAt(cut, lastThere + 0.5).empty()) << "ffmpeg finds no frame there either";

    // The frame of a whole second past what is there is no frame either.
    CTMAVIFileBase avi;
    CTMThumbnailData late;
    // Second 2 is frame 20, and fewer than 20 frames are there.
    Ask(late, cut, Seconds(2));
    EXPECT_EQ(avi.SaveAVIBitmap(PathOf("late.bmp").c_str(), &late), 1);
    EXPECT_FALSE(std::filesystem::exists(PathOf("late.bmp")));
}

} // namespace
