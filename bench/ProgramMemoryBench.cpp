// The resident set of the program itself, as a user's system monitor shows
// it: Lumitra4 started as its own process on the X server of DISPLAY (run the
// benchmark under xvfb-run -s "-screen 0 1600x1200x24"), driven through the X
// server as a user drives it, its VmRSS and VmHWM read from
// /proc/<pid>/status.
//
// BM_ProgramScrollFolder: a folder of 10,000 small JPEGs of 640 x 480 with an
// EXIF block (the maker's name, orientations 1 to 8 taking turns, so that
// three in four pictures are turned or mirrored), or the same folder without
// EXIF (exif:0, the baseline), given on the command line. Once the first
// screenful is in, a click on the grid and then Page Down, three rows at a
// time, each time until the program has been idle for a while, until the
// screen no longer changes (the end of the folder).
// BM_ProgramOpenDamagedRaws: 100 damaged copies of the synthetic camera's
// 2304 x 1536 raw file (2 GB; cut short at points all through the file, or 4
// KiB overwritten there), the program started on their folder, each handed by
// a second start to the running program, which shows it in its review window
// or says why it cannot (the message is answered with its button, as a user
// does), one after another, each once the program has been idle for a while.
// BM_ProgramReviewWindows: a folder with one synthetic raw file of 480 x 360,
// the program started on it; 60 times the file is handed to the running
// program by a second start, which opens it in a review window, and once the
// picture is in and the program idle, Ctrl+W closes the window. Counters
// (MiB): "window_growth_mb" the resident set after the 60th window closed
// minus after the 10th (goal at most 20), "mb_per_window" that over the 50
// windows, "rss_10_MB" and "rss_60_MB" the two, "start_MB" before the first
// window, "x_rss_10" the 60th's over the 10th's. The benchmark checks once
// that the first window shows a picture, and each time that the window
// opened and closed.
//
// Counters (MiB): "rss_MB" the resident set at the end, "peak_MB" the peak
// (VmHWM), "level_MB" the highest resident set over the second half of the
// run (where it levels off), "over_cache_limit_MB" the peak above the image
// cache's limit (goal at most 150), "start_MB" the resident set before the
// scroll or the first raw; "x_baseline" the peak over the baseline's (the
// folder without EXIF; for the raws, the start's resident set).
//
// The program writes its settings into a temporary HOME; the benchmark
// checks once that the folder's end was reached with every cell showing its
// picture (no cell left grey) and that the program still runs after the raws.

#include <benchmark/benchmark.h>

#include "support/BrowserFolder.h"
#include "support/JpegEncoder.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"
#include "BriefRun.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr double kImageCacheLimitMiB = double(0x20800000) / (1024.0 * 1024.0);
const int kFolderFiles = benchbrief::FullOr(10000, 1000);
const int kDamagedRaws = benchbrief::FullOr(100, 10);
constexpr int kRowsPerPage = 3; // the first start's frame shows three rows of cells
constexpr uint32_t kKeyPageDown = 0xff56;
constexpr uint32_t kKeyControl = 0xffe3;
constexpr uint32_t kKeyW = 'w';
const int kReviewWindows = benchbrief::FullOr(60, 15);
constexpr int kSettledWindows = 10;     // the growth is measured from here on
constexpr int kOkButtonFromBottom = 41; // a message box's button, centred at its foot
constexpr int kUnchangedPagesAtEnd = 3;
constexpr uint32_t kCellGrey = 0xE1E1E1; // a cell whose picture has not come
// Idle: no processor tick (10 ms) used in this long.
constexpr auto kQuiet = std::chrono::milliseconds(150);
constexpr double kGiveUpSeconds = 180;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "ProgramMemoryBench: %s\n", what.c_str());
    std::abort();
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- The folders, made once per run ----

// 10,000 links to eight 640 x 480 JPEGs, with EXIF (orientation k + 1) or without.
struct SmallJpegFolder {
    testsupport::TempDir dir;
    fs::path folder = dir.Path() / "folder";

