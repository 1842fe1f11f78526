// Printer DCs and their documents: each printer DC holds a device that
// answers its capabilities and runs the document's state (no document, a
// document, a page); drawing reaches the document only inside a page. The
// printer choices PrintDlgW hands out and the application's printer live
// here too.

#include "platform/core/Printers.h"

#include "platform/afx/AfxCommonDialogs.h"
#include "platform/core/CommonDialogs.h"
#include "platform/core/Handles.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform::core {
namespace {

// Guards g_system and g_substitute; every lookup below takes it, so a printer set on one thread is
// seen whole by another.
std::mutex g_printersMutex;
IPrinterSystem* g_system = nullptr;
std::shared_ptr<IPrinter> g_substitute;

// A target that draws on the device's document while it holds the device's
// lock, so the document cannot end under a drawing.
class PageTarget : public IDrawTarget {
public:
    PageTarget(std::unique_lock<std::mutex> lock, IDrawTarget& page) : m_lock(std::move(lock)), m_page(page) {}
    SIZE Size() const override { return m_page.Size(); }
    void FillRect(const RECT& rect, COLORREF colour, const Clip& clip) override { m_page.FillRect(rect, colour, clip); }
    void Line(POINT from, POINT to, const PenInfo& pen, const Clip& clip) override { m_page.Line(from, to, pen, clip); }
    void DrawPixels(const RECT& dest, const PixelView& source, const RECT& srcRect, bool blend,
                    const Clip& clip) override
    {
        m_page.DrawPixels(dest, source, srcRect, blend, clip);
    }
    bool ReadPixels(const RECT&, PixelImage&) override { return false; } // paper cannot be read back
    void DrawText(POINT origin, std::u16string_view text, const LOGFONTW& font, COLORREF colour,
                  const Clip& clip) override
    {
        m_page.DrawText(origin, text, font, colour, clip);
    }

private:
    // Held for the target's whole life. StartPage, EndPage, EndDoc and AbortDoc take the same
    // mutex, so they wait until the target is destroyed, and a thread must drop its target before
    // ending the page on the same DC.
    std::unique_lock<std::mutex> m_lock;
    IDrawTarget& m_page;
};

class PrinterDevice : public IDevice {
public:
    // m_caps is computed from m_printer in the initializer list, which works only because
    // m_printer is declared before m_caps; reordering the fields would use m_printer before it is
    // initialized.
    PrinterDevice(std::shared_ptr<IPrinter> printer, const DEVMODEW& mode)
        : m_printer(std::move(printer)), m_mode(mode), m_caps(Oriented(m_printer->Caps(mode), mode))
    {
    }
    ~PrinterDevice() override
    {
        if (m_document)
            m_document->Abort(); // a DC deleted in the middle of a document leaves nothing
    }

    // The figures come from the caps oriented at creation, so a landscape mode reports the turned
    // page; width and height are the printable area, the physical sizes the paper.
    DeviceCaps Caps() const override
    {
        DeviceCaps caps;
        caps.width = m_caps.printable.cx;
        caps.height = m_caps.printable.cy;
        caps.dpiX = m_caps.dpiX;
        caps.dpiY = m_caps.dpiY;
        caps.physicalWidth = m_caps.paper.cx;
        caps.physicalHeight = m_caps.paper.cy;
        caps.offsetX = m_caps.offset.x;
        caps.offsetY = m_caps.offset.y;
        caps.bitsPerPixel = 24;
        caps.printer = true;
        return caps;
    }

    std::unique_ptr<IDrawTarget> OpenTarget() override
    {
        std::unique_lock lock(m_mutex);
        if (m_state != State::Page)
            return nullptr; // outside a page drawing goes nowhere
        IDrawTarget& page = *m_document;
        // The lock moves into the target, so the mutex stays held after this returns.
        return std::make_unique<PageTarget>(std::move(lock), page);
    }

