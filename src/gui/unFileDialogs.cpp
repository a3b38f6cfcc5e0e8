#include "unFileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace {

const QString DefaultSuffix = QStringLiteral("txt");
constexpr int LeastNameWidth = 160;
const QStringList FileFilters = {
    QStringLiteral("Text Files (*.txt)"), QStringLiteral("Dictionary Files (*.dic)"),
    QStringLiteral("List Files (*.lst)"), QStringLiteral("All Files (*)")};

// The size, type and date columns take the width of what they show in the folder just read; the
// name column takes the rest of the view, but never less than a short name needs.
void FitDetailColumns(const QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>();
    if (view == nullptr) {
        return;
    }
    const QHeaderView& header = *view->header();
    int others = 0;
    for (int column = 1; column < header.count(); ++column) {
        view->resizeColumnToContents(column);
        others += header.sectionSize(column);
    }
    view->setColumnWidth(0, std::max(LeastNameWidth, view->viewport()->width() - others));
}

QSize FirstSize(const QWidget& dialog) {
    const QScreen* screen = dialog.screen();
    return screen != nullptr ? FileDialogSize.boundedTo(screen->availableGeometry().size())
                             : FileDialogSize;
}

// A name completion still open after the dialog has closed would go on holding the keyboard and
// the next click of the window beneath.
void CloseCompletion(const QFileDialog& dialog) {
    for (const QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr && completer->popup()->isVisible()) {
            completer->popup()->hide();
        }
    }
}

// A file dialog that closes its name completion before it closes itself. Taking a typed name
// can bring the completion back while the dialog closes; left open, it would keep its hold on the
// keyboard and the pointer while the window beneath is activated, and that window would then miss
// its activation.
class TFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void done(int result) override {
        CloseCompletion(*this);
        QFileDialog::done(result);
    }
};

} // namespace

QFileDialog* NewFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
    auto* dialog = new TFileDialog(parent);
    dialog->setObjectName(QLatin1String(name));
    dialog->setAcceptMode(mode);
    dialog->setNameFilters(FileFilters);
    dialog->setDefaultSuffix(DefaultSuffix);
    dialog->resize(FirstSize(*dialog));
    if (const auto* files = dialog->findChild<QFileSystemModel*>()) {
        QObject::connect(files, &QFileSystemModel::directoryLoaded, dialog,
                         [dialog] { FitDetailColumns(*dialog); });
    }
    return dialog;
}

QStringList RunFileDialog(QFileDialog& dialog, QString& lastName) {
    QWidget* const owner =
        dialog.parentWidget() != nullptr ? dialog.parentWidget()->window() : nullptr;
    const QPointer<QWidget> focused = owner != nullptr ? owner->focusWidget() : nullptr;
    if (!lastName.isEmpty()) {
        dialog.selectFile(lastName);
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    CloseCompletion(dialog);
    if (owner != nullptr) {
        owner->activateWindow();
        if (focused != nullptr) {
            focused->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
    if (!accepted) {
        return {};
    }
    QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty()) {
        lastName = chosen.first();
    }
    return chosen;
}
