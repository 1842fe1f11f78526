// The main frame's file operations on files in a temporary folder, with a
// frame that records what the pane, the review windows and the palettes are
// told: deleting with write-protected files, locking and marking, the setting
// writes of raw files, rotating one file and a selection on the rotation
// worker, the dispatch of the file-operation message and the hand-over text.

#include "fileio/RawPropertyKeys.h"
#include "shell/fileops/CFrameFileOperations.h"

#include "platform/win/WinUser.h"
#include "shell/app/AppMessages.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/FacadeFileTestSupport.h"
#include "shell/facade/KVR_FileSettings.h"
#include "toolkit/pictures/PictureCodecs.h"
#include "toolkit/records/CET_ExifData.h"
#include "FileOpsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

using namespace testsupport;

namespace {

constexpr int kOk = 11, kCancel = 12, kNo = 14;

class FrameFileOperationsTest : public FileOpsFolderTest {
protected:
    void SetUp() override { m_Data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (m_Dir.Path() / "data").string()); }

    SentMessage Sent(UINT message, const std::string& name, LPARAM lParam) const
    {
        return {message, Path(name), lParam};
    }
    std::string Property(const std::string& name, const char* key) const { return FileProperty(Path(name), key); }
    // The orientation tag of a JPEG; 0 without one.
    int Orientation(const std::string& name) const
    {
        CET_ExifData items;
        if (!items.ReadFile(Path(name)))
            return 0;
        const PropertyItem* item = items.FindItem(0x0112);
        return item && item->value ? *static_cast<const uint16_t*>(item->value) : 0;
    }

    // A JPEG's width and height; zeros for anything else.
    std::pair<int, int> PictureSize(const std::string& name) const
    {
        const std::string bytes = Exists(name) ? ReadFileBytes(PathOf(name)) : std::string();
        int width = 0, height = 0;
        if (!ReadJpegSize(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), width, height))
            return {0, 0};
        return {width, height};
    }

    std::unique_ptr<ScopedEnv> m_Data;
    FakeFrame m_Frame;
    CFrameFileOperations m_Ops{m_Frame};
};

// ---- Delete

TEST_F(FrameFileOperationsTest, DeleteAsksAboutWriteProtectedFilesAndAnnouncesOnlyTheDeleted)
{
    const FString a = Jpeg("a.jpg", true), b = Raw("b.kvr"), c = Jpeg("c.jpg", true);
    Protect(c, true);
    m_Frame.answers = {kOk};
    m_Ops.DeleteImages({a, b, c}, true);

    EXPECT_EQ(m_Frame.questions, std::vector<std::string>{"style 1 text 1049"});
    EXPECT_FALSE(Exists("a.jpg"));
    EXPECT_FALSE(Exists("b.kvr"));
    EXPECT_TRUE(Exists("c.jpg"));
    EXPECT_TRUE(std::filesystem::exists(m_Dir.Path() / "data/Trash/files/a.jpg"));
    EXPECT_EQ(m_Frame.reviewFrames, (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "a.jpg", 0x40000),
                                                              Sent(WM_APP_FILE_OPERATION, "b.kvr", 0x40000)}));
    EXPECT_EQ(m_Frame.pane.Calls(), (std::vector<std::string>{"list", "buttons", "view-event-1"}));
    EXPECT_EQ(m_Frame.fileListChanged, 1);
}

TEST_F(FrameFileOperationsTest, DeleteQuestionsByConfirmationAndProtection)
{
    // The questions speak of one file (texts 1055, 1056) when one is handed
    // over, else of the files (1050, 1049).
    struct Case {
        bool confirm, protect;
        int answer;
        std::vector<std::string> questions;
        bool deleted;
        bool withFree = true, withOther = false;
    };
    const Case cases[] = {
        {true, false, kOk, {"style 1 text 1055"}, true},
        {true, false, kCancel, {"style 1 text 1055"}, false},
        {true, false, kOk, {"style 1 text 1050"}, true, true, true},
        {false, false, kCancel, {}, true}, // a review window's request asks nothing
        {false, true, kOk, {"style 1 text 1049"}, true},
        {false, true, kCancel, {"style 1 text 1049"}, false},
        {true, true, kOk, {"style 1 text 1056"}, false, false},
    };
    for (const Case& c : cases) {
        FakeFrame frame;
        frame.answers = {c.answer};
        const FString free = Jpeg("free.jpg", true), kept = Jpeg("kept.jpg", true), other = Jpeg("other.jpg", true);
        Protect(kept, c.protect);
        std::vector<FString> paths;
        if (c.withFree)
            paths.push_back(free);
        if (c.withOther)
            paths.push_back(other);
        if (c.protect)
            paths.push_back(kept);
        CFrameFileOperations(frame).DeleteImages(paths, c.confirm);
        const std::string trace = std::to_string(c.confirm) + std::to_string(c.protect) + std::to_string(c.answer) +
                                  std::to_string(paths.size());
        EXPECT_EQ(frame.questions, c.questions) << trace;
        EXPECT_EQ(!Exists("free.jpg"), c.deleted) << trace;
        EXPECT_EQ(!Exists("other.jpg"), c.deleted && c.withOther) << trace;
        EXPECT_EQ(frame.reviewFrames.size(), c.deleted ? 1u + c.withOther : 0u) << trace;
        EXPECT_TRUE(Exists("kept.jpg"));
        Protect(kept, false);
    }
}

