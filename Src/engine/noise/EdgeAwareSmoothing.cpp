/*
 * Pulls dark pixels toward grey, and smooths float RGB images with a two-sided recursive filter
 * whose link into each position is a clamped feedback times a per-pixel weight. SmoothLine filters
 * one line using LineBuffers as scratch. EdgeAwareSmoothRowRange feeds it row after row and writes
 * each result into a column of the destination, so one row pass also transposes. EdgeAwareSmooth
 * runs that pass twice per iteration: rows into a transposed temporary, then back, carrying the
 * weights along transposed so that the second pass filters the source's columns.
 */
#include "engine/noise/EdgeAwareSmoothing.h"

#include "engine/core/RowBandLoop.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace {

using FloatPixel = FPixelClassFlt32RGB;

FloatPixel MultiplyAdd(const FloatPixel& x, float c, const FloatPixel& previous)
{
    const float r = c * previous.r, g = c * previous.g, b = c * previous.b;
    return {x.r + r, x.g + g, x.b + b};
}

FloatPixel Normalised(const FloatPixel& sum, float norm)
{
    return {sum.r / norm, sum.g / norm, sum.b / norm};
}

// NaN fails k > 0 and so gives 0, like any k not above 0; values above 1 become 1.
float UsableFeedback(float k)
{
    return k > 0.0f ? std::min(k, 1.0f) : 0.0f;
}

// Line buffers of the recursive filter, sized for the longest line.
struct LineBuffers {
    explicit LineBuffers(size_t n) : forward(n), backward(n), forwardNorm(n), backwardNorm(n), link(n) {}
    std::vector<FloatPixel> forward, backward;
    std::vector<float> forwardNorm, backwardNorm, link;
};

// Forward sums f run from the left, with c[m] linking m-1 into m. Backward sums b run from the
// right, with c[m] linking m+1 into m. fn and bn are the same sums over a line of ones and serve
// as normalisers. n must be at least 1, since b[n - 1] is written unconditionally.
void SmoothLine(FloatPixel* out, const FloatPixel* x, size_t n, LineBuffers& buffers)
{
    const float* c = buffers.link.data();
    FloatPixel* f = buffers.forward.data();
    FloatPixel* b = buffers.backward.data();
    float* fn = buffers.forwardNorm.data();
    float* bn = buffers.backwardNorm.data();
    f[0] = x[0];
    fn[0] = 1.0f;
    for (size_t m = 1; m < n; ++m) {
        f[m] = MultiplyAdd(x[m], c[m], f[m - 1]);
        fn[m] = c[m] * fn[m - 1] + 1.0f;
    }
    b[n - 1] = x[n - 1];
    bn[n - 1] = 1.0f;
    for (size_t m = n - 1; m-- > 0;) {
        b[m] = MultiplyAdd(x[m], c[m], b[m + 1]);
        bn[m] = c[m] * bn[m + 1] + 1.0f;
    }
    // Inside the line, x[m] is counted in both f[m] and b[m], hence x and 1 are subtracted once.
    // Example, one channel, c = 0.5 everywhere, x = (0, 3, 0): f = (0, 3, 1.5), fn = (1, 1.5,
    // 1.75), b = (1.5, 3, 0), bn = (1.75, 1.5, 1). The middle gives (3 + 3 - 3) / (1.5 + 1.5 - 1)
    // = 1.5, and each end gives 1.5 / 1.75 ≈ 0.857.
    for (size_t m = 0; m < n; ++m) {
        FloatPixel value;
        // With n = 1 this branch is taken, and it returns x[0] unchanged.
        if (m == 0) {
            value = Normalised(b[0], bn[0]);
        } else if (m == n - 1) {
            value = Normalised(f[m], fn[m]);
        } else {
            const FloatPixel sum{f[m].r + b[m].r, f[m].g + b[m].g, f[m].b + b[m].b};
            const FloatPixel both{sum.r - x[m].r, sum.g - x[m].g, sum.b - x[m].b};
            const float norm = fn[m] + bn[m];
            value = Normalised(both, norm - 1.0f);
        }
        out[m] = value;
    }
}

} // namespace

void DarkNeutralize(FloatRGBPixmap& destination, const FloatRGBPixmap& source, int32_t high, int32_t low,
                    uint32_t bandCount)
{
    const int32_t columns = std::min(source.m_iColumns, destination.m_iColumns);
    const int32_t rows = std::min(source.m_iRows, destination.m_iRows);
    if (columns <= 0 || rows <= 0)
        return;
    const bool usableLimits = high > low;
    const float lowLimit = static_cast<float>(low);
    // Taken in 64 bits so high - low cannot overflow int32. With usableLimits it is positive, so
    // the division below is defined.
    const float range = static_cast<float>(static_cast<int64_t>(high) - low);
    RunInRowBands(
        static_cast<uint32_t>(rows),
        [&](uint32_t first, uint32_t last) {
            for (int32_t y = int32_t(first); y <= int32_t(last); ++y) {
                const FloatPixel* in = source.GetRow(y);
                FloatPixel* out = destination.GetRow(y);
                if (!usableLimits) {
                    std::copy(in, in + columns, out);
                    continue;
                }
                for (int32_t x = 0; x < columns; ++x) {
                    // p is read before out[x] is written, so destination may be source.
                    const FloatPixel p = in[x];
                    const float m = std::max(std::max(p.r, p.g), p.b);
                    // Example: low 100, high 300, p = (200, 50, 50) gives m = 200, t = 0.5, grey =
                    // 100 and output (200, 125, 125). At t = 0 the output is (m, m, m), and at
                    // every t the largest component stays m.
                    const float t = std::clamp((m - lowLimit) / range, 0.0f, 1.0f);
                    const float grey = (1.0f - t) * m;
                    out[x] = {grey + t * p.r, grey + t * p.g, grey + t * p.b};
                }
            }
        },
        bandCount);
}

