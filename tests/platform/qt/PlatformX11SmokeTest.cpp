// The layer on a real X server (xvfb-run, and again under a window manager):
// what the server shows of a window tree equals the layer's own composite of
// its surfaces; a window's rectangle is its frame on the screen and its
// client area lies where the layer says; keys reach a dialog that opened and
// its controls are drawn, also while the keyboard is still with the window
// it disabled, it stays above its owner when the owner is clicked and gives
// the keyboard back to the window it was opened from, as a common dialog
// does; a palette gets a tool window's title bar and its own caption; a shortcut
// handled late keeps the modifier it was pressed with; polling loops see the
// server's pointer and buttons without pumping, and one held still sleeps
// until the server's next event; a wait ends at once for input Qt has read
// but not yet delivered; the active one of two
// windows closes and the other becomes active, and of two shown in turn the
// second keeps the keyboard; a window made smaller than
// its smallest size keeps it on the screen, and a frame window made on the
// server before it shows has its own size there; the monitor profile comes
// from the root window's _ICC_PROFILE; a frame a window manager publishes
// late holds the window's contents.

#include "platform/afx/AfxDC.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxTracker.h"
#include "platform/afx/AfxWin.h"
#include "platform/core/UiServices.h"
#include "platform/win/WinDialogs.h"
#include "platform/qt/X11.h"
#include "platform/testing/CommonDialogs.h"
#include "platform/testing/Display.h"
#include "platform/testing/PumpUntil.h"
#include "support/RectPrinting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace pt = platform::testing;

namespace {

class PlatformX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = pt::StartOnDisplay(false); !why.empty())
            GTEST_SKIP() << why;
    }
};

TEST_F(PlatformX11, TheServerShowsWhatTheLayerComposed)
{
    CWnd top, pane, framed;
    ASSERT_TRUE(top.CreateEx(0, u"Top", u"", WS_POPUP | WS_VISIBLE, RECT{200, 150, 520, 390}, nullptr, 0));
    ASSERT_TRUE(pane.Create(u"Pane", u"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 150, 120}, &top, 1));
    ASSERT_TRUE(framed.CreateEx(WS_EX_CLIENTEDGE, u"Framed", u"", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                RECT{160, 20, 300, 200}, &top, 2));
    ASSERT_TRUE(pt::WaitUntilExposed(top));
    {
        CClientDC dc(&top);
        dc.FillSolidRect(0, 0, 320, 240, RGB(89, 89, 89));
        RECT caption{10, 200, 310, 230};
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        dc.DrawText(u"Lumitra4 on the X server", &caption, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    {
        CClientDC dc(&pane); // its lower half stays undrawn: the parent shows there
        dc.FillSolidRect(0, 0, 140, 55, RGB(200, 40, 30));
    }
    {
        CClientDC dc(&framed);
        dc.FillSolidRect(0, 0, 200, 200, RGB(30, 160, 220));
        dc.FillSolidRect(20, 20, 40, 40, RGB(255, 255, 0));
    }
    pt::Pump();
    pt::WaitUntilExposed(top);

    const pt::PixelImage composed = pt::GrabClient(top);
    const pt::PixelImage shown = pt::GrabScreen(RECT{200, 150, 520, 390});
    pt::SavePng(composed, "x11-composed.png");
    pt::SavePng(shown, "x11-shown.png");
    ASSERT_EQ(shown.width, composed.width);
    ASSERT_EQ(shown.height, composed.height);
    int differing = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x)
            differing += pt::PixelAt(shown, x, y) != pt::PixelAt(composed, x, y);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(pt::PixelAt(shown, 20, 100), RGB(89, 89, 89)) << "the parent under the pane's undrawn pixels";
    EXPECT_EQ(pt::PixelAt(shown, 160, 20), RGB(0, 0, 0)) << "the framed window's border";
}

TEST_F(PlatformX11, AWindowsRectangleIsItsFrameOnTheScreenAndItsClientAreaLiesInside)
{
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"Framed", WS_OVERLAPPEDWINDOW, RECT{0, 0, 600, 400}, nullptr, 0));
    frame.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(frame));
    (void)pt::PumpUntil(
        [&] {
            return pt::FrameOnServer(frame) == (RECT{0, 0, 600, 400});
        },
        pt::kPatience, "the frame where it was put");
    // The saved place of a window is its frame's: at 0, 0 the title bar is on
    // the screen, not above it.
    EXPECT_EQ(pt::FrameOnServer(frame), (RECT{0, 0, 600, 400}));
    RECT window{};
    frame.GetWindowRect(&window);
    EXPECT_EQ(window, (RECT{0, 0, 600, 400}));
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(frame.GetWindowPlacement(&placement));
    EXPECT_EQ(placement.rcNormalPosition, (RECT{0, 0, 600, 400}));

    // The client area is where the server shows the window's own contents,
    // inside the layer's one-pixel border.
    POINT client{0, 0};
    frame.ClientToScreen(&client);
    const POINT widget = pt::WidgetOriginOnServer(frame);
    EXPECT_EQ(client, (POINT{widget.x + 1, widget.y + 1}));
    RECT area{};
    frame.GetClientRect(&area);
    if (pt::WindowManagerRunning()) {
        EXPECT_GT(widget.y, 0) << "below the title bar";
        EXPECT_LT(area.bottom, 398);
    } else {
        EXPECT_EQ(widget, (POINT{0, 0}));
        EXPECT_EQ(area, (RECT{0, 0, 598, 398}));
    }
    frame.DestroyWindow();
}

