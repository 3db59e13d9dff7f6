/*
 * Asks which register writes of a restore are to be made and returns one flag per write, or no
 * list at all on cancel. confirmRestore() hands the question to the installed handler if there is
 * one, else to a modal dialog built on the spot. Both answers pass through the same last step,
 * which fits the flags to the number of writes, so a caller can index them by write.
 */
#include "app/pages/restore_confirm.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvolin {

namespace {

std::optional<std::vector<bool>> runModal(QWidget* parent, const RestoreConfirmation& c) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("RestoreConfirmation"));
    dialog.setWindowTitle(QStringLiteral("Restore writable registers"));
    dialog.resize(720, 480);
    auto* layout = new QVBoxLayout(&dialog);
    const bool otherStation = !c.stationWarning.isEmpty();
    if (otherStation) {
        // Above the list, where it is read before any tick is set.
        auto* warning = new QLabel(c.stationWarning, &dialog);
        warning->setObjectName(QStringLiteral("RestoreStationWarning"));
        warning->setWordWrap(true);
        // Keeps QLabel from guessing the format: text that looks like markup is shown as it is.
        warning->setTextFormat(Qt::PlainText);
        warning->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; color: #8b0000; "
                                              "background: #fff0f0; border: 2px solid #8b0000; "
                                              "padding: 6px; }"));
        layout->addWidget(warning);
    }
    layout->addWidget(new QLabel(
        QStringLiteral("These registers differ from %1. Ticked ones are written, one by one, "
                       "and read back.")
            .arg(c.fileName),
        &dialog));

    auto* list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("RestoreWrites"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("Grid"), QStringLiteral("Addr"),
                           QStringLiteral("Feldname"), QStringLiteral("Device"),
                           QStringLiteral("Snapshot"), QStringLiteral("Note")});
    for (const RestoreWrite& w : c.writes) {
        auto* item = new QTreeWidgetItem(list, {gridName(w.grid), QString::number(w.address),
                                                w.name, w.nowText, w.fileText, w.note});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Setting a check state is also what makes the tick box appear. With a station warning
        // even the proposed writes start unticked, so each one has to be chosen by hand.
        item->setCheckState(0, w.proposed && !otherStation ? Qt::Checked : Qt::Unchecked);
    }
    list->header()->resizeSections(QHeaderView::ResizeToContents);
    layout->addWidget(list, 2);

    if (!c.skipped.empty()) {
        layout->addWidget(new QLabel(QStringLiteral("Left alone:"), &dialog));
        auto* skipped = new QTreeWidget(&dialog);
        skipped->setObjectName(QStringLiteral("RestoreSkipped"));
        skipped->setRootIsDecorated(false);
        skipped->setHeaderLabels(
            {QStringLiteral("Addr"), QStringLiteral("Feldname"), QStringLiteral("Reason")});
        for (const RestoreSkip& s : c.skipped)
            new QTreeWidgetItem(skipped, {QString::number(s.address), s.name, s.reason});
        skipped->header()->resizeSections(QHeaderView::ResizeToContents);
        layout->addWidget(skipped, 1);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Enter alone must not write one station's settings onto another.
    if (otherStation) buttons->button(QDialogButtonBox::Cancel)->setDefault(true);

    // Cancel, Escape and closing the window all end here. That differs from OK with nothing
    // ticked, which returns a list of false flags.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<bool> ticked;
    // Items were added in the order of c.writes and the list is not sorted, so item i is write i.
    // Turning on sorting would break that match.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        ticked.push_back(list->topLevelItem(i)->checkState(0) == Qt::Checked);
    return ticked;
}

// Holds the one handler of the process. The static starts empty, so the modal dialog answers until
// setRestoreConfirmHandler() installs something.
RestoreConfirmHandler& handler() {
    static RestoreConfirmHandler current;
    return current;
}

} // namespace

void setRestoreConfirmHandler(RestoreConfirmHandler replacement) {
    handler() = std::move(replacement);
}

std::optional<std::vector<bool>> confirmRestore(QWidget* parent,
                                                const RestoreConfirmation& confirmation) {
    // The first pair of parentheses fetches the stored function, the second calls it. It is tested
    // first because calling an empty std::function throws.
    std::optional<std::vector<bool>> ticked =
        handler() ? handler()(parent, confirmation) : runModal(parent, confirmation);
    // Whatever answered, a flag per write shown: a missing flag writes nothing.
    if (ticked) ticked->resize(confirmation.writes.size(), false);
    // With three writes shown, an answer of {true} comes back as {true, false, false}, and flags
    // beyond the third are cut off. A cancelled answer stays without a list.
    return ticked;
}

} // namespace tarvolin
