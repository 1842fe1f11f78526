/*
 * Holds text as UTF-16 in m_Text and builds a narrow copy in m_Ascii only when GetAscii is called;
 * that call rewrites the copy each time. Narrow input is widened one byte per unit by sign
 * extension, with no code page. Case-insensitive comparisons fold only ASCII letters. The free
 * functions copy and measure terminated UTF-16 text and convert it to and from UTF-8.
 * FNarrowString keeps its bytes in m_Chars, which always ends with a '\0' at index m_Length.
 */
#include "foundation/FString.h"

#include <cstdio>
#include <cstring>

#include "foundation/FCLocale.h"
#include "foundation/FUnicode.h"

namespace {

// The string's own narrow-to-wide rule: sign extension, no code page.
char16_t WidenByte(char c)
{
    // Sign extension means byte 0xE9 is the signed value -23 and becomes unit 0xFFE9, not U+00E9;
    // bytes below 0x80 keep their value.
    return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
}

std::u16string WidenText(const char* text)
{
    std::u16string wide;
    if (text == nullptr)
        return wide;
    // A null pointer gives empty text; otherwise the wide text has exactly as many units as the
    // input has bytes.
    const size_t length = std::strlen(text);
    wide.resize(length);
    for (size_t i = 0; i < length; ++i)
        wide[i] = WidenByte(text[i]);
    return wide;
}

// Case folding of the C library in the "C" locale, for units below 128 only.
char16_t FoldUpper(char16_t unit)
{
    // Only a to z change; any other unit, including accented letters, is returned as it is.
    return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
}

char16_t FoldLower(char16_t unit)
{
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

template <typename NextUnit>
int CompareFolded(const char16_t* wide, NextUnit nextOther)
{
    // Walks both texts in step and stops at the first difference or at a terminator they share.
    // "abc" against "ABD" folds to 'C' (67) and 'D' (68) and returns -1. A shorter text meets its
    // 0 against a letter and comes out negative.
    for (size_t i = 0;; ++i) {
        const char16_t a = FoldUpper(wide[i]);
        const char16_t b = FoldUpper(nextOther(i));
        if (a != b)
            return static_cast<int>(a) - static_cast<int>(b);
        if (a == 0)
            return 0;
    }
}

// Null arguments of the no-case comparisons are compared as this terminator-only text, so they
// sort like an empty string.
const char16_t kEmptyWide[] = {0};

} // namespace

// ---- FString: construction and assignment

FString::FString() = default;

FString::FString(const char* text) : m_Text(WidenText(text)) {}

FString::FString(const char16_t* text)
{
    if (text != nullptr)
        m_Text.assign(text);
}

FString::FString(const char16_t* first, const char16_t* last)
{
    // The range includes last: first == last gives one unit, and last - first == 2 gives three. A
    // reversed or null range leaves the string empty.
    if (first != nullptr && last != nullptr && last >= first)
        m_Text.assign(first, static_cast<size_t>(last - first) + 1);
}

FString::FString(std::u16string_view text) : m_Text(text) {}

FString::FString(const FString& other) : m_Text(other.m_Text) {}

FString::FString(FString&& other) noexcept : m_Text(std::move(other.m_Text))
{
    // The moved-from string is left empty, with no narrow copy.
    other.m_Text.clear();
    other.ResetAscii();
}

FString::~FString() = default;

FString& FString::operator=(const FString& other)
{
    if (this != &other) {
        m_Text = other.m_Text;
        ResetAscii();
    }
    return *this;
}

FString& FString::operator=(FString&& other) noexcept
{
    if (this != &other) {
        m_Text = std::move(other.m_Text);
        other.m_Text.clear();
        other.ResetAscii();
        ResetAscii();
    }
    return *this;
}

FString& FString::operator=(const char* text)
{
    Set(text);
    return *this;
}

FString& FString::operator=(const char16_t* text)
{
    // Copied first: the text may be this string's own buffer.
    std::u16string copy = text != nullptr ? std::u16string(text) : std::u16string();
    m_Text.swap(copy);
    ResetAscii();
    return *this;
}

void FString::Set(const char* text)
{
    m_Text = WidenText(text);
    ResetAscii();
}

void FString::Empty()
{
    m_Text.clear();
    ResetAscii();
}

void FString::ResetAscii()
{
    m_Ascii.clear();
    m_iAsciiLength = 0;
}

// ---- appending

FString& FString::operator+=(char c)
{
    return *this += WidenByte(c);
}

FString& FString::operator+=(char16_t c)
{
    // A zero unit is ignored.
    if (c == 0)
        return *this;
    // Unit 8 (backspace) removes the last unit, if there is one, and is not appended.
    if (c == 8) {
        if (!m_Text.empty())
            m_Text.pop_back();
        return *this;
    }
    m_Text += c;
    return *this;
}

FString& FString::operator+=(const char* text)
{
    // Null or empty text appends nothing.
    if (text != nullptr && *text != 0)
        m_Text += WidenText(text);
    return *this;
}

FString& FString::operator+=(const char16_t* text)
{
    if (text != nullptr && *text != 0) {
        const std::u16string copy(text); // may point into this string
        m_Text += copy;
    }
    return *this;
}

FString& FString::operator+=(const FString& other)
{
    // Appending the string to itself goes through a copy, so the source does not change while
    // m_Text grows.
    if (this == &other) {
        const std::u16string copy(other.m_Text);
        m_Text += copy;
    } else {
        m_Text += other.m_Text;
    }
    return *this;
}

void FString::RemoveLast(unsigned n)
{
    // If n is larger than the length, the text is left unchanged; n equal to the length empties
    // it.
    if (n <= m_Text.size())
        m_Text.erase(m_Text.size() - n);
}

int FString::TextLength(const char16_t* text)
{
    return text == nullptr ? 0 : static_cast<int>(WideLength(text));
}

const char* FString::GetAscii() const
{
    const size_t length = m_Text.size();
    // The narrow buffer is resized only when the length has changed, but every character is
    // written again on each call. The returned pointer therefore shows the current text until the
    // next call or change.
    if (static_cast<size_t>(m_iAsciiLength) != length || m_Ascii.size() != length)
        m_Ascii.resize(length);
    for (size_t i = 0; i < length; ++i)
        m_Ascii[i] = m_Text[i] < 0x7F ? static_cast<char>(m_Text[i]) : '?';
    m_iAsciiLength = static_cast<int>(length);
    return m_Ascii.c_str();
}

// ---- comparison

bool FString::operator==(const char16_t* text) const
{
    // A null pointer equals only an empty string.
    if (text == nullptr)
        return m_Text.empty();
    return m_Text == std::u16string_view(text);
}

bool FString::operator==(const FString& other) const
{
    return m_Text == other.m_Text;
}

bool FString::operator==(const char* text) const
{
    if (text == nullptr)
        text = "";
    if (m_Text.empty())
        return *text == 0;
    // Up to and including the terminator; the terminator of the shorter text
    // stops the walk at the first difference.
    const char16_t* wide = GetText();
    // With m_Text "ab" and text "ab", both reach 0 at i == 2, which equals the size, so the result
    // is true. With "a\0b" against "a", the terminators meet at i == 1, which is not 3, so the
    // result is false.
    for (size_t i = 0;; ++i) {
        if (wide[i] != WidenByte(text[i]))
            return false;
        if (wide[i] == 0)
            return i == m_Text.size();
    }
}

int FString::CompareN(const char16_t* a, const char16_t* b, size_t n)
{
    // Compares exactly n units and does not stop at a terminator, so both texts must have n
    // readable units. The result is -1, 0 or 1.
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

int FString::CompareNoCase(const char16_t* text) const
{
    if (text == nullptr)
        text = kEmptyWide;
    return CompareFolded(GetText(), [text](size_t i) { return text[i]; });
}

int FString::CompareNoCase(const char* text) const
{
    return WideCompareNoCase(GetText(), text);
}

int WideCompareNoCase(const char16_t* wide, const char* narrow)
{
    if (wide == nullptr)
        wide = kEmptyWide;
    if (narrow == nullptr)
        narrow = "";
    // Narrow bytes are widened by sign extension before folding, so byte 0xE9 never matches the
    // wide unit u'é'.
    return CompareFolded(wide, [narrow](size_t i) { return WidenByte(narrow[i]); });
}

void FString::MakeUpper()
{
    for (char16_t& unit : m_Text)
        unit = FoldUpper(unit);
    // The narrow copy is rebuilt now only if one exists; otherwise it is built on the next
    // GetAscii.
    if (m_iAsciiLength != 0)
        GetAscii();
}

void FString::MakeLower()
{
    for (char16_t& unit : m_Text)
        unit = FoldLower(unit);
    if (m_iAsciiLength != 0)
        GetAscii();
}

const char16_t* FString::Find(const FString& other) const
{
    if (m_Text.empty() || other.m_Text.empty())
        return nullptr;
    const size_t at = m_Text.find(other.m_Text);
    // The pointer goes into m_Text's buffer, so it is valid only until the string changes. An
    // empty text on either side gives null.
    return at == std::u16string::npos ? nullptr : GetText() + at;
}

bool FString::Split(const char16_t* separator, FString& before, FString& after) const
{
    return Split(FString(separator), before, after);
}

bool FString::Split(const FString& separator, FString& before, FString& after) const
{
    // If this string or the separator is empty, the result is false and the outputs are left
    // untouched.
    if (m_Text.empty() || separator.m_Text.empty())
        return false;
    // Worked on copies: either output may be this string or the separator.
    const std::u16string text = m_Text;
    const std::u16string sep = separator.m_Text;
    // The outputs are emptied before the search, so when there is no match both are left empty.
    before.Empty();
    after.Empty();
    const size_t at = text.find(sep);
    if (at == std::u16string::npos)
        return false;
    // Only the first match splits: "a=b=c" with "=" gives "a" and "b=c".
    before.m_Text = text.substr(0, at);
    after.m_Text = text.substr(at + sep.size());
    return true;
}

void FString::Format(const char* format, ...)
{
    char buffer[kFormatLimit + 1];
    buffer[0] = 0;
    if (format != nullptr) {
        FScopedCLocale cLocale;
        va_list args;
        va_start(args, format);
        // A negative result (an encoding error) leaves the text empty. Output longer than
        // kFormatLimit is cut off.
        if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0)
            buffer[0] = 0;
        va_end(args);
    }
    // The formatted bytes are widened one by one, like any other narrow input.
    Set(buffer);
}

// ---- free functions

char16_t* WideCopy(char16_t* destination, const char16_t* source)
{
    size_t i = 0;
    // The terminator is copied too, so destination needs room for the length plus one.
    do {
        destination[i] = source[i];
    } while (source[i++] != 0);
    return destination;
}

size_t WideLength(const char16_t* text)
{
    size_t length = 0;
    // There is no null check here; TextLength adds one.
    while (text[length] != 0)
        ++length;
    return length;
}

int WideToAscii(const char16_t* text, char* buffer, int size)
{
    if (buffer == nullptr || size < 1)
        return 0;
    int count = 0;
    if (text != nullptr && size >= 2) {
        // Writes at most size - 1 units. "hello" with size 4 gives "hel" and returns 3. Units of
        // 0x80 and above become '?'.
        for (; count < size - 1 && text[count] != 0; ++count)
            buffer[count] = text[count] < 0x80 ? static_cast<char>(text[count]) : '?';
    }
    // Even when size is 1, or text is null, a terminator is written.
    buffer[count] = 0;
    return count;
}

std::unique_ptr<char[]> WideToAnsi(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    // A null input or a failed UTF-8 conversion gives null; otherwise the caller owns a terminated
    // copy.
    const std::optional<std::string> narrow = Utf16ToUtf8(std::u16string_view(text, WideLength(text)));
    if (!narrow)
        return nullptr;
    auto result = std::make_unique<char[]>(narrow->size() + 1);
    std::memcpy(result.get(), narrow->c_str(), narrow->size() + 1);
    return result;
}

std::unique_ptr<char16_t[]> AnsiToWide(const char* text)
{
    if (text == nullptr)
        return nullptr;
    // Converts from UTF-8. A null input or a failed conversion gives null.
    const std::optional<std::u16string> wide = Utf8ToUtf16(text);
    if (!wide)
        return nullptr;
    auto result = std::make_unique<char16_t[]>(wide->size() + 1);
    std::memcpy(result.get(), wide->c_str(), (wide->size() + 1) * sizeof(char16_t));
    return result;
}

bool IsWindowsNT()
{
    return true;
}

// ---- FNarrowString

FNarrowString::FNarrowString() : m_Chars(1, '\0') {}

FNarrowString::FNarrowString(const char* text) : FNarrowString()
{
    // Null text leaves the string empty.
    if (text != nullptr)
        Assign(text, std::strlen(text));
}

void FNarrowString::FormatUnchecked(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

FNarrowString::FNarrowString(const FNarrowString& other) : FNarrowString()
{
    Assign(other.GetText(), other.m_Length);
}

FNarrowString::FNarrowString(FNarrowString&& other) noexcept
    : m_Chars(std::move(other.m_Chars)), m_Length(other.m_Length)
{
    // The moved-from string gets back a lone terminator, so GetText still yields empty text.
    other.m_Chars.assign(1, '\0');
    other.m_Length = 0;
}

FNarrowString::~FNarrowString() = default;

FNarrowString& FNarrowString::operator=(const FNarrowString& other)
{
    if (this != &other)
        Assign(other.GetText(), other.m_Length);
    return *this;
}

FNarrowString& FNarrowString::operator=(FNarrowString&& other) noexcept
{
    if (this != &other) {
        m_Chars = std::move(other.m_Chars);
        m_Length = other.m_Length;
        other.m_Chars.assign(1, '\0');
        other.m_Length = 0;
        // Keeps the terminator rule even if the source buffer was empty.
        if (m_Chars.empty())
            m_Chars.assign(1, '\0');
    }
    return *this;
}

FNarrowString& FNarrowString::operator=(const char* text)
{
    if (text == nullptr)
        Assign("", 0);
    else
        Assign(text, std::strlen(text));
    return *this;
}

void FNarrowString::Assign(const char* text, size_t length)
{
    std::vector<char> chars(text, text + length); // text may lie in m_Chars
    chars.push_back('\0');
    m_Chars.swap(chars);
    // Exactly length bytes are copied and then terminated, so m_Length counts bytes without the
    // terminator.
    m_Length = length;
}

FNarrowString& FNarrowString::operator+=(const char* text)
{
    if (text == nullptr || *text == 0)
        return *this;
    const std::string copy(text); // may point into this string
    m_Chars.resize(m_Length);     // drop terminator and any spare room
    m_Chars.insert(m_Chars.end(), copy.begin(), copy.end());
    m_Chars.push_back('\0');
    m_Length += copy.size();
    return *this;
}

FNarrowString& FNarrowString::operator+=(char c)
{
    // A '\0' character makes empty text, so appending it changes nothing.
    const char text[2] = {c, 0};
    return *this += text;
}

void FNarrowString::FormatV(const char* format, va_list args)
{
    if (format == nullptr) {
        Assign("", 0);
        return;
    }
    std::vector<char> buffer(kFormatLimit + 1);
    int written;
    {
        FScopedCLocale cLocale;
        // The formatting runs while an FScopedCLocale is held; its scope ends right after this
        // call.
        written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    }
    if (written < 0)
        Assign("", 0);
    else
        Assign(buffer.data(), std::strlen(buffer.data()));
}

void FNarrowString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

int FNarrowString::Compare(const char* text) const
{
    // A null pointer compares as empty text, and strcmp's result is reduced to -1, 0 or 1.
    const int result = std::strcmp(GetText(), text != nullptr ? text : "");
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

char* FNarrowString::GetBuffer(size_t n)
{
    // The buffer only grows, to n bytes plus a terminator; m_Length is not changed here.
    if (m_Chars.size() < n + 1)
        m_Chars.resize(n + 1, '\0');
    return m_Chars.data();
}
