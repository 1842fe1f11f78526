// Scripts of what blocks (modal runs, pop-up menus, drags) and the window
// system's side of clipboards, drags, keys, resizes and other programs, for
// headless tests.

#include "platform/afx/AfxDialog.h"
#include "platform/core/Controls.h"
#include "platform/qt/QtBackend.h"
#include "platform/testing/Headless.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QWindow>
#include <QtTest/QTest>

#include <deque>
#include <vector>

namespace platform::testing {
namespace {

// Answers modal runs from a queue of scripts, one per run in the order queued; while a script
// runs, its dialog and the run's end test sit on a stack, so ModalEnded can ask the live run,
// nested runs included.
class ModalScripts : public core::IModalDriver {
public:
    // Takes over the modal loop for dialog. With no script queued, the dialog ends at once with
    // kUnscriptedModal. Otherwise the front script is taken, the run is pushed and the script is
    // called. If one Pump after the script still leaves the run going, the dialog is ended with
    // kUnscriptedModal.
    void RunModal(HWND dialog, const std::function<bool()>& ended) override
    {
        if (scripts.empty()) {
            core::Diagnostic("a modal dialog ran without a script; it ends with %d", kUnscriptedModal);
            EndDialog(dialog, kUnscriptedModal);
            return;
        }
        // The script leaves the queue before it runs, so a nested modal run started from inside it
        // gets the next script, not this one.
        const std::function<void(HWND)> script = std::move(scripts.front());
        scripts.pop_front();
        // ended points at the caller's function, which lives only for this call, so the entry must
        // go before RunModal returns.
        running.push_back({dialog, &ended});
        // The guard pops this run on every way out, a throw included, so a script that throws
        // leaves the stack as it found it.
        struct Finished {
            std::vector<Run>& running;
            ~Finished() { running.pop_back(); }
        } finished{running};
        script(dialog);
        // Comes before the end checks: if it throws, they are skipped and the guard still pops the
        // run.
        core::RethrowKeptException();
        // One Pump lets messages the script posted take effect before the run is judged still
        // open; a script that ended the dialog directly skips it.
        if (!ended())
            Pump();
        if (!ended()) {
            core::Diagnostic("a modal dialog still ran after its script; it ends with %d", kUnscriptedModal);
            EndDialog(dialog, kUnscriptedModal);
        }
    }
    // Whether the run of the dialog, whose script runs now, has ended.
    bool Ended(HWND dialog) const
    {
        // Searches the stack of live runs. A dialog not on it counts as ended once its window is
        // gone, so after its run has returned the answer rests on whether the window still exists.
        for (const Run& run : running)
            if (run.dialog == dialog)
                return (*run.ended)();
        return !::IsWindow(dialog);
    }
    // Filled by OnNextModal and consumed front first.
    std::deque<std::function<void(HWND)>> scripts;

private:
    // One live modal run: its dialog and a pointer to the run's end test, valid while RunModal for
    // it is on the stack.
    struct Run {
        HWND dialog;
        const std::function<bool()>* ended;
    };
    std::vector<Run> running; // innermost last
};

// Answers pop-up menu tracking from queued command ids and records each tracked menu for
// LastShownMenu.
class MenuScripts : public core::IMenuDriver {
public:
    // The menu is snapshotted before anything is chosen, so the record exists even when nothing is
    // chosen. An empty queue returns 0, choosing no command. Flags, point and owner are ignored.
    UINT Track(HMENU menu, UINT, POINT, HWND) override
    {
        last = Snapshot(menu);
        if (choices.empty())
            return 0;
        const UINT id = choices.front();
        choices.pop_front();
        return id;
    }
    // Command ids in the order tracked menus take them; ScriptMenuChoice appends.
    std::deque<UINT> choices;
    // The latest tracked menu, replaced by each Track; empty until the first.
    ShownMenu last;
};

// Answers drags the program starts from a queue of scripted drags, each a path of steps and
// whether it ends in a drop.
class DragScripts : public core::IDragDriver {
public:
    // With no drag queued, the drag ends at once with no effect; otherwise the front one is played
    // through RunDrag with the program's data and allowed effects.
    DROPEFFECT Drag(const core::DataBag& data, DROPEFFECT allowed) override
    {
        if (drags.empty())
            return DROPEFFECT_NONE;
        const auto [steps, drop] = std::move(drags.front());
        drags.pop_front();
        return RunDrag(data, allowed, steps, drop);
    }
    std::deque<std::pair<std::vector<DragStep>, bool>> drags;
};

// The three drivers live for the whole process, so the pointers InstallScripts hands the core stay
// valid; their queues carry over between tests unless emptied.
ModalScripts g_modal;
MenuScripts g_menus;
DragScripts g_drags;

// Maps the MK_ button bits of a key state to Qt buttons and ignores other bits, so MK_LBUTTON |
// MK_SHIFT gives only Qt::LeftButton.
Qt::MouseButtons ButtonsOf(DWORD keys)
{
    Qt::MouseButtons buttons;
    if (keys & MK_LBUTTON)
        buttons |= Qt::LeftButton;
    if (keys & MK_RBUTTON)
        buttons |= Qt::RightButton;
    if (keys & MK_MBUTTON)
        buttons |= Qt::MiddleButton;
    return buttons;
}

// The modifier half of the same key state: MK_SHIFT, MK_CONTROL and MK_ALT become Qt modifiers,
// and button bits are ignored.
Qt::KeyboardModifiers ModifiersOf(DWORD keys)
{
    Qt::KeyboardModifiers modifiers;
    if (keys & MK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (keys & MK_CONTROL)
        modifiers |= Qt::ControlModifier;
    if (keys & MK_ALT)
        modifiers |= Qt::AltModifier;
    return modifiers;
}

// The Qt key of a virtual key the layer maps.
Qt::Key QtKeyOf(int virtualKey)
{
    // Inverts qt::VirtualKeyOf by search: the printable range first, then Escape through F12. The
    // first Qt key that maps to virtualKey wins.
    for (int key = Qt::Key_Space; key <= Qt::Key_AsciiTilde; ++key) {
        if (qt::VirtualKeyOf(key) == virtualKey)
            return static_cast<Qt::Key>(key);
    }
    for (int key = Qt::Key_Escape; key <= Qt::Key_F12; ++key) {
        if (qt::VirtualKeyOf(key) == virtualKey)
            return static_cast<Qt::Key>(key);
    }
    // No Qt key in either range maps to it, and SystemKeyWith then sends nothing.
    return Qt::Key_unknown;
}

// The window system delivers keys to the focus window's text entry when it
// hosts one, else to its top-level window.
QWidget* KeyReceiver()
{
    HWND hwnd = GetFocus();
    // If the focus window hosts a child widget that takes focus and is not another host window,
    // that child gets the keys.
    if (qt::HostWidget* focus = qt::WidgetOf(hwnd)) {
        for (QObject* child : focus->children()) {
            auto* entry = qobject_cast<QWidget*>(child);
            if (entry && !dynamic_cast<qt::HostWidget*>(entry) && entry->focusPolicy() != Qt::NoFocus)
                return entry;
        }
    }
    // With no focus window, the active window stands in. Either way the climb through GetParent
    // reaches the top-level window, whose widget may be null.
    if (!hwnd)
        hwnd = GetActiveWindow();
    while (hwnd && GetParent(hwnd))
        hwnd = GetParent(hwnd);
    return qt::WidgetOf(hwnd);
}

} // namespace

// Points the core's modal, menu and drag hooks at the scripted drivers.
void InstallScripts()
{
    core::SetModalDriver(&g_modal);
    core::SetMenuDriver(&g_menus);
    core::SetDragDriver(&g_drags);
}

// Queues script for the next modal run; several calls serve successive or nested runs in call
// order.
void OnNextModal(std::function<void(HWND dialog)> script)
{
    g_modal.scripts.push_back(std::move(script));
}
// How many scripts are still queued; once every expected dialog has run, a test can expect zero
// here.
std::size_t PendingModalScripts()
{
    return g_modal.scripts.size();
}
// Drops all queued scripts, so none carries into a later test's modal runs.
void ForgetModalScripts()
{
    g_modal.scripts.clear();
}
// While the dialog's script runs, this asks the run's own end test; afterwards it asks whether the
// window is gone.
bool ModalEnded(HWND dialog)
{
    return g_modal.Ended(dialog);
}

// Queues id for the next tracked pop-up menu; each Track takes one, in order.
void ScriptMenuChoice(UINT id)
{
    g_menus.choices.push_back(id);
}
// A copy of the last tracked menu's snapshot.
ShownMenu LastShownMenu()
{
    return g_menus.last;
}

// Reads a menu item by item into the shape tests compare: state, text, and either the submenu,
// read recursively, or the command id. Separators and pop-ups get no id.
ShownMenu Snapshot(HMENU menu)
{
    ShownMenu shown;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        ShownMenuItem item;
        item.state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        // The first call, with no buffer, gives the text's length. The buffer gets one more place
        // for the terminator, and resizing to the second call's count drops it again: a
        // 4-character text gives a buffer of 5 and a text of 4.
        const int length = GetMenuStringW(menu, static_cast<UINT>(i), nullptr, 0, MF_BYPOSITION);
        item.text.assign(static_cast<std::size_t>(length) + 1, u'\0');
        item.text.resize(static_cast<std::size_t>(
            GetMenuStringW(menu, static_cast<UINT>(i), item.text.data(), length + 1, MF_BYPOSITION)));
        if (item.state & MF_POPUP) {
            item.items = Snapshot(GetSubMenu(menu, i));
        } else if (!(item.state & MF_SEPARATOR)) {
            item.id = GetMenuItemID(menu, i);
        }
        shown.push_back(std::move(item));
    }
    return shown;
}

namespace {
// A Qt menu as it shows: what the person sees of each action.
ShownMenu ShownBy(QMenu* menu)
{
    // Builds the shape Snapshot gives from Qt actions: a separator carries only MF_SEPARATOR, any
    // other action its text, state flags and either MF_POPUP or a command id.
    ShownMenu shown;
    for (QAction* action : menu->actions()) {
        ShownMenuItem item;
        if (action->isSeparator()) {
            item.state = MF_SEPARATOR;
        } else {
            item.text = action->text().toStdU16String();
            // Disabled maps to MF_GRAYED, checked to MF_CHECKED and a bold font to MF_DEFAULT.
            item.state = (action->isEnabled() ? 0 : MF_GRAYED) | (action->isChecked() ? MF_CHECKED : 0) |
                         (action->font().bold() ? MF_DEFAULT : 0);
            if (action->menu()) {
                item.state |= MF_POPUP;
            } else {
                // The command id is read from the action's data; an action without data yields 0.
                item.id = action->data().toUInt();
            }
        }
        shown.push_back(std::move(item));
    }
    return shown;
}
} // namespace

// Opens the pop-up under the menu bar entry at position in frame, records what it shows, triggers
// the enabled item whose id equals choose (0 triggers none) and closes it. An unknown frame, a
// missing bar, an out-of-range position or an entry without a pop-up gives an empty menu and does
// nothing.
ShownMenu OpenMenuBarPopup(HWND frame, int position, UINT choose)
{
    qt::HostWidget* widget = qt::WidgetOf(frame);
    auto* bar = widget ? widget->findChild<QMenuBar*>(QStringLiteral("layerMenuBar")) : nullptr;
    const QList<QAction*> entries = bar ? bar->actions() : QList<QAction*>();
    if (position < 0 || position >= entries.size() || !entries[position]->menu())
        return {};
    // The pop-up opens as under the person's click: its window's update
    // handlers run first, then it shows the menu's items.
    QMenu* popup = entries[position]->menu();
    // Placed at the entry's bottom-left corner in screen coordinates.
    popup->popup(bar->mapToGlobal(bar->actionGeometry(entries[position]).bottomLeft()));
    Pump();
    // Taken after the Pump, so the snapshot shows the states the update handlers set.
    const ShownMenu shown = ShownBy(popup);
    // Every enabled action carrying the id is triggered; a disabled one is left alone.
    for (QAction* action : popup->actions()) {
        if (choose && action->data().toUInt() == choose && action->isEnabled())
            action->trigger();
    }
    // Hiding and pumping again lets the triggered command and the closing run before returning;
    // the result is the menu as shown before any choice.
    popup->hide();
    Pump();
    return shown;
}

// Queues a drag for the next one the program starts: its path of steps and whether it drops at the
// end.
void ScriptDrag(std::vector<DragStep> steps, bool drop)
{
    g_drags.drags.emplace_back(std::move(steps), drop);
}

// Plays a drag through the core's drop-target calls: the first step enters, each later step moves
// over, then the last step's window gets the drop or the drag leaves. With steps at A then B and
// drop set, A sees DragEnter, B sees DragOver and then Drop at B's point. No steps means no call
// and DROPEFFECT_NONE.
DWORD RunDrag(const std::map<UINT, std::vector<std::uint8_t>>& data, DWORD allowed, const std::vector<DragStep>& steps,
              bool drop)
{
    if (steps.empty())
        return DROPEFFECT_NONE;
    POINT screen{};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        screen = steps[i].client;
        // Each step's point is in its own window's client coordinates; the core gets screen
        // coordinates.
        ClientToScreen(steps[i].hwnd, &screen);
        if (i == 0) {
            core::DragEnter(steps[i].hwnd, data, steps[i].keyState, screen, allowed);
        } else {
            core::DragOver(steps[i].hwnd, steps[i].keyState, screen, allowed);
        }
    }
    if (!drop) {
        core::DragLeave();
        return DROPEFFECT_NONE;
    }
    // screen still holds the last step's converted point from the loop.
    return core::Drop(steps.back().hwnd, steps.back().keyState, screen, allowed);
}

