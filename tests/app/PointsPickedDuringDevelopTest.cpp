// The program's application object, headless, on a folder with a raw file of
// the synthetic camera: a point picked on the review window's picture is the
// point of the image under the pointer when the user clicked, whatever the
// window showed then and whenever the pick is measured. The grey point is
// picked on a grey patch of the chart while a development holds the engine
// (the window showing the file's own preview, the browser's picture, or the
// picture of an earlier size stretched to Actual Size), of a file as shot and
// of one its header turns a quarter, and once more when nothing runs: both
// picks find the same grey point, and the greys come out neutral.
#include "foundation/FPath.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "review/core/CFilterDataSlots.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "review/frame/ReviewPalettes.h"
#include "review/palettes/CAdjustPalette.h"
#include "review/palettes/CPaletteToolColor.h"
#include "shell/app/CSplashWnd.h"
#include "shell/facade/FacadeFileTestSupport.h"
#include "shell/facade/KVR_EngineLock.h"
#include "support/EngineLockHold.h"
#include "support/ProgramInFolder.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace pt = platform::testing;
using namespace testsupport;

// The chart's grey patches the user picks: dark, middle and light.
constexpr int kDarkGrey = 1;   // 9 %
constexpr int kMiddleGrey = 2; // 18 %
constexpr int kLightGrey = 4;  // 59 %
// A grey's channels apart on the screen's 0..255, at most.
constexpr int kNeutralSpread = 3;

// What the window shows when the user picks.
enum class Moment {
    FirstDevelopment,         // the image's first development, at fit
    FirstDevelopmentThenTurn, // the same, the picture turned a quarter after the pick
    FirstDevelopmentThenSize, // the same, the window made smaller after the pick
    ActualSizeDevelopment,    // the development Actual Size asks for, the smaller picture stretched meanwhile
};

struct PickCase {
    const char* name;
    int patch;
    int rotation; // the file header's ROTATION
    Moment moment;
};

// A rectangle of fractions of a picture, turned with the picture a quarter clockwise.
FDoubleRect TurnedQuarter(const FDoubleRect& r)
{
    return FDoubleRect(1.0 - r.bottom, r.left, 1.0 - r.top, r.right);
}

// A patch of the chart in fractions of the picture the window shows of a
// file whose header turns it by rotation degrees clockwise.
FDoubleRect PatchFractions(const SyntheticTruth& truth, const FIntRect& rect, int rotation)
{
    const double width = truth.outputColumns;
    const double height = truth.outputRows;
    FDoubleRect fractions(rect.left / width, rect.top / height, rect.right / width, rect.bottom / height);
    for (int turned = 0; turned < rotation; turned += 90)
        fractions = TurnedQuarter(fractions);
    return fractions;
}

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// The mean colour of the middle half of a part of the picture (fractions).
Rgb MeanColour(const CET_Dib& picture, const FDoubleRect& part)
{
    const double width = picture.GetWidth();
    const double height = picture.GetHeight();
    const double insetX = part.Width() / 4.0;
    const double insetY = part.Height() / 4.0;
    const int left = static_cast<int>((part.left + insetX) * width);
    const int right = static_cast<int>((part.right - insetX) * width);
    const int top = static_cast<int>((part.top + insetY) * height);
    const int bottom = static_cast<int>((part.bottom - insetY) * height);
    Rgb sum;
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const int colour = picture.GetPixel(x, y);
            if (colour < 0)
                continue;
            sum.r += GetRValue(colour);
            sum.g += GetGValue(colour);
            sum.b += GetBValue(colour);
            ++count;
        }
    }
    if (count > 0) {
        sum.r /= count;
        sum.g /= count;
        sum.b /= count;
    }
    return sum;
}

struct Compensation {
    int cyan = 0, magenta = 0, yellow = 0;
};

