/*
 * Holds a register grid's rows in parallel vectors indexed by row and serves them to the view. A
 * value is first stored in rows_ and then formatted into cellTexts_, which is what data() returns,
 * so storing alone changes nothing on screen. Writes are numbered by writes_; a read takes the
 * current number as its ticket, and storeBlock() uses it to keep rows written after the read left.
 * Greying follows its own path: reads and failures are noted in freshness_, but rows change colour
 * only when refreshAges() runs.
 */
#include "regmap/grid_model.h"

#include "comm/clock.h"
#include "regmap/grid_rows.h"
#include "regmap/value_show.h"

#include <QColor>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace tarvolin {

RegisterGridModel::RegisterGridModel(GroupKind kind, QObject* parent)
    : QAbstractTableModel(parent), kind_(kind) {}

// The vectors indexed by row must be resized together here, inside the model reset, because the
// other methods check an index against rows_ alone.
void RegisterGridModel::rebuild(std::span<const GroupDef> groups) {
    const std::size_t capacity = kind_ == GroupKind::Main ? kData1RowCapacity : kVirtualRowCapacity;
    std::vector<MapRow> mapRows = expandGroups(groups, kind_, fieldTable, capacity);
    beginResetModel();
    ++generation_;
    rows_.clear();
    rows_.reserve(mapRows.size());
    for (const MapRow& row : mapRows) rows_.push_back(RowState{row.address, row.flags, 0});
    // Moved only after the loop above has read the addresses and flags.
    names_ = std::move(mapRows);
    cellTexts_.assign(rows_.size(), QString());
    freshness_.reset(rows_.size());
    // The marks go, but writes_ runs on, so tickets never count backwards.
    writtenAt_.assign(rows_.size(), 0);
    otherValues_.clear();
    endResetModel();
}

namespace {

int64_t steadyMs() {
    return static_cast<int64_t>(tickUs() / 1000);
}

} // namespace

void RegisterGridModel::signalValueCells(int first, int last) {
    emit dataChanged(index(first, ValueColumn), index(last, ValueColumn), {Qt::DisplayRole});
}

// The comparison is with what the cell holds now, typed text included, so calling this after an
// edit puts the formatted value back.
void RegisterGridModel::ShowRowValue(int row) {
    if (!validRow(row)) return;
    QString text = rowValueText(rows_[std::size_t(row)]);
    if (text == cellTexts_[std::size_t(row)]) return;
    cellTexts_[std::size_t(row)] = std::move(text);
    signalValueCells(row, row);
}

void RegisterGridModel::setRowValue(int row, int32_t value, bool written) {
    if (!validRow(row)) return;
    rows_[std::size_t(row)].value = value;
    // Incremented first, so a mark is never 0. With writes_ at 4, a read leaves with ticket 4 and
    // this write is marked 5: 5 > 4 keeps the row from that answer, while the next read carries
    // ticket 5 and may confirm it.
    if (written) writtenAt_[std::size_t(row)] = ++writes_;
    ShowRowValue(row);
}

bool RegisterGridModel::storeBlock(const BlockPlan& plan, std::span<const uint8_t> bytes,
                                   int skipRow, uint64_t ticket) {
    // The rows written after the read left: what the answer says of them is older than what
    // they hold.
    const std::size_t end = std::min(plan.endRow, rows_.size());
    // Copied before storeAnswer() overwrites the block, and put back afterwards.
    std::vector<std::pair<std::size_t, RowState>> kept;
    for (std::size_t r = plan.firstRow; r < end; ++r)
        if (writtenAt_[r] > ticket) kept.emplace_back(r, rows_[r]);
    if (!storeAnswer(rows_, plan, bytes)) return false;
    const int64_t now = steadyMs();
    const int64_t epochNow = QDateTime::currentMSecsSinceEpoch();
    // The kept rows split the block into ranges that count as read. With rows 10 to 14 and row 12
    // kept, noteRead() gets [10, 12) and then [13, 15); an empty range does nothing.
    std::size_t next = plan.firstRow;
    for (const auto& [r, state] : kept) {
        rows_[r] = state;
        freshness_.noteRead(next, r, now, epochNow);
        next = r + 1;
    }
    freshness_.noteRead(next, plan.endRow, now, epochNow);
    // kept is in ascending row order, so one index follows it. The other rows have been confirmed
    // by this read and lose their write mark.
    for (std::size_t r = plan.firstRow, k = 0; r < end; ++r) {
        if (k < kept.size() && kept[k].first == r)
            ++k;
        else
            writtenAt_[r] = 0;
    }
    // Signal runs of rows whose text changed; a poll that reads the same values again costs no
    // repaint at all.
    int runStart = -1;
    for (std::size_t r = plan.firstRow; r <= plan.endRow; ++r) {
        bool changed = false;
        if (r < plan.endRow && int(r) != skipRow && writtenAt_[r] <= ticket) {
            QString text = rowValueText(rows_[r]);
            if (text != cellTexts_[r]) {
                cellTexts_[r] = std::move(text);
                changed = true;
            }
        }
        // An unchanged, skipped or kept row ends the run: if the texts of rows 3 to 6 differ and
        // skipRow is 5, the signals are 3-4 and 6-6.
        if (changed && runStart < 0) runStart = int(r);
        if (!changed && runStart >= 0) {
            signalValueCells(runStart, int(r) - 1);
            runStart = -1;
        }
    }
    return true;
}

