/*
 * Lists the picture files of a folder as a grid of cells on top of CET_ThumbnailWnd. It keeps only
 * the four known file types and, by format and by marked or locked state, those the filters allow,
 * in an order chosen by sort key with a logical name comparison as the tie-break. Items live in
 * m_Items and are read and changed under the item lock, which drawing, the loader and the window's
 * handlers share. Slow reads of files and shooting information run outside that lock, and results
 * are stored only after checking that the item is still there. A background loader is started by
 * StartLoader and stopped by StopLoader or EndLoader. It learns the shown cells from the view
 * values PublishView writes and reports back by posting WM_THUMB_ITEMLOADED, which
 * OnBrowserItemLoaded handles. Methods that replace item data stop the loader first and restart it
 * afterwards.
 */
#include "shell/browser/CTLM_ThumbnailWnd.h"

#include "shell/app/AppMessages.h"
#include "shell/app/CLumitraApp.h"
#include "shell/facade/ShootingNames.h"
#include "toolkit/controls/ControlParts.h"
#include "toolkit/pictures/CET_Calc.h"
#include "toolkit/pictures/CET_PictCalc.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/FileOperations.h"

#include "foundation/FCache.h"
#include "foundation/FPath.h"
#include "foundation/FTrace.h"
#include "platform/afx/AfxMenu.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <unordered_set>