class PointsPickedDuringDevelop : public ProgramInFolder, public ::testing::WithParamInterface<PickCase> {
protected:
    void SetUp() override
    {
        ProgramInFolder::SetUp();
        SyntheticOptions options;
        // Actual Size needs a picture larger than the pane; elsewhere the
        // smallest will do. The preview is a third of the image's width or
        // less: a point taken in its pixels as the image's lies far from the
        // one clicked.
        const bool actualSize = GetParam().moment == Moment::ActualSizeDevelopment;
        options.size = actualSize ? SyntheticSize::Medium : SyntheticSize::Small;
        options.previewColumns = actualSize ? 568 : 160;
        options.rotation = static_cast<uint32_t>(GetParam().rotation);
        rotation = GetParam().rotation;
        truth = WriteSyntheticRaw(folder / "A.kvr", options);
        ASSERT_NO_FATAL_FAILURE(StartProgram(folder));
        ASSERT_TRUE(pt::PumpUntil([&] { return !main->IsThumbnailLoading(); }, kPatience, "the browser's folder"));
        // The start's splash screen takes the first click: it has gone by its time.
        const auto pumpAndTick = [] {
            pt::Pump();
            pt::AdvanceTime(20);
        };
        ASSERT_TRUE(pt::PumpUntil(
            pumpAndTick, [] { return CSplashWnd::GetSplashWnd() == nullptr; }, kPatience, "the splash screen gone"));
    }

    bool Settled()
    {
        CReviewFrame* frame = Window();
        if (!frame || AreFileChangesUnderWay())
            return false;
        CReviewFormView* view = frame->GetView();
        return !frame->HasPendingImage() && view->IsImageReady() && !view->Develop().IsWorkerRunning() &&
               !view->Develop().HasParkedRequest();
    }
    bool Picked() { return Window()->GetCurrentSlot() == CFilterDataSlots::kCustom && Settled(); }
    CReviewFormView* View() { return Window()->GetView(); }
    CReviewImageWnd& Pane() { return View()->GetPane(); }
    static CAdjustPalette* Palette() { return dynamic_cast<CAdjustPalette*>(ReviewPalettes::AdjustPalette()); }

    // The adjustment palette open and its dropper pressed, as the user does.
    void PressDropper()
    {
        if (!Palette())
            Window()->ToggleAdjustPalette();
        ASSERT_NE(Palette(), nullptr);
        if (!Palette()->GetGrayPointMode()) {
            const HWND panel = Palette()->GetPanel(CAdjustPalette::kColorPanel)->GetSafeHwnd();
            const HWND dropper = ::GetDlgItem(panel, CPaletteToolColor::kDropperId);
            ASSERT_NE(dropper, nullptr);
            RECT client{};
            ::GetClientRect(dropper, &client);
            pt::Click(dropper, {client.right / 2, client.bottom / 2});
        }
        ASSERT_TRUE(Palette()->GetGrayPointMode());
    }
    // The patch's middle on the screen, where the window shows it now: the
    // picture shown stands for the whole image, whatever its size.
    POINT PatchOnScreen(int patch)
    {
        const FDoubleRect part = PatchFractions(truth, truth.patches[patch].rect, rotation);
        const CRect image = Pane().GetImageRect();
        const FDoublePoint middle((part.left + part.right) / 2.0 * image.Width(),
                                  (part.top + part.bottom) / 2.0 * image.Height());
        const FDoubleRect client = Pane().ImageRectToClient(FDoubleRect(middle.x, middle.y, middle.x, middle.y), FALSE);
        return POINT{static_cast<LONG>(std::lround(client.left)), static_cast<LONG>(std::lround(client.top))};
    }
    // A click on the patch where it shows, the pane scrolled to it when it is out of sight.
    void ClickPatch(int patch)
    {
        const FDoubleRect part = PatchFractions(truth, truth.patches[patch].rect, rotation);
        if (!Pane().IsFitMode())
            View()->ScrollToRect(part);
        const POINT point = PatchOnScreen(patch);
        CRect client;
        Pane().GetClientRect(client);
        ASSERT_TRUE(client.PtInRect(point)) << point.x << "," << point.y;
        pt::Click(Pane().GetSafeHwnd(), point);
    }
    Compensation PickedCompensation()
    {
        std::unique_ptr<CET_FilterData> custom(Window()->GetSlotSettings(CFilterDataSlots::kCustom));
        EXPECT_NE(custom, nullptr);
        return custom ? Compensation{custom->m_nCyan, custom->m_nMagenta, custom->m_nYellow} : Compensation{};
    }
    // The greys of the chart as the window shows the developed picture.
    void ExpectNeutralGreys(const char* when)
    {
        const CET_Dib* shown = View()->GetDisplayedPicture();
        ASSERT_NE(shown, nullptr);
        for (int patch : {kDarkGrey, kMiddleGrey, 3, kLightGrey}) {
            const Rgb grey = MeanColour(*shown, PatchFractions(truth, truth.patches[patch].rect, rotation));
            const double spread = std::max({grey.r, grey.g, grey.b}) - std::min({grey.r, grey.g, grey.b});
            EXPECT_LE(spread, kNeutralSpread)
                << when << ": " << truth.patches[patch].name << " shows " << grey.r << "," << grey.g << "," << grey.b;
        }
    }

