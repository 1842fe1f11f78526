// The browser grid's loader on a generated folder: raw files of the synthetic
// camera (with embedded previews, developable without them, and one with
// nothing to show), camera JPEGs with EXIF thumbnails, a truncated JPEG, a
// Motion-JPEG AVI and an unreadable one. A recording grid keeps every
// item-loaded message the loader sends and watches its locks.

#include "shell/browser/CTLM_ThumbnailWnd.h"

#include "BrowserGridFixture.h"
#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "shell/facade/KVR_EngineLock.h"
#include "support/BrowserFolder.h"
#include "support/MovieWriter.h"
#include "support/NumberedName.h"
#include "support/TestSupport.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/pictures/PictureFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pt = platform::testing;
using namespace testsupport;

namespace {

// One item-loaded message as the loader sent it.
struct Sent {
    const CET_ThumbnailData* item;
    LPARAM state;
    int finalFlag;
    int longSide; // of the picture sent
    int busy;
};

thread_local bool t_holdsItemLock = false;

class RecordingGrid : public CTLM_ThumbnailWnd {
public:
    std::mutex mutex;
    std::vector<Sent> sent;
    std::atomic<int> violations{0};
    std::atomic<int> engineLocks{0};
    // Before sending the n-th message (counting from 1), wait for a stop.
    int holdBeforeMessage = 0;
    // The run's end message waits until released; finalHeld tells it waits.
    std::atomic<bool> holdFinal{false};
    std::atomic<bool> finalHeld{false};
    // The n-th message (counting from 1) waits until released; messageHeld tells it waits.
    std::atomic<int> holdMessage{0};
    std::atomic<bool> messageHeld{false};

    // JPEGs are read at their own size, as a reader that does not scale gives them.
    bool atOwnSize = false;

    // The names of the files the loader read pictures of, in turn.
    std::vector<std::string> loaded;

    std::vector<Sent> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
    std::vector<std::string> Loaded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return loaded;
    }
    void RequestStop()
    {
        ++stopsAsked;
        WriteLoaderState(1);
    }
    // The window's stop returns at once, and a listing right after it has the
    // run go on: a held message waits for the request, not for a state it
    // may never see.
    void StopLoader() override
    {
        ++stopsAsked;
        CTLM_ThumbnailWnd::StopLoader();
    }
    std::atomic<int> stopsAsked{0};

protected:
    void LoaderLockItems() override
    {
        if (GetEngineLock().IsHeldByCallingThread())
            ++violations;
        CTLM_ThumbnailWnd::LoaderLockItems();
        t_holdsItemLock = true;
    }
    void LoaderUnlockItems() override
    {
        t_holdsItemLock = false;
        CTLM_ThumbnailWnd::LoaderUnlockItems();
    }
    BrowserPicture LoaderLoadQuick(const FString& path, int type, int rotation, CET_ExifData* exif, int side) override
    {
        NoteLoad(path);
        if (atOwnSize && type == ETFILETYPE_JPEG)
            return AtOwnSize(path, side);
        return CTLM_ThumbnailWnd::LoaderLoadQuick(path, type, rotation, exif, side);
    }
    BrowserPicture LoaderLoadFinal(const FString& path, int type, int side) override
    {
        NoteLoad(path);
        if (atOwnSize && type == ETFILETYPE_JPEG)
            return AtOwnSize(path, side);
        return CTLM_ThumbnailWnd::LoaderLoadFinal(path, type, side);
    }
    // A JPEG at its own size whatever the side; the whole image's size told
    // for every other file (numbered names) only.
    static BrowserPicture AtOwnSize(const FString& path, int side)
    {
        BrowserPicture loaded;
        SIZE size{0, 0};
        loaded.picture.reset(LoadPictFile(path, PICT_MODE_FULL, nullptr, &size, 0, 0));
        const std::string name = Utf8FromWide(path);
        if (name.size() > 4 && (name[name.size() - 5] - '0') % 2 == 0) {
            loaded.width = size.cx;
            loaded.height = size.cy;
        }
        loaded.final = side >= kBrowserFinalPictureSide;
        return loaded;
    }
    void NoteLoad(const FString& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        loaded.push_back(Utf8FromWide(path));
    }
    std::unique_ptr<CET_Dib> LoaderDevelop(const FString& path, int mode, CET_ExifData* exif, int size[2]) override
    {
        if (t_holdsItemLock)
            ++violations;
        ++engineLocks;
        return CTLM_ThumbnailWnd::LoaderDevelop(path, mode, exif, size);
    }
    void LoaderSendItemLoaded(CET_ThumbnailData* item, LPARAM state) override
    {
        if (t_holdsItemLock || GetEngineLock().IsHeldByCallingThread())
            ++violations;
        Sent record{item, state, item ? item->m_bFinalPicture : -1, 0, GetLoaderState()};
        if (item && item->m_pDib) {
            record.longSide = std::max(item->m_pDib->GetWidth(), std::abs(item->m_pDib->GetHeight()));
        }
        int count = 0;
        int stopsBefore = 0; // read with the record: the test asks for the stop once it has seen it
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(record);
            count = static_cast<int>(sent.size());
            stopsBefore = stopsAsked;
        }
        if (count == holdBeforeMessage) {
            while (stopsAsked == stopsBefore)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (count == holdMessage) {
            messageHeld = true;
            while (holdMessage != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!item && state == 0 && holdFinal) {
            finalHeld = true;
            while (holdFinal)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        CTLM_ThumbnailWnd::LoaderSendItemLoaded(item, state);
    }
};

class BrowserLoaderTest : public BrowserGridFixture<CWnd, RecordingGrid> {
protected:
    void SetUp() override { CreateWindows(780, 600); }
    void TearDown() override
    {
        BrowserGridFixture::TearDown();
        EXPECT_EQ(grid.violations.load(), 0) << "the item lock was held with the engine lock or while sending";
    }

    static int Count(const std::vector<Sent>& sent, const CET_ThumbnailData* item)
    {
        return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.item == item; }));
    }
};

