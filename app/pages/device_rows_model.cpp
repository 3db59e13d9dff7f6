/*
 * Keeps, for each row of one device, the last registers read, a written value awaiting its read
 * back, the last failure and the text of the value cell, and serves them to the view. The state
 * lies in parallel vectors indexed by row, which setRows sizes together. A read takes a ticket
 * when it leaves and ends in storeAnswer or markFailed; a write enters through setWritten and is
 * settled by a later answer or by dropWritten. Each change rebuilds the cell text where needed and
 * then signals the view. Typed text only leaves as a signal and changes nothing here.
 */
#include "app/pages/device_rows_model.h"

#include "app/pages/device_health.h"
#include "comm/clock.h"
#include "workbench/request_answer.h"
#include "workbench/value_explain.h"

#include <QColor>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace tarvolin {

namespace {

// Row ages are noted, refreshed and told with times from this one clock; mixing in another would
// make them meaningless.
int64_t steadyMs() {
    return static_cast<int64_t>(tickUs() / 1000);
}

} // namespace

DeviceRowsModel::DeviceRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

void DeviceRowsModel::setRows(std::vector<DeviceRow> rows) {
    beginResetModel();
    // Raised with each new set of rows, so a plan made for the old ones can be recognised by its
    // number. The write counter is not set back, so tickets keep growing across sets.
    ++generation_;
    rows_ = std::move(rows);
    const std::size_t n = rows_.size();
    read_.assign(n, {});
    written_.assign(n, {});
    cellTexts_.assign(n, QString());
    failures_.assign(n, QString());
    refused_.assign(n, false);
    writtenAt_.assign(n, 0);
    freshness_.reset(n);
    endResetModel();
}

void DeviceRowsModel::setBase(AddressBase base) {
    if (base == base_) return;
    base_ = base;
    // With no rows the last index would be -1, so there is nothing to signal.
    if (!rows_.empty())
        emit dataChanged(index(0, AddressColumn), index(int(rows_.size()) - 1, AddressColumn));
}

// Callers start with first = INT_MAX and last = -1, so a request that touched no row signals
// nothing. Rows between the two are redrawn too, even if unchanged. The range relies on the value
// and status columns being neighbours.
void DeviceRowsModel::signalRows(int first, int last) {
    if (first > last) return;
    emit dataChanged(index(first, ValueColumn), index(last, StatusColumn));
}

// The written registers win while writtenAt_ is not 0, so that mark has to be set or cleared
// before this is called. Registers that do not decode give an empty text.
QString DeviceRowsModel::shownText(std::size_t r) const {
    const std::vector<uint16_t>& registers = writtenAt_[r] != 0 ? written_[r] : read_[r];
    if (registers.empty()) return {};
    const DecodedValue v = decodeValue(rows_[r], registers);
    return v.ok ? textWithUnit(rows_[r], v.text) : QString();
}

std::vector<int> DeviceRowsModel::storeAnswer(const PlannedRequest& request,
                                              std::span<const uint16_t> values, uint64_t ticket) {
    std::vector<int> stored;
    const int64_t now = steadyMs();
    const int64_t epochNow = QDateTime::currentMSecsSinceEpoch();
    int first = INT_MAX, last = -1;
    for (const RowPlace& place : request.rows) {
        const std::size_t r = place.item;
        // Guards the index alone, for a request planned when there were more rows. Whether the
        // index still means the same row is told by generation().
        if (r >= rows_.size()) continue;
        const std::span<const uint16_t> own = rowValues(rows_[r], place, values);
        if (own.empty()) continue;
        // Written after the read left: what the answer says of the row is older than what it
        // holds.
        if (writtenAt_[r] > ticket) continue;
        read_[r].assign(own.begin(), own.end());
        // Cleared before shownText below, which would otherwise still show the written value.
        writtenAt_[r] = 0;
        written_[r].clear();
        failures_[r].clear();
        // An answer proves that the row fits a request after all.
        refused_[r] = false;
        freshness_.noteRead(r, r + 1, now, epochNow);
        cellTexts_[r] = shownText(r);
        stored.push_back(int(r));
        first = std::min(first, int(r));
        last = std::max(last, int(r));
    }
    signalRows(first, last);
    refreshAges();
    return stored;
}

void DeviceRowsModel::markFailed(const PlannedRequest& request, ResultCode result,
                                 uint8_t exception) {
    const QString text = resultText(result, exception);
    int first = INT_MAX, last = -1;
    for (const RowPlace& place : request.rows) {
        const std::size_t r = place.item;
        if (r >= rows_.size()) continue;
        // The registers and any written value stay as they are. While a read back is awaited the
        // status still says so, and this failure shows once that is over.
        failures_[r] = text;
        freshness_.noteFailed(r, r + 1, resultNumber(result));
        first = std::min(first, int(r));
        last = std::max(last, int(r));
    }
    signalRows(first, last);
    refreshAges();
}

void DeviceRowsModel::markRefused(std::span<const std::size_t> rows) {
    for (const std::size_t r : rows) {
        // Rows already marked are passed over, so marking them again after another plan causes no
        // redraw.
        if (r >= rows_.size() || refused_[r]) continue;
        refused_[r] = true;
        signalRows(int(r), int(r));
    }
}

