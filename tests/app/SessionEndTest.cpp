// The program itself, each run on an X server of the test's own, ended as a
// session's end ends it: the X server killed while a large raw file develops,
// while it is saved and while the browser's loader develops a folder of them,
// and a SIGTERM followed 0.2, 0.5 and 1 s later by the server's end. Each
// time the program ends by itself (no signal), no sanitizer reports anything,
// and its settings file is written with the folder it showed.
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::SyntheticOptions;
using testsupport::SyntheticSize;
using testsupport::TempDir;
using testsupport::WriteSyntheticRaw;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kPatience{120};

// Until `holds`, looked at every 20 ms, or the time runs out.
bool Until(const std::function<bool()>& holds, std::chrono::milliseconds limit = kPatience)
{
    const auto end = Clock::now() + limit;
    for (; !holds(); std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        if (Clock::now() >= end)
            return false;
    return true;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process of the test's, killed when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          const std::optional<fs::path>& errors = std::nullopt)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (errors)
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        if (posix_spawnp(&m_Pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            m_Pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_Pid > 0; }
    void Signal(int signal) const { ::kill(m_Pid, signal); }
    // The wait status once the child ended within the limit.
    std::optional<int> End(std::chrono::milliseconds limit = kPatience)
    {
        std::optional<int> status;
        (void)Until(
            [&] {
                int s = 0;
                if (m_Pid > 0 && ::waitpid(m_Pid, &s, WNOHANG) == m_Pid) {
                    m_Pid = 0;
                    status = s;
                }
                return status.has_value();
            },
            limit);
        return status;
    }

private:
    pid_t m_Pid = 0;
};

// An X server of the case's own (Xvfb), which the case may kill: the one the
// test program runs on is shared.
class XServer {
public:
    XServer()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        m_Server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0",
                                                  "1600x1000x24", "-nolisten", "tcp"},
                         environment);
        ::close(ends[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd ready{ends[0], POLLIN, 0};
        for (char c = 0; ::poll(&ready, 1, 30000) == 1 && ::read(ends[0], &c, 1) == 1 && c != '\n';)
            number += c;
        ::close(ends[0]);
        if (!number.empty())
            m_Display = ":" + number;
    }
    const std::string& Display() const { return m_Display; }
    // Ended as a session's end ends it (the server closes every connection
    // and removes its lock file).
    void Kill()
    {
        m_Server->Signal(SIGTERM);
        (void)m_Server->End();
    }

private:
    std::optional<Child> m_Server;
    std::string m_Display;
};

// Keys typed on the server as the keyboard types them (XTest).
class Keyboard {
public:
    explicit Keyboard(const std::string& display) : m_Connection(xcb_connect(display.c_str(), nullptr)) {}
    ~Keyboard() { xcb_disconnect(m_Connection); }
    void Press(xcb_keysym_t symbol, xcb_keysym_t modifier = 0)
    {
        if (modifier)
            Send(XCB_KEY_PRESS, modifier);
        Send(XCB_KEY_PRESS, symbol);
        Send(XCB_KEY_RELEASE, symbol);
        if (modifier)
            Send(XCB_KEY_RELEASE, modifier);
        xcb_flush(m_Connection);
    }
    // Whether a mapped top-level window has that name.
    bool WindowNamed(const std::string& name)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_Connection)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, root), nullptr);
        if (!tree)
            return false;
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                m_Connection, xcb_get_window_attributes(m_Connection, children[i]), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!mapped)
                continue;
            auto* title = xcb_get_property_reply(
                m_Connection,
                xcb_get_property(m_Connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr);
            if (title) {
                const auto* text = static_cast<const char*>(xcb_get_property_value(title));
                found = std::string(text, text + xcb_get_property_value_length(title)) == name;
            }
            std::free(title);
        }
        std::free(tree);
        return found;
    }

private:
    void Send(std::uint8_t type, xcb_keysym_t symbol)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_Connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            m_Connection, xcb_get_keyboard_mapping(m_Connection, setup->min_keycode, count), nullptr);
        if (!map)
            return;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map);
        for (int code = 0; code < count; ++code) {
            if (symbols[code * map->keysyms_per_keycode] == symbol) {
                xcb_test_fake_input(m_Connection, type, static_cast<std::uint8_t>(setup->min_keycode + code),
                                    XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                break;
            }
        }
        std::free(map);
    }

    xcb_connection_t* m_Connection;
};

constexpr xcb_keysym_t kKeyReturn = 0xff0d;
constexpr xcb_keysym_t kKeyControl = 0xffe3;
constexpr xcb_keysym_t kKeyS = 's';

