// How long the program's window thread leaves the user waiting when files are
// changed while a review window develops, and while it shows and turns a
// picture of 48 megapixels at Actual Size: the program's application object
// started in this process on the offscreen platform (headless, as the other
// program benchmarks start it) on a folder with the synthetic camera's raw
// files: A and B of 4704 x 3136, F of the same size (the freshly opened raw:
// renamed before each of its openings, so that the program knows nothing of
// it), H of 8496 x 5664, a small raw file to rename (back and forth) and small
// ones to delete (written before the part that deletes them). The band runner
// works on two threads, as on a two-core machine, so that a development lasts
// long enough to meet the change.
//
// Three parts, each operation asked while the review window develops, once
// the development holds the engine:
// - "redevelop": A shown at fit; another setting chosen starts a development.
//   Each operation 5 times: from the review window on A (turn, mark, lock,
//   settings, white balance and colour mode written into the file, a grey
//   point picked on the picture) and from the browser on A and on B (mark,
//   lock, turn), on the small files (rename, delete) and on all files
//   selected (turn).
// - "first_develop": F opened in the review window under a name the program
//   has never seen: its first development (the quick picture, the automatic
//   settings, the development) meets the review window's turn and mark, the
//   browser's mark of it, a grey point and the turn of all files selected, 3
//   times each.
// - "actual_size": H shown at Actual Size, 3 times each: a development at
//   full size and its end, a turn after it, and a turn during it.
// The program is served until the change is made, the development has ended
// and the window has settled. Every 20 ms another thread posts the window
// thread a ping (WindowPings.h); "<operation>_gui_wait_max_ms" and "_p99_ms"
// are taken over the pings from each ask until the program has settled,
// "gui_wait_max_ms" and "gui_wait_p99_ms" over all of them (goals: at most
// 100 and 30 ms), and "quiet_gui_wait_max_ms" and "quiet_gui_wait_p99_ms"
// over developments started the same way with no operation, in the same run
// ("x_quiet_p99": the first p99 over the second). "during_develops" counts
// the operations asked while the development held the engine,
// "window_waits_for_the_engine" the waits of the window thread for the
// engine lock (the lock counts them), "load_average" the machine's load (one
// minute) at the start and the end of the run.
//
// The run checks once, at its end, that every change was made: each large
// file turned as often as asked, the small file under its last name, the
// others gone. The program exits with 1 when the window thread waited for the
// engine; what missed the goals is said on standard error.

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
#include "shell/browser/CThumbFormView.h"
#include "shell/app/AppFolders.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CLumitraApp.h"
#include "shell/facade/CKVR_ImageHandle.h"
#include "shell/facade/KVR_EngineLock.h"
#include "shell/facade/KVR_Manager.h"
#include "shell/frame/CMainFrame.h"
#include "shell/frame/MainFrameMenu.h"
#include "support/BrowserGridClick.h"
#include "support/BuildTree.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"
#include "TemporaryHome.h"
#include "WindowPings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace testsupport;
using benchpings::Clock;
using benchpings::Percentile;
using benchpings::Pinger;
using benchpings::PingWindow;

constexpr int kRedevelopAsks = 5;
constexpr int kFirstDevelopAsks = 3;
constexpr int kActualSizeAsks = 3;
constexpr unsigned kBandThreads = 2;
constexpr double kGiveUpSeconds = 600;
constexpr double kGoalMaxMs = 100;
constexpr double kGoalP99Ms = 30;

// Set once the run is over: the window thread waited for the engine.
bool g_bWindowWaited = false;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "ProgramFileChangesBench: %s\n", what.c_str());
    std::abort();
}

template <typename Done>
void Serve(Done done, const char* what)
{
    if (!benchpings::ServeUntil(done, kGiveUpSeconds))
        Fail(what);
}

// Another thread holds the engine lock (a try from a thread of its own fails).
bool EngineIsHeld()
{
    return !std::async(std::launch::async, [] {
                if (!LockEngine(0))
                    return false;
                UnlockEngine();
                return true;
            }).get();
}

double LoadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

