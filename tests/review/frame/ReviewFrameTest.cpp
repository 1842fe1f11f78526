// The review frame on a scripted facade and a fake main frame: where it
// opens and how small it may get, the slots an opened image starts with, the
// pending record while the worker stops, slot choices, the adjustment palette
// following it (a real palette receiving the real frame) and what it stores
// when it closes.

#include "platform/testing/Headless.h"
#include "review/frame/ReviewWindowFixture.h"
#include "review/controls/CKVRSettingDlg.h"
#include "review/palettes/CInfoPalette.h"
#include "review/palettes/CPaletteToolAdjust.h"
#include "review/palettes/CPaletteToolNavi.h"
#include "review/palettes/CPaletteToolSetting.h"
#include "shell/dialogs/CMessageDlg.h"
#include "toolkit/controls/CTrackBarBase.h"
#include "toolkit/controls/FramePlacement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace reviewtest;

TEST(ReviewFramePlacement, SavedRectangleIsMadeAtLeast920By600AndMovedOntoTheScreen)
{
    const CRect screen(0, 0, 1920, 1080);
    // The smallest screen supported, a panel 30 pixels high along its top.
    const CRect small(0, 30, 1366, 768);
    struct Case {
        CRect saved;
        CRect work;
        CRect expected;
    } cases[] = {
        // clang-format off
        {{0, 0, 0, 0}, screen, {0, 0, 920, 600}},                  // first start
        {{100, 50, 1300, 950}, screen, {100, 50, 1300, 950}},      // fits as it is
        {{-40, -10, 960, 700}, screen, {0, 0, 1000, 710}},         // pulled right and down
        {{1500, 900, 2500, 1600}, screen, {920, 380, 1920, 1080}}, // pulled back left and up
        {{10, 10, 2500, 1500}, screen, {0, 0, 1920, 1080}},        // larger than the screen: the screen
        {{300, 200, 400, 300}, screen, {300, 200, 1220, 800}},     // widened and heightened
        {{0, 0, 0, 0}, small, {0, 30, 920, 630}},                  // first start below the panel
        {{900, 400, 1900, 1050}, small, {366, 118, 1366, 768}},    // saved on a larger screen
        {{200, 0, 1880, 1050}, small, {0, 30, 1366, 768}},         // as large as that screen
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CReviewFrame::PlaceFromSettings(c.saved, c.work), c.expected) << c.saved << " in " << c.work;
    }
}

// A later review window (Ctrl+N) stands a step below and right of the
// first, all of it on the screen: one too large for it (a place saved from a
// window the window manager had made larger than the screen) is made to fit,
// and steps that would leave the screen start again at its corner.
TEST(ReviewFramePlacement, CascadedWindowsStayOnTheScreen)
{
    struct Case {
        CRect place;
        int step;
        CRect expected;
    } cases[] = {
        // clang-format off
        {{0, 0, 920, 600}, 1, {32, 32, 952, 632}},
        {{100, 50, 1100, 750}, 2, {164, 114, 1164, 814}},
        {{0, 0, 1922, 1086}, 1, {0, 0, 1920, 1080}},        // larger than the screen: the screen
        {{0, 0, 920, 1060}, 1, {0, 0, 920, 1060}},          // no room for a step: at the corner
        {{1000, 480, 1920, 1080}, 1, {32, 32, 952, 632}},   // at the edge: round again from the corner
        {{1000, 480, 1920, 1080}, 16, {0, 0, 920, 600}},    // and again after the sixteen that fit
        // clang-format on
    };
    for (const Case& c : cases) {
        const CRect placed = CascadeFrameRect(c.place, c.step, 32, {920, 600}, CRect(0, 0, 1920, 1080));
        EXPECT_EQ(placed, c.expected) << c.place << " step " << c.step;
        EXPECT_LE(placed.bottom, 1080);
        EXPECT_LE(placed.right, 1920);
    }
    // Below a panel on a small screen the corner the steps start again from is the work area's.
    EXPECT_EQ(CascadeFrameRect({400, 150, 1366, 768}, 1, 32, {920, 600}, CRect(0, 30, 1366, 768)),
              CRect(32, 62, 998, 680));
}

TEST(ReviewFramePlacement, DraggingBelowTheMinimumMovesTheDraggedEdgeBack)
{
    struct Case {
        UINT edge;
        RECT dragged;
        RECT expected;
    } cases[] = {
        {WMSZ_LEFT, {300, 0, 1000, 700}, {80, 0, 1000, 700}},
        {WMSZ_RIGHT, {300, 0, 1000, 700}, {300, 0, 1220, 700}},
        {WMSZ_BOTTOMLEFT, {300, 0, 1000, 500}, {80, 0, 1000, 600}},
        {WMSZ_TOPRIGHT, {0, 200, 1000, 700}, {0, 100, 1000, 700}},
        {WMSZ_BOTTOM, {0, 200, 1000, 700}, {0, 200, 1000, 800}},
        {WMSZ_TOP, {0, 0, 950, 650}, {0, 0, 950, 650}},
    };
    for (const Case& c : cases) {
        RECT rect = c.dragged;
        CReviewFrame::EnforceMinimumTrackSize(c.edge, &rect);
        EXPECT_EQ(CRect(rect), CRect(c.expected)) << "edge " << c.edge;
    }
}

TEST(PalettePlacement, AFirstPlaceIsBesideTheWindowOnTheScreen)
{
    struct Case {
        CRect opener;
        CRect expected; // of a palette 240 x 800
    } cases[] = {
        {{0, 0, 920, 600}, {920, 0, 1160, 800}},           // to its right
        {{1000, 100, 1920, 700}, {760, 100, 1000, 900}},   // no room right: to its left
        {{0, 0, 1920, 1080}, {1680, 0, 1920, 800}},        // maximised: at the screen's right edge
        {{300, 500, 1220, 1100}, {1220, 280, 1460, 1080}}, // pulled up to stay on the screen
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceBeside(c.opener, {240, 800}, CRect(0, 0, 1920, 1080)), c.expected) << c.opener;
    }
    // On a second screen right of the first: beside the window there, never back on the first.
    EXPECT_EQ(PlaceBeside({1920, 0, 3840, 1080}, {240, 800}, CRect(1920, 0, 3840, 1040)), CRect(3600, 0, 3840, 800));
}

