// The browser's thumbnail view on a folder of generated files: where its
// controls stand at several sizes, the buttons' commands to the frame, the
// size slider and buttons with the grid's size, the information view, the
// selection and filter captions with the button states, filter changes and
// what they announce, arrow keys, the wheel, navigation among still pictures,
// and the view as it draws.

#include "shell/browser/CThumbFormView.h"
#include "shell/browser/ThumbViewFrame.h"
#include "shell/browser/ThumbViewLayout.h"

#include "engine/colour/TransformColor.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "platform/afx/AfxFrame.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CLumitraApp.h"
#include "shell/browser/ItemIdLists.h"
#include "support/BrowserFolder.h"
#include "support/BuildTree.h"
#include "support/MovieWriter.h"
#include "support/RectPrinting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace pt = platform::testing;
using namespace testsupport;

namespace {

// ThumbViewLayout is called with a text-button width of 150. At 0x0 and 20x30 the views are far
// smaller than the controls need, yet each rectangle must keep a non-negative width and height.
TEST(ThumbViewLayoutTest, NoRectangleIsInvertedHoweverSmallTheView)
{
    for (const CSize size : {CSize(0, 0), CSize(20, 30), CSize(300, 100)}) {
        for (const ThumbViewPlace& place : ThumbViewLayout(size.cx, size.cy, 150)) {
            EXPECT_GE(place.rect.Width(), 0) << place.id << " at " << size.cx << "x" << size.cy;
            EXPECT_GE(place.rect.Height(), 0) << place.id << " at " << size.cx << "x" << size.cy;
        }
    }
}

// The template must hold exactly 19 items, and the registration must accept it; on failure it
// reports why in error.
TEST(ThumbViewLayoutTest, TheTemplateHoldsTheNineteenControlsAndIsAccepted)
{
    const DialogTemplate t = ThumbViewTemplate();
    EXPECT_EQ(t.items.size(), 19u);
    std::string error;
    EXPECT_TRUE(platform::RegisterDialogTemplate(t, &error)) << error;
}

// The message of the test's own watch of a folder (SHChangeNotifyRegister on the frame).
constexpr UINT WM_APP_TEST_FOLDER_WATCH = WM_APP + 0x3E01;

// The main frame's part: it records the commands and requests the view gives
// it, and the files its own watch of a folder heard of.
class RecordingFrame : public CFrameWnd, public IThumbViewFrame {
public:
    std::vector<UINT> commands;
    std::vector<std::pair<std::string, BOOL>> opened;
    std::vector<std::string> palette;
    std::vector<int> fileListCounts; // items in each WM_APP_FILE_LIST_CHANGED
    std::vector<UINT> unavailable;   // commands the frame cannot run
    std::vector<std::string> heard;  // the files of WM_APP_TEST_FOLDER_WATCH

    void OpenImage(const FString& path, BOOL newWindow) override { opened.emplace_back(path.GetAscii(), newWindow); }
    void NotifyInfoPalette(const FString& path) override { palette.emplace_back(path.GetAscii()); }
    // For WM_APP_FILE_LIST_CHANGED, wParam points to the view's list of records, and only its
    // count is kept. Every other broadcast is ignored.
    void BroadcastToReviewFrames(UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_APP_FILE_LIST_CHANGED) {
            fileListCounts.push_back(reinterpret_cast<CET_ThumbnailDataManager*>(wParam)->GetCount());
        }
    }
    // Every command is runnable unless the test lists it in unavailable.
    BOOL CanRunCommand(UINT command) override
    {
        return std::find(unavailable.begin(), unavailable.end(), command) == unavailable.end();
    }
    void Forget()
    {
        commands.clear();
        opened.clear();
        palette.clear();
        fileListCounts.clear();
    }

protected:
    // Only the command id (the low word) is kept. Returning TRUE ends the handling, so no command
    // reaches further handlers.
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        commands.push_back(LOWORD(wParam));
        return TRUE;
    }
    // The watch's message carries an array of id lists in wParam; the first names the file, whose
    // path is recorded. Every other message goes to CFrameWnd.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_APP_TEST_FOLDER_WATCH)
            return CFrameWnd::WindowProc(message, wParam, lParam);
        heard.push_back(GetPathFromPidl(reinterpret_cast<const PCIDLIST_ABSOLUTE*>(wParam)[0]).GetAscii());
        return 0;
    }
    // The frame is a member of the fixture, so the default PostNcDestroy, which deletes a
    // CFrameWnd, must not run.
    void PostNcDestroy() override {}
};

