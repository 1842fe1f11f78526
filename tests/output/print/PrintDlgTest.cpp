// The print dialog over a folder of the browser's pictures on the PDF
// printer: its controls for the stored settings and the pictures, the page
// counter and buttons, relayouts on size and copies, the preview drawn,
// printing every page with the pictures centred and their shape kept, the
// shooting information printed on first use, and dragging a cropped picture
// in its cell.

#include "output/print/CTLM_PrintDlg.h"

#include "output/COutputDialogs.h"
#include "output/print/CPrintProgressDlg.h"
#include "output/print/PrintLoadWorker.h"
#include "platform/afx/AfxPrinters.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "shell/app/AppMessages.h"
#include "shell/app/AppOutputServices.h"
#include "shell/app/CLumitraApp.h"
#include "shell/facade/CTLM_ThumbnailData.h"
#include "support/BuildTree.h"
#include "support/PdfRender.h"
#include "support/PictureFileBuilder.h"
#include "support/TestSupport.h"

#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;

// The print preparation's progress dialog, served until its worker finished.
class ServedProgress : public CPrintProgressDlg {
public:
    using CPrintProgressDlg::CPrintProgressDlg;
    // Set from WindowProc and read by the PumpUntil predicates that RunPreparation and RunCellLoad
    // register, so the pumping stops only once the worker's end has reached this dialog.
    std::atomic<bool> ended{false};
    // The base class handles each message first, so a progress message with a nonzero lParam has
    // already been processed by the real dialog when ended turns true.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const LRESULT result = CPrintProgressDlg::WindowProc(message, wParam, lParam);
        if (message == WM_APP_THREAD_PROGRESS && lParam != 0)
            ended = true;
        return result;
    }
};

// A picture the fake browser reports: its file on disk, the pixel size given in its thumbnail
// record (0 x 0 for the raw file in these tests), and whether it is selected or marked.
struct Item {
    fs::path path;
    int width, height;
    bool selected = false, marked = false;
};

// Stands in for the browser with a fixed list of items and runs each preparation and cell load
// with a progress dialog that a modal hook pumps to its end, so no test waits for a user.
class TestPrintDlg : public CTLM_PrintDlg {
public:
    TestPrintDlg(std::vector<Item> items)
        : CTLM_PrintDlg(nullptr, ApplicationOutputServices()), m_items(std::move(items))
    {
    }
    // Counts calls to RunPreparation; Run's hook waits for it to leave zero before handing the
    // dialog to the script.
    int preparations = 0;

    template <class T>
    T& Control(int id)
    {
        return *dynamic_cast<T*>(GetDlgItem(id));
    }
    // The dynamic_cast to a reference throws std::bad_cast if the control is not a
    // CStringItemDrawer.
    std::u16string TextOf(int id) { return dynamic_cast<CStringItemDrawer&>(*GetDlgItem(id)).GetText(); }
    bool Enabled(int id) { return GetDlgItem(id)->IsWindowEnabled() != FALSE; }
    // Sends the BN_CLICKED notice synchronously, with the control's handle in lParam, as a real
    // button would send it to its parent.
    void Click(int id)
    {
        SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(id)->m_hWnd));
    }
    // A click toggles a check box before the dialog hears it.
    void Check(int id, int check)
    {
        // Clicks only when the state differs, so calling Check twice with the same value does not
        // toggle the box back.
        if (Control<CCheckBox>(id).GetCheck() != check)
            Click(id);
    }
    // Setting the selection by code does not send CBN_SELCHANGE, so the notice is sent by hand
    // afterwards for the dialog to react as it would to a user's choice.
    void Choose(int comboId, int entry)
    {
        Control<CComboBoxBase>(comboId).SetCurSel(entry);
        SendMessage(WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(GetDlgItem(comboId)->m_hWnd));
    }

