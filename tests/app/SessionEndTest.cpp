// The program itself, each run on an X server of the test's own, ended as a
// session's end ends it: the X server killed while a large raw file develops,
// while it is saved and while the browser's loader develops a folder of them,
// and a SIGTERM followed 0.2, 0.5 and 1 s later by the server's end. Each
// time the program ends by itself (no signal), no sanitizer reports anything,
// and its settings file is written with the folder it showed. A table of
// cases ends it (the server killed, SIGTERM, SIGTERM twice) while a save waits
// behind a review window's development, while the print dialog of a review
// window or of the browser prepares a raw file, during the slide show and
// under its dialog: it ends within its limit whatever it was doing, with the
// settings written, no file half-written and no temporary folder left. On a
// machine where the threads Qt starts for itself are slow to end, the
// program's end waits for them.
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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::CaseFiles;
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
    // Never a pid of 0: that would signal the test's whole process group.
    void Signal(int signal) const
    {
        if (m_Pid > 0)
            ::kill(m_Pid, signal);
    }
    // How the child ended ("" while it runs), left for End to collect.
    std::string HowItEnded() const
    {
        siginfo_t info{};
        if (m_Pid <= 0 || ::waitid(P_PID, m_Pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != m_Pid)
            return "";
        return info.si_code == CLD_EXITED ? "exited with " + std::to_string(info.si_status)
                                          : "killed by signal " + std::to_string(info.si_status);
    }
    // Whether the child ignores the signal, as the kernel tells.
    bool Ignores(int signal) const
    {
        std::istringstream lines(ReadText("/proc/" + std::to_string(m_Pid) + "/status"));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("SigIgn:"))
                return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1u;
        return false;
    }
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
        const int patienceMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());
        for (char c = 0; ::poll(&ready, 1, patienceMs) == 1 && ::read(ends[0], &c, 1) == 1 && c != '\n';)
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

