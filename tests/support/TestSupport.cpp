#include "support/TestSupport.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FIStorageClass.h"

namespace testsupport {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base)
{
    std::string pattern = (base / "lumitra-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_Path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave read-only entries behind; make them writable before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(m_Path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_Path, ignored);
}

namespace {

// flock, again when a signal broke its wait: whether it had the lock (else
// errno says why not).
bool Flock(int fd, int operation)
{
    int result = 0;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

// Whether the path still names the open file (not removed, nor made anew).
bool StillNamed(int fd, const std::filesystem::path& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

} // namespace

FileLock::FileLock(const std::filesystem::path& path, Mode mode)
{
    (void)Take(path, mode == Mode::Shared ? LOCK_SH : LOCK_EX);
}

std::optional<FileLock> FileLock::TryExclusive(const std::filesystem::path& path)
{
    FileLock lock;
    if (!lock.Take(path, LOCK_EX | LOCK_NB))
        return std::nullopt;
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)), m_Path(std::move(other.m_Path)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_Fd = std::exchange(other.m_Fd, -1);
        m_Path = std::move(other.m_Path);
    }
    return *this;
}

FileLock::~FileLock()
{
    Release();
}

void FileLock::RemoveFile()
{
    std::filesystem::remove(m_Path);
}

bool FileLock::Take(const std::filesystem::path& path, int operation)
{
    m_Path = path;
    for (;;) {
        Release();
        m_Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_Fd < 0)
            throw std::system_error(errno, std::generic_category(), "cannot open the lock " + path.string());
        if (!Flock(m_Fd, operation)) {
            const int why = errno;
            Release();
            if (why == EWOULDBLOCK)
                return false;
            throw std::system_error(why, std::generic_category(), "cannot lock " + path.string());
        }
        if (StillNamed(m_Fd, path))
            return true;
        // The one that held it removed it meanwhile: what counts now is the
        // lock of the file made anew at its place.
    }
}

void FileLock::Release()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
}

namespace {

// The lock of a build's folder and of a file in it, beside it: a folder's
// lock outlives the removal of its folder, for those that wait for it.
std::filesystem::path LockOf(const std::filesystem::path& path)
{
    return path.string() + ".lock";
}

// A build of this test program, told by the time it was linked.
std::string ThisBuild()
{
    return std::to_string(std::filesystem::last_write_time("/proc/self/exe").time_since_epoch().count());
}

// Removes an older build's folder if no process of that build holds it.
void RemoveIfUnused(const std::filesystem::path& folder)
{
    std::optional<FileLock> alone = FileLock::TryExclusive(LockOf(folder));
    if (!alone)
        return;
    std::filesystem::remove_all(folder);
    alone->RemoveFile();
}

// Removes the folders of the other builds in `shared` that no process holds
// (with their locks; a lock left alone by a removal that was cut short too).
void RemoveUnusedBuilds(const std::filesystem::path& shared, const std::filesystem::path& ours)
{
    std::set<std::filesystem::path> others;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(shared)) {
        std::filesystem::path folder = entry.path();
        if (folder.extension() == ".lock")
            folder.replace_extension();
        if (folder != ours)
            others.insert(folder);
    }
    for (const std::filesystem::path& folder : others)
        RemoveIfUnused(folder);
}

// The parts of a file that processes left, cut short while they made it.
void RemoveLeftParts(const std::filesystem::path& path)
{
    const std::string partPrefix = path.filename().string() + ".part-";
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().starts_with(partPrefix))
            std::filesystem::remove_all(entry.path());
}

// A name of this process's own that make writes the file under, removed
// with what is there unless it was renamed to the file's own.
struct PartOfThisProcess {
    explicit PartOfThisProcess(const std::filesystem::path& path)
        : path(path.string() + ".part-" + std::to_string(::getpid()))
    {
    }
    ~PartOfThisProcess()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    PartOfThisProcess(const PartOfThisProcess&) = delete;
    PartOfThisProcess& operator=(const PartOfThisProcess&) = delete;

    const std::filesystem::path path;
};

// Has make write the file under another name, renamed once whole: a process
// cut short leaves nothing that a later one would take for the whole file.
void MakeWhole(const std::filesystem::path& path, const std::function<void(const std::filesystem::path&)>& make)
{
    RemoveLeftParts(path);
    const PartOfThisProcess part(path);
    try {
        make(part.path);
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot make " + path.string() + ": " + error.what());
    }
    std::filesystem::rename(part.path, path);
}

} // namespace

CaseFiles::CaseFiles()
{
    const char* shared = std::getenv("LUMITRA_CASE_FILES");
    if (shared == nullptr || *shared == '\0') {
        m_Own.emplace();
        m_Folder = m_Own->Path();
        return;
    }
    UseBuild(shared, ThisBuild());
}

CaseFiles::CaseFiles(const std::filesystem::path& shared, const std::string& build)
{
    UseBuild(shared, build);
}

void CaseFiles::UseBuild(const std::filesystem::path& shared, const std::string& build)
{
    std::filesystem::create_directories(shared);
    m_Folder = shared / ("build-" + build);
    // Held before the folder is made: a process of another build that
    // removes unused folders leaves it alone from the moment it exists.
    m_BuildInUse.emplace(LockOf(m_Folder), FileLock::Mode::Shared);
    std::filesystem::create_directories(m_Folder);
    RemoveUnusedBuilds(shared, m_Folder);
}

std::filesystem::path CaseFiles::Get(const std::string& name,
                                     const std::function<void(const std::filesystem::path&)>& make) const
{
    const std::filesystem::path path = m_Folder / name;
    // The processes that ask at once wait here for the one that makes it.
    const FileLock making(LockOf(path), FileLock::Mode::Exclusive);
    if (!std::filesystem::exists(path))
        MakeWhole(path, make);
    return path;
}

std::filesystem::path SocketTempBase()
{
    return "/tmp";
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_Name(name)
{
    if (const char* old = std::getenv(name))
        m_Old = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_Old)
        setenv(m_Name.c_str(), m_Old->c_str(), 1);
    else
        unsetenv(m_Name.c_str());
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // In blocks: a character at a time through the stream's iterators takes
    // most of a test's time under the sanitizers when it reads large files often.
    std::string bytes;
    std::array<char, 1 << 16> block;
    while (in.read(block.data(), block.size()) || in.gcount() > 0)
        bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

FString WideFromUtf8(const std::string& text)
{
    std::unique_ptr<char16_t[]> wide = AnsiToWide(text.c_str());
    return FString(wide.get());
}

std::string Utf8FromWide(const FString& text)
{
    std::unique_ptr<char[]> narrow = WideToAnsi(text.GetText());
    return narrow ? narrow.get() : "";
}

FString UrlOfPath(const std::filesystem::path& path)
{
    FString url;
    NativePathToURL(WideFromUtf8(path.string()), url);
    return url;
}

} // namespace testsupport
