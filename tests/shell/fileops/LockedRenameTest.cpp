// Renames that keep locks: one file and a batch through temporary names, with
// a failing first step (names and locks as before), a failing second step
// (the old names back), a new name that is another file's old one, and a new
// name taken by a file outside the batch (never replaced).

#include "shell/fileops/LockedRename.h"

#include "FileOpsTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace testsupport;

namespace {

// Fixture for the two-phase renames: the helpers read files back and count what the temporary
// folder holds, and m_Cache is the record cache the renames are handed, so the tests can check
// which names it keeps as locked.
class LockedRenameTest : public FileOpsFolderTest {
protected:
    std::string Content(const std::string& name) const
    {
        // Binary mode, so the bytes compare exactly; a file that cannot be opened reads as an
        // empty string.
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<FString> Paths(const std::vector<std::string>& names) const
    {
        std::vector<FString> paths;
        for (const std::string& name : names)
            paths.push_back(Path(name));
        return paths;
    }
    // Counts every entry in the temporary folder, so a temporary name left behind by a rename
    // shows up as one entry too many.
    size_t Entries() const { return size_t(std::distance(std::filesystem::directory_iterator(m_Dir.Path()), {})); }

    RecordCache m_Cache;
};

// a.jpg is write-protected and b.jpg is not; after the swap the protection and the cache's lock
// must follow a.jpg's bytes to the name b.jpg.
TEST_F(LockedRenameTest, ABatchMaySwapNamesAndKeepsTheLocksOnTheNewNames)
{
    const FString a = Jpeg("a.jpg", true), b = Jpeg("b.jpg", false);
    Protect(a, true);
    const std::string aBytes = Content("a.jpg");
    // The last argument is the stamp the temporary names are built from; each test passes its own
    // so the names are known.
    ASSERT_TRUE(RenameInTwoPhases(m_Cache, Paths({"a.jpg", "b.jpg"}), Paths({"b.jpg", "a.jpg"}), FString(u"120000")));
    EXPECT_EQ(Content("b.jpg"), aBytes);
    EXPECT_TRUE(IsProtected(Path("b.jpg")));
    EXPECT_FALSE(IsProtected(Path("a.jpg")));
    EXPECT_TRUE(m_Cache.CachedLocked(Path("b.jpg")));
    EXPECT_EQ(Entries(), 2u);
}

// c.jpg is never written, so the batch cannot get past the first step.
TEST_F(LockedRenameTest, AFailingFirstStepLeavesNamesAndLocksAsTheyWere)
{
    Jpeg("a.jpg", true);
    Jpeg("b.jpg", true);
    Protect(Path("a.jpg"), true);
    Protect(Path("b.jpg"), true);
    // The third file vanished before its turn: the first step fails there.
    EXPECT_FALSE(RenameInTwoPhases(m_Cache, Paths({"a.jpg", "b.jpg", "c.jpg"}), Paths({"x1.jpg", "x2.jpg", "x3.jpg"}),
                                   FString(u"120000")));
    EXPECT_TRUE(Exists("a.jpg") && Exists("b.jpg"));
    EXPECT_TRUE(IsProtected(Path("a.jpg")) && IsProtected(Path("b.jpg")));
    EXPECT_TRUE(m_Cache.CachedLocked(Path("a.jpg")) && m_Cache.CachedLocked(Path("b.jpg")));
    EXPECT_EQ(Entries(), 2u);
}

// y.jpg is written outside the batch; three entries at the end are a.jpg, b.jpg and the untouched
// y.jpg.
TEST_F(LockedRenameTest, ATakenNewNameFailsTheSecondStepAndBringsTheOldNamesBack)
{
    Jpeg("a.jpg", true);
    Jpeg("b.jpg", true);
    Protect(Path("a.jpg"), true);
    const std::string outsider = "not in the batch";
    WriteFileBytes(PathOf("y.jpg"), outsider);
    EXPECT_FALSE(RenameInTwoPhases(m_Cache, Paths({"a.jpg", "b.jpg"}), Paths({"x.jpg", "y.jpg"}), FString(u"1")));
    EXPECT_EQ(Content("y.jpg"), outsider);
    EXPECT_TRUE(Exists("a.jpg") && Exists("b.jpg") && !Exists("x.jpg"));
    EXPECT_TRUE(IsProtected(Path("a.jpg")));
    EXPECT_EQ(Entries(), 3u);
}

// With the stamp "99" a file named "990" already exists; the rename must pick another temporary
// name and leave that file as it was.
TEST_F(LockedRenameTest, TemporaryNamesSkipNamesThatExist)
{
    Jpeg("a.jpg", true);
    WriteFileBytes(PathOf("990"), "taken");
    ASSERT_TRUE(RenameInTwoPhases(m_Cache, Paths({"a.jpg"}), Paths({"b.jpg"}), FString(u"99")));
    EXPECT_EQ(Content("990"), "taken");
    EXPECT_TRUE(Exists("b.jpg"));
}

// The first rename targets an existing file and must fail without moving the lock onto it; the
// second succeeds and the cache entry moves from the old path to the new one.
TEST_F(LockedRenameTest, OneFileKeepsItsLockWhetherOrNotTheRenameWorks)
{
    const FString a = Jpeg("a.jpg", true);
    Protect(a, true);
    Jpeg("taken.jpg", false);
    EXPECT_FALSE(RenameOneKeepingLock(m_Cache, a, Path("taken.jpg")));
    EXPECT_TRUE(IsProtected(a));
    EXPECT_FALSE(IsProtected(Path("taken.jpg")));
    ASSERT_TRUE(RenameOneKeepingLock(m_Cache, a, Path("new.jpg")));
    EXPECT_TRUE(IsProtected(Path("new.jpg")));
    EXPECT_FALSE(m_Cache.IsCached(a));
    EXPECT_TRUE(m_Cache.CachedLocked(Path("new.jpg")));
}

// The stamp must be exactly six characters, each a decimal digit.
TEST(TemporaryNameStampTest, SixDigits)
{
    const FString stamp = TemporaryNameStamp();
    ASSERT_EQ(stamp.GetLength(), 6);
    for (const char16_t c : stamp.View())
        EXPECT_TRUE(c >= u'0' && c <= u'9');
}

} // namespace
