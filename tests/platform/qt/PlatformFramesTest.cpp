// Frames, views, splitters and trackers on the Qt back end, headless: the
// menu bar's pop-ups show what the update handlers decided, accelerators
// arrive through the window system's keys, the window system's resizes and
// minimising pass WM_SIZING and WM_SYSCOMMAND first, WM_WINDOWPOSCHANGING
// may change the stacking, a splitter's bar moves within its limits and the
// panes follow it, a tracker follows scripted input, and form views come
// from templates.

#include "TestDialogs.h"
#include "platform/afx/AfxCtrls.h"
#include "platform/afx/AfxExt.h"
#include "platform/testing/Headless.h"

namespace pt = platform::testing;

namespace {

// kMenu is the resource id for both the menu and the accelerator table, so LoadFrame(kMenu) picks
// up both.
constexpr UINT kMenu = 128;
constexpr UINT kCopy = 57634, kMark = 32806, kRaw = 32837, kDelete = 32808;

void RegisterResources()
{
    // The empty third entry in Edit is a separator, which makes four items with a separator at
    // index 2, as the first test expects.
    platform::RegisterMenuTemplate(
        kMenu,
        {{0,
          u"&Edit",
          0,
          {{kCopy, u"&Copy\tCtrl+C", 0, {}}, {kMark, u"Mark\tCtrl+M", 0, {}}, {}, {kDelete, u"Delete\tDel", 0, {}}}},
         {0, u"&View", 0, {{kRaw, u"Raw only", 0, {}}}}});
    // Del has no Ctrl flag, so it fires on its own. Ctrl+C and Ctrl+M map to the same ids as their
    // menu items, so their update handlers apply to the keys too.
    platform::RegisterAcceleratorTable(
        kMenu, {{FVIRTKEY | FCONTROL, 'C', kCopy}, {FVIRTKEY | FCONTROL, 'M', kMark}, {FVIRTKEY, VK_DELETE, kDelete}});
}

class Frame : public CFrameWnd {
public:
    // Command ids in arrival order; the tests compare the whole vector.
    std::vector<UINT> commands;
    std::vector<UINT> sysCommands;
    std::vector<UINT> sizes;
    bool selection = false;
    bool marked = false;
    bool refuseMinimise = false;

protected:
    afx_msg void OnCopy() { commands.push_back(kCopy); }
    afx_msg void OnMark() { commands.push_back(kMark); }
    afx_msg void OnDelete() { commands.push_back(kDelete); }
    // Enabling follows `selection` for both the menu item and Ctrl+C.
    afx_msg void OnUpdateCopy(CCmdUI* ui) { ui->Enable(selection); }
    afx_msg void OnUpdateMark(CCmdUI* ui)
    {
        ui->Enable(selection);
        // Only the caption changes; the text after the tab is display only and binds no key.
        ui->SetText(marked ? u"Unmark\tCtrl+M" : u"Mark\tCtrl+M");
    }
    afx_msg void OnUpdateRaw(CCmdUI* ui) { ui->SetCheck(1); }
    // At least 920 x 600, on the side being dragged.
    afx_msg void OnSizing(UINT side, LPRECT rect)
    {
        // The base handler runs first, and the width rule then has the last word.
        CFrameWnd::OnSizing(side, rect);
        // Any side that is not on the left, including top and bottom, falls through and moves the
        // right edge. Example: dragging the left edge to 500..1100 leaves 600, so left becomes
        // 1100 - 920 = 180.
        const bool left = side == WMSZ_LEFT || side == WMSZ_TOPLEFT || side == WMSZ_BOTTOMLEFT;
        if (rect->right - rect->left < 920) {
            if (left)
                rect->left = rect->right - 920;
            else
                rect->right = rect->left + 920;
        }
    }
    afx_msg void OnSysCommand(UINT id, LPARAM lParam)
    {
        // The low four bits of a system command id are reserved, so the id is masked before it is
        // recorded and compared.
        sysCommands.push_back(id & 0xFFF0);
        // Returning before the base handler stops the minimise, while the request is still
        // recorded.
        if (refuseMinimise && (id & 0xFFF0) == SC_MINIMIZE)
            return;
        CFrameWnd::OnSysCommand(id, lParam);
    }
    afx_msg void OnSize(UINT type, int cx, int cy)
    {
        // Records the size type before the base handler, so the tests see SIZE_MINIMIZED and
        // SIZE_RESTORED in order.
        sizes.push_back(type);
        CFrameWnd::OnSize(type, cx, cy);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Frame, CFrameWnd)
ON_COMMAND(kCopy, OnCopy)
ON_COMMAND(kMark, OnMark)
ON_COMMAND(kDelete, OnDelete)
ON_UPDATE_COMMAND_UI(kCopy, OnUpdateCopy)
ON_UPDATE_COMMAND_UI(kMark, OnUpdateMark)
ON_UPDATE_COMMAND_UI(kRaw, OnUpdateRaw)
ON_WM_SIZING()
ON_WM_SYSCOMMAND()
ON_WM_SIZE()
END_MESSAGE_MAP()

class PlatformFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::Init();
        RegisterResources();
        // The frame is created on the heap because a CFrameWnd deletes itself when its window is
        // destroyed; TearDown therefore only destroys it and never deletes it.
        frame = new Frame;
        ASSERT_TRUE(frame->LoadFrame(kMenu, WS_OVERLAPPEDWINDOW));
        frame->MoveWindow(100, 100, 1000, 700);
        frame->ShowWindow(SW_SHOW);
        pt::Pump();
    }
    void TearDown() override
    {
        // Skips the destroy when a test already closed the window.
        if (frame && IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
    }
    Frame* frame = nullptr;
};

// The pointer points into `menu` and is only valid while that menu lives; it is nullptr when no
// item has the id.
const pt::ShownMenuItem* ItemOf(const pt::ShownMenu& menu, UINT id)
{
    for (const pt::ShownMenuItem& item : menu) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

} // namespace

TEST_F(PlatformFrames, TheMenuBarsPopupsShowWhatTheUpdateHandlersDecided)
{
    CRect client;
    frame->GetClientRect(client);
    EXPECT_EQ(client.Height(), 700 - 2 - 20) << "the bar's band lies above the client area";
    frame->marked = true;
    // Index 0 opens the Edit popup. The update handlers run before the items are read, so `marked`
    // is already reflected in them.
    pt::ShownMenu edit = pt::OpenMenuBarPopup(*frame, 0);
    ASSERT_EQ(edit.size(), 4u);
    ASSERT_NE(ItemOf(edit, kCopy), nullptr);
    EXPECT_EQ(ItemOf(edit, kCopy)->state & MF_GRAYED, MF_GRAYED) << "nothing selected";
    EXPECT_EQ(ItemOf(edit, kMark)->text, u"Unmark\tCtrl+M") << "the caption the handler set; the keys are only shown";
    EXPECT_EQ(edit[2].state, MF_SEPARATOR);
    EXPECT_EQ(ItemOf(pt::OpenMenuBarPopup(*frame, 1), kRaw)->state & MF_CHECKED, MF_CHECKED);

    frame->selection = true;
    // The third argument picks that item after opening, which sends its command when it is
    // enabled.
    edit = pt::OpenMenuBarPopup(*frame, 0, kCopy);
    EXPECT_EQ(ItemOf(edit, kCopy)->state & MF_GRAYED, 0u);
    EXPECT_EQ(frame->commands, std::vector<UINT>{kCopy}) << "the chosen item's command";
    frame->selection = false;
    // Mark is disabled because `selection` is false, so picking it adds nothing.
    pt::OpenMenuBarPopup(*frame, 0, kMark);
    EXPECT_EQ(frame->commands, std::vector<UINT>{kCopy}) << "a disabled item cannot be chosen";
}

TEST_F(PlatformFrames, AcceleratorsComeThroughTheKeysAfterTheWindowsHadTheirTurn)
{
    // Focus on the frame makes the scripted keys reach its window before the accelerators are
    // translated.
    frame->SetFocus();
    frame->selection = true;
    pt::SystemKeyWith('C', true, false, false);
    // Delete has no update handler, and a command with a handler but no update handler counts as
    // enabled.
    pt::SystemKeyWith(VK_DELETE, false, false, false);
    EXPECT_EQ(frame->commands, (std::vector<UINT>{kCopy, kDelete}));
    frame->selection = false;
    pt::SystemKeyWith('M', true, false, false);
    EXPECT_EQ(frame->commands.size(), 2u) << "the update disabled the command: its key does nothing";
    pt::SystemKeyWith('C', false, false, false);
    EXPECT_EQ(frame->commands.size(), 2u) << "no Ctrl, no accelerator";
}

TEST_F(PlatformFrames, AResizeByThePersonPassesWmSizingWithTheDraggedEdge)
{
    // The left edge dragged to the right, leaving 600 pixels: the handler keeps 920.
    pt::SystemResize(*frame, {500, 100, 1100, 800});
    CRect window;
    frame->GetWindowRect(window);
    EXPECT_EQ(window, CRect(180, 100, 1100, 800)) << "the right edge stays, the left moves back";
    // Dragging the right edge in to 900 leaves 720, so right becomes 180 + 920 = 1100.
    pt::SystemResize(*frame, {180, 100, 900, 800});
    frame->GetWindowRect(window);
    EXPECT_EQ(window, CRect(180, 100, 1100, 800)) << "dragging the right edge keeps the left";
    // Both requested sizes are above the limits, so the rectangle is taken as it is.
    pt::SystemResize(*frame, {180, 100, 1300, 900});
    frame->GetWindowRect(window);
    EXPECT_EQ(window, CRect(180, 100, 1300, 900));
}

TEST_F(PlatformFrames, MinimisingByTheWindowSystemAsksWmSysCommandFirst)
{
    frame->refuseMinimise = true;
    // The window system's minimise arrives first as SC_MINIMIZE, which the handler swallows.
    pt::SystemShowState(*frame, SW_SHOWMINIMIZED);
    EXPECT_EQ(frame->sysCommands, std::vector<UINT>{SC_MINIMIZE});
    EXPECT_FALSE(frame->IsIconic()) << "the handler kept the default from running";
    frame->refuseMinimise = false;
    frame->sizes.clear();
    pt::SystemShowState(*frame, SW_SHOWMINIMIZED);
    EXPECT_TRUE(frame->IsIconic());
    EXPECT_EQ(frame->sizes, std::vector<UINT>{SIZE_MINIMIZED});
    // Restoring goes through SC_RESTORE too, and OnSize then reports SIZE_RESTORED.
    pt::SystemShowState(*frame, SW_SHOWNORMAL);
    EXPECT_FALSE(frame->IsIconic());
    EXPECT_EQ(frame->sysCommands.back(), SC_RESTORE);
    EXPECT_EQ(frame->sizes.back(), static_cast<UINT>(SIZE_RESTORED));

    // A direct maximise keeps the normal rectangle set in SetUp, 100,100 to 1100,800, for the
    // restore that follows.
    frame->ShowWindow(SW_MAXIMIZE);
    EXPECT_TRUE(frame->IsZoomed());
    WINDOWPLACEMENT placement;
    ASSERT_TRUE(frame->GetWindowPlacement(&placement));
    EXPECT_EQ(placement.rcNormalPosition, (RECT{100, 100, 1100, 800})) << "the rectangle to restore";
    CRect window;
    frame->GetWindowRect(window);
    EXPECT_EQ(window, CRect(0, 0, GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)));
    frame->ShowWindow(SW_RESTORE);
    frame->GetWindowRect(window);
    EXPECT_EQ(window, CRect(100, 100, 1100, 800));
}

