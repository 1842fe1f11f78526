/*
 * Exercises the path helpers, the drop-files block builder and the operations that list, create,
 * delete, copy, move and rename items under a temporary folder. Path checks turn native strings
 * into FString with P. The folder tests create files through the fixture's Touch and compare
 * results as sorted paths relative to that folder. Each operation reports one boolean for the
 * whole batch, so the tests check both that result and what is left on disk.
 */
#include "toolkit/records/FileOperations.h"

#include "foundation/FPath.h"
#include "support/TempFileTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

FString P(const std::string& path)
{
    return PathFromNative(path);
}

TEST(FileOperationsTest, PathParts)
{
    // Each case pairs a path with its expected last part and parent. A trailing separator gives an
    // empty name ("/a/" has parent "/a"), the root is its own name with an empty parent, and a
    // single top-level entry has "/" as its parent.
    const struct {
        const char* path;
        const char* name;
        const char* parent;
    } cases[] = {
        {"/", "/", ""},   {"/a/b.jpg", "b.jpg", "/a"}, {"b.jpg", "b.jpg", ""}, {"/a/", "", "/a"},
        {"/a", "a", "/"}, {"/a/b", "b", "/a"},         {"", "", ""},           {"x/y", "y", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileNamePart(P(c.path)), P(c.name)) << c.path;
        EXPECT_EQ(GetParentPath(P(c.path)), P(c.parent)) << c.path;
    }
    EXPECT_TRUE(EndsWithBackslash(P("/a/")));
    EXPECT_FALSE(EndsWithBackslash(P("/a")));
    EXPECT_FALSE(EndsWithBackslash(P("")));
    // GetLongPath hands back an ordinary absolute path unchanged.
    EXPECT_EQ(GetLongPath(P("/a/b")), P("/a/b"));
}

