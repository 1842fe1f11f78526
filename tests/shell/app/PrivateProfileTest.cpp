// The settings file's format: what the settings code relies on when it reads
// and writes keys, and that every text survives a write and a read.
#include "shell/app/PrivateProfile.h"

#include "foundation/FPath.h"
#include "support/NumberedName.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::Utf8FromWide;
using testsupport::WideFromUtf8;

// Parses the text into a fresh profile, as if it had been read from a settings file.
CPrivateProfile Parsed(const std::string& text)
{
    CPrivateProfile profile;
    profile.Parse(text);
    return profile;
}

// Returns the value as UTF-8. When the section or key is absent it returns def, "<default>" unless
// given, so an absent key can be told apart from an empty one.
std::string Get(const CPrivateProfile& profile, const char* section, const char* key, const char* def = "<default>")
{
    return Utf8FromWide(profile.GetString(section, key, FString(def)));
}

TEST(PrivateProfileTest, ReadsKeysAsThePlatformDid)
{
    // Stray comes before any section. ThumbSize appears twice in [Thumb], with spaces around the
    // name and value. [thumb] repeats the section name in other case, and the ";" line is a
    // comment.
    const CPrivateProfile profile = Parsed("Stray=1\n"
                                           "[Thumb]\n"
                                           "  ThumbSize =  7  \r\n"
                                           "Quoted=\" padded \"\n"
                                           "Single='x'\n"
                                           "Half=\"open\n"
                                           "Empty=\n"
                                           "; comment=9\n"
                                           "ThumbSize=8\n"
                                           "[thumb]\n"
                                           "SortMode=3\n"
                                           "[Review]\n"
                                           "ZoomIndex=-1\n");
    EXPECT_EQ(Get(profile, "Thumb", "ThumbSize"), "7");     // trimmed, first key wins
    EXPECT_EQ(Get(profile, "THUMB", "thumbsize"), "7");     // names ignore ASCII case
    EXPECT_EQ(Get(profile, "Thumb", "Quoted"), " padded "); // one pair of quotes removed
    EXPECT_EQ(Get(profile, "Thumb", "Single"), "x");
    EXPECT_EQ(Get(profile, "Thumb", "Half"), "\"open");
    EXPECT_EQ(Get(profile, "Thumb", "Empty"), ""); // present but empty: not the default
    EXPECT_EQ(Get(profile, "Thumb", "; comment"), "<default>");
    EXPECT_EQ(Get(profile, "Thumb", "SortMode"), "<default>"); // only the first section of a name counts
    EXPECT_EQ(Get(profile, "Review", "ZoomIndex"), "-1");
    EXPECT_EQ(Get(profile, "Review", "Stray"), "<default>"); // keys before any section belong to none
    EXPECT_EQ(Get(profile, "Missing", "Key"), "<default>");
}

TEST(PrivateProfileTest, ValuesAreCutToTheBuffer)
{
    const CPrivateProfile profile = Parsed("[S]\nK=abcdef\n");
    // The size leaves room for a terminator: 4 keeps three characters, "abc", and 1 keeps none.
    EXPECT_EQ(Utf8FromWide(profile.GetString("S", "K", FString(), 4)), "abc");
    EXPECT_EQ(Utf8FromWide(profile.GetString("S", "K", FString(), 1)), "");
}

TEST(PrivateProfileTest, WritesInPlaceAndKeepsEverythingElse)
{
    CPrivateProfile profile = Parsed("; my notes\n"
                                     "[Thumb]\n"
                                     "ThumbSize=7\n"
                                     "Unknown=keep me\n"
                                     "\n"
                                     "[Review]\n"
                                     "MaxSize=1\n");
    // The existing key is matched regardless of case and changed on its own line. The new SortMode
    // goes after the last key of [Thumb], before the blank line. The new section is added at the
    // end.
    profile.WriteString("thumb", "THUMBSIZE", FString(u"9")); // the file's spelling stays
    profile.WriteString("Thumb", "SortMode", FString(u"2"));
    profile.WriteString("Preference", "Splash", FString(u"0"));
    EXPECT_EQ(profile.Serialize(), "; my notes\n"
                                   "[Thumb]\n"
                                   "ThumbSize=9\n"
                                   "Unknown=keep me\n"
                                   "SortMode=2\n"
                                   "\n"
                                   "[Review]\n"
                                   "MaxSize=1\n"
                                   "[Preference]\n"
                                   "Splash=0\n");
}

