// The per-image worker on raw files written by the test builder and read
// through the real loaders, with its engine and loader threads running.

#include "managers/IPManager2.h"

#include "foundation/FCache.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "managers/IPMCacheEntry.h"
#include "engine/colour/TransformColor.h"
#include "managers/IPManagerLabels.h"
#include "ManagerTestFiles.h"
#include "support/BuildTree.h"
#include "support/SyntheticCamera.h"

#include <sys/stat.h>

#include <memory>

using namespace testsupport;

namespace {

// Fixture whose single worker serves every request in a test, so whatever one request leaves in
// the global cache is found by the next; the helpers write raw files into the test's folder, read
// a file's properties through that same worker, and plant finished stage results in the cache.
class IPManager2Test : public PdxbFileTest {
protected:
    // Called again with the same name, it overwrites the file behind the same URL, which is how
    // the properties test changes a file the worker has already read.
    FString WriteRaw(const RawFileLayout& layout = {}, const std::string& name = "image.kvr")
    {
        return Write(BuildManagerRawFile(layout), name);
    }

    // The capture properties and identity the worker sees for the file.
    std::unique_ptr<FPropTree> PropertiesOf(const FString& url)
    {
        // The properties request goes through m_Worker itself, so calling this helper also leaves
        // the file's properties cached for later requests.
        IPManagerData request;
        request.SetURL(url);
        request.m_eKind = kIPRequestProperties;
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot return a value here; on failure a
        // tree is still returned and the caller's own checks fail on it.
        EXPECT_EQ(RunRequest(m_Worker, request), kIPStatusDone) << ResultText(request);
        // The pairs go into a tree the caller owns, because request is a local and ends with this
        // call.
        auto tree = std::make_unique<FPropTree>(nullptr, "copy");
        tree->CopyPairs(request.m_pImageProps);
        return tree;
    }

    // A pixmap entry under the label, marked done, left unlocked in the cache.
    void PrefillDone(const FString& label, int32_t pixelType, int32_t width, int32_t height,
                     void (*fill)(FICacheObject*) = nullptr)
    {
        // GetPixmapCacheEntry hands the entry back locked; ASSERT_NE returns early from this void
        // helper when none is given.
        FICacheObject* entry = GetPixmapCacheEntry(label, pixelType, width, height);
        ASSERT_NE(entry, nullptr);
        // The content is written before the entry is marked done and unlocked, so no request ever
        // meets a done entry whose pixels or header values are still unset.
        if (fill)
            fill(entry);
        // The done flag is what makes the worker count this label as a finished stage and start
        // after it.
        SetEntryDone(PixmapEntryHeader(entry)->m_bDone, true);
        entry->Unlock();
    }

    // Labels depend on the request's settings, the file's properties and its UNIQUEID, so planted
    // entries land exactly under the names the worker will look up for that same request; a
    // request differing in size or white balance gets other labels.
    FIPManagerLabels LabelsOf(const FString& url, const IPManagerData& request)
    {
        auto props = PropertiesOf(url);
        return BuildIPManagerLabels(request, *props, FString(Value(*props, "UNIQUEID").c_str()));
    }

    // One worker per test, kept across requests, so tests can see what it caches and whether it is
    // left busy.
    IPManager2 m_Worker;
};

// Plants a stage-2 result: the automatic values are exact binary fractions, so tests can compare
// them with EXPECT_EQ, and every pixel is three int16 channels of 1000, 2000 and 500.
void FillStage2(FICacheObject* entry)
{
    FPixmapEntryHeader& header = *PixmapEntryHeader(entry);
    header.m_dAutoExposure = 0.25;
    header.m_dAutoShadow = 0.5;
    header.m_dAutoContrast = -0.75;
    header.m_dAutoHighlight = 1.0;
    header.m_dAutoSaturation = 0.125;
    header.m_dFillLight = 1.5;
    header.m_adAutoColorGain[0] = 1.25;
    header.m_adAutoColorGain[1] = 1.0;
    header.m_adAutoColorGain[2] = 0.75;
    const FPixmap& image = *header.m_pPixmap;
    for (int y = 0; y < image.m_iRows; ++y) {
        // Each row holds three int16 values per pixel, hence the index 3 * x for red, then green
        // and blue.
        auto* row = reinterpret_cast<int16_t*>(image.GetRow(y));
        for (int x = 0; x < image.m_iColumns; ++x) {
            row[3 * x] = 1000;
            row[3 * x + 1] = 2000;
            row[3 * x + 2] = 500;
        }
    }
}

// Same planted result, but with the first (red) channel of every pixel set to zero.
void FillNoRed(FICacheObject* entry)
{
    FillStage2(entry);
    const FPixmap& image = *PixmapEntryHeader(entry)->m_pPixmap;
    for (int y = 0; y < image.m_iRows; ++y)
        for (int x = 0; x < image.m_iColumns; ++x)
            reinterpret_cast<int16_t*>(image.GetRow(y))[3 * x] = 0;
}

} // namespace

