/*
 * Delivers a display-format preview of a file by scaling one of its embedded pictures instead of
 * developing the raw data. Request checks and takes a caller's record; each Idle pumps the engine
 * and the data retriever and steps a state machine within a time slice: fetch the properties
 * through the worker manager, look for a finished preview in the pixmap cache, otherwise list the
 * embedded pictures, pick one, load and convert it, turn it by the file's rotation on the engine,
 * and scale it into a cache entry guarded by that entry's mutex. A request ends as soon as its
 * status leaves pending; priEndRequest then drops the record and priCleanup cancels, waits for and
 * releases whatever the states left behind. One request runs at a time.
 */
#include "managers/IPPreviewManager.h"

#include "engine/chroma/ChromaBlur.h"
#include "engine/core/FIPEngine2.h"
#include "engine/geometry/ResizeDisplayPixmap.h"
#include "foundation/FAssert.h"
#include "foundation/FCache.h"
#include "foundation/FImage.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "foundation/FSync.h"
#include "foundation/PixelConversion.h"
#include "managers/FDataObject.h"
#include "managers/FDataRetriever.h"
#include "managers/FIPMImage.h"
#include "managers/FRotation16.h"
#include "managers/IPMCacheEntry.h"
#include "managers/TimeSlicedLoop.h"

#include <algorithm>
#include <new>

namespace {

// Length of the time slice that each Idle hands to the states.
constexpr double kSliceSeconds = 0.01;
constexpr uint32_t kPreviewPriority = 20;
// Only embedded pictures whose reported image type equals this value are candidates.
constexpr int32_t kEmbeddedPreview = 4;
constexpr int32_t kChromaBlurStrength = 1200;
constexpr int32_t kChromaBlurOffset = 12;

// Turns a crop and the size it lies in by angle degrees. The fixed-point turn
// lands exclusive rectangles one unit before 0 on the axes it mirrors; such a
// rectangle is moved back inside, keeping its size, so a whole-picture crop
// stays the whole turned picture.
void TurnCrop(FIntRect& crop, FIntSize& size, int32_t angle)
{
    if (angle % 360 == 0)
        return;
    RotateRectBounds(crop, size, angle);
    // A rectangle the turn left at -1 to 99 becomes 0 to 100, so its width of 100 is kept.
    if (crop.left < 0) {
        crop.right -= crop.left;
        crop.left = 0;
    }
    if (crop.top < 0) {
        crop.bottom -= crop.top;
        crop.top = 0;
    }
}

int32_t Width(const FIntRect& rect)
{
    return rect.right - rect.left;
}
int32_t Height(const FIntRect& rect)
{
    return rect.bottom - rect.top;
}

} // namespace

FIPManager* CreatePreviewManager(FIPManager* worker, FIDataRetriever* retriever, FIIPEngine2* engine)
{
    // A missing service or a failed allocation gives null instead of a manager.
    if (!worker || !retriever || !engine)
        return nullptr;
    return new (std::nothrow) IPPreviewManager(worker, retriever, engine);
}

IPPreviewManager::IPPreviewManager(FIPManager* worker, FIDataRetriever* retriever, FIIPEngine2* engine)
    : m_pWorker(worker), m_pRetriever(retriever), m_pEngine(engine)
{
}

IPPreviewManager::~IPPreviewManager()
{
    // A pending record would wait forever on a destroyed manager, so it gets a final status first;
    // the pointer is dropped before cleanup so nothing writes into the record afterwards.
    if (m_pRequest && m_pRequest->m_Result.IsPending())
        m_pRequest->m_Result.Finish(kIPStatusCancelled);
    m_pRequest = nullptr;
    priCleanup();
}

void IPPreviewManager::Request(IPManagerData* request)
{
    // Without a record there is nowhere to report a failure, so a null request is ignored.
    if (!request)
        return;
    IPRequestResult& result = request->m_Result;
    // The busy check comes first, so the record already running is untouched and only the new one
    // fails.
    if (m_pRequest) {
        result.Fail(kIPErrorBusy, "IPPreviewManager is busy.");
        return;
    }
    if (request->m_eKind != kIPRequestPreview) {
        result.Fail(kIPErrorUnsupportedRequest, "IPPreviewManager can only handle Preview requests.");
        return;
    }
    if (request->m_eOutputFormat != kDisplay) {
        result.Fail(kIPErrorBadParameter, "IPPreviewManager: cannot process a preview for non-display output format.");
        return;
    }
    m_iState = kStateRequestProperties;
    m_pRequest = request;
    result.Begin(kIPStatusPending);
    // The first slice runs at once, so a cached preview can be done before Request returns.
    m_Stopwatch.Start();
    Idle();
}

