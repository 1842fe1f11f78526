#include "toolkit/pictures/DecodedPicture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

std::atomic<std::uint64_t> g_MaxPictureBytes{std::uint64_t{1} << 30};

// Weights in 1/2^14; an axis shrunk more than 256 times spreads each output
// position over more than 512 source samples, whose shares of 2^14 come to a
// few units each (past 16,384 samples to less than one): rounded, they would
// lose the tent's shape. Such an axis weighs in 1/2^22, which keeps the result
// within a level of the exact one up to a ratio of a million, and a sum of
// 255 * 2^22 within 32 bits.
constexpr int kWeightBits = 14;
constexpr double kFineWeightsRatio = 256;
constexpr int kFineWeightBits = 22;

// The taps of a separable resampling along one axis, weights in 1/2^bits:
// output position i takes count[i] source samples from first[i] on, with the
// weights from weights[offset[i]] on.
struct AxisTaps {
    std::vector<int> first, count, offset;
    std::vector<std::uint32_t> weights;
    int widest = 1;
    int bits = kWeightBits;
};

// Appends the shares (adding up to 1) as weights in 1/2^bits that add up to
// exactly 2^bits, so that flat areas stay flat: each rounded to the nearest,
// and the rounding's remainder given to the largest tap where it takes no
// more than that tap's own weight, up or down. A larger remainder (thousands
// of taps, each rounded the same way) is spread a unit a tap over the taps
// the rounding moved most the other way, so that no weight falls below zero
// and no sum of weighted pixels wraps.
void AppendWeights(const std::vector<double>& shares, int bits, std::vector<std::uint32_t>& weights)
{
    const std::int64_t whole = std::int64_t{1} << bits;
    const size_t begin = weights.size();
    std::int64_t given = 0;
    for (double share : shares) {
        const std::int64_t rounded = std::llround(share * static_cast<double>(whole));
        weights.push_back(static_cast<std::uint32_t>(rounded));
        given += rounded;
    }
    const std::int64_t remainder = whole - given;
    const auto taps = weights.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto largest = std::max_element(taps, weights.end());
    if (std::abs(remainder) <= std::int64_t{*largest}) {
        *largest = static_cast<std::uint32_t>(std::int64_t{*largest} + remainder);
        return;
    }
    // Each tap's rounding error; a unit more for those rounded down the
    // most, or a unit less for those rounded up the most.
    std::vector<std::pair<double, size_t>> errors(shares.size());
    for (size_t k = 0; k < shares.size(); ++k)
        errors[k] = {static_cast<double>(taps[static_cast<std::ptrdiff_t>(k)]) - shares[k] * static_cast<double>(whole),
                     k};
    const auto moved = static_cast<std::ptrdiff_t>(std::abs(remainder));
    if (remainder > 0) {
        std::nth_element(errors.begin(), errors.begin() + moved - 1, errors.end());
    } else {
        std::nth_element(errors.begin(), errors.begin() + moved - 1, errors.end(), std::greater<>());
    }
    for (std::ptrdiff_t n = 0; n < moved; ++n) {
        std::uint32_t& weight = taps[static_cast<std::ptrdiff_t>(errors[static_cast<size_t>(n)].second)];
        weight = remainder > 0 ? weight + 1 : weight - 1;
    }
}

AxisTaps MakeTaps(int sourceSize, int targetSize)
{
    AxisTaps taps;
    taps.first.resize(static_cast<size_t>(targetSize));
    taps.count.resize(static_cast<size_t>(targetSize));
    taps.offset.resize(static_cast<size_t>(targetSize));
    const double scale = double(sourceSize) / targetSize;
    const double support = std::max(1.0, scale); // tent of the footprint when shrinking
    taps.bits = scale > kFineWeightsRatio ? kFineWeightBits : kWeightBits;
    std::vector<double> w;
    for (int i = 0; i < targetSize; ++i) {
        const auto at = static_cast<size_t>(i);
        const double centre = (i + 0.5) * scale - 0.5;
        const int first = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
        const int last = std::min(sourceSize - 1, static_cast<int>(std::ceil(centre + support)) - 1);
        w.clear();
        double sum = 0;
        for (int s = first; s <= last; ++s) {
            const double weight = std::max(0.0, 1.0 - std::abs(s - centre) / support);
            w.push_back(weight);
            sum += weight;
        }
        taps.offset[at] = static_cast<int>(taps.weights.size());
        if (sum <= 0) { // a footprint between two samples: take the nearest
            taps.first[at] = std::clamp(static_cast<int>(std::lround(centre)), 0, sourceSize - 1);
            taps.count[at] = 1;
            taps.weights.push_back(1u << taps.bits);
            continue;
        }
        taps.first[at] = first;
        taps.count[at] = static_cast<int>(w.size());
        taps.widest = std::max(taps.widest, taps.count[at]);
        for (double& weight : w)
            weight /= sum;
        AppendWeights(w, taps.bits, taps.weights);
    }
    return taps;
}