// Keys typed and clicks made on the server as a person makes them (XTest).
class Person {
public:
    explicit Person(const std::string& display) : m_Connection(xcb_connect(display.c_str(), nullptr)) {}
    ~Person() { xcb_disconnect(m_Connection); }
    // At a person's pace: the program sees a key held with another (Ctrl and
    // a letter) as a keyboard gives them, not in one burst.
    void Press(xcb_keysym_t symbol, xcb_keysym_t modifier = 0)
    {
        if (modifier)
            Send(XCB_KEY_PRESS, modifier);
        Send(XCB_KEY_PRESS, symbol);
        Send(XCB_KEY_RELEASE, symbol);
        if (modifier)
            Send(XCB_KEY_RELEASE, modifier);
    }
    // The top-level windows mapped now (a menu that opens adds one).
    std::vector<xcb_window_t> MappedWindows()
    {
        std::vector<xcb_window_t> mapped;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, Root()), nullptr);
        if (!tree)
            return mapped;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                m_Connection, xcb_get_window_attributes(m_Connection, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                mapped.push_back(children[i]);
            std::free(attributes);
        }
        std::free(tree);
        return mapped;
    }
    // Opens the first menu of the window's bar (File) with Alt+F, then
    // chooses the command of the underlined letter once the menu is up; true
    // once the menu has gone with the choice (the window the command opens
    // may come at once).
    bool ChooseFromFileMenu(xcb_keysym_t command)
    {
        constexpr xcb_keysym_t kAlt = 0xffe9;
        constexpr xcb_keysym_t kReturn = 0xff0d;
        const std::vector<xcb_window_t> before = MappedWindows();
        std::vector<xcb_window_t> menu;
        const auto menuUp = [&] {
            menu.clear();
            for (const xcb_window_t window : MappedWindows())
                if (std::find(before.begin(), before.end(), window) == before.end())
                    menu.push_back(window);
            return !menu.empty();
        };
        const auto menuGone = [&] {
            const std::vector<xcb_window_t> now = MappedWindows();
            return std::none_of(menu.begin(), menu.end(), [&](xcb_window_t window) {
                return std::find(now.begin(), now.end(), window) != now.end();
            });
        };
        // A letter that more than one command of the menu underlines only
        // moves to the first of them.
        const auto choose = [&] {
            Press(command);
            if (!Until(menuGone, std::chrono::milliseconds(500)))
                Press(kReturn);
        };
        return Repeat([&] { Press('f', kAlt); }, menuUp) && Repeat(choose, menuGone);
    }
    // As a person who sees nothing happen does it again: a key or a click
    // that came while a window the program had just opened was taking the
    // keyboard over from the window manager can go unseen. The effect, once
    // it shows, ends the repeats.
    static bool Repeat(const std::function<void()>& act, const std::function<bool()>& took,
                       std::chrono::milliseconds lookFor = std::chrono::seconds(3))
    {
        for (const auto end = Clock::now() + kPatience; Clock::now() < end;) {
            act();
            if (Until(took, lookFor))
                return true;
        }
        return false;
    }
    // Whether a window manager has taken the server (_NET_SUPPORTING_WM_CHECK).
    bool WindowManagerRuns()
    {
        static constexpr char kName[] = "_NET_SUPPORTING_WM_CHECK";
        auto* atom =
            xcb_intern_atom_reply(m_Connection, xcb_intern_atom(m_Connection, 1, sizeof kName - 1, kName), nullptr);
        const xcb_atom_t check = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(atom);
        if (check == XCB_ATOM_NONE)
            return false;
        auto* reply = xcb_get_property_reply(
            m_Connection, xcb_get_property(m_Connection, 0, Root(), check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool runs = reply && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        return runs;
    }
    // Whether the keyboard is with the window of that title (or a window in it).
    bool KeyboardIsWith(const std::string& title) { return WindowWithTheKeyboard(title) != XCB_NONE; }
    // Whether a mapped top-level window has that name (in its window
    // manager's frame, when one runs).
    bool WindowNamed(const std::string& name) { return MappedWindowNamed(Root(), name, 2) != XCB_NONE; }
    // The title of the window that has the keyboard or holds the one that
    // has it ("" with none), for a report.
    std::string KeyboardHolder()
    {
        auto* focus = xcb_get_input_focus_reply(m_Connection, xcb_get_input_focus(m_Connection), nullptr);
        xcb_window_t window = focus ? focus->focus : xcb_window_t{XCB_NONE};
        std::free(focus);
        for (const xcb_window_t root = Root(); window != XCB_NONE && window != root;) {
            if (std::string name = NameOf(window); !name.empty())
                return name;
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, window), nullptr);
            window = tree ? tree->parent : xcb_window_t{XCB_NONE};
            std::free(tree);
        }
        return "";
    }

