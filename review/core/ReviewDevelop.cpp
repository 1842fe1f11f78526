/*
 * Runs the review window's workers off the user-interface thread. The raw worker opens the file
 * through the services, posts a quick picture, fills empty slots with automatic, as-shot and user
 * settings and then develops the chosen slot. The still worker decodes the picture, computes the
 * automatic slot itself and filters the picture with the chosen slot. The turn worker only turns
 * pictures. Every facade call sits inside an EngineStep that holds the engine lock, slot access
 * takes the slots' own lock in short steps, and progress, partial and turned pictures and the end
 * reach the view as posted messages.
 */
#include "review/core/ReviewDevelop.h"

#include "foundation/FTrace.h"
#include "review/core/AutoAdjust.h"
#include "shell/app/AppMessages.h"
#include "toolkit/pictures/CET_Calc.h"
#include "toolkit/pictures/PictureColor.h"

#include <algorithm>

// ---- The job record

void ReviewDevelopParam::Reset()
{
    view = nullptr;
    slot = 0;
    slots = nullptr;
    path = FString();
    fileType = -1;
    firstPicture.reset();
    developedPicture.reset();
    managedPicture.reset();
    recordPicture.reset();
    quarterTurns = 0;
    // The handle is closed only when services is set. Services, control, stop token and the size
    // choices are not touched here and keep their values.
    if (handle && services) {
        services->CloseHandle(handle);
    }
    handle = nullptr;
    progressBase = 0;
    pictureDamaged = FALSE;
    tooLarge = FALSE;
    damageTold = FALSE;
}

const CET_Dib* DisplayedPictureOf(const ReviewDevelopParam& job)
{
    return SharedDisplayedPictureOf(job).get();
}

SharedPicture SharedDisplayedPictureOf(const ReviewDevelopParam& job)
{
    // A still picture's slot 1 shows the decoded picture itself. Raw files and the other slots
    // show the developed picture, which may still be null.
    if (job.fileType != kRawFileType && job.slot == CFilterDataSlots::kAsShot)
        return job.firstPicture;
    return job.developedPicture;
}

// ---- The workers

