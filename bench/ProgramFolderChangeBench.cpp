// How long the program's window thread leaves the user waiting while a review
// window develops and files come and go in the folder the browser shows, as a
// camera's or a sync tool's files drop into it: the program's application
// object started in this process on the offscreen platform (headless, as
// ProgramReviewBench starts it) on a folder with the synthetic camera's
// 4704 x 3136 raw files and 6000 x 4000 JPEGs, each iteration opening a raw
// file not opened before from the browser in a review window and serving the
// program until its developed picture is shown. The band runner works on two
// threads, as on a two-core machine, so that a development lasts long enough
// for several changes to meet it.
//
// Every 20 ms another thread posts the window thread a message carrying the
// time it was posted, as a window manager's ping is sent; the wait is the
// time until the window thread handles it. "gui_wait_max_ms" and
// "gui_wait_p99_ms" are taken over every ping of the iterations in which, from
// the open on, another thread adds, removes and replaces raw and JPEG files in
// the folder, one every 450 ms (each after the browser's 400 ms of calm, so
// that it lists the folder again for each), until the development has ended
// and at least 8 changes were made; "quiet_gui_wait_max_ms" and
// "quiet_gui_wait_p99_ms" over those of the iterations that develop the same
// way with the folder left alone, in the same run ("x_quiet_p99": the first
// p99 over the second). "changes_during_develops" counts the changes made
// while a development ran: each iteration opens files, a quiet open beside a
// changing one, until at least 7 changes have met a development, so that the
// run's three iterations hold 20 or more however quick the machine develops;
// "opens" counts the changing ones. "develop_s" is the median time from the
// open until the developed picture is shown.
//
// Each changing iteration checks that the browser lists every file the folder
// holds at its end, once the changes are over and the program has settled.

#include <benchmark/benchmark.h>

#include "app/CLumitraBrowserApp.h"
#include "engine/colour/TransformColor.h"
#include "engine/core/RunRowBands.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "platform/core/Core.h"
#include "platform/testing/Headless.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "shell/app/AppFolders.h"
#include "shell/frame/CMainFrame.h"
#include "support/BrowserFolder.h"
#include "support/BuildTree.h"
#include "support/ImageFileTest.h"
#include "support/JpegEncoder.h"
#include "support/PictureFileBuilder.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"
#include "TemporaryHome.h"
#include "WindowPings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace testsupport;
using benchpings::Clock;
using benchpings::Percentile;
using benchpings::Pinger;
using benchpings::PingWindow;

constexpr int kMinChangesPerIteration = 8;
constexpr int kMinChangesDuringDevelopsPerIteration = 7;
constexpr int kMaxOpensPerIteration = 20;
constexpr auto kChangePeriod = std::chrono::milliseconds(450);
constexpr unsigned kBandThreads = 2;
constexpr double kGiveUpSeconds = 300;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "ProgramFolderChangeBench: %s\n", what);
    std::abort();
}

// ---- The files ------------------------------------------------------------------------------

// The browsed folder (a raw file and a JPEG to begin with) and, beside it, the
// files the iterations open and the changes copy in.
struct Files {
    TempDir dir;
    fs::path folder = dir.Path() / "folder";
    fs::path stock = dir.Path() / "stock";
    fs::path raw = stock / "raw.kvr";        // 4704 x 3136: the files opened
    fs::path smallRaw = stock / "small.kvr"; // 480 x 360: the raw files that come and go
    fs::path jpeg = stock / "photo.JPG";
    int opened = 0;
    int added = 0;

