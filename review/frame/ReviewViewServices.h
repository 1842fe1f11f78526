#pragma once
// What the review view asks of the development facade and the application
// beyond its worker's needs: the quick picture of a raw file, the loupe's
// region, the colour profiles, the settings, the presets and the
// application's caches. The program's answers are the defaults; tests script
// their own.

#include "review/core/ReviewDevelopServices.h"
#include "shell/facade/CTLM_ThumbnailData.h"

#include <functional>
#include <memory>
#include <vector>

class CAppSettings;
class CWnd;

class ReviewViewServices : public ReviewDevelopServices {
public:
    // The engine lock without waiting: TRUE when it was free and is now held.
    virtual BOOL TryLockEngine();
    // A raw file's large embedded picture at its own size, or null.
    virtual CET_Dib* LoadEmbeddedPreview(const FString& path);
    // A preview development of a raw file fitting 600 x 600 (the caller holds
    // the engine lock), or null.
    virtual CET_Dib* DevelopPreview(const FString& path);
    // The region (right and bottom exclusive) of the raw file developed at
    // its full size with the settings into the colour space, as one request to
    // the manager pool (the caller holds the engine lock); null when it failed.
    virtual CET_Dib* DevelopRegion(const FString& path, int colorSpace, int imageWidth, int imageHeight,
                                   const RECT& region, const CKVR_FilterData* settings);
    // The profile remembered or embedded for the file (for a raw file the one
    // it develops into, its colour-space code in code); empty when none.
    virtual FString GetImageProfilePath(const FString& path, int* code);
    // The profile of a colour-space code (2 sRGB, 3 Adobe RGB, 4 Apple RGB,
    // 8 ColorMatch RGB, 11 ROMM RGB); empty for others.
    virtual FString GetColorSpaceProfilePath(int code);
    // The settings the application remembers for the file, or null.
    virtual std::unique_ptr<CET_FilterData> GetImageSettings(const FString& path);
    // The file's shooting information read again into the record (GetExif).
    virtual void ReloadExif(const FString& path, CTLM_Exif* record);
    // A text of the program's table; empty when it has none.
    virtual std::u16string Text(int id);
    // The application's cache of shooting information: the file's record
    // (read on first demand; FALSE when none can be had), the record stored,
    // the file's record forgotten. The window never waits for the read: a
    // record that needs the engine lock while a development holds it is FALSE
    // now (the record untouched) and read on the errands' worker, and the
    // windows that show the file are told when it is there
    // (WM_APP_SHOOTING_INFO_READ).
    virtual BOOL GetExif(const FString& path, CTLM_Exif* record);
    virtual void UpdateExif(const FString& path, const CTLM_Exif* record);
    virtual void RemoveExif(const FString& path);
    // The program's settings (reads and writes hold their lock), or null when
    // there is no program to keep them.
    virtual CAppSettings* Settings();
    // Copies of the user's presets, appended.
    virtual void CopyPresets(std::vector<std::unique_ptr<CKVR_FilterData>>* copies);
    // The presets of a file added to the user's (FALSE: none could be read);
    // all presets written into a file.
    virtual BOOL ImportPresets(const FString& path);
    virtual BOOL ExportPresets(const FString& path);
    // The application's printer set-up over the window.
    virtual void RunPrinterSetup(CWnd* owner);
    // The program's about box over the window.
    virtual void ShowAbout(CWnd* owner);
    // A document or address opened with its program (shell verb "open");
    // whether a program opens the document.
    virtual void ShellOpen(const FString& target);
    virtual BOOL HasProgramFor(const FString& document);
    // Whether the file is there (a picture that failed may be one that another
    // program moved or deleted).
    virtual BOOL FileExists(const FString& path);
    // File changes the user asked for are under way (the pointer says so).
    virtual BOOL AreFileChangesUnderWay();
    // Window thread: work that waits for the engine lock runs where the wait
    // is harmless (the program's errands' worker, after the file changes asked
    // before), then done on the window thread; both at once without a
    // program. Each owns what it uses.
    virtual void RunOffWindowThread(std::function<void()> work, std::function<void()> done);

    void SetImageSettings(const FString& path, const CET_FilterData* settings) override;
    BOOL GetWBList(const FString& path, CKVR_Data_FileList<CKVR_WBData>* list) override;
    BOOL GetColorModeList(const FString& path, CKVR_Data_FileList<CKVR_CMData>* list) override;
    FString GetUserSettingName() override;
};

// The engine lock for a scope when a try finds it free (the window never
// waits for it), given back on every way out.
class ReviewEngineTry {
public:
    explicit ReviewEngineTry(ReviewViewServices& services)
        : m_Services(services), m_bHeld(services.TryLockEngine() != FALSE)
    {
    }
    ~ReviewEngineTry()
    {
        if (m_bHeld)
            m_Services.UnlockEngine();
    }
    ReviewEngineTry(const ReviewEngineTry&) = delete;
    ReviewEngineTry& operator=(const ReviewEngineTry&) = delete;
    bool IsHeld() const { return m_bHeld; }

private:
    ReviewViewServices& m_Services;
    bool m_bHeld;
};

// The program's own.
ReviewViewServices& ApplicationReviewServices();
