// What the transactions need of a transport, in the manner of libmodbus's backend table: send
// a request frame (slave address and PDU) and take the answer to it. The RTU line adds the CRC
// and keeps the quiet time; the TCP connection puts the MBAP header in front.
#pragma once

#include <cstddef>
#include <cstdint>

#include "answer_check.h"
#include "traffic.h"

namespace tarvolin {

class Transport {
public:
    virtual ~Transport() = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;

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
    virtual int receiveResponseInto(uint8_t* buffer, size_t capacity, int expectedLength,
                                    uint8_t address, uint8_t functionCode, uint16_t* byteCountOut,
                                    int expectedByteCount = -1,
                                    AnswerReceived* receivedOut = nullptr) = 0;

    // How this transport frames its bytes, and the bytes of the last request and answer as
    // they went and came, for the traffic monitor.
    virtual Framing framing() const = 0;
    const FrameCapture& capture() const { return capture_; }
    // A device that went away: the peer closed or reset the connection, or the port reported
    // that its device is gone (a USB adapter pulled out). Set by a send or receive, cleared by
    // the next open.
    virtual bool lost() const = 0;
    // The connection's two ends; all 0 for a serial line.
    virtual LinkEndpoints endpoints() const { return {}; }

protected:
    FrameCapture capture_;
};

} // namespace tarvolin
