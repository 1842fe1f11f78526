/*
 * Loads the program's tab-separated string and font tables and formats their texts with values.
 * String-table lines have fixed columns: id, font id and hex colour, then the text. CStringTable
 * keeps every parsed item, indexes the first item of each id and falls back to a few built-in
 * entries. Formatting accepts only integer and floating conversions, checks each value's kind
 * against them and prints in the C locale.
 */
#include "shell/app/TextTables.h"

#include "foundation/FCLocale.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t kNotFound = std::u16string_view::npos;

size_t TabFrom(std::u16string_view line, size_t from)
{
    return from > line.size() ? kNotFound : line.find(u'\t', from);
}

// The decimal digits at the start of the field (none: 0), kept within int.
int LeadingNumber(std::u16string_view field)
{
    int value = 0;
    for (const char16_t c : field) {
        if (c < u'0' || c > u'9')
            break;
        // Once the value passes 99999999, further digits are ignored, so int never overflows:
        // "1234567890" gives 123456789.
        value = value > 99999999 ? value : value * 10 + (c - u'0');
    }
    return value;
}

COLORREF LeadingHex(std::u16string_view field)
{
    COLORREF value = 0;
    for (const char16_t c : field) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            break;
        // At most six digits arrive from ParseStringTableLine, and they are taken as the COLORREF
        // value itself, whose low byte is red: "0000FF" is red.
        value = value << 4 | static_cast<COLORREF>(digit);
    }
    return value;
}

void ReplaceAll(std::u16string& text, std::u16string_view from, char16_t to)
{
    // The search resumes just past the inserted character, so that character is never matched
    // again.
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + 1))
        text.replace(at, from.size(), 1, to);
}

// The program's own entries for the ids it cannot do without.
const CStringItem* BuiltInItem(int id)
{
    // Built once, on the first call; every entry has font 0 and a white colour.
    static const std::vector<CStringItem> items = [] {
        const COLORREF white = RGB(255, 255, 255);
        std::vector<CStringItem> list;
        for (const auto& [entryId, text] : std::initializer_list<std::pair<int, const char16_t*>>{
                 {104, u"Default"},
                 {105, u"Custom"},
                 {999, u"Lumitra4"},
                 {9000, u"Lumitra4"},
                 {9001, u"OK"},
                 {9002, u"Cancel"},
                 {9003, u"Yes"},
                 {9004, u"No"},
                 {9005, u"The file already exists. Do you want to replace it?"},
                 {9006, u""},
                 {9007, u"Yes to All"},
                 {9008, u""},
             })
            list.push_back(CStringItem{entryId, 0, white, text});
        return list;
    }();
    for (const CStringItem& item : items)
        if (item.m_nId == id)
            return &item;
    return nullptr;
}

} // namespace

std::optional<CStringItem> ParseStringTableLine(std::u16string_view line)
{
    // The tabs must sit exactly at offsets 5, 10 and 17, and any other line is skipped. Example:
    // "00104\t0000\tFFFFFF\tDefault" gives id 104, font 0, colour 0xFFFFFF and the text "Default".
    // The two-character escapes \t and \n in the text become a tab and a line feed.
    if (TabFrom(line, 0) != 5 || TabFrom(line, 6) != 10 || TabFrom(line, 11) != 17)
        return std::nullopt;
    CStringItem item;
    item.m_nId = LeadingNumber(line.substr(0, 5));
    item.m_nFontId = LeadingNumber(line.substr(6, 4));
    item.m_Color = LeadingHex(line.substr(11, 6));
    item.m_strText = std::u16string(line.substr(18));
    ReplaceAll(item.m_strText, u"\\t", u'\t');
    ReplaceAll(item.m_strText, u"\\n", u'\n');
    return item;
}

std::optional<CFontDescription> ParseFontTableLine(std::u16string_view line)
{
    // The id fills offsets 0 to 3, and the style runs to the next tab: an optional '-', the height
    // digits, and a 'b' or 'B' anywhere for bold. Example: "0002\t-12b\tArial" gives id 2, height
    // -12, bold weight and the face "Arial".
    if (TabFrom(line, 0) != 4)
        return std::nullopt;
    const size_t faceTab = TabFrom(line, 5);
    if (faceTab == kNotFound)
        return std::nullopt;
    CFontDescription description;
    description.m_nFontId = LeadingNumber(line.substr(0, 4));
    const std::u16string_view style = line.substr(5, faceTab - 5);
    const bool negative = !style.empty() && style[0] == u'-';
    const int height = LeadingNumber(style.substr(negative ? 1 : 0));
    const bool bold = style.find(u'b') != kNotFound || style.find(u'B') != kNotFound;

    LOGFONTW& font = description.m_LogFont;
    font.lfHeight = negative ? -height : height;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = ANTIALIASED_QUALITY;
    // The face is cut to LF_FACESIZE - 1 units, leaving the array's last element for the
    // terminator.
    const std::u16string_view face = line.substr(faceTab + 1, LF_FACESIZE - 1);
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return description;
}

bool ReadTextTableFile(const FString& path, std::string& bytes)
{
    // A read that yields fewer than two bytes counts as a failure.
    return ReadAppFile(path, bytes, kMaxTextTableFileSize) == AppFileRead::kRead && bytes.size() >= 2;
}