// A dialog with a line of text and an entry; the keys end it as the dialog
// keys do.
constexpr UINT kKeysDialog = 9301;

class KeysDialog : public CDialog {
public:
    explicit KeysDialog(CWnd* owner) : CDialog(kKeysDialog, owner)
    {
        DialogTemplate t;
        t.id = kKeysDialog;
        t.size = {160, 60};
        t.caption = u"Keys";
        DialogItemTemplate text;
        text.id = 100;
        text.className = u"Static";
        text.style = WS_VISIBLE;
        text.rect = {10, 10, 150, 22};
        text.text = u"Return or Escape";
        DialogItemTemplate entry;
        entry.id = 101;
        entry.className = u"Edit";
        entry.style = WS_VISIBLE | WS_TABSTOP | WS_BORDER;
        entry.rect = {10, 30, 150, 44};
        t.items = {text, entry};
        platform::RegisterDialogTemplate(t);
    }
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<LONG> left{0}, top{0}, right{0}, bottom{0};
    std::atomic<std::uint32_t> onServer{0}; // its X window
    // What the entry held when Return answered the dialog.
    std::u16string entered;
    // Set from the dialog's own loop once the server shows it and gives it the
    // keyboard: from then on a person can look at it and press a key.
    std::promise<void> up;

    // A key that never arrived: the test ends the dialog itself.
    static constexpr UINT kGiveUp = WM_APP + 7;
    static constexpr int kNoKey = -7;

protected:
    static constexpr UINT kUp = WM_APP + 8;
    afx_msg LRESULT OnGiveUp(WPARAM, LPARAM)
    {
        EndDialog(kNoKey);
        return 0;
    }
    afx_msg LRESULT OnUp(WPARAM, LPARAM)
    {
        pt::WaitUntilExposed(m_hWnd);
        pt::WaitUntilActive(m_hWnd);
        RECT r{};
        GetWindowRect(&r);
        left = r.left, top = r.top, right = r.right, bottom = r.bottom;
        onServer = pt::ServerWindowOf(m_hWnd);
        up.set_value();
        return 0;
    }
    DECLARE_MESSAGE_MAP()

    void OnOK() override
    {
        entered = GetDlgItemText(101);
        CDialog::OnOK();
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        hwnd = m_hWnd;
        PostMessage(kUp);
        return TRUE;
    }
};

BEGIN_MESSAGE_MAP(KeysDialog, CDialog)
ON_MESSAGE(KeysDialog::kGiveUp, OnGiveUp)
ON_MESSAGE(KeysDialog::kUp, OnUp)
END_MESSAGE_MAP()

constexpr std::uint32_t kReturnKey = 0xff0d;
constexpr std::uint32_t kEscapeKey = 0xff1b;

// Runs the dialog while a person, once it is up, does what `act` says (looks
// at it, presses a key); a dialog no key reached the test ends itself after
// the tests' patience (kNoKey). The caps only turn a hang into a failure.
INT_PTR RunWhileAPersonActs(KeysDialog& dialog, const std::function<void()>& act)
{
    std::atomic<bool> ended{false};
    std::future<void> up = dialog.up.get_future();
    std::thread person([&] {
        up.wait_for(pt::kPatience);
        act();
        if (!pt::SleepUntil([&] { return ended.load(); }))
            PostMessageW(dialog.hwnd, KeysDialog::kGiveUp, 0, 0);
    });
    const INT_PTR result = dialog.DoModal();
    ended = true;
    person.join();
    return result;
}

TEST_F(PlatformX11, KeysReachADialogThatOpenedWhereverThePointerIsAndItsControlsAreDrawn)
{
    platform::core::SetModalDriver(nullptr); // the layer's own modal loop, not a script
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"Owner", WS_OVERLAPPEDWINDOW, RECT{100, 100, 800, 600}, nullptr, 0));
    owner.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(owner));
    for (const auto& [key, answer] : {std::pair{kEscapeKey, IDCANCEL}, std::pair{kReturnKey, IDOK}}) {
        // The pointer rests on the owner, away from where the dialog opens:
        // without a window manager the keys would follow it.
        pt::MovePointerOnServer({130, 560});
        KeysDialog dialog(&owner);
        int colours = 0;
        // A person looks at the dialog once it is up (until its controls show, as
        // the server gets the painting), then presses the key.
        const INT_PTR result = RunWhileAPersonActs(dialog, [&, key = key] {
            const RECT face{dialog.left, dialog.top, dialog.right, dialog.bottom};
            (void)pt::SleepUntil([&] { return (colours = pt::ColoursOnServer(face)) > 2; });
            pt::PressKeyOnServer(key);
        });
        EXPECT_EQ(result, answer) << "the key reached the dialog";
        EXPECT_GT(colours, 2) << "the dialog's face, its text and its entry";
    }
    owner.DestroyWindow();
}

