/*
 * Converts between EXIF metadata bytes and a property tree of text values. Parsing walks an IFD
 * entry by entry through FExifBlockReader, checking each offset against the handed bytes.
 * ParseEntry maps the tags it knows to properties and recurses into sub-IFDs and the maker note,
 * and one ParseState carries the visited set across the whole walk. Building runs the other way:
 * BuildExif emits a fixed 26-entry IFD from properties through FExifIfdBuilder, and
 * BuildExifApp1Block wraps it in a TIFF header, IFD0 and an optional thumbnail IFD1 for a JPEG
 * marker. Dates pass between both sides as seconds since 1970, read and written as UTC.
 */
#include "fileio/metadata/Exif.h"

#include "fileio/RawPropertyKeys.h"
#include "fileio/metadata/MakerNote.h"
#include "foundation/FAssert.h"
#include "foundation/FCLocale.h"
#include "foundation/FException.h"
#include "foundation/FPropTree.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// ---------------------------------------------------------------------------
// Small helpers

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte stack buffer, so output longer than 511 characters comes back cut, since
// vsnprintf stops at the buffer's end and still terminates it; an encoding error (negative count)
// gives an empty string.
std::string FormatText(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer);
}

// Rounds half away from zero; nothing for values outside int.
std::optional<int32_t> RoundToInt(double value)
{
    // NaN and infinities have no integer, so they give nothing; 2.5 rounds to 3 and -2.5 to -3.
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::round(value);
    // Checked after rounding, so 2147483647.4 still fits while 2147483647.6 rounds out of range.
    if (r < double(INT32_MIN) || r > double(INT32_MAX))
        return std::nullopt;
    return static_cast<int32_t>(r);
}

// Rounded or truncated values that go into 32-bit numerators are clamped:
// property texts are free-form and must not overflow an integer conversion.
int32_t ClampToInt(double value)
{
    // NaN compares false with every bound, so it needs its own case before the comparisons.
    if (std::isnan(value))
        return 0;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    // The cast truncates toward zero: 3.9 becomes 3 and -3.9 becomes -3.
    return static_cast<int32_t>(value);
}

int32_t RoundClamped(double value)
{
    return ClampToInt(std::round(value));
}

// strtol with "%i" semantics (base prefix detection), clamped to int.
bool ScanInt(const char*& p, int base, int32_t& out)
{
    // Base 0 takes a 0x prefix as hex and a leading 0 as octal; base 10 reads decimal only. When
    // no digits are read, p stays put and out is untouched, so callers keep their defaults.
    char* end = nullptr;
    const long v = std::strtol(p, &end, base);
    if (end == p)
        return false;
    p = end;
    // Out-of-range long values clamp to the int32 bounds instead of wrapping.
    out = static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
    return true;
}

void SkipSpaces(const char*& p)
{
    // Casting to unsigned char keeps negative chars away from isspace, where they would be
    // undefined.
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
}

// ---------------------------------------------------------------------------
// Dates

constexpr uint32_t kFallbackTime = 946728000; // 2000-01-01 12:00:00 UTC

int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Counts days from 1970-01-01 in the proleptic Gregorian calendar: the year is shifted to
    // start in March so the leap day falls last, and era splits it into 400-year cycles of 146097
    // days. For 1970-01-01 this gives year 1969, era 4, yoe 369, doy 306 and doe 135080, and
    // 4*146097 + 135080 - 719468 = 0.
    year -= month <= 2;
    // Floors the division for negative years, so era stays correct before year 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// ---------------------------------------------------------------------------
// Building: the values of the EXIF IFD

uint16_t ExposureProgramCode(const std::string& mode)
{
    // Inverse of ExposureProgramName for the four letters M, P, A and S; any other mode, blank
    // included, gives 0.
    if (mode == "M")
        return 1;
    if (mode == "P")
        return 2;
    if (mode == "A")
        return 3;
    if (mode == "S")
        return 4;
    return 0;
}

uint16_t MeteringModeCode(const std::string& mode)
{
    if (mode == "A")
        return 2;
    if (mode == "C")
        return 3;
    if (mode == "8")
        return 5;
    return 0;
}

