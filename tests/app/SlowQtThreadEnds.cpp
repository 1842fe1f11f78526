// Loaded into the program (LD_PRELOAD) by SessionEndTest's case of the
// threads Qt starts for itself: a machine so busy that each of them is slow
// to finish its end. Qt names such a thread as it starts it (PR_SET_NAME,
// its QThread's class or object name), which marks it here; once its run is
// over, the thread waits half a second before its thread-specific destructors,
// where Qt gives back the thread's data (QThreadData). Qt's core library
// deletes the key of that destructor at the process's exit: a marked thread
// still ending then gets the processor at once, skips the destructor and is
// gone before the exit goes on, as the rare leak report after a passed case
// needs. The file SLOW_QT_THREAD_ENDS_REPORT (appended to) says each thread
// marked and, at that deletion, how many were still ending.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/prctl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kSlowEndMs = 500;
constexpr int kMostThreads = 64;

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_keyDeleted = PTHREAD_COND_INITIALIZER;
bool g_deleted = false;
pid_t g_ending[kMostThreads]; // the marked threads in their slow end
int g_endingCount = 0;

void Report(const char* line)
{
    const char* path = std::getenv("SLOW_QT_THREAD_ENDS_REPORT");
    if (!path)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line, std::strlen(line));
    ::close(fd);
}

// The names Qt gives the threads it starts: a class's ("QXcbEventQueue",
// "QDBusConnectionManager") or its pool's "Thread (pooled)".
bool NamedByQt(const char* name)
{
    return name[0] == 'Q' || std::strcmp(name, "Thread (pooled)") == 0;
}

// The end of a marked thread's run: the slow part before its destructors,
// cut short by the deletion of Qt's key.
void EndSlowly()
{
    const pid_t self = ::gettid();
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += kSlowEndMs * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    pthread_mutex_lock(&g_lock);
    if (g_endingCount < kMostThreads)
        g_ending[g_endingCount++] = self;
    while (!g_deleted && pthread_cond_timedwait(&g_keyDeleted, &g_lock, &until) == 0) {
    }
    if (!g_deleted) {
        // Ended slowly, before the exit: no longer one of those ending.
        for (int i = 0; i < g_endingCount; ++i) {
            if (g_ending[i] == self) {
                g_ending[i] = g_ending[--g_endingCount];
                break;
            }
        }
    }
    pthread_mutex_unlock(&g_lock);
}

struct SlowEnd {
    bool marked = false;
    ~SlowEnd()
    {
        if (marked)
            EndSlowly();
    }
};
// Its destructor runs as the thread ends, before the thread-specific ones.
thread_local SlowEnd t_end;

} // namespace

extern "C" int prctl(int option, ...)
{
    va_list arguments;
    va_start(arguments, option);
    unsigned long values[4];
    for (unsigned long& value : values)
        value = va_arg(arguments, unsigned long);
    va_end(arguments);
    using Prctl = int (*)(int, ...);
    static const auto real = reinterpret_cast<Prctl>(::dlsym(RTLD_NEXT, "prctl"));
    if (option == PR_SET_NAME && values[0] != 0 && !t_end.marked) {
        const char* name = reinterpret_cast<const char*>(values[0]);
        if (NamedByQt(name)) {
            t_end.marked = true;
            char line[96];
            std::snprintf(line, sizeof line, "slow end: %s\n", name);
            Report(line);
        }
    }
    return real(option, values[0], values[1], values[2], values[3]);
}

extern "C" int pthread_key_delete(pthread_key_t key) noexcept
{
    using Delete = int (*)(pthread_key_t);
    static const auto real = reinterpret_cast<Delete>(::dlsym(RTLD_NEXT, "pthread_key_delete"));
    const int result = real(key);
    Dl_info caller{};
    if (!::dladdr(__builtin_return_address(0), &caller) || !caller.dli_fname ||
        !std::strstr(caller.dli_fname, "libQt6Core"))
        return result;
    pthread_mutex_lock(&g_lock);
    g_deleted = true;
    pthread_cond_broadcast(&g_keyDeleted);
    const int count = g_endingCount;
    pid_t ending[kMostThreads];
    std::memcpy(ending, g_ending, sizeof ending);
    pthread_mutex_unlock(&g_lock);
    // Each thread still ending is gone before the exit goes on.
    for (int i = 0; i < count; ++i) {
        char task[64];
        std::snprintf(task, sizeof task, "/proc/self/task/%d", static_cast<int>(ending[i]));
        struct stat status {};
        for (int n = 0; n < 2000 && ::stat(task, &status) == 0; ++n)
            ::usleep(1000);
    }
    char line[96];
    std::snprintf(line, sizeof line, "Qt's thread data key deleted; still ending: %d\n", count);
    Report(line);
    return result;
}
