// The Qt side of dialogs, controls, menus, the clipboard and drags:
// hosted text entries, menu bars and pop-up menus built from the layer's
// menus (each pop-up asks its window's update handlers before it shows;
// chosen commands come back as WM_COMMAND; no Qt shortcut is set, the
// layer translates accelerators), the system clipboard in the desktop's
// MIME types, drop targets on host widgets and QDrag for drags, and the
// minimised and maximised states of top-level windows.

#include "platform/core/Controls.h"
#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>

#include <map>

namespace platform::qt {
namespace {

constexpr int kMenuBarHeight = 20;

// Asks twice by position: once with no buffer for the text's length, then with a buffer one longer
// so the terminator fits, and trims to the count the second call returns; for an item
// "Open\tCtrl+O" the length is 11, the buffer 12, and the string ends up 11 long.
QString MenuText(HMENU menu, UINT position)
{
    const int length = GetMenuStringW(menu, position, nullptr, 0, MF_BYPOSITION);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetMenuStringW(menu, position, text.data(), length + 1, MF_BYPOSITION)));
    // The part after a tab (the keys) is only shown; Qt shows it as such.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Fills a Qt menu from a layer menu. Pop-ups fill themselves when they are
// about to show, after their window's update handlers ran.
void Fill(QMenu* qmenu, HMENU menu, HWND owner, std::map<QAction*, UINT>* chosen);

// The pop-up is rebuilt on every showing, not once, so whatever the update handlers in
// MenuPopupShowing enable, check or add shows as it is now. The lambda copies `chosen` as a
// pointer, so the map it names must outlive every showing. If the handlers destroyed the menu,
// IsMenu fails and the pop-up stays empty after the clear.
void FillOnShow(QMenu* qmenu, HMENU menu, HWND owner, int index, std::map<QAction*, UINT>* chosen)
{
    QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [=] {
        Guarded([&] { core::MenuPopupShowing(owner, menu, index); });
        // Without the clear each showing would append a second copy of the items.
        qmenu->clear();
        if (IsMenu(menu))
            Fill(qmenu, menu, owner, chosen);
    });
}

void Fill(QMenu* qmenu, HMENU menu, HWND owner, std::map<QAction*, UINT>* chosen)
{
    // Walks the layer menu by position: separators become Qt separators, pop-ups become sub-menus
    // filled only when shown, and plain items become actions that carry their command id.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            qmenu->addSeparator();
            continue;
        }
        QAction* action;
        if (state & MF_POPUP) {
            QMenu* sub = qmenu->addMenu(MenuText(menu, static_cast<UINT>(i)));
            FillOnShow(sub, GetSubMenu(menu, i), owner, i, chosen);
            action = sub->menuAction();
        } else {
            action = qmenu->addAction(MenuText(menu, static_cast<UINT>(i)));
            const UINT id = GetMenuItemID(menu, i);
            action->setData(QVariant::fromValue(id));
            // With a map, the caller resolves the id after exec, and nested sub-menus record into
            // the same map. Without one, triggering the action sends MenuCommandChosen to the
            // owner straight away.
            if (chosen) {
                (*chosen)[action] = id;
            } else {
                QObject::connect(action, &QAction::triggered, action,
                                 [owner, id] { core::MenuCommandChosen(owner, id); });
            }
        }
        // Also applies to a sub-menu's own action, so a greyed pop-up cannot be opened.
        action->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
        // Only checked items become checkable, so unchecked items show no box at all.
        if (state & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The default item is marked only by a bold font.
        if (state & MF_DEFAULT) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
        }
    }
}

// Finds the bar by the object name SetMenuBar gives it. Null means the frame has no bar:
// SetMenuBar then builds one, and PlaceBar does nothing.
QMenuBar* BarOf(HostWidget* widget)
{
    return widget->findChild<QMenuBar*>(QStringLiteral("layerMenuBar"));
}

void PlaceBar(HostWidget* widget)
{
    if (QMenuBar* bar = BarOf(widget)) {
        // Sits inside the frame's border, spanning the width less both borders, and never goes
        // below zero. With width 300 and border 4 the bar is at (4,4), 292 wide and 20 high; with
        // width 6 it is 0 wide.
        bar->setGeometry(widget->Border(), widget->Border(), std::max(0, widget->width() - 2 * widget->Border()),
                         kMenuBarHeight);
    }
}

// Keeps a frame's menu bar across its top.
class BarPlacer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            if (auto* widget = dynamic_cast<HostWidget*>(object))
                PlaceBar(widget);
        }
        // Returning false lets the resize still reach the widget itself.
        return false;
    }
};

