#include "toolkit/imagewindow/CET_ImageWndOrg.h"

#include "platform/testing/Headless.h"
#include "platform/win/WinIcm.h"
#include "toolkit/ToolkitTestWindows.h"
#include "support/DibBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace pt = platform::testing;

namespace {

constexpr UINT kImageMouse = WM_APP + 0x26;

// Four quarters: top left red, top right green, bottom left blue, bottom
// right white.
std::unique_ptr<CET_Dib> QuarterDib(int width, int height)
{
    return testsupport::MakeBottomUpDib(width, height, [=](int x, int y) {
        const bool top = y < height / 2;
        const bool left = x < width / 2;
        return top ? (left ? RGB(255, 0, 0) : RGB(0, 255, 0)) : (left ? RGB(0, 0, 255) : RGB(255, 255, 255));
    });
}

struct ImageFixture : ::testing::Test {
    PlainParent parent;
    CET_ImageWndOrg image;
    void SetUp() override
    {
        pt::Init();
        ASSERT_TRUE(parent.CreateAt(CRect(60, 60, 300, 300), RGB(89, 89, 89)));
        ASSERT_TRUE(image.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 1));
        pt::Pump();
    }
    void TearDown() override
    {
        image.DestroyWindow();
        parent.DestroyWindow();
        pt::Pump();
    }
    void Show(int width, int height, BOOL fit = FALSE)
    {
        image.SetImage(QuarterDib(width, height).get(), fit, 1.0, 0, 0);
    }
    pt::PixelImage Shot(const char* name)
    {
        image.RedrawWindow();
        auto shot = pt::GrabClient(image.m_hWnd);
        pt::SavePng(shot, name);
        return shot;
    }
};

} // namespace

TEST_F(ImageFixture, StartsEmptyAtZoomOne)
{
    EXPECT_EQ(image.GetZoom(), 1.0);
    EXPECT_EQ(image.GetPictureScale(), 1.0);
    EXPECT_FALSE(image.IsFitMode());
    EXPECT_EQ(image.GetBackgroundColor(), RGB(255, 255, 255));
    const auto shot = Shot("image-empty.png");
    EXPECT_EQ(pt::PixelAt(shot, 50, 50), RGB(255, 255, 255));
}

TEST_F(ImageFixture, ZoomAboutTheCentreKeepsItsImagePoint)
{
    Show(100, 100);
    image.SetZoom(2.0, CPoint(-1, -1));
    EXPECT_EQ(image.GetOffset().x, -50.0);
    EXPECT_EQ(image.GetOffset().y, -50.0);
    const FDoublePoint centre = image.ClientToImage(CPoint(50, 50));
    EXPECT_EQ(centre.x, 50.0);
    EXPECT_EQ(centre.y, 50.0);
    EXPECT_TRUE(image.IsVScrollShown());
    EXPECT_TRUE(image.IsHScrollShown());

    image.SetZoom(1.0, CPoint(-1, -1));
    for (int i = 0; i < 3; ++i)
        image.ZoomIn();
    EXPECT_NEAR(image.GetZoom(), 1.728, 1e-12);
    for (int i = 0; i < 3; ++i)
        image.ZoomOut();
    EXPECT_NEAR(image.GetZoom(), 1.0, 1e-12);
}

TEST_F(ImageFixture, ZoomStaysWithinItsBounds)
{
    Show(100, 100);
    for (double bad : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        image.SetZoom(bad, CPoint(10, 10));
        EXPECT_EQ(image.GetZoom(), 1.0) << bad;
    }
    image.SetZoom(1e9, CPoint(-1, -1));
    EXPECT_EQ(image.GetZoom(), CET_ImageWndOrg::kMaxZoom);
    for (int i = 0; i < 200; ++i)
        image.ZoomOut(); // a wheel turned for ever
    EXPECT_EQ(image.GetZoom(), CET_ImageWndOrg::kMinZoom);
    EXPECT_TRUE(std::isfinite(image.GetOffset().x));
}

