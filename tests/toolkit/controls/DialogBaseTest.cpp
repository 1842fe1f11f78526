// The toolkit's dialog, form-view and splitter bases: a modal dialog
// disables exactly the top windows that were enabled and enables exactly
// those again in the same order (nested dialogs and runs ended by an
// exception included), dialogs and form views erase grey, form views lay
// their controls out after every resize, splitter bars and borders are grey.

#include "toolkit/ToolkitTestWindows.h"
#include "platform/testing/Headless.h"
#include "toolkit/controls/CDialogBase.h"
#include "toolkit/controls/CFormViewBase.h"
#include "toolkit/controls/CSplitterWndBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace pt = platform::testing;

namespace {

// Id under which SetUp registers the dialog template with one edit control. The form-view test
// registers kTemplate + 1 for its own template so the two never collide.
constexpr UINT kTemplate = 600;
// The toolkit's grey. Dialogs, form views and splitter bars must erase to this exact value,
// because pixels from the grabs are compared with it for equality.
constexpr COLORREF kGrey = RGB(89, 89, 89);

// Shared by every TopWindow's OnEnable, so the order of its entries is the order in which
// WM_ENABLE arrived across all top windows. SetUp clears it after creating them, so that
// creation-time enables are not counted.
std::vector<std::string> g_enables; // "name+" or "name-" as windows are enabled and disabled

// A top window of the program (main frame, review window, palette).
class TopWindow : public CWnd {
public:
    explicit TopWindow(std::string n) : name(std::move(n)) {}
    std::string name;
    // Each window is a 100 by 100 popup at (x, 10). SetUp passes x = 0, 200, 400 and 600, so the
    // four windows sit side by side and never overlap.
    BOOL Make(int x) { return CreateEx(0, u"Top", u"", WS_POPUP | WS_VISIBLE, CRect(x, 10, x + 100, 110), nullptr, 0); }

protected:
    // Writes "+" for enable and "-" for disable. A disable followed by an enable of main therefore
    // reads "main-", "main+".
    afx_msg void OnEnable(BOOL enable) { g_enables.push_back(name + (enable ? "+" : "-")); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TopWindow, CWnd)
ON_WM_ENABLE()
END_MESSAGE_MAP()

class Collector : public ITopWindowCollector {
public:
    std::vector<CWnd*> windows;
    // Appends to out rather than replacing it. The order of windows here is the order in which the
    // dialog is expected to disable them and then enable them again.
    void CollectTopWindows(std::vector<CWnd*>& out) override { out.insert(out.end(), windows.begin(), windows.end()); }
};

// A dialog whose command 77 throws from inside its own modal loop. It lets a test end DoModal by
// an exception instead of by EndDialog.
class Throwing : public CDialogBase {
public:
    using CDialogBase::CDialogBase;

protected:
    afx_msg void OnBoom() { throw std::runtime_error("a handler failed"); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Throwing, CDialogBase)
ON_COMMAND(77, OnBoom)
END_MESSAGE_MAP()

class DialogBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::Init();
        // The template is registered before any dialog is built from kTemplate, since DoModal
        // looks it up by id. The edit at 1001 is the control whose white the erase test samples.
        DialogTemplate t;
        t.id = kTemplate;
        t.size = {120, 60};
        t.items.push_back({.id = 1001,
                           .className = WC_EDIT,
                           .style = WS_VISIBLE | WS_TABSTOP,
                           .rect = {10, 10, 110, 24},
                           .text = {}});
        ASSERT_TRUE(platform::RegisterDialogTemplate(t));
        for (auto [window, x] : {std::pair{&main, 0}, {&review1, 200}, {&review2, 400}, {&palette, 600}}) {
            ASSERT_TRUE(window->Make(x));
        }
        // Same order as creation. The tests that look at DisabledWindows and g_enables expect
        // exactly this order, minus any window that was already disabled.
        collector.windows = {&main, &review1, &review2, &palette};
        SetTopWindowCollector(&collector);
        app.m_pMainWnd = &main;
        // Lets creation messages settle before g_enables is cleared. Without the pump, late
        // enables from creation would land in a test's record.
        pt::Pump();
        g_enables.clear();
    }
    void TearDown() override
    {
        // Uninstalls the collector and the main window so that no dangling pointer to this
        // fixture's windows survives into the next test.
        SetTopWindowCollector(nullptr);
        app.m_pMainWnd = nullptr;
        // Every script queued with OnNextModal must have been used up. A DoModal that never
        // started would leave one pending and fail here.
        EXPECT_EQ(pt::PendingModalScripts(), 0u);
    }
    bool AllEnabled()
    {
        return main.IsWindowEnabled() && review1.IsWindowEnabled() && review2.IsWindowEnabled() &&
               palette.IsWindowEnabled();
    }
    CWinApp app;
    TopWindow main{"main"}, review1{"review1"}, review2{"review2"}, palette{"palette"};
    Collector collector;
};

} // namespace

