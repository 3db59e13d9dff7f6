// Modbus TCP client: the same frames behind an MBAP header instead of a CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "answer_check.h"
#include "protocol_times.h"
#include "transport.h"

namespace tarvolin {

class Canceller;

constexpr uint16_t modbusTcpPort = 502;

// "a.b.c.d" (port 502) or "a.b.c.d:port" with port 1-65535; anything else is refused.
// address receives the IPv4 address in network byte order, port in host byte order.
bool parseTcpAddress(const char* text, uint32_t& address, uint16_t& port);

// Connects a stream socket to "a.b.c.d[:port]" without blocking, waiting at most
// connectMs (tcpConnectTimeoutMs unless a test sets it), or until the canceller (if given) is cancelled. Returns the connected
// descriptor, non-blocking, with TCP_NODELAY set, or -1 (nothing is left open then). Both
// Modbus TCP and RTU frames over TCP (a serial device server) connect this way.
int connectTcpSocket(const char* address, const Canceller* canceller,
                     uint32_t connectMs = tcpConnectTimeoutMs);

class TcpConnection final : public Transport {
public:
    // Every wait (the connect, the answer) ends at once when the canceller (if given) is
    // cancelled: the connect then fails, the receive returns rcCancelled. The transaction
    // identifiers are counted in counters, the link's, which outlive the connection; without
    // them the connection counts on its own.
    explicit TcpConnection(const Canceller* canceller = nullptr,
                           TransportCounters* counters = nullptr)
        : canceller_(canceller), counters_(counters ? counters : &own_) {}
    ~TcpConnection() override { tcpClose(); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // 1 = connected, 0 = failed (nothing is left open then).
    int tcpConnect(const char* address);
    // Always 1.
    int tcpClose();
    // Sends the frame (unit id + PDU) behind the header of the next transaction id; returns
    // what the socket reports (bytes sent or -1). A frame of more than 258 bytes is not sent.
    int tcpSend(const uint8_t* frame, unsigned length);
    // Result code 0, 5, 6, -1, -6, -8 or -9 (cancelled). On 0 the buffer, when given, receives
    // every byte after unit id, function code and byte count (at most 253), and byteCountOut
    // their number. expectedLength is not used: the response's length field decides.
    ResultCode tcpReceive(uint8_t* buffer, int expectedLength, uint8_t address, uint8_t functionCode,
                   uint16_t* byteCountOut);
    // As tcpReceive, for a buffer of capacity bytes: a response carrying more is a wrong
    // response. receivedOut, when given, learns on result 0 the byte after the function code
    // (the byte count field at offset 8) and the number of bytes after it, for the caller's
    // check (answer_check.h).
    ResultCode tcpReceiveInto(uint8_t* buffer, size_t capacity, uint8_t address, uint8_t functionCode,
                       uint16_t* byteCountOut, AnswerReceived* receivedOut = nullptr);

    // MBAP transaction identifier of the last request sent: 0 at first, never reset (a new
    // connection of the same link goes on counting), wraps.
    uint16_t transactionId() const {
        return counters_->transactionId.load(std::memory_order_relaxed);
    }
    // The connect's and the answer's time-outs. Not during a transaction.
    void setTimes(const ProtocolTimes& times) override { times_ = times; }
    // The next request carries id + 1: a program that hands a gateway over from another
    // client (or a test of the wrap) goes on counting where that one stopped.
    void setTransactionId(uint16_t id) {
        counters_->transactionId.store(id, std::memory_order_relaxed);
    }

    bool isOpen() const override { return socket_ >= 0; }
    Framing framing() const override { return Framing::tcp; }
    // The device closed or reset the connection, or the socket failed: nothing more can come
    // on it.
    bool lost() const override { return lost_; }
    LinkEndpoints endpoints() const override { return endpoints_; }
    void close() override { tcpClose(); }
    void sendFrame(const uint8_t* frame, int length) override {
        (void)tcpSend(frame, length > 0 ? static_cast<unsigned>(length) : 0);
    }
    ResultCode receiveResponseInto(uint8_t* buffer, size_t capacity, int /*expectedLength*/,
                            uint8_t address, uint8_t functionCode, uint16_t* byteCountOut,
                            int /*expectedByteCount*/ = -1,
                            AnswerReceived* receivedOut = nullptr) override {
        return tcpReceiveInto(buffer, capacity, address, functionCode, byteCountOut, receivedOut);
    }

    ResultCode receiveFrame(uint8_t unit, uint8_t functionCode,
                            std::vector<uint8_t>& frame) override;

private:
    ssize_t lookForAnswer(uint8_t* area, size_t size);

    const Canceller* canceller_;
    TransportCounters own_;
    TransportCounters* counters_;
    int socket_ = -1;
    ProtocolTimes times_;
    bool lost_ = false;
    LinkEndpoints endpoints_;
};

} // namespace tarvolin
