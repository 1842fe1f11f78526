// The main frame on a recording thumbnail pane and recording review windows:
// the window rules, the menu's texts and update rules for several
// selections, the view commands reaching the pane, the review-frame list and
// the closing protocol with review windows that refuse and then accept, the
// settings written when it goes, paste and rename questions on a temporary
// folder, and the real frame with its real panes drawn to a picture.

#include "shell/frame/CMainFrame.h"
#include "shell/browser/CTreeFormView.h"
#include "shell/browser/CThumbFormView.h"

#include "engine/colour/TransformColor.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "shell/app/AppClipboard.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CLumitraApp.h"
#include "shell/app/CPresetList.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/CSaveJob.h"
#include "shell/facade/CTLM_ThumbnailData.h"
#include "shell/frame/MainFrameMenu.h"
#include "support/BrowserFolder.h"
#include "support/BuildTree.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"
#include "foundation/FArray.h"
#include "platform/win/WinDialogs.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/CET_ThumbnailData.h"
#include "support/RecordingProgressDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pt = platform::testing;
namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Turns an FString into std::string through GetAscii, so results can be compared with plain string
// literals in the expectations.
std::string Ascii(const FString& text)
{
    return text.GetAscii();
}

// Converts each UTF-16 unit to a char one by one; it is used only on ASCII text such as menu
// captions and preset names.
std::string Ascii(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// ---- The window rules ---------------------------------------------------------------

TEST(MainFrameRulesTest, ASavedRectangleIsMadeLargeEnoughAndMovedOntoTheWorkArea)
{
    // One row of the table: a label printed on failure, the rectangle as saved, and what
    // FitSavedFrameRect should give on a 1920 x 1080 work area.
    struct Case {
        const char* what;
        CRect saved;
        CRect expected;
    };
    // Worked rows: "too small" keeps its top-left corner (10, 10) and grows from 100 x 100 to 920
    // x 600, the same size an empty saved rectangle gets. "right of the screen" keeps its width of
    // 1000 and moves left until its right edge is 1920, so left = 920. "below the screen" keeps
    // its height of 700 and moves up to 1080 - 700 = 380. "negative" is shifted to (0, 0) at an
    // unchanged size.
    const Case cases[] = {
        {"first start", CRect(0, 0, 0, 0), CRect(0, 0, 920, 600)},
        {"fits", CRect(100, 50, 1100, 750), CRect(100, 50, 1100, 750)},
        {"right of the screen", CRect(1500, 0, 2500, 700), CRect(920, 0, 1920, 700)},
        {"below the screen", CRect(0, 900, 1000, 1600), CRect(0, 380, 1000, 1080)},
        {"wider than the screen", CRect(100, 0, 2100, 700), CRect(0, 0, 1920, 700)},
        {"negative", CRect(-50, -20, 950, 680), CRect(0, 0, 1000, 700)},
        {"too small", CRect(10, 10, 110, 110), CRect(10, 10, 930, 610)},
    };
    for (const Case& c : cases) {
        // FitSavedFrameRect is static, so it is tested without any window. The second argument is
        // the work area the rectangle has to fit into.
        const CRect fitted = CMainFrame::FitSavedFrameRect(c.saved, CRect(0, 0, 1920, 1080));
        EXPECT_EQ(fitted, c.expected) << c.what;
    }
    // Saved on a 1920 x 1080 screen, opened on a 1366 x 768 one with a panel
    // 40 pixels high at its bottom: inside what the panel leaves.
    EXPECT_EQ(CMainFrame::FitSavedFrameRect(CRect(300, 200, 1900, 1060), CRect(0, 0, 1366, 728)),
              CRect(0, 0, 1366, 728));
}

TEST(MainFrameRulesTest, ADraggedEdgeStopsAtTheSmallestSizeOnItsOwnSide)
{
    // edge is the WMSZ_ code of the edge or corner being dragged, and dragged is the rectangle
    // while the drag is under way.
    struct Case {
        UINT edge;
        CRect dragged;
        CRect expected;
    };
    // Only the dragged side moves. Dragging the left edge of a 700-wide rectangle ending at 1000
    // sets left to 1000 - 920 = 80. Dragging the right edge sets right to 300 + 920 = 1220. A
    // 400-high rectangle dragged by its bottom grows to 100 + 600 = 700, and dragged by its top
    // grows to 500 - 600 = -100. Rectangles already large enough are left as they are.
    const Case cases[] = {
        {WMSZ_LEFT, CRect(300, 0, 1000, 700), CRect(80, 0, 1000, 700)},
        {WMSZ_RIGHT, CRect(300, 0, 1000, 700), CRect(300, 0, 1220, 700)},
        {WMSZ_TOPLEFT, CRect(300, 300, 1000, 700), CRect(80, 100, 1000, 700)},
        {WMSZ_BOTTOM, CRect(0, 100, 1000, 500), CRect(0, 100, 1000, 700)},
        {WMSZ_TOP, CRect(0, 100, 1000, 500), CRect(0, -100, 1000, 500)},
        {WMSZ_BOTTOMRIGHT, CRect(0, 0, 2000, 2000), CRect(0, 0, 2000, 2000)},
    };
    for (const Case& c : cases) {
        CRect rect = c.dragged;
        // The rectangle is changed in place through the pointer, the same way the sizing message
        // hands it over.
        CMainFrame::EnforceMinimumTrackSize(c.edge, &rect);
        EXPECT_EQ(rect, c.expected) << "edge " << c.edge;
    }
}

// ---- Recording panes, review windows and dialogs -----------------------------------

// The thumbnail pane: items made from real files, a selection, the display
// options, and a log of what the frame asked it to do.
class RecordingThumbPane : public IThumbPane {
public:
    // The pane owns its items. Every method that gives items to the frame hands out the result of
    // Clone, never a stored item. Because each item lives on the heap, the reference Add returns
    // stays valid when later items are added.
    std::vector<std::unique_ptr<CTLM_ThumbnailData>> items;
    FString folder;
    // The size index the pane starts with. The view-command test expects the size commands to set
    // 0, 10, 18 and 31.
    int sizeIndex = 5;
    BOOL infoView = FALSE;
    int formatFilter = 0;
    int stateFilter = 0;
    int sortMode = 0;
    BOOL sortInverted = FALSE;
    // Every state-changing call, logged in order as text such as "SetFormatFilter 1"; tests
    // compare the whole list. SetUp clears it once the frame has been created.
    std::vector<std::string> calls;
    // The window GetPaneWnd returns. SetUp points it at the frame after LoadFrame.
    CWnd* wnd = nullptr;

    // Builds an item for a real file on disk: its name and type come from the path, and its Exif
    // comes from the file when CTLM_Exif::Create can read it. The index an item gets is the order
    // of the Add calls, and the tests' index lists depend on that order.
    CTLM_ThumbnailData& Add(const FString& path, bool selected)
    {
        auto item = std::make_unique<CTLM_ThumbnailData>();
        item->m_Path = path;
        item->m_FileName = PathFileName(path);
        item->m_FileType = GetFileType(path);
        item->m_bSelected = selected;
        // When Create returns nothing, for example for a file with no readable metadata, the item
        // keeps its default Exif.
        if (std::unique_ptr<CTLM_Exif> exif = CTLM_Exif::Create(path)) {
            item->m_Exif.CopyFrom(exif.get());
        }
        items.push_back(std::move(item));
        return *items.back();
    }
    // Clears every selection, then selects the given indexes. operator[] does no bounds check, so
    // each index must name an existing item.
    void Select(std::initializer_list<int> indexes)
    {
        for (auto& item : items) {
            item->m_bSelected = 0;
        }
        for (int index : indexes) {
            items[static_cast<size_t>(index)]->m_bSelected = 1;
        }
    }

    CWnd* GetPaneWnd() override { return wnd; }
    FString GetFolder() const override { return folder; }
    void SetFolder(const FString& path) override
    {
        folder = path;
        calls.push_back("SetFolder " + Ascii(path));
    }
    // Appends to the caller's vector rather than replacing its contents, and returns the number of
    // items the pane lists.
    int GetAllPaths(std::vector<FString>* paths) const override
    {
        for (const auto& item : items) {
            paths->push_back(item->m_Path);
        }
        return static_cast<int>(items.size());
    }
    // Appends the selected items' paths in list order and returns how many were selected.
    int GetSelectedPaths(std::vector<FString>* paths) const override
    {
        int count = 0;
        for (const auto& item : items) {
            if (item->m_bSelected) {
                paths->push_back(item->m_Path);
                ++count;
            }
        }
        return count;
    }
    // Counts the selection by collecting it into a throwaway vector, so the count cannot differ
    // from GetSelectedPaths.
    int GetSelectedCount() const override
    {
        std::vector<FString> paths;
        return GetSelectedPaths(&paths);
    }
    BOOL GetAllItems(CET_ThumbnailDataManager* list) const override
    {
        for (const auto& item : items) {
            list->Add(item->Clone());
        }
        return TRUE;
    }
    BOOL GetSelectedItems(CET_ThumbnailDataManager* list) const override
    {
        for (const auto& item : items) {
            if (item->m_bSelected) {
                list->Add(item->Clone());
            }
        }
        return TRUE;
    }
    // Gives only the items that are both selected and of a still-image file type; the rest of the
    // selection is skipped.
    BOOL CollectSelectedStills(CET_ThumbnailDataManager* list) const override
    {
        for (const auto& item : items) {
            if (item->m_bSelected && IsStillFileType(item->m_FileType)) {
                list->Add(item->Clone());
            }
        }
        return TRUE;
    }
    // Finds an item by exact path equality and returns a clone of it, or null when no listed item
    // has that path.
    CTLM_ThumbnailData* FindItem(const FString& path) const override
    {
        for (const auto& item : items) {
            if (item->m_Path == path) {
                return static_cast<CTLM_ThumbnailData*>(item->Clone());
            }
        }
        return nullptr;
    }
    // With selected FALSE this gives the first listed path; with TRUE it gives the first selected
    // one. With no match it gives an empty FString.
    FString GetFirstPath(BOOL selected) const override
    {
        for (const auto& item : items) {
            if (!selected || item->m_bSelected) {
                return item->m_Path;
            }
        }
        return FString();
    }
    // Reports every image as the first of one, whatever path is asked about.
    void GetImagePosition(const FString&, int* position, int* count) const override
    {
        *position = 0;
        *count = 1;
    }
    // No neighbours: both next and previous give an empty path.
    FString GetNextImagePath(const FString&) const override { return FString(); }
    FString GetPrevImagePath(const FString&) const override { return FString(); }
    void RefreshItems(const std::vector<FString>* paths) override
    {
        // A null list means the whole folder is listed again, which is logged as "ListAgain"; a
        // list of paths is logged as "RefreshItems". The paste, rename and save tests expect
        // "ListAgain".
        calls.push_back(paths == nullptr ? "ListAgain" : "RefreshItems");
    }
    void UpdateItemInfo(const std::vector<FString>&) override { calls.push_back("UpdateItemInfo"); }
    void RotateItems(const std::vector<FString>&, BOOL, BOOL) override { calls.push_back("RotateItems"); }
    void StopLoader() override { calls.push_back("StopLoader"); }
    BOOL IsLoading() const override { return FALSE; }
    int GetStateFilter() const override { return stateFilter; }
    // The assignment inside the argument both stores the new filter and logs the stored value.
    void SetStateFilter(int filter) override { Record("SetStateFilter", stateFilter = filter); }
    int GetFormatFilter() const override { return formatFilter; }
    void SetFormatFilter(int filter) override { Record("SetFormatFilter", formatFilter = filter); }
    int GetSortMode() const override { return sortMode; }
    void SetSortMode(int mode) override { Record("SetSortMode", sortMode = mode); }
    BOOL IsSortInverted() const override { return sortInverted; }
    void ToggleSortOrder() override
    {
        sortInverted = !sortInverted;
        calls.push_back("ToggleSortOrder");
    }
    int GetThumbSizeIndex() const override { return sizeIndex; }
    void SetThumbSizeIndex(int index) override { Record("SetThumbSizeIndex", sizeIndex = index); }
    BOOL IsInfoView() const override { return infoView; }
    void SetInfoView(BOOL on) override { Record("SetInfoView", infoView = on); }
    void SelectAll() override { calls.push_back("SelectAll"); }
    void SelectMarked() override { calls.push_back("SelectMarked"); }
    void SelectLocked() override { calls.push_back("SelectLocked"); }
    void SelectNone() override { calls.push_back("SelectNone"); }
    void InvertSelection() override { calls.push_back("InvertSelection"); }
    // The next three calls are left out of the log, so frequent status updates never show up in
    // the expected call lists.
    void UpdateSelectionInfo() override {}
    void UpdateButtons() override {}
    void UpdateFilterCaption() override {}

private:
    // Logs the call's name followed by its integer argument, for example "SetThumbSizeIndex 31".
    void Record(const char* what, int value) { calls.push_back(std::string(what) + " " + std::to_string(value)); }
};

class RecordingFolderPane : public IFolderPane {
public:
    // The remaining members log as ASCII the folders the frame selects in the tree and the folders
    // whose summary it asks to update.
    CWnd* wnd = nullptr;
    std::vector<std::string> selected;
    std::vector<std::string> summarised;
    CWnd* GetPaneWnd() override { return wnd; }
    void SelectPath(const FString& folder) override { selected.push_back(Ascii(folder)); }
    void UpdateSummary(const FString& folder) override { summarised.push_back(Ascii(folder)); }
};

// What happened to the review windows, which delete themselves with their windows.
struct ReviewLog {
    // This log outlives the review windows, so their destructors can still append "<name> gone"
    // after the frame has let them go.
    std::vector<std::string> events;
};

// A review window that refuses to close a given number of times (its worker
// still runs) and then closes.
class FakeReviewFrame : public CFrameWnd, public IReviewFrame {
public:
    // refusals is how many close requests the window turns down before it closes on the next one.
    FakeReviewFrame(ReviewLog& log, std::string name, int refusals)
        : m_Log(log), m_Name(std::move(name)), m_Refusals(refusals)
    {
    }
    // The "gone" entry is how the tests see that the window object was really destroyed, not only
    // asked to close.
    ~FakeReviewFrame() override { m_Log.events.push_back(m_Name + " gone"); }

    CWnd* GetFrameWnd() override { return this; }
    // Reports TRUE from the first refused close onwards. The activation test relies on the frame
    // reusing only a front window that is not closing.
    BOOL IsClosing() const override { return m_bClosing; }
    // Only remembers the item's path, so GetImagePath can show which file a reused window was
    // given.
    void OpenImage(const CTLM_ThumbnailData* item) override { m_Path = item->m_Path; }
    void SetImageList(CET_ThumbnailDataManager*) override {}
    void ApplyViewSettings() override {}
    void ToggleAdjustPalette() override {}
    FString GetImagePath() const override { return m_Path; }
    // Tells the main frame through ReorderReviewFrame while its window still exists, and only then
    // destroys the window.
    BOOL DestroyReviewFrame() override
    {
        GetMainFrame()->ReorderReviewFrame(this, 2);
        return DestroyWindow();
    }
    const std::string& Name() const { return m_Name; }

protected:
    // wParam carries a pointer to the preset. The "<name> lists <preset>" entry is what the import
    // test compares, in the order the windows were told.
    afx_msg LRESULT OnPresetAdded(WPARAM wParam, LPARAM)
    {
        const auto* preset = reinterpret_cast<const CKVR_FilterData*>(wParam);
        m_Log.events.push_back(m_Name + " lists " + Ascii(preset->m_strName));
        return 0;
    }
    // Each refused request uses up one refusal and marks the window as closing without destroying
    // it. Worked example: with refusals = 2, the first two requests log only "asked", and the
    // third logs "asked" and then destroys the window, which logs "gone".
    afx_msg void OnClose()
    {
        m_Log.events.push_back(m_Name + " asked");
        if (m_Refusals > 0) {
            --m_Refusals;
            m_bClosing = TRUE;
            return;
        }
        DestroyReviewFrame();
    }
    DECLARE_MESSAGE_MAP()

private:
    // A reference only, so the log has to outlive the window. The fixture declares reviewLog
    // before everything that uses it.
    ReviewLog& m_Log;
    std::string m_Name;
    int m_Refusals;
    BOOL m_bClosing = FALSE;
    FString m_Path;
};

// Sends WM_CLOSE to OnClose and the preset notice to OnPresetAdded; all other messages go to
// CFrameWnd.
BEGIN_MESSAGE_MAP(FakeReviewFrame, CFrameWnd)
ON_WM_CLOSE()
ON_MESSAGE(WM_APP_PRESET_ADDED, OnPresetAdded)
END_MESSAGE_MAP()

// An adjustment palette that keeps the names of the presets it is told of.
class RecordingAdjustPalette : public CWnd {
public:
    std::vector<std::string> presets;
    // Records the name of each preset it is told of, then passes every message on to
    // CWnd::WindowProc so the window still behaves normally.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP_PRESET_ADDED) {
            presets.push_back(Ascii(reinterpret_cast<const CKVR_FilterData*>(wParam)->m_strName));
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// An information palette that keeps the paths it is told.
class RecordingInfoPalette : public CWnd {
public:
    std::vector<std::string> shown;
    // For WM_APP_SHOW_INFO, wParam points at the FString path being shown; the path is recorded
    // before default handling.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP_SHOW_INFO)
            shown.push_back(Ascii(*reinterpret_cast<const FString*>(wParam)));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Keeps the base class's answers except where overridden: an information palette the test can
// inspect, an adjustment palette the test supplies, and review frames that log to the shared
// ReviewLog.
class FakeReviewWindows : public CNoReviewWindows {
public:
    explicit FakeReviewWindows(ReviewLog& log) : m_Log(log) {}
    // Null while the palette is closed; the palette tests check whether it exists.
    std::unique_ptr<RecordingInfoPalette> info;
    BOOL HasInfoPalette() const override { return TRUE; }
    CWnd* GetInfoPalette() override { return info.get(); }
    // Replaces any palette already held with a new 100 x 100 popup window and returns it.
    CWnd* OpenInfoPalette() override
    {
        info = std::make_unique<RecordingInfoPalette>();
        info->CreateEx(0, u"Info", u"", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0);
        return info.get();
    }
    // Destroys the window first and then frees the object. When no palette is open, the call only
    // resets an empty pointer.
    void CloseInfoPalette() override
    {
        if (info)
            info->DestroyWindow();
        info.reset();
    }
    // Not owned: the preset test points this at a palette on its stack and sets it back to null
    // before destroying that palette.
    RecordingAdjustPalette* adjust = nullptr; // the test's, when one is open
    CWnd* GetAdjustPalette() override { return adjust; }
    // Refusal counts are used from the front, one per review frame created. Once the list is
    // empty, every new frame closes at the first request.
    std::vector<int> refusals; // of the next windows made, in order
    // Names the frames review1, review2 and so on in creation order and creates each one visible
    // at 300 x 200. The object is created with new and is not deleted here.
    IReviewFrame* CreateReviewFrame() override
    {
        const int refuse = refusals.empty() ? 0 : refusals.front();
        if (!refusals.empty()) {
            refusals.erase(refusals.begin());
        }
        auto* frame = new FakeReviewFrame(m_Log, "review" + std::to_string(++m_Made), refuse);
        frame->Create(nullptr, u"Review", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200));
        return frame;
    }
    BOOL CanCreateReviewFrame() const override { return TRUE; }

private:
    ReviewLog& m_Log;
    // Counts the frames created, so each name is unique for the life of this object.
    int m_Made = 0;
};

// Output dialogs that are all there, recording what is run.
class RecordingOutputDialogs : public IOutputDialogs {
public:
    // Each dialog run, logged in order, such as "save 0", "print" or "slide show parameters".
    std::vector<std::string> runs;
    // The pairs the save dialog gives after OK (none: it is cancelled).
    std::vector<std::pair<FString, FString>> job;
    // Only the file names of the extraction outputs are kept, so expectations do not depend on the
    // temporary folder's path.
    std::vector<std::string> extracted; // output names of the extraction run
    // Reports every output dialog as present, which lets the save, extract and slide-show commands
    // be enabled.
    BOOL Has(OutputDialog) const override { return TRUE; }
    // Logs the flag, then copies job into the save job as parallel input and output lists. The
    // result is IDOK only when job holds at least one pair; otherwise it is IDCANCEL.
    INT_PTR RunSaveDialog(CWnd*, CET_ThumbnailDataManager*, int flag, CSaveJob* saveJob) override
    {
        runs.push_back("save " + std::to_string(flag));
        for (const auto& [input, output] : job) {
            saveJob->m_aInputs.push_back(input);
            saveJob->m_aOutputs.push_back(output);
        }
        return job.empty() ? IDCANCEL : IDOK;
    }
    // Saving a single image is always cancelled here.
    INT_PTR RunSaveDialogForImage(CWnd*, const CTLM_ThumbnailData*, CSaveJob*) override { return IDCANCEL; }
    std::vector<FString> saved;     // the inputs the batch save reports as done
    bool frameKnewProgress = false; // the frame had the progress dialog while it ran
    // For as long as the run lasts, *running points at the owner, so the frame's HasProgressDialog
    // can be sampled while the run is under way. It is set back to null before returning. The
    // files reported as done are whatever the test put in saved.
    void RunSaveProgress(CWnd* owner, CET_ThumbnailDataManager*, CSaveJob*, CWnd** running,
                         SaveRunResult* result) override
    {
        *running = owner;
        // The value sampled here is what the batch-save test expects to be true, while afterwards
        // it expects HasProgressDialog to be false.
        frameKnewProgress = GetMainFrame()->HasProgressDialog() != FALSE;
        *running = nullptr;
        result->doneFiles = saved;
    }
    // Records the output file names in order and returns FALSE.
    BOOL RunExtractJpegJob(const std::vector<FString>&, const std::vector<FString>& outputs) override
    {
        for (const FString& output : outputs) {
            extracted.push_back(Ascii(PathFileName(output)));
        }
        return FALSE;
    }
    // Any threaded progress run is cancelled at once.
    INT_PTR RunThreadProgress(CWnd*, const std::function<UINT(IThreadProgress&)>&) override { return IDCANCEL; }
    void RunPrintDialog(const FString&) override { runs.push_back("print"); }
    // The parameter dialog is logged and answers FALSE, so RunSlideShow is never reached in the
    // tests.
    BOOL RunSlideShowParams(int*, int*, BOOL*) override
    {
        runs.push_back("slide show parameters");
        return FALSE;
    }
    void RunSlideShow(const std::vector<FString>&, int, int, BOOL, std::vector<FString>*, std::vector<BYTE>*) override
    {
    }
    void RunPreferences() override { runs.push_back("preferences"); }
};

// The frame with the recording panes in place of the browser's, and
// scripted answers to its message box.
class TestFrame : public CMainFrame {
public:
    // Raw pointers to the fixture's members, which outlive the frame. Setting thumbPane to null
    // makes the frame behave as if it had no thumbnail pane.
    RecordingThumbPane* thumbPane = nullptr;
    RecordingFolderPane* folderPane = nullptr;
    // Answers are used from the front, one per question. When none are left, the result is 12,
    // which the tests treat as cancel.
    std::vector<int> answers; // message box results, in order; cancel when none is left
    // Each question is logged as "<style> <PathFileName of the message>". For a message naming a
    // file this gives "10 a.jpg"; a plain sentence comes through whole, as in "0 A file of that
    // name already exists.".
    std::vector<std::string> questions;
    // The answer to the single-file rename. An empty name stands for a cancelled dialog.
    FString renameTo; // the single rename's answer (empty: cancelled)
    // Set by the destructor so a test can tell the frame object is gone after its window. SetUp
    // resets it before each test.
    static inline bool destroyed = false;
    ~TestFrame() override { destroyed = true; }

    // The frame reaches its panes only through these two overrides, so it works on the recording
    // panes instead of real views.
    IThumbPane* GetThumbPane() override { return thumbPane; }
    IFolderPane* GetFolderPane() override { return folderPane; }

protected:
    // Creates no child views, so the frame has no real panes. The recording panes stand in through
    // the overrides above.
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext*) override { return TRUE; }
    INT_PTR RunMessageDlg(int style, const FString& message) override
    {
        questions.push_back(std::to_string(style) + " " + Ascii(PathFileName(message)));
        if (answers.empty()) {
            return 12;
        }
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    // Returns TRUE only when a non-empty name was given, so an empty renameTo means the rename was
    // cancelled.
    BOOL RunRenameOneDlg(const FString&, FString* newName) override
    {
        *newName = renameTo;
        return renameTo.GetLength() > 0;
    }
    // Ignores the old names and gives "Trip 1.jpg", "Trip 2.jpg" and so on by position. The dialog
    // is always confirmed.
    BOOL RunBatchRenameDlg(const std::vector<FString>& names, std::vector<FString>* newNames) override
    {
        for (size_t i = 0; i < names.size(); ++i) {
            newNames->push_back(FString(("Trip " + std::to_string(i + 1) + ".jpg").c_str()));
        }
        return TRUE;
    }
};

// A command's state as its update rule leaves it.
struct CommandState : CCmdUI {
    // Starts disabled, so a command whose update rule never calls Enable reads as disabled.
    BOOL enabled = FALSE;
    // Stays -1 when the update rule never calls SetCheck; the view test expects this for captions
    // and the largest size.
    int check = -1; // -1: not set
    std::string text;
    void Enable(BOOL on) override { enabled = on; }
    void SetCheck(int value) override { check = value; }
    // Keeps the caption as ASCII so it can be compared with literals such as "Unm&ark\tCtrl+M".
    void SetText(LPCWSTR value) override { text = Ascii(std::u16string(value)); }
};

class MainFrameTest : public ::testing::Test {
protected:
    // Runs once for each suite that uses this fixture, including MainFrameWindowTest. The
    // colour-profile path points at the build tree's program.
    static void SetUpTestSuite()
    {
        // The static local's initializer runs only the first time, so the storage classes are
        // registered once per process even though more than one suite calls this.
        static const bool registered = (InitStorageClasses(), true);
        (void)registered;
        SetColorProfileProgramPath(BuildTreeProgramPath());
    }
    // The steps run in this order: the platform is initialised; the string and font tables are
    // loaded before the frame, because the menu texts come from the string table; the browser
    // folder is set; then the panes and review windows are attached before LoadFrame, so the frame
    // sees them while it is being created.
    void SetUp() override
    {
        pt::Init();
        const fs::path data = fs::path(BuildTreeProgramPath().GetAscii()).parent_path() / "resources";
        // Both tables come from the resources folder next to the build tree's program. If either
        // fails to load, the test stops here.
        ASSERT_TRUE(app.LoadStringTable(PathFromNative((data / "String.txt").string())));
        ASSERT_TRUE(app.LoadFontTable(PathFromNative((data / "Font.txt").string())));
        // The browser starts in the test's folder (not in the user's pictures).
        app.GetSettings()->m_strThumbDir = PathFromNative(dir.Str());
        TestFrame::destroyed = false;
        frame = new TestFrame; // deletes itself with its window
        frame->thumbPane = &pane;
        frame->folderPane = &tree;
        frame->SetReviewWindows(&reviewWindows);
        // LoadFrame builds the window and its menu from IDR_MAINFRAME. The frame object is deleted
        // when its window goes.
        ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME));
        pane.wnd = frame;
        tree.wnd = frame;
        frame->ShowWindow(SW_SHOW);
        pt::Pump();
        // Calls made while the frame was being created are dropped, so each test's expected call
        // list starts from nothing.
        pane.calls.clear();
    }
    // Destroys the frame only when the test has not already done so, then pumps so the deletion
    // that follows the window's end is carried out.
    void TearDown() override
    {
        if (!TestFrame::destroyed) {
            frame->DestroyWindow();
        }
        pt::Pump();
    }

    // Gives the path of a name inside the temporary folder as an FString; the name may include
    // subfolders such as "from/a.jpg".
    FString Native(const std::string& name) const { return PathFromNative((dir.Path() / name).string()); }
    // A raw file of the synthetic camera, two JPEGs (one read-only) and a PNG.
    void WriteFolder()
    {
        // Two synthetic raw files, then two camera JPEGs of 160 x 120 with 48 x 36 thumbnails.
        MakeSyntheticRaw(SyntheticOptions{}).file.WriteTo(dir.Path() / "R_0001.kvr");
        MakeSyntheticRaw(SyntheticOptions{}).file.WriteTo(dir.Path() / "R_0002.kvr");
        WriteBytes(dir.Path() / "IMG_0001.jpg", CameraJpeg(160, 120, 48, 36));
        WriteBytes(dir.Path() / "IMG_0002.jpg", CameraJpeg(160, 120, 48, 36));
        // Removes every write bit from R_0002.kvr. The edit test reads this file as locked, and
        // the lock test as the one file that is not writable.
        fs::permissions(dir.Path() / "R_0002.kvr",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        // The items are added unselected in the order 0 = R_0001.kvr, 1 = R_0002.kvr, 2 =
        // IMG_0001.jpg, 3 = IMG_0002.jpg, which the tests' indexes refer to.
        pane.folder = PathFromNative(dir.Str());
        for (const char* name : {"R_0001.kvr", "R_0002.kvr", "IMG_0001.jpg", "IMG_0002.jpg"}) {
            pane.Add(Native(name), false);
        }
    }
    // DoUpdate runs the frame's update handler for the id against this CommandState and records
    // what that handler sets. m_nID has to be set first, because it chooses the handler.
    CommandState Update(UINT id)
    {
        CommandState state;
        state.m_nID = id;
        state.DoUpdate(frame, FALSE);
        return state;
    }
    // The command, and the file changes it asked for made and told.
    void Command(UINT id)
    {
        frame->SendMessage(WM_COMMAND, id, 0);
        pt::Pump();
        EXPECT_TRUE(
            pt::PumpUntil([] { return !AreFileChangesUnderWay(); }, std::chrono::seconds(60), "the file changes made"));
    }

    CLumitraApp app;
    TempDir dir;
    RecordingThumbPane pane;
    RecordingFolderPane tree;
    ReviewLog reviewLog;
    // reviewLog is declared before reviewWindows, so the reference it takes is to an object that
    // is already constructed.
    FakeReviewWindows reviewWindows{reviewLog};
    // Not owned: the frame deletes itself when its window is destroyed, by the test or by
    // TearDown.
    TestFrame* frame = nullptr;
};

// ---- Menu texts and update rules -------------------------------------------------

TEST_F(MainFrameTest, TheMenuShowsTheTextTableAndTheRulesOfItsCommands)
{
    WriteFolder();
    // Opens popup 0 of the menu bar, the File menu, and captures its items with their ids, texts
    // and states.
    const pt::ShownMenu file = pt::OpenMenuBarPopup(frame->GetSafeHwnd(), 0);
    ASSERT_FALSE(file.empty());
    // Indexes the captured items by command id. The pointers point into file, which lives to the
    // end of the test.
    std::map<UINT, const pt::ShownMenuItem*> byId;
    for (const pt::ShownMenuItem& item : file) {
        byId[item.id] = &item;
    }
    // Tab-separated captions and accelerators, exactly as the string table gives them.
    EXPECT_EQ(Ascii(byId.at(ID_FILE_OPEN_REVIEW)->text), "&Open\tCtrl+O");
    EXPECT_EQ(Ascii(byId.at(ID_FILE_SAVE_IMAGES)->text), "&Save Raw Files...\tCtrl+S");
    // The review window and the information palette can be made; the output dialogs are not there yet.
    EXPECT_FALSE(byId.at(ID_FILE_OPEN_REVIEW)->state & MF_GRAYED);
    EXPECT_FALSE(byId.at(ID_FILE_INFO_PALETTE)->state & MF_GRAYED);
    for (UINT id :
         {ID_FILE_SAVE_IMAGES, ID_FILE_EXTRACT_JPEG, ID_FILE_PRINT_IMAGES, ID_FILE_SLIDE_SHOW, ID_FILE_PREFERENCES}) {
        // With no output dialogs attached, these commands are expected to be grayed.
        EXPECT_TRUE(byId.at(id)->state & MF_GRAYED) << id;
    }
    // The program folder of the build tree holds no manual, so nothing can open it.
    EXPECT_FALSE(Update(ID_HELP_MANUAL).enabled);
    EXPECT_TRUE(Update(ID_HELP_WEB_PAGE).enabled);
    // The whole bar has five top-level menus: File first and Help last.
    const pt::ShownMenu bar = pt::Snapshot(frame->GetMenu()->GetSafeHmenu());
    ASSERT_EQ(bar.size(), 5u);
    EXPECT_EQ(Ascii(bar[0].text), "&File");
    EXPECT_EQ(Ascii(bar[4].text), "&Help");
}

TEST_F(MainFrameTest, EditRulesFollowTheSelection)
{
    WriteFolder(); // 0 raw, 1 raw read-only (locked), 2 and 3 JPEGs
    ASSERT_TRUE(pane.items[1]->IsLocked());
    ASSERT_FALSE(pane.items[0]->IsLocked());
    ASSERT_TRUE(pane.items[0]->m_Exif.CanMark());
    // Item 2 cannot be marked, and item 0 starts out marked.
    pane.items[2]->m_Exif.SetMarkCapable(false); // as a JPEG without the maker note's mark entry
    pane.items[0]->m_Exif.SetMarkedFlag(true);

    struct Case {
        const char* what;
        std::vector<int> selection;
        bool someSelected, mark, lock, remove;
        const char* markText;
        const char* lockText;
    };
    // Worked rows: the marked raw file alone turns the caption into "Unm&ark", but together with
    // the unmarked raw file it reads "M&ark" again. The locked file alone turns lock into
    // "Unloc&k" and disables delete, yet delete is enabled when an unlocked file is selected with
    // it. A JPEG that cannot be marked leaves Mark disabled.
    const Case cases[] = {
        {"nothing", {}, false, false, false, false, "M&ark\tCtrl+M", "Loc&k\tCtrl+L"},
        {"a JPEG without a mark entry", {2}, true, false, true, true, "M&ark\tCtrl+M", "Loc&k\tCtrl+L"},
        {"the marked raw file", {0}, true, true, true, true, "Unm&ark\tCtrl+M", "Loc&k\tCtrl+L"},
        {"both raw files", {0, 1}, true, true, true, true, "M&ark\tCtrl+M", "Loc&k\tCtrl+L"},
        {"the locked raw file", {1}, true, true, true, false, "M&ark\tCtrl+M", "Unloc&k\tCtrl+L"},
    };
    for (const Case& c : cases) {
        // Clears the previous row's selection before this row's items are selected.
        pane.Select({});
        for (int index : c.selection) {
            pane.items[static_cast<size_t>(index)]->m_bSelected = 1;
        }
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Update(ID_EDIT_SELECT_NONE).enabled, c.someSelected);
        EXPECT_EQ(Update(ID_EDIT_COPY_FILES).enabled, c.someSelected);
        EXPECT_EQ(Update(ID_EDIT_CUT_FILES).enabled, c.someSelected);
        EXPECT_EQ(Update(ID_THUMB_RENAME).enabled, c.someSelected);
        // Select all is expected to stay enabled even when nothing is selected.
        EXPECT_TRUE(Update(ID_EDIT_SELECT_ALL_ITEMS).enabled);
        const CommandState mark = Update(ID_EDIT_MARK);
        EXPECT_EQ(mark.enabled, c.mark);
        EXPECT_EQ(mark.text, c.markText);
        const CommandState lock = Update(ID_EDIT_LOCK);
        EXPECT_EQ(lock.enabled, c.lock);
        EXPECT_EQ(lock.text, c.lockText);
        EXPECT_EQ(Update(ID_EDIT_DELETE_FILES).enabled, c.remove);
    }
}

