// The review develop worker on a real worker thread with a scripted facade:
// what it posts and in which order, how it fills the settings slots, parking
// during the first development, stop-and-restart, cancelling, failures, and
// the still-picture worker. Runs without windows (also under ThreadSanitizer).

#include "review/core/ReviewDevelopControl.h"

#include "platform/core/StandaloneHost.h"
#include "platform/testing/PumpUntil.h"
#include "shell/app/AppMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using platform::core::StandaloneHost;

namespace {

CKVR_ImageHandle* FakeHandle(int n)
{
    // Each n gives a distinct non-null pointer value; the scripted services only pass and compare
    // these handles and never read through them.
    return reinterpret_cast<CKVR_ImageHandle*>(static_cast<std::uintptr_t>(0x1000 * n));
}

// A 48 x 48 bottom-up 24-bit picture; its 144-byte rows are a multiple of 4, so biSizeImage is
// exactly 48 * 48 * 3. The caller owns the object it returns.
CET_Dib* SmallPicture(BYTE value)
{
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = 48;
    header.bmiHeader.biHeight = 48;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    header.bmiHeader.biSizeImage = 48 * 48 * 3;
    // The bytes vary with i % 7, so the picture is not one flat colour.
    std::vector<BYTE> bits(48 * 48 * 3);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<BYTE>(value + (i % 7) * 3);
    auto* dib = new CET_Dib;
    dib->Set(&header, bits.data(), static_cast<DWORD>(bits.size()));
    return dib;
}

// A facade that answers from a script and checks that every call that uses
// the managers runs under the engine lock.
class ScriptedServices : public ReviewDevelopServices {
public:
    // Script.
    bool openFails = false;
    bool autoFails = false;
    bool quickPicture = true;
    // The two flags are atomic because the test sets one and reads the other while the worker
    // reads or writes them; the plain bools are changed only while no worker runs.
    std::atomic<bool> developWaitsForCancel{false};
    std::atomic<bool> developStarted{false};

    // Record.
    std::mutex logLock;
    // The call log, the developed exposures and cachedSettings are guarded by logLock, and Calls
    // returns a copy taken under it.
    std::vector<std::string> calls;
    // One entry per development: the exposure of the record it used, or -1 for none. The exposures
    // tell the slots apart: 0 for as shot, 30 for automatic and 55 for custom.
    std::vector<int> developedSlotsExposure;
    int cachedSettings = 0;
    std::atomic<int> callsOutsideLock{0};

