/*
 * Lets tests decide how the program's common dialogs answer. A single scripted driver holds one
 * answer function per dialog kind; once installed as the dialog driver, each request goes to its
 * function, and a kind with no function reports cancellation. The two print-setup answers run the
 * real Qt dialog and act on it through timers queued before it opens, because the dialog's modal
 * loop blocks the call: one picks a printer, the other reports where the dialog appears. Tests can
 * also switch back to the window system's dialogs or press a button in a running dialog.
 */
#include "platform/testing/CommonDialogs.h"

#include "platform/qt/QtBackend.h"
#include "platform/testing/Headless.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace platform::testing {
namespace {

struct ScriptedDialogs : core::IDialogDriver {
    std::function<bool(core::PrintSetupRequest&)> printSetup;
    std::function<bool(core::FontRequest&)> font;
    std::function<bool(core::FileRequest&)> file;

    // An unset answer returns false, as if the user cancelled.
    bool PrintSetup(core::PrintSetupRequest& request) override { return printSetup && printSetup(request); }
    bool ChooseFont(core::FontRequest& request) override { return font && font(request); }
    bool ChooseFile(core::FileRequest& request) override { return file && file(request); }
};

ScriptedDialogs& Script()
{
    static ScriptedDialogs script;
    return script;
}

} // namespace

void AnswerPrintSetups(std::function<bool(core::PrintSetupRequest&)> answer)
{
    Script().printSetup = std::move(answer);
}
void AnswerFontDialogs(std::function<bool(core::FontRequest&)> answer)
{
    Script().font = std::move(answer);
}
void AnswerFileDialogs(std::function<bool(core::FileRequest&)> answer)
{
    Script().file = std::move(answer);
}

void AnswerPrintSetupsInTheDialog(std::u16string printer, std::vector<std::u16string>* shown)
{
    Script().printSetup = [printer, shown](core::PrintSetupRequest& request) {
        // The zero timer fires only once the dialog's own modal loop is running, so the dialog
        // opened below is by then the active modal widget.
        QTimer::singleShot(0, [printer, shown] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            auto* list = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("printers")) : nullptr;
            // Without the printer list the dialog is rejected and *shown is left as it was.
            if (!list) {
                if (dialog)
                    dialog->reject();
                return;
            }
            shown->clear();
            for (int i = 0; i < list->count(); ++i)
                shown->push_back(list->itemText(i).toStdU16String());
            const int chosen = list->findText(QString::fromStdU16String(printer));
            // An unknown printer cancels the dialog, but only after the names it showed have been
            // recorded.
            if (chosen < 0) {
                dialog->reject();
                return;
            }
            list->setCurrentIndex(chosen);
            dialog->accept();
        });
        return qt::RunPrinterSetupDialog(request);
    };
}

void ShowPrintSetupsOnTheDisplay(std::function<void(RECT frame)> shown)
{
    Script().printSetup = [shown](core::PrintSetupRequest& request) {
        constexpr int kLookEveryMs = 50;
        constexpr int kLooks = kPatienceMs / kLookEveryMs;
        auto looks = std::make_shared<int>(0);
        auto* timer = new QTimer(QApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [timer, looks, shown] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Keeps looking until the dialog is active, for at most kLooks ticks 50 ms apart;
            // after that it reports whatever dialog is active, or nothing if none is.
            if (!(dialog && dialog->isActiveWindow()) && ++*looks < kLooks)
                return;
            timer->stop();
            timer->deleteLater();
            if (!dialog)
                return;
            const QRect frame = dialog->frameGeometry();
            // RECT holds the right and bottom edges: a frame at 10,20 of 300 by 200 gives {10, 20,
            // 310, 220}.
            shown(RECT{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()});
        });
        timer->start(kLookEveryMs);
        return qt::RunPrinterSetupDialog(request);
    };
}

bool PressCommonDialogButton(const std::u16string& text)
{
    QWidget* dialog = qt::RunningCommonDialog();
    if (!dialog)
        return false;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QString::fromStdU16String(text)) {
            // The click is queued for the event loop, so the button's handler runs only after this
            // function has returned.
            QTimer::singleShot(0, button, &QPushButton::click);
            return true;
        }
    }
    return false;
}

void UseTheWindowSystemsDialogs()
{
    core::SetDialogDriver(&qt::QtDialogs());
}

void CancelDialogs()
{
    // With every answer cleared, each dialog reports cancellation.
    core::SetDialogDriver(&Script());
    Script().printSetup = nullptr;
    Script().font = nullptr;
    Script().file = nullptr;
}

void InstallScriptedDialogs()
{
    core::SetDialogDriver(&Script());
}

} // namespace platform::testing