TEST_F(MainFrameTest, RawCommandsNeedARawFileListedAndOneSelectedWhenThereIsASelection)
{
    RecordingOutputDialogs dialogs;
    // The output dialogs are attached first, because without them the save command is grayed
    // whatever the pane lists.
    frame->SetOutputDialogs(&dialogs);
    // Checked before WriteFolder, while the pane lists nothing.
    EXPECT_FALSE(Update(ID_FILE_SAVE_IMAGES).enabled) << "no pane items";
    WriteFolder();
    struct Case {
        std::vector<int> selection;
        bool batch;
    };
    // Rows are the selection and whether the batch commands are enabled. With nothing selected
    // they are enabled; with only a JPEG selected they are not; with the JPEG and a raw file
    // selected they are again. Save and extract stay enabled in every row because a raw file is
    // listed.
    for (const Case& c : {Case{{}, true}, Case{{2}, false}, Case{{2, 0}, true}}) {
        pane.Select({});
        for (int index : c.selection) {
            pane.items[static_cast<size_t>(index)]->m_bSelected = 1;
        }
        EXPECT_EQ(Update(ID_EDIT_BATCH_WB).enabled, c.batch);
        EXPECT_EQ(Update(ID_EDIT_BATCH_COLOR_MODE).enabled, c.batch);
        EXPECT_TRUE(Update(ID_FILE_SAVE_IMAGES).enabled) << "a raw file is listed";
        EXPECT_TRUE(Update(ID_FILE_EXTRACT_JPEG).enabled);
    }
    // Removes items 0 and 1, the two raw files, so only the JPEGs remain.
    pane.items.erase(pane.items.begin(), pane.items.begin() + 2); // JPEGs only
    pane.Select({});
    EXPECT_FALSE(Update(ID_FILE_SAVE_IMAGES).enabled);
    EXPECT_FALSE(Update(ID_FILE_EXTRACT_JPEG).enabled);
    EXPECT_FALSE(Update(ID_EDIT_BATCH_WB).enabled);
    // The dialogs object is local to this test, so the frame's pointer to it is cleared before it
    // is destroyed. The other tests that attach output dialogs do the same.
    frame->SetOutputDialogs(nullptr);
}