protected:
    // Builds one heap-allocated thumbnail record per item and hands each to the list; the EXIF
    // data is read from the file itself, but the mark comes from the Item.
    BOOL GetBrowserThumbnails(CET_ThumbnailDataManager* list) override
    {
        for (const Item& item : m_items) {
            auto* data = new CTLM_ThumbnailData;
            data->m_Path = PathFromNative(item.path.string());
            data->m_FileName = PathFromNative(item.path.filename().string());
            data->m_Width = item.width;
            data->m_Height = item.height;
            data->m_bSelected = item.selected ? 1 : 0;
            // fs::file_size throws if the file is missing, so every Item must name a file that was
            // written.
            data->m_FileSize = fs::file_size(item.path);
            data->m_Exif.Load(data->m_Path);
            data->m_Exif.SetMarkedFlag(item.marked);
            list->Add(data);
        }
        return TRUE;
    }
    // The hook is registered before RunPrintPreparation so it is in place when the progress dialog
    // shows modally; it pumps for up to 20 seconds, and the (void) discards whether the end came
    // in time.
    void RunPreparation(const std::vector<CET_PrintPictData*>& list, const CET_FilterData* settings) override
    {
        ++preparations;
        ServedProgress progress(this);
        pt::OnNextModal([&progress](HWND) {
            (void)pt::PumpUntil([&progress] { return bool(progress.ended); }, std::chrono::seconds(20),
                                "the preparation's end");
        });
        RunPrintPreparation(progress, this, ApplicationOutputServices(), list, FALSE, settings);
    }
    // Same pattern as RunPreparation, for reading one cell's picture when it is needed.
    void RunCellLoad(const std::function<void(PrintPictureSource&)>& load) override
    {
        ServedProgress progress(this);
        pt::OnNextModal([&progress](HWND) {
            (void)pt::PumpUntil([&progress] { return bool(progress.ended); }, std::chrono::seconds(20),
                                "the cell's picture read");
        });
        RunPrintCellLoad(progress, this, ApplicationOutputServices(), load);
    }

private:
    std::vector<Item> m_items;
};

// Each test gets a headless platform, the program's string and font tables, and a PDF printer in
// place of the system ones; TearDown puts the system printers back so later tests see them.
class PrintDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::Init();
        InitStorageClasses();
        // The resources folder sits beside the built program.
        const fs::path data = fs::path(testsupport::BuildTreeProgramPath().GetAscii()).parent_path() / "resources";
        ASSERT_TRUE(app.LoadStringTable(PathFromNative((data / "String.txt").string())));
        ASSERT_TRUE(app.LoadFontTable(PathFromNative((data / "Font.txt").string())));
        // Letter paper is 8.5 x 11 inches: 612 points wide in the rendered PDF, and 215.9 x 279.4
        // mm, shown as 216mm x 279mm.
        platform::UsePdfPrinter(u"PDF", Pdf().string(), platform::LetterAt600Dpi());
    }
    void TearDown() override { platform::UseSystemPrinters(); }

    fs::path Pdf() const { return dir.Path() / "out.pdf"; }
    // Writes a test JPEG of the given pixel size and returns its path, for use as an Item's file.
    fs::path Jpeg(const char* name, int width, int height)
    {
        const fs::path path = dir.Path() / name;
        const auto bytes = testsupport::QuarterJpeg(width, height);
        testsupport::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    // Runs the dialog; the script sees it after its first page was prepared.
    INT_PTR Run(TestPrintDlg& dialog, const std::function<void()>& script)
    {
        // Runs inside the dialog's modal loop; each script has to end the dialog itself, with
        // EndDialog or a click on OK, or DoModal would not return.
        pt::OnNextModal([&](HWND) {
            (void)pt::PumpUntil([&] { return dialog.preparations != 0; }, std::chrono::seconds(20), "the first page");
            script();
        });
        return dialog.DoModal();
    }
    // The stored print choices.
    CAppSettings& Settings() { return *app.GetSettings(); }

    // Declared before app, so app is destroyed first and the temporary folder outlives it.
    testsupport::TempDir dir;
    CLumitraApp app;
};

