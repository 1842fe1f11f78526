// Which colour profile describes a picture: the program's standard profiles,
// profiles embedded in pictures written once to temporary "$$$" files, and the
// raw files' colour-space preference.
#include "shell/app/CTempProfileList.h"

#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "shell/app/AppFolders.h"
#include "shell/app/CAppSettings.h"
#include "support/BuildTree.h"
#include "support/TestSupport.h"
#include "ProfileItems.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testsupport::ProfileItems;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::Utf8FromWide;
using testsupport::WriteFileBytes;

class ProfilesTest : public ::testing::Test {
protected:
    // Storage classes are set up once for the whole suite, before any test touches files.
    static void SetUpTestSuite() { InitStorageClasses(); }
    // XDG_CONFIG_HOME points into a fresh folder, so the per-user folders, the temporary-profile
    // folder among them, are made there. The program path points into the build tree, where the
    // standard profiles are, and the destructor clears it.
    ProfilesTest() : m_Config("XDG_CONFIG_HOME", m_Dir.Str())
    {
        SetAppProgramPath(testsupport::BuildTreeProgramPath());
    }
    ~ProfilesTest() override { SetAppProgramPath(FString()); }

    // Gives only the file name of a profile path.
    std::string ProfileName(const FString& path) const { return Utf8FromWide(PathFileName(path)); }
    // The preference is changed under CAppSettingsLock, which is released at the end of the scope.
    void Prefer(int colorSpace)
    {
        CAppSettingsLock lock(m_Settings);
        m_Settings.m_nKVRColorSpace = colorSpace;
    }
    size_t TemporaryFiles() const
    {
        // Counts the files in the temporary-profile folder, or 0 while the folder does not exist
        // yet.
        const FString folder = GetAppFolder(kAppFolderTempProfiles);
        const std::filesystem::path path(Utf8FromWide(folder));
        return std::filesystem::exists(path)
                   ? static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path), {}))
                   : 0;
    }

    // m_Dir is declared first, so it exists before m_Config names it and is destroyed after it.
    TempDir m_Dir;
    ScopedEnv m_Config;
    CAppSettings m_Settings;
    CTempProfileList m_List;
};

TEST_F(ProfilesTest, StandardProfilesByColourSpaceCode)
{
    const struct {
        int code;
        const char* file;
    } cases[] = {{2, "sRGB.icc"},
                 {3, "AdobeRGB1998.icc"},
                 {4, "AppleRGB.icc"},
                 {8, "ColorMatchRGB.icc"},
                 {11, "ProPhotoRGB.icc"}};
    for (const auto& c : cases) {
        const FString path = GetColorSpaceProfilePath(c.code);
        EXPECT_EQ(ProfileName(path), c.file);
        // The file must exist on disk, not merely have the right name.
        EXPECT_TRUE(std::filesystem::is_regular_file(Utf8FromWide(path))) << c.file; // the build made it
    }
    // Codes with no standard profile give an empty path.
    for (const int code : {0, 1, 5, 12, 13})
        EXPECT_EQ(GetColorSpaceProfilePath(code), FString()) << code;
}

TEST_F(ProfilesTest, AnEmbeddedProfileIsWrittenOnce)
{
    // Profile bytes only, with no ColorSpace item (-1).
    const CET_ExifData items = ProfileItems("fake ICC bytes", -1);
    const FString jpeg(u"/pictures/a.jpg");
    // The code starts at 77, so an unchanged value shows that nothing was reported for a non-raw
    // file.
    int code = 77;
    const FString first = m_List.GetImageProfilePath(jpeg, &items, &code, m_Settings);
    EXPECT_EQ(ProfileName(first).substr(0, 3), "$$$");
    EXPECT_EQ(PathParent(first), GetAppFolder(kAppFolderTempProfiles));
    EXPECT_EQ(ReadFileBytes(Utf8FromWide(first)), "fake ICC bytes");
    EXPECT_EQ(code, 77); // only raw files report a code
    // Later calls, even without items, return the same file, and only one temporary file exists.
    EXPECT_EQ(m_List.GetImageProfilePath(jpeg, &items, nullptr, m_Settings), first);
    EXPECT_EQ(m_List.GetImageProfilePath(jpeg, nullptr, nullptr, m_Settings), first);
    EXPECT_EQ(m_List.FindTempProfile(jpeg), first);
    EXPECT_EQ(TemporaryFiles(), 1u);

    // Without an embedded profile there is none, and nothing is remembered.
    const CET_ExifData plain = ProfileItems("", 1);
    // A non-raw picture without an embedded profile gets an empty path and no list entry, so the
    // count stays 1.
    EXPECT_EQ(m_List.GetImageProfilePath(FString(u"/pictures/b.tif"), &plain, nullptr, m_Settings), FString());
    EXPECT_EQ(m_List.GetCount(), 1);

    // Deleting removes the written file and forgets the entry, so FindTempProfile finds nothing.
    m_List.DeleteTempProfiles();
    EXPECT_EQ(m_List.GetCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(Utf8FromWide(first)));
    EXPECT_EQ(m_List.FindTempProfile(jpeg), FString());
}

