/*
 * Reads the two register grids block by block, saves their rows as a snapshot, compares them with
 * a snapshot file, writes a snapshot back to the device, and passes chosen rows on to the plot and
 * the value log. Long work runs in coroutines: begin() locks the buttons and hands out a token,
 * and a coroutine that finds token_ changed after an await leaves without touching the controls,
 * because Cancel has already given them back. Compare, when the device can be reached, and Restore
 * go through readAllGrids() first. Rows chosen for log or plot are kept with the generation they
 * were chosen in, and are ignored once that generation has passed.
 */
#include "app/pages/snapshot_panel.h"

#include "app/controls/elided_label.h"
#include "app/controls/named.h"
#include "app/controls/file_choice.h"
#include "app/controls/message_box.h"
#include "app/controls/string_grid_view.h"
#include "app/pages/plot_window.h"
#include "app/pages/restore_confirm.h"
#include "app/window/block_reader.h"
#include "app/window/device_link.h"
#include "host/atomic_file.h"
#include "regmap/block_plan.h"
#include "regmap/grid_model.h"
#include "services/debug_texts.h"
#include "snapshot/file_compare.h"
#include "snapshot/restore_plan.h"
#include "snapshot/restore_report.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_compare.h"
#include "snapshot/snapshot_csv.h"
#include "snapshot/station_identity.h"
#include "snapshot/trend.h"
#include "snapshot/value_log.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvolin {

namespace {

const char* const snapshotFilter = "Snapshots (*.csv);;All files (*)";
// This order is the order of the rows in a saved file, of the comparison report and of the writes
// of a restore: the Main grid first, then the Virtual one.
constexpr GroupKind kGrids[] = {GroupKind::Main, GroupKind::Virtual};
// The plot's lines of a device's rows are told from the grids' (0 and 1) by this offset.
constexpr int kDevicePlotLines = 2;

// Row 5 of device 0 becomes the key {2, 5}, and row 5 of device 3 becomes {5, 5}. The device
// number must not be negative, or its lines would mix with those of the two grids.
PlotWindow::Key devicePlotKey(int device, int row) {
    return {kDevicePlotLines + device, row};
}

// Each caller passes its own member by reference and its own object name; the filter and the "csv"
// argument are the same for all of them.
QFileDialog* fileDialog(QFileDialog*& dialog, QWidget* parent, const char* name,
                        QFileDialog::AcceptMode mode, const char* title) {
    return keptFileDialog(dialog, parent, name, mode, title, snapshotFilter, "csv");
}

// One grid's rows as they stand, for saving, comparing and restoring. A row written since its
// last read holds what was typed, not what the device sent: it counts as not read.
std::vector<SnapshotRow> gridRows(const RegisterGridModel& rows, GroupKind grid, int unit) {
    // appendGridRows() adds to a whole snapshot, so a local one serves as the container and only
    // its rows are handed back.
    Snapshot s;
    std::vector<QString> names;
    std::vector<int> results;
    names.reserve(std::size_t(rows.rowCount()));
    results.reserve(std::size_t(rows.rowCount()));
    // Entry i of names and of results belongs to row i of rows.rows(); the three must stay equally
    // long and in the same order.
    for (int i = 0; i < rows.rowCount(); ++i) {
        names.push_back(rows.rowName(i));
        results.push_back(rows.lastReadResult(i));
    }
    // The model keeps int64_t and the call is given qint64. On some platforms these are two
    // distinct types of the same width, so the values are copied over instead of passing the
    // vector itself.
    const std::vector<int64_t>& times = rows.readTimes();
    const std::vector<qint64> readTimes(times.begin(), times.end());
    appendGridRows(s, grid, unit, rows.rows(), names, results, readTimes);
    // A member of a local object is not moved by a plain return; without std::move every row would
    // be copied.
    return std::move(s.rows);
}

} // namespace

// The window's callbacks must work before the panel is built, since the body already asks for both
// grids. It uses window_ and not the parameter, which has been moved from.
SnapshotPanel::SnapshotPanel(Window window, DeviceLink& link, BlockReader& reader,
                             QWidget* parent)
    : QFrame(parent), window_(std::move(window)), link_(link), reader_(reader) {
    setObjectName(QStringLiteral("SnapshotPanel"));
    createControls();
    for (GroupKind kind : kGrids) addRowMenu(window_.grid(kind));
}

// A value log still running ends here: destroying its QFile closes the file, and each line was
// flushed when it was written.
SnapshotPanel::~SnapshotPanel() = default;

// ---- The controls -------------------------------------------------------------------------

