/*
 * Factory returning a newly allocated TiffLoader as an FILoader pointer.
 */
#include "fileio/loaders/TiffLoader.h"

FILoader* CreateTiffLoader()
{
    return new TiffLoader();
}
