// Read all, the snapshot files (save, compare, restore) and the value log: the row of buttons
// under the pages and their handlers. The rules (file formats, comparing, what a restore may
// write) are in snapshot/; here they meet the grids and the link.
#include "host/atomic_file.h"
#include "app/window/device_link.h"
#include "app/controls/file_choice.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/pages/plot_window.h"
#include "app/pages/restore_confirm.h"
#include "app/controls/string_grid_view.h"
#include "app/controls/updown.h"
#include "comm/function_codes.h"
#include "comm/link.h"
#include "regmap/block_plan.h"
#include "regmap/grid_model.h"
#include "services/debug_texts.h"
#include "snapshot/restore_plan.h"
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
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <set>

namespace tarvolin {

namespace {

// Reads both register grids over the link and saves, compares, restores, logs and plots what they
// hold. SnapshotTools keeps the state these share: the controls, the busy flag, the cancel token
// and, per grid, the last result and time of each row. Read all and the read-back of a restore
// report to noteBlockRead(), which feeds that record, the plot and the log file. Work on the link
// runs in coroutines that compare the token after a wait, so that one left by Cancel stops without
// touching the controls. createSnapshotBar() has to run before the button handlers, which use
// snapshotTools unchecked.
template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// fileDialog() converts this with fromLatin1(), so it has to stay within Latin-1, unlike the
// captions and titles, which go through fromUtf8().
const char* const snapshotFilter = "Snapshots (*.csv);;All files (*)";

} // namespace

// What every read of a block leaves behind, per grid: each row's last read result and the time
// it was read. Sized to the grid's rows whenever it has been rebuilt since.
struct GridReads {
    // Starts at the largest unsigned value, so that the first follow() of a grid with a lower
    // generation sizes the vectors.
    unsigned generation = ~0u;
    // One code per row: 0 after a good read, kNotRead before any read, otherwise the error of the
    // last attempt.
    std::vector<int> results;
    // Milliseconds since the epoch of the last good read, 0 for none. A read that fails later
    // changes the result but leaves this time standing.
    std::vector<qint64> times;

    // Has to run before the vectors are indexed by row. A rebuilt grid has other rows under the
    // same numbers, so nothing is carried over: after a rebuild to 40 rows there are 40 results of
    // kNotRead and 40 times of 0. While generation and row count are unchanged the call does
    // nothing, so it can be repeated freely without losing results.
    void follow(const RegisterGridModel& rows) {
        if (generation == rows.generation() && results.size() == std::size_t(rows.rowCount()))
            return;
        generation = rows.generation();
        results.assign(std::size_t(rows.rowCount()), kNotRead);
        times.assign(std::size_t(rows.rowCount()), 0);
    }
};

// What the handlers of the snapshot bar share. The widgets are plain pointers because their Qt
// parents own them, while the log file is owned here. The arrays of two are indexed 0 for Data 1
// and 1 for Virtual, the same number that the plot takes as the first half of a line's key.
struct TMainForm::SnapshotTools {
    QPushButton* readAll = nullptr;
    QPushButton* save = nullptr;
    QPushButton* compare = nullptr;
    QPushButton* restore = nullptr;
    QPushButton* logToFile = nullptr;
    QPushButton* cancel = nullptr;
    QCheckBox* onlyDiffering = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* state = nullptr;
    // The four dialogs stay null until fileDialog() makes them on first use; after that the same
    // object is shown again.
    QFileDialog* saveDialog = nullptr;
    QFileDialog* openDialog = nullptr;
    QFileDialog* compareDialog = nullptr;
    QFileDialog* logDialog = nullptr;

    // A Read all or a restore runs; `token` changes when it is cancelled, so that the handler
    // resumed afterwards by its transaction's result knows it has been left.
    bool busy = false;
    // Goes up in begin() and again on Cancel. An operation that began as 5 finds 6 after a cancel,
    // and 7 once another has begun, so it never takes the later one for itself.
    unsigned token = 0;

    GridReads data1;
    GridReads virtualReads;

    // The value log: open while logging; the rows it takes, per grid (Data 1, Virtual), for
    // the build of the grid they were chosen in.
    std::unique_ptr<QFile> log;
    // The order of a std::set matters here: noteBlockRead() jumps to the first chosen row of a
    // block and stops at the block's end.
    std::set<int> logged[2];
    unsigned loggedGeneration[2] = {~0u, ~0u};

    // The plot window, made when the first row is plotted, and the build of each grid its
    // lines belong to.
    QPointer<PlotWindow> plot;
    unsigned plottedGeneration[2] = {~0u, ~0u};

    // Any model other than data1Rows is taken for the Virtual grid.
    GridReads& readsOf(const TMainForm& form, const RegisterGridModel* rows) {
        return rows == form.data1Rows ? data1 : virtualReads;
    }