    // Succeeds only from Idle and only while the printer is available; a null name or output reads
    // as empty, and an empty output means the printer's own destination.
    int StartDoc(const DOCINFOW& info)
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Idle || !m_printer->Available())
            return SP_ERROR;
        const std::u16string_view title = info.lpszDocName ? info.lpszDocName : u"";
        const std::u16string_view output = info.lpszOutput ? info.lpszOutput : u"";
        m_document = m_printer->StartDocument(m_mode, title, output);
        if (!m_document)
            return SP_ERROR;
        m_state = State::Document;
        // Shared by every printer DC in the process, so each successful StartDoc returns the next
        // positive job number, starting at 1.
        static std::atomic<int> jobs{0};
        return ++jobs;
    }

    int StartPage()
    {
        std::lock_guard lock(m_mutex);
        // The state moves to Page only when the document accepts the new page.
        if (m_state != State::Document || !m_document->StartPage())
            return SP_ERROR;
        m_state = State::Page;
        return 1;
    }

    int EndPage()
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Page)
            return SP_ERROR;
        // The state returns to Document before the document's EndPage runs, so even a failed
        // EndPage leaves the DC ready for another StartPage or EndDoc.
        m_state = State::Document;
        return m_document->EndPage() ? 1 : SP_ERROR;
    }

    int EndDoc()
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Idle)
            return SP_ERROR;
        // An open page is ended first; if that or Finish fails, the document is aborted, and
        // either way the DC drops the document and goes back to Idle.
        bool ok = m_state == State::Document || m_document->EndPage();
        ok = ok && m_document->Finish();
        if (!ok)
            m_document->Abort();
        m_document.reset();
        m_state = State::Idle;
        return ok ? 1 : SP_ERROR;
    }

    int AbortDoc()
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Idle)
            return SP_ERROR;
        m_document->Abort();
        m_document.reset();
        m_state = State::Idle;
        return 1;
    }

private:
    enum class State { Idle, Document, Page };

    std::mutex m_mutex;
    std::shared_ptr<IPrinter> m_printer;
    DEVMODEW m_mode;
    const PrinterCaps m_caps;
    State m_state = State::Idle;
    std::unique_ptr<IPagedDocument> m_document;
};

// keep holds the device, so the returned pointer stays valid while keep lives; the cast gives null
// for a DC whose device is not a printer.
PrinterDevice* PrinterOf(HDC dc, std::shared_ptr<IDevice>& keep)
{
    keep = DeviceOf(dc);
    return dynamic_cast<PrinterDevice*>(keep.get());
}

template <class F>
int OnPrinter(HDC dc, F&& f)
{
    std::shared_ptr<IDevice> keep;
    PrinterDevice* printer = PrinterOf(dc, keep);
    // On a DC that is not a printer DC every printing call returns SP_ERROR.
    return printer ? f(*printer) : SP_ERROR;
}

// ---- Printer choices (PRINTDLGW's hDevMode and hDevNames) -----------------------------

struct PrinterChoice {
    std::u16string printer;
    DEVMODEW mode;
};

std::mutex g_choicesMutex;
// Created once and never deleted; every use below holds g_choicesMutex.
HandleTable<PrinterChoice>& Choices()
{
    static auto* table = new HandleTable<PrinterChoice>;
    return *table;
}
std::uintptr_t Key(HANDLE h)
{
    return reinterpret_cast<std::uintptr_t>(h);
}

// The choice copies the printer's name and default mode, with the name also written into the mode;
// the one handle is used as both hDevMode and hDevNames.
HANDLE NewChoice(const IPrinter& printer)
{
    auto choice = std::make_unique<PrinterChoice>();
    choice->printer = printer.Name();
    choice->mode = printer.Defaults();
    SetDeviceName(choice->mode, choice->printer);
    std::lock_guard lock(g_choicesMutex);
    return reinterpret_cast<HANDLE>(Choices().Add(std::move(choice)));
}

// Copies the choice out under the lock, so the caller keeps a value that a later FreePrinterChoice
// cannot take away; false for an unknown handle.
bool ReadChoice(HANDLE handle, PrinterChoice& out)
{
    std::lock_guard lock(g_choicesMutex);
    PrinterChoice* choice = Choices().Get(Key(handle));
    if (!choice)
        return false;
    out = *choice;
    return true;
}

