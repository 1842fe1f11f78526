// The small picture window: the navigator's rectangle from the visible
// fractions, its drag (kept inside the picture, the parent told at every
// step), its cursor, and thumbnail mode's badge, icons and caption. Each
// look is rendered to a picture.

#include "platform/testing/Headless.h"
#include "shell/browser/CMiniImageWnd.h"

#include "foundation/FPath.h"
#include "foundation/FIStorageClass.h"
#include "support/BrowserFolder.h"
#include "support/DibBuilder.h"
#include "support/RectPrinting.h"
#include "support/TestSupport.h"
#include "toolkit/controls/ControlNotifyData.h"
#include "toolkit/controls/TextTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace pt = platform::testing;

namespace {

// The parent's fill, distinct from the mini window's background and the picture, so a grab shows
// whose pixels lie where.
constexpr COLORREF kParentColour = RGB(89, 89, 89);
constexpr COLORREF kBackground = RGB(100, 98, 99);
constexpr COLORREF kPictureColour = RGB(30, 160, 60);

// Keeps every visible area its small picture window reports.
class NaviParent : public CWnd {
public:
    std::vector<FDoubleRect> reports;

protected:
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(client);
        dc.FillSolidRect(client, kParentColour);
    }
    afx_msg LRESULT OnVisibleRect(WPARAM rect, LPARAM)
    {
        if (rect)
            reports.push_back(*reinterpret_cast<const FDoubleRect*>(rect));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(NaviParent, CWnd)
ON_WM_PAINT()
ON_MESSAGE(WM_APP_VISIBLE_RECT, OnVisibleRect)
END_MESSAGE_MAP()

// A one-colour picture.
std::unique_ptr<CET_Dib> Picture(int width, int height, COLORREF colour)
{
    return testsupport::MakeBottomUpDib(width, height, [=](int, int) { return colour; });
}

class MiniImageWndTest : public ::testing::Test {
protected:
    MiniImageWndTest()
    {
        pt::Init();
        InitStorageClasses();
        parent.CreateEx(0, u"Parent", u"", WS_POPUP | WS_VISIBLE, RECT{100, 100, 400, 300}, nullptr, 0);
    }
    ~MiniImageWndTest() override
    {
        mini.DestroyWindow();
        parent.DestroyWindow();
    }

    // Sets the background colour before the window is created, then places the window at (10, 10)
    // in the parent with the given client size.
    void CreateMini(int width, int height)
    {
        mini.SetBackColor(kBackground);
        ASSERT_TRUE(mini.CreateEx(0, u"Mini", u"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 10 + width, 10 + height},
                                  &parent, 1187));
    }
    // Shows a record of a picture of that size (and kind).
    void Show(int width, int height, int fileType = 6)
    {
        m_picture = Picture(width, height, kPictureColour);
        CTLM_ThumbnailData record;
        record.m_pDib = m_picture.get();
        record.m_FileType = fileType;
        record.m_FileName = u"IMG_0001 & friends.kvr";
        mini.SetThumbnail(&record);
        record.m_pDib = nullptr; // the test's picture
    }
    void Visible(double l, double t, double r, double b)
    {
        const FDoubleRect visible(l, t, r, b);
        mini.SetVisibleRect(&visible);
    }
    // A drag of the mouse from one client point through others, the button
    // released at the last.
    void Drag(POINT from, const std::vector<POINT>& through)
    {
        for (POINT p : through)
            mini.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        mini.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(through.back().x, through.back().y));
        mini.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
        pt::Pump();
    }
    int CursorOver(POINT client)
    {
        // ShownStandardCursor reports the standard cursor id the window set after the cursor was
        // placed over the given client point.
        mini.ClientToScreen(&client);
        SetCursorPos(client.x, client.y);
        SetCursorPos(client.x, client.y); // asks the window under the cursor again
        pt::Pump();
        return pt::ShownStandardCursor(mini.GetSafeHwnd());
    }

    NaviParent parent;
    CMiniImageWnd mini;
    std::unique_ptr<CET_Dib> m_picture;
};

// One entry: a caption style in light yellow.
constexpr int kCaptionTextId = 7;
constexpr COLORREF kCaptionColour = RGB(255, 255, 160);
class CaptionTable : public ITextTable {
public:
    CaptionTable() { SetTextTable(this); }
    ~CaptionTable() override { SetTextTable(nullptr); }
    std::optional<TextTableEntry> Find(int id) const override
    {
        if (id != kCaptionTextId)
            return std::nullopt;
        return TextTableEntry{u"(unused)", nullptr, kCaptionColour};
    }
};

// Compares each of the four edges within 1e-9, since the reported fractions come from divisions
// that need not be exact.
bool Near(const FDoubleRect& a, const FDoubleRect& b)
{
    return std::abs(a.left - b.left) < 1e-9 && std::abs(a.top - b.top) < 1e-9 && std::abs(a.right - b.right) < 1e-9 &&
           std::abs(a.bottom - b.bottom) < 1e-9;
}

} // namespace

