/*
 * Turns a 48-bit RGB image into a 16-bit local-contrast image in passes over row bands. The passes
 * are: log luma from a table, centred part way towards a grey level; its smooth illumination from
 * a pyramid of 2 x 2 means blended back up level by level; the squared detail around that
 * illumination, smoothed the same way and square-rooted; and finally the normalised detail minus
 * the log luma. The pyramid levels and the upsampling row buffers share one work area that is used
 * as a stack. Each pass, or a per-row hook of the pyramid, records row statistics as rows become
 * final, so no pass re-reads an image just to measure it. The exposure and the statistics of a
 * coarse pyramid level give the suggested strength, which MakeRetinexGainLUT turns into a
 * signed-index gain table.
 */
#include "engine/analysis/Retinex.h"

#include "engine/core/LargeWorkMemory.h"
#include "engine/core/RowBandLoop.h"
#include "foundation/FAssert.h"
#include "foundation/FException.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using MonoPixmap = FPixmapTemplate<FPixelClass16SMono>;

// Row buffers of one band of an upsampling: five smoothed coarse rows (the
// taps of two output rows reach five coarse rows) and one vertical result,
// each with two replicated words on either side.
constexpr int kSmoothedRowSlots = 5;
// Each band gets its own set of six slots, so concurrent bands never share a cached row.
constexpr size_t kUpsampleBuffersPerBand = kSmoothedRowSlots + 1;
// The horizontal taps reach v[j - 2] and v[j + 2], so two words are needed on each side.
constexpr int kEdgeWords = 2;

// Stats and levels come back only from images of this width or less: coarse
// enough to tell the scene's light range without its detail.
constexpr int32_t kStatsLevelWidth = 200;

// The smallest detail whose square over 1024 exceeds the spread's cap of 32767.
constexpr int32_t kLargestSquaredDetail = 5793;
// 5793 squared is 33558849, and shifted right by 10 that is 32772, over the cap. 5792 squared is
// 33547264, and shifted it is 32761, within the cap.
static_assert((kLargestSquaredDetail * kLargestSquaredDetail >> 10) > 32767 &&
              ((kLargestSquaredDetail - 1) * (kLargestSquaredDetail - 1) >> 10) <= 32767);

