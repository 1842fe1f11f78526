// What a mouse button held still costs: the program's application object
// started in this process on the X server of DISPLAY (xvfb-run), on the real
// clock, on a folder of the synthetic camera's raw files and camera JPEGs,
// driven through the server (XTEST) as a person's mouse drives it. Each case
// presses the left button on one of the windows that follow a held button
// (the exposure slider's thumb in the adjustment palette, the colour wheel,
// the navigator's frame, the review window's picture at 400 %, a thumbnail
// and the gap between thumbnails in the browser's grid, the grid's scroll
// bar, the browser's splitter) and holds it still for kHoldSeconds:
//   - "held_cpu_cores": the process's processor time over the wall time of
//     the hold (goal at most 0.02: a held, unmoving button costs nothing);
//   - "rest_cpu_cores": the same over as long a time just before, the
//     pointer resting on the same spot with no button held (the baseline).
// Each hold then moves the pointer where a drag would show (the thumbnail's
// press lets go where it was, since a move would drag the file away) and lets
// go; each run checks once that the press and the move reached the window
// meant (the slider's value, the wheel's densities, the frame, the picture's
// offset, the selection, the scroll position, the folder tree's width).
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/HeldButtonBench

#include <benchmark/benchmark.h>

#include "app/CLumitraBrowserApp.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "platform/afx/AfxExt.h"
#include "platform/testing/Display.h"
#include "review/controls/CColorWheel.h"
#include "shell/browser/CMiniImageWnd.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "review/palettes/CAdjustPalette.h"
#include "review/palettes/CPaletteToolAdjust.h"
#include "review/palettes/CPaletteToolColor.h"
#include "review/palettes/CPaletteToolNavi.h"
#include "review/pane/CReviewImageWnd.h"
#include "shell/app/AppFolders.h"
#include "shell/app/CLumitraApp.h"
#include "shell/app/CSplashWnd.h"
#include "shell/browser/CThumbFormView.h"
#include "shell/frame/CMainFrame.h"
#include "support/BuildTree.h"
#include "support/TestSupport.h"
#include "toolkit/controls/CTrackBarBase.h"
#include "TemporaryHome.h"
#include "ThumbnailFolder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
namespace pc = platform::core;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kHoldSeconds = 3.0;
constexpr milliseconds kPressHandled{500}; // the press reaches its window before the hold is timed
constexpr milliseconds kMoveShown{300};
constexpr double kGiveUpSeconds = 120;
// The review window's zoom: the synthetic camera's small picture is larger
// than the pane, so it pans and the navigator's frame is smaller than the
// picture.
constexpr double kZoom = 4.0;

double ProcessCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor time over wall time from the moment it is made to Cores().
class CpuMeter {
public:
    double Cores() const
    {
        const double wall = std::chrono::duration<double>(Clock::now() - m_wall).count();
        return wall > 0 ? (ProcessCpuSeconds() - m_cpu) / wall : 0;
    }

private:
    double m_cpu = ProcessCpuSeconds();
    Clock::time_point m_wall = Clock::now();
};

// A top-level window in front of the others, active.
void BringToFront(HWND window)
{
    ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetActiveWindow(window);
}

class HeldApp : public CLumitraBrowserApp {
public:
    CMainFrame* Frame() { return static_cast<CMainFrame*>(m_pMainWnd); }
};

// The program's own loop (CWinApp::Run) until done() holds; another thread
// that makes it hold posts to the main frame so that the loop looks again.
void RunProgramUntil(const std::function<bool()>& done)
{
    pc::RunLoop(done);
}

// The program's own loop for a while: a thread of the bench's wakes it at
// the end.
void RunProgramFor(milliseconds span, HWND wake)
{
    std::atomic<bool> over{false};
    std::thread timer([&] {
        std::this_thread::sleep_for(span);
        over = true;
        ::PostMessageW(wake, WM_NULL, 0, 0);
    });
    RunProgramUntil([&] { return over.load(); });
    timer.join();
}

template <typename Done>
bool ServeUntil(Done done, HWND wake)
{
    const auto start = Clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > kGiveUpSeconds)
            return false;
        RunProgramFor(milliseconds(20), wake);
    }
    return true;
}

