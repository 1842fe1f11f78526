#include "review/core/ReviewDevelopControl.h"

#include "foundation/FTrace.h"

ReviewDevelopControl::ReviewDevelopControl(CWnd* view, ReviewDevelopOwner* owner, ReviewDevelopServices* services)
    : m_pView(view), m_pOwner(owner)
{
    m_Job.view = view;
    m_Job.control = this;
    m_Job.services = services;
}

BOOL ReviewDevelopControl::IsCancelled()
{
    CSingleLock lock(&m_CancelLock, TRUE);
    return m_bCancel;
}

void ReviewDevelopControl::SetCancel(BOOL cancel)
{
    CSingleLock lock(&m_CancelLock, TRUE);
    m_bCancel = cancel;
}

void ReviewDevelopControl::DropParkedRequest()
{
    m_bRestart = FALSE;
    m_nParkedSlot = 0;
    m_pParkedSettings.reset();
    m_bRestartAfterStop = FALSE;
    m_pRestartSlots = nullptr;
    m_bRestartFirstAfterStop = FALSE;
    m_bTurnAfterStop = FALSE;
}

std::unique_ptr<CET_FilterData> ReviewDevelopControl::TakeParkedRequest(int& slot)
{
    if (!m_bRestart) {
        return nullptr;
    }
    slot = m_nParkedSlot;
    std::unique_ptr<CET_FilterData> settings = std::move(m_pParkedSettings);
    // The development asked for during a stop is an older choice than the
    // parked one; a run to start again or to turn again still waits for the
    // stop, unless the parked request starts a run first.
    m_bRestart = FALSE;
    m_nParkedSlot = 0;
    m_bRestartAfterStop = FALSE;
    m_pRestartSlots = nullptr;
    return settings;
}

void ReviewDevelopControl::StartDevelop(int slot, CFilterDataSlots* slots)
{
    if (slots) {
        FString name;
        {
            CSingleLock lock(slots, TRUE);
            const CET_FilterData* named = slots->PeekLocked(
                slot == CFilterDataSlots::kUser ? CFilterDataSlots::kUser : CFilterDataSlots::kCustom);
            if (named) {
                name = named->m_strName;
            } else if (slot == CFilterDataSlots::kUser) {
                name = m_Job.services->GetUserSettingName();
            }
        }
        m_pOwner->ShowSettingSelection(slot, name);
        m_pOwner->EnableFileButtons(slots->IsModified(slot));
    }

    if (!m_bReady) {
        if (m_pWorker) {
            FTRACE("develop.park", "view=%p slot=%d", static_cast<void*>(m_pView), slot);
            m_bRestart = TRUE;
            m_pParkedSettings.reset(slots ? slots->GetSlot(slot) : nullptr);
            m_nParkedSlot = slot;
        }
        return;
    }
    const bool raw = m_Job.fileType == kRawFileType;
    if (raw && m_pOwner->IsPaneFitMode()) {
        const FIntSize client = m_pOwner->GetPaneClientSize();
        if (client.width <= 0 || client.height <= 0) {
            return; // nothing to fit into yet; the pane's next resize develops again
        }
    }
    if (m_pWorker) {
        // Started once the worker has ended, with the slot's settings as they are then.
        FTRACE("develop.queue", "view=%p slot=%d", static_cast<void*>(m_pView), slot);
        m_bRestartAfterStop = TRUE;
        m_nRestartSlot = slot;
        m_pRestartSlots = slots;
        StopWorker(FALSE);
        return;
    }
    m_Job.slot = slot;
    m_Job.slots = slots;
    const double zoom = m_pOwner->GetPaneZoom();
    if (raw && m_pOwner->IsPaneFitMode()) {
        m_Job.fullSize = FALSE;
        m_Job.fitSize = m_pOwner->GetPaneClientSize();
        m_Job.scale = 0.0;
    } else if (raw && zoom > 0.0 && zoom < 0.999999) {
        m_Job.fullSize = FALSE;
        m_Job.fitSize = FIntSize();
        m_Job.scale = 1.0 / zoom;
    } else {
        m_Job.fullSize = TRUE;
        m_Job.fitSize = FIntSize();
        m_Job.scale = 1.0;
    }
    m_Job.progressBase = 0;
    StartWorker();
}

void ReviewDevelopControl::DevelopAgain()
{
    if (m_bRestartAfterStop)
        StartDevelop(m_nRestartSlot, m_pRestartSlots);
    else
        StartDevelop(m_Job.slot, m_Job.slots);
}

void ReviewDevelopControl::StartWorker()
{
    FTRACE("develop.request", "view=%p slot=%d fit=%dx%d scale=%g full=%d", static_cast<void*>(m_pView), m_Job.slot,
           m_Job.fitSize.width, m_Job.fitSize.height, m_Job.scale, int(m_Job.fullSize));
    Launch(m_Job.fileType == kRawFileType ? ReviewDevelopThreadProc : ReviewLoadThreadProc,
           m_bReady ? Run::Develop : Run::First);
}