void ExposureTimeRational(const std::string& text, int32_t& numerator, int32_t& denominator)
{
    // Starts at 0/1, so text that yields no number writes a zero exposure.
    numerator = 0;
    denominator = 1;
    // A decimal point wins: "0.5" gives round(5.0) = 5 over 10, so precision stops at tenths and
    // "0.04" becomes 0/10.
    if (text.find('.') != std::string::npos) {
        numerator = RoundClamped(std::atof(text.c_str()) * 10);
        denominator = 10;
        return;
    }
    const char* p = text.c_str();
    SkipSpaces(p);
    // Without a slash the text is one whole number: "30" gives 30/1.
    if (text.find('/') == std::string::npos) {
        ScanInt(p, 0, numerator);
        return;
    }
    // "1/250" reads 1, steps over the slash and any spaces, and reads 250; a missing denominator
    // leaves 1, so "1/" gives 1/1.
    int32_t n = 0;
    if (!ScanInt(p, 0, n))
        return;
    numerator = n;
    if (*p == '/') {
        ++p;
        SkipSpaces(p);
        int32_t d = 1;
        if (ScanInt(p, 0, d))
            denominator = d;
    }
}

int32_t MaxApertureTenths(const FPropTree& tree)
{
    if (!ExifPropExists(tree, "LENSARANGE"))
        return 0;
    const std::string range = ExifPropText(tree, "LENSARANGE", " ");
    double first = 0, second = 0;
    // Expects "A to B" and returns twice log2 of B in tenths: "2.8 to 4" gives 2 * 2 * 10 = 40.
    // Text that does not match, or a B of 1 or less (NaN included), gives 0.
    if (std::sscanf(range.c_str(), "%lf to %lf", &first, &second) != 2 || !(second > 1))
        return 0;
    const float lnB = std::log(static_cast<float>(second));
    return RoundClamped(2.0 * lnB / std::log(2.0) * 10);
}

void FocalLengthRational(double f, int32_t& numerator, int32_t& denominator)
{
    // Whole lengths stay exact over 1; other lengths keep one decimal by truncation, so 5.86
    // becomes 58/10.
    if (std::isfinite(f) && f == std::floor(f)) {
        numerator = ClampToInt(f);
        denominator = 1;
    } else {
        numerator = ClampToInt(std::trunc(f * 10));
        denominator = 10;
    }
}

uint16_t FocalLengthIn35mm(const FPropTree& tree)
{
    // An explicit 35 mm equivalent wins. One model text gets 1.7 times its focal length,
    // truncated, so 10 gives 17. Every other camera gives 0.
    if (ExifPropExists(tree, "FLEQ35MM"))
        return static_cast<uint16_t>(ExifPropInt(tree, "FLEQ35MM", 0));
    if (ExifPropText(tree, "CAMMODEL", " ") == "TALVO HV7")
        return static_cast<uint16_t>(ClampToInt(std::trunc(ExifPropInt(tree, "FLENGTH", 0) * 1.7)));
    return 0;
}

std::string UniqueId(const FPropTree& tree)
{
    // Pads with '0' or cuts to exactly 32 characters, so the ASCII value keeps a fixed length, as
    // the fixed block size asserted at the end of BuildExif needs; "AB" becomes AB followed by 30
    // zeros.
    std::string id = ExifPropText(tree, kRpUniqueID, " ");
    id.resize(32, '0');
    return id;
}

// ---------------------------------------------------------------------------
// Parsing

constexpr int kMaxIfdDepth = 8;

// State shared by one whole parse: the reader, the target tree and every IFD position already
// entered, so a sub-IFD offset pointing back at an earlier IFD is refused instead of looping.
struct ParseState {
    FExifBlockReader& reader;
    FPropTree& tree;
    std::set<size_t> visited;
};

// Declared ahead because ParseSubIfd, called from ParseEntry, recurses into it.
bool ParseIfd(ParseState& state, size_t ifdPosition, int depth);

std::optional<std::string> ShutterText(double seconds, bool bBulbAbove60)
{
    // Zero, negative or non-finite times give no text. For example 0.004 s gives "1/250", 0.5
    // gives "0.5" and 10 gives "10"; with bBulbAbove60 set, 90 gives "BULB".
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    if (bBulbAbove60 && seconds > 60)
        return std::string("BULB");
    if (seconds >= 0.28 && seconds < 4)
        return FormatText("%.1f", seconds);
    // Below 0.28 s the text is a reciprocal; a reciprocal too big for int gives nothing.
    if (seconds < 0.28) {
        const auto reciprocal = RoundToInt(1 / seconds);
        if (!reciprocal)
            return std::nullopt;
        return FormatText("1/%d", *reciprocal);
    }
    const auto whole = RoundToInt(seconds);
    if (!whole)
        return std::nullopt;
    return FormatText("%d", *whole);
}

