// The open-file dialog goes through one replaceable function, so that a window can be driven
// without a person to pick the file.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace tarvolin {

// The dialog kept in `dialog`, made the first time with its object name, title, mode, name
// filter and the suffix a name without one gets; a dialog made once keeps the folder it was
// last in.
QFileDialog* keptFileDialog(QFileDialog*& dialog, QWidget* parent, const char* name,
                            QFileDialog::AcceptMode mode, const char* title, const char* filter,
                            const char* suffix);

// Returns the chosen file's path, or an empty text when the user cancelled.
using FileChoiceHandler = std::function<QString(QFileDialog* dialog)>;

// Replaces how the dialog is run; an empty handler restores the modal dialog.
void setFileChoiceHandler(FileChoiceHandler handler);

// Runs dialog as it is set up; the chosen file's path, empty when none was chosen.
QString chooseFile(QFileDialog* dialog);

// A dialog in which several files may be chosen: their paths, none when cancelled.
using FilesChoiceHandler = std::function<QStringList(QFileDialog* dialog)>;
// Replaces how such a dialog is run; an empty handler restores the modal dialog, or the
// handler of setFileChoiceHandler when one is set (it chooses one file).
void setFilesChoiceHandler(FilesChoiceHandler handler);
QStringList chooseFiles(QFileDialog* dialog);

} // namespace tarvolin
