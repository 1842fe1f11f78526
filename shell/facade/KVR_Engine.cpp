#include "shell/facade/KVR_Engine.h"

#include "engine/core/GlobalLUTs.h"
#include "foundation/FException.h"
#include "managers/FIPManagerPool.h"

void KVR_StartManagerPool()
{
    SetIPManagerPoolSize(kDefaultIPManagerPoolSize);
}

void KVR_StopManagerPool()
{
    SetIPManagerPoolSize(0);
}

const FLUT16* KVR_GetCubeRootTable()
{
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
