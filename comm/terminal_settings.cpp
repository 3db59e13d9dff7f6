/*
 * Applies settings at once; on EINVAL from a pseudo-terminal it reads back what took hold and
 * judges by that.
 */
#include "terminal_settings.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tarvolin {

namespace {

// A pseudo-terminal's terminal side (major numbers 136 to 143).
bool isPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

} // namespace

bool setTerminalSettings(int fd, const termios& asked) {
    if (tcsetattr(fd, TCSANOW, &asked) == 0) return true;
    // errno is tested first, since the fstat() behind isPseudoTerminal may overwrite it.
    if (errno != EINVAL || !isPseudoTerminal(fd)) return false;
    termios set{};
    if (tcgetattr(fd, &set) != 0) return false;
    // Set on both sides, PARENB drops out of the comparison; a differing CS8 or CSTOPB still
    // counts.
    const tcflag_t ignored = PARENB;
    if ((set.c_cflag | ignored) != (asked.c_cflag | ignored) || set.c_iflag != asked.c_iflag ||
        cfgetospeed(&set) != cfgetospeed(&asked)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

} // namespace tarvolin
