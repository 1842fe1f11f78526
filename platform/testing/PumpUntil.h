#pragma once
// Waiting in a test for what another thread, another program or the window
// system brings about, while the GUI thread serves its messages. Qt-free and
// header-only: the tests of the layer's core (which run without Qt, under
// ThreadSanitizer too) wait with it on their own host's pump.
//
//   ASSERT_TRUE(pt::PumpUntil([&] { return grid.Loaded(); }, std::chrono::seconds(20), "the grid's pictures"));
//
// The result converts to whether the condition held; a failed assertion on
// it names what was waited for and how long.

#include "platform/core/Core.h"
#include "platform/testing/Headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

namespace platform::testing {

// Pumps with pump() until done() holds or timeout passed (real time),
// sleeping between rounds until another thread posts work (at most a few
// milliseconds, so that a condition no post announces is seen soon too);
// then pumps once more, so that what was posted with the change is handled,
// and asks done() again.
inline ::testing::AssertionResult PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done,
                                            std::chrono::milliseconds timeout, std::string_view what)
{
    constexpr std::chrono::milliseconds kLongestSleep{5};
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        pump();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        core::WaitForWork(std::clamp(left, std::chrono::milliseconds(0), kLongestSleep).count(), nullptr);
    }
    pump();
    if (done())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited " << timeout.count() << " ms for " << what << ", in vain";
}

// The same on the window layer's pump (Pump(): posted and sent messages,
// paints).
inline ::testing::AssertionResult PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                                            std::string_view what)
{
    return PumpUntil([] { Pump(); }, done, timeout, what);
}

// Waits on a thread that serves no windows (a test's person, who acts while
// the GUI thread runs a dialog) until done() holds or timeout passed,
// looking every few milliseconds; whether it held.
inline bool SleepUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience)
{
    constexpr std::chrono::milliseconds kLookEvery{10};
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(kLookEvery);
    }
    return true;
}

} // namespace platform::testing
