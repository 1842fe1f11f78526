// The settings file: the defaults of a first run, the values the reader
// treats specially, every key through a write and a read, and the file
// written so that nothing is ever lost.
#include "shell/app/CAppSettings.h"

#include "shell/app/PrivateProfile.h"
#include "support/CommaLocale.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::Utf8FromWide;
using testsupport::WideFromUtf8;
using testsupport::WriteFileBytes;

LOGFONTW GuiFont()
{
    LOGFONTW font{};
    font.lfHeight = -11;
    font.lfWeight = FW_NORMAL;
    std::memcpy(font.lfFaceName, u"MS Shell Dlg", sizeof(u"MS Shell Dlg"));
    return font;
}

const FString kDefaultName(u"Custom");

// Parses the given text into a profile and reads the settings from it, so each test states the
// file's contents as a string and never touches the disk; an empty string stands for a first run
// with no keys at all.
void ReadText(CAppSettings& settings, const std::string& text)
{
    CPrivateProfile profile;
    profile.Parse(text);
    settings.ReadFrom(profile, kDefaultName, GuiFont());
}

// Writes the settings into an empty profile and returns its text, which is what the file tests
// compare against the bytes on disk.
std::string WrittenText(const CAppSettings& settings)
{
    CPrivateProfile profile;
    settings.WriteTo(profile);
    return profile.Serialize();
}

// Reading an empty profile must leave every field at its first-run default, including those the
// reader derives from the GUI font and the default name.
TEST(CAppSettingsTest, FirstRunDefaults)
{
    CAppSettings s;
    ReadText(s, "");
    EXPECT_EQ(s.m_nInitialReviewMode, 1);
    EXPECT_EQ(s.m_nThumbSize, 5);
    EXPECT_EQ(s.m_nFormatFilter, 0);
    EXPECT_EQ(s.m_nStateFilter, 0);
    EXPECT_EQ(s.m_nSortMode, 0);
    EXPECT_EQ(s.m_nSplash, 1);
    EXPECT_EQ(s.m_nJPEGAlert, 1);
    // 0x33 is 51, the palette state written as hex with no key present.
    EXPECT_EQ(s.m_dwPaletteState, 0x33u);
    EXPECT_EQ(s.m_nZoomIndex, -1);
    EXPECT_EQ(s.m_byShadow, 0);
    EXPECT_EQ(s.m_byHighLight, 255);
    EXPECT_EQ(s.m_HeadFootPrint.m_nPos, 6);
    EXPECT_EQ(s.m_InfoPrint.m_nBasic, 1) << "printed information has its lines chosen";
    EXPECT_EQ(s.m_InfoPrint.m_nCapture, 1);
    EXPECT_EQ(s.m_nSlideShowType, 1);
    EXPECT_EQ(s.m_nSlideShowDuration, 5);
    EXPECT_EQ(s.m_nSlideShowLoop, 0);
    EXPECT_EQ(s.m_nSaveJPEG, 10);
    EXPECT_EQ(s.m_nKVRFilterMode, 1);
    EXPECT_EQ(s.m_nJTFilterMode, 1);
    EXPECT_EQ(s.m_KVRFilterData.m_strName, kDefaultName);
    EXPECT_EQ(s.m_KVRFilterData.m_nCyan, 0);
    EXPECT_EQ(s.m_JTFilterData.m_nYellow, 0);
    EXPECT_EQ(s.m_rcThumbWindow, RECT{});
    EXPECT_EQ(s.m_strThumbDir, FString());
    // The print fonts take only their face name from the GUI font; height 100 and antialiased
    // quality come from the reader, since GuiFont has height -11 and no quality set.
    for (const LOGFONTW* font : {&s.m_InfoPrint.m_Font, &s.m_HeadFootPrint.m_Font}) {
        EXPECT_EQ(font->lfHeight, 100);
        EXPECT_EQ(font->lfQuality, ANTIALIASED_QUALITY);
        EXPECT_EQ(std::u16string(font->lfFaceName), u"MS Shell Dlg");
    }
}

