// The review window's clipping-warning thread with a window of the layer's
// core: a run of asks ends with the last one's picture, numbered, painted on
// the picture shown; nothing older arrives after a newer one; the maker ends
// with a picture under way.

#include "review/core/ReviewWarningMaker.h"

#include "LatestAskThreadFixture.h"
#include "shell/app/AppMessages.h"
#include "support/DibBuilder.h"
#include "toolkit/pictures/PictureColor.h"

#include <gtest/gtest.h>

namespace {

// A picture of one grey level.
SharedPicture Grey(int width, int height, BYTE level)
{
    return testsupport::MakeBottomUpDib(width, height, [level](int, int) { return RGB(level, level, level); });
}

using ReviewWarnings = LatestAskThreadFixture<WM_APP_WARNING_PICTURE, ReviewWarnedPicture>;

// A slider dragged: each step asks anew. The last ask's picture comes, warned
// on the picture shown; the ones before it come (when made at all) in order.
TEST_F(ReviewWarnings, TheLastOfARunOfAsksComesPaintedOnTheShownPicture)
{
    ReviewWarningMaker maker(&window);
    ReviewWarningAsk ask;
    ask.picture = Grey(900, 600, 200);
    ask.base = Grey(900, 600, 90); // the picture in the monitor's colours
    ask.mode = CLIPWARN_ALL;
    ask.low = 0;
    ask.highColour = RGB(255, 0, 0);
    std::uint64_t last = 0;
    // Only the last threshold lies below the picture's 200.
    for (int high = 250; high >= 195; high -= 5) {
        ask.high = static_cast<BYTE>(high);
        last = maker.Ask(ask);
    }
    ASSERT_TRUE(PumpUntilAnswered(last));
    ExpectAnswersInOrder();
    const SharedPicture& warned = window.answers.back()->picture;
    ASSERT_NE(warned, nullptr);
    EXPECT_EQ(warned->GetPixel(450, 300), int(RGB(255, 0, 0)));

    // Forgotten, then asked anew above the picture's values: the base shown as it is.
    maker.Forget();
    ask.high = 250;
    last = maker.Ask(ask);
    ASSERT_TRUE(PumpUntilAnswered(last));
    EXPECT_EQ(window.answers.back()->picture->GetPixel(450, 300), int(RGB(90, 90, 90)));

    // The window goes with a large picture under way: the maker's end stops
    // it and waits for its thread.
    ask.picture = Grey(6000, 4000, 255);
    ask.base = nullptr;
    maker.Ask(ask);
}

} // namespace
