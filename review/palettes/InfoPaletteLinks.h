#pragma once
// What the information palette needs of the application: the browser's
// selection, the settings, the cache of shooting information and the
// clipboard. The program's own services are the default; the review window
// gives them the main frame's browser, tests give their own. The review window
// it follows is an IAdjustPaletteFrame (AdjustPaletteLinks.h), as for the
// adjustment palette.

#include "foundation/FString.h"
#include "platform/win/WinTypes.h"

class CAppSettings;
class CET_ThumbnailDataManager;
class CTLM_Exif;

class IInfoPaletteServices {
public:
    virtual ~IInfoPaletteServices() = default;
    // Copies of the browser's selected records, in the browser's order (the
    // list owns them); nothing is added when there is no browser.
    virtual void GetSelectedThumbnails(CET_ThumbnailDataManager* list) = 0;
    // The program's settings (reads and writes hold their lock), or null
    // when there is no program to keep them.
    virtual CAppSettings* Settings() = 0;
    // A fresh copy of the file's shooting information from the application's
    // cache; FALSE (the record left empty) when it cannot be read.
    virtual BOOL GetExif(const FString& path, CTLM_Exif* record) = 0;
    // Puts the text on the clipboard as Unicode text.
    virtual BOOL CopyText(const FString& text) = 0;
};
// The program's own (ApplicationPaletteServices.cpp): the application's
// settings and cache and the desktop's clipboard, and no browser (the palette
// does not know the main frame; the review window, which does, derives from
// these).
class ApplicationInfoPaletteServices : public IInfoPaletteServices {
public:
    void GetSelectedThumbnails(CET_ThumbnailDataManager* list) override;
    CAppSettings* Settings() override;
    BOOL GetExif(const FString& path, CTLM_Exif* record) override;
    BOOL CopyText(const FString& text) override;
};
