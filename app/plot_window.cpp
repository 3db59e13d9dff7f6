/*
 * Draws values as lines over UTC time in a window of its own. Each key's entry pairs a history,
 * which decides how many points are kept, with a chart series that has to hold the same points.
 * addLine() must come before addPoint(), which ignores a key without a line. Adding a point and
 * removing a line both end in fitAxes(), which works out the ranges anew from the histories.
 */
#include "app/plot_window.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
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
    // An axis can be attached only once it and the series are in the same chart.
    series->attachAxis(time_);
    series->attachAxis(values_);
    lines_[key].series = series;
}

void PlotWindow::removeLine(Key key) {
    const auto it = lines_.find(key);
    if (it == lines_.end()) return;
    // The chart gives up ownership here, so the series has to be deleted by hand.
    chart_->removeSeries(it->second.series);
    delete it->second.series;
    lines_.erase(it);
    fitAxes();
}

void PlotWindow::clearLines(int grid) {
    for (auto it = lines_.begin(); it != lines_.end();) {
        // Step on before removeLine() erases this entry and invalidates its iterator.
        const Key key = (it++)->first;
        if (key.first == grid) removeLine(key);
    }
}

void PlotWindow::addPoint(Key key, qint64 ms, double value) {
    const auto it = lines_.find(key);
    if (it == lines_.end()) return;
    Line& line = it->second;
    const std::size_t dropped = line.history.add(ms, value);
    // The oldest points the history let go leave the front of the series too.
    if (dropped) line.series->removePoints(0, int(dropped));
    line.series->append(double(ms), value);
    fitAxes();
}

void PlotWindow::fitAxes() {
    qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (const auto& [key, line] : lines_) {
        const auto& points = line.history.points();
        if (points.empty()) continue;
        // Relies on the points being in time order.
        first = std::min(first, points.front().ms);
        last = std::max(last, points.back().ms);
        for (const TrendPoint& p : points) {
            low = std::min(low, p.value);
            high = std::max(high, p.value);
        }
    }
    // No line has points: the starting extremes are untouched and the axes stay as they were.
    if (first > last) return;
    if (last - first < 10'000) last = first + 10'000; // a few seconds at least
    // A flat line at 5 is shown from 4 to 6, not on an empty range.
    if (high - low < 1e-9) {
        low -= 1;
        high += 1;
    }
    time_->setRange(QDateTime::fromMSecsSinceEpoch(first, Qt::UTC),
                    QDateTime::fromMSecsSinceEpoch(last, Qt::UTC));
    values_->setRange(low, high);
}

} // namespace tarvolin
