/*
 * Paints and pumps a host that has no window system. ProcessEvents paints each visible top-level
 * tree, each window before its children. Pump repeats draining queues and painting until no queued
 * work and no visible update region remains.
 */
#include "platform/core/StandaloneHost.h"

namespace platform::core {
namespace {

void PaintTree(HWND hwnd)
{
    WindowRecord* r = Record(hwnd);
    if (!r || !r->visible)
        return;
    PaintIfNeeded(hwnd);
    // The record is fetched again because painting can leave hwnd without one.
    if ((r = Record(hwnd)) == nullptr)
        return;
    // The children are copied so that painting a child that changes this list cannot break the
    // loop.
    const std::vector<HWND> children = r->children;
    for (HWND child : children)
        PaintTree(child);
}

// A hidden window hides its whole subtree: only visible windows with a non-empty update region
// count.
bool PaintPending(HWND hwnd)
{
    WindowRecord* r = Record(hwnd);
    if (!r || !r->visible)
        return false;
    if (!r->update.empty())
        return true;
    for (HWND child : r->children) {
        if (PaintPending(child))
            return true;
    }
    return false;
}

} // namespace

StandaloneHost::StandaloneHost()
{
    StartGuiThread(this);
}

StandaloneHost::~StandaloneHost()
{
    DestroyAllWindows();
    StopGuiThread();
}

void StandaloneHost::ProcessEvents()
{
    for (HWND top : TopLevelWindows())
        PaintTree(top);
}

void StandaloneHost::Pump()
{
    for (;;) {
        DrainQueues();
        ProcessEvents();
        bool paints = false;
        for (HWND top : TopLevelWindows())
            paints = paints || PaintPending(top);
        if (!HasPendingWork() && !paints)
            break;
    }
}

} // namespace platform::core
