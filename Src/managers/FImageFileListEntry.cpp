/*
 * Gives one browsed image file its name, kind flags and display texts. The URL is split first
 * (priParseURL), because the TIFF and JPEG flags it sets decide how priSetAttributes reads the
 * file's attribute flags. FormatProperties then turns a property tree into texts through the free
 * Format helpers; the tree comes from a properties request that GetProps polls with Idle until it
 * is no longer pending, or it is handed to SetProps. MarkImage and SetLocked write back to the
 * file, and each changes the entry's flag only when the write succeeds.
 */
#include "managers/FImageFileListEntry.h"

#include "fileio/RawPropertyKeys.h"
#include "foundation/FArray.h"
#include "foundation/FAssert.h"
#include "foundation/FCLocale.h"
#include "foundation/FColorAdjust.h"
#include "foundation/FIFile.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPropTree.h"
#include "foundation/FTimeConversion.h"
#include "foundation/FUnicode.h"
#include "managers/FIPManager.h"
#include "managers/IPManagerData.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

// TextOf returns this for an absent key, and the Format helpers compare against it to tell a
// missing value from a stored one.
const FString kMissing(" ");

// Largest magnitude a shown number may have: its whole part must fit an int.
constexpr double kLargestShownValue = 1e9;

// Case is ignored, so ".JPG" matches ".jpg"; the word is only ever compared whole, never as a
// prefix.
bool MatchesOneOf(const FString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (WideCompareNoCase(text.GetText(), word) == 0)
            return true;
    return false;
}

std::string Narrow(const FString& text)
{
    // A text that fails to convert becomes empty, and sscanf then reads nothing, so ReadFloat
    // gives false.
    return Utf16ToUtf8(text.View()).value_or(std::string());
}

// The leading single-precision number of the text (scanf "%f"), read in the
// "C" locale; false when the text does not start with one.
bool ReadFloat(const FString& text, float& value)
{
    const std::string narrow = Narrow(text);
    // Keeps a period as the decimal point, so "0.5" is read whole even where the user's locale
    // uses a comma.
    FScopedCLocale locale;
    return std::sscanf(narrow.c_str(), "%f", &value) == 1;
}

FString Formatted(const char* format, double value)
{
    FString text;
    text.Format(format, value);
    return text;
}

FString FormattedInt(const char* format, int value)
{
    FString text;
    text.Format(format, value);
    return text;
}

// Half away from zero.
int RoundToInt(double value)
{
    // 2.5 gives int(3.0) = 3, -2.5 gives int(-3.0) = -3, and 2.4 gives 2.
    return int(value < 0 ? value - 0.5 : value + 0.5);
}

const FString& TextOf(const FPropTree& tree, const char* key, bool* found = nullptr)
{
    // The reference points into the tree, or at kMissing, so it is valid only while the tree
    // lives; found reports whether the key was present.
    return *tree.GetValue(FString(key), &kMissing, found);
}

const FString* FoundText(const FPropTree& tree, const char* key)
{
    // With no fallback the result is null for an absent key, which is the case the callers test.
    return tree.GetValue(FString(key), nullptr);
}

// A resolution the file records as its stored frames' pixel size
// ("<columns>x<rows>") is given as the picture is shown: turned a quarter, its
// sides swap. Any other text (a quality name) is kept as it is.
FString ResolutionAsShown(const FString& resolution, int rotation)
{
    // Only 90 and 270 swap the sides; 0, 180 and any other value keep the text.
    if (rotation != 90 && rotation != 270)
        return resolution;
    const std::u16string text(resolution.View());
    const std::size_t cross = text.find(u'x');
    const auto isNumber = [](std::u16string_view part) {
        if (part.empty())
            return false;
        for (const char16_t c : part)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    };
    // Both sides must be non-empty runs of digits: "x2000", "3000x" and "3000x20a" are kept as
    // they are.
    if (cross == std::u16string::npos || !isNumber(std::u16string_view(text).substr(0, cross)) ||
        !isNumber(std::u16string_view(text).substr(cross + 1)))
        return resolution;
    // For example, "3000x2000" at rotation 90 becomes "2000x3000".
    return FString(text.substr(cross + 1) + u'x' + text.substr(0, cross));
}

} // namespace

bool IsRawFileExtension(const FString& extension)
{
    return MatchesOneOf(extension, {".kvr", "kvr"});
}

bool IsTiffFileExtension(const FString& extension)
{
    return MatchesOneOf(extension, {".tif", ".tiff", "tif", "tiff"});
}

bool IsJpegFileExtension(const FString& extension)
{
    return MatchesOneOf(extension, {".jpg", ".jpeg", "jpg", "jpeg"});
}

