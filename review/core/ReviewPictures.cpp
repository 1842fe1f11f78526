/*
 * Makes new picture records from existing ones: plain copies, copies reduced to a long side by
 * averaging, and quarter turns. Each function returns a new record that the caller takes over, or
 * null when there is no valid picture to work on.
 */
#include "review/core/ReviewPictures.h"

#include "toolkit/pictures/CET_PictCalc.h"

#include <algorithm>
#include <cstddef>

CET_Dib* CopyOfPicture(const CET_Dib* picture)
{
    if (!picture || !picture->IsValid())
        return nullptr;
    auto* copy = new CET_Dib;
    copy->CopyFrom(picture);
    return copy;
}

CET_Dib* ReducedCopy(const CET_Dib* picture, int longSide)
{
    if (!picture || !picture->IsValid())
        return nullptr;
    const int width = picture->GetWidth(), height = picture->GetHeight();
    // A picture already within longSide is copied at its own size and depth; it is not made
    // 24-bit.
    if (std::max(width, height) <= longSide)
        return CopyOfPicture(picture);
    // Source pixels per output pixel: a 4000 x 3000 picture with longSide 1000 gives step 4 and a
    // 1000 x 750 result.
    const double step = static_cast<double>(std::max(width, height)) / longSide;
    const int outWidth = std::max(1, static_cast<int>(width / step));
    const int outHeight = std::max(1, static_cast<int>(height / step));
    // Rows are padded to a multiple of four bytes: 333 pixels take 999 bytes, rounded up to 1000.
    const int stride = (outWidth * 3 + 3) & ~3;
    auto reduced = std::make_unique<CET_Dib>();
    reduced->header = NewDibHeader();
    BITMAPINFOHEADER& header = reduced->header->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = outWidth;
    header.biHeight = outHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biSizeImage = static_cast<DWORD>(stride * outHeight);
    reduced->size = header.biSizeImage;
    reduced->bits = NewDibBits(reduced->size);
    for (int y = 0; y < outHeight; ++y) {
        BYTE* row = reduced->bits + static_cast<std::size_t>(outHeight - 1 - y) * stride; // bottom-up
        for (int x = 0; x < outWidth; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    // Samples fall at a quarter and three quarters of the output pixel's span in
                    // the source: with step 4, x 0 reads columns 1 and 3.
                    const int sx = std::min(width - 1, static_cast<int>((x + 0.25 + 0.5 * dx) * step));
                    const int sy = std::min(height - 1, static_cast<int>((y + 0.25 + 0.5 * dy) * step));
                    const int colour = std::max(0, picture->GetPixel(sx, sy));
                    sum[0] += GetBValue(colour);
                    sum[1] += GetGValue(colour);
                    sum[2] += GetRValue(colour);
                }
            }
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = static_cast<BYTE>((sum[c] + 2) / 4);
        }
        std::fill(row + outWidth * 3, row + stride, BYTE{0});
    }
    return reduced.release();
}

CET_Dib* TurnedByQuarters(const CET_Dib* picture, int quarters)
{
    // A count of -1 becomes 3 turns, and 5 becomes 1.
    const int turns = QuarterTurns(quarters);
    if (turns == 0 || !picture || !picture->IsValid() || !picture->header)
        return nullptr;
    auto turned = std::make_unique<CET_Dib>();
    turned->header = NewDibHeader();
    turned->bits =
        CET_PictCalc::RotateDibBitsByAngle(90.0 * turns, nullptr, picture->header, picture->bits, turned->header);
    if (!turned->bits)
        return nullptr;
    // The size is taken from the turned header, because a quarter turn swaps width and height and
    // so changes the row padding.
    turned->size = static_cast<DWORD>(DibRowBytes(turned->GetWidth(), turned->GetBitCount()) * turned->GetHeight());
    return turned.release();
}
