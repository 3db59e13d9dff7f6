// Round trip of a 125-register Read Input Registers through the engine, over loopback TCP and
// over a pseudo-terminal, against a minimal slave on its own thread. Prints transactions per
// second and the median and 99th-percentile round trip.
//
//   engine_bench [transactions]      (default 2000 over TCP; a quarter of that over the pty)
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "comm/crc16.h"
#include "comm/rtu.h"
#include "comm/serial_port.h"
#include "comm/tcp_client.h"
#include "comm/transactions.h"

using namespace tarvolin;

namespace {

constexpr uint16_t registers = 125;

// The answer body after the unit id: function 4, byte count, register n = n.
std::vector<uint8_t> registerPdu() {
    std::vector<uint8_t> pdu{4, 2 * registers};
    for (uint16_t i = 0; i < registers; ++i) {
        pdu.push_back(static_cast<uint8_t>(i >> 8));
        pdu.push_back(static_cast<uint8_t>(i));
    }
    return pdu;
}

bool readExactly(int fd, uint8_t* into, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, into + got, n - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Answers every 12-byte MBAP request with the registers, echoing its transaction id.
void tcpSlave(int listener) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::vector<uint8_t> pdu = registerPdu();
    std::vector<uint8_t> answer{0, 0, 0, 0, 0, static_cast<uint8_t>(pdu.size() + 1), 1};
    answer.insert(answer.end(), pdu.begin(), pdu.end());
    uint8_t request[12];
    while (readExactly(fd, request, sizeof request)) {
        answer[0] = request[0];
        answer[1] = request[1];
        if (!writeAll(fd, answer)) break;
    }
    close(fd);
}

// Answers every 8-byte RTU request with the registers.
void rtuSlave(int master) {
    std::vector<uint8_t> answer{1};
    const std::vector<uint8_t> pdu = registerPdu();
    answer.insert(answer.end(), pdu.begin(), pdu.end());
    const uint16_t crc = crc16(answer.data(), answer.size());
    answer.push_back(static_cast<uint8_t>(crc & 0xFF));
    answer.push_back(static_cast<uint8_t>(crc >> 8));
    uint8_t request[8];
    while (readExactly(master, request, sizeof request))
        if (!writeAll(master, answer)) break;
}

struct Figures {
    int done = 0;
    int failed = 0;
    double seconds = 0;
    std::vector<double> roundTripsUs;
};

Figures measure(int count) {
    Figures f;
    uint8_t buffer[253];
    for (int i = 0; i < count / 20; ++i) readInputRegisters(1, 4, 0, buffer, registers, 250);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = readInputRegisters(1, 4, 0, buffer, registers, 250);
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) ++f.failed;
        ++f.done;
        f.roundTripsUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return f;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t at =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

void print(const char* name, const Figures& f) {
    std::printf("%-22s %8d %6d %12.0f %12.1f %12.1f\n", name, f.done, f.failed, f.done / f.seconds,
                percentile(f.roundTripsUs, 0.5), percentile(f.roundTripsUs, 0.99));
}

bool benchTcp(int count) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
        return false;
    std::thread slave(tcpSlave, listener);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    tcpMode = 1;
    if (tcpConnect(address.c_str()) != 1) return false;
    print("TCP loopback", measure(count));
    tcpClose();
    tcpMode = 0;
    slave.join();
    close(listener);
    return true;
}

bool benchPty(int count, uint32_t baud) {
    int master = -1;
    int device = -1;
    char path[256] = {};
    if (openpty(&master, &device, path, nullptr, nullptr) != 0) return false;
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    std::thread slave(rtuSlave, master);
    baudRate = baud;
    std::fflush(stdout);
    if (serialOpen(path, baud, 0) != 1) return false;
    std::printf("\n");
    char name[32];
    std::snprintf(name, sizeof name, "pty %u baud", baud);
    print(name, measure(count));
    serialClose();
    close(device); // the slave's reads end with the line
    slave.join();
    close(master);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(20, std::atoi(argv[1])) : 2000;
    std::printf("Read Input Registers, %u registers, one transaction at a time\n", registers);
    std::printf("%-22s %8s %6s %12s %12s %12s\n", "transport", "count", "failed", "per second",
                "median us", "p99 us");
    bool ok = benchTcp(count);
    // Every RTU request waits for a quiet line first (2 ms from 19200 baud on), so the pty
    // figures are bounded by that wait rather than by the engine.
    ok = benchPty(std::max(20, count / 4), 115200) && ok;
    return ok ? 0 : 1;
}
