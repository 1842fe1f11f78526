/*
 * IPManager2 takes image requests, answers trivial ones at once, passes preview and save requests
 * to sub-managers it creates on first use, and runs develop, auto-adjust, neutral-at-point,
 * illuminant and colour-mode requests through a state machine that Idle steps in short time
 * slices. One pipeline request runs at a time through m_pCurrentRequest, and a held preview or
 * save request makes Request refuse new work until it stops pending. A pipeline request starts by
 * building cache labels, lowering the priority of entries under labels that changed, and picking
 * its first state from the newest stage result already done in the cache. It then loads the camera
 * data from an external file or through the data retriever. Ending or failing a request sets the
 * state back to idle, and priCleanup releases the engine request, the camera data and every held
 * entry.
 */
#include "managers/IPManager2.h"

#include "engine/core/FIPEngine2.h"
#include "fileio/container/CambData.h"
#include "foundation/FAssert.h"
#include "foundation/FCache.h"
#include "foundation/FException.h"
#include "foundation/FIFile.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPropTree.h"
#include "foundation/FWideText.h"
#include "managers/FDataObject.h"
#include "managers/FDataRetriever.h"
#include "managers/IPMCacheEntry.h"
#include "managers/IPManager2Private.h"
#include "managers/IPManagerData.h"
#include "managers/RequestHold.h"
#include "managers/TimeSlicedLoop.h"

#include <new>

using namespace ipmanager2;

namespace {

// The slice length passed to RunTimeSlice on each Idle call while a pipeline request runs.
constexpr double kSliceSeconds = 0.01;

// The share of a whole develop that is done when a state begins.
constexpr double kStateProgress[IPManager2::kStateCount] = {
    0,   0,   0,     0,     0,     0.1,   0.1,  0.19, 0.19, 0.2, 0.2, 0.25, 0.25,
    0.8, 0.8, 0.825, 0.825, 0.838, 0.838, 0.85, 0.85, 0.9,  1,   1,   1,    1,
};

FString ExceptionText(const char* format, const FException& e)
{
    // The exception's description and message fill the two %s of the format, and the narrow text
    // is then widened.
    const FNarrowString text(format, e.GetDescription(), e.GetMessage());
    return WideFromSystemText(text.GetText());
}

} // namespace

FIPManager* CreateIPManager2()
{
    // The constructor throws bad_alloc when the retriever or the engine cannot be made, so the
    // caller sees null in that case.
    try {
        return new IPManager2;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const FException&) {
        return nullptr;
    }
}

void ReleaseIPManager(FIPManager*& manager)
{
    // Only an IPManager2 is deleted; the caller's pointer is cleared whatever its type.
    if (dynamic_cast<IPManager2*>(manager))
        delete manager;
    manager = nullptr;
}

bool FIPManagerPrivate::IsBusy()
{
    // Counts only the pipeline request: a sub-manager's own held request does not make it busy
    // here.
    return m_Owner.m_pCurrentRequest != nullptr;
}

void FIPManagerPrivate::Idle()
{
    m_Owner.Idle();
}

void FIPManagerPrivate::Request(IPManagerData* request)
{
    // Goes straight to dispatch and skips the held-request check in IPManager2::Request, so a
    // sub-manager can issue requests while its own request is held.
    m_Owner.priDispatchRequest(request);
}

IPManager2::IPManager2() : IPManager2(CreateIPEngine2()) {}

IPManager2::IPManager2(FIIPEngine2* engine) : m_pRetriever(CreateDataRetriever()), m_pEngine(engine)
{
    // Frees whichever of the two was made, then throws, so a half-built manager is never returned.
    if (!m_pRetriever || !m_pEngine) {
        DeleteDataRetriever(m_pRetriever);
        SafeDelete(m_pEngine);
        throw std::bad_alloc();
    }
}

