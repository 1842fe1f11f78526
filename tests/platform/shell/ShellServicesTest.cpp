// File types and their programs, and launching: the open command of a type
// from the MIME database, xdg-mime and the program's desktop entry; opening
// documents with xdg-open and starting programs from command lines, always
// by argument vector. Programs are small scripts in a folder of the test's
// own on PATH.

#include "platform/shell/FileTypes.h"
#include "platform/shell/WinShell.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

class ShellServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "my player" has a blank in its name, for the unquoted program path in
        // CommandLinesBecomeArgumentVectors. "empty" becomes XDG_DATA_DIRS, so the MIME database
        // and desktop entries are looked up under data/ alone.
        fs::create_directories(Path("bin/my player"));
        fs::create_directories(Path("data/mime"));
        fs::create_directories(Path("data/applications/kde"));
        fs::create_directories(Path("empty"));
        fs::create_directories(Path("docs"));
        // Extensions map to types here, each with its weight. .log has a type that the xdg-mime
        // script below has no program for. .xyz appears nowhere, so it has no type at all.
        WriteFileBytes(Path("data/mime/globs2"), "# weight:type:glob\n"
                                                 "50:video/x-msvideo:*.avi\n"
                                                 "50:image/jpeg:*.jpg\n"
                                                 "50:image/png:*.png\n"
                                                 "40:text/x-log:*.log\n");
        // player.desktop is the usable entry for .avi. Its Exec line names "player" by bare name,
        // and the program must be found on PATH.
        WriteFileBytes(Path("data/applications/player.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Player\nExec=player --open %U\n");
        // Hidden=true: the .jpg test expects the type to get no program through this entry.
        WriteFileBytes(Path("data/applications/hidden.desktop"), "[Desktop Entry]\nExec=player\nHidden=true\n");
        // xdg-mime names this entry as kde-viewer.desktop, the desktop-file-id form of an entry in
        // a subfolder. Its TryExec program exists nowhere on PATH, so the .png test expects no
        // program.
        WriteFileBytes(Path("data/applications/kde/viewer.desktop"),
                       "[Desktop Entry]\nExec=player --view\nTryExec=not-installed\n");
        // The script takes the type from its third argument, as in "xdg-mime query default
        // <type>". It exits with 4 for any type it does not list, so .log ends with no program.
        Script("bin/xdg-mime", "case \"$3\" in video/x-msvideo) echo player.desktop;; image/jpeg) echo hidden.desktop;;"
                               " image/png) echo kde-viewer.desktop;; *) exit 4;; esac");
        // player records its arguments, then its working folder from pwd. The tests use that
        // folder to check the directory a launch was given.
        Script("bin/player", Recording("pwd"));
        // run's record ends in echo's empty line, so its expected record is the arguments followed
        // by a bare newline.
        Script("bin/my player/run", Recording("echo"));
    }

    fs::path Path(const std::string& below) const { return dir.Path() / below; }
    std::string Str(const std::string& below) const { return Path(below).string(); }
    // The conversion goes through the project's FString, whose text becomes the UTF-16 string
    // compared with the shell functions' results.
    std::u16string Wide(const std::string& text) const { return testsupport::WideFromUtf8(text).GetText(); }

    // A script body that records its arguments, then what `last` prints (a line).
    std::string Recording(const std::string& last) const
    {
        // Each argument is printed with a '|' after it, then `last` runs, and everything goes to
        // the record file, which is replaced each time. For example, "player --open /x" run in /d
        // writes "--open|/x|/d\n".
        return "{ printf '%s|' \"$@\"; " + last + "; } > '" + Str("record") + "'";
    }

    void Script(const std::string& below, const std::string& body)
    {
        // The "#!/bin/sh" line lets the launcher execute the file directly as a program.
        WriteFileBytes(Path(below), "#!/bin/sh\n" + body + "\n");
        // fs::permissions replaces the mode by default, so only the owner may read, write and run
        // the script.
        fs::permissions(Path(below), fs::perms::owner_all);
    }

    // What the last program started recorded: "arg|arg|...|line\n" (waits for the whole line).
    std::string Recorded()
    {
        // "<nothing>" comes back when no record shows up before the deadline. A launch that never
        // ran then fails as a mismatch instead of hanging.
        std::string record = "<nothing>";
        // Programs start asynchronously, so the record is polled every 10 ms for up to 60 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            if (!fs::exists(Path("record")))
                continue;
            record = ReadFileBytes(Path("record"));
            // The redirection creates the file before the script writes into it, so a read can see
            // an empty or partial record. Only a trailing newline marks it as complete.
            if (!record.empty() && record.back() == '\n')
                break;
        }
        // Removing the file makes the next call see only the next program's record.
        fs::remove(Path("record"));
        return record;
    }

    std::u16string Command(const char16_t* type, ASSOCSTR what = ASSOCSTR_COMMAND)
    {
        char16_t out[512];
        DWORD size = 512;
        return AssocQueryStringW(ASSOCF_NONE, what, type, u"open", out, &size) == S_OK ? out : u"<none>";
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv path{"PATH", Str("bin")};
    testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", Str("data")};
    testsupport::ScopedEnv dataDirs{"XDG_DATA_DIRS", Str("empty")};
};

