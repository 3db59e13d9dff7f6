/*
 * Reads clocks, pools timing samples and prints the figures drawn from them. All times are doubles
 * in microseconds. NAN stands for "no figure" throughout: the calculations return it when there
 * are no samples, figure prints it as a dash, and printTarget counts it as missed.
 */
#include "bench/bench_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>

namespace tarvolin::bench {

namespace {

double clockUs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

} // namespace

double wallUs() {
    return clockUs(CLOCK_MONOTONIC);
}

// Counts the calling thread alone, so both readings of a difference must come from the same
// thread; processCpuUs covers all threads.
double threadCpuUs() {
    return clockUs(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuUs() {
    return clockUs(CLOCK_PROCESS_CPUTIME_ID);
}

void sleepUs(double us) {
    const auto whole = static_cast<long long>(us);
    timespec ts{static_cast<time_t>(whole / 1000000), static_cast<long>(whole % 1000000) * 1000};
    // When a signal interrupts the sleep, the remaining time is written back to ts, so the next
    // turn sleeps only the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
    }
}

void Samples::add(const Samples& other) {
    roundTripsUs.insert(roundTripsUs.end(), other.roundTripsUs.begin(), other.roundTripsUs.end());
    setAsideUs.insert(setAsideUs.end(), other.setAsideUs.begin(), other.setAsideUs.end());
    cpuUs += other.cpuUs;
    failed += other.failed;
}

double Samples::percentile(double p) const {
    if (roundTripsUs.empty()) return NAN;
    std::vector<double> sorted = roundTripsUs;
    // The index is p times the count, rounded down and held to the last element: 7 samples at 0.5
    // give index 3, the middle one; 50 at 0.99 give 49, the largest.
    const size_t at =
        std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    // Only the element at this index has to be in its sorted place, so a full sort is not needed.
    // It works on a copy, which keeps the samples in the order they were taken.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(at), sorted.end());
    return sorted[at];
}

double Samples::perSecond() const {
    const double total = std::accumulate(roundTripsUs.begin(), roundTripsUs.end(), 0.0);
    // Three operations of 100, 100 and 200 us make 3 * 1e6 / 400 = 7500 per second; pauses between
    // them do not count.
    return total > 0 ? static_cast<double>(roundTripsUs.size()) * 1e6 / total : NAN;
}

double Samples::cpuPerOpUs() const {
    return roundTripsUs.empty() ? NAN : cpuUs / static_cast<double>(roundTripsUs.size());
}

std::string figure(double value, int decimals) {
    if (std::isnan(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

bool printTarget(const std::string& what, double value, const Target& target,
                 const std::string& beside, double p99Ratio, FILE* out) {
    const std::string shown = figure(value, target.decimals);
    // The printed text is read back, so 1.004 with two decimals is judged as 1.00 and meets "<=
    // 1". A NAN makes each of the comparisons below false.
    const double judged = std::isnan(value) ? NAN : std::strtod(shown.c_str(), nullptr);
    const std::string op = target.op;
    const bool met = op == "<"    ? judged < target.limit
                     : op == "<=" ? judged <= target.limit
                                  : judged >= target.limit;
    std::fprintf(out, "target | %s | %s | %s %g%s%s | %s | %s | %s\n", what.c_str(), shown.c_str(),
                 target.op, target.limit, *target.unit ? " " : "", target.unit,
                 met ? "met" : "missed", figure(p99Ratio, 2).c_str(), beside.c_str());
    std::fflush(out);
    return met;
}

} // namespace tarvolin::bench