void CStringTable::Load(std::string_view fileBytes)
{
    // Loading replaces any earlier contents; lines that do not parse are skipped.
    Free();
    ForEachUtf16Line(fileBytes, [this](std::u16string_view line) {
        if (std::optional<CStringItem> item = ParseStringTableLine(line))
            m_Items.push_back(std::make_unique<CStringItem>(std::move(*item)));
        return true;
    });
    // m_First is indexed by id and sized by the largest id read, so no items leave it empty. When
    // an id repeats, the earliest line keeps the slot, though every item stays in m_Items.
    int largest = -1;
    for (const auto& item : m_Items)
        largest = std::max(largest, item->m_nId);
    m_First.assign(static_cast<size_t>(largest + 1), nullptr);
    for (const auto& item : m_Items)
        if (!m_First[static_cast<size_t>(item->m_nId)])
            m_First[static_cast<size_t>(item->m_nId)] = item.get();
}

bool CStringTable::LoadFile(const FString& path)
{
    std::string bytes;
    if (!ReadTextTableFile(path, bytes))
        return false;
    Load(bytes);
    return true;
}

void CStringTable::Free()
{
    m_First.clear();
    m_Items.clear();
}

const CStringItem* CStringTable::FindInTable(int id) const
{
    return id >= 0 && static_cast<size_t>(id) < m_First.size() ? m_First[static_cast<size_t>(id)] : nullptr;
}

const CStringItem* CStringTable::Find(int id) const
{
    const CStringItem* item = FindInTable(id);
    // The loaded table takes precedence, so a table entry overrides a built-in one with the same
    // id.
    return item ? item : BuiltInItem(id);
}

// ---- Formats

namespace {

struct Conversion {
    std::string printfFormat; // "%", flags, width, precision and the conversion, narrow
    TextArgKind kind;
};

// Splits the format into literal text and conversions; false for a
// conversion the program never passes.
bool SplitFormat(std::u16string_view format, std::vector<std::u16string>& literals,
                 std::vector<Conversion>& conversions)
{
    // literals always holds one more element than conversions: the text before the first
    // conversion, between each pair, and after the last. Example: "%-5.2f km" gives the literals
    // "" and " km" and one double conversion "%-5.2f".
    literals.assign(1, std::u16string());
    conversions.clear();
    for (size_t at = 0; at < format.size(); ++at) {
        if (format[at] != u'%') {
            literals.back() += format[at];
            continue;
        }
        if (at + 1 < format.size() && format[at + 1] == u'%') {
            literals.back() += u'%';
            ++at;
            continue;
        }
        std::string printfFormat = "%";
        size_t next = at + 1;
        // Takes the characters of the set; false when there are more than limit.
        const auto take = [&](std::u16string_view allowed, size_t limit) {
            size_t taken = 0;
            for (; next < format.size() && allowed.find(format[next]) != kNotFound; ++taken)
                printfFormat += static_cast<char>(format[next++]);
            return taken <= limit;
        };
        // A width or precision beyond three digits is no caption's.
        if (!take(u"-+ #0", 5) || !take(u"0123456789", 3))
            return false;
        if (next < format.size() && format[next] == u'.') {
            printfFormat += '.';
            ++next;
            if (!take(u"0123456789", 3))
                return false;
        }
        if (next < format.size() && format[next] == u'l')
            ++next; // "%ld" and "%lf" pass the same values here
        // A format that ends inside a conversion is refused, and so is a conversion character that
        // is neither integer nor floating, such as %s, %p or a '*' width.
        if (next >= format.size())
            return false;
        const char16_t c = format[next];
        TextArgKind kind;
        if (std::u16string_view(u"diuxXoc").find(c) != kNotFound)
            kind = TextArgKind::kInt;
        else if (std::u16string_view(u"fFeEgGaA").find(c) != kNotFound)
            kind = TextArgKind::kDouble;
        else
            return false;
        printfFormat += static_cast<char>(c);
        conversions.push_back({printfFormat, kind});
        literals.emplace_back();
        at = next;
    }
    return true;
}

} // namespace

bool TextFormatMatches(std::u16string_view format, std::initializer_list<TextArgKind> kinds)
{
    std::vector<std::u16string> literals;
    std::vector<Conversion> conversions;
    // The count and the order of the kinds must both match.
    if (!SplitFormat(format, literals, conversions) || conversions.size() != kinds.size())
        return false;
    size_t i = 0;
    for (const TextArgKind kind : kinds)
        if (conversions[i++].kind != kind)
            return false;
    return true;
}

// Example: "%d of %d" with the ints 3 and 10 gives "3 of 10"; a double for either value gives
// nullopt, and so does having more conversions than values.
std::optional<std::u16string> FormatTableText(std::u16string_view format, std::initializer_list<TextArg> args)
{
    std::vector<std::u16string> literals;
    std::vector<Conversion> conversions;
    if (!SplitFormat(format, literals, conversions) || conversions.size() > args.size())
        return std::nullopt;
    // The C locale keeps the decimal point a '.' whatever the user's locale.
    FScopedCLocale cLocale;
    std::u16string text = literals[0];
    size_t i = 0;
    for (const TextArg& arg : args) {
        if (i == conversions.size())
            break; // values the text does not show, as printf ignores them
        const Conversion& conversion = conversions[i];
        if (conversion.kind != arg.kind)
            return std::nullopt;
        char buffer[512];
        const int length = arg.kind == TextArgKind::kInt
                               ? std::snprintf(buffer, sizeof buffer, conversion.printfFormat.c_str(), arg.i)
                               : std::snprintf(buffer, sizeof buffer, conversion.printfFormat.c_str(), arg.d);
        if (length < 0)
            return std::nullopt;
        // The narrow output is widened byte by byte, each byte becoming one UTF-16 unit.
        for (const char* c = buffer; *c; ++c)
            text += static_cast<char16_t>(static_cast<unsigned char>(*c));
        text += literals[++i];
    }
    return text;
}
