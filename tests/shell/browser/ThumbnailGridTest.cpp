// The browser's thumbnail grid: the cell geometry of its sizes and of the
// information view, the filters, the sort order, keyboard moves at the edges,
// clicks and what the parent hears of them, update, refresh and rotation of
// listed items, a drag that moved the files away, and the grid as it draws.

#include "shell/browser/CTLM_ThumbnailWnd.h"
#include "shell/browser/CThumbSplitterWnd.h"

#include "BrowserGridFixture.h"
#include "platform/afx/AfxFrame.h"
#include "platform/testing/Headless.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CLumitraApp.h"
#include "support/BuildTree.h"
#include "support/BrowserFolder.h"
#include "support/MovieWriter.h"
#include "support/RectPrinting.h"
#include "support/TestSupport.h"
#include "toolkit/pictures/PictureFileTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pt = platform::testing;
using namespace testsupport;

namespace {

// ---- Pure parts -------------------------------------------------------------------------------

TEST(BrowserGridLayoutTest, EachSizeAndTheInformationViewHaveTheirCells)
{
    struct Case {
        int index;
        CSize cell;
        CRect picture;
        CRect caption;
    };
    // Sizes 0 to 4 have no caption and inset the picture by 2 pixels. From size 5 up, the picture
    // starts at (6,15) and a 14-pixel caption sits 2 pixels below it, making each cell 19 pixels
    // taller than wide. Each size index adds 10 pixels: 56 at 0 and 96 at 4; then 114 at 5, 184 at
    // 12 (114 + 7×10) and 374 at 31 (114 + 26×10).
    const Case cases[] = {
        {0, {56, 56}, {2, 2, 52, 52}, {0, 0, 0, 0}},
        {4, {96, 96}, {2, 2, 92, 92}, {0, 0, 0, 0}},
        {5, {114, 133}, {6, 15, 106, 115}, {6, 117, 106, 131}},
        {12, {184, 203}, {6, 15, 176, 185}, {6, 187, 176, 201}},
        {31, {374, 393}, {6, 15, 366, 375}, {6, 377, 366, 391}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const ThumbGridLayout layout = BrowserThumbLayout(c.index);
        EXPECT_EQ(layout.cell, c.cell);
        EXPECT_EQ(layout.picture, c.picture);
        EXPECT_EQ(layout.caption, c.caption);
        // Gap and margin are the same for every size.
        EXPECT_EQ(layout.gap, CSize(10, 10));
        EXPECT_EQ(layout.margin, CPoint(6, 8));
    }
    // The information view keeps a 110-pixel picture with its caption below it, but its cell is
    // 240 wide, which leaves room beside the picture.
    const ThumbGridLayout info = BrowserInfoViewLayout();
    EXPECT_EQ(info.cell, CSize(240, 143));
    EXPECT_EQ(info.picture, CRect(6, 15, 116, 125));
    EXPECT_EQ(info.caption, CRect(6, 127, 116, 141));
}

TEST(BrowserGridFilterTest, FormatAndStateFiltersKeepTheirFiles)
{
    // The column order of both tables follows this array.
    const int types[] = {ETFILETYPE_KVR, ETFILETYPE_JPEG, ETFILETYPE_TIFF, ETFILETYPE_AVI};
    // Rows: filters 0 to 4; columns: raw, JPEG, TIFF, AVI.
    const bool keeps[5][4] = {{true, true, true, true},
                              {true, false, false, false},
                              {false, true, false, false},
                              {false, false, true, false},
                              {true, true, true, false}};
    // Filters 1 to 3 each keep one still format. Filter 4 keeps every still format but not the
    // movie.
    for (int filter = 0; filter < 5; ++filter) {
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(FormatFilterKeeps(filter, types[t]), keeps[filter][t])
                << "filter " << filter << " type " << types[t];
        }
    }
    // Rows: filters 0 to 4; columns: (marked, locked) = (0,0), (1,0), (0,1), (1,1).
    const bool states[5][4] = {{true, true, true, true},
                               {false, true, false, true},
                               {true, false, true, false},
                               {false, false, true, true},
                               {true, true, false, false}};
    for (int filter = 0; filter < 5; ++filter) {
        for (int s = 0; s < 4; ++s) {
            // s & 2 passes 2, not 1, for a locked file, so any nonzero value must count as set.
            // Filter 1 keeps marked files, 2 unmarked, 3 locked and 4 unlocked.
            EXPECT_EQ(StateFilterKeeps(filter, s & 1, s & 2), states[filter][s])
                << "filter " << filter << " state " << s;
        }
    }
}

TEST(BrowserSortTest, NamesCompareInNaturalOrder)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Digit runs compare by value, so "x2" comes before "x10" and "x02" equals "x2". Letters
    // ignore case. "IMG_0100" comes after "IMG_99" because 100 is greater than 99.
    const Case cases[] = {
        {"x2.jpg", "x10.jpg", -1}, {"X2.JPG", "x2.jpg", 0},   {"x02", "x2", 0},      {"file9b", "file10a", -1},
        {"a", "a1", -1},           {"IMG_0100", "IMG_99", 1}, {"b.jpg", "a.jpg", 1}, {"x10y2", "x10y10", -1},
    };
    for (const Case& c : cases) {
        const int order = CompareNamesLogical(FString(c.a), FString(c.b));
        // Only the sign of the result is defined, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which checks that the comparison is
        // antisymmetric.
        const int reverse = CompareNamesLogical(FString(c.b), FString(c.a));
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " vs " << c.a;
    }
}

