#include "pty_pair.h"

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace tarvolin::test {

namespace {

void makeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return;
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
}

} // namespace

PtyPair::PtyPair() {
    char name[PATH_MAX] = {};
    if (openpty(&master_, &device_, name, nullptr, nullptr) != 0) {
        master_ = device_ = -1;
        return;
    }
    devicePath_ = name;
    makeRaw(master_);
    makeRaw(device_);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(device_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    if (master_ >= 0) close(master_);
    if (device_ >= 0) close(device_);
}

void PtyPair::unplug() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

int PtyPair::unreadByDevice() const {
    int waiting = 0;
    if (ioctl(device_, FIONREAD, &waiting) != 0) return -1;
    return waiting;
}

bool PtyPair::waitUntilDeviceRead(int timeoutMs) const {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto deadline = start + milliseconds(timeoutMs);
    // A pty hands written bytes to the other side a moment after the write, so first give
    // them up to 20 ms to show up there (unless they were read at once), then wait until
    // they are gone. The kernel offers no event for "the other side has read": look every
    // 50 us.
    const auto arrival = start + milliseconds(20);
    while (unreadByDevice() == 0 && steady_clock::now() < arrival)
        std::this_thread::sleep_for(microseconds(50));
    while (unreadByDevice() > 0) {
        if (steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(microseconds(50));
    }
    return true;
}

} // namespace tarvolin::test
