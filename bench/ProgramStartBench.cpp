// The program's start-up on a folder given on its command line, headless:
//   - "files:500": 250 raw files of the synthetic camera with embedded
//     previews and 250 camera-sized JPEGs with EXIF thumbnails, taking turns in
//     name order; "files:10000": 10,000 small JPEGs of 640 x 480 without an
//     EXIF thumbnail (links to a few files, made once per run);
//   - "start_ms": from the application object's start-up (text tables, core,
//     settings read, main frame made and shown, the folder listed) until every
//     cell of the first screenful has its picture and has been redrawn (goal:
//     150 ms for 500 files, 1 s for 10,000); "init_ms" until the start-up
//     returns;
//   - "max_gap_ms": after the first paint, while the loader works (at most
//     kServeSeconds), the longest time between two messages the window's
//     thread served (goal: at most 50 ms), and the thread's own processor
//     time in it ("max_gap_busy_ms"; the rest it waited or was not scheduled);
//     a probe thread posts a message to a window of the program every
//     millisecond once the last one was served;
//   - beside it, libjpeg-turbo decoding the same screenful's thumbnails on its
//     own ("plain_ms"; "x_plain" is the start-up's time over it);
//   - the resident set then ("rss_MB") and its growth over the process just
//     before the start ("growth_MB"; "first_growth_MB" for the first start);
//   - the heap the process holds after the close above what it held before
//     the start ("kept_MB": what a start leaves behind once its application
//     object has ended; goal 0).
// BM_ProgramBrowseWholeFolder then shows every thumbnail of the 10,000 files:
// the grid scrolled a page at a time, each page's pictures awaited
// ("page_ms:0"), or paged quickly, a page every 600 ms whatever came and the
// last page's pictures awaited ("page_ms:600"), with the longest gap between
// served messages throughout ("max_gap_ms"), the resident set at the end
// ("rss_MB"; "over_cache_limit_MB": above the image cache's limit, goal at
// most 150; "growth_MB": over the resident set just before the start;
// "kept_MB" as above), its peak from the start on ("peak_MB", the system's
// VmHWM; "peak_over_budget_mb" above the grid's picture budget, goal at most
// 150), and the processor time per file beside vipsthumbnail's on the same
// files ("cpu_ms_per_file", "vips_cpu_ms_per_file", "x_vips").
//
// BM_ProgramCameraJpegFolder: the program started on a folder of 500
// camera-like JPEGs that the benchmark writes, each a file of its own
// (6000 x 4000, about 8 MB each, textured; every other one with an EXIF
// thumbnail of 160 x 107), served until its grid's loader is idle (every
// cell's picture, the shown cells' final ones, every item's shooting
// information; "paging:0"), or then paged down a page at a time, each time
// until the page's final pictures are in and the loader rests, to the last
// page, every cell having shown its final picture ("paging:1", "pages"
// turned): the process's processor time per file ("cpu_ms_per_file": every
// thread, from the start-up on), the bytes it read per file
// ("bytes_read_per_file", as the system counts its reads) and over the
// folder's bytes ("read_over_size", goal at most 1.1), the decodes of files'
// pictures per file ("decodes_per_file"; goal at most 1 without paging, 1.05
// with it: a file whose EXIF thumbnail reaches its cell needs none until it
// is shown), the time from the start until the first screenful's cells have
// their final pictures, or with paging until every cell has shown its own
// ("shown_final_ms", "shown" cells a screenful), and beside them Debian's
// vipsthumbnail making 160-pixel thumbnails of the same files in the same run
// ("vips_cpu_ms_per_file", its processor time as the system counts it for the
// child process); "x_vips" is the program's processor time over
// vipsthumbnail's (goal: at most 1.0).
// Without vipsthumbnail on the PATH (Debian's package libvips-tools) it says
// so and reports the program's figures alone.
//
// Each iteration starts afresh as a user's first start: a new application
// object and main frame, the settings folder emptied (HOME and the XDG
// folders point into a temporary folder, so no file of the user's is read or
// touched), and closes the frame and ends the application after the clock
// has stopped. The first start checks once that the screenful's cells show
// pictures. Runs headless (offscreen, as the window benchmarks).
//
// The program runs once per process; the benchmark starts it many times in
// one. The C library keeps the pages of freed blocks in its arenas for later
// requests, and the blocks a start frees at its close are scattered among the
// next start's, so without help each start would begin with the resident set
// the starts before it left (the browse measured 1.2 GB resident after the
// earlier cases, 600 MB on its own, with 10 MB of heap in use after each
// close). After each close the benchmark hands the freed pages back to the
// system (malloc_trim), so each start begins as in a fresh process; what the
// program still holds after its close stays resident and shows in "kept_MB".