TEST_F(FrameFileOperationsTest, DeleteTellsTheSingleSelectionOnlyAndDropsTheRecords)
{
    const FString gone = Jpeg("gone.jpg", true), stays = Jpeg("stays.jpg", true);
    CTLM_Exif record;
    m_Frame.GetExif(gone, &record);
    m_Frame.infoPaletteOpen = true;
    m_Frame.pane.selected = {stays};
    m_Ops.DeleteImages({gone}, false);
    EXPECT_FALSE(m_Frame.cache.IsCached(gone));
    EXPECT_EQ(m_Frame.infoPalette, std::vector<SentMessage>{Sent(WM_APP_SHOW_INFO, "stays.jpg", 0)});
    EXPECT_EQ(m_Frame.pane.Calls().back(), "view-event-1 stays.jpg");

    FakeFrame several;
    several.infoPaletteOpen = true;
    several.pane.selected = {stays, Jpeg("other.jpg", true)};
    CFrameFileOperations(several).DeleteImages({Jpeg("again.jpg", true)}, false);
    EXPECT_TRUE(several.infoPalette.empty());
    EXPECT_EQ(several.pane.Calls().back(), "buttons");
}

// ---- Lock and mark

TEST_F(FrameFileOperationsTest, LockSetsAndClearsTheWriteProtectionAndTheCache)
{
    const FString raw = Raw("a.kvr"), jpeg = Jpeg("b.jpg", true);
    m_Ops.LockImages({raw, jpeg}, true);
    EXPECT_TRUE(IsProtected(raw));
    EXPECT_TRUE(IsProtected(jpeg));
    EXPECT_TRUE(m_Frame.cache.CachedLocked(raw));
    m_Ops.LockImages({raw}, false);
    EXPECT_FALSE(IsProtected(raw));
    EXPECT_FALSE(m_Frame.cache.CachedLocked(raw));
    EXPECT_EQ(m_Frame.reviewFrames, (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x30002),
                                                              Sent(WM_APP_FILE_OPERATION, "b.jpg", 0x30002),
                                                              Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x30001)}));
    EXPECT_EQ(m_Frame.fileListChanged, 2);
}

// The information palette follows the review window the user works in: a
// mark or lock that window asks for leaves the palette on the window's file,
// while the browser's own commands show it the browser's selection.
TEST_F(FrameFileOperationsTest, AReviewWindowsMarkOrLockLeavesTheInformationPaletteOnItsFile)
{
    const FString shown = Jpeg("shown.jpg", true, true), selected = Jpeg("selected.jpg", true);
    m_Frame.pane.selected = {selected};
    m_Frame.infoPaletteOpen = true;
    const FString path[1] = {shown};
    for (const LPARAM request : {LPARAM(0x20002), LPARAM(0x30002)})
        m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(path), request);
    EXPECT_EQ(m_Frame.reviewFrames, (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "shown.jpg", 0x20002),
                                                              Sent(WM_APP_FILE_OPERATION, "shown.jpg", 0x30002)}));
    EXPECT_TRUE(m_Frame.infoPalette.empty()) << "the palette was sent the browser's selection";

    m_Ops.LockImages({selected}, true);
    EXPECT_EQ(m_Frame.infoPalette, std::vector<SentMessage>{Sent(WM_APP_SHOW_INFO, "selected.jpg", 0)});
}

TEST_F(FrameFileOperationsTest, AFileWithoutShootingInformationIsNeitherLockedNorMarked)
{
    const FString bare = Write("bare.jpg", QuarterJpeg(16, 16)); // no EXIF block
    m_Ops.LockImages({bare}, true);
    m_Ops.MarkImages({bare}, true);
    EXPECT_FALSE(IsProtected(bare));
    EXPECT_TRUE(m_Frame.reviewFrames.empty());
    // Each state shown as asked, then as the file has it again once the change failed.
    EXPECT_EQ(m_Frame.askedStates, (std::vector<std::string>(4, "bare.jpg")));
}

