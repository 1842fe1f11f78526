// Starting programs and opening documents: every program is started with an
// argument vector through posix_spawn, never through a shell, and runs on
// its own (a detached thread reaps it). Documents and URLs open with
// xdg-open; a file type's program comes from its desktop entry.

#include "platform/shell/FileTypes.h"
#include "platform/shell/WinShell.h"

#include "foundation/FChildProcess.h"
#include "foundation/FPath.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp so each child gets this process's environment.
extern char** environ;

namespace platform::shell {
namespace {

constexpr std::size_t kMaxOutput = 64 * 1024;

// The pointers point into the strings of arguments, so the result is usable only while arguments
// lives unchanged; the trailing null ends argv as exec requires.
std::vector<char*> Argv(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Retries waitpid when a signal interrupts it; waiting reaps the child so it does not linger as a
// zombie.
void WaitFor(pid_t child, int* status)
{
    while (::waitpid(child, status, 0) < 0 && errno == EINTR) {
    }
}

// Empty when the text can't be converted to native bytes, which callers take as failure.
std::string Native(std::u16string_view text)
{
    std::string bytes;
    return PathToNative(FString(text), bytes) ? bytes : std::string();
}

// ShellExecuteW and FindExecutableW answer through an HINSTANCE carrying an integer; by the Win32
// convention values above 32 mean success, which kStarted (42) meets.
HINSTANCE Answer(int code)
{
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code));
}
constexpr int kStarted = 42;

// A scheme is a letter, then letters, digits, '+', '-' or '.', ending at a colon after at least
// one character; "mailto:x" passes, "/tmp/a:b" fails at '/'.
bool IsUrl(std::u16string_view text)
{
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos || colon == 0)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char16_t c = text[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')))
            return false;
    }
    return true;
}