// Each effect bit maps to one Qt action flag; any other bits are dropped, and DROPEFFECT_NONE
// gives an empty set.
Qt::DropActions QtActions(DROPEFFECT effects)
{
    Qt::DropActions actions;
    if (effects & DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (effects & DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    if (effects & DROPEFFECT_LINK)
        actions |= Qt::LinkAction;
    return actions;
}

DROPEFFECT Effects(Qt::DropActions actions)
{
    DROPEFFECT effects = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction)
        effects |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        effects |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        effects |= DROPEFFECT_LINK;
    return effects;
}

// Picks a single action, preferring move, then copy, then link: COPY|MOVE gives MoveAction. No
// bits gives IgnoreAction, which refuses the drop.
Qt::DropAction QtAction(DROPEFFECT effect)
{
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    if (effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Copies only the types KnownMimeTypes lists, in that list's order; other formats are left behind.
// Null data gives an empty bag.
core::MimeBag BagOf(const QMimeData* data)
{
    core::MimeBag bag;
    if (!data)
        return bag;
    for (const std::string& type : core::KnownMimeTypes()) {
        const QString name = QString::fromStdString(type);
        if (data->hasFormat(name))
            bag.emplace_back(type, data->data(name).toStdString());
    }
    return bag;
}

QMimeData* MimeOf(const core::MimeBag& bag)
{
    // Returned as a new object for the clipboard or a QDrag, which take it over. A type repeated
    // in the bag keeps its last bytes, because setData replaces.
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : bag) {
        data->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    return data;
}

DWORD DropKeyState(const QDropEvent* event)
{
    // KeyStateOf gives buttons and modifiers; Alt is added here as MK_ALT.
    DWORD keys = static_cast<DWORD>(KeyStateOf(event->buttons(), event->modifiers()));
    if (event->modifiers() & Qt::AltModifier)
        keys |= MK_ALT;
    return keys;
}

// Drag events of a host widget that registered a drop target.
class DropFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Widgets that are not host widgets, or have no window handle yet, get their events
        // untouched.
        auto* widget = dynamic_cast<HostWidget*>(object);
        if (!widget || !widget->Hwnd())
            return false;
        const HWND hwnd = widget->Hwnd();
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const QPoint global = widget->mapToGlobal(drag->position().toPoint());
            const POINT screen{global.x(), global.y()};
            const DROPEFFECT allowed = Effects(drag->possibleActions());
            DROPEFFECT effect = DROPEFFECT_NONE;
            // `effect` starts as DROPEFFECT_NONE, so it stays refused if the call never assigns
            // it. Only the enter passes the data's bag (through FromMime); moves pass just the
            // keys and the position.
            Guarded([&] {
                effect = event->type() == QEvent::DragEnter
                             ? core::DragEnter(hwnd, core::FromMime(BagOf(drag->mimeData())), DropKeyState(drag),
                                               screen, allowed)
                             : core::DragOver(hwnd, DropKeyState(drag), screen, allowed);
            });
            // The enter is always taken, so the moves keep coming; a position the
            // target refuses shows the refusal.
            drag->setDropAction(QtAction(effect));
            if (effect != DROPEFFECT_NONE || event->type() == QEvent::DragEnter) {
                drag->accept();
            } else {
                drag->ignore();
            }
            // Returning true keeps the widget's own drag handlers from running.
            return true;
        }
        case QEvent::DragLeave:
            Guarded(core::DragLeave);
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QPoint global = widget->mapToGlobal(drop->position().toPoint());
            DROPEFFECT effect = DROPEFFECT_NONE;
            Guarded([&] {
                // The target's answer decides both the action reported back to the source and
                // whether the drop counts as accepted.
                effect =
                    core::Drop(hwnd, DropKeyState(drop), {global.x(), global.y()}, Effects(drop->possibleActions()));
            });
            drop->setDropAction(QtAction(effect));
            if (effect != DROPEFFECT_NONE) {
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
        }
    }
};

class QtServices : public core::IUiServices {
public:
    // The text entry comes entirely from MakeHostedEdit.
    std::unique_ptr<core::ITextEdit> CreateTextEdit(HWND hwnd, bool multiline, core::ITextEditEvents* events) override
    {
        return MakeHostedEdit(hwnd, multiline, events);
    }

