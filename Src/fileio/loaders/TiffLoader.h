#pragma once
// The TIFF file loader: descriptions and properties at once, pixels on the
// load thread, at full size or reduced by 2 to 16. A count opens the file,
// so a missing one is reported; a camera file request is done with nothing.

#include "fileio/codecs/FTiffImageReader.h"
#include "fileio/loaders/CodecFileLoader.h"
#include "fileio/loaders/FILoader.h"

struct TiffLoaderTraits
    : CodecLoaderTypes<FITiffLoader, FTiffImageReader, FExceptionTIFF, FExceptionTIFFIndexOutOfRange> {
    static constexpr CodecLoaderOptions kOptions{"TiffLoader", 4, false, false, nullptr};
};
using TiffLoader = FCodecFileLoader<TiffLoaderTraits>;