FString FormatShutterSpeed(const FString& shutterDescription, const FString* shutterSeconds)
{
    // A description already written as a fraction, such as "1/250", is shown unchanged.
    if (shutterDescription.Find(FString("/")) != nullptr)
        return shutterDescription;
    float seconds = 0;
    if (!shutterSeconds || !ReadFloat(*shutterSeconds, seconds))
        return shutterDescription;
    const double v = seconds;
    // No exposure lasts zero or negative time, and none too short or too long
    // to be shown as a whole number of seconds or of fractions.
    if (!std::isfinite(v) || v <= 0 || v > kLargestShownValue || 1.0 / v > kLargestShownValue)
        return shutterDescription;
    if (std::fabs(v - 30.1234) < 0.0001)
        return FString("BULB");
    // 0.5 gives "0.5" and 2 gives "2.0"; below 0.28 the value is shown as a fraction, so 0.004
    // gives 1/250 and 0.25 gives 1/4; from 4 up it is whole seconds, so 8 gives "8".
    if (v >= 0.28 && v < 4)
        return Formatted("%.1f", v);
    if (v < 1)
        return FormattedInt("1/%d", RoundToInt(1.0 / v));
    return FormattedInt("%d", RoundToInt(v));
}

FString FormatExposureCompensation(const FString& exposure)
{
    float value = 0;
    if (!ReadFloat(exposure, value) || !std::isfinite(value) || std::fabs(value) > kLargestShownValue)
        return exposure;
    // Zero is shown as "0" rather than "+0.0".
    if (value == 0)
        return FString("0");
    // The nearest sixth of a stop.
    const int sixths = int((double(value) + 10) * 6 + 0.5);
    const float rounded = float(sixths / 6.0 - 10);
    return Formatted("%+0.1f", rounded);
}

FString FormatFocalLength(const FString* focalLength, const FString* lensRange)
{
    if (!focalLength)
        return kMissing;
    if (*focalLength == kMissing)
        return *focalLength;
    FString text = *focalLength;
    // A range equal to the focal length itself adds nothing, so only " mm" is appended.
    if (lensRange && *lensRange != *focalLength) {
        FString range = *lensRange;
        int shortest = 0, longest = 0;
        const std::string narrow = Narrow(*lensRange);
        // For example, "30" with "18 to 50" gives "30 mm (18-50)"; a range that does not parse as
        // two integers is appended as stored.
        if (std::sscanf(narrow.c_str(), "%d to %d", &shortest, &longest) == 2) {
            range.Empty();
            range.Format("%d-%d", shortest, longest);
        }
        text += " mm (";
        text += range;
        text += ")";
        return text;
    }
    text += " mm";
    return text;
}

FString FormatCameraName(const FString& maker, const FString& model)
{
    // Both missing gives the single-space marker, not "  ".
    if (maker == kMissing && model == kMissing)
        return kMissing;
    const size_t makerLength = size_t(maker.GetLength());
    // A model that already begins with the maker's text is shown alone: maker "A", model "A 10"
    // gives "A 10". A maker longer than the model never matches.
    if (model.View().substr(0, makerLength) == maker.View())
        return model;
    if (maker != kMissing) {
        FString name = maker;
        name += " ";
        name += model;
        return name;
    }
    // With the maker missing, the model is shown alone (" " when it is missing too).
    return model;
}

FString FormatSettingMode(const FString* settingMode)
{
    if (!settingMode)
        return kMissing;
    if (*settingMode == "Auto Setting Mode")
        return FString("Auto");
    if (*settingMode == "Default Setting Mode" || *settingMode == "KVR Setting Mode")
        return FString("Default");
    if (*settingMode == "Custom Setting Mode")
        return FString("Custom");
    // Any other stored mode name is shown as stored.
    return *settingMode;
}

FImageFileListEntry::FImageFileListEntry() = default;

bool FImageFileListEntry::SetURL(const FString& url)
{
    m_sURL = url;
    // The result is priParseURL's: true only for a URL that yields no file name.
    return priParseURL();
}

