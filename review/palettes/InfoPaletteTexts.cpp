/*
 * Turns one file's shooting information into the texts of the information palette.
 * ReadInfoShootingData copies every field of a CTLM_Exif record into an InfoShootingData.
 * InfoPaletteTexts then maps those fields to display text through the program's text lookup,
 * tables of known names and printf formatting. ShootingValue builds one row of the shooting list.
 * SettingsValues fills the settings grid in three passes, and a later pass may overwrite a cell an
 * earlier one set. Blank handling happens only at display time, so the data keeps the record's
 * texts exactly as read.
 */
#include "review/palettes/InfoPaletteTexts.h"

#include "review/controls/CColorWheel.h"
#include "shell/facade/CTLM_Exif.h"
#include "shell/facade/ShootingNames.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace {

constexpr int kDateRow = 0;
constexpr int kWhiteBalanceRow = 4;
constexpr int kDefaultNameTextId = 3071;
constexpr int kAutoNameTextId = 3072;
constexpr int kCustomNameTextId = 3073;
// Noise-reduction strengths are shown only when the ISO text starts with a number of at least this
// value. Lower values blank the whole row.
constexpr int kNoiseFromIso = 400;
// A strength below this value shows the not-set text instead of a number.
constexpr double kNoiseNotSet = -999.0;

// The value cells of the adjustments, in the order of InfoShootingData::adjustments.
constexpr std::pair<int, int> kAdjustmentCells[] = {{1, 1}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 3}, {4, 1}};
// Adding an adjustment to the facade without adding a cell here stops the build, rather than
// letting the loops index past this table.
static_assert(std::size(kAdjustmentCells) == kInfoAdjustmentCount, "each adjustment has its cell in the list");
constexpr std::pair<int, int> kColorAdjustCell{4, 3};

// Copies up to length bytes and stops early at a NUL. Each byte becomes the code unit of the same
// value, so ASCII text comes out unchanged and bytes 128 to 255 become the matching Latin-1
// characters.
std::u16string Ascii(const char* text, int length)
{
    std::u16string wide;
    for (int i = 0; i < length && text[i]; ++i)
        wide.push_back(static_cast<unsigned char>(text[i]));
    return wide;
}

template <class... Args>
std::u16string Formatted(const char* format, Args... args)
{
    // snprintf returns the length the full text would have had, so a longer result is cut to the
    // 127 characters the buffer holds. A zero or negative return gives an empty string.
    char buffer[128];
    const int length = std::snprintf(buffer, sizeof buffer, format, args...);
    return length > 0 ? Ascii(buffer, std::min<int>(length, sizeof buffer - 1)) : std::u16string();
}

char16_t Lower(char16_t c)
{
    // Only the ASCII letters A to Z are folded, so names containing other letters must match
    // exactly.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

bool IsBlank(const std::u16string& text)
{
    // A single space counts as no value, just like the empty string.
    return text.empty() || text == u" ";
}

std::u16string Text(const FString& text)
{
    return std::u16string(text.View());
}

std::u16string Adjustment(int32_t value)
{
    // Values are stored times 100 and printed with a sign and one decimal: 150 gives "+1.5", -50
    // gives "-0.5" and 0 gives "+0.0".
    return Formatted("%+.1f", static_cast<double>(value) / 100.0);
}

} // namespace

InfoShootingData ReadInfoShootingData(const CTLM_Exif& record)
{
    InfoShootingData data;
    data.date = Text(record.GetDate());
    data.time = Text(record.GetTime());
    data.programMode = Text(record.GetProgramMode());
    data.exposureComp = Text(record.GetExposureComp());
    data.iso = Text(record.GetIso());
    data.wbDesc = Text(record.GetWBDesc());
    data.wbDescOrig = Text(record.GetWBDescOrig());
    data.cmDesc = Text(record.GetCMDesc());
    data.flash = Text(record.GetFlash());
    data.shutter = Text(record.GetShutter());
    data.aperture = Text(record.GetAperture());
    data.meteringMode = Text(record.GetMeteringMode());
    data.afMode = Text(record.GetAFMode());
    data.focalLength = Text(record.GetFocalLength());
    data.resolution = Text(record.GetResolution());
    data.driveMode = Text(record.GetDriveMode());
    data.cameraModel = Text(record.GetCameraModel());
    data.serialNumber = Text(record.GetSerialNumber());
    data.firmware = Text(record.GetFirmware());
    data.uniqueId = Text(record.GetUniqueId());
    data.exifDate = Text(record.GetExifDate());
    data.exifTime = Text(record.GetExifTime());
    data.software = Text(record.GetSoftware());
    data.quality = Text(record.GetQuality());
    data.colorSpace = record.GetColorSpace();
    data.chromaNoise = record.GetChromaNoise();
    data.lumaNoise = record.GetLumaNoise();
    CKVR_FilterData settings;
    // Only when the record has settings are the adjustment, colour and name fields filled.
    // Otherwise they keep their defaults, and FillDevelopmentSettings shows missing without
    // reading them.
    data.hasSettings = record.GetFilterData(&settings);
    if (data.hasSettings) {
        for (std::size_t i = 0; i < kInfoAdjustmentCount; ++i)
            data.adjustments[i] = kKVRPictureAdjustments[i].FieldOf(settings);
        data.cyan = settings.m_nCyan;
        data.magenta = settings.m_nMagenta;
        data.yellow = settings.m_nYellow;
        data.settingsName = Text(settings.m_strName);
    }
    return data;
}

