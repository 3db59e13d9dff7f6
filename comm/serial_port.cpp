#include "serial_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "cancel.h"
#include "clock.h"
#include "line_settings.h"
#include "line_speed.h"

namespace tarvolin {

namespace {

constexpr const char* programName = "Tarvolin";
constexpr uint32_t writeTimeoutMs = 1000;

// Reads return at once with what has arrived: no minimum count, no inter-byte timer.
bool setImmediateReads(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void raiseModemLine(int fd, int line) {
    // A pseudo-terminal refuses this; a real port without the lines does not care.
    (void)ioctl(fd, TIOCMBIS, &line);
}

} // namespace

bool SerialPort::failSpeed(uint32_t asked, uint32_t set) {
    speedFailure_ = {true, asked, set};
    return false;
}

bool SerialPort::configureLine(int fd, uint32_t baud, uint8_t parityIndex) {
    if (!isatty(fd)) return false;
    const SpeedPath path = speedPath(baud);
    if (path == SpeedPath::none) {
        errno = EINVAL;
        return failSpeed(baud, 0);
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    if (!applyLineSettings(tio, baud, parityIndex)) return false;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    if (path == SpeedPath::byNumber && !setLineSpeedByNumber(fd, baud)) return failSpeed(baud, 0);
    // A driver that cannot run at the rate asked for may still take the call and set the
    // nearest it can, or fall back to a rate of its own: what it set is what counts.
    uint32_t set = 0;
    if (readLineSpeed(fd, set) && !speedCloseEnough(baud, set)) {
        errno = 0;
        return failSpeed(baud, set);
    }
    characterBits_ = characterBits(parityIndex);
    return true;
}

void SerialPort::pause(uint32_t timeoutUs) {
    (void)pauseUnlessCancelled(timeoutUs, canceller_);
}

std::string portPathFromName(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (name.size() > 3 && name.compare(0, 3, "COM") == 0 &&
        name.find_first_not_of("0123456789", 3) == std::string::npos && name.size() <= 9) {
        unsigned long n = std::stoul(name.substr(3));
        if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "/dev/" + name;
}

int SerialPort::serialOpen(const char* path, uint32_t baud, uint8_t parityIndex) {
    if (comHandle_ != invalidComHandle) return 1;
    if (path == nullptr) path = "";
    speedFailure_ = {};
    gone_ = false;

    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && isatty(fd)) {
        // The port is ours alone: TIOCEXCL turns away later opens of the device, the lock
        // turns away another program that opened it first and locks it too.
        (void)ioctl(fd, TIOCEXCL);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd);
            fd = -1;
            errno = err;
        }
    }
    if (fd < 0) {
        // The caller reads errno to tell the user why; printing may overwrite it.
        const int err = errno;
        printf("%s Unable to open %s Error: %x", programName, path, static_cast<unsigned>(err));
        fflush(stdout);
        errno = err;
        return 0;
    }
    comHandle_ = fd;
    input_.clear();
    printf("%s %s opened", programName, path);
    fflush(stdout);

    if (!configureLine(fd, baud, parityIndex)) {
        const int err = errno;
        printf("%s Unable to configure the serial port", programName);
        fflush(stdout);
        errno = err;
        return 0;
    }
    if (!setImmediateReads(fd)) {
        printf("%s Unable to set the time-out parameters", programName);
        fflush(stdout);
        return 0;
    }
    raiseModemLine(fd, TIOCM_DTR);
    raiseModemLine(fd, TIOCM_RTS);
    return 1;
}

void SerialPort::serialAdoptSocket(int fd) {
    serialClose();
    comHandle_ = fd;
    socket_ = fd >= 0;
    peerClosed_ = false;
    gone_ = false;
    input_.clear();
}

// One read of what has arrived. On a socket, the end of the stream or a reset is remembered:
// the device server has gone, and no wait would bring more.
ssize_t SerialPort::readInput(uint8_t* area, size_t size) {
    const ssize_t n = read(comHandle_, area, size);
    if (n < 0) noteFailure(errno);
    if (socket_ && (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)))
        peerClosed_ = true;
    return n;
}