TEST_F(PrintDlg, ControlsForTheStoredChoicesAndTheBrowsersPictures)
{
    Settings().m_nPrintAutoCrop = 1;
    Settings().m_nPrintPictCopy = 1;
    Settings().m_nPrintPictCopyNumber = 2;
    Settings().m_nPrintInfo = 1;
    Settings().m_strPrintSize = FString(u"5x7");
    const fs::path raw = dir.Path() / "IMG_0003.KVR";
    testsupport::WriteFileBytes(raw, std::string(1000, 'x'));
    // a.jpg is marked and b.jpg is not; the raw file is 1000 bytes of filler with no picture size.
    TestPrintDlg dialog({{Jpeg("a.jpg", 60, 40), 60, 40, false, true}, {Jpeg("b.jpg", 60, 40), 60, 40}, {raw, 0, 0}});
    Run(dialog, [&] {
        using D = CTLM_PrintDlg;
        // No selection and one marked picture: the marked ones.
        EXPECT_FALSE(dialog.Control<CCheckBox>(D::kAllId).GetCheck());
        EXPECT_TRUE(dialog.Control<CCheckBox>(D::kMarkedId).GetCheck());
        EXPECT_FALSE(dialog.Enabled(D::kSelectedId));
        // The prefixes cut off the MB figure, which depends on the written JPEG's size: "Marked (1
        // picture," is 18 characters and "All (3 pictures," is 16.
        EXPECT_EQ(dialog.TextOf(D::kMarkedId).substr(0, 18), u"Marked (1 picture,");
        EXPECT_EQ(dialog.TextOf(D::kAllId).substr(0, 16), u"All (3 pictures,");
        EXPECT_EQ(dialog.TextOf(D::kSelectedId), u"Selected (0 picture, 0.0 MB)");
        // One 60 x 40 picture at 3 bytes a pixel is 7200 bytes, shown as 0.0 MB.
        EXPECT_EQ(dialog.TextOf(D::kSizeValueId), u"0.0 MB (60 x 40 x 3)");
        // A marked JPEG alone: no raw settings.
        EXPECT_FALSE(dialog.Enabled(D::kAsShotId));
        EXPECT_EQ(dialog.PrintPictures().size(), 1u);
        // The stored choices.
        EXPECT_TRUE(dialog.Control<CCheckBox>(D::kAutoCropId).GetCheck());
        EXPECT_FALSE(dialog.Control<CCheckBox>(D::kAutoRotateId).GetCheck());
        // The stored copy number 2 is the combo's entry index.
        EXPECT_EQ(dialog.Control<CComboBoxBase>(D::kCopiesId).GetCurSel(), 2);
        EXPECT_TRUE(dialog.Enabled(D::kCopiesId));
        EXPECT_TRUE(dialog.Enabled(D::kInfoOptionsId));
        EXPECT_FALSE(dialog.Enabled(D::kHeadFootOptionsId));
        EXPECT_EQ(dialog.Control<CComboBoxBase>(D::kPrintSizeId).GetText().substr(0, 3), u"5x7");
        EXPECT_FALSE(dialog.GetDlgItem(D::kSpinId)->IsWindowVisible());
        EXPECT_EQ(dialog.TextOf(D::kPaperMmId), u"216mm x 279mm");
        // All pictures: the raw file brings the raw settings.
        dialog.Click(D::kAllId);
        EXPECT_EQ(dialog.PrintPictures().size(), 3u);
        EXPECT_TRUE(dialog.Enabled(D::kAsShotId));
        EXPECT_EQ(dialog.TextOf(D::kSizeValueId), u"");
        // The full page turns shooting information off.
        const int entries = dialog.Control<CComboBoxBase>(D::kPrintSizeId).GetCount();
        // The last size entry is the full page.
        dialog.Choose(D::kPrintSizeId, entries - 1);
        EXPECT_FALSE(dialog.Control<CCheckBox>(D::kInfoId).GetCheck());
        EXPECT_FALSE(dialog.Enabled(D::kInfoId));
        EXPECT_FALSE(dialog.Enabled(D::kInfoOptionsId));
        // Back on the first size the box can be ticked again, but its options stay off because it
        // was unticked.
        dialog.Choose(D::kPrintSizeId, 0);
        EXPECT_TRUE(dialog.Enabled(D::kInfoId));
        EXPECT_FALSE(dialog.Enabled(D::kInfoOptionsId));
        dialog.EndDialog(IDCANCEL);
    });
    // The dialog unticked the information box, yet after Cancel the stored value is still 1.
    EXPECT_EQ(Settings().m_nPrintInfo, 1) << "Cancel stores nothing";
    EXPECT_TRUE(COutputDialogs(ApplicationOutputServices()).Has(OutputDialog::Print))
        << "the main frame's print command";
}

