// Cuts what a listener reads from a Modbus RTU line into frames, tells requests from answers and
// pairs each answer with its request. The bytes come in timed lumps (a USB adapter hands over
// what has arrived every few milliseconds), so a lump may hold the end of a request and the
// start of its answer, and an answer may come in pieces: the function code and byte count say
// where a frame ends (rtu_frame_length.h) and the CRC confirms it; the silence between lumps
// decides only what the lengths cannot. After noise, a frame stands where the next frame (or a
// silence) bears out its end, since noise now and then holds a CRC that checks by chance.
// Pure: no clock, no port; the caller passes the times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "monitor/frame_pairing.h"
#include "comm/rtu_frame_length.h"

namespace tarvolin {

struct SplitterSettings {
    uint32_t baud = 19200;
    uint8_t parityIndex = 0; // the parity box: None, Odd, Even, 2Stop
    // Added to t3.5 before a silence counts: a USB adapter holds bytes back this long.
    uint32_t toleranceUs = 20000;
    // A request whose answer has not begun by then has gone unanswered, unless the master's
    // next request says so first.
    uint32_t answerTimeoutUs = 1000000;
};

// The silence that ends a frame on the line: 3.5 characters of the line's character frame,
// fixed at 1750 us above 19200 baud.
uint64_t frameSilenceUs(uint32_t baud, uint8_t parityIndex);

class RtuSplitter {
public:
    // Bytes held at most while a frame is being decided: a frame after noise, the noise after
    // it and the next frame, which bears out where the first ends.
    static constexpr size_t kBufferLimit = 3 * maxRtuFrame;

    explicit RtuSplitter(const SplitterSettings& settings = {});

    // Bytes read at atUs; the times of successive calls never go back.
    void feed(uint64_t atUs, std::span<const uint8_t> bytes);
    // The time is nowUs and nothing more has come: bytes followed by a silence are finished,
    // a request whose wait has run out is unanswered.
    void advance(uint64_t nowUs);
    // The frames decided since the last take, in line order.
    std::vector<SplitFrame> take();

    // When advance() would next decide something without new bytes; UINT64_MAX for never.
    uint64_t wakeAtUs() const;
    // Bytes held while their frame is being decided.
    size_t held() const { return bytes_.size(); }
    // Time from the last byte after which the line counts as silent.
    uint64_t silenceUs() const { return silenceUs_; }

private:
    void decide(bool silent);
    void cut(size_t length, SplitKind kind, bool crcOk);
    void noteGarbage(size_t length);
    void flushGarbage();

    uint64_t silenceUs_;
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> times_; // when each held byte was read
    // Garbage cut piece by piece while hunting is handed out as one frame.
    std::vector<uint8_t> garbage_;
    uint64_t garbageStartUs_ = 0;
    uint64_t garbageEndUs_ = 0;
    // The held bytes follow a frame or a silence, not garbage.
    bool boundary_ = true;
    FramePairing pairing_;
};

// Bytes read at one instant, for splitByGapsOnly.
struct TimedBytes {
    uint64_t atUs = 0;
    std::span<const uint8_t> bytes;
};

// The rule of the Modbus serial line guide alone, for comparison: a silence longer than gapUs
// between two reads ends a frame; each piece is an answer when it follows a request to the
// same unit with the same (or the exception) function code, a request otherwise, and its CRC
// is checked. Pairing and unanswered requests as in RtuSplitter.
std::vector<SplitFrame> splitByGapsOnly(std::span<const TimedBytes> reads, uint64_t gapUs,
                                        uint32_t answerTimeoutUs = 1000000);

} // namespace tarvolin
