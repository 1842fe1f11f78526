// The application object, the GUI thread's loop and the end of the session.

#include "platform/core/Core.h"
#include "platform/core/UiServices.h"

#include <algorithm>
#include <vector>

using namespace platform::core;

namespace {
CWinApp* g_app = nullptr;
// The GUI thread's alone.
int g_closeSteps = 0;
} // namespace

CWinApp::CWinApp(LPCWSTR appName)
{
    if (appName)
        m_pszAppName = appName;
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    m_bEnding = false;
    m_bEndBegun = false;
    return TRUE;
}

int CWinApp::Run()
{
    RunLoop([] { return false; });
    int code = 0;
    QuitPending(&code);
    ClearQuit();
    m_exitCode = code;
    const CloseStep step;
    return ExitInstance();
}

void CWinApp::BeginEnd()
{
    if (m_bEnding)
        return;
    m_bEnding = true;
    OnEnding();
    m_bEndBegun = true;
}

void CWinApp::OnEnding() {}

void CWinApp::OnEndAtOnce() {}

CWinApp* AfxGetApp()
{
    return g_app;
}
CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

namespace platform::core {

bool ContinueEndingSession()
{
    static std::vector<HWND> cancelled;
    static HWND askedToClose = nullptr;
    if (CWinApp* app = AfxGetApp())
        app->BeginEnd();
    // The session's end closes the main window it found: once that is gone,
    // the end is complete (a main window made since is not its to close).
    if (askedToClose && !IsLiveWindow(askedToClose)) {
        askedToClose = nullptr;
        cancelled.clear();
        PostQuitMessage(0);
        return false;
    }
    if (const HWND dialog = InnermostModalDialog()) {
        if (std::find(cancelled.begin(), cancelled.end(), dialog) == cancelled.end()) {
            cancelled.push_back(dialog);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        return true;
    }
    CWnd* main = AfxGetMainWnd();
    const HWND window = main ? main->m_hWnd : nullptr;
    if (!window || !IsLiveWindow(window)) {
        cancelled.clear();
        PostQuitMessage(0);
        return false;
    }
    if (askedToClose != window) {
        askedToClose = window;
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return true;
}

void EndWithoutWindowSystem()
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    app->BeginEnd();
    // Through each window's object, as DoModal ends a dialog, so that what a
    // dialog did it undoes and what it started it stops.
    const auto destroy = [](HWND window) {
        if (!IsLiveWindow(window))
            return;
        if (CWnd* object = CWnd::FromHandlePermanent(window))
            object->DestroyWindow();
        else
            DestroyWindow(window);
    };
    const std::vector<ModalRun> runs = ModalRunsNow();
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (!run->common)
            destroy(run->window);
    }
    if (CWnd* main = app->m_pMainWnd)
        destroy(main->m_hWnd);
    DestroyAllWindows();
    app->ExitInstance();
}

CloseStep::CloseStep()
{
    ++g_closeSteps;
}

CloseStep::~CloseStep()
{
    --g_closeSteps;
}

bool CloseStepUnderWay()
{
    return g_closeSteps > 0;
}

} // namespace platform::core
