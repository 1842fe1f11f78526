/*
 * Test driver for the headless setting, built on the Qt backend: Init starts one process-wide
 * application, host and scripted input source, and every other call assumes it has run. Simulated
 * input either goes through the layer's message queue with the scripted input frame updated to
 * match (MouseDown, Click), or through Qt's event routing via QTest and sendEvent (SystemMouse,
 * SystemKey, SystemWheel). Each input call finishes with Pump, which alternates Qt event
 * processing, layer queue draining and painting until two passes in a row start with nothing to
 * do. Grabs come out as packed ARGB pixel arrays that PixelAt reads and SavePng writes. A Qt
 * message handler can be chained in to collect warnings under a mutex.
 */
#include "platform/testing/Headless.h"

#include "platform/testing/CommonDialogs.h"
#include "platform/testing/QtPixels.h"

#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::testing {
namespace {

// argc and argv live in this struct for the process lifetime because QApplication keeps references
// to them; the input source is handed to core by address, so it must not move either.
struct Headless {
    int argc = 1;
    char name[8] = "tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<qt::LayerApplication> app;
    std::unique_ptr<qt::QtHost> host;
    core::ScriptedInput input;
};

// Set once by the first Init and never freed; its being non-null is how later Init calls know the
// application already exists.
Headless* g_headless = nullptr;

// Only fills in variables the caller left unset, so a value from CTest or the shell wins over the
// built-in default.
void SetDefault(const char* variable, const std::string& value)
{
    if (!std::getenv(variable))
        ::setenv(variable, value.c_str(), 1);
}

// True when a visible window or any visible descendant still has a non-empty update region; hidden
// subtrees are skipped entirely.
bool PaintPending(HWND hwnd)
{
    core::WindowRecord* r = core::Record(hwnd);
    if (!r || !r->visible)
        return false;
    if (!r->update.empty())
        return true;
    for (HWND child : r->children) {
        if (PaintPending(child))
            return true;
    }
    return false;
}

void PaintTree(HWND hwnd)
{
    core::WindowRecord* r = core::Record(hwnd);
    if (!r || !r->visible)
        return;
    if (!r->update.empty())
        UpdateWindow(hwnd);
    // The record is looked up again because the paint handler may have destroyed the window, and
    // the child list is copied so painting a child cannot invalidate the loop.
    if ((r = core::Record(hwnd)) == nullptr)
        return;
    const std::vector<HWND> children = r->children;
    for (HWND child : children)
        PaintTree(child);
}

POINT ToScreen(HWND hwnd, POINT client)
{
    ClientToScreen(hwnd, &client);
    return client;
}

void PostMouse(HWND hwnd, UINT message, POINT client, bool leftDown)
{
    // The scripted input frame is updated before posting so GetCursorPos and GetAsyncKeyState
    // inside the handler agree with the message: cursor at the point in screen coordinates, left
    // button matching leftDown.
    InputFrame frame = Input().Current();
    frame.cursor = ToScreen(hwnd, client);
    frame.left = leftDown;
    Input().SetCurrent(frame);
    PostMessageW(hwnd, message, leftDown ? MK_LBUTTON : 0, MAKELPARAM(client.x, client.y));
    Pump();
}

} // namespace

// The scripted modal, menu and drag drivers (Scripts.cpp).
void InstallScripts();

