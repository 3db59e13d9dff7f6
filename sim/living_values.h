// Registers whose values move with time: measured values drift, counters count, measurement
// times follow the clock. Every value is a function of the time alone (counters: of the time
// since the last refresh), so a station refreshed at the same times shows the same values.
#pragma once

#include "sim/register_space.h"

#include <cstdint>
#include <vector>

namespace tarvolin::sim {

struct LivingRegister {
    enum Kind : uint8_t {
        Centi,       // hundredths around `base`, a slow wave of `amplitude`
        Milli,       // thousandths around `base`
        Signal,      // `base` with a little jitter
        Toggle,      // 0 and 1 in turns of `period` seconds
        MeasureTime, // station time of day (2-second units) of the last measurement
        Stamp,       // last quarter hour as day, month, hour, quarter (archive stamp)
        Counter,     // 32-bit: counts one up every `period` seconds from what it holds
    };
    uint16_t address = 0;
    Kind kind = Centi;
    int base = 0;
    int amplitude = 0;
    int period = 60; // seconds
    int phase = 0;   // seconds, so that modules do not all move in step
};

// Sets the living registers of `space` for real time `realMs` and station time `stationMs`
// (the station clock can be set, the real time runs on); `lastRealMs` is the time of the
// previous refresh, or a negative value for the first one.
void refreshLiving(RegisterSpace& space, const std::vector<LivingRegister>& living, int64_t realMs,
                   int64_t stationMs, int64_t lastRealMs);

} // namespace tarvolin::sim
