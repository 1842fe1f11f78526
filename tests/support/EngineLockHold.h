#pragma once
// A development's hold of the engine lock, on a thread of its own: taken when
// the hold is made, kept until let go; the thread ends with the hold.

#include "shell/facade/KVR_EngineLock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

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

} // namespace testsupport