void ReviewDevelopControl::Launch(AFX_THREADPROC proc, Run run)
{
    m_Job.view = m_pView; // a reset job has forgotten its view
    m_Job.control = this;
    m_Job.colorManaged = m_pOwner->IsColorManaged();
    // Every run turns the pictures by what was asked until it starts, and
    // reads the file as it is now: what waited for a stop is superseded.
    m_Job.quarterTurns = m_nTurnsAsked;
    m_nTurnsAsked = 0;
    m_bRestartFirstAfterStop = FALSE;
    m_bTurnAfterStop = FALSE;
    m_eRun = run;
    SetCancel(FALSE);
    m_StopSource = std::stop_source();
    m_Job.stopToken = m_StopSource.get_token();
    m_pWorkerEnd = std::make_shared<WorkerEnd>();
    auto launch = std::make_unique<WorkerLaunch>();
    launch->proc = proc;
    launch->job = &m_Job;
    launch->end = m_pWorkerEnd;
    // Above the program's background work: the user waits for this picture.
    m_pWorker = AfxBeginThread(RunWorker, launch.get(), THREAD_PRIORITY_ABOVE_NORMAL);
    if (m_pWorker)
        launch.release(); // the thread's from its start: it may have ended and deleted it already
    else
        m_pWorkerEnd.reset();
}

UINT ReviewDevelopControl::RunWorker(LPVOID param)
{
    const std::unique_ptr<WorkerLaunch> launch(static_cast<WorkerLaunch*>(param));
    const UINT code = launch->proc(launch->job);
    // The procedure's last touch of the job was its done message; the end
    // record is shared, so a view that waits for it may go at once.
    const std::lock_guard<std::mutex> lock(launch->end->mutex);
    launch->end->done = true;
    launch->end->ended.notify_all();
    return code;
}

void ReviewDevelopControl::AskWorkerToStop()
{
    {
        CSingleLock lock(&m_CancelLock, TRUE);
        m_bCancel = TRUE;
    }
    FTRACE("develop.cancel", "view=%p", static_cast<void*>(m_pView));
    m_StopSource.request_stop();
}

void ReviewDevelopControl::WaitForWorkerEnd()
{
    if (!m_pWorkerEnd)
        return;
    std::unique_lock<std::mutex> lock(m_pWorkerEnd->mutex);
    m_pWorkerEnd->ended.wait(lock, [this] { return m_pWorkerEnd->done; });
}

BOOL ReviewDevelopControl::StopWorker(BOOL force)
{
    if (!m_pWorker) {
        return TRUE;
    }
    AskWorkerToStop();
    if (!force) {
        return FALSE; // the stage stops at its next band; the done message follows
    }
    WaitForWorkerEnd();
    m_pWorker = nullptr;
    m_pWorkerEnd.reset();
    DropParkedRequest();
    SetCancel(FALSE);
    return TRUE;
}

void ReviewDevelopControl::Turn(BOOL clockwise, BOOL start)
{
    m_nTurnsAsked = QuarterTurns(m_nTurnsAsked + (clockwise ? 1 : -1));
    FTRACE("develop.turn", "view=%p quarters=%d running=%d", static_cast<void*>(m_pView), m_nTurnsAsked,
           int(m_pWorker != nullptr));
    if (!start)
        return;
    if (!m_pWorker) {
        StartTurn();
        return;
    }
    switch (m_eRun) {
    case Run::Turn:
        m_bTurnAfterStop = TRUE;
        break;
    case Run::First:
        m_bRestartFirstAfterStop = TRUE;
        StopWorker(FALSE);
        break;
    case Run::Develop:
        DevelopAgain();
        break;
    }
}

void ReviewDevelopControl::StartTurn()
{
    // Before the first result there is nothing shown to turn: the next run turns what there is.
    if (m_pWorker || !m_bReady || m_nTurnsAsked == 0)
        return;
    if (m_Job.fileType == kRawFileType && m_pOwner->IsPaneFitMode()) {
        StartDevelop(m_Job.slot, m_Job.slots);
        return;
    }
    FTRACE("develop.request", "view=%p slot=%d turn=%d", static_cast<void*>(m_pView), m_Job.slot, m_nTurnsAsked);
    Launch(ReviewTurnThreadProc, Run::Turn);
}

void ReviewDevelopControl::ContinueAfterStop()
{
    if (m_pWorker) {
        return; // the done handler has started the next run itself
    }
    m_pWorkerEnd.reset();
    SetCancel(FALSE);
    if (m_pOwner->IsClosePending()) {
        DropParkedRequest();
        m_pOwner->PostCloseToFrame();
        return;
    }
    if (m_bRestartFirstAfterStop) {
        m_bRestartFirstAfterStop = FALSE;
        // A run stopped after its result was made has shown it: the image is ready.
        if (m_bReady)
            DevelopAgain();
        else
            StartWorker();
        return;
    }
    if (m_bTurnAfterStop && !m_bRestartAfterStop) {
        m_bTurnAfterStop = FALSE;
        StartTurn();
        return;
    }
    if (!m_bRestartAfterStop) {
        return;
    }
    const int slot = m_nRestartSlot;
    CFilterDataSlots* slots = m_pRestartSlots;
    m_bRestartAfterStop = FALSE;
    m_pRestartSlots = nullptr;
    StartDevelop(slot, slots);
}
