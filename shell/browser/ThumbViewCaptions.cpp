/*
 * Builds the texts the thumbnail view shows from the values they describe, taking each word from
 * the text table through TextOf and falling back to built-in text where the table gives none.
 * ShootingTextsOf copies a file's record into ShootingTexts, and LoadShootingWords reads the
 * view's own words. ShootingLine then joins the two into one line separated by blanks.
 * SelectionSizeText, FilterCaption and FindStillPosition each stand alone.
 */
#include "shell/browser/ThumbViewCaptions.h"

#include "shell/facade/CTLM_Exif.h"
#include "shell/facade/ShootingNames.h"
#include "toolkit/controls/TextTable.h"
#include "toolkit/records/FileOperations.h"
#include "toolkit/records/ValueText.h"

#include <string_view>

namespace {

// The table's text of an id; fallback when the table lacks it.
std::u16string TextOf(int id, std::u16string fallback = {})
{
    CFont* font = nullptr;
    COLORREF colour = 0;
    // The table writes its text into fallback when it has the id. Otherwise fallback comes back as
    // it was given.
    GetTextTableString(id, fallback, font, colour);
    return fallback;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    // Only the ASCII letters A to Z are folded, so "bulb" matches "BULB" while other characters
    // must match exactly.
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A record's text for a value the file does not carry.
bool IsMissing(const std::u16string& value)
{
    return value.empty() || value == u" ";
}

// The table's word for a value of a fixed list (compared ignoring case): the
// value itself when the table lacks the word, " " for a value not listed.
template <class Name, std::size_t N>
std::u16string WordFor(const std::u16string& value, const Name (&names)[N])
{
    const Name* name = FindShootingName(value, names);
    return name ? TextOf(name->textId, value) : u" ";
}

std::u16string Plain(const FString& text)
{
    return std::u16string(text.View());
}

} // namespace

ShootingTexts ShootingTextsOf(const std::u16string& fileName, const CTLM_Exif& exif)
{
    ShootingTexts t;
    t.fileName = fileName;
    t.date = Plain(exif.GetDate());
    t.time = Plain(exif.GetTime());
    t.aperture = Plain(exif.GetAperture());
    t.shutter = Plain(exif.GetShutter());
    t.iso = Plain(exif.GetIso());
    t.programMode = Plain(exif.GetProgramMode());
    t.whiteBalance = Plain(exif.GetWBDesc());
    t.focalLength = Plain(exif.GetFocalLength());
    return t;
}

ShootingWords LoadShootingWords()
{
    return {TextOf(kApertureTextId), TextOf(kShutterUnitTextId), TextOf(kBulbTextId)};
}

std::u16string ShootingLine(const ShootingTexts& t, const ShootingWords& words)
{
    std::u16string line = t.fileName + u" " + t.date + u" " + t.time + u" ";
    // A missing value is kept as it is, so the field keeps its place without a bare prefix. A
    // value such as "5.6" gets the view's aperture prefix in front.
    line += IsMissing(t.aperture) ? t.aperture : words.aperturePrefix + t.aperture;
    line += u" ";
    // A bulb exposure shows the view's word in place of a speed, in any letter case.
    if (EqualsIgnoringCase(t.shutter, u"BULB")) {
        line += words.bulbWord;
    } else {
        line += IsMissing(t.shutter) ? t.shutter : t.shutter + words.shutterSuffix;
    }
    line += u" ";
    // Example: an iso of "200" becomes "ISO200", with no blank in between.
    line += IsMissing(t.iso) ? t.iso : u"ISO" + t.iso;
    line += u" ";
    // An unlisted mode or balance comes out as " ", so the fields after it keep their places.
    line += WordFor(t.programMode, kProgramModeNames) + u" ";
    line += WordFor(t.whiteBalance, kWhiteBalanceNames) + u" ";
    line += t.focalLength;
    return line;
}

std::u16string SelectionSizeText(int count, std::uint64_t totalBytes)
{
    if (count <= 0)
        return {};
    // Text 1024 is the format for one file and 1025 for several. An empty result from the format
    // falls back to the bare number.
    std::u16string countText = FormatIntegerValue(TextOf(count == 1 ? 1024 : 1025), count);
    if (countText.empty())
        countText = FormatIntegerValue(u"%d", count);
    // Example: 3,145,728 bytes are 3.0 megabytes, which the fallback format shows as " 3.0".
    const double megabytes = static_cast<double>(totalBytes) / 1024.0 / 1024.0;
    std::u16string sizeText = FormatRealValue(TextOf(1026), megabytes);
    if (sizeText.empty())
        sizeText = FormatRealValue(u" %.1f", megabytes);
    return countText + sizeText;
}

std::u16string FilterCaption(int stateFilter, int formatFilter)
{
    constexpr int kFormatAlone[] = {1008, 1009, 1010, 1011, 1053};
    constexpr int kStateWords[] = {1012, 1013, 1014, 1015};
    constexpr int kFormatAfterState[] = {1016, 1017, 1018, 1019, 1054};
    // Format filters 0 to 4 index both format tables, and any other value adds no format word. A
    // state outside 0 to 4 leaves text 1007 alone.
    const bool formatKnown = formatFilter >= 0 && formatFilter <= 4;
    std::u16string caption = TextOf(1007);
    if (stateFilter == 0) {
        if (formatKnown)
            caption += TextOf(kFormatAlone[formatFilter]);
    } else if (stateFilter >= 1 && stateFilter <= 4) {
        caption += TextOf(kStateWords[stateFilter - 1]);
        if (formatKnown)
            caption += TextOf(kFormatAfterState[formatFilter]);
    }
    return caption;
}

StillPosition FindStillPosition(const FArray<FString>& stills, const FString& shownFolder, const FString& path)
{
    StillPosition result;
    // A file outside the shown folder keeps the defaults: position 0 of 1, with no neighbours.
    if (GetParentPath(path) != shownFolder)
        return result;
    for (int i = 0; i < stills.GetCount(); ++i) {
        if (stills[i] != path)
            continue;
        result.position = i;
        result.count = stills.GetCount();
        // The last still gets no next and the first gets no previous, so those stay empty.
        if (i + 1 < stills.GetCount())
            result.next = stills[i + 1];
        if (i > 0)
            result.previous = stills[i - 1];
        return result;
    }
    return result;
}
