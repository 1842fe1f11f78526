// The review view on a scripted facade: its controls for raw and other
// files, the zoom, loupe and position labels and buttons, the wheel, the
// settings choice, the progress bands, the quick pictures, results
// that fail, the resize re-development, the loupe's regions and the
// grey-point pick.

#include "platform/testing/Headless.h"
#include "review/frame/ReviewWindowFixture.h"
#include "shell/dialogs/CMessageDlg.h"

#include "engine/colour/TransformColor.h"
#include "foundation/FCache.h"
#include "foundation/FIStorageClass.h"
#include "support/BuildTree.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace {

using namespace reviewtest;
using namespace ReviewView;

class ReviewFormViewTest : public ReviewWindowTest {
protected:
    CReviewFrame* OpenReady(const char16_t* path)
    {
        CReviewFrame* frame = NewFrame();
        if (!frame)
            return nullptr;
        Open(frame, path);
        EXPECT_TRUE(WaitReady(frame));
        return frame;
    }
    static HWND ViewOf(CReviewFrame* frame) { return frame->GetView()->GetSafeHwnd(); }
    // The program's storage and colour profiles ready for the synthetic
    // camera's raw files, and the options of one without embedded previews.
    static testsupport::SyntheticOptions RawFilesWithoutPreviews()
    {
        InitStorageClasses();
        SetColorProfileProgramPath(testsupport::BuildTreeProgramPath());
        testsupport::SyntheticOptions options;
        options.previews = false;
        return options;
    }
    static bool Enabled(CReviewFrame* frame, int id) { return IsWindowEnabled(Item(ViewOf(frame), id)) != FALSE; }
    static bool Visible(CReviewFrame* frame, int id) { return IsWindowVisible(Item(ViewOf(frame), id)) != FALSE; }
    // The grey level of the pane's picture away from its red quarter.
    static int ShownLevel(CReviewFrame* frame)
    {
        const CET_Dib& picture = frame->GetView()->GetPane().GetPicture();
        return picture.IsValid() ? GetGValue(picture.GetPixel(picture.GetWidth() - 1, 0)) : -1;
    }
};

TEST_F(ReviewFormViewTest, RawAndOtherFilesShowTheirOwnControls)
{
    CReviewFrame* raw = OpenReady(u"/pictures/a.kvr");
    CReviewFrame* jpeg = OpenReady(u"/pictures/c.jpg");
    ASSERT_TRUE(raw && jpeg);
    EXPECT_TRUE(Visible(raw, kWriteSettings));
    EXPECT_FALSE(Visible(raw, kSavePicture));
    EXPECT_TRUE(Visible(raw, kPresetList));
    EXPECT_EQ(PlaceOf(ViewOf(raw), kSlotBar).top, 2);
    EXPECT_EQ(Caption(ViewOf(raw), kSlotLabels[0]), Text(2006));
    EXPECT_FALSE(Visible(jpeg, kWriteSettings));
    EXPECT_TRUE(Visible(jpeg, kSavePicture));
    EXPECT_FALSE(Visible(jpeg, kPresetList));
    EXPECT_EQ(PlaceOf(ViewOf(jpeg), kSlotBar).top, 18) << "16 pixels lower";
    EXPECT_EQ(Caption(ViewOf(jpeg), kSlotLabels[0]), Text(2007));
    // The pane fills the client below the information line.
    const CSize client = ClientSize(ViewOf(raw));
    const CRect pane = PlaceOf(ViewOf(raw), static_cast<int>(kPaneId));
    EXPECT_EQ(pane.TopLeft(), CPoint(10, 100));
    EXPECT_LE(pane.right, client.cx - 10);
    EXPECT_LE(pane.bottom, client.cy - 10);
    // An image without shooting information: its name and size only.
    EXPECT_EQ(Caption(ViewOf(raw), kInfoLine), u"a.kvr 3.00MB");
}

TEST_F(ReviewFormViewTest, TheMarkAndLockButtonsLookDifferentWhileTheFileIsMarkedOrLocked)
{
    struct Case {
        const char* state;
        int button, indicator;
        LPARAM set, clear;
    };
    const Case cases[] = {
        {"marked", kMark, kMarkIndicator, kFileOperationMarkSet, kFileOperationMarkClear},
        {"locked", kLock, kLockIndicator, kFileOperationLockSet, kFileOperationLockClear},
    };
    CReviewFrame* frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    auto record = FakeHost::Record(FString(u"/pictures/a.kvr"));
    record->m_Exif.SetMarkCapable(true);
    frame->OpenImage(record.get());
    ASSERT_TRUE(WaitReady(frame));
    const FString path = frame->GetImagePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ASSERT_TRUE(Enabled(frame, c.button)) << "a file that can carry the state";
        const HWND button = Item(ViewOf(frame), c.button);
        const auto shown = [&] {
            pt::Pump();
            return pt::GrabClient(button).argb;
        };
        const std::vector<std::uint32_t> off = shown();
        frame->SendMessage(WM_APP_FILE_OPERATION, reinterpret_cast<WPARAM>(&path), c.set);
        EXPECT_NE(shown(), off) << "on and off are drawn differently";
        EXPECT_TRUE(Visible(frame, c.indicator));
        frame->SendMessage(WM_APP_FILE_OPERATION, reinterpret_cast<WPARAM>(&path), c.clear);
        EXPECT_EQ(shown(), off) << "off again";
        EXPECT_FALSE(Visible(frame, c.indicator));
    }
}

