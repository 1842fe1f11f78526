#pragma once
// The latency trace: with LUMITRA_TRACE=<file> in the environment, the
// program appends one line per event to the file:
//
//   <seconds> <thread> <event> [<key>=<value> ...]
//
// <seconds> is the monotonic clock (CLOCK_MONOTONIC) with nanoseconds,
// <thread> the kernel's thread id. Each line goes to the file in one append
// (O_APPEND, a single write), so threads never wait for one another and lines
// never mix; a line is at most kTraceLineBytes long.
//
// Off (the variable unset or empty, or the file not writable), an event costs
// one load and one well-predicted branch: callers test FTraceOn() before they
// compute anything for the line (FTRACE does so).
#include <atomic>

inline constexpr int kTraceLineBytes = 512;

namespace ftrace_detail {
// -2: not yet looked at; -1: off; otherwise the file's descriptor.
extern std::atomic<int> g_iTraceFile;
int OpenTraceFile();
} // namespace ftrace_detail

inline bool FTraceOn()
{
    const int file = ftrace_detail::g_iTraceFile.load(std::memory_order_relaxed);
    if (file == -1) [[likely]]
        return false;
    return file >= 0 || ftrace_detail::OpenTraceFile() >= 0;
}

// Writes one line: the time, the thread, the event's name and the text that
// the format makes of the arguments (printf). Does nothing when the trace is off.
void FTraceWrite(const char* event, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The monotonic clock in seconds, as the trace writes it.
double FTraceSeconds();

#define FTRACE(event, ...)                   \
    do {                                     \
        if (FTraceOn())                      \
            FTraceWrite(event, __VA_ARGS__); \
    } while (0)
