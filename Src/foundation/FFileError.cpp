#include "foundation/FFileError.h"

#include <atomic>
#include <cstring>

namespace {

thread_local int t_LastError = 0;
std::atomic<int> g_WriteFault{0};

} // namespace

void NoteFileError(int error)
{
    if (error != 0)
        t_LastError = error;
}

int LastFileError()
{
    return t_LastError;
}

void ClearFileError()
{
    t_LastError = 0;
}

std::string FileErrorText(int error)
{
    char buffer[256] = {};
    // The GNU form returns the text, which need not be in the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

void SetFileWriteFault(int error)
{
    g_WriteFault.store(error, std::memory_order_relaxed);
}

int FileWriteFault()
{
    return g_WriteFault.load(std::memory_order_relaxed);
}