TEST_F(DialogBase, AModalDialogDisablesTheEnabledTopWindowsAndEnablesExactlyThoseInOrder)
{
    review2.EnableWindow(FALSE); // behind another dialog already
    g_enables.clear();
    CDialogBase dialog(kTemplate, &main);
    std::vector<HWND> disabled;
    // The script runs once the next modal dialog is up and receives its HWND. EndDialog with IDOK
    // is what makes DoModal return IDOK below.
    pt::OnNextModal([&](HWND hwnd) {
        disabled = dialog.DisabledWindows();
        EXPECT_FALSE(main.IsWindowEnabled());
        EXPECT_FALSE(palette.IsWindowEnabled());
        EndDialog(hwnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // review2 is skipped because it was already disabled. The other three follow the collector's
    // order: main, review1, palette.
    EXPECT_EQ(disabled, (std::vector<HWND>{main.m_hWnd, review1.m_hWnd, palette.m_hWnd}));
    EXPECT_EQ(g_enables, (std::vector<std::string>{"main-", "review1-", "palette-", "main+", "review1+", "palette+"}));
    EXPECT_FALSE(review2.IsWindowEnabled()) << "left to whoever disabled it";
    EXPECT_TRUE(dialog.DisabledWindows().empty());
}

// A review window closed and deleted while the dialog runs (its picture was
// removed, and the person answered the message over the dialog): the others
// are enabled again, and the gone one is not touched.
TEST_F(DialogBase, AWindowClosedWhileTheDialogRunsIsLeftAloneWhenItEnds)
{
    // At x = 800 and appended last, so the dialog disables it along with the four fixture windows.
    auto closing = std::make_unique<TopWindow>("closing");
    ASSERT_TRUE(closing->Make(800));
    collector.windows.push_back(closing.get());
    CDialogBase dialog(kTemplate, &main);
    pt::OnNextModal([&](HWND hwnd) {
        EXPECT_FALSE(closing->IsWindowEnabled());
        // Removed from the collector before it is destroyed. After this, nothing the collector
        // hands out refers to the deleted window.
        collector.windows.pop_back();
        closing->DestroyWindow();
        closing.reset();
        EndDialog(hwnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(AllEnabled());
}

TEST_F(DialogBase, ASecondDialogFromTheFirstDisablesNothingNewAndTheFirstRestoresThemAll)
{
    CDialogBase outer(kTemplate, &main);
    pt::OnNextModal([&](HWND) {
        // inner is parented to outer. Every top window is already disabled by outer when inner
        // starts, so inner has nothing of its own to disable.
        CDialogBase inner(kTemplate, &outer);
        pt::OnNextModal([&](HWND hwnd) {
            EXPECT_TRUE(inner.DisabledWindows().empty());
            EndDialog(hwnd, IDCANCEL);
        });
        EXPECT_EQ(inner.DoModal(), IDCANCEL);
        EXPECT_FALSE(main.IsWindowEnabled()) << "the inner dialog enabled nothing";
        EXPECT_FALSE(palette.IsWindowEnabled());
        // Ends outer from its own script after inner has returned. Only then may outer re-enable
        // the windows.
        outer.EndDialog(IDOK);
    });
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_TRUE(AllEnabled());
}

TEST_F(DialogBase, ADialogEndedByAnExceptionStillEnablesWhatItDisabled)
{
    CDialogBase outer(kTemplate, &main);
    Throwing inner(kTemplate, &outer);
    pt::OnNextModal([&](HWND) {
        // The script for inner is queued from inside outer's script, so it applies to the next
        // modal dialog, which is inner. The posted command 77 reaches OnBoom in inner's loop and
        // throws.
        pt::OnNextModal([&](HWND hwnd) { PostMessageW(hwnd, WM_COMMAND, 77, 0); });
        // The exception passes out of inner.DoModal and out of outer's script, and ends
        // outer.DoModal. Both windows must still be destroyed and every top window enabled, as the
        // checks after the call require.
        inner.DoModal();
    });
    EXPECT_THROW(outer.DoModal(), std::runtime_error);
    EXPECT_TRUE(AllEnabled());
    EXPECT_EQ(outer.m_hWnd, nullptr);
    EXPECT_EQ(inner.m_hWnd, nullptr);
}

TEST_F(DialogBase, WithoutAMainWindowOnlyTheFrameworkDisablesTheParent)
{
    // With m_pMainWnd cleared, the dialog's own list stays empty. Only review1, its parent, is
    // disabled while it runs, and it is enabled again afterwards.
    app.m_pMainWnd = nullptr;
    CDialogBase dialog(kTemplate, &review1);
    pt::OnNextModal([&](HWND hwnd) {
        EXPECT_TRUE(dialog.DisabledWindows().empty());
        EXPECT_FALSE(review1.IsWindowEnabled()) << "its parent";
        EXPECT_TRUE(main.IsWindowEnabled());
        EXPECT_TRUE(palette.IsWindowEnabled());
        EndDialog(hwnd, IDOK);
    });
    dialog.DoModal();
    EXPECT_TRUE(AllEnabled());
}

TEST_F(DialogBase, ADialogErasesGreyAndLeavesTheControlsColoursToTheSystem)
{
    CDialogBase dialog(kTemplate, &main);
    COLORREF background = 0, edit = 0;
    pt::OnNextModal([&](HWND hwnd) {
        pt::Pump();
        const pt::PixelImage shot = pt::GrabClient(hwnd);
        // (170, 80) is sampled for the dialog's erased background and (100, 24) for the edit. Both
        // are read inside the script, while the dialog is still up.
        background = pt::PixelAt(shot, 170, 80);
        edit = pt::PixelAt(shot, 100, 24);
        EndDialog(hwnd, IDOK);
    });
    dialog.DoModal();
    EXPECT_EQ(background, kGrey);
    EXPECT_EQ(edit, RGB(255, 255, 255)) << "the edit keeps the system's white";
}

namespace {

// Built on the template at kTemplate + 1. It counts how often it is laid out and drawn, and keeps
// the client rectangle it saw at its last layout.
class Form : public CFormViewBase {
public:
    Form() : CFormViewBase(kTemplate + 1) {}
    int layouts = 0;
    int draws = 0;
    CRect laidOut;
    void LayoutControls() override
    {
        ++layouts;
        GetClientRect(laidOut);
    }
    void DrawContent(CDC* dc) override
    {
        ++draws;
        dc->FillSolidRect(CRect(0, 0, 10, 10), RGB(255, 0, 0));
    }

protected:
    // Empty, so nothing is done with the object once its window is gone. The Form in the test
    // lives on the stack.
    void PostNcDestroy() override {}
};

} // namespace

TEST_F(DialogBase, AFormViewLaysOutAfterEveryResizeAndPaintsItsContentOnGrey)
{
    DialogTemplate t;
    t.id = kTemplate + 1;
    t.style = WS_CHILD;
    t.size = {100, 100};
    ASSERT_TRUE(platform::RegisterDialogTemplate(t));
    Form form;
    ASSERT_TRUE(form.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 90, 90), &main, AFX_IDW_PANE_FIRST));
    // Reset after Create, so that only the MoveWindow below is counted. The check then requires
    // exactly one layout for one resize.
    form.layouts = 0;
    form.MoveWindow(0, 0, 80, 70);
    EXPECT_EQ(form.layouts, 1);
    EXPECT_EQ(form.laidOut, CRect(0, 0, 80, 70)) << "after the framework's own size handling";
    pt::Pump();
    EXPECT_GT(form.draws, 0);
    const pt::PixelImage shot = pt::GrabClient(form);
    EXPECT_EQ(pt::PixelAt(shot, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(pt::PixelAt(shot, 50, 50), kGrey);
}

namespace {

// A view that fills its client area with white, so the pane itself can be told apart from the grey
// bar and borders around it.
class Pane : public CView {
    DECLARE_DYNCREATE(Pane)
protected:
    void OnDraw(CDC* dc) override
    {
        CRect r;
        GetClientRect(r);
        dc->FillSolidRect(r, RGB(255, 255, 255));
    }
};
// Dynamic creation is needed because CreateView receives the class only as RUNTIME_CLASS(Pane) and
// constructs the view itself.
IMPLEMENT_DYNCREATE(Pane, CView)

} // namespace

TEST_F(DialogBase, ASplittersBarIsGreyAndItsPaneBordersAFourPixelGreyOutline)
{
    main.MoveWindow(0, 0, 300, 200);
    CSplitterWndBase splitter;
    // One row and two columns give a single vertical bar between two panes. RecalcLayout and Pump
    // then place and paint them before the grab.
    ASSERT_TRUE(splitter.CreateStatic(&main, 1, 2));
    ASSERT_TRUE(splitter.CreateView(0, 0, RUNTIME_CLASS(Pane), CSize(100, 100), nullptr));
    ASSERT_TRUE(splitter.CreateView(0, 1, RUNTIME_CLASS(Pane), CSize(100, 100), nullptr));
    splitter.RecalcLayout();
    pt::Pump();
    const pt::PixelImage shot = pt::GrabClient(splitter);
    pt::SavePng(shot, "SplitterBase.png");
    EXPECT_EQ(pt::PixelAt(shot, 107, 100), kGrey) << "the bar";
    EXPECT_EQ(pt::PixelAt(shot, 0, 100), kGrey) << "the left pane's border";
    EXPECT_EQ(pt::PixelAt(shot, 50, 1), kGrey);
    EXPECT_EQ(pt::PixelAt(shot, 50, 100), RGB(255, 255, 255)) << "the pane itself";
    // The border is two pixels wide on every side of a pane, beside the pane
    // too, where nothing else draws.
    CRect pane;
    splitter.GetPane(0, 0)->GetWindowRect(pane);
    // Converted to splitter client coordinates so the pane's edges index the grab directly.
    splitter.ScreenToClient(pane);
    const int middleX = pane.CenterPoint().x, middleY = pane.CenterPoint().y;
    // right and bottom are exclusive, so pane.right and pane.bottom are the first pixels outside
    // the pane. For example, with left = 2 and right = 100, columns 0, 1, 100 and 101 are the
    // border on the middle row.
    for (const POINT border : {POINT{pane.left - 2, middleY}, POINT{pane.left - 1, middleY}, POINT{pane.right, middleY},
                               POINT{pane.right + 1, middleY}, POINT{middleX, pane.top - 1},
                               POINT{middleX, pane.bottom}, POINT{middleX, pane.bottom + 1}})
        EXPECT_EQ(pt::PixelAt(shot, border.x, border.y), kGrey) << border.x << ", " << border.y;
}
