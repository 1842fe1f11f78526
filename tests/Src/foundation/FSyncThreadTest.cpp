/*
 * Checks the mutex, event and critical section wrappers across threads: who may lock or unlock,
 * how timed waits give up, and that waking a waiter leaves the object free for it to delete.
 * OnOtherThread starts a fresh thread and joins it at once, which gives a second thread identity
 * without relying on timing. Where one thread must act before another, the tests pass the order
 * through events and atomics rather than sleeps.
 */
#include "foundation/FSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs body on another thread and waits for it.
template <typename Body>
void OnOtherThread(Body body)
{
    // Joining before returning keeps everything the body captured by reference alive, and its
    // expectations finish before the caller goes on.
    std::thread other(body);
    other.join();
}

TEST(FSyncThreadTest, MutexRefusesItsHolderAndStaysHeldOnce)
{
    FMutex mutex;
    EXPECT_FALSE(mutex.Unlock()) << "free mutex";
    ASSERT_TRUE(mutex.Lock(0));
    // Repeated Lock calls by the holder return false instead of nesting, for a zero, infinite or
    // finite timeout alike.
    EXPECT_FALSE(mutex.Lock(0));
    EXPECT_FALSE(mutex.Lock(FSYNC_INFINITE)) << "the holder must not wait for itself";
    EXPECT_FALSE(mutex.Lock(10));

    OnOtherThread([&] { EXPECT_FALSE(mutex.Lock(0)); });
    ASSERT_TRUE(mutex.Unlock());
    // One unlock frees it, although the holder asked three more times.
    OnOtherThread([&] {
        EXPECT_TRUE(mutex.Lock(0));
        EXPECT_TRUE(mutex.Unlock());
    });
    EXPECT_FALSE(mutex.Unlock());
}

TEST(FSyncThreadTest, MutexUnlockByAnotherThreadChangesNothing)
{
    FMutex mutex;
    ASSERT_TRUE(mutex.Lock(0));
    OnOtherThread([&] {
        EXPECT_FALSE(mutex.Unlock());
        EXPECT_FALSE(mutex.Lock(0)) << "still held by its holder";
    });
    EXPECT_TRUE(mutex.Unlock());
}

TEST(FSyncThreadTest, MutexWaitersTimeOutOrGetItAfterTheUnlock)
{
    FMutex mutex;
    FEvent tried;
    std::atomic<bool> unlocked{false};
    ASSERT_TRUE(mutex.Lock(0));
    std::thread waiter([&] {
        EXPECT_FALSE(mutex.Lock(0));
        // The 5 ms attempt must give up while the main thread still holds the mutex. Only after
        // both refusals is tried set, which lets the main thread unlock.
        EXPECT_FALSE(mutex.Lock(5));
        tried.Set();
        EXPECT_TRUE(mutex.Lock(FSYNC_INFINITE));
        EXPECT_TRUE(unlocked);
        EXPECT_TRUE(mutex.Unlock());
    });
    EXPECT_TRUE(tried.Wait(FSYNC_INFINITE));
    // Set before the unlock, so a waiter granted the lock early would read false.
    unlocked = true;
    EXPECT_TRUE(mutex.Unlock());
    waiter.join();
}

TEST(FSyncThreadTest, MutexWaitNestsLikeTheSystemMutex)
{
    FMutex mutex;
    // Wait, unlike Lock, nests: after two waits, one unlock still leaves the mutex held against
    // other threads, and the second unlock frees it.
    ASSERT_TRUE(mutex.Wait(0));
    ASSERT_TRUE(mutex.Wait(0));
    EXPECT_TRUE(mutex.Unlock());
    OnOtherThread([&] { EXPECT_FALSE(mutex.Lock(0)); });
    EXPECT_TRUE(mutex.Unlock());
    OnOtherThread([&] {
        EXPECT_TRUE(mutex.Lock(0));
        EXPECT_TRUE(mutex.Unlock());
    });
}

TEST(FSyncThreadTest, EventResetsWhenAWaitTakesIt)
{
    FEvent event;
    EXPECT_FALSE(event.Wait(0)) << "not signalled at creation";
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));

    event.Set();
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(5)) << "signals do not count up";

    event.Set();
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

// The woken thread often owns the object and deletes it at once: the thread
// that woke it must not touch it any more by then.
TEST(FSyncThreadTest, WokenWaiterMayDestroyTheObjectAtOnce)
{
    for (int round = 0; round < 200; ++round) {
        auto* event = new FEvent;
        std::thread setter([event] { event->Set(); });
        // The setter may still be inside Set when Wait returns. Deleting at once checks that Set
        // stops using the event once it has woken the waiter.
        EXPECT_TRUE(event->Wait(FSYNC_INFINITE));
        delete event;
        setter.join();

        auto* mutex = new FMutex;
        FEvent locked;
        std::thread holder([mutex, &locked] {
            EXPECT_TRUE(mutex->Lock(0));
            locked.Set();
            EXPECT_TRUE(mutex->Unlock());
        });
        EXPECT_TRUE(locked.Wait(FSYNC_INFINITE));
        // Same check for the mutex: the holder's Unlock wakes this Lock, and the mutex is deleted
        // while the holder thread may still be returning from Unlock.
        EXPECT_TRUE(mutex->Lock(FSYNC_INFINITE));
        EXPECT_TRUE(mutex->Unlock());
        delete mutex;
        holder.join();
    }
}

TEST(FSyncThreadTest, CriticalSectionIsRecursiveAndExclusive)
{
    FCriticalSection section;
    int counter = 0; // guarded by section only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Each iteration enters the section twice, once through the scoped lock and once
                // directly. Counter reaches 4 × 2000 = 8000 only if re-entry by the owner works
                // and no increment is lost.
                FCriticalSectionLock outer(section);
                section.Enter();
                ++counter;
                section.Leave();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
}

TEST(FSyncThreadTest, CriticalSectionLeaveByAnotherThreadIsRefused)
{
    FCriticalSection section;
    FEvent tried;
    std::atomic<bool> holderLeaving{false};
    section.Enter();
    std::thread other([&] {
        section.Leave();
        tried.Set();
        section.Enter();
        EXPECT_TRUE(holderLeaving) << "entered while the holder still held the section";
        section.Leave();
    });
    EXPECT_TRUE(tried.Wait(FSYNC_INFINITE));
    // Yielding gives the other thread time to enter wrongly if its refused Leave had released the
    // section. holderLeaving stays false until just before the real Leave.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    holderLeaving = true;
    section.Leave();
    other.join();
}

} // namespace
