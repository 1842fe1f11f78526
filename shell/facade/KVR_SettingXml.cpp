/*
 * Converts a settings record to and from five text lines: a Setting element carrying the name, a
 * Tone element with one attribute per stored adjustment, a Color element with three gains, a
 * WhiteBalance element, and the closing tag. Reading is by line position and plain substring
 * search, not an XML parser: each line needs only its element name and its quoted attributes, in
 * any order, with other text around them ignored. Numbers are parsed in the C locale. The readers
 * fill the record as they go, so a failure on a later line leaves the fields from earlier lines
 * already changed.
 */
#include "shell/facade/KVR_SettingXml.h"

#include "foundation/FCLocale.h"
#include "foundation/FColorAdjust.h"
#include "foundation/FValueTypes.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/KVR_Adjustments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Reading accepts exactly this many lines and no other count.
constexpr size_t kLineCount = 5;

// The adjustments the <Tone> line stores, in the line's order.
std::vector<const KVRAdjustment*> ToneAttributes()
{
    // Rebuilt on each call from the adjustments that have an XML name, sorted by xmlPosition, so
    // writing and reading walk the same order.
    std::vector<const KVRAdjustment*> attributes;
    for (const KVRAdjustment& adjustment : kKVRAdjustments)
        if (adjustment.xmlName)
            attributes.push_back(&adjustment);
    std::sort(attributes.begin(), attributes.end(),
              [](const KVRAdjustment* a, const KVRAdjustment* b) { return a->xmlPosition < b->xmlPosition; });
    return attributes;
}

constexpr const char16_t* kGainAttributes[] = {u"ColorAdjustR", u"ColorAdjustG", u"ColorAdjustB"};

// The text after the element's name, where its attributes are searched.
std::optional<std::u16string_view> ElementBody(std::u16string_view line, std::u16string_view element)
{
    // The first occurrence of the element name marks the start of the body.
    const size_t at = line.find(element);
    if (at == std::u16string_view::npos)
        return std::nullopt;
    return line.substr(at + element.size());
}

// The text between `name="` and the next double quote.
std::optional<std::u16string_view> AttributeValue(std::u16string_view body, std::u16string_view name)
{
    std::u16string opening(name);
    opening += u"=\"";
    // The first match of name=" counts: for the body ` Exposure="1.50"` and the name Exposure the
    // value is "1.50".
    const size_t at = body.find(opening);
    if (at == std::u16string_view::npos)
        return std::nullopt;
    const size_t start = at + opening.size();
    const size_t end = body.find(u'"', start);
    // An opening quote without a closing one counts as a missing attribute.
    if (end == std::u16string_view::npos)
        return std::nullopt;
    return body.substr(start, end - start);
}

// The value of the element's attribute in the line.
std::optional<std::u16string_view> ElementAttribute(std::u16string_view line, std::u16string_view element,
                                                    std::u16string_view name)
{
    const auto body = ElementBody(line, element);
    return body ? AttributeValue(*body, name) : std::nullopt;
}

// Numbers are read as the C library reads them: leading blanks, a sign, the
// digits up to the first other character; no number gives 0.
std::string AsciiOf(std::u16string_view text)
{
    std::string ascii;
    for (const char16_t unit : text)
        ascii += unit < 0x80 ? static_cast<char>(unit) : '?';
    return ascii;
}

double NumberOf(std::u16string_view text)
{
    // The C locale makes '.' the decimal point whatever the user's locale is.
    const FScopedCLocale cLocale;
    return std::strtod(AsciiOf(text).c_str(), nullptr);
}

int IntegerOf(std::u16string_view text)
{
    const long value = std::strtol(AsciiOf(text).c_str(), nullptr, 10);
    // Clamps a long that is wider than int: "5000000000" gives INT32_MAX.
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
}

FString NameWithoutLineBreaks(const FString& name)
{
    FString kept;
    // Carriage returns and line feeds are dropped so the name stays on the first line, which
    // reading expects.
    for (const char16_t unit : name.View())
        if (unit != u'\n' && unit != u'\r')
            kept += unit;
    return kept;
}