    void LockEngine() override
    {
        engine.lock();
        // held is set only after the mutex is owned and cleared before it is released, so Check
        // sees true only while the engine lock is taken.
        held = true;
    }
    void UnlockEngine() override
    {
        held = false;
        engine.unlock();
    }
    CKVR_ImageHandle* OpenHandle(const FString&) override
    {
        Log("open");
        // Each successful open counts up, so the handles of successive opens differ.
        return openFails ? nullptr : FakeHandle(++opened);
    }
    void CloseHandle(CKVR_ImageHandle* handle) override
    {
        // A null handle is not logged, so the call log shows a close only for a handle that was
        // opened.
        if (handle)
            Log("close");
    }
    void SetStopToken(CKVR_ImageHandle*, std::stop_token) override {}
    void ReloadProperties(CKVR_ImageHandle*) override { Log("reload"); }
    int GetImageWidth(CKVR_ImageHandle*) override
    {
        Check();
        return 3000;
    }
    int GetImageHeight(CKVR_ImageHandle*) override
    {
        Check();
        return 2000;
    }
    BOOL IsPictureDamaged(CKVR_ImageHandle*) override { return FALSE; }
    BOOL IsOutOfMemory(CKVR_ImageHandle*) override { return FALSE; }
    CET_Dib* ProcessToBitmap(CKVR_ImageHandle*, int, int) override
    {
        Log("quick");
        return quickPicture ? SmallPicture(40) : nullptr;
    }
    int GetFilterData(CKVR_ImageHandle*, CKVR_FilterData* settings, int autoFlag, int, KVRProgressCallback callback,
                      void* user) override
    {
        Log(autoFlag ? "auto" : "as shot");
        // The automatic step reports 0 first, so with autoFails the failure comes after progress
        // has begun; on success it reports 100 and sets exposure 30.
        if (autoFlag) {
            callback(0, user);
            if (autoFails)
                return 0;
            callback(100, user);
            settings->m_nExposure = 30;
        } else {
            settings->m_nExposure = 0;
        }
        return 1;
    }
    int FindWhiteBalanceIndex(CKVR_ImageHandle*, const CKVR_Data_FileList<CKVR_WBData>*) override
    {
        Check();
        return 3;
    }
    int FindColorModeIndex(CKVR_ImageHandle*, const CKVR_Data_FileList<CKVR_CMData>*) override
    {
        Check();
        return 1;
    }
    // A chroma of 0.5 and a luma of 0.75 come out in the slots as 2 and 3 quarter steps.
    int GetNoiseReduction(CKVR_ImageHandle*, double* chroma, double* luma) override
    {
        Check();
        *chroma = 0.5;
        *luma = 0.75;
        return 1;
    }
    void SetColorSpace(CKVR_ImageHandle*, int) override { Check(); }
    BYTE* DevelopRegionToDIB(CKVR_ImageHandle*, BITMAPINFOHEADER* header, int width, int height, const RECT&,
                             CKVR_FilterData* settings, KVRProgressCallback callback, void* user) override
    {
        // The logged size is the one the worker asked for: 600x400 for a fitted pane, and 0x0 for
        // a full-size development.
        Log("develop " + std::to_string(width) + "x" + std::to_string(height));
        {
            std::lock_guard<std::mutex> lock(logLock);
            developedSlotsExposure.push_back(settings ? settings->m_nExposure : -1);
        }
        developStarted = true;
        // A false answer from the callback means the worker cancels, and null reports the
        // development as stopped.
        if (!callback(0, user))
            return nullptr;
        // While the flag is set, the development keeps running, polling the callback at 50 every 2
        // ms, until the test clears the flag or the worker cancels.
        while (developWaitsForCancel) {
            if (!callback(50, user))
                return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!callback(100, user))
            return nullptr;
        // The result is a 4 x 4 24-bit picture: 12 bytes per row, 4 rows, 48 bytes in all.
        header->biWidth = 4;
        header->biHeight = 4;
        header->biBitCount = 24;
        header->biSizeImage = 48;
        BYTE* bits = NewDibBits(48);
        std::memset(bits, 0, 48);
        return bits;
    }
    BYTE* LoadPicture(const FString&, BITMAPINFO* header) override
    {
        Log("load");
        std::unique_ptr<CET_Dib> picture(SmallPicture(90));
        std::memcpy(header, picture->header, sizeof(BITMAPINFO));
        BYTE* bits = NewDibBits(picture->size);
        std::memcpy(bits, picture->bits, picture->size);
        return bits;
    }
    CET_Dib* FilterPicture(const CET_Dib* picture, const CET_FilterData*, KVRProgressCallback callback,
                           void* user) override
    {
        Log("filter");
        callback(100, user);
        auto* copy = new CET_Dib;
        copy->CopyFrom(picture);
        return copy;
    }
    void SetImageSettings(const FString&, const CET_FilterData* settings) override
    {
        std::lock_guard<std::mutex> lock(logLock);
        // -999 marks a record that still carried the auto flag, so the test can tell whether the
        // stored values or the instruction reached the cache.
        cachedSettings = settings->m_nAuto == 0 ? settings->m_nExposure : -999;
    }
    BOOL GetWBList(const FString&, CKVR_Data_FileList<CKVR_WBData>*) override { return TRUE; }
    BOOL GetColorModeList(const FString&, CKVR_Data_FileList<CKVR_CMData>*) override { return TRUE; }
    FString GetUserSettingName() override { return FString(u"User setting"); }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(logLock);
        return calls;
    }

private:
    void Check()
    {
        // Every facade call that needs the engine runs through Check, and Log calls Check, so a
        // single call made while the lock is free makes the count nonzero.
        if (!held)
            ++callsOutsideLock;
    }
    void Log(const std::string& call)
    {
        Check();
        std::lock_guard<std::mutex> lock(logLock);
        calls.push_back(call);
    }

