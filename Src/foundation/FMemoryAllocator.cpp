#include "foundation/FMemoryAllocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "foundation/FAssert.h"

namespace {

// Guards the allocator's creation and the holder count: images and cache
// blocks come and go on every thread.
std::mutex& AllocatorLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<uint64_t> staImageMemoryBytes{0};

// The bytes a block counts as image memory (0: too small to count).
uint64_t ImageBytesOf(void* block)
{
    const size_t usable = block ? malloc_usable_size(block) : 0;
    return usable >= FMemoryAllocator::kLargeBlockBytes ? usable : 0;
}

FMemoryAllocator* staMemoryAllocator = nullptr;
uint32_t staulMemoryAllocatorRefCount = 0;

} // namespace

void* FMemoryAllocator::Alloc(size_t byteCount)
{
    // No object can be this large; refusing here keeps absurd sizes (a negative
    // count turned unsigned) away from the heap.
    if (byteCount > static_cast<size_t>(PTRDIFF_MAX))
        throw std::bad_alloc();
    void* block = nullptr;
    if (byteCount < kLargeBlockBytes) {
        block = std::malloc(byteCount > 0 ? byteCount : 1);
    } else if (posix_memalign(&block, kHugePageBytes, byteCount) == 0) {
        AdviseHugePages(block, byteCount);
    } else {
        block = nullptr;
    }
    if (!block)
        throw std::bad_alloc();
    CountImageMemoryTaken(block);
    return block;
}

void FMemoryAllocator::Free(void* block)
{
    CountImageMemoryFreed(block);
    std::free(block);
}

uint64_t ImageMemoryInUse()
{
    return staImageMemoryBytes.load(std::memory_order_relaxed);
}

void CountImageMemoryTaken(void* block)
{
    staImageMemoryBytes.fetch_add(ImageBytesOf(block), std::memory_order_relaxed);
}

void CountImageMemoryFreed(void* block)
{
    staImageMemoryBytes.fetch_sub(ImageBytesOf(block), std::memory_order_relaxed);
}

uint64_t SystemMemoryAvailable()
{
    FILE* meminfo = std::fopen("/proc/meminfo", "r");
    if (!meminfo)
        return UINT64_MAX;
    uint64_t available = UINT64_MAX;
    char line[128];
    unsigned long long kilobytes = 0;
    while (std::fgets(line, sizeof line, meminfo)) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) {
            available = kilobytes <= UINT64_MAX / 1024 ? uint64_t(kilobytes) * 1024 : UINT64_MAX;
            break;
        }
    }
    std::fclose(meminfo);
    return available;
}

void AdviseHugePages(void* block, size_t bytes)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    const uintptr_t end = (start + bytes) / kHugePageBytes * kHugePageBytes;
    if (block && end > first)
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void KeepLargeBlocksInOwnMappings()
{
    // A fixed bound also stops the library from raising it later.
    (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
}

FIMemoryAllocator* AcquireMemoryAllocator(FOutOfMemoryCallback /*onOutOfMemory*/)
{
    std::lock_guard<std::mutex> guard(AllocatorLock());
    if (!staMemoryAllocator) {
        staMemoryAllocator = new (std::nothrow) FMemoryAllocator;
        if (!staMemoryAllocator)
            return nullptr;
    }
    ++staulMemoryAllocatorRefCount;
    return staMemoryAllocator;
}

namespace {

// assertionFlags decide whether a release without holders throws (0) or is only
// reported (ASSERT_FLAG_ASSUMPTION).
bool ReleaseHolder(FIMemoryAllocator*& holder, uint32_t assertionFlags)
{
    std::unique_lock<std::mutex> guard(AllocatorLock());
    if (staulMemoryAllocatorRefCount == 0) {
        guard.unlock();
        AssertionFailed("FMemoryAllocator", 62, "staulMemoryAllocatorRefCount", assertionFlags, 0);
        return false;
    }
    if (holder != staMemoryAllocator) {
        DebugPrintf("ReleaseMemoryAllocator: %p is not a holder of the allocator\n", static_cast<void*>(holder));
        return false;
    }
    holder = nullptr;
    if (--staulMemoryAllocatorRefCount == 0) {
        delete staMemoryAllocator;
        staMemoryAllocator = nullptr;
    }
    return true;
}

} // namespace

void ReleaseMemoryAllocator(FIMemoryAllocator*& holder)
{
    ReleaseHolder(holder, 0);
}

bool ReleaseMemoryAllocatorNoThrow(FIMemoryAllocator*& holder) noexcept
{
    try {
        return ReleaseHolder(holder, ASSERT_FLAG_ASSUMPTION);
    } catch (...) { // only the report itself could fail, for want of memory
        return false;
    }
}

uint32_t GetMemoryAllocatorRefCount()
{
    std::lock_guard<std::mutex> guard(AllocatorLock());
    return staulMemoryAllocatorRefCount;
}