TEST_F(BrowserLoaderTest, EveryItemComesInTheFirstPassAndIsRedrawnOnceInTheSecond)
{
    const SyntheticRaw withPreviews = MakeSyntheticRaw();
    SyntheticOptions bare;
    bare.previews = false;
    const SyntheticRaw withoutPreviews = MakeSyntheticRaw(bare);
    withPreviews.file.WriteTo(Path("a1.kvr"));
    withPreviews.file.WriteTo(Path("a2.kvr"));
    withoutPreviews.file.WriteTo(Path("b_undeveloped.kvr"));
    SyntheticOptions previewOnly;
    previewOnly.previewOnly = true;
    MakeSyntheticRaw(previewOnly).file.WriteTo(Path("b_developed.kvr"));
    WriteFileBytes(Path("c_empty.kvr"), EmptyRawBytes());
    for (const char* name : {"d1.jpg", "d2.jpg", "d3.jpg"})
        WriteBytes(Path(name), CameraJpeg(1200, 900));
    WriteBytes(Path("e_truncated.jpg"), TruncatedJpeg());
    MovieShape shape;
    shape.width = 160;
    shape.height = 120;
    shape.frames = 3;
    WriteMovie(Path("f_movie.avi"), shape);
    WriteFileBytes(Path("g_broken.avi"), BrokenAviBytes());
    WriteBytes(Path("h_never.png"), QuarterJpeg(16, 16));

    ASSERT_EQ(grid.SetFolder(Folder()), 11) << "the PNG file is not listed";
    WaitForLoader();
    const std::vector<Sent> sent = grid.Messages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().item, nullptr) << "the final message comes last";
    EXPECT_EQ(sent.back().state, 0);
    EXPECT_EQ(Count(sent, nullptr), 1);
    EXPECT_EQ(grid.GetLoaderState(), 0);

    // Quick pictures first (in list order), then the final ones.
    const std::vector<std::string> twoPasses = {"a1.kvr", "a2.kvr", "b_developed.kvr", "d1.jpg", "d2.jpg", "d3.jpg"};
    // The managers develop previews from a raw file's embedded preview: a file
    // with only the large one is developed at 94 x 94; without any, the
    // development fails as the empty file's does.
    const std::vector<std::string> nothing = {"b_undeveloped.kvr", "c_empty.kvr", "e_truncated.jpg", "g_broken.avi"};
    std::size_t lastQuick = 0;
    std::size_t firstFinal = sent.size();
    for (const std::string& name : twoPasses) {
        SCOPED_TRACE(name);
        const CTLM_ThumbnailData* item = ItemNamed(grid, name);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(Count(sent, item), 2);
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].item == item)
                at.push_back(i);
        }
        EXPECT_EQ(sent[at[0]].finalFlag, 0);
        EXPECT_EQ(sent[at[1]].finalFlag, 1);
        EXPECT_LE(sent[at[1]].longSide, kBrowserFinalPictureSide);
        EXPECT_GT(sent[at[1]].longSide, sent[at[0]].longSide) << "the second picture is the larger";
        EXPECT_EQ(sent[at[0]].busy, 1);
        if (name == "b_developed.kvr") {
            EXPECT_LE(sent[at[0]].longSide, 94) << "a 94 x 94 development";
        }
        lastQuick = std::max(lastQuick, at[0]);
        firstFinal = std::min(firstFinal, at[1]);
        EXPECT_TRUE(item->m_pDib && item->m_pDib->IsValid());
    }
    EXPECT_LT(lastQuick, firstFinal) << "no final picture before every quick one";

    const CTLM_ThumbnailData* movie = ItemNamed(grid, "f_movie.avi");
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(Count(sent, movie), 1) << "a movie's frame is final at once";
    EXPECT_EQ(movie->m_bFinalPicture, 1);
    EXPECT_EQ(movie->m_Width, 160);
    EXPECT_EQ(movie->m_Height, 120);

    for (const std::string& name : nothing) {
        SCOPED_TRACE(name);
        const CTLM_ThumbnailData* item = ItemNamed(grid, name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Count(sent, item), 0);
        EXPECT_EQ(item->m_pDib, nullptr);
    }
    // Each raw file without a small embedded picture is developed once, under
    // the engine lock: its second pass takes the large preview, and a failed
    // development leaves no second pass.
    EXPECT_EQ(grid.engineLocks.load(), 3);
    EXPECT_TRUE(GetEngineLock().Lock(0)) << "the engine lock is free again";
    GetEngineLock().Unlock();
}

