// The preferences dialog: what its controls show for the settings it opens
// with, what OK stores (an unknown colour space or save place is stored back
// as 0), that Cancel stores nothing, the radio groups staying exclusive, the
// chosen-program button and its file dialog, and the refusal of a chosen
// movie program that cannot be run.

#include "output/COutputDialogs.h"
#include "output/CPreferenceDlg.h"
#include "platform/testing/CommonDialogs.h"
#include "platform/testing/Headless.h"
#include "shell/app/AppOutputServices.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/dialogs/DialogTestSupport.h"

#include "foundation/FPath.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <optional>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Mirrors the six settings the dialog reads and writes. The defaulted == lets a whole record be
// compared in a single EXPECT_EQ.
struct Preferences {
    int splash, jpegAlert, animationApp;
    std::u16string selAppName;
    int colorSpace, savePlace;
    bool operator==(const Preferences&) const = default;
};

// gtest finds this overload by name and uses it to print a Preferences in failure messages, with
// the program path converted to UTF-8.
void PrintTo(const Preferences& p, std::ostream* os)
{
    *os << "{" << p.splash << ", " << p.jpegAlert << ", " << p.animationApp << ", \""
        << testsupport::Utf8FromWide(FString(p.selAppName)) << "\", " << p.colorSpace << ", " << p.savePlace << "}";
}

bool Checked(HWND dialog, int id)
{
    // BM_GETCHECK returns 0 for unchecked and a nonzero state otherwise, so any nonzero value
    // counts as on.
    return SendMessageW(Item(dialog, id), BM_GETCHECK, 0, 0) != 0;
}
bool Enabled(HWND dialog, int id)
{
    return IsWindowEnabled(Item(dialog, id)) != FALSE;
}
// The colour-space button that is on (0-4), -1 for none, -2 for several.
int CheckedColorSpace(HWND dialog)
{
    // For example, if buttons 1 and 3 are both on, the first hit sets on to 1 and the second turns
    // it into -2. A further hit leaves -2, because only -1 takes an index.
    int on = -1;
    for (int i = 0; i < 5; ++i) {
        if (Checked(dialog, CPreferenceDlg::kColorSpaceIds[i]))
            on = on == -1 ? i : -2;
    }
    return on;
}

class PreferenceDlgTest : public DialogTest {
protected:
    // Builds an XDG layout inside the temporary folder. globs2 maps *.avi to video/x-msvideo, and
    // mimeapps.list names player.desktop as that type's default. That file's Exec line supplies
    // the name filmplayer, which the system-player caption shows.
    PreferenceDlgTest()
    {
        // What opens ".avi" files: the desktop's player, found through the test's own databases.
        Write("data/mime/globs2", "50:video/x-msvideo:*.avi\n");
        Write("data/applications/player.desktop", "[Desktop Entry]\nExec=/opt/films/bin/filmplayer %f\n");
        Write("config/mimeapps.list", "[Default Applications]\nvideo/x-msvideo=player.desktop\n");
        // The shell script, with owner read, write and execute rights, is the program that may be
        // chosen. notes.txt has no execute right and is one that must be refused.
        Write("bin/player", "#!/bin/sh\n");
        std::filesystem::permissions(dir.Path() / "bin/player", std::filesystem::perms::owner_all);
        Write("bin/notes.txt", "not a program\n");
    }
    ~PreferenceDlgTest() override { pt::CancelDialogs(); }

    void Write(const std::string& name, const std::string& text)
    {
        // Parent folders are created first, since names such as data/mime/globs2 sit in folders
        // that do not exist yet.
        std::filesystem::create_directories((dir.Path() / name).parent_path());
        WriteFileBytes(dir.Path() / name, text);
    }
    std::u16string Path(const std::string& below) const
    {
        return std::u16string(PathFromNative((dir.Path() / below).string()).View());
    }

