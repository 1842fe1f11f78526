// The program's application object, headless, on a folder of raw files: the
// user turns, marks, locks, renames and deletes files, writes settings, a
// white balance and a colour mode into a raw file, from the review window and
// from the browser, while the review window's development holds the engine.
// The window thread never waits for the engine: each command returns at once,
// the pointer says that changes are under way, and once the development lets
// go every change is made, in the order asked, and the next development shows
// the turned picture.
#include "foundation/FPath.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "review/core/CFilterDataSlots.h"
#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CLumitraApp.h"
#include "shell/facade/FacadeFileTestSupport.h"
#include "shell/facade/KVR_EngineLock.h"
#include "shell/frame/MainFrameMenu.h"
#include "support/BrowserGridClick.h"
#include "support/EngineLockHold.h"
#include "support/ProgramInFolder.h"
#include "support/SyntheticCamera.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using namespace testsupport;

bool Writable(const fs::path& path)
{
    return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

class FileChangesDuringDevelop : public ProgramInFolder {
protected:
    void SetUp() override
    {
        ProgramInFolder::SetUp();
        for (const char* name : {"A.kvr", "B.kvr", "C.kvr", "D.kvr"})
            WriteSyntheticRaw(folder / name);
        ASSERT_NO_FATAL_FAILURE(StartProgram(folder));
        ASSERT_TRUE(pt::PumpUntil([&] { return !main->IsThumbnailLoading(); }, kPatience, "the browser's folder"));
    }
    static bool Developed(CReviewFrame* frame)
    {
        CReviewFormView* view = frame->GetView();
        return !frame->HasPendingImage() && view->IsImageReady() && !view->Develop().IsWorkerRunning() &&
               !view->Develop().HasParkedRequest();
    }
    // The browser's selection, as a click on the file's picture makes it.
    void Select(const std::string& name)
    {
        auto* browser = dynamic_cast<CThumbFormView*>(main->GetThumbPane()->GetPaneWnd());
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(ClickGridPicture(*browser, name)) << name;
        std::vector<FString> selected;
        main->GetThumbPane()->GetSelectedPaths(&selected);
        ASSERT_EQ(selected, std::vector<FString>{PathOf(name)});
    }
    std::string Property(const std::string& name, const char* key) { return FileProperty(PathOf(name), key); }
    // The standard pointer shape of the window under the pointer.
    static int PointerShape()
    {
        POINT pointer{};
        ::GetCursorPos(&pointer);
        return pt::ShownStandardCursor(::WindowFromPoint(pointer));
    }
    static constexpr int kBusyArrow = 32650; // IDC_APPSTARTING
};

TEST_F(FileChangesDuringDevelop, EveryChangeAskedDuringADevelopmentIsMadeInOrderWithoutTheWindowWaiting)
{
    main->OpenImage(PathOf("A.kvr"), FALSE);
    CReviewFrame* frame = Window();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(pt::PumpUntil([&] { return Developed(frame); }, kPatience, "A developed"));
    const CSize before = frame->GetView()->GetPictureSize();
    const std::string rotation = Property("A.kvr", "ROTATION");
    const uint64_t windowWaits = CountEngineLockWindowWaits();
    const FString a = PathOf("A.kvr");
    {
        const DevelopmentStep step;
        // Another setting chosen: the review window develops again, and its
        // worker waits for the engine as well.
        frame->SendMessage(WM_COMMAND, ID_REVIEW_AUTOMATIC, 0);
        ASSERT_TRUE(frame->GetView()->Develop().IsWorkerRunning());

        frame->SendMessage(WM_COMMAND, ID_REVIEW_ROTATE_CW, 0);
        for (int presses = 0; presses < 3; ++presses) // marked, unmarked, marked
            frame->SendMessage(WM_COMMAND, ID_REVIEW_MARK, 0);
        frame->SendMessage(WM_COMMAND, ID_REVIEW_LOCK, 0); // locked, and unlocked again
        frame->SendMessage(WM_COMMAND, ID_REVIEW_LOCK, 0);
        frame->SendMessage(WM_COMMAND, ID_REVIEW_WRITE_SETTINGS, 0);
        main->SendMessage(WM_APP_WB_CHANGED, reinterpret_cast<WPARAM>(&a), 0);
        main->SendMessage(WM_APP_COLORMODE_CHANGED, reinterpret_cast<WPARAM>(&a), 0);

        ASSERT_NO_FATAL_FAILURE(Select("B.kvr"));
        main->SendMessage(WM_COMMAND, ID_EDIT_MARK, 0);
        main->SendMessage(WM_COMMAND, ID_EDIT_LOCK, 0);
        main->SendMessage(WM_COMMAND, ID_EDIT_LOCK, 0); // unlocked again before it was locked
        main->RenameFiles({PathOf("C.kvr")}, {PathOf("E.kvr")}, FALSE);
        main->DeleteImages({PathOf("D.kvr")}, FALSE);
        pt::Pump();

        EXPECT_EQ(CountEngineLockWindowWaits(), windowWaits) << "the window thread waited for the engine";
        EXPECT_TRUE(AreFileChangesUnderWay());
        EXPECT_EQ(PointerShape(), kBusyArrow) << "the pointer over the browser says that changes are under way";
        EXPECT_TRUE(fs::exists(folder / "D.kvr")) << "nothing is changed while the development holds the engine";
        EXPECT_TRUE(fs::exists(folder / "C.kvr"));
    }
    ASSERT_TRUE(pt::PumpUntil([&] { return !AreFileChangesUnderWay() && Developed(frame); }, kPatience,
                              "the changes made and the picture developed"));
    EXPECT_EQ(CountEngineLockWindowWaits(), windowWaits);
    EXPECT_NE(PointerShape(), kBusyArrow);

    EXPECT_EQ(Property("A.kvr", "ROTATION"), std::to_string((std::stoi(rotation) + 90) % 360));
    EXPECT_EQ(Property("A.kvr", "MARKBITS"), "1") << "three presses: marked";
    EXPECT_TRUE(Writable(folder / "A.kvr")) << "two presses: unlocked";
    EXPECT_EQ(Property("B.kvr", "MARKBITS"), "1");
    EXPECT_TRUE(Writable(folder / "B.kvr"));
    EXPECT_FALSE(fs::exists(folder / "C.kvr"));
    EXPECT_TRUE(fs::exists(folder / "E.kvr"));
    EXPECT_FALSE(fs::exists(folder / "D.kvr"));
    const CSize after = frame->GetView()->GetPictureSize();
    EXPECT_EQ(after.cx, before.cy) << "the next development is the turned picture";
    EXPECT_EQ(after.cy, before.cx);
    EXPECT_EQ(frame->GetImagePath(), a);
}

} // namespace
