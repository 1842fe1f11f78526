/*
 * Implements ordered locks that record, per thread, each lock taken, once per take. A thread's
 * repeat Lock therefore skips the order check, and a wait under a higher-ranked lock is refused.
 * The engine lock is one such lock, built on first use, and waits of the named window thread for
 * it are counted and reported before they start.
 */
#include "shell/facade/KVR_EngineLock.h"

#include "foundation/FAssert.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

std::atomic<std::thread::id> g_WindowThread{};
std::atomic<KVRWindowWaitObserver> g_WindowWaitObserver{nullptr};
std::atomic<uint64_t> g_WindowWaits{0};

bool IsWindowThread()
{
    return g_WindowThread.load() == std::this_thread::get_id();
}

void ReportWindowWait()
{
    g_WindowWaits.fetch_add(1);
    if (const KVRWindowWaitObserver observer = g_WindowWaitObserver.load())
        observer();
    else
        std::fprintf(stderr, "Lumitra: the window thread waits for the engine lock, which another thread holds\n");
}

// The locks the calling thread holds, once per time taken.
thread_local std::vector<const KVROrderedLock*> t_HeldLocks;

bool WaitWouldBreakOrder(const KVROrderedLock& wanted)
{
    // Holding the wanted lock itself never counts against taking it again.
    return std::any_of(t_HeldLocks.begin(), t_HeldLocks.end(), [&wanted](const KVROrderedLock* held) {
        return held != &wanted && held->GetRank() > wanted.GetRank();
    });
}

} // namespace

bool KVROrderedLock::Lock(uint32_t milliseconds)
{
    // A zero-timeout try cannot deadlock, so only real waits by a thread not already holding the
    // lock face the order check.
    if (milliseconds != 0 && !IsHeldByCallingThread() && WaitWouldBreakOrder(*this)) {
        DebugPrintf("KVROrderedLock: a wait for a lock of rank %d under a lock of a higher rank is refused.\n",
                    static_cast<int>(m_eRank));
        return false;
    }
    if (m_eRank == kLockRankEngine && milliseconds != 0 && IsWindowThread() && !IsHeldByCallingThread()) {
        // Tried first: the window thread counts as waiting only when the lock is already taken.
        if (m_Mutex.Wait(0)) {
            t_HeldLocks.push_back(this);
            return true;
        }
        ReportWindowWait();
    }
    if (!m_Mutex.Wait(milliseconds))
        return false;
    t_HeldLocks.push_back(this);
    return true;
}

bool KVROrderedLock::Unlock()
{
    if (!m_Mutex.Unlock())
        return false;
    // Removes this lock's most recent entry: base() - 1 turns the reverse find into a forward
    // iterator to it, so a re-entered lock stays listed until its last Unlock.
    t_HeldLocks.erase(std::find(t_HeldLocks.rbegin(), t_HeldLocks.rend(), this).base() - 1);
    return true;
}

bool KVROrderedLock::IsHeldByCallingThread() const
{
    return std::find(t_HeldLocks.begin(), t_HeldLocks.end(), this) != t_HeldLocks.end();
}

KVROrderedLock& GetEngineLock()
{
    static KVROrderedLock lock(kLockRankEngine);
    return lock;
}

void SetEngineLockWindowThread(std::thread::id thread)
{
    g_WindowThread = thread;
}

void SetEngineLockWindowWaitObserver(KVRWindowWaitObserver observer)
{
    g_WindowWaitObserver = observer;
}

uint64_t CountEngineLockWindowWaits()
{
    return g_WindowWaits.load();
}

bool LockEngine(uint32_t milliseconds)
{
    return GetEngineLock().Lock(milliseconds);
}

void UnlockEngine()
{
    GetEngineLock().Unlock();
}