    // Writes straight into the application's settings, which are what the dialog opens with.
    void Store(const Preferences& p)
    {
        CAppSettings& s = *m_App.GetSettings();
        s.m_nSplash = p.splash;
        s.m_nJPEGAlert = p.jpegAlert;
        s.m_nAnimationApp = p.animationApp;
        s.m_strSelAppName = FString(p.selAppName);
        s.m_nKVRColorSpace = p.colorSpace;
        s.m_nSavePlace = p.savePlace;
    }
    Preferences Stored() const
    {
        // The const_cast is needed because GetSettings is called on a non-const application. The
        // settings are only read here.
        CAppSettings& s = *const_cast<CLumitraApp&>(m_App).GetSettings();
        return {s.m_nSplash,        s.m_nJPEGAlert, s.m_nAnimationApp, std::u16string(s.m_strSelAppName.View()),
                s.m_nKVRColorSpace, s.m_nSavePlace};
    }

    TempDir dir;
    // These members are declared after dir, so dir is already constructed when their initialisers
    // call dir.Str(). The etc and system folders are never created, so only the fixture's own
    // files take part in the lookup.
    ScopedEnv config{"XDG_CONFIG_HOME", dir.Str() + "/config"};
    ScopedEnv configDirs{"XDG_CONFIG_DIRS", dir.Str() + "/etc"};
    ScopedEnv data{"XDG_DATA_HOME", dir.Str() + "/data"};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", dir.Str() + "/system"};
};