    // The progress bar takes the place of the state line while an operation runs, and only
    // Cancel can be pressed.
    unsigned begin(int steps) {
        busy = true;
        for (QPushButton* b : {readAll, save, compare, restore}) b->setEnabled(false);
        cancel->setEnabled(true);
        // One step per block in a Read all, one per write in a restore. When the grids have no
        // rows the range is 0 to 0, which Qt draws as a busy indicator.
        progress->setRange(0, steps);
        progress->setValue(0);
        progress->show();
        state->hide();
        // The operation keeps this number and compares it with the member after each wait on the
        // link.
        return ++token;
    }
    // Called once per operation: by the operation itself when it finishes, or by BtCancelClick()
    // in its place. A cancelled operation must not call it as well, or it would overwrite the
    // state line and free the buttons while a newer operation runs.
    void end(const QString& outcome) {
        busy = false;
        progress->hide();
        state->show();
        state->setText(outcome);
        for (QPushButton* b : {readAll, save, compare, restore}) b->setEnabled(true);
        cancel->setEnabled(false);
    }
};

// ---- The controls -------------------------------------------------------------------------

void TMainForm::createSnapshotBar(QVBoxLayout* layout) {
    // The shared pointer stores its deleter here, where SnapshotTools is complete, so code that
    // only knows the forward declaration can still destroy the window.
    snapshotTools = std::make_shared<SnapshotTools>();
    SnapshotTools& t = *snapshotTools;
    auto* bar = named(new QFrame(this), "SnapshotPanel");
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(3);
    const auto button = [this, buttons](const char* name, const char* caption) {
        auto* b = named(new QPushButton(QString::fromUtf8(caption), this), name);
        // In a dialog, Enter could press an auto-default button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    t.readAll = button("BtReadAll", "Read all");
    t.save = button("BtSaveValues", "Save values…");
    t.compare = button("BtCompare", "Compare with…");
    t.restore = button("BtRestore", "Restore writable…");
    t.logToFile = button("BtLogToFile", "Log to file…");
    rows->addLayout(buttons);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    t.onlyDiffering =
        named(new QCheckBox(QStringLiteral("Only differing rows"), this), "CB_OnlyDiffering");
    // CB_OnlyDifferingClick() enables it once a comparison has marked rows.
    t.onlyDiffering->setEnabled(false);
    status->addWidget(t.onlyDiffering);
    t.progress = named(new QProgressBar(this), "ReadAllProgress");
    t.progress->setFormat(QStringLiteral("%v / %m"));
    // The bar and the state label both have stretch 1 and are never meant to be visible together;
    // begin() and end() swap them.
    t.progress->hide();
    status->addWidget(t.progress, 1);
    t.state = named(new QLabel(this), "SnapshotState");
    status->addWidget(t.state, 1);
    t.cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "BtCancel");
    t.cancel->setAutoDefault(false);
    t.cancel->setEnabled(false);
    status->addWidget(t.cancel);
    rows->addLayout(status);
    layout->addWidget(bar);

    connect(t.readAll, &QPushButton::clicked, this, &TMainForm::BtReadAllClick);
    connect(t.save, &QPushButton::clicked, this, &TMainForm::BtSaveValuesClick);
    connect(t.compare, &QPushButton::clicked, this, &TMainForm::BtCompareClick);
    connect(t.restore, &QPushButton::clicked, this, &TMainForm::BtRestoreClick);
    connect(t.cancel, &QPushButton::clicked, this, &TMainForm::BtCancelClick);
    connect(t.logToFile, &QPushButton::clicked, this, &TMainForm::BtLogToFileClick);
    connect(t.onlyDiffering, &QCheckBox::toggled, this, &TMainForm::CB_OnlyDifferingClick);

    const std::pair<TStringGridView*, GroupKind> grids[] = {{Data1Grid, GroupKind::Main},
                                                            {Data2Grid, GroupKind::Virtual}};
    for (const auto& [grid, kind] : grids) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        // The init captures copy the structured bindings, so the handler keeps its own grid and
        // kind after the loop has ended.
        connect(grid, &QWidget::customContextMenuRequested, this,
                [this, grid = grid, kind = kind](const QPoint& pos) {
                    const int row = grid->rowAt(pos.y());
                    // rowAt() answers -1 for a click below the last row.
                    if (row < 0) return;
                    QMenu menu(this);
                    QAction* log = menu.addAction(QStringLiteral("Log this row"));
                    log->setCheckable(true);
                    log->setChecked(rowLogged(kind, row));
                    QAction* plot = menu.addAction(QStringLiteral("Plot this row"));
                    plot->setCheckable(true);
                    plot->setChecked(rowPlotted(kind, row));
                    // exec() returns null when the menu is dismissed, which matches neither
                    // action. A click has already toggled the checkable action by then, so
                    // isChecked() below is the new choice, not the old one.
                    QAction* chosen = menu.exec(grid->viewport()->mapToGlobal(pos));
                    if (chosen == log) LogThisRow(kind, row, log->isChecked());
                    if (chosen == plot) PlotThisRow(kind, row, plot->isChecked());
                });
    }
}

// Also answers false before createSnapshotBar() has run.
bool TMainForm::bulkRunning() const {
    return snapshotTools && snapshotTools->busy;
}

namespace {

// Stores the new dialog through the reference, so the caller's member is filled on the first call.
// Later calls return that same dialog and ignore the other arguments.
QFileDialog* fileDialog(QFileDialog*& dialog, QWidget* parent, const char* name,
                        QFileDialog::AcceptMode mode, const char* title) {
    if (dialog) return dialog;
    dialog = named(new QFileDialog(parent), name);
    dialog->setWindowTitle(QString::fromUtf8(title));
    dialog->setAcceptMode(mode);
    // Saving accepts a name that does not exist yet, opening does not. BtCompareClick() widens its
    // own dialog to several files afterwards.
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    // A name typed as "values" becomes "values.csv".
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setNameFilter(QString::fromLatin1(snapshotFilter));
    return dialog;
}

// A snapshot file, or the reason it is none. The size is looked at before anything is read.
SnapshotReadResult loadSnapshot(const QString& path) {
    // On failure `error` is set and `snapshot` stays empty, which is what the callers test.
    SnapshotReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot be read: %1").arg(file.errorString());
        return result;
    }
    if (file.size() > kSnapshotMaxBytes) {
        result.error = QStringLiteral("the file is larger than %1 MiB: no snapshot")
                           .arg(kSnapshotMaxBytes / (1024 * 1024));
        return result;
    }
    // Asks for one byte more than the limit, so that a file that has grown since the size check
    // arrives as too long instead of being cut to exactly the limit.
    return ReadSnapshotCsv(file.read(kSnapshotMaxBytes + 1));
}

