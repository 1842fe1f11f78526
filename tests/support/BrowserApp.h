#pragma once
// The program's application object in the test's own process, so that a test
// reaches its main frame, its browser and the window layer's composite of
// them; the frame is closed before the application ends, as the user closes it.

#include "app/CLumitraBrowserApp.h"
#include "platform/testing/Headless.h"

namespace testsupport {

class BrowserApp : public CLumitraBrowserApp {
public:
    CMainFrame* Frame() { return static_cast<CMainFrame*>(m_pMainWnd); }
    IThumbPane* Pane() { return Frame() ? Frame()->GetThumbPane() : nullptr; }
    void CloseFrame()
    {
        CMainFrame* frame = Frame();
        if (!frame)
            return;
        if (IThumbPane* pane = frame->GetThumbPane())
            pane->StopLoader(); // no thumbnail worker outlives the frame it reports to
        m_pMainWnd = nullptr;
        frame->DestroyWindow();
        platform::testing::Pump();
    }
};

} // namespace testsupport
