// Whether the program on the pseudo-terminal has set the line as the simulated device runs it,
// and what its UART would make of the device's answer when not.
//
// A pseudo-terminal carries bytes whatever its settings, so the simulator reads what the
// program on the terminal side set (tcgetattr and the kernel's termios2 on the master side
// give the terminal side's settings) and compares them with its own. On a real line, a device
// at another speed or character frame reaches the master's UART as bytes that mean nothing:
// a burst of them takes the place of the answer, sized by what the UART would have sampled.
#pragma once

#include "sim/wire.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin::sim {

// Speed and character frame, the frame by the index of the program's parity box:
// 0 none (8N1), 1 odd (8O1), 2 even (8E1), 3 two stop bits (8N2).
struct LineSettings {
    uint32_t baud = 19200;
    uint8_t parityIndex = 0;
};

// What the terminal side has set: its c_cflag and its output speed in baud.
struct TerminalLine {
    uint32_t cflag = 0;
    uint32_t baud = 0;
};

// The parity indexes a terminal's c_cflag can stand for, one bit each (1 << index); 0 for a
// frame no Modbus line has (other than 8 data bits, or parity with two stop bits). A
// pseudo-terminal clears PARENB whatever the program asked for and keeps PARODD and CSTOPB:
// there odd parity shows as PARODD alone, and even parity cannot be told from none, so a
// c_cflag with neither stands for both.
uint8_t parityIndexesOf(uint32_t cflag);

// "none", "odd", "even", "2stop" and back; nothing for another word or index.
std::optional<uint8_t> parityIndexNamed(std::string_view name);
std::string_view parityName(uint8_t parityIndex);
// "19200 baud 8N1" for traces; "19200 baud 8N1 or 8E1" for a terminal.
std::string lineText(const LineSettings& line);
std::string lineText(const TerminalLine& line);

enum class LineMatch {
    same,       // the device's answer reaches the master as it was sent
    otherSpeed, // the master's speed is not within 2 % of the device's
    otherFrame, // same speed, another character frame (as far as the terminal tells)
};

LineMatch lineMatches(const TerminalLine& master, const LineSettings& device);

// How many bytes the master's UART makes of an answer of `answerLength` bytes sent at
// `deviceBaud`: answerLength * masterBaud / deviceBaud rounded, at least 1 (a far slower master
// still sees the line move), and at most one byte per falling edge the device's characters can
// have (half their bits), since only a falling edge starts a character at the master.
std::size_t garbageLength(std::size_t answerLength, uint32_t masterBaud,
                          const LineSettings& device);

// `length` pseudo-random bytes from `seed`, the same for the same seed, of which no beginning
// of 4 bytes or more is a frame with a valid CRC.
Bytes lineGarbage(std::size_t length, uint32_t seed);

} // namespace tarvolin::sim