class BrowsedApp : public CLumitraBrowserApp {
public:
    CMainFrame* Frame() { return static_cast<CMainFrame*>(m_pMainWnd); }
};

class Program {
public:
    Program()
    {
        static benchhome::TemporaryHome home;
        pt::Init();
        platform::core::UseVirtualClock(false);
        InitStorageClasses();
        SetRowBandThreadLimit(kBandThreads);
        SetAppProgramPath(BuildTreeProgramPath());
        SetColorProfileProgramPath(BuildTreeProgramPath());
        WriteFiles();
        m_App.SetArguments({m_Folder.string()});
        if (!m_App.InitInstance())
            Fail("start-up");
        Open("A.kvr");
        if (!m_pFrame)
            Fail("no review window");
        if (!m_Pings.CreateEx(0, u"Ping", u"", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0))
            Fail("no ping window");
        for (const char* name : {"A.kvr", "B.kvr", "F.kvr", "H.kvr"})
            m_Rotations[name] = std::stoi(Property(name, "ROTATION"));
    }

    CMainFrame* Main() { return m_App.Frame(); }
    CReviewFrame* Frame() { return m_pFrame; }
    CReviewFormView* View() { return m_pFrame->GetView(); }
    PingWindow& Pings() { return m_Pings; }
    FString PathOf(const std::string& name) const { return PathFromNative((m_Folder / name).string()); }
    const std::string& Shown() const { return m_Shown; }
    // The review window shows its developed picture, the browser rests and no change is under way.
    bool Settled()
    {
        CReviewFormView* view = m_pFrame ? m_pFrame->GetView() : nullptr;
        return view && !m_pFrame->HasPendingImage() && view->IsImageReady() && !view->Develop().IsWorkerRunning() &&
               !view->Develop().HasParkedRequest() && !AreFileChangesUnderWay() && !Main()->IsThumbnailLoading();
    }
    // Opens the file in the review window (the window there is, else a new
    // one), as a double click in the browser does; with wait, serves the
    // program until it has settled.
    void Open(const std::string& name, bool wait = true)
    {
        m_Shown = name;
        Main()->OpenImage(PathOf(name), FALSE);
        IReviewFrame* opened = Main()->GetReviewFrameCount() > 0 ? Main()->GetReviewFrame(0) : nullptr;
        m_pFrame = opened ? dynamic_cast<CReviewFrame*>(opened->GetFrameWnd()) : nullptr;
        if (!m_pFrame)
            Fail("the file did not open");
        if (wait)
            Serve([&] { return Settled(); }, "the file's development");
    }
    // The browser's selection is the file alone, as a click on its picture makes it.
    void Select(const std::string& name)
    {
        auto* browser = dynamic_cast<CThumbFormView*>(Main()->GetThumbPane()->GetPaneWnd());
        if (!browser || !ClickGridPicture(*browser, name))
            Fail("the browser does not list " + name);
    }
    std::string Property(const std::string& name, const char* key)
    {
        KVREngineLockScope lock;
        CKVR_ImageHandle* handle = KVR_OpenHandle(PathOf(name).GetText());
        char value[256] = {};
        const bool found = KVR_GetProperty(handle, key, value, sizeof value);
        KVR_CloseHandle(handle);
        return found ? value : "<none>";
    }
    // The small file the next delete takes (WriteSmallFiles wrote it).
    std::string NextToDelete() { return "D_" + std::to_string(m_nDeleted++) + ".kvr"; }
    // The small file's name before and after the next rename: it goes back and forth.
    std::pair<std::string, std::string> NextRename()
    {
        const bool back = m_nRenames++ % 2 == 1;
        return back ? std::pair{"R-renamed.kvr", "R.kvr"} : std::pair{"R.kvr", "R-renamed.kvr"};
    }
    // Small files for the deletes to come, written before anything is measured.
    void WriteSmallFiles(int deletes)
    {
        for (int i = 0; i < deletes; ++i)
            fs::copy_file(m_Small, m_Folder / ("D_" + std::to_string(m_nDeleted + i) + ".kvr"));
        SettleOnTheFolder();
    }
    // The fresh raw file under a name the program has never seen (its
    // settings and its pictures are known by name), listed by the browser.
    std::string RenameTheFreshFile()
    {
        const std::string from = FreshName(), to = "F_" + std::to_string(++m_nFreshNames) + ".kvr";
        fs::rename(m_Folder / from, m_Folder / to);
        m_Rotations[to] = m_Rotations[from];
        m_Turns[to] = m_Turns[from];
        m_Rotations.erase(from);
        m_Turns.erase(from);
        SettleOnTheFolder();
        return to;
    }
    void Turned(const std::string& name) { m_Turns[name] += 1; }
    // Every large file turns with a turn of all files selected.
    void TurnedAll()
    {
        for (auto& [name, rotation] : m_Rotations)
            m_Turns[name] += 1;
    }
    // Every change was made: the turns counted, the small files renamed or gone.
    void CheckTheChanges()
    {
        for (const auto& [name, rotation] : m_Rotations) {
            if (std::stoi(Property(name, "ROTATION")) != (rotation + 90 * m_Turns[name]) % 360)
                Fail("a turn was not made, or made twice");
        }
        for (int i = 0; i < m_nDeleted; ++i)
            if (fs::exists(m_Folder / ("D_" + std::to_string(i) + ".kvr")))
                Fail("a small file was not deleted");
        if (!fs::exists(m_Folder / (m_nRenames % 2 == 0 ? "R.kvr" : "R-renamed.kvr")))
            Fail("a rename was not made, or made twice");
    }

private:
    void WriteFiles()
    {
        fs::create_directories(m_Folder);
        SyntheticOptions large;
        large.size = SyntheticSize::Large;
        WriteSyntheticRaw(m_Folder / "A.kvr", large);
        fs::copy_file(m_Folder / "A.kvr", m_Folder / "B.kvr");
        fs::copy_file(m_Folder / "A.kvr", m_Folder / "F.kvr");
        SyntheticOptions mp48;
        mp48.size = SyntheticSize::Mp48;
        WriteSyntheticRaw(m_Folder / "H.kvr", mp48);
        WriteSyntheticRaw(m_Small, {});
        fs::copy_file(m_Small, m_Folder / "R.kvr");
    }
    std::string FreshName() const
    {
        return m_nFreshNames == 0 ? "F.kvr" : "F_" + std::to_string(m_nFreshNames) + ".kvr";
    }
    std::set<std::u16string> Files() const
    {
        std::set<std::u16string> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_Folder)) {
            if (entry.is_regular_file())
                files.insert(std::u16string(PathFromNative(entry.path().string()).View()));
        }
        return files;
    }
    // The browser lists the folder's files as they are now, and the program has settled.
    void SettleOnTheFolder()
    {
        Serve(
            [&] {
                std::vector<FString> listed;
                Main()->GetThumbPane()->GetAllPaths(&listed);
                std::set<std::u16string> names;
                for (const FString& path : listed)
                    names.insert(std::u16string(path.View()));
                return names == Files() && Settled();
            },
            "the browser did not list the folder");
    }

    TempDir m_Dir;
    fs::path m_Folder = m_Dir.Path() / "folder";
    fs::path m_Small = m_Dir.Path() / "small.kvr";
    BrowsedApp m_App;
    CReviewFrame* m_pFrame = nullptr;
    std::string m_Shown;
    PingWindow m_Pings;
    std::map<std::string, int> m_Rotations, m_Turns; // the large files' first rotation and turns since
    int m_nDeleted = 0, m_nRenames = 0, m_nFreshNames = 0;
};

