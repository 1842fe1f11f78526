/*
 * Checks what an IPManagerData record starts with and what Reset puts back, how CopyRequestFrom
 * copies one request's settings into another record, how versions are turned into text, and which
 * pixel type each output format maps to. It also checks how an IPRequestResult records a failure:
 * from a bare code, from a code with its own text, from an exception caught in a handler, or from
 * another component's outcome taken over with TakeOutcome. Each test builds its records on the
 * stack and reads their public fields directly.
 */
#include "managers/IPManagerData.h"

#include "foundation/FCache.h"
#include "foundation/FException.h"
#include "foundation/FPixmap.h"
#include "foundation/FPropTree.h"
#include "managers/FIPMImage.h"
#include "managers/IPMCacheEntry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using testsupport::Utf8FromWide;

namespace {

// Gives the UTF-8 name of a property tree, or "<null>" when there is none, so a missing tree shows
// up as a failed string comparison rather than a null dereference.
std::string NameOf(const FPropTree* tree)
{
    return tree ? Utf8FromWide(tree->m_sName) : "<null>";
}

} // namespace

// Reset brings the request and result fields back to their starting values and empties the image
// property tree without replacing it. It keeps the version, setting mode and pick point, and it
// does not recreate an extra property tree the caller has removed.
TEST(IPManagerDataTest, ANewRecordHasTheDefaultsAndResetRestoresThemKeepingTheCallersIdentity)
{
    IPManagerData record;
    // The fields Reset must restore, checked once on a new record and again after the reset.
    auto expectDefaults = [](const IPManagerData& r) {
        EXPECT_EQ(r.m_Result.m_eStatus, kIPStatusNew);
        EXPECT_EQ(r.m_Result.m_dProgress, -1.0);
        EXPECT_EQ(r.m_dChromaNoise, 0.5);
        EXPECT_EQ(r.m_dLumaNoise, 0.5);
        EXPECT_EQ(r.m_iColorSpace, 2);
        EXPECT_EQ(r.m_CustomNeutral.g, -1.0);
        EXPECT_EQ(r.m_iQuality, 10);
        EXPECT_TRUE(r.m_bAllowNoProfile);
        EXPECT_FALSE(r.m_bAccurateDCT);
        EXPECT_EQ(r.m_eKind, kIPRequestNone);
        EXPECT_EQ(r.m_pResultImage, nullptr);
    };
    expectDefaults(record);
    // Both property trees exist from construction, each under its own name; the extra tree is
    // named after the record's class.
    EXPECT_EQ(NameOf(record.m_pImageProps), "ImageProps");
    EXPECT_EQ(NameOf(record.m_pExtraProps), "IPManagerData");
    EXPECT_EQ(record.m_iSettingMode, 0);
    EXPECT_EQ(record.m_PickPoint.x, 0);

    // The version, setting mode and pick point set here must survive Reset; the kind, quality and
    // failed result must not.
    record.m_Version = {4, 1, 2, 7};
    record.m_iSettingMode = kIPSettingModeCustom;
    record.m_PickPoint = FIntPoint(5, 6);
    record.m_eKind = kIPRequestDevelop;
    record.m_iQuality = 3;
    record.m_Result.Fail(kIPErrorFileIO, "x");
    record.m_pImageProps->AddPair("A", "1");
    // Deleting the extra tree and nulling the pointer checks that Reset leaves an absent tree
    // absent.
    delete record.m_pExtraProps;
    record.m_pExtraProps = nullptr;
    record.Reset();
    expectDefaults(record);
    // The image tree loses its pair but keeps its object and name, so any pointer a caller holds
    // stays valid.
    EXPECT_EQ(record.m_pImageProps->GetFirstPair(), nullptr);
    EXPECT_EQ(NameOf(record.m_pImageProps), "ImageProps");
    EXPECT_EQ(record.m_pExtraProps, nullptr); // a tree that was not there is not made
    EXPECT_EQ(record.m_Version.revision, 7);
    EXPECT_EQ(record.m_iSettingMode, kIPSettingModeCustom);
    EXPECT_EQ(record.m_PickPoint.y, 6);
}

TEST(IPManagerDataTest, ResetReleasesOneReferenceOfTheResultImage)
{
    // The entry comes back locked. The image takes a lock of its own, which is why the test then
    // drops this one.
    FICacheObject* entry = GetPixmapCacheEntry(FString("IPManagerDataTest-result"), FPixmap::PIXEL_32_BGRA, 4, 4);
    ASSERT_NE(entry, nullptr);
    FIPMImage* image = new FIPMCommon::Image(entry);
    entry->Unlock(); // the image holds its own lock
    // A second reference, so that after Reset's single release one is left and the pixmap can
    // still be read.
    image->AddRef();
    IPManagerData record;
    record.m_pResultImage = image;
    record.Reset();
    EXPECT_EQ(record.m_pResultImage, nullptr);
    EXPECT_EQ(image->GetPixmap()->m_iColumns, 4); // still alive: one reference left
    // Drops the last reference, which the test owns.
    image->Release();
}

