/*
 * Builds posix_spawn attributes that reset SIGPIPE to its default action in a started program.
 */
#include "foundation/FChildProcess.h"

#include <csignal>

FChildSpawnAttributes::FChildSpawnAttributes()
{
    if (::posix_spawnattr_init(&m_Attributes) != 0)
        return;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    m_bReady = ::posix_spawnattr_setsigdefault(&m_Attributes, &defaults) == 0 &&
               ::posix_spawnattr_setflags(&m_Attributes, POSIX_SPAWN_SETSIGDEF) == 0;
    // Destroyed here on failure, so the destructor destroys only attributes that are ready.
    if (!m_bReady)
        ::posix_spawnattr_destroy(&m_Attributes);
}

FChildSpawnAttributes::~FChildSpawnAttributes()
{
    if (m_bReady)
        ::posix_spawnattr_destroy(&m_Attributes);
}
