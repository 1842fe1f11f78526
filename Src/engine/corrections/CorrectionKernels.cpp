/*
 * Corrects 48-bit RGB sensor rows in fixed point, and estimates per-row offsets from two column
 * ranges of an image. CorrectionProcessRow walks one row from left to right. Each pixel gets a
 * first-difference term against the previous input pixel, an optional periodic pattern term, a
 * ramp and offset subtraction, a polynomial colour correction and a gain interpolated along the
 * row by GainInterpolator. PolyCorrectionChooseForm picks the polynomial's cheapest equivalent
 * evaluator once per row. EstimateRowOffsets measures trimmed means in the two ranges for the
 * active rows and copies them into the margins, then filters them across rows with a median, a
 * two-pass smoother and, optionally, one shared pattern.
 */
#include "engine/corrections/CorrectionKernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kQ14Bits = 14;
// 1.0 in Q14 (16384); a product of two Q14 values is shifted right by kQ14Bits to stay Q14.
constexpr int64_t kQ14One = int64_t{1} << kQ14Bits;
// 1.0 in Q11, the scale of the row-offset measures: a pixel value v enters TrimmedRangeMean as
// 2048 * v.
constexpr double kQ11One = 2048.0;

// Working values are 16-bit; these bounds only stop calibration values far
// outside their range from overflowing the 64-bit products.
constexpr int64_t kPolyInputLimit = int64_t{1} << 18;
constexpr int64_t kCorrectedLimit = int64_t{1} << 20;
constexpr int64_t kGainLimit = int64_t{1} << 31;
// StoreCorrected holds every stored component to [-32768, 32000], so nothing above 32000 is ever
// written.
constexpr int64_t kOutputMax = 32000;
constexpr int64_t kOutputMin = -32768;

// Scales by 16384 and converts with TruncateToInt: 0.5 gives 8192 and 1.0 gives 16384.
int32_t ToQ14(double value)
{
    return TruncateToInt(value * 16384.0);
}

int64_t Limit(int64_t value, int64_t bound)
{
    return std::clamp(value, -bound, bound);
}

struct PolyInput {
    int64_t c[3];
};

// Clamping every input to ±2^18 keeps the cube term ((x * x) >> 14) * x well inside 64 bits.
PolyInput LimitedInput(int64_t r, int64_t g, int64_t b)
{
    return {{Limit(r, kPolyInputLimit), Limit(g, kPolyInputLimit), Limit(b, kPolyInputLimit)}};
}

// Evaluates all nine terms (three squares, three cross products, three cubes), each kept in the
// input's scale by a 14-bit shift, then adds their Q14-weighted sum to the input. Example: a red
// coefficient of 16384 on r² adds r * r / 16384 to red.
void ApplyFull(const PolyCorrection& record, const PolyInput& in, int64_t* out)
{
    const int64_t r = in.c[0], g = in.c[1], b = in.c[2];
    const int64_t r2 = (r * r) >> kQ14Bits, g2 = (g * g) >> kQ14Bits, b2 = (b * b) >> kQ14Bits;
    const int64_t terms[PolyCorrection::kTermCount] = {
        r2,
        g2,
        b2,
        (r * g) >> kQ14Bits,
        (r * b) >> kQ14Bits,
        (g * b) >> kQ14Bits,
        (r * r2) >> kQ14Bits,
        (g * g2) >> kQ14Bits,
        (b * b2) >> kQ14Bits,
    };
    for (int k = 0; k < 3; ++k) {
        int64_t sum = 0;
        for (int j = 0; j < PolyCorrection::kTermCount; ++j)
            sum += record.aiCoeff[k][j] * terms[j];
        out[k] = in.c[k] + (sum >> kQ14Bits);
    }
}