TEST_F(ShellServices, AFileTypesOpenCommandNamesItsProgramQuoted)
{
    const std::u16string player = Wide(Str("bin/player"));
    // The bare "player" of the Exec line becomes its absolute path from PATH, in quotes. The rest,
    // %U included, stays as written.
    EXPECT_EQ(Command(u".avi"), u"\"" + player + u"\" --open %U");
    EXPECT_EQ(Command(u"AVI"), u"\"" + player + u"\" --open %U") << "with or without the dot, any case";
    // ASSOCSTR_EXECUTABLE gives the program's path alone, without quotes.
    EXPECT_EQ(Command(u".avi", ASSOCSTR_EXECUTABLE), player);
    EXPECT_EQ(Command(u".jpg"), u"<none>") << "a hidden entry";
    EXPECT_EQ(Command(u".png"), u"<none>") << "its TryExec program is missing";
    EXPECT_EQ(Command(u".log"), u"<none>") << "xdg-mime knows no program";
    EXPECT_EQ(Command(u".xyz"), u"<none>") << "an unknown type";

    char16_t small[4];
    DWORD size = 4;
    // A buffer of 4 is too small, so the call returns E_POINTER and writes the needed size into
    // `size`. A null verb here behaves like "open".
    EXPECT_EQ(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, u".avi", nullptr, small, &size), E_POINTER);
    // 13 = the two quotes (2) + " --open %U" (10) + the terminator (1).
    EXPECT_EQ(size, player.size() + 13); // the quoted program, " --open %U" and the final 0
    size = 0;
    // A null buffer with size 0 only asks for the length: S_FALSE, with the path plus its
    // terminator.
    EXPECT_EQ(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE, u".avi", nullptr, nullptr, &size), S_FALSE);
    EXPECT_EQ(size, player.size() + 1);
    // The type has only an open command, so the "print" verb gets the Win32 no-association error.
    EXPECT_EQ(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, u".avi", u"print", small, &size),
              HRESULT_FROM_WIN32_NO_ASSOCIATION);

    WriteFileBytes(Path("docs/movie.avi"), "RIFF");
    char16_t program[MAX_PATH];
    // By the Win32 convention, a result above 32 means success.
    EXPECT_GT(reinterpret_cast<std::intptr_t>(FindExecutableW(Wide(Str("docs/movie.avi")).c_str(), nullptr, program)),
              32);
    EXPECT_EQ(std::u16string(program), player);
    // A relative file name is resolved against the folder given as the second argument.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(FindExecutableW(u"movie.avi", Wide(Str("docs")).c_str(), program)), 42);
    // The file must exist. A missing one gives SE_ERR_FNF before any type is looked up.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(FindExecutableW(Wide(Str("docs/gone.avi")).c_str(), nullptr, program)),
              SE_ERR_FNF);
    WriteFileBytes(Path("docs/notes.xyz"), "?");
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(FindExecutableW(Wide(Str("docs/notes.xyz")).c_str(), nullptr, program)),
              SE_ERR_NOASSOC);
    // On failure the output buffer is left as an empty string.
    EXPECT_EQ(program[0], u'\0');
}

