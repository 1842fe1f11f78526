#include "review/core/ReviewWarningMaker.h"

#include "foundation/FTrace.h"
#include "shell/app/AppMessages.h"
#include "toolkit/pictures/PictureColor.h"

#include <memory>

ReviewWarningMaker::ReviewWarningMaker(CWnd* window) : m_hWnd(window ? window->GetSafeHwnd() : nullptr) {}

ReviewWarningMaker::~ReviewWarningMaker()
{
    Forget();
    if (m_Thread.joinable()) {
        m_Thread.request_stop();
        m_Thread.join();
    }
}

std::uint64_t ReviewWarningMaker::Ask(ReviewWarningAsk ask)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pending = std::move(ask);
    m_MakeStop.request_stop();
    if (!m_Thread.joinable())
        m_Thread = std::jthread([this](std::stop_token end) { Run(std::move(end)); });
    m_Asked.notify_one();
    return ++m_nAsk;
}

void ReviewWarningMaker::Forget()
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_Pending.reset();
    m_MakeStop.request_stop();
}

void ReviewWarningMaker::Run(std::stop_token end)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (m_Asked.wait(lock, end, [this] { return m_Pending.has_value(); })) {
        const ReviewWarningAsk ask = std::move(*m_Pending);
        m_Pending.reset();
        const std::uint64_t number = m_nAsk;
        m_MakeStop = std::stop_source();
        const std::stop_token stop = m_MakeStop.get_token();
        lock.unlock();
        FTRACE("warnings.make", "ask=%llu", static_cast<unsigned long long>(number));
        auto made = std::make_unique<ReviewWarnedPicture>();
        made->ask = number;
        made->picture.reset(MakeClipWarningDib(ask.picture.get(), ask.base.get(), ask.mode, ask.high, ask.low,
                                               ask.highColour, ask.lowColour, stop));
        if (!stop.stop_requested())
            PostOwnedMessage(m_hWnd, WM_APP_WARNING_PICTURE, 0, std::move(made));
        lock.lock();
    }
}
