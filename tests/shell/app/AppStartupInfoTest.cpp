// What start-up reads first: the version numbers of the FileVersion text and
// the command line's file and splash flag.
#include "shell/app/AppStartupInfo.h"

#include "foundation/FPath.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/TestSupport.h"

#include <filesystem>
#include <regex>

#include <sys/stat.h>

namespace {

// Each case traces a text to four numbers. "1.2" fills the first two and leaves zeros. "3,1,4,1,5"
// keeps only four. Commas and dots both separate. A part that is not a number, like " x" in "2.
// x.9", gives 0. 99999999999 does not fit an int and comes out as 2147483647.
TEST(AppStartupInfo, FileVersionNumbers)
{
    struct Case {
        std::u16string_view text;
        std::array<int, 4> numbers;
    };
    const Case cases[] = {
        // clang-format off
        {u"1, 2, 3, 4", {1, 2, 3, 4}},
        {u"1.2", {1, 2, 0, 0}},
        {u"abc", {0, 0, 0, 0}},
        {u"7", {0, 0, 0, 0}},  // no separator: nothing is split off
        {u"4.0.12", {4, 0, 12, 0}},
        {u"3,1,4,1,5", {3, 1, 4, 1}}, // the last number stops at its own end
        {u"2. x.9", {2, 0, 9, 0}},
        {u"99999999999.1", {2147483647, 1, 0, 0}},
        {u"", {0, 0, 0, 0}},
        // clang-format on
    };
    // The narrowing copy of each char16_t serves only the failure message and suits these ASCII
    // texts.
    for (const Case& c : cases)
        EXPECT_EQ(ParseFileVersion(c.text), c.numbers) << std::string(c.text.begin(), c.text.end());
    // The program's own FileVersion text must parse to a positive major number, so it cannot fall
    // into the all-zero cases above.
    const std::array<int, 4> own = ParseFileVersion(kProgramFileVersion);
    EXPECT_GT(own[0], 0);
}

TEST(AppStartupInfo, CommandLineFileAndSplash)
{
    // Relative names are made absolute against the working folder, normalised the same way, so
    // "relative/pic.jpg" is expected as here + "/relative/pic.jpg".
    const std::string here = std::filesystem::current_path().lexically_normal().string();
    struct Case {
        std::vector<std::string> arguments;
        std::string file;
        bool splash;
    };
    // Dot parts are removed lexically, and "-Embedding" or "--automation" turns the splash off. An
    // unknown switch is skipped, only the first name is kept, and after "--" an argument starting
    // with a dash is still a name.
    const Case cases[] = {
        {{}, "", true},
        {{"/photos/trip"}, "/photos/trip", true},
        {{"/photos/a/../b/./x.kvr"}, "/photos/b/x.kvr", true},
        {{"-Embedding", "/p"}, "/p", false},
        {{"--automation"}, "", false},
        {{"-unknown", "/first", "/second"}, "/first", true},
        {{"--", "-named-like-a-switch"}, here + "/-named-like-a-switch", true},
        {{"relative/pic.jpg"}, here + "/relative/pic.jpg", true},
    };
    for (const Case& c : cases) {
        const StartCommandLine parsed = ParseStartCommandLine(c.arguments);
        std::string file;
        // The parsed name is UTF-16 and is turned back into native bytes for the comparison; a
        // failed conversion stops the test at once.
        ASSERT_TRUE(PathToNative(parsed.m_strFileName, file));
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(parsed.m_bShowSplash, c.splash) << file;
    }
}

// Known switches such as "-Embedding" or "--AUTOMATION" leave Action::Run, and "-h" or "--help"
// anywhere asks for help. Of help and version, the first given wins. Any unknown switch gives
// Action::Error and is named in m_strUnknown, even after "--help". The single-dash "-help" counts
// as unknown.
TEST(AppStartupInfo, OptionsAnsweredBeforeTheDisplay)
{
    using Action = ProgramOptions::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::string unknown;
    };
    const Case cases[] = {
        {{}, Action::Run, ""},
        {{"/photos", "-Embedding"}, Action::Run, ""},
        {{"--AUTOMATION", "-", "/p"}, Action::Run, ""}, // "-" alone is a name
        {{"--help"}, Action::Help, ""},
        {{"/photos", "-h"}, Action::Help, ""},
        {{"--version", "--help"}, Action::Version, ""},      // the first decides
        {{"--help", "--colour"}, Action::Error, "--colour"}, // an error outranks it
        {{"-display", ":1"}, Action::Error, "-display"},     // no switch of the window system
        {{"-help"}, Action::Error, "-help"},
        {{"--", "--help", "-x"}, Action::Run, ""}, // names after "--"
    };
    for (const Case& c : cases) {
        const ProgramOptions options = ParseProgramOptions(c.arguments);
        // Only the first argument, or "(none)", labels a failure message.
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(options.m_Action, c.action) << shown;
        EXPECT_EQ(options.m_strUnknown, c.unknown) << shown;
    }
    // The FileVersion "4, 0, 0, 1" as a version is written on Linux.
    EXPECT_TRUE(std::regex_match(ProgramVersionLine(), std::regex("Lumitra4 [1-9][0-9]*(\\.[0-9]+){3}\n")))
        << ProgramVersionLine();
}