// The dialog is up and active, but the server's keyboard is still (or again)
// with the window the dialog disabled: a window manager that has not moved
// it yet, or one that does not move it at all, or a click on that window
// behind the dialog. The Escape the person presses answers the dialog all the
// same, as the click into it that was needed before did; letters typed then
// go into the dialog's entry, in the order they were typed among the ones
// that reach the dialog itself: a name typed there is the name typed.
TEST_F(PlatformX11, KeysReachAModalDialogWhileTheKeyboardIsStillWithTheWindowItDisabled)
{
    platform::core::SetModalDriver(nullptr);
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"Owner", WS_OVERLAPPEDWINDOW, RECT{100, 100, 800, 600}, nullptr, 0));
    owner.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(owner));
    const std::uint32_t ownerOnServer = pt::ServerWindowOf(owner);
    {
        KeysDialog dialog(&owner);
        const INT_PTR result = RunWhileAPersonActs(dialog, [&] { pt::PressKeyOnServerIn(ownerOnServer, kEscapeKey); });
        EXPECT_EQ(result, IDCANCEL) << "Escape answered the dialog";
    }
    {
        KeysDialog dialog(&owner);
        const INT_PTR result = RunWhileAPersonActs(dialog, [&] {
            pt::PressKeyOnServerIn(ownerOnServer, 'a');
            pt::PressKeyOnServerIn(ownerOnServer, 'b');
            pt::PressKeyOnServerIn(dialog.onServer, 'c');
            pt::PressKeyOnServerIn(ownerOnServer, 'd');
            pt::PressKeyOnServerIn(dialog.onServer, 'e');
            pt::PressKeyOnServer(kReturnKey);
        });
        EXPECT_EQ(result, IDOK) << "Return answered the dialog";
        EXPECT_EQ(dialog.entered, u"abcde") << "every letter reached the entry, in its order";
    }
    owner.DestroyWindow();
}

// A frame with the review window's shortcut for a new window, Ctrl+N.
constexpr UINT kNewWindowCommand = 32780;

class ShortcutFrame : public CWnd {
public:
    ShortcutFrame()
    {
        const ACCEL accel{FVIRTKEY | FCONTROL, 'N', kNewWindowCommand};
        m_table = CreateAcceleratorTableW(&accel, 1);
    }
    ~ShortcutFrame() override { DestroyAcceleratorTable(m_table); }
    BOOL PreTranslateMessage(MSG* msg) override { return ::TranslateAcceleratorW(m_hWnd, m_table, msg) != 0; }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (LOWORD(wParam) != kNewWindowCommand)
            return CWnd::OnCommand(wParam, lParam);
        ++newWindows;
        return TRUE;
    }
    int newWindows = 0;

private:
    HACCEL m_table = nullptr;
};

constexpr std::uint32_t kControlKey = 0xffe3;

// A shortcut is the keys as they were pressed: the person pressed Ctrl+N
// and let both go while the program was still busy with something else, and
// the program, catching up, opens the new window all the same; N alone opens
// none.
TEST_F(PlatformX11, AShortcutPressedWhileTheProgramWasBusyKeepsItsModifier)
{
    const struct {
        std::initializer_list<std::uint32_t> keys;
        int newWindows;
    } cases[] = {{{kControlKey, 'n'}, 1}, {{'n'}, 0}};
    for (const auto& c : cases) {
        ShortcutFrame frame;
        ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"shortcut", WS_OVERLAPPEDWINDOW, RECT{60, 60, 460, 360}, nullptr, 0));
        frame.ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(pt::WaitUntilExposed(frame));
        ASSERT_TRUE(pt::WaitUntilActive(frame));
        pt::PressKeysOnServer(c.keys); // all done before the program reads a key
        // A command that must not come is looked for two seconds.
        const std::chrono::milliseconds lookFor = c.newWindows > 0 ? pt::kPatience : std::chrono::seconds(2);
        (void)pt::PumpUntil([&] { return frame.newWindows > 0; }, lookFor, "the shortcut's command");
        EXPECT_EQ(frame.newWindows, c.newWindows) << c.keys.size() << " keys";
        frame.DestroyWindow();
    }
}

// A window that paints itself red, so that the server shows where it lies.
class RedWindow : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAINT)
            return CWnd::WindowProc(message, wParam, lParam);
        CPaintDC dc(this);
        CRect client;
        GetClientRect(client);
        dc.FillSolidRect(client, RGB(255, 0, 0));
        return 0;
    }
};

// A dialog (a message box) stands above the window it belongs to: the person
// who clicks that window's title bar behind it, under a window manager, still
// sees the dialog, which is waiting for an answer.
TEST_F(PlatformX11, ADialogStaysAboveTheWindowItBelongsToWhenThatWindowIsClicked)
{
    platform::core::SetModalDriver(nullptr);
    RedWindow owner;
    ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"Owner", WS_OVERLAPPEDWINDOW, RECT{100, 100, 800, 600}, nullptr, 0));
    owner.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(owner));
    const RECT frame = pt::FrameOnServer(owner);
    KeysDialog dialog(&owner);
    std::future<void> up = dialog.up.get_future();
    std::uint32_t atTheDialog = 0;
    bool ok = false;
    std::thread person([&] {
        up.wait_for(pt::kPatience);
        const POINT centre{(dialog.left + dialog.right) / 2, (dialog.top + dialog.bottom) / 2};
        pt::MovePointerOnServer({frame.left + 60, frame.top + 6}); // the title bar, or the frame's edge
        pt::SetLeftButtonOnServer(true);
        pt::SetLeftButtonOnServer(false);
        // The click handled by the window manager, what the program then asks
        // of the server sent, and that handled by the window manager too.
        ok = pt::WaitForWindowManager();
        ::SendMessageW(dialog.hwnd, WM_NULL, 0, 0);
        ok = pt::WaitForWindowManager() && ok;
        const pt::PixelImage seen = pt::GrabScreen(RECT{centre.x, centre.y, centre.x + 1, centre.y + 1});
        atTheDialog = seen.argb.empty() ? 0 : seen.argb[0] & 0xFFFFFFu;
        PostMessageW(dialog.hwnd, KeysDialog::kGiveUp, 0, 0);
    });
    dialog.DoModal();
    person.join();
    EXPECT_TRUE(ok) << "the window manager did not answer";
    EXPECT_NE(atTheDialog, 0xFF0000u) << "the dialog's owner covers it";
    owner.DestroyWindow();
}