// The program in a home of its own on its own X server, its latency trace
// telling how far it got.
class ProgramOnItsServer {
public:
    explicit ProgramOnItsServer(const fs::path& argument)
    {
        fs::create_directories(m_Home.Path() / "config");
        fs::create_directories(m_Home.Path() / "runtime");
        fs::permissions(m_Home.Path() / "runtime", fs::perms::owner_all);
        fs::create_directories(Temporary());
        if (m_Server.Display().empty())
            return;
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 &&
                entry.rfind("LUMITRA_TRACE=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                entry.rfind("TMPDIR=", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("DISPLAY=" + m_Server.Display());
        environment.push_back("HOME=" + m_Home.Str());
        environment.push_back("XDG_CONFIG_HOME=" + (m_Home.Path() / "config").string());
        environment.push_back("XDG_RUNTIME_DIR=" + (m_Home.Path() / "runtime").string());
        environment.push_back("LUMITRA_TRACE=" + Trace().string());
        environment.push_back("TMPDIR=" + Temporary().string());
        m_Program.emplace(std::vector<std::string>{LUMITRA_PROGRAM, argument.string()}, environment, Errors());
    }

    bool Started() const { return !m_Server.Display().empty() && m_Program && m_Program->Started(); }
    XServer& Server() { return m_Server; }
    Child& Program() { return *m_Program; }
    fs::path Trace() const { return m_Home.Path() / "trace.txt"; }
    fs::path Errors() const { return m_Home.Path() / "errors.txt"; }
    fs::path Temporary() const { return m_Home.Path() / "tmp"; }
    fs::path Settings() const { return m_Home.Path() / "config" / "Lumitra" / "TLumitra.ini"; }
    // How many events of the kind the trace holds.
    int Traced(const std::string& event) const
    {
        std::istringstream lines(ReadText(Trace()));
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.find(" " + event + " ") != std::string::npos || line.ends_with(" " + event);
        return count;
    }
    bool WaitForTraced(const std::string& event) const
    {
        return Until([&] { return Traced(event) > 0; });
    }

    // The program ended by itself, said nothing of a sanitizer's, wrote its
    // settings with the folder it showed and left nothing in its temporary
    // folder.
    void ExpectAnEndInOrder(const fs::path& folder)
    {
        const std::optional<int> status = m_Program->End();
        ASSERT_TRUE(status) << "the program did not end";
        const std::string errors = ReadText(Errors());
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n" << errors;
        for (const char* report :
             {"AddressSanitizer", "LeakSanitizer", "runtime error", "double linked list", "Assertion"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;
        const std::string settings = ReadText(Settings());
        EXPECT_NE(settings.find(folder.string()), std::string::npos) << "the settings hold the folder shown:\n"
                                                                     << settings;
        for (const auto& left : fs::directory_iterator(Temporary()))
            ADD_FAILURE() << "the program left " << left.path() << " in its temporary folder";
    }

private:
    TempDir m_Home;
    XServer m_Server;
    std::optional<Child> m_Program;
};

// A large raw file (4704 x 3136), alone in a folder and ten times in another,
// made once for every case.
class SessionEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Files.emplace();
        fs::create_directories(Single());
        fs::create_directories(Many());
        SyntheticOptions options;
        options.size = SyntheticSize::Large;
        WriteSyntheticRaw(Raw(), options);
        for (int i = 0; i < 10; ++i)
            fs::copy_file(Raw(), Many() / ("copy-" + std::to_string(i) + ".kvr"));
    }
    static void TearDownTestSuite() { s_Files.reset(); }

    static fs::path Single() { return s_Files->Path() / "single"; }
    static fs::path Many() { return s_Files->Path() / "many"; }
    static fs::path Raw() { return Single() / "large.kvr"; }

    static std::optional<TempDir> s_Files;
};
std::optional<TempDir> SessionEnd::s_Files;

TEST_F(SessionEnd, TheXServerKilledWhileARawFileDevelops)
{
    ProgramOnItsServer run(Raw());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForTraced("worker.develop")) << ReadText(run.Errors());
    run.Server().Kill();
    run.ExpectAnEndInOrder(Single());
}

TEST_F(SessionEnd, TheXServerKilledWhileARawFileIsSaved)
{
    ProgramOnItsServer run(Raw());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForTraced("result.done")) << ReadText(run.Errors());
    Keyboard keyboard(run.Server().Display());
    keyboard.Press(kKeyS, kKeyControl);
    ASSERT_TRUE(Until([&] { return keyboard.WindowNamed("Save"); })) << "no save dialog";
    const int stagesBefore = run.Traced("engine.stage");
    keyboard.Press(kKeyReturn);
    // The save develops the picture again, at its full size.
    ASSERT_TRUE(Until([&] { return !keyboard.WindowNamed("Save") && run.Traced("engine.stage") > stagesBefore; }))
        << "no save under way";
    run.Server().Kill();
    run.ExpectAnEndInOrder(Single());
    // The picture saved whole or not at all: no part of it under a name of its own.
    for (const fs::directory_entry& entry : fs::directory_iterator(Single()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " left behind";
}

TEST_F(SessionEnd, TheXServerKilledWhileTheBrowserLoadsAFolder)
{
    ProgramOnItsServer run(Many());
    ASSERT_TRUE(run.Started());
    // A raw file's final picture under way: a development of the loader's.
    ASSERT_TRUE(run.WaitForTraced("loader.step kind=2")) << ReadText(run.Errors());
    run.Server().Kill();
    run.ExpectAnEndInOrder(Many());
}

// As a desktop session ends: SIGTERM, then the X server goes while the
// program still closes.
TEST_F(SessionEnd, ASigtermFollowedByTheXServersEnd)
{
    for (const int delayMs : {200, 500, 1000}) {
        SCOPED_TRACE(std::to_string(delayMs) + " ms after the SIGTERM");
        ProgramOnItsServer run(Raw());
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForTraced("worker.develop")) << ReadText(run.Errors());
        run.Program().Signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs)); // the stimulus, not a gate
        run.Server().Kill();
        run.ExpectAnEndInOrder(Single());
    }
}

} // namespace
