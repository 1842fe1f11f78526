/*
 * Builds the shooting-information record for one file and forwards its getters to a browsed-file
 * entry. The factories choose how the entry is filled. Raw files and movies, and other files whose
 * EXIF rules allow it, are read through the manager pool under the engine lock in priLoad. A JPEG
 * is filled from the head that a PictureFileRead already holds. Copies share one entry through a
 * shared pointer, and priOwnEntry gives a record its own copy before any change, so the cache's
 * entry is never altered through a copy.
 */
#include "shell/facade/CTLM_Exif.h"

#include "fileio/codecs/FJPEGImageReader.h"
#include "foundation/FColorAdjust.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "foundation/FPropTree.h"
#include "managers/FIPManagerPool.h"
#include "managers/FImageFileListEntry.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/KVR_Adjustments.h"
#include "shell/facade/KVR_EngineLock.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/pictures/PictureFiles.h"
#include "toolkit/records/CET_ExifData.h"
#include "toolkit/records/ExifInPlaceWriters.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr PROPID kExifTagCompression = 259;
constexpr std::uint32_t kUncompressed = 1;

bool IsNotStored(double stored)
{
    // The tolerance of 1e-6 lets a value that lands near the not-stored marker after arithmetic
    // still count as not stored.
    return std::abs(stored - kAdjustmentNotStored) < 1e-6;
}

// A stored adjustment value as a record field.
int32_t StoredField(const KVRAdjustment& adjustment, double stored)
{
    // A not-stored value stays kKVRUnsetValue in the record, so GetFilterData can tell it apart
    // from a stored value that rounds to the same number.
    return IsNotStored(stored) ? kKVRUnsetValue : adjustment.RoundedFieldOf(stored);
}

// An item's first value as an unsigned number (SHORT or LONG), or none.
bool UnsignedValueOf(const PropertyItem* item, std::uint32_t& value)
{
    if (!item || !item->value)
        return false;
    // Only 2- or 4-byte types are accepted, and only when the item is long enough for one value of
    // that size.
    const int size = CET_ExifData::GetTypeSize(item->type);
    if ((size != 2 && size != 4) || item->length < static_cast<ULONG>(size))
        return false;
    // The value is zeroed first, so a 2-byte value leaves the upper bytes at zero.
    value = 0;
    CET_ExifData::ReadValue(false, static_cast<const BYTE*>(item->value), item->type, &value);
    return true;
}

