/*
 * Serves info, data and modify requests by turning each into one request to the loader chosen by
 * the file's extension, and keeps that loader request until priIdle sees it end. A data request
 * first asks the loader synchronously for the file's unique id and the data's size. It then finds
 * or allocates a cache entry labelled by URL, id and kind, lays a header and a pixmap or camfile
 * buffer into it, and hands the caller an FDataObject on it. The entry's stored result, guarded by
 * the cache creation lock, lets only one retriever load into an entry at a time. Only one request
 * runs per retriever, and Idle must be called until it leaves pending.
 */
#include "managers/FDataRetriever.h"

#include "fileio/loaders/FILoader.h"
#include "foundation/FAssert.h"
#include "foundation/FCache.h"
#include "foundation/FException.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "foundation/FThread.h"
#include "foundation/FWideText.h"
#include "managers/FDataObject.h"
#include "managers/IPMCacheEntry.h"
#include "managers/IPManagerData.h"

#include <new>

namespace {

constexpr size_t kAlignment = 16;
// Keeps each part's offset in the block a multiple of 16. For example, 24 becomes (24+15)/16*16 =
// 32, and 32 stays 32.
constexpr size_t AlignUp(size_t size)
{
    return (size + kAlignment - 1) / kAlignment * kAlignment;
}
constexpr size_t kImageHeaderBytes = AlignUp(sizeof(FFileImageEntryHeader));
constexpr size_t kCamfileHeaderBytes = AlignUp(sizeof(FFileCamfileEntryHeader));

constexpr uint32_t kFileImagePriority = 2;
constexpr uint32_t kFileCamfilePriority = 3;
// The destructor waits at most 9 polls of 0.109 s, about 0.98 s plus the Idle calls, for a
// cancelled load to end.
constexpr int kDestructorPolls = 9;
constexpr double kDestructorPollSeconds = 0.109;

const char* const kNotSupported = "File type not supported.";

FFileImageEntryHeader* ImageHeader(FICacheObject* entry)
{
    return static_cast<FFileImageEntryHeader*>(entry->GetData());
}

FFileCamfileEntryHeader* CamfileHeader(FICacheObject* entry)
{
    return static_cast<FFileCamfileEntryHeader*>(entry->GetData());
}

// The stored result of either kind of entry.
IPRequestResult*& StoredResultOf(FICacheObject* entry)
{
    // Both headers begin with a uint32_t tag, so reading the tag through the image header tells
    // the two kinds apart.
    if (ImageHeader(entry)->m_uTag == kFileImageEntryTag)
        return ImageHeader(entry)->m_pResult;
    return CamfileHeader(entry)->m_pResult;
}

// The cache's moved callback. The header's pointers still aim at the old block. The pixmap header
// after the entry header keeps its own type, columns and rows, so it is rebuilt in place from
// them, with its rows placed after the aligned pixmap header at the new address.
void FixFileImageCacheEntry(FICacheObject* entry)
{
    uint8_t* block = static_cast<uint8_t*>(entry->GetData());
    auto* stale = reinterpret_cast<FPixmap*>(block + kImageHeaderBytes);
    const int32_t type = stale->GetPixelType();
    int32_t headerSize = 0, rowBytes = 0;
    GetFPixmapSizes(type, stale->m_iColumns, stale->m_iRows, headerSize, rowBytes);
    ImageHeader(entry)->m_pPixmap = MapFPixmapHeader(block + kImageHeaderBytes, type, stale->m_iColumns, stale->m_iRows,
                                                     rowBytes, block + kImageHeaderBytes + AlignUp(size_t(headerSize)));
}

// After a move, the data again start right after the aligned header, now in the new block.
void FixFileCamfileCacheEntry(FICacheObject* entry)
{
    CamfileHeader(entry)->m_pData = static_cast<uint8_t*>(entry->GetData()) + kCamfileHeaderBytes;
}

// The cache's release callback. It deletes the shared result for both kinds. For an image entry it
// also ends the pixmap header built in place; the pixel rows lie inside the block, and nothing
// frees them here.
void ReleaseFileDataCacheEntry(FICacheObject* entry)
{
    IPRequestResult*& result = StoredResultOf(entry);
    delete result;
    result = nullptr;
    if (ImageHeader(entry)->m_uTag == kFileImageEntryTag && ImageHeader(entry)->m_pPixmap) {
        ImageHeader(entry)->m_pPixmap->~FPixmap();
        ImageHeader(entry)->m_pPixmap = nullptr;
    }
}

// The stored result is shared by every retriever that loads into the entry,
// whatever their threads.
IPRequestResult ReadStoredResult(FICacheObject* entry)
{
    std::lock_guard lock(CacheEntryCreationLock());
    return *StoredResultOf(entry);
}

void WriteStoredResult(FICacheObject* entry, const IPRequestResult& result)
{
    std::lock_guard lock(CacheEntryCreationLock());
    *StoredResultOf(entry) = result;
}

// The damaged-pixels flag is copied on top of what TakeOutcome takes, so it too is shared through
// the entry.
IPRequestResult ResultOf(const FDataRetrieverRequest& request)
{
    IPRequestResult result;
    result.TakeOutcome(request);
    result.m_bPixelsDamaged = request.m_bPixelsDamaged;
    return result;
}

// The status is set after progress, error and text, so a reader that acts on the new status finds
// the other fields already filled.
void SetResult(FDataRetrieverRequest& request, const IPRequestResult& result)
{
    request.SetProgress(result.m_dProgress);
    request.SetError(result.m_eError);
    request.m_sErrorText = result.m_sErrorText;
    request.m_bPixelsDamaged = result.m_bPixelsDamaged;
    request.SetStatus(result.m_eStatus);
}

void Fail(FDataRetrieverRequest& request, int error, const char* text)
{
    request.SetError(error);
    request.m_sErrorText = WideFromSystemText(text);
    request.SetStatus(kIPStatusError);
}

// Folds only ASCII a–z to upper case on both sides. For example, "IMG.TIF" ends with ".tif". A URL
// shorter than the extension never matches.
bool EndsWithNoCase(const FString& url, const std::string& extension)
{
    const std::u16string_view text = url.View();
    if (text.size() < extension.size())
        return false;
    const size_t start = text.size() - extension.size();
    for (size_t i = 0; i < extension.size(); ++i) {
        char16_t a = text[start + i];
        char16_t b = static_cast<unsigned char>(extension[i]);
        if (a >= u'a' && a <= u'z')
            a = char16_t(a - 32);
        if (b >= u'a' && b <= u'z')
            b = char16_t(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

// For example, URL "a.pdx", id "X" and suffix "-FileImage-0" give "a.pdx-X-FileImage-0". The same
// file with another index or data kind gets another entry.
FString EntryLabel(const FString& url, const FString& id, const char* suffix)
{
    FString label = url;
    label += "-";
    label += id;
    label += suffix;
    return label;
}

} // namespace

void SetRetrieverRequest(FDataRetrieverRequest& request, const FString& url, int kind, intptr_t what, intptr_t index)
{
    request.m_sURL = url;
    request.m_iKind = kind;
    request.SetStatus(kIPStatusNew);
    request.SetError(kIPErrorNone);
    request.m_sErrorText.Empty();
    request.m_bCancel.store(0, std::memory_order_relaxed);
    request.SetProgress(0.0);
    request.m_What = what;
    request.m_Index = index;
    request.m_SlotA = 0;
    request.m_iSlotB = 0;
    request.m_iSlotC = 0;
    request.m_SlotD = 0;
}

// Slot A holds the object pointer as an integer; a cleared slot gives null.
FIDataObject* GetRetrievedObject(const FDataRetrieverRequest& request)
{
    return reinterpret_cast<FIDataObject*>(request.m_SlotA);
}

// The first row's three extensions share one loader. ".tif" and ".tiff" sit in separate rows, so
// they get separate TIFF loaders, and the two JPEG rows likewise.
std::vector<FLoaderTableEntry> FDataRetriever::DefaultLoaderTable()
{
    return {
        {CreatePDXbLoader, {".xxx", ".pdx", ".kvr"}},
        {CreateTiffLoader, {".tif"}},
        {CreateTiffLoader, {".tiff"}},
        {CreateJPEGLoader, {".jpg"}},
        {CreateJPEGLoader, {".jpeg"}},
    };
}

// No loader is made here. priGetLoader calls a row's factory the first time a URL matches that
// row.
FDataRetriever::FDataRetriever(std::vector<FLoaderTableEntry> loaderTable)
{
    for (FLoaderTableEntry& row : loaderTable)
        m_Loaders.push_back({std::move(row), nullptr});
}

FDataRetriever::~FDataRetriever()
{
    // While this retriever waits for another retriever's load, its loader request never went to a
    // loader, though SetResult may show it pending. So only a load this retriever sent counts as
    // running.
    const bool loadRunning = m_pLoaderRequest && m_pLoaderRequest->IsPending() && !m_bWaitingForOtherLoad;
    if (loadRunning) {
        m_pLoaderRequest->Cancel();
        // Idle lets the loaders work and priIdle collect the cancelled result. When priIdle ends
        // the request it resets m_pLoaderRequest, and the loop stops on that.
        for (int poll = 0; poll < kDestructorPolls && m_pLoaderRequest && m_pLoaderRequest->IsPending(); ++poll) {
            SleepSeconds(kDestructorPollSeconds);
            Idle();
        }
        if (m_pLoaderRequest && m_pLoaderRequest->IsPending())
            DebugPrintf("~FDataRetriever(): load request still busy in destructor.\n");
    }
    // Still set when the cancelled load outlived the polls, or while waiting on another
    // retriever's load.
    if (m_pCurrentRequest) {
        DebugPrintf("~FDataRetriever: Current request still active in destructor\n");
        // The loaders wait for their threads, so after this nothing writes the
        // target or the loader request any more.
        priReleaseLoaders();
        // Only the retriever that sent the load writes the shared result. A pending result becomes
        // cancelled, so a retriever waiting on the entry loads the data itself instead of waiting
        // on a load that will never end.
        if (m_pTarget && !m_bWaitingForOtherLoad) {
            IPRequestResult stored = ResultOf(*m_pLoaderRequest);
            if (stored.m_eStatus == kIPStatusPending)
                stored.m_eStatus = kIPStatusCancelled;
            WriteStoredResult(m_pTarget->GetEntry(), stored);
        }
        FDataRetrieverRequest& current = *m_pCurrentRequest;
        current.SetError(kIPErrorNone);
        current.SetStatus(kIPStatusCancelled);
        // The object in slot A is released and the slot cleared, so the caller never gets data
        // whose load did not end.
        if (current.m_iKind == kRetrieverData) {
            if (auto* object = GetRetrievedObject(current))
                object->Release();
            current.m_SlotA = 0;
        }
        priEndCurrent();
    }
    // Also covers the case with no current request. Slots cleared by the earlier call are skipped.
    priReleaseLoaders();
}

void FDataRetriever::priReleaseLoaders()
{
    for (LoaderSlot& slot : m_Loaders) {
        if (slot.loader) {
            slot.loader->Release();
            slot.loader = nullptr;
        }
    }
}

FILoader* FDataRetriever::priGetLoader(const FString& url)
{
    // Rows are tried in table order, and the first extension that matches wins. Null when none
    // matches, which each handler answers as unsupported.
    for (LoaderSlot& slot : m_Loaders) {
        for (const std::string& extension : slot.row.extensions) {
            if (!EndsWithNoCase(url, extension))
                continue;
            if (!slot.loader)
                slot.loader = slot.row.factory();
            return slot.loader;
        }
    }
    return nullptr;
}

void FDataRetriever::Idle()
{
    // Loaders first, so a request a loader finishes in this call is seen by priIdle at once.
    for (LoaderSlot& slot : m_Loaders)
        if (slot.loader)
            slot.loader->Idle();
    priIdle();
}

void FDataRetriever::Request(FDataRetrieverRequest* request)
{
    if (!request)
        return;
    // A second request fails busy at once and leaves the running one untouched.
    if (m_pCurrentRequest) {
        Fail(*request, kIPErrorBusy, "FDataRetriever");
        return;
    }
    try {
        priHandleRequest(*request);
    } catch (const FException& e) {
        const FNarrowString text("FDataRetriever: Caught unhandled Pardex exception: %s (%s)", e.GetDescription(),
                                 e.GetMessage());
        Fail(*request, kIPErrorException, text.GetText());
        // After an exception the request ends here only if no loader still works on the loader
        // request. Otherwise it stays current until priIdle sees that request end.
        if (m_pCurrentRequest == request && !(m_pLoaderRequest && m_pLoaderRequest->IsPending()))
            priEndCurrent();
    } catch (...) {
        Fail(*request, kIPErrorException, "FDataRetriever: Caught unhandled unknown exception");
        if (m_pCurrentRequest == request && !(m_pLoaderRequest && m_pLoaderRequest->IsPending()))
            priEndCurrent();
    }
}

void FDataRetriever::priHandleRequest(FDataRetrieverRequest& request)
{
    switch (request.m_iKind) {
    case kRetrieverInfo:
        priHandleInfoRequest(request);
        break;
    case kRetrieverData:
        priHandleDataRequest(request);
        break;
    case kRetrieverModify:
        priHandleModifyRequest(request);
        break;
    default:
        Fail(request, kIPErrorBadParameter, "FDataRetriever:Request unknown request");
        break;
    }
}

// Nothing is cached for info requests. The loader's answer is copied back into the request's words
// by priIdle once the loader request has ended.
void FDataRetriever::priHandleInfoRequest(FDataRetrieverRequest& request)
{
    FILoader* loader = priGetLoader(request.m_sURL);
    if (!loader) {
        Fail(request, kIPErrorUnsupportedRequest, kNotSupported);
        return;
    }
    auto loaderRequest = std::make_unique<FDataRetrieverRequest>();
    loaderRequest->m_sURL = request.m_sURL;
    switch (request.m_What) {
    case kRetrieverInfoImageCount:
        loaderRequest->m_iKind = LOADER_REQUEST_COUNT_IMAGES;
        break;
    case kRetrieverInfoImage:
        loaderRequest->m_iKind = LOADER_REQUEST_LOAD_IMAGE;
        loaderRequest->SetIndexWord(request.m_Index);
        break;
    case kRetrieverInfoCamfile:
        loaderRequest->m_iKind = LOADER_REQUEST_LOAD_CAMFILE;
        break;
    case kRetrieverInfoCambFile:
        loaderRequest->m_iKind = LOADER_REQUEST_LOAD_CAMB_FILE;
        break;
    case kRetrieverInfoProperties:
        loaderRequest->m_iKind = LOADER_REQUEST_GET_PROPERTIES;
        // The index word carries a property tree for the loader to fill, kept as an integer.
        loaderRequest->SetPropTree(reinterpret_cast<FPropTree*>(request.m_Index));
        break;
    case kRetrieverInfoUniqueID:
        loaderRequest->m_iKind = LOADER_REQUEST_GET_UNIQUE_ID;
        loaderRequest->SetPropTree(reinterpret_cast<FPropTree*>(request.m_Index));
        break;
    default:
        Fail(request, kIPErrorBadParameter, "FDataRetriever:HandleInfoRequest unknown info request");
        return;
    }
    // State is set before the loader is asked, so priIdle, called right after, finds the request
    // even when the loader answers inside Request.
    m_pCurrentRequest = &request;
    m_pLoaderRequest = std::move(loaderRequest);
    m_pRequestLoader = loader;
    loader->Request(m_pLoaderRequest.get());
    priIdle();
}

void FDataRetriever::priHandleModifyRequest(FDataRetrieverRequest& request)
{
    FILoader* loader = priGetLoader(request.m_sURL);
    if (!loader) {
        Fail(request, kIPErrorUnsupportedRequest, "FDataRetriever::priHandleModifyRequest: File type not supported.");
        return;
    }
    m_pCurrentRequest = &request;
    m_pLoaderRequest = std::make_unique<FDataRetrieverRequest>();
    m_pLoaderRequest->m_sURL = request.m_sURL;
    m_pLoaderRequest->m_iKind = LOADER_REQUEST_MODIFY_PROPERTIES;
    // m_What carries the tree of properties to write. A modify request uses no cache entry.
    m_pLoaderRequest->SetPropTree(reinterpret_cast<FPropTree*>(request.m_What));
    m_pRequestLoader = loader;
    loader->Request(m_pLoaderRequest.get());
    priIdle();
}

void FDataRetriever::priHandleDataRequest(FDataRetrieverRequest& request)
{
    FILoader* loader = priGetLoader(request.m_sURL);
    if (!loader) {
        Fail(request, kIPErrorUnsupportedRequest, kNotSupported);
        return;
    }
    const intptr_t dataType = request.m_What;
    if (dataType != kRetrieverDataImage && dataType != kRetrieverDataCamfile && dataType != kRetrieverDataCambFile) {
        Fail(request, kIPErrorBadParameter, "FDataRetriever:HandleDataRequest unknown data request");
        return;
    }
    // Cleared first, so any failure before the object exists leaves slot A at 0.
    request.m_SlotA = 0;
    FICacheObject* entry = dataType == kRetrieverDataImage ? priGetCacheDataImage(*loader, request)
                                                           : priGetCacheDataCamfile(*loader, request);
    if (!entry)
        return;

    const int32_t objectType = dataType == kRetrieverDataImage ? kDataObjectImage : kDataObjectCamfile;
    // The object takes its own lock and the lock from priGetCacheData* is dropped. The
    // constructor's reference goes to the caller through slot A, and the added one to m_pTarget,
    // released by priEndCurrent.
    auto* object = new FDataObject(entry, objectType);
    entry->Unlock(); // the object holds its own lock
    request.m_SlotA = reinterpret_cast<intptr_t>(object);
    object->AddRef();
    m_pTarget = object;

    m_pCurrentRequest = &request;
    m_pLoaderRequest = std::make_unique<FDataRetrieverRequest>();
    m_pLoaderRequest->m_sURL = request.m_sURL;
    m_pRequestLoader = loader;
    if (dataType == kRetrieverDataImage) {
        m_pLoaderRequest->m_iKind = LOADER_REQUEST_LOAD_IMAGE;
        m_pLoaderRequest->SetIndexWord(request.m_Index);
        // The loader writes pixels straight into the pixmap inside the cache entry.
        m_pLoaderRequest->SetPixmap(ImageHeader(entry)->m_pPixmap);
    } else {
        m_pLoaderRequest->m_iKind =
            dataType == kRetrieverDataCambFile ? LOADER_REQUEST_LOAD_CAMB_FILE : LOADER_REQUEST_LOAD_CAMFILE;
        m_pLoaderRequest->SetCamfileBuffer(CamfileHeader(entry)->m_pData, CamfileHeader(entry)->m_uByteCount);
    }

    // Done: the data are in the cache. Pending: another retriever is loading
    // them now, so this one waits for that load instead of writing the same
    // memory beside it.
    bool send = false;
    {
        std::lock_guard lock(CacheEntryCreationLock());
        IPRequestResult& stored = *StoredResultOf(entry);
        SetResult(*m_pLoaderRequest, stored);
        // SetResult has just copied the stored status into the loader request. With the data done,
        // that request already reads done, and priIdle ends the request without a load.
        if (stored.m_eStatus == kIPStatusPending) {
            m_bWaitingForOtherLoad = true;
        } else if (stored.m_eStatus != kIPStatusDone) {
            stored.Clear();
            stored.m_eStatus = kIPStatusPending;
            send = true;
        }
    }
    if (send)
        priSendLoad();
    priIdle();
}

void FDataRetriever::priSendLoad()
{
    // The status goes back to new because SetResult copied the stored status in. A request
    // cancelled before sending reaches the loader already cancelled.
    m_bWaitingForOtherLoad = false;
    m_pLoaderRequest->SetStatus(kIPStatusNew);
    if (m_pCurrentRequest->IsCancelled())
        m_pLoaderRequest->Cancel();
    m_pRequestLoader->Request(m_pLoaderRequest.get());
}

bool FDataRetriever::priAskLoader(FILoader& loader, FDataRetrieverRequest& loaderRequest,
                                  FDataRetrieverRequest& request)
{
    loader.Request(&loaderRequest);
    // Blocks the owner's thread, calling loader.Idle until the request leaves pending.
    while (loaderRequest.IsPending())
        loader.Idle();
    if (loaderRequest.GetStatus() == kIPStatusDone)
        return true;
    SetResult(request, ResultOf(loaderRequest));
    return false;
}

bool FDataRetriever::priGetUniqueID(FILoader& loader, FDataRetrieverRequest& request, FString& id)
{
    FPropTree tree(nullptr, "UniqueIDProp");
    FDataRetrieverRequest identity;
    identity.m_sURL = request.m_sURL;
    identity.m_iKind = LOADER_REQUEST_GET_UNIQUE_ID;
    identity.SetPropTree(&tree);
    if (!priAskLoader(loader, identity, request))
        return false;
    const FString fallback("NO-UNIQUEID");
    // A file without "UNIQUEID" gets "NO-UNIQUEID", so the labels of such files differ only by URL
    // and suffix.
    id = *tree.GetValue(FString("UNIQUEID"), &fallback);
    return true;
}

// An entry found by label is returned without asking the loader anything more. Otherwise the
// loader is asked only for the pixel type and size of the image at the index.
FICacheObject* FDataRetriever::priGetCacheDataImage(FILoader& loader, FDataRetrieverRequest& request)
{
    FString id;
    if (!priGetUniqueID(loader, request, id))
        return nullptr;
    const FNarrowString suffix("-FileImage-%d", int(request.m_Index));
    const FString label = EntryLabel(request.m_sURL, id, suffix.GetText());
    if (FICacheObject* existing = FindCacheEntry(label))
        return existing;

    FDataRetrieverRequest describe;
    describe.m_sURL = request.m_sURL;
    describe.m_iKind = LOADER_REQUEST_LOAD_IMAGE;
    describe.SetIndexWord(request.m_Index);
    if (!priAskLoader(loader, describe, request))
        return nullptr;
    const int32_t type = describe.GetPixelType();
    const int32_t width = int32_t(describe.GetFirstSizeWord());
    const int32_t height = int32_t(describe.GetSecondSizeWord());
    int32_t headerSize = 0, rowBytes = 0;
    try {
        GetFPixmapSizes(type, width, height, headerSize, rowBytes);
    } catch (const FException&) {
        // A pixel type or size that GetFPixmapSizes rejects fails the request as not in the file.
        Fail(request, kIPErrorNotInFile, "FDataRetriever::priGetCacheDataImage: image cannot be loaded.");
        return nullptr;
    }
    // The rows are counted in 64 bits. For example, with a 32-byte entry header, a 40-byte pixmap
    // header aligned to 48, and 100 rows of 600 bytes: 32 + 48 + 60000 = 60080 bytes.
    const uint64_t size =
        kImageHeaderBytes + AlignUp(size_t(headerSize)) + uint64_t(uint32_t(height)) * uint32_t(rowBytes);

    std::lock_guard lock(CacheEntryCreationLock());
    FICache* cache = GetGlobalCache();
    // A size of 0 checks under the lock for an entry with the label again, since another retriever
    // may have created one after FindCacheEntry.
    if (FICacheObject* existing = cache->Allocate(label, 0))
        return existing;
    FICacheObject* entry = cache->Allocate(label, size);
    if (!entry) {
        Fail(request, kIPErrorOutOfMemory, "FDataRetriever::priGetCacheDataImage: Cache allocation failed.");
        return nullptr;
    }
    // The block holds the entry header first, then the pixmap header at the next 16-byte offset,
    // then the rows. The shared result is created here and deleted by ReleaseFileDataCacheEntry.
    auto* header = new (entry->GetData()) FFileImageEntryHeader{};
    header->m_uTag = kFileImageEntryTag;
    header->m_iImageType = describe.GetImageKind();
    uint8_t* block = static_cast<uint8_t*>(entry->GetData());
    header->m_pPixmap = MapFPixmapHeader(block + kImageHeaderBytes, type, width, height, rowBytes,
                                         block + kImageHeaderBytes + AlignUp(size_t(headerSize)));
    header->m_pResult = new IPRequestResult;
    entry->SetPriority(kFileImagePriority);
    entry->SetMovedCallback(FixFileImageCacheEntry);
    entry->SetReleaseCallback(ReleaseFileDataCacheEntry);
    return entry;
}

FICacheObject* FDataRetriever::priGetCacheDataCamfile(FILoader& loader, FDataRetrieverRequest& request)
{
    FString id;
    if (!priGetUniqueID(loader, request, id))
        return nullptr;
    const bool cambFile = request.m_What == kRetrieverDataCambFile;
    // Camera-data and plain camfiles get separate labels, so the two are never mixed in one entry.
    const FString label = EntryLabel(request.m_sURL, id, cambFile ? "-FileCAMbFile" : "-FileCamfile");
    if (FICacheObject* existing = FindCacheEntry(label))
        return existing;

    FDataRetrieverRequest sizeQuery;
    sizeQuery.m_sURL = request.m_sURL;
    sizeQuery.m_iKind = cambFile ? LOADER_REQUEST_LOAD_CAMB_FILE : LOADER_REQUEST_LOAD_CAMFILE;
    if (!priAskLoader(loader, sizeQuery, request))
        return nullptr;
    // The loader reports the byte count in the index word and the camfile kind in the first size
    // word. The check keeps the header plus the data within 32 bits, which m_uByteCount holds.
    const int64_t byteCount = sizeQuery.GetIndexWord();
    if (byteCount < 0 || byteCount > int64_t(UINT32_MAX - kCamfileHeaderBytes)) {
        Fail(request, kIPErrorOutOfMemory, "FDataRetriever::priGetCacheDataCamfile: Cache allocation failed.");
        return nullptr;
    }

    std::lock_guard lock(CacheEntryCreationLock());
    FICache* cache = GetGlobalCache();
    if (FICacheObject* existing = cache->Allocate(label, 0))
        return existing;
    FICacheObject* entry = cache->Allocate(label, kCamfileHeaderBytes + uint64_t(byteCount));
    if (!entry) {
        Fail(request, kIPErrorOutOfMemory, "FDataRetriever::priGetCacheDataCamfile: Cache allocation failed.");
        return nullptr;
    }
    auto* header = new (entry->GetData()) FFileCamfileEntryHeader{};
    header->m_uTag = kFileCamfileEntryTag;
    header->m_iCamfileType = int32_t(sizeQuery.GetFirstSizeWord());
    header->m_uByteCount = uint32_t(byteCount);
    header->m_pData = static_cast<uint8_t*>(entry->GetData()) + kCamfileHeaderBytes;
    header->m_pResult = new IPRequestResult;
    entry->SetPriority(kFileCamfilePriority);
    entry->SetMovedCallback(FixFileCamfileCacheEntry);
    entry->SetReleaseCallback(ReleaseFileDataCacheEntry);
    return entry;
}

// Copies the loader request's progress, error, text and damage flag to the current request. Once
// the loader request has ended, it also copies info results into the words, then ends the request.
// A data load's result is written to the shared entry on each call.
void FDataRetriever::priIdle()
{
    if (!m_pCurrentRequest)
        return;
    if (!m_pLoaderRequest)
        throw FException("FDataRetriever::Idle() current request has no load request.");
    FDataRetrieverRequest& current = *m_pCurrentRequest;
    FDataRetrieverRequest& loaderRequest = *m_pLoaderRequest;

    // The other retriever's load is followed through the shared result. While that load is
    // pending, only its progress is passed on.
    if (m_bWaitingForOtherLoad) {
        const IPRequestResult stored = ReadStoredResult(m_pTarget->GetEntry());
        if (stored.m_eStatus == kIPStatusPending && !current.IsCancelled()) {
            current.SetProgress(stored.m_dProgress);
            current.SetStatus(kIPStatusPending);
            return;
        }
        if (stored.m_eStatus != kIPStatusDone && !current.IsCancelled()) {
            // That load did not end well: this retriever loads them itself.
            {
                std::lock_guard lock(CacheEntryCreationLock());
                IPRequestResult& shared = *StoredResultOf(m_pTarget->GetEntry());
                if (shared.m_eStatus == kIPStatusPending)
                    return; // another retriever took it over first
                shared.Clear();
                shared.m_eStatus = kIPStatusPending;
            }
            priSendLoad();
        } else {
            // On done, or on cancel during the other load, the outcome goes into the loader
            // request, so the code below treats it as this request's own result. The shared result
            // stays as the loading retriever left it.
            IPRequestResult outcome = stored;
            if (stored.m_eStatus == kIPStatusPending)
                outcome.m_eStatus = kIPStatusCancelled; // only this request stops waiting
            SetResult(loaderRequest, outcome);
        }
    }

    // Checked on each call, since the caller may set the cancel flag at any time.
    if (current.IsCancelled())
        loaderRequest.Cancel();
    const int32_t status = loaderRequest.GetStatus();
    current.SetProgress(loaderRequest.GetProgress());
    current.SetError(loaderRequest.GetError());
    current.m_sErrorText = loaderRequest.m_sErrorText;
    current.m_bPixelsDamaged = loaderRequest.m_bPixelsDamaged.load();

    // Only after the loader request has ended, so polls while it is pending leave the result words
    // alone.
    if (current.m_iKind == kRetrieverInfo && status != kIPStatusPending) {
        switch (current.m_What) {
        case kRetrieverInfoImageCount:
            current.m_Index = intptr_t(loaderRequest.GetIndexWord());
            break;
        case kRetrieverInfoImage:
            current.m_SlotA = intptr_t(loaderRequest.GetFirstSizeWord());
            current.m_iSlotB = int(loaderRequest.GetSecondSizeWord());
            current.m_iSlotC = loaderRequest.GetImageKind();
            current.m_SlotD = loaderRequest.GetPixelType();
            break;
        case kRetrieverInfoCamfile:
        case kRetrieverInfoCambFile:
            current.m_Index = intptr_t(loaderRequest.GetIndexWord());
            current.m_SlotA = intptr_t(loaderRequest.GetFirstSizeWord());
            break;
        default:
            break;
        }
    }
    // Written on each call by the sending retriever only, so waiting retrievers see its progress
    // as well as its end.
    if (current.m_iKind == kRetrieverData && !m_bWaitingForOtherLoad)
        WriteStoredResult(m_pTarget->GetEntry(), ResultOf(loaderRequest));

    current.SetStatus(status);
    if (status == kIPStatusPending)
        return;
    // A data request that ended in any status other than done gives back its object, so slot A is
    // 0 for the caller.
    if (current.m_iKind == kRetrieverData && status != kIPStatusDone) {
        if (auto* object = GetRetrievedObject(current))
            object->Release();
        current.m_SlotA = 0;
    }
    priEndCurrent();
}

// Drops the loader request and the target's reference. The caller's reference in slot A is left as
// it is.
void FDataRetriever::priEndCurrent()
{
    m_pLoaderRequest.reset();
    m_pRequestLoader = nullptr;
    m_pCurrentRequest = nullptr;
    m_bWaitingForOtherLoad = false;
    if (m_pTarget) {
        m_pTarget->Release();
        m_pTarget = nullptr;
    }
}

FIDataRetriever* CreateDataRetriever()
{
    // Null when allocation fails. Other exceptions from the constructor pass through.
    try {
        return new FDataRetriever;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Safe on null, and clears the caller's pointer.
void DeleteDataRetriever(FIDataRetriever*& retriever)
{
    delete retriever;
    retriever = nullptr;
}
