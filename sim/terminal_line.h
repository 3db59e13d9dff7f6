// Reading the line settings the program on the terminal side of the simulator's
// pseudo-terminal has set, through the master side.
#pragma once

#include "sim/line_match.h"

namespace tarvolin::sim {

// On Linux tcgetattr and the termios2 ioctl on a pseudo-terminal's master side give the
// settings of its terminal side. The speed comes from termios2, so that a rate outside the
// standard list (BOTHER) reads as its number. False when they cannot be read.
bool readTerminalLine(int masterFd, TerminalLine& line);

} // namespace tarvolin::sim
