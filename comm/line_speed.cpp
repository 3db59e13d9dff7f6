// No <termios.h> here: it and <asm/termbits.h> both define struct termios and the flag names,
// differently.
#include "line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h> // ioctl() and TCGETS2/TCSETS2; it brings no struct termios of glibc's

namespace tarvolin {

uint32_t byNumberSpeedFlags(uint32_t cflag) {
    return (cflag & ~static_cast<uint32_t>(CBAUD | CIBAUD)) | BOTHER;
}

bool setLineSpeedByNumber(int fd, uint32_t baud) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    tio.c_cflag = byNumberSpeedFlags(tio.c_cflag);
    tio.c_ospeed = baud;
    tio.c_ispeed = baud;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool readLineSpeed(int fd, uint32_t& baud) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    // The kernel keeps c_ospeed as a number for every speed, a standard constant's included.
    baud = tio.c_ospeed;
    return true;
}

} // namespace tarvolin
