/*
 * Decodes JPEG bytes held in memory by writing them to a staged file in the temporary folder,
 * because the JPEG reader opens images by URL. ReadImageJPEG opens the folder, picks a unique
 * name, writes and flushes the bytes, then reads the picture at full size into the pixmap. A
 * StagedFile guard deletes the staged file on every way out. Failing to open the folder or write
 * the file returns false, while errors from the reader propagate.
 */
#include "fileio/container/PdxbJPEGImage.h"

#include <atomic>

#include "fileio/codecs/FJPEGImageReader.h"
#include "foundation/FAssert.h"
#include "foundation/FException.h"
#include "foundation/FIFile.h"
#include "foundation/FIFolder.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FString.h"

namespace {

// Unique among the decodes of this process, which alone uses its private
// temporary folder.
std::atomic<uint32_t> g_NextTempNumber{0};

FString NextTempName()
{
    FString name;
    // The counter is printed as eight hex digits, so the 27th name is __TempPdxJPG_0000001a.tmp.
    name.Format("__TempPdxJPG_%08x.tmp", g_NextTempNumber.fetch_add(1, std::memory_order_relaxed));
    return name;
}

// The staged file, removed when the decode ends in any way.
class StagedFile {
public:
    StagedFile(FIFolder& folder, const FString& name) : m_Folder(folder), m_Name(name) {}
    ~StagedFile()
    {
        // Nothing may escape this destructor, because it can run while a reader exception is
        // unwinding the stack, and a second throw then would terminate the process.
        try {
            if (!m_Folder.DeleteFile(m_Name))
                DebugPrintf("ReadImageJPEG: could not remove '%s'\n", m_Name.GetAscii());
        } catch (...) {
            DebugPrintf("ReadImageJPEG: could not remove '%s'\n", m_Name.GetAscii());
        }
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

private:
    FIFolder& m_Folder;
    FString m_Name;
};

FIFolder* OpenTempFolder()
{
    try {
        const FString url = GetSpecialFolderURL(FIStorageClass::FOLDER_TEMP);
        if (url.GetLength() == 0)
            return nullptr;
        FString name;
        return OpenFolderByURL(url, name, true);
    } catch (const FException& e) {
        DebugPrintf("ReadImageJPEG: %s (%s)\n", e.GetDescription(), e.GetMessage());
        return nullptr;
    }
}

// Writes the bytes to the new file and returns its URL; false when it cannot.
bool WriteStagedFile(FIFolder& folder, const FString& name, const uint8_t* data, size_t size, FString& url)
{
    try {
        FFilePtr file(folder.OpenFile(name, FIFile::OPEN_WRITE));
        if (!file || !file->Write(data, static_cast<int64_t>(size)) || !file->Flush())
            return false;
        url = file->GetURL();
        return true;
    } catch (const FException& e) {
        DebugPrintf("ReadImageJPEG: %s (%s)\n", e.GetDescription(), e.GetMessage());
        return false;
    }
}

} // namespace

bool ReadImageJPEG(const uint8_t* data, size_t size, FPixmap* pixmap)
{
    FFolderPtr folder(OpenTempFolder());
    if (!folder)
        return false;
    const FString name = NextTempName();
    // The guard exists before the write, so a partly written file is removed too.
    StagedFile staged(*folder, name);
    FString url;
    if (!WriteStagedFile(*folder, name, data, size, url))
        return false;

    FJPEGImageReader reader(url);
    // Scale 0 is full size.
    reader.SetScale(0);
    uint32_t columns = 0;
    uint32_t rows = 0;
    int32_t pixelType = 0;
    reader.GetDimensions(columns, rows, pixelType);
    // A reader exception leaves here uncaught, after the staged file has been deleted.
    reader.ReadImage(pixmap);
    return true;
}
