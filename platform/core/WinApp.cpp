// The application object, the GUI thread's loop and the end of the session.

#include "platform/core/Core.h"
#include "platform/core/UiServices.h"

#include <algorithm>
#include <vector>

using namespace platform::core;

namespace {
CWinApp* g_app = nullptr;
}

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
    return TRUE;
}

int CWinApp::Run()
{
    RunLoop([] { return false; });
    int code = 0;
    QuitPending(&code);
    ClearQuit();
    m_exitCode = code;
    return ExitInstance();
}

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

} // namespace platform::core