Program& TheProgram()
{
    static Program program;
    return program;
}

struct Operation {
    const char* name;
    std::function<void(Program&)> ask;
};

void Command(CWnd* window, UINT id)
{
    window->SendMessage(WM_COMMAND, id, 0);
}

// The browser's turn of its selection. Where it runs a worker under a modal
// progress dialog, the dialog is served until it ends.
void TurnTheBrowserSelection(Program& program)
{
    if (pt::PendingModalScripts() == 0)
        pt::OnNextModal([](HWND dialog) { Serve([dialog] { return pt::ModalEnded(dialog); }, "the turn's dialog"); });
    Command(program.Main(), ID_EDIT_ROTATE_CW);
}

void TurnInTheBrowser(Program& program, const std::string& name)
{
    program.Select(name);
    TurnTheBrowserSelection(program);
    program.Turned(name);
}

void TurnAllInTheBrowser(Program& program)
{
    Command(program.Main(), ID_EDIT_SELECT_ALL_ITEMS);
    TurnTheBrowserSelection(program);
    program.TurnedAll();
}

// The dropper of the adjustment palette's colour panel pressed, a click on
// the middle of the picture, and the dropper let go.
void PickAGreyPoint(Program& program)
{
    CReviewFrame* frame = program.Frame();
    frame->SendMessage(WM_APP_GRAY_POINT_MODE, 1, 0);
    CReviewImageWnd& pane = program.View()->GetPane();
    CRect client;
    pane.GetClientRect(client);
    const CPoint middle = client.CenterPoint();
    pane.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(middle.x, middle.y));
    pane.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(middle.x, middle.y));
    frame->SendMessage(WM_APP_GRAY_POINT_MODE, 0, 0);
}

