/*
 * Caches one shooting-information record per normalised path in three parallel vectors (record,
 * key, file identity), with a hash index from key to vector position. Find looks up by path alone,
 * FindCurrent also requires the stored identity to match the file now at the path, and
 * FindOrCreate reads the file again when that identity differs. Remove fills the gap with the last
 * entry, so a position from Find holds only until the next removal.
 */
#include "shell/facade/CTLM_Exif_Manager.h"

#include "foundation/FPath.h"

namespace {

std::u16string KeyOf(const FString& nativePath)
{
    // Two native spellings that normalise alike share one key and so one record.
    return std::u16string(PathNormalize(nativePath).View());
}

} // namespace

CTLM_Exif* CTLM_Exif_Manager::Find(const FString& nativePath, int* index) const
{
    const auto found = m_Index.find(KeyOf(nativePath));
    if (found == m_Index.end())
        return nullptr;
    if (index)
        *index = static_cast<int>(found->second);
    return m_aRecords[found->second].get();
}

CTLM_Exif* CTLM_Exif_Manager::FindCurrent(const FString& nativePath) const
{
    const auto found = m_Index.find(KeyOf(nativePath));
    if (found == m_Index.end() || !(m_aIdentities[found->second] == FileIdentityOf(nativePath)))
        return nullptr;
    return m_aRecords[found->second].get();
}

CTLM_Exif* CTLM_Exif_Manager::FindOrCreate(const FString& nativePath)
{
    return FindOrCreate(nativePath, [&nativePath] { return CTLM_Exif::Create(nativePath); });
}

CTLM_Exif* CTLM_Exif_Manager::FindOrCreate(const FString& nativePath,
                                           const std::function<std::unique_ptr<CTLM_Exif>()>& create)
{
    std::u16string key = KeyOf(nativePath);
    const FFileIdentity identity = FileIdentityOf(nativePath);
    if (const auto found = m_Index.find(key); found != m_Index.end()) {
        if (m_aIdentities[found->second] == identity)
            return m_aRecords[found->second].get();
        Remove(nativePath); // another file has the name now
    }
    std::unique_ptr<CTLM_Exif> record = create();
    // An empty path marks a failed read: the result is copied into the single m_Empty, which the
    // next failed read overwrites, and nothing enters the index.
    if (record->GetPath().GetLength() == 0) {
        m_Empty.CopyFrom(record.get());
        return &m_Empty;
    }
    m_aRecords.push_back(std::move(record));
    // The new record takes the last slot, and keys and identities are pushed in the same order so
    // the vectors stay parallel.
    m_Index.emplace(key, m_aRecords.size() - 1);
    m_aKeys.push_back(std::move(key));
    m_aIdentities.push_back(identity);
    return m_aRecords.back().get();
}

void CTLM_Exif_Manager::Update(const FString& nativePath, const CTLM_Exif* source)
{
    if (CTLM_Exif* record = Find(nativePath))
        record->CopyFrom(source);
}

void CTLM_Exif_Manager::Remove(const FString& nativePath)
{
    const auto found = m_Index.find(KeyOf(nativePath));
    if (found == m_Index.end())
        return;
    // The last record takes the removed one's place.
    const size_t at = found->second;
    m_Index.erase(found);
    // With three records, removing position 0 moves record 2 into slot 0 and points its key at 0;
    // removing the last one only pops.
    if (at + 1 != m_aRecords.size()) {
        m_aRecords[at] = std::move(m_aRecords.back());
        m_aKeys[at] = std::move(m_aKeys.back());
        m_aIdentities[at] = m_aIdentities.back();
        m_Index[m_aKeys[at]] = at;
    }
    m_aRecords.pop_back();
    m_aKeys.pop_back();
    m_aIdentities.pop_back();
}

void CTLM_Exif_Manager::RemoveAll()
{
    m_aRecords.clear();
    m_aKeys.clear();
    m_aIdentities.clear();
    m_Index.clear();
}
