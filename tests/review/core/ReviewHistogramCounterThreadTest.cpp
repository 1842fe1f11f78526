// The adjustment palette's histogram thread with a window of the layer's
// core: a run of asks ends with the last one's counts, the same as counting
// on the asking thread gives; nothing older arrives after a newer one; the
// counter ends with a count under way. Runs without windows (also under
// ThreadSanitizer).

#include "review/core/ReviewHistogramCounter.h"

#include "platform/core/StandaloneHost.h"
#include "platform/testing/PumpUntil.h"
#include "shell/app/AppMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using platform::core::StandaloneHost;

namespace {

// A 24-bit picture of tones that change along the rows.
SharedPicture Tones(int width, int height, int shade)
{
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    const std::size_t stride = static_cast<std::size_t>(DibRowBytes(width, 24));
    const std::size_t size = stride * static_cast<std::size_t>(height);
    header.bmiHeader.biSizeImage = static_cast<DWORD>(size);
    std::vector<BYTE> bits(size);
    for (std::size_t i = 0; i < size; ++i)
        bits[i] = static_cast<BYTE>((i % stride) * 3 / 4 + static_cast<std::size_t>(shade));
    auto picture = std::make_shared<CET_Dib>();
    picture->Set(&header, bits.data(), static_cast<DWORD>(size));
    return picture;
}

// The palette's histogram window: keeps what the thread posts, in order.
class HistogramWindow : public CWnd {
public:
    std::vector<std::unique_ptr<ReviewCountedHistogram>> counted;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP_HISTOGRAM_COUNTS) {
            counted.emplace_back(reinterpret_cast<ReviewCountedHistogram*>(lParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class ReviewHistogram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.CreateEx(0, u"HistWnd", u"", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
    }
    void TearDown() override { window.DestroyWindow(); }
    ::testing::AssertionResult PumpUntilArrived(std::uint64_t ask)
    {
        return platform::testing::PumpUntil(
            [this] { host.Pump(); }, [&] { return !window.counted.empty() && window.counted.back()->ask == ask; },
            std::chrono::seconds(20), "the counts asked for last");
    }

    StandaloneHost host;
    HistogramWindow window;
};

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
    ASSERT_TRUE(PumpUntilArrived(last));
    for (std::size_t i = 1; i < window.counted.size(); ++i)
        EXPECT_LT(window.counted[i - 1]->ask, window.counted[i]->ask);
    const HistogramCounts here = CountHistogram(picture.get(), 8, 256);
    EXPECT_GT(here.sampled, 0u);
    EXPECT_TRUE(SameCounts(window.counted.back()->counts, here));

    // The window goes with a large picture under way: the counter's end stops
    // it and waits for its thread.
    counter.Ask(ReviewHistogramAsk{Tones(8000, 5000, 7), 1, 256});
}

} // namespace
