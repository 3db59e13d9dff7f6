// The serial port as a plain byte pipe for Modbus RTU (POSIX termios).
// Reads return at once with what has arrived; a write waits at most 1000 ms for the line.
#pragma once

#include <cstdint>
#include <string>

namespace tarvolin {

constexpr int invalidComHandle = -1;

// File descriptor of the open port; invalidComHandle means closed.
extern int comHandle;

// "COM5" -> "/dev/ttyS4", "/dev/ttyUSB0" as it stands, "ttyUSB0" -> "/dev/ttyUSB0".
std::string portPathFromName(const std::string& name);

// 1 = open (also when it already was), 0 = failed. parityIndex: 0 none, 1 odd, 2 even,
// 3 none with two stop bits; anything else fails at the configuration step.
int serialOpen(const char* path, uint32_t baud, uint8_t parityIndex);
int serialClose();
unsigned serialAvailable();
uint8_t serialReadByte();
int serialWrite(const uint8_t* bytes, int count);

} // namespace tarvolin
