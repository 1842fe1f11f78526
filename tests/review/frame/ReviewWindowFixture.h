#pragma once
// Review windows in a headless test: a scripted development facade (pictures
// of a given level, a worker that can be held mid-development), a fake main
// frame and a fixture that makes real review windows on them.

#include "review/frame/CReviewFormView.h"
#include "review/frame/CReviewFrame.h"
#include "review/frame/ReviewViewServices.h"
#include "review/palettes/CAdjustPalette.h"
#include "platform/testing/PumpUntil.h"
#include "shell/app/AppMessages.h"
#include "shell/app/OutputDialogs.h"
#include "shell/dialogs/DialogTestSupport.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/CET_ThumbnailData.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reviewtest {

// A 24-bit bottom-up picture of one grey level (a red left quarter shows
// which way round it is).
inline CET_Dib* LevelPicture(int width, int height, int level)
{
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    // Each row of 3-byte pixels is rounded up to a multiple of 4 bytes: a width of 5 gives 15
    // bytes, padded to 16.
    const int stride = (width * 3 + 3) & ~3;
    header.bmiHeader.biSizeImage = static_cast<DWORD>(stride * height);
    std::vector<BYTE> bits(static_cast<std::size_t>(stride) * height);
    // Levels outside 0 to 255 are clamped, so 300 draws as 255.
    const BYTE value = static_cast<BYTE>(std::clamp(level, 0, 255));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A positive height makes the rows bottom-up; bytes are blue, green, red, so the left
            // quarter keeps only red at the level and the rest is grey. A width under 4 has no red
            // column.
            BYTE* pixel = &bits[static_cast<std::size_t>(y) * stride + x * 3];
            const bool red = x < width / 4;
            pixel[0] = red ? 0 : value;
            pixel[1] = red ? 0 : value;
            pixel[2] = value;
        }
    }
    // The caller takes the new CET_Dib; the callers in this file hold it in a unique_ptr.
    auto* dib = new CET_Dib;
    dib->Set(&header, bits.data(), static_cast<DWORD>(bits.size()));
    return dib;
}

// The facade and the application as a script: every raw file is 3000 x 2000
// and develops into a picture whose level follows the exposure; a still
// picture decodes to 400 x 300 of level 120.
class ScriptedReviewServices : public ReviewViewServices {
public:
    // Script.
    bool embeddedPreview = true;
    // An odd count of quarter turns makes the preview portrait, 400 x 600 instead of 600 x 400.
    std::atomic<int> fileQuarterTurns{0}; // the file's turn since it was opened: its preview is read turned
    std::atomic<bool> holdPreview{false}; // the preview's read waits until released
    std::atomic<bool> developFails{false};
    std::atomic<bool> holdDevelop{false};         // the development waits (reporting 50 %) until released or cancelled
    std::atomic<int> developMs{0};                // a development takes this long (reporting), unless cancelled
    std::atomic<bool> pictureDamaged{false};      // developments meet damaged raw data
    // Keyed by the path's text; GetImageSettings answers only for paths listed here.
    std::map<std::u16string, int> cachedExposure; // settings the application remembers per path
    FString sourceProfile;                        // what GetImageProfilePath answers
    // FileExists checks this list, so OpenHandle and LoadPicture return null for these paths.
    std::vector<FString> missingFiles;            // gone from the disk: they open and develop to nothing

    // Record.
    std::atomic<int> developments{0};
    // True only while DevelopRegionToDIB is running.
    std::atomic<bool> developing{false};
    // -1000 stands for no development yet, as in the finished fields below.
    std::atomic<int> lastDevelopedExposure{-1000};
    // The settings of the last development that ended with a picture.
    std::atomic<int> finishedExposure{-1000};
    std::atomic<int> finishedYellow{-1000};
    std::atomic<int> finishedCyanMagenta{-1000};
    std::atomic<int> regionRenders{0};
    std::atomic<int> embeddedPreviewLoads{0};
    std::atomic<bool> previewReading{false};
    std::atomic<int> windowThreadReads{0}; // files read on the window's thread (made on it)
    // Taken when the fixture is constructed, so the thread that builds the fixture counts as the
    // window's.
    const std::thread::id windowThread = std::this_thread::get_id();

    // Lock, unlock and try-lock all map onto this one mutex; TryLockEngine never blocks.
    std::mutex engine;

    void LockEngine() override { engine.lock(); }
    void UnlockEngine() override { engine.unlock(); }
    BOOL TryLockEngine() override { return engine.try_lock() ? TRUE : FALSE; }

