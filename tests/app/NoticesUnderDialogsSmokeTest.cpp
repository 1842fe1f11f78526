// The program on an X server (and again under a window manager) while the
// person answers a modal dialog and something happens meanwhile that the
// program has to tell: each modal dialog the program has, its own and the
// common ones, opened from a review window, meets each kind of notice that can
// arrive under it. A second start hands over a file that is missing (the
// hand-over's listener), the review window's picture is replaced by a file
// that cannot be developed (the develop worker's result) and the picture of a
// second review window is removed (the folder's watch and its timer). A
// message comes in front of the dialog and takes the keyboard, or waits until
// the dialog is answered; the person answers everything with Escape alone, the
// dialog gets the keyboard back after each message, and the program then
// answers again, with no dialog left and the windows enabled.
#include "engine/colour/TransformColor.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "output/print/CTLM_PrintDlg.h"
#include "output/print/CTLM_PrintOptionHeadDlg.h"
#include "platform/afx/AfxPrinters.h"
#include "platform/core/Core.h"
#include "platform/core/UiServices.h"
#include "platform/testing/CommonDialogs.h"
#include "platform/testing/Display.h"
#include "platform/testing/ProgramLoop.h"
#include "platform/testing/PumpUntil.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "review/palettes/CAdjustPalette.h"
#include "review/palettes/CPaletteToolSetting.h"
#include "shell/app/AppFolders.h"
#include "shell/browser/CThumbFormView.h"
#include "shell/frame/MainFrameMenu.h"
#include "support/BrowserApp.h"
#include "support/BrowserFolder.h"
#include "support/BuildTree.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#if !defined(LUMITRA_PROGRAM)
#define LUMITRA_PROGRAM ""
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace std::chrono_literals;
using Seen = pt::ModalDialogWatch::Seen;
using testsupport::BrowserApp;

constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kControl = 0xffe3;
using pt::kPatience;

// The person's hand on the GUI thread: the person's thread asks it to click a
// control of a dialog it sees, or a button of the common dialog it answers,
// or to look at the dialogs once the messages posted before are handled.
class Hand : public CWnd {
public:
    static constexpr UINT kClick = WM_APP + 1;        // wParam: the control, lParam: the dialog
    static constexpr UINT kTickAndClick = WM_APP + 2; // a check box: ticked, then clicked
    static constexpr UINT kClickCommon = WM_APP + 3;  // wParam: the index of the button's text
    static constexpr UINT kLook = WM_APP + 4;         // lParam: a new promise of what is seen, kept here
    std::vector<std::u16string> commonButtons;
    pt::ModalDialogWatch* watch = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const auto dialog = reinterpret_cast<HWND>(lParam);
        const int id = static_cast<int>(wParam);
        switch (message) {
        case kTickAndClick:
            ::SendMessageW(::GetDlgItem(dialog, id), BM_SETCHECK, BST_CHECKED, 0);
            [[fallthrough]];
        case kClick:
            ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
            return 0;
        case kClickCommon:
            pt::PressCommonDialogButton(commonButtons.at(wParam));
            return 0;
        case kLook: {
            const std::unique_ptr<std::promise<Seen>> look(reinterpret_cast<std::promise<Seen>*>(lParam));
            look->set_value(watch ? watch->Look() : Seen{});
            return 0;
        }
        default:
            return CWnd::WindowProc(message, wParam, lParam);
        }
    }
};

// A second start of the program with the file, waited for (as a person's
// second start from a file manager ends).
bool StartAgainWith(const fs::path& file)
{
    const std::string program = LUMITRA_PROGRAM, embedding = "-Embedding", path = file.string();
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(embedding.c_str()),
                          const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    if (pt::SleepUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }))
        return true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

// The screenshots of a run, named for the run with or without a window manager.
std::string ShotName(const std::string& name)
{
    return name + (pt::WindowManagerRunning() ? "-wm.png" : ".png");
}