IPManager2::~IPManager2()
{
    // The sub-managers were given m_pPrivate, and the preview manager also the retriever and the
    // engine, so they are destroyed before those.
    m_pSaveManager.reset();
    m_pPreviewManager.reset();
    // A caller still waiting on the running request sees it finish as cancelled.
    if (m_pCurrentRequest && m_pCurrentRequest->m_Result.IsPending())
        m_pCurrentRequest->m_Result.Finish(kIPStatusCancelled);
    m_pCurrentRequest = nullptr;
    // The engine request is collected while the retriever and engine still exist; both are deleted
    // only afterwards.
    priCleanup();
    DeleteDataRetriever(m_pRetriever);
    priReleaseUncollectedData();
    SafeDelete(m_pEngine);
    m_pPrivate.reset();
}

bool IPManager2::IsBusy()
{
    return m_pCurrentRequest || m_pHeldSaveRequest || m_pHeldPreviewRequest;
}

void IPManager2::Request(IPManagerData* request)
{
    if (!request)
        return;
    // A new request is refused while either sub-manager still holds one, even if no pipeline
    // request runs.
    if (m_pHeldSaveRequest || m_pHeldPreviewRequest) {
        request->m_Result.Fail(kIPErrorBusy, "IPManager2 is busy.");
        return;
    }
    priDispatchRequest(request);
}

void IPManager2::priDispatchRequest(IPManagerData* request)
{
    if (!request)
        return;
    // Only one pipeline request can run at a time.
    if (m_pCurrentRequest) {
        request->m_Result.Fail(kIPErrorBusy, "IPManager2 is busy.");
        return;
    }
    // The error is cleared before dispatch, so a record that is used again does not carry an old
    // error.
    request->m_Result.m_eError = kIPErrorNone;
    switch (request->m_eKind) {
    case kIPRequestNone:
        request->m_Result.Finish(kIPStatusDone);
        break;
    case kIPRequestProperties:
        priHandlePropertiesRequest(*request);
        break;
    case kIPRequestPreview:
        priHandlePreviewRequest(*request);
        break;
    case kIPRequestSave:
        priHandleSaveRequest(*request);
        break;
    case kIPRequestModifyProperties:
        priHandleModifyRequest(*request);
        break;
    case kIPRequestDevelop:
    case kIPRequestAutoAdjust:
    case kIPRequestNeutralAtPoint:
    case kIPRequestIlluminants:
    case kIPRequestColorModes:
        priStartPipeline(*request);
        break;
    // Kinds not listed above fail at once as unsupported.
    default:
        request->m_Result.Fail(kIPErrorUnsupportedRequest);
        break;
    }
}

bool IPManager2::priEnsurePrivate()
{
    // Made with nothrow: on failure the pointer stays null and the caller fails its request
    // instead of throwing.
    if (!m_pPrivate)
        m_pPrivate.reset(new (std::nothrow) FIPManagerPrivate(*this));
    return m_pPrivate != nullptr;
}

void IPManager2::priHandlePreviewRequest(IPManagerData& request)
{
    if (!m_pPreviewManager && priEnsurePrivate())
        m_pPreviewManager.reset(CreatePreviewManager(m_pPrivate.get(), m_pRetriever, m_pEngine));
    if (!m_pPreviewManager) {
        request.m_Result.Fail(kIPErrorException,
                              "IPManager2::priHandlePreviewRequest: Unable to create FIPPreviewManager!");
        return;
    }
    m_pPreviewManager->Request(&request);
    // A request still pending after the sub-manager's Request is remembered until Idle sees it
    // finish.
    if (request.m_Result.IsPending())
        m_pHeldPreviewRequest = &request;
}

void IPManager2::priHandleSaveRequest(IPManagerData& request)
{
    if (!m_pSaveManager && priEnsurePrivate())
        m_pSaveManager.reset(CreateSaveManager(m_pPrivate.get()));
    if (!m_pSaveManager) {
        request.m_Result.Fail(kIPErrorException, "IPManager2::priHandleSaveRequest: Unable to create FIPSaveManager!");
        return;
    }
    m_pSaveManager->Request(&request);
    // Remembered like a held preview request, so Request refuses new work until the save stops
    // pending.
    if (request.m_Result.IsPending())
        m_pHeldSaveRequest = &request;
}

