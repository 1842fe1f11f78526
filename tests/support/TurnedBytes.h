#pragma once
// Pictures as plain bytes (rows of w pixels of bpp bytes, no padding) turned
// by quarter turns, and the largest difference of two such pictures: what a
// turned raw file's development is checked against.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace testsupport {

// Turned clockwise by quarter turns: (x, y) goes to (h - 1 - y, x) at each.
inline std::vector<uint8_t> TurnedClockwise(std::vector<uint8_t> bytes, int32_t w, int32_t h, size_t bpp, int quarters)
{
    for (int q = 0; q < quarters; ++q) {
        std::vector<uint8_t> turned(bytes.size());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                std::copy_n(&bytes[(size_t(y) * w + x) * bpp], bpp, &turned[(size_t(x) * h + (h - 1 - y)) * bpp]);
        bytes.swap(turned);
        std::swap(w, h);
    }
    return bytes;
}

// The largest difference of two byte strings (256 when their lengths differ).
inline int WorstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace testsupport