void Init()
{
    // Later calls keep the existing application and only reinstall the scripted drivers.
    if (g_headless) {
        InstallScripts(); // a test may have set drivers of its own
        return;
    }
    // Running a test program by hand gets the same setting as under CTest.
    SetDefault("QT_QPA_PLATFORM",
               std::string("offscreen:configfile=") + LUMITRA_SOURCE_DIR + "/tests/support/offscreen.json");
    SetDefault("FONTCONFIG_FILE", std::string(LUMITRA_SOURCE_DIR) + "/tests/support/fonts.conf");
    SetDefault("LC_ALL", "C.UTF-8");
    // Scaling is forced off and the scale variables cleared unconditionally, unlike the defaults
    // above, so screen pixels equal logical pixels.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_FONT_DPI");
    g_headless = new Headless; // lives until the process ends, as the application does
    qt::ArmTheWaitForQtsThreadsAtExit();
    g_headless->app = std::make_unique<qt::LayerApplication>(g_headless->argc, g_headless->argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Shell icons are the layer's own, whatever icon theme the machine has.
    QIcon::setThemeSearchPaths({});
    QIcon::setFallbackSearchPaths({});
    g_headless->host = std::make_unique<qt::QtHost>();
    SetResourceFolder(std::string(LUMITRA_BINARY_DIR) + "/resources");
    core::UseVirtualClock(true);
    core::SetInputSource(&g_headless->input);
    InstallScriptedDialogs();
    InstallScripts();
    // The application stays until the process ends: Qt's own statics go
    // before any exit handler could tear it down safely.
}

void Pump()
{
    // The loop ends after two consecutive passes that began with no pending work or paints; a busy
    // pass resets the count. Work created during a quiet pass is caught by the next pass's check.
    // Example: busy, quiet, quiet gives three passes.
    for (int quiet = 0; quiet < 2;) {
        bool busy = core::HasPendingWork();
        for (HWND top : core::TopLevelWindows())
            busy = busy || PaintPending(top);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Deferred deletions are flushed explicitly, since processEvents alone does not run them
        // outside a nested loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        core::DrainQueues();
        for (HWND top : core::TopLevelWindows())
            PaintTree(top);
        // A handler that threw inside Qt's dispatch throws here.
        core::RethrowKeptException();
        quiet = busy ? 0 : quiet + 1;
    }
}

void WaitForWork(std::int64_t timeoutMs)
{
    if (core::HasPendingWork())
        return;
    core::WaitForWork(timeoutMs, nullptr);
}

void AdvanceTime(std::int64_t ms)
{
    // Example: Now 1000, ms 500, end 1500, one timer due at 1200 and the next at 1700: the clock
    // moves 200 and pumps, breaks at 1700, then moves the remaining 300 and pumps. A negative due
    // means no timer; max with 0 keeps an overdue timer from moving the clock backwards.
    const std::int64_t end = core::Now() + ms;
    for (;;) {
        const std::int64_t due = core::NextTimerDue();
        if (due < 0 || due > end)
            break;
        core::MoveVirtualClock(std::max<std::int64_t>(0, due - core::Now()));
        Pump();
    }
    core::MoveVirtualClock(end - core::Now());
    Pump();
}

core::ScriptedInput& Input()
{
    return g_headless->input;
}
void ScriptInput(std::vector<InputFrame> frames)
{
    Input().Script(std::move(frames));
}

void MouseDown(HWND hwnd, POINT client)
{
    PostMouse(hwnd, WM_LBUTTONDOWN, client, true);
}
void MouseUp(HWND hwnd, POINT client)
{
    PostMouse(hwnd, WM_LBUTTONUP, client, false);
}
void MouseMove(HWND hwnd, POINT client, bool leftDown)
{
    PostMouse(hwnd, WM_MOUSEMOVE, client, leftDown);
}
void Click(HWND hwnd, POINT client)
{
    MouseDown(hwnd, client);
    MouseUp(hwnd, client);
}

void SystemMouse(MouseAction action, POINT screen)
{
    // The top-level window under the point, or the capture's.
    HWND hwnd = GetCapture();
    if (!hwnd)
        hwnd = WindowFromPoint(screen);
    // Walks up to the top-level window, whose host widget owns the QWindow that QTest targets; the
    // point is mapped into that window's coordinates.
    while (hwnd && GetParent(hwnd))
        hwnd = GetParent(hwnd);
    qt::HostWidget* widget = qt::WidgetOf(hwnd);
    if (!widget || !widget->windowHandle())
        return;
    QWindow* window = widget->windowHandle();
    const QPoint local = window->mapFromGlobal(QPoint(screen.x, screen.y));
    switch (action) {
    case MouseAction::Press:
        QTest::mousePress(window, Qt::LeftButton, {}, local);
        break;
    case MouseAction::Release:
        QTest::mouseRelease(window, Qt::LeftButton, {}, local);
        break;
    case MouseAction::Move:
        QTest::mouseMove(window, local);
        break;
    case MouseAction::DoubleClick:
        QTest::mouseDClick(window, Qt::LeftButton, {}, local);
        break;
    }
    Pump();
}

void SystemKey(int virtualKey)
{
    int key = 0;
    // Collects the Qt key whose virtual key matches, the last match winning. The final candidate
    // maps letters by offset from Key_A; no match leaves key at 0 and nothing is sent.
    for (int candidate : {int(Qt::Key_Return), int(Qt::Key_Escape), int(Qt::Key_Space), int(Qt::Key_PageUp),
                          int(Qt::Key_PageDown), int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_Up),
                          int(Qt::Key_Down), int(Qt::Key_Delete), int(Qt::Key_Insert), int(Qt::Key_BracketLeft),
                          int(Qt::Key_BracketRight), int(Qt::Key_Tab), int(Qt::Key_A) + (virtualKey - 'A')}) {
        if (qt::VirtualKeyOf(candidate) == virtualKey)
            key = candidate;
    }
    // The focus window is used, or the active window when none has focus, then raised to its
    // top-level window.
    HWND hwnd = GetFocus();
    if (!hwnd)
        hwnd = GetActiveWindow();
    while (hwnd && GetParent(hwnd))
        hwnd = GetParent(hwnd);
    qt::HostWidget* widget = qt::WidgetOf(hwnd);
    if (!widget || !widget->windowHandle() || key == 0)
        return;
    // The key comes with the modifiers the script holds down, as a keyboard's does.
    Qt::KeyboardModifiers held;
    if (Input().Current().shift)
        held |= Qt::ShiftModifier;
    if (Input().Current().control)
        held |= Qt::ControlModifier;
    QTest::keyPress(widget->windowHandle(), static_cast<Qt::Key>(key), held);
    QTest::keyRelease(widget->windowHandle(), static_cast<Qt::Key>(key), held);
    Pump();
}

