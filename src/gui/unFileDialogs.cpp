#include "unFileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace {

const QString DefaultSuffix = QStringLiteral("txt");
constexpr int LeastNameWidth = 160;
const QStringList FileFilters = {
    QStringLiteral("Text Files (*.txt)"), QStringLiteral("Dictionary Files (*.dic)"),
    QStringLiteral("List Files (*.lst)"), QStringLiteral("All Files (*)")};

// Keeps the columns of a file dialog's detail view fitted to the view: the size, type and date
// columns as wide as what they show (or their heading, where that is wider), the name column the
// rest of the view's width, but never less than a short name needs. The columns are fitted again
// when a folder's files have been read or added, and whenever the view's width changes: when the
// dialog takes its size, when the user resizes it, and when a folder long enough for the vertical
// scroll bar narrows the view, which would otherwise cover the end of the date column.
class TColumnFit : public QObject {
public:
    TColumnFit(QTreeView& view, const QFileSystemModel& files)
        : QObject(&view), FView(view), FViewport(view.viewport()) {
        view.viewport()->installEventFilter(this);
        // Queued: the view has laid out the new rows by then.
        connect(&files, &QFileSystemModel::directoryLoaded, this, &TColumnFit::Fit,
                Qt::QueuedConnection);
        connect(&files, &QFileSystemModel::rowsInserted, this, &TColumnFit::Fit,
                Qt::QueuedConnection);
    }

protected:
    // The viewport is known by its address alone: it also reports events while the view is
    // being destroyed, when the view can no longer be asked.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == FViewport) {
            const auto* resize = static_cast<const QResizeEvent*>(event);
            if (resize->size().width() != resize->oldSize().width()) {
                Fit();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Fit() {
        const QHeaderView& header = *FView.header();
        int others = 0;
        for (int column = 1; column < header.count(); ++column) {
            FView.resizeColumnToContents(column);
            others += header.sectionSize(column);
        }
        FView.setColumnWidth(0, std::max(LeastNameWidth, FView.viewport()->width() - others));
    }

    QTreeView& FView;
    const QObject* FViewport;
};

QSize FirstSize(const QWidget& dialog) {
    const QScreen* screen = dialog.screen();
    return screen != nullptr ? FileDialogSize.boundedTo(screen->availableGeometry().size())
                             : FileDialogSize;
}

// Places the dialog, frame included, at the centre of the window that opens it, as Qt places a
// dialog it has shown before; within the screen's free area. Qt's own placing guesses the frame
// of a dialog not yet framed by the window manager and puts such a dialog higher, so the dialog is
// placed here every time. Until the window manager has framed the dialog, the window's own frame
// stands in for the dialog's: the window manager draws both alike.
void CentreOnOwner(QDialog& dialog, const QWidget& owner) {
    const QSize ownFrame = dialog.frameGeometry().size() - dialog.size();
    const QSize frame = ownFrame.isEmpty() ? owner.frameGeometry().size() - owner.size() : ownFrame;
    const QSize outer = dialog.size() + frame;
    QRect place(owner.frameGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2),
                outer);
    if (const QScreen* screen = owner.screen()) {
        const QRect room = screen->availableGeometry();
        place.moveLeft(
            std::max(room.left(), std::min(place.left(), room.right() + 1 - outer.width())));
        place.moveTop(
            std::max(room.top(), std::min(place.top(), room.bottom() + 1 - outer.height())));
    }
    dialog.move(place.topLeft());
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
    auto* view = dialog->findChild<QTreeView*>();
    const auto* files = dialog->findChild<QFileSystemModel*>();
    if (view != nullptr && files != nullptr) {
        new TColumnFit(*view, *files);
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
    if (owner != nullptr) {
        CentreOnOwner(dialog, *owner);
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