// Acts as another program dropping data. It finds the widget under the screen point and climbs to
// the nearest one that accepts drops, without leaving its top-level window. It then sends enter,
// move and drop events at that point, with copy and move allowed. The result is the drop's action
// as a DROPEFFECT, or none when nothing accepts.
DWORD SystemDrop(POINT screen, const std::vector<std::pair<std::string, std::string>>& mime, DWORD keyState)
{
    QWidget* widget = qt::WidgetOf(WindowFromPoint(screen));
    while (widget && !widget->acceptDrops())
        widget = widget->isWindow() ? nullptr : widget->parentWidget();
    if (!widget)
        return DROPEFFECT_NONE;
    QMimeData data;
    // Each pair is a MIME type and its raw bytes; the explicit size keeps embedded zero bytes.
    for (const auto& [type, bytes] : mime) {
        data.setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    const QPointF at = widget->mapFromGlobal(QPointF(screen.x, screen.y));
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at.toPoint(), actions, &data, ButtonsOf(keyState), ModifiersOf(keyState));
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at.toPoint(), actions, &data, ButtonsOf(keyState), ModifiersOf(keyState));
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(at, actions, &data, ButtonsOf(keyState), ModifiersOf(keyState));
    QApplication::sendEvent(widget, &drop);
    // The events were sent synchronously; the pump handles what their handlers posted before the
    // result is read.
    Pump();
    if (!drop.isAccepted())
        return DROPEFFECT_NONE;
    // Link maps too although only copy and move are offered; any other action counts as none.
    switch (drop.dropAction()) {
    case Qt::CopyAction:
        return DROPEFFECT_COPY;
    case Qt::MoveAction:
        return DROPEFFECT_MOVE;
    case Qt::LinkAction:
        return DROPEFFECT_LINK;
    default:
        return DROPEFFECT_NONE;
    }
}