// Clamps a 64-bit value to the int16 range, used where products can exceed 32 bits.
int16_t SaturateToInt16(int64_t value)
{
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// The 32-bit counterpart, used on the fast blend path and for the vertical interpolation.
int16_t Saturate32To16(int32_t value)
{
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

int16_t* MonoRow(const FPixmap& image, int32_t y)
{
    return reinterpret_cast<int16_t*>(image.GetRow(y));
}

// A relaxed load is enough because only the flag is read; no other data is ordered by it.
bool IsCancelled(const std::atomic<char>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
}

// Calls rowFunction(y) for every row of a rows x columns image in bands; rows
// after a cancel are skipped.
template <class RowFunction>
void ForEachRow(int32_t rows, int32_t columns, const std::atomic<char>* cancel, RowFunction&& rowFunction)
{
    // The band count is chosen from the pixel count (rows x columns), so columns only sizes the
    // work and is not passed to rowFunction. The cancel flag is checked before every row, so a
    // band stops part way.
    RunInRowBands(
        static_cast<uint32_t>(rows),
        [&](uint32_t firstRow, uint32_t lastRow) {
            for (uint32_t y = firstRow; y <= lastRow && !IsCancelled(cancel); ++y)
                rowFunction(static_cast<int32_t>(y));
        },
        RowBandCountFor(static_cast<uint64_t>(rows) * static_cast<uint64_t>(std::max(columns, 0))));
}

// Called with every row of a result as soon as it is final, on the thread
// that wrote it, so that the pass which consumes the row needs no pass of its own.
using RowHook = std::function<void(int32_t)>;

// Declared ahead because RetinexPyramid, defined before it, calls it.
void RetinexPyramidOf(FRetinexStats& stats, const FRetinexStats& inputStats, const FPixmap& input, FPixmap& output,
                      int16_t* workArea, size_t workWords, const RowHook& finalRow);

// The statistics of MonoImageStats gathered row by row, by whichever pass
// writes the rows, so that no pass of its own reads the image again.
class RowStatistics {
public:
    // One slot per row, so each row is written by exactly one thread into its own entry and no
    // lock is needed.
    explicit RowStatistics(int32_t rows) : m_Rows(static_cast<size_t>(std::max(rows, 0))) {}

    // columns must be positive because the row mean divides by it, truncating toward zero.
    void Record(int32_t y, const int16_t* row, int32_t columns)
    {
        int64_t sum = 0;
        // The sentinels lie outside the int16 range, so the first pixel always replaces them.
        int32_t low = 2000000000;
        int32_t high = -2000000000;
        for (int32_t x = 0; x < columns; ++x) {
            sum += row[x];
            low = std::min<int32_t>(low, row[x]);
            high = std::max<int32_t>(high, row[x]);
        }
        m_Rows[static_cast<size_t>(y)] = {sum / columns, low, high};
    }

    // The mean of the row means; every row must have been recorded.
    int32_t Mean(int32_t& minimum, int32_t& maximum) const
    {
        int64_t sumOfMeans = 0;
        minimum = 2000000000;
        maximum = -2000000000;
        for (const Row& row : m_Rows) {
            sumOfMeans += row.mean;
            minimum = std::min(minimum, row.minimum);
            maximum = std::max(maximum, row.maximum);
        }
        // Each row counts equally whatever its sum. For example, row means 3 and 4 give 3.
        return static_cast<int32_t>(sumOfMeans / static_cast<int64_t>(m_Rows.size()));
    }

    FRetinexStats Stats() const
    {
        FRetinexStats stats;
        stats.iMean = Mean(stats.iMinimum, stats.iMaximum);
        return stats;
    }

private:
    struct Row {
        int64_t mean;
        int32_t minimum;
        int32_t maximum;
    };
    std::vector<Row> m_Rows;
};

// The mean of a level relative to the input's, as a factor that brings the
// level to the input's mean; a level of mean 0 (a flat zero spread) is kept.
double MeanRatio(double inputMean, double levelMean)
{
    // For example, an input mean of 2000 and a level mean of 1000 give a factor of 2.
    return levelMean != 0.0 ? inputMean / levelMean : 1.0;
}

// Fixed point with 8 fraction bits, so 1.0 becomes 256, as the blends expect before they shift
// right by 8.
int32_t Q8(double value)
{
    return TruncateToInt(value * 256.0 + 0.5);
}

// image views words of the shared work area; dMean is its mean as downsampled; words is released
// when the level is popped.
struct PyramidLevel {
    std::unique_ptr<MonoPixmap> image;
    double dMean;
    size_t words;
};

size_t LevelWords(int32_t columns, int32_t rows)
{
    return static_cast<size_t>(columns) * static_cast<size_t>(rows);
}

// Halving stops once a side reaches 1. For example, 5 x 3 goes to 3 x 2, then to 2 x 1, and then
// stops.
bool HasNextLevel(int32_t columns, int32_t rows)
{
    return columns >= 2 && rows > 1;
}

// Raises an assertion instead of letting a level or buffer run past the work area.
void CheckWorkArea(size_t needWords, size_t workWords)
{
    if (needWords > workWords)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "uiNeedSize <= uiTmpSize", 0, 0);
}

// A 16-bit work image of the call, in work memory: on the engine's thread the
// memory of an earlier step or development, already faulted in.
class MonoWorkImage {
public:
    // m_Memory is declared before m_Pixmap, so it is constructed first, and the pixmap's data
    // pointer is already valid.
    MonoWorkImage(int32_t columns, int32_t rows)
        : m_Memory(RowBytes(columns) * static_cast<size_t>(rows)),
          m_Pixmap(static_cast<FPixelClass16SMono*>(m_Memory.Data()), columns, rows, int32_t(RowBytes(columns)))
    {
    }
    MonoPixmap* GetPixmap() { return &m_Pixmap; }

private:
    // Rows start on 4-byte boundaries.
    static size_t RowBytes(int32_t columns) { return (static_cast<size_t>(columns) * 2 + 3) / 4 * 4; }

    LargeWorkMemory m_Memory;
    MonoPixmap m_Pixmap;
};

// trunc(ln(Y + 30) x 1024) for every luma Y from 0 to 32767.
const std::array<int16_t, 32768>& LogLumaTable()
{
    // A function-local static is built once, on first use, and C++ makes that initialisation
    // thread-safe.
    static const std::array<int16_t, 32768> table = [] {
        std::array<int16_t, 32768> entries{};
        // The +30 keeps ln away from 0. Entries run from about 3482 (ln 30 x 1024) to about 10647,
        // which fits int16.
        for (int32_t y = 0; y < 32768; ++y)
            entries[y] = static_cast<int16_t>(std::log(y + 30.0) * 1024.0);
        return entries;
    }();
    return table;
}

// Returns a multiple of 0.1. For example, at f/8, 1/100 s and ISO 100 the exposure value is
// log2(6400), about 12.64, and the speed value is log2(32) = 5. A range of 1 then gives fill 7.64,
// and 0.08 ln 8.64 is about 0.17, which rounds to 0.2.
double SuggestedStrength(const FRetinexStats& stats, double exposureTime, double aperture, int iso)
{
    constexpr double kLog2e = 1.44269504;
    double exposureValue = 0.0;
    double speedValue = 0.0;
    // Without a usable exposure both values stay 0, so fill is 0 and ln(1) gives a strength of 0.
    if (std::isfinite(aperture) && std::isfinite(exposureTime) && aperture >= 0.5 && exposureTime > 0.00001 &&
        iso >= 1) {
        exposureValue = std::log(aperture * aperture / exposureTime) * kLog2e;
        speedValue = std::log(iso / 3.125) * kLog2e;
    }
    const double range = std::exp(stats.iMaximum * 0.001) - std::exp(stats.iMinimum * 0.001);
    const double fill = std::max(0.0, range * (exposureValue - speedValue));
    // The negated test also returns 0 for a NaN time, not only for times of 1 s or more.
    if (!(exposureTime < 1.0) || !std::isfinite(fill))
        return 0.0;
    if (iso < 400)
        return std::trunc(std::log(1.0 + fill) * 0.08 * 10.0 + 0.5) / 10.0;
    if (iso < 800)
        return std::trunc(std::log(1.0 + fill) * 0.04 * 10.0 + 0.5) / 10.0;
    return 0.0;
}

} // namespace