TEST(FileOperationsTest, DropFilesBlockLayout)
{
    FArray<FString> paths;
    // An empty path list yields no block at all, not a bare header.
    EXPECT_TRUE(MakeDropFilesBlock(&paths).empty());
    paths.Append(P("a"));
    paths.Append(P("bc"));
    const std::vector<BYTE> block = MakeDropFilesBlock(&paths);
    // The 34 bytes are a 20-byte header followed by 14 bytes of names. Byte 0 holds the offset 20
    // where the names start, and byte 16 is set to 1. The names follow as two-byte characters,
    // each ending in zeros, and the list closes with further zero bytes.
    ASSERT_EQ(block.size(), 34u);
    EXPECT_EQ(block[0], 20);
    EXPECT_EQ(block[16], 1);
    const std::vector<BYTE> list(block.begin() + 20, block.end());
    EXPECT_EQ(list, (std::vector<BYTE>{'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0, 0, 0}));
}

class FileOperationsFolderTest : public TempFileTest {
protected:
    // N gives the absolute path of a name inside the fixture's temporary folder. Touch creates any
    // missing parent folders before writing, so nested names can be passed directly.
    FString N(const std::string& name) const { return P(PathOf(name).string()); }
    void Touch(const std::string& name, const std::string& text = "x")
    {
        fs::create_directories(PathOf(name).parent_path());
        WriteFileBytes(PathOf(name), text);
    }
    std::vector<std::string> Names(const FArray<FString>& paths) const
    {
        std::vector<std::string> names;
        for (const FString& path : paths) {
            // Results are reduced to paths relative to the temporary folder and then sorted, so
            // the checks do not depend on the order in which the folder is read.
            names.push_back(fs::relative(Utf8FromWide(path), m_Dir.Path()).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    FArray<FString> List(std::initializer_list<std::string> names) const
    {
        FArray<FString> list;
        for (const std::string& name : names) {
            list.Append(N(name));
        }
        return list;
    }
};

TEST_F(FileOperationsFolderTest, CreateFolderTreeMakesEveryLevelButNeverPassesAFile)
{
    // Each missing level is created. Calling it on a tree that already exists still succeeds.
    EXPECT_TRUE(CreateFolderTree(N("a/b/c")));
    EXPECT_TRUE(fs::is_directory(PathOf("a/b/c")));
    EXPECT_TRUE(CreateFolderTree(N("a/b")));
    Touch("file");
    // A regular file on the way makes the call fail, and nothing is created below it. An empty
    // path also fails.
    EXPECT_FALSE(CreateFolderTree(N("file/x/y")));
    EXPECT_FALSE(fs::exists(PathOf("file/x")));
    EXPECT_FALSE(CreateFolderTree(P("")));
}

TEST_F(FileOperationsFolderTest, PatternsAnyOrEvery)
{
    Touch("img_1.jpg");
    Touch("IMG2.TIF");
    Touch("other.png");
    FArray<FString> patterns;
    patterns.Append(P("*.JPG"));
    patterns.Append(P("IMG"));
    FArray<FString> any, every, none, all;
    // With the fourth argument true, a name needs only one pattern to match. Matching ignores
    // case: "*.JPG" takes img_1.jpg, and "IMG" takes both names that start with those letters.
    EXPECT_TRUE(EnumFolderFiles(N(""), &any, &patterns, true, false));
    EXPECT_EQ(Names(any), (std::vector<std::string>{"IMG2.TIF", "img_1.jpg"}));
    // With false, every pattern must match, which leaves only img_1.jpg. An empty pattern list
    // matches nothing in the "any" mode but everything in the "every" mode, giving all 3 files.
    EXPECT_TRUE(EnumFolderFiles(N(""), &every, &patterns, false, false));
    EXPECT_EQ(Names(every), (std::vector<std::string>{"img_1.jpg"}));
    FArray<FString> empty;
    EXPECT_TRUE(EnumFolderFiles(N(""), &none, &empty, true, false));
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_TRUE(EnumFolderFiles(N(""), &all, &empty, false, false));
    EXPECT_EQ(all.GetCount(), 3);
    FArray<FString> missing;
    // A folder that does not exist makes the listing fail.
    EXPECT_FALSE(EnumFolderFiles(N("nowhere"), &missing, &patterns, true, false));
}

TEST_F(FileOperationsFolderTest, RecursionSearchesSubFoldersOnceAndListsThemOtherwise)
{
    Touch("top.jpg");
    Touch("sub/deep.jpg");
    Touch("sub/more/deeper.jpg");
    // The link points from inside sub back at the top folder, making a loop that recursion must
    // not follow again.
    fs::create_directory_symlink(m_Dir.Path(), PathOf("sub/loop"));
    FArray<FString> patterns;
    patterns.Append(P("*.*"));
    FArray<FString> flat, deep;
    EXPECT_TRUE(EnumFolderFiles(N(""), &flat, &patterns, true, false));
    // Without recursion, the subfolder is listed as an entry of its own.
    EXPECT_EQ(Names(flat), (std::vector<std::string>{"sub", "top.jpg"}));
    EXPECT_TRUE(EnumFolderFiles(N(""), &deep, &patterns, true, true));
    // With recursion, folders are searched instead of listed, and each file appears once despite
    // the looping link.
    EXPECT_EQ(Names(deep), (std::vector<std::string>{"sub/deep.jpg", "sub/more/deeper.jpg", "top.jpg"}));
}

TEST_F(FileOperationsFolderTest, ResultsStopPastThirtyThousandNames)
{
    Touch("a.jpg");
    Touch("b.jpg");
    FArray<FString> patterns;
    patterns.Append(P("*.*"));
    FArray<FString> full;
    for (int i = 0; i < 30001; ++i) {
        full.Append(P("x"));
    }
    // A list that already holds 30001 names receives nothing more.
    EXPECT_TRUE(EnumFolderFiles(N(""), &full, &patterns, true, false));
    EXPECT_EQ(full.GetCount(), 30001);
    FArray<FString> nearly;
    for (int i = 0; i < 30000; ++i) {
        nearly.Append(P("x"));
    }
    // At 30000 names, one file is added, taking the count to 30001, and the listing stops there
    // even though a second file exists.
    EXPECT_TRUE(EnumFolderFiles(N(""), &nearly, &patterns, true, false));
    EXPECT_EQ(nearly.GetCount(), 30001);
}

TEST_F(FileOperationsFolderTest, DeleteForGoodOrToTheTrashAndReportFailures)
{
    // Pointing the data home at the temporary folder makes the trash land at data/Trash/files,
    // where the test can check it.
    ScopedEnv data("XDG_DATA_HOME", (m_Dir.Path() / "data").string());
    FArray<FString> empty;
    // An empty list counts as a failure.
    EXPECT_FALSE(DeleteFiles(&empty, true, false));
    Touch("a.jpg");
    Touch("folder/b.jpg");
    FArray<FString> gone = List({"a.jpg", "folder"});
    // With the second argument false, items are removed for good. Folders go along with their
    // contents.
    EXPECT_TRUE(DeleteFiles(&gone, false, false));
    EXPECT_FALSE(fs::exists(PathOf("a.jpg")));
    EXPECT_FALSE(fs::exists(PathOf("folder")));

    Touch("t.jpg");
    FArray<FString> trashed = List({"t.jpg"});
    // With true, the item is moved into the trash instead.
    EXPECT_TRUE(DeleteFiles(&trashed, true, false));
    EXPECT_FALSE(fs::exists(PathOf("t.jpg")));
    EXPECT_TRUE(fs::exists(PathOf("data/Trash/files/t.jpg")));

    Touch("locked.jpg");
    chmod(PathOf("locked.jpg").c_str(), 0444);
    FArray<FString> locked = List({"locked.jpg"});
    // A read-only file is reported as a failure and left in place, and a missing file fails too.
    EXPECT_FALSE(DeleteFiles(&locked, false, false));
    EXPECT_TRUE(fs::exists(PathOf("locked.jpg")));
    FArray<FString> missing = List({"missing.jpg"});
    EXPECT_FALSE(DeleteFiles(&missing, false, false));
}

TEST_F(FileOperationsFolderTest, CopyAndMoveReplaceOrRenameOnCollision)
{
    Touch("src/a.jpg", "new");
    Touch("dst/a.jpg", "old");
    FArray<FString> sources = List({"src/a.jpg"});
    // The third argument true copies, leaving the source in place. The fourth argument true keeps
    // the existing target and saves the new file under "a (2).jpg".
    EXPECT_TRUE(CopyFilesToFolder(&sources, N("dst"), true, true, false));
    EXPECT_EQ(ReadFileBytes(PathOf("dst/a (2).jpg")), "new");
    EXPECT_EQ(ReadFileBytes(PathOf("dst/a.jpg")), "old");
    // With the fourth argument false, the copy replaces a.jpg.
    EXPECT_TRUE(CopyFilesToFolder(&sources, N("dst"), true, false, false));
    EXPECT_EQ(ReadFileBytes(PathOf("dst/a.jpg")), "new");
    EXPECT_TRUE(fs::exists(PathOf("src/a.jpg")));

    chmod(PathOf("dst/a.jpg").c_str(), 0444);
    Touch("src/a.jpg", "newer");
    // Once the target is read-only, replacing it fails for both copy and move, and its old
    // contents stay.
    EXPECT_FALSE(CopyFilesToFolder(&sources, N("dst"), true, false, false));
    EXPECT_FALSE(CopyFilesToFolder(&sources, N("dst"), false, false, false));
    EXPECT_EQ(ReadFileBytes(PathOf("dst/a.jpg")), "new");

    // Moving into a folder that does not exist yet succeeds and removes the source.
    EXPECT_TRUE(CopyFilesToFolder(&sources, N("dst/sub"), false, false, false));
    EXPECT_FALSE(fs::exists(PathOf("src/a.jpg")));
    EXPECT_EQ(ReadFileBytes(PathOf("dst/sub/a.jpg")), "newer");

    Touch("tree/x/y.jpg", "y");
    FArray<FString> tree = List({"tree"});
    FArray<FString> copyOfTree = List({"tree2"});
    // TransferFiles pairs each source with the destination at the same index, and a whole folder
    // tree is copied to its new name.
    EXPECT_TRUE(TransferFiles(&tree, &copyOfTree, true, false, false));
    EXPECT_EQ(ReadFileBytes(PathOf("tree2/x/y.jpg")), "y");
    FArray<FString> inside = List({"tree/x/inner"});
    // Copying a folder into a place inside itself fails.
    EXPECT_FALSE(TransferFiles(&tree, &inside, true, false, false));

    FArray<FString> none;
    // Empty lists fail, and so do source and destination lists of different lengths.
    EXPECT_FALSE(TransferFiles(&none, &none, true, false, false));
    FArray<FString> two = List({"a", "b"});
    EXPECT_FALSE(TransferFiles(&tree, &two, true, false, false));
}

TEST_F(FileOperationsFolderTest, RenameFailureUndoesTheEarlierRenames)
{
    Touch("1.jpg", "1");
    Touch("2.jpg", "2");
    Touch("3.jpg", "3");
    Touch("taken.jpg", "t");
    FArray<FString> from = List({"1.jpg", "2.jpg", "3.jpg"});
    FArray<FString> to = List({"one.jpg", "taken.jpg", "three.jpg"});
    // The destination list comes first. The second rename hits the existing taken.jpg, so the
    // first rename is undone, the third is never made and every file keeps its old name and
    // contents.
    EXPECT_FALSE(RenameFiles(&to, &from));
    EXPECT_EQ(ReadFileBytes(PathOf("1.jpg")), "1");
    EXPECT_EQ(ReadFileBytes(PathOf("2.jpg")), "2");
    EXPECT_EQ(ReadFileBytes(PathOf("taken.jpg")), "t");
    EXPECT_FALSE(fs::exists(PathOf("one.jpg")));

    FArray<FString> ok = List({"one.jpg", "two.jpg", "sub/three.jpg"});
    fs::create_directory(PathOf("sub"));
    // A destination in an existing subfolder works, and the file moves there with its contents.
    EXPECT_TRUE(RenameFiles(&ok, &from));
    EXPECT_EQ(ReadFileBytes(PathOf("sub/three.jpg")), "3");
    FArray<FString> shorter = List({"x.jpg"});
    // A length mismatch fails before anything is renamed, so one.jpg is still there.
    EXPECT_FALSE(RenameFiles(&shorter, &ok));
    EXPECT_TRUE(fs::exists(PathOf("one.jpg")));
}

} // namespace
