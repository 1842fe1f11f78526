/*
 * Implements the reference count's release and an FImage that owns a pixel block from the shared
 * memory allocator together with a pixmap header describing it. The constructor checks the type
 * and sizes, acquires the allocator, allocates the rows times the aligned row bytes, and then
 * builds the header. Each failure gives back what was already taken before throwing. The
 * destructor frees the pixels, releases the allocator and then drops the header.
 */
#include "foundation/FImage.h"

#include <limits>
#include <new>

#include "foundation/FException.h"
#include "foundation/FMemoryAllocator.h"
#include "foundation/FPixmap.h"

int32_t FRefCountable::Release()
{
    int32_t remembered;
    {
        FCriticalSectionLock hold(m_Lock);
        // The count is read and lowered under the lock, and the delete runs after the lock is
        // left, so only the thread that took the count from 1 to 0 deletes the object.
        remembered = m_iRefCount--;
    }
    if (remembered == 1) {
        delete this;
        return 0;
    }
    return remembered - 1;
}

namespace {

int32_t BytesPerPixelOf(int32_t pixelType)
{
    // Float work images of the noise reduction are no FImage type.
    if (pixelType < FPixmap::PIXEL_8_MONO || pixelType > FPixmap::PIXEL_48_BGR)
        throw FExceptionUnknownPixelType("FImage::GetBytesPerPixel()");
    return FPixelTypeBytes(pixelType);
}

int32_t AlignedRowBytes(int32_t columns, int32_t bytesPerPixel, int32_t rowAlignment)
{
    int64_t rowBytes = static_cast<int64_t>(columns) * bytesPerPixel;
    if (rowAlignment > 1)
        rowBytes = (rowBytes + rowAlignment - 1) / rowAlignment * rowAlignment;
    // Checked after rounding and in 64 bits, so padding that pushes a row past the int32 maximum
    // is refused too.
    if (columns < 0 || rowBytes > std::numeric_limits<int32_t>::max())
        throw FExceptionPixmap("FImage(): the image is too wide.");
    return static_cast<int32_t>(rowBytes);
}

} // namespace

FImage::FImage(int32_t columns, int32_t rows, int32_t pixelType, int32_t rowAlignment) : m_iPixelType(pixelType)
{
    const int32_t rowBytes = AlignedRowBytes(columns, BytesPerPixelOf(pixelType), rowAlignment);
    if (rows < 0)
        throw FExceptionPixmap("FImage(): the row count is negative.");

    m_pAllocator = AcquireMemoryAllocator();
    if (m_pAllocator == nullptr)
        throw std::bad_alloc();
    void* pixels = nullptr;
    try {
        // The row count is not negative here, so the size_t casts keep its value; an allocator
        // exception is passed on after the allocator is released.
        pixels = m_pAllocator->Alloc(static_cast<size_t>(rows) * static_cast<size_t>(rowBytes));
    } catch (...) {
        ReleaseMemoryAllocator(m_pAllocator);
        throw;
    }

    // The header is built by the same code that maps headers into cache blocks,
    // in heap memory of exactly the size every header class has.
    void* header = ::operator new(sizeof(FPixmap), std::nothrow);
    if (header == nullptr) {
        m_pAllocator->Free(pixels);
        ReleaseMemoryAllocator(m_pAllocator);
        throw FExceptionUnknownPixelType("FImage()");
    }
    m_pPixmap.reset(MapFPixmapHeader(header, pixelType, columns, rows, rowBytes, pixels));
}

FImage::~FImage()
{
    // The header holds the pixel pointer, so the pixels are freed through it before the header is
    // reset.
    m_pAllocator->Free(m_pPixmap->m_pData);
    // A destructor must not throw: a release without holders is only reported.
    ReleaseMemoryAllocatorNoThrow(m_pAllocator);
    m_pPixmap.reset();
}

bool FImage::IsSameFormat(const FImage* other) const
{
    if (other == nullptr)
        return false;
    const FPixmap& mine = *m_pPixmap;
    const FPixmap& theirs = *other->m_pPixmap;
    // Only columns, rows and pixel type are compared; the row byte counts from alignment may
    // differ.
    return mine.m_iColumns == theirs.m_iColumns && mine.GetRows() == theirs.GetRows() &&
           mine.GetPixelType() == theirs.GetPixelType();
}

int32_t FImage::GetBytesPerPixel() const
{
    return BytesPerPixelOf(m_iPixelType);
}
