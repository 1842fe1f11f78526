// The per-image worker's answers about a file: its unique id and properties,
// written changes, and the completions of the automatic adjustment, the
// neutral at a point and the camera's illuminant and colour-mode lists.
#include "managers/IPManager2.h"

#include "fileio/container/CambData.h"
#include "foundation/FCache.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "managers/FDataObject.h"
#include "managers/FDataRetriever.h"
#include "managers/FRotation16.h"
#include "managers/IPAdjustments.h"
#include "managers/IPMCacheEntry.h"
#include "managers/IPManager2Private.h"
#include "managers/IPManagerData.h"

#include <algorithm>

using namespace ipmanager2;

namespace {

// The patch reaches four units on each side of the picked point; for example a pick at (100, 50)
// gives (96, 46) to (104, 54), which is at most 8 by 8 pixels.
constexpr int kPatchHalf = 4;

// Release callback of a properties entry. It deletes the tree the entry owns and nulls the slot,
// so a later read of the slot finds null.
void ReleasePropertiesCacheEntry(FICacheObject* entry)
{
    FPropTree*& tree = *static_cast<FPropTree**>(entry->GetData());
    delete tree;
    tree = nullptr;
}

// A properties entry's data is a single FPropTree pointer.
FPropTree* TreeOf(FICacheObject* entry)
{
    return *static_cast<FPropTree**>(entry->GetData());
}

// Clears every value of the tree's pairs.
void EmptyValues(FPropTree& tree)
{
    for (FPropPair* pair = tree.GetFirstPair(); pair; pair = pair->GetNext())
        pair->m_sValue.Empty();
}

// Does nothing when no pair has that name.
void RemovePairNamed(FPropTree& tree, const char* name)
{
    FPropPair* pair = tree.FindPair(FString(name));
    if (pair)
        tree.RemovePair(pair);
}

bool HasNeutral(const FCamdata& camdata, const char* name)
{
    // A matrix found by name counts only when it holds exactly three elements.
    const CambMatrix* matrix = camdata.FindMatrix(name, 3);
    return matrix && matrix->ElementCount() == 3;
}

} // namespace

// Releases a data object that was retrieved but never collected, and then clears m_SlotA. This
// applies only to a finished data request.
void IPManager2::priReleaseUncollectedData()
{
    if (m_RetrieverRequest.m_iKind != kRetrieverData || m_RetrieverRequest.IsPending())
        return;
    if (FIDataObject* object = GetRetrievedObject(m_RetrieverRequest))
        object->Release();
    m_RetrieverRequest.m_SlotA = 0;
}

void IPManager2::priPrepareRetrieverRequest(const FString& url, int kind, intptr_t what, intptr_t index)
{
    // Leftovers of the previous request are released before the shared request is overwritten.
    priReleaseUncollectedData();
    SetRetrieverRequest(m_RetrieverRequest, url, kind, what, index);
}

// Synchronous: the retriever is idled on this thread until the request is no longer pending.
void IPManager2::priRunRetrieverRequest()
{
    m_pRetriever->Request(&m_RetrieverRequest);
    while (m_RetrieverRequest.IsPending())
        m_pRetriever->Idle();
}

bool IPManager2::priGetUniqueID(IPManagerData& request, FString& id)
{
    // Emptied first, so a caller never sees an old id after a failure.
    id.Empty();
    if (m_RetrieverRequest.IsPending()) {
        // Left running by a request its caller ended: it is stopped and
        // collected, so the new request finds the retriever free.
        m_RetrieverRequest.Cancel();
        while (m_RetrieverRequest.IsPending())
            m_pRetriever->Idle();
    }
    // The stack tree is passed as an integer and filled during the synchronous run, so it outlives
    // the request.
    FPropTree tree(nullptr, "UniqueIDProp");
    priPrepareRetrieverRequest(request.m_sURL, kRetrieverInfo, kRetrieverInfoUniqueID,
                               reinterpret_cast<intptr_t>(&tree));
    priRunRetrieverRequest();
    // On failure the retriever's outcome becomes the request's result.
    if (m_RetrieverRequest.GetStatus() != kIPStatusDone) {
        request.m_Result.TakeOutcome(m_RetrieverRequest);
        return false;
    }
    const FString fallback("NO-UNIQUEID");
    // A file without UNIQUEID yields the fallback string as its id.
    id = *tree.GetValue(FString("UNIQUEID"), &fallback);
    return true;
}