// Gives the same result as ApplyFull when only square coefficients are non-zero: it uses the first
// three terms of each row, the component's own square included.
void ApplySquares(const PolyCorrection& record, const PolyInput& in, int64_t* out)
{
    const int64_t squares[3] = {(in.c[0] * in.c[0]) >> kQ14Bits, (in.c[1] * in.c[1]) >> kQ14Bits,
                                (in.c[2] * in.c[2]) >> kQ14Bits};
    for (int k = 0; k < 3; ++k) {
        const int32_t* p = record.aiCoeff[k];
        out[k] = in.c[k] + ((p[0] * squares[0] + p[1] * squares[1] + p[2] * squares[2]) >> kQ14Bits);
    }
}

// Gives the same result as ApplyFull when only a component's own square and own cube are non-zero.
// Adding 16384 * x before the shift yields exactly x + (sum >> 14), as ApplyFull does.
void ApplyDiagonal(const PolyCorrection& record, const PolyInput& in, int64_t* out)
{
    for (int k = 0; k < 3; ++k) {
        const int64_t x = in.c[k];
        const int64_t square = (x * x) >> kQ14Bits;
        const int64_t cube = (x * square) >> kQ14Bits;
        out[k] = (record.aiOwnCube[k] * cube + record.aiOwnSquare[k] * square + kQ14One * x) >> kQ14Bits;
    }
}

void ApplyForm(PolyCorrectionForm form, const PolyCorrection& record, const PolyInput& in, int64_t* out)
{
    switch (form) {
    case PolyCorrectionForm::None:
        std::copy(in.c, in.c + 3, out);
        break;
    case PolyCorrectionForm::Diagonal:
        ApplyDiagonal(record, in, out);
        break;
    case PolyCorrectionForm::Squares:
        ApplySquares(record, in, out);
        break;
    case PolyCorrectionForm::Full:
        ApplyFull(record, in, out);
        break;
    }
}

FIntTriple ToIntTriple(const int64_t* v)
{
    auto toInt = [](int64_t x) { return static_cast<int>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); };
    return FIntTriple(toInt(v[0]), toInt(v[1]), toInt(v[2]));
}

void ApplyToTriple(PolyCorrectionForm form, const PolyCorrection& record, const FIntTriple& in, FIntTriple& out)
{
    int64_t result[3];
    ApplyForm(form, record, LimitedInput(in.r, in.g, in.b), result);
    out = ToIntTriple(result);
}

// ---- Gain along the row: a Q22 accumulator per component, stepped once per
// pixel and reloaded at every table interval.

class GainInterpolator {
public:
    // v is the number of table entries along the row (three floats each) and W is the row width,
    // so there are v - 1 intervals of W / (v - 1) pixels. The factors go into a Q22 scale (Q14
    // times 256), which gives the per-pixel increment 8 extra fraction bits. v must be at least 2;
    // CorrectionProcessRow ensures this.
    GainInterpolator(const float* gainRow, int32_t v, int32_t W, const FDoubleTriple& factors)
        : m_pRow(gainRow), m_iLastInterval(v - 2),
          m_fPixelsPerInterval(static_cast<float>(W) / static_cast<float>(v - 1))
    {
        for (int k = 0; k < 3; ++k)
            m_afScale[k] = static_cast<float>(factors[k] * 16384.0 * 256.0);
        Load(0);
    }

    // The Q14 gain of pixel i; pixels are visited in order.
    void Advance(int32_t i)
    {
        // Loads the next interval once pixel i reaches its boundary, and never leaves the last
        // interval (v - 2). Example: W = 100 and v = 5 give 25 pixels per interval, and pixel 25
        // loads interval 1.
        while (m_dBoundary <= i && m_iInterval < m_iLastInterval)
            Load(m_iInterval + 1);
    }
    // Drops the 8 extra bits to return Q14, clamped to ±2^31.
    int64_t Gain(int k) const { return Limit(m_aiAcc[k] >> 8, kGainLimit); }
    void Step()
    {
        for (int k = 0; k < 3; ++k)
            m_aiAcc[k] += m_aiInc[k];
    }

private:
    // The accumulator restarts from the table entry itself, so the rounding of the integer
    // increments never carries past one interval. Each boundary is the previous one plus one
    // interval, so intervals must be loaded in order from 0, as Advance does.
    void Load(int32_t interval)
    {
        m_iInterval = interval;
        const float* here = m_pRow + 3 * interval;
        const float* next = here + 3;
        for (int k = 0; k < 3; ++k) {
            m_aiAcc[k] = TruncateToInt(m_afScale[k] * here[k]);
            m_aiInc[k] = TruncateToInt(m_afScale[k] * (next[k] - here[k]) / m_fPixelsPerInterval);
        }
        m_dBoundary = interval == 0 ? static_cast<double>(m_fPixelsPerInterval) : m_dBoundary + m_fPixelsPerInterval;
    }