// Another picture put under the name (another program wrote it): its own
// embedded profile, not the one remembered for the old file.
TEST_F(ProfilesTest, AReplacedPictureGetsItsOwnProfile)
{
    // A real file is needed here, so that replacing it on disk can be noticed.
    const testsupport::TempDir folder;
    const std::filesystem::path file = folder.Path() / "a.jpg";
    WriteFileBytes(file, "the first picture");
    const FString jpeg = PathFromNative(file.string());
    const CET_ExifData firstItems = ProfileItems("first ICC bytes", -1);
    const FString first = m_List.GetImageProfilePath(jpeg, &firstItems, nullptr, m_Settings);
    EXPECT_EQ(m_List.GetImageProfilePath(jpeg, nullptr, nullptr, m_Settings), first) << "remembered";

    std::filesystem::remove(file);
    // The new file differs from the old one in content and in size.
    WriteFileBytes(file, "the second picture, another one");
    EXPECT_EQ(m_List.FindTempProfile(jpeg), FString()) << "the old file's profile is not this file's";
    const CET_ExifData secondItems = ProfileItems("second ICC bytes", -1);
    const FString second = m_List.GetImageProfilePath(jpeg, &secondItems, nullptr, m_Settings);
    EXPECT_EQ(ReadFileBytes(Utf8FromWide(second)), "second ICC bytes");
    // The first profile file is not deleted when the second is written.
    EXPECT_EQ(ReadFileBytes(Utf8FromWide(first)), "first ICC bytes") << "kept for who still shows the old picture";
    m_List.DeleteTempProfiles();
}

TEST_F(ProfilesTest, RawFilesFollowThePreference)
{
    // ColorSpace items only, with no embedded profile.
    const CET_ExifData adobe = ProfileItems("", 0xFFFF);
    const CET_ExifData srgb = ProfileItems("", 1);
    // The cases are run in order, so the third finds the entry made by the first. With preference
    // 0 the tag decides: 0xFFFF gives AdobeRGB1998 and 1 gives sRGB. Preferences 1 and 9 give
    // sRGB, 2 gives AppleRGB, 3 gives AdobeRGB1998 and 4 gives ProPhotoRGB, each with the code
    // listed.
    struct Case {
        const char16_t* path;
        const CET_ExifData* items;
        int preference;
        const char* profile;
        int code;
    } cases[] = {
        {u"/r/adobe.kvr", &adobe, 0, "AdobeRGB1998.icc", 2},
        {u"/r/adobe.kvr", &adobe, 2, "AppleRGB.icc", 4},
        {u"/r/adobe.kvr", nullptr, 0, "AdobeRGB1998.icc", 2}, // remembered
        {u"/r/srgb.kvr", &srgb, 0, "sRGB.icc", 2},
        {u"/r/srgb.kvr", &srgb, 1, "sRGB.icc", 2},
        {u"/r/srgb.kvr", &srgb, 3, "AdobeRGB1998.icc", 3},
        {u"/r/srgb.kvr", &srgb, 4, "ProPhotoRGB.icc", 11},
        {u"/r/srgb.kvr", &srgb, 9, "sRGB.icc", 2},
        {u"/r/no-items.kvr", nullptr, 0, "sRGB.icc", 2},
    };
    for (const Case& c : cases) {
        Prefer(c.preference);
        int code = -1;
        const FString profile = m_List.GetImageProfilePath(FString(c.path), c.items, &code, m_Settings);
        EXPECT_EQ(ProfileName(profile), c.profile) << Utf8FromWide(FString(c.path)) << " " << c.preference;
        EXPECT_EQ(code, c.code) << Utf8FromWide(FString(c.path)) << " " << c.preference;
    }
    // Only adobe.kvr and srgb.kvr were remembered. no-items.kvr got sRGB without an entry.
    EXPECT_EQ(m_List.GetCount(), 2); // no entry for a raw file without items

    // An embedded profile wins over the ColorSpace tag with the preference 0.
    Prefer(0);
    // This picture carries both an embedded profile and a ColorSpace value of 1.
    const CET_ExifData embedded = ProfileItems("raw ICC", 1);
    const FString own = m_List.GetImageProfilePath(FString(u"/r/own.kvr"), &embedded, nullptr, m_Settings);
    EXPECT_EQ(ReadFileBytes(Utf8FromWide(own)), "raw ICC");
    m_List.DeleteTempProfiles();
    EXPECT_FALSE(std::filesystem::exists(Utf8FromWide(own)));
    // Deleting the temporary profiles leaves the standard profile files in place.
    EXPECT_TRUE(std::filesystem::exists(Utf8FromWide(GetColorSpaceProfilePath(3)))); // standard ones stay
}

TEST_F(ProfilesTest, NoTemporaryFileWithoutAPerUserFolder)
{
    testsupport::WriteFileBytes(m_Dir.Path() / "file", "x");
    // XDG_CONFIG_HOME now names a regular file, so no per-user folder can be made. No temporary
    // profile is written and nothing is remembered.
    ScopedEnv broken("XDG_CONFIG_HOME", (m_Dir.Path() / "file").string());
    const CET_ExifData items = ProfileItems("ICC", -1);
    EXPECT_EQ(m_List.GetImageProfilePath(FString(u"/p/a.jpg"), &items, nullptr, m_Settings), FString());
    EXPECT_EQ(m_List.GetCount(), 0);
}

} // namespace