void IPManager2::priStartPipeline(IPManagerData& request)
{
    // A record its caller cancelled before its turn came ends so, without
    // running: its status is never set back to pending.
    if (request.m_Result.m_eStatus == kIPStatusCancelled)
        return;
    // Only develop requests are checked first; when the check refuses, the pipeline is not
    // started.
    if (request.m_eKind == kIPRequestDevelop && !priCheckDevelopRequest(request))
        return;
    m_iState = kStateBegin;
    m_pCurrentRequest = &request;
    request.m_Result.Begin(kIPStatusPending);
    m_RequestStopwatch.Start();
    // The first slice runs at once, so a short request can finish before this call returns.
    priProcessIdle();
}

void IPManager2::Idle()
{
    if (m_pCurrentRequest) {
        priProcessIdle();
    } else {
        // While a request runs, priProcessIdle idles the engine and the retriever on each step
        // instead.
        m_pEngine->Idle();
        m_pRetriever->Idle();
    }
    if (m_pSaveManager)
        m_pSaveManager->Idle();
    if (m_pPreviewManager)
        m_pPreviewManager->Idle();
    // Held records are dropped once they stop pending, which lets Request accept new work again.
    if (m_pHeldSaveRequest && !m_pHeldSaveRequest->m_Result.IsPending())
        m_pHeldSaveRequest = nullptr;
    if (m_pHeldPreviewRequest && !m_pHeldPreviewRequest->m_Result.IsPending())
        m_pHeldPreviewRequest = nullptr;
}

// ---------------------------------------------------------------------------
// The state machine

void IPManager2::priProcessIdle()
{
    if (!m_pCurrentRequest)
        return;
    try {
        // A cancelled request first cancels any pending engine or retriever request, so the
        // waiting states see them end.
        if (m_pCurrentRequest->m_Result.m_eStatus == kIPStatusCancelled) {
            if (m_pIPEngineReq && m_pIPEngineReq->GetStatus() == kIPStatusPending)
                m_pIPEngineReq->Cancel();
            if (m_RetrieverRequest.IsPending())
                m_RetrieverRequest.Cancel();
        }
        RunTimeSlice(
            kSliceSeconds, m_iState, [this] { return m_pCurrentRequest != nullptr; },
            [this] {
                m_pEngine->Idle();
                m_pRetriever->Idle();
                // Seen by each state before it reads a frame or sends a stage:
                // the stop's link to the engine request reaches only a stage
                // already sent, and stage 1 runs its rows whole once it runs.
                m_pCurrentRequest->TakeStopAsCancel();
                priStopFrameReadAtTheEnd();
                priRunState(m_iState);
                // A state that leaves the status other than pending ends the request within the
                // same step.
                if (m_pCurrentRequest && m_pCurrentRequest->m_Result.m_eStatus != kIPStatusPending)
                    priEndRequest();
            });
    } catch (const FExceptionFileIO& e) {
        // File errors are reported as kIPErrorFileIO; any other exception is reported as
        // kIPErrorException.
        priFailCurrent(kIPErrorFileIO,
                       ExceptionText("IPManager2::priProcessIdle: caught FExceptionFileIO(%s, %s)!", e));
        priEndRequest();
    } catch (const FException& e) {
        DebugPrintf("IPManager2::priProcessIdle caught unhandled FException(%s, %s)\n", e.GetDescription(),
                    e.GetMessage());
        priFailCurrent(kIPErrorException, ExceptionText("IPManager2::priProcessIdle: caught FException(%s, %s)!", e));
        priEndRequest();
    } catch (...) {
        DebugPrintf("IPManager2::priProcessIdle caught unhandled unknown exception\n");
        priFailCurrent(kIPErrorException, "IPManager2::priProcessIdle: caught exception!");
        priEndRequest();
    }
}