// A name as a word of a file name or a test's name.
std::string Slug(std::string name)
{
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// A click of the left button at a point of the screen, as the person's hand
// gives it (XTEST). Any thread.
void ClickOnServer(POINT screen)
{
    pt::MovePointerOnServer(screen);
    pt::SetLeftButtonOnServer(true);
    pt::SetLeftButtonOnServer(false);
}

// The person at the screen, on a thread of its own: sees what the watch sees,
// presses keys on the X server and does what another program does to the
// folder. What went wrong is kept, and a dialog that takes no key is closed
// with the window manager's close, as the person had to, so the run goes on.
class Person {
public:
    Person(pt::ModalDialogWatch& watch, HWND hand, std::string dialog)
        : m_watch(watch), m_hand(hand), m_dialog(std::move(dialog))
    {
    }

    // Waits until what the person sees holds.
    std::optional<Seen> WaitFor(const std::function<bool(const Seen&)>& holds,
                                std::chrono::milliseconds limit = kPatience)
    {
        std::optional<Seen> seen;
        (void)pt::SleepUntil(
            [&] {
                if (const Seen now = m_watch.Now(); holds(now))
                    seen = now;
                return seen.has_value();
            },
            limit);
        return seen;
    }
    // What the GUI thread sees once it has handled every message posted
    // before, and then those that they posted in turn (a click's command, a
    // dialog's first layout), so that what was already asked for has
    // happened; nothing when it does not answer.
    std::optional<Seen> LookOnceIdle()
    {
        std::optional<Seen> seen;
        for (int round = 0; round < 2; ++round) {
            auto look = std::make_unique<std::promise<Seen>>();
            std::future<Seen> answer = look->get_future();
            if (!::PostMessageW(m_hand, Hand::kLook, 0, reinterpret_cast<LPARAM>(look.get())))
                return std::nullopt;
            (void)look.release(); // the hand's now
            if (answer.wait_for(kPatience) != std::future_status::ready)
                return std::nullopt;
            seen = answer.get();
        }
        return seen;
    }
    // The innermost dialog at that depth, on the screen and still there once
    // what was asked for before has happened (a progress dialog that comes
    // and goes over it first).
    std::optional<Seen> Settled(int depth, bool common, std::chrono::milliseconds limit = kPatience)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        const auto up = [&](const Seen& s) { return s.depth == depth && s.common == common && s.shown && s.onServer; };
        while (std::chrono::steady_clock::now() < end) {
            const std::optional<Seen> seen = WaitFor(
                up, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
            if (!seen)
                break;
            if (const std::optional<Seen> idle = LookOnceIdle(); idle && up(*idle) && idle->onServer == seen->onServer)
                return idle;
        }
        Fail("no " + m_dialog + " came up at depth " + std::to_string(depth));
        return std::nullopt;
    }
    void Click(const Seen& dialog, int control, bool tick = false)
    {
        ::PostMessageW(m_hand, tick ? Hand::kTickAndClick : Hand::kClick, static_cast<WPARAM>(control),
                       reinterpret_cast<LPARAM>(dialog.dialog));
    }
    void ClickCommonButton(std::size_t text) { ::PostMessageW(m_hand, Hand::kClickCommon, text, 0); }

    // A message that came over the dialog (or, without one, once none runs):
    // it lies in front of the dialog, has the keyboard and takes Escape, after
    // which the dialog has the keyboard again.
    void AnswerMessageOver(const Seen& dialog, const std::string& notice, const std::string& shot)
    {
        const std::optional<Seen> message =
            WaitFor([&](const Seen& s) { return s.depth == dialog.depth + 1 && s.shown && s.onServer; });
        if (!message) {
            Fail(notice + ": no message came");
            return;
        }
        // Framed and stacked by a window manager, and given the keyboard.
        const auto above = [&] { return !dialog.onServer || pt::AboveOnServer(message->onServer, dialog.onServer); };
        if (!pt::SleepUntil(above))
            Fail(notice + ": the message lies under the " + m_dialog);
        if (!WaitFor([](const Seen& s) { return s.hasTheKeyboard; }))
            Fail(notice + ": the message has no keyboard");
        if (!shot.empty()) {
            m_watch.Shoot(shot);
            (void)pt::SleepUntil([&] { return !m_watch.Shooting(); });
        }
        pt::PressKeyOnServer(kEscape);
        if (!WaitFor([&](const Seen& s) { return s.depth == dialog.depth && s.onServer == dialog.onServer; })) {
            Fail(notice + ": the message took no Escape");
            Free(dialog);
            return;
        }
        if (dialog.onServer && !WaitFor([](const Seen& s) { return s.hasTheKeyboard; }))
            Fail(notice + ": the " + m_dialog + " did not get the keyboard back");
    }
    // The person turned to a window the dialog holds (a window manager raises
    // it over the dialog), or closed it: the dialog lies in front of it again,
    // with the keyboard, once the window manager has done its part.
    void ExpectInFrontOf(const Seen& dialog, std::uint32_t window, const std::string& windowName,
                         const std::string& after)
    {
        (void)pt::WaitForWindowManager();
        if (!pt::SleepUntil([&] { return pt::AboveOnServer(dialog.onServer, window); }))
            Fail("after " + after + " the " + m_dialog + " lies under the " + windowName);
        if (!WaitFor([](const Seen& s) { return s.hasTheKeyboard; }))
            Fail("after " + after + " the " + m_dialog + " has no keyboard");
    }
    // Nothing came over the dialog once the GUI thread has handled what the
    // notice brought before: the notice waits.
    void ExpectNothingOver(const Seen& dialog, const std::string& notice)
    {
        const std::optional<Seen> idle = LookOnceIdle();
        if (!idle || idle->depth != dialog.depth || idle->onServer != dialog.onServer) {
            Fail(notice + ": a message came while the " + m_dialog + " ran");
            Free(dialog);
        }
    }
    // A dialog of Qt's own opened inside a common dialog (a colour from the
    // font dialog), which the program does not count as a dialog of its own.
    void OpenedInsideACommonDialog() { ++m_insideCommonDialogs; }
    // Escape on each dialog down from the innermost one, which is at that
    // depth: each has the keyboard and ends.
    void EscapeFrom(int depth)
    {
        for (int i = 0; i < depth + m_insideCommonDialogs; ++i) {
            const std::optional<Seen> answered = WaitFor([](const Seen& s) { return s.hasTheKeyboard; });
            if (!answered) {
                Fail("the " + m_dialog + " or a dialog it opened has no keyboard");
                Free(Seen{m_watch.Now().depth - 1});
                continue;
            }
            pt::PressKeyOnServer(kEscape);
            // Gone, or another dialog in its place (a message that waited for it).
            if (!WaitFor(
                    [&](const Seen& s) { return s.depth < answered->depth || s.onServer != answered->onServer; })) {
                Fail("the " + m_dialog + " or a dialog it opened took no Escape");
                Free(Seen{answered->depth - 1});
            }
        }
    }
    // Whatever still runs once the GUI thread has handled what was asked of
    // it, ended as a stuck person ends it.
    void EndEverything()
    {
        for (int round = 0; round < 10; ++round) {
            const std::optional<Seen> idle = LookOnceIdle();
            if (idle && idle->depth == 0)
                return;
            Fail("a dialog was left running");
            Free(Seen{});
        }
    }

    // What went wrong, with what the person saw then (kept as a screenshot too).
    void Fail(const std::string& what)
    {
        const Seen now = m_watch.Now();
        const std::lock_guard hold(m_lock);
        const std::string shot = ShotName("failed-" + Slug(m_dialog) + "-" + std::to_string(m_failures.size()));
        m_watch.Shoot(shot);
        m_failures.push_back(what + " (" + std::to_string(now.depth) + " dialogs, the innermost " +
                             (now.common ? "a common one" : "the layer's") + (now.shown ? ", shown" : "") +
                             (now.hasTheKeyboard ? ", with the keyboard" : "") + "; " + shot + ")");
    }
    std::vector<std::string> Failures()
    {
        const std::lock_guard hold(m_lock);
        return m_failures;
    }

private:
    // What a person stuck under a message does: the window manager's close on
    // whatever runs above the dialog, and on the dialog itself (the greyed
    // one), then Escape, until the dialog is what runs again.
    void Free(const Seen& dialog)
    {
        const auto freed = [&] { return m_watch.Now().depth <= dialog.depth; };
        for (int i = 0; i < 40 && !freed(); ++i) {
            pt::AskToCloseOnServer(m_watch.Now().onServer);
            if (!pt::SleepUntil(freed, 500ms) && dialog.onServer)
                pt::AskToCloseOnServer(dialog.onServer);
            if (!pt::SleepUntil(freed, 500ms))
                pt::PressKeyOnServer(kEscape);
            (void)pt::SleepUntil(freed, 500ms);
        }
    }

    pt::ModalDialogWatch& m_watch;
    HWND m_hand;
    std::string m_dialog;
    int m_insideCommonDialogs = 0;
    std::mutex m_lock;
    std::vector<std::string> m_failures;
};

// How the person opens a dialog: a command of the review window (or its
// palette, or the browser) and, from the dialog it opens, the clicks that
// reach the dialog of the row; the row's dialog as the person then sees it.
struct Row {
    const char* dialog;
    std::function<void(CReviewFrame& window, CMainFrame& browser)> open;
    std::function<std::optional<Seen>(Person&)> reach;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.dialog;
}

// The program on the X server, with a person's hand.
class ProgramOnTheDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = pt::StartOnDisplay(false); !why.empty())
            GTEST_SKIP() << why;
        static const bool registered = (InitStorageClasses(), true);
        (void)registered;
        fs::create_directories(home.Path() / "config");
        ::chmod(runtime.Path().c_str(), 0700);
        config.emplace("XDG_CONFIG_HOME", (home.Path() / "config").string());
        runtimeDir.emplace("XDG_RUNTIME_DIR", runtime.Str());
        fs::create_directories(folder);
        SetAppProgramPath(testsupport::BuildTreeProgramPath());
        SetColorProfileProgramPath(testsupport::BuildTreeProgramPath());
        platform::UsePdfPrinter(u"PDF", (home.Path() / "printed.pdf").string(), platform::LetterAt600Dpi());
        Start();
    }
    void TearDown() override
    {
        // The test's scripts again: a dialog that comes now ends at once.
        pt::InitOnDisplay();
        if (app) {
            if (main) { // not ended already
                CloseReviewWindows();
                app->CloseFrame();
            }
            app->ExitInstance();
        }
        hand.DestroyWindow();
        platform::UseSystemPrinters();
    }

    // The program on its folder, its browser on the screen, the review window
    // opened from the browser; the layer's own modal loops on the real clock
    // and Qt's dialogs, as the program runs them.
    void Start()
    {
        app.emplace();
        app->SetArguments({"-Embedding", folder.string()});
        ASSERT_TRUE(app->InitInstance());
        main = app->Frame();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(pt::WaitUntilExposed(main->GetSafeHwnd()));
        ASSERT_TRUE(hand.CreateEx(0, u"Hand", u"", WS_POPUP, RECT{0, 0, 1, 1}, nullptr, 0));
        hand.commonButtons = {u"Colour..."};
        platform::core::UseVirtualClock(false);
        platform::core::SetModalDriver(nullptr);
        pt::UseTheWindowSystemsDialogs();
    }
    void CloseReviewWindows()
    {
        while (main->GetReviewFrameCount() > 0) {
            const int before = main->GetReviewFrameCount();
            main->GetReviewFrame(0)->GetFrameWnd()->PostMessage(WM_CLOSE);
            if (!pt::PumpUntil([&] { return main->GetReviewFrameCount() < before; }, kPatience, "a window closed"))
                return;
        }
    }
    CReviewFrame* Newest()
    {
        const int count = main->GetReviewFrameCount();
        return count > 0 ? dynamic_cast<CReviewFrame*>(main->GetReviewFrame(count - 1)->GetFrameWnd()) : nullptr;
    }
    static bool Developed(CReviewFrame* frame)
    {
        CReviewFormView* view = frame ? frame->GetView() : nullptr;
        return view && view->IsImageReady() && !view->Develop().IsWorkerRunning();
    }
    // The file in a review window of its own, developed and active.
    CReviewFrame* OpenInAWindow(const fs::path& file)
    {
        const int before = main->GetReviewFrameCount();
        main->OpenImage(PathFromNative(file.string()), TRUE);
        EXPECT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() == before + 1; }, kPatience, "a window"));
        CReviewFrame* frame = Newest();
        EXPECT_TRUE(pt::PumpUntil([&] { return Developed(frame); }, kPatience, "the picture developed"));
        EXPECT_TRUE(pt::WaitUntilExposed(frame->GetSafeHwnd()));
        EXPECT_TRUE(pt::WaitUntilActive(frame->GetSafeHwnd()));
        return frame;
    }
    // The review window moved aside, where its dialog covers part of the
    // browser and leaves the browser's top left corner in sight: a point
    // there.
    POINT MoveAsideOfTheBrowser(CReviewFrame& window)
    {
        RECT browser{};
        main->GetWindowRect(&browser);
        window.SetWindowPos(nullptr, browser.left + 300, browser.top + 250, 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        (void)pt::PumpUntil(
            [&] {
                RECT placed{};
                window.GetWindowRect(&placed);
                return pt::FrameOnServer(window.GetSafeHwnd()) == placed;
            },
            kPatience, "the review window where it was put");
        return {browser.left + 150, browser.top + 150};
    }
    static bool EveryWindowAnswers(CMainFrame* main)
    {
        if (!main->IsWindowEnabled())
            return false;
        for (int i = 0; i < main->GetReviewFrameCount(); ++i)
            if (!main->GetReviewFrame(i)->GetFrameWnd()->IsWindowEnabled())
                return false;
        return true;
    }

    testsupport::TempDir home;
    testsupport::TempDir runtime{testsupport::SocketTempBase()};
    std::optional<testsupport::ScopedEnv> config, runtimeDir;
    fs::path folder = home.Path() / "folder";
    std::optional<BrowserApp> app;
    CMainFrame* main = nullptr;
    Hand hand;
};