class ReviewFrameTest : public ReviewWindowTest {};

// Palettes that have no place of their own yet open beside the review window
// they are opened from, the second beside the first; never over the window's
// menu and tool bar.
TEST_F(ReviewFrameTest, PalettesFirstOpenBesideTheReviewWindow)
{
    CAppSettings& settings = *m_App.GetSettings();
    settings.m_rcAdjustWindow = {0, 0, 0, 0};
    settings.m_rcInfoWindow = {0, 0, 0, 0};
    settings.m_rcReviewWindow = {100, 50, 1020, 650};
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    ::SetActiveWindow(frame->GetSafeHwnd());
    CRect window, adjust, info;
    frame->GetWindowRect(window);
    frame->ToggleAdjustPalette();
    ASSERT_NE(CAdjustPalette::GetInstance(), nullptr);
    CAdjustPalette::GetInstance()->GetWindowRect(adjust);
    EXPECT_EQ(adjust.TopLeft(), CPoint(window.right, window.top)) << "beside the window";
    ::SetActiveWindow(frame->GetSafeHwnd());
    frame->SendMessage(WM_COMMAND, ID_REVIEW_INFO_PALETTE);
    ASSERT_NE(CInfoPalette::GetInstance(), nullptr);
    CInfoPalette::GetInstance()->GetWindowRect(info);
    EXPECT_EQ(info.TopLeft(), CPoint(adjust.right, window.top)) << "beside the other palette";
    frame->ToggleInfoPalette();
}

TEST_F(ReviewFrameTest, TheFirstWindowTakesTheSavedPlaceALaterOneOnlyItsSize)
{
    m_App.GetSettings()->m_rcReviewWindow = {100, 80, 1100, 780};
    CReviewFrame* first = NewFrame();
    CReviewFrame* second = NewFrame();
    ASSERT_TRUE(first && second);
    CRect a, b;
    first->GetWindowRect(a);
    second->GetWindowRect(b);
    EXPECT_EQ(a, CRect(100, 80, 1100, 780));
    EXPECT_EQ(b.Size(), a.Size());
    EXPECT_NE(b.TopLeft(), a.TopLeft()) << "a later window does not cover the first exactly";
}

TEST_F(ReviewFrameTest, OpeningAnImageFillsSlotsFromTheCustomSettingsAndTheCacheThenDevelops)
{
    CAppSettings& settings = *m_App.GetSettings();
    settings.m_nKVRFilterMode = 3;
    settings.m_KVRFilterData.m_nExposure = 70;
    settings.m_KVRFilterData.m_nWhiteBalance = 4; // a file's own choice never travels to the next
    services.cachedExposure[u"/pictures/a.kvr"] = 25;
    settings.m_nInitialReviewMode = 1; // colour-managed display
    CReviewFrame* frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsColorManaged());
    Open(frame, u"/pictures/a.kvr");
    EXPECT_FALSE(frame->IsColorManaged()) << "a picture without a profile switches it off";
    EXPECT_EQ(frame->GetCurrentSlot(), 3) << "the raw slot mode";
    EXPECT_EQ(frame->GetView()->GetProgress(), 10);
    EXPECT_EQ(std::u16string(frame->GetWindowText()), Text(2000) + u"a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    std::unique_ptr<CET_FilterData> custom(frame->GetSlotSettings(3));
    std::unique_ptr<CET_FilterData> cached(frame->GetSlotSettings(2));
    ASSERT_TRUE(custom && cached);
    EXPECT_EQ(custom->m_nExposure, 70);
    EXPECT_EQ(dynamic_cast<CKVR_FilterData*>(custom.get())->m_nWhiteBalance, 2) << "the file's own, from the worker";
    EXPECT_EQ(cached->m_nExposure, 25);
    EXPECT_EQ(services.lastDevelopedExposure, 70) << "developed with slot 3";
    int index = -1, count = -1;
    frame->GetView()->GetImagePosition(&index, &count);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(count, 3);
    // The raw custom settings keep their values but not the last file's choices.
    frame->DestroyReviewFrame();
    EXPECT_EQ(settings.m_KVRFilterData.m_nExposure, 70);
    EXPECT_EQ(settings.m_KVRFilterData.m_nWhiteBalance, -1);

    // A still picture starts from the picture settings and slot mode.
    settings.m_nJTFilterMode = 2;
    CReviewFrame* jpeg = NewFrame();
    Open(jpeg, u"/pictures/c.jpg");
    EXPECT_EQ(jpeg->GetCurrentSlot(), 2);
    ASSERT_TRUE(WaitReady(jpeg));
}

TEST_F(ReviewFrameTest, ANewImageDuringTheStopStaysPendingAndOpensOnceTheWorkerEnded)
{
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    // A change of slot starts a development that is held; the user moves to
    // the next image while it runs.
    services.holdDevelop = true;
    frame->SelectSlot(2, nullptr, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return services.developing.load(); }));
    frame->SendMessage(WM_COMMAND, ID_REVIEW_NEXT);
    EXPECT_TRUE(frame->HasPendingImage()) << "the image waits for the worker's end; the window does not";
    EXPECT_EQ(frame->GetImagePath(), FString(u"/pictures/b.kvr")) << "the title and path follow at once";
    frame->SelectSlot(1, nullptr, FALSE); // a change for the image left behind
    services.holdDevelop = false;
    ASSERT_TRUE(PumpUntil([&] { return !frame->HasPendingImage(); }))
        << "the pending image opens once the worker ended";
    ASSERT_TRUE(WaitReady(frame));
    int index = -1;
    frame->GetView()->GetImagePosition(&index, nullptr);
    EXPECT_EQ(index, 1);
    std::unique_ptr<CTLM_ThumbnailData> shown(frame->GetThumbnailRecord(nullptr));
    EXPECT_EQ(shown->m_Path, FString(u"/pictures/b.kvr"));
}

