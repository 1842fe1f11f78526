// The saved-setting dialog: its look in both modes, when OK may be pressed
// (a table of what the person does and whether OK is enabled after each
// step), and the name it hands back.

#include "platform/testing/Headless.h"
#include "review/controls/CKVRSettingDlg.h"
#include "shell/dialogs/DialogTestSupport.h"

#include "platform/win/WinControls.h"

#include <functional>
#include <vector>

namespace {

// The three names each dialog gets before it opens; the tests click rows 0 to 2 of this list and
// expect the list box to hold exactly three entries.
const std::vector<std::u16string> kNames = {u"Portrait", u"Evening light", u"Studio"};

bool OKEnabled(HWND dialog)
{
    // IsWindowEnabled gives a BOOL, and comparing it with FALSE turns any nonzero value into true,
    // so the result can be matched against the bool in the case tables.
    return IsWindowEnabled(Item(dialog, IDOK)) != FALSE;
}

// A click on a row of the names list, as the person selects it.
void ClickRow(HWND dialog, int row)
{
    // The list box is asked for the row's own rectangle, and the click goes to its centre, so the
    // click lands on the row whatever the item height is.
    HWND list = Item(dialog, CKVRSettingDlg::kListId);
    RECT item{};
    // LB_ERR means the row does not exist; the assertion then ends only this helper, and the
    // failure is still recorded for the test.
    ASSERT_NE(SendMessageW(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&item)), LB_ERR);
    pt::Click(list, {(item.left + item.right) / 2, (item.top + item.bottom) / 2});
    // The pump lets the dialog handle the selection, such as filling the edit and enabling OK,
    // before the caller checks anything.
    pt::Pump();
}

void SetName(HWND dialog, const std::u16string& text)
{
    // The text is set directly, not typed key by key, so each step of the tables is one whole
    // name; the pump lets the dialog react to the change before OK is checked.
    SetWindowTextW(Item(dialog, CKVRSettingDlg::kNameEditId), text.c_str());
    pt::Pump();
}

void ClickButton(HWND dialog, int id)
{
    ClickItem(dialog, id);
    pt::Pump();
}

// The dialog tests use DialogTest as it is, with no setup of their own.
class SettingDlg : public DialogTest {};

} // namespace

TEST_F(SettingDlg, EachModeShowsItsControlsAtTheirPlaces)
{
    struct Case {
        int mode;
        int titleId;
        CRect list;
        bool nameShown;
    };
    // Both modes share the size, the title row and the button places; only the list's bottom and
    // the name controls differ. In name mode the list ends at 190, 50 pixels above its pick-mode
    // bottom of 240, and the name edit and its label are shown.
    for (const Case& c : {Case{CKVRSettingDlg::kNameMode, 4500, {10, 30, 310, 190}, true},
                          Case{CKVRSettingDlg::kPickMode, 4501, {10, 30, 310, 240}, false}}) {
        SCOPED_TRACE(c.mode);
        CKVRSettingDlg dialog(c.mode);
        dialog.SetNameList(kNames);
        // The callback runs once the modal dialog is up, and it must close the dialog itself, here
        // with Cancel, because DoModal returns only after that.
        pt::OnNextModal([&](HWND hwnd) {
            EXPECT_EQ(ClientSize(hwnd), CSize(320, 283));
            EXPECT_EQ(WindowText(hwnd), Text(c.titleId));
            EXPECT_EQ(PlaceOf(hwnd, CKVRSettingDlg::kListLabelId), CRect(10, 10, 310, 25));
            EXPECT_EQ(PlaceOf(hwnd, CKVRSettingDlg::kListId), c.list);
            EXPECT_EQ(PlaceOf(hwnd, IDOK), CRect(50, 250, 155, 273));
            EXPECT_EQ(PlaceOf(hwnd, IDCANCEL), CRect(170, 250, 275, 273));
            EXPECT_EQ(Shown(hwnd, CKVRSettingDlg::kNameEditId), c.nameShown);
            EXPECT_EQ(Shown(hwnd, CKVRSettingDlg::kNameLabelId), c.nameShown);
            EXPECT_EQ(SendMessageW(Item(hwnd, CKVRSettingDlg::kListId), LB_GETCOUNT, 0, 0), 3);
            // OK starts disabled in both modes, because nothing has been picked or typed yet.
            EXPECT_FALSE(OKEnabled(hwnd));
            Render(hwnd, c.mode == CKVRSettingDlg::kNameMode ? "SettingDlgNameMode.png" : "SettingDlgPickMode.png");
            ClickButton(hwnd, IDCANCEL);
        });
        // Cancel makes DoModal return IDCANCEL and hands back no name.
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(dialog.GetSettingName().empty());
    }
}