void IPPreviewManager::Idle()
{
    if (!m_pRequest)
        return;
    // The caller's own record: its stop counts as its cancel here too.
    m_pRequest->TakeStopAsCancel();
    // Cancel is passed on to the engine and retriever requests in flight, so the state waiting on
    // them sees a cancelled outcome; the states that start new work check the flag themselves.
    if (m_pRequest->m_Result.m_bCancel) {
        if (m_pIPEngineReq && m_pIPEngineReq->GetStatus() == kIPStatusPending)
            m_pIPEngineReq->Cancel();
        if (m_RetrieverRequest.IsPending())
            m_RetrieverRequest.Cancel();
    }
    priProcessIdle();
}

void IPPreviewManager::priProcessIdle()
{
    try {
        // Each step pumps the engine and the retriever before the state runs, so the state reads
        // their latest status; the step that leaves the status final also ends the request, which
        // turns the predicate false.
        RunTimeSlice(
            kSliceSeconds, m_iState, [this] { return m_pRequest != nullptr; },
            [this] {
                m_pEngine->Idle();
                m_pRetriever->Idle();
                priRunState(m_iState);
                if (m_pRequest && !m_pRequest->m_Result.IsPending())
                    priEndRequest();
            });
    } catch (...) {
        // An exception from any state becomes the record's failure, told with its cause, and the
        // request ends like any other.
        if (m_pRequest)
            m_pRequest->m_Result.FailWithCaughtException("IPPreviewManager::priProcessIdle");
        priEndRequest();
    }
}

void IPPreviewManager::priRunState(int state)
{
    switch (state) {
    case kStateRequestProperties:
        return priRequestProperties();
    case kStateWaitProperties:
        return priWaitProperties();
    case kStateAllocate:
        return priAllocate();
    case kStateNextEmbeddedImage:
        return priNextEmbeddedImage();
    case kStateChooseEmbeddedImage:
        return priChooseEmbeddedImage();
    case kStateLoadImage:
        return priLoadImage();
    case kStateProcessImage:
        return priProcessImage();
    case kStateRotate:
        return priRotate();
    case kStateWaitRotate:
        return priWaitRotate();
    case kStateResize:
        return priResize();
    case kStateComplete:
        return priComplete();
    case kStateIdle:
        // A record present while the state is idle means a state returned without a final status
        // or a next state.
        DebugPrintf("IPPreviewManager: Someone left a request open and the state machine in the Idle state.");
        return priFail(kIPErrorException, "IPPreviewManager: request left open in the idle state.");
    default:
        DebugPrintf("IPPreviewManager: IPPreviewManager in an invalid state.");
        return priFail(kIPErrorException, "IPPreviewManager: IPPreviewManager in an invalid state.");
    }
}

void IPPreviewManager::priFail(int32_t error, const char* text)
{
    if (m_pRequest)
        m_pRequest->m_Result.Fail(error, text);
}

void IPPreviewManager::priEndRequest()
{
    // The record is dropped before cleanup, so the manager does not touch it after its final
    // status.
    m_Stopwatch.Stop();
    m_pRequest = nullptr;
    m_iState = kStateIdle;
    priCleanup();
}

bool IPPreviewManager::priRetrieverFree(const char* busyText)
{
    // One retriever request at a time: while one is pending, the caller's request fails instead of
    // overwriting it.
    if (!m_RetrieverRequest.IsPending())
        return true;
    priFail(kIPErrorException, busyText);
    return false;
}

bool IPPreviewManager::priRetrieverDone()
{
    // A cancelled or failed retrieval copies its status, error and text into the caller's record,
    // which ends the request in this step.
    if (m_RetrieverRequest.GetStatus() == kIPStatusDone)
        return true;
    m_pRequest->m_Result.TakeOutcome(m_RetrieverRequest);
    return false;
}

// ---------------------------------------------------------------------------
// States

void IPPreviewManager::priRequestProperties()
{
    if (m_SubRequest.m_Result.IsPending()) {
        priFail(kIPErrorException, "IPPreviewManager::priPreviewRequestProperties: IP Manager is busy!");
        return;
    }
    DeletePropTree(m_pProps);
    m_pProps = new FPropTree(nullptr, "ImageProps");
    // Reset renews the sub-request's own tree; the swap below parks that tree in m_pProps until
    // priWaitProperties swaps the trees back.
    m_SubRequest.Reset();
    m_SubRequest.m_eKind = kIPRequestProperties;
    m_SubRequest.m_sURL = m_pRequest->m_sURL;
    std::swap(m_SubRequest.m_pImageProps, m_pProps); // the sub-request fills this manager's tree
    m_pWorker->Request(&m_SubRequest);
    m_iState = kStateWaitProperties;
}

