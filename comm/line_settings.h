// The termios settings of the Modbus RTU line, as a pure function over the structure so that
// every parity choice can be checked without a port (a pseudo-terminal ignores parity bits).
#pragma once

#include <cstdint>
#include <termios.h>

namespace tarvolin {

// The termios speed constant for a baud rate, or 0 when the line cannot run at it.
speed_t speedConstant(uint32_t baud);

// Raw 8-bit line, receiver on, modem status ignored, no flow control, reads that return at
// once; parity and stop bits by the index of the parity box ("None", "Odd", "Even", "2Stop").
// False, and tio unchanged, for an index above 3 or a baud rate the line cannot run at.
bool applyLineSettings(termios& tio, uint32_t baud, uint8_t parityIndex);

} // namespace tarvolin
