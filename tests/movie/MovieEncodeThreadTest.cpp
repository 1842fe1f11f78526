// AVI encode jobs on their own thread: what they write, what the job's window
// hears, and that a failed or cancelled job leaves no file (with unnamed
// temporary files and with named ones, as on a file system without unnamed
// files) and a running one is neither doubled nor outlived by its object.
#include "foundation/FTemporaryOutputFile.h"
#include "movie/CTMAVIFileBase.h"
#include "movie/CTMDirectImageBase.h"
#include "movie/CTMDirectShowBase.h"
#include "movie/TMMovieFile.h"
#include "support/KilledChild.h"
#include "MovieTestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace movietest;

// Builds jobs whose window is the test's owner, so each job's messages collect in m_Posted for the
// test to read.
class MovieEncodeThreadTest : public MovieTest {
protected:
    CTMEncodeData Job(const std::filesystem::path& source, const std::filesystem::path& destination,
                      const char16_t* video, const char16_t* audio = u"PCM")
    {
        CTMEncodeData job;
        tkrmovie::CopyPath(job.szSourceFile, WidePath(source));
        tkrmovie::CopyPath(job.szDestFile, WidePath(destination));
        // Compressor names go through SetName, which clears the whole field first: a shorter name
        // never keeps the tail of the default name.
        SetName(job.szVideoCompressor, video);
        SetName(job.szAudioCompressor, audio);
        job.hNotifyWnd = Window();
        return job;
    }
    static HWND Window() { return reinterpret_cast<HWND>(TestOwner()); }
    // The name must be shorter than the field so that at least one of the zeros written by fill
    // remains as its terminator.
    static void SetName(WCHAR (&field)[TM_MAX_COMPRESSOR_NAME], std::u16string_view name)
    {
        std::fill(std::begin(field), std::end(field), u'\0');
        std::copy(name.begin(), name.end(), field);
    }
    // Runs the job to its end: the messages its window heard.
    std::vector<PostedMessage> Encode(CTMEncodeData job, size_t messages)
    {
        CTMDirectShowBase encoder;
        EXPECT_EQ(encoder.EncodeFile(&job), 0);
        m_Posted.WaitFor(messages);
        encoder.CancelEncode(); // the thread has ended: only waited for
        return m_Posted.Taken();
    }
    // Named-only temporaries are switched on by some cases, and turning them off here keeps that
    // setting from carrying into later tests.
    void TearDown() override { FTemporaryOutputFile::SetNamedOnly(false); }

    PostedMessages m_Posted;
};

// A successful job posts exactly one WM_TM_ENCODEEND with both parameters 0, and no status
// message.
void ExpectEnd(const std::vector<PostedMessage>& messages)
{
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].owner, TestOwner());
    EXPECT_EQ(messages[0].message, WM_TM_ENCODEEND);
    EXPECT_EQ(messages[0].wParam, 0u);
    EXPECT_EQ(messages[0].lParam, 0);
}

// Narrows each wide character through tolower so that FOURCC and stream-type fields compare in
// lower case; this is meaningful only for ASCII text.
std::string Lower(const WCHAR* text)
{
    std::string out;
    for (; *text; ++text)
        out += char(std::tolower(int(*text)));
    return out;
}

TEST_F(MovieEncodeThreadTest, WritesAnAviThatReadsBackWithTheSourcesSizeRateAndTheCompressor)
{
    MovieShape shape;
    shape.frames = 20;
    shape.audio = true;
    const auto source = Write("source.avi", shape);
    const struct {
        const char16_t* video;
        const char16_t* audio;
        const char* handler;
        DWORD streams;
    } cases[] = {
        {u"MJPEG", u"pcm_u8", "mjpg", 2}, // names are found without regard to case
        {u"mpeg4", u"mp2", "fmp4", 2},
        {u"rawvideo", u"pcm_s16le", "uyvy", 2},
    };
    // The movie shape's defaults give 320 × 240 at 10 frames a second; each compressor must keep
    // these and show up as its handler, with rawvideo written as UYVY.
    for (const auto& c : cases) {
        m_Posted.Clear();
        const auto output = PathOf("out.avi");
        ExpectEnd(Encode(Job(source, output, c.video, c.audio), 1));

        CTMAVIMediaInformation info;
        ASSERT_EQ(CTMAVIFileBase::GetAVIMediaData(WidePath(output).c_str(), &info), 0);
        EXPECT_EQ(Lower(info.szHandler), c.handler);
        EXPECT_EQ(Lower(info.szStreamType), "vids");
        EXPECT_EQ(info.dwWidth, 320u);
        EXPECT_EQ(info.dwHeight, 240u);
        EXPECT_EQ(info.dwRate / info.dwScale, 10u);
        EXPECT_EQ(info.dwTotalFrames, 20u);
        EXPECT_EQ(info.dwStreams, c.streams);

        // The pictures are the source's.
        CTMThumbnailData record;
        SetFileName(record, output);
        // At 10 frames a second, 1 s falls on frame 10, so the thumbnail must show the source's
        // picture of frame 10.
        record.llTime = Seconds(1);
        CTMDirectImageBase grab;
        ASSERT_EQ(grab.GetTimeThumbnailImage(&record, 0), 0);
        // The output is removed at the end of each case so that the next case writes a fresh file.
        EXPECT_EQ(FrameShown(record), 10);
        std::filesystem::remove(output);
    }
}

