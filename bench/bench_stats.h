// Figures the benchmarks print: round trips collected over several repetitions, the CPU time
// they cost, and their median and percentiles.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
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

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// A target held against one figure of this run, printed as one line that scripts/bench.sh
// gathers from the runs of a program into its table of targets:
//   target | what | value | op limit unit | met or missed | p99 ratio or - | beside
// The figure is judged as printed (to `decimals`), so the line and the table agree. For a
// ratio to libmodbus, p99Ratio is the ratio of the 99th percentiles, held against the same
// limit in the table. Returns whether the target was met.
struct Target {
    const char* op; // "<", "<=" or ">="
    double limit;
    int decimals;
    const char* unit; // "" for a ratio
};
bool printTarget(const std::string& what, double value, const Target& target,
                 const std::string& beside, double p99Ratio = NAN, FILE* out = stdout);

} // namespace tarvolin::bench
