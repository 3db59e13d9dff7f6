// Modbus RTU framing on the serial line, and the transport switch to Modbus TCP.
#pragma once

#include <cstdint>

namespace tarvolin {

// Line speed chosen at Open; the base of the RTU timing.
extern uint32_t baudRate;
// 0: transactions go to the serial port; non-zero: to the TCP connection.
extern int tcpMode;

// expectedLength value that asks for a variable-length response (byte count + 5).
constexpr int variableLength = 255;

void waitLineQuiet();
void sendFrame(const uint8_t* frame, int length);
int receiveResponse(uint8_t* buffer, int expectedLength, uint8_t address, uint8_t functionCode,
                    uint16_t* byteCountOut);

} // namespace tarvolin