// Skips spaces and tabs, then reads decimal digits; a sign or any other character ends the number.
// So "ISO 800" gives 0, " 1600" gives 1600 and "800/1" gives 800.
int LeadingNumberOf(const std::u16string& text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    int value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        value = value * 10 + (text[at] - u'0');
        // Checking after each digit keeps value * 10 from overflowing int. Once the value reaches
        // 100,000,000, the cap is returned at once, so "123456789" already gives 1,000,000,000.
        if (value >= 100'000'000)
            return 1'000'000'000; // any more digits say "very high"
    }
    return value;
}

InfoPaletteTexts::InfoPaletteTexts(Lookup lookup) : m_lookup(std::move(lookup)) {}

std::u16string InfoPaletteTexts::Text(int textId) const
{
    // Without a lookup every text is empty, the missing-value text included.
    return m_lookup ? m_lookup(textId) : std::u16string();
}

std::u16string InfoPaletteTexts::Verbatim(const std::u16string& text) const
{
    return IsBlank(text) ? Missing() : text;
}

template <std::size_t N>
InfoCell InfoPaletteTexts::Mapped(const std::u16string& text, const std::array<Named, N>& names) const
{
    // Names are tried in array order, and the first case-insensitive match supplies both the text
    // and the icon. No match gives the missing-value text and icon 0.
    for (const Named& named : names) {
        if (EqualIgnoringCase(text, named.name))
            return {Text(named.textId), named.image};
    }
    return {Missing(), 0};
}

std::u16string InfoPaletteTexts::FileFormat(int fileType) const
{
    // Types 1 and 2 both read as TIFF. Any type not listed, negative ones included, gives the
    // missing-value text.
    switch (fileType) {
    case kRawFileType:
        return u"KVR";
    case 0:
        return u"JPEG";
    case 1:
    case 2:
        return u"TIFF";
    case 7:
        return u"AVI";
    default:
        return Missing();
    }
}

std::u16string InfoPaletteTexts::ImageSize(int fileType, int width, int height)
{
    // In 64 bits: no picture size wraps round.
    const double pixels = static_cast<double>(static_cast<int64_t>(width) * static_cast<int64_t>(height));
    // Raw sizes count three values per pixel. For 2640 x 1760 that is 4,646,400 pixels, times 3
    // and divided by 1,000,000, giving "13.9 MP".
    if (fileType == kRawFileType)
        return Formatted("%.1f MP (%d x %d x 3)", pixels * 3 / 1000 / 1000, width, height);
    return Formatted("%.1f MP (%d x %d)", pixels / 1000 / 1000, width, height);
}

std::u16string InfoPaletteTexts::FileSize(std::uint64_t bytes)
{
    // A megabyte here is 1024 x 1024 bytes, so 5,242,880 bytes gives "5.00 MB".
    return Formatted("%.2f MB", static_cast<double>(bytes) / 1024 / 1024);
}

std::u16string InfoPaletteTexts::WhiteBalance(const std::u16string& current, const std::u16string& asShot) const
{
    // Both descriptions are looked up in the shared white-balance names, and a description with no
    // entry counts as id 0.
    const auto idOf = [](const std::u16string& text) {
        const ShootingName* name = FindShootingName(text, kWhiteBalanceNames);
        return name ? name->textId : 0;
    };
    const int now = idOf(current);
    const int taken = idOf(asShot);
    // An unknown current white balance hides the as-shot one as well.
    if (now == 0)
        return Missing();
    // Sunlight is what the camera calls daylight once it was set by hand.
    if (taken == 0 || taken == now || (now == 106 && taken == 107))
        return Text(now);
    // Only when both descriptions are known and differ (apart from the pair above) is the as-shot
    // one added, as "<current> (ex-<as shot>)".
    return Text(now) + u" (ex-" + Text(taken) + u")";
}