void IPManager2::priGetCaptureProps(IPManagerData& request)
{
    FString id;
    // The id is read, and any stale retriever request stopped, even when properties are already
    // held.
    if (!priGetUniqueID(request, id))
        return;
    if (m_pCaptureProps)
        return;
    const FString label = PropertiesLabel(request.m_sURL, id);
    // Properties already published by any worker are reused without reading the file.
    if ((m_Held.props = FindCacheEntry(label))) {
        m_pCaptureProps = TreeOf(m_Held.props);
        return;
    }

    // Read first and published whole, so a worker of another thread never
    // finds a tree that is still being filled.
    auto tree = std::make_unique<FPropTree>(nullptr, request.m_sURL.GetAscii());
    priPrepareRetrieverRequest(request.m_sURL, kRetrieverInfo, kRetrieverInfoProperties,
                               reinterpret_cast<intptr_t>(tree.get()));
    priRunRetrieverRequest();
    if (m_RetrieverRequest.GetStatus() != kIPStatusDone) {
        request.m_Result.TakeOutcome(m_RetrieverRequest);
        return;
    }

    // The creation lock makes the second lookup and the publication one step against other
    // threads.
    std::lock_guard lock(CacheEntryCreationLock());
    FICache* cache = GetGlobalCache();
    // A zero-size allocation that succeeds is taken as an entry published since the lookup above.
    // Its tree is used, and the one just read is freed with the unique_ptr.
    if ((m_Held.props = cache->Allocate(label, 0))) {
        m_pCaptureProps = TreeOf(m_Held.props);
        return;
    }
    // The new entry holds just one pointer to the tree.
    m_Held.props = cache->Allocate(label, sizeof(FPropTree*));
    if (!m_Held.props) {
        request.m_Result.Fail(kIPErrorOutOfMemory,
                              "IPManager2::priGetCaptureProps: Out of memory allocating capture props");
        return;
    }
    // Ownership passes to the cache entry, and the release callback deletes the tree when the
    // entry goes.
    m_pCaptureProps = tree.release();
    *static_cast<FPropTree**>(m_Held.props->GetData()) = m_pCaptureProps;
    m_Held.props->SetPriority(kPriorityProperties);
    m_Held.props->SetReleaseCallback(ReleasePropertiesCacheEntry);
}

void IPManager2::priHandlePropertiesRequest(IPManagerData& request)
{
    if (!request.m_pImageProps) {
        request.m_Result.Fail(kIPErrorBadParameter,
                              "IPManager2::priHandlePropertiesRequest: Property list ptr is NULL.");
        return;
    }
    // Properties held from an earlier request are dropped, so fresh ones are read for this one.
    if (m_pCaptureProps)
        priCleanup();
    priGetCaptureProps(request);
    // Every path after the null check ends with priCleanup, so the request leaves no held
    // properties.
    if (request.m_Result.IsFailed() || !m_pCaptureProps) {
        priCleanup();
        return;
    }
    // The caller receives copies of the pairs, not the cached tree.
    request.m_pImageProps->CopyPairs(m_pCaptureProps);
    priCleanup();
    request.m_Result.Finish(kIPStatusDone);
}