bool FImageFileListEntry::priParseURL()
{
    if (m_sURL.GetLength() == 0) {
        m_sFileName.Empty();
        return true;
    }
    // A URL whose first seven characters are "camera:", in any case, is marked as the camera
    // scheme.
    m_bCameraScheme = m_sURL.View().size() >= 7 &&
                      FString(std::u16string_view(m_sURL.View().substr(0, 7))).CompareNoCase("camera:") == 0;
    FArray<FString> parts;
    SplitURL(m_sURL, parts);
    // The file name is the URL's last part.
    m_sFileName = parts.GetCount() > 0 ? parts[parts.GetCount() - 1] : FString();
    const std::u16string_view name = m_sFileName.View();
    const size_t dot = name.rfind(u'.');
    // The extension is taken without its dot, after the last dot: "a.b.jpg" gives "jpg", and a
    // name with no dot gives an empty extension.
    m_sExtension = dot == std::u16string_view::npos ? FString() : FString(name.substr(dot + 1));
    if (IsTiffFileExtension(m_sExtension))
        m_bTiff = true;
    else if (IsJpegFileExtension(m_sExtension))
        m_bJpeg = true;
    else if (IsRawFileExtension(m_sExtension))
        m_bProcessable = true;
    return m_sFileName.GetLength() == 0;
}

bool FImageFileListEntry::GetProps(FIPManager* manager)
{
    if (!manager || m_sURL.GetLength() == 0)
        return false;
    // Must run before priSetAttributes, which reads the TIFF and JPEG flags set here.
    priParseURL();
    FFileInfo info;
    {
        // The handle's scope ends once the attributes are read, before the manager request starts.
        const FFilePtr file(OpenFileByURL(m_sURL, FIFile::OPEN_READ));
        if (!file)
            return false;
        file->GetInfo(info);
    }
    priSetAttributes(info);

    // The manager holds this local's address, so the loop below must run until the request is no
    // longer pending before the function can return.
    IPManagerData request;
    request.SetURL(m_sURL);
    request.m_eKind = kIPRequestProperties;
    manager->Request(&request);
    while (request.m_Result.IsPending())
        manager->Idle();
    if (request.m_Result.m_eStatus == kIPStatusError) {
        DebugPrintf("FImageFileListEntry::GetProps: IPManager returned %d (%s)\n", request.m_Result.m_eError,
                    Narrow(request.m_Result.m_sErrorText).c_str());
    }
    // With no property list, the function returns false and the entry is not marked as read.
    if (!request.m_pImageProps)
        return false;
    // Whatever a failed request left in the list is not the file's.
    if (request.m_Result.m_eStatus != kIPStatusDone)
        request.m_pImageProps->Clear();
    FormatProperties(*request.m_pImageProps);
    m_bPropertiesRead = true;
    return true;
}

void FImageFileListEntry::priSetAttributes(const FFileInfo& info)
{
    m_bLocked = (info.m_iFlags & FILEINFO_READONLY) != 0;
    // For TIFF and JPEG files this flag is false; for camera URLs it follows the hidden flag; for
    // all other files it is true. SetLocked writes it back as the hidden flag.
    if (m_bTiff || m_bJpeg)
        m_bSecondAttribute = false;
    else if (m_bCameraScheme)
        m_bSecondAttribute = (info.m_iFlags & FILEINFO_HIDDEN) != 0;
    else
        m_bSecondAttribute = true;
}

void FImageFileListEntry::SetProps(const FFileInfo& info, const FPropTree& properties)
{
    // Same order as GetProps: the URL first, because the attributes depend on its kind flags.
    priParseURL();
    priSetAttributes(info);
    FormatProperties(properties);
    m_bPropertiesRead = true;
}