TEST_F(ImageFixture, ClampCentresANarrowPictureOnlyWhenAsked)
{
    Show(40, 200); // narrower, taller than the window
    image.ScrollTo(0, 30);
    image.ClampScroll(FALSE);
    EXPECT_EQ(image.GetOffset().x, 0.0);
    EXPECT_EQ(image.GetOffset().y, -30.0);
    image.ClampScroll(TRUE);
    EXPECT_EQ(image.GetOffset().x, 30.0);
    EXPECT_EQ(image.GetOffset().y, -30.0);
    // No gap shows past either end of the tall picture.
    image.ScrollTo(-1, 150);
    image.ClampScroll(FALSE);
    EXPECT_EQ(image.GetOffset().y, -100.0);
    image.ScrollTo(-1, 0);
    EXPECT_EQ(image.GetOffset().x, 30.0); // -1 keeps that axis
    EXPECT_EQ(image.GetOffset().y, 0.0);
}

TEST_F(ImageFixture, ScrollBarsMoveWithinTheirRange)
{
    Show(100, 300);
    ASSERT_TRUE(image.IsVScrollShown());
    EXPECT_FALSE(image.IsHScrollShown());
    image.ScrollTo(-1, 40);
    EXPECT_EQ(image.GetOffset().y, -40.0);
    EXPECT_EQ(image.GetOffset().x, 0.0);
    struct Case {
        UINT code;
        UINT pos;
        double offsetY;
    };
    const Case cases[] = {{SB_LINEDOWN, 0, -41},  {SB_PAGEDOWN, 0, -141}, {SB_THUMBTRACK, 199, -199},
                          {SB_LINEDOWN, 0, -200}, {SB_LINEDOWN, 0, -200}, {SB_TOP, 0, -200},
                          {SB_PAGEUP, 0, -100},   {SB_LINEUP, 0, -99}};
    for (const Case& c : cases) {
        image.SendMessage(WM_VSCROLL, MAKEWPARAM(c.code, c.pos), 0);
        EXPECT_EQ(image.GetOffset().y, c.offsetY) << "code " << c.code;
    }
    image.SendMessage(WM_HSCROLL, SB_LINEDOWN, 0); // no horizontal bar: nothing
    EXPECT_EQ(image.GetOffset().x, 0.0);
}

TEST_F(ImageFixture, BackgroundChoices)
{
    for (auto [kind, colour] : {std::pair{0, RGB(0, 0, 0)},
                                {1, RGB(105, 105, 105)},
                                {3, RGB(105, 105, 105)},
                                {2, RGB(255, 255, 255)},
                                {-1, RGB(255, 255, 255)}}) {
        image.SetBackground(kind);
        EXPECT_EQ(image.GetBackgroundColor(), colour) << kind;
    }
}

TEST_F(ImageFixture, FitModeLetterboxesAndFollowsTheSize)
{
    image.SetBackground(0);
    Show(200, 100, TRUE);
    EXPECT_TRUE(image.IsFitMode());
    EXPECT_EQ(image.GetZoom(), 0.5);
    EXPECT_FALSE(image.IsVScrollShown());
    const auto shot = Shot("image-fit.png");
    EXPECT_EQ(pt::PixelAt(shot, 50, 10), RGB(0, 0, 0));   // above the picture
    EXPECT_EQ(pt::PixelAt(shot, 10, 30), RGB(255, 0, 0)); // top left quarter
    EXPECT_EQ(pt::PixelAt(shot, 90, 70), RGB(255, 255, 255));
    EXPECT_EQ(pt::PixelAt(shot, 10, 70), RGB(0, 0, 255));
    EXPECT_EQ(pt::PixelAt(shot, 50, 90), RGB(0, 0, 0));
    EXPECT_EQ(image.GetOffset().y, 25.0);
    // A zoom step leaves fit mode from the zoom it last computed.
    image.ZoomIn();
    EXPECT_FALSE(image.IsFitMode());
    EXPECT_NEAR(image.GetZoom(), 0.6, 1e-12);
    image.SetZoom(-1, CPoint(-1, -1));
    EXPECT_TRUE(image.IsFitMode());
}

