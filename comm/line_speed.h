// Line speeds by number, for the rates Linux's standard list has no constant for (14400,
// 56000, 128000, 250000 … are common on field devices): the kernel's termios2 with BOTHER.
// <asm/termbits.h>, which declares termios2, cannot share a translation unit with <termios.h>,
// so this header names no termios type and line_speed.cpp does without <termios.h>.
#pragma once

#include <cstdint>

namespace tarvolin {

// The c_cflag of a line whose speed is given by number: the speed bits (CBAUD) say BOTHER, the
// input speed bits (CIBAUD) are cleared so that input runs at the output speed; all other bits
// as they stand.
uint32_t byNumberSpeedFlags(uint32_t cflag);

// Sets the speed of the terminal fd to baud in both directions, by number, every other setting
// as it stands. False, with errno, when the system refuses it.
bool setLineSpeedByNumber(int fd, uint32_t baud);

// The output speed the terminal fd runs at, in baud, as its driver set it (a driver that cannot
// run at the rate asked for puts in the one it chose). False, with errno, when it cannot be read.
bool readLineSpeed(int fd, uint32_t& baud);

} // namespace tarvolin