// In each case the value either passes or falls back. Filter modes 7, 0 and -3 become 1, while 4
// is kept. The palette state is hex with or without a 0x or 0X prefix, and reading stops at the
// first non-hex character, so "0Xff zz" gives 255 and "zz" gives 0. HighLight keeps its leading
// digits and wraps into a byte, so 300 gives 44, -1 gives 255, "12abc" gives 12 and "abc" gives 0.
TEST(CAppSettingsTest, SpecialReads)
{
    struct Case {
        const char* text;
        int32_t kvrMode;
        uint32_t paletteState;
        uint8_t highLight;
    } cases[] = {
        {"[Filter]\nKVR_FilterMode=7\n[Adjust]\nPaletteState=0x1F\n[Review]\nHighLight=300\n", 1, 31, 44},
        {"[Filter]\nKVR_FilterMode=4\n[Adjust]\nPaletteState=1F\n[Review]\nHighLight=-1\n", 4, 31, 255},
        {"[Filter]\nKVR_FilterMode=0\n[Adjust]\nPaletteState=0Xff zz\n[Review]\nHighLight=12abc\n", 1, 255, 12},
        {"[Filter]\nKVR_FilterMode=-3\n[Adjust]\nPaletteState=zz\n[Review]\nHighLight=abc\n", 1, 0, 0},
    };
    for (const Case& c : cases) {
        CAppSettings s;
        ReadText(s, c.text);
        EXPECT_EQ(s.m_nKVRFilterMode, c.kvrMode) << c.text;
        EXPECT_EQ(s.m_dwPaletteState, c.paletteState) << c.text;
        EXPECT_EQ(s.m_byHighLight, c.highLight) << c.text;
    }
    // Lines of printed information the user turned off stay off.
    CAppSettings none;
    ReadText(none, "[InfoPrintSetting]\nBasic=0\nCapture=0\n");
    EXPECT_EQ(none.m_InfoPrint.m_nBasic, 0);
    EXPECT_EQ(none.m_InfoPrint.m_nCapture, 0);
    // However the palette state was spelled, it is written back with a 0x prefix in uppercase hex,
    // so "1f" comes out as 0x1F.
    CAppSettings s;
    ReadText(s, "[Adjust]\nPaletteState=1f\n");
    EXPECT_NE(WrittenText(s).find("PaletteState=0x1F\n"), std::string::npos);
}

// Red, green and blue gains become cyan, magenta and yellow densities. The cases fit 100 times
// -log10(gain), rounded: 0.501187 gives 30.0, 0.5 gives 30.1 and so 30, and 0.25 gives 60.2 and so
// 60. Gains of 0.000001 and 1e-30 both give 400, so the density is held there.
TEST(CAppSettingsTest, GainsBecomeDensities)
{
    struct Case {
        const char* red;
        const char* green;
        const char* blue;
        int cyan, magenta, yellow;
    } cases[] = {
        {"1.0", "1.0", "1.0", 0, 0, 0},
        {"0.501187", "1.000000", "1.000000", 30, 0, 0},
        {"1.0", "0.5", "0.25", 0, 30, 60},
        // A gain of 0, a negative one or text that is no number counts as 1.0:
        // no infinite density ever reaches the record.
        {"0", "1.0", "abc", 0, 0, 0},
        {"-2", "1e999", "nan", 0, 0, 0},
        // Densities stay within what the gains' six decimals carry.
        {"1.0", "0.000001", "1e-30", 0, 400, 400},
    };
    for (const Case& c : cases) {
        CAppSettings s;
        // The JT record gets only a red gain, so its cyan must match the KVR record's while its
        // other channels keep their defaults.
        ReadText(s, std::string("[Filter]\nKVR_ColorR=") + c.red + "\nKVR_ColorG=" + c.green +
                        "\nKVR_ColorB=" + c.blue + "\nJT_ColorR=" + c.red + "\n");
        EXPECT_EQ(s.m_KVRFilterData.m_nCyan, c.cyan) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(s.m_KVRFilterData.m_nMagenta, c.magenta) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(s.m_KVRFilterData.m_nYellow, c.yellow) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(s.m_JTFilterData.m_nCyan, c.cyan) << c.red;
    }
    CAppSettings s;
    ReadText(s, "");
    const std::string written = WrittenText(s);
    // A density of 0 is written back as a gain with six decimals, 1.000000.
    for (const char* key : {"KVR_ColorR=1.000000\n", "KVR_ColorG=1.000000\n", "JT_ColorB=1.000000\n"})
        EXPECT_NE(written.find(key), std::string::npos) << key;
}

