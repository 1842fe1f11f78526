// The browser grid's loader thread. The order of its work is the plan's
// (BrowserLoadPlan.h): the shown cells first and whole, then the cells around
// them nearest first, then the information of the rest. A shown cell gets
// the quickest picture of its file first (a raw file's small embedded picture,
// a JPEG's EXIF thumbnail, a Motion-JPEG movie's first frame), so the grid
// fills fast, then its final picture of 360 pixels on the long side; a JPEG
// without an EXIF thumbnail gets its final picture at once, since one decode
// gives both. A picture file is read once for its cell: the head that gave
// the quick picture is kept for the final one, whose decode reads the rest of
// the file (at the codec's smallest scale that gives it). A cell around gets
// its EXIF thumbnail when that reaches its picture area, and its final
// picture when it is shown; without such a thumbnail its file is decoded
// once, for the final picture, which the cell shows scaled down: decoded at
// the area's size, the file would be read and decoded again when the cell
// comes into view. Raw files without an embedded picture are developed under
// the engine lock. Items listed without their shooting information get it
// here, through the application's cache, before their picture (a JPEG's from
// the read that then gives its picture).
//
// The pictures the items hold stay within the grid's budget: the run loads
// the cells around only while the pictures nearer to the view leave room
// (BrowserLoadPlan), and a picture stored past the budget drops those
// farthest from the shown cells, beyond which the run does not reach again
// until the view changes; so what is dropped comes back only once the view
// has come near it. The pictures replaced or dropped wait for the window's
// thread to free them (it may be drawing them); while they weigh more than a
// quarter of the budget the run waits for the window, so that a starved
// window thread does not let them pile up. Each step reads the view afresh:
// a scroll, a new cell size or a new order makes the run start again from the
// shown cells (once the view has rested a moment, so that a scroll going on
// starts no read for the cells of the views it passes through); a new folder
// stops it.
//
// The item lock guards only the reads and writes of an item's fields: it is
// never held while a file is read, decoded, developed or a frame grabbed,
// never together with the engine lock, and never while a message is sent.
//
// The window never waits for the loader: it asks it to stop and changes its
// list at once. Every time the run takes the item lock it first looks whether
// a stop was asked since it chose its item (the list's epoch); if so, it lets
// go of the item and of everything it knew of the list, and chooses again
// (or ends). Its messages are posted.

#include "shell/browser/CTLM_ThumbnailWnd.h"

#include "shell/app/CLumitraApp.h"
#include "shell/facade/KVR_DevelopToDIB.h"
#include "shell/facade/KVR_EmbeddedImages.h"
#include "shell/facade/KVR_EngineLock.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/pictures/PictureFiles.h"
#include "toolkit/records/CET_ExifData.h"
#include "toolkit/records/FileOperations.h"

#include "foundation/FTrace.h"
#include "movie/CTMAVIFileBase.h"
#include "movie/CTMAVIMediaInformation.h"
#include "movie/CTMDirectImageBase.h"
#include "movie/CTMThumbnailData.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// How often a loader waiting for the view to rest looks again.
constexpr std::chrono::milliseconds kRestPoll{5};

constexpr int kDevelopFinal = 1; // a 360 x 360 preview
constexpr int kDevelopQuick = 4; // a 94 x 94 preview

bool HandlerIsMotionJpeg(const WCHAR* handler)
{
    static constexpr char16_t kMjpg[] = u"mjpg";
    for (int i = 0; i < 4; ++i) {
        char16_t c = handler[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kMjpg[i])
            return false;
    }
    return handler[4] == 0;
}

// A grabbed frame is taken only when its rows are all there.
bool IsCompleteFrame(const CTMThumbnailData& record)
{
    const BITMAPINFOHEADER& header = record.bmInfo.bmiHeader;
    if (!record.pBits || header.biWidth <= 0 || header.biHeight == 0 || header.biBitCount != 24)
        return false;
    const std::uint64_t stride = ((static_cast<std::uint64_t>(header.biWidth) * 3 + 3) / 4) * 4;
    const std::uint64_t rows =
        static_cast<std::uint64_t>(header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight);
    return record.dwBitsSize >= stride * rows;
}

