#include "app/controls/file_choice.h"

#include "app/controls/named.h"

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

QFileDialog* keptFileDialog(QFileDialog*& dialog, QWidget* parent, const char* name,
                            QFileDialog::AcceptMode mode, const char* title, const char* filter,
                            const char* suffix) {
    if (dialog) return dialog;
    dialog = named(new QFileDialog(parent), name);
    dialog->setWindowTitle(QString::fromUtf8(title));
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QString::fromLatin1(suffix));
    dialog->setNameFilter(QString::fromLatin1(filter));
    return dialog;
}

} // namespace tarvolin
