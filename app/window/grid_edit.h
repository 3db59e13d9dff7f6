// The edit of a value cell in the register grids. One edit exists for both grids: it belongs to
// the grid of the last cell selection (editGrid), with that grid's rows (editRows) and the unit
// its values are written to (editSlaveAddress); it knows the selected writable row
// (selectedRow) and the row being edited (editRow). CommitEdit ends it.
//
// Rows here are data rows counted from 0, as the grid model counts them. The grid's events
// count grid rows, the header being row 0; dataRowOf() and gridRowOf() convert where an event
// comes in or goes out, and nowhere else.
#pragma once

namespace tarvolin {

struct RowState;
class RegisterGridModel;
class TStringGridView;

inline constexpr int noRow = -1;

constexpr int dataRowOf(int gridRow) {
    return gridRow - 1;
}
constexpr int gridRowOf(int dataRow) {
    return dataRow + 1;
}

struct GridEdit {
    TStringGridView* grid = nullptr;   // editGrid; none after a tab change
    RegisterGridModel* rows = nullptr; // editRows
    int unit = 1;                      // editSlaveAddress
    int row = noRow;                   // editRow: the row being edited
    int selected = noRow;              // selectedRow: the selected writable row

    bool editing() const { return row != noRow; }
    // The state of a data row of `rows`; none outside them.
    const RowState* rowState(int dataRow) const;
    bool writable(int dataRow) const;
    // An edit runs, on a writable row: what Enter, Escape and leaving the grid act on.
    bool editingWritable() const { return editing() && writable(row); }
    // Neither an edit nor a selection: their rows are gone, or were dropped.
    void clear() {
        row = noRow;
        selected = noRow;
    }
};

} // namespace tarvolin