// The frame at time 0 of a Motion-JPEG AVI file; nothing for other movies.
BrowserPicture LoadMovieFrame(const FString& path, CWnd* owner)
{
    BrowserPicture loaded;
    CTMAVIMediaInformation information;
    if (CTMAVIFileBase::GetAVIMediaData(path.GetText(), &information) < 0 ||
        !HandlerIsMotionJpeg(information.szHandler)) {
        return loaded;
    }
    if (path.GetLength() >= TM_MAX_PATH)
        return loaded;
    CTMThumbnailData record;
    std::char_traits<char16_t>::copy(record.szFileName, path.GetText(), static_cast<std::size_t>(path.GetLength()) + 1);
    record.llTime = 0;
    record.pOwnerWnd = owner;
    CTMDirectImageBase grabber;
    if (grabber.GetTimeThumbnailImage2(&record, 0) < 0 || !IsCompleteFrame(record))
        return loaded;
    loaded.picture = std::make_unique<CET_Dib>();
    loaded.picture->Set(&record.bmInfo, record.pBits, record.dwBitsSize);
    loaded.width = loaded.picture->GetWidth();
    loaded.height = std::abs(loaded.picture->GetHeight());
    loaded.final = true;
    return loaded;
}

bool HasTempProfile(const FString& path)
{
    CLumitraApp* app = GetLumitraApp();
    return app && app->FindTempProfile(path).GetLength() > 0;
}

void RememberProfile(const FString& path, const CET_ExifData* exif)
{
    if (CLumitraApp* app = GetLumitraApp())
        app->GetImageProfilePath(path, exif, nullptr);
}

bool HasValidPicture(const CET_ThumbnailData& item)
{
    return item.m_pDib && item.m_pDib->IsValid();
}

// What a picture costs the grid: its rows, its header and its record.
std::uint64_t PictureBytes(const CET_Dib* picture)
{
    if (!picture)
        return 0;
    const std::uint64_t stride = (static_cast<std::uint64_t>(std::abs(picture->GetWidth())) *
                                      static_cast<std::uint64_t>(std::max(picture->GetBitCount(), 1)) +
                                  31) /
                                 32 * 4;
    const std::uint64_t rows = stride * static_cast<std::uint64_t>(std::abs(picture->GetHeight()));
    return std::max<std::uint64_t>(rows, picture->size) + sizeof(BITMAPINFO) + sizeof(CET_Dib);
}

int LongSide(const CET_Dib& picture)
{
    return std::max(picture.GetWidth(), std::abs(picture.GetHeight()));
}

// The work one item needs.
bool NeedsInfo(const CTLM_ThumbnailData& item)
{
    return !item.m_bInfoRead;
}
bool NeedsQuick(const CTLM_ThumbnailData& item)
{
    return !HasValidPicture(item) && !item.m_bQuickFailed;
}
bool NeedsFinal(const CTLM_ThumbnailData& item)
{
    return HasValidPicture(item) && !item.m_bFinalPicture && !item.m_bFinalFailed && item.m_FileType != ETFILETYPE_AVI;
}
// The picture held is as large as the whole image (a reader may give a small
// file at its own size, whatever the side asked): no larger one can come.
bool HasWholeImage(const CTLM_ThumbnailData& item)
{
    return item.m_Width > 0 && item.m_Height > 0 && LongSide(*item.m_pDib) >= std::max(item.m_Width, item.m_Height);
}
// An off-screen cell needs a larger picture only when its picture area does
// and the file has one.
bool NeedsLarger(const CTLM_ThumbnailData& item, int side)
{
    return NeedsFinal(item) && LongSide(*item.m_pDib) < std::max(side, 1) && !HasWholeImage(item);
}

// The whole image's size from a loaded picture's: a raw file's own columns
// and rows when its shooting information has them (the preview it carries may
// be smaller than the image), else the size the decoder gave.
void SetWholeImageSize(CTLM_ThumbnailData& item, int width, int height)
{
    if (item.m_FileType == ETFILETYPE_KVR && item.m_Exif.GetImageWidth() > 0 && item.m_Exif.GetImageHeight() > 0) {
        width = item.m_Exif.GetImageWidth();
        height = item.m_Exif.GetImageHeight();
    }
    if (width == 0 || height == 0)
        return;
    item.m_Width = width;
    item.m_Height = height;
}

} // namespace

bool BrowserItemNeedsLoading(const CTLM_ThumbnailData& item)
{
    return NeedsInfo(item) || NeedsQuick(item) || NeedsFinal(item);
}

