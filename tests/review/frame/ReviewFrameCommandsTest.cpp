// The review window's file commands on temporary folders: what each asks of
// the main frame (and how it is encoded), the move to a neighbour after a
// delete, the save flows with the target's write protection and cached
// shooting information, presets, a second window and the menu's enabling.

#include "engine/colour/TransformColor.h"
#include "fileio/codecs/FTiffImageReader.h"
#include "foundation/FFileError.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPixmap.h"
#include "output/CSaveDlg.h"
#include "output/SaveDlgModel.h"
#include "output/SaveWorkers.h"
#include "platform/testing/CommonDialogs.h"
#include "platform/testing/Headless.h"
#include "review/frame/ReviewViewLayout.h"
#include "review/frame/ReviewWindowFixture.h"
#include "review/palettes/CInfoPalette.h"
#include "shell/app/AppOutputServices.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/facade/CSaveJob.h"
#include "shell/facade/CTLM_Exif.h"
#include "shell/facade/KVR_DevelopAndSave.h"
#include "support/BrowserFolder.h"
#include "support/BuildTree.h"
#include "support/SyntheticCamera.h"
#include "support/TurnedBytes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

using namespace reviewtest;
namespace fs = std::filesystem;

// Goes through the narrow string and back to a wide FString, so every expected path here is built
// the same way as File() builds it and compares equal to what the frame reports.
FString PathOf(const fs::path& path)
{
    return testsupport::WideFromUtf8(path.string());
}