// Each pair is a file type and the badge id expected for it. Types 8, 9, 10, -1 and 3 fall to the
// same badge as type 6, and types 1 and 2 share one.
TEST(MiniImageWndBadges, EachFileTypeHasItsBadge)
{
    const std::vector<std::pair<int, int>> cases = {{6, 230}, {0, 231}, {1, 232},  {2, 232},  {7, 289},
                                                    {8, 230}, {9, 230}, {10, 230}, {-1, 230}, {3, 230}};
    for (auto [type, badge] : cases)
        EXPECT_EQ(CMiniImageWnd::BadgeIdOf(type), badge) << "type " << type;
}

TEST_F(MiniImageWndTest, TheRectangleFollowsTheVisibleFractionsOfTheFittedPicture)
{
    CreateMini(120, 90);
    // The 200x100 picture is scaled by min(120/200, 90/100) = 0.6 to 120x60 and centred in height:
    // its top is (90 - 60) / 2 = 15.
    Show(200, 100); // fitted: (0, 15, 120, 75)
    ASSERT_EQ(mini.FittedPictureRect(), CRect(0, 15, 120, 75));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        FDoubleRect visible;
        CRect tracker;
    };
    // Each fraction maps onto the fitted rectangle. For example, (0.25, 0.5, 0.75, 1.0) gives left
    // 0 + 0.25*120 = 30, top 15 + 0.5*60 = 45, right 90 and bottom 75. For (0.1, 0.1, 0.3333,
    // 0.3333), right is 39.996 and bottom 34.998, which become 39 and 34. A NaN edge gives an
    // empty rectangle.
    for (const Case& c : {Case{{0, 0, 1, 1}, {0, 15, 120, 75}}, Case{{0.25, 0.5, 0.75, 1.0}, {30, 45, 90, 75}},
                          Case{{0.1, 0.1, 0.3333, 0.3333}, {12, 21, 39, 34}}, // truncated toward zero
                          Case{{nan, 0, 1, 1}, {0, 0, 0, 0}},
                          Case{{-1e300, 0, 1e300, 1}, {0, 15, 120, 75}}}) { // kept on the picture, no int overflow
        mini.SetVisibleRect(&c.visible);
        EXPECT_EQ(mini.GetTrackerRect(), c.tracker) << c.visible.left << " " << c.visible.top;
    }
}

