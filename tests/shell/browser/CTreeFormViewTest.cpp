// The browser's folder pane: the folder summary and the save button, the
// layout of its bars and tree, the main frame told of selections, and the
// pane drawn to a picture.

#include "shell/browser/CTreeFormView.h"

#include "TempHome.h"
#include "platform/testing/Headless.h"
#include "toolkit/controls/TextTable.h"

#include <filesystem>
#include <map>

namespace pt = platform::testing;
namespace fs = std::filesystem;

namespace {

class PaneTexts : public ITextTable {
public:
    std::map<int, std::u16string> texts = {{1000, u"Save Raw Files..."},
                                           {1001, u"Folders"},
                                           {1021, u"%d file"},
                                           {1022, u"%d files"},
                                           {1023, u", %.1f MB"}};
    std::optional<TextTableEntry> Find(int id) const override
    {
        auto it = texts.find(id);
        if (it == texts.end())
            return std::nullopt;
        TextTableEntry entry;
        entry.text = it->second;
        if (id >= 1021)
            entry.colour = RGB(255, 255, 255);
        if (id == 1001)
            entry.colour = RGB(255, 255, 255);
        return entry;
    }
};

// Stands in for the main frame: it records each folder it is asked to list, ignores the flag that
// comes with it, and counts the saves.
class BrowserFrame : public CFrameWnd, public ITreeFormViewFrame {
public:
    std::vector<std::string> listed;
    int saves = 0;
    void SelectFolder(const FString& path, BOOL) override { listed.push_back(testsupport::Utf8FromWide(path)); }
    void SaveImages() override { ++saves; }
};

// `one-jpeg` holds a single 1572864-byte JPEG, which is 1.5 MB of 1048576 bytes; `one-raw` holds a
// 3-byte raw file and a sub-folder; `others` holds only types the summary does not count.
class TreePane : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        for (const char* folder : {"home/Pictures/one-jpeg", "home/Pictures/one-raw/sub", "home/Pictures/others"}) {
            fs::create_directories(Path(folder));
        }
        testsupport::WriteFileBytes(Path("home/Pictures/one-jpeg/a.jpg"), std::string(1572864, 'j'));
        testsupport::WriteFileBytes(Path("home/Pictures/one-raw/a.kvr"), "raw");
        testsupport::WriteFileBytes(Path("home/Pictures/one-raw/sub/b.jpg"), "not counted: a sub-folder's");
        for (const char* name : {"a.png", "b.bmp", "c.gif", "d.mp4", "e.wmv", "f.mpg"}) {
            testsupport::WriteFileBytes(Path(std::string("home/Pictures/others/") + name), "x");
        }
        SetTextTable(&texts);
        frame = new BrowserFrame;
        CCreateContext context;
        context.m_pNewViewClass = RUNTIME_CLASS(CTreeFormView);
        ASSERT_TRUE(frame->Create(nullptr, u"Browser", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 560), nullptr, nullptr, 0,
                                  &context));
        view = dynamic_cast<CTreeFormView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
        ASSERT_NE(view, nullptr);
        // This runs the view's initial update before any test touches it.
        frame->InitialUpdateFrame(nullptr, TRUE);
        pt::Pump();
    }
    void TearDown() override
    {
        if (frame && IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
        SetTextTable(nullptr);
        TempHome::TearDown();
    }

    std::u16string Summary() { return view->GetSummaryBar().GetText(); }

    PaneTexts texts;
    BrowserFrame* frame = nullptr;
    CTreeFormView* view = nullptr;
};