    explicit SmallJpegFolder(bool exif)
    {
        constexpr int kWidth = 640;
        constexpr int kHeight = 480;
        constexpr int kSources = 8;
        fs::create_directory(folder);
        const Bytes pixels = testsupport::PhotoLikeRgb(kWidth, kHeight);
        std::vector<fs::path> sources;
        for (int k = 0; k < kSources; ++k) {
            testsupport::JpegEncodeOptions options;
            options.quality = 60 + 4 * k;
            Bytes jpeg = testsupport::EncodeJpeg(pixels, kWidth, kHeight, 3, options);
            if (exif) {
                testsupport::ExifFields fields;
                fields.orientation = uint16_t(k + 1);
                fields.markFlag = 0;
                jpeg = testsupport::InsertSegment(jpeg, 0xE1,
                                                  testsupport::ExifApp1Data(testsupport::BuildExifStructure(fields)));
            }
            sources.push_back(dir.Path() / ("small" + std::to_string(k) + ".jpg"));
            testsupport::WriteBytes(sources.back(), jpeg);
        }
        for (int i = 0; i < kFolderFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
            fs::create_hard_link(sources[size_t(i % kSources)], folder / name);
        }
    }
};

// 100 damaged copies of a camera-sized raw file: cut short at points spread
// over the file, or runs of bytes overwritten at such points.
struct DamagedRawFolder {
    testsupport::TempDir dir;
    fs::path folder = dir.Path() / "folder";
    std::vector<fs::path> files;

    DamagedRawFolder()
    {
        fs::create_directory(folder);
        testsupport::SyntheticOptions options;
        options.size = testsupport::SyntheticSize::Medium;
        const fs::path whole = dir.Path() / "whole.kvr";
        testsupport::MakeSyntheticRaw(options).file.WriteTo(whole);
        const std::string bytes = testsupport::ReadFileBytes(whole);
        for (int i = 0; i < kDamagedRaws; ++i) {
            // Points all through the file, denser near its start where the headers are.
            const double fraction = double(i / 2 + 1) / double(kDamagedRaws / 2 + 1);
            const size_t at = size_t(double(bytes.size()) * fraction * fraction);
            std::string damaged = bytes;
            if (i % 2 == 0) {
                damaged.resize(at);
            } else {
                for (size_t j = at; j < std::min(damaged.size(), at + 4096); ++j)
                    damaged[j] = char(0xA5 ^ (j * 37));
            }
            char name[32];
            std::snprintf(name, sizeof name, "KVR_%04d.kvr", i);
            files.push_back(folder / name);
            testsupport::WriteFileBytes(files.back(), damaged);
        }
    }
};

// One small raw file, alone in its folder.
struct OneRawFolder {
    testsupport::TempDir dir;
    fs::path folder = dir.Path() / "folder";
    fs::path file = folder / "R.kvr";

    OneRawFolder()
    {
        fs::create_directory(folder);
        testsupport::MakeSyntheticRaw({}).file.WriteTo(file);
    }
};

// ---- The program's process ----

struct Memory {
    double rssMiB = 0;
    double peakMiB = 0;
};