void TurnInTheReviewWindow(Program& program)
{
    Command(program.Frame(), ID_REVIEW_ROTATE_CW);
    program.Turned(program.Shown());
}

std::vector<Operation> RedevelopOperations()
{
    return {
        {"review_turn", TurnInTheReviewWindow},
        {"review_mark", [](Program& p) { Command(p.Frame(), ID_REVIEW_MARK); }},
        {"review_lock", [](Program& p) { Command(p.Frame(), ID_REVIEW_LOCK); }},
        {"review_settings", [](Program& p) { Command(p.Frame(), ID_REVIEW_WRITE_SETTINGS); }},
        {"review_white_balance",
         [](Program& p) {
             static int index = 0;
             const FString path = p.PathOf(p.Shown());
             p.Main()->SendMessage(WM_APP_WB_CHANGED, reinterpret_cast<WPARAM>(&path), index++ % 2);
         }},
        {"review_colour_mode",
         [](Program& p) {
             static int index = 0;
             const FString path = p.PathOf(p.Shown());
             p.Main()->SendMessage(WM_APP_COLORMODE_CHANGED, reinterpret_cast<WPARAM>(&path), index++ % 2);
         }},
        {"review_grey_point", PickAGreyPoint},
        {"browser_mark_shown",
         [](Program& p) {
             p.Select(p.Shown());
             Command(p.Main(), ID_EDIT_MARK);
         }},
        {"browser_mark_other",
         [](Program& p) {
             p.Select("B.kvr");
             Command(p.Main(), ID_EDIT_MARK);
         }},
        {"browser_lock_other",
         [](Program& p) {
             p.Select("B.kvr");
             Command(p.Main(), ID_EDIT_LOCK);
         }},
        {"browser_turn_shown", [](Program& p) { TurnInTheBrowser(p, p.Shown()); }},
        {"browser_turn_other", [](Program& p) { TurnInTheBrowser(p, "B.kvr"); }},
        {"browser_turn_selection", TurnAllInTheBrowser},
        {"browser_rename_other",
         [](Program& p) {
             const auto [from, to] = p.NextRename();
             p.Main()->RenameFiles({p.PathOf(from)}, {p.PathOf(to)}, FALSE);
         }},
        {"browser_delete_other", [](Program& p) { p.Main()->DeleteImages({p.PathOf(p.NextToDelete())}, FALSE); }},
    };
}

std::vector<Operation> FirstDevelopOperations()
{
    return {
        {"first_develop_review_turn", TurnInTheReviewWindow},
        {"first_develop_review_mark", [](Program& p) { Command(p.Frame(), ID_REVIEW_MARK); }},
        {"first_develop_browser_mark_shown",
         [](Program& p) {
             p.Select(p.Shown());
             Command(p.Main(), ID_EDIT_MARK);
         }},
        {"first_develop_review_grey_point", PickAGreyPoint},
        {"first_develop_browser_turn_selection", TurnAllInTheBrowser},
    };
}

