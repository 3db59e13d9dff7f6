#include "rtu.h"

#include <algorithm>

#include "cancel.h"
#include "clock.h"
#include "crc16.h"
#include "frame_length.h"
#include "line_settings.h"
#include "result_codes.h"

namespace tarvolin {

namespace {

// The longest RTU frame, address and CRC included: every frame leaves in one write. On Linux
// each write to a tty is handed on by itself, and a reader on the other end (a pseudo-terminal,
// a USB adapter's driver) is woken once per write; the line sees the same bytes either way. Over
// TCP the one write is one segment for the device server.
constexpr int stagingSize = 256;

// The CRC is taken as the bytes are staged. A longer frame than the area holds would leave in
// pieces; each write only queues the bytes in the tty's output buffer, so they would still
// leave back to back without a gap that would end the frame for the device.
class TxStaging {
public:
    explicit TxStaging(ByteStream& stream) : stream_(stream) {}
    void put(uint8_t byte) {
        crc_ = crc16Update(crc_, byte);
        bytes_[fill_++] = byte;
        if (fill_ == stagingSize) flush();
    }
    void flush() {
        if (fill_ > 0)
            written_ += static_cast<size_t>(std::max(stream_.write(bytes_, fill_), 0));
        fill_ = 0;
    }
    uint16_t crc() const { return crc_; }
    // Bytes the stream took: what goes on the wire.
    size_t written() const { return written_; }

private:
    ByteStream& stream_;
    uint8_t bytes_[stagingSize];
    int fill_ = 0;
    uint16_t crc_ = 0xFFFF;
    size_t written_ = 0;
};

// The end of the quiet time waited awake; see waitLineQuiet.
constexpr uint64_t awakeStretchUs = 150;

// A deadline that has passed: the read only looks at what has arrived.
constexpr uint64_t lookOnly = 0;

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

RtuLine::RtuLine(std::unique_ptr<ByteStream> stream, const Canceller* canceller,
                 TransportCounters* counters)
    : stream_(std::move(stream)), canceller_(canceller), counters_(counters ? counters : &own_),
      carrier_(stream_->carrier()) {}

void RtuLine::close() {
    stream_->close();
    input_.clear();
    lateAnswerUntilUs_ = 0;
}

uint32_t RtuLine::answerTimeoutMs() const {
    return carrier_ == RtuCarrier::tcp ? times_.tcpAnswerMs : times_.rtuAnswerMs;
}

bool RtuLine::cancelled() const {
    return canceller_ && canceller_->cancelled();
}

// Drops whatever has arrived; true when anything had.
bool RtuLine::dropWaitingBytes() {
    bool dropped = input_.size() > 0;
    input_.clear();
    while (stream_->read(input_.bytes, sizeof input_.bytes, lookOnly).outcome ==
           StreamRead::Outcome::bytes)
        dropped = true;
    return dropped;
}

// Waits until deadlineUs for bytes unless some are waiting already, and reads those that have
// come in one read.
StreamRead::Outcome RtuLine::fetch(uint64_t deadlineUs) {
    if (input_.size() > 0) return StreamRead::Outcome::bytes;
    const StreamRead got = stream_->read(input_.bytes, sizeof input_.bytes, deadlineUs);
    if (got.outcome == StreamRead::Outcome::bytes) input_.filled(got.count);
    return got.outcome;
}

// Takes one of the bytes already read, never asking the stream itself; false when none is left.
bool RtuLine::takeFetchedByte(uint8_t& byte) {
    return input_.take(byte);
}

void RtuLine::waitLineQuiet() {
    const uint64_t quietUs =
        carrier_ == RtuCarrier::tcp ? 0 : uint64_t{quietTimeMs(baudRate_)} * 1000;
    const uint64_t enteredUs = tickUs();
    // A frame of our own still leaving keeps the line busy: the limit for a line that never
    // falls quiet counts from when it has left.
    const uint64_t ownFrameUs =
        lastLineActivityUs_ > enteredUs ? lastLineActivityUs_ - enteredUs : 0;
    const uint32_t start = tickMs() + static_cast<uint32_t>((ownFrameUs + 999) / 1000);
    struct Account {
        std::atomic<uint64_t>& spent;
        uint64_t enteredUs;
        ~Account() { spent.fetch_add(tickUs() - enteredUs, std::memory_order_relaxed); }
    } account{counters_->quietWaitUs, enteredUs};
    // Bytes seen now: the line was active now, unless a frame of ours is still leaving.
    const auto noteActivity = [this] {
        lastLineActivityUs_ = std::max(lastLineActivityUs_, tickUs());
    };
    for (;;) {
        if (cancelled()) return;
        const uint64_t nowUs = tickUs();
        // Time still to pass before the line has been quiet long enough; more than the quiet
        // time while the last activity lies ahead.
        const uint64_t dueUs = lastLineActivityUs_ + quietUs;
        const bool overLimit =
            static_cast<int32_t>(tickMs() - start) > static_cast<int32_t>(times_.quietLimitMs);
        if (nowUs >= dueUs) {
            // Silent long enough by the clock; bytes nobody has looked at yet break that. With
            // no quiet time to keep (RTU over TCP) a sender that never stops would hold this
            // loop here: the limit holds for it too.
            if (!dropWaitingBytes() || overLimit) return;
            noteActivity();
            continue;
        }
        if (overLimit) return;
        const uint64_t remainingUs = dueUs - nowUs;
        if (remainingUs <= awakeStretchUs) {
            // Waking from a sleep comes up to 50 us late by the timer slack alone, more on a
            // busy or virtual machine: the last stretch is waited awake, so the request leaves when
            // the quiet time is over rather than whenever the wake-up comes. The line is looked at
            // once more before the request goes.
            while (tickUs() < lastLineActivityUs_ + quietUs) spinPause();
            continue;
        }
        // Up to the last stretch in one wait; a byte that arrives starts the count again.
        if (fetch(dueUs - awakeStretchUs) == StreamRead::Outcome::bytes && dropWaitingBytes())
            noteActivity();
    }
}

void RtuLine::beginTransaction() {
    // A stream whose device has gone reports so at once and for good: nothing more can come.
    while (lateAnswerUntilUs_ != 0 && !cancelled() && !stream_->lost()) {
        if (tickUs() >= lateAnswerUntilUs_) break;
        const StreamRead::Outcome got = fetch(lateAnswerUntilUs_);
        if (got == StreamRead::Outcome::deadline) break;
        if (got == StreamRead::Outcome::bytes && dropWaitingBytes())
            lastLineActivityUs_ = std::max(lastLineActivityUs_, tickUs());
    }
    lateAnswerUntilUs_ = 0;
}

void RtuLine::sendFrame(const uint8_t* frame, int length) {
    waitLineQuiet();
    if (cancelled()) return;
    TxStaging staging(*stream_);
    for (int i = 0; i < length; ++i) staging.put(frame[i]);
    // The CRC goes out low byte first (Modbus over Serial Line, 2.5.1.2).
    const uint16_t crc = staging.crc();
    staging.put(static_cast<uint8_t>(crc & 0xFF));
    staging.put(static_cast<uint8_t>(crc >> 8));
    staging.flush();
    if (length > 0) {
        uint8_t sent[FrameCapture::sentCapacity];
        const size_t body = std::min(static_cast<size_t>(length), sizeof sent - 2);
        std::copy(frame, frame + body, sent);
        sent[body] = static_cast<uint8_t>(crc & 0xFF);
        sent[body + 1] = static_cast<uint8_t>(crc >> 8);
        capture_.noteSent(sent, body + 2);
    }
    // write() returns once the bytes are queued for the line, not once they are sent. The
    // frame's time on the wire is computed from the baud rate and its length rather than
    // waited for with tcdrain(): a pseudo-terminal has no wire and returns at once, and on a
    // USB adapter tcdrain() is unreliable and blocks without a bound. The line was quiet (the
    // wait above), so the first byte goes at once and the last one has left after the whole
    // frame's wire time; that moment is the line's last activity and the start of the
    // response time-out.
    const uint64_t wireUs =
        carrier_ == RtuCarrier::tcp
            ? 0
            : wireTimeUs(baudRate_, stream_->characterBits(), staging.written());
    frameLeftUs_ = tickUs() + wireUs;
    lastLineActivityUs_ = frameLeftUs_;
}

// The moment the response time-out is over. It starts when the frame sent last has left the
// line, rounded up to the next whole millisecond, and never before the receive began (a receive
// with no send before it counts from its own start); it is over once more than the time-out's
// whole milliseconds have passed since.
uint64_t RtuLine::answerDeadlineUs() const {
    const uint64_t startMs = std::max((frameLeftUs_ + 999) / 1000, tickUs() / 1000);
    return (startMs + answerTimeoutMs() + 1) * 1000;
}

ResultCode RtuLine::receiveResponseInto(uint8_t* buffer, size_t capacity, int expectedLength,
                                 uint8_t address, uint8_t functionCode, uint16_t* byteCountOut,
                                 int expectedByteCount, AnswerReceived* receivedOut) {
    const uint64_t deadlineUs = answerDeadlineUs();
    const uint64_t rxStartUs = std::max(frameLeftUs_, tickUs());
    const uint32_t timeoutMs = answerTimeoutMs();
    RtuReceiver receiver(expectedLength, address, functionCode, buffer, capacity,
                         expectedByteCount);
    bool unnotedBytes = false;
    auto end = [&](ResultCode result) {
        if (unnotedBytes) lastLineActivityUs_ = tickUs();
        // Once a try has timed out, every later answer may be the one before's: the answer
        // taken may have been the earlier try's, and this try's own may still come. It is let
        // go for as long again as the try could wait.
        if (result == rcTimeout || lateAnswerUntilUs_ != 0)
            lateAnswerUntilUs_ =
                std::max(lateAnswerUntilUs_, rxStartUs + 2 * uint64_t{timeoutMs} * 1000);
        if (byteCountOut && receiver.byteCountSeen()) *byteCountOut = receiver.byteCount();
        if (receivedOut && result == rcOk)
            *receivedOut = {receiver.byteCountField(), receiver.dataBytes()};
        return result;
    };
    // The answer cannot be there yet: wait for it first, and read only once bytes have come.
    for (;;) {
        uint8_t byte;
        if (takeFetchedByte(byte)) {
            unnotedBytes = true;
            capture_.noteAnswerByte(byte);
            switch (receiver.feed(byte)) {
            case RtuReceiver::Step::done:
                return end(receiver.result());
            case RtuReceiver::Step::foreignByte:
                // Another slave's frame, or noise: drop it up to the next quiet line and hunt
                // on. The time-out is checked here too, so a line that never falls quiet
                // cannot hold the receiver beyond it.
                lastLineActivityUs_ = tickUs();
                unnotedBytes = false;
                waitLineQuiet();
                if (cancelled()) return end(rcCancelled);
                if (tickUs() >= deadlineUs) return end(rcTimeout);
                break;
            case RtuReceiver::Step::needMore:
                break;
            }
            continue;
        }
        if (unnotedBytes) {
            lastLineActivityUs_ = tickUs();
            unnotedBytes = false;
        }
        if (cancelled()) return end(rcCancelled);
        if (stream_->ended()) return end(rcSocketError);
        if (tickUs() >= deadlineUs) return end(rcTimeout);
        // One wait up to the time-out rather than many short looks: the answer still ends it
        // the moment it arrives, and each short look would cost a timer of its own. The stream
        // reports the deadline only once it has come.
        if (fetch(deadlineUs) == StreamRead::Outcome::deadline) return end(rcTimeout);
    }
}

ResultCode RtuLine::receiveFrame(uint8_t unit, uint8_t functionCode, std::vector<uint8_t>& frame) {
    frame.clear();
    const uint64_t deadlineUs = answerDeadlineUs();
    const uint64_t rxStartUs = std::max(frameLeftUs_, tickUs());
    const auto end = [&](ResultCode result) {
        if (result == rcTimeout)
            lateAnswerUntilUs_ = rxStartUs + 2 * uint64_t{answerTimeoutMs()} * 1000;
        return result;
    };
    for (;;) {
        uint8_t byte;
        bool came = false;
        while (frame.size() < FrameCapture::answerCapacity && takeFetchedByte(byte)) {
            frame.push_back(byte);
            capture_.noteAnswerByte(byte);
            came = true;
        }
        if (came) {
            lastLineActivityUs_ = tickUs();
            // A line that floods past the longest frame has said all it can.
            if (frame.size() >= FrameCapture::answerCapacity ||
                findRtuAnswer(unit, functionCode, frame).found)
                return rcOk;
        }
        if (cancelled()) return rcCancelled;
        if (stream_->ended()) return rcSocketError;
        if (tickUs() >= deadlineUs || fetch(deadlineUs) == StreamRead::Outcome::deadline)
            return end(frame.empty() ? rcTimeout : rcOk);
    }
}

ResultCode RtuLine::receiveResponse(uint8_t* buffer, int expectedLength, uint8_t address,
                             uint8_t functionCode, uint16_t* byteCountOut) {
    const size_t capacity = expectedLength == variableLength
                                ? 255
                                : static_cast<size_t>(std::max(expectedLength - 5, 0));
    return receiveResponseInto(buffer, capacity, expectedLength, address, functionCode,
                               byteCountOut);
}

} // namespace tarvolin
