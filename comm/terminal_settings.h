// Putting termios settings on a terminal: a serial port, or a pseudo-terminal standing in for one
// in tests and in the simulator.
#pragma once

#include <termios.h>

namespace tarvolin {

// tcsetattr(TCSANOW). A pseudo-terminal carries no parity bit: its driver drops PARENB from
// what it is given, and the C library, finding the flag gone, reports the setting as refused
// (EINVAL) when nothing else changed. There the setting counts once all but the parity flag
// holds. False, with errno, otherwise.
bool setTerminalSettings(int fd, const termios& asked);

} // namespace tarvolin