TEST_F(ReviewFrameTest, SlotChoicesCopyIntoTheCustomSlotAndTheCustomSettings)
{
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    CKVR_FilterData preset;
    preset.m_nExposure = 120;
    preset.m_strName = FString(u"Bright");
    frame->SelectSlot(3, &preset, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(services.lastDevelopedExposure, 120);
    CET_FilterData custom;
    frame->GetCustomSettings(&custom);
    EXPECT_EQ(custom.m_nExposure, 120);
    EXPECT_EQ(custom.m_strName, FString(u"Bright"));

    // Slot 1 leaves both alone; slot 4 without settings takes slot 3 from them.
    frame->SelectSlot(1, nullptr, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(services.lastDevelopedExposure, 0);
    frame->SelectSlot(4, nullptr, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    std::unique_ptr<CET_FilterData> slot3(frame->GetSlotSettings(3));
    EXPECT_EQ(slot3->m_nExposure, 120);
    EXPECT_EQ(frame->GetCurrentSlot(), 4);
}

// A point of the slider's client area where HitTest gives the part.
CPoint PointOfPart(const CTrackBarBase& slider, int part)
{
    CRect client;
    slider.GetClientRect(client);
    for (int x = client.left; x < client.right; ++x) {
        for (int y = client.top; y < client.bottom; ++y) {
            if (slider.HitTest(CPoint(x, y)) == part)
                return CPoint(x, y);
        }
    }
    ADD_FAILURE() << "the slider has no part " << part;
    return CPoint(0, 0);
}

// A photographer's quickest hand on the adjustment palette: 200 changes from
// a thread of their own, the window serving its messages meanwhile, each
// starting a development of 15 ms: clicks on the exposure slider's step
// buttons 5 ms apart and arrow keys (which move the colour wheel from
// anywhere in the palette) 20 ms apart, each kind's direction turning in
// runs. Every change is applied in turn, however the developments stand: the
// values shown are the sums of the steps, and the picture developed last is
// the one of those values.
TEST_F(ReviewFrameTest, TwoHundredQuickChangesThroughThePaletteAreEachAppliedAndTheLastDeveloped)
{
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    CAdjustPalette* palette = ShowAdjustPalette(frame);
    ASSERT_NE(palette, nullptr);
    palette->GetPanel(CAdjustPalette::kColorPanel)->SetExpand(1, TRUE); // the keys move its wheel
    pt::Pump();
    auto* exposure = dynamic_cast<CTrackBarBase*>(
        palette->GetPanel(CAdjustPalette::kTonePanel)->GetDlgItem(CPaletteToolAdjust::kFirstSliderId));
    ASSERT_NE(exposure, nullptr);
    const HWND slider = exposure->GetSafeHwnd();
    const CPoint stepDown = PointOfPart(*exposure, 0);
    const CPoint stepUp = PointOfPart(*exposure, 1);
    ASSERT_EQ(exposure->GetPos(), 0);

    // What the keys give, one at a time on a quiet window: the wheel's value
    // after each number of presses to the right.
    constexpr int kPresses = 100;
    constexpr int kClicks = 100;
    const auto press = [&](UINT key) {
        ::PostMessageW(slider, WM_KEYDOWN, key, 0);
        ::PostMessageW(slider, WM_KEYUP, key, 0);
    };
    const auto yellow = [&] { return palette->GetSettings()->m_nYellow; };
    const auto cyanMagenta = [&] { return palette->GetSettings()->m_nCyan - palette->GetSettings()->m_nMagenta; };
    // Runs of 6 one way and 4 the other (6 and 5 for the clicks): each kind
    // ends its changes some steps from where it began, never at a limit
    // (the slider's is 20 steps).
    const auto keyRight = [](int n) { return n % 10 < 6; };
    const auto clickUp = [](int n) { return n % 11 < 6; };
    int netPresses = 0;
    for (int n = 0; n < kPresses; ++n)
        netPresses += keyRight(n) ? 1 : -1;
    int netClicks = 0;
    for (int n = 0; n < kClicks; ++n)
        netClicks += clickUp(n) ? 1 : -1;
    for (int n = 0; n < netPresses; ++n) {
        press(VK_RIGHT);
        pt::Pump();
    }
    ASSERT_TRUE(WaitReady(frame));
    const int expectedYellow = yellow();
    const int expectedCyanMagenta = cyanMagenta();
    ASSERT_NE(expectedYellow + expectedCyanMagenta, 0) << "the keys move the wheel";
    for (int n = 0; n < netPresses; ++n) {
        press(VK_LEFT);
        pt::Pump();
    }
    ASSERT_TRUE(WaitReady(frame));
    ASSERT_EQ(yellow(), 0) << "as many presses back return the wheel to its centre";
    ASSERT_EQ(cyanMagenta(), 0);

    services.developMs = 15;
    std::atomic<bool> handDone{false};
    std::thread hand([&] {
        int presses = 0;
        int clicks = 0;
        for (int n = 0; n < kPresses + kClicks; ++n) {
            if (n % 2 == 0) {
                const CPoint at = clickUp(clicks++) ? stepUp : stepDown;
                ::PostMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
                ::PostMessageW(slider, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else {
                press(keyRight(presses++) ? VK_RIGHT : VK_LEFT);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        handDone = true;
    });
    const bool handed = PumpUntil([&] { return handDone.load(); });
    hand.join();
    ASSERT_TRUE(handed);
    ASSERT_TRUE(WaitReady(frame));

    EXPECT_EQ(exposure->GetPos(), netClicks) << "every click counted";
    EXPECT_EQ(palette->GetSettings()->m_nExposure, CPaletteToolAdjust::ValueOfPosition(netClicks));
    EXPECT_EQ(yellow(), expectedYellow) << "every key counted";
    EXPECT_EQ(cyanMagenta(), expectedCyanMagenta);
    std::unique_ptr<CET_FilterData> custom(frame->GetSlotSettings(3));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->m_nExposure, CPaletteToolAdjust::ValueOfPosition(netClicks)) << "the window's settings";
    EXPECT_EQ(custom->m_nYellow, expectedYellow);
    EXPECT_EQ(services.finishedExposure, CPaletteToolAdjust::ValueOfPosition(netClicks)) << "the picture shown";
    EXPECT_EQ(services.finishedYellow, expectedYellow);
    EXPECT_EQ(services.finishedCyanMagenta, expectedCyanMagenta);
}

TEST_F(ReviewFrameTest, TheAdjustmentPaletteFollowsTheRealFrameAndItsChangesDevelopAgain)
{
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    CAdjustPalette* palette = ShowAdjustPalette(frame);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->GetFrame(), static_cast<IAdjustPaletteFrame*>(frame));
    EXPECT_EQ(palette->GetPath(), FString(u"/pictures/a.kvr"));
    EXPECT_EQ(palette->GetSlot(), 1);
    EXPECT_EQ(WindowText(palette->GetSafeHwnd()), Text(2010)) << "the palette's name on the desktop";

    // An edit in the palette comes back as custom settings and develops.
    palette->GetSettings()->m_nExposure = 90;
    palette->SendCustomSettings();
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(frame->GetCurrentSlot(), 3);
    EXPECT_EQ(services.lastDevelopedExposure, 90);
    EXPECT_EQ(palette->GetSlot(), 3);
    EXPECT_EQ(palette->IsModified(), 1) << "slot 3 differs from the file's settings";

    // Slot 4 is reported to the palette as slot 3.
    frame->SelectSlot(4, nullptr, TRUE);
    EXPECT_EQ(palette->GetSlot(), 3);

    // The visible part goes over as fractions of the image once it is ready.
    frame->SetVisibleRect(FDoubleRect(300, 500, 1500, 2000));
    const FDoubleRect visible = frame->GetVisibleRect();
    std::unique_ptr<CTLM_ThumbnailData> record(frame->GetThumbnailRecord(nullptr));
    ASSERT_GT(record->m_Width, 0);
    EXPECT_DOUBLE_EQ(visible.left, 300.0 / record->m_Width);
    EXPECT_DOUBLE_EQ(visible.bottom, 2000.0 / record->m_Height);

    // A frame that goes is forgotten by the palette.
    frame->DestroyReviewFrame();
    pt::Pump();
    EXPECT_EQ(palette->GetFrame(), nullptr);
}

// A preset saved from the palette while the window's picture is still being
// developed: the name is asked for, the development ends meanwhile and the
// palette takes the window's settings anew; the preset is made of those.
TEST_F(ReviewFrameTest, APresetNamedWhileThePictureDevelopsIsMadeOfTheSettingsShownThen)
{
    services.holdDevelop = true;
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    frame->ToggleAdjustPalette();
    CAdjustPalette* palette = CAdjustPalette::GetInstance();
    ASSERT_NE(palette, nullptr);
    auto* presets = dynamic_cast<CPaletteToolSetting*>(palette->GetPanel(CAdjustPalette::kPresetPanel));
    ASSERT_NE(presets, nullptr);
    ASSERT_FALSE(frame->IsImageReady());
    pt::OnNextModal([&](HWND dialog) {
        services.holdDevelop = false;
        EXPECT_TRUE(WaitReady(frame));
        ::SetWindowTextW(::GetDlgItem(dialog, CKVRSettingDlg::kNameEditId), u"Evening");
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    presets->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolSetting::kSavePresetId, BN_CLICKED), 0);
    pt::Pump();
    ASSERT_EQ(m_App.GetPresets().GetCount(), 1);
    EXPECT_EQ(m_App.GetPresets().GetAt(0)->m_strName, FString(u"Evening"));
    EXPECT_EQ(palette->GetSettings()->m_strName, FString(u"Evening")) << "the palette's settings carry the name";
}

// A preset chosen in the window's own list, or kept there when its custom
// button is pressed, changes the adjustments only: the white balance, colour
// mode and noise reduction are the raw file's (their panels write them into
// it), so the custom slot and the palette that shows it keep the file's own,
// as they do for a preset chosen in the palette.
TEST_F(ReviewFrameTest, APresetChosenInTheWindowKeepsTheFilesWhiteBalanceColourModeAndNoise)
{
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    CAdjustPalette* palette = ShowAdjustPalette(frame);
    ASSERT_NE(palette, nullptr);
    CReviewFormView* view = frame->GetView();
    CKVR_FilterData preset; // saved from another raw file, as an imported one may be
    preset.m_strName = FString(u"Evening");
    preset.m_nExposure = 60;
    preset.m_nWhiteBalance = 7;
    preset.m_nColorMode = 3;
    preset.m_nNoiseReduction = 1;
    preset.m_nChromaNoise = 4;
    preset.m_nLumaNoise = 4;
    view->OnPresetAdded(&preset, FALSE);
    const std::unique_ptr<CET_FilterData> asShotSlot(frame->GetSlotSettings(1));
    const auto* asShot = dynamic_cast<const CKVR_FilterData*>(asShotSlot.get());
    ASSERT_NE(asShot, nullptr);
    ASSERT_NE(asShot->m_nWhiteBalance, preset.m_nWhiteBalance);
    auto* combo = dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(Item(view->m_hWnd, ReviewView::kPresetList)));
    ASSERT_NE(combo, nullptr);
    const auto chooseInList = [&] {
        combo->SetCurSel(1);
        view->SendMessage(WM_COMMAND, MAKEWPARAM(ReviewView::kPresetList, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(combo->m_hWnd));
    };
    const auto pressCustom = [&] {
        combo->SetCurSel(1);
        view->SendMessage(WM_APP_RADIOBAR_CLICKED, ReviewView::kSlotBar, 2);
    };
    const struct {
        const char* way;
        std::function<void()> choose;
    } ways[] = {{"chosen in the list", chooseInList}, {"the custom button", pressCustom}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        frame->SelectSlot(1, nullptr, TRUE);
        ASSERT_TRUE(WaitReady(frame));
        way.choose();
        ASSERT_TRUE(WaitReady(frame));
        EXPECT_EQ(frame->GetCurrentSlot(), 3);
        EXPECT_EQ(services.lastDevelopedExposure, 60);
        const std::unique_ptr<CET_FilterData> customSlot(frame->GetSlotSettings(3));
        const struct {
            const char* where;
            const CKVR_FilterData* record;
        } shown[] = {{"custom slot", dynamic_cast<const CKVR_FilterData*>(customSlot.get())},
                     {"palette", dynamic_cast<const CKVR_FilterData*>(palette->GetSettings())}};
        for (const auto& s : shown) {
            ASSERT_NE(s.record, nullptr) << s.where;
            EXPECT_EQ(s.record->m_nExposure, 60) << s.where;
            EXPECT_EQ(s.record->m_nWhiteBalance, asShot->m_nWhiteBalance) << s.where;
            EXPECT_EQ(s.record->m_nColorMode, asShot->m_nColorMode) << s.where;
            EXPECT_EQ(s.record->m_nNoiseReduction, asShot->m_nNoiseReduction) << s.where;
            EXPECT_EQ(s.record->m_nChromaNoise, asShot->m_nChromaNoise) << s.where;
            EXPECT_EQ(s.record->m_nLumaNoise, asShot->m_nLumaNoise) << s.where;
        }
    }
}

TEST_F(ReviewFrameTest, ClosingStoresTheReviewValuesAndThePaletteStateOfTheLastWindow)
{
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, u"Main", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    host.main = &main;
    CAppSettings& settings = *m_App.GetSettings();
    settings.m_nLoupeMode = 1;
    settings.m_nLoupeScale = 0; // a damaged value: the loupe works at step 1
    settings.m_nRulerMode = 1;
    CReviewFrame* first = NewFrame();
    CReviewFrame* second = NewFrame();
    Open(first, u"/pictures/a.kvr");
    Open(second, u"/pictures/c.jpg");
    ASSERT_TRUE(WaitReady(first) && WaitReady(second));
    int step = 0;
    EXPECT_TRUE(first->GetView()->GetLoupe(&step));
    EXPECT_EQ(step, 1);
    first->ToggleAdjustPalette();
    first->GetView()->SetLoupe(TRUE, 5);
    first->GetView()->SetClipWarning(TRUE, 2, 10, 240);

    EXPECT_TRUE(second->DestroyReviewFrame());
    EXPECT_EQ(settings.m_nOpenAdjustPalette, 0) << "not the last window";
    EXPECT_NE(CAdjustPalette::GetInstance(), nullptr);
    EXPECT_TRUE(first->DestroyReviewFrame());
    EXPECT_EQ(settings.m_nOpenAdjustPalette, 1);
    EXPECT_EQ(CAdjustPalette::GetInstance(), nullptr) << "the last window closes the palette";
    EXPECT_EQ(settings.m_nLoupeMode, 1);
    EXPECT_EQ(settings.m_nLoupeScale, 5);
    EXPECT_EQ(settings.m_nRulerMode, 1);
    EXPECT_EQ(settings.m_nDispWarn, 1);
    EXPECT_EQ(settings.m_nHistType, 2);
    EXPECT_EQ(settings.m_byShadow, 10);
    EXPECT_EQ(settings.m_byHighLight, 240);
    EXPECT_EQ(CRect(settings.m_rcReviewWindow).Size(), CSize(920, 600));
    EXPECT_TRUE(host.frames.empty());
    main.DestroyWindow();
}

// The navigator's frame is the part of the picture the window shows, on the
// thumbnail, at every zoom and after a resize, whatever size the browser's
// record gives (here its preview's, not the picture's).
TEST_F(ReviewFrameTest, TheNavigatorsFrameIsTheVisiblePartAtEveryZoomAndAfterAResize)
{
    m_App.GetSettings()->m_dwPaletteState = 1u << CAdjustPalette::kNavigatorPanel;
    CReviewFrame* frame = NewFrame();
    auto record = FakeHost::Record(FString(u"/pictures/a.kvr"));
    record->m_Width = 1536;
    record->m_Height = 1024;
    record->m_bFinalPicture = 1;
    frame->OpenImage(record.get());
    ASSERT_TRUE(WaitReady(frame));
    frame->ToggleAdjustPalette();
    pt::Pump();
    auto* navigator =
        dynamic_cast<CPaletteToolNavi*>(CAdjustPalette::GetInstance()->GetPanel(CAdjustPalette::kNavigatorPanel));
    ASSERT_NE(navigator, nullptr);
    const CMiniImageWnd& mini = navigator->GetPicture();
    CReviewFormView* view = frame->GetView();
    CReviewImageWnd& pane = view->GetPane();
    const auto check = [&](const std::string& when) {
        ASSERT_TRUE(WaitIdle(frame));
        CRect client;
        pane.GetClientRect(client);
        const CRect image = pane.GetImageRect();
        const FDoubleRect visible =
            pane.ClientRectToImage(FDoubleRect(client.left, client.top, client.right, client.bottom), TRUE);
        const CRect fit = mini.FittedPictureRect();
        const CRect tracker = mini.GetTrackerRect();
        EXPECT_NEAR(tracker.Width() / double(fit.Width()), visible.Width() / image.Width(), 0.02) << when;
        EXPECT_NEAR(tracker.Height() / double(fit.Height()), visible.Height() / image.Height(), 0.02) << when;
        EXPECT_TRUE(fit.PtInRect(tracker.TopLeft()) && tracker.right <= fit.right && tracker.bottom <= fit.bottom)
            << when << ": on the thumbnail";
    };
    check("fitted");
    for (int step = 0; step < 3; ++step) {
        view->Zoom(3);
        check("zoomed in " + std::to_string(step + 1));
    }
    CRect window;
    frame->GetWindowRect(window);
    frame->MoveWindow(window.left, window.top, window.Width() + 300, window.Height() + 150);
    pt::Pump();
    check("resized");
}

// Scrolled to the picture's bottom right corner, the navigator frames the
// shown part on the thumbnail: its right and bottom edges are drawn on the
// thumbnail's last column and row, none beside or below it.
TEST_F(ReviewFrameTest, TheNavigatorsFrameAtThePicturesCornerIsDrawnOnTheThumbnail)
{
    m_App.GetSettings()->m_dwPaletteState = 1u << CAdjustPalette::kNavigatorPanel;
    CReviewFrame* frame = NewFrame();
    auto record = FakeHost::Record(FString(u"/pictures/a.kvr"));
    record->m_Width = 1536;
    record->m_Height = 1024;
    record->m_bFinalPicture = 1;
    frame->OpenImage(record.get());
    ASSERT_TRUE(WaitReady(frame));
    frame->ToggleAdjustPalette();
    pt::Pump();
    auto* navigator =
        dynamic_cast<CPaletteToolNavi*>(CAdjustPalette::GetInstance()->GetPanel(CAdjustPalette::kNavigatorPanel));
    ASSERT_NE(navigator, nullptr);
    const CMiniImageWnd& mini = navigator->GetPicture();
    CReviewFormView* view = frame->GetView();
    view->SetZoomIndex(CReviewImageWnd::kActualSizeStep);
    ASSERT_TRUE(WaitIdle(frame));
    // The pane's scroll bars moved to their ends, as the user drags them.
    CReviewImageWnd& pane = view->GetPane();
    pane.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0x7FFF), 0);
    pane.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0x7FFF), 0);
    ASSERT_TRUE(WaitIdle(frame));
    pt::Pump();
    const CRect fit = mini.FittedPictureRect();
    const CRect tracker = mini.GetTrackerRect();
    ASSERT_EQ(tracker.right, fit.right) << "scrolled to the right end";
    ASSERT_EQ(tracker.bottom, fit.bottom) << "scrolled to the bottom";
    ASSERT_LT(tracker.left, tracker.right - 4);
    ASSERT_LT(tracker.top, tracker.bottom - 4);

    const pt::PixelImage shot = pt::GrabClient(mini.GetSafeHwnd());
    pt::SavePng(shot, "review_navigator_corner.png");
    const auto red = [&shot](int x, int y) {
        return x >= 0 && y >= 0 && x < shot.width && y < shot.height && pt::PixelAt(shot, x, y) == RGB(255, 0, 0);
    };
    const CPoint middle = tracker.CenterPoint();
    EXPECT_TRUE(red(fit.right - 1, middle.y)) << "the right edge on the thumbnail's last column";
    EXPECT_FALSE(red(fit.right, middle.y)) << "nothing beside the thumbnail";
    EXPECT_TRUE(red(middle.x, fit.bottom - 1)) << "the bottom edge on the thumbnail's last row";
    EXPECT_FALSE(red(middle.x, fit.bottom)) << "nothing below the thumbnail";
    EXPECT_TRUE(red(tracker.left, middle.y));
    EXPECT_TRUE(red(middle.x, tracker.top));
}

// A second review window whose development fails tells so and closes: the
// first window becomes the active one, as on a desktop, and the adjustment
// palette shows its file, not the closed window's blank state.
TEST_F(ReviewFrameTest, WhenTheActiveWindowClosesThePaletteFollowsTheRemainingOne)
{
    CReviewFrame* first = NewFrame();
    Open(first, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(first));
    first->ToggleAdjustPalette();
    pt::Pump();
    CAdjustPalette* palette = CAdjustPalette::GetInstance();
    ASSERT_NE(palette, nullptr);
    services.developFails = true;
    pt::OnNextModal([](HWND dialog) { EndDialog(dialog, IDOK); });
    CReviewFrame* second = NewFrame();
    Open(second, u"/pictures/b.kvr");
    ASSERT_TRUE(PumpUntil([&] { return host.frames.size() == 1; })) << "the second window closes after the message";
    EXPECT_EQ(::GetActiveWindow(), first->m_hWnd);
    EXPECT_EQ(palette->GetFrame(), static_cast<IAdjustPaletteFrame*>(first));
    EXPECT_EQ(palette->GetPath(), FString(u"/pictures/a.kvr"));
}

// Saving and deleting a preset from the palette ask for its name in a dialog
// over the review window the palette follows; when the dialog closes, that
// window is the active one again, not the browser behind it.
TEST_F(ReviewFrameTest, AfterThePresetDialogsTheReviewWindowIsActiveAgain)
{
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, u"Main", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    host.main = &main;
    m_App.m_pMainWnd = &main;
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    CAdjustPalette* palette = ShowAdjustPalette(frame);
    ASSERT_NE(palette, nullptr);
    CWnd* presets = palette->GetPanel(CAdjustPalette::kPresetPanel);
    ::SetActiveWindow(frame->m_hWnd);
    for (const int button : {CPaletteToolSetting::kSavePresetId, CPaletteToolSetting::kDeletePresetId}) {
        HWND owner = nullptr;
        pt::OnNextModal([&owner](HWND dialog) {
            owner = GetWindow(dialog, GW_OWNER);
            HWND edit = Item(dialog, CKVRSettingDlg::kNameEditId);
            if (IsWindowVisible(edit)) {
                SetWindowTextW(edit, u"Evening");
                pt::Pump();
            } else {
                SendMessageW(Item(dialog, CKVRSettingDlg::kListId), LB_SETCURSEL, 0, 0);
            }
            EndDialog(dialog, IDOK);
        });
        ClickItem(presets->m_hWnd, button);
        pt::Pump();
        EXPECT_EQ(owner, frame->m_hWnd) << "button " << button;
        EXPECT_EQ(::GetActiveWindow(), frame->m_hWnd) << "button " << button;
    }
    m_App.m_pMainWnd = nullptr;
    host.main = nullptr;
}

// Stepping between a raw file and a JPEG in one window changes the preset
// panel's first label ("Original" for raw, "As shot" for others): the label
// shows the new text at once, as a whole repaint draws it.
TEST_F(ReviewFrameTest, ThePresetPanelsFirstLabelShowsTheNewFilesKindAtOnce)
{
    m_App.GetSettings()->m_dwPaletteState = 1u << CAdjustPalette::kPresetPanel;
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/b.kvr");
    ASSERT_TRUE(WaitReady(frame));
    frame->ToggleAdjustPalette();
    pt::Pump();
    CWnd* panel = CAdjustPalette::GetInstance()->GetPanel(CAdjustPalette::kPresetPanel);
    ASSERT_NE(panel, nullptr);
    const HWND label = ::GetDlgItem(panel->m_hWnd, CPaletteToolSetting::kFirstLabelId);
    ASSERT_TRUE(::IsWindowVisible(label));
    const struct {
        const char16_t* path;
        const char* kind;
    } steps[] = {{u"/pictures/c.jpg", "raw to JPEG"}, {u"/pictures/b.kvr", "JPEG to raw"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.kind);
        Open(frame, step.path);
        ASSERT_TRUE(WaitReady(frame));
        const pt::PixelImage shown = pt::GrabClient(label);
        ::InvalidateRect(label, nullptr, FALSE);
        pt::Pump();
        EXPECT_TRUE(shown.argb == pt::GrabClient(label).argb) << "the label still shows the previous file's kind";
    }
}

// Ctrl+H marks the clipped pixels in the window and in the loupe (white in
// the highlight colour, black in the shadow colour) at the thresholds the
// program starts with, and the toggle takes the marks away.
TEST_F(ReviewFrameTest, ClippingWarningsMarkClippedPixelsInTheWindowAndTheLoupeUntilToggledOff)
{
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    CReviewFormView* view = frame->GetView();
    struct Case {
        int exposure; // the scripted level is 100 + exposure / 2
        COLORREF clipped, warned;
    };
    for (const Case& c : {Case{310, RGB(255, 255, 255), RGB(255, 0, 0)}, Case{-200, RGB(0, 0, 0), RGB(0, 0, 255)}}) {
        SCOPED_TRACE(c.exposure);
        CKVR_FilterData settings;
        settings.m_nExposure = c.exposure;
        frame->SelectSlot(3, &settings, FALSE);
        ASSERT_TRUE(WaitReady(frame));
        // Away from the picture's red quarter.
        const auto shown = [&] {
            const CET_Dib& picture = view->GetPane().GetPicture();
            return COLORREF(picture.GetPixel(picture.GetWidth() - 1, 0));
        };
        const auto loupe = [&] {
            std::unique_ptr<CET_Dib> region(view->RenderRegion(2000, 100, 2010, 110, 2005, 105, nullptr));
            return region ? COLORREF(region->GetPixel(9, 0)) : COLORREF(0xFFFFFFFF);
        };
        EXPECT_EQ(shown(), c.clipped);
        frame->SendMessage(WM_COMMAND, ID_REVIEW_WARNINGS);
        EXPECT_TRUE(view->IsClipWarningOn());
        // The window's warning picture is made off its thread, and shown when it comes.
        EXPECT_TRUE(PumpUntil([&] { return shown() == c.warned; })) << "the window";
        EXPECT_EQ(loupe(), c.warned) << "the loupe";
        frame->SendMessage(WM_COMMAND, ID_REVIEW_WARNINGS);
        EXPECT_EQ(shown(), c.clipped) << "toggled off";
        EXPECT_EQ(loupe(), c.clipped) << "toggled off";
    }
}

TEST_F(ReviewFrameTest, ACloseWhileTheWorkerRunsClosesOnceItHasEnded)
{
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    services.holdDevelop = true;
    frame->SelectSlot(2, nullptr, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return services.developing.load(); }));
    // A change asks the worker to stop; the close arriving then is put off,
    // and the change asked before it is not started in a closing window.
    frame->SelectSlot(1, nullptr, FALSE);
    frame->SendMessage(WM_CLOSE);
    EXPECT_TRUE(frame->IsClosePending());
    EXPECT_FALSE(host.frames.empty()) << "not destroyed under its worker";
    services.holdDevelop = false;
    ASSERT_TRUE(PumpUntil([&] { return host.frames.empty(); })) << "the frame closed after its worker";
    EXPECT_EQ(host.reorders.back().second, 2);
}