// Each file holds the single byte "x". So accepting a.kvr or b.JPG shows the check goes by the
// extension, in either letter case, and by the kind of file rather than by picture contents.
TEST(AppStartupInfo, WhatASecondStartMayHandOver)
{
    const testsupport::TempDir folder;
    for (const char* name : {"a.kvr", "b.JPG", "c.tif", "d.avi", "notes.txt", "picture"})
        testsupport::WriteFileBytes(folder.Path() / name, "x");
    ::mkfifo((folder.Path() / "pipe.jpg").c_str(), 0600);
    // What is refused, and why: the system's error, or the text of a device (9016) or another file (9017).
    struct Case {
        std::string path;
        // accepted is IsHandOverTarget's answer. error and textId are the refusal's two parts:
        // each refused case sets exactly one, and accepted cases set neither.
        bool accepted;
        int error;
        int textId;
    };
    // The missing file and the empty path fail with ENOENT, and a name below a regular file fails
    // with ENOTDIR. The fifo and /dev/zero count as devices, while /proc/self/mem counts as
    // another file.
    const Case cases[] = {
        {folder.Str(), true, 0, 0},
        {(folder.Path() / "a.kvr").string(), true, 0, 0},
        {(folder.Path() / "b.JPG").string(), true, 0, 0},
        {(folder.Path() / "c.tif").string(), true, 0, 0},
        {(folder.Path() / "d.avi").string(), true, 0, 0},
        {(folder.Path() / "notes.txt").string(), false, 0, 9017},
        {(folder.Path() / "picture").string(), false, 0, 9017},
        {(folder.Path() / "missing.kvr").string(), false, ENOENT, 0},
        {(folder.Path() / "notes.txt" / "a.jpg").string(), false, ENOTDIR, 0},
        {(folder.Path() / "pipe.jpg").string(), false, 0, 9016},
        {"/dev/zero", false, 0, 9016},
        {"/proc/self/mem", false, 0, 9017},
        {"", false, ENOENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Both functions take UTF-16 paths, so each UTF-8 case is converted first.
        const std::u16string path(testsupport::WideFromUtf8(c.path).View());
        EXPECT_EQ(IsHandOverTarget(path), c.accepted);
        // Both checks run on every path, so the yes-or-no answer and the reason for a refusal must
        // agree.
        const HandOverRefusal refusal = WhyHandOverIsRefused(path);
        EXPECT_EQ(refusal.error, c.error);
        EXPECT_EQ(refusal.textId, c.textId);
    }
}

} // namespace
