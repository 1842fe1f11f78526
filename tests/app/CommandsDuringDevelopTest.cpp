// Every command of the review window and of the browser, from a table, each
// given while a development holds the engine: every item of both windows'
// menu bars and context menus (their update rules run as the menus open), the
// buttons of the review view and of the browser, the controls of the
// adjustment palette (its grey-point dropper and a click on the picture among
// them) and of the information palette, and the dialogs that read a raw file.
// The window thread never waits for the engine lock, no dialog holds the
// window where the command is not one, and once the development lets go the
// change the command asked for is made as asked. Then a lock asked for while
// a development holds the engine protects the file from a delete asked after
// it, from either window.
#include "foundation/FPath.h"
#include "output/CThreadProgressDlg.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "review/core/CFilterDataSlots.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "review/frame/ReviewPalettes.h"
#include "review/frame/ReviewViewLayout.h"
#include "review/palettes/CAdjustPalette.h"
#include "review/palettes/CInfoPalette.h"
#include "review/palettes/CPaletteToolAdjust.h"
#include "review/palettes/CPaletteToolColMode.h"
#include "review/palettes/CPaletteToolColor.h"
#include "review/palettes/CPaletteToolHist.h"
#include "review/palettes/CPaletteToolNavi.h"
#include "review/palettes/CPaletteToolNoiseReduction.h"
#include "review/palettes/CPaletteToolSetting.h"
#include "review/palettes/CPaletteToolWB.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CLumitraApp.h"
#include "shell/browser/CThumbFormView.h"
#include "shell/dialogs/CBatchRenameThumb.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/facade/FacadeFileTestSupport.h"
#include "shell/facade/KVR_EngineLock.h"
#include "shell/frame/MainFrameMenu.h"
#include "support/BrowserGridClick.h"
#include "support/EngineLockHold.h"
#include "support/ProgramInFolder.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"
#include "toolkit/controls/CComboBoxBase.h"
#include "toolkit/controls/CRadioBarBase.h"
#include "toolkit/controls/CStringItemDrawer.h"
#include "toolkit/controls/ControlNotifyData.h"
#include "toolkit/imagewindow/CET_ImageWndOrg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace testsupport;

// What a command may show.
enum class Dialogs {
    None,      // no dialog: one that runs holds the window (the row fails, and the development lets go)
    Cancelled, // its dialogs come up, show what they read, and are left without OK
    Answered,  // the row's answers take its dialogs in turn
};

// What to check once the development has let go and the changes are made.
using Check = std::function<void()>;
using Give = std::function<void()>;
using Answer = std::function<void(HWND dialog)>;

struct Command {
    std::string name;
    // The command, given while the engine is held.
    Give give;
    // Run before the engine is held (it may read the files): what to check
    // once the changes are made; none when the command changes nothing to check.
    std::function<Check()> expect = {};
    Dialogs dialogs = Dialogs::None;
    std::vector<Answer> answers = {};
};

