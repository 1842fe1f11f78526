/*
 * Converts 24- and 32-bit pictures between two ICC profiles with Little CMS, and builds
 * clip-warning pictures that repaint a shown picture wherever the tested picture's channels pass a
 * threshold. Both work only over the rows that a record's block really holds (HeldRows), not over
 * the header's height alone. Both hand back a new record that the caller owns. Profiles and
 * transforms sit in unique_ptr wrappers, so any early return closes what was already opened.
 */
#include "toolkit/pictures/PictureColor.h"

#include "toolkit/pictures/PictureFileBytes.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// 16 MiB (16 << 20 bytes). ReadWholeFile refuses larger profile files before reading any of their
// bytes.
constexpr std::uint64_t kMaxProfileBytes = 16u << 20;
// The warning picture is made in bands of rows, a stop looked at between them.
constexpr int kWarningBandRows = 64;

// These deleters let unique_ptr close lcms handles, so each early return in TransformDibColor
// frees the profiles and the transform.
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// Null when the file cannot be read, is over the size limit or is empty, or when lcms cannot parse
// the bytes as a profile.
ProfilePtr OpenProfile(const FString& path)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, kMaxProfileBytes) || bytes.empty()) {
        return nullptr;
    }
    return ProfilePtr(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// Only 24- and 32-bit pixels have the three channel bytes, in blue, green, red order, that both
// functions below address. Other depths are refused.
bool IsColourPicture(const CET_Dib& dib)
{
    return dib.GetBitCount() == 24 || dib.GetBitCount() == 32;
}

// Rows of the record that its block really holds.
int HeldRows(const CET_Dib& dib)
{
    // Example: a stride of 300 bytes, a block of 30000 bytes and a header height of 120 give
    // min(120, 100) = 100 rows. A stride that is not positive gives 0, so no row is touched.
    const std::int64_t stride = DibRowBytes(dib.GetWidth(), dib.GetBitCount());
    return stride > 0 ? static_cast<int>(std::min<std::int64_t>(dib.GetHeight(), std::int64_t{dib.size} / stride)) : 0;
}

// True when the channels that mode selects pass limit. With above set it tests the high side,
// otherwise the low side. Example with CLIPWARN_ALL, limit 250 and above: channels (251, 252, 255)
// warn, and (251, 240, 255) do not.
bool Warns(int mode, const BYTE* p, BYTE limit, bool above)
{
    // A channel at the end of its range is clipped whatever the threshold: no
    // value lies above 255 or below 0, so thresholds at the ends (the ones the
    // program starts with) would otherwise never mark a clipped pixel.
    auto past = [&](BYTE v) { return above ? v > limit || v == 255 : v < limit || v == 0; };
    const bool b = past(p[0]), g = past(p[1]), r = past(p[2]);
    // Any mode outside the named ones falls to the blue test here. MakeClipWarningDib calls this
    // only for modes in range.
    switch (mode) {
    case CLIPWARN_ALL:
        return r && g && b;
    case CLIPWARN_ANY:
        return r || g || b;
    case CLIPWARN_RED:
        return r;
    case CLIPWARN_GREEN:
        return g;
    default:
        return b;
    }
}

// Writes the colour in the pixels' blue, green, red byte order. A fourth byte, where there is one,
// keeps its value.
void Paint(BYTE* p, COLORREF colour)
{
    p[0] = GetBValue(colour);
    p[1] = GetGValue(colour);
    p[2] = GetRValue(colour);
}

} // namespace

