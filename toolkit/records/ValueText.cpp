/*
 * Formats a single number with snprintf, but only after checking that the caller's UTF-16 format
 * narrows to ASCII with exactly one conversion of an allowed letter. The checked format is printed
 * into a 128-byte buffer, and the output is widened back to UTF-16, so anything past 127
 * characters is cut off.
 */
#include "toolkit/records/ValueText.h"

#include "foundation/FCLocale.h"

#include <algorithm>
#include <cstdio>

namespace {

// The narrow copy of format when it holds exactly one conversion whose letter
// is in `letters` (flags, width and precision allowed; "%%" is a percent sign).
bool Narrow(const std::u16string& format, const char* letters, std::string& out)
{
    out.clear();
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c == 0 || c > 0x7E)
            return false;
        out.push_back(static_cast<char>(c));
        if (c != u'%')
            continue;
        std::size_t j = i + 1;
        // "%%" prints a percent sign and does not count as a conversion.
        if (j < format.size() && format[j] == u'%') {
            out.push_back('%');
            i = j;
            continue;
        }
        // Only flags, width digits and a precision are skipped. A '*', a length letter such as 'l'
        // or any other character reaches the letter test and is refused.
        while (j < format.size() && std::u16string_view(u"-+ #0").find(format[j]) != std::u16string_view::npos)
            ++j;
        while (j < format.size() && format[j] >= u'0' && format[j] <= u'9')
            ++j;
        if (j < format.size() && format[j] == u'.') {
            ++j;
            while (j < format.size() && format[j] >= u'0' && format[j] <= u'9')
                ++j;
        }
        // A conversion spans at most 9 characters: in "%-08.3f" the letter is 6 past the percent
        // sign and passes.
        if (j >= format.size() || j - i > 8)
            return false;
        bool known = false;
        for (const char* l = letters; *l; ++l)
            known = known || format[j] == static_cast<char16_t>(*l);
        if (!known)
            return false;
        for (std::size_t k = i + 1; k <= j; ++k)
            out.push_back(static_cast<char>(format[k]));
        i = j;
        ++conversions;
    }
    return conversions == 1;
}

std::u16string Widen(const char* text, int length)
{
    std::u16string out;
    // Each byte becomes one UTF-16 unit, which is exact for ASCII output; a zero byte ends the
    // copy.
    for (int i = 0; i < length && text[i]; ++i)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
    return out;
}

} // namespace

std::u16string FormatRealValue(const std::u16string& format, double value)
{
    std::string narrow;
    if (!Narrow(format, "fFeEgG", narrow))
        return {};
    char buffer[128];
    FScopedCLocale c;
    const int n = std::snprintf(buffer, sizeof buffer, narrow.c_str(), value);
    // snprintf returns the length it would have written, so the count is clamped to the 127
    // characters the buffer holds.
    return n < 0 ? std::u16string() : Widen(buffer, std::min<int>(n, sizeof buffer - 1));
}

std::u16string FormatIntegerValue(const std::u16string& format, int value)
{
    std::string narrow;
    if (!Narrow(format, "di", narrow))
        return {};
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, narrow.c_str(), value);
    return n < 0 ? std::u16string() : Widen(buffer, std::min<int>(n, sizeof buffer - 1));
}
