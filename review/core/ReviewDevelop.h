#pragma once
// The review window's develop worker: one worker thread at a time develops a
// raw file (ReviewDevelopThreadProc) or decodes and adjusts a still picture
// (ReviewLoadThreadProc) for the review view, and reports by posting
// WM_APP_DEVELOP_PARTIAL, WM_APP_DEVELOP_PROGRESS and, as its last action,
// WM_APP_DEVELOP_DONE to the view. ReviewDevelopControl (ReviewDevelopControl.h)
// is the view's part that starts, parks, cancels and replaces developments.
//
// Locks, in the order a worker takes them: the engine lock, then the settings
// slots' lock; the slots' lock is never held while waiting for the engine lock.

#include "foundation/FString.h"
#include "foundation/FValueTypes.h"
#include "platform/afx/AfxWin.h"
#include "review/core/CFilterDataSlots.h"
#include "review/core/ReviewDevelopServices.h"
#include "review/core/ReviewPictures.h"

#include <memory>
#include <stop_token>

// What the worker asks of the control that runs it (ReviewDevelopControl):
// whether its run is cancelled.
class IReviewDevelopCancel {
public:
    virtual ~IReviewDevelopCancel() = default;
    virtual BOOL IsCancelled() = 0;
};

// A review view's worker job. The view owns it for its whole life and leaves it
// alone while a worker runs; the worker gets a pointer to it. The job shares
// its pictures with whoever shows them: a picture is replaced, never changed.
struct ReviewDevelopParam {
    ReviewDevelopParam() = default;
    ~ReviewDevelopParam() { Reset(); }
    ReviewDevelopParam(const ReviewDevelopParam&) = delete;
    ReviewDevelopParam& operator=(const ReviewDevelopParam&) = delete;

    // Clears view, slot and slots, empties the path, file type -1, lets go of
    // the pictures, closes the handle, progress base 0, no turn.
    void Reset();

    CWnd* view = nullptr; // every message is posted to it
    int slot = 0;         // 1 as shot, 2 automatic, 3 custom, 4 user setting
    CFilterDataSlots* slots = nullptr;
    FString path;
    int fileType = -1;              // 6: a raw file; -1: no image
    SharedPicture firstPicture;     // raw: the quick picture; others: the decoded picture
    SharedPicture developedPicture; // the last developed or filtered picture
    FString sourceProfile;
    FString monitorProfile;
    SharedPicture managedPicture; // the shown picture in the monitor's colours (made by the worker)
    SharedPicture recordPicture;  // the first picture reduced for the image's record (made by the worker)
    BOOL colorManaged = FALSE;    // the worker makes the managed picture
    int quarterTurns = 0;         // the turn the run makes of the pictures first (quarters clockwise)
    int colorSpace = 2;
    BOOL fullSize = FALSE;
    FIntSize fitSize;                   // the area to fit into, or 0 x 0
    double scale = 0.0;                 // image pixels per picture pixel; 0: follows from fitSize
    FIntSize imageSize;                 // written by the worker
    BOOL pictureDamaged = FALSE;        // written by the worker: the raw file's coded data was damaged
    BOOL tooLarge = FALSE;              // written by the worker: a failure for want of memory
    BOOL damageTold = FALSE;            // the user was told so for this image
    CKVR_ImageHandle* handle = nullptr; // kept open between developments of one image
    int progressBase = 0;               // added to every progress report
    std::stop_token stopToken;          // this run's: StopWorker asks for the stop

    // Beside the job record: who answers IsCancelled, and the facade and
    // application services the worker uses.
    IReviewDevelopCancel* control = nullptr;
    ReviewDevelopServices* services = nullptr;
};

struct ReviewProgressContext {
    CWnd* view = nullptr;
    int base = 0; // percent
    int span = 0; // percent
    IReviewDevelopCancel* control = nullptr;
};

// The picture the view shows of the job: the decoded picture of a file that is
// not raw in slot 1 (as shot), else the developed one; null when there is none.
const CET_Dib* DisplayedPictureOf(const ReviewDevelopParam& job);
SharedPicture SharedDisplayedPictureOf(const ReviewDevelopParam& job);

// 0 asks the facade to stop (a cancel is under way); otherwise posts
// WM_APP_DEVELOP_PROGRESS with base + percent x span / 100 and returns 1.
int ReviewProgressCallback(int percent, void* context);

// The worker procedures (thread argument: the ReviewDevelopParam); they return 0.
// Each first turns the job's pictures by its quarter turns and posts
// WM_APP_DEVELOP_TURNED with what the view shows of them turned (a
// ReviewTurnedPictures the view takes over); the turn procedure does no more.
UINT ReviewDevelopThreadProc(LPVOID job);
UINT ReviewLoadThreadProc(LPVOID job);
UINT ReviewTurnThreadProc(LPVOID job);

// What a run's turn sends the view: the picture it shows, turned, and the turn.
struct ReviewTurnedPictures {
    SharedPicture shown;  // the managed or developed picture, else the first one
    int quarterTurns = 0; // quarters clockwise
};

inline constexpr int kRawFileType = 6;