namespace {

// Rows firstRow .. lastRow of the row pass below.
void EdgeAwareSmoothRowRange(FloatRGBPixmap& destination, const FloatRGBPixmap& source, FloatMonoPixmap* weightsOut,
                             const FloatMonoPixmap& weights, float feedback, int32_t length, int32_t firstRow,
                             int32_t lastRow)
{
    // Each band call makes its own buffers, so bands running at once share no scratch.
    LineBuffers buffers(static_cast<size_t>(length));
    std::vector<FloatPixel> line(static_cast<size_t>(length));
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        const FPixelClassFlt32Mono* w = weights.GetRow(y);
        for (int32_t m = 0; m < length; ++m)
            buffers.link[static_cast<size_t>(m)] = feedback * w[m].v;
        SmoothLine(line.data(), source.GetRow(y), static_cast<size_t>(length), buffers);
        // Row y of the source becomes column y of the destination. Distinct rows write distinct
        // columns, so bands never write the same pixel.
        for (int32_t m = 0; m < length; ++m)
            destination.GetRow(m)[y] = line[static_cast<size_t>(m)];
        // The weights are copied only when the transposed weights have a column for y, and only as
        // far as their rows reach.
        if (weightsOut != nullptr && weightsOut->m_iColumns > y)
            for (int32_t m = 0; m < std::min(length, weightsOut->m_iRows); ++m)
                weightsOut->GetRow(m)[y] = w[m];
    }
}

} // namespace

void EdgeAwareSmoothRows(FloatRGBPixmap& destination, const FloatRGBPixmap& source, FloatMonoPixmap* weightsOut,
                         const FloatMonoPixmap& weights, float k, uint32_t bandCount)
{
    // Only what both the source and its transposed destination hold is filtered.
    const int32_t rows = std::min({source.m_iRows, weights.m_iRows, destination.m_iColumns});
    // length is also bounded by the weights' columns, so w[m] for m below length stays inside the
    // weights' row.
    const int32_t length = std::min({source.m_iColumns, weights.m_iColumns, destination.m_iRows});
    if (rows <= 0 || length <= 0)
        return;
    const float feedback = UsableFeedback(k);
    // Every row is filtered on its own and written to its own column.
    RunInRowBands(
        static_cast<uint32_t>(rows),
        [&](uint32_t first, uint32_t last) {
            EdgeAwareSmoothRowRange(destination, source, weightsOut, weights, feedback, length, int32_t(first),
                                    int32_t(last));
        },
        bandCount);
}

void EdgeAwareSmooth(FloatRGBPixmap& destination, const FloatRGBPixmap& source, const FloatMonoPixmap& weights, float k,
                     int32_t iterations, uint32_t bandCount)
{
    if (iterations <= 0)
        return;
    // With weights for every source pixel the row pass writes all of both
    // transposed images; otherwise what it leaves unwritten reads as 0.
    const bool writtenInFull = weights.m_iColumns >= source.m_iColumns && weights.m_iRows >= source.m_iRows;
    // The pointer only carries the image type, so a null of each type selects the image class.
    // Both images are H x W for a W x H source.
    auto transposedImage = [&](auto* tag) {
        using Image = std::remove_pointer_t<decltype(tag)>;
        return writtenInFull ? Image(source.m_iRows, source.m_iColumns, UnfilledPixels{})
                             : Image(source.m_iRows, source.m_iColumns);
    };
    FloatRGBImage transposed = transposedImage(static_cast<FloatRGBImage*>(nullptr));
    FloatMonoImage transposedWeights = transposedImage(static_cast<FloatMonoImage*>(nullptr));
    for (int32_t i = 0; i < iterations; ++i) {
        // The column pass reads what the row pass wrote into transposed and transposedWeights, so
        // the two calls must keep this order. The second call transposes back to the source's
        // layout.
        EdgeAwareSmoothRows(transposed.Pixmap(), source, &transposedWeights.Pixmap(), weights, k, bandCount);
        EdgeAwareSmoothRows(destination, transposed.Pixmap(), nullptr, transposedWeights.Pixmap(), k, bandCount);
    }
}

void DarkNeutralize(FloatRGBPixmap& destination, const FloatRGBPixmap& source, int32_t high, int32_t low)
{
    DarkNeutralize(destination, source, high, low, kRowBandCount);
}

void EdgeAwareSmoothRows(FloatRGBPixmap& destination, const FloatRGBPixmap& source, FloatMonoPixmap* weightsOut,
                         const FloatMonoPixmap& weights, float k)
{
    EdgeAwareSmoothRows(destination, source, weightsOut, weights, k, kRowBandCount);
}

void EdgeAwareSmooth(FloatRGBPixmap& destination, const FloatRGBPixmap& source, const FloatMonoPixmap& weights, float k,
                     int32_t iterations)
{
    EdgeAwareSmooth(destination, source, weights, k, iterations, kRowBandCount);
}