TEST_F(ImageFixture, ZoomedPictureLandsUprightThroughTheOffscreenBitmap)
{
    Show(100, 100);
    image.SetZoom(2.0, CPoint(0, 0)); // the top-left quarter fills the window
    auto shot = Shot("image-zoomed.png");
    EXPECT_EQ(pt::PixelAt(shot, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(pt::PixelAt(shot, 95, 95), RGB(255, 0, 0));
    image.ScrollTo(100, 100); // the bottom-right one
    shot = Shot("image-scrolled.png");
    EXPECT_EQ(pt::PixelAt(shot, 5, 5), RGB(255, 255, 255));
    image.ScrollTo(100, 0);
    shot = Shot("image-scrolled2.png");
    EXPECT_EQ(pt::PixelAt(shot, 50, 50), RGB(0, 255, 0));
}

TEST_F(ImageFixture, NotificationsBySendOrPostCarryPointAndColour)
{
    image.SetNotifyWnd(&parent);
    image.SetNotifyMessage(static_cast<int>(kImageMouse));
    Show(40, 40);
    image.ClampScroll(TRUE); // centred: the picture covers 30..70
    parent.messages.clear();
    image.NotifyOwner(WM_MOUSEMOVE, 35, 35, FALSE);
    ASSERT_EQ(parent.messages.size(), 1u); // sent: handled at once
    auto* data = reinterpret_cast<const CET_ImageWndMsgData*>(parent.messages[0].second.second);
    EXPECT_EQ(parent.messages[0].second.first, static_cast<WPARAM>(WM_MOUSEMOVE));
    EXPECT_EQ(data->m_Point, CPoint(35, 35));
    EXPECT_EQ(data->m_ImagePoint.x, 5.0);
    EXPECT_EQ(data->m_Colour, static_cast<int>(RGB(255, 0, 0)));
    EXPECT_EQ(data->m_VisibleRect.right, 40.0);

    image.NotifyOwner(WM_MOUSEMOVE, 10, 50, FALSE); // left of the picture
    EXPECT_EQ(data->m_Colour, -1);

    parent.messages.clear();
    image.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(65, 65)); // handlers post by default
    EXPECT_TRUE(parent.messages.empty());
    pt::Pump();
    ASSERT_EQ(parent.messages.size(), 1u);
    data = reinterpret_cast<const CET_ImageWndMsgData*>(parent.messages[0].second.second);
    EXPECT_EQ(data->m_Colour, static_cast<int>(RGB(255, 255, 255)));

    image.SetPostNotify(FALSE);
    parent.messages.clear();
    image.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(1, 2));
    ASSERT_EQ(parent.messages.size(), 1u);

    image.ClearImage(); // without a picture: the reset values
    image.NotifyOwner(WM_MOUSEMOVE, 35, 35, FALSE);
    data = reinterpret_cast<const CET_ImageWndMsgData*>(parent.messages.back().second.second);
    EXPECT_EQ(data->m_Colour, 0xFFFFFF);
    EXPECT_EQ(data->m_ImagePoint.x, 0.0);
    image.SetNotifyMessage(-1);
    parent.messages.clear();
    image.NotifyOwner(WM_MOUSEMOVE, 35, 35, FALSE);
    EXPECT_TRUE(parent.messages.empty());
}

