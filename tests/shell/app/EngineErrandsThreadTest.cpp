// The errands' worker with the engine lock held by another thread, as a
// development holds it: the window thread hands errands over and goes on,
// their work runs on the worker in order once the lock is free, and their
// follow-ups run on the window thread in the same order, one message loop
// round later, also when a follow-up runs a loop of its own. At the end every
// errand asked for is done. Runs without windows (also under
// ThreadSanitizer).

#include "shell/app/EngineErrands.h"

#include "platform/core/StandaloneHost.h"
#include "platform/testing/PumpUntil.h"
#include "shell/app/AppMessages.h"
#include "shell/facade/KVR_EngineLock.h"
#include "support/EngineLockHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using platform::core::StandaloneHost;

namespace {

// The main frame's part: its WM_APP_ERRANDS_DONE handler runs the follow-ups.
class DoneWindow : public CWnd {
public:
    EngineErrands* errands = nullptr;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP_ERRANDS_DONE) {
            errands->RunFinished();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class EngineErrandsThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.CreateEx(0, u"Errands", u"", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
        window.errands = &errands;
        errands.SetWindow(window.GetSafeHwnd());
        errands.SetUnderWayListener([this](bool underWay) { told.push_back(underWay); });
        SetEngineLockWindowThread(std::this_thread::get_id());
    }
    void TearDown() override
    {
        errands.Finish();
        SetEngineLockWindowThread(std::thread::id());
        window.DestroyWindow();
    }
    // Work that needs the engine, as a file change does.
    EngineErrands::Work Change(int n)
    {
        return [this, n] {
            const KVREngineLockScope lock;
            const std::lock_guard<std::mutex> hold(logLock);
            worked.push_back(n);
        };
    }
    std::vector<int> Worked()
    {
        const std::lock_guard<std::mutex> hold(logLock);
        return worked;
    }
    ::testing::AssertionResult PumpUntil(const std::function<bool()>& done, const char* what)
    {
        return platform::testing::PumpUntil([this] { host.Pump(); }, done, std::chrono::seconds(20), what);
    }

    StandaloneHost host;
    EngineErrands errands;
    DoneWindow window;
    std::mutex logLock;
    std::vector<int> worked;   // the worker's
    std::vector<int> followed; // the window thread's
    std::vector<bool> told;
};

TEST_F(EngineErrandsThreadTest, ErrandsAskedDuringADevelopmentRunInOrderOnceTheEngineIsFree)
{
    const uint64_t windowWaits = CountEngineLockWindowWaits();
    auto hold = std::make_unique<testsupport::EngineLockHold>();
    for (int n = 1; n <= 3; ++n)
        errands.Post(Change(n), [this, n] { followed.push_back(n); });
    EXPECT_TRUE(errands.IsUnderWay());
    EXPECT_EQ(errands.CountUnderWay(), 3u);
    host.Pump();
    EXPECT_TRUE(Worked().empty()) << "the worker waits for the engine, the window does not";
    EXPECT_TRUE(followed.empty());

    hold.reset();
    ASSERT_TRUE(PumpUntil([this] { return !errands.IsUnderWay(); }, "the follow-ups"));
    EXPECT_EQ(Worked(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(followed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(CountEngineLockWindowWaits(), windowWaits);
}

// A follow-up that shows a message box runs the window's loop meanwhile: the
// follow-ups due then wait for it rather than overtake it.
TEST_F(EngineErrandsThreadTest, AFollowUpThatRunsALoopIsNotOvertaken)
{
    errands.Post(Change(1), [this] {
        followed.push_back(1);
        ASSERT_TRUE(PumpUntil([this] { return Worked().size() == 2; }, "the second errand's work"));
        host.Pump();
        followed.push_back(10);
    });
    errands.Post(Change(2), [this] { followed.push_back(2); });
    ASSERT_TRUE(PumpUntil([this] { return !errands.IsUnderWay(); }, "the follow-ups"));
    EXPECT_EQ(followed, (std::vector<int>{1, 10, 2}));
}

TEST_F(EngineErrandsThreadTest, FinishDoesEveryErrandAskedAndDropsTheFollowUps)
{
    {
        testsupport::EngineLockHold hold;
        for (int n = 1; n <= 3; ++n)
            errands.Post(Change(n), [this, n] { followed.push_back(n); });
    }
    errands.Finish();
    EXPECT_EQ(Worked(), (std::vector<int>{1, 2, 3}));
    host.Pump();
    EXPECT_TRUE(followed.empty()) << "the windows they would tell are going";
    EXPECT_FALSE(errands.IsUnderWay());

    // Afterwards (and without a window) an errand runs at once, both parts.
    errands.Post(Change(4), [this] { followed.push_back(4); });
    EXPECT_EQ(Worked().back(), 4);
    EXPECT_EQ(followed, std::vector<int>{4});
}

// The window thread that would wait for the engine lock is told (a try is no wait).
TEST_F(EngineErrandsThreadTest, AWaitOfTheWindowThreadForTheEngineIsCounted)
{
    const uint64_t before = CountEngineLockWindowWaits();
    {
        const KVREngineLockScope free;
        EXPECT_TRUE(free.IsLocked());
    }
    EXPECT_EQ(CountEngineLockWindowWaits(), before) << "no wait: the lock was free";
    static std::atomic<int> observed{0};
    SetEngineLockWindowWaitObserver([] { ++observed; });
    {
        testsupport::EngineLockHold hold;
        const KVREngineLockScope tried(0);
        EXPECT_FALSE(tried.IsLocked());
        EXPECT_EQ(CountEngineLockWindowWaits(), before) << "a try is no wait";
        const KVREngineLockScope waited(1);
        EXPECT_FALSE(waited.IsLocked());
    }
    SetEngineLockWindowWaitObserver(nullptr);
    EXPECT_EQ(CountEngineLockWindowWaits(), before + 1);
    EXPECT_EQ(observed.load(), 1);
}

} // namespace
