// The program's review window as a photographer meets it, measured from the
// program's own latency trace (LUMITRA_TRACE, one line per input, develop
// request, worker step, result message and paint): the program's application
// object started in this process on the offscreen platform (headless, as
// ProgramStartBench starts it; not the Lumitra4 executable on an X server) on
// a folder with the synthetic camera's 2304 x 1536 and 4704 x 3136 raw files
// and 6000 x 4000 JPEGs with EXIF, each opened from the browser in a review
// window whose pane is 1280 x 853 (the band runner on 6 threads, the
// benchmarks' core count).
//
// Each step's time runs from the moment the bench hands the action to the
// program until the trace's paint line of the pane that shows its result:
//   - "open_quick_ms": the browser opens the file (no review window open) until
//     the pane first paints a picture; "open_ms" until it paints the first
//     developed picture (a JPEG: the decoded one);
//   - "exposure_ms": a new exposure, handed to the window as the adjustment
//     palette's message would hand it (below the palette: no control takes
//     an input or repaints), until the new picture is painted; "wb_ms" the
//     same for a new white balance, sent to the main frame as the palette
//     sends it (PaletteExposure below goes through the palette's own slider);
//   - "zoom_ms": zoom to 100 % until the picture developed at full size is
//     painted;
//   - "loupe_ms": the loupe on, the pointer moved to a place not shown before,
//     until the pane is painted with its loupe;
//   - "next_ms": the window's next picture until its developed picture is
//     painted; "new_window_ms": a second window on the picture (Ctrl+N) until
//     it paints its developed picture;
//   - "first_raw_open_ms" (and "first_raw_open_quick_ms"): the open of the
//     first raw file the process opens, in whichever case opens it (the first
//     iteration of Raw2304/load:0 when all run), on its own.
// Beside each, the same development done directly through the facade in the
// same run, on a thread of its own as the window's worker runs it ("_direct"
// counters; "x_direct" ratios of the medians): a handle opened and the file
// developed at the pane's size with the file's settings (open, next, second
// window), a new exposure or white balance on that handle, the same at full
// size (zoom), the loupe's region developed by the application services.
//
// Every repetition does new work, as a user would meet it: the image cache is
// emptied before a file is opened (open, next, and their direct developments),
// every exposure is one never asked for before, the white balance alternates
// between two presets, the loupe goes to a new place. Medians over the
// iterations. "load:1" and "load:2" run the same beside twice as many
// busy-looping processes as the process may use cores (see BusyLoad: in a
// session of their own, and in the program's), and report each step over its
// quiet figure of the same run ("x_quiet_<step>") when the quiet case ran first.
// The first iteration checks that the pane is 1280 x 853, the picture fitted
// to it, and the zoomed picture at full size.

#include <benchmark/benchmark.h>

#include "app/CLumitraBrowserApp.h"
#include "engine/colour/TransformColor.h"
#include "engine/core/RunRowBands.h"
#include "foundation/FCache.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "foundation/FTrace.h"
#include "platform/testing/Headless.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "review/frame/ReviewViewServices.h"
#include "review/palettes/CAdjustPalette.h"
#include "review/palettes/CPaletteToolAdjust.h"
#include "shell/app/AppFolders.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CSplashWnd.h"
#include "shell/facade/KVR_DevelopToDIB.h"
#include "shell/facade/KVR_EngineLock.h"
#include "shell/facade/KVR_FileSettings.h"
#include "shell/facade/KVR_Manager.h"
#include "shell/frame/CMainFrame.h"
#include "support/BrowserFolder.h"
#include "support/BuildTree.h"
#include "support/ImageFileTest.h"
#include "support/JpegEncoder.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"
#include "BriefRun.h"
#include "TemporaryHome.h"
#include "WindowPings.h"
#include "toolkit/pictures/PictureFiles.h"

#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace testsupport;
using Clock = std::chrono::steady_clock;

constexpr int kCores = 6;
constexpr int kPaneWidth = 1280;
constexpr int kPaneHeight = 853;
constexpr double kGiveUpSeconds = 120;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "ProgramReviewBench: %s\n", what);
    std::abort();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---- The user ------------------------------------------------------------------------------

// The program runs as a user's does: the threads it would raise above the
// process's nice value stay at it. A user's limits refuse the raise (Debian's
// nice limit is 0); run as root, the bench first gives up the privilege that
// allows it, on the main thread before any other starts, so that every thread
// inherits the loss.
bool RunAsAUser()
{
    const rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_NICE, &none);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    data[CAP_TO_INDEX(CAP_SYS_NICE)].permitted &= ~CAP_TO_MASK(CAP_SYS_NICE);
    data[CAP_TO_INDEX(CAP_SYS_NICE)].inheritable &= ~CAP_TO_MASK(CAP_SYS_NICE);
    return ::syscall(SYS_capset, &header, data) == 0;
}
[[maybe_unused]] const bool g_RunsAsAUser = RunAsAUser();

// ---- The trace ------------------------------------------------------------------------------