    BOOL FileExists(const FString& path) override
    {
        return std::find(missingFiles.begin(), missingFiles.end(), path) == missingFiles.end() ? TRUE : FALSE;
    }
    CKVR_ImageHandle* OpenHandle(const FString& path) override
    {
        // Every existing path gets the same non-null handle value, which this class never
        // dereferences; a missing path gets null.
        return FileExists(path) ? reinterpret_cast<CKVR_ImageHandle*>(0x1000) : nullptr;
    }
    void CloseHandle(CKVR_ImageHandle*) override {}
    void SetStopToken(CKVR_ImageHandle*, std::stop_token) override {}
    void ReloadProperties(CKVR_ImageHandle*) override {}
    int GetImageWidth(CKVR_ImageHandle*) override { return 3000; }
    BOOL IsPictureDamaged(CKVR_ImageHandle*) override { return pictureDamaged ? TRUE : FALSE; }
    BOOL IsOutOfMemory(CKVR_ImageHandle*) override { return FALSE; }
    int GetImageHeight(CKVR_ImageHandle*) override { return 2000; }
    int GetImageRotation(CKVR_ImageHandle*) override { return -1; }
    CET_Dib* ProcessToBitmap(CKVR_ImageHandle*, int, int) override { return LevelPicture(300, 200, 60); }
    int GetFilterData(CKVR_ImageHandle*, CKVR_FilterData* settings, int autoFlag, int, KVRProgressCallback callback,
                      void* user) override
    {
        // With the auto flag, progress goes to 0 and 100 and exposure becomes 40; if either
        // callback returns 0 the call returns 0 and leaves the settings untouched. Without the
        // flag it returns 1 and changes nothing.
        if (autoFlag) {
            if (!callback(0, user) || !callback(100, user))
                return 0;
            settings->m_nExposure = 40;
        }
        return 1;
    }
    int FindWhiteBalanceIndex(CKVR_ImageHandle*, const CKVR_Data_FileList<CKVR_WBData>*) override { return 2; }
    int FindColorModeIndex(CKVR_ImageHandle*, const CKVR_Data_FileList<CKVR_CMData>*) override { return 1; }
    int GetNoiseReduction(CKVR_ImageHandle*, double*, double*) override { return 0; }
    void SetColorSpace(CKVR_ImageHandle*, int) override {}
    BYTE* DevelopRegionToDIB(CKVR_ImageHandle*, BITMAPINFOHEADER* header, int width, int height, const RECT&,
                             CKVR_FilterData* settings, KVRProgressCallback callback, void* user) override
    {
        developing = true;
        ++developments;
        const int exposure = settings ? settings->m_nExposure : 0;
        lastDevelopedExposure = exposure;
        // Progress is 0, then 50 about every millisecond while held or until developMs passes,
        // then 100; any callback returning 0 cancels. With developFails the final 100 is never
        // reported.
        bool ok = callback(0, user) != 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(developMs.load());
        while (ok && (holdDevelop || std::chrono::steady_clock::now() < until)) {
            ok = callback(50, user) != 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ok = ok && !developFails && callback(100, user) != 0;
        developing = false;
        if (!ok)
            return nullptr;
        // The finished fields change only for a development that produced a picture and had
        // settings.
        if (settings) {
            finishedExposure = settings->m_nExposure;
            finishedYellow = settings->m_nYellow;
            finishedCyanMagenta = settings->m_nCyan - settings->m_nMagenta;
        }
        // A non-positive size asks for the whole 3000 x 2000 picture.
        const int w = width > 0 ? width : 3000;
        const int h = height > 0 ? height : 2000;
        // The level follows exposure by integer halving: exposure 40 gives 120, -40 gives 80, 15
        // gives 107.
        std::unique_ptr<CET_Dib> picture(LevelPicture(w, h, 100 + exposure / 2));
        *header = picture->header->bmiHeader;
        BYTE* bits = NewDibBits(picture->size);
        std::memcpy(bits, picture->bits, picture->size);
        return bits;
    }
    BYTE* LoadPicture(const FString& path, BITMAPINFO* header) override
    {
        if (!FileExists(path))
            return nullptr;
        // Every existing still picture is the same 400 x 300 grey at level 120, with its whole
        // BITMAPINFO copied out.
        std::unique_ptr<CET_Dib> picture(LevelPicture(400, 300, 120));
        std::memcpy(header, picture->header, sizeof(BITMAPINFO));
        BYTE* bits = NewDibBits(picture->size);
        std::memcpy(bits, picture->bits, picture->size);
        return bits;
    }
    CET_Dib* LoadEmbeddedPreview(const FString&) override
    {
        // The count and the thread check come before the hold, so a held read is already counted
        // and previewReading is true while it waits.
        ++embeddedPreviewLoads;
        if (std::this_thread::get_id() == windowThread)
            ++windowThreadReads;
        previewReading = true;
        while (holdPreview)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        previewReading = false;
        // With embeddedPreview off, the read still waits out any hold before returning null.
        if (!embeddedPreview)
            return nullptr;
        return fileQuarterTurns % 2 == 0 ? LevelPicture(600, 400, 70) : LevelPicture(400, 600, 70);
    }
    CET_Dib* DevelopRegion(const FString&, int, int, int, const RECT& region, const CKVR_FilterData* settings) override
    {
        ++regionRenders;
        const int exposure = settings ? settings->m_nExposure : 0;
        // The region's own size is drawn, at the same exposure level as DevelopRegionToDIB.
        return LevelPicture(region.right - region.left, region.bottom - region.top, 100 + exposure / 2);
    }
    FString GetImageProfilePath(const FString&, int* code) override
    {
        // The code is written only when the caller passes somewhere to put it.
        if (code)
            *code = 2;
        return sourceProfile;
    }
    FString GetColorSpaceProfilePath(int) override { return FString(); }
    std::unique_ptr<CET_FilterData> GetImageSettings(const FString& path) override
    {
        const auto found = cachedExposure.find(std::u16string(path.View()));
        if (found == cachedExposure.end())
            return nullptr;
        // Only exposure is filled in; every other setting keeps its default.
        auto settings = std::make_unique<CKVR_FilterData>();
        settings->m_nExposure = found->second;
        return settings;
    }
    void SetImageSettings(const FString&, const CET_FilterData*) override {}
    bool readsExif = false; // the application's shooting information (real files only)
    void ReloadExif(const FString& path, CTLM_Exif* record) override
    {
        // Only with readsExif does the base class read the file's record; otherwise the record is
        // left as it is.
        if (readsExif)
            ReviewViewServices::ReloadExif(path, record);
    }
    BOOL GetWBList(const FString&, CKVR_Data_FileList<CKVR_WBData>*) override { return TRUE; }
    BOOL GetColorModeList(const FString&, CKVR_Data_FileList<CKVR_CMData>*) override { return TRUE; }
};

// The main frame as a list of files in one folder.
class FakeHost : public IReviewFrameHost {
public:
    std::vector<FString> files;
    std::vector<IReviewFrame*> frames;
    std::vector<std::pair<IReviewFrame*, int>> reorders;
    bool loading = false;
    CWnd* main = nullptr;
    IOutputDialogs* dialogs = &noDialogs;
    int folderReloads = 0;
    // Makes the window of the new-window command (null: none).
    std::function<IReviewFrame*()> makeFrame;

