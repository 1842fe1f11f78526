// Files written beside their final name and put in place only when finished:
// as unnamed files where the file system has them, else under a hidden name
// that tells its owner; stale ones of dead owners go when the folder is next
// written into.

#include "fileio/codecs/FTemporaryOutputFile.h"

#include "fileio/codecs/UnfinishedFile.h"
#include "foundation/FIStorageClass.h"
#include "support/ImageFileTest.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace testsupport;

namespace {

// Each case runs with unnamed files and again with named ones, as on a file
// system without unnamed files.
class FTemporaryOutputFileTest : public ImageFileTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ImageFileTest::SetUp();
        FTemporaryOutputFile::SetNamedOnly(Named());
    }
    void TearDown() override
    {
        FTemporaryOutputFile::SetNamedOnly(false);
        ImageFileTest::TearDown();
    }
    static bool Named() { return GetParam(); }

    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(m_Dir.Path()))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Writes text through the storage layer into the temporary file.
    static void Fill(const FTemporaryOutputFile& file, const std::string& text)
    {
        FFilePtr out(OpenFileByURL(file.GetURL(), FIFile::OPEN_WRITE));
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->Write(text.data(), int64_t(text.size())));
    }

    static mode_t ModeOf(const std::filesystem::path& path)
    {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
};

INSTANTIATE_TEST_SUITE_P(Both, FTemporaryOutputFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(FTemporaryOutputFileTest, AFinishedFileReplacesTheOldOneAndTakesItsPermissions)
{
    WriteFileBytes(PathOf("picture.tif"), "old");
    ASSERT_EQ(chmod(PathOf("picture.tif").c_str(), 0640), 0);
    {
        FTemporaryOutputFile file(UrlOf("picture.tif"));
        Fill(file, "new");
        // Hidden beside the final name until committed, or not in the folder at all.
        const std::vector<std::string> names = FolderNames();
        if (Named()) {
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(names[0].rfind(".picture.tif.", 0), 0u) << names[0];
        } else {
            EXPECT_EQ(names, std::vector<std::string>{"picture.tif"});
        }
        EXPECT_EQ(ReadFileBytes(PathOf("picture.tif")), "old");
        file.Commit();
        EXPECT_TRUE(file.IsCommitted());
    }
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"picture.tif"});
    EXPECT_EQ(ReadFileBytes(PathOf("picture.tif")), "new");
    EXPECT_EQ(ModeOf(PathOf("picture.tif")), mode_t(0640));

    // A new name: the file appears with it.
    {
        FTemporaryOutputFile file(UrlOf("fresh.jpg"));
        Fill(file, "fresh");
        file.Commit();
    }
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"fresh.jpg", "picture.tif"}));
    EXPECT_EQ(ReadFileBytes(PathOf("fresh.jpg")), "fresh");
}

TEST_P(FTemporaryOutputFileTest, AnUnfinishedFileLeavesNothingAndKeepsTheOldOne)
{
    WriteFileBytes(PathOf("kept.jpg"), "old");
    {
        FTemporaryOutputFile file(UrlOf("kept.jpg"));
        Fill(file, "half");
    }
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"kept.jpg"});
    EXPECT_EQ(ReadFileBytes(PathOf("kept.jpg")), "old");

    // A writer that gave up removed its file: nothing is put in place.
    FTemporaryOutputFile removed(UrlOf("kept.jpg"));
    Fill(removed, "given up");
    RemoveUnfinishedFile(removed.GetURL());
    EXPECT_THROW(removed.Commit(), FExceptionFileWrite);
    EXPECT_EQ(ReadFileBytes(PathOf("kept.jpg")), "old");
}

TEST_P(FTemporaryOutputFileTest, LockedFilesFoldersAndMissingFoldersAreRefused)
{
    WriteFileBytes(PathOf("locked.tif"), "locked");
    ASSERT_EQ(chmod(PathOf("locked.tif").c_str(), 0444), 0);
    std::filesystem::create_directory(PathOf("folder"));
    for (const char* name : {"locked.tif", "folder", "missing/new.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(FTemporaryOutputFile{UrlOf(name)}, FExceptionFileOpen);
    }
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"folder", "locked.tif"}));

    // Locked while the file was being written: the old one stays.
    WriteFileBytes(PathOf("late.tif"), "old");
    FTemporaryOutputFile late(UrlOf("late.tif"));
    Fill(late, "new");
    ASSERT_EQ(chmod(PathOf("late.tif").c_str(), 0444), 0);
    EXPECT_THROW(late.Commit(), FExceptionFileWrite);
    EXPECT_EQ(ReadFileBytes(PathOf("late.tif")), "old");
}

// A refusal names the file and the system's reason.
TEST_P(FTemporaryOutputFileTest, ARefusalSaysWhichFileAndWhy)
{
    try {
        FTemporaryOutputFile file(UrlOf("missing/new.tif"));
        ADD_FAILURE() << "a file in a missing folder was made";
    } catch (const FExceptionFileOpen& e) {
        const std::string said = e.GetMessage();
        EXPECT_NE(said.find("new.tif"), std::string::npos) << said;
        EXPECT_NE(said.find("No such file or directory"), std::string::npos) << said;
    }
}

// Only hidden temporaries of this naming whose process is gone are removed,
// when the folder is next written into; another file of the user's that looks
// alike, and a live owner's file, stay.
TEST_P(FTemporaryOutputFileTest, StaleTemporariesOfDeadProcessesGoWhenTheFolderIsNextWrittenInto)
{
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    std::string boot;
    std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
    boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
    boot = boot.substr(0, 8);
    const std::string deadOwner = std::to_string(dead) + "-" + boot + "-0123456789ab";
    const std::string liveOwner = std::to_string(getpid()) + "-" + boot + "-0123456789ab";
    const std::string otherBoot = std::to_string(getpid()) + "-" + (boot == "00000000" ? "11111111" : "00000000") +
                                  "-0123456789ab";
    const std::vector<std::string> stale = {".a.jpg." + deadOwner + ".part", ".b.tif." + otherBoot + ".part"};
    const std::vector<std::string> kept = {".c.jpg." + liveOwner + ".part", ".d.jpg.0123456789ab.part",
                                           ".e.jpg." + deadOwner + ".partial", "f.jpg." + deadOwner + ".part"};
    for (const std::string& name : stale)
        WriteFileBytes(PathOf(name), "left by a killed save");
    for (const std::string& name : kept)
        WriteFileBytes(PathOf(name), "not ours to remove");

    FTemporaryOutputFile file(UrlOf("new.jpg"));
    Fill(file, "new");
    file.Commit();
    std::vector<std::string> expected = kept;
    expected.push_back("new.jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(), expected);
}

} // namespace