namespace {

// Progress points for the quick-picture step and for the automatic development, added on top of
// the job's progressBase.
constexpr int kQuickStepSpan = 10;
constexpr int kAutoStepSpan = 45;
constexpr int kNoiseStepWidth = 25; // quarter steps of the noise strengths, in hundredths
// The long side of the picture the image's record carries for the palettes.
constexpr int kRecordPictureSide = 640;

void Post(CWnd* view, UINT message, WPARAM wParam)
{
    // A null view drops the message, and posting does not wait for the window.
    if (view) {
        ::PostMessage(view->GetSafeHwnd(), message, wParam, 0);
    }
}

// Holds the engine lock for one facade step.
class EngineStep {
public:
    // Locking in the constructor and unlocking in the destructor releases the engine lock on every
    // return from a facade step.
    explicit EngineStep(ReviewDevelopServices* services) : m_pServices(services) { m_pServices->LockEngine(); }
    ~EngineStep() { m_pServices->UnlockEngine(); }
    EngineStep(const EngineStep&) = delete;
    EngineStep& operator=(const EngineStep&) = delete;

private:
    ReviewDevelopServices* m_pServices;
};

bool IsSlotEmpty(CFilterDataSlots& slots, int slot)
{
    // The answer is only a snapshot, because the lock is let go on return. That is why FillIfEmpty
    // checks again under the lock.
    CSingleLock lock(&slots, TRUE);
    return slots.PeekLocked(slot) == nullptr;
}

// A worker fills only empty slots: what the frame put there first wins.
void FillIfEmpty(CFilterDataSlots& slots, int slot, const CET_FilterData& record)
{
    CSingleLock lock(&slots, TRUE);
    if (!slots.PeekLocked(slot)) {
        slots.StoreLocked(slot, &record);
    }
}

void CloseJobHandle(ReviewDevelopParam& job)
{
    // Closing the handle is a facade call too, so it needs the engine lock.
    EngineStep step(job.services);
    job.services->CloseHandle(job.handle);
    job.handle = nullptr;
}

// The job's pictures turned with the image's file, before the run goes on,
// and what the view shows of them sent to it at once. Here rather than on the
// window's thread: a full-size picture takes a good part of a second to turn.
void TurnPictures(ReviewDevelopParam& job)
{
    // quarterTurns is used up and set to zero here, so a later run does not turn the same pictures
    // again.
    const int turns = QuarterTurns(job.quarterTurns);
    job.quarterTurns = 0;
    if (turns == 0)
        return;
    FTRACE("worker.turn", "view=%p quarters=%d", static_cast<void*>(job.view), turns);
    for (SharedPicture* picture : {&job.firstPicture, &job.developedPicture, &job.managedPicture, &job.recordPicture}) {
        if (*picture)
            picture->reset(TurnedByQuarters(picture->get(), turns));
    }
    // An odd count swaps the sides: a 4000 x 3000 image turned once is 3000 x 4000.
    if (turns % 2 == 1)
        std::swap(job.imageSize.width, job.imageSize.height);
    auto turned = std::make_unique<ReviewTurnedPictures>();
    turned->quarterTurns = turns;
    turned->shown = SharedDisplayedPictureOf(job);
    // The colour-managed picture is preferred when there is a displayed one. When there is none,
    // as before a raw development has given a picture, the first picture is shown.
    if (turned->shown && job.managedPicture)
        turned->shown = job.managedPicture;
    if (!turned->shown)
        turned->shown = job.firstPicture;
    if (job.view)
        PostOwnedMessage(job.view->GetSafeHwnd(), WM_APP_DEVELOP_TURNED, 0, std::move(turned));
}

// What the view shows of a run's result, made before the run ends rather than
// on the window's thread, where a picture of the image's full size would hold
// every window for a good part of a second: the shown picture in the
// monitor's colours, and the first picture reduced for the image's record.
void FinishPictures(ReviewDevelopParam& job)
{
    // The previous run's managed picture is dropped first, so an outdated one never stands for the
    // new result when no transform is made.
    job.managedPicture.reset();
    const CET_Dib* shown = DisplayedPictureOf(job);
    // The same profile on both sides changes no pixel: no copy is made.
    if (job.colorManaged && shown && job.sourceProfile != job.monitorProfile)
        job.managedPicture.reset(TransformDibColor(shown, job.sourceProfile, job.monitorProfile));
    // The record picture is made once per job: once set it is only turned in TurnPictures, never
    // made again.
    if (!job.recordPicture && job.firstPicture)
        job.recordPicture.reset(ReducedCopy(job.firstPicture.get(), kRecordPictureSide));
}

UINT Finish(ReviewDevelopParam& job, bool success)
{
    if (success)
        FinishPictures(job);
    FTRACE("worker.end", "view=%p ok=%d", static_cast<void*>(job.view), int(success));
    // The view gets WPARAM 1 for success and 0 for failure, while the thread itself always returns
    // 0.
    Post(job.view, WM_APP_DEVELOP_DONE, success ? 1 : 0);
    return 0;
}

int NoiseStep(double value)
{
    // Rounds to hundredths and then truncates to quarter steps: 0.5 gives 50.5 / 25 = 2, and 0.37
    // gives 37.5 / 25 = 1.
    return static_cast<int>((value * 100.0 + 0.5) / kNoiseStepWidth);
}

// The settings stored in the file, with its white balance, colour mode and noise reduction.
std::unique_ptr<CKVR_FilterData> ReadAsShotSettings(ReviewDevelopParam& job)
{
    ReviewDevelopServices& services = *job.services;
    auto asShot = std::make_unique<CKVR_FilterData>();
    // One engine lock covers all the facade reads that follow.
    EngineStep step(&services);
    services.GetFilterData(job.handle, asShot.get(), 0, 0, nullptr, nullptr);
    CKVR_Data_FileList<CKVR_WBData> whiteBalances;
    services.GetWBList(job.path, &whiteBalances);
    asShot->m_nWhiteBalance = services.FindWhiteBalanceIndex(job.handle, &whiteBalances);
    CKVR_Data_FileList<CKVR_CMData> colorModes;
    services.GetColorModeList(job.path, &colorModes);
    asShot->m_nColorMode = services.FindColorModeIndex(job.handle, &colorModes);
    double chroma = -1.0;
    double luma = -1.0;
    const int noise = services.GetNoiseReduction(job.handle, &chroma, &luma);
    asShot->m_nNoiseReduction = noise;
    // The chroma and luma steps are kept only when the noise reduction reads 1, and are -1
    // otherwise.
    asShot->m_nChromaNoise = noise == 1 ? NoiseStep(chroma) : -1;
    asShot->m_nLumaNoise = noise == 1 ? NoiseStep(luma) : -1;
    return asShot;
}

// Every slot shares the file's white balance, colour mode and noise reduction.
void ShareFileChoices(CFilterDataSlots& slots)
{
    CSingleLock lock(&slots, TRUE);
    // An empty slot 1, or one that is not a raw-file record, leaves the other slots untouched.
    const auto* asShot = dynamic_cast<const CKVR_FilterData*>(slots.PeekLocked(CFilterDataSlots::kAsShot));
    if (!asShot) {
        return;
    }
    for (int slot = CFilterDataSlots::kAuto; slot <= CFilterDataSlots::kUser; ++slot) {
        if (auto* record = dynamic_cast<CKVR_FilterData*>(slots.PeekLocked(slot)))
            record->TakeFileChoices(*asShot);
    }
}

// The chosen slot's settings as a raw-file record (a still picture's record
// gets the raw fields unset), or null for no settings.
std::unique_ptr<CKVR_FilterData> RawSettingsOfSlot(CFilterDataSlots& slots, int slot)
{
    std::unique_ptr<CET_FilterData> clone(slots.GetSlot(slot));
    if (!clone) {
        return nullptr;
    }
    // A raw record is handed over without a copy: release keeps the first owner from deleting it.
    if (auto* raw = dynamic_cast<CKVR_FilterData*>(clone.get())) {
        clone.release();
        return std::unique_ptr<CKVR_FilterData>(raw);
    }
    // A still picture's record is copied into a fresh raw record, whose raw-only fields keep their
    // defaults.
    auto raw = std::make_unique<CKVR_FilterData>();
    raw->CopyFrom(clone.get());
    return raw;
}

struct DevelopSize {
    int width = 0; // 0 x 0: full size
    int height = 0;
    double scale = 1.0;
};

DevelopSize ChooseDevelopSize(const ReviewDevelopParam& job, int width, int height)
{
    DevelopSize size;
    // Full size returns 0 x 0 with scale 1, and the rest of the function is skipped.
    if (job.fullSize) {
        return size;
    }
    // A fit size wins over a scale. The image is fitted into the pane, and scale is the image
    // width over the fitted width: a 6000-wide image fitted to 1200 wide has scale 5.
    if (job.fitSize.width != 0 || job.fitSize.height != 0) {
        const RECT fitted =
            CET_Calc::FitRectInRect(RECT{0, 0, job.fitSize.width, job.fitSize.height}, RECT{0, 0, width, height});
        // A pane without area still gets a picture of at least one pixel, so the
        // scale stays finite.
        size.width = std::max<int>(1, fitted.right - fitted.left);
        size.height = std::max<int>(1, fitted.bottom - fitted.top);
        size.scale = static_cast<double>(width) / size.width;
    } else if (job.scale > 1e-6) {
        size.width = std::max(1, CET_Calc::RoundToInt(width / job.scale));
        size.height = std::max(1, CET_Calc::RoundToInt(height / job.scale));
        size.scale = job.scale;
    }
    return size;
}

// The automatic slot: a development with automatic adjustment. False when it
// failed or was cancelled (the handle is then closed) or the file did not open again.
bool ComputeAutoSlot(ReviewDevelopParam& job, ReviewProgressContext& context)
{
    ReviewDevelopServices& services = *job.services;
    auto automatic = std::make_unique<CKVR_FilterData>();
    automatic->m_nAuto = 1;
    int result = 0;
    {
        EngineStep step(&services);
        // The progress callback can end this call by returning 0 once the control is cancelled. On
        // failure the out-of-memory state is read from the handle before the handle is closed.
        result = services.GetFilterData(job.handle, automatic.get(), 1, 1, ReviewProgressCallback, &context);
        if (!result) {
            job.tooLarge = services.IsOutOfMemory(job.handle);
            services.CloseHandle(job.handle);
            job.handle = nullptr;
        }
    }
    if (!result) {
        return false;
    }
    automatic->m_nAuto = 0; // the slot keeps the values, not the instruction to compute them
    // The computed values go to the services for the file before the slot gets them, and
    // FillIfEmpty keeps any record the frame put in meanwhile.
    services.SetImageSettings(job.path, automatic.get());
    FillIfEmpty(*job.slots, CFilterDataSlots::kAuto, *automatic);
    EngineStep step(&services);
    // After the automatic run the handle is closed and opened again, and the new handle gets the
    // stop token again. A failed reopen leaves the handle null and the run fails.
    services.CloseHandle(job.handle);
    job.handle = services.OpenHandle(job.path);
    if (job.handle) {
        services.SetStopToken(job.handle, job.stopToken);
    }
    return job.handle != nullptr;
}

void FillUserSlotIfEmpty(ReviewDevelopParam& job, CET_FilterData&& empty)
{
    // The record is reset and named only when the slot looks empty, and FillIfEmpty checks again
    // under the lock.
    if (IsSlotEmpty(*job.slots, CFilterDataSlots::kUser)) {
        // empty is a temporary of the file's kind, raw or still, so the user slot's record type
        // follows the file.
        empty.Reset();
        empty.m_strName = job.services->GetUserSettingName();
        FillIfEmpty(*job.slots, CFilterDataSlots::kUser, empty);
    }
}

} // namespace