// Properties are read from the file once; a modify request writes the file and makes the next read
// go back to it.
TEST_F(IPManager2Test, PropertiesAreReadOnceThenServedFromTheCacheUntilAModify)
{
    const FString url = WriteRaw();
    EXPECT_EQ(Value(*PropertiesOf(url), "ISO"), "200");

    // The file changes behind the worker's back, keeping its identity: the
    // cached properties are still served.
    RawFileLayout changed;
    changed.properties = {{u"CAMMODEL", u"KT5R"}, {u"ISO", u"400"}};
    // Same default name, so the same URL as url above.
    WriteRaw(changed);
    EXPECT_EQ(Value(*PropertiesOf(url), "ISO"), "200");

    IPManagerData modify;
    modify.SetURL(url);
    modify.m_eKind = kIPRequestModifyProperties;
    modify.m_pImageProps->AddPair("WB_DESC", "Shade");
    // After the modify, the reread shows both the file's own new ISO and the pair the modify
    // wrote.
    ASSERT_EQ(RunRequest(m_Worker, modify), kIPStatusDone) << ResultText(modify);

    auto reread = PropertiesOf(url);
    EXPECT_EQ(Value(*reread, "ISO"), "400");
    EXPECT_EQ(Value(*reread, "WB_DESC"), "Shade");
}

// A read-only file must make the modify fail with kIPErrorModifyFailed and leave every byte as it
// was.
TEST_F(IPManager2Test, AModifyOfALockedFileFailsAndLeavesItAsItWas)
{
    const FString url = WriteRaw();
    // The bytes are taken before the mode change, to compare with the file after the failed
    // modify.
    const std::string before = ReadFileBytes(PathOf("image.kvr"));
    ASSERT_EQ(chmod(PathOf("image.kvr").c_str(), 0444), 0);

    IPManagerData modify;
    modify.SetURL(url);
    modify.m_eKind = kIPRequestModifyProperties;
    modify.m_pImageProps->AddPair("ROTATION", "90");
    EXPECT_EQ(RunRequest(m_Worker, modify), kIPStatusError);
    EXPECT_EQ(modify.m_Result.m_eError, kIPErrorModifyFailed);
    EXPECT_EQ(ReadFileBytes(PathOf("image.kvr")), before);
}

TEST_F(IPManager2Test, FilesThatCannotBeReadFailWithTheLoadersCodes)
{
    // 600 bytes of 'x', a file that exists but has no readable structure.
    WriteFileBytes(PathOf("garbage.kvr"), std::string(600, 'x'));
    struct Case {
        std::string name;
        int32_t error;
    };
    // A missing file reports kIPErrorFileNotFound; an unreadable one reports kIPErrorJPEG, the
    // loader's code, whatever the request kind.
    const Case cases[] = {{"missing.kvr", kIPErrorFileNotFound}, {"garbage.kvr", kIPErrorJPEG}};
    for (const Case& c : cases) {
        // Each kind is tried on each file, and after each failure the worker must be idle again.
        for (int32_t kind : {kIPRequestProperties, kIPRequestDevelop, kIPRequestIlluminants}) {
            IPManagerData request;
            request.SetURL(UrlOf(c.name));
            request.m_eKind = kind;
            // A develop that would be refused for its own settings never reaches the file.
            request.m_OutputSize.Set(24, 16);
            request.m_Crop.Set(0, 0, 24, 16);
            request.m_eOutputFormat = kDisplay;
            EXPECT_EQ(RunRequest(m_Worker, request), kIPStatusError) << c.name << " kind " << kind;
            EXPECT_EQ(request.m_Result.m_eError, c.error) << c.name << " kind " << kind << ": " << ResultText(request);
            EXPECT_FALSE(m_Worker.IsBusy());
        }
    }
    // Camera data whose coded header is broken: the list request fails as the
    // loader reports it, and nothing stays pending or held.
    PdxbFile file = BuildManagerRawFile({});
    // Overwrites 44 bytes starting 16 past the start of section 3 of the built file, the camera
    // data section, with 0xFF.
    const uint64_t camfile = file.sectionOffsets[3];
    for (uint64_t i = camfile + 16; i < camfile + 16 + 44; ++i)
        file.bytes[i] = 0xFF;
    IPManagerData lists;
    lists.SetURL(Write(file, "broken.kvr"));
    lists.m_eKind = kIPRequestIlluminants;
    EXPECT_EQ(RunRequest(m_Worker, lists), kIPStatusError);
    EXPECT_EQ(lists.m_Result.m_eError, kIPErrorJPEG) << ResultText(lists);
    EXPECT_FALSE(m_Worker.IsBusy());

    // The worker goes on with a good file.
    EXPECT_EQ(Value(*PropertiesOf(WriteRaw()), "ISO"), "200");
}

