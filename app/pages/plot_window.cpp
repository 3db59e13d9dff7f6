/*
 * Plots the values of chosen rows as lines over one shared time axis and one shared value axis. A
 * row has to be added before its points count; an accepted point goes into that row's history and
 * arms a delayed redraw, so a burst of points costs one redraw. The redraw thins each history to
 * its extremes, hands the result to the chart's series and refits both axes. Removing a line
 * redraws at once.
 */
#include "app/pages/plot_window.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <limits>

namespace tarvolin {

PlotWindow::PlotWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("PlotWindow"));
    setWindowTitle(QStringLiteral("Tarvolin - Plot"));
    resize(640, 400);
    chart_ = new QChart;
    time_ = new QDateTimeAxis(chart_);
    time_->setFormat(QStringLiteral("HH:mm:ss"));
    time_->setTitleText(QStringLiteral("UTC"));
    values_ = new QValueAxis(chart_);
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(values_, Qt::AlignLeft);
    view_ = new QChartView(chart_, this);
    view_->setObjectName(QStringLiteral("PlotChart"));
    view_->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

void PlotWindow::addLine(Key key, const QString& name) {
    if (plots(key)) return;
    auto* series = new QLineSeries(chart_);
    series->setName(name);
    chart_->addSeries(series);
    // A series can be attached to an axis only when both belong to the same chart, so addSeries()
    // comes first.
    series->attachAxis(time_);
    series->attachAxis(values_);
    lines_[key].series = series;
}

void PlotWindow::removeLine(Key key) {
    const auto it = lines_.find(key);
    if (it == lines_.end()) return;
    // removeSeries() gives ownership back to the caller, so the series has to be deleted here.
    chart_->removeSeries(it->second.series);
    delete it->second.series;
    lines_.erase(it);
    refresh();
}

void PlotWindow::clearLines(int grid) {
    for (auto it = lines_.begin(); it != lines_.end();) {
        // Steps on before removeLine() erases the entry; erasing from a map leaves the iterators
        // to its other entries valid.
        const Key key = (it++)->first;
        if (key.first == grid) removeLine(key);
    }
}

void PlotWindow::addPoint(Key key, qint64 ms, double value) {
    const auto it = lines_.find(key);
    if (it == lines_.end()) return;
    it->second.history.add(ms, value);
    // Redrawing tens of thousands of points at every poll answer would cost the window more
    // than the poll itself: the chart catches up twice a second.
    if (!refreshPending_) {
        refreshPending_ = true;
        // With this as the context object the timer does not fire into a destroyed window.
        QTimer::singleShot(kRefreshMs, this, [this] {
            refreshPending_ = false;
            refresh();
        });
    }
}

void PlotWindow::refresh() {
    qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (auto& [key, line] : lines_) {
        const auto& points = line.history.points();
        QList<QPointF> shown;
        if (!points.empty()) {
            first = std::min(first, points.front().ms);
            last = std::max(last, points.back().ms);
            // Buckets of equal time; each gives its lowest and highest point in time order.
            const int buckets = kMaxShownPoints / 2;
            // An hour of points, 0 to 3599999 ms, gives 3600000 / 1000 = 3600 ms a bucket. The + 1
            // keeps the newest point in bucket 999 instead of opening one more, and the lower
            // bound of 1 ms avoids tiny widths for short histories.
            const double width =
                std::max(1.0, double(points.back().ms - points.front().ms + 1) / buckets);
            shown.reserve(std::min<qsizetype>(qsizetype(points.size()), kMaxShownPoints));
            std::size_t i = 0;
            while (i < points.size()) {
                const auto bucket = qint64((points[i].ms - points.front().ms) / width);
                std::size_t lo = i, hi = i;
                for (; i < points.size() &&
                       qint64((points[i].ms - points.front().ms) / width) == bucket;
                     ++i) {
                    if (points[i].value < points[lo].value) lo = i;
                    if (points[i].value > points[hi].value) hi = i;
                }
                // Appended in time order, so the line never runs backwards within a bucket. A
                // bucket with one point, or with equal values, leaves lo and hi the same and gives
                // a single point.
                const std::size_t a = std::min(lo, hi), b = std::max(lo, hi);
                shown.append(QPointF(double(points[a].ms), points[a].value));
                if (b != a) shown.append(QPointF(double(points[b].ms), points[b].value));
                low = std::min(low, points[lo].value);
                high = std::max(high, points[hi].value);
            }
        }
        line.series->replace(shown);
    }
    // Still the starting extremes: no line holds a point, and the axes keep their range.
    if (first > last) return;
    if (last - first < 10'000) last = first + 10'000; // a few seconds at least
    // A flat line would give an axis without height; a constant 5 is shown from 4 to 6.
    if (high - low < 1e-9) {
        low -= 1;
        high += 1;
    }
    time_->setRange(QDateTime::fromMSecsSinceEpoch(first, Qt::UTC),
                    QDateTime::fromMSecsSinceEpoch(last, Qt::UTC));
    values_->setRange(low, high);
}

} // namespace tarvolin
