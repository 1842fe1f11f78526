// The program's application object, headless, on a folder that changes
// while its windows and dialogs hold its files: a raw file saved from the
// review window while its dialogs wait and the window's record is replaced
// and the folder listed again; the open picture removed, also while the
// window asks whether to delete it, or while a dialog of the window or its
// palette waits and the window has no other picture; a raw file replaced
// under its name; the selection when the program lists the folder again; the
// program closed while a dialog of a review window waits.
#include "foundation/FPath.h"
#include "output/CSaveDlg.h"
#include "output/SaveDlgModel.h"
#include "platform/testing/CommonDialogs.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "review/frame/ReviewViewLayout.h"
#include "review/controls/CKVRSettingDlg.h"
#include "review/palettes/CAdjustPalette.h"
#include "review/palettes/CInfoPalette.h"
#include "review/palettes/CPaletteToolSetting.h"
#include "shell/app/CSplashWnd.h"
#include "shell/browser/CThumbFormView.h"
#include "shell/browser/CTreeFormView.h"
#include "shell/browser/ThumbViewCaptions.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/frame/MainFrameMenu.h"
#include "support/BrowserFolder.h"
#include "support/BrowserGridClick.h"
#include "support/ProgramInFolder.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"
#include "toolkit/controls/CComboBoxBase.h"
#include "toolkit/controls/CStringItemDrawer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace testsupport;

// Pumps, the clock going on (the folder's watch waits for a calm), until
// done() or the time is over.
::testing::AssertionResult PumpWithTheClockUntil(const std::function<bool()>& done, std::string_view what)
{
    const auto pumpAndTick = [] {
        pt::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pt::AdvanceTime(20);
    };
    return pt::PumpUntil(pumpAndTick, done, kPatience, what);
}

// The caption a toolkit control of a window draws.
std::u16string Caption(HWND window, int id)
{
    auto* caption = dynamic_cast<CStringItemDrawer*>(CWnd::FromHandle(::GetDlgItem(window, id)));
    return caption ? caption->GetText() : u"(no caption)";
}

bool Contains(const std::u16string& text, const std::string& part)
{
    return text.find(std::u16string(part.begin(), part.end())) != std::u16string::npos;
}

std::string Megabytes(std::uintmax_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fMB", static_cast<double>(bytes) / 1024.0 / 1024.0);
    return text;
}

class ChangingFolder : public ProgramInFolder {
protected:
    // The program started on the folder or on a file of it, its thumbnails in.
    void Start(const fs::path& argument)
    {
        ASSERT_NO_FATAL_FAILURE(StartProgram(argument));
        browser = dynamic_cast<CThumbFormView*>(main->GetThumbPane()->GetPaneWnd());
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(pt::PumpUntil([&] { return EveryFileShown(); }, kPatience, "the thumbnails"));
    }
    // Every listed file has its shooting information and its picture (the
    // loader may start again for the larger ones at any time).
    bool EveryFileShown()
    {
        CTLM_ThumbnailWnd& grid = browser->GetGrid();
        CET_ThumbnailWnd::ItemsLock hold(grid);
        for (int i = 0; i < grid.GetItemCount(); ++i) {
            const CTLM_ThumbnailData* item = grid.GetItem(i);
            if (!item->m_bInfoRead || !item->m_pDib)
                return false;
        }
        return grid.GetItemCount() > 0;
    }
    void WriteRaws(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            WriteSyntheticRaw(folder / name);
    }
    static bool Developed(CReviewFrame* frame)
    {
        CReviewFormView* view = frame ? frame->GetView() : nullptr;
        return view && view->IsImageReady() && !view->Develop().IsWorkerRunning();
    }
    // The file opened from the browser in a review window, developed.
    CReviewFrame* Open(const std::string& name)
    {
        main->OpenImage(PathOf(name), FALSE);
        CReviewFrame* frame = Window();
        EXPECT_TRUE(pt::PumpUntil([&] { return Developed(frame); }, kPatience, "the picture developed"));
        return frame;
    }
    static std::string Shown(CReviewFrame* frame) { return fs::path(frame->GetImagePath().GetAscii()).filename(); }

