/*
 * Counts every link event and keeps the newest frames in a ring that readers address by sequence
 * number. record() first updates counters and health, then stores the frame unless the log is
 * paused. The frame numbered seq sits in slot seq % limit_, and first_ and end_ say which numbers
 * are still valid. One mutex guards all of this state together, so readers get copies, or a visit
 * under the lock. The text functions at the end work on the counters passed in and take no lock.
 */
#include "traffic_log.h"

#include <cstdio>
#include <ctime>

#include "comm/result_codes.h"

namespace tarvolin {

// A limit of 0 becomes 1, since limit_ is the divisor that turns a sequence number into a slot.
TrafficLog::TrafficLog(size_t limit) : limit_(limit ? limit : 1) {}

void TrafficLog::record(const TrafficEvent& event) {
    std::lock_guard lock(mutex_);
    TrafficCounters& c = counters_;
    if (event.direction == TrafficEvent::Direction::request) {
        ++c.requests;
        // Attempt 0 is the first send: a request sent with attempts 0, 1 and 2 adds 3 to requests
        // and 2 to retries.
        if (event.attempt > 0) ++c.retries;
    } else {
        const time_t seconds = static_cast<time_t>(event.wallUs / 1000000);
        tm local{};
        localtime_r(&seconds, &local);
        // A result that is not the last of its transaction is counted below but leaves the health
        // as it is. The time passed on is seconds since local midnight: 14:05:09 gives 50709.
        if (event.lastOfTransaction)
            health_ = healthAfterResult(health_, event.result,
                                        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec,
                                        healthChannelOf(event.request));
        switch (event.result) {
        case rcTimeout: ++c.timeouts; break;
        case rcCrcError: ++c.crcErrors; break;
        case rcSocketError: ++c.socketErrors; break;
        // A cancelled request counts neither as an answer nor as a failure, but its record is
        // still kept below.
        case rcCancelled: break;
        // Any other result means an answer came, exceptions and wrong answers included, so only
        // these add a round trip; time-outs and CRC errors stay out of the statistics.
        default: {
            ++c.answers;
            ++answersEver_;
            c.roundTrip.add(event.roundTripUs);
            if (event.result == rcWrongResponse) ++c.wrong;
            const int code = exceptionCode(event.framing, event.bytes);
            if ((event.result == rcException || event.result == rcBusy) && code >= 0)
                ++c.exceptions[static_cast<size_t>(code)];
        }
        }
    }
    // Leaving before end_ moves means a pause uses up no sequence numbers, so the kept frames stay
    // numbered without gaps.
    if (paused_) return;
    if (originUs_ == 0) originUs_ = event.wallUs;
    const size_t index = static_cast<size_t>(end_ % limit_);
    // The ring grows only as far as the slot needed. After clear() that may be in the middle: with
    // limit 100 and end_ at 250 the first slot is 50, and slots 0 to 49 stay blank until the
    // numbers wrap round to them.
    if (index >= ring_.size()) ring_.resize(index + 1);
    TrafficRecord& r = ring_[index];
    r.seq = end_;
    r.wallUs = event.wallUs;
    r.direction = event.direction;
    r.framing = event.framing;
    r.attempt = event.attempt;
    r.result = event.result;
    r.roundTripUs = event.roundTripUs;
    r.info = describeRequest(event.request);
    r.endpoints = event.endpoints;
    // The slot's storage is used again: a full monitor allocates nothing more.
    r.bytes.assign(event.bytes.begin(), event.bytes.end());
    ++end_;
    // With limit 3, frame 3 overwrites slot 0; end_ is then 4 and first_ moves to 1, so frame 0 is
    // no longer reachable.
    if (end_ - first_ > limit_) first_ = end_ - limit_;
}

void TrafficLog::setPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

bool TrafficLog::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void TrafficLog::clear() {
    std::lock_guard lock(mutex_);
    // Numbers given out before now fall below first_ and read as gone, rather than naming newer
    // frames. The swap gives the ring's memory back, which vector::clear() would not.
    first_ = end_;
    originUs_ = 0;
    std::vector<TrafficRecord>().swap(ring_);
}

void TrafficLog::resetCounters() {
    std::lock_guard lock(mutex_);
    counters_ = TrafficCounters{};
}

uint64_t TrafficLog::answersEver() const {
    std::lock_guard lock(mutex_);
    return answersEver_;
}

LinkHealth TrafficLog::health() const {
    std::lock_guard lock(mutex_);
    return health_;
}

void TrafficLog::setHealth(const LinkHealth& health) {
    std::lock_guard lock(mutex_);
    health_ = health;
}

TrafficCounters TrafficLog::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

uint64_t TrafficLog::firstSeq() const {
    std::lock_guard lock(mutex_);
    return first_;
}

uint64_t TrafficLog::endSeq() const {
    std::lock_guard lock(mutex_);
    return end_;
}

size_t TrafficLog::size() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(end_ - first_);
}

uint64_t TrafficLog::originUs() const {
    std::lock_guard lock(mutex_);
    return originUs_;
}

void TrafficLog::forEach(uint64_t from, uint64_t to,
                         const std::function<void(const TrafficRecord&)>& visit) const {
    std::lock_guard lock(mutex_);
    // The range is cut to the frames kept, so an outdated from or to does no harm. The lock is
    // held for the whole loop, so a slow visit makes record() wait.
    for (uint64_t seq = std::max(from, first_); seq < std::min(to, end_); ++seq) visit(slot(seq));
}

bool TrafficLog::at(uint64_t seq, TrafficRecord& out) const {
    std::lock_guard lock(mutex_);
    // The range must be checked before slot() is used: with limit 100, frames 5 and 105 share slot
    // 5, and only the range tells which of them is there.
    if (seq < first_ || seq >= end_) return false;
    out = slot(seq);
    return true;
}

std::string countersText(const TrafficCounters& c) {
    const std::string roundTrip = roundTripText(c);
    return roundTrip.empty() ? countsText(c) : countsText(c) + " · " + roundTrip;
}

std::string roundTripText(const TrafficCounters& c) {
    if (!c.roundTrip.count()) return {};
    char text[96];
    // The statistics are in microseconds: 410 is shown as 0.41.
    std::snprintf(text, sizeof text, "Round trip %.2f / %.2f / %.2f ms",
                  c.roundTrip.min() / 1000.0, c.roundTrip.median() / 1000.0,
                  c.roundTrip.max() / 1000.0);
    return text;
}

std::string countsText(const TrafficCounters& c) {
    uint64_t exceptions = 0;
    std::string byCode;
    for (size_t code = 0; code < c.exceptions.size(); ++code) {
        if (!c.exceptions[code]) continue;
        exceptions += c.exceptions[code];
        char part[40];
        std::snprintf(part, sizeof part, "%s%02zX: %llu", byCode.empty() ? "" : ", ", code,
                      static_cast<unsigned long long>(c.exceptions[code]));
        byCode += part;
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "Requests %llu · Answers %llu · Time-outs %llu · CRC errors %llu · "
                  "Exceptions %llu%s%s%s · Retries %llu",
                  static_cast<unsigned long long>(c.requests),
                  static_cast<unsigned long long>(c.answers),
                  static_cast<unsigned long long>(c.timeouts),
                  static_cast<unsigned long long>(c.crcErrors),
                  static_cast<unsigned long long>(exceptions), byCode.empty() ? "" : " (",
                  byCode.c_str(), byCode.empty() ? "" : ")",
                  static_cast<unsigned long long>(c.retries));
    return text;
}

} // namespace tarvolin
