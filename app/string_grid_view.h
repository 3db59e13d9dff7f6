// The table view the register grids are shown in: fixed column widths that survive a change
// of model, a fixed row height, grid lines, and the header row as the horizontal header.
#pragma once

#include <QList>
#include <QTableView>

namespace tarvolin {

class TStringGridView : public QTableView {
    Q_OBJECT
public:
    TStringGridView(const QList<int>& columnWidths, int rowHeight, QWidget* parent = nullptr);

    const QList<int>& columnWidths() const { return widths_; }
    void setModel(QAbstractItemModel* model) override;

private:
    void applyColumnWidths();

    QList<int> widths_;
};

} // namespace tarvolin
