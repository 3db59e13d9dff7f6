// The traffic monitor's store: every frame the link reports, the newest `limit` of them (the
// oldest dropped), and the counters since Open. The link's thread and the download thread add
// to it; the window reads it by sequence number. Thread-safe.
#pragma once

#include "comm/result_codes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "comm/traffic.h"
#include "frame_info.h"
#include "link_health.h"
#include "round_trip_stats.h"

namespace tarvolin {

constexpr size_t trafficFrameLimit = 100000;

struct TrafficRecord {
    uint64_t seq = 0;
    uint64_t wallUs = 0;
    TrafficEvent::Direction direction = TrafficEvent::Direction::request;
    Framing framing = Framing::rtu;
    uint8_t attempt = 0;
    ResultCode result = rcOk;
    uint32_t roundTripUs = 0;
    FrameInfo info;
    LinkEndpoints endpoints;
    std::vector<uint8_t> bytes;

    bool isAnswer() const { return direction == TrafficEvent::Direction::answer; }
    // A time-out, CRC error, exception, wrong or failed answer.
    bool isError() const { return isAnswer() && result != rcOk; }
};

struct TrafficCounters {
    uint64_t requests = 0;  // frames sent, retries included
    uint64_t answers = 0;   // answers that came (positive, exception or wrong)
    uint64_t timeouts = 0;
    uint64_t crcErrors = 0;
    uint64_t retries = 0;   // sends after the first of a transaction
    uint64_t wrong = 0;     // answers that were not what was asked (-6)
    uint64_t socketErrors = 0;
    std::array<uint64_t, 256> exceptions{}; // by exception code
    RoundTripStats roundTrip;               // of the answers that came
};

// "Requests 12 · Answers 11 · Time-outs 1 · CRC errors 0 · Exceptions 0 · Retries 1 ·
// Round trip 0.41 / 0.52 / 3.10 ms"; exceptions by code in brackets ("Exceptions 3 (02: 2,
// 06: 1)").
std::string countersText(const TrafficCounters& counters);
// The two parts of it: the counts, and "Round trip 0.41 / 0.52 / 3.10 ms" ("" before any answer).
std::string countsText(const TrafficCounters& counters);
std::string roundTripText(const TrafficCounters& counters);

class TrafficLog final : public TrafficSink {
public:
    explicit TrafficLog(size_t limit = trafficFrameLimit);

    void record(const TrafficEvent& event) override;

    // While paused, frames are counted but not kept.
    void setPaused(bool paused);
    bool paused() const;
    // Drops every frame kept; sequence numbers go on.
    void clear();
    void resetCounters();
    TrafficCounters counters() const;
    // Answers since the store was made; no reset touches it.
    uint64_t answersEver() const;
    // The link's health: each answer's result moves it on (link_health.h); the window sets
    // what only it knows (opened, lost, reconnecting, closed).
    LinkHealth health() const;
    void setHealth(const LinkHealth& health);

    // Frames kept have sequence numbers firstSeq() … endSeq() - 1.
    uint64_t firstSeq() const;
    uint64_t endSeq() const;
    size_t size() const;
    size_t limit() const { return limit_; }
    // Calls visit for each kept frame of [from, to) in order, under the log's lock: visit must
    // not call back into the log. Frames dropped meanwhile are skipped.
    void forEach(uint64_t from, uint64_t to,
                 const std::function<void(const TrafficRecord&)>& visit) const;
    // A copy of one frame; false when it is no longer (or not yet) kept.
    bool at(uint64_t seq, TrafficRecord& out) const;
    // The time of the first frame since the last clear or reset: where the monitor's time
    // column starts; 0 before any.
    uint64_t originUs() const;

private:
    const TrafficRecord& slot(uint64_t seq) const { return ring_[seq % limit_]; }

    mutable std::mutex mutex_;
    const size_t limit_;
    std::vector<TrafficRecord> ring_;
    uint64_t first_ = 0;
    uint64_t end_ = 0;
    uint64_t originUs_ = 0;
    bool paused_ = false;
    TrafficCounters counters_;
    LinkHealth health_;
    uint64_t answersEver_ = 0;
};

} // namespace tarvolin