// A drag pans the picture with the pointer: each move is on the window
// before the next one comes (no repaint asked for), beyond the picture's end
// it stops there, and the owner hears each step with the press point and
// the part now shown. The window holds the mouse from the press to the
// release and reads nothing while the button is held still.
TEST_F(ImageFixture, ADragPansThePictureAtEveryMove)
{
    image.SetNotifyWnd(&parent);
    image.SetNotifyMessage(static_cast<int>(kImageMouse));
    Show(300, 300); // quarters of 150 x 150 in a window of 100 x 100
    pt::Pump();
    POINT screen{50, 50};
    image.ClientToScreen(&screen);
    pt::InputFrame held;
    held.cursor = screen;
    held.left = true;
    constexpr std::size_t kStill = 50;
    pt::ScriptInput(std::vector<pt::InputFrame>(kStill, held)); // were the button read
    parent.messages.clear();
    image.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
    pt::Pump();
    EXPECT_EQ(pt::Input().Remaining(), kStill) << "the held button was polled";
    EXPECT_EQ(CWnd::GetCapture(), &image);

    struct Step {
        POINT to;            // the pointer, in client coordinates
        FDoublePoint offset; // the picture's offset then
        POINT at;            // a client point and the quarter painted there
        COLORREF colour;
    };
    const Step steps[] = {
        {{-70, 50}, {-120, 0}, {40, 10}, RGB(0, 255, 0)},         // left: the top right quarter
        {{-70, -70}, {-120, -120}, {40, 40}, RGB(255, 255, 255)}, // up: the bottom right one
        {{-600, 55}, {-200, 0}, {90, 10}, RGB(0, 255, 0)},        // beyond the ends: stopped there
    };
    for (const Step& step : steps) {
        parent.messages.clear();
        image.PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(step.to.x, step.to.y));
        pt::Pump();
        EXPECT_EQ(image.GetOffset().x, step.offset.x) << step.to.x << "," << step.to.y;
        EXPECT_EQ(image.GetOffset().y, step.offset.y) << step.to.x << "," << step.to.y;
        const pt::PixelImage shot = pt::GrabClient(image.m_hWnd);
        EXPECT_EQ(pt::PixelAt(shot, step.at.x, step.at.y), step.colour) << step.to.x << "," << step.to.y;
        const auto sent = std::find_if(parent.messages.begin(), parent.messages.end(), [](const auto& m) {
            const auto* data = reinterpret_cast<const CET_ImageWndMsgData*>(m.second.second);
            return m.second.first == WM_MOUSEMOVE && data->m_Point == CPoint(50, 50);
        });
        ASSERT_NE(sent, parent.messages.end()) << "the owner hears the step";
        const auto* data = reinterpret_cast<const CET_ImageWndMsgData*>(sent->second.second);
        EXPECT_EQ(data->m_VisibleRect.left, -step.offset.x);
        EXPECT_EQ(data->m_VisibleRect.top, -step.offset.y);
    }
    pt::SavePng(pt::GrabClient(image.m_hWnd), "image-dragged.png");
    image.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(-600, 55));
    pt::Pump();
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    image.PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(90, 90));
    pt::Pump();
    EXPECT_EQ(image.GetOffset().x, -200.0) << "after the release a move pans nothing";
}

// A drag whose mouse another window takes (a dialog opened meanwhile) ends
// there: later moves pan nothing.
TEST_F(ImageFixture, ADragEndsWhenAnotherWindowTakesTheMouse)
{
    Show(300, 300);
    image.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
    image.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 50));
    EXPECT_EQ(image.GetOffset().x, -10.0);
    parent.SetCapture();
    image.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(0, 50));
    EXPECT_EQ(image.GetOffset().x, -10.0);
    ReleaseCapture();
}

TEST_F(ImageFixture, ClipWarningPicture)
{
    image.SetImageWithWarning(1, 250, 5, RGB(255, 0, 255), RGB(0, 255, 255), QuarterDib(40, 40).get(), 1.0, 0, 0);
    EXPECT_EQ(image.GetImageRect(), CRect(0, 0, 40, 40));
    EXPECT_TRUE(image.GetPicture().IsValid());
    EXPECT_NE(image.GetPicture().GetPixel(35, 35), static_cast<int>(RGB(255, 255, 255))); // white is clipped
}

TEST_F(ImageFixture, ColourManagementPaintsThroughTheMonitorProfile)
{
    Show(100, 100);
    const auto plain = Shot("image-icm-off.png");
    // The sRGB monitor changes nothing; a wide-gamut one moves the red.
    const std::string folder = platform::ResourceFolder() + "/icc/";
    image.SetColorManagement(TRUE);
    image.SetMonitorProfilePath(FString((folder + "sRGB.icc").c_str()));
    EXPECT_EQ(pt::PixelAt(Shot("image-icm-srgb.png"), 10, 10), pt::PixelAt(plain, 10, 10));
    image.SetMonitorProfilePath(FString((folder + "AdobeRGB1998.icc").c_str()));
    const COLORREF wide = pt::PixelAt(Shot("image-icm-wide.png"), 10, 10);
    EXPECT_NE(wide, pt::PixelAt(plain, 10, 10));
    EXPECT_GT(GetRValue(wide), 200);
    // A profile file that does not exist leaves the colours alone.
    image.SetMonitorProfilePath(FString((folder + "missing.icc").c_str()));
    EXPECT_EQ(pt::PixelAt(Shot("image-icm-missing.png"), 10, 10), pt::PixelAt(plain, 10, 10));
}