// A watch of a folder's files written or moved in, from the registration to
// the end of the scope, its news sent to a window as WM_APP_TEST_FOLDER_WATCH.
class FolderWatch {
public:
    FolderWatch(HWND window, const FString& folder)
    {
        PIDLIST_ABSOLUTE list = nullptr;
        if (FAILED(SHParseDisplayName(folder.GetText(), nullptr, &list, 0, nullptr)))
            return;
        const SHChangeNotifyEntry entry{list, FALSE};
        m_Registration = SHChangeNotifyRegister(window, SHCNRF_ShellLevel, SHCNE_CREATE | SHCNE_UPDATEITEM,
                                                WM_APP_TEST_FOLDER_WATCH, 1, &entry);
        FreeIdList(list);
    }
    ~FolderWatch()
    {
        if (m_Registration)
            SHChangeNotifyDeregister(m_Registration);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool Registered() const { return m_Registration != 0; }

private:
    ULONG m_Registration = 0;
};

class ThumbFormViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A function-local static, so the storage classes are registered once per program however
        // often the suite is set up.
        static const bool registered = (InitStorageClasses(), true);
        (void)registered;
        SetColorProfileProgramPath(BuildTreeProgramPath());
    }
    void SetUp() override
    {
        pt::Init();
        // The string and font tables are read from the resources folder beside the built program;
        // the views' captions and buttons need them.
        const std::filesystem::path data =
            std::filesystem::path(BuildTreeProgramPath().GetAscii()).parent_path() / "resources";
        ASSERT_TRUE(app.LoadStringTable(PathFromNative((data / "String.txt").string())));
        ASSERT_TRUE(app.LoadFontTable(PathFromNative((data / "Font.txt").string())));
        ASSERT_TRUE(frame.Create(nullptr, u"Browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 900, 700)));
        // The view is created as the frame's first pane. WM_INITIALUPDATE is sent by hand, as a
        // document template would do otherwise.
        view = new CThumbFormView; // a view deletes itself with its window
        ASSERT_TRUE(
            view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 640, 520), &frame, AFX_IDW_PANE_FIRST));
        view->SendMessage(WM_INITIALUPDATE, 0, 0);
        pt::Pump();
    }
    // Destroying the frame also destroys the view, so the grid's loader is stopped while the grid
    // still exists.
    void TearDown() override
    {
        view->GetGrid().StopLoader();
        frame.DestroyWindow();
        pt::Pump();
    }

    std::filesystem::path Path(const std::string& name) const { return dir.Path() / name; }
    FString Native(const std::string& name) const { return PathFromNative(Path(name).string()); }
    FString Folder() const { return PathFromNative(dir.Str()); }
    // Two JPEGs, a raw file of the synthetic camera and a movie.
    void WriteFolder()
    {
        WriteBytes(Path("IMG_0002.jpg"), CameraJpeg(160, 120, 48, 36, "2024:09:30 10:01:02"));
        WriteBytes(Path("IMG_0010.jpg"), CameraJpeg(160, 120, 48, 36));
        MakeSyntheticRaw(SyntheticOptions{}).file.WriteTo(Path("R_0001.kvr")); // daylight, small, with previews
        MovieShape shape;
        shape.width = 160;
        shape.height = 120;
        shape.frames = 2;
        WriteMovie(Path("M_0001.avi"), shape);
    }
    void ShowFolder()
    {
        view->SetFolder(Folder());
        WaitForLoader();
    }
    // Listing and reading run in the grid's loader. The messages are pumped until it stops, or the
    // test fails after 120 seconds.
    void WaitForLoader()
    {
        ASSERT_TRUE(pt::PumpUntil([this] { return !view->GetGrid().IsLoaderRunning(); }, std::chrono::seconds(120),
                                  "the loader's end"));
    }
    // Sets the grid's selection flags directly, true exactly for the named files, so an empty list
    // clears the selection. The focus-changed event then makes the view read the selection again
    // and update its captions and buttons, as after a click.
    void Select(const std::vector<std::string>& names)
    {
        CTLM_ThumbnailWnd& grid = view->GetGrid();
        for (int i = 0; i < grid.GetItemCount(); ++i) {
            const std::string name = grid.GetItem(i)->m_FileName.GetAscii();
            grid.GetItem(i)->m_bSelected = std::find(names.begin(), names.end(), name) != names.end();
        }
        view->SendMessage(WM_APP_THUMB_VIEW_EVENT, kThumbViewFocusChanged, reinterpret_cast<LPARAM>(u""));
    }
    // The grid is reached through GetGrid rather than by its id. The rectangle is returned in the
    // view's client coordinates, the ones the layout uses.
    CRect Placed(int id) const
    {
        CWnd* control = id == static_cast<int>(ThumbView::kGridId) ? &view->GetGrid() : view->GetDlgItem(id);
        CRect rect;
        control->GetWindowRect(rect);
        view->ScreenToClient(rect);
        return rect;
    }
    bool Enabled(int id) const { return view->GetDlgItem(id)->IsWindowEnabled(); }
    static std::string Ascii(const FString& text) { return text.GetAscii(); }
    std::string ShootingText() const { return FString(view->GetShootingBox().GetText().c_str()).GetAscii(); }
    std::string SelectionText() const { return FString(view->GetSelectionBox().GetText().c_str()).GetAscii(); }
    std::string FilterText() const
    {
        return FString(view->GetSelectionBox().GetSecondCaption().GetText().c_str()).GetAscii();
    }
    // The size the grid lays its cells out at, from its first cell.
    CSize CellSize() { return view->GetGrid().GetItemOrigin(0).Size(); }
    // Sends the notification a clicked button sends, with its id, BN_CLICKED and its own window
    // handle.
    void ClickButton(int id)
    {
        view->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(view->GetDlgItem(id)->m_hWnd));
    }

    CLumitraApp app;
    TempDir dir;
    RecordingFrame frame;
    CThumbFormView* view = nullptr;
};

} // namespace