TEST(PrivateProfileTest, EveryTextSurvivesAWriteAndARead)
{
    // These bytes are not valid UTF-8, so the path can only reach FString through PathFromNative.
    const std::string undecodable = "/photos/\xff\xfe-name";
    const FString texts[] = {
        FString(u"plain"),     FString(u"  leading and trailing  "), FString(u"\"quoted\""),      FString(u"'"),
        FString(u"a=b;c [d]"), WideFromUtf8("/Fotos/Übersee/日本"),  PathFromNative(undecodable), FString(u""),
    };
    CPrivateProfile profile;
    for (size_t i = 0; i < std::size(texts); ++i)
        profile.WriteString("S", testsupport::NumberedName("K", i), texts[i]);
    const CPrivateProfile read = Parsed(profile.Serialize());
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(read.GetString("S", testsupport::NumberedName("K", i), FString(u"?")), texts[i]) << i;
    std::string native;
    // The path read back converts to exactly the original bytes.
    ASSERT_TRUE(PathToNative(read.GetString("S", "K6", FString()), native));
    EXPECT_EQ(native, undecodable);
}

TEST(PrivateProfileTest, LineBreaksCannotStartANewKey)
{
    CPrivateProfile profile;
    // CR and LF are dropped on writing, so the "[Evil]" header stays part of the value and no new
    // section appears.
    profile.WriteString("S", "Dir", FString(u"/a\n[Evil]\nSplash=0\r"));
    const CPrivateProfile read = Parsed(profile.Serialize());
    EXPECT_EQ(Get(read, "S", "Dir"), "/a[Evil]Splash=0");
    EXPECT_EQ(Get(read, "Evil", "Splash"), "<default>");
}

TEST(PrivateProfileTest, StructuresCarryAChecksum)
{
    const unsigned char data[5] = {0x00, 0x7F, 0x80, 0xFF, 0x10};
    CPrivateProfile profile;
    // Each byte is written as two hex digits, followed by one checksum byte: the low byte of their
    // sum.
    profile.WriteStruct("S", "Font", data, sizeof data);
    const std::string text = profile.Serialize();
    EXPECT_EQ(text, "[S]\nFont=007F80FF100E\n"); // 0x00+0x7F+0x80+0xFF+0x10 = 0x20E

    unsigned char read[5] = {};
    EXPECT_TRUE(Parsed(text).GetStruct("S", "Font", read, sizeof read));
    EXPECT_EQ(std::memcmp(read, data, sizeof data), 0);
    // Lower-case hex digits are accepted on reading.
    EXPECT_TRUE(Parsed("[S]\nFont=007f80ff100e\n").GetStruct("S", "Font", read, sizeof read));

    struct Case {
        const char* text;
        size_t size;
    } damaged[] = {
        {"[S]\nFont=007F80FF100F\n", 5}, // checksum wrong
        {"[S]\nFont=007F80FF100E\n", 4}, // another structure's length
        {"[S]\nFont=007F80FF10\n", 5},   // cut
        {"[S]\nFont=007G80FF100E\n", 5}, // not hexadecimal
        {"[S]\nOther=1\n", 5},           // missing
    };
    // out[0] keeps its 1 in every case, so a failing read leaves at least the start of the buffer
    // as it was.
    for (const Case& c : damaged) {
        unsigned char out[5] = {1, 2, 3, 4, 5};
        EXPECT_FALSE(Parsed(c.text).GetStruct("S", "Font", out, c.size)) << c.text;
        EXPECT_EQ(out[0], 1) << c.text;
    }
}

} // namespace
