#pragma once
// What start-up reads before anything else: the program's own version and
// its command line; and what a second start may hand over.

#include "foundation/FString.h"

#include <array>
#include <string>
#include <vector>

// The program's FileVersion, as the about box shows it.
inline constexpr char16_t kProgramFileVersion[] = u"4, 0, 0, 1";

// The four numbers of a FileVersion text: each number runs up to the next ","
// or "." (leading blanks skipped, decimal digits read). A text without any
// separator gives four zeros; otherwise splitting stops at the first part
// without a separator, which is the last number read, and the others stay 0.
std::array<int, 4> ParseFileVersion(std::u16string_view text);

// Of the command line only the file and the splash flag are used.
struct StartCommandLine {
    // The first argument that is not a switch, made absolute; empty when none.
    FString m_strFileName;
    // Cleared by the framework's switches for starts without a person:
    // -Embedding and -Automation (letter case ignored).
    bool m_bShowSplash = true;
};

// The arguments after the program's name. A switch starts with "-"; after
// "--" every argument is a name.
StartCommandLine ParseStartCommandLine(const std::vector<std::string>& arguments);

// What the command line asks for before the program connects to the display:
// to run, to print its usage or its version and end, or nothing it knows.
struct ProgramOptions {
    enum class Action { Run, Help, Version, Error };
    Action m_Action = Action::Run;
    // For Error: the argument not understood.
    std::string m_strUnknown;
};

// The switches the program knows are "--help" (or "-h"), "--version" and the
// framework's -Embedding and -Automation (one or two dashes, letter case
// ignored); any other argument that starts with "-" before "--" is an error.
// The first of --help and --version decides; an error outranks both.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);

// The text "--help" prints, and an error's usage.
std::string ProgramUsage();

// "Lumitra4 " and the FileVersion's four numbers, as "--version" prints it.
std::string ProgramVersionLine();

// What a second start may hand over to the running program: a folder, or a
// file the browser lists (JPEG, TIFF, raw and AVI files). Devices, pipes,
// other files and paths that name nothing are refused. Any thread.
bool IsHandOverTarget(std::u16string_view path);

// Why IsHandOverTarget refuses a path: the system's error for a path that
// names nothing or cannot be read (errno, textId 0), else the text-table entry
// for a device, pipe or socket (9016) or another file (9017). All zero for a
// path it takes. Any thread.
struct HandOverRefusal {
    int error = 0;
    int textId = 0;
};
HandOverRefusal WhyHandOverIsRefused(std::u16string_view path);
