// One host widget per window: Qt gives hit testing, stacking and
// presentation; the layer keeps the window's state. Painting only presents
// the retained surface, after serving a pending WM_PAINT. Qt input becomes
// messages posted to the layer's queue in client coordinates (to the capture
// window while there is one); keys go to the focus window, the wheel to the
// window under the pointer.

#include "platform/qt/QtBackend.h"

#include "foundation/FTrace.h"
#include "platform/core/Gdi.h"
#include "platform/qt/X11.h"

#include <QCloseEvent>
#include <QCursor>
#include <QPixmap>
#include <QPointer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWindow>

#include <memory>
#include <optional>
#include <vector>

namespace platform::qt {

WPARAM KeyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    WPARAM mk = 0;
    if (buttons & Qt::LeftButton)
        mk |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        mk |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        mk |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        mk |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mk |= MK_CONTROL;
    return mk;
}

core::HeldModifiers HeldOf(Qt::KeyboardModifiers modifiers)
{
    return {(modifiers & Qt::ControlModifier) != 0, (modifiers & Qt::ShiftModifier) != 0,
            (modifiers & Qt::AltModifier) != 0};
}

namespace {

UINT ButtonMessage(Qt::MouseButton button, UINT left, UINT right, UINT middle)
{
    switch (button) {
    case Qt::LeftButton:
        return left;
    case Qt::RightButton:
        return right;
    case Qt::MiddleButton:
        return middle;
    default:
        return 0;
    }
}

// Input reaches a window only when it and every ancestor are enabled.
bool AcceptsInput(HWND hwnd)
{
    for (HWND h = hwnd; h; h = GetParent(h)) {
        if (!IsWindowEnabled(h))
            return false;
    }
    return IsWindow(hwnd) != FALSE;
}

HWND TopOf(HWND hwnd)
{
    while (HWND parent = GetParent(hwnd))
        hwnd = parent;
    return hwnd;
}

// The window system's standard cursors as Qt's shapes.
Qt::CursorShape StandardShape(int id)
{
    switch (id) {
    case 32513:
        return Qt::IBeamCursor;
    case 32514:
        return Qt::WaitCursor;
    case 32515:
        return Qt::CrossCursor;
    case 32516:
        return Qt::UpArrowCursor;
    case 32642:
        return Qt::SizeFDiagCursor;
    case 32643:
        return Qt::SizeBDiagCursor;
    case 32644:
        return Qt::SizeHorCursor;
    case 32645:
        return Qt::SizeVerCursor;
    case 32646:
        return Qt::SizeAllCursor;
    case 32648:
        return Qt::ForbiddenCursor;
    case 32649:
        return Qt::PointingHandCursor;
    case 32650:
        return Qt::BusyCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// Qt reads "[*]" in a title as the place of its modified mark and drops it;
// a doubled one stands for itself, so a file named so keeps its name.
QString WindowTitleFor(std::u16string_view title)
{
    QString text = QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size()));
    text.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return text;
}

// The frame widths the window manager gave the windows with a caption so
// far: new ones get the same.
std::optional<RECT>& KnownFrame()
{
    static std::optional<RECT> frame;
    return frame;
}

// The window not mapped yet that the layer asked the keyboard for last, when
// no request came after it: asked for as the server maps it.
QPointer<HostWidget> g_keyboardOnceMapped;

// The window system asked to give the top-level window the keyboard, if it
// still shows.
void ActivateOnServer(HostWidget* widget)
{
    if (!widget || !widget->isVisible())
        return;
    // A window a common dialog holds would take no key: the keyboard goes
    // to the dialog, as a window under a modal dialog hands it on.
    if (QWidget* dialog = CommonDialogHolding(widget)) {
        BringForward(dialog);
        return;
    }
    widget->activateWindow();
}

class WindowHost : public core::IWindowHost {
public:
    WindowHost(HostWidget* widget, bool fixedSize) : m_widget(widget), m_fixedSize(fixedSize) {}
    ~WindowHost() override
    {
        if (!m_widget)
            return;
        m_widget->Detach();
        m_widget->hide();
        // While Qt delivers an event the widget or a child of it may be the
        // receiver: Qt deletes it once that delivery has returned. Outside a
        // delivery nothing of Qt's holds it, and a deferred delete would wait
        // for a Qt event loop that the layer's own loop never runs.
        if (LayerApplication::Delivering()) {
            m_widget->deleteLater();
        } else {
            delete m_widget.data();
        }
    }
    void SetGeometry(const RECT& rect, const RECT& frame, int border) override
    {
        if (!m_widget)
            return;
        QRect r = ToQRect(rect);
        if (HostWidget* parent = dynamic_cast<HostWidget*>(m_widget->parentWidget())) {
            r.translate(parent->ClientOffset());
        }
        // The widget is what lies inside the window system's frame.
        const QRect inner = r.adjusted(frame.left, frame.top, -frame.right, -frame.bottom);
        m_widget->SetBorder(border);
        m_widget->ResizeSurface(QSize(std::max(0, inner.width() - 2 * border),
                                      std::max(0, inner.height() - 2 * border - m_widget->MenuHeight())));
        // The frame's widths are known (or empty until the window manager framed
        // the window): the widget goes inside, so the frame lands on the rectangle.
        const HostWidget::ApplyingGeometry applying(*m_widget);
        // A window manager places a window it maximises, and its answer comes
        // back as the window's place: a rectangle of the layer's own would
        // reach it as the end of the maximising, and Qt would count the window
        // normal from then on without a word, so that restoring it later asked
        // nothing of the window manager.
        if (m_widget->isWindow() && m_widget->isMaximized() && WindowManagerMaximisesOnX11())
            return;
        if (m_fixedSize)
            m_widget->setFixedSize(inner.size());
        m_widget->setGeometry(inner);
    }
    RECT ExpectedFrame() override
    {
        if (!m_widget || !m_widget->isWindow() || QGuiApplication::platformName() != QLatin1String("xcb"))
            return {};
        if (const std::optional<RECT> known = KnownFrame())
            return *known;
        const std::optional<RECT> asked = FrameExtentsFromX11(m_widget->winId());
        if (asked)
            KnownFrame() = asked;
        return asked.value_or(RECT{});
    }
    void Activate() override
    {
        // The offscreen platform activates at once, inside this call; the layer
        // has made the window active already.
        if (!m_widget || !m_widget->isWindow() || QGuiApplication::platformName() == QLatin1String("offscreen"))
            return;
        // A window on the screen is asked for at once. One not mapped yet is
        // asked for as the server maps it, unless the layer asked for another
        // meanwhile: a handler that shows several windows in turn (the
        // browser, then the review window it opens) has the window system
        // asked for the last alone. Qt holds the request of a window until it
        // is mapped; asked for each, the window manager had the requests only
        // after it had mapped them all and given the last the keyboard, and
        // an earlier window had it back for a moment, with the keys typed then.
        if (m_widget->MappedOnServer() || QGuiApplication::platformName() != QLatin1String("xcb")) {
            g_keyboardOnceMapped = nullptr;
            ActivateOnServer(m_widget);
            return;
        }
        g_keyboardOnceMapped = m_widget;
    }
    void StayInFrontOfCommonDialog() override
    {
        QWidget* dialog = RunningCommonDialog();
        if (!m_widget || !m_widget->isWindow() || !dialog)
            return;
        dialog->winId();
        m_widget->winId();
        if (m_widget->windowHandle() && dialog->windowHandle())
            m_widget->windowHandle()->setTransientParent(dialog->windowHandle());
    }
    void SetVisible(bool visible) override
    {
        if (!m_widget)
            return;
        m_widget->setVisible(visible);
        if (visible)
            KeepEmptyTitle();
    }
    void SetEnabled(bool enabled) override
    {
        if (m_widget)
            m_widget->setEnabled(enabled);
    }
    void Restack(IWindowHost* above) override
    {
        // Top-level stacking lives in the layer; the offscreen platform has none.
        // Qt stacks a top-level window under no other: the core raises them.
        if (!m_widget || (m_widget->isWindow() && QGuiApplication::platformName() == QLatin1String("offscreen")))
            return;
        auto* other = static_cast<WindowHost*>(above);
        if (other && other->m_widget) {
            m_widget->stackUnder(other->m_widget);
        } else {
            m_widget->raise();
        }
    }
    void SchedulePresent(const RECT& client) override
    {
        if (m_widget)
            m_widget->update(ToQRect(client).translated(m_widget->ClientOffset()));
    }
    void PresentNow(const RECT& client) override
    {
        if (!m_widget)
            return;
        const QRect r = ToQRect(client).translated(m_widget->ClientOffset());
        // Qt paints nothing inside a paint; that presentation then comes later.
        if (core::PaintDepth() > 0) {
            m_widget->update(r);
        } else {
            m_widget->repaint(r);
        }
    }
    void SetTitle(std::u16string_view title) override
    {
        if (!m_widget)
            return;
        m_widget->setWindowTitle(WindowTitleFor(title));
        KeepEmptyTitle();
    }
    void SetMouseGrab(bool grab) override
    {
        // The layer routes every mouse event to the capture window itself; the
        // grab makes the window system deliver moves outside our windows (the
        // offscreen platform has no pointer of its own to grab).
        if (!m_widget || QGuiApplication::platformName() == QLatin1String("offscreen"))
            return;
        if (grab) {
            m_widget->grabMouse();
        } else {
            m_widget->releaseMouse();
        }
    }
    void SetKeyboardFocus() override
    {
        if (m_widget)
            m_widget->setFocus(Qt::OtherFocusReason);
    }
    void SetCursorShape(HCURSOR cursor) override
    {
        if (!m_widget)
            return;
        int standard = 0;
        core::PixelImage image;
        POINT hotspot{};
        if (!cursor) {
            m_widget->setCursor(Qt::BlankCursor);
        } else if (!core::CursorShapeOf(cursor, standard, image, hotspot)) {
            m_widget->setCursor(Qt::ArrowCursor);
        } else if (standard != 0) {
            m_widget->setCursor(StandardShape(standard));
        } else {
            const QImage picture(reinterpret_cast<const uchar*>(image.argb.data()), image.width, image.height,
                                 QImage::Format_ARGB32_Premultiplied);
            m_widget->setCursor(QCursor(QPixmap::fromImage(picture.copy()), hotspot.x, hotspot.y));
        }
    }
    std::unique_ptr<core::IDrawTarget> OpenSurface() override
    {
        return m_widget ? OpenWindowSurface(m_widget->Hwnd()) : nullptr;
    }
    HostWidget* Widget() const { return m_widget; }

private:
    // Qt names a window without a title after the program; a window whose
    // text is empty (the adjustment palette's) shows an empty title bar.
    void KeepEmptyTitle()
    {
        if (m_widget->isWindow() && m_widget->windowTitle().isEmpty() && m_widget->testAttribute(Qt::WA_WState_Created))
            ClearWindowNameOnX11(m_widget->winId());
    }