TEST_F(ReviewFormViewTest, ZoomAndLoupeLabelsAndButtonsFollowTheirSteps)
{
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    EXPECT_FALSE(Enabled(frame, kZoomIn)) << "disabled until the first result";
    EXPECT_EQ(Caption(ViewOf(frame), kZoomLabel), u"");
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_TRUE(Enabled(frame, kZoomIn));
    CReviewFormView* view = frame->GetView();
    view->SetZoomIndex(CReviewImageWnd::kActualSizeStep);
    EXPECT_EQ(Caption(ViewOf(frame), kZoomLabel), u"100 %");
    view->SetZoomIndex(10);
    EXPECT_EQ(Caption(ViewOf(frame), kZoomLabel), u"50.0 %");

    view->SetLoupe(FALSE, 1);
    EXPECT_FALSE(Enabled(frame, kLoupeSmaller));
    EXPECT_FALSE(Enabled(frame, kLoupeLarger));
    view->SetLoupe(TRUE, 8);
    EXPECT_EQ(Caption(ViewOf(frame), kLoupeLabel), u"800 %");
    ClickItem(ViewOf(frame), kLoupeLarger);
    int step = 0;
    view->GetLoupe(&step);
    EXPECT_EQ(step, 8) << "no step beyond 8";
    view->SetLoupe(TRUE, 1);
    ClickItem(ViewOf(frame), kLoupeSmaller);
    view->GetLoupe(&step);
    EXPECT_EQ(step, 1) << "no step below 1";
    ClickItem(ViewOf(frame), kLoupeLarger);
    view->GetLoupe(&step);
    EXPECT_EQ(step, 2);
    ClickItem(ViewOf(frame), kLoupe);
    EXPECT_FALSE(view->GetLoupe(nullptr));
}

TEST_F(ReviewFormViewTest, PositionLabelAndPreviousNextButtons)
{
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    CReviewFormView* view = frame->GetView();
    struct Case {
        int index, count;
        bool previous, next;
        std::u16string label;
    } cases[] = {{0, 1, false, false, u"1 / 1"},
                 {0, 3, false, true, u"1 / 3"},
                 {2, 3, true, false, u"3 / 3"},
                 {1, 3, true, true, u"2 / 3"}};
    for (const Case& c : cases) {
        view->SetImagePosition(c.index, c.count);
        EXPECT_EQ(Enabled(frame, kPrevious), c.previous) << c.index << " of " << c.count;
        EXPECT_EQ(Enabled(frame, kNext), c.next) << c.index << " of " << c.count;
        EXPECT_EQ(Caption(ViewOf(frame), kPositionLabel), c.label);
    }
    // Next opens the browser's next still picture.
    view->SetImagePosition(0, 3);
    ClickItem(ViewOf(frame), kNext);
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(frame->GetImagePath(), FString(u"/pictures/b.kvr"));
    EXPECT_EQ(Caption(ViewOf(frame), kPositionLabel), u"2 / 3");
}

TEST_F(ReviewFormViewTest, TheWheelScrollsOrZoomsOnlyOnceTheImageIsReady)
{
    CReviewFrame* frame = NewFrame();
    services.holdDevelop = true;
    Open(frame, u"/pictures/a.kvr");
    CReviewFormView* view = frame->GetView();
    const auto wheel = [&](UINT keys, short delta) {
        view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(delta)), 0);
        pt::Pump();
    };
    wheel(MK_CONTROL, 120);
    EXPECT_EQ(view->GetZoomIndex(), -1) << "ignored before the first result";
    services.holdDevelop = false;
    ASSERT_TRUE(WaitReady(frame));
    wheel(MK_CONTROL | MK_SHIFT, 120);
    EXPECT_EQ(view->GetZoomIndex(), -1) << "Shift with Control does nothing";
    wheel(MK_CONTROL, 120);
    const int larger = view->GetZoomIndex();
    EXPECT_GE(larger, 0);
    wheel(MK_CONTROL, -120);
    EXPECT_EQ(view->GetZoomIndex(), larger - 1);
}

