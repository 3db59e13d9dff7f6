#include "line_listener.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "comm/clock.h"
#include "comm/line_settings.h"
#include "comm/line_speed.h"
#include "comm/terminal_settings.h"
#include "monitor/listened_event.h"

namespace tarvolin {

namespace {

// A read takes what a USB adapter hands over at once, and then some.
constexpr size_t kReadArea = 512;
// A wait with nothing to decide still ends now and then; the canceller ends it at once anyway.
constexpr uint64_t kLongestWaitUs = 3600ull * 1000000;

ListenStart failed(ListenOpen outcome, int fd) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return {outcome, error};
}

// Read only, so nothing can reach the line through this descriptor. The line settings come
// straight after the open: a line discipline left echoing by a program before would otherwise
// answer the master's bytes. RTS goes down because some RS-485 adapters switch their driver on
// with it, which would hold the bus against the master. The port is locked as the program's own
// Open locks it, so that the two never share a port.
ListenStart openListenPort(const ListenSettings& settings, int& fdOut) {
    const int fd = ::open(settings.portPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(ListenOpen::cannotOpen, fd);
    termios tio{};
    if (!isatty(fd) || tcgetattr(fd, &tio) != 0) return failed(ListenOpen::cannotConfigure, fd);
    if (!applyLineSettings(tio, settings.baud, settings.parityIndex)) {
        errno = EINVAL;
        return failed(ListenOpen::cannotConfigure, fd);
    }
    if (!setTerminalSettings(fd, tio)) return failed(ListenOpen::cannotConfigure, fd);
    if (speedPath(settings.baud) == SpeedPath::byNumber && !setLineSpeedByNumber(fd, settings.baud))
        return failed(ListenOpen::cannotConfigure, fd);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return failed(ListenOpen::cannotOpen, fd);
    (void)ioctl(fd, TIOCEXCL);
    const int rts = TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &rts); // a pseudo-terminal refuses it
    // Bytes from before the start have no time of their own.
    (void)tcflush(fd, TCIFLUSH);
    fdOut = fd;
    return {};
}

uint64_t wallClockUs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace

LineListener::~LineListener() {
    stop();
}

ListenStart LineListener::start(const ListenSettings& settings) {
    std::lock_guard lock(threadMutex_);
    if (running_.load(std::memory_order_acquire)) return {ListenOpen::alreadyListening, 0};
    // A listening that ended by itself (the port went away) leaves its thread to join.
    if (thread_.joinable()) thread_.join();
    int fd = -1;
    const ListenStart opened = openListenPort(settings, fd);
    if (opened.outcome != ListenOpen::opened) return opened;
    canceller_.reset();
    lost_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    const SplitterSettings splitter{settings.baud, settings.parityIndex, settings.toleranceUs,
                                    settings.answerTimeoutUs};
    thread_ = std::thread(&LineListener::run, this, fd, splitter);
    return opened;
}

void LineListener::stop() {
    canceller_.cancel();
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void LineListener::run(int fd, SplitterSettings settings) {
    RtuSplitter splitter(settings);
    lastRequest_.clear();
    lastRequestSeq_ = UINT64_MAX;
    uint8_t area[kReadArea];
    while (!canceller_.cancelled()) {
        const uint64_t deadlineUs = std::min(splitter.wakeAtUs(), tickUs() + kLongestWaitUs);
        short revents = 0;
        const WaitResult waited = waitUntil(fd, POLLIN, deadlineUs, &canceller_, &revents);
        if (waited == WaitResult::Cancelled || waited == WaitResult::Failed) break;
        if (waited == WaitResult::TimedOut) {
            splitter.advance(tickUs());
        } else {
            const ssize_t n = (revents & POLLNVAL) ? -1 : ::read(fd, area, sizeof area);
            const int error = (revents & POLLNVAL) ? EBADF : errno;
            if (n > 0) {
                bytesHeard_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
                splitter.feed(tickUs(), std::span<const uint8_t>(area, static_cast<size_t>(n)));
            } else if (n == 0 || (error != EAGAIN && error != EINTR) ||
                       (revents & (POLLHUP | POLLERR))) {
                // A hang-up, or a device that is gone (EIO, ENXIO, ENODEV): nothing more comes.
                lost_.store(true, std::memory_order_release);
                break;
            }
        }
        deliver(splitter.take());
    }
    (void)ioctl(fd, TIOCNXCL);
    ::close(fd);
    running_.store(false, std::memory_order_release);
}

void LineListener::deliver(std::vector<SplitFrame> frames) {
    if (frames.empty()) return;
    // The frames' times are the steady clock's; the store wants the system clock's.
    const uint64_t wallNowUs = wallClockUs();
    const uint64_t tickNowUs = tickUs();
    for (const SplitFrame& frame : frames) {
        if (canceller_.cancelled()) return;
        if (frame.kind == SplitKind::request) {
            lastRequest_ = frame.bytes;
            lastRequestSeq_ = frame.seq;
        }
        const bool paired = frame.kind != SplitKind::request && frame.pairedSeq >= 0 &&
                            static_cast<uint64_t>(frame.pairedSeq) == lastRequestSeq_;
        const uint64_t agoUs = tickNowUs > frame.endUs ? tickNowUs - frame.endUs : 0;
        const TrafficEvent event = listenedEvent(
            frame, paired ? std::span<const uint8_t>(lastRequest_) : std::span<const uint8_t>(),
            wallNowUs - agoUs);
        sink_.record(event);
    }
}

} // namespace tarvolin