    const float* m_pRow;
    int32_t m_iLastInterval;
    float m_fPixelsPerInterval;
    float m_afScale[3] = {};
    int32_t m_iInterval = 0;
    double m_dBoundary = 0.0;
    int64_t m_aiAcc[3] = {};
    int64_t m_aiInc[3] = {};
};

int16_t StoreCorrected(int64_t value)
{
    return static_cast<int16_t>(std::clamp(value, kOutputMin, kOutputMax));
}

// The Q14 factors of the row kernel, every one set (zero-initialised first) so
// that no path through the pixel loop can read an unset factor.
struct RowTerms {
    int64_t d1[3] = {};
    int64_t d2[3] = {};
    int64_t ps[3] = {};
    int64_t po[3] = {};
    int64_t offset[3] = {};
    int64_t slope[3] = {};
    int64_t rampStart[3] = {}; // the ramp at column 0: centred on the row's middle
};

// The ramp equals ramp6[3 + k] at column W / 2 and changes by ramp6[k] over the row's width.
// Example: W = 100 and ramp6[k] = 1.0 give slope ToQ14(0.01), and the ramp starts 50 slopes below
// the centre value.
RowTerms MakeRowTerms(int32_t W, const FDoubleTriple& D1, const FDoubleTriple& D2, const FDoubleTriple& PS,
                      const FDoubleTriple& PO, const double* ramp6, const FDoubleTriple& offsets)
{
    RowTerms terms;
    for (int k = 0; k < 3; ++k) {
        terms.d1[k] = ToQ14(D1[k]);
        terms.d2[k] = ToQ14(D2[k]);
        terms.ps[k] = ToQ14(PS[k]);
        terms.po[k] = ToQ14(PO[k]);
        terms.offset[k] = ToQ14(offsets[k]);
        terms.slope[k] = ToQ14(ramp6[k] / W);
        terms.rampStart[k] = ToQ14(ramp6[3 + k]) - int64_t{W >> 1} * terms.slope[k];
    }
    return terms;
}

// ---- Row offsets

int64_t Component(const FPixelClass48SRGB& pixel, int k)
{
    return k == 0 ? pixel.r : (k == 1 ? pixel.g : pixel.b);
}

struct ShieldRange {
    int32_t first;
    int32_t last;
};

// The trimmed mean of one range of a row in pixel units: every column's
// filtered value minus the ramp level, the largest and smallest dropped.
FDoubleTriple TrimmedRangeMean(const FPixelClass48SRGB* row, ShieldRange range, const int64_t* K, const int64_t* level)
{
    FDoubleTriple mean;
    // A range is inclusive, so it has last - first + 1 columns, less the two that are dropped.
    // EstimateRowOffsets requires at least four columns, which leaves at least two.
    const double kept = static_cast<double>(range.last - range.first - 1) * kQ11One;
    for (int k = 0; k < 3; ++k) {
        int64_t sum = 0;
        int64_t lowest = int64_t{1} << 30;
        int64_t highest = -(int64_t{1} << 30);
        for (int32_t x = range.first; x <= range.last; ++x) {
            const int64_t value = Component(row[x], k);
            // Reads column x - 1, so range.first must be at least 1 (RangeInsideRow).
            const int64_t left = Component(row[x - 1], k);
            // The Q11 value, plus K times the difference to the left neighbour, minus the expected
            // ramp level.
            const int64_t q = 2048 * value + K[k] * (value - left) - level[k];
            sum += q;
            lowest = std::min(lowest, q);
            highest = std::max(highest, q);
        }
        mean[k] = static_cast<double>(sum - lowest - highest) / kept;
    }
    return mean;
}

