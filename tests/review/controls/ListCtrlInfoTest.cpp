// The information list: rows drawn as bands under a joined bold title, icons
// after cell texts, the item height that follows the font, and the window's
// rounded corners with their black frame. The look is rendered to a picture.

#include "platform/testing/Headless.h"
#include "review/controls/CListCtrlInfo.h"

#include "platform/afx/AfxDC.h"
#include "platform/win/WinControls.h"
#include "platform/win/WinGdiRegion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace pt = platform::testing;

namespace {

constexpr COLORREF kParentGrey = RGB(89, 89, 89);
constexpr int kListId = 1200;
constexpr int kWidth = 300;
constexpr int kHeight = 160;
constexpr int kMarkIcon = 233; // a red flag
constexpr int kLockIcon = 235;

// Parent that fills its whole client area with kParentGrey on every paint, so pixels the list's
// window region leaves out read back as exactly that grey.
class GreyParent : public CWnd {
protected:
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(client);
        dc.FillSolidRect(client, kParentGrey);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(GreyParent, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CListImage* LoadListImage(int id)
{
    // Returns a heap-allocated record holding a 16x16 icon loaded by resource id, with m_size set
    // to match; this function never deletes it.
    auto* image = new CListImage;
    image->m_hIcon = static_cast<HICON>(
        static_cast<void*>(LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR)));
    image->m_size = CSize(16, 16);
    return image;
}

class ListCtrlInfoTest : public ::testing::Test {
protected:
    // Creates the parent, then the list as its child, and sets the font before adding any column.
    // The columns are 90 + 120 + 90 = 300 = kWidth wide, so the middle column spans x 90 to 209,
    // the range the icon scans below search.
    ListCtrlInfoTest()
    {
        pt::Init();
        m_parent.CreateEx(0, u"Parent", u"", WS_POPUP | WS_VISIBLE,
                          RECT{100, 100, 100 + kWidth + 20, 100 + kHeight + 20}, nullptr, 0);
        m_list.Create(WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_NOSCROLL | LVS_ALIGNLEFT,
                      RECT{10, 10, 10 + kWidth, 10 + kHeight}, &m_parent, kListId);
        // A negative LOGFONT height asks for a character height of 12, which is where the expected
        // row height of 17 = 12 + 5 comes from.
        SetFontHeight(-12);
        m_list.InsertColumn(0, u"", LVCFMT_LEFT, 90);
        m_list.InsertColumn(1, u"", LVCFMT_LEFT, 120);
        m_list.InsertColumn(2, u"", LVCFMT_LEFT, 90);
    }
    ~ListCtrlInfoTest() override
    {
        m_list.DestroyWindow();
        m_parent.DestroyWindow();
    }

    // Keeps the font in m_font so the list still has it after this method returns. The copy
    // includes the face's terminating zero.
    void SetFontHeight(int height)
    {
        LOGFONTW lf{};
        lf.lfHeight = height;
        const char16_t face[] = u"Tahoma";
        std::copy(std::begin(face), std::end(face), lf.lfFaceName);
        m_font = std::make_unique<CFont>();
        m_font->CreateFontIndirect(&lf);
        m_list.SetFont(*m_font);
    }

    // Measures item 0's bounds, so each test inserts an item before calling it.
    int RowHeight()
    {
        RECT rect{};
        m_list.GetItemRect(0, &rect, LVIR_BOUNDS);
        return rect.bottom - rect.top;
    }

    // The list's client area as shown.
    pt::PixelImage Shot()
    {
        // Pumps first so pending paints have been drawn before the client area is grabbed.
        pt::Pump();
        return pt::GrabClient(m_list.GetSafeHwnd());
    }

