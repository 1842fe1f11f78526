/*
 * Allocates and recycles the large work blocks. A LargeWorkMemory rounds its size to whole pages,
 * then takes a block from the store that a Scope has made current on this thread, or allocates one
 * itself when there is none. On destruction or move-assignment it gives the block back to that
 * store, or frees it. The store keeps given-back blocks in a list under a mutex, hands out the
 * smallest one that fits, and frees the kept blocks too small for a request before it allocates a
 * new one. Each block this file allocates or frees goes through CountImageMemoryTaken or
 * CountImageMemoryFreed.
 */
#include "engine/core/LargeWorkMemory.h"

#include "foundation/FMemoryAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

constexpr size_t kPageBytes = 4096;

// Whole huge pages for a block of a huge page or more (a partial one at the
// end could not be backed by one), else whole small pages: a smaller block (a
// small picture's, a noise reduction's tables) would have a whole huge page
// cleared for it.
size_t BlockBytes(size_t bytes)
{
    // Below a huge page the size is rounded to 4 KiB pages, so a request of 5000 bytes becomes
    // 8192.
    const size_t page = bytes >= kHugePageBytes ? kHugePageBytes : kPageBytes;
    return (bytes + page - 1) / page * page;
}

void* NewBlock(size_t bytes)
{
    // The size here is already rounded by BlockBytes, so a whole multiple of the huge page is the
    // mark of a block meant for huge pages.
    const bool huge = bytes % kHugePageBytes == 0;
    void* block = std::aligned_alloc(huge ? kHugePageBytes : kPageBytes, bytes);
    if (block != nullptr) {
        if (huge)
            AdviseHugePages(block, bytes);
        CountImageMemoryTaken(block);
    }
    return block;
}

void FreeBlock(void* block)
{
    CountImageMemoryFreed(block);
    std::free(block);
}

} // namespace

LargeWorkMemory::LargeWorkMemory(size_t bytes)
{
    if (bytes == 0)
        return;
    // This keeps the rounding in BlockBytes from overflowing size_t.
    if (bytes > SIZE_MAX - kHugePageBytes)
        throw std::bad_alloc();
    const size_t rounded = BlockBytes(bytes);
    if (WorkMemoryStore* store = WorkMemoryStore::Current()) {
        // A kept block can be larger than `rounded`, because Take gives the smallest one that
        // fits. m_iBlockBytes records its real size so the whole block goes back to the store.
        const WorkMemoryStore::Block block = store->Take(rounded);
        m_pBlock = block.data;
        m_iBlockBytes = block.bytes;
        m_pStore = store;
    } else {
        m_pBlock = NewBlock(rounded);
        m_iBlockBytes = rounded;
    }
    // Both paths report failure as a null block.
    if (m_pBlock == nullptr)
        throw std::bad_alloc();
    // Bytes() reports the size asked for, not the rounded block size.
    m_iBytes = bytes;
}

LargeWorkMemory::~LargeWorkMemory()
{
    Free();
}

void LargeWorkMemory::Free() noexcept
{
    if (m_pStore != nullptr && m_pBlock != nullptr)
        m_pStore->Give({m_pBlock, m_iBlockBytes});
    else
        FreeBlock(m_pBlock);
    m_pBlock = nullptr;
    m_pStore = nullptr;
    m_iBytes = m_iBlockBytes = 0;
}

LargeWorkMemory::LargeWorkMemory(LargeWorkMemory&& other) noexcept
    : m_pBlock(std::exchange(other.m_pBlock, nullptr)), m_iBytes(std::exchange(other.m_iBytes, 0)),
      m_iBlockBytes(std::exchange(other.m_iBlockBytes, 0)), m_pStore(std::exchange(other.m_pStore, nullptr))
{
}

LargeWorkMemory& LargeWorkMemory::operator=(LargeWorkMemory&& other) noexcept
{
    if (this != &other) {
        // The object's own block goes back before it takes over the other's, so it is not lost.
        Free();
        m_pBlock = std::exchange(other.m_pBlock, nullptr);
        m_iBytes = std::exchange(other.m_iBytes, 0);
        m_iBlockBytes = std::exchange(other.m_iBlockBytes, 0);
        m_pStore = std::exchange(other.m_pStore, nullptr);
    }
    return *this;
}

WorkMemoryStore::~WorkMemoryStore()
{
    ReleaseKept();
}

void WorkMemoryStore::ReleaseKept(size_t allowed)
{
    std::vector<Block> kept;
    {
        std::lock_guard hold(m_Lock);
        size_t bytes = 0;
        for (const Block& block : m_Kept)
            bytes += block.bytes;
        // All or nothing: a total above `allowed` frees every kept block, not just the excess. The
        // freeing happens after the lock is released.
        if (bytes > allowed)
            kept.swap(m_Kept);
    }
    for (const Block& block : kept)
        FreeBlock(block.data);
}

size_t WorkMemoryStore::KeptBytes() const
{
    std::lock_guard hold(m_Lock);
    size_t bytes = 0;
    for (const Block& block : m_Kept)
        bytes += block.bytes;
    return bytes;
}

WorkMemoryStore*& WorkMemoryStore::Current()
{
    // Each thread has its own current store. Scope swaps it in and restores the previous one, so
    // scopes can nest.
    thread_local WorkMemoryStore* current = nullptr;
    return current;
}

WorkMemoryStore::Scope::Scope(WorkMemoryStore* store) : m_pPrevious(std::exchange(Current(), store)) {}

WorkMemoryStore::Scope::~Scope()
{
    Current() = m_pPrevious;
}

WorkMemoryStore::Block WorkMemoryStore::Take(size_t bytes)
{
    std::vector<Block> tooSmall;
    {
        std::lock_guard hold(m_Lock);
        // Best fit: with 4 MiB and 8 MiB blocks kept, a request for 6 MiB gets the 8 MiB block.
        auto best = m_Kept.end();
        for (auto block = m_Kept.begin(); block != m_Kept.end(); ++block)
            if (block->bytes >= bytes && (best == m_Kept.end() || block->bytes < best->bytes))
                best = block;
        if (best != m_Kept.end()) {
            const Block found = *best;
            m_Kept.erase(best);
            return found;
        }
        // No kept block fits at this point, so every kept block is too small and the partition
        // moves all of them out to be freed.
        const auto small =
            std::partition(m_Kept.begin(), m_Kept.end(), [&](const Block& b) { return b.bytes >= bytes; });
        tooSmall.assign(small, m_Kept.end());
        m_Kept.erase(small, m_Kept.end());
    }
    for (const Block& block : tooSmall)
        FreeBlock(block.data);
    // The new block may be null; the LargeWorkMemory constructor turns that into std::bad_alloc.
    return {NewBlock(bytes), bytes};
}

void WorkMemoryStore::Give(Block block)
{
    try {
        // If push_back throws std::bad_alloc, the block is freed instead of being lost.
        std::lock_guard hold(m_Lock);
        m_Kept.push_back(block);
    } catch (const std::bad_alloc&) {
        FreeBlock(block.data);
    }
}