// One grid's rows as they stand, for comparing and restoring.
std::vector<SnapshotRow> gridRows(const RegisterGridModel& rows, GroupKind grid, int unit,
                                  const GridReads& reads) {
    // The caller runs reads.follow(rows) first, so that results and times have one entry per row
    // and belong to this build of the grid.
    Snapshot s;
    std::vector<QString> names;
    names.reserve(std::size_t(rows.rowCount()));
    for (int i = 0; i < rows.rowCount(); ++i) names.push_back(rows.rowName(i));
    // A row written since its last read holds what was typed, not what the device sent.
    std::vector<int> results = reads.results;
    // Only the copy is changed; the record in `reads` keeps the result of the last read.
    for (std::size_t r = 0; r < results.size(); ++r)
        if (rows.awaitingReadBack(int(r))) results[r] = kNotRead;
    AppendGridRows(s, grid, unit, rows.rows(), names, results, reads.times);
    // A member of a local is not moved by a plain return, so without std::move the rows would be
    // copied.
    return std::move(s.rows);
}

} // namespace

// ---- What every block read leaves --------------------------------------------------------------

void TMainForm::noteBlockRead(RegisterGridModel* rows, const BlockPlan& plan, int rc,
                              unsigned generation) {
    // `generation` is the one the caller saw before its read left. If the grid has been rebuilt
    // since, the row numbers in `plan` belong to other rows and the result is dropped.
    if (!snapshotTools || generation != rows->generation()) return;
    SnapshotTools& t = *snapshotTools;
    GridReads& reads = t.readsOf(*this, rows);
    reads.follow(*rows);
    // One time for the whole block: its rows came in one reply, so their record, plot points and
    // log lines all carry the same moment.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // endRow is exclusive: a block of rows 4 to 6 has firstRow 4 and endRow 7.
    for (std::size_t r = plan.firstRow; r < plan.endRow && r < reads.results.size(); ++r) {
        reads.results[r] = rc;
        if (rc == 0) reads.times[r] = now;
    }
    // A failed block is kept in the record above but gives no plot point and no log line.
    if (rc != 0) return;
    const bool main = rows == data1Rows;
    const int g = main ? 0 : 1;
    // A row written after this read left keeps the written value: the read says nothing of it
    // (gridRows() takes it as not read until a later read answers).
    const auto readBack = [rows](std::size_t r) { return !rows->awaitingReadBack(int(r)); };
    // Lines are keyed by row number, so they only take points while they belong to the current
    // build of the grid.
    if (t.plot && t.plottedGeneration[g] == generation)
        for (std::size_t r = plan.firstRow; r < plan.endRow; ++r)
            if (readBack(r) && t.plot->plots({g, int(r)})) {
                const RowState& state = rows->rowState(int(r));
                t.plot->addPoint({g, int(r)}, now, TrendValue(state.flags, state.value));
            }
    if (!t.log) return;
    // Rows chosen in an earlier build are not logged, even though their numbers are still in the
    // set until LogThisRow() clears it.
    if (t.loggedGeneration[g] != generation) return;
    const GroupKind kind = main ? GroupKind::Main : GroupKind::Virtual;
    const int unit = main ? slaveAddress : UD_VSel->position();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    // With rows 2, 5 and 9 chosen and a block of rows 4 to 8 (endRow 9), lower_bound() gives 5 and
    // the loop ends at 9.
    for (auto it = t.logged[g].lower_bound(int(plan.firstRow));
         it != t.logged[g].end() && *it < int(plan.endRow); ++it) {
        if (!readBack(std::size_t(*it))) continue;
        Snapshot one;
        // Builds a snapshot of a single row: the rows, names, results and times passed here each
        // hold one element, all for row *it. The result is 0 because failed blocks have returned
        // above.
        AppendGridRows(one, kind, unit, rows->rows().subspan(std::size_t(*it), 1),
                       std::array{rows->rowName(*it)}, std::array{0}, std::array{now});
        // A line at a time, handed to the system at once: a crash loses at most the line
        // being written.
        const QByteArray line = ValueLogLine(time, kind, unit, one.rows.front()).toUtf8();
        // QFile buffers what it is given, so a full disk may only show at flush(); a short write
        // counts as a failure too.
        if (t.log->write(line) != line.size() || !t.log->flush()) {
            // errorString() returns its own string, so the reason outlives the file that
            // stopValueLog() destroys.
            stopValueLog(t.log->errorString());
            // t.log is null now, so the loop must not write the next row.
            return;
        }
    }
}

// ---- Read all ---------------------------------------------------------------------------------

