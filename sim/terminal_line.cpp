/*
 * Fills the caller's line only after both the flags and the speed have been read, so a failure
 * leaves it unchanged.
 */
#include "sim/terminal_line.h"

#include "comm/line_speed.h"

#include <termios.h>

namespace tarvolin::sim {

bool readTerminalLine(int masterFd, TerminalLine& line) {
    termios tio{};
    uint32_t baud = 0;
    if (tcgetattr(masterFd, &tio) != 0 || !readLineSpeed(masterFd, baud)) return false;
    line.cflag = static_cast<uint32_t>(tio.c_cflag);
    line.baud = baud;
    return true;
}

} // namespace tarvolin::sim