    std::mutex engine;
    std::atomic<bool> held{false};
    int opened = 0;
};

// The owner records what the control asks of it; fit, zoom and client set the pane size the
// control develops for.
class FakeOwner : public ReviewDevelopOwner {
public:
    void ShowSettingSelection(int slot, const FString& name) override
    {
        shownSlot = slot;
        shownName = name;
    }
    void EnableFileButtons(BOOL enable) override { fileButtons = enable; }
    BOOL IsPaneFitMode() override { return fit; }
    double GetPaneZoom() override { return zoom; }
    FIntSize GetPaneClientSize() override { return client; }
    BOOL IsClosePending() override { return closePending; }
    void PostCloseToFrame() override { ++closePosts; }

    BOOL fit = TRUE;
    double zoom = 1.0;
    FIntSize client{600, 600};
    BOOL closePending = FALSE;
    int closePosts = 0;
    int shownSlot = 0;
    FString shownName;
    BOOL fileButtons = FALSE;
};

struct Posted {
    UINT message;
    WPARAM wParam;
    // The defaulted comparison lets whole logs be matched with EXPECT_EQ; for picture messages,
    // wParam holds the pointer of the picture shown.
    bool operator==(const Posted&) const = default;
};

// The review view's part in the protocol: records what the worker posts; its
// done handler ends the worker's run.
class ViewWindow : public CWnd {
public:
    ReviewDevelopControl* control = nullptr;
    std::vector<Posted> log;
    std::vector<std::unique_ptr<ReviewTurnedPictures>> turned;
    std::function<void(UINT)> onMessage;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP_DEVELOP_PARTIAL || message == WM_APP_DEVELOP_TURNED) {
            // Both carry a record the window takes over: the log keeps the picture it shows.
            if (message == WM_APP_DEVELOP_PARTIAL) {
                // The window takes over the posted record: the unique_ptr frees it on return, and
                // the log keeps only the pointer of the picture it held.
                const std::unique_ptr<SharedPicture> quick(reinterpret_cast<SharedPicture*>(lParam));
                log.push_back({message, reinterpret_cast<WPARAM>(quick->get())});
            } else {
                // Turned records are kept, so tests can compare their pictures with the job's
                // later on.
                turned.emplace_back(reinterpret_cast<ReviewTurnedPictures*>(lParam));
                log.push_back({message, reinterpret_cast<WPARAM>(turned.back()->shown.get())});
            }
            if (onMessage)
                onMessage(message);
            return 0;
        }
        if (message == WM_APP_DEVELOP_PROGRESS || message == WM_APP_DEVELOP_DONE) {
            log.push_back({message, wParam});
            // The done handler first ends the worker's run, then on success marks the image ready.
            // The test hook sees that state, and ContinueAfterStop comes last, so a request made
            // during a stop starts only after all of this.
            if (message == WM_APP_DEVELOP_DONE) {
                control->OnWorkerDone();
                if (wParam == 1)
                    control->SetReady(TRUE);
            }
            if (onMessage)
                onMessage(message);
            if (message == WM_APP_DEVELOP_DONE)
                control->ContinueAfterStop();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<WPARAM> Of(UINT message) const
    {
        std::vector<WPARAM> out;
        for (const Posted& p : log)
            if (p.message == message)
                out.push_back(p.wParam);
        return out;
    }
};

class ReviewWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(view.CreateEx(0, u"ReviewView", u"", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
        view.control = &control;
        // Every test starts with a raw job on the shared slots, and slot 3 already holds exposure
        // 55.
        ReviewDevelopParam& job = control.Job();
        job.path = FString(u"/pictures/IMG_0001.kvr");
        job.fileType = kRawFileType;
        job.slots = &slots;
        custom.m_nExposure = 55;
        CSingleLock lock(&slots, TRUE);
        slots.StoreLocked(CFilterDataSlots::kCustom, &custom); // the frame fills slot 3 first
    }
    void TearDown() override
    {
        // Clearing the flag lets a development still looping end, so the worker's done message is
        // handled while the window still exists.
        services.developWaitsForCancel = false;
        WaitForWorker();
        view.DestroyWindow();
    }
    // Pumps the GUI thread until the worker's done message has been handled.
    void WaitForWorker()
    {
        ASSERT_TRUE(platform::testing::PumpUntil([this] { host.Pump(); }, [this] { return !control.IsWorkerRunning(); },
                                                 std::chrono::seconds(20), "the worker's end"));
    }
    void WaitUntil(const std::atomic<bool>& flag)
    {
        ASSERT_TRUE(platform::testing::PumpUntil([this] { host.Pump(); }, [&flag] { return flag.load(); },
                                                 std::chrono::seconds(20), "the flag"));
    }
    CET_FilterData* Slot(int slot) { return slots.PeekLocked(slot); } // only once no worker runs

    StandaloneHost host;
    ScriptedServices services;
    FakeOwner owner;
    ViewWindow view;
    // The control is given the view, owner and services declared above it, so all three are
    // constructed before it.
    ReviewDevelopControl control{&view, &owner, &services};
    CFilterDataSlots slots;
    CKVR_FilterData custom;
};

TEST_F(ReviewWorker, FirstRawDevelopmentReportsInOrderAndFillsTheSlots)
{
    ReviewDevelopParam& job = control.Job();
    job.slot = CFilterDataSlots::kCustom;
    job.fitSize = FIntSize(600, 600);
    // The quick step reaches 20, the automatic step runs from 20 to 65, and the development runs
    // from 65 to 100.
    job.progressBase = 10;
    control.StartWorker();
    WaitForWorker();

    ASSERT_FALSE(view.log.empty());
    EXPECT_EQ(view.log.front(), (Posted{WM_APP_DEVELOP_PARTIAL, reinterpret_cast<WPARAM>(job.firstPicture.get())}));
    EXPECT_EQ(view.log.back(), (Posted{WM_APP_DEVELOP_DONE, 1}));
    // Quick step to 20, automatic step 20-65, development 65-100.
    EXPECT_EQ(view.Of(WM_APP_DEVELOP_PROGRESS), (std::vector<WPARAM>{20, 20, 65, 65, 100}));
    // The automatic settings are made on their own handle, which is closed; the file is then
    // opened again for the as-shot values and the development. The picture of 3000 x 2000 fitted
    // into 600 x 600 gives a scale of 3000 / 600 = 5, so 600 x 400.
    EXPECT_EQ(services.Calls(), (std::vector<std::string>{"open", "quick", "reload", "auto", "close", "open", "as shot",
                                                          "develop 600x400"}));
    EXPECT_EQ(services.callsOutsideLock, 0) << "every facade step holds the engine lock";
    EXPECT_EQ(services.developedSlotsExposure, (std::vector<int>{55})) << "developed with slot 3";

    auto* asShot = dynamic_cast<CKVR_FilterData*>(Slot(1));
    auto* automatic = dynamic_cast<CKVR_FilterData*>(Slot(2));
    auto* customSlot = dynamic_cast<CKVR_FilterData*>(Slot(3));
    auto* user = dynamic_cast<CKVR_FilterData*>(Slot(4));
    ASSERT_TRUE(asShot && automatic && customSlot && user);
    EXPECT_EQ(asShot->m_nWhiteBalance, 3);
    EXPECT_EQ(asShot->m_nColorMode, 1);
    EXPECT_EQ(asShot->m_nNoiseReduction, 1);
    // The raw values the facade reports, such as white balance index 3, colour mode 1 and noise,
    // are written into the as-shot slot and, below, into slots 2 to 4 as well.
    EXPECT_EQ(asShot->m_nChromaNoise, 2) << "0.5 is two quarter steps";
    EXPECT_EQ(asShot->m_nLumaNoise, 3);
    EXPECT_EQ(automatic->m_nAuto, 0) << "the slot keeps the values, not the instruction";
    EXPECT_EQ(automatic->m_nExposure, 30);
    // A cache value of 30, not -999, shows that the settings reached SetImageSettings with the
    // auto flag cleared.
    EXPECT_EQ(services.cachedSettings, 30);
    EXPECT_EQ(user->m_strName, FString(u"User setting"));
    for (const CKVR_FilterData* shared : {automatic, customSlot, user}) {
        EXPECT_EQ(shared->m_nWhiteBalance, 3);
        EXPECT_EQ(shared->m_nColorMode, 1);
        EXPECT_EQ(shared->m_nChromaNoise, 2);
    }
    EXPECT_EQ(job.imageSize.width, 3000);
    EXPECT_DOUBLE_EQ(job.scale, 5.0);
    ASSERT_NE(job.developedPicture, nullptr);
    EXPECT_EQ(job.developedPicture->GetWidth(), 4);
}

