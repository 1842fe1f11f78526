#include "foundation/FTemporaryOutputFile.h"

#include "foundation/FAssert.h"
#include "foundation/FException.h"
#include "foundation/FFileError.h"
#include "foundation/FPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kNameAttempts = 100;
constexpr char kPartSuffix[] = ".part";

std::atomic<bool> g_NamedOnly{false};

// The live temporaries, so that a writer's give-up reaches the right one.
std::mutex g_LiveLock;
std::vector<FTemporaryOutputFile*> g_Live;
// Folders already swept of stale temporaries in this run.
std::set<std::string> g_Swept;

[[noreturn]] void ThrowWrite(int error, const char* why)
{
    NoteFileError(error);
    std::string text = why;
    if (error != 0)
        text += " (" + FileErrorText(error) + ")";
    throw FExceptionFileWrite(text.c_str());
}

std::string RandomSuffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[20];
    std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
    return text;
}

// Eight hex digits that differ from one start of the machine to the next, so
// that a process id of an earlier start is never taken for a running one.
const std::string& BootToken()
{
    static const std::string token = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string id, digits;
        std::getline(in, id);
        for (const char c : id)
            if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < 8)
                digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return digits.size() == 8 ? digits : std::string("00000000");
    }();
    return token;
}

// "<process>-<boot>-<random>": the owner part of a temporary's name.
std::string OwnerTag()
{
    return std::to_string(::getpid()) + "-" + BootToken() + "-" + RandomSuffix();
}

bool AllOf(const std::string& text, int (*test)(int))
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// The owner part of ".<name>.<process>-<boot>-<random>.part"; false for any other name.
struct OwnerOfName {
    long process = 0;
    std::string boot;
};
bool ParseTemporaryName(const std::string& name, OwnerOfName& owner)
{
    const size_t suffix = sizeof kPartSuffix - 1;
    if (name.size() < 2 + suffix || name[0] != '.' || name.compare(name.size() - suffix, suffix, kPartSuffix) != 0)
        return false;
    const std::string stem = name.substr(0, name.size() - suffix);
    const size_t dot = stem.rfind('.');
    if (dot == 0 || dot == std::string::npos)
        return false;
    const std::string tag = stem.substr(dot + 1);
    const size_t first = tag.find('-');
    const size_t second = first == std::string::npos ? first : tag.find('-', first + 1);
    if (second == std::string::npos)
        return false;
    const std::string process = tag.substr(0, first);
    const std::string boot = tag.substr(first + 1, second - first - 1);
    const std::string random = tag.substr(second + 1);
    if (!AllOf(process, isdigit) || process.size() > 9 || boot.size() != 8 || !AllOf(boot, isxdigit) ||
        random.size() != 12 || !AllOf(random, isxdigit))
        return false;
    owner.process = std::strtol(process.c_str(), nullptr, 10);
    owner.boot = boot;
    return owner.process > 0;
}

// When this machine last started (seconds since the epoch).
std::time_t BootTime()
{
    struct sysinfo info {};
    return ::sysinfo(&info) == 0 ? std::time(nullptr) - static_cast<std::time_t>(info.uptime) : 0;
}

// A file is stale when its name tells that its owner is gone (a process of
// this start of the machine that is not running, or a file of another start
// written before this machine started) and no one holds the lock its owner
// keeps on it while it lives (the kernel drops it with the process): the lock
// keeps a living save's file from a sweep in another process namespace. A
// file whose lock cannot be asked about is judged by its name alone. On the
// safe side, a file of another machine's recent save always stays.
bool IsStale(int folderFd, const std::string& name, const OwnerOfName& owner, const struct stat& info)
{
    const bool sameStart = owner.boot == BootToken();
    const bool ownerGone =
        sameStart ? ::kill(static_cast<pid_t>(owner.process), 0) != 0 && errno == ESRCH : info.st_mtime < BootTime();
    if (!ownerGone)
        return false;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
}

void SweepOnce(const std::string& folder)
{
    {
        const std::lock_guard<std::mutex> hold(g_LiveLock);
        if (!g_Swept.insert(folder).second)
            return;
    }
    FTemporaryOutputFile::RemoveStaleTemporaries(folder);
}

// Flushes the folder's entry list, so that the new name survives a crash.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

FTemporaryOutputFile::FTemporaryOutputFile(const FString& finalPath, NativePath)
{
    const std::unique_ptr<char[]> shown = WideToAnsi(finalPath.GetText());
    Open(shown ? std::string(shown.get()) : std::string(), finalPath);
}

void FTemporaryOutputFile::RefuseOpen(const std::string& shown, int error, const char* why)
{
    NoteFileError(error);
    std::string text = shown + ": " + why;
    if (error != 0)
        text += " (" + FileErrorText(error) + ")";
    throw FExceptionFileOpen(text.c_str());
}