class NoticesUnderDialogs : public ProgramOnTheDisplay, public ::testing::WithParamInterface<Row> {};

std::optional<Seen> First(Person& person, bool common)
{
    return person.Settled(1, common);
}

// The print dialog's printer set-up, from the review window's print dialog.
std::optional<Seen> PrinterOfThePrintDialog(Person& person)
{
    const std::optional<Seen> print = person.Settled(1, false);
    if (!print)
        return std::nullopt;
    person.Click(*print, CTLM_PrintDlg::kSetupId);
    return person.Settled(2, true);
}

// The font of the print dialog's header and footer (their options' font).
std::optional<Seen> FontOfThePrintOptions(Person& person)
{
    const std::optional<Seen> print = person.Settled(1, false);
    if (!print)
        return std::nullopt;
    person.Click(*print, CTLM_PrintDlg::kHeadFootId, true);
    // The page is laid out again with its header and footer.
    if (!person.Settled(1, false))
        return std::nullopt;
    person.Click(*print, CTLM_PrintDlg::kHeadFootOptionsId);
    const std::optional<Seen> options = person.Settled(2, false);
    if (!options)
        return std::nullopt;
    person.Click(*options, CTLM_PrintOptionHeadDlg::kFontId);
    return person.Settled(3, true);
}