// A dialog that belongs to one window but was opened while the person worked
// in another (an about box the browser owns, chosen from a review window)
// gives the keyboard and the front back to the window it was opened from once
// it is answered with Escape: a dialog of the layer's, and a common one.
TEST_F(PlatformX11, ADialogGivesTheKeyboardBackToTheWindowItWasOpenedFrom)
{
    platform::core::SetModalDriver(nullptr);
    pt::UseTheWindowSystemsDialogs();
    CWnd owner, openedFrom;
    ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"owner", WS_OVERLAPPEDWINDOW, RECT{100, 100, 700, 500}, nullptr, 0));
    ASSERT_TRUE(
        openedFrom.CreateEx(0, u"Frame", u"opened from", WS_OVERLAPPEDWINDOW, RECT{500, 300, 1100, 700}, nullptr, 0));
    owner.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(owner));
    openedFrom.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(openedFrom));
    const struct {
        const char* dialog;
        std::function<void()> run;
    } cases[] = {
        {"a dialog of the layer's",
         [&] {
             KeysDialog dialog(&owner);
             dialog.DoModal();
         }},
        {"a file dialog",
         [&] {
             char16_t path[MAX_PATH] = u"";
             OPENFILENAMEW ofn{};
             ofn.hwndOwner = owner.m_hWnd;
             ofn.lpstrFile = path;
             ofn.nMaxFile = MAX_PATH;
             GetOpenFileNameW(&ofn);
         }},
    };
    pt::ModalDialogWatch watch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        ::SetActiveWindow(openedFrom.m_hWnd);
        ASSERT_TRUE(pt::WaitUntilActive(openedFrom));
        std::atomic<bool> answered{false}, done{false};
        std::thread person([&] {
            const auto until = [&](const std::function<bool(const pt::ModalDialogWatch::Seen&)>& holds) {
                return pt::SleepUntil([&] { return holds(watch.Now()); });
            };
            (void)until([](const auto& seen) { return seen.depth == 1 && seen.shown && seen.hasTheKeyboard; });
            const std::uint32_t dialog = watch.Now().onServer;
            pt::PressKeyOnServer(kEscapeKey);
            answered = until([](const auto& seen) { return seen.depth == 0; });
            if (!answered)
                pt::AskToCloseOnServer(dialog);
            done = true;
        });
        c.run();
        (void)pt::PumpUntil([&] { return done.load(); }, pt::kPatience, "the person's answer");
        person.join();
        EXPECT_TRUE(answered) << "Escape answered the dialog";
        EXPECT_TRUE(pt::WaitUntilActive(openedFrom)) << "the window it was opened from has the keyboard";
        EXPECT_EQ(GetActiveWindow(), openedFrom.m_hWnd);
        EXPECT_TRUE(
            pt::PumpUntil([&] { return pt::AboveOnServer(pt::ServerWindowOf(openedFrom), pt::ServerWindowOf(owner)); },
                          pt::kPatience, "the window in front"));
    }
    openedFrom.DestroyWindow();
    owner.DestroyWindow();
}

// What the desktop shows as a window's title once Qt has told the server
// (pumping meanwhile), or when the time is over: a title that must not come
// is waited for a second only.
std::string NameOnServerWhen(HWND top, const std::string& expected, std::chrono::milliseconds timeout = pt::kPatience)
{
    std::string name;
    (void)pt::PumpUntil([&] { return (name = pt::WindowNameOnServer(top)) == expected; }, timeout,
                        "the title on the desktop");
    return name;
}