BEGIN_MESSAGE_MAP(CTLM_ThumbnailWnd, CET_ThumbnailWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_NCCALCSIZE()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_MESSAGE(WM_THUMB_ITEMLOADED, OnBrowserItemLoaded)
END_MESSAGE_MAP()

namespace {

// How long a view the user scrolled to rests before the loader reads for its
// cells: longer than the steps of a scroll that goes on (a dragged thumb's, a
// held key's repeat, a turned wheel's), short beside the read of a camera's
// picture.
constexpr std::chrono::milliseconds kViewRest{60};

constexpr COLORREF kGridBackground = RGB(222, 222, 222);
constexpr COLORREF kCellBackground = RGB(255, 255, 255);
constexpr COLORREF kInfoBackground = RGB(178, 178, 207);
constexpr COLORREF kSelectionFrame = RGB(255, 204, 0);
// The badge size serves both the blit beside the picture and the centring in a cell without one.
constexpr int kBadgeWidth = 22;
constexpr int kBadgeHeight = 9;
constexpr int kIconSide = 16;
constexpr int kIconStep = 20;
// Badges, icons and captions need this much room above the picture.
constexpr int kDecoratedPictureTop = 15;

constexpr int kBadgeIds[4] = {230, 231, 232, 289}; // raw, JPEG, TIFF, AVI movie
constexpr int kMarkIconId = 233;
constexpr int kLockIconId = 235;
// The framework's edit commands.
constexpr UINT kEditCopyCommand = 57634;
constexpr UINT kEditCutCommand = 57635;
constexpr UINT kEditPasteCommand = 57637;

// The wait cursor for a scope.
class WaitCursor {
public:
    // The cursor in place before is restored on leaving the scope; copying is deleted so it is
    // restored exactly once.
    WaitCursor() : m_previous(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { ::SetCursor(m_previous); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR m_previous;
};

FString AppText(int id)
{
    FString text;
    // Without an application object the text stays empty, and so do captions and menu entries
    // built from it.
    if (CLumitraApp* app = GetLumitraApp())
        app->GetString(id, text);
    return text;
}

// Raw files first, then JPEG, TIFF and AVI movies.
int TypeRank(int type)
{
    switch (type) {
    case ETFILETYPE_KVR:
        return 0;
    case ETFILETYPE_JPEG:
        return 1;
    case ETFILETYPE_TIFF:
        return 2;
    case ETFILETYPE_AVI:
        return 3;
    default:
        return 4;
    }
}

template <typename T>
int ThreeWay(T a, T b)
{
    // Compares instead of subtracting, so unsigned sizes and times give -1, 0 or 1 without
    // wrapping.
    return a < b ? -1 : a > b ? 1 : 0;
}

// The image cache's limit, which the grid's pictures keep to as well.
std::uint64_t DefaultPictureBudget()
{
    // Used when there is no global cache or it reports a zero limit.
    constexpr std::uint64_t kFallback = 0x20800000;
    FICache* cache = GetGlobalCache();
    const std::uint64_t limit = cache ? cache->GetSizeLimit() : 0;
    return limit > 0 ? limit : kFallback;
}

// Empty for a text the file does not carry (" ") or an empty one.
bool IsMissing(const FString& value)
{
    return value.GetLength() == 0 || value == " ";
}

// The text id of the name the value equals (case ignored); 0 when none.
template <class Name, std::size_t N>
int TextIdOf(const FString& value, const Name (&names)[N])
{
    const Name* name = FindShootingName(value.View(), names);
    return name ? name->textId : 0;
}

bool IsCellVisible(const CRect& cell, const CRect& client)
{
    // Any overlap counts, so a partly scrolled-in cell is treated as visible.
    CRect overlap;
    return overlap.IntersectRect(&cell, &client) != FALSE;
}

} // namespace

// ---- Layouts, filters and the comparison ------------------------------------------------

ThumbGridLayout BrowserThumbLayout(int sizeIndex)
{
    // s grows by 10 per size step, clamped into the size range. Small sizes get a square cell with
    // the picture 2 pixels in and no caption; larger ones get a taller cell with room above the
    // picture and a caption strip below it. Index 2 gives s 20: cell 76 by 76, picture
    // (2,2,72,72). Index 6, where the count allows, gives s 60: cell 124 by 143, picture
    // (6,15,116,125), caption (6,127,116,141).
    const int s = 10 * std::clamp(sizeIndex, 0, kThumbSizeCount - 1);
    ThumbGridLayout layout{CSize(0, 0), CSize(10, 10), CPoint(6, 8), CRect(), CRect(0, 0, 0, 0)};
    if (sizeIndex <= 4) {
        layout.cell = CSize(s + 56, s + 56);
        layout.picture = CRect(2, 2, s + 52, s + 52);
    } else {
        layout.cell = CSize(s + 64, s + 83);
        layout.picture = CRect(6, 15, s + 56, s + 65);
        layout.caption = CRect(6, s + 67, s + 56, s + 81);
    }
    return layout;
}

ThumbGridLayout BrowserInfoViewLayout()
{
    // Picture and caption match the larger thumbnail layout with s 60; the 240-pixel width leaves
    // the right part of the cell for DrawItem's info panel, which starts 6 pixels past the
    // picture.
    return {CSize(240, 143), CSize(10, 10), CPoint(6, 8), CRect(6, 15, 116, 125), CRect(6, 127, 116, 141)};
}

bool FormatFilterKeeps(int filter, int fileType)
{
    switch (filter) {
    case kFormatFilterRaw:
        return fileType == ETFILETYPE_KVR;
    case kFormatFilterJpeg:
        return fileType == ETFILETYPE_JPEG;
    case kFormatFilterTiff:
        return fileType == ETFILETYPE_TIFF;
    case kFormatFilterStills:
        return fileType == ETFILETYPE_KVR || fileType == ETFILETYPE_JPEG || fileType == ETFILETYPE_TIFF;
    default:
        // Any other filter value keeps every type, movies included.
        return true;
    }
}

bool StateFilterKeeps(int filter, bool marked, bool locked)
{
    switch (filter) {
    case kStateFilterMarked:
        return marked;
    case kStateFilterUnmarked:
        return !marked;
    case kStateFilterLocked:
        return locked;
    case kStateFilterUnlocked:
        return !locked;
    default:
        // Any other state filter keeps every item.
        return true;
    }
}

int CompareNamesLogical(const FString& a, const FString& b)
{
    const std::u16string_view x = a.View();
    const std::u16string_view y = b.View();
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    // Walks both names together: letters compare after towlower, and runs of digits compare as
    // numbers. "img9" against "img10": the runs "9" and "10" differ in length, so "img9" comes
    // first. "a007" against "a7": the zeros are skipped, the runs "7" and "7" are equal, and the
    // names compare equal.
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            // Numbers compare by value: leading zeros aside, the longer run is larger.
            while (i < x.size() && x[i] == u'0')
                ++i;
            while (j < y.size() && y[j] == u'0')
                ++j;
            std::size_t endX = i;
            std::size_t endY = j;
            while (endX < x.size() && isDigit(x[endX]))
                ++endX;
            while (endY < y.size() && isDigit(y[endY]))
                ++endY;
            if (endX - i != endY - j)
                return endX - i < endY - j ? -1 : 1;
            // Runs of equal length without leading zeros order by their characters exactly as by
            // value.
            if (const int order = x.substr(i, endX - i).compare(y.substr(j, endY - j)); order != 0)
                return order < 0 ? -1 : 1;
            i = endX;
            j = endY;
            continue;
        }
        const auto lowerX = static_cast<wint_t>(std::towlower(static_cast<wint_t>(x[i])));
        const auto lowerY = static_cast<wint_t>(std::towlower(static_cast<wint_t>(y[j])));
        if (lowerX != lowerY)
            return lowerX < lowerY ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the one with characters left is larger: "abc" comes
    // before "abcd".
    return ThreeWay(x.size() - i, y.size() - j);
}

int CompareBrowserItems(int key, const CET_ThumbnailData& a, const CET_ThumbnailData& b)
{
    // Items that are not CTLM_ThumbnailData count as size 0 and capture time 0.
    const auto* bx = dynamic_cast<const CTLM_ThumbnailData*>(&a);
    const auto* by = dynamic_cast<const CTLM_ThumbnailData*>(&b);
    int order = 0;
    switch (key) {
    case kBrowserSortType:
        order = ThreeWay(TypeRank(a.m_FileType), TypeRank(b.m_FileType));
        break;
    case kBrowserSortSize:
        order = ThreeWay<std::uint64_t>(bx ? bx->m_FileSize : 0, by ? by->m_FileSize : 0);
        break;
    case kBrowserSortDate:
        // The capture times themselves: their texts follow the user's locale
        // and do not sort ("10/1/2024" before "9/30/2024").
        order = ThreeWay<std::uint32_t>(bx ? bx->m_Exif.GetCaptureTime() : 0, by ? by->m_Exif.GetCaptureTime() : 0);
        break;
    default:
        break;
    }
    // Equal keys, and any unknown key, fall back to the logical name order.
    if (order == 0)
        order = CompareNamesLogical(a.m_FileName, b.m_FileName);
    return order;
}

// ---- Construction and set-up --------------------------------------------------------------

CTLM_ThumbnailWnd::CTLM_ThumbnailWnd() : m_PictureBudget(DefaultPictureBudget()) {}

CTLM_ThumbnailWnd::~CTLM_ThumbnailWnd()
{
    // The loader reaches this object's hooks: it must end first.
    EndLoader();
    for (HBITMAP& badge : m_hBadges) {
        if (badge)
            ::DeleteObject(badge);
        badge = nullptr;
    }
    if (m_hLockIcon)
        ::DestroyIcon(m_hLockIcon);
    if (m_hMarkIcon)
        ::DestroyIcon(m_hMarkIcon);
}

void CTLM_ThumbnailWnd::Initialize()
{
    Init();
    // Only missing handles are loaded, so calling Initialize again loads nothing twice.
    for (int i = 0; i < 4; ++i) {
        if (!m_hBadges[i])
            m_hBadges[i] = ::LoadBitmapW(nullptr, MAKEINTRESOURCEW(kBadgeIds[i]));
    }
    if (!m_hLockIcon)
        m_hLockIcon = LoadIconResource(kLockIconId, kIconSide, kIconSide);
    if (!m_hMarkIcon)
        m_hMarkIcon = LoadIconResource(kMarkIconId, kIconSide, kIconSide);
    // The texts BuildInfoText puts around values are read once here.
    m_sAperturePrefix = AppText(kApertureTextId);
    m_sShutterSuffix = AppText(kShutterUnitTextId);
    m_sBulbText = AppText(kBulbTextId);
}

void CTLM_ThumbnailWnd::SetThumbSize(int index)
{
    const ThumbGridLayout layout = BrowserThumbLayout(index);
    // m_bInfoView decides whether DrawItem adds the info panel and where the badge's right edge
    // lies.
    m_bInfoView = FALSE;
    SetLayout(layout.cell.cx, layout.cell.cy, layout.gap.cx, layout.gap.cy, layout.margin.x, layout.margin.y,
              layout.picture.left, layout.picture.top, layout.picture.right, layout.picture.bottom, layout.caption.left,
              layout.caption.top, layout.caption.right, layout.caption.bottom);
}

void CTLM_ThumbnailWnd::SetInfoView()
{
    const ThumbGridLayout layout = BrowserInfoViewLayout();
    m_bInfoView = TRUE;
    SetLayout(layout.cell.cx, layout.cell.cy, layout.gap.cx, layout.gap.cy, layout.margin.x, layout.margin.y,
              layout.picture.left, layout.picture.top, layout.picture.right, layout.picture.bottom, layout.caption.left,
              layout.caption.top, layout.caption.right, layout.caption.bottom);
}

void CTLM_ThumbnailWnd::SetCaptionStyle(int textId)
{
    CLumitraApp* app = GetLumitraApp();
    if (!app)
        return;
    FString text;
    CFont* font = nullptr;
    COLORREF colour = 0;
    // When the lookup fails, the earlier font and colour stay.
    if (app->GetString(textId, text, &font, &colour)) {
        m_pCaptionFont = font;
        m_CaptionColor = colour;
    }
}

int CTLM_ThumbnailWnd::SetFormatFilter(int filter)
{
    // Returns 1 only when the filter changed; the listed items are not filtered again here.
    if (filter == m_nFormatFilter)
        return 0;
    m_nFormatFilter = filter;
    return 1;
}

int CTLM_ThumbnailWnd::SetStateFilter(int filter)
{
    if (filter == m_nStateFilter)
        return 0;
    m_nStateFilter = filter;
    return 1;
}

void CTLM_ThumbnailWnd::SetSortKey(int key)
{
    if (key == m_nSortKey)
        return;
    m_nSortKey = key;
    SortItems();
}

void CTLM_ThumbnailWnd::ToggleSortOrder()
{
    m_bSortInvert = !m_bSortInvert;
    SortItems();
}

void CTLM_ThumbnailWnd::SortItems()
{
    // The anchor is held by path, since sorting moves it to another index.
    const FString anchor = AnchorPath();
    {
        ItemsLock hold(*this);
        const auto byKey = [key = m_nSortKey](const CET_ThumbnailData& a, const CET_ThumbnailData& b) {
            return CompareBrowserItems(key, a, b);
        };
        m_Items.Sort(byKey, !m_bSortInvert);
    }
    PutAnchorOn(anchor);
    // true forces publishing even with the same first cell and count, since the items shown there
    // are now others.
    PublishView(true);
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

CTLM_ThumbnailData* CTLM_ThumbnailWnd::GetItem(int index) const
{
    // dynamic_cast gives null both for a null entry and for one of another type.
    return dynamic_cast<CTLM_ThumbnailData*>(m_Items.GetAt(index));
}

std::optional<FFileIdentity> CTLM_ThumbnailWnd::GetListedIdentity(const FString& path)
{
    ItemsLock hold(*this);
    for (int i = 0; i < m_Items.GetCount(); ++i) {
        // The first item whose path matches exactly.
        if (const CET_ThumbnailData* item = m_Items.GetAt(i); item && item->m_Path == path)
            return item->m_Identity;
    }
    return std::nullopt;
}

int CTLM_ThumbnailWnd::ListAgainKeepingSelection()
{
    // The paths of all listed items and of the selected ones, plus the file identities of the
    // selected, are recorded before SetFolder lists the folder again.
    std::unordered_set<std::u16string> listedNames;
    std::unordered_set<std::u16string> selectedNames;
    std::vector<FFileIdentity> selectedFiles;
    {
        ItemsLock hold(*this);
        for (int i = 0; i < m_Items.GetCount(); ++i) {
            const CET_ThumbnailData* item = m_Items.GetAt(i);
            if (!item)
                continue;
            listedNames.emplace(item->m_Path.View());
            if (!item->m_bSelected)
                continue;
            selectedNames.emplace(item->m_Path.View());
            if (item->m_Identity.IsKnown())
                selectedFiles.push_back(item->m_Identity);
        }
    }
    const FString anchor = AnchorPath();
    SetFolder(m_FolderPath);
    PutAnchorOn(anchor);
    // A file renamed meanwhile shows under a name not listed before, and keeps
    // its place on the disk, its size and its time.
    const auto wasSelected = [&](const CET_ThumbnailData& item) {
        const std::u16string name(item.m_Path.View());
        if (selectedNames.count(name) > 0)
            return true;
        return listedNames.count(name) == 0 && item.m_Identity.IsKnown() &&
               std::find(selectedFiles.begin(), selectedFiles.end(), item.m_Identity) != selectedFiles.end();
    };
    // Example: "a.jpg" was selected and renamed to "b.jpg" meanwhile; "b.jpg" was not listed
    // before and has a selected file's identity, so it is selected again. A file listed before
    // under the same name is selected only if that name was.
    int kept = 0;
    ItemsLock hold(*this);
    for (int i = 0; i < m_Items.GetCount(); ++i) {
        if (CET_ThumbnailData* item = m_Items.GetAt(i)) {
            item->m_bSelected = wasSelected(*item) ? 1 : 0;
            kept += item->m_bSelected;
        }
    }
    // The number of items selected after the new listing.
    return kept;
}

// ---- Listing -------------------------------------------------------------------------------

CTLM_ThumbnailData* CTLM_ThumbnailWnd::MakeItem(const FString& path)
{
    const int attributes = ReadFileAttributeWord(path);
    if (attributes == -1 || (attributes & 0x10))
        return nullptr;
    const emETFILETYPE type = GetFileType(path);
    if (type != ETFILETYPE_AVI && type != ETFILETYPE_JPEG && type != ETFILETYPE_TIFF && type != ETFILETYPE_KVR) {
        return nullptr;
    }
    // The caller owns the new item: ListFiles either adds it to m_Items or deletes it.
    auto* item = new CTLM_ThumbnailData;
    item->m_Path = path;
    item->m_FileName = GetFileNamePart(path);
    item->m_Attributes = attributes;
    item->m_FileType = type;
    // The file the item's size and shooting information are read from.
    item->m_Identity = FileIdentityOf(path);
    // The size comes from the identity read at listing time.
    item->m_FileSize = item->m_Identity.m_Size;
    return item;
}

CET_ThumbnailData* CTLM_ThumbnailWnd::CreateItem(const FString& path)
{
    CTLM_ThumbnailData* item = MakeItem(path);
    // m_bInfoRead stays false when the information could not be read without waiting; the loader
    // supplies it later.
    if (item)
        item->m_bInfoRead = ReadInfoWithoutWaiting(path, &item->m_Exif);
    return item;
}

void CTLM_ThumbnailWnd::ReadInfoOf(int first, int last)
{
    // Each step copies the path under the item lock and reads the information without it. The
    // result is stored only if index i still holds the same path, since the list may change while
    // the lock is free.
    for (int i = std::max(first, 0); i <= last; ++i) {
        FString path;
        {
            ItemsLock hold(*this);
            const CTLM_ThumbnailData* item = GetItem(i);
            // Items gone or already read are skipped.
            if (!item || item->m_bInfoRead)
                continue;
            path = item->m_Path;
        }
        CTLM_Exif record;
        if (!ReadInfoWithoutWaiting(path, &record))
            return; // a development holds the engine: the loader reads the rest
        ItemsLock hold(*this);
        if (CTLM_ThumbnailData* item = GetItem(i); item && item->m_Path == path) {
            item->m_Exif.CopyFrom(&record);
            item->m_bInfoRead = true;
        }
    }
}

namespace {

// A flag set for a scope.
class ListingScope {
public:
    // Sets the flag for the scope's life; while m_bListing is true, LoadWhatTheShownCellsLack and
    // the end-of-thread handler start no loader.
    explicit ListingScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ListingScope() { m_flag = false; }
    ListingScope(const ListingScope&) = delete;
    ListingScope& operator=(const ListingScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

int CTLM_ThumbnailWnd::AddFiles(const FArray<FString>* paths, BOOL sort)
{
    WaitCursor wait;
    int kept = 0;
    // The shooting information is read here only when the state filter needs
    // it; otherwise the first screenful's is read before the window shows
    // it and the rest's by the loader, so that a large folder shows at once.
    // Here it is read only as far as it can be without waiting: while a
    // development holds the engine, the loader reads it and the cells show
    // it as it comes.
    const bool filtered = m_nStateFilter != kStateFilterAll;
    {
        const ListingScope listing(m_bListing);
        // Inside the scope, RecalcLayout's PublishView starts no loader; ReadInfoOf then reads for
        // the cells the new layout shows.
        kept = ListFiles(paths, filtered);
        if (sort)
            SortItems();
        if (kept > 0) {
            RecalcLayout();
            ReadInfoOf(m_FirstVisible, m_FirstVisible + CountShownCells() - 1);
        }
    }
    // The loader starts only after the scope has cleared m_bListing, and only when something was
    // listed.
    if (kept > 0)
        StartLoader();
    return kept;
}

int CTLM_ThumbnailWnd::ListFiles(const FArray<FString>* paths, bool filtered)
{
    int kept = 0;
    for (int i = 0; paths && i < paths->GetCount(); ++i) {
        const FString& path = (*paths)[i];
        // The format filter runs on the path's type before any item is made, so rejected files are
        // never read.
        if (!FormatFilterKeeps(m_nFormatFilter, GetFileType(path)))
            continue;
        CET_ThumbnailData* made = filtered ? CreateItem(path) : MakeItem(path);
        auto* item = dynamic_cast<CTLM_ThumbnailData*>(made);
        if (!item) {
            if (made)
                made->Delete();
            continue;
        }
        // Once set, the flag stays until ApplyStateFilterToLateInfo has filtered the items whose
        // information came later.
        m_bFilterAwaitsInfo = m_bFilterAwaitsInfo || (filtered && !item->m_bInfoRead);
        // An item whose information could not be read yet is kept; the state filter reaches it
        // when the loader has read all.
        if (filtered && item->m_bInfoRead && !StateFilterKeeps(m_nStateFilter, item->IsMarked(), item->IsLocked())) {
            item->Reset();
            item->Delete();
            continue;
        }
        // The item lock is taken per item, so drawing and the loader are not held off for the
        // whole listing.
        ItemsLock hold(*this);
        m_Items.Add(item);
        ++kept;
    }
    return kept;
}

void CTLM_ThumbnailWnd::MakeFreshItems(const FArray<FString>* paths, std::vector<CTLM_ThumbnailData*>* fresh)
{
    for (int i = 0; i < paths->GetCount(); ++i) {
        // One entry per path, null where no item could be made, so fresh[p] always belongs to
        // (*paths)[p].
        fresh->push_back(dynamic_cast<CTLM_ThumbnailData*>(CreateItem((*paths)[i])));
    }
}

namespace {

void DeleteFreshItems(std::vector<CTLM_ThumbnailData*>* fresh)
{
    for (CTLM_ThumbnailData* item : *fresh) {
        if (item)
            item->Delete();
    }
    // Leaves the vector empty, so the deleted pointers cannot be reached through it.
    fresh->clear();
}

// Path, name, attributes, type, size, shooting information and the file they
// were read from, of the fresh item.
void TakeFileFields(CTLM_ThumbnailData* item, const CTLM_ThumbnailData& fresh)
{
    item->m_Identity = fresh.m_Identity;
    item->m_Path = fresh.m_Path;
    item->m_FileName = fresh.m_FileName;
    item->m_Attributes = fresh.m_Attributes;
    item->m_FileType = fresh.m_FileType;
    item->m_FileSize = fresh.m_FileSize;
    item->m_Exif.CopyFrom(&fresh.m_Exif);
    item->m_bInfoRead = fresh.m_bInfoRead;
}

} // namespace

int CTLM_ThumbnailWnd::UpdateItems(const FArray<FString>* paths)
{
    if (!paths)
        return 0;
    WaitCursor wait;
    // The loader is stopped before items change; at the end it restarts only if shown cells lack
    // something.
    StopLoader();
    // Reading the shooting information may take the engine lock: never under the item lock.
    std::vector<CTLM_ThumbnailData*> fresh;
    MakeFreshItems(paths, &fresh);
    int updated = 0;
    bool visible = false;
    CRect client;
    if (GetSafeHwnd())
        GetClientRect(client);
    {
        ItemsLock hold(*this);
        for (int p = 0; p < paths->GetCount(); ++p) {
            if (!fresh[p])
                continue;
            for (int i = 0; i < m_Items.GetCount(); ++i) {
                auto* item = GetItem(i);
                // Only the first item with the path is updated.
                if (!item || item->m_Path != (*paths)[p])
                    continue;
                // The picture and what describes it stay; only the file's data is new.
                CET_Dib* picture = std::exchange(item->m_pDib, nullptr);
                const int final = item->m_bFinalPicture;
                const int selected = item->m_bSelected;
                const int width = item->m_Width;
                const int height = item->m_Height;
                const FFileIdentity identity = item->m_Identity;
                item->CopyFrom(fresh[p]);
                item->m_pDib = picture;
                item->m_bFinalPicture = final;
                item->m_bSelected = selected;
                item->m_Width = width;
                item->m_Height = height;
                item->m_Identity = identity; // what the picture and the size were read from
                ++updated;
                // Without a window the client rectangle is empty, so no cell counts as visible and
                // nothing is redrawn.
                visible = visible || IsCellVisible(GetItemOrigin(i), client);
                break;
            }
        }
    }
    DeleteFreshItems(&fresh);
    if (visible)
        RedrawAll();
    // Information that could not be read without waiting comes from the loader.
    LoadWhatTheShownCellsLack();
    return updated;
}

int CTLM_ThumbnailWnd::RefreshItems(const FArray<FString>* paths)
{
    // Without paths the whole folder is listed again.
    if (!paths)
        return SetFolder(m_FolderPath);
    WaitCursor wait;
    StopLoader();
    std::vector<CTLM_ThumbnailData*> fresh;
    MakeFreshItems(paths, &fresh);
    int refreshed = 0;
    {
        ItemsLock hold(*this);
        for (int p = 0; p < paths->GetCount(); ++p) {
            if (!fresh[p])
                continue;
            for (int i = 0; i < m_Items.GetCount(); ++i) {
                auto* item = GetItem(i);
                if (!item || item->m_Path != (*paths)[p])
                    continue;
                // Every item with the path is cleared and given the file's fresh fields; the
                // restarted loader then reads its picture again.
                item->Reset();
                TakeFileFields(item, *fresh[p]);
                ++refreshed;
            }
        }
    }
    DeleteFreshItems(&fresh);
    if (refreshed > 0)
        StartLoader();
    return refreshed;
}

int CTLM_ThumbnailWnd::RotateItems(const FArray<FString>* paths, BOOL clockwise, BOOL notify)
{
    if (!paths)
        return SetFolder(m_FolderPath);
    StopLoader();
    std::vector<CTLM_ThumbnailData*> fresh;
    MakeFreshItems(paths, &fresh);
    std::vector<CTLM_ThumbnailData*> turned;
    int found = 0;
    {
        ItemsLock hold(*this);
        for (int p = 0; p < paths->GetCount(); ++p) {
            for (int i = 0; i < m_Items.GetCount(); ++i) {
                auto* item = GetItem(i);
                if (!item || item->m_Path != (*paths)[p])
                    continue;
                ++found;
                const CET_Dib* picture = item->m_pDib;
                // Only an item with an orientation tag and its final picture is turned in memory;
                // any other, or one whose turn fails, is cleared and left for the loader.
                if (item->m_Exif.HasOrientationTag() && picture && picture->IsValid() && picture->header &&
                    item->m_bFinalPicture) {
                    // The file turns by its tag: the picture in hand turns the same way.
                    BITMAPINFO* header = NewDibHeader();
                    // 90 degrees for clockwise, 270 otherwise; the new header is freed when no
                    // bits come back.
                    BYTE* bits = CET_PictCalc::RotateDibBitsByAngle(clockwise ? 90.0 : 270.0, nullptr, picture->header,
                                                                    picture->bits, header);
                    if (bits) {
                        auto* rotated = new CET_Dib;
                        rotated->header = header;
                        rotated->bits = bits;
                        rotated->size = header->bmiHeader.biSizeImage;
                        item->SetPicture(rotated);
                        // A 4000 by 3000 item becomes 3000 by 4000.
                        std::swap(item->m_Width, item->m_Height);
                        // The picture turned in hand is the turned file's.
                        if (fresh[p])
                            TakeFileFields(item, *fresh[p]);
                        turned.push_back(item);
                        break;
                    }
                    DeleteDibHeader(header);
                }
                item->Reset();
                if (fresh[p]) {
                    TakeFileFields(item, *fresh[p]);
                    // A cleared item also takes the fresh item's sizes, unlike a turned one, whose
                    // sizes were swapped.
                    item->m_Width = fresh[p]->m_Width;
                    item->m_Height = fresh[p]->m_Height;
                }
                break;
            }
        }
    }
    DeleteFreshItems(&fresh);
    // Each turned item is announced as though the loader had loaded it, with state 1, so
    // OnBrowserItemLoaded tells the parent when it is selected. The loader is restarted only
    // together with the notices.
    if (notify) {
        for (CTLM_ThumbnailData* item : turned) {
            if (GetSafeHwnd())
                SendMessage(WM_THUMB_ITEMLOADED, reinterpret_cast<WPARAM>(item), 1);
        }
        StartLoader();
    }
    // found counts each path matched, whether or not its item was turned.
    return found;
}

// ---- Loader ----------------------------------------------------------------------------------

void CTLM_ThumbnailWnd::StartLoader()
{
    if (!GetSafeHwnd())
        return;
    {
        std::lock_guard<std::mutex> lock(m_LoaderStateMutex);
        // A thread that exists and has not begun ending gets a rerun instead of a new thread;
        // LoaderGoesOn consumes that request.
        if (m_pLoaderThread && !m_bLoaderEnding) {
            // Its run reads the list and the view afresh at every step, and a
            // new run follows the one under way.
            m_LoaderState = kThumbLoaderRun;
            m_bLoaderRerun = true;
            m_LoaderStateChanged.notify_all();
            return;
        }
        m_bLoaderEnding = false;
        m_bLoaderRerun = false;
    }
    // None runs, or the one there is past its last run: a thread of its own
    // (the ending one's last message no longer stands for the loader).
    m_pLoaderThread = nullptr;
    WriteLoaderBusy(1);
    {
        std::lock_guard<std::mutex> lock(m_pLoaderThreads->mutex);
        // The running count rises before the thread starts, so EndLoader waits for it even if it
        // ends at once. A start that leaves m_pLoaderThread null takes both the count and the busy
        // flag back.
        ++m_pLoaderThreads->running;
    }
    StartLoaderThread(BrowserThumbnailLoaderThread);
    if (!m_pLoaderThread) {
        WriteLoaderBusy(0);
        std::lock_guard<std::mutex> lock(m_pLoaderThreads->mutex);
        --m_pLoaderThreads->running;
    }
}

void CTLM_ThumbnailWnd::StopLoader()
{
    {
        ItemsLock hold(*this);
        // The epoch moves under the item lock, in step with the list changes that follow a stop.
        ++m_ListEpoch;
    }
    {
        std::lock_guard<std::mutex> lock(m_LoaderStateMutex);
        // With the rerun request cleared, the loader's next LoaderGoesOn returns false.
        m_LoaderState = kThumbLoaderStop;
        m_bLoaderRerun = false;
        m_LoaderStateChanged.notify_all();
    }
    // Pictures are deleted only on this thread, which DrawItem's drawing without the lock depends
    // on.
    FreeRetiredPictures();
}

void CTLM_ThumbnailWnd::EndLoader()
{
    StopLoader();
    {
        // The threads only post to the window: nothing of this thread's is
        // needed for them to end.
        std::unique_lock<std::mutex> lock(m_pLoaderThreads->mutex);
        // Returns only when running is back to zero; the predicate makes a spurious wake harmless.
        m_pLoaderThreads->changed.wait(lock, [this] { return m_pLoaderThreads->running == 0; });
    }
    // The thread pointer and handle are forgotten only after every thread is gone.
    m_pLoaderThread = nullptr;
    m_hLoaderThread = nullptr;
    FreeRetiredPictures();
}

bool CTLM_ThumbnailWnd::LoaderGoesOn()
{
    std::lock_guard<std::mutex> lock(m_LoaderStateMutex);
    // A pending rerun is consumed and the run goes on; otherwise the loader is marked ending and
    // not busy, so a later StartLoader makes a new thread. Both happen under the mutex StartLoader
    // checks.
    if (m_LoaderState == kThumbLoaderRun && m_bLoaderRerun) {
        m_bLoaderRerun = false;
        return true;
    }
    m_bLoaderEnding = true;
    WriteLoaderBusy(0);
    return false;
}

int CTLM_ThumbnailWnd::GetLoaderState()
{
    CSingleLock lock(&m_LoaderBusySemaphore, TRUE);
    // The busy flag has its own semaphore, apart from the loader state mutex.
    return m_nLoaderBusy;
}

void CTLM_ThumbnailWnd::WriteLoaderBusy(int busy)
{
    CSingleLock lock(&m_LoaderBusySemaphore, TRUE);
    m_nLoaderBusy = busy;
}

void CTLM_ThumbnailWnd::LoaderLockItems()
{
    // Waits without a time limit.
    m_ItemSemaphore.Lock(INFINITE);
}
void CTLM_ThumbnailWnd::LoaderUnlockItems()
{
    m_ItemSemaphore.Unlock();
}

std::uint64_t CTLM_ThumbnailWnd::CountPictureBytes()
{
    ItemsLock hold(*this);
    // The bytes of every picture the items hold now.
    std::uint64_t bytes = 0;
    for (int i = 0; i < m_Items.GetCount(); ++i) {
        const CET_ThumbnailData* item = m_Items.GetAt(i);
        if (item && item->m_pDib)
            bytes += item->m_pDib->size;
    }
    return bytes;
}

// Posted: the loader never waits for the window (the item is looked for in
// the list by the handler, so one gone meanwhile is passed over).
void CTLM_ThumbnailWnd::LoaderSendItemLoaded(CET_ThumbnailData* item, LPARAM state)
{
    ::PostMessageW(m_hWnd, WM_THUMB_ITEMLOADED, reinterpret_cast<WPARAM>(item), state);
}

LRESULT CTLM_ThumbnailWnd::OnBrowserItemLoaded(WPARAM wParam, LPARAM lParam)
{
    if (lParam == 0) {
        FreeRetiredPictures();
        // The last message of a thread past its last run: a thread started
        // since stands for the loader now.
        std::lock_guard<std::mutex> lock(m_LoaderStateMutex);
        // A StartLoader since the thread began ending has cleared m_bLoaderEnding, so the new
        // thread's pointer is kept.
        if (m_bLoaderEnding)
            m_pLoaderThread = nullptr;
    } else {
        // Every nonzero state, kBrowserInfoComplete included, goes to the base handling first.
        OnItemLoaded(wParam, lParam);
    }
    if (lParam == kBrowserInfoComplete) {
        // The order by date is right only now.
        if (m_nSortKey == kBrowserSortDate)
            SortItems();
        ApplyStateFilterToLateInfo();
        return 0;
    }
    if (lParam == 0) {
        // A view published while the run was ending found it still running:
        // the shown cells are served by a new run, unless the loader was stopped.
        if (!m_bListing && ReadLoaderState() != kThumbLoaderStop && ShownItemsNeedLoading())
            StartLoader();
        // The cursor's shape follows the end of loading.
        POINT cursor{};
        if (::GetCursorPos(&cursor))
            ::SetCursorPos(cursor.x, cursor.y);
        return 0;
    }
    // States other than 0, 1 and kBrowserInfoComplete need nothing more here.
    if (lParam != 1)
        return 0;
    FString selectedPath;
    bool selected = false;
    {
        ItemsLock hold(*this);
        for (int i = 0; i < m_Items.GetCount() && !selected; ++i) {
            const CET_ThumbnailData* item = m_Items.GetAt(i);
            // wParam is only compared with listed pointers, never dereferenced, so an item deleted
            // meanwhile is simply not found.
            if (item && item == reinterpret_cast<const CET_ThumbnailData*>(wParam) && item->m_bSelected) {
                selected = true;
                selectedPath = item->m_Path;
            }
        }
    }
    if (selected)
        NotifyParent(kThumbViewFocusChanged, selectedPath);
    return 0;
}

void CTLM_ThumbnailWnd::ApplyStateFilterToLateInfo()
{
    if (!m_bFilterAwaitsInfo)
        return;
    // Returning early keeps m_bFilterAwaitsInfo set, so the next completion message tries again.
    bool rejected = false;
    {
        ItemsLock hold(*this);
        for (int i = 0; i < m_Items.GetCount(); ++i) {
            const CTLM_ThumbnailData* item = GetItem(i);
            if (!item)
                continue;
            if (!item->m_bInfoRead)
                return; // the loader is not through yet
            rejected = rejected || !StateFilterKeeps(m_nStateFilter, item->IsMarked(), item->IsLocked());
        }
    }
    m_bFilterAwaitsInfo = false;
    // The information is cached now: the listing reads it without waiting.
    if (rejected && m_nStateFilter != kStateFilterAll)
        ListAgainKeepingSelection();
}

// ---- Scrolling and layout --------------------------------------------------------------------

void CTLM_ThumbnailWnd::SyncScrollBar()
{
    if (m_ScrollBar.GetSafeHwnd())
        m_ScrollBar.UpdateFromTarget();
}

void CTLM_ThumbnailWnd::RecalcLayout()
{
    // Only a change of first cell, count, date order or picture side publishes a new view here.
    CET_ThumbnailWnd::RecalcLayout();
    SyncScrollBar();
    PublishView(false);
}

int CTLM_ThumbnailWnd::ScrollTo(int position)
{
    SCROLLINFO info{};
    GetScrollInfo(&info);
    // Scrolling to the same position changes nothing, not even the scroll time.
    if (position == info.nPos)
        return 1;
    const int result = CET_ThumbnailWnd::ScrollTo(position);
    // The scroll's time in steady-clock ticks, from which ViewRestLeft measures.
    m_ViewScrolledAt = std::chrono::steady_clock::now().time_since_epoch().count();
    PublishView(false);
    return result;
}

std::chrono::nanoseconds CTLM_ThumbnailWnd::ViewRestLeft() const
{
    const std::chrono::steady_clock::duration scrolledAt(m_ViewScrolledAt.load());
    // kViewRest less the time since the last scroll, negative once the rest has passed: scrolled
    // 25 ms ago, 35 ms are left.
    return kViewRest - (std::chrono::steady_clock::now().time_since_epoch() - scrolledAt);
}

int CTLM_ThumbnailWnd::CountShownCells() const
{
    if (!GetSafeHwnd())
        return 0;
    CRect client;
    GetClientRect(client);
    const int stepY = m_CellSize.cy + m_Gap.cy;
    // Rows partly shown count too.
    const int rows = stepY > 0 ? std::max(0, (client.Height() - m_Margin.y + stepY - 1) / stepY) : 1;
    return std::max(m_Columns, 1) * std::max(rows, 1);
}

void CTLM_ThumbnailWnd::PublishView(bool orderChanged)
{
    const int first = m_FirstVisible;
    const int count = CountShownCells();
    const bool byDate = m_nSortKey == kBrowserSortDate;
    const int side = std::max(m_PictRect.Width(), m_PictRect.Height());
    // Nothing is written, and no loader started, when the view is the same and the order
    // unchanged.
    if (!orderChanged && first == m_ViewFirst.load() && count == m_ViewCount.load() && byDate == m_ViewByDate.load() &&
        side == m_ViewPictureSide.load()) {
        return;
    }
    {
        // Under the item lock, so that the loader sees the view and the order together.
        ItemsLock hold(*this);
        m_ViewFirst = first;
        m_ViewCount = count;
        m_ViewByDate = byDate;
        m_ViewPictureSide = side;
        // Each publication advances m_ViewGeneration, so a change of view shows in that counter
        // alone.
        ++m_ViewGeneration;
    }
    LoadWhatTheShownCellsLack();
}

void CTLM_ThumbnailWnd::LoadWhatTheShownCellsLack()
{
    if (!m_bListing && ShownItemsNeedLoading())
        StartLoader();
}

bool CTLM_ThumbnailWnd::ShownItemsNeedLoading()
{
    ItemsLock hold(*this);
    // Only items in the published range, cut to the list: a first below 0 starts at 0, and the end
    // stops at the item count.
    const int end = std::min(m_Items.GetCount(), m_ViewFirst.load() + m_ViewCount.load());
    for (int i = std::max(m_ViewFirst.load(), 0); i < end; ++i) {
        const CTLM_ThumbnailData* item = GetItem(i);
        if (!item)
            continue;
        if (BrowserItemNeedsLoading(*item))
            return true;
    }
    return false;
}

int CTLM_ThumbnailWnd::OnCreate(LPCREATESTRUCT cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    if (CWnd* parent = GetParent()) {
        m_ScrollBar.SetBarType(0);
        m_ScrollBar.SetTargetWnd(this);
        // The bar is a sibling in the parent, just right of this window and as tall. Without a
        // parent there is none, and a failed creation still lets OnCreate succeed.
        const CRect place(cs->cx, 0, cs->cx + kThumbnailScrollBarWidth, cs->cy);
        if (m_ScrollBar.Create(nullptr, u"", WS_CHILD, place, parent, kThumbnailScrollBarId)) {
            m_ScrollBar.ShowWindow(SW_SHOW);
        }
    }
    return 0;
}

void CTLM_ThumbnailWnd::OnSize(UINT type, int cx, int cy)
{
    CET_ThumbnailWnd::OnSize(type, cx, cy);
    CWnd* parent = GetParent();
    if (!m_ScrollBar.GetSafeHwnd() || !parent)
        return;
    CRect grid;
    GetWindowRect(grid);
    // The grid's rectangle in the parent's coordinates, so the bar follows its right edge after
    // every resize.
    parent->ScreenToClient(grid);
    m_ScrollBar.MoveWindow(CRect(grid.right, grid.top, grid.right + kThumbnailScrollBarWidth, grid.bottom));
    SyncScrollBar();
    m_ScrollBar.Invalidate(TRUE);
}

void CTLM_ThumbnailWnd::OnVScroll(UINT code, UINT pos, CScrollBar* bar)
{
    CET_ThumbnailWnd::OnVScroll(code, pos, bar);
    SyncScrollBar();
}

void CTLM_ThumbnailWnd::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params)
{
    // Only the owner-drawn bar beside the grid is seen.
    ShowScrollBar(SB_VERT, FALSE);
    CWnd::OnNcCalcSize(calcValidRects, params);
}

// ---- Selection --------------------------------------------------------------------------------

void CTLM_ThumbnailWnd::NoteSelection(int* count, FString* first)
{
    *count = 0;
    *first = FString();
    {
        // The count of selected items and the path of the first in list order.
        ItemsLock hold(*this);
        for (int i = 0; i < m_Items.GetCount(); ++i) {
            const CET_ThumbnailData* item = m_Items.GetAt(i);
            if (!item || !item->m_bSelected)
                continue;
            if (*count == 0)
                *first = item->m_Path;
            ++*count;
        }
    }
}

void CTLM_ThumbnailWnd::NotifyParent(WPARAM event, const FString& path)
{
    CWnd* parent = GetParent();
    if (parent && parent->GetSafeHwnd()) {
        // The path's text pointer is valid only while SendMessage runs, so the parent must copy it
        // if it keeps it.
        parent->SendMessage(WM_APP_THUMB_VIEW_EVENT, event, reinterpret_cast<LPARAM>(path.GetText()));
    }
}

void CTLM_ThumbnailWnd::NotifySelectionChange(int countBefore, const FString& firstBefore)
{
    if (m_Anchor == -1) {
        // A click on empty space.
        ChangeSelection(kSelectNone);
    }
    int count = 0;
    FString first;
    NoteSelection(&count, &first);
    // The parent hears of a change only when the count or the first selected path differs from
    // before.
    if (count != countBefore || first != firstBefore)
        NotifyParent(kThumbViewFocusChanged, first);
    // Focus returns to the grid after each click.
    if (GetSafeHwnd())
        SetFocus();
}

template <typename Click>
void CTLM_ThumbnailWnd::ClickWithNotice(Click click)
{
    int count = 0;
    FString first;
    NoteSelection(&count, &first);
    // The selection before and after the base click are compared by NotifySelectionChange.
    click();
    NotifySelectionChange(count, first);
}

void CTLM_ThumbnailWnd::OnLButtonDown(UINT flags, CPoint point)
{
    ClickWithNotice([&] { CET_ThumbnailWnd::OnLButtonDown(flags, point); });
}

void CTLM_ThumbnailWnd::OnRButtonDown(UINT flags, CPoint point)
{
    ClickWithNotice([&] { CET_ThumbnailWnd::OnRButtonDown(flags, point); });
}

void CTLM_ThumbnailWnd::OnLButtonDblClk(UINT flags, CPoint point)
{
    CWnd::OnLButtonDblClk(flags, point);
    int count = 0;
    FString first;
    NoteSelection(&count, &first);
    FTRACE("input.open", "selected=%d", count);
    // A double click opens the first selected file; with nothing selected no message is sent.
    if (count > 0)
        NotifyParent(kThumbViewOpenFile, first);
}

void CTLM_ThumbnailWnd::OnRButtonUp(UINT flags, CPoint point)
{
    // Caption text id and command; 0 and 0: a separator.
    static constexpr std::pair<int, UINT> kEntries[] = {
        {1033, 32780},
        {1032, 32779},
        {0, 0},
        {1040, 109},
        {0, 0},
        {1048, 32949},
        {0, 0},
        {1041, 32804},
        {1042, 32805},
        {1046, 32806},
        {1047, 32807},
        {1031, 32808},
        {0, 0},
        {1036, 32786},
        {0, 0},
        {1038, kEditCopyCommand},
        {1037, kEditCutCommand},
        {1039, kEditPasteCommand},
        {0, 0},
        {1034, 32782},
    };
    CMenu menu;
    CWnd* frame = AfxGetMainWnd();
    if (frame && menu.CreatePopupMenu()) {
        for (const auto& [textId, command] : kEntries) {
            if (textId == 0) {
                menu.AppendMenu(MF_SEPARATOR);
            } else {
                // Each caption comes from the text table; commands go to the main frame as the
                // menu's owner, and without one no menu is shown.
                menu.AppendMenu(MF_STRING, command, AppText(textId).GetText());
            }
        }
        POINT screen = point;
        ClientToScreen(&screen);
        // The click point is turned into screen coordinates first.
        menu.TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, frame);
    }
    CWnd::OnRButtonUp(flags, point);
}

void CTLM_ThumbnailWnd::StateAsAsked(const CTLM_ThumbnailData& item, bool& marked, bool& locked) const
{
    marked = item.IsMarked();
    locked = item.IsLocked();
    // The frame gets both values by reference and may override them for that path.
    if (m_pFrame)
        m_pFrame->AskedState(item.m_Path, marked, locked);
}

void CTLM_ThumbnailWnd::ChangeSelection(int command)
{
    // The range from kSelectAll to kSelectInvert changes every item; any command in it other than
    // those named flips each selection.
    if (command >= kSelectAll && command <= kSelectInvert) {
        {
            ItemsLock hold(*this);
            for (int i = 0; i < m_Items.GetCount(); ++i) {
                auto* item = GetItem(i);
                if (!item)
                    continue;
                switch (command) {
                case kSelectAll:
                    item->m_bSelected = 1;
                    break;
                case kSelectMarked:
                case kSelectLocked: {
                    bool marked = false, locked = false;
                    StateAsAsked(*item, marked, locked);
                    item->m_bSelected = (command == kSelectMarked ? marked : locked) ? 1 : 0;
                    break;
                }
                case kSelectNone:
                    item->m_bSelected = 0;
                    break;
                default:
                    item->m_bSelected = item->m_bSelected ? 0 : 1;
                    break;
                }
            }
        }
        RedrawAll();
        return;
    }
    // Arrow moves need an anchor; with m_Anchor below 0 nothing happens.
    if (command < kSelectUp || command > kSelectRight || m_Anchor < 0)
        return;
    const int count = GetItemCount();
    const int columns = std::max(m_Columns, 1);
    const int anchor = m_Anchor;
    int target = -1;
    // Example with 5 columns and anchor 7: up gives 2, down 12 if that many items exist, left 6,
    // right 8. Anchor 5 has no left neighbour, since 5 % 5 is 0, and anchor 9 has no right one.
    switch (command) {
    case kSelectUp:
        target = anchor - columns >= 0 ? anchor - columns : -1;
        break;
    case kSelectDown:
        target = anchor + columns < count ? anchor + columns : -1;
        break;
    case kSelectLeft:
        target = anchor % columns != 0 ? anchor - 1 : -1;
        break;
    default:
        target = (anchor % columns != columns - 1 && anchor + 1 < count) ? anchor + 1 : -1;
        break;
    }
    if (target < 0)
        return;
    SelectOnly(target);
    m_Anchor = target;
    const CRect cell = GetItemOrigin(target);
    CRect client;
    if (GetSafeHwnd())
        GetClientRect(client);
    const int row = target / columns;
    // A target above the view scrolls its row to the top; one below scrolls so its row is the last
    // of m_RowsPerPage.
    if (cell.top < client.top) {
        ScrollTo(row);
    } else if (cell.bottom > client.bottom) {
        ScrollTo(row - m_RowsPerPage + 1);
    }
    SyncScrollBar();
    RedrawAll();
}

// ---- Dragging ------------------------------------------------------------------------------

int CTLM_ThumbnailWnd::DragSelectedFiles(BOOL leftButton, int* effect)
{
    m_DraggedSelection.RemoveAll();
    // m_DraggedSelection holds the dragged paths for the whole base drag.
    GetSelectedPaths(&m_DraggedSelection);
    int result = DROPEFFECT_NONE;
    const int ran = CET_ThumbnailWnd::DragSelectedFiles(leftButton, &result);
    // Only a completed move is followed up, and SelectFolder gets the folder of the first path.
    if (ran && result == DROPEFFECT_MOVE && m_DraggedSelection.GetCount() > 0) {
        // The files are gone from here: review windows showing them close.
        if (m_pFrame) {
            for (int i = 0; i < m_DraggedSelection.GetCount(); ++i) {
                m_pFrame->BroadcastToReviewFrames(WM_APP_FILE_OPERATION,
                                                  reinterpret_cast<WPARAM>(m_DraggedSelection[i].GetText()),
                                                  kFileOperationDelete);
            }
        }
        const FString folder = GetParentPath(m_DraggedSelection[0]);
        m_DraggedSelection.RemoveAll();
        if (m_pFrame)
            m_pFrame->SelectFolder(folder, TRUE);
    }
    if (effect)
        *effect = result;
    return ran;
}

// ---- Drawing ---------------------------------------------------------------------------------

void CTLM_ThumbnailWnd::DrawItems(CDC* dc)
{
    CRect client;
    GetClientRect(client);
    dc->FillSolidRect(client, kGridBackground);
    if (!m_bInitialized)
        return;
    // Only cells overlapping the client area are drawn; uninitialized, the background alone shows.
    for (int i = 0; i < GetItemCount(); ++i) {
        if (IsCellVisible(GetItemOrigin(i), client))
            DrawItem(dc, i, nullptr);
    }
}

HBITMAP CTLM_ThumbnailWnd::BadgeFor(int fileType) const
{
    // m_hBadges follows the order of kBadgeIds; any other type has no badge.
    switch (fileType) {
    case ETFILETYPE_KVR:
        return m_hBadges[0];
    case ETFILETYPE_JPEG:
        return m_hBadges[1];
    case ETFILETYPE_TIFF:
        return m_hBadges[2];
    case ETFILETYPE_AVI:
        return m_hBadges[3];
    default:
        return nullptr;
    }
}

void CTLM_ThumbnailWnd::DrawFileTypeBadge(CDC* dc, int fileType, int x, int y)
{
    HBITMAP badge = BadgeFor(fileType);
    if (!badge)
        return;
    CDC memory;
    // Without a memory DC nothing is drawn.
    if (!memory.CreateCompatibleDC(dc))
        return;
    HGDIOBJ old = ::SelectObject(memory.m_hDC, badge);
    dc->BitBlt(x, y, kBadgeWidth, kBadgeHeight, &memory, 0, 0, SRCCOPY);
    ::SelectObject(memory.m_hDC, old);
}

void CTLM_ThumbnailWnd::DrawBadgeAndIcons(CDC* dc, int fileType, bool locked, bool marked, const CRect& cell,
                                          const CRect& frame, const CRect& drawn)
{
    // In the info view the badge's right edge is 6 pixels past the picture, where the info panel
    // starts; otherwise it is the cell's right edge.
    const int right = m_bInfoView ? frame.right + 6 : cell.right;
    DrawFileTypeBadge(dc, fileType, right - 25, cell.top + 3);
    HICON icons[2] = {nullptr, nullptr};
    // The lock icon comes first, then the mark icon; an absent handle takes no place.
    int n = 0;
    if (locked && m_hLockIcon)
        icons[n++] = m_hLockIcon;
    if (marked && m_hMarkIcon)
        icons[n++] = m_hMarkIcon;
    // The icons stand in the wider of the two free bands: above the picture or to its right.
    const bool stacked = drawn.top - cell.top < right - drawn.right;
    for (int i = 0; i < n; ++i) {
        if (stacked) {
            dc->DrawIcon((right + drawn.right - kIconSide) / 2, frame.top + i * kIconStep, icons[i], kIconSide,
                         kIconSide);
        } else {
            dc->DrawIcon(frame.left + i * kIconStep, (cell.top + drawn.top - kIconSide) / 2, icons[i], kIconSide,
                         kIconSide);
        }
    }
}

FString CTLM_ThumbnailWnd::BuildInfoText(const CTLM_ThumbnailData& item) const
{
    const CTLM_Exif& exif = item.m_Exif;
    // Always ten lines joined by newlines, a missing value leaving its line empty, so each value
    // keeps its place in the panel.
    FString lines[10];
    if (!IsMissing(exif.GetDate()))
        lines[0] = exif.GetDate();
    if (!IsMissing(exif.GetTime()))
        lines[1] = exif.GetTime();
    if (const FString aperture = exif.GetAperture(); !IsMissing(aperture)) {
        lines[2] = m_sAperturePrefix;
        lines[2] += aperture;
    }
    // "BULB" in any case shows the bulb text instead of a value with its unit.
    if (const FString shutter = exif.GetShutter(); shutter.CompareNoCase("BULB") == 0) {
        lines[3] = m_sBulbText;
    } else if (!IsMissing(shutter)) {
        lines[3] = shutter;
        lines[3] += m_sShutterSuffix;
    }
    if (const FString iso = exif.GetIso(); !IsMissing(iso)) {
        lines[4] = "ISO";
        lines[4] += iso;
    }
    if (const int id = TextIdOf(exif.GetResolution(), kResolutionNames)) {
        lines[5] = AppText(id);
    }
    // 12582912 bytes shows as "12.00 MB".
    lines[6].Format("%.2f MB", static_cast<double>(item.m_FileSize) / 1024.0 / 1024.0);
    lines[7] = exif.GetFocalLength();
    const int program = TextIdOf(exif.GetProgramMode(), kProgramModeNames);
    // An unknown mode or white balance shows as a single space.
    lines[8] = program ? AppText(program) : FString(" ");
    const int balance = TextIdOf(exif.GetWBDesc(), kWhiteBalanceNames);
    lines[9] = balance ? AppText(balance) : FString(" ");
    FString text;
    for (int i = 0; i < 10; ++i) {
        text += lines[i];
        if (i < 9)
            text += "\n";
    }
    return text;
}

void CTLM_ThumbnailWnd::DrawItem(CDC* dc, int index, const POINT* origin)
{
    if (!m_bInitialized || !dc)
        return;
    CRect cell = GetItemOrigin(index);
    // A given origin moves the cell there, keeping its size.
    if (origin)
        cell = CRect(origin->x, origin->y, origin->x + cell.Width(), origin->y + cell.Height());
    dc->FillSolidRect(cell, kCellBackground);
    // What the cell shows, read under the item lock; drawing runs without it.
    // The picture stays alive meanwhile: only this thread deletes pictures.
    const CET_Dib* picture = nullptr;
    int fileType = 0;
    bool locked = false;
    bool marked = false;
    bool selected = false;
    std::u16string name;
    FString info;
    {
        ItemsLock hold(*this);
        const CTLM_ThumbnailData* item = GetItem(index);
        if (!item)
            return;
        picture = item->m_pDib;
        fileType = item->m_FileType;
        StateAsAsked(*item, marked, locked);
        selected = item->m_bSelected != 0;
        name = item->m_FileName.GetText();
        if (m_bInfoView)
            info = BuildInfoText(*item);
    }
    CRect frame = m_PictRect;
    frame.OffsetRect(cell.left, cell.top);
    // Only layouts with at least 15 pixels above the picture get badge and icons: the larger sizes
    // and the info view, not the small square cells.
    const bool decorated = frame.top - cell.top >= kDecoratedPictureTop;
    if (picture && picture->IsValid() && picture->header) {
        const int width = picture->GetWidth();
        // A negative DIB height marks a top-down picture; its absolute value is the number of
        // rows.
        const int height = std::abs(picture->GetHeight());
        const CRect drawn = CET_Calc::FitRectInRect(frame, CRect(0, 0, width, height));
        ::StretchDIBits(dc->m_hDC, drawn.left, drawn.top, drawn.Width(), drawn.Height(), 0, 0, width, height,
                        picture->bits, picture->header, DIB_RGB_COLORS, SRCCOPY);
        if (decorated)
            DrawBadgeAndIcons(dc, fileType, locked, marked, cell, frame, drawn);
    } else {
        // No picture (yet, or the file cannot give one): its type shows instead.
        DrawFileTypeBadge(dc, fileType, frame.CenterPoint().x - kBadgeWidth / 2,
                          frame.CenterPoint().y - kBadgeHeight / 2);
    }
    CRect caption = m_CaptionRect;
    caption.OffsetRect(cell.left, cell.top);

    CFont* oldFont = m_pCaptionFont ? dc->SelectObject(m_pCaptionFont) : nullptr;
    const COLORREF oldColour = dc->SetTextColor(m_CaptionColor);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    if (!caption.IsRectEmpty()) {
        // Room for the ellipsis the drawing may put in.
        name.append(16, u'\0');
        // The count leaves out the padding, so only the name is drawn.
        dc->DrawText(name.data(), static_cast<int>(name.size() - 16), caption,
                     DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX);
    }
    if (m_bInfoView) {
        CRect area(frame.right + 6, cell.top, cell.right, cell.bottom);
        dc->FillSolidRect(area, kInfoBackground);
        area.DeflateRect(3, 3);
        const std::u16string text(info.GetText());
        CRect measured = area;
        dc->DrawText(text, measured, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_CALCRECT);
        // Text shorter than the panel is centred vertically: panel 137 high, text 100, offset 18.
        if (measured.Height() < area.Height())
            area.OffsetRect(0, (area.Height() - measured.Height()) / 2);
        dc->DrawText(text, area, DT_LEFT | DT_TOP | DT_NOPREFIX);
    }
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColour);
    if (oldFont)
        dc->SelectObject(oldFont);

    // The frame is drawn last, over the cell, with a null brush so the interior stays.
    if (selected) {
        CPen pen(PS_SOLID, 2, kSelectionFrame);
        CPen* oldPen = dc->SelectObject(&pen);
        CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
        dc->Rectangle(cell);
        // The old brush is put back by its handle.
        if (oldBrush)
            dc->SelectObject(oldBrush->GetSafeHandle());
        dc->SelectObject(oldPen);
    }
}
