/*
 * Wraps the storage classes' files for picture code. The reader opens an existing file by native
 * path and reads, or rewrites in place, byte ranges inside its size. ReadWholeFile reads a whole
 * file up to a size cap. The writer fills a temporary file and puts it in place only on Commit.
 * Storage exceptions thrown while opening or committing are caught and end as a closed object or a
 * false return.
 */
#include "toolkit/pictures/PictureFileBytes.h"

#include "foundation/FTemporaryOutputFile.h"
#include "foundation/FException.h"
#include "foundation/FIStorageClass.h"

#include <limits>

bool PictureFileURL(const FString& path, FString& url)
{
    return path.GetLength() > 0 && NativePathToURL(path, url);
}

PictureFileReader::PictureFileReader(const FString& path, bool update)
{
    FString url;
    if (!PictureFileURL(path, url)) {
        return;
    }
    // Update mode opens an existing file for reading and writing without creating it. A plain read
    // asks only for read access.
    const int flags = update ? FIFile::OPEN_READ | FIFile::OPEN_WRITE | FIFile::OPEN_APPEND | FIFile::OPEN_EXISTING
                             : FIFile::OPEN_READ;
    try {
        m_File.reset(OpenFileByURL(url, flags));
    } catch (const FException&) {
        m_File.reset();
    }
    if (m_File) {
        const std::int64_t size = m_File->GetSize();
        // A negative size reported by the file is taken as 0, so afterwards only empty ranges pass
        // the range checks.
        m_Size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
}

bool PictureFileReader::Read(std::uint64_t offset, std::uint64_t count, std::uint8_t* bytes)
{
    // The check is written as count > size - offset so that offset + count cannot wrap. Example:
    // size 100, offset 90 and count 20 fail, since 20 > 10. The last test keeps count within the
    // signed type the file takes.
    if (!m_File || offset > m_Size || count > m_Size - offset ||
        count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return false;
    }
    m_File->Seek(static_cast<std::int64_t>(offset));
    // Success means the read returned exactly count bytes.
    return m_File->Read(bytes, static_cast<std::int64_t>(count)) == static_cast<std::int64_t>(count);
}

bool PictureFileReader::Read(std::uint64_t offset, std::uint64_t count, std::vector<std::uint8_t>& bytes)
{
    if (!m_File || offset > m_Size || count > m_Size - offset) {
        return false;
    }
    // The vector is resized before the read, so a failed read still leaves it at count bytes.
    bytes.resize(count);
    return Read(offset, count, bytes.data());
}

bool PictureFileReader::GetInfo(FFileInfo& info) const
{
    if (!m_File) {
        return false;
    }
    m_File->GetInfo(info);
    return true;
}

bool PictureFileReader::WriteAt(std::uint64_t offset, const void* bytes, std::uint64_t count)
{
    // A range that reaches past the current end is refused, so this method never changes the
    // file's length.
    if (!m_File || offset > m_Size || count > m_Size - offset) {
        return false;
    }
    m_File->Seek(static_cast<std::int64_t>(offset));
    return m_File->Write(bytes, static_cast<std::int64_t>(count)) && m_File->Flush();
}

bool ReadWholeFile(const FString& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit)
{
    PictureFileReader file(path);
    // The size is compared with limit before anything is allocated or read.
    return file.IsOpen() && file.Size() <= limit && file.Read(0, file.Size(), bytes);
}

PictureFileWriter::PictureFileWriter(const FString& path)
{
    FString url;
    if (!PictureFileURL(path, url)) {
        return;
    }
    try {
        m_Temporary = std::make_unique<FTemporaryOutputFile>(url);
        // The temporary file is opened through its own URL. If making or opening it throws, the
        // writer stays closed.
        m_File.reset(OpenFileByURL(m_Temporary->GetURL(), FIFile::OPEN_READ | FIFile::OPEN_WRITE));
    } catch (const FException&) {
        m_File.reset();
    }
}

// The temporary file goes with m_Temporary unless it was committed.
PictureFileWriter::~PictureFileWriter() = default;

bool PictureFileWriter::Write(const void* bytes, std::uint64_t count)
{
    if (!m_File || m_bFailed) {
        return false;
    }
    // A zero count succeeds without touching the file. A failure is sticky: every later Write and
    // Commit returns false.
    if (count > 0 && !m_File->Write(bytes, static_cast<std::int64_t>(count))) {
        m_bFailed = true;
    }
    return !m_bFailed;
}

bool PictureFileWriter::Commit()
{
    if (!m_File || m_bFailed) {
        return false;
    }
    const bool flushed = m_File->Flush();
    // The file is closed before the temporary is put in place, even when the flush failed. IsOpen
    // is then false, and a second Commit returns false.
    m_File.reset();
    if (!flushed) {
        return false;
    }
    try {
        m_Temporary->Commit();
    } catch (const FException&) {
        return false;
    }
    return true;
}
