/*
 * Maps slash-separated disk URLs to native POSIX paths and back, and supplies the disk scheme's
 * folder objects, special folders, file launching and trash on Linux. A URL's first part names a
 * volume: the root volume, a mounted volume, or the network volume followed by server and share.
 * The remaining parts are URL-decoded names appended to that volume's folder, while
 * NativePathToURLParts always roots a native path at the root volume. Special folders follow the
 * XDG base and user-dirs variables, falling back to folders under home. The process's private
 * temporary folder is made once under a mutex, marked by a flock-held owner file and removed at
 * exit, and RemoveStaleTempFolders deletes leftovers whose lock can be taken.
 */
#include "foundation/FSCDiskWin.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <sys/file.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "foundation/FChildProcess.h"
#include "foundation/FException.h"
#include "foundation/FMountTable.h"
#include "foundation/FPath.h"
#include "foundation/FSCFolderWin.h"

// Passed to posix_spawnp so the launcher inherits this process's environment.
extern char** environ;

namespace {

const char16_t kDescription[] = u"physical disks attached to the system";
const char16_t kSettingsFolderName[] = u"Lumitra";

// How long Launch waits for xdg-open to report a failure; a launcher still
// running after that has started the application.
constexpr auto kLaunchReportWait = std::chrono::seconds(2);

// xdg-open's exit codes.
constexpr int kXdgOpenFileMissing = 2;
constexpr int kXdgOpenNoMethod = 3;

// ---- Small helpers

bool NativeBytes(const FString& path, std::string& bytes)
{
    // An empty result counts as failure, so every caller can hand the bytes straight to a system
    // call.
    return PathToNative(path, bytes) && !bytes.empty();
}

FString Decoded(const FString& part)
{
    FString out;
    DecodeURLEscapes(part, out);
    return out;
}

FString Encoded(const FString& part)
{
    FString out;
    EncodeURLEscapes(part, out);
    return out;
}

// The non-empty parts of a URL path.
void NonEmptyParts(const FString& path, FArray<FString>& parts)
{
    FArray<FString> all;
    // Whatever empty parts the split yields, from leading, doubled or trailing slashes, are
    // dropped.
    SplitPathParts(path, all, u'/');
    parts.RemoveAll();
    for (const FString& part : all) {
        if (part.GetLength() > 0)
            parts.Append(part);
    }
}

FString EnvPath(const char* name)
{
    const char* value = std::getenv(name);
    // Unset, empty or relative values all read as empty, so callers fall back to their default.
    if (value == nullptr || value[0] != '/')
        return FString();
    return PathFromNative(value);
}

FString HomeFolder()
{
    FString home = EnvPath("HOME");
    if (home.GetLength() > 0)
        return home;
    // With HOME unset or relative, the password entry of the effective user is used, and "/" as a
    // last resort.
    if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr)
        return PathFromNative(user->pw_dir);
    return FString(u"/");
}

// An XDG base folder: the variable when it holds an absolute path, else the default below home.
FString XdgBaseFolder(const char* variable, const char16_t* defaultBelowHome)
{
    FString folder = EnvPath(variable);
    // With XDG_CONFIG_HOME unset, ("XDG_CONFIG_HOME", ".config") gives <home>/.config.
    return folder.GetLength() > 0 ? folder : PathJoin(HomeFolder(), FString(defaultBelowHome));
}

