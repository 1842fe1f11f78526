/*
 * Counts the outstanding requests for each kind and path: Ask stores the latest value and adds
 * one, and Settle removes one and drops the entry at zero. Two asks therefore keep the last value
 * until both have settled.
 */
#include "shell/fileops/PendingFileStates.h"

#include "foundation/FSCDiskWin.h"

void PendingFileStates::Ask(Kind kind, const FString& path, bool value)
{
    Pending& pending = m_Pending[KeyOf(kind, path)];
    pending.value = value;
    ++pending.count;
}

void PendingFileStates::Settle(Kind kind, const FString& path)
{
    const auto found = m_Pending.find(KeyOf(kind, path));
    if (found != m_Pending.end() && --found->second.count <= 0)
        m_Pending.erase(found);
}

std::optional<bool> PendingFileStates::Asked(Kind kind, const FString& path) const
{
    const auto found = m_Pending.find(KeyOf(kind, path));
    if (found == m_Pending.end())
        return std::nullopt;
    return found->second.value;
}

bool PendingFileStates::ExistsAsAsked(const FString& path) const
{
    return AskedOr(kPresence, path, PathExists(path));
}