TEST_F(ThumbFormViewTest, ControlsTakeTheirPlacesAtEverySizeAndNothingIsCut)
{
    // The measured width of the text buttons is fed to ThumbViewLayout below, so the expected
    // rectangles rest on the same width as the placed ones.
    const int textWidth = Placed(ThumbView::kOpen).Width();
    EXPECT_GE(textWidth, 150);
    EXPECT_LE(textWidth, 250);
    EXPECT_EQ(Placed(ThumbView::kOpenNew).Width(), textWidth) << "both text buttons share one width";
    for (const CSize size : {CSize(500, 400), CSize(640, 520), CSize(1000, 760), CSize(1600, 1100)}) {
        SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
        view->MoveWindow(0, 0, size.cx, size.cy);
        pt::Pump();
        CRect client;
        view->GetClientRect(client);
        std::vector<CRect> placed;
        // The layout is recomputed for each client size and compared control by control, and every
        // rectangle must lie wholly inside the client area.
        for (const ThumbViewPlace& place : ThumbViewLayout(client.Width(), client.Height(), textWidth)) {
            const CRect rect = Placed(place.id);
            EXPECT_EQ(rect, place.rect) << "control " << place.id;
            CRect inside;
            inside.IntersectRect(rect, client);
            EXPECT_EQ(inside, rect) << "control " << place.id << " lies inside the view";
            placed.push_back(rect);
        }
        // The rows do not run into each other: the text buttons right of the icon
        // row, the grid between the two boxes, the size controls under the lower box.
        EXPECT_GT(Placed(ThumbView::kOpen).left, Placed(ThumbView::kSeparators[2]).right);
        EXPECT_EQ(Placed(ThumbView::kShootingBox).bottom, Placed(ThumbView::kGridId).top);
        EXPECT_EQ(Placed(ThumbView::kGridId).bottom, Placed(ThumbView::kSelectionBox).top);
        EXPECT_LE(Placed(ThumbView::kSelectionBox).bottom, Placed(ThumbView::kSmaller).top);
        // The grid's scroll bar stands against its right edge, inside the view.
        CRect bar;
        // The scroll bar begins exactly where the grid's rectangle ends, so the grid's width
        // excludes it.
        view->GetGrid().GetScrollBar().GetWindowRect(bar);
        view->ScreenToClient(bar);
        EXPECT_EQ(bar.left, Placed(ThumbView::kGridId).right);
        EXPECT_LE(bar.right, client.right);
        pt::SavePng(pt::GrabClient(view->m_hWnd),
                    "ThumbView_" + std::to_string(size.cx) + "x" + std::to_string(size.cy) + ".png");
    }
    // Captions fit: the text buttons are wider than their captions.
    CClientDC dc(view);
    // A margin of at least 20 pixels beyond the caption's measured text width is required.
    for (const int id : {ThumbView::kOpen, ThumbView::kOpenNew}) {
        auto* button = static_cast<CBasicButton*>(view->GetDlgItem(id));
        EXPECT_GE(Placed(id).Width(), button->CalcTextSize(&dc).cx + 20) << id;
    }
}

TEST_F(ThumbFormViewTest, ButtonsGiveTheFramesCommandsAndADoubleClickOpensTheFile)
{
    const struct {
        int button;
        UINT command;
    } cases[] = {
        {ThumbView::kOpen, ThumbViewCommands::kOpenImage},
        {ThumbView::kOpenNew, ThumbViewCommands::kOpenImageNew},
        {ThumbView::kInfoPalette, ThumbViewCommands::kInfoPalette},
        {ThumbView::kRotateLeft, ThumbViewCommands::kRotateCounterClockwise},
        {ThumbView::kRotateRight, ThumbViewCommands::kRotateClockwise},
        {ThumbView::kSlideShow, ThumbViewCommands::kSlideShow},
        {ThumbView::kPrint, ThumbViewCommands::kPrint},
        {ThumbView::kMark, ThumbViewCommands::kMark},
        {ThumbView::kLock, ThumbViewCommands::kLock},
        {ThumbView::kDelete, ThumbViewCommands::kDelete},
    };
    // Forget clears the list before each click, so exactly one command per button is expected.
    for (const auto& c : cases) {
        frame.Forget();
        ClickButton(c.button);
        EXPECT_EQ(frame.commands, std::vector<UINT>{c.command}) << "button " << c.button;
    }
    frame.Forget();
    view->SendMessage(WM_APP_THUMB_VIEW_EVENT, kThumbViewOpenFile, reinterpret_cast<LPARAM>(u"/p/a.jpg"));
    ASSERT_EQ(frame.opened.size(), 1u);
    EXPECT_EQ(frame.opened[0].first, "/p/a.jpg");
    EXPECT_EQ(frame.opened[0].second, FALSE);
    // Event 7 is none of the events the view handles; neither opening nor the palette may follow.
    view->SendMessage(WM_APP_THUMB_VIEW_EVENT, 7, reinterpret_cast<LPARAM>(u"/p/a.jpg"));
    EXPECT_EQ(frame.opened.size(), 1u) << "other events do nothing";
    EXPECT_TRUE(frame.palette.empty());
}