const char* ExposureProgramName(int64_t code)
{
    // Indexes by code 0 to 8; anything else, negatives included, maps to "U" like code 0.
    static const char* const kNames[] = {"U", "M", "P", "A", "S", "C", "X", "I", "L"};
    return code >= 0 && code <= 8 ? kNames[code] : "U";
}

const char* MeteringModeName(int64_t code)
{
    switch (code) {
    case 2:
        return "A";
    case 3:
        return "S";
    case 5:
        return "8";
    case 6:
        return "C";
    default:
        return "U";
    }
}

int64_t ToInt64(double value)
{
    // Non-finite values become 0, and others are clamped inside the int64 range before the cast,
    // since casting an out-of-range double is undefined.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int64_t>(std::clamp(value, -9.0e18, 9.0e18));
}

bool IsIgnoredTag(uint16_t tag)
{
    static const uint16_t kIgnored[] = {274,   282,   283,   296,   513,   514,   531,   36864,
                                        37121, 37122, 37381, 37382, 37384, 37510, 40960, 40961,
                                        41486, 41488, 41495, 41728, 41985, 41986, 41989, 41990};
    // Tags listed here are passed over silently; any other unhandled tag gets the unknown-tag
    // diagnostic.
    return std::find(std::begin(kIgnored), std::end(kIgnored), tag) != std::end(kIgnored);
}

// Our own maker notes begin with "TALVO" or "PARDEX" and a zero byte; the
// version follows at 8 and the IFD at 10.
void ParseMakerNoteValue(ParseState& state, size_t valuePosition)
{
    FExifBlockReader& r = state.reader;
    // Compares the id together with its terminating zero, so an id that only starts with one of
    // these does not match.
    auto hasId = [&](const char* id) {
        const size_t size = std::strlen(id) + 1;
        return r.Fits(int64_t(valuePosition), size) && std::memcmp(r.Bytes(valuePosition, size), id, size) == 0;
    };
    if (!hasId("TALVO") && !hasId("PARDEX"))
        return;
    const size_t ifdPosition = valuePosition + kMakerNoteIfdOffset;
    if (!r.Fits(int64_t(ifdPosition), 2))
        return;
    const uint16_t version = r.U16(valuePosition + 8);
    // A wrong version is only reported, and the note is still parsed.
    if (version != 1)
        ExifDiagnostic(" ---->>>> Bad MakerNote Version %d\n", version);
    ParseMakerNote(r, ifdPosition, state.tree);
}

void ParseSubIfd(ParseState& state, const FExifEntry& entry, int depth)
{
    FExifBlockReader& r = state.reader;
    // The offset must leave room for the 2-byte entry count; the IFD it names is read one level
    // deeper.
    const auto position = r.PositionOf(entry.valueField, 2);
    if (!position) {
        ExifDiagnostic("Exif sub-IFD offset %u lies outside the data\n", entry.valueField);
        return;
    }
    ParseIfd(state, *position, depth + 1);
}

