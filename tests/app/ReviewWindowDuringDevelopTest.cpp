// The program's application object, headless, on a folder with a raw file
// larger than the review window's picture area, shown at Actual Size: what
// the window shows while a development runs and the file is turned. A turn
// during a development keeps the zoom and its label and ends with the turned
// picture; the pointer over the picture says that changes are under way; the
// window thread never waits for the engine, and the develop's result is shown
// as the worker made it, not copied. And the first development of a raw file
// that carries no picture of its own besides its sensor data.
#include "foundation/FPath.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "shell/app/CLumitraApp.h"
#include "shell/facade/FacadeFileTestSupport.h"
#include "shell/dialogs/DialogTestSupport.h"
#include "shell/facade/KVR_EngineLock.h"
#include "support/EngineLockHold.h"
#include "support/ProgramInFolder.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <string>

namespace {

namespace pt = platform::testing;
using namespace testsupport;

constexpr int kBusyArrow = 32650; // IDC_APPSTARTING

// A development's step holding the engine on a thread of its own, until it
// ends, or until the window thread starts to wait for the engine (the fault:
// counted, and let go so that the test goes on).
class DevelopmentStep {
public:
    DevelopmentStep()
    {
        s_pStep = this;
        SetEngineLockWindowWaitObserver([] { s_pStep->m_Hold.LetGo(); });
    }
    ~DevelopmentStep()
    {
        SetEngineLockWindowWaitObserver(nullptr);
        s_pStep = nullptr;
    }

private:
    static inline DevelopmentStep* s_pStep = nullptr;
    EngineLockHold m_Hold;
};

class ReviewWindowDuringDevelop : public ProgramInFolder {
protected:
    void SetUp() override
    {
        ProgramInFolder::SetUp();
        SyntheticOptions medium;
        medium.size = SyntheticSize::Medium;
        WriteSyntheticRaw(folder / "A.kvr", medium);
        ASSERT_NO_FATAL_FAILURE(StartProgram(folder));
        ASSERT_TRUE(pt::PumpUntil([&] { return !main->IsThumbnailLoading(); }, kPatience, "the browser's folder"));
        main->OpenImage(PathOf("A.kvr"), FALSE);
        frame = Window();
        ASSERT_NE(frame, nullptr);
        view = frame->GetView();
        ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "A developed"));
        frame->SendMessage(WM_COMMAND, ID_REVIEW_ACTUAL_SIZE, 0);
        ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "A developed at Actual Size"));
        ASSERT_EQ(view->GetZoomIndex(), CReviewImageWnd::kActualSizeStep);
        ASSERT_TRUE(view->GetPane().IsHScrollShown()) << "the picture is larger than its area";
        windowWaits = CountEngineLockWindowWaits();
    }
    bool Developed() const
    {
        return !frame->HasPendingImage() && view->IsImageReady() && !view->Develop().IsWorkerRunning() &&
               !view->Develop().HasParkedRequest() && !AreFileChangesUnderWay();
    }
    std::u16string ZoomLabel() const { return Caption(view->GetSafeHwnd(), ReviewView::kZoomLabel); }
    static bool Portrait(CSize size) { return size.cy > size.cx; }
    // Three quarter turns asked of A, of the size and rotation given before
    // them: the developed picture is shown portrait, at Actual Size, and the
    // file was turned by them once, with no wait of the window thread.
    void ExpectTurnedAQuarterOnceAtActualSize(CSize landscape, const std::string& rotation)
    {
        EXPECT_EQ(view->GetPictureSize(), CSize(landscape.cy, landscape.cx));
        EXPECT_EQ(view->GetZoomIndex(), CReviewImageWnd::kActualSizeStep);
        const CET_Dib* shown = view->GetDisplayedPicture();
        ASSERT_NE(shown, nullptr);
        EXPECT_GT(shown->GetHeight(), shown->GetWidth()) << "the developed picture";
        EXPECT_EQ(&view->GetPane().GetPicture(), shown);
        EXPECT_EQ(FileProperty(PathOf("A.kvr"), "ROTATION"), std::to_string((std::stoi(rotation) + 270) % 360));
        EXPECT_EQ(CountEngineLockWindowWaits(), windowWaits);
    }
    // The pointer over the middle of the picture, as the user moves it there.
    void PointAtThePicture()
    {
        CRect client;
        view->GetPane().GetClientRect(client);
        POINT screen = client.CenterPoint();
        view->GetPane().ClientToScreen(&screen);
        pt::InputFrame still;
        still.cursor = screen;
        pt::Input().SetCurrent(still);
        ASSERT_EQ(::WindowFromPoint(screen), view->GetPane().GetSafeHwnd());
    }
    int PointerShape() const { return pt::ShownStandardCursor(view->GetPane().GetSafeHwnd()); }

    CReviewFrame* frame = nullptr;
    CReviewFormView* view = nullptr;
    uint64_t windowWaits = 0;
};