// The scoped comma locale switches the process to a locale whose decimal mark is a comma. Reading
// "0.5" must still give 30, and writing must still use a point.
TEST(CAppSettingsTest, NumbersIgnoreTheUsersLocale)
{
    testsupport::ScopedCommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no locale with a decimal comma";
    CAppSettings s;
    ReadText(s, "[Filter]\nKVR_ColorR=0.5\n");
    EXPECT_EQ(s.m_KVRFilterData.m_nCyan, 30);
    // A cyan density of 0 must be written as the gain 1.000000.
    s.m_KVRFilterData.m_nCyan = 0;
    EXPECT_NE(WrittenText(s).find("KVR_ColorR=1.000000\n"), std::string::npos);
}

// The font is written together with a checksum. A value that no longer matches it is rejected, and
// the GUI-font default (height 100, normal weight) is used instead.
TEST(CAppSettingsTest, DamagedFontFallsBackToTheGuiFont)
{
    CAppSettings written;
    ReadText(written, "");
    written.m_InfoPrint.m_Font.lfHeight = 80;
    written.m_InfoPrint.m_Font.lfWeight = FW_BOLD;
    std::string text = WrittenText(written);

    CAppSettings intact;
    ReadText(intact, text);
    EXPECT_EQ(intact.m_InfoPrint.m_Font.lfHeight, 80);
    EXPECT_EQ(intact.m_InfoPrint.m_Font.lfWeight, FW_BOLD);

    const size_t at = text.find("[InfoPrintSetting]");
    // Adding 5 skips past "Font=" to the first character of the InfoPrintSetting font's value.
    const size_t font = text.find("Font=", at) + 5;
    // Swapping 0 and 1 changes exactly one character and leaves the length as it was.
    text[font] = text[font] == '0' ? '1' : '0'; // the checksum no longer fits
    CAppSettings damaged;
    ReadText(damaged, text);
    EXPECT_EQ(damaged.m_InfoPrint.m_Font.lfHeight, 100);
    EXPECT_EQ(damaged.m_InfoPrint.m_Font.lfWeight, FW_NORMAL);
    EXPECT_EQ(damaged.m_HeadFootPrint.m_Font.lfHeight, 100); // the other one was a default too
}

// Gives every key a value of its own and compares keys one by one.
class DistinctValues {
public:
    // With check false each key is given a value; with true each value read back is compared. Both
    // passes count m_nNext up from 1, so a key gets the same value only if VisitKeys visits the
    // keys in the same order both times.
    explicit DistinctValues(bool check) : m_bCheck(check) {}