// A development holds the engine lock while the folder is listed, and again
// while it is listed anew (files arrived) with the loader waiting for that
// lock: the window's thread waits for neither. The grid shows the files at
// once, the raw files' shooting information comes from the loader once the
// development lets the engine go.
TEST_F(BrowserLoaderTest, AFolderListedWhileADevelopmentHoldsTheEngineShowsAtOnceAndTheInformationComesLater)
{
    const SyntheticRaw raw = MakeSyntheticRaw();
    raw.file.WriteTo(Path("r1.kvr"));
    raw.file.WriteTo(Path("r2.kvr"));
    WriteBytes(Path("j1.jpg"), CameraJpeg(320, 240, 80, 60));

    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    std::atomic<bool> developmentEnded{false};
    std::thread development([&] {
        {
            const KVREngineLockScope engine;
            held = true;
            // Holds on until the test is through, or for longer than any listing takes.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!letGo && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        developmentEnded = true;
    });
    while (!held)
        std::this_thread::yield();

    EXPECT_EQ(grid.SetFolder(Folder()), 3);
    EXPECT_FALSE(developmentEnded.load()) << "the listing waited for the development";
    ASSERT_TRUE(pt::PumpUntil([&] { return grid.GetLoaderState() == 1; }, std::chrono::seconds(20), "the loader"));
    raw.file.WriteTo(Path("r3.kvr"));
    EXPECT_EQ(grid.SetFolder(Folder()), 4) << "listed anew, the loader asked to stop meanwhile";
    EXPECT_FALSE(developmentEnded.load()) << "the listing anew waited for the development or the loader";
    {
        CET_ThumbnailWnd::ItemsLock hold(grid);
        EXPECT_FALSE(ItemNamed(grid, "r3.kvr")->m_bInfoRead) << "the raw file's information needs the engine";
    }

    letGo = true;
    development.join();
    WaitForLoader();
    for (const char* name : {"r1.kvr", "r2.kvr", "r3.kvr"}) {
        SCOPED_TRACE(name);
        const CTLM_ThumbnailData* item = ItemNamed(grid, name);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->m_bInfoRead);
        EXPECT_EQ(item->m_Exif.GetImageWidth(), static_cast<int>(raw.truth.outputColumns)) << "from the loader";
        EXPECT_TRUE(item->m_pDib && item->m_bFinalPicture);
    }
}