    QPointer<HostWidget> m_widget;
    // A window without a sizing border: the window manager offers no resizing
    // and no maximising (it reads the size hints, not the buttons asked for).
    bool m_fixedSize;
};

// An owned window with a title bar (a dialog, a message box, a progress
// dialog, an owned palette) stays in front of its owner: the window manager
// keeps it there, as the owner's own window, so that a click on the owner a
// modal dialog disabled cannot bury the dialog behind it.
bool StaysInFrontOfOwner(DWORD style, HWND owner)
{
    return owner && (style & WS_CAPTION) == WS_CAPTION;
}

// The title bar's buttons as the window's style asks for them: a dialog or
// a palette has a close box alone, a frame also minimise and maximise.
Qt::WindowFlags TitleBarHints(DWORD style)
{
    Qt::WindowFlags hints = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        hints |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        hints |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        hints |= Qt::WindowMaximizeButtonHint;
    return hints;
}

// A tool window (a palette) is a utility window on the desktop, with the
// small decoration window managers give those; an owned one with a caption
// is a dialog.
Qt::WindowFlags FlagsFor(DWORD style, DWORD exStyle, HWND owner)
{
    if (style & WS_CHILD)
        return Qt::Widget;
    Qt::WindowFlags flags;
    if ((style & WS_CAPTION) != WS_CAPTION) {
        flags = Qt::Tool | Qt::FramelessWindowHint;
    } else if (exStyle & WS_EX_TOOLWINDOW) {
        flags = Qt::Tool | TitleBarHints(style);
    } else {
        flags = (owner ? Qt::Dialog : Qt::Window) | TitleBarHints(style);
    }
    if (exStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

} // namespace

QWidget* RunningCommonDialog()
{
    // The layer's own dialogs are no modal windows for Qt: a modal widget is
    // a common dialog (the innermost, when one opened another).
    QWidget* modal = QApplication::activeModalWidget();
    return modal && !dynamic_cast<HostWidget*>(modal) ? modal->window() : nullptr;
}

QWidget* CommonDialogHolding(QWidget* window)
{
    QWidget* dialog = RunningCommonDialog();
    if (!dialog || !window || dialog == window->window())
        return nullptr;
    const QWindow* held = window->window()->windowHandle();
    const QWindow* holding = dialog->windowHandle();
    if (held && holding && holding->isAncestorOf(held, QWindow::IncludeTransients))
        return nullptr;
    return dialog;
}

void BringForward(QWidget* dialog)
{
    // A window manager minimises a window's dialogs with it: the dialog and
    // the windows it stands in front of show again first, the top-level ones
    // first (hidden, the dialog could not be answered, and Qt gives a window
    // the keyboard only once it shows).
    std::vector<QWindow*> chain;
    for (QWindow* window = dialog->windowHandle(); window; window = window->transientParent())
        chain.push_back(window);
    for (auto window = chain.rbegin(); window != chain.rend(); ++window) {
        if ((*window)->windowStates() & Qt::WindowMinimized)
            (*window)->setWindowStates((*window)->windowStates() & ~Qt::WindowMinimized);
    }
    dialog->raise();
    dialog->activateWindow();
}

HostWidget* WidgetOf(HWND hwnd)
{
    core::WindowRecord* record = core::Record(hwnd);
    if (!record || !record->host)
        return nullptr;
    return static_cast<WindowHost*>(record->host.get())->Widget();
}

namespace {

// The window is transient for its owner's (WM_TRANSIENT_FOR on X11).
// The widget keeps no Qt parent: its life stays the layer's to end.
void StayInFrontOfOwner(QWidget* dialog, HWND owner)
{
    HostWidget* ownerWidget = WidgetOf(owner);
    if (!ownerWidget)
        return;
    QWidget* ownerWindow = ownerWidget->window();
    ownerWindow->winId();
    dialog->winId();
    if (dialog->windowHandle() && ownerWindow->windowHandle())
        dialog->windowHandle()->setTransientParent(ownerWindow->windowHandle());
}

} // namespace

std::unique_ptr<core::IWindowHost> QtHost::CreateWindowHost(HWND hwnd)
{
    core::WindowRecord* record = core::Record(hwnd);
    if (!record)
        return nullptr;
    QWidget* parent = record->parent ? WidgetOf(record->parent) : nullptr;
    auto* widget = new HostWidget(hwnd, parent, FlagsFor(record->style, record->exStyle, record->owner));
    if (StaysInFrontOfOwner(record->style, record->owner))
        StayInFrontOfOwner(widget, record->owner);
    const bool sizingBorder = (record->style & WS_THICKFRAME) != 0;
    const bool titleBar = (record->style & WS_CAPTION) == WS_CAPTION;
    return std::make_unique<WindowHost>(widget, titleBar && !sizingBorder && !(record->style & WS_CHILD));
}

HostWidget::HostWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_hwnd(hwnd)
{
    setMouseTracking(true); // moves without a button are messages too
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground); // undrawn surface pixels show the parent
    setAutoFillBackground(false);
    hide();
}

void HostWidget::ResizeSurface(QSize client)
{
    if (client == m_surface.size())
        return;
    QImage next(client, QImage::Format_ARGB32_Premultiplied);
    next.fill(Qt::transparent);
    // A window of no size has no surface to keep anything in.
    if (!m_surface.isNull() && !next.isNull()) {
        QPainter p(&next);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_surface);
    }
    m_surface = std::move(next);
}