class ProgramProcess {
public:
    ProgramProcess(const fs::path& home, const std::string& argument) : m_home(home)
    {
        m_pid = Spawn(argument);
        if (m_pid <= 0)
            Fail("the program did not start");
    }
    ~ProgramProcess() { End(); }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }

    Memory ReadMemory() const
    {
        Memory memory;
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            long kib = 0;
            if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1)
                memory.rssMiB = double(kib) / 1024.0;
            if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kib) == 1)
                memory.peakMiB = double(kib) / 1024.0;
        }
        return memory;
    }

    // The processor ticks all the program's threads have used.
    long long Ticks() const
    {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        if (end == std::string::npos)
            return -1;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                user = std::atoll(field.c_str());
            if (i == 15)
                system = std::atoll(field.c_str());
        }
        return user + system;
    }

    // Until the program has used no processor time for kQuiet, or until
    // interrupt() is true (then true); its resident set is sampled meanwhile.
    template <typename Interrupt>
    bool WaitUntilIdleOr(std::vector<double>& samples, Interrupt interrupt)
    {
        const auto start = Clock::now();
        long long last = Ticks();
        auto quietSince = Clock::now();
        while (Clock::now() - quietSince < kQuiet) {
            if (!Running())
                Fail("the program ended");
            if (Seconds(start) > kGiveUpSeconds)
                Fail("the program did not come to rest");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            samples.push_back(ReadMemory().rssMiB);
            if (interrupt())
                return true;
            const long long now = Ticks();
            if (now != last) {
                last = now;
                quietSince = Clock::now();
            }
        }
        return false;
    }
    void WaitUntilIdle(std::vector<double>& samples)
    {
        WaitUntilIdleOr(samples, [] { return false; });
    }

    // A second start handing over the argument; it ends once handed over.
    void HandOver(const std::string& argument)
    {
        const pid_t second = Spawn(argument);
        int status = 0;
        if (second <= 0 || ::waitpid(second, &status, 0) != second || !WIFEXITED(status))
            Fail("the second start");
    }

    void End()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

private:
    pid_t Spawn(const std::string& argument) const
    {
        const std::string home = "HOME=" + m_home.string();
        const std::string config = "XDG_CONFIG_HOME=" + (m_home / "config").string();
        const std::string data = "XDG_DATA_HOME=" + (m_home / "data").string();
        const std::string cache = "XDG_CACHE_HOME=" + (m_home / "cache").string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + (m_home / "runtime").string();
        std::vector<std::string> variables = {home, config, data, cache, runtime};
        for (char** e = environ; *e; ++e) {
            const std::string variable = *e;
            if (variable.rfind("HOME=", 0) != 0 && variable.rfind("XDG_", 0) != 0)
                variables.push_back(variable);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = LUMITRA_PROGRAM;
        std::string given = argument;
        char* argv[] = {program.data(), given.data(), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            return -1;
        return pid;
    }

    fs::path m_home;
    pid_t m_pid = -1;
};

// A HOME of its own for each start, so that each is a user's first.
struct FreshHome {
    testsupport::TempDir dir;
    FreshHome()
    {
        fs::create_directories(dir.Path() / "config");
        fs::create_directories(dir.Path() / "runtime");
        ::chmod((dir.Path() / "runtime").c_str(), 0700);
    }
};

// ---- The X server's side: finding the frame, clicks, keys and grabs ----

struct RectArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    uint32_t window = 0;
};

