// Image colour management: colour spaces and ICM modes of DCs, the monitor
// profile, and the shared cache of Little CMS transforms that converts the
// pixels of pictures drawn with ICM on.

#include "platform/core/ColorTransforms.h"
#include "platform/core/Gdi.h"

#include "foundation/FPath.h"

#include <lcms2.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace platform::core {
namespace {

// Profiles larger than this are not read (real ones are a few kilobytes).
constexpr std::streamoff kMaxProfileBytes = 16 << 20;
// Transforms kept; the oldest goes first.
constexpr std::size_t kMaxTransforms = 32;

// Allocated and never destroyed, so it outlives static destruction. It guards the profile file map
// inside ProfileBytes and the transform cache; both callers of ProfileBytes hold it.
std::mutex& CacheMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The size and modification time of the last read tell whether a file changed. The size starts at
// -1, so a new entry is always read.
struct ProfileFile {
    off_t size = -1;
    std::int64_t modified = 0;
    std::string bytes;
};

// The bytes of a profile file, read again only when the file changes; the
// empty text stands for the built-in sRGB profile. False when unreadable.
bool ProfileBytes(const std::u16string& path, std::string& bytes)
{
    if (path.empty()) {
        bytes.clear();
        return true;
    }
    std::string native;
    if (!PathToNative(FString(std::u16string_view(path)), native))
        return false;
    struct stat info {};
    // Non-regular files, empty files and files over the size limit are refused before any read.
    if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size > kMaxProfileBytes) {
        return false;
    }
    static auto* files = new std::map<std::string, ProfileFile>;
    // A nanosecond stamp, so a rewrite within one second still counts as a change when the file
    // system records it.
    const std::int64_t modified = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    ProfileFile& file = (*files)[native];
    if (file.size != info.st_size || file.modified != modified) {
        std::ifstream in(native, std::ios::binary);
        std::string data(static_cast<std::size_t>(info.st_size), '\0');
        if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
            // A failed read drops the entry, so the next call tries the file again.
            files->erase(native);
            return false;
        }
        file = {info.st_size, modified, std::move(data)};
    }
    bytes = file.bytes;
    return true;
}

cmsHPROFILE OpenProfile(const std::string& bytes)
{
    if (bytes.empty())
        return cmsCreate_sRGBProfile();
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

// Keyed by profile contents, not paths. Two paths holding the same bytes share one transform, and
// an edited file gets a new one.
struct TransformKey {
    std::string source;
    std::string destination;
    PixelFormat format;
    bool operator<(const TransformKey& o) const
    {
        if (format != o.format)
            return format < o.format;
        if (source != o.source)
            return source < o.source;
        return destination < o.destination;
    }
};

// The map holds the transforms and the deque their insertion order. A cache hit does not move a
// key, so eviction follows insertion, not use.
struct TransformCache {
    std::map<TransformKey, std::shared_ptr<const ColorTransform>> transforms;
    std::deque<TransformKey> order;
};

TransformCache& Cache()
{
    static auto* cache = new TransformCache;
    return *cache;
}

std::shared_ptr<const ColorTransform> MakeTransform(const TransformKey& key)
{
    cmsHPROFILE source = OpenProfile(key.source);
    cmsHPROFILE destination = OpenProfile(key.destination);
    cmsHTRANSFORM transform = nullptr;
    if (source && destination) {
        // Bgrx32 is converted as four-byte pixels with the fourth byte copied through; Bgr24 as
        // three-byte pixels. Source and destination share the layout.
        const bool quads = key.format == PixelFormat::Bgrx32;
        const cmsUInt32Number type = quads ? TYPE_BGRA_8 : TYPE_BGR_8;
        transform = cmsCreateTransform(source, type, destination, type, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOCACHE | (quads ? cmsFLAGS_COPY_ALPHA : 0));
    }
    // The profiles are closed once the transform is built, whether or not building succeeded.
    if (source)
        cmsCloseProfile(source);
    if (destination)
        cmsCloseProfile(destination);
    // The ColorTransform owns the Little CMS transform and deletes it in its destructor when the
    // last shared pointer goes.
    return transform ? std::make_shared<const ColorTransform>(transform, key.format) : nullptr;
}

std::mutex& MonitorMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::u16string& Monitor()
{
    static auto* path = new std::u16string;
    return *path;
}

} // namespace

ColorTransform::ColorTransform(void* transform, PixelFormat format) : m_transform(transform), m_format(format) {}
ColorTransform::~ColorTransform()
{
    cmsDeleteTransform(m_transform);
}

