// The data retriever over the real loaders, each wrapped so the test sees
// which loader was made and which requests reached it.

#include "managers/FDataRetriever.h"

#include "fileio/container/CambData.h"
#include "fileio/loaders/FILoader.h"
#include "foundation/FPixmap.h"
#include "managers/FDataObject.h"
#include "ManagerTestFiles.h"
#include "support/SyntheticCamera.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Shared by every CountingLoader made from one table. Tests compare its counts after driving the
// retriever to see whether a request was served by a loader or from the cache.
struct LoaderLog {
    std::vector<int> made; // table rows, in the order their loaders were made
    int loads = 0;         // requests that fill pixels or camera data
};

// Wraps a real loader and passes every call through unchanged. Requests that carry a destination
// buffer also bump the shared load count. It owns the inner loader.
class CountingLoader : public FILoader {
public:
    CountingLoader(FILoader* inner, LoaderLog& log) : m_pInner(inner), m_Log(log) {}
    void Release() override
    {
        // The inner loader must be released before `delete this`; the reverse order would read
        // m_pInner from freed memory.
        m_pInner->Release();
        delete this;
    }
    void Idle() override { m_pInner->Idle(); }
    void Request(FDataRetrieverRequest* request) override
    {
        // A request counts as a load only when it carries a pixmap, or when its kind is 2 or 3 and
        // it has a camfile buffer. Info requests such as image counts never add to loads.
        if (request->GetPixmap() || (request->m_iKind >= 2 && request->m_iKind <= 3 && request->GetCamfileBuffer()))
            ++m_Log.loads;
        m_pInner->Request(request);
    }

private:
    FILoader* m_pInner;
    LoaderLog& m_Log;
};

// Copies the retriever's default table and swaps each factory for one that logs its row and wraps
// the real loader. The log is captured by reference, so it must outlive every retriever built from
// this table.
std::vector<FLoaderTableEntry> CountingTable(LoaderLog& log)
{
    std::vector<FLoaderTableEntry> table = FDataRetriever::DefaultLoaderTable();
    for (size_t row = 0; row < table.size(); ++row) {
        auto real = table[row].factory;
        // `row` is captured by value, so each factory logs its own table index and not the final
        // value of the loop counter.
        table[row].factory = [real, row, &log]() -> FILoader* {
            log.made.push_back(int(row));
            return new CountingLoader(real(), log);
        };
    }
    return table;
}

// Submits the request, then pumps Idle until it stops pending, for at most 10000 polls. When the
// limit is hit the status returned may still be pending, and the test's expectation fails instead
// of hanging.
int Drive(FDataRetriever& retriever, FDataRetrieverRequest& request)
{
    retriever.Request(&request);
    for (int polls = 0; request.IsPending() && polls < 10000; ++polls)
        retriever.Idle();
    return request.GetStatus();
}

std::string ErrorText(const FDataRetrieverRequest& request)
{
    return Utf8FromWide(request.m_sErrorText);
}

class FDataRetrieverTest : public PdxbFileTest {
protected:
    LoaderLog m_Log;
    // m_Log is declared before m_Retriever, so it is built first and destroyed last, which keeps
    // the factories' reference to it valid.
    FDataRetriever m_Retriever{CountingTable(m_Log)};
};

} // namespace

