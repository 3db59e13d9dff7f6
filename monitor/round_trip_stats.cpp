#include "round_trip_stats.h"

#include <algorithm>
#include <bit>

namespace tarvolin {

// Values below 2 × subBuckets have a bucket each; above, each power of two is split into
// subBuckets equal parts.
int RoundTripStats::bucketOf(uint32_t us) {
    if (us < 2 * subBuckets) return static_cast<int>(us);
    const int shift = std::bit_width(us) - 6; // 6 = log2(2 × subBuckets)
    const int bucket = subBuckets * (shift + 1) + static_cast<int>(us >> shift) - subBuckets;
    return std::min(bucket, bucketCount - 1);
}

uint32_t RoundTripStats::lowestOf(int bucket) {
    if (bucket < 2 * subBuckets) return static_cast<uint32_t>(bucket);
    const int shift = bucket / subBuckets - 1;
    const int sub = bucket % subBuckets + subBuckets;
    return static_cast<uint32_t>(sub) << shift;
}

void RoundTripStats::add(uint32_t us) {
    ++buckets_[static_cast<size_t>(bucketOf(us))];
    ++count_;
    min_ = std::min(min_, us);
    max_ = std::max(max_, us);
}

uint32_t RoundTripStats::median() const {
    if (count_ == 0) return 0;
    const uint64_t rank = (count_ + 1) / 2; // 1-based rank of the middle one
    uint64_t seen = 0;
    for (int b = 0; b < bucketCount; ++b) {
        seen += buckets_[static_cast<size_t>(b)];
        if (seen >= rank) return std::clamp(lowestOf(b), min(), max_);
    }
    return max_;
}

} // namespace tarvolin