// A range counts only when every component's mean is below 100; a negative mean of any size
// passes.
bool Usable(const FDoubleTriple& mean)
{
    return mean.r < 100 && mean.g < 100 && mean.b < 100;
}

// The two levels are the ramp at the row's ends: the centre ramp[3 + k] minus or plus half the
// span ramp[k], in Q11.
FDoubleTriple RowOffset(const FPixelClass48SRGB* row, ShieldRange left, ShieldRange right, const int64_t* K,
                        const double* ramp)
{
    int64_t leftLevel[3], rightLevel[3];
    for (int k = 0; k < 3; ++k) {
        const int64_t centre = TruncateToInt(ramp[3 + k] * kQ11One);
        const int64_t half = TruncateToInt(0.5 * ramp[k] * kQ11One);
        leftLevel[k] = centre - half;
        rightLevel[k] = centre + half;
    }
    const FDoubleTriple meanLeft = TrimmedRangeMean(row, left, K, leftLevel);
    const FDoubleTriple meanRight = TrimmedRangeMean(row, right, K, rightLevel);
    const bool leftUsable = Usable(meanLeft), rightUsable = Usable(meanRight);
    // When both ranges are usable, the right one weighs three times the left: right 8 and left 4
    // give 7.
    if (leftUsable && rightUsable) {
        FDoubleTriple both = meanRight * 3.0;
        both += meanLeft;
        return both / 4.0;
    }
    if (leftUsable)
        return meanLeft;
    if (rightUsable)
        return meanRight;
    // When neither range is usable, the row's offset is zero.
    return FDoubleTriple();
}

double Median3(double a, double b, double c)
{
    // Median of three values: 5, 1, 3 gives max(1, min(5, 3)) = 3.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Each inner row becomes the median of itself and its neighbours; the last
// row the mean of the last two, the first the mean of rows 1 and 3.
void MedianAcrossRows(FDoubleTriple* rows, int32_t H)
{
    // The medians read an unfiltered copy, so one row's result does not feed its neighbour's. Row
    // 0 reads rows 1 and 3 after filtering. Reading rows[3] needs H of at least 4, which
    // EstimateRowOffsets ensures by requiring an active height of at least 10.
    const std::vector<FDoubleTriple> before(rows, rows + H);
    for (int32_t i = 1; i < H - 1; ++i)
        for (int k = 0; k < 3; ++k)
            rows[i][k] = Median3(before[i - 1][k], before[i][k], before[i + 1][k]);
    for (int k = 0; k < 3; ++k) {
        rows[H - 1][k] = (before[H - 2][k] + before[H - 1][k]) / 2.0;
        rows[0][k] = (rows[1][k] + rows[3][k]) / 2.0;
    }
}

// A forward pass, then a backward pass around the mean, which leaves only the
// variation of the offsets from row to row, scaled by g.
void SmoothAcrossRows(FDoubleTriple* rows, int32_t H, double g, double s)
{
    // The step weight: s = 1 gives a ≈ 0.632 and s = 10 gives a ≈ 0.095, so a larger s smooths
    // more; s must be positive.
    const double a = 1.0 - std::exp(-1.0 / s);
    FDoubleTriple sum = rows[0];
    for (int32_t i = 1; i < H; ++i) {
        const FDoubleTriple step = (rows[i] - rows[i - 1]) * a;
        // Each row moves from the smoothed previous row by the fraction a of the gap between them.
        rows[i] = rows[i - 1];
        rows[i] += step;
        sum += rows[i];
    }
    const FDoubleTriple mean = sum / static_cast<double>(H);
    FDoubleTriple w = rows[H - 1];
    for (int32_t i = H - 1; i >= 0; --i) {
        w += ((rows[i] - mean) - w) * a;
        rows[i] = w * g;
    }
}

// One luminance-like pattern across the rows, fitted to each component by
// least squares.
void ShareOneRowPattern(FDoubleTriple* rows, int32_t H)
{
    // Example: rows whose three components are equal get that value as their pattern and factors
    // of 1, so they stay unchanged.
    std::vector<double> pattern(static_cast<size_t>(H));
    double energy = 0.0;
    FDoubleTriple correlation;
    for (int32_t i = 0; i < H; ++i) {
        // Green counts twice.
        pattern[i] = (rows[i].r + 2.0 * rows[i].g + rows[i].b) / 4.0;
        energy += pattern[i] * pattern[i];
        correlation += rows[i] * pattern[i];
    }
    // No pattern at all: every row is 0 whatever the factors.
    const FDoubleTriple factors = energy > 0 ? correlation / energy : FDoubleTriple();
    for (int32_t i = 0; i < H; ++i)
        rows[i] = factors * pattern[i];
}

// Column 0 is excluded because the measures read each column's left neighbour.
bool RangeInsideRow(ShieldRange range, int32_t W)
{
    return range.first >= 1 && range.last < W;
}

} // namespace