// Reads every format on the system clipboard as raw bytes keyed by MIME type; no data gives an
// empty list.
std::vector<std::pair<std::string, std::string>> SystemClipboard()
{
    std::vector<std::pair<std::string, std::string>> mime;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
        for (const QString& type : data->formats())
            mime.emplace_back(type.toStdString(), data->data(type).toStdString());
    }
    return mime;
}

void SetSystemClipboard(const std::vector<std::pair<std::string, std::string>>& mime)
{
    // Allocated on the heap because QClipboard::setMimeData takes ownership of it.
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : mime) {
        data->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    QGuiApplication::clipboard()->setMimeData(data);
    // Pumps so the change's notifications are handled before returning.
    Pump();
}

// Sends one key press and release, with the given modifiers, to KeyReceiver's widget. Nothing is
// sent without a receiver or for a key QtKeyOf cannot map.
void SystemKeyWith(int virtualKey, bool control, bool shift, bool alt)
{
    QWidget* receiver = KeyReceiver();
    const Qt::Key key = QtKeyOf(virtualKey);
    if (!receiver || key == Qt::Key_unknown)
        return;
    // The key carries its modifiers; polling code reads them from the input state.
    const InputFrame before = Input().Current();
    InputFrame held = before;
    held.control = control;
    held.shift = shift;
    Input().SetCurrent(held);
    Qt::KeyboardModifiers modifiers;
    if (control)
        modifiers |= Qt::ControlModifier;
    if (shift)
        modifiers |= Qt::ShiftModifier;
    if (alt)
        modifiers |= Qt::AltModifier;
    QTest::keyPress(receiver, key, modifiers);
    // A pump after each event lets the press and the release be handled apart, in order.
    Pump();
    QTest::keyRelease(receiver, key, modifiers);
    Pump();
    Input().SetCurrent(before);
}

