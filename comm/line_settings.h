// The termios settings of the Modbus RTU line, as a pure function over the structure so that
// every parity choice can be checked without a port (a pseudo-terminal ignores parity bits),
// and the line's timing that follows from its speed and character frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <termios.h>

namespace tarvolin {

// The items of the parity box by index, as the window shows them, and the word a file, a
// command line or a trace writes for each.
inline constexpr const char* kParityBoxItems[] = {"None", "Odd", "Even", "2Stop"};
inline constexpr const char* kParityWords[] = {"none", "odd", "even", "2stop"};
inline constexpr uint8_t kParityBoxSize = 4;

// The termios speed constant for a baud rate, or 0 when Linux's standard list has none.
speed_t speedConstant(uint32_t baud);

// How a baud rate is put on the line: a rate of Linux's standard list by its constant
// (cfsetspeed), any other by number through the kernel's termios2 with BOTHER (line_speed.h);
// 0, and the values above 2^31 - 1 that a negative number typed into the baud box turns into,
// are no line speed at all.
enum class SpeedPath { standard, byNumber, none };
SpeedPath speedPath(uint32_t baud);

// Whether the speed a driver set is near enough the one asked for: within 2 %. A UART samples
// each bit in its middle, so the two ends of a line may differ by some 4 to 5 % over the ten or
// eleven bits of a character; 2 % leaves the other end its own share of that.
bool speedCloseEnough(uint32_t asked, uint32_t set);

// Raw 8-bit line, receiver on, modem status ignored, no flow control, reads that return at
// once; parity and stop bits by the index of the parity box ("None", "Odd", "Even", "2Stop").
// A standard rate is set here; for a rate by number the speed is left as it stands, for the
// caller to set through termios2 once the rest is in place. False, and tio unchanged, for an
// index above 3 or a rate that is no line speed.
bool applyLineSettings(termios& tio, uint32_t baud, uint8_t parityIndex);

// Bits one character takes on the line with the parity box at parityIndex: a start bit, 8 data
// bits, the parity bit ("Odd", "Even") or the second stop bit ("2Stop"), and a stop bit. So 10
// with "None" and 11 with the other three (the 11 bits of the Modbus serial-line guide); 10 for
// an index outside the box, where the line is never set up.
uint32_t characterBits(uint8_t parityIndex);

// Time on the wire of a frame of `bytes` characters sent back to back, in microseconds rounded
// up: bytes * bitsPerCharacter / baud seconds. 0 for a baud rate of 0.
// Worked example: 4800 baud with "Even" parity, 11 bits a character -> 2.292 ms a character;
// a 140-byte Write File Record then takes 140 * 11 / 4800 s = 320.834 ms to leave, with "None"
// (10 bits) 291.667 ms.
uint64_t wireTimeUs(uint32_t baud, uint32_t bitsPerCharacter, size_t bytes);

} // namespace tarvolin