// The size the information palette shows is the item's: a raw file's own,
// not that of the smaller preview the camera stored in it, through both passes.
TEST_F(BrowserLoaderTest, ARawFilesItemHasTheImagesSizeNotItsPreviews)
{
    SyntheticOptions medium;
    medium.size = SyntheticSize::Medium; // its preview is 1536 pixels wide
    const SyntheticRaw raw = MakeSyntheticRaw(medium);
    raw.file.WriteTo(Path("medium.kvr"));
    WriteBytes(Path("camera.jpg"), CameraJpeg(1200, 900, 100, 75));
    ASSERT_EQ(grid.SetFolder(Folder()), 2);
    WaitForLoader();
    const CTLM_ThumbnailData* item = ItemNamed(grid, "medium.kvr");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_bFinalPicture, 1);
    EXPECT_EQ(item->m_Width, static_cast<int>(raw.truth.outputColumns));
    EXPECT_EQ(item->m_Height, static_cast<int>(raw.truth.outputRows));
    const CTLM_ThumbnailData* jpeg = ItemNamed(grid, "camera.jpg");
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->m_bFinalPicture, 1);
    EXPECT_EQ(jpeg->m_Width, 1200) << "not its thumbnail's";
    EXPECT_EQ(jpeg->m_Height, 900);
}

TEST_F(BrowserLoaderTest, AStopInTheFirstPassEndsTheRunWithoutASecondPass)
{
    for (int i = 0; i < 12; ++i)
        WriteBytes(Path(NumberedName("p", i, ".jpg")), CameraJpeg(320, 240, 80, 60));
    grid.holdBeforeMessage = 3;
    ASSERT_EQ(grid.SetFolder(Folder()), 12);
    ASSERT_TRUE(pt::PumpUntil([&] { return grid.Messages().size() >= 3; }, std::chrono::seconds(120),
                              "the first three messages"));
    ASSERT_EQ(grid.Messages().size(), 3u);
    grid.EndLoader();
    EXPECT_FALSE(grid.IsLoaderRunning());
    const std::vector<Sent> sent = grid.Messages();
    ASSERT_EQ(sent.size(), 4u) << "three pictures, then the final message";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sent[i].finalFlag, 0) << "no second pass";
    EXPECT_EQ(sent[3].item, nullptr);
    EXPECT_EQ(sent[3].state, 0);
    EXPECT_EQ(grid.GetLoaderState(), 0);

    // The next run takes up the quick pictures in its second pass without
    // decoding them again.
    grid.holdBeforeMessage = 0;
    grid.StartLoader();
    WaitForLoader();
    const std::vector<Sent> again = grid.Messages();
    std::map<const CET_ThumbnailData*, int> quick;
    for (std::size_t i = 4; i < again.size(); ++i) {
        if (again[i].item && again[i].finalFlag == 0)
            ++quick[again[i].item];
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(quick.count(sent[i].item), 0u);
    EXPECT_EQ(quick.size(), 9u);
}

// More files than the grid shows (30 cells of 100 x 100 pixels): camera JPEGs
// whose EXIF thumbnail reaches a cell's picture area, camera JPEGs whose
// thumbnail is smaller, and JPEGs without one, in turn.
class BrowserLoaderAroundTest : public BrowserLoaderTest {
protected:
    static constexpr int kFiles = 45;

    void WriteFolder()
    {
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = NumberedName("f", 100 + i, ".jpg");
            if (i % 3 == 0)
                WriteBytes(Path(name), CameraJpeg(1200, 900, 160, 120));
            else if (i % 3 == 1)
                WriteBytes(Path(name), CameraJpeg(1200, 900, 80, 60));
            else
                WriteBytes(Path(name), QuarterJpeg(1200, 900));
        }
        ASSERT_EQ(grid.SetFolder(Folder()), kFiles);
        ASSERT_EQ(grid.GetFirstVisible(), 0);
        ASSERT_LT(Shown(), kFiles);
    }
    // JPEGs of 40 x 30 pixels, smaller than a cell's picture area, shown and
    // around, and last a raw file with nothing to show.
    void WriteSmallFolder()
    {
        for (int i = 0; i < kFiles - 1; ++i)
            WriteBytes(Path(NumberedName("s", 100 + i, ".jpg")), QuarterJpeg(40, 30));
        WriteFileBytes(Path("z_empty.kvr"), EmptyRawBytes());
        ASSERT_EQ(grid.SetFolder(Folder()), kFiles);
        ASSERT_LT(Shown(), kFiles - 1);
    }
    // Waits for the run's end, or stops a run that reads more than bound
    // pictures; whether it ended by itself.
    bool RunEndsWithin(std::size_t bound)
    {
        EXPECT_TRUE(pt::PumpUntil([&] { return !grid.IsLoaderRunning() || grid.Loaded().size() > bound; },
                                  std::chrono::seconds(120), "the loader's end or too many reads"));
        if (!grid.IsLoaderRunning())
            return true;
        grid.RequestStop();
        WaitForLoader();
        return false;
    }
    // The cells shown, rows partly shown too.
    int Shown() const { return grid.GetColumns() * ((600 - 8 + 142) / 143); }
    int IndexOf(const CET_ThumbnailData* item) const
    {
        for (int i = 0; i < grid.GetItemCount(); ++i) {
            if (grid.GetItem(i) == item)
                return i;
        }
        return -1;
    }
};