// An image with no pixels gives 0 for all three values.
int32_t MonoImageStats(const FPixmap& image, int32_t& minimum, int32_t& maximum)
{
    const int32_t columns = image.m_iColumns;
    const int32_t rows = image.m_iRows;
    if (columns <= 0 || rows <= 0) {
        minimum = maximum = 0;
        return 0;
    }
    RowStatistics statistics(rows);
    ForEachRow(rows, columns, nullptr, [&](int32_t y) { statistics.Record(y, MonoRow(image, y), columns); });
    return statistics.Mean(minimum, maximum);
}

// The output pixmap may be larger than half the input. Only the first pairColumns (+1) columns are
// written, and only those written columns enter the returned mean.
double RetinexDownsample(const FPixmap& in, FPixmap& out)
{
    if (in.GetPixelType() != FPixmap::PIXEL_16S_MONO)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pInImage != NULL", 0, 0);
    if (out.GetPixelType() != FPixmap::PIXEL_16S_MONO)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pOutImage != NULL", 0, 0);
    if (out.m_iColumns < in.m_iColumns / 2)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pOutImage->GetCols() >= pInImage->GetCols()/2", 0, 0);
    if (out.m_iRows < in.m_iRows / 2)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pOutImage->GetRows() >= pInImage->GetRows()/2", 0, 0);
    if (in.m_iColumns <= 0 || in.m_iRows <= 0 || out.m_iColumns <= 0 || out.m_iRows <= 0)
        return 0.0;

    const int32_t pairColumns = std::min(out.m_iColumns, in.m_iColumns / 2);
    // For example, 5 input columns and 3 output columns give 2 pairs, and output column 2 averages
    // input columns 3 and 4.
    const bool oddLastColumn = out.m_iColumns > pairColumns;
    const int32_t lastColumn = in.m_iColumns - 1;
    const int32_t lastRow = in.m_iRows - 1;
    std::vector<int64_t> rowSums(out.m_iRows);
    ForEachRow(out.m_iRows, pairColumns + 1, nullptr, [&](int32_t y) {
        // Clamping the row indices repeats the last input row for odd row counts and for output
        // rows beyond the input.
        const int16_t* upper = MonoRow(in, std::min(2 * y, lastRow));
        const int16_t* lower = MonoRow(in, std::min(2 * y + 1, lastRow));
        int16_t* target = MonoRow(out, y);
        int64_t sum = 0;
        for (int32_t x = 0; x < pairColumns; ++x) {
            const int32_t mean = (upper[2 * x] + upper[2 * x + 1] + lower[2 * x] + lower[2 * x + 1]) >> 2;
            target[x] = static_cast<int16_t>(mean);
            sum += mean;
        }
        if (oddLastColumn) {
            // A one-column input has lastColumn 0, so the average uses column 0 twice.
            const int32_t left = std::max(lastColumn - 1, 0);
            const int32_t mean = (upper[left] + upper[lastColumn] + lower[left] + lower[lastColumn]) >> 2;
            target[pairColumns] = static_cast<int16_t>(mean);
            sum += mean;
        }
        // Per-row sums in their own slots are added after the bands finish, so the total needs no
        // atomics.
        rowSums[y] = sum;
    });
    int64_t total = 0;
    for (int64_t sum : rowSums)
        total += sum;
    const int32_t written = pairColumns + (oddLastColumn ? 1 : 0);
    return static_cast<double>(total) / (static_cast<double>(written) * out.m_iRows);
}