// The colour of that font, from the font dialog's colour button.
std::optional<Seen> ColourOfThePrintFont(Person& person)
{
    const std::optional<Seen> font = FontOfThePrintOptions(person);
    if (!font)
        return std::nullopt;
    person.ClickCommonButton(0);
    const std::optional<Seen> colour =
        person.WaitFor([&](const Seen& s) { return s.common && s.onServer && s.onServer != font->onServer; });
    if (!colour) {
        person.Fail("no colour dialog came up");
        return std::nullopt;
    }
    person.OpenedInsideACommonDialog();
    return person.Settled(3, true);
}

void Command(CWnd& window, UINT id)
{
    window.PostMessage(WM_COMMAND, id);
}

// clang-format off
const Row kRows[] = {
    {"printer set-up", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_PRINT_SETUP); },
     [](Person& p) { return First(p, true); }},
    {"presets' export (file dialog)", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_EXPORT_PRESETS); },
     [](Person& p) { return First(p, true); }},
    {"presets' import (file dialog)", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_IMPORT_PRESETS); },
     [](Person& p) { return First(p, true); }},
    {"print dialog's printer", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_PRINT); },
     PrinterOfThePrintDialog},
    {"print options' font", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_PRINT); },
     FontOfThePrintOptions},
    {"font's colour", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_PRINT); }, ColourOfThePrintFont},
    {"save dialog", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_SAVE); },
     [](Person& p) { return First(p, false); }},
    {"print dialog", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_PRINT); },
     [](Person& p) { return First(p, false); }},
    {"about box", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_ABOUT); },
     [](Person& p) { return First(p, false); }},
    {"delete question", [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_DELETE); },
     [](Person& p) { return First(p, false); }},
    {"preset's name", [](CReviewFrame& w, CMainFrame&) {
         w.ToggleAdjustPalette();
         CAdjustPalette::GetInstance()->GetPanel(CAdjustPalette::kPresetPanel)->PostMessage(
             WM_COMMAND, MAKEWPARAM(CPaletteToolSetting::kSavePresetId, BN_CLICKED));
     },
     [](Person& p) { return First(p, false); }},
    {"preferences", [](CReviewFrame&, CMainFrame& b) { Command(b, ID_FILE_PREFERENCES); },
     [](Person& p) { return First(p, false); }},
};
// clang-format on