TEST_F(MainFrameTest, WithoutAThumbnailPaneNothingActsOnTheBrowser)
{
    // With no thumbnail pane every browser command has nothing to act on. The update rules are
    // expected to disable each one, and the commands to do nothing.
    frame->thumbPane = nullptr;
    for (UINT id : {ID_EDIT_SELECT_NONE, ID_EDIT_MARK, ID_EDIT_LOCK, ID_EDIT_DELETE_FILES, ID_EDIT_COPY_FILES,
                    ID_EDIT_BATCH_WB, ID_EDIT_ROTATE_CW, ID_FILE_SAVE_IMAGES}) {
        EXPECT_FALSE(Update(id).enabled) << id;
    }
    for (UINT id : {ID_VIEW_SIZE_LARGE, ID_VIEW_FORMAT_RAW, ID_VIEW_SORT_DATE, ID_EDIT_SELECT_ALL_ITEMS}) {
        Command(id); // nothing to act on, and no crash
    }
    int index = 0;
    int count = 0;
    // With no pane, -1 is expected for both the index and the count, rather than the pane's 0 of
    // 1.
    frame->GetImagePosition(u"/a.jpg", &index, &count);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(frame->FindThumbnail(u"/a.jpg"), nullptr);
    EXPECT_EQ(frame->GetNextImagePath(u"/a.jpg").GetLength(), 0);
}

