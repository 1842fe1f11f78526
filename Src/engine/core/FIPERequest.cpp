/*
 * Implements the handler's side of a request record: claiming or resuming the resume block,
 * accepting the record and ending it. Finish and Fail both end through priPublishStatus, which
 * clears the engine's running flag before storing the final status.
 */
#include "engine/core/FIPERequest.h"

#include "foundation/FWideText.h"

bool FIPEResumeState::ResumeOrRestart(uint32_t tag, int lastWordUsed)
{
    if (m_aWords[kWordTag] == tag)
        return true;
    m_aWords[kWordTag] = tag;
    // Only words 1 to lastWordUsed are cleared, and never past the array; for example,
    // lastWordUsed 4 clears words 1 to 4 and keeps words 5 to 9.
    for (int i = kWordStep; i <= lastWordUsed && i < kWordCount; ++i)
        m_aWords[i] = 0;
    return false;
}

void FIPERequest::Finish(int32_t status)
{
    m_iErrorCode = kIPErrorNone;
    m_sErrorText.Empty();
    priPublishStatus(status);
}

void FIPERequest::Fail(int32_t errorCode, const char* text)
{
    Fail(errorCode, WideFromSystemText(text));
}

void FIPERequest::Fail(int32_t errorCode, const FString& text)
{
    m_iErrorCode = errorCode;
    m_sErrorText = text;
    priPublishStatus(kIPStatusError);
}

void FIPERequest::priAccept(std::atomic<bool>* handlerRunning)
{
    m_pHandlerRunning = handlerRunning;
    m_iErrorCode = kIPErrorNone;
    m_bOutputsSpoiled = false;
    m_dProgress.store(0.0, std::memory_order_release);
    m_iStatus.store(kIPStatusPending, std::memory_order_release);
}

void FIPERequest::priPublishStatus(int32_t status)
{
    // The engine learns that the handler is done before the owner can see the
    // final status and delete the record.
    if (std::atomic<bool>* running = m_pHandlerRunning) {
        // Cleared first, so a second publish leaves the engine's flag alone.
        m_pHandlerRunning = nullptr;
        running->store(false, std::memory_order_release);
    }
    // Stored last, with release, so the caller's acquire load sees every earlier write.
    m_iStatus.store(status, std::memory_order_release);
}
