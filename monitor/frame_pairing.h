// The frames a listener cut from a Modbus RTU line, numbered and paired: an RTU answer carries
// nothing that ties it to its request but its place, right after a request to the same unit
// with the same function code (or its exception form), so each answer is paired with the
// request before it, and a request that the master's next request follows went unanswered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvolin {

enum class SplitKind : uint8_t {
    request,
    answer,
    garbage,  // bytes that are no frame: line noise, a cut-off frame, a request with a bad CRC
    noAnswer, // the request pairedSeq names went unanswered: the master went on, or the wait
              // for an answer ran out; no bytes
};

struct SplitFrame {
    uint64_t seq = 0;     // place in the output, from 0, noAnswer entries included
    uint64_t startUs = 0; // when its first byte was read
    uint64_t endUs = 0;   // when its last byte was read; for noAnswer, when the wait was over
    SplitKind kind = SplitKind::garbage;
    bool crcOk = false;
    // False for an answer with a good CRC that is not what its request asked for
    // (answerAsAsked in rtu_frame_length.h): a read of 10 registers answered with other than 20
    // data bytes, a write whose echo differs.
    bool asAsked = true;
    std::vector<uint8_t> bytes;
    // For an answer or noAnswer: the seq of the request it belongs to; for garbage: of the
    // request that was waiting for its answer when the garbage came; -1 for none.
    int64_t pairedSeq = -1;
    // End of the answer (or garbage) minus end of that request; 0 without one.
    uint64_t roundTripUs = 0;
};

class FramePairing {
public:
    explicit FramePairing(uint32_t answerTimeoutUs) : answerTimeoutUs_(answerTimeoutUs) {}

    // The request that waits for its answer.
    struct Waiting {
        bool open = false;
        uint64_t seq = 0;
        uint64_t endUs = 0;
        uint8_t unit = 0;
        uint8_t function = 0;
        size_t askedLength = 0;       // askedAnswerLength of the request; 0: not fixed
        std::vector<uint8_t> request; // as it was on the line
    };
    const Waiting& waiting() const { return waiting_; }
    // A request has been added.
    bool heardRequest() const { return heardRequest_; }
    // Whether a frame that begins with these bytes would answer the waiting request: same unit,
    // same function code or its exception form.
    bool answersWaiting(std::span<const uint8_t> head) const;

    // A frame cut from the line, in line order. A request ends the wait of the one before it; a
    // request to unit 0 (broadcast) and one with a bad CRC wait for nothing.
    void add(SplitKind kind, std::span<const uint8_t> bytes, uint64_t startUs, uint64_t endUs,
             bool crcOk);
    // The time is nowUs: a request whose answer has not begun by its time-out is unanswered.
    void timeOut(uint64_t nowUs);
    // When timeOut() would end the wait; UINT64_MAX when nothing waits.
    uint64_t timeOutAtUs() const;

    std::vector<SplitFrame> take();

private:
    void emitFrame(SplitFrame frame);

    uint32_t answerTimeoutUs_;
    Waiting waiting_;
    bool heardRequest_ = false;
    uint64_t nextSeq_ = 0;
    std::vector<SplitFrame> out_;
};

} // namespace tarvolin