InfoCell InfoPaletteTexts::ShootingValue(int row, const InfoShootingData& d) const
{
    // Besides the raw files' colour modes, those only a JPEG picture's maker note records.
    static constexpr std::array<Named, 3> kOtherColorModes{
        {{u"NORMAL", 3076, 0}, {u"SEPIA", 3077, 0}, {u"B&W", 3078, 0}}};
    static constexpr std::array<Named, 3> kFlash{{{u"ON", 3018, 0}, {u"OFF", 3019, 0}, {u"REDEYE", 3020, 0}}};
    // Of the tables in this function, only metering gives its cells an icon (the third field is
    // the image index); the others give icon 0.
    static constexpr std::array<Named, 4> kMetering{
        {{u"8", 3024, 6}, {u"A", 3025, 5}, {u"C", 3026, 4}, {u"S", 3075, 7}}};
    static constexpr std::array<Named, 3> kFocus{{{u"AF-S", 3027, 0}, {u"AF-C", 3028, 0}, {u"MF", 3029, 0}}};
    static constexpr std::array<Named, 5> kDriveModes{
        {{u"SINGLE", 3034, 0}, {u"MULTI", 3035, 0}, {u"2S", 3036, 0}, {u"10S", 3037, 0}, {u"UP", 3038, 0}}};

    // Each case builds column 1 of one row. A row outside 0 to 16 gives an empty cell with no
    // icon.
    switch (row) {
    case kDateRow:
        // The date row needs both the date and the time; if either is blank, only the
        // missing-value text shows.
        return {IsBlank(d.date) || IsBlank(d.time) ? Missing() : d.date + u" " + d.time};
    case 1:
        // Program modes show the infoTextId of the shared table's entry.
        if (const ProgramModeName* program = FindShootingName(d.programMode, kProgramModeNames))
            return {Text(program->infoTextId)};
        return {Missing()};
    case 2:
        return {Verbatim(d.exposureComp)};
    case 3:
        return {Verbatim(d.iso)};
    case kWhiteBalanceRow:
        return {WhiteBalance(d.wbDesc, d.wbDescOrig)};
    case 5:
        // Colour modes from the shared table are tried first, and the JPEG-only names above only
        // when none of them matches.
        if (const ShootingName* mode = FindShootingName(d.cmDesc, kColorModeNames))
            return {Text(mode->textId)};
        return Mapped(d.cmDesc, kOtherColorModes);
    case 6:
        return Mapped(d.flash, kFlash);
    case 7:
        if (EqualIgnoringCase(d.shutter, u"BULB"))
            return {Text(kBulbTextId)};
        // As the aperture: a shutter time the file does not record takes no unit.
        return {IsBlank(d.shutter) ? Missing() : d.shutter + Text(kShutterUnitTextId)};
    case 8:
        // Here the text from the table goes before the value, whereas the shutter unit goes after
        // it.
        return {IsBlank(d.aperture) ? Missing() : Text(kApertureTextId) + d.aperture};
    case 9:
        return Mapped(d.meteringMode, kMetering);
    case 10:
        return Mapped(d.afMode, kFocus);
    case 11:
        return {Verbatim(d.focalLength)};
    case 12:
        if (const ResolutionName* size = FindShootingName(d.resolution, kResolutionNames))
            return {Text(size->textId), size->infoImage};
        return {Missing()};
    case 13:
        return Mapped(d.driveMode, kDriveModes);
    case 14:
        if (IsBlank(d.cameraModel))
            return {Missing()};
        // The serial number is added, after a space, only when the model is known and the serial
        // number is not blank.
        return {IsBlank(d.serialNumber) ? d.cameraModel : d.cameraModel + u" " + d.serialNumber};
    case 15:
        return {Verbatim(d.firmware)};
    case 16:
        return {Verbatim(d.uniqueId)};
    default:
        return {};
    }
}

InfoSettingsGrid InfoPaletteTexts::SettingsValues(const InfoShootingData& data, int fileType) const
{
    InfoSettingsGrid grid;
    // Order matters because FillSavedPicture runs last. It always overwrites row 6 column 1, and
    // for raw files it also blanks row 7 column 1, where the settings name was put. Cells no pass
    // writes stay empty optionals, which leaves those list cells as they are.
    FillDevelopmentSettings(grid, data);
    FillNoiseReduction(grid, data);
    FillSavedPicture(grid, data, fileType);
    return grid;
}