namespace {

// A frame that stays directly below a palette whenever it comes up.
class Follower : public CWnd {
public:
    // The window to stay under; nullptr leaves the stacking as requested.
    HWND below = nullptr;

protected:
    afx_msg void OnWindowPosChanging(WINDOWPOS* pos)
    {
        CWnd::OnWindowPosChanging(pos);
        // Only moves in the stack are redirected: calls with SWP_NOZORDER keep their position.
        if (below && !(pos->flags & SWP_NOZORDER))
            pos->hwndInsertAfter = below;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Follower, CWnd)
ON_WM_WINDOWPOSCHANGING()
END_MESSAGE_MAP()

} // namespace

TEST_F(PlatformFrames, WmWindowPosChangingMayChangeWhereTheWindowGoesInTheStack)
{
    Owner palette;
    ASSERT_TRUE(palette.Make({10, 10, 60, 60}));
    Follower follower;
    ASSERT_TRUE(follower.CreateEx(0, u"Follower", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0));
    follower.below = palette;
    // A null insert-after is HWND_TOP, but the handler turns it into "after the palette".
    follower.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); // to the top
    // The index grows downward, so "directly below" means the palette's index plus one.
    const std::vector<HWND> stack = platform::core::TopLevelWindows();
    const auto at = [&](HWND h) { return std::find(stack.begin(), stack.end(), h) - stack.begin(); };
    EXPECT_EQ(at(follower.m_hWnd), at(palette.m_hWnd) + 1) << "directly below the palette, not on top";
}

