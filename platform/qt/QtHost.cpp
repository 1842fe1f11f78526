// The GUI thread's event source on Qt: the layer's queues are served by a
// wake event (posted when the wake flag goes up) and an alarm timer for due
// window timers; Qt supplies input, paints and the nested loops of its own
// dialogs, inside which the wake event keeps draining the layer's queues.

#include "platform/qt/QtBackend.h"
#include "platform/qt/X11.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QSocketNotifier>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace platform::qt {
namespace {

const QEvent::Type WakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x4C55);

// The pointer and buttons as the last Qt input left them. (Polling loops that
// run without a message loop need the X server's own state: the X11 source
// replaces this one there.)
class QtInput : public core::IInputSource {
public:
    POINT CursorPos() override
    {
        const QPoint p = QCursor::pos();
        return {p.x(), p.y()};
    }
    void SetCursorPos(POINT screen) override { QCursor::setPos(screen.x, screen.y); }
    bool ButtonDown(int vk, bool) override
    {
        const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
        if (vk == VK_LBUTTON)
            return buttons & Qt::LeftButton;
        if (vk == VK_RBUTTON)
            return buttons & Qt::RightButton;
        if (vk == VK_MBUTTON)
            return buttons & Qt::MiddleButton;
        return false;
    }
    bool KeyDown(int vk) override
    {
        const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
        if (vk == VK_CONTROL)
            return m & Qt::ControlModifier;
        if (vk == VK_SHIFT)
            return m & Qt::ShiftModifier;
        if (vk == VK_MENU)
            return m & Qt::AltModifier;
        return false;
    }
};

// Qt's deliveries of events under way on this thread.
thread_local int t_deliveries = 0;

// From the X connection's loss on: Qt's event processing is never entered
// again (it would end the process), while the program closes without it.
std::atomic<bool> g_windowSystemGone{false};
// From the application's end (its ExitInstance has run) on: nothing is left
// to close, and Qt may end the process as it will.
std::atomic<bool> g_applicationEnded{false};

// The person's input as the window system delivers it.
bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// The program's window with that id on the server, if it has one.
HostWidget* TopLevelWithId(std::uintptr_t id)
{
    for (HWND top : core::TopLevelWindows()) {
        HostWidget* widget = WidgetOf(top);
        if (widget && widget->testAttribute(Qt::WA_WState_Created) && widget->winId() == id)
            return widget;
    }
    return nullptr;
}

// Whether the window manager's stacking (bottom to top) has a window the
// dialog holds above the dialog.
bool HeldWindowAbove(QWidget& dialog, const std::vector<std::uintptr_t>& order)
{
    if (!dialog.testAttribute(Qt::WA_WState_Created))
        return false;
    const auto at = std::find(order.begin(), order.end(), dialog.winId());
    if (at == order.end())
        return false;
    return std::any_of(std::next(at), order.end(), [&](std::uintptr_t id) {
        HostWidget* widget = TopLevelWithId(id);
        return widget && CommonDialogHolding(widget) == &dialog;
    });
}

} // namespace

bool LayerApplication::notify(QObject* receiver, QEvent* event)
{
    if (event->spontaneous() && IsInput(event->type()))
        core::NoteWindowSystemInput();
    struct Delivery {
        Delivery() { ++t_deliveries; }
        ~Delivery() { --t_deliveries; }
    } delivery;
    return QApplication::notify(receiver, event);
}

bool LayerApplication::Delivering()
{
    return t_deliveries > 0;
}

core::IInputSource* LiveInput()
{
    static QtInput input;
    return &input;
}

Dispatcher::Dispatcher()
{
    alarm.setSingleShot(true);
    alarm.setTimerType(Qt::PreciseTimer);
    QObject::connect(&alarm, &QTimer::timeout, this, [] { Guarded(core::DrainQueues); });
}

bool Dispatcher::event(QEvent* event)
{
    if (event->type() == WakeEvent) {
        Guarded(core::DrainQueues);
        return true;
    }
    return QObject::event(event);
}

QtHost::QtHost() : m_dispatcher(new Dispatcher)
{
    core::IInputSource* x11 = X11Input();
    core::SetLiveInputSource(x11 ? x11 : LiveInput());
    ReadMonitorProfile();
    core::StartGuiThread(this);
    core::SetUiServices(QtUiServices());
    WatchStackingOnX11([](const std::vector<std::uintptr_t>& order) {
        // A common dialog holds every other window: one the window manager
        // raised over it (a click on it) is not raised again by the layer,
        // which would race the dialog's own coming forward; the dialog comes
        // in front of it.
        if (QWidget* dialog = RunningCommonDialog()) {
            if (HeldWindowAbove(*dialog, order))
                BringForward(dialog);
            return;
        }
        std::vector<HWND> windows;
        for (const std::uintptr_t id : order) {
            if (const HostWidget* widget = TopLevelWithId(id))
                windows.push_back(widget->Hwnd());
        }
        Guarded([&] { core::UserStacked(windows); });
    });
}