// Returns false when the parse must stop.
bool ParseEntry(ParseState& state, const FExifEntry& entry, size_t valuePosition, int depth,
                std::optional<uint32_t>& original, std::optional<uint32_t>& digitized)
{
    FExifBlockReader& r = state.reader;
    FPropTree& tree = state.tree;
    std::string text;
    // Only ASCII entries are read as text. A text that cannot be read stops the whole parse, and
    // this is the only case where ParseEntry returns false.
    if (entry.type == EXIF_ASCII) {
        auto value = r.Text(entry, valuePosition);
        if (!value)
            return false;
        text = std::move(*value);
    }
    const bool bText = entry.type == EXIF_ASCII;
    // Every other type is reduced to one double, so each case below sees either a number or a
    // text, never both.
    const double v = bText ? 0.0 : r.Number(entry, valuePosition);

    switch (entry.tag) {
    case 271:
        if (bText)
            ExifAddText(tree, "CAMMANUF", text);
        break;
    case 272:
        if (bText)
            ExifAddText(tree, "CAMMODEL", text);
        break;
    case 305:
        if (bText)
            ExifAddText(tree, kRpSoftware, text);
        break;
    case 306:
        // A date that ExifTextToSeconds rejects gives 0 and sets nothing.
        if (const uint32_t seconds = bText ? ExifTextToSeconds(text.c_str()) : 0)
            ExifSetInt(tree, "EXIF_DATETIME", static_cast<int32_t>(seconds));
        break;
    case 33434:
        if (const auto shutter = ShutterText(v, true))
            ExifAddText(tree, "SH_DESC", *shutter);
        break;
    case 33437:
        if (std::isfinite(v))
            ExifAddText(tree, "AP_DESC", FormatText("%.1f", v));
        break;
    case 34665:
    case 40965:
        ParseSubIfd(state, entry, depth);
        break;
    case 34850:
        ExifAddText(tree, "PMODE", ExposureProgramName(ToInt64(v)));
        break;
    case 34855: {
        // Values under 50 are scaled by 200, so 2 reads as ISO 400; the magnitude check keeps the
        // int cast defined.
        const double iso = v < 50 ? v * 200 : v;
        if (std::isfinite(iso) && std::fabs(iso) < 2147483647.0)
            ExifAddText(tree, "ISO", FormatText("%d", static_cast<int>(iso)));
        break;
    }
    case 36867:
    case 36868: {
        // Each date goes to its own property and is also recorded as original or digitized, which
        // ParseIfd turns into TIME; a rejected text is recorded as 0 all the same.
        const uint32_t seconds = bText ? ExifTextToSeconds(text.c_str()) : 0;
        const bool bOriginal = entry.tag == 36867;
        if (seconds)
            ExifSetInt(tree, bOriginal ? "EXIF_DATETIME_ORIGINAL" : "EXIF_DATETIME_DIGITIZED",
                       static_cast<int32_t>(seconds));
        (bOriginal ? original : digitized) = seconds;
        break;
    }
    case 37377:
        // The value is a power-of-two exponent: 8 gives 0.5^8 = 1/256 s, written "1/256". No BULB
        // text is produced here.
        if (const auto shutter = ShutterText(std::pow(0.5f, static_cast<float>(v)), false))
            ExifAddText(tree, "SH_DESC", *shutter);
        break;
    case 37378: {
        // 2^(v/2) gives the f-number: 5 gives 2^2.5 ≈ 5.66, written "5.7".
        const double fNumber = std::pow(2.0, v / 2);
        if (std::isfinite(fNumber))
            ExifAddText(tree, "AP_DESC", FormatText("%.1f", fNumber));
        break;
    }
    case 37380: {
        if (!std::isfinite(v))
            break;
        // One decimal, dropped when it is zero: 1.0 gives "1" and -0.7 gives "-0.7"; the same text
        // becomes both EXPCOMP and EXPNET.
        std::string bias = FormatText("%.1f", v);
        if (bias.find(".0") != std::string::npos)
            bias = FormatText("%.0f", v);
        ExifAddText(tree, "EXPCOMP", bias);
        ExifAddText(tree, "EXPNET", bias);
        break;
    }
    case 37383:
        ExifAddText(tree, "AEMODE", MeteringModeName(ToInt64(v)));
        break;
    case 37385: {
        const int64_t flash = ToInt64(v);
        // Bit 0 clear gives OFF; with bit 0 set, bit 0x40 picks REDEYE over ON, so 0x10 gives OFF,
        // 0x01 gives ON and 0x41 gives REDEYE.
        ExifAddText(tree, "FLASH", !(flash & 1) ? "OFF" : (flash & 0x40) ? "REDEYE" : "ON");
        break;
    }
    case 37386: {
        const float f = static_cast<float>(v);
        if (std::isfinite(f))
            ExifAddText(tree, "FLENGTH", FormatText(f == std::floor(f) ? "%.0f" : "%.1f", f));
        break;
    }
    case 37500:
        // Reads the note at its value position, which ParseIfd has already resolved through the
        // entry's offset.
        ParseMakerNoteValue(state, valuePosition);
        break;
    case 40962:
        ExifAddText(tree, "COLS", FormatText("%lld", static_cast<long long>(ToInt64(v))));
        break;
    case 40963:
        ExifAddText(tree, "ROWS", FormatText("%lld", static_cast<long long>(ToInt64(v))));
        break;
    case 41987:
        // Automatic white balance has its name; a manual one (1) says nothing
        // about the light, so it gives none. Our own maker note, earlier in
        // the IFD, names the white balance first.
        if (ToInt64(v) == 0)
            ExifAddText(tree, "WB_DESC", "Auto");
        break;
    case 42016:
        if (bText)
            ExifAddText(tree, kRpUniqueID, text);
        break;
    default:
        if (!IsIgnoredTag(entry.tag))
            ExifDiagnostic("Unknown Exif tag %d\n", entry.tag);
        break;
    }
    return true;
}