TEST_F(FDataRetrieverTest, ALoaderIsMadeOncePerTableRowChosenByTheExtensionInAnyCase)
{
    struct Case {
        const char* name;
        int row; // -1: no loader
    };
    // Extensions match in any letter case. "g.jpe" and the bare name "kvr" have no matching row
    // and must be refused with the unsupported error and its text.
    const Case cases[] = {
        {"a.KVR", 0},  {"b.pdx", 0},  {"c.Tif", 1}, {"d.tiff", 2}, {"e.JPG", 3},
        {"f.jpeg", 4}, {"g.jpe", -1}, {"kvr", -1},  {"h.jpg", 3},
    };
    for (const Case& c : cases) {
        FDataRetrieverRequest request;
        SetRetrieverRequest(request, UrlOf(c.name), kRetrieverInfo, kRetrieverInfoImageCount, 0);
        Drive(m_Retriever, request);
        if (c.row < 0) {
            EXPECT_EQ(request.GetError(), kIPErrorUnsupportedRequest) << c.name;
            EXPECT_EQ(ErrorText(request), "File type not supported.") << c.name;
        } else {
            EXPECT_NE(request.GetError(), kIPErrorUnsupportedRequest) << c.name << ": " << ErrorText(request);
        }
    }
    // Only five loaders are made for nine requests: b.pdx reuses row 0, made for a.KVR, and h.jpg
    // reuses row 3, made for e.JPG. A loader is made the first time its row is chosen, and never
    // again.
    EXPECT_EQ(m_Log.made, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(FDataRetrieverTest, ACachedImageIsHandedOutAgainWithoutALoad)
{
    const FString url = Write(BuildManagerRawFile({}));
    FDataRetrieverRequest first;
    SetRetrieverRequest(first, url, kRetrieverData, kRetrieverDataImage, 0);
    ASSERT_EQ(Drive(m_Retriever, first), kIPStatusDone) << ErrorText(first);
    FIDataObject* a = GetRetrievedObject(first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetImageType(), 1);
    const PdxbImageSpec raw = ManagerRgbImage(1, 24, 16, 11);
    const FPixmap& pixmap = *a->GetPixmap();
    ASSERT_EQ(pixmap.GetPixelType(), FPixmap::PIXEL_24_RGB);
    for (int y = 0; y < 16; ++y)
        ASSERT_EQ(std::memcmp(pixmap.GetRow(y), raw.data.data() + y * 72, 72), 0) << y;
    EXPECT_EQ(m_Log.loads, 1);

    FDataRetrieverRequest second;
    SetRetrieverRequest(second, url, kRetrieverData, kRetrieverDataImage, 0);
    // Not driven through Idle: a cached image must complete inside Request itself.
    m_Retriever.Request(&second);
    EXPECT_EQ(second.GetStatus(), kIPStatusDone); // inside the call
    FIDataObject* b = GetRetrievedObject(second);
    ASSERT_NE(b, nullptr);
    // The second object is a new handle, but it shares the first one's pixel buffer, and loads
    // stays at 1.
    EXPECT_NE(b, a);
    EXPECT_EQ(b->GetPixmap()->m_pData, pixmap.m_pData);
    EXPECT_EQ(m_Log.loads, 1);
    a->Release();
    b->Release();
}

TEST_F(FDataRetrieverTest, CameraDataLoadIntoTheCacheAndParse)
{
    const FString url = Write(BuildManagerRawFile({}));
    FDataRetrieverRequest size;
    SetRetrieverRequest(size, url, kRetrieverInfo, kRetrieverInfoCambFile, 0);
    ASSERT_EQ(Drive(m_Retriever, size), kIPStatusDone) << ErrorText(size);
    // The info request reports its answer in m_SlotA and m_Index. m_Index is the camera data's
    // byte size, checked against the loaded buffer below.
    EXPECT_EQ(size.m_SlotA, 2); // camera data
    EXPECT_GT(size.m_Index, 0);

    FDataRetrieverRequest data;
    SetRetrieverRequest(data, url, kRetrieverData, kRetrieverDataCambFile, 0);
    ASSERT_EQ(Drive(m_Retriever, data), kIPStatusDone) << ErrorText(data);
    FIDataObject* object = GetRetrievedObject(data);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetCamfileType(), 2);
    EXPECT_EQ(intptr_t(object->GetCamfileSize()), size.m_Index);
    const FCamdata camdata(object->GetCamfileData(), object->GetCamfileSize());
    // Parsing the buffer as FCamdata and reading a rectangle shows the bytes are whole camera
    // data, not just of the right length.
    EXPECT_EQ(CamdataGetRect(&camdata, "ActiveImageArea").right, 24);
    object->Release();
}

TEST_F(FDataRetrieverTest, ALoadThatDidNotEndDoneIsAskedForAgain)
{
    const FString url = Write(BuildManagerRawFile({}));
    FDataRetrieverRequest cancelled;
    SetRetrieverRequest(cancelled, url, kRetrieverData, kRetrieverDataImage, 1);
    // Cancelled before it is submitted. The unfinished entry must not satisfy a later request, so
    // the second request below loads again and loads reaches 2.
    cancelled.Cancel();
    EXPECT_EQ(Drive(m_Retriever, cancelled), kIPStatusCancelled);
    EXPECT_EQ(GetRetrievedObject(cancelled), nullptr);

    FDataRetrieverRequest again;
    SetRetrieverRequest(again, url, kRetrieverData, kRetrieverDataImage, 1);
    ASSERT_EQ(Drive(m_Retriever, again), kIPStatusDone) << ErrorText(again);
    EXPECT_EQ(m_Log.loads, 2);
    EXPECT_EQ(GetRetrievedObject(again)->GetImageType(), 2); // the dark frame
    GetRetrievedObject(again)->Release();
}

TEST_F(FDataRetrieverTest, BadRequestsAreRefusedAndOneRequestRunsAtATime)
{
    RawFileLayout big;
    // 2 << 20 is 2 MiB of padding, which makes the camera data load slow enough to still be
    // pending after Request. The busy check is guarded because a fast machine may finish inside
    // the call.
    big.camfilePadding = 2 << 20;
    const FString url = Write(BuildManagerRawFile(big));
    FDataRetrieverRequest unknown;
    // Request type 7 is unknown to the retriever, and info subtype 9 at 443 is refused as a bad
    // parameter.
    SetRetrieverRequest(unknown, url, 7, 0, 0);
    EXPECT_EQ(Drive(m_Retriever, unknown), kIPStatusError);
    EXPECT_EQ(ErrorText(unknown), "FDataRetriever:Request unknown request");
    FDataRetrieverRequest what;
    SetRetrieverRequest(what, url, kRetrieverInfo, 9, 0);
    EXPECT_EQ(Drive(m_Retriever, what), kIPStatusError);
    EXPECT_EQ(what.GetError(), kIPErrorBadParameter);

    FDataRetrieverRequest load;
    SetRetrieverRequest(load, url, kRetrieverData, kRetrieverDataCambFile, 0);
    m_Retriever.Request(&load);
    if (load.IsPending()) {
        FDataRetrieverRequest second;
        SetRetrieverRequest(second, url, kRetrieverInfo, kRetrieverInfoImageCount, 0);
        m_Retriever.Request(&second);
        EXPECT_EQ(second.GetError(), kIPErrorBusy);
        EXPECT_EQ(ErrorText(second), "FDataRetriever");
    }
    while (load.IsPending())
        m_Retriever.Idle();
    ASSERT_EQ(load.GetStatus(), kIPStatusDone) << ErrorText(load);
    GetRetrievedObject(load)->Release();
}

TEST_F(FDataRetrieverTest, DestroyingTheRetrieverDuringALoadCancelsItAndThrowsNothing)
{
    RawFileLayout big;
    // 4 MiB of padding gives the load a chance to be running when the retriever's scope ends.
    // Either outcome is accepted, but the request must not stay pending, and a non-done request
    // must hold no object.
    big.camfilePadding = 4 << 20;
    const FString url = Write(BuildManagerRawFile(big));
    FDataRetrieverRequest load;
    {
        FDataRetriever retriever;
        SetRetrieverRequest(load, url, kRetrieverData, kRetrieverDataCambFile, 0);
        retriever.Request(&load);
    }
    EXPECT_NE(load.GetStatus(), kIPStatusPending);
    if (load.GetStatus() != kIPStatusDone)
        EXPECT_EQ(GetRetrievedObject(load), nullptr);
    else
        GetRetrievedObject(load)->Release();

    // The entry is whole for the next retriever.
    FDataRetriever next;
    FDataRetrieverRequest again;
    SetRetrieverRequest(again, url, kRetrieverData, kRetrieverDataCambFile, 0);
    ASSERT_EQ(Drive(next, again), kIPStatusDone) << ErrorText(again);
    GetRetrievedObject(again)->Release();
}

TEST_F(FDataRetrieverTest, TheSyntheticCamerasRawFrameIsLoadedOnceAndThenServedFromTheCache)
{
    SyntheticOptions options;
    options.noise = false;
    options.previews = false;
    const SyntheticRaw shot = MakeSyntheticRaw(options);
    const FString url = Write(shot.file, "synthetic.kvr");

    FDataRetrieverRequest count;
    SetRetrieverRequest(count, url, kRetrieverInfo, kRetrieverInfoImageCount, 0);
    ASSERT_EQ(Drive(m_Retriever, count), kIPStatusDone) << ErrorText(count);
    intptr_t rawIndex = -1;
    // Picks the first image whose m_iSlotC is 1 as the raw frame to load.
    for (intptr_t index = 0; index < count.m_Index; ++index) {
        FDataRetrieverRequest describe;
        SetRetrieverRequest(describe, url, kRetrieverInfo, kRetrieverInfoImage, index);
        ASSERT_EQ(Drive(m_Retriever, describe), kIPStatusDone) << ErrorText(describe);
        if (describe.m_iSlotC == 1 && rawIndex < 0)
            rawIndex = index;
    }
    ASSERT_GE(rawIndex, 0);

    FIDataObject* objects[2] = {};
    // The same image is loaded twice. Only the first request reaches a loader, so loads ends at 1.
    for (FIDataObject*& object : objects) {
        FDataRetrieverRequest load;
        SetRetrieverRequest(load, url, kRetrieverData, kRetrieverDataImage, rawIndex);
        ASSERT_EQ(Drive(m_Retriever, load), kIPStatusDone) << ErrorText(load);
        object = GetRetrievedObject(load);
    }
    EXPECT_EQ(m_Log.loads, 1);
    const FPixmap& pixmap = *objects[1]->GetPixmap();
    ASSERT_EQ(uint32_t(pixmap.m_iColumns), shot.truth.storedColumns);
    ASSERT_EQ(pixmap.GetPixelType(), FPixmap::PIXEL_48_RGB);
    // Checks every 37th row. The source offset steps three elements of shot.raw per pixel, while
    // the memcmp length is six bytes per pixel of PIXEL_48_RGB.
    for (uint32_t y = 0; y < shot.truth.storedRows; y += 37)
        ASSERT_EQ(std::memcmp(pixmap.GetRow(int(y)), shot.raw.data() + size_t(y) * shot.truth.storedColumns * 3,
                              shot.truth.storedColumns * 6),
                  0)
            << "row " << y;
    for (FIDataObject* object : objects)
        object->Release();
}
