/*
 * Wraps the temporary-file writer's create and commit so that failures come back as errno values
 * instead of exceptions, and adds a write loop for raw descriptors. The writer's error note is
 * cleared right before each writer call, so the reason read after a catch belongs to that call.
 */
#include "movie/TMOutputFile.h"

#include "foundation/FException.h"
#include "foundation/FFileError.h"
#include "foundation/FPath.h"

#include <unistd.h>

#include <cerrno>

namespace tkrmovie {
namespace {

// The reason the writer noted for its refusal (never 0; the note is cleared
// before each call, so an older one is never taken for it).
int WritersReason()
{
    const int error = LastFileError();
    return error != 0 ? error : EIO;
}

} // namespace

std::unique_ptr<FTemporaryOutputFile> CreateOutputFile(const std::string& target, int& error)
{
    error = 0;
    if (target.empty()) {
        error = ENOENT;
        return nullptr;
    }
    ClearFileError();
    try {
        return std::make_unique<FTemporaryOutputFile>(PathFromNative(target), FTemporaryOutputFile::NativePath{});
    } catch (const FException&) {
        error = WritersReason();
        return nullptr;
    }
}

bool CommitOutputFile(FTemporaryOutputFile& file, int& error)
{
    error = 0;
    // The data is synced before Commit, and a failed sync returns before Commit is tried.
    if (::fsync(file.GetDescriptor()) != 0) {
        error = errno;
        return false;
    }
    ClearFileError();
    try {
        file.Commit();
        return true;
    } catch (const FException&) {
        error = WritersReason();
        return false;
    }
}

bool WriteAll(int descriptor, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write with bytes still left would loop forever, so it fails like any error
        // other than EINTR.
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace tkrmovie