TEST_F(FrameFileOperationsTest, ThePaneListsAgainOnlyWhenItsStateFilterDependsOnTheChange)
{
    struct Case {
        bool lock;
        int filter;
        std::string expected;
    };
    const Case cases[] = {
        {true, 0, "reread a.kvr"}, {true, 3, "list"},  {true, 4, "list"},          {true, 1, "reread a.kvr"},
        {false, 1, "list"},        {false, 2, "list"}, {false, 3, "reread a.kvr"},
    };
    const FString raw = Raw("a.kvr");
    for (const Case& c : cases) {
        FakeFrame frame;
        frame.pane.stateFilter = c.filter;
        frame.infoPaletteOpen = true;
        if (c.lock)
            CFrameFileOperations(frame).LockImages({raw}, false);
        else
            CFrameFileOperations(frame).MarkImages({raw}, false);
        EXPECT_EQ(frame.pane.Calls(), (std::vector<std::string>{c.expected, "buttons"})) << c.lock << c.filter;
        EXPECT_EQ(frame.infoPalette, (std::vector<SentMessage>{{WM_APP_SHOW_INFO, FString(), 0}}));
    }
}

TEST_F(FrameFileOperationsTest, MarkWritesTheFileAndKeepsItsLock)
{
    const FString raw = Raw("a.kvr"), marked = Jpeg("m.jpg", true, true), plain = Jpeg("p.jpg", true, false);
    Protect(raw, true);
    m_Ops.MarkImages({raw, marked, plain}, true);
    EXPECT_EQ(Property("a.kvr", "MARKBITS"), "1");
    EXPECT_TRUE(IsProtected(raw));
    CTLM_Exif record;
    m_Frame.GetExif(marked, &record);
    EXPECT_TRUE(record.IsMarked());
    // A JPEG without the maker note's mark entry cannot carry a mark: nothing happens.
    EXPECT_EQ(m_Frame.reviewFrames, (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x20002),
                                                              Sent(WM_APP_FILE_OPERATION, "m.jpg", 0x20002)}));
}

// A development holds the engine: the changes wait, in the order asked, and
// a toggle asked meanwhile turns what was asked, not what the file has.
TEST_F(FrameFileOperationsTest, ChangesHeldBackAreMadeAndToldInTheOrderAsked)
{
    const FString raw = Raw("a.kvr");
    m_Frame.holdChanges = true;
    m_Ops.MarkImages({raw}, true);
    EXPECT_EQ(m_Frame.pending.Asked(PendingFileStates::kMark, raw), true);
    m_Ops.MarkImages({raw}, false);
    m_Ops.LockImages({raw}, true);
    const FString turn[2] = {raw, raw};
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(turn), kFileOperationRotateClockwise);
    EXPECT_EQ(m_Frame.pending.Asked(PendingFileStates::kMark, raw), false) << "the last asked";
    EXPECT_EQ(m_Frame.pending.Asked(PendingFileStates::kLock, raw), true);
    EXPECT_TRUE(m_Frame.reviewFrames.empty()) << "nothing told made before it is made";
    EXPECT_EQ(m_Frame.askedStates, (std::vector<std::string>(3, "a.kvr"))) << "each state shown as asked";
    EXPECT_FALSE(IsProtected(raw));
    const std::string rotation = Property("a.kvr", "ROTATION");

    m_Frame.MakeHeldChanges();
    EXPECT_EQ(m_Frame.reviewFrames, (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x20002),
                                                              Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x20001),
                                                              Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x30002),
                                                              Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x10002)}));
    EXPECT_EQ(Property("a.kvr", "MARKBITS"), "0");
    EXPECT_TRUE(IsProtected(raw));
    EXPECT_NE(Property("a.kvr", "ROTATION"), rotation) << "turned through its lock";
    EXPECT_FALSE(m_Frame.pending.Asked(PendingFileStates::kMark, raw).has_value()) << "settled";
    EXPECT_FALSE(m_Frame.pending.Asked(PendingFileStates::kLock, raw).has_value());
}