// Goes through CreateDCW with the stored name and mode, so a printer no longer found gives a null
// DC.
HDC DcOfChoice(HANDLE handle)
{
    PrinterChoice choice;
    if (!ReadChoice(handle, choice))
        return nullptr;
    return CreateDCW(nullptr, choice.printer.c_str(), nullptr, &choice.mode);
}

std::shared_ptr<IPrinter> DefaultPrinter()
{
    std::lock_guard lock(g_printersMutex);
    if (g_substitute)
        return g_substitute;
    return g_system ? g_system->DefaultPrinter() : nullptr;
}

} // namespace

void SetPrinterSystem(IPrinterSystem* system)
{
    std::lock_guard lock(g_printersMutex);
    g_system = system;
}

void SetSubstitutePrinter(std::shared_ptr<IPrinter> printer)
{
    std::lock_guard lock(g_printersMutex);
    g_substitute = std::move(printer);
}

std::shared_ptr<IPrinter> FindPrinter(std::u16string_view name)
{
    std::lock_guard lock(g_printersMutex);
    if (g_substitute && g_substitute->Name() == name)
        return g_substitute;
    // An empty name matches only a substitute with an empty name; the system is not asked.
    return g_system && !name.empty() ? g_system->FindPrinter(name) : nullptr;
}

std::vector<std::u16string> OfferedPrinterNames()
{
    std::lock_guard lock(g_printersMutex);
    std::vector<std::u16string> names;
    if (g_substitute)
        names.push_back(g_substitute->Name());
    if (g_system) {
        for (std::u16string& name : g_system->PrinterNames()) {
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        }
    }
    return names;
}

HDC CreatePrinterDc(std::shared_ptr<IPrinter> printer, const DEVMODEW& mode)
{
    // A null printer or one no longer available gives a null DC; otherwise the device shares
    // ownership of the printer.
    if (!printer || !printer->Available())
        return nullptr;
    return CreateDeviceDC(std::make_shared<PrinterDevice>(std::move(printer), mode));
}

void SetDeviceName(DEVMODEW& mode, std::u16string_view name)
{
    // The name is cut to CCHDEVICENAME - 1 characters and the rest zero-filled, so the field
    // always ends in a terminator; with CCHDEVICENAME at 32, a 40-character name keeps its first
    // 31.
    const std::size_t n = std::min<std::size_t>(name.size(), CCHDEVICENAME - 1);
    std::copy_n(name.data(), n, mode.dmDeviceName);
    std::fill(mode.dmDeviceName + n, mode.dmDeviceName + CCHDEVICENAME, u'\0');
}

PrinterCaps Oriented(const PrinterCaps& portrait, const DEVMODEW& mode)
{
    if (mode.dmOrientation != DMORIENT_LANDSCAPE)
        return portrait;
    // Landscape swaps each x with its y: the Letter caps below, paper 5100 by 6600 and printable
    // 4950 by 6450, become paper 6600 by 5100 and printable 6450 by 4950.
    PrinterCaps c;
    c.dpiX = portrait.dpiY;
    c.dpiY = portrait.dpiX;
    c.paper = {portrait.paper.cy, portrait.paper.cx};
    c.offset = {portrait.offset.y, portrait.offset.x};
    c.printable = {portrait.printable.cy, portrait.printable.cx};
    return c;
}

} // namespace platform::core

using namespace platform::core;

namespace platform {

PrinterCaps LetterAt600Dpi()
{
    PrinterCaps caps;
    // Letter is 8.5 by 11 inches, 5100 by 6600 dots at 600 dpi; the printable area is the paper
    // less the 75-dot offset on each side: 5100 − 150 = 4950, 6600 − 150 = 6450.
    caps.dpiX = caps.dpiY = 600;
    caps.paper = {5100, 6600};
    caps.offset = {75, 75};
    caps.printable = {4950, 6450};
    return caps;
}

} // namespace platform

// ---- The window system's printing calls ----------------------------------------------

HDC CreateDCW(LPCWSTR, LPCWSTR device, LPCWSTR, const DEVMODEW* devMode)
{
    // Only the device name is used; a null device looks up the empty name.
    std::shared_ptr<IPrinter> printer = FindPrinter(device ? device : u"");
    if (!printer)
        return nullptr;
    DEVMODEW mode = devMode ? *devMode : printer->Defaults();
    return CreatePrinterDc(std::move(printer), mode);
}