bool ParseIfd(ParseState& state, size_t ifdPosition, int depth)
{
    FExifBlockReader& r = state.reader;
    // An IFD deeper than kMaxIfdDepth, or one already entered in this parse, is refused; otherwise
    // its position is recorded before reading, so a later cycle back to it is cut.
    if (depth > kMaxIfdDepth || !state.visited.insert(ifdPosition).second) {
        ExifDiagnostic("Exif IFD at %zu already read or nested too deep\n", ifdPosition);
        return false;
    }
    if (!r.Fits(int64_t(ifdPosition), 2))
        return false;
    // The entry count is 16-bit, so at most 65535 entries of 12 bytes follow it.
    const uint16_t count = r.U16(ifdPosition);
    // Dates collected from this IFD only; each nested IFD keeps its own pair.
    std::optional<uint32_t> original, digitized;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entryPosition = ifdPosition + 2 + 12 * size_t(i);
        if (!r.Fits(int64_t(entryPosition), 12)) {
            ExifDiagnostic("Exif IFD entry %u of %u lies outside the data\n", i, count);
            return false;
        }
        const FExifEntry entry = r.Entry(entryPosition);
        // Stops without a diagnostic, unlike the other early returns.
        if (entry.type > EXIF_DOUBLE)
            return false;
        size_t valuePosition = entry.fieldPosition;
        // Values of up to 4 bytes sit in the entry's own value field; longer ones lie at its
        // offset, which must hold all byteCount bytes.
        if (entry.byteCount > 4) {
            const auto position = r.PositionOf(entry.valueField, entry.byteCount);
            if (!position) {
                ExifDiagnostic("File seems to be truncated in Exif %u + %llu > %lld + %zu\n", entry.valueField,
                               static_cast<unsigned long long>(entry.byteCount),
                               static_cast<long long>(-r.BasePosition()), r.Length());
                return false;
            }
            valuePosition = *position;
        }
        if (!ParseEntry(state, entry, valuePosition, depth, original, digitized))
            return false;
    }
    // The original date is preferred over the digitized one. A sub-IFD finishes inside the loop
    // above, so its TIME is set first, and this IFD's own dates, if any, then override it.
    if (original)
        ExifSetInt(state.tree, "TIME", static_cast<int32_t>(*original));
    else if (digitized)
        ExifSetInt(state.tree, "TIME", static_cast<int32_t>(*digitized));
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Dates

uint32_t ExifTextToSeconds(const char* text)
{
    if (!text)
        return 0;
    int32_t fields[6];
    const char* p = text;
    static const char kSeparators[6] = {':', ':', ' ', ':', ':', 0};
    // Reads six decimal numbers. A colon must follow the first, second, fourth and fifth; only
    // spaces are skipped between day and hour, and any text after the seconds is ignored.
    for (int i = 0; i < 6; ++i) {
        SkipSpaces(p);
        if (!ScanInt(p, 10, fields[i]))
            return 0;
        if (kSeparators[i] == ':') {
            if (*p != ':')
                return 0;
            ++p;
        }
    }
    const int64_t year = fields[0];
    if (year > 2105)
        return 0;
    // Month overflow rolls into the year, as the C library's normalisation does;
    // days, hours, minutes and seconds simply add up.
    const int64_t monthIndex = int64_t(fields[1]) - 1;
    // Month 13 carries one year into January; month 0 gives -((11 + 1) / 12) = -1 and December of
    // the year before.
    const int64_t yearCarry = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
    const int64_t month = monthIndex - yearCarry * 12 + 1;
    // Day, hour, minute and second are added without range checks, so day 32 of January lands on
    // February 1. "2000:01:01 12:00:00" gives 10957 days plus 43200 s = 946728000.
    const int64_t days = DaysFromCivil(year + yearCarry, month, 1) + int64_t(fields[2]) - 1;
    const int64_t seconds = days * 86400 + int64_t(fields[3]) * 3600 + int64_t(fields[4]) * 60 + int64_t(fields[5]);
    if (seconds < 0 || seconds > int64_t(UINT32_MAX))
        return 0;
    return static_cast<uint32_t>(seconds);
}

void ExifSecondsToTime(uint32_t seconds, bool bLocal, std::tm& out)
{
    auto convert = [&](std::time_t t) {
        return bLocal ? localtime_r(&t, &out) != nullptr : gmtime_r(&t, &out) != nullptr;
    };
    // Tries the given seconds, then the fixed fallback in the same zone; it throws only when both
    // conversions fail.
    if (convert(static_cast<std::time_t>(seconds)) || convert(static_cast<std::time_t>(kFallbackTime)))
        return;
    throw FException("bad time");
}

