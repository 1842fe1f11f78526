/*
 * Tests thumbnail items and the list that holds them: what Reset keeps, deep copies of the
 * picture, bounds checks in GetAt, which list deletes items on remove, assign and copy, and
 * sorting. MakeItem builds items on the heap and hands them to a list, which later deletes them
 * unless told otherwise. CountedItem records each of its deletions through a shared counter, so
 * the tests can see which list freed what.
 */
#include "toolkit/records/CET_ThumbnailData.h"

#include "support/DibBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

CET_Dib* MakePicture(int width, int height, BYTE value)
{
    // The builder's owning pointer is released, so the caller or the item it is given takes over
    // the picture.
    return testsupport::MakeBottomUpDib(width, height, [value](int, int) { return RGB(value, value, value); })
        .release();
}

CET_ThumbnailData* MakeItem(const char16_t* name, int type = 0)
{
    auto* item = new CET_ThumbnailData;
    item->m_Path = FString(u"/pictures/");
    item->m_Path += name;
    item->m_FileName = FString(name);
    item->m_FileType = type;
    item->m_Attributes = 0x80;
    return item;
}

std::vector<std::u16string> Names(const CET_ThumbnailDataManager& list)
{
    std::vector<std::u16string> names;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CET_ThumbnailData* item = list.GetAt(i);
        // Null entries are shown as "(null)", so their positions can be checked after a sort.
        names.emplace_back(item ? item->m_FileName.GetText() : u"(null)");
    }
    return names;
}

// Counts deletions, to see which list deletes what.
struct CountedItem : CET_ThumbnailData {
    explicit CountedItem(int* deleted) : m_deleted(deleted) {}
    // Each destruction increments the counter the item was created with.
    ~CountedItem() override { ++*m_deleted; }
    int* m_deleted;
};

} // namespace

TEST(ThumbnailItem, NewItemAndResetKeepTypeAndSelection)
{
    CET_ThumbnailData item;
    // A new item starts with attributes -1, no picture and not selected.
    EXPECT_EQ(item.m_Attributes, -1);
    EXPECT_EQ(item.m_pDib, nullptr);
    EXPECT_EQ(item.m_bSelected, 0);
    item.m_FileType = 6;
    item.m_bSelected = 1;
    item.m_bFinalPicture = 1;
    item.m_Width = 300;
    item.m_Height = 200;
    item.m_Path = FString(u"/a/b.kvr");
    item.SetPicture(MakePicture(4, 3, 9));
    // Reset drops the picture, the final-picture flag, the attributes, the path and the size, but
    // keeps the file type and the selection.
    item.Reset();
    EXPECT_EQ(item.m_pDib, nullptr);
    EXPECT_EQ(item.m_bFinalPicture, 0);
    EXPECT_EQ(item.m_Attributes, -1);
    EXPECT_EQ(item.m_Path.GetLength(), 0);
    int w = -1, h = -1;
    item.GetImageSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(item.m_FileType, 6);
    EXPECT_EQ(item.m_bSelected, 1);
}

TEST(ThumbnailItem, CopyFromIsDeepAndDropsTheOldPicture)
{
    CET_ThumbnailData source;
    source.m_FileName = FString(u"a.jpg");
    source.SetPicture(MakePicture(4, 3, 7));
    source.m_Width = 4000;
    CET_ThumbnailData target;
    target.CopyFrom(&source);
    ASSERT_NE(target.m_pDib, nullptr);
    // CopyFrom makes its own picture with its own pixel buffer and the same pixels, and it copies
    // the plain fields such as the width.
    EXPECT_NE(target.m_pDib, source.m_pDib);
    EXPECT_NE(target.m_pDib->bits, source.m_pDib->bits);
    EXPECT_EQ(target.m_pDib->GetPixel(1, 1), source.m_pDib->GetPixel(1, 1));
    EXPECT_EQ(target.m_Width, 4000);

    CET_ThumbnailData without;
    // Copying from an item that has no picture leaves the target without one too.
    target.CopyFrom(&without);
    EXPECT_EQ(target.m_pDib, nullptr);

    // Clone copies just as deeply, giving the new item its own picture.
    std::unique_ptr<CET_ThumbnailData> clone(source.Clone());
    EXPECT_EQ(std::u16string(clone->m_FileName.GetText()), u"a.jpg");
    ASSERT_NE(clone->m_pDib, nullptr);
    EXPECT_NE(clone->m_pDib, source.m_pDib);
}

TEST(ThumbnailList, GetAtOutsideTheListIsNull)
{
    CET_ThumbnailDataManager list;
    // GetAt returns null for any index outside the list, including negative indices and any index
    // into an empty list.
    EXPECT_EQ(list.GetAt(0), nullptr);
    list.Add(MakeItem(u"a.jpg"));
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.GetAt(1), nullptr);
    EXPECT_NE(list.GetAt(0), nullptr);
}

