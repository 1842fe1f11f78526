// Settings kept in a raw file's header, on the synthetic camera's files
// through the manager pool: rotation arithmetic, locked files, adjustments
// and noise written and read back, the white-balance and colour-mode lists
// with the program's own choices, writes only when something changes, and the
// neutral gains at a point.

#include "fileio/RawPropertyKeys.h"
#include "shell/facade/KVR_FileSettings.h"

#include "engine/colour/TransformColor.h"
#include "foundation/FPath.h"
#include "shell/facade/CKVR_FilterData.h"
#include "support/BuildTree.h"
#include "support/SyntheticCamera.h"
#include "support/TempFileTest.h"
#include "support/TestSupport.h"
#include "FacadeFileTestSupport.h"
#include "FacadeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Fixture for the tests below: the synthetic shot is built once per suite, and before each test
// the cache is emptied and the shot's bytes are written afresh to shot.kvr, so every test starts
// from the camera's own file. After each test it checks that the engine lock has been released.
class FileSettingsTest : public SyntheticShotTest {
protected:
    // Builds the shared s_Shot once; every test and helper copies its bytes and never changes them
    // in place.
    static void SetUpTestSuite() { SetUpShot(); }
    static void TearDownTestSuite() { SyntheticShotTest::TearDownTestSuite(); }
    void SetUp() override
    {
        // Emptied first because each test reuses the same path, and the managers know a file by
        // its path and identifier; state a previous test left for shot.kvr must not be served for
        // the new copy.
        EmptyTheCache();
        m_Path = Write("shot.kvr", s_Shot->file.bytes);
    }
    // Every test must release the engine lock, including the ones that take it through
    // KVREngineLockScope.
    void TearDown() override { EXPECT_TRUE(EngineLockIsFree()); }

    // Overwrites any file of that name in the test directory and returns the path in the engine's
    // form, which is what the KVR_ calls take.
    FString Write(const std::string& name, const PdxbBytes& bytes) const
    {
        WriteFileBytes(PathOf(name), std::string(bytes.begin(), bytes.end()));
        return PathFromNative(PathOf(name).string());
    }
    // The camera's file with its header rotation set to a stored word (a file
    // of its own: the managers know a file by its path and identifier).
    FString WriteWithRotation(uint32_t stored) const
    {
        PdxbFile file = s_Shot->file;
        // PdxbHeaderLayout picks the field offsets from the 32-bit word at byte 4, and the word at
        // its rotation offset is replaced by the stored value.
        PatchU32(file.bytes, PdxbHeaderLayout(PeekU32(file.bytes, 4)).rotation, stored);
        // The stored value goes into the name so each rotation gets its own path; for example 270
        // gives "turned-270.kvr" and uint32_t(-90) gives "turned-4294967206.kvr".
        return Write("turned-" + std::to_string(stored) + ".kvr", file.bytes);
    }
    // The camera's file without the capture property of that key (renamed).
    FString WriteWithout(const std::u16string& key, const std::string& name) const
    {
        PdxbFile file = s_Shot->file;
        // The UTF-16 key is searched for as its in-memory bytes, two per unit, so it matches the
        // key as it lies in the file's bytes.
        const std::string keyBytes(reinterpret_cast<const char*>(key.data()), key.size() * 2);
        // Only the first occurrence is changed; the test expects the key to be present.
        const size_t at = std::string(file.bytes.begin(), file.bytes.end()).find(keyBytes);
        EXPECT_NE(at, std::string::npos);
        // The first byte of the key's last UTF-16 unit becomes 'X'. The length stays the same, so
        // no offset in the file moves, but the property no longer has that key.
        file.bytes[at + keyBytes.size() - 2] = 'X';
        return Write(name, file.bytes);
    }
    std::string Property(const char* name) const { return FileProperty(m_Path, name); }
    // Clears the write bit for owner, group and others. On a native path the engine's calls must
    // then cope with a file they cannot write directly.
    static void MakeReadOnly(const FString& path)
    {
        std::string native;
        PathToNative(path, native);
        std::filesystem::permissions(native,
                                     std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
    }
    // Only the owner's write bit is checked, which is enough to see that MakeReadOnly's state
    // survived the call under test.
    static bool IsReadOnly(const FString& path)
    {
        std::string native;
        PathToNative(path, native);
        return (std::filesystem::status(native).permissions() & std::filesystem::perms::owner_write) ==
               std::filesystem::perms::none;
    }
    // Descriptors in list order, used to compare a list's whole content and to find positions.
    template <class T>
    static std::vector<std::string> Descriptors(const CKVR_Data_FileList<T>& list)
    {
        std::vector<std::string> descriptors;
        for (int i = 0; i < list.GetCount(); ++i)
            descriptors.emplace_back(list.GetAt(i)->m_szDesc);
        return descriptors;
    }
    template <class T>
    static std::string NameOf(const CKVR_Data_FileList<T>& list, const char* descriptor)
    {
        for (int i = 0; i < list.GetCount(); ++i)
            if (std::string(list.GetAt(i)->m_szDesc) == descriptor)
                return list.GetAt(i)->m_strName.GetAscii();
        return "<none>";
    }
    // Position of the first entry with that descriptor, or -1. The tests store it in
    // m_nWhiteBalance or m_nColorMode, which the facade treats as an index into the same list.
    template <class T>
    static int IndexOf(const CKVR_Data_FileList<T>& list, const char* descriptor)
    {
        const std::vector<std::string> all = Descriptors(list);
        const auto at = std::find(all.begin(), all.end(), descriptor);
        return at == all.end() ? -1 : int(at - all.begin());
    }

    // Records the paths the facade asks the application to forget (removed). The list test
    // restores it with KVR_SetApplicationState(&m_State) after clearing it.
    RecordingApplicationState m_State;
    FString m_Path;
};

} // namespace

