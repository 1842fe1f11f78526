// The program's start-up and shut-down: one instance per user, the hand-over
// of a second start's file to the first (two processes), the settings and
// preset files read at the start and written at the end only when they were
// read, the temporary folders, and the start path shown.
#include "shell/app/CLumitraApp.h"

#include "foundation/FPath.h"
#include "platform/afx/AfxFrame.h"
#include "platform/afx/AfxInstance.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "shell/app/AppFolders.h"
#include "shell/app/AppMessages.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/facade/KVR_ApplicationState.h"
#include "support/BuildTree.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Turns an FString path into native bytes so it compares with std::filesystem strings; the bool
// PathToNative returns is not looked at.
std::string Native(const FString& path)
{
    std::string bytes;
    PathToNative(path, bytes);
    return bytes;
}

// The main frame's part in these tests: it takes hand-overs.
class HandOverFrame : public CFrameWnd {
public:
    // Each path a second start handed over, in arrival order.
    std::vector<std::u16string> received;
    std::vector<std::u16string> refused; // paths the frame was told it cannot open

protected:
    afx_msg BOOL OnCopyData(CWnd*, COPYDATASTRUCT* data)
    {
        const auto* text = static_cast<const char16_t*>(data->lpData);
        // cbData counts bytes, including the closing null char16_t, so halving it and taking one
        // away gives the character count: "/p" arrives as 6 bytes, and 6 / 2 - 1 = 2.
        received.emplace_back(text, data->cbData / 2 - 1);
        return TRUE;
    }
    afx_msg LRESULT OnHandOverRefused(WPARAM, LPARAM lParam)
    {
        // The refused path arrives as a heap FString whose ownership passes to this handler. The
        // unique_ptr deletes it on return, so whoever posts the message must allocate it with new
        // and not touch it afterwards.
        const std::unique_ptr<FString> path(reinterpret_cast<FString*>(lParam));
        refused.emplace_back(path->View());
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
// Routes WM_COPYDATA to OnCopyData and the program's refusal message to OnHandOverRefused;
// everything else goes to CFrameWnd.
BEGIN_MESSAGE_MAP(HandOverFrame, CFrameWnd)
ON_WM_COPYDATA()
ON_MESSAGE(WM_APP_HANDOVER_REFUSED, OnHandOverRefused)
END_MESSAGE_MAP()

class StartedApp : public CLumitraApp {
public:
    // The frame CreateMainFrame made, or null when none was made or after CloseFrame.
    HandOverFrame* frame = nullptr;
    // Set to false to make CreateMainFrame fail, as a start whose frame cannot be made.
    bool makeFrame = true;
    // Each path ShowStartPath was asked to show, kept as native bytes instead of being shown.
    std::vector<std::string> shown;

    // The frame goes before the application ends, as when the user closes it.
    void CloseFrame()
    {
        if (!frame)
            return;
        // The application's main window pointer is cleared before the frame is destroyed, so the
        // application holds no pointer to a dead window.
        m_pMainWnd = nullptr;
        frame->DestroyWindow();
        frame = nullptr;
        // Pumping runs the messages that destroying the window raised, before the caller goes on
        // to ExitInstance.
        pt::Pump();
    }

protected:
    CFrameWnd* CreateMainFrame() override
    {
        if (!makeFrame)
            return nullptr;
        frame = new HandOverFrame;
        // On failure the pointer is reset, so CloseFrame and the tests see no frame.
        if (!frame->LoadFrame(128, 0xCF8000)) {
            frame = nullptr;
            return nullptr;
        }
        return frame;
    }
    void ShowStartPath(const FString& path) override { shown.push_back(Native(path)); }
};

class AppStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::Init();
        fs::create_directories(m_Home.Path() / "config");
        // The config and runtime variables point into temporary folders, so the settings, lock and
        // socket stay out of the user's own; Set keeps the earlier values for TearDown.
        Set("XDG_CONFIG_HOME", m_Home.Path() / "config");
        Set("XDG_RUNTIME_DIR", m_Runtime.Path());
        SetAppProgramPath(testsupport::BuildTreeProgramPath());
        // Asked only after the variables are set, so it is computed under the test's environment.
        // An empty answer would make Ini() and Presets() relative paths, so the test stops.
        m_UserFolder = Native(GetAppFolder(kAppFolderUser));
        ASSERT_FALSE(m_UserFolder.empty());
        // A comment line the program does not know plus one known value, so later checks can tell
        // whether unknown lines survive and values read are written back.
        WriteFileBytes(Ini(), "; mine\n[Thumb]\nMaxSize=1\n");
        // Not a valid preset file, so tests can check that an unreadable preset file is left byte
        // for byte.
        WriteFileBytes(Presets(), "not a preset file");
    }
    void TearDown() override
    {
        // Each variable Set changed goes back to its earlier value, or is removed if it had none.
        for (const auto& [name, value] : m_Saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        // An empty path clears the program path SetUp set.
        SetAppProgramPath(FString());
    }
    void Set(const std::string& name, const fs::path& value)
    {
        const char* old = std::getenv(name.c_str());
        // nullopt marks a variable that did not exist, which TearDown must unset rather than set
        // to an empty string.
        m_Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    fs::path Ini() const { return fs::path(m_UserFolder) / "TLumitra.ini"; }
    fs::path Presets() const { return fs::path(m_UserFolder) / "KVR_Setting.xml"; }
    // The lock file the instance lock takes in the runtime folder.
    fs::path LockFile() const
    {
        // Takes the lock under the name the program uses, inside the test process, so the lock
        // file appears in the runtime folder. The probe is a local and goes when the function
        // returns.
        platform::InstanceLock probe(u"TALVO Lumitra v3.X");
        EXPECT_EQ(probe.Acquire(), platform::InstanceLock::State::First);
        fs::path found;
        // The last .lock entry found is returned, or an empty path if there is none.
        for (const auto& entry : fs::directory_iterator(m_Runtime.Path()))
            if (entry.path().extension() == ".lock")
                found = entry.path();
        return found;
    }

    TempDir m_Home;
    TempDir m_Runtime{testsupport::SocketTempBase()}; // private (0700), as a runtime folder is
    std::string m_UserFolder;
    // Name and earlier value of every variable Set changed, in the order changed.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

TEST_F(AppStartup, AFirstStartReadsTheFilesShowsThePathAndWritesTheFilesAtTheEnd)
{
    StartedApp app;
    const fs::path folder = m_Home.Path() / "pictures";
    fs::create_directories(folder);
    // "-Automation" keeps the splash away, and the folder becomes the start path that
    // ShowStartPath records.
    app.SetArguments({"-Automation", folder.string()});
    ASSERT_TRUE(app.InitInstance());
    // The temporary folder names are taken while the program runs; after ExitInstance the folder
    // must be gone.
    const std::string temp = Native(GetAppFolder(kAppFolderTemp));
    const std::string profiles = Native(GetAppFolder(kAppFolderTempProfiles));
    EXPECT_TRUE(fs::is_directory(profiles));
    EXPECT_TRUE(app.frame->IsZoomed()) << "the settings file asks for a maximised browser";
    EXPECT_EQ(app.shown, std::vector<std::string>{folder.string()});
    EXPECT_EQ(AfxGetMainWnd(), app.frame);
    EXPECT_TRUE(KVR_GetApplicationState().GetString(7000).View() == u"About Lumitra4")
        << "the facade sees the text table";
    // While the program runs, the facade reports the application's own major version.
    EXPECT_EQ(KVR_GetApplicationState().GetVersion().major, app.GetVersion()[0]);

    app.CloseFrame();
    app.ExitInstance();
    const std::string ini = ReadFileBytes(Ini());
    EXPECT_NE(ini.find("; mine"), std::string::npos) << "what the program does not know stays";
    EXPECT_NE(ini.find("MaxSize=1"), std::string::npos);
    // The ini was read, so ExitInstance writes it whole: its own lines stay and every section is
    // added.
    EXPECT_NE(ini.find("[Review]"), std::string::npos) << "every setting is written";
    EXPECT_EQ(ReadFileBytes(Presets()), "not a preset file") << "an unreadable preset file is kept";
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(KVR_GetApplicationState().GetVersion().major, 4) << "the facade's own state again";
}

TEST_F(AppStartup, ALeftoverTemporaryProfileFolderIsEmptiedAtTheStart)
{
    StartedApp app;
    // The folder's name is asked before InitInstance and is the one the start is expected to
    // empty.
    const std::string profiles = Native(GetAppFolder(kAppFolderTempProfiles));
    fs::create_directories(profiles);
    WriteFileBytes(fs::path(profiles) / "$$$old.tmp", "old profile");
    // The leftover file must be gone after InitInstance while the folder itself stays.
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(fs::is_directory(profiles));
    EXPECT_TRUE(fs::is_empty(profiles));
    app.CloseFrame();
    app.ExitInstance();
}

TEST_F(AppStartup, ASecondStartHandsItsFileOverAndLeavesTheFilesUntouched)
{
    StartedApp first;
    ASSERT_TRUE(first.InitInstance());
    // The ini's bytes and both files' times are taken after the first start, so the checks below
    // cover only what happens during the second starts.
    const std::string iniBefore = ReadFileBytes(Ini());
    const auto iniTime = fs::last_write_time(Ini());
    const auto presetTime = fs::last_write_time(Presets());
    const fs::path picture = m_Home.Path() / "pictures" / "IMG_0001.JPG";
    fs::create_directories(picture.parent_path());
    WriteFileBytes(picture, "a picture the browser lists");

    {
        // A separate process of the built program that finds the lock taken; the block ends this
        // ProgramRun before the next check.
        pt::ProgramRun second({LUMITRA_PROGRAM, "-Embedding", picture.string()});
        EXPECT_EQ(second.Finish(60000), 0) << second.Output();
    }
    // No message pump runs between Finish and this check. So the path must already have reached
    // the first start's frame, as UTF-16, by the time the second start ended.
    EXPECT_EQ(first.frame->received,
              std::vector<std::u16string>{std::u16string(PathFromNative(picture.string()).View())});
    {
        pt::ProgramRun second({LUMITRA_PROGRAM, "-Embedding"});
        EXPECT_EQ(second.Finish(60000), 0) << second.Output();
    }
    EXPECT_EQ(first.frame->received.size(), 1u) << "a start without a file only brings the browser forward";
    // Neither the second starts nor the running first start write the settings or the presets.
    EXPECT_EQ(ReadFileBytes(Ini()), iniBefore);
    EXPECT_EQ(fs::last_write_time(Ini()), iniTime);
    EXPECT_EQ(fs::last_write_time(Presets()), presetTime);
    first.CloseFrame();
    first.ExitInstance();
}

// A second start handing over what the program cannot open (a text file, a
// missing file, a device): the first does not open it and its frame is told,
// to say which file and why.
TEST_F(AppStartup, ASecondStartsPathThatIsNoPictureIsAnsweredNotDropped)
{
    StartedApp first;
    ASSERT_TRUE(first.InitInstance());
    const fs::path text = m_Home.Path() / "notes.txt";
    WriteFileBytes(text, "no picture");
    const std::string handed[] = {text.string(), (m_Home.Path() / "missing.kvr").string(), "/dev/null"};
    for (const std::string& path : handed) {
        pt::ProgramRun second({LUMITRA_PROGRAM, "-Embedding", path});
        // The exit code is not checked; the refusal is judged in the first process.
        second.Finish(60000);
    }
    (void)pt::PumpUntil([&] { return first.frame->refused.size() >= std::size(handed); }, std::chrono::seconds(10),
                        "every refused hand-over");
    // The PumpUntil result is dropped because the comparison below reports any shortfall. None of
    // the three paths may arrive as received.
    EXPECT_TRUE(first.frame->received.empty());
    std::vector<std::u16string> expected;
    for (const std::string& path : handed)
        expected.emplace_back(PathFromNative(path).View());
    // Refusals arrive in the order the starts ran: the text file, the missing file, then the
    // device.
    EXPECT_EQ(first.frame->refused, expected);
    first.CloseFrame();
    first.ExitInstance();
}

// Second starts while the user answers a message box (a picture that cannot
// be shown, say): their files wait until the box is answered and then reach
// the frame in their order, a refused one too, so that no window and no
// other box opens over the one being read; the second starts end at once.
TEST_F(AppStartup, SecondStartsWhileAMessageBoxIsUpAreServedOnceItIsAnswered)
{
    StartedApp first;
    ASSERT_TRUE(first.InitInstance());
    const fs::path picture = m_Home.Path() / "pictures" / "IMG_0001.JPG";
    fs::create_directories(picture.parent_path());
    WriteFileBytes(picture, "a picture the browser lists");
    const fs::path text = m_Home.Path() / "notes.txt";
    WriteFileBytes(text, "no picture");

    std::vector<int> exits;
    // reachedWhileUp is how many paths had reached the frame once both second starts ended, with
    // the box still up.
    std::size_t reachedWhileUp = 0;
    // The script runs once the message box is modal. Both second starts begin and end inside it
    // before EndDialog closes the box with IDOK.
    pt::OnNextModal([&](HWND box) {
        for (const fs::path& handed : {picture, text}) {
            pt::ProgramRun second({LUMITRA_PROGRAM, "-Embedding", handed.string()});
            exits.push_back(second.Finish(60000));
        }
        reachedWhileUp = first.frame->received.size() + first.frame->refused.size();
        EndDialog(box, IDOK);
    });
    CMessageDlg box(first.frame);
    box.SetMessage(kMessageStyleOK, u"The picture cannot be shown.");
    box.DoModal();
    EXPECT_EQ(exits, (std::vector<int>{0, 0}));
    EXPECT_EQ(reachedWhileUp, 0u) << "nothing reaches the frame while the box is up";

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The text file was handed over after the picture, and files keep their order, so once its
    // refusal arrives the picture has too. The wait lasts 10 seconds at most.
    while (first.frame->refused.empty() && std::chrono::steady_clock::now() < until) {
        pt::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Paths are compared as the UTF-16 text the frame stores.
    const auto wide = [](const fs::path& path) { return std::u16string(PathFromNative(path.string()).View()); };
    EXPECT_EQ(first.frame->received, std::vector<std::u16string>{wide(picture)});
    EXPECT_EQ(first.frame->refused, std::vector<std::u16string>{wide(text)});
    first.CloseFrame();
    first.ExitInstance();
}

// The session ends while the program runs: it closes as its close command
// does, writes the settings it read and leaves no temporary folder; the
// folders of earlier runs that were killed are removed when it starts.
TEST_F(AppStartup, TheProgramClosesWhenTheSessionEnds)
{
    const TempDir tmp;
    // TMPDIR points at an empty folder, so every temporary folder the program makes lands where
    // the test can see it.
    Set("TMPDIR", tmp.Path());
    // A folder shaped like one left by a killed run, with a Temp folder and an owner lock file the
    // test only writes; the program must remove it when it starts.
    const fs::path killed = tmp.Path() / "lumitra-Killed";
    fs::create_directories(killed / "Temp");
    WriteFileBytes(killed / ".lumitra-owner.lock", "");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Only the comment line is left before each run, so a [Thumb] section afterwards shows the
        // program wrote the settings.
        WriteFileBytes(Ini(), "; mine\n");
        pt::ProgramRun program({LUMITRA_PROGRAM, "-Embedding", m_Home.Path().string()});
        // Up once it listens for a second start.
        const auto listening = [&] {
            for (const auto& entry : fs::directory_iterator(m_Runtime.Path()))
                if (entry.path().extension() == ".socket")
                    return true;
            return false;
        };
        // Up to 600 tries, each waiting at most 100 ms on the program's output, before the check
        // below gives up.
        for (int i = 0; i < 600 && !listening(); ++i)
            program.WaitFor("\x01", 100);
        ASSERT_TRUE(listening()) << program.Output();
        // Checked in every round, though the first round already proves the removal.
        EXPECT_FALSE(fs::exists(killed)) << "the folder of a run that was killed";
        // The signal stands for the session ending, and the program must still exit with 0.
        ASSERT_EQ(::kill(static_cast<pid_t>(program.Pid()), signal), 0);
        EXPECT_EQ(program.Finish(60000), 0) << program.Output();
        const std::string ini = ReadFileBytes(Ini());
        EXPECT_NE(ini.find("; mine"), std::string::npos);
        EXPECT_NE(ini.find("[Thumb]"), std::string::npos) << "the settings are written";
        EXPECT_TRUE(fs::is_empty(tmp.Path())) << "no temporary folder is left";
    }
}

TEST_F(AppStartup, AStartThatFindsTheLockTakenReadsAndWritesNothing)
{
    // The test process itself holds the lock, so the started application finds it taken, as a
    // second start would.
    platform::InstanceLock holder(u"TALVO Lumitra v3.X");
    ASSERT_EQ(holder.Acquire(), platform::InstanceLock::State::First);
    StartedApp second;
    EXPECT_FALSE(second.InitInstance());
    // InitInstance fails before reading any file, and IsSecondInstance tells this failure from the
    // others.
    EXPECT_TRUE(second.IsSecondInstance());
    EXPECT_EQ(second.frame, nullptr);
    second.ExitInstance();
    // Both files still hold exactly the bytes SetUp wrote.
    EXPECT_EQ(ReadFileBytes(Ini()), "; mine\n[Thumb]\nMaxSize=1\n");
    EXPECT_EQ(ReadFileBytes(Presets()), "not a preset file");
}

TEST_F(AppStartup, AStartThatFailsBeforeReadingTheFilesOverwritesNoFile)
{
    // The instance lock cannot be taken: a folder stands where its file goes.
    const fs::path lockFile = LockFile();
    // LockFile must have found a file that a folder can replace.
    ASSERT_FALSE(lockFile.empty());
    fs::remove(lockFile);
    fs::create_directory(lockFile);
    // An empty preset file; one rewritten with an empty list would no longer be empty, so the
    // check below shows nothing was written.
    WriteFileBytes(Presets(), "");
    const auto iniTime = fs::last_write_time(Ini());

    StartedApp app;
    EXPECT_FALSE(app.InitInstance());
    // Not a second instance: the lock failed for a reason other than being taken.
    EXPECT_FALSE(app.IsSecondInstance());
    app.ExitInstance();
    EXPECT_EQ(ReadFileBytes(Ini()), "; mine\n[Thumb]\nMaxSize=1\n");
    EXPECT_EQ(fs::last_write_time(Ini()), iniTime);
    EXPECT_EQ(ReadFileBytes(Presets()), "") << "not replaced by an empty preset list";
    // The folder standing in for the lock file is removed, so later tests can take the lock.
    fs::remove(lockFile);
}

TEST_F(AppStartup, AStartWhoseFrameCannotBeMadeEndsAndKeepsWhatItRead)
{
    StartedApp app;
    app.makeFrame = false;
    // Without a frame InitInstance fails after the files were read; ExitInstance still runs to
    // write them and free the lock.
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
    const std::string ini = ReadFileBytes(Ini());
    EXPECT_NE(ini.find("MaxSize=1"), std::string::npos) << "the values read are written back";
    // The lock is free again for the next start.
    platform::InstanceLock next(u"TALVO Lumitra v3.X");
    // A new lock in this process gets State::First, so the failed start let the lock go.
    EXPECT_EQ(next.Acquire(), platform::InstanceLock::State::First);
}

} // namespace