// Items in memory, sorted as the grid sorts them.
class SortedItems {
public:
    // The name serves as both file name and path, so a comparison sees the same text whichever
    // field it uses.
    void Add(const char* name, int type, std::uint64_t size)
    {
        auto* item = new CTLM_ThumbnailData;
        item->m_FileName = FString(name);
        item->m_Path = FString(name);
        item->m_FileType = type;
        item->m_FileSize = size;
        m_List.Add(item);
    }
    // Sorts the same list again on each call with the chosen key. !invert is passed as the second
    // argument of Sort, and the names are returned in the resulting order.
    std::vector<std::string> Sorted(int key, bool invert)
    {
        m_List.Sort(
            [key](const CET_ThumbnailData& a, const CET_ThumbnailData& b) { return CompareBrowserItems(key, a, b); },
            !invert);
        std::vector<std::string> names;
        for (int i = 0; i < m_List.GetCount(); ++i)
            names.emplace_back(m_List.GetAt(i)->m_FileName.GetAscii());
        return names;
    }

private:
    CET_ThumbnailDataManager m_List;
};

TEST(BrowserSortTest, TypeAndSizeKeysFallBackToTheNaturalNameOrder)
{
    SortedItems items;
    items.Add("x10.jpg", ETFILETYPE_JPEG, 500);
    items.Add("m.avi", ETFILETYPE_AVI, 100);
    items.Add("x2.jpg", ETFILETYPE_JPEG, 500);
    items.Add("t.tif", ETFILETYPE_TIFF, 900);
    items.Add("r.kvr", ETFILETYPE_KVR, 700);
    using Names = std::vector<std::string>;
    EXPECT_EQ(items.Sorted(kBrowserSortName, false), (Names{"m.avi", "r.kvr", "t.tif", "x2.jpg", "x10.jpg"}));
    // Type order is raw, JPEG, TIFF, movie. The two JPEGs tie on type and fall back to natural
    // name order, so x2 comes before x10.
    EXPECT_EQ(items.Sorted(kBrowserSortType, false), (Names{"r.kvr", "x2.jpg", "x10.jpg", "t.tif", "m.avi"}));
    // Sizes 100, 500, 500, 700, 900; the tie at 500 is again broken by name.
    EXPECT_EQ(items.Sorted(kBrowserSortSize, false), (Names{"m.avi", "x2.jpg", "x10.jpg", "r.kvr", "t.tif"}));
    // Inverting reverses the fallback name order too, so x10.jpg comes before x2.jpg.
    EXPECT_EQ(items.Sorted(kBrowserSortSize, true), (Names{"t.tif", "r.kvr", "x10.jpg", "x2.jpg", "m.avi"}));
    EXPECT_EQ(items.Sorted(kBrowserSortType, true), (Names{"m.avi", "t.tif", "x10.jpg", "x2.jpg", "r.kvr"}));
}