TEST_F(PlatformX11, TopLevelTitlesAndTheirChangesReachTheDesktop)
{
    CWnd frame, palette, child;
    ASSERT_TRUE(
        frame.CreateEx(0, u"Frame", u"Lumitra4 - first.kvr", WS_OVERLAPPEDWINDOW, RECT{40, 40, 440, 340}, nullptr, 0));
    ASSERT_TRUE(palette.CreateEx(WS_EX_TOOLWINDOW, u"Palette", u"Information", WS_POPUP | WS_CAPTION,
                                 RECT{460, 40, 660, 240}, &frame, 0));
    ASSERT_TRUE(child.Create(u"Pane", u"pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, &frame, 1));
    frame.ShowWindow(SW_SHOWNORMAL);
    palette.ShowWindow(SW_SHOWNOACTIVATE);
    ASSERT_TRUE(pt::WaitUntilExposed(frame));
    EXPECT_EQ(NameOnServerWhen(frame, "Lumitra4 - first.kvr"), "Lumitra4 - first.kvr") << "the title it was made with";
    EXPECT_EQ(NameOnServerWhen(palette, "Information"), "Information");

    // Changes follow; the text is the file's name as it stands (UTF-8 on the
    // server, and Qt's modified-mark placeholder shown as it is).
    const struct {
        const char16_t* text;
        const char* shown;
    } titles[] = {
        {u"Lumitra4 - second.kvr", "Lumitra4 - second.kvr"},
        {u"Lumitra4 - Gr\u00fcn [*] \u65e5.kvr", "Lumitra4 - Gr\xc3\xbcn [*] \xe6\x97\xa5.kvr"},
    };
    for (const auto& title : titles) {
        frame.SetWindowText(title.text);
        EXPECT_EQ(NameOnServerWhen(frame, title.shown), title.shown);
    }
    palette.SetWindowText(u"Information - second.kvr");
    EXPECT_EQ(NameOnServerWhen(palette, "Information - second.kvr"), "Information - second.kvr");
    child.SetWindowText(u"not a title");
    EXPECT_EQ(NameOnServerWhen(frame, "not a title", std::chrono::seconds(1)), titles[1].shown)
        << "a child's text is not its frame's title";
    palette.DestroyWindow();
    frame.DestroyWindow();
}

// What the title bar offers besides closing: under a window manager the
// actions it allows (openbox offers minimising to every window it frames and
// maximising and resizing to the windows whose size may change), else the
// Motif hints Qt asks them with (MWM_HINTS_FUNCTIONS and MWM_FUNC_MINIMIZE /
// MWM_FUNC_MAXIMIZE; without the hints all are offered).
struct TitleBarButtons {
    bool minimise;
    bool maximise;
};

TitleBarButtons TitleBarButtonsOf(HWND top)
{
    if (pt::WindowManagerRunning()) {
        const std::vector<std::string> actions = pt::AtomNamesOnServer(top, "_NET_WM_ALLOWED_ACTIONS");
        const auto allows = [&](const char* action) {
            return std::find(actions.begin(), actions.end(), action) != actions.end();
        };
        return {allows("_NET_WM_ACTION_MINIMIZE"), allows("_NET_WM_ACTION_MAXIMIZE_HORZ")};
    }
    const std::vector<std::uint32_t> hints = pt::WordsOnServer(top, "_MOTIF_WM_HINTS");
    if (hints.size() < 2 || !(hints[0] & 1u))
        return {true, true};
    return {(hints[1] & (1u << 3)) != 0, (hints[1] & (1u << 4)) != 0};
}

// The palettes as the review window opens them (tool windows with a caption
// and a close box, on the desktop, the adjustment palette without a text)
// beside a frame and a dialog it owns: each gets the title bar its style
// asks for, a palette a utility window's, and shows its own caption, an
// empty one too, never the program's name.
TEST_F(PlatformX11, APaletteHasAToolWindowsTitleBarAndItsOwnCaption)
{
    CWnd frame, adjust, info, dialog;
    const DWORD palette = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    ASSERT_TRUE(
        frame.CreateEx(0, u"Frame", u"Lumitra4 - first.kvr", WS_OVERLAPPEDWINDOW, RECT{40, 40, 640, 440}, nullptr, 0));
    ASSERT_TRUE(adjust.CreateEx(WS_EX_TOOLWINDOW, u"Palette", u"", palette, RECT{660, 40, 900, 500}, nullptr, 0));
    ASSERT_TRUE(info.CreateEx(WS_EX_TOOLWINDOW, u"Palette", u"Image Information", palette, RECT{920, 40, 1380, 600},
                              nullptr, 0));
    ASSERT_TRUE(dialog.CreateEx(0, u"Dialog", u"Save Preset", palette, RECT{100, 100, 400, 300}, &frame, 0));
    const struct {
        CWnd& window;
        const char* name;
        const char* type; // the window type Qt gives it
        TitleBarButtons buttons;
        std::string caption;
    } cases[] = {
        {frame, "frame", "_NET_WM_WINDOW_TYPE_NORMAL", {true, true}, "Lumitra4 - first.kvr"},
        {adjust, "adjustment palette", "_NET_WM_WINDOW_TYPE_UTILITY", {false, false}, ""},
        {info, "information palette", "_NET_WM_WINDOW_TYPE_UTILITY", {false, false}, "Image Information"},
        {dialog, "dialog", "_NET_WM_WINDOW_TYPE_DIALOG", {false, false}, "Save Preset"},
    };
    for (const auto& c : cases) {
        c.window.ShowWindow(SW_SHOWNOACTIVATE);
        ASSERT_TRUE(pt::WaitUntilExposed(c.window)) << c.name;
    }
    for (const auto& c : cases) {
        const std::vector<std::string> types = pt::AtomNamesOnServer(c.window, "_NET_WM_WINDOW_TYPE");
        EXPECT_EQ(types.empty() ? std::string() : types.front(), c.type) << c.name;
        const TitleBarButtons buttons = TitleBarButtonsOf(c.window);
        if (!pt::WindowManagerRunning()) {
            EXPECT_EQ(buttons.minimise, c.buttons.minimise) << c.name << ": minimise";
        }
        EXPECT_EQ(buttons.maximise, c.buttons.maximise) << c.name << ": maximise";
        EXPECT_EQ(pt::TextOnServer(c.window, "_NET_WM_NAME"), c.caption) << c.name;
        EXPECT_EQ(pt::TextOnServer(c.window, "WM_NAME"), c.caption) << c.name << ": the older name";
    }
    pt::SettleWithTheWindowManager(); // the window manager's frames drawn
    pt::SavePng(pt::GrabScreen(RECT{0, 0, 1400, 620}), pt::WindowManagerRunning() ? "palettes-wm.png" : "palettes.png");
    dialog.DestroyWindow();
    info.DestroyWindow();
    adjust.DestroyWindow();
    frame.DestroyWindow();
}

// The active one of two program windows closes (a palette stands beside
// them): the other becomes active, chosen by the layer without a window
// manager, by the window manager under one; the layer and the server agree.
TEST_F(PlatformX11, WhenTheActiveWindowClosesTheOtherWindowBecomesActive)
{
    CWnd first, second, palette;
    ASSERT_TRUE(first.CreateEx(0, u"Frame", u"first", WS_OVERLAPPEDWINDOW, RECT{40, 40, 440, 340}, nullptr, 0));
    ASSERT_TRUE(palette.CreateEx(WS_EX_TOOLWINDOW, u"Palette", u"palette", WS_POPUP | WS_CAPTION,
                                 RECT{460, 40, 660, 240}, &first, 0));
    ASSERT_TRUE(second.CreateEx(0, u"Frame", u"second", WS_OVERLAPPEDWINDOW, RECT{80, 80, 480, 380}, nullptr, 0));
    first.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(first));
    palette.ShowWindow(SW_SHOWNOACTIVATE);
    second.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(second));
    ASSERT_TRUE(pt::WaitUntilActive(second));
    second.DestroyWindow();
    EXPECT_TRUE(pt::WaitUntilActive(first)) << "the server";
    EXPECT_TRUE(
        pt::PumpUntil([&] { return GetActiveWindow() == first.m_hWnd; }, pt::kPatience, "the layer's active window"));
    palette.DestroyWindow();
    first.DestroyWindow();
}