// A failed row is stale whatever its age, so it turns grey at once. Write marks stay, so a row
// awaiting its read-back still reports kNotRead.
void RegisterGridModel::markBlockFailed(const BlockPlan& plan, ResultCode resultCode) {
    freshness_.noteFailed(plan.firstRow, plan.endRow, resultNumber(resultCode));
    refreshAges();
}

// The signal spans the columns from address to value because data() greys the whole row, and it
// names only the foreground role since no text changes.
void RegisterGridModel::refreshAges() {
    freshness_.refresh(steadyMs(), [this](std::size_t first, std::size_t last) {
        emit dataChanged(index(int(first), AddressColumn), index(int(last), ValueColumn),
                         {Qt::ForegroundRole});
    });
}

void RegisterGridModel::setOtherValues(std::vector<QString> values) {
    // One entry per row: a short list is padded with empty strings, which mean no mark.
    values.resize(rows_.size());
    otherValues_ = std::move(values);
    if (!rows_.empty()) signalValueCells(0, int(rows_.size()) - 1);
}

void RegisterGridModel::clearOtherValues() {
    if (otherValues_.empty()) return;
    otherValues_.clear();
    if (!rows_.empty()) signalValueCells(0, int(rows_.size()) - 1);
}

QString RegisterGridModel::otherValue(int row) const {
    return validRow(row) && std::size_t(row) < otherValues_.size()
               ? otherValues_[std::size_t(row)]
               : QString();
}

int RegisterGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int RegisterGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RegisterGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !validRow(index.row())) return {};
    const std::size_t row = std::size_t(index.row());
    if (role == Qt::BackgroundRole) return compareMark(index, role);
    // This is the staleness found by the last refreshAges(), whereas the tooltip's age is worked
    // out on the spot, so the two can differ briefly.
    if (role == Qt::ForegroundRole)
        return freshness_.stale(row) ? QVariant(QColor(Qt::gray)) : QVariant();
    if (role == Qt::ToolTipRole) {
        // The snapshot's value of a marked cell, and how old the row's value is.
        QStringList lines;
        if (const QVariant mark = compareMark(index, role); mark.isValid())
            lines << mark.toString();
        const std::string age = freshness_.ageText(row, steadyMs());
        if (!age.empty()) lines << QString::fromStdString(age);
        return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
    }
    // Display and edit share one text, so an editor opens with what the cell shows.
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (index.column()) {
    case AddressColumn:
        return addressText(rows_[row], kind_);
    case NameColumn:
        return names_[row].name();
    case ValueColumn:
        return cellTexts_[row];
    default:
        return {};
    }
}

QVariant RegisterGridModel::compareMark(const QModelIndex& index, int role) const {
    if (index.column() != ValueColumn || (role != Qt::BackgroundRole && role != Qt::ToolTipRole))
        return {};
    const QString other = otherValue(index.row());
    if (other.isEmpty()) return {};
    if (role == Qt::ToolTipRole) return QStringLiteral("Snapshot: %1").arg(other);
    return QColor(255, 214, 153); // a light orange that reads under the grid's black text
}

QVariant RegisterGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const headers[ColumnCount] = {"Addr", "Feldname", "Wert"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return QString::fromLatin1(headers[section]);
    // The base class numbers the vertical header from 1, while rows here count from 0.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RegisterGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || !validRow(index.row())) return Qt::NoItemFlags;
    if (index.column() == ValueColumn && isWritable(rows_[std::size_t(index.row())]))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

// Only the cell text changes; rows_ keeps the old value until a receiver of valueTextEntered
// stores a new one through setRowValue().
bool RegisterGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !validRow(index.row()) ||
        index.column() != ValueColumn)
        return false;
    cellTexts_[std::size_t(index.row())] = value.toString();
    signalValueCells(index.row(), index.row());
    emit valueTextEntered(index.row());
    return true;
}

} // namespace tarvolin
