#pragma once
// A writing process to kill (kill -9) in the middle of its work: this test
// program again, started with a job in an environment variable and a gtest
// filter that runs the job's case only (the case skips itself when started
// without the variable). The child says a word on a pipe when its work
// begins; the files it holds open for writing show how far it got. Its
// temporary folder (TMPDIR) is one this side removes, since a killed child
// removes nothing it made there.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class KilledChild {
public:
    // Starts the program with `variable`=`job` and the descriptor of the
    // pipe's write end in `variable`_READY, running the case `testCase`.
    KilledChild(const std::string& variable, const std::string& job, const std::string& testCase)
    {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0); // the write end is inherited (no close-on-exec)
        ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind(variable, 0) != 0 && entry.rfind("TMPDIR=", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("TMPDIR=" + m_Temporary.Str());
        environment.push_back(variable + "=" + job);
        environment.push_back(variable + "_READY=" + std::to_string(ends[1]));
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=" + testCase;
        char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        m_Ready = ends[0];
    }
    ~KilledChild()
    {
        if (m_Pid > 0)
            Kill();
        ::close(m_Ready);
    }
    KilledChild(const KilledChild&) = delete;
    KilledChild& operator=(const KilledChild&) = delete;

    // The child's side: the job, or null when this process is no child.
    static const char* Job(const std::string& variable) { return std::getenv(variable.c_str()); }
    // The child's side: says that the work begins.
    static bool SayStarted(const std::string& variable)
    {
        const char* fd = std::getenv((variable + "_READY").c_str());
        const char started = 1;
        return fd && ::write(std::atoi(fd), &started, 1) == 1;
    }

    // Waits for the child's word that its work begins; false when it never came.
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
    pid_t Pid() const { return m_Pid; }

private:
    TempDir m_Temporary; // the child's TMPDIR, removed after the child
    pid_t m_Pid = -1;
    int m_Ready = -1;
};

// The size of the largest file in `folder` (named or unnamed) that the
// process holds open for writing; 0 when it holds none.
inline uintmax_t BytesBeingWritten(pid_t process, const std::filesystem::path& folder)
{
    const std::string proc = "/proc/" + std::to_string(process);
    const std::string inside = std::filesystem::canonical(folder).string() + "/";
    uintmax_t largest = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || target.rfind(inside, 0) != 0)
            continue;
        std::ifstream info(proc + "/fdinfo/" + entry.path().filename().string());
        std::string field;
        int flags = -1;
        while (info >> field)
            if (field == "flags:" && info >> std::oct >> flags)
                break;
        struct stat file {};
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::stat(entry.path().c_str(), &file) != 0)
            continue;
        largest = std::max<uintmax_t>(largest, uintmax_t(file.st_size));
    }
    return largest;
}

} // namespace testsupport