// Types text as one press and release per character into KeyReceiver's widget, pumping once after
// the last.
void SystemType(const std::u16string& text)
{
    QWidget* receiver = KeyReceiver();
    if (!receiver)
        return;
    QTest::keyClicks(receiver, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    Pump();
}

// Moves or resizes hwnd's widget to the screen rectangle; an unknown window is skipped, but the
// pump still runs.
void SystemResize(HWND hwnd, RECT screen)
{
    if (QWidget* widget = qt::WidgetOf(hwnd))
        widget->setGeometry(qt::ToQRect(screen));
    Pump();
}

// Minimised and maximised map to the matching Qt states, and any other show state restores the
// normal state. A widget without a platform window is left unchanged.
void SystemShowState(HWND hwnd, int state)
{
    // Through the platform window, as a window manager's change arrives.
    QWidget* widget = qt::WidgetOf(hwnd);
    if (widget && widget->windowHandle()) {
        widget->windowHandle()->setWindowState(state == SW_SHOWMINIMIZED   ? Qt::WindowMinimized
                                               : state == SW_SHOWMAXIMIZED ? Qt::WindowMaximized
                                                                           : Qt::WindowNoState);
    }
    Pump();
}

// The child process and all it has written to standard output so far; output only grows.
struct ProgramRun::Impl {
    QProcess process;
    std::string output;
    // One service round: Qt events for at most ms, the layer's queues, then up to ms waiting for
    // output, which is appended. A round can take about twice ms.
    void Serve(int ms)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
        core::DrainQueues();
        process.waitForReadyRead(ms);
        output += process.readAllStandardOutput().toStdString();
    }
};