// ---- The window ---------------------------------------------------------------------------------

// The browser view's part: it keeps what the grid tells it.
class ViewParent : public CWnd {
public:
    // One notification from the grid: its kind and the path it carried.
    struct Event {
        WPARAM kind;
        std::string path;
    };
    std::vector<Event> events;

protected:
    // Fills the client area with a flat grey, so the grabbed pictures show the parent's own
    // background around the grid.
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(client);
        dc.FillSolidRect(client, RGB(89, 89, 89));
    }
    // The LPARAM points at a UTF-16 path. It is read while the message is handled and kept as
    // ASCII.
    afx_msg LRESULT OnThumbEvent(WPARAM kind, LPARAM path)
    {
        events.push_back({kind, FString(reinterpret_cast<const char16_t*>(path)).GetAscii()});
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ViewParent, CWnd)
ON_WM_PAINT()
ON_MESSAGE(WM_APP_THUMB_VIEW_EVENT, OnThumbEvent)
END_MESSAGE_MAP()

class RecordingFrame : public IThumbnailGridFrame {
public:
    std::vector<std::pair<std::string, LPARAM>> broadcasts;
    std::vector<std::string> folders;
    // Only file-operation broadcasts are recorded. The WPARAM is read as the path and the LPARAM
    // kept as the operation kind.
    void BroadcastToReviewFrames(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP_FILE_OPERATION) {
            broadcasts.emplace_back(FString(reinterpret_cast<const char16_t*>(wParam)).GetAscii(), lParam);
        }
    }
    // Records the folder the grid asks the frame to show, ignoring the flag.
    void SelectFolder(const FString& folder, BOOL) override { folders.emplace_back(folder.GetAscii()); }
};

class TestGrid : public CTLM_ThumbnailWnd {
public:
    using CTLM_ThumbnailWnd::m_Anchor;
    // Names of the selected items, in the grid's current order.
    std::vector<std::string> SelectedNames()
    {
        std::vector<std::string> names;
        for (int i = 0; i < GetItemCount(); ++i) {
            if (GetItem(i)->m_bSelected)
                names.emplace_back(GetItem(i)->m_FileName.GetAscii());
        }
        return names;
    }
};

class ThumbnailGridTest : public BrowserGridFixture<ViewParent, TestGrid> {
protected:
    // A 540 × 440 grid area, with the recording frame attached before any test acts.
    void SetUp() override
    {
        CreateWindows(540, 440);
        grid.SetFrame(&frame);
    }

    // Writes IMG_1.jpg up to IMG_<count>.jpg, all with the same picture size.
    void WriteJpegs(int count, int width = 96, int height = 72)
    {
        for (int i = 1; i <= count; ++i) {
            WriteBytes(Path("IMG_" + std::to_string(i) + ".jpg"), CameraJpeg(width, height, 48, 36));
        }
    }
    // The centre of a cell's rectangle in grid client coordinates.
    CPoint CellCentre(int index) const { return grid.GetItemOrigin(index).CenterPoint(); }
    // A left click at a client point, released at once (no drag starts).
    void Click(CPoint point)
    {
        // The test input is given the cursor at the click's screen point, and both button messages
        // carry that same point, so the click has no movement.
        POINT screen = point;
        grid.ClientToScreen(&screen);
        pt::InputFrame now;
        now.cursor = screen;
        pt::Input().SetCurrent(now);
        grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
        grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
        // Delivers what the click posted, such as notifications to the parent.
        pt::Pump();
    }

    RecordingFrame frame;
};

