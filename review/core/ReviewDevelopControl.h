#pragma once
// The review view's develop state and the part of the view's behaviour that
// starts, parks, cancels and replaces the develop worker's runs.

#include "platform/afx/AfxMt.h"
#include "platform/afx/AfxWin.h"
#include "review/core/ReviewDevelop.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

// What the develop control asks of its view and frame.
class ReviewDevelopOwner {
public:
    virtual ~ReviewDevelopOwner() = default;
    virtual void ShowSettingSelection(int slot, const FString& name) = 0;
    virtual void EnableFileButtons(BOOL enable) = 0;
    // The image pane: fit mode, its zoom factor and its client size.
    virtual BOOL IsPaneFitMode() = 0;
    virtual double GetPaneZoom() = 0;
    virtual FIntSize GetPaneClientSize() = 0;
    // The frame waits to close; PostCloseToFrame posts it WM_CLOSE.
    virtual BOOL IsClosePending() = 0;
    virtual void PostCloseToFrame() = 0;
    // The view shows the image in the monitor's colours: the worker makes that picture.
    virtual BOOL IsColorManaged() { return FALSE; }
};

// The review view's develop state: the job record, the running worker (a
// flag only: the thread deletes itself) and what it runs, the request parked
// while an image's first development runs, the development asked for while a
// worker stops, the turns of the image's pictures not yet made, and the
// cancel flag under its own lock.
//
// The window's thread never waits for a worker: a stop is asked and the
// window goes on; the worker's done message (WM_APP_DEVELOP_DONE) says when
// it has ended, and what waited for the end goes on from there
// (ContinueAfterStop). Only a view being destroyed waits (StopWorker(TRUE)).
class ReviewDevelopControl : public IReviewDevelopCancel {
public:
    // The view stops a running worker (StopWorker(TRUE)) before it destroys the control.
    ReviewDevelopControl(CWnd* view, ReviewDevelopOwner* owner, ReviewDevelopServices* services);
    ReviewDevelopControl(const ReviewDevelopControl&) = delete;
    ReviewDevelopControl& operator=(const ReviewDevelopControl&) = delete;

    // Develops the current image again with a slot: parked while the image's
    // first development runs (the latest request wins); otherwise a running
    // worker is asked to stop and the development starts once it has ended,
    // with the slot's settings as they are then (the latest request wins).
    void StartDevelop(int slot, CFilterDataSlots* slots);
    // Develops the current image again for a new zoom or pane size, with the
    // slot the user chose last: the one asked for during a stop when there is
    // one (the stopped run's slot is an older choice), else the job's.
    void DevelopAgain();
    // Asks a running worker to stop and returns at once: TRUE when no worker
    // runs, FALSE while one is still ending (its done message follows). With
    // force the call waits until the worker has ended (a view being
    // destroyed: the worker writes into the job it owns); the window's
    // messages are not served meanwhile, and none is needed: the worker only
    // posts.
    BOOL StopWorker(BOOL force);
    BOOL IsCancelled() override;
    // Forgets the parked request and the development asked for during a stop.
    void DropParkedRequest();

    // The image's file was turned a quarter: the job's pictures turn with it,
    // on a worker (a full-size picture is too large to turn on the window's
    // thread), which sends the view the turned picture it shows
    // (WM_APP_DEVELOP_TURNED) before it goes on. With no worker running a
    // worker starts that only turns them, or, for a raw image fitted to the
    // pane, develops it again for the turned shape. A run under way may have
    // read the file before or after its turn, so its pictures cannot be
    // trusted: it is stopped and starts again once it has ended (the image's
    // first development from its first step, turning what it has made), and a
    // run that only turns turns again after it. With start FALSE (the window
    // is opening the image anew) the turn waits for the next run.
    void Turn(BOOL clockwise, BOOL start);
    // Forgets the turns not yet made: they were of pictures the job no longer holds.
    void ForgetTurns() { m_nTurnsAsked = 0; }
    // The image's first development stops to start again: its parked request waits for the new run.
    BOOL RestartsFirstDevelopment() const { return m_bRestartFirstAfterStop; }

    // Starts the worker for the job's file type with the job as it stands,
    // turning its pictures first by the turns not yet made.
    void StartWorker();
    // The view's WM_APP_DEVELOP_DONE handler, first: the worker has ended.
    // IsCancelled stays true for the rest of the handler when it was stopped.
    void OnWorkerDone() { m_pWorker = nullptr; }
    // The view's WM_APP_DEVELOP_DONE handler, last: what waited for the
    // worker's end goes on: the frame that waits to close is closed, else the
    // development asked for during the stop starts (or the first development
    // again, or another turn). Nothing when the handler started a worker
    // itself.
    void ContinueAfterStop();
    // The request parked during the first development (settings owned by the
    // caller), or null; clears it.
    std::unique_ptr<CET_FilterData> TakeParkedRequest(int& slot);

    BOOL IsWorkerRunning() const { return m_pWorker != nullptr; }
    BOOL HasParkedRequest() const { return m_bRestart; }
    BOOL IsReady() const { return m_bReady; }
    void SetReady(BOOL ready) { m_bReady = ready; }
    ReviewDevelopParam& Job() { return m_Job; }
    const ReviewDevelopParam& Job() const { return m_Job; }

private:
    // Signalled by the worker's thread once its procedure has returned.
    struct WorkerEnd {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    struct WorkerLaunch {
        AFX_THREADPROC proc = nullptr;
        ReviewDevelopParam* job = nullptr;
        std::shared_ptr<WorkerEnd> end;
    };
    static UINT RunWorker(LPVOID launch);
    // What the running worker does.
    enum class Run { First, Develop, Turn };

    void Launch(AFX_THREADPROC proc, Run run);
    // With no worker running: a raw image fitted to the pane develops again
    // for its turned shape, any other only turns.
    void StartTurn();

    void SetCancel(BOOL cancel);
    void AskWorkerToStop();
    void WaitForWorkerEnd();

    CWnd* m_pView;
    ReviewDevelopOwner* m_pOwner;
    ReviewDevelopParam m_Job;
    CWinThread* m_pWorker = nullptr;
    BOOL m_bReady = FALSE;
    BOOL m_bRestart = FALSE;
    std::unique_ptr<CET_FilterData> m_pParkedSettings;
    int m_nParkedSlot = 0;
    // A development asked for while the worker stops: started once it has ended.
    BOOL m_bRestartAfterStop = FALSE;
    int m_nRestartSlot = 0;
    CFilterDataSlots* m_pRestartSlots = nullptr;
    Run m_eRun = Run::First;
    int m_nTurnsAsked = 0; // quarters clockwise, not yet handed to a run
    BOOL m_bRestartFirstAfterStop = FALSE;
    BOOL m_bTurnAfterStop = FALSE;
    std::shared_ptr<WorkerEnd> m_pWorkerEnd;
    CSemaphore m_CancelLock{1, 1};
    BOOL m_bCancel = FALSE;
    // The running worker's: a stop reaches the engine's stage under way at its
    // next band, without waiting for the worker's next progress report.
    std::stop_source m_StopSource;
};