// argv[0] names the program and the rest are its arguments. Standard error passes through to this
// process while standard output is captured. The start is awaited for at most kPatienceMs.
ProgramRun::ProgramRun(const std::vector<std::string>& argv) : m_impl(std::make_unique<Impl>())
{
    QStringList arguments;
    for (std::size_t i = 1; i < argv.size(); ++i)
        arguments << QString::fromStdString(argv[i]);
    m_impl->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_impl->process.start(QString::fromStdString(argv.empty() ? std::string() : argv[0]), arguments);
    m_impl->process.waitForStarted(kPatienceMs);
}

// A child still running is killed, then waited for up to kPatienceMs.
ProgramRun::~ProgramRun()
{
    if (m_impl->process.state() != QProcess::NotRunning) {
        m_impl->process.kill();
        m_impl->process.waitForFinished(kPatienceMs);
    }
}

// The child's process id from QProcess, 0 when none is running.
long long ProgramRun::Pid() const
{
    return m_impl->process.processId();
}

// Serves in 10 ms rounds until text shows in the captured output, returning false on timeout. If
// the child exits first, its last output decides at once.
bool ProgramRun::WaitFor(const std::string& text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_impl->output.find(text) == std::string::npos) {
        if (clock.elapsed() > timeoutMs)
            return false;
        if (m_impl->process.state() == QProcess::NotRunning) {
            m_impl->output += m_impl->process.readAllStandardOutput().toStdString();
            return m_impl->output.find(text) != std::string::npos;
        }
        m_impl->Serve(10);
    }
    // What the program just did reaches this one through the window system's
    // events (a new clipboard owner): let them arrive.
    for (int i = 0; i < 10; ++i)
        m_impl->Serve(10);
    return true;
}

// Closes the child's standard input, then serves until it exits. The result is its exit code after
// a normal exit, and -1 after a crash or after killing it on timeout.
int ProgramRun::Finish(int timeoutMs)
{
    m_impl->process.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    while (m_impl->process.state() != QProcess::NotRunning) {
        if (clock.elapsed() > timeoutMs) {
            m_impl->process.kill();
            m_impl->process.waitForFinished(kPatienceMs);
            return -1;
        }
        m_impl->Serve(10);
    }
    // Reads what the child wrote last, so Output afterwards has everything.
    m_impl->output += m_impl->process.readAllStandardOutput().toStdString();
    return m_impl->process.exitStatus() == QProcess::NormalExit ? m_impl->process.exitCode() : -1;
}

// Appends what is unread and returns a copy of the whole output so far.
std::string ProgramRun::Output()
{
    m_impl->output += m_impl->process.readAllStandardOutput().toStdString();
    return m_impl->output;
}

} // namespace platform::testing