void HostWidget::DrawBorder(QPainter& painter, const QRect& window, int border)
{
    // WS_BORDER: one black pixel; WS_EX_CLIENTEDGE: a sunken two-pixel edge.
    QRect r = window;
    for (int i = 0; i < border; ++i) {
        const int fromClient = border - 1 - i;
        const QColor outer = fromClient >= 2 || border == 1
                                 ? Qt::black
                                 : (fromClient == 1 ? QColor(160, 160, 160) : QColor(105, 105, 105));
        const QColor inner =
            fromClient >= 2 || border == 1 ? Qt::black : (fromClient == 1 ? Qt::white : QColor(227, 227, 227));
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), outer);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), outer);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), inner);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), inner);
        r.adjust(1, 1, -1, -1);
    }
}

void HostWidget::paintEvent(QPaintEvent* event)
{
    if (m_hwnd)
        core::PaintIfNeeded(m_hwnd);
    QPainter p(this);
    if (m_border > 0)
        DrawBorder(p, rect(), m_border);
    const QRect client = event->rect().translated(-ClientOffset()) & m_surface.rect();
    if (!client.isEmpty())
        p.drawImage(client.topLeft() + ClientOffset(), m_surface, client);
    FTRACE("paint.screen", "hwnd=%p area=%dx%d", static_cast<void*>(m_hwnd), client.width(), client.height());
}