TEST_F(ThumbFormViewTest, TheSliderAndTheSizeButtonsSizeTheGridAndTheInformationViewReturnsToTheSize)
{
    WriteBytes(Path("IMG_0001.jpg"), CameraJpeg(160, 120, 48, 36));
    ShowFolder();
    // Sends the slider's change notification with the given position; wParam names the control, so
    // another id (4711 below) must be ignored.
    const auto slide = [&](int control, int position) {
        ControlNotifyData note;
        note.position = position;
        view->SendMessage(WM_APP_TRACKBAR_CHANGED, control, reinterpret_cast<LPARAM>(&note));
    };
    // A click on the slider's bar right of its thumb: ten sizes larger.
    ASSERT_EQ(view->GetSizeSlider().GetPos(), 0);
    // With the thumb at 0, the click at x = 100 lies to its right and moves the slider by one
    // page, which is ten sizes here.
    pt::Click(view->GetSizeSlider().m_hWnd, {100, 10});
    EXPECT_EQ(view->GetThumbSizeIndex(), 10);
    EXPECT_EQ(CellSize(), BrowserThumbLayout(10).cell);
    slide(ThumbView::kSizeSlider, 12);
    EXPECT_EQ(view->GetThumbSizeIndex(), 12);
    EXPECT_EQ(CellSize(), BrowserThumbLayout(12).cell);
    slide(4711, 3);
    EXPECT_EQ(view->GetThumbSizeIndex(), 12) << "another control's notification";

    struct Step {
        const char* what;
        int button;
        int size;
        bool infoView;
    };
    // The steps run in order, each starting from the state the previous one left. While the
    // information view is on, the size buttons turn it off without changing the size index, which
    // stays 12, and the slider keeps showing that index. The last two steps turn the toggle on and
    // then off again.
    const Step steps[] = {
        {"larger", ThumbView::kLarger, 13, false},
        {"smaller", ThumbView::kSmaller, 12, false},
        {"information view on", ThumbView::kInfoViewButton, 12, true},
        {"larger leaves it, keeping the size", ThumbView::kLarger, 12, false},
        {"on again", ThumbView::kInfoViewButton, 12, true},
        {"smaller leaves it too", ThumbView::kSmaller, 12, false},
        {"and the toggle turns it off", ThumbView::kInfoViewButton, 12, true},
        {"", ThumbView::kInfoViewButton, 12, false},
    };
    for (const Step& s : steps) {
        ClickButton(s.button);
        EXPECT_EQ(view->GetThumbSizeIndex(), s.size) << s.what;
        EXPECT_EQ(view->IsInfoView(), s.infoView) << s.what;
        EXPECT_EQ(view->GetGrid().IsInfoView(), s.infoView) << s.what;
        EXPECT_EQ(view->GetInfoViewButton().GetCheck(), s.infoView ? 1 : 0) << s.what;
        EXPECT_EQ(view->GetSizeSlider().GetPos(), s.size) << s.what;
        EXPECT_EQ(CellSize(), s.infoView ? BrowserInfoViewLayout().cell : BrowserThumbLayout(s.size).cell) << s.what;
    }

    // At 0, Smaller has nothing below; at kLargestSize, Larger has nothing above. Both clicks
    // leave the index as it was.
    view->SetThumbSizeIndex(0);
    ClickButton(ThumbView::kSmaller);
    EXPECT_EQ(view->GetThumbSizeIndex(), 0) << "nothing below the smallest";
    view->SetThumbSizeIndex(ThumbView::kLargestSize);
    ClickButton(ThumbView::kLarger);
    EXPECT_EQ(view->GetThumbSizeIndex(), ThumbView::kLargestSize) << "nothing above the largest";
    EXPECT_EQ(view->GetSizeSlider().GetPos(), ThumbView::kLargestSize);
    // 32 and -1 are both rejected, so the index stays at kLargestSize.
    view->SetThumbSizeIndex(32);
    view->SetThumbSizeIndex(-1);
    EXPECT_EQ(view->GetThumbSizeIndex(), ThumbView::kLargestSize) << "indexes out of range are ignored";
}

