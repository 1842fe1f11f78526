#pragma once
// A picture's tones counted per channel, without a window: the histogram
// panel's counts, made on whichever thread has the time.

#include <stop_token>
#include <vector>

class CET_Dib;

// The tones of a picture counted per channel (0 luminance, 1 red, 2 green,
// 3 blue), bins values each; no bins when nothing was counted. A value, so a
// picture can be counted on one thread and drawn on another.
struct HistogramCounts {
    std::vector<unsigned> of[4];
    unsigned maxima[4] = {};
    unsigned sampled = 0;
};

// Counts every step-th pixel (step at least 1) of a 24- or 32-bit picture;
// any other picture, or one without pixels, counts nothing. A stop asked for
// ends the count early: its counts are then incomplete.
HistogramCounts CountHistogram(const CET_Dib* picture, int step, unsigned bins, std::stop_token stop = {});
