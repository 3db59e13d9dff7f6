// Modbus TCP client: the same frames behind an MBAP header instead of a CRC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "answer_check.h"

namespace tarvolin {

// MBAP transaction identifier of the last request sent: 0 at start, never reset, wraps.
extern uint16_t transactionId;

constexpr uint16_t modbusTcpPort = 502;
constexpr uint32_t tcpConnectTimeoutMs = 5000;
constexpr uint32_t tcpTimeoutMs = 1000;

// "a.b.c.d" (port 502) or "a.b.c.d:port" with port 1-65535; anything else is refused.
// address receives the IPv4 address in network byte order, port in host byte order.
bool parseTcpAddress(const char* text, uint32_t& address, uint16_t& port);

// 1 = connected, 0 = failed (nothing is left open then).
int tcpConnect(const char* address);
// Always 1.
int tcpClose();
// Sends the frame (unit id + PDU) behind the header of the next transaction id; returns what
// the socket reports (bytes sent or -1). A frame of more than 258 bytes is not sent.
int tcpSend(const uint8_t* frame, unsigned length);
// Result code 0, 5, 6, -1, -6 or -8. On 0 the buffer, when given, receives every byte after
// unit id, function code and byte count (at most 253), and byteCountOut their number.
// expectedLength is not used: the response's length field decides.
int tcpReceive(uint8_t* buffer, int expectedLength, uint8_t address, uint8_t functionCode,
               uint16_t* byteCountOut);
// As tcpReceive, for a buffer of capacity bytes: a response carrying more is a wrong response.
// receivedOut, when given, learns on result 0 the byte after the function code (the byte count
// field at offset 8) and the number of bytes after it, for the caller's check (answer_check.h).
int tcpReceiveInto(uint8_t* buffer, size_t capacity, uint8_t address, uint8_t functionCode,
                   uint16_t* byteCountOut, AnswerReceived* receivedOut = nullptr);

} // namespace tarvolin