int ReviewProgressCallback(int percent, void* user)
{
    const auto* context = static_cast<const ReviewProgressContext*>(user);
    // Returning 0 asks the facade to stop. Without a control, the work is never cancelled.
    if (context->control && context->control->IsCancelled()) {
        return 0;
    }
    Post(context->view, WM_APP_DEVELOP_PROGRESS,
         static_cast<WPARAM>(context->base + static_cast<int>(percent * (context->span / 100.0))));
    return 1;
}

UINT ReviewDevelopThreadProc(LPVOID param)
{
    ReviewDevelopParam& job = *static_cast<ReviewDevelopParam*>(param);
    ReviewDevelopServices& services = *job.services;
    const int base = job.progressBase;
    FTRACE("worker.start", "view=%p kind=raw slot=%d", static_cast<void*>(job.view), job.slot);
    // The pictures are turned first, so imageSize and the pictures match the file before anything
    // new is developed.
    TurnPictures(job);
    job.tooLarge = FALSE;

    int width = 0;
    int height = 0;
    {
        EngineStep step(&services);
        // A job that still holds a handle from an earlier run only reloads its properties, and
        // otherwise the file is opened.
        if (!job.handle) {
            job.handle = services.OpenHandle(job.path);
        } else {
            services.ReloadProperties(job.handle);
        }
        if (job.handle) {
            services.SetStopToken(job.handle, job.stopToken);
            width = services.GetImageWidth(job.handle);
            height = services.GetImageHeight(job.handle);
        }
    }
    if (!job.handle) {
        return Finish(job, false);
    }

    // The quick picture is made only when the job has no first picture yet. It is posted at once
    // as a shared reference, so the view has something to show during the long development.
    if (!job.firstPicture) {
        std::unique_ptr<CET_Dib> quick;
        {
            EngineStep step(&services);
            quick.reset(services.ProcessToBitmap(job.handle, width, height));
            services.ReloadProperties(job.handle);
        }
        if (quick) {
            FTRACE("worker.quick", "view=%p picture=%dx%d", static_cast<void*>(job.view), quick->GetWidth(),
                   quick->GetHeight());
            job.firstPicture = std::move(quick);
            if (job.view) {
                PostOwnedMessage(job.view->GetSafeHwnd(), WM_APP_DEVELOP_PARTIAL, 0,
                                 std::make_unique<SharedPicture>(job.firstPicture));
            }
        }
    }
    ReviewProgressContext quickStep{job.view, base, kQuickStepSpan, job.control};
    // Marks the quick step done even when no quick picture was made.
    ReviewProgressCallback(100, &quickStep);
    // The remaining progress runs from base + 10 up to 100.
    ReviewProgressContext context{job.view, base + kQuickStepSpan, 90 - base, job.control};

    CFilterDataSlots& slots = *job.slots;
    if (IsSlotEmpty(slots, CFilterDataSlots::kAuto)) {
        ReviewProgressContext autoStep{job.view, base + kQuickStepSpan, kAutoStepSpan, job.control};
        if (!ComputeAutoSlot(job, autoStep)) {
            return Finish(job, false);
        }
        // After the automatic step the rest starts at base + 55 with span 45 - base, which again
        // ends at 100.
        context =
            ReviewProgressContext{job.view, base + kQuickStepSpan + kAutoStepSpan, kAutoStepSpan - base, job.control};
    }

    // Whether slot 1 was read here decides the sharing below. ShareFileChoices runs after the user
    // slot is filled, so it reaches that slot too.
    const bool readAsShot = IsSlotEmpty(slots, CFilterDataSlots::kAsShot);
    if (readAsShot) {
        FillIfEmpty(slots, CFilterDataSlots::kAsShot, *ReadAsShotSettings(job));
    }
    FillUserSlotIfEmpty(job, CKVR_FilterData());
    if (readAsShot) {
        ShareFileChoices(slots);
    }

    // The settings are a clone, so the long develop call runs without the slots' lock.
    std::unique_ptr<CKVR_FilterData> settings = RawSettingsOfSlot(slots, job.slot);
    const DevelopSize size = ChooseDevelopSize(job, width, height);
    job.scale = size.scale;
    job.imageSize = FIntSize(width, height);

    auto developed = std::make_unique<CET_Dib>();
    developed->header = NewDibHeader();
    FTRACE("worker.develop", "view=%p size=%dx%d of=%dx%d", static_cast<void*>(job.view), size.width, size.height,
           width, height);
    {
        EngineStep step(&services);
        services.SetColorSpace(job.handle, job.colorSpace);
        developed->bits = services.DevelopRegionToDIB(job.handle, &developed->header->bmiHeader, size.width,
                                                      size.height, RECT{0, 0, size.width, size.height}, settings.get(),
                                                      ReviewProgressCallback, &context);
        // Both flags are read under the same engine lock as the develop call, from the handle's
        // state right after it.
        job.pictureDamaged = developed->bits && services.IsPictureDamaged(job.handle) ? TRUE : FALSE;
        job.tooLarge = !developed->bits && services.IsOutOfMemory(job.handle) ? TRUE : FALSE;
    }
    settings.reset();
    if (!developed->bits) {
        CloseJobHandle(job);
        return Finish(job, false);
    }
    // The bitmap's byte count comes from the header the facade filled.
    developed->size = developed->header->bmiHeader.biSizeImage;
    job.developedPicture = std::move(developed);
    return Finish(job, true);
}

