// The drawing half of CET_Calc: it needs device contexts, so it lives in the
// toolkit's windowed library; the rectangle helpers stay free of windows.

#include "platform/afx/AfxDC.h"
#include "toolkit/drawing/OffscreenPaint.h"
#include "toolkit/pictures/CET_Calc.h"
#include "toolkit/pictures/CET_Dib.h"
#include "toolkit/pictures/CET_PictCalc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The number of picture rows one StretchDIBits call draws when drawing in bands.
constexpr int kBandRows = 240;

int Abs(int v)
{
    return v < 0 ? -v : v;
}

} // namespace

void CET_Calc::DrawDibToDC(CDC* dc, BITMAPINFO* header, BYTE* bits, RECT target, bool fitWhole, bool turn, bool inBands)
{
    if (!dc || !header || !bits)
        return;
    BITMAPINFOHEADER& h = header->bmiHeader;
    // The caller's header is edited while a turned picture is drawn. This copy restores it
    // afterwards, on every path that gets past the rotation.
    const BITMAPINFOHEADER saved = h;
    BYTE* pixels = bits;
    BYTE* turned = nullptr;
    if (turn) {
        // If rotation fails, nothing is drawn and the header is still untouched.
        turned = CET_PictCalc::RotateDibBits90(bits, h.biWidth, Abs(h.biHeight), h.biBitCount);
        if (!turned)
            return;
        pixels = turned;
        // Width and height exchange; the row order (the height's sign) stays.
        h.biWidth = Abs(saved.biHeight);
        h.biHeight = saved.biHeight < 0 ? -saved.biWidth : saved.biWidth;
    }
    const RECT picture{0, 0, h.biWidth, Abs(h.biHeight)};
    RECT source = picture;
    RECT destination = target;
    // With fitWhole, the whole picture goes into a destination that FitRectInRect derives from the
    // target. Otherwise the full target is drawn from a source rectangle that GetAspectCropRect
    // picks.
    if (fitWhole) {
        destination = FitRectInRect(target, picture);
    } else {
        source = GetAspectCropRect(target, picture, nullptr);
    }
    if (inBands) {
        StretchDibInBands(dc, destination, header, pixels, source);
    } else {
        ::StretchDIBits(dc->m_hDC, destination.left, destination.top, destination.right - destination.left,
                        destination.bottom - destination.top, source.left, source.top, source.right - source.left,
                        source.bottom - source.top, pixels, header, DIB_RGB_COLORS, SRCCOPY);
    }
    // GDI's batch is flushed before the header is restored and the turned bits are freed, so
    // pending drawing still reads them intact.
    GdiFlush();
    h = saved;
    DeleteDibBits(turned);
}

void CET_Calc::StretchDibInBands(CDC* dc, RECT target, BITMAPINFO* header, BYTE* bits, RECT source)
{
    if (!dc || !header || !bits)
        return;
    BITMAPINFOHEADER& h = header->bmiHeader;
    const RECT picture{0, 0, h.biWidth, Abs(h.biHeight)};
    // An empty or inverted source means the whole picture.
    if (source.right <= source.left || source.bottom <= source.top)
        source = picture;
    // Bands are read from the caller's memory: never beyond the picture.
    IntersectRect(&source, &source, &picture);
    if (IsRectEmpty(&source))
        return;
    const int srcWidth = source.right - source.left;
    const int srcHeight = source.bottom - source.top;
    const int dstWidth = target.right - target.left;
    const int dstHeight = target.bottom - target.top;
    // Memory offsets below assume the bottom row comes first, which holds only when biHeight is
    // positive.
    if (h.biHeight < 0) {
        // Bands count from the bottom row in memory; a top-down picture draws whole.
        ::StretchDIBits(dc->m_hDC, target.left, target.top, dstWidth, dstHeight, source.left, source.top, srcWidth,
                        srcHeight, bits, header, DIB_RGB_COLORS, SRCCOPY);
        GdiFlush();
        return;
    }
    const BITMAPINFOHEADER saved = h;
    const std::int64_t rowBytes = DibRowBytes(h.biWidth, h.biBitCount);
    // A ceiling division. Example: 600 source rows give 2 + 1 = 3 bands.
    const int bands = srcHeight / kBandRows + (srcHeight % kBandRows ? 1 : 0);
    const bool sameHeight = dstHeight == srcHeight;
    // When the source is within 2 pixels of half the target in both directions, each band is drawn
    // exactly twice as tall, 480 target rows.
    const bool doubled = std::abs(srcHeight - dstHeight / 2.0) <= 2 && std::abs(srcWidth - dstWidth / 2.0) <= 2;
    // Target rows per full band in the general case. Example: 600 rows onto 900 gives int(900 /
    // 2.5) = 360, so band 0 spans bottom-360..bottom and band 1 spans bottom-720..bottom-360. The
    // last band stretches to target.top, giving 180 rows for its 120.
    const int step = static_cast<int>(dstHeight / (srcHeight / static_cast<double>(kBandRows)));
    // Bands fill the target upward from its bottom, and band i reads rows 240*i onward from
    // source.top in memory.
    for (int i = 0; i < bands; ++i) {
        const int rows = std::min(kBandRows, srcHeight - kBandRows * i);
        int bottom, top;
        if (sameHeight) {
            bottom = target.bottom - kBandRows * i;
            top = bottom - rows;
        } else if (doubled) {
            bottom = target.bottom - 2 * kBandRows * i;
            top = bottom - 2 * rows;
        } else {
            bottom = target.bottom - step * i;
            top = i == bands - 1 ? target.top : bottom - step;
        }
        // The header temporarily describes just this band, so StretchDIBits reads rows rows from
        // the band's start. The saved header is put back after the loop.
        h.biHeight = rows;
        h.biSizeImage = static_cast<DWORD>(rows * rowBytes);
        ::StretchDIBits(dc->m_hDC, target.left, top, dstWidth, bottom - top, source.left, 0, srcWidth, rows,
                        bits + (static_cast<std::int64_t>(kBandRows) * i + source.top) * rowBytes, header,
                        DIB_RGB_COLORS, SRCCOPY);
        GdiFlush();
    }
    h = saved;
}

void CET_Calc::PaintThroughMemoryDC(CDC* dc, RECT area, PaintMemoryDCCallback callback, void* user1, void* user2,
                                    CDC* background)
{
    // The memory DC is first given what lies under the area. That comes from the background DC at
    // its origin, or else from the target DC at the same place, so the callback draws over the
    // existing look.
    PaintThroughBitmap(dc, CRect(area), true, [&](CDC* memory, const CRect& grown) {
        if (background) {
            memory->BitBlt(grown.left, grown.top, grown.Width(), grown.Height(), background, 0, 0, SRCCOPY);
        } else {
            memory->BitBlt(grown.left, grown.top, grown.Width(), grown.Height(), dc, grown.left, grown.top, SRCCOPY);
        }
        if (callback)
            callback(memory, grown, user1, user2);
    });
}
