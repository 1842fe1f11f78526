#pragma once
// What the adjustment palette needs of the world around it: the review
// window it follows, and the application's services (the main frame, the
// settings, the presets, the raw files' lists and shooting information). The
// review window implements the first; the application's own services
// (ApplicationPaletteServices.cpp) are the default for the second, tests give
// their own.

#include "foundation/FString.h"
#include "foundation/FValueTypes.h"
#include "platform/afx/AfxWin.h"
#include "shell/facade/CKVR_Data_FileList.h"

#include <memory>
#include <vector>

class CAppSettings;
class CET_Dib;
class CET_FilterData;
class CKVR_FilterData;
class CTLM_ThumbnailData;

// The review window as the palette follows it.
class IAdjustPaletteFrame {
public:
    virtual ~IAdjustPaletteFrame() = default;
    // The window the palette's requests go to.
    virtual CWnd* GetFrameWnd() = 0;
    // A new copy of its thumbnail record (the caller deletes it), preferring the
    // record of an image it is still switching to; then *pending is 1. Null
    // when it has none.
    virtual CTLM_ThumbnailData* GetThumbnailRecord(int* pending) = 0;
    // Its current slot, a copy of that slot's settings and its displayed
    // picture, shared (null when it shows none): a full-size picture is too
    // large to copy on the window's thread.
    virtual void GetCurrentState(int* slot, CET_FilterData* settings, std::shared_ptr<const CET_Dib>* picture) = 0;
    // A copy of its custom settings of the image's kind.
    virtual void GetCustomSettings(CET_FilterData* settings) = 0;
    virtual void GetWarnings(int* flag, int* type, BYTE* shadow, BYTE* highlight) = 0;
    virtual BOOL IsCurrentSlotModified() = 0;
    // The visible part of its picture in fractions 0-1.
    virtual FDoubleRect GetVisibleRect() = 0;
    virtual BOOL IsImageReady() = 0;
};

// The lParam of WM_APP_PREVIEW_SETTINGS from a review window to the palette.
struct PaletteSettingsEcho {
    const CET_FilterData* settings = nullptr;
    IAdjustPaletteFrame* frame = nullptr;
};

// The application's side.
class IAdjustPaletteServices {
public:
    virtual ~IAdjustPaletteServices() = default;
    // Where white balance, colour mode, noise reduction and whole settings are
    // written into raw files; null when there is none.
    virtual CWnd* GetMainWnd() = 0;
    // The program's settings (reads and writes hold their lock), or null
    // when there is no program to keep them.
    virtual CAppSettings* Settings() = 0;
    // The user's presets: copies appended; one saved (the preset of its name
    // replaced, else a copy appended) and announced with the sender; one
    // removed.
    virtual void CopyPresets(std::vector<std::unique_ptr<CKVR_FilterData>>* copies) = 0;
    virtual BOOL SavePreset(const CKVR_FilterData* record, CWnd* sender) = 0;
    virtual BOOL RemovePreset(const CKVR_FilterData* record) = 0;
    virtual BOOL GetWBList(const FString& path, CKVR_Data_FileList<CKVR_WBData>* list) = 0;
    virtual BOOL GetColorModeList(const FString& path, CKVR_Data_FileList<CKVR_CMData>* list) = 0;
    // The file's ISO sensitivity as its shooting information writes it; empty
    // when unknown.
    virtual FString GetIso(const FString& path) = 0;
};
// The program's own: the application's main window, settings, presets and
// caches.
class ApplicationAdjustPaletteServices : public IAdjustPaletteServices {
public:
    CWnd* GetMainWnd() override;
    CAppSettings* Settings() override;
    void CopyPresets(std::vector<std::unique_ptr<CKVR_FilterData>>* copies) override;
    BOOL SavePreset(const CKVR_FilterData* record, CWnd* sender) override;
    BOOL RemovePreset(const CKVR_FilterData* record) override;
    BOOL GetWBList(const FString& path, CKVR_Data_FileList<CKVR_WBData>* list) override;
    BOOL GetColorModeList(const FString& path, CKVR_Data_FileList<CKVR_CMData>* list) override;
    FString GetIso(const FString& path) override;
};
IAdjustPaletteServices& ApplicationPaletteServices();