namespace {

std::mutex g_warningsMutex;
std::vector<std::string> g_warnings;
QtMessageHandler g_previousHandler = nullptr;
bool g_recording = false;

// Only warnings and critical messages are recorded, and every message is still passed to the
// previous handler, or printed in Qt's format when there was none.
void KeepWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        std::lock_guard lock(g_warningsMutex);
        g_warnings.push_back(message.toStdString());
    }
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

} // namespace

void RecordQtWarnings()
{
    std::lock_guard lock(g_warningsMutex);
    g_warnings.clear();
    // The handler is installed once only; installing it again would save KeepWarning as its own
    // previous handler and recurse. Each call still clears the recorded list.
    if (!g_recording)
        g_previousHandler = qInstallMessageHandler(KeepWarning);
    g_recording = true;
}

std::vector<std::string> RecordedQtWarnings()
{
    std::lock_guard lock(g_warningsMutex);
    return g_warnings;
}

void SystemWheel(POINT screen, int delta)
{
    qt::HostWidget* widget = qt::WidgetOf(WindowFromPoint(screen));
    if (!widget)
        return;
    const QPointF global(screen.x, screen.y);
    // delta becomes the vertical angle delta, with no pixel delta and no modifiers. The event goes
    // synchronously to the widget directly under the point, not to its top-level window.
    QWheelEvent event(widget->mapFromGlobal(global), global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
    Pump();
}

PixelImage PixelsOf(const QImage& image)
{
    // Converted to premultiplied ARGB32 and copied row by row through constScanLine, so the output
    // is packed width by height whatever the image's line stride.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    PixelImage out;
    out.width = pixels.width();
    out.height = pixels.height();
    out.argb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels.constScanLine(y));
        std::copy(row, row + out.width, out.argb.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
    }
    return out;
}

PixelImage GrabClient(HWND hwnd)
{
    RECT client;
    if (!GetClientRect(hwnd, &client))
        return {};
    return PixelsOf(qt::ComposeWindow(hwnd, qt::ToQRect(client), true));
}

COLORREF PixelAt(const PixelImage& image, int x, int y)
{
    // Outside the image this returns CLR_INVALID. Inside, a pixel 0xFF112233 gives RGB(0x11, 0x22,
    // 0x33), that is 0x00332211; alpha is dropped.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return CLR_INVALID;
    const std::uint32_t p = image.argb[static_cast<std::size_t>(y) * image.width + x];
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}

std::string OutputFolder()
{
    const std::string folder = std::string(LUMITRA_BINARY_DIR) + "/test-output";
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

std::string SavePng(const PixelImage& image, const std::string& name)
{
    const std::string path = OutputFolder() + "/" + name;
    // The QImage wraps the pixel buffer without copying, with a stride of width times 4, so the
    // image must stay alive until save returns.
    const QImage view(reinterpret_cast<const uchar*>(image.argb.data()), image.width, image.height,
                      static_cast<qsizetype>(image.width) * 4, QImage::Format_ARGB32_Premultiplied);
    view.save(QString::fromStdString(path), "PNG");
    return path;
}

ScreenSetting Screen()
{
    ScreenSetting s;
    // Without a primary screen every field stays zero.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        s.width = screen->geometry().width();
        s.height = screen->geometry().height();
        s.logicalDpi = screen->logicalDotsPerInchY();
        s.devicePixelRatio = screen->devicePixelRatio();
    }
    return s;
}

std::string ResolvedFamily(const LOGFONTW& font)
{
    return QFontInfo(qt::FontFor(font)).family().toStdString();
}

bool CursorVisible(HWND hwnd)
{
    qt::HostWidget* widget = qt::WidgetOf(hwnd);
    // A window with no host widget reports no cursor.
    return widget && widget->cursor().shape() != Qt::BlankCursor;
}

int ShownStandardCursor(HWND hwnd)
{
    qt::HostWidget* widget = qt::WidgetOf(hwnd);
    if (!widget)
        return 0;
    // Maps Qt cursor shapes to the standard cursor ids the header names; any other shape, a custom
    // bitmap cursor included, gives 0.
    switch (widget->cursor().shape()) {
    case Qt::ArrowCursor:
        return 32512;
    case Qt::IBeamCursor:
        return 32513;
    case Qt::WaitCursor:
        return 32514;
    case Qt::CrossCursor:
        return 32515;
    case Qt::SizeFDiagCursor:
        return 32642;
    case Qt::SizeBDiagCursor:
        return 32643;
    case Qt::SizeHorCursor:
        return 32644;
    case Qt::SizeVerCursor:
        return 32645;
    case Qt::SizeAllCursor:
        return 32646;
    case Qt::ForbiddenCursor:
        return 32648;
    case Qt::PointingHandCursor:
        return 32649;
    case Qt::BusyCursor:
        return 32650;
    default:
        return 0;
    }
}

} // namespace platform::testing