TEST_F(ThumbnailGridTest, TheSizesLayTheCellsOutAndTheInformationViewIsItsOwnLayout)
{
    WriteJpegs(3);
    ASSERT_EQ(grid.SetFolder(Folder()), 3);
    // 540 pixels hold four cells of 114 with their gaps and margin.
    EXPECT_EQ(grid.GetColumns(), 4);
    // Four cells fit because 6 + 4×114 + 3×10 = 492 ≤ 540, while five would need 616. Item 1
    // starts at 6 + 114 + 10 = 130, and its cell is 133 high from the top margin of 8.
    EXPECT_EQ(grid.GetItemOrigin(1), CRect(130, 8, 244, 141));
    grid.SetInfoView();
    EXPECT_TRUE(grid.IsInfoView());
    // Information cells are 240 wide: item 1 starts at 6 + 240 + 10 = 256 and ends at 8 + 143 =
    // 151 down.
    EXPECT_EQ(grid.GetColumns(), 2);
    EXPECT_EQ(grid.GetItemOrigin(1), CRect(256, 8, 496, 151));
    grid.SetThumbSize(0);
    EXPECT_FALSE(grid.IsInfoView()) << "a size ends the information view";
    // Size 0 gives a 56-pixel cell at the margin.
    EXPECT_EQ(grid.GetItemOrigin(0), CRect(6, 8, 62, 64));
}

TEST_F(ThumbnailGridTest, FiltersDecideWhatIsListedAndNoOtherFileTypeEverIs)
{
    WriteJpegs(2);
    // A JPEG's bytes under a ".png" name, a bitmap and a GIF: none of them may be listed.
    WriteBytes(Path("c.tif.png"), QuarterJpeg(8, 8));
    WriteFileBytes(Path("d.bmp"), "BM");
    WriteFileBytes(Path("e.gif"), "GIF89a");
    MovieShape shape;
    shape.width = 64;
    shape.height = 48;
    shape.frames = 2;
    WriteMovie(Path("m.avi"), shape);
    // SetFolder returns how many items it lists.
    EXPECT_EQ(grid.SetFolder(Folder()), 3) << "two JPEGs and the movie";
    WaitForLoader();
    // Setting a filter returns 1 when it changes and 0 when it is already set. The new filter
    // takes effect on the next SetFolder.
    EXPECT_EQ(grid.SetFormatFilter(kFormatFilterStills), 1);
    EXPECT_EQ(grid.SetFormatFilter(kFormatFilterStills), 0) << "unchanged";
    EXPECT_EQ(grid.SetFolder(Folder()), 2) << "stills hide the movie";
    WaitForLoader();
    EXPECT_EQ(grid.SetFormatFilter(kFormatFilterAll), 1);
    EXPECT_EQ(grid.SetStateFilter(kStateFilterMarked), 1);
    // No file here is marked, so the list is empty.
    EXPECT_EQ(grid.SetFolder(Folder()), 0) << "nothing is marked";
    EXPECT_FALSE(grid.IsLoaderRunning()) << "and no loader starts";
    EXPECT_EQ(grid.SetStateFilter(kStateFilterUnmarked), 1);
    EXPECT_EQ(grid.SetFolder(Folder()), 3);
}

TEST_F(ThumbnailGridTest, TheDateSortComparesCaptureTimesNotTheirTexts)
{
    // As texts in a month-first locale "10/1/2024" would come before "9/30/2024".
    WriteBytes(Path("a_october.jpg"), CameraJpeg(32, 24, 16, 12, std::string("2024:10:01 08:00:00")));
    WriteBytes(Path("b_september.jpg"), CameraJpeg(32, 24, 16, 12, std::string("2024:09:30 18:00:00")));
    WriteBytes(Path("c_undated.jpg"), CameraJpeg(32, 24, 16, 12));
    ASSERT_EQ(grid.SetFolder(Folder()), 3);
    grid.SetSortKey(kBrowserSortDate);
    const auto names = [&] {
        std::vector<std::string> list;
        for (int i = 0; i < grid.GetItemCount(); ++i)
            list.emplace_back(grid.GetItem(i)->m_FileName.GetAscii());
        return list;
    };
    using Names = std::vector<std::string>;
    // The undated file sorts first in the ascending order, then September before October.
    EXPECT_EQ(names(), (Names{"c_undated.jpg", "b_september.jpg", "a_october.jpg"}));
    grid.ToggleSortOrder();
    EXPECT_EQ(names(), (Names{"a_october.jpg", "b_september.jpg", "c_undated.jpg"}));
    grid.SetSortKey(kBrowserSortName);
    // The inverted order is kept when the key changes, so the name order comes out reversed too.
    EXPECT_EQ(names(), (Names{"c_undated.jpg", "b_september.jpg", "a_october.jpg"})) << "still inverted";
}

