#include "shell/app/EngineErrands.h"

#include "foundation/FAssert.h"
#include "shell/app/AppMessages.h"

#include <utility>

EngineErrands::~EngineErrands()
{
    Finish();
}

void EngineErrands::SetWindow(HWND window)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_hWindow = window;
    // A window after the end (a new main frame) takes errands again: Finish has ended the worker.
    if (window && !m_Worker.joinable())
        m_bFinishing = false;
}

void EngineErrands::SetUnderWayListener(UnderWayListener listener)
{
    m_UnderWayListener = std::move(listener);
}

void EngineErrands::Post(Work work, FollowUp followUp)
{
    if (!Queue(work, followUp)) {
        work();
        if (followUp)
            followUp();
        return;
    }
    if (++m_nUnderWay == 1)
        TellUnderWay(true);
}

bool EngineErrands::TakesErrands() const
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_hWindow && !m_bFinishing;
}

bool EngineErrands::Queue(Work& work, FollowUp& followUp)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_hWindow || m_bFinishing)
        return false;
    m_Waiting.push_back({std::move(work), std::move(followUp)});
    if (!m_Worker.joinable())
        m_Worker = std::thread([this] { RunWorker(); });
    m_Wake.notify_one();
    return true;
}

void EngineErrands::RunWorker()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Wake.wait(lock, [this] { return !m_Waiting.empty() || m_bFinishing; });
        if (m_Waiting.empty())
            return; // finishing, and nothing left to do
        Errand errand = std::move(m_Waiting.front());
        m_Waiting.pop_front();
        lock.unlock();
        try {
            errand.work();
        } catch (...) {
            // An errand's work reports its failures in its results; nothing
            // it throws may end the worker and the errands after it.
            DebugPrintf("EngineErrands: an errand's work threw\n");
        }
        lock.lock();
        m_Finished.push_back(std::move(errand.followUp));
        // One message for every follow-up due at once: the handler runs them all.
        if (m_Finished.size() == 1 && m_hWindow)
            ::PostMessageW(m_hWindow, WM_APP_ERRANDS_DONE, 0, 0);
    }
}

void EngineErrands::RunFinished()
{
    if (m_bRunningFollowUps)
        return; // the running one's loop takes the rest, in order
    m_bRunningFollowUps = true;
    for (;;) {
        FollowUp next;
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Finished.empty())
                break;
            next = std::move(m_Finished.front());
            m_Finished.pop_front();
        }
        if (next)
            next();
        if (m_nUnderWay > 0 && --m_nUnderWay == 0)
            TellUnderWay(false);
    }
    m_bRunningFollowUps = false;
}

void EngineErrands::Finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_bFinishing = true;
        m_Wake.notify_one();
    }
    if (m_Worker.joinable())
        m_Worker.join();
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_Finished.clear();
    m_nUnderWay = 0;
}

void EngineErrands::TellUnderWay(bool underWay)
{
    if (m_UnderWayListener)
        m_UnderWayListener(underWay);
}