// Value of KEY="..." in user-dirs.dirs: "$HOME/..." or an absolute path, with
// backslash escapes. Empty when the key is missing or malformed.
FString ReadUserDirsEntry(const std::string& key)
{
    const FString file = PathJoin(XdgBaseFolder("XDG_CONFIG_HOME", u".config"), FString(u"user-dirs.dirs"));
    std::string native;
    if (!NativeBytes(file, native))
        return FString();
    std::ifstream in(native, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Leading blanks are skipped; comment lines and other keys fail the compare. A longer key
        // that starts with this one is rejected by the `="` check below.
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
            continue;
        at += key.size();
        if (line.compare(at, 2, "=\"") != 0)
            continue;
        at += 2;
        std::string value;
        bool closed = false;
        for (; at < line.size(); ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) {
                value += line[++at];
            } else if (line[at] == '"') {
                closed = true;
                break;
            } else {
                value += line[at];
            }
        }
        // An unterminated value skips this line; later lines are still searched.
        if (!closed)
            continue;
        // "$HOME" alone gives home and "$HOME/Pics" gives <home>/Pics; "$HOMEX" is rejected.
        if (value.rfind("$HOME", 0) == 0) {
            const std::string rest = value.substr(5);
            if (!rest.empty() && rest[0] != '/')
                continue;
            return PathNormalize(PathJoin(HomeFolder(), PathFromNative(rest)));
        }
        // Other forms, such as relative paths or other variables, are ignored.
        if (!value.empty() && value[0] == '/')
            return PathNormalize(PathFromNative(value));
    }
    // A missing file makes the first getline fail, so the result is empty.
    return FString();
}

FString UserFolder(const char* key, const char16_t* defaultName)
{
    FString folder = ReadUserDirsEntry(key);
    // Then an environment variable of the same name, then the default name under home.
    if (folder.GetLength() == 0)
        folder = EnvPath(key);
    return folder.GetLength() > 0 ? folder : PathJoin(HomeFolder(), FString(defaultName));
}

// The folder of a platform folder number and the mode it is made with;
// false for a number without one.
bool ShellFolder(int csidl, FString& folder, mode_t& mode)
{
    // Folders are made 0755 by default; the settings folder uses 0700 so other users cannot read
    // it.
    mode = 0755;
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        folder = UserFolder("XDG_DESKTOP_DIR", u"Desktop");
        return true;
    case CSIDL_PERSONAL:
        folder = UserFolder("XDG_DOCUMENTS_DIR", u"Documents");
        return true;
    case CSIDL_MYPICTURES:
        folder = UserFolder("XDG_PICTURES_DIR", u"Pictures");
        return true;
    case CSIDL_PROGRAMS:
        folder = PathJoin(XdgBaseFolder("XDG_DATA_HOME", u".local/share"), FString(u"applications"));
        return true;
    case CSIDL_STARTUP:
        folder = PathJoin(XdgBaseFolder("XDG_CONFIG_HOME", u".config"), FString(u"autostart"));
        return true;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        folder = PathJoin(XdgBaseFolder("XDG_CONFIG_HOME", u".config"), FString(kSettingsFolderName));
        mode = 0700;
        return true;
    default:
        return false;
    }
}

// The native folder of a volume name (the first part of a disk URL).
bool VolumeFolder(const FString& name, FString& folder)
{
    // Checked before the volume list, so the root volume always maps to "/".
    if (name == kRootVolumeName) {
        folder = FString(u"/");
        return true;
    }
    // The first volume whose name matches wins.
    for (const FVolume& volume : ListVolumes()) {
        if (volume.m_sName == name) {
            folder = volume.m_sMountPoint;
            return true;
        }
    }
    return false;
}

bool NetworkShareFolder(const FString& server, const FString& share, FString& folder)
{
    FString lower = server;
    // The requested server name is lowered before matching; share names are compared exactly.
    lower.MakeLower();
    for (const FNetworkShare& mounted : ListNetworkShares()) {
        if (mounted.m_sServer == lower && mounted.m_sShare == share) {
            folder = mounted.m_sMountPoint;
            return true;
        }
    }
    return false;
}

FString LongForm(const FString& folder)
{
    std::string bytes;
    if (!NativeBytes(folder, bytes))
        return FString();
    // realpath resolves links and dot parts and returns malloc'd memory, freed by the unique_ptr;
    // a path that cannot be resolved gives an empty result.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(bytes.c_str(), nullptr), &std::free);
    return resolved ? PathFromNative(resolved.get()) : FString();
}

