#include "toolkit/pictures/PictureHistogram.h"

#include "toolkit/pictures/CET_Dib.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Luminance weights of red, green and blue.
constexpr double kRedWeight = 0.298912;
constexpr double kGreenWeight = 0.586611;
constexpr double kBlueWeight = 0.114478;
// A count looks whether it is to stop after this many pixels.
constexpr std::int64_t kSamplesBetweenStopLooks = 1 << 16;

} // namespace

HistogramCounts CountHistogram(const CET_Dib* picture, int step, unsigned bins, std::stop_token stop)
{
    HistogramCounts made;
    if (!picture || !picture->IsValid() || bins == 0)
        return made;
    const int bitCount = picture->GetBitCount();
    // Only 24- and 32-bit pixels carry three colour bytes each.
    if (bitCount != 24 && bitCount != 32)
        return made;
    for (auto& counts : made.of)
        counts.assign(bins, 0);
    std::vector<double> red(bins), green(bins), blue(bins);
    for (unsigned i = 0; i < bins; ++i) {
        red[i] = i * kRedWeight;
        green[i] = i * kGreenWeight;
        blue[i] = i * kBlueWeight;
    }
    const std::int64_t width = picture->GetWidth();
    const std::int64_t bytes = bitCount / 8;
    const std::int64_t rowLength = width * bytes;
    const std::int64_t stride = DibRowBytes(width, bitCount);
    // Never beyond the block the record holds.
    std::int64_t rows = std::abs(static_cast<std::int64_t>(picture->GetHeight()));
    if (picture->size > 0 && stride > 0)
        rows = std::min<std::int64_t>(rows, picture->size / stride);
    if (width <= 0 || rows <= 0)
        return made;
    const std::int64_t every = std::max(step, 1);
    const unsigned top = bins - 1;
    auto count = [&](const BYTE* p) {
        const unsigned b = std::min<unsigned>(p[0], top), g = std::min<unsigned>(p[1], top),
                       r = std::min<unsigned>(p[2], top);
        const unsigned luminance = std::min(static_cast<unsigned>(blue[b] + (red[r] + green[g])), top);
        const unsigned values[4] = {luminance, r, g, b};
        for (int c = 0; c < 4; ++c) {
            const unsigned n = ++made.of[c][values[c]];
            made.maxima[c] = std::max(made.maxima[c], n);
        }
        ++made.sampled;
    };
    const BYTE* bits = picture->bits;
    if (rowLength % 4 != 0) {
        // Padded rows: each row's sampling starts at its first pixel.
        for (std::int64_t y = 0; y < rows && !stop.stop_requested(); ++y) {
            for (std::int64_t x = 0; x < width; x += every)
                count(bits + y * stride + x * bytes);
        }
    } else {
        // Unpadded rows are one run: the sampling phase carries across rows,
        // and across the runs between two looks for a stop.
        const std::int64_t total = width * rows;
        const std::int64_t run = every * kSamplesBetweenStopLooks;
        for (std::int64_t first = 0; first < total && !stop.stop_requested(); first += run) {
            const std::int64_t end = std::min(first + run, total);
            for (std::int64_t i = first; i < end; i += every)
                count(bits + i * bytes);
        }
    }
    return made;
}