    SyntheticTruth truth;
    int rotation = 0; // the file's turn as the window shows it
};

TEST_P(PointsPickedDuringDevelop, TheGreyPointIsThePointClicked)
{
    const PickCase& pick = GetParam();
    {
        // The engine held as a development holds it: the window shows what it
        // has of the file and waits.
        std::optional<DevelopmentStep> step;
        if (pick.moment != Moment::ActualSizeDevelopment)
            step.emplace();
        main->OpenImage(PathOf("A.kvr"), FALSE);
        ASSERT_NE(Window(), nullptr);
        if (pick.moment == Moment::ActualSizeDevelopment) {
            ASSERT_TRUE(pt::PumpUntil([&] { return Settled(); }, kPatience, "A developed"));
            step.emplace();
            Window()->SendMessage(WM_COMMAND, ID_REVIEW_ACTUAL_SIZE, 0);
            ASSERT_EQ(View()->GetZoomIndex(), CReviewImageWnd::kActualSizeStep);
        }
        // The file's preview comes from the worker, which reads it without the engine.
        ASSERT_TRUE(pt::PumpUntil([&] { return Pane().GetPicture().IsValid(); }, kPatience, "a picture shown"));
        ASSERT_TRUE(View()->Develop().IsWorkerRunning());
        // What the user sees: the whole image, in its shape, at whatever size.
        const CRect shown = Pane().GetImageRect();
        const bool across = rotation % 180 != 0;
        const double shape =
            double(across ? truth.outputRows : truth.outputColumns) / (across ? truth.outputColumns : truth.outputRows);
        ASSERT_NEAR(double(shown.Width()) / shown.Height(), shape, 0.01);
        ASSERT_NO_FATAL_FAILURE(PressDropper());
        ASSERT_NO_FATAL_FAILURE(ClickPatch(pick.patch));
        if (pick.moment == Moment::FirstDevelopmentThenTurn) {
            Window()->SendMessage(WM_COMMAND, ID_REVIEW_ROTATE_CW, 0);
            rotation = (rotation + 90) % 360;
        } else if (pick.moment == Moment::FirstDevelopmentThenSize) {
            CRect shape;
            Window()->GetWindowRect(shape);
            Window()->MoveWindow(shape.left, shape.top, shape.Width() * 2 / 3, shape.Height() * 2 / 3);
        }
        pt::Pump();
    }
    ASSERT_TRUE(pt::PumpUntil([&] { return Picked(); }, kPatience, "the pick developed"));
    ASSERT_EQ(FileProperty(PathOf("A.kvr"), "ROTATION"), std::to_string(rotation));
    const Compensation during = PickedCompensation();
    ExpectNeutralGreys("picked during the development");

    // The same click once nothing runs, from the settings as shot.
    Window()->SelectSlot(CFilterDataSlots::kAsShot, nullptr, TRUE);
    ASSERT_TRUE(pt::PumpUntil([&] { return Settled(); }, kPatience, "as shot"));
    ASSERT_NO_FATAL_FAILURE(ClickPatch(pick.patch));
    ASSERT_TRUE(pt::PumpUntil([&] { return Picked(); }, kPatience, "picked again"));
    const Compensation idle = PickedCompensation();
    std::printf("compensation picked during the development %d/%d/%d, once nothing runs %d/%d/%d\n", during.cyan,
                during.magenta, during.yellow, idle.cyan, idle.magenta, idle.yellow);
    EXPECT_LE(std::abs(during.cyan - idle.cyan), 1);
    EXPECT_LE(std::abs(during.magenta - idle.magenta), 1);
    EXPECT_LE(std::abs(during.yellow - idle.yellow), 1);
    ExpectNeutralGreys("picked once nothing runs");

    // The loupe over the patch reads the same place of the image: its grey.
    const FDoubleRect part = PatchFractions(truth, truth.patches[pick.patch].rect, rotation);
    const CRect image = Pane().GetImageRect();
    const int x = static_cast<int>((part.left + part.right) / 2.0 * image.Width());
    const int y = static_cast<int>((part.top + part.bottom) / 2.0 * image.Height());
    std::unique_ptr<CET_Dib> region;
    COLORREF colour = 0;
    // The engine may be busy a moment longer: the loupe never waits for it.
    ASSERT_TRUE(pt::PumpUntil(
        [&] {
            region.reset(View()->RenderRegion(x - 4, y - 4, x + 4, y + 4, x, y, &colour));
            return region != nullptr;
        },
        kPatience, "the loupe's region"));
    const Rgb shown = MeanColour(*View()->GetDisplayedPicture(), part);
    for (const auto& [loupe, picture] : {std::pair{GetRValue(colour), shown.r}, std::pair{GetGValue(colour), shown.g},
                                         std::pair{GetBValue(colour), shown.b}}) {
        EXPECT_NEAR(loupe, picture, 2 * kNeutralSpread) << "the loupe at " << x << "," << y;
    }
}

