/*
 * Keeps the hook that CancelRequested calls, and its context, in atomics so that tests may set
 * them while worker threads look.
 */
#include "fileio/FProgress.h"

namespace {
std::atomic<void*> g_CancelLookContext{nullptr};
} // namespace

namespace fprogress_detail {

std::atomic<CancelLookHook> g_CancelLookHook{nullptr};

void CallCancelLookHook(const std::atomic<char>* cancel)
{
    if (const CancelLookHook hook = g_CancelLookHook.load(std::memory_order_acquire))
        hook(g_CancelLookContext.load(std::memory_order_acquire), cancel);
}

} // namespace fprogress_detail

void SetCancelLookHook(CancelLookHook hook, void* context)
{
    g_CancelLookContext.store(context, std::memory_order_release);
    // Stored after the context, so a CallCancelLookHook that acquires this hook also sees that
    // context or a later one.
    fprogress_detail::g_CancelLookHook.store(hook, std::memory_order_release);
}
