/*
 * Reads what start-up needs before any window exists. ParseFileVersion splits the program's
 * FileVersion text into four numbers. ParseProgramOptions decides whether to run, print help or
 * the version, or report an unknown switch. ParseStartCommandLine takes the file to open and the
 * splash flag. WhyHandOverIsRefused checks what a second start may pass on: it uses stat for the
 * kind of path and GetFileType for the file's format. IsHandOverTarget reduces that answer to yes
 * or no.
 */
#include "shell/app/AppStartupInfo.h"

#include "foundation/FPath.h"
#include "toolkit/pictures/PictureFileTypes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include <cerrno>

namespace {

// A decimal number at the start of the text after blanks; 0 without digits.
// Values beyond an int's range are held at its limit.
int LeadingNumber(std::u16string_view text)
{
    size_t at = 0;
    // Only spaces and tabs count as blanks. Example: " -12x" skips one blank, reads the sign, then
    // reads the digits 1 and 2, and gives -12.
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    long long value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min<long long>(value * 10 + (text[at] - u'0'), INT_MAX);
    // A large negative number ends at -INT_MAX, not INT_MIN.
    return static_cast<int>(negative ? -value : value);
}

bool SameIgnoringCase(const std::string& a, const char* b)
{
    const std::string_view other(b);
    // The sizes are compared first, so std::equal never reads past the end of b. Case is folded
    // byte by byte, which only matches ASCII letters.
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

FString AbsolutePath(const std::string& argument)
{
    std::error_code error;
    // If the working folder cannot be read, the argument is kept as given. lexically_normal then
    // removes "." and ".." parts: "a/../b" becomes the working folder plus "b".
    std::filesystem::path path = std::filesystem::absolute(argument, error);
    if (error)
        path = argument;
    return PathFromNative(path.lexically_normal().string());
}

} // namespace

std::array<int, 4> ParseFileVersion(std::u16string_view text)
{
    std::array<int, 4> numbers{};
    std::u16string_view rest = text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Example with "4, 0, 0, 1": the first ',' gives 4. Each later part skips its leading
        // blank and gives 0, then 0. The final "1" has no separator, so it is read and the loop
        // ends, giving {4, 0, 0, 1}. The text "7" gives all zeros.
        const size_t separator = rest.find_first_of(u",.");
        // The first number is only taken when a separator follows it; a later
        // one without a separator is the rest of the text, and the last.
        if (separator == std::u16string_view::npos && i == 0)
            break;
        numbers[i] = LeadingNumber(rest.substr(0, separator));
        if (separator == std::u16string_view::npos)
            break;
        rest.remove_prefix(separator + 1);
    }
    return numbers;
}

namespace {

bool IsFrameworkSwitch(const std::string& name)
{
    return SameIgnoringCase(name, "Embedding") || SameIgnoringCase(name, "Automation");
}

// The switch's name without its one or two dashes.
std::string SwitchName(const std::string& argument)
{
    // "-x" gives "x" and "--version" gives "version". A lone "-" gives an empty name.
    return argument.substr(argument.size() > 1 && argument[1] == '-' ? 2 : 1);
}

} // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments)
{
    ProgramOptions options;
    for (const std::string& argument : arguments) {
        // A "--" ends the scan, so nothing after it can be an error.
        if (argument == "--")
            break;
        // Names and a lone "-" are not switches here.
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        const std::string name = SwitchName(argument);
        ProgramOptions::Action asked = ProgramOptions::Action::Run;
        // Only the exact spellings are matched. "-help" becomes the name "help", which is not a
        // framework switch, so it is reported as an error.
        if (argument == "--help" || argument == "-h")
            asked = ProgramOptions::Action::Help;
        else if (argument == "--version")
            asked = ProgramOptions::Action::Version;
        else if (!IsFrameworkSwitch(name)) {
            options.m_Action = ProgramOptions::Action::Error;
            options.m_strUnknown = argument;
            return options;
        }
        // Only the first Help or Version is kept. The framework switches leave the action as Run.
        if (options.m_Action == ProgramOptions::Action::Run)
            options.m_Action = asked;
    }
    return options;
}

std::string ProgramUsage()
{
    return "usage: Lumitra4 [options] [folder or file]\n"
           "Browses, develops, saves and prints photographs. With a folder the browser shows it; with a\n"
           "picture or movie, it shows its folder and opens it. A second start hands its folder or file to\n"
           "the program already running and ends.\n"
           "\n"
           "  -h, --help     print this text and end\n"
           "  --version      print the program's version and end\n"
           "  -Embedding, -Automation\n"
           "                 start without the splash window\n"
           "  --             every argument after it is a folder or file, even one starting with \"-\"\n";
}

std::string ProgramVersionLine()
{
    const std::array<int, 4> version = ParseFileVersion(kProgramFileVersion);
    std::string line = "Lumitra4 ";
    for (size_t i = 0; i < version.size(); ++i) {
        if (i > 0)
            line += '.';
        line += std::to_string(version[i]);
    }
    return line + "\n";
}

StartCommandLine ParseStartCommandLine(const std::vector<std::string>& arguments)
{
    StartCommandLine parsed;
    bool switches = true;
    for (const std::string& argument : arguments) {
        // Only the first "--" is special. A second one is treated as a name.
        if (switches && argument == "--") {
            switches = false;
            continue;
        }
        if (switches && argument.size() > 1 && argument[0] == '-') {
            // Any other switch is skipped silently here. ParseProgramOptions is the one that
            // reports unknown switches.
            if (IsFrameworkSwitch(SwitchName(argument)))
                parsed.m_bShowSplash = false;
            continue;
        }
        // Only the first non-empty name is kept. Later names are ignored.
        if (parsed.m_strFileName.GetLength() == 0 && !argument.empty())
            parsed.m_strFileName = AbsolutePath(argument);
    }
    return parsed;
}

bool IsHandOverTarget(std::u16string_view path)
{
    const HandOverRefusal refusal = WhyHandOverIsRefused(path);
    return refusal.error == 0 && refusal.textId == 0;
}

HandOverRefusal WhyHandOverIsRefused(std::u16string_view path)
{
    constexpr int kNotAFileText = 9016;
    constexpr int kNotAPictureText = 9017;
    std::string native;
    struct stat st {};
    // A path that is empty or cannot be converted to a native path is reported as missing
    // (ENOENT).
    if (path.empty() || !PathToNative(FString(path), native) || native.empty())
        return {ENOENT, 0};
    // stat follows symbolic links, so a link is judged by what it points to.
    if (::stat(native.c_str(), &st) != 0)
        return {errno, 0};
    // A directory is accepted before any check of its file type.
    if (S_ISDIR(st.st_mode))
        return {};
    if (!S_ISREG(st.st_mode))
        return {0, kNotAFileText};
    const emETFILETYPE type = GetFileType(FString(path));
    // The type comes from GetFileType for the path. Any type not in this list, including an
    // unknown one, is refused with text 9017.
    if (type == ETFILETYPE_JPEG || type == ETFILETYPE_TIFF || type == ETFILETYPE_KVR || type == ETFILETYPE_AVI)
        return {};
    return {0, kNotAPictureText};
}
