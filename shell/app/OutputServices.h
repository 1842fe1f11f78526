#pragma once
// What the saving, printing, slide-show and preference dialogs and their
// workers ask of the program: its settings, presets and texts, the cache of
// shooting information, the engine lock, the colour profiles and picture
// writer, the printer set-up and the main window. The application declares
// it beside its answers (ApplicationOutputServices, AppOutputServices.h) and
// hands it to COutputDialogs, which hands it on to each dialog and worker;
// output/ never reaches the application object or the main frame itself.

#include "foundation/FString.h"
#include "platform/afx/AfxWin.h"

#include <memory>
#include <string>
#include <vector>

class CAppSettings;
class CET_GDIPlus;
class CKVR_FilterData;
class CPrintDialog;
class CTLM_Exif;

class OutputServices {
public:
    virtual ~OutputServices() = default;

    // The program's settings (reads and writes hold their lock), or null
    // when there is no program to keep them.
    virtual CAppSettings* Settings() = 0;
    // Copies of the user's presets, appended.
    virtual void CopyPresets(std::vector<std::unique_ptr<CKVR_FilterData>>* copies) = 0;
    // A text of the program's table; empty when it has none.
    virtual std::u16string Text(int id) = 0;

    // The cache of shooting information: the file's record (read on first
    // demand; FALSE when none can be had), the record stored, the file's
    // record forgotten (the file was written anew).
    virtual BOOL GetExif(const FString& path, CTLM_Exif* record) = 0;
    virtual void UpdateExif(const FString& path, const CTLM_Exif* record) = 0;
    virtual void RemoveExif(const FString& path) = 0;
    // GetExif for a thread that must not wait for a development (any thread):
    // the cached record, or one read now when that needs no wait for the
    // engine lock; FALSE, the record untouched, otherwise.
    virtual BOOL TryGetExif(const FString& path, CTLM_Exif* record) = 0;
    // Window thread: marks or unmarks the file as one of the program's file
    // changes (EngineErrands.h), made in order after those asked before, on
    // their worker: the window never waits for a development to let go of
    // the engine lock. Nobody is told: the caller tells who needs to know.
    virtual void MarkFile(const FString& path, bool mark) = 0;

    // The engine lock, waited for as long as it takes (no lock without a program).
    virtual void LockEngine() = 0;
    virtual void UnlockEngine() = 0;

    // The profile of a colour-space code; the graphics library the picture
    // writer encodes with.
    virtual FString GetColorSpaceProfilePath(int code) = 0;
    virtual CET_GDIPlus* GdiPlus() = 0;

    // The printer the program prints on into the record; FALSE when there is none.
    virtual BOOL GetPrinterDeviceDefaults(PRINTDLGW* setup) = 0;
    // The program's name, which names its print jobs.
    virtual std::u16string ProgramName() = 0;
    // The printer set-up dialog; its choice becomes the program's printer on OK.
    virtual INT_PTR DoPrintDialog(CPrintDialog* dialog) = 0;
    // The window the browser's print dialog belongs to.
    virtual CWnd* MainWindow() = 0;
};