void SnapshotPanel::createControls() {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(3);
    // The captions contain an ellipsis character, so they are decoded as UTF-8. Auto-default is
    // off so that Enter does not press one of these buttons when the panel sits in a dialog.
    const auto button = [this, buttons](const char* name, const char* caption) {
        auto* b = named(new QPushButton(QString::fromUtf8(caption), this), name);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    readAll_ = button("BtReadAll", "Read all");
    save_ = button("BtSaveValues", "Save values…");
    compare_ = button("BtCompare", "Compare with…");
    restore_ = button("BtRestore", "Restore writable…");
    logToFile_ = button("BtLogToFile", "Log to file…");
    rows->addLayout(buttons);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    onlyDiffering_ =
        named(new QCheckBox(QStringLiteral("Only differing rows"), this), "CB_OnlyDiffering");
    onlyDiffering_->setEnabled(false);
    status->addWidget(onlyDiffering_);
    progress_ = named(new QProgressBar(this), "ReadAllProgress");
    // With begin(12) and three steps done the bar reads "3 / 12".
    progress_->setFormat(QStringLiteral("%v / %m"));
    progress_->hide();
    // The bar and the state line have the same stretch and are shown in turn: begin() hides the
    // line and shows the bar, end() does the reverse.
    status->addWidget(progress_, 1);
    state_ = named(new ElidedLabel(this), "SnapshotState");
    status->addWidget(state_, 1);
    // Added after the others, it takes its room from the state line, so that nothing moves.
    serviceReport_ =
        named(new QPushButton(QStringLiteral("Service report\u2026"), this), "BtServiceReport");
    serviceReport_->setAutoDefault(false);
    status->addWidget(serviceReport_);
    status_ = status;
    cancel_ = named(new QPushButton(QStringLiteral("Cancel"), this), "BtCancel");
    cancel_->setAutoDefault(false);
    cancel_->setEnabled(false);
    status->addWidget(cancel_);
    rows->addLayout(status);

    connect(readAll_, &QPushButton::clicked, this, &SnapshotPanel::BtReadAllClick);
    connect(save_, &QPushButton::clicked, this, &SnapshotPanel::BtSaveValuesClick);
    connect(compare_, &QPushButton::clicked, this, &SnapshotPanel::BtCompareClick);
    connect(restore_, &QPushButton::clicked, this, &SnapshotPanel::BtRestoreClick);
    connect(cancel_, &QPushButton::clicked, this, &SnapshotPanel::BtCancelClick);
    connect(logToFile_, &QPushButton::clicked, this, &SnapshotPanel::BtLogToFileClick);
    connect(serviceReport_, &QPushButton::clicked, this, &SnapshotPanel::BtServiceReportClick);
    // toggled also fires when code changes the box, which is why CB_OnlyDifferingClick() blocks
    // the signal when it clears the tick itself.
    connect(onlyDiffering_, &QCheckBox::toggled, this, &SnapshotPanel::CB_OnlyDifferingClick);
}

// Takes a button of the window into the status line; the panel becomes its parent and so deletes
// it. Each one goes directly behind the check box, so of two added in turn the second ends up
// nearer to it.
void SnapshotPanel::addWindowButton(QPushButton* button) {
    button->setParent(this);
    button->setAutoDefault(false);
    status_->insertWidget(status_->indexOf(onlyDiffering_) + 1, button);
}

void SnapshotPanel::addRowMenu(const GridSide& side) {
    TStringGridView* grid = side.view;
    const GroupKind kind = side.kind;
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view and the kind are captured by value, because the reference to side need not outlive
    // this call while the connection does.
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid, kind](const QPoint& pos) {
        const int row = grid->rowAt(pos.y());
        // rowAt() gives -1 below the last row, and there is nothing to choose there.
        if (row < 0) return;
        QMenu menu(this);
        QAction* log = menu.addAction(QStringLiteral("Log this row"));
        log->setCheckable(true);
        log->setChecked(rowLogged(kind, row));
        QAction* plot = menu.addAction(QStringLiteral("Plot this row"));
        plot->setCheckable(true);
        plot->setChecked(rowPlotted(kind, row));
        // The menu runs its own event loop, so reads go on and the grid may be rebuilt while it is
        // open; LogThisRow() and PlotThisRow() therefore check the row again. Choosing an entry
        // has already flipped its tick, so isChecked() is the new state. A dismissed menu returns
        // null and matches neither entry.
        QAction* chosen = menu.exec(grid->viewport()->mapToGlobal(pos));
        if (chosen == log) LogThisRow(kind, row, log->isChecked());
        if (chosen == plot) PlotThisRow(kind, row, plot->isChecked());
    });
}

// Starts a piece of work of so many progress steps. The caller must have checked busy_ before, and
// must call end() on every way out where its token still equals token_. The log button is left out
// of the list, so logging can be switched during the work.
unsigned SnapshotPanel::begin(int steps) {
    busy_ = true;
    for (QPushButton* b : {readAll_, save_, compare_, restore_, serviceReport_})
        b->setEnabled(false);
    cancel_->setEnabled(true);
    progress_->setRange(0, steps);
    progress_->setValue(0);
    progress_->show();
    state_->hide();
    return ++token_;
}

// Called by the work that still holds the current token, or by Cancel after raising it. Work with
// an old token must not call it, since the controls may by then belong to the next operation.
void SnapshotPanel::end(const QString& outcome) {
    busy_ = false;
    progress_->hide();
    state_->show();
    state_->setText(outcome);
    for (QPushButton* b : {readAll_, save_, compare_, restore_, serviceReport_})
        b->setEnabled(true);
    cancel_->setEnabled(false);
}

