/*
 * Writes the latency trace. The trace file is opened at most once per process, by the first
 * FTraceOn that finds the descriptor still at -2. After that, each event is formatted into a stack
 * buffer of kTraceLineBytes and handed to the kernel in a single write, so no lock is taken.
 */
#include "foundation/FTrace.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace ftrace_detail {

std::atomic<int> g_iTraceFile{-2};

int OpenTraceFile()
{
    int file = g_iTraceFile.load(std::memory_order_acquire);
    // Already settled, either -1 (off) or the descriptor, so the environment is read only once.
    if (file != -2)
        return file;
    const char* path = std::getenv("LUMITRA_TRACE");
    int opened = -1;
    // An unset or empty variable leaves -1, which turns the trace off for the rest of the process.
    if (path && *path)
        opened = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Two threads may look at once: the first one's descriptor stays.
    if (!g_iTraceFile.compare_exchange_strong(file, opened, std::memory_order_acq_rel) && opened >= 0)
        ::close(opened);
    return g_iTraceFile.load(std::memory_order_acquire);
}

} // namespace ftrace_detail

double FTraceSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

void FTraceWrite(const char* event, const char* format, ...)
{
    if (!FTraceOn())
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Asked once per thread, since a thread's id does not change while it lives.
    thread_local const long thread = ::syscall(SYS_gettid);
    char line[kTraceLineBytes];
    int length = std::snprintf(line, sizeof line, "%lld.%09ld %ld %s", static_cast<long long>(now.tv_sec), now.tv_nsec,
                               thread, event);
    if (length < 0)
        return;
    const int room = int(sizeof line) - 1; // the newline's place
    if (length < room && format && *format) {
        line[length++] = ' ';
        va_list arguments;
        va_start(arguments, format);
        const int more = std::vsnprintf(line + length, size_t(room - length + 1), format, arguments);
        va_end(arguments);
        if (more > 0)
            length += more;
    }
    // Example with a 40-byte header: the space makes it 41, vsnprintf gets 471 bytes and writes at
    // most 470 characters. A longer text reports more than that, so length passes 511 and is cut
    // back to 511. The newline then lands on the terminating zero, and 512 bytes go out.
    if (length > room)
        length = room; // cut short: the line still ends
    line[length++] = '\n';
    const ssize_t written = ::write(ftrace_detail::g_iTraceFile.load(std::memory_order_relaxed), line, size_t(length));
    (void)written; // a trace that cannot be written is no reason to stop
}
