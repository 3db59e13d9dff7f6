// Figures the benchmarks print: round trips collected over several repetitions, the CPU time
// they cost, and their median and percentiles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin::bench {

// Steady-clock and CPU-clock readings in microseconds.
double wallUs();
double threadCpuUs();
double processCpuUs();
void sleepUs(double us);

struct Samples {
    std::vector<double> roundTripsUs;
    // Per operation, time left out of its round trip (the RTU quiet-line wait).
    std::vector<double> setAsideUs;
    double cpuUs = 0;
    int failed = 0;

    void add(const Samples& other);
    double median() const { return percentile(0.5); }
    double percentile(double p) const;
    // Operations per second of the time spent inside the operations.
    double perSecond() const;
    double cpuPerOpUs() const;
};

// "12.3" for a figure, "-" when there is none.
std::string figure(double value, int decimals);

} // namespace tarvolin::bench
