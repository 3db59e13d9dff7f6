// The table view the register grids are shown in: fixed column widths that survive a change
// of model, a fixed row height, grid lines, and the header row as the horizontal header.
//
// It raises the events a string grid of the window has, in the terms the handlers use: rows are
// grid rows (the header is row 0, the first data row is row 1), keys come with their modifiers.
// A cell is edited only when a handler asks for it; while the cell editor is open its text is
// the cell's text, so a handler reads what the user typed from the model.
#pragma once

#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

class QKeyEvent;

namespace tarvolin {

class TStringGridView : public QTableView {
    Q_OBJECT
public:
    TStringGridView(const QList<int>& columnWidths, int rowHeight, QWidget* parent = nullptr);

    const QList<int>& columnWidths() const { return widths_; }
    // The first column grows, whenever the rows are rebuilt, to take its longest text whole.
    // For grids of a few dozen rows: every row's text is measured.
    void fitFirstColumnToText();
    void setModel(QAbstractItemModel* model) override;

    // Data row (counted from 0) shown at the top of the grid; 0 for an empty grid.
    int topRow() const;
    // Makes a data row the top row, as far as the scroll range allows.
    void setTopRow(int row);
    // Data rows shown in full between the header and the bottom edge.
    int fullyVisibleRows() const;

    // Leaves no cell current or highlighted. An open cell editor is closed first, without
    // handing its text to the cell.
    void clearGridSelection();
    // From a keyDown handler: the cell editor opens on the current cell and takes the key.
    void editWithKey();
    // Closes the cell editor, if one is open, without handing its text to the cell.
    void closeCellEditor();
    bool cellEditorOpen() const;

signals:
    // The user moved the current cell to (col, row). A handler that sets *canSelect to false
    // refuses it: the grid then has no current cell.
    void selectCell(int col, int row, bool* canSelect);
    // A key pressed in the grid or in its cell editor. A handler that sets *key to 0 takes it.
    void keyDown(int* key, Qt::KeyboardModifiers shift);
    // The input focus went from the grid (or its cell editor) to another control of the window.
    void exited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Typing never searches the rows: a key either begins an edit or is a grid key.
    void keyboardSearch(const QString&) override {}

private:
    void applyColumnWidths();
    void currentCellChanged(const QModelIndex& current);
    void focusMoved(QWidget* from, QWidget* to);
    bool ownsWidget(const QWidget* widget) const;
    // Raises keyDown; true when the key was taken (by a handler or by opening the editor).
    bool handleKey(QKeyEvent* event);
    bool editorKeyPress(QKeyEvent* event);

    QList<int> widths_;
    bool fitFirstColumn_ = false;
    bool editRequested_ = false;
    bool openingEditor_ = false;
    QPersistentModelIndex editorIndex_;
};

} // namespace tarvolin