bool Writable(const fs::path& path)
{
    return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

// A press and release in the middle of a control, as the user clicks it.
void ClickControl(HWND parent, int id)
{
    const HWND control = ::GetDlgItem(parent, id);
    ASSERT_NE(control, nullptr) << id;
    RECT client{};
    ::GetClientRect(control, &client);
    pt::Click(control, {(client.right - client.left) / 2, (client.bottom - client.top) / 2});
}

void AnswerOk(HWND dialog)
{
    ClickControl(dialog, IDOK);
}

// The rename dialog answered with a new name (its extension kept).
std::function<void(HWND)> AnswerName(std::u16string name)
{
    return [name](HWND dialog) {
        const HWND edit = ::GetDlgItem(dialog, CBatchRenameThumb::kNameEditId);
        ::SetFocus(edit);
        ::SendMessageW(edit, EM_SETSEL, 0, -1);
        pt::SystemKey(VK_DELETE);
        pt::SystemType(name);
        AnswerOk(dialog);
    };
}

// The text of a message box's first line.
std::u16string MessageText(HWND box)
{
    const HWND line = ::GetDlgItem(box, CMessageDlg::kFirstLineId);
    auto* drawer = dynamic_cast<CStringItemDrawer*>(CWnd::FromHandle(line));
    return drawer ? drawer->GetText() : std::u16string();
}

std::u16string TableText(int id)
{
    std::u16string text;
    GetLumitraApp()->GetString(id, text);
    return text;
}

// Every command of a menu as it showed, submenus included.
void CollectCommands(const pt::ShownMenu& menu, std::set<UINT>& ids)
{
    for (const pt::ShownMenuItem& item : menu) {
        if (item.id != 0)
            ids.insert(item.id);
        CollectCommands(item.items, ids);
    }
}

class CommandsDuringDevelop : public ProgramInFolder {
protected:
    static inline const std::vector<std::string> kFiles = {"A.kvr", "B.kvr", "C.kvr", "D.kvr"};
    // The most dialogs one command shows, one within another.
    static constexpr int kDialogsWithin = 4;

    void SetUp() override
    {
        ProgramInFolder::SetUp();
        for (const std::string& name : kFiles)
            WriteSyntheticRaw(folder / name);
        ASSERT_NO_FATAL_FAILURE(StartProgram(folder));
        ASSERT_TRUE(pt::PumpUntil([&] { return !main->IsThumbnailLoading(); }, kPatience, "the browser's folder"));
        main->OpenImage(PathOf("A.kvr"), FALSE);
        ASSERT_NE(Window(), nullptr);
        ASSERT_TRUE(pt::PumpUntil([&] { return Settled(); }, kPatience, "A developed"));
    }

    static bool Developed(CReviewFrame* frame)
    {
        CReviewFormView* view = frame->GetView();
        return !frame->HasPendingImage() && view->IsImageReady() && !view->Develop().IsWorkerRunning() &&
               !view->Develop().HasParkedRequest();
    }
    // No change under way, and every review window shows its picture developed.
    bool Settled()
    {
        if (AreFileChangesUnderWay())
            return false;
        for (int i = 0; i < main->GetReviewFrameCount(); ++i) {
            auto* frame = dynamic_cast<CReviewFrame*>(main->GetReviewFrame(i)->GetFrameWnd());
            if (frame && !frame->IsClosing() && !Developed(frame))
                return false;
        }
        return true;
    }

    CThumbFormView* Browser() { return dynamic_cast<CThumbFormView*>(main->GetThumbPane()->GetPaneWnd()); }
    static CAdjustPalette* Palette() { return dynamic_cast<CAdjustPalette*>(ReviewPalettes::AdjustPalette()); }
    static HWND Panel(int index) { return Palette()->GetPanel(index)->GetSafeHwnd(); }
    HWND View() { return Window()->GetView()->GetSafeHwnd(); }
    std::string Property(const std::string& name, const char* key) { return FileProperty(PathOf(name), key); }
    std::vector<FString> Selected()
    {
        std::vector<FString> selected;
        main->GetThumbPane()->GetSelectedPaths(&selected);
        return selected;
    }
    // The browser's selection, as a click on the file's picture makes it, with the keyboard there.
    void Select(const std::string& name)
    {
        ::SetActiveWindow(main->GetSafeHwnd());
        ASSERT_TRUE(ClickGridPicture(*Browser(), name)) << name;
        ASSERT_EQ(Selected(), std::vector<FString>{PathOf(name)});
        ::SetFocus(Browser()->GetGrid().GetSafeHwnd());
    }
    static void Key(int virtualKey, bool control = false) { pt::SystemKeyWith(virtualKey, control, false, false); }

    // Before each command: the table's files there and unlocked, one review
    // window showing A with both palettes open, A selected in the browser.
    void Restore()
    {
        bool written = false;
        for (const std::string& name : kFiles) {
            if (!fs::exists(folder / name)) {
                WriteSyntheticRaw(folder / name);
                written = true;
            }
        }
        if (written) {
            main->ReloadFolder();
            ASSERT_TRUE(pt::PumpUntil([&] { return !main->IsThumbnailLoading(); }, kPatience, "the folder listed"));
        }
        // Every file listed, by name.
        for (const UINT id : {ID_VIEW_FORMAT_ALL, ID_VIEW_STATE_ALL, ID_VIEW_SORT_NAME})
            main->SendMessage(WM_COMMAND, id, 0);
        if (main->GetThumbPane()->IsSortInverted())
            main->SendMessage(WM_COMMAND, ID_VIEW_SORT_INVERT, 0);
        ASSERT_TRUE(pt::PumpUntil([&] { return !main->IsThumbnailLoading(); }, kPatience, "every file listed"));
        while (main->GetReviewFrameCount() > 1) {
            const int before = main->GetReviewFrameCount();
            main->GetReviewFrame(before - 1)->GetFrameWnd()->PostMessage(WM_CLOSE);
            ASSERT_TRUE(pt::PumpUntil([&] { return main->GetReviewFrameCount() < before; }, kPatience, "closed"));
        }
        if (!Window() || Window()->GetImagePath() != PathOf("A.kvr"))
            main->OpenImage(PathOf("A.kvr"), FALSE);
        ASSERT_NE(Window(), nullptr);
        ASSERT_TRUE(pt::PumpUntil([&] { return Settled(); }, kPatience, "A shown"));
        for (const std::string& name : kFiles) {
            if (!Writable(folder / name)) {
                main->LockImages({PathOf(name)}, FALSE);
                ASSERT_TRUE(pt::PumpUntil([&] { return Settled() && Writable(folder / name); }, kPatience, "unlocked"));
            }
        }
        if (!ReviewPalettes::AdjustPalette())
            Window()->ToggleAdjustPalette();
        if (!ReviewPalettes::InfoPalette())
            Window()->ToggleInfoPalette();
        ASSERT_NE(Palette(), nullptr);
        if (Palette()->GetGrayPointMode())
            ClickControl(Panel(CAdjustPalette::kColorPanel), CPaletteToolColor::kDropperId);
        ASSERT_NO_FATAL_FAILURE(Select("A.kvr"));
        pt::Pump();
    }

    // Gives the command while a development holds the engine (the review
    // window develops again meanwhile, its worker waiting for the engine too),
    // then checks what it asked for once the development let go.
    void Run(const Command& command)
    {
        SCOPED_TRACE(command.name);
        ASSERT_NO_FATAL_FAILURE(Restore());
        const Check check = command.expect ? command.expect() : Check();
        const uint64_t waits = CountEngineLockWindowWaits();
        int dialogsRun = 0;
        {
            DevelopmentStep step;
            CReviewFrame* frame = Window();
            const int other = frame->GetCurrentSlot() == CFilterDataSlots::kAuto ? CFilterDataSlots::kAsShot
                                                                                 : CFilterDataSlots::kAuto;
            frame->SelectSlot(other, nullptr, TRUE);
            // A dialog that shows the progress of long work (it may wait for
            // the engine) is waited for, as the user does: the development
            // lets go, and the work ends. Any dialog of a command that is
            // none lets the development go too, so that the command ends.
            const auto watch = [&](HWND dialog) {
                ++dialogsRun;
                const bool progress = dynamic_cast<CThreadProgressDlg*>(CWnd::FromHandle(dialog)) != nullptr;
                if (progress || command.dialogs == Dialogs::None)
                    step.LetGo();
                if (progress) {
                    EXPECT_TRUE(pt::PumpUntil([&] { return pt::ModalEnded(dialog); }, kPatience, "the work shown"));
                }
                return !progress;
            };
            if (command.dialogs == Dialogs::Answered) {
                for (const Answer& answer : command.answers) {
                    pt::OnNextModal([&, answer](HWND dialog) {
                        if (watch(dialog))
                            answer(dialog);
                    });
                }
            }
            // The dialogs a command shows unanswered (and those within them)
            // come up, show what they read, and are left.
            for (int nested = 0; nested < kDialogsWithin; ++nested)
                pt::OnNextModal([&](HWND dialog) { watch(dialog); });
            command.give();
            pt::Pump();
            EXPECT_EQ(CountEngineLockWindowWaits(), waits) << "the window thread waited for the engine";
            if (command.dialogs == Dialogs::None) {
                EXPECT_EQ(dialogsRun, 0) << "a dialog held the window";
            } else if (command.dialogs == Dialogs::Answered) {
                EXPECT_GE(dialogsRun, static_cast<int>(command.answers.size())) << "the dialogs answered";
            }
            pt::ForgetModalScripts();
        }
        ASSERT_TRUE(pt::PumpUntil([&] { return Settled(); }, kPatience, "the changes made and the picture developed"));
        EXPECT_EQ(CountEngineLockWindowWaits(), waits);
        if (check)
            check();
        std::printf("given during a development: %s (%d dialogs)\n", command.name.c_str(), dialogsRun);
    }

    // ---- Givers and checks the table shares

    // A menu command of the window, as its menu item or key gives it.
    static Give MenuItem(std::function<CWnd*()> window, UINT id)
    {
        return [window, id] { window()->SendMessage(WM_COMMAND, id, 0); };
    }
    std::function<CWnd*()> Browse()
    {
        return [this] { return static_cast<CWnd*>(main); };
    }
    std::function<CWnd*()> Review()
    {
        return [this] { return static_cast<CWnd*>(Window()); };
    }
    // A click on a button of a window found when the command is given.
    static Give Button(std::function<HWND()> parent, int id)
    {
        return [parent, id] { ClickControl(parent(), id); };
    }
    // The file selected in the browser, then the command.
    Give Selected(const std::string& name, Give command)
    {
        return [this, name, command] {
            Select(name);
            command();
        };
    }

    // The checks, made before the command (they read the files' state then).
    std::function<Check()> Turned(const std::string& name, int quarters)
    {
        return [this, name, quarters] {
            const std::string before = Property(name, "ROTATION");
            return Check([this, name, before, quarters] {
                EXPECT_EQ(Property(name, "ROTATION"), std::to_string((std::stoi(before) + 360 + 90 * quarters) % 360))
                    << name;
            });
        };
    }
    std::function<Check()> MarkToggled(const std::string& name)
    {
        return [this, name] {
            const std::string before = Property(name, "MARKBITS");
            return Check([this, name, before] { EXPECT_NE(Property(name, "MARKBITS"), before) << name; });
        };
    }
    std::function<Check()> LockToggled(const std::string& name)
    {
        return [this, name] {
            const bool before = Writable(folder / name);
            return Check([this, name, before] { EXPECT_NE(Writable(folder / name), before) << name; });
        };
    }
    // Written into (the file's own setting, whichever the choice was).
    std::function<Check()> Written(const std::string& name)
    {
        return [this, name] {
            const auto before = fs::last_write_time(folder / name);
            return Check([this, name, before] { EXPECT_NE(fs::last_write_time(folder / name), before) << name; });
        };
    }
    std::function<Check()> Marked(const std::string& name)
    {
        return Expect([this, name] { EXPECT_EQ(Property(name, "MARKBITS"), "1") << name; });
    }
    // Checks that read nothing before.
    static std::function<Check()> Expect(Check check)
    {
        return [check] { return check; };
    }
    std::function<Check()> Gone(const std::string& name)
    {
        return Expect([this, name] { EXPECT_FALSE(fs::exists(folder / name)) << name; });
    }
    std::function<Check()> ShownSlot(int slot)
    {
        return Expect([this, slot] { EXPECT_EQ(Window()->GetCurrentSlot(), slot); });
    }
    std::function<Check()> Shown(const std::string& name)
    {
        return Expect([this, name] { EXPECT_EQ(Window()->GetImagePath(), PathOf(name)); });
    }
    std::function<Check()> Windows(int count)
    {
        return Expect([this, count] { EXPECT_EQ(main->GetReviewFrameCount(), count); });
    }
    // Several checks of one command.
    static std::function<Check()> All(std::vector<std::function<Check()>> expectations)
    {
        return [expectations] {
            std::vector<Check> checks;
            for (const auto& expect : expectations)
                checks.push_back(expect());
            return Check([checks] {
                for (const Check& check : checks)
                    check();
            });
        };
    }
    // The grey point: the dropper pressed, then a click on the middle of the picture.
    void PickGreyPoint()
    {
        ClickControl(Panel(CAdjustPalette::kColorPanel), CPaletteToolColor::kDropperId);
        EXPECT_TRUE(Palette()->GetGrayPointMode());
        CReviewImageWnd& pane = Window()->GetView()->GetPane();
        RECT client{};
        pane.GetClientRect(&client);
        pt::Click(pane.GetSafeHwnd(), {client.right / 2, client.bottom / 2});
    }
    std::function<Check()> GreyPointPicked()
    {
        return Expect([this] {
            EXPECT_EQ(Window()->GetCurrentSlot(), CFilterDataSlots::kCustom) << "the pick's settings shown";
            std::unique_ptr<CET_FilterData> custom(Window()->GetSlotSettings(CFilterDataSlots::kCustom));
            ASSERT_NE(custom, nullptr);
            EXPECT_EQ(std::u16string(custom->m_strName.View()), TableText(CAdjustPalette::kCustomSettingNameTextId));
        });
    }
    // A track bar of a palette panel moved to the position, as its drag reports it.
    static void MoveTrackBar(HWND panel, int id, int position)
    {
        ControlNotifyData note;
        note.position = position;
        ::SendMessageW(panel, WM_APP_TRACKBAR_CHANGED, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&note));
    }
    // The next entry of a drop-down list chosen, as the user picks it.
    static void ChooseNext(HWND parent, int id)
    {
        auto* list = dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(::GetDlgItem(parent, id)));
        ASSERT_NE(list, nullptr) << id;
        const int count = list->GetCount();
        list->SetCurSel(count > 0 ? (list->GetCurSel() + 1) % count : 0);
        ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list->m_hWnd));
    }

    // Every command of a frame's menu bar, its update rules run as each pop-up opens.
    static std::set<UINT> MenuBarCommands(CWnd* frame)
    {
        std::set<UINT> ids;
        CMenu* menu = frame->GetMenu();
        for (UINT position = 0; menu && position < menu->GetMenuItemCount(); ++position)
            CollectCommands(pt::OpenMenuBarPopup(frame->GetSafeHwnd(), static_cast<int>(position)), ids);
        return ids;
    }
    // Every command the menus listed but those given elsewhere has its row,
    // and every row is run.
    void RunEveryRow(const std::map<UINT, Command>& table, std::set<UINT> listed, const std::set<UINT>& notGiven)
    {
        for (const UINT id : notGiven)
            listed.erase(id);
        std::set<UINT> rows;
        for (const auto& entry : table)
            rows.insert(entry.first);
        EXPECT_EQ(listed, rows) << "a command of the menus without its row";
        for (const auto& [id, command] : table)
            Run(command);
    }
};

