// Modbus RTU framing on the serial line: the CRC, the quiet time between frames, and the
// response taken byte by byte within its time-out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "answer_check.h"
#include "protocol_times.h"
#include "rtu_receiver.h"
#include "serial_port.h"
#include "transport.h"

namespace tarvolin {

class Canceller;

// What carries the RTU frames, and so which timing holds.
enum class RtuCarrier {
    // A serial line: the quiet time and each frame's time on the wire follow from the baud
    // rate, and the answer has rtuTimeoutMs from when the request has left the line.
    serialLine,
    // A TCP connection to a serial device server (RTU over TCP). The server keeps the line's
    // timing on its own side; here there is no line to keep quiet and no wire time, only what
    // is waiting is dropped before a request. The answer has the Modbus TCP time-out
    // (tcpTimeoutMs), since the network's delay and the server's own quiet times come on top of
    // the device's answer. A connection closed by the server ends the receive with -8.
    tcp,
};

class RtuLine final : public Transport {
public:
    // Every wait ends at once when the canceller (if given) is cancelled; the receive then
    // returns rcCancelled and a send does not go out.
    explicit RtuLine(const Canceller* canceller = nullptr,
                     RtuCarrier carrier = RtuCarrier::serialLine);

    RtuCarrier carrier() const { return carrier_; }
    // The time a whole answer may take: rtuTimeoutMs on a serial line, tcpTimeoutMs over TCP
    // (or what setTimes gave instead).
    uint32_t answerTimeoutMs() const;
    // The answer's time-out and the limit of the quiet-line wait. Not during a transaction.
    void setTimes(const ProtocolTimes& times) { times_ = times; }

    SerialPort& port() { return port_; }
    const SerialPort& port() const { return port_; }

    // Line speed chosen at Open; the base of the RTU timing.
    void setBaudRate(uint32_t baud) { baudRate_ = baud; }
    uint32_t baudRate() const { return baudRate_; }

    bool isOpen() const override { return port_.isOpen(); }
    void close() override {
        port_.serialClose();
        lateAnswerUntilUs_ = 0;
    }
    Framing framing() const override { return Framing::rtu; }
    bool lost() const override { return port_.deviceGone(); }

    // Drops whatever is waiting and returns once the line has been silent for the quiet time of
    // the baud rate. Silence that has already passed since the last byte seen or sent counts; a
    // frame sent counts as sent when its last byte has left the line, which may still lie ahead.
    void waitLineQuiet();
    // Time spent in waitLineQuiet since the line was made, in microseconds: what keeping the
    // RTU quiet time costs. Any thread.
    uint64_t quietWaitSpentUs() const { return quietWaitSpent_.load(std::memory_order_relaxed); }

    // After a try that timed out, its answer may still come, and an RTU answer carries nothing
    // that tells it from the answer to the next request: until the answer time-out has passed
    // once more after the last try's, whatever arrives is dropped. Costs nothing when no try
    // has timed out, or when that time has already passed.
    void beginTransaction() override;
    // Waits for a quiet line, then sends address + PDU with the CRC, in one write.
    void sendFrame(const uint8_t* frame, int length) override;
    int receiveResponseInto(uint8_t* buffer, size_t capacity, int expectedLength, uint8_t address,
                            uint8_t functionCode, uint16_t* byteCountOut,
                            int expectedByteCount = -1,
                            AnswerReceived* receivedOut = nullptr) override;
    // Takes the response to the frame just sent; returns a result code. In fixed mode the
    // buffer receives expectedLength - 5 bytes, in variable mode (expectedLength ==
    // variableLength) as many as the byte count says, up to 255; byteCountOut gets that byte
    // count.
    int receiveResponse(uint8_t* buffer, int expectedLength, uint8_t address, uint8_t functionCode,
                        uint16_t* byteCountOut);

private:
    bool cancelled() const;
    bool dropWaitingBytes();
    uint32_t responseTimerStart() const;
    uint32_t responseElapsedMs() const;

    const Canceller* canceller_;
    RtuCarrier carrier_;
    SerialPort port_;
    uint32_t baudRate_ = 19200;
    ProtocolTimes times_;
    uint32_t rxStartTick_ = 0;
    // Steady-clock time of the last byte read from or written to the line. Zero is the clock's
    // own start, long enough ago for a line never used to count as quiet. After a send it is
    // the moment the frame's last byte will have left, which may still lie ahead.
    uint64_t lastLineActivityUs_ = 0;
    // When the frame sent last will have left the line: where its response time-out starts.
    uint64_t frameLeftUs_ = 0;
    // Until when a late answer to a try that timed out may still arrive; 0 when none may.
    uint64_t lateAnswerUntilUs_ = 0;
    std::atomic<uint64_t> quietWaitSpent_{0};
};

} // namespace tarvolin
