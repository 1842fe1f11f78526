#pragma once
// What the window layer's drawing benchmarks share: a memory DC over a DIB
// section, and the timing of the layer beside its plain baseline, the two
// alternately in each iteration, reported as each side's time and their
// ratio.

#include <benchmark/benchmark.h>

#include "platform/afx/AfxDC.h"
#include "platform/testing/Headless.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace sidebyside {

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "benchmark: wrong result: %s\n", what);
    std::abort();
}

// A memory DC over a top-down DIB section of 24 or 32 bits.
struct Surface {
    CDC dc;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    BYTE* bits = nullptr;
    int width, height, bitCount;

    Surface(int w, int h, int bits_) : width(w), height(h), bitCount(bits_)
    {
        platform::testing::Init();
        dc.CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        if (!bitmap)
            Fail("surface");
        bits = static_cast<BYTE*>(p);
        old = dc.SelectObject(bitmap);
    }
    ~Surface()
    {
        dc.SelectObject(old);
        DeleteObject(bitmap);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    COLORREF Pixel(int x, int y) const
    {
        const BYTE* p = bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(DibRowBytes(width, bitCount)) +
                        static_cast<std::size_t>(x) * static_cast<std::size_t>(bitCount / 8);
        return RGB(p[2], p[1], p[0]);
    }
    // Whether any pixel of the area differs from the colour.
    bool Inked(const RECT& area, COLORREF background) const
    {
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                if (Pixel(x, y) != background)
                    return true;
            }
        }
        return false;
    }
};

// Times the layer's drawing and the plain one alternately in each iteration
// ("layer_ms", "plain_ms", and their ratio under the given name); `result` is
// the plain side's output, kept from being optimised away. `items` a pass
// counts as processed, if any.
template <typename Layer, typename Plain>
void TimeAlternately(benchmark::State& state, Layer layer, Plain plain, const void* result, const char* ratio,
                     std::int64_t items = 0)
{
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
    double work = 0, baseline = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        layer();
        work += seconds(start);
        start = Clock::now();
        plain();
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
        baseline += seconds(start);
    }
    const double iterations = static_cast<double>(state.iterations());
    if (items > 0)
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * items);
    state.counters["layer_ms"] = benchmark::Counter(1e3 * work / iterations);
    state.counters["plain_ms"] = benchmark::Counter(1e3 * baseline / iterations);
    state.counters[ratio] = benchmark::Counter(baseline > 0 ? work / baseline : 0.0);
}

} // namespace sidebyside