// A clockwise turn (direction 1) adds 90 and the other direction subtracts 90, and the result is
// kept in 0..359 with the stored word read as signed. So 270+90 gives 0, 0-90 gives 270,
// 450+90=540 gives 180, and -90-90=-180 gives 180.
TEST_F(FileSettingsTest, ARotationTurnsAQuarterAndStaysWithinAFullTurn)
{
    struct Case {
        uint32_t stored;
        int direction;
        const char* written;
    };
    const Case cases[] = {
        {270, 1, "0"},           {270, 0, "180"},           {0, 1, "90"}, {0, 0, "270"}, {450, 1, "180"},
        {uint32_t(-90), 1, "0"}, {uint32_t(-90), 0, "180"},
    };
    for (const Case& c : cases) {
        // The stored word is shown as signed so that uint32_t(-90) traces as "-90".
        SCOPED_TRACE(std::to_string(int32_t(c.stored)) + (c.direction ? " clockwise" : " counter-clockwise"));
        // Emptied for each case, although each rotation already has a path of its own.
        EmptyTheCache();
        const FString path = WriteWithRotation(c.stored);
        EXPECT_EQ(KVR_RotateFile(path.GetText(), c.direction), 1);
        EXPECT_EQ(FileProperty(path, "ROTATION"), c.written);
    }
}

TEST_F(FileSettingsTest, ALockedFileIsTurnedAndStaysLocked)
{
    // The file is locked first: rotation must still succeed and write 90, and the file must end up
    // locked again.
    MakeReadOnly(m_Path);
    EXPECT_EQ(KVR_RotateFile(m_Path.GetText(), 1), 1);
    EXPECT_EQ(Property("ROTATION"), "90");
    EXPECT_TRUE(IsReadOnly(m_Path));

    // A locked file that is no raw file is left as it was, still locked.
    WriteFileBytes(PathOf("text.kvr"), "no raw file");
    const FString text = PathFromNative(PathOf("text.kvr").string());
    MakeReadOnly(text);
    // A locked file that is not raw fails with 0; the next two checks show neither its permission
    // nor its bytes were touched.
    EXPECT_EQ(KVR_RotateFile(text.GetText(), 1), 0);
    EXPECT_TRUE(IsReadOnly(text));
    EXPECT_EQ(ReadFileBytes(PathOf("text.kvr")), "no raw file");

    // A missing file, a directory and a null path all fail with 0 rather than crashing.
    EXPECT_EQ(KVR_RotateFile(PathFromNative(PathOf("missing.kvr").string()).GetText(), 1), 0);
    EXPECT_EQ(KVR_RotateFile(PathFromNative(m_Dir.Path().string()).GetText(), 1), 0);
    EXPECT_EQ(KVR_RotateFile(nullptr, 1), 0);
}

