/*
 * Tests FString, the 16-bit string, and FNarrowString, the byte string. Covered are narrow-to-wide
 * conversion rules, buffer limits, append and assignment edge cases (backspace, NUL,
 * self-aliasing), Split, comparisons, case changes, capped Format, and the round-trip conversions
 * WideToAnsi and AnsiToWide. The last test checks that number formatting ignores a decimal-comma
 * locale.
 */
#include "foundation/FString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies exactly GetLength units, so embedded NULs are kept and no terminator is needed.
std::u16string Units(const FString& s)
{
    return std::u16string(s.GetText(), s.GetLength());
}

TEST(FString, OwnNarrowRulesAreSignExtensionAndSevenBit)
{
    // The narrow constructor sign-extends each byte, so 0xE9 becomes 0xFFE9. The cached narrow
    // copy shows it as '?', yet == against the same bytes is still true.
    const FString fromByte("caf\xE9");
    ASSERT_EQ(fromByte.GetLength(), 4);
    EXPECT_EQ(fromByte.GetText()[3], 0xFFE9);
    EXPECT_STREQ(fromByte.GetAscii(), "caf?");
    EXPECT_TRUE(fromByte == "caf\xE9");

    // 0x7F is '?' for the cached copy but kept by WideToAscii; 0x80 is '?' for both.
    const char16_t text[] = {u'a', 0x7F, 0x80, 0};
    const FString s(text);
    EXPECT_STREQ(s.GetAscii(), "a??");
    char buffer[8];
    EXPECT_EQ(WideToAscii(text, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "a\x7F?");
}

TEST(FString, WideToAsciiNeverOverrunsItsBuffer)
{
    struct Case {
        int size;
        const char* expected;
        int count;
    };
    // size counts the terminator: size 4 gives "abc" and 3, size 1 gives only the terminator.
    // buffer[size] must stay 'Z' in every case.
    for (const Case& c : {Case{4, "abc", 3}, Case{2, "a", 1}, Case{1, "", 0}, Case{7, "abcdef", 6}}) {
        char buffer[8];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(WideToAscii(u"abcdef", buffer, c.size), c.count) << c.size;
        EXPECT_STREQ(buffer, c.expected) << c.size;
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote beyond size " << c.size;
    }
    char untouched = 'Z';
    // With size 0 nothing is written, not even a terminator.
    EXPECT_EQ(WideToAscii(u"abc", &untouched, 0), 0);
    EXPECT_EQ(untouched, 'Z');
}

TEST(FString, AppendHandlesBackspaceAndNul)
{
    FString s(u"ab");
    // Appending the character '\b' deletes the last unit, and appending u'\0' adds nothing. On an
    // empty string the backspace is ignored.
    s += '\b';
    EXPECT_EQ(Units(s), u"a");
    s += u'\0';
    EXPECT_EQ(Units(s), u"a");
    s += u"\bx"; // text appends take every unit literally
    EXPECT_EQ(Units(s), u"a\bx");
    FString empty;
    empty += u'\b';
    EXPECT_EQ(empty.GetLength(), 0);
    s += s; // appending itself
    EXPECT_EQ(Units(s), u"a\bxa\bx");
}

TEST(FString, AssignmentResetsTheNarrowCopyAndSurvivesSelfAssignment)
{
    FString s(u"hello");
    EXPECT_STREQ(s.GetAscii(), "hello");
    // Assigning from a pointer into the string's own text must keep the text.
    s = s.GetText();
    EXPECT_EQ(Units(s), u"hello");
    s = u"hi";
    EXPECT_STREQ(s.GetAscii(), "hi");
    // A null pointer gives an empty string and an empty narrow copy.
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_STREQ(s.GetAscii(), "");

    const char16_t range[] = u"xyz";
    // The range constructor includes last: (range, range + 1) gives two units, and a reversed
    // range gives an empty string.
    EXPECT_EQ(Units(FString(range, range + 1)), u"xy");
    EXPECT_EQ(Units(FString(range + 1, range)), u""); // last = first - 1
}

TEST(FString, RemoveLastOnlyWhenThereIsEnough)
{
    FString s(u"ab");
    // Asking for more units than the length removes nothing at all.
    s.RemoveLast(3);
    EXPECT_EQ(Units(s), u"ab");
    s.RemoveLast(2);
    EXPECT_EQ(s.GetLength(), 0);
}

TEST(FString, SplitCases)
{
    struct Case {
        const char16_t* text;
        bool result;
        const char16_t* before;
        const char16_t* after;
    };
    // Split cuts at the first separator. With no separator it returns false and empties both
    // outputs ("abc" gives "" and ""), but an empty text leaves the outputs unchanged.
    const Case cases[] = {
        // clang-format off
        {u"a/b/c", true, u"a", u"b/c"},
        {u"/abc", true, u"", u"abc"},
        {u"abc/", true, u"abc", u""},
        {u"abc", false, u"", u""},
        {u"", false, u"old", u"old"}, // an empty text leaves the outputs alone
        // clang-format on
    };
    for (const Case& c : cases) {
        FString before(u"old"), after(u"old");
        EXPECT_EQ(FString(c.text).Split(u"/", before, after), c.result) << (const char*)FString(c.text).GetAscii();
        EXPECT_EQ(Units(before), c.before);
        EXPECT_EQ(Units(after), c.after);
    }
    FString before(u"old"), after(u"old");
    // An empty separator returns false and does not touch the outputs.
    EXPECT_FALSE(FString(u"a/b").Split(u"", before, after));
    EXPECT_EQ(Units(before), u"old");

    FString s(u"key=value");
    EXPECT_TRUE(s.Split(FString(u"="), s, after)); // output aliasing the input
    EXPECT_EQ(Units(s), u"key");
    EXPECT_EQ(Units(after), u"value");
}

TEST(FString, ComparisonsAndSearch)
{
    // CompareNoCase folds ASCII letters only, and a shorter prefix sorts first.
    EXPECT_EQ(FString(u"IMG_0001.KVR").CompareNoCase("img_0001.kvr"), 0);
    EXPECT_LT(FString(u"abc").CompareNoCase("abcd"), 0);
    EXPECT_GT(FString(u"abd").CompareNoCase(u"ABC"), 0);
    EXPECT_EQ(WideCompareNoCase(u".jpg", ".JPG"), 0);
    EXPECT_NE(WideCompareNoCase(u"\u00E9", "\xC3\xA9"), 0); // no folding above 127

    // CompareN compares past embedded NULs up to n units and returns -1, 0 or 1.
    EXPECT_EQ(FString::CompareN(u"ab\0x", u"ab\0y", 4), -1);
    EXPECT_EQ(FString::CompareN(u"\xFFFF", u"a", 1), 1); // unsigned units
    EXPECT_EQ(FString::CompareN(u"abc", u"abd", 2), 0);

    EXPECT_TRUE(FString() == "");
    EXPECT_FALSE(FString() == "a");
    EXPECT_FALSE(FString(u"ab") == "abc");
    EXPECT_FALSE(FString(u"abc") == "ab");
    // The embedded NUL makes the four-unit string differ from u"ab".
    EXPECT_TRUE(FString(u"ab") != FString(std::u16string_view(u"ab\0c", 4)));

    const FString hay(u"one two two");
    // Find returns a pointer into the text at the first match (offset 4). It returns null for an
    // empty needle, an empty haystack or no match.
    EXPECT_EQ(hay.Find(FString(u"two")), hay.GetText() + 4);
    EXPECT_EQ(hay.Find(FString()), nullptr);
    EXPECT_EQ(FString().Find(FString(u"x")), nullptr);
    EXPECT_EQ(hay.Find(FString(u"three")), nullptr);
}

TEST(FString, CaseChangesTouchOnlySevenBitUnitsAndTheCachedCopy)
{
    FString s(u"Ab\u00E9z");
    EXPECT_STREQ(s.GetAscii(), "Ab?z");
    s.MakeUpper();
    // The non-ASCII unit keeps its case through MakeUpper and MakeLower.
    EXPECT_EQ(Units(s), u"AB\u00E9Z");
    EXPECT_STREQ(s.GetAscii(), "AB?Z");
    s.MakeLower();
    EXPECT_EQ(Units(s), u"ab\u00E9z");
}

TEST(FString, FormatIsCappedAndKeepsPercentTextsOfNarrowStrings)
{
    FString s;
    s.Format("%d-%.4f-%s", 7, 0.5, "x");
    EXPECT_EQ(Units(s), u"7-0.5000-x");
    s.Format("%s", std::string(20000, 'a').c_str());
    // 20000 characters are cut to kFormatLimit units.
    EXPECT_EQ(s.GetLength(), FString::kFormatLimit);

    // With arguments the constructor formats; with text alone it keeps '%' sequences literally.
    const FNarrowString formatted("%s=%d", "n", 3);
    EXPECT_STREQ(formatted.GetText(), "n=3");
    const FNarrowString plain("50%d%s done");
    EXPECT_STREQ(plain.GetText(), "50%d%s done");
    FNarrowString longText;
    longText.Format("%s", std::string(20000, 'b').c_str());
    EXPECT_EQ(longText.GetLength(), FNarrowString::kFormatLimit);
}

TEST(FNarrowString, CompareIsUnsignedBytewise)
{
    // Results are -1, 0 or 1. Bytes compare as unsigned, so 0xE9 sorts after 'z', and nullptr
    // compares equal to "".
    EXPECT_EQ(FNarrowString("a").Compare("b"), -1);
    EXPECT_EQ(FNarrowString("ab").Compare("a"), 1);
    EXPECT_EQ(FNarrowString("\xE9").Compare("z"), 1);
    EXPECT_EQ(FNarrowString("").Compare(nullptr), 0);
}

TEST(FNarrowString, AppendAssignAndBuffer)
{
    FNarrowString s;
    s += "ab";
    // Appending '\0' adds nothing, so the length is 6 after the self-append.
    s += '\0';
    s += 'c';
    s += s.GetText(); // appending its own text
    EXPECT_STREQ(s.GetText(), "abcabc");
    EXPECT_EQ(s.GetLength(), 6);

    // GetBuffer keeps the text and length while making room for 100 characters plus the
    // terminator.
    char* buffer = s.GetBuffer(100);
    EXPECT_STREQ(buffer, "abcabc");
    EXPECT_EQ(s.GetLength(), 6);
    buffer[99] = 0; // room for 100 characters and the terminator
    // Assigns from a pointer into the string's own buffer.
    s = s.GetText() + 3;
    EXPECT_STREQ(s.GetText(), "abc");

    FNarrowString moved(std::move(s));
    EXPECT_STREQ(moved.GetText(), "abc");
    EXPECT_STREQ(s.GetText(), ""); // NOLINT: a moved-from string stays usable
}

TEST(FString, AnsiConversionKeepsNonAsciiText)
{
    // Mixes two-byte, three-byte and surrogate-pair characters. The conversion must give these
    // exact bytes, and AnsiToWide must give the original units back.
    const char16_t text[] = u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F4F7";
    const auto narrow = WideToAnsi(text);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow.get(), "Gr\xC3\xBC\xC3\x9F"
                               "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7");
    const auto wide = AnsiToWide(narrow.get());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide.get()), std::u16string(text));

    // A lone surrogate or a truncated byte sequence gives null, and so does null input. An empty
    // string gives an empty result.
    EXPECT_EQ(WideToAnsi(u"bad \xD800 surrogate"), nullptr);
    EXPECT_EQ(AnsiToWide("bad \xC3"), nullptr);
    EXPECT_EQ(WideToAnsi(nullptr), nullptr);
    ASSERT_NE(AnsiToWide(""), nullptr);
    EXPECT_EQ(AnsiToWide("")[0], 0);
    EXPECT_TRUE(IsWindowsNT());
}

} // namespace

#include "support/CommaLocale.h"

namespace {

// Stored numbers use '.' even when the thread runs under a locale with a decimal comma.
TEST(FString, NumbersAreFormattedInTheCLocale)
{
    FString wide;
    FNarrowString narrow;
    {
        // If no comma locale can be set up, the test is skipped. The checks run after the scope
        // ends, on values formatted while the locale was active.
        testsupport::ScopedCommaLocale comma;
        if (!comma.Active())
            GTEST_SKIP() << "no locale with a decimal comma could be made";
        wide.Format("%.4f", 0.5);
        narrow = FNarrowString("%g", 2.5);
    }
    EXPECT_TRUE(wide == "0.5000");
    EXPECT_STREQ(narrow.GetText(), "2.5");
}

} // namespace