// The shown cells come first and whole: every shown cell's final picture
// before anything of a cell around them.
TEST_F(BrowserLoaderAroundTest, TheShownCellsAreServedWholeFirst)
{
    WriteFolder();
    WaitForLoader();
    const std::vector<Sent> sent = grid.Messages();
    std::size_t lastShownFinal = 0;
    std::size_t firstAround = sent.size();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const int index = IndexOf(sent[i].item);
        if (index >= 0 && index < Shown() && sent[i].finalFlag == 1)
            lastShownFinal = i;
        else if (index >= Shown())
            firstAround = std::min(firstAround, i);
    }
    ASSERT_LT(firstAround, sent.size()) << "the cells around get pictures too";
    EXPECT_LT(lastShownFinal, firstAround);
}

// A cell around the shown ones gets its EXIF thumbnail when it reaches the
// area's 100 pixels, otherwise its final picture of 360 pixels at once (the
// one decode its file needs, whose picture the cell shows scaled down). Shown
// cells get their final pictures, and so does a cell around once it is shown.
TEST_F(BrowserLoaderAroundTest, TheCellsAroundGetThePictureTheirAreaNeeds)
{
    WriteFolder();
    WaitForLoader();
    for (int i = 0; i < kFiles; ++i) {
        const CTLM_ThumbnailData* item = grid.GetItem(i);
        SCOPED_TRACE(Utf8FromWide(item->m_FileName));
        ASSERT_TRUE(item->m_pDib && item->m_pDib->IsValid());
        const int width = item->m_pDib->GetWidth();
        const int height = std::abs(item->m_pDib->GetHeight());
        EXPECT_EQ(item->m_Width, 1200);
        EXPECT_EQ(item->m_Height, 900);
        if (i < Shown()) {
            EXPECT_EQ(item->m_bFinalPicture, 1);
            EXPECT_EQ(width, kBrowserFinalPictureSide);
        } else if (i % 3 == 0) {
            EXPECT_EQ(item->m_bFinalPicture, 0);
            EXPECT_EQ(width, 160) << "the EXIF thumbnail";
            EXPECT_EQ(height, 120);
        } else {
            EXPECT_EQ(item->m_bFinalPicture, 1);
            EXPECT_EQ(width, kBrowserFinalPictureSide) << "decoded once, for the final picture";
            EXPECT_EQ(height, 270);
        }
    }

    const int last = kFiles - 1;
    grid.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    ASSERT_GT(grid.GetFirstVisible() + Shown(), last);
    WaitForLoader();
    EXPECT_EQ(grid.GetItem(last)->m_bFinalPicture, 1);
    EXPECT_EQ(grid.GetItem(last)->m_pDib->GetWidth(), kBrowserFinalPictureSide);
}

// Each file's picture is decoded once at most for its cell: a shown cell's
// quick and final pictures come from one read of its file (its EXIF
// thumbnail, then one decode; without a thumbnail that decode gives the final
// picture at once), and a cell around decodes its file only when its EXIF
// thumbnail does not reach the cell's area.
TEST_F(BrowserLoaderAroundTest, EachFileIsDecodedOnceAtMostForItsCell)
{
    const std::uint64_t before = CountPictureDecodes();
    WriteFolder();
    WaitForLoader();
    std::uint64_t needed = 0;
    for (int i = 0; i < kFiles; ++i)
        needed += i < Shown() || i % 3 != 0 ? 1 : 0;
    EXPECT_EQ(CountPictureDecodes() - before, needed);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_TRUE(grid.GetItem(i)->m_pDib) << i;
}