void HostWidget::PostMouse(QMouseEvent* event, UINT message)
{
    FTRACE("input.qt", "type=%d", int(event->type()));
    if (m_hwnd)
        PostMouseMessage(m_hwnd, event, message);
}

bool PostMouseMessage(HWND hwnd, QMouseEvent* event, UINT message)
{
    if (!hwnd || message == 0)
        return false;
    const QPoint global = event->globalPosition().toPoint();
    HWND target = GetCapture();
    if (!target)
        target = hwnd;
    if (!AcceptsInput(target))
        return false;
    POINT client{global.x(), global.y()};
    ScreenToClient(target, &client);
    if (message == WM_MOUSEMOVE && !GetCapture()) {
        SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        // A window manager raised the window clicked, also an active one.
        core::UserRaised(TopOf(target));
        SetActiveWindow(TopOf(target));
    }
    core::PostInputMessage(target, message, KeyStateOf(event->buttons(), event->modifiers()),
                           MAKELPARAM(client.x, client.y), HeldOf(event->modifiers()));
    return true;
}

UINT MouseMessageOf(QEvent::Type type, Qt::MouseButton button)
{
    switch (type) {
    case QEvent::MouseButtonPress:
        return ButtonMessage(button, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN);
    case QEvent::MouseButtonRelease:
        return ButtonMessage(button, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP);
    case QEvent::MouseButtonDblClick:
        return ButtonMessage(button, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK);
    case QEvent::MouseMove:
        return WM_MOUSEMOVE;
    default:
        return 0;
    }
}