// The program started once on the X server, on a folder with 30 raw files and
// 30 camera JPEGs, its thumbnails in and the start's splash screen gone.
class Program {
public:
    Program()
    {
        static benchhome::TemporaryHome home;
        if (const std::string why = pt::StartOnDisplay(false); !why.empty()) {
            m_Failure = why;
            return;
        }
        pc::UseVirtualClock(false); // the program's timers run as they do for a person
        m_Folder.emplace(30);
        SetAppProgramPath(testsupport::BuildTreeProgramPath());
        m_App.SetArguments({m_Folder->folder.string()});
        if (!m_App.InitInstance()) {
            m_Failure = "the program did not start";
            return;
        }
        if (!pt::WaitUntilExposed(Main()->GetSafeHwnd()) ||
            !ServeUntil([&] { return !Main()->GetThumbPane()->IsLoading(); }, Wake()) ||
            !ServeUntil([] { return CSplashWnd::GetSplashWnd() == nullptr; }, Wake())) {
            m_Failure = "the browser did not show the folder";
        }
    }
    const std::string& Failure() const { return m_Failure; }
    CMainFrame* Main() { return m_App.Frame(); }
    HWND Wake() { return Main()->GetSafeHwnd(); }
    CThumbFormView& Browser() { return *dynamic_cast<CThumbFormView*>(Main()->GetThumbPane()->GetPaneWnd()); }
    CTLM_ThumbnailWnd& Grid() { return Browser().GetGrid(); }

    // The browser alone, in front.
    bool ShowBrowser()
    {
        while (Main()->GetReviewFrameCount() > 0) {
            const int before = Main()->GetReviewFrameCount();
            Main()->GetReviewFrame(0)->GetFrameWnd()->PostMessage(WM_CLOSE);
            if (!ServeUntil([&] { return Main()->GetReviewFrameCount() < before; }, Wake()))
                return false;
        }
        BringToFront(Main()->GetSafeHwnd());
        Grid().ScrollTo(0);
        RunProgramFor(milliseconds(300), Wake());
        return true;
    }
    // A review window on the first raw file at kZoom, developed, with its
    // adjustment palette (the navigator's panel expanded too).
    CReviewFrame* ShowReviewWindow()
    {
        if (Main()->GetReviewFrameCount() == 0) {
            GetLumitraApp()->GetSettings()->m_dwPaletteState |= 1u << CAdjustPalette::kNavigatorPanel;
            Main()->OpenImage(PathFromNative((m_Folder->folder / "KVR_1000.kvr").string()), FALSE);
        }
        auto* frame = dynamic_cast<CReviewFrame*>(Main()->GetReviewFrame(0)->GetFrameWnd());
        CReviewFormView* view = frame->GetView();
        if (!ServeUntil([&] { return Developed(view); }, Wake()))
            return nullptr;
        if (view->GetPane().GetZoom() != kZoom) {
            view->SetZoomIndex(CReviewImageWnd::kActualSizeStep + int(kZoom) - 1);
            if (!ServeUntil([&] { return Developed(view); }, Wake()))
                return nullptr;
        }
        if (!CAdjustPalette::GetInstance())
            frame->ToggleAdjustPalette();
        BringToFront(frame->GetSafeHwnd());
        RunProgramFor(milliseconds(500), Wake());
        return CAdjustPalette::GetInstance() ? frame : nullptr;
    }

private:
    static bool Developed(CReviewFormView* view)
    {
        return view->IsImageReady() && !view->Develop().IsWorkerRunning() && !view->Develop().HasParkedRequest();
    }

    std::string m_Failure;
    std::optional<benchfolder::ThumbnailFolder> m_Folder;
    HeldApp m_App;
};

Program& TheProgram()
{
    static Program* program = new Program; // lives until the process ends, as the program's windows do
    return *program;
}

// Where a case presses: a window and a screen point on it, and how far the
// pointer then moves with the button held (nothing: let go where pressed).
struct Press {
    HWND window = nullptr;
    POINT screen{};
    SIZE move{};
};

POINT ScreenPoint(const CWnd& window, POINT client)
{
    window.ClientToScreen(&client);
    return client;
}

struct Figures {
    double rest = 0;
    double held = 0;
};

// The pointer rests on the point for the hold's time, then a person presses
// the left button there, holds it still for kHoldSeconds, moves it by the
// press's move and lets go; the program's loop runs throughout.
Figures HoldStill(const Press& press, HWND wake)
{
    Figures figures;
    pt::MovePointerOnServer(press.screen);
    RunProgramFor(kPressHandled, wake);
    const CpuMeter rest;
    RunProgramFor(milliseconds(int(kHoldSeconds * 1000)), wake);
    figures.rest = rest.Cores();

    std::atomic<bool> released{false};
    std::thread person([&] {
        pt::SetLeftButtonOnServer(true);
        std::this_thread::sleep_for(kPressHandled);
        const CpuMeter held;
        std::this_thread::sleep_for(milliseconds(int(kHoldSeconds * 1000)));
        figures.held = held.Cores();
        if (press.move.cx != 0 || press.move.cy != 0) {
            pt::MovePointerOnServer({press.screen.x + press.move.cx, press.screen.y + press.move.cy});
            std::this_thread::sleep_for(kMoveShown);
        }
        pt::SetLeftButtonOnServer(false);
        released = true;
        ::PostMessageW(wake, WM_NULL, 0, 0);
    });
    RunProgramUntil([&] { return released.load(); });
    person.join();
    RunProgramFor(kMoveShown, wake);
    return figures;
}