// ---- The review window

TEST_F(CommandsDuringDevelop, EveryCommandOfTheReviewWindowsMenus)
{
    const auto in = Review();
    const auto info = [] { return ReviewPalettes::InfoPalette() == nullptr; };
    const auto adjust = [] { return ReviewPalettes::AdjustPalette() == nullptr; };
    const Give previous = [this, in] {
        main->OpenImage(PathOf("B.kvr"), FALSE);
        MenuItem(in, ID_REVIEW_PREVIOUS)();
    };
    // clang-format off
    const std::map<UINT, Command> table = {
        {ID_REVIEW_NEW_WINDOW, {"New window", MenuItem(in, ID_REVIEW_NEW_WINDOW), Windows(2)}},
        {ID_REVIEW_SAVE, {"Save", MenuItem(in, ID_REVIEW_SAVE), {}, Dialogs::Cancelled}},
        {ID_REVIEW_INFO_PALETTE, {"Information palette", MenuItem(in, ID_REVIEW_INFO_PALETTE),
                                  Expect([info] { EXPECT_TRUE(info()) << "closed"; })}},
        {ID_REVIEW_IMPORT_PRESETS, {"Import presets", MenuItem(in, ID_REVIEW_IMPORT_PRESETS), {}, Dialogs::Cancelled}},
        {ID_REVIEW_EXPORT_PRESETS, {"Export presets", MenuItem(in, ID_REVIEW_EXPORT_PRESETS), {}, Dialogs::Cancelled}},
        {ID_REVIEW_PRINT_SETUP, {"Print setup", MenuItem(in, ID_REVIEW_PRINT_SETUP), {}, Dialogs::Cancelled}},
        {ID_REVIEW_PRINT, {"Print", MenuItem(in, ID_REVIEW_PRINT), {}, Dialogs::Cancelled}},
        {ID_REVIEW_ROTATE_CW, {"Rotate clockwise", MenuItem(in, ID_REVIEW_ROTATE_CW), Turned("A.kvr", 1)}},
        {ID_REVIEW_ROTATE_CCW, {"Rotate counter-clockwise", MenuItem(in, ID_REVIEW_ROTATE_CCW), Turned("A.kvr", -1)}},
        {ID_REVIEW_MARK, {"Mark", MenuItem(in, ID_REVIEW_MARK), MarkToggled("A.kvr")}},
        {ID_REVIEW_LOCK, {"Lock", MenuItem(in, ID_REVIEW_LOCK), LockToggled("A.kvr")}},
        {ID_REVIEW_DELETE, {"Delete", MenuItem(in, ID_REVIEW_DELETE), All({Gone("A.kvr"), Shown("B.kvr")}),
                            Dialogs::Answered, {AnswerOk}}},
        {ID_REVIEW_WRITE_SETTINGS, {"Write the settings into the file", MenuItem(in, ID_REVIEW_WRITE_SETTINGS)}},
        {ID_REVIEW_PREVIOUS, {"Previous", previous, Shown("A.kvr")}},
        {ID_REVIEW_NEXT, {"Next", MenuItem(in, ID_REVIEW_NEXT), Shown("B.kvr")}},
        {ID_REVIEW_LOUPE, {"Loupe", MenuItem(in, ID_REVIEW_LOUPE)}},
        {ID_REVIEW_LOUPE_SMALL, {"Small loupe", MenuItem(in, ID_REVIEW_LOUPE_SMALL)}},
        {ID_REVIEW_LOUPE_MEDIUM, {"Medium loupe", MenuItem(in, ID_REVIEW_LOUPE_MEDIUM)}},
        {ID_REVIEW_LOUPE_LARGE, {"Large loupe", MenuItem(in, ID_REVIEW_LOUPE_LARGE)}},
        {ID_REVIEW_RULERS, {"Rulers", MenuItem(in, ID_REVIEW_RULERS)}},
        {ID_REVIEW_AS_SHOT, {"As shot", MenuItem(in, ID_REVIEW_AS_SHOT), ShownSlot(CFilterDataSlots::kAsShot)}},
        {ID_REVIEW_AUTOMATIC, {"Automatic", MenuItem(in, ID_REVIEW_AUTOMATIC), ShownSlot(CFilterDataSlots::kAuto)}},
        {ID_REVIEW_CUSTOM, {"Custom", MenuItem(in, ID_REVIEW_CUSTOM), ShownSlot(CFilterDataSlots::kCustom)}},
        {ID_REVIEW_WARNINGS, {"Clipping warnings", MenuItem(in, ID_REVIEW_WARNINGS)}},
        {ID_REVIEW_ADJUST_PALETTE, {"Adjustment palette", MenuItem(in, ID_REVIEW_ADJUST_PALETTE),
                                    Expect([adjust] { EXPECT_TRUE(adjust()) << "closed"; })}},
        {ID_REVIEW_ABOUT, {"About", MenuItem(in, ID_REVIEW_ABOUT), {}, Dialogs::Cancelled}},
        {ID_REVIEW_ACTUAL_SIZE, {"Actual size", MenuItem(in, ID_REVIEW_ACTUAL_SIZE)}},
        {ID_REVIEW_FIT, {"Fit to the window", MenuItem(in, ID_REVIEW_FIT)}},
    };
    // clang-format on
    // Given elsewhere: the window's close and the program's end (their own
    // tests), and what starts another program (the manual, the web page).
    const std::set<UINT> notGiven = {ID_REVIEW_CLOSE, ID_REVIEW_EXIT, ID_REVIEW_MANUAL, ID_REVIEW_WEB_PAGE};

    std::set<UINT> listed;
    {
        // The menus open and the picture's context menu shows while the
        // engine is held: their update rules wait for nothing either.
        ASSERT_NO_FATAL_FAILURE(Restore());
        const uint64_t waits = CountEngineLockWindowWaits();
        const DevelopmentStep step;
        Window()->SelectSlot(CFilterDataSlots::kAuto, nullptr, TRUE);
        listed = MenuBarCommands(Window());
        CET_ImageWndMsgData click;
        pt::ScriptMenuChoice(0);
        Window()->GetView()->SendMessage(WM_APP_IMAGE_MOUSE, WM_RBUTTONUP, reinterpret_cast<LPARAM>(&click));
        CollectCommands(pt::LastShownMenu(), listed);
        EXPECT_EQ(CountEngineLockWindowWaits(), waits) << "the menus waited for the engine";
    }
    RunEveryRow(table, listed, notGiven);
}

