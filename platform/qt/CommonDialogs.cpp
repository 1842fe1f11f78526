// Qt's common dialogs for people: files go through QFileDialog; the printer
// set-up and the font with its colour are small dialogs of the layer's own
// (Qt's print dialog lists only CUPS's printers, not the printer into a file
// that printing offers; its font dialog has neither a colour nor a fixed
// size). Each runs modally over its owner's window; the
// layer's queues keep being served inside.

#include "platform/core/CommonDialogs.h"
#include "platform/afx/AfxPrinters.h"
#include "platform/core/Printers.h"
#include "platform/qt/QtBackend.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QComboBox>
#include <QPageSize>
#include <QPushButton>
#include <QSpinBox>

#include <utility>

namespace platform::qt {
namespace {

QString Text(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

QWidget* OwnerWidget(HWND owner)
{
    HostWidget* widget = WidgetOf(owner);
    return widget ? widget->window() : nullptr;
}

// A dialog of Qt's opened over another one gives the keyboard back to it when
// it ends: without a window manager nothing else does, and the keys typed
// next would reach no window. (The offscreen platform has no keyboard.)
void KeyboardBackTo(QWidget* window)
{
    if (window && window->isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        window->activateWindow();
}

COLORREF RefOf(const QColor& c)
{
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}

// A combo box entry of each paper the set-up offers, by its Windows paper
// code; a code not among them is added so the choice in hand stays.
void FillPapers(QComboBox& papers, short current)
{
    for (const QPageSize::PageSizeId id :
         {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3, QPageSize::A5, QPageSize::Executive}) {
        const QPageSize size(id);
        papers.addItem(size.name(), size.windowsId());
    }
    if (current > 0 && papers.findData(int{current}) < 0) {
        const QPageSize size(QPageSize::id(current));
        if (size.isValid())
            papers.addItem(size.name(), int{current});
    }
    papers.setCurrentIndex(std::max(0, papers.findData(int{current})));
}

// The program's exit key typed in the dialog asks the program to exit, the
// close key of the window the dialog is over asks that window to close (each
// once the dialog has ended), as in the layer's own dialogs.
class CloseKeyFilter final : public QObject {
public:
    explicit CloseKeyFilter(HWND owner) : m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        BYTE modifiers = 0;
        if (key->modifiers() & Qt::ControlModifier)
            modifiers |= FCONTROL;
        if (key->modifiers() & Qt::ShiftModifier)
            modifiers |= FSHIFT;
        if (key->modifiers() & Qt::AltModifier)
            modifiers |= FALT;
        if (!core::AskToCloseWithKey(m_owner, static_cast<UINT>(VirtualKeyOf(key->key())), modifiers))
            return QObject::eventFilter(watched, event);
        return true;
    }

private:
    HWND m_owner;
};

// A dialog over its owner's window, held on the heap: should that window go
// while the dialog runs (its widget deletes its children), the dialog is
// deleted once, by it, and its run answers as cancelled.
template <class Dialog>
class HeldDialog {
public:
    template <class... Args>
    explicit HeldDialog(HWND owner, Args&&... args)
        : m_dialog(new Dialog(OwnerWidget(owner), std::forward<Args>(args)...)), m_closeKeys(owner)
    {
        // Keys reach the dialog's focused control first: the filter sees them all.
        QApplication::instance()->installEventFilter(&m_closeKeys);
    }
    ~HeldDialog()
    {
        QApplication::instance()->removeEventFilter(&m_closeKeys);
        delete m_dialog.data();
    }
    HeldDialog(const HeldDialog&) = delete;
    HeldDialog& operator=(const HeldDialog&) = delete;

    Dialog* get() const { return m_dialog.data(); }
    Dialog* operator->() const { return m_dialog.data(); }
    // Confirmed, and still there to be read.
    bool RunAccepted() { return m_dialog->exec() == QDialog::Accepted && m_dialog; }

private:
    QPointer<Dialog> m_dialog;
    CloseKeyFilter m_closeKeys;
};

} // namespace

bool RunPrinterSetupDialog(core::PrintSetupRequest& request)
{
    HeldDialog<QDialog> dialog(request.owner);
    dialog->setWindowTitle(QObject::tr("Print Setup"));
    auto* layout = new QFormLayout(dialog.get());
    auto* printers = new QComboBox(dialog.get());
    printers->setObjectName(QStringLiteral("printers"));
    for (const std::u16string& name : request.printers)
        printers->addItem(Text(name));
    if (!request.printer.empty() && printers->findText(Text(request.printer)) < 0) {
        printers->insertItem(0, Text(request.printer));
    }
    printers->setCurrentIndex(std::max(0, printers->findText(Text(request.printer))));
    auto* papers = new QComboBox(dialog.get());
    papers->setObjectName(QStringLiteral("papers"));
    FillPapers(*papers, request.mode.dmPaperSize);
    auto* orientation = new QComboBox(dialog.get());
    orientation->setObjectName(QStringLiteral("orientation"));
    orientation->addItem(QObject::tr("Portrait"), int{DMORIENT_PORTRAIT});
    orientation->addItem(QObject::tr("Landscape"), int{DMORIENT_LANDSCAPE});
    orientation->setCurrentIndex(request.mode.dmOrientation == DMORIENT_LANDSCAPE ? 1 : 0);
    auto* copies = new QSpinBox(dialog.get());
    copies->setObjectName(QStringLiteral("copies"));
    copies->setRange(1, 999);
    copies->setValue(std::max<int>(request.mode.dmCopies, 1));
    layout->addRow(QObject::tr("Printer"), printers);
    layout->addRow(QObject::tr("Paper"), papers);
    layout->addRow(QObject::tr("Orientation"), orientation);
    layout->addRow(QObject::tr("Copies"), copies);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get());
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addRow(buttons);
    if (!dialog.RunAccepted() || printers->currentText().isEmpty())
        return false;
    request.printer = printers->currentText().toStdU16String();
    request.mode.dmCopies = static_cast<short>(copies->value());
    request.mode.dmOrientation = static_cast<short>(orientation->currentData().toInt());
    request.mode.dmPaperSize = static_cast<short>(papers->currentData().toInt());
    request.mode.dmFields |= DM_COPIES | DM_ORIENTATION | DM_PAPERSIZE;
    return true;
}

namespace {

bool ChooseFontAndColour(core::FontRequest& request)
{
    HeldDialog<QDialog> dialog(request.owner);
    dialog->setWindowTitle(QObject::tr("Font"));
    auto* layout = new QFormLayout(dialog.get());
    auto* face = new QFontComboBox(dialog.get());
    face->setCurrentFont(FontFor(request.font));
    auto* size = new QSpinBox(dialog.get());
    const bool limited = request.flags & CF_LIMITSIZE;
    size->setRange(limited ? request.minPoints : 1, limited ? request.maxPoints : 400);
    size->setValue((request.pointTenths + 5) / 10);
    auto* bold = new QCheckBox(QObject::tr("Bold"), dialog.get());
    bold->setChecked(request.font.lfWeight >= FW_BOLD);
    auto* italic = new QCheckBox(QObject::tr("Italic"), dialog.get());
    italic->setChecked(request.font.lfItalic != 0);
    layout->addRow(QObject::tr("Font"), face);
    layout->addRow(QObject::tr("Size"), size);
    layout->addRow(bold);
    layout->addRow(italic);
    QCheckBox* underline = nullptr;
    QCheckBox* strikeOut = nullptr;
    QColor colour(GetRValue(request.colour), GetGValue(request.colour), GetBValue(request.colour));
    if (request.flags & CF_EFFECTS) {
        underline = new QCheckBox(QObject::tr("Underline"), dialog.get());
        underline->setChecked(request.font.lfUnderline != 0);
        strikeOut = new QCheckBox(QObject::tr("Strike-out"), dialog.get());
        strikeOut->setChecked(request.font.lfStrikeOut != 0);
        auto* pick = new QPushButton(QObject::tr("Colour..."), dialog.get());
        auto showColour = [pick, &colour] { pick->setStyleSheet(QStringLiteral("color: %1").arg(colour.name())); };
        showColour();
        QObject::connect(pick, &QPushButton::clicked, dialog.get(), [parent = dialog.get(), &colour, showColour] {
            const QColor chosen = QColorDialog::getColor(colour, parent);
            KeyboardBackTo(parent);
            if (chosen.isValid())
                colour = chosen;
            showColour();
        });
        layout->addRow(underline);
        layout->addRow(strikeOut);
        layout->addRow(QObject::tr("Colour"), pick);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get());
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addRow(buttons);
    if (!dialog.RunAccepted())
        return false;

    const std::u16string family = face->currentFont().family().left(LF_FACESIZE - 1).toStdU16String();
    std::fill(std::begin(request.font.lfFaceName), std::end(request.font.lfFaceName), u'\0');
    std::copy(family.begin(), family.end(), request.font.lfFaceName);
    request.font.lfWeight = bold->isChecked() ? FW_BOLD : FW_NORMAL;
    request.font.lfItalic = italic->isChecked();
    if (underline)
        request.font.lfUnderline = underline->isChecked();
    if (strikeOut)
        request.font.lfStrikeOut = strikeOut->isChecked();
    request.pointTenths = size->value() * 10;
    request.colour = RefOf(colour);
    return true;
}

// "Pictures" with "*.jpg;*.png" becomes "Pictures (*.jpg *.png)".
QStringList NameFilters(const core::FileRequest& request)
{
    QStringList filters;
    for (const auto& [description, patterns] : request.filters) {
        QString list = Text(patterns);
        list.replace(u';', u' ');
        filters << QStringLiteral("%1 (%2)").arg(Text(description), list);
    }
    return filters;
}

bool ChooseFileByQt(core::FileRequest& request)
{
    HeldDialog<QFileDialog> dialog(request.owner, Text(request.title), Text(request.folder));
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & OFN_OVERWRITEPROMPT));
    const QStringList filters = NameFilters(request);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        dialog->selectNameFilter(filters.value(request.filterIndex - 1, filters.first()));
    }
    if (!request.path.empty())
        dialog->selectFile(Text(request.path));
    if (!dialog.RunAccepted() || dialog->selectedFiles().isEmpty())
        return false;
    request.path = dialog->selectedFiles().first().toStdU16String();
    request.filterIndex = static_cast<int>(filters.indexOf(dialog->selectedNameFilter())) + 1;
    return true;
}

class QtDialogDriver : public core::IDialogDriver {
public:
    bool PrintSetup(core::PrintSetupRequest& request) override { return RunPrinterSetupDialog(request); }
    bool ChooseFont(core::FontRequest& request) override { return ChooseFontAndColour(request); }
    bool ChooseFile(core::FileRequest& request) override { return ChooseFileByQt(request); }
};

// Qt's dialogs serve from the moment the library is loaded (tests replace them).
[[maybe_unused]] const bool g_qtDialogs = [] {
    core::SetDialogDriver(&QtDialogs());
    return true;
}();

} // namespace

core::IDialogDriver& QtDialogs()
{
    static QtDialogDriver driver;
    return driver;
}

} // namespace platform::qt
