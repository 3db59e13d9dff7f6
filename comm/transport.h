// What the transactions need of a transport, in the manner of libmodbus's backend table: send
// a request frame (slave address and PDU) and take the answer to it. The RTU line (rtu.h) adds
// the CRC and keeps the quiet time, over a serial port or a TCP connection to a serial device
// server; the TCP connection (tcp_client.h) puts the MBAP header in front. A link holds one
// transport at a time, made by its open and dropped by its close.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "answer_check.h"
#include "protocol_times.h"
#include "traffic.h"

namespace tarvolin {

// What a link counts over its whole life, across the transports its opens make and its closes
// drop: each transport counts into the link's, so that a new connection goes on where the one
// before stopped. Read from any thread.
struct TransportCounters {
    // MBAP transaction identifier of the last Modbus TCP request sent: 0 at first, never reset,
    // wraps.
    std::atomic<uint16_t> transactionId{0};
    // Time the RTU line spent waiting for a quiet line, in microseconds.
    std::atomic<uint64_t> quietWaitUs{0};
};

class Transport {
public:
    virtual ~Transport() = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // What the transport waits for the device and the line. Not during a transaction.
    virtual void setTimes(const ProtocolTimes& times) = 0;

    // Called once before the first send of each transaction: a transport whose answers carry
    // nothing that ties them to their request lets a late answer to an earlier one go by here.
    virtual void beginTransaction() {}
    // Sends address + PDU.
    virtual void sendFrame(const uint8_t* frame, int length) = 0;
    // Takes the response to the frame just sent; returns a result code. The buffer, of
    // capacity bytes, receives the data bytes after the byte count; an answer announcing more
    // is a wrong response (-6), and nothing is ever stored beyond it. expectedLength is the
    // total RTU frame length, or variableLength. expectedByteCount, unless -1, is the byte
    // count a positive answer must carry (the RTU line refuses another as soon as it reads
    // it). receivedOut, when given, learns on result 0 how much of the answer came.
    virtual ResultCode receiveResponseInto(uint8_t* buffer, size_t capacity, int expectedLength,
                                    uint8_t address, uint8_t functionCode, uint16_t* byteCountOut,
                                    int expectedByteCount = -1,
                                    AnswerReceived* receivedOut = nullptr) = 0;

    // Takes whatever answers the frame just sent, as it came, for the functions beyond the four
    // transactions and for probes, which judge it themselves (frame_length.h): on an RTU line
    // every byte the line carried (the answer's address, PDU and CRC, and any noise or other
    // device's frame around it), up to FrameCapture::answerCapacity; on Modbus TCP the unit id
    // and PDU of the answer with the request's transaction id. The receive ends once the answer
    // of `unit` to `functionCode` (or its exception) is whole, or at the answer's time-out.
    // rcOk when anything came, rcTimeout when nothing did, rcCancelled, or rcSocketError for a
    // stream whose far end closed it.
    virtual ResultCode receiveFrame(uint8_t unit, uint8_t functionCode,
                                    std::vector<uint8_t>& frame) = 0;
    // Forgets that an earlier try timed out: the next transaction starts without letting a late
    // answer go by first. For probes, whose answers are told by their unit.
    virtual void forgetLateAnswers() {}

    // How this transport frames its bytes, and the bytes of the last request and answer as
    // they went and came, for the traffic monitor.
    virtual Framing framing() const = 0;
    const FrameCapture& capture() const { return capture_; }
    // A device that went away: the peer closed or reset the connection, or the port reported
    // that its device is gone (a USB adapter pulled out). Set by a send or receive; an open
    // makes a new transport.
    virtual bool lost() const = 0;
    // The connection's two ends; all 0 for a serial line.
    virtual LinkEndpoints endpoints() const { return {}; }

protected:
    FrameCapture capture_;
};

} // namespace tarvolin