// The pings of the waits from the start of one measure until the program has settled.
class Measure {
public:
    explicit Measure(Program& program) : m_Program(program), m_Pinger(program.Pings().GetSafeHwnd())
    {
        program.Pings().waits.clear();
        program.Pings().recording = true;
    }
    // The pings so far, once the program has settled, added to the waits.
    void SettleInto(std::vector<double>& waits)
    {
        Serve([&] { return m_Program.Settled(); }, "the change and the development");
        pt::Pump();
        m_Program.Pings().recording = false;
        waits.insert(waits.end(), m_Program.Pings().waits.begin(), m_Program.Pings().waits.end());
    }

private:
    Program& m_Program;
    const Pinger m_Pinger;
};

// Serves the program until its development holds the engine (or has ended);
// true when it holds it.
bool UntilTheDevelopmentHoldsTheEngine(Program& program)
{
    CReviewFormView* view = program.View();
    Serve([&] { return !view->Develop().IsWorkerRunning() || EngineIsHeld(); }, "the development's start");
    return view->Develop().IsWorkerRunning() != FALSE;
}

// Starts a development (another setting chosen), asks for the operation once
// the development holds the engine, and serves the program until it has
// settled; the pings of that time are the operation's. True when the
// operation was asked during the development.
bool AskDuringADevelopment(Program& program, const Operation* operation, std::vector<double>& waits)
{
    static bool automatic = false;
    automatic = !automatic;
    Measure measure(program);
    Command(program.Frame(), automatic ? ID_REVIEW_AUTOMATIC : ID_REVIEW_AS_SHOT);
    const bool during = UntilTheDevelopmentHoldsTheEngine(program);
    if (operation)
        operation->ask(program);
    measure.SettleInto(waits);
    return during;
}

// Opens the fresh raw file, asks for the operation once its first development
// holds the engine, and serves the program until it has settled; then shows A
// again (not measured).
bool AskDuringAFirstDevelopment(Program& program, const Operation* operation, std::vector<double>& waits)
{
    const std::string fresh = program.RenameTheFreshFile();
    bool during = false;
    {
        Measure measure(program);
        program.Open(fresh, false);
        during = UntilTheDevelopmentHoldsTheEngine(program);
        if (operation)
            operation->ask(program);
        measure.SettleInto(waits);
    }
    program.Open("A.kvr");
    return during;
}

struct Waits {
    std::map<std::string, std::vector<double>> of; // by operation
    std::vector<double> all, quiet;
    int during = 0;
    int asked = 0;

    void Add(const std::string& name, const std::vector<double>& mine, bool askedDuring)
    {
        of[name].insert(of[name].end(), mine.begin(), mine.end());
        all.insert(all.end(), mine.begin(), mine.end());
        during += askedDuring ? 1 : 0;
        ++asked;
    }
};

void Redevelops(Program& program, Waits& waits)
{
    const std::vector<Operation> operations = RedevelopOperations();
    program.WriteSmallFiles(kRedevelopAsks);
    for (int ask = 0; ask < kRedevelopAsks; ++ask) {
        for (size_t i = 0; i < operations.size(); ++i) {
            std::vector<double> mine;
            const bool during = AskDuringADevelopment(program, &operations[i], mine);
            waits.Add(operations[i].name, mine, during);
            // A development with no operation after every second one.
            if (i % 2 == 0)
                AskDuringADevelopment(program, nullptr, waits.quiet);
        }
    }
}

void FirstDevelopments(Program& program, Waits& waits)
{
    const std::vector<Operation> operations = FirstDevelopOperations();
    for (int ask = 0; ask < kFirstDevelopAsks; ++ask) {
        for (const Operation& operation : operations) {
            std::vector<double> mine;
            const bool during = AskDuringAFirstDevelopment(program, &operation, mine);
            waits.Add(operation.name, mine, during);
        }
        AskDuringAFirstDevelopment(program, nullptr, waits.of["first_develop_quiet"]);
    }
}