// ---- What every block read leaves --------------------------------------------------------------

void SnapshotPanel::blockRead(const GridSide& side, const BlockPlan& plan, ResultCode result) {
    // A failed read adds neither a point nor a log line, so nothing old is recorded under a new
    // time.
    if (result != rcOk) return;
    RegisterGridModel* rows = side.rows;
    const int g = side.index();
    const unsigned generation = rows->generation();
    // One time for the whole block, so that its rows carry the same moment in the plot and in the
    // log.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A row written after this read left keeps the written value: the read says nothing of it.
    const auto readBack = [rows](std::size_t r) { return !rows->awaitingReadBack(int(r)); };
    // The lines were chosen for one build of the grid. After a rebuild the same row number means
    // another row, so nothing is plotted until PlotThisRow() has taken over the new generation.
    if (plot_ && plottedGeneration_[g] == generation)
        for (std::size_t r = plan.firstRow; r < plan.endRow; ++r)
            if (readBack(r) && plot_->plots({g, int(r)})) {
                const RowState& state = rows->rowState(int(r));
                plot_->addPoint({g, int(r)}, now, trendValue(state.flags, state.value));
            }
    if (!log_ || loggedGeneration_[g] != generation) return;
    const int unit = window_.unit(side.kind);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    // The chosen rows are kept in order, so only those inside the block are visited; endRow is one
    // past the last. With rows 2, 7, 9 and 30 chosen and a block from 5 to 20, the loop takes 7
    // and 9.
    for (auto it = logged_[g].lower_bound(int(plan.firstRow));
         it != logged_[g].end() && *it < int(plan.endRow); ++it) {
        if (!readBack(std::size_t(*it))) continue;
        Snapshot one;
        // A snapshot of a single row: the name, the result and the time are arrays of one to match
        // the subspan of one. The result is 0 because failed reads have returned above.
        appendGridRows(one, side.kind, unit, rows->rows().subspan(std::size_t(*it), 1),
                       std::array{rows->rowName(*it)}, std::array{0}, std::array{now});
        // A line at a time, handed to the system at once: a crash loses at most the line
        // being written.
        const QByteArray line = valueLogLine(time, side.kind, unit, one.rows.front()).toUtf8();
        // A short write or a failed flush ends the logging. stopValueLog() resets log_, so the
        // loop must return at once; another pass would go through a null pointer.
        if (log_->write(line) != line.size() || !log_->flush()) {
            stopValueLog(log_->errorString());
            return;
        }
    }
}

// ---- Read all ---------------------------------------------------------------------------------

QCoro::Task<bool> SnapshotPanel::readGridBlocks(GridSide grid, int unit, unsigned token) {
    // Gives true when every block of the grid has been asked for, even if the device refused some,
    // and false when the run was cancelled, closed or overtaken by a rebuild. The grid and unit
    // are parameters by value and so live in the coroutine's frame across the awaits.
    RegisterGridModel* rows = grid.rows;
    std::size_t position = 0;
    while (position < std::size_t(rows->rowCount())) {
        // Close keeps the line open while it sends what was committed; a read asked for now
        // would wait behind that work, only to be cancelled when the line closes.
        if (!window_.lineOpen()) co_return false;
        const BlockPlan plan = planBlock(rows->rows(), position);
        // The next block starts where this one ends: a plan for rows 0 to 11 has endRow 12, and
        // the following pass plans from 12.
        position = plan.endRow;
        QCoro::Task<BlockReader::Outcome> reading = reader_.read(grid, plan, unit);
        const BlockReader::Outcome read = co_await reading;
        // Cancelled, or the window closed the link: the operation has already been left.
        if (token != token_ || read.result == rcCancelled) co_return false;
        // The positions were counted in the old rows, so going on would skip or repeat rows of the
        // new map.
        if (!read.current) {
            window_.log(QStringLiteral("Read all stopped: the register map was rebuilt"));
            co_return false;
        }
        // Counted up from the bar's own value, because the second grid carries on after the first:
        // with 5 and 3 blocks, the second moves it from 5 to 8.
        progress_->setValue(progress_->value() + 1);
    }
    co_return true;
}