    CWnd* GetMainWnd() override { return main; }
    void ReorderReviewFrame(IReviewFrame* frame, int action) override
    {
        // Every call is recorded, even for a frame the host does not list.
        reorders.emplace_back(frame, action);
        auto found = std::find(frames.begin(), frames.end(), frame);
        if (found == frames.end())
            return;
        frames.erase(found);
        // Action 1 moves the frame to the front; any other action removes it from the list.
        if (action == 1)
            frames.insert(frames.begin(), frame);
    }
    int GetReviewFrameCount() override { return static_cast<int>(frames.size()); }
    int IndexOf(const FString& path) const
    {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i] == path)
                return static_cast<int>(i);
        }
        return -1;
    }
    void GetImagePosition(const FString& path, int* index, int* count) override
    {
        // An unknown path reports itself as the only picture: index 0 of 1.
        const int at = IndexOf(path);
        *index = at < 0 ? 0 : at;
        *count = at < 0 ? 1 : static_cast<int>(files.size());
    }
    FString GetNextImagePath(const FString& path) override
    {
        const int at = IndexOf(path);
        // The last file or an unknown path has no next one and gets an empty FString.
        return at >= 0 && at + 1 < static_cast<int>(files.size()) ? files[static_cast<std::size_t>(at + 1)] : FString();
    }
    FString GetPrevImagePath(const FString& path) override
    {
        const int at = IndexOf(path);
        // The first file or an unknown path gets an empty FString.
        return at > 0 ? files[static_cast<std::size_t>(at - 1)] : FString();
    }
    CTLM_ThumbnailData* FindThumbnail(const FString& path) override
    {
        // Each call makes a fresh record and hands its raw pointer to the caller.
        return IndexOf(path) >= 0 ? Record(path).release() : nullptr;
    }
    BOOL IsThumbnailLoading() override { return loading ? TRUE : FALSE; }
    BOOL HasProgressDialog() override { return FALSE; }
    BOOL GetAllThumbnails(CET_ThumbnailDataManager* list) override
    {
        // Each record is released into the manager's list.
        for (const FString& file : files)
            list->Add(Record(file).release());
        return TRUE;
    }
    void ReloadFolder() override { ++folderReloads; }
    IReviewFrame* NewReviewFrame() override { return makeFrame ? makeFrame() : nullptr; }
    IOutputDialogs& OutputDialogs() override { return *dialogs; }

    // The browser's record of a file: its name, type and a small picture.
    static std::unique_ptr<CTLM_ThumbnailData> Record(const FString& path)
    {
        auto record = std::make_unique<CTLM_ThumbnailData>();
        record->m_Path = path;
        const std::u16string text(path.View());
        // The name is the text after the last '/'; with no slash, npos + 1 wraps to 0 and the
        // whole path is kept.
        record->m_FileName = FString(text.substr(text.find_last_of(u'/') + 1));
        record->m_FileType = GetFileType(path);
        record->SetPicture(LevelPicture(160, 120, 30));
        // Every record claims 3 MiB, whatever the file.
        record->m_FileSize = 3 * 1024 * 1024;
        return record;
    }