// Only the owner's write bit counts. A file is treated as protected as soon as that bit is clear,
// whatever the group and other bits say.
bool Writable(const fs::path& path)
{
    return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

// Adds or removes only the owner's write bit and leaves every other permission as it was, so the
// protection can be toggled back and forth.
void SetWritable(const fs::path& path, bool writable)
{
    fs::permissions(path, fs::perms::owner_write, writable ? fs::perm_options::add : fs::perm_options::remove);
}

// The main frame as the review window sees it: every request it gets.
class RecordingMain : public CWnd {
public:
    // One message as it arrived. paths holds the first path, plus a second one when the request's
    // kind carries a source and a target.
    struct Request {
        std::vector<FString> paths;
        LPARAM lParam;
        int exposure; // WM_APP_SAVE_SETTINGS: the settings' exposure
    };
    // Both lists keep arrival order. Tests clear operations between phases so that each phase
    // checks only its own requests.
    std::vector<Request> operations, settingWrites;

    // For both handled messages, wParam is read as a pointer to FString paths. The paths are
    // copied at once, so the record never keeps the sender's pointer.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const auto* paths = reinterpret_cast<const FString*>(wParam);
        if (message == WM_APP_FILE_OPERATION) {
            Request request{{paths[0]}, lParam, 0};
            // The high word of lParam selects how many paths to read. For example, 0x10002 has
            // high word 1, so a source and a target are read, while 0x40000 has high word 4, so
            // only one path is read.
            if (HIWORD(static_cast<std::uintptr_t>(lParam)) == 1)
                request.paths.push_back(paths[1]);
            operations.push_back(request);
            return 0;
        }
        if (message == WM_APP_SAVE_SETTINGS) {
            // lParam is read as the settings being written, and only their exposure is kept, so a
            // test can tell which settings were sent.
            settingWrites.push_back({{paths[0]}, lParam, reinterpret_cast<const CET_FilterData*>(lParam)->m_nExposure});
            return 0;
        }
        // Every other message falls through to CWnd's own handling.
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The save and print dialogs as a script: the destination the user picks,
// and a save that writes a new picture there or fails without writing.
class ScriptedOutput : public IOutputDialogs {
public:
    fs::path destination;
    // Any answer other than IDOK is returned unchanged and the job is left untouched, like a user
    // cancelling.
    INT_PTR answer = IDOK;
    // Copied into the job's m_bWriteSettings. A nonzero value is what makes the frame send
    // WM_APP_SAVE_SETTINGS back to the main frame after the save.
    int writeSettings = 0;
    // Used only when develops is false. 0 writes the destination; any other value is returned
    // without writing anything.
    int developResult = 0; // 0 done, 3 failed
    bool develops = false; // the job goes to the real development and save, as a 24-bit TIFF
    // FALSE makes the scripted picture save fail before anything is written.
    BOOL pictureSaved = TRUE;
    // What the dialogs saw.
    int saveDialogs = 0, developSaves = 0, pictureSaves = 0, prints = 0;
    // The mode and modified flag the last review save dialog was given. modified stays -1 until a
    // dialog has run.
    int settingMode = 0;
    int modified = -1;
    // Set by every scripted write, whether it succeeds or not. It is true when the destination was
    // absent or writable at that moment, which shows whether the frame lifted the target's
    // protection before saving.
    bool writableDuringSave = false;
    FString printed;
    // The real save dialog (which only shows itself and is cancelled) and the
    // real picture writer, in place of the script.
    bool realSaveDialog = false;
    bool realPictureSave = false;
    std::u16string shownSize; // the real dialog's size line

    // Reports every output dialog as available, so no command is greyed out or skipped for lack of
    // one.
    BOOL Has(OutputDialog) const override { return TRUE; }
    // The browser's own save dialog is never expected here, so it is simply cancelled.
    INT_PTR RunSaveDialog(CWnd*, CET_ThumbnailDataManager*, int, CSaveJob*) override { return IDCANCEL; }
    // Routes through the review save dialog with mode 1, no settings and nothing modified, so it
    // is counted like any other save dialog.
    INT_PTR RunSaveDialogForImage(CWnd*, const CTLM_ThumbnailData* item, CSaveJob* job) override
    {
        return RunReviewSaveDialog(nullptr, item, 1, nullptr, 0, job);
    }
    // Progress, extraction, print, slide-show and preferences dialogs are inert stubs: they report
    // failure or cancellation, or do nothing.
    void RunSaveProgress(CWnd*, CET_ThumbnailDataManager*, CSaveJob*, CWnd**, SaveRunResult*) override {}
    BOOL RunExtractJpegJob(const std::vector<FString>&, const std::vector<FString>&) override { return FALSE; }
    INT_PTR RunThreadProgress(CWnd*, const std::function<UINT(IThreadProgress&)>&) override { return IDCANCEL; }
    void RunPrintDialog(const FString&) override {}
    BOOL RunSlideShowParams(int*, int*, BOOL*) override { return FALSE; }
    void RunSlideShow(const std::vector<FString>&, int, int, BOOL, std::vector<FString>*, std::vector<BYTE>*) override
    {
    }
    void RunPreferences() override {}

    // Counts the dialog and records its arguments before deciding anything, so even a cancelled
    // dialog leaves a trace.
    INT_PTR RunReviewSaveDialog(CWnd*, const CTLM_ThumbnailData* item, int mode, const CKVR_FilterData* settings,
                                int isModified, CSaveJob* job) override
    {
        ++saveDialogs;
        settingMode = mode;
        modified = isModified;
        // The modal handler is registered before DoModal so it runs once the real dialog shows: it
        // reads the size line and clicks Cancel, and DoModal then returns that cancel.
        if (realSaveDialog) {
            CSaveDlg dialog(nullptr, ApplicationOutputServices());
            dialog.SetReviewImage(item, mode, settings, isModified);
            pt::OnNextModal([this](HWND hwnd) {
                shownSize = Caption(hwnd, CSaveDlg::kSizeValueId);
                ClickItem(hwnd, IDCANCEL);
            });
            return dialog.DoModal();
        }
        if (answer != IDOK)
            return answer;
        // The job is given exactly one input, the item's path, and one output, the scripted
        // destination.
        job->m_aInputs = {item->m_Path};
        job->m_aOutputs = {PathOf(destination)};
        job->m_bWriteSettings = writeSettings;
        // The job receives its own clone of the settings rather than the dialog's pointer.
        if (settings)
            job->m_pSettings = static_cast<CKVR_FilterData*>(settings->Clone());
        // File type 1 with setting mode 1 is the job that the real development turns into a 24-bit
        // TIFF, which TiffPixels can then read back.
        if (develops) {
            job->m_nFileType = 1;
            job->m_nSettingMode = 1;
        }
        return IDOK;
    }
    // With develops set, the real development and save runs. Otherwise Write decides:
    // developResult 0 writes the file and returns 0, while 3 skips the write and returns 3.
    int RunReviewDevelopSave(CWnd*, const CTLM_ThumbnailData*, CSaveJob* job) override
    {
        ++developSaves;
        if (develops)
            return KVR_DevelopAndSave(job, nullptr, nullptr, nullptr);
        return Write(developResult == 0) ? 0 : developResult;
    }
    // A null picture fails before Write runs, because of the short-circuit, so writableDuringSave
    // keeps its previous value in that case.
    BOOL SaveReviewPicture(const CSaveJob* job, const CET_Dib* picture) override
    {
        ++pictureSaves;
        if (realPictureSave)
            return SaveDibWithProfile(job, picture, ApplicationOutputServices());
        return picture && Write(pictureSaved != FALSE) ? TRUE : FALSE;
    }
    void RunReviewPrintDialog(CWnd*, const FString& path, const CET_FilterData*) override
    {
        ++prints;
        printed = path;
    }

private:
    // The destination's writability is recorded before success is decided, so a failing save still
    // shows whether the protection was lifted. A success writes a 64 x 48 JPEG, which is how
    // CachedWidth can tell the new file (64) from the fixture's 32-wide one.
    bool Write(bool succeed)
    {
        writableDuringSave = !fs::exists(destination) || Writable(destination);
        if (!succeed)
            return false;
        testsupport::WriteBytes(destination, testsupport::CameraJpeg(64, 48));
        return true;
    }
};

class ReviewFrameCommandsTest : public ReviewWindowTest {
protected:
    ReviewFrameCommandsTest()
    {
        // The storage classes are set up before any file is read, since the shooting information
        // is read through them.
        InitStorageClasses(); // the shooting information is read through them
        // The two .kvr files hold an empty raw body and c.jpg holds a 32 x 24 camera JPEG, so a
        // width of 32 identifies the original c.jpg.
        for (const char* name : {"a.kvr", "b.kvr", "c.jpg"}) {
            const fs::path path = folder.Path() / name;
            if (path.extension() == ".kvr") {
                testsupport::WriteFileBytes(path, testsupport::EmptyRawBytes());
            } else {
                testsupport::WriteBytes(path, testsupport::CameraJpeg(32, 24));
            }
        }
        // The host lists the files in the order a, b, c. The neighbour tests rely on this order
        // when a file is deleted.
        host.files = {File("a.kvr"), File("b.kvr"), File("c.jpg")};
        // The main frame needs a real window so that the frames' SendMessage calls reach
        // RecordingMain::WindowProc.
        EXPECT_TRUE(main.CreateEx(0, u"Main", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
        host.main = &main;
        host.dialogs = &output;
    }
    // Frames are destroyed before the host pointers are cleared and before the main window goes,
    // so no frame is left addressing a dead main frame.
    ~ReviewFrameCommandsTest() override
    {
        CAdjustPalette::Close();
        // Iterates over a copy of host.frames, so frames that leave the list while being destroyed
        // cannot disturb the loop.
        for (IReviewFrame* frame : std::vector<IReviewFrame*>(host.frames))
            frame->DestroyReviewFrame();
        pt::Pump();
        host.main = nullptr;
        host.dialogs = nullptr;
        // Write permission is given back to every file, undoing any test that left one protected.
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            SetWritable(entry.path(), true);
        main.DestroyWindow();
    }

    FString File(const char* name) const { return PathOf(folder.Path() / name); }
    // Opens the file, waits for its first picture, then hands the frame the host's full list. The
    // local manager frees its records with RemoveAll(TRUE) before going out of scope.
    CReviewFrame* OpenReady(const char* name)
    {
        CReviewFrame* frame = NewFrame();
        Open(frame, File(name).GetText());
        EXPECT_TRUE(WaitReady(frame));
        CET_ThumbnailDataManager listed;
        host.GetAllThumbnails(&listed);
        frame->SetImageList(&listed);
        listed.RemoveAll(TRUE);
        return frame;
    }
    // The next message box ends with the result.
    static void AnswerNextBox(int result)
    {
        pt::OnNextModal([result](HWND dialog) { EndDialog(dialog, result); });
    }
    // Reads through the application's information cache rather than the file, so it shows whether
    // a save refreshed the cached record.
    int CachedWidth(const FString& path)
    {
        CTLM_Exif info;
        m_App.GetExif(path, &info);
        return info.GetImageWidth();
    }

    testsupport::TempDir folder;
    RecordingMain main;
    ScriptedOutput output;
};

TEST_F(ReviewFrameCommandsTest, RotateMarkLockAndDeleteAreAskedOfTheMainFrameWithTheirEncodings)
{
    // A raw file is turned in place: source and target are the same path, and no save dialog
    // opens. TRUE and FALSE give low words 2 and 1.
    CReviewFrame* raw = OpenReady("a.kvr");
    raw->RotateImage(TRUE);
    raw->RotateImage(FALSE);
    ASSERT_EQ(main.operations.size(), 2u);
    EXPECT_EQ(main.operations[0].paths, (std::vector<FString>{File("a.kvr"), File("a.kvr")})) << "in place";
    EXPECT_EQ(main.operations[0].lParam, 0x10002);
    EXPECT_EQ(main.operations[1].lParam, 0x10001);
    EXPECT_EQ(output.saveDialogs, 0);

    // A picture without an orientation tag is turned into a file of the user's choice.
    CReviewFrame* jpeg = OpenReady("c.jpg");
    main.operations.clear();
    output.destination = folder.Path() / "turned.jpg";
    jpeg->RotateImage(TRUE);
    output.answer = IDCANCEL;
    jpeg->RotateImage(TRUE);
    output.answer = IDOK;
    output.destination = folder.Path() / "a.kvr"; // exists: asked, No ends it, Yes goes on
    AnswerNextBox(kMessageNo);
    jpeg->RotateImage(FALSE);
    AnswerNextBox(kMessageYes);
    jpeg->RotateImage(FALSE);
    ASSERT_EQ(main.operations.size(), 2u);
    EXPECT_EQ(main.operations[0].paths, (std::vector<FString>{File("c.jpg"), File("turned.jpg")}));
    EXPECT_EQ(main.operations[1].paths, (std::vector<FString>{File("c.jpg"), File("a.kvr")}));
    EXPECT_EQ(main.operations[1].lParam, 0x10001);

    main.operations.clear();
    // The requests are traced in order: mark gives 0x20002; lock on a writable file gives 0x30002;
    // lock on the now-protected file gives 0x30001. The protected delete and the cancelled delete
    // send nothing, and only the confirmed delete sends 0x40000.
    jpeg->ToggleMark();
    jpeg->ToggleLock();
    SetWritable(folder.Path() / "c.jpg", false);
    jpeg->ToggleLock();
    jpeg->DeleteImage(); // a protected file: nothing, not even a question
    SetWritable(folder.Path() / "c.jpg", true);
    AnswerNextBox(kMessageCancel);
    jpeg->DeleteImage();
    std::u16string question;
    pt::OnNextModal([&question](HWND box) {
        // 1169 is the dialog item whose caption holds the question; it is read before OK closes
        // the box.
        question = Caption(box, 1169);
        EndDialog(box, kMessageOK);
    });
    jpeg->DeleteImage();
    EXPECT_EQ(question, u"Move this file to the trash?") << "the window deletes its one file";
    std::vector<LPARAM> requests;
    for (const auto& request : main.operations)
        requests.push_back(request.lParam);
    EXPECT_EQ(requests, (std::vector<LPARAM>{0x20002, 0x30002, 0x30001, 0x40000}));
    EXPECT_EQ(main.operations.back().paths, std::vector<FString>{File("c.jpg")});
}

TEST_F(ReviewFrameCommandsTest, ADeletedImageGivesWayToTheNextThenThePreviousThenClosesTheWindow)
{
    const FString a = File("a.kvr"), b = File("b.kvr"), c = File("c.jpg");
    CReviewFrame* frame = OpenReady("b.kvr");
    // Simulates the main frame announcing a deletion. The path is copied so wParam points at a
    // live FString, and pumping lets the frame finish moving to another image.
    const auto deleted = [&](const FString& path) {
        FString copy = path;
        frame->SendMessage(WM_APP_FILE_OPERATION, reinterpret_cast<WPARAM>(&copy), 0x40000);
        pt::Pump();
    };
    deleted(a); // another window's image
    EXPECT_EQ(frame->GetImagePath(), b);
    // host.files is updated before each deletion so the list the frame consults no longer holds
    // the deleted file. With a, c left after b goes, the frame moves on to c.
    host.files = {a, c};
    deleted(b);
    EXPECT_EQ(frame->GetImagePath(), c) << "the middle one: the next";
    ASSERT_TRUE(WaitReady(frame));
    CET_ThumbnailDataManager listed;
    host.GetAllThumbnails(&listed);
    // The frame is given the shortened list, so that when c is deleted it finds a before c as the
    // previous image.
    frame->SendMessage(WM_APP_FILE_LIST_CHANGED, reinterpret_cast<WPARAM>(&listed), 0);
    listed.RemoveAll(TRUE);
    host.files = {a};
    deleted(c);
    EXPECT_EQ(frame->GetImagePath(), a) << "the last one: the previous";
    ASSERT_TRUE(WaitReady(frame));
    host.files.clear();
    deleted(a);
    EXPECT_TRUE(PumpUntil([&] { return host.frames.empty(); })) << "none left: the window closes";
}

TEST_F(ReviewFrameCommandsTest, ARawSaveIntoAnotherFolderOnlyRunsTheJobAndWritesChangedSettingsBack)
{
    testsupport::TempDir other;
    CReviewFrame* frame = OpenReady("a.kvr");
    CKVR_FilterData brighter;
    // A custom slot whose exposure of 35 differs from the file's settings, so the save counts as
    // modified and the write-back can be identified by its exposure.
    brighter.m_nExposure = 35;
    brighter.m_strName = FString(u"Brighter");
    frame->SelectSlot(3, &brighter, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    output.destination = other.Path() / "a.jpg";
    output.writeSettings = 1;
    frame->SendMessage(WM_APP_SAVE_REQUEST);
    // Slot 3 reaches the dialog as the setting mode, and the changed settings as modified TRUE.
    EXPECT_EQ(output.settingMode, 3);
    EXPECT_EQ(output.modified, TRUE);
    EXPECT_EQ(output.developSaves, 1);
    EXPECT_TRUE(fs::exists(output.destination));
    EXPECT_EQ(host.folderReloads, 0) << "another folder: the browser is not touched";
    ASSERT_EQ(main.settingWrites.size(), 1u);
    EXPECT_EQ(main.settingWrites[0].paths[0], File("a.kvr"));
    EXPECT_EQ(main.settingWrites[0].exposure, 35);

    // A source that vanished meanwhile saves nothing.
    fs::remove(folder.Path() / "a.kvr");
    // After the source is removed, SaveImage stops before the develop save, so the count stays at
    // 1.
    frame->SaveImage();
    EXPECT_EQ(output.developSaves, 1);
}

// The 24-bit TIFF file's pixels as plain R, G, B rows (empty when it holds none).
std::vector<uint8_t> TiffPixels(const fs::path& path, int& width, int& height)
{
    FTiffImageReader reader(testsupport::UrlOfPath(path));
    uint32_t columns = 0, rows = 0;
    int32_t type = 0;
    reader.GetDimensions(columns, rows, type);
    width = static_cast<int>(columns);
    height = static_cast<int>(rows);
    if (type != FPixmap::PIXEL_24_RGB || columns == 0 || rows == 0)
        return {};
    // Three bytes per pixel, with the count widened to size_t before multiplying, so a 4 x 2
    // picture needs 24 bytes.
    std::vector<uint8_t> pixels(std::size_t(columns) * rows * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(pixels.data(), static_cast<int32_t>(columns), static_cast<int32_t>(rows),
                                             0);
    reader.ReadImage(&pixmap);
    return pixels;
}

// Save from the window of a raw file turned by its header writes the turned
// picture at every quarter: the sides exchanged at 90 and 270, the pixels
// those of the unturned file's save turned clockwise.
TEST_F(ReviewFrameCommandsTest, ARawFileTurnedByItsHeaderSavesAsTheTurnedPicture)
{
    // Points the colour code at the program path in the build tree, where it finds the profile the
    // saved file carries.
    SetColorProfileProgramPath(testsupport::BuildTreeProgramPath()); // the saved file's profile
    output.develops = true;
    std::vector<uint8_t> unturned;
    int w = 0, h = 0;
    // The 0 case must come first: it stores the unturned pixels and sizes that the three turned
    // cases are compared against.
    for (const uint32_t rotation : {0u, 90u, 180u, 270u}) {
        SCOPED_TRACE(rotation);
        testsupport::SyntheticOptions options;
        options.size = testsupport::SyntheticSize::Tiny;
        options.rotation = rotation;
        const std::string name = "turned" + std::to_string(rotation);
        testsupport::MakeSyntheticRaw(options).file.WriteTo(folder.Path() / (name + ".kvr"));
        host.files.push_back(File((name + ".kvr").c_str()));
        CReviewFrame* frame = OpenReady((name + ".kvr").c_str());
        output.destination = folder.Path() / (name + ".tif");
        frame->SendMessage(WM_APP_SAVE_REQUEST);
        ASSERT_TRUE(fs::exists(output.destination)) << "saved";
        int width = 0, height = 0;
        const std::vector<uint8_t> saved = TiffPixels(output.destination, width, height);
        ASSERT_FALSE(saved.empty());
        if (rotation == 0) {
            unturned = saved;
            w = width;
            h = height;
            continue;
        }
        // Only 90 and 270 exchange the sides. For example, an unturned 6 x 4 save is expected to
        // come back 4 x 6 at 90 and 6 x 4 at 180.
        const bool quarter = rotation % 180 != 0;
        EXPECT_EQ(width, quarter ? h : w);
        EXPECT_EQ(height, quarter ? w : h);
        // The detail filter's passes may round a turned picture a level or two apart.
        EXPECT_LE(testsupport::WorstDifference(
                      saved, testsupport::TurnedClockwise(unturned, w, h, 3, static_cast<int>(rotation / 90))),
                  2);
    }
}

TEST_F(ReviewFrameCommandsTest, ARawSaveOverAProtectedJpegLiftsTheProtectionAndRestoresAllOnFailure)
{
    const fs::path target = folder.Path() / "c.jpg";
    CReviewFrame* frame = OpenReady("a.kvr");
    SetWritable(target, false);
    // Before any save, the cache holds the original 32-wide picture.
    EXPECT_EQ(CachedWidth(File("c.jpg")), 32);
    output.destination = target;
    const std::string before = testsupport::ReadFileBytes(target);

    // Declined: nothing runs.
    AnswerNextBox(kMessageNo);
    frame->SaveImage();
    EXPECT_EQ(output.developSaves, 0);

    // Failing half-way: the old file, its protection and its information stay.
    output.developResult = 3;
    AnswerNextBox(kMessageYes);
    AnswerNextBox(kMessageOK); // the failure is told
    frame->SaveImage();
    EXPECT_EQ(output.developSaves, 1);
    // The target was writable while the failing write ran, yet afterwards it is protected again
    // with its old bytes, and the cache still says 32.
    EXPECT_TRUE(output.writableDuringSave);
    EXPECT_FALSE(Writable(target));
    EXPECT_EQ(testsupport::ReadFileBytes(target), before);
    EXPECT_EQ(CachedWidth(File("c.jpg")), 32);
    EXPECT_EQ(host.folderReloads, 0);

    // Succeeding: protected again, the information of the new file, the folder listed again.
    output.developResult = 0;
    AnswerNextBox(kMessageYes);
    frame->SaveImage();
    EXPECT_TRUE(output.writableDuringSave);
    EXPECT_FALSE(Writable(target));
    // After the successful save, the cache holds the scripted 64-wide JPEG and the folder has been
    // listed once more.
    EXPECT_EQ(CachedWidth(File("c.jpg")), 64);
    EXPECT_EQ(host.folderReloads, 1);
    EXPECT_EQ(frame->GetImagePath(), File("a.kvr")) << "a raw source is not reopened";
}

TEST_F(ReviewFrameCommandsTest, APictureSavedOverItselfReopensAsShot)
{
    CReviewFrame* frame = OpenReady("c.jpg");
    // Slot 2 is selected before saving, so the check that the frame reopens on slot 1 shows the
    // switch back to the as-shot settings.
    frame->SelectSlot(2, nullptr, FALSE);
    ASSERT_TRUE(WaitReady(frame));
    output.destination = folder.Path() / "c.jpg";
    AnswerNextBox(kMessageYes);
    frame->SaveImage();
    // A JPEG source goes through the picture save, never through the develop save.
    EXPECT_EQ(output.pictureSaves, 1);
    EXPECT_EQ(output.developSaves, 0);
    EXPECT_EQ(host.folderReloads, 1);
    EXPECT_EQ(CachedWidth(File("c.jpg")), 64);
    EXPECT_EQ(frame->GetCurrentSlot(), 1);
    EXPECT_TRUE(WaitReady(frame));

    // A failed picture save is told and leaves the browser alone.
    output.pictureSaved = FALSE;
    output.destination = folder.Path() / "d.jpg";
    AnswerNextBox(kMessageOK);
    frame->SaveImage();
    EXPECT_FALSE(fs::exists(output.destination));
    EXPECT_EQ(host.folderReloads, 1);

    // Printing passes the frame's current file to the print dialog.
    frame->PrintImage();
    EXPECT_EQ(output.printed, File("c.jpg"));
}

// A picture named on the command line or far down a large folder opens
// before the browser has read its file: the window reads it itself.
TEST_F(ReviewFrameCommandsTest, APictureTheBrowserHasNotReadShowsItsShootingDataAtOnce)
{
    // Lets the services read the information themselves, since the record handed to the frame has
    // not been read by the browser.
    services.readsExif = true;
    CInfoPalette* palette = CInfoPalette::Open();
    ASSERT_NE(palette, nullptr);
    CReviewFrame* frame = NewFrame();
    auto unread = FakeHost::Record(File("c.jpg"));
    ASSERT_FALSE(unread->m_bInfoRead);
    frame->OpenImage(unread.get());
    // Reads column 1 of the given row in the palette's shooting list. The test checks row 3 for
    // the ISO and row 7 for the shutter speed.
    const auto shooting = [palette](int row) {
        const HWND list = ::GetDlgItem(palette->GetSafeHwnd(), CInfoPalette::kShootingListId);
        return dynamic_cast<CListCtrl*>(CWnd::FromHandle(list))->GetItemText(row, 1);
    };
    // At once, before the picture is even developed.
    EXPECT_EQ(palette->GetRecord().m_Path, File("c.jpg"));
    EXPECT_EQ(shooting(3), u"200") << "ISO";
    EXPECT_EQ(shooting(7), u"1/30" + Text(3022)) << "shutter";
    ASSERT_TRUE(WaitReady(frame));
    EXPECT_EQ(shooting(3), u"200");
    // The frame's own record comes back with its information read, including the maker note that
    // allows marking.
    std::unique_ptr<CTLM_ThumbnailData> record(frame->GetThumbnailRecord(nullptr));
    EXPECT_TRUE(record->m_bInfoRead);
    EXPECT_TRUE(record->m_Exif.CanMark()) << "the maker note's mark";
    CInfoPalette::Close();
}

// A disk that fills up during the save: the message names the file and the
// system's reason, and no file is left.
TEST_F(ReviewFrameCommandsTest, ASaveIntoAFullDiskSaysWhichFileAndThatTheDiskIsFull)
{
    CReviewFrame* frame = OpenReady("c.jpg");
    // The real picture writer runs, so the injected write fault reaches the actual file writing.
    output.realPictureSave = true;
    output.destination = folder.Path() / "d.jpg";
    std::u16string told;
    pt::OnNextModal([&told](HWND box) {
        told = Caption(box, CMessageDlg::kFirstLineId) + u" | " + Caption(box, CMessageDlg::kSecondLineId);
        ClickItem(box, IDOK);
    });
    // The fault is cleared straight after the save, so only this save sees a full disk.
    SetFileWriteFault(ENOSPC);
    frame->SaveImage();
    SetFileWriteFault(0);
    EXPECT_EQ(output.pictureSaves, 1);
    // The second line joins the file's name and the system's text for ENOSPC.
    EXPECT_EQ(told, Text(2018) + u" | d.jpg: No space left on device");
    EXPECT_FALSE(fs::exists(output.destination));
    EXPECT_EQ(host.folderReloads, 0);
}

// Another program put a larger shot under the name the browser read: the
// save dialog gives the size of the file as it is now, not the browser's, and
// the information line its size in bytes.
TEST_F(ReviewFrameCommandsTest, AFileReplacedSinceTheBrowserReadItShowsItsNewSizesInTheSaveDialogAndInfoLine)
{
    // Builds a browser record that claims a 448 x 340 final picture. The identity is taken from
    // the file as it is when the record is built.
    const auto browsed = [this](const char* name) {
        std::unique_ptr<CTLM_ThumbnailData> record = FakeHost::Record(File(name));
        record->m_Width = 448;
        record->m_Height = 340;
        record->m_bFinalPicture = 1;
        record->m_Identity = FileIdentityOf(File(name));
        return record;
    };
    const std::unique_ptr<CTLM_ThumbnailData> replaced = browsed("a.kvr");
    const std::unique_ptr<CTLM_ThumbnailData> unchanged = browsed("b.kvr");
    // a.kvr is replaced after its identity was taken, so the frame can detect the change, while
    // b.kvr keeps matching its record.
    fs::remove(folder.Path() / "a.kvr");
    testsupport::WriteFileBytes(folder.Path() / "a.kvr", testsupport::EmptyRawBytes() + std::string(4096, '\0'));
    output.realSaveDialog = true;
    const struct {
        const CTLM_ThumbnailData* record;
        std::u16string size;
        std::u16string bytes;
    } cases[] = {
        // Every raw file develops to 3000 x 2000 here; the new file holds 4 KB.
        {replaced.get(), SaveImageSizeText(3000, 2000, true), u" 0.00MB"},
        {unchanged.get(), SaveImageSizeText(448, 340, true), u" 3.00MB"}, // the browser's sizes stand
    };
    // Each case opens its own frame. The info line's byte size and the real dialog's size line are
    // checked per record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record->m_Path.GetAscii());
        CReviewFrame* frame = NewFrame();
        frame->OpenImage(c.record);
        ASSERT_TRUE(WaitReady(frame));
        const std::u16string line = Caption(frame->GetView()->GetSafeHwnd(), ReviewView::kInfoLine);
        EXPECT_TRUE(line.ends_with(c.bytes)) << std::string(line.begin(), line.end());
        frame->SaveImage();
        EXPECT_EQ(output.shownSize, c.size);
    }
}

TEST_F(ReviewFrameCommandsTest, PresetsAreExportedWithTheXmlRuleAndADamagedImportAddsNothing)
{
    struct Case {
        const char16_t* chosen;
        const char16_t* written;
    } cases[] = {
        {u"/x/presets", u"/x/presets.xml"},
        {u"/x/presets.txt", u"/x/presets.txt"},
        {u"/x/v1.2/presets", u"/x/v1.2/presets.xml"}, // a folder's dot is not the file's
    };
    // The export rule adds .xml only when the file name itself has no extension; a dot in a folder
    // name does not count.
    for (const Case& c : cases)
        EXPECT_EQ(testsupport::Utf8FromWide(CReviewFrame::PresetExportPath(FString(c.chosen))),
                  testsupport::Utf8FromWide(FString(c.written)));

    CKVR_FilterData warm;
    warm.m_strName = FString(u"Warm");
    // A single preset exists before the import, so a count still at 1 afterwards shows that the
    // damaged file added nothing.
    m_App.SavePreset(&warm, nullptr);
    CReviewFrame* frame = OpenReady("a.kvr");
    std::u16string chosen = std::u16string(File("mine").View());
    // Every file dialog is answered with whatever chosen holds at the time, so changing chosen
    // later redirects the import.
    platform::testing::AnswerFileDialogs([&](platform::core::FileRequest& request) {
        request.path = chosen;
        return true;
    });
    frame->ExportPresets();
    EXPECT_TRUE(fs::exists(folder.Path() / "mine.xml"));
    // Exporting to it again by the same typed name asks first.
    testsupport::WriteFileBytes(folder.Path() / "mine.xml", "kept");
    AnswerNextBox(kMessageNo);
    frame->ExportPresets();
    EXPECT_EQ(testsupport::ReadFileBytes(folder.Path() / "mine.xml"), "kept");

    testsupport::WriteFileBytes(folder.Path() / "damaged.xml", "not presets");
    chosen = std::u16string(File("damaged.xml").View());
    AnswerNextBox(kMessageOK); // the failure is told
    frame->ImportPresets();
    EXPECT_EQ(m_App.GetPresets().GetCount(), 1);
    // The file dialog answer and the presets are reset, so neither carries over to other tests.
    platform::testing::CancelDialogs();
    m_App.ClearPresets();
}

TEST_F(ReviewFrameCommandsTest, AReplacedPresetRenamesTheOtherWindowsCustomSettings)
{
    CReviewFrame* sender = OpenReady("a.kvr");
    CReviewFrame* other = OpenReady("b.kvr");
    CKVR_FilterData preset;
    preset.m_strName = FString(u"Warm");
    // Only the other window carries the preset in its custom slot.
    other->SelectSlot(3, &preset, FALSE);
    ASSERT_TRUE(WaitReady(other));
    for (CReviewFrame* frame : {sender, other}) {
        // Both windows get the message with the sender as lParam. Only the window that is not the
        // sender renames its custom settings, to text 105.
        frame->SendMessage(WM_APP_PRESET_REPLACED, reinterpret_cast<WPARAM>(&preset), reinterpret_cast<LPARAM>(sender));
    }
    CET_FilterData custom;
    sender->GetCustomSettings(&custom);
    EXPECT_EQ(custom.m_strName, FString(u"Warm"));
    other->GetCustomSettings(&custom);
    EXPECT_EQ(std::u16string(custom.m_strName.View()), Text(105));

    // Removing the preset the current custom slot carries renames that slot.
    other->SelectSlot(3, &preset, FALSE);
    ASSERT_TRUE(WaitReady(other));
    other->SendMessage(WM_APP_PRESET_REMOVED, reinterpret_cast<WPARAM>(&preset), 0);
    std::unique_ptr<CET_FilterData> slot3(other->GetSlotSettings(3));
    EXPECT_EQ(std::u16string(slot3->m_strName.View()), Text(105));
}

TEST_F(ReviewFrameCommandsTest, ANewWindowShowsTheSameImageAndList)
{
    // The host builds extra frames through the fixture, so the menu command's new window is a real
    // CReviewFrame.
    host.makeFrame = [this] { return NewFrame(); };
    CReviewFrame* frame = OpenReady("b.kvr");
    const int previewLoads = services.embeddedPreviewLoads;
    pt::OpenMenuBarPopup(frame->GetSafeHwnd(), 0, ID_REVIEW_NEW_WINDOW);
    ASSERT_EQ(host.frames.size(), 2u);
    // The new window is taken from the front of host.frames; the next assertion confirms it is not
    // the first window.
    auto* second = dynamic_cast<CReviewFrame*>(host.frames.front()->GetFrameWnd());
    ASSERT_NE(second, frame);
    EXPECT_EQ(second->GetImagePath(), File("b.kvr"));
    EXPECT_EQ(second->GetImageList().GetCount(), frame->GetImageList().GetCount());
    EXPECT_TRUE(WaitReady(second));
    // Its first picture is the one the first window shows, shared: neither
    // read from the file again nor copied.
    EXPECT_EQ(services.embeddedPreviewLoads, previewLoads);
    const CET_Dib* shown = frame->GetView()->Develop().Job().firstPicture.get();
    const CET_Dib* shared = second->GetView()->Develop().Job().firstPicture.get();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shared, shown);
}

TEST_F(ReviewFrameCommandsTest, TheEditMenuFollowsTheFilesState)
{
    // Returns the item with the given id, or a default item when the menu has none.
    const auto find = [](const pt::ShownMenu& menu, UINT id) {
        for (const pt::ShownMenuItem& item : menu) {
            if (item.id == id)
                return item;
        }
        return pt::ShownMenuItem{};
    };
    const auto enabled = [&](const pt::ShownMenu& menu, UINT id) { return (find(menu, id).state & MF_GRAYED) == 0; };
    CReviewFrame* raw = OpenReady("a.kvr");
    // Index 1 is the Edit popup. Opening it anew after each change shows the enabling as computed
    // at that moment.
    pt::ShownMenu edit = pt::OpenMenuBarPopup(raw->GetSafeHwnd(), 1);
    EXPECT_TRUE(enabled(edit, ID_REVIEW_DELETE));
    EXPECT_FALSE(enabled(edit, ID_REVIEW_WRITE_SETTINGS)) << "the as-shot settings are the file's";
    EXPECT_FALSE(enabled(edit, ID_REVIEW_MARK)) << "the record cannot carry a mark";
    CKVR_FilterData changed;
    changed.m_nExposure = 20;
    raw->SelectSlot(3, &changed, FALSE);
    ASSERT_TRUE(WaitReady(raw));
    edit = pt::OpenMenuBarPopup(raw->GetSafeHwnd(), 1);
    EXPECT_TRUE(enabled(edit, ID_REVIEW_WRITE_SETTINGS));

    SetWritable(folder.Path() / "a.kvr", false);
    edit = pt::OpenMenuBarPopup(raw->GetSafeHwnd(), 1);
    EXPECT_FALSE(enabled(edit, ID_REVIEW_DELETE)) << "a protected file";
    // The lock item's text follows the file's protection: 2137 while it is protected, 2117 once it
    // is writable again.
    EXPECT_EQ(find(edit, ID_REVIEW_LOCK).text, Text(2137));
    SetWritable(folder.Path() / "a.kvr", true);
    edit = pt::OpenMenuBarPopup(raw->GetSafeHwnd(), 1);
    EXPECT_EQ(find(edit, ID_REVIEW_LOCK).text, Text(2117));
    fs::remove(folder.Path() / "a.kvr");
    edit = pt::OpenMenuBarPopup(raw->GetSafeHwnd(), 1);
    EXPECT_FALSE(enabled(edit, ID_REVIEW_DELETE)) << "a missing file";

    CReviewFrame* jpeg = OpenReady("c.jpg");
    // Index 3 is the settings popup. Choosing the warnings item turns the view's clipping warning
    // on, and the item's text changes from 2129 to 2130.
    const pt::ShownMenu settings = pt::OpenMenuBarPopup(jpeg->GetSafeHwnd(), 3);
    EXPECT_EQ(find(settings, ID_REVIEW_AS_SHOT).text, Text(2138));
    EXPECT_EQ(find(settings, ID_REVIEW_WARNINGS).text, Text(2129));
    pt::OpenMenuBarPopup(jpeg->GetSafeHwnd(), 3, ID_REVIEW_WARNINGS);
    EXPECT_TRUE(jpeg->GetView()->IsClipWarningOn());
    EXPECT_EQ(find(pt::OpenMenuBarPopup(jpeg->GetSafeHwnd(), 3), ID_REVIEW_WARNINGS).text, Text(2130));
}

} // namespace