    int Listed()
    {
        FArray<FString> paths;
        return browser->GetAllPaths(&paths);
    }
    std::vector<std::string> Selected()
    {
        FArray<FString> paths;
        browser->GetSelectedPaths(&paths);
        std::vector<std::string> names;
        for (const FString& path : paths)
            names.push_back(fs::path(path.GetAscii()).filename());
        return names;
    }
    int IndexOf(const std::string& name) { return GridIndexOf(*browser, name); }
    // A click on the file's picture in the grid, as the user selects it.
    void Select(const std::string& name)
    {
        ASSERT_TRUE(ClickGridPicture(*browser, name)) << name;
        ASSERT_EQ(Selected(), std::vector<std::string>{name});
    }
    // Another program writes a picture into the folder; the browser lists it.
    void AddPictureFromOutside(const std::string& name)
    {
        const int before = Listed();
        WriteBytes(folder / name, CameraJpeg(64, 48, 32, 24));
        EXPECT_TRUE(PumpWithTheClockUntil([&] { return Listed() == before + 1; }, "the added file listed"));
    }

    CThumbFormView* browser = nullptr;
};

// The save dialog, then the question whether to save over the file, each
// held while the window's development ends (its record is replaced by one
// with the developed picture) and a file is added to the folder, which the
// browser then lists again: the raw file is saved, read from a record the
// window no longer holds.
TEST_F(ChangingFolder, ARawSavedFromTheReviewWindowWhileItsDialogsWaitAndTheFolderIsListedAgain)
{
    WriteRaws({"R.kvr"});
    ASSERT_NO_FATAL_FAILURE(Start(folder / "R.kvr"));
    CReviewFrame* frame = Window();
    ASSERT_NE(frame, nullptr);
    const fs::path saved = folder / "R-saved.tif";
    const auto holdWhileTheFolderChanges = [&](const std::string& added) {
        EXPECT_TRUE(pt::PumpUntil([&] { return Developed(frame); }, kPatience, "the picture developed"));
        AddPictureFromOutside(added);
    };
    struct Case {
        const char* held;
        bool overwriting;
    };
    for (const Case& c : {Case{"the save dialog", false}, Case{"the overwrite question", true}}) {
        SCOPED_TRACE(c.held);
        // The picture opened again: its development runs while the user saves.
        main->OpenImage(PathOf("R.kvr"), FALSE);
        ASSERT_EQ(Window(), frame);
        ASSERT_FALSE(Developed(frame));
        pt::OnNextModal([&](HWND dialog) {
            ::SetWindowTextW(::GetDlgItem(dialog, CSaveDlg::kFileNameId), u"R-saved");
            auto* format =
                dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(::GetDlgItem(dialog, CSaveDlg::kFileFormatId)));
            ASSERT_NE(format, nullptr);
            format->SetCurSel(1); // TIFF
            ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(CSaveDlg::kFileFormatId, CBN_SELCHANGE), 0);
            if (!c.overwriting)
                holdWhileTheFolderChanges("added-under-the-dialog.jpg");
            ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        if (c.overwriting) {
            pt::OnNextModal([&](HWND question) {
                holdWhileTheFolderChanges("added-under-the-question.jpg");
                ::EndDialog(question, kMessageYes);
            });
        }
        pt::OnNextModal([&](HWND progress) {
            EXPECT_TRUE(pt::PumpUntil([&] { return pt::ModalEnded(progress); }, kPatience, "the save"));
        });
        const auto before = fs::exists(saved) ? fs::last_write_time(saved) : fs::file_time_type();
        frame->SendMessage(WM_COMMAND, ID_REVIEW_SAVE);
        pt::Pump();
        EXPECT_EQ(pt::PendingModalScripts(), 0u);
        ASSERT_TRUE(fs::exists(saved));
        EXPECT_NE(fs::last_write_time(saved), before) << "written";
    }
    EXPECT_EQ(Shown(frame), "R.kvr");
}