TEST_F(PrintDlg, FromTheReviewWindowOneFileWithItsSettings)
{
    const fs::path raw = dir.Path() / "IMG_0007.KVR";
    testsupport::WriteFileBytes(raw, std::string(1000, 'x'));
    TestPrintDlg dialog({{Jpeg("a.jpg", 60, 40), 60, 40, true}});
    // The review source replaces the browser's pictures: only the raw file is listed, although
    // a.jpg is selected.
    dialog.SetReviewSource(PathFromNative(raw.string()), nullptr);
    Run(dialog, [&] {
        using D = CTLM_PrintDlg;
        ASSERT_EQ(dialog.PrintPictures().size(), 1u);
        EXPECT_EQ(dialog.PrintPictures()[0]->m_path, PathFromNative(raw.string()));
        for (int id :
             {D::kAllId, D::kMarkedId, D::kSelectedId, D::kAsShotId, D::kAutoId, D::kCustomId, D::kSettingComboId})
            EXPECT_FALSE(dialog.Enabled(id)) << id;
        EXPECT_FALSE(dialog.GetPrintSettings()) << "no settings given: the file's own";
        dialog.EndDialog(IDCANCEL);
    });
}

TEST_F(PrintDlg, PagesFollowSizeAndCopiesAndThePreviewShowsThem)
{
    // Three pictures at two cells a page give two pages, the second holding one picture.
    Settings().m_strPrintSize = FString(u"5x7"); // two cells a page
    TestPrintDlg dialog(
        {{Jpeg("a.jpg", 60, 40), 60, 40}, {Jpeg("b.jpg", 60, 40), 60, 40}, {Jpeg("c.jpg", 40, 60), 40, 60}});
    Run(dialog, [&] {
        using D = CTLM_PrintDlg;
        ASSERT_EQ(dialog.Layout().cells.size(), 2u);
        EXPECT_EQ(dialog.GetPageCount(), 2);
        EXPECT_EQ(dialog.TextOf(D::kPageDisplayId), u"1/2");
        EXPECT_FALSE(dialog.Enabled(D::kPrevPageId));
        EXPECT_TRUE(dialog.Enabled(D::kNextPageId));
        // Only the shown page's pictures are read; picture 2 sits on page 2.
        ASSERT_TRUE(dialog.PrintPictures()[0]->m_picture) << "the first page is prepared";
        EXPECT_FALSE(dialog.PrintPictures()[2]->m_picture) << "the second one not yet";

        // Lets the preview paint before the client area is grabbed and saved as a PNG.
        pt::Pump();
        const pt::PixelImage shot = pt::GrabClient(dialog.GetSafeHwnd());
        pt::SavePng(shot, "PrintDlg.png");
        CRect preview;
        dialog.Preview().GetWindowRect(&preview);
        dialog.ScreenToClient(&preview);
        // 8.5 / 11 is about 0.773.
        EXPECT_NEAR(static_cast<double>(preview.Width()) / preview.Height(), 8.5 / 11.0, 0.02) << "the paper's shape";

        // Showing page 2 reads its picture.
        dialog.Click(D::kNextPageId);
        EXPECT_EQ(dialog.TextOf(D::kPageDisplayId), u"2/2");
        EXPECT_TRUE(dialog.Enabled(D::kPrevPageId));
        EXPECT_FALSE(dialog.Enabled(D::kNextPageId));
        EXPECT_TRUE(dialog.PrintPictures()[2]->m_picture);

        // Two prints of each: three pages, back on the first.
        dialog.Check(D::kCopiesCheckId, 1);
        // Entry 1 is two prints each: six cells at two a page make three pages, and the display
        // returns to the first.
        dialog.Choose(D::kCopiesId, 1);
        EXPECT_EQ(dialog.GetPageCount(), 3);
        EXPECT_EQ(dialog.TextOf(D::kPageDisplayId), u"1/3");
        // One picture a page.
        const int entries = dialog.Control<CComboBoxBase>(D::kPrintSizeId).GetCount();
        // One cell a page: three pictures times two copies make six pages.
        dialog.Choose(D::kPrintSizeId, entries - 1);
        EXPECT_EQ(dialog.Layout().cells.size(), 1u);
        EXPECT_EQ(dialog.GetPageCount(), 6);
        dialog.EndDialog(IDCANCEL);
    });
}