TEST_F(FileSettingsTest, MarkBitsAreReadFromTheFile)
{
    // Preset to -1 so that the expected 0 proves the call wrote the value.
    int bits = -1;
    EXPECT_EQ(KVR_GetFileMarkBits(m_Path.GetText(), &bits), 1);
    EXPECT_EQ(bits, 0);
    {
        // The handle calls run under the engine lock, while the path-based KVR_GetFileMarkBits
        // above and below is called without it.
        KVREngineLockScope lock;
        CKVR_ImageHandle* handle = KVR_OpenHandle(m_Path.GetText());
        // The property only reaches the file through KVR_WriteProperties; the handle then reads
        // back 5.
        KVR_SetProperty(handle, "MARKBITS", "5");
        ASSERT_EQ(KVR_WriteProperties(handle), 1);
        EXPECT_EQ(KVR_GetMarkBits(handle, &bits), 1);
        EXPECT_EQ(bits, 5);
        KVR_CloseHandle(handle);
    }
    EXPECT_EQ(KVR_GetFileMarkBits(PathFromNative(PathOf("missing.kvr").string()).GetText(), &bits), 0);
    EXPECT_EQ(KVR_GetMarkBits(nullptr, &bits), 0);
}

TEST_F(FileSettingsTest, AdjustmentsAreWrittenAndReadBackAsStored)
{
    // Adjustments are hundredths and are written with four decimals: exposure 150 is "1.5000",
    // contrast 29 is "0.2900", fill light -5 is "-0.0500", and cyan 10 with magenta 5 is "10C+5M".
    CKVR_FilterData written;
    written.m_nExposure = 150;
    written.m_nContrast = 29;
    written.m_nShadow = kKVRUnsetValue; // the file keeps what it has (nothing)
    written.m_nFillLight = -5;
    written.m_nCyan = 10;
    written.m_nMagenta = 5;
    ASSERT_EQ(KVR_WriteFileFilterData(m_Path.GetText(), &written), 1);
    EXPECT_EQ(Property(kRpExposureCompensation), "1.5000");
    EXPECT_EQ(Property(kRpContrast), "0.2900");
    EXPECT_EQ(Property(kRpShadow), "<none>");
    EXPECT_EQ(Property(kRpFillFlash), "-0.0500");
    EXPECT_EQ(Property(kRpColorAdjust), "10C+5M");

    KVREngineLockScope lock;
    CKVR_ImageHandle* handle = KVR_OpenHandle(m_Path.GetText());
    CKVR_FilterData read;
    // Fields the file does not store are preset so the read can be shown to leave them alone.
    read.m_nWhiteBalance = 3;
    read.m_nChromaNoise = 2;
    // The missing shadow makes the call return 0, yet every other adjustment is still filled in
    // and the shadow reads 0.
    EXPECT_EQ(KVR_GetFilterData(handle, &read, 0, 0, nullptr, nullptr), 0) << "the shadow is missing";
    EXPECT_EQ(read.m_nExposure, 150);
    // 0.29 times 100 is 28.999... in binary floating point, so truncating would give 28.
    EXPECT_EQ(read.m_nContrast, 29) << "read back rounded, not truncated";
    EXPECT_EQ(read.m_nShadow, 0);
    EXPECT_EQ(read.m_nFillLight, -5);
    EXPECT_EQ(read.m_nCyan, 10);
    EXPECT_EQ(read.m_nMagenta, 5);
    EXPECT_EQ(read.m_nAuto, 0);
    EXPECT_EQ(read.m_nWhiteBalance, 3) << "white balance, colour mode and noise stay";
    EXPECT_EQ(read.m_nChromaNoise, 2);

    // Once the shadow is stored, the same read returns 1 and gives 15 for "0.1500".
    KVR_SetProperty(handle, kRpShadow, "0.1500");
    ASSERT_EQ(KVR_WriteProperties(handle), 1);
    EXPECT_EQ(KVR_GetFilterData(handle, &read, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(read.m_nShadow, 15);
    KVR_CloseHandle(handle);
    // A null handle fails with 0.
    EXPECT_EQ(KVR_GetFilterData(nullptr, &read, 0, 0, nullptr, nullptr), 0);
}

TEST_F(FileSettingsTest, AFileWithoutColourCompensationReadsZeroAndSaysSo)
{
    KVREngineLockScope lock;
    CKVR_ImageHandle* handle = KVR_OpenHandle(m_Path.GetText());
    // Every tone key is stored but the colour compensation is not, which is the case this test
    // checks.
    for (const char* key :
         {kRpExposureCompensation, kRpContrast, kRpShadow, kRpHighlight, kRpSaturation, kRpSharpness, kRpFillFlash})
        KVR_SetProperty(handle, key, "0.2500");
    ASSERT_EQ(KVR_WriteProperties(handle), 1);
    CKVR_FilterData read;
    // Preset to 7 to show that the missing colour compensation resets cyan to 0 while the call
    // still fills in the tone values, e.g. sharpness 25 from "0.2500".
    read.m_nCyan = 7;
    EXPECT_EQ(KVR_GetFilterData(handle, &read, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(read.m_nSharpness, 25);
    EXPECT_EQ(read.m_nCyan, 0);
    KVR_CloseHandle(handle);
}

// Unlike rotation, these writes fail on a locked file: both return 0, nothing is forgotten and the
// bytes stay exactly as they were.
TEST_F(FileSettingsTest, AFailedWriteIsNotReportedAsDone)
{
    MakeReadOnly(m_Path);
    const std::string before = ReadFileBytes(PathOf("shot.kvr"));
    CKVR_FilterData settings;
    settings.m_nExposure = 50;
    settings.m_nChromaNoise = 3;
    EXPECT_EQ(KVR_WriteFileFilterData(m_Path.GetText(), &settings), 0);
    EXPECT_EQ(KVR_WriteFileNoiseReduction(m_Path.GetText(), &settings), 0);
    EXPECT_TRUE(m_State.removed.empty()) << "nothing changed, nothing to forget";
    EXPECT_EQ(ReadFileBytes(PathOf("shot.kvr")), before);
}

TEST_F(FileSettingsTest, TheAutomaticValuesComeFromARun)
{
    KVREngineLockScope lock;
    CKVR_ImageHandle* handle = KVR_OpenHandle(m_Path.GetText());
    CKVR_FilterData settings;
    // With the fourth argument 0 and no run yet, the automatic values cannot be given, so the call
    // returns 0.
    EXPECT_EQ(KVR_GetFilterData(handle, &settings, 1, 0, nullptr, nullptr), 0) << "nothing has run yet";
    // Output size and crop are set to the whole 120 by 90 output before asking for a run.
    KVR_SetOutputSize(handle, 120, 90);
    KVR_SetCrop(handle, 0, 0, 120, 90);
    // Preset to 40; the automatic values reset sharpness to 0.
    settings.m_nSharpness = 40;
    ASSERT_EQ(KVR_GetFilterData(handle, &settings, 1, 1, nullptr, nullptr), 1) << KVR_GetLastError(handle);
    EXPECT_EQ(settings.m_nAuto, 1);
    EXPECT_EQ(settings.m_nSharpness, 0);
    double exposure = 0;
    ASSERT_EQ(KVR_GetAutoExposure(handle, &exposure), 1);
    // The exposure is the automatic exposure times 100, truncated; for example 0.537 gives 53.
    // This differs from the rounding of stored values at the contrast check.
    EXPECT_EQ(settings.m_nExposure, TruncateToInt(exposure * 100));
    KVR_CloseHandle(handle);
}

// The automatic adjustment alone gives the values a run gives, develops no
// picture, and leaves the handle able to develop afterwards.
TEST_F(FileSettingsTest, TheAutomaticValuesAloneEqualThoseOfARunWithoutItsDevelopment)
{
    KVREngineLockScope lock;
    CKVR_FilterData ran;
    CKVR_ImageHandle* handle = KVR_OpenHandle(m_Path.GetText());
    // The reference values come from a full run on a first handle, which is closed before a fresh
    // handle computes the values alone.
    ASSERT_EQ(KVR_GetFilterData(handle, &ran, 1, 1, nullptr, nullptr), 1) << KVR_GetLastError(handle);
    KVR_CloseHandle(handle);

    handle = KVR_OpenHandle(m_Path.GetText());
    CKVR_FilterData computed;
    computed.m_nSharpness = 40;
    ASSERT_EQ(KVR_ComputeAutoFilterData(handle, &computed, nullptr, nullptr), 1) << KVR_GetLastError(handle);
    EXPECT_TRUE(computed.IsEqual(&ran, FALSE));
    EXPECT_EQ(computed.m_nAuto, 1);
    EXPECT_EQ(computed.m_nSharpness, 0);
    // No result pixmap shows that the adjustment alone developed nothing.
    EXPECT_EQ(handle->GetResultPixmap(), nullptr) << "no development after the adjustment";
    KVR_SetOutputSize(handle, 120, 90);
    KVR_SetCrop(handle, 0, 0, 120, 90);
    // The same handle can still develop once the output size and crop are set.
    EXPECT_EQ(KVR_ProcessWithProgress(handle, nullptr, nullptr), 1) << KVR_GetLastError(handle);
    KVR_CloseHandle(handle);

    CKVR_FilterData none;
    // A null handle fails with 0.
    EXPECT_EQ(KVR_ComputeAutoFilterData(nullptr, &none, nullptr, nullptr), 0);
}

// Noise steps are quarters: 3 is "0.7500" and 1 is "0.2500". A successful write makes the facade
// drop the file's cached shooting information once.
TEST_F(FileSettingsTest, NoiseStepsAreWrittenInQuarters)
{
    CKVR_FilterData settings;
    settings.m_nChromaNoise = 3;
    settings.m_nLumaNoise = 1;
    ASSERT_EQ(KVR_WriteFileNoiseReduction(m_Path.GetText(), &settings), 1);
    EXPECT_EQ(Property(kRpChromaNoise), "0.7500");
    EXPECT_EQ(Property(kRpLumaNoise), "0.2500");
    ASSERT_EQ(m_State.removed.size(), 1u) << "the file's cached shooting information is dropped";
    EXPECT_EQ(m_State.removed[0], m_Path);

    // -1 leaves the file's value, while 0 is written as "0.0000".
    settings.m_nChromaNoise = -1; // not known: the file keeps its value
    settings.m_nLumaNoise = 0;
    ASSERT_EQ(KVR_WriteFileNoiseReduction(m_Path.GetText(), &settings), 1);
    EXPECT_EQ(Property(kRpChromaNoise), "0.7500");
    EXPECT_EQ(Property(kRpLumaNoise), "0.0000");
}

TEST_F(FileSettingsTest, ListsGetTheProgramsOwnChoicesAndDisplayNames)
{
    CKVR_Data_FileList<CKVR_WBData> whiteBalances;
    ASSERT_EQ(KVR_FillWhiteBalanceList(m_Path.GetText(), &whiteBalances), 1);
    EXPECT_EQ(whiteBalances.m_strPath, m_Path);
    std::vector<std::string> wb = Descriptors(whiteBalances);
    // The camera's list is followed by the program's own choices. "Auto" appears once even though
    // the program also adds one, and the list ends with Monochrome then Original.
    ASSERT_GE(wb.size(), 3u);
    EXPECT_EQ(std::count(wb.begin(), wb.end(), "Auto"), 1) << "the camera's own Auto is not added twice";
    EXPECT_EQ(std::vector<std::string>(wb.end() - 2, wb.end()), (std::vector<std::string>{"Monochrome", "Original"}));
    // Display names come from the application's text table in m_State.
    EXPECT_EQ(NameOf(whiteBalances, "Daylight"), "#107");
    EXPECT_EQ(NameOf(whiteBalances, "Shade"), "#108");
    EXPECT_EQ(NameOf(whiteBalances, "Custom"), "#132");
    EXPECT_EQ(NameOf(whiteBalances, "Monochrome"), "#116");
    EXPECT_EQ(NameOf(whiteBalances, "Original"), "#117");

    CKVR_Data_FileList<CKVR_CMData> colourModes;
    ASSERT_EQ(KVR_FillColorModeList(m_Path.GetText(), &colourModes), 1);
    EXPECT_EQ(Descriptors(colourModes), (std::vector<std::string>{"Standard", "Original"}));
    EXPECT_EQ(NameOf(colourModes, "Standard"), "#122");

    // A file without camera lists: no colour modes at all, the program's own white balances.
    WriteFileBytes(PathOf("text.kvr"), "no raw file");
    const FString text = PathFromNative(PathOf("text.kvr").string());
    // A file that is not raw still fills the lists with 1: there are no colour modes, and the
    // white balances are only the program's three.
    EXPECT_EQ(KVR_FillColorModeList(text.GetText(), &colourModes), 1);
    EXPECT_EQ(colourModes.GetCount(), 0);
    EXPECT_EQ(KVR_FillWhiteBalanceList(text.GetText(), &whiteBalances), 1);
    EXPECT_EQ(Descriptors(whiteBalances), (std::vector<std::string>{"Auto", "Monochrome", "Original"}));
    EXPECT_EQ(NameOf(whiteBalances, "Auto"), "#115");

    const FString missing = PathFromNative(PathOf("missing.kvr").string());
    // The list held entries from the earlier fill; a failure clears them but still records the
    // path.
    EXPECT_EQ(KVR_FillWhiteBalanceList(missing.GetText(), &whiteBalances), 0);
    EXPECT_EQ(whiteBalances.m_strPath, missing) << "the path is set also when filling fails";
    EXPECT_EQ(whiteBalances.GetCount(), 0);
    EXPECT_EQ(KVR_FillColorModeList(PathFromNative(m_Dir.Path().string()).GetText(), &colourModes), 0);

    // Without the application's text table a choice is shown by its descriptor.
    KVR_SetApplicationState(nullptr);
    ASSERT_EQ(KVR_FillColorModeList(m_Path.GetText(), &colourModes), 1);
    EXPECT_EQ(NameOf(colourModes, "Original"), "Original");
    KVR_SetApplicationState(&m_State);
}

TEST_F(FileSettingsTest, TheFilesChoicesAreFoundInItsLists)
{
    CKVR_Data_FileList<CKVR_WBData> whiteBalances;
    CKVR_Data_FileList<CKVR_CMData> colourModes;
    KVR_FillWhiteBalanceList(m_Path.GetText(), &whiteBalances);
    KVR_FillColorModeList(m_Path.GetText(), &colourModes);
    CKVR_FilterData shade;
    shade.m_nWhiteBalance = IndexOf(whiteBalances, "Shade");
    // Shade is written so that the file's current choice differs from the one the camera made.
    ASSERT_EQ(KVR_ApplyWhiteBalanceToFile(m_Path.GetText(), &shade), 1);

    {
        KVREngineLockScope lock;
        CKVR_ImageHandle* handle = KVR_OpenHandle(m_Path.GetText());
        // With 0 the index is that of the file's current choice (Shade); with 1 it is that of the
        // camera's own choice, Daylight, as the first step of the next test shows.
        EXPECT_EQ(KVR_FindWhiteBalanceIndex(handle, &whiteBalances, 0), IndexOf(whiteBalances, "Shade"));
        EXPECT_EQ(KVR_FindWhiteBalanceIndex(handle, &whiteBalances, 1), IndexOf(whiteBalances, "Daylight"));
        EXPECT_EQ(KVR_FindColorModeIndex(handle, &colourModes, 0), IndexOf(colourModes, "Standard"));
        // Without a list there is nothing to find, so the result is -1.
        EXPECT_EQ(KVR_FindColorModeIndex(handle, nullptr, 0), -1);
        KVR_CloseHandle(handle);
    }
    EXPECT_EQ(KVR_GetFileWhiteBalanceIndex(m_Path.GetText(), &whiteBalances, 0), IndexOf(whiteBalances, "Shade"));
    // A null list and a missing file both give -1.
    EXPECT_EQ(KVR_GetFileWhiteBalanceIndex(m_Path.GetText(), nullptr, 0), -1);
    EXPECT_EQ(KVR_GetFileWhiteBalanceIndex(PathFromNative(PathOf("missing.kvr").string()).GetText(), &whiteBalances, 0),
              -1);
}

TEST_F(FileSettingsTest, AWhiteBalanceIsWrittenOnlyWhenItChanges)
{
    CKVR_Data_FileList<CKVR_WBData> list;
    KVR_FillWhiteBalanceList(m_Path.GetText(), &list);
    struct Step {
        const char* chosen;
        int result;
        const char* stored;
    };
    // Each step runs on the file the previous step left. The result is 1 only when the stored
    // descriptor changes, and "Original" puts back the camera's Daylight.
    const Step steps[] = {
        // clang-format off
        {"Daylight", 0, "Daylight"}, // what the camera chose already
        {"Shade", 1, "Shade"},
        {"Shade", 0, "Shade"},
        {"Original", 1, "Daylight"},
        {"Original", 0, "Daylight"},
        // clang-format on
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.chosen);
        CKVR_FilterData settings;
        settings.m_nWhiteBalance = IndexOf(list, step.chosen);
        EXPECT_EQ(KVR_ApplyWhiteBalanceToFile(m_Path.GetText(), &settings), step.result);
        EXPECT_EQ(Property("WB_DESC"), step.stored);
    }
    CKVR_FilterData outside;
    // One past the last entry is outside the list, so nothing is written and the result is 0.
    outside.m_nWhiteBalance = list.GetCount();
    EXPECT_EQ(KVR_ApplyWhiteBalanceToFile(m_Path.GetText(), &outside), 0);

    // A file whose camera named no white balance has none to go back to.
    const FString unnamed = WriteWithout(u"WB_DESC", "unnamed.kvr");
    CKVR_FilterData original;
    original.m_nWhiteBalance = IndexOf(list, "Original");
    // With WB_DESC renamed there is no camera choice, so "Original" writes nothing and returns 0.
    EXPECT_EQ(KVR_ApplyWhiteBalanceToFile(unnamed.GetText(), &original), 0);
    EXPECT_EQ(FileProperty(unnamed, "WB_DESC"), "<none>");
}

TEST_F(FileSettingsTest, TheOriginalColourModeIsTheCamerasOrStandard)
{
    // The camera's file names "Standard": choosing it or "Original" changes nothing.
    CKVR_FilterData settings;
    // Indices 0 and 1 are Standard and Original, the list order checked in the list test.
    for (const int index : {0, 1}) {
        settings.m_nColorMode = index;
        EXPECT_EQ(KVR_ApplyColorModeToFile(m_Path.GetText(), &settings), 0);
    }
    // With nothing changed, no path was forgotten.
    EXPECT_TRUE(m_State.removed.empty());

    // A file whose camera named no colour mode: "Original" writes "Standard".
    const FString unnamed = WriteWithout(u"CM_DESC", "unnamed.kvr");
    ASSERT_EQ(FileProperty(unnamed, "CM_DESC"), "<none>");
    settings.m_nColorMode = 1;
    // A file whose camera named no colour mode gets "Standard" for "Original", returns 1, and its
    // path is forgotten once.
    EXPECT_EQ(KVR_ApplyColorModeToFile(unnamed.GetText(), &settings), 1);
    EXPECT_EQ(FileProperty(unnamed, "CM_DESC"), "Standard");
    ASSERT_EQ(m_State.removed.size(), 1u);
    EXPECT_EQ(m_State.removed[0], unnamed);
    EXPECT_EQ(KVR_ApplyColorModeToFile(unnamed.GetText(), &settings), 0) << "now it is Standard";

    settings.m_nColorMode = 2;
    // The camera's colour-mode list has two entries, so index 2 matches none.
    EXPECT_EQ(KVR_ApplyColorModeToFile(m_Path.GetText(), &settings), 0) << "no such list entry";
}

TEST_F(FileSettingsTest, TheNeutralAtAPointMakesItGrey)
{
    const ChartPatch& grey = s_Shot->truth.patches[3]; // a neutral patch
    // The patch's middle is found with integer division, so the point is a whole pixel.
    const int x = (grey.rect.left + grey.rect.right) / 2, y = (grey.rect.top + grey.rect.bottom) / 2;
    FDoubleTriple gains(-1.0, -1.0, -1.0);
    ASSERT_EQ(KVR_GetNeutralAtPoint(m_Path.GetText(), x, y, &gains), 1);
    for (const double gain : {gains.r, gains.g, gains.b}) {
        EXPECT_TRUE(std::isfinite(gain));
        EXPECT_GT(gain, 0.0);
    }

    WriteFileBytes(PathOf("text.kvr"), "no raw file");
    FDoubleTriple untouched(-1.0, -1.0, -1.0);
    // The call fails with 0 and leaves the gains untouched, still at -1.
    EXPECT_EQ(KVR_GetNeutralAtPoint(PathFromNative(PathOf("text.kvr").string()).GetText(), x, y, &untouched), 0);
    EXPECT_EQ(untouched.r, -1.0);
}

// A point taken on the picture of the file turned one way is measured where
// that place lies however the file is turned when the engine gets to it: a
// coloured patch's own gains, from every turn to every other.
TEST_F(FileSettingsTest, ATurnedPointIsMeasuredWhereItLiesAsTheFileIsTurnedNow)
{
    const SyntheticTruth& truth = s_Shot->truth;
    // A non-neutral patch is used, so a point measured in the wrong place would give different
    // gains, which a grey patch might not.
    const ChartPatch& patch = truth.patches[8]; // a colour: its gains are far from 1
    ASSERT_FALSE(patch.neutral);
    const double width = truth.outputColumns, height = truth.outputRows;
    const FDoublePoint middle((patch.rect.left + patch.rect.right) / 2.0, (patch.rect.top + patch.rect.bottom) / 2.0);
    FDoubleTriple expected;
    // The reference gains are measured at the middle on the camera's file as it is turned.
    ASSERT_EQ(
        KVR_GetNeutralAtPoint(m_Path.GetText(), static_cast<int>(middle.x), static_cast<int>(middle.y), &expected), 1);
    // The patch's middle on the picture turned by the rotation (clockwise).
    const auto turned = [&](int rotation) {
        FDoublePoint p = middle;
        double w = width, h = height;
        // Each clockwise quarter maps (x, y) on a w by h picture to (h - y, x) on an h by w
        // picture. For example, (10, 20) on 120 by 90 becomes (70, 10) on 90 by 120.
        for (int quarter = 0; quarter < rotation / 90; ++quarter) {
            p = FDoublePoint(h - p.y, p.x);
            std::swap(w, h);
        }
        return p;
    };
    for (const uint32_t now : {0u, 90u, 180u, 270u}) {
        const FString path = WriteWithRotation(now);
        for (const int taken : {0, 90, 180, 270, -1}) {
            SCOPED_TRACE("taken at " + std::to_string(taken) + ", measured at " + std::to_string(now));
            FDoubleTriple gains(-1.0, -1.0, -1.0);
            // For -1 the point is given on the picture as the file is turned now, and -1 is passed
            // as its rotation. The other cases cover every turn of the point against every stored
            // rotation, and each must give the reference gains within 0.02.
            ASSERT_EQ(KVR_GetNeutralAtTurnedPoint(path.GetText(), turned(taken < 0 ? now : taken), taken, &gains), 1);
            EXPECT_NEAR(gains.r, expected.r, 0.02);
            EXPECT_NEAR(gains.g, expected.g, 0.02);
            EXPECT_NEAR(gains.b, expected.b, 0.02);
        }
    }
}