#include <benchmark/benchmark.h>

#include "BriefRun.h"
#include "ThumbnailFolder.h"
#include "foundation/FPath.h"
#include "platform/testing/Headless.h"
#include "shell/app/AppFolders.h"
#include "shell/browser/CTLM_ThumbnailWnd.h"
#include "shell/browser/CThumbFormView.h"
#include "support/BrowserApp.h"
#include "toolkit/pictures/PictureFiles.h"
#include "WindowPings.h"

#include <malloc.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using benchfolder::Fail;
using Clock = std::chrono::steady_clock;

constexpr int kFilesOfEachKind = 250;
// The folder of small JPEGs (a brief run's is smaller).
const int kLargeFolder = benchbrief::FullOr(10000, 1000);
constexpr double kGiveUpSeconds = 120;
// How long a start serves the loader after its first screenful.
constexpr double kServeSeconds = 3;
constexpr double kImageCacheLimitMiB = double(0x20800000) / (1024.0 * 1024.0);
constexpr UINT kProbeMessage = WM_APP + 0x3A1;
constexpr int kVipsSide = 160;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's resident set in MiB.
double ResidentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The bytes of heap the process holds, in MiB.
double HeapInUseMiB()
{
    const struct mallinfo2 heap = mallinfo2();
    return double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
}

// After a start's close: the pages of the blocks it freed go back to the
// system, as they would when its process ended.
void ReturnFreedPages()
{
    ::malloc_trim(0);
}

// HOME and the XDG folders in a temporary folder, set before anything reads them.
struct TemporaryHome {
    testsupport::TempDir dir;
    fs::path config = dir.Path() / "config";