// The program writes its trace into a file of the bench's own, named before
// the first event of the process.
const fs::path& TracePath()
{
    static const fs::path path = [] {
        char name[] = "/tmp/program_review_trace_XXXXXX";
        const int file = ::mkstemp(name);
        if (file < 0)
            Fail("no trace file");
        ::close(file);
        ::setenv("LUMITRA_TRACE", name, 1);
        return fs::path(name);
    }();
    // Gone with the process (the program may still append to it: harmless).
    static const struct Removal {
        ~Removal()
        {
            std::error_code ignored;
            fs::remove(TracePath(), ignored);
        }
    } removal;
    return path;
}
[[maybe_unused]] const fs::path& g_TraceNamedAtStart = TracePath();

struct TraceEvent {
    double seconds = 0;
    std::string name;
    std::string text; // the key=value part
    bool Has(const std::string& field) const { return (" " + text + " ").find(" " + field + " ") != std::string::npos; }
};

// The trace's lines as they come, read on from where the last read ended; a
// line the program is still writing is read whole the next time.
class TraceReader {
public:
    TraceReader() : m_File(TracePath()) {}
    const std::vector<TraceEvent>& ReadOn()
    {
        m_File.clear();
        for (std::string line;;) {
            const std::streampos start = m_File.tellg();
            if (!std::getline(m_File, line))
                break;
            if (m_File.eof()) { // no line end yet
                m_File.clear();
                m_File.seekg(start);
                break;
            }
            TraceEvent event;
            char name[64] = {};
            long thread = 0;
            int used = 0;
            if (std::sscanf(line.c_str(), "%lf %ld %63s %n", &event.seconds, &thread, name, &used) < 3)
                continue;
            event.name = name;
            event.text = line.substr(size_t(std::min<int>(used, int(line.size()))));
            m_Events.push_back(std::move(event));
        }
        return m_Events;
    }

private:
    std::ifstream m_File;
    std::vector<TraceEvent> m_Events;
};