// The development shows the picture the worker made, shared, not a copy of it.
TEST_F(ReviewWindowDuringDevelop, TheResultAtActualSizeIsShownAsTheWorkerMadeIt)
{
    EXPECT_EQ(&view->GetPane().GetPicture(), view->GetDisplayedPicture());
    frame->SendMessage(WM_COMMAND, ID_REVIEW_AUTOMATIC, 0);
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "developed again"));
    EXPECT_EQ(&view->GetPane().GetPicture(), view->GetDisplayedPicture());
    EXPECT_EQ(CountEngineLockWindowWaits(), windowWaits);
}

// Three quarter turns asked while a development at Actual Size waits for the
// engine: each made once the engine is free, each shown at Actual Size, and
// the last picture developed and shown portrait, never the landscape one.
TEST_F(ReviewWindowDuringDevelop, TurnsDuringADevelopmentKeepTheZoomAndShowTheTurnedPicture)
{
    const CSize landscape = view->GetPictureSize();
    ASSERT_FALSE(Portrait(landscape));
    const std::u16string label = ZoomLabel();
    ASSERT_EQ(label, u"100 %");
    const std::string rotation = FileProperty(PathOf("A.kvr"), "ROTATION");
    {
        const DevelopmentStep step;
        frame->SendMessage(WM_COMMAND, ID_REVIEW_AUTOMATIC, 0);
        ASSERT_TRUE(view->Develop().IsWorkerRunning());
        for (int turns = 0; turns < 3; ++turns)
            frame->SendMessage(WM_COMMAND, ID_REVIEW_ROTATE_CW, 0);
        pt::Pump();
        EXPECT_TRUE(AreFileChangesUnderWay());
    }
    // Every turn told, the window shows the turned picture at the zoom it had.
    ASSERT_TRUE(pt::PumpUntil([&] { return !AreFileChangesUnderWay() && Portrait(view->GetPictureSize()); }, kPatience,
                              "the turns made and the turned picture shown"));
    EXPECT_EQ(view->GetZoomIndex(), CReviewImageWnd::kActualSizeStep);
    EXPECT_EQ(ZoomLabel(), label);
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "developed"));
    EXPECT_EQ(ZoomLabel(), label);
    ExpectTurnedAQuarterOnceAtActualSize(landscape, rotation);
}

// The file changes' worker turns the file before the window is told of the
// turns: a development asked meanwhile reads the file turned, and the turns
// told after its end are not made a second time. The errands' follow-ups run
// in order, so one asked before the turns that waits for the development
// tells the turns after its end.
TEST_F(ReviewWindowDuringDevelop, TurnsToldAfterADevelopmentOfTheTurnedFileAreNotMadeAgain)
{
    const CSize landscape = view->GetPictureSize();
    ASSERT_FALSE(Portrait(landscape));
    const std::string rotation = FileProperty(PathOf("A.kvr"), "ROTATION");
    std::atomic<bool> turned{false};
    EngineErrands& errands = GetLumitraApp()->Errands();
    errands.Post([] {},
                 [&] {
                     ASSERT_TRUE(pt::PumpUntil([&] { return turned.load(); }, kPatience, "the file turned"));
                     frame->SendMessage(WM_COMMAND, ID_REVIEW_AUTOMATIC, 0);
                     ASSERT_TRUE(
                         pt::PumpUntil([&] { return view->IsImageReady() && !view->Develop().IsWorkerRunning(); },
                                       kPatience, "the turned file developed"));
                 });
    for (int turns = 0; turns < 3; ++turns)
        frame->SendMessage(WM_COMMAND, ID_REVIEW_ROTATE_CW, 0);
    errands.Post([&] { turned = true; });
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "the turns told"));
    ExpectTurnedAQuarterOnceAtActualSize(landscape, rotation);
}