private:
    // The default target of dialogs, so a host whose dialogs pointer is left alone shows none.
    CNoOutputDialogs noDialogs;
};

class ReviewWindowTest : public DialogTest {
protected:
    ReviewWindowTest()
    {
        // Two raw files then a still picture, so next and previous can cross from raw to still.
        host.files = {FString(u"/pictures/a.kvr"), FString(u"/pictures/b.kvr"), FString(u"/pictures/c.jpg")};
        CAppSettings& settings = *m_App.GetSettings();
        settings.m_nKVRFilterMode = 1;
        settings.m_nJTFilterMode = 1;
        settings.m_rcReviewWindow = {0, 0, 0, 0};
    }
    ~ReviewWindowTest() override
    {
        // Released first, so a held development's wait loop can end while the frames are
        // destroyed.
        services.holdDevelop = false;
        CAdjustPalette::Close();
        // Iterates a copy, so removals from host.frames during destruction do not disturb the
        // loop.
        for (IReviewFrame* frame : std::vector<IReviewFrame*>(host.frames))
            frame->DestroyReviewFrame();
        pt::Pump();
    }

    // A new review window listed by the host, as the main frame makes one.
    CReviewFrame* NewFrame()
    {
        // Make may return null; a made frame is listed first, as ReorderReviewFrame's action 1
        // places one.
        CReviewFrame* frame = CReviewFrame::Make(host, services);
        if (frame) {
            host.frames.insert(host.frames.begin(), frame);
            frame->ApplyViewSettings();
        }
        return frame;
    }
    void Open(CReviewFrame* frame, const char16_t* path)
    {
        // The record lives only for the OpenImage call.
        auto record = FakeHost::Record(FString(path));
        frame->OpenImage(record.get());
    }
    // The window's adjustment palette shown, as its toolbar button shows it,
    // and drawn; null when it did not come.
    static CAdjustPalette* ShowAdjustPalette(CReviewFrame* frame)
    {
        frame->ToggleAdjustPalette();
        // The pump lets the palette appear and draw before the instance is read.
        pt::Pump();
        return CAdjustPalette::GetInstance();
    }
    // Pumps until the condition holds (or a minute passed); a failure shows
    // the condition's expression.
    static ::testing::AssertionResult PumpUntil(const std::function<bool()>& done)
    {
        // The limit is sixty seconds; the shorter waits below allow ten.
        return pt::PumpUntil(done, std::chrono::seconds(60), "the condition");
    }
    static ::testing::AssertionResult WaitReady(CReviewFrame* frame)
    {
        // Ready means both a ready picture and no worker still running, so a development started
        // after the picture is waited out too.
        return pt::PumpUntil(
            [frame] { return frame->IsImageReady() && !frame->GetView()->Develop().IsWorkerRunning(); },
            std::chrono::seconds(10), "the picture ready");
    }
    static ::testing::AssertionResult WaitIdle(CReviewFrame* frame)
    {
        return pt::PumpUntil([frame] { return !frame->GetView()->Develop().IsWorkerRunning(); },
                             std::chrono::seconds(10), "the development's end");
    }

    ScriptedReviewServices services;
    FakeHost host;
};

} // namespace reviewtest
