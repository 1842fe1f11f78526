// The browser grid's loader over a folder of 1000 files: 500 raw files of the
// synthetic camera with embedded previews and 500 camera-sized JPEGs
// (6000 x 4000) with EXIF thumbnails (links to one file of each, made once per
// run in a temporary folder).
//   - the first pass (every file's quick picture, each cell redrawn by the
//     window as it arrives), in files per second ("files_per_s"; goal at
//     least 300), beside libjpeg-turbo reading each file's embedded thumbnail
//     and decoding it at the same scale ("plain_files_per_s"); "x_plain" is
//     the loader's rate over the plain rate (goal: at least 0.7). The loader
//     makes the shown cells' final pictures before the quick pictures of the
//     cells around them: the time it spends on those ("shown_finals_ms") is
//     left out of the pass, so that both sides do the same work;
//   - the time until the first screenful of cells has its pictures
//     ("first_screen_ms");
//   - the same without the window's part ("cells_redrawn:0": the loader's
//     item-loaded messages are not sent), so that the loader's own work can
//     be told from the synchronous message and redraw of each cell.
// Each iteration lists the folder afresh (its items made, the first
// screenful's shooting information read: the listing is inside the timed
// pass) and stops the loader after its first pass (which reads the other
// items' shooting information through the cache, as in the program); the
// window's thread sleeps between the loader's messages, as in the program's
// event loop. Runs headless (offscreen, as the tests).
//
// BM_BrowserLoaderCameraJpegs: the grid over 300 camera-sized JPEGs, each a
// file of its own (6000 x 4000, every other one with an EXIF thumbnail of
// 160 x 120) until its loader has done all it does for the folder (the shown
// cells' quick and final pictures, the cells around their EXIF thumbnails or,
// without one, their final pictures, every file's shooting information): the
// process's processor seconds per file ("cpu_ms_per_file":
// the loader's thread, the window's and the managers' together), beside
// Debian's vipsthumbnail making the grid's final size (360 pixels on the long
// side) of the same files in the same run ("vips_cpu_ms_per_file", its
// processor time as the system counts it for the child process, its threads
// included); "x_vips" is the first over the second (goal: at most 1.0).
// Without vipsthumbnail on the PATH (Debian's package libvips-tools) the
// benchmark says so and reports its own figures alone.

#include <benchmark/benchmark.h>

#include "shell/browser/CTLM_ThumbnailWnd.h"

#include "BriefRun.h"
#include "ThumbnailFolder.h"
#include "foundation/FPath.h"
#include "platform/testing/Headless.h"

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace pt = platform::testing;
using benchfolder::Fail;
using Clock = std::chrono::steady_clock;

constexpr int kFilesOfEachKind = 500;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The grid with a clock on its loader's messages; it stops the run once the
// first pass has brought every picture.
class TimedGrid : public CTLM_ThumbnailWnd {
public:
    std::atomic<int> quick{0};
    int screenful = 0;
    int total = 0;
    Clock::time_point start;
    std::atomic<double> firstScreen{0};
    std::atomic<double> firstPass{0};
    double finalLoads = 0; // seconds spent loading final pictures before the first pass ended
    // False: the loader's own work alone, without the window's redraw of each cell.
    bool sendItemMessages = true;
    // False: the loader runs to its end.
    bool stopAfterFirstPass = true;

    // Lists the folder and serves the loader through its first pass. As the
    // program's event loop does, the thread sleeps until the loader has a
    // message for it (a polling loop would take the loader's processor).
    void Run(const FString& folder)
    {
        quick = 0;
        firstScreen = 0;
        firstPass = 0;
        finalLoads = 0;
        start = Clock::now();
        if (SetFolder(folder) != total)
            Fail("listing");
        while (IsLoaderRunning()) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_sent > m_handled; });
            }
            pt::Pump();
        }
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const LRESULT result = CTLM_ThumbnailWnd::WindowProc(message, wParam, lParam);
        if (message == WM_THUMB_ITEMLOADED) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_handled;
        }
        return result;
    }

protected:
    BrowserPicture LoaderLoadFinal(const FString& path, int type, int side) override
    {
        const auto loadStart = Clock::now();
        BrowserPicture loaded = CTLM_ThumbnailWnd::LoaderLoadFinal(path, type, side);
        if (firstPass == 0)
            finalLoads += Seconds(loadStart);
        return loaded;
    }
    void LoaderSendItemLoaded(CET_ThumbnailData* item, LPARAM state) override
    {
        if (item && !item->m_bFinalPicture) {
            const int n = ++quick;
            if (n == screenful)
                firstScreen = Seconds(start);
            if (n == total) {
                firstPass = Seconds(start);
                if (stopAfterFirstPass)
                    WriteLoaderState(1); // the second pass is not measured here
            }
        }
        if (item && !sendItemMessages)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_sent;
        }
        m_wake.notify_one();
        CTLM_ThumbnailWnd::LoaderSendItemLoaded(item, state);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    long m_sent = 0;
    long m_handled = 0;
};