TEST_F(ReviewWorker, ResettingTheJobClosesItsHandleAndFreesItsPictures)
{
    ReviewDevelopParam& job = control.Job();
    job.slot = CFilterDataSlots::kCustom;
    control.StartWorker();
    WaitForWorker();
    // The handle stays open after a run, so Reset must close it.
    ASSERT_NE(job.handle, nullptr) << "kept open for the next development";
    ASSERT_NE(job.developedPicture, nullptr);
    job.Reset();
    EXPECT_EQ(services.Calls().back(), "close");
    EXPECT_EQ(job.handle, nullptr);
    EXPECT_EQ(job.firstPicture, nullptr);
    EXPECT_EQ(job.developedPicture, nullptr);
    EXPECT_EQ(job.fileType, -1);
    EXPECT_EQ(job.slots, nullptr);
}

TEST_F(ReviewWorker, AKnownQuickPictureAndAutomaticSlotSkipTheirSteps)
{
    ReviewDevelopParam& job = control.Job();
    // With the quick picture already known there is no partial post, with slot 2 already filled
    // there is no automatic step, and fullSize asks the facade for 0 x 0.
    job.firstPicture.reset(SmallPicture(10));
    {
        CSingleLock lock(&slots, TRUE);
        CKVR_FilterData cached;
        slots.StoreLocked(CFilterDataSlots::kAuto, &cached);
    }
    job.slot = CFilterDataSlots::kAuto;
    job.fullSize = TRUE;
    control.StartWorker();
    WaitForWorker();
    EXPECT_TRUE(view.Of(WM_APP_DEVELOP_PARTIAL).empty());
    EXPECT_EQ(view.Of(WM_APP_DEVELOP_PROGRESS), (std::vector<WPARAM>{10, 10, 100}));
    EXPECT_EQ(services.Calls(), (std::vector<std::string>{"open", "as shot", "develop 0x0"}));
}

TEST_F(ReviewWorker, FailuresEndWithDoneZeroAndAFailedAutomaticStepClosesTheHandle)
{
    services.openFails = true;
    control.StartWorker();
    WaitForWorker();
    // When the open fails, the only post is done with 0.
    EXPECT_EQ(view.log, (std::vector<Posted>{{WM_APP_DEVELOP_DONE, 0}}));

    services.openFails = false;
    services.autoFails = true;
    view.log.clear();
    control.Job().slot = CFilterDataSlots::kCustom;
    control.StartWorker();
    WaitForWorker();
    EXPECT_EQ(view.log.back(), (Posted{WM_APP_DEVELOP_DONE, 0}));
    // A failed automatic step closes the handle and leaves slot 2 empty, and the next run opens
    // the file again.
    EXPECT_EQ(control.Job().handle, nullptr);
    EXPECT_EQ(Slot(2), nullptr) << "the automatic slot stays empty";

    services.autoFails = false;
    control.StartWorker();
    WaitForWorker();
    EXPECT_EQ(view.log.back(), (Posted{WM_APP_DEVELOP_DONE, 1})) << "the next run opens the file again";
}

