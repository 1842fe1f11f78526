/*
 * Keeps one process-wide hold callback atomically; IsRequestHeld asks it, false when none.
 */
#include "managers/RequestHold.h"

#include <atomic>

namespace {

std::atomic<RequestHold> g_Hold{nullptr};

} // namespace

void SetRequestHold(RequestHold hold)
{
    g_Hold.store(hold);
}

bool IsRequestHeld()
{
    const RequestHold hold = g_Hold.load();
    return hold && hold();
}