inline BYTE Normalise(std::uint32_t value, int bits)
{
    value = (value + (1u << (bits - 1))) >> bits;
    return static_cast<BYTE>(value > 255 ? 255 : value);
}

// One source row resampled across into `out`: three channels an output pixel,
// each 0-255. The sums are unsigned: the weights are never negative and add
// up to 2^bits (at most 2^22), so a sum stays below 2^30.
void ResampleRowAcross(const BYTE* in, const AxisTaps& across, int width, std::uint32_t* out)
{
    const int* first = across.first.data();
    const int* count = across.count.data();
    const int* offset = across.offset.data();
    const std::uint32_t* weights = across.weights.data();
    const int bits = across.bits;
    for (int x = 0; x < width; ++x) {
        const BYTE* p = in + std::ptrdiff_t{first[x]} * 4;
        const std::uint32_t* w = weights + offset[x];
        std::uint32_t b = 0, g = 0, r = 0;
        for (int k = count[x]; k > 0; --k, p += 4, ++w) {
            b += p[0] * *w;
            g += p[1] * *w;
            r += p[2] * *w;
        }
        out[0] = Normalise(b, bits);
        out[1] = Normalise(g, bits);
        out[2] = Normalise(r, bits);
        out += 3;
    }
}

} // namespace

std::uint64_t GetMaxPictureBytes()
{
    return g_MaxPictureBytes.load();
}
void SetMaxPictureBytes(std::uint64_t bytes)
{
    g_MaxPictureBytes.store(bytes);
}

DecodedPicture AllocatePicture(std::int64_t width, std::int64_t height)
{
    DecodedPicture picture;
    if (width <= 0 || height <= 0 || width > std::numeric_limits<std::int32_t>::max() ||
        height > std::numeric_limits<std::int32_t>::max()) {
        return picture;
    }
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (bytes > GetMaxPictureBytes() || bytes > std::numeric_limits<DWORD>::max()) {
        return picture;
    }
    picture.bits.reset(NewDibBits(static_cast<std::size_t>(bytes)));
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    return picture;
}

DecodedPicture AllocatePictureIn(PictureBlock* reuse, std::int64_t width, std::int64_t height)
{
    if (!reuse || !reuse->bits || width <= 0 || height <= 0 ||
        std::uint64_t(width) * std::uint64_t(height) * 4 > reuse->bytes) {
        return AllocatePicture(width, height);
    }
    DecodedPicture picture;
    picture.bits = std::move(reuse->bits);
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    reuse->bytes = 0;
    return picture;
}

void ReturnPictureBlock(PictureBlock& reuse, DecodedPicture picture)
{
    if (picture && picture.ByteSize() >= reuse.bytes) {
        reuse.bytes = picture.ByteSize();
        reuse.bits = std::move(picture.bits);
    }
}

DecodedPicture ResamplePicture(const DecodedPicture& source, int width, int height)
{
    if (!source) {
        return {};
    }
    if (width == source.width && height == source.height) {
        DecodedPicture copy = AllocatePicture(width, height);
        if (copy) {
            std::memcpy(copy.bits.get(), source.bits.get(), source.ByteSize());
        }
        return copy;
    }
    DecodedPicture target = AllocatePicture(width, height);
    if (!target) {
        return target;
    }
    const AxisTaps across = MakeTaps(source.width, width);
    const AxisTaps down = MakeTaps(source.height, height);
    // Source rows resampled across, kept in a ring as long as the vertical taps
    // need them: each is resampled once, and memory stays at one tap window.
    const auto window = static_cast<size_t>(down.widest);
    const size_t rowInts = static_cast<size_t>(width) * 3;
    std::vector<std::uint32_t> ring(window * rowInts);
    std::vector<int> held(window, -1);
    std::vector<const std::uint32_t*> rows(window);
    for (int y = 0; y < height; ++y) {
        const auto at = static_cast<size_t>(y);
        const int taps = down.count[at];
        const std::uint32_t* weights = down.weights.data() + down.offset[at];
        for (int k = 0; k < taps; ++k) {
            const int sourceRow = down.first[at] + k;
            const size_t slot = static_cast<size_t>(sourceRow) % window;
            std::uint32_t* row = ring.data() + slot * rowInts;
            if (held[slot] != sourceRow) {
                ResampleRowAcross(source.Row(sourceRow), across, width, row);
                held[slot] = sourceRow;
            }
            rows[static_cast<size_t>(k)] = row;
        }
        BYTE* out = target.Row(y);
        for (size_t i = 0; i < rowInts; i += 3, out += 4) {
            std::uint32_t b = 0, g = 0, r = 0;
            for (int k = 0; k < taps; ++k) {
                const std::uint32_t* p = rows[static_cast<size_t>(k)] + i;
                b += p[0] * weights[k];
                g += p[1] * weights[k];
                r += p[2] * weights[k];
            }
            out[0] = Normalise(b, down.bits);
            out[1] = Normalise(g, down.bits);
            out[2] = Normalise(r, down.bits);
            out[3] = 0xFF;
        }
    }
    return target;
}