QtHost::~QtHost()
{
    StopWatchingStackingOnX11();
    core::DestroyAllWindows();
    core::SetUiServices(nullptr);
    core::StopGuiThread();
    core::SetLiveInputSource(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_dispatcher;
}

// Any thread: postEvent is thread-safe, and the core posts at most one wake
// at a time.
void QtHost::Wake()
{
    QCoreApplication::postEvent(m_dispatcher, new QEvent(WakeEvent));
}

// Qt's glib dispatcher looks at the events its reader thread took off the X
// connection only in a round that follows a wake-up, and a round that ran
// Qt's posted events alone (or held the user's input back) can use up the
// wake-up the reading brought: the events then wait in Qt's queue for the
// next one, a double click until the pointer moves. Every round the layer
// asks for starts with a wake-up of its own, so nothing already read stays
// behind it.
void QtHost::ProcessEvents()
{
    if (g_windowSystemGone)
        return;
    if (QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher())
        dispatcher->wakeUp();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtHost::WaitForEvents(std::int64_t timeoutMs)
{
    if (g_windowSystemGone) {
        // Nothing comes from the window system any more; a loop that still
        // waits looks at its own queues again soon.
        constexpr std::int64_t kLookAgainMs = 10;
        ::usleep(static_cast<useconds_t>(std::clamp<std::int64_t>(timeoutMs, 0, kLookAgainMs) * 1000));
        return;
    }
    QTimer limit;
    if (timeoutMs >= 0) {
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        limit.start(static_cast<int>(std::min<std::int64_t>(timeoutMs, 1 << 30)));
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void QtHost::SetAlarm(std::int64_t dueTick)
{
    if (dueTick < 0) {
        m_dispatcher->alarm.stop();
        return;
    }
    const std::int64_t wait = std::max<std::int64_t>(0, dueTick - core::Now());
    m_dispatcher->alarm.start(static_cast<int>(std::min<std::int64_t>(wait, 1 << 30)));
}

bool QtHost::LoadResourceImage(UINT type, int id, int cx, int cy, core::PixelImage& out)
{
    const char* kind = type == IMAGE_BITMAP ? "bitmaps" : type == IMAGE_CURSOR ? "cursors" : "icons";
    const QString path = QString::fromStdString(ResourceFolder()) + QStringLiteral("/%1/%2.png").arg(kind).arg(id);
    QImage image(path);
    if (image.isNull())
        return false;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if ((cx > 0 && cx != image.width()) || (cy > 0 && cy != image.height())) {
        image = image.scaled(cx > 0 ? cx : image.width(), cy > 0 ? cy : image.height(), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    out.width = image.width();
    out.height = image.height();
    out.argb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(&out.argb[static_cast<std::size_t>(y) * out.width], image.constScanLine(y),
                    static_cast<std::size_t>(out.width) * 4);
    }
    return true;
}

SIZE QtHost::ScreenSize()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {1920, 1080};
    return {screen->geometry().width(), screen->geometry().height()};
}

std::vector<core::ScreenArea> QtHost::Screens()
{
    // The work area is the screen's available geometry: on X11 what the
    // window manager publishes in _NET_WORKAREA once panels and docks have
    // reserved their struts.
    const auto rectOf = [](const QRect& r) {
        return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    };
    std::vector<core::ScreenArea> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.push_back({rectOf(primary->geometry()), rectOf(primary->availableGeometry())});
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens.push_back({rectOf(screen->geometry()), rectOf(screen->availableGeometry())});
    }
    if (screens.empty())
        return IHost::Screens();
    return screens;
}

bool QtHost::ProgramIsActive()
{
    // The offscreen platform has no other programs' windows.
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

namespace {

// The first signal of the session's end wakes the GUI thread through this
// pipe; each later one the thread that may end the process at once, through
// the other.
int g_endOfSession[2] = {-1, -1};
int g_endAtOnce[2] = {-1, -1};
std::atomic<int> g_endSignals{0};
// From the first signal until the last step of closing has run.
bool g_sessionEnding = false;

extern "C" void OnEndOfSession(int signal)
{
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    const bool first = g_endSignals.fetch_add(1, std::memory_order_relaxed) == 0;
    [[maybe_unused]] const ssize_t n = ::write(first ? g_endOfSession[1] : g_endAtOnce[1], &byte, 1);
    errno = saved;
}

// A later signal ends the process at once, killed by it, but never before
// the application has kept its settings (its end has begun): until then it
// waits, wherever the GUI thread is. What the end left undone (its temporary
// folder) the application removes first; a file being written is either
// still unnamed or already whole (FTemporaryOutputFile).
[[noreturn]] void EndAtOnceWhenAsked()
{
    char signal = 0;
    while (::read(g_endAtOnce[0], &signal, 1) != 1) {
    }
    constexpr auto kLookAgain = std::chrono::milliseconds(10);
    CWinApp* app = AfxGetApp();
    for (; app && !app->HasEndBegun(); app = AfxGetApp())
        std::this_thread::sleep_for(kLookAgain);
    if (app)
        app->OnEndAtOnce();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// One step of closing as the session ends: a pop-up menu closes first, then
// Qt's own dialogs (files, printer set-up) are cancelled, then the layer's;
// false once all is done. The application's end begins before anything is
// cancelled.
bool EndSessionStep()
{
    if (CWinApp* app = AfxGetApp())
        Guarded([&] { app->BeginEnd(); });
    // A pop-up menu first: the code that opened it goes on with its window
    // once it has gone, so that window is not closed under it.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return true;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        return true;
    }
    bool more = false;
    Guarded([&] { more = core::ContinueEndingSession(); });
    return more;
}

} // namespace

void CloseOnEndOfSession()
{
    static QSocketNotifier* notifier = nullptr;
    if (!notifier) {
        if (::pipe2(g_endOfSession, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(g_endAtOnce, O_CLOEXEC) != 0)
            return;
        // The handler never waits: a full pipe drops its byte.
        ::fcntl(g_endAtOnce[1], F_SETFL, O_NONBLOCK);
        std::thread(EndAtOnceWhenAsked).detach();
        notifier = new QSocketNotifier(g_endOfSession[0], QSocketNotifier::Read, qApp);
        // Each step acts once on what it finds (a dialog cancelled, the main
        // window asked to close) and waits for nothing, so they may come
        // often: at one every fifth of a second, the end behind a dialog and
        // a review window spent most of a second between them.
        auto* steps = new QTimer(qApp);
        steps->setInterval(10);
        QObject::connect(steps, &QTimer::timeout, steps, [steps] {
            if (EndSessionStep())
                return;
            steps->stop();
            g_sessionEnding = false;
        });
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [steps] {
            char bytes[16];
            while (::read(g_endOfSession[0], bytes, sizeof bytes) > 0) {
            }
            notifier->setEnabled(false);
            g_sessionEnding = EndSessionStep();
            if (g_sessionEnding)
                steps->start();
        });
    }
    // Armed again by a second call (a test's process ends one session after
    // another); the program calls it once.
    g_endSignals = 0;
    notifier->setEnabled(true);
    // The handler stays: a later signal is the one that may end the process
    // at once (EndAtOnceWhenAsked).
    struct sigaction action {};
    action.sa_handler = OnEndOfSession;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

bool SessionEndUnderWay()
{
    return g_sessionEnding;
}

namespace {

// The exit status of a program whose X server went away, Qt's own.
constexpr int kWindowSystemGoneStatus = 1;

QtMessageHandler g_qtMessages = nullptr;

// The program closes where the X connection's loss was found, then the process
// ends at once: nothing returns into Qt, and no static destructor runs.
[[noreturn]] void EndAsTheWindowSystemWent()
{
    g_windowSystemGone = true;
    try {
        core::EndWithoutWindowSystem();
    } catch (...) {
        std::fputs("the program's close without its X server failed\n", stderr);
    }
    std::fflush(nullptr);
    ::_exit(kWindowSystemGoneStatus);
}

// Whether the close without the window system may start here: on the GUI
// thread, once, while the application runs, and not inside a step of the
// program's own close (its main window's destroy, its ExitInstance), which
// would be run again from within; such a loss is found again once a loop
// runs, and the close goes on from there.
bool MayEndWithoutWindowSystemHere()
{
    return !g_windowSystemGone && !g_applicationEnded && core::IsGuiThread() && !core::CloseStepUnderWay();
}

// Qt finds the X connection broken on the GUI thread, in its event processing
// (or in Xlib's handler of a failed call), warns, and calls exit: that runs
// the static destructors (the application object among them) under the
// workers that still run. The warning comes first, so the close is carried
// out in it, before exit. Warnings of the close itself pass.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_qtMessages)
        g_qtMessages(type, context, text);
    if (type == QtDebugMsg || type == QtInfoMsg || !MayEndWithoutWindowSystemHere() || !X11ConnectionLost())
        return;
    EndAsTheWindowSystemWent();
}

// Xlib's exit in place: the close runs here when it may; inside the close
// under way, or on another thread, Xlib goes on with the connection broken
// and the close where it is.
void OnXlibConnectionLost()
{
    if (MayEndWithoutWindowSystemHere())
        EndAsTheWindowSystemWent();
}

} // namespace

void CloseWhenTheWindowSystemGoes()
{
    if (!g_qtMessages)
        g_qtMessages = qInstallMessageHandler(OnQtMessage);
    WhenXlibLosesTheConnection(OnXlibConnectionLost);
}

// Whether Qt will start on the X server (its xcb platform, Debian's default,
// or asked for) and none answers: Qt would abort the process with a core and
// the advice to reinstall the program.
bool NoXServerForQt()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return (platform.isEmpty() || platform.startsWith("xcb")) && !X11DisplayAnswers();
}

void TellNoXServer(const char* program)
{
    const char* slash = std::strrchr(program, '/');
    const char* name = slash ? slash + 1 : program;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        std::fprintf(stderr, "%s: no X display (DISPLAY is not set); start it from a desktop session\n", name);
    else
        std::fprintf(stderr, "%s: no X display answers at %s; start it from a desktop session\n", name,
                     display.constData());
}

// Qt's own threads. Qt's wait for one (QThread::wait) returns once the
// thread has run Qt's last step in it; the thread gives back its Qt data (its
// QThreadData) only after that, in its thread-specific destructor, as it
// ends. At the process's exit Qt's core library deletes the key of that
// destructor: a thread that has not reached it by then (a busy machine, where
// the ending thread waits for a processor) skips it, and once that thread is
// gone its data stays allocated with nothing left pointing to it, which the
// leak check at exit reports after everything passed. So every thread Qt
// ends is gone before that library goes: the threads its application ends
// (the X connection's event reader and its global pool's workers, which
// convert and scale large pictures as they are drawn) are waited for once the
// application has gone, and the one its exit handlers end (the D-Bus
// connection manager's, which Qt starts for its accessibility bridge and to
// ask whether the desktop shows a global menu) by an exit handler registered
// before Qt's application exists, which therefore runs after Qt's own.

namespace {

// The threads by the names Qt gives them (their QThread's object or class
// name, of which the kernel keeps 15 bytes).
constexpr std::string_view kEndedWithTheApplication[] = {"QXcbEventQueue", "Thread (pooled)"};
constexpr std::string_view kEndedAtExit[] = {"QDBusConnection"};

template <std::size_t N>
bool AThreadNamedRuns(const std::string_view (&names)[N])
{
    // Threads come and go meanwhile: nothing here throws.
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error)) {
        std::ifstream comm(task->path() / "comm");
        std::string name;
        if (!std::getline(comm, name))
            continue; // gone meanwhile
        if (std::find(std::begin(names), std::end(names), name) != std::end(names))
            return true;
    }
    return false;
}

// The threads are ending: what is left of each takes microseconds of a
// processor, which a busy machine may give it late.
template <std::size_t N>
void WaitUntilGone(const std::string_view (&names)[N])
{
    constexpr auto kLimit = std::chrono::seconds(2);
    constexpr auto kLookAgain = std::chrono::milliseconds(1);
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (AThreadNamedRuns(names)) {
        if (std::chrono::steady_clock::now() >= until) {
            std::fputs("a thread of Qt's was still ending as the program ended\n", stderr);
            return;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
}

void WaitForTheThreadsQtEndsAtExit()
{
    WaitUntilGone(kEndedAtExit);
}

// The program's application from start to end: Qt's application, the host
// and the run.
int RunApplication(int argc, char** argv)
{
    LayerApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QtHost host;
    CloseOnEndOfSession();
    CloseWhenTheWindowSystemGoes();
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    int code = 0;
    if (app->InitInstance()) {
        code = app->Run();
    } else {
        const core::CloseStep step;
        code = app->ExitInstance();
    }
    g_applicationEnded = true;
    return code;
}

} // namespace

void ArmTheWaitForQtsThreadsAtExit()
{
    static const bool armed = std::atexit(WaitForTheThreadsQtEndsAtExit) == 0;
    (void)armed;
}

void WaitForTheThreadsQtsApplicationEnded()
{
    WaitUntilGone(kEndedWithTheApplication);
}

} // namespace platform::qt

// Device pixels everywhere: ratio 1 at 96 dpi, whatever the environment asks.
int AfxWinMain(int argc, char** argv)
{
    if (platform::qt::NoXServerForQt()) {
        platform::qt::TellNoXServer(argc > 0 ? argv[0] : "program");
        return 1;
    }
    // A write into the X server's connection after the server has gone (the
    // session's end, the program waiting for a processor before it reads the
    // loss) would otherwise end the process by SIGPIPE before its settings
    // are written; ignored, the write fails and the close runs as for any
    // loss of the server. Programs started from here get the default back
    // (FChildSpawnAttributes).
    ::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_FONT_DPI");
    platform::qt::ArmTheWaitForQtsThreadsAtExit();
    const int code = platform::qt::RunApplication(argc, argv);
    platform::qt::WaitForTheThreadsQtsApplicationEnded();
    return code;
}