private:
    static constexpr std::chrono::milliseconds kKeyPace{40};

    // The window of that title that has the keyboard, or holds the window
    // that has it.
    xcb_window_t WindowWithTheKeyboard(const std::string& title)
    {
        auto* focus = xcb_get_input_focus_reply(m_Connection, xcb_get_input_focus(m_Connection), nullptr);
        xcb_window_t window = focus ? focus->focus : xcb_window_t{XCB_NONE};
        std::free(focus);
        for (const xcb_window_t root = Root(); window != XCB_NONE && window != root;) {
            if (NameOf(window) == title)
                return window;
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, window), nullptr);
            window = tree ? tree->parent : xcb_window_t{XCB_NONE};
            std::free(tree);
        }
        return XCB_NONE;
    }
    xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(m_Connection)).data->root; }
    xcb_window_t MappedWindowNamed(xcb_window_t parent, const std::string& name, int depth)
    {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_Connection, xcb_query_tree(m_Connection, parent), nullptr);
        if (!tree)
            return XCB_NONE;
        xcb_window_t found = XCB_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                m_Connection, xcb_get_window_attributes(m_Connection, children[i]), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!mapped)
                continue;
            if (NameOf(children[i]) == name)
                found = children[i];
            else if (depth > 1)
                found = MappedWindowNamed(children[i], name, depth - 1);
        }
        std::free(tree);
        return found;
    }
    std::string NameOf(xcb_window_t window)
    {
        auto* title = xcb_get_property_reply(
            m_Connection,
            xcb_get_property(m_Connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string name;
        if (title) {
            const auto* text = static_cast<const char*>(xcb_get_property_value(title));
            name.assign(text, text + xcb_get_property_value_length(title));
        }
        std::free(title);
        return name;
    }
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
                xcb_flush(m_Connection);
                std::this_thread::sleep_for(kKeyPace); // the stimulus's pace, not a gate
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
    // With a window manager (openbox), as a desktop session has, which gives
    // the keyboard to each window that comes.
    enum class Desktop { Bare, WithWindowManager };
    // A library loaded into the program before the others (LD_PRELOAD) may
    // change what it meets.
    explicit ProgramOnItsServer(const fs::path& argument, Desktop desktop = Desktop::Bare,
                                const std::string& preloaded = "")
    {
        fs::create_directories(m_Home.Path() / "config");
        fs::create_directories(Temporary());
        if (m_Server.Display().empty())
            return;
        if (desktop == Desktop::WithWindowManager && !StartWindowManager())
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
        environment.push_back("XDG_RUNTIME_DIR=" + m_Runtime.Str());
        environment.push_back("LUMITRA_TRACE=" + Trace().string());
        environment.push_back("TMPDIR=" + Temporary().string());
        if (!preloaded.empty()) {
            const auto preload = std::find_if(environment.begin(), environment.end(),
                                              [](const std::string& e) { return e.starts_with("LD_PRELOAD="); });
            if (preload == environment.end())
                environment.push_back("LD_PRELOAD=" + preloaded);
            else
                *preload += ":" + preloaded;
            environment.push_back("SLOW_QT_THREAD_ENDS_REPORT=" + LibraryReport().string());
        }
        m_Program.emplace(std::vector<std::string>{LUMITRA_PROGRAM, argument.string()}, environment, Errors());
    }

    bool Started() const { return !m_Server.Display().empty() && m_Program && m_Program->Started(); }
    bool StartWindowManager()
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("DISPLAY=", 0) != 0)
                environment.emplace_back(*e);
        environment.push_back("DISPLAY=" + m_Server.Display());
        m_WindowManager.emplace(std::vector<std::string>{"openbox"}, environment);
        Person server(m_Server.Display());
        return m_WindowManager->Started() && Until([&] { return server.WindowManagerRuns(); });
    }
    XServer& Server() { return m_Server; }
    Child& Program() { return *m_Program; }
    fs::path Trace() const { return m_Home.Path() / "trace.txt"; }
    fs::path Errors() const { return m_Home.Path() / "errors.txt"; }
    // Where a library loaded into the program reports.
    fs::path LibraryReport() const { return m_Home.Path() / "report.txt"; }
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
    // False at once when the program has ended without it: nothing more
    // comes then, and Report tells how it went.
    bool WaitForTraced(const std::string& event) const
    {
        (void)Until([&] { return Traced(event) > 0 || !m_Program->HowItEnded().empty(); });
        return Traced(event) > 0;
    }
    // For a failure's message: what the program wrote on its error output,
    // whether and how it ended, and the trace's last events but the paints
    // and the input. An end that began (end.step asked) before the case
    // ended anything came from outside the case: a signal to the program,
    // or the loss of its server.
    std::string Report() const
    {
        const std::string ended = m_Program->HowItEnded();
        std::istringstream lines(ReadText(Trace()));
        std::string events;
        for (std::string line; std::getline(lines, line);)
            if (line.find(" paint") == std::string::npos && line.find(" input") == std::string::npos)
                events += line + "\n";
        return ReadText(Errors()) + "the program " + (ended.empty() ? "still runs" : ended) + "; the trace's end:\n" +
               events.substr(events.size() - std::min<size_t>(events.size(), 3000));
    }
    // The trace's lines from the end's start on (but the paints), for a
    // report of where an end's time went.
    std::string EndSteps() const
    {
        std::istringstream lines(ReadText(Trace()));
        std::string steps;
        bool after = false;
        for (std::string line; std::getline(lines, line);) {
            after = after || line.find(" end.step asked") != std::string::npos;
            if (after && line.find(" paint.") == std::string::npos)
                steps += line + "\n";
        }
        return steps;
    }

    // The program ended by itself (or, killedBy a signal, by that one), said
    // nothing of a sanitizer's, wrote its settings with the folder it showed
    // and left nothing in its temporary folder.
    void ExpectAnEndInOrder(const fs::path& folder, int killedBy = 0)
    {
        ExpectAnEndInOrder(folder, m_Program->End(), killedBy);
    }
    void ExpectAnEndInOrder(const fs::path& folder, const std::optional<int>& status, int killedBy = 0)
    {
        ASSERT_TRUE(status) << "the program did not end";
        const std::string errors = ReadText(Errors());
        EXPECT_TRUE(WIFEXITED(*status) || (killedBy != 0 && WIFSIGNALED(*status) && WTERMSIG(*status) == killedBy))
            << "ended by signal " << WTERMSIG(*status) << "\n"
            << errors;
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
    // The runtime folder, apart from the home: the build tree's long path
    // leaves no room for a socket's name, and the program would then look for
    // its running copy in the folder every program of the user shares, and
    // hand its file to another test's program.
    TempDir m_Runtime{testsupport::SocketTempBase()};
    XServer m_Server;
    std::optional<Child> m_WindowManager;
    std::optional<Child> m_Program;
};