int StartDocW(HDC dc, const DOCINFOW* info)
{
    if (!info)
        return SP_ERROR;
    return OnPrinter(dc, [&](PrinterDevice& p) { return p.StartDoc(*info); });
}
int StartPage(HDC dc)
{
    return OnPrinter(dc, [](PrinterDevice& p) { return p.StartPage(); });
}
int EndPage(HDC dc)
{
    return OnPrinter(dc, [](PrinterDevice& p) { return p.EndPage(); });
}
int EndDoc(HDC dc)
{
    return OnPrinter(dc, [](PrinterDevice& p) { return p.EndDoc(); });
}
int AbortDoc(HDC dc)
{
    return OnPrinter(dc, [](PrinterDevice& p) { return p.AbortDoc(); });
}

BOOL PrintDlgW(LPPRINTDLGW pd)
{
    if (!pd)
        return FALSE;
    // Without a dialog: the default printer, if available, gets a fresh choice whose one handle
    // fills both hDevMode and hDevNames.
    if (pd->Flags & PD_RETURNDEFAULT) {
        if (pd->hDevMode || pd->hDevNames)
            return FALSE; // the original refuses to overwrite a choice
        std::shared_ptr<IPrinter> printer = DefaultPrinter();
        if (!printer || !printer->Available())
            return FALSE;
        pd->hDevMode = pd->hDevNames = NewChoice(*printer);
    } else {
        PrintSetupRequest request;
        request.owner = pd->hwndOwner;
        request.flags = pd->Flags;
        PrinterChoice current;
        // The dialog starts from the caller's current choice, else from the default printer's name
        // and settings, else from an empty request.
        if (ReadChoice(pd->hDevMode, current)) {
            request.printer = current.printer;
            request.mode = current.mode;
        } else if (std::shared_ptr<IPrinter> printer = DefaultPrinter()) {
            request.printer = printer->Name();
            request.mode = printer->Defaults();
        }
        request.printers = OfferedPrinterNames();
        // A cancelled dialog, or a chosen name that no longer finds a printer, fails and leaves
        // pd's handles as they were.
        if (!AskDialogDriver(&IDialogDriver::PrintSetup, request) || !FindPrinter(request.printer))
            return FALSE;
        SetDeviceName(request.mode, request.printer);
        std::lock_guard lock(g_choicesMutex);
        // An existing choice is overwritten in place, so every holder of that handle, such as the
        // application's printer, sees the new one; otherwise a new handle is stored in pd.
        if (PrinterChoice* choice = Choices().Get(Key(pd->hDevMode))) {
            *choice = {request.printer, request.mode};
        } else {
            pd->hDevMode = pd->hDevNames = reinterpret_cast<HANDLE>(
                Choices().Add(std::make_unique<PrinterChoice>(PrinterChoice{request.printer, request.mode})));
        }
    }
    // nCopies follows the chosen mode but is at least 1: a dmCopies of 0 gives 1.
    if (LPDEVMODEW mode = GetPrinterDevMode(pd->hDevMode))
        pd->nCopies = static_cast<WORD>(std::max<short>(mode->dmCopies, 1));
    if (pd->Flags & PD_RETURNDC)
        pd->hDC = DcOfChoice(pd->hDevMode);
    return TRUE;
}

LPDEVMODEW GetPrinterDevMode(HANDLE handle)
{
    // The pointer is into the stored choice, so changes made through it reach later readers of the
    // same handle; an unknown handle gives null.
    std::lock_guard lock(g_choicesMutex);
    PrinterChoice* choice = Choices().Get(Key(handle));
    return choice ? &choice->mode : nullptr;
}

LPCWSTR GetPrinterName(HANDLE handle)
{
    std::lock_guard lock(g_choicesMutex);
    PrinterChoice* choice = Choices().Get(Key(handle));
    return choice ? choice->printer.c_str() : u"";
}