void DeviceRowsModel::setWritten(int row, std::vector<uint16_t> registers) {
    if (!validRow(row)) return;
    const auto r = std::size_t(row);
    written_[r] = std::move(registers);
    // The counter is raised first, so the mark is never 0 and is greater than the ticket of each
    // read that has already left.
    writtenAt_[r] = ++writes_;
    cellTexts_[r] = shownText(r);
    signalRows(row, row);
}

void DeviceRowsModel::dropWritten(int row) {
    // Does nothing when no written value is waiting, for instance because an answer has already
    // settled it.
    if (!validRow(row) || writtenAt_[std::size_t(row)] == 0) return;
    const auto r = std::size_t(row);
    writtenAt_[r] = 0;
    written_[r].clear();
    cellTexts_[r] = shownText(r);
    signalRows(row, row);
}

bool DeviceRowsModel::awaitingReadBack(int row) const {
    return validRow(row) && writtenAt_[std::size_t(row)] != 0;
}

// Decodes the last answer even while a written value is on show, so the value cell and this one
// can differ until the read back.
DecodedValue DeviceRowsModel::lastValue(int row) const {
    if (!validRow(row) || read_[std::size_t(row)].empty()) return {};
    return decodeValue(rows_[std::size_t(row)], read_[std::size_t(row)]);
}

QString DeviceRowsModel::statusText(int row) const {
    if (!validRow(row)) return {};
    const auto r = std::size_t(row);
    // The order decides which state shows when several hold: refused, then awaiting read back,
    // then failed, then never read. An empty status means the last read was good.
    if (refused_[r]) return QStringLiteral("too large for one request on this line");
    if (writtenAt_[r] != 0) return QStringLiteral("written, not read back");
    if (!failures_[r].isEmpty()) return failures_[r];
    if (read_[r].empty()) return QStringLiteral("not read");
    return {};
}

int DeviceRowsModel::lastResult(int row) const {
    if (!validRow(row)) return kNotRead;
    // While a read back is awaited, freshness_ still holds the result of an earlier read, which
    // must not pass for the outcome of the new one.
    return awaitingReadBack(row) ? kNotRead : freshness_.lastResult(std::size_t(row));
}

void DeviceRowsModel::refreshAges() {
    // Staleness only changes the text colour, so just that role is signalled, but for all columns,
    // since the whole row turns grey.
    freshness_.refresh(steadyMs(), [this](std::size_t first, std::size_t last) {
        emit dataChanged(index(int(first), 0), index(int(last), ColumnCount - 1),
                         {Qt::ForegroundRole});
    });
}

int DeviceRowsModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

int DeviceRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !validRow(index.row())) return {};
    const auto r = std::size_t(index.row());
    const DeviceRow& row = rows_[r];
    if (role == Qt::ForegroundRole)
        return freshness_.stale(r) ? QVariant(QColor(Qt::gray)) : QVariant();
    if (role == Qt::ToolTipRole) {
        if (index.column() != ValueColumn && index.column() != StatusColumn) return {};
        QStringList lines;
        // The cell text is the written value here, while the explanation below is of the last
        // answer; both lines can appear together.
        if (writtenAt_[r] != 0)
            lines << QStringLiteral("Written %1, not read back yet").arg(cellTexts_[r]);
        if (!read_[r].empty()) lines << explainValue(row, read_[r]);
        const std::string age = freshness_.ageText(r, steadyMs());
        if (!age.empty()) lines << QString::fromStdString(age);
        return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
    }
    if (role == Qt::TextAlignmentRole && index.column() == AddressColumn)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (index.column()) {
    case NameColumn:
        return row.name;
    case AddressColumn:
        return QString::number(shownAddress(row.address, base_));
    case TableColumn:
        return tableName(row.table);
    case TypeColumn:
        return typeName(row.type);
    case OrderColumn:
        return hasOrder(row.type) ? orderName(row.order, rowRegisterCount(row)) : QString();
    case ValueColumn:
        // The editor starts from the value without its unit.
        if (role == Qt::EditRole) {
            const DecodedValue v = lastValue(index.row());
            return v.ok ? v.text : QString();
        }
        return cellTexts_[r];
    case StatusColumn:
        return statusText(index.row());
    default:
        return {};
    }
}

QVariant DeviceRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The names must stand in the order of the Column enum, which indexes them.
    static const char* const headers[ColumnCount] = {"Name", "Address", "Table", "Type",
                                                     "Order", "Value", "Status"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return QString::fromLatin1(headers[section]);
    // Row headers fall to the base class, which numbers them from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DeviceRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || !validRow(index.row())) return Qt::NoItemFlags;
    const Qt::ItemFlags shown = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ValueColumn && rows_[std::size_t(index.row())].writable)
        return shown | Qt::ItemIsEditable;
    return shown;
}

bool DeviceRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Repeats the conditions of flags(), so a call that does not come from the view's editor is
    // held to them too.
    if (role != Qt::EditRole || !index.isValid() || !validRow(index.row()) ||
        index.column() != ValueColumn || !rows_[std::size_t(index.row())].writable)
        return false;
    emit valueEntered(index.row(), value.toString());
    // True means the text was taken, not that it was written; the cell changes when setWritten or
    // storeAnswer is called.
    return true;
}

} // namespace tarvolin
