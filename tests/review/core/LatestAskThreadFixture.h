#pragma once
// For the tests of a thread that works for a window on what it asked for
// last (ReviewLatestAskThread): a window of the layer's core that keeps, in
// order, the records the thread posts to it, and the pump that serves it.
// Runs without windows (also under ThreadSanitizer).

#include "platform/core/StandaloneHost.h"
#include "platform/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

template <UINT Message, typename Record>
class LatestAskThreadFixture : public ::testing::Test {
protected:
    class AskingWindow : public CWnd {
    public:
        std::vector<std::unique_ptr<Record>> answers;

        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == Message) {
                answers.emplace_back(reinterpret_cast<Record*>(lParam));
                return 0;
            }
            return CWnd::WindowProc(message, wParam, lParam);
        }
    };

    void SetUp() override
    {
        ASSERT_TRUE(window.CreateEx(0, u"AskingWindow", u"", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
    }
    void TearDown() override { window.DestroyWindow(); }

    // Serves the window until the answer to the ask of this number has come.
    ::testing::AssertionResult PumpUntilAnswered(std::uint64_t ask)
    {
        return platform::testing::PumpUntil(
            [this] { host.Pump(); }, [&] { return !window.answers.empty() && window.answers.back()->ask == ask; },
            std::chrono::seconds(20), "the answer to the last ask");
    }
    // Nothing older came after a newer answer.
    void ExpectAnswersInOrder() const
    {
        for (std::size_t i = 1; i < window.answers.size(); ++i)
            EXPECT_LT(window.answers[i - 1]->ask, window.answers[i]->ask);
    }

    platform::core::StandaloneHost host;
    AskingWindow window;
};
