// The main frame's own part of the file operations, on a frame with a test
// thumbnail pane and test review windows: which file an open request opens
// and in which review window, and the hand-over of a second instance (the
// folder selected first, then the file opened when the browser lists it).

#include "shell/frame/CMainFrame.h"

#include "platform/testing/Headless.h"
#include "shell/app/CLumitraApp.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/dialogs/DialogTestSupport.h"
#include "support/BuildTree.h"
#include "support/TestSupport.h"
#include "platform/win/WinUser.h"
#include "shell/facade/CTLM_ThumbnailData.h"
#include "toolkit/records/CET_ThumbnailData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shortens the FString-to-std::string conversions the test panes record and compare.
std::string Ascii(const FString& text)
{
    return text.GetAscii();
}

// The thumbnail pane: a folder of listed files and a selection.
class TestThumbPane : public IThumbPane {
public:
    // The pane window is a plain CWnd member, valid for the pane's lifetime.
    CWnd* GetPaneWnd() override { return &wnd; }
    FString GetFolder() const override { return folder; }
    // Each folder change is logged in calls as "folder <path>".
    void SetFolder(const FString& f) override
    {
        folder = f;
        calls.push_back("folder " + Ascii(f));
    }
    // Copies the listed paths and returns their count, as the frame expects from the pane.
    int GetAllPaths(std::vector<FString>* paths) const override
    {
        *paths = listed;
        return int(listed.size());
    }
    int GetSelectedPaths(std::vector<FString>* paths) const override
    {
        *paths = selected;
        return int(selected.size());
    }
    int GetSelectedCount() const override { return int(selected.size()); }
    BOOL GetAllItems(CET_ThumbnailDataManager* list) const override { return Fill(list, listed); }
    BOOL GetSelectedItems(CET_ThumbnailDataManager* list) const override { return Fill(list, selected); }
    BOOL CollectSelectedStills(CET_ThumbnailDataManager* list) const override { return Fill(list, selected); }
    // Only a listed path yields an item, so a path the browser does not list finds nothing and
    // opens nothing; each call allocates a fresh item holding just the path.
    CTLM_ThumbnailData* FindItem(const FString& path) const override
    {
        if (std::find(listed.begin(), listed.end(), path) == listed.end())
            return nullptr;
        auto* item = new CTLM_ThumbnailData;
        item->m_Path = path;
        return item;
    }
    // Picks from the selection or the whole list; an empty source gives an empty path.
    FString GetFirstPath(BOOL inSelection) const override
    {
        const std::vector<FString>& from = inSelection ? selected : listed;
        return from.empty() ? FString() : from.front();
    }
    // Every image sits at position 0 of 0 and has no neighbours, so the frame's stepping finds
    // nothing.
    void GetImagePosition(const FString&, int* position, int* count) const override { *position = *count = 0; }
    FString GetNextImagePath(const FString&) const override { return FString(); }
    FString GetPrevImagePath(const FString&) const override { return FString(); }
    void RefreshItems(const std::vector<FString>*) override {}
    void UpdateItemInfo(const std::vector<FString>&) override {}
    void RotateItems(const std::vector<FString>&, BOOL, BOOL) override {}
    void StopLoader() override {}
    BOOL IsLoading() const override { return FALSE; }
    int GetStateFilter() const override { return 0; }
    void SetStateFilter(int) override {}
    int GetFormatFilter() const override { return 0; }
    void SetFormatFilter(int) override {}
    int GetSortMode() const override { return 0; }
    void SetSortMode(int) override {}
    BOOL IsSortInverted() const override { return FALSE; }
    void ToggleSortOrder() override {}
    int GetThumbSizeIndex() const override { return 0; }
    void SetThumbSizeIndex(int) override {}
    BOOL IsInfoView() const override { return FALSE; }
    void SetInfoView(BOOL) override {}
    void SelectAll() override {}
    void SelectMarked() override {}
    void SelectLocked() override {}
    void SelectNone() override {}
    void InvertSelection() override {}
    void UpdateSelectionInfo() override {}
    void UpdateButtons() override {}
    void UpdateFilterCaption() override {}

    CWnd wnd;
    FString folder;
    std::vector<FString> listed, selected;
    std::vector<std::string> calls;

private:
    // Adds one newly allocated item per path to the list and always reports success; an empty
    // vector leaves the list unchanged.
    static BOOL Fill(CET_ThumbnailDataManager* list, const std::vector<FString>& paths)
    {
        for (const FString& path : paths) {
            auto* item = new CTLM_ThumbnailData;
            item->m_Path = path;
            list->Add(item);
        }
        return TRUE;
    }
};

// Records each folder the frame selects, in order, so a test can check that the hand-over selected
// the folder first.
class TestFolderPane : public IFolderPane {
public:
    CWnd* GetPaneWnd() override { return &wnd; }
    void SelectPath(const FString& folder) override { selectedFolders.push_back(Ascii(folder)); }
    CWnd wnd;
    std::vector<std::string> selectedFolders;
};