// A lock asked for and not made yet protects the file as a lock made does:
// a delete asked after it, from the browser (with its question) or from a
// review window (without), is told the file is locked and keeps it; an
// unlock asked after the lock lets the delete through, made after it.
TEST_F(FrameFileOperationsTest, AFileWhoseLockWaitsIsKeptByADeleteAskedAfterIt)
{
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "the browser" : "a review window");
        FakeFrame frame;
        CFrameFileOperations operations(frame);
        frame.holdChanges = true;
        const FString raw = Raw("a.kvr");
        operations.LockImages({raw}, true);
        operations.DeleteImages({raw}, confirm);
        EXPECT_EQ(frame.questions, std::vector<std::string>{"style 1 text 1056"});
        frame.MakeHeldChanges();
        EXPECT_TRUE(Exists("a.kvr"));
        EXPECT_TRUE(IsProtected(raw));

        frame.questions.clear();
        operations.LockImages({raw}, false);
        operations.DeleteImages({raw}, confirm);
        EXPECT_EQ(frame.questions,
                  confirm ? std::vector<std::string>{"style 1 text 1055"} : std::vector<std::string>{});
        frame.MakeHeldChanges();
        EXPECT_FALSE(Exists("a.kvr")) << "unlocked, then deleted";
        EXPECT_EQ(frame.reviewFrames.back(), Sent(WM_APP_FILE_OPERATION, "a.kvr", kFileOperationDelete));
    }
}

// A file whose delete waits is gone as asked: a second delete asks nothing
// (there is nothing left to delete), and the file is deleted once.
TEST_F(FrameFileOperationsTest, AFileWhoseDeleteWaitsIsGoneAsAsked)
{
    const FString raw = Raw("a.kvr");
    m_Frame.holdChanges = true;
    m_Ops.DeleteImages({raw}, true);
    EXPECT_FALSE(m_Frame.pending.ExistsAsAsked(raw));
    m_Ops.DeleteImages({raw}, true);
    EXPECT_EQ(m_Frame.questions, std::vector<std::string>{"style 1 text 1055"});
    m_Frame.MakeHeldChanges();
    EXPECT_FALSE(Exists("a.kvr"));
    EXPECT_FALSE(m_Frame.pending.Asked(PendingFileStates::kPresence, raw).has_value()) << "settled";
}

// Renames waiting: the old names are gone and the new ones taken as asked,
// until they are made.
TEST_F(FrameFileOperationsTest, NamesARenameWaitsForAreTakenAndTheOldOnesGone)
{
    const FString a = Raw("a.kvr"), b = Raw("b.kvr");
    const FString c = Path("c.kvr");
    m_Frame.holdChanges = true;
    m_Ops.RenameFiles({a, b}, {b, c}, true);
    EXPECT_FALSE(m_Frame.pending.ExistsAsAsked(a));
    EXPECT_TRUE(m_Frame.pending.ExistsAsAsked(b)) << "a's new name";
    EXPECT_TRUE(m_Frame.pending.ExistsAsAsked(c));
    m_Frame.MakeHeldChanges();
    EXPECT_FALSE(Exists("a.kvr"));
    EXPECT_TRUE(Exists("c.kvr"));
    for (const FString& path : {a, b, c})
        EXPECT_FALSE(m_Frame.pending.Asked(PendingFileStates::kPresence, path).has_value()) << "settled";
}

// A file protected by the time its delete is made (another program locked
// it while the delete waited) is never deleted, and nothing says it was.
TEST_F(FrameFileOperationsTest, AFileLockedWhileItsDeleteWaitsStays)
{
    const FString raw = Raw("a.kvr"), other = Raw("b.kvr");
    m_Frame.holdChanges = true;
    m_Ops.DeleteImages({raw, other}, true);
    Protect(raw, true);
    m_Frame.MakeHeldChanges();
    EXPECT_TRUE(Exists("a.kvr"));
    EXPECT_FALSE(Exists("b.kvr"));
    EXPECT_EQ(m_Frame.reviewFrames, std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "b.kvr", 0x40000)});
    Protect(raw, false);
}

// ---- The setting writes of raw files