TEST_F(PreferenceDlgTest, ControlsShowTheSettingsAndOKStoresThemBack)
{
    const std::u16string player = Path("bin/player");
    // In "values out of range", splash 5 and alert -1 show checked and are stored as 1, and
    // animation 2 checks neither player and stores 0. Colour 7 and place 9 check nothing and store
    // 0. "A chosen player without a path" shows the system player and stores it as 0.
    struct Case {
        const char* what;
        Preferences opened;
        // Shown: splash, JPEG alert, system player, chosen player, path editable, colour space.
        bool splash, jpegAlert, systemPlayer, chosenPlayer, pathEditable;
        int colorSpace;
        bool lastSavePlace;
        Preferences stored;
    } cases[] = {
        // clang-format off
        {"defaults", {1, 1, 0, u"", 0, 0}, true, true, true, false, false, 0, false, {1, 1, 0, u"", 0, 0}},
        {"everything else", {0, 0, 1, player, 4, 1}, false, false, false, true, true, 4, true, {0, 0, 1, player, 4, 1}},
        {"Apple RGB is the third button", {1, 0, 0, player, 2, 0}, true, false, true, false, false, 2, false,
         {1, 0, 0, player, 2, 0}},
        {"a chosen player without a path", {1, 1, 1, u"", 3, 0}, true, true, true, false, false, 3, false,
         {1, 1, 0, u"", 3, 0}},
        {"values out of range", {5, -1, 2, player, 7, 9}, true, true, false, false, false, -1, false,
         {1, 1, 0, player, 0, 0}},
        // clang-format on
    };
    // Each case stores its settings, opens a fresh dialog, checks its controls from the scripted
    // modal, presses OK and compares what was stored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.opened);
        CPreferenceDlg dialog(nullptr, ApplicationOutputServices());
        // The script is registered before DoModal, which runs it once the dialog is up, so every
        // check inside it sees the live dialog.
        pt::OnNextModal([&](HWND hwnd) {
            EXPECT_EQ(Checked(hwnd, CPreferenceDlg::kSplashId), c.splash);
            EXPECT_EQ(Checked(hwnd, CPreferenceDlg::kJPEGAlertId), c.jpegAlert);
            EXPECT_EQ(Checked(hwnd, CPreferenceDlg::kSystemPlayerId), c.systemPlayer);
            EXPECT_EQ(Checked(hwnd, CPreferenceDlg::kChosenPlayerId), c.chosenPlayer);
            EXPECT_EQ(Enabled(hwnd, CPreferenceDlg::kPlayerPathId), c.pathEditable);
            EXPECT_EQ(Enabled(hwnd, CPreferenceDlg::kBrowseId), c.pathEditable);
            EXPECT_EQ(WindowText(Item(hwnd, CPreferenceDlg::kPlayerPathId)), c.opened.selAppName);
            EXPECT_EQ(CheckedColorSpace(hwnd), c.colorSpace);
            // The first save-place button follows savePlace == 0. The second uses lastSavePlace,
            // because a place of 9 leaves both buttons off.
            EXPECT_EQ(Checked(hwnd, CPreferenceDlg::kSavePlaceIds[0]), c.opened.savePlace == 0);
            EXPECT_EQ(Checked(hwnd, CPreferenceDlg::kSavePlaceIds[1]), c.lastSavePlace);
            ClickItem(hwnd, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(Stored(), c.stored);
    }
}

TEST_F(PreferenceDlgTest, LayoutCaptionsAndTheDefaultPlayersName)
{
    Store({1, 0, 1, Path("bin/player"), 3, 1});
    CPreferenceDlg dialog(nullptr, ApplicationOutputServices());
    pt::OnNextModal([this](HWND hwnd) {
        // The client size and each control's rectangle are fixed expectations. A text id of 0
        // marks controls whose caption is not checked.
        EXPECT_EQ(ClientSize(hwnd), CSize(447, 460));
        EXPECT_EQ(WindowText(hwnd), Text(6200));
        // filmplayer is the file name of the Exec program from the fixture's player.desktop, added
        // in brackets after the caption text.
        EXPECT_EQ(Caption(hwnd, CPreferenceDlg::kSystemPlayerId), Text(6205) + u" (filmplayer)");
        const struct {
            int id;
            CRect rect;
            int text; // 0: not checked here
        } controls[] = {{1198, {20, 5, 400, 20}, 6201},        {1143, {13, 24, 434, 69}, 0},
                        {1051, {22, 29, 400, 44}, 6202},       {1199, {22, 49, 400, 64}, 6203},
                        {1212, {13, 78, 434, 79}, 0},          {1200, {20, 88, 400, 103}, 6204},
                        {1144, {13, 108, 434, 180}, 0},        {1176, {22, 112, 400, 127}, 0},
                        {1201, {22, 132, 400, 147}, 6206},     {1202, {22, 152, 100, 175}, 6207},
                        {1141, {108, 152, 421, 170}, 0},       {1213, {13, 189, 434, 190}, 0},
                        {1203, {20, 199, 400, 214}, 6208},     {1145, {13, 219, 434, 323}, 0},
                        {1204, {22, 223, 400, 238}, 6209},     {1205, {22, 243, 400, 258}, 6210},
                        {1207, {22, 263, 400, 278}, 6212},     {1206, {22, 283, 400, 298}, 6211},
                        {1230, {22, 303, 400, 318}, 6219},     {1214, {13, 332, 434, 333}, 0},
                        {1208, {20, 342, 400, 357}, 6213},     {1146, {13, 362, 434, 406}, 0},
                        {1209, {22, 366, 400, 381}, 6214},     {1210, {22, 386, 400, 401}, 6215},
                        {1215, {13, 415, 434, 416}, 0},        {IDOK, {108, 427, 216, 450}, 6216},
                        {IDCANCEL, {239, 427, 347, 450}, 6217}};
        for (const auto& control : controls) {
            EXPECT_EQ(PlaceOf(hwnd, control.id), control.rect) << control.id;
            if (control.text) {
                EXPECT_EQ(Caption(hwnd, control.id), Text(control.text)) << control.id;
            }
        }
        Render(hwnd, "PreferenceDlg.png");
        const pt::PixelImage shot = pt::GrabClient(hwnd);
        // (430, 50) lies inside box 1143 ({13, 24, 434, 69}) but right of its buttons, which end
        // at x 400. (398, 291) lies inside radio 1206, within box 1145. Both points must show the
        // same colour.
        EXPECT_EQ(pt::PixelAt(shot, 430, 50), RGB(100, 98, 99)) << "the first group box's fill";
        EXPECT_EQ(pt::PixelAt(shot, 398, 291), RGB(100, 98, 99)) << "a radio button's background";
        ClickItem(hwnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(PreferenceDlgTest, WhenNothingOpensMoviesTheCaptionNamesNoProgram)
{
    // Without mimeapps.list, the test's databases name no default program for video/x-msvideo.
    std::filesystem::remove(dir.Path() / "config/mimeapps.list");
    CPreferenceDlg dialog(nullptr, ApplicationOutputServices());
    pt::OnNextModal([this](HWND hwnd) {
        EXPECT_EQ(Caption(hwnd, CPreferenceDlg::kSystemPlayerId), Text(6205)) << "no empty brackets";
        ClickItem(hwnd, IDCANCEL);
    });
    dialog.DoModal();
}

TEST_F(PreferenceDlgTest, EachRadioGroupStaysExclusiveAndCancelStoresNothing)
{
    const Preferences before{1, 1, 0, u"", 0, 0};
    Store(before);
    CPreferenceDlg dialog(nullptr, ApplicationOutputServices());
    pt::OnNextModal([&](HWND hwnd) {
        // Clicking 4 twice checks that a button already on stays on. GetColorSpace is read while
        // the dialog is open, so it must follow each click.
        for (int space : {2, 4, 4, 1}) { // the button already on stays on when clicked again
            ClickItem(hwnd, CPreferenceDlg::kColorSpaceIds[space]);
            EXPECT_EQ(CheckedColorSpace(hwnd), space);
            EXPECT_EQ(dialog.GetColorSpace(), space);
        }
        // The save places get the same check: place 1 is clicked twice, and 1 - place names the
        // other button.
        for (int place : {1, 1, 0, 1}) {
            ClickItem(hwnd, CPreferenceDlg::kSavePlaceIds[place]);
            EXPECT_EQ(Checked(hwnd, CPreferenceDlg::kSavePlaceIds[place]), true);
            EXPECT_EQ(Checked(hwnd, CPreferenceDlg::kSavePlaceIds[1 - place]), false);
            EXPECT_EQ(dialog.GetSavePlace(), place);
        }
        ClickItem(hwnd, CPreferenceDlg::kSplashId);
        EXPECT_FALSE(Checked(hwnd, CPreferenceDlg::kSplashId));
        // The splash box and both radio groups were changed, yet after Cancel, Stored() must still
        // equal before.
        ClickItem(hwnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(Stored(), before);
}

TEST_F(PreferenceDlgTest, TheChosenPlayerButtonAsksForAProgramOnlyWithoutAPath)
{
    int asked = 0;
    std::optional<std::u16string> answer;
    // Every file dialog goes to this hook. It counts the call and checks the request, then answers
    // with answer's path or returns false, as a cancelled dialog, when answer is empty.
    pt::AnswerFileDialogs([&](platform::core::FileRequest& request) {
        ++asked;
        EXPECT_FALSE(request.save);
        EXPECT_EQ(request.title, Text(6218));
        using Filters = std::vector<std::pair<std::u16string, std::u16string>>;
        EXPECT_EQ(request.filters, (Filters{{Text(129), u"*"}, {Text(128), u"*.*"}}));
        EXPECT_EQ(request.filterIndex, 1);
        if (!answer)
            return false;
        request.path = *answer;
        return true;
    });
    Store({1, 1, 0, u"", 0, 0});
    CPreferenceDlg dialog(nullptr, ApplicationOutputServices());
    pt::OnNextModal([&](HWND hwnd) {
        // Cancelled with an empty path: back to the system's program.
        ClickItem(hwnd, CPreferenceDlg::kChosenPlayerId);
        // The click opened the file dialog because the path edit was empty. After the cancel, the
        // radio fell back and the path edit stays disabled.
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(Checked(hwnd, CPreferenceDlg::kSystemPlayerId));
        EXPECT_FALSE(Checked(hwnd, CPreferenceDlg::kChosenPlayerId));
        EXPECT_FALSE(Enabled(hwnd, CPreferenceDlg::kPlayerPathId));
        // Answered: the path is shown and the chosen program stays on.
        answer = Path("bin/player");
        ClickItem(hwnd, CPreferenceDlg::kChosenPlayerId);
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(WindowText(Item(hwnd, CPreferenceDlg::kPlayerPathId)), *answer);
        EXPECT_TRUE(Checked(hwnd, CPreferenceDlg::kChosenPlayerId));
        EXPECT_TRUE(Enabled(hwnd, CPreferenceDlg::kBrowseId));
        // With a path there, choosing the button again asks nothing.
        ClickItem(hwnd, CPreferenceDlg::kSystemPlayerId);
        ClickItem(hwnd, CPreferenceDlg::kChosenPlayerId);
        EXPECT_EQ(asked, 2);
        // Browsing and cancelling keeps the path.
        answer.reset();
        ClickItem(hwnd, CPreferenceDlg::kBrowseId);
        EXPECT_EQ(asked, 3);
        EXPECT_EQ(WindowText(Item(hwnd, CPreferenceDlg::kPlayerPathId)), Path("bin/player"));
        EXPECT_TRUE(Checked(hwnd, CPreferenceDlg::kChosenPlayerId));
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // OK stores animation 1 with the browsed path, while the colour space and save place keep
    // their stored 0.
    EXPECT_EQ(Stored(), (Preferences{1, 1, 1, Path("bin/player"), 0, 0}));
}

TEST_F(PreferenceDlgTest, AChosenPlayerThatCannotRunIsRefusedAndNothingIsStored)
{
    const Preferences before{1, 1, 1, Path("bin/player"), 0, 0};
    // Refused in turn: a file without execute rights, a folder, a missing file, a relative path
    // and a blank.
    const std::u16string refused[] = {Path("bin/notes.txt"), Path("bin"), Path("bin/gone"), u"bin/player", u" "};
    for (const std::u16string& path : refused) {
        SCOPED_TRACE(testsupport::Utf8FromWide(FString(path)));
        Store(before);
        CPreferenceDlg dialog(nullptr, ApplicationOutputServices());
        std::u16string message;
        pt::OnNextModal([&](HWND hwnd) {
            TypeInto(hwnd, CPreferenceDlg::kPlayerPathId, path);
            // The message box's script is registered before OK is clicked, so it is in place when
            // OK opens the box and records its first line.
            pt::OnNextModal([&](HWND box) {
                message = Caption(box, CMessageDlg::kFirstLineId);
                ClickItem(box, IDOK);
            });
            ClickItem(hwnd, IDOK);
            // The refusal keeps the dialog open, so Cancel ends it and DoModal returns IDCANCEL.
            EXPECT_TRUE(IsWindowVisible(hwnd)) << "the dialog stays open";
            ClickItem(hwnd, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(message, Text(6220));
        EXPECT_EQ(Stored(), before);
    }
    // With the system's program the path is kept as typed.
    CPreferenceDlg dialog(nullptr, ApplicationOutputServices());
    pt::OnNextModal([&](HWND hwnd) {
        TypeInto(hwnd, CPreferenceDlg::kPlayerPathId, u"some notes");
        // With the system player chosen, the path is not checked, so a string that names no
        // program is stored as typed.
        ClickItem(hwnd, CPreferenceDlg::kSystemPlayerId);
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Stored(), (Preferences{1, 1, 0, u"some notes", 0, 0}));
}

TEST_F(PreferenceDlgTest, TheMainFramesCommandRunsTheDialog)
{
    COutputDialogs dialogs(ApplicationOutputServices());
    // Has must report the preferences dialog before RunPreferences opens it. The script recognises
    // the dialog by its title, text 6200.
    EXPECT_TRUE(dialogs.Has(OutputDialog::Preferences));
    bool ran = false;
    pt::OnNextModal([&](HWND hwnd) {
        ran = WindowText(hwnd) == Text(6200);
        ClickItem(hwnd, IDCANCEL);
    });
    dialogs.RunPreferences();
    EXPECT_TRUE(ran);
}

} // namespace