TEST_F(ThumbnailGridTest, ArrowKeysStopAtTheEdges)
{
    WriteJpegs(10); // four columns: rows 0-3, 4-7, 8-9
    ASSERT_EQ(grid.SetFolder(Folder()), 10);
    WaitForLoader();
    struct Case {
        int anchor;
        int command;
        int expected; // the new anchor; the same: nothing changes
    };
    // A move that would leave the grid or wrap to another row keeps the anchor and selection: 9
    // right is the last item, 4 left starts row 1, 1 up is in the top row, 3 right ends row 0, and
    // 8 down has no row below. 6 down would be item 10, which does not exist. From 5, the moves
    // reach 9, 4, 1 and 6.
    const Case cases[] = {
        {9, kSelectRight, 9}, {4, kSelectLeft, 4}, {1, kSelectUp, 1}, {3, kSelectRight, 3}, {8, kSelectDown, 8},
        {5, kSelectDown, 9},  {5, kSelectLeft, 4}, {5, kSelectUp, 1}, {5, kSelectRight, 6}, {6, kSelectDown, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "anchor " << c.anchor << " command " << c.command);
        // Clearing first and then selecting only the anchor means the result should always be
        // exactly one selected name.
        grid.ChangeSelection(kSelectNone);
        grid.GetItem(c.anchor)->m_bSelected = 1;
        grid.m_Anchor = c.anchor;
        grid.ChangeSelection(c.command);
        EXPECT_EQ(grid.m_Anchor, c.expected);
        const std::string name = "IMG_" + std::to_string(c.expected + 1) + ".jpg";
        // Item i is IMG_<i+1> only in natural order.
        EXPECT_EQ(grid.SelectedNames(), std::vector<std::string>{name});
    }
    // With no anchor, a move selects nothing and the anchor stays -1.
    grid.m_Anchor = -1;
    grid.ChangeSelection(kSelectDown);
    EXPECT_EQ(grid.m_Anchor, -1) << "nothing without an anchor";
}

TEST_F(ThumbnailGridTest, ADownMoveOutOfThePageScrollsItsRowToTheBottom)
{
    WriteJpegs(40); // ten rows of four; three rows a page
    ASSERT_EQ(grid.SetFolder(Folder()), 40);
    WaitForLoader();
    // 8 + 3×133 + 2×10 = 427 fits in 440, while a fourth row would need 570.
    ASSERT_EQ(grid.GetRowsPerPage(), 3);
    // The owner-drawn bar stands against the grid's right edge and follows it.
    CScrollBarBase& bar = grid.GetScrollBar();
    ASSERT_TRUE(bar.GetSafeHwnd());
    CRect place;
    bar.GetWindowRect(place);
    parent.ScreenToClient(place);
    // The bar is 14 pixels wide, just right of the 540-pixel grid, and as tall as the parent, in
    // parent client coordinates.
    EXPECT_EQ(place, CRect(540, 0, 554, 440));
    const CRect thumbAtTop = bar.GetThumbRect();
    grid.m_Anchor = 9;
    // Anchor 9 is in row 2 (9 / 4), so the move down lands on item 13 in row 3, just below the
    // page.
    grid.ChangeSelection(kSelectDown); // row 3
    // 4 is the first item of row 1, so rows 1 to 3 are shown.
    EXPECT_EQ(grid.GetFirstVisible(), 4) << "row 3 is the last row shown";
    EXPECT_GT(bar.GetThumbRect().top, thumbAtTop.top);
    pt::Pump();
    pt::SavePng(pt::GrabClient(parent.m_hWnd), "BrowserGrid_scrolled.png");
    // Item 5 is in row 1, and up lands on item 1 in row 0, which scrolls back to the top.
    grid.m_Anchor = 5;
    grid.ChangeSelection(kSelectUp); // row 0
    EXPECT_EQ(grid.GetFirstVisible(), 0);
    grid.ChangeSelection(kSelectAll);
    EXPECT_EQ(grid.GetSelectedCount(), 40);
    grid.ChangeSelection(kSelectInvert);
    EXPECT_EQ(grid.GetSelectedCount(), 0);
}