// The lists come back as keys with empty values; which keys depends on the layout's flags, e.g.
// without automatic neutral the "Auto" key is absent.
TEST_F(IPManager2Test, IlluminantAndColourModeListsComeFromTheCameraData)
{
    struct Case {
        const char* name;
        bool illuminantList;
        bool autoNeutral;
        int32_t kind;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"illuminants", true, true, kIPRequestIlluminants, {"Daylight", "Tungsten", "Auto"}},
        {"no automatic neutral", true, false, kIPRequestIlluminants, {"Daylight", "Tungsten"}},
        {"corrections instead", false, true, kIPRequestIlluminants, {"Flash", "Auto"}},
        {"colour modes", true, true, kIPRequestColorModes, {"Standard", "Vivid"}},
    };
    for (const Case& c : cases) {
        RawFileLayout layout;
        layout.illuminantList = c.illuminantList;
        layout.autoNeutral = c.autoNeutral;
        IPManagerData request;
        request.SetURL(WriteRaw(layout, std::string(c.name) + ".kvr"));
        request.m_eKind = c.kind;
        ASSERT_EQ(RunRequest(m_Worker, request), kIPStatusDone) << c.name << ": " << ResultText(request);
        EXPECT_EQ(Keys(*request.m_pImageProps), c.expected) << c.name;
        // Only the keys carry the answer; every value must be empty.
        for (const std::string& key : c.expected)
            EXPECT_EQ(Value(*request.m_pImageProps, key.c_str()), "") << c.name;
    }

    IPManagerData noList;
    noList.SetURL(WriteRaw());
    noList.m_eKind = kIPRequestColorModes;
    // The list is deleted and the pointer nulled so the request has nowhere to put its answer; the
    // worker must refuse with kIPErrorBadParameter rather than run.
    delete noList.m_pImageProps;
    noList.m_pImageProps = nullptr;
    EXPECT_EQ(RunRequest(m_Worker, noList), kIPStatusError);
    EXPECT_EQ(noList.m_Result.m_eError, kIPErrorBadParameter);
}

// With all three stage-2 entries cached, an automatic adjustment starts at
// kStateCompleteAutoAdjust and copies the planted header's values into the request.
TEST_F(IPManager2Test, AnAutomaticAdjustmentWithItsDevelopmentCachedOnlyLoadsTheCameraData)
{
    const FString url = WriteRaw();
    IPManagerData request;
    request.SetURL(url);
    request.m_eKind = kIPRequestAutoAdjust;
    // Labels come from this very request, so they match what the worker computes for it.
    const FIPManagerLabels labels = LabelsOf(url, request);
    // All three entries are planted; this test expects the main output as 48S RGB and the Rtnx
    // entry as 16S mono.
    PrefillDone(labels.m_sStage2Out, FPixmap::PIXEL_48S_RGB, 24, 16, FillStage2);
    PrefillDone(labels.m_sStage2OutRtnx, FPixmap::PIXEL_16S_MONO, 24, 16);
    PrefillDone(labels.m_sStage2OutRefKV, FPixmap::PIXEL_48S_RGB, 24, 16);

    ASSERT_EQ(RunRequest(m_Worker, request), kIPStatusDone) << ResultText(request);
    EXPECT_EQ(m_Worker.GetStartState(), IPManager2::kStateCompleteAutoAdjust);
    EXPECT_EQ(request.m_dExposure, 0.25);
    EXPECT_EQ(request.m_dShadow, 0.5);
    EXPECT_EQ(request.m_dContrast, -0.75);
    EXPECT_EQ(request.m_dHighlight, 1.0);
    EXPECT_EQ(request.m_dSaturation, 0.125);
    EXPECT_EQ(request.m_dFillLight, 1.5);
    EXPECT_EQ(request.m_ColorAdjust.r, 1.25);
    EXPECT_EQ(request.m_ColorAdjust.b, 0.75);
    EXPECT_EQ(request.m_dChromaNoise, 0.5);
}