// ---- Polynomial

void PolyCorrectionFromMatrix(PolyCorrection& record, const float* matrix27)
{
    // matrix27 holds kTermCount coefficients per output component, row by row, each stored in Q14.
    // The own square and own cube are copied out for ApplyDiagonal.
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < PolyCorrection::kTermCount; ++j)
            record.aiCoeff[k][j] = ToQ14(matrix27[PolyCorrection::kTermCount * k + j]);
        record.aiOwnSquare[k] = record.aiCoeff[k][k];
        record.aiOwnCube[k] = record.aiCoeff[k][PolyCorrection::kFirstCubeTerm + k];
    }
}

// Picks the cheapest evaluator that matches Full for this record. No non-zero coefficient gives
// None; only own squares and own cubes give Diagonal; only squares give Squares. Anything else, or
// own cubes together with another component's square, gives Full.
PolyCorrectionForm PolyCorrectionChooseForm(const PolyCorrection& record)
{
    bool any = false, otherSquare = false, crossOrOtherCube = false, ownCube = false;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < PolyCorrection::kTermCount; ++j) {
            if (record.aiCoeff[k][j] == 0)
                continue;
            any = true;
            if (j < PolyCorrection::kFirstCrossTerm)
                otherSquare |= j != k;
            else if (j < PolyCorrection::kFirstCubeTerm || j != PolyCorrection::kFirstCubeTerm + k)
                crossOrOtherCube = true;
            else
                ownCube = true;
        }
    }
    if (!any)
        return PolyCorrectionForm::None;
    if (crossOrOtherCube || (ownCube && otherSquare))
        return PolyCorrectionForm::Full;
    return otherSquare ? PolyCorrectionForm::Squares : PolyCorrectionForm::Diagonal;
}

// These three evaluate the named form whatever the record holds.
void PolyCorrectionApply(const PolyCorrection& record, const FIntTriple& in, FIntTriple& out)
{
    ApplyToTriple(PolyCorrectionForm::Full, record, in, out);
}

void PolyCorrectionApplySquares(const PolyCorrection& record, const FIntTriple& in, FIntTriple& out)
{
    ApplyToTriple(PolyCorrectionForm::Squares, record, in, out);
}

void PolyCorrectionApplyDiagonal(const PolyCorrection& record, const FIntTriple& in, FIntTriple& out)
{
    ApplyToTriple(PolyCorrectionForm::Diagonal, record, in, out);
}

// Builds the record again on each call, adds 0.5 to each input before the integer conversion, and
// always uses the Full form.
void PolyCorrectionOnTriple(const float* matrix27, const FDoubleTriple& in, FDoubleTriple& out)
{
    PolyCorrection record;
    PolyCorrectionFromMatrix(record, matrix27);
    const FIntTriple rounded(FDoubleTriple(in.r + 0.5, in.g + 0.5, in.b + 0.5));
    FIntTriple result(0);
    PolyCorrectionApply(record, rounded, result);
    out = FDoubleTriple(result);
}