// stat follows links, so a dangling link counts as absent.
bool Exists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The command line split by the original system's rules: the program up to
// the closing quote or the first blank; then arguments separated by blanks,
// where 2n backslashes before a quote give n and toggle quoting, 2n+1 give n
// and a quote, "" inside quotes gives a quote, other backslashes stand.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> arguments;
    std::size_t i = 0;
    auto blank = [&](std::size_t at) { return at < line.size() && (line[at] == u' ' || line[at] == u'\t'); };
    std::u16string program;
    // The program part takes no backslash escapes; a quoted program ends at the next quote, and an
    // unclosed quote runs to the end.
    if (i < line.size() && line[i] == u'"') {
        for (++i; i < line.size() && line[i] != u'"'; ++i)
            program += line[i];
        if (i < line.size())
            ++i;
    } else {
        for (; i < line.size() && !blank(i); ++i)
            program += line[i];
    }
    // Pushed even when empty, so the result always has at least one element and callers may index
    // [0].
    arguments.push_back(program);
    for (;;) {
        while (blank(i))
            ++i;
        if (i >= line.size())
            break;
        std::u16string argument;
        bool quoted = false;
        // Example: a\\\"b has three backslashes before a quote, giving one backslash and a literal
        // quote, so the argument is a\"b; "c d" gives c d as one argument.
        while (i < line.size() && (quoted || !blank(i))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == u'\\')
                ++backslashes, ++i;
            if (i < line.size() && line[i] == u'"') {
                argument.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    argument += u'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                // Backslashes not before a quote stand as written; a blank after them outside
                // quotes ends the argument.
                argument.append(backslashes, u'\\');
                if (i < line.size() && (quoted || !blank(i)))
                    argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// An unquoted program with blanks in its path: the shortest run of leading
// words that names an executable file, as the original system tries it.
void JoinProgramWords(std::vector<std::u16string>& arguments, std::u16string_view line)
{
    // Nothing to do for a quoted program or for one that already resolves as it stands.
    if (line.empty() || line.front() == u'"' || !ProgramPath(Native(arguments[0])).empty())
        return;
    // Example: /opt/My App/run x splits into /opt/My, App/run and x; joining two words gives
    // /opt/My App/run, and if that is executable the list becomes that path and x. With no match
    // the list is left unchanged.
    for (std::size_t words = 2; words <= arguments.size(); ++words) {
        std::u16string candidate = arguments[0];
        for (std::size_t k = 1; k < words; ++k)
            candidate += u" " + arguments[k];
        if (!ProgramPath(Native(candidate)).empty()) {
            arguments.erase(arguments.begin() + 1, arguments.begin() + static_cast<std::ptrdiff_t>(words));
            arguments[0] = std::move(candidate);
            return;
        }
    }
}

// The original's quoting of one argument: quoted when it holds a blank or a
// quote, with quotes and the backslashes before them escaped.
std::string Quoted(const std::string& argument)
{
    // Arguments without blank or quote pass unchanged; an empty one becomes "".
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // A quote gets its preceding backslashes doubled plus one more to escape it: x\"
            // becomes "x\\\"".
            if (c == '"')
                out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    out.append(backslashes, '\\');
    return out + "\"";
}

} // namespace

bool SpawnDetached(const std::vector<std::string>& arguments, const std::string& folder)
{
    if (arguments.empty() || arguments[0].empty())
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Standard input comes from /dev/null, so the child never reads the caller's input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = Argv(arguments);
    const FChildSpawnAttributes attributes;
    pid_t child = 0;
    // posix_spawnp looks argv[0] up in PATH when it holds no slash.
    const int error = ::posix_spawnp(&child, argv[0], &actions, attributes.Get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    // The detached thread owns the wait, so the caller returns at once; true means only that the
    // program started, not how it ends.
    std::thread([child] {
        int status = 0;
        WaitFor(child, &status);
    }).detach();
    return true;
}

bool RunForOutput(const std::vector<std::string>& arguments, std::string& output, int timeoutMs)
{
    output.clear();
    int pipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except the write end dup2 places on stdout,
    // where the close-on-exec flag does not carry over.
    if (arguments.empty() || ::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = Argv(arguments);
    const FChildSpawnAttributes attributes;
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, argv[0], &actions, attributes.Get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (error != 0) {
        ::close(pipe[0]);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool late = false;
    for (;;) {
        // The remaining time is recomputed each pass, so all reads together stay within timeoutMs.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{pipe[0], POLLIN, 0};
        // A poll timeout (0 ready) or a spent deadline marks the run late.
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) == 0) {
            late = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file (0) or a read error ends the loop.
        if (n <= 0)
            break;
        // Reading goes on past kMaxOutput but the excess is dropped, which keeps the pipe drained
        // so the child can keep writing; the inner min keeps the remaining space from
        // underflowing.
        output.append(buffer, static_cast<std::size_t>(
                                  std::min<std::size_t>(n, kMaxOutput - std::min(kMaxOutput, output.size()))));
    }
    ::close(pipe[0]);
    // A late child is killed and then waited for so it is reaped; output keeps whatever arrived.
    if (late)
        ::kill(child, SIGKILL);
    int status = 0;
    WaitFor(child, &status);
    return !late && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace platform::shell

using namespace platform::shell;

HRESULT AssocQueryStringW(ASSOCF, ASSOCSTR what, LPCWSTR type, LPCWSTR verb, LPWSTR out, DWORD* size)
{
    if (!type || !size)
        return E_INVALIDARG;
    // Only the "open" verb, or none, is answered.
    if (verb && std::u16string_view(verb) != u"open")
        return HRESULT_FROM_WIN32_NO_ASSOCIATION;
    const std::optional<OpenCommand> command = OpenCommandOfExtension(Native(type));
    if (!command)
        return HRESULT_FROM_WIN32_NO_ASSOCIATION;
    // The kind of string is checked after the lookup, so an unknown type reports no association
    // even for a bad request.
    if (what != ASSOCSTR_COMMAND && what != ASSOCSTR_EXECUTABLE)
        return E_INVALIDARG;
    std::string text = command->program;
    // Example: program /usr/bin/viewer with Exec words viewer and %f gives "/usr/bin/viewer" %f;
    // the program is always quoted, arguments only when Quoted needs it.
    if (what == ASSOCSTR_COMMAND) {
        text.insert(text.begin(), '"');
        text.push_back('"');
        for (std::size_t i = 1; i < command->exec.size(); ++i)
            text.append(" ").append(Quoted(command->exec[i]));
    }
    const std::u16string wide = PathFromNative(text).GetText();
    // Sizes count UTF-16 units including the terminator; with no buffer the needed size comes back
    // with S_FALSE, and a short buffer gets E_POINTER plus the needed size.
    const DWORD need = static_cast<DWORD>(wide.size() + 1);
    if (!out) {
        *size = need;
        return S_FALSE;
    }
    if (*size < need) {
        *size = need;
        return E_POINTER;
    }
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = u'\0';
    *size = need;
    return S_OK;
}

// A file of a type with a program starts that program by its desktop
// entry's Exec line; URLs and other files go to xdg-open. Parameters are not
// passed on: neither takes more than the document.
HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR folder, INT)
{
    if (!file)
        return Answer(SE_ERR_FNF);
    // Operations other than open and explore, or none, are refused; explore is handled exactly
    // like open.
    if (operation && std::u16string_view(operation) != u"open" && std::u16string_view(operation) != u"explore") {
        return Answer(SE_ERR_NOASSOC);
    }
    std::string target = Native(file);
    std::string where = folder ? Native(folder) : std::string();
    // URLs skip the existence check and go straight to xdg-open.
    if (!IsUrl(file)) {
        // A relative name is resolved against folder when one is given.
        if (!target.empty() && target[0] != '/' && !where.empty())
            target = where + "/" + target;
        if (!Exists(target))
            return Answer(SE_ERR_FNF);
        // Without a folder, the child runs in the file's own folder.
        if (where.empty())
            where = Native(PathParent(PathFromNative(target)).GetText());
        struct stat st {};
        const std::string extension = Native(PathExtension(PathFromNative(target)).GetText());
        // Only regular files with an extension try the type's program; directories and files
        // without an extension fall through to xdg-open.
        if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !extension.empty()) {
            if (const std::optional<OpenCommand> command = OpenCommandOfExtension(extension)) {
                std::vector<std::string> argv = ArgumentsForFile(command->exec, target);
                // The first word is replaced by the absolute program path from OpenCommand.
                argv[0] = command->program;
                return Answer(SpawnDetached(argv, where) ? kStarted : SE_ERR_NOASSOC);
            }
        }
    }
    if (target.empty())
        return Answer(SE_ERR_FNF);
    // xdg-open is looked up first so that its absence reports no association rather than a failed
    // start.
    if (ProgramPath("xdg-open").empty())
        return Answer(SE_ERR_NOASSOC);
    return Answer(SpawnDetached({"xdg-open", target}, where) ? kStarted : SE_ERR_NOASSOC);
}

HINSTANCE FindExecutableW(LPCWSTR file, LPCWSTR folder, LPWSTR program)
{
    // The result buffer is emptied first, so any failure after it leaves an empty string.
    if (program)
        program[0] = u'\0';
    if (!file || !program)
        return Answer(SE_ERR_FNF);
    std::string path = Native(file);
    if (!path.empty() && path[0] != '/' && folder)
        path = Native(folder) + "/" + path;
    if (!Exists(path))
        return Answer(SE_ERR_FNF);
    const FString extension = PathExtension(PathFromNative(path));
    const std::optional<OpenCommand> command = OpenCommandOfExtension(Native(extension.GetText()));
    if (!command)
        return Answer(SE_ERR_NOASSOC);
    const std::u16string wide = PathFromNative(command->program).GetText();
    // The buffer is taken to hold MAX_PATH characters, terminator included; a longer path is
    // reported as no association.
    if (wide.size() + 1 > MAX_PATH)
        return Answer(SE_ERR_NOASSOC);
    std::copy(wide.begin(), wide.end(), program);
    program[wide.size()] = u'\0';
    return Answer(kStarted);
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, void*, void*, BOOL, DWORD, void*, LPCWSTR folder,
                    STARTUPINFOW*, PROCESS_INFORMATION* process)
{
    // Only zeroed: no process or thread handles or ids are filled in.
    if (process)
        *process = PROCESS_INFORMATION{};
    const std::u16string_view line = commandLine ? commandLine : u"";
    // SplitCommandLine always returns at least one element, so arguments[0] exists even for a null
    // command line.
    std::vector<std::u16string> arguments = SplitCommandLine(line);
    if (application) {
        // An explicit application replaces the first word; the line's other words stay as
        // arguments.
        arguments[0] = application;
    } else {
        JoinProgramWords(arguments, line);
    }
    std::vector<std::string> argv;
    for (const std::u16string& a : arguments) {
        // Each argument is converted to native bytes; an empty argument stays an empty string in
        // argv.
        const std::string bytes = Native(a);
        if (bytes.empty() && !a.empty())
            return FALSE; // text that names nothing
        argv.push_back(bytes);
    }
    // TRUE means only that the program was started; it then runs detached.
    return SpawnDetached(argv, folder ? Native(folder) : std::string()) ? TRUE : FALSE;
}
