#include "row_freshness.h"

#include <algorithm>

namespace tarvolin {

void RowFreshness::reset(std::size_t rows) {
    readAtMs_.assign(rows, 0);
    readAtEpochMs_.assign(rows, 0);
    lastResult_.assign(rows, kNotRead);
    failed_.assign(rows, false);
    stale_.assign(rows, false);
}

void RowFreshness::noteRead(std::size_t first, std::size_t end, int64_t steadyMs,
                            int64_t epochMs) {
    end = std::min(end, readAtMs_.size());
    for (std::size_t r = first; r < end; ++r) {
        // 0 is reserved for "never read", so a clock reading of 0 is stored as 1.
        readAtMs_[r] = steadyMs ? steadyMs : 1;
        readAtEpochMs_[r] = epochMs;
        lastResult_[r] = 0;
        failed_[r] = false;
    }
}

// The read times stay, so the age still counts from the last good read.
void RowFreshness::noteFailed(std::size_t first, std::size_t end, int resultCode) {
    end = std::min(end, failed_.size());
    for (std::size_t r = first; r < end; ++r) {
        failed_[r] = true;
        lastResult_[r] = resultCode;
    }
}

bool RowFreshness::staleAt(std::size_t row, int64_t nowMs) const {
    if (failed_[row]) return true;
    return readAtMs_[row] != 0 && nowMs - readAtMs_[row] > staleAfterMs_;
}

std::string RowFreshness::ageText(std::size_t row, int64_t nowMs) const {
    if (row >= readAtMs_.size()) return {};
    const bool failed = failed_[row];
    if (readAtMs_[row] == 0) return failed ? "Last poll failed; never read" : "";
    // Whole seconds, rounded down: 3999 ms shows as 3.
    const int64_t seconds = std::max<int64_t>(0, (nowMs - readAtMs_[row]) / 1000);
    return (failed ? "Last poll failed; read " : "Read ") + std::to_string(seconds) + " s ago";
}

} // namespace tarvolin
