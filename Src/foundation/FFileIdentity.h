#pragma once
// What tells one file from another that took its name: where it lives on the
// disk (device and inode), its size and when it was last written. Information
// cached about a file holds the identity it was read from and is read again
// when the file's identity is no longer that one.

#include "foundation/FString.h"

#include <cstdint>

struct FFileIdentity {
    std::uint64_t m_Device = 0;
    std::uint64_t m_Inode = 0;
    std::uint64_t m_Size = 0;
    std::int64_t m_ModifiedNs = 0;

    // False for the identity of a file that could not be read.
    bool IsKnown() const { return m_Inode != 0 || m_Device != 0; }
    // The same place on the disk: the same file, whatever was written into it
    // since (another file moved in under its name is not).
    bool IsSameFile(const FFileIdentity& other) const { return m_Device == other.m_Device && m_Inode == other.m_Inode; }
    bool operator==(const FFileIdentity& other) const = default;
};

// The identity of the file at the native path; all zero when it cannot be read.
FFileIdentity FileIdentityOf(const FString& nativePath);