class WindowSystem {
public:
    WindowSystem() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            Fail("no X server (run under xvfb-run)");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~WindowSystem() { xcb_disconnect(m_connection); }
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    // Where the mapped top-level windows lie (no window manager: the root's children).
    std::vector<RectArea> MappedTopLevels()
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr), &std::free);
        std::vector<RectArea> mapped;
        if (!tree)
            return mapped;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]),
                                                nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
                xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, children[i]), nullptr), &std::free);
            if (geometry)
                mapped.push_back({geometry->x, geometry->y, geometry->width, geometry->height, children[i]});
        }
        return mapped;
    }

    // The largest mapped top-level window: the program's frame.
    std::optional<RectArea> FindFrame()
    {
        std::optional<RectArea> found;
        for (const RectArea& area : MappedTopLevels()) {
            if (area.width < 200 || area.height < 200)
                continue;
            if (!found || area.width * area.height > found->width * found->height)
                found = area;
        }
        return found;
    }

    // The message boxes that are up: mapped top-level windows of a message's size.
    std::vector<RectArea> FindMessages()
    {
        std::vector<RectArea> messages;
        for (const RectArea& area : MappedTopLevels()) {
            if (area.width >= 200 && area.width <= 700 && area.height >= 80 && area.height <= 320)
                messages.push_back(area);
        }
        return messages;
    }

    void Click(int x, int y)
    {
        xcb_warp_pointer(m_connection, XCB_NONE, m_root, 0, 0, 0, 0, int16_t(x), int16_t(y));
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    // A key, held with a modifier key when one is given.
    void Key(uint32_t symbol, uint32_t modifier = 0)
    {
        const uint8_t code = KeyCodeOf(symbol);
        const uint8_t held = modifier ? KeyCodeOf(modifier) : 0;
        if (code == 0 || (modifier && held == 0))
            Fail("no key code for a key");
        if (held)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, held, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (held)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, held, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    // The screen's pixels (0xRRGGBB) in an area.
    std::vector<uint32_t> Grab(const RectArea& area)
    {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(area.x),
                                              int16_t(area.y), uint16_t(area.width), uint16_t(area.height), ~0u),
                                nullptr),
            &std::free);
        if (!image || xcb_get_image_data_length(image.get()) < area.width * area.height * 4) {
            Fail("the screen could not be read (a 24-bit screen is needed)");
        }
        const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
        std::vector<uint32_t> grabbed(pixels, pixels + size_t(area.width) * size_t(area.height));
        for (uint32_t& pixel : grabbed)
            pixel &= 0xFFFFFFu;
        return grabbed;
    }

private:
    uint8_t KeyCodeOf(uint32_t symbol)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(
                m_connection, xcb_get_keyboard_mapping(m_connection, xcb_keycode_t(first), uint8_t(count)), nullptr),
            &std::free);
        if (!mapping)
            return 0;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int perCode = mapping->keysyms_per_keycode;
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < perCode; ++j) {
                if (symbols[i * perCode + j] == symbol)
                    return uint8_t(first + i);
            }
        }
        return 0;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

// One connection for the whole run: an X server left without clients resets
// itself, and a connection made meanwhile is refused.
WindowSystem& Screen()
{
    static WindowSystem screen;
    return screen;
}