TEST_F(MovieEncodeThreadTest, PcmSoundBecomesEightBitsAt11025AndASilentMovieKeepsToVideo)
{
    MovieShape shape;
    shape.frames = 10;
    shape.audio = true;
    const auto output = PathOf("out.avi");
    ExpectEnd(Encode(Job(Write("sound.avi", shape), output, u"mjpeg", u"pcm_s16le"), 1));
    tkrmovie::TMMovieFile written;
    ASSERT_EQ(written.Open(WidePath(output)), 0);
    const int audio = written.FindAudioStream();
    ASSERT_GE(audio, 0);
    const AVCodecParameters& sound = *written.Stream(audio)->codecpar;
    // 16-bit PCM is written as unsigned 8-bit at 11025 Hz; the duration stays that of the 10
    // frames (1 s, within 0.1 s).
    EXPECT_EQ(sound.codec_id, AV_CODEC_ID_PCM_U8);
    EXPECT_EQ(sound.sample_rate, 11025);
    EXPECT_EQ(sound.ch_layout.nb_channels, 1);
    EXPECT_NEAR(double(written.StopPosition()), double(Seconds(1)), double(Seconds(0.1)));

    m_Posted.Clear();
    shape.audio = false;
    // Without sound in the source, only the video stream is written.
    ExpectEnd(Encode(Job(Write("silent.avi", shape), output, u"mjpeg"), 1));
    CTMAVIMediaInformation info;
    ASSERT_EQ(CTMAVIFileBase::GetAVIMediaData(WidePath(output).c_str(), &info), 0);
    EXPECT_EQ(info.dwStreams, 1u);
}

TEST_F(MovieEncodeThreadTest, FailuresAreToldOnceAndLeaveNoFile)
{
    MovieShape shape;
    shape.frames = 5;
    const auto source = Write("source.avi", shape);
    const auto blocker = PathOf("plain-file");
    testsupport::WriteFileBytes(blocker, "x");
    const auto output = PathOf("out.avi");
    testsupport::WriteFileBytes(output, "old");
    const auto locked = PathOf("locked.avi");
    testsupport::WriteFileBytes(locked, "old");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);

    const struct {
        const char* what;
        CTMEncodeData job;
        WPARAM status;
        // The statuses are 2 for a video compressor, 3 for an audio compressor and 4 for file
        // errors; for file errors lParam carries the AVERROR code, and the value 1 asks only for
        // some negative code.
        LONG code; // 1: any failure code
    } cases[] = {
        {"unknown video compressor", Job(source, output, u"no-such-encoder"), 2, 0},
        {"unknown audio compressor", Job(source, output, u"mjpeg", u"PCM8"), 3, 0},
        {"an audio compressor as video", Job(source, output, u"pcm_u8"), 2, 0},
        // The destination first: its failure comes before the source is read.
        {"unwritable destination", Job(PathOf("missing.avi"), blocker / "out.avi", u"mjpeg"), 4, AVERROR(ENOTDIR)},
        {"locked destination", Job(source, locked, u"mjpeg"), 4, AVERROR(EACCES)},
        {"missing source", Job(PathOf("missing.avi"), output, u"mjpeg"), 4, AVERROR(ENOENT)},
        {"encoder refuses the frame rate", Job(source, output, u"mpeg1video"), 4, 1},
    };
    const std::vector<std::string> kept = {"locked.avi", "out.avi", "plain-file", "source.avi"};
    // Every case runs twice, first with unnamed temporaries and then with named ones, and after
    // each run the folder must hold only the four files it started with, the old contents
    // unchanged.
    for (const bool named : {false, true}) {
        FTemporaryOutputFile::SetNamedOnly(named);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named temporary" : ""));
            m_Posted.Clear();
            const auto messages = Encode(c.job, 1);
            ASSERT_EQ(messages.size(), 1u) << "a status and no end";
            EXPECT_EQ(messages[0].message, WM_TM_ENCODESTATUS);
            EXPECT_EQ(messages[0].wParam, c.status);
            if (c.code == 1)
                EXPECT_LT(messages[0].lParam, 0);
            else
                EXPECT_EQ(messages[0].lParam, c.code);
            EXPECT_EQ(testsupport::ReadFileBytes(output), "old") << "the old file stays";
            EXPECT_EQ(testsupport::ReadFileBytes(locked), "old") << "a locked file is never replaced";
            EXPECT_EQ(NamesIn(m_Dir.Path()), kept) << "no temporary file";
        }
    }
}