TEST_F(CommandsDuringDevelop, EveryButtonOfTheReviewViewAndThePalettes)
{
    using namespace ReviewView;
    const auto view = [this] { return View(); };
    const auto panel = [](int index) { return [index] { return Panel(index); }; };
    const auto info = [] { return ReviewPalettes::InfoPalette()->GetSafeHwnd(); };
    const auto presets = panel(CAdjustPalette::kPresetPanel);
    const std::vector<Command> table = {
        {"the view's Save", Button(view, kSave), {}, Dialogs::Cancelled},
        {"the view's Fit", Button(view, kFit)},
        {"the view's zoom out", Button(view, kZoomOut)},
        {"the view's zoom in", Button(view, kZoomIn)},
        {"the view's Next", Button(view, kNext), Shown("B.kvr")},
        {"the view's Previous",
         [this, view] {
             main->OpenImage(PathOf("B.kvr"), FALSE);
             Button(view, kPrevious)();
         },
         Shown("A.kvr")},
        {"the view's information palette", Button(view, kInfoPalette)},
        {"the view's turn left", Button(view, kRotateLeft), Turned("A.kvr", -1)},
        {"the view's turn right", Button(view, kRotateRight), Turned("A.kvr", 1)},
        {"the view's Print", Button(view, kPrint), {}, Dialogs::Cancelled},
        {"the view's Mark", Button(view, kMark), MarkToggled("A.kvr")},
        {"the view's Lock", Button(view, kLock), LockToggled("A.kvr")},
        {"the view's Delete", Button(view, kDelete), Gone("A.kvr"), Dialogs::Answered, {AnswerOk}},
        {"the view's loupe", Button(view, kLoupe)},
        {"the view's smaller loupe", Button(view, kLoupeSmaller)},
        {"the view's larger loupe", Button(view, kLoupeLarger)},
        {"the view's write settings", Button(view, kWriteSettings)},
        {"the view's adjustment palette", Button(view, kAdjustPalette)},
        {"the view's settings bar", [this] { ::SendMessageW(View(), WM_APP_RADIOBAR_CLICKED, kSlotBar, 2); },
         ShownSlot(CFilterDataSlots::kCustom)},
        {"the view's presets", [this] { ChooseNext(View(), kPresetList); }},
        {"the palette's settings bar",
         [] {
             const HWND bar = ::GetDlgItem(Panel(CAdjustPalette::kPresetPanel), CPaletteToolSetting::kSlotBarId);
             dynamic_cast<CRadioBarBase*>(CWnd::FromHandle(bar))->SetCurSel(1);
             ::SendMessageW(Panel(CAdjustPalette::kPresetPanel), WM_APP_RADIOBAR_CLICKED,
                            CPaletteToolSetting::kSlotBarId, 1);
         },
         ShownSlot(CFilterDataSlots::kAuto)},
        {"the palette's presets",
         [] { ChooseNext(Panel(CAdjustPalette::kPresetPanel), CPaletteToolSetting::kPresetListId); }},
        {"the palette's save preset", Button(presets, CPaletteToolSetting::kSavePresetId), {}, Dialogs::Cancelled},
        {"the palette's delete preset", Button(presets, CPaletteToolSetting::kDeletePresetId), {}, Dialogs::Cancelled},
        {"the palette's write settings", Button(presets, CPaletteToolSetting::kWriteSettingsId)},
        {"the palette's save image", Button(presets, CPaletteToolSetting::kSaveImageId), {}, Dialogs::Cancelled},
        {"the palette's exposure",
         [] { MoveTrackBar(Panel(CAdjustPalette::kTonePanel), CPaletteToolAdjust::kFirstSliderId, 30); },
         ShownSlot(CFilterDataSlots::kCustom)},
        {"the palette's tone reset", Button(panel(CAdjustPalette::kTonePanel), CPaletteToolAdjust::kResetId)},
        {"the palette's white balance",
         [] { ChooseNext(Panel(CAdjustPalette::kWhiteBalancePanel), CPaletteToolWB::kListId); }, Written("A.kvr")},
        {"the palette's colour mode",
         // The camera's one colour mode, then the original: the pick leaves the file as it is.
         [] { ChooseNext(Panel(CAdjustPalette::kColorModePanel), CPaletteToolColMode::kListId); }},
        {"the palette's colour wheel",
         [] {
             int cmy[3] = {10, 0, 0};
             ::SendMessageW(Panel(CAdjustPalette::kColorPanel), WM_APP_COLORWHEEL_CHANGED, CPaletteToolColor::kWheelId,
                            reinterpret_cast<LPARAM>(cmy));
         },
         ShownSlot(CFilterDataSlots::kCustom)},
        {"the palette's colour reset", Button(panel(CAdjustPalette::kColorPanel), CPaletteToolColor::kResetId)},
        {"the palette's grey-point dropper and a click on the picture", [this] { PickGreyPoint(); }, GreyPointPicked()},
        {"the palette's noise reduction",
         [] {
             ::SendMessageW(Panel(CAdjustPalette::kNoisePanel), WM_APP_RADIOBAR_CLICKED,
                            CPaletteToolNoiseReduction::kChromaId, 2);
         }},
        {"the palette's histogram view",
         [] { ChooseNext(Panel(CAdjustPalette::kHistogramPanel), CPaletteToolHist::kViewId); }},
        {"the palette's clipping warnings",
         Button(panel(CAdjustPalette::kHistogramPanel), CPaletteToolHist::kWarningsId)},
        {"the palette's navigator",
         [] {
             pt::Click(::GetDlgItem(Panel(CAdjustPalette::kNavigatorPanel), CPaletteToolNavi::kPictureId), {10, 10});
         }},
        {"the information palette's copy", Button(info, CInfoPalette::kCopyId)},
        {"the information palette's close", Button(info, CInfoPalette::kCloseId)},
    };
    for (const Command& command : table)
        Run(command);
}