// A window closed before its worker's quick picture came: a close while the
// worker reads the file's preview waits for the worker's end; a window
// destroyed with the preview posted to it and not yet taken frees the picture
// (the leak check sees it) and nothing reaches the gone window.
TEST_F(ReviewFrameTest, AWindowClosedBeforeItsQuickPictureCameClosesAndLosesNothing)
{
    {
        SCOPED_TRACE("closed while the preview is read");
        CReviewFrame* frame = NewFrame();
        services.holdPreview = true;
        Open(frame, u"/pictures/a.kvr");
        ASSERT_TRUE(PumpUntil([&] { return services.previewReading.load(); }));
        frame->SendMessage(WM_CLOSE);
        EXPECT_TRUE(frame->IsClosePending());
        EXPECT_FALSE(host.frames.empty()) << "not destroyed under its worker";
        services.holdPreview = false;
        ASSERT_TRUE(PumpUntil([&] { return host.frames.empty(); })) << "the frame closed after its worker";
    }
    {
        SCOPED_TRACE("destroyed with the preview posted");
        CReviewFrame* frame = NewFrame();
        services.holdDevelop = true;
        Open(frame, u"/pictures/a.kvr");
        // Waits without a message loop: the preview stays in the window's queue.
        for (int waited = 0; waited < 10000 && !services.developing; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(services.developing.load()) << "the preview was read and the development started";
        const HWND window = frame->GetSafeHwnd();
        frame->DestroyReviewFrame();
        EXPECT_FALSE(::IsWindow(window));
        EXPECT_TRUE(host.frames.empty());
        EXPECT_FALSE(services.developing.load()) << "its worker ended";
        services.holdDevelop = false;
        pt::Pump();
    }
}

// The main frame destroys its review windows as the program ends: each one
// goes, leaves the list and has its worker ended, whatever its own close was
// waiting for (a put-off close still to come, a development running).
TEST_F(ReviewFrameTest, DestroyingTheWindowDestroysItWhateverItsCloseWaitsFor)
{
    struct Case {
        const char* waiting;
        std::function<void(CReviewFrame*)> makeWait;
    };
    // Waits without a message loop, which would hand the window a put-off close.
    const auto develop = [&](CReviewFrame* frame) {
        services.holdDevelop = true;
        frame->SelectSlot(2, nullptr, FALSE);
        for (int waited = 0; waited < 10000 && !services.developing; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(services.developing.load()) << "the development started";
    };
    const Case cases[] = {
        {"a development", develop},
        {"a close put off behind a message, then a development",
         [&](CReviewFrame* frame) {
             pt::OnNextModal([frame](HWND box) {
                 frame->SendMessage(WM_CLOSE);
                 EndDialog(box, kMessageOK);
             });
             CMessageDlg box(frame);
             box.SetMessage(kMessageStyleOK, FString(u"Saved."));
             box.DoModal();
             ASSERT_TRUE(frame->IsClosePending());
             develop(frame);
         }},
        {"a close put off until the worker ends, then a change asked",
         [&](CReviewFrame* frame) {
             develop(frame);
             frame->SendMessage(WM_CLOSE);
             ASSERT_TRUE(frame->IsClosePending());
             frame->SelectSlot(1, nullptr, FALSE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waiting);
        CReviewFrame* frame = NewFrame();
        Open(frame, u"/pictures/a.kvr");
        ASSERT_TRUE(WaitReady(frame));
        c.makeWait(frame);
        const HWND window = frame->GetSafeHwnd();
        frame->DestroyReviewFrame();
        EXPECT_FALSE(::IsWindow(window)) << "the window is gone";
        EXPECT_TRUE(host.frames.empty()) << "it left the list";
        EXPECT_FALSE(services.developing.load()) << "its worker ended";
        services.holdDevelop = false;
        pt::Pump(); // the put-off close, if any, finds no window
        for (IReviewFrame* left : std::vector<IReviewFrame*>(host.frames))
            left->DestroyReviewFrame();
        host.frames.clear();
    }
}

TEST_F(ReviewFrameTest, TheMenuFollowsTheWindowsState)
{
    CReviewFrame* frame = NewFrame();
    Open(frame, u"/pictures/a.kvr");
    ASSERT_TRUE(WaitReady(frame));
    const auto state = [](const pt::ShownMenu& menu, UINT id) {
        for (const pt::ShownMenuItem& item : menu) {
            if (item.id == id)
                return item.state;
        }
        return 0xFFFFFFFFu;
    };
    const pt::ShownMenu file = pt::OpenMenuBarPopup(frame->GetSafeHwnd(), 0);
    EXPECT_EQ(state(file, ID_REVIEW_CLOSE) & MF_GRAYED, 0u);
    EXPECT_EQ(state(file, ID_REVIEW_SAVE) & MF_GRAYED, 0u);
    EXPECT_EQ(state(file, ID_REVIEW_INFO_PALETTE) & MF_GRAYED, 0u);
    const pt::ShownMenu view = pt::OpenMenuBarPopup(frame->GetSafeHwnd(), 2);
    EXPECT_NE(state(view, ID_REVIEW_PREVIOUS) & MF_GRAYED, 0u) << "the first file";
    EXPECT_EQ(state(view, ID_REVIEW_NEXT) & MF_GRAYED, 0u);
    const pt::ShownMenu settings = pt::OpenMenuBarPopup(frame->GetSafeHwnd(), 3);
    EXPECT_NE(state(settings, ID_REVIEW_AS_SHOT) & MF_CHECKED, 0u) << "the current slot is checked";
    // The information palette opens on the window's image, then closes again.
    pt::OpenMenuBarPopup(frame->GetSafeHwnd(), 0, ID_REVIEW_INFO_PALETTE);
    EXPECT_NE(CInfoPalette::GetInstance(), nullptr);
    frame->ToggleInfoPalette();
    EXPECT_EQ(CInfoPalette::GetInstance(), nullptr);
    // The close command closes the window.
    pt::OpenMenuBarPopup(frame->GetSafeHwnd(), 0, ID_REVIEW_CLOSE);
    EXPECT_TRUE(PumpUntil([&] { return host.frames.empty(); }));
}

} // namespace