namespace {

// An empty view, created by class through DYNCREATE so the splitter can make its panes.
class Pane : public CView {
    DECLARE_DYNCREATE(Pane)
};
IMPLEMENT_DYNCREATE(Pane, CView)

// Keeps the left pane at least 250 and the right at least 500 wide.
class Splitter : public CSplitterWnd {
public:
    CRect limit;

protected:
    // The base call sets m_rectLimit, so narrowing it must come after that call. With a 998-wide
    // client the limit becomes 250 to 498.
    void StartTracking(int hitTest) override
    {
        CSplitterWnd::StartTracking(hitTest);
        m_rectLimit.left += 250;
        m_rectLimit.right -= 500;
        // Copied out so the test can read the limit once tracking has started.
        limit = m_rectLimit;
    }
};

} // namespace

TEST_F(PlatformFrames, ASplittersBarMovesWithinItsLimitsAndThePanesFollow)
{
    Splitter splitter;
    ASSERT_TRUE(splitter.CreateStatic(frame, 1, 2));
    // The 300 is the first column's ideal width; the last column takes whatever is left.
    ASSERT_TRUE(splitter.CreateView(0, 0, RUNTIME_CLASS(Pane), CSize(300, 100), nullptr));
    ASSERT_TRUE(splitter.CreateView(0, 1, RUNTIME_CLASS(Pane), CSize(100, 100), nullptr));
    frame->RecalcLayout();
    splitter.RecalcLayout();
    pt::Pump();
    CRect client, left, right;
    splitter.GetClientRect(client);
    EXPECT_EQ(client.Width(), 998);
    auto panes = [&] {
        splitter.GetPane(0, 0)->GetWindowRect(left);
        splitter.GetPane(0, 1)->GetWindowRect(right);
        splitter.ScreenToClient(left);
        splitter.ScreenToClient(right);
    };
    panes();
    EXPECT_EQ(left, CRect(2, 2, 302, client.bottom - 2)) << "the ideal width inside its border";
    EXPECT_EQ(right.left, 302 + 2 + 7 + 2) << "a border, the bar, a border";
    EXPECT_EQ(right.right, client.right - 2) << "the last column takes the rest";

    // Drag the bar far left: it stops at the narrowed limit; the panes follow live.
    pt::MouseDown(splitter, {306, 50});
    EXPECT_EQ(splitter.limit.left, 250);
    EXPECT_EQ(splitter.limit.right, client.right - 500);
    // The bar stops with its left edge at 250, and the pane's right border takes 2 more, so
    // left.right is 248.
    pt::MouseMove(splitter, {100, 50}, true);
    panes();
    EXPECT_EQ(left.right, 250 - 2) << "the bar's left edge at the limit";
    // The bar stops at the right limit, leaving the right pane 500 including its two 2-pixel
    // borders.
    pt::MouseMove(splitter, {900, 50}, true);
    pt::MouseUp(splitter, {900, 50});
    panes();
    EXPECT_EQ(right.Width() + 2 * 2, 500) << "the right pane with its borders keeps 500 pixels";
    int current = 0, minimum = 0;
    splitter.GetColumnInfo(0, current, minimum);
    EXPECT_EQ(current, left.Width());
}

