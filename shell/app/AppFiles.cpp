/*
 * Carries out the application's direct file access. FileDescriptor closes descriptors on every
 * return path. WriteAll loops until every byte is out and serves both the atomic writer and the
 * unique-file writer.
 */
#include "shell/app/AppFiles.h"

#include "foundation/FTemporaryOutputFile.h"
#include "foundation/FAssert.h"
#include "foundation/FException.h"
#include "foundation/FPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Closes a descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }
    // Closes now; false when the close reported a failed write.
    bool Close()
    {
        const int fd = m_fd;
        // m_fd is cleared before closing, so the destructor does not close the descriptor a second
        // time.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

AppFileRead ReadAppFile(const FString& path, std::string& bytes, size_t sizeLimit)
{
    bytes.clear();
    std::string native;
    if (!PathToNative(path, native) || native.empty())
        return AppFileRead::kMissing;
    // O_NONBLOCK keeps the open from hanging on a FIFO; fstat then refuses anything that is not a
    // regular file.
    FileDescriptor file(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? AppFileRead::kMissing : AppFileRead::kUnreadable;
    struct stat info {};
    // The size is checked before resize, so the limit also bounds the allocation.
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > sizeLimit)
        return AppFileRead::kUnreadable;
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.Get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            bytes.clear();
            return AppFileRead::kUnreadable;
        }
        if (got == 0)
            break; // the file shrank meanwhile
        filled += static_cast<size_t>(got);
    }
    // A file that shrank is cut to the bytes read; bytes that a growing file gains past its fstat
    // size are not read.
    bytes.resize(filled);
    return AppFileRead::kRead;
}

bool WriteAppFileAtomically(const FString& path, std::string_view bytes)
{
    try {
        FTemporaryOutputFile file(path, FTemporaryOutputFile::NativePath{});
        // The data is flushed with fsync before Commit, so the old file is replaced only once the
        // new bytes have reached the disk.
        if (!WriteAll(file.GetDescriptor(), bytes) || ::fsync(file.GetDescriptor()) != 0)
            return false; // the temporary file goes with `file`
        file.Commit();
        return true;
    } catch (const FException& e) {
        DebugPrintf("WriteAppFileAtomically: %s (%s)\n", e.GetDescription(), e.GetMessage());
        return false;
    }
}

FString WriteUniqueAppFile(const FString& folder, const char* prefix, const char* suffix, std::string_view bytes)
{
    std::string pattern;
    if (!PathToNative(folder, pattern) || pattern.empty())
        return FString();
    pattern += std::string("/") + prefix + "XXXXXX" + suffix;
    // mkstemps overwrites the six X characters in place, so pattern becomes the new file's path;
    // the suffix length tells it where they are.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(std::strlen(suffix)));
    if (fd < 0)
        return FString();
    FileDescriptor file(fd);
    if (!WriteAll(fd, bytes) || !file.Close()) {
        ::unlink(pattern.c_str());
        return FString();
    }
    return PathFromNative(pattern);
}

void AppendUtf16(std::string& bytes, std::u16string_view text)
{
    bytes.reserve(bytes.size() + text.size() * 2);
    for (const char16_t unit : text) {
        // The low byte comes first, which gives little-endian order, the order ForEachUtf16Line
        // reads.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
}