// Rawvideo output grows fast; once more than 2,000,000 bytes are being written into the folder,
// the job is certainly running, with a 60 s cap on the wait and a check that it has not yet ended.
TEST_F(MovieEncodeThreadTest, CancelEndsTheRunningJobWithinASecondWithTheEndAndNoFile)
{
    // The job's temporary file shows that it runs.
    const auto source = Write("long.avi", LongMovieShape());
    const auto output = PathOf("out.avi");
    testsupport::WriteFileBytes(output, "old");
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        FTemporaryOutputFile::SetNamedOnly(named);
        m_Posted.Clear();
        CTMDirectShowBase encoder;
        CTMEncodeData job = Job(source, output, u"rawvideo");
        ASSERT_EQ(encoder.EncodeFile(&job), 0);
        const auto started = std::chrono::steady_clock::now();
        while (testsupport::BytesBeingWritten(getpid(), m_Dir.Path()) <= 2000000) {
            ASSERT_TRUE(m_Posted.Taken().empty()) << "the job ended before it could be cancelled";
            ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto cancelled = std::chrono::steady_clock::now();
        // CancelEncode returns 0 within a second, and the cancelled job reports a plain end rather
        // than a status, keeps the old out.avi and leaves no temporary file.
        EXPECT_EQ(encoder.CancelEncode(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
        ExpectEnd(m_Posted.Taken());
        EXPECT_EQ(testsupport::ReadFileBytes(output), "old");
        EXPECT_EQ(NamesIn(m_Dir.Path()), (std::vector<std::string>{"long.avi", "out.avi"}));
    }
}

TEST_F(MovieEncodeThreadTest, ARunningJobRefusesASecondAndItsObjectWaitsForIt)
{
    MovieShape shape;
    shape.frames = 200;
    const auto source = Write("source.avi", shape);
    const auto first = PathOf("first.avi");
    CTMEncodeData job = Job(source, first, u"mjpeg");
    {
        CTMDirectShowBase encoder;
        ASSERT_EQ(encoder.EncodeFile(&job), 0);
        CTMEncodeData second = Job(source, PathOf("second.avi"), u"mjpeg");
        // A second job on an object whose job still runs is refused with 1, and its destination is
        // never created.
        EXPECT_EQ(encoder.EncodeFile(&second), 1);
        // The object goes while its job may still run: it cancels and waits.
    }
    const auto messages = m_Posted.Taken();
    // The object's destruction cancels or outlasts the job, so at most one message arrives, and
    // any that does is the end.
    ASSERT_LE(messages.size(), 1u);
    if (!messages.empty()) {
        EXPECT_EQ(messages[0].message, WM_TM_ENCODEEND);
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf("second.avi")));

    // A job that ended by itself no longer counts as running.
    m_Posted.Clear();
    CTMDirectShowBase encoder;
    ASSERT_EQ(encoder.EncodeFile(&job), 0);
    m_Posted.WaitFor(1);
    CTMEncodeData again = Job(source, PathOf("again.avi"), u"mjpeg");
    EXPECT_EQ(encoder.EncodeFile(&again), 0);
    // Nothing is cleared between the two jobs, so waiting for 2 messages includes the first job's
    // end and waits for the second's.
    m_Posted.WaitFor(2);
    encoder.CancelEncode();
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(PathOf("again.avi")));
}

} // namespace