// Sized for kRowBandCount bands, each with six slots of the coarse width plus two edge words on
// each side.
size_t RetinexUpsampleBufferWords(int32_t coarseColumns)
{
    return kRowBandCount * kUpsampleBuffersPerBand * (static_cast<size_t>(coarseColumns) + 2 * kEdgeWords);
}

namespace {

// Upsampling is separable and cubic. The vertical taps (-1, 9, 25, -1) / 32 or (-1, 25, 9, -1) /
// 32 work on coarse rows that were first smoothed with [1 2 1] / 4, and the horizontal pass uses
// the same taps. The weights sum to 32, so a flat 100 stays 100: (-100 + 900 + 2500 - 100) >> 5.
void UpsampleBlend(const FPixmap& coarse, const FPixmap& fine, FPixmap& out, double a, double b, int16_t* rowBuffers,
                   size_t bufferWords, const RowHook& afterRow)
{
    if (coarse.GetPixelType() != FPixmap::PIXEL_16S_MONO)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pInImageHalf != NULL", 0, 0);
    if (fine.GetPixelType() != FPixmap::PIXEL_16S_MONO)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pInImageFull != NULL", 0, 0);
    if (out.GetPixelType() != FPixmap::PIXEL_16S_MONO)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pOutImage != NULL", 0, 0);
    if (rowBuffers == nullptr)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pTmp != NULL", 0, 0);
    const int32_t n = coarse.m_iColumns;
    const int32_t m = coarse.m_iRows;
    CheckWorkArea(RetinexUpsampleBufferWords(n), bufferWords);
    if (n <= 0 || m <= 0 || out.m_iColumns <= 0)
        return;

    const int64_t coarseWeight = Q8(a);
    const int64_t fineWeight = Q8(b);
    // An interpolated value stays within 36/32 of the 16-bit range, a fine
    // one within it: with weights up to 2^14 the blend fits 32 bits.
    const bool weightsFit32 =
        std::abs(coarseWeight) <= (int64_t{1} << 14) && std::abs(fineWeight) <= (int64_t{1} << 14);
    // With the pyramid's sizes, 2n is at least the finer width, so every column is interpolated. A
    // wider out is filled by repeating its last column.
    const int32_t blendedColumns = std::min(2 * n, out.m_iColumns);
    const size_t slotWords = static_cast<size_t>(n) + 2 * kEdgeWords;
    std::atomic<size_t> nextBandBuffers{0};

    const uint32_t bands = RowBandCountFor(static_cast<uint64_t>(out.m_iRows) * static_cast<uint64_t>(out.m_iColumns));
    RunInRowBands(
        static_cast<uint32_t>(out.m_iRows),
        [&](uint32_t firstRow, uint32_t lastRow) {
            // Each band claims the next free buffer set, so bands never overwrite each other's
            // rows.
            int16_t* buffers = rowBuffers + nextBandBuffers.fetch_add(1) * kUpsampleBuffersPerBand * slotWords;
            int32_t slotRow[kSmoothedRowSlots];
            // -1 marks a slot as empty, because a clamped row index is never negative.
            std::fill(std::begin(slotRow), std::end(slotRow), -1);
            int16_t* vertical = buffers + kSmoothedRowSlots * slotWords + kEdgeWords;
            std::vector<int32_t> horizontal(2 * static_cast<size_t>(n));

            // Coarse row k smoothed vertically with [1 2 1] / 4, edges replicated.
            auto smoothedRow = [&](int32_t k) -> const int16_t* {
                // The index is clamped so that taps above the first or below the last coarse row
                // reuse the edge row.
                k = std::clamp(k, 0, m - 1);
                // The live taps always cover consecutive rows within a window of five, and five
                // consecutive k fall into five different slots. Moving to the next output row
                // therefore evicts only a row that is no longer needed.
                const int slot = k % kSmoothedRowSlots;
                int16_t* row = buffers + slot * slotWords + kEdgeWords;
                if (slotRow[slot] != k) {
                    const int16_t* above = MonoRow(coarse, std::max(k - 1, 0));
                    const int16_t* centre = MonoRow(coarse, k);
                    const int16_t* below = MonoRow(coarse, std::min(k + 1, m - 1));
                    for (int32_t x = 0; x < n; ++x)
                        row[x] = static_cast<int16_t>((above[x] + 2 * centre[x] + below[x]) >> 2);
                    // Replicated edge words let the vertical and horizontal taps read past both
                    // ends without bounds checks.
                    row[-2] = row[-1] = row[0];
                    row[n] = row[n + 1] = row[n - 1];
                    slotRow[slot] = k;
                }
                return row;
            };

            for (uint32_t row = firstRow; row <= lastRow; ++row) {
                const int32_t y = static_cast<int32_t>(row);
                // Output 2k sits at coarse k - 1/4, output 2k + 1 at k + 1/4.
                const int32_t k = y >> 1;
                const bool odd = (y & 1) != 0;
                // Even rows take taps k-2 .. k+1 with 25 on k, and odd rows take k-1 .. k+2 with
                // 25 on k.
                const int32_t firstTap = odd ? k - 1 : k - 2;
                const int32_t w1 = odd ? 25 : 9;
                const int32_t w2 = odd ? 9 : 25;
                const int16_t* t0 = smoothedRow(firstTap);
                const int16_t* t1 = smoothedRow(firstTap + 1);
                const int16_t* t2 = smoothedRow(firstTap + 2);
                const int16_t* t3 = smoothedRow(firstTap + 3);
                // The edge words are interpolated too, from the replicated smoothed rows, for the
                // horizontal taps that reach past the ends.
                for (int32_t x = -kEdgeWords; x < n + kEdgeWords; ++x)
                    vertical[x] = Saturate32To16((-t0[x] + w1 * t1[x] + w2 * t2[x] - t3[x]) >> 5);

                // Output 2j sits at coarse j - 1/4, output 2j + 1 at j + 1/4.
                int32_t* h = horizontal.data();
                const int16_t* v = vertical;
                for (int32_t j = 0, columns = n; j < columns; ++j) {
                    h[2 * j] = (-v[j - 2] + 9 * v[j - 1] + 25 * v[j] - v[j + 1]) >> 5;
                    h[2 * j + 1] = (-v[j - 1] + 25 * v[j] + 9 * v[j + 1] - v[j + 2]) >> 5;
                }
                const int16_t* fineRow = MonoRow(fine, y);
                int16_t* outRow = MonoRow(out, y);
                // The 32-bit path gives the same result as the 64-bit path whenever the weights
                // pass the bound above.
                if (weightsFit32) {
                    const int32_t a = static_cast<int32_t>(coarseWeight), b = static_cast<int32_t>(fineWeight);
                    for (int32_t x = 0, end = blendedColumns; x < end; ++x)
                        outRow[x] = Saturate32To16((h[x] * a + fineRow[x] * b) >> 8);
                } else {
                    for (int32_t x = 0; x < blendedColumns; ++x)
                        outRow[x] = SaturateToInt16((h[x] * coarseWeight + fineRow[x] * fineWeight) >> 8);
                }
                for (int32_t x = blendedColumns; x < out.m_iColumns; ++x)
                    outRow[x] = outRow[x - 1];
                // The hook runs on the band's thread right after row y of out is final.
                if (afterRow)
                    afterRow(y);
            }
        },
        bands);
}

} // namespace

