#include "review/core/ReviewHistogramCounter.h"

#include "foundation/FTrace.h"
#include "shell/app/AppMessages.h"

#include <memory>

ReviewHistogramCounter::ReviewHistogramCounter(CWnd* window) : m_hWnd(window ? window->GetSafeHwnd() : nullptr) {}

ReviewHistogramCounter::~ReviewHistogramCounter()
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pending.reset();
        m_CountStop.request_stop();
    }
    if (m_Thread.joinable()) {
        m_Thread.request_stop();
        m_Thread.join();
    }
}

std::uint64_t ReviewHistogramCounter::Ask(ReviewHistogramAsk ask)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pending = std::move(ask);
    m_CountStop.request_stop();
    if (!m_Thread.joinable())
        m_Thread = std::jthread([this](std::stop_token end) { Run(std::move(end)); });
    m_Asked.notify_one();
    return ++m_nAsk;
}

void ReviewHistogramCounter::Run(std::stop_token end)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (m_Asked.wait(lock, end, [this] { return m_Pending.has_value(); })) {
        const ReviewHistogramAsk ask = std::move(*m_Pending);
        m_Pending.reset();
        const std::uint64_t number = m_nAsk;
        m_CountStop = std::stop_source();
        const std::stop_token stop = m_CountStop.get_token();
        lock.unlock();
        FTRACE("histogram.count", "ask=%llu", static_cast<unsigned long long>(number));
        auto counted = std::make_unique<ReviewCountedHistogram>();
        counted->ask = number;
        counted->counts = CountHistogram(ask.picture.get(), ask.step, ask.bins, stop);
        if (!stop.stop_requested())
            PostOwnedMessage(m_hWnd, WM_APP_HISTOGRAM_COUNTS, 0, std::move(counted));
        lock.lock();
    }
}
