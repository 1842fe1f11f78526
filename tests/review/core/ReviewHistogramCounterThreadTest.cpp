// The adjustment palette's histogram thread with a window of the layer's
// core: a run of asks ends with the last one's counts, the same as counting
// on the asking thread gives; nothing older arrives after a newer one; the
// counter ends with a count under way.

#include "review/core/ReviewHistogramCounter.h"

#include "LatestAskThreadFixture.h"
#include "shell/app/AppMessages.h"
#include "support/DibBuilder.h"

#include <gtest/gtest.h>

namespace {

// A picture of tones that change along the rows.
SharedPicture Tones(int width, int height, int shade)
{
    return testsupport::MakeBottomUpDib(width, height, [shade](int x, int) {
        const auto tone = [&](int channel) { return static_cast<BYTE>((x * 3 + channel) * 3 / 4 + shade); };
        return RGB(tone(2), tone(1), tone(0)); // the bytes in a row run blue, green, red
    });
}

using ReviewHistogram = LatestAskThreadFixture<WM_APP_HISTOGRAM_COUNTS, ReviewCountedHistogram>;

bool SameCounts(const HistogramCounts& a, const HistogramCounts& b)
{
    for (int c = 0; c < 4; ++c) {
        if (a.of[c] != b.of[c] || a.maxima[c] != b.maxima[c])
            return false;
    }
    return a.sampled == b.sampled;
}

TEST_F(ReviewHistogram, TheLastOfARunOfAsksComesCountedAsOnTheAskingThread)
{
    ReviewHistogramCounter counter(&window);
    std::uint64_t last = 0;
    SharedPicture picture;
    for (int shade = 0; shade < 40; shade += 4) {
        picture = Tones(900 + shade, 600, shade); // rows padded and not
        last = counter.Ask(ReviewHistogramAsk{picture, 8, 256});
    }
    ASSERT_TRUE(PumpUntilAnswered(last));
    ExpectAnswersInOrder();
    const HistogramCounts here = CountHistogram(picture.get(), 8, 256);
    EXPECT_GT(here.sampled, 0u);
    EXPECT_TRUE(SameCounts(window.answers.back()->counts, here));

    // The window goes with a large picture under way: the counter's end stops
    // it and waits for its thread.
    counter.Ask(ReviewHistogramAsk{Tones(8000, 5000, 7), 1, 256});
}

} // namespace