    TemporaryHome()
    {
        const fs::path runtime = dir.Path() / "runtime";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        ::setenv("HOME", dir.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir.Path() / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        EmptySettings();
    }
    void EmptySettings()
    {
        fs::remove_all(config);
        fs::create_directories(config);
    }
};

class StartedApp : public testsupport::BrowserApp {
public:
    // The browser's grid of thumbnails (null: none).
    CTLM_ThumbnailWnd* Grid()
    {
        IThumbPane* pane = Pane();
        auto* view = pane ? dynamic_cast<CThumbFormView*>(pane->GetPaneWnd()) : nullptr;
        return view ? &view->GetGrid() : nullptr;
    }
};

// The items whose cells show in the grid's client area, as the grid draws them.
std::vector<int> VisibleCells(CTLM_ThumbnailWnd& grid)
{
    CRect client;
    grid.GetClientRect(&client);
    std::vector<int> cells;
    for (int i = grid.GetFirstVisible(); i < grid.GetItemCount(); ++i) {
        const CRect cell = grid.GetItemOrigin(i);
        if (cell.top >= client.bottom)
            break;
        if (cell.right > client.left && cell.left < client.right && cell.bottom > client.top)
            cells.push_back(i);
    }
    return cells;
}

bool HavePictures(CTLM_ThumbnailWnd& grid, const std::vector<int>& cells)
{
    grid.LockItems();
    bool all = !cells.empty();
    for (int i : cells)
        all = all && grid.GetItem(i) && grid.GetItem(i)->m_pDib;
    grid.UnlockItems();
    return all;
}

// Once: every visible cell's picture area shows a picture, not the cell's
// grey or the grid's white; the grab is kept for a look.
void CheckScreenful(CTLM_ThumbnailWnd& grid, const std::vector<int>& cells)
{
    const pt::PixelImage shot = pt::GrabClient(grid.GetSafeHwnd());
    for (int i : cells) {
        const CRect picture = grid.GetItemPictRect(i);
        const COLORREF centre = pt::PixelAt(shot, picture.CenterPoint().x, picture.CenterPoint().y);
        if (centre == RGB(225, 225, 225) || centre == RGB(192, 192, 255) || centre == RGB(255, 255, 255)) {
            Fail("a cell of the first screenful shows no picture");
        }
    }
    std::fprintf(stderr, "ProgramStartBench: first screenful of %zu cells in %s\n", cells.size(),
                 pt::SavePng(shot, "program_start_screenful.png").c_str());
}

// A window of the program's thread that notes when it serves a probe, and a
// thread that posts it one every millisecond once the last was served.
class ProbeWindow : public CWnd {
public:
    ProbeWindow() { CreateEx(0, u"Probe", u"", WS_POPUP, CRect(0, 0, 1, 1), nullptr, 0); }
    ~ProbeWindow() override { Stop(); }
    void Start()
    {
        Stop();
        m_last = Clock::time_point();
        m_longest = 0;
        m_stop = false;
        m_served = true;
        m_thread = std::thread([this] {
            const HWND hwnd = GetSafeHwnd();
            while (!m_stop) {
                if (m_served.exchange(false))
                    ::PostMessageW(hwnd, kProbeMessage, 0, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // From now on gaps count.
    void Restart() { m_last = Clock::time_point(), m_longest = 0, m_longestBusy = 0; }
    double LongestGapMs() const { return 1000.0 * m_longest; }
    // The window's thread's own processor time in that gap (the rest it waited
    // or was not scheduled).
    double LongestGapBusyMs() const { return 1000.0 * m_longestBusy; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != kProbeMessage)
            return CWnd::WindowProc(message, wParam, lParam);
        const auto now = Clock::now();
        const double cpu = ThreadCpuSeconds();
        if (m_last != Clock::time_point()) {
            const double gap = std::chrono::duration<double>(now - m_last).count();
            if (gap > m_longest) {
                m_longest = gap;
                m_longestBusy = cpu - m_lastCpu;
            }
        }
        m_last = now;
        m_lastCpu = cpu;
        m_served = true;
        return 0;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_served{true};
    static double ThreadCpuSeconds()
    {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        return double(cpu.tv_sec) + 1e-9 * double(cpu.tv_nsec);
    }

    Clock::time_point m_last;
    double m_longest = 0;
    double m_longestBusy = 0;
    double m_lastCpu = 0;
};

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The bytes the process has read through its system calls.
double BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string line;
    while (std::getline(io, line)) {
        if (line.rfind("rchar:", 0) == 0)
            return std::stod(line.substr(6));
    }
    return 0;
}

// The process's peak resident set in MiB since ResetPeakResident (VmHWM).
double PeakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// From now on the peak counts anew.
void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The folder of each case, made once per run.
const std::vector<benchfolder::Thumbnail>& FolderOf(int files, fs::path* folder)
{
    if (files == 2 * kFilesOfEachKind) {
        static const benchfolder::ThumbnailFolder mixed(kFilesOfEachKind, "IMG_"); // the kinds take turns on screen
        *folder = mixed.folder;
        return mixed.thumbnails;
    }
    static const benchfolder::SmallJpegFolder small(files);
    *folder = small.folder;
    return small.thumbnails;
}

const benchfolder::Thumbnail* FindThumbnail(const std::vector<benchfolder::Thumbnail>& thumbnails, const fs::path& path)
{
    for (const benchfolder::Thumbnail& thumbnail : thumbnails) {
        if (thumbnail.path == path)
            return &thumbnail;
    }
    return nullptr;
}

// Serves the program's thread until done() or the time is up, which fails
// the benchmark with what unless what is null.
template <typename Done>
void Serve(Done done, double seconds, const char* what)
{
    if (!benchpings::ServeUntil(done, seconds) && what)
        Fail(what);
}

struct StartResult {
    double seconds = 0;
    double initSeconds = 0;
    std::vector<const benchfolder::Thumbnail*> screenful;
};

// Starts the program on the folder and serves it until the first screenful
// has its pictures; checks the screenful once.
StartResult StartProgram(StartedApp& app, const fs::path& folder, const std::vector<benchfolder::Thumbnail>& thumbnails,
                         ProbeWindow& probe)
{
    static bool checked = false;
    StartResult result;
    app.SetArguments({folder.string()});
    const auto start = Clock::now();
    if (!app.InitInstance())
        Fail("start-up");
    result.initSeconds = Seconds(start);
    CTLM_ThumbnailWnd* grid = app.Grid();
    if (!grid)
        Fail("the browser has no grid of thumbnails");
    probe.Start();
    pt::Pump();      // the first paint
    probe.Restart(); // gaps count from here on
    std::vector<int> cells;
    Serve(
        [&] {
            cells = VisibleCells(*grid);
            return HavePictures(*grid, cells);
        },
        kGiveUpSeconds, "the first screenful did not come");
    pt::Pump(); // the last pictures' cells redrawn
    result.seconds = Seconds(start);
    if (!checked) {
        CheckScreenful(*grid, cells);
        checked = true;
    }
    for (int i : cells) {
        std::string path;
        PathToNative(grid->GetItem(i)->m_Path, path);
        const benchfolder::Thumbnail* thumbnail = FindThumbnail(thumbnails, path);
        if (!thumbnail)
            Fail("a cell shows a file that is not in the folder");
        result.screenful.push_back(thumbnail);
    }
    return result;
}

void BM_ProgramStartToFirstScreenful(benchmark::State& state)
{
    static TemporaryHome home;
    static bool firstStart = true;
    static double firstGrowth = 0;
    pt::Init();
    SetAppProgramPath(testsupport::BuildTreeProgramPath());
    fs::path folder;
    const std::vector<benchfolder::Thumbnail>& thumbnails = FolderOf(int(state.range(0)), &folder);
    ProbeWindow probe;

    double total = 0, initTotal = 0, plain = 0, resident = 0, growth = 0, kept = 0, longestGap = 0, longestGapBusy = 0;
    size_t screenful = 0;
    benchfolder::Bytes rows;
    for (auto _ : state) {
        home.EmptySettings();
        StartedApp app;
        const double heapBefore = HeapInUseMiB();
        const double residentBefore = ResidentMiB();
        // The first paint happens in the first turn of the loop after the start-up.
        const StartResult started = StartProgram(app, folder, thumbnails, probe);
        state.SetIterationTime(started.seconds);
        total += started.seconds;
        initTotal += started.initSeconds;
        const double residentThen = ResidentMiB();
        resident += residentThen;
        growth += residentThen - residentBefore;
        if (firstStart)
            firstGrowth = residentThen - residentBefore;
        firstStart = false;
        screenful = started.screenful.size();

        // The loader goes on; the window's thread must keep serving.
        CTLM_ThumbnailWnd* grid = app.Grid();
        Serve([&] { return grid->GetLoaderState() == 0; }, kServeSeconds, nullptr);
        probe.Stop();
        if (probe.LongestGapMs() > longestGap) {
            longestGap = probe.LongestGapMs();
            longestGapBusy = probe.LongestGapBusyMs();
        }
        app.CloseFrame();
        app.ExitInstance();
        kept += HeapInUseMiB() - heapBefore;
        ReturnFreedPages();

        const auto plainStart = Clock::now();
        for (const benchfolder::Thumbnail* thumbnail : started.screenful) {
            if (benchfolder::PlainDecode(*thumbnail, rows) == 0)
                Fail("plain decode");
        }
        plain += Seconds(plainStart);
    }
    const double iterations = double(state.iterations());
    state.counters["start_ms"] = 1000.0 * total / iterations;
    state.counters["init_ms"] = 1000.0 * initTotal / iterations;
    state.counters["max_gap_ms"] = longestGap;
    state.counters["max_gap_busy_ms"] = longestGapBusy;
    state.counters["plain_ms"] = 1000.0 * plain / iterations;
    state.counters["x_plain"] = total / plain;
    state.counters["screenful"] = double(screenful);
    state.counters["rss_MB"] = resident / iterations;
    state.counters["growth_MB"] = growth / iterations;
    state.counters["first_growth_MB"] = firstGrowth;
    state.counters["kept_MB"] = kept / iterations;
}
BENCHMARK(BM_ProgramStartToFirstScreenful)
    ->ArgName("files")
    ->Arg(2 * kFilesOfEachKind)
    ->Arg(kLargeFolder)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(3, 1));

void BM_ProgramBrowseWholeFolder(benchmark::State& state)
{
    static TemporaryHome home;
    pt::Init();
    SetAppProgramPath(testsupport::BuildTreeProgramPath());
    fs::path folder;
    const std::vector<benchfolder::Thumbnail>& thumbnails = FolderOf(int(state.range(0)), &folder);
    const double pageSeconds = 1e-3 * double(state.range(1));
    std::vector<fs::path> paths;
    for (const benchfolder::Thumbnail& thumbnail : thumbnails)
        paths.push_back(thumbnail.path);
    const testsupport::TempDir vipsOut;
    ProbeWindow probe;
    double seconds = 0, longestGap = 0, longestGapBusy = 0, resident = 0, growth = 0, kept = 0, peak = 0, budget = 0;
    double cpu = 0, vips = -1;
    int pages = 0;
    for (auto _ : state) {
        home.EmptySettings();
        StartedApp app;
        const double heapBefore = HeapInUseMiB();
        const double residentBefore = ResidentMiB();
        ResetPeakResident();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = Clock::now();
        StartProgram(app, folder, thumbnails, probe);
        probe.Restart();
        CTLM_ThumbnailWnd* grid = app.Grid();
        SCROLLINFO info{};
        grid->GetScrollInfo(&info);
        const int last = info.nMax - int(info.nPage) + 1;
        pages = 0;
        for (int position = 0;; position = std::min(position + int(info.nPage), last)) {
            grid->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position), 0);
            // Paged quickly, the user goes on after a while whatever came;
            // else, and at the end, once the page's pictures are in.
            const auto shown = [&] { return HavePictures(*grid, VisibleCells(*grid)); };
            if (pageSeconds > 0 && position != last) {
                const auto paged = Clock::now();
                Serve([&] { return Seconds(paged) >= pageSeconds; }, kGiveUpSeconds, nullptr);
            } else {
                Serve(shown, kGiveUpSeconds, "a page's pictures did not come");
            }
            ++pages;
            if (position == last)
                break;
        }
        seconds = Seconds(start);
        cpu = ProcessCpuSeconds() - cpuBefore;
        state.SetIterationTime(seconds);
        probe.Stop();
        longestGap = probe.LongestGapMs();
        longestGapBusy = probe.LongestGapBusyMs();
        resident = ResidentMiB();
        peak = PeakResidentMiB();
        budget = double(grid->GetPictureBudget()) / (1024.0 * 1024.0);
        growth = resident - residentBefore;
        app.CloseFrame();
        app.ExitInstance();
        kept = HeapInUseMiB() - heapBefore;
        ReturnFreedPages();
        if (vips < 0)
            vips = benchfolder::VipsThumbnailSeconds(paths, kVipsSide, vipsOut.Path());
    }
    state.counters["pages"] = pages;
    state.counters["max_gap_ms"] = longestGap;
    state.counters["max_gap_busy_ms"] = longestGapBusy;
    state.counters["rss_MB"] = resident;
    state.counters["over_cache_limit_MB"] = resident - kImageCacheLimitMiB;
    state.counters["peak_MB"] = peak;
    state.counters["peak_over_budget_mb"] = peak - budget;
    state.counters["growth_MB"] = growth;
    state.counters["kept_MB"] = kept;
    state.counters["cpu_ms_per_file"] = 1e3 * cpu / double(paths.size());
    if (vips > 0) {
        state.counters["vips_cpu_ms_per_file"] = 1e3 * vips / double(paths.size());
        state.counters["x_vips"] = cpu / vips;
    } else {
        std::fprintf(stderr, "vipsthumbnail could not be run: install Debian's libvips-tools for the comparison\n");
    }
}
BENCHMARK(BM_ProgramBrowseWholeFolder)
    ->ArgNames({"files", "page_ms"})
    ->Args({kLargeFolder, 0})
    ->Args({kLargeFolder, 600})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

const int kCameraJpegs = benchbrief::FullOr(500, 50);
constexpr int kCameraThumbnailHeight = 107;
constexpr int kCameraGrain = 32;
constexpr double kIdleGiveUpSeconds = 900;

bool HaveFinalPictures(CTLM_ThumbnailWnd& grid, const std::vector<int>& cells)
{
    grid.LockItems();
    bool all = !cells.empty();
    for (int i : cells)
        all = all && grid.GetItem(i) && grid.GetItem(i)->m_pDib && grid.GetItem(i)->m_bFinalPicture;
    grid.UnlockItems();
    return all;
}

int LongSideOf(const CET_Dib* picture)
{
    return picture ? std::max(picture->GetWidth(), std::abs(picture->GetHeight())) : 0;
}

// Once: every cell has a picture, the shown ones their final pictures, a file
// with an EXIF thumbnail around them its thumbnail (160 pixels reach the area).
void CheckCameraFolder(CTLM_ThumbnailWnd& grid, const std::vector<int>& shown)
{
    for (int i = 0; i < grid.GetItemCount(); ++i) {
        const CTLM_ThumbnailData* item = grid.GetItem(i);
        const bool isShown = std::find(shown.begin(), shown.end(), i) != shown.end();
        const int side = LongSideOf(item->m_pDib);
        if (side == 0)
            Fail("a cell without a picture");
        if (isShown && side != kBrowserFinalPictureSide)
            Fail("a shown cell without its final picture");
        if (!isShown && i % 2 == 0 && side != benchfolder::kJpegThumbnailWidth)
            Fail("a cell around without its EXIF thumbnail");
    }
}

// The cells that show their final pictures now, noted.
void NoteFinalPictures(CTLM_ThumbnailWnd& grid, const std::vector<int>& cells, std::vector<bool>& seen)
{
    grid.LockItems();
    for (int i : cells) {
        const CTLM_ThumbnailData* item = grid.GetItem(i);
        if (item && item->m_pDib && item->m_bFinalPicture)
            seen[size_t(i)] = true;
    }
    grid.UnlockItems();
}

// Pages down through the grid (a press on the scroll bar's track below its
// thumb) to its last page, each time until the shown cells have their final
// pictures and the loader rests; the pages turned.
int PageThroughFolder(CTLM_ThumbnailWnd& grid, std::vector<bool>& seen)
{
    int pages = 0;
    for (;;) {
        SCROLLINFO info{};
        grid.GetScrollInfo(&info);
        if (info.nPos >= info.nMax - int(info.nPage) + 1)
            return pages;
        grid.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
        ++pages;
        Serve(
            [&] {
                const std::vector<int> cells = VisibleCells(grid);
                NoteFinalPictures(grid, cells, seen);
                return HaveFinalPictures(grid, cells) && !grid.IsLoaderRunning();
            },
            kIdleGiveUpSeconds, "a page's final pictures did not come");
    }
}

void BM_ProgramCameraJpegFolder(benchmark::State& state)
{
    static TemporaryHome home;
    static const benchfolder::CameraJpegFolder folder(kCameraJpegs, kCameraThumbnailHeight, kCameraGrain);
    pt::Init();
    SetAppProgramPath(testsupport::BuildTreeProgramPath());
    const bool paging = state.range(0) != 0;
    const testsupport::TempDir vipsOut;
    bool checked = false;
    bool haveVips = true;
    double cpu = 0, vips = 0, bytes = 0, decodes = 0, shownFinal = 0;
    size_t shown = 0;
    int pages = 0;
    for (auto _ : state) {
        home.EmptySettings();
        const auto start = Clock::now();
        StartedApp app;
        app.SetArguments({folder.folder.string()});
        const std::uint64_t decodesBefore = CountPictureDecodes();
        const double bytesBefore = BytesRead();
        const double cpuBefore = ProcessCpuSeconds();
        if (!app.InitInstance())
            Fail("start-up");
        CTLM_ThumbnailWnd* grid = app.Grid();
        if (!grid)
            Fail("the browser has no grid of thumbnails");
        double finalsAt = -1;
        std::vector<int> cells;
        std::vector<bool> seen(size_t(grid->GetItemCount()));
        Serve(
            [&] {
                if (finalsAt < 0) {
                    cells = VisibleCells(*grid);
                    NoteFinalPictures(*grid, cells, seen);
                    if (HaveFinalPictures(*grid, cells))
                        finalsAt = Seconds(start);
                }
                return finalsAt >= 0 && !grid->IsLoaderRunning();
            },
            kIdleGiveUpSeconds, "the loader did not become idle");
        if (!checked && !paging)
            CheckCameraFolder(*grid, cells);
        if (paging) {
            pages = PageThroughFolder(*grid, seen);
            if (std::find(seen.begin(), seen.end(), false) != seen.end())
                Fail("a cell never showed its final picture");
            finalsAt = Seconds(start);
        }
        cpu += ProcessCpuSeconds() - cpuBefore;
        bytes += BytesRead() - bytesBefore;
        decodes += double(CountPictureDecodes() - decodesBefore);
        shownFinal += finalsAt;
        state.SetIterationTime(Seconds(start));
        shown = cells.size();
        app.CloseFrame();
        app.ExitInstance();
        ReturnFreedPages();

        if (haveVips) {
            const double seconds = benchfolder::VipsThumbnailSeconds(folder.paths, kVipsSide, vipsOut.Path());
            if (seconds < 0) {
                std::fprintf(stderr, "vipsthumbnail could not be run: install Debian's libvips-tools for the "
                                     "comparison; the program's figures follow alone\n");
                haveVips = false;
            } else {
                vips += seconds;
                if (!checked && benchfolder::JpegLongSide(vipsOut.Path() / "IMG_1000.jpg") != kVipsSide)
                    Fail("vipsthumbnail's picture");
            }
        }
        checked = true;
    }
    const double files = double(kCameraJpegs) * double(state.iterations());
    state.counters["cpu_ms_per_file"] = 1e3 * cpu / files;
    state.counters["bytes_read_per_file"] = bytes / files;
    state.counters["read_over_size"] = bytes / (double(folder.bytes) * double(state.iterations()));
    state.counters["decodes_per_file"] = decodes / files;
    state.counters["shown_final_ms"] = 1e3 * shownFinal / double(state.iterations());
    state.counters["shown"] = double(shown);
    if (paging)
        state.counters["pages"] = double(pages);
    if (haveVips) {
        state.counters["vips_cpu_ms_per_file"] = 1e3 * vips / files;
        state.counters["x_vips"] = cpu / vips;
    }
}
BENCHMARK(BM_ProgramCameraJpegFolder)
    ->ArgName("paging")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(2, 1));

} // namespace