    Files()
    {
        fs::create_directory(folder);
        fs::create_directory(stock);
        SyntheticOptions options;
        options.size = SyntheticSize::Large;
        WriteSyntheticRaw(raw, options);
        options.size = SyntheticSize::Small;
        WriteSyntheticRaw(smallRaw, options);
        constexpr int kWidth = 6000, kHeight = 4000;
        JpegEncodeOptions encoding;
        encoding.quality = 90;
        const std::vector<uint8_t> plain = EncodeJpeg(PhotoLikeRgb(kWidth, kHeight), kWidth, kHeight, 3, encoding);
        ExifFields fields;
        fields.orientation = 1;
        fields.thumbnail = QuarterJpeg(160, 120);
        WriteBytes(jpeg, InsertSegment(plain, 0xE1, ExifApp1Data(BuildExifStructure(fields))));
        fs::copy_file(raw, folder / "A_0000.kvr");
        fs::copy_file(jpeg, folder / "A_0000.JPG");
    }
    // A copy of the raw file not opened before: the program's caches know nothing of it.
    fs::path NewRawToOpen()
    {
        char name[32];
        std::snprintf(name, sizeof name, "O_%04d.kvr", opened++);
        const fs::path path = folder / name;
        fs::copy_file(raw, path);
        return path;
    }
    // Another program's change: a file written under a hidden name and
    // renamed into place, as copying tools do, so the browser never meets it
    // half-written.
    void Place(const fs::path& from, const fs::path& to) const
    {
        const fs::path part = to.parent_path() / ("." + to.filename().string() + ".part");
        fs::copy_file(from, part, fs::copy_options::overwrite_existing);
        fs::rename(part, to);
    }
    // Adds a raw file and a JPEG, removes the JPEG and replaces the raw file
    // by another: four changes a turn.
    void Change(int step)
    {
        char name[32];
        std::snprintf(name, sizeof name, "C_%04d", added + step / 4);
        const fs::path changedRaw = folder / (std::string(name) + ".kvr");
        const fs::path changedJpeg = folder / (std::string(name) + ".JPG");
        switch (step % 4) {
        case 0:
            Place(smallRaw, changedRaw);
            break;
        case 1:
            Place(jpeg, changedJpeg);
            break;
        case 2:
            fs::remove(changedJpeg);
            break;
        default:
            Place(smallRaw, changedRaw); // replaced by another file under its name
            break;
        }
    }
    // The next iteration's changes use new names.
    void NextNames() { added += 1000; }
    int CountFiles() const
    {
        int count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            count += entry.is_regular_file() && entry.path().filename().string()[0] != '.' ? 1 : 0;
        return count;
    }
};

Files& TheFiles()
{
    static Files files;
    return files;
}

// ---- The program ----------------------------------------------------------------------------

class BrowsedApp : public CLumitraBrowserApp {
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
    return !frame->HasPendingImage() && view->IsImageReady() && !view->Develop().IsWorkerRunning() &&
           !view->Develop().HasParkedRequest();
}

class Program {
public:
    Program()
    {
        static benchhome::TemporaryHome home;
        pt::Init();
        platform::core::UseVirtualClock(false); // the browser's timers run as they do for a person
        InitStorageClasses();
        SetRowBandThreadLimit(kBandThreads);
        SetAppProgramPath(BuildTreeProgramPath());
        SetColorProfileProgramPath(BuildTreeProgramPath());
        m_App.SetArguments({TheFiles().folder.string()});
        if (!m_App.InitInstance())
            Fail("start-up");
        Serve([&] { return Pane() && !Pane()->IsLoading(); }, "the browser did not list the folder");
        if (!m_Pings.CreateEx(0, u"Ping", u"", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0))
            Fail("no ping window");
    }

    IThumbPane* Pane() { return m_App.Frame() ? m_App.Frame()->GetThumbPane() : nullptr; }
    PingWindow& Pings() { return m_Pings; }