TEST_F(FrameFileOperationsTest, NoiseStepsAreWrittenFromIso400OnlyAndTheLockIsRestored)
{
    for (const auto& [speed, written] : {std::pair{u"200", false}, std::pair{u"400", true}}) {
        std::vector<uint8_t> bytes = s_RawIso800->file.bytes;
        const std::u16string key = u"ISO", old = u"800";
        const auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(key.data()),
                                    reinterpret_cast<const uint8_t*>(key.data() + key.size()));
        const auto value = std::search(at, bytes.end(), reinterpret_cast<const uint8_t*>(old.data()),
                                       reinterpret_cast<const uint8_t*>(old.data() + old.size()));
        ASSERT_NE(value, bytes.end());
        std::copy_n(reinterpret_cast<const uint8_t*>(speed), 6, value);
        const std::string name = "iso" + Utf8FromWide(FString(speed)) + ".kvr";
        const FString path = Write(name, bytes);
        ASSERT_EQ(Property(name, "ISO"), Utf8FromWide(FString(speed)));
        FakeFrame frame;
        CFrameFileOperations(frame).OnNoiseChanged(reinterpret_cast<WPARAM>(&path), 2 | (2 << 16));
        EXPECT_EQ(Property(name, kRpChromaNoise) == "0.5000", written) << name;
        EXPECT_EQ(frame.reviewFrames.size(), written ? 1u : 0u) << name;
    }

    const FString low = Raw("iso100.kvr"), high = Raw("iso800.kvr", true);
    Protect(high, true);
    m_Frame.infoPaletteOpen = true;
    const LPARAM steps = 3 | (1 << 16);
    m_Ops.OnNoiseChanged(reinterpret_cast<WPARAM>(&low), steps);
    EXPECT_TRUE(m_Frame.reviewFrames.empty());
    EXPECT_TRUE(m_Frame.infoPalette.empty());
    EXPECT_TRUE(m_Frame.pane.Calls().empty());

    m_Ops.OnNoiseChanged(reinterpret_cast<WPARAM>(&high), steps);
    EXPECT_EQ(Property("iso800.kvr", kRpChromaNoise), "0.7500");
    EXPECT_EQ(Property("iso800.kvr", kRpLumaNoise), "0.2500");
    EXPECT_TRUE(IsProtected(high));
    EXPECT_EQ(m_Frame.reviewFrames, std::vector<SentMessage>{Sent(WM_APP_NOISE_CHANGED, "iso800.kvr", steps)});
    EXPECT_EQ(m_Frame.infoPalette, std::vector<SentMessage>{Sent(WM_APP_NOISE_CHANGED, "iso800.kvr", 0)});
    EXPECT_EQ(m_Frame.pane.Calls(), (std::vector<std::string>{"reread iso800.kvr", "selection-info"}));
}

TEST_F(FrameFileOperationsTest, WhiteBalanceIsWrittenThroughTheLockAndTheFileIsReadAgain)
{
    const FString raw = Raw("a.kvr");
    CTLM_Exif before;
    m_Frame.GetExif(raw, &before);
    Protect(raw, true);
    m_Frame.cache.RemoveExif(raw); // the cache knows the lock
    m_Frame.GetExif(raw, &before);
    ASSERT_TRUE(before.IsLocked());

    CKVR_Data_FileList<CKVR_WBData> list;
    ASSERT_EQ(KVR_FillWhiteBalanceList(raw.GetText(), &list), 1);
    // Another camera choice than the file's own.
    int shade = -1;
    const std::string own = Property("a.kvr", "WB_DESC");
    for (int i = 0; i < list.GetCount() && shade < 0; ++i) {
        const std::string descriptor = list.GetAt(i)->m_szDesc;
        if (descriptor != own && descriptor != "Original" && descriptor != "Auto" && descriptor != "Monochrome")
            shade = i;
    }
    ASSERT_GE(shade, 0);
    m_Ops.OnWBChanged(reinterpret_cast<WPARAM>(&raw), shade);
    EXPECT_EQ(Property("a.kvr", "WB_DESC"), std::string(list.GetAt(shade)->m_szDesc));
    EXPECT_TRUE(IsProtected(raw));
    EXPECT_TRUE(m_Frame.cache.IsCached(raw));
    EXPECT_EQ(m_Frame.cache.settingsDropped, std::vector<FString>{raw});
    EXPECT_EQ(m_Frame.reviewFrames, std::vector<SentMessage>{Sent(WM_APP_WB_CHANGED, "a.kvr", shade)});
}

