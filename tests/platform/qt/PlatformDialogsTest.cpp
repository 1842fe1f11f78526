// Dialogs from template tables, headless: templates refused when they name a
// control twice or place one outside, modal runs that return EndDialog's
// code and disable and re-enable their owner exactly (nested runs and runs
// ended by an exception included), the dialog keys, the colour request that
// erases a dialog, modeless dialogs, focus order, the pre-translate chain
// (the application first, then the windows, then accelerators; a hosted
// edit's keys pass it before Qt sees them), and a window that waits for the
// dialogs over it.

#include "TestDialogs.h"
#include "platform/afx/AfxButton.h"
#include "platform/core/Core.h"
#include "platform/core/UiServices.h"
#include "platform/testing/CommonDialogs.h"
#include "platform/testing/Headless.h"

#include <stdexcept>

namespace pt = platform::testing;

namespace {

// The template id RegisterTestTemplate registers and TestDialog opens by default; the modeless
// test registers kTemplate + 1 so that both can be registered at once.
constexpr UINT kTemplate = 500;
// kLabel is IDC_STATIC, so the two labels share one id; the refusal test shows that IDC_STATIC may
// repeat, while any other repeated id is refused.
constexpr int kName = 1001, kNumber = 1002, kList = 1003, kHidden = 1004, kDisabled = 1005, kLabel = IDC_STATIC;

// Item order is the tab order the Tab test walks: kName, kNumber, then kHidden (hidden at init)
// and kDisabled, both skipped, then kList, OK and Cancel.
void RegisterTestTemplate()
{
    // Rectangles are in dialog units. For kName, {64, 4, 196, 16} becomes the pixels {96, 7, 294,
    // 26} that the layout test expects: x times 6/4 (64 to 96, 196 to 294) and y times 13/8 (4 to
    // 6.5, rounded to 7; 16 to 26).
    ASSERT_TRUE(platform::RegisterDialogTemplate(
        Dialog(kTemplate, {200, 100},
               {Item(kLabel, u"Label", 0, {4, 4, 60, 12}),
                Item(kName, WC_EDIT, WS_TABSTOP | ES_AUTOHSCROLL, {64, 4, 196, 16}, u"first"),
                Item(kLabel, u"Label", 0, {4, 20, 60, 28}), Item(kNumber, WC_EDIT, WS_TABSTOP, {64, 20, 196, 32}),
                Item(kHidden, WC_EDIT, WS_TABSTOP, {64, 36, 196, 48}),
                Item(kDisabled, WC_EDIT, WS_TABSTOP | WS_DISABLED, {64, 52, 196, 64}),
                Item(kList, WC_LISTBOX, WS_TABSTOP | WS_BORDER, {4, 36, 60, 96}),
                Item(IDOK, u"TestButton", WS_TABSTOP, {80, 80, 130, 94}, u"OK"),
                Item(IDCANCEL, u"TestButton", WS_TABSTOP, {140, 80, 190, 94}, u"Cancel")})));
}

// A dialog that binds its buttons, records what it saw and may throw.
class TestDialog : public CDialog {
public:
    // Passing an id that was never registered, such as 999, makes DoModal return -1 without
    // running OnInitDialog.
    explicit TestDialog(CWnd* parent, UINT id = kTemplate) : CDialog(id, parent) {}
    // Filled by the overrides in the order they run and compared whole, so one extra or missing
    // entry fails a test.
    std::vector<std::string> events;
    // When set, each EN_CHANGE from kNumber throws; the exception test expects it to come out of
    // DoModal.
    bool throwOnNumber = false;
    // True hides kHidden in OnInitDialog, which is why Tab passes over it.
    bool hideField = true;
    // CLR_INVALID hands the request to the base class, which the erase test sees as RGB(240, 240,
    // 240).
    COLORREF erase = CLR_INVALID; // the CTLCOLOR_DLG answer's colour, or the default
    // Bound by DoDataExchange so tests can click, disable or change isDefault on the dialog's own
    // OK and Cancel.
    TestButton ok, cancel;

protected:
    // Ties the template's IDOK and IDCANCEL controls to ok and cancel; the scripts reach those
    // controls through these members.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, IDOK, ok);
        DDX_Control(dx, IDCANCEL, cancel);
    }
    BOOL OnInitDialog() override
    {
        // The base runs first and the record follows, so "init" is always the first event.
        CDialog::OnInitDialog();
        events.push_back("init");
        // Needs a kHidden control in the template; a TestDialog made on another template would
        // have to clear hideField.
        if (hideField)
            GetDlgItem(kHidden)->ShowWindow(SW_HIDE);
        // TRUE leaves the first tab stop focused, which the Tab test expects to be kName.
        return TRUE;
    }
    void OnOK() override
    {
        // Recorded before the base call ends the run, so the event is kept even though the window
        // is then destroyed.
        events.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        events.push_back("cancel");
        CDialog::OnCancel();
    }
    // Reached both from SetDlgItemTextW on kNumber and from keys typed into it.
    afx_msg void OnNumberChanged()
    {
        if (throwOnNumber)
            throw std::runtime_error("a handler failed");
    }
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
    {
        // Only the dialog's own erase request, and only when a colour was set; control colour
        // requests always go to the base.
        if (kind == CTLCOLOR_DLG && erase != CLR_INVALID) {
            // Deleted and remade on each request so the brush always carries the current erase
            // colour. m_brush owns it, so the returned handle stays valid after the return.
            m_brush.DeleteObject();
            m_brush.CreateSolidBrush(erase);
            return m_brush;
        }
        return CDialog::OnCtlColor(dc, wnd, kind);
    }
    DECLARE_MESSAGE_MAP()

private:
    CBrush m_brush;
};
// Routes kNumber's EN_CHANGE to OnNumberChanged and WM_CTLCOLOR to OnCtlColor.
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_CONTROL(EN_CHANGE, kNumber, OnNumberChanged)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

