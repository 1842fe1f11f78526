#pragma once
// What the benchmarks that start the program's application object share: a
// home of their own in a temporary folder (HOME and the XDG folders, the
// runtime folder private), set before anything reads them, so that the
// program meets no settings, presets or instance of a person's.

#include "support/TestSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace benchhome {

struct TemporaryHome {
    testsupport::TempDir dir;
    TemporaryHome()
    {
        const std::filesystem::path runtime = dir.Path() / "runtime";
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        ::setenv("HOME", dir.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir.Path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir.Path() / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
};

} // namespace benchhome
