/*
 * Runs two Modbus devices, one on loopback TCP and one on a pseudo-terminal, that read and count
 * requests without ever replying. For both, start() opens the descriptors and then launches a
 * thread whose run() sleeps in poll without a time-out. Only the request counter changes once the
 * thread runs, and it is atomic, so callers may read it at any time. The destructor ends the loop
 * through an eventfd.
 */
#include "bench/silent_device.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_stats.h"

namespace tarvolin::bench {

namespace {

// Nothing reads the eventfd, so it stays readable and a wake sent before the thread reaches poll
// is not lost. After a failed start() there is no thread to join.
void stopThread(int wake, std::thread& thread) {
    if (wake >= 0) {
        const uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }
    if (thread.joinable()) thread.join();
}

} // namespace

// ---- TCP ------------------------------------------------------------------------------------

SilentTcpDevice::~SilentTcpDevice() {
    stopThread(wake_, thread_);
    // Closed only after the join, since the thread still polls these descriptors until then.
    if (listener_ >= 0) close(listener_);
    if (wake_ >= 0) close(wake_);
}

bool SilentTcpDevice::start() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (listener_ < 0 || wake_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    // The port in addr is still zero, so the kernel picks a free one and getsockname reads it
    // back. On failure the descriptors are left to the destructor.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
        return false;
    address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    thread_ = std::thread([this] { run(); });
    return true;
}

void SilentTcpDevice::run() {
    struct Client {
        int fd;
        std::vector<uint8_t> bytes;
    };
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) clients.push_back({fd, {}});
        }
        // A client accepted in this round has no entry in fds yet and waits for the next poll.
        // Closed ones are only marked -1 here, because erasing at once would break the i - 2
        // pairing.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Client& c = clients[i - 2];
            uint8_t area[512];
            const ssize_t n = recv(c.fd, area, sizeof area, MSG_DONTWAIT);
            if (n <= 0) {
                close(c.fd);
                c.fd = -1;
                continue;
            }
            c.bytes.insert(c.bytes.end(), area, area + n);
            // An MBAP header's length field counts the bytes after it.
            while (c.bytes.size() >= 6) {
                // With length bytes 00 06 a frame is 12 bytes: 30 buffered bytes count as two
                // requests and 6 stay for the next read.
                const size_t frame = 6 + (size_t{c.bytes[4]} << 8 | c.bytes[5]);
                if (c.bytes.size() < frame) break;
                c.bytes.erase(c.bytes.begin(), c.bytes.begin() + static_cast<long>(frame));
                ++requests_;
            }
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
    for (const Client& c : clients) close(c.fd);
}

// ---- RTU ------------------------------------------------------------------------------------

SilentRtuDevice::~SilentRtuDevice() {
    stopThread(wake_, thread_);
    for (int fd : {master_, terminal_, wake_})
        if (fd >= 0) close(fd);
}

bool SilentRtuDevice::start() {
    char name[256] = {};
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0 || openpty(&master_, &terminal_, name, nullptr, nullptr) != 0) return false;
    termios tio{};
    tcgetattr(terminal_, &tio);
    // Without raw mode, output processing could turn a 0x0A byte into 0x0D 0x0A on its way to the
    // master.
    cfmakeraw(&tio);
    tcsetattr(terminal_, TCSANOW, &tio);
    path_ = name;
    thread_ = std::thread([this] { run(); });
    return true;
}

void SilentRtuDevice::run() {
    double lastByteUs = -1e9;
    for (;;) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {master_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) break;
        uint8_t area[512];
        const ssize_t n = read(master_, area, sizeof area);
        if (n <= 0) {
            // Nothing to read after all (the terminal side stays open here: no hang-up).
            sleepUs(1000);
            continue;
        }
        const double now = wallUs();
        // The silence is measured from the latest read: reads at 0, 5 and 30 ms make two requests.
        if (now - lastByteUs >= 20000) ++requests_;
        lastByteUs = now;
    }
}

} // namespace tarvolin::bench
