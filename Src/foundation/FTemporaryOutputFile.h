#pragma once
// A file written beside its final name and put in place only once it is
// complete: the one way the program writes a file into a user's folder
// (saved pictures, turned and copied files, settings written into files,
// presets, the settings file, documents printed into a PDF file, encoded
// movies and the movie library's pictures). Readers see either the old file
// or the whole new one, and a write that fails, is cancelled or whose process
// dies leaves nothing behind.
//
// Where the file system allows it the file has no name at all until it is
// complete (an unnamed file of the folder, linked into place at the end), so
// even a process killed mid-write leaves nothing. Elsewhere it is hidden
// under a name that tells its owner (".<name>.<process>-<boot>-<random>.part");
// such a file whose owner is gone is removed when the program next writes
// into that folder (RemoveStaleTemporaries). Either way the file is created
// empty and exclusively, so no other file is ever overwritten through it. An
// existing file of the final name gives its permissions to the new one; a
// locked (read-only) file is never replaced.
//
// The writer stands on POSIX and the foundation's text and path units alone,
// so the window layer and the movie library build it into themselves (the
// foundation's hidden copy); only the constructor from a URL needs the
// storage classes and is the core's (FTemporaryOutputFileURL.cpp).
#include "foundation/FString.h"

#include <sys/types.h>

#include <string>

class FTemporaryOutputFile {
public:
    // Creates the temporary file beside the final one. Throws
    // FExceptionFileOpen, naming the file and the cause, when the URL names
    // no native path, a folder or a locked file, or when the folder cannot
    // hold a new file.
    explicit FTemporaryOutputFile(const FString& finalURL);
    // The same for a native path, for writers that need no storage classes
    // (GetURL is then empty).
    struct NativePath {};
    FTemporaryOutputFile(const FString& finalPath, NativePath);
    // Removes the temporary file unless it was committed.
    ~FTemporaryOutputFile();
    FTemporaryOutputFile(const FTemporaryOutputFile&) = delete;
    FTemporaryOutputFile& operator=(const FTemporaryOutputFile&) = delete;

    // Where the writer writes (through the storage layer, opened anew); set
    // by the constructor from a URL.
    const FString& GetURL() const { return m_sTemporaryURL; }
    // The same as a native path (bytes) for writers that open the file anew
    // themselves: the hidden name, or the unnamed file's /proc/self/fd entry.
    const std::string& GetPath() const { return m_sWritePath; }
    // The open file, for writers that write its bytes themselves.
    int GetDescriptor() const { return m_iFile; }
    // Puts the finished file in place of the final one. Throws
    // FExceptionFileWrite when the writer gave the file up (Abandon, or it
    // removed it as unfinished), the final name was locked meanwhile, or it
    // cannot be put in place.
    void Commit();
    bool IsCommitted() const { return m_bCommitted; }

    // A writer that cannot finish the file of the native path (GetPath)
    // gives it up: it is never put in place. False when no live temporary
    // file has the path.
    static bool Abandon(const std::string& path);
    // Removes the hidden temporaries in the folder (native bytes) whose
    // process is gone: those of this program's naming whose process id is
    // not running, or that were written before the machine last started, and
    // whose owner's lock no one holds. Files of any other name are never
    // touched. Returns how many went.
    static int RemoveStaleTemporaries(const std::string& folder);
    // For tests: named temporaries even where unnamed files are possible, as
    // on a file system without them. Reaches the copy of the caller's
    // library only (the shared libraries hold their own).
    static void SetNamedOnly(bool namedOnly);

private:
    // `shown` names the file in messages (its URL or path, UTF-8).
    void Open(const std::string& shown, const FString& nativePath);
    bool OpenUnnamed(const std::string& shown, const std::string& folder, mode_t mode);
    void OpenNamed(const std::string& shown, const std::string& folder, const std::string& name, mode_t mode);
    void LinkIntoPlace();
    [[noreturn]] static void RefuseOpen(const std::string& shown, int error, const char* why);

    std::string m_sFinalPath;     // native bytes
    std::string m_sFolder;        // native bytes
    std::string m_sFinalName;     // native bytes
    std::string m_sTemporaryPath; // native bytes; empty for an unnamed file
    std::string m_sWritePath;     // native bytes: the hidden name or the descriptor's entry
    FString m_sTemporaryURL;
    int m_iFile = -1;
    bool m_bCommitted = false;
    bool m_bAbandoned = false;
};
