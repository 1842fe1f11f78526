/*
 * Fills, resets and copies the request record that callers and image managers share, and turns
 * every failure into an error status, a code and a readable text. The Fail overloads all end in
 * Fail(error), which sets the status and lets CompleteErrorText give the code's own text from
 * IPErrorCodeText when no text came with the failure. IPManagerData owns its two property trees
 * and one reference to the result image: Reset renews the trees and drops the image, while
 * CopyRequestFrom copies only request fields, so a copy never shares them. Both reset and copy
 * walk the adjustment fields through the kIPAdjustments table of member pointers.
 */
#include "managers/IPManagerData.h"

#include "engine/colour/ColorSpaces.h"
#include "foundation/FException.h"
#include "foundation/FPropTree.h"
#include "foundation/FWideText.h"
#include "managers/FIPMImage.h"
#include "managers/IPAdjustments.h"

#include <cstdio>

namespace {

// A new empty tree of the old one's name, or null when there was none.
void RenewTree(FPropTree*& tree, const char* name)
{
    // Only a tree that exists is renewed; a null pointer stays null.
    if (!tree)
        return;
    delete tree;
    tree = nullptr;
    tree = new FPropTree(nullptr, name);
}

} // namespace

int FormatVersionString(const FVersionNumber& version, char* buffer, size_t bufferSize)
{
    // Four ints need at most 48 characters with the leading space and the dots, so 64 holds any
    // version uncut.
    char text[64];
    const int length = std::snprintf(text, sizeof text, " %d.%d.%d.%04d", version.major, version.minor, version.build,
                                     version.revision);
    if (buffer && bufferSize > 0)
        std::snprintf(buffer, bufferSize, "%s", text);
    return length + 1;
}

int32_t PixelTypeOfOutputFormat(int32_t format)
{
    switch (format) {
    case kDisplay:
        return 13;
    case kRGB24:
        return 7;
    case kRGB48:
        return 15;
    default:
        return 0;
    }
}

bool IsOutputColorSpace(int32_t colorSpace)
{
    switch (colorSpace) {
    case kColorSpaceSRGB:
    case kColorSpaceAdobeRGB:
    case kColorSpaceAppleRGB:
    case kColorSpaceColorMatchRGB:
    case kColorSpaceProPhoto:
        return true;
    default:
        return false;
    }
}

void IPRequestResult::Clear()
{
    // Progress 0 here; IPManagerData puts -1 (unknown) over it after each Clear.
    m_dProgress = 0.0;
    m_eStatus = kIPStatusNew;
    m_eError = kIPErrorNone;
    m_sErrorText.Empty();
    m_bCancel = false;
    m_bPixelsDamaged = false;
}

void IPRequestResult::Fail(int32_t error, const char* text)
{
    // The narrow text is widened with WideFromSystemText and stored by the FString overload.
    Fail(error, WideFromSystemText(text));
}

void IPRequestResult::Fail(int32_t error, const FString& text)
{
    // The text is stored before Fail(error) runs, so CompleteErrorText finds it and keeps it; an
    // empty text is replaced by the code's text.
    m_sErrorText = text;
    Fail(error);
}

void IPRequestResult::Fail(int32_t error)
{
    m_eStatus = kIPStatusError;
    m_eError = error;
    CompleteErrorText();
}

void IPRequestResult::CompleteErrorText()
{
    // kIPErrorNone never gets a text, and a text set earlier is never overwritten.
    if (m_eError != kIPErrorNone && m_sErrorText.GetLength() == 0)
        m_sErrorText = WideFromSystemText(IPErrorCodeText(m_eError));
}

const char* IPErrorCodeText(int32_t error)
{
    switch (error) {
    case kIPErrorNone:
        return "";
    case kIPErrorBusy:
        return "The manager is busy with another request.";
    case kIPErrorBadParameter:
        return "The request has a bad parameter.";
    case kIPErrorNotInFile:
        return "The file lacks the picture or camera data the request needs.";
    case kIPErrorUnsupportedRequest:
        return "The manager does not handle this kind of request.";
    case kIPErrorFileIO:
        return "The file could not be read or written.";
    case kIPErrorFileNotFound:
        return "The file was not found.";
    case kIPErrorJPEG:
        return "The picture could not be decoded.";
    case kIPErrorModifyFailed:
        return "The file's properties could not be written.";
    case kIPErrorProfileMissing:
        return "No colour profile for the colour space.";
    case kIPErrorNoPreview:
        return "The file holds no preview picture.";
    case kIPErrorOutOfMemory:
        return "Out of memory.";
    case kIPErrorException:
        return "The request failed.";
    // A code not listed here still gets a text, so no failure is left without one.
    default:
        return "The request failed with an unknown error.";
    }
}

