// Modbus RTU framing over a byte stream (byte_stream.h): the CRC, the quiet time between
// frames, and the response taken byte by byte within its time-out. The same line runs over a
// serial port and over a TCP connection to a serial device server; the stream's carrier says
// which timing holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "answer_check.h"
#include "byte_stream.h"
#include "input_queue.h"
#include "protocol_times.h"
#include "rtu_receiver.h"
#include "transport.h"

namespace tarvolin {

class Canceller;

class RtuLine final : public Transport {
public:
    // The line owns the stream from here on. Every wait ends at once when the canceller (if
    // given) is cancelled; the receive then returns rcCancelled and a send does not go out.
    // The time spent on the quiet line is counted in counters, the link's, which outlive the
    // line; without them the line counts on its own.
    explicit RtuLine(std::unique_ptr<ByteStream> stream, const Canceller* canceller = nullptr,
                     TransportCounters* counters = nullptr);

    RtuCarrier carrier() const { return carrier_; }
    // The time a whole answer may take: rtuTimeoutMs on a serial line, tcpTimeoutMs over TCP
    // (or what setTimes gave instead).
    uint32_t answerTimeoutMs() const;
    // The answer's time-out and the limit of the quiet-line wait. Not during a transaction.
    void setTimes(const ProtocolTimes& times) override { times_ = times; }

    // The bytes under the line. Bytes the line has read from it and not yet used (the rest of
    // an answer it ended early) stay with the line until its next quiet-line wait drops them.
    ByteStream& stream() { return *stream_; }
    const ByteStream& stream() const { return *stream_; }

    // Line speed chosen at Open; the base of the RTU timing.
    void setBaudRate(uint32_t baud) { baudRate_ = baud; }
    uint32_t baudRate() const { return baudRate_; }

    bool isOpen() const override { return stream_->isOpen(); }
    void close() override;
    Framing framing() const override { return Framing::rtu; }
    bool lost() const override { return stream_->lost(); }

    // Drops whatever is waiting and returns once the line has been silent for the quiet time of
    // the baud rate. Silence that has already passed since the last byte seen or sent counts; a
    // frame sent counts as sent when its last byte has left the line, which may still lie ahead.
    void waitLineQuiet();
    // Time spent in waitLineQuiet, in microseconds: what keeping the RTU quiet time costs.
    // Counted since the counters were made. Any thread.
    uint64_t quietWaitSpentUs() const {
        return counters_->quietWaitUs.load(std::memory_order_relaxed);
    }

    // After a try that timed out, its answer may still come, and an RTU answer carries nothing
    // that tells it from the answer to the next request: until the answer time-out has passed
    // once more after the last try's, whatever arrives is dropped. Costs nothing when no try
    // has timed out, or when that time has already passed.
    void beginTransaction() override;
    // Waits for a quiet line, then sends address + PDU with the CRC, in one write.
    void sendFrame(const uint8_t* frame, int length) override;
    // The answer's time-out ends the receive with -1, a stream whose far end closed it with -8.
    ResultCode receiveResponseInto(uint8_t* buffer, size_t capacity, int expectedLength, uint8_t address,
                            uint8_t functionCode, uint16_t* byteCountOut,
                            int expectedByteCount = -1,
                            AnswerReceived* receivedOut = nullptr) override;
    ResultCode receiveFrame(uint8_t unit, uint8_t functionCode,
                            std::vector<uint8_t>& frame) override;
    void forgetLateAnswers() override { lateAnswerUntilUs_ = 0; }
    // Takes the response to the frame just sent; returns a result code. In fixed mode the
    // buffer receives expectedLength - 5 bytes, in variable mode (expectedLength ==
    // variableLength) as many as the byte count says, up to 255; byteCountOut gets that byte
    // count.
    ResultCode receiveResponse(uint8_t* buffer, int expectedLength, uint8_t address, uint8_t functionCode,
                        uint16_t* byteCountOut);

private:
    bool cancelled() const;
    bool dropWaitingBytes();
    StreamRead::Outcome fetch(uint64_t deadlineUs);
    bool takeFetchedByte(uint8_t& byte);
    uint64_t answerDeadlineUs() const;

    std::unique_ptr<ByteStream> stream_;
    const Canceller* canceller_;
    TransportCounters own_;
    TransportCounters* counters_;
    RtuCarrier carrier_;
    // Bytes read from the stream and not yet used.
    InputQueue input_;
    uint32_t baudRate_ = 19200;
    ProtocolTimes times_;
    // Steady-clock time of the last byte read from or written to the line. Zero is the clock's
    // own start, long enough ago for a line never used to count as quiet. After a send it is
    // the moment the frame's last byte will have left, which may still lie ahead.
    uint64_t lastLineActivityUs_ = 0;
    // When the frame sent last will have left the line: where its response time-out starts.
    uint64_t frameLeftUs_ = 0;
    // Until when a late answer to a try that timed out may still arrive; 0 when none may.
    uint64_t lateAnswerUntilUs_ = 0;
};

} // namespace tarvolin