// Another program removes the picture a review window shows: the window says
// so and goes on with the next picture, its counter and steps as the browser
// lists the rest.
TEST_F(ChangingFolder, TheOpenPictureRemovedGivesWayToTheNextOne)
{
    WriteRaws({"R1.kvr", "R2.kvr", "R3.kvr", "R4.kvr"});
    ASSERT_NO_FATAL_FAILURE(Start(folder));
    CReviewFrame* frame = Open("R2.kvr");
    ASSERT_NE(frame, nullptr);
    bool told = false;
    pt::OnNextModal([&](HWND box) {
        told = true;
        ::EndDialog(box, kMessageOK);
    });
    fs::remove(folder / "R2.kvr");
    ASSERT_TRUE(PumpWithTheClockUntil([&] { return Shown(frame) == "R3.kvr" && Developed(frame); }, "the next picture"))
        << Shown(frame);
    EXPECT_TRUE(told) << "the window said that its file is gone";
    int index = -1, count = 0;
    frame->GetView()->GetImagePosition(&index, &count);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(count, 3);
    const HWND view = frame->GetView()->GetSafeHwnd();
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(view, ReviewView::kPrevious)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(view, ReviewView::kNext)));
}

// The window asks whether to delete its picture, and meanwhile another
// program removes it and the window goes on with the next one: the answer
// deletes nothing, the next picture least of all.
TEST_F(ChangingFolder, ADeleteAnsweredAfterThePictureWentDeletesNoOtherFile)
{
    WriteRaws({"R1.kvr", "R2.kvr", "R3.kvr"});
    ASSERT_NO_FATAL_FAILURE(Start(folder));
    CReviewFrame* frame = Open("R2.kvr");
    ASSERT_NE(frame, nullptr);
    pt::OnNextModal([&](HWND question) {
        fs::remove(folder / "R2.kvr");
        EXPECT_TRUE(PumpWithTheClockUntil([&] { return Shown(frame) == "R3.kvr"; }, "the next picture"));
        ::EndDialog(question, kMessageOK);
    });
    pt::OnNextModal([](HWND gone) { ::EndDialog(gone, kMessageOK); });
    frame->SendMessage(WM_COMMAND, ID_REVIEW_DELETE);
    ASSERT_TRUE(PumpWithTheClockUntil([&] { return Developed(frame); }, "the next picture developed"));
    EXPECT_TRUE(fs::exists(folder / "R1.kvr"));
    EXPECT_TRUE(fs::exists(folder / "R3.kvr"));
    EXPECT_EQ(Shown(frame), "R3.kvr");
}

