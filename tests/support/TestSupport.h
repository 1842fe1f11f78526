#pragma once
// Shared helpers of the tests: a temporary folder that removes itself and a
// scoped environment variable, so tests can point HOME, XDG_* and TMPDIR at
// folders of their own; and the text and URL conversions tests of files need.

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/FString.h"

namespace testsupport {

// A folder made under the test's TMPDIR (a folder of the test program's own
// in the build tree), or under another base, and removed with its contents.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_Path; }
    std::string Str() const { return m_Path.string(); }

private:
    std::filesystem::path m_Path;
};

// The folder of the files that the cases of one test program share, made by
// the first case that needs each (make(path) writes one, a file or a folder)
// and found by the cases after it. A program registered case by case runs
// each case as a process of its own, one at a time: there the files are kept
// in the folder the test run names (LUMITRA_CASE_FILES) for the cases of the
// same build of the program, since what made them may change with the next.
// Elsewhere (the program run whole) they are the process's own. make writes
// under another name, renamed once whole, so that a case ended half way
// leaves nothing a later case would take as whole.
class CaseFiles {
public:
    CaseFiles();
    CaseFiles(const CaseFiles&) = delete;
    CaseFiles& operator=(const CaseFiles&) = delete;

    template <class Make>
    std::filesystem::path Get(const std::string& name, Make make) const
    {
        const std::filesystem::path path = m_Folder / name;
        if (!std::filesystem::exists(path)) {
            const std::filesystem::path part = m_Folder / (name + ".part");
            std::filesystem::remove_all(part);
            make(part);
            std::filesystem::rename(part, path);
        }
        return path;
    }

private:
    std::optional<TempDir> m_Own;
    std::filesystem::path m_Folder;
};

// The base for a folder that holds sockets (a runtime folder): /tmp, whose
// short path leaves a socket's name room in an address (108 bytes), where
// the build tree's might not and the program would fall back to a folder
// every test shares.
std::filesystem::path SocketTempBase();

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_Name;
    std::optional<std::string> m_Old;
};

// Whole file as bytes; writes bytes to a file (replacing it).
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

FString WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const FString& text);
// The "disk" URL of a native path, as the storage classes open it (they must
// be registered).
FString UrlOfPath(const std::filesystem::path& path);

} // namespace testsupport