// The dialog, opened from a review window whose picture is the first of three
// (the second one's in a window beside it): a second start hands over a
// missing file, which waits; the first picture is replaced by a file that
// cannot be developed and the second is removed, each told in a message over
// the dialog; the dialog is answered, and the refused hand-over is told.
TEST_P(NoticesUnderDialogs, AreAnsweredWithTheKeyboardAlone)
{
    const Row& row = GetParam();
    for (const char* name : {"A.kvr", "B.kvr", "C.kvr"})
        testsupport::WriteSyntheticRaw(folder / name);
    std::vector<FString> listed;
    ASSERT_TRUE(pt::PumpUntil([&] { return main->GetThumbPane()->GetAllPaths(&listed) == 3; }, kPatience,
                              "the pictures listed"));
    CReviewFrame* beside = OpenInAWindow(folder / "B.kvr");
    CReviewFrame* window = OpenInAWindow(folder / "A.kvr");
    ASSERT_TRUE(beside && window);
    ASSERT_EQ(::GetActiveWindow(), window->GetSafeHwnd());

    pt::ModalDialogWatch watch;
    hand.watch = &watch;
    Person person(watch, hand.GetSafeHwnd(), row.dialog);
    std::atomic<bool> done{false};
    std::thread acting([&] {
        if (const std::optional<Seen> dialog = row.reach(person)) {
            if (!StartAgainWith(folder / "missing.kvr"))
                person.Fail("the second start did not end");
            person.ExpectNothingOver(*dialog, "a missing file handed over");
            const fs::path damaged = home.Path() / "damaged.kvr";
            testsupport::WriteFileBytes(damaged, testsupport::EmptyRawBytes());
            fs::rename(damaged, folder / "A.kvr");
            person.AnswerMessageOver(*dialog, "the picture replaced by one that cannot be developed",
                                     ShotName("notice-under-" + Slug(row.dialog)));
            fs::remove(folder / "B.kvr");
            person.AnswerMessageOver(*dialog, "the picture beside removed", "");
            person.EscapeFrom(dialog->depth);
            person.AnswerMessageOver(Seen{}, "the refused hand-over, after the dialog", "");
        }
        person.EndEverything();
        done = true;
    });
    row.open(*window, *main);
    const bool ended = pt::PumpUntil([&] { return done.load(); }, std::chrono::minutes(5), "the person's work");
    acting.join();
    hand.watch = nullptr;
    ASSERT_TRUE(ended);
    for (const std::string& failure : person.Failures())
        ADD_FAILURE() << failure;

    // The program answers again: no dialog runs, every window is enabled and
    // the active one has the keyboard; the window the dialog was opened from
    // has closed (its picture could not be developed) and the one beside
    // shows the third picture.
    EXPECT_TRUE(pt::PumpUntil([] { return platform::core::ModalRunsNow().empty(); }, kPatience, "no dialog"));
    EXPECT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() == 1; }, kPatience, "one window left"));
    EXPECT_TRUE(EveryWindowAnswers(main));
    const HWND active = ::GetActiveWindow();
    EXPECT_NE(active, nullptr);
    EXPECT_TRUE(active && pt::WaitUntilActive(active)) << "the active window has the keyboard";
}

