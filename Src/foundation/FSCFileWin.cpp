/*
 * Implements the file interface over a POSIX descriptor. The constructor checks that the path is a
 * regular file, and for writing that it is writable. It opens the file non-blocking, then clears
 * that flag, notes a UTF-16 byte-order mark and moves to the end when appending. Reads and writes
 * use pread and pwrite at the object's own m_iPosition, never the descriptor's offset. A
 * read-ahead window filled by ReadByte serves both line reading and Read, so Write and SetSize
 * drop it to keep later reads from returning stale bytes.
 */
#include "foundation/FSCFileWin.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FException.h"
#include "foundation/FFileError.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "foundation/FSCDiskWin.h"

namespace {

// ReadByte fetches this many bytes at once, starting at the current position, whenever the
// position leaves the buffered window.
constexpr size_t kReadAheadSize = 4096;
// Largest single system read or write; bigger requests loop.
constexpr int64_t kMaxTransfer = int64_t(1) << 30;

constexpr char16_t kCR = 13;
constexpr char16_t kLF = 10;

// Writing maps to O_RDWR, adding O_CREAT unless OPEN_EXISTING is set and O_TRUNC unless
// OPEN_APPEND is set. For example, OPEN_WRITE alone gives O_RDWR|O_CREAT|O_TRUNC.
int OpenModeFor(int flags)
{
    if (flags & FIFile::OPEN_WRITE)
        return O_RDWR | ((flags & FIFile::OPEN_EXISTING) ? 0 : O_CREAT) | ((flags & FIFile::OPEN_APPEND) ? 0 : O_TRUNC);
    if (flags & FIFile::OPEN_READ)
        return O_RDONLY;
    // Flags 0 and 4: the file is opened for its information only.
    return O_PATH;
}

// Only the low 32 bits are kept, so -1 gives 4294967295, and times of 2^32 seconds or more lose
// their high bits.
uint32_t ToFileInfoTime(int64_t seconds)
{
    // Times before 1970 wrap, as unsigned arithmetic would make them.
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

// NoteFileError gets the error number first (0 where none is passed), so the cause is kept for the
// message when FExceptionFileOpen is caught.
[[noreturn]] void ThrowOpenFailed(int error = 0)
{
    NoteFileError(error);
    throw FExceptionFileOpen();
}

} // namespace

FSCFileWin::FSCFileWin(const FString& scheme, const FString& nativePath, int flags)
    : m_sScheme(scheme), m_sNativePath(nativePath)
{
    std::string path;
    // A path that does not convert, or converts to an empty string, is refused before any system
    // call sees it.
    if (!PathToNative(nativePath, path) || path.empty())
        ThrowOpenFailed();

    if (flags & OPEN_WRITE) {
        // The kernel lets root write a read-only file; the attribute still
        // protects it here. Anything but a regular file is never truncated.
        struct stat existing {};
        // A missing file passes this check; the open below creates it unless OPEN_EXISTING is set.
        if (stat(path.c_str(), &existing) == 0) {
            if (!S_ISREG(existing.st_mode))
                ThrowOpenFailed(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
            if ((existing.st_mode & S_IWUSR) == 0)
                ThrowOpenFailed(EACCES);
        }
    }

    const int mode = OpenModeFor(flags);
    // Non-blocking, so that a FIFO met on the way cannot hang the opener.
    const int extra = (mode == O_PATH) ? 0 : O_NONBLOCK;
    // open is retried while a signal interrupts it.
    do {
        m_hFile = open(path.c_str(), mode | extra | O_CLOEXEC, 0666);
    } while (m_hFile < 0 && errno == EINTR);
    // Only a write's failure is worth telling: a reader's is expected (a file that may be missing).
    if (m_hFile < 0)
        ThrowOpenFailed((flags & OPEN_WRITE) ? errno : 0);

    struct stat info {};
    // Opening a folder or FIFO read-only, or anything with O_PATH, succeeds, so the type is
    // checked again on the descriptor. It is closed here because no destructor runs for a
    // constructor that throws.
    if (fstat(m_hFile, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(m_hFile);
        m_hFile = -1;
        ThrowOpenFailed();
    }
    // Once the file is known to be regular, the descriptor is set back to blocking for all later
    // use.
    if (extra != 0)
        fcntl(m_hFile, F_SETFL, fcntl(m_hFile, F_GETFL) & ~O_NONBLOCK);

    // Both byte orders need two bytes: FF FE means little-endian and FE FF big-endian. Otherwise
    // the encoding keeps its initial value, as it also does when the read fails on an O_PATH
    // descriptor. The position goes back to 0, so the mark stays in place for ReadLineUtf16 to
    // skip.
    if (info.st_size > 1) {
        uint8_t bom[2] = {0, 0};
        if (Read(bom, 2) == 2) {
            if (bom[0] == 0xFF && bom[1] == 0xFE)
                m_iTextEncoding = TEXT_UTF16_LE;
            else if (bom[0] == 0xFE && bom[1] == 0xFF)
                m_iTextEncoding = TEXT_UTF16_BE;
        }
        Seek(0);
    }
    // Writes go through pwrite at m_iPosition rather than O_APPEND, so only this seek makes them
    // append.
    if ((flags & OPEN_WRITE) && (flags & OPEN_APPEND))
        Seek(GetSize());
}

FSCFileWin::~FSCFileWin()
{
    if (m_hFile >= 0)
        close(m_hFile);
}

// A negative position is ignored. A position past the end is kept: Read then returns 0 there, and
// a Write extends the file.
void FSCFileWin::Seek(int64_t position)
{
    if (position >= 0)
        m_iPosition = position;
}

int64_t FSCFileWin::Tell() const
{
    return m_iPosition;
}

void FSCFileWin::DropReadAhead()
{
    m_ReadAhead.clear();
}

// Returns the number of bytes read; a short count means end of file or an error, and no error is
// reported. For example, with 4096 bytes buffered from offset 0, position 4000 and count 200, 96
// bytes come from the buffer and 104 from pread at 4096.
int64_t FSCFileWin::Read(void* buffer, int64_t count)
{
    if (count <= 0 || buffer == nullptr)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;

    // Served from the read-ahead first, when it covers the position.
    const int64_t aheadEnd = m_iReadAheadStart + static_cast<int64_t>(m_ReadAhead.size());
    if (m_iPosition >= m_iReadAheadStart && m_iPosition < aheadEnd) {
        const int64_t take = std::min(count, aheadEnd - m_iPosition);
        std::memcpy(out, m_ReadAhead.data() + (m_iPosition - m_iReadAheadStart), static_cast<size_t>(take));
        done += take;
        m_iPosition += take;
    }
    while (done < count) {
        const int64_t ask = std::min(count - done, kMaxTransfer);
        const ssize_t got = pread(m_hFile, out + done, static_cast<size_t>(ask), m_iPosition);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 is end of file and a negative value an error other than EINTR; either ends the loop
        // with the count reached so far.
        if (got <= 0)
            break;
        done += got;
        m_iPosition += got;
    }
    return done;
}

// On a short read the bytes already read stay consumed, because Read has moved the position past
// them.
int64_t FSCFileWin::ReadExact(void* buffer, int64_t count)
{
    if (count < 0)
        throw FExceptionEOF();
    if (Read(buffer, count) < count)
        throw FExceptionEOF();
    return count;
}

// A count of 0 returns true without writing anything, even when FileWriteFault reports a fault.
// After a failed chunk, the bytes already written stay in the file and the position is past them.
bool FSCFileWin::Write(const void* buffer, int64_t count)
{
    if (count < 0 || (buffer == nullptr && count > 0))
        return false;
    DropReadAhead();
    if (const int fault = FileWriteFault(); fault != 0 && count > 0) {
        NoteFileError(fault);
        return false;
    }
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t ask = std::min(count - done, kMaxTransfer);
        const ssize_t put = pwrite(m_hFile, in + done, static_cast<size_t>(ask), m_iPosition);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // Full disk, I/O error or no write access: the cause is kept for the message.
            NoteFileError(put < 0 ? errno : ENOSPC);
            return false;
        }
        done += put;
        m_iPosition += put;
    }
    return true;
}

// Writes are not buffered here, so this only asks the kernel to push them to storage.
bool FSCFileWin::Flush()
{
    if (fsync(m_hFile) == 0)
        return true;
    NoteFileError(errno);
    return false;
}

// The position is left alone and may end up past the new end.
void FSCFileWin::SetSize(int64_t size)
{
    DropReadAhead();
    if (size < 0 || ftruncate(m_hFile, size) != 0)
        throw FExceptionFileWrite("FSCFileWin::SetSize");
}

// A failed fstat returns 0, the same as an empty file.
int64_t FSCFileWin::GetSize() const
{
    struct stat info {};
    if (fstat(m_hFile, &info) != 0)
        return 0;
    return info.st_size;
}

// The URL is rebuilt from the native path on each call, with the scheme as its first part.
FString FSCFileWin::GetURL() const
{
    FArray<FString> parts;
    NativePathToURLParts(m_sNativePath, parts);
    parts.InsertAt(0, m_sScheme);
    FString url;
    JoinURL(parts, url, false);
    return url;
}

// statx with AT_EMPTY_PATH works on the descriptor itself, including one opened with O_PATH. On
// failure the file is marked read-only and the times are left unchanged. Only the owner's write
// bit decides read-only.
void FSCFileWin::GetInfo(FFileInfo& info) const
{
    struct statx sx {};
    if (statx(m_hFile, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        info.m_iFlags |= FILEINFO_READONLY;
        return;
    }
    if (sx.stx_mode & S_IWUSR)
        info.m_iFlags &= ~FILEINFO_READONLY;
    else
        info.m_iFlags |= FILEINFO_READONLY;
    info.m_uLastWriteTime = ToFileInfoTime(sx.stx_mtime.tv_sec);
    // Not every file system keeps a birth time; the status-change time is the
    // nearest stand-in.
    info.m_uCreationTime = ToFileInfoTime((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec);
    info.m_uLastAccessTime = ToFileInfoTime(sx.stx_atime.tv_sec);
}

// Setting read-only clears all three write bits, while clearing it adds only the owner's. For
// example, 0664 becomes 0444, and 0444 becomes 0644.
bool FSCFileWin::SetInfo(const FFileInfo& info)
{
    struct stat st {};
    if (fstat(m_hFile, &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    if (info.m_iFlags & FILEINFO_READONLY)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (fchmod(m_hFile, mode) == 0)
        return true;
    // A file opened for its information only has a descriptor fchmod refuses.
    std::string path;
    return errno == EBADF && PathToNative(m_sNativePath, path) && chmod(path.c_str(), mode) == 0;
}

// ---- Line reading

bool FSCFileWin::ReadByte(uint8_t& byte)
{
    const int64_t aheadEnd = m_iReadAheadStart + static_cast<int64_t>(m_ReadAhead.size());
    // The window is refilled only when the position falls outside it, and it then starts exactly
    // at the position.
    if (m_iPosition < m_iReadAheadStart || m_iPosition >= aheadEnd) {
        m_ReadAhead.resize(kReadAheadSize);
        ssize_t got;
        do {
            got = pread(m_hFile, m_ReadAhead.data(), kReadAheadSize, m_iPosition);
        } while (got < 0 && errno == EINTR);
        // At end of file or on an error the window is emptied, so neither Read nor ReadByte reuses
        // old bytes.
        m_ReadAhead.resize(got > 0 ? static_cast<size_t>(got) : 0);
        m_iReadAheadStart = m_iPosition;
        if (got <= 0)
            return false;
    }
    byte = m_ReadAhead[static_cast<size_t>(m_iPosition - m_iReadAheadStart)];
    ++m_iPosition;
    return true;
}

// The line keeps its terminator. False comes only when not even one byte or unit could be read.
bool FSCFileWin::ReadLine(FString& line)
{
    line.Empty();
    return m_iTextEncoding == TEXT_8BIT ? ReadLine8Bit(line) : ReadLineUtf16(line);
}

bool FSCFileWin::ReadLine8Bit(FString& line)
{
    uint8_t byte = 0;
    bool lastWasCR = false;
    while (ReadByte(byte)) {
        line += static_cast<char>(byte);
        if (byte == kCR || byte == kLF) {
            lastWasCR = byte == kCR;
            break;
        }
    }
    if (line.GetLength() == 0)
        return false;
    // A CR followed by LF ends one line, and any other byte after CR is put back. For example,
    // "a\r\nb" gives "a\r\n" and then "b", while "a\rb" gives "a\r" and then "b".
    if (lastWasCR) {
        const int64_t mark = Tell();
        uint8_t next = 0;
        if (ReadByte(next)) {
            if (next == kLF)
                line += static_cast<char>(next);
            else
                Seek(mark);
        }
    }
    return true;
}

bool FSCFileWin::ReadLineUtf16(FString& line)
{
    // Any position before 2 is moved past the mark, and the constructor leaves the position at 0,
    // so the first call skips the mark.
    if (Tell() < 2)
        Seek(2); // past the byte-order mark
    auto readUnit = [this](char16_t& unit) {
        uint8_t first = 0;
        uint8_t second = 0;
        const int64_t start = Tell();
        if (!ReadByte(first))
            return false;
        if (!ReadByte(second)) {
            // A lone last byte is no unit; it stays unread.
            Seek(start);
            return false;
        }
        // For example, the bytes 41 00 give the unit 0x0041 in little-endian and 0x4100 in
        // big-endian.
        unit = m_iTextEncoding == TEXT_UTF16_BE ? static_cast<char16_t>((first << 8) | second)
                                                : static_cast<char16_t>((second << 8) | first);
        return true;
    };

    char16_t unit = 0;
    bool lastWasCR = false;
    while (readUnit(unit)) {
        line += unit;
        if (unit == kCR || unit == kLF) {
            lastWasCR = unit == kCR;
            break;
        }
    }
    if (line.GetLength() == 0)
        return false;
    if (lastWasCR) {
        const int64_t mark = Tell();
        if (readUnit(unit)) {
            if (unit == kLF)
                line += unit;
            else
                Seek(mark);
        }
    }
    return true;
}