// The selection turns among the file changes: no progress dialog holds the
// window, and would take its keys, while a development keeps the engine.
TEST_F(MainFrameTest, RotatingThreeRawFilesTurnsThemWithoutAProgressDialog)
{
    EXPECT_FALSE(Update(ID_EDIT_ROTATE_CW).enabled) << "nothing selected";
    // The support's output dialogs, whose posted list shows whether a progress dialog was started.
    testsupport::ProgressOutputDialogs dialogs;
    frame->SetOutputDialogs(&dialogs);
    pane.folder = PathFromNative(dir.Str());
    std::vector<std::string> before;
    // Three synthetic raw files, each read back before the test so a later change to its bytes can
    // be seen, and each added selected.
    for (const char* name : {"R_0001.kvr", "R_0002.kvr", "R_0003.kvr"}) {
        MakeSyntheticRaw(SyntheticOptions{}).file.WriteTo(dir.Path() / name);
        before.push_back(ReadFileBytes(dir.Path() / name));
        pane.Add(Native(name), true);
    }
    EXPECT_TRUE(Update(ID_EDIT_ROTATE_CW).enabled);
    EXPECT_TRUE(Update(ID_FILE_SAVE_IMAGES).enabled) << "the program's save dialog is there too";
    EXPECT_TRUE(Update(ID_FILE_SLIDE_SHOW).enabled) << "and its slide show";
    Command(ID_EDIT_ROTATE_CW);
    EXPECT_TRUE(dialogs.posted.empty()) << "no progress dialog";
    for (size_t i = 0; i < before.size(); ++i) {
        const std::string name = "R_000" + std::to_string(i + 1) + ".kvr";
        // Different bytes on disk show that the file was rewritten by the rotation.
        EXPECT_NE(ReadFileBytes(dir.Path() / name), before[i]) << name << " was not turned";
    }
    frame->SetOutputDialogs(nullptr);
}

