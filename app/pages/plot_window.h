// The "Plot" window: the values of the rows chosen in the grids' context menus over time, one
// line each, the last hour at most. It is fed a point whenever a read brings a chosen row.
#pragma once

#include "snapshot/trend.h"

#include <QString>
#include <QWidget>

#include <map>
#include <utility>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace tarvolin {

class PlotWindow : public QWidget {
    Q_OBJECT
public:
    explicit PlotWindow(QWidget* parent);

    // A row is told apart by its grid (0 Data 1, 1 Virtual) and its data row.
    using Key = std::pair<int, int>;
    bool plots(Key key) const { return lines_.count(key) > 0; }
    void addLine(Key key, const QString& name);
    void removeLine(Key key);
    // Drops every line: their rows are gone (the grid was rebuilt).
    void clearLines(int grid);
    // Keeps the point; the chart shows it with the next refresh, at most kRefreshMs later.
    void addPoint(Key key, qint64 ms, double value);
    std::size_t lineCount() const { return lines_.size(); }
    // Redraws every line from its history, at most kMaxShownPoints points each (the lowest and
    // the highest value of each stretch of time), and fits the axes.
    void refresh();

    // A chart a few hundred pixels wide shows no more; an hour at the fastest poll holds 36000.
    static constexpr int kMaxShownPoints = 2000;
    static constexpr int kRefreshMs = 500;

private:
    struct Line {
        QLineSeries* series = nullptr;
        TrendHistory history;
    };

    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QDateTimeAxis* time_ = nullptr;
    QValueAxis* values_ = nullptr;
    std::map<Key, Line> lines_;
    bool refreshPending_ = false;
};

} // namespace tarvolin
