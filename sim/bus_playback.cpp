#include "sim/bus_playback.h"

#include "sim/bus_conversation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarvolin::sim {
namespace {

// Until a program opens the terminal side the master side reports a hang-up; look again this
// often.
constexpr int kListenerPollMs = 20;
// Longest wait for room in the terminal's buffer before looking at the stop request again.
constexpr int kRoomPollMs = 100;
// At the end of a run, how long the listener is given to read what is still waiting for it,
// and how often that is looked at.
constexpr int kDrainMs = 1000;
constexpr int kDrainPollMs = 2;

int64_t steadyNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

BusConversationOptions conversationOptions(const BusPlaybackOptions& o,
                                           const std::vector<uint8_t>& slaves,
                                           const Stretch& stretch) {
    BusConversationOptions c;
    c.baud = o.line.baud;
    c.parityIndex = o.line.parityIndex;
    c.slaves = slaves;
    c.seconds = stretch.seconds;
    c.seed = stretch.seed;
    c.latencyMinMs = o.latencyMinMs;
    c.latencyMaxMs = o.latencyMaxMs;
    c.garbageEvery = o.garbageEvery;
    c.badCrcEvery = o.badCrcEvery;
    return c;
}

} // namespace

std::optional<Stretch> playbackStretch(const BusPlaybackOptions& options, std::size_t index) {
    const double startS = static_cast<double>(index) * kStretchSeconds;
    const bool endless = options.seconds <= 0;
    if (!endless && startS >= options.seconds) return std::nullopt;
    Stretch s;
    s.startUs = static_cast<uint64_t>(index) * static_cast<uint64_t>(kStretchSeconds * 1e6);
    s.seconds = endless ? kStretchSeconds : std::min(kStretchSeconds, options.seconds - startS);
    s.seed = options.seed + static_cast<uint32_t>(index);
    return s;
}

BusPlayback::BusPlayback(BusPlaybackOptions options, std::vector<uint8_t> slaves)
    : options_(std::move(options)), slaves_(std::move(slaves)) {}

BusPlayback::~BusPlayback() {
    stop();
}

bool BusPlayback::start(int fd, std::function<void()> finished) {
    if (thread_.joinable()) return true;
    stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd_ < 0) return false;
    finished_ = std::move(finished);
    thread_ = std::thread([this, fd] { run(fd); });
    return true;
}

void BusPlayback::stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0) close(stopFd_);
    stopFd_ = -1;
}

void BusPlayback::run(int fd) {
    if (!waitForListener(fd)) return;
    const int64_t startNs = steadyNs();
    for (std::size_t index = 0;; ++index) {
        const std::optional<Stretch> stretch = playbackStretch(options_, index);
        if (!stretch) break;
        const BusConversation conversation =
            makeBusConversation(conversationOptions(options_, slaves_, *stretch));
        for (const TimedChunk& chunk : conversation.chunks) {
            const uint64_t dueUs = stretch->startUs + chunk.atUs;
            if (!waitUntil(startNs + static_cast<int64_t>(dueUs) * 1000)) return;
            if (!writeChunk(fd, chunk.bytes)) return;
        }
    }
    if (!waitForDrain(fd)) return;
    if (finished_) finished_();
}

// What the listener has not read yet is lost when the master side closes; a run that ends
// the program first lets the listener take it. Only the terminal side can tell how much is
// waiting there, so it is opened once more for a look.
bool BusPlayback::waitForDrain(int fd) {
    char path[128];
    if (ptsname_r(fd, path, sizeof path) != 0) return true;
    const int term = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (term < 0) return true;
    bool stopped = false;
    for (int waited = 0; waited < kDrainMs; waited += kDrainPollMs) {
        int waiting = 0;
        if (ioctl(term, FIONREAD, &waiting) != 0 || waiting == 0) break;
        pollfd p{stopFd_, POLLIN, 0};
        if (poll(&p, 1, kDrainPollMs) > 0) {
            stopped = true;
            break;
        }
    }
    close(term);
    return !stopped;
}

bool BusPlayback::waitUntil(int64_t dueNs) {
    for (;;) {
        // The stop request is looked at even when the chunk is due already.
        const int64_t left = std::max<int64_t>(0, dueNs - steadyNs());
        timespec t{};
        t.tv_sec = static_cast<time_t>(left / 1'000'000'000);
        t.tv_nsec = static_cast<long>(left % 1'000'000'000);
        pollfd p{stopFd_, POLLIN, 0};
        const int n = ppoll(&p, 1, &t, nullptr);
        if (n > 0 || (n < 0 && errno != EINTR)) return false;
        if (left == 0 || steadyNs() >= dueNs) return true;
    }
}

bool BusPlayback::writeChunk(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            bytesWritten_ += static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true; // nobody listens
        pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd, POLLOUT, 0}};
        if (poll(p, 2, kRoomPollMs) < 0 && errno != EINTR) return false;
        if (p[0].revents & POLLIN) return false;
        // The listener has gone: what it did not take goes nowhere, as on a line.
        if (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    }
    return true;
}

bool BusPlayback::waitForListener(int fd) {
    for (;;) {
        pollfd line{fd, POLLOUT, 0};
        if (poll(&line, 1, 0) >= 0 && !(line.revents & (POLLHUP | POLLERR | POLLNVAL))) return true;
        pollfd p{stopFd_, POLLIN, 0};
        if (poll(&p, 1, kListenerPollMs) > 0) return false;
    }
}

} // namespace tarvolin::sim
