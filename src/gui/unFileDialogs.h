#pragma once

#include <QFileDialog>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// The size at which a file dialog first opens: room for the name, size, type and date columns
// beside the folder list. The user's own size is kept from then on.
inline constexpr QSize FileDialogSize{760, 460};

// One of the window's file dialogs: the text, dictionary, list and all-files filters, the first
// of them chosen, the default extension "txt", and the columns of its detail view kept fitted
// to the view's width.
QFileDialog* NewFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode);

// Shows dialog modally, centred on the window that opens it, starting from the name chosen in
// its last use, and returns the names chosen now; none when the user cancels. The first of them is
// remembered for the next use. Afterwards the window that opened the dialog is active again, with
// the keyboard focus where it was, even when the dialog left its name completion open.
QStringList RunFileDialog(QFileDialog& dialog, QString& lastName);
