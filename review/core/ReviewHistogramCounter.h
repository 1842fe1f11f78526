#pragma once
// The adjustment palette's histogram counted on a thread of its own: at
// Actual Size the picture shown has the image's full size, and counting it
// would hold the window's thread for a good part of a second at a
// development's end. The window asks and goes on showing the histogram it
// has; the thread counts the picture asked for last (a newer ask, or the
// counter's end, stops the count under way) and posts the counts to the
// window (WM_APP_HISTOGRAM_COUNTS, a ReviewCountedHistogram the window takes
// over), which shows them when they are still the ones it asked for last.
// The thread keeps its own share of the picture.

#include "platform/afx/AfxWin.h"
#include "review/core/ReviewPictures.h"
#include "toolkit/pictures/PictureHistogram.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

struct ReviewHistogramAsk {
    SharedPicture picture;
    int step = 1;      // every step-th pixel is counted
    unsigned bins = 0; // per channel
};

// What the thread posts: the ask's number and the counts.
struct ReviewCountedHistogram {
    std::uint64_t ask = 0;
    HistogramCounts counts;
};

class ReviewHistogramCounter {
public:
    // Posts to the window's handle as it is now.
    explicit ReviewHistogramCounter(CWnd* window);
    // Stops the count under way and waits for the thread.
    ~ReviewHistogramCounter();
    ReviewHistogramCounter(const ReviewHistogramCounter&) = delete;
    ReviewHistogramCounter& operator=(const ReviewHistogramCounter&) = delete;

    // Asks for the counts of a picture, superseding what was asked before;
    // the number its posted counts carry.
    std::uint64_t Ask(ReviewHistogramAsk ask);

private:
    void Run(std::stop_token end);

    HWND m_hWnd;
    std::mutex m_Mutex;
    std::condition_variable_any m_Asked;
    std::optional<ReviewHistogramAsk> m_Pending;
    std::uint64_t m_nAsk = 0;     // the last ask's number
    std::stop_source m_CountStop; // the count under way's
    std::jthread m_Thread;        // started by the first ask
};