TEST_F(ThumbnailGridTest, ClicksTellTheViewAndAClickOnEmptySpaceDeselects)
{
    WriteJpegs(3);
    ASSERT_EQ(grid.SetFolder(Folder()), 3);
    WaitForLoader();
    // Drops whatever the parent heard while the folder loaded.
    parent.events.clear();
    Click(CellCentre(1));
    ASSERT_EQ(parent.events.size(), 1u);
    EXPECT_EQ(parent.events[0].kind, kThumbViewFocusChanged);
    EXPECT_EQ(parent.events[0].path, Path("IMG_2.jpg").string());
    Click(CellCentre(1));
    EXPECT_EQ(parent.events.size(), 1u) << "the same selection tells nothing";
    // The double click is sent directly, without the input setup of Click.
    grid.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(CellCentre(1).x, CellCentre(1).y));
    ASSERT_EQ(parent.events.size(), 2u);
    EXPECT_EQ(parent.events[1].kind, kThumbViewOpenFile);
    EXPECT_EQ(parent.events[1].path, Path("IMG_2.jpg").string());
    // (500,400) lies below the only row of three cells, which ends at y = 141.
    Click(CPoint(500, 400));
    EXPECT_TRUE(grid.SelectedNames().empty());
    ASSERT_EQ(parent.events.size(), 3u);
    EXPECT_EQ(parent.events[2].kind, kThumbViewFocusChanged);
    EXPECT_EQ(parent.events[2].path, "");
}

TEST_F(ThumbnailGridTest, UpdateKeepsThePictureRefreshLoadsItAgainRotationTurnsIt)
{
    // Orientation 1, with an embedded 40 × 30 preview, inside a 200 × 150 picture.
    ExifFields tagged;
    tagged.orientation = 1;
    tagged.markFlag = 0;
    tagged.thumbnail = QuarterJpeg(40, 30);
    WriteBytes(Path("turn.jpg"), QuarterJpeg(200, 150, &tagged));
    WriteJpegs(1);
    ASSERT_EQ(grid.SetFolder(Folder()), 2);
    WaitForLoader();
    CTLM_ThumbnailData* item = ItemNamed(grid, "turn.jpg");
    // The loader must have replaced any preview with the final picture before the checks.
    ASSERT_TRUE(item && item->m_pDib && item->m_bFinalPicture);
    ASSERT_EQ(item->m_Width, 200);
    const CET_Dib* before = item->m_pDib;
    const int pictureWidth = before->GetWidth();
    const int pictureHeight = std::abs(before->GetHeight());

    FArray<FString> paths;
    paths.Append(Native("turn.jpg"));
    paths.Append(Native("not-listed.jpg"));
    // Only the listed path counts; the unlisted one is skipped.
    EXPECT_EQ(grid.UpdateItems(&paths), 1);
    EXPECT_EQ(item->m_pDib, before) << "the picture stays";
    EXPECT_FALSE(grid.IsLoaderRunning()) << "an update starts no loader";

    ASSERT_TRUE(item->m_Exif.HasOrientationTag());
    // The width and height swap, and the picture in memory is turned: its new width is the old
    // height.
    EXPECT_EQ(grid.RotateItems(&paths, TRUE, TRUE), 1);
    EXPECT_EQ(item->m_Width, 150);
    EXPECT_EQ(item->m_Height, 200);
    ASSERT_TRUE(item->m_pDib);
    EXPECT_EQ(item->m_pDib->GetWidth(), pictureHeight) << "turned in memory";
    EXPECT_EQ(std::abs(item->m_pDib->GetHeight()), pictureWidth);
    WaitForLoader();

    EXPECT_EQ(grid.RefreshItems(&paths), 1);
    // Either the loader is still working or the picture is already back.
    EXPECT_TRUE(grid.IsLoaderRunning() || item->m_pDib) << "a refresh loads the picture again";
    WaitForLoader();
    // The loader read the file again, so the size is the one stored in the file.
    EXPECT_EQ(item->m_Width, 200) << "the file itself never turned";
    EXPECT_TRUE(item->m_pDib && item->m_bFinalPicture);
}