// Every pair of the camera's names, each way: the header's name field holds
// the chosen name and zeros to its end, never a tail of the name before it.
TEST_F(FrameFileOperationsTest, AWhiteBalanceWrittenOverAnotherLeavesNoTailOfIt)
{
    constexpr std::size_t kNameFieldAt = 40, kNameFieldSize = 32;
    const FString raw = Raw("a.kvr");
    CKVR_Data_FileList<CKVR_WBData> list;
    ASSERT_EQ(KVR_FillWhiteBalanceList(raw.GetText(), &list), 1);
    std::vector<int> names; // the camera's own names ("Original" only stands for one of them)
    for (int i = 0; i < list.GetCount(); ++i)
        if (std::string(list.GetAt(i)->m_szDesc) != "Original")
            names.push_back(i);
    ASSERT_GE(names.size(), 8u);
    // One walk through the names that passes from each to each other one: a
    // b a c a ... then b c b d b ... (each step writes another name).
    std::vector<int> walk = {names[0]};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (walk.back() != names[i])
            walk.push_back(names[i]);
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            walk.push_back(names[j]);
            walk.push_back(names[i]);
        }
    }
    std::set<std::pair<int, int>> passed;
    for (std::size_t step = 0; step < walk.size(); ++step) {
        const std::string name = list.GetAt(walk[step])->m_szDesc;
        m_Ops.OnWBChanged(reinterpret_cast<WPARAM>(&raw), walk[step]);
        ASSERT_EQ(Property("a.kvr", "WB_DESC"), name);
        if (step == 0)
            continue; // the file may have held it already
        const std::string before = list.GetAt(walk[step - 1])->m_szDesc;
        EXPECT_EQ(ReadFileBytes(PathOf("a.kvr")).substr(kNameFieldAt, kNameFieldSize),
                  name + std::string(kNameFieldSize - name.size(), '\0'))
            << before << " then " << name;
        passed.insert({walk[step - 1], walk[step]});
    }
    EXPECT_EQ(passed.size(), names.size() * (names.size() - 1));
}

TEST_F(FrameFileOperationsTest, SettingsAreWrittenIntoRawFilesOnly)
{
    const FString jpeg = Jpeg("b.jpg", true);
    CKVR_FilterData settings;
    settings.m_nExposure = 150;
    m_Ops.OnSettingsWritten(reinterpret_cast<WPARAM>(&jpeg), reinterpret_cast<LPARAM>(&settings));
    EXPECT_TRUE(m_Frame.reviewFrames.empty());

    // The change is made after the sent message has returned (a development
    // held the engine): the sender's path and record are gone by then.
    m_Frame.holdChanges = true;
    {
        const FString raw = Raw("a.kvr");
        CKVR_FilterData sent;
        sent.m_nExposure = 150;
        m_Ops.OnSettingsWritten(reinterpret_cast<WPARAM>(&raw), reinterpret_cast<LPARAM>(&sent));
        sent.m_nExposure = 0;
    }
    EXPECT_NE(Property("a.kvr", kRpExposureCompensation), "1.5000");
    m_Frame.MakeHeldChanges();
    EXPECT_EQ(Property("a.kvr", kRpExposureCompensation), "1.5000");
    ASSERT_EQ(m_Frame.reviewFrames.size(), 1u);
    EXPECT_EQ(m_Frame.reviewFrames[0].message, UINT{WM_APP_SAVE_SETTINGS});
    EXPECT_EQ(m_Frame.reviewFrames[0].path, Path("a.kvr"));
    EXPECT_EQ(m_Frame.savedExposures, std::vector<int>{150}) << "the windows get the settings as they were sent";
    ASSERT_EQ(m_Frame.adjustPalette.size(), 1u);
    EXPECT_EQ(m_Frame.adjustPalette[0].message, UINT{WM_APP_SAVE_SETTINGS});
    EXPECT_EQ(m_Frame.pane.Calls(), std::vector<std::string>{"reread a.kvr"});
}

// ---- Rotation

TEST_F(FrameFileOperationsTest, ReviewWindowRotationTurnsRawFilesAndTaggedPicturesInPlace)
{
    const FString raw = Raw("a.kvr"), tagged = Jpeg("t.jpg", true);
    const FString rawPair[2] = {raw, raw}, taggedPair[2] = {tagged, tagged};
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(rawPair), 0x10002);
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(taggedPair), 0x10001);
    EXPECT_EQ(Property("a.kvr", "ROTATION"), "90");
    EXPECT_EQ(Orientation("t.jpg"), 8);
    EXPECT_EQ(m_Frame.reviewFrames, (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x10002),
                                                              Sent(WM_APP_FILE_OPERATION, "t.jpg", 0x10001)}));
    EXPECT_EQ(m_Frame.pane.Calls(), (std::vector<std::string>{"rotate-cw a.kvr", "rotate-ccw t.jpg"}));
}

