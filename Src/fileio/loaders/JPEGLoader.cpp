/*
 * Creates a new JPEG loader on the heap and hands it to the caller.
 */
#include "fileio/loaders/JPEGLoader.h"

FILoader* CreateJPEGLoader()
{
    return new JPEGLoader();
}
