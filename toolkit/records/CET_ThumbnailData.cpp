/*
 * Thumbnail items own their decoded picture and delete it on Reset, on SetPicture and on
 * destruction. CopyFrom makes a deep copy after calling Reset; Reset is virtual, so a subclass
 * clears its own fields first. The list holds raw item pointers and frees an item, through Delete,
 * only when called with TRUE. So a list filled by AssignFrom shares its items with another list,
 * while CopyFrom gives independent clones. Sort reorders the pointers in place by a caller's
 * three-way order.
 */
#include "toolkit/records/CET_ThumbnailData.h"

#include <algorithm>
#include <string>

CET_ThumbnailData::~CET_ThumbnailData()
{
    // Only the picture is owned here; the strings and the identity free themselves.
    delete m_pDib;
}

void CET_ThumbnailData::Reset()
{
    // Goes through SetPicture so that the old picture is deleted before the pointer is cleared.
    SetPicture(nullptr);
    m_bFinalPicture = 0;
    m_Attributes = -1;
    m_Path = FString();
    m_FileName = FString();
    m_Width = 0;
    m_Height = 0;
    m_Identity = FFileIdentity();
}

void CET_ThumbnailData::CopyFrom(const CET_ThumbnailData* source)
{
    // Reset is virtual, so a subclass's override runs here. It leaves m_pDib null, so the copied
    // picture below is stored without anything having to be freed.
    Reset();
    if (!source || source == this)
        return;
    if (source->m_pDib) {
        auto* copy = new CET_Dib;
        copy->CopyFrom(source->m_pDib);
        m_pDib = copy;
    }
    m_bFinalPicture = source->m_bFinalPicture;
    m_Attributes = source->m_Attributes;
    m_Path = source->m_Path;
    m_FileName = source->m_FileName;
    m_FileType = source->m_FileType;
    m_bSelected = source->m_bSelected;
    m_Width = source->m_Width;
    m_Height = source->m_Height;
    m_Identity = source->m_Identity;
}

CET_ThumbnailData* CET_ThumbnailData::Clone() const
{
    auto* copy = new CET_ThumbnailData;
    copy->CopyFrom(this);
    return copy;
}

void CET_ThumbnailData::Delete()
{
    // The destructor is virtual, so a subclass item is destroyed whole.
    delete this;
}

void CET_ThumbnailData::GetImageSize(int* width, int* height) const
{
    if (width)
        *width = m_Width;
    if (height)
        *height = m_Height;
}

void CET_ThumbnailData::SetPicture(CET_Dib* picture)
{
    // Setting the picture that is already held must not delete it.
    if (picture == m_pDib)
        return;
    delete m_pDib;
    m_pDib = picture;
}

int CompareThumbnailNames(const CET_ThumbnailData& a, const CET_ThumbnailData& b)
{
    return a.m_FileName.CompareNoCase(b.m_FileName.GetText());
}

CET_ThumbnailDataManager::~CET_ThumbnailDataManager()
{
    RemoveAll(TRUE);
}

CET_ThumbnailData* CET_ThumbnailDataManager::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_Items[static_cast<size_t>(index)];
}

int CET_ThumbnailDataManager::Add(CET_ThumbnailData* item)
{
    m_Items.push_back(item);
    return GetCount() - 1;
}

void CET_ThumbnailDataManager::RemoveAt(int index, BOOL deleteItem)
{
    if (index < 0 || index >= GetCount())
        return;
    CET_ThumbnailData* item = m_Items[static_cast<size_t>(index)];
    // The item is taken out of the vector before Delete, so the list never holds a freed pointer.
    m_Items.erase(m_Items.begin() + index);
    if (deleteItem && item)
        item->Delete();
}

void CET_ThumbnailDataManager::RemoveAll(BOOL deleteItems)
{
    if (deleteItems) {
        for (CET_ThumbnailData* item : m_Items) {
            if (item)
                item->Delete();
        }
    }
    m_Items.clear();
}

int CET_ThumbnailDataManager::AssignFrom(const CET_ThumbnailDataManager* other)
{
    RemoveAll(FALSE);
    if (!other || other == this)
        return other ? GetCount() : 0;
    m_Items = other->m_Items;
    return GetCount();
}

int CET_ThumbnailDataManager::CopyFrom(const CET_ThumbnailDataManager* other)
{
    // Checked before RemoveAll(TRUE), which would otherwise delete the very items that are about
    // to be cloned.
    if (other == this)
        return GetCount();
    RemoveAll(TRUE);
    if (!other)
        return 0;
    m_Items.reserve(other->m_Items.size());
    for (const CET_ThumbnailData* item : other->m_Items)
        m_Items.push_back(item ? item->Clone() : nullptr);
    return GetCount();
}

void CET_ThumbnailDataManager::Sort(const ThumbnailOrder& order, BOOL ascending)
{
    // Stable, as the lists always sorted: equal names (or equal keys and
    // names) stay in the order they were listed in, in both directions.
    std::stable_sort(m_Items.begin(), m_Items.end(), [&](const CET_ThumbnailData* a, const CET_ThumbnailData* b) {
        // A caller may have added NULL: it sorts before every item.
        if (!a || !b)
            return !a && b;
        const int sign = order(*a, *b);
        return ascending ? sign < 0 : sign > 0;
    });
}