TEST_F(MainFrameTest, LockLocksEverySelectedFileWhenOneIsWritableElseUnlocksThemAll)
{
    WriteFolder(); // R_0002.kvr is write-protected
    // Reads the owner write bit from the file's real permissions.
    auto writable = [&](const char* name) {
        return (fs::status(dir.Path() / name).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    // R_0001.kvr is writable and R_0002.kvr is not. Because one is writable, the first lock locks
    // both; after that neither is writable, so the second lock unlocks both.
    pane.Select({0, 1});
    Command(ID_EDIT_LOCK);
    EXPECT_FALSE(writable("R_0001.kvr"));
    EXPECT_FALSE(writable("R_0002.kvr"));
    Command(ID_EDIT_LOCK);
    EXPECT_TRUE(writable("R_0001.kvr"));
    EXPECT_TRUE(writable("R_0002.kvr"));
}

// ---- View and selection commands reach the pane ----------------------------------

TEST_F(MainFrameTest, ViewCommandsSetThePanesOptionsAndTheirChecksFollowIt)
{
    struct Case {
        UINT id;
        std::vector<std::string> calls;
    };
    // The rows run in order on one pane, so each row's state carries into the next. LARGEST turns
    // captions off and sets index 31. SMALLEST sets 0. CAPTIONS turns captions on. SMALLEST again,
    // with 0 already set, logs nothing and leaves captions on. SMALL then turns captions off and
    // sets 10.
    const Case cases[] = {
        {ID_VIEW_FORMAT_RAW, {"SetFormatFilter 1"}},
        {ID_VIEW_FORMAT_JPEG, {"SetFormatFilter 2"}},
        {ID_VIEW_FORMAT_TIFF, {"SetFormatFilter 3"}},
        {ID_VIEW_FORMAT_STILL, {"SetFormatFilter 4"}},
        {ID_VIEW_FORMAT_ALL, {"SetFormatFilter 0"}},
        {ID_VIEW_STATE_MARKED, {"SetStateFilter 1"}},
        {ID_VIEW_STATE_UNLOCKED, {"SetStateFilter 4"}},
        {ID_VIEW_STATE_ALL, {"SetStateFilter 0"}},
        {ID_VIEW_SORT_TYPE, {"SetSortMode 1"}},
        {ID_VIEW_SORT_SIZE, {"SetSortMode 2"}},
        {ID_VIEW_SORT_DATE, {"SetSortMode 3"}},
        {ID_VIEW_SORT_NAME, {"SetSortMode 0"}},
        {ID_VIEW_SORT_INVERT, {"ToggleSortOrder"}},
        {ID_VIEW_SIZE_LARGEST, {"SetInfoView 0", "SetThumbSizeIndex 31"}},
        {ID_VIEW_SIZE_SMALLEST, {"SetInfoView 0", "SetThumbSizeIndex 0"}},
        {ID_VIEW_CAPTIONS, {"SetInfoView 1"}},
        {ID_VIEW_SIZE_SMALLEST, {}}, // the size already set: captions stay on
        {ID_VIEW_SIZE_SMALL, {"SetInfoView 0", "SetThumbSizeIndex 10"}},
        {ID_VIEW_SIZE_LARGE, {"SetInfoView 0", "SetThumbSizeIndex 18"}},
        {ID_EDIT_SELECT_ALL_ITEMS, {"SelectAll"}},
        {ID_EDIT_SELECT_MARKED, {"SelectMarked"}},
        {ID_EDIT_SELECT_LOCKED, {"SelectLocked"}},
        {ID_EDIT_SELECT_NONE, {"SelectNone"}},
        {ID_EDIT_INVERT_SELECTION, {"InvertSelection"}},
    };
    for (const Case& c : cases) {
        pane.calls.clear();
        Command(c.id);
        EXPECT_EQ(pane.calls, c.calls) << c.id;
    }
    // After the last size command, captions are off again.
    EXPECT_TRUE(pane.infoView == FALSE);
    // Refresh is expected to hand the pane's own folder back to SetFolder, which lists it again.
    pane.folder = u"/pictures";
    pane.calls.clear();
    Command(ID_VIEW_REFRESH);
    EXPECT_EQ(pane.calls, std::vector<std::string>{"SetFolder /pictures"});

    // Format 3 is expected to check TIFF, state 2 to check unmarked, sort mode 1 to check type,
    // and the inverted order to check invert; the other choices are checked 0.
    pane.formatFilter = 3;
    pane.stateFilter = 2;
    pane.sortMode = 1;
    pane.sortInverted = TRUE;
    const std::map<UINT, int> checks = {
        {ID_VIEW_FORMAT_TIFF, 1}, {ID_VIEW_FORMAT_RAW, 0},    {ID_VIEW_FORMAT_ALL, 0}, {ID_VIEW_STATE_UNMARKED, 1},
        {ID_VIEW_STATE_ALL, 0},   {ID_VIEW_SORT_TYPE, 1},     {ID_VIEW_SORT_DATE, 0},  {ID_VIEW_SORT_INVERT, 1},
        {ID_VIEW_CAPTIONS, -1},   {ID_VIEW_SIZE_LARGEST, -1},
    };
    for (const auto& [id, check] : checks) {
        EXPECT_EQ(Update(id).check, check) << id;
    }
}

// ---- Review-frame list and closing --------------------------------------------------

TEST_F(MainFrameTest, ActivationMovesAReviewWindowToTheFrontAndStrangersAreIgnored)
{
    WriteFolder();
    // The TRUE flag asks for a new review window each time, so three are made: review1, review2
    // and review3.
    for (int i = 0; i < 3; ++i) {
        frame->OpenImage(pane.items[static_cast<size_t>(i)]->m_Path, TRUE);
    }
    ASSERT_EQ(frame->GetReviewFrameCount(), 3);
    // The cast holds because every review frame here comes from FakeReviewWindows.
    auto names = [&] {
        std::string list;
        for (int i = 0; i < frame->GetReviewFrameCount(); ++i) {
            list += static_cast<FakeReviewFrame*>(frame->GetReviewFrame(i))->Name() + " ";
        }
        return list;
    };
    EXPECT_EQ(names(), "review1 review2 review3 ");
    // Code 1 on the second window is expected to move it to the front.
    frame->ReorderReviewFrame(frame->GetReviewFrame(1), 1);
    EXPECT_EQ(names(), "review2 review1 review3 ");
    // A window that is not in the frame's list, and whose window is never created. Calls naming
    // it, a null frame, or code 7 are all expected to leave the order unchanged. Its destructor
    // logs "stranger gone" when the test ends.
    FakeReviewFrame stranger(reviewLog, "stranger", 0);
    frame->ReorderReviewFrame(&stranger, 1);
    frame->ReorderReviewFrame(&stranger, 2);
    frame->ReorderReviewFrame(nullptr, 2);
    frame->ReorderReviewFrame(frame->GetReviewFrame(0), 7);
    EXPECT_EQ(names(), "review2 review1 review3 ");
    // Without the new-window flag the front window that is not closing is reused.
    frame->OpenImage(pane.items[3]->m_Path, FALSE);
    EXPECT_EQ(frame->GetReviewFrameCount(), 3);
    EXPECT_EQ(Ascii(frame->GetReviewFrame(0)->GetImagePath()), Ascii(pane.items[3]->m_Path));

    std::vector<CWnd*> top;
    // The frame comes first, then the review windows in list order: 1 + 3 = 4.
    frame->CollectTopWindows(&top);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0], frame);
    EXPECT_EQ(top[1], frame->GetReviewFrame(0)->GetFrameWnd());
}