// CopyRequestFrom copies the request's settings, but the copy keeps its own property trees rather
// than taking the source's.
TEST(IPManagerDataTest, ACopiedRequestKeepsItsOwnTreesAndResult)
{
    IPManagerData source;
    source.SetURL(FString("disk://C/a.kvr"));
    source.m_dSharpness = 0.7;
    source.m_iFileType = 2;
    IPManagerData copy;
    // Kept so the test can check the copy still points to its own image tree after the copy.
    FPropTree* ownProps = copy.m_pImageProps;
    copy.CopyRequestFrom(source);
    EXPECT_EQ(Utf8FromWide(copy.m_sURL), "disk://C/a.kvr");
    EXPECT_EQ(copy.m_dSharpness, 0.7);
    EXPECT_EQ(copy.m_iFileType, 2);
    EXPECT_EQ(copy.m_pImageProps, ownProps);
    EXPECT_NE(copy.m_pExtraProps, source.m_pExtraProps);
}

TEST(IPManagerDataTest, VersionTextsAndOutputPixelTypes)
{
    char text[32];
    EXPECT_EQ(FormatVersionString(FVersionNumber{}, text, sizeof text), 12);
    EXPECT_STREQ(text, " 1.0.0.0000");
    EXPECT_EQ(FormatVersionString(FVersionNumber{4, 12, 3, 57}), 13);
    char small[5];
    FormatVersionString(FVersionNumber{}, small, sizeof small);
    EXPECT_STREQ(small, " 1.0");

    // Two format values with no known meaning, 0 and 4, map to pixel type 0.
    const int32_t formats[] = {kDisplay, kRGB24, kRGB48, 0, 4};
    const int32_t types[] = {13, 7, 15, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(PixelTypeOfOutputFormat(formats[i]), types[i]);
}

// FailWithCaughtException is called inside a catch-all handler and sorts the exception being
// handled. A file write error becomes kIPErrorFileIO and is reported under its FExceptionFileIO
// family name. Any other FException becomes kIPErrorException and carries its description and
// message. Anything else gives only a generic text. Each text starts with the prefix passed in.
TEST(IPManagerDataTest, ACaughtExceptionFailsTheRequestWithItsCause)
{
    const struct {
        std::function<void()> raise;
        int32_t error;
        const char* text;
    } cases[] = {
        {[] { throw FExceptionFileWrite("The finished file could not be put in place."); }, kIPErrorFileIO,
         "Saver: caught FExceptionFileIO(File write failed, The finished file could not be put in place.)!"},
        {[] { throw FExceptionPixmap("no room"); }, kIPErrorException,
         "Saver: caught FException(Pixmap exception, no room)!"},
        {[] { throw std::runtime_error("other"); }, kIPErrorException, "Saver: caught exception!"},
    };
    for (const auto& c : cases) {
        IPRequestResult result;
        try {
            c.raise();
        } catch (...) {
            result.FailWithCaughtException("Saver");
        }
        EXPECT_EQ(result.m_eStatus, kIPStatusError) << c.text;
        EXPECT_EQ(result.m_eError, c.error) << c.text;
        EXPECT_EQ(Utf8FromWide(result.m_sErrorText), c.text);
    }
}

// A failure that brings no text of its own gets its code's text, whether the
// manager fails the record itself or takes an engine's or loader's outcome;
// a text that came stays.
TEST(IPManagerDataTest, EveryErrorCodeCarriesItsText)
{
    // Treats the error codes from kIPErrorBusy to kIPErrorException as one unbroken run of
    // integers.
    for (int32_t code = kIPErrorBusy; code <= kIPErrorException; ++code) {
        SCOPED_TRACE(code);
        EXPECT_STRNE(IPErrorCodeText(code), "");
        IPRequestResult failed;
        failed.Fail(code);
        EXPECT_EQ(Utf8FromWide(failed.m_sErrorText), IPErrorCodeText(code));

        // An outcome with a code but no text, as an engine or loader may report it. Both texts are
        // cleared so that any text found afterwards must come from the code.
        IPRequestResult ended;
        ended.Fail(code);
        IPRequestResult taken;
        taken.m_sErrorText = FString();
        ended.m_sErrorText = FString();
        // Offers the progress, status, error, cancel and text members that TakeOutcome reads from
        // the outcome it is given.
        struct Outcome {
            const IPRequestResult& r;
            double GetProgress() const { return r.m_dProgress; }
            int32_t GetStatus() const { return r.m_eStatus; }
            int32_t GetError() const { return r.m_eError; }
            bool IsCancelled() const { return r.m_bCancel; }
            const FString& m_sErrorText;
        };
        taken.TakeOutcome(Outcome{ended, ended.m_sErrorText});
        EXPECT_EQ(Utf8FromWide(taken.m_sErrorText), IPErrorCodeText(code));
    }
    IPRequestResult told;
    // A text given with the failure replaces the code's own text.
    told.Fail(kIPErrorFileIO, "the disk is full");
    EXPECT_EQ(Utf8FromWide(told.m_sErrorText), "the disk is full");
    // A code outside the known range still gets a non-empty text.
    EXPECT_STRNE(IPErrorCodeText(77), "");
}