// ---- Ramp and gain records

void InterpolateRowRamp(double* out6, const double* firstAndLast12, int32_t y, int32_t H)
{
    // t runs from 0 at row 0 to 1 at row H - 1: the first six values are the ramp of the first row
    // and the next six that of the last row.
    const double t = H > 1 ? static_cast<double>(y) / (H - 1) : 0.0;
    for (int i = 0; i < 6; ++i)
        out6[i] = firstAndLast12[i] + t * (firstAndLast12[6 + i] - firstAndLast12[i]);
}

void InterpolateGainRow(const CamdataRGBTable& table, int32_t y, int32_t H, float* out)
{
    const double lastRow = table.m_iRows - 1.0;
    // c is row y's position among the table's rows. Example: a 3-row table and H = 11; y = 2 gives
    // c = 0.4, so out is 0.6 of row 0 plus 0.4 of row 1; y = 5 gives c = 1, and both pointers meet
    // at row 1.
    const double c = H > 1 ? std::clamp(static_cast<double>(y) / (H - 1) * lastRow, 0.0, lastRow) : 0.0;
    const double d = std::floor(c);
    const double fraction = c - d; // in double precision: the product is rounded once
    // out must hold 3 * m_iColumns floats.
    const size_t rowFloats = size_t{3} * table.m_iColumns;
    const float* below = table.m_pTable + static_cast<size_t>(d) * rowFloats;
    const float* above = table.m_pTable + static_cast<size_t>(std::ceil(c)) * rowFloats;
    for (size_t i = 0; i < rowFloats; ++i)
        out[i] = below[i] + static_cast<float>(fraction * (above[i] - below[i]));
}

// ---- The row kernel

void CorrectionProcessRow(FPixelClass48SRGB* row, int32_t W, const FDoubleTriple& D1, const FDoubleTriple& D2,
                          const FDoubleTriple& PS, const FDoubleTriple& PO, int32_t u, const double* ramp6,
                          const FDoubleTriple& offsets, const float* polyMatrix27, const float* gainRow, int32_t v,
                          const FDoubleTriple& gainFactors)
{
    if (W < 1)
        return;
    // A missing or one-entry gain row is a constant gain over two entries.
    float constantGain[6] = {1, 1, 1, 1, 1, 1};
    // A null row gives a gain of 1; a single entry is repeated so that the interpolator sees two
    // equal entries.
    if (gainRow == nullptr || v < 2) {
        if (gainRow != nullptr && v == 1)
            for (int i = 0; i < 6; ++i)
                constantGain[i] = gainRow[i % 3];
        gainRow = constantGain;
        v = 2;
    }

    const RowTerms terms = MakeRowTerms(W, D1, D2, PS, PO, ramp6, offsets);
    int64_t ramp[3] = {terms.rampStart[0], terms.rampStart[1], terms.rampStart[2]};
    // Skipping the squared term when every d2 is zero changes no result, because the term would be
    // zero anyway.
    const bool squareDifferences = terms.d2[0] != 0 || terms.d2[1] != 0 || terms.d2[2] != 0;

    PolyCorrection poly;
    PolyCorrectionFromMatrix(poly, polyMatrix27);
    const PolyCorrectionForm form = PolyCorrectionChooseForm(poly);
    GainInterpolator gain(gainRow, v, W, gainFactors);

    // With u > 1, columns 0, u, 2u and so on are pattern columns; a u of 0 or 1 adds no pattern
    // term.
    const bool periodic = u > 1;
    int32_t columnInPeriod = 0;
    // The first pixel is its own predecessor, so its difference is zero.
    int64_t previous[3] = {row[0].r, row[0].g, row[0].b};
    for (int32_t i = 0; i < W; ++i) {
        gain.Advance(i);
        const int64_t input[3] = {row[i].r, row[i].g, row[i].b};
        const bool patternColumn = periodic && columnInPeriod == 0;
        int64_t corrected[3];
        for (int k = 0; k < 3; ++k) {
            // The difference is taken to the previous input pixel, not to its corrected value:
            // input is copied before the row is overwritten.
            const int64_t difference = input[k] - previous[k];
            int64_t a = input[k] * kQ14One + difference * terms.d1[k];
            if (squareDifferences)
                a += ((difference * difference) >> kQ14Bits) * terms.d2[k];
            if (patternColumn)
                a += terms.ps[k] * previous[k] + terms.po[k];
            // Example: input 1000 with d1 = 0 and no ramp, offset or pattern gives a = 16384000
            // and corrected = 1000.
            corrected[k] = (a - ramp[k] - terms.offset[k]) >> kQ14Bits;
            ramp[k] += terms.slope[k];
        }
        int64_t polished[3];
        ApplyForm(form, poly, LimitedInput(corrected[0], corrected[1], corrected[2]), polished);
        // The gain multiplies in Q14, so a gain of 1.0 (16384) keeps the polished value, which is
        // limited before and held to the stored range after.
        row[i].r = StoreCorrected((Limit(polished[0], kCorrectedLimit) * gain.Gain(0)) >> kQ14Bits);
        row[i].g = StoreCorrected((Limit(polished[1], kCorrectedLimit) * gain.Gain(1)) >> kQ14Bits);
        row[i].b = StoreCorrected((Limit(polished[2], kCorrectedLimit) * gain.Gain(2)) >> kQ14Bits);
        gain.Step();
        std::copy(input, input + 3, previous);
        if (periodic && ++columnInPeriod == u)
            columnInPeriod = 0;
    }
}