void IPRequestResult::FailWithCaughtException(const char* where)
{
    const auto fail = [&](int32_t error, const char* kind, const FException& e) {
        Fail(error, FNarrowString("%s: caught %s(%s, %s)!", where, kind, e.GetDescription(), e.GetMessage()).GetText());
    };
    try {
        // Must be called while an exception is being handled: the bare rethrow raises it again so
        // the handlers below sort it by type, the first matching one winning.
        throw;
    } catch (const FExceptionFileIO& e) {
        fail(kIPErrorFileIO, "FExceptionFileIO", e);
    } catch (const FException& e) {
        fail(kIPErrorException, "FException", e);
    } catch (...) {
        // Anything outside the FException handlers has no description or message to report, so
        // only where is told.
        Fail(kIPErrorException, FNarrowString("%s: caught exception!", where).GetText());
    }
}

IPManagerData::IPManagerData()
    : m_pImageProps(new FPropTree(nullptr, "ImageProps")), m_pExtraProps(new FPropTree(nullptr, "IPManagerData"))
{
    // Progress starts at -1 (unknown), the same as after Reset, so a new record and a reset one
    // look alike.
    m_Result.m_dProgress = -1.0;
}

IPManagerData::~IPManagerData()
{
    delete m_pImageProps;
    delete m_pExtraProps;
    if (m_pResultImage)
        m_pResultImage->Release();
}

void IPManagerData::Reset()
{
    // Plain fields first; the trees and the result image follow because priResetRequestFields
    // leaves them alone.
    priResetRequestFields();
    RenewTree(m_pImageProps, "ImageProps");
    RenewTree(m_pExtraProps, "IPManagerData");
    if (FIPMImage* image = m_pResultImage) {
        // The pointer is cleared before Release, so the record never points at a released image,
        // even while Release runs.
        m_pResultImage = nullptr;
        image->Release();
    }
    m_pHandlingManager = nullptr;
}

void IPManagerData::priResetRequestFields()
{
    m_sURL.Empty();
    m_eKind = kIPRequestNone;
    m_Result.Clear();
    m_Result.m_dProgress = -1.0;
    m_OutputSize = FIntSize();
    m_Crop = FIntRect();
    m_eOutputFormat = kOutputFormatNone;
    // Each kIPAdjustments entry names its request member by member pointer together with its
    // neutral value, so a new adjustment added to the table is reset here without a new line.
    for (const IPAdjustment& adjustment : kIPAdjustments)
        this->*adjustment.request = adjustment.neutral;
    m_ColorAdjust = FDoubleTriple();
    m_iColorSpace = kColorSpaceSRGB;
    m_CustomNeutral = FDoubleTriple(-1.0);
    m_sWBDesc.Empty();
    m_bDumpIntermediates = false;
    m_sOutputPath.Empty();
    m_iFileType = 0;
    m_iQuality = 10;
    m_bAccurateDCT = false;
    m_bAllowNoProfile = true;
    m_sCamfileURL.Empty();
    m_iPipeFlags = 0;
}

void IPManagerData::CopyRequestFrom(const IPManagerData& other)
{
    // A copy onto itself returns at once.
    if (&other == this)
        return;
    m_sURL = other.m_sURL;
    m_eKind = other.m_eKind;
    m_Version = other.m_Version;
    m_sSoftwareName = other.m_sSoftwareName;
    m_iSettingMode = other.m_iSettingMode;
    m_sSettingName = other.m_sSettingName;
    // The whole result is copied, status, error, text and cancel flag included, so a copy of a
    // failed or cancelled record starts out failed or cancelled.
    m_Result = other.m_Result;
    m_OutputSize = other.m_OutputSize;
    m_Crop = other.m_Crop;
    m_eOutputFormat = other.m_eOutputFormat;
    for (const IPAdjustment& adjustment : kIPAdjustments)
        this->*adjustment.request = other.*adjustment.request;
    m_ColorAdjust = other.m_ColorAdjust;
    m_iColorSpace = other.m_iColorSpace;
    m_CustomNeutral = other.m_CustomNeutral;
    m_sWBDesc = other.m_sWBDesc;
    m_bDumpIntermediates = other.m_bDumpIntermediates;
    m_sOutputPath = other.m_sOutputPath;
    m_iFileType = other.m_iFileType;
    m_iQuality = other.m_iQuality;
    m_bAccurateDCT = other.m_bAccurateDCT;
    m_bAllowNoProfile = other.m_bAllowNoProfile;
    m_PickPoint = other.m_PickPoint;
    m_sCamfileURL = other.m_sCamfileURL;
    m_iPipeFlags = other.m_iPipeFlags;
}