QCoro::Task<bool> TMainForm::readGridBlocks(TStringGridView* grid, RegisterGridModel* rows,
                                            int unit, unsigned token) {
    // Returns true when every block has been tried, even if some of them failed. False means the
    // operation must go no further: it was cancelled, the link is closing or the grid was rebuilt.
    SnapshotTools& t = *snapshotTools;
    // Taken before the first wait and compared after each one, since the grid can be rebuilt while
    // the coroutine is suspended.
    const unsigned generation = rows->generation();
    std::size_t position = 0;
    while (position < std::size_t(rows->rowCount())) {
        const BlockPlan plan = PlanBlock(rows->rows(), position);
        // Moves on before the read, so a block that fails is passed over and not tried again. The
        // loop relies on PlanBlock() returning an endRow beyond `position`.
        position = plan.endRow;
        // These locals live in the coroutine's frame and stay in place while it is suspended, so
        // the call may fill them by reference.
        std::array<uint8_t, 253> registers{};
        uint16_t received = 0;
        // Has to be taken before the wait: it marks when this read left and goes to storeBlock()
        // together with the reply.
        const uint64_t ticket = rows->readTicket();
        DeviceLink::Call read = deviceLink->call([&registers, &received, plan,
                                                  unit](ModbusLink& link) {
            // Two bytes are expected per register, so a plan of 10 registers asks for 20 bytes.
            return link.readInputRegisters(static_cast<uint8_t>(unit), fcReadInputRegisters,
                                           plan.startRegister, registers.data(), plan.quantity(),
                                           static_cast<uint16_t>(2 * plan.quantity()), &received);
        });
        const int rc = co_await read;
        // Cancelled, or the window closed the link: the operation has already been left.
        if (token != t.token || rc == rcCancelled) co_return false;
        // Comes before any use of `plan` on the grid, because its row numbers belong to the old
        // build.
        if (generation != rows->generation()) {
            debugLog(QStringLiteral("Read all stopped: the register map was rebuilt"));
            co_return false;
        }
        // A failed block does not end the Read all: its rows are marked and the loop goes on with
        // the next block.
        if (rc != 0) {
            debugLog(ReadErrorText(rc, plan));
            rows->markBlockFailed(plan);
            noteBlockRead(rows, plan, rc, generation);
        } else {
            // Only an edit in this very grid protects a row; with the edit in the other grid,
            // noRow is passed.
            const bool editedHere = (edit.grid ? edit.grid : Data1Grid) == grid;
            // The number of bytes received is capped at the size of the buffer before the span is
            // made. The record, the plot and the log hear of the block only when storeBlock() has
            // accepted it.
            if (rows->storeBlock(
                    plan,
                    std::span(registers.data(), std::min<std::size_t>(received, registers.size())),
                    editedHere ? edit.row : noRow, ticket))
                noteBlockRead(rows, plan, 0, generation);
        }
        t.progress->setValue(t.progress->value() + 1);
    }
    co_return true;
}

// Reads Data 1 and then, if its tab is shown and it has rows, Virtual. Compare and Restore call it
// for fresh values and give up when it returns false. Blocks that failed do not make it false;
// their rows are only counted in the state line.
QCoro::Task<bool> TMainForm::readAllGrids() {
    SnapshotTools& t = *snapshotTools;
    // Not while Close sends the last changes: the line is about to close.
    if (t.busy || downloadBusy() || !connectionOpen() || closingLink) co_return false;
    const bool withVirtual = tabSheetVisible(TabData2) && virtualRows->rowCount() > 0;
    int blocks = 0;
    for (RegisterGridModel* rows : {data1Rows, virtualRows}) {
        if (rows == virtualRows && !withVirtual) continue;
        // Plans the blocks the same way as readGridBlocks(), without reading, to get the number of
        // progress steps: 100 rows with blocks ending at 40, 80 and 100 make 3.
        for (std::size_t p = 0; p < std::size_t(rows->rowCount());
             p = PlanBlock(rows->rows(), p).endRow)
            ++blocks;
    }
    // The operation is busy from here on, so each way out below either calls t.end() or has found
    // that Cancel did.
    const unsigned token = t.begin(blocks);
    // The marks of an earlier comparison speak of values about to be read again.
    data1Rows->clearOtherValues();
    virtualRows->clearOtherValues();
    // With the marks gone nothing is compared any more, so this unticks and disables the box and
    // brings hidden rows back.
    CB_OnlyDifferingClick();

    QCoro::Task<bool> data1 = readGridBlocks(Data1Grid, data1Rows, slaveAddress, token);
    bool complete = co_await data1;
    if (complete && withVirtual) {
        QCoro::Task<bool> virt = readGridBlocks(Data2Grid, virtualRows, UD_VSel->position(), token);
        complete = co_await virt;
    }
    if (token != t.token) co_return false; // cancelled: the controls are back already
    // Counts rows, not blocks: one failed block of 12 rows adds 12.
    const auto failed = [](const GridReads& r) {
        return std::count_if(r.results.begin(), r.results.end(), [](int rc) { return rc != 0; });
    };
    const long long bad = failed(t.data1) + (withVirtual ? failed(t.virtualReads) : 0);
    t.end(!complete ? QStringLiteral("Read all stopped")
          : bad     ? QStringLiteral("Read all: %1 rows not read").arg(bad)
                    : QStringLiteral("Read all: every row read"));
    co_return complete;
}

QCoro::Task<> TMainForm::BtReadAllClick() {
    QCoro::Task<bool> all = readAllGrids();
    co_await all;
}

void TMainForm::BtCancelClick() {
    SnapshotTools& t = *snapshotTools;
    if (!t.busy) return;
    // Does not wait for the transaction under way. The new token makes its handler leave when the
    // result arrives, while the controls come back at once. A write that a restore has already
    // sent is not taken back.
    ++t.token;
    t.end(QStringLiteral("Cancelled"));
    debugLog(QStringLiteral("Cancelled"));
}

// ---- Save ---------------------------------------------------------------------------------------

