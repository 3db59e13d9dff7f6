// The rows of one device of the register workbench as its grid shows them: name, address in
// the device's base, table, type, order, the value with its unit, and the status of the row's
// last read.
//
// What a row shows is what the device sent: the registers of its last answer, decoded by the
// row's type and order; greyed when its last read failed or no answer has come for a while
// (regmap/row_freshness.h, the grids' rule with a time of the device's own). A row written
// since a read left keeps the value written, "written, not read back", until a read sent after
// the write answers (the read ticket, as in the grids). The value's tooltip tells how its
// registers became the value (workbench/value_explain.h), and how old it is.
#pragma once

#include "comm/result_codes.h"
#include "regmap/row_freshness.h"
#include "workbench/device_row.h"
#include "workbench/request_plan.h"
#include "workbench/value_codec.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace tarvolin {

class DeviceRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        NameColumn,
        AddressColumn,
        TableColumn,
        TypeColumn,
        OrderColumn,
        ValueColumn,
        StatusColumn,
        ColumnCount
    };

    explicit DeviceRowsModel(QObject* parent = nullptr);

    // Every row anew, none read yet; a read planned before names other rows (generation()).
    void setRows(std::vector<DeviceRow> rows);
    unsigned generation() const { return generation_; }
    const std::vector<DeviceRow>& rows() const { return rows_; }
    const DeviceRow& row(int r) const { return rows_[std::size_t(r)]; }
    // The addresses as the device shows them.
    void setBase(AddressBase base);
    AddressBase base() const { return base_; }
    // How long a good read keeps a row fresh.
    void setStaleAfter(int64_t ms) { freshness_.setStaleAfter(ms); }

    // What a read takes with it when it leaves: rows written after it keep what was written.
    uint64_t readTicket() const { return writes_; }
    // The answer to one request: `values` holds an entry per register (or bit, 0 or 1) from
    // the request's start. A row written after `ticket` keeps its written value and is not
    // counted as read. The rows that took the answer, in the request's order.
    std::vector<int> storeAnswer(const PlannedRequest& request, std::span<const uint16_t> values,
                                 uint64_t ticket);
    // The request failed: its rows keep their values, greyed, with the failure as status.
    void markFailed(const PlannedRequest& request, ResultCode result, uint8_t exception = 0);
    // Rows no request can hold on this line (their plan refused them).
    void markRefused(std::span<const std::size_t> rows);

    // A typed value on its way to the device: shown from now as written, not read back.
    void setWritten(int row, std::vector<uint16_t> registers);
    // The write did not happen: the row shows its last answer again.
    void dropWritten(int row);
    bool awaitingReadBack(int row) const;

    // The registers (a bit: one entry) of the row's last answer; empty when none came.
    const std::vector<uint16_t>& lastRead(int row) const { return read_[std::size_t(row)]; }
    // The last answer decoded (ok false when none came).
    DecodedValue lastValue(int row) const;
    // The value cell as shown: the written value while one awaits its read back, else the
    // last answer's, with the unit.
    QString valueText(int row) const { return cellTexts_[std::size_t(row)]; }
    QString statusText(int row) const;
    bool rowStale(int row) const { return freshness_.stale(std::size_t(row)); }
    // 0 when the row's last read answered, else its result's number; kNotRead: never read, or
    // a written value awaits its read back.
    int lastResult(int row) const;

    // Redraws the rows gone stale (or fresh) since the last call; the window calls it often.
    void refreshAges();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Only the value cell of a writable row can be edited.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A typed text is handed on (valueEntered), never stored: the cell shows what the device
    // holds, or what is on its way to it.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    void valueEntered(int row, const QString& text);

private:
    bool validRow(int row) const { return row >= 0 && std::size_t(row) < rows_.size(); }
    QString shownText(std::size_t row) const;
    void signalRows(int first, int last);

    std::vector<DeviceRow> rows_;
    AddressBase base_ = AddressBase::zero;
    unsigned generation_ = 0;
    std::vector<std::vector<uint16_t>> read_;
    std::vector<std::vector<uint16_t>> written_;
    std::vector<QString> cellTexts_;
    std::vector<QString> failures_; // the last failed read's result, "" after a good one
    std::vector<bool> refused_;
    RowFreshness freshness_;
    uint64_t writes_ = 0;
    std::vector<uint64_t> writtenAt_; // 0: no written value awaits its read back
};

} // namespace tarvolin