void HostWidget::mousePressEvent(QMouseEvent* event)
{
    PostMouse(event, MouseMessageOf(event->type(), event->button()));
}
void HostWidget::mouseReleaseEvent(QMouseEvent* event)
{
    PostMouse(event, MouseMessageOf(event->type(), event->button()));
}
// Every window of the framework takes double clicks.
void HostWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    PostMouse(event, MouseMessageOf(event->type(), event->button()));
}
void HostWidget::mouseMoveEvent(QMouseEvent* event)
{
    PostMouse(event, WM_MOUSEMOVE);
}

// The wheel turns what the pointer is over, as desktops do, whichever
// window has the keyboard (the capture window while there is one).
void HostWidget::wheelEvent(QWheelEvent* event)
{
    FTRACE("input.qt", "type=%d", int(event->type()));
    HWND target = GetCapture();
    if (!target)
        target = m_hwnd;
    if (!target || !AcceptsInput(target))
        return;
    const QPoint global = event->globalPosition().toPoint();
    const int delta = event->angleDelta().y();
    PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(KeyStateOf(event->buttons(), event->modifiers()), delta),
                 MAKELPARAM(global.x(), global.y()));
}

// A key that reached this window while an edit of another one has the
// keyboard (a window a modal dialog disabled still holds the server's
// keyboard) is typed into that edit's entry now, as the keys that reach the
// entry itself are: posted, it would come after them, and an edit takes its
// letters only from its entry.
bool HostWidget::TypedIntoEntry(HWND target, QKeyEvent* event)
{
    HostWidget* edit = target ? WidgetOf(target) : nullptr;
    QWidget* entry = edit && edit != this ? edit->TextEntry() : nullptr;
    if (!entry || !AcceptsInput(target))
        return false;
    const std::unique_ptr<QEvent> copy(event->clone());
    QCoreApplication::sendEvent(entry, copy.get());
    return true;
}