TEST_F(SettingDlg, OKIsEnabledOnlyForANameThatMayBeAccepted)
{
    struct Step {
        std::function<void(HWND)> act;
        bool okEnabled;
    };
    struct Case {
        const char* what;
        int mode;
        std::vector<Step> steps;
    };
    const std::u16string userSetting = Text(CKVRSettingDlg::kUserSettingTextId);
    // A non-empty user-setting name keeps the second case meaningful, because a case that typed an
    // empty name would also find OK disabled.
    ASSERT_FALSE(userSetting.empty());
    // In the second case the user setting's name keeps OK disabled, a pick enables it, and typing
    // that name again disables it once more, so a pick never leaves OK enabled for a name that is
    // refused. In pick mode only a pick enables OK, and typed text does not.
    const std::vector<Case> cases = {
        {"name mode: a typed name",
         CKVRSettingDlg::kNameMode,
         {{[](HWND d) { SetName(d, u"Night"); }, true}, {[](HWND d) { SetName(d, u""); }, false}}},
        {"name mode: the user setting's name, also after a pick",
         CKVRSettingDlg::kNameMode,
         {{[&](HWND d) { SetName(d, userSetting); }, false},
          {[](HWND d) { ClickRow(d, 1); }, true},
          {[&](HWND d) { SetName(d, userSetting); }, false}}},
        {"name mode: the name's case counts",
         CKVRSettingDlg::kNameMode,
         {{[](HWND d) { SetName(d, u"default"); }, true}}},
        {"pick mode: a pick", CKVRSettingDlg::kPickMode, {{[](HWND d) { ClickRow(d, 2); }, true}}},
        {"pick mode: typing never enables", CKVRSettingDlg::kPickMode, {{[](HWND d) { SetName(d, u"Night"); }, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKVRSettingDlg dialog(c.mode);
        dialog.SetNameList(kNames);
        pt::OnNextModal([&](HWND hwnd) {
            // Each step is checked right after it runs, and the failure message carries the step's
            // index, so a table row with several steps shows which one went wrong.
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                c.steps[i].act(hwnd);
                EXPECT_EQ(OKEnabled(hwnd), c.steps[i].okEnabled) << "after step " << i;
            }
            ClickButton(hwnd, IDCANCEL);
        });
        // Every case ends in Cancel, so DoModal also confirms that the callback closed the dialog.
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
}

TEST_F(SettingDlg, OKHandsBackThePickedOrTypedName)
{
    struct Case {
        const char* what;
        int mode;
        std::function<void(HWND)> act;
        std::u16string name;
    };
    // In name mode a pick copies the row's text into the edit, and OK returns whatever the edit
    // holds, so typing over a pick wins and a name already in the list may be typed. In pick mode
    // OK returns the picked row.
    const std::vector<Case> cases = {
        {"a pick fills the edit", CKVRSettingDlg::kNameMode, [](HWND d) { ClickRow(d, 1); }, u"Evening light"},
        {"a pick, then typed over", CKVRSettingDlg::kNameMode,
         [](HWND d) {
             ClickRow(d, 1);
             SetName(d, u"Evening light 2");
         },
         u"Evening light 2"},
        {"an existing name typed", CKVRSettingDlg::kNameMode, [](HWND d) { SetName(d, u"Studio"); }, u"Studio"},
        {"a pick in pick mode", CKVRSettingDlg::kPickMode, [](HWND d) { ClickRow(d, 0); }, u"Portrait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKVRSettingDlg dialog(c.mode);
        dialog.SetNameList(kNames);
        pt::OnNextModal([&](HWND hwnd) {
            c.act(hwnd);
            // Only name mode checks the edit's text, because pick mode hides the edit.
            if (c.mode == CKVRSettingDlg::kNameMode) {
                EXPECT_EQ(WindowText(Item(hwnd, CKVRSettingDlg::kNameEditId)), c.name);
            }
            ClickButton(hwnd, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetSettingName(), c.name);
    }
}

TEST_F(SettingDlg, AnEmptyListInPickModeLeavesOnlyCancel)
{
    CKVRSettingDlg dialog(CKVRSettingDlg::kPickMode);
    pt::OnNextModal([&](HWND hwnd) {
        // With no names there is nothing to pick, so OK stays disabled from the start.
        EXPECT_FALSE(OKEnabled(hwnd));
        pt::SystemKey(VK_RETURN); // Enter on a disabled OK does nothing
        pt::Pump();
        // The dialog still exists after Enter, which shows the disabled default button closed
        // nothing; Escape then cancels it.
        EXPECT_TRUE(IsWindow(hwnd));
        pt::SystemKey(VK_ESCAPE);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // A cancelled dialog hands back an empty name, as in the first test.
    EXPECT_TRUE(dialog.GetSettingName().empty());
}