// At the program's end nobody will see the picture: a frame being read stops
// at its next rows, where the state that waits for it would have it read
// whole first (a large raw file's frame takes seconds on a busy machine). A
// caller's cancel lets the read finish: the frame stays cached for the
// request that follows.
void IPManager2::priStopFrameReadAtTheEnd()
{
    // Only development kinds are stopped, and only after developments as a whole have been
    // stopped.
    if (m_RetrieverRequest.IsPending() && AreDevelopmentsStopped() && IsDevelopmentKind(m_pCurrentRequest->m_eKind))
        m_RetrieverRequest.Cancel();
}

void IPManager2::priRunState(int state)
{
    switch (state) {
    case kStateIdle:
        // The idle state is never valid while a request is current, so the request is failed
        // rather than left waiting.
        DebugPrintf("IPManager2: Someone left the a request open and the state machine in the Idle state.");
        priFailCurrent(kIPErrorException, "IPManager2: request left open in the idle state.");
        break;
    case kStateBegin:
        priBeginRequest();
        break;
    case kStateLoadCamfile:
        priLoadCamfile();
        break;
    case kStateWaitCamfile:
        priWaitCamfile();
        break;
    case kStateCompleteAutoAdjust:
        // A cancel that comes before the values are handed over ends the pass;
        // a held pass (tests) waits here for it.
        if (m_pCurrentRequest->m_Result.m_bCancel)
            m_pCurrentRequest->m_Result.Finish(kIPStatusCancelled);
        else if (!IsRequestHeld())
            priCompleteAutoAdjust();
        break;
    case kStateCompleteNeutralAtPoint:
        priCompleteNeutralAtPoint();
        break;
    case kStateCompleteIlluminants:
        priCompleteGetIlluminants();
        break;
    case kStateCompleteColorModes:
        priCompleteGetColorModeList();
        break;
    default:
        // States in this range without a case label above are develop states; the ones named above
        // fall in the range too but are caught by their own labels.
        if (state > kStateBegin && state <= kStateCompleteDevelop) {
            priRunDevelopState(state);
            break;
        }
        DebugPrintf("IPManager2: IPManager2 in an invalid state.");
        priFailCurrent(kIPErrorException, "IPManager2: IPManager2 in an invalid state.");
        break;
    }
}

void IPManager2::priEndRequest()
{
    // The request is cleared before priCleanup, so the cleanup does not touch the record that just
    // ended.
    m_RequestStopwatch.Stop();
    m_pCurrentRequest = nullptr;
    m_iState = kStateIdle;
    priCleanup();
}

void IPManager2::priFailCurrent(int32_t error, const char* text)
{
    // A null text gives an empty message.
    priFailCurrent(error, text ? WideFromSystemText(text) : FString());
}

void IPManager2::priFailCurrent(int32_t error, const FString& text)
{
    // The state is set to idle even with no current request, so the state machine stops either
    // way.
    m_iState = kStateIdle;
    if (m_pCurrentRequest)
        m_pCurrentRequest->m_Result.Fail(error, text);
}

void IPManager2::priWriteProgress(int state, int next, double x)
{
    if (!m_pCurrentRequest || state < 0 || next < 0 || state >= kStateCount || next >= kStateCount)
        return;
    // Progress is counted from the state the request started in, so a request resumed from a
    // cached result still runs from 0 to 1.
    const double base = kStateProgress[m_iStartState >= 0 && m_iStartState < kStateCount ? m_iStartState : 0];
    // A start entry of 1 would make the divisor below zero, so nothing is written.
    if (base >= 1.0)
        return;
    // Linear between the entries of this state and the next: entries 0.25 and 0.8 at x = 0.5 give
    // 0.525, and with a start entry of 0.1 the value written is 0.425 / 0.9 ≈ 0.472.
    const double done = (1.0 - x) * kStateProgress[state] + x * kStateProgress[next];
    m_pCurrentRequest->m_Result.m_dProgress = (done - base) / (1.0 - base);
}

bool IPManager2::priRetrieverFree(const char* busyText)
{
    // The retriever has a single request slot; when it is still pending, the current request is
    // failed with busyText.
    if (!m_RetrieverRequest.IsPending())
        return true;
    priFailCurrent(kIPErrorException, busyText);
    return false;
}