class PlatformDialogs : public ::testing::Test {
protected:
    // The headless drivers come first, then the template, then the owner, pumped so that it exists
    // before any dialog is opened over it.
    void SetUp() override
    {
        pt::Init();
        RegisterTestTemplate();
        ASSERT_TRUE(owner.Make());
        pt::Pump();
    }
    // Each script queued with OnNextModal must have been taken by a modal run; one left over fails
    // here.
    void TearDown() override { EXPECT_EQ(pt::PendingModalScripts(), 0u) << "every script ran"; }
    Owner owner;
};

} // namespace

TEST_F(PlatformDialogs, TemplatesThatCannotBeBuiltAreRefused)
{
    // what names the case, and reason is a substring the refusal message must contain.
    struct Case {
        const char* what;
        DialogTemplate dialog;
        const char* reason;
    };
    const Case cases[] = {
        {"an id named twice",
         Dialog(900, {100, 50}, {Item(7, WC_EDIT, 0, {0, 0, 10, 10}), Item(7, WC_LISTBOX, 0, {20, 0, 30, 10})}),
         "id named twice"},
        {"a control beyond the right edge", Dialog(901, {100, 50}, {Item(7, WC_EDIT, 0, {90, 0, 101, 10})}),
         "outside the dialog"},
        {"a control above the top", Dialog(902, {100, 50}, {Item(7, WC_EDIT, 0, {0, -1, 10, 10})}),
         "outside the dialog"},
        {"an inverted rectangle", Dialog(903, {100, 50}, {Item(7, WC_EDIT, 0, {20, 0, 10, 10})}), "inverted"},
    };
    // A refused template must also leave nothing registered under its id.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(platform::RegisterDialogTemplate(c.dialog, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(platform::FindDialogTemplate(c.dialog.id), nullptr) << c.what;
    }
    // Two controls sharing IDC_STATIC are accepted, unlike id 7 named twice.
    EXPECT_TRUE(platform::RegisterDialogTemplate(
        Dialog(904, {100, 50},
               {Item(IDC_STATIC, u"Label", 0, {0, 0, 10, 10}), Item(IDC_STATIC, u"Label", 0, {0, 20, 10, 30})})))
        << "labels share IDC_STATIC";
    // 999 is never registered: DoModal gives -1, and the owner must not be left disabled.
    TestDialog missing(&owner, 999);
    EXPECT_EQ(missing.DoModal(), -1) << "no template";
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(PlatformDialogs, ControlsArePlacedInFixedDialogUnitsWithTheDialogsFont)
{
    TestDialog dialog(&owner);
    RECT edit{}, client{};
    HFONT font = nullptr;
    // The script runs inside the run once the dialog exists; it measures the dialog and then ends
    // it.
    pt::OnNextModal([&](HWND hwnd) {
        GetClientRect(hwnd, &client);
        HWND name = GetDlgItem(hwnd, kName);
        GetWindowRect(name, &edit);
        // A RECT's left/top and right/bottom are two consecutive POINTs, so both corners are
        // converted in turn.
        ScreenToClient(hwnd, reinterpret_cast<POINT*>(&edit.left));
        ScreenToClient(hwnd, reinterpret_cast<POINT*>(&edit.right));
        font = reinterpret_cast<HFONT>(SendMessageW(name, WM_GETFONT, 0, 0));
        EndDialog(hwnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // 200 * 6/4 = 300 and 100 * 13/8 = 162.5, rounded to 163.
    EXPECT_EQ(client, (RECT{0, 0, 300, 163})) << "200 x 100 units: 6/4 and 13/8 pixels each";
    EXPECT_EQ(edit, (RECT{96, 7, 294, 26}));
    EXPECT_NE(font, nullptr) << "the template's font, 8 points";
    EXPECT_EQ(dialog.events, std::vector<std::string>{"init"});
    // A null m_hWnd shows that the window was destroyed before DoModal returned.
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "destroyed before DoModal returned";
}

TEST_F(PlatformDialogs, AModalRunReturnsTheEndDialogCodeAndDisablesOnlyItsOwner)
{
    Owner other;
    ASSERT_TRUE(other.Make({800, 100, 900, 200}));
    CEdit ownersChild;
    ASSERT_TRUE(ownersChild.Create(WS_VISIBLE, CRect(5, 5, 100, 25), &owner, 7));
    TestDialog dialog(&owner);
    // Each flag starts opposite to its expected value, so a script that never ran fails every
    // check.
    bool ownerEnabledInside = true, otherEnabledInside = false, childEnabledInside = false;
    bool ownersChildEnabledInside = false, activeInside = false;
    pt::OnNextModal([&](HWND hwnd) {
        ownerEnabledInside = owner.IsWindowEnabled();
        otherEnabledInside = other.IsWindowEnabled();
        childEnabledInside = IsWindowEnabled(GetDlgItem(hwnd, kName)) && IsWindowEnabled(dialog.ok);
        ownersChildEnabledInside = ownersChild.IsWindowEnabled();
        activeInside = GetActiveWindow() == hwnd;
        EndDialog(hwnd, 42);
    });
    ::SetActiveWindow(owner.m_hWnd); // the dialog is opened from its owner
    // The code given to EndDialog comes back from DoModal unchanged.
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(otherEnabledInside) << "the framework disables only the owner";
    EXPECT_TRUE(childEnabledInside);
    EXPECT_TRUE(ownersChildEnabledInside) << "a child asks only its own state, not its disabled owner's";
    EXPECT_TRUE(activeInside);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(CWnd::GetActiveWindow(), &owner) << "the owner is active again";
}

// While a modal dialog runs, what its owner does meanwhile (a folder listed
// again focusing its view) takes no keyboard: the dialog's control keeps it
// and the keys given then still reach the dialog. A dialog that lost the
// keyboard (its control destroyed) takes it again when the user turns to the
// owner it holds.
TEST_F(PlatformDialogs, TheOwnerADialogHoldsTakesNoKeyboardFromIt)
{
    CEdit ownersChild;
    ASSERT_TRUE(ownersChild.Create(WS_VISIBLE | WS_TABSTOP, CRect(5, 5, 100, 25), &owner, 7));
    TestDialog dialog(&owner);
    // True when the focus is the dialog or any window inside it.
    const auto keyboardIn = [](HWND dialog) {
        const HWND focus = GetFocus();
        return focus == dialog || IsChild(dialog, focus);
    };
    bool keptFromOwner = false, keptFromChild = false, backAfterTurn = false;
    pt::OnNextModal([&](HWND hwnd) {
        // The owner and its child are disabled during the run, so giving them focus must leave the
        // keyboard in the dialog.
        owner.SetFocus();
        keptFromOwner = keyboardIn(hwnd);
        ownersChild.SetFocus();
        keptFromChild = keyboardIn(hwnd);
        // Clears the focus to stand for a dialog that lost the keyboard; turning to the owner must
        // then give the keyboard back to the dialog.
        SetFocus(nullptr);
        platform::core::UserActivated(owner.m_hWnd);
        backAfterTurn = keyboardIn(hwnd);
        // This key must still reach the dialog, and Escape ends it with IDCANCEL.
        pt::SystemKey(VK_ESCAPE);
    });
    ::SetActiveWindow(owner.m_hWnd);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << "the key reached the dialog";
    EXPECT_TRUE(keptFromOwner) << "the disabled owner took the keyboard";
    EXPECT_TRUE(keptFromChild) << "a control of the disabled owner took the keyboard";
    EXPECT_TRUE(backAfterTurn) << "the owner turned to, the dialog did not take the keyboard again";
    // After the run the owner is enabled again, so its child can take focus.
    ownersChild.SetFocus();
    EXPECT_EQ(GetFocus(), ownersChild.m_hWnd) << "enabled again, the owner's control takes the keyboard";
}

TEST_F(PlatformDialogs, EnterAndEscapeEndTheRunThroughOkAndCancel)
{
    struct Case {
        const char* what;
        // act runs inside the run with the dialog's handle and object.
        std::function<void(HWND, TestDialog&)> act;
        int result;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"Enter in an edit: IDOK", [](HWND, TestDialog&) { pt::SystemKey(VK_RETURN); }, IDOK, {"init", "ok"}},
        {"Escape: IDCANCEL", [](HWND, TestDialog&) { pt::SystemKey(VK_ESCAPE); }, IDCANCEL, {"init", "cancel"}},
        {"the close box: IDCANCEL",
         [](HWND hwnd, TestDialog&) { PostMessageW(hwnd, WM_CLOSE, 0, 0); },
         IDCANCEL,
         {"init", "cancel"}},
        {"Enter with Cancel as the default button",
         [](HWND, TestDialog& d) {
             // Moving isDefault to Cancel moves Enter's target, so Enter gives IDCANCEL.
             d.ok.isDefault = false;
             d.cancel.isDefault = true;
             pt::SystemKey(VK_RETURN);
         },
         IDCANCEL,
         {"init", "cancel"}},
        {"a click of the OK button",
         [](HWND, TestDialog& d) {
             pt::Click(d.ok, {5, 5});
         },
         IDOK,
         {"init", "ok"}},
    };
    // A fresh dialog for each case, because events accumulate across a dialog's life.
    for (const Case& c : cases) {
        TestDialog dialog(&owner);
        pt::OnNextModal([&](HWND hwnd) { c.act(hwnd, dialog); });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.what;
        EXPECT_EQ(dialog.events, c.events) << c.what;
    }
    // A disabled default button takes no Enter.
    TestDialog dialog(&owner);
    pt::OnNextModal([&](HWND hwnd) {
        // A disabled default button: Enter must leave events at "init" alone, and the script ends
        // the run itself with 7.
        dialog.ok.EnableWindow(FALSE);
        pt::SystemKey(VK_RETURN);
        EXPECT_EQ(dialog.events, std::vector<std::string>{"init"});
        EndDialog(hwnd, 7);
    });
    EXPECT_EQ(dialog.DoModal(), 7);
}

namespace {

// An owner-drawn button of the layer that keeps the states it was drawn in.
class StateButton : public CButton {
public:
    std::vector<UINT> states;
    void DrawItem(LPDRAWITEMSTRUCT item) override { states.push_back(item->itemState); }
    // 0xFFFFFFFF when never drawn: masked with kMarks it shows all three marks, which no case
    // expects, so an undrawn button fails.
    UINT Last() const { return states.empty() ? 0xFFFFFFFFu : states.back(); }
};

constexpr UINT kMarksTemplate = 520;
constexpr int kCheck = 1010;

// An edit, a check box, OK and Cancel (owner-drawn buttons of the layer).
class MarksDialog : public CDialog {
public:
    explicit MarksDialog(CWnd* parent) : CDialog(kMarksTemplate, parent) {}
    StateButton ok, cancel;
    std::vector<int> clicked;

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, IDOK, ok);
        DDX_Control(dx, IDCANCEL, cancel);
    }
    // Keeps the id of each BN_CLICKED before the base handles it, so presses by click, Enter or
    // Space are all recorded.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (HIWORD(wParam) == BN_CLICKED)
            clicked.push_back(LOWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
};

} // namespace

// The push button Enter presses is drawn so (ODS_DEFAULT): OK while the focus
// is in the edit or on the check box, the focused push button once Tab has
// reached one. A focus Tab gave is drawn as focus; one a click gave is not
// (ODS_NOFOCUSRECT). Enter presses the marked button, Space the focused one.
TEST_F(PlatformDialogs, TheButtonEnterPressesIsMarkedAndTheKeyboardFocusShows)
{
    // Edit, check box, OK, Cancel: Tab counts from the edit are 1 for the check box, 2 for OK and
    // 3 for Cancel.
    ASSERT_TRUE(platform::RegisterDialogTemplate(
        Dialog(kMarksTemplate, {200, 100},
               {Item(kName, WC_EDIT, WS_TABSTOP, {4, 4, 196, 16}),
                Item(kCheck, u"Button", WS_TABSTOP | BS_AUTOCHECKBOX, {4, 24, 196, 36}, u"Option"),
                Item(IDOK, u"Button", WS_TABSTOP | BS_OWNERDRAW, {80, 80, 130, 94}),
                Item(IDCANCEL, u"Button", WS_TABSTOP | BS_OWNERDRAW, {140, 80, 190, 94})})));
    // Only these three bits are compared; ODS_SELECTED and other state bits are masked off.
    constexpr UINT kMarks = ODS_FOCUS | ODS_DEFAULT | ODS_NOFOCUSRECT;
    struct Case {
        const char* what;
        int tabs;        // Tab presses from the edit
        bool clickFirst; // Cancel pressed with the mouse (and let go outside it) before
        UINT okMarks, cancelMarks;
        UINT key;
        INT_PTR result;
    };
    // Each case gives the marks expected on both buttons and the key that ends the run with
    // result.
    const Case cases[] = {
        {"the focus in the edit", 0, false, ODS_DEFAULT, 0, VK_RETURN, IDOK},
        {"the focus on the check box", 1, false, ODS_DEFAULT, 0, VK_RETURN, IDOK},
        {"Tab to OK", 2, false, ODS_DEFAULT | ODS_FOCUS, 0, VK_SPACE, IDOK},
        {"Tab to Cancel", 3, false, 0, ODS_DEFAULT | ODS_FOCUS, VK_RETURN, IDCANCEL},
        {"Cancel clicked", 0, true, 0, ODS_DEFAULT | ODS_FOCUS | ODS_NOFOCUSRECT, VK_SPACE, IDCANCEL},
    };
    for (const Case& c : cases) {
        MarksDialog dialog(&owner);
        UINT okSeen = 0, cancelSeen = 0;
        pt::OnNextModal([&](HWND) {
            for (int i = 0; i < c.tabs; ++i)
                pt::SystemKey(VK_TAB);
            if (c.clickFirst) {
                // Press Cancel, drag to x = -50 and release there: no click, but Cancel keeps a
                // focus given by the mouse, so it carries ODS_NOFOCUSRECT.
                pt::MouseDown(dialog.cancel.m_hWnd, {5, 5});
                pt::MouseMove(dialog.cancel.m_hWnd, {-50, 5}, true);
                pt::MouseUp(dialog.cancel.m_hWnd, {-50, 5});
            }
            // Lets the buttons redraw, so Last holds the state after the Tabs or the press.
            pt::Pump();
            okSeen = dialog.ok.Last() & kMarks;
            cancelSeen = dialog.cancel.Last() & kMarks;
            // Enter presses the button marked ODS_DEFAULT, Space the focused one; either ends the
            // run with the case's result.
            pt::SystemKey(c.key);
        });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.what;
        EXPECT_EQ(okSeen, c.okMarks) << c.what << ": OK drawn so";
        EXPECT_EQ(cancelSeen, c.cancelMarks) << c.what << ": Cancel drawn so";
    }
}

TEST_F(PlatformDialogs, TabMovesTheFocusInTemplateOrderPastHiddenAndDisabledControls)
{
    TestDialog dialog(&owner);
    std::vector<int> visited;
    pt::OnNextModal([&](HWND hwnd) {
        // Six reads, each taken before its Tab: kName, kNumber, kList, IDOK, IDCANCEL, then kName
        // after wrapping past Cancel. The sixth Tab reaches kNumber, and Shift+Tab returns to
        // kName.
        for (int i = 0; i < 6; ++i) {
            visited.push_back(GetDlgCtrlID(GetFocus()));
            pt::SystemKey(VK_TAB);
        }
        // Shift is held in the input frame and cleared again before the run ends, so later key
        // presses do not see it.
        pt::InputFrame shift = pt::Input().Current();
        shift.shift = true;
        pt::Input().SetCurrent(shift);
        pt::SystemKey(VK_TAB);
        visited.push_back(GetDlgCtrlID(GetFocus()));
        shift.shift = false;
        pt::Input().SetCurrent(shift);
        EndDialog(hwnd, IDOK);
    });
    dialog.DoModal();
    EXPECT_EQ(visited, (std::vector<int>{kName, kNumber, kList, IDOK, IDCANCEL, kName, kName}))
        << "Shift+Tab goes back";
}

TEST_F(PlatformDialogs, TheDialogIsErasedWithTheBrushItsColourRequestGives)
{
    struct Case {
        COLORREF answer;
        COLORREF shown;
    };
    // A colour given in answer shows as it is; CLR_INVALID falls back to the base answer, expected
    // as RGB(240, 240, 240).
    for (const Case c : {Case{RGB(89, 89, 89), RGB(89, 89, 89)}, Case{CLR_INVALID, RGB(240, 240, 240)}}) {
        TestDialog dialog(&owner);
        dialog.erase = c.answer;
        COLORREF pixel = 0;
        pt::OnNextModal([&](HWND hwnd) {
            pt::Pump();
            // (290, 5) lies above the kName edit, whose top is at y 7, and inside the
            // 300-pixel-wide client, so it shows only the erased background.
            pixel = pt::PixelAt(pt::GrabClient(hwnd), 290, 5);
            EndDialog(hwnd, IDOK);
        });
        dialog.DoModal();
        EXPECT_EQ(pixel, c.shown) << "CTLCOLOR_DLG";
    }
}

TEST_F(PlatformDialogs, NestedRunsDisableNothingNewAndRestoreEverything)
{
    TestDialog outer(&owner);
    bool ownerInside = true, outerInside = true;
    pt::OnNextModal([&](HWND) {
        // The inner dialog is owned by the outer one, so its run disables outer; owner is already
        // held by the outer run.
        TestDialog inner(&outer);
        pt::OnNextModal([&](HWND hwnd) {
            ownerInside = owner.IsWindowEnabled();
            outerInside = outer.IsWindowEnabled();
            EndDialog(hwnd, IDCANCEL);
        });
        EXPECT_EQ(inner.DoModal(), IDCANCEL);
        EXPECT_FALSE(owner.IsWindowEnabled()) << "the outer run still holds its owner";
        EXPECT_TRUE(outer.IsWindowEnabled()) << "the inner run gave its owner back";
        // The outer run is ended from inside its own script, after the inner run has returned.
        outer.EndDialog(IDOK);
    });
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_FALSE(ownerInside);
    EXPECT_FALSE(outerInside);
    EXPECT_TRUE(owner.IsWindowEnabled());
}

// A window that waits for the dialogs over it (a dialog of its own, one over
// that, a common dialog over a child of it) is posted its message once, when
// the last of them has ended; a window beside them is posted at the next end.
TEST_F(PlatformDialogs, AWindowWaitingForTheDialogsOverItIsPostedOnceTheLastHasEnded)
{
    Owner other;
    ASSERT_TRUE(other.Make({800, 100, 900, 200}));
    CEdit ownersChild;
    ASSERT_TRUE(ownersChild.Create(WS_VISIBLE, CRect(5, 5, 100, 25), &owner, 7));
    // One WM_COMMAND with id 0 and code 0 is expected, the message PostWhenModalDialogsEnd is
    // asked to post.
    const std::vector<Command> posted{{0, 0}}; // WM_COMMAND without a command
    const auto waitForTheDialogs = [](CWnd& window) {
        // Asked twice for one window, yet exactly one message is expected, so a repeated request
        // posts once.
        platform::PostWhenModalDialogsEnd(window.m_hWnd, WM_COMMAND);
        platform::PostWhenModalDialogsEnd(window.m_hWnd, WM_COMMAND);
    };
    TestDialog outer(&owner);
    pt::OnNextModal([&](HWND) {
        // Only owner has a run over it; other stands beside the dialogs.
        EXPECT_TRUE(platform::ModalDialogRunsOver(owner.m_hWnd));
        EXPECT_FALSE(platform::ModalDialogRunsOver(other.m_hWnd));
        waitForTheDialogs(owner);
        waitForTheDialogs(other);
        TestDialog inner(&outer);
        pt::OnNextModal([&](HWND hwnd) { EndDialog(hwnd, IDCANCEL); });
        inner.DoModal();
        pt::Pump();
        EXPECT_TRUE(owner.commands.empty()) << "the outer dialog still runs";
        // Nothing ran over other, so the inner run's end already posted its message.
        EXPECT_EQ(other.commands, posted);
        outer.EndDialog(IDOK);
    });
    outer.DoModal();
    pt::Pump();
    EXPECT_EQ(owner.commands, posted);

    owner.commands.clear();
    bool overOwner = false;
    // Runs while the file dialog is open over the owner's child; returning false makes
    // GetOpenFileNameW fail.
    pt::AnswerFileDialogs([&](platform::core::FileRequest&) {
        overOwner = platform::ModalDialogRunsOver(owner.m_hWnd);
        waitForTheDialogs(owner);
        pt::Pump();
        EXPECT_TRUE(owner.commands.empty()) << "the file dialog still runs";
        return false;
    });
    char16_t path[MAX_PATH] = u"";
    OPENFILENAMEW ofn{};
    ofn.hwndOwner = ownersChild.m_hWnd;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    // Ends the file dialog; the pump then delivers the message that waited for it.
    pt::CancelDialogs();
    pt::Pump();
    EXPECT_TRUE(overOwner);
    EXPECT_FALSE(platform::ModalDialogRunsOver(owner.m_hWnd));
    EXPECT_EQ(owner.commands, posted);
}

TEST_F(PlatformDialogs, ARunEndedByAnExceptionStillRestoresItsOwners)
{
    TestDialog outer(&owner);
    TestDialog inner(&outer);
    inner.throwOnNumber = true;
    pt::OnNextModal([&](HWND) {
        // The inner script changes kNumber's text, so EN_CHANGE throws through inner.DoModal and
        // the outer script out to outer.DoModal.
        pt::OnNextModal([&](HWND hwnd) { SetDlgItemTextW(hwnd, kNumber, u"12"); });
        inner.DoModal();
    });
    EXPECT_THROW(outer.DoModal(), std::runtime_error);
    // Despite the unwinding, the owner is enabled again and both dialog windows are destroyed.
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(inner.m_hWnd, nullptr);
    EXPECT_EQ(outer.m_hWnd, nullptr);
    // The handler's exception also arrives when it is thrown inside the window
    // system's own dispatch (a key the hosted edit passed on).
    TestDialog again(&owner);
    again.throwOnNumber = true;
    pt::OnNextModal([&](HWND hwnd) {
        // The exception is raised by a typed key and must still reach DoModal's caller.
        SetFocus(GetDlgItem(hwnd, kNumber));
        pt::SystemType(u"7");
    });
    EXPECT_THROW(again.DoModal(), std::runtime_error);
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(PlatformDialogs, AModelessDialogShowsAndHidesWithoutALoop)
{
    // kTemplate + 1 so it does not clash with the test template that SetUp registered.
    DialogTemplate t = Dialog(kTemplate + 1, {100, 40}, {Item(kName, WC_EDIT, WS_TABSTOP, {4, 4, 96, 16})});
    // WS_VISIBLE lets Create show the dialog with no ShowWindow call.
    t.style |= WS_VISIBLE;
    ASSERT_TRUE(platform::RegisterDialogTemplate(t));
    CDialog palette;
    ASSERT_TRUE(palette.Create(kTemplate + 1, &owner));
    pt::Pump();
    EXPECT_TRUE(palette.IsWindowVisible());
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(palette.GetOwner(), &owner);
    // On a modeless dialog EndDialog only hides it; the window still exists afterwards.
    palette.EndDialog(IDOK);
    EXPECT_FALSE(palette.IsWindowVisible());
    EXPECT_TRUE(IsWindow(palette.m_hWnd));
}

namespace {

// The application's first look: a splash eats every click.
class SplashApp : public CWinApp {
public:
    bool splash = true;
    std::vector<UINT> seen;
    BOOL PreTranslateMessage(MSG* msg) override
    {
        // Every message the application sees is recorded, including those it then swallows.
        seen.push_back(msg->message);
        // TRUE ends dispatch, so while splash is set no window receives a left-button press.
        if (splash && msg->message == WM_LBUTTONDOWN)
            return TRUE;
        return CWinApp::PreTranslateMessage(msg);
    }
};

// A window that keeps Enter for itself, as the rename edit does.
class EnterEater : public CWnd {
public:
    int enters = 0;
    BOOL PreTranslateMessage(MSG* msg) override
    {
        // Only an Enter key-down is swallowed; every other message goes on.
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
            ++enters;
            return TRUE;
        }
        return FALSE;
    }
};

class Clicked : public CWnd {
public:
    int clicks = 0;

protected:
    // Counts only the presses that got through the pre-translate chain.
    afx_msg void OnLButtonDown(UINT, CPoint) { ++clicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Clicked, CWnd)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

} // namespace

TEST_F(PlatformDialogs, ThePreTranslateChainSeesKeysAndClicksFirst)
{
    SplashApp app;
    Clicked target;
    ASSERT_TRUE(target.Create(u"Clicked", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &owner, 1));
    // The first click is swallowed by app while splash is true; the second, made after clearing
    // it, arrives.
    pt::Click(target, {5, 5});
    EXPECT_EQ(target.clicks, 0) << "the splash ate the click";
    app.splash = false;
    pt::Click(target, {5, 5});
    EXPECT_EQ(target.clicks, 1);

    // A hosted edit: Enter reaches the window chain before Qt sees it.
    EnterEater host;
    ASSERT_TRUE(host.CreateEx(0, u"Host", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, CRect(0, 0, 200, 60), &host, 9));
    edit.SetFocus();
    pt::SystemType(u"ab");
    pt::SystemKey(VK_RETURN);
    EXPECT_EQ(host.enters, 1);
    // Text without a line break shows the multi-line edit never received the Enter.
    EXPECT_EQ(edit.GetWindowText(), u"ab") << "no line break: the key never reached the entry";
    EXPECT_NE(std::find(app.seen.begin(), app.seen.end(), static_cast<UINT>(WM_KEYDOWN)), app.seen.end())
        << "the application saw it first";
}

namespace {

// Ends a dialog when its posted message comes up.
class Ender : public Owner {
public:
    CDialog* dialog = nullptr;

protected:
    // wParam carries the code that the dialog's run returns.
    afx_msg LRESULT OnEnd(WPARAM code, LPARAM)
    {
        if (dialog)
            dialog->EndDialog(static_cast<int>(code));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Ender, Owner)
ON_MESSAGE(WM_APP + 9, OnEnd)
END_MESSAGE_MAP()

} // namespace

TEST_F(PlatformDialogs, WithoutAScriptTheRunIsTheLayersOwnLoop)
{
    // With the scripted driver removed, DoModal runs the layer's own loop, which must still serve
    // the queued message.
    platform::core::SetModalDriver(nullptr);
    Ender ender;
    ASSERT_TRUE(ender.Make({0, 0, 50, 50}));
    TestDialog dialog(&owner);
    ender.dialog = &dialog;
    // Posted before the run starts; the loop dispatches it, which ends the dialog with 55.
    ender.PostMessage(WM_APP + 9, 55);
    EXPECT_EQ(dialog.DoModal(), 55) << "the loop served the queue and ended with the dialog";
    EXPECT_TRUE(owner.IsWindowEnabled());
    // Restores the test drivers so that later tests are scripted again.
    pt::Init(); // puts the test drivers back
}

// The session ends: each step cancels the innermost modal dialog (as Esc
// does), then the main window is asked to close; once it has gone every loop
// ends.
TEST_F(PlatformDialogs, WhenTheSessionEndsModalDialogsAreCancelledThenTheMainWindowClosed)
{
    CWinApp app(u"Session");
    app.m_pMainWnd = &owner;
    TestDialog outer(&owner);
    TestDialog inner(&owner);
    INT_PTR innerResult = 0;
    pt::OnNextModal([&](HWND) {
        // The first step of ending the session cancels the innermost dialog, so the inner run ends
        // with IDCANCEL.
        pt::OnNextModal([&](HWND) { EXPECT_TRUE(platform::core::ContinueEndingSession()); });
        innerResult = inner.DoModal();
        EXPECT_TRUE(IsWindow(owner.m_hWnd)) << "the main window waits for the dialogs";
        // The main window is still there; the next step cancels the outer dialog.
        EXPECT_TRUE(platform::core::ContinueEndingSession());
    });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(innerResult, IDCANCEL);
    EXPECT_EQ(inner.events, (std::vector<std::string>{"init", "cancel"}));
    EXPECT_EQ(outer.events, (std::vector<std::string>{"init", "cancel"}));

    // With no dialog left, this step asks the main window to close; the pump carries it out.
    EXPECT_TRUE(platform::core::ContinueEndingSession());
    pt::Pump();
    EXPECT_FALSE(IsWindow(owner.m_hWnd)) << "closed as its close command does";
    app.m_pMainWnd = nullptr;
    // With no main window the step reports false and a quit is left pending; ClearQuit clears it
    // so it does not reach later tests.
    EXPECT_FALSE(platform::core::ContinueEndingSession());
    EXPECT_TRUE(platform::core::QuitPending()) << "without a main window the loops end";
    platform::core::ClearQuit();
}