INSTANTIATE_TEST_SUITE_P(EachDialog, NoticesUnderDialogs, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return Slug(info.param.dialog); });

// ---- A close asked while a dialog runs ----------------------------------------------------

// How the person asks the program to end: the browser's close button (the
// window manager's close), the program's exit key (Ctrl+Q) or the session's
// end.
enum class CloseWay { TitleBar, CtrlQ, Sigterm };

struct CloseRow {
    const char* dialog;
    bool common; // one of Qt's dialogs
    std::function<void(CReviewFrame& window, CMainFrame& browser)> open;
    CloseWay way;
};

void PrintTo(const CloseRow& row, std::ostream* out)
{
    *out << row.dialog;
}

std::vector<CloseRow> CloseRows()
{
    struct Dialog {
        const char* name;
        bool common;
        std::function<void(CReviewFrame&, CMainFrame&)> open;
    };
    const Dialog dialogs[] = {
        {"printer set-up", true, [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_PRINT_SETUP); }},
        {"save dialog", false, [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_SAVE); }},
        {"print dialog", false, [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_PRINT); }},
        {"presets' export", true, [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_EXPORT_PRESETS); }},
        {"preferences", false, [](CReviewFrame&, CMainFrame& b) { Command(b, ID_FILE_PREFERENCES); }},
        {"delete question", false, [](CReviewFrame& w, CMainFrame&) { Command(w, ID_REVIEW_DELETE); }},
    };
    const std::pair<CloseWay, const char*> ways[] = {
        {CloseWay::TitleBar, "close button"}, {CloseWay::CtrlQ, "Ctrl+Q"}, {CloseWay::Sigterm, "SIGTERM"}};
    std::vector<CloseRow> rows;
    static std::vector<std::string> names; // the rows' names live as long as the rows
    names.reserve(std::size(dialogs) * std::size(ways));
    for (const auto& [way, wayName] : ways) {
        for (const Dialog& dialog : dialogs) {
            names.push_back(std::string(wayName) + " under the " + dialog.name);
            rows.push_back({names.back().c_str(), dialog.common, dialog.open, way});
        }
    }
    return rows;
}

class ClosesUnderDialogs : public ProgramOnTheDisplay, public ::testing::WithParamInterface<CloseRow> {};

// A review window shows a picture and the dialog of the row runs (opened from
// it, the preferences from the browser) when the person asks the program to
// end. Nothing closes under the dialog, which stays in front of the browser
// the person clicks and closes; once the person has answered it (or the
// session's end has cancelled it), the program ends.
TEST_P(ClosesUnderDialogs, EndTheProgramOnceTheDialogEnds)
{
    const CloseRow& row = GetParam();
    pt::CloseOnEndOfSession();
    testsupport::WriteSyntheticRaw(folder / "A.kvr");
    std::vector<FString> listed;
    ASSERT_TRUE(pt::PumpUntil([&] { return main->GetThumbPane()->GetAllPaths(&listed) == 1; }, kPatience,
                              "the picture listed"));
    CReviewFrame* window = OpenInAWindow(folder / "A.kvr");
    ASSERT_NE(window, nullptr);
    const HWND program = main->GetSafeHwnd();
    const HWND review = window->GetSafeHwnd();
    const std::uint32_t browserOnServer = pt::ServerWindowOf(program);
    const POINT browserInSight = MoveAsideOfTheBrowser(*window);

    pt::ModalDialogWatch watch;
    hand.watch = &watch;
    Person person(watch, hand.GetSafeHwnd(), row.dialog);
    std::atomic<bool> done{false};
    std::thread acting([&] {
        if (const std::optional<Seen> dialog = person.Settled(1, row.common)) {
            switch (row.way) {
            case CloseWay::TitleBar:
                // A click on the browser first, as on its title bar before
                // its close box.
                ClickOnServer(browserInSight);
                person.ExpectInFrontOf(*dialog, browserOnServer, "browser", "a click on the browser");
                // The browser raised from a task bar, which gives it no keyboard.
                pt::RaiseOnServer(browserOnServer);
                person.ExpectInFrontOf(*dialog, browserOnServer, "browser", "the browser raised from a task bar");
                pt::AskToCloseOnServer(browserOnServer);
                person.ExpectInFrontOf(*dialog, browserOnServer, "browser", "the browser's close");
                break;
            case CloseWay::CtrlQ:
                // Where the keyboard is: with the dialog, which holds the
                // browser too (the program's own dialogs and Qt's hold every
                // window).
                if (!person.WaitFor([](const Seen& s) { return s.hasTheKeyboard; }))
                    person.Fail("the dialog has no keyboard");
                pt::PressKeysOnServer({kControl, 'q'});
                break;
            case CloseWay::Sigterm:
                ::kill(::getpid(), SIGTERM);
                break;
            }
            // The session's end answers the dialog itself; otherwise it runs
            // until the person answers it (a dialog closed under the close
            // would take no key).
            if (row.way != CloseWay::Sigterm)
                person.EscapeFrom(1);
        }
        done = true;
    });
    row.open(*window, *main);
    const bool ended = pt::PumpUntil([&] { return done.load(); }, std::chrono::minutes(3), "the person's work");
    acting.join();
    hand.watch = nullptr;
    ASSERT_TRUE(ended);
    for (const std::string& failure : person.Failures())
        ADD_FAILURE() << failure;

    EXPECT_TRUE(pt::PumpUntil([&] { return !::IsWindow(program); }, kPatience, "the program's end"));
    EXPECT_FALSE(::IsWindow(review)) << "the review window went too";
    EXPECT_TRUE(platform::core::QuitPending()) << "the program ends with its main frame";
    platform::core::ClearQuit();
    if (!::IsWindow(program))
        main = nullptr; // gone with its window
    // The session's end asks the loop to quit once more at its last step:
    // that step runs here, not in the next row's program.
    if (row.way == CloseWay::Sigterm) {
        EXPECT_TRUE(pt::PumpUntil([] { return !pt::SessionEndUnderWay(); }, kPatience, "the session's end"));
        platform::core::ClearQuit();
    }
}