TEST_F(FrameFileOperationsTest, ReviewWindowRotationNeverLiftsALockAndAnnouncesNoFailure)
{
    const FString tagged = Jpeg("t.jpg", true);
    Protect(tagged, true);
    const FString pair[2] = {tagged, tagged};
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(pair), 0x10002);
    EXPECT_EQ(Orientation("t.jpg"), 1);
    EXPECT_TRUE(IsProtected(tagged));
    EXPECT_TRUE(m_Frame.reviewFrames.empty());

    // A picture without orientation tag is turned into the destination; so is
    // one without any EXIF block, which has no shooting information at all.
    const FString plain = Jpeg("p.jpg", false), turned = Path("p-turned.jpg");
    const FString into[2] = {plain, turned};
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(into), 0x10002);
    EXPECT_TRUE(Exists("p-turned.jpg"));
    const FString bare = Write("bare.jpg", QuarterJpeg(16, 8));
    const FString bareInto[2] = {bare, Path("bare-turned.jpg")};
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(bareInto), 0x10001);
    EXPECT_EQ(PictureSize("bare-turned.jpg"), (std::pair<int, int>{8, 16}));
    EXPECT_EQ(m_Frame.reviewFrames,
              (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "p-turned.jpg", 0x10002),
                                        Sent(WM_APP_FILE_OPERATION, "bare-turned.jpg", 0x10001)}));

    // Without a destination of its own such a picture stays as it is.
    const FString inPlace[2] = {bare, bare};
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(inPlace), 0x10002);
    EXPECT_EQ(PictureSize("bare.jpg"), (std::pair<int, int>{16, 8}));
    EXPECT_EQ(m_Frame.reviewFrames.size(), 2u);
}

TEST_F(FrameFileOperationsTest, RotatingThreeFilesKeepsLocksAndTellsThePaneOnce)
{
    m_Frame.pane.selected = {Raw("a.kvr"), Raw("b.kvr"), Jpeg("c.jpg", true)};
    Protect(m_Frame.pane.selected[1], true);
    m_Frame.infoPaletteOpen = true;
    m_Ops.RotateSelection(true);

    EXPECT_EQ(m_Frame.changesAsked, 1) << "one change among the others";
    EXPECT_EQ(Property("a.kvr", "ROTATION"), "90");
    EXPECT_EQ(Property("b.kvr", "ROTATION"), "90");
    EXPECT_TRUE(IsProtected(m_Frame.pane.selected[1]));
    EXPECT_EQ(Orientation("c.jpg"), 6);
    EXPECT_EQ(m_Frame.pane.Calls(), (std::vector<std::string>{"rotate-cw a.kvr b.kvr c.jpg", "redraw"}));
    EXPECT_EQ(m_Frame.reviewFrames, (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x10002),
                                                              Sent(WM_APP_FILE_OPERATION, "b.kvr", 0x10002),
                                                              Sent(WM_APP_FILE_OPERATION, "c.jpg", 0x10002)}));
    EXPECT_TRUE(m_Frame.infoPalette.empty()); // several selected
}

TEST_F(FrameFileOperationsTest, PicturesWithoutTagAskForDestinationsAndOverwrites)
{
    const FString first = Jpeg("one.jpg", false), second = Jpeg("two.jpg", false);
    Jpeg("one-turned.jpg", false); // exists: the overwrite question comes
    m_Frame.pane.selected = {first, second, Jpeg("three.jpg", false)};
    m_Frame.destinations = {{"one.jpg", Path("one-turned.jpg")}, {"two.jpg", Path("two-turned.jpg")}};
    m_Frame.answers = {kNo};
    m_Ops.RotateSelection(false);

    EXPECT_EQ(m_Frame.questions, std::vector<std::string>{"style 10 one-turned.jpg"});
    EXPECT_TRUE(Exists("two-turned.jpg"));
    EXPECT_EQ(m_Frame.reviewFrames, std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "two-turned.jpg", 0x10001)});

    // Nothing left to turn: no change.
    FakeFrame none;
    none.pane.selected = {first};
    CFrameFileOperations(none).RotateSelection(true);
    EXPECT_EQ(none.changesAsked, 0);
    EXPECT_TRUE(none.pane.Calls().empty());
}

TEST_F(FrameFileOperationsTest, AFileDeletedByAnotherProgramIsSkippedWithoutAskingForADestination)
{
    const FString gone = Jpeg("gone.jpg", false);
    m_Frame.pane.selected = {Raw("a.kvr"), gone, Jpeg("plain.jpg", false)};
    m_Frame.destinations = {{"gone.jpg", Path("gone-turned.jpg")}, {"plain.jpg", Path("plain-turned.jpg")}};
    std::filesystem::remove(PathOf("gone.jpg"));
    m_Ops.RotateSelection(true);
    EXPECT_EQ(m_Frame.askedDestinations, std::vector<std::string>{"plain.jpg"});
    EXPECT_FALSE(Exists("gone-turned.jpg"));
    EXPECT_EQ(m_Frame.reviewFrames,
              (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x10002),
                                        Sent(WM_APP_FILE_OPERATION, "plain-turned.jpg", 0x10002)}));
}