    void SetMenuBar(HWND hwnd, HMENU menu) override
    {
        // Windows without a host widget are ignored.
        HostWidget* widget = WidgetOf(hwnd);
        if (!widget)
            return;
        QMenuBar* bar = BarOf(widget);
        // A null menu removes the bar and gives its height back to the window.
        if (!menu) {
            delete bar;
            widget->SetMenuHeight(0);
            return;
        }
        // The bar and its placer are set up once per widget; later calls only clear and rebuild
        // the entries. setNativeMenuBar(false) keeps the bar inside the widget.
        if (!bar) {
            bar = new QMenuBar(widget);
            bar->setObjectName(QStringLiteral("layerMenuBar"));
            bar->setNativeMenuBar(false);
            bar->setFixedHeight(kMenuBarHeight);
            widget->installEventFilter(&m_placer);
        }
        bar->clear();
        const int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i) {
            const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            // Top-level separators are not shown in the bar.
            if (state & MF_SEPARATOR)
                continue;
            if (state & MF_POPUP) {
                QMenu* popup = bar->addMenu(MenuText(menu, static_cast<UINT>(i)));
                // A null map, so commands from the bar's pop-ups arrive through MenuCommandChosen.
                FillOnShow(popup, GetSubMenu(menu, i), hwnd, i, nullptr);
                popup->menuAction()->setEnabled(!(state & (MF_GRAYED | MF_DISABLED)));
            } else {
                QAction* action = bar->addAction(MenuText(menu, static_cast<UINT>(i)));
                const UINT id = GetMenuItemID(menu, i);
                QObject::connect(action, &QAction::triggered, action,
                                 [hwnd, id] { core::MenuCommandChosen(hwnd, id); });
            }
        }
        // The widget learns the bar's height first; PlaceBar then puts the bar in that space.
        widget->SetMenuHeight(kMenuBarHeight);
        PlaceBar(widget);
        bar->show();
    }

    // The flags argument is ignored. exec blocks until an item is chosen or the menu is dismissed;
    // the id comes from the map Fill recorded, which covers sub-menus too.
    UINT TrackPopupMenu(HMENU menu, UINT, POINT screen, HWND owner) override
    {
        // The owner's widget owns the menu: a close that destroys the owner
        // while the menu runs (the session's end) takes the menu with it.
        QPointer<QMenu> popup = new QMenu(WidgetOf(owner));
        std::map<QAction*, UINT> chosen;
        Fill(popup, menu, owner, &chosen);
        QAction* action = popup->exec(QPoint(screen.x, screen.y));
        // The QPointer is null if the menu was deleted during exec, and then no id is returned.
        if (!popup)
            return 0;
        delete popup;
        // A dismissed menu returns a null action, which is not in the map, so the result is 0.
        auto it = chosen.find(action);
        return it == chosen.end() ? 0 : it->second;
    }

    core::MimeBag ReadClipboard() override { return BagOf(QGuiApplication::clipboard()->mimeData()); }

    void WriteClipboard(const core::MimeBag& data) override { QGuiApplication::clipboard()->setMimeData(MimeOf(data)); }

    void AcceptDrops(HWND hwnd, bool accept) override
    {
        HostWidget* widget = WidgetOf(hwnd);
        if (!widget)
            return;
        widget->setAcceptDrops(accept);
        // Removing first leaves exactly one filter after `true` and none after `false`, however
        // often this is called.
        widget->removeEventFilter(&m_drops);
        if (accept)
            widget->installEventFilter(&m_drops);
    }

    // The drag is parented to the active window's host widget; with no such widget nothing is
    // dragged. exec blocks until the drop, with copy as the default action, and IgnoreAction comes
    // back as DROPEFFECT_NONE.
    DROPEFFECT RunDrag(const core::MimeBag& data, DROPEFFECT allowed) override
    {
        HostWidget* source = WidgetOf(GetActiveWindow());
        if (!source)
            return DROPEFFECT_NONE;
        auto* drag = new QDrag(source);
        drag->setMimeData(MimeOf(data));
        const Qt::DropAction done = drag->exec(QtActions(allowed), Qt::CopyAction);
        return Effects(done);
    }

    void SetShowState(HWND hwnd, int state) override
    {
        HostWidget* widget = WidgetOf(hwnd);
        if (!widget || !widget->isWindow())
            return;
        // Any state other than minimised or maximised, SW_SHOWNORMAL for instance, becomes no
        // state. Only top-level windows are changed, and only when their state differs.
        const Qt::WindowStates qtState = state == SW_SHOWMINIMIZED   ? Qt::WindowMinimized
                                         : state == SW_SHOWMAXIMIZED ? Qt::WindowMaximized
                                                                     : Qt::WindowNoState;
        if (widget->windowState() != qtState)
            widget->setWindowState(qtState);
    }

private:
    // One placer and one drop filter serve every widget; neither keeps per-widget state, because
    // each takes the widget from the event's object.
    BarPlacer m_placer;
    DropFilter m_drops;
};

} // namespace

core::IUiServices* QtUiServices()
{
    // Created on first call and shared for the whole process.
    static QtServices services;
    return &services;
}

} // namespace platform::qt