// The loader's run: the steps the plan gives, each read afresh from the view.
class CTLM_ThumbnailWnd::LoaderRun {
public:
    explicit LoaderRun(CTLM_ThumbnailWnd* grid) : m_grid(grid) {}

    void Run()
    {
        while (m_grid->WaitWhilePaused() != kThumbLoaderStop) {
            if (!AwaitFreedPictures())
                continue;
            try {
                const Job job = NextJob();
                if (!job.item) {
                    if (m_infoRead > 0)
                        m_grid->LoaderSendItemLoaded(nullptr, kBrowserInfoComplete);
                    return;
                }
                Do(job);
            } catch (const ListChanged&) {
                // The next choice starts from the list as it is now.
            }
        }
    }

private:
    struct Job {
        CTLM_ThumbnailData* item = nullptr;
        BrowserLoadStep step;
    };

    // Thrown where the run takes the item lock after a stop was asked: the
    // items it holds may be gone.
    struct ListChanged {};

    void Do(const Job& job)
    {
        FTRACE("loader.step", "kind=%d index=%d", static_cast<int>(job.step.kind), job.step.index);
        switch (job.step.kind) {
        case BrowserLoadKind::Cell:
            LoadCell(job);
            break;
        case BrowserLoadKind::Final:
        case BrowserLoadKind::Area:
            LoadFinal(job);
            break;
        case BrowserLoadKind::Info:
            ReadInfo(job.item);
            break;
        case BrowserLoadKind::None:
            break;
        }
    }

    // The item lock through the grid's watched steps, for a scope. Taken for
    // the run's item, it throws ListChanged (holding nothing) when a stop was
    // asked since the run chose the item.
    class ItemsHold {
    public:
        explicit ItemsHold(CTLM_ThumbnailWnd* grid) : m_grid(grid) { m_grid->LoaderLockItems(); }
        explicit ItemsHold(const LoaderRun* run) : ItemsHold(run->m_grid)
        {
            if (m_grid->m_ListEpoch != run->m_epoch)
                throw ListChanged{}; // the lock is let go: the object was made
        }
        ~ItemsHold() { m_grid->LoaderUnlockItems(); }
        ItemsHold(const ItemsHold&) = delete;
        ItemsHold& operator=(const ItemsHold&) = delete;

    private:
        CTLM_ThumbnailWnd* m_grid;
    };

    // A loader step that throws (memory, a library's error) gives nothing:
    // the exception never leaves the thread, and no lock is left held. A
    // changed list is not the step's failure: the run chooses again.
    template <typename Load>
    static auto Guarded(Load load) -> decltype(load())
    {
        try {
            return load();
        } catch (const ListChanged&) {
            throw;
        } catch (...) {
            return {};
        }
    }

    // The pictures a run replaces or drops are freed by the window's thread
    // (it may be drawing them): while they weigh more than a quarter of the
    // budget, the run waits for it rather than loading more, so that a window
    // thread left without the processor (a busy machine) keeps them within
    // the budget too. False when the loader was stopped meanwhile.
    bool AwaitFreedPictures()
    {
        const std::uint64_t budget = m_grid->m_PictureBudget;
        const std::uint64_t allowed = budget / 4;
        if (budget == 0 || m_grid->m_RetiredBytes <= allowed)
            return true;
        m_grid->LoaderSendItemLoaded(nullptr, kBrowserFreePictures);
        return m_grid->WaitForRetiredPictures(allowed);
    }

    // ---- Choosing the next step (under the item lock) ----

    // A run that finds the list changed since its last choice knows nothing
    // of it: what it checked, what it planned, what the pictures weigh.
    void StartOverIfTheListChanged()
    {
        if (m_known && m_grid->m_ListEpoch == m_epoch)
            return;
        m_epoch = m_grid->m_ListEpoch;
        m_known = true;
        m_plan = BrowserLoadPlan();
        m_checked.clear();
        m_heldBytes = CountHeldBytes();
    }

    Job NextJob()
    {
        ItemsHold hold(m_grid);
        StartOverIfTheListChanged();
        m_view = m_grid->ReadLoaderView();
        const BrowserLoadStep step = m_plan.Next(m_view, [this](int index) { return NeedsOf(index); });
        if (step.kind == BrowserLoadKind::None)
            return {};
        return {m_grid->GetItem(step.index), step};
    }

