/*
 * Builds and finds the cache blocks that hold pixmaps and 16-bit lookup tables. Each block is laid
 * out as a padded entry header, then, for pixmaps, a padded pixmap object, then the rows or the
 * table. Creation runs under CacheEntryCreationLock: a labelled entry that already exists is
 * returned, otherwise a new block is allocated, its header built in place with a fresh mutex, its
 * inner pointers mapped and its moved and release callbacks registered. The moved callback
 * rebuilds the pointers into the block after the cache relocates it, and the release callback
 * frees what the header owns outside the block.
 */
#include "managers/IPMCacheEntry.h"

#include "foundation/FAssert.h"
#include "foundation/FCache.h"
#include "foundation/FException.h"
#include "foundation/FImage.h"
#include "foundation/FPixmap.h"
#include "foundation/FString.h"
#include "foundation/FSync.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Every section of a block starts at a multiple of this many bytes from the block's start.
constexpr size_t kAlignment = 16;

constexpr size_t AlignUp(size_t size)
{
    // Rounds up to the next multiple of 16: 1 gives 16, 17 gives (17 + 15) / 16 * 16 = 32, and 0
    // and 16 stay as they are.
    return (size + kAlignment - 1) / kAlignment * kAlignment;
}

constexpr size_t kPixmapHeaderBytes = AlignUp(sizeof(FPixmapEntryHeader));
constexpr size_t kLUTHeaderBytes = AlignUp(sizeof(FLUTEntryHeader));

struct PixmapLayout {
    size_t pixmapHeaderBytes; // the FPixmap object, padded
    int32_t rowBytes;
};

// GetFPixmapSizes reports the pixmap object's size and the row stride for the type; only the
// object size is padded, so the rows begin aligned.
PixmapLayout LayoutOf(int32_t pixelType, int32_t width, int32_t height)
{
    int32_t headerSize = 0;
    int32_t rowBytes = 0;
    GetFPixmapSizes(pixelType, width, height, headerSize, rowBytes);
    return {AlignUp(size_t(headerSize)), rowBytes};
}

uint8_t* BlockOf(FICacheObject* entry)
{
    return static_cast<uint8_t*>(entry->GetData());
}

// Maps the pixmap header over the rows that follow it, at the block's
// current address.
void MapPixmap(FICacheObject* entry, int32_t pixelType, int32_t width, int32_t height)
{
    uint8_t* block = BlockOf(entry);
    const PixmapLayout layout = LayoutOf(pixelType, width, height);
    uint8_t* headerMemory = block + kPixmapHeaderBytes;
    // The pixmap object is built inside the block just after the entry header, and its rows begin
    // after the padded object, so every address it stores points into the block itself.
    PixmapEntryHeader(entry)->m_pPixmap = MapFPixmapHeader(headerMemory, pixelType, width, height, layout.rowBytes,
                                                           headerMemory + layout.pixmapHeaderBytes);
}

void FixPixmapCacheEntry(FICacheObject* entry)
{
    // The pixmap object was copied with the block; only its addresses are
    // stale, so it is built again in place from what it holds.
    auto* stale = reinterpret_cast<FPixmap*>(BlockOf(entry) + kPixmapHeaderBytes);
    // Type and size are read from the copied object before MapPixmap builds the new one over the
    // same bytes.
    const int32_t type = stale->GetPixelType();
    const int32_t width = stale->m_iColumns;
    const int32_t height = stale->m_iRows;
    MapPixmap(entry, type, width, height);
}

void ReleasePixmapCacheEntry(FICacheObject* entry)
{
    FPixmapEntryHeader* header = PixmapEntryHeader(entry);
    delete header->m_pMutex;
    header->m_pMutex = nullptr;
    if (FImage* scratch = header->m_pScratch) {
        header->m_pScratch = nullptr;
        scratch->Release();
    }
    if (header->m_pPixmap) {
        // Destroyed in place and not deleted, because its memory belongs to the block.
        header->m_pPixmap->~FPixmap();
        // Cleared so that a second release has nothing left to destroy.
        header->m_pPixmap = nullptr;
    }
}

void FixLUTCacheEntry(FICacheObject* entry)
{
    // Also the moved callback, since this pointer into the block goes stale whenever the block
    // moves.
    LUTEntryHeader(entry)->m_pTable = reinterpret_cast<int16_t*>(BlockOf(entry) + kLUTHeaderBytes);
}

void ReleaseLUTCacheEntry(FICacheObject* entry)
{
    FLUTEntryHeader* header = LUTEntryHeader(entry);
    delete header->m_pMutex;
    header->m_pMutex = nullptr;
}

} // namespace

std::mutex& CacheEntryCreationLock()
{
    // A function-local static, so there is one mutex for the whole process, made on first use.
    static std::mutex lock;
    return lock;
}

FICacheObject* FindCacheEntry(const FString& label)
{
    std::lock_guard lock(CacheEntryCreationLock());
    // A size of 0 is how the callers here ask only for an existing entry.
    return GetGlobalCache()->Allocate(label, 0);
}

