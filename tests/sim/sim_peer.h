// Test-side peers of the running simulator: a raw TCP client, the terminal side of its
// pseudo-terminal, and a trace recorder to wait on.
#pragma once

#include "comm/line_settings.h"
#include "comm/line_speed.h"
#include "sim/framing.h"
#include "sim/simulator.h"
#include "sim/wire.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvolin::sim::test {

constexpr int kWaitMs = 3000; // bound of every wait for an event

inline int connectTcp(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const Bytes& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Reads until `done` says the bytes are complete, the peer closes, or the wait runs out.
template <class Done> Bytes readUntil(int fd, Done done, bool* closed = nullptr) {
    Bytes in;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done(in)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        uint8_t buf[512];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        in.insert(in.end(), buf, buf + n);
    }
    return in;
}

// One whole MBAP answer (or what came before the wait ran out).
inline Bytes readMbap(int fd, bool* closed = nullptr) {
    return readUntil(
        fd, [](const Bytes& in) { return checkMbap(in).status == MbapStatus::Complete; }, closed);
}

// One RTU answer to a request with this function code: exception or the sized answer.
inline Bytes readRtu(int fd) {
    return readUntil(fd, [](const Bytes& in) {
        if (in.size() < 3) return false;
        if (in[1] & 0x80) return in.size() >= 5;
        const std::size_t len = in[1] == 16 ? 8u : in[2] + 5u;
        return in.size() >= len;
    });
}

// Sets the terminal's line as the program does (comm/line_settings.h): a standard rate by its
// constant, any other by number. A pseudo-terminal drops PARENB, and glibc may then report
// EINVAL though everything else was set: what counts is that the speed reads back as asked.
inline bool setTerminalLine(int fd, uint32_t baud, uint8_t parityIndex) {
    termios t{};
    if (tcgetattr(fd, &t) != 0 || !applyLineSettings(t, baud, parityIndex)) return false;
    tcsetattr(fd, TCSANOW, &t);
    if (speedPath(baud) != SpeedPath::standard && !setLineSpeedByNumber(fd, baud)) return false;
    uint32_t set = 0;
    return readLineSpeed(fd, set) && set == baud;
}

// The terminal side, raw, at 19200 baud 8N1 like the simulator's program by default.
inline int openTerminal(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) setTerminalLine(fd, 19200, 0);
    return fd;
}

// Records trace lines so that a test can wait for one to appear.
// A program started with its arguments, its standard output on a pipe the test reads.
struct StartedProgram {
    pid_t pid = -1;
    int out = -1; // the read end of the program's standard output
};
inline StartedProgram startProgram(const std::string& program, std::vector<std::string> args) {
    StartedProgram started;
    int out[2];
    if (pipe(out) != 0) return started;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started.pid = fork();
    if (started.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    started.out = out[0];
    return started;
}

// The path of a link to the program's terminal in a fresh folder of its own ("" on failure).
inline std::string freshLinkPath() {
    char dir[] = "/tmp/tarvolin-sim-XXXXXX";
    return mkdtemp(dir) ? std::string(dir) + "/tty" : std::string();
}

class TraceRecorder {
public:
    void attach(Simulator& sim) {
        sim.setTrace([this](std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(line);
            changed_.notify_all();
        });
    }
    // True once a line containing `text` has been traced.
    bool waitFor(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
            for (const std::string& l : lines_)
                if (l.find(text) != std::string::npos) return true;
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A simulator on a free port and a new pseudo-terminal.
inline SimulatorOptions testOptions() {
    SimulatorOptions o;
    o.tcpPort = 0;
    o.pty = true;
    return o;
}

} // namespace tarvolin::sim::test