// ---------------------------------------------------------------------------
// State 1: labels, retiring superseded results, where to start

void IPManager2::priBeginRequest()
{
    IPManagerData& request = *m_pCurrentRequest;
    if (!priGetUniqueID(request, m_sUniqueID))
        return;
    // Releases whatever an earlier request still held before new entries are looked up.
    priCleanup();

    if (request.m_eKind == kIPRequestNeutralAtPoint) {
        // Neutral-at-point always works on a fixed 100 × 100 output with a full crop.
        request.m_OutputSize.Set(100, 100);
        request.m_Crop.Set(0, 0, 100, 100);
    }
    // Illuminants and colour modes need only the camera data, so no labels or cached stages are
    // used.
    if (request.m_eKind == kIPRequestIlluminants || request.m_eKind == kIPRequestColorModes) {
        m_iState = kStateLoadCamfile;
        m_iAfterLoadState =
            request.m_eKind == kIPRequestIlluminants ? kStateCompleteIlluminants : kStateCompleteColorModes;
        m_iStartState = kStateLoadCamfile;
        return;
    }
    // True when the crop is narrower or shorter than the output, for example a crop 500 wide for
    // an output 1000 wide.
    const bool region = request.m_Crop.right - request.m_Crop.left < request.m_OutputSize.width ||
                        request.m_Crop.bottom - request.m_Crop.top < request.m_OutputSize.height;

    priGetCaptureProps(request);
    if (request.m_Result.IsFailed())
        return;

    // Cleared so nothing from the previous request's frames carries over.
    m_iRawIndex = m_iDarkIndex = m_iDarkSubIndex = kNoImage;
    m_aStage1Results.fill(0);
    m_Labels = BuildIPManagerLabels(request, *m_pCaptureProps, m_sUniqueID);
    m_iAfterLoadState = kStateStage1;

    const bool autoAdjust = request.m_eKind == kIPRequestAutoAdjust;
    // Stage 2 and stage 1 results are always retired when their labels change.
    priRetireLabel(m_Labels.m_sStage2Out, m_RememberedLabels.m_sStage2Out, kPriorityRetiredStage2);
    priRetireLabel(m_Labels.m_sStage2OutRtnx, m_RememberedLabels.m_sStage2OutRtnx, kPriorityRetiredStage2);
    priRetireLabel(m_Labels.m_sStage2OutRefKV, m_RememberedLabels.m_sStage2OutRefKV, kPriorityRetiredStage2);
    priRetireLabel(m_Labels.m_sStage1Out, m_RememberedLabels.m_sStage1Out, 0);
    // Auto-adjust does not use stage 3, stage 4 or the lookup tables, so their remembered labels
    // stay as they are.
    if (!autoAdjust) {
        // With a region, the previous entries get priority 0 and become the first to be evicted.
        priRetireLabel(m_Labels.m_sStage4Out, m_RememberedLabels.m_sStage4Out, region ? 0 : 4);
        priRetireLabel(m_Labels.m_sStage3Out, m_RememberedLabels.m_sStage3Out, region ? 0 : 3);
        priRetireLabel(m_Labels.m_sStage3OutL, m_RememberedLabels.m_sStage3OutL, region ? 0 : 3);
        priRetireLabel(m_Labels.m_sStage3OutRtnx, m_RememberedLabels.m_sStage3OutRtnx, region ? 0 : 3);
        priRetireLabel(m_Labels.m_sToneLUT, m_RememberedLabels.m_sToneLUT, kPriorityRetiredLUT);
        priRetireLabel(m_Labels.m_sGammaLUT, m_RememberedLabels.m_sGammaLUT, kPriorityRetiredLUT);
        priRetireLabel(m_Labels.m_sRtnxLUT, m_RememberedLabels.m_sRtnxLUT, kPriorityRetiredLUT);
    }
    priChooseStartState(region, autoAdjust);
}

