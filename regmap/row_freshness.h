// How fresh each row's value is: when it was last read and how the last read of its block
// ended. A row read more than staleAfterMs ago (the station's grids; another device's rows
// take a time of their own from its poll rate, setStaleAfter), or whose last read failed, is
// stale: the grid draws it greyed and keeps showing its last value. Staleness counts
// steady-clock milliseconds; a snapshot keeps each row's last result and the wall-clock time
// of its last good read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin {

constexpr int64_t staleAfterMs = 10000;
// The last result of a row no read has answered yet (result codes are all far from it).
inline constexpr int kNotRead = 1000;

class RowFreshness {
public:
    void reset(std::size_t rows);
    // How long a good read keeps a row fresh; staleAfterMs unless set. Taken at the next
    // refresh.
    void setStaleAfter(int64_t ms) { staleAfterMs_ = ms; }
    int64_t staleAfter() const { return staleAfterMs_; }
    // Rows [first, end) were read at steadyMs (epochMs on the wall clock).
    void noteRead(std::size_t first, std::size_t end, int64_t steadyMs, int64_t epochMs);
    // The read of rows [first, end) ended with resultCode: they keep their values.
    void noteFailed(std::size_t first, std::size_t end, int resultCode);

    // 0 when the row's last read answered, else that read's result code; kNotRead: never read.
    int lastResult(std::size_t row) const {
        return row < lastResult_.size() ? lastResult_[row] : kNotRead;
    }
    // Milliseconds since the epoch (UTC) of each row's last good read; 0 for none.
    const std::vector<int64_t>& readTimes() const { return readAtEpochMs_; }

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
    std::vector<int64_t> readAtEpochMs_;
    std::vector<int> lastResult_;
    std::vector<bool> failed_;
    std::vector<bool> stale_;
    int64_t staleAfterMs_ = staleAfterMs;
};

} // namespace tarvolin
