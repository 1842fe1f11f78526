// ./run.sh with a DISPLAY that names no answering X server (a closed
// session, an ended forwarding, a server that hangs) stops within seconds
// and says so before it installs or builds anything; a server that answers
// the connection set-up in any way lets it go on. The script runs from a copy
// of the scripts alone, so one that went on could build nothing.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

struct Finished {
    int status = -1;
    std::string err;
    std::chrono::steady_clock::duration took{};
};

// Runs the command in the folder with DISPLAY set to the display, its
// standard error kept.
Finished RunWithDisplay(std::vector<std::string> argv, const std::string& display, const fs::path& folder)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0)
            environment.push_back(*entry);
    }
    environment.push_back("DISPLAY=" + display);
    std::vector<char*> envp, args;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    for (std::string& argument : argv)
        args.push_back(argument.data());
    args.push_back(nullptr);

    const fs::path errFile = folder / ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    Finished finished;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return finished;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    finished.took = std::chrono::steady_clock::now() - start;
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    finished.err = testsupport::ReadFileBytes(errFile);
    fs::remove(errFile);
    return finished;
}

// An X server's TCP port on the loopback (6000 + its display number) that
// does one thing with each connection until the test ends; a port bound
// without listening is a server that is gone.
class FakeServer {
public:
    enum class Behaviour { Answers, Silent, Closes, Gone };

    explicit FakeServer(Behaviour behaviour) : m_Behaviour(behaviour)
    {
        for (m_Number = 300; m_Number < 1000; ++m_Number) {
            m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + m_Number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                (behaviour == Behaviour::Gone || ::listen(m_Listener, 4) == 0))
                break;
            ::close(m_Listener);
            m_Listener = -1;
        }
        if (behaviour != Behaviour::Gone)
            m_Thread = std::thread([this] { Serve(); });
    }
    ~FakeServer()
    {
        ::shutdown(m_Listener, SHUT_RDWR);
        if (m_Thread.joinable())
            m_Thread.join();
        ::close(m_Listener);
    }
    std::string Display() const { return "127.0.0.1:" + std::to_string(m_Number); }

private:
    void Serve()
    {
        std::vector<int> held;
        for (int client; (client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            if (m_Behaviour == Behaviour::Answers) {
                char request[12];
                // A refusal (status 0) still shows a server that answers.
                if (::recv(client, request, sizeof request, MSG_WAITALL) == sizeof request)
                    ::send(client, "\0", 1, MSG_NOSIGNAL);
            }
            if (m_Behaviour == Behaviour::Silent)
                held.push_back(client);
            else
                ::close(client);
        }
        for (int client : held)
            ::close(client);
    }

    Behaviour m_Behaviour;
    int m_Number = 0;
    int m_Listener = -1;
    std::thread m_Thread;
};

class RunScriptDisplayTest : public ::testing::Test {
protected:
    RunScriptDisplayTest()
    {
        const fs::path source = LUMITRA_SOURCE_DIR;
        fs::create_directories(m_Copy.Path() / "tools");
        for (const char* script : {"run.sh", "tools/packages.sh", "tools/check_display.pl"})
            fs::copy_file(source / script, m_Copy.Path() / script);
    }
    Finished Run(const std::string& display) { return RunWithDisplay({"./run.sh"}, display, m_Copy.Path()); }

    TempDir m_Copy;
};

TEST_F(RunScriptDisplayTest, ADisplayThatDoesNotAnswerStopsItWithinSecondsBeforeAnythingIsBuilt)
{
    FakeServer gone(FakeServer::Behaviour::Gone);
    FakeServer silent(FakeServer::Behaviour::Silent);
    FakeServer closing(FakeServer::Behaviour::Closes);
    struct Case {
        std::string display;
        const char* told;
    } cases[] = {
        {":9191", "no X server answers at DISPLAY=:9191"},
        {gone.Display(), "Connection refused"},
        {silent.Display(), "does not answer (nothing within 5 seconds)"},
        {closing.Display(), "closed the connection without answering"},
        {"nowhere", "names no X display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        const Finished finished = Run(c.display);
        EXPECT_EQ(finished.status, 1);
        EXPECT_NE(finished.err.find(c.told), std::string::npos) << finished.err;
        EXPECT_NE(finished.err.find("nothing was installed or built"), std::string::npos) << finished.err;
        EXPECT_LT(finished.took, std::chrono::seconds(15));
        EXPECT_FALSE(fs::exists(m_Copy.Path() / "build"));
    }
}

TEST_F(RunScriptDisplayTest, AnyAnswerToTheConnectionSetUpCountsAsADisplay)
{
    FakeServer answering(FakeServer::Behaviour::Answers);
    const Finished finished = RunWithDisplay({"perl", (m_Copy.Path() / "tools/check_display.pl").string()},
                                             answering.Display(), m_Copy.Path());
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(finished.err, "");
}

} // namespace