// A case: where it presses (null window: the program cannot show it), and
// whether what the press did shows, given what aim() saw before it.
struct Case {
    std::function<Press()> aim;
    std::function<bool()> reached;
};

void RunCase(benchmark::State& state, const std::function<Case()>& prepare)
{
    Program& program = TheProgram();
    if (!program.Failure().empty()) {
        state.SkipWithError(program.Failure().c_str());
        return;
    }
    bool checked = false;
    Figures sum;
    int holds = 0;
    for (auto _ : state) {
        const Case c = prepare();
        const Press press = c.aim ? c.aim() : Press{};
        if (!press.window || ::WindowFromPoint(press.screen) != press.window) {
            state.SkipWithError("the window to press is not on the screen there");
            return;
        }
        const Figures figures = HoldStill(press, program.Wake());
        if (!checked && !c.reached()) {
            state.SkipWithError("the press did not reach the window meant");
            return;
        }
        checked = true;
        state.SetIterationTime(kHoldSeconds);
        sum.rest += figures.rest;
        sum.held += figures.held;
        ++holds;
    }
    state.counters["held_cpu_cores"] = sum.held / holds;
    state.counters["rest_cpu_cores"] = sum.rest / holds;
}

// ---- The review window and its adjustment palette -------------------------------------------

// The exposure slider's thumb, then a move along the bar: the value follows.
void HeldExposureThumb(benchmark::State& state)
{
    RunCase(state, [] {
        Case c;
        CReviewFrame* frame = TheProgram().ShowReviewWindow();
        CAdjustPalette* palette = CAdjustPalette::GetInstance();
        CPaletteToolBase* tone = palette ? palette->GetPanel(CAdjustPalette::kTonePanel) : nullptr;
        auto* slider =
            tone ? dynamic_cast<CTrackBarBase*>(tone->GetDlgItem(CPaletteToolAdjust::kFirstSliderId)) : nullptr;
        if (!frame || !slider)
            return c;
        auto before = std::make_shared<int>(slider->GetPos());
        c.aim = [slider] {
            return Press{slider->GetSafeHwnd(), ScreenPoint(*slider, slider->GetThumbRect().CenterPoint()), {20, 0}};
        };
        c.reached = [slider, before] { return slider->GetPos() != *before; };
        return c;
    });
}
BENCHMARK(HeldExposureThumb)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The colour panel's wheel, inside its round field: the press and the move set densities.
void HeldColourWheel(benchmark::State& state)
{
    RunCase(state, [] {
        Case c;
        CAdjustPalette* palette = TheProgram().ShowReviewWindow() ? CAdjustPalette::GetInstance() : nullptr;
        auto* panel =
            palette ? dynamic_cast<CPaletteToolColor*>(palette->GetPanel(CAdjustPalette::kColorPanel)) : nullptr;
        if (!panel)
            return c;
        CColorWheel* wheel = &panel->Wheel();
        const int neutral[3] = {0, 0, 0};
        wheel->SetCMY(neutral); // each repetition's press changes it anew
        auto before = std::make_shared<std::array<int, 3>>(std::array<int, 3>{0, 0, 0});
        c.aim = [wheel] {
            CRect client;
            wheel->GetClientRect(client);
            return Press{wheel->GetSafeHwnd(), ScreenPoint(*wheel, client.CenterPoint() + CPoint(12, 0)), {0, 8}};
        };
        c.reached = [wheel, before] {
            const int* now = wheel->GetCMY();
            return std::array<int, 3>{now[0], now[1], now[2]} != *before;
        };
        return c;
    });
}
BENCHMARK(HeldColourWheel)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The navigator's frame of the part shown, then a move: the frame follows.
void HeldNavigatorFrame(benchmark::State& state)
{
    RunCase(state, [] {
        Case c;
        CAdjustPalette* palette = TheProgram().ShowReviewWindow() ? CAdjustPalette::GetInstance() : nullptr;
        auto* panel =
            palette ? dynamic_cast<CPaletteToolNavi*>(palette->GetPanel(CAdjustPalette::kNavigatorPanel)) : nullptr;
        if (!panel || !panel->GetPicture().IsWindowVisible())
            return c;
        const CMiniImageWnd* mini = &panel->GetPicture();
        auto before = std::make_shared<CRect>(mini->GetTrackerRect());
        c.aim = [mini] {
            return Press{mini->GetSafeHwnd(), ScreenPoint(*mini, mini->GetTrackerRect().CenterPoint()), {4, 3}};
        };
        c.reached = [mini, before] { return mini->GetTrackerRect() != *before; };
        return c;
    });
}
BENCHMARK(HeldNavigatorFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The picture at 400 % in the review window, then a move: it pans.
void HeldPannedPicture(benchmark::State& state)
{
    RunCase(state, [] {
        Case c;
        CReviewFrame* frame = TheProgram().ShowReviewWindow();
        if (!frame)
            return c;
        CReviewImageWnd* pane = &frame->GetView()->GetPane();
        auto before = std::make_shared<FDoublePoint>(pane->GetOffset());
        c.aim = [pane] {
            CRect client;
            pane->GetClientRect(client);
            return Press{pane->GetSafeHwnd(), ScreenPoint(*pane, client.CenterPoint()), {-20, -10}};
        };
        c.reached = [pane, before] { return pane->GetOffset().x != before->x; };
        return c;
    });
}
BENCHMARK(HeldPannedPicture)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// ---- The browser -------------------------------------------------------------------------------

// The third thumbnail's picture, let go where pressed: it is the one selected.
void HeldThumbnail(benchmark::State& state)
{
    RunCase(state, [] {
        Case c;
        if (!TheProgram().ShowBrowser())
            return c;
        CTLM_ThumbnailWnd* grid = &TheProgram().Grid();
        c.aim = [grid] {
            return Press{grid->GetSafeHwnd(), ScreenPoint(*grid, grid->GetItemPictRect(2).CenterPoint()), {}};
        };
        c.reached = [grid] { return grid->GetSelectedCount() == 1 && grid->GetAnchor() == 2; };
        return c;
    });
}
BENCHMARK(HeldThumbnail)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The gap between the first two thumbnails: the press there leaves no anchor.
void HeldEmptyGrid(benchmark::State& state)
{
    RunCase(state, [] {
        Case c;
        if (!TheProgram().ShowBrowser())
            return c;
        CTLM_ThumbnailWnd* grid = &TheProgram().Grid();
        grid->SendMessage(
            WM_LBUTTONDOWN, 0,
            MAKELPARAM(grid->GetItemPictRect(0).CenterPoint().x, grid->GetItemPictRect(0).CenterPoint().y));
        grid->SendMessage(WM_LBUTTONUP, 0, 0); // an anchor for the press to clear
        c.aim = [grid] {
            const CRect first = grid->GetItemOrigin(0), second = grid->GetItemOrigin(1);
            return Press{
                grid->GetSafeHwnd(), ScreenPoint(*grid, {(first.right + second.left) / 2, first.top + 20}), {}};
        };
        c.reached = [grid] { return grid->GetAnchor() == -1; };
        return c;
    });
}
BENCHMARK(HeldEmptyGrid)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The grid's scroll bar's thumb, then a move down: the grid scrolls.
void HeldGridScrollBar(benchmark::State& state)
{
    RunCase(state, [] {
        Case c;
        if (!TheProgram().ShowBrowser())
            return c;
        CTLM_ThumbnailWnd* grid = &TheProgram().Grid();
        CScrollBarBase* bar = &grid->GetScrollBar();
        if (!bar->IsWindowVisible() || bar->GetThumbRect().IsRectEmpty())
            return c;
        c.aim = [bar] {
            return Press{bar->GetSafeHwnd(), ScreenPoint(*bar, bar->GetThumbRect().CenterPoint()), {0, 40}};
        };
        c.reached = [grid] { return grid->GetFirstVisible() > 0; };
        return c;
    });
}
BENCHMARK(HeldGridScrollBar)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The splitter's bar between the folder tree and the grid, then a move right:
// the tree gets wider.
void HeldSplitter(benchmark::State& state)
{
    RunCase(state, [] {
        Case c;
        if (!TheProgram().ShowBrowser())
            return c;
        auto* splitter = dynamic_cast<CSplitterWnd*>(TheProgram().Browser().GetParent());
        CWnd* tree = splitter ? splitter->GetPane(0, 0) : nullptr;
        if (!tree)
            return c;
        CRect treeRect;
        tree->GetWindowRect(treeRect);
        auto before = std::make_shared<int>(treeRect.Width());
        c.aim = [splitter, tree] {
            CRect treeNow, browser;
            tree->GetWindowRect(treeNow);
            TheProgram().Browser().GetWindowRect(browser);
            // The bar lies between the two panes' borders.
            return Press{
                splitter->GetSafeHwnd(), POINT{(treeNow.right + browser.left) / 2, treeNow.CenterPoint().y}, {30, 0}};
        };
        c.reached = [tree, before] {
            CRect now;
            tree->GetWindowRect(now);
            return now.Width() != *before;
        };
        return c;
    });
}
BENCHMARK(HeldSplitter)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