int SerialPort::serialClose() {
    if (comHandle_ == invalidComHandle) return 0;
    int fd = comHandle_;
    // Linux releases the descriptor even when close() reports an error, so the handle is
    // given up either way: keeping it could later close a descriptor reused for something else.
    comHandle_ = invalidComHandle;
    input_.clear();
    characterBits_ = characterBits(0);
    const bool wasSocket = socket_;
    socket_ = false;
    peerClosed_ = false;
    // Another open of the device (the next Open, or whoever else keeps it open) may follow.
    if (!wasSocket) (void)ioctl(fd, TIOCNXCL);
    if (close(fd) != 0) {
        printf("Close Com Error: %x", static_cast<unsigned>(errno));
        fflush(stdout);
        return 0;
    }
    return 1;
}

unsigned SerialPort::serialAvailable() {
    if (comHandle_ == invalidComHandle) return 0;
    int waiting = 0;
    if (ioctl(comHandle_, FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    return static_cast<unsigned>(input_.size() + static_cast<size_t>(waiting));
}

bool SerialPort::serialTryReadByte(uint8_t& byte) {
    if (input_.size() == 0) {
        if (comHandle_ == invalidComHandle) return false;
        ssize_t n = readInput(input_.bytes, sizeof input_.bytes);
        if (n <= 0) return false;
        input_.head = 0;
        input_.tail = static_cast<size_t>(n);
    }
    byte = input_.bytes[input_.head++];
    return true;
}

uint8_t SerialPort::serialReadByte() {
    uint8_t byte = 0;
    return serialTryReadByte(byte) ? byte : 0;
}

bool SerialPort::serialWaitReadable(uint32_t timeoutUs) {
    if (input_.size() > 0) return true;
    if (comHandle_ == invalidComHandle) {
        pause(timeoutUs);
        return false;
    }
    short revents = 0;
    const WaitResult waited = waitForEvents(comHandle_, POLLIN, timeoutUs, canceller_, &revents);
    if (waited != WaitResult::Ready) return false;
    if (revents & POLLIN) return true;
    // A read tells whether the hang-up is the device going away.
    if (revents & POLLNVAL) gone_ = true;
    if (revents & (POLLHUP | POLLERR)) {
        const ssize_t n = read(comHandle_, input_.bytes, sizeof input_.bytes);
        if (n > 0) {
            input_.head = 0;
            input_.tail = static_cast<size_t>(n);
            return true;
        }
        if (n < 0) noteFailure(errno);
    }
    // A hung-up line reports itself at once on every poll; let the time pass instead of
    // spinning until the caller's time-out.
    pause(timeoutUs);
    return false;
}

bool SerialPort::serialTakeFetchedByte(uint8_t& byte) {
    if (input_.size() == 0) return false;
    byte = input_.bytes[input_.head++];
    return true;
}

bool SerialPort::serialFetch(uint32_t timeoutUs) {
    if (!serialWaitReadable(timeoutUs)) return false;
    if (input_.size() > 0) return true;
    const ssize_t n = readInput(input_.bytes, sizeof input_.bytes);
    if (n <= 0) return false;
    input_.head = 0;
    input_.tail = static_cast<size_t>(n);
    return true;
}

void SerialPort::noteFailure(int error) {
    if (error == EIO || error == ENXIO || error == ENODEV) gone_ = true;
}

int SerialPort::serialWrite(const uint8_t* bytes, int count) {
    if (comHandle_ == invalidComHandle || bytes == nullptr || count <= 0) return 0;
    const uint32_t start = tickMs();
    int written = 0;
    while (written < count) {
        // A device server that has gone must end in a failed receive, not in SIGPIPE.
        ssize_t n = socket_ ? send(comHandle_, bytes + written,
                                   static_cast<size_t>(count - written), MSG_NOSIGNAL)
                            : write(comHandle_, bytes + written,
                                    static_cast<size_t>(count - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            noteFailure(errno);
            break;
        }
        uint32_t elapsed = tickMs() - start;
        if (elapsed >= writeTimeoutMs) break;
        const WaitResult waited = waitForEvents(
            comHandle_, POLLOUT, uint64_t{writeTimeoutMs - elapsed} * 1000, canceller_);
        if (waited == WaitResult::TimedOut) continue;
        if (waited != WaitResult::Ready) break;
    }
    return written;
}

} // namespace tarvolin