void TMainForm::BtSaveValuesClick() {
    SnapshotTools& t = *snapshotTools;
    if (t.busy) return;
    const QString path = chooseFile(
        fileDialog(t.saveDialog, this, "SaveValuesDialog", QFileDialog::AcceptSave, "Save values"));
    if (path.isEmpty()) return;
    Snapshot snapshot;
    // The grid may have been rebuilt without a read since; then the record is reset and its rows
    // are saved as not read.
    t.data1.follow(*data1Rows);
    snapshot.rows = gridRows(*data1Rows, GroupKind::Main, slaveAddress, t.data1);
    // A hidden or empty Virtual grid is left out of the file.
    if (tabSheetVisible(TabData2) && virtualRows->rowCount() > 0) {
        t.virtualReads.follow(*virtualRows);
        std::vector<SnapshotRow> v =
            gridRows(*virtualRows, GroupKind::Virtual, UD_VSel->position(), t.virtualReads);
        snapshot.rows.insert(snapshot.rows.end(), v.begin(), v.end());
    }
    // Written beside the chosen name and renamed over it: never half a snapshot under it.
    const QByteArray contents = WriteSnapshotCsv(snapshot);
    if (!replaceFileAtomically(path.toStdString(),
                               std::string_view(contents.data(), std::size_t(contents.size())))) {
        showStandardError(this,
                          QStringLiteral("The snapshot could not be written to %1").arg(path));
        return;
    }
    // Rows without a value are saved as well, so both numbers are given: 120 rows of which 95 were
    // read are logged as "Saved 120 rows (95 read)".
    const auto read = std::count_if(snapshot.rows.begin(), snapshot.rows.end(),
                                    [](const SnapshotRow& r) { return r.read(); });
    t.state->setText(QStringLiteral("Saved %1 rows").arg(snapshot.rows.size()));
    // The path goes in last, so a "%1" within a file name is not taken for a placeholder.
    debugLog(QStringLiteral("Saved %1 rows (%2 read) to %3")
                 .arg(snapshot.rows.size())
                 .arg(read)
                 .arg(path));
}

// ---- Compare ----------------------------------------------------------------------------------

QCoro::Task<> TMainForm::BtCompareClick() {
    SnapshotTools& t = *snapshotTools;
    if (t.busy) co_return;
    QFileDialog* dialog =
        fileDialog(t.compareDialog, this, "CompareSnapshotDialog", QFileDialog::AcceptOpen,
                   "Compare with a snapshot, or two snapshots with each other");
    // Set on each call, because fileDialog() makes the dialog for a single file. More than two
    // files can still be picked and are turned away below.
    dialog->setFileMode(QFileDialog::ExistingFiles);
    const QStringList paths = chooseFiles(dialog);
    if (paths.isEmpty()) co_return;
    if (paths.size() > 2) {
        showStandardError(this, QStringLiteral("Choose one snapshot to compare with the device, or "
                                               "two to compare with each other"));
        co_return;
    }
    std::vector<Snapshot> files;
    for (const QString& p : paths) {
        // All files are loaded before anything is compared or read from the device, so an
        // unreadable second file leaves the grids and their marks as they were.
        SnapshotReadResult file = loadSnapshot(p);
        if (!file.snapshot) {
            showStandardError(this, QStringLiteral("%1: %2").arg(p, file.message()));
            co_return;
        }
        files.push_back(std::move(*file.snapshot));
    }
    const QString path = paths.back();
    // Moved from but not removed: files.size() below still counts it, and with two files files[0]
    // is the other one.
    const Snapshot saved = std::move(files.back());
    if (files.size() == 2) {
        // Two files: the first against the second, in the debug log; the grids keep showing
        // the device.
        const QString first = QFileInfo(paths[0]).fileName();
        const QString second = QFileInfo(paths[1]).fileName();
        QStringList report{QStringLiteral("Compare %1 with %2").arg(first, second)};
        std::size_t differ = 0;
        for (GroupKind kind : {GroupKind::Main, GroupKind::Virtual}) {
            // A comparison covers one grid at a time, so the first file's rows are sorted out by
            // grid. A grid that the first file lacks is passed over.
            std::vector<SnapshotRow> rows;
            for (const SnapshotRow& r : files[0].rows)
                if (r.grid == kind) rows.push_back(r);
            if (rows.empty()) continue;
            const SnapshotComparison c = CompareSnapshots(rows, kind, saved);
            differ += c.count(RowComparison::Differs);
            report << c.reportLines(rows, first, second);
        }
        debugLogLines(report);
        t.state->setText(QStringLiteral("%1 rows differ between %2 and %3 (debug log)")
                             .arg(differ)
                             .arg(first, second));
        co_return;
    }
    // Fresh values where the device can be reached; else what the grids hold.
    if (connectionOpen() && !downloadBusy() && !closingLink) {
        QCoro::Task<bool> all = readAllGrids();
        // Cancelled or stopped: no comparison is made, and the marks of an earlier one have
        // already been cleared by readAllGrids().
        if (!co_await all) co_return;
    }
    QStringList report{QStringLiteral("Compare with %1").arg(path)};
    std::size_t differ = 0;
    const std::pair<RegisterGridModel*, GroupKind> grids[] = {{data1Rows, GroupKind::Main},
                                                              {virtualRows, GroupKind::Virtual}};
    for (const auto& [rows, kind] : grids) {
        if (rows->rowCount() == 0) continue;
        GridReads& reads = t.readsOf(*this, rows);
        // Matters most when the device was not read just now: a grid rebuilt since its last read
        // would otherwise be paired with the results of its old rows.
        reads.follow(*rows);
        const int unit = kind == GroupKind::Main ? slaveAddress : UD_VSel->position();
        const std::vector<SnapshotRow> now = gridRows(*rows, kind, unit, reads);
        const SnapshotComparison c = CompareSnapshots(now, kind, saved);
        // These marks are what CB_OnlyDifferingClick() looks at when it decides which rows to
        // hide.
        rows->setOtherValues(c.otherValues());
        differ += c.count(RowComparison::Differs);
        report << c.reportLines(now);
    }
    debugLogLines(report);
    // The file name is filled in last, for the same reason as in saving: a "%" in it stays as it
    // is.
    t.state->setText(
        QStringLiteral("%1 rows differ from %2").arg(differ).arg(QFileInfo(path).fileName()));
    // Called directly because the box itself has not been toggled: the new marks make it
    // available, and if it is ticked the hidden rows have to follow them.
    CB_OnlyDifferingClick();
}

