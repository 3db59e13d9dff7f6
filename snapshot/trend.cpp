/*
 * Turns a row's raw 32-bit value into a number to plot, and keeps the recent points in a deque
 * that is oldest first while add() is called in time order.
 */
#include "snapshot/trend.h"

namespace tarvolin {

double trendValue(unsigned typeCode, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    // The low word 0xFFFF becomes -1 here, so vtCenti gives -0.01.
    const int16_t s = static_cast<int16_t>(v & 0xFFFF);
    switch (typeCode & RS_TYPE_MASK) {
    case vtSigned:
        return s;
    case vtCenti:
        return s * 0.01;
    case vtMilli:
        return s * 0.001;
    case vtSerial:
    case vtCounter:
        return double(v);
    default:
        return double(v & 0xFFFF);
    }
}

std::size_t TrendHistory::add(qint64 ms, double value) {
    points_.push_back({ms, value});
    std::size_t dropped = 0;
    // A point exactly kTrendSpanMs old stays.
    while (!points_.empty() && points_.front().ms < ms - kTrendSpanMs) {
        points_.pop_front();
        ++dropped;
    }
    return dropped;
}

} // namespace tarvolin