// Size in bytes of the file, or -1 when it cannot be asked.
long long FileSizeOf(const FString& nativePath)
{
    std::string native;
    struct stat st {};
    // Both a path that cannot be made native and a failing stat give -1, which IsLoadableTiff
    // treats as not loadable.
    if (!PathToNative(nativePath, native) || stat(native.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

// A TIFF file is read through the managers only when it is uncompressed and
// its EXIF pointer lies inside the file.
bool IsLoadableTiff(const CET_ExifData& items, const FString& nativePath)
{
    std::uint32_t compression = 0;
    // A missing or unreadable compression tag counts as compressed, so the file is not loaded.
    if (!UnsignedValueOf(items.FindItem(kExifTagCompression), compression) || compression != kUncompressed)
        return false;
    const PropertyItem* pointer = items.FindItem(kExifTagExifIfd);
    std::uint32_t offset = 0;
    // With no readable EXIF pointer there is no offset to check, so the uncompressed file is
    // loaded.
    if (!pointer || pointer->length == 0 || !UnsignedValueOf(pointer, offset))
        return true;
    const long long size = FileSizeOf(nativePath);
    // Example: a file of 1000 bytes with an offset of 2000 gives false. A file of 4 GiB or more
    // passes any 32-bit offset, and an unknown size gives false.
    return size >= 0 && (size >= (1LL << 32) || offset < size);
}

// Whether the file's maker note holds the mark, and its value.
bool FindMarkFlag(const CET_ExifData& items, bool& marked)
{
    // The first maker-note item with the mark tag decides, and later duplicates are ignored.
    for (unsigned i = 0; i < items.GetMakerNoteCount(); ++i) {
        const PropertyItem* item = items.GetMakerNoteItem(i);
        if (!item || item->id != kMakerNoteTagMarkFlag)
            continue;
        // Any byte order: a value is set when any of its four bytes is.
        std::uint8_t bytes[4] = {};
        if (item->value)
            std::memcpy(bytes, item->value, std::min<ULONG>(item->length, sizeof bytes));
        marked = bytes[0] | bytes[1] | bytes[2] | bytes[3];
        return true;
    }
    return false;
}

} // namespace

CTLM_Exif::CTLM_Exif() = default;

CTLM_Exif::~CTLM_Exif()
{
    Clear();
}

bool CTLM_Exif::Load(const FString& nativePath)
{
    return priLoad(nativePath, kKVRWaitForever, nullptr);
}

bool CTLM_Exif::priLoad(const FString& nativePath, std::uint32_t engineWaitMs, bool* busy)
{
    // Clearing first means a busy return leaves a record with no path and no entry.
    Clear();
    bool read = false;
    {
        // The lock lives in this inner block, so it is released before the fallback formatting
        // below.
        const KVREngineLockScope lock(engineWaitMs);
        if (!lock.IsLocked() && busy) {
            *busy = true;
            return false;
        }
        m_sPath = nativePath;
        FString url;
        NativePathToURL(nativePath, url);
        m_pEntry = std::make_shared<FImageFileListEntry>();
        m_pEntry->SetURL(url);
        // Without the lock (and with no busy pointer given) the path and entry are still set, but
        // nothing is read.
        if (lock.IsLocked()) {
            FIPManager* pool = GetIPManagerPool();
            read = m_pEntry->GetProps(pool);
            ReleaseIPManager(pool);
        }
    }
    if (!read)
        m_pEntry->FormatProperties(FPropTree(nullptr, "MrProps"));
    return read;
}

std::unique_ptr<CTLM_Exif> CTLM_Exif::Create(const FString& nativePath)
{
    return priCreate(nativePath, kKVRWaitForever);
}

std::unique_ptr<CTLM_Exif> CTLM_Exif::TryCreate(const FString& nativePath)
{
    // A JPEG's record needs no engine: it is taken from the file's head, as
    // the browser's loader takes it.
    if (GetFileType(nativePath) == ETFILETYPE_JPEG) {
        const PictureFileRead read(nativePath);
        if (read.IsJpeg())
            return CreateFrom(nativePath, read);
    }
    // Non-JPEG files, or a file typed JPEG whose read is not JPEG, go through priCreate with a
    // wait of 0, so a held lock gives null instead of blocking.
    return priCreate(nativePath, 0);
}

std::unique_ptr<CTLM_Exif> CTLM_Exif::priCreate(const FString& nativePath, std::uint32_t engineWaitMs)
{
    auto record = std::make_unique<CTLM_Exif>();
    bool busy = false;
    const emETFILETYPE type = GetFileType(nativePath);
    // Raw files and movies skip the EXIF items entirely. Only raw files get the mark and
    // orientation flags.
    if (type == ETFILETYPE_KVR || type == ETFILETYPE_AVI) {
        record->priLoad(nativePath, engineWaitMs, &busy);
        // A null return tells the caller the lock was busy, which is different from an empty
        // record.
        if (busy)
            return nullptr;
        record->m_bMarkCapable = record->m_bOrientationTag = type == ETFILETYPE_KVR;
        return record;
    }
    CET_ExifData items;
    // Unreadable EXIF items give an empty record with both flags false, not null.
    if (!items.ReadFile(nativePath))
        return record;
    const PropertyItem* version = items.FindItem(kExifTagExifVersion);
    // Loading is refused only for a TIFF whose EXIF version item has data and that IsLoadableTiff
    // rejects.
    const bool load = !version || version->length == 0 || type != ETFILETYPE_TIFF || IsLoadableTiff(items, nativePath);
    // The orientation flag comes from the items, even when the file is not loaded.
    record->m_bOrientationTag = items.FindItem(kExifTagOrientation) != nullptr;
    if (load) {
        record->priLoad(nativePath, engineWaitMs, &busy);
        if (busy)
            return nullptr;
        bool marked = false;
        // The mark capability comes from the maker note and is checked only for loaded files, so
        // SetMarkedFlag has an entry to write to.
        record->m_bMarkCapable = FindMarkFlag(items, marked);
        if (record->m_bMarkCapable)
            record->SetMarkedFlag(marked);
    }
    return record;
}

bool CTLM_Exif::FileHasOrientationTag(const FString& nativePath)
{
    const emETFILETYPE type = GetFileType(nativePath);
    // This follows priCreate's orientation rule without loading anything or taking the lock.
    if (type == ETFILETYPE_KVR || type == ETFILETYPE_AVI)
        return type == ETFILETYPE_KVR;
    CET_ExifData items;
    return items.ReadFile(nativePath) && items.FindItem(kExifTagOrientation) != nullptr;
}

std::unique_ptr<CTLM_Exif> CTLM_Exif::CreateFrom(const FString& nativePath, const PictureFileRead& read)
{
    if (GetFileType(nativePath) != ETFILETYPE_JPEG || !read.IsJpeg())
        return Create(nativePath);
    auto record = std::make_unique<CTLM_Exif>();
    const CET_ExifData& items = read.GetItems();
    // A JPEG with no EXIF items gives an empty record with no path and no entry.
    if (items.GetCount() == 0)
        return record;
    record->m_bOrientationTag = items.FindItem(kExifTagOrientation) != nullptr;
    record->m_sPath = nativePath;
    FString url;
    NativePathToURL(nativePath, url);
    record->m_pEntry = std::make_shared<FImageFileListEntry>();
    record->m_pEntry->SetURL(url);
    FFileInfo info;
    std::size_t size = 0;
    const std::uint8_t* head = read.GetHead(&size);
    FPropTree properties(nullptr, "MrProps");
    if (read.GetFileInfo(info)) {
        // A picture the loader cannot read gets an empty list, as from the managers.
        if (!ReadJpegHeadProperties(head, size, read.GetFileSize(), properties))
            properties.Clear();
        record->m_pEntry->SetProps(info, properties);
    } else {
        record->m_pEntry->FormatProperties(properties);
    }
    bool marked = false;
    record->m_bMarkCapable = FindMarkFlag(items, marked);
    if (record->m_bMarkCapable)
        record->SetMarkedFlag(marked);
    return record;
}

void CTLM_Exif::Clear()
{
    m_sPath.Empty();
    m_pEntry.reset();
}

void CTLM_Exif::CopyFrom(const CTLM_Exif* source)
{
    // Without the self check, Clear would drop the entry before it could be taken.
    if (source == this)
        return;
    Clear();
    if (!source)
        return;
    m_sPath = source->m_sPath;
    // The entry is shared, not duplicated, and priOwnEntry separates it on the first change.
    m_pEntry = source->m_pEntry;
    m_bMarkCapable = source->m_bMarkCapable;
    m_bOrientationTag = source->m_bOrientationTag;
}

bool CTLM_Exif::IsMarked() const
{
    return m_pEntry && m_pEntry->IsMarked();
}

bool CTLM_Exif::IsLocked() const
{
    return m_pEntry && m_pEntry->IsLocked();
}

FImageFileListEntry& CTLM_Exif::priOwnEntry()
{
    // Copy on write: when the cache and a copy share the entry, the use count is 2, and the writer
    // gets a private clone while the cache's entry stays unchanged.
    if (m_pEntry.use_count() > 1)
        m_pEntry = std::make_shared<FImageFileListEntry>(*m_pEntry);
    return *m_pEntry;
}

void CTLM_Exif::SetMarkedFlag(bool marked)
{
    if (m_pEntry)
        priOwnEntry().SetMarkedFlag(marked);
}

bool CTLM_Exif::SetMarked(bool marked)
{
    if (!m_pEntry)
        return false;
    if (GetFileType(m_sPath) == ETFILETYPE_KVR) {
        // The default lock scope is used here, and when the lock is not taken the record and file
        // are left unchanged.
        const KVREngineLockScope lock;
        if (!lock.IsLocked())
            return false;
        FIPManager* pool = GetIPManagerPool();
        // The entry is separated before MarkImage, so the mark reaches only this record's entry.
        const bool done = priOwnEntry().MarkImage(pool, marked);
        ReleaseIPManager(pool);
        return done;
    }
    FImageFileListEntry& entry = priOwnEntry();
    const bool before = entry.IsMarked();
    // The mark is set in memory before the file is written and restored below when the maker-note
    // write fails.
    entry.SetMarkedFlag(marked);
    if (SetJpegMarkFlag(m_sPath, marked))
        return true;
    // The file keeps its old mark: so does the record.
    entry.SetMarkedFlag(before);
    return false;
}

bool CTLM_Exif::SetLocked(bool locked)
{
    return m_pEntry && priOwnEntry().SetLocked(locked);
}

int CTLM_Exif::GetColorSpace() const
{
    return m_pEntry ? m_pEntry->GetColorSpace() : -1;
}

double CTLM_Exif::GetChromaNoise() const
{
    return m_pEntry ? m_pEntry->GetChromaNoise() : 0.0;
}

double CTLM_Exif::GetLumaNoise() const
{
    return m_pEntry ? m_pEntry->GetLumaNoise() : 0.0;
}

int CTLM_Exif::GetImageWidth() const
{
    return m_pEntry ? m_pEntry->GetWidth() : 0;
}

int CTLM_Exif::GetImageHeight() const
{
    return m_pEntry ? m_pEntry->GetHeight() : 0;
}

int CTLM_Exif::GetRotation() const
{
    return m_pEntry ? m_pEntry->GetRotation() : 0;
}

uint32_t CTLM_Exif::GetCaptureTime() const
{
    return m_pEntry ? static_cast<uint32_t>(m_pEntry->GetCaptureTime()) : 0;
}

bool CTLM_Exif::GetFilterData(CKVR_FilterData* settings) const
{
    if (!m_pEntry || !settings)
        return false;
    const FImageFileListEntry& entry = *m_pEntry;
    for (const KVRAdjustment& adjustment : kKVRPictureAdjustments)
        adjustment.FieldOf(*settings) = StoredField(adjustment, entry.GetAdjustment(adjustment.id));
    const FDoubleTriple& gains = entry.GetColorAdjust();
    // If any one gain is not stored, all three CMY fields are unset. Otherwise the gains are
    // converted to densities together.
    if (IsNotStored(gains.r) || IsNotStored(gains.g) || IsNotStored(gains.b)) {
        settings->m_nCyan = settings->m_nMagenta = settings->m_nYellow = kKVRUnsetValue;
    } else {
        const FIntTriple densities = ColorAdjustGainsToCMY(gains);
        settings->m_nCyan = densities.r;
        settings->m_nMagenta = densities.g;
        settings->m_nYellow = densities.b;
    }
    settings->m_nWhiteBalance = -1;
    settings->m_nColorMode = -1;
    settings->m_strName = entry.GetSettingMode();
    return true;
}

FString CTLM_Exif::priText(const FString& (FImageFileListEntry::*getter)() const) const
{
    // The getter is called through a member-function pointer, and its reference result is copied
    // into the returned FString.
    return m_pEntry ? ((*m_pEntry).*getter)() : FString();
}

FString CTLM_Exif::GetUniqueId() const
{
    return priText(&FImageFileListEntry::GetUniqueId);
}
FString CTLM_Exif::GetCameraModel() const
{
    return priText(&FImageFileListEntry::GetCameraModel);
}
FString CTLM_Exif::GetQuality() const
{
    return priText(&FImageFileListEntry::GetQuality);
}
FString CTLM_Exif::GetSoftware() const
{
    return priText(&FImageFileListEntry::GetSoftware);
}
FString CTLM_Exif::GetExifTime() const
{
    return priText(&FImageFileListEntry::GetExifTime);
}
FString CTLM_Exif::GetExifDate() const
{
    return priText(&FImageFileListEntry::GetExifDate);
}
FString CTLM_Exif::GetSerialNumber() const
{
    return priText(&FImageFileListEntry::GetSerialNumber);
}
FString CTLM_Exif::GetFlash() const
{
    return priText(&FImageFileListEntry::GetFlash);
}
FString CTLM_Exif::GetDriveMode() const
{
    return priText(&FImageFileListEntry::GetDriveMode);
}
FString CTLM_Exif::GetFirmware() const
{
    return priText(&FImageFileListEntry::GetFirmware);
}
FString CTLM_Exif::GetAFMode() const
{
    return priText(&FImageFileListEntry::GetAFMode);
}
FString CTLM_Exif::GetWBDescOrig() const
{
    return priText(&FImageFileListEntry::GetWBDescOrig);
}
FString CTLM_Exif::GetCMDesc() const
{
    return priText(&FImageFileListEntry::GetCMDesc);
}
FString CTLM_Exif::GetWBDesc() const
{
    return priText(&FImageFileListEntry::GetWBDesc);
}
FString CTLM_Exif::GetFocalLength() const
{
    return priText(&FImageFileListEntry::GetFocalLength);
}
FString CTLM_Exif::GetMeteringMode() const
{
    return priText(&FImageFileListEntry::GetMeteringMode);
}
FString CTLM_Exif::GetProgramMode() const
{
    return priText(&FImageFileListEntry::GetProgramMode);
}
FString CTLM_Exif::GetExposureComp() const
{
    return priText(&FImageFileListEntry::GetExposureComp);
}
FString CTLM_Exif::GetResolution() const
{
    return priText(&FImageFileListEntry::GetResolution);
}
FString CTLM_Exif::GetIso() const
{
    return priText(&FImageFileListEntry::GetIso);
}
FString CTLM_Exif::GetShutter() const
{
    return priText(&FImageFileListEntry::GetShutter);
}
FString CTLM_Exif::GetAperture() const
{
    return priText(&FImageFileListEntry::GetAperture);
}
FString CTLM_Exif::GetTime() const
{
    return priText(&FImageFileListEntry::GetTime);
}
FString CTLM_Exif::GetDate() const
{
    return priText(&FImageFileListEntry::GetDate);
}
