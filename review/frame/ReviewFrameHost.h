#pragma once
// What a review window asks of the browser's main frame: its place in the
// main frame's list of review windows, the browser's files around its image,
// and whether the browser is busy. The program's own answers come from the
// main frame (MainFrameReviewHost); tests give their own. Without a main
// frame every answer is the neutral one.

#include "foundation/FString.h"
#include "platform/afx/AfxWin.h"

class CET_ThumbnailDataManager;
class IOutputDialogs;
class IReviewFrame;
class CTLM_ThumbnailData;

class IReviewFrameHost {
public:
    virtual ~IReviewFrameHost() = default;
    // The main frame's window (where file requests go), or null.
    virtual CWnd* GetMainWnd() = 0;
    // Action 1 moves the window to the front of the list, 2 takes it out.
    virtual void ReorderReviewFrame(IReviewFrame* frame, int action) = 0;
    virtual int GetReviewFrameCount() = 0;
    // The 0-based position among the browser's still pictures and their
    // count: 0 and 1 for a file of another folder, -1 and -1 without a browser.
    virtual void GetImagePosition(const FString& path, int* index, int* count) = 0;
    virtual FString GetNextImagePath(const FString& path) = 0;
    virtual FString GetPrevImagePath(const FString& path) = 0;
    // A new copy of the browser's record of the file (the caller deletes it), or null.
    virtual CTLM_ThumbnailData* FindThumbnail(const FString& path) = 0;
    virtual BOOL IsThumbnailLoading() = 0;
    // A batch save's progress dialog runs.
    virtual BOOL HasProgressDialog() = 0;
    // Copies of all the browser's records into the list; FALSE without a browser.
    virtual BOOL GetAllThumbnails(CET_ThumbnailDataManager* list) = 0;
    // The browser lists its folder again (after a file was written into it).
    virtual void ReloadFolder() = 0;
    // A new review window listed by the main frame (its view settings
    // applied), or null.
    virtual IReviewFrame* NewReviewFrame() = 0;
    // The save and print dialogs the program has (none without a main frame).
    virtual IOutputDialogs& OutputDialogs() = 0;
    // The file's mark (lock) as the last change asked for makes it, while that
    // change waits to be made; else current. A toggle turns what the user
    // asked last, not what the file still has.
    virtual BOOL AskedMark(const FString&, BOOL current) { return current; }
    virtual BOOL AskedLock(const FString&, BOOL current) { return current; }
};

// The program's main frame (GetMainFrame).
IReviewFrameHost& MainFrameReviewHost();