// A large raw file (4704 x 3136), alone in a folder and ten times in another,
// and a raw file of 8496 x 5664 (48 megapixels) alone in a folder: each made
// when a case first asks for it, for the cases after it and for any other run
// of the program in the tree at the same time. A case works on a folder of
// its own that links to them: what it saves beside them is its own.
class SessionEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Files.emplace(); }
    static void TearDownTestSuite() { s_Files.reset(); }

    fs::path Single() { return Raw().parent_path(); }
    fs::path Many() { return OwnCopyOf(SharedMany()); }
    fs::path Raw() { return OwnCopyOf(SharedRaw().parent_path()) / SharedRaw().filename(); }
    fs::path LargestRaw() { return OwnCopyOf(SharedLargestRaw().parent_path()) / SharedLargestRaw().filename(); }

private:
    static fs::path SharedMany()
    {
        return s_Files->Get("many", [](const fs::path& folder) {
            fs::create_directories(folder);
            for (int i = 0; i < 10; ++i)
                fs::copy_file(SharedRaw(), folder / ("copy-" + std::to_string(i) + ".kvr"));
        });
    }
    static fs::path SharedRaw() { return RawAlone("single", "large.kvr", SyntheticSize::Large); }
    static fs::path SharedLargestRaw() { return RawAlone("largest", "largest.kvr", SyntheticSize::Mp48); }
    // A synthetic raw file of the size, alone in a folder of the name.
    static fs::path RawAlone(const std::string& folder, const std::string& file, SyntheticSize size)
    {
        return s_Files->Get(folder, [&](const fs::path& made) {
            fs::create_directories(made);
            SyntheticOptions options;
            options.size = size;
            WriteSyntheticRaw(made / file, options);
        }) / file;
    }
    // The case's folder of the same name as the shared one, its files linked
    // to the shared ones (copied where a link cannot be made).
    fs::path OwnCopyOf(const fs::path& shared)
    {
        const fs::path own = m_Own.Path() / shared.filename();
        if (fs::exists(own))
            return own;
        fs::create_directories(own);
        for (const fs::directory_entry& entry : fs::directory_iterator(shared)) {
            std::error_code linked;
            fs::create_hard_link(entry.path(), own / entry.path().filename(), linked);
            if (linked)
                fs::copy_file(entry.path(), own / entry.path().filename());
        }
        return own;
    }

    TempDir m_Own;
    static std::optional<CaseFiles> s_Files;
};
std::optional<CaseFiles> SessionEnd::s_Files;