TEST_F(MainFrameTest, ImportedPresetsReachEveryReviewWindowAndThePaletteAtOnceUnderFreeNames)
{
    WriteFolder();
    frame->OpenImage(pane.items[0]->m_Path, TRUE);
    frame->OpenImage(pane.items[1]->m_Path, TRUE);
    // A stack palette registered as the adjustment palette, so the frame can tell it of new
    // presets.
    RecordingAdjustPalette palette;
    ASSERT_TRUE(palette.CreateEx(0, u"Adjust", u"", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
    reviewWindows.adjust = &palette;
    // A preset file of another run.
    CPresetList other;
    CKVR_FilterData warm;
    warm.m_strName = FString(u"Warm");
    other.SavePreset(&warm, nullptr);
    const FString file = Native("presets.xml");
    ASSERT_TRUE(other.ExportPresets(file));
    // Cleared so that only the imports below are logged, not the opening of the windows.
    reviewLog.events.clear();

    // The same file twice: the second import takes a free name, never a second "Warm".
    ASSERT_TRUE(app.ImportPresets(file));
    ASSERT_TRUE(app.ImportPresets(file));
    EXPECT_EQ(reviewLog.events, (std::vector<std::string>{"review1 lists Warm", "review2 lists Warm",
                                                          "review1 lists Warm0", "review2 lists Warm0"}));
    EXPECT_EQ(palette.presets, (std::vector<std::string>{"Warm", "Warm0"}));
    // The palette is unregistered before its window is destroyed.
    reviewWindows.adjust = nullptr;
    palette.DestroyWindow();

    // A frame that is gone is never told again.
    frame->DestroyWindow();
    pt::Pump();
    EXPECT_EQ(app.GetPresetListener(), nullptr);
    reviewLog.events.clear();
    ASSERT_TRUE(app.ImportPresets(file));
    EXPECT_TRUE(reviewLog.events.empty());
    // Empties the application's preset list.
    app.ClearPresets();
}

TEST_F(MainFrameTest, ClosingWithoutReviewWindowsEndsAtOnce)
{
    // Exit is expected to be enabled, and with no review windows the frame is destroyed within the
    // command.
    EXPECT_TRUE(Update(ID_FILE_EXIT).enabled);
    Command(ID_FILE_EXIT);
    EXPECT_TRUE(TestFrame::destroyed);
}

TEST_F(MainFrameTest, ClosingAsksEveryReviewWindowAgainEvery500MsAndEndsWhenTheLastHasGone)
{
    WriteFolder();
    // review1 closes at the first request. review2 refuses two requests and closes at the third.
    reviewWindows.refusals = {0, 2}; // the second one's worker runs through two requests
    frame->OpenImage(pane.items[0]->m_Path, TRUE);
    frame->OpenImage(pane.items[2]->m_Path, TRUE);
    ASSERT_EQ(frame->GetReviewFrameCount(), 2);

    // Posted rather than sent, so the close runs inside the next pump.
    frame->PostMessage(WM_CLOSE);
    pt::Pump();
    // After the first round, review1 is gone and review2 has refused, so the frame stays with a
    // count of 1.
    EXPECT_EQ(reviewLog.events, (std::vector<std::string>{"review1 asked", "review1 gone", "review2 asked"}));
    EXPECT_FALSE(TestFrame::destroyed);
    EXPECT_EQ(frame->GetReviewFrameCount(), 1);

    // AdvanceTime moves the test clock. At 499 ms no new request has gone out.
    pt::AdvanceTime(499);
    EXPECT_EQ(reviewLog.events.size(), 3u) << "nobody is asked before the 500 ms are over";
    // At exactly 500 ms, review2 is asked again and refuses for the second time.
    pt::AdvanceTime(1);
    EXPECT_EQ(reviewLog.events.size(), 4u);
    EXPECT_EQ(reviewLog.events.back(), "review2 asked");
    EXPECT_FALSE(TestFrame::destroyed);
    // 500 ms later the third request finds no refusals left, so review2 closes.
    pt::AdvanceTime(500);
    EXPECT_EQ(reviewLog.events.back(), "review2 gone");
    // The frame's own destruction is expected to follow in this pump, after its last review window
    // has gone.
    pt::Pump();
    EXPECT_TRUE(TestFrame::destroyed) << "the frame closes once its last review window has gone, not at a retry";
}

TEST_F(MainFrameTest, GoingAwayWritesTheBrowsersSettingsAndClosesTheReviewWindows)
{
    WriteFolder();
    // One review window is open, so going away also has to close it.
    frame->OpenImage(pane.items[0]->m_Path, TRUE);
    pane.formatFilter = 2;
    pane.stateFilter = 3;
    pane.sortMode = 3;
    pane.sortInverted = TRUE;
    pane.sizeIndex = 17;
    pane.infoView = TRUE;
    // Moves the frame to (40, 30) at 1000 x 700, so the saved rectangle should be (40, 30, 1040,
    // 730).
    frame->SetWindowPos(nullptr, 40, 30, 1000, 700, SWP_NOZORDER);
    frame->DestroyWindow();
    pt::Pump();
    ASSERT_TRUE(TestFrame::destroyed);
    EXPECT_EQ(reviewLog.events.back(), "review1 gone");
    const CAppSettings& settings = *app.GetSettings();
    EXPECT_EQ(CRect(settings.m_rcThumbWindow), CRect(40, 30, 1040, 730));
    // The folder saved is the pane's folder, which WriteFolder set to the temporary folder.
    EXPECT_EQ(Ascii(settings.m_strThumbDir), dir.Str());
    EXPECT_EQ(settings.m_nFormatFilter, 2);
    EXPECT_EQ(settings.m_nStateFilter, 3);
    EXPECT_EQ(settings.m_nSortMode, 3);
    EXPECT_EQ(settings.m_nSortInvert, 1);
    EXPECT_EQ(settings.m_nThumbSize, 17);
    EXPECT_EQ(settings.m_nThumbWithInfo, 1);
    EXPECT_EQ(settings.m_nThumbMaxSize, 0);
}

TEST_F(MainFrameTest, TheInformationCommandTogglesThePaletteWhichHearsOfTheSelectedFile)
{
    WriteFolder();
    // Item 1 is selected, so the palette opened next is expected to show that file first.
    pane.items[1]->m_bSelected = 1;
    // The command opens the palette when none is open.
    frame->SendMessage(WM_COMMAND, ID_FILE_INFO_PALETTE);
    ASSERT_TRUE(reviewWindows.info);
    EXPECT_EQ(reviewWindows.info->shown, std::vector<std::string>{Ascii(pane.items[1]->m_Path)});
    EXPECT_TRUE(reviewWindows.info->IsWindowVisible());
    // The browser's focus moves: the palette hears of it.
    frame->NotifyInfoPalette(pane.items[2]->m_Path);
    EXPECT_EQ(reviewWindows.info->shown.back(), Ascii(pane.items[2]->m_Path));
    // Open when the program ends: it opens again at the next start.
    frame->DestroyWindow();
    pt::Pump();
    // A palette that is open when the frame goes is recorded as 1 in the settings, and the palette
    // is closed with the frame.
    EXPECT_EQ(app.GetSettings()->m_nOpenInfoPalette, 1);
    EXPECT_FALSE(reviewWindows.info) << "closed with the frame";
}

TEST_F(MainFrameTest, TheInformationCommandClosesAnOpenPalette)
{
    // The same command toggles the palette: the first opens it, the second closes it.
    frame->SendMessage(WM_COMMAND, ID_FILE_INFO_PALETTE);
    ASSERT_TRUE(reviewWindows.info);
    frame->SendMessage(WM_COMMAND, ID_FILE_INFO_PALETTE);
    EXPECT_FALSE(reviewWindows.info);
    frame->DestroyWindow();
    pt::Pump();
    // The palette was closed before the frame went, so 0 is recorded.
    EXPECT_EQ(app.GetSettings()->m_nOpenInfoPalette, 0);
}

// ---- Paste and rename on a temporary folder ----------------------------------------

TEST_F(MainFrameTest, PasteAsksWithTheStyleForOneOrSeveralFilesAndAMoveEmptiesTheClipboard)
{
    fs::create_directories(dir.Path() / "from");
    fs::create_directories(dir.Path() / "to");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        WriteFileBytes(dir.Path() / "from" / name, "new");
    }
    // In the target folder, a.jpg and b.jpg already exist with "old" contents and c.jpg does not.
    WriteFileBytes(dir.Path() / "to" / "a.jpg", "old");
    WriteFileBytes(dir.Path() / "to" / "b.jpg", "old");
    pane.folder = Native("to");

    FArray<FString> one;
    one.Append(Native("from/a.jpg"));
    // FALSE puts the files on the clipboard to be copied. The move case below passes TRUE.
    PutFilesOnClipboard(frame->GetSafeHwnd(), one, FALSE);
    EXPECT_TRUE(Update(ID_EDIT_PASTE_FILES).enabled);
    // With one file, the question about an existing target has style 10. Answering no leaves the
    // old file in place.
    frame->answers = {14}; // no
    Command(ID_EDIT_PASTE_FILES);
    EXPECT_EQ(frame->questions, std::vector<std::string>{"10 a.jpg"});
    EXPECT_EQ(ReadFileBytes(dir.Path() / "to" / "a.jpg"), "old");
    EXPECT_EQ(tree.selected.back(), Ascii(Native("to"))) << "the tree selects the target in every case";

    FArray<FString> three;
    for (const char* name : {"from/a.jpg", "from/b.jpg", "from/c.jpg"}) {
        three.Append(Native(name));
    }
    // Three files to be moved. Two of them, a.jpg and b.jpg, exist in the target, and the question
    // about them has style 11.
    PutFilesOnClipboard(frame->GetSafeHwnd(), three, TRUE);
    frame->questions.clear();
    // Yes to all at the first question means b.jpg is never asked about; all three files are moved
    // with their new contents.
    frame->answers = {21}; // yes to all at the first question
    pane.calls.clear();
    Command(ID_EDIT_PASTE_FILES);
    EXPECT_EQ(frame->questions, std::vector<std::string>{"11 a.jpg"});
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        EXPECT_EQ(ReadFileBytes(dir.Path() / "to" / name), "new") << name;
        EXPECT_FALSE(fs::exists(dir.Path() / "from" / name)) << name << " was moved";
    }
    // One full relisting after the paste, not one per file.
    EXPECT_EQ(pane.calls, std::vector<std::string>{"ListAgain"});
    EXPECT_FALSE(Update(ID_EDIT_PASTE_FILES).enabled) << "a move empties the clipboard";
}

TEST_F(MainFrameTest, PasteIntoTheFilesOwnFolderLeavesThemWhole)
{
    WriteFileBytes(dir.Path() / "a.jpg", "picture");
    pane.folder = PathFromNative(dir.Str());
    FArray<FString> own;
    own.Append(Native("a.jpg"));
    PutFilesOnClipboard(frame->GetSafeHwnd(), own, FALSE);
    // 13 is the answer the extraction rows label "yes". Pasting a file into its own folder is
    // still expected to keep its contents.
    frame->answers = {13};
    Command(ID_EDIT_PASTE_FILES);
    EXPECT_EQ(ReadFileBytes(dir.Path() / "a.jpg"), "picture");
}

TEST_F(MainFrameTest, RenamesRefuseAFileOpenInAReviewWindowAndANameAnotherFileHas)
{
    WriteFolder();
    // A file the browser does not list (filtered out) holds the first new name.
    WriteFileBytes(dir.Path() / "Trip 1.jpg", "unlisted");
    // The batch dialog names items 2 and 3 "Trip 1.jpg" and "Trip 2.jpg". The first name is held
    // by the file written above, so the batch is refused with a style-0 message and nothing is
    // renamed.
    pane.Select({2, 3});
    Command(ID_FILE_BATCH_RENAME);
    EXPECT_EQ(frame->questions, std::vector<std::string>{"0 A file of that name already exists."});
    EXPECT_TRUE(fs::exists(dir.Path() / "IMG_0001.jpg"));
    EXPECT_EQ(ReadFileBytes(dir.Path() / "Trip 1.jpg"), "unlisted");

    // IMG_0002.jpg is now open in a review window. With the name clash still in place, a different
    // style-0 message is expected, and the open file keeps its name.
    frame->OpenImage(pane.items[3]->m_Path, TRUE);
    frame->questions.clear();
    Command(ID_FILE_BATCH_RENAME);
    ASSERT_EQ(frame->questions.size(), 1u);
    EXPECT_EQ(frame->questions[0].substr(0, 2), "0 ");
    EXPECT_NE(frame->questions[0], "0 A file of that name already exists.");
    EXPECT_TRUE(fs::exists(dir.Path() / "IMG_0002.jpg"));

    // With the clashing file gone and only item 2 selected, the rename goes ahead without a
    // question.
    fs::remove(dir.Path() / "Trip 1.jpg");
    pane.Select({2});
    frame->questions.clear();
    Command(ID_FILE_BATCH_RENAME);
    EXPECT_TRUE(frame->questions.empty());
    EXPECT_TRUE(fs::exists(dir.Path() / "Trip 1.jpg"));
    EXPECT_FALSE(fs::exists(dir.Path() / "IMG_0001.jpg"));
}

