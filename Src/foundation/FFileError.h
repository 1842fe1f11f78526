#pragma once
// The system's reason for the last file operation that failed on this
// thread (errno), so that a failure far down a writer can still be told to
// the user with its cause ("No space left on device") after the writer has
// turned it into a plain "could not be written".

#include <string>

// Records the error of a failed open, write, flush or rename (0 is ignored).
void NoteFileError(int error);
// The last recorded error of this thread; 0 when none since the last clear.
int LastFileError();
void ClearFileError();
// The system's text of an error ("No space left on device").
std::string FileErrorText(int error);

// A fault put in for tests: while not 0, every write of a file's bytes fails
// with this error, on every thread, as a full disk (ENOSPC) would make it.
void SetFileWriteFault(int error);
int FileWriteFault();