// Scrolled to the end and back and to the end again, each time until the
// loader rests, every file has shown its final picture and was decoded once:
// a cell around keeps the EXIF thumbnail that reaches its area until it is
// shown, and without one gets its final picture from its file's one decode.
TEST_F(BrowserLoaderAroundTest, ScrolledBackAndForthEachFileIsDecodedOnce)
{
    const std::uint64_t before = CountPictureDecodes();
    WriteFolder();
    WaitForLoader();
    for (const UINT code : {SB_PAGEDOWN, SB_TOP, SB_PAGEDOWN}) {
        grid.SendMessage(WM_VSCROLL, code, 0);
        WaitForLoader();
    }
    ASSERT_GT(grid.GetFirstVisible() + Shown(), kFiles - 1) << "a page down shows the end";
    grid.SendMessage(WM_VSCROLL, SB_TOP, 0);
    WaitForLoader();
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(grid.GetItem(i)->m_bFinalPicture, 1) << i;
    EXPECT_EQ(CountPictureDecodes() - before, static_cast<std::uint64_t>(kFiles));
}

// A scroll while the loader serves the cells around the shown ones moves the
// work at once to the newly shown cells: each of them has its picture before
// any other cell gets one (the folder longer than two screens, JPEGs without
// EXIF thumbnails: one message a cell).
TEST_F(BrowserLoaderAroundTest, AScrollMovesTheWorkToTheNewlyShownCells)
{
    const int files = 3 * Shown();
    for (int i = 0; i < files; ++i)
        WriteBytes(Path(NumberedName("n", 100 + i, ".jpg")), QuarterJpeg(1200, 900));
    grid.holdMessage = Shown() + 1; // the first cell around, stored and waiting
    ASSERT_EQ(grid.SetFolder(Folder()), files);
    ASSERT_TRUE(pt::PumpUntil([&] { return grid.messageHeld.load(); }, std::chrono::seconds(120), "the cells around"));
    grid.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    const int first = grid.GetFirstVisible();
    ASSERT_GT(first, 0);
    grid.holdMessage = 0;
    WaitForLoader();
    const std::vector<Sent> sent = grid.Messages();
    std::vector<int> servedAfter; // the items served after the held message, in turn
    for (std::size_t i = static_cast<std::size_t>(Shown()) + 1; i < sent.size(); ++i) {
        if (sent[i].item)
            servedAfter.push_back(IndexOf(sent[i].item));
    }
    const auto newlyShown = [&](int index) { return index >= Shown() && index < first + Shown(); };
    const auto firstOther = std::find_if_not(servedAfter.begin(), servedAfter.end(), newlyShown);
    ASSERT_NE(firstOther, servedAfter.end()) << "cells beyond the new view get pictures too";
    // One message each for the newly shown cells but the held one, which has
    // its final picture already.
    const int newlyShownCells = first + Shown() - Shown();
    EXPECT_EQ(firstOther - servedAfter.begin(), newlyShownCells - 1) << "every newly shown cell before any other";
}

// A folder left while its pictures come: the run stops there, and nothing of
// the old folder is read once the new one's files are.
TEST_F(BrowserLoaderAroundTest, TheWorkStopsWhenTheFolderIsLeft)
{
    const std::filesystem::path other = Path("other");
    std::filesystem::create_directory(other);
    WriteBytes(other / "o1.jpg", CameraJpeg(320, 240, 80, 60));
    grid.holdBeforeMessage = 3;
    WriteFolder();
    ASSERT_TRUE(pt::PumpUntil([&] { return grid.Messages().size() >= 3; }, std::chrono::seconds(120),
                              "the first three messages"));
    ASSERT_EQ(grid.SetFolder(PathFromNative(other.string())), 1);
    WaitForLoader();
    const std::vector<std::string> read = grid.Loaded();
    const auto inOther = [](const std::string& path) { return path.find("/other/") != std::string::npos; };
    const auto firstOther = std::find_if(read.begin(), read.end(), inOther);
    ASSERT_NE(firstOther, read.end());
    EXPECT_TRUE(std::all_of(firstOther, read.end(), inOther)) << "the old folder read after it was left";
    EXPECT_LT(firstOther - read.begin(), 5) << "the old folder's run went on";
}