// Runs as the handler of the box and also whenever the marks have changed. It sets the visibility
// of every row anew in both grids, so it depends on no earlier call and can be repeated.
void TMainForm::CB_OnlyDifferingClick() {
    QCheckBox* const box = snapshotTools->onlyDiffering;
    // Without a comparison no row differs and the grid would be left empty: there is nothing
    // to choose until Compare has marked the rows.
    const bool compared = data1Rows->compared() || virtualRows->compared();
    box->setEnabled(compared);
    if (!compared && box->isChecked()) {
        // Without the blocker setChecked() would emit toggled() and run this method again from
        // within itself.
        const QSignalBlocker quiet(box);
        box->setChecked(false);
    }
    const bool only = box->isChecked();
    const std::pair<TStringGridView*, RegisterGridModel*> grids[] = {{Data1Grid, data1Rows},
                                                                     {Data2Grid, virtualRows}};
    for (const auto& [grid, rows] : grids) {
        // Painting is held back while the rows change one by one.
        grid->setUpdatesEnabled(false);
        // With marks on rows 1 and 3 of five, ticking the box hides 0, 2 and 4; unticking it shows
        // all five.
        for (int r = 0; r < rows->rowCount(); ++r)
            grid->setRowHidden(r, only && rows->otherValue(r).isEmpty());
        grid->setUpdatesEnabled(true);
    }
}

// ---- Restore ----------------------------------------------------------------------------------

QCoro::Task<> TMainForm::BtRestoreClick() {
    // The order is: load the file, read the device, plan, let the user tick, then write. Every way
    // out before restoreWrites() leaves the device unwritten.
    SnapshotTools& t = *snapshotTools;
    if (t.busy || downloadBusy()) co_return;
    const QString path = chooseFile(fileDialog(t.openDialog, this, "OpenSnapshotDialog",
                                               QFileDialog::AcceptOpen, "Open a snapshot"));
    if (path.isEmpty()) co_return;
    const SnapshotReadResult file = loadSnapshot(path);
    if (!file.snapshot) {
        showStandardError(this, QStringLiteral("%1: %2").arg(path, file.message()));
        co_return;
    }
    if (!connectionOpen() || closingLink) {
        showStandardError(this, QStringLiteral("Restore needs an open connection"));
        co_return;
    }
    // What differs is what the device holds now, not what the grids showed a while ago.
    QCoro::Task<bool> all = readAllGrids();
    // Without a complete pass over the grids the plan would rest on old values, so a stopped or
    // cancelled read ends the restore.
    if (!co_await all) co_return;

    RestoreConfirmation confirmation;
    confirmation.fileName = QFileInfo(path).fileName();
    std::size_t same = 0;
    std::vector<SnapshotRow> data1Now;
    const std::pair<RegisterGridModel*, GroupKind> grids[] = {{data1Rows, GroupKind::Main},
                                                              {virtualRows, GroupKind::Virtual}};
    for (const auto& [rows, kind] : grids) {
        // The file's Virtual rows are not offered while that tab is hidden.
        if (rows->rowCount() == 0 || (kind == GroupKind::Virtual && !tabSheetVisible(TabData2)))
            continue;
        GridReads& reads = t.readsOf(*this, rows);
        reads.follow(*rows);
        const int unit = kind == GroupKind::Main ? slaveAddress : UD_VSel->position();
        std::vector<SnapshotRow> now = gridRows(*rows, kind, unit, reads);
        RestorePlan plan = PlanRestore(now, kind, *file.snapshot);
        // Moved only after PlanRestore() has used it; the station check below needs the Data 1
        // rows once more.
        if (kind == GroupKind::Main) data1Now = std::move(now);
        same += plan.alreadySame;
        // The writes of both grids form one list, Data 1 first. Its order has to stay as it is
        // from here on, because the user's ticks come back by index.
        confirmation.writes.insert(confirmation.writes.end(), plan.writes.begin(),
                                   plan.writes.end());
        confirmation.skipped.insert(confirmation.skipped.end(), plan.skipped.begin(),
                                    plan.skipped.end());
    }
    // The probe registrations are among the writable rows: another station's would replace
    // this one's.
    const StationCheck station = CheckStation(file.snapshot->rows, data1Now);
    confirmation.stationWarning = station.warning;
    // Only clears the proposal: the writes stay in the list that is put before the user.
    if (station.untickAll)
        for (RestoreWrite& w : confirmation.writes) w.proposed = false;
    QStringList lines;
    if (!station.warning.isEmpty())
        lines << QStringLiteral("Restore from %1: %2").arg(confirmation.fileName, station.warning);
    for (const RestoreSkip& s : confirmation.skipped)
        lines << QStringLiteral("Restore %1 %2: refused, %3").arg(s.address).arg(s.name, s.reason);
    debugLogLines(lines);
    // Reached when the rows already hold the file's values, were refused or are not in the file;
    // the message gives the first two counts.
    if (confirmation.writes.empty()) {
        showInformation(this, QStringLiteral("Nothing to restore from %1: %2 writable rows hold "
                                             "its values, %3 refused.")
                                  .arg(confirmation.fileName)
                                  .arg(same)
                                  .arg(confirmation.skipped.size()));
        co_return;
    }
    // No value means the list was left without confirming. Otherwise there is one flag per entry
    // of confirmation.writes, in the same order.
    const std::optional<std::vector<bool>> ticked = confirmRestore(this, confirmation);
    if (!ticked) co_return;
    const auto tickedCount = std::size_t(std::count(ticked->begin(), ticked->end(), true));
    // The second question comes only when something would be written; declining it leaves the
    // device unwritten.
    if (station.askAgain && tickedCount > 0 && !askQuestion(this, station.question)) {
        debugLog(QStringLiteral("Restore from %1: declined, nothing written")
                     .arg(confirmation.fileName));
        co_return;
    }
    // Three writes with ticks yes, no, yes leave the first and the third, and 1 is passed on as
    // unticked.
    std::vector<RestoreWrite> writes;
    for (std::size_t i = 0; i < confirmation.writes.size(); ++i)
        if ((*ticked)[i]) writes.push_back(confirmation.writes[i]);
    // The counts of refused and unticked rows go along only for the summary.
    QCoro::Task<> restore =
        restoreWrites(confirmation.fileName, std::move(writes), confirmation.skipped.size(),
                      confirmation.writes.size() - tickedCount);
    co_await restore;
}

