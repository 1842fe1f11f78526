/*
 * Builds the one-line shooting summary for a review window. Each part is followed by a space and
 * skipped when not recorded. The parts are the file name, date, time, labelled aperture, shutter
 * with its unit, ISO, named program mode, focal length, resolution and named white balance. The
 * file size in megabytes ends the line.
 */
#include "review/frame/ReviewInfoLine.h"

#include "shell/facade/ShootingNames.h"

#include <cstdio>

namespace {

// The text of the name the value equals (case ignored); empty when none.
template <class Name, std::size_t N>
std::u16string Named(const std::u16string& value, const Name (&names)[N], const ReviewTextLookup& text)
{
    const Name* name = FindShootingName(value, names);
    return name ? text(name->textId) : std::u16string();
}

std::u16string Of(const FString& value)
{
    return std::u16string(value.View());
}
bool Recorded(const std::u16string& value)
{
    // A lone space counts as unrecorded, just like an empty string.
    return !value.empty() && value != u" ";
}

} // namespace

std::u16string ReviewInfoLine(const std::u16string& fileName, const CTLM_Exif& exif, std::uint64_t fileSize,
                              const ReviewTextLookup& text)
{
    std::u16string line;
    const auto add = [&line](const std::u16string& part) {
        if (Recorded(part))
            line += part + u" ";
    };
    add(fileName);
    add(Of(exif.GetDate()));
    add(Of(exif.GetTime()));
    if (const std::u16string aperture = Of(exif.GetAperture()); Recorded(aperture)) {
        // The label is added only when the raw value is recorded, so a missing aperture leaves no
        // bare label.
        add(text(kApertureTextId) + aperture);
    }
    if (const std::u16string shutter = Of(exif.GetShutter()); Recorded(shutter)) {
        add(shutter + text(kShutterUnitTextId));
    }
    if (const std::u16string iso = Of(exif.GetIso()); Recorded(iso))
        add(u"ISO" + iso);
    add(Named(Of(exif.GetProgramMode()), kProgramModeNames, text));
    add(Of(exif.GetFocalLength()));
    add(Of(exif.GetResolution()));
    add(Named(Of(exif.GetWBDesc()), kWhiteBalanceNames, text));
    char size[48];
    // For example, 5,242,880 bytes prints as 5.00MB. The size closes the line with no trailing
    // space.
    std::snprintf(size, sizeof size, "%.2fMB", static_cast<double>(fileSize) / 1024.0 / 1024.0);
    for (const char* c = size; *c; ++c)
        line += static_cast<char16_t>(*c);
    return line;
}