// The result says whether the run reached its end, not whether every row could be read. It is also
// false when the run could not start, and Compare and Restore give up on false.
QCoro::Task<bool> SnapshotPanel::readAllGrids() {
    // Not while Close sends the last changes: the line is about to close.
    if (busy_ || window_.downloadBusy() || !window_.lineOpen()) co_return false;
    const GridSide data1 = window_.grid(GroupKind::Main);
    const GridSide virt = window_.grid(GroupKind::Virtual);
    const bool withVirtual = window_.virtualShown() && virt.rows->rowCount() > 0;
    std::size_t blocks = countBlocks(data1.rows->rows());
    if (withVirtual) blocks += countBlocks(virt.rows->rows());
    // busy_ is set before the first await, so a second click during the reading finds the panel
    // taken.
    const unsigned token = begin(int(blocks));
    // The marks of an earlier comparison speak of values about to be read again.
    data1.rows->clearOtherValues();
    virt.rows->clearOtherValues();
    // With the marks gone, this clears and disables the filter and shows the rows it had hidden.
    CB_OnlyDifferingClick();

    QCoro::Task<bool> first = readGridBlocks(data1, window_.unit(GroupKind::Main), token);
    bool complete = co_await first;
    if (complete && withVirtual) {
        QCoro::Task<bool> second = readGridBlocks(virt, window_.unit(GroupKind::Virtual), token);
        complete = co_await second;
    }
    if (token != token_) co_return false; // cancelled: the controls are back already
    const auto failed = [](const RegisterGridModel& rows) {
        long long bad = 0;
        for (int r = 0; r < rows.rowCount(); ++r) bad += rows.lastReadResult(r) != 0;
        return bad;
    };
    const long long bad = failed(*data1.rows) + (withVirtual ? failed(*virt.rows) : 0);
    // A stopped run is reported as such whatever the count. A complete run with 3 failed rows says
    // "Read all: 3 rows not read" and still returns true, so a comparison goes on with those rows
    // marked as not read.
    end(!complete ? QStringLiteral("Read all stopped")
        : bad     ? QStringLiteral("Read all: %1 rows not read").arg(bad)
                  : QStringLiteral("Read all: every row read"));
    co_return complete;
}

QCoro::Task<> SnapshotPanel::BtReadAllClick() {
    QCoro::Task<bool> all = readAllGrids();
    co_await all;
}

// The controls come back at once, without waiting for the request still on its way; its answer
// finds a changed token and is left alone. If the work began with token 7, Cancel makes it 8 and
// the next begin() returns 9, so the old coroutine cannot take the new work for its own.
void SnapshotPanel::BtCancelClick() {
    if (!busy_) return;
    ++token_;
    end(QStringLiteral("Cancelled"));
    window_.log(QStringLiteral("Cancelled"));
}

// ---- Save ---------------------------------------------------------------------------------------

Snapshot SnapshotPanel::gridsSnapshot() const {
    Snapshot snapshot;
    for (GroupKind kind : kGrids) {
        const GridSide grid = window_.grid(kind);
        // The same condition as in readAllGrids(): what a full read leaves out is not saved
        // either.
        if (kind == GroupKind::Virtual && !(window_.virtualShown() && grid.rows->rowCount() > 0))
            continue;
        std::vector<SnapshotRow> rows = gridRows(*grid.rows, kind, window_.unit(kind));
        snapshot.rows.insert(snapshot.rows.end(), rows.begin(), rows.end());
    }
    return snapshot;
}

// Saves what the grids hold without reading the device first, so it also works with the line
// closed.
void SnapshotPanel::BtSaveValuesClick() {
    if (busy_) return;
    const QString path = chooseFile(
        fileDialog(saveDialog_, this, "SaveValuesDialog", QFileDialog::AcceptSave, "Save values"));
    if (path.isEmpty()) return;
    // Taken after the file was chosen, so values that arrived while the dialog was open are
    // included.
    const Snapshot snapshot = gridsSnapshot();
    // Written beside the chosen name and renamed over it: never half a snapshot under it.
    const QByteArray contents = writeSnapshotCsv(snapshot);
    if (!replaceFileAtomically(path.toStdString(),
                               std::string_view(contents.data(), std::size_t(contents.size())))) {
        showStandardError(this,
                          QStringLiteral("The snapshot could not be written to %1").arg(path));
        return;
    }
    // Rows that were not read are saved too, so the log gives both numbers, for instance 120 rows
    // of which 117 read.
    const auto read = std::count_if(snapshot.rows.begin(), snapshot.rows.end(),
                                    [](const SnapshotRow& r) { return r.read(); });
    state_->setText(QStringLiteral("Saved %1 rows").arg(snapshot.rows.size()));
    window_.log(QStringLiteral("Saved %1 rows (%2 read) to %3")
                    .arg(snapshot.rows.size())
                    .arg(read)
                    .arg(path));
}

// ---- Compare ----------------------------------------------------------------------------------