// ---- The browser

TEST_F(CommandsDuringDevelop, EveryCommandOfTheBrowsersMenus)
{
    const auto in = Browse();
    // All the files listed selected but so many (-1: none; a rename of the table adds a file).
    const auto count = [this](int fewer) {
        return Expect([this, fewer] {
            std::vector<FString> listed;
            main->GetThumbPane()->GetAllPaths(&listed);
            EXPECT_EQ(Selected().size(), fewer < 0 ? 0 : listed.size() - static_cast<size_t>(fewer));
        });
    };
    // clang-format off
    const std::map<UINT, Command> table = {
        {ID_FILE_OPEN_REVIEW, {"Open", MenuItem(in, ID_FILE_OPEN_REVIEW), Shown("A.kvr")}},
        {ID_FILE_OPEN_NEW_REVIEW, {"Open in a new window", MenuItem(in, ID_FILE_OPEN_NEW_REVIEW), Windows(2)}},
        {ID_FILE_BATCH_RENAME, {"Batch rename", MenuItem(in, ID_FILE_BATCH_RENAME), {}, Dialogs::Cancelled}},
        {ID_FILE_SAVE_IMAGES, {"Save images", MenuItem(in, ID_FILE_SAVE_IMAGES), {}, Dialogs::Cancelled}},
        {ID_FILE_EXTRACT_JPEG, {"Extract JPEG", MenuItem(in, ID_FILE_EXTRACT_JPEG), {}, Dialogs::Cancelled}},
        {ID_FILE_INFO_PALETTE, {"Information palette", MenuItem(in, ID_FILE_INFO_PALETTE)}},
        {ID_FILE_PRINT_SETUP_CMD, {"Print setup", MenuItem(in, ID_FILE_PRINT_SETUP_CMD), {}, Dialogs::Cancelled}},
        {ID_FILE_PRINT_IMAGES, {"Print", MenuItem(in, ID_FILE_PRINT_IMAGES), {}, Dialogs::Cancelled}},
        {ID_FILE_SLIDE_SHOW, {"Slide show", MenuItem(in, ID_FILE_SLIDE_SHOW), {}, Dialogs::Cancelled}},
        {ID_FILE_PREFERENCES, {"Preferences", MenuItem(in, ID_FILE_PREFERENCES), {}, Dialogs::Cancelled}},
        {ID_EDIT_SELECT_ALL_ITEMS, {"Select all", MenuItem(in, ID_EDIT_SELECT_ALL_ITEMS), count(0)}},
        {ID_EDIT_SELECT_MARKED, {"Select marked", MenuItem(in, ID_EDIT_SELECT_MARKED)}},
        {ID_EDIT_SELECT_LOCKED, {"Select locked", MenuItem(in, ID_EDIT_SELECT_LOCKED)}},
        {ID_EDIT_SELECT_NONE, {"Select none", MenuItem(in, ID_EDIT_SELECT_NONE), count(-1)}},
        {ID_EDIT_INVERT_SELECTION, {"Invert the selection", MenuItem(in, ID_EDIT_INVERT_SELECTION), count(1)}},
        {ID_EDIT_ROTATE_CW, {"Rotate clockwise", Selected("C.kvr", MenuItem(in, ID_EDIT_ROTATE_CW)), Turned("C.kvr", 1)}},
        {ID_EDIT_ROTATE_CCW, {"Rotate counter-clockwise", Selected("C.kvr", MenuItem(in, ID_EDIT_ROTATE_CCW)),
                              Turned("C.kvr", -1)}},
        {ID_EDIT_MARK, {"Mark", Selected("C.kvr", MenuItem(in, ID_EDIT_MARK)), MarkToggled("C.kvr")}},
        {ID_EDIT_LOCK, {"Lock", Selected("C.kvr", MenuItem(in, ID_EDIT_LOCK)), LockToggled("C.kvr")}},
        {ID_EDIT_DELETE_FILES, {"Delete", Selected("D.kvr", MenuItem(in, ID_EDIT_DELETE_FILES)), Gone("D.kvr"),
                                Dialogs::Answered, {AnswerOk}}},
        {ID_EDIT_COPY_FILES, {"Copy", MenuItem(in, ID_EDIT_COPY_FILES)}},
        {ID_EDIT_PASTE_FILES, {"Paste", MenuItem(in, ID_EDIT_PASTE_FILES), {}, Dialogs::Cancelled}},
        {ID_EDIT_CUT_FILES, {"Cut", MenuItem(in, ID_EDIT_CUT_FILES)}},
        {ID_EDIT_BATCH_WB, {"White balance of the selection", MenuItem(in, ID_EDIT_BATCH_WB), {}, Dialogs::Cancelled}},
        {ID_EDIT_BATCH_COLOR_MODE, {"Colour mode of the selection", MenuItem(in, ID_EDIT_BATCH_COLOR_MODE), {},
                                    Dialogs::Cancelled}},
        {ID_VIEW_SIZE_SMALLEST, {"Smallest pictures", MenuItem(in, ID_VIEW_SIZE_SMALLEST)}},
        {ID_VIEW_SIZE_SMALL, {"Small pictures", MenuItem(in, ID_VIEW_SIZE_SMALL)}},
        {ID_VIEW_SIZE_LARGE, {"Large pictures", MenuItem(in, ID_VIEW_SIZE_LARGE)}},
        {ID_VIEW_SIZE_LARGEST, {"Largest pictures", MenuItem(in, ID_VIEW_SIZE_LARGEST)}},
        {ID_VIEW_CAPTIONS, {"Captions", MenuItem(in, ID_VIEW_CAPTIONS)}},
        {ID_VIEW_FORMAT_RAW, {"Raw files only", MenuItem(in, ID_VIEW_FORMAT_RAW)}},
        {ID_VIEW_FORMAT_JPEG, {"JPEG only", MenuItem(in, ID_VIEW_FORMAT_JPEG)}},
        {ID_VIEW_FORMAT_TIFF, {"TIFF only", MenuItem(in, ID_VIEW_FORMAT_TIFF)}},
        {ID_VIEW_FORMAT_STILL, {"Still pictures", MenuItem(in, ID_VIEW_FORMAT_STILL)}},
        {ID_VIEW_FORMAT_ALL, {"Every format", MenuItem(in, ID_VIEW_FORMAT_ALL)}},
        {ID_VIEW_STATE_ALL, {"Every file", MenuItem(in, ID_VIEW_STATE_ALL)}},
        {ID_VIEW_STATE_MARKED, {"Marked files", MenuItem(in, ID_VIEW_STATE_MARKED)}},
        {ID_VIEW_STATE_UNMARKED, {"Unmarked files", MenuItem(in, ID_VIEW_STATE_UNMARKED)}},
        {ID_VIEW_STATE_LOCKED, {"Locked files", MenuItem(in, ID_VIEW_STATE_LOCKED)}},
        {ID_VIEW_STATE_UNLOCKED, {"Unlocked files", MenuItem(in, ID_VIEW_STATE_UNLOCKED)}},
        {ID_VIEW_SORT_NAME, {"Sort by name", MenuItem(in, ID_VIEW_SORT_NAME)}},
        {ID_VIEW_SORT_TYPE, {"Sort by type", MenuItem(in, ID_VIEW_SORT_TYPE)}},
        {ID_VIEW_SORT_SIZE, {"Sort by size", MenuItem(in, ID_VIEW_SORT_SIZE)}},
        {ID_VIEW_SORT_DATE, {"Sort by date", MenuItem(in, ID_VIEW_SORT_DATE)}},
        {ID_VIEW_SORT_INVERT, {"Invert the order", MenuItem(in, ID_VIEW_SORT_INVERT)}},
        {ID_VIEW_REFRESH, {"Refresh", MenuItem(in, ID_VIEW_REFRESH)}},
        {ID_TOOLS_CHECK_MONITOR, {"Check the monitor", MenuItem(in, ID_TOOLS_CHECK_MONITOR), {}, Dialogs::Cancelled}},
        {ID_HELP_ABOUT, {"About", MenuItem(in, ID_HELP_ABOUT), {}, Dialogs::Cancelled}},
        {ID_THUMB_RENAME, {"Rename", Selected("C.kvr", MenuItem(in, ID_THUMB_RENAME)),
                           All({Gone("C.kvr"), Expect([this] { EXPECT_TRUE(fs::exists(folder / "F.kvr")); })}),
                           Dialogs::Answered, {AnswerName(u"F")}}},
    };
    // clang-format on
    // Given elsewhere: the program's end (its own tests), and what starts
    // another program (the manual, the web page).
    const std::set<UINT> notGiven = {ID_FILE_EXIT, ID_HELP_MANUAL, ID_HELP_WEB_PAGE};

    std::set<UINT> listed;
    {
        ASSERT_NO_FATAL_FAILURE(Restore());
        const uint64_t waits = CountEngineLockWindowWaits();
        const DevelopmentStep step;
        Window()->SelectSlot(CFilterDataSlots::kAuto, nullptr, TRUE);
        listed = MenuBarCommands(main);
        // The grid's context menu, on a file's picture.
        CTLM_ThumbnailWnd& grid = Browser()->GetGrid();
        const CPoint point = grid.GetItemPictRect(GridIndexOf(*Browser(), "A.kvr")).CenterPoint();
        pt::ScriptMenuChoice(0);
        grid.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(point.x, point.y));
        CollectCommands(pt::LastShownMenu(), listed);
        EXPECT_EQ(CountEngineLockWindowWaits(), waits) << "the menus waited for the engine";
    }
    RunEveryRow(table, listed, notGiven);
}