    BrowserItemNeeds NeedsOf(int index) const
    {
        const CTLM_ThumbnailData* item = m_grid->GetItem(index);
        if (!item)
            return {};
        BrowserItemNeeds needs;
        needs.listed = true;
        needs.info = NeedsInfo(*item);
        needs.picture = NeedsQuick(*item);
        needs.final = NeedsFinal(*item);
        needs.checked = m_checked.count(item) > 0;
        needs.larger = needs.final && NeedsLarger(*item, m_view.side);
        needs.bytes = PictureBytes(item->m_pDib);
        return needs;
    }

    // ---- The steps ----

    void ReadInfo(CTLM_ThumbnailData* item)
    {
        FString path;
        {
            ItemsHold hold(this);
            path = item->m_Path;
        }
        CTLM_Exif record;
        Guarded([&] {
            m_grid->LoaderReadInfo(path, &record);
            return 0;
        });
        StoreInfo(item, record);
    }

    // A JPEG's information from the read that then gives its picture (kept
    // for it), so that the file is read once.
    void ReadInfoAndKeepRead(CTLM_ThumbnailData* item, const FString& path)
    {
        CTLM_Exif record;
        Guarded([&] {
            auto read = std::make_unique<PictureFileRead>(path);
            m_grid->LoaderReadInfoFrom(path, *read, &record);
            m_grid->KeepRead(path, std::move(read));
            return 0;
        });
        StoreInfo(item, record);
    }

    void StoreInfo(CTLM_ThumbnailData* item, const CTLM_Exif& record)
    {
        ItemsHold hold(this);
        item->m_Exif.CopyFrom(&record);
        item->m_bInfoRead = true;
        ++m_infoRead;
    }

    // False when the file is gone: the item then loses its picture.
    bool CheckExists(CTLM_ThumbnailData* item, const FString& path)
    {
        if (!m_checked.insert(item).second)
            return true;
        if (ReadFileAttributeWord(path) != -1)
            return true;
        ItemsHold hold(this);
        m_heldBytes -= std::min(m_heldBytes, PictureBytes(item->m_pDib));
        m_grid->ReplacePicture(item, nullptr);
        item->m_bFinalPicture = 0;
        return false;
    }