INSTANTIATE_TEST_SUITE_P(EachWayAndDialog, ClosesUnderDialogs, ::testing::ValuesIn(CloseRows()),
                         [](const ::testing::TestParamInfo<CloseRow>& info) { return Slug(info.param.dialog); });

// ---- A review window closed under its own dialog ------------------------------------------

// How the person asks the review window to close: its close button (the
// window manager's close), after minimising it first (the window manager
// hides its dialog with it) or not, or its close key, Ctrl+W, typed in the
// dialog.
enum class ReviewCloseWay { CloseButton, MinimisedFirst, CtrlW };

struct OwnDialogRow {
    const char* name;
    const char* dialog;
    bool common; // one of Qt's dialogs
    UINT command;
    ReviewCloseWay way;
};

void PrintTo(const OwnDialogRow& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<OwnDialogRow> OwnDialogRows()
{
    struct Dialog {
        const char* name;
        bool common;
        UINT command;
    };
    const Dialog dialogs[] = {
        {"save dialog", false, ID_REVIEW_SAVE},
        {"print dialog", false, ID_REVIEW_PRINT},
        {"printer set-up", true, ID_REVIEW_PRINT_SETUP},
        {"about box", false, ID_REVIEW_ABOUT},
        {"presets' export", true, ID_REVIEW_EXPORT_PRESETS},
        {"presets' import", true, ID_REVIEW_IMPORT_PRESETS},
        {"delete question", false, ID_REVIEW_DELETE},
    };
    const std::pair<ReviewCloseWay, const char*> ways[] = {{ReviewCloseWay::CloseButton, "close button"},
                                                           {ReviewCloseWay::MinimisedFirst, "minimise, close button"},
                                                           {ReviewCloseWay::CtrlW, "Ctrl+W"}};
    std::vector<OwnDialogRow> rows;
    static std::vector<std::string> names; // the rows' names live as long as the rows
    names.reserve(std::size(dialogs) * std::size(ways));
    for (const auto& [way, wayName] : ways) {
        for (const Dialog& dialog : dialogs) {
            names.push_back(std::string(wayName) + " under the " + dialog.name);
            rows.push_back({names.back().c_str(), dialog.name, dialog.common, dialog.command, way});
        }
    }
    return rows;
}

class ReviewWindowClosesUnderItsDialogs : public ProgramOnTheDisplay,
                                          public ::testing::WithParamInterface<OwnDialogRow> {};

// The dialog of the row runs over the review window of the first of two
// pictures. The person clicks the browser (the dialog shows, in front) and
// the review window, types into the dialog and asks the review window to
// close: the dialog stays, in front, and takes Escape; then the review
// window closes and the browser takes a click.
TEST_P(ReviewWindowClosesUnderItsDialogs, OnceTheDialogIsAnswered)
{
    const OwnDialogRow& row = GetParam();
    if (row.way == ReviewCloseWay::MinimisedFirst && !pt::WindowManagerRunning())
        GTEST_SKIP() << "only a window manager minimises";
    for (const char* name : {"P1.kvr", "P2.kvr"})
        testsupport::WriteSyntheticRaw(folder / name);
    std::vector<FString> listed;
    ASSERT_TRUE(pt::PumpUntil([&] { return main->GetThumbPane()->GetAllPaths(&listed) == 2; }, kPatience,
                              "the pictures listed"));
    CReviewFrame* window = OpenInAWindow(folder / "P1.kvr");
    ASSERT_NE(window, nullptr);
    const HWND review = window->GetSafeHwnd();
    const std::uint32_t browserOnServer = pt::ServerWindowOf(main->GetSafeHwnd());
    const std::uint32_t reviewOnServer = pt::ServerWindowOf(review);
    const POINT browserInSight = MoveAsideOfTheBrowser(*window);
    // The review window's left edge, which the dialogs centred over it leave in sight.
    RECT placed{};
    window->GetWindowRect(&placed);
    const POINT reviewInSight{placed.left + 12, (placed.top + placed.bottom) / 2};

    pt::ModalDialogWatch watch;
    hand.watch = &watch;
    Person person(watch, hand.GetSafeHwnd(), row.dialog);
    std::atomic<bool> done{false};
    std::thread acting([&] {
        if (const std::optional<Seen> dialog = person.Settled(1, row.common)) {
            if (row.way == ReviewCloseWay::MinimisedFirst) {
                pt::AskToMinimiseOnServer(reviewOnServer);
                (void)pt::WaitForWindowManager(); // the dialog minimised with the window
            }
            ClickOnServer(browserInSight);
            if (!person.WaitFor([&](const Seen& s) { return s.shown && s.onServer == dialog->onServer; }))
                person.Fail("after a click on the browser the " + std::string(row.dialog) + " is not shown");
            person.ExpectInFrontOf(*dialog, browserOnServer, "browser", "a click on the browser");
            ClickOnServer(reviewInSight);
            person.ExpectInFrontOf(*dialog, reviewOnServer, "review window", "a click on the review window");
            pt::PressKeyOnServer('z');
            pt::PressKeyOnServer('q');
            if (row.way == ReviewCloseWay::CtrlW) // into the dialog, whatever the pointer's window
                pt::PressKeysOnServerIn(dialog->onServer, {kControl, 'w'});
            else
                pt::AskToCloseOnServer(reviewOnServer);
            person.ExpectInFrontOf(*dialog, reviewOnServer, "review window", "the review window's close");
            const std::optional<Seen> idle = person.LookOnceIdle();
            if (!idle || idle->depth != 1 || idle->onServer != dialog->onServer)
                person.Fail("the review window's close took the " + std::string(row.dialog) + " away");
            else
                person.EscapeFrom(1);
        }
        person.EndEverything();
        done = true;
    });
    Command(*window, row.command);
    const bool ended = pt::PumpUntil([&] { return done.load(); }, std::chrono::minutes(3), "the person's work");
    acting.join();
    hand.watch = nullptr;
    ASSERT_TRUE(ended);
    for (const std::string& failure : person.Failures())
        ADD_FAILURE() << failure;

    EXPECT_TRUE(pt::PumpUntil([&] { return !::IsWindow(review); }, kPatience, "the review window's close"));
    EXPECT_TRUE(pt::PumpUntil([] { return platform::core::ModalRunsNow().empty(); }, kPatience, "no dialog"));
    EXPECT_TRUE(fs::exists(folder / "P1.kvr")) << "the delete asked about was not answered yes";
    // The program answers: the browser is enabled and a click selects the
    // second picture.
    ASSERT_TRUE(EveryWindowAnswers(main));
    auto* browser = dynamic_cast<CThumbFormView*>(app->Pane()->GetPaneWnd());
    ASSERT_NE(browser, nullptr);
    CTLM_ThumbnailWnd& grid = browser->GetGrid();
    int second = -1;
    for (int i = 0; i < grid.GetItemCount(); ++i)
        if (grid.GetItem(i)->m_FileName == FString(u"P2.kvr"))
            second = i;
    ASSERT_GE(second, 0);
    const CRect picture = grid.GetItemPictRect(second);
    POINT centre = picture.CenterPoint();
    grid.ClientToScreen(&centre);
    ClickOnServer(centre);
    const FString wanted = PathFromNative((folder / "P2.kvr").string());
    const auto selectedPaths = [&] {
        FArray<FString> paths;
        browser->GetSelectedPaths(&paths);
        return paths;
    };
    EXPECT_TRUE(pt::PumpUntil(
        [&] {
            const FArray<FString> paths = selectedPaths();
            return paths.GetCount() == 1 && paths[0] == wanted;
        },
        kPatience, "the second picture selected"));
}

INSTANTIATE_TEST_SUITE_P(EachWayAndDialog, ReviewWindowClosesUnderItsDialogs, ::testing::ValuesIn(OwnDialogRows()),
                         [](const ::testing::TestParamInfo<OwnDialogRow>& info) { return Slug(info.param.name); });

} // namespace