DecodedPicture ResamplePictureBilinear(const DecodedPicture& source, int width, int height)
{
    if (!source) {
        return {};
    }
    DecodedPicture target = AllocatePicture(width, height);
    if (!target) {
        return target;
    }
    // Each target column (row) samples between a source column (row) and the
    // next, the next weighing weight / 256; pixel centres are lined up.
    struct Sample {
        int first, second, weight;
    };
    const auto samples = [](int sourceSize, int targetSize) {
        std::vector<Sample> all(static_cast<size_t>(targetSize));
        const double scale = double(sourceSize) / targetSize;
        for (int i = 0; i < targetSize; ++i) {
            const double at = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(sourceSize - 1));
            const int first = static_cast<int>(at);
            all[static_cast<size_t>(i)] = {first, std::min(first + 1, sourceSize - 1),
                                           static_cast<int>(std::lround((at - first) * 256))};
        }
        return all;
    };
    const std::vector<Sample> across = samples(source.width, width);
    const std::vector<Sample> down = samples(source.height, height);
    for (int y = 0; y < height; ++y) {
        const Sample& row = down[static_cast<size_t>(y)];
        const BYTE* upper = source.Row(row.first);
        const BYTE* lower = source.Row(row.second);
        BYTE* out = target.Row(y);
        for (int x = 0; x < width; ++x, out += 4) {
            const Sample& column = across[static_cast<size_t>(x)];
            const BYTE* a = upper + 4 * column.first;
            const BYTE* b = upper + 4 * column.second;
            const BYTE* c = lower + 4 * column.first;
            const BYTE* d = lower + 4 * column.second;
            for (int k = 0; k < 3; ++k) {
                const int top = a[k] * (256 - column.weight) + b[k] * column.weight;
                const int bottom = c[k] * (256 - column.weight) + d[k] * column.weight;
                out[k] = static_cast<BYTE>((top * (256 - row.weight) + bottom * row.weight + 32768) >> 16);
            }
            out[3] = 0xFF;
        }
    }
    return target;
}

bool RotateFlipExchangesSize(int rotateFlipType)
{
    return rotateFlipType == 1 || rotateFlipType == 3 || rotateFlipType == 5 || rotateFlipType == 7;
}

DecodedPicture RotateFlipPicture(const DecodedPicture& source, int rotateFlipType)
{
    if (!source || rotateFlipType < 0 || rotateFlipType > 7) {
        return {};
    }
    const int w = source.width, h = source.height;
    const bool exchange = RotateFlipExchangesSize(rotateFlipType);
    DecodedPicture target = AllocatePicture(exchange ? h : w, exchange ? w : h);
    if (!target) {
        return target;
    }
    // The source pixel (column, row from the top) shown at target (x, y).
    auto sourceOf = [&](int x, int y, int& sx, int& sy) {
        switch (rotateFlipType) {
        case 0:
            sx = x, sy = y;
            break;
        case 1:
            sx = y, sy = h - 1 - x;
            break;
        case 2:
            sx = w - 1 - x, sy = h - 1 - y;
            break;
        case 3:
            sx = w - 1 - y, sy = x;
            break;
        case 4:
            sx = w - 1 - x, sy = y;
            break;
        case 5:
            sx = y, sy = x;
            break;
        case 6:
            sx = x, sy = h - 1 - y;
            break;
        default:
            sx = w - 1 - y, sy = h - 1 - x;
            break;
        }
    };
    // In tiles, so that the column walks of the quarter turns stay in the cache.
    constexpr int kTile = 64;
    for (int ty = 0; ty < target.height; ty += kTile) {
        for (int tx = 0; tx < target.width; tx += kTile) {
            const int yEnd = std::min(target.height, ty + kTile);
            const int xEnd = std::min(target.width, tx + kTile);
            for (int y = ty; y < yEnd; ++y) {
                std::uint32_t* out = reinterpret_cast<std::uint32_t*>(target.Row(y));
                for (int x = tx; x < xEnd; ++x) {
                    int sx, sy;
                    sourceOf(x, y, sx, sy);
                    std::memcpy(&out[x], source.Row(sy) + std::int64_t{sx} * 4, 4);
                }
            }
        }
    }
    return target;
}

int RotateFlipTypeOfOrientation(int orientation)
{
    static constexpr int kTypes[9] = {0, 0, 4, 2, 6, 5, 1, 7, 3};
    return orientation >= 1 && orientation <= 8 ? kTypes[orientation] : 0;
}
