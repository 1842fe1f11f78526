#pragma once
// The program's application object, headless, started on a folder of a
// home of its own (its settings and its single-instance socket there too), as
// the tests that change the folder under its windows drive it. The test
// writes the folder's files, then starts the program; its review windows,
// frame and application end with the test.

#include "engine/colour/TransformColor.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "review/frame/CReviewFrame.h"
#include "shell/app/AppFolders.h"
#include "support/BrowserApp.h"
#include "support/BuildTree.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace testsupport {

// How long a test waits for the program before it fails.
using platform::testing::kPatience;

class ProgramInFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        platform::testing::Init();
        static const bool registered = (InitStorageClasses(), true);
        (void)registered;
        SetAppProgramPath(BuildTreeProgramPath());
        SetColorProfileProgramPath(BuildTreeProgramPath());
    }
    void SetUp() override
    {
        std::filesystem::create_directories(home.Path() / "config");
        ::chmod(runtime.Path().c_str(), 0700);
        config.emplace("XDG_CONFIG_HOME", (home.Path() / "config").string());
        runtimeDir.emplace("XDG_RUNTIME_DIR", runtime.Str());
        std::filesystem::create_directories(folder);
    }
    // Closes the review windows one by one, as the user does, then the frame.
    void TearDown() override
    {
        if (!app)
            return;
        while (CReviewFrame* frame = Window()) {
            const int before = main->GetReviewFrameCount();
            frame->PostMessage(WM_CLOSE);
            if (!platform::testing::PumpUntil([&] { return main->GetReviewFrameCount() < before; }, kPatience,
                                              "a window closed"))
                break;
        }
        app->CloseFrame();
        app->ExitInstance();
    }

    // The program started on the folder or on a file of it, as from its command line.
    void StartProgram(const std::filesystem::path& argument)
    {
        app.emplace();
        app->SetArguments({argument.string()});
        ASSERT_TRUE(app->InitInstance());
        main = app->Frame();
        ASSERT_NE(main, nullptr);
    }

    FString PathOf(const std::string& name) const { return PathFromNative((folder / name).string()); }
    // The first review window, if one is open.
    CReviewFrame* Window()
    {
        IReviewFrame* frame = main && main->GetReviewFrameCount() > 0 ? main->GetReviewFrame(0) : nullptr;
        return frame ? dynamic_cast<CReviewFrame*>(frame->GetFrameWnd()) : nullptr;
    }

    TempDir home;
    TempDir runtime{SocketTempBase()};
    std::optional<ScopedEnv> config, runtimeDir;
    std::filesystem::path folder = home.Path() / "folder";
    std::optional<BrowserApp> app;
    CMainFrame* main = nullptr;
};

} // namespace testsupport
