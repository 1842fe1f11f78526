// Develop-and-save jobs: the request a job becomes, jobs refused before
// anything opens, the two progress halves around an automatic pass,
// cancellation and failure in either pass (no file, the engine lock free),
// "as shot" with the file's settings, and saved files that other programs read
// with their EXIF items, thumbnail and colour profile.

#include "shell/facade/KVR_DevelopAndSave.h"

#include "engine/colour/TransformColor.h"
#include "fileio/codecs/FTiffImageReader.h"
#include "foundation/FColorAdjust.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "managers/FIPManagerPool.h"
#include "managers/IPManagerData.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/CSaveJob.h"
#include "support/BuildTree.h"
#include "support/RequestsHeldUntilCancelled.h"
#include "support/SyntheticCamera.h"
#include "support/TempFileTest.h"
#include "support/TestSupport.h"
#include "support/TurnedBytes.h"
#include "shell/facade/KVR_DevelopToDIB.h"
#include "shell/facade/KVR_Manager.h"
#include "FacadeFileTestSupport.h"
#include "FacadeTestSupport.h"
#include "ScriptedManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Records every percentage reported, in order, and returns 0 (stop) from the report whose
// zero-based index equals cancelAt, 1 from every other; with cancelAt at -1 it never stops. For
// example, cancelAt 2 lets reports 0 and 1 through and cancels at the third.
struct ProgressLog {
    std::vector<int> percentages;
    int cancelAt = -1; // the report (counted from 0) that returns 0
    static int Callback(int percentage, void* user)
    {
        auto* log = static_cast<ProgressLog*>(user);
        log->percentages.push_back(percentage);
        // The size after the push minus one is the index of the report just logged, so at most one
        // report matches cancelAt.
        return int(log->percentages.size()) - 1 == log->cancelAt ? 0 : 1;
    }
};

// The output of a command line and its exit status.
struct CommandResult {
    // Stays -1 when the pipe cannot be opened; otherwise it holds what pclose returns, which is 0
    // for a command that exited with status 0.
    int status = -1;
    std::string output;
};

// Runs the command through the shell with stderr merged into stdout, so a tool's error messages
// end up in output and are printed by the expectation that fails.
CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    // Reads in chunks of up to 4096 bytes until fread gives 0 at the end of the stream, appending
    // exactly the bytes read each time.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    // pclose waits for the command to finish and gives its wait status.
    result.status = pclose(pipe);
    return result;
}

// The suite builds one synthetic daylight ISO 800 shot once; each test writes it afresh to
// shot.kvr in its own folder and starts from a job that develops that file as shot into shot.jpg.
class DevelopAndSaveTest : public SyntheticShotTest {
protected:
    static void SetUpTestSuite()
    {
        SyntheticOptions options;
        options.shot = SyntheticShot::DaylightIso800Auto;
        SetUpShot(options);
    }
    static void TearDownTestSuite() { SyntheticShotTest::TearDownTestSuite(); }
    void SetUp() override
    {
        // Emptied before each test so that nothing cached by an earlier test answers this one's
        // requests.
        EmptyTheCache();
        s_Shot->file.WriteTo(PathOf("shot.kvr"));
        // Setting mode 1 is as shot: the request test expects it to become kIPSettingModeRawFile.
        m_Job.m_nSettingMode = 1;
        m_Job.m_aInputs = {Native("shot.kvr")};
        m_Job.m_aOutputs = {Native("shot.jpg")};
    }

    // The test folder's path for a name, in the form the job's input and output fields hold.
    FString Native(const std::string& name) const { return PathFromNative(PathOf(name).string()); }
    // The folder holds no file but the raw file (no output, no temporary file).
    bool OnlyTheRawFileIsLeft() const
    {
        // Any entry besides the raw file, such as a leftover output or temporary file, makes the
        // answer false.
        for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path()))
            if (entry.path().filename() != "shot.kvr")
                return false;
        return true;
    }

    RecordingApplicationState m_State;
    // The job each test changes and passes in; SetUp resets its setting mode, input and output,
    // but not its other fields.
    CSaveJob m_Job;
};

} // namespace

