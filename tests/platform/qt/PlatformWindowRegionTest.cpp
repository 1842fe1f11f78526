// Window regions: a window shows and draws only its region's pixels, what
// lies outside shows the windows beneath, the region is kept in window
// coordinates (a border moves the client area inside it), and it can be
// read back and removed.

#include "platform/afx/AfxDC.h"
#include "platform/testing/Headless.h"
#include "platform/win/WinGdiRegion.h"

#include <gtest/gtest.h>

namespace pt = platform::testing;

namespace {

class Filled : public CWnd {
public:
    // OnPaint fills the whole client area with this colour, so each pixel shows which window drew
    // it.
    explicit Filled(COLORREF c) : colour(c) {}
    COLORREF colour;

protected:
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(client);
        dc.FillSolidRect(client, colour);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Filled, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

constexpr COLORREF kBelow = RGB(20, 90, 160);
constexpr COLORREF kChild = RGB(250, 240, 10);

class WindowRegion : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::Init();
        // The top window covers screen (100,50)-(300,250), and the child covers (10,10)-(110,60)
        // in top's client area. The child is 100 by 50.
        ASSERT_TRUE(top.CreateEx(0, u"Top", u"", WS_POPUP | WS_VISIBLE, CRect(100, 50, 300, 250), nullptr, 0));
        ASSERT_TRUE(child.CreateEx(0, u"Child", u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 60), &top, 1));
        pt::Pump();
    }
    // Grabs the child's client area. Pixels outside the child's region show the top window's
    // colour beneath.
    COLORREF At(int x, int y) { return pt::PixelAt(pt::GrabClient(child.GetSafeHwnd()), x, y); }
    Filled top{kBelow};
    Filled child{kChild};
};

} // namespace

TEST_F(WindowRegion, OnlyTheRegionShowsAndDrawsAndItCanBeReadBackAndRemoved)
{
    ASSERT_EQ(At(0, 0), kChild);
    // A 10 by 10 rounding cuts the corner at (0,0) out of the region. On success the window takes
    // over the region handle, so it is created inline and never deleted here.
    ASSERT_TRUE(SetWindowRgn(child.GetSafeHwnd(), CreateRoundRectRgn(0, 0, 101, 50, 10, 10), TRUE));
    pt::Pump();
    EXPECT_EQ(At(0, 0), kBelow) << "a cut corner shows the parent";
    EXPECT_EQ(At(50, 49), kBelow) << "the last row is outside";
    EXPECT_EQ(At(99, 25), kChild) << "the last column is inside";
    EXPECT_EQ(At(50, 25), kChild);

    // Drawing outside the region does not land, also outside a paint.
    {
        // A client DC opened outside WM_PAINT is clipped to the region too.
        CClientDC dc(&child);
        dc.FillSolidRect(CRect(0, 0, 100, 50), RGB(255, 0, 0));
    }
    pt::Pump();
    EXPECT_EQ(At(0, 0), kBelow);
    EXPECT_EQ(At(50, 25), RGB(255, 0, 0));

    // GetWindowRgn copies into an existing region, so an empty one is created to receive it and is
    // deleted at the end.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(child.GetSafeHwnd(), copy), COMPLEXREGION);
    RECT box{};
    GetRgnBox(copy, &box);
    EXPECT_EQ(CRect(box), CRect(0, 0, 100, 49));

    // A null region removes it. Reading it back then gives RGN_ERROR, and the whole window shows
    // again.
    ASSERT_TRUE(SetWindowRgn(child.GetSafeHwnd(), nullptr, TRUE));
    pt::Pump();
    EXPECT_EQ(GetWindowRgn(child.GetSafeHwnd(), copy), RGN_ERROR);
    EXPECT_EQ(At(0, 0), kChild) << "the whole window again";
    DeleteObject(copy);
}

TEST_F(WindowRegion, TheRegionIsInWindowCoordinatesAndTheWindowTakesItsHandle)
{
    Filled framed{kChild};
    ASSERT_TRUE(
        framed.CreateEx(0, u"Framed", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(120, 10, 170, 60), &top, 2));
    // The region is in window coordinates. With a one-pixel border, client (9,9) is window
    // (10,10), which is inside; client (10,10) is window (11,11), which is outside.
    HRGN region = CreateRectRgn(0, 0, 11, 11); // the border and 10 x 10 client pixels
    ASSERT_TRUE(SetWindowRgn(framed.GetSafeHwnd(), region, TRUE));
    pt::Pump();
    const auto shot = pt::GrabClient(framed.GetSafeHwnd());
    EXPECT_EQ(pt::PixelAt(shot, 9, 9), kChild);
    EXPECT_EQ(pt::PixelAt(shot, 10, 10), kBelow);
    RECT box{};
    // After a successful SetWindowRgn the window owns the region. The caller's handle no longer
    // names a region.
    EXPECT_EQ(GetRgnBox(region, &box), RGN_ERROR) << "the handle went with the call";
    HRGN kept = CreateRectRgn(0, 0, 1, 1);
    // The call fails for a null window, so the region stays with the caller, who deletes it below.
    EXPECT_FALSE(SetWindowRgn(nullptr, kept, TRUE)) << "no window";
    EXPECT_EQ(GetRgnBox(kept, &box), SIMPLEREGION) << "a refused region stays the caller's";
    DeleteObject(kept);
}