// A review window that remembers what it was asked to show.
class TestReviewFrame : public IReviewFrame {
public:
    CWnd* GetFrameWnd() override { return &wnd; }
    BOOL IsClosing() const override { return closing; }
    // Records the path of each item the frame asks this window to show.
    void OpenImage(const CTLM_ThumbnailData* item) override { opened.push_back(Ascii(item->m_Path)); }
    // Keeps only the number of items handed over; the first test expects 2, the whole listed
    // folder.
    void SetImageList(CET_ThumbnailDataManager* list) override { listCount = list->GetCount(); }
    void ApplyViewSettings() override { ++viewSettings; }
    void ToggleAdjustPalette() override {}
    // The path last opened, or empty before any open.
    FString GetImagePath() const override { return opened.empty() ? FString() : FString(opened.back().c_str()); }
    BOOL DestroyReviewFrame() override { return TRUE; }

    CWnd wnd;
    BOOL closing = FALSE;
    std::vector<std::string> opened;
    int listCount = 0;
    int viewSettings = 0;
};

// Owns every review window it creates; unique_ptr keeps each window at a stable address, so the
// pointer handed to the frame stays valid as more are created.
class TestReviewWindows : public IReviewWindows {
public:
    IReviewFrame* CreateReviewFrame() override
    {
        frames.push_back(std::make_unique<TestReviewFrame>());
        return frames.back().get();
    }
    BOOL CanCreateReviewFrame() const override { return TRUE; }
    BOOL HasInfoPalette() const override { return FALSE; }
    CWnd* GetInfoPalette() override { return nullptr; }
    CWnd* OpenInfoPalette() override { return nullptr; }
    void CloseInfoPalette() override {}
    CWnd* GetAdjustPalette() override { return nullptr; }
    void CloseAdjustPalette() override {}

    std::vector<std::unique_ptr<TestReviewFrame>> frames;
};

// The main frame under test with its two panes replaced by the test panes above.
class TestFrame : public CMainFrame {
public:
    IThumbPane* GetThumbPane() override { return &pane; }
    IFolderPane* GetFolderPane() override { return &folders; }
    TestThumbPane pane;
    TestFolderPane folders;
};

class MainFrameOpenTest : public ::testing::Test {
protected:
    // Starts the headless platform once for the suite, before any frame is built.
    static void SetUpTestSuite() { platform::testing::Init(); }
    // Every test starts with the folder /photos listing a.kvr then b.jpg and nothing selected.
    void SetUp() override
    {
        m_Frame.SetReviewWindows(&m_Windows);
        m_Frame.pane.folder = u"/photos";
        m_Frame.pane.listed = {u"/photos/a.kvr", u"/photos/b.jpg"};
    }
    // Passes the first remaining review window with 2 until the frame counts none, then detaches
    // the window factory before m_Windows is destroyed.
    void TearDown() override
    {
        while (m_Frame.GetReviewFrameCount() > 0)
            m_Frame.ReorderReviewFrame(m_Frame.GetReviewFrame(0), 2);
        m_Frame.SetReviewWindows(nullptr);
    }

    TestReviewWindows m_Windows;
    TestFrame m_Frame;
};

TEST_F(MainFrameOpenTest, AnEmptyPathOpensTheFirstSelectedElseTheFirstListedFile)
{
    // Nothing is selected, so the first listed file a.kvr opens in a new window, which gets the
    // whole list of 2 and its view settings once.
    m_Frame.OpenImage(FString(), FALSE);
    ASSERT_EQ(m_Windows.frames.size(), 1u);
    EXPECT_EQ(m_Windows.frames[0]->opened, std::vector<std::string>{"/photos/a.kvr"});
    EXPECT_EQ(m_Windows.frames[0]->listCount, 2);
    EXPECT_EQ(m_Windows.frames[0]->viewSettings, 1);

    // With b.jpg selected the same call now takes the selection, and the one existing window is
    // used again.
    m_Frame.pane.selected = {u"/photos/b.jpg"};
    m_Frame.OpenImage(FString(), FALSE);
    ASSERT_EQ(m_Windows.frames.size(), 1u); // reused
    EXPECT_EQ(m_Windows.frames[0]->opened.back(), "/photos/b.jpg");
    EXPECT_EQ(m_Frame.GetReviewFrameCount(), 1);
}

