// The restore's confirmation list as a person sees it: every write ticked as proposed, the
// rows left alone listed apart, the ticks taken as they are left, Cancel writing nothing; for
// a snapshot of another station the warning above it all and nothing ticked.
#include "app/pages/restore_confirm.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace tarvolin {
namespace {

// Builds the sample that the tests share: writes to addresses 83, 6 and 84 in that order, plus one
// skipped row. Only the middle write is set to not proposed, so the ticks expected for this list
// are true, false, true. Tests that expect something else change a copy or the ticks themselves.
RestoreConfirmation confirmation() {
    RestoreConfirmation c;
    c.fileName = QStringLiteral("station.csv");
    RestoreWrite setting;
    setting.address = 83;
    setting.name = QStringLiteral("Archive Delta Max");
    setting.nowText = QStringLiteral("66");
    setting.fileText = QStringLiteral("5");
    // Both later writes are copied from `setting`, so they keep its two value texts. `other` is
    // copied from `setting` and not from `clock`, otherwise it would inherit the note and the
    // cleared `proposed`.
    RestoreWrite clock = setting;
    clock.address = 6;
    clock.name = QStringLiteral("Systemzeit Empfangsstation");
    clock.proposed = false;
    clock.note = QStringLiteral("command or clock register: tick it to write it");
    RestoreWrite other = setting;
    other.address = 84;
    other.name = QStringLiteral("Relais Control");
    c.writes = {setting, clock, other};
    c.skipped = {{0, 208, QStringLiteral("Alarm Low Fühler reg. 1"),
                  QStringLiteral("could not be read now")}};
    return c;
}

// Runs the modal list; `act` does what a person would, once it is shown.
std::optional<std::vector<bool>> answer(const std::function<void(QDialog&)>& act,
                                        const RestoreConfirmation& c = confirmation()) {
    // An empty handler makes confirmRestore show its real dialog instead of taking an answer from
    // a handler.
    setRestoreConfirmHandler({});
    // Must be queued before confirmRestore, which blocks until the dialog closes; the zero timer
    // then fires inside the dialog's own event loop. `act` has to press a button, or the call does
    // not return. It may capture the test's locals by reference, because they outlive that
    // blocking call.
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w);
                dialog && dialog->objectName() == QLatin1String("RestoreConfirmation"))
                act(*dialog);
    });
    // The result has one flag for each write when OK is pressed, and is empty after Cancel.
    return confirmRestore(nullptr, c);
}

TEST(RestoreConfirm, TheListShowsEveryWriteTickedAsProposedAndTheRowsLeftAlone) {
    int shown = 0, skipped = 0;
    const auto ticked = answer([&](QDialog& d) {
        auto* writes = d.findChild<QTreeWidget*>(QStringLiteral("RestoreWrites"));
        auto* alone = d.findChild<QTreeWidget*>(QStringLiteral("RestoreSkipped"));
        shown = writes->topLevelItemCount();
        skipped = alone->topLevelItemCount();
        // Column 2 holds the name, column 3 the value now in the station and column 4 the value
        // from the file. The tick itself sits in column 0.
        EXPECT_EQ(writes->topLevelItem(1)->text(2), QStringLiteral("Systemzeit Empfangsstation"));
        EXPECT_EQ(writes->topLevelItem(0)->text(3), QStringLiteral("66"));
        EXPECT_EQ(writes->topLevelItem(0)->text(4), QStringLiteral("5"));
        // The person unticks the last write and presses OK.
        writes->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
        // The click ends the modal loop, so the counts captured by reference are set before the
        // checks below run.
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(skipped, 1);
    ASSERT_TRUE(ticked);
    // Flags follow the order of the writes: 83 stays ticked, 6 was never proposed, and 84 was
    // unticked by hand.
    EXPECT_EQ(*ticked, (std::vector<bool>{true, false, false}));
}

TEST(RestoreConfirm, CancelWritesNothing) {
    const auto ticked = answer([](QDialog& d) {
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    // Cancel gives no vector at all, which differs from OK with nothing ticked: that gives a
    // vector of false flags.
    EXPECT_FALSE(ticked);
}

TEST(RestoreConfirm, ASnapshotOfAnotherStationIsSaidFirstAndNothingIsTicked) {
    RestoreConfirmation c = confirmation();
    // The rest of the sample is unchanged, so a non-empty warning alone must account for the
    // different ticks and default button.
    c.stationWarning = QStringLiteral("This snapshot was taken from station 7.000104711; the "
                                      "connected station is 7.000104712.");
    QString first, warning;
    std::vector<Qt::CheckState> shown;
    bool cancelIsDefault = false;
    const auto ticked = answer(
        [&](QDialog& d) {
            // Item 0 of the layout is the topmost widget; looking the label up by name alone would
            // not prove that it comes first.
            first = d.layout()->itemAt(0)->widget()->objectName();
            warning = d.findChild<QLabel*>(QStringLiteral("RestoreStationWarning"))->text();
            auto* writes = d.findChild<QTreeWidget*>(QStringLiteral("RestoreWrites"));
            for (int i = 0; i < writes->topLevelItemCount(); ++i)
                shown.push_back(writes->topLevelItem(i)->checkState(0));
            auto* buttons = d.findChild<QDialogButtonBox*>();
            // With Cancel as the default button, pressing Enter without reading the warning writes
            // nothing.
            cancelIsDefault = buttons->button(QDialogButtonBox::Cancel)->isDefault();
            buttons->button(QDialogButtonBox::Ok)->click();
        },
        c);
    EXPECT_EQ(first, QStringLiteral("RestoreStationWarning"));
    EXPECT_EQ(warning, c.stationWarning);
    // The first and last writes are proposed; with the warning they start unticked all the same.
    EXPECT_EQ(shown, std::vector<Qt::CheckState>(3, Qt::Unchecked));
    EXPECT_TRUE(cancelIsDefault);
    ASSERT_TRUE(ticked);
    // OK pressed straight away still counts as an answer, so the optional is filled and holds
    // three false flags.
    EXPECT_EQ(*ticked, std::vector<bool>(3, false));
}

TEST(RestoreConfirm, AnAnswerWithTooFewFlagsWritesNoneOfTheRest) {
    // The handler replaces the dialog and gives one flag for three writes. confirmRestore has to
    // fill the gap with false, so {true} becomes {true, false, false} and no write goes ahead
    // without an explicit tick.
    setRestoreConfirmHandler([](QWidget*, const RestoreConfirmation&) {
        return std::optional(std::vector<bool>{true});
    });
    const auto ticked = confirmRestore(nullptr, confirmation());
    // Cleared before the first ASSERT, since a failed ASSERT leaves the test at once and the
    // handler would stay set for later callers.
    setRestoreConfirmHandler({});
    ASSERT_TRUE(ticked);
    EXPECT_EQ(*ticked, (std::vector<bool>{true, false, false}));
}

} // namespace
} // namespace tarvolin