TEST_F(SessionEnd, TheXServerKilledWhileARawFileDevelops)
{
    ProgramOnItsServer run(Raw());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForTraced("worker.develop")) << run.Report();
    run.Server().Kill();
    run.ExpectAnEndInOrder(Single());
}

TEST_F(SessionEnd, TheXServerKilledWhileARawFileIsSaved)
{
    ProgramOnItsServer run(Raw());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForTraced("result.done")) << run.Report();
    Person person(run.Server().Display());
    person.Press(kKeyS, kKeyControl);
    ASSERT_TRUE(Until([&] { return person.WindowNamed("Save"); })) << "no save dialog";
    const int stagesBefore = run.Traced("engine.stage");
    person.Press(kKeyReturn);
    // The save develops the picture again, at its full size.
    ASSERT_TRUE(Until([&] { return !person.WindowNamed("Save") && run.Traced("engine.stage") > stagesBefore; }))
        << "no save under way";
    // Busy, the program may write into the connection before it reads that
    // the server has gone: the write must fail, not end the process.
    EXPECT_TRUE(run.Program().Ignores(SIGPIPE));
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
    ASSERT_TRUE(run.WaitForTraced("loader.step kind=2")) << run.Report();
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
        ASSERT_TRUE(run.WaitForTraced("worker.develop")) << run.Report();
        run.Program().Signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs)); // the stimulus, not a gate
        run.Server().Kill();
        run.ExpectAnEndInOrder(Single());
    }
}

// On a machine so busy that each thread Qt starts for itself (the X
// connection's reader, its pool's workers, its D-Bus connection manager's) is
// slow to finish its end, the program's end waits for them: none is still
// ending when Qt's core library stops releasing the data of its ending
// threads at the process's exit, where it would leave that data allocated
// with nothing pointing to it (the leak check's report after a passed case).
TEST_F(SessionEnd, TheThreadsQtStartedAreGoneBeforeItsLibraryGoes)
{
    ProgramOnItsServer run(Raw(), ProgramOnItsServer::Desktop::Bare, SLOW_QT_THREAD_ENDS);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForTraced("result.done")) << run.Report();
    run.Program().Signal(SIGTERM);
    run.ExpectAnEndInOrder(Single());
    // What the slow ends met (SlowQtThreadEnds.cpp): the X connection's
    // reader among the threads slowed, and none of them still ending when
    // Qt's key went.
    const std::string report = ReadText(run.LibraryReport());
    EXPECT_NE(report.find("slow end: QXcbEventQueue\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Qt's thread data key deleted; still ending: 0\n"), std::string::npos) << report;
}

// ---- The end whatever the program does

// How long the end may take, from the server's kill or the first signal to
// the process's end: 2 s in the optimised tree, as a session manager allows
// before it kills what lingers; the sanitizers' tree runs every step several
// times slower.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr std::chrono::seconds kEndLimit{30};
#else
constexpr std::chrono::seconds kEndLimit{2};
#endif

enum class Work {
    // A review window's save, which waits for the engine its development holds.
    SaveBehindADevelopment,
    // The print dialog's preparation of the raw file, which waits for the same.
    ReviewWindowsPrint,
    // The browser's print dialog developing the raw file whole.
    BrowsersPrint,
    SlideShow,
    SlideShowsDialog,
};

enum class Ending { ServerKilled, Sigterm, SigtermTwice };

struct EndCase {
    const char* name;
    Work work;
    Ending ending;
    bool largest = false; // on the 48-megapixel raw file, else on the 4704 x 3136 one
};

void PrintTo(const EndCase& row, std::ostream* out)
{
    *out << row.name;
}

