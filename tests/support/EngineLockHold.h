#pragma once
// A development's hold of the engine lock, on a thread of its own: taken when
// the hold is made, kept until let go; the thread ends with the hold. And a
// development's step that also lets go once the window thread waits for it.

#include "shell/facade/KVR_EngineLock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace testsupport {

class EngineLockHold {
public:
    EngineLockHold()
        : m_Thread([this] {
              const KVREngineLockScope lock;
              std::unique_lock<std::mutex> wait(m_Mutex);
              m_bHeld = true;
              m_Changed.notify_all();
              m_Changed.wait(wait, [this] { return m_bLetGo; });
          })
    {
        std::unique_lock<std::mutex> wait(m_Mutex);
        m_Changed.wait(wait, [this] { return m_bHeld; });
    }
    ~EngineLockHold()
    {
        LetGo();
        m_Thread.join();
    }
    EngineLockHold(const EngineLockHold&) = delete;
    EngineLockHold& operator=(const EngineLockHold&) = delete;

    // Any thread, also one that waits for the lock: the hold ends soon after.
    void LetGo()
    {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_bLetGo = true;
        }
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bHeld = false;
    bool m_bLetGo = false;
    std::thread m_Thread; // last: it starts once the members above are made
};

// A development's step holding the engine lock until the step's end, or
// until the window thread starts to wait for the lock (the fault the tests
// find: the program counts the wait, and the step lets go so that the test
// ends). One at a time.
class DevelopmentStep {
public:
    DevelopmentStep()
    {
        s_pStep = this;
        SetEngineLockWindowWaitObserver([] {
#if defined(__SANITIZE_ADDRESS__)
            __sanitizer_print_stack_trace(); // where the window thread waits
#endif
            s_pStep->LetGo();
        });
    }
    ~DevelopmentStep()
    {
        SetEngineLockWindowWaitObserver(nullptr);
        s_pStep = nullptr;
    }
    DevelopmentStep(const DevelopmentStep&) = delete;
    DevelopmentStep& operator=(const DevelopmentStep&) = delete;

    // The step ends now (any thread).
    void LetGo()
    {
        m_Hold.LetGo();
    }

private:
    static inline DevelopmentStep* s_pStep = nullptr;
    EngineLockHold m_Hold;
};

} // namespace testsupport