void ColorTransform::Apply(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* destination,
                           std::ptrdiff_t destinationStride, int width, int rows) const
{
    if (width <= 0 || rows <= 0)
        return;
    // Rows are converted one at a time so that each side can have its own stride.
    for (int y = 0; y < rows; ++y) {
        cmsDoTransform(m_transform, source + y * sourceStride, destination + y * destinationStride,
                       static_cast<cmsUInt32Number>(width));
    }
}

std::shared_ptr<const ColorTransform> CachedColorTransform(const std::u16string& sourceProfile,
                                                           const std::u16string& destinationProfile, PixelFormat format)
{
    // Only the two byte layouts MakeTransform knows are served; anything else gets no transform.
    if (format != PixelFormat::Bgr24 && format != PixelFormat::Bgrx32)
        return nullptr;
    std::lock_guard lock(CacheMutex());
    TransformKey key{{}, {}, format};
    if (!ProfileBytes(sourceProfile, key.source) || !ProfileBytes(destinationProfile, key.destination))
        return nullptr;
    // Identical profile bytes need no conversion, so null is returned.
    if (key.source == key.destination)
        return nullptr;
    TransformCache& cache = Cache();
    if (auto it = cache.transforms.find(key); it != cache.transforms.end())
        return it->second;
    std::shared_ptr<const ColorTransform> transform = MakeTransform(key);
    if (!transform)
        return nullptr;
    // An evicted transform stays alive for callers that still hold it.
    if (cache.order.size() >= kMaxTransforms) {
        cache.transforms.erase(cache.order.front());
        cache.order.pop_front();
    }
    cache.order.push_back(key);
    cache.transforms.emplace(std::move(key), transform);
    return transform;
}

std::size_t CachedColorTransformCount()
{
    std::lock_guard lock(CacheMutex());
    return Cache().transforms.size();
}

bool ConvertForIcm(const DcRecord& dc, const PixelView& source, const RECT& sourceRect, PixelImage& converted)
{
    std::u16string from;
    if (GdiObject* space = Object(dc.state.colourSpace))
        from = space->profile;
    // The source is the DC's colour space profile, which is empty for the stock space or a
    // non-calibrated one, so the built-in sRGB is used. The destination is the DC's ICM profile,
    // or the monitor's.
    const std::u16string to = dc.state.icmProfile.empty() ? platform::MonitorProfile() : dc.state.icmProfile;
    const std::shared_ptr<const ColorTransform> transform = CachedColorTransform(from, to, source.format);
    if (!transform)
        return false;
    // Corners are ordered so that a mirrored source rectangle converts the same pixels.
    RECT r{std::min(sourceRect.left, sourceRect.right), std::min(sourceRect.top, sourceRect.bottom),
           std::max(sourceRect.left, sourceRect.right), std::max(sourceRect.top, sourceRect.bottom)};
    const RECT picture{0, 0, source.width, source.height};
    if (!IntersectRect(&r, &r, &picture))
        return false;
    converted.width = r.right - r.left;
    converted.height = r.bottom - r.top;
    converted.argb.assign(static_cast<std::size_t>(converted.width) * static_cast<std::size_t>(converted.height), 0);
    const int bytes = source.format == PixelFormat::Bgr24 ? 3 : 4;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(converted.width) * static_cast<std::size_t>(bytes));
    for (int y = 0; y < converted.height; ++y) {
        const int pictureRow = r.top + y;
        // Picture rows are counted from the top, so a bottom-up picture's rows are flipped when
        // located in memory.
        const int memoryRow = source.bottomUp ? source.height - 1 - pictureRow : pictureRow;
        const std::uint8_t* in = source.bits + static_cast<std::ptrdiff_t>(memoryRow) * source.stride + r.left * bytes;
        // Each row goes through a scratch buffer. Strides are 0 because only one row is converted
        // per call.
        transform->Apply(in, 0, row.data(), 0, converted.width, 1);
        std::uint32_t* out = &converted.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(converted.width)];
        for (int x = 0; x < converted.width; ++x) {
            const std::uint8_t* p = &row[static_cast<std::size_t>(x * bytes)];
            // Blue, green and red bytes are packed as opaque ARGB; any fourth byte is dropped.
            out[x] = 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        }
    }
    return true;
}

} // namespace platform::core

namespace platform {

void SetMonitorProfile(const std::u16string& path)
{
    std::lock_guard lock(core::MonitorMutex());
    core::Monitor() = path;
}

std::u16string MonitorProfile()
{
    {
        std::lock_guard lock(core::MonitorMutex());
        if (!core::Monitor().empty())
            return core::Monitor();
    }
    // With no monitor profile set, the sRGB.icc file in the resource folder's icc folder is named.
    return std::u16string(PathFromNative(ResourceFolder() + "/icc/sRGB.icc").View());
}

} // namespace platform

using namespace platform::core;