CET_Dib* TransformDibColor(const CET_Dib* picture, const FString& sourceProfilePath,
                           const FString& destinationProfilePath)
{
    if (!picture || !IsColourPicture(*picture)) {
        return nullptr;
    }
    const ProfilePtr source = OpenProfile(sourceProfilePath);
    const ProfilePtr destination = OpenProfile(destinationProfilePath);
    if (!source || !destination) {
        return nullptr;
    }
    // 32-bit pixels are treated as BGRA, so cmsFLAGS_COPY_ALPHA carries the fourth byte over
    // unchanged; 24-bit pixels are BGR. Using the same format on both sides lets one stride serve
    // input and output.
    const bool quads = picture->GetBitCount() == 32;
    const cmsUInt32Number format = quads ? TYPE_BGRA_8 : TYPE_BGR_8;
    const TransformPtr transform(cmsCreateTransform(source.get(), format, destination.get(), format, INTENT_PERCEPTUAL,
                                                    cmsFLAGS_HIGHRESPRECALC | (quads ? cmsFLAGS_COPY_ALPHA : 0)));
    if (!transform) {
        return nullptr;
    }
    // CopyFrom gives the new record its header and block. The transform then writes the converted
    // rows into copy->bits using the picture's stride.
    auto copy = std::make_unique<CET_Dib>();
    copy->CopyFrom(picture);
    const cmsUInt32Number stride =
        static_cast<cmsUInt32Number>(DibRowBytes(picture->GetWidth(), picture->GetBitCount()));
    // One call converts every held row. Each row is width pixels long, and rows are stride bytes
    // apart on both sides. The two plane strides are 0 because the formats are interleaved, not
    // planar.
    cmsDoTransformLineStride(transform.get(), picture->bits, copy->bits,
                             static_cast<cmsUInt32Number>(picture->GetWidth()),
                             static_cast<cmsUInt32Number>(HeldRows(*picture)), stride, stride, 0, 0);
    return copy.release();
}

CET_Dib* MakeClipWarningDib(const CET_Dib* picture, const CET_Dib* base, int mode, BYTE high, BYTE low,
                            COLORREF highColour, COLORREF lowColour)
{
    // A default-constructed stop_token can never be asked to stop, so this overload always runs to
    // the end.
    return MakeClipWarningDib(picture, base, mode, high, low, highColour, lowColour, std::stop_token());
}

CET_Dib* MakeClipWarningDib(const CET_Dib* picture, const CET_Dib* base, int mode, BYTE high, BYTE low,
                            COLORREF highColour, COLORREF lowColour, std::stop_token stop)
{
    if (!picture || !IsColourPicture(*picture)) {
        return nullptr;
    }
    // The base is repainted pixel for pixel from the picture's tests, and its block is indexed
    // with the picture's stride. Its width, height and depth must therefore match.
    if (base && (base->GetWidth() != picture->GetWidth() || base->GetHeight() != picture->GetHeight() ||
                 base->GetBitCount() != picture->GetBitCount())) {
        return nullptr;
    }
    // shown supplies what the result looks like; picture is only tested, never copied.
    const CET_Dib& shown = base ? *base : *picture;
    auto copy = std::make_unique<CET_Dib>();
    // The record is first set with shown's header and no bits, then given a new block of
    // shown.size bytes. The bands below fill that block.
    copy->Set(shown.header, nullptr, 0);
    copy->bits = NewDibBits(shown.size);
    copy->size = shown.size;
    // An out-of-range mode leaves warns false, so each band is only copied and the result equals
    // shown.
    const bool warns = mode >= CLIPWARN_ALL && mode <= CLIPWARN_BLUE;
    const int bpp = picture->GetBitCount() / 8;
    const std::int64_t stride = DibRowBytes(picture->GetWidth(), picture->GetBitCount());
    // Only rows present in both blocks are worked on. Example: 150 such rows run as the bands
    // 0-63, 64-127 and 128-149.
    const int rows = std::min(HeldRows(*picture), HeldRows(shown));
    for (int top = 0; top < rows; top += kWarningBandRows) {
        // A stop between bands drops the partly made copy, which unique_ptr frees, and returns
        // null.
        if (stop.stop_requested())
            return nullptr;
        const int bottom = std::min(rows, top + kWarningBandRows);
        // Each band is first copied from shown, and then its warned pixels are repainted.
        std::memcpy(copy->bits + top * stride, shown.bits + top * stride,
                    static_cast<std::size_t>((bottom - top) * stride));
        for (int y = top; warns && y < bottom; ++y) {
            const BYTE* in = picture->bits + y * stride;
            BYTE* out = copy->bits + y * stride;
            for (int x = 0; x < picture->GetWidth(); ++x, in += bpp, out += bpp) {
                // The high test runs first. A pixel that passes both tests therefore takes
                // highColour, for example with mode ANY, one channel at 255 and another at 0.
                if (Warns(mode, in, high, true)) {
                    Paint(out, highColour);
                } else if (Warns(mode, in, low, false)) {
                    Paint(out, lowColour);
                }
            }
        }
    }
    // The block's bytes beyond the rows both pictures hold, as they are.
    const std::size_t copied = static_cast<std::size_t>(rows * stride);
    if (shown.size > copied)
        std::memcpy(copy->bits + copied, shown.bits + copied, shown.size - copied);
    return copy.release();
}