TEST_F(ReviewWorker, ARequestOnAReadyImageStopsTheRunningWorkerAndTheLatestStartsOnceItHasEnded)
{
    control.SetReady(TRUE);
    services.developWaitsForCancel = true;
    control.StartDevelop(CFilterDataSlots::kCustom, &slots);
    WaitUntil(services.developStarted);

    // The requests return at once, the worker still running: the window's
    // thread never waits for it, and serves nothing of its own meanwhile.
    control.StartDevelop(CFilterDataSlots::kAuto, &slots);
    EXPECT_TRUE(control.IsWorkerRunning());
    EXPECT_TRUE(control.IsCancelled()) << "the stop is asked";
    control.StartDevelop(CFilterDataSlots::kAsShot, &slots);
    EXPECT_TRUE(view.Of(WM_APP_DEVELOP_DONE).empty()) << "no message served inside a request";
    EXPECT_EQ(owner.shownSlot, CFilterDataSlots::kAsShot) << "the choice shows at once";
    services.developWaitsForCancel = false;
    WaitForWorker();

    // The stopped development used exposure 55; the latest request, as shot, then developed with
    // 0.
    EXPECT_EQ(view.Of(WM_APP_DEVELOP_DONE), (std::vector<WPARAM>{0, 1})) << "stopped, then the latest developed";
    EXPECT_EQ(services.developedSlotsExposure, (std::vector<int>{55, 0})) << "slot 3, then slot 1";
    EXPECT_FALSE(control.IsCancelled());
    const std::size_t posts = view.log.size();
    // Pumping once more shows that nothing is posted after the final done message.
    host.Pump();
    EXPECT_EQ(view.log.size(), posts) << "nothing arrives after the done message";
}

TEST_F(ReviewWorker, TheDevelopmentAskedForDuringAStopTakesTheSettingsOfItsStart)
{
    control.SetReady(TRUE);
    services.developWaitsForCancel = true;
    control.StartDevelop(CFilterDataSlots::kAsShot, &slots);
    WaitUntil(services.developStarted);
    control.StartDevelop(CFilterDataSlots::kCustom, &slots);
    // A change made after the request, before the worker has ended.
    custom.m_nExposure = 77;
    {
        CSingleLock lock(&slots, TRUE);
        slots.StoreLocked(CFilterDataSlots::kCustom, &custom);
    }
    services.developWaitsForCancel = false;
    WaitForWorker();
    EXPECT_EQ(services.developedSlotsExposure.back(), 77);
}

// A zoom or a resize of the pane develops again; during a stop it must keep
// the slot chosen meanwhile, not go back to the stopped run's.
TEST_F(ReviewWorker, AZoomOrResizeDuringAStopKeepsTheSlotChosenLast)
{
    for (const bool developAgainTwice : {false, true}) {
        SCOPED_TRACE(developAgainTwice ? "zoomed twice" : "zoomed once");
        // Each round clears the record and the started flag, so WaitUntil waits for this round's
        // development.
        services.developedSlotsExposure.clear();
        control.SetReady(TRUE);
        services.developWaitsForCancel = true;
        services.developStarted = false;
        control.StartDevelop(CFilterDataSlots::kAsShot, &slots);
        WaitUntil(services.developStarted);
        control.StartDevelop(CFilterDataSlots::kCustom, &slots); // the user's choice, during the stop
        control.DevelopAgain();                                  // the zoom or the resize timer
        if (developAgainTwice)
            control.DevelopAgain();
        // DevelopAgain, once or twice, repeats the slot chosen last and never the stopped run's
        // as-shot slot.
        EXPECT_EQ(owner.shownSlot, CFilterDataSlots::kCustom) << "the selection stays on the choice";
        services.developWaitsForCancel = false;
        WaitForWorker();
        EXPECT_EQ(services.developedSlotsExposure, (std::vector<int>{0, 55})) << "as shot stopped, then slot 3";
        EXPECT_EQ(control.Job().slot, CFilterDataSlots::kCustom);
    }
}