TEST_F(ThumbFormViewTest, TheSelectionDecidesTheCaptionsAndWhichButtonsWork)
{
    WriteFolder();
    ShowFolder();
    ASSERT_EQ(view->GetGrid().GetItemCount(), 4);
    const std::uintmax_t jpegBytes = std::filesystem::file_size(Path("IMG_0002.jpg"));
    const std::uintmax_t allBytes = jpegBytes + std::filesystem::file_size(Path("IMG_0010.jpg")) +
                                    std::filesystem::file_size(Path("R_0001.kvr")) +
                                    std::filesystem::file_size(Path("M_0001.avi"));
    // Formats the size as the selection caption ends it: bytes divided by 1024 twice, with one
    // decimal. For example, 1572864 bytes gives ", 1.5 MB".
    const auto megabytes = [](std::uintmax_t bytes) {
        char text[32];
        std::snprintf(text, sizeof text, ", %.1f MB", static_cast<double>(bytes) / 1024 / 1024);
        return std::string(text);
    };
    struct Case {
        std::vector<std::string> selected;
        std::string shootingStart; // the shooting box's text starts so; empty: it is empty
        std::string selection;
        bool rotate, lock, mark, erase;
    };
    // An empty selection text means the caption is not compared, only checked for emptiness. That
    // holds for the raw file and the movie alone. The movie can be locked and deleted, but it can
    // neither be rotated nor marked. With four files selected the shooting box is empty.
    const Case cases[] = {
        // clang-format off
        {{}, "", "", false, false, false, false},
        {{"IMG_0002.jpg"}, "IMG_0002.jpg ", "1 file selected" + megabytes(jpegBytes), true, true, true, true},
        {{"R_0001.kvr"}, "R_0001.kvr ", "", true, true, true, true},
        {{"M_0001.avi"}, "M_0001.avi ", "", false, true, false, true},
        {{"IMG_0002.jpg", "IMG_0010.jpg", "R_0001.kvr", "M_0001.avi"}, "", "4 files selected" + megabytes(allBytes),
         true, true, true, true},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.size() == 1 ? c.selected[0] : std::to_string(c.selected.size()) + " selected");
        Select(c.selected);
        if (c.shootingStart.empty()) {
            EXPECT_EQ(ShootingText(), "");
        } else {
            EXPECT_EQ(ShootingText().rfind(c.shootingStart, 0), 0u) << ShootingText();
        }
        if (!c.selection.empty()) {
            EXPECT_EQ(SelectionText(), c.selection);
        }
        EXPECT_EQ(SelectionText().empty(), c.selected.empty());
        EXPECT_EQ(Enabled(ThumbView::kRotateLeft), c.rotate);
        EXPECT_EQ(Enabled(ThumbView::kRotateRight), c.rotate);
        EXPECT_EQ(Enabled(ThumbView::kLock), c.lock);
        EXPECT_EQ(Enabled(ThumbView::kMark), c.mark);
        EXPECT_EQ(Enabled(ThumbView::kDelete), c.erase);
    }
    // The dated JPEG's line carries its capture date and time.
    Select({"IMG_0002.jpg"});
    EXPECT_NE(ShootingText().find("10:01:02"), std::string::npos) << ShootingText();
    // A locked file alone cannot be deleted.
    std::filesystem::permissions(Path("IMG_0010.jpg"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    FArray<FString> locked;
    locked.Append(Native("IMG_0010.jpg"));
    // As the main frame's lock command does: the cached record goes first.
    app.RemoveExif(Native("IMG_0010.jpg"));
    view->UpdateItemInfo(&locked);
    Select({"IMG_0010.jpg"});
    EXPECT_TRUE(Enabled(ThumbView::kLock));
    EXPECT_FALSE(Enabled(ThumbView::kDelete));
}

TEST_F(ThumbFormViewTest, ButtonsOfCommandsTheFrameCannotRunStayDisabled)
{
    // With no folder shown the open buttons are disabled whatever the frame can run.
    view->UpdateButtons();
    EXPECT_FALSE(Enabled(ThumbView::kOpen)) << "nothing listed to open";
    EXPECT_FALSE(Enabled(ThumbView::kOpenNew));
    WriteFolder();
    ShowFolder();
    EXPECT_TRUE(Enabled(ThumbView::kOpen));
    EXPECT_TRUE(Enabled(ThumbView::kOpenNew));
    EXPECT_TRUE(Enabled(ThumbView::kInfoPalette));
    frame.unavailable = {ThumbViewCommands::kOpenImage, ThumbViewCommands::kOpenImageNew,
                         ThumbViewCommands::kInfoPalette, ThumbViewCommands::kPrint, ThumbViewCommands::kSlideShow};
    // After unavailable is set, UpdateButtons must ask the frame again, and each listed command's
    // button goes disabled even though the folder has files.
    view->UpdateButtons();
    for (int id :
         {ThumbView::kOpen, ThumbView::kOpenNew, ThumbView::kInfoPalette, ThumbView::kPrint, ThumbView::kSlideShow}) {
        EXPECT_FALSE(Enabled(id)) << "button " << id;
    }
}

// The program lists the folder again after it changed a file there: the
// selected file stays selected (renamed too: it is the same file), and the
// caption, buttons and the palette follow what is left of the selection.
TEST_F(ThumbFormViewTest, ListingTheFolderAgainKeepsTheSelectedFile)
{
    struct Case {
        const char* change;
        std::function<void()> make;
        std::vector<std::string> selected;
    };
    // The cases run in order on the same folder. The rename acts on the file the first case kept
    // selected, and the deletion acts on the renamed file. So each case's expected selection
    // depends on the one before.
    const Case cases[] = {
        {"a file saved beside it",
         [this] { WriteBytes(Path("IMG_0003.jpg"), CameraJpeg(160, 120, 48, 36)); },
         {"IMG_0002.jpg"}},
        {"the file renamed",
         [this] { std::filesystem::rename(Path("IMG_0002.jpg"), Path("IMG_0020.jpg")); },
         {"IMG_0020.jpg"}},
        {"the file deleted", [this] { std::filesystem::remove(Path("IMG_0020.jpg")); }, {}},
    };
    WriteFolder();
    ShowFolder();
    Select({"IMG_0002.jpg"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        frame.Forget();
        c.make();
        // RefreshItems(nullptr) lists the whole folder again, as after a change the program made
        // itself.
        view->RefreshItems(nullptr);
        WaitForLoader();
        std::vector<std::string> selected;
        for (int i = 0; i < view->GetGrid().GetItemCount(); ++i) {
            if (view->GetGrid().GetItem(i)->m_bSelected)
                selected.push_back(view->GetGrid().GetItem(i)->m_FileName.GetAscii());
        }
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(SelectionText().empty(), c.selected.empty()) << "the caption counts what is selected";
        EXPECT_EQ(Enabled(ThumbView::kDelete), !c.selected.empty());
        // The palette hears of no selection only when the selected file went.
        const bool toldNone = std::count(frame.palette.begin(), frame.palette.end(), "") > 0;
        EXPECT_EQ(toldNone, c.selected.empty());
    }
}

// Another program replaces a listed picture, by moving another file over it
// or by writing it anew: the grid reads the new file, and the folder is
// listed once (the review windows hear of it). A file the program wrote
// itself, and had the grid read again at once, lists nothing.
TEST_F(ThumbFormViewTest, AListedPictureReplacedOutsideTheProgramIsReadAgain)
{
    // Truncates and writes the file in place, not through a new file, so the listed file keeps its
    // name. The height is width*3/4, and the three cases use 320, 640 and 800, so the new size
    // differs from the old one each time.
    const auto write = [this](const std::string& name, int width) {
        const PictureBytes bytes = CameraJpeg(width, width * 3 / 4, 48, 36);
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc); // in place, as cp writes
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    struct Case {
        const char* how;
        std::function<void()> replace;
        std::vector<int> announced; // the lists the review windows get
    };
    // Each replacement should make the folder be listed again once, announcing the four listed
    // files. A write the program reported through RefreshItems with the path announces no list.
    const Case cases[] = {
        {"moved over it",
         [&] {
             write("elsewhere.tmp", 320);
             std::filesystem::rename(Path("elsewhere.tmp"), Path("IMG_0010.jpg"));
         },
         {4}},
        {"written over it", [&] { write("IMG_0010.jpg", 640); }, {4}},
        {"written by the program",
         [&] {
             write("IMG_0010.jpg", 800);
             FArray<FString> paths;
             paths.Append(Native("IMG_0010.jpg"));
             view->RefreshItems(&paths);
         },
         {}},
    };
    WriteFolder();
    ShowFolder();
    CTLM_ThumbnailWnd& grid = view->GetGrid();
    // Returns 0 if IMG_0010.jpg is not listed, which fails the size comparison below.
    const auto listedSize = [&] {
        for (int i = 0; i < grid.GetItemCount(); ++i) {
            if (grid.GetItem(i)->m_FileName.GetAscii() == std::string("IMG_0010.jpg"))
                return grid.GetItem(i)->m_FileSize;
        }
        return std::uint64_t{0};
    };
    // Every watch of the folder hears of its files in the order they were
    // written: once the test's own watch has heard of a file written after the
    // change, the view's has heard of the change.
    const FolderWatch watch(frame.m_hWnd, Folder());
    ASSERT_TRUE(watch.Registered());
    int written = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        frame.Forget();
        c.replace();
        // The counter gives each case its own name, so news of an earlier case's file, still kept
        // in heard, cannot satisfy this one.
        const std::string after = "after-" + std::to_string(++written) + ".txt"; // a file no grid lists
        WriteFileBytes(Path(after), ".");
        const auto heard = [&] {
            return std::any_of(frame.heard.begin(), frame.heard.end(), [&](const std::string& path) {
                return std::filesystem::path(path).filename() == after;
            });
        };
        ASSERT_TRUE(pt::PumpUntil(heard, std::chrono::seconds(60), "the news of the file written after the change"));
        // Then longer than the calm the view's watch waits for, on the clock it
        // runs by: the folder is listed again, or, for the program's own write,
        // left as it is.
        pt::AdvanceTime(1000);
        WaitForLoader();
        // The listed size must match the file on disk, which shows the grid read the replacement.
        EXPECT_EQ(listedSize(), std::filesystem::file_size(Path("IMG_0010.jpg")));
        EXPECT_EQ(frame.fileListCounts, c.announced);
    }
}

TEST_F(ThumbFormViewTest, AChangedFilterListsAgainAndAnnouncesItOnceAnUnchangedOneNothing)
{
    WriteFolder();
    ShowFolder();
    // The caption starts as "all files" even though no filter was ever set.
    EXPECT_EQ(FilterText(), "Showing: all files") << "from the start, with the filters never changed";
    Select({"IMG_0002.jpg"});
    frame.Forget();

    view->SetFormatFilter(kFormatFilterStills);
    WaitForLoader();
    EXPECT_EQ(view->GetGrid().GetItemCount(), 3) << "the movie is gone";
    EXPECT_EQ(FilterText(), "Showing: still pictures");
    EXPECT_EQ(frame.fileListCounts, std::vector<int>{3}) << "the review windows get the new list once";
    // Listing again clears the selection, and the palette is told of no selection twice here.
    EXPECT_EQ(frame.palette, (std::vector<std::string>{"", ""})) << "nothing is selected after listing again";
    EXPECT_EQ(view->GetSelectedCount(), 0);

    frame.Forget();
    // Setting the filter it already has lists nothing, so there is no loader to wait for.
    view->SetFormatFilter(kFormatFilterStills);
    EXPECT_TRUE(frame.fileListCounts.empty()) << "an unchanged filter announces nothing";
    EXPECT_TRUE(frame.palette.empty());

    view->SetStateFilter(kStateFilterMarked);
    WaitForLoader();
    EXPECT_EQ(FilterText(), "Showing: marked still pictures");
    EXPECT_EQ(view->GetGrid().GetItemCount(), 0) << "no file is marked";
    EXPECT_EQ(frame.fileListCounts, std::vector<int>{0});
    // No wait follows, so only the caption is checked. With a state filter in force it names the
    // state even when all formats are shown.
    view->SetFormatFilter(kFormatFilterAll);
    EXPECT_EQ(FilterText(), "Showing: marked files") << "the state's word, then the format's, also for all files";
}

TEST_F(ThumbFormViewTest, ArrowKeysMoveTheSelectionAndTellThePalette)
{
    WriteFolder();
    ShowFolder();
    // Size 5 sets the cells' layout, so the first item's origin and its neighbours lie where the
    // clicks and keys expect them.
    view->SetThumbSizeIndex(5);
    CTLM_ThumbnailWnd& grid = view->GetGrid();
    Select({});
    // A click makes the first item the anchor, as the user would.
    const CPoint first = grid.GetItemOrigin(0).CenterPoint();
    POINT screen = first;
    grid.ClientToScreen(&screen);
    // The input layer's cursor is set to the click's screen point, so the grid's own cursor
    // queries agree with the click it receives.
    pt::InputFrame now;
    now.cursor = screen;
    pt::Input().SetCurrent(now);
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(first.x, first.y));
    grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(first.x, first.y));
    pt::Pump();
    frame.Forget();

    MSG key{};
    key.hwnd = grid.m_hWnd;
    key.message = WM_KEYDOWN;
    key.wParam = VK_RIGHT;
    // TRUE means the view consumed the key. The selection moves to item 1 alone, the palette hears
    // its full path, and the shooting box starts with its name.
    EXPECT_TRUE(view->PreTranslateMessage(&key));
    const std::string second = grid.GetItem(1)->m_FileName.GetAscii();
    EXPECT_TRUE(grid.GetItem(1)->m_bSelected);
    EXPECT_EQ(view->GetSelectedCount(), 1);
    EXPECT_EQ(frame.palette, std::vector<std::string>{Native(second).GetAscii()});
    EXPECT_EQ(ShootingText().rfind(second + " ", 0), 0u) << ShootingText();

    // A key as the window system delivers it reaches the view through the grid.
    grid.SetFocus();
    // This key takes the window system's route to the focused grid, not PreTranslateMessage.
    pt::SystemKey(VK_RIGHT);
    pt::Pump();
    EXPECT_TRUE(grid.GetItem(2)->m_bSelected);
    EXPECT_EQ(view->GetSelectedCount(), 1);
    key.wParam = VK_LEFT;
    // Two presses of Left move the selection from item 2 back to item 0.
    EXPECT_TRUE(view->PreTranslateMessage(&key));
    EXPECT_TRUE(view->PreTranslateMessage(&key));
    EXPECT_TRUE(grid.GetItem(0)->m_bSelected);
    key.wParam = VK_LEFT;
    frame.Forget();
    // At the first column the key is still consumed and the selection stays on item 0. The palette
    // still hears once, of the current file.
    EXPECT_TRUE(view->PreTranslateMessage(&key)) << "consumed at the edge as well";
    EXPECT_TRUE(grid.GetItem(0)->m_bSelected) << "nothing left of the first column";
    EXPECT_EQ(frame.palette.size(), 1u) << "the palette still hears the current file";

    key.wParam = 'A';
    EXPECT_FALSE(view->PreTranslateMessage(&key)) << "other keys go on";
    key.wParam = VK_RIGHT;
    // A key aimed at the rename edit is left to it, so the arrows move its caret and the selection
    // stays on item 0.
    key.hwnd = grid.GetRenameEdit().m_hWnd;
    ASSERT_NE(key.hwnd, nullptr);
    EXPECT_FALSE(view->PreTranslateMessage(&key)) << "the arrows move the caret of a file name being edited";
    EXPECT_TRUE(grid.GetItem(0)->m_bSelected);
}

