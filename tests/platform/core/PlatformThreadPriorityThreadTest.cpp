// The priorities of the framework's worker threads: each runs at the
// process's own nice value two steps per level below or above, whatever the
// nice value of the thread that started it (the window thread raises its own).

#include "platform/afx/AfxWin.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

int OwnNice()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

std::atomic<int> g_SeenNice{0};

UINT RecordNice(LPVOID)
{
    g_SeenNice = OwnNice();
    return 0;
}

// The nice value a worker started at the priority sees.
int NiceOfWorker(int priority)
{
    std::unique_ptr<CWinThread> thread(AfxBeginThread(RecordNice, nullptr, priority, 0, CREATE_SUSPENDED));
    if (!thread)
        return -100;
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    ::WaitForSingleObject(thread->m_hThread, INFINITE);
    return g_SeenNice.load();
}

TEST(PlatformThreadPriority, WorkersRunAtTheProcessNiceTwoStepsPerLevelWhateverTheirCreators)
{
    const int process = getpriority(PRIO_PROCESS, 0);
    if (process > 15)
        GTEST_SKIP() << "the process runs at nice " << process;
    struct Case {
        int priority;
        int offset;
    };
    // Lowering is always allowed; a raise may be refused, so none is asked for.
    for (const Case c :
         {Case{THREAD_PRIORITY_NORMAL, 0}, Case{THREAD_PRIORITY_BELOW_NORMAL, 2}, Case{THREAD_PRIORITY_LOWEST, 4}}) {
        EXPECT_EQ(NiceOfWorker(c.priority), process + c.offset) << "priority " << c.priority;
    }
    // Started by a thread that runs lower than the process: the worker's own
    // priority still counts from the process's, not from its creator's.
    std::thread lowered([&] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), process + 3), 0);
        EXPECT_EQ(NiceOfWorker(THREAD_PRIORITY_LOWEST), process + 4);
    });
    lowered.join();
}

} // namespace