UINT ReviewLoadThreadProc(LPVOID param)
{
    ReviewDevelopParam& job = *static_cast<ReviewDevelopParam*>(param);
    ReviewDevelopServices& services = *job.services;
    // The whole progress range, 0 to 100, belongs to filtering, and decoding posts no progress.
    ReviewProgressContext context{job.view, 0, 100, job.control};
    FTRACE("worker.start", "view=%p kind=still slot=%d", static_cast<void*>(job.view), job.slot);
    TurnPictures(job);

    if (!job.firstPicture) {
        auto decoded = std::make_unique<CET_Dib>();
        decoded->header = NewDibHeader();
        decoded->bits = services.LoadPicture(job.path, decoded->header);
        if (!decoded->bits) {
            return Finish(job, false);
        }
        // The size is the padded row bytes times the height.
        decoded->size =
            static_cast<DWORD>(DibRowBytes(decoded->GetWidth(), decoded->GetBitCount()) * decoded->GetHeight());
        job.firstPicture = std::move(decoded);
        FTRACE("worker.decoded", "view=%p picture=%dx%d", static_cast<void*>(job.view), job.firstPicture->GetWidth(),
               job.firstPicture->GetHeight());
    }
    // imageSize comes from the first picture, which has already been turned.
    job.imageSize = FIntSize(job.firstPicture->GetWidth(), job.firstPicture->GetHeight());

    CFilterDataSlots& slots = *job.slots;
    if (IsSlotEmpty(slots, CFilterDataSlots::kAuto)) {
        // The automatic values come from the decoded picture itself. A picture that gives no
        // sample leaves this default record as it is.
        CET_FilterData automatic;
        CalculateDibAutoAdjust(&automatic, job.firstPicture.get());
        services.SetImageSettings(job.path, &automatic);
        FillIfEmpty(slots, CFilterDataSlots::kAuto, automatic);
    }
    if (IsSlotEmpty(slots, CFilterDataSlots::kAsShot)) {
        // A still picture's slot 1 holds an empty record, because the decoded picture is already
        // its result.
        FillIfEmpty(slots, CFilterDataSlots::kAsShot, CET_FilterData());
    }
    FillUserSlotIfEmpty(job, CET_FilterData());

    // Slot 1 (and an empty slot) uses no settings: the decoded picture is the result.
    std::unique_ptr<CET_FilterData> settings(job.slot == CFilterDataSlots::kAsShot ? nullptr : slots.GetSlot(job.slot));
    if (!settings) {
        return Finish(job, true);
    }
    std::unique_ptr<CET_Dib> filtered(
        services.FilterPicture(job.firstPicture.get(), settings.get(), ReviewProgressCallback, &context));
    if (!filtered) {
        return Finish(job, false);
    }
    job.developedPicture = std::move(filtered);
    return Finish(job, true);
}

UINT ReviewTurnThreadProc(LPVOID param)
{
    ReviewDevelopParam& job = *static_cast<ReviewDevelopParam*>(param);
    FTRACE("worker.start", "view=%p kind=turn slot=%d", static_cast<void*>(job.view), job.slot);
    // The turn worker posts success without FinishPictures, so the managed and record pictures are
    // only turned, not made again.
    TurnPictures(job);
    FTRACE("worker.end", "view=%p ok=1", static_cast<void*>(job.view));
    Post(job.view, WM_APP_DEVELOP_DONE, 1);
    return 0;
}