void IPManager2::priHandleModifyRequest(IPManagerData& request)
{
    FString id;
    // The id is needed to name the properties entry to forget after writing.
    if (!priGetUniqueID(request, id))
        return;
    if (!request.m_pImageProps) {
        request.m_Result.Fail(kIPErrorBadParameter, "IPManager2::priHandleModifyRequest: Property list ptr is NULL.");
        return;
    }
    // The caller's property list goes as the what of a modify request.
    priPrepareRetrieverRequest(request.m_sURL, kRetrieverModify, reinterpret_cast<intptr_t>(request.m_pImageProps), 0);
    priRunRetrieverRequest();
    request.m_Result.TakeOutcome(m_RetrieverRequest);
    // A file the loader could not write (a locked one, for instance) is a
    // failed modification, whatever the writer threw.
    if (request.m_Result.IsFailed() && request.m_Result.m_eError == kIPErrorException)
        request.m_Result.m_eError = kIPErrorModifyFailed;

    // The next request reads the properties from the file again.
    if (FICacheObject* cached = FindCacheEntry(PropertiesLabel(request.m_sURL, id))) {
        // Forgotten first, so the label no longer finds this entry, and then unlocked.
        ForgetCacheEntry(cached);
        cached->Unlock();
    }
}

// ---------------------------------------------------------------------------
// Completions

void IPManager2::priCompleteAutoAdjust()
{
    // The automatic values stage 2 kept in its header are copied into the request through member
    // pointers.
    IPManagerData& request = *m_pCurrentRequest;
    const FPixmapEntryHeader& header = *PixmapEntryHeader(m_Held.stage2);
    for (const IPAdjustment& adjustment : kIPAdjustments)
        if (adjustment.automatic)
            request.*adjustment.request = header.*adjustment.automatic.kept;
    // The colour gains come from the three automatic gains stored in the stage-2 header.
    request.m_ColorAdjust =
        FDoubleTriple(header.m_adAutoColorGain[0], header.m_adAutoColorGain[1], header.m_adAutoColorGain[2]);
    // Noise strengths come from the capture properties, with each one's neutral value when the key
    // is missing.
    for (const IPAdjustment& strength : kIPNoiseStrengths)
        request.*strength.request = m_pCaptureProps->GetDouble(FString(strength.key), strength.neutral);
    request.m_Result.Finish(kIPStatusDone);
    m_iState = kStateIdle;
}