void FTemporaryOutputFile::Open(const std::string& shown, const FString& native)
{
    if (!PathToNative(native, m_sFinalPath) || m_sFinalPath.empty())
        RefuseOpen(shown, EINVAL, "names no file");
    const FString folder = PathParent(native);
    const FString name = PathFileName(native);
    if (!PathIsEntryName(name) || !PathToNative(folder, m_sFolder) || !PathToNative(name, m_sFinalName))
        RefuseOpen(shown, EINVAL, "names no file");

    struct stat existing {};
    const bool exists = ::stat(m_sFinalPath.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        RefuseOpen(shown, S_ISDIR(existing.st_mode) ? EISDIR : EINVAL, "is not a file");
    if (exists && (existing.st_mode & S_IWUSR) == 0)
        RefuseOpen(shown, EACCES, "is locked");
    const mode_t mode = exists ? existing.st_mode & 07777 : 0666;

    SweepOnce(m_sFolder);
    if (!OpenUnnamed(shown, m_sFolder, mode))
        OpenNamed(shown, m_sFolder, m_sFinalName, mode);
    // Held while this object lives: a sweep never takes a living save's file.
    ::flock(m_iFile, LOCK_EX | LOCK_NB);
    if (exists)
        ::fchmod(m_iFile, mode);
    m_sWritePath = m_sTemporaryPath.empty() ? DescriptorPath(m_iFile) : m_sTemporaryPath;
    const std::lock_guard<std::mutex> hold(g_LiveLock);
    g_Live.push_back(this);
}

// An unnamed file of the folder: false where the file system has none (or
// the process cannot reach its files by descriptor path), so a named one is
// made instead; a folder that refuses new files throws.
bool FTemporaryOutputFile::OpenUnnamed(const std::string& shown, const std::string& folder, mode_t mode)
{
    if (g_NamedOnly.load(std::memory_order_relaxed))
        return false;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return false;
        RefuseOpen(shown, errno, "the folder cannot hold a new file");
    }
    if (::access(DescriptorPath(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        return false;
    }
    m_iFile = fd;
    return true;
}

void FTemporaryOutputFile::OpenNamed(const std::string& shown, const std::string& folder, const std::string& name,
                                     mode_t mode)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = folder + "/." + name + "." + OwnerTag() + kPartSuffix;
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            RefuseOpen(shown, errno, "the folder cannot hold a new file");
        }
        m_iFile = fd;
        m_sTemporaryPath = candidate;
        return;
    }
    RefuseOpen(shown, EEXIST, "no temporary name is free");
}

FTemporaryOutputFile::~FTemporaryOutputFile()
{
    {
        const std::lock_guard<std::mutex> hold(g_LiveLock);
        g_Live.erase(std::remove(g_Live.begin(), g_Live.end(), this), g_Live.end());
    }
    if (m_iFile >= 0)
        ::close(m_iFile); // an unnamed file goes with its last descriptor
    if (!m_bCommitted && !m_sTemporaryPath.empty() && ::unlink(m_sTemporaryPath.c_str()) != 0 && errno != ENOENT)
        DebugPrintf("Could not remove the temporary file '%s'\n", m_sTemporaryPath.c_str());
}

bool FTemporaryOutputFile::Abandon(const std::string& path)
{
    const std::lock_guard<std::mutex> hold(g_LiveLock);
    for (FTemporaryOutputFile* file : g_Live) {
        if (file->m_sWritePath == path) {
            file->m_bAbandoned = true;
            return true;
        }
    }
    return false;
}

void FTemporaryOutputFile::Commit()
{
    struct stat written {};
    const bool gone =
        m_sTemporaryPath.empty() ? ::fstat(m_iFile, &written) != 0 : ::stat(m_sTemporaryPath.c_str(), &written) != 0;
    if (m_bAbandoned || gone)
        throw FExceptionFileWrite("The file was not finished.");
    // The final name may have been locked since the save began.
    struct stat existing {};
    if (::stat(m_sFinalPath.c_str(), &existing) == 0 && (existing.st_mode & S_IWUSR) == 0)
        ThrowWrite(EACCES, "The file to replace is locked.");
    if (m_sTemporaryPath.empty())
        LinkIntoPlace();
    else if (::rename(m_sTemporaryPath.c_str(), m_sFinalPath.c_str()) != 0)
        ThrowWrite(errno, "The finished file could not be put in place.");
    m_bCommitted = true;
    SyncFolder(m_sFolder);
}

// The unnamed file gets the final name at once when it is free; otherwise a
// hidden name of its own first, then the rename over the old file, which
// readers see as one step.
void FTemporaryOutputFile::LinkIntoPlace()
{
    const std::string source = DescriptorPath(m_iFile);
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, m_sFinalPath.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (errno != EEXIST)
        ThrowWrite(errno, "The finished file could not be put in place.");
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string hidden = m_sFolder + "/." + m_sFinalName + "." + OwnerTag() + kPartSuffix;
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            ThrowWrite(errno, "The finished file could not be put in place.");
        }
        if (::rename(hidden.c_str(), m_sFinalPath.c_str()) != 0) {
            const int error = errno;
            ::unlink(hidden.c_str());
            ThrowWrite(error, "The finished file could not be put in place.");
        }
        return;
    }
    ThrowWrite(EEXIST, "The finished file could not be put in place.");
}

int FTemporaryOutputFile::RemoveStaleTemporaries(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return 0;
    int removed = 0;
    const int folderFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        OwnerOfName owner;
        if (name.empty() || name[0] != '.' || !ParseTemporaryName(name, owner))
            continue;
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            !IsStale(folderFd, name, owner, info))
            continue;
        if (::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

void FTemporaryOutputFile::SetNamedOnly(bool namedOnly)
{
    g_NamedOnly.store(namedOnly, std::memory_order_relaxed);
}