// Coded frame data that cannot be decoded whole is told with the develop's
// result, also when a later develop finds the earlier stages in the cache.
TEST_F(IPManager2Test, ADevelopFromDamagedCodedFrameDataSaysSo)
{
    SetColorProfileProgramPath(BuildTreeProgramPath());
    struct Case {
        bool damaged;
        const char* name;
    };
    for (const Case& c : {Case{false, "sound.kvr"}, Case{true, "damaged.kvr"}}) {
        const FString url = Write(BuildHuffmanRawFile(c.damaged), c.name);
        for (const int32_t width : {24, 12}) {
            auto request = WholePictureRequest(url, width, width * 2 / 3);
            request->m_eOutputFormat = kRGB24;
            ASSERT_EQ(RunRequest(m_Worker, *request), kIPStatusDone) << c.name << " " << ResultText(*request);
            EXPECT_EQ(request->m_Result.m_bPixelsDamaged, c.damaged) << c.name << " at " << width;
        }
    }
}

// Neutral at a point develops at 100 x 100 whatever size is asked for, averages the picked patch
// and sets each gain to the patch's luma over that channel's mean.
TEST_F(IPManager2Test, NeutralAtAPointBalancesThePickedPatchAndRefusesADarkChannel)
{
    const FString url = WriteRaw();
    IPManagerData request;
    request.SetURL(url);
    request.m_eKind = kIPRequestNeutralAtPoint;
    request.m_OutputSize.Set(640, 480); // always developed at 100 x 100
    // The labels of the size the worker develops at.
    IPManagerData atSize;
    // A copy of the request with the size the worker uses, so the labels match its 100 x 100
    // development rather than 640 x 480.
    atSize.CopyRequestFrom(request);
    atSize.m_OutputSize.Set(100, 100);
    atSize.m_Crop.Set(0, 0, 100, 100);
    const FIPManagerLabels labels = LabelsOf(url, atSize);
    PrefillDone(labels.m_sStage2Out, FPixmap::PIXEL_48S_RGB, 24, 16, FillStage2);
    PrefillDone(labels.m_sStage2OutRtnx, FPixmap::PIXEL_16S_MONO, 24, 16);
    PrefillDone(labels.m_sStage2OutRefKV, FPixmap::PIXEL_48S_RGB, 24, 16);

    request.m_PickPoint = FIntPoint(16, 10); // patch 12..20 x 6..14, all lit
    ASSERT_EQ(RunRequest(m_Worker, request), kIPStatusDone) << ResultText(request);
    EXPECT_EQ(m_Worker.GetStartState(), IPManager2::kStateCompleteNeutralAtPoint);
    // Weights 0.55 green, 0.3 red, 0.15 blue: 1100 + 300 + 75 = 1475, so the gains are 1.475,
    // 0.7375 and 2.95, each bringing its channel to 1475.
    const double luma = 0.55 * 2000 + 0.3 * 1000 + 0.15 * 500;
    EXPECT_DOUBLE_EQ(request.m_ColorAdjust.r, luma / 1000);
    EXPECT_DOUBLE_EQ(request.m_ColorAdjust.g, luma / 2000);
    EXPECT_DOUBLE_EQ(request.m_ColorAdjust.b, luma / 500);
    // The worker also writes the size it developed at back into the request.
    EXPECT_EQ(request.m_OutputSize.width, 100);

    // A patch without red would need an infinite gain: refused.
    PrefillDone(labels.m_sStage2Out, FPixmap::PIXEL_48S_RGB, 24, 16, FillNoRed);
    IPManagerData dark;
    dark.SetURL(url);
    dark.m_eKind = kIPRequestNeutralAtPoint;
    dark.m_PickPoint = FIntPoint(2, 2); // the patch clamps to (0, 0, 6, 6)
    // A zero red mean would mean dividing the luma by zero, so the worker refuses with
    // kIPErrorBadParameter.
    EXPECT_EQ(RunRequest(m_Worker, dark), kIPStatusError);
    EXPECT_EQ(dark.m_Result.m_eError, kIPErrorBadParameter);
}