TEST_F(CommandsDuringDevelop, EveryButtonOfTheBrowserAndTheKeysOfASelectionsTurnAndMark)
{
    using namespace ThumbView;
    const auto browser = [this] { return Browser()->GetSafeHwnd(); };
    std::vector<std::function<Check()>> everyFileTurnedAndMarked;
    for (const std::string& name : kFiles) {
        everyFileTurnedAndMarked.push_back(Turned(name, 1));
        everyFileTurnedAndMarked.push_back(Marked(name));
    }
    const Answer nameTaken = [](HWND box) {
        EXPECT_EQ(MessageText(box), TableText(1051)) << "the name is taken";
        AnswerOk(box);
    };
    const std::vector<Command> table = {
        {"the browser's Open", Button(browser, kOpen), Shown("A.kvr")},
        {"the browser's Open in a new window", Button(browser, kOpenNew), Windows(2)},
        {"the browser's information palette", Button(browser, kInfoPalette)},
        {"the browser's turn left", Selected("C.kvr", Button(browser, kRotateLeft)), Turned("C.kvr", -1)},
        {"the browser's turn right", Selected("C.kvr", Button(browser, kRotateRight)), Turned("C.kvr", 1)},
        {"the browser's slide show", Button(browser, kSlideShow), {}, Dialogs::Cancelled},
        {"the browser's Print", Button(browser, kPrint), {}, Dialogs::Cancelled},
        {"the browser's Mark", Selected("C.kvr", Button(browser, kMark)), MarkToggled("C.kvr")},
        {"the browser's Lock", Selected("C.kvr", Button(browser, kLock)), LockToggled("C.kvr")},
        {"the browser's Delete",
         Selected("D.kvr", Button(browser, kDelete)),
         Gone("D.kvr"),
         Dialogs::Answered,
         {AnswerOk}},
        {"the browser's smaller pictures", Button(browser, kSmaller)},
        {"the browser's larger pictures", Button(browser, kLarger)},
        {"the browser's captions", Button(browser, kInfoViewButton)},
        // The second rename to a name the first waits to take is told the
        // name is taken, and leaves its file as it is.
        {"Rename C to F, then D to F",
         [this] {
             for (const char* name : {"C.kvr", "D.kvr"}) {
                 Select(name);
                 main->SendMessage(WM_COMMAND, ID_THUMB_RENAME, 0);
             }
         },
         Expect([this] {
             EXPECT_FALSE(fs::exists(folder / "C.kvr"));
             EXPECT_TRUE(fs::exists(folder / "F.kvr"));
             EXPECT_TRUE(fs::exists(folder / "D.kvr"));
         }),
         Dialogs::Answered,
         {AnswerName(u"F"), AnswerName(u"F"), nameTaken}},
        // All selected, turned, then marked, by keys: every file turned and
        // every one marked (the mark's key is not lost to a dialog).
        {"Ctrl+A, Ctrl+], Ctrl+M in the browser",
         [] {
             Key('A', true);
             Key(VK_OEM_6, true);
             Key('M', true);
         },
         All(everyFileTurnedAndMarked)},
    };
    for (const Command& command : table)
        Run(command);
}