// Another program removes the window's only picture while the user answers a
// dialog of the window (the presets' export) or of its adjustment palette (a
// preset's name): the window says so, and closes once the dialog has been
// answered, which is carried out with the window and palette still there.
TEST_F(ChangingFolder, TheOnlyPictureRemovedWhileADialogWaitsClosesTheWindowAfterTheDialog)
{
    const fs::path exported = home.Path() / "presets.xml";
    struct Case {
        const char* dialog;
        // Opens the dialog over the frame; `meanwhile` runs while it waits.
        std::function<void(CReviewFrame*, const std::function<void()>& meanwhile)> answer;
        std::function<bool()> carriedOut;
    };
    const Case cases[] = {
        {"the presets' export",
         [&](CReviewFrame* frame, const std::function<void()>& meanwhile) {
             pt::AnswerFileDialogs([&](platform::core::FileRequest& request) {
                 meanwhile();
                 request.path = exported.u16string();
                 return true;
             });
             frame->SendMessage(WM_COMMAND, ID_REVIEW_EXPORT_PRESETS);
             pt::CancelDialogs();
         },
         [&] { return fs::exists(exported); }},
        {"the palette's preset name",
         [&](CReviewFrame* frame, const std::function<void()>& meanwhile) {
             frame->ToggleAdjustPalette();
             CAdjustPalette* palette = CAdjustPalette::GetInstance();
             ASSERT_NE(palette, nullptr);
             CWnd* presets = palette->GetPanel(CAdjustPalette::kPresetPanel);
             ASSERT_NE(presets, nullptr);
             pt::OnNextModal([&](HWND dialog) {
                 meanwhile();
                 ::SetWindowTextW(::GetDlgItem(dialog, CKVRSettingDlg::kNameEditId), u"Evening");
                 ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
             });
             presets->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolSetting::kSavePresetId, BN_CLICKED), 0);
         },
         [&] {
             const CPresetList& presets = app->GetPresets();
             return presets.GetCount() == 1 && presets.GetAt(0)->m_strName == FString(u"Evening");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        WriteRaws({"R.kvr"});
        ASSERT_NO_FATAL_FAILURE(Start(folder));
        CReviewFrame* frame = Open("R.kvr");
        ASSERT_NE(frame, nullptr);
        bool told = false;
        const auto removedWhileTheDialogWaits = [&] {
            pt::OnNextModal([&](HWND box) {
                told = true;
                ::EndDialog(box, kMessageOK);
            });
            fs::remove(folder / "R.kvr");
            // Gone, or put off until the dialog is answered (the window is
            // never read once the count has dropped).
            EXPECT_TRUE(PumpWithTheClockUntil(
                [&] { return main->GetReviewFrameCount() == 0 || frame->IsClosePending(); }, "the window's close"));
            EXPECT_EQ(main->GetReviewFrameCount(), 1) << "closed under its dialog";
        };
        c.answer(frame, removedWhileTheDialogWaits);
        EXPECT_TRUE(told) << "the window said that its file is gone";
        EXPECT_TRUE(c.carriedOut()) << "the answer carried out";
        EXPECT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() == 0; }, kPatience, "the window closed"));
        EXPECT_EQ(CAdjustPalette::GetInstance(), nullptr) << "the palette closed with the last window";
        EXPECT_EQ(pt::PendingModalScripts(), 0u);
        TearDown();
        app.reset();
    }
}

// The user closes the program while a dialog of its review window waits (the
// presets' export): the window and the program stay, however often the main
// frame asks, until the dialog is answered, which is carried out with the
// window still there; then the window closes and the program ends, no window
// of it left behind.
TEST_F(ChangingFolder, TheProgramClosedWhileADialogOfAReviewWindowWaitsEndsAfterTheDialog)
{
    const fs::path exported = home.Path() / "presets.xml";
    WriteRaws({"R.kvr"});
    ASSERT_NO_FATAL_FAILURE(Start(folder));
    CReviewFrame* frame = Open("R.kvr");
    ASSERT_NE(frame, nullptr);
    const HWND window = frame->GetSafeHwnd();
    const HWND program = main->GetSafeHwnd();
    pt::AnswerFileDialogs([&](platform::core::FileRequest& request) {
        main->PostMessage(WM_CLOSE);
        for (int tick = 0; tick < 60; ++tick) { // the main frame asks again every half second
            pt::Pump();
            pt::AdvanceTime(20);
        }
        EXPECT_TRUE(::IsWindow(program) && ::IsWindow(window)) << "nothing closed under the dialog";
        EXPECT_EQ(main->GetReviewFrameCount(), 1);
        EXPECT_TRUE(frame->IsClosePending());
        request.path = exported.u16string();
        return true;
    });
    frame->SendMessage(WM_COMMAND, ID_REVIEW_EXPORT_PRESETS);
    pt::CancelDialogs();
    EXPECT_TRUE(fs::exists(exported)) << "the answer carried out";
    EXPECT_TRUE(PumpWithTheClockUntil([&] { return !::IsWindow(program); }, "the program's end"));
    EXPECT_FALSE(::IsWindow(window)) << "the review window went first";
    EXPECT_TRUE(platform::core::QuitPending()) << "the program ends with its main frame";
    platform::core::ClearQuit();
    main = nullptr; // gone with its window
}

