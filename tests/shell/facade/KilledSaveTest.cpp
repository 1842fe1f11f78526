// A save whose process is killed (kill -9) at any point leaves the folder with
// the old file or the whole new one and nothing else: no temporary file beside
// the picture. Where the file system has no unnamed files, the hidden file a
// killed save leaves is removed when the program next writes into the folder.
//
// The saving process is this test program again (support/KilledChild.h), so
// the killed process is a whole program, as the user's is.

#include "foundation/FTemporaryOutputFile.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "shell/facade/CSaveJob.h"
#include "shell/facade/KVR_DevelopAndSave.h"
#include "support/KilledChild.h"
#include "support/SyntheticCamera.h"
#include "support/TempFileTest.h"
#include "support/TestSupport.h"
#include "FacadeFileTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using Clock = std::chrono::steady_clock;

constexpr char kJobVariable[] = "LUMITRA_KILLED_SAVE_JOB";
constexpr int kTiff8 = 1;
constexpr int kJpeg = 0;

struct ChildJob {
    std::string raw, output;
    int fileType = kJpeg;
    bool named = false;
};

std::string Encode(const ChildJob& job)
{
    return job.raw + "\n" + job.output + "\n" + std::to_string(job.fileType) + "\n" + (job.named ? "1" : "0");
}

bool Decode(const char* text, ChildJob& job)
{
    if (!text)
        return false;
    std::istringstream in(text);
    std::string type, named;
    if (!std::getline(in, job.raw) || !std::getline(in, job.output) || !std::getline(in, type) ||
        !std::getline(in, named))
        return false;
    job.fileType = std::atoi(type.c_str());
    job.named = named == "1";
    return true;
}

// A saving process, started and told to begin; it says when the save starts.
class SavingChild : public KilledChild {
public:
    explicit SavingChild(const ChildJob& job) : KilledChild(kJobVariable, Encode(job), "KilledSaveTest.ChildSave") {}
};

class KilledSaveTest : public SyntheticShotTest {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv(kJobVariable))
            return;
        // The small shot: a save of it is short enough that the kill points,
        // fractions of a whole save's time, fall both before and after the new
        // file is in place; in a save of a larger one they all fall in the
        // development, before any file is written.
        SyntheticOptions options;
        options.size = SyntheticSize::Small;
        SetUpShot(options);
    }

    // A folder with the raw file and an old output.
    fs::path Folder(const std::string& name, const std::string& output) const
    {
        const fs::path folder = m_Dir.Path() / name;
        fs::create_directories(folder);
        s_Shot->file.WriteTo(folder / "shot.kvr");
        WriteFileBytes(folder / output, kOldBytes);
        return folder;
    }
    static std::vector<std::string> Names(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::string> Sorted(std::vector<std::string> names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr char kOldBytes[] = "the old picture";
};

// The child's part: the save of the job in the environment, nothing else.
TEST_F(KilledSaveTest, ChildSave)
{
    ChildJob job;
    if (!Decode(KilledChild::Job(kJobVariable), job))
        GTEST_SKIP() << "run by the killed-save cases only";
    InitStorageClasses();
    SetColorProfileProgramPath(BuildTreeProgramPath());
    FTemporaryOutputFile::SetNamedOnly(job.named);
    RecordingApplicationState state;
    CSaveJob save;
    save.m_nSettingMode = 1;
    save.m_nFileType = job.fileType;
    save.m_aInputs = {PathFromNative(job.raw)};
    save.m_aOutputs = {PathFromNative(job.output)};
    ASSERT_TRUE(KilledChild::SayStarted(kJobVariable));
    EXPECT_EQ(KVR_DevelopAndSave(&save, nullptr, nullptr, nullptr), kSaveDone);
}

TEST_F(KilledSaveTest, AKilledSaveLeavesTheOldOrTheWholeNewFileAndNothingElse)
{
    struct Case {
        const char* name;
        const char* output;
        int fileType;
        bool named; // as on a file system without unnamed files
    };
    const Case cases[] = {
        {"JPEG", "shot.jpg", kJpeg, false},
        {"TIFF", "shot.tif", kTiff8, false},
        {"JPEG, named temporary", "shot.jpg", kJpeg, true},
    };
    const double points[] = {0.2, 0.5, 0.8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One whole save: the new file and how long the save takes.
        const fs::path whole = Folder(std::string(c.name) + " whole", c.output);
        const auto begun = [&] {
            SavingChild child({(whole / "shot.kvr").string(), (whole / c.output).string(), c.fileType, c.named});
            EXPECT_TRUE(child.WaitForStart());
            const Clock::time_point start = Clock::now();
            const int status = child.Reap();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            return Clock::now() - start;
        }();
        const std::string newBytes = ReadFileBytes(whole / c.output);
        ASSERT_NE(newBytes, kOldBytes);
        ASSERT_EQ(Names(whole), Sorted({c.output, "shot.kvr"}));

        for (const double point : points) {
            SCOPED_TRACE(point);
            const fs::path folder = Folder(std::string(c.name) + " " + std::to_string(point), c.output);
            {
                SavingChild child({(folder / "shot.kvr").string(), (folder / c.output).string(), c.fileType, c.named});
                ASSERT_TRUE(child.WaitForStart());
                std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(begun * point));
                child.Kill();
            }
            const std::string left = ReadFileBytes(folder / c.output);
            EXPECT_TRUE(left == kOldBytes || left.size() == newBytes.size()) << left.size();
            if (!c.named) {
                EXPECT_EQ(Names(folder), Sorted({c.output, "shot.kvr"}));
                continue;
            }
            // The next save into the folder takes the dead save's hidden file away.
            FTemporaryOutputFile next(UrlOfPath(folder / "next.jpg"));
            next.Commit();
            EXPECT_EQ(Names(folder), Sorted({"next.jpg", c.output, "shot.kvr"}));
        }
    }
}

} // namespace
