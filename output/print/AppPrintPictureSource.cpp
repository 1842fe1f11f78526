/*
 * Supplies print pictures and information lines. Raw development holds the engine lock only for
 * the duration of the call, through EngineLock, and works on a copy of the caller's settings.
 * Movie frames come from a grabber that reports to the owner window, and stills and filters are
 * decoded or applied without the lock.
 */
#include "output/print/AppPrintPictureSource.h"

#include "movie/CTMDirectImageBase.h"
#include "shell/app/OutputServices.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/CTLM_Exif.h"
#include "shell/facade/KVR_DevelopToDIB.h"
#include "shell/facade/ShootingNames.h"
#include "toolkit/pictures/CET_ImageFilter.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/pictures/PictureFiles.h"
#include "toolkit/records/FileOperations.h"

#include <algorithm>

namespace {

// One second in the movie library's units of 100 nanoseconds.
constexpr int64_t kOneSecond = 10'000'000;

// Holds the program's engine lock for a scope.
class EngineLock {
public:
    // Locks in the constructor and unlocks in the destructor, so every return path releases the
    // lock; copying is deleted so the lock is released only once.
    explicit EngineLock(OutputServices& services) : m_services(services) { m_services.LockEngine(); }
    ~EngineLock() { m_services.UnlockEngine(); }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    OutputServices& m_services;
};

} // namespace

int AppPrintPictureSource::FileType(const FString& path)
{
    return GetFileType(path);
}

std::unique_ptr<CET_Dib> AppPrintPictureSource::DevelopRaw(const FString& path, const CET_FilterData* settings)
{
    // The facade develops with its own settings record; a copy keeps the caller's untouched.
    std::unique_ptr<CKVR_FilterData> own;
    // Settings of any other type leave own empty, and the facade then develops with a null
    // settings record.
    if (const auto* raw = dynamic_cast<const CKVR_FilterData*>(settings))
        own = std::make_unique<CKVR_FilterData>(*raw);
    // A null-terminated copy of the path is needed for c_str.
    const std::u16string nativePath(path.View());
    EngineLock lock(m_services);
    return std::unique_ptr<CET_Dib>(
        KVR_DevelopFileToBitmap(nativePath.c_str(), 0, 1, own.get(), m_progress, m_user, nullptr, nullptr));
}

std::unique_ptr<CET_Dib> AppPrintPictureSource::GrabMovieFrame(const FString& path)
{
    const std::u16string_view name = path.View();
    // Names of TM_MAX_PATH characters or more are refused, so the terminator written below always
    // fits in szFileName.
    if (name.size() >= TM_MAX_PATH)
        return nullptr;
    CTMThumbnailData record;
    std::copy(name.begin(), name.end(), record.szFileName);
    record.szFileName[name.size()] = u'\0';
    record.llTime = kOneSecond;
    record.pOwnerWnd = m_owner;
    CTMDirectImageBase grabber;
    // A negative result from the grabber means no frame, and nullptr is returned.
    if (grabber.GetTimeThumbnailImage(&record, 0) < 0)
        return nullptr;
    return DibFromMovieFrame(&record.bmInfo, record.pBits, record.dwBitsSize);
}

std::unique_ptr<CET_Dib> AppPrintPictureSource::LoadStill(const FString& path)
{
    return std::unique_ptr<CET_Dib>(LoadPictFile(path, PICT_MODE_FULL, nullptr, nullptr, 0, 0));
}

std::unique_ptr<CET_Dib> AppPrintPictureSource::Filter(const CET_Dib& picture, const CET_FilterData& settings)
{
    return std::unique_ptr<CET_Dib>(CET_ImageFilter::FilterDib(&picture, &settings, m_progress, m_user));
}

std::vector<std::u16string> AppPrintPictureSource::InfoLines(const FString& path)
{
    std::vector<std::u16string> lines;
    CTLM_Exif exif;
    // Without a record, or with a record that has no entry, the lines hold only the file name and
    // no shooting fields.
    const bool found = m_services.GetExif(path, &exif) && exif.HasEntry();
    if (!found) {
        BuildInfoLines(GetFileNamePart(path), nullptr, {}, lines);
        return lines;
    }
    ShootingFields fields;
    fields.date = exif.GetDate();
    fields.time = exif.GetTime();
    fields.camera = exif.GetCameraModel();
    fields.shutter = exif.GetShutter();
    fields.aperture = exif.GetAperture();
    fields.iso = exif.GetIso();
    fields.exposureComp = exif.GetExposureComp();
    fields.focalLength = exif.GetFocalLength();
    // The aperture label text is handed in alongside the fields for BuildInfoLines to use.
    const std::u16string apertureLabel = m_services.Text(kApertureTextId);
    BuildInfoLines(GetFileNamePart(path), &fields, apertureLabel, lines);
    return lines;
}
