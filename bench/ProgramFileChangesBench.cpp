// How long the program's window thread leaves the user waiting when files are
// changed while a review window develops: the program's application object
// started in this process on the offscreen platform (headless, as the other
// program benchmarks start it) on a folder with two of the synthetic camera's
// 4704 x 3136 raw files, A shown in a review window and B beside it, and a
// small raw file to rename (back and forth) and small ones to delete (written
// before each iteration). The band runner works on two threads, as on
// a two-core machine, so that a development lasts long enough to meet the
// change.
//
// Each iteration asks for every operation 5 times, each while the review
// window develops (another setting chosen starts it, and the operation comes
// once the development holds the engine): from the review window on A (turn,
// mark, lock, settings, white balance and colour mode written into the file)
// and from the browser on A and on B (mark, lock, turn) and on the small files
// (rename, delete). The program is served until the change is made and the
// development has ended. Every 20 ms another thread posts the window thread a
// ping (WindowPings.h); "<operation>_gui_wait_max_ms" and "_p99_ms" are taken
// over the pings from each ask until the program has settled,
// "gui_wait_max_ms" and "gui_wait_p99_ms" over all of them, and
// "quiet_gui_wait_max_ms" and "quiet_gui_wait_p99_ms" over developments
// started the same way with no operation, in the same run ("x_quiet_p99":
// the first p99 over the second). "during_develops" counts the operations
// asked while the development held the engine.
//
// The run checks once, at its end, that every change was made: A and B turned
// as often as asked, the small file under its last name, the others gone.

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

constexpr int kAsksPerOperation = 5;
constexpr unsigned kBandThreads = 2;
constexpr double kGiveUpSeconds = 300;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "ProgramFileChangesBench: %s\n", what);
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
        Main()->OpenImage(PathOf("A.kvr"), FALSE);
        IReviewFrame* opened = Main()->GetReviewFrameCount() > 0 ? Main()->GetReviewFrame(0) : nullptr;
        m_pFrame = opened ? dynamic_cast<CReviewFrame*>(opened->GetFrameWnd()) : nullptr;
        if (!m_pFrame)
            Fail("no review window");
        Serve([&] { return Settled(); }, "A was not developed");
        if (!m_Pings.CreateEx(0, u"Ping", u"", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0))
            Fail("no ping window");
        m_nRotationA = std::stoi(Property("A.kvr", "ROTATION"));
        m_nRotationB = std::stoi(Property("B.kvr", "ROTATION"));
    }

    CMainFrame* Main() { return m_App.Frame(); }
    CReviewFrame* Frame() { return m_pFrame; }
    PingWindow& Pings() { return m_Pings; }
    FString PathOf(const std::string& name) const { return PathFromNative((m_Folder / name).string()); }
    // The review window shows its developed picture, the browser rests and no change is under way.
    bool Settled()
    {
        CReviewFormView* view = m_pFrame ? m_pFrame->GetView() : nullptr;
        return view && !m_pFrame->HasPendingImage() && view->IsImageReady() && !view->Develop().IsWorkerRunning() &&
               !view->Develop().HasParkedRequest() && !AreFileChangesUnderWay() && !Main()->IsThumbnailLoading();
    }
    // The browser's selection is the file alone, as a click on its picture makes it.
    void Select(const std::string& name)
    {
        auto* browser = dynamic_cast<CThumbFormView*>(Main()->GetThumbPane()->GetPaneWnd());
        if (!browser || !ClickGridPicture(*browser, name))
            Fail("the browser does not list the file");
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
    // The small file the next delete takes (PrepareIteration wrote it).
    std::string NextToDelete() { return "D_" + std::to_string(m_nDeleted++) + ".kvr"; }
    // The small file's name before and after the next rename: it goes back and forth.
    std::pair<std::string, std::string> NextRename()
    {
        const bool back = m_nRenames++ % 2 == 1;
        return back ? std::pair{"R-renamed.kvr", "R.kvr"} : std::pair{"R.kvr", "R-renamed.kvr"};
    }
    // Small files for the iteration's deletes, written before anything is
    // measured, and the browser settled on them.
    void PrepareIteration(int deletes)
    {
        for (int i = 0; i < deletes; ++i)
            fs::copy_file(m_Small, m_Folder / ("D_" + std::to_string(m_nDeleted + i) + ".kvr"));
        Serve(
            [&] {
                std::vector<FString> listed;
                Main()->GetThumbPane()->GetAllPaths(&listed);
                return static_cast<int>(listed.size()) == CountFiles() && Settled();
            },
            "the browser did not list the folder");
    }
    void Turned(bool shown) { (shown ? m_nTurnsA : m_nTurnsB) += 1; }
    // Every change was made: the turns counted, the small files renamed or gone.
    void CheckTheChanges()
    {
        if (std::stoi(Property("A.kvr", "ROTATION")) != (m_nRotationA + 90 * m_nTurnsA) % 360 ||
            std::stoi(Property("B.kvr", "ROTATION")) != (m_nRotationB + 90 * m_nTurnsB) % 360)
            Fail("a turn was not made, or made twice");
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
        WriteSyntheticRaw(m_Small, {});
        fs::copy_file(m_Small, m_Folder / "R.kvr");
    }

    TempDir m_Dir;
    fs::path m_Folder = m_Dir.Path() / "folder";
    BrowsedApp m_App;
    CReviewFrame* m_pFrame = nullptr;
    PingWindow m_Pings;
    int CountFiles() const
    {
        int count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_Folder))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }

    fs::path m_Small = m_Dir.Path() / "small.kvr";
    int m_nRotationA = 0, m_nRotationB = 0, m_nTurnsA = 0, m_nTurnsB = 0, m_nDeleted = 0, m_nRenames = 0;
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