void HostWidget::keyPressEvent(QKeyEvent* event)
{
    FTRACE("input.qt", "type=%d key=0x%x", int(event->type()), unsigned(event->key()));
    HWND target = GetFocus();
    if (!target)
        target = m_hwnd;
    if (TypedIntoEntry(target, event))
        return;
    const int vk = VirtualKeyOf(event->key());
    if (!target || vk == 0 || !AcceptsInput(target))
        return;
    const bool alt = event->modifiers() & Qt::AltModifier;
    const LPARAM flags = 1 | (event->isAutoRepeat() ? (1 << 30) : 0);
    core::PostInputMessage(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), flags,
                           HeldOf(event->modifiers()));
}

void HostWidget::keyReleaseEvent(QKeyEvent* event)
{
    HWND target = GetFocus();
    if (!target)
        target = m_hwnd;
    const int vk = VirtualKeyOf(event->key());
    if (!target || vk == 0 || event->isAutoRepeat() || !AcceptsInput(target))
        return;
    const bool alt = event->modifiers() & Qt::AltModifier;
    core::PostInputMessage(target, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), LPARAM{1} | (LPARAM{3} << 30),
                           HeldOf(event->modifiers()));
}

// Qt drops the keys of a disabled window, but a window a modal dialog
// disabled may still have the server's keyboard: the window manager has not
// moved it to the dialog yet, or does not. Its keys go where the layer's
// focus is, into the dialog, as every window's keys do.
bool HostWidget::event(QEvent* event)
{
    if (isWindow() && !isEnabled()) {
        if (event->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::KeyRelease) {
            keyReleaseEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

// Closing is the window's decision: it gets WM_CLOSE.
void HostWidget::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (m_hwnd)
        Guarded([&] { core::UserAskedToClose(m_hwnd); });
}

void HostWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && m_hwnd && isWindow() && isActiveWindow()) {
        Guarded([&] {
            core::UserRaised(m_hwnd);
            core::UserActivated(m_hwnd);
        });
    }
    if (event->type() == QEvent::WindowStateChange && m_hwnd && isWindow())
        ReportShowState();
    QWidget::changeEvent(event);
}

// Minimised, maximised or restored by the window system: the window's
// WM_SYSCOMMAND decides.
void HostWidget::ReportShowState()
{
    const int state = isMinimized() ? SW_SHOWMINIMIZED : isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    Guarded([&] { core::UserShowState(m_hwnd, state); });
}