void IPPreviewManager::priWaitProperties()
{
    if (m_SubRequest.m_Result.IsPending())
        return;
    // The trees are swapped back whatever the outcome, so m_pProps holds the filled tree and the
    // sub-request its own again.
    std::swap(m_SubRequest.m_pImageProps, m_pProps);
    // A failed or cancelled properties request ends the caller's request with the worker's whole
    // result.
    if (m_SubRequest.m_Result.m_eStatus == kIPStatusDone)
        m_iState = kStateAllocate;
    else
        m_pRequest->m_Result = m_SubRequest.m_Result;
}

void IPPreviewManager::priAllocate()
{
    IPManagerData& request = *m_pRequest;
    const FString fallback("NO-UNIQUEID");
    const FString uniqueID = *m_pProps->GetValue(FString("UNIQUEID"), &fallback);
    m_iRotation = m_pProps->GetInt(FString("ROTATION"), 0);

    FString suffix;
    // Output size 640 by 480, the full crop and rotation 90 give
    // "-IPManagerPreview-640x480-0x0x640x480,90"; changing any of these gives a new entry.
    suffix.Format("-IPManagerPreview-%dx%d-%dx%dx%dx%d,%d", request.m_OutputSize.width, request.m_OutputSize.height,
                  request.m_Crop.left, request.m_Crop.top, request.m_Crop.right, request.m_Crop.bottom, m_iRotation);
    m_sLabel = request.m_sURL;
    m_sLabel += "-";
    m_sLabel += uniqueID;
    m_sLabel += suffix;

    // Only a finished preview is served; one still being made elsewhere is
    // made again here, under the entry's guard (state 10).
    if (FICacheObject* found = FindCacheEntry(m_sLabel)) {
        // A finished entry is kept and served at once; an unfinished one is unlocked and the
        // preview is made here.
        if (IsEntryDone(PixmapEntryHeader(found)->m_bDone)) {
            m_pPreviewEntry = found;
            m_iState = kStateComplete;
            return;
        }
        found->Unlock();
    }

    if (!priRetrieverFree("IPPreviewManager::priHandlePreviewAllocate: data retriever is busy!"))
        return;
    SetRetrieverRequest(m_RetrieverRequest, request.m_sURL, kRetrieverInfo, kRetrieverInfoImageCount, 0);
    m_pRetriever->Request(&m_RetrieverRequest);
    // The picture count is fetched synchronously: the retriever is pumped until it answers.
    while (m_RetrieverRequest.IsPending())
        m_pRetriever->Idle();
    if (!priRetrieverDone())
        return;
    // m_Index carries the number of embedded pictures.
    m_iCountdown = int32_t(m_RetrieverRequest.m_Index);
    // The crop and output size are turned back by the rotation so they compare with the pictures
    // as stored; priWaitRotate turns the fitted values forward again.
    TurnCrop(request.m_Crop, request.m_OutputSize, -m_iRotation);
    // Both candidates are cleared for this request; priChooseEmbeddedImage treats an index below 0
    // as none.
    m_Covering = Candidate();
    m_Smaller = Candidate();
    m_iState = kStateNextEmbeddedImage;
}

void IPPreviewManager::priNextEmbeddedImage()
{
    // Decrementing first walks the indices from count-1 down to 0: a count of 3 asks for pictures
    // 2, 1 and 0.
    --m_iCountdown;
    if (m_iCountdown >= 0) {
        if (!priRetrieverFree("IPPreviewManager::priPreviewNextEmbeddedImage: data retriever is busy!"))
            return;
        SetRetrieverRequest(m_RetrieverRequest, m_pRequest->m_sURL, kRetrieverInfo, kRetrieverInfoImage, m_iCountdown);
        m_pRetriever->Request(&m_RetrieverRequest);
    }
    m_iState = kStateChooseEmbeddedImage;
}