class SessionEndDuring : public SessionEnd, public ::testing::WithParamInterface<EndCase> {
protected:
    static constexpr char kBrowserTitle[] = "Lumitra4";

    // The person's way to the work, typed on the program's server; false,
    // with the reason, when it did not get there.
    ::testing::AssertionResult StartTheWork(ProgramOnItsServer& run, Person& person, const EndCase& row)
    {
        const Work work = row.work;
        const std::string reviewTitle = "Lumitra4 - " + RawOf(row).filename().string();
        const auto reached = [&](bool done, const char* what) {
            if (done)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure()
                   << "no " << what << " (the keyboard with \"" << person.KeyboardHolder() << "\"; a Save window "
                   << (person.WindowNamed("Save") ? "shown" : "not shown") << ")\n"
                   << run.Report();
        };
        const auto traced = [&](const char* event) { return [&run, event] { return run.Traced(event) > 0; }; };
        switch (work) {
        case Work::SaveBehindADevelopment:
            if (!run.WaitForTraced("worker.start") || !Until([&] { return person.KeyboardIsWith(reviewTitle); }))
                return reached(false, "development in a review window with the keyboard");
            // The dialog answered as soon as it has the keyboard; asked for
            // again while it does not show.
            return reached(Person::Repeat(
                               [&] {
                                   if (person.KeyboardIsWith("Save"))
                                       person.Press(kKeyReturn);
                                   else if (!person.WindowNamed("Save"))
                                       person.Press(kKeyS, kKeyControl);
                               },
                               traced("save.start")),
                           "save under way");
        case Work::ReviewWindowsPrint:
            if (!run.WaitForTraced("worker.start") || !Until([&] { return person.KeyboardIsWith(reviewTitle); }))
                return reached(false, "development in a review window with the keyboard");
            if (!person.ChooseFromFileMenu('p'))
                return reached(false, "print chosen");
            return reached(run.WaitForTraced("print.picture"), "print preparation");
        case Work::BrowsersPrint:
            if (!run.WaitForTraced("loader.step") || !Until([&] { return person.KeyboardIsWith(kBrowserTitle); }))
                return reached(false, "folder listed in the browser with the keyboard");
            person.Press('a', kKeyControl);
            if (!person.ChooseFromFileMenu('p'))
                return reached(false, "print chosen");
            return reached(run.WaitForTraced("print.picture"), "print preparation");
        case Work::SlideShow:
        case Work::SlideShowsDialog:
            if (!run.WaitForTraced("loader.step") || !Until([&] { return person.KeyboardIsWith(kBrowserTitle); }))
                return reached(false, "folder listed in the browser with the keyboard");
            person.Press('a', kKeyControl);
            if (!person.ChooseFromFileMenu('d'))
                return reached(false, "slide show chosen");
            if (!Until([&] { return person.KeyboardIsWith("Slide Show"); }))
                return reached(false, "slide show dialog with the keyboard");
            if (work == Work::SlideShowsDialog)
                return reached(true, "");
            // The show's first picture is loaded before it shows.
            return reached(Person::Repeat([&] { person.Press(kKeyReturn); }, traced("slideshow.shown"), kPatience / 4),
                           "slide shown");
        }
        return reached(false, "work");
    }

    fs::path RawOf(const EndCase& row) { return row.largest ? LargestRaw() : Raw(); }

    // The program's argument: the raw file opened in a review window, the
    // browser on it alone, or on the folder of several.
    fs::path ArgumentOf(const EndCase& row)
    {
        switch (row.work) {
        case Work::SaveBehindADevelopment:
        case Work::ReviewWindowsPrint:
            return RawOf(row);
        case Work::BrowsersPrint:
            return RawOf(row).parent_path();
        default:
            return Many();
        }
    }
};

