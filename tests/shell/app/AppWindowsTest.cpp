// The splash window, the about box, the licence text and the monitor check,
// drawn from the program's own text table and pictures (each saved as a PNG
// in the test output).
#include "shell/app/CAboutDlg.h"
#include "shell/app/CCheckMonitorDlg.h"
#include "shell/app/CLicenseDlg.h"
#include "shell/app/CLumitraApp.h"
#include "shell/app/CSplashWnd.h"

#include "foundation/FPath.h"
#include "platform/afx/AfxFrame.h"
#include "platform/testing/Headless.h"
#include "platform/win/WinClipboard.h"
#include "shell/app/AppFolders.h"
#include "support/BuildTree.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// A main frame that counts the left-button presses reaching it, to tell a click the splash
// swallows from one passed on.
class ClickCounter : public CFrameWnd {
public:
    int clicks = 0;

protected:
    afx_msg void OnLButtonDown(UINT, CPoint) { ++clicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ClickCounter, CFrameWnd)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class AppWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::Init();
        SetAppProgramPath(testsupport::BuildTreeProgramPath());
        // The text and font tables come from the build tree's program folder, which
        // SetAppProgramPath set just above; every window below draws from them.
        ASSERT_TRUE(m_App.LoadStringTable(AppFilePath(kAppFolderTexts, u"String.txt")));
        ASSERT_TRUE(m_App.LoadFontTable(AppFilePath(kAppFolderFonts, u"Font.txt")));
        m_Frame = new ClickCounter;
        ASSERT_TRUE(m_Frame->LoadFrame(128, WS_OVERLAPPEDWINDOW));
        // A fixed 1000 by 700 frame at (100, 80) gives the splash a known rectangle to centre on.
        m_Frame->MoveWindow(100, 80, 1000, 700);
        m_Frame->ShowWindow(SW_SHOWNORMAL);
        m_App.m_pMainWnd = m_Frame;
        // Pumping shows the frame before the test begins.
        pt::Pump();
    }
    void TearDown() override
    {
        // Cleared before the frame is destroyed, so the application keeps no pointer to it.
        m_App.m_pMainWnd = nullptr;
        m_Frame->DestroyWindow();
        pt::Pump();
        SetAppProgramPath(FString());
        // Every script given to OnNextModal must have run; one left over means a dialog never
        // opened.
        EXPECT_EQ(pt::PendingModalScripts(), 0u);
    }
    // Runs the dialog, grabs it once it is drawn and closes it.
    pt::PixelImage RunAndGrab(CDialog& dialog, const std::string& png)
    {
        pt::PixelImage image;
        // The script runs once the dialog is modal. Pump lets it paint before the grab, and
        // EndDialog with IDOK makes DoModal return that value.
        pt::OnNextModal([&](HWND hwnd) {
            pt::Pump();
            image = pt::GrabClient(hwnd);
            pt::SavePng(image, png);
            EndDialog(hwnd, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        return image;
    }

    CLumitraApp m_App;
    ClickCounter* m_Frame = nullptr;
};

TEST_F(AppWindows, TheSplashWindowShowsCentredAndClosesAfterTwoSeconds)
{
    // The enable flag is shared by the whole process, so each splash test sets it first.
    CSplashWnd::EnableSplashScreen(TRUE);
    CSplashWnd::ShowSplashScreen(m_Frame);
    CSplashWnd* splash = CSplashWnd::GetSplashWnd();
    ASSERT_NE(splash, nullptr);
    // A second call while one splash is shown keeps the same window.
    CSplashWnd::ShowSplashScreen(m_Frame);
    EXPECT_EQ(CSplashWnd::GetSplashWnd(), splash) << "at most one";
    pt::Pump();
    CRect frame, window;
    m_Frame->GetWindowRect(&frame);
    splash->GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 480);
    EXPECT_EQ(window.Height(), 450);
    // The splash's centre must lie within one pixel of the frame's centre in both directions.
    EXPECT_NEAR(window.CenterPoint().x, frame.CenterPoint().x, 1);
    EXPECT_NEAR(window.CenterPoint().y, frame.CenterPoint().y, 1);
    const pt::PixelImage image = pt::GrabClient(splash->GetSafeHwnd());
    pt::SavePng(image, "splash.png");
    // The corner at (2, 2) is white and the point at (100, 100) is not.
    EXPECT_EQ(pt::PixelAt(image, 2, 2), RGB(255, 255, 255));
    EXPECT_NE(pt::PixelAt(image, 100, 100), RGB(255, 255, 255)) << "the scene at (5, 50)";

    // After 1900 ms the splash is still there; the next 100 ms, 2000 in all, close it.
    pt::AdvanceTime(1900);
    EXPECT_NE(CSplashWnd::GetSplashWnd(), nullptr);
    pt::AdvanceTime(100);
    EXPECT_EQ(CSplashWnd::GetSplashWnd(), nullptr);
}

TEST_F(AppWindows, AClickClosesTheSplashAtOnceAndIsNotPassedOn)
{
    CSplashWnd::EnableSplashScreen(TRUE);
    CSplashWnd::ShowSplashScreen(m_Frame);
    pt::Pump();
    // A click on the frame while the splash is up closes the splash and never reaches the frame,
    // so clicks stays 0.
    pt::Click(m_Frame->GetSafeHwnd(), {10, 10});
    EXPECT_EQ(CSplashWnd::GetSplashWnd(), nullptr);
    EXPECT_EQ(m_Frame->clicks, 0);
    pt::Click(m_Frame->GetSafeHwnd(), {10, 10});
    EXPECT_EQ(m_Frame->clicks, 1) << "without a splash window clicks arrive";
}

TEST_F(AppWindows, TheApplicationsEndTakesASplashStillShownAndTheNextStartShowsItsOwn)
{
    CSplashWnd::EnableSplashScreen(TRUE);
    CSplashWnd::ShowSplashScreen(m_Frame);
    pt::Pump();
    ASSERT_NE(CSplashWnd::GetSplashWnd(), nullptr);
    const HWND first = CSplashWnd::GetSplashWnd()->GetSafeHwnd();
    // ExitInstance destroys a splash still shown and clears the pointer, so the next
    // ShowSplashScreen makes a new window. The enable flag stays on, as the later call without
    // re-enabling shows.
    m_App.ExitInstance();
    EXPECT_EQ(CSplashWnd::GetSplashWnd(), nullptr);
    EXPECT_FALSE(::IsWindow(first));
    CSplashWnd::ShowSplashScreen(m_Frame);
    EXPECT_NE(CSplashWnd::GetSplashWnd(), nullptr) << "a later start in the same process shows one again";
    // Advancing by the splash's own display time closes the new one too.
    pt::AdvanceTime(CSplashWnd::kShowMs);
    EXPECT_EQ(CSplashWnd::GetSplashWnd(), nullptr);
}

TEST_F(AppWindows, AStartWithoutSplashShowsNone)
{
    CSplashWnd::EnableSplashScreen(FALSE);
    // With the flag off, ShowSplashScreen makes no window at all.
    CSplashWnd::ShowSplashScreen(m_Frame);
    EXPECT_EQ(CSplashWnd::GetSplashWnd(), nullptr);
}

TEST_F(AppWindows, TheAboutBoxShowsThePicturesAndItsButtonsAtTheirPlaces)
{
    CAboutDlg about(m_Frame);
    CRect ok, licence, client;
    bool groupVisible = true;
    // The control rectangles are read while the dialog exists and turned into client coordinates,
    // to compare with the layout below.
    pt::OnNextModal([&](HWND hwnd) {
        CWnd* dialog = CWnd::FromHandle(hwnd);
        dialog->GetClientRect(&client);
        dialog->GetDlgItem(IDOK)->GetWindowRect(&ok);
        dialog->ScreenToClient(&ok);
        dialog->GetDlgItem(CAboutDlg::kLicenceButtonId)->GetWindowRect(&licence);
        dialog->ScreenToClient(&licence);
        groupVisible = dialog->GetDlgItem(CAboutDlg::kGroupBoxId)->IsWindowVisible() != FALSE;
        pt::Pump();
        const pt::PixelImage image = pt::GrabClient(hwnd);
        pt::SavePng(image, "about.png");
        EXPECT_EQ(pt::PixelAt(image, 480, 400), RGB(255, 255, 255));
        EXPECT_NE(pt::PixelAt(image, 100, 120), RGB(255, 255, 255)) << "the scene at (10, 55)";
        EndDialog(hwnd, IDOK);
    });
    EXPECT_EQ(about.DoModal(), IDOK);
    // The client area is 500 by 450. OK and the licence button share the row from 420 to 443, at
    // 108 and 168 pixels wide, and the group box is hidden.
    EXPECT_EQ(client, CRect(0, 0, 500, 450));
    EXPECT_EQ(ok, CRect(300, 420, 408, 443));
    EXPECT_EQ(licence, CRect(82, 420, 250, 443));
    EXPECT_FALSE(groupVisible);
}

TEST_F(AppWindows, TheLicenceTextIsReadAsWrittenWithOrWithoutAByteOrderMark)
{
    TempDir dir;
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // FF FE starts little-endian UTF-16: "A\nB" becomes A, CRLF, B, CRLF, so each break becomes
    // CRLF and a final one is added. A file starting FE FF still turns the bytes A and 0 into
    // "A\r\n".
    const Case cases[] = {
        // clang-format off
        {std::string("\xFF\xFE" "A\0\n\0B\0", 8), u"A\r\nB\r\n"},
        {std::string("\xFE\xFF" "A\0", 4), u"A\r\n"},
        // clang-format on
        {std::string("X\0\r\0\n\0\n\0Y\0", 10), u"X\r\n\r\nY\r\n"}, // no mark: from the first character
        {std::string("Z", 1), u""},
        {std::string(), u""},
    };
    // Without a mark the text is read from the first byte, and an existing CRLF is kept rather
    // than doubled. A lone byte forms no character and yields nothing, and an empty or missing
    // file gives an empty text.
    for (const Case& c : cases) {
        WriteFileBytes(dir.Path() / "License.txt", c.bytes);
        EXPECT_EQ(ReadLicenceText(PathFromNative((dir.Path() / "License.txt").string())), c.text);
    }
    EXPECT_EQ(ReadLicenceText(PathFromNative((dir.Path() / "missing.txt").string())), u"");
}

TEST_F(AppWindows, TheLicenceDialogCopiesTheWholeTextWithItsLineBreaks)
{
    CLicenseDlg licence(m_Frame);
    std::u16string copied;
    pt::OnNextModal([&](HWND hwnd) {
        pt::Pump();
        pt::SavePng(pt::GrabClient(hwnd), "licence.png");
        CWnd* copy = CWnd::FromHandle(hwnd)->GetDlgItem(CLicenseDlg::kCopyButtonId);
        // Clicks the copy button, then reads the clipboard's CF_UNICODETEXT while the dialog is
        // still open.
        pt::Click(copy->GetSafeHwnd(), {10, 10});
        if (OpenClipboard(hwnd)) {
            const HANDLE block = GetClipboardData(CF_UNICODETEXT);
            if (const auto* text = block ? static_cast<const char16_t*>(GlobalLock(block)) : nullptr) {
                copied = text;
                GlobalUnlock(block);
            }
            CloseClipboard();
        }
        EndDialog(hwnd, IDOK);
    });
    EXPECT_EQ(licence.DoModal(), IDOK);
    // The expected text is the licence file as ReadLicenceText gives it, CRLF breaks included. It
    // must not be empty, or an empty copy would also pass.
    const std::u16string expected = ReadLicenceText(AppFilePath(kAppFolderLicence, u"License.txt"));
    ASSERT_FALSE(expected.empty()) << "the program's own licence text";
    EXPECT_EQ(copied, expected);
}

TEST_F(AppWindows, TheMonitorCheckShowsTheExactGreySteps)
{
    CCheckMonitorDlg check(m_Frame);
    const pt::PixelImage image = RunAndGrab(check, "monitor-check.png");
    ASSERT_EQ(image.width, 410);
    ASSERT_EQ(image.height, 640);
    // Fourteen grey steps, each 20 pixels wide from x = 20, are sampled at their middle on row
    // 390: step 3 sits at 20 + 60 + 10 = 90 and must be grey 83.
    const int levels[] = {15, 41, 63, 83, 103, 121, 140, 157, 174, 191, 207, 223, 239, 255};
    for (int i = 0; i < 14; ++i) {
        const int grey = levels[i];
        EXPECT_EQ(pt::PixelAt(image, 20 + 20 * i + 10, 390), RGB(grey, grey, grey)) << "step " << i;
    }
    // The gamma pattern: black beside the column, the marks on rows 100 and 140.
    EXPECT_EQ(pt::PixelAt(image, 20 + 5, 69 + 50), RGB(0, 0, 0));
    // Pattern rows are offset by 69. The mark on row 140, 100 pixels right of x = 178, is light
    // grey 224.
    EXPECT_EQ(pt::PixelAt(image, 178 + 100, 69 + 140), RGB(224, 224, 224));
}

} // namespace