    GreyParent m_parent;
    CListCtrlInfo m_list;
    std::unique_ptr<CFont> m_font;
};

// The width of a text in the list's font.
int TextWidth(CListCtrlInfo& list, const std::u16string& text)
{
    // Selects the list's own font into a client DC so the width matches what the list draws, then
    // puts the old object back.
    CClientDC dc(&list);
    const HGDIOBJ old = SelectObject(dc.GetSafeHdc(), list.GetFont());
    SIZE size{};
    GetTextExtentPoint32W(dc.GetSafeHdc(), text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc.GetSafeHdc(), old);
    return size.cx;
}

bool IsRed(COLORREF c)
{
    return GetRValue(c) > 200 && GetGValue(c) < 90 && GetBValue(c) < 90;
}

} // namespace

TEST_F(ListCtrlInfoTest, TheItemHeightFollowsTheFont)
{
    m_list.InsertItem(0, u"row");
    EXPECT_EQ(RowHeight(), 17) << "height 12 + 5";
    // Switching to a height of 20 on the same list gives 20 + 5 = 25.
    SetFontHeight(-20);
    EXPECT_EQ(RowHeight(), 25) << "a new font, the same list";
    EXPECT_TRUE(m_list.GetStyle() & LVS_OWNERDRAWFIXED);
    EXPECT_TRUE(m_list.GetExtendedStyle() & LVS_EX_SUBITEMIMAGES);
}

TEST_F(ListCtrlInfoTest, RowsAreBandsUnderAJoinedTitleWithIconsAfterTheirTexts)
{
    // Three images are added. In the SetItem calls below, index 3 shows the third image, while 0
    // and 9 (past the three images) show none.
    m_list.AddImage(LoadListImage(kLockIcon));
    m_list.AddImage(LoadListImage(kLockIcon));
    m_list.AddImage(LoadListImage(kMarkIcon));
    // The title row's cells join into "Shooting data", the text measured below, even though the
    // middle cell is empty.
    const char16_t* rows[][3] = {
        {u"Shooting", u"", u" data"},
        {u"Date", u"2026-12-11", u""},
        {u"Exposure", u"1/250", u"F8"},
        {u"White balance", u"Daylight", u""},
        {u"A label far too long for its own cell", u"ISO 100", u""},
    };
    for (int r = 0; r < 5; ++r) {
        m_list.InsertItem(r, rows[r][0]);
        for (int c = 1; c < 3; ++c)
            m_list.SetItem(r, c, LVIF_TEXT, rows[r][c], 0);
    }
    m_list.SetItem(1, 1, LVIF_TEXT | LVIF_IMAGE, u"2026-12-11", 3); // the third icon
    m_list.SetItem(2, 1, LVIF_TEXT | LVIF_IMAGE, u"1/250", 0);      // none
    m_list.SetItem(3, 1, LVIF_TEXT | LVIF_IMAGE, u"Daylight", 9);   // beyond the icons: none
    const pt::PixelImage shot = Shot();
    std::printf("rendered %s\n", pt::SavePng(shot, "ListCtrlInfo.png").c_str());
    // With the font at -12, each row is 17 pixels: title 0 to 16, row 1 from 17 to 33, row 2 from
    // 34 to 50, and so on.
    const int h = RowHeight();
    ASSERT_EQ(h, 17);

    // Bands: the title, then odd and even rows; the last row's colour fills the rest.
    const int x = 200;
    EXPECT_EQ(pt::PixelAt(shot, x, h / 2), CListCtrlInfo::kTitleColour);
    EXPECT_EQ(pt::PixelAt(shot, x, h + h / 2), CListCtrlInfo::kOddRowColour);
    EXPECT_EQ(pt::PixelAt(shot, x, 2 * h + h / 2), CListCtrlInfo::kEvenRowColour);
    EXPECT_EQ(pt::PixelAt(shot, x, 3 * h + h / 2), CListCtrlInfo::kOddRowColour);
    EXPECT_EQ(pt::PixelAt(shot, x, 4 * h + h / 2), CListCtrlInfo::kEvenRowColour);
    // kHeight - 10 = 150 lies below the five rows (5 × 17 = 85), where the last row's even colour
    // continues.
    EXPECT_EQ(pt::PixelAt(shot, x, kHeight - 10), CListCtrlInfo::kEvenRowColour) << "below the last row";

    // The title is drawn in white from 10 pixels in; the empty middle cell
    // leaves no gap (white pixels only up to the joined text's end).
    int whiteLeft = -1;
    int whiteRight = -1;
    // Scans the title band only, skipping 2 pixels at its top and bottom edges, and keeps the
    // leftmost and rightmost white columns.
    for (int px = 0; px < kWidth; ++px) {
        for (int py = 2; py < h - 2; ++py) {
            if (pt::PixelAt(shot, px, py) == RGB(255, 255, 255)) {
                if (whiteLeft < 0)
                    whiteLeft = px;
                whiteRight = px;
            }
        }
    }
    EXPECT_GE(whiteLeft, 10);
    EXPECT_LE(whiteLeft, 12);
    const int regular = TextWidth(m_list, u"Shooting data");
    // The bold text may be up to a fifth wider than regular: if regular is 70, whiteRight must
    // stay below 10 + 84 = 94.
    EXPECT_LT(whiteRight, 10 + regular * 6 / 5) << "bold is a little wider";
    EXPECT_GT(whiteRight, 10 + regular - 2);

    // The third icon stands 10 pixels after the text of its cell, centred in the row.
    int firstRed = -1;
    // Searches the middle column within row 1 (y 17 to 33) and stops at the first column holding a
    // red pixel.
    for (int px = 90; px < 210 && firstRed < 0; ++px) {
        for (int py = h; py < 2 * h; ++py) {
            if (IsRed(pt::PixelAt(shot, px, py))) {
                firstRed = px;
                break;
            }
        }
    }
    // Icon position: the column start (90), plus the cell text's width, plus the 10-pixel gap.
    const int iconLeft = 90 + TextWidth(m_list, u"2026-12-11") + 10;
    EXPECT_GE(firstRed, iconLeft + 3) << "the flag starts a few pixels into its icon";
    EXPECT_LE(firstRed, iconLeft + 6);
    // No icon for index 0 or an index beyond the icons.
    for (int row : {2, 3}) {
        for (int px = 90; px < 210; ++px) {
            for (int py = row * h; py < (row + 1) * h; ++py) {
                const COLORREF c = pt::PixelAt(shot, px, py);
                ASSERT_FALSE(IsRed(c) || c == RGB(230, 180, 40)) << "row " << row << " at " << px << "," << py;
            }
        }
    }
}

TEST_F(ListCtrlInfoTest, TheWindowHasRoundedCornersAndABlackFrame)
{
    m_list.InsertItem(0, u"Title");
    m_list.InsertItem(1, u"Row");
    const pt::PixelImage shot = Shot();
    // An empty region that GetWindowRgn fills with a copy of the window's region.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(m_list.GetSafeHwnd(), region), RGN_ERROR);
    RECT box{};
    GetRgnBox(region, &box);
    // For 300 x 160 the box reaches x = 300 and y = 159, leaving out the bottom row at y = 159,
    // where the parent's grey shows.
    EXPECT_EQ(box.right, kWidth) << "the region reaches the last column";
    EXPECT_EQ(box.bottom, kHeight - 1) << "and leaves out the last row";
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    DeleteObject(region);
    // The corners show the parent; the frame is black along the edges.
    EXPECT_EQ(pt::PixelAt(shot, 0, 0), kParentGrey);
    EXPECT_EQ(pt::PixelAt(shot, kWidth - 1, 0), kParentGrey);
    EXPECT_EQ(pt::PixelAt(shot, 0, kHeight - 2), kParentGrey);
    EXPECT_EQ(pt::PixelAt(shot, 100, kHeight - 1), kParentGrey) << "the row outside the region";
    // Points on the left, right, top and bottom edges, away from the rounded corners.
    for (POINT p : {POINT{0, 60}, POINT{kWidth - 1, 60}, POINT{100, 0}, POINT{100, kHeight - 2}}) {
        EXPECT_EQ(pt::PixelAt(shot, p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
    }
    // Only two items exist, so y = 60 is below row 1. There the last row's odd colour fills the
    // band, one pixel inside the black left edge.
    EXPECT_EQ(pt::PixelAt(shot, 1, 60), CListCtrlInfo::kOddRowColour) << "a one-pixel frame";
}

TEST(ListImage, ReleaseDestroysTheIconAndEmptiesTheRecord)
{
    // Release has to destroy the icon and reset both fields. DestroyIcon then fails on the same
    // handle.
    pt::Init();
    CListImage image;
    EXPECT_EQ(image.m_hIcon, nullptr);
    image.m_hIcon =
        static_cast<HICON>(static_cast<void*>(LoadImageW(nullptr, MAKEINTRESOURCEW(kLockIcon), IMAGE_ICON, 16, 16, 0)));
    image.m_size = CSize(16, 16);
    const HICON icon = image.m_hIcon;
    ASSERT_NE(icon, nullptr);
    image.Release();
    EXPECT_EQ(image.m_hIcon, nullptr);
    EXPECT_EQ(image.m_size, CSize(0, 0));
    EXPECT_FALSE(DestroyIcon(icon)) << "already destroyed";
}