// A scroll while the run is ending (its last step taken, its end not yet
// told to the window) finds the loader still running: the newly shown cells
// get their pictures all the same, from a run started at the end.
TEST_F(BrowserLoaderAroundTest, CellsShownAsTheRunEndsGetTheirPictures)
{
    grid.SetPictureBudget(1); // the cells around keep no picture
    grid.holdFinal = true;
    WriteFolder();
    ASSERT_TRUE(pt::PumpUntil([&] { return grid.finalHeld.load(); }, std::chrono::seconds(120), "the run's end"));
    ASSERT_EQ(grid.GetItem(kFiles - 1)->m_pDib, nullptr);
    grid.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    grid.holdFinal = false;
    WaitForLoader();
    for (int i = grid.GetFirstVisible(); i < kFiles; ++i)
        EXPECT_TRUE(grid.GetItem(i)->m_pDib && grid.GetItem(i)->m_bFinalPicture) << i;
}

// A picture that cannot grow to its cell's area (read at the file's own size,
// as a reader that does not scale gives it) is not asked for again and again:
// the run ends, every file read twice at most (its quick picture, then its
// final one), whether the whole image's size is known or not.
TEST_F(BrowserLoaderAroundTest, PicturesThatCannotGrowToTheirAreaAreReadAFewTimesAndTheRunEnds)
{
    grid.atOwnSize = true;
    WriteSmallFolder();
    EXPECT_TRUE(RunEndsWithin(3 * kFiles)) << "the run went on reading the same files";
    std::map<std::string, int> reads;
    for (const std::string& path : grid.Loaded())
        ++reads[path];
    for (int i = 0; i < kFiles - 1; ++i) {
        const CTLM_ThumbnailData* item = grid.GetItem(i);
        SCOPED_TRACE(Utf8FromWide(item->m_FileName));
        ASSERT_TRUE(item->m_pDib && item->m_pDib->IsValid());
        EXPECT_EQ(item->m_pDib->GetWidth(), 40);
        // A cell around whose picture has the whole image's size is not read again.
        const bool whole = item->m_Width == 40;
        EXPECT_EQ(item->m_bFinalPicture, i < Shown() || !whole ? 1 : 0);
        EXPECT_EQ(reads[Utf8FromWide(item->m_Path)], i < Shown() || !whole ? 2 : 1);
    }
}

// A raw file around the shown cells with nothing to show is read (and its
// development tried under the engine lock) once: its quick picture does not
// depend on the side, so a retry without one gives nothing more.
TEST_F(BrowserLoaderAroundTest, ARawFileAroundThatFailsIsReadOnce)
{
    WriteSmallFolder();
    ASSERT_TRUE(RunEndsWithin(3 * kFiles));
    const std::vector<std::string> read = grid.Loaded();
    EXPECT_EQ(std::count_if(read.begin(), read.end(),
                            [](const std::string& path) { return path.find("z_empty.kvr") != std::string::npos; }),
              1);
    EXPECT_EQ(grid.engineLocks.load(), 1);
    EXPECT_EQ(grid.GetItem(kFiles - 1)->m_pDib, nullptr);
}

TEST_F(BrowserLoaderTest, AFileGoneSinceItsPictureCameLosesItAndTheRunGoesOn)
{
    for (const char* name : {"q1.jpg", "q2.jpg", "q3.jpg"})
        WriteBytes(Path(name), CameraJpeg(320, 240, 80, 60));
    grid.holdBeforeMessage = 2; // q2's quick picture is stored, its message held
    ASSERT_EQ(grid.SetFolder(Folder()), 3);
    ASSERT_TRUE(pt::PumpUntil([&] { return grid.Messages().size() >= 2; }, std::chrono::seconds(120),
                              "the first two messages"));
    std::filesystem::remove(Path("q2.jpg"));
    grid.RequestStop(); // lets the message go; the run then ends
    WaitForLoader();
    ASSERT_NE(ItemNamed(grid, "q2.jpg")->m_pDib, nullptr);
    grid.holdBeforeMessage = 0;
    grid.StartLoader();
    WaitForLoader();
    EXPECT_EQ(ItemNamed(grid, "q2.jpg")->m_pDib, nullptr);
    EXPECT_TRUE(ItemNamed(grid, "q1.jpg")->m_bFinalPicture);
    EXPECT_TRUE(ItemNamed(grid, "q3.jpg")->m_pDib && ItemNamed(grid, "q3.jpg")->m_bFinalPicture);
}

} // namespace