// A handler that shows two windows in turn (the browser, then the review
// window it opens for the file named at start) leaves the keyboard with the
// second for good: a window manager gives each the keyboard as it maps it,
// and is not asked afterwards for the first, which would have it back for a
// moment, with the keys the person typed meanwhile.
TEST_F(PlatformX11, TwoWindowsShownInTurnLeaveTheKeyboardWithTheSecond)
{
    CWnd first, second;
    ASSERT_TRUE(first.CreateEx(0, u"Frame", u"first", WS_OVERLAPPEDWINDOW, RECT{40, 40, 440, 340}, nullptr, 0));
    ASSERT_TRUE(second.CreateEx(0, u"Frame", u"second", WS_OVERLAPPEDWINDOW, RECT{80, 80, 480, 380}, nullptr, 0));
    const std::uint32_t firstOnServer = pt::ServerWindowOf(first);
    const std::uint32_t secondOnServer = pt::ServerWindowOf(second);
    pt::KeyboardMovesOnServer moves({firstOnServer, secondOnServer});
    first.ShowWindow(SW_SHOWNORMAL);
    second.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilActive(second));
    // What the program asked of the window manager after the shows, done.
    pt::SettleWithTheWindowManager();
    EXPECT_EQ(moves.UnlessKeptBy({secondOnServer, "second"}, {firstOnServer, "first"}), "");
    EXPECT_EQ(GetActiveWindow(), second.m_hWnd);
    second.DestroyWindow();
    first.DestroyWindow();
}

// A window that keeps a smallest size while it is resized, as the review
// window does.
class AtLeast500By400 : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_SIZING)
            return CWnd::WindowProc(message, wParam, lParam);
        ++m_nSizings;
        auto* rect = reinterpret_cast<RECT*>(lParam);
        rect->right = std::max<LONG>(rect->right, rect->left + 500);
        rect->bottom = std::max<LONG>(rect->bottom, rect->top + 400);
        return TRUE;
    }

    // How often the window was asked about a new size.
    int m_nSizings = 0;
};

// A frame window that exists on the server before it is shown (the layer
// asks the window manager for its frame's widths first) has its own size
// there, never the toolkit's default: a window manager that frames it later
// may report the size it was made at back as the person's, and the program
// then took that size (the browser opened at its smallest after a start with
// the information palette open).
TEST_F(PlatformX11, AFrameWindowMadeOnTheServerBeforeItShowsHasItsOwnSizeThere)
{
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"made", WS_OVERLAPPEDWINDOW, RECT{40, 40, 1140, 790}, nullptr, 0));
    const RECT made = pt::FrameOnServer(frame); // empty while the server has no window yet
    if (made.right > made.left) {
        // Its rectangle, or its part inside a window manager's frame.
        EXPECT_NEAR(made.right - made.left, 1100, 40);
        EXPECT_NEAR(made.bottom - made.top, 750, 40);
    }
    frame.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(frame));
    pt::SettleWithTheWindowManager();
    CRect rect;
    frame.GetWindowRect(rect);
    EXPECT_EQ(rect.Size(), CSize(1100, 750)) << "shown, it keeps its size";
    frame.DestroyWindow();
}

// Made smaller than its smallest size from outside (a window manager's edge
// dragged, another program's request) while it has that size, the window
// keeps it on the screen too, not only in its own rectangle: its contents
// are never cut off.
TEST_F(PlatformX11, AWindowMadeSmallerThanItsSmallestSizeKeepsItOnTheScreen)
{
    AtLeast500By400 window;
    ASSERT_TRUE(window.CreateEx(0, u"Frame", u"smallest", WS_OVERLAPPEDWINDOW, RECT{60, 60, 560, 460}, nullptr, 0));
    window.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(window));
    window.m_nSizings = 0; // what showing it may have asked
    pt::ResizeOnServer(window, 300, 200);
    CRect rect;
    RECT shown{};
    const auto agree = [&] {
        window.GetWindowRect(rect);
        shown = pt::FrameOnServer(window);
        return rect.Width() == shown.right - shown.left && rect.Height() == shown.bottom - shown.top;
    };
    // The server's answers to the resize, then the window's: both show its smallest size in the end. The
    // window has that size before the resize reaches it too, so the wait starts once it has been asked.
    EXPECT_TRUE(pt::PumpUntil([&] { return window.m_nSizings > 0 && agree() && rect.Size() == CSize(500, 400); },
                              pt::kPatience, "the server showing the window's smallest size"));
    EXPECT_EQ(rect.Size(), CSize(500, 400));
    EXPECT_EQ(CSize(shown.right - shown.left, shown.bottom - shown.top), CSize(500, 400)) << "the server";
    window.DestroyWindow();
}