void IPManager2::priCompleteNeutralAtPoint()
{
    IPManagerData& request = *m_pCurrentRequest;
    const int cols = m_pCaptureProps->GetInt(FString("COLS"), 0);
    const int rows = m_pCaptureProps->GetInt(FString("ROWS"), 0);
    const int rotation = m_pCaptureProps->GetInt(FString("ROTATION"), 0);

    const FIntPoint pick = request.m_PickPoint;
    // The patch is first clipped to the displayed picture; for example a pick at (2, 10) gives
    // left 0, top 6, right 6 and bottom 14.
    FIntRect patch(std::max(pick.x - kPatchHalf, 0), std::max(pick.y - kPatchHalf, 0),
                   std::min(pick.x + kPatchHalf, cols), std::min(pick.y + kPatchHalf, rows));
    // Back to the file's orientation; the turn may start a unit before 0.
    FIntSize size(cols, rows);
    // The turn back uses the negated rotation, and the clip that follows removes any overhang it
    // causes.
    RotateRectBounds(patch, size, -rotation);
    patch.Set(std::max(patch.left, 0), std::max(patch.top, 0), std::min(patch.right, size.width),
              std::min(patch.bottom, size.height));

    const FPixmap& image = *PixmapEntryHeader(m_Held.stage2)->m_pPixmap;
    FIntRect keep = CamdataGetRect(m_pCambData.get(), "KeepImageArea");
    FIntRect active = CamdataGetRect(m_pCambData.get(), "ActiveImageArea");
    // When the stage-2 pixmap has exactly the keep area's size, the active area is shifted into
    // keep coordinates; for example keep left 8 and active left 20 give 12.
    if (image.m_iColumns == keep.right - keep.left && image.m_iRows == keep.bottom - keep.top)
        active.Set(active.left - keep.left, active.top - keep.top, active.right - keep.left, active.bottom - keep.top);
    // Scales from the file-oriented picture to the active area, and is skipped for a zero size.
    // For example, active width 4000 over size 2000 gives fx 2, so patch left 100 becomes
    // active.left plus 200.
    if (size.width > 0 && size.height > 0) {
        const double fx = double(active.right - active.left) / size.width;
        const double fy = double(active.bottom - active.top) / size.height;
        patch.Set(active.left + TruncateToInt(fx * patch.left), active.top + TruncateToInt(fy * patch.top),
                  active.left + TruncateToInt(fx * patch.right), active.top + TruncateToInt(fy * patch.bottom));
    }
    // Camera data come from the file: the patch never reaches outside the image.
    patch.Set(std::max(patch.left, 0), std::max(patch.top, 0), std::min(patch.right, image.m_iColumns),
              std::min(patch.bottom, image.m_iRows));

    double sum[3] = {0.0, 0.0, 0.0};
    // Only 48S RGB pixels are summed. Any other type leaves the sums at zero, and the request
    // fails below.
    if (image.GetPixelType() == FPixmap::PIXEL_48S_RGB) {
        for (int y = patch.top; y < patch.bottom; ++y) {
            // Three signed 16-bit samples per pixel, so pixel x starts at sample 3x.
            const auto* row = reinterpret_cast<const int16_t*>(image.GetRow(y));
            for (int x = patch.left; x < patch.right; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[c] += row[3 * x + c];
        }
    }
    if (sum[0] <= 0.0 || sum[1] <= 0.0 || sum[2] <= 0.0) {
        // No neutral can be made of a channel without light: a gain of
        // infinity (or below zero) would reach the colour-adjust notation.
        priFailCurrent(kIPErrorBadParameter,
                       "IPManager2::priCompleteNeutralAtPoint: no light in a channel of the picked patch.");
        return;
    }
    // Each gain brings its channel to the weighted luma. For example, sums of R 100, G 200 and B
    // 400 give luma 200 and gains of 2, 1 and 0.5.
    const double luma = 0.55 * sum[1] + 0.3 * sum[0] + 0.15 * sum[2];
    request.m_ColorAdjust = FDoubleTriple(luma / sum[0], luma / sum[1], luma / sum[2]);
    request.m_Result.Finish(kIPStatusDone);
    m_iState = kStateIdle;
}

void IPManager2::priCompleteGetIlluminants()
{
    IPManagerData& request = *m_pCurrentRequest;
    if (!request.m_pImageProps) {
        priFailCurrent(kIPErrorBadParameter, "IPManager2::priCompleteGetIlluminants: Property list ptr is NULL.");
        return;
    }
    FPropTree& list = *request.m_pImageProps;
    // When the camera data have no illuminant list, the colour-correction list is used instead.
    m_pCambData->GetPropertyList("WhiteBalanceIlluminants", &list);
    if (!list.GetFirstPair())
        m_pCambData->GetPropertyList("WhiteBalanceColorCorrections", &list);
    // Only names are returned; their values are cleared.
    EmptyValues(list);
    // Auto and Custom are offered only when the camera data hold a three-element neutral for each.
    if (!HasNeutral(*m_pCambData, "AutoRGBNeutral"))
        RemovePairNamed(list, "Auto");
    if (!HasNeutral(*m_pCambData, "CustomRGBNeutral"))
        RemovePairNamed(list, "Custom");
    request.m_Result.Finish(kIPStatusDone);
    m_iState = kStateIdle;
}

void IPManager2::priCompleteGetColorModeList()
{
    IPManagerData& request = *m_pCurrentRequest;
    if (!request.m_pImageProps) {
        priFailCurrent(kIPErrorBadParameter, "IPManager2::priCompleteGetColorModeList: Property list ptr is NULL.");
        return;
    }
    // As with illuminants, the caller gets the mode names with empty values.
    m_pCambData->GetPropertyList("ColorModeCompensations", request.m_pImageProps);
    EmptyValues(*request.m_pImageProps);
    request.m_Result.Finish(kIPStatusDone);
    m_iState = kStateIdle;
}