void IPPreviewManager::priChooseEmbeddedImage()
{
    if (m_iCountdown >= 0) {
        if (m_RetrieverRequest.IsPending())
            return;
        if (!priRetrieverDone())
            return;
        Candidate image;
        image.index = m_iCountdown;
        // The four slots carry the asked picture's width, height, image type and pixel type.
        image.width = int32_t(m_RetrieverRequest.m_SlotA);
        image.height = m_RetrieverRequest.m_iSlotB;
        image.imageType = m_RetrieverRequest.m_iSlotC;
        image.pixelType = int32_t(m_RetrieverRequest.m_SlotD);
        // A picture without pixels cannot be scaled to anything.
        if (image.imageType == kEmbeddedPreview && image.pixelType != 0 && image.width > 0 && image.height > 0) {
            const FIntRect& crop = m_pRequest->m_Crop;
            // Pictures smaller than the crop in both directions keep the widest; any other keeps
            // the narrowest. With an 800 by 600 crop, pictures of 640x480 and 1600x1200 make
            // 640x480 the smaller and 1600x1200 the covering one.
            if (image.width < Width(crop) && image.height < Height(crop)) {
                if (m_Smaller.index < 0 || image.width > m_Smaller.width)
                    m_Smaller = image;
            } else if (m_Covering.index < 0 || image.width < m_Covering.width) {
                m_Covering = image;
            }
        }
        if (m_iCountdown > 0) {
            m_iState = kStateNextEmbeddedImage;
            return;
        }
    }
    // A covering picture wins, so in that example 1600x1200 is loaded and scaled down rather than
    // 640x480 scaled up.
    m_Chosen = m_Covering.index >= 0 ? m_Covering : m_Smaller;
    if (m_Chosen.index < 0) {
        priFail(kIPErrorNoPreview, "No preview images found in image file");
        return;
    }
    m_iState = kStateLoadImage;
}

void IPPreviewManager::priLoadImage()
{
    IPManagerData& request = *m_pRequest;
    if (request.m_Result.m_bCancel) {
        request.m_Result.Finish(kIPStatusCancelled);
        return;
    }
    FIntSize size = request.m_OutputSize;
    FIntRect crop = request.m_Crop;
    const double w = m_Chosen.width;
    const double h = m_Chosen.height;
    if (size.width > 0 && size.height > 0) {
        // The output size shrinks on one side to the picture's shape: for an 800 by 800 output and
        // a 1600 by 1200 picture, 1200/1600 = 0.75 is below 1, so the height becomes 600.
        if (h / w < double(size.height) / size.width)
            size.height = int32_t(size.width * h / w);
        else
            size.width = int32_t(size.height * w / h);
    }
    // The crop must keep at least one pixel inside the fitted picture.
    crop.left = std::max(crop.left, 0);
    // The crop is then clipped to the fitted size: 0,0,800,800 becomes 0,0,800,600.
    crop.top = std::max(crop.top, 0);
    crop.right = std::min(crop.right, size.width);
    crop.bottom = std::min(crop.bottom, size.height);
    // A zero or negative output size reaches here unchanged and fails, as does a crop lying wholly
    // outside the fitted picture.
    if (size.width <= 0 || size.height <= 0 || crop.left >= crop.right || crop.top >= crop.bottom) {
        priFail(kIPErrorBadParameter,
                "IPPreviewManager::priPreviewLoadImage: cropping rectangle is outside of image size.");
        return;
    }
    m_FittedSize = size;
    m_FittedCrop = crop;

    if (!priRetrieverFree("IPPreviewManager::priPreviewLoadImage: data retriever is busy!"))
        return;
    SetRetrieverRequest(m_RetrieverRequest, request.m_sURL, kRetrieverData, kRetrieverDataImage, m_Chosen.index);
    m_pRetriever->Request(&m_RetrieverRequest);
    m_iState = kStateProcessImage;
}