// The browser's turn runs its worker under a modal progress dialog, which is
// served until it ends.
void TurnInTheBrowser(Program& program, const std::string& name)
{
    program.Select(name);
    pt::OnNextModal([](HWND dialog) { Serve([dialog] { return pt::ModalEnded(dialog); }, "the turn's dialog"); });
    Command(program.Main(), ID_EDIT_ROTATE_CW);
    program.Turned(name == "A.kvr");
}

std::vector<Operation> Operations()
{
    return {
        {"review_turn",
         [](Program& p) {
             Command(p.Frame(), ID_REVIEW_ROTATE_CW);
             p.Turned(true);
         }},
        {"review_mark", [](Program& p) { Command(p.Frame(), ID_REVIEW_MARK); }},
        {"review_lock", [](Program& p) { Command(p.Frame(), ID_REVIEW_LOCK); }},
        {"review_settings", [](Program& p) { Command(p.Frame(), ID_REVIEW_WRITE_SETTINGS); }},
        {"review_white_balance",
         [](Program& p) {
             static int index = 0;
             const FString path = p.PathOf("A.kvr");
             p.Main()->SendMessage(WM_APP_WB_CHANGED, reinterpret_cast<WPARAM>(&path), index++ % 2);
         }},
        {"review_colour_mode",
         [](Program& p) {
             static int index = 0;
             const FString path = p.PathOf("A.kvr");
             p.Main()->SendMessage(WM_APP_COLORMODE_CHANGED, reinterpret_cast<WPARAM>(&path), index++ % 2);
         }},
        {"browser_mark_shown",
         [](Program& p) {
             p.Select("A.kvr");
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
        {"browser_turn_shown", [](Program& p) { TurnInTheBrowser(p, "A.kvr"); }},
        {"browser_turn_other", [](Program& p) { TurnInTheBrowser(p, "B.kvr"); }},
        {"browser_rename_other",
         [](Program& p) {
             const auto [from, to] = p.NextRename();
             p.Main()->RenameFiles({p.PathOf(from)}, {p.PathOf(to)}, FALSE);
         }},
        {"browser_delete_other", [](Program& p) { p.Main()->DeleteImages({p.PathOf(p.NextToDelete())}, FALSE); }},
    };
}

// Starts a development (another setting chosen), asks for the operation once
// the development holds the engine, and serves the program until it has
// settled; the pings of that time are the operation's. True when the
// operation was asked during the development.
bool AskDuringADevelopment(Program& program, const Operation* operation, std::vector<double>& waits)
{
    static bool automatic = false;
    automatic = !automatic;
    PingWindow& pings = program.Pings();
    pings.waits.clear();
    pings.recording = true;
    bool during = false;
    {
        const Pinger pinger(pings.GetSafeHwnd());
        Command(program.Frame(), automatic ? ID_REVIEW_AUTOMATIC : ID_REVIEW_AS_SHOT);
        CReviewFormView* view = program.Frame()->GetView();
        Serve([&] { return !view->Develop().IsWorkerRunning() || EngineIsHeld(); }, "the development's start");
        during = view->Develop().IsWorkerRunning();
        if (operation)
            operation->ask(program);
        Serve([&] { return program.Settled(); }, "the change and the development");
        pt::Pump();
    }
    pings.recording = false;
    waits.insert(waits.end(), pings.waits.begin(), pings.waits.end());
    return during;
}

void BM_WindowWaitsWhileFilesChangeDuringADevelopment(benchmark::State& state)
{
    Program& program = TheProgram();
    const std::vector<Operation> operations = Operations();
    std::map<std::string, std::vector<double>> waits;
    std::vector<double> all, quiet;
    int during = 0;
    const uint64_t windowWaits = CountEngineLockWindowWaits();
    for (auto _ : state) {
        program.PrepareIteration(kAsksPerOperation);
        const auto start = Clock::now();
        for (int ask = 0; ask < kAsksPerOperation; ++ask) {
            for (size_t i = 0; i < operations.size(); ++i) {
                std::vector<double>& mine = waits[operations[i].name];
                const size_t before = mine.size();
                during += AskDuringADevelopment(program, &operations[i], mine) ? 1 : 0;
                all.insert(all.end(), mine.begin() + static_cast<std::ptrdiff_t>(before), mine.end());
                // A development with no operation after every second one.
                if (i % 2 == 0)
                    AskDuringADevelopment(program, nullptr, quiet);
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Each time the window thread waited for the engine during the operations (none is the goal).
    state.counters["window_waits_for_the_engine"] = static_cast<double>(CountEngineLockWindowWaits() - windowWaits);
    program.CheckTheChanges();
    for (const auto& [name, mine] : waits) {
        state.counters[name + "_gui_wait_max_ms"] = Percentile(mine, 1.0);
        state.counters[name + "_gui_wait_p99_ms"] = Percentile(mine, 0.99);
    }
    const double p99 = Percentile(all, 0.99);
    const double quietP99 = Percentile(quiet, 0.99);
    state.counters["gui_wait_max_ms"] = Percentile(all, 1.0);
    state.counters["gui_wait_p99_ms"] = p99;
    state.counters["quiet_gui_wait_max_ms"] = Percentile(quiet, 1.0);
    state.counters["quiet_gui_wait_p99_ms"] = quietP99;
    state.counters["x_quiet_p99"] = quietP99 > 0 ? p99 / quietP99 : 0;
    state.counters["during_develops"] = during;
    state.counters["asked"] = static_cast<double>(operations.size() * kAsksPerOperation * state.iterations());
    state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_WindowWaitsWhileFilesChangeDuringADevelopment)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