// H at Actual Size: its development at full size and the end of it, a turn
// after it and a turn during it.
void AtActualSize(Program& program, Waits& waits)
{
    program.Open("H.kvr");
    {
        std::vector<double> mine;
        Measure measure(program);
        Command(program.Frame(), ID_REVIEW_ACTUAL_SIZE);
        measure.SettleInto(mine);
        waits.Add("actual_size_develop", mine, false);
    }
    if (program.View()->GetZoomIndex() != CReviewImageWnd::kActualSizeStep)
        Fail("H is not shown at Actual Size");
    const Operation turn{"actual_size_turn_during_develop", TurnInTheReviewWindow};
    for (int ask = 0; ask < kActualSizeAsks; ++ask) {
        std::vector<double> developed, turned, turnedDuring;
        AskDuringADevelopment(program, nullptr, developed);
        waits.Add("actual_size_develop", developed, false);
        {
            Measure measure(program);
            TurnInTheReviewWindow(program);
            measure.SettleInto(turned);
        }
        waits.Add("actual_size_turn", turned, false);
        const bool during = AskDuringADevelopment(program, &turn, turnedDuring);
        waits.Add(turn.name, turnedDuring, during);
    }
    if (program.View()->GetZoomIndex() != CReviewImageWnd::kActualSizeStep)
        Fail("the turns did not keep Actual Size");
    program.Open("A.kvr");
}

void ReportGoals(benchmark::State& state, const Waits& waits)
{
    std::string missed;
    const auto check = [&](const std::string& name, const std::vector<double>& mine) {
        const double max = Percentile(mine, 1.0), p99 = Percentile(mine, 0.99);
        state.counters[name + "_gui_wait_max_ms"] = max;
        state.counters[name + "_gui_wait_p99_ms"] = p99;
        if (max > kGoalMaxMs || p99 > kGoalP99Ms) {
            char figures[64];
            std::snprintf(figures, sizeof figures, " (%.1f, %.1f)", max, p99);
            missed += " " + name + figures;
        }
    };
    for (const auto& [name, mine] : waits.of)
        check(name, mine);
    const double p99 = Percentile(waits.all, 0.99);
    const double quietP99 = Percentile(waits.quiet, 0.99);
    state.counters["gui_wait_max_ms"] = Percentile(waits.all, 1.0);
    state.counters["gui_wait_p99_ms"] = p99;
    if (Percentile(waits.all, 1.0) > kGoalMaxMs || p99 > kGoalP99Ms)
        missed += " overall";
    state.counters["quiet_gui_wait_max_ms"] = Percentile(waits.quiet, 1.0);
    state.counters["quiet_gui_wait_p99_ms"] = quietP99;
    state.counters["x_quiet_p99"] = quietP99 > 0 ? p99 / quietP99 : 0;
    std::fprintf(
        stderr, "ProgramFileChangesBench: goals (longest wait at most %.0f ms, 99th percentile at most %.0f ms) %s%s\n",
        kGoalMaxMs, kGoalP99Ms, missed.empty() ? "met" : "missed by (longest, 99th percentile):", missed.c_str());
}

void BM_WindowWaitsWhileFilesChangeDuringADevelopment(benchmark::State& state)
{
    const double loadBefore = LoadAverage();
    Program& program = TheProgram();
    Waits waits;
    const uint64_t windowWaits = CountEngineLockWindowWaits();
    for (auto _ : state) {
        const auto start = Clock::now();
        Redevelops(program, waits);
        FirstDevelopments(program, waits);
        AtActualSize(program, waits);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    program.CheckTheChanges();
    // Each time the window thread waited for the engine during the operations (none is the goal).
    const uint64_t waited = CountEngineLockWindowWaits() - windowWaits;
    state.counters["window_waits_for_the_engine"] = static_cast<double>(waited);
    g_bWindowWaited = waited > 0;
    ReportGoals(state, waits);
    state.counters["during_develops"] = waits.during;
    state.counters["asked"] = waits.asked;
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["load_average_before"] = loadBefore;
    state.counters["load_average_after"] = LoadAverage();
}
BENCHMARK(BM_WindowWaitsWhileFilesChangeDuringADevelopment)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace

// The benchmark fails when the window thread waited for the engine.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_bWindowWaited)
        std::fprintf(stderr, "ProgramFileChangesBench: the window thread waited for the engine\n");
    return g_bWindowWaited ? 1 : 0;
}