namespace {

GdiObject* ColourSpaceObject(HGDIOBJ handle)
{
    GdiObject* o = Object(handle);
    return o && o->kind == OBJ_COLORSPACE ? o : nullptr;
}

// The colour space a DC has when none was selected: sRGB.
HCOLORSPACE StockColourSpace()
{
    // Made once, on first use; the static's initialisation runs only once even across threads.
    static HCOLORSPACE stock = [] {
        auto o = std::make_unique<GdiObject>();
        o->kind = OBJ_COLORSPACE;
        o->stock = true;
        return static_cast<HCOLORSPACE>(AddObject(std::move(o)));
    }();
    return stock;
}

} // namespace

HCOLORSPACE CreateColorSpaceW(const LOGCOLORSPACEW* space)
{
    if (!space || space->lcsSignature != LCS_SIGNATURE)
        return nullptr;
    auto o = std::make_unique<GdiObject>();
    o->kind = OBJ_COLORSPACE;
    // Only LCS_CALIBRATED_RGB keeps a file name, read up to its terminator or MAX_PATH units.
    // Other types leave the profile empty and convert from sRGB.
    if (space->lcsCSType == LCS_CALIBRATED_RGB) {
        const WCHAR* name = space->lcsFilename;
        o->profile.assign(name, std::find(name, name + MAX_PATH, u'\0'));
    }
    return static_cast<HCOLORSPACE>(AddObject(std::move(o)));
}

BOOL DeleteColorSpace(HCOLORSPACE space)
{
    {
        std::lock_guard lock(GdiMutex());
        // The kind is checked so that other objects cannot be deleted through this call.
        if (!ColourSpaceObject(space))
            return FALSE;
    }
    return DeleteObject(space);
}

HCOLORSPACE SetColorSpace(HDC hdc, HCOLORSPACE space)
{
    const HCOLORSPACE stock = StockColourSpace();
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    // A null space selects the stock one. In the state the stock space is stored as null, so it is
    // never counted.
    GdiObject* object = ColourSpaceObject(space ? space : stock);
    if (!dc || !object || object->deletePending)
        return nullptr;
    const HGDIOBJ previous = dc->state.colourSpace;
    const HGDIOBJ next = space == stock ? nullptr : space;
    // Selecting the same space again adds one and then removes one, leaving its count unchanged.
    if (next)
        ++object->selected;
    dc->state.colourSpace = next;
    if (GdiObject* old = Object(previous)) {
        // A delete that was put off while the space was selected completes once its last selection
        // goes.
        if (--old->selected <= 0 && old->deletePending)
            DeleteObject(previous);
    }
    return previous ? static_cast<HCOLORSPACE>(previous) : stock;
}

HCOLORSPACE GetColorSpace(HDC hdc)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return nullptr;
    return dc->state.colourSpace ? static_cast<HCOLORSPACE>(dc->state.colourSpace) : StockColourSpace();
}

int SetICMMode(HDC hdc, int mode)
{
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return 0;
    // ICM_QUERY reports the mode. Any value other than ICM_ON and ICM_OFF gives 0, and a change
    // returns the previous mode.
    if (mode == ICM_QUERY)
        return dc->state.icmMode;
    if (mode != ICM_ON && mode != ICM_OFF)
        return 0;
    return std::exchange(dc->state.icmMode, mode);
}

BOOL GetICMProfileW(HDC hdc, LPDWORD size, LPWSTR path)
{
    if (!size)
        return FALSE;
    std::u16string profile;
    {
        std::lock_guard lock(GdiMutex());
        DcRecord* dc = Dc(hdc);
        if (!dc)
            return FALSE;
        profile = dc->state.icmProfile;
    }
    if (profile.empty())
        profile = platform::MonitorProfile();
    // Sizes count characters with the terminator. A null or short buffer gets the needed size and
    // FALSE.
    const auto needed = static_cast<DWORD>(profile.size() + 1);
    if (!path || *size < needed) {
        *size = needed;
        return FALSE;
    }
    std::copy(profile.begin(), profile.end(), path);
    path[profile.size()] = 0;
    *size = needed;
    return TRUE;
}

BOOL SetICMProfileW(HDC hdc, LPWSTR path)
{
    if (!path)
        return FALSE;
    std::u16string profile(path, std::find(path, path + MAX_PATH, u'\0'));
    std::string bytes;
    {
        // Only a profile that can be read is taken.
        std::lock_guard lock(CacheMutex());
        // Reading the file here also fills the file cache, under the mutex that guards it, before
        // the separate GDI lock is taken.
        if (profile.empty() || !ProfileBytes(profile, bytes))
            return FALSE;
    }
    std::lock_guard lock(GdiMutex());
    DcRecord* dc = Dc(hdc);
    if (!dc)
        return FALSE;
    dc->state.icmProfile = std::move(profile);
    return TRUE;
}
