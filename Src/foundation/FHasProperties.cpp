/*
 * Implements key look-ups over the property map, a forward iterator over it, and the C-locale
 * number conversion the double getter uses. Every look-up turns a null key into an empty one, so
 * null and "" name the same property.
 */
#include "foundation/FHasProperties.h"

#include "foundation/FCLocale.h"
#include "foundation/FException.h"

#include <cstdlib>

namespace {

FNarrowString LookupKey(const char* key)
{
    return FNarrowString(key != nullptr ? key : "");
}

} // namespace

FPropertyIterator::FPropertyIterator(const FPropertyMap& map)
    : m_Current(map.begin()), m_First(map.begin()), m_End(map.end())
{
}

// Steps to the next entry and returns true only when it lands on one. At the end it stays there
// and keeps returning false, so GetKey and GetValue then throw.
bool FPropertyIterator::Next()
{
    if (m_Current == m_End)
        return false;
    ++m_Current;
    return m_Current != m_End;
}

const char* FPropertyIterator::GetKey() const
{
    if (m_Current == m_End)
        throw FExceptionEndOfList("End of list encountered in FPropertyIterator::GetKey()");
    return m_Current->first.GetText();
}

const char* FPropertyIterator::GetValue() const
{
    if (m_Current == m_End)
        throw FExceptionEndOfList("End of list encountered in FPropertyIterator::GetValue()");
    return m_Current->second.GetText();
}

FHasProperties::~FHasProperties() = default;

bool FHasProperties::HasProperty(const char* key) const
{
    return m_Properties.find(LookupKey(key)) != m_Properties.end();
}

const char* FHasProperties::GetProperty(const char* key, const char* defaultText) const
{
    const auto entry = m_Properties.find(LookupKey(key));
    // A missing key returns defaultText as given, which may itself be null.
    return entry != m_Properties.end() ? entry->second.GetText() : defaultText;
}

double FHasProperties::GetPropertyDouble(const char* key, double defaultValue) const
{
    const auto entry = m_Properties.find(LookupKey(key));
    // A stored value that is not a number throws FExceptionConversion; it does not fall back to
    // defaultValue.
    return entry != m_Properties.end() ? StringToDouble(entry->second.GetText()) : defaultValue;
}

bool FHasProperties::RemoveProperty(const char* key)
{
    return m_Properties.erase(LookupKey(key)) != 0;
}

double StringToDouble(const char* text)
{
    const char* start = text != nullptr ? text : "";
    char* end = nullptr;
    double value = 0.0;
    {
        // Parsed in the C locale, so a decimal point reads the same whatever the user's locale is;
        // the scope ends before the message is built and thrown.
        FScopedCLocale cLocale;
        value = std::strtod(start, &end);
    }
    // Fails only when no number starts the text: "2.5x" reads as 2.5, and the trailing characters
    // are ignored.
    if (end == start) {
        throw FExceptionConversion(
            FNarrowString("Conversion failure trying to convert '%s' to a floating point number.", start).GetText());
    }
    return value;
}