RectArea WaitForFrame(WindowSystem& screen, ProgramProcess& program)
{
    const auto start = Clock::now();
    for (;;) {
        if (!program.Running())
            Fail("the program ended before its frame showed");
        if (std::optional<RectArea> frame = screen.FindFrame())
            return *frame;
        if (Seconds(start) > kGiveUpSeconds)
            Fail("the program's frame did not show");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The program's frame once the program has come to rest and the start's
// splash screen (480 x 450, shown for two seconds) has closed: until the frame
// is up the splash screen is the largest window, and a click or a key while it
// shows only closes it. A folder shown at once (a brief run's) rests sooner.
RectArea WaitForFrameAtRest(WindowSystem& screen, ProgramProcess& program, std::vector<double>& samples)
{
    WaitForFrame(screen, program);
    program.WaitUntilIdle(samples);
    const auto start = Clock::now();
    for (;;) {
        const std::vector<RectArea> shown = screen.MappedTopLevels();
        if (std::none_of(shown.begin(), shown.end(),
                         [](const RectArea& area) { return area.width == 480 && area.height == 450; })) {
            break;
        }
        if (Seconds(start) > kGiveUpSeconds)
            Fail("the splash screen did not close");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WaitForFrame(screen, program);
}

// The highest sample of the second half: where the resident set levels off.
double Level(const std::vector<double>& samples)
{
    if (samples.empty())
        return 0;
    return *std::max_element(samples.begin() + std::ptrdiff_t(samples.size() / 2), samples.end());
}

void Report(benchmark::State& state, const Memory& end, double level, double start, double baselinePeak)
{
    state.counters["rss_MB"] = end.rssMiB;
    state.counters["peak_MB"] = end.peakMiB;
    state.counters["level_MB"] = level;
    state.counters["over_cache_limit_MB"] = end.peakMiB - kImageCacheLimitMiB;
    state.counters["start_MB"] = start;
    if (baselinePeak > 0)
        state.counters["x_baseline"] = end.peakMiB / baselinePeak;
}

// The baseline's peak (the folder without EXIF), for the ratio beside it.
double g_plainFolderPeak = 0;

void BM_ProgramScrollFolder(benchmark::State& state)
{
    const bool exif = state.range(0) != 0;
    static const SmallJpegFolder plainFolder(false);
    static const SmallJpegFolder exifFolder(true);
    const SmallJpegFolder& folder = exif ? exifFolder : plainFolder;
    WindowSystem& screen = Screen();
    static bool checked = false;
    Memory end;
    double level = 0, start = 0;
    int pages = 0;
    for (auto _ : state) {
        const FreshHome home;
        ProgramProcess program(home.dir.Path(), folder.folder.string());
        std::vector<double> samples;
        const RectArea frame = WaitForFrameAtRest(screen, program, samples);
        start = program.ReadMemory().rssMiB;
        samples.clear();
        const auto began = Clock::now();
        // The grid fills the frame's right part: a click there gives it the keys.
        screen.Click(frame.x + frame.width * 2 / 3, frame.y + frame.height / 2);
        program.WaitUntilIdle(samples);
        std::vector<uint32_t> shown = screen.Grab(frame);
        // The end of the folder: the screen stays as it was after several pages
        // (one unchanged page may be a key not yet served).
        int unchanged = 0;
        for (pages = 0; unchanged < kUnchangedPagesAtEnd; ++pages) {
            for (int row = 0; row < kRowsPerPage; ++row)
                screen.Key(kKeyPageDown);
            program.WaitUntilIdle(samples);
            std::vector<uint32_t> now = screen.Grab(frame);
            unchanged = now == shown ? unchanged + 1 : 0;
            shown = std::move(now);
            if (pages > kFolderFiles)
                Fail("the folder's end never came");
        }
        pages -= kUnchangedPagesAtEnd;
        state.SetIterationTime(Seconds(began));
        if (!checked) {
            const auto grey = std::count(shown.begin(), shown.end(), kCellGrey);
            if (pages < kFolderFiles / 5 / kRowsPerPage / 2 || grey > 2000) {
                Fail("the folder was not shown to its end (" + std::to_string(pages) + " pages, " +
                     std::to_string(grey) + " grey pixels)");
            }
            checked = true;
        }
        end = program.ReadMemory();
        level = Level(samples);
    }
    state.counters["pages"] = pages;
    if (!exif)
        g_plainFolderPeak = end.peakMiB;
    Report(state, end, level, start, exif ? g_plainFolderPeak : 0);
}
BENCHMARK(BM_ProgramScrollFolder)
    ->ArgName("exif")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_ProgramOpenDamagedRaws(benchmark::State& state)
{
    static const DamagedRawFolder folder;
    WindowSystem& screen = Screen();
    Memory end;
    double level = 0, start = 0;
    int answered = 0;
    for (auto _ : state) {
        const FreshHome home;
        ProgramProcess program(home.dir.Path(), folder.folder.string());
        std::vector<double> samples;
        WaitForFrame(screen, program);
        program.WaitUntilIdle(samples);
        start = program.ReadMemory().rssMiB;
        samples.clear();
        const auto began = Clock::now();
        answered = 0;
        for (const fs::path& file : folder.files) {
            program.HandOver(file.string());
            // The user reads why the picture cannot be shown and answers; the next
            // look waits until the answered box has gone.
            std::vector<RectArea> messages;
            while (program.WaitUntilIdleOr(samples, [&] { return !(messages = screen.FindMessages()).empty(); })) {
                if (++answered > 3 * kDamagedRaws)
                    Fail("the message boxes did not take their answers");
                // A click that comes before the box takes input is lost: again after a while.
                const RectArea message = messages.back();
                const int okX = message.x + message.width / 2;
                const int okY = message.y + message.height - kOkButtonFromBottom;
                const auto shownAt = Clock::now();
                for (int tick = 0;; ++tick) {
                    if (tick % 25 == 0)
                        screen.Click(okX, okY);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    const std::vector<RectArea> shown = screen.FindMessages();
                    if (std::none_of(shown.begin(), shown.end(),
                                     [&](const RectArea& m) { return m.window == message.window; }))
                        break;
                    if (Seconds(shownAt) > kGiveUpSeconds)
                        Fail("a message box did not take its answer");
                }
            }
        }
        state.SetIterationTime(Seconds(began));
        if (!program.Running())
            Fail("the program ended on a damaged raw file");
        end = program.ReadMemory();
        level = Level(samples);
    }
    state.counters["messages"] = answered; // the damaged files the program said it cannot show
    Report(state, end, level, start, start);
}
BENCHMARK(BM_ProgramOpenDamagedRaws)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The program's largest mapped window other than the browser's frame: the
// review window (none: nullopt).
std::optional<RectArea> FindReviewWindow(WindowSystem& screen, uint32_t frameWindow)
{
    std::optional<RectArea> found;
    for (const RectArea& area : screen.MappedTopLevels()) {
        if (area.window == frameWindow || area.width < 200 || area.height < 200)
            continue;
        if (!found || area.width * area.height > found->width * found->height)
            found = area;
    }
    return found;
}

// Until the review window is up (or gone), sampling the resident set meanwhile.
RectArea WaitForReviewWindow(WindowSystem& screen, ProgramProcess& program, uint32_t frameWindow, bool shown,
                             std::vector<double>& samples)
{
    const auto start = Clock::now();
    for (;;) {
        if (!program.Running())
            Fail("the program ended");
        const std::optional<RectArea> review = FindReviewWindow(screen, frameWindow);
        if (review.has_value() == shown)
            return review.value_or(RectArea{});
        if (Seconds(start) > kGiveUpSeconds)
            Fail(shown ? "the review window did not open" : "Ctrl+W did not close the review window");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        samples.push_back(program.ReadMemory().rssMiB);
    }
}

void BM_ProgramReviewWindows(benchmark::State& state)
{
    static const OneRawFolder folder;
    WindowSystem& screen = Screen();
    static bool checked = false;
    double start = 0, settled = 0, end = 0;
    for (auto _ : state) {
        const FreshHome home;
        ProgramProcess program(home.dir.Path(), folder.folder.string());
        std::vector<double> samples;
        const RectArea frame = WaitForFrameAtRest(screen, program, samples);
        start = program.ReadMemory().rssMiB;
        const auto began = Clock::now();
        for (int window = 1; window <= kReviewWindows; ++window) {
            program.HandOver(folder.file.string());
            const RectArea review = WaitForReviewWindow(screen, program, frame.window, true, samples);
            program.WaitUntilIdle(samples); // the picture developed and shown
            if (!checked) {
                std::vector<uint32_t> pixels = screen.Grab(review);
                std::sort(pixels.begin(), pixels.end());
                const auto colours = std::unique(pixels.begin(), pixels.end()) - pixels.begin();
                if (colours < 1000)
                    Fail("the review window shows no picture (" + std::to_string(colours) + " colours)");
                checked = true;
            }
            screen.Key(kKeyW, kKeyControl);
            WaitForReviewWindow(screen, program, frame.window, false, samples);
            program.WaitUntilIdle(samples);
            if (window == kSettledWindows)
                settled = program.ReadMemory().rssMiB;
        }
        state.SetIterationTime(Seconds(began));
        end = program.ReadMemory().rssMiB;
    }
    const double growth = end - settled;
    state.counters["window_growth_mb"] = growth;
    state.counters["mb_per_window"] = growth / (kReviewWindows - kSettledWindows);
    state.counters["rss_10_MB"] = settled;
    state.counters["rss_60_MB"] = end;
    state.counters["start_MB"] = start;
    state.counters["x_rss_10"] = settled > 0 ? end / settled : 0;
}
BENCHMARK(BM_ProgramReviewWindows)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