// Maximised by the program, or under a window manager by the window manager
// (its button, a task bar), a window stays maximised until it is made normal
// again, and then returns to where it was.
TEST_F(PlatformX11, AMaximisedWindowReturnsToItsPlace)
{
    CWnd frame;
    const CRect before(300, 200, 900, 600);
    ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"Maximised", WS_OVERLAPPEDWINDOW, before, nullptr, 0));
    frame.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(frame));
    // A window manager frames, maximises and restores the window a moment
    // after it is asked, in steps: the window has settled once the layer
    // holds the state and the place asked for, the server shows the window
    // there, and the window manager's late answers leave it so.
    CRect rect, shown;
    const auto settled = [&](bool zoomed, const std::function<bool()>& placed) {
        const auto agree = [&] {
            frame.GetWindowRect(rect);
            shown = pt::FrameOnServer(frame);
            return (frame.IsZoomed() != FALSE) == zoomed && rect == shown && placed();
        };
        if (::testing::AssertionResult waited =
                pt::PumpUntil(agree, pt::kPatience,
                              zoomed ? "the window maximised on the server" : "the window normal on the server");
            !waited)
            return waited;
        pt::SettleWithTheWindowManager(); // its late answers
        return agree() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "it did not stay so";
    };
    const auto state = [&] {
        return std::string(frame.IsZoomed() ? "maximised" : "normal") + " at " + ::testing::PrintToString(rect) +
               ", shown at " + ::testing::PrintToString(shown);
    };
    const auto maximised = [&] { return rect.Width() > before.Width() && rect.Height() > before.Height(); };
    const auto inItsPlace = [&] { return rect == before; };
    ASSERT_TRUE(settled(false, inItsPlace)) << state();

    frame.ShowWindow(SW_MAXIMIZE);
    ASSERT_TRUE(settled(true, maximised)) << state();
    frame.ShowWindow(SW_RESTORE);
    EXPECT_TRUE(settled(false, inItsPlace)) << "the program's own maximising: " << state();

    if (pt::WindowManagerRunning()) {
        pt::AskWindowManagerToMaximise(frame, true);
        ASSERT_TRUE(settled(true, maximised)) << "the window manager's maximising reaches the window: " << state();
        pt::AskWindowManagerToMaximise(frame, false);
        EXPECT_TRUE(settled(false, inItsPlace)) << "back where it was: " << state();
    }
    frame.DestroyWindow();
}

TEST_F(PlatformX11, PollingLoopsSeeTheServersPointerAndButtonsWithoutPumping)
{
    pt::MovePointerOnServer({300, 200});
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p, (POINT{300, 200}));
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
    pt::SetLeftButtonOnServer(true);
    EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0) << "pressed, though no event was processed";
    pt::MovePointerOnServer({310, 212});
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p, (POINT{310, 212}));
    pt::SetLeftButtonOnServer(false);
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);

    ASSERT_TRUE(SetCursorPos(40, 50));
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p, (POINT{40, 50}));
    pt::Pump();
}

// The server's state, its button reads counted.
class CountedServerInput : public platform::core::IInputSource {
public:
    explicit CountedServerInput(platform::core::IInputSource& server) : m_server(server) {}
    POINT CursorPos() override { return m_server.CursorPos(); }
    void SetCursorPos(POINT screen) override { m_server.SetCursorPos(screen); }
    bool ButtonDown(int vk, bool advance) override
    {
        ++reads;
        return m_server.ButtonDown(vk, advance);
    }
    bool KeyDown(int vk) override { return m_server.KeyDown(vk); }
    std::atomic<int> reads = 0;

private:
    platform::core::IInputSource& m_server;
};

// A drag loop held still sleeps until the server's next event: the tracker
// reads the button once for each event that comes (a move, the release), not
// every few milliseconds for the second the person holds it, and follows the
// move.
TEST_F(PlatformX11, ADragLoopHeldStillSleepsUntilTheServersNextEvent)
{
    CWnd top;
    ASSERT_TRUE(top.CreateEx(0, u"Top", u"", WS_POPUP | WS_VISIBLE, RECT{200, 150, 520, 390}, nullptr, 0));
    ASSERT_TRUE(pt::WaitUntilExposed(top));
    // At its place: a window manager may show a new window at its frame's
    // corner first and move it there after; a press aimed before would miss.
    pt::SettleWithTheWindowManager();
    POINT press{75, 75};
    top.ClientToScreen(&press);
    pt::MovePointerOnServer(press);
    pt::Pump();
    CountedServerInput counted(*platform::core::InputSource());
    platform::core::SetInputSource(&counted);
    pt::SetLeftButtonOnServer(true);
    std::thread person([press, &counted] {
        // The person holds still from when the tracker first looks, however
        // late a busy machine starts it.
        (void)pt::SleepUntil([&counted] { return counted.reads > 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pt::MovePointerOnServer({press.x + 10, press.y + 5});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pt::SetLeftButtonOnServer(false);
    });
    CRectTracker tracker(CRect(50, 50, 100, 100), CRectTracker::solidLine);
    const BOOL moved = tracker.Track(&top, CPoint(75, 75));
    person.join();
    platform::core::SetInputSource(nullptr);
    pt::Pump();
    EXPECT_TRUE(moved);
    EXPECT_EQ(tracker.m_rect, CRect(60, 55, 110, 105));
    EXPECT_LE(counted.reads, 10) << "the held button was polled";
    top.DestroyWindow();
}

// A window that counts the releases of the left button it is sent.
class ReleaseCounter : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LBUTTONUP)
            ++releases;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int releases = 0;
};

