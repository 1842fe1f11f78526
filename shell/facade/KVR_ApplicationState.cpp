/*
 * Gives the base state's fixed answers and a process-wide slot for an installed state, falling
 * back to a static default object while the slot is null.
 */
#include "shell/facade/KVR_ApplicationState.h"

#include "shell/facade/KVR_FileSettings.h"

#include <atomic>

namespace {

KVRApplicationState g_FacadeDefaults;
// Atomic, so a reader sees either the old or the new pointer.
std::atomic<KVRApplicationState*> g_pInstalled{nullptr};

} // namespace

FVersionNumber KVRApplicationState::GetVersion() const
{
    return FVersionNumber{4, 0, 0, 0};
}

double KVRApplicationState::GetProgressInterval() const
{
    return 0.1;
}

FString KVRApplicationState::GetString(int) const
{
    return FString();
}

bool KVRApplicationState::GetWBList(const FString& nativePath, CKVR_Data_FileList<CKVR_WBData>& list)
{
    // A nonzero return from the fill function counts as success.
    return KVR_FillWhiteBalanceList(nativePath.GetText(), &list) != 0;
}

bool KVRApplicationState::GetColorModeList(const FString& nativePath, CKVR_Data_FileList<CKVR_CMData>& list)
{
    return KVR_FillColorModeList(nativePath.GetText(), &list) != 0;
}

void KVRApplicationState::RemoveExif(const FString&) {}

void KVR_SetApplicationState(KVRApplicationState* state)
{
    g_pInstalled.store(state);
}

KVRApplicationState& KVR_GetApplicationState()
{
    KVRApplicationState* installed = g_pInstalled.load();
    return installed ? *installed : g_FacadeDefaults;
}