TEST(ThumbnailList, OwnershipOfRemoveAssignAndCopy)
{
    int deleted = 0;
    {
        CET_ThumbnailDataManager owner;
        for (int i = 0; i < 3; ++i)
            owner.Add(new CountedItem(&deleted));
        owner.Add(nullptr); // readers skip NULL entries

        CET_ThumbnailDataManager shared;
        // AssignFrom shares the same pointers instead of copying them and returns the count of 4,
        // which includes the null entry.
        EXPECT_EQ(shared.AssignFrom(&owner), 4);
        EXPECT_EQ(shared.GetAt(0), owner.GetAt(0));
        shared.RemoveAll(FALSE); // as the loaders do before destroying it
        EXPECT_EQ(deleted, 0);

        CET_ThumbnailDataManager copies;
        copies.Add(new CountedItem(&deleted));
        // CopyFrom first deletes the receiver's own items and then fills it with clones, so no
        // pointer is shared, and the null entry stays null.
        EXPECT_EQ(copies.CopyFrom(&owner), 4);
        EXPECT_EQ(deleted, 1); // the receiver's old item
        EXPECT_NE(copies.GetAt(0), owner.GetAt(0));
        EXPECT_EQ(copies.GetAt(3), nullptr);

        std::unique_ptr<CET_ThumbnailData> first(owner.GetAt(0));
        // With FALSE, the item is taken out of the list but not deleted; the unique_ptr frees it,
        // taking the count to 2. With TRUE the list deletes it itself, giving 3.
        owner.RemoveAt(0, FALSE);
        EXPECT_EQ(deleted, 1);
        first.reset();
        owner.RemoveAt(0, TRUE);
        EXPECT_EQ(deleted, 3);
        owner.RemoveAt(7, TRUE); // out of range: nothing
        // Of the original four entries, two are removed, leaving one counted item and the null
        // entry.
        EXPECT_EQ(owner.GetCount(), 2);
    }
    // The owner's last item; the copies are plain items.
    EXPECT_EQ(deleted, 4);
}

TEST(ThumbnailList, SortsByNameIgnoringCase)
{
    struct Case {
        BOOL ascending;
        std::vector<std::u16string> expected;
    };
    // The names are compared without regard to case, so "A.jpg" and "a.kvr" order by their later
    // letters. Descending reverses the whole order.
    for (const Case& c : {Case{FALSE, {u"b.jpg", u"a.kvr", u"A.jpg"}}, Case{TRUE, {u"A.jpg", u"a.kvr", u"b.jpg"}}}) {
        CET_ThumbnailDataManager list;
        list.Add(MakeItem(u"A.jpg"));
        list.Add(MakeItem(u"b.jpg"));
        list.Add(MakeItem(u"a.kvr"));
        list.Sort(CompareThumbnailNames, c.ascending);
        EXPECT_EQ(Names(list), c.expected) << "ascending " << c.ascending;
    }
    CET_ThumbnailDataManager empty;
    // Sorting an empty list does nothing.
    empty.Sort(CompareThumbnailNames, TRUE);
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST(ThumbnailList, NamesEqualIgnoringCaseKeepTheirOrderEitherWayAndANullItemComesFirst)
{
    for (const BOOL ascending : {TRUE, FALSE}) {
        CET_ThumbnailDataManager list;
        for (const char16_t* name : {u"b.jpg", u"A.jpg", u"B.JPG", u"c.jpg", u"a.jpg", u"b.Jpg"})
            list.Add(MakeItem(name));
        list.Add(nullptr);
        list.Sort(CompareThumbnailNames, ascending);
        // Names that are equal apart from case keep the order in which they were added, in both
        // directions. The null entry comes first in both directions.
        const std::vector<std::u16string> expected =
            ascending
                ? std::vector<std::u16string>{u"(null)", u"A.jpg", u"a.jpg", u"b.jpg", u"B.JPG", u"b.Jpg", u"c.jpg"}
                : std::vector<std::u16string>{u"(null)", u"c.jpg", u"b.jpg", u"B.JPG", u"b.Jpg", u"A.jpg", u"a.jpg"};
        EXPECT_EQ(Names(list), expected) << "ascending " << ascending;
    }
}

TEST(ThumbnailList, SortWithAComparisonOfTheCaller)
{
    CET_ThumbnailDataManager list;
    list.Add(MakeItem(u"x.jpg", 6));
    list.Add(MakeItem(u"y.jpg", 0));
    list.Add(MakeItem(u"z.jpg", 4));
    // Any comparison returning negative, zero or positive can be passed. Here the file types 0, 4
    // and 6 put y, z and x in that order.
    list.Sort([](const CET_ThumbnailData& a, const CET_ThumbnailData& b) { return a.m_FileType - b.m_FileType; }, TRUE);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"y.jpg", u"z.jpg", u"x.jpg"}));
}