// A click on the window that Qt has read off the X connection but not
// delivered, the wake-up its reading brought already used up (Qt's glib
// dispatcher then looks at its queue only after the next wake-up).
void LeaveAClickInQtsQueue(CWnd& window)
{
    POINT at{60, 60};
    window.ClientToScreen(&at);
    pt::MovePointerOnServer(at);
    pt::Pump();
    pt::SetLeftButtonOnServer(true);
    pt::SetLeftButtonOnServer(false);
    pt::RunQtHoldingInputBack(300);
}

// The layer's waits never sleep on input the back end has already read: a
// click left in Qt's queue ends a held button's wait (WaitMessage) and
// reaches its window through the program's loop at once, not when the
// person next moves the mouse. A message posted from another thread after
// five seconds ends a wait that failed: that bound is what "at once" means
// here, not a wait for the server, and a longer one would give a wake-up
// from elsewhere the time to hide the fault.
TEST_F(PlatformX11, WaitsEndAtOnceForInputAlreadyReadFromTheServer)
{
    enum class Wait { HeldButton, ProgramLoop };
    for (const Wait wait : {Wait::HeldButton, Wait::ProgramLoop}) {
        SCOPED_TRACE(wait == Wait::HeldButton ? "a held button's wait" : "the program's loop");
        ReleaseCounter top;
        ASSERT_TRUE(top.CreateEx(0, u"Top", u"", WS_POPUP | WS_VISIBLE, RECT{200, 150, 520, 390}, nullptr, 0));
        ASSERT_TRUE(pt::WaitUntilExposed(top));
        pt::SettleWithTheWindowManager(); // at its place, where the click goes
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) // the loop's look before it waits
            DispatchMessageW(&msg);
        LeaveAClickInQtsQueue(top);

        std::promise<void> ended;
        std::atomic<bool> timedOut{false};
        std::thread watchdog([&timedOut, hwnd = top.GetSafeHwnd(), waited = ended.get_future()] {
            if (waited.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
                timedOut = true;
                PostMessageW(hwnd, WM_NULL, 0, 0);
            }
        });
        if (wait == Wait::HeldButton) {
            // As a drag loop waits: until the release has come, whatever else
            // ends a wait meanwhile.
            while (!timedOut && !PeekMessageW(&msg, top.GetSafeHwnd(), WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE))
                WaitMessage();
        } else {
            platform::core::RunLoop([&] { return top.releases > 0 || timedOut; });
        }
        ended.set_value();
        watchdog.join();
        EXPECT_FALSE(timedOut) << "the wait slept on the click Qt had read";
        pt::Pump();
        EXPECT_EQ(top.releases, 1);
        top.DestroyWindow();
        pt::Pump();
    }
}

TEST_F(PlatformX11, TheMonitorProfileComesFromTheRootWindow)
{
    pt::DeleteRootProperty("_ICC_PROFILE");
    EXPECT_FALSE(platform::qt::MonitorProfileFromX11().has_value());
    const std::vector<std::uint8_t> profile = {0, 0, 2, 0x30, 'l', 'c', 'm', 's', 1, 2, 3};
    pt::SetRootProperty("_ICC_PROFILE", profile);
    EXPECT_EQ(platform::qt::MonitorProfileFromX11(), profile);
    pt::SetRootProperty("_ICC_PROFILE", {});
    EXPECT_FALSE(platform::qt::MonitorProfileFromX11().has_value()) << "an empty property is no profile";
    pt::DeleteRootProperty("_ICC_PROFILE");
}

// A window manager that gives a window another frame may publish its widths
// after it has moved the window, with nothing else to follow (it maximised
// the window and took its edges away, say): the window's rectangle stays its
// frame's and its contents move inside the new frame. The test publishes the
// widths where no window manager runs. It runs last, since the windows with
// a caption made after it expect the frame it published.
TEST_F(PlatformX11, AFrameTheWindowManagerPublishesLateHoldsTheWindowsContents)
{
    if (pt::WindowManagerRunning())
        GTEST_SKIP() << "the window manager publishes the frames itself";
    CWnd frame;
    const RECT placed{100, 100, 700, 500};
    ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"reframed", WS_OVERLAPPEDWINDOW, placed, nullptr, 0));
    frame.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(pt::WaitUntilExposed(frame));
    pt::PublishFrameExtents(frame, RECT{4, 24, 4, 4});
    EXPECT_TRUE(pt::PumpUntil(
        [&] {
            return pt::WidgetOriginOnServer(frame) == (POINT{104, 124});
        },
        pt::kPatience, "the contents inside the new frame"));
    RECT rect{}, client{};
    frame.GetWindowRect(&rect);
    frame.GetClientRect(&client);
    EXPECT_EQ(rect, placed);
    EXPECT_EQ(client, (RECT{0, 0, 590, 370})) << "inside the frame and the layer's border";
    pt::StopPublishingFrameExtents(frame);
    frame.DestroyWindow();
}

} // namespace