// A turn of the image's file turns the job's pictures on a worker, first in
// the next run: with nothing running a run that only turns (no facade call);
// a development under way may have read the file either way, so it is
// stopped and starts again, the first development from its first step.
TEST_F(ReviewWorker, TurnsAreMadeByTheNextRunAndStopARunThatMayHaveReadTheFileEitherWay)
{
    // A turn counts as done when the last turned record has the given number of quarter turns and
    // shows the job's developed picture.
    const auto turnedBy = [this](int quarters) {
        return !view.turned.empty() && view.turned.back()->quarterTurns == quarters &&
               view.turned.back()->shown.get() == control.Job().developedPicture.get();
    };
    services.developWaitsForCancel = true;
    control.Job().slot = CFilterDataSlots::kCustom;
    control.Job().fitSize = FIntSize(600, 600);
    control.StartWorker();
    WaitUntil(services.developStarted);
    // A turn during the first development stops it, and the second run reopens the file and
    // develops without the quick and automatic steps, whose results it already holds.
    control.Turn(TRUE, TRUE); // during the first development
    EXPECT_TRUE(control.IsCancelled());
    services.developWaitsForCancel = false;
    WaitForWorker();
    EXPECT_EQ(view.Of(WM_APP_DEVELOP_DONE), (std::vector<WPARAM>{0, 1})) << "stopped, then developed again";
    ASSERT_EQ(view.turned.size(), 1u);
    EXPECT_EQ(view.turned[0]->shown.get(), control.Job().firstPicture.get()) << "the quick picture turned first";
    EXPECT_EQ(services.Calls(), (std::vector<std::string>{"open", "quick", "reload", "auto", "close", "open", "as shot",
                                                          "develop 600x400", "close", "open", "develop 600x400"}));
    EXPECT_EQ(control.Job().imageSize.width, 3000) << "as the file develops now";

    owner.fit = FALSE; // a fixed zoom keeps the turned picture
    const std::size_t calls = services.Calls().size();
    // With nothing running, the turn still runs on a worker; it calls no facade and swaps the
    // image's width and height to 2000.
    control.Turn(FALSE, TRUE);
    EXPECT_TRUE(control.IsWorkerRunning()) << "the turn is not made on the window's thread";
    WaitForWorker();
    EXPECT_TRUE(turnedBy(3));
    EXPECT_EQ(control.Job().imageSize.width, 2000);
    EXPECT_EQ(services.Calls().size(), calls) << "a turn needs no engine";

    services.developWaitsForCancel = true;
    services.developStarted = false;
    control.StartDevelop(CFilterDataSlots::kCustom, &slots);
    WaitUntil(services.developStarted);
    control.Turn(TRUE, TRUE);
    control.Turn(TRUE, TRUE);
    services.developWaitsForCancel = false;
    WaitForWorker();
    // Done messages 0 and 1 come from the first part, 1 from the turn-only run, then 0 for this
    // stop and 1 for the new development; the four entries are the four developments.
    EXPECT_EQ(view.Of(WM_APP_DEVELOP_DONE), (std::vector<WPARAM>{0, 1, 1, 0, 1})) << "stopped, then developed again";
    EXPECT_EQ(view.turned.back()->quarterTurns, 2) << "both turns, once";
    EXPECT_EQ(services.developedSlotsExposure.size(), 4u);
}

TEST_F(ReviewWorker, AForcedStopWaitsForTheWorkerWithoutServingTheWindow)
{
    control.SetReady(TRUE);
    services.developWaitsForCancel = true;
    control.StartDevelop(CFilterDataSlots::kCustom, &slots);
    WaitUntil(services.developStarted);
    control.StartDevelop(CFilterDataSlots::kAsShot, &slots); // asked during the stop: forgotten by a forced one
    // A forced stop waits for the worker and returns TRUE; the request made during the stop is
    // dropped, and the done message is not served within the call.
    EXPECT_TRUE(control.StopWorker(TRUE));
    EXPECT_FALSE(control.IsWorkerRunning());
    EXPECT_FALSE(control.IsCancelled());
    EXPECT_TRUE(view.Of(WM_APP_DEVELOP_DONE).empty()) << "the done message was not served inside the stop";
    host.Pump();
    EXPECT_EQ(services.developedSlotsExposure, (std::vector<int>{55})) << "nothing starts after a forced stop";
}

