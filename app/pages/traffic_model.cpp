/*
 * Shows the frames of a traffic log as table rows while holding only their sequence numbers; the
 * record behind a cell is fetched from the log each time the view asks for it. refresh() keeps the
 * list in step with the log, dropping numbers from the front and adding accepted ones at the end.
 * A change of filter empties the list and lets refresh() scan again.
 */
#include "app/pages/traffic_model.h"

#include <QColor>
#include <QFont>

namespace tarvolin {

// The conditions add up, and an unset one lets everything through. What counts is whether the
// optional holds a value, so a filter on unit 0 works like one on any other unit.
bool TrafficFilter::accepts(const TrafficRecord& r) const {
    if (unit && r.info.unit != *unit) return false;
    if (function && r.info.function != *function) return false;
    return !errorsOnly || r.isError();
}

TrafficModel::TrafficModel(const TrafficLog& log, QObject* parent)
    : QAbstractTableModel(parent), log_(log) {}

void TrafficModel::setFilter(const TrafficFilter& filter) {
    beginResetModel();
    filter_ = filter;
    seqs_.clear();
    // Back to 0, so that the refresh below looks again at every frame the log still holds.
    seen_ = 0;
    endResetModel();
    refresh();
}

void TrafficModel::refresh() {
    const uint64_t first = log_.firstSeq();
    size_t dropped = 0;
    while (dropped < seqs_.size() && seqs_[dropped] < first) ++dropped;
    // The view must hear of the rows before they go, with both ends included: with rows 3, 5, 9
    // and a first kept number of 6, dropped is 2 and rows 0 to 1 are removed.
    if (dropped) {
        beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
        seqs_.erase(seqs_.begin(), seqs_.begin() + static_cast<long>(dropped));
        endRemoveRows();
    }
    // Read once, so that the scan and seen_ share one limit; frames arriving meanwhile are left to
    // the next refresh.
    const uint64_t end = log_.endSeq();
    // Collected first because beginInsertRows needs the final count before the list grows.
    std::vector<uint64_t> fresh;
    log_.forEach(std::max(seen_, first), end, [&](const TrafficRecord& r) {
        if (filter_.accepts(r)) fresh.push_back(r.seq);
    });
    // Moves on even when the filter took nothing, or rejected frames would be looked at again at
    // each refresh.
    seen_ = end;
    if (fresh.empty()) return;
    const int at = static_cast<int>(seqs_.size());
    beginInsertRows({}, at, at + static_cast<int>(fresh.size()) - 1);
    seqs_.insert(seqs_.end(), fresh.begin(), fresh.end());
    endInsertRows();
}

int TrafficModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(seqs_.size());
}

int TrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::FontRole) {
        if (index.column() != Frame) return {};
        QFont mono(QStringLiteral("Monospace"));
        mono.setStyleHint(QFont::TypeWriter);
        return mono;
    }
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole &&
        role != Qt::TextAlignmentRole)
        return {};
    TrafficRecord r;
    // The log may have let the frame go since the last refresh; the cell then stays empty.
    if (!log_.at(seqOf(index.row()), r)) return {};
    if (role == Qt::ForegroundRole)
        return r.isError() ? QVariant(QColor(Qt::darkRed)) : QVariant();
    if (role == Qt::TextAlignmentRole)
        return index.column() == Frame || index.column() == Function || index.column() == Direction
                   ? QVariant()
                   : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    switch (index.column()) {
    case Time: {
        // The times are unsigned, so a frame stamped before the origin shows 0.0 instead of
        // wrapping. An origin of 1000000 and a frame at 1012345 give 12.3.
        const uint64_t origin = log_.originUs();
        return QString::number(r.wallUs >= origin ? (r.wallUs - origin) / 1000.0 : 0.0, 'f', 1);
    }
    case Direction:
        return r.isAnswer() ? QStringLiteral("\u2190 answer")
                            : (r.attempt ? QStringLiteral("\u2192 retry %1").arg(r.attempt)
                                         : QStringLiteral("\u2192 request"));
    case Unit:
        return r.info.unit;
    case Function:
        return QString::fromStdString(functionName(r.info.function));
    case Start:
        return QString::fromStdString(startText(r.info));
    case Length:
        return r.info.length;
    case Result:
        // The name says what happened; the number is the one the debug log and the files give.
        return r.isAnswer() ? QVariant(QStringLiteral("%1 (%2)")
                                           .arg(QLatin1String(resultName(r.result)))
                                           .arg(resultNumber(r.result)))
                            : QVariant();
    case RoundTrip:
        return r.isAnswer() ? QVariant(QString::number(r.roundTripUs / 1000.0, 'f', 2))
                            : QVariant();
    case Frame:
        return QString::fromStdString(hexBytes(r.bytes));
    default:
        return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // In the order of the Column enum, which is also the order data() answers in.
    static const char* const headers[ColumnCount] = {
        "Time (ms)", "Direction", "Unit", "Function", "Start", "Length", "Result",
        "Round trip", "Frame"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return QString::fromLatin1(headers[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace tarvolin
