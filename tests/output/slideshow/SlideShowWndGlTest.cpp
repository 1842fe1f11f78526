// The slide show's picture window on an X server with Mesa: the first
// picture shows at once, a second one runs 20 steps of 50 ms of its effect
// and the parent hears of the end once; frames of the effects read back at
// chosen steps (the first frame, the middle and the last exact to their
// geometry), black frames for an unknown effect, and the mark icon only
// outside a transition.

#include "output/slideshow/CSlideShowWnd.h"
#include "platform/testing/Display.h"
#include "shell/app/AppMessages.h"
#include "support/DibBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pt = platform::testing;

namespace {

// The window is 2:1, and Solid defaults to the same size, so the default pictures fill it with no
// bars; only the fitting test passes other sizes.
constexpr int kWidth = 200;
constexpr int kHeight = 100;
constexpr COLORREF kOld = RGB(255, 0, 0);
constexpr COLORREF kNew = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A picture of one colour, with the window's proportions unless told.
std::unique_ptr<CET_Dib> Solid(COLORREF colour, int width = kWidth, int height = kHeight)
{
    // The colour lambda ignores its coordinates, so every pixel of the bottom-up picture is the
    // same colour.
    return testsupport::MakeBottomUpDib(width, height, [colour](int, int) { return colour; });
}

// Compares per channel within a tolerance of 4. It is used for blended frames, where rounding can
// differ by a unit or two; frames that are not blends are compared exactly.
bool Near(COLORREF a, COLORREF b, int tolerance = 4)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Counts what its picture window tells it.
class SlideParent : public CWnd {
public:
    // Counts WM_APP_SLIDE_NEXT messages, which lets the tests check that a transition's end is
    // reported exactly once.
    int nextPictures = 0;

protected:
    afx_msg LRESULT OnSlideNext(WPARAM, LPARAM)
    {
        ++nextPictures;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SlideParent, CWnd)
ON_MESSAGE(WM_APP_SLIDE_NEXT, OnSlideNext)
END_MESSAGE_MAP()

class SlideShowWndGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty reason from StartOnDisplay skips the test instead of failing it, for example
        // when no display can be started.
        if (const std::string why = pt::StartOnDisplay(true); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(parent.CreateEx(0, u"Top", u"Slides", WS_POPUP, RECT{0, 0, kWidth, kHeight}, nullptr, 0));
        ASSERT_TRUE(
            slides.Create(u"SlideShowWnd", u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, &parent, 0xFFFF));
        // Every test draws through the window's context, so the fixture stops here if none was
        // created.
        ASSERT_TRUE(slides.HasContext());
        parent.ShowWindow(SW_SHOW);
        // Handles the creation and show messages before any test paints or grabs the client area.
        pt::Pump();
    }

    // The frame after the old and the new picture and that many 50 ms steps.
    pt::PixelImage Frame(int effect, int steps, const std::string& png)
    {
        // The first SetPicture shows its picture at once, and the second starts the transition.
        // AdvanceTime then moves the clock by 50 ms per step so that the step timer fires that
        // many times, and the grabbed frame is saved as a PNG for inspection.
        slides.SetEffect(effect);
        EXPECT_TRUE(slides.SetPicture(oldPicture.get()));
        EXPECT_FALSE(slides.IsInTransition()) << "the first picture shows at once";
        EXPECT_TRUE(slides.SetPicture(newPicture.get()));
        EXPECT_TRUE(slides.IsInTransition());
        slides.Invalidate();
        pt::Pump();
        // With 0 steps the clock stays put, so the grab shows the frame painted before the first
        // tick, at progress 0.
        if (steps > 0)
            pt::AdvanceTime(50 * steps);
        pt::Pump();
        const pt::PixelImage shot = pt::GrabClient(slides);
        pt::SavePng(shot, png);
        return shot;
    }

