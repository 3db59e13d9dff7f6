// The Traffic tab's table: the frames the monitor keeps, filtered by unit, function and errors,
// newest at the bottom. It reads the monitor's store by sequence number and takes in what came
// since at each refresh, so the link's threads never wait for the window.
#pragma once

#include <QAbstractTableModel>
#include <deque>
#include <optional>

#include "monitor/traffic_log.h"

namespace tarvolin {

struct TrafficFilter {
    std::optional<uint8_t> unit;
    std::optional<uint8_t> function;
    bool errorsOnly = false;
    bool accepts(const TrafficRecord& record) const;
};

class TrafficModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Time, Direction, Unit, Function, Start, Length, Result, RoundTrip, Frame,
                  ColumnCount };

    explicit TrafficModel(const TrafficLog& log, QObject* parent = nullptr);

    void setFilter(const TrafficFilter& filter);
    const TrafficFilter& filter() const { return filter_; }
    // Takes in the frames added since the last refresh and lets go of those the store dropped.
    void refresh();
    // The sequence number of a row's frame.
    uint64_t seqOf(int row) const { return seqs_[static_cast<size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const TrafficLog& log_;
    TrafficFilter filter_;
    std::deque<uint64_t> seqs_;
    uint64_t seen_ = 0; // frames before this sequence number have been looked at
};

} // namespace tarvolin