TEST_F(DevelopAndSaveTest, TheRequestCarriesTheJobsChoices)
{
    // Each case pairs the job's choices and an image size with the request values expected for
    // them.
    struct Case {
        const char* name;
        int settingMode, sizeMode, colorSpace, fileType;
        int width, height; // of the image
        int32_t settingCode, fileTypeCode, format, quality, colorSpaceCode;
        FIntSize output;
    };
    // Half size halves each side, rounding down, so 4001 x 3001 gives 2000 x 1500; size mode 2
    // doubles, giving 8002 x 6002. JPEG cases keep the quality of 7, while the TIFF cases expect
    // their bit depth (24 or 48) as the quality.
    const Case cases[] = {
        {"JPEG in sRGB", 1, 0, 0, 0, 4000, 3000, kIPSettingModeRawFile, 2, kRGB24, 7, 2, {4000, 3000}},
        {"24-bit TIFF, half size", 2, 1, 1, 1, 4000, 3000, kIPSettingModeAutomatic, 1, kRGB24, 24, 4, {2000, 1500}},
        {"48-bit TIFF, half an odd size", 3, 1, 2, 2, 4001, 3001, kIPSettingModeCustom, 1, kRGB48, 48, 3, {2000, 1500}},
        {"double size", 4, 2, 3, 0, 4001, 3001, kIPSettingModeCustom, 2, kRGB24, 7, 8, {8002, 6002}},
        {"ROMM", 1, 0, 4, 2, 100, 50, kIPSettingModeRawFile, 1, kRGB48, 48, 11, {100, 50}},
    };
    // Only setting modes 3 and above are given this record, and their request carries its name;
    // the lower modes expect an empty name.
    CKVR_FilterData settings;
    settings.m_strName = u"Warm";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Job.m_nSettingMode = c.settingMode;
        m_Job.m_nSizeMode = c.sizeMode;
        m_Job.m_nColorSpace = c.colorSpace;
        m_Job.m_nFileType = c.fileType;
        // Held at 7 so that the JPEG cases can expect 7 in m_iQuality.
        m_Job.m_nJpegQuality = 7;
        IPManagerData request;
        KVR_FillSaveRequest(request, m_Job, c.settingMode >= 3 ? &settings : nullptr, c.width, c.height);
        EXPECT_EQ(request.m_eKind, kIPRequestSave);
        EXPECT_EQ(request.m_sURL, UrlOfPath(PathOf("shot.kvr")));
        EXPECT_EQ(request.m_sOutputPath, UrlOfPath(PathOf("shot.jpg")));
        EXPECT_EQ(request.m_iSettingMode, c.settingCode);
        EXPECT_EQ(request.m_sSettingName, FString(c.settingMode >= 3 ? u"Warm" : u""));
        EXPECT_EQ(request.m_iFileType, c.fileTypeCode);
        EXPECT_EQ(request.m_eOutputFormat, c.format);
        EXPECT_EQ(request.m_iQuality, c.quality);
        EXPECT_EQ(request.m_iColorSpace, c.colorSpaceCode);
        EXPECT_EQ(request.m_OutputSize.width, c.output.width);
        EXPECT_EQ(request.m_OutputSize.height, c.output.height);
        // In every case the crop is expected to span the whole output, from 0,0 to the output's
        // width and height.
        EXPECT_EQ(Sides(request.m_Crop), (std::array<int, 4>{0, 0, c.output.width, c.output.height}));
        EXPECT_TRUE(request.m_bAccurateDCT);
        EXPECT_EQ(request.m_Version.minor, 1);
        EXPECT_EQ(request.m_Version.revision, 7);
        EXPECT_EQ(request.m_sSoftwareName, FString(u"TALVO Lumitra"));
    }
}

