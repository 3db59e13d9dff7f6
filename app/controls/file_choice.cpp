/*
 * Runs file dialogs through two replaceable handlers that live as long as the program, falling
 * back to the dialog's own exec(). A handler set for single files also serves chooseFiles when no
 * handler for several files is set.
 */
#include "app/controls/file_choice.h"

#include <QFileDialog>

namespace tarvolin {

namespace {

QString runModal(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted) return {};
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

// A local static is built at first use, so a setter may run at any point of start-up.
FileChoiceHandler& handler() {
    static FileChoiceHandler current;
    return current;
}

FilesChoiceHandler& filesHandler() {
    static FilesChoiceHandler current;
    return current;
}

} // namespace

void setFileChoiceHandler(FileChoiceHandler replacement) {
    handler() = std::move(replacement);
}

QString chooseFile(QFileDialog* dialog) {
    return handler() ? handler()(dialog) : runModal(dialog);
}

void setFilesChoiceHandler(FilesChoiceHandler replacement) {
    filesHandler() = std::move(replacement);
}

QStringList chooseFiles(QFileDialog* dialog) {
    if (filesHandler()) return filesHandler()(dialog);
    if (handler()) {
        const QString one = handler()(dialog);
        // An empty path means cancelled and must become an empty list, not a list holding one
        // empty path.
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
}

} // namespace tarvolin
