// The review windows' host in the program: the browser's main frame.

#include "review/frame/ReviewFrameHost.h"

#include "shell/app/OutputDialogs.h"
#include "shell/frame/CMainFrame.h"

namespace {

// Every method looks up the main frame afresh on each call instead of holding it. The host
// therefore works whether or not a main frame exists, and gives a neutral answer whenever
// GetMainFrame yields null.
class MainFrameHost : public IReviewFrameHost {
public:
    CWnd* GetMainWnd() override { return GetMainFrame(); }
    void ReorderReviewFrame(IReviewFrame* frame, int action) override
    {
        if (CMainFrame* main = GetMainFrame())
            main->ReorderReviewFrame(frame, action);
    }
    int GetReviewFrameCount() override
    {
        CMainFrame* main = GetMainFrame();
        return main ? main->GetReviewFrameCount() : 0;
    }
    // Without a main frame both outputs become -1, the no-browser pair the interface documents.
    // Callers must pass non-null index and count pointers.
    void GetImagePosition(const FString& path, int* index, int* count) override
    {
        if (CMainFrame* main = GetMainFrame()) {
            main->GetImagePosition(path, index, count);
        } else {
            *index = -1;
            *count = -1;
        }
    }
    FString GetNextImagePath(const FString& path) override
    {
        CMainFrame* main = GetMainFrame();
        return main ? main->GetNextImagePath(path) : FString();
    }
    FString GetPrevImagePath(const FString& path) override
    {
        CMainFrame* main = GetMainFrame();
        return main ? main->GetPrevImagePath(path) : FString();
    }
    CTLM_ThumbnailData* FindThumbnail(const FString& path) override
    {
        CMainFrame* main = GetMainFrame();
        return main ? main->FindThumbnail(path) : nullptr;
    }
    BOOL IsThumbnailLoading() override
    {
        CMainFrame* main = GetMainFrame();
        return main ? main->IsThumbnailLoading() : FALSE;
    }
    BOOL HasProgressDialog() override
    {
        CMainFrame* main = GetMainFrame();
        return main ? main->HasProgressDialog() : FALSE;
    }
    BOOL GetAllThumbnails(CET_ThumbnailDataManager* list) override
    {
        CMainFrame* main = GetMainFrame();
        return main ? main->GetAllThumbnails(list) : FALSE;
    }
    void ReloadFolder() override
    {
        if (CMainFrame* main = GetMainFrame())
            main->ReloadFolder();
    }
    IReviewFrame* NewReviewFrame() override
    {
        CMainFrame* main = GetMainFrame();
        return main ? main->NewReviewFrame() : nullptr;
    }
    BOOL AskedMark(const FString& path, BOOL current) override
    {
        return Asked(PendingFileStates::kMark, path, current);
    }
    BOOL AskedLock(const FString& path, BOOL current) override
    {
        return Asked(PendingFileStates::kLock, path, current);
    }
    // A function-local CNoOutputDialogs is returned when there is no main frame, so the returned
    // reference always refers to a live object.
    IOutputDialogs& OutputDialogs() override
    {
        static CNoOutputDialogs none;
        CMainFrame* main = GetMainFrame();
        return main ? main->OutputDialogs() : none;
    }

private:
    // Shared by AskedMark and AskedLock. Without a main frame the current state comes back
    // unchanged; otherwise the pending-state table answers.
    static BOOL Asked(PendingFileStates::Kind kind, const FString& path, BOOL current)
    {
        CMainFrame* main = GetMainFrame();
        if (!main)
            return current;
        // current != FALSE maps any nonzero BOOL to true, and the bool result is turned back into
        // exactly TRUE or FALSE.
        return main->PendingStates().AskedOr(kind, path, current != FALSE) ? TRUE : FALSE;
    }
};

} // namespace

// One static host serves the whole program; it has no state of its own, so every review window can
// share it.
IReviewFrameHost& MainFrameReviewHost()
{
    static MainFrameHost host;
    return host;
}
