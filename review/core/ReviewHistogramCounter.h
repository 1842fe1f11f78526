#pragma once
// The adjustment palette's histogram, counted on a thread of its own
// (ReviewLatestAskThread): at Actual Size the picture shown has the image's
// full size, and counting it would hold the window's thread for a good part
// of a second at a development's end. The palette shows the histogram it has
// until the new counts come (WM_APP_HISTOGRAM_COUNTS).

#include "platform/afx/AfxWin.h"
#include "review/core/ReviewLatestAskThread.h"
#include "review/core/ReviewPictures.h"
#include "toolkit/pictures/PictureHistogram.h"

#include <cstdint>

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

class ReviewHistogramCounter : public ReviewLatestAskThread<ReviewHistogramAsk, ReviewCountedHistogram> {
public:
    // Posts to the window's handle as it is now.
    explicit ReviewHistogramCounter(CWnd* window);
};