bool IsEntryDone(const bool& doneFlag)
{
    // atomic_ref needs a non-const object, hence the cast; this acquire load pairs with the
    // release store in SetEntryDone, so data written before the flag are seen once it reads true.
    return std::atomic_ref<bool>(const_cast<bool&>(doneFlag)).load(std::memory_order_acquire);
}

void SetEntryDone(bool& doneFlag, bool done)
{
    std::atomic_ref<bool>(doneFlag).store(done, std::memory_order_release);
}

FPixmapEntryHeader* PixmapEntryHeader(FICacheObject* entry)
{
    return static_cast<FPixmapEntryHeader*>(entry->GetData());
}

FLUTEntryHeader* LUTEntryHeader(FICacheObject* entry)
{
    return static_cast<FLUTEntryHeader*>(entry->GetData());
}

uint64_t PixmapCacheEntrySize(int32_t pixelType, int32_t width, int32_t height)
{
    const PixmapLayout layout = LayoutOf(pixelType, width, height);
    // The row total is formed in 64 bits from unsigned values: 40000 rows of 60000 bytes give
    // 2,400,000,000, more than int32_t holds.
    return kPixmapHeaderBytes + layout.pixmapHeaderBytes + uint64_t(uint32_t(height)) * uint32_t(layout.rowBytes);
}

uint64_t LUTCacheEntrySize(bool colorLUT)
{
    // One channel is 65536 × 2 = 131072 bytes, so a colour table takes 393216 bytes after the
    // header.
    return kLUTHeaderBytes + uint64_t(kLUTEntries) * sizeof(int16_t) * (colorLUT ? 3 : 1);
}

FICacheObject* GetPixmapCacheEntry(const FString& label, int32_t pixelType, int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return nullptr;
    uint64_t size = 0;
    try {
        size = PixmapCacheEntrySize(pixelType, width, height);
    } catch (const FException&) {
        return nullptr;
    }
    // The look-up and the creation share one lock hold, so two workers asking for one label cannot
    // both create it.
    std::lock_guard lock(CacheEntryCreationLock());
    FICache* cache = GetGlobalCache();
    if (FICacheObject* existing = cache->Allocate(label, 0))
        return existing;
    FICacheObject* entry = cache->Allocate(label, size);
    if (!entry)
        return nullptr;
    // Value-initialised: geometry, adjustments, flags and pointers start at zero, false or null.
    auto* header = new (entry->GetData()) FPixmapEntryHeader{};
    try {
        header->m_pMutex = new FMutex;
    } catch (...) {
        // No callbacks are registered yet, so the entry is only made unfindable and evictable
        // first, then unlocked.
        ForgetCacheEntry(entry);
        entry->Unlock();
        return nullptr;
    }
    MapPixmap(entry, pixelType, width, height);
    entry->SetMovedCallback(FixPixmapCacheEntry);
    entry->SetReleaseCallback(ReleasePixmapCacheEntry);
    return entry;
}

FICacheObject* GetLUTCacheEntry(const FString& label, bool colorLUT)
{
    std::lock_guard lock(CacheEntryCreationLock());
    FICache* cache = GetGlobalCache();
    if (FICacheObject* existing = cache->Allocate(label, 0))
        return existing;
    FICacheObject* entry = cache->Allocate(label, LUTCacheEntrySize(colorLUT));
    if (!entry)
        return nullptr;
    auto* header = new (entry->GetData()) FLUTEntryHeader{};
    header->m_bColorLUT = colorLUT;
    try {
        header->m_pMutex = new FMutex;
    } catch (...) {
        ForgetCacheEntry(entry);
        entry->Unlock();
        return nullptr;
    }
    FixLUTCacheEntry(entry);
    entry->SetMovedCallback(FixLUTCacheEntry);
    entry->SetReleaseCallback(ReleaseLUTCacheEntry);
    return entry;
}

bool AttachScratchPixmap(FICacheObject* entry, int32_t pixelType, int32_t width, int32_t rows)
{
    FImage* scratch = nullptr;
    try {
        // The new image is made before the old one is touched, so a failed allocation leaves the
        // previous scratch rows in place.
        scratch = new FImage(width, rows, pixelType, 1);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const FException&) {
        return false;
    }
    FPixmapEntryHeader* header = PixmapEntryHeader(entry);
    if (FImage* old = header->m_pScratch)
        old->Release();
    header->m_pScratch = scratch;
    return true;
}

void ForgetCacheEntry(FICacheObject* entry)
{
    entry->SetLabel(FString());
    entry->SetPriority(0);
}

void ForgetPixmapCacheEntry(FICacheObject* entry)
{
    ForgetCacheEntry(entry);
    const FPixmap* pixmap = PixmapEntryHeader(entry)->m_pPixmap;
    if (pixmap == nullptr || pixmap->m_iRows <= 0 || pixmap->m_iRowBytes <= 0)
        return;
    const auto first = reinterpret_cast<uintptr_t>(pixmap->m_pData);
    const uintptr_t end = first + size_t(pixmap->m_iRows) * size_t(pixmap->m_iRowBytes);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // Only whole pages inside the rows are given back: with 4096-byte pages, rows from 5000 to
    // 20000 give from = 8192 and to = 16384, which is two pages.
    const uintptr_t from = (first + page - 1) / page * page, to = end / page * page;
    if (from < to)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}
