#pragma once
// While it lives, the facade reports a development's progress at every change
// instead of after a tenth of a second, so a test can cancel from the first
// report however fast the machine develops. The state installed before it
// comes back when it goes.

#include "shell/facade/KVR_ApplicationState.h"

namespace testsupport {

class ProgressAtEveryStep : public KVRApplicationState {
public:
    ProgressAtEveryStep() : m_Previous(KVR_GetApplicationState()) { KVR_SetApplicationState(this); }
    ~ProgressAtEveryStep() override { KVR_SetApplicationState(&m_Previous); }
    ProgressAtEveryStep(const ProgressAtEveryStep&) = delete;
    ProgressAtEveryStep& operator=(const ProgressAtEveryStep&) = delete;

    FVersionNumber GetVersion() const override { return m_Previous.GetVersion(); }
    FString GetString(int textId) const override { return m_Previous.GetString(textId); }
    bool GetWBList(const FString& nativePath, CKVR_Data_FileList<CKVR_WBData>& list) override
    {
        return m_Previous.GetWBList(nativePath, list);
    }
    bool GetColorModeList(const FString& nativePath, CKVR_Data_FileList<CKVR_CMData>& list) override
    {
        return m_Previous.GetColorModeList(nativePath, list);
    }
    void RemoveExif(const FString& nativePath) override { m_Previous.RemoveExif(nativePath); }
    double GetProgressInterval() const override { return -1.0; }

private:
    KVRApplicationState& m_Previous;
};

} // namespace testsupport