TEST_F(MainFrameTest, TheSingleRenameKeepsAnUnchangedNameAndNeverTakesAnotherFilesName)
{
    WriteFolder();
    pane.Select({2});
    // Giving the current name again is expected to ask nothing, stop nothing and relist nothing.
    frame->renameTo = u"IMG_0001.jpg"; // unchanged
    Command(ID_THUMB_RENAME);
    EXPECT_TRUE(frame->questions.empty());
    EXPECT_EQ(pane.calls, std::vector<std::string>{}) << "nothing stopped, nothing listed again";

    // A name another listed file has is refused, and the file keeps its name.
    frame->renameTo = u"IMG_0002.jpg"; // a listed file's name
    Command(ID_THUMB_RENAME);
    EXPECT_EQ(frame->questions, std::vector<std::string>{"0 A file of that name already exists."});
    EXPECT_TRUE(fs::exists(dir.Path() / "IMG_0001.jpg"));

    frame->questions.clear();
    // A free name: the loader is stopped before the rename, and the folder is listed again after
    // it.
    frame->renameTo = u"Trip.jpg";
    Command(ID_THUMB_RENAME);
    EXPECT_TRUE(frame->questions.empty());
    EXPECT_TRUE(fs::exists(dir.Path() / "Trip.jpg"));
    EXPECT_FALSE(fs::exists(dir.Path() / "IMG_0001.jpg"));
    EXPECT_EQ(pane.calls, (std::vector<std::string>{"StopLoader", "ListAgain"}));
}

TEST_F(MainFrameTest, ExtractionAsksAboutEveryExistingOutputUntilYesToAll)
{
    RecordingOutputDialogs dialogs;
    frame->SetOutputDialogs(&dialogs);
    // The contents do not matter, because the extraction job here only records names.
    for (const char* name : {"a.kvr", "b.kvr", "c.kvr", "d.kvr"}) {
        WriteFileBytes(dir.Path() / name, "raw");
    }
    // a.jpg, b.jpg and d.jpg exist beforehand and c.jpg does not, so at most three questions can
    // come up.
    for (const char* name : {"a.jpg", "b.jpg", "d.jpg"}) {
        WriteFileBytes(dir.Path() / name, "old");
    }
    pane.folder = PathFromNative(dir.Str());
    // Fills the save dialog's answer with one pair per stem, from stem.kvr to stem.jpg in the
    // temporary folder.
    auto pairs = [&](std::initializer_list<const char*> stems) {
        dialogs.job.clear();
        for (const char* stem : stems) {
            dialogs.job.emplace_back(Native(std::string(stem) + ".kvr"), Native(std::string(stem) + ".jpg"));
        }
    };
    struct Case {
        const char* what;
        std::vector<int> answers;
        std::vector<std::string> questions;
        std::vector<std::string> extracted;
    };
    // Worked rows. "no, then yes to all": a is asked and dropped, b is asked and accepted for the
    // rest, so d is not asked; b, c and d are extracted. "yes, no, yes": a is kept, b is dropped,
    // c is not asked, d is kept. "cancel": a is dropped, b cancels, and nothing is extracted.
    // Several pairs give style 11.
    const Case cases[] = {
        {"no, then yes to all", {14, 21}, {"11 a.jpg", "11 b.jpg"}, {"b.jpg", "c.jpg", "d.jpg"}},
        {"yes, no, yes", {13, 14, 13}, {"11 a.jpg", "11 b.jpg", "11 d.jpg"}, {"a.jpg", "c.jpg", "d.jpg"}},
        {"cancel", {14, 12}, {"11 a.jpg", "11 b.jpg"}, {}},
    };
    for (const Case& c : cases) {
        pairs({"a", "b", "c", "d"});
        frame->questions.clear();
        frame->answers = c.answers;
        dialogs.extracted.clear();
        Command(ID_FILE_EXTRACT_JPEG);
        EXPECT_EQ(frame->questions, c.questions) << c.what;
        EXPECT_EQ(dialogs.extracted, c.extracted) << c.what;
    }
    // A single pair is asked with style 10 instead of 11.
    pairs({"a"});
    frame->questions.clear();
    frame->answers = {13};
    Command(ID_FILE_EXTRACT_JPEG);
    EXPECT_EQ(frame->questions, std::vector<std::string>{"10 a.jpg"}) << "one pair: the single-file question";
    frame->SetOutputDialogs(nullptr);
}

TEST_F(MainFrameTest, TheBatchSaveListsTheFolderAgainOnlyWhenItSavedIntoIt)
{
    RecordingOutputDialogs dialogs;
    frame->SetOutputDialogs(&dialogs);
    WriteFolder();
    fs::create_directories(dir.Path() / "out");
    struct Case {
        const char* what;
        std::string output;
        bool done;
        std::vector<std::string> calls;
    };
    // A relisting is expected only when a file was saved into the browser's folder. Saving
    // elsewhere, or saving nothing, leaves the list alone.
    const Case cases[] = {
        {"into the browser's folder", "R_0001.jpg", true, {"ListAgain"}},
        {"into another folder", "out/R_0001.jpg", true, {}},
        {"nothing saved", "R_0001.jpg", false, {}},
    };
    for (const Case& c : cases) {
        dialogs.job = {{Native("R_0001.kvr"), Native(c.output)}};
        // The file the fake batch reports as done, or no file for the "nothing saved" row.
        dialogs.saved = c.done ? std::vector<FString>{Native("R_0001.kvr")} : std::vector<FString>{};
        pane.calls.clear();
        tree.summarised.clear();
        Command(ID_FILE_SAVE_IMAGES);
        EXPECT_EQ(pane.calls, c.calls) << c.what;
        // The folder's summary counts the saved files too.
        EXPECT_EQ(tree.summarised.size(), c.calls.size()) << c.what;
        // The frame held the progress dialog while the run lasted, and is expected to have let it
        // go afterwards.
        EXPECT_TRUE(dialogs.frameKnewProgress) << c.what;
        EXPECT_FALSE(frame->HasProgressDialog()) << c.what;
    }
    frame->SetOutputDialogs(nullptr);
}

TEST_F(MainFrameTest, TheSlideShowOfAFolderWithoutJpegTiffOrRawFilesShowsNothing)
{
    RecordingOutputDialogs dialogs;
    frame->SetOutputDialogs(&dialogs);
    // Only PNG files are present, so the slide show is not expected to ask for its parameters.
    WriteFileBytes(dir.Path() / "a.png", "png");
    WriteFileBytes(dir.Path() / "b.png", "png");
    pane.folder = PathFromNative(dir.Str());
    Command(ID_FILE_SLIDE_SHOW);
    EXPECT_TRUE(dialogs.runs.empty());
    // Once a JPEG is present, the parameter dialog runs once. It answers FALSE, so no show is run.
    WriteBytes(dir.Path() / "c.jpg", CameraJpeg(160, 120, 48, 36));
    Command(ID_FILE_SLIDE_SHOW);
    EXPECT_EQ(dialogs.runs, std::vector<std::string>{"slide show parameters"});
    frame->SetOutputDialogs(nullptr);
}

// ---- The real frame on the browser's panes ---------------------------------------

class MainFrameWindowTest : public MainFrameTest {
protected:
    // The program's own frame on the test's folder, its thumbnails loaded.
    CMainFrame* OpenRealFrame()
    {
        frame->DestroyWindow(); // the recording frame of the fixture
        pt::Pump();
        // These settings are written before LoadFrame, because the frame reads its size and folder
        // while it is created.
        app.GetSettings()->m_rcThumbWindow = CRect(0, 0, 1100, 700);
        app.GetSettings()->m_strThumbDir = PathFromNative(dir.Str());
        auto* real = new CMainFrame; // deletes itself with its window
        // Returns null when LoadFrame fails; callers assert on the result.
        if (!real->LoadFrame(IDR_MAINFRAME))
            return nullptr;
        real->ShowWindow(SW_SHOW);
        WaitForThumbnails(real);
        return real;
    }
    // The result of PumpUntil is dropped, so a timeout here does not fail the test by itself. The
    // expectations that follow show the missing thumbnails.
    static void WaitForThumbnails(CMainFrame* real)
    {
        pt::Pump();
        (void)pt::PumpUntil([real] { return !real->IsThumbnailLoading(); }, std::chrono::seconds(120),
                            "the thumbnails");
    }
    // Pumps, the clock going on as it does, until done() or the seconds are over.
    static ::testing::AssertionResult PumpWithTheClockUntil(const std::function<bool()>& done,
                                                            std::chrono::seconds timeout, std::string_view what)
    {
        // Each step pumps, really sleeps 20 ms, and moves the test clock on by 20 ms, so work that
        // waits on the test clock, and work that waits on real time, can both go ahead.
        const auto pumpAndTick = [] {
            pt::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pt::AdvanceTime(20);
        };
        return pt::PumpUntil(pumpAndTick, done, timeout, what);
    }
};

