#pragma once
// The main frame's file operations: every change to an image file that the
// user interface makes outside a save. Review windows and palettes ask for
// them with application messages, the browser's commands call them directly;
// each one changes the file (through the development facade for raw files,
// the picture library for others), keeps the shooting-information cache and
// the thumbnail pane up to date and broadcasts the change to the review
// windows and palettes. The frame around it is an IFileOpsHost.
//
// Lock rules: a file's write protection is lifted only for the write that
// needs it and always restored; a write-protected file is never deleted (the
// user is asked about the others) and a failed change is never broadcast.
//
// The window thread never waits for a change: the questions are asked at
// once, the change itself is handed to the host (IFileOpsHost::ChangeFiles),
// and what follows it (the broadcast, the pane, the palettes) runs when it is
// made, in the order the changes were asked for.

#include "foundation/FString.h"
#include "platform/win/WinTypes.h"
#include "shell/fileops/PendingFileStates.h"

#include <functional>
#include <vector>

class CKVR_FilterData;
struct CRotationJob;
class CTLM_Exif;
class IFileOpsHost;
class IShootingInfoCache;
struct COPYDATASTRUCT;

class CFrameFileOperations {
public:
    // A facade function that writes a setting into a raw file; 1 when written.
    using SettingWrite = int (*)(const char16_t* nativePath, const CKVR_FilterData* settings);

    explicit CFrameFileOperations(IFileOpsHost& host) : m_Host(host) {}

    // WM_APP_FILE_OPERATION: wParam points to the path (rotate: to the source
    // and the destination, two consecutive strings); lParam's high word is the
    // operation (1 rotate, 2 mark, 3 lock, 4 delete), its low word the value
    // (2 clockwise or set, 1 counter-clockwise or clear).
    LRESULT OnFileOperation(WPARAM wParam, LPARAM lParam);
    // The setting messages of a raw file: wParam points to its path.
    LRESULT OnWBChanged(WPARAM wParam, LPARAM lParam);        // lParam: white-balance index
    LRESULT OnSettingsWritten(WPARAM wParam, LPARAM lParam);  // lParam: CKVR_FilterData*
    LRESULT OnColorModeChanged(WPARAM wParam, LPARAM lParam); // lParam: colour-mode index
    LRESULT OnNoiseChanged(WPARAM wParam, LPARAM lParam);     // lParam: chroma | luminance << 16

    // Deletes the files to the trash; with confirm the user is asked first.
    void DeleteImages(const std::vector<FString>& paths, bool confirm);
    void LockImages(const std::vector<FString>& paths, bool lock);
    void MarkImages(const std::vector<FString>& paths, bool mark);
    // One file, for a review window.
    void RotateFile(const FString& source, const FString& destination, bool clockwise);
    // The rotate commands: the selected still pictures, turned by the rotation
    // worker's procedure among the other changes (the questions for pictures
    // without an orientation tag are asked first).
    void RotateSelection(bool clockwise);
    // Marks set (true) or cleared by another window (the slide show) told to
    // the review windows and the pane, once the changes asked before are made.
    void TellMarksMade(const std::vector<FString>& paths, const std::vector<bool>& marks);
    // Renames files keeping their locks (LockedRename.h): the first one alone,
    // or with twoPhases all of them in two phases; the pane lists its folder
    // again afterwards.
    void RenameFiles(const std::vector<FString>& oldPaths, const std::vector<FString>& newPaths, bool twoPhases);

    // After marks or locks of files changed: the pane lists its folder again
    // (listAgain: its state filter depends on the change) or reads the items
    // again, the review windows get the file list, the information palette
    // the selection.
    void AfterStateChange(const std::vector<FString>& paths, bool listAgain);
    // The information palette, when open, gets the single selected path with
    // force, or an empty path with 0 when nothing is selected; nothing when
    // several are selected, or for a review window's mark or lock.
    void NotifyInfoPaletteOfSelection(LPARAM force);

private:
    // Hands the change to the host; after runs on operations of the frame
    // as it is then, which ask as this one does.
    void Change(std::function<void(IShootingInfoCache&)> change, std::function<void(CFrameFileOperations&)> after);
    // A setting message's write into the file; check (when given) must pass
    // the file's shooting information. The file's record is read anew once it
    // is written, and with forgetAppliedSettings the develop settings last
    // applied to the file are forgotten.
    void WriteSetting(UINT message, const FString& path, const CKVR_FilterData& settings, LPARAM lParam,
                      SettingWrite write, bool (*check)(const CTLM_Exif&) = nullptr,
                      bool forgetAppliedSettings = false);
    // The steps every setting message shares after its write.
    void FinishSettingWrite(UINT message, const FString& path, LPARAM lParam);
    void AfterDelete(const std::vector<FString>& paths, const std::vector<bool>& gone);
    // The pane's items and the review windows follow the files the job turned.
    void AfterSelectionTurned(const CRotationJob& job);
    // Marks or locks (changeFile) the files, then tells of those changed.
    void ChangeStates(PendingFileStates::Kind kind, const std::vector<FString>& paths, bool value,
                      bool (*changeFile)(IShootingInfoCache&, const FString&, bool));
    void AfterStates(PendingFileStates::Kind kind, const std::vector<FString>& paths, bool value,
                     const std::vector<bool>& changed);
    // AfterStateChange, listing again when the pane's state filter is one of
    // the two that show or hide items by the changed property.
    void AfterStateChangeFiltered(const std::vector<FString>& paths, int firstFilter, int secondFilter);

    IFileOpsHost& m_Host;
    // While a review window's mark or lock runs: the information palette is
    // left to that window.
    bool m_bReviewWindowAsks = false;
};

// The path a second instance handed over with WM_COPYDATA: UTF-16 text up to
// its terminator, read no further than the data's byte count.
FString PathFromCopyData(const COPYDATASTRUCT* data);
