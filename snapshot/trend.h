// The values of one grid row over time, as the plot shows them: the row's value as a number in
// the unit the grid shows it in, the last hour at most.
#pragma once

#include "regmap/row_state.h"

#include <QtGlobal>

#include <cstddef>
#include <deque>

namespace tarvolin {

// How long a plot remembers.
inline constexpr qint64 kTrendSpanMs = 60 * 60 * 1000;

// The value of a row as the number the grid shows: hundredths and thousandths scaled, signed
// values signed, counters and serial numbers unsigned 32-bit, every other type its register
// read unsigned (dates, times and bit fields show their raw register).
double trendValue(unsigned typeCode, int32_t value);

struct TrendPoint {
    qint64 ms; // UTC milliseconds since the epoch
    double value;
};

class TrendHistory {
public:
    // Adds a point; points more than kTrendSpanMs older than it are dropped. Returns how many.
    std::size_t add(qint64 ms, double value);
    const std::deque<TrendPoint>& points() const { return points_; }

private:
    std::deque<TrendPoint> points_;
};

} // namespace tarvolin