QCoro::Task<> SnapshotPanel::BtCompareClick() {
    if (busy_) co_return;
    QFileDialog* dialog =
        fileDialog(compareDialog_, this, "CompareSnapshotDialog", QFileDialog::AcceptOpen,
                   "Compare with a snapshot, or two snapshots with each other");
    dialog->setFileMode(QFileDialog::ExistingFiles);
    const QStringList paths = chooseFiles(dialog);
    if (paths.isEmpty()) co_return;
    if (paths.size() > 2) {
        showStandardError(this, QStringLiteral("Choose one snapshot to compare with the device, or "
                                               "two to compare with each other"));
        co_return;
    }
    // Every chosen file is loaded before anything is compared, so an unreadable second file stops
    // the work while the grids and their marks are still untouched.
    std::vector<Snapshot> files;
    for (const QString& p : paths) {
        SnapshotReadResult file = loadSnapshotFile(p);
        if (!file.snapshot) {
            showStandardError(this, QStringLiteral("%1: %2").arg(p, file.message()));
            co_return;
        }
        files.push_back(std::move(*file.snapshot));
    }
    const QString path = paths.back();
    if (files.size() == 2) {
        // Two files: the first against the second, in the debug log; the grids keep showing
        // the device.
        const SnapshotFilesComparison c =
            compareSnapshotFiles(files[0], files[1], QFileInfo(paths[0]).fileName(),
                                 QFileInfo(paths[1]).fileName());
        window_.logLines(c.lines);
        state_->setText(c.stateText());
        co_return;
    }
    // Fresh values where the device can be reached; else what the grids hold.
    if (window_.lineOpen() && !window_.downloadBusy()) {
        QCoro::Task<bool> all = readAllGrids();
        // An incomplete read ends the comparison, which would otherwise mix fresh values with
        // older ones.
        if (!co_await all) co_return;
    }
    const Snapshot& saved = files.back();
    QStringList report{compareWithFileHeader(path)};
    std::size_t differ = 0;
    for (GroupKind kind : kGrids) {
        const GridSide grid = window_.grid(kind);
        if (grid.rows->rowCount() == 0) continue;
        const std::vector<SnapshotRow> now = gridRows(*grid.rows, kind, window_.unit(kind));
        const SnapshotComparison c = compareSnapshots(now, kind, saved);
        // These marks are what the "Only differing rows" filter goes by: a row without another
        // value counts as not differing.
        grid.rows->setOtherValues(c.otherValues());
        differ += c.count(RowComparison::Differs);
        report << c.reportLines(now);
    }
    // The snapshot is copied, since saved refers into files, which ends with this coroutine.
    lastCompared_ = ReportReference{QFileInfo(path).fileName(), saved};
    window_.logLines(report);
    state_->setText(compareWithFileState(differ, QFileInfo(path).fileName()));
    // Makes the filter available now that there are marks. If it was still ticked from a
    // comparison made without a connection, the rows are hidden anew by the new marks.
    CB_OnlyDifferingClick();
}

// Runs when the box is toggled, and must also be called after each change of the comparison marks,
// or the hidden rows would no longer fit them.
void SnapshotPanel::CB_OnlyDifferingClick() {
    const GridSide grids[] = {window_.grid(GroupKind::Main), window_.grid(GroupKind::Virtual)};
    // Without a comparison no row differs and the grid would be left empty: there is nothing
    // to choose until Compare has marked the rows.
    const bool compared = grids[0].rows->compared() || grids[1].rows->compared();
    onlyDiffering_->setEnabled(compared);
    if (!compared && onlyDiffering_->isChecked()) {
        // Without the blocker, clearing the tick would emit toggled and run this method again from
        // within itself.
        const QSignalBlocker quiet(onlyDiffering_);
        onlyDiffering_->setChecked(false);
    }
    const bool only = onlyDiffering_->isChecked();
    for (const GridSide& grid : grids) {
        // Painting is held back while the rows change, so a long grid is not redrawn for each of
        // them.
        grid.view->setUpdatesEnabled(false);
        // Every row is set, not only those to hide, so that rows hidden by an earlier comparison
        // come back.
        for (int r = 0; r < grid.rows->rowCount(); ++r)
            grid.view->setRowHidden(r, only && grid.rows->otherValue(r).isEmpty());
        grid.view->setUpdatesEnabled(true);
    }
}

// ---- Restore ----------------------------------------------------------------------------------