TEST_F(DevelopAndSaveTest, TheRequestTakesTheKnownSettings)
{
    CKVR_FilterData settings;
    // Record values are in hundredths: 150 gives an exposure of 1.5, and -25 gives a fill light of
    // -0.25.
    settings.m_nExposure = 150;
    // An unset contrast leaves the 0.125 already placed in the request untouched.
    settings.m_nContrast = kKVRUnsetValue;
    settings.m_nFillLight = -25;
    settings.m_nMagenta = 30;
    // Chroma noise counts quarter steps, so 3 gives 0.75.
    settings.m_nChromaNoise = 3;
    settings.m_nLumaNoise = -1; // not known: the request's own strength
    IPManagerData request;
    request.m_dContrast = 0.125;
    KVR_FillSaveRequest(request, m_Job, &settings, 400, 300);
    EXPECT_DOUBLE_EQ(request.m_dExposure, 1.5);
    EXPECT_DOUBLE_EQ(request.m_dContrast, 0.125);
    EXPECT_DOUBLE_EQ(request.m_dFillLight, -0.25);
    // Magenta 30 is expected as the green gain that CMYToColorAdjustGains gives for (0, 30, 0).
    EXPECT_DOUBLE_EQ(request.m_ColorAdjust.g, CMYToColorAdjustGains(0, 30, 0).g);
    EXPECT_DOUBLE_EQ(request.m_dChromaNoise, 0.75);
    EXPECT_DOUBLE_EQ(request.m_dLumaNoise, 0.5);
}

TEST_F(DevelopAndSaveTest, AJobThatCannotBeSavedIsRefusedBeforeAnythingOpens)
{
    // A plain text file with the raw extension, used by the "no raw file" case.
    WriteFileBytes(PathOf("text.kvr"), "no raw file");
    struct Case {
        const char* name;
        void (*change)(CSaveJob&);
        int result;
    };
    // Out-of-range modes, a named or user setting with no record, and no output give kSaveFailed;
    // an input that is missing, is a folder or is not raw gives kSaveInputNotRaw.
    const Case cases[] = {
        {"size mode 3", [](CSaveJob& j) { j.m_nSizeMode = 3; }, kSaveFailed},
        {"size mode -1", [](CSaveJob& j) { j.m_nSizeMode = -1; }, kSaveFailed},
        {"a named setting without settings", [](CSaveJob& j) { j.m_nSettingMode = 3; }, kSaveFailed},
        {"a user setting without settings", [](CSaveJob& j) { j.m_nSettingMode = 4; }, kSaveFailed},
        {"setting mode 0", [](CSaveJob& j) { j.m_nSettingMode = 0; }, kSaveFailed},
        {"colour space 5", [](CSaveJob& j) { j.m_nColorSpace = 5; }, kSaveFailed},
        {"file type 3", [](CSaveJob& j) { j.m_nFileType = 3; }, kSaveFailed},
        {"no output", [](CSaveJob& j) { j.m_aOutputs.clear(); }, kSaveFailed},
        {"a missing input", [](CSaveJob& j) { j.m_aInputs = {FString(u"/no/such/file.kvr")}; }, kSaveInputNotRaw},
        {"a folder", [](CSaveJob& j) { j.m_aInputs = {PathParent(j.m_aInputs[0])}; }, kSaveInputNotRaw},
        {"no raw file", [](CSaveJob& j) { j.m_aInputs = {PathJoin(PathParent(j.m_aInputs[0]), u"text.kvr")}; },
         kSaveInputNotRaw},
    };
    // The scripted manager stands in for the worker, so the test can check that no request ever
    // reached it.
    ScriptedManager worker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh job per case copies only the mode, inputs and outputs, so each case changes
        // exactly one thing and modes 3 and 4 find no settings record.
        CSaveJob job;
        job.m_nSettingMode = m_Job.m_nSettingMode;
        job.m_aInputs = m_Job.m_aInputs;
        job.m_aOutputs = m_Job.m_aOutputs;
        c.change(job);
        ProgressLog log;
        // A refused job reports no progress, sends no request and leaves the engine lock free.
        EXPECT_EQ(KVR_DevelopAndSaveOn(&worker, &job, ProgressLog::Callback, &log, nullptr), c.result);
        EXPECT_TRUE(log.percentages.empty());
        EXPECT_TRUE(worker.seen.empty());
        EXPECT_TRUE(EngineLockIsFree());
    }
    // The public entry also returns kSaveFailed when given a null job.
    EXPECT_EQ(KVR_DevelopAndSave(nullptr, nullptr, nullptr, nullptr), kSaveFailed);
}

