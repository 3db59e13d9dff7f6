// What the link tells a traffic monitor: every frame it puts on the line and every answer it
// takes, as the bytes went and came (CRC or MBAP header included), from whichever thread runs
// the transaction. The link calls the sink while it holds its lock, so a sink must be quick
// and must not call back into the link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/result_codes.h"
#include <span>

namespace tarvolin {

// How the bytes of a frame are framed on the line: RTU (address, PDU, CRC) or Modbus TCP
// (MBAP header, unit id, PDU).
enum class Framing : uint8_t { rtu, tcp };

// The bytes of the last exchange on a transport, as they went and came. The answer side keeps
// its first answerCapacity bytes; a device that floods the line cannot make it grow.
class FrameCapture {
public:
    static constexpr size_t sentCapacity = 264;
    static constexpr size_t answerCapacity = 300;

    void noteSent(const uint8_t* bytes, size_t count) {
        sentLength_ = count < sentCapacity ? count : sentCapacity;
        for (size_t i = 0; i < sentLength_; ++i) sent_[i] = bytes[i];
        answerLength_ = 0;
    }
    void noteAnswerByte(uint8_t byte) {
        if (answerLength_ < answerCapacity) answer_[answerLength_++] = byte;
    }
    void noteAnswerBytes(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) noteAnswerByte(bytes[i]);
    }
    // A late answer to an earlier request is dropped by the receiver; so is it here.
    void dropAnswer() { answerLength_ = 0; }

    std::span<const uint8_t> sent() const { return {sent_, sentLength_}; }
    std::span<const uint8_t> answer() const { return {answer_, answerLength_}; }

private:
    uint8_t sent_[sentCapacity];
    size_t sentLength_ = 0;
    uint8_t answer_[answerCapacity];
    size_t answerLength_ = 0;
};

// The two ends of a TCP connection, IPv4 addresses and ports in host byte order; all 0 on a
// serial line.
struct LinkEndpoints {
    uint32_t localAddress = 0;
    uint16_t localPort = 0;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
};

struct TrafficEvent {
    enum class Direction : uint8_t { request, answer };
    Direction direction = Direction::request;
    Framing framing = Framing::rtu;
    // 0 for the first send of a transaction, 1 and 2 for its retries.
    uint8_t attempt = 0;
    // The answer's result code; rcOk for a request.
    ResultCode result = rcOk;
    // The answer ends its transaction: the transaction's result is this answer's. An answer
    // that is tried again (a time-out or CRC error before the last attempt) is not the last.
    bool lastOfTransaction = false;
    // System clock, microseconds since the epoch.
    uint64_t wallUs = 0;
    // From the request's send to the end of the answer's receive; 0 for a request.
    uint32_t roundTripUs = 0;
    // Address and PDU of the request this frame belongs to, without framing: what the frame
    // was about even when its answer is garbage.
    std::span<const uint8_t> request;
    // The frame as on the line.
    std::span<const uint8_t> bytes;
    LinkEndpoints endpoints;
};

class TrafficSink {
public:
    virtual ~TrafficSink() = default;
    virtual void record(const TrafficEvent& event) = 0;
};

} // namespace tarvolin