    // Opens the file from the browser as a double-click does and serves the
    // program until the window shows its developed picture: seconds.
    double OpenAndDevelop(const fs::path& file)
    {
        const auto start = Clock::now();
        CMainFrame* main = m_App.Frame();
        const FString path = PathFromNative(file.string());
        main->OpenImage(path, FALSE);
        IReviewFrame* opened = main->GetReviewFrameCount() > 0 ? main->GetReviewFrame(0) : nullptr;
        auto* frame = opened ? dynamic_cast<CReviewFrame*>(opened->GetFrameWnd()) : nullptr;
        if (!frame)
            Fail("no review window");
        Serve([&] { return Settled(frame) && frame->GetImagePath() == path; }, "the picture was not developed");
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Serves the program until the browser has listed the folder as it is
    // and its loader rests.
    void SettleTheBrowser(int files)
    {
        Serve(
            [&] {
                std::vector<FString> listed;
                Pane()->GetAllPaths(&listed);
                return static_cast<int>(listed.size()) == files && !Pane()->IsLoading();
            },
            "the browser did not list the folder as it is");
    }

private:
    BrowsedApp m_App;
    PingWindow m_Pings;
};

Program& TheProgram()
{
    static Program program;
    return program;
}

struct Waits {
    std::vector<double> pings;
    std::vector<double> develops;
    int changesDuringDevelops = 0;
};

// One open and development, with the folder changing meanwhile or not.
void Iterate(Program& program, bool changing, Waits& waits)
{
    Files& files = TheFiles();
    const fs::path open = files.NewRawToOpen();
    program.SettleTheBrowser(files.CountFiles());
    std::atomic<bool> developed{false};
    std::atomic<bool> changed{!changing};
    std::atomic<int> changesDuringDevelop{0};
    std::thread changer;
    PingWindow& pings = program.Pings();
    pings.waits.clear();
    pings.recording = true;
    {
        const Pinger pinger(pings.GetSafeHwnd());
        if (changing) {
            changer = std::thread([&] {
                for (int step = 0; !developed || step < kMinChangesPerIteration; ++step) {
                    std::this_thread::sleep_for(kChangePeriod);
                    const bool during = !developed;
                    files.Change(step);
                    changesDuringDevelop += during ? 1 : 0;
                }
                changed = true;
            });
        }
        waits.develops.push_back(program.OpenAndDevelop(open));
        developed = true;
        Serve([&] { return changed.load(); }, "the changes did not end");
        if (changer.joinable())
            changer.join();
        program.SettleTheBrowser(files.CountFiles());
        pt::Pump();
    }
    pings.recording = false;
    waits.pings.insert(waits.pings.end(), pings.waits.begin(), pings.waits.end());
    waits.changesDuringDevelops += changesDuringDevelop;
    if (changing)
        files.NextNames();
}

void BM_WindowWaitsWhileTheFolderChangesDuringADevelopment(benchmark::State& state)
{
    Program& program = TheProgram();
    Waits changing, quiet;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int before = changing.changesDuringDevelops;
        for (int opens = 0; changing.changesDuringDevelops - before < kMinChangesDuringDevelopsPerIteration; ++opens) {
            if (opens == kMaxOpensPerIteration)
                Fail("too few changes met a development");
            Iterate(program, false, quiet);
            Iterate(program, true, changing);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::vector<double> develops = quiet.develops;
    develops.insert(develops.end(), changing.develops.begin(), changing.develops.end());
    const double p99 = Percentile(changing.pings, 0.99);
    const double quietP99 = Percentile(quiet.pings, 0.99);
    state.counters["gui_wait_max_ms"] = Percentile(changing.pings, 1.0);
    state.counters["gui_wait_p99_ms"] = p99;
    state.counters["quiet_gui_wait_max_ms"] = Percentile(quiet.pings, 1.0);
    state.counters["quiet_gui_wait_p99_ms"] = quietP99;
    state.counters["x_quiet_p99"] = quietP99 > 0 ? p99 / quietP99 : 0;
    state.counters["pings"] = static_cast<double>(changing.pings.size() + quiet.pings.size());
    state.counters["changes_during_develops"] = changing.changesDuringDevelops;
    state.counters["opens"] = static_cast<double>(changing.develops.size());
    state.counters["develop_s"] = Percentile(develops, 0.5);
    state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_WindowWaitsWhileTheFolderChangesDuringADevelopment)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