TEST_F(DevelopAndSaveTest, AnAutomaticPassReportsTheFirstHalfAndFeedsTheSave)
{
    ScriptedManager worker;
    // The pause and the progress lists make the worker report during each request, so both passes
    // produce percentages.
    worker.pause = std::chrono::milliseconds(110);
    worker.autoProgress = {0.2, 0.6, 1.0};
    worker.developProgress = {0.1, 0.5, 0.9, 1.0};
    // Mode 2 is automatic: an auto-adjust request is expected before the save.
    m_Job.m_nSettingMode = 2;
    ProgressLog log;
    CKVR_FilterData computed;
    ASSERT_EQ(KVR_DevelopAndSaveOn(&worker, &m_Job, ProgressLog::Callback, &log, &computed), kSaveDone);

    ASSERT_EQ(worker.seen.size(), 2u);
    EXPECT_EQ(worker.seen[0].kind, kIPRequestAutoAdjust);
    EXPECT_EQ(worker.seen[1].kind, kIPRequestSave);
    // The save request must carry the exposure the automatic pass computed, not the file's own.
    EXPECT_DOUBLE_EQ(worker.seen[1].exposure, worker.autoExposure) << "the save develops with the computed values";
    EXPECT_DOUBLE_EQ(worker.seen[1].colorAdjust.b, 0.5);

    ASSERT_FALSE(log.percentages.empty());
    EXPECT_TRUE(std::is_sorted(log.percentages.begin(), log.percentages.end()));
    // This points at the first report above 50. If it is not the first report, the automatic pass
    // reported first, at or below 50; if it is not the end, the save reported above 50.
    const auto second = std::find_if(log.percentages.begin(), log.percentages.end(), [](int p) { return p > 50; });
    EXPECT_NE(log.percentages.begin(), second) << "the automatic pass reports first";
    EXPECT_NE(second, log.percentages.end()) << "the save reports above 50";
    EXPECT_LE(log.percentages.back(), 100);

    // The record passed in receives the automatic fields the worker scripted.
    EXPECT_EQ(AutoFieldsOf(computed), kScriptedAutoFields);
    EXPECT_TRUE(EngineLockIsFree());
}