TEST_F(TreePane, TheSummaryCountsRawJpegTiffAndAviFilesAndTheRawFilesEnableSaving)
{
    struct Case {
        const char* folder;
        std::u16string summary;
        bool saveEnabled;
    };
    // The raw file's 3 bytes round to 0.0 MB; a folder with nothing counted, or one that does not
    // exist, gets an empty summary and a disabled save button.
    const Case cases[] = {
        {"home/Pictures/one-jpeg", u"1 file, 1.5 MB", false},
        {"home/Pictures/one-raw", u"1 file, 0.0 MB", true},
        {"home/Pictures/others", u"", false},
        {"home/Pictures/missing", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        view->SelectPath(W(c.folder));
        pt::Pump();
        EXPECT_EQ(Summary(), c.summary);
        EXPECT_EQ(view->GetSaveButton().IsWindowEnabled() != FALSE, c.saveEnabled);
    }
    const FolderSummary two{2, 0, 3.0};
    EXPECT_EQ(FolderSummaryText(two), u"2 files, 3.0 MB");
    // The plural text now expects a string, so formatting it with a number would be wrong; the
    // summary falls back to the count alone.
    texts.texts[1022] = u"%s files"; // a table text that does not take a number
    EXPECT_EQ(FolderSummaryText(two), u"2, 3.0 MB") << "the number alone, never a bad format";
    EXPECT_EQ(CountFolderPictures(W("home/Pictures/one-raw/")).rawFiles, 1)
        << "a path ending in its separator reads alike";
}

TEST_F(TreePane, SelectingAFolderInTheTreeHasTheFrameListIt)
{
    frame->listed.clear();
    ASSERT_TRUE(view->SelectPath(W("home/Pictures/one-raw")));
    pt::Pump();
    ASSERT_FALSE(frame->listed.empty());
    EXPECT_EQ(frame->listed.back(), Str("home/Pictures/one-raw"));
    EXPECT_TRUE(view->GetSaveButton().IsWindowEnabled());
    // This imitates a click on the save button by sending the view the WM_COMMAND that the button
    // itself would send.
    view->SendMessage(WM_COMMAND, MAKEWPARAM(CTreeFormView::kSaveButtonId, BN_CLICKED),
                      reinterpret_cast<LPARAM>(view->GetSaveButton().m_hWnd));
    EXPECT_EQ(frame->saves, 1);
}

TEST_F(TreePane, TheBarsAndTheTreeFollowTheSizeAndThePaneIsDrawn)
{
    CRect client;
    view->GetClientRect(client);
    const int w = client.Width(), h = client.Height();
    // Converts the control's screen rectangle into the view's client coordinates, the ones the
    // layout uses.
    auto placed = [&](CWnd& control) {
        CRect r;
        control.GetWindowRect(r);
        view->ScreenToClient(r);
        return r;
    };
    EXPECT_EQ(placed(view->GetCaptionBar()), CRect(5, 61, w, 81));
    // The tree runs from just below the caption bar down to 70 pixels above the bottom, and stops
    // 14 pixels short of the right edge.
    EXPECT_EQ(placed(view->GetTree()), CRect(5, 81, w - 14, h - 70));
    EXPECT_EQ(placed(view->GetSummaryBar()), CRect(5, h - 56, w, h - 36));
    const CRect save = placed(view->GetSaveButton());
    EXPECT_EQ(save.TopLeft(), CPoint(5, 19));
    EXPECT_EQ(save.bottom, 42);
    EXPECT_EQ(save.Width(), 150) << "a short caption gets the narrowest button";
    // The width of the narrowest button is checked above; here the function is also checked with
    // the widths 400 and 150.
    EXPECT_EQ(SaveButtonWidth(400), 245);
    EXPECT_EQ(SaveButtonWidth(150), 170);

    view->SelectPath(W("home/Pictures/one-jpeg"));
    pt::Pump();
    const auto picture = pt::GrabClient(frame->m_hWnd);
    const std::string file = pt::SavePng(picture, "FolderTreePane.png");
    EXPECT_FALSE(file.empty());
    // x = 2 lies left of the tree, which starts at 5, and (20, 71) lies within the caption bar's
    // rows 61 to 81.
    EXPECT_EQ(pt::PixelAt(picture, 2, 200), RGB(89, 89, 89)) << "the toolkit's grey beside the tree";
    EXPECT_EQ(pt::PixelAt(picture, 20, 71), RGB(107, 115, 165)) << "the caption bar";
}

} // namespace