std::string ExifTimeToText(const std::tm& time)
{
    return FormatText("%04d:%02d:%02d %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour,
                      time.tm_min, time.tm_sec);
}

std::string ExifSecondsToText(uint32_t seconds, bool bLocal)
{
    std::tm time{};
    ExifSecondsToTime(seconds, bLocal, time);
    return ExifTimeToText(time);
}

std::string ExifCurrentTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm time{};
    // If the current time cannot be converted, the fallback time is used in the local zone, and
    // that call throws if it fails too.
    if (!localtime_r(&now, &time))
        ExifSecondsToTime(kFallbackTime, true, time);
    return ExifTimeToText(time);
}

// ---------------------------------------------------------------------------
// BuildExif

uint32_t BuildExif(uint8_t* pBuffer, size_t bufferSize, uint32_t index, const FPropTree& tree, int32_t columns,
                   int32_t rows)
{
    // The whole fixed-size block must fit from index on before any byte is written.
    if (!pBuffer || !FByteReader::Fits(bufferSize, index, kExifBlockBytes))
        throw FException("BuildExif: the EXIF block does not fit the buffer");
    FScopedCLocale cLocale;
    FExifBlockWriter writer(pBuffer, bufferSize);
    // The values start right after the 26-entry table; the 26 entry calls below match
    // kExifEntryCount and run in ascending tag order.
    FExifIfdBuilder ifd(writer, index, kExifEntryCount, index + kExifIfdBytes);

    int32_t numerator = 0, denominator = 1;
    // A missing SH_DESC reads as "1/1"; an AP_DESC of 5.6 is written below as 56/10.
    ExposureTimeRational(ExifPropText(tree, "SH_DESC", "1/1"), numerator, denominator);
    ifd.Rational(33434, EXIF_RATIONAL, uint32_t(numerator), uint32_t(denominator));
    ifd.Rational(33437, EXIF_RATIONAL, uint32_t(RoundClamped(ExifPropDouble(tree, "AP_DESC", 0) * 10)), 10);
    const std::string programMode = ExifPropText(tree, "PMODE", " ");
    ifd.Short(34850, ExposureProgramCode(programMode));
    ifd.Short(34855, static_cast<uint16_t>(ExifPropInt(tree, "ISO", 0)));
    ifd.Undefined4(36864, {'0', '2', '2', '0'});
    // TIME holds UTC seconds and is written back as UTC text, the way ParseExif read it, so the
    // stored wall-clock time comes back unchanged; the digitized date is the build's own local
    // time instead.
    const uint32_t takenAt = static_cast<uint32_t>(ExifPropInt(tree, "TIME", 0));
    ifd.Ascii(36867, ExifSecondsToText(takenAt, false));
    ifd.Ascii(36868, ExifCurrentTimeText());
    ifd.Undefined4(37121, {1, 2, 3, 0});
    // Exposure compensation is snapped to sixths, then written in tenths: 0.7 gives round(4.2) = 4
    // sixths and round(6.67) = 7, so 7/10. A negative value passes through the uint32 cast as its
    // two's-complement bits.
    const int32_t sixths = RoundClamped(ExifPropDouble(tree, "EXPNET", 0) * 6);
    ifd.Rational(37380, EXIF_SRATIONAL, uint32_t(RoundClamped(sixths / 6.0 * 10)), 10);
    ifd.Rational(37381, EXIF_RATIONAL, uint32_t(MaxApertureTenths(tree)), 10);
    ifd.Short(37383, MeteringModeCode(ExifPropText(tree, "AEMODE", " ")));
    ifd.Short(37385, ExifPropText(tree, "FLASH", "OFF") == "OFF" ? 0 : 1);
    // numerator and denominator are reused from the exposure time; FocalLengthRational overwrites
    // both.
    FocalLengthRational(ExifPropDouble(tree, "FLENGTH", 0), numerator, denominator);
    ifd.Rational(37386, EXIF_RATIONAL, uint32_t(numerator), uint32_t(denominator));
    // The entry declares the note's customary 512 bytes; the note itself takes 828.
    const uint32_t makerNote = ifd.Reserve(37500, EXIF_UNDEFINED, kMakerNoteValueAreaBytes, kMakerNoteBytes);
    BuildMakerNote(writer, makerNote, tree);
    ifd.Undefined4(40960, {'0', '1', '0', '0'});
    // A property value of 2 selects 1; any other value, missing included, writes 0xFFFF.
    ifd.Short(40961, ExifPropInt(tree, kRpColorSpace, 0) == 2 ? 1 : 0xFFFF);
    ifd.Long(40962, static_cast<uint32_t>(columns));
    ifd.Long(40963, static_cast<uint32_t>(rows));
    ifd.Short(41495, 2);
    ifd.Undefined1(41728, 3);
    ifd.Short(41985, 1);
    // A BRACKET property wins with 2; otherwise program mode M gives 1 and every other mode gives
    // 0.
    ifd.Short(41986, ExifPropExists(tree, "BRACKET") ? 2 : programMode == "M" ? 1 : 0);
    // Mirrors the parse: only "Auto" writes 0, and anything else writes 1.
    ifd.Short(41987, ExifPropText(tree, "WB_DESC", " ") == "Auto" ? 0 : 1);
    ifd.Short(41989, FocalLengthIn35mm(tree));
    ifd.Short(41990, 0);
    ifd.Ascii(42016, UniqueId(tree));
    ifd.Finish(0);
    // Ends exactly at the fixed block size, which holds only while the entries' value sizes add up
    // to kExifValueAreaBytes.
    FASSERT(ifd.Cursor() == index + kExifBlockBytes);
    return ifd.Cursor();
}