QCoro::Task<> SnapshotPanel::BtRestoreClick() {
    // The steps before restoreWrites() only read, plan and ask; leaving at any of them has written
    // nothing to the device. The file is loaded before the line is checked, so a bad file is
    // reported even without a connection.
    if (busy_ || window_.downloadBusy()) co_return;
    const QString path = chooseFile(fileDialog(openDialog_, this, "OpenSnapshotDialog",
                                               QFileDialog::AcceptOpen, "Open a snapshot"));
    if (path.isEmpty()) co_return;
    const SnapshotReadResult file = loadSnapshotFile(path);
    if (!file.snapshot) {
        showStandardError(this, QStringLiteral("%1: %2").arg(path, file.message()));
        co_return;
    }
    if (!window_.lineOpen()) {
        showStandardError(this, restoreNeedsConnectionText());
        co_return;
    }
    // What differs is what the device holds now, not what the grids showed a while ago.
    QCoro::Task<bool> all = readAllGrids();
    if (!co_await all) co_return;

    RestoreConfirmation confirmation;
    confirmation.fileName = QFileInfo(path).fileName();
    std::size_t same = 0;
    // Kept beyond the loop for the station check below, which needs the Main grid's current rows;
    // it stays empty when that grid has none.
    std::vector<SnapshotRow> data1Now;
    for (GroupKind kind : kGrids) {
        const GridSide grid = window_.grid(kind);
        if (grid.rows->rowCount() == 0 || (kind == GroupKind::Virtual && !window_.virtualShown()))
            continue;
        std::vector<SnapshotRow> now = gridRows(*grid.rows, kind, window_.unit(kind));
        RestorePlan plan = planRestore(now, kind, *file.snapshot);
        if (kind == GroupKind::Main) data1Now = std::move(now);
        same += plan.alreadySame;
        // The writes of both grids form one list, and its order holds from the confirmation
        // through the ticks to the writing.
        confirmation.writes.insert(confirmation.writes.end(), plan.writes.begin(),
                                   plan.writes.end());
        confirmation.skipped.insert(confirmation.skipped.end(), plan.skipped.begin(),
                                    plan.skipped.end());
    }
    // The probe registrations are among the writable rows: another station's would replace
    // this one's.
    const StationCheck station = checkStation(file.snapshot->rows, data1Now);
    confirmation.stationWarning = station.warning;
    // The writes stay in the list but start unticked, so for such a snapshot each one has to be
    // chosen by hand.
    if (station.untickAll)
        for (RestoreWrite& w : confirmation.writes) w.proposed = false;
    QStringList lines;
    if (!station.warning.isEmpty())
        lines << restoreStationWarningLine(confirmation.fileName, station.warning);
    // The refused rows are logged before the user is asked, so the log has them even if the
    // restore is then cancelled.
    for (const RestoreSkip& s : confirmation.skipped) lines << restoreRefusedLine(s);
    window_.logLines(lines);
    if (confirmation.writes.empty()) {
        showInformation(this, nothingToRestoreText(confirmation.fileName, same,
                                                   confirmation.skipped.size()));
        co_return;
    }
    const std::optional<std::vector<bool>> ticked = confirmRestore(this, confirmation);
    // No value means cancelled. A list with nothing ticked is a different answer and goes on to
    // restoreWrites(), which returns at once for it.
    if (!ticked) co_return;
    const auto tickedCount = std::size_t(std::count(ticked->begin(), ticked->end(), true));
    // The second question comes only when the station check asks for it and at least one write is
    // ticked.
    if (station.askAgain && tickedCount > 0 && !askQuestion(this, station.question)) {
        window_.log(restoreDeclinedLine(confirmation.fileName));
        co_return;
    }
    // Flag i belongs to write i, so a replaced confirmation handler must return one flag for each
    // write. With 10 writes and 7 ticked, 7 are passed on and 3 are reported as unticked.
    std::vector<RestoreWrite> writes;
    for (std::size_t i = 0; i < confirmation.writes.size(); ++i)
        if ((*ticked)[i]) writes.push_back(confirmation.writes[i]);
    QCoro::Task<> restore =
        restoreWrites(confirmation.fileName, std::move(writes), confirmation.skipped.size(),
                      confirmation.writes.size() - tickedCount);
    co_await restore;
}

QCoro::Task<> SnapshotPanel::restoreWrites(QString fileName, std::vector<RestoreWrite> writes,
                                           std::size_t skipped, std::size_t unticked) {
    if (writes.empty()) co_return;
    // The line may have gone while the list was shown: what was ticked is said not written.
    if (const std::optional<RestoreBlocked> blocked =
            restoreBlockedBy(busy_, window_.downloadBusy(), !window_.lineOpen())) {
        window_.log(restoreNothingWrittenLine(fileName, *blocked));
        co_return;
    }
    // The units are fixed before the first write, so a unit changed in the window meanwhile does
    // not send the remaining rows elsewhere.
    const int units[2] = {window_.unit(GroupKind::Main), window_.unit(GroupKind::Virtual)};
    // The rows of each grid as the list was made: a grid rebuilt since has other rows.
    unsigned generations[2] = {};
    for (GroupKind kind : kGrids) {
        const GridSide grid = window_.grid(kind);
        generations[grid.index()] = grid.rows->generation();
    }
    const unsigned token = begin(int(writes.size()));

    QStringList lines;
    RestoreTally tally;
    tally.total = writes.size();
    tally.refused = skipped;
    tally.unticked = unticked;
    // One row at a time: written, awaited, read back and judged before the next one starts, so
    // Cancel and Close take effect between rows.
    for (const RestoreWrite& w : writes) {
        const GridSide grid = window_.grid(w.grid);
        const int unit = units[grid.index()];
        const RegisterWrite rw = w.write;
        QCoro::Task<ResultCode> writing = link_.writeRegisters(
            unit, rw.startRegister,
            std::vector<uint8_t>(rw.data.begin(), rw.data.begin() + rw.byteCount()),
            DeviceLink::Kind::read);
        const ResultCode rc = co_await writing;
        // Cancel has already called end(), so nothing may be shown from here. Rows written before
        // it stay written.
        if (token != token_) co_return;
        // Unlike after Cancel, the token is still current, so the loop is left by break: the
        // summary and end() below must still run, or the buttons would stay locked.
        if (rc == rcCancelled) break; // Close: nothing more goes on the line
        tally.attempt();
        progress_->setValue(int(tally.done));
        RestoreRowResult row;
        // A failed write is noted for its row, which is not read back, and the restore goes on
        // with the next one.
        if (rc != rcOk) {
            window_.log(writeErrorText(rc));
            row = RestoreRowResult::writeFailed(writeErrorText(rc));
        } else {
            // Read back: the device may refuse a value silently, or hold it in another form.
            // A grid rebuilt since the list was made has other rows: the register is read all
            // the same, and no row takes it.
            BlockReader::Outcome read;
            // Reading through reader_ lets the grid's row take the new value, which is right only
            // while row w.row is still the one the list was made from.
            if (generations[grid.index()] == grid.rows->generation()) {
                QCoro::Task<BlockReader::Outcome> reading =
                    reader_.read(grid, planRowRead(grid.rows->rows(), w.row), unit);
                read = co_await reading;
            } else {
                QCoro::Task<RegistersRead> reading =
                    link_.readRegisters(unit, rw.startRegister, rw.quantity);
                RegistersRead raw = co_await reading;
                // This read bypasses reader_, so its error is logged here.
                if (raw.result != rcOk && raw.result != rcCancelled) {
                    BlockPlan registers;
                    registers.startRegister = rw.startRegister;
                    // The end register is inclusive: start 100 with quantity 2 gives 101. The sum
                    // is computed as int, hence the cast.
                    registers.endRegister =
                        static_cast<uint16_t>(rw.startRegister + rw.quantity - 1);
                    window_.log(readErrorText(raw.result, registers));
                }
                read.result = raw.result;
                read.registers = std::move(raw.registers);
            }
            if (token != token_) co_return;
            // The row was written but its value could not be checked: it is counted as an attempt,
            // yet gets no line and no outcome of its own.
            if (read.result == rcCancelled) break;
            // The registers are compared with what was sent, not the displayed texts. On a
            // mismatch the cell's text is quoted only while the row is still the grid's own.
            if (read.result != rcOk)
                row = RestoreRowResult::notReadBack(read.result);
            else if (readBackMatches(rw, read.registers))
                row = RestoreRowResult::verified();
            else if (read.current)
                row = RestoreRowResult::readsBack(grid.rows->cellText(int(w.row)));
            else
                row = RestoreRowResult::readsBackUnknown();
        }
        lines << restoreRowLine(w, row);
        tally.add(row.outcome);
    }
    if (const std::optional<QString> endedByClose = tally.endedByClose()) lines << *endedByClose;
    const QString summary = tally.summary(fileName);
    lines << summary;
    window_.logLines(lines);
    // end() comes before the message, so the buttons are already usable again when the user closes
    // it.
    end(tally.stateText());
    showInformation(this, summary);
}