namespace {

// Checked against ffprobe's reading of the written file.
class MovieEncodeTimingThreadTest : public MovieEncodeThreadTest {
protected:
    void SetUp() override
    {
        // Every case fails at once when the ffmpeg and ffprobe commands are missing.
        ASSERT_TRUE(HaveFFmpegCommands()) << "the ffmpeg and ffprobe commands (test.sh installs them)";
    }
};

TEST_F(MovieEncodeTimingThreadTest, FramesOfAVaryingRateKeepTheirTimes)
{
    // One second at 30 frames a second, then 2 s at 5 frames a second: the
    // average rate (about 13 a second, as the MP4 file tells it) cannot hold
    // the first second's frames.
    const auto source = PathOf("varying.mp4");
    // testsrc at 30 frames a second for 1.4 s gives 42 frames: frames 0–29 keep N/30 and frames
    // 30–41 move to 1 + (N−30)/5, i.e. 1.0 up to 3.2 s; passthrough keeps those times, and "echo
    // made" makes the output non-empty only when ffmpeg succeeds.
    ASSERT_FALSE(CommandOutput("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=30:duration=1.4 "
                               "-vf \"setpts='if(lt(N,30),N/30,1+(N-30)/5)/TB'\" -fps_mode passthrough "
                               "-c:v mpeg4 -q:v 2 " +
                               Quoted(source) + " && echo made")
                     .empty());
    const std::vector<double> sourceTimes = FFprobeFrameTimes(source);
    ASSERT_EQ(sourceTimes.size(), 42u);

    const auto output = PathOf("out.avi");
    ExpectEnd(Encode(Job(source, output, u"mjpeg"), 1));
    const std::vector<double> times = FFprobeFrameTimes(output);
    ASSERT_EQ(times.size(), sourceTimes.size()) << "every frame kept";
    // Each written frame must lie within half a 30-per-second frame of its source time.
    const double halfFrame = 0.5 / 30;
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], sourceTimes[i], halfFrame) << "frame " << i;

    // The picture at a time is the one ffmpeg decodes there, in the source and
    // in the written file alike.
    for (const double at : {0.5, 1.2, 2.2}) { // times of frames
        CTMThumbnailData record;
        SetFileName(record, output);
        record.llTime = Seconds(at);
        CTMDirectImageBase grab;
        ASSERT_EQ(grab.GetTimeThumbnailImage(&record, 0), 0) << at;
        // A negative difference fails the GE check, so the comparison itself must have worked
        // before the size of the difference is judged.
        const double written = MeanDifference(record, FFmpegFrameAt(output, at));
        EXPECT_GE(written, 0) << at;
        EXPECT_LT(written, 3.0) << at;
        const double original = MeanDifference(record, FFmpegFrameAt(source, at));
        EXPECT_GE(original, 0) << at;
        // The source's picture, compressed once more: its black stays black
        // and its white white (a limited-range source read as full range
        // would differ by 15 levels on average).
        EXPECT_LT(original, 3.0) << at;
    }
}

TEST_F(MovieEncodeTimingThreadTest, Mp3SoundLeavesThePictureOnTime)
{
    // 125 frames at 25 a second with sound: MP3's start-up padding must not
    // move the pictures later.
    MovieShape shape;
    // At 25 frames a second, the 125th frame lies at 124/25 = 4.96 s; the first must lie at 0
    // within 1 ms, for MP3 sound and for PCM alike.
    shape.framesPerSecond = 25;
    shape.frames = 125;
    shape.width = 160;
    shape.height = 120;
    shape.audio = true;
    const auto source = Write("sound.avi", shape);
    for (const char16_t* sound : {u"libmp3lame", u"PCM"}) {
        m_Posted.Clear();
        const auto output = PathOf("out.avi");
        ExpectEnd(Encode(Job(source, output, u"mjpeg", sound), 1));
        CTMAVIMediaInformation info;
        ASSERT_EQ(CTMAVIFileBase::GetAVIMediaData(WidePath(output).c_str(), &info), 0);
        EXPECT_EQ(info.dwTotalFrames, 125u);
        const std::vector<double> times = FFprobeFrameTimes(output);
        ASSERT_EQ(times.size(), 125u);
        EXPECT_NEAR(times.front(), 0.0, 0.001);
        EXPECT_NEAR(times.back(), 124 / 25.0, 0.001);
        std::filesystem::remove(output);
    }
}

} // namespace
