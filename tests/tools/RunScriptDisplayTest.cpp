// ./run.sh with a DISPLAY where no X server lets the program in (a closed
// session, an ended forwarding, a server that hangs, another program on the
// X port, a server that turns the user away) stops within seconds and says
// what answered before it installs or builds anything; an X server that
// accepts the connection set-up, with the user's cookie for that display
// when it asks for one, lets it go on. The script runs from a copy of the
// scripts alone, so one that went on could build nothing.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// How long the test waits for its X server to start: the tests' patience
// (platform/testing's kPatience), which a test without the window layer
// cannot include.
constexpr std::chrono::seconds kPatience{120};

struct Finished {
    int status = -1;
    std::string err;
    std::chrono::steady_clock::duration took{};
};

// Runs the command in the folder with DISPLAY and XAUTHORITY set as given,
// its standard error kept.
Finished RunWithDisplay(std::vector<std::string> argv, const std::string& display, const fs::path& authority,
                        const fs::path& folder)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("XAUTHORITY=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("XAUTHORITY=" + authority.string());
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

std::string Padded(std::string bytes)
{
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    return bytes;
}

void Put16(std::string& bytes, std::size_t value, bool bigEndian)
{
    const char low = static_cast<char>(value & 0xff), high = static_cast<char>((value >> 8) & 0xff);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
}

uint16_t Get16(const unsigned char* bytes, bool bigEndian)
{
    return static_cast<uint16_t>(bigEndian ? bytes[0] << 8 | bytes[1] : bytes[1] << 8 | bytes[0]);
}

// The X protocol's replies to the connection set-up, in the byte order the
// client asked for: the status, then for success and failure the protocol's
// version, and the length of what follows in units of 4 bytes.
std::string SetUpReply(int status, int major, const std::string& reason, bool bigEndian)
{
    std::string reply(1, static_cast<char>(status));
    reply += static_cast<char>(status == 0 ? reason.size() : 0);
    Put16(reply, status == 2 ? 0 : major, bigEndian);
    Put16(reply, 0, bigEndian);
    // A success carries the server's description (32 bytes and more), the
    // others their reason.
    const std::string rest = status == 1 ? std::string(32, '\0') : Padded(reason);
    Put16(reply, rest.size() / 4, bigEndian);
    return reply + rest;
}

// One entry of an authority file: a family and four counted strings, all
// big-endian.
std::string AuthorityEntry(uint16_t family, const std::string& address, const std::string& number,
                           const std::string& name, const std::string& data)
{
    std::string entry;
    Put16(entry, family, true);
    for (const std::string* field : {&address, &number, &name, &data}) {
        Put16(entry, field->size(), true);
        entry += *field;
    }
    return entry;
}

constexpr uint16_t kFamilyLocal = 256, kFamilyWild = 65535;

std::string HostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// An X server's TCP port on the loopback (6000 + its display number) that
// does one thing with each connection until the test ends; a port bound
// without listening is a server that is gone.
class FakeServer {
public:
    enum class Behaviour {
        Accepts,
        Refuses,
        AsksToAuthenticate,
        OtherVersion,
        WebServer,
        Stalls,
        Silent,
        Closes,
        Gone
    };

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
            if (m_Behaviour == Behaviour::WebServer) {
                // A web server answers the first bytes that are no request.
                char request[512];
                if (::recv(client, request, sizeof request, 0) > 0)
                    Send(client, "HTTP/1.1 400 Bad Request\r\nServer: nginx\r\nContent-Type: text/html\r\n"
                                 "Content-Length: 157\r\nConnection: close\r\n\r\n<html>");
            } else if (m_Behaviour != Behaviour::Silent && m_Behaviour != Behaviour::Closes) {
                bool bigEndian = false;
                if (ReadSetUp(client, bigEndian))
                    Send(client, Reply(bigEndian));
            }
            if (m_Behaviour == Behaviour::Silent || m_Behaviour == Behaviour::Stalls)
                held.push_back(client);
            else
                ::close(client);
        }
        for (int client : held)
            ::close(client);
    }
    // Reads the set-up request: its byte order, the protocol's version, the
    // lengths of the authorisation's name and data, and those two padded.
    static bool ReadSetUp(int client, bool& bigEndian)
    {
        unsigned char request[12];
        if (::recv(client, request, sizeof request, MSG_WAITALL) != sizeof request)
            return false;
        bigEndian = request[0] == 'B';
        const std::size_t rest = Padded(std::string(Get16(request + 6, bigEndian), ' ')).size() +
                                 Padded(std::string(Get16(request + 8, bigEndian), ' ')).size();
        std::string authorisation(rest, '\0');
        return rest == 0 || ::recv(client, authorisation.data(), rest, MSG_WAITALL) == static_cast<ssize_t>(rest);
    }
    std::string Reply(bool bigEndian) const
    {
        switch (m_Behaviour) {
        case Behaviour::Accepts:
            return SetUpReply(1, 11, "", bigEndian);
        case Behaviour::Refuses:
            return SetUpReply(0, 11, "No protocol specified\n", bigEndian);
        case Behaviour::AsksToAuthenticate:
            return SetUpReply(2, 11, "XDM-AUTHORIZATION-1 required", bigEndian);
        case Behaviour::OtherVersion:
            return SetUpReply(1, 10, "", bigEndian);
        case Behaviour::Stalls:
            // The first bytes of a success, and then nothing.
            return SetUpReply(1, 11, "", bigEndian).substr(0, 2);
        default:
            return "";
        }
    }
    static void Send(int client, const std::string& bytes) { ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    Behaviour m_Behaviour;
    int m_Number = 0;
    int m_Listener = -1;
    std::thread m_Thread;
};

