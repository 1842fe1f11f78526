#pragma once
// Shared by the movie library's tests: movies generated into a temporary
// folder, records pointed at them, their pictures read back, and the messages
// the library posts to an owner window.

#include "movie/CTMThumbnailData.h"
#include "movie/TMOwnerWindow.h"
#include "support/MovieWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace movietest {

using testsupport::MovieColour;
using testsupport::MovieShape;

// The caller's window as the library sees it: a pointer it hands to the post
// sink and never follows.
inline CWnd* TestOwner()
{
    static int window;
    return reinterpret_cast<CWnd*>(&window);
}

inline std::u16string WidePath(const std::filesystem::path& path)
{
    return std::u16string(testsupport::WideFromUtf8(path.string()).View());
}

inline void SetFileName(CTMThumbnailData& record, const std::filesystem::path& path)
{
    const std::u16string wide = WidePath(path);
    std::fill(std::begin(record.szFileName), std::end(record.szFileName), u'\0');
    std::copy_n(wide.begin(), std::min<size_t>(wide.size(), TM_MAX_PATH - 1), record.szFileName);
}

// Seconds in the library's 100-nanosecond units.
constexpr int64_t Seconds(double seconds)
{
    return int64_t(seconds * 10000000);
}

struct PostedMessage {
    const void* owner; // the window object or handle posted to
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Collects what the library posts, from any thread, while it lives.
class PostedMessages {
public:
    PostedMessages()
    {
        tkrmovie::SetOwnerPostSink([this](const void* owner, UINT message, WPARAM wParam, LPARAM lParam) {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Messages.push_back({owner, message, wParam, lParam});
            m_Arrived.notify_all();
        });
    }
    ~PostedMessages() { tkrmovie::SetOwnerPostSink({}); }
    PostedMessages(const PostedMessages&) = delete;
    PostedMessages& operator=(const PostedMessages&) = delete;

    // What has arrived once count messages have, or after a minute.
    std::vector<PostedMessage> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Arrived.wait_for(lock, std::chrono::minutes(1), [&] { return m_Messages.size() >= count; });
        return m_Messages;
    }
    std::vector<PostedMessage> Taken()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Messages;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Messages.clear();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Arrived;
    std::vector<PostedMessage> m_Messages;
};

// A movie whose uncompressed ("rawvideo") encode grows by 600 KB a frame: its
// 400 frames run long enough to be cancelled or killed midway.
inline MovieShape LongMovieShape()
{
    MovieShape shape;
    shape.width = 640;
    shape.height = 480;
    shape.framesPerSecond = 25;
    shape.frames = 400;
    return shape;
}

// The names in the folder, sorted.
inline std::vector<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class MovieTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& name, const MovieShape& shape)
    {
        const std::filesystem::path path = m_Dir.Path() / name;
        testsupport::WriteMovie(path, shape);
        return path;
    }
    std::filesystem::path PathOf(const std::string& name) const { return m_Dir.Path() / name; }

    testsupport::TempDir m_Dir;
};

// The pixel at (x, y), y counted from the top, of the record's 24-bit picture.
inline MovieColour PixelAt(const CTMThumbnailData& record, int x, int y)
{
    const BITMAPINFOHEADER& header = record.bmInfo.bmiHeader;
    const int64_t row = header.biHeight > 0 ? header.biHeight - 1 - y : y;
    const BYTE* p = record.pBits + row * DibRowBytes(header.biWidth, 24) + x * 3;
    return MovieColour{p[2], p[1], p[0]};
}

// The frame number whose colour the picture's centre shows (frames repeat
// their colours every 20).
inline int FrameShown(const CTMThumbnailData& record)
{
    const BITMAPINFOHEADER& header = record.bmInfo.bmiHeader;
    const MovieColour seen = PixelAt(record, header.biWidth / 2, std::abs(header.biHeight) / 2);
    int best = -1;
    int bestDistance = 1 << 30;
    for (int frame = 0; frame < 20; ++frame) {
        const MovieColour c = testsupport::MovieFrameColour(frame);
        const int distance = std::abs(c.red - seen.red) + std::abs(c.green - seen.green) + std::abs(c.blue - seen.blue);
        if (distance < bestDistance) {
            best = frame;
            bestDistance = distance;
        }
    }
    return bestDistance < 40 ? best : -1;
}

// The ffmpeg and ffprobe commands, against whose reading of a movie the
// library's results are checked (test.sh installs them). -----------------

// Whether both commands can be run.
inline bool HaveFFmpegCommands()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

inline std::string Quoted(const std::filesystem::path& path)
{
    std::string out = "'";
    for (const char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the shell command: its standard output, empty when it failed.
inline std::string CommandOutput(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
}

// The times, in seconds, of the video frames that ffprobe decodes.
inline std::vector<double> FFprobeFrameTimes(const std::filesystem::path& movie)
{
    const std::string out = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                          "frame=best_effort_timestamp_time -of csv=p=0 " +
                                          Quoted(movie) + " 2>/dev/null");
    std::vector<double> times;
    for (size_t at = 0; at < out.size();) {
        const size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        if (!line.empty() && line != "N/A")
            times.push_back(std::stod(line));
        at = end + 1;
    }
    return times;
}

// The frame showing at the time as ffmpeg decodes it: top-down 24-bit blue,
// green, red rows without padding; empty when it decodes none.
inline std::vector<uint8_t> FFmpegFrameAt(const std::filesystem::path& movie, double seconds)
{
    const std::string out = CommandOutput("ffmpeg -v error -i " + Quoted(movie) + " -ss " + std::to_string(seconds) +
                                          " -frames:v 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The mean difference per channel between the grab and ffmpeg's picture of
// the same size; -1 when the sizes differ.
inline double MeanDifference(const CTMThumbnailData& record, const std::vector<uint8_t>& ffmpeg)
{
    const BITMAPINFOHEADER& header = record.bmInfo.bmiHeader;
    const int width = header.biWidth, height = std::abs(header.biHeight);
    if (!record.pBits || size_t(width) * height * 3 != ffmpeg.size())
        return -1;
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const MovieColour c = PixelAt(record, x, y);
            const uint8_t* f = &ffmpeg[(size_t(y) * width + x) * 3];
            sum += std::abs(c.blue - f[0]) + std::abs(c.green - f[1]) + std::abs(c.red - f[2]);
        }
    return sum / (3.0 * width * height);
}

} // namespace movietest
