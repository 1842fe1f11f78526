#pragma once
// What the benchmarks of the program's window thread share: every 20 ms
// another thread posts a hidden window of the window thread a message
// carrying the time it was posted, as a window manager's ping is sent; the
// wait is the time until the window thread handles it. Also the percentile
// the benchmarks report of the waits, and the serving of the window thread
// while a benchmark waits for the program.

#include "platform/afx/AfxWin.h"
#include "platform/testing/Headless.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace benchpings {

using Clock = std::chrono::steady_clock;

constexpr auto kPingPeriod = std::chrono::milliseconds(20);

inline double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The value below which the fraction of the values lies (1.0: the largest).
inline double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Serves the window thread until done() holds; false if the seconds ran out
// first. As its event loop would, it sleeps until another thread posts or
// sends to it.
template <typename Done>
bool ServeUntil(Done done, double seconds)
{
    const auto start = Clock::now();
    while (!done()) {
        platform::testing::Pump();
        if (std::chrono::duration<double>(Clock::now() - start).count() > seconds)
            return false;
        platform::testing::WaitForWork(1);
    }
    return true;
}

// A hidden window of the window thread: each ping it handles is one wait,
// kept while recording.
class PingWindow : public CWnd {
public:
    static constexpr UINT kPing = WM_APP + 0x3A1;
    std::vector<double> waits;
    bool recording = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != kPing)
            return CWnd::WindowProc(message, wParam, lParam);
        if (recording) {
            const Clock::time_point posted{Clock::duration(static_cast<Clock::rep>(lParam))};
            waits.push_back(Milliseconds(Clock::now() - posted));
        }
        return 0;
    }
};

// Posts the window a ping every 20 ms while it lives.
class Pinger {
public:
    explicit Pinger(HWND window) : m_thread([this, window] { Run(window); }) {}
    ~Pinger()
    {
        m_stop = true;
        m_thread.join();
    }
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;

private:
    void Run(HWND window)
    {
        auto next = Clock::now();
        while (!m_stop) {
            ::PostMessageW(window, PingWindow::kPing, 0, static_cast<LPARAM>(Clock::now().time_since_epoch().count()));
            next += kPingPeriod;
            std::this_thread::sleep_until(next);
        }
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace benchpings
