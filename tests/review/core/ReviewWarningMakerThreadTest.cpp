// The review window's clipping-warning thread with a window of the layer's
// core: a run of asks ends with the last one's picture, numbered, painted on
// the picture shown; nothing older arrives after a newer one; the maker ends
// with a picture under way. Runs without windows (also under ThreadSanitizer).

#include "review/core/ReviewWarningMaker.h"

#include "platform/core/StandaloneHost.h"
#include "platform/testing/PumpUntil.h"
#include "shell/app/AppMessages.h"
#include "toolkit/pictures/PictureColor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using platform::core::StandaloneHost;

namespace {

// A 24-bit picture of one grey level.
SharedPicture Grey(int width, int height, BYTE level)
{
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    const std::size_t size = static_cast<std::size_t>(DibRowBytes(width, 24)) * static_cast<std::size_t>(height);
    header.bmiHeader.biSizeImage = static_cast<DWORD>(size);
    std::vector<BYTE> bits(size, level);
    auto picture = std::make_shared<CET_Dib>();
    picture->Set(&header, bits.data(), static_cast<DWORD>(size));
    return picture;
}

// The review view's part: keeps what the thread posts, in order.
class WarningWindow : public CWnd {
public:
    std::vector<std::unique_ptr<ReviewWarnedPicture>> made;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP_WARNING_PICTURE) {
            made.emplace_back(reinterpret_cast<ReviewWarnedPicture*>(lParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class ReviewWarnings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.CreateEx(0, u"ReviewView", u"", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
    }
    void TearDown() override { window.DestroyWindow(); }
    bool Arrived(std::uint64_t ask) const { return !window.made.empty() && window.made.back()->ask == ask; }
    ::testing::AssertionResult PumpUntilArrived(std::uint64_t ask)
    {
        return platform::testing::PumpUntil([this] { host.Pump(); }, [&] { return Arrived(ask); },
                                            std::chrono::seconds(20), "the picture asked for last");
    }

    StandaloneHost host;
    WarningWindow window;
};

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
    ASSERT_TRUE(PumpUntilArrived(last));
    for (std::size_t i = 1; i < window.made.size(); ++i)
        EXPECT_LT(window.made[i - 1]->ask, window.made[i]->ask);
    const SharedPicture& warned = window.made.back()->picture;
    ASSERT_NE(warned, nullptr);
    EXPECT_EQ(warned->GetPixel(450, 300), int(RGB(255, 0, 0)));

    // Forgotten, then asked anew above the picture's values: the base shown as it is.
    maker.Forget();
    ask.high = 250;
    last = maker.Ask(ask);
    ASSERT_TRUE(PumpUntilArrived(last));
    EXPECT_EQ(window.made.back()->picture->GetPixel(450, 300), int(RGB(90, 90, 90)));

    // The window goes with a large picture under way: the maker's end stops
    // it and waits for its thread.
    ask.picture = Grey(6000, 4000, 255);
    ask.base = nullptr;
    maker.Ask(ask);
}

} // namespace