TEST_F(MainFrameWindowTest, TheWheelTurnsThePaneUnderThePointerWhicheverHasTheKeyboard)
{
    // Forty small JPEGs and sixty folders, so that both the grid and the expanded tree have more
    // than they can show at once.
    for (int i = 1; i <= 40; ++i) {
        WriteBytes(dir.Path() / ("IMG_" + std::to_string(1000 + i) + ".jpg"), CameraJpeg(64, 48, 32, 24));
    }
    for (int i = 1; i <= 60; ++i)
        fs::create_directories(dir.Path() / ("folder " + std::to_string(100 + i)));
    CMainFrame* real = OpenRealFrame();
    ASSERT_NE(real, nullptr);
    // The casts give null if a pane is not one of the real views, which the assert below catches.
    auto* view = dynamic_cast<CThumbFormView*>(real->GetThumbPane()->GetPaneWnd());
    auto* folders = dynamic_cast<CTreeFormView*>(real->GetFolderPane()->GetPaneWnd());
    ASSERT_TRUE(view && folders);
    CTLM_ThumbnailWnd& grid = view->GetGrid();
    CFolderTreeCtrl& tree = folders->GetTree();
    tree.Expand(tree.GetSelectedItem(), TVE_EXPAND); // the sixty folders: more than the tree shows
    pt::Pump();
    // The grid starts scrolled to its top; the tree's top item is kept to compare against later.
    ASSERT_EQ(grid.GetFirstVisible(), 0);
    const HTREEITEM treeTop = tree.GetFirstVisibleItem();
    CRect gridArea, treeArea;
    grid.GetWindowRect(gridArea);
    tree.GetWindowRect(treeArea);

    // Over the grid, a notch scrolls it a row while the tree has the keyboard.
    tree.SetFocus();
    // One notch down (-120) over the grid scrolls it by one row, so its first visible item becomes
    // the column count.
    pt::SystemWheel(gridArea.CenterPoint(), -120);
    EXPECT_EQ(grid.GetFirstVisible(), grid.GetColumns()) << "the grid under the pointer";
    EXPECT_EQ(tree.GetFirstVisibleItem(), treeTop) << "the tree with the keyboard keeps still";

    // Over the tree, it scrolls the tree while the grid has the keyboard.
    grid.SetFocus();
    // The same notch over the tree scrolls the tree, even though the grid has the keyboard, and
    // the grid stays where it is.
    pt::SystemWheel(treeArea.CenterPoint(), -120);
    EXPECT_NE(tree.GetFirstVisibleItem(), treeTop) << "the tree under the pointer";
    EXPECT_EQ(grid.GetFirstVisible(), grid.GetColumns());
    // A notch up (+120) brings the grid back to its first item.
    pt::SystemWheel(gridArea.CenterPoint(), 120);
    EXPECT_EQ(grid.GetFirstVisible(), 0);
    real->DestroyWindow();
    pt::Pump();
}

// Files copied into the shown folder by another program, or removed by it,
// show without F5: the grid lists them (the selection kept) and the folder's
// summary counts them.
TEST_F(MainFrameWindowTest, FilesThatComeAndGoInTheShownFolderAreListedAndCounted)
{
    WriteBytes(dir.Path() / "IMG_0001.jpg", CameraJpeg(64, 48, 32, 24));
    WriteBytes(dir.Path() / "IMG_0002.jpg", CameraJpeg(64, 48, 32, 24));
    CMainFrame* real = OpenRealFrame();
    ASSERT_NE(real, nullptr);
    IThumbPane* thumbs = real->GetThumbPane();
    auto* view = dynamic_cast<CThumbFormView*>(thumbs->GetPaneWnd());
    auto* folders = dynamic_cast<CTreeFormView*>(real->GetFolderPane()->GetPaneWnd());
    ASSERT_TRUE(view && folders);
    // Counts the paths the real pane lists. The vector is thrown away.
    const auto listed = [&] {
        std::vector<FString> paths;
        return thumbs->GetAllPaths(&paths);
    };
    // The first seven characters of the summary, such as "2 files", are what the test compares.
    const auto summary = [&] { return folders->GetSummaryBar().GetText(); };
    ASSERT_EQ(listed(), 2);
    EXPECT_EQ(summary().substr(0, 7), u"2 files");
    view->SelectAll();
    ASSERT_EQ(view->GetSelectedCount(), 2);

    // Another program copies a picture in (written under its name, then
    // closed), and puts a file the grid does not show beside it.
    const PictureBytes copy = CameraJpeg(64, 48, 32, 24);
    {
        // Written under its final name and closed when the block ends.
        std::ofstream out(dir.Path() / "IMG_0003.jpg", std::ios::binary);
        out.write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
    }
    // A text file the grid does not list, so three files are expected, not four.
    WriteBytes(dir.Path() / "notes.txt", PictureBytes{'n'});
    // Up to 10 s of pumping with the clock running, until the new file is listed.
    EXPECT_TRUE(PumpWithTheClockUntil([&] { return listed() == 3; }, std::chrono::seconds(10), "the new file listed"));
    WaitForThumbnails(real);
    EXPECT_EQ(summary().substr(0, 7), u"3 files") << "and counted";
    EXPECT_EQ(view->GetSelectedCount(), 2) << "the selection stays";

    // A listed file removed by another program goes from the list.
    fs::remove(dir.Path() / "IMG_0001.jpg");
    // The removed file is expected to leave the list, and the selection is expected to lose it
    // too.
    EXPECT_TRUE(
        PumpWithTheClockUntil([&] { return listed() == 2; }, std::chrono::seconds(10), "the removed file gone"));
    EXPECT_EQ(summary().substr(0, 7), u"2 files");
    EXPECT_EQ(view->GetSelectedCount(), 1) << "what is left of the selection";
    real->DestroyWindow();
    pt::Pump();
}

// The first start in a home with nothing in it shows the pictures folder of
// the XDG user directories, made for it, and makes no other folder there
// (the folder tree's desktop root among them).
TEST_F(MainFrameWindowTest, AFirstStartMakesThePicturesFolderItShowsAndNothingElseInTheHome)
{
    // The first row has no user-dirs.dirs, so "Pictures" is expected. The second row names
    // "Bilder" through $HOME in that file.
    struct Case {
        const char* userDirs; // the user-dirs.dirs file, or none
        const char* pictures;
    } cases[] = {
        {nullptr, "Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder"},
    };
    // The fixture's recording frame is destroyed first, so only the real frame runs.
    frame->DestroyWindow(); // the recording frame of the fixture
    pt::Pump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictures);
        // A new temporary tree for each row, so nothing from the first row is left in the second
        // row's home.
        TempDir first;
        const fs::path home = first.Path() / "home";
        const fs::path config = first.Path() / "config"; // the settings stay outside the home
        fs::create_directories(home);
        fs::create_directories(config);
        // The user-dirs file is written only for the row that has one.
        if (c.userDirs)
            WriteFileBytes(config / "user-dirs.dirs", c.userDirs);
        // HOME and the XDG config and data folders all point into this row's temporary tree.
        ScopedEnv homeEnv{"HOME", home.string()};
        ScopedEnv configEnv{"XDG_CONFIG_HOME", config.string()};
        ScopedEnv dataEnv{"XDG_DATA_HOME", (first.Path() / "data").string()};
        // An empty saved folder is what makes this a first start.
        app.GetSettings()->m_strThumbDir = FString();
        auto* real = new CMainFrame; // deletes itself with its window
        ASSERT_TRUE(real->LoadFrame(IDR_MAINFRAME));
        real->ShowWindow(SW_SHOW);
        WaitForThumbnails(real);
        // The folder shown is the home's pictures folder as the row names it.
        EXPECT_EQ(Ascii(real->GetThumbPane()->GetFolder()), (home / c.pictures).string());
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(home))
            made.push_back(entry.path().filename().string());
        // The home holds that one folder and nothing else.
        EXPECT_EQ(made, std::vector<std::string>{c.pictures});
        real->DestroyWindow();
        pt::Pump();
    }
}

TEST_F(MainFrameWindowTest, TheFrameHoldsTheFolderTreeLeftAndTheThumbnailsRight)
{
    // The fixture's recording frame is destroyed before the real one is created.
    frame->DestroyWindow(); // the recording frame of the fixture
    pt::Pump();
    WriteBytes(dir.Path() / "IMG_0001.jpg", CameraJpeg(640, 480, 160, 120));
    WriteBytes(dir.Path() / "IMG_0002.jpg", CameraJpeg(480, 640, 120, 160));
    MakeSyntheticRaw(SyntheticOptions{}).file.WriteTo(dir.Path() / "R_0001.kvr");
    app.GetSettings()->m_rcThumbWindow = CRect(0, 0, 1100, 700);
    // Zero for both saved pane widths.
    app.GetSettings()->m_nFolderWidth = 0; // the smallest widths: 250 and 500
    app.GetSettings()->m_nThumbWidth = 0;
    app.GetSettings()->m_strThumbDir = PathFromNative(dir.Str());

    auto* real = new CMainFrame; // deletes itself with its window
    ASSERT_TRUE(real->LoadFrame(IDR_MAINFRAME));
    real->ShowWindow(SW_SHOW);
    pt::Pump();
    IThumbPane* thumbs = real->GetThumbPane();
    ASSERT_NE(thumbs, nullptr);
    ASSERT_NE(real->GetFolderPane(), nullptr);
    // The saved folder is already shown right after the window is shown, before the thumbnails
    // have loaded.
    EXPECT_EQ(Ascii(thumbs->GetFolder()), dir.Str()) << "the saved folder is shown at start";
    WaitForThumbnails(real);
    std::vector<FString> listed;
    // Three files are listed: two JPEGs, one of them upright, and the raw file.
    EXPECT_EQ(thumbs->GetAllPaths(&listed), 3);

    // The panes sit side by side, the tree at least 250 pixels wide.
    CRect tree;
    CRect grid;
    real->GetFolderPane()->GetPaneWnd()->GetWindowRect(&tree);
    thumbs->GetPaneWnd()->GetWindowRect(&grid);
    // Side by side, with the tree at least 250 pixels wide, the grid at least 500, and the tree's
    // right edge no further right than the grid's left edge.
    EXPECT_GE(tree.Width(), 250);
    EXPECT_GE(grid.Width(), 500);
    EXPECT_LE(tree.right, grid.left);

    // A view command from the menu reaches the real pane.
    real->SendMessage(WM_COMMAND, ID_VIEW_FORMAT_RAW, 0);
    pt::Pump();
    EXPECT_EQ(thumbs->GetFormatFilter(), 1);
    listed.clear();
    EXPECT_EQ(thumbs->GetAllPaths(&listed), 1);
    real->SendMessage(WM_COMMAND, ID_VIEW_FORMAT_ALL, 0);
    WaitForThumbnails(real);

    // Grabs the frame's client area and saves it as a PNG. The returned path is expected to be
    // non-empty.
    const pt::PixelImage shot = pt::GrabClient(real->GetSafeHwnd());
    const std::string png = pt::SavePng(shot, "main_frame.png");
    EXPECT_FALSE(png.empty());
    real->DestroyWindow();
    pt::Pump();
    // The filter written when the frame goes is the last one set, ALL, which reads 0.
    EXPECT_EQ(app.GetSettings()->m_nFormatFilter, 0);
}

} // namespace