// The public form, with no row hook.
void RetinexUpsampleBlend(const FPixmap& coarse, const FPixmap& fine, FPixmap& out, double a, double b,
                          int16_t* rowBuffers, size_t bufferWords)
{
    UpsampleBlend(coarse, fine, out, a, b, rowBuffers, bufferWords, {});
}

// Replays the layout of RetinexPyramidOf. All levels are stacked first; then, from the coarsest,
// each upsampling needs the levels still live plus its row buffers above them, and afterwards that
// coarse level is released. For an 8 x 8 image the levels are 16, 4 and 1 words.
size_t RetinexPyramidWorkWords(int32_t columns, int32_t rows)
{
    std::vector<std::pair<size_t, int32_t>> levels; // words, columns
    size_t used = 0;
    while (HasNextLevel(columns, rows)) {
        columns = (columns + 1) / 2;
        rows = (rows + 1) / 2;
        used += LevelWords(columns, rows);
        levels.emplace_back(LevelWords(columns, rows), columns);
    }
    size_t need = used;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        need = std::max(need, used + RetinexUpsampleBufferWords(level->second));
        used -= level->first;
    }
    return need;
}

// The input's own statistics are measured first; they are what stats keeps when the input has no
// pyramid level.
void RetinexPyramid(FRetinexStats& stats, const FPixmap& input, FPixmap& output, int16_t* workArea, size_t workWords)
{
    FRetinexStats inputStats;
    inputStats.iMean = MonoImageStats(input, inputStats.iMinimum, inputStats.iMaximum);
    RetinexPyramidOf(stats, inputStats, input, output, workArea, workWords, {});
}

