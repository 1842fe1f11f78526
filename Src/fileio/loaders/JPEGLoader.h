#pragma once
// The JPEG file loader: descriptions and properties at once, pixels on the
// load thread, at full size or reduced by 2, 4 or 8. It counts the pictures
// without opening the file and has no camera files.

#include "fileio/codecs/FJPEGImageReader.h"
#include "fileio/loaders/CodecFileLoader.h"
#include "fileio/loaders/FILoader.h"

struct JPEGLoaderTraits
    : CodecLoaderTypes<FIJPEGLoader, FJPEGImageReader, FExceptionJPEG, FExceptionJPEGIndexOutOfRange> {
    static constexpr CodecLoaderOptions kOptions{"JPEGLoader", 3, true, true, "jpegs don't have camfiles."};
};
using JPEGLoader = FCodecFileLoader<JPEGLoaderTraits>;
