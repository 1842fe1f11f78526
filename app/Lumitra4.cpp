// Lumitra4: browses, develops, saves and prints the photographs of the maker's
// cameras.
//
//   Lumitra4 [options] [folder or file]

#include "app/CLumitraBrowserApp.h"
#include "shell/app/AppStartupInfo.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The program's one application object.
CLumitraBrowserApp theApp;

// Exit status of a command line the program does not understand.
constexpr int kUsageError = 2;

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Answered before the window system is reached, so that they work
    // without a display.
    const ProgramOptions options = ParseProgramOptions(arguments);
    switch (options.m_Action) {
    case ProgramOptions::Action::Help:
        std::fputs(ProgramUsage().c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Version:
        std::fputs(ProgramVersionLine().c_str(), stdout);
        return 0;
    case ProgramOptions::Action::Error:
        std::fprintf(stderr, "Lumitra4: unknown option '%s'\n%s", options.m_strUnknown.c_str(), ProgramUsage().c_str());
        return kUsageError;
    case ProgramOptions::Action::Run:
        break;
    }
    theApp.SetArguments(std::move(arguments));
    // The window system gets the program's name alone: a name after "--"
    // that looks like one of its switches ("-style") is the user's.
    return AfxWinMain(argc > 0 ? 1 : 0, argv);
}