void IPPreviewManager::priProcessImage()
{
    if (m_RetrieverRequest.IsPending())
        return;
    if (!priRetrieverDone())
        return;
    FIDataObject* data = GetRetrievedObject(m_RetrieverRequest);
    // Slot A is cleared once the object is taken, so priCleanup does not release it a second time.
    m_RetrieverRequest.m_SlotA = 0;
    if (!data || !data->GetPixmap()) {
        ReleaseDataObject(data);
        priFail(kIPErrorNoPreview, "No preview images found in image file");
        return;
    }
    try {
        const FPixmap& loaded = *data->GetPixmap();
        m_pLoadedImage.reset();
        // The picture is converted into a new 32-bit BGRA image, the display pixel format.
        m_pLoadedImage = new FImage(loaded.m_iColumns, loaded.m_iRows, FPixmap::PIXEL_32_BGRA, 1);
        FPixmap* display = m_pLoadedImage->GetPixmap();
        ConvertColorPixmap(&loaded, display);
        const int64_t pixels = int64_t(display->m_iColumns) * display->m_iRows;
        // The chroma blur runs only for captures whose PROCESSABLE property is set and pictures
        // below kPreviewChromaBlurLimit pixels.
        if (m_pProps->GetInt(FString("PROCESSABLE"), 0) != 0 && pixels < kPreviewChromaBlurLimit)
            ChromaBlurDisplayPixmap(display, kChromaBlurStrength, kChromaBlurStrength, kChromaBlurStrength,
                                    kChromaBlurOffset);
    } catch (...) {
        ReleaseDataObject(data);
        // The data object is released before the exception goes on to the handler in
        // priProcessIdle.
        throw;
    }
    ReleaseDataObject(data);
    // A rotation that is a multiple of 360 skips the engine turn.
    m_iState = m_iRotation % 360 != 0 ? kStateRotate : kStateResize;
}

void IPPreviewManager::priRotate()
{
    const FPixmap& loaded = *m_pLoadedImage->GetPixmap();
    FIntRect bounds(0, 0, loaded.m_iColumns, loaded.m_iRows);
    FIntSize size(loaded.m_iColumns, loaded.m_iRows);
    // Turning the picture's own bounds gives the size of the turned picture, which the output
    // image is made with.
    RotateRectBounds(bounds, size, m_iRotation);
    m_pRotatedImage.reset();
    m_pRotatedImage = new FImage(size.width, size.height, FPixmap::PIXEL_32_BGRA, 1);
    m_pIPEngineReq = std::make_unique<FIPERequestRotate>();
    m_pIPEngineReq->m_pInImage = m_pLoadedImage->GetPixmap();
    m_pIPEngineReq->m_pOutImage = m_pRotatedImage->GetPixmap();
    m_pIPEngineReq->m_iAngle = m_iRotation;
    // The turn runs in the engine's Idle calls and writes into both images, which stay alive until
    // priWaitRotate or priCleanup has seen it stop.
    m_pEngine->Request(m_pIPEngineReq.get());
    m_iState = kStateWaitRotate;
}

void IPPreviewManager::priWaitRotate()
{
    const int32_t status = m_pIPEngineReq->GetStatus();
    if (status == kIPStatusPending)
        return;
    if (status != kIPStatusDone) {
        // A cancelled turn ends the request as cancelled; a failed one with
        // the engine's error.
        IPRequestResult& result = m_pRequest->m_Result;
        result.m_dProgress = m_pIPEngineReq->GetProgress();
        result.m_eStatus = status == kIPStatusCancelled ? kIPStatusCancelled : kIPStatusError;
        result.m_eError = m_pIPEngineReq->m_iErrorCode;
        result.m_sErrorText = m_pIPEngineReq->m_sErrorText;
        result.CompleteErrorText();
        m_pIPEngineReq.reset();
        m_pLoadedImage.reset();
        m_pRotatedImage.reset();
        return;
    }
    m_pIPEngineReq.reset();
    // The turned picture replaces the loaded one, and the fitted crop and size are turned forward
    // into the delivered orientation.
    m_pLoadedImage = std::move(m_pRotatedImage);
    TurnCrop(m_FittedCrop, m_FittedSize, m_iRotation);
    m_iState = kStateResize;
}