    void operator()(const char* section, const char* key, const char*, int32_t& value)
    {
        // 37n - 1000 makes the first keys negative (n=1 gives -963), so signs must survive the
        // file too.
        Visit(section, key, value, static_cast<int32_t>(m_nNext * 37 - 1000));
    }
    void operator()(const char* section, const char* key, const char*, FString& value)
    {
        // Leading and trailing spaces, a slash, a non-ASCII letter and quotes must all come back
        // unchanged.
        Visit(section, key, value, WideFromUtf8(" /Bilder/ü " + std::to_string(m_nNext) + " \"x\" "));
    }
    void Byte(const char* section, const char* key, const char*, uint8_t& value)
    {
        // The product wraps in a byte: n=40 gives 280, stored as 24.
        Visit(section, key, value, static_cast<uint8_t>(m_nNext * 7));
    }
    void Hex(const char* section, const char* key, const char*, uint32_t& value)
    {
        // The high bits are set, so every hex value needs all eight digits; n=5 gives 0xFEDC0005.
        Visit(section, key, value, 0xFEDC0000u + m_nNext);
    }
    void FilterMode(const char* section, const char* key, const char*, int32_t& value)
    {
        // The values stay within 2 to 4, since the reader replaces some modes with 1, as
        // SpecialReads shows for 0, 7 and -3.
        Visit(section, key, value, static_cast<int32_t>(2 + m_nNext % 3));
    }
    void Gains(const char* section, const char* prefix, const char*, CET_FilterData& record)
    {
        // Densities the gains carry exactly: the strongest channel has 0.
        Visit(section, prefix, record.m_nCyan, 0);
        // Magenta gets 10 to 59 and yellow 70 to 99, below the 400 the reader holds densities to.
        Visit(section, prefix, record.m_nMagenta, static_cast<int>(10 + m_nNext % 50));
        Visit(section, prefix, record.m_nYellow, static_cast<int>(70 + m_nNext % 30));
    }
    void PresetName(const char* section, const char* key, FString& value)
    {
        Visit(section, key, value, WideFromUtf8("Preset " + std::to_string(m_nNext)));
    }
    void Colour(const char* section, const char* key, const char*, COLORREF& value)
    {
        // Only the red byte varies with n; green 0x80 and blue 0x7F are fixed.
        Visit(section, key, value, RGB(static_cast<BYTE>(m_nNext), 0x80, 0x7F));
    }
    void Font(const char* section, const char* key, LOGFONTW& value)
    {
        // Zero-initialised so that memcmp can compare whole records, including the unused tail of
        // the face name.
        LOGFONTW font{};
        font.lfHeight = static_cast<LONG>(m_nNext);
        font.lfWeight = FW_BOLD;
        font.lfItalic = 1;
        font.lfCharSet = DEFAULT_CHARSET;
        std::memcpy(font.lfFaceName, u"DejaVu Serif", sizeof(u"DejaVu Serif"));
        ++m_nNext;
        // The key is recorded under both passes, so the set holds the same names either way.
        m_Keys.insert(std::string(section) + "/" + key);
        if (!m_bCheck)
            value = font;
        else
            EXPECT_EQ(std::memcmp(&value, &font, sizeof font), 0) << section << "/" << key;
    }

    // Holds "section/key" names. As a set it counts a key once, so the three gains of a record,
    // visited under one prefix, count as one.
    std::set<std::string> m_Keys;

private:
    template <class T>
    void Visit(const char* section, const char* key, T& value, const T& distinct)
    {
        ++m_nNext;
        m_Keys.insert(std::string(section) + "/" + key);
        if (!m_bCheck)
            value = distinct;
        else
            EXPECT_EQ(value, distinct) << section << "/" << key;
    }

    bool m_bCheck;
    unsigned m_nNext = 1;
};

TEST(CAppSettingsTest, EveryKeySurvivesAWriteAndARead)
{
    TempDir dir;
    // The file lives in a temporary directory that is removed when dir goes out of scope.
    const FString path = WideFromUtf8((dir.Path() / "TLumitra.ini").string());
    CAppSettings written;
    DistinctValues fill(false);
    written.VisitKeys(fill);
    ASSERT_TRUE(written.WriteFile(path));

    CAppSettings read;
    ASSERT_TRUE(read.ReadFile(path, kDefaultName, GuiFont()));
    DistinctValues check(true);
    read.VisitKeys(check);
    // 96 distinct names, each visited in both passes.
    EXPECT_EQ(check.m_Keys.size(), 96u); // the keys of the file, the three gains of a record counted once
    // Whatever the file held must be exactly what WriteTo produces from the settings read back,
    // byte for byte.
    EXPECT_EQ(WrittenText(read), ReadFileBytes(dir.Path() / "TLumitra.ini"));
}