void IPManager2::priRetireLabel(const FString& label, FString& remembered, uint32_t priority)
{
    // Nothing happens when the label is unchanged; when nothing was remembered yet, the label is
    // only remembered.
    if (label != remembered) {
        if (remembered.GetLength() > 0) {
            if (FICacheObject* old = FindCacheEntry(remembered)) {
                old->SetPriority(priority);
                // The priority is lowered only while the entry is held; the hold from
                // FindCacheEntry is then released.
                old->Unlock();
            }
        }
        remembered = label;
    }
}

bool IPManager2::priChooseStartState(bool region, bool autoAdjust)
{
    const IPManagerData& request = *m_pCurrentRequest;
    // Sets the state to enter now, the state to enter after the camera data load, and the start
    // state used for progress.
    auto startAt = [this](int state, int afterLoad, int start) {
        m_iState = state;
        m_iAfterLoadState = afterLoad;
        m_iStartState = start;
    };

    if (!autoAdjust) {
        // The entry found is kept in m_Held, which keeps it held until priCleanup.
        if ((m_Held.stage4 = FindCacheEntry(m_Labels.m_sStage4Out))) {
            m_Held.stage4->SetPriority(region ? 0u : uint32_t(kPriorityStage4));
            if (IsPixmapDone(m_Held.stage4)) {
                startAt(kStateCompleteDevelop, m_iAfterLoadState, kStateCompleteDevelop);
                return true;
            }
        }
        m_Held.stage3 = FindCacheEntry(m_Labels.m_sStage3Out);
        m_Held.stage3Lightness = FindCacheEntry(m_Labels.m_sStage3OutL);
        m_Held.stage3Retinex = FindCacheEntry(m_Labels.m_sStage3OutRtnx);
        // Stage 3 is used only when all three of its outputs are found.
        if (m_Held.stage3 && m_Held.stage3Lightness && m_Held.stage3Retinex) {
            for (FICacheObject* entry : {m_Held.stage3.get(), m_Held.stage3Lightness.get(), m_Held.stage3Retinex.get()})
                entry->SetPriority(region ? 0u : uint32_t(kPriorityStage3));
            if (IsPixmapDone(m_Held.stage3)) {
                startAt(kStateLoadCamfile, kStateToneLUT, kStateLoadCamfile);
                return true;
            }
        }
    }

    m_Held.stage2 = FindCacheEntry(m_Labels.m_sStage2Out);
    m_Held.stage2Retinex = FindCacheEntry(m_Labels.m_sStage2OutRtnx);
    m_Held.stage2Reference = FindCacheEntry(m_Labels.m_sStage2OutRefKV);
    // A finished stage 2 is taken without its pre-matrix reference: it forgot
    // it on finishing (only an unfinished stage 2 resumes from it). Asking for
    // the reference would load and decode both frames again for nothing.
    const bool stage2Done =
        m_Held.stage2 && m_Held.stage2Retinex && IsPixmapDone(m_Held.stage2) && IsPixmapDone(m_Held.stage2Retinex);
    // Stage 2 is used when both of its outputs are found and either the reference is found or both
    // outputs are done.
    if (m_Held.stage2 && m_Held.stage2Retinex && (m_Held.stage2Reference || stage2Done)) {
        for (FICacheObject* entry : {m_Held.stage2.get(), m_Held.stage2Retinex.get(), m_Held.stage2Reference.get()})
            if (entry)
                entry->SetPriority(kPriorityStage2);
        int next = kStateStage2;
        // A done stage 2 goes straight to the state that ends this kind; an unfinished one runs
        // stage 2 again.
        if (IsPixmapDone(m_Held.stage2)) {
            next = request.m_eKind == kIPRequestAutoAdjust       ? kStateCompleteAutoAdjust
                   : request.m_eKind == kIPRequestNeutralAtPoint ? kStateCompleteNeutralAtPoint
                                                                 : kStateStage3;
        }
        startAt(kStateLoadCamfile, next, next);
        return true;
    }
    m_Held.stage2.reset();

    if ((m_Held.stage1 = FindCacheEntry(m_Labels.m_sStage1Out))) {
        m_Held.stage1->SetPriority(kPriorityStage1);
        if (IsPixmapDone(m_Held.stage1)) {
            startAt(kStateLoadCamfile, kStateStage2, kStateStage2);
            return true;
        }
    }
    // No usable cached result was found, so the request starts from the frames.
    startAt(kStateFindImages, m_iAfterLoadState, kStateFindImages);
    return false;
}