// ---- A lock asked for, then a delete

// Ctrl+M, Ctrl+L on A, then Delete, while a development holds the engine:
// the lock waits behind the mark, which waits for the engine, and the delete
// asked after it finds A protected as asked. The review window's Delete is disabled at once, as for a locked
// file; the browser's, with every file selected, asks the question of
// selections with locked files and keeps A. Then the lock is made, and only
// the others are deleted.
TEST_F(CommandsDuringDevelop, AFileWhoseLockWaitsIsKeptByADeleteAskedAfterIt)
{
    struct Case {
        const char* window;
        bool browser;
        std::vector<std::string> deleted;
        std::vector<int> questions;
    };
    const Case cases[] = {{"the review window", false, {}, {}},
                          {"the browser", true, {"B.kvr", "C.kvr", "D.kvr"}, {1049}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_NO_FATAL_FAILURE(Restore());
        const uint64_t waits = CountEngineLockWindowWaits();
        std::vector<std::u16string> asked;
        {
            const DevelopmentStep step;
            Window()->SelectSlot(CFilterDataSlots::kAuto, nullptr, TRUE);
            if (!c.browser) {
                ::SetActiveWindow(Window()->GetSafeHwnd());
                ::SetFocus(Window()->GetSafeHwnd());
            }
            pt::OnNextModal([&](HWND question) {
                asked.push_back(MessageText(question));
                AnswerOk(question);
            });
            Key('M', true); // the mark waits for the engine,
            Key('L', true); // and the lock behind it
            if (c.browser)
                Key('A', true);
            Key(VK_DELETE);
            pt::Pump();
            pt::ForgetModalScripts();
            EXPECT_EQ(CountEngineLockWindowWaits(), waits);
        }
        ASSERT_TRUE(pt::PumpUntil([&] { return Settled(); }, kPatience, "the changes made"));
        EXPECT_TRUE(fs::exists(folder / "A.kvr")) << "the file whose lock was asked for stays";
        EXPECT_FALSE(Writable(folder / "A.kvr")) << "locked";
        for (const std::string& name : c.deleted)
            EXPECT_FALSE(fs::exists(folder / name)) << name;
        std::vector<std::u16string> expected;
        for (const int text : c.questions)
            expected.push_back(TableText(text));
        EXPECT_EQ(asked, expected) << "the question of a selection with a locked file, or none";
    }
}

} // namespace
