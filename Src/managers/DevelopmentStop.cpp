/*
 * Keeps the process-wide stop as a stop source, swapped under a lock, and an atomic flag that is
 * read without one. A stop sets the flag and asks the current source to stop. Allowing again
 * installs a fresh source, and only after a stop.
 */
#include "managers/DevelopmentStop.h"

#include "managers/IPManagerData.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex g_StopLock;
std::stop_source g_Stop;
// Read at every state of every request: no lock.
std::atomic<bool> g_bStopped{false};

} // namespace

void StopEveryDevelopment()
{
    std::stop_source stop;
    {
        const std::lock_guard hold(g_StopLock);
        g_bStopped.store(true, std::memory_order_release);
        // The source is copied under the lock, so the stop reaches the source that was current
        // when the flag was set, even if AllowDevelopments swaps it right after.
        stop = g_Stop;
    }
    // Outside the lock: the links it runs cancel engine requests.
    stop.request_stop();
}

void AllowDevelopments()
{
    const std::lock_guard hold(g_StopLock);
    if (!g_bStopped.load(std::memory_order_acquire))
        return;
    // A new source is needed because a stopped stop_source stays stopped. Tokens handed out
    // earlier keep the old, stopped source.
    g_Stop = std::stop_source();
    g_bStopped.store(false, std::memory_order_release);
}

bool AreDevelopmentsStopped()
{
    return g_bStopped.load(std::memory_order_acquire);
}

std::stop_token DevelopmentStopToken()
{
    const std::lock_guard hold(g_StopLock);
    return g_Stop.get_token();
}

bool IsDevelopmentKind(int32_t kind)
{
    switch (kind) {
    case kIPRequestPreview:
    case kIPRequestDevelop:
    case kIPRequestSave:
    case kIPRequestAutoAdjust:
    case kIPRequestNeutralAtPoint:
        return true;
    default:
        return false;
    }
}