// The worker starts at the state after the last stage whose result is cached and done, e.g. a done
// stage 4 sends it straight to kStateCompleteDevelop, nothing cached sends it to kStateFindImages.
TEST_F(IPManager2Test, DevelopmentsStartAfterTheLastResultTheCacheHolds)
{
    struct Case {
        const char* name;
        bool stage1, stage2, reference, stage3, stage4;
        int startState;
    };
    const Case cases[] = {
        {"nothing cached", false, false, false, false, false, IPManager2::kStateFindImages},
        {"stage 1", true, false, false, false, false, IPManager2::kStateStage2},
        {"stage 2", true, true, true, false, false, IPManager2::kStateStage3},
        // A finished stage 2 forgets its pre-matrix reference.
        {"stage 2 without its reference", false, true, false, false, false, IPManager2::kStateStage3},
        {"stage 3", true, true, true, true, false, IPManager2::kStateLoadCamfile},
        {"stage 4", true, true, true, true, true, IPManager2::kStateCompleteDevelop},
    };
    for (const Case& c : cases) {
        const FString url = WriteRaw({}, std::string(c.name) + ".kvr");
        IPManagerData request;
        request.SetURL(url);
        request.m_eKind = kIPRequestDevelop;
        request.m_OutputSize.Set(24, 16);
        request.m_Crop.Set(0, 0, 24, 16);
        request.m_eOutputFormat = kDisplay;
        const FIPManagerLabels labels = LabelsOf(url, request);
        if (c.stage1)
            PrefillDone(labels.m_sStage1Out, FPixmap::PIXEL_48S_RGB, 24, 16);
        if (c.stage2)
            for (const FString* label : {&labels.m_sStage2Out, &labels.m_sStage2OutRtnx})
                PrefillDone(*label, FPixmap::PIXEL_48S_RGB, 24, 16);
        if (c.reference)
            PrefillDone(labels.m_sStage2OutRefKV, FPixmap::PIXEL_48S_RGB, 24, 16);
        if (c.stage3)
            for (const FString* label : {&labels.m_sStage3Out, &labels.m_sStage3OutL, &labels.m_sStage3OutRtnx})
                PrefillDone(*label, FPixmap::PIXEL_48S_RGB, 24, 16);
        if (c.stage4)
            PrefillDone(labels.m_sStage4Out, FPixmap::PIXEL_32_BGRA, 24, 16);

        // Only where the worker started and that it ends idle are checked; the request's own
        // outcome is not.
        RunRequest(m_Worker, request);
        EXPECT_EQ(m_Worker.GetStartState(), c.startState) << c.name;
        EXPECT_FALSE(m_Worker.IsBusy()) << c.name;
    }
}

TEST_F(IPManager2Test, KindsWithoutAHandlerAndBusyWorkersAreRefused)
{
    IPManagerData none;
    none.m_eKind = kIPRequestNone;
    // Called directly rather than through RunRequest: a request of kind none is marked done at
    // once and leaves the worker idle.
    m_Worker.Request(&none);
    EXPECT_EQ(none.m_Result.m_eStatus, kIPStatusDone);
    EXPECT_FALSE(m_Worker.IsBusy());

    IPManagerData unknown;
    // Kind value 5 has no handler, so it must be refused with kIPErrorUnsupportedRequest.
    unknown.m_eKind = 5;
    m_Worker.Request(&unknown);
    EXPECT_EQ(unknown.m_Result.m_eStatus, kIPStatusError);
    EXPECT_EQ(unknown.m_Result.m_eError, kIPErrorUnsupportedRequest);
    // The result text of an error is the code's text from IPErrorCodeText.
    EXPECT_EQ(ResultText(unknown), IPErrorCodeText(kIPErrorUnsupportedRequest)) << "every code carries its text";

    IPManagerData noList;
    noList.SetURL(WriteRaw());
    noList.m_eKind = kIPRequestProperties;
    delete noList.m_pImageProps;
    noList.m_pImageProps = nullptr;
    m_Worker.Request(&noList);
    EXPECT_EQ(noList.m_Result.m_eError, kIPErrorBadParameter);
    // A properties request without a list fails with a message naming the handler that refused it.
    EXPECT_EQ(ResultText(noList), "IPManager2::priHandlePropertiesRequest: Property list ptr is NULL.");
}