    SlideParent parent;
    CSlideShowWnd slides;
    std::unique_ptr<CET_Dib> oldPicture = Solid(kOld);
    std::unique_ptr<CET_Dib> newPicture = Solid(kNew);
    CET_Dib emptyPicture;
};

TEST_F(SlideShowWndGl, ATransitionRunsTwentyStepsAndTellsTheParentOnce)
{
    const pt::PixelImage first = Frame(4, 0, "slide-diamond-0.png");
    EXPECT_EQ(pt::PixelAt(first, kWidth / 2, kHeight / 2), kOld) << "a paint before the first tick: p = 0";
    // After 19 ticks the step is 19. The 20th tick paints the last frame of the effect, but the
    // parent is only told on the tick after that, which is why nextPictures is still 0 at step 20.
    pt::AdvanceTime(50 * 19);
    EXPECT_EQ(slides.GetStep(), 19);
    pt::AdvanceTime(50);
    pt::Pump();
    EXPECT_EQ(slides.GetStep(), 20);
    const pt::PixelImage last = pt::GrabClient(slides);
    pt::SavePng(last, "slide-diamond-20.png");
    EXPECT_EQ(pt::PixelAt(last, kWidth / 2, kHeight / 2), kNew);
    // At step 20 the diamond's half-diagonal is 1.5. Pixel (2, 2) sits near x = -0.98, y = 0.96 in
    // window coordinates, so |x| + |y| is about 1.94 and the pixel stays old. The top centre (0,
    // 0.96) falls inside the diamond.
    EXPECT_EQ(pt::PixelAt(last, 2, 2), kOld) << "outside |x| + |y| <= 1.5 the old picture stays";
    EXPECT_EQ(pt::PixelAt(last, kWidth - 3, kHeight - 3), kOld);
    EXPECT_EQ(pt::PixelAt(last, kWidth / 2, 2), kNew);
    EXPECT_EQ(parent.nextPictures, 0);

    // The 21st tick ends the transition, repaints the new picture plainly and sends the one
    // WM_APP_SLIDE_NEXT.
    pt::AdvanceTime(50);
    pt::Pump();
    EXPECT_FALSE(slides.IsInTransition());
    EXPECT_EQ(parent.nextPictures, 1);
    const pt::PixelImage after = pt::GrabClient(slides);
    EXPECT_EQ(pt::PixelAt(after, 2, 2), kNew) << "then the new picture plainly";
    // A further 500 ms would be ten more ticks if the step timer were still running, so an
    // unchanged count shows it was stopped.
    pt::AdvanceTime(500);
    EXPECT_EQ(parent.nextPictures, 1) << "the step timer is gone";
    EXPECT_EQ(wglGetCurrentContext(), nullptr) << "no context stays current between messages";
}

TEST_F(SlideShowWndGl, CrossFadeHalfWayIsHalfTheOldAndAQuarterOfTheNew)
{
    // Ten of 20 steps gives progress 0.5, where the weights are 0.5 for the old picture and 0.25
    // for the new one: red 255 × 0.5 ≈ 128 and blue 255 × 0.25 ≈ 64.
    const pt::PixelImage shot = Frame(1, 10, "slide-fade-10.png");
    EXPECT_TRUE(Near(pt::PixelAt(shot, kWidth / 2, kHeight / 2), RGB(128, 0, 64)))
        << std::hex << pt::PixelAt(shot, kWidth / 2, kHeight / 2);
}

TEST_F(SlideShowWndGl, ZoomHalfWayCoversTheCentredHalf)
{
    const pt::PixelImage shot = Frame(0, 10, "slide-zoom-10.png");
    EXPECT_EQ(pt::PixelAt(shot, kWidth / 2, kHeight / 2), kNew);
    // The probes sit 3 pixels either side of a quarter of the window in from the edges, bracketing
    // the border of the new picture's centred square at half way.
    EXPECT_EQ(pt::PixelAt(shot, kWidth / 4 + 3, kHeight / 4 + 3), kNew);
    EXPECT_EQ(pt::PixelAt(shot, kWidth / 4 - 3, kHeight / 2), kOld);
    EXPECT_EQ(pt::PixelAt(shot, kWidth / 2, kHeight / 4 - 3), kOld);
}

TEST_F(SlideShowWndGl, RollAndFoldShowBothPictures)
{
    const pt::PixelImage roll = Frame(2, 10, "slide-roll-10.png");
    EXPECT_EQ(pt::PixelAt(roll, 5, kHeight / 2), kNew) << "left of the roll";
    EXPECT_EQ(pt::PixelAt(roll, kWidth - 5, kHeight / 2), kOld) << "right of the cut";
}

TEST_F(SlideShowWndGl, TheFoldOpensTheTopLeftCorner)
{
    const pt::PixelImage fold = Frame(3, 10, "slide-fold-10.png");
    EXPECT_EQ(pt::PixelAt(fold, 3, 3), kNew) << "the corner folded away";
    EXPECT_EQ(pt::PixelAt(fold, kWidth - 5, kHeight - 5), kOld);
}

TEST_F(SlideShowWndGl, AnUnknownEffectShowsBlackFrames)
{
    // Effect -1 draws black frames for the whole transition. Eleven more ticks bring the total to
    // 21, which ends the transition, shows the new picture and tells the parent once.
    const pt::PixelImage shot = Frame(-1, 10, "slide-none-10.png");
    EXPECT_EQ(pt::PixelAt(shot, kWidth / 2, kHeight / 2), kBlack);
    pt::AdvanceTime(50 * 11);
    pt::Pump();
    EXPECT_EQ(pt::PixelAt(pt::GrabClient(slides), kWidth / 2, kHeight / 2), kNew);
    EXPECT_EQ(parent.nextPictures, 1);
}

TEST_F(SlideShowWndGl, ThePictureIsFittedWithBlackBars)
{
    // The 50 × 50 square is fitted to the 100-pixel height, so it becomes 100 wide and sits from x
    // 50 to 150. That leaves 50-pixel black bars, which contain the probes at x = 10 and x = 190.
    const std::unique_ptr<CET_Dib> square = Solid(kNew, 50, 50);
    slides.SetEffect(1);
    ASSERT_TRUE(slides.SetPicture(square.get()));
    slides.Invalidate();
    pt::Pump();
    const pt::PixelImage shot = pt::GrabClient(slides);
    pt::SavePng(shot, "slide-fitted.png");
    EXPECT_EQ(pt::PixelAt(shot, kWidth / 2, kHeight / 2), kNew);
    EXPECT_EQ(pt::PixelAt(shot, 10, kHeight / 2), kBlack);
    EXPECT_EQ(pt::PixelAt(shot, kWidth - 10, kHeight / 2), kBlack);
    // A null picture and an empty CET_Dib are both refused with false.
    EXPECT_FALSE(slides.SetPicture(nullptr));
    EXPECT_FALSE(slides.SetPicture(&emptyPicture));
}

TEST_F(SlideShowWndGl, TheMarkShowsOnlyOutsideATransition)
{
    // The icon's place: 32 x 32 at the top centre, 10 pixels down.
    const auto iconDiffers = [&](const pt::PixelImage& shot, COLORREF picture) {
        // The scanned box runs over y 10 to 41 and x 84 to 115, which is the 32 × 32 icon place.
        // Any pixel that differs from the plain picture counts as the icon.
        for (int y = 10; y < 42; ++y) {
            for (int x = kWidth / 2 - 16; x < kWidth / 2 + 16; ++x) {
                if (pt::PixelAt(shot, x, y) != picture)
                    return true;
            }
        }
        return false;
    };
    slides.SetEffect(1);
    ASSERT_TRUE(slides.SetPicture(oldPicture.get()));
    slides.SetMarked(1);
    slides.Invalidate();
    pt::Pump();
    const pt::PixelImage marked = pt::GrabClient(slides);
    pt::SavePng(marked, "slide-marked.png");
    EXPECT_TRUE(iconDiffers(marked, kOld));
    ASSERT_TRUE(slides.SetPicture(newPicture.get()));
    // After 20 ticks the transition is still running, because it only ends on the 21st. The
    // reference colour is taken from pixel (5, 5) so the check does not depend on the effect's
    // colour at that step.
    pt::AdvanceTime(50 * 20);
    pt::Pump();
    EXPECT_FALSE(iconDiffers(pt::GrabClient(slides), pt::PixelAt(pt::GrabClient(slides), 5, 5)))
        << "no icon during the transition";
    // With the mark cleared, the tick that ends the transition paints the new picture with no
    // icon, so the box must be plain kNew.
    slides.SetMarked(0);
    pt::AdvanceTime(50);
    pt::Pump();
    EXPECT_FALSE(iconDiffers(pt::GrabClient(slides), kNew)) << "the new picture's mark";
}

} // namespace
