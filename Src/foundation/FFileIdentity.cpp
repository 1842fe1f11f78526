/*
 * Reads a file's identity with stat after turning the path into its native form; any failure gives
 * the all-zero identity, which IsKnown reports as unknown.
 */
#include "foundation/FFileIdentity.h"

#include "foundation/FPath.h"

#include <sys/stat.h>

#include <string>

FFileIdentity FileIdentityOf(const FString& nativePath)
{
    std::string native;
    struct stat info {};
    if (!PathToNative(nativePath, native) || native.empty() || ::stat(native.c_str(), &info) != 0)
        return {};
    FFileIdentity identity;
    identity.m_Device = static_cast<std::uint64_t>(info.st_dev);
    identity.m_Inode = static_cast<std::uint64_t>(info.st_ino);
    identity.m_Size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds joined in one count: 2 s and 5 ns give 2000000005.
    identity.m_ModifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}