TEST_F(MiniImageWndTest, DraggingKeepsTheRectangleInsideAndTheParentFollows)
{
    CreateMini(120, 90);
    Show(200, 100);
    // Top is 15 + 0.25*60 = 30 and bottom is 15 + 0.75*60 = 60; left and right are 0.25*120 and
    // 0.5*120.
    Visible(0.25, 0.25, 0.5, 0.75); // tracker (30, 30, 60, 60)
    ASSERT_EQ(mini.GetTrackerRect(), CRect(30, 30, 60, 60));
    EXPECT_EQ(CursorOver({40, 40}), 32646) << "the four-way arrow over a movable rectangle";

    // The first move shifts the rectangle by +10 to (40, 30, 70, 60), which is reported as 40/120,
    // (30-15)/60, 70/120, (60-15)/60. The second move asks for +160 and -30, but the rectangle is
    // stopped at the picture's right edge (120) and top (15). That leaves (90, 15, 120, 45),
    // reported as 0.75, 0, 1, 0.5.
    Drag({40, 40}, {{50, 40}, {200, 10}});
    EXPECT_EQ(mini.GetTrackerRect(), CRect(90, 15, 120, 45)) << "kept inside, size unchanged";
    ASSERT_GE(parent.reports.size(), 3u) << "every step and the end";
    EXPECT_TRUE(Near(parent.reports[0], FDoubleRect(40 / 120.0, 0.25, 70 / 120.0, 0.75)));
    EXPECT_TRUE(Near(parent.reports.back(), FDoubleRect(0.75, 0.0, 1.0, 0.5)));
    for (const FDoubleRect& r : parent.reports) {
        EXPECT_GE(r.left, 0.0);
        EXPECT_LE(r.right, 1.0);
        EXPECT_GE(r.top, 0.0);
        EXPECT_LE(r.bottom, 1.0);
    }
    // A click beside the rectangle moves nothing.
    parent.reports.clear();
    // The press at (5, 70) lies left of the tracker, so the following move is not a drag either.
    Drag({5, 70}, {{20, 70}});
    EXPECT_EQ(mini.GetTrackerRect(), CRect(90, 15, 120, 45));
    EXPECT_TRUE(parent.reports.empty());
}

TEST_F(MiniImageWndTest, TheWholeImageVisibleOrNoPictureLeavesNothingToDrag)
{
    CreateMini(120, 90);
    // No thumbnail was set, so a press and move over the middle of the window reach nothing.
    Drag({60, 45}, {{80, 45}});
    EXPECT_TRUE(parent.reports.empty()) << "no picture: clicks do nothing";
    const auto empty = pt::GrabClient(mini.GetSafeHwnd());
    EXPECT_EQ(pt::PixelAt(empty, 60, 45), kBackground) << "only the background";

    Show(200, 100);
    Visible(0, 0, 1, 1);
    EXPECT_EQ(mini.GetTrackerRect(), mini.FittedPictureRect());
    EXPECT_EQ(CursorOver({60, 45}), 32512) << "the normal arrow";
    // With the whole picture visible the tracker already fills the fitted rectangle, so the drag
    // cannot move it. The parent is still told the full area (0, 0, 1, 1).
    Drag({60, 45}, {{80, 45}});
    EXPECT_EQ(mini.GetTrackerRect(), mini.FittedPictureRect()) << "nothing to move";
    ASSERT_FALSE(parent.reports.empty());
    EXPECT_TRUE(Near(parent.reports.back(), FDoubleRect(0, 0, 1, 1)));
}

TEST_F(MiniImageWndTest, TheNavigatorDrawsThePictureAndTheRedRectangle)
{
    CreateMini(120, 90);
    // Turns on the outline; the test then checks that the outline is drawn over the picture.
    mini.SetShowVisibleRect(1);
    Show(200, 100);
    Visible(0.25, 0.25, 0.5, 0.75); // (30, 30, 60, 60)
    pt::Pump();
    const auto shot = pt::GrabClient(mini.GetSafeHwnd());
    std::printf("rendered %s\n", pt::SavePng(shot, "MiniImageWndNavigator.png").c_str());
    EXPECT_EQ(pt::PixelAt(shot, 5, 5), kBackground) << "above the picture";
    EXPECT_EQ(pt::PixelAt(shot, 5, 20), kPictureColour);
    // The outline is the rectangle's own outer pixels.
    for (POINT p : {POINT{30, 30}, POINT{59, 30}, POINT{59, 59}, POINT{30, 59}, POINT{45, 30}, POINT{30, 45},
                    POINT{59, 45}, POINT{45, 59}}) {
        EXPECT_EQ(pt::PixelAt(shot, p.x, p.y), RGB(255, 0, 0)) << p.x << "," << p.y;
    }
    // The centre (45, 45) and the pixels just past the exclusive edges must still show the
    // picture, so the outline is one pixel deep and does not spill out.
    for (POINT p : {POINT{45, 45}, POINT{60, 45}, POINT{45, 60}, POINT{60, 60}})
        EXPECT_EQ(pt::PixelAt(shot, p.x, p.y), kPictureColour) << p.x << "," << p.y << ": an outline only";
}