    // Whether the view a shown cell's step was chosen in still shows once it
    // has rested: a scroll that goes on passes through views whose cells it
    // need not load. False when it moved on (the next step is chosen in the
    // new one) or the loader is stopped. The cells around are served at
    // once: what is near one view of a scroll is near the next.
    bool AwaitRestingView(const Job& job) const
    {
        if (!job.step.shown)
            return true;
        for (;;) {
            if (m_grid->ReadLoaderState() == kThumbLoaderStop || m_grid->m_ViewGeneration.load() != m_view.generation)
                return false;
            const std::chrono::nanoseconds rest = m_grid->ViewRestLeft();
            if (rest <= std::chrono::nanoseconds::zero())
                return true;
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(rest, kRestPoll));
        }
    }

    // An item's first visit: its information, its file checked, its first
    // picture (a shown cell's quickest, an off-screen cell's of its area).
    void LoadCell(const Job& job)
    {
        if (!AwaitRestingView(job))
            return;
        CTLM_ThumbnailData* item = job.item;
        FString path;
        bool needsInfo = false;
        bool needsQuick = false;
        int type = 0;
        {
            ItemsHold hold(this);
            path = item->m_Path;
            needsInfo = NeedsInfo(*item);
            needsQuick = NeedsQuick(*item);
            type = item->m_FileType;
        }
        if (needsInfo && needsQuick && type == ETFILETYPE_JPEG)
            ReadInfoAndKeepRead(item, path);
        else if (needsInfo)
            ReadInfo(item);
        const bool redrawInfo = needsInfo && job.step.shown;
        if (!CheckExists(item, path)) {
            m_grid->TakeKeptRead(path);
            return;
        }
        int rotation = 0;
        {
            ItemsHold hold(this);
            needsQuick = NeedsQuick(*item);
            type = item->m_FileType;
            rotation = item->m_Exif.GetRotation();
        }
        if (!needsQuick) {
            m_grid->TakeKeptRead(path);
            // The cell shows the information that came.
            if (redrawInfo)
                m_grid->LoaderSendItemLoaded(item, 1);
            return;
        }
        CET_ExifData exif;
        // A file whose profile was already made needs no EXIF items to make it again.
        CET_ExifData* exifOut = type == ETFILETYPE_AVI || HasTempProfile(path) ? nullptr : &exif;
        // Taken before the file is read: a file replaced meanwhile is told by the next look.
        const FFileIdentity identity = FileIdentityOf(path);
        BrowserPicture loaded =
            Guarded([&] { return m_grid->LoaderLoadQuick(path, type, rotation, exifOut, job.step.side); });
        if (!loaded.picture) {
            {
                ItemsHold hold(this);
                item->m_bQuickFailed = true;
            }
            if (redrawInfo)
                m_grid->LoaderSendItemLoaded(item, 1);
            return;
        }
        if (type != ETFILETYPE_AVI)
            RememberProfile(path, exifOut);
        {
            ItemsHold hold(this);
            Store(item, std::move(loaded.picture));
            item->m_bFinalPicture = loaded.final ? 1 : 0;
            item->m_Width = item->m_Height = 0;
            SetWholeImageSize(*item, loaded.width, loaded.height);
            item->m_Identity = identity;
        }
        m_grid->LoaderSendItemLoaded(item, 1);
    }

    // A shown cell's final picture, or a cell around's when its first one
    // does not reach its area.
    void LoadFinal(const Job& job)
    {
        if (!AwaitRestingView(job))
            return;
        CTLM_ThumbnailData* item = job.item;
        FString path;
        int type = 0;
        {
            ItemsHold hold(this);
            path = item->m_Path;
            type = item->m_FileType;
        }
        if (!CheckExists(item, path))
            return;
        const int side = std::max(job.step.side, kBrowserFinalPictureSide);
        BrowserPicture loaded = Guarded([&] { return m_grid->LoaderLoadFinal(path, type, side); });
        {
            ItemsHold hold(this);
            if (!loaded.picture) {
                item->m_bFinalFailed = true;
                return;
            }
            if (!loaded.final && HasValidPicture(*item) && LongSide(*loaded.picture) <= LongSide(*item->m_pDib)) {
                // The file gives no larger picture: asking again would only read it again.
                item->m_bFinalFailed = true;
                return;
            }
            Store(item, std::move(loaded.picture));
            item->m_bFinalPicture = loaded.final ? 1 : 0;
            SetWholeImageSize(*item, loaded.width, loaded.height);
        }
        m_grid->LoaderSendItemLoaded(item, 1);
    }

    // ---- The budget (under the item lock) ----

    void Store(CTLM_ThumbnailData* item, std::unique_ptr<CET_Dib> picture)
    {
        const std::uint64_t added = PictureBytes(picture.get());
        m_heldBytes -= std::min(m_heldBytes, PictureBytes(item->m_pDib));
        m_grid->ReplacePicture(item, std::move(picture));
        m_heldBytes += added;
        if (m_heldBytes > m_grid->m_PictureBudget)
            DropFarthest();
    }

    std::uint64_t CountHeldBytes() const
    {
        std::uint64_t bytes = 0;
        for (int i = 0; i < m_grid->m_Items.GetCount(); ++i) {
            if (const CET_ThumbnailData* item = m_grid->m_Items.GetAt(i))
                bytes += PictureBytes(item->m_pDib);
        }
        return bytes;
    }

    // Drops the pictures farthest from the shown cells until the rest fit the
    // budget; the shown cells keep theirs. No more is dropped: the plan loads
    // the cells around only while the nearer pictures leave room for one
    // more, so what a larger margin dropped would be near enough to be loaded
    // again at once. The run reaches no farther than the nearest dropped
    // item until the view changes.
    void DropFarthest()
    {
        struct Held {
            long long rank;
            CET_ThumbnailData* item;
            std::uint64_t bytes;
        };
        std::vector<Held> held;
        std::uint64_t total = 0;
        for (int i = 0; i < m_grid->m_Items.GetCount(); ++i) {
            CET_ThumbnailData* item = m_grid->m_Items.GetAt(i);
            if (!item || !item->m_pDib)
                continue;
            const std::uint64_t bytes = PictureBytes(item->m_pDib);
            total += bytes;
            const long long rank = BrowserLoadPlan::RankOf(i, m_view.first, m_view.count);
            if (rank >= m_view.count)
                held.push_back({rank, item, bytes});
        }
        const std::uint64_t budget = m_grid->m_PictureBudget;
        if (total > budget) {
            std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.rank > b.rank; });
            for (const Held& victim : held) {
                if (total <= budget)
                    break;
                m_grid->ReplacePicture(victim.item, nullptr);
                victim.item->m_bFinalPicture = 0;
                total -= victim.bytes;
                m_plan.LimitReach(victim.rank);
            }
        }
        m_heldBytes = total;
    }

    CTLM_ThumbnailWnd* m_grid;
    unsigned m_epoch = 0; // the list's epoch the run knows
    bool m_known = false;
    BrowserLoadPlan m_plan;
    BrowserLoadView m_view;
    std::uint64_t m_heldBytes = 0;
    int m_infoRead = 0;
    // Items whose file was found in this run.
    std::unordered_set<const CET_ThumbnailData*> m_checked;
};