// Makes the ticked writes one after the other and reads each back before the next. The name and
// the list are taken by value: a coroutine keeps such parameters in its frame, whereas references
// could outlive what they refer to during a wait.
QCoro::Task<> TMainForm::restoreWrites(QString fileName, std::vector<RestoreWrite> writes,
                                       std::size_t skipped, std::size_t unticked) {
    SnapshotTools& t = *snapshotTools;
    if (writes.empty()) co_return;
    // The line may have gone while the list was shown: what was ticked is said not written.
    const bool lineClosed = !connectionOpen() || closingLink;
    // The first reason that applies is the one reported; null means the restore may start.
    const char* const notFree = t.busy           ? "a Read all runs"
                                : downloadBusy() ? "a download has the line"
                                : lineClosed     ? "the connection is closed"
                                                 : nullptr;
    if (notFree) {
        debugLog(QStringLiteral("Restore from %1: nothing written, %2")
                     .arg(fileName, QLatin1String(notFree)));
        co_return;
    }
    // Units and generations are fixed before the first wait, so that turning UD_VSel during the
    // restore cannot send the remaining writes to another unit.
    const int data1Unit = slaveAddress;
    const int virtualUnit = UD_VSel->position();
    const unsigned generations[2] = {data1Rows->generation(), virtualRows->generation()};
    const unsigned token = t.begin(int(writes.size()));

    QStringList lines;
    std::size_t verified = 0, failed = 0;
    // Counts the writes that were answered, failed ones included. One whose read-back is cut off
    // by Close is counted here, but neither as verified nor as failed.
    std::size_t done = 0;
    for (const RestoreWrite& w : writes) {
        const bool main = w.grid == GroupKind::Main;
        const int unit = main ? data1Unit : virtualUnit;
        RegisterGridModel* rows = main ? data1Rows : virtualRows;
        const QString row = QStringLiteral("Restore %1 %2").arg(w.address).arg(w.name);
        const RegisterWrite rw = w.write;
        DeviceLink::Call write = deviceLink->call([rw, unit](ModbusLink& link) {
            return link.writeRegisters(static_cast<uint8_t>(unit), fcWriteMultipleRegisters,
                                       rw.startRegister, rw.data.data(), rw.quantity,
                                       rw.byteCount());
        });
        const int rc = co_await write;
        // BtCancelClick() has already ended the operation, so neither the summary nor t.end() may
        // follow.
        if (token != t.token) co_return;
        if (rc == rcCancelled) break; // Close: nothing more goes on the line
        ++done;
        if (rc != 0) {
            // The error goes to the debug log at once and again into the report at the end. The
            // remaining writes are still made.
            debugLog(writeErrorText(rc));
            lines << row + QStringLiteral(": failed, ") + writeErrorText(rc);
            ++failed;
            t.progress->setValue(int(done));
            continue;
        }
        // Read back: the device may refuse a value silently, or hold it in another form.
        std::array<uint8_t, 253> registers{};
        uint16_t received = 0;
        DeviceLink::Call read =
            deviceLink->call([&registers, &received, rw, unit](ModbusLink& link) {
                return link.readInputRegisters(static_cast<uint8_t>(unit), fcReadInputRegisters,
                                               rw.startRegister, registers.data(), rw.quantity,
                                               rw.byteCount(), &received);
            });
        const int readRc = co_await read;
        if (token != t.token) co_return;
        if (readRc == rcCancelled) break;
        // A plan for just this row. endRow is exclusive but endRegister is inclusive: a write of 2
        // registers from 100 gives endRegister 101.
        BlockPlan plan;
        plan.firstRow = w.row;
        plan.endRow = w.row + 1;
        plan.startRegister = rw.startRegister;
        plan.endRegister = static_cast<uint16_t>(rw.startRegister + rw.quantity - 1);
        const unsigned generation = generations[main ? 0 : 1];
        if (readRc != 0) {
            debugLog(ReadErrorText(readRc, plan));
            noteBlockRead(rows, plan, readRc, generation);
            // Counts as failed although the device accepted the write, since only a value that was
            // read back counts as verified.
            lines << row + QStringLiteral(": written, not read back (Result:%1)").arg(readRc);
            ++failed;
        } else {
            // The length is compared first: a short reply that matches as far as it goes is not
            // verified, and std::equal() never runs past the end of rw.data.
            const bool same =
                received == rw.byteCount() &&
                std::equal(registers.begin(), registers.begin() + received, rw.data.begin());
            // The reply is stored only in the build of the grid that the write was planned for.
            // The verdict in `same` rests on the bytes alone and holds even after a rebuild.
            if (generation == rows->generation() &&
                rows->storeBlock(
                    plan, std::span(registers.data(), received),
                    (edit.grid ? edit.grid : Data1Grid) == (main ? Data1Grid : Data2Grid) ? edit.row
                                                                                          : noRow))
                noteBlockRead(rows, plan, 0, generation);
            if (same) {
                lines << row + QStringLiteral(": written and verified, %1").arg(w.fileText);
                ++verified;
            } else {
                // After a rebuild w.row is another row, so its text would be wrong here and only
                // "another value" is said.
                lines << row + QStringLiteral(": written, but reads back %1")
                                   .arg(generation == rows->generation()
                                            ? rows->cellText(int(w.row))
                                            : QStringLiteral("another value"));
                ++failed;
            }
        }
        t.progress->setValue(int(done));
    }
    const QString summary = QStringLiteral("Restore from %1: %2 written and verified, %3 failed, "
                                           "%4 refused, %5 left unticked")
                                .arg(fileName)
                                .arg(verified)
                                .arg(failed)
                                .arg(skipped)
                                .arg(unticked);
    // Only a break out of the loop leaves writes over: with 4 of 10 answered, "6 of 10 writes not
    // made" is reported.
    if (done < writes.size())
        lines << QStringLiteral("Restore ended by Close: %1 of %2 writes not made")
                     .arg(writes.size() - done)
                     .arg(writes.size());
    lines << summary;
    debugLogLines(lines);
    // Comes before the message, so the bar is not left busy while that is open.
    t.end(QStringLiteral("Restore: %1 verified, %2 failed").arg(verified).arg(failed));
    showInformation(this, summary);
}