TEST(CAppSettingsTest, SectionsAndKeysInFileOrder)
{
    CAppSettings s;
    ReadText(s, "");
    const std::string text = WrittenText(s);
    std::vector<size_t> at;
    for (const char* section : {"[Thumb]", "[Review]", "[Info]", "[Adjust]", "[Filter]", "[SlideShow]", "[SaveDlg]",
                                "[PrintSetting]", "[InfoPrintSetting]", "[HeadFootPrintSetting]", "[Preference]"})
        at.push_back(text.find(section));
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_LT(at[i - 1], at[i]) << i;
    // The window rectangle keys come before [Review], so they sit in [Thumb], ahead of
    // OpenInfoPalette.
    EXPECT_LT(text.find("WindowLeft=0\nWindowTop=0\nWindowRight=0\nWindowBottom=0\nOpenInfoPalette"), at[1]);
    // The KVR gains follow the fill light and come before the name, and the JT keys begin right
    // after.
    EXPECT_NE(text.find("KVR_FillLight=0\nKVR_ColorR=1.000000\nKVR_ColorG=1.000000\nKVR_ColorB=1.000000\n"
                        "KVR_Name=Custom\nJT_FilterMode=1\n"),
              std::string::npos);
}

TEST(CAppSettingsTest, TheFileIsReplacedWholeAndKeepsForeignKeys)
{
    TempDir dir;
    const auto file = dir.Path() / "TLumitra.ini";
    const FString path = WideFromUtf8(file.string());
    // A comment line and a key the settings do not know, with no trailing key after ThumbSize, so
    // the foreign key must be kept in its place.
    WriteFileBytes(file, "; written by hand\n[Thumb]\nThumbSize=12\nMine=yes\n");
    ::chmod(file.c_str(), 0640);

    CAppSettings s;
    ASSERT_TRUE(s.ReadFile(path, kDefaultName, GuiFont()));
    EXPECT_EQ(s.m_nThumbSize, 12);
    s.m_nThumbSize = 3;
    ASSERT_TRUE(s.WriteFile(path));
    const std::string text = ReadFileBytes(file);
    // rfind with position 0 checks only for a prefix: the hand-written comment must still open the
    // file.
    EXPECT_EQ(text.rfind("; written by hand\n[Thumb]\n", 0), 0u);
    EXPECT_NE(text.find("ThumbSize=3\nMine=yes\n"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The replaced file keeps the permission bits of the one it replaced.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(CAppSettingsTest, AFileThatCannotBeReadOrIsLockedIsNeverReplaced)
{
    TempDir dir;
    // Larger than any settings file: not read, and so not overwritten.
    const auto huge = dir.Path() / "huge.ini";
    // One byte over the profile's size limit makes the read fail.
    WriteFileBytes(huge, std::string(CPrivateProfile::kMaxFileSize + 1, ';'));
    CAppSettings s;
    EXPECT_FALSE(s.ReadFile(WideFromUtf8(huge.string()), kDefaultName, GuiFont()));
    // A failed read leaves the defaults, such as a thumb size of 5.
    EXPECT_EQ(s.m_nThumbSize, 5);
    // A file that could not be read is not overwritten either, and its size stays as it was.
    EXPECT_FALSE(s.WriteFile(WideFromUtf8(huge.string())));
    EXPECT_EQ(std::filesystem::file_size(huge), CPrivateProfile::kMaxFileSize + 1);

    // A locked (read-only) file stays as it is, even for root.
    const auto locked = dir.Path() / "locked.ini";
    WriteFileBytes(locked, "[Thumb]\nThumbSize=2\n");
    ::chmod(locked.c_str(), 0444);
    CAppSettings t;
    ASSERT_TRUE(t.ReadFile(WideFromUtf8(locked.string()), kDefaultName, GuiFont()));
    // The write is refused because of the file's read-only mode, not by the operating system's
    // check.
    EXPECT_FALSE(t.WriteFile(WideFromUtf8(locked.string())));
    EXPECT_EQ(ReadFileBytes(locked), "[Thumb]\nThumbSize=2\n");

    // A folder that does not exist: nothing written, nothing made.
    CAppSettings u;
    // The missing directory is not created for the file.
    EXPECT_FALSE(u.WriteFile(WideFromUtf8((dir.Path() / "none" / "x.ini").string())));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none"));
}

} // namespace