// While a change waits for the engine, the pointer over the picture at
// Actual Size is the busy arrow (the pane's hand otherwise).
TEST_F(ReviewWindowDuringDevelop, ThePointerOverThePictureSaysThatChangesAreUnderWay)
{
    ASSERT_NO_FATAL_FAILURE(PointAtThePicture());
    {
        const DevelopmentStep step;
        frame->SendMessage(WM_COMMAND, ID_REVIEW_AUTOMATIC, 0);
        frame->SendMessage(WM_COMMAND, ID_REVIEW_MARK, 0);
        pt::Pump();
        ASSERT_TRUE(AreFileChangesUnderWay());
        EXPECT_EQ(PointerShape(), kBusyArrow);
    }
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed(); }, kPatience, "marked and developed"));
    EXPECT_NE(PointerShape(), kBusyArrow);
    EXPECT_EQ(FileProperty(PathOf("A.kvr"), "MARKBITS"), "1");
    EXPECT_EQ(CountEngineLockWindowWaits(), windowWaits);
}

// A raw file without embedded pictures opened from the browser: the browser
// has no picture of it and its worker's quick picture fails, yet the window
// develops it and shows it as the camera saw it.
class ReviewWindowOpen : public ProgramInFolder {};

TEST_F(ReviewWindowOpen, ARawFileWithoutEmbeddedPicturesIsDevelopedAndShown)
{
    SyntheticOptions bare;
    bare.previews = false;
    const SyntheticTruth truth = WriteSyntheticRaw(folder / "bare.kvr", bare);
    ASSERT_NO_FATAL_FAILURE(StartProgram(folder));
    ASSERT_TRUE(pt::PumpUntil([&] { return !main->IsThumbnailLoading(); }, kPatience, "the browser's folder"));
    main->OpenImage(PathOf("bare.kvr"), FALSE);
    CReviewFrame* frame = Window();
    ASSERT_NE(frame, nullptr);
    CReviewFormView* view = frame->GetView();
    // A failure says so in a message (which ends itself here) and closes the window.
    ASSERT_TRUE(pt::PumpUntil(
        [&] {
            return !Window() ||
                   (view->IsImageReady() && !view->Develop().IsWorkerRunning() && !AreFileChangesUnderWay());
        },
        kPatience, "the development's end"));
    ASSERT_EQ(Window(), frame) << "the window closed: the file was not developed";
    const CET_Dib* shown = view->GetDisplayedPicture();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(&view->GetPane().GetPicture(), shown);
    EXPECT_NEAR(double(shown->GetWidth()) / shown->GetHeight(), double(truth.outputColumns) / truth.outputRows, 0.01);
    // The chart's neutral patches stay neutral and grow lighter in order
    // (each the mean of 5 x 5 pixels at its middle).
    const double scale = double(truth.outputColumns) / shown->GetWidth();
    const auto meanAt = [&](int x, int y) {
        std::array<int, 3> sum{};
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const int colour = shown->GetPixel(x + dx, y + dy);
                sum[0] += GetRValue(colour);
                sum[1] += GetGValue(colour);
                sum[2] += GetBValue(colour);
            }
        }
        for (int& channel : sum)
            channel /= 25;
        return sum;
    };
    int lighter = -1;
    for (const ChartPatch& patch : truth.patches) {
        if (!patch.neutral)
            continue;
        SCOPED_TRACE(patch.name);
        const auto [red, green, blue] = meanAt(int((patch.rect.left + patch.rect.right) / 2 / scale),
                                               int((patch.rect.top + patch.rect.bottom) / 2 / scale));
        EXPECT_LE(std::max({std::abs(red - green), std::abs(green - blue), std::abs(blue - red)}), 12);
        EXPECT_GT(green, lighter);
        lighter = green;
    }
}

} // namespace