TEST_F(ShellServices, DocumentsOpenWithTheirProgramOrXdgOpenWithoutAShell)
{
    // This xdg-open script records like player, so the record shows which of the two programs was
    // started.
    Script("bin/xdg-open", Recording("pwd"));
    const std::string movie = Str("docs/it's $(touch pwned); \"odd\" *.avi");
    WriteFileBytes(movie, "RIFF");
    // The "--ignored" parameters do not appear in the record, and the working folder becomes the
    // document's own folder even though none was given.
    EXPECT_GT(reinterpret_cast<std::intptr_t>(
                  ShellExecuteW(nullptr, u"open", Wide(movie).c_str(), u"--ignored", nullptr, SW_SHOW)),
              32);
    EXPECT_EQ(Recorded(), "--open|" + movie + "|" + Str("docs") + "\n") << "the type's program, by its Exec line";
    const std::string document = Str("docs/it's $(touch pwned); \"odd\" *.txt");
    WriteFileBytes(document, "text");
    EXPECT_GT(
        reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, u"open", Wide(document).c_str(), nullptr, nullptr, 1)),
        32);
    // .txt has no glob, so the path goes to xdg-open by itself, again run in the document's
    // folder.
    EXPECT_EQ(Recorded(), document + "|" + Str("docs") + "\n") << "a file of no known type goes to xdg-open";
    EXPECT_FALSE(fs::exists(Path("docs/pwned")));

    const char16_t url[] = u"https://example.org/manual?a=1&b=2";
    EXPECT_GT(reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, nullptr, url, nullptr, nullptr, SW_SHOW)), 32);
    // Only the first 35 characters are compared: the 34 of the URL, passed unchanged with its ?
    // and &, plus the '|'. The pwd line that follows depends on where the test runs.
    EXPECT_EQ(Recorded().substr(0, 35), "https://example.org/manual?a=1&b=2|");

    EXPECT_EQ(reinterpret_cast<std::intptr_t>(
                  ShellExecuteW(nullptr, u"open", Wide(Str("docs/gone.pdf")).c_str(), nullptr, nullptr, SW_SHOW)),
              SE_ERR_FNF);
    // With no xdg-open on PATH, a file of unknown type has nowhere to go and gets SE_ERR_NOASSOC.
    fs::remove(Path("bin/xdg-open"));
    EXPECT_EQ(
        reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, u"open", Wide(document).c_str(), nullptr, nullptr, 1)),
        SE_ERR_NOASSOC);
}

TEST_F(ShellServices, CommandLinesBecomeArgumentVectors)
{
    struct Case {
        std::string line;
        std::string recorded;
    };
    // Each case runs in this folder, so player's record ends with it after the pwd.
    const std::string folder = Str("docs");
    // The quoted program path is appended: GCC 12 warns falsely (-Wrestrict)
    // on "\"" + Str(...).
    const Case cases[] = {
        {"player  \"/pictures/a b/c.avi\"", "/pictures/a b/c.avi|" + folder + "\n"},
        {std::string("\"").append(Str("bin/player")) + "\" \"say \\\"hi\\\"\" back\\slash \"\"",
         "say \"hi\"|back\\slash||" + folder + "\n"},
        {"player a\\\\\"b c\" d", "a\\b c|d|" + folder + "\n"},
        {Str("bin/my player/run") + " one", "one|\n"}, // an unquoted program path with a blank
    };
    // Cases, in order. First, a bare program name is found on PATH, and a doubled blank separates
    // only. Second, inside quotes \" is a quote mark, a backslash before other text stays, and ""
    // gives an empty argument. Third, two backslashes before a quote give one backslash, and the
    // quote opens a quoted part. Fourth, the unquoted path with a blank still finds its program.
    for (const Case& c : cases) {
        std::u16string line = Wide(c.line);
        STARTUPINFOW startup;
        PROCESS_INFORMATION process;
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, Wide(folder).c_str(),
                                   &startup, &process))
            << c.line;
        EXPECT_EQ(Recorded(), c.recorded) << c.line;
    }
    // When the program is named separately, the line's first token is taken as the program name
    // and is not passed. Only "first" reaches the program.
    std::u16string line = u"ignored-name first";
    ASSERT_TRUE(CreateProcessW(Wide(Str("bin/player")).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               Wide(folder).c_str(), nullptr, nullptr));
    EXPECT_EQ(Recorded(), "first|" + folder + "\n");
    line = u"no-such-program x";
    // A program found nowhere on PATH makes CreateProcessW fail.
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
}