// ---------------------------------------------------------------------------
// ParseExif

bool ParseExif(const uint8_t* pData, size_t length, size_t ifdPosition, int64_t basePosition, bool bBigEndian,
               FPropTree& tree)
{
    // A reader access outside the handed bytes throws FExifOverrun, which is caught here so
    // malformed data end in false rather than an exception.
    FScopedCLocale cLocale;
    FExifBlockReader reader(pData, length, basePosition, bBigEndian);
    // One ParseState serves the whole call, so the visited set spans every nested IFD.
    ParseState state{reader, tree, {}};
    try {
        return ParseIfd(state, ifdPosition, 0);
    } catch (const FExifOverrun&) {
        ExifDiagnostic("Exif read outside the data\n");
        return false;
    }
}

// ---------------------------------------------------------------------------
// The APP1 block of a JPEG file

namespace {

constexpr uint32_t kApp1TiffHeader = 6; // identifier "Exif\0\0" or "Jfif\0\0" in front
constexpr uint16_t kIfd0Entries = 10;
constexpr uint16_t kIfd1Entries = 7;
constexpr uint32_t kIfd0Offset = 8; // TIFF offsets from here on
// The IFD0 table holds a 2-byte count, 10 entries of 12 bytes and a 4-byte next offset, so IFD1
// starts at 8 + 2 + 120 + 4 = 134.
constexpr uint32_t kIfd1Offset = kIfd0Offset + 2 + kIfd0Entries * 12 + 4;
constexpr uint32_t kValuesWithoutThumbnail = kIfd1Offset;
// With a thumbnail, IFD1 (7 entries) sits at 134 and values start at 134 + 2 + 84 + 4 = 224;
// without one, values start where IFD1 would.
constexpr uint32_t kValuesWithThumbnail = kIfd1Offset + 2 + kIfd1Entries * 12 + 4;

struct App1Texts {
    std::string make, model, software;
};

size_t App1Length(const App1Texts& texts, size_t thumbnailBytes, bool bThumbnail)
{
    // Adds up the identifier, headers and IFD tables, each ASCII value, the two 8-byte resolution
    // rationals, the 20-byte date (19 characters and a zero), the thumbnail with IFD1's own two
    // rationals, and the EXIF block.
    size_t length = kApp1TiffHeader + (bThumbnail ? kValuesWithThumbnail : kValuesWithoutThumbnail);
    length += FExifIfdBuilder::AsciiValueBytes(texts.make.size());
    length += FExifIfdBuilder::AsciiValueBytes(texts.model.size());
    length += FExifIfdBuilder::AsciiValueBytes(texts.software.size());
    length += 2 * 8 + 20; // resolutions, date
    if (bThumbnail)
        length += thumbnailBytes + 2 * 8;
    return length + kExifBlockBytes;
}

// Cuts the longest of the texts until the block fits one marker.
void CutTextsToFit(App1Texts& texts)
{
    // Each pass cuts the longest text by the excess, or empties it, and measures again; on a tie
    // make is cut before model, and model before software.
    for (;;) {
        const size_t length = App1Length(texts, 0, false);
        if (length <= kExifApp1MaxBytes)
            return;
        std::string* longest = &texts.make;
        for (std::string* t : {&texts.model, &texts.software})
            if (t->size() > longest->size())
                longest = t;
        const size_t excess = length - kExifApp1MaxBytes;
        longest->resize(longest->size() - std::min(excess, longest->size()));
    }
}

} // namespace