// ---- The grid's loader steps ----

void CTLM_ThumbnailWnd::LoaderReadInfo(const FString& path, CTLM_Exif* record)
{
    if (CLumitraApp* app = GetLumitraApp()) {
        app->GetExif(path, record);
        return;
    }
    const std::unique_ptr<CTLM_Exif> read = CTLM_Exif::Create(path);
    record->CopyFrom(read.get());
}

bool CTLM_ThumbnailWnd::ReadInfoWithoutWaiting(const FString& path, CTLM_Exif* record)
{
    if (CLumitraApp* app = GetLumitraApp())
        return app->TryGetExif(path, record) != FALSE;
    const std::unique_ptr<CTLM_Exif> read = CTLM_Exif::TryCreate(path);
    if (!read)
        return false;
    record->CopyFrom(read.get());
    return true;
}

void CTLM_ThumbnailWnd::LoaderReadInfoFrom(const FString& path, const PictureFileRead& read, CTLM_Exif* record)
{
    if (CLumitraApp* app = GetLumitraApp()) {
        app->GetExif(path, read, record);
        return;
    }
    const std::unique_ptr<CTLM_Exif> made = CTLM_Exif::CreateFrom(path, read);
    record->CopyFrom(made.get());
}

std::unique_ptr<CET_Dib> CTLM_ThumbnailWnd::LoaderDevelop(const FString& path, int mode, CET_ExifData* exif,
                                                          int size[2])
{
    const KVREngineLockScope engine;
    if (!engine.IsLocked())
        return nullptr;
    return std::unique_ptr<CET_Dib>(
        KVR_DevelopFileToBitmap(path.GetText(), mode, 1, nullptr, nullptr, nullptr, exif, size));
}

namespace {

// At most this many reads are kept between a shown cell's quick picture and
// its final one (a screenful of small cells may show hundreds).
constexpr std::size_t kKeptReads = 64;

BrowserPicture PictureOf(CET_Dib* picture, const PictureFileRead& read, bool final)
{
    BrowserPicture loaded;
    loaded.picture.reset(picture);
    const SIZE size = read.GetOrientedSize();
    loaded.width = size.cx;
    loaded.height = size.cy;
    loaded.final = final;
    return loaded;
}

} // namespace

BrowserPicture CTLM_ThumbnailWnd::LoaderLoadQuick(const FString& path, int type, int rotation, CET_ExifData* exif,
                                                  int side)
{
    if (type == ETFILETYPE_AVI)
        return LoadMovieFrame(path, this);
    if (type == ETFILETYPE_KVR) {
        BrowserPicture loaded;
        int size[2] = {0, 0};
        loaded.picture.reset(KVR_LoadEmbeddedImageToBitmap(path.GetText(), kEmbeddedThumbnail, exif, size, rotation));
        if (!loaded.picture)
            loaded.picture = LoaderDevelop(path, kDevelopQuick, exif, size);
        loaded.width = size[0];
        loaded.height = size[1];
        return loaded;
    }
    // The read that gave the file's information, when it did.
    std::unique_ptr<PictureFileRead> read = TakeKeptRead(path);
    if (!read)
        read = std::make_unique<PictureFileRead>(path);
    if (!read->IsReadable())
        return {};
    if (exif) {
        *exif = read->GetItems();
        const SIZE size = read->GetOrientedSize();
        exif->SetImageSize(size.cx, size.cy);
    }
    if (side <= 0) {
        // A shown cell: its EXIF thumbnail now and its final picture from the
        // same read later; without one, one decode gives the final picture now.
        if (CET_Dib* thumbnail = read->NewThumbnail(0)) {
            BrowserPicture loaded = PictureOf(thumbnail, *read, false);
            KeepRead(path, std::move(read));
            return loaded;
        }
        return PictureOf(read->NewPicture(kBrowserFinalPictureSide), *read, true);
    }
    // A cell around: the EXIF thumbnail that reaches its area, else the one
    // decode of the file, for the final picture.
    if (CET_Dib* thumbnail = read->NewThumbnail(side))
        return PictureOf(thumbnail, *read, side >= kBrowserFinalPictureSide);
    const int finalSide = std::max(side, kBrowserFinalPictureSide);
    if (CET_Dib* picture = read->NewPicture(finalSide))
        return PictureOf(picture, *read, true);
    // A file that cannot be decoded whole may still carry a smaller thumbnail.
    return PictureOf(read->NewThumbnail(0), *read, false);
}

