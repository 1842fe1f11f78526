#pragma once
// A thread that works for a window on what the window asked for last: the
// window asks and goes on; a newer ask, the window's Forget, or the thread's
// end stops the work under way (its stop token), and a result is posted to
// the window (a record it takes over) carrying its ask's number, so that the
// window takes it only when it is still the one it asked for last. The thread
// starts with the first ask; what an ask holds is the thread's own share.

#include "platform/afx/AfxWin.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

// Result has a member `ask`, the number of the ask it answers.
template <typename Asked, typename Result>
class ReviewLatestAskThread {
public:
    // Makes an ask's result, stopping early when the token says so (a stopped
    // or null result is not posted).
    using Work = std::function<std::unique_ptr<Result>(const Asked&, std::uint64_t number, std::stop_token stop)>;

    // Posts the message to the window's handle as it is now.
    ReviewLatestAskThread(CWnd* window, UINT message, Work work)
        : m_hWnd(window ? window->GetSafeHwnd() : nullptr), m_Message(message), m_Work(std::move(work))
    {
    }
    // Stops the work under way and waits for the thread.
    ~ReviewLatestAskThread()
    {
        Forget();
        if (m_Thread.joinable()) {
            m_Thread.request_stop();
            m_Thread.join();
        }
    }
    ReviewLatestAskThread(const ReviewLatestAskThread&) = delete;
    ReviewLatestAskThread& operator=(const ReviewLatestAskThread&) = delete;

    // Asks, superseding what was asked before; the number its posted result carries.
    std::uint64_t Ask(Asked ask)
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pending = std::move(ask);
        m_WorkStop.request_stop();
        if (!m_Thread.joinable())
            m_Thread = std::jthread([this](std::stop_token end) { Run(std::move(end)); });
        m_Asked.notify_one();
        return ++m_nAsk;
    }

    // Forgets what was asked: the work under way is stopped, nothing is posted for it.
    void Forget()
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pending.reset();
        m_WorkStop.request_stop();
    }

private:
    void Run(std::stop_token end)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (m_Asked.wait(lock, end, [this] { return m_Pending.has_value(); })) {
            const Asked ask = std::move(*m_Pending);
            m_Pending.reset();
            const std::uint64_t number = m_nAsk;
            m_WorkStop = std::stop_source();
            const std::stop_token stop = m_WorkStop.get_token();
            lock.unlock();
            std::unique_ptr<Result> result = m_Work(ask, number, stop);
            if (result && !stop.stop_requested()) {
                result->ask = number;
                PostOwnedMessage(m_hWnd, m_Message, 0, std::move(result));
            }
            lock.lock();
        }
    }

    const HWND m_hWnd;
    const UINT m_Message;
    const Work m_Work;
    std::mutex m_Mutex;
    std::condition_variable_any m_Asked;
    std::optional<Asked> m_Pending;
    std::uint64_t m_nAsk = 0;    // the last ask's number
    std::stop_source m_WorkStop; // the work under way's
    std::jthread m_Thread;       // started by the first ask
};