FString UrlOfNativeFolder(const FString& scheme, const FString& native)
{
    FArray<FString> parts;
    NativePathToURLParts(native, parts);
    // NativePathToURLParts already encodes the names; the scheme becomes the first part.
    parts.InsertAt(0, scheme);
    FString url;
    JoinURL(parts, url, true);
    return url;
}

// ---- The private temporary folder

std::mutex& TempFolderLock()
{
    // A function-local static is constructed once on first use, and that construction is
    // thread-safe.
    static std::mutex lock;
    return lock;
}

FString& TempFolderPath()
{
    static FString path;
    return path;
}

bool IsPrivateFolder(const FString& path)
{
    std::string bytes;
    struct stat st {};
    // lstat means a link in the folder's place fails the directory test, so the cached path is
    // reused only while it is a real folder owned by the effective user with mode exactly 0700.
    return NativeBytes(path, bytes) && lstat(bytes.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

void RemoveTempFolderAtExit()
{
    RemovePrivateTempFolder();
}

// A private folder holds a lock file that its process keeps locked while it
// runs; the kernel lets go of the lock when the process ends, however it ends.
constexpr char kOwnerLockName[] = ".lumitra-owner.lock";
constexpr char kNewOwnerLockName[] = ".lumitra-owner.new";

int& OwnerLockFd()
{
    // -1 means no owner lock is held.
    static int fd = -1;
    return fd;
}

// The lock file is made and locked under another name and then renamed, so
// a start looking for stale folders never finds it unlocked while its
// process runs. Closed on exec: a program started from here holds nothing.
void MarkFolderAsOurs(const std::string& folder)
{
    const std::string fresh = folder + "/" + kNewOwnerLockName;
    // O_EXCL with O_NOFOLLOW fails when any file or link already has the name, so a planted link
    // is never followed. If this fails, the folder stays unmarked and RemoveStaleTempFolders will
    // never delete it.
    const int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // LOCK_NB fails at once instead of waiting; rename swaps the locked file in under its final
    // name in one step.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(fresh.c_str(), (folder + "/" + kOwnerLockName).c_str()) != 0) {
        unlink(fresh.c_str());
        close(fd);
        return;
    }
    // Only one folder is current, so the previous folder's lock is released by closing its
    // descriptor.
    if (OwnerLockFd() >= 0)
        close(OwnerLockFd());
    OwnerLockFd() = fd;
}

// A name mkdtemp gives: "lumitra-" and six letters or digits.
bool IsPrivateFolderName(const std::string& name)
{
    constexpr std::string_view prefix = "lumitra-";
    // The prefix and six characters, 14 in all, as the pattern given to mkdtemp produces.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

FString TempBaseFolder()
{
    FString base = EnvPath("TMPDIR");
    bool isFolder = false;
    // TMPDIR must be an absolute path to an existing folder; otherwise /tmp is used.
    if (base.GetLength() == 0 || !PathExists(base, &isFolder) || !isFolder)
        base = FString(u"/tmp");
    return base;
}

// ---- Trash

std::string PercentEncodePath(const std::string& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        // Only unreserved ASCII and '/' stay as they are: a space becomes %20 and the byte 0xC3
        // becomes %C3.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string LocalDeletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the thread-safe form; the text is local time with no zone suffix, as
    // YYYY-MM-DDThh:mm:ss.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The n-th candidate name in the trash: "a.kvr", "a.2.kvr", "a.3.kvr", ...
std::string TrashCandidate(const std::string& name, int n)
{
    if (n == 1)
        return name;
    // The number goes before the last dot: "a.kvr" with n = 3 gives "a.3.kvr", and "x.tar.gz"
    // gives "x.tar.3.gz". Names with no dot, or only a leading one, take it at the end:
    // "README.3", ".hidden.3".
    const size_t dot = name.rfind('.');
    std::string number(1, '.');
    number += std::to_string(n);
    if (dot == std::string::npos || dot == 0)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        // Interrupted writes are retried; a write of zero bytes counts as failure, so the loop
        // cannot spin.
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Moves the item into trash (a folder holding files/ and info/). originalPath
// is what the info file records. False when the trash is on another file system
// or the move fails.
bool MoveIntoTrash(const std::string& item, const std::string& trash, const std::string& originalPath,
                   const std::string& name)
{
    const std::string files = trash + "/files";
    const std::string info = trash + "/info";
    if (!CreateNativeFolders(PathFromNative(files), 0700) || !CreateNativeFolders(PathFromNative(info), 0700))
        return false;
    // A trash someone else made, or a link planted in its place, is not used.
    struct stat trashStat {};
    // lstat checks the trash folder itself, not what a link might point to.
    if (lstat(trash.c_str(), &trashStat) != 0 || !S_ISDIR(trashStat.st_mode) || trashStat.st_uid != geteuid())
        return false;
    const std::string content =
        "[Trash Info]\nPath=" + PercentEncodePath(originalPath) + "\nDeletionDate=" + LocalDeletionDate() + "\n";
    // Up to 99999 candidate names are tried before giving up.
    for (int n = 1; n < 100000; ++n) {
        const std::string candidate = TrashCandidate(name, n);
        const std::string infoFile = info + "/" + candidate + ".trashinfo";
        // The info file is made first and exclusively: it reserves the name.
        const int fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = WriteAll(fd, content);
        // A close failure also fails the move, since write errors may only surface at close.
        const bool closed = close(fd) == 0;
        if (!written || !closed) {
            unlink(infoFile.c_str());
            return false;
        }
        const std::string target = files + "/" + candidate;
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting a file already in files/; the
        // reserved info file is then removed and the next name tried. Any other error, such as
        // EXDEV across file systems, ends the attempt.
        if (renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        const int error = errno;
        unlink(infoFile.c_str());
        if (error != EEXIST)
            return false;
    }
    return false;
}

// ---- Launch

struct ChildStatus {
    // Shared between Launch and the reaping thread; the shared_ptr keeps it alive after Launch has
    // returned.
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bExited = false;
    int m_iStatus = 0;
};

[[noreturn]] void ThrowLaunchFailure(int kind, const FString& native)
{
    const FNarrowString message("FSCDiskWin::Launch: '%s'", native.GetAscii());
    // The two xdg-open codes map to their own exceptions; any other code, including -1 for a
    // signal or a spawn error, becomes a file I/O error.
    if (kind == kXdgOpenFileMissing)
        throw FExceptionFileNotFound(message.GetText());
    if (kind == kXdgOpenNoMethod)
        throw FExceptionLaunchFailed(message.GetText());
    throw FExceptionFileIO(message.GetText());
}

} // namespace

// ---- Free functions

bool CreateNativeFolders(const FString& native, unsigned mode)
{
    // Walk up to the first level that exists, then create downwards.
    FArray<FString> missing;
    // With /a present and /a/b/c asked for, missing holds /a/b/c then /a/b and is created in
    // reverse; reaching the top without finding an existing level, or finding a file there, gives
    // false.
    FString level = native;
    bool isFolder = false;
    while (!PathExists(level, &isFolder)) {
        missing.Append(level);
        const FString parent = PathParent(level);
        if (parent.GetLength() == 0 || PathEquals(parent, level))
            return false;
        level = parent;
    }
    if (!isFolder)
        return false;
    for (int i = missing.GetCount() - 1; i >= 0; --i) {
        std::string bytes;
        if (!NativeBytes(missing[i], bytes))
            return false;
        // EEXIST is accepted only when a folder now stands at that path, for instance one made
        // meanwhile by another process.
        if (mkdir(bytes.c_str(), static_cast<mode_t>(mode)) != 0 &&
            !(errno == EEXIST && PathExists(missing[i], &isFolder) && isFolder))
            return false;
    }
    return true;
}

void NativePathToURLParts(const FString& native, FArray<FString>& parts)
{
    parts.RemoveAll();
    if (native.GetLength() == 0)
        return;
    FArray<FString> names;
    PathSplit(native, names);
    // Every native path is rooted at the root volume, even one inside a mounted volume; names are
    // URL-encoded so that decoding in ToNativePath gives them back.
    parts.Append(FString(kRootVolumeName));
    for (const FString& name : names)
        parts.Append(Encoded(name));
}

bool PathExists(const FString& native, bool* isFolder)
{
    std::string bytes;
    struct stat st {};
    // stat follows links: a link to a folder reports a folder, and a dangling link reports nothing
    // there.
    if (!NativeBytes(native, bytes) || stat(bytes.c_str(), &st) != 0)
        return false;
    if (isFolder != nullptr)
        *isFolder = S_ISDIR(st.st_mode);
    return true;
}

bool GetShellFolderPath(int csidl, FString& out)
{
    out.Empty();
    FString folder;
    mode_t mode = 0755;
    // Unlike FindShellFolderPath, the folder is created when missing; if that fails, out stays
    // empty.
    if (!ShellFolder(csidl, folder, mode) || !CreateNativeFolders(folder, mode))
        return false;
    out = folder;
    return true;
}

bool FindShellFolderPath(int csidl, FString& out)
{
    out.Empty();
    mode_t mode = 0755;
    // Gives the path without creating anything; for an unknown number out stays empty.
    return ShellFolder(csidl, out, mode);
}

void GetProgramPath(FString& out)
{
    char buffer[PATH_MAX];
    // readlink does not add a terminator, so the length is passed along explicitly.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // A link that fills the buffer may have been cut: no path rather than a wrong one.
    const bool whole = length > 0 && static_cast<size_t>(length) < sizeof buffer;
    out = whole ? PathFromNative(std::string_view(buffer, static_cast<size_t>(length))) : FString();
}

FString ProgramDataFolder(const FString& programPath)
{
    const FString folder = PathParent(programPath);
    if (folder.GetLength() == 0)
        return folder;
    const FString resources = PathJoin(folder, FString(u"resources"));
    bool isFolder = false;
    // A resources folder beside the program is preferred to the program's own folder.
    return PathExists(resources, &isFolder) && isFolder ? resources : folder;
}

FString GetPrivateTempFolder()
{
    std::lock_guard<std::mutex> lock(TempFolderLock());
    FString& path = TempFolderPath();
    // The cached path is reused only while it is still private; otherwise a new folder is made.
    if (path.GetLength() > 0 && IsPrivateFolder(path))
        return path;
    static bool exitHookSet = false;
    // Registered once, under the lock, so repeated calls add no more exit handlers.
    if (!exitHookSet) {
        std::atexit(RemoveTempFolderAtExit);
        exitHookSet = true;
    }
    std::string pattern;
    if (!NativeBytes(PathJoin(TempBaseFolder(), FString(u"lumitra-XXXXXX")), pattern) ||
        mkdtemp(pattern.data()) == nullptr) {
        path.Empty();
        return path;
    }
    // Failing to mark the folder does not fail the call; the folder still serves this process.
    MarkFolderAsOurs(pattern);
    path = PathFromNative(pattern);
    return path;
}

int RemoveStaleTempFolders()
{
    std::string base;
    if (!NativeBytes(TempBaseFolder(), base))
        return 0;
    const int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return 0;
    // Names are collected before anything is deleted, so the folder being read is not changed
    // during readdir.
    std::vector<std::string> names;
    // dup is needed because closedir closes the descriptor handed to fdopendir, and baseFd is
    // still used below; a failed dup makes fdopendir fail and no names are read.
    if (DIR* dir = fdopendir(dup(baseFd))) {
        while (const dirent* entry = readdir(dir)) {
            if (IsPrivateFolderName(entry->d_name))
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    int removed = 0;
    for (const std::string& name : names) {
        struct stat st {};
        // Links and folders of other users are skipped, and lookups are relative to baseFd so the
        // base is not looked up again by name.
        if (fstatat(baseFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        // Only a folder whose owner lock can be taken: its process has ended.
        // A folder without the lock file is left alone (nobody can tell).
        const int folderFd = openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0)
            continue;
        const int lockFd = openat(folderFd, kOwnerLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        close(folderFd);
        if (lockFd < 0)
            continue;
        // flock locks held through different open files conflict even within one process, so this
        // process's own current folder is skipped as well.
        if (flock(lockFd, LOCK_EX | LOCK_NB) == 0 && FSCFolderWin::DeleteTree(PathFromNative(base + "/" + name)))
            ++removed;
        // Closing releases the lock whether or not the delete ran.
        close(lockFd);
    }
    close(baseFd);
    return removed;
}

void RemovePrivateTempFolder()
{
    std::lock_guard<std::mutex> lock(TempFolderLock());
    FString& path = TempFolderPath();
    // The folder is deleted only while still private; the path and lock are cleared either way.
    if (path.GetLength() > 0 && IsPrivateFolder(path))
        FSCFolderWin::DeleteTree(path);
    path.Empty();
    if (OwnerLockFd() >= 0) {
        close(OwnerLockFd());
        OwnerLockFd() = -1;
    }
}

// ---- FSCDiskWin

FSCDiskWin::FSCDiskWin(const FString& scheme) : m_sScheme(scheme) {}

FString FSCDiskWin::GetName()
{
    return m_sScheme;
}
FString FSCDiskWin::GetDescription()
{
    return FString(kDescription);
}

bool FSCDiskWin::ToNativePath(const FString& path, FString& native)
{
    // native stays empty on every false return.
    native.Empty();
    FArray<FString> parts;
    NonEmptyParts(path, parts);
    if (parts.GetCount() == 0)
        return false;
    FString folder;
    int next = 1;
    const FString first = Decoded(parts[0]);
    // The network form is the network volume name, then server and share, then the path inside the
    // share.
    if (first == kNetworkVolumeName) {
        if (parts.GetCount() < 3 || !NetworkShareFolder(Decoded(parts[1]), Decoded(parts[2]), folder))
            return false;
        next = 3;
    } else if (!VolumeFolder(first, folder)) {
        return false;
    }
    std::u16string result(folder.View());
    // With the root volume first and then "home" and "a%20b", the result is "/home/a b".
    for (int i = next; i < parts.GetCount(); ++i) {
        const FString name = Decoded(parts[i]);
        // A decoded separator or zero would make the part name something else.
        if (!PathIsEntryName(name))
            return false;
        // Keeps "/" from becoming "//" when the volume folder is the root.
        if (result.back() != kPathSeparator)
            result += kPathSeparator;
        result += name.View();
    }
    native = FString(std::u16string_view(result));
    return true;
}

bool FSCDiskWin::FromNativePath(const FString& native, FString& path)
{
    FString absolute = native;
    // A relative path is joined to the current folder; if that cannot be read, the call fails.
    if (!PathIsAbsolute(native)) {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer) == nullptr)
            return false;
        absolute = PathJoin(PathFromNative(buffer), native);
    }
    FArray<FString> parts;
    NativePathToURLParts(absolute, parts);
    // Joined with '/' and no scheme, unlike the URLs from GetSpecialFolderURL.
    JoinPathParts(parts, path, u'/');
    return true;
}

FIFile* FSCDiskWin::OpenFile(const FString& path, int flags)
{
    FArray<FString> parts;
    SplitPathParts(path, parts, u'/');
    if (parts.GetCount() == 0)
        return nullptr;
    // The decoded last part is the file name; the rest must open as a folder.
    const FString name = Decoded(parts[parts.GetCount() - 1]);
    parts.RemoveAt(parts.GetCount() - 1);
    FString folderPath;
    JoinPathParts(parts, folderPath, u'/');
    FString fileOfFolderPath;
    FFolderPtr folder(OpenFolder(folderPath, fileOfFolderPath, false));
    // The folder part must name a folder, not a file.
    if (!folder || fileOfFolderPath.GetLength() > 0 || name.GetLength() == 0)
        return nullptr;
    return folder->OpenFile(name, flags);
}

FIFolder* FSCDiskWin::OpenFolder(const FString& path, FString& name, bool create)
{
    name.Empty();
    FArray<FString> parts;
    SplitPathParts(path, parts, u'/');
    // An empty path lists volumes; the network volume alone lists servers and with a server lists
    // its shares; a volume name alone opens its folder.
    if (parts.GetCount() == 0)
        return new FSCVolEnumFolderWin(m_sScheme);
    if (Decoded(parts[0]) == kNetworkVolumeName) {
        if (parts.GetCount() == 1)
            return new FSCNetEnumFolderWin(m_sScheme);
        if (parts.GetCount() == 2)
            return new FSCNetShareEnumFolderWin(m_sScheme, Decoded(parts[1]));
    } else if (parts.GetCount() == 1) {
        FString folder;
        return VolumeFolder(Decoded(parts[0]), folder) ? new FSCFolderWin(m_sScheme, folder) : nullptr;
    }

    FString native;
    if (!ToNativePath(path, native))
        return nullptr;
    bool isFolder = false;
    // For an existing file, its parent folder is returned and name gets the file name; OpenFile
    // tells folders from files by this name.
    if (PathExists(native, &isFolder)) {
        if (isFolder)
            return new FSCFolderWin(m_sScheme, native);
        name = PathFileName(native);
        return new FSCFolderWin(m_sScheme, PathParent(native));
    }
    // Creation is tried only when nothing exists at the path.
    if (create && CreateFolderPath(path))
        return new FSCFolderWin(m_sScheme, native);
    return nullptr;
}

bool FSCDiskWin::CreateFolderPath(const FString& path)
{
    // ToNativePath needs no scheme, so a mapping with an empty one is enough; an existing path
    // gives false.
    FSCDiskWin mapping{FString()};
    FString native;
    if (!mapping.ToNativePath(path, native) || PathExists(native))
        return false;
    return CreateNativeFolders(native);
}

bool FSCDiskWin::GetSpecialFolderURL(int kind, FString& url)
{
    FString folder;
    switch (kind) {
    case FOLDER_PROGRAM: {
        FString program;
        GetProgramPath(program);
        folder = ProgramDataFolder(program);
        std::printf("WinMain:Exe Path: %s\n", folder.GetAscii());
        break;
    }
    case FOLDER_APPDATA:
        GetShellFolderPath(CSIDL_APPDATA, folder);
        break;
    case FOLDER_TEMP:
        folder = GetPrivateTempFolder();
        break;
    case FOLDER_SYSTEM:
        folder = EnvPath("SystemRoot");
        if (folder.GetLength() == 0)
            return false;
        break;
    case FOLDER_DESKTOP:
        GetShellFolderPath(CSIDL_DESKTOPDIRECTORY, folder);
        break;
    case FOLDER_PROGRAMS:
        GetShellFolderPath(CSIDL_PROGRAMS, folder);
        break;
    case FOLDER_STARTUP:
        GetShellFolderPath(CSIDL_STARTUP, folder);
        break;
    case FOLDER_DOCUMENTS:
        GetShellFolderPath(CSIDL_PERSONAL, folder);
        break;
    default:
        return false;
    }
    // LongForm resolves links and dot parts through realpath before the URL is built.
    url = UrlOfNativeFolder(m_sScheme, LongForm(folder));
    return true;
}

bool FSCDiskWin::Exists(const FString& path, bool* isFolder)
{
    FString native;
    return ToNativePath(path, native) && PathExists(native, isFolder);
}

void FSCDiskWin::Launch(const FString& path, const FString& /*parameters: xdg-open takes none*/)
{
    FArray<FString> parts;
    SplitPathParts(path, parts, u'/');
    FString native;
    ToNativePath(path, native);
    // Needs a volume and a non-empty last part, so a bare volume or a path ending in '/' is
    // refused.
    if (parts.GetCount() < 2 || parts[parts.GetCount() - 1].GetLength() == 0 || native.GetLength() == 0 ||
        !PathExists(native))
        ThrowLaunchFailure(kXdgOpenFileMissing, native);

    std::string document;
    std::string folder;
    if (!NativeBytes(native, document) || !NativeBytes(PathParent(native), folder))
        ThrowLaunchFailure(kXdgOpenFileMissing, native);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // xdg-open starts in the document's folder and reads standard input from /dev/null.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char program[] = "xdg-open";
    char* argv[] = {program, document.data(), nullptr};
    const FChildSpawnAttributes attributes;
    pid_t child = 0;
    const int error = posix_spawnp(&child, program, &actions, attributes.Get(), argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        ThrowLaunchFailure(error == ENOENT ? kXdgOpenNoMethod : -1, native);

    // The launcher is reaped by a thread of its own, so a long-running one
    // never blocks the caller beyond the report wait and leaves no zombie.
    auto status = std::make_shared<ChildStatus>();
    std::thread([child, status] {
        int result = 0;
        // waitpid is retried when a signal interrupts it.
        while (waitpid(child, &result, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(status->m_Lock);
        status->m_bExited = true;
        status->m_iStatus = result;
        status->m_Changed.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(status->m_Lock);
    // A launcher still running after the wait is taken as success.
    if (!status->m_Changed.wait_for(lock, kLaunchReportWait, [&] { return status->m_bExited; }))
        return;
    const int result = status->m_iStatus;
    if (WIFEXITED(result) && WEXITSTATUS(result) == 0)
        return;
    // Exit code 2 becomes file-not-found, 3 a launch failure, and anything else, including death
    // by a signal, a file I/O error.
    ThrowLaunchFailure(WIFEXITED(result) ? WEXITSTATUS(result) : -1, native);
}

void FSCDiskWin::MoveToTrash(const FString& path)
{
    FString native;
    // A failed mapping leaves native empty, which the check below rejects.
    ToNativePath(path, native);
    const FNarrowString message("FSCDiskWin::MoveToTrash: '%s'", native.GetAscii());

    std::string item;
    std::string parentBytes;
    struct stat itemStat {};
    const FString name = PathFileName(native);
    // lstat means a link is trashed itself, not its target; "." and ".." are refused.
    if (native.GetLength() == 0 || !NativeBytes(native, item) || lstat(item.c_str(), &itemStat) != 0 ||
        name.GetLength() == 0 || name == u"." || name == u".." ||
        !NativeBytes(LongForm(PathParent(native)), parentBytes))
        throw FExceptionFileIO(message.GetText());
    std::string nameBytes;
    PathToNative(name, nameBytes);
    // The resolved parent plus the unresolved name, so a link's own path is recorded; a parent of
    // "/" gives "/name".
    const std::string original = (parentBytes == "/" ? std::string() : parentBytes) + "/" + nameBytes;

    const FString homeTrash = PathJoin(XdgBaseFolder("XDG_DATA_HOME", u".local/share"), FString(u"Trash"));
    std::string homeTrashBytes;
    if (CreateNativeFolders(homeTrash, 0700) && NativeBytes(homeTrash, homeTrashBytes)) {
        struct stat trashStat {};
        // The home trash is used only on the same device, because a rename cannot cross file
        // systems.
        if (stat(homeTrashBytes.c_str(), &trashStat) == 0 && trashStat.st_dev == itemStat.st_dev &&
            MoveIntoTrash(item, homeTrashBytes, original, nameBytes))
            return;
    }

    // Another file system: its own trash at its top folder, recording the path relative to it.
    const FString top = MountPointOfPath(PathFromNative(original));
    std::string topBytes;
    if (NativeBytes(top, topBytes)) {
        const std::string topTrash =
            (topBytes == "/" ? std::string() : topBytes) + "/.Trash-" + std::to_string(geteuid());
        std::string relative = original.substr(topBytes == "/" ? 1 : topBytes.size());
        while (!relative.empty() && relative[0] == '/')
            relative.erase(0, 1);
        // Comparing against the home trash keeps a failed home trash from being tried a second
        // time.
        if (!relative.empty() && topTrash != homeTrashBytes && MoveIntoTrash(item, topTrash, relative, nameBytes))
            return;
    }
    throw FExceptionFileIO(message.GetText());
}