TEST_F(ThumbFormViewTest, TheWheelScrollsTheGridARowPerNotch)
{
    // Thirty files give more rows than fit at size 10, so there is room to scroll.
    for (int i = 1; i <= 30; ++i) {
        WriteBytes(Path("IMG_" + std::to_string(1000 + i) + ".jpg"), CameraJpeg(64, 48, 32, 24));
    }
    ShowFolder();
    view->SetThumbSizeIndex(10);
    CTLM_ThumbnailWnd& grid = view->GetGrid();
    ASSERT_EQ(grid.GetFirstVisible(), 0);
    // The delta is a signed word in the high half of wParam, cast to WORD to fit. -360 is three
    // notches, yet the grid moves by one row, which is GetColumns items.
    view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-360)), 0);
    EXPECT_EQ(grid.GetFirstVisible(), grid.GetColumns()) << "one row whatever the delta";
    view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(grid.GetFirstVisible(), 0);
}

TEST_F(ThumbFormViewTest, NavigationMovesAmongTheStillPicturesOfTheShownFolder)
{
    WriteFolder();
    ShowFolder();
    // Position and count skip the movie: the three stills are counted in name order.
    const std::vector<std::string> stills = {"IMG_0002.jpg", "IMG_0010.jpg", "R_0001.kvr"}; // by name, no movie
    for (std::size_t i = 0; i < stills.size(); ++i) {
        int position = -1, count = -1;
        view->GetImagePosition(Native(stills[i]), &position, &count);
        EXPECT_EQ(position, static_cast<int>(i)) << stills[i];
        EXPECT_EQ(count, 3) << stills[i];
    }
    EXPECT_EQ(Ascii(view->GetNextImagePath(Native("IMG_0010.jpg"))), Ascii(Native("R_0001.kvr")));
    EXPECT_EQ(Ascii(view->GetPrevImagePath(Native("IMG_0010.jpg"))), Ascii(Native("IMG_0002.jpg")));
    EXPECT_EQ(Ascii(view->GetNextImagePath(Native("R_0001.kvr"))), "") << "the last has no next";
    EXPECT_EQ(Ascii(view->GetNextImagePath(Native("M_0001.avi"))), "") << "a movie is not among them";
    int position = -1, count = -1;
    // A path outside the shown folder gets position 0 and count 1.
    view->GetImagePosition(FString("/elsewhere/IMG_0002.jpg"), &position, &count);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(count, 1);
    // Exact paths: an item is found only by its own spelling.
    std::unique_ptr<CTLM_ThumbnailData> found(view->FindItem(Native("R_0001.kvr")));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Ascii(found->m_FileName), "R_0001.kvr");
    // Paths are compared exactly, so a spelling that differs only in case finds nothing.
    EXPECT_EQ(view->FindItem(Native("r_0001.KVR")), nullptr);
    EXPECT_EQ(Ascii(view->GetFirstPath(FALSE)), Ascii(Native("IMG_0002.jpg")));
    EXPECT_EQ(Ascii(view->GetFirstPath(TRUE)), "");
    FArray<FString> all;
    // Counts all four files, the movie included. Without an array to fill, the count is 0.
    EXPECT_EQ(view->GetAllPaths(&all), 4);
    EXPECT_EQ(view->GetAllPaths(nullptr), 0);
}