TEST_F(DevelopAndSaveTest, CancellingOrFailingEitherPassEndsTheJob)
{
    struct Case {
        const char* name;
        int settingMode;
        int cancelAt;     // report that cancels, -1 none
        int32_t failKind; // request kind that fails
        int result;
        std::vector<int32_t> kinds; // requests the worker saw
    };
    // cancelAt counts reports across both passes. The second case expects report 2 to fall inside
    // the save, so the worker has seen both requests; a cancel or failure in the automatic pass
    // ends the job before any save is requested.
    const Case cases[] = {
        // clang-format off
        {"cancel in the automatic pass", 2, 0, kIPRequestNone, kSaveCancelled, {kIPRequestAutoAdjust}},
        {"cancel in the save after an automatic pass", 2, 2, kIPRequestNone, kSaveCancelled,
         {kIPRequestAutoAdjust, kIPRequestSave}},
        {"cancel in the save", 1, 0, kIPRequestNone, kSaveCancelled, {kIPRequestSave}},
        {"a failed automatic pass", 2, -1, kIPRequestAutoAdjust, kSaveFailed, {kIPRequestAutoAdjust}},
        {"a failed save", 1, -1, kIPRequestSave, kSaveFailed, {kIPRequestSave}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedManager worker;
        worker.pause = std::chrono::milliseconds(110);
        worker.autoProgress = {0.3, 0.6};
        worker.developProgress = {0.3, 0.6, 0.9};
        worker.failKind = c.failKind;
        m_Job.m_nSettingMode = c.settingMode;
        ProgressLog log;
        log.cancelAt = c.cancelAt;
        EXPECT_EQ(KVR_DevelopAndSaveOn(&worker, &m_Job, ProgressLog::Callback, &log, nullptr), c.result);
        std::vector<int32_t> kinds;
        for (const SeenRequest& seen : worker.seen)
            kinds.push_back(seen.kind);
        // The kinds are compared in order, so a save sent after a cancelled or failed automatic
        // pass would fail this check.
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_TRUE(EngineLockIsFree());
    }
}

TEST_F(DevelopAndSaveTest, SettingsComeFromTheFileOrTheRecordWithTheFilesNoise)
{
    {
        // The file's own settings are written under the engine lock before any job runs, so the
        // as-shot case reads them back from the file.
        KVREngineLockScope lock;
        CKVR_ImageHandle* handle = KVR_OpenHandle(Native("shot.kvr").GetText());
        ASSERT_NE(handle, nullptr);
        KVR_SetExposure(handle, 0.5);
        KVR_SetChromaNoise(handle, 0.6); // quarter steps: 2, that is 0.5
        KVR_SetLumaNoise(handle, 0.75);
        ASSERT_EQ(KVR_WriteProperties(handle), 1);
        KVR_CloseHandle(handle);
    }
    CKVR_FilterData preset;
    preset.m_strName = u"Bright";
    preset.m_nExposure = 100;
    struct Case {
        const char* name;
        int settingMode;
        const CKVR_FilterData* settings;
        double exposure, chroma, luma;
    };
    // As shot takes every value from the file. A named setting takes exposure 1.0 from the
    // record's 100 and keeps the file's noise. Automatic with a record keeps the file's chroma
    // noise but expects luma 0.5, not the file's 0.75.
    const Case cases[] = {
        {"as shot", 1, nullptr, 0.5, 0.5, 0.75},
        {"a named setting", 3, &preset, 1.0, 0.5, 0.75},
        {"automatic with a record: the record's noise", 2, &preset, 1.0, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedManager worker;
        m_Job.m_nSettingMode = c.settingMode;
        // Drops the previous case's record before attaching a clone, so the job owns its own copy
        // and preset is never handed over.
        m_Job.FreeSettings();
        if (c.settings)
            m_Job.m_pSettings = static_cast<CKVR_FilterData*>(c.settings->Clone());
        // With null callback and user data, the job runs without progress reports.
        ASSERT_EQ(KVR_DevelopAndSaveOn(&worker, &m_Job, nullptr, nullptr, nullptr), kSaveDone);
        ASSERT_EQ(worker.seen.size(), 1u);
        EXPECT_DOUBLE_EQ(worker.seen[0].exposure, c.exposure);
        EXPECT_DOUBLE_EQ(worker.seen[0].chromaNoise, c.chroma);
        EXPECT_DOUBLE_EQ(worker.seen[0].lumaNoise, c.luma);
        // With size mode 0, the width is expected to be the shot's full output width.
        EXPECT_EQ(worker.seen[0].outputSize.width, int(Truth().outputColumns));
    }
    EXPECT_EQ(preset.m_nChromaNoise, -1) << "the job's record is never changed";
}

TEST_F(DevelopAndSaveTest, SavedFilesAreReadableByOtherPrograms)
{
    struct Case {
        const char* name;
        const char* file;
        int fileType;
        const char* tool;
        std::vector<std::string> toolSays;
        bool profile; // a JPEG in sRGB carries none
    };
    // The JPEG is checked only by djpeg decoding it to /dev/null with a zero exit status; the TIFF
    // is checked by tiffinfo, whose output must mention 16-bit samples and an ICC profile.
    const Case cases[] = {
        {"JPEG", "shot.jpg", 0, "djpeg -outfile /dev/null", {}, false},
        {"48-bit TIFF", "shot.tif", 2, "tiffinfo", {"Bits/Sample: 16", "ICC Profile: <present>"}, true},
    };
    // Pillow: the size, the EXIF camera, exposure and ISO, the thumbnail (the
    // JPEG's in IFD1, the TIFF's as an image resource) and the colour profile.
    const std::string script = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
exif = im.getexif()
ifd = exif.get_ifd(0x8769)
if sys.argv[1].endswith('.jpg'):
    thumbnail = exif.get_ifd(-1).get(0x0201) is not None
else:
    resources = exif.get(34377, b'')
    thumbnail = b'8BIM\x04\x0c' in resources or b'8BIM\x04\x09' in resources
print('size', im.size[0], im.size[1])
print('model', exif.get(0x0110))
print('exposure %.6f' % float(ifd.get(0x829A, 0)))
print('iso', ifd.get(0x8827))
print('thumbnail', thumbnail)
print('profile', len(im.info.get('icc_profile') or b'') > 0)
)PY";
    // The script is written once into the test folder and then run on each saved file.
    WriteFileBytes(PathOf("check.py"), script);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Job.m_nFileType = c.fileType;
        m_Job.m_aOutputs = {Native(c.file)};
        ProgressLog log;
        // This uses the public entry with no scripted worker, so the file on disk is the one the
        // checks below read.
        ASSERT_EQ(KVR_DevelopAndSave(&m_Job, ProgressLog::Callback, &log, nullptr), kSaveDone);
        EXPECT_TRUE(EngineLockIsFree());
        EXPECT_TRUE(std::is_sorted(log.percentages.begin(), log.percentages.end()));
        EXPECT_TRUE(log.percentages.empty() || log.percentages.back() <= 100);

        const std::string path = PathOf(c.file).string();
        // The path is wrapped in single quotes so the shell passes it as one argument.
        const CommandResult tool = RunCommand(std::string(c.tool) + " '" + path + "'");
        EXPECT_EQ(tool.status, 0) << tool.output;
        for (const std::string& text : c.toolSays)
            EXPECT_NE(tool.output.find(text), std::string::npos) << text << " in\n" << tool.output;

        const CommandResult pillow =
            RunCommand("/usr/bin/python3 '" + PathOf("check.py").string() + "' '" + path + "'");
        // Without a zero status the script printed nothing usable, so the value checks are not
        // run.
        ASSERT_EQ(pillow.status, 0) << pillow.output;
        const std::string& said = pillow.output;
        // The expected size, exposure time and ISO come from the synthetic shot's truth; the
        // exposure is formatted with the same six decimals the script prints.
        EXPECT_NE(said.find("size " + std::to_string(Truth().outputColumns) + " " + std::to_string(Truth().outputRows)),
                  std::string::npos)
            << said;
        char exposure[64];
        std::snprintf(exposure, sizeof exposure, "exposure %.6f", Truth().exposureSeconds);
        EXPECT_NE(said.find("model TALVO KT9"), std::string::npos) << said;
        EXPECT_NE(said.find(exposure), std::string::npos) << said;
        EXPECT_NE(said.find("iso 800"), std::string::npos) << said;
        EXPECT_NE(said.find("thumbnail True"), std::string::npos) << said;
        EXPECT_NE(said.find(c.profile ? "profile True" : "profile False"), std::string::npos) << said;
    }
}

