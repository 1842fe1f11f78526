// The command-line options of the program and of the sample writer, as a user
// types them in a terminal without a desktop session: the program answers
// --help and --version and refuses an unknown option without reaching the
// display, says it needs a display when started without one, and
// make_samples takes no option for its folder.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

// A tree without the window layer builds no program.
#if !defined(LUMITRA_PROGRAM) || !defined(MAKE_SAMPLES_PROGRAM)
#define LUMITRA_PROGRAM ""
#define MAKE_SAMPLES_PROGRAM ""
#define SKIP_WITHOUT_PROGRAM() GTEST_SKIP() << "the program is not built in this tree"
#else
#define SKIP_WITHOUT_PROGRAM()
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

struct Finished {
    int status = -1; // the exit status; -1 when it did not exit (a signal)
    std::string out;
    std::string err;
};

// Runs the program in the folder with the environment less every way to a
// display, its standard output and error into files there.
Finished RunWithoutDisplay(const std::vector<std::string>& argv, const fs::path& folder)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
            environment.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = argv;
    std::vector<char*> args;
    for (std::string& argument : arguments)
        args.push_back(argument.data());
    args.push_back(nullptr);

    const fs::path outFile = folder / ".out";
    const fs::path errFile = folder / ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    Finished finished;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        finished.err = std::string("cannot start: ") + std::strerror(failed);
        return finished;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        finished.status = WEXITSTATUS(status);
    finished.out = testsupport::ReadFileBytes(outFile);
    finished.err = testsupport::ReadFileBytes(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return finished;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

// What is in the folder (the test's own output files aside).
std::vector<std::string> Contents(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(ProgramOptions, HelpAndVersionAnswerWithoutADisplayAndAnUnknownOptionIsAnError)
{
    SKIP_WITHOUT_PROGRAM();
    const TempDir folder;
    const Finished help = RunWithoutDisplay({LUMITRA_PROGRAM, "--help"}, folder.Path());
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(StartsWith(help.out, "usage: Lumitra4 ")) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const Finished shortHelp = RunWithoutDisplay({LUMITRA_PROGRAM, "-h", "/some/folder"}, folder.Path());
    EXPECT_EQ(shortHelp.status, 0) << shortHelp.err;
    EXPECT_EQ(shortHelp.out, help.out);

    const Finished version = RunWithoutDisplay({LUMITRA_PROGRAM, "--version"}, folder.Path());
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_TRUE(StartsWith(version.out, "Lumitra4 4.")) << version.out;
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << "one line: " << version.out;

    for (const char* unknown : {"--hepl", "-platform", "-x"}) {
        const Finished wrong = RunWithoutDisplay({LUMITRA_PROGRAM, unknown, "/some/folder"}, folder.Path());
        EXPECT_EQ(wrong.status, 2) << unknown << ": " << wrong.err;
        EXPECT_TRUE(StartsWith(wrong.err, std::string("Lumitra4: unknown option '") + unknown + "'\n")) << wrong.err;
        EXPECT_NE(wrong.err.find(help.out), std::string::npos) << "the usage follows: " << wrong.err;
        EXPECT_EQ(wrong.out, "");
    }
    // Nothing was written where the program was started.
    EXPECT_TRUE(Contents(folder.Path()).empty());
}

// Started on a folder where there is no display (a terminal over ssh, a
// console), the program says it needs one and ends with a failure, instead of
// aborting with a core and the advice to reinstall it.
TEST(ProgramOptions, WithoutADisplayTheProgramSaysSoAndEnds)
{
    SKIP_WITHOUT_PROGRAM();
    const TempDir folder;
    const Finished started = RunWithoutDisplay({LUMITRA_PROGRAM, folder.Path().string()}, folder.Path());
    EXPECT_EQ(started.status, 1) << "ended, not killed by a signal: " << started.err;
    EXPECT_TRUE(StartsWith(started.err, "Lumitra4: no X display")) << started.err;
    EXPECT_EQ(started.err.find("einstall"), std::string::npos) << started.err;
    EXPECT_EQ(started.out, "");
    EXPECT_TRUE(Contents(folder.Path()).empty());
}

TEST(ProgramOptions, MakeSamplesShowsItsUsageAndTakesNoOptionForItsFolder)
{
    SKIP_WITHOUT_PROGRAM();
    const TempDir folder;
    const Finished help = RunWithoutDisplay({MAKE_SAMPLES_PROGRAM, "--help"}, folder.Path());
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(StartsWith(help.out, "usage: make_samples <folder>")) << help.out;

    struct Case {
        std::vector<std::string> arguments;
        std::string error; // the start of the error output
    };
    const Case cases[] = {
        {{}, "usage: make_samples"},
        {{"-o"}, "make_samples: '-o' is not a folder name\nusage: "},
        {{"--output", "small"}, "make_samples: '--output' is not a folder name\nusage: "},
        {{""}, "make_samples: '' is not a folder name\nusage: "},
        {{"out", "tiny"}, "make_samples: unknown size 'tiny'\nusage: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{MAKE_SAMPLES_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const Finished refused = RunWithoutDisplay(argv, folder.Path());
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(refused.status, 2) << shown;
        EXPECT_TRUE(StartsWith(refused.err, c.error)) << shown << ": " << refused.err;
        EXPECT_EQ(refused.out, "") << shown;
    }
    EXPECT_TRUE(Contents(folder.Path()).empty()) << "no folder was made";
}

} // namespace
