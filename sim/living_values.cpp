/*
 * Computes the present value of each listed register from the two clocks and writes it into the
 * register space. Waves, jitter, toggles and counters run on real time, measurement times and
 * stamps on station time, so setting the station clock moves only those two. The only memory is
 * the counter's own registers, which are read back and added to.
 */
#include "sim/living_values.h"

#include "sim/device_time.h"

#include <cmath>

namespace tarvolin::sim {
namespace {

// One full sine takes ten periods: 600 s for a period of 60.
double wave(int64_t ms, const LivingRegister& r) {
    const double seconds = static_cast<double>(ms) / 1000.0 + r.phase;
    return std::sin(seconds / (r.period * 10.0) * 2.0 * M_PI);
}

// Moves on every 10 s: at 40 s with phase 0 and spread 3, 4 % 7 - 3 gives 1.
int jitter(int64_t ms, const LivingRegister& r, int spread) {
    return static_cast<int>((ms / 10'000 + r.phase) % (2 * spread + 1)) - spread;
}

} // namespace

void refreshLiving(RegisterSpace& space, const std::vector<LivingRegister>& living, int64_t realMs,
                   int64_t stationMs, int64_t lastRealMs) {
    for (const LivingRegister& r : living) {
        if (!space.covers(r.address, r.kind == LivingRegister::Counter ? 2 : 1)) continue;
        switch (r.kind) {
        case LivingRegister::Centi:
        case LivingRegister::Milli: {
            const int value =
                r.base + static_cast<int>(wave(realMs, r) * r.amplitude) + jitter(realMs, r, 3);
            space.set(r.address, static_cast<uint16_t>(value));
            break;
        }
        case LivingRegister::Signal:
            space.set(r.address, static_cast<uint16_t>(r.base + jitter(realMs, r, 2)));
            break;
        case LivingRegister::Toggle:
            space.set(r.address, static_cast<uint16_t>((realMs / 1000 / r.period) % 2));
            break;
        case LivingRegister::MeasureTime: {
            const int64_t periodMs = int64_t{r.period} * 1000;
            const int64_t shifted = stationMs - int64_t{r.phase} * 1000;
            // The second modulo keeps the remainder from going negative when the phase exceeds the
            // station time. Period 60 and phase 10 at 125 s: 115 - 55 + 10 = 70 s.
            const int64_t last =
                shifted - ((shifted % periodMs) + periodMs) % periodMs + int64_t{r.phase} * 1000;
            space.set(r.address, encodeDeviceTime(civilFromUtcMs(last)));
            break;
        }
        case LivingRegister::Stamp: {
            const CivilTime t = civilFromUtcMs(stationMs);
            space.set(r.address, static_cast<uint16_t>(t.month << 12 | t.day << 7 | t.hour << 2 |
                                                       t.minute / 15));
            break;
        }
        case LivingRegister::Counter: {
            if (lastRealMs < 0) break;
            const int64_t periodMs = int64_t{r.period} * 1000;
            // Counts the period boundaries passed, so uneven refreshes lose nothing: with period
            // 60, going from 59 s to 61 s adds 1.
            const int64_t steps = realMs / periodMs - lastRealMs / periodMs;
            if (steps > 0)
                space.set32(r.address, space.get32(r.address) + static_cast<uint32_t>(steps));
            break;
        }
        }
    }
}

} // namespace tarvolin::sim