void IPPreviewManager::priResize()
{
    if (m_pRequest->m_Result.m_bCancel) {
        m_pRequest->m_Result.Finish(kIPStatusCancelled);
        return;
    }
    if (!m_pPreviewEntry) {
        // The entry is made once, sized to the fitted crop; later steps that wait for its mutex
        // reuse it.
        m_pPreviewEntry =
            GetPixmapCacheEntry(m_sLabel, FPixmap::PIXEL_32_BGRA, Width(m_FittedCrop), Height(m_FittedCrop));
        if (!m_pPreviewEntry) {
            m_pLoadedImage.reset();
            priFail(kIPErrorOutOfMemory, "IPPreviewManager::priPreviewResize: Cache allocation failed.");
            return;
        }
    }
    FPixmapEntryHeader& header = *PixmapEntryHeader(m_pPreviewEntry);
    // Another worker making the same preview: wait for it, then take its result.
    if (!header.m_pMutex->Lock(0)) {
        DebugPrintf("IPPreviewManager::priPreviewResize: waiting for someone else to process.\n");
        return;
    }
    // Recorded so priCleanup unlocks the mutex, and forgets an unfinished entry, if the request
    // ends before this state does.
    m_bEntryMutexHeld = true;
    // An entry another worker finished while this one waited is taken as it is.
    if (!IsEntryDone(header.m_bDone)) {
        m_pPreviewEntry->SetPriority(kPreviewPriority);
        const int32_t geometry[6] = {m_FittedCrop.left,   m_FittedCrop.top,   m_FittedCrop.right,
                                     m_FittedCrop.bottom, m_FittedSize.width, m_FittedSize.height};
        // The fitted crop and size are stored with the pixels, so a later cache hit restores them
        // in priComplete.
        std::copy(std::begin(geometry), std::end(geometry), header.m_aiGeometry);
        const FPixmap& image = *m_pLoadedImage->GetPixmap();
        const FIntRect from(0, 0, image.m_iColumns, image.m_iRows);
        const FIntRect to(0, 0, header.m_pPixmap->m_iColumns, header.m_pPixmap->m_iRows);
        // The whole loaded picture is scaled into the whole entry pixmap.
        ResizeDisplayPixmap(header.m_pPixmap, &to, &image, &from);
        SetEntryDone(header.m_bDone, true);
    }
    header.m_pMutex->Unlock();
    m_bEntryMutexHeld = false;
    m_pLoadedImage.reset();
    m_iState = kStateComplete;
}

void IPPreviewManager::priComplete()
{
    IPManagerData& request = *m_pRequest;
    // The entry is wrapped in a new result image before this manager's own hold on it is reset.
    auto* image = new FIPMCommon::Image(m_pPreviewEntry);
    const int32_t* geometry = PixmapEntryHeader(m_pPreviewEntry)->m_aiGeometry;
    // The caller's crop and output size are replaced by the ones stored with the entry, which its
    // pixels match.
    request.m_Crop.Set(geometry[0], geometry[1], geometry[2], geometry[3]);
    request.m_OutputSize.Set(geometry[4], geometry[5]);
    m_pPreviewEntry.reset();

    // The result image carries a copy of the capture's properties plus the file's URL under
    // Filename.
    auto* props = new FPropTree(nullptr, "Props");
    props->CopyPairs(m_pProps);
    props->AddPair(FString("Filename"), request.m_sURL);
    image->SetProperties(props);
    // A result image left from an earlier request is released, since the record owns one
    // reference.
    if (request.m_pResultImage)
        request.m_pResultImage->Release();
    request.m_pResultImage = image;
    request.m_Result.m_dProgress = 1.0;
    request.m_Result.Finish(kIPStatusDone);
    // With the status done, priProcessIdle ends the request right after this state.
    m_iState = kStateIdle;
}

void IPPreviewManager::priCleanup()
{
    // Resetting the sub-request renews its tree and clears its fields for the next request.
    m_SubRequest.Reset();
    if (m_pIPEngineReq) {
        // The engine writes into the images: they stay until it has stopped.
        m_pIPEngineReq->Cancel();
        // Cleanup waits here, pumping the engine, until the cancelled turn has stopped.
        while (m_pIPEngineReq->GetStatus() == kIPStatusPending)
            m_pEngine->Idle();
        m_pIPEngineReq.reset();
    }
    if (m_RetrieverRequest.IsPending()) {
        m_RetrieverRequest.Cancel();
        while (m_RetrieverRequest.IsPending())
            m_pRetriever->Idle();
    }
    // A data retrieval leaves a data object to release; slot A is cleared so no later cleanup
    // releases it again.
    if (m_RetrieverRequest.m_iKind == kRetrieverData) {
        FIDataObject* data = GetRetrievedObject(m_RetrieverRequest);
        ReleaseDataObject(data);
        m_RetrieverRequest.m_SlotA = 0;
    }
    DeletePropTree(m_pProps);
    m_pLoadedImage.reset();
    m_pRotatedImage.reset();
    if (m_pPreviewEntry) {
        // A preview this manager began and did not finish must never be found.
        FPixmapEntryHeader& header = *PixmapEntryHeader(m_pPreviewEntry);
        // Only the holder of the mutex forgets an unfinished entry and unlocks it; an entry held
        // by another worker is left to that worker.
        if (m_bEntryMutexHeld) {
            if (!IsEntryDone(header.m_bDone))
                ForgetCacheEntry(m_pPreviewEntry);
            header.m_pMutex->Unlock();
        }
        m_pPreviewEntry.reset();
    }
    m_bEntryMutexHeld = false;
    m_sLabel.Empty();
}