// ---- Value log --------------------------------------------------------------------------------

bool SnapshotPanel::rowLogged(GroupKind kind, int row) const {
    // A choice from an earlier build counts as not chosen, though its rows stay in the set until
    // LogThisRow() is next called for this grid.
    const GridSide grid = window_.grid(kind);
    const int g = grid.index();
    return loggedGeneration_[g] == grid.rows->generation() && logged_[g].count(row) > 0;
}

void SnapshotPanel::LogThisRow(GroupKind kind, int row, bool log) {
    const GridSide grid = window_.grid(kind);
    const int g = grid.index();
    // The grid may have been rebuilt with fewer rows while the context menu was open.
    if (row < 0 || row >= grid.rows->rowCount()) return;
    // The rows chosen for an earlier build of the grid are other rows now.
    if (loggedGeneration_[g] != grid.rows->generation()) {
        // With rows 3 and 8 chosen before a rebuild, choosing row 5 after it leaves only 5. The
        // choice needs no open log file; it takes effect once one is opened.
        logged_[g].clear();
        loggedGeneration_[g] = grid.rows->generation();
    }
    if (log)
        logged_[g].insert(row);
    else
        logged_[g].erase(row);
}

bool SnapshotPanel::rowPlotted(GroupKind kind, int row) const {
    const GridSide grid = window_.grid(kind);
    const int g = grid.index();
    return plot_ && plottedGeneration_[g] == grid.rows->generation() && plot_->plots({g, row});
}

void SnapshotPanel::PlotThisRow(GroupKind kind, int row, bool plot) {
    const GridSide grid = window_.grid(kind);
    const int g = grid.index();
    if (row < 0 || row >= grid.rows->rowCount()) return;
    // Made when first needed and then kept for the grids' and the devices' lines alike. window()
    // is the top-level widget, which owns the plot window as its parent, not the callbacks in
    // window_.
    if (!plot_) plot_ = new PlotWindow(window());
    if (plottedGeneration_[g] != grid.rows->generation()) {
        plot_->clearLines(g);
        plottedGeneration_[g] = grid.rows->generation();
    }
    if (plot) {
        plot_->addLine({g, row}, QStringLiteral("%1 %2")
                                     .arg(grid.rows->rowState(row).address)
                                     .arg(grid.rows->rowName(row)));
        plot_->show();
        plot_->raise();
    } else {
        plot_->removeLine({g, row});
    }
}

// ---- The devices' rows ----------------------------------------------------------------------

bool SnapshotPanel::deviceRowLogged(int device, unsigned generation, int row) const {
    // Looked up with find(), so that asking about a device does not create an entry for it.
    const auto it = deviceMarks_.find(device);
    return it != deviceMarks_.end() && it->second.loggedGeneration == generation &&
           it->second.logged.count(row) > 0;
}