TEST_F(ReviewWorker, RequestsDuringTheFirstDevelopmentAreParkedAndTheLatestWins)
{
    services.developWaitsForCancel = true;
    control.Job().slot = CFilterDataSlots::kCustom;
    control.StartWorker();
    WaitUntil(services.developStarted);

    // Before the image is ready, requests are parked instead of starting a worker; the later one
    // replaces the earlier, and the selection shows it at once.
    control.StartDevelop(CFilterDataSlots::kAsShot, &slots);
    control.StartDevelop(CFilterDataSlots::kCustom, &slots);
    EXPECT_EQ(owner.shownSlot, CFilterDataSlots::kCustom);
    services.developWaitsForCancel = false;
    WaitForWorker();

    EXPECT_EQ(view.Of(WM_APP_DEVELOP_DONE), (std::vector<WPARAM>{1})) << "no second worker started";
    int slot = 0;
    // Taking the parked request hands over its slot and a copy of that slot's record, with
    // exposure 55, and a second take finds nothing.
    std::unique_ptr<CET_FilterData> parked = control.TakeParkedRequest(slot);
    EXPECT_EQ(slot, CFilterDataSlots::kCustom);
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->m_nExposure, 55);
    EXPECT_EQ(control.TakeParkedRequest(slot), nullptr);
}

TEST_F(ReviewWorker, AFrameWaitingToCloseIsClosedOnceTheStoppedWorkerHasEnded)
{
    // With no worker, StopWorker(FALSE) returns TRUE at once; with one running it returns FALSE,
    // and the close is posted once, after the done message.
    EXPECT_TRUE(control.StopWorker(FALSE)) << "no worker";
    control.SetReady(TRUE);
    services.developWaitsForCancel = true;
    control.StartWorker();
    WaitUntil(services.developStarted);
    control.StartDevelop(CFilterDataSlots::kAsShot, &slots);
    owner.closePending = TRUE;
    EXPECT_FALSE(control.StopWorker(FALSE)) << "still ending";
    EXPECT_EQ(owner.closePosts, 0);
    WaitForWorker();
    EXPECT_EQ(owner.closePosts, 1);
    EXPECT_EQ(view.Of(WM_APP_DEVELOP_DONE), (std::vector<WPARAM>{0}));
    EXPECT_FALSE(control.IsWorkerRunning()) << "no development starts in a window that closes";
}

TEST_F(ReviewWorker, APaneWithoutAreaStartsNoDevelopment)
{
    control.SetReady(TRUE);
    // A pane with zero width starts no worker.
    owner.client = FIntSize(0, 400);
    control.StartDevelop(CFilterDataSlots::kCustom, &slots);
    EXPECT_FALSE(control.IsWorkerRunning());
    owner.fit = FALSE;
    owner.zoom = 0.5;
    control.StartDevelop(CFilterDataSlots::kCustom, &slots);
    WaitForWorker();
    // A fixed zoom of 0.5 gives a scale of 2, so the 3000 x 2000 image develops at 1500 x 1000.
    EXPECT_DOUBLE_EQ(control.Job().scale, 2.0);
    EXPECT_EQ(services.Calls().back(), "develop 1500x1000");
}

TEST_F(ReviewWorker, StillPicturesFilterEverySlotButAsShot)
{
    ReviewDevelopParam& job = control.Job();
    // File type 1 is a still picture: it is decoded once, and the as-shot slot shows the decoded
    // picture itself, so there is no developed picture and no progress.
    job.fileType = 1;
    job.slot = CFilterDataSlots::kAsShot;
    control.StartWorker();
    WaitForWorker();
    EXPECT_EQ(view.log, (std::vector<Posted>{{WM_APP_DEVELOP_DONE, 1}}));
    EXPECT_EQ(services.Calls(), (std::vector<std::string>{"load"}));
    EXPECT_EQ(job.developedPicture, nullptr) << "slot 1 shows the decoded picture";
    EXPECT_EQ(job.imageSize.width, 48);
    ASSERT_NE(Slot(2), nullptr);
    EXPECT_EQ(Slot(2)->m_nSharpness, 0);
    ASSERT_NE(Slot(1), nullptr);
    EXPECT_EQ(Slot(4)->m_strName, FString(u"User setting"));

    view.log.clear();
    job.slot = CFilterDataSlots::kCustom;
    control.StartWorker();
    WaitForWorker();
    // Any other slot filters the decoded picture, which posts progress 100 and then done.
    EXPECT_EQ(view.log, (std::vector<Posted>{{WM_APP_DEVELOP_PROGRESS, 100}, {WM_APP_DEVELOP_DONE, 1}}));
    EXPECT_EQ(services.Calls().back(), "filter") << "decoded once, filtered with slot 3";
    EXPECT_NE(job.developedPicture, nullptr);
}

} // namespace