// A top-level window moved, resized or framed by the window system (the
// layer's own changes find the rectangle they set). The layer's rectangle
// is the frame's.
void HostWidget::ReportGeometry()
{
    if (!m_hwnd || !isWindow() || !isVisible() || m_applyingGeometry > 0)
        return;
    const QRect inner = geometry();
    // The frame's widths as the window system has them now: the widget's own
    // copy follows only its next move or resize, and a window manager may
    // publish new widths after both.
    const QWindow* window = windowHandle();
    const QRect outer = window ? inner.marginsAdded(window->frameMargins()) : frameGeometry();
    const RECT frame{inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom()};
    if (frame.left < 0 || frame.top < 0 || frame.right < 0 || frame.bottom < 0)
        return;
    const bool framed = frame.left > 0 || frame.top > 0 || frame.right > 0 || frame.bottom > 0;
    // A maximised window's frame (perhaps without edges) is no pattern for others.
    if (framed && !(windowFlags() & Qt::FramelessWindowHint) && !isMaximized() && !isFullScreen())
        KnownFrame() = frame;
    Guarded([&] {
        if (isMaximized() || isFullScreen()) {
            // The window manager's own place: its rectangle and frame (a maximised
            // window may lose its edges) go together, or the layer would ask for
            // the old rectangle back and end the maximising.
            core::UserPlaced(m_hwnd, ToRect(outer), frame);
        } else if (!core::UserFrameChanged(m_hwnd, frame)) {
            // A new frame keeps the window's rectangle: the size Qt reports with it
            // is still the old client area's.
            core::UserResized(m_hwnd, ToRect(outer));
        }
    });
}

void HostWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ReportGeometry();
}

void HostWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    ReportGeometry();
}

// A window manager may publish a window's new frame (a maximised window's
// edges taken away, a restored one's given back) after the move or resize
// that came with it has been reported, with nothing else to follow: the
// layer's rectangle, which is the frame's, kept the old widths then. Qt
// reads the new ones once it has handled this event, so they are reported
// after it.
bool HostWidget::nativeEvent(const QByteArray& type, void* message, qintptr* result)
{
    if (isWindow() && type == "xcb_generic_event_t") {
        if (FrameExtentsChangedOnX11(message))
            QMetaObject::invokeMethod(
                this, [this] { ReportGeometry(); }, Qt::QueuedConnection);
        if (const int mapping = MappingChangedOnX11(message); mapping != 0) {
            m_mappedOnServer = mapping > 0;
            // Before Qt handles the map: it sends the request once it has.
            if (m_mappedOnServer && g_keyboardOnceMapped == this) {
                g_keyboardOnceMapped = nullptr;
                ActivateOnServer(this);
            }
        }
    }
    if (isWindow() && m_hwnd && type == "xcb_generic_event_t") {
        // A window a common dialog holds gets no close from Qt, which drops
        // it: the window is told all the same, and decides (it waits for the
        // dialog, which comes in front as the close's answer).
        if (CloseAskedOnX11(message)) {
            if (QWidget* dialog = CommonDialogHolding(this)) {
                PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
                BringForward(dialog);
                return true;
            }
        }
        // Given the keyboard (by a window manager on a click, which it may
        // answer by raising the window over the dialog too; without one, by
        // the layer), such a window would drop every key: the dialog comes in
        // front and takes it.
        if (FocusGivenOnX11(message)) {
            if (QPointer<QWidget> dialog = CommonDialogHolding(this)) {
                QMetaObject::invokeMethod(
                    dialog,
                    [dialog] {
                        if (dialog)
                            BringForward(dialog);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    return QWidget::nativeEvent(type, message, result);
}

int VirtualKeyOf(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_BracketLeft:
        return VK_OEM_4;
    case Qt::Key_BracketRight:
        return VK_OEM_6;
    default:
        return 0;
    }
}

} // namespace platform::qt