namespace {

// A script frame with the left button held at a window's client point.
pt::InputFrame HeldAtFor(const CWnd& wnd, POINT client)
{
    // Input frames carry screen coordinates, so the client point is converted here.
    wnd.ClientToScreen(&client);
    pt::InputFrame frame;
    frame.cursor = client;
    frame.left = true;
    return frame;
}

// Moves but never resizes, as the toolkit's tracker does.
class MoveOnly : public CRectTracker {
public:
    // The last accepted rectangle, starting at 50x30.
    CRect size;
    int changes = 0;
    MoveOnly() : CRectTracker(CRect(50, 50, 100, 80), solidLine) { size = m_rect; }
    void AdjustRect(int handle, LPRECT rect) override
    {
        // A rectangle of the same size is a move and is accepted. Anything else is replaced by the
        // last accepted one, so the size never changes.
        if (rect->right - rect->left == size.Width() && rect->bottom - rect->top == size.Height()) {
            size = *rect;
        } else {
            *rect = size;
        }
        CRectTracker::AdjustRect(handle, rect);
    }
    void OnChangedRect(const CRect&) override { ++changes; }
    // No handles, so a hit anywhere inside counts as hitMiddle.
    UINT GetHandleMask() const override { return 0; }
};

} // namespace

TEST_F(PlatformFrames, ATrackerFollowsTheMouseUntilTheButtonIsReleased)
{
    Owner window;
    ASSERT_TRUE(window.Make({0, 0, 300, 300}));
    MoveOnly tracker;
    EXPECT_EQ(tracker.HitTest(CPoint(60, 60)), CRectTracker::hitMiddle);
    EXPECT_EQ(tracker.HitTest(CPoint(10, 10)), CRectTracker::hitNothing);
    std::vector<pt::InputFrame> frames;
    // The held points are 65, 70 and 80; the last one, 20 past the start at 60, moves (50, 50) to
    // (70, 70).
    for (int dx : {5, 10, 20})
        frames.push_back(HeldAtFor(window, {60 + dx, 60 + dx}));
    pt::ScriptInput(frames);
    EXPECT_TRUE(tracker.Track(&window, CPoint(60, 60)));
    EXPECT_EQ(tracker.m_rect, CRect(70, 70, 120, 100)) << "moved by the last held point, size kept";
    EXPECT_GE(tracker.changes, 1) << "every change is told (moves may arrive coalesced)";
    // Track must release the mouse capture on return.
    EXPECT_EQ(CWnd::GetCapture(), nullptr);

    // Esc cancels: the rectangle is what it was.
    window.PostMessage(WM_KEYDOWN, VK_ESCAPE);
    pt::ScriptInput({HeldAtFor(window, {90, 90}), HeldAtFor(window, {95, 95})});
    EXPECT_FALSE(tracker.Track(&window, CPoint(80, 80)));
    EXPECT_EQ(tracker.m_rect, CRect(70, 70, 120, 100));
}