// Another program moves a larger raw file of another shot over a listed one
// while it is selected and open in a review window: the grid's shooting data,
// the selection's and the folder's sizes, the save dialog's image size and
// the window's information line are the new file's.
TEST_F(ChangingFolder, ARawReplacedUnderItsNameIsShownAsTheNewFileEverywhere)
{
    WriteRaws({"R1.kvr", "R2.kvr", "R3.kvr"});
    ASSERT_NO_FATAL_FAILURE(Start(folder));
    ASSERT_NO_FATAL_FAILURE(Select("R2.kvr"));
    CReviewFrame* frame = Open("R2.kvr");
    ASSERT_NE(frame, nullptr);
    auto* folders = dynamic_cast<CTreeFormView*>(main->GetFolderPane()->GetPaneWnd());
    ASSERT_NE(folders, nullptr);
    const std::u16string summaryBefore = folders->GetSummaryBar().GetText();

    SyntheticOptions larger;
    larger.shot = SyntheticShot::DaylightIso800Auto;
    larger.size = SyntheticSize::Medium;
    const fs::path elsewhere = home.Path() / "new.kvr";
    const SyntheticTruth truth = WriteSyntheticRaw(elsewhere, larger);
    const std::uintmax_t size = fs::file_size(elsewhere);
    fs::rename(elsewhere, folder / "R2.kvr");

    CTLM_ThumbnailWnd& grid = browser->GetGrid();
    const auto item = [&]() -> const CTLM_ThumbnailData* {
        const int index = IndexOf("R2.kvr");
        return index >= 0 ? grid.GetItem(index) : nullptr;
    };
    ASSERT_TRUE(PumpWithTheClockUntil(
        [&] {
            return item() && item()->m_FileSize == size && item()->m_Width == static_cast<int>(truth.outputColumns) &&
                   Developed(frame) &&
                   Contains(Caption(frame->GetView()->GetSafeHwnd(), ReviewView::kInfoLine), Megabytes(size));
        },
        "the new file read"))
        << "the grid's size " << (item() ? item()->m_FileSize : 0) << ", the window's line "
        << fs::path(Caption(frame->GetView()->GetSafeHwnd(), ReviewView::kInfoLine)).string();
    EXPECT_EQ(std::string(item()->m_Exif.GetIso().GetAscii()), "800") << "the new file's shooting data";
    EXPECT_EQ(Selected(), std::vector<std::string>{"R2.kvr"});
    EXPECT_EQ(browser->GetSelectionBox().GetText(), SelectionSizeText(1, size));
    EXPECT_NE(folders->GetSummaryBar().GetText(), summaryBefore) << "the folder's size";

    std::u16string imageSize;
    pt::OnNextModal([&](HWND dialog) {
        imageSize = Caption(dialog, CSaveDlg::kSizeValueId);
        ::EndDialog(dialog, IDCANCEL);
    });
    main->SendMessage(WM_COMMAND, ID_FILE_SAVE_IMAGES);
    EXPECT_EQ(imageSize,
              SaveImageSizeText(static_cast<int>(truth.outputColumns), static_cast<int>(truth.outputRows), true));
}