// The program ignores SIGPIPE (its X connection may close under a write);
// what it starts gets the default action back, and ends on a closed pipe.
TEST(ShellLaunch, AProgramStartedFromHereEndsOnABrokenPipeThoughThisOneIgnoresIt)
{
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // This process ignores SIGPIPE, and the previous action is kept in `before` so it can be
    // restored.
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    std::string output;
    // The child sends itself SIGPIPE. If it inherited the ignored action, which exec keeps under
    // POSIX, it would go on and print "survived".
    const bool exited = platform::shell::RunForOutput({"sh", "-c", "kill -PIPE $$; echo survived"}, output, 30000);
    ::sigaction(SIGPIPE, &before, nullptr);
    // The child ends by the signal before its echo, so it did not exit normally and wrote nothing.
    EXPECT_FALSE(exited);
    EXPECT_EQ(output, "");
}

TEST(ShellTypeTexts, GlobListsKeepTheHeaviestPlainExtension)
{
    std::map<std::string, std::pair<int, std::string>> types;
    // The test expects jpg to be keyed in lower case, with the weight-60 *.JPG line beating both
    // weight-50 *.jpg lines. It also expects these lines to be skipped: README, which is not
    // "*.ext"; *.[ch], a pattern; a non-numeric weight; a type without a slash; and a line without
    // fields. A fourth field such as ":cs" still counts.
    platform::shell::ParseMimeGlobs("# comment\n"
                                    "50:image/jpeg:*.jpg\n"
                                    "60:image/x-other:*.JPG\n"
                                    "50:image/late:*.jpg\n"
                                    "50:text/plain:README\n"
                                    "50:text/x-c:*.[ch]\n"
                                    "x5:bad/weight:*.bad\n"
                                    "50:noslash:*.ns\n"
                                    "55:video/mp4:*.mp4:cs\n"
                                    "truncated line\n",
                                    types);
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types["jpg"], (std::pair<int, std::string>{60, "image/x-other"}));
    EXPECT_EQ(types["mp4"], (std::pair<int, std::string>{55, "video/mp4"}));
}

TEST(ShellTypeTexts, DesktopEntriesAndExecLinesFollowTheirQuotingRules)
{
    // Only the [Desktop Entry] group counts. Blanks around the key and the '=' are trimmed, "\s"
    // becomes a blank, and the quotes in Exec stay for SplitExec.
    const auto entry = platform::shell::ParseDesktopEntry("[Other Group]\nExec=wrong\n"
                                                          "[Desktop Entry]\n  Exec = my\\sprog --x \"a b\" %f\n"
                                                          "TryExec=my prog\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->exec, "my prog --x \"a b\" %f");
    EXPECT_EQ(entry->tryExec, "my prog");
    // An entry without Exec, or with Exec only in an action group, gives nothing.
    EXPECT_FALSE(platform::shell::ParseDesktopEntry("[Desktop Entry]\nName=No program\n"));
    EXPECT_FALSE(platform::shell::ParseDesktopEntry("[Desktop Action new]\nExec=x\n"));

    using Args = std::vector<std::string>;
    EXPECT_EQ(platform::shell::SplitExec(R"(app "a \"q\" \$ \\ b"  c)"), (Args{"app", R"(a "q" $ \ b)", "c"}));
    // An unclosed quote or a line of blanks gives nothing.
    EXPECT_FALSE(platform::shell::SplitExec("app \"open"));
    EXPECT_FALSE(platform::shell::SplitExec("   "));
    // %i is dropped as a whole argument, %U becomes the file path, %% becomes %, and %c inside an
    // argument is removed, leaving "--name=".
    EXPECT_EQ(platform::shell::ArgumentsForFile({"app", "--icon", "%i", "%U", "100%%", "--name=%c"}, "/a b.avi"),
              (Args{"app", "--icon", "/a b.avi", "100%", "--name="}));
}

} // namespace