// ---------------------------------------------------------------------------
// States 7 and 8: the camera data

void IPManager2::priLoadCamfile()
{
    IPManagerData& request = *m_pCurrentRequest;
    // A cancel seen before the load ends the request without reading anything.
    if (request.m_Result.m_bCancel) {
        request.m_Result.Finish(kIPStatusCancelled);
        return;
    }
    if (request.m_sCamfileURL.GetLength() > 0) {
        const FFilePtr file(OpenFileByURL(request.m_sCamfileURL, FIFile::OPEN_READ));
        if (!file) {
            priFailCurrent(kIPErrorFileNotFound, "FIPManager::priLoadCamfile: external camfile not found.");
            return;
        }
        const int64_t size = file->GetSize();
        // A negative size is read as an empty file.
        m_ExternalCamfile.assign(size_t(size > 0 ? size : 0), 0);
        if (size > 0)
            file->ReadExact(m_ExternalCamfile.data(), size);
        // FCamdata reads the bytes of m_ExternalCamfile, which is why priCleanup resets the camera
        // data before clearing that buffer.
        m_pCambData = std::make_unique<FCamdata>(m_ExternalCamfile.data(), m_ExternalCamfile.size());
        m_iState = m_iAfterLoadState;
        return;
    }
    if (!priRetrieverFree("FIPManager::priLoadCamfile: data retriever is busy!"))
        return;
    priPrepareRetrieverRequest(request.m_sURL, kRetrieverData, kRetrieverDataCambFile, 0);
    m_pRetriever->Request(&m_RetrieverRequest);
    // The retriever's answer is collected by priWaitCamfile on later steps.
    m_iState = kStateWaitCamfile;
}

bool IPManager2::priRetrieverDelivered(int state, int next)
{
    const int status = m_RetrieverRequest.GetStatus();
    if (status == kIPStatusPending) {
        // While the retriever works, progress moves between the two states by its own fraction.
        priWriteProgress(state, next, m_RetrieverRequest.GetProgress());
        return false;
    }
    if (status != kIPStatusDone) {
        IPRequestResult& result = m_pCurrentRequest->m_Result;
        result.TakeOutcome(m_RetrieverRequest);
        // A retriever exception is reported to the caller as a file error.
        if (result.m_eError == kIPErrorException)
            result.m_eError = kIPErrorFileIO;
        return false;
    }
    return true;
}

void IPManager2::priWaitCamfile()
{
    if (!priRetrieverDelivered(kStateWaitCamfile, m_iAfterLoadState))
        return;
    // Held so the bytes that FCamdata reads stay valid until priCleanup.
    m_Held.camfile = GetRetrievedObject(m_RetrieverRequest);
    m_RetrieverRequest.m_SlotA = 0;
    m_pCambData = std::make_unique<FCamdata>(m_Held.camfile->GetCamfileData(), m_Held.camfile->GetCamfileSize());
    priWriteProgress(kStateWaitCamfile, m_iAfterLoadState, 1.0);
    m_iState = m_iAfterLoadState;
}

// ---------------------------------------------------------------------------
// Releasing what a request held

void IPManager2::priCleanup()
{
    // Only reported; the cleanup carries on regardless.
    if (m_RetrieverRequest.IsPending())
        DebugPrintf("IPManager2::priCleanup: retriever request is not done!\n");
    priCollectEngineRequest();

    // The camera data reads the camfile object's bytes: it goes first.
    m_pCambData.reset();
    m_ExternalCamfile.clear();
    m_pCaptureProps = nullptr; // owned by the properties entry
    // Resetting the holds releases every cache entry this request found or made.
    m_Held = RequestHolds{};
}