TEST_F(ReviewFormViewTest, TheSettingsChoiceSelectsSlots)
{
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    CReviewFormView* view = frame->GetView();
    CKVR_FilterData preset;
    preset.m_nExposure = 60;
    preset.m_strName = FString(u"Warm");
    view->OnPresetAdded(&preset, FALSE);
    const HWND hwnd = ViewOf(frame);

    view->SendMessage(WM_APP_RADIOBAR_CLICKED, kSlotBar, 1);
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(frame->GetCurrentSlot(), 2);
    view->SendMessage(WM_APP_RADIOBAR_CLICKED, 999, 0);
    EXPECT_EQ(frame->GetCurrentSlot(), 2) << "another control's message";

    auto* combo = dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(Item(hwnd, kPresetList)));
    ASSERT_NE(combo, nullptr);
    combo->SetCurSel(1); // the preset after the user-setting entry
    ASSERT_EQ(combo->GetCurSel(), 1) << combo->GetCount();
    view->SendMessage(WM_COMMAND, MAKEWPARAM(kPresetList, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(combo->GetSafeHwnd()));
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(frame->GetCurrentSlot(), 3);
    EXPECT_EQ(services.lastDevelopedExposure, 60);
    combo->SetCurSel(0); // the user setting: slot 4, the custom settings kept
    view->SendMessage(WM_COMMAND, MAKEWPARAM(kPresetList, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(combo->GetSafeHwnd()));
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(frame->GetCurrentSlot(), 4);
    EXPECT_EQ(services.lastDevelopedExposure, 0);
    CET_FilterData custom;
    frame->GetCustomSettings(&custom);
    EXPECT_EQ(custom.m_nExposure, 60);
}

TEST_F(ReviewFormViewTest, ProgressBandsOfTheFirstAndLaterDevelopments)
{
    CReviewFrame* frame = NewFrame();
    CReviewFormView* view = frame->GetView();
    // The development reports 50 % while held: the bar shows base + 50 % of its span.
    const auto heldAt = [&](const std::function<void()>& start) {
        services.holdDevelop = true;
        start();
        EXPECT_TRUE(PumpUntil([&] { return services.developing.load() && view->GetProgress() > 10; }));
        const int shown = view->GetProgress();
        services.holdDevelop = false;
        EXPECT_TRUE(WaitReady(frame));
        return shown;
    };
    EXPECT_EQ(heldAt([&] { Open(frame, u"/pictures/a.kvr"); }), 82) << "first development: 65 to 100";
    EXPECT_EQ(heldAt([&] { frame->SelectSlot(1, nullptr, FALSE); }), 55) << "the slots known: 10 to 100";
    auto record = FakeHost::Record(FString(u"/pictures/a.kvr"));
    EXPECT_EQ(heldAt([&] { frame->ReloadImage(record.get()); }), 77) << "automatic step again: 55 to 100";
    EXPECT_EQ(view->GetProgress(), 0) << "a finished development empties the bar";
}

// The window shows the browser's picture at once and reads nothing of the
// file itself: its worker reads the file's own preview, without the engine,
// so it comes also while other work holds the engine; a file without one
// gets the handle's quick picture once the engine is free.
TEST_F(ReviewFormViewTest, TheQuickPictureIsTheBrowsersAtOnceThenTheFilesOwnFromTheWorker)
{
    struct Case {
        bool embedded;
        int level; // the file's own quick picture: 70 its preview, 60 the handle's
    } cases[] = {{true, 70}, {false, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.embedded ? "with a preview" : "without one");
        services.embeddedPreview = c.embedded;
        CReviewFrame* frame = NewFrame();
        services.holdDevelop = true;
        std::unique_lock<std::mutex> engine(services.engine);
        Open(frame, u"/pictures/a.kvr");
        EXPECT_EQ(ShownLevel(frame), 30) << "the browser's picture at once";
        if (c.embedded) {
            EXPECT_TRUE(PumpUntil([&] { return ShownLevel(frame) == c.level; })) << "while the engine is held";
        }
        engine.unlock();
        EXPECT_TRUE(PumpUntil([&] { return services.developing && ShownLevel(frame) == c.level; }));
        services.holdDevelop = false;
        ASSERT_TRUE(WaitReady(frame));
        EXPECT_EQ(ShownLevel(frame), 100) << "the development";
        frame->DestroyReviewFrame();
    }
    EXPECT_EQ(services.windowThreadReads, 0);
}

// The file turned before the worker read its preview, and the window told of
// the turn after: the preview is not turned twice. The first development
// starts again, turning what it had, and reads the preview again.
TEST_F(ReviewFormViewTest, APreviewReadAfterTheFileTurnedIsShownAsTheFileIs)
{
    CReviewFrame* frame = NewFrame();
    CReviewFormView* view = frame->GetView();
    services.holdDevelop = true;
    services.fileQuarterTurns = 1;
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(PumpUntil([&] { return services.developing && view->GetPictureSize() == CSize(400, 600); }));
    const int developments = services.developments;
    FString path(u"/pictures/a.kvr");
    frame->SendMessage(WM_APP_FILE_OPERATION, reinterpret_cast<WPARAM>(&path), kFileOperationRotateClockwise);
    ASSERT_TRUE(PumpUntil([&] { return services.developing && services.developments > developments; }))
        << "the first development starts again";
    pt::Pump();
    EXPECT_EQ(view->GetPictureSize(), CSize(400, 600)) << "the preview as the turned file holds it";
    services.holdDevelop = false;
    ASSERT_TRUE(WaitReady(frame));
}

// A file another program deleted, stepped onto or opened: the window says
// it is missing, the browser lists the folder again, and the window moves
// on to the next listed picture, else the previous, else it closes.
TEST_F(ReviewFormViewTest, AMissingFileIsNamedSoAndTheWindowMovesOn)
{
    std::vector<std::u16string> told;
    const auto answer = [&] {
        pt::OnNextModal([&](HWND dialog) {
            told.push_back(Caption(dialog, CMessageDlg::kFirstLineId));
            EndDialog(dialog, kMessageOK);
        });
    };
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    services.missingFiles = {FString(u"/pictures/b.kvr")};
    answer();
    frame->ShowNextImage();
    ASSERT_TRUE(
        PumpUntil([&] { return frame->GetImagePath() == FString(u"/pictures/c.jpg") && frame->IsImageReady(); }));
    EXPECT_EQ(told, std::vector<std::u16string>{Text(9014)});
    EXPECT_EQ(host.folderReloads, 1);
    EXPECT_EQ(host.frames.size(), 1u) << "the window stays";

    // The last picture missing: back to the one before it.
    services.missingFiles = {FString(u"/pictures/c.jpg")};
    Open(frame, u"/pictures/c.jpg");
    answer();
    ASSERT_TRUE(
        PumpUntil([&] { return frame->GetImagePath() == FString(u"/pictures/b.kvr") && frame->IsImageReady(); }));
    EXPECT_EQ(told.size(), 2u);

    // Nothing else listed: the window closes.
    host.files = {FString(u"/pictures/c.jpg")};
    Open(frame, u"/pictures/c.jpg");
    answer();
    EXPECT_TRUE(PumpUntil([&] { return host.frames.empty(); }));
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(host.folderReloads, 3);
}

// A raw file whose coded data is damaged: the picture its data gives is
// shown, and the user is told once for the image why parts are missing.
TEST_F(ReviewFormViewTest, ARawFileWithDamagedDataIsShownAndTheUserToldOnce)
{
    services.pictureDamaged = true;
    std::vector<std::u16string> told;
    pt::OnNextModal([&](HWND dialog) {
        told.push_back(Caption(dialog, CMessageDlg::kFirstLineId));
        EndDialog(dialog, kMessageOK);
    });
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    ASSERT_TRUE(PumpUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<std::u16string>{Text(9015)});
    EXPECT_GT(ShownLevel(frame), 0) << "the picture is shown";
    EXPECT_EQ(host.frames.size(), 1u);
    // Developed again (another slot): nothing more is said.
    frame->SelectSlot(2, nullptr, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(told.size(), 1u);
    // A sound file says nothing.
    services.pictureDamaged = false;
    Open(frame, u"/pictures/b.kvr");
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(ReviewFormViewTest, AFailedDevelopmentIsReportedAndClosesTheWindow)
{
    services.developFails = true;
    CReviewFrame* frame = NewFrame();
    int messages = 0;
    pt::OnNextModal([&](HWND dialog) {
        ++messages;
        EndDialog(dialog, 11);
    });
    Open(frame, u"/pictures/a.kvr");
    EXPECT_TRUE(PumpUntil([&] { return host.frames.empty(); })) << "the window closes after the message";
    EXPECT_EQ(messages, 1);
}

TEST_F(ReviewFormViewTest, ResizingDevelopsAgainOnlyAfterHalfASecondOfQuiet)
{
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    const int before = services.developments;
    CRect window;
    frame->GetWindowRect(window);
    frame->MoveWindow(CRect(window.left, window.top, window.right + 200, window.bottom + 100));
    pt::AdvanceTime(300);
    frame->MoveWindow(CRect(window.left, window.top, window.right + 300, window.bottom + 150));
    pt::AdvanceTime(499);
    EXPECT_EQ(services.developments, before) << "still resizing";
    pt::AdvanceTime(2);
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(services.developments, before + 1);
}

// A picture smaller than the pane sits in its middle: a larger window moves it,
// and none of the old drawing may stay behind.
TEST_F(ReviewFormViewTest, AResizedWindowDrawsItsPictureOnceInItsNewPlace)
{
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    CReviewFormView* view = frame->GetView();
    view->SetZoomIndex(CReviewImageWnd::kActualSizeStep - 6);
    ASSERT_TRUE(WaitReady(frame));
    const HWND pane = view->GetPane().GetSafeHwnd();
    CRect window;
    frame->GetWindowRect(window);
    frame->MoveWindow(CRect(window.left, window.top, window.right + 300, window.bottom + 150));
    ASSERT_TRUE(WaitReady(frame));
    const pt::PixelImage shown = pt::GrabClient(pane);
    ::InvalidateRect(pane, nullptr, FALSE);
    pt::Pump();
    const pt::PixelImage redrawn = pt::GrabClient(pane);
    pt::SavePng(shown, "review_resized_pane.png");
    EXPECT_EQ(shown.argb, redrawn.argb) << "the pane shows what a whole repaint draws";
}

// At 200 % the picture follows a drag as the window system delivers it:
// each move of the held button shifts the shown picture by as much as the
// pointer moved, on the pane before the release, and the window's part of
// the picture (what the navigator shows) follows; the held button is never
// polled meanwhile.
TEST_F(ReviewFormViewTest, ADragPansThePictureWhileTheButtonIsHeld)
{
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    CReviewFormView* view = frame->GetView();
    view->SetZoomIndex(CReviewImageWnd::kActualSizeStep + 1);
    ASSERT_TRUE(WaitReady(frame));
    CReviewImageWnd& pane = view->GetPane();
    ASSERT_EQ(pane.GetZoom(), 2.0);
    // Near the picture's left end, where its red quarter meets the grey.
    pane.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 1100), 0);
    ASSERT_TRUE(WaitReady(frame));
    const HWND paneWnd = pane.GetSafeHwnd();
    CRect client;
    pane.GetClientRect(client);
    POINT press = client.CenterPoint();
    ::ClientToScreen(paneWnd, &press);
    const FDoublePoint before = pane.GetOffset();
    const pt::PixelImage still = pt::GrabClient(paneWnd);

    pt::InputFrame held = pt::Input().Current();
    held.cursor = press;
    held.left = true;
    constexpr std::size_t kStill = 50;
    pt::ScriptInput(std::vector<pt::InputFrame>(kStill, held)); // were the button read
    pt::SystemMouse(pt::MouseAction::Press, press);
    EXPECT_EQ(pt::Input().Remaining(), kStill) << "the held button was polled";
    EXPECT_TRUE(pane.IsPanning());

    constexpr int kDx = -60, kDy = -40;
    pt::SystemMouse(pt::MouseAction::Move, POINT{press.x + kDx / 2, press.y + kDy / 2});
    pt::SystemMouse(pt::MouseAction::Move, POINT{press.x + kDx, press.y + kDy});
    EXPECT_EQ(pane.GetOffset().x, before.x + kDx);
    EXPECT_EQ(pane.GetOffset().y, before.y + kDy);
    const pt::PixelImage dragged = pt::GrabClient(paneWnd);
    pt::SavePng(still, "review_pan_before.png");
    pt::SavePng(dragged, "review_pan_dragged.png");
    // What stood at a point now stands up and left of it by the drag.
    int same = 0, checked = 0;
    for (int y = client.Height() / 4; y < client.Height() * 3 / 4; y += 7) {
        for (int x = client.Width() / 4; x < client.Width() * 3 / 4; x += 7) {
            ++checked;
            same += pt::PixelAt(dragged, x + kDx, y + kDy) == pt::PixelAt(still, x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(same, checked) << "the shown picture moved with the pointer";
    EXPECT_NE(still.argb, dragged.argb);
    const FDoubleRect shown =
        pane.ClientRectToImage(FDoubleRect(client.left, client.top, client.right, client.bottom), TRUE);
    const FDoubleRect told = frame->GetVisibleRect();
    const CSize picture = view->GetPictureSize();
    EXPECT_NEAR(told.left, shown.left / picture.cx, 1e-9) << "the window's part follows";
    EXPECT_NEAR(told.top, shown.top / picture.cy, 1e-9);

    pt::SystemMouse(pt::MouseAction::Release, POINT{press.x + kDx, press.y + kDy});
    EXPECT_FALSE(pane.IsPanning());
    pt::SystemMouse(pt::MouseAction::Move, press);
    EXPECT_EQ(pane.GetOffset().x, before.x + kDx) << "after the release a move pans nothing";
}

TEST_F(ReviewFormViewTest, TheLoupeRegionIsRenderedOnlyWhenNothingWaits)
{
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    CReviewFormView* view = frame->GetView();
    COLORREF colour = 0;
    std::unique_ptr<CET_Dib> region(view->RenderRegion(1000, 500, 1080, 580, 1040, 540, &colour));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetWidth(), 80);
    EXPECT_EQ(GetRValue(colour), 100) << "the pixel under the cursor, from the region";
    region.reset(view->RenderRegion(1000, 500, 1080, 580, 1200, 540, &colour));
    EXPECT_EQ(static_cast<int>(colour), -1) << "a point outside the region";

    host.loading = true;
    EXPECT_EQ(view->RenderRegion(0, 0, 10, 10, 5, 5, nullptr), nullptr) << "the browser loads thumbnails";
    host.loading = false;
    services.engine.lock();
    const int renders = services.regionRenders;
    EXPECT_EQ(view->RenderRegion(0, 0, 10, 10, 5, 5, nullptr), nullptr) << "the engine is busy: no wait";
    EXPECT_EQ(services.regionRenders, renders);
    services.engine.unlock();
    services.holdDevelop = true;
    frame->SelectSlot(2, nullptr, FALSE);
    EXPECT_EQ(view->RenderRegion(0, 0, 10, 10, 5, 5, nullptr), nullptr) << "a worker runs";
    services.holdDevelop = false;
    ASSERT_TRUE(WaitReady(frame));
}

TEST_F(ReviewFormViewTest, AStillPicturesLoupeAndGreyPointUseTheShownPicture)
{
    CReviewFrame* frame = OpenReady(u"/pictures/c.jpg");
    CReviewFormView* view = frame->GetView();
    CKVR_FilterData darker;
    darker.m_nExposure = -100;
    frame->SelectSlot(3, &darker, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    frame->SelectSlot(1, nullptr, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    COLORREF colour = 0;
    std::unique_ptr<CET_Dib> region(view->RenderRegion(300, 100, 340, 140, 320, 120, &colour));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(GetGValue(colour), 120) << "slot 1 shows the decoded picture, unadjusted";

    // A click in grey-point mode: a grey patch makes custom settings named
    // "custom"; the red quarter (no green or blue at all) changes nothing.
    view->SetGrayPointMode(TRUE);
    CET_ImageWndMsgData click;
    click.m_VisibleRect = FDoubleRect(0, 0, 400, 300);
    click.m_ImagePoint = FDoublePoint(20.0, 150.0);
    view->SendMessage(WM_APP_IMAGE_MOUSE, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(frame->GetCurrentSlot(), 1);
    click.m_ImagePoint = FDoublePoint(300.0, 150.0);
    view->SendMessage(WM_APP_IMAGE_MOUSE, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&click));
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(frame->GetCurrentSlot(), 3);
    std::unique_ptr<CET_FilterData> custom(frame->GetSlotSettings(3));
    EXPECT_EQ(std::u16string(custom->m_strName.View()), Text(105));
    EXPECT_EQ(custom->m_nCyan, 0);
    EXPECT_EQ(custom->m_nMagenta, 0);
    EXPECT_EQ(custom->m_nYellow, 0);

    // Picked while a development makes the picture: taken once it is shown.
    frame->SelectSlot(1, nullptr, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    services.holdDevelop = true;
    frame->SelectSlot(2, nullptr, FALSE);
    view->SendMessage(WM_APP_IMAGE_MOUSE, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(frame->GetCurrentSlot(), 2);
    services.holdDevelop = false;
    ASSERT_TRUE(PumpUntil([&] { return frame->GetCurrentSlot() == 3; }));
    ASSERT_TRUE(WaitReady(frame));
}

// A raw file turned a quarter by its header, through the program's own
// development: the window shows it in the turned shape at once, after Fit to
// Window and after stepping away and back.
TEST_F(ReviewFormViewTest, ARawFileTurnedByAQuarterIsShownInTheTurnedShape)
{
    testsupport::SyntheticOptions options = RawFilesWithoutPreviews();
    testsupport::TempDir folder;
    testsupport::MakeSyntheticRaw(options).file.WriteTo(folder.Path() / "plain.kvr");
    options.rotation = 90;
    const testsupport::SyntheticRaw turned = testsupport::MakeSyntheticRaw(options);
    turned.file.WriteTo(folder.Path() / "turned.kvr");
    const FString plainPath = testsupport::WideFromUtf8((folder.Path() / "plain.kvr").string());
    const FString turnedPath = testsupport::WideFromUtf8((folder.Path() / "turned.kvr").string());
    host.files = {plainPath, turnedPath};
    // Portrait: the sides of the stored picture exchanged.
    const double tall = double(turned.truth.outputColumns) / turned.truth.outputRows;

    ReviewViewServices program;
    CReviewFrame* frame = CReviewFrame::Make(host, program);
    ASSERT_NE(frame, nullptr);
    host.frames.insert(host.frames.begin(), frame);
    frame->ApplyViewSettings();
    CReviewFormView* view = frame->GetView();
    const auto shape = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(PumpUntil(
            [&] { return host.frames.empty() || (frame->IsImageReady() && !view->Develop().IsWorkerRunning()); }));
        ASSERT_FALSE(host.frames.empty()) << "the window closed";
        const CET_Dib* shown = view->GetDisplayedPicture();
        ASSERT_NE(shown, nullptr);
        EXPECT_NEAR(double(shown->GetHeight()) / shown->GetWidth(), tall, 0.02) << "the developed picture";
        const CRect image = view->GetPane().GetImageRect();
        const FDoubleRect drawn =
            view->GetPane().ImageRectToClient(FDoubleRect(image.left, image.top, image.right, image.bottom), FALSE);
        EXPECT_NEAR(drawn.Height() / drawn.Width(), tall, 0.02) << "as drawn";
        const std::string size =
            std::to_string(turned.truth.outputRows) + "x" + std::to_string(turned.truth.outputColumns);
        const std::u16string line = Caption(ViewOf(frame), kInfoLine);
        EXPECT_NE(line.find(std::u16string(size.begin(), size.end())), std::u16string::npos)
            << "the information line gives the size as shown: " << testsupport::Utf8FromWide(FString(line));
    };
    // The browser's record may still carry the size from before the turn.
    auto stale = FakeHost::Record(turnedPath);
    stale->m_Width = int(turned.truth.outputColumns);
    stale->m_Height = int(turned.truth.outputRows);
    stale->m_bFinalPicture = 1;
    frame->OpenImage(stale.get());
    shape("opened");
    frame->SendMessage(WM_COMMAND, ID_REVIEW_FIT);
    shape("fitted");
    frame->ShowPrevImage();
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(frame->GetImagePath(), plainPath);
    frame->ShowNextImage();
    shape("stepped back");
    frame->DestroyReviewFrame();
    pt::Pump();
}

// A raw file's grey point is measured off the window thread (the facade waits
// for the engine there): the window takes the pick when the measurement comes
// in, and only while it still shows the file the point was picked in.
TEST_F(ReviewFormViewTest, ARawFilesGreyPointIsTakenWhenMeasuredAndOnlyForItsFile)
{
    testsupport::SyntheticOptions options = RawFilesWithoutPreviews();
    testsupport::TempDir folder;
    const testsupport::SyntheticRaw raw = testsupport::MakeSyntheticRaw(options);
    raw.file.WriteTo(folder.Path() / "a.kvr");
    raw.file.WriteTo(folder.Path() / "b.kvr");
    const FString a = testsupport::WideFromUtf8((folder.Path() / "a.kvr").string());
    const FString b = testsupport::WideFromUtf8((folder.Path() / "b.kvr").string());
    host.files = {a, b};
    // The measurements wait until the test lets them run.
    struct MeasuredLater : ReviewViewServices {
        void RunOffWindowThread(std::function<void()> work, std::function<void()> done) override
        {
            waiting.push_back({std::move(work), std::move(done)});
        }
        void RunWaiting()
        {
            for (auto& [work, done] : std::exchange(waiting, {})) {
                std::thread(work).join();
                done();
            }
        }
        std::vector<std::pair<std::function<void()>, std::function<void()>>> waiting;
    } program;
    CReviewFrame* frame = CReviewFrame::Make(host, program);
    ASSERT_NE(frame, nullptr);
    host.frames.insert(host.frames.begin(), frame);
    frame->ApplyViewSettings();
    frame->OpenImage(FakeHost::Record(a).get());
    ASSERT_TRUE(WaitReady(frame));
    ASSERT_NE(frame->GetCurrentSlot(), CFilterDataSlots::kCustom);
    CReviewFormView* view = frame->GetView();
    view->SetGrayPointMode(TRUE);
    const FIntRect& grey = raw.truth.patches[3].rect; // a neutral patch
    CET_ImageWndMsgData click;
    click.m_VisibleRect = FDoubleRect(0, 0, raw.truth.outputColumns, raw.truth.outputRows);
    click.m_ImagePoint = FDoublePoint((grey.left + grey.right) / 2.0, (grey.top + grey.bottom) / 2.0);
    const auto pick = [&] { view->SendMessage(WM_APP_IMAGE_MOUSE, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&click)); };

    pick();
    ASSERT_EQ(program.waiting.size(), 1u) << "measured off the window thread";
    EXPECT_NE(frame->GetCurrentSlot(), CFilterDataSlots::kCustom) << "nothing taken before the measurement";
    program.RunWaiting();
    EXPECT_EQ(frame->GetCurrentSlot(), CFilterDataSlots::kCustom);
    ASSERT_TRUE(WaitReady(frame));

    // Picked in a, measured once the window shows b: b keeps its settings.
    pick();
    ASSERT_EQ(program.waiting.size(), 1u);
    frame->ShowNextImage();
    ASSERT_TRUE(WaitReady(frame));
    ASSERT_EQ(frame->GetImagePath(), b);
    frame->SelectSlot(CFilterDataSlots::kAsShot, nullptr, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    program.RunWaiting();
    EXPECT_EQ(frame->GetCurrentSlot(), CFilterDataSlots::kAsShot);
    EXPECT_FALSE(view->Develop().IsWorkerRunning()) << "nothing developed again";
    frame->DestroyReviewFrame();
    pt::Pump();
}

// The information line of a raw file opened through the program's own
// services: the camera's exposure program and white balance by their texts.
TEST_F(ReviewFormViewTest, TheInformationLineNamesTheCamerasProgramAndWhiteBalance)
{
    testsupport::SyntheticOptions options = RawFilesWithoutPreviews();
    testsupport::TempDir folder;
    const testsupport::SyntheticRaw raw = testsupport::MakeSyntheticRaw(options);
    ASSERT_EQ(raw.truth.whiteBalance, "Daylight");
    raw.file.WriteTo(folder.Path() / "daylight.kvr");
    const FString path = testsupport::WideFromUtf8((folder.Path() / "daylight.kvr").string());
    host.files = {path};

    ReviewViewServices program;
    CReviewFrame* frame = CReviewFrame::Make(host, program);
    ASSERT_NE(frame, nullptr);
    host.frames.insert(host.frames.begin(), frame);
    frame->ApplyViewSettings();
    frame->OpenImage(FakeHost::Record(path).get());
    ASSERT_TRUE(WaitReady(frame));
    const std::u16string line = Caption(ViewOf(frame), kInfoLine);
    const std::string shown = testsupport::Utf8FromWide(FString(line));
    const auto word = [this](int id) {
        std::u16string text(1, u' ');
        text += Text(id);
        text += u' ';
        return text;
    };
    // The file records the program "P" (text 118) and the white balance "Daylight" (text 107).
    EXPECT_NE(line.find(word(118)), std::u16string::npos) << shown;
    EXPECT_NE(line.find(word(107)), std::u16string::npos) << shown;
    frame->DestroyReviewFrame();
    pt::Pump();
}

// A raw file the machine's memory cannot develop now, through the program's
// own development: the user reads that the picture is too large for the
// memory available, never that it could not be read, and the window closes.
TEST_F(ReviewFormViewTest, ARawFileTooLargeForTheMemoryAvailableSaysSo)
{
    testsupport::SyntheticOptions options = RawFilesWithoutPreviews();
    testsupport::TempDir folder;
    testsupport::MakeSyntheticRaw(options).file.WriteTo(folder.Path() / "large.kvr");
    const FString path = testsupport::WideFromUtf8((folder.Path() / "large.kvr").string());
    host.files = {path};
    // The cache keeps less than a frame, and the machine has nothing to spare beyond that.
    struct SmallMachine {
        FCache& cache = *static_cast<FCache*>(GetGlobalCache());
        const uint32_t limit = cache.GetSizeLimit();
        SmallMachine()
        {
            cache.SetSizeLimit(0);
            cache.SetSizeLimit(64 * 1024);
            cache.SetInUseBeyondLimit([]() -> uint64_t { return 0; });
        }
        ~SmallMachine()
        {
            cache.SetInUseBeyondLimit(SystemMemoryAvailable);
            cache.SetSizeLimit(limit);
        }
    } machine;
    std::vector<std::u16string> told;
    pt::OnNextModal([&](HWND dialog) {
        told = {Caption(dialog, CMessageDlg::kFirstLineId), Caption(dialog, CMessageDlg::kSecondLineId)};
        EndDialog(dialog, kMessageOK);
    });

    ReviewViewServices program;
    CReviewFrame* frame = CReviewFrame::Make(host, program);
    ASSERT_NE(frame, nullptr);
    host.frames.insert(host.frames.begin(), frame);
    frame->ApplyViewSettings();
    frame->OpenImage(FakeHost::Record(path).get());
    ASSERT_TRUE(PumpUntil([&] { return host.frames.empty(); })) << "the window closes after the message";
    EXPECT_EQ(told, (std::vector<std::u16string>{Text(9011), Text(9021)}));
}

// A turn while a development at Actual Size runs: the window keeps its zoom
// and its label, and shows the picture it had, turned, until the development
// of the turned file ends.
TEST_F(ReviewFormViewTest, ATurnDuringADevelopmentShowsThePictureTurnedAtTheZoomShown)
{
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    CReviewFormView* view = frame->GetView();
    view->SetZoomIndex(CReviewImageWnd::kActualSizeStep);
    ASSERT_TRUE(WaitReady(frame));
    ASSERT_EQ(view->GetPictureSize(), CSize(3000, 2000));
    services.holdDevelop = true;
    frame->SelectSlot(2, nullptr, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return services.developing.load(); }));

    view->RotatePictures(TRUE);
    EXPECT_TRUE(PumpUntil([&] { return view->GetPictureSize() == CSize(2000, 3000); })) << "the picture turned";
    EXPECT_TRUE(view->Develop().IsWorkerRunning()) << "shown while the development runs";
    EXPECT_EQ(view->GetZoomIndex(), CReviewImageWnd::kActualSizeStep);
    EXPECT_EQ(Caption(ViewOf(frame), kZoomLabel), u"100 %");
    services.holdDevelop = false;
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(view->GetZoomIndex(), CReviewImageWnd::kActualSizeStep);
    EXPECT_EQ(Caption(ViewOf(frame), kZoomLabel), u"100 %");
}

// The pictures turn on a worker, not on the window's thread, keeping the
// zoom: at a fixed zoom the turned picture is the result, fitted the turned
// shape is developed again, and a first development under way starts again
// with what it had made turned.
TEST_F(ReviewFormViewTest, TurningTurnsTheShownPicturesAndDevelopsAgainOnlyInFitMode)
{
    CReviewFrame* frame = OpenReady(u"/pictures/a.kvr");
    CReviewFormView* view = frame->GetView();
    const ReviewDevelopParam& job = view->Develop().Job();
    const int wide = job.developedPicture->GetWidth();
    const int high = job.developedPicture->GetHeight();

    view->SetZoomIndex(CReviewImageWnd::kActualSizeStep);
    ASSERT_TRUE(WaitReady(frame));
    const int before = services.developments;
    const CET_Dib* unturned = job.developedPicture.get();
    view->RotatePictures(TRUE);
    EXPECT_TRUE(view->Develop().IsWorkerRunning()) << "a worker turns the pictures";
    EXPECT_EQ(&view->GetPane().GetPicture(), unturned) << "shown until the turned picture comes";
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(services.developments, before) << "a fixed zoom keeps the turned picture";
    EXPECT_EQ(job.imageSize.width, 2000);
    EXPECT_EQ(job.imageSize.height, 3000);
    EXPECT_EQ(&view->GetPane().GetPicture(), job.developedPicture.get()) << "the turned picture shown, not a copy";
    EXPECT_EQ(view->GetZoomIndex(), CReviewImageWnd::kActualSizeStep);
    EXPECT_EQ(view->GetPictureSize(), CSize(2000, 3000));

    view->SetZoomIndex(-1);
    ASSERT_TRUE(WaitReady(frame));
    const int fitted = services.developments;
    view->RotatePictures(FALSE);
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(job.imageSize.width, 3000) << "turned back";
    EXPECT_EQ(services.developments, fitted + 1) << "the turned picture needs another fit size";
    EXPECT_EQ(job.developedPicture->GetWidth(), wide);
    EXPECT_EQ(job.developedPicture->GetHeight(), high);

    // Before the first result the first development starts again, with the
    // picture it showed turned; nothing half-made is shown turned.
    services.holdDevelop = true;
    Open(frame, u"/pictures/b.kvr");
    ASSERT_TRUE(PumpUntil([&] { return services.developing.load(); }));
    const int developments = services.developments;
    services.fileQuarterTurns = 1; // the file turned, then the window told
    view->RotatePictures(TRUE);
    EXPECT_TRUE(PumpUntil([&] { return view->GetPictureSize() == CSize(400, 600); })) << "the quick picture turned";
    EXPECT_TRUE(PumpUntil([&] { return services.developments > developments; })) << "developed again";
    services.holdDevelop = false;
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(frame->GetImagePath(), FString(u"/pictures/b.kvr"));
    EXPECT_EQ(job.imageSize.width, 3000) << "as the file develops now";
}

} // namespace
