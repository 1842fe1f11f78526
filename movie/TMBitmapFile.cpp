/*
 * Builds a BMP's 14-byte file header in front of the caller's picture header and rows, and writes
 * all three in that order to an output file, which is committed only after every write succeeds.
 */
#include "movie/TMBitmapFile.h"

#include "movie/TMOutputFile.h"

namespace tkrmovie {

bool WriteBitmapFile(const char* path, const BITMAPINFOHEADER& header, const BYTE* bits, DWORD size)
{
    constexpr DWORD kPixelOffset = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    // The pixels start at byte 54, and the size limit keeps bfSize, 54 plus the pixel bytes, from
    // wrapping past 32 bits.
    if (!path || !*path || !bits || size == 0 || size > 0xFFFFFFFFu - kPixelOffset)
        return false;
    BITMAPFILEHEADER file;
    file.bfType = 0x4D42; // "BM"
    file.bfSize = kPixelOffset + size;
    file.bfOffBits = kPixelOffset;

    int error = 0;
    const std::unique_ptr<FTemporaryOutputFile> output = CreateOutputFile(path, error);
    return output && WriteAll(output->GetDescriptor(), &file, sizeof(file)) &&
           WriteAll(output->GetDescriptor(), &header, sizeof(header)) &&
           WriteAll(output->GetDescriptor(), bits, size) && CommitOutputFile(*output, error);
}

} // namespace tkrmovie