// Held still, the tracker reads the button once between two waits for the
// window system's events instead of polling it.
TEST_F(PlatformFrames, ATrackerHeldStillWaitsForEvents)
{
    Owner window;
    ASSERT_TRUE(window.Make({0, 0, 300, 300}));
    MoveOnly tracker;
    // Twenty identical held frames: the cursor never leaves the start point.
    pt::ScriptInput(std::vector<pt::InputFrame>(20, HeldAtFor(window, {60, 60})));
    EXPECT_FALSE(tracker.Track(&window, CPoint(60, 60))) << "nothing moved";
    // Every frame was consumed, so the tracker kept reading until the script ran out.
    EXPECT_EQ(pt::Input().Remaining(), 0u);
    EXPECT_LE(pt::Input().MostReadsWithoutWait(), 2u) << "the held button was polled";
}

namespace {

constexpr UINT kForm = 7;

class Form : public CFormView {
    DECLARE_DYNCREATE(Form)
public:
    // Ties the view to the template registered under kForm in the test.
    Form() : CFormView(kForm) {}
    CListBox list;
    bool laidOut = false;

protected:
    // Binds control 1001 to `list` when the data is first exchanged, which happens in the initial
    // update.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1001, list); }
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
    {
        // CTLCOLOR_DLG is the request for the view's own background. The brush is created once and
        // kept as a member, so the returned handle stays valid.
        if (kind == CTLCOLOR_DLG) {
            if (!m_brush.m_hObject)
                m_brush.CreateSolidBrush(RGB(89, 89, 89));
            return m_brush;
        }
        return CFormView::OnCtlColor(dc, wnd, kind);
    }
    DECLARE_MESSAGE_MAP()

private:
    CBrush m_brush;
};
IMPLEMENT_DYNCREATE(Form, CFormView)
BEGIN_MESSAGE_MAP(Form, CFormView)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

} // namespace

TEST_F(PlatformFrames, AFormViewComesFromItsTemplateAndErasesThroughItsColourRequest)
{
    DialogTemplate t = Dialog(kForm, {183, 242},
                              {Item(1001, WC_LISTBOX, WS_TABSTOP | WS_BORDER, {5, 5, 100, 60}),
                               Item(1002, WC_EDIT, WS_TABSTOP, {5, 70, 100, 82})});
    // The template is made a child because the form is embedded in the frame as a view.
    t.style = WS_CHILD;
    ASSERT_TRUE(platform::RegisterDialogTemplate(t));
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(Form);
    // The context's class is made by DYNCREATE and attached as the frame's view.
    CWnd* made = frame->CreateView(&context);
    ASSERT_NE(made, nullptr);
    auto* form = dynamic_cast<Form*>(made);
    ASSERT_NE(form, nullptr);
    frame->RecalcLayout();
    // Sends the initial update that runs DoDataExchange and binds the list.
    frame->InitialUpdateFrame(nullptr, TRUE);
    pt::Pump();
    EXPECT_NE(form->list.m_hWnd, nullptr) << "bound by the first update";
    CRect client;
    form->GetClientRect(client);
    CRect frameClient;
    frame->GetClientRect(frameClient);
    EXPECT_EQ(client.Size(), frameClient.Size()) << "the view fills the frame; it never scrolls";
    EXPECT_EQ(pt::PixelAt(pt::GrabClient(*form), 400, 400), RGB(89, 89, 89));
    form->list.SetFocus();
    // Tab moves from the list to the edit control, which is the next tab stop in the template.
    pt::SystemKey(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1002) << "Tab among the view's controls";
}