std::vector<uint8_t> BuildExifApp1Block(const FPropTree& tree, int32_t columns, int32_t rows,
                                        const std::vector<uint8_t>& thumbnailJpeg, bool bExifIdentifier)
{
    App1Texts texts{ExifPropText(tree, "CAMMANUF", " "), ExifPropText(tree, "CAMMODEL", " "),
                    ExifPropText(tree, kRpSoftware, " ")};
    // A thumbnail that would push the block past one marker is dropped first. The texts are cut
    // only after that, so when the thumbnail is kept the texts already fit.
    bool bThumbnail = !thumbnailJpeg.empty();
    if (bThumbnail && App1Length(texts, thumbnailJpeg.size(), true) > kExifApp1MaxBytes) {
        ExifDiagnostic("EXIF thumbnail of %zu bytes left out: the block would exceed one marker\n",
                       thumbnailJpeg.size());
        bThumbnail = false;
    }
    if (!bThumbnail)
        CutTextsToFit(texts);
    const size_t length = App1Length(texts, thumbnailJpeg.size(), bThumbnail);

    // Bytes that no builder writes keep the 0xFF fill.
    std::vector<uint8_t> block(length, 0xFF);
    // The 6 identifier bytes include the two zeros; all TIFF offsets below count from the byte
    // after them.
    std::memcpy(block.data(), bExifIdentifier ? "Exif\0\0" : "Jfif\0\0", kApp1TiffHeader);
    uint8_t* tiff = block.data() + kApp1TiffHeader;
    FExifBlockWriter writer(tiff, block.size() - kApp1TiffHeader);
    // Little-endian TIFF header: II, the number 42, then IFD0 at offset 8.
    writer.PutBytes(0, "II", 2);
    writer.PutU16(2, 42);
    writer.PutU32(4, kIfd0Offset);

    // With a thumbnail, IFD0's values start after the IFD1 table, which leaves room for IFD1
    // between them.
    FExifIfdBuilder ifd0(writer, kIfd0Offset, kIfd0Entries,
                         bThumbnail ? kValuesWithThumbnail : kValuesWithoutThumbnail);
    ifd0.Ascii(271, texts.make);
    ifd0.Ascii(272, texts.model);
    ifd0.Short(274, 1);
    ifd0.Rational(282, EXIF_RATIONAL, 180, 1);
    ifd0.Rational(283, EXIF_RATIONAL, 180, 1);
    ifd0.Short(296, 2);
    ifd0.Ascii(305, texts.software);
    ifd0.Ascii(306, ExifCurrentTimeText());
    ifd0.Short(531, 2);
    // The thumbnail follows IFD0's values, IFD1's values follow the thumbnail, and the EXIF IFD
    // follows those; without a thumbnail the EXIF IFD follows IFD0's values directly.
    uint32_t cursor = ifd0.Cursor();
    uint32_t exifIfd = cursor;
    if (bThumbnail) {
        const uint32_t thumbnailAt = cursor;
        const uint32_t thumbnailBytes = static_cast<uint32_t>(thumbnailJpeg.size());
        writer.PutBytes(thumbnailAt, thumbnailJpeg.data(), thumbnailBytes);
        FExifIfdBuilder ifd1(writer, kIfd1Offset, kIfd1Entries, thumbnailAt + thumbnailBytes);
        ifd1.Short(259, 6);
        ifd1.Rational(282, EXIF_RATIONAL, 180, 1);
        ifd1.Rational(283, EXIF_RATIONAL, 180, 1);
        ifd1.Short(296, 2);
        ifd1.Long(513, thumbnailAt);
        ifd1.Long(514, thumbnailBytes);
        ifd1.Short(531, 2);
        ifd1.Finish(0);
        exifIfd = ifd1.Cursor();
    }
    // The pointer to the EXIF IFD is added last, once its position is known; it is still the tenth
    // entry in tag order.
    ifd0.Long(34665, exifIfd);
    // IFD0's next-IFD offset links to IFD1 only when there is one.
    ifd0.Finish(bThumbnail ? kIfd1Offset : 0);
    // BuildExif gets the size of the TIFF area and writes the EXIF IFD at exifIfd, so its offsets
    // are TIFF offsets too.
    const uint32_t end = BuildExif(tiff, writer.Size(), exifIfd, tree, columns, rows);
    FASSERT(end + kApp1TiffHeader == block.size());
    return block;
}