void InfoPaletteTexts::FillDevelopmentSettings(InfoSettingsGrid& grid, const InfoShootingData& data) const
{
    // Without settings, each adjustment, the colour cell and row 6 column 1 show missing. The
    // settings-name cell is left for the later passes.
    if (!data.hasSettings) {
        for (const auto& [row, column] : kAdjustmentCells)
            grid[row][column] = Missing();
        grid[kColorAdjustCell.first][kColorAdjustCell.second] = Missing();
        grid[6][1] = Missing();
        return;
    }
    for (std::size_t i = 0; i < kInfoAdjustmentCount; ++i) {
        const int32_t value = data.adjustments[i];
        grid[kAdjustmentCells[i].first][kAdjustmentCells[i].second] =
            value == kKVRUnsetValue ? Missing() : Adjustment(value);
    }
    // The colour cell needs all three of cyan, magenta and yellow, so a single unset value hides
    // the whole triple.
    const bool colourUnset =
        data.cyan == kKVRUnsetValue || data.magenta == kKVRUnsetValue || data.yellow == kKVRUnsetValue;
    grid[kColorAdjustCell.first][kColorAdjustCell.second] =
        colourUnset ? Missing() : FormatCMYString(data.cyan, data.magenta, data.yellow);
    grid[6][1] = Missing();
    const std::u16string& name = data.settingsName;
    // Names made of up to two spaces count as empty. The three built-in names match
    // case-sensitively and are shown through the text table; any other name is shown as stored.
    if (name.empty() || name == u" " || name == u"  ") {
        grid[7][1] = Missing();
    } else if (name == u"Default") {
        grid[7][1] = Text(kDefaultNameTextId);
    } else if (name == u"Auto") {
        grid[7][1] = Text(kAutoNameTextId);
    } else if (name == u"Custom") {
        grid[7][1] = Text(kCustomNameTextId);
    } else {
        grid[7][1] = name;
    }
}

void InfoPaletteTexts::FillNoiseReduction(InfoSettingsGrid& grid, const InfoShootingData& data) const
{
    auto& row = grid[5];
    if (!data.hasSettings) {
        row[1] = Missing();
        row[3] = Missing();
        return;
    }
    // An ISO text of "200" gives 200, below the limit, so the whole row is blanked, labels
    // included. A text with no leading number gives 0 and is blanked too.
    if (LeadingNumberOf(data.iso) < kNoiseFromIso) {
        row = {u"", u"", u"", u""};
        return;
    }
    const auto strength = [this](double value) {
        // A strength below -999 shows the not-set text. Any other value prints with two decimals,
        // so 0.5 gives "0.50".
        return value < kNoiseNotSet ? Text(kNoiseNotSetTextId) : Formatted("%.2f", value);
    };
    row = {Text(kChromaNoiseLabelTextId), strength(data.chromaNoise), Text(kLumaNoiseLabelTextId),
           strength(data.lumaNoise)};
}

void InfoPaletteTexts::FillSavedPicture(InfoSettingsGrid& grid, const InfoShootingData& data, int fileType) const
{
    auto& title = grid[0];
    // Raw files show only the settings title. The colour-space and quality row is blanked, along
    // with the settings-name label and value.
    if (fileType == kRawFileType) {
        title = {Text(kRawSettingsTitleTextId), u"", u"", u""};
        grid[6] = {u"", u"", u"", u""};
        grid[7][0] = u"";
        grid[7][1] = u"";
        return;
    }
    // The title row: when and with which program the picture was saved.
    title = {Text(kSavedOnTitleTextId), u"", u"", u""};
    // With no save date, column 1 shows a space and then missing. With a date but no time, column
    // 1 shows missing without the space, and columns 2 and 3 stay blank.
    if (IsBlank(data.exifDate)) {
        title[1] = u" " + Missing();
    } else if (IsBlank(data.exifTime)) {
        title[1] = Missing();
    } else {
        title[1] = u" " + data.exifDate;
        title[2] = u" " + data.exifTime;
        // With a known date and time, a software text of exactly one space replaces the date with
        // missing and blanks the time. Otherwise the software name fills column 3.
        if (data.software == u" ") {
            title[1] = Missing();
            title[2] = u" ";
        } else {
            title[3] = u" " + data.software;
        }
    }
    grid[6][0] = Text(kColorSpaceLabelTextId);
    grid[7][0] = Text(kSettingsNameLabelTextId);
    grid[6][2] = Text(kQualityLabelTextId);
    // Colour-space codes other than the five listed show the missing-value text.
    switch (data.colorSpace) {
    case 2:
        grid[6][1] = u"sRGB";
        break;
    case 3:
        grid[6][1] = u"AdobeRGB";
        break;
    case 4:
        grid[6][1] = u"AppleRGB";
        break;
    case 8:
        grid[6][1] = u"ColorMatch RGB";
        break;
    case 11:
        grid[6][1] = u"ProPhoto RGB";
        break;
    default:
        grid[6][1] = Missing();
        break;
    }
    std::u16string quality = Verbatim(data.quality);
    // For file types 1 and 2, the quality texts "24" and "48" become "8 Bit" and "16 Bit". Every
    // other text, and every other file type, shows the quality as stored, or missing when it is
    // blank.
    if (fileType == 1 || fileType == 2) {
        if (data.quality == u"24")
            quality = u"8 Bit";
        if (data.quality == u"48")
            quality = u"16 Bit";
    }
    grid[6][3] = quality;
}
