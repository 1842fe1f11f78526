/*
 * Tests converting narrow text of a code page to UTF-16 and back. The helpers wrap each call's
 * result in the matching deallocator and turn a null result into "<null>", so a failure shows up
 * as a distinct string in the expectations.
 */
#include "toolkit/records/TextConversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Freed {
    void operator()(char* p) const { std::free(p); }
};

std::u16string Wide(const char* text, UINT codePage)
{
    // The wide result is released with delete[], while the narrow result below is released with
    // free.
    std::unique_ptr<char16_t[]> wide(MultiByteToWideAlloc(text, codePage));
    return wide ? std::u16string(wide.get()) : u"<null>";
}

std::string Narrow(const std::vector<BYTE>& bytes, int count, UINT codePage)
{
    // The count is in UTF-16 units rather than bytes, and bytes is read as raw UTF-16.
    std::unique_ptr<char, Freed> narrow(Utf16ToMultiByte(count, bytes.data(), codePage));
    return narrow ? std::string(narrow.get()) : "<null>";
}

std::vector<BYTE> Le(const std::u16string& text)
{
    std::vector<BYTE> bytes;
    for (char16_t c : text) {
        bytes.push_back(BYTE(c));
        bytes.push_back(BYTE(c >> 8));
    }
    return bytes;
}

TEST(TextConversionTest, NarrowTextOfACodePageToWide)
{
    // Code page 0 converts plain ASCII. An empty string gives an empty result, not a failure,
    // whereas a null input or an unknown code page gives null.
    EXPECT_EQ(Wide("Daylight", 0), u"Daylight");
    EXPECT_EQ(Wide("Tageslicht \xC3\xBC", 65001), u"Tageslicht \u00FC");
    EXPECT_EQ(Wide("\x93\xFA\x8C\xF5", 932), u"\u65E5\u5149"); // Shift-JIS "daylight"
    EXPECT_EQ(Wide("caf\xE9", 1252), u"caf\u00E9");
    EXPECT_EQ(Wide("", 0), u"");
    EXPECT_EQ(Wide(nullptr, 0), u"<null>");
    EXPECT_EQ(Wide("\xC3", 65001), u"<null>"); // cut UTF-8
    EXPECT_EQ(Wide("x", 99999), u"<null>");
}

TEST(TextConversionTest, WideTextToACodePageWithinItsCount)
{
    EXPECT_EQ(Narrow(Le(u"Flash"), 5, 0), "Flash");
    // Only the first count units are converted, so "Flash" with 3 becomes "Fla".
    EXPECT_EQ(Narrow(Le(u"Flash"), 3, 0), "Fla");
    EXPECT_EQ(Narrow(Le(u"\uFEFFShade"), 6, 0), "Shade"); // the mark counts among the units
    EXPECT_EQ(Narrow(Le(u"\uFEFF"), 1, 0), "");
    // Leading FE FF bytes switch the reading to big-endian and count as one of the 3 units.
    EXPECT_EQ(Narrow({0xFE, 0xFF, 0x00, 'B', 0x00, 'E'}, 3, 0), "BE");
    // An embedded zero unit ends the text even though the count goes past it.
    EXPECT_EQ(Narrow(Le(std::u16string(u"a\0b", 3)), 3, 0), "a");
    EXPECT_EQ(Narrow(Le(u"\u65E5\u5149"), 2, 932), "\x93\xFA\x8C\xF5");
    EXPECT_EQ(Narrow(Le(u"\u65E5"), 1, 1252), ""); // not in the code page
    EXPECT_EQ(Narrow({0x00, 0xD8}, 1, 0), "");     // a lone surrogate
    // Zero units give an empty string rather than null.
    EXPECT_EQ(Narrow({}, 0, 0), "");
}

} // namespace
