/*
 * Handles shell item ID lists as raw bytes. Each ID begins with its own byte count, and a two-byte
 * zero count ends the list. IdBytes walks those counts to measure a list, and NewList copies IDs
 * into a new CoTaskMemAlloc block and adds the terminator. The copy, concatenation and size
 * functions build on these two, and FreeIdList releases what they return. The remaining functions
 * pass a list to shell calls for a special folder's location, a STRRET's text and a file-system
 * path.
 */
#include "shell/browser/ItemIdLists.h"

#include <cstring>
#include <vector>

namespace {

// An ID's byte count as stored (unaligned, little-endian like the layer writes it).
USHORT CountAt(const BYTE* at)
{
    USHORT count;
    std::memcpy(&count, at, sizeof count);
    return count;
}

LPITEMIDLIST NewList(const BYTE* ids, std::size_t bytes)
{
    // Two extra bytes hold the zero count that ends the list, so for bytes 0 the result is an
    // empty list made of the terminator alone.
    auto* list = static_cast<BYTE*>(CoTaskMemAlloc(bytes + 2));
    if (!list)
        return nullptr;
    if (bytes)
        std::memcpy(list, ids, bytes);
    list[bytes] = list[bytes + 1] = 0;
    return reinterpret_cast<LPITEMIDLIST>(list);
}

// Bytes of the IDs without the terminator.
std::size_t IdBytes(LPCITEMIDLIST list)
{
    const auto* at = reinterpret_cast<const BYTE*>(list);
    std::size_t total = 0;
    // Example: IDs of 20 and 14 bytes give counts 20, then 14 at offset 20, then 0 at offset 34,
    // so 34 is returned. The list must be terminated for the walk to stop.
    for (USHORT count; (count = CountAt(at + total)) != 0;)
        total += count;
    return total;
}

} // namespace

UINT GetIdListSize(LPCITEMIDLIST list)
{
    // An empty list, which is only its terminator, measures 2. Null measures 0.
    return list ? static_cast<UINT>(IdBytes(list) + 2) : 0;
}

LPITEMIDLIST GetNextItemId(LPCITEMIDLIST list)
{
    if (!list)
        return nullptr;
    const auto* at = reinterpret_cast<const BYTE*>(list);
    const USHORT count = CountAt(at);
    // Null for an empty list and also for the last ID, because the count after it is the
    // terminator.
    if (count == 0 || CountAt(at + count) == 0)
        return nullptr;
    return reinterpret_cast<LPITEMIDLIST>(const_cast<BYTE*>(at + count));
}

LPITEMIDLIST CopyFirstItemId(LPCITEMIDLIST list)
{
    if (!list)
        return nullptr;
    // The first ID's count covers all of its bytes, so the copy is that one ID followed by a new
    // terminator.
    return NewList(reinterpret_cast<const BYTE*>(list), CountAt(reinterpret_cast<const BYTE*>(list)));
}

LPITEMIDLIST CloneIdList(LPCITEMIDLIST list)
{
    return list ? NewList(reinterpret_cast<const BYTE*>(list), IdBytes(list)) : nullptr;
}

LPITEMIDLIST ConcatIdLists(LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    if (!first || !second)
        return nullptr;
    const std::size_t a = IdBytes(first), b = IdBytes(second);
    std::vector<BYTE> ids(a + b);
    if (a)
        std::memcpy(ids.data(), first, a);
    if (b)
        std::memcpy(ids.data() + a, second, b);
    return NewList(ids.data(), ids.size());
}

bool IsSpecialFolderPidl(LPCITEMIDLIST list, int csidl)
{
    if (!list)
        return false;
    PIDLIST_ABSOLUTE special = nullptr;
    if (FAILED(SHGetFolderLocation(nullptr, csidl, nullptr, 0, &special)) || !special)
        return false;
    const bool equal = ILIsEqual(list, special);
    FreeIdList(special);
    return equal;
}

FString StrRetToString(STRRET* strret, LPCITEMIDLIST relative)
{
    if (!strret || !relative)
        return {};
    LPWSTR text = nullptr;
    if (FAILED(StrRetToStrW(strret, relative, &text)) || !text)
        return {};
    FString result(text);
    CoTaskMemFree(text);
    return result;
}

void FreeIdList(LPITEMIDLIST list)
{
    if (list)
        CoTaskMemFree(list);
}

FString GetPathFromPidl(LPCITEMIDLIST list)
{
    if (!list)
        return {};
    std::vector<WCHAR> path(4096, 0);
    if (!SHGetPathFromIDListEx(list, path.data(), static_cast<DWORD>(path.size()), 0))
        return {};
    return FString(path.data());
}