void SnapshotPanel::LogDeviceRow(int device, unsigned generation, int row, bool log) {
    // Creates the entry on the first choice for this device. The row is not checked against a row
    // count, which the panel does not have for devices, so the caller must pass a valid one.
    DeviceMarks& marks = deviceMarks_[device];
    if (marks.loggedGeneration != generation) {
        marks.logged.clear();
        marks.loggedGeneration = generation;
    }
    if (log)
        marks.logged.insert(row);
    else
        marks.logged.erase(row);
}

std::size_t SnapshotPanel::deviceRowsLogged() const {
    std::size_t rows = 0;
    for (const auto& [device, marks] : deviceMarks_) rows += marks.logged.size();
    return rows;
}

bool SnapshotPanel::deviceRowPlotted(int device, unsigned generation, int row) const {
    const auto it = deviceMarks_.find(device);
    return plot_ && it != deviceMarks_.end() && it->second.plottedGeneration == generation &&
           plot_->plots(devicePlotKey(device, row));
}

void SnapshotPanel::PlotDeviceRow(int device, unsigned generation, int row, const QString& name,
                                  bool plot) {
    if (!plot_) plot_ = new PlotWindow(window());
    DeviceMarks& marks = deviceMarks_[device];
    if (marks.plottedGeneration != generation) {
        // Clears this device's lines only: for device 3 these are the lines under number 5.
        plot_->clearLines(kDevicePlotLines + device);
        marks.plottedGeneration = generation;
    }
    if (plot) {
        plot_->addLine(devicePlotKey(device, row), name);
        plot_->show();
        plot_->raise();
    } else {
        plot_->removeLine(devicePlotKey(device, row));
    }
}

void SnapshotPanel::deviceRowsRead(int device, unsigned generation,
                                   std::span<const DeviceRowLogEntry> rows) {
    const auto it = deviceMarks_.find(device);
    // No entry means that no row of this device was ever chosen, for the log or for the plot.
    if (it == deviceMarks_.end()) return;
    const DeviceMarks& marks = it->second;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Values that are not finite have no place on an axis and are left out of the plot, but the
    // log below still records them.
    if (plot_ && marks.plottedGeneration == generation)
        for (const DeviceRowLogEntry& r : rows)
            if (std::isfinite(r.number) && plot_->plots(devicePlotKey(device, r.row)))
                plot_->addPoint(devicePlotKey(device, r.row), now, r.number);
    if (!log_ || marks.loggedGeneration != generation) return;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    for (const DeviceRowLogEntry& r : rows) {
        if (marks.logged.count(r.row) == 0) continue;
        const QByteArray line = deviceValueLogLine(time, r).toUtf8();
        // As in blockRead(), the loop must end here because stopValueLog() has released the file.
        if (log_->write(line) != line.size() || !log_->flush()) {
            stopValueLog(log_->errorString());
            return;
        }
    }
}

// An empty reason means the user stopped the logging; any other text is reported as a failure. The
// chosen rows are kept, so a later log continues with them.
void SnapshotPanel::stopValueLog(const QString& reason) {
    if (!log_) return;
    // The name is taken before the reset, which destroys the file object.
    const QString path = log_->fileName();
    // Released before the message is shown: rows read while it is open then find no log and do not
    // raise the same error again.
    log_.reset();
    logToFile_->setText(QStringLiteral("Log to file…"));
    if (reason.isEmpty()) {
        state_->setText(QStringLiteral("Logging stopped"));
        return;
    }
    state_->setText(QStringLiteral("Logging failed"));
    showStandardError(this, QStringLiteral("Logging to %1 stopped: %2").arg(path, reason));
}

void SnapshotPanel::BtLogToFileClick() {
    // The same button starts and stops the logging, and log_ alone decides which.
    if (log_) {
        stopValueLog(QString());
        return;
    }
    QFileDialog* dialog =
        fileDialog(logDialog_, this, "LogToFileDialog", QFileDialog::AcceptSave, "Log to file");
    // Logging appends to a file that exists.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    const QString path = chooseFile(dialog);
    if (path.isEmpty()) return;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        showStandardError(this,
                          QStringLiteral("Can't log to %1: %2").arg(path, file->errorString()));
        return;
    }
    // Assigned only once the file is open, so a log_ that is set always stands for a file opened
    // for writing.
    log_ = std::move(file);
    logToFile_->setText(QStringLiteral("Stop logging"));
    // Logging starts even with no row chosen; rows ticked later join in with their next read.
    const std::size_t rows = logged_[0].size() + logged_[1].size() + deviceRowsLogged();
    state_->setText(rows ? QStringLiteral("Logging %1 rows").arg(rows)
                         : QStringLiteral("Logging: no rows chosen (context menu of a row)"));
    // Only a new or empty file gets the header, so appending to an earlier log does not put a
    // second one in its middle.
    if (log_->size() == 0) {
        const QByteArray header = valueLogHeader().toUtf8();
        if (log_->write(header) != header.size() || !log_->flush())
            stopValueLog(log_->errorString());
    }
}

} // namespace tarvolin
