#include "serial_port.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "bounded_write.h"
#include "cancel.h"
#include "clock.h"
#include "line_settings.h"
#include "line_speed.h"
#include "terminal_settings.h"

namespace tarvolin {

namespace {

constexpr const char* programName = "Tarvolin";

std::atomic<std::FILE*> messageStream{stdout};

// The serial layer's own lines, as they always went to standard output.
template <class... Args> void say(const char* format, Args... args) {
    std::FILE* stream = messageStream.load();
    if (stream == nullptr) return;
    std::fprintf(stream, format, args...);
    std::fflush(stream);
}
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
    if (!setTerminalSettings(fd, tio)) return false;
    if (path == SpeedPath::byNumber && !setLineSpeedByNumber(fd, baud)) return failSpeed(baud, 0);
    // A driver that cannot run at the rate asked for may still take the call and set the
    // nearest it can, or fall back to a rate of its own: what it set is what counts.
    uint32_t set = 0;
    if (readLineSpeed(fd, set) && !speedCloseEnough(baud, set)) {
        errno = 0;
        return failSpeed(baud, set);
    }
    characterBits_ = tarvolin::characterBits(parityIndex);
    return true;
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

void setSerialMessageStream(std::FILE* stream) {
    messageStream.store(stream);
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
            ::close(fd);
            fd = -1;
            errno = err;
        }
    }
    if (fd < 0) {
        // The caller reads errno to tell the user why; printing may overwrite it.
        const int err = errno;
        say("%s Unable to open %s Error: %x", programName, path, static_cast<unsigned>(err));
        errno = err;
        return 0;
    }
    comHandle_ = fd;
    input_.clear();
    say("%s %s opened", programName, path);

    if (!configureLine(fd, baud, parityIndex)) {
        const int err = errno;
        say("%s Unable to configure the serial port", programName);
        errno = err;
        return 0;
    }
    if (!setImmediateReads(fd)) {
        say("%s Unable to set the time-out parameters", programName);
        return 0;
    }
    raiseModemLine(fd, TIOCM_DTR);
    raiseModemLine(fd, TIOCM_RTS);
    return 1;
}

ssize_t SerialPort::readInput(uint8_t* area, size_t size) {
    const ssize_t n = ::read(comHandle_, area, size);
    if (n < 0) noteFailure(errno);
    return n;
}

int SerialPort::serialClose() {
    if (comHandle_ == invalidComHandle) return 0;
    int fd = comHandle_;
    // Linux releases the descriptor even when close() reports an error, so the handle is
    // given up either way: keeping it could later close a descriptor reused for something else.
    comHandle_ = invalidComHandle;
    input_.clear();
    characterBits_ = tarvolin::characterBits(0);
    // Another open of the device (the next Open, or whoever else keeps it open) may follow.
    (void)ioctl(fd, TIOCNXCL);
    if (::close(fd) != 0) {
        say("Close Com Error: %x", static_cast<unsigned>(errno));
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
        input_.filled(static_cast<size_t>(n));
    }
    return input_.take(byte);
}

uint8_t SerialPort::serialReadByte() {
    uint8_t byte = 0;
    return serialTryReadByte(byte) ? byte : 0;
}

bool SerialPort::serialWaitReadable(uint32_t timeoutUs) {
    if (input_.size() > 0) return true;
    const StreamRead got = read(input_.bytes, sizeof input_.bytes, tickUs() + timeoutUs);
    if (got.outcome != StreamRead::Outcome::bytes) return false;
    input_.filled(got.count);
    return true;
}

StreamRead SerialPort::read(uint8_t* area, size_t size, uint64_t deadlineUs) {
    using Outcome = StreamRead::Outcome;
    if (input_.size() > 0) return {Outcome::bytes, input_.takeInto(area, size)};
    const auto letTimePass = [&] {
        return StreamRead{pauseUntil(deadlineUs, canceller_) ? Outcome::deadline
                                                             : Outcome::cancelled,
                          0};
    };
    if (comHandle_ == invalidComHandle || size == 0) return letTimePass();
    if (tickUs() >= deadlineUs) {
        const ssize_t n = readInput(area, size);
        return n > 0 ? StreamRead{Outcome::bytes, static_cast<size_t>(n)} : StreamRead{};
    }
    for (;;) {
        short revents = 0;
        const WaitResult waited = waitUntil(comHandle_, POLLIN, deadlineUs, canceller_, &revents);
        if (waited == WaitResult::Cancelled) return {Outcome::cancelled, 0};
        if (waited == WaitResult::TimedOut) return {Outcome::deadline, 0};
        if (waited == WaitResult::Ready) {
            if (revents & POLLNVAL) {
                gone_ = true;
            } else {
                // A read also tells whether a hang-up is the device going away.
                const ssize_t n = readInput(area, size);
                if (n > 0) return {Outcome::bytes, static_cast<size_t>(n)};
                const bool notYet =
                    n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
                if (notYet && !(revents & (POLLHUP | POLLERR))) continue;
            }
        }
        // A hung-up line reports itself at once on every poll; let the time pass instead of
        // spinning until the deadline.
        return letTimePass();
    }
}

void SerialPort::noteFailure(int error) {
    if (error == EIO || error == ENXIO || error == ENODEV) gone_ = true;
}

int SerialPort::serialWrite(const uint8_t* bytes, int count) {
    if (comHandle_ == invalidComHandle || bytes == nullptr || count <= 0) return 0;
    int error = 0;
    const int written =
        writeWithin(comHandle_, bytes, count, writeTimeoutMs, canceller_, false, &error);
    if (error != 0) noteFailure(error);
    return written;
}

} // namespace tarvolin