TEST_F(ThumbnailGridTest, ADragThatMovedTheFilesAnnouncesThemAndShowsTheFolderAgain)
{
    WriteJpegs(2);
    ASSERT_EQ(grid.SetFolder(Folder()), 2);
    WaitForLoader();
    grid.GetItem(0)->m_bSelected = 1;
    // A file manager moved the file away and answered nothing.
    std::filesystem::remove(Path("IMG_1.jpg"));
    pt::ScriptDrag({{parent.m_hWnd, {600, 10}, 0}}, false);
    int effect = -1;
    // The grid is expected to report a move, announce the vanished file to the review frames as
    // deleted, ask the frame to show the folder again, clear its dragged selection and list only
    // the remaining file.
    EXPECT_EQ(grid.DragSelectedFiles(TRUE, &effect), 1);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    ASSERT_EQ(frame.broadcasts.size(), 1u);
    EXPECT_EQ(frame.broadcasts[0].first, Path("IMG_1.jpg").string());
    EXPECT_EQ(frame.broadcasts[0].second, kFileOperationDelete);
    EXPECT_EQ(frame.folders, std::vector<std::string>{dir.Str()});
    EXPECT_EQ(grid.GetDraggedSelection().GetCount(), 0);
    EXPECT_EQ(grid.GetItemCount(), 1);
}

TEST_F(ThumbnailGridTest, TheGridDrawsBadgesFramesAndTheInformationView)
{
    WriteJpegs(5, 160, 120);
    const SyntheticRaw raw = MakeSyntheticRaw();
    raw.file.WriteTo(Path("R_0001.kvr"));
    WriteFileBytes(Path("R_0002.kvr"), EmptyRawBytes());
    MovieShape shape;
    shape.width = 160;
    shape.height = 120;
    shape.frames = 2;
    WriteMovie(Path("M_0001.avi"), shape);
    // Five JPEGs, two raw files and one movie.
    ASSERT_EQ(grid.SetFolder(Folder()), 8);
    WaitForLoader();
    // Type order puts the raw files first, so item 0 is R_0001 with its picture and item 1 is
    // R_0002 without one.
    grid.SetSortKey(kBrowserSortType);
    grid.GetItem(1)->m_bSelected = 1;
    grid.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    pt::Pump();
    const pt::PixelImage image = pt::GrabClient(grid.m_hWnd);
    pt::SavePng(image, "BrowserGrid_size5.png");
    EXPECT_EQ(pt::PixelAt(image, 2, 2), RGB(222, 222, 222)) << "the margin shows the grid's grey";
    const CRect selected = grid.GetItemOrigin(1);
    // The left edge of the selected cell, halfway down.
    EXPECT_EQ(pt::PixelAt(image, selected.left, selected.CenterPoint().y), RGB(255, 204, 0)) << "selection frame";
    const CRect first = grid.GetItemOrigin(0);
    EXPECT_EQ(pt::PixelAt(image, first.left, first.CenterPoint().y), RGB(255, 255, 255)) << "no frame unselected";
    // The raw file's badge (its picture is there) stands at the cell's top right;
    // the raw file without a picture shows its badge in its picture's place.
    constexpr COLORREF kRawBadge = RGB(196, 60, 40);
    EXPECT_EQ(pt::PixelAt(image, first.right - 24, first.top + 4), kRawBadge);
    const CPoint empty = grid.GetItemPictRect(1).CenterPoint();
    // The empty raw file's badge is drawn around its picture rectangle's centre.
    EXPECT_EQ(pt::PixelAt(image, empty.x - 10, empty.y - 3), kRawBadge);

    grid.SetThumbSize(4);
    grid.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    pt::Pump();
    const pt::PixelImage small = pt::GrabClient(grid.m_hWnd);
    pt::SavePng(small, "BrowserGrid_size4.png");
    const CRect cell = grid.GetItemOrigin(0);
    // At size 4 the picture fills the cell from 2 pixels in: no room for badges.
    EXPECT_EQ(pt::PixelAt(small, cell.right - 1, cell.top + 1), RGB(255, 255, 255));

    grid.SetInfoView();
    grid.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    pt::Pump();
    const pt::PixelImage info = pt::GrabClient(grid.m_hWnd);
    pt::SavePng(info, "BrowserGrid_info.png");
    const CRect infoCell = grid.GetItemOrigin(0);
    // The information cell is sampled 2 pixels in from its bottom-right corner.
    EXPECT_EQ(pt::PixelAt(info, infoCell.right - 2, infoCell.bottom - 2), RGB(178, 178, 207));
}

