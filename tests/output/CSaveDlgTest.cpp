// The save dialog in its three modes: its layout and captions for a browser
// selection, for a review image (raw or not) and for the extraction, the job
// OK builds from the controls and the settings it keeps, and the refusals of
// OK (no folder, a folder that cannot be written, told with the reason; a bad
// file name).

#include "output/CSaveDlg.h"
#include "platform/testing/Headless.h"
#include "shell/app/AppOutputServices.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/dialogs/DialogTestSupport.h"

#include "foundation/FPath.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/CSaveJob.h"
#include "shell/facade/CTLM_ThumbnailData.h"
#include "support/TestSupport.h"
#include "toolkit/pictures/PictureFileTypes.h"

#include <filesystem>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// While it lives, this thread cannot override file permissions (root's right
// to write into any folder is set aside), so a locked folder stops it as it
// stops a user. A process without that right is not changed.
class WithoutOverridingPermissions {
public:
    // capget fills m_Saved with the thread's current sets. The version-3 header takes two data
    // words: capabilities 0 to 31 in the first and 32 to 63 in the second.
    WithoutOverridingPermissions()
    {
        ::syscall(SYS_capget, &m_Header, m_Saved);
        __user_cap_data_struct lowered[2] = {m_Saved[0], m_Saved[1]};
        // Both capabilities are numbered below 32, so they are cleared from the first word's
        // effective set only. The permitted set is left as it was, which lets the destructor raise
        // them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_Header, lowered);
    }
    // Restores the saved sets, so later code on this thread runs with the rights it had before.
    ~WithoutOverridingPermissions() { ::syscall(SYS_capset, &m_Header, m_Saved); }
    // Copies are deleted because each copy would restore the saved sets once more when destroyed.
    WithoutOverridingPermissions(const WithoutOverridingPermissions&) = delete;
    WithoutOverridingPermissions& operator=(const WithoutOverridingPermissions&) = delete;

private:
    // A pid of 0 in the header means the calling thread.
    __user_cap_header_struct m_Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_Saved[2] = {};
};

class SaveDlgTest : public DialogTest {
protected:
    // Adds an item to the fixture's list with a 2 MB file size, so the captions' sizes are
    // multiples of 2.0 MB. Its path is the temporary folder plus the name, and no file is created
    // here.
    CTLM_ThumbnailData* Item(const std::string& name, int fileType, int width, int height, bool selected = false)
    {
        auto* item = new CTLM_ThumbnailData;
        item->m_Path = Native(dir.Path() / name);
        item->m_FileName = PathFromNative(name);
        item->m_FileType = fileType;
        item->m_Width = width;
        item->m_Height = height;
        item->m_bSelected = selected ? 1 : 0;
        item->m_FileSize = 2 * 1048576;
        list.Add(item);
        return item;
    }
    static FString Native(const fs::path& path) { return PathFromNative(path.string()); }
    CAppSettings& Settings() { return *m_App.GetSettings(); }
    // Points the destination at the folder (the edit is read-only to the user).
    static void SetFolder(HWND hwnd, const FString& folder)
    {
        SetWindowTextW(Item(hwnd, CSaveDlg::kFolderId), folder.GetText());
    }
    static int Selection(HWND hwnd, int comboId)
    {
        return dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(Item(hwnd, comboId)))->GetCurSel();
    }
    static CComboBoxBase* Combo(HWND hwnd, int id)
    {
        return dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(Item(hwnd, id)));
    }
    static bool Checked(HWND hwnd, int id)
    {
        return dynamic_cast<CCheckBox*>(CWnd::FromHandle(Item(hwnd, id)))->GetCheck() != 0;
    }
    static bool Enabled(HWND hwnd, int id) { return IsWindowEnabled(Item(hwnd, id)) != FALSE; }
    // This static member sits beside the thumbnail-adding Item, which would otherwise hide the
    // free function inside the fixture. The :: prefix reaches the free one.
    static HWND Item(HWND hwnd, int id) { return ::Item(hwnd, id); }

    TempDir dir;
    CET_ThumbnailDataManager list;
};

