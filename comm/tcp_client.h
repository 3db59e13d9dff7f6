// Modbus TCP client: the same frames behind an MBAP header instead of a CRC.
#pragma once

#include <cstdint>

namespace tarvolin {

// MBAP transaction identifier of the last request sent: 0 at start, never reset, wraps.
extern uint16_t transactionId;

// "a.b.c.d" (port 502) or "a.b.c.d:port". 1 = connected, 0 = failed.
int tcpConnect(const char* address);
int tcpClose();
int tcpSend(const uint8_t* frame, unsigned length);
int tcpReceive(uint8_t* buffer, int expectedLength, uint8_t address, uint8_t functionCode,
               uint16_t* byteCountOut);

} // namespace tarvolin
