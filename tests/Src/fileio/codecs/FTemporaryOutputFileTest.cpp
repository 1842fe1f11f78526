// Files written beside their final name and put in place only when finished:
// as unnamed files where the file system has them, else under a hidden name
// that tells its owner; stale ones of dead owners go when the folder is next
// written into.

#include "foundation/FTemporaryOutputFile.h"

#include "fileio/codecs/UnfinishedFile.h"
#include "foundation/FIStorageClass.h"
#include "support/ImageFileTest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// Only hidden temporaries of this naming whose owner is gone are removed,
// when the folder is next written into: a process of this start that is not
// running, or a file written before the machine started. Another file of the
// user's that looks alike stays, and so do a live owner's file, one whose
// owner's lock is held (a process the name's id does not reach) and another
// machine's recent one.
TEST_P(FTemporaryOutputFileTest, StaleTemporariesOfDeadProcessesGoWhenTheFolderIsNextWrittenInto)
{
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    std::string boot;
    std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
    boot = boot.substr(0, 8);
    const std::string otherBoot = boot == "00000000" ? "11111111" : "00000000";
    const auto name = [](const std::string& file, pid_t process, const std::string& start) {
        return "." + file + "." + std::to_string(process) + "-" + start + "-0123456789ab.part";
    };
    const std::string deadOwner = name("a.jpg", dead, boot);
    const std::string earlierStart = name("b.tif", getpid(), otherBoot);
    const std::string liveOwner = name("c.jpg", getpid(), boot);
    const std::string lockHeld = name("g.jpg", dead, boot);
    const std::string otherMachine = name("h.jpg", dead, otherBoot);
    const std::vector<std::string> stale = {deadOwner, earlierStart};
    const std::vector<std::string> kept = {liveOwner,
                                           lockHeld,
                                           otherMachine,
                                           ".d.jpg.0123456789ab.part",
                                           name("e.jpg", dead, boot) + "ial",
                                           "f.jpg" + deadOwner.substr(6)};
    for (const std::string& file : stale)
        WriteFileBytes(PathOf(file), "left by a killed save");
    for (const std::string& file : kept)
        WriteFileBytes(PathOf(file), "not ours to remove");
    std::filesystem::last_write_time(PathOf(earlierStart),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
    const int holder = open(PathOf(lockHeld).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    FTemporaryOutputFile file(UrlOf("new.jpg"));
    Fill(file, "new");
    file.Commit();
    close(holder);
    std::vector<std::string> expected = kept;
    expected.push_back("new.jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(), expected);
}

} // namespace