void FImageFileListEntry::FormatProperties(const FPropTree& props)
{
    bool found = false;
    m_bMarked = props.GetBool(FString("MARKBITS"), false);
    // Replaces the flag priParseURL set from a raw extension; it must come before the adjustment
    // loop, which picks its defaults from it.
    m_bProcessable = props.GetBool(FString("PROCESSABLE"), false);
    m_iRotation = props.GetInt(FString("ROTATION"), 0);
    m_iWidth = props.GetInt(FString("COLS"), 0);
    m_iHeight = props.GetInt(FString("ROWS"), 0);

    const int time = props.GetInt(FString("TIME"), 0, &found);
    // With no TIME key, the capture time is 0 and both of its texts are " ".
    m_iCaptureTime = found ? time : 0;
    m_sTime = found ? UnixTimeToTimeString(uint32_t(time)) : kMissing;
    m_sDate = found ? UnixTimeToDateString(uint32_t(time)) : kMissing;

    m_sAperture = TextOf(props, "AP_DESC");
    m_sShutter = FormatShutterSpeed(TextOf(props, "SH_DESC"), FoundText(props, "SHUTTER"));
    m_sIso = TextOf(props, "ISO");
    // Uses the rotation read above, so "ROTATION" must be read first.
    m_sResolution = ResolutionAsShown(TextOf(props, "RESOLUTION"), m_iRotation);
    m_sCameraName = FormatCameraName(TextOf(props, "CAMMANUF"), TextOf(props, "CAMMODEL"));
    m_sUniqueID = TextOf(props, kRpUniqueID);
    m_sExposureComp = FormatExposureCompensation(TextOf(props, "EXPNET"));
    m_sProgramMode = TextOf(props, "PMODE");
    m_sMeteringMode = TextOf(props, "AEMODE");
    m_sAFMode = TextOf(props, "AFMODE");
    m_sFocalLength = FormatFocalLength(FoundText(props, "FLENGTH"), FoundText(props, "LENSFRANGE"));
    m_sWBDesc = TextOf(props, "WB_DESC");
    m_sWBDescOrig = TextOf(props, "WB_DESC_ORIG");
    m_sCMDesc = TextOf(props, "CM_DESC");
    m_sFirmware = TextOf(props, "FIRMVERS");
    m_sDriveMode = TextOf(props, "DRIVE");
    m_sFlash = TextOf(props, "FLASH");
    m_sSerialNumber = TextOf(props, "CAMSERIAL");
    // TextOf substitutes only for an absent key, so an empty stored serial number is also turned
    // into " " here.
    if (m_sSerialNumber.GetLength() == 0)
        m_sSerialNumber = kMissing;

    for (const IPAdjustment& adjustment : kIPAdjustments) {
        // A processable file without the key gets the neutral value (0, or 0.5 for the noise
        // strengths); any other file gets kAdjustmentNotStored.
        const double unset = m_bProcessable ? adjustment.neutral : kAdjustmentNotStored;
        m_dAdjustments[adjustment.id] = props.GetDouble(FString(adjustment.key), unset);
    }

    if (const FString* colorAdjust = FoundText(props, kRpColorAdjust))
        ParseColorAdjust(m_ColorAdjust, colorAdjust->GetText());
    else
        m_ColorAdjust = FDoubleTriple(m_bProcessable ? 1.0 : kAdjustmentNotStored);

    m_sSettingMode = FormatSettingMode(FoundText(props, kRpSettingMode));
    // -1 stands for a colour space the file does not record.
    m_iColorSpace = props.GetInt(FString(kRpColorSpace), -1);
    m_sSoftware = TextOf(props, kRpSoftware);
    m_sQuality = TextOf(props, kRpQuality);

    const int exifTime = props.GetInt(FString("EXIF_DATETIME"), 0, &found);
    m_sExifTime = found ? UnixTimeToTimeString(uint32_t(exifTime)) : kMissing;
    m_sExifDate = found ? UnixTimeToDateString(uint32_t(exifTime)) : kMissing;
}

bool FImageFileListEntry::MarkImage(FIPManager* manager, bool mark)
{
    if (m_sURL.GetLength() == 0 || !manager)
        return false;
    // Only a lock this entry knows of is lifted for the write (and set again);
    // a file locked behind its back stays locked and the write fails.
    const bool wasLocked = m_bLocked;
    if (wasLocked)
        SetLocked(false);

    IPManagerData request;
    request.SetURL(m_sURL);
    request.m_eKind = kIPRequestModifyProperties;
    request.m_pImageProps->AddPair("MARKBITS", mark ? "1" : "0");
    manager->Request(&request);
    // A queued request must not outlive its record.
    while (request.m_Result.IsPending())
        manager->Idle();
    bool done = false;
    if (request.m_Result.m_eStatus == kIPStatusError) {
        DebugPrintf("FImageFileListEntry::MarkImage: IPManager returned %d (%s)\n", request.m_Result.m_eError,
                    Narrow(request.m_Result.m_sErrorText).c_str());
    } else if (request.m_Result.m_eStatus == kIPStatusDone) {
        done = true;
        // Only a completed request changes the flag; an error or any other final status leaves it
        // and returns false.
        m_bMarked = mark;
    }
    // The lock is restored whether or not the write succeeded.
    if (wasLocked)
        SetLocked(true);
    return done;
}

bool FImageFileListEntry::SetLocked(bool lock)
{
    if (m_sURL.GetLength() == 0)
        return false;
    FFileInfo info;
    // The hidden bit is rewritten from m_bSecondAttribute, so changing the lock keeps it: locking
    // with that flag set writes READONLY | HIDDEN.
    info.m_iFlags = (lock ? FILEINFO_READONLY : 0) | (m_bSecondAttribute ? FILEINFO_HIDDEN : 0);
    if (!SetFileInfoByURL(m_sURL, info))
        return false;
    // The flag changes only after the attributes were written.
    m_bLocked = lock;
    return true;
}