namespace {

// The pyramid of an input whose statistics are known; finalRow (when set)
// gets every output row once it is final.
void RetinexPyramidOf(FRetinexStats& stats, const FRetinexStats& inputStats, const FPixmap& input, FPixmap& output,
                      int16_t* workArea, size_t workWords, const RowHook& finalRow)
{
    // stats is replaced later by the first level at most 200 wide, or by the coarsest level.
    stats = inputStats;
    const int32_t inputMean = inputStats.iMean;

    std::vector<PyramidLevel> levels; // finest first; the back is the coarsest
    size_t used = 0;
    bool statsTaken = false;
    const FPixmap* current = &input;
    while (HasNextLevel(current->m_iColumns, current->m_iRows)) {
        const int32_t columns = (current->m_iColumns + 1) / 2;
        const int32_t rows = (current->m_iRows + 1) / 2;
        const size_t words = LevelWords(columns, rows);
        CheckWorkArea(used + words, workWords);
        // The row stride is 2 x columns bytes, so each level packs into exactly LevelWords words
        // directly after the previous one.
        auto level = std::make_unique<MonoPixmap>(workArea + used, columns, rows, 2 * columns);
        const double mean = RetinexDownsample(*current, *level);
        // For example, a 6000-wide input gives levels 3000, 1500, 750, 375 and 188 wide, and stats
        // come from the 188-wide one.
        if (!statsTaken && columns <= kStatsLevelWidth) {
            stats.iMean = MonoImageStats(*level, stats.iMinimum, stats.iMaximum);
            statsTaken = true;
        }
        used += words;
        levels.push_back({std::move(level), mean, words});
        current = levels.back().image.get();
    }
    // With no level the copy and the hooks run one row at a time on the calling thread.
    if (levels.empty()) {
        // Nothing coarser to smooth with: the image is its own illumination.
        for (int32_t y = 0; y < input.m_iRows; ++y) {
            if (&output != &input)
                std::copy_n(MonoRow(input, y), input.m_iColumns, MonoRow(output, y));
            if (finalRow)
                finalRow(y);
        }
        return;
    }
    // A short, very wide image runs out of rows before any level narrows to 200, so the coarsest
    // level is used.
    if (!statsTaken)
        stats.iMean = MonoImageStats(*levels.back().image, stats.iMinimum, stats.iMaximum);

    const PyramidLevel& coarsest = levels.back();
    // The coarsest level is brought to the input's mean, and each blend adds its finer level
    // scaled the same way, so every stage stays at the input's brightness.
    const double scale = MeanRatio(inputMean, coarsest.dMean);
    for (int32_t y = 0; y < coarsest.image->m_iRows; ++y) {
        int16_t* row = MonoRow(*coarsest.image, y);
        for (int32_t x = 0; x < coarsest.image->m_iColumns; ++x)
            row[x] = SaturateToInt16(TruncateToInt(scale * row[x] + 0.5));
    }

    // With three levels, the fine shares are 0.9, 0.585 and finally 0.38 for the input, so the
    // result leans towards the coarse levels.
    double share = 0.9; // of the finer image, shrinking by 0.65 at every step
    while (!levels.empty()) {
        const PyramidLevel& coarse = levels.back();
        const int32_t n = coarse.image->m_iColumns;
        // Row buffers go just above the live levels, and they are no longer needed once this step
        // ends.
        CheckWorkArea(used + RetinexUpsampleBufferWords(n), workWords);
        int16_t* buffers = workArea + used;
        const size_t bufferWords = workWords - used;
        if (levels.size() >= 2) {
            PyramidLevel& finer = levels[levels.size() - 2];
            // The finer level is overwritten in place and becomes the coarse image of the next
            // step. Its dMean is still the mean from downsampling.
            UpsampleBlend(*coarse.image, *finer.image, *finer.image, 1.0 - share,
                          share * MeanRatio(inputMean, finer.dMean), buffers, bufferWords, {});
        } else {
            // The input is already at its own mean, so the last blend needs no ratio. Only this
            // step passes finalRow.
            UpsampleBlend(*coarse.image, input, output, 1.0 - share, share, buffers, bufferWords, finalRow);
        }
        // The coarse level sits at the top of the stack, so releasing its words frees exactly the
        // area it used.
        used -= coarse.words;
        levels.pop_back();
        share *= 0.65;
    }
}

} // namespace