TEST_F(MainFrameOpenTest, AClosingWindowIsNotReusedAndANewWindowIsAskedFor)
{
    m_Frame.OpenImage(u"/photos/a.kvr", FALSE);
    // A window that reports it is closing must not receive the next image.
    m_Windows.frames[0]->closing = TRUE;
    m_Frame.OpenImage(u"/photos/b.jpg", FALSE);
    ASSERT_EQ(m_Windows.frames.size(), 2u);
    EXPECT_EQ(m_Windows.frames[1]->opened, std::vector<std::string>{"/photos/b.jpg"});
    m_Windows.frames[0]->closing = FALSE;
    // The TRUE argument asks for a new window even though the first one is no longer closing,
    // giving three windows.
    m_Frame.OpenImage(u"/photos/a.kvr", TRUE);
    EXPECT_EQ(m_Windows.frames.size(), 3u);
    EXPECT_EQ(m_Frame.GetReviewFrameCount(), 3);
}

TEST_F(MainFrameOpenTest, AFileTheBrowserDoesNotListOpensNothing)
{
    // The file is not among the listed paths, so FindItem returns nullptr and no window is
    // created.
    m_Frame.OpenImage(u"/photos/filtered-out.jpg", FALSE);
    EXPECT_TRUE(m_Windows.frames.empty());
}

TEST_F(MainFrameOpenTest, TheHandOverSelectsTheFolderFirstThenOpensTheFile)
{
    // The second instance hands over a UTF-16 path; sizeof counts the terminator, so
    // "/photos/a.kvr" gives (13 + 1) * 2 = 28 bytes.
    const char16_t handed[] = u"/photos/a.kvr";
    COPYDATASTRUCT data;
    data.lpData = const_cast<char16_t*>(handed);
    data.cbData = sizeof handed;
    m_Frame.OnCopyData(nullptr, &data);
    // The folder part of the handed path, /photos, is selected; since the pane lists a.kvr there,
    // the file opens too.
    EXPECT_EQ(m_Frame.folders.selectedFolders, std::vector<std::string>{"/photos"});
    ASSERT_EQ(m_Windows.frames.size(), 1u);
    EXPECT_EQ(m_Windows.frames[0]->opened, std::vector<std::string>{"/photos/a.kvr"});

    // A path the browser does not list there: its folder is selected, nothing opens.
    const char16_t elsewhere[] = u"/elsewhere/c.jpg";
    data.lpData = const_cast<char16_t*>(elsewhere);
    data.cbData = sizeof elsewhere;
    m_Frame.OnCopyData(nullptr, &data);
    EXPECT_EQ(m_Frame.folders.selectedFolders.back(), "/elsewhere");
    EXPECT_EQ(m_Windows.frames[0]->opened.size(), 1u);

    // An empty hand-over does nothing.
    data.cbData = 0;
    m_Frame.OnCopyData(nullptr, &data);
    EXPECT_EQ(m_Frame.folders.selectedFolders.size(), 2u);
}

// A second start's path the program cannot open: the frame says which file
// and why (the system's reason, or that it is no file or no picture).
TEST_F(MainFrameOpenTest, AHandedOverPathThatCannotBeOpenedIsToldWithTheFileAndTheReason)
{
    // The app loads the string table from the resources folder beside the built program, so the
    // expected texts come from the same table the frame uses.
    CLumitraApp app;
    const std::filesystem::path data =
        std::filesystem::path(testsupport::BuildTreeProgramPath().GetAscii()).parent_path() / "resources";
    ASSERT_TRUE(app.LoadStringTable(PathFromNative((data / "String.txt").string())));
    const testsupport::TempDir folder;
    testsupport::WriteFileBytes(folder.Path() / "notes.txt", "no picture");
    // Looks up a string by its id in the loaded table.
    const auto text = [&app](int id) {
        std::u16string t;
        app.GetString(id, t);
        return t;
    };
    struct Case {
        std::string path;
        std::u16string reason;
    };
    // A text file, a missing path whose reason is the system's message, and a device path that is
    // no regular file, each with the reason the frame must give.
    const Case cases[] = {
        {(folder.Path() / "notes.txt").string(), text(9017)},
        {(folder.Path() / "missing.kvr").string(), u"No such file or directory"},
        {"/dev/null", text(9016)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FString path = PathFromNative(c.path);
        std::u16string told;
        // Reads both lines of the next message box, then clicks OK so the modal returns and the
        // loop goes on.
        platform::testing::OnNextModal([&told](HWND box) {
            told = Caption(box, CMessageDlg::kFirstLineId) + u" | " + Caption(box, CMessageDlg::kSecondLineId);
            ClickItem(box, IDOK);
        });
        // The path is allocated here and passed in LPARAM; the test does not free it.
        m_Frame.OnHandOverRefused(0, reinterpret_cast<LPARAM>(new FString(path)));
        // The first line is string 9020; the second is the path, a colon and the case's reason.
        EXPECT_EQ(told, text(9020) + u" | " + std::u16string(path.View()) + u": " + c.reason);
    }
    // None of the refused paths may open a review window.
    EXPECT_TRUE(m_Windows.frames.empty()) << "nothing is opened";
}

} // namespace
