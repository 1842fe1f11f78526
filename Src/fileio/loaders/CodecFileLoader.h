#pragma once
// What the JPEG and TIFF loaders share: a codec reader that describes and
// reads the picture at full size or reduced, properties without raw settings,
// an identity made from the file size, and the routing of each request to
// the load thread. Traits name the loader's interface, the reader, its
// exception family and the options below.
//
// The member templates need the reader's full type: a loader's header
// includes its reader.

#include "fileio/loaders/FLoadThread.h"
#include "fileio/loaders/LoaderRequestHandling.h"
#include "foundation/FPropTree.h"

#include <cstdint>

struct CodecLoaderOptions {
    const char* name;
    int largestScale;           // the smallest reduction the codec decodes is 1 / 2^largestScale
    bool publishesSize;         // the properties hold COLS and ROWS
    bool countsUnopened;        // the count is answered at once; else the file is opened, so a missing one is reported
    const char* camFileRefusal; // why a camera file is refused; null: the request is done with nothing loaded
};

template <class LoaderInterface, class CodecReader, class Family, class IndexError>
struct CodecLoaderTypes {
    using Interface = LoaderInterface;
    using Reader = CodecReader;
    using ReaderFamily = Family;
    using IndexOutOfRange = IndexError;
};

template <class Traits>
class FCodecFileLoader : public FThreadedLoader<typename Traits::Interface> {
public:
    // One request from start to end, in whichever thread runs it.
    static FLoaderOutcome HandleRequest(FDataRetrieverRequest& request);

protected:
    using Reader = typename Traits::Reader;
    // Full size and each reduction the codec decodes directly.
    static constexpr int kImageCount = Traits::kOptions.largestScale + 1;
    // Shown like an embedded preview.
    static constexpr int kImageKind = 4;

public:
    FCodecFileLoader()
        : FThreadedLoader<typename Traits::Interface>(Traits::kOptions.name, &FCodecFileLoader::HandleRequest)
    {
    }

private:
    void Route(FDataRetrieverRequest& request) override;
    static FLoaderOutcome LoadImage(Reader& reader, FDataRetrieverRequest& request);
    static FLoaderOutcome GetProperties(Reader& reader, FDataRetrieverRequest& request);
    static FLoaderOutcome priGetUniqueID(FDataRetrieverRequest& request);
};

template <class Traits>
void FCodecFileLoader<Traits>::Route(FDataRetrieverRequest& request)
{
    constexpr CodecLoaderOptions options = Traits::kOptions;
    switch (request.m_iKind) {
    case LOADER_REQUEST_COUNT_IMAGES:
        if (!options.countsUnopened) {
            this->m_LoadThread.RunNow(request);
            break;
        }
        request.SetIndexWord(kImageCount);
        PublishOutcome(request, FLoaderOutcome::Done());
        break;
    case LOADER_REQUEST_LOAD_IMAGE:
        this->RunOrQueueImage(request);
        break;
    case LOADER_REQUEST_LOAD_CAMFILE:
        if (options.camFileRefusal) {
            this->Refuse(request, FNarrowString("%s:Request - %s", options.name, options.camFileRefusal).GetText());
            break;
        }
        this->m_LoadThread.RunNow(request);
        break;
    case LOADER_REQUEST_GET_PROPERTIES:
    case LOADER_REQUEST_MODIFY_PROPERTIES: // refused by HandleRequest
    case LOADER_REQUEST_GET_UNIQUE_ID:
        this->m_LoadThread.RunNow(request);
        break;
    default:
        this->Refuse(request, FNarrowString("%s:Request - invalid request.", options.name).GetText());
        break;
    }
}

template <class Traits>
FLoaderOutcome FCodecFileLoader<Traits>::HandleRequest(FDataRetrieverRequest& request)
{
    constexpr const char* name = Traits::kOptions.name;
    return RunLoaderRequest<typename Traits::ReaderFamily>(name, request, [&request](FLoaderOutcome& outcome) {
        Reader reader(request.m_sURL);
        switch (request.m_iKind) {
        case LOADER_REQUEST_COUNT_IMAGES:
            request.SetIndexWord(kImageCount);
            outcome = FLoaderOutcome::Done();
            break;
        case LOADER_REQUEST_LOAD_IMAGE:
            outcome = LoadImage(reader, request);
            break;
        case LOADER_REQUEST_LOAD_CAMFILE:
            // These files have none: done, nothing loaded.
            outcome = FLoaderOutcome::Done();
            break;
        case LOADER_REQUEST_GET_PROPERTIES:
            outcome = GetProperties(reader, request);
            break;
        case LOADER_REQUEST_GET_UNIQUE_ID:
            outcome = priGetUniqueID(request);
            break;
        default:
            outcome = FLoaderOutcome::Error(LOADER_ERROR_BAD_REQUEST,
                                            FNarrowString("%s:HandleRequest - invalid request.", name).GetText());
            break;
        }
    });
}

template <class Traits>
FLoaderOutcome FCodecFileLoader<Traits>::LoadImage(Reader& reader, FDataRetrieverRequest& request)
{
    // The index travels in a 32-bit word; 1 up to the largest scale are the
    // reductions, any other index is full size.
    const int index = static_cast<int32_t>(request.GetIndexWord());
    try {
        reader.SetScale(index >= 1 && index <= Traits::kOptions.largestScale ? index : 0);
        uint32_t columns = 0, rows = 0;
        int32_t pixelType = 0;
        reader.GetDimensions(columns, rows, pixelType);
        request.SetFirstSizeWord(columns);
        request.SetSecondSizeWord(rows);
        request.SetPixelType(pixelType);
        request.SetImageKind(kImageKind);
        if (FPixmap* pixmap = request.GetPixmap()) {
            // The codec reads the picture in one call, so the caller sees the
            // load go from nothing to done.
            reader.ReadImage(pixmap);
            StoreProgress(request.GetProgressStorage(), 1.0);
        }
        return FLoaderOutcome::Done();
    } catch (const typename Traits::IndexOutOfRange&) {
        return FLoaderOutcome::Error(LOADER_ERROR_BAD_REQUEST,
                                     FNarrowString("%s:LoadImage index %d", Traits::kOptions.name, index).GetText());
    }
}

template <class Traits>
FLoaderOutcome FCodecFileLoader<Traits>::GetProperties(Reader& reader, FDataRetrieverRequest& request)
{
    FPropTree* tree = request.GetPropTree();
    if (!tree)
        return NullPropTreeOutcome(Traits::kOptions.name);
    uint32_t columns = 0, rows = 0;
    int32_t pixelType = 0;
    reader.GetDimensions(columns, rows, pixelType);
    request.SetFirstSizeWord(columns);
    request.SetSecondSizeWord(rows);
    reader.GetProperties(tree);
    if (Traits::kOptions.publishesSize) {
        tree->AddPair("COLS", FNarrowString("%d", static_cast<int>(columns)).GetText());
        tree->AddPair("ROWS", FNarrowString("%d", static_cast<int>(rows)).GetText());
    }
    tree->AddPair("PROCESSABLE", "0");
    return priGetUniqueID(request);
}

template <class Traits>
FLoaderOutcome FCodecFileLoader<Traits>::priGetUniqueID(FDataRetrieverRequest& request)
{
    return AppendFileSizeUniqueID(Traits::kOptions.name, request.m_sURL, request.GetPropTree());
}
