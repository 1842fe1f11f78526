/*
 * Forwards the engine's worker, cancellation and table requests to the manager pool, the
 * development stop and the global tables.
 */
#include "shell/facade/KVR_Engine.h"

#include "engine/core/GlobalLUTs.h"
#include "foundation/FException.h"
#include "managers/DevelopmentStop.h"
#include "managers/FIPManagerPool.h"

void KVR_StartManagerPool()
{
    // Lifts an earlier KVR_StopDevelopments before the workers return.
    AllowDevelopments();
    SetIPManagerPoolSize(kDefaultIPManagerPoolSize);
}

void KVR_StopManagerPool()
{
    SetIPManagerPoolSize(0);
}

void KVR_StopDevelopments()
{
    StopEveryDevelopment();
}

const FLUT16* KVR_GetCubeRootTable()
{
    // An FException from the getter is returned as null.
    try {
        return &GetCubeRootLUT();
    } catch (const FException&) {
        return nullptr;
    }
}

const FLUT16* KVR_GetInverseCubeRootTable()
{
    try {
        return &GetInverseCubeRootLUT();
    } catch (const FException&) {
        return nullptr;
    }
}
