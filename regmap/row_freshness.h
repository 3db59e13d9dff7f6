// How fresh each row's value is: when it was last read and whether the last poll of its block
// failed. A row read more than staleAfterMs ago, or whose last poll failed, is stale: the grid
// draws it greyed and keeps showing its last value. Times are steady-clock milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin {

constexpr int64_t staleAfterMs = 10000;

class RowFreshness {
public:
    void reset(std::size_t rows);
    void noteRead(std::size_t first, std::size_t end, int64_t nowMs);
    void noteFailed(std::size_t first, std::size_t end);

    // Whether the row was stale at the last refresh.
    bool stale(std::size_t row) const { return row < stale_.size() && stale_[row]; }
    // Works out staleness at nowMs; calls changed(first, last) for each run of rows whose
    // staleness changed.
    template <typename Changed>
    void refresh(int64_t nowMs, Changed changed) {
        long runStart = -1;
        for (std::size_t r = 0; r <= stale_.size(); ++r) {
            bool flips = false;
            if (r < stale_.size()) {
                const bool now = staleAt(r, nowMs);
                flips = now != static_cast<bool>(stale_[r]);
                stale_[r] = now;
            }
            if (flips && runStart < 0) runStart = static_cast<long>(r);
            if (!flips && runStart >= 0) {
                changed(static_cast<std::size_t>(runStart), r - 1);
                runStart = -1;
            }
        }
    }
    // "Read 12 s ago", "Last poll failed; read 3 s ago", "Last poll failed; never read", or ""
    // for a row never polled.
    std::string ageText(std::size_t row, int64_t nowMs) const;

private:
    bool staleAt(std::size_t row, int64_t nowMs) const;

    std::vector<int64_t> readAtMs_; // 0: never read
    std::vector<bool> failed_;
    std::vector<bool> stale_;
};

} // namespace tarvolin