std::string Pointer(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// The first event after `from` (seconds) that `match` accepts; null: none.
template <typename Match>
const TraceEvent* FirstAfter(const std::vector<TraceEvent>& events, double from, Match match)
{
    for (const TraceEvent& event : events) {
        if (event.seconds >= from && match(event))
            return &event;
    }
    return nullptr;
}

// The view's first developed result after `from`; null: none yet.
const TraceEvent* DevelopedResult(const std::vector<TraceEvent>& events, double from, const std::string& view)
{
    return FirstAfter(events, from, [&](const TraceEvent& e) {
        return e.name == "result.done" && e.Has("view=" + view) && e.Has("ok=1");
    });
}

// The pane's first paint after the view's first developed result after `from`.
double DevelopedPaintMs(const std::vector<TraceEvent>& events, double from, const std::string& view,
                        const std::string& pane)
{
    const TraceEvent* done = DevelopedResult(events, from, view);
    if (!done)
        Fail("no developed result in the trace");
    const TraceEvent* paint = FirstAfter(
        events, done->seconds, [&](const TraceEvent& e) { return e.name == "paint" && e.Has("hwnd=" + pane); });
    if (!paint)
        Fail("the developed result was not painted");
    return 1000.0 * (paint->seconds - from);
}

double FirstPicturePaintMs(const std::vector<TraceEvent>& events, double from, const std::string& pane)
{
    const TraceEvent* paint = FirstAfter(events, from, [&](const TraceEvent& e) {
        return e.name == "paint" && e.Has("hwnd=" + pane) && !e.Has("picture=0x0");
    });
    if (!paint)
        Fail("no picture was painted");
    return 1000.0 * (paint->seconds - from);
}

// The window a trace line names (its "hwnd=" field), or null.
HWND WindowOf(const TraceEvent& event)
{
    const size_t at = event.text.find("hwnd=");
    void* pointer = nullptr;
    if (at == std::string::npos || std::sscanf(event.text.c_str() + at + 5, "%p", &pointer) != 1)
        return nullptr;
    return static_cast<HWND>(pointer);
}

// The first paint of the window after `from`, in milliseconds from it.
double WindowPaintMs(const std::vector<TraceEvent>& events, double from, HWND window)
{
    const TraceEvent* paint = FirstAfter(
        events, from, [&](const TraceEvent& e) { return e.name == "paint.window" && WindowOf(e) == window; });
    if (!paint)
        Fail("the window was not painted");
    return 1000.0 * (paint->seconds - from);
}

// The last paint of the window or of one of its children from `from` on.
double LastPaintWithinMs(const std::vector<TraceEvent>& events, double from, HWND window)
{
    double last = -1;
    for (const TraceEvent& e : events) {
        if (e.seconds < from || e.name != "paint.window")
            continue;
        const HWND painted = WindowOf(e);
        if (painted == window || ::IsChild(window, painted))
            last = e.seconds;
    }
    if (last < 0)
        Fail("the palette was not painted");
    return 1000.0 * (last - from);
}

double LoupePaintMs(const std::vector<TraceEvent>& events, double from, const std::string& pane)
{
    const TraceEvent* paint = FirstAfter(events, from, [&](const TraceEvent& e) {
        return e.name == "paint" && e.Has("hwnd=" + pane) && e.Has("loupe=1");
    });
    if (!paint)
        Fail("the loupe was not painted");
    return 1000.0 * (paint->seconds - from);
}

// ---- The program ----------------------------------------------------------------------------

// The folder: two files of each kind, so that each has a next picture.
struct ReviewFolder {
    TempDir dir;
    fs::path folder = dir.Path() / "folder";
    ReviewFolder()
    {
        fs::create_directory(folder);
        SyntheticOptions options;
        options.size = SyntheticSize::Medium;
        WriteSyntheticRaw(folder / "A_0001.kvr", options);
        WriteSyntheticRaw(folder / "A_0002.kvr", options);
        options.size = SyntheticSize::Large;
        WriteSyntheticRaw(folder / "B_0001.kvr", options);
        WriteSyntheticRaw(folder / "B_0002.kvr", options);
        constexpr int kWidth = 6000, kHeight = 4000;
        JpegEncodeOptions jpeg;
        jpeg.quality = 90;
        const std::vector<uint8_t> plain = EncodeJpeg(PhotoLikeRgb(kWidth, kHeight), kWidth, kHeight, 3, jpeg);
        ExifFields fields;
        fields.orientation = 1;
        fields.markFlag = 0;
        fields.thumbnail = QuarterJpeg(160, 120);
        const std::vector<uint8_t> camera = InsertSegment(plain, 0xE1, ExifApp1Data(BuildExifStructure(fields)));
        WriteBytes(folder / "C_0001.JPG", camera);
        WriteBytes(folder / "C_0002.JPG", camera);
    }
    FString File(const char* name) const { return PathFromNative((folder / name).string()); }
};

const ReviewFolder& Folder()
{
    static const ReviewFolder folder;
    return folder;
}

class ReviewedApp : public CLumitraBrowserApp {
public:
    CMainFrame* Frame() { return static_cast<CMainFrame*>(m_pMainWnd); }
};

template <typename Done>
void Serve(Done done, const char* what)
{
    if (!benchpings::ServeUntil(done, kGiveUpSeconds))
        Fail(what);
}

bool Settled(CReviewFrame* frame)
{
    CReviewFormView* view = frame->GetView();
    return view->IsImageReady() && !view->Develop().IsWorkerRunning() && !view->Develop().HasParkedRequest();
}

void ServeUntilSettled(CReviewFrame* frame)
{
    Serve([&] { return Settled(frame); }, "the review window did not show its picture");
    pt::Pump(); // the last picture painted
}

// Serves until the view has a developed result after `from` and has settled:
// a change the window hears of only later (a white balance is written into
// the file on the errands' worker first, then the window develops the file
// again) finds the window settled at once, before its development began.
void ServeUntilDevelopedSince(TraceReader& trace, double from, CReviewFrame* frame)
{
    const std::string view = Pointer(frame->GetView());
    Serve([&] { return DevelopedResult(trace.ReadOn(), from, view) && Settled(frame); },
          "the review window did not develop the change");
    pt::Pump(); // the last picture painted
}

// The program started once on the folder, its settings in a temporary home,
// its review windows sized so that the pane is 1280 x 853.
class Program {
public:
    Program()
    {
        static benchhome::TemporaryHome home;
        pt::Init();
        InitStorageClasses();
        SetAppProgramPath(BuildTreeProgramPath());
        SetColorProfileProgramPath(BuildTreeProgramPath());
        SetRowBandThreadLimit(kCores);
        m_App.SetArguments({Folder().folder.string()});
        if (!m_App.InitInstance())
            Fail("start-up");
        IThumbPane* pane = Main()->GetThumbPane();
        Serve([&] { return pane && !pane->IsLoading(); }, "the browser did not list the folder");
        // A first window sized to the pane wanted; closing it keeps the size for the next.
        CReviewFrame* frame = Open(Folder().File("C_0001.JPG"));
        for (int pass = 0; pass < 3; ++pass) {
            CRect window, client;
            frame->GetWindowRect(window);
            frame->GetView()->GetPane().GetClientRect(client);
            frame->SetWindowPos(nullptr, 0, 0, window.Width() + kPaneWidth - client.Width(),
                                window.Height() + kPaneHeight - client.Height(), SWP_NOMOVE | SWP_NOZORDER);
            pt::Pump();
        }
        ServeUntilSettled(frame);
        CloseReviewWindows();
    }

    CMainFrame* Main() { return m_App.Frame(); }
    CReviewFrame* Window(int index)
    {
        IReviewFrame* frame = index < Main()->GetReviewFrameCount() ? Main()->GetReviewFrame(index) : nullptr;
        return frame ? dynamic_cast<CReviewFrame*>(frame->GetFrameWnd()) : nullptr;
    }
    // Opens the file from the browser as a double-click does; returns at once.
    CReviewFrame* Open(const FString& path)
    {
        Main()->OpenImage(path, FALSE);
        CReviewFrame* frame = Window(0);
        if (!frame)
            Fail("no review window");
        return frame;
    }
    void CloseReviewWindows()
    {
        while (CReviewFrame* frame = Window(0)) {
            ServeUntilSettled(frame);
            const int before = Main()->GetReviewFrameCount();
            frame->PostMessage(WM_CLOSE);
            Serve([&] { return Main()->GetReviewFrameCount() < before; }, "a review window did not close");
        }
    }

private:
    ReviewedApp m_App;
};

void EmptyImageCache()
{
    if (auto* cache = dynamic_cast<FCache*>(GetGlobalCache()))
        cache->EvictTo(0);
}

// ---- The direct developments ----------------------------------------------------------------

// The settings the window shows, as the adjustment palette starts from them.
CKVR_FilterData Shown(CReviewFrame* frame)
{
    CKVR_FilterData settings;
    const std::unique_ptr<CET_FilterData> shown(frame->GetSlotSettings(frame->GetCurrentSlot()));
    if (shown)
        settings.CopyFrom(shown.get());
    settings.m_strName = FString(u"Bench");
    return settings;
}

// The window's settings with a new exposure and white balance.
CKVR_FilterData Adjusted(CReviewFrame* frame, int exposure, int whiteBalance)
{
    CKVR_FilterData settings = Shown(frame);
    settings.m_nExposure = exposure;
    settings.m_nWhiteBalance = whiteBalance;
    return settings;
}

// On a thread of its own, as the window's worker: milliseconds.
template <typename Work>
double OnThread(Work work)
{
    const auto start = Clock::now();
    std::thread(work).join();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A handle of the facade developing at a size, as the window's worker does.
class DirectHandle {
public:
    ~DirectHandle() { Close(); }
    void Close()
    {
        if (!m_pHandle)
            return;
        KVREngineLockScope lock;
        KVR_CloseHandle(m_pHandle);
        m_pHandle = nullptr;
    }
    // Opens the file and develops it with the file's settings: milliseconds.
    double Open(const FString& path, int width, int height)
    {
        Close();
        return OnThread([&] {
            {
                KVREngineLockScope lock;
                m_pHandle = KVR_OpenHandle(path.GetText());
            }
            Develop(width, height, nullptr);
        });
    }
    double DevelopOnThread(int width, int height, CKVR_FilterData* settings)
    {
        return OnThread([&] { Develop(width, height, settings); });
    }

private:
    void Develop(int width, int height, CKVR_FilterData* settings)
    {
        KVREngineLockScope lock;
        if (!m_pHandle)
            Fail("the direct handle did not open");
        KVR_ReloadProperties(m_pHandle);
        KVR_SetColorSpace(m_pHandle, 2);
        BITMAPINFOHEADER header{};
        BYTE* bits = KVR_DevelopRegionToDIB(m_pHandle, &header, width, height, RECT{0, 0, width, height}, settings,
                                            nullptr, nullptr);
        std::unique_ptr<CET_Dib> picture(KVR_WrapInBitmap(header, bits));
        if (!picture || (width > 0 && picture->GetWidth() != width))
            Fail("the direct development");
    }
    CKVR_ImageHandle* m_pHandle = nullptr;
};

// ---- Load -----------------------------------------------------------------------------------

// Background work as a user's machine meets it: other processes, twice as
// many busy-looping ones as the process may use cores, at the nice value of
// the window thread that starts them (the process's: its raise is refused).
// "load:1" starts them in a session of their own, as a terminal starts a
// build (the kernel's autogroup, when on, shares the processors between
// sessions before it shares them between threads); "load:2" in the program's
// session, as programs started together with it.
enum class LoadKind { None = 0, OwnSession = 1, ProgramSession = 2 };

LoadKind LoadOf(const benchmark::State& state)
{
    return static_cast<LoadKind>(state.range(0));
}

class BusyLoad {
public:
    explicit BusyLoad(LoadKind kind)
    {
        if (kind == LoadKind::None)
            return;
        if (!g_RunsAsAUser)
            std::fprintf(stderr, "ProgramReviewBench: the load runs at the window thread's nice value\n");
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        m_iProcesses = 2 * cores;
        // The orphaned loops come back to the bench to be reaped.
        (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // A shell that starts the loops as its own processes: spawned, not
        // forked, so that the bench's pages are not shared copy-on-write with it.
        const std::string script = "i=0; while [ $i -lt " + std::to_string(m_iProcesses) +
                                   " ]; do (while :; do :; done) & i=$((i+1)); done; wait";
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes,
                                 kind == LoadKind::OwnSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const char* arguments[] = {"sh", "-c", script.c_str(), nullptr};
        const int failed =
            ::posix_spawn(&m_Shell, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(arguments), environ);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0)
            Fail("the load did not start");
        // Every loop running before the step begins.
        Wait([&] { return Running() >= m_iProcesses; });
    }
    ~BusyLoad()
    {
        if (m_Shell <= 0)
            return;
        ::kill(-m_Shell, SIGKILL); // the shell's process group: the shell and its loops
        while (::waitpid(-m_Shell, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
    int Processes() const { return m_iProcesses; }

private:
    // The loops of the shell's process group on a processor now.
    int Running() const
    {
        int running = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            const size_t end = line.rfind(')');
            char state = 0;
            int parent = 0, group = 0;
            if (end != std::string::npos &&
                std::sscanf(line.c_str() + end + 1, " %c %d %d", &state, &parent, &group) == 3 && group == m_Shell &&
                parent == m_Shell && state == 'R') {
                ++running;
            }
        }
        return running;
    }
    template <typename Done>
    static void Wait(Done done)
    {
        const auto start = Clock::now();
        while (!done()) {
            if (std::chrono::duration<double>(Clock::now() - start).count() > 10)
                Fail("the load's loops did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    pid_t m_Shell = 0;
    int m_iProcesses = 0;
};

// ---- The steps ------------------------------------------------------------------------------

struct Steps {
    std::map<std::string, std::vector<double>> window, direct;
    void Add(const char* step, double windowMs, double directMs)
    {
        window[step].push_back(windowMs);
        if (directMs > 0)
            direct[step].push_back(directMs);
    }
};

// The quiet medians of each case, for the loaded case's ratios.
std::map<std::string, double>& QuietFigures()
{
    static std::map<std::string, double> figures;
    return figures;
}

void Report(benchmark::State& state, const Steps& steps, const std::string& kind, bool loaded, int loadProcesses)
{
    for (const auto& [step, values] : steps.window) {
        const double window = Median(values);
        state.counters[step + "_ms"] = window;
        const auto direct = steps.direct.find(step);
        if (direct != steps.direct.end()) {
            state.counters[step + "_direct_ms"] = Median(direct->second);
            state.counters["x_direct_" + step] = window / Median(direct->second);
        }
        const std::string key = kind + "/" + step;
        if (!loaded) {
            QuietFigures()[key] = window;
        } else if (QuietFigures().count(key) != 0) {
            state.counters["x_quiet_" + step] = window / QuietFigures()[key];
        }
    }
    state.counters["load_processes"] = loadProcesses;
    state.counters["cores"] = kCores;
}

// Started once and never ended: the process's end takes it down (an end in
// the exit handlers would run after the thread-local records it uses).
Program& TheProgram()
{
    static Program* program = new Program;
    return *program;
}

// Counters that make every repetition's settings new.
int NextExposure()
{
    static int exposure = 0;
    return exposure += 3;
}

void CheckOnce(CReviewFrame* frame, bool zoomed)
{
    static bool fitted = false, full = false;
    if ((zoomed && full) || (!zoomed && fitted))
        return;
    CReviewFormView* view = frame->GetView();
    const ReviewDevelopParam& job = view->Develop().Job();
    CRect pane;
    view->GetPane().GetClientRect(pane);
    const int width = job.developedPicture ? job.developedPicture->GetWidth() : 0;
    const int height = job.developedPicture ? job.developedPicture->GetHeight() : 0;
    std::fprintf(stderr, "ProgramReviewBench: pane %d x %d, picture %d x %d of %d x %d\n", pane.Width(), pane.Height(),
                 width, height, job.imageSize.width, job.imageSize.height);
    // At 100 % the pane gives room to its scroll bars.
    if (!zoomed && (pane.Width() != kPaneWidth || pane.Height() != kPaneHeight))
        Fail("the pane is not 1280 x 853");
    if (zoomed && (width != job.imageSize.width || height != job.imageSize.height))
        Fail("not developed at full size");
    if (!zoomed && std::max(std::abs(width - kPaneWidth), std::abs(height - kPaneHeight)) > 3 &&
        std::min(std::abs(width - kPaneWidth), std::abs(height - kPaneHeight)) > 3) {
        Fail("the picture is not fitted to the pane");
    }
    (zoomed ? full : fitted) = true;
}

// The first raw file the process opens meets what the program makes on first
// use: its open is reported on its own, since a median over the iterations
// leaves it out.
bool& NoRawOpenedYet()
{
    static bool none = true;
    return none;
}

void ReviewRaw(benchmark::State& state, const char* first, const char* second)
{
    Program& program = TheProgram();
    const LoadKind loadKind = LoadOf(state);
    const bool loaded = loadKind != LoadKind::None;
    TraceReader trace;
    trace.ReadOn();
    const FString file = Folder().File(first);
    const FString next = Folder().File(second);
    CKVR_Data_FileList<CKVR_WBData> balances;
    KVR_FillWhiteBalanceList(file.GetText(), &balances);
    if (balances.GetCount() < 2)
        Fail("the camera has fewer than two white balances");
    Steps steps;
    int loadProcesses = 0;
    static int rounds = 0;
    for (auto _ : state) {
        program.CloseReviewWindows();
        const BusyLoad load(loadKind);
        loadProcesses = load.Processes();
        double total = 0;

        // Open from the browser, nothing of the file cached.
        EmptyImageCache();
        double from = FTraceSeconds();
        CReviewFrame* frame = program.Open(file);
        ServeUntilSettled(frame);
        CReviewFormView* view = frame->GetView();
        const std::string viewId = Pointer(view), paneId = Pointer(view->GetPane().GetSafeHwnd());
        CheckOnce(frame, false);
        const ReviewDevelopParam& job = view->Develop().Job();
        const int width = job.developedPicture->GetWidth(), height = job.developedPicture->GetHeight();
        DirectHandle direct;
        EmptyImageCache();
        const double directOpen = direct.Open(file, width, height);
        steps.Add("open_quick", FirstPicturePaintMs(trace.ReadOn(), from, paneId), 0);
        steps.Add("open", DevelopedPaintMs(trace.ReadOn(), from, viewId, paneId), directOpen);
        total += steps.window["open"].back();
        if (std::exchange(NoRawOpenedYet(), false)) {
            state.counters["first_raw_open_ms"] = steps.window["open"].back();
            state.counters["first_raw_open_quick_ms"] = steps.window["open_quick"].back();
        }

        // A new exposure, as the adjustment palette sends it.
        int exposure = NextExposure();
        const int shotBalance = std::max(0, Shown(frame).m_nWhiteBalance);
        CKVR_FilterData settings = Adjusted(frame, exposure, shotBalance);
        from = FTraceSeconds();
        frame->SelectSlot(3, &settings, TRUE);
        ServeUntilSettled(frame);
        CKVR_FilterData other = Adjusted(frame, exposure + 1, shotBalance);
        steps.Add("exposure", DevelopedPaintMs(trace.ReadOn(), from, viewId, paneId),
                  direct.DevelopOnThread(width, height, &other));

        // Another white balance, as the palette sends it: the main frame writes
        // it into the file and the window develops the file again. Directly: the
        // same on the other file of the same size, whose stages of the white
        // balance before were developed first.
        ++rounds;
        const int balance = (shotBalance + 1 + rounds % 2) % balances.GetCount();
        from = FTraceSeconds();
        program.Main()->SendMessage(WM_APP_WB_CHANGED, reinterpret_cast<WPARAM>(&file), balance);
        ServeUntilDevelopedSince(trace, from, frame);
        const double wb = DevelopedPaintMs(trace.ReadOn(), from, viewId, paneId);
        DirectHandle beside;
        beside.Open(next, width, height);
        beside.Close();
        CKVR_FilterData balanced;
        balanced.m_nWhiteBalance = balance;
        const double wbDirect = OnThread([&] {
                                    if (!KVR_ApplyWhiteBalanceToFile(next.GetText(), &balanced))
                                        Fail("the direct white balance");
                                }) +
                                beside.Open(next, width, height);
        steps.Add("wb", wb, wbDirect);

        // Zoom to 100 %: the picture developed at full size. Directly: the other
        // file, just developed at the pane's size, at full size.
        from = FTraceSeconds();
        view->Zoom(2);
        ServeUntilSettled(frame);
        CheckOnce(frame, true);
        steps.Add("zoom", DevelopedPaintMs(trace.ReadOn(), from, viewId, paneId),
                  beside.DevelopOnThread(0, 0, nullptr));
        beside.Close();
        view->Zoom(1);
        ServeUntilSettled(frame);

        // The loupe at a place not shown before.
        frame->SendMessage(WM_COMMAND, ID_REVIEW_LOUPE);
        CReviewImageWnd& pane = view->GetPane();
        const CRect shown = pane.ImageToClient(pane.GetImageRect());
        POINT at{shown.left + shown.Width() / 4 + (rounds * 37) % (shown.Width() / 2),
                 shown.top + shown.Height() / 4 + (rounds * 23) % (shown.Height() / 2)};
        ::ClientToScreen(pane.GetSafeHwnd(), &at);
        ::SetCursorPos(at.x, at.y);
        POINT client = at;
        ::ScreenToClient(pane.GetSafeHwnd(), &client);
        from = FTraceSeconds();
        pane.PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
        Serve([&] { return pane.IsMouseInside() != FALSE; }, "the pane saw no pointer");
        pt::Pump();
        const double loupe = LoupePaintMs(trace.ReadOn(), from, paneId);
        std::unique_ptr<CET_FilterData> slot(frame->GetSlotSettings(frame->GetCurrentSlot()));
        const int regionLeft = 300 + (rounds * 41) % 1500, regionTop = 200 + (rounds * 29) % 1000;
        const double loupeDirect = OnThread([&] {
            KVREngineLockScope lock;
            std::unique_ptr<CET_Dib> region(
                ApplicationReviewServices().DevelopRegion(file, 2, job.imageSize.width, job.imageSize.height,
                                                          RECT{regionLeft, regionTop, regionLeft + 80, regionTop + 80},
                                                          dynamic_cast<const CKVR_FilterData*>(slot.get())));
            if (!region)
                Fail("the direct region");
        });
        steps.Add("loupe", loupe, loupeDirect);
        frame->SendMessage(WM_COMMAND, ID_REVIEW_LOUPE);
        pt::Pump();

        // A second window on the picture.
        from = FTraceSeconds();
        frame->SendMessage(WM_COMMAND, ID_REVIEW_NEW_WINDOW);
        Serve([&] { return program.Main()->GetReviewFrameCount() == 2; }, "no second window");
        CReviewFrame* second = program.Window(0) == frame ? program.Window(1) : program.Window(0);
        ServeUntilSettled(second);
        DirectHandle another;
        steps.Add("new_window",
                  DevelopedPaintMs(trace.ReadOn(), from, Pointer(second->GetView()),
                                   Pointer(second->GetView()->GetPane().GetSafeHwnd())),
                  another.Open(file, width, height));
        another.Close();
        second->PostMessage(WM_CLOSE);
        Serve([&] { return program.Main()->GetReviewFrameCount() == 1; }, "the second window did not close");

        // The next picture, nothing of it cached.
        EmptyImageCache();
        from = FTraceSeconds();
        frame->SendMessage(WM_COMMAND, ID_REVIEW_NEXT);
        Serve([&] { return frame->GetImagePath() == next; }, "the window did not move on");
        ServeUntilSettled(frame);
        const double nextMs = DevelopedPaintMs(trace.ReadOn(), from, viewId, paneId);
        direct.Close();
        EmptyImageCache();
        steps.Add("next", nextMs, direct.Open(next, width, height));
        direct.Close();
        state.SetIterationTime(total / 1000.0);
    }
    program.CloseReviewWindows();
    Report(state, steps, first, loaded, loadProcesses);
}

// A picture opened at each of the three loads beside it, five times in a full run.
void AtEachLoad(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("load")
        ->Arg(0)
        ->Arg(1)
        ->Arg(2)
        ->UseManualTime()
        ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(5, 1))
        ->Unit(benchmark::kMillisecond);
}

void Raw2304(benchmark::State& state)
{
    ReviewRaw(state, "A_0001.kvr", "A_0002.kvr");
}
BENCHMARK(Raw2304)->Apply(AtEachLoad);

void Raw4704(benchmark::State& state)
{
    ReviewRaw(state, "B_0001.kvr", "B_0002.kvr");
}
BENCHMARK(Raw4704)
    ->ArgName("load")
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(3, 1))
    ->Unit(benchmark::kMillisecond);

// The adjustment palette (open beside the window, following it).
CAdjustPalette& PaletteFollowing(CReviewFrame* frame)
{
    CAdjustPalette* palette = CAdjustPalette::GetInstance();
    if (palette && palette->GetFrame() != static_cast<IAdjustPaletteFrame*>(frame)) {
        frame->ToggleAdjustPalette(); // closes it: the window's button opens it again for itself
        palette = nullptr;
    }
    if (!palette) {
        frame->ToggleAdjustPalette();
        palette = CAdjustPalette::GetInstance();
    }
    if (!palette || palette->GetFrame() != static_cast<IAdjustPaletteFrame*>(frame))
        Fail("the adjustment palette does not follow the window");
    pt::Pump();
    return *palette;
}

// An exposure step through the adjustment palette's own control, as the user
// makes it: a click on the exposure slider's right step button, delivered to
// the slider's window as the window system delivers it (button down, button
// up). The slider moves its thumb a step (0.1), repaints and tells the
// palette, which sends the custom settings to the window. Timed from the
// click to the slider's repaint ("palette_slider_ms"), to the pane's painted
// new picture ("palette_exposure_ms", beside the same exposure developed
// directly on a handle) and to the last repaint of a window of the palette
// ("palette_repaint_ms").
// Every iteration opens the file with nothing of it cached, so each step's
// exposure is one never developed before.
void PaletteExposure(benchmark::State& state)
{
    Program& program = TheProgram();
    TraceReader trace;
    trace.ReadOn();
    const FString file = Folder().File("A_0001.kvr");
    // A click while the start's splash screen shows only closes it: its two
    // seconds pass first (the headless window system's timers run on a clock
    // of their own).
    pt::AdvanceTime(CSplashWnd::kShowMs);
    Serve([] { return CSplashWnd::GetSplashWnd() == nullptr; }, "the splash screen did not close");
    Steps steps;
    for (auto _ : state) {
        program.CloseReviewWindows();
        EmptyImageCache();
        CReviewFrame* frame = program.Open(file);
        ServeUntilSettled(frame);
        CReviewFormView* view = frame->GetView();
        const std::string viewId = Pointer(view), paneId = Pointer(view->GetPane().GetSafeHwnd());
        CAdjustPalette& palette = PaletteFollowing(frame);
        CPaletteToolBase* tone = palette.GetPanel(CAdjustPalette::kTonePanel);
        CWnd* slider = tone ? tone->GetDlgItem(CPaletteToolAdjust::kFirstSliderId) : nullptr;
        if (!slider || !slider->IsWindowVisible())
            Fail("the exposure slider is not shown");
        ServeUntilSettled(frame);
        const ReviewDevelopParam& job = view->Develop().Job();
        const int width = job.developedPicture->GetWidth(), height = job.developedPicture->GetHeight();
        const int exposure = Shown(frame).m_nExposure;

        constexpr POINT kRightStep{163, 10}; // the right step button of a 171 x 20 slider
        const double from = FTraceSeconds();
        slider->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kRightStep.x, kRightStep.y));
        slider->PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(kRightStep.x, kRightStep.y));
        pt::Pump();
        ServeUntilSettled(frame);
        pt::Pump(); // the palette shows the new picture
        if (Shown(frame).m_nExposure == exposure)
            Fail("the click did not change the exposure");
        const std::vector<TraceEvent>& events = trace.ReadOn();
        DirectHandle direct;
        direct.Open(file, width, height);
        CKVR_FilterData settings = Shown(frame);
        settings.m_nExposure += 1; // not the window's: its picture is cached
        steps.Add("palette_slider", WindowPaintMs(events, from, slider->GetSafeHwnd()), 0);
        steps.Add("palette_exposure", DevelopedPaintMs(events, from, viewId, paneId),
                  direct.DevelopOnThread(width, height, &settings));
        steps.Add("palette_repaint", LastPaintWithinMs(events, from, palette.GetSafeHwnd()), 0);
        state.SetIterationTime(steps.window["palette_exposure"].back() / 1000.0);
    }
    program.CloseReviewWindows();
    Report(state, steps, "palette", false, 0);
}
BENCHMARK(PaletteExposure)
    ->UseManualTime()
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(5, 1))
    ->Unit(benchmark::kMillisecond);

// Ten slider moves in a row, each 10 ms after the development of the one
// before began (a new sharpness at 100 %: stages 3 and 4 of the whole picture,
// so every development runs long enough to be superseded): how long the
// window's thread waits in a move for the running development to stop
// ("cancel_ms", median of the moves that found one running; goal 30 ms), and
// how many of the superseded developments still ran to their end
// ("ran_to_end", of "superseded"; goal 0), beside the development of the last
// move to its painted picture ("develop_ms"; "x_develop": cancel over it).
void CancelBySlider(benchmark::State& state)
{
    Program& program = TheProgram();
    const LoadKind loadKind = LoadOf(state);
    const FString file = Folder().File("A_0001.kvr");
    TraceReader trace;
    trace.ReadOn();
    std::vector<double> cancels, developments;
    int superseded = 0, ranToEnd = 0, loadProcesses = 0;
    static int sharpness = 0;
    for (auto _ : state) {
        program.CloseReviewWindows();
        CReviewFrame* frame = program.Open(file);
        ServeUntilSettled(frame);
        CReviewFormView* view = frame->GetView();
        view->Zoom(2);
        ServeUntilSettled(frame);
        const BusyLoad load(loadKind);
        loadProcesses = load.Processes();
        const ReviewDevelopParam& job = view->Develop().Job();
        double moves = 0;
        for (int move = 0; move < 10; ++move) {
            CKVR_FilterData settings = Shown(frame);
            sharpness = (sharpness + 7) % 100;
            settings.m_nSharpness = sharpness;
            const bool running = view->Develop().IsWorkerRunning() != FALSE;
            const CET_Dib* before = job.developedPicture.get();
            const auto start = Clock::now();
            frame->SelectSlot(3, &settings, TRUE);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (running) {
                cancels.push_back(ms);
                moves += ms;
                ++superseded;
                ranToEnd += job.developedPicture.get() != before ? 1 : 0;
            }
            // The window serves its messages until the next move.
            const auto next = Clock::now() + std::chrono::milliseconds(10);
            while (Clock::now() < next) {
                pt::Pump();
                pt::WaitForWork(1);
            }
        }
        const double from = FTraceSeconds();
        const std::string viewId = Pointer(view), paneId = Pointer(view->GetPane().GetSafeHwnd());
        CKVR_FilterData last = Shown(frame);
        sharpness = (sharpness + 7) % 100;
        last.m_nSharpness = sharpness;
        frame->SelectSlot(3, &last, TRUE);
        ServeUntilSettled(frame);
        developments.push_back(DevelopedPaintMs(trace.ReadOn(), from, viewId, paneId));
        state.SetIterationTime(moves / 1000.0);
    }
    program.CloseReviewWindows();
    state.counters["cancel_ms"] = Median(cancels);
    state.counters["cancel_max_ms"] = cancels.empty() ? 0 : *std::max_element(cancels.begin(), cancels.end());
    state.counters["superseded"] = superseded;
    state.counters["ran_to_end"] = ranToEnd;
    state.counters["develop_ms"] = Median(developments);
    state.counters["x_develop"] = Median(cancels) / Median(developments);
    state.counters["load_processes"] = loadProcesses;
    if (superseded == 0)
        Fail("no move found a development running");
}
BENCHMARK(CancelBySlider)
    ->ArgName("load")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(2, 1))
    ->Unit(benchmark::kMillisecond);

