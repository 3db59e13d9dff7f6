// Playing a recorded-looking Modbus RTU conversation of a master and several slaves onto the
// pseudo-terminal, for a program on the terminal side that only listens (a bus monitor).
//
// The conversation comes from makeBusConversation (bus_conversation.h) in stretches of up to
// 10 seconds, each with the seed advanced by one, the next one made while the run goes on; an
// endless run never runs out of them. Every chunk is written at its time from the start on
// the steady clock, so a late write never moves the chunks after it. The run starts when a
// program opens the terminal side, so that it hears the conversation from its first frame.
#pragma once

#include "sim/line_match.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace tarvolin::sim {

struct BusPlaybackOptions {
    double seconds = 0; // 0: endless
    uint32_t seed = 1;
    uint32_t latencyMinMs = 1, latencyMaxMs = 16; // 0 and 0: bytes at wire timing
    uint32_t garbageEvery = 0;
    uint32_t badCrcEvery = 0;
    LineSettings line;
};

constexpr double kStretchSeconds = 10;

// One stretch of the run: where it starts, how long it is and its seed.
struct Stretch {
    uint64_t startUs = 0;
    double seconds = 0;
    uint32_t seed = 0;
};

// The `index`th stretch of a run (from 0), or nothing once a run of that length is over.
std::optional<Stretch> playbackStretch(const BusPlaybackOptions& options, std::size_t index);

class BusPlayback {
public:
    BusPlayback(BusPlaybackOptions options, std::vector<uint8_t> slaves);
    ~BusPlayback();
    BusPlayback(const BusPlayback&) = delete;
    BusPlayback& operator=(const BusPlayback&) = delete;

    // Plays onto the pseudo-terminal's master side `fd` (non-blocking, kept open by the caller)
    // on a thread of its own; `finished` is called from there when a run of a given length is
    // over and the listener has read it all (or has had a second for it). False when the
    // thread's wake-up descriptor cannot be made.
    bool start(int fd, std::function<void()> finished);
    // Ends the run at once; also done by the destructor.
    void stop();

    uint64_t bytesWritten() const { return bytesWritten_.load(); }

private:
    void run(int fd);
    // Waits until `dueNs` on the steady clock; false when stopped meanwhile.
    bool waitUntil(int64_t dueNs);
    bool writeChunk(int fd, const std::vector<uint8_t>& bytes);
    bool waitForListener(int fd);
    bool waitForDrain(int fd);

    BusPlaybackOptions options_;
    std::vector<uint8_t> slaves_;
    std::function<void()> finished_;
    int stopFd_ = -1;
    std::thread thread_;
    std::atomic<uint64_t> bytesWritten_{0};
};

} // namespace tarvolin::sim