// ---- Value log --------------------------------------------------------------------------------

bool TMainForm::rowLogged(GroupKind grid, int row) const {
    // A choice made in an earlier build of the grid does not count, so after a rebuild the menu
    // shows every row unticked.
    const int g = grid == GroupKind::Main ? 0 : 1;
    const RegisterGridModel* rows = g == 0 ? data1Rows : virtualRows;
    return snapshotTools->loggedGeneration[g] == rows->generation() &&
           snapshotTools->logged[g].count(row) > 0;
}

// The choice is independent of the file: rows can be chosen before logging starts or while it
// runs, and they stay chosen when it stops.
void TMainForm::LogThisRow(GroupKind grid, int row, bool log) {
    SnapshotTools& t = *snapshotTools;
    const int g = grid == GroupKind::Main ? 0 : 1;
    const RegisterGridModel* rows = g == 0 ? data1Rows : virtualRows;
    if (row < 0 || row >= rows->rowCount()) return;
    // The rows chosen for an earlier build of the grid are other rows now.
    if (t.loggedGeneration[g] != rows->generation()) {
        t.logged[g].clear();
        t.loggedGeneration[g] = rows->generation();
    }
    // Choosing a row twice or dropping one that was not chosen changes nothing.
    if (log)
        t.logged[g].insert(row);
    else
        t.logged[g].erase(row);
}

bool TMainForm::rowPlotted(GroupKind grid, int row) const {
    const int g = grid == GroupKind::Main ? 0 : 1;
    const RegisterGridModel* rows = g == 0 ? data1Rows : virtualRows;
    const SnapshotTools& t = *snapshotTools;
    // The plot is tested first: the QPointer is null before the first plot and again after the
    // window has been destroyed.
    return t.plot && t.plottedGeneration[g] == rows->generation() && t.plot->plots({g, row});
}

void TMainForm::PlotThisRow(GroupKind grid, int row, bool plot) {
    SnapshotTools& t = *snapshotTools;
    const int g = grid == GroupKind::Main ? 0 : 1;
    RegisterGridModel* rows = g == 0 ? data1Rows : virtualRows;
    if (row < 0 || row >= rows->rowCount()) return;
    if (!t.plot) t.plot = new PlotWindow(this);
    if (t.plottedGeneration[g] != rows->generation()) {
        // Clears the lines of this grid only; those of the other grid still belong to its current
        // build.
        t.plot->clearLines(g);
        t.plottedGeneration[g] = rows->generation();
    }
    if (plot) {
        t.plot->addLine(
            {g, row},
            QStringLiteral("%1 %2").arg(rows->rowState(row).address).arg(rows->rowName(row)));
        // The window may have been closed or covered since the last line was added.
        t.plot->show();
        t.plot->raise();
    } else {
        t.plot->removeLine({g, row});
    }
}

// Ends logging both for the user, with an empty reason, and after a write error, with the system's
// text; only the second shows a message. Without an open log it does nothing.
void TMainForm::stopValueLog(const QString& reason) {
    SnapshotTools& t = *snapshotTools;
    if (!t.log) return;
    // Taken before reset(), which closes the file and destroys the object that knows the name.
    const QString path = t.log->fileName();
    t.log.reset();
    t.logToFile->setText(QStringLiteral("Log to file…"));
    if (reason.isEmpty()) {
        t.state->setText(QStringLiteral("Logging stopped"));
        return;
    }
    t.state->setText(QStringLiteral("Logging failed"));
    showStandardError(this, QStringLiteral("Logging to %1 stopped: %2").arg(path, reason));
}

void TMainForm::BtLogToFileClick() {
    SnapshotTools& t = *snapshotTools;
    // The same button starts and stops the log.
    if (t.log) {
        stopValueLog(QString());
        return;
    }
    QFileDialog* dialog =
        fileDialog(t.logDialog, this, "LogToFileDialog", QFileDialog::AcceptSave, "Log to file");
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
    // Only a file that could be opened becomes t.log, so after a failure logging stays off and the
    // button keeps its caption.
    t.log = std::move(file);
    t.logToFile->setText(QStringLiteral("Stop logging"));
    const std::size_t rows = t.logged[0].size() + t.logged[1].size();
    t.state->setText(rows ? QStringLiteral("Logging %1 rows").arg(rows)
                          : QStringLiteral("Logging: no rows chosen (context menu of a row)"));
    // The header goes only into an empty file; appending to an earlier log must not repeat it in
    // the middle.
    if (t.log->size() == 0) {
        const QByteArray header = ValueLogHeader().toUtf8();
        // Checked in the same way as the lines in noteBlockRead(): a failure closes the log and
        // sets the caption back.
        if (t.log->write(header) != header.size() || !t.log->flush())
            stopValueLog(t.log->errorString());
    }
}

} // namespace tarvolin