// The box of a rendered page's coloured pixels inside a rectangle (points):
// the pictures' red, green and blue quarters, not the paper nor a grey frame.
RECT InkBox(const testsupport::PdfPageRender& r, RECT area)
{
    // The box starts inverted, right edge at area.left and left edge at area.right, so with no
    // coloured pixel found left is not below right, which callers check.
    RECT box{area.right, area.bottom, area.left, area.top};
    // The rectangle is clipped to the rendered page.
    for (int y = std::max<int>(area.top, 0); y < std::min<int>(area.bottom, r.height); ++y)
        for (int x = std::max<int>(area.left, 0); x < std::min<int>(area.right, r.width); ++x) {
            const COLORREF p = r.At(x, y);
            // Channel spread picks out coloured ink: pure red 255,0,0 has a spread of 255 and
            // counts, while white, black or grey like 128,128,128 has a spread of 0 and is
            // skipped.
            const int high = std::max({GetRValue(p), GetGValue(p), GetBValue(p)});
            const int low = std::min({GetRValue(p), GetGValue(p), GetBValue(p)});
            if (high - low < 100)
                continue;
            box.left = std::min<LONG>(box.left, x);
            box.top = std::min<LONG>(box.top, y);
            // Right and bottom are one past the last coloured pixel.
            box.right = std::max<LONG>(box.right, x + 1);
            box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    return box;
}

TEST_F(PrintDlg, PrintsEveryPageWithThePicturesCentredAndStoresTheChoices)
{
    Settings().m_strPrintSize = FString(u"5x7");
    // b.jpg is larger but has the same 3:2 shape as the others, so every picture should print at a
    // 1.5 ratio.
    TestPrintDlg dialog(
        {{Jpeg("a.jpg", 60, 40), 60, 40}, {Jpeg("b.jpg", 90, 60), 90, 60}, {Jpeg("c.jpg", 60, 40), 60, 40}});
    std::vector<RECT> cells;
    const INT_PTR result = Run(dialog, [&] {
        // The cells are copied while the dialog is still open; the loop below reuses page 1's
        // cells for page 2, which has the same layout.
        for (const PrintCell& cell : dialog.Layout().cells)
            cells.push_back(cell->m_cell);
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(std::u16string(Settings().m_strPrintSize.View()), u"5x7");
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_TRUE(fs::exists(Pdf()));
    EXPECT_TRUE(testsupport::RenderPdfPage(Pdf(), 2, dir.Path()).width > 0);
    // A page that does not exist renders with width 0.
    EXPECT_EQ(testsupport::RenderPdfPage(Pdf(), 3, dir.Path()).width, 0) << "two pages";
    for (int page = 1; page <= 2; ++page) {
        const testsupport::PdfPageRender r = testsupport::RenderPdfPage(Pdf(), page, dir.Path());
        ASSERT_EQ(r.width, 612);
        const int picturesOnPage = page == 1 ? 2 : 1;
        for (int k = 0; k < picturesOnPage; ++k) {
            // In points: 600 dots are 72 points, from the printable corner at 9 points.
            const RECT c = cells[static_cast<std::size_t>(k)];
            // For example, 600 dots become 72 points plus the 9-point corner, 81; the integer
            // division truncates, which the 2-point tolerance absorbs.
            const auto point = [](LONG dots) { return static_cast<LONG>(9 + dots * 72 / 600); };
            const RECT cell{point(c.left), point(c.top), point(c.right), point(c.bottom)};
            const RECT ink = InkBox(r, cell);
            ASSERT_LT(ink.left, ink.right) << page << "/" << k << " a picture";
            EXPECT_NEAR((ink.left + ink.right) / 2.0, (cell.left + cell.right) / 2.0, 2.0) << page << "/" << k;
            EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (cell.top + cell.bottom) / 2.0, 2.0) << page << "/" << k;
            // 60 / 40 and 90 / 60 are both 1.5.
            EXPECT_NEAR(static_cast<double>(ink.right - ink.left) / (ink.bottom - ink.top), 1.5, 0.03)
                << page << "/" << k << " the picture's shape kept";
        }
    }
}

// Shooting information ticked on first use (no settings file yet) prints each
// picture's lines, its name, camera and exposure, as the information options
// start with both chosen; a field the file does not record (here the ISO
// speed) prints neither a value nor its label.
TEST_F(PrintDlg, ShootingInformationTickedOnFirstUsePrintsTheFieldsTheFileRecords)
{
    // Reading a settings file that does not exist leaves the first-use defaults in place.
    ASSERT_TRUE(app.ReadIniFile(PathFromNative((dir.Path() / "no-settings-yet.ini").string())));
    testsupport::ExifFields exif;
    // Drops the ISO speed from the EXIF fields written into the JPEG.
    exif.iso.reset();
    const fs::path jpeg = dir.Path() / "without-iso.jpg";
    const auto bytes = testsupport::QuarterJpeg(60, 40, &exif);
    testsupport::WriteFileBytes(jpeg, std::string(bytes.begin(), bytes.end()));
    TestPrintDlg dialog({{jpeg, 60, 40}});
    const INT_PTR result = Run(dialog, [&] {
        dialog.Check(CTLM_PrintDlg::kInfoId, 1);
        dialog.Click(IDOK);
    });
    ASSERT_EQ(result, IDOK);
    const std::string text = testsupport::PdfText(Pdf(), dir.Path());
    EXPECT_NE(text.find("without-iso.jpg"), std::string::npos) << text;
    // The camera name comes from the test's default EXIF fields.
    EXPECT_NE(text.find("TALVO"), std::string::npos) << "the camera line\n" << text;
    EXPECT_NE(text.find("1/30s"), std::string::npos) << "the exposure line\n" << text;
    EXPECT_EQ(text.find("ISO"), std::string::npos) << "an ISO speed the file does not record\n" << text;
}

TEST_F(PrintDlg, WithoutAPrinterNothingIsPrintedButTheChoicesAreKept)
{
    TestPrintDlg dialog({{Jpeg("a.jpg", 60, 40), 60, 40}});
    const INT_PTR result = Run(dialog, [&] {
        dialog.Check(CTLM_PrintDlg::kAutoRotateId, 1);
        // The printer's folder goes away: the printer with it.
        platform::UsePdfPrinter(u"PDF", (dir.Path() / "gone" / "out.pdf").string(), platform::LetterAt600Dpi());
        EXPECT_FALSE(dialog.Print());
        dialog.Click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Settings().m_nPrintAutoRotate, 1);
    // The failed print does not create the folder.
    EXPECT_FALSE(fs::exists(dir.Path() / "gone"));
}

TEST_F(PrintDlg, DraggingACroppedPictureMovesItsCropWithinThePicture)
{
    Settings().m_strPrintSize = FString(u"5x7");
    Settings().m_nPrintAutoCrop = 1;
    // 90 x 30 is 3:1, wider than the 7:5 cell; a crop of the full height is 30 * 7 / 5 = 42 wide,
    // centred at (90 - 42) / 2 = 24.
    TestPrintDlg dialog({{Jpeg("a.jpg", 90, 30), 90, 30}}); // wider than its 7 x 5 cell
    Run(dialog, [&] {
        CET_PrintPictData& picture = *dialog.PrintPictures()[0];
        const HWND preview = dialog.Preview().GetSafeHwnd();
        // Converts the cell from printer dots to pixels in the preview window, where the mouse
        // events land.
        const RECT cell = dialog.Preview().Drawer().DeviceRect(dialog.Layout().cells[0]->m_cell);
        const POINT middle{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        pt::MouseDown(preview, middle);
        // Dragged 30 pixels left and 30 down; the crop already spans the full height, so only its
        // sideways position can change.
        pt::MouseMove(preview, POINT{middle.x - 30, middle.y + 30}, true);
        pt::MouseUp(preview, POINT{middle.x - 30, middle.y + 30});
        pt::Pump();
        // The centred crop is 42 x 30 at 24; dragged left it shows more of the right, only sideways.
        EXPECT_GT(picture.m_sourceArea.left, 24);
        EXPECT_EQ(picture.m_sourceArea.right - picture.m_sourceArea.left, 42);
        EXPECT_EQ(picture.m_sourceArea.top, 0);
        EXPECT_LE(picture.m_sourceArea.right, 90);
        // Rotation recentres.
        dialog.Check(CTLM_PrintDlg::kAutoRotateId, 1);
        // Ticking auto-rotate resets the source area, leaving its right edge at 0.
        EXPECT_EQ(picture.m_sourceArea.right, 0);
        dialog.EndDialog(IDCANCEL);
    });
}

} // namespace