bool ReadName(CKVR_FilterData& settings, std::u16string_view line)
{
    const auto name = ElementAttribute(line, u"<Setting", u"Name");
    if (!name)
        return false;
    settings.m_strName = FString(*name);
    return true;
}

bool ReadTone(CKVR_FilterData& settings, std::u16string_view line)
{
    const auto body = ElementBody(line, u"<Tone");
    if (!body)
        return false;
    for (const KVRAdjustment* attribute : ToneAttributes()) {
        const std::string_view name(attribute->xmlName);
        // A missing attribute fails the whole line, with the attributes before it already stored.
        const auto value = AttributeValue(*body, std::u16string(name.begin(), name.end()));
        if (!value)
            return false;
        // On reading, values are rounded into the field.
        attribute->FieldOf(settings) = attribute->RoundedFieldOf(NumberOf(*value));
    }
    return true;
}

bool ReadColor(CKVR_FilterData& settings, std::u16string_view line)
{
    const auto body = ElementBody(line, u"<Color");
    if (!body)
        return false;
    double gains[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto value = AttributeValue(*body, kGainAttributes[i]);
        if (!value)
            return false;
        gains[i] = NumberOf(*value);
    }
    int cyan = 0, magenta = 0, yellow = 0;
    // The gains are stored as densities, the same notation the writer converts back from.
    ColorGainToCMY(gains[0], gains[1], gains[2], cyan, magenta, yellow);
    settings.m_nCyan = cyan;
    settings.m_nMagenta = magenta;
    settings.m_nYellow = yellow;
    return true;
}

bool ReadWhiteBalance(CKVR_FilterData& settings, std::u16string_view line)
{
    const auto value = ElementAttribute(line, u"<WhiteBalance", u"WhiteBalance");
    if (!value)
        return false;
    // A text with no number gives 0.
    settings.m_nWhiteBalance = IntegerOf(*value);
    return true;
}

} // namespace

int KVR_WriteSettingXml(std::vector<FString>* lines, const CKVR_FilterData* settings)
{
    if (!lines || !settings)
        return 0;
    // The output replaces whatever the vector held.
    lines->clear();
    FString first("<Setting Name=\"");
    first += NameWithoutLineBreaks(settings->m_strName);
    first += "\">";
    lines->push_back(first);

    FString tone("\t<Tone");
    for (const KVRAdjustment* attribute : ToneAttributes()) {
        FString text;
        // Each adjustment is written with two decimals of its value.
        text.Format(" %s=\"%.2f\"", attribute->xmlName, attribute->ValueOf(attribute->FieldOf(*settings)));
        tone += text;
    }
    tone += "/>";
    lines->push_back(tone);

    double red = 1.0, green = 1.0, blue = 1.0;
    CMYToColorGain(settings->m_nCyan, settings->m_nMagenta, settings->m_nYellow, red, green, blue);
    FString color;
    // The gains are written with six decimals.
    color.Format("\t<Color ColorAdjustR=\"%.6f\" ColorAdjustG=\"%.6f\" ColorAdjustB=\"%.6f\"/>", red, green, blue);
    lines->push_back(color);

    FString whiteBalance;
    whiteBalance.Format("\t<WhiteBalance WhiteBalance=\"%d\"/>", settings->m_nWhiteBalance);
    lines->push_back(whiteBalance);
    lines->push_back(FString("</Setting>"));
    return 1;
}

int KVR_ReadSettingXml(CKVR_FilterData* settings, const std::vector<FString>* lines)
{
    // A null argument or a wrong line count fails before the record is touched.
    if (!settings || !lines || lines->size() != kLineCount)
        return 0;
    const std::vector<FString>& l = *lines;
    // The && chain stops at the first line that fails, with the fields read before it already
    // written. The last line only has to contain the closing tag.
    const bool parsed = ReadName(*settings, l[0].View()) && ReadTone(*settings, l[1].View()) &&
                        ReadColor(*settings, l[2].View()) && ReadWhiteBalance(*settings, l[3].View()) &&
                        l[4].View().find(u"</Setting>") != std::u16string_view::npos;
    return parsed ? 1 : 0;
}