// The end comes while the program works; the program's end does not wait for
// that work: the settings are written first, then every worker is asked to
// stop.
TEST_P(SessionEndDuring, EndsWithinItsLimitKeepingTheSettings)
{
    const EndCase& row = GetParam();
    const fs::path argument = ArgumentOf(row);
    const fs::path folder = fs::is_directory(argument) ? argument : argument.parent_path();
    ProgramOnItsServer run(argument, ProgramOnItsServer::Desktop::WithWindowManager);
    ASSERT_TRUE(run.Started());
    Person person(run.Server().Display());
    ASSERT_TRUE(StartTheWork(run, person, row));
    if (row.work == Work::ReviewWindowsPrint) {
        ASSERT_EQ(run.Traced("worker.end"), 0) << "the development ended before the work could wait for it";
    }
    // The save waits behind the review window's development, or, where that
    // development ended first (an optimised build on an idle machine), makes
    // its own: either way the end comes while it works.
    if (row.work == Work::SaveBehindADevelopment) {
        ASSERT_EQ(run.Traced("save.end"), 0) << "the save ended before the end came";
    }

    const auto asked = Clock::now();
    switch (row.ending) {
    case Ending::ServerKilled:
        run.Server().Kill();
        break;
    case Ending::Sigterm:
        run.Program().Signal(SIGTERM);
        break;
    case Ending::SigtermTwice:
        run.Program().Signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the stimulus, not a gate
        run.Program().Signal(SIGTERM);
        break;
    }
    const std::optional<int> status = run.Program().End();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    EXPECT_LE(took, kEndLimit) << "the end took " << took.count() << " ms; its steps and the engine's:\n"
                               << run.EndSteps();
    run.ExpectAnEndInOrder(folder, status, row.ending == Ending::SigtermTwice ? SIGTERM : 0);
    // Nothing half-written: a picture saved is whole, and no part of one is
    // left under a name of its own.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".")) << entry.path() << " left behind";
        if (entry.path().extension() == ".jpg") {
            const std::string bytes = ReadText(entry.path());
            EXPECT_TRUE(bytes.starts_with("\xFF\xD8") && bytes.ends_with("\xFF\xD9"))
                << entry.path() << " is not whole";
        }
    }
    std::cout << "[ measured ] " << row.name << ": ended in " << took.count() << " ms\n";
}

constexpr EndCase kEndCases[] = {
    {"ServerKilledDuringASaveBehindADevelopment", Work::SaveBehindADevelopment, Ending::ServerKilled},
    {"SigtermDuringASaveBehindADevelopment", Work::SaveBehindADevelopment, Ending::Sigterm},
    {"SigtermTwiceDuringASaveBehindADevelopment", Work::SaveBehindADevelopment, Ending::SigtermTwice},
    {"ServerKilledDuringTheReviewWindowsPrintPreparation", Work::ReviewWindowsPrint, Ending::ServerKilled},
    {"SigtermDuringTheReviewWindowsPrintPreparation", Work::ReviewWindowsPrint, Ending::Sigterm},
    {"ServerKilledDuringTheBrowsersPrintPreparation", Work::BrowsersPrint, Ending::ServerKilled},
    {"SigtermDuringTheBrowsersPrintPreparation", Work::BrowsersPrint, Ending::Sigterm},
    {"ServerKilledDuringTheSlideShow", Work::SlideShow, Ending::ServerKilled},
    {"SigtermDuringTheSlideShow", Work::SlideShow, Ending::Sigterm},
    {"ServerKilledUnderTheSlideShowsDialog", Work::SlideShowsDialog, Ending::ServerKilled},
    {"SigtermUnderTheSlideShowsDialog", Work::SlideShowsDialog, Ending::Sigterm},
    {"SigtermDuringASaveBehindA48MegapixelDevelopment", Work::SaveBehindADevelopment, Ending::Sigterm, true},
    {"ServerKilledDuringTheReviewWindowsPrintPreparationOf48Megapixels", Work::ReviewWindowsPrint, Ending::ServerKilled,
     true},
    {"SigtermDuringTheBrowsersPrintPreparationOf48Megapixels", Work::BrowsersPrint, Ending::Sigterm, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SessionEndDuring, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

} // namespace
