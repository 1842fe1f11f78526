#pragma once
// The library's files beside the user's (encoded movies, saved frames) go
// through the program's one temporary-file writer: the target keeps its old
// bytes until the whole new file is put in place, and a failed, cancelled or
// killed write leaves nothing. These turn the writer's exceptions into the
// system's reasons (errno values) that the library reports.

#include "foundation/FTemporaryOutputFile.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tkrmovie {

// The temporary file beside the target (a native path, UTF-8); null, with the
// reason in `error`, when it cannot be made.
std::unique_ptr<FTemporaryOutputFile> CreateOutputFile(const std::string& target, int& error);

// Flushes the finished file to the disk and puts it in place; false, with
// the reason in `error`, when either fails (the file then goes with its
// writer).
bool CommitOutputFile(FTemporaryOutputFile& file, int& error);

// Writes all bytes, retrying interrupted and short writes.
bool WriteAll(int descriptor, const void* data, size_t size);

} // namespace tkrmovie