double ApplyRetinex(const FPixmap* input, FPixmap* output, double exposureTime, double aperture, int iso,
                    const std::atomic<char>* cancel)
{
    if (input == nullptr || input->GetPixelType() != FPixmap::PIXEL_48S_RGB)
        throw FExceptionPixelProc2("ApplyRetinex: input pixmap is not 48-bit signed RGB");
    if (output == nullptr || output->GetPixelType() != FPixmap::PIXEL_16S_MONO ||
        output->m_iColumns != input->m_iColumns || output->m_iRows != input->m_iRows)
        throw FExceptionPixelProc2("ApplyRetinex: output pixmap is not 16-bit mono of the input's size");
    const int32_t columns = input->m_iColumns;
    const int32_t rows = input->m_iRows;
    if (columns <= 0 || rows <= 0)
        return 0.0;

    // Three full-size images hold the log luma L, the illumination P and the spread V.
    MonoWorkImage logLuma(columns, rows);
    MonoWorkImage illumination(columns, rows);
    MonoWorkImage spread(columns, rows);
    const FPixmap& L = *logLuma.GetPixmap();
    const FPixmap& P = *illumination.GetPixmap();
    FPixmap& V = *spread.GetPixmap();

    // Each pass gathers the statistics of the rows it writes.
    const std::array<int16_t, 32768>& logTable = LogLumaTable();
    RowStatistics logStatistics(rows);
    ForEachRow(rows, columns, cancel, [&](int32_t y) {
        const auto* pixels = reinterpret_cast<const FPixelClass48SRGB*>(input->GetRow(y));
        int16_t* target = MonoRow(L, y);
        for (int32_t x = 0; x < columns; ++x) {
            // The weights sum to 128, so the shift normalises them. For example, r = g = b = 1000
            // gives 1000. A negative luma is clamped to table entry 0.
            const int32_t luma = (32 * pixels[x].r + 83 * pixels[x].g + 13 * pixels[x].b) >> 7;
            target[x] = logTable[std::max(luma, 0)];
        }
        logStatistics.Record(y, target, columns);
    });
    if (IsCancelled(cancel))
        return 0.0;

    // Centre the log luma half way towards an 18 % grey (737.28 = 0.18 x 4096).
    int32_t minimum;
    int32_t maximum;
    const int32_t mean = logStatistics.Mean(minimum, maximum);
    // 1024 ln 737.28 is about 6761.5, and the centred mean becomes (mean - 6761.5) / 2 - 512. For
    // example, a mean of 8000 gives an offset near 7893 and a centred mean near 107.
    const int32_t offset = mean + TruncateToInt((1024.0 * std::log(737.28) - mean) * 0.5 + 512.0);
    RowStatistics centredStatistics(rows);
    ForEachRow(rows, columns, cancel, [&](int32_t y) {
        int16_t* row = MonoRow(L, y);
        for (int32_t x = 0; x < columns; ++x)
            row[x] = static_cast<int16_t>(row[x] - offset);
        centredStatistics.Record(y, row, columns);
    });
    if (IsCancelled(cancel))
        return 0.0;

    // Every level is written before it is read: the area needs no clearing.
    const size_t workWords =
        std::max({size_t{1024}, LevelWords(columns, rows) / 2, RetinexPyramidWorkWords(columns, rows)});
    // The area is the largest of 1024 words, half the image, and the pyramid's need.
    const LargeWorkMemory workMemory(workWords * sizeof(int16_t));
    int16_t* const workArea = static_cast<int16_t*>(workMemory.Data());
    // The spread of each row is taken as soon as its illumination is final,
    // and its root as soon as its smoothed spread is.
    RowStatistics spreadStatistics(rows);
    // Runs inside the final illumination blend, so V is filled with no pass of its own.
    const RowHook spreadRow = [&](int32_t y) {
        const int16_t* luma = MonoRow(L, y);
        const int16_t* light = MonoRow(P, y);
        int16_t* target = MonoRow(V, y);
        // From a detail of 5793 on the square exceeds the cap: the detail is
        // capped there first, so the square fits 32 bits.
        for (int32_t x = 0, end = columns; x < end; ++x) {
            // Cap before squaring. For example, a detail of 100 gives 10000 >> 10 = 9, and a
            // detail of 1024 gives 1024.
            const int32_t detail = std::min(std::abs(luma[x] - light[x]), kLargestSquaredDetail);
            target[x] = static_cast<int16_t>(std::min(32767, (detail * detail) >> 10));
        }
        spreadStatistics.Record(y, target, columns);
    };
    FRetinexStats stats;
    // stats of the illumination pyramid are the ones that feed SuggestedStrength later.
    RetinexPyramidOf(stats, centredStatistics.Stats(), L, *illumination.GetPixmap(), workArea, workWords, spreadRow);
    if (IsCancelled(cancel))
        return 0.0;

    RowStatistics rootStatistics(rows);
    // The two branches meet at 0, since sqrt(64 x 1024) = 256, so every divisor is at least 256
    // and never zero. For example, 1024 becomes about 1055.
    const RowHook rootRow = [&](int32_t y) {
        int16_t* row = MonoRow(V, y);
        for (int32_t x = 0; x < columns; ++x)
            row[x] = row[x] > 0 ? static_cast<int16_t>(std::sqrt((row[x] + 64.0) * 1024.0)) : int16_t{256};
        rootStatistics.Record(y, row, columns);
    };
    FRetinexStats spreadStats;
    // V is smoothed in place, and the final blend reads each fine pixel before it writes the same
    // pixel.
    RetinexPyramidOf(spreadStats, spreadStatistics.Stats(), V, V, workArea, workWords, rootRow);
    if (IsCancelled(cancel))
        return 0.0;

    const int32_t meanSpread = rootStatistics.Mean(minimum, maximum);
    // This equals sqrt(meanSpread x 1024). For example, a mean root of 1024 gives a normaliser of
    // 1024.
    const int32_t normaliser = static_cast<int32_t>(std::sqrt(meanSpread / 1024.0) * 1024.0);
    ForEachRow(rows, columns, cancel, [&](int32_t y) {
        const int16_t* luma = MonoRow(L, y);
        const int16_t* light = MonoRow(P, y);
        const int16_t* localSpread = MonoRow(V, y);
        int16_t* target = MonoRow(*output, y);
        for (int32_t x = 0; x < columns; ++x) {
            // The rows of V read here are the smoothed roots written by rootRow.
            const int32_t contrast = normaliser * (luma[x] - light[x]) / localSpread[x];
            target[x] = SaturateToInt16(static_cast<int64_t>(contrast) - luma[x]);
        }
    });
    if (IsCancelled(cancel))
        return 0.0;
    // Every pass has returned 0 on cancel, so a strength is returned only after the output is
    // complete.
    return SuggestedStrength(stats, exposureTime, aperture, iso);
}

