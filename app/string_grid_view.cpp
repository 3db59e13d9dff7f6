/*
 * Sets up a table with fixed row heights and column widths, and puts the widths back when the
 * model is replaced, is reset or gains columns.
 */
#include "app/string_grid_view.h"

#include <QHeaderView>

namespace tarvolin {

TStringGridView::TStringGridView(const QList<int>& columnWidths, int rowHeight, QWidget* parent)
    : QTableView(parent), widths_(columnWidths) {
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    // The address column is the grid's first column; row numbers are not shown.
    verticalHeader()->hide();
    // Lets rowHeight go below the style's own minimum section size.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TStringGridView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    applyColumnWidths();
    if (model) {
        // A reset makes the header set up its sections again, which loses the widths. Setting the
        // same model twice still leaves one connection.
        connect(model, &QAbstractItemModel::modelReset, this, &TStringGridView::applyColumnWidths,
                Qt::UniqueConnection);
        connect(model, &QAbstractItemModel::columnsInserted, this,
                &TStringGridView::applyColumnWidths, Qt::UniqueConnection);
    }
}

void TStringGridView::applyColumnWidths() {
    // resizeSection() ignores a column the header does not have, so a missing or narrower model is
    // fine here.
    for (int c = 0; c < widths_.size(); ++c) horizontalHeader()->resizeSection(c, widths_[c]);
}

} // namespace tarvolin
