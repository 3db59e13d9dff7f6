// From a program's start to its first request on the wire: `tarvolin-cli read 0 --tcp` against
// mbpoll reading the same two input registers, started in turns. A listener of this program
// takes the time just before the program is spawned and the time the first bytes of its first
// request arrive on the accepted connection, answers every request as a station would (so
// both end as they do against a station), and checks that the two programs send the very
// same request: function 4 at unit 1, registers 0 and 1 (mbpoll counts its -r from 1).
//
//   cold_start_bench --cli build/app/tarvolin-cli [--mbpoll mbpoll] [--runs 30]
//                    [--server-core 0] [--client-core 1]
//
// The listener runs on the server's core, the programs on the client's (they inherit the
// spawning thread's). Besides the first request, it notes when the connection was accepted:
// mbpoll pauses 20 ms after its connect before it sends, which the time to the connection
// leaves out.
#include "bench/bench_stats.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tarvolin::bench;

namespace {

constexpr Target coldTarget{"<=", 2.0, 2, ""};
constexpr double giveUpUs = 5e6;

struct Options {
    std::string cli;
    std::string mbpoll = "mbpoll";
    int runs = 30;
    int serverCore = 0;
    int clientCore = 1;
};

// What the listener saw of one start.
struct Seen {
    double acceptUs = NAN;
    double firstUs = NAN;
    std::vector<uint8_t> request; // the first request, MBAP header and all
    int requests = 0;
};

bool pinTo(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The answer a station gives: the registers asked for (function 4), or exception 1.
std::vector<uint8_t> answerTo(const uint8_t* frame) {
    const uint8_t function = frame[7];
    std::vector<uint8_t> pdu;
    if (function == 4) {
        const int quantity = std::min((frame[10] << 8) | frame[11], 125);
        pdu = {function, uint8_t(2 * quantity)};
        for (int i = 0; i < quantity; ++i) {
            pdu.push_back(0x12);
            pdu.push_back(uint8_t(0x34 + i));
        }
    } else {
        pdu = {uint8_t(function | 0x80), 1};
    }
    const int length = int(pdu.size()) + 1;
    std::vector<uint8_t> out{frame[0],        frame[1], 0, 0, uint8_t(length >> 8),
                             uint8_t(length), frame[6]};
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

class Listener {
public:
    bool open() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        return true;
    }
    int port() const { return port_; }

    void start(int core) {
        thread_ = std::thread([this, core] {
            pinTo(core);
            serve();
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    // A new start: what the listener sees from now on belongs to it.
    void expect() {
        std::lock_guard lock(mutex_);
        seen_ = {};
    }
    Seen seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    bool connected() const { return conn_.load() >= 0; }

private:
    void serve() {
        std::vector<uint8_t> buffer;
        while (!stop_) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {conn_.load(), POLLIN, 0}};
            if (poll(p, conn_.load() >= 0 ? 2 : 1, 20) <= 0) continue;
            if (p[0].revents & POLLIN) {
                const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                const double at = wallUs();
                if (c < 0) continue;
                const int one = 1;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                if (conn_.load() >= 0) close(conn_.load());
                conn_ = c;
                buffer.clear();
                std::lock_guard lock(mutex_);
                if (std::isnan(seen_.acceptUs)) seen_.acceptUs = at;
                continue;
            }
            if (conn_.load() < 0 || !(p[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            uint8_t bytes[512];
            const ssize_t n = recv(conn_.load(), bytes, sizeof bytes, 0);
            const double at = wallUs();
            if (n <= 0) {
                close(conn_.load());
                conn_ = -1;
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                if (std::isnan(seen_.firstUs)) seen_.firstUs = at;
            }
            buffer.insert(buffer.end(), bytes, bytes + n);
            // Whole MBAP frames: the header's length counts the unit and the PDU.
            while (buffer.size() >= 7) {
                const std::size_t whole = 6 + std::size_t((buffer[4] << 8) | buffer[5]);
                if (whole < 8 || buffer.size() < whole) break;
                {
                    std::lock_guard lock(mutex_);
                    if (seen_.requests++ == 0)
                        seen_.request.assign(buffer.begin(), buffer.begin() + long(whole));
                }
                const std::vector<uint8_t> answer = answerTo(buffer.data());
                (void)send(conn_.load(), answer.data(), answer.size(), MSG_NOSIGNAL);
                buffer.erase(buffer.begin(), buffer.begin() + long(whole));
            }
        }
        if (conn_.load() >= 0) close(conn_.load());
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> conn_{-1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    Seen seen_;
};

struct Start {
    bool ok = false;
    double toAcceptMs = NAN;
    double toRequestMs = NAN;
    double toEndMs = NAN;
    std::vector<uint8_t> request;
};

// Spawns the program, waits for it to end (killing it after 5 s) and for the listener to
// have seen its connection closed.
Start startOnce(Listener& listener, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    listener.expect();
    Start s;
    pid_t pid = 0;
    const double start = wallUs();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return s;
    int status = 0;
    bool killed = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (wallUs() - start > giveUpUs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            killed = true;
            break;
        }
        sleepUs(200);
    }
    const double end = wallUs();
    for (int i = 0; i < 250 && listener.connected(); ++i) sleepUs(2000);
    const Seen seen = listener.seen();
    s.toAcceptMs = (seen.acceptUs - start) / 1000;
    s.toRequestMs = (seen.firstUs - start) / 1000;
    s.toEndMs = (end - start) / 1000;
    s.request = seen.request;
    s.ok = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !std::isnan(seen.firstUs);
    return s;
}

double median(std::vector<double> v) {
    Samples s;
    s.roundTripsUs = std::move(v);
    return s.median();
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes) out += format("%s%02x", out.empty() ? "" : " ", b);
    return out.empty() ? "(none)" : out;
}

// The request less its transaction identifier, which each program numbers on its own.
std::vector<uint8_t> withoutId(const std::vector<uint8_t>& request) {
    return request.size() > 2 ? std::vector<uint8_t>(request.begin() + 2, request.end()) : request;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--cli")
            o.cli = value();
        else if (a == "--mbpoll")
            o.mbpoll = value();
        else if (a == "--runs")
            o.runs = std::stoi(value());
        else if (a == "--server-core")
            o.serverCore = std::stoi(value());
        else if (a == "--client-core")
            o.clientCore = std::stoi(value());
        else
            return false;
    }
    return !o.cli.empty() && o.runs > 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: cold_start_bench --cli PATH [--mbpoll PATH] [--runs N] "
                             "[--server-core N] [--client-core N]\n");
        return 2;
    }
    Listener listener;
    if (!listener.open()) {
        std::fprintf(stderr, "cold_start_bench: cannot listen on 127.0.0.1: %s\n",
                     std::strerror(errno));
        return 1;
    }
    listener.start(o.serverCore);
    if (!pinTo(o.clientCore))
        std::printf("cold start: the programs could not be put on core %d\n", o.clientCore);
    const std::string port = std::to_string(listener.port());
    struct Program {
        const char* name;
        std::vector<std::string> args;
        std::vector<double> accept, request, end;
        std::vector<uint8_t> firstRequest;
        int failed = 0;
    };
    Program programs[2] = {
        {"tarvolin-cli", {o.cli, "read", "0", "--tcp", "127.0.0.1:" + port}, {}, {}, {}, {}},
        {"mbpoll",
         {o.mbpoll, "-m", "tcp", "-p", port, "-a", "1", "-r", "1", "-c", "2", "-t", "3", "-1",
          "127.0.0.1"},
         {},
         {},
         {},
         {}},
    };
    // One start of each first, not counted: the libraries come from the page cache after it.
    for (Program& p : programs) (void)startOnce(listener, p.args);
    for (int run = 0; run < o.runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            Program& p = programs[(run + k) % 2];
            const Start s = startOnce(listener, p.args);
            if (!s.ok) {
                ++p.failed;
                continue;
            }
            p.accept.push_back(s.toAcceptMs * 1000);
            p.request.push_back(s.toRequestMs * 1000);
            p.end.push_back(s.toEndMs * 1000);
            if (p.firstRequest.empty()) p.firstRequest = s.request;
        }
    }
    listener.stop();
    for (const Program& p : programs)
        std::printf("cold start, %s: to the connection %.2f ms, to the first request %.2f ms, to "
                    "its end %.2f ms (medians of %zu starts%s); its request %s\n",
                    p.name, median(p.accept) / 1000, median(p.request) / 1000, median(p.end) / 1000,
                    p.request.size(), p.failed ? format(", %d FAILED", p.failed).c_str() : "",
                    hex(p.firstRequest).c_str());
    const Program& cli = programs[0];
    const Program& mb = programs[1];
    const bool same =
        !cli.firstRequest.empty() && withoutId(cli.firstRequest) == withoutId(mb.firstRequest);
    if (!same) std::printf("cold start: the two programs did NOT send the same request\n");
    const double ratio = median(cli.request) / median(mb.request);
    const double connectRatio = median(cli.accept) / median(mb.accept);
    printTarget("cold start to the first request, tarvolin-cli read 0 / mbpoll",
                same && cli.failed == 0 && mb.failed == 0 ? ratio : NAN, coldTarget,
                format("%.1f against %.1f ms; to the connection %.1f against %.1f ms (ratio %.1f)",
                       median(cli.request) / 1000, median(mb.request) / 1000,
                       median(cli.accept) / 1000, median(mb.accept) / 1000, connectRatio));
    return 0;
}
