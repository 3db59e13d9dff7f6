// Round trips in microseconds: minimum, maximum and median over any number of them in a fixed
// amount of memory. The median is read from a histogram with 32 buckets per power of two, so
// it is within about 3 % of the true one; minimum and maximum are exact.
#pragma once

#include <array>
#include <cstdint>

namespace tarvolin {

class RoundTripStats {
public:
    void add(uint32_t us);
    void reset() { *this = RoundTripStats{}; }

    uint64_t count() const { return count_; }
    uint32_t min() const { return count_ ? min_ : 0; }
    uint32_t max() const { return max_; }
    // The middle round trip (the lower one of the two middle ones for an even count); 0 when
    // there are none.
    uint32_t median() const;

private:
    static constexpr int subBuckets = 32;
    static constexpr int bucketCount = subBuckets * 28;
    static int bucketOf(uint32_t us);
    static uint32_t lowestOf(int bucket);

    std::array<uint32_t, bucketCount> buckets_{};
    uint64_t count_ = 0;
    uint32_t min_ = UINT32_MAX;
    uint32_t max_ = 0;
};

} // namespace tarvolin