// The table is indexed by signed values from -32768 to 32767. Positive indices get gains above
// unity and negative indices get their reciprocals, with both sides equal to unity at 0.
void MakeRetinexGainLUT(FLUT16& table, double strength, int unity)
{
    if (table.m_pTable == nullptr)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pGainLUT != NULL", 0, 0);
    if (table.m_iSize != 0x10000)
        AssertionFailed(FASSERT_SOURCE, __LINE__, "pGainLUT->GetSize() == 0x10000", 0, 0);
    const int16_t unityEntry = SaturateToInt16(unity);
    // A negative strength reverses the gains: the positive side falls towards u exp(k).
    const double k = 1.33 * strength;
    if (!std::isfinite(k) || k == 0.0) {
        std::fill_n(table.m_pTable, 0x10000, unityEntry);
        return;
    }
    auto entryOf = [](double value) { return SaturateToInt16(TruncateToInt(value)); };
    // The saturated entry at which the positive side stops changing.
    const int16_t limit = entryOf(unity * std::exp(k));
    // For example, strength 0.3 gives k = 0.399 and a scale of 1/844. At index 844, tanh is 0.76,
    // the gain is about 1.355, and with unity 4096 the entries are about 5551 and 3023.
    const double scale = 1.0 / (std::pow(std::abs(k) + 0.0625, 0.25) * 1024.0);
    table[0] = unityEntry;
    for (int32_t i = 1; i <= 32767; ++i) {
        // Once the positive side equals its limit, both sides repeat their previous entries, which
        // skips exp and tanh for the rest of the table.
        if (table[i - 1] == limit) {
            table[i] = table[i - 1];
            table[-i] = table[-(i - 1)];
            continue;
        }
        const double gain = std::exp(k * std::tanh(i * scale));
        table[i] = entryOf(unity * gain + 0.5);
        table[-i] = entryOf(unity / gain + 0.5);
    }
    // The loop stops at 32767, so the lowest index copies its neighbour.
    table[-32768] = table[-32767];
}
