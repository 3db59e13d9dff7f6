// The table model behind a register grid: one row per map row with the columns "Addr",
// "Feldname" and "Wert". The value column holds text the way a grid cell does: the formatted
// value once a row has been shown, or what the user typed while an edit runs. Only the rows
// whose shown text changes are signalled, so a poll of a few rows repaints only those.
#pragma once

#include "regmap/block_plan.h"
#include "regmap/row_freshness.h"
#include "regmap/row_state.h"
#include "regmap/tables.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace tarvolin {

class RegisterGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { AddressColumn = 0, NameColumn = 1, ValueColumn = 2, ColumnCount = 3 };

    // Main: the Data 1 grid (up to 4500 rows); Virtual: the Virtual grid (up to 50 rows).
    explicit RegisterGridModel(GroupKind kind, QObject* parent = nullptr);

    // Rebuilds every row from a group table: values 0, value cells empty until shown.
    void rebuild(std::span<const GroupDef> groups);
    // Counts the rebuilds: a block plan made before the last one names rows that are gone.
    unsigned generation() const { return generation_; }

    // Rows are counted from 0, like the view's rows; the accessors below need an existing row.
    GroupKind kind() const { return kind_; }
    std::span<const RowState> rows() const { return rows_; }
    const RowState& rowState(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    QString rowName(int row) const { return names_[static_cast<std::size_t>(row)].name(); }
    // The value cell's text as it stands (formatted value, typed text, or empty).
    QString cellText(int row) const { return cellTexts_[static_cast<std::size_t>(row)]; }

    // Writes the row's formatted value into its value cell.
    void ShowRowValue(int row);
    // Stores a value in the row and shows it. `written`: the value is on its way to the device;
    // an answer to a read that left before now does not overwrite it.
    void setRowValue(int row, int32_t value, bool written = false);

    // What a read takes with it when it leaves: rows written after it keep what was written.
    uint64_t readTicket() const { return writes_; }
    // The row holds a written value that no read sent after the write has confirmed yet.
    bool awaitingReadBack(int row) const {
        return validRow(row) && writtenAt_[std::size_t(row)] != 0;
    }

    // Stores a poll answer in the block's rows and shows them, except `skipRow` (the row being
    // edited: its value is stored, its cell keeps the typed text), and except the rows written
    // after the read left (`ticket`, from readTicket()): they keep the written value and are
    // not counted as read. False, and nothing changed, when the answer is shorter than the
    // block.
    bool storeBlock(const BlockPlan& plan, std::span<const uint8_t> bytes, int skipRow = -1,
                    uint64_t ticket = UINT64_MAX);
    // The read of the block failed with resultCode: its rows keep their values and are drawn
    // greyed.
    void markBlockFailed(const BlockPlan& plan, ResultCode resultCode);
    // Redraws the rows whose value has grown stale (or fresh) since the last call; the window
    // calls it every second or so.
    void refreshAges();
    bool rowStale(int row) const { return freshness_.stale(std::size_t(row)); }
    // What a snapshot keeps of the row's last read: 0 when it answered, else its result code;
    // kNotRead while the row holds a written value no read has confirmed yet.
    int lastReadResult(int row) const {
        return awaitingReadBack(row) ? kNotRead : freshness_.lastResult(std::size_t(row));
    }
    // Milliseconds since the epoch (UTC) of each row's last good read; 0 for none.
    const std::vector<int64_t>& readTimes() const { return freshness_.readTimes(); }

    // Compare marks: a snapshot's value for each row whose value differs from it (empty for
    // the others). A marked value cell is tinted and shows the other value in its tooltip.
    // A rebuild clears them.
    void setOtherValues(std::vector<QString> values);
    void clearOtherValues();
    QString otherValue(int row) const;
    // A comparison's marks are held, even if no row differs.
    bool compared() const { return !otherValues_.empty(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Only the value cell of a writable row can be selected and edited.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Typed text lands in the value cell as it stands; ending the edit parses it.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // A cell editor handed its text to the value cell of `row` (through setData).
    void valueTextEntered(int row);

private:
    bool validRow(int row) const { return row >= 0 && std::size_t(row) < rows_.size(); }
    void signalValueCells(int first, int last);
    // The tint and tooltip of a marked value cell; none for any other cell or role.
    QVariant compareMark(const QModelIndex& index, int role) const;

    GroupKind kind_;
    unsigned generation_ = 0;
    std::vector<RowState> rows_;
    std::vector<MapRow> names_; // the rows' names, in parts
    std::vector<QString> cellTexts_;
    RowFreshness freshness_;
    std::vector<QString> otherValues_; // compare marks; empty: none
    // Writes counted since the model was made; per row, the count at its last write not yet
    // read back (0: none).
    uint64_t writes_ = 0;
    std::vector<uint64_t> writtenAt_;
};

} // namespace tarvolin