// ---- Row offsets

void EstimateRowOffsets(FDoubleTriple* rowOffsets, const FPixmap* image, int32_t H, int32_t c0, int32_t c1, int32_t c2,
                        int32_t c3, const FDoubleTriple& D1, const double* ramps12, double g, double s,
                        const FIntRect& activeArea, bool colorAverage)
{
    // rowOffsets must hold H entries; every early return below leaves all of them zero.
    if (H <= 0)
        return;
    std::fill(rowOffsets, rowOffsets + H, FDoubleTriple());
    const ShieldRange left{c0, c1}, right{c2, c3};
    const int32_t top = activeArea.top, bottom = activeArea.bottom;
    // 64-bit differences: the columns and rows are camera data.
    if (int64_t{c1} - c0 < 3 || int64_t{c3} - c2 < 3 || activeArea.Height() < 10 || !(g > 0) || !std::isfinite(g) ||
        !(s > 0))
        return;
    // The image must have at least H rows, and the active rows [top, bottom) must lie within them.
    if (image == nullptr || image->GetPixelType() != FPixmap::PIXEL_48S_RGB || H > image->m_iRows || top < 0 ||
        bottom > H || !RangeInsideRow(left, image->m_iColumns) || !RangeInsideRow(right, image->m_iColumns))
        return;

    const auto* pixels = static_cast<const FPixmapTemplate<FPixelClass48SRGB>*>(image);
    int64_t K[3];
    for (int k = 0; k < 3; ++k)
        K[k] = TruncateToInt(D1[k] * kQ11One);
    // Only the active rows are measured: the margins copy them below.
    for (int32_t y = top; y < bottom; ++y) {
        double ramp[6];
        InterpolateRowRamp(ramp, ramps12, y, H);
        rowOffsets[y] = RowOffset(pixels->GetRow(y), left, right, K, ramp);
    }
    // Margins wider than the active area repeat its outermost rows.
    for (int32_t i = 0; i < top; ++i)
        rowOffsets[i] = rowOffsets[std::min(top + i, bottom - 1)];
    for (int32_t j = 0; j < H - bottom; ++j)
        rowOffsets[bottom + j] = rowOffsets[std::max(2 * bottom - H + j, top)];

    // The median runs first, so a single outlying row is replaced before the smoother could spread
    // it to its neighbours.
    MedianAcrossRows(rowOffsets, H);
    SmoothAcrossRows(rowOffsets, H, g, s);
    if (colorAverage)
        ShareOneRowPattern(rowOffsets, H);
}