TEST_F(SaveDlgTest, SelectionModePreselectsTheMarkedOrSelectedSourceAndBuildsTheJob)
{
    // Only the two .kvr items count: All shows 2 files, and Selected shows 1, leaving out the
    // selected c.jpg.
    Item("a.kvr", ETFILETYPE_KVR, 480, 360);
    Item("b.kvr", ETFILETYPE_KVR, 480, 360, true);
    Item("c.jpg", ETFILETYPE_JPEG, 480, 360, true);
    Settings().m_nSaveSettingRB = 1;
    Settings().m_nSaveFileFormat = 2;
    Settings().m_nSaveJPEG = 6;
    Settings().m_nSaveColorSpace = 4;
    Settings().m_nSavePlace = 0;
    CSaveDlg dialog(nullptr, ApplicationOutputServices());
    // The second argument picks the mode. 1 gives the selection dialog, titled with text 5042, and
    // 0 gives the extraction, titled with 5043.
    dialog.SetThumbnailList(&list, 1);
    pt::OnNextModal([&](HWND hwnd) {
        EXPECT_EQ(ClientSize(hwnd), CSize(447, 494));
        EXPECT_EQ(WindowText(hwnd), Text(5042));
        EXPECT_TRUE(Checked(hwnd, 1106)) << "the selected source";
        EXPECT_FALSE(Enabled(hwnd, 1058)) << "no marked raw file";
        EXPECT_EQ(Caption(hwnd, 1057), u"All (2 files, 4.0 MB)");
        EXPECT_EQ(Caption(hwnd, 1106), u"Selected (1 file, 2.0 MB)");
        // 480 x 360 x 3 is 518400 bytes, about 0.49 MB, which is shown as 0.5 MB.
        EXPECT_EQ(Caption(hwnd, CSaveDlg::kSizeValueId), u"0.5 MB (480 x 360 x 3)");
        EXPECT_TRUE(Checked(hwnd, 1151)) << "automatic, as stored";
        // Format setting 2 is shown as the TIFF entry, and that entry hides the quality control.
        EXPECT_EQ(Selection(hwnd, CSaveDlg::kFileFormatId), 2);
        EXPECT_FALSE(Shown(hwnd, CSaveDlg::kQualityId)) << "a TIFF format hides the JPEG quality";
        EXPECT_EQ(Combo(hwnd, CSaveDlg::kColorSpaceId)->GetText(), Text(5045));
        EXPECT_EQ(WindowText(Item(hwnd, CSaveDlg::kFolderId)), std::u16string(Native(dir.Path()).View()));
        EXPECT_FALSE(Shown(hwnd, CSaveDlg::kFileNameId));
        const struct {
            int id;
            CRect rect;
        } places[] = {{1116, {20, 2, 400, 17}},     {1143, {13, 24, 434, 115}},      {1106, {22, 69, 400, 84}},
                      {1155, {127, 197, 290, 215}}, {1139, {212, 359, 351, 374}},    {1141, {108, 422, 421, 440}},
                      {IDOK, {108, 460, 216, 483}}, {IDCANCEL, {239, 460, 347, 483}}};
        for (const auto& place : places)
            EXPECT_EQ(PlaceOf(hwnd, place.id), place.rect) << place.id;
        Render(hwnd, "SaveDlgSelection.png");
        // Choosing All makes both .kvr files the inputs. Each output joins the folder, the name
        // and .tif.
        ClickItem(hwnd, 1057); // all raw files
        ClickItem(hwnd, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    CSaveJob job;
    dialog.GetSaveJob(&job);
    EXPECT_EQ(job.m_nSettingMode, 2);
    EXPECT_EQ(job.m_nFileType, 2);
    EXPECT_EQ(job.m_nColorSpace, 4);
    EXPECT_EQ(job.m_nJpegQuality, 6);
    EXPECT_EQ(job.m_nJpegQualityPercent, 78);
    EXPECT_EQ(job.m_aInputs, (std::vector<FString>{Native(dir.Path() / "a.kvr"), Native(dir.Path() / "b.kvr")}));
    EXPECT_EQ(job.m_aOutputs, (std::vector<FString>{Native(dir.Path() / "a.tif"), Native(dir.Path() / "b.tif")}));
    EXPECT_EQ(Settings().m_strSaveLastDirPath, Native(dir.Path()));
    // The stored radio setting stays 1, even though the job carries a setting mode of 2.
    EXPECT_EQ(Settings().m_nSaveSettingRB, 1);
}

TEST_F(SaveDlgTest, ReviewModeForAJpegOffersTwoFormatsAndFixesTheExtension)
{
    CTLM_ThumbnailData* image = Item("x.JPG", ETFILETYPE_JPEG, 600, 400);
    Settings().m_nSaveFileFormat = 2;
    Settings().m_nSaveOutputImagesize = 2;
    CSaveDlg dialog(nullptr, ApplicationOutputServices());
    dialog.SetReviewImage(image, 1, nullptr, 0);
    pt::OnNextModal([&](HWND hwnd) {
        EXPECT_EQ(ClientSize(hwnd), CSize(447, 367));
        EXPECT_EQ(Combo(hwnd, CSaveDlg::kFileFormatId)->GetCount(), 2);
        // A JPEG's review lists only two formats, so stored format 2 maps to entry 1, TIFF, and
        // the name becomes x.tif.
        EXPECT_EQ(Selection(hwnd, CSaveDlg::kFileFormatId), 1) << "16 bits becomes TIFF";
        EXPECT_FALSE(Enabled(hwnd, CSaveDlg::kOutputSizeId));
        EXPECT_FALSE(Enabled(hwnd, CSaveDlg::kColorSpaceId));
        EXPECT_EQ(Selection(hwnd, CSaveDlg::kOutputSizeId), 0);
        EXPECT_FALSE(Shown(hwnd, 1117)) << "no settings section";
        EXPECT_EQ(Caption(hwnd, CSaveDlg::kFileNameValueId), u"x.JPG");
        // 600 x 400 x 3 is 720000 bytes, about 0.69 MB, which is shown as 0.7 MB, and the caption
        // omits the x 3.
        EXPECT_EQ(Caption(hwnd, CSaveDlg::kSizeValueId), u"0.7 MB (600 x 400)");
        EXPECT_EQ(WindowText(Item(hwnd, CSaveDlg::kFileNameId)), u"x.tif");
        EXPECT_EQ(PlaceOf(hwnd, CSaveDlg::kFileNameId), CRect(108, 287, 421, 305));
        Render(hwnd, "SaveDlgReviewJpeg.png");
        ClickItem(hwnd, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    CSaveJob job;
    dialog.GetSaveJob(&job);
    EXPECT_EQ(job.m_nSettingMode, 1);
    EXPECT_EQ(job.m_nFileType, 1);
    EXPECT_EQ(job.m_nSizeMode, 0);
    EXPECT_EQ(job.m_aInputs, std::vector<FString>{image->m_Path});
    EXPECT_EQ(job.m_aOutputs, std::vector<FString>{Native(dir.Path() / "x.tif")});
    // The stored output size stays 2, even though the control showed entry 0.
    EXPECT_EQ(Settings().m_nSaveOutputImagesize, 2) << "not stored for a picture that is not raw";
}

// The question about saving over the review image's own JPEG file comes for
// that file only: a name that differs in case names another file here. A
// question answered Cancel leaves the dialog open.
TEST_F(SaveDlgTest, ReviewModeAsksAboutTheImagesOwnJpegFileOnlyForItsExactName)
{
    CTLM_ThumbnailData* image = Item("x.JPG", ETFILETYPE_JPEG, 600, 400);
    Settings().m_nJPEGAlert = 1;
    // x.jpg differs from the image's x.JPG only in case and asks nothing, as does y.JPG. Only the
    // exact name brings the question.
    const struct {
        const char16_t* name;
        bool asked;
    } cases[] = {{u"x.jpg", false}, {u"y.JPG", false}, {u"x.JPG", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::Utf8FromWide(FString(c.name)));
        Settings().m_nSaveFileFormat = 0;
        CSaveDlg dialog(nullptr, ApplicationOutputServices());
        dialog.SetReviewImage(image, 1, nullptr, 0);
        bool asked = false, endedByOK = false;
        pt::OnNextModal([&](HWND hwnd) {
            SetWindowTextW(Item(hwnd, CSaveDlg::kFileNameId), c.name);
            if (c.asked) {
                // This script is registered only where the question is expected. Answering Cancel
                // keeps the save dialog open.
                pt::OnNextModal([&](HWND question) {
                    asked = true;
                    ClickItem(question, IDCANCEL);
                });
            }
            ClickItem(hwnd, IDOK);
            // ModalEnded tells whether OK closed the dialog. If it did not, Cancel closes it so
            // that DoModal returns.
            endedByOK = pt::ModalEnded(hwnd);
            if (!endedByOK)
                ClickItem(hwnd, IDCANCEL);
        });
        dialog.DoModal();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(endedByOK, !c.asked);
        // No script may be left waiting, which means the expected question was shown and none was
        // registered in vain.
        EXPECT_EQ(pt::PendingModalScripts(), 0u);
    }
}

TEST_F(SaveDlgTest, OKStaysWithoutAUsableFolderOrNameAndSaysWhyAFolderCannotBeUsed)
{
    CTLM_ThumbnailData* image = Item("r.kvr", ETFILETYPE_KVR, 480, 360);
    fs::create_directories(dir.Path() / "locked");
    // The folder keeps read and search rights but loses write, so a file cannot be made inside
    // once the thread cannot override permissions.
    fs::permissions(dir.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    WriteFileBytes(dir.Path() / "plain", "a file");
    const WithoutOverridingPermissions asAUser; // root would write into the locked folder
    CSaveDlg dialog(nullptr, ApplicationOutputServices());
    // The last argument 1, together with a raw .kvr, gives the 450-high layout with the settings
    // line shown.
    dialog.SetReviewImage(image, 1, nullptr, 1);
    pt::OnNextModal([&](HWND hwnd) {
        EXPECT_EQ(ClientSize(hwnd), CSize(447, 450));
        EXPECT_TRUE(Shown(hwnd, CSaveDlg::kSettingsLineId));
        EXPECT_EQ(Caption(hwnd, CSaveDlg::kSettingsLineId), Text(5015) + u" " + Text(5407));
        struct Refusal {
            FString folder;
            std::u16string name;
            std::u16string reason; // the message's reason; empty: a bad name, no message
        };
        // An empty or missing folder, a plain file and the locked folder each produce a message
        // naming the folder and the system's reason. An empty name, or one containing a slash, is
        // refused without a message.
        const Refusal refused[] = {
            {FString(), u"r.jpg", u"No such file or directory"},
            {Native(dir.Path() / "missing"), u"r.jpg", u"No such file or directory"},
            {Native(dir.Path() / "plain"), u"r.jpg", u"Not a directory"},
            {Native(dir.Path() / "locked"), u"r.jpg", u"Permission denied"},
            {Native(dir.Path()), u"", u""},
            {Native(dir.Path()), u"sub/r.jpg", u""},
        };
        for (const Refusal& r : refused) {
            SCOPED_TRACE(std::string(r.folder.GetAscii()) + " " + FString(r.name).GetAscii());
            SetFolder(hwnd, r.folder);
            SetWindowTextW(Item(hwnd, CSaveDlg::kFileNameId), r.name.c_str());
            std::u16string told;
            if (!r.reason.empty()) {
                pt::OnNextModal([&told](HWND box) {
                    told = Caption(box, CMessageDlg::kFirstLineId) + u" | " + Caption(box, CMessageDlg::kSecondLineId);
                    ClickItem(box, IDOK);
                });
            }
            // OnOK is called directly, so a refusal returns with the dialog still visible and the
            // loop goes on to the next case.
            dialog.OnOK();
            EXPECT_TRUE(IsWindowVisible(hwnd));
            if (r.reason.empty())
                continue;
            // The second line is the folder, a colon and the reason; the plain file, for example,
            // ends in "Not a directory".
            EXPECT_EQ(told, Text(9019) + u" | " + std::u16string(r.folder.View()) + u": " + r.reason);
        }
        ClickItem(hwnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Gives the owner full rights on the locked folder again once the dialog has closed.
    fs::permissions(dir.Path() / "locked", fs::perms::owner_all);
}

TEST_F(SaveDlgTest, ExtractModeLaysOutTheSourcesAndFolderOnly)
{
    Item("a.kvr", ETFILETYPE_KVR, 480, 360);
    Item("b.kvr", ETFILETYPE_KVR, 640, 480);
    // Place 1 with a stored last folder: OK succeeds without SetFolder, and the outputs land in
    // that folder.
    Settings().m_nSavePlace = 1;
    Settings().m_strSaveLastDirPath = Native(dir.Path());
    CSaveDlg dialog(nullptr, ApplicationOutputServices());
    dialog.SetThumbnailList(&list, 0);
    pt::OnNextModal([&](HWND hwnd) {
        EXPECT_EQ(ClientSize(hwnd), CSize(447, 229));
        EXPECT_EQ(WindowText(hwnd), Text(5043));
        EXPECT_TRUE(Checked(hwnd, 1057));
        EXPECT_EQ(Caption(hwnd, CSaveDlg::kSizeValueId), Text(5034));
        // Extraction hides all of these controls, so the 229-high layout keeps only the sources
        // and the folder.
        for (int hidden : {1117, 1118, 1144, 1145, 1137, 1139, 1142})
            EXPECT_FALSE(Shown(hwnd, hidden)) << hidden;
        EXPECT_EQ(PlaceOf(hwnd, IDOK), CRect(108, 196, 216, 219));
        Render(hwnd, "SaveDlgExtract.png");
        ClickItem(hwnd, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    CSaveJob job;
    // Preset to 1: in this mode GetSaveJob leaves the file type as the caller set it, and the
    // outputs come out as .jpg.
    job.m_nFileType = 1;
    dialog.GetSaveJob(&job);
    EXPECT_EQ(job.m_nFileType, 1) << "kept from the caller's record";
    EXPECT_EQ(job.m_aOutputs, (std::vector<FString>{Native(dir.Path() / "a.jpg"), Native(dir.Path() / "b.jpg")}));
}

} // namespace