void Jpeg24MP(benchmark::State& state)
{
    Program& program = TheProgram();
    const LoadKind loadKind = LoadOf(state);
    const bool loaded = loadKind != LoadKind::None;
    TraceReader trace;
    trace.ReadOn();
    const FString file = Folder().File("C_0001.JPG");
    const FString next = Folder().File("C_0002.JPG");
    Steps steps;
    int loadProcesses = 0;
    const auto decode = [&](const FString& path) {
        return OnThread([&] {
            // As the window's worker decodes it.
            auto decoded = std::make_unique<CET_Dib>();
            decoded->header = NewDibHeader();
            CET_PictLoadRequest request;
            request.path = path;
            request.header = decoded->header;
            request.mode = PICT_MODE_FULL;
            decoded->bits = LoadPictBits(request);
            if (!decoded->bits)
                Fail("the direct decode");
        });
    };
    for (auto _ : state) {
        program.CloseReviewWindows();
        const BusyLoad load(loadKind);
        loadProcesses = load.Processes();
        EmptyImageCache();
        double from = FTraceSeconds();
        CReviewFrame* frame = program.Open(file);
        ServeUntilSettled(frame);
        CReviewFormView* view = frame->GetView();
        const std::string viewId = Pointer(view), paneId = Pointer(view->GetPane().GetSafeHwnd());
        steps.Add("open_quick", FirstPicturePaintMs(trace.ReadOn(), from, paneId), 0);
        steps.Add("open", DevelopedPaintMs(trace.ReadOn(), from, viewId, paneId), decode(file));
        state.SetIterationTime(steps.window["open"].back() / 1000.0);

        EmptyImageCache();
        from = FTraceSeconds();
        frame->SendMessage(WM_COMMAND, ID_REVIEW_NEXT);
        Serve([&] { return frame->GetImagePath() == next; }, "the window did not move on");
        ServeUntilSettled(frame);
        steps.Add("next", DevelopedPaintMs(trace.ReadOn(), from, viewId, paneId), decode(next));
    }
    program.CloseReviewWindows();
    Report(state, steps, "jpeg", loaded, loadProcesses);
}
BENCHMARK(Jpeg24MP)->Apply(AtEachLoad);

} // namespace