// FALSE when the handle is not in the table, so freeing the same handle twice fails the second
// time.
BOOL FreePrinterChoice(HANDLE handle)
{
    std::lock_guard lock(g_choicesMutex);
    return Choices().Remove(Key(handle)) ? TRUE : FALSE;
}

// ---- The framework's side: the application's printer, the print dialog, printing DCs ----

BOOL CWinApp::GetPrinterDeviceDefaults(PRINTDLGW* pd)
{
    // A chosen printer that has gone is forgotten: the caller reports that
    // there is no printer, and the next call takes the system's default.
    PrinterChoice chosen;
    if (ReadChoice(m_hDevMode, chosen)) {
        std::shared_ptr<IPrinter> printer = FindPrinter(chosen.printer);
        if (!printer || !printer->Available()) {
            // m_hDevNames is the same handle as m_hDevMode, so freeing it once releases both and
            // m_hDevNames is only cleared.
            FreePrinterChoice(std::exchange(m_hDevMode, nullptr));
            m_hDevNames = nullptr;
            return FALSE;
        }
    } else {
        PRINTDLGW defaults;
        defaults.Flags = PD_RETURNDEFAULT;
        if (!PrintDlgW(&defaults))
            return FALSE;
        m_hDevMode = m_hDevNames = defaults.hDevMode;
    }
    // The caller receives the application's own handle, so a change made through it changes the
    // application's printer.
    if (pd)
        pd->hDevMode = pd->hDevNames = m_hDevMode;
    return TRUE;
}

int CWinApp::DoPrintDialog(CPrintDialog* dialog)
{
    if (!dialog)
        return IDCANCEL;
    // If this fails, m_hDevMode stays null and a successful dialog creates a new choice.
    GetPrinterDeviceDefaults(nullptr);
    dialog->m_pd.hDevMode = dialog->m_pd.hDevNames = m_hDevMode;
    const int answer = dialog->DoModal();
    // A first choice made in the dialog becomes the application's printer.
    if (answer == IDOK)
        m_hDevMode = m_hDevNames = dialog->m_pd.hDevMode;
    return answer;
}

CPrintDialog::CPrintDialog(BOOL printSetupOnly, DWORD flags, CWnd* parent)
{
    m_pd.Flags = flags | (printSetupOnly ? PD_PRINTSETUP : 0);
    m_pd.hwndOwner = parent ? parent->m_hWnd : nullptr;
}

INT_PTR CPrintDialog::DoModal()
{
    return PrintDlgW(&m_pd) ? IDOK : IDCANCEL;
}

BOOL CPrintDialog::GetDefaults()
{
    // The flag is set only for this call and cleared again, so a later DoModal shows the dialog;
    // it fails if m_pd already holds handles.
    m_pd.Flags |= PD_RETURNDEFAULT;
    const BOOL ok = PrintDlgW(&m_pd);
    m_pd.Flags &= ~PD_RETURNDEFAULT;
    return ok;
}

LPDEVMODEW CPrintDialog::GetDevMode() const
{
    return GetPrinterDevMode(m_pd.hDevMode);
}
std::u16string CPrintDialog::GetDeviceName() const
{
    // In every path here hDevNames is set to the same handle as hDevMode, so this reads that
    // choice's printer name.
    return GetPrinterName(m_pd.hDevNames);
}

// The DC is the caller's to delete (usually through the CDC it is attached to).
HDC CPrintDialog::CreatePrinterDC()
{
    // Stored in m_pd.hDC as well as returned; null when no choice is held or its printer is gone.
    m_pd.hDC = DcOfChoice(m_pd.hDevMode);
    return m_pd.hDC;
}

int CDC::StartDoc(LPDOCINFO info)
{
    return ::StartDocW(m_hDC, info);
}
int CDC::StartDoc(LPCWSTR documentName)
{
    DOCINFOW info;
    info.lpszDocName = documentName;
    return ::StartDocW(m_hDC, &info);
}
int CDC::StartPage()
{
    return ::StartPage(m_hDC);
}
int CDC::EndPage()
{
    return ::EndPage(m_hDC);
}
int CDC::EndDoc()
{
    return ::EndDoc(m_hDC);
}
int CDC::AbortDoc()
{
    return ::AbortDoc(m_hDC);
}
