/*
 * DoModal asks the installed collector, or else the main window alone, for the top windows. It
 * disables those that are enabled and records their handles before running the modal loop.
 * DestroyWindow enables the recorded handles again and empties the list. OnCtlColor gives the
 * dialog background a grey brush.
 */
#include "toolkit/controls/CDialogBase.h"

namespace {
// One collector for the whole program; null means only the main window is disabled.
ITopWindowCollector* g_collector = nullptr;
}

void SetTopWindowCollector(ITopWindowCollector* collector)
{
    g_collector = collector;
}

BEGIN_MESSAGE_MAP(CDialogBase, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDialogBase::CDialogBase(UINT templateId, CWnd* parent) : CDialog(templateId, parent)
{
    m_backgroundBrush.CreateSolidBrush(RGB(89, 89, 89));
}

CDialogBase::~CDialogBase() = default;

INT_PTR CDialogBase::DoModal()
{
    // Cleared so that running the same object a second time starts from nothing.
    m_disabledWindows.clear();
    if (CWnd* main = AfxGetMainWnd()) {
        std::vector<CWnd*> windows;
        if (g_collector) {
            g_collector->CollectTopWindows(windows);
        } else {
            windows.push_back(main);
        }
        // Windows already disabled (behind another dialog) are left to whoever disabled them.
        for (CWnd* wnd : windows) {
            // Skips null entries, handles that are no longer windows, and windows that are already
            // disabled.
            if (wnd && IsWindow(wnd->m_hWnd) && wnd->IsWindowEnabled()) {
                wnd->EnableWindow(FALSE);
                m_disabledWindows.push_back(wnd->m_hWnd);
            }
        }
    }
    return CDialog::DoModal();
}

BOOL CDialogBase::DestroyWindow()
{
    // Handles are checked, since a window may have been destroyed during the run.
    for (HWND window : m_disabledWindows) {
        if (IsWindow(window))
            ::EnableWindow(window, TRUE);
    }
    m_disabledWindows.clear();
    // The list is emptied before the base destroys the window, so a repeated call enables nothing
    // twice.
    return CDialog::DestroyWindow();
}

HBRUSH CDialogBase::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
{
    if (kind == CTLCOLOR_DLG)
        return m_backgroundBrush;
    return CDialog::OnCtlColor(dc, wnd, kind);
}
