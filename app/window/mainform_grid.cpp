// The register grids: building their rows, polling them, editing values, jumping to addresses.
#include "app/window/block_reader.h"
#include "app/window/device_link.h"
#include "app/pages/link_status_panel.h"
#include "app/pages/snapshot_panel.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/controls/string_grid_view.h"
#include "app/controls/updown.h"
#include "comm/function_codes.h"
#include "comm/link.h"
#include "regmap/block_plan.h"
#include "regmap/commit_edit.h"
#include "regmap/grid_keys.h"
#include "regmap/grid_model.h"
#include "regmap/grid_rows.h"
#include "regmap/tables.h"
#include "services/debug_texts.h"

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace tarvolin {

namespace {

// Each address button's handler, by the button's name in kJumpButtons.
struct JumpHandler {
    const char* objectName;
    // A pointer to member, so connectJumpButtons() can pass it to connect() with the window as
    // receiver.
    void (TMainForm::*click)();
};
const JumpHandler jumpHandlers[] = {
    {"BT_Adr0", &TMainForm::BT_Adr0Click},       {"BT_Adr200", &TMainForm::BT_Adr200Click},
    {"BT_Adr1000", &TMainForm::BT_Adr1000Click}, {"BT_Adr1500", &TMainForm::BT_Adr1500Click},
    {"Button1", &TMainForm::Button1Click},       {"BT_Adr2300", &TMainForm::BT_Adr2300Click},
    {"Button3", &TMainForm::Button3Click},       {"BT_Adr3000", &TMainForm::BT_Adr3000Click},
    {"BT_Adr7000", &TMainForm::BT_Adr7000Click}, {"BT_Adr10000", &TMainForm::BT_Adr10000Click},
};
// Compares only the number of entries. A name that differs between the two tables still compiles,
// and its button is then not found or its click jumps nowhere.
static_assert(std::size(jumpHandlers) == std::size(kJumpButtons));

} // namespace

void TMainForm::connectGridEvents() {
    // Gives the edit a model before any cell has been selected; Data1GridSelectCell() switches it
    // to the grid in use.
    edit.rows = data1Rows;

    for (GroupKind kind : {GroupKind::Main, GroupKind::Virtual}) {
        const GridSide side = gridSide(kind);
        TStringGridView* grid = side.view;
        RegisterGridModel* rows = side.rows;
        // Both grids share one set of handlers, so each connection captures its own grid and
        // passes it as the sender.
        connect(grid, &TStringGridView::selectCell, this,
                [this, grid](int col, int row, bool* canSelect) {
                    Data1GridSelectCell(grid, col, row, *canSelect);
                });
        connect(grid, &TStringGridView::keyDown, this,
                [this, grid](int* key, Qt::KeyboardModifiers shift) {
                    Data1GridKeyDown(grid, *key, shift);
                });
        connect(grid, &TStringGridView::exited, this, [this, grid] { Data1GridExit(grid); });
        connect(rows, &RegisterGridModel::valueTextEntered, this, [this, grid, rows](int row) {
            Data1GridSetEditText(grid, RegisterGridModel::ValueColumn, gridRowOf(row),
                                 rows->cellText(row));
        });
    }
}

void TMainForm::connectJumpButtons() {
    // The buttons are looked up by object name, so createDataPages() must have made them before
    // this runs.
    for (const JumpHandler& h : jumpHandlers)
        connect(findChild<QPushButton*>(QLatin1String(h.objectName)), &QPushButton::clicked, this,
                h.click);
}

// ---- Building ---------------------------------------------------------------------------------

void TMainForm::CB_KLP4Click() {
    const bool checked = CB_KLP4->isChecked();
    setTabSheetVisible(TabData2, checked);
    // The main grid is rebuilt for both states, because mainGroupsFor() picks its groups by this
    // box.
    BuildData1Grid();
    if (checked)
        BuildVirtualGrid();
    else if (activePage() == TabData2)
        setActivePage(TabData1);
}

void TMainForm::BuildData1Grid() {
    // Comes before the rebuild, while the row the open editor belongs to still exists.
    dropEditOf(Data1Grid);
    data1Rows->rebuild(mainGroupsFor(CB_KLP4->isChecked()));
    // Needed for the first build only; later rebuilds refill the model the view already has.
    if (Data1Grid->model() != data1Rows) Data1Grid->setModel(data1Rows);
    // The rebuild took the comparison's marks.
    if (snapshotPanel) snapshotPanel->gridRebuilt();
}

void TMainForm::BuildVirtualGrid() {
    dropEditOf(Data2Grid);
    virtualRows->rebuild(virtualGroups);
    // The first build replaces the empty placeholder model that gridWithEmptyRows() gave this
    // view.
    if (Data2Grid->model() != virtualRows) Data2Grid->setModel(virtualRows);
    if (snapshotPanel) snapshotPanel->gridRebuilt();
}

// A rebuild takes away the rows and the selection an edit refers to.
void TMainForm::dropEditOf(TStringGridView* grid) {
    // An edit in the other grid goes on; its rows are not touched by this rebuild.
    if (edit.grid != grid) return;
    grid->closeCellEditor();
    edit.clear();
}

// Another unit is about to be shown, so the rows start afresh and values read from the previous
// one do not stay under the new address.
void TMainForm::UD_VSelChanging(bool& allowChange) {
    BuildVirtualGrid();
    allowChange = true;
}

// ---- Polling --------------------------------------------------------------------------------

QCoro::Task<> TMainForm::PollData1Step() {
    // The plan depends on the poll position and on the rows in view, so scrolling changes what is
    // read next.
    const std::optional<BlockPlan> plan =
        planData1Poll(data1Rows->rows(), data1PollPos, std::size_t(Data1Grid->topRow()),
                      std::size_t(Data1Grid->fullyVisibleRows()));
    if (!plan) co_return;
    const unsigned generation = data1Rows->generation();
    QCoro::Task<BlockReader::Outcome> poll =
        blockReader->read(gridSide(GroupKind::Main), *plan, slaveAddress);
    co_await poll;
    // A rebuild during the wait makes the planned position meaningless for the new rows, so it is
    // dropped. Otherwise the position moves on whatever the outcome was, and a block that fails
    // does not hold up the ones after it.
    if (generation == data1Rows->generation()) data1PollPos = plan->nextPollPosition();
}

// Works like PollData1Step(), but plans without regard to the visible rows and reads the unit set
// in UD_VSel when the step starts.
QCoro::Task<> TMainForm::PollVirtualStep() {
    const std::optional<BlockPlan> plan = planVirtualPoll(virtualRows->rows(), virtualPollPos);
    if (!plan) co_return;
    const unsigned generation = virtualRows->generation();
    QCoro::Task<BlockReader::Outcome> poll =
        blockReader->read(gridSide(GroupKind::Virtual), *plan, UD_VSel->position());
    co_await poll;
    if (generation == virtualRows->generation()) virtualPollPos = plan->nextPollPosition();
}

// ---- Address buttons ----------------------------------------------------------------------------

void TMainForm::JumpToAddress(uint16_t address) {
    // Without a matching row the grid stays where it is; the selection is cleared in both cases.
    if (const std::optional<std::size_t> row = jumpTargetRow(data1Rows->rows(), address))
        Data1Grid->setTopRow(int(*row));
    Data1Grid->clearGridSelection();
}

void TMainForm::jumpButtonClick(const char* objectName) {
    // Compared as string_view, because == on two const char pointers would compare addresses, not
    // text.
    for (const JumpButton& b : kJumpButtons)
        if (std::string_view(b.objectName) == objectName) JumpToAddress(b.address);
}

void TMainForm::BT_Adr0Click() {
    jumpButtonClick("BT_Adr0");
}
void TMainForm::BT_Adr200Click() {
    jumpButtonClick("BT_Adr200");
}
void TMainForm::BT_Adr1000Click() {
    jumpButtonClick("BT_Adr1000");
}
void TMainForm::BT_Adr1500Click() {
    jumpButtonClick("BT_Adr1500");
}
void TMainForm::Button1Click() {
    jumpButtonClick("Button1");
}
void TMainForm::BT_Adr2300Click() {
    jumpButtonClick("BT_Adr2300");
}
void TMainForm::Button3Click() {
    jumpButtonClick("Button3");
}
void TMainForm::BT_Adr3000Click() {
    jumpButtonClick("BT_Adr3000");
}
void TMainForm::BT_Adr7000Click() {
    jumpButtonClick("BT_Adr7000");
}
void TMainForm::BT_Adr10000Click() {
    jumpButtonClick("BT_Adr10000");
}

// ---- Editing ----------------------------------------------------------------------------------

void TMainForm::Data1GridSelectCell(TStringGridView* sender, int col, int row, bool& canSelect) {
    const GridSide side = gridSide(sender == Data2Grid ? GroupKind::Virtual : GroupKind::Main);
    // The edit moves to the clicked grid even when the cell is then refused, so a later key press
    // is judged by this grid's rows.
    edit.grid = side.view;
    edit.rows = side.rows;
    edit.unit = unitOf(side.kind);
    const int dataRow = dataRowOf(row);
    canSelect = col == RegisterGridModel::ValueColumn && edit.writable(dataRow);
    if (canSelect) {
        edit.selected = dataRow;
    } else {
        // With no row selected, a key typed after clicking a name or a read-only value finds
        // nothing to edit.
        edit.selected = noRow;
        edit.grid->clearGridSelection();
    }
    // Selecting a cell ends the running edit as Enter would.
    if (edit.editingWritable()) CommitEdit(false);
}

void TMainForm::Data1GridKeyDown(TStringGridView* sender, int& key, Qt::KeyboardModifiers shift) {
    switch (keyActionFor(edit.editingWritable(), edit.writable(edit.selected), key, shift)) {
    case GridKeyAction::Commit:
        // Not awaited: the coroutine runs at once up to its first wait, so the edit has ended on
        // return while the write goes on by itself.
        CommitEdit(false);
        key = 0;
        break;
    case GridKeyAction::Cancel:
        CommitEdit(true);
        key = 0;
        break;
    case GridKeyAction::BeginEdit:
        // A value typed now could not be written: while Close sends what is left, or while a
        // lost connection is made again (the status bar says so), the cells are not edited.
        if (closingLink || linkStatus->reconnecting()) {
            key = 0;
            break;
        }
        // Set before the editor opens, so the editor's text has its row from the start.
        edit.row = edit.selected;
        sender->editWithKey();
        break;
    case GridKeyAction::None:
        break;
    }
}

// The cell already holds the typed text; it is read when the edit ends.
void TMainForm::Data1GridSetEditText(TStringGridView*, int, int, const QString&) {}

void TMainForm::Data1GridExit(TStringGridView*) {
    if (edit.editingWritable()) CommitEdit(false);
}

void TMainForm::PageControl1Change() {
    // The dropped edit is never written; its cell shows the stored value again.
    if (edit.grid && edit.rowState(edit.row)) edit.rows->ShowRowValue(edit.row);
    edit.clear();
    if (edit.grid) edit.grid->clearGridSelection();
    // Dropped last, after its selection is cleared. Until a cell is selected again, dropEditOf()
    // matches neither grid.
    edit.grid = nullptr;
}

// Ends the running edit, with cancel as Escape does, and sends the value if the plan has a write.
// Everything up to the write happens before the first wait.
QCoro::Task<> TMainForm::CommitEdit(bool cancel) {
    if (!edit.editing()) co_return;
    TStringGridView* grid = edit.grid ? edit.grid : Data1Grid;
    RegisterGridModel* rows = edit.rows;
    const int index = edit.row;
    const RowState* row = edit.rowState(index);
    if (!row) {
        edit.row = noRow;
        co_return;
    }
    // The plan decides without side effects here; the last argument tells it whether a write could
    // go out at all now.
    const CommitPlan plan =
        planCommitEdit(*row, rows->cellText(index), cancel, linkAccepts() && !downloadBusy());
    // edit.row stays set, so the editor remains open with the typed text for correction.
    if (plan.keepEditing) {
        showStandardError(this, plan.parse.message);
        co_return;
    }
    if (plan.parse.status == ParseStatus::OutOfRange) debugLog(plan.parse.message);
    // A written row keeps the typed value until a read sent after the write has answered.
    rows->setRowValue(index, plan.value, plan.write.has_value());
    // The edit ends here; the write goes on the line in its turn.
    edit.row = noRow;
    // Closing the editor can move the focus and bring Data1GridExit(); as edit.row is already
    // cleared, that finds no edit to commit a second time.
    grid->closeCellEditor();
    if (!plan.write) co_return;
    const RegisterWrite w = *plan.write;
    QCoro::Task<ResultCode> write = deviceLink->writeRegisters(
        edit.unit, w.startRegister,
        std::vector<uint8_t>(w.data.begin(), w.data.begin() + w.byteCount()),
        DeviceLink::Kind::committed);
    // The rows may have been rebuilt during the wait, so only the result code is used after it,
    // not the row pointer or the index.
    const ResultCode rc = co_await write;
    if (rc != rcOk) debugLog(writeErrorText(rc));
}

} // namespace tarvolin
