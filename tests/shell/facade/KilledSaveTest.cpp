// A save whose process is killed (kill -9) at any point leaves the folder with
// the old file or the whole new one and nothing else: no temporary file beside
// the picture. Where the file system has no unnamed files, the hidden file a
// killed save leaves is removed when the program next writes into the folder.
//
// The saving process is this test program again, started with the job in its
// environment (the case ChildSave does the save and is skipped otherwise), so
// the killed process is a whole program, as the user's is.

#include "fileio/codecs/FTemporaryOutputFile.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "shell/facade/CSaveJob.h"
#include "shell/facade/KVR_DevelopAndSave.h"
#include "support/SyntheticCamera.h"
#include "support/TempFileTest.h"
#include "support/TestSupport.h"
#include "FacadeFileTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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
    int readyFd = -1;
};

std::string Encode(const ChildJob& job)
{
    return job.raw + "\n" + job.output + "\n" + std::to_string(job.fileType) + "\n" + (job.named ? "1" : "0") +
           "\n" + std::to_string(job.readyFd);
}

bool Decode(const char* text, ChildJob& job)
{
    if (!text)
        return false;
    std::istringstream in(text);
    std::string type, named, fd;
    if (!std::getline(in, job.raw) || !std::getline(in, job.output) || !std::getline(in, type) ||
        !std::getline(in, named) || !std::getline(in, fd))
        return false;
    job.fileType = std::atoi(type.c_str());
    job.named = named == "1";
    job.readyFd = std::atoi(fd.c_str());
    return true;
}

std::string ProgramPath()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// A saving process, started and told to begin; it says when the save starts.
class SavingChild {
public:
    explicit SavingChild(ChildJob job)
    {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0); // the write end is inherited (no close-on-exec)
        ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        job.readyFd = ends[1];
        const std::string variable = std::string(kJobVariable) + "=" + Encode(job);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind(std::string(kJobVariable) + "=", 0) != 0)
                environment.push_back(*e);
        environment.push_back(variable);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string program = ProgramPath();
        std::string filter = "--gtest_filter=KilledSaveTest.ChildSave";
        char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        m_Ready = ends[0];
    }
    ~SavingChild()
    {
        if (m_Pid > 0)
            Kill();
        ::close(m_Ready);
    }
    // Waits for the child's word that the save begins; false when it never came.
    bool WaitForStart()
    {
        pollfd wait{m_Ready, POLLIN, 0};
        char byte = 0;
        return ::poll(&wait, 1, 120000) == 1 && ::read(m_Ready, &byte, 1) == 1;
    }
    void Kill()
    {
        ::kill(m_Pid, SIGKILL);
        Reap();
    }
    int Reap()
    {
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
        m_Pid = -1;
        return status;
    }

private:
    pid_t m_Pid = -1;
    int m_Ready = -1;
};

class KilledSaveTest : public SyntheticShotTest {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv(kJobVariable))
            return;
        SyntheticOptions options;
        options.size = SyntheticSize::Medium;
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
    if (!Decode(std::getenv(kJobVariable), job))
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
    const char started = 1;
    ASSERT_EQ(::write(job.readyFd, &started, 1), 1);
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