BrowserPicture CTLM_ThumbnailWnd::LoaderLoadFinal(const FString& path, int type, int side)
{
    if (type == ETFILETYPE_KVR) {
        BrowserPicture loaded;
        int size[2] = {0, 0};
        loaded.picture.reset(KVR_LoadEmbeddedImageToBitmap(path.GetText(), kEmbeddedPreview, nullptr, size, 0));
        if (!loaded.picture)
            loaded.picture = LoaderDevelop(path, kDevelopFinal, nullptr, size);
        loaded.width = size[0];
        loaded.height = size[1];
        loaded.final = true;
        return loaded;
    }
    // The long side fitted into the side, the proportions the file's own.
    std::unique_ptr<PictureFileRead> read = TakeKeptRead(path);
    if (!read)
        read = std::make_unique<PictureFileRead>(path);
    if (!read->IsReadable())
        return {};
    return PictureOf(read->NewPicture(std::max(side, 1)), *read, side >= kBrowserFinalPictureSide);
}

std::unique_ptr<PictureFileRead> CTLM_ThumbnailWnd::TakeKeptRead(const FString& path)
{
    for (auto kept = m_KeptReads.begin(); kept != m_KeptReads.end(); ++kept) {
        if (kept->first == path) {
            std::unique_ptr<PictureFileRead> read = std::move(kept->second);
            m_KeptReads.erase(kept);
            return read;
        }
    }
    return nullptr;
}

void CTLM_ThumbnailWnd::KeepRead(const FString& path, std::unique_ptr<PictureFileRead> read)
{
    TakeKeptRead(path);
    if (m_KeptReads.size() >= kKeptReads)
        m_KeptReads.erase(m_KeptReads.begin());
    m_KeptReads.emplace_back(path, std::move(read));
}

BrowserLoadView CTLM_ThumbnailWnd::ReadLoaderView() const
{
    BrowserLoadView view;
    view.generation = m_ViewGeneration.load();
    view.first = m_ViewFirst.load();
    view.count = m_ViewCount.load();
    view.side = m_ViewPictureSide.load();
    view.byDate = m_ViewByDate.load();
    view.total = m_Items.GetCount();
    view.budget = m_PictureBudget.load();
    return view;
}

UINT BrowserThumbnailLoaderThread(LPVOID param)
{
    std::unique_ptr<CET_ThumbLoadParam> block(static_cast<CET_ThumbLoadParam*>(param));
    if (!block)
        return 0;
    // Only the browser grid starts this procedure; it ends before the grid goes (EndLoader).
    auto* grid = static_cast<CTLM_ThumbnailWnd*>(block->owner);
    const std::shared_ptr<CTLM_ThumbnailWnd::LoaderThreads> threads = grid->m_pLoaderThreads;
    block->items.RemoveAll(FALSE);
    block.reset();
    // Each run follows the window's own list (under the item lock), which the
    // window changes only under that lock, having asked the loader to stop.
    do {
        CTLM_ThumbnailWnd::LoaderRun(grid).Run();
        // A read kept for a final picture the run did not come to is read
        // again by the next run: the file may change meanwhile.
        grid->m_KeptReads.clear();
    } while (grid->LoaderGoesOn());
    grid->LoaderSendItemLoaded(nullptr, 0);
    // The last touch of the grid is done: EndLoader may let it go.
    const std::lock_guard<std::mutex> lock(threads->mutex);
    --threads->running;
    threads->changed.notify_all();
    return 0;
}