TEST_F(DevelopAndSaveTest, ACancelledSaveLeavesNoFile)
{
    struct Case {
        const char* name;
        int settingMode;
        int fileType;
    };
    // One JPEG cancelled during the automatic pass, and one as-shot 48-bit TIFF cancelled during
    // the save.
    const Case cases[] = {
        {"cancelled in the automatic pass", 2, 0},
        {"cancelled in the save", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so the cancelled work cannot be answered from the previous case's
        // result.
        EmptyTheCache();
        m_Job.m_nSettingMode = c.settingMode;
        m_Job.m_nFileType = c.fileType;
        ProgressLog log;
        // Report 0 cancels, so the job stops at its first report.
        log.cancelAt = 0;
        const RequestsHeldUntilCancelled held; // the cancel comes inside the pass or the file
        EXPECT_EQ(KVR_DevelopAndSave(&m_Job, ProgressLog::Callback, &log, nullptr), kSaveCancelled);
        ASSERT_FALSE(log.percentages.empty());
        // In automatic mode the first report comes from the automatic pass and is at most 50;
        // otherwise it may be anything up to 100.
        EXPECT_LE(log.percentages.front(), c.settingMode == 2 ? 50 : 100);
        // Nothing but the raw file may remain: no partial output and no temporary file.
        EXPECT_TRUE(OnlyTheRawFileIsLeft());
        EXPECT_TRUE(EngineLockIsFree());
    }
}

// The 24-bit TIFF file's pixels as plain R, G, B rows; empty when it cannot
// be read.
static std::vector<uint8_t> TiffPixels(const FString& url, int& width, int& height)
{
    FTiffImageReader reader(url);
    uint32_t columns = 0, rows = 0;
    int32_t type = 0;
    // type receives the reader's pixel type. Only 24-bit RGB with non-zero sides is read, though
    // width and height are set even when nothing is returned.
    reader.GetDimensions(columns, rows, type);
    width = int(columns);
    height = int(rows);
    if (type != FPixmap::PIXEL_24_RGB || columns == 0 || rows == 0)
        return {};
    // Exactly columns x rows x 3 bytes, the layout that TurnedClockwise and WorstDifference are
    // given below.
    std::vector<uint8_t> storage(size_t(columns) * rows * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(storage.data(), int32_t(columns), int32_t(rows), 0);
    reader.ReadImage(&pixmap);
    return storage;
}

// A raw file turned by its header: the handle gives and develops the turned
// size, and the save holds the turned picture (the sides exchanged at 90 and
// 270, the pixels those of the unturned file's save turned clockwise).
TEST_F(DevelopAndSaveTest, ATurnedRawDevelopsAndSavesAsThePictureTurned)
{
    // The unturned output size, used as the reference for every rotation.
    const int w = int(Truth().outputColumns), h = int(Truth().outputRows);
    std::vector<uint8_t> unturned;
    for (const uint32_t rotation : {0u, 90u, 180u, 270u}) {
        SCOPED_TRACE(rotation);
        SyntheticOptions options;
        options.shot = SyntheticShot::DaylightIso800Auto;
        options.rotation = rotation;
        const std::string name = "turned" + std::to_string(rotation);
        MakeSyntheticRaw(options).file.WriteTo(PathOf(name + ".kvr"));
        // 90 and 270 exchange the sides: a 400 x 300 output turned by 90 is expected at 300 x 400.
        const bool quarter = rotation % 180 != 0;
        const int tw = quarter ? h : w, th = quarter ? w : h;

        CKVR_ImageHandle* handle = KVR_OpenHandle(Native(name + ".kvr").GetText());
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(KVR_GetImageWidth(handle), tw);
        EXPECT_EQ(KVR_GetImageHeight(handle), th);
        BITMAPINFOHEADER header{};
        // An empty RECT develops the whole picture at half the turned size. The height is taken as
        // an absolute value, with a tolerance of 1, because a bitmap's height can be negative and
        // an odd side halves with rounding.
        const DibBits half(KVR_DevelopRegionToDIB(handle, &header, tw / 2, th / 2, RECT{}, nullptr, nullptr, nullptr));
        KVR_CloseHandle(handle);
        ASSERT_NE(half.bits, nullptr);
        EXPECT_EQ(header.biWidth, tw / 2);
        EXPECT_NEAR(std::abs(header.biHeight), th / 2, 1);

        m_Job.m_aInputs = {Native(name + ".kvr")};
        m_Job.m_aOutputs = {Native(name + ".tif")};
        // A 24-bit TIFF, the only type TiffPixels reads.
        m_Job.m_nFileType = 1; // 24-bit TIFF
        ProgressLog log;
        ASSERT_EQ(KVR_DevelopAndSave(&m_Job, ProgressLog::Callback, &log, nullptr), kSaveDone);
        int savedWidth = 0, savedHeight = 0;
        const std::vector<uint8_t> saved = TiffPixels(UrlOf(name + ".tif"), savedWidth, savedHeight);
        ASSERT_EQ(savedWidth, tw);
        ASSERT_EQ(savedHeight, th);
        // Rotation 0 comes first in the loop and keeps its pixels as the reference; each later
        // save is compared with it turned clockwise rotation/90 quarter turns, at 3 bytes per
        // pixel.
        if (rotation == 0)
            unturned = saved;
        else // the detail filter's passes may round a turned picture a level or two apart
            EXPECT_LE(WorstDifference(saved, TurnedClockwise(unturned, w, h, 3, int(rotation / 90))), 2);
    }
}
