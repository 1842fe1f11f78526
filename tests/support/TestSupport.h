#pragma once
// Shared helpers of the tests: a temporary folder that removes itself and a
// scoped environment variable, so tests can point HOME, XDG_* and TMPDIR at
// folders of their own; and the text and URL conversions tests of files need.

#include <filesystem>
#include <functional>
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

// An flock on a file (made if missing), held while the object lives and let
// go by the system however the process ends. A lock file may be removed by
// the one that holds it (RemoveFile): one that waited for it then locks the
// file made anew at its place, never the removed one.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    // Waits until the lock is had.
    FileLock(const std::filesystem::path& path, Mode mode);
    // The exclusive lock if no one else holds one, without waiting.
    static std::optional<FileLock> TryExclusive(const std::filesystem::path& path);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock();
    // Removes the lock file, still holding the lock.
    void RemoveFile();

private:
    FileLock() = default;
    // Locks the file at the path with flock's operation, the file still
    // named so once had; false when LOCK_NB found it held.
    bool Take(const std::filesystem::path& path, int operation);
    void Release();

    int m_Fd = -1;
    std::filesystem::path m_Path;
};

// The folder of the files that the cases of one test program share, made by
// the first case that needs each (make(path) writes one, a file or a folder)
// and found by the cases after it. A program registered case by case runs
// each case as a process of its own: there the files are kept in the folder
// the test run names (LUMITRA_CASE_FILES) for the processes of the same build
// of the program, since what made them may change with the next. Two test
// runs in one tree (a ctest -R beside ./test.sh) run such processes at once:
// one process makes a file while the others that ask for it wait, and each
// gets the whole file or an error naming it; what a case writes into what it
// got, another process may meet as it reads. The files of an older build are
// removed once no process of that build runs, never under one that still
// reads them. Elsewhere (the program run whole) they are the process's own.
class CaseFiles {
public:
    CaseFiles();
    // The files of the named build in the folder `shared`, as the processes
    // of that build keep them (a test of CaseFiles plays several builds).
    CaseFiles(const std::filesystem::path& shared, const std::string& build);
    CaseFiles(const CaseFiles&) = delete;
    CaseFiles& operator=(const CaseFiles&) = delete;

    // The file or folder of the name, made by make(path) if no process made
    // it before.
    std::filesystem::path Get(const std::string& name,
                              const std::function<void(const std::filesystem::path&)>& make) const;

private:
    void UseBuild(const std::filesystem::path& shared, const std::string& build);

    std::optional<TempDir> m_Own;
    std::filesystem::path m_Folder;
    // Shared by the processes of the build as long as they may read its
    // files; an older build's folder is removed only by one that can hold
    // its lock alone.
    std::optional<FileLock> m_BuildInUse;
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
