#pragma once
// The user interface's work that needs the engine lock: a file turned,
// marked, locked, renamed or deleted, settings written into a raw file, a
// file's shooting information read. A development holds the lock for seconds
// and the window thread must not wait for it, so the window thread hands such
// work over and goes on.
//
// An errand has two parts: its work, which runs on the errands' worker thread,
// where a wait for the lock is harmless, and its follow-up, which runs on the
// window thread once the work is done (telling the windows, the browser and
// the palettes). Errands run one at a time in the order they were asked for,
// and so do their follow-ups: a change asked for after another is made after
// it, and told after it. The worker posts WM_APP_ERRANDS_DONE to the window
// given; its handler calls RunFinished.
//
// Nothing asked for is dropped: at the program's end Finish lets the worker
// do every errand still waiting, then ends it; the follow-ups are dropped
// then, with the windows they would tell.

#include "platform/win/WinUser.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class EngineErrands {
public:
    using Work = std::function<void()>;
    using FollowUp = std::function<void()>;
    // Told on the window thread when errands come to be under way (true) and
    // when the last one's follow-up has run (false).
    using UnderWayListener = std::function<void(bool underWay)>;

    EngineErrands() = default;
    ~EngineErrands();
    EngineErrands(const EngineErrands&) = delete;
    EngineErrands& operator=(const EngineErrands&) = delete;

    // The window thread's window that is told of finished errands; null
    // before it exists and once it has gone. A window given after Finish
    // takes errands again.
    void SetWindow(HWND window);
    void SetUnderWayListener(UnderWayListener listener);

    // Window thread. Hands the errand to the worker and returns at once.
    // Without a window (or after Finish) the errand runs at once, both parts
    // on the calling thread, as nothing could take its follow-up later.
    void Post(Work work, FollowUp followUp = {});
    // Window thread, from WM_APP_ERRANDS_DONE: the follow-ups of the errands
    // whose work is done, in order. A follow-up that runs a message loop (a
    // message box) does not let a later one overtake it.
    void RunFinished();
    // Whether an errand posted now goes to the worker (there is a window to
    // take its follow-up, and the errands are not finished).
    bool TakesErrands() const;
    // Window thread: errands asked for whose follow-up has not run yet.
    bool IsUnderWay() const { return m_nUnderWay > 0; }
    size_t CountUnderWay() const { return m_nUnderWay; }

    // Window thread, at the end: every errand waiting is done on the worker,
    // which then ends; follow-ups not yet run are dropped. Errands asked for
    // afterwards run at once (until a window is given again).
    void Finish();

private:
    struct Errand {
        Work work;
        FollowUp followUp;
    };

    // Into the worker's queue, when there is a window to take the follow-up.
    bool Queue(Work& work, FollowUp& followUp);
    void RunWorker();
    void TellUnderWay(bool underWay);

    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<Errand> m_Waiting;    // the worker's, under the mutex
    std::deque<FollowUp> m_Finished; // done, follow-up due; under the mutex
    HWND m_hWindow = nullptr;        // under the mutex
    bool m_bFinishing = false;       // under the mutex
    std::thread m_Worker;
    // The window thread's own.
    size_t m_nUnderWay = 0;
    bool m_bRunningFollowUps = false;
    UnderWayListener m_UnderWayListener;
};