// The program lists the folder again after a JPEG saved into it from a review
// window, and after another file of it deleted: the file selected in the
// browser stays selected, and the information palette shows a picture.
TEST_F(ChangingFolder, TheSelectionStaysWhenTheProgramListsTheFolderAgain)
{
    WriteRaws({"R1.kvr", "R2.kvr", "R3.kvr"});
    ASSERT_NO_FATAL_FAILURE(Start(folder));
    ASSERT_NO_FATAL_FAILURE(Select("R1.kvr"));
    main->ShowInfoPalette();
    ASSERT_NE(CInfoPalette::GetInstance(), nullptr);
    const std::u16string oneSelected = browser->GetSelectionBox().GetText();

    struct Case {
        const char* what;
        std::function<void(CReviewFrame*)> change;
    };
    const Case cases[] = {
        {"a JPEG saved into the folder",
         [&](CReviewFrame* frame) {
             pt::OnNextModal([](HWND dialog) {
                 ::SetWindowTextW(::GetDlgItem(dialog, CSaveDlg::kFileNameId), u"R3-saved");
                 ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
             });
             pt::OnNextModal([](HWND progress) {
                 EXPECT_TRUE(pt::PumpUntil([&] { return pt::ModalEnded(progress); }, kPatience, "the save"));
             });
             frame->SendMessage(WM_COMMAND, ID_REVIEW_SAVE);
             pt::Pump();
             EXPECT_TRUE(fs::exists(folder / "R3-saved.jpg"));
         }},
        {"another file deleted",
         [&](CReviewFrame* frame) {
             pt::OnNextModal([](HWND question) { ::EndDialog(question, kMessageOK); });
             frame->SendMessage(WM_COMMAND, ID_REVIEW_DELETE);
             EXPECT_TRUE(PumpWithTheClockUntil([&] { return !fs::exists(folder / "R3.kvr") && IndexOf("R3.kvr") < 0; },
                                               "the file deleted"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CReviewFrame* frame = Open("R3.kvr");
        ASSERT_NE(frame, nullptr);
        c.change(frame);
        EXPECT_EQ(pt::PendingModalScripts(), 0u);
        EXPECT_EQ(Selected(), std::vector<std::string>{"R1.kvr"});
        EXPECT_EQ(browser->GetSelectionBox().GetText(), oneSelected);
        EXPECT_NE(CInfoPalette::GetInstance()->GetRecord().m_Path.GetLength(), 0) << "not \"No image selected\"";
    }
}

// The arrow keys move on from the file last clicked or moved to, also after
// another program added a file before it and after the order was turned:
// the dotted frame and the next arrow follow that file, not its old place.
TEST_F(ChangingFolder, TheArrowKeysMoveOnFromTheFileLastChosenAfterTheListChanges)
{
    WriteRaws({"A.kvr", "C.kvr", "E.kvr"});
    ASSERT_NO_FATAL_FAILURE(Start(folder));
    ASSERT_GE(browser->GetGrid().GetColumns(), 5) << "the cases need the files on one row";
    // A key while the start's splash screen shows only closes it.
    ASSERT_TRUE(PumpWithTheClockUntil([] { return CSplashWnd::GetSplashWnd() == nullptr; }, "the splash screen gone"));
    const auto press = [&](UINT key) {
        browser->GetGrid().SetFocus();
        pt::SystemKey(key);
        pt::Pump();
    };
    ASSERT_NO_FATAL_FAILURE(Select("C.kvr"));

    AddPictureFromOutside("B.jpg");
    ASSERT_EQ(Selected(), std::vector<std::string>{"C.kvr"});
    EXPECT_EQ(browser->GetGrid().GetAnchor(), IndexOf("C.kvr"));
    press(VK_LEFT);
    EXPECT_EQ(Selected(), std::vector<std::string>{"B.jpg"});

    main->SendMessage(WM_COMMAND, ID_VIEW_SORT_INVERT); // E, C, B, A
    EXPECT_EQ(browser->GetGrid().GetAnchor(), IndexOf("B.jpg"));
    press(VK_RIGHT);
    EXPECT_EQ(Selected(), std::vector<std::string>{"A.kvr"});
}

} // namespace