TEST_F(IPManager2Test, AWorkerDestroyedDuringALoadEndsItsRequestCancelled)
{
    RawFileLayout layout;
    // 3 << 20 is 3 MiB of padding, making the camera-data load long enough that the worker can
    // still be loading when it is destroyed.
    layout.camfilePadding = 3 << 20;
    IPManagerData request;
    request.SetURL(WriteRaw(layout));
    request.m_eKind = kIPRequestColorModes;
    {
        // The worker lives only in this block; its destructor runs while the request may still be
        // loading.
        IPManager2 worker;
        worker.Request(&request);
    }
    // Whatever the destructor did, the request must not be left pending.
    EXPECT_NE(request.m_Result.m_eStatus, kIPStatusPending);
}

// The synthetic camera's file gives nine illuminants, one colour mode and its own model and white
// balance, and its adjustment is served from a planted stage 2.
TEST_F(IPManager2Test, TheSyntheticCamerasFileAnswersItsListsPropertiesAndCachedAdjustment)
{
    SyntheticOptions options;
    options.noise = false;
    const FString url = Write(MakeSyntheticRaw(options).file, "synthetic.kvr");

    IPManagerData illuminants;
    illuminants.SetURL(url);
    illuminants.m_eKind = kIPRequestIlluminants;
    ASSERT_EQ(RunRequest(m_Worker, illuminants), kIPStatusDone) << ResultText(illuminants);
    EXPECT_EQ(Keys(*illuminants.m_pImageProps),
              (std::vector<std::string>{"Daylight", "Sunlight", "Shade", "Overcast", "Incandescent", "Fluorescent",
                                        "Flash", "Auto", "Custom"}));
    IPManagerData modes;
    modes.SetURL(url);
    modes.m_eKind = kIPRequestColorModes;
    ASSERT_EQ(RunRequest(m_Worker, modes), kIPStatusDone) << ResultText(modes);
    EXPECT_EQ(Keys(*modes.m_pImageProps), std::vector<std::string>{"Standard"});

    auto props = PropertiesOf(url);
    EXPECT_EQ(Value(*props, "CAMMODEL"), "TALVO KT9");
    EXPECT_EQ(Value(*props, "WB_DESC"), "Daylight");

    IPManagerData adjust;
    adjust.SetURL(url);
    adjust.m_eKind = kIPRequestAutoAdjust;
    adjust.m_sWBDesc = FString("Shade"); // part of what stage 2 is labelled by
    const FIPManagerLabels labels = LabelsOf(url, adjust);
    PrefillDone(labels.m_sStage2Out, FPixmap::PIXEL_48S_RGB, 24, 16, FillStage2);
    PrefillDone(labels.m_sStage2OutRtnx, FPixmap::PIXEL_16S_MONO, 24, 16);
    PrefillDone(labels.m_sStage2OutRefKV, FPixmap::PIXEL_48S_RGB, 24, 16);
    ASSERT_EQ(RunRequest(m_Worker, adjust), kIPStatusDone) << ResultText(adjust);
    EXPECT_EQ(adjust.m_dFillLight, 1.5);

    // Without the request's white balance the stage-2 result is another one.
    IPManagerData asShot;
    asShot.SetURL(url);
    asShot.m_eKind = kIPRequestAutoAdjust;
    // Without m_sWBDesc the request's labels differ from the planted ones, so nothing is found and
    // the worker starts from kStateFindImages.
    RunRequest(m_Worker, asShot);
    EXPECT_EQ(m_Worker.GetStartState(), IPManager2::kStateFindImages);
}

TEST_F(IPManager2Test, ARequestItsCallerEndsDuringALoadLeavesTheWorkerReadyForTheNext)
{
    RawFileLayout layout;
    layout.camfilePadding = 3 << 20;
    const FString url = WriteRaw(layout);
    IPManagerData modes;
    modes.SetURL(url);
    modes.m_eKind = kIPRequestColorModes;
    m_Worker.Request(&modes);
    // Only if the load is still running when Request returns; a load that already finished skips
    // the cancel.
    if (modes.m_Result.IsPending()) {
        modes.m_Result.m_eStatus = kIPStatusCancelled; // the caller gives up
        // Idle lets the worker see the caller's cancel and drop the request, leaving it free.
        m_Worker.Idle();
        EXPECT_FALSE(m_Worker.IsBusy());
    }
    // The worker then serves a properties request on the same file.
    EXPECT_EQ(Value(*PropertiesOf(url), "ISO"), "200");
    // The cancelled load is loaded again for the next list.
    IPManagerData again;
    again.SetURL(url);
    again.m_eKind = kIPRequestColorModes;
    EXPECT_EQ(RunRequest(m_Worker, again), kIPStatusDone) << ResultText(again);
}