// Xvfb on a display number of its own choosing, on its local sockets and on
// TCP, letting in only clients that bring its cookie.
class RealServer {
public:
    RealServer(const fs::path& folder, const std::string& cookie)
    {
        const fs::path authority = folder / "server-authority";
        testsupport::WriteFileBytes(authority, AuthorityEntry(kFamilyWild, "", "", "MIT-MAGIC-COOKIE-1", cookie));
        // The server writes its display number on descriptor 3 once it takes connections.
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        if (ready[1] != 3)
            posix_spawn_file_actions_addclose(&actions, ready[1]);
        std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-auth", authority.string(), "-listen", "tcp"};
        std::vector<char*> args;
        for (std::string& argument : argv)
            args.push_back(argument.data());
        args.push_back(nullptr);
        if (posix_spawnp(&m_Pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_Pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        const int patienceMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());
        while (m_Pid != 0 && ::poll(&wait, 1, patienceMs) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        m_Number = number.empty() ? -1 : std::stoi(number);
    }
    ~RealServer()
    {
        if (m_Pid == 0)
            return;
        ::kill(m_Pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    int Number() const { return m_Number; }

private:
    pid_t m_Pid = 0;
    int m_Number = -1;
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
    Finished Run(const std::string& display)
    {
        return RunWithDisplay({"./run.sh"}, display, m_Authorities.Path() / "none", m_Copy.Path());
    }
    Finished Check(const std::string& display, const fs::path& authority)
    {
        return RunWithDisplay({"perl", (m_Copy.Path() / "tools/check_display.pl").string()}, display, authority,
                              m_Copy.Path());
    }

    TempDir m_Copy;
    TempDir m_Authorities;
};

TEST_F(RunScriptDisplayTest, ADisplayWhereNoXServerLetsTheProgramInStopsItWithinSecondsBeforeAnythingIsBuilt)
{
    using B = FakeServer::Behaviour;
    FakeServer gone(B::Gone), silent(B::Silent), closing(B::Closes), web(B::WebServer), stalling(B::Stalls),
        otherVersion(B::OtherVersion), refusing(B::Refuses), authenticating(B::AsksToAuthenticate);
    struct Case {
        std::string display;
        const char* told;
    } cases[] = {
        {":9191", "no X server answers at DISPLAY=:9191"},
        {gone.Display(), "Connection refused"},
        {silent.Display(), "does not answer (nothing within 5 seconds)"},
        {closing.Display(), "closed the connection without answering"},
        {web.Display(), "what answered sent \"HTTP/1.1 400 Bad Request\\r\\nServer: nginx\\r\\n"},
        {stalling.Display(), "what answered sent \"\\x01\\x00\" and then nothing within 5 seconds"},
        {otherVersion.Display(), "what answered sent \"\\x01\\x00\\n\\x00\\x00\\x00\\x08\\x00"},
        {refusing.Display(), "refuses the connection: \"No protocol specified\" (no cookie: "},
        {authenticating.Display(), "asks for an authentication the program cannot give: \"XDM-AUTHORIZATION-1"},
        {"nowhere", "names no X display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        const Finished finished = Run(c.display);
        EXPECT_EQ(finished.status, 1);
        EXPECT_NE(finished.err.find(c.told), std::string::npos) << finished.err;
        EXPECT_NE(finished.err.find("nothing was installed or built"), std::string::npos) << finished.err;
        EXPECT_LT(finished.took, std::chrono::seconds(10));
        EXPECT_FALSE(fs::exists(m_Copy.Path() / "build"));
    }
}

TEST_F(RunScriptDisplayTest, AnXServerThatAcceptsTheConnectionSetUpCountsAsADisplay)
{
    FakeServer accepting(FakeServer::Behaviour::Accepts);
    const Finished finished = Check(accepting.Display(), m_Authorities.Path() / "none");
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(finished.err, "");
}

// A real X server that asks for a cookie lets the check in with the user's
// cookie for its display, as it lets the program in, whichever way DISPLAY
// names it, and turns it away with its reason without one.
TEST_F(RunScriptDisplayTest, ARealXServerLetsItInWithTheUsersCookieForThatDisplayAndOnlyThen)
{
    const std::string right("\x5a\x01\xc3\x7e\x00\x91\x42\xee\x10\x2b\x77\x08\xd4\x3c\x66\xa9", 16);
    RealServer server(m_Authorities.Path(), right);
    ASSERT_GE(server.Number(), 0) << "Xvfb did not start";
    const std::string n = std::to_string(server.Number()), other = std::to_string(server.Number() + 1);
    const std::string wrong(16, '\x33'), magic = "MIT-MAGIC-COOKIE-1";
    const std::string local = AuthorityEntry(kFamilyLocal, HostName(), n, magic, right);
    struct Case {
        std::string display;
        std::string authority; // the user's authority file; none when empty
        std::string told;      // nothing: let in
    } cases[] = {
        // Entries of another kind or for another display, and a last one cut short, are passed over.
        {":" + n,
         AuthorityEntry(kFamilyLocal, HostName(), n, "XDM-AUTHORIZATION-1", std::string(16, '\x01')) +
             AuthorityEntry(kFamilyLocal, HostName(), other, magic, wrong) + local + local.substr(0, 30),
         ""},
        {"unix:" + n + ".0", AuthorityEntry(kFamilyWild, "", "", magic, right), ""},
        {"127.0.0.1:" + n, local, ""},
        {"localhost:" + n + ".0", local, ""},
        {":" + n, AuthorityEntry(kFamilyLocal, "another-host", n, magic, right),
         "refuses the connection: \"Authorization required"},
        {":" + n, AuthorityEntry(kFamilyLocal, HostName(), n, magic, wrong), "\"Invalid MIT-MAGIC-COOKIE-1 key\""},
        {":" + n, local.substr(0, local.size() - 1), "holds none for display " + n},
        {":" + n, "", "(no cookie: there is no "},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display + " with authority " + std::to_string(index));
        const fs::path authority = m_Authorities.Path() / ("user-" + std::to_string(index++));
        if (!c.authority.empty())
            testsupport::WriteFileBytes(authority, c.authority);
        const Finished finished = Check(c.display, authority);
        EXPECT_EQ(finished.status, c.told.empty() ? 0 : 1) << finished.err;
        EXPECT_NE(finished.err.find(c.told), std::string::npos) << finished.err;
        if (c.told.empty()) {
            EXPECT_EQ(finished.err, "");
        }
    }
}

} // namespace