TEST_F(MiniImageWndTest, ThumbnailModeShowsBadgeIconsBesideThePictureAndTheName)
{
    // A locked, marked JPEG: its record's shooting information says so.
    testsupport::TempDir dir;
    const std::filesystem::path file = dir.Path() / "marked.jpg";
    testsupport::ExifFields fields;
    fields.orientation = 1;
    fields.markFlag = 1;
    testsupport::WriteBytes(file, testsupport::QuarterJpeg(32, 24, &fields));
    // Removing the owner's write permission is what makes the file read as locked. The assertion
    // below checks that the shooting information sees both the mark and the lock before any
    // drawing is judged.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    const std::unique_ptr<CTLM_Exif> exif = CTLM_Exif::Create(PathFromNative(file.string()));
    ASSERT_TRUE(exif && exif->IsMarked() && exif->IsLocked());

    CaptionTable table;
    CreateMini(200, 150);
    // Mode 0 turns on thumbnail mode, in which the badge, the lock and mark icons and the caption
    // are drawn.
    mini.SetNavigatorMode(0);
    mini.SetCaptionStyle(kCaptionTextId);
    struct Case {
        const char* name;
        SIZE picture;
        POINT lock;
        POINT mark;
    };
    // Landscape: a row in the gap above; portrait: a column in the gap to the right.
    for (const Case& c : {Case{"MiniImageWndLandscape.png", {200, 100}, {6, 5}, {26, 5}},
                          Case{"MiniImageWndPortrait.png", {100, 200}, {156, 15}, {156, 35}}}) {
        SCOPED_TRACE(c.name);
        m_picture = Picture(c.picture.cx, c.picture.cy, kPictureColour);
        CTLM_ThumbnailData record;
        record.m_pDib = m_picture.get();
        record.m_FileType = 0;
        record.m_FileName = u"marked & locked.jpg";
        // The record gets the shooting information read from the marked, locked file, and that is
        // where the icons come from. The record's file type is 0.
        record.m_Exif.CopyFrom(exif.get());
        mini.SetThumbnail(&record);
        record.m_pDib = nullptr;
        pt::Pump();
        const auto shot = pt::GrabClient(mini.GetSafeHwnd());
        std::printf("rendered %s\n", pt::SavePng(shot, c.name).c_str());
        // The offsets (7, 4) and (8, 11) fall inside the flag and the lock's body. The flag is
        // checked only for a strong red, the lock for an exact colour.
        const COLORREF flag = pt::PixelAt(shot, c.mark.x + 7, c.mark.y + 4);
        EXPECT_GT(GetRValue(flag), 200) << "the mark's flag";
        EXPECT_LT(GetGValue(flag), 90);
        const COLORREF lock = pt::PixelAt(shot, c.lock.x + 8, c.lock.y + 11);
        EXPECT_EQ(lock, RGB(230, 180, 40)) << "the lock's body";
        // A pixel near the top right corner must differ from the background; the badge's exact
        // look is not checked.
        EXPECT_NE(pt::PixelAt(shot, 200 - 15, 7), kBackground) << "the badge";
        EXPECT_EQ(pt::PixelAt(shot, 100, 75), kPictureColour);
        bool captionShown = false; // the name in the caption's colour, under the picture
        // The caption is searched in rows 136 to 147 and columns 6 to 193, below the picture. Any
        // pixel of the caption table's colour counts, so the test does not depend on the font.
        for (int x = 6; x < 194 && !captionShown; ++x) {
            for (int y = 136; y < 148; ++y)
                captionShown = captionShown || pt::PixelAt(shot, x, y) == kCaptionColour;
        }
        EXPECT_TRUE(captionShown);
    }
}
