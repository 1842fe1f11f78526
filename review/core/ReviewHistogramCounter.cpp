/*
 * Runs the histogram count on a latest-ask thread, which posts each finished count to the window
 * as WM_APP_HISTOGRAM_COUNTS.
 */
#include "review/core/ReviewHistogramCounter.h"

#include "foundation/FTrace.h"
#include "shell/app/AppMessages.h"

#include <memory>

namespace {

std::unique_ptr<ReviewCountedHistogram> CountAskedHistogram(const ReviewHistogramAsk& ask, std::uint64_t number,
                                                            std::stop_token stop)
{
    FTRACE("histogram.count", "ask=%llu", static_cast<unsigned long long>(number));
    auto counted = std::make_unique<ReviewCountedHistogram>();
    // A newer ask stops this count through the token, and the thread then posts nothing for it.
    counted->counts = CountHistogram(ask.picture.get(), ask.step, ask.bins, stop);
    return counted;
}

} // namespace

ReviewHistogramCounter::ReviewHistogramCounter(CWnd* window)
    : ReviewLatestAskThread(window, WM_APP_HISTOGRAM_COUNTS, CountAskedHistogram)
{
}