// clang-format off
const PickCase kPicks[] = {
    {"DarkGreyInTheFilesPreview",             kDarkGrey,   0,  Moment::FirstDevelopment},
    {"MiddleGreyInTheFilesPreview",           kMiddleGrey, 0,  Moment::FirstDevelopment},
    {"LightGreyInTheFilesPreview",            kLightGrey,  0,  Moment::FirstDevelopment},
    {"DarkGreyInTheTurnedFilesPreview",       kDarkGrey,   90, Moment::FirstDevelopment},
    {"MiddleGreyInTheTurnedFilesPreview",     kMiddleGrey, 90, Moment::FirstDevelopment},
    {"LightGreyInTheTurnedFilesPreview",      kLightGrey,  90, Moment::FirstDevelopment},
    {"MiddleGreyThenThePictureTurned",        kMiddleGrey, 0,  Moment::FirstDevelopmentThenTurn},
    {"MiddleGreyThenTheWindowMadeSmaller",    kMiddleGrey, 90, Moment::FirstDevelopmentThenSize},
    {"MiddleGreyAtActualSize",                kMiddleGrey, 0,  Moment::ActualSizeDevelopment},
    {"MiddleGreyOfTheTurnedFileAtActualSize", kMiddleGrey, 90, Moment::ActualSizeDevelopment},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Picks, PointsPickedDuringDevelop, ::testing::ValuesIn(kPicks),
                         [](const ::testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

} // namespace
