#pragma once
// Programs this one starts. The program ignores SIGPIPE, so a write into a
// connection its peer has closed (the X server's, as the session ends) fails
// instead of ending the process before its settings are written. An ignored
// signal stays ignored across exec: a program started from here gets the
// default action back, and ends as usual when it writes into a closed pipe.

#include <spawn.h>

// posix_spawn's attributes for a program started from here.
class FChildSpawnAttributes {
public:
    FChildSpawnAttributes();
    ~FChildSpawnAttributes();
    FChildSpawnAttributes(const FChildSpawnAttributes&) = delete;
    FChildSpawnAttributes& operator=(const FChildSpawnAttributes&) = delete;

    // Null when they could not be made: the child then inherits the signals'
    // actions as they are, which starts it all the same.
    const posix_spawnattr_t* Get() const { return m_bReady ? &m_Attributes : nullptr; }

private:
    posix_spawnattr_t m_Attributes;
    bool m_bReady = false;
};