void BM_BrowserLoaderFirstPass(benchmark::State& state)
{
    static const benchfolder::ThumbnailFolder folder(kFilesOfEachKind);
    pt::Init();
    CWnd frame;
    frame.CreateEx(0, u"Frame", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1280, 900), nullptr, 0);
    TimedGrid grid;
    grid.sendItemMessages = state.range(0) != 0;
    grid.SetScrollDirection(SB_VERT);
    grid.Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 1250, 900), &frame, kThumbnailGridId);
    grid.Initialize();
    grid.SetThumbSize(5);
    const FString path = PathFromNative(folder.folder.string());
    grid.total = 2 * kFilesOfEachKind;
    grid.screenful = std::min(grid.total, grid.GetColumns() * grid.GetRowsPerPage());

    bool checked = false;
    double loader = 0, plain = 0, firstScreen = 0, finalLoads = 0;
    benchfolder::Bytes rows;
    for (auto _ : state) {
        grid.Run(path);
        if (grid.quick != grid.total)
            Fail("the first pass did not bring every picture");
        loader += grid.firstPass - grid.finalLoads;
        finalLoads += grid.finalLoads;
        firstScreen += grid.firstScreen;
        state.SetIterationTime(grid.firstPass);

        const auto plainStart = Clock::now();
        size_t pixels = 0;
        for (const auto& thumbnail : folder.thumbnails)
            pixels += benchfolder::PlainDecode(thumbnail, rows);
        plain += Seconds(plainStart);
        if (!checked) {
            // Both decode the same thumbnails: 221 x 147 and 160 x 120 pixels.
            if (pixels !=
                size_t(kFilesOfEachKind) * (benchfolder::kRawThumbnailWidth * benchfolder::kRawThumbnailHeight +
                                            benchfolder::kJpegThumbnailWidth * benchfolder::kJpegThumbnailHeight)) {
                Fail("plain decode");
            }
            const CTLM_ThumbnailData* first = grid.GetItem(kFilesOfEachKind); // the first raw file
            if (!first->m_pDib || std::abs(first->m_pDib->GetHeight()) != benchfolder::kRawThumbnailHeight) {
                Fail("the raw file's quick picture is not its small embedded JPEG");
            }
            checked = true;
        }
    }
    const double files = double(grid.total) * double(state.iterations());
    state.counters["files_per_s"] = files / loader;
    state.counters["plain_files_per_s"] = files / plain;
    state.counters["x_plain"] = plain / loader;
    state.counters["first_screen_ms"] = 1000.0 * firstScreen / double(state.iterations());
    state.counters["shown_finals_ms"] = 1000.0 * finalLoads / double(state.iterations());
    state.counters["screenful"] = grid.screenful;
    grid.DestroyWindow();
    frame.DestroyWindow();
    pt::Pump();
}
BENCHMARK(BM_BrowserLoaderFirstPass)
    ->ArgName("cells_redrawn")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(5, 1));

constexpr int kCameraJpegs = 300;

double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// What the loader made is what the grid asks: every cell has a picture, the
// shown ones their final pictures, the others the EXIF thumbnail or, without
// one, their final pictures from the one decode their files need.
void CheckCameraJpegPictures(TimedGrid& grid)
{
    for (int i = 0; i < grid.GetItemCount(); ++i) {
        const CTLM_ThumbnailData* item = grid.GetItem(i);
        if (!item->m_pDib || !item->m_pDib->IsValid())
            Fail("a cell without a picture");
        const int side = std::max(item->m_pDib->GetWidth(), std::abs(item->m_pDib->GetHeight()));
        const int expected =
            i >= grid.screenful && i % 2 == 0 ? benchfolder::kJpegThumbnailWidth : kBrowserFinalPictureSide;
        if (side != expected)
            Fail("a cell's picture is not the size the grid asks");
    }
}

void BM_BrowserLoaderCameraJpegs(benchmark::State& state)
{
    static const benchfolder::CameraJpegFolder folder(kCameraJpegs);
    pt::Init();
    CWnd frame;
    frame.CreateEx(0, u"Frame", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1280, 900), nullptr, 0);
    TimedGrid grid;
    grid.stopAfterFirstPass = false;
    grid.SetScrollDirection(SB_VERT);
    grid.Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 1250, 900), &frame, kThumbnailGridId);
    grid.Initialize();
    grid.SetThumbSize(5);
    grid.total = kCameraJpegs;
    // Rows partly shown count as shown: 900 pixels of rows of 143 below a margin of 8.
    grid.screenful = std::min(grid.total, grid.GetColumns() * ((900 - 8 + 142) / 143));
    const FString path = PathFromNative(folder.folder.string());
    const testsupport::TempDir vipsOut;

    bool checked = false;
    bool haveVips = true;
    double loader = 0, vips = 0, wall = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessSeconds();
        const auto wallStart = Clock::now();
        grid.Run(path);
        loader += ProcessSeconds() - cpuStart;
        wall += Seconds(wallStart);
        state.SetIterationTime(Seconds(wallStart));
        if (!checked)
            CheckCameraJpegPictures(grid);

        if (haveVips) {
            const double seconds =
                benchfolder::VipsThumbnailSeconds(folder.paths, kBrowserFinalPictureSide, vipsOut.Path());
            if (seconds < 0) {
                std::fprintf(stderr, "vipsthumbnail could not be run: install Debian's libvips-tools for the "
                                     "comparison; the loader's figures follow alone\n");
                haveVips = false;
            } else {
                vips += seconds;
                if (!checked && benchfolder::JpegLongSide(vipsOut.Path() / "IMG_1000.jpg") != kBrowserFinalPictureSide)
                    Fail("vipsthumbnail's picture");
            }
        }
        checked = true;
    }
    const double files = double(kCameraJpegs) * double(state.iterations());
    state.counters["cpu_ms_per_file"] = 1e3 * loader / files;
    state.counters["wall_s"] = wall / double(state.iterations());
    state.counters["pictures_MB"] = double(grid.CountPictureBytes()) / (1024.0 * 1024.0);
    state.counters["shown"] = grid.screenful;
    if (haveVips) {
        state.counters["vips_cpu_ms_per_file"] = 1e3 * vips / files;
        state.counters["x_vips"] = loader / vips;
    }
    grid.DestroyWindow();
    frame.DestroyWindow();
    pt::Pump();
}
BENCHMARK(BM_BrowserLoaderCameraJpegs)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(3, 1));

} // namespace
