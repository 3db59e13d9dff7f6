/*
 * Numbers the frames of a line and ties each answer to the request before it. At most one request
 * is open at a time; a matching answer, the next request or the time-out closes it. Frames must be
 * added in line order, since pairing and round-trip times rest on it.
 */
#include "frame_pairing.h"

#include <cstdint>
#include <utility>

#include "comm/function_codes.h"
#include "comm/rtu_frame_length.h"

namespace tarvolin {

namespace {

constexpr uint8_t kBroadcastUnit = 0;

} // namespace

bool FramePairing::answersWaiting(std::span<const uint8_t> head) const {
    if (!waiting_.open || head.empty() || head[0] != waiting_.unit) return false;
    // A single byte matches on the unit alone. With two, the exception bit is masked out, so 84
    // matches a waiting 04.
    return head.size() < 2 || (head[1] & ~fcExceptionFlag) == waiting_.function;
}

void FramePairing::emitFrame(SplitFrame frame) {
    frame.seq = nextSeq_++;
    out_.push_back(std::move(frame));
}

void FramePairing::add(SplitKind kind, std::span<const uint8_t> bytes, uint64_t startUs,
                       uint64_t endUs, bool crcOk) {
    SplitFrame frame;
    frame.kind = kind;
    frame.startUs = startUs;
    frame.endUs = endUs;
    frame.crcOk = crcOk;
    frame.bytes.assign(bytes.begin(), bytes.end());
    switch (kind) {
    case SplitKind::request:
        if (waiting_.open) {
            // Emitted before the new request, so that nextSeq_ below is the number that request
            // itself gets at the end: after an unanswered request 0, this entry is 1 and the new
            // request 2.
            SplitFrame none;
            none.kind = SplitKind::noAnswer;
            none.startUs = none.endUs = startUs;
            none.pairedSeq = static_cast<int64_t>(waiting_.seq);
            emitFrame(std::move(none));
        }
        waiting_ = {};
        heardRequest_ = true;
        if (crcOk && bytes.size() >= 2 && bytes[0] != kBroadcastUnit)
            waiting_ = {true,       nextSeq_, endUs, bytes[0], bytes[1], askedAnswerLength(bytes),
                        frame.bytes};
        break;
    case SplitKind::answer:
        if (answersWaiting(bytes)) {
            frame.pairedSeq = static_cast<int64_t>(waiting_.seq);
            frame.roundTripUs = endUs - waiting_.endUs;
            // An answer with a bad CRC is not compared with its request and keeps asAsked true.
            frame.asAsked = !crcOk || answerAsAsked(waiting_.request, bytes);
            waiting_ = {};
        }
        break;
    case SplitKind::garbage:
        // The wait stays open, so an answer after the noise can still pair.
        if (waiting_.open) {
            frame.pairedSeq = static_cast<int64_t>(waiting_.seq);
            frame.roundTripUs = endUs - waiting_.endUs;
        }
        break;
    case SplitKind::noAnswer:
        break;
    }
    emitFrame(std::move(frame));
}

void FramePairing::timeOut(uint64_t nowUs) {
    if (!waiting_.open || nowUs < timeOutAtUs()) return;
    SplitFrame none;
    none.kind = SplitKind::noAnswer;
    // Stamped with the deadline, not nowUs, so a late call does not shift the time.
    none.startUs = none.endUs = timeOutAtUs();
    none.pairedSeq = static_cast<int64_t>(waiting_.seq);
    waiting_ = {};
    emitFrame(std::move(none));
}

uint64_t FramePairing::timeOutAtUs() const {
    return waiting_.open ? waiting_.endUs + answerTimeoutUs_ : UINT64_MAX;
}

std::vector<SplitFrame> FramePairing::take() {
    return std::exchange(out_, {});
}

} // namespace tarvolin