TEST_F(ThumbnailGridTest, TheContextMenuGoesToTheMainFrameWithTheTextTablesCaptions)
{
    // The app loads the program's own string table from the resources folder next to the built
    // program, so the menu shows the real captions.
    CLumitraApp app;
    const FString resources = PathJoin(PathParent(testsupport::BuildTreeProgramPath()), FString("resources"));
    ASSERT_TRUE(app.LoadStringTable(PathJoin(resources, FString("String.txt"))));
    // The parent stands in as the main window to receive the menu. It is reset before the app goes
    // out of scope.
    app.m_pMainWnd = &parent;
    // The choice is scripted before the click, so the popup returns without waiting for input.
    pt::ScriptMenuChoice(0);
    grid.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(500, 400));
    app.m_pMainWnd = nullptr;
    const pt::ShownMenu menu = pt::LastShownMenu();
    // Twenty entries, six of them separators. Only some of them are checked by position.
    ASSERT_EQ(menu.size(), 20u);
    struct Entry {
        std::size_t position;
        UINT command;
        const char16_t* caption;
    };
    for (const Entry& e :
         {Entry{0, 32780, u"Open in New Window"}, Entry{3, 109, u"Rename..."}, Entry{5, 32949, u"Extract JPEG..."},
          Entry{15, 57634, u"Copy"}, Entry{19, 32782, u"Image Information"}}) {
        EXPECT_EQ(menu[e.position].id, e.command) << e.position;
        EXPECT_EQ(menu[e.position].text, e.caption) << e.position;
    }
    EXPECT_EQ(std::count_if(menu.begin(), menu.end(),
                            [](const pt::ShownMenuItem& item) { return (item.state & MF_SEPARATOR) != 0; }),
              6);
}

// ---- The splitter ---------------------------------------------------------------------------------

class Pane : public CView {
    // An empty view, used only to fill the splitter panes.
    DECLARE_DYNCREATE(Pane)
protected:
    void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(Pane, CView)

// The limits a drag of the bar starts with.
template <typename Splitter>
class Tracked : public Splitter {
public:
    // Starts tracking the first bar, reads the limits it set, and stops with FALSE so the layout
    // does not change.
    CRect Limits()
    {
        Splitter::StartTracking(CSplitterWnd::hSplitterBar1);
        const CRect limits = Splitter::m_rectLimit;
        Splitter::StopTracking(FALSE);
        return limits;
    }
};

// A one-row, two-pane static splitter with panes asked for at 300 and 600 pixels wide. It is laid
// out, measured, and then destroyed.
template <typename Splitter>
CRect TrackingLimits(CWnd* host)
{
    Tracked<Splitter> splitter;
    EXPECT_TRUE(splitter.CreateStatic(host, 1, 2));
    EXPECT_TRUE(splitter.CreateView(0, 0, RUNTIME_CLASS(Pane), CSize(300, 100), nullptr));
    EXPECT_TRUE(splitter.CreateView(0, 1, RUNTIME_CLASS(Pane), CSize(600, 100), nullptr));
    splitter.RecalcLayout();
    pt::Pump();
    const CRect limits = splitter.Limits();
    splitter.DestroyWindow();
    return limits;
}

TEST(ThumbSplitterTest, ADragKeepsRoomForTheTreeAndTheThumbnails)
{
    pt::Init();
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, u"Host", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1000, 300), nullptr, 0));
    const CRect base = TrackingLimits<CSplitterWndBase>(&host);
    const CRect browser = TrackingLimits<CThumbSplitterWnd>(&host);
    // Compared with the base splitter, the browser splitter keeps 250 more pixels on the left and
    // 500 more on the right, and leaves the top unchanged.
    EXPECT_EQ(browser.left, base.left + 250);
    EXPECT_EQ(browser.right, base.right - 500);
    EXPECT_EQ(browser.top, base.top);
    host.DestroyWindow();
    pt::Pump();
}

} // namespace