// A development holds the engine: the selection's turn waits among the other
// changes, the window goes on (no dialog holds it), and a mark asked after the
// turn is made after it.
TEST_F(FrameFileOperationsTest, ASelectionsTurnHeldBackIsMadeInTheOrderAsked)
{
    m_Frame.pane.selected = {Raw("a.kvr"), Raw("b.kvr")};
    m_Frame.holdChanges = true;
    m_Ops.RotateSelection(true);
    m_Ops.MarkImages(m_Frame.pane.selected, true);
    EXPECT_EQ(Property("a.kvr", "ROTATION"), "0") << "nothing turned while the engine is held";
    EXPECT_TRUE(m_Frame.pane.Calls().empty());
    EXPECT_TRUE(m_Frame.questions.empty());

    m_Frame.MakeHeldChanges();
    for (const char* name : {"a.kvr", "b.kvr"}) {
        EXPECT_EQ(Property(name, "ROTATION"), "90") << name;
        EXPECT_EQ(Property(name, "MARKBITS"), "1") << name;
    }
    EXPECT_EQ(m_Frame.reviewFrames, (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x10002),
                                                              Sent(WM_APP_FILE_OPERATION, "b.kvr", 0x10002),
                                                              Sent(WM_APP_FILE_OPERATION, "a.kvr", 0x20002),
                                                              Sent(WM_APP_FILE_OPERATION, "b.kvr", 0x20002)}));
}

TEST_F(FrameFileOperationsTest, APictureWithoutInformationIsTurnedIntoItsDestinationAndAFailureIsNotAnnounced)
{
    // A picture without EXIF block has no shooting information at all, and
    // so no orientation tag: it is turned into the destination the user
    // chose. A raw file that does not open has an empty one, and its turn
    // fails.
    m_Frame.pane.selected = {Write("bare.jpg", QuarterJpeg(16, 8)), Write("broken.kvr", {'P', 'D', 'X', 'b'}),
                             Raw("b.kvr")};
    m_Frame.destinations = {{"bare.jpg", Path("bare-turned.jpg")}};
    m_Ops.RotateSelection(true);
    EXPECT_EQ(PictureSize("bare-turned.jpg"), (std::pair<int, int>{8, 16}));
    EXPECT_EQ(m_Frame.reviewFrames, (std::vector<SentMessage>{Sent(WM_APP_FILE_OPERATION, "bare-turned.jpg", 0x10002),
                                                              Sent(WM_APP_FILE_OPERATION, "b.kvr", 0x10002)}));
}

// ---- Dispatch and hand-over

TEST_F(FrameFileOperationsTest, FileOperationMessagesDispatchByTheirHighWord)
{
    const FString raw = Raw("a.kvr");
    const FString pair[2] = {raw, raw};
    for (const LPARAM unknown : {LPARAM(0), LPARAM(0x50002), LPARAM(0x00002)})
        m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(pair), unknown);
    EXPECT_TRUE(m_Frame.reviewFrames.empty());
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(pair), 0x30002);
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(pair), 0x20002);
    EXPECT_TRUE(IsProtected(raw));
    EXPECT_EQ(Property("a.kvr", "MARKBITS"), "1");
    m_Ops.OnFileOperation(reinterpret_cast<WPARAM>(pair), 0x40000);
    EXPECT_TRUE(Exists("a.kvr")); // locked: asked about (the one file) and kept
    EXPECT_EQ(m_Frame.questions, std::vector<std::string>{"style 1 text 1056"});
}

TEST(CopyDataPathTest, TheTextEndsAtItsTerminatorOrTheDataSize)
{
    const char16_t text[] = u"/photos/a.kvr\0rest";
    COPYDATASTRUCT data;
    data.lpData = const_cast<char16_t*>(text);
    data.cbData = sizeof text;
    EXPECT_EQ(PathFromCopyData(&data), FString(u"/photos/a.kvr"));
    data.cbData = 7 * 2 + 1; // no terminator inside the data: read no further
    EXPECT_EQ(PathFromCopyData(&data), FString(u"/photos"));
    data.cbData = 0;
    EXPECT_EQ(PathFromCopyData(&data), FString());
    EXPECT_EQ(PathFromCopyData(nullptr), FString());
}

} // namespace