TEST_F(ThumbFormViewTest, TheViewDraws)
{
    WriteFolder();
    ShowFolder();
    view->MoveWindow(0, 0, 760, 560);
    view->SetThumbSizeIndex(8);
    Select({"R_0001.kvr"});
    view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pt::Pump();
    const pt::PixelImage image = pt::GrabClient(view->m_hWnd);
    const std::string path = pt::SavePng(image, "ThumbView.png");
    std::printf("rendered %s\n", path.c_str());
    // The pixels sampled are the view's own background, the inside of the shooting box, the top of
    // the selection box, and a corner of the grid away from its cells.
    EXPECT_EQ(pt::PixelAt(image, 5, 5), RGB(89, 89, 89)) << "the view's grey";
    const CRect box = Placed(ThumbView::kShootingBox);
    EXPECT_EQ(pt::PixelAt(image, box.left + 40, box.CenterPoint().y - 6), RGB(107, 115, 165)) << "the shooting box";
    const CRect lower = Placed(ThumbView::kSelectionBox);
    EXPECT_EQ(pt::PixelAt(image, lower.CenterPoint().x, lower.top + 2), RGB(100, 99, 99)) << "the selection box";
    const CRect grid = Placed(ThumbView::kGridId);
    EXPECT_EQ(pt::PixelAt(image, grid.right - 3, grid.bottom - 3), RGB(222, 222, 222)) << "the grid's own grey";

    view->SetInfoView(TRUE);
    pt::Pump();
    const pt::PixelImage info = pt::GrabClient(view->m_hWnd);
    std::printf("rendered %s\n", pt::SavePng(info, "ThumbView_info.png").c_str());
    // The button's centre pixel is compared with the same pixel before the toggle. Any difference
    // counts as the checked icon.
    const CRect button = Placed(ThumbView::kInfoViewButton);
    EXPECT_NE(pt::PixelAt(info, button.CenterPoint().x, button.CenterPoint().y),
              pt::PixelAt(image, button.CenterPoint().x, button.CenterPoint().y))
        << "the toggle shows its checked icon";
}
