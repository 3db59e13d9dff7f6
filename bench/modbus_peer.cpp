// libmodbus's own server as the reference slave of the benchmark: the slave that Modbus
// engineers measure clients against. It serves input and holding registers at unit 1.
//
//   modbus_peer tcp     listens on 127.0.0.1 at a free port, prints "tcp 127.0.0.1:PORT"
//   modbus_peer pty     opens a pseudo-terminal pair, prints "pty /dev/pts/N"
//
// Serves until it is killed, or until the program that started it ends. On the pseudo-terminal it
// keeps the terminal side open itself, so a client may close and reopen it without the line hanging
// up.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int unit = 1;
constexpr int registers = 256;

modbus_mapping_t* makeMapping() {
    modbus_mapping_t* map = modbus_mapping_new(0, 0, registers, registers);
    if (map == nullptr) return nullptr;
    for (int i = 0; i < registers; ++i) {
        map->tab_input_registers[i] = static_cast<uint16_t>(i);
        map->tab_registers[i] = static_cast<uint16_t>(i);
    }
    return map;
}

// Any number of clients, each request answered as it comes: the select loop of libmodbus's
// own multi-client examples.
int serveTcp(modbus_mapping_t* map) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    if (ctx == nullptr) return 1;
    int listener = modbus_tcp_listen(ctx, 8);
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    if (listener < 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        std::fprintf(stderr, "modbus_peer: cannot listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    std::printf("tcp 127.0.0.1:%u\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    fd_set open;
    FD_ZERO(&open);
    FD_SET(listener, &open);
    int highest = listener;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set ready = open;
        if (select(highest + 1, &ready, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (int fd = 0; fd <= highest; ++fd) {
            if (!FD_ISSET(fd, &ready)) continue;
            if (fd == listener) {
                const int client = modbus_tcp_accept(ctx, &listener);
                if (client < 0 || client >= FD_SETSIZE) {
                    if (client >= 0) close(client);
                    continue;
                }
                // Answers leave at once, as the clients' requests do.
                int one = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                FD_SET(client, &open);
                highest = std::max(highest, client);
                continue;
            }
            modbus_set_socket(ctx, fd);
            const int n = modbus_receive(ctx, query);
            if (n > 0) modbus_reply(ctx, query, n, map);
            if (n < 0) {
                close(fd);
                FD_CLR(fd, &open);
            }
        }
    }
}

int servePty(modbus_mapping_t* map) {
    int master = -1;
    int terminal = -1;
    char path[256] = {};
    if (openpty(&master, &terminal, path, nullptr, nullptr) != 0) {
        std::perror("modbus_peer: openpty");
        return 1;
    }
    termios tio{};
    tcgetattr(terminal, &tio);
    cfmakeraw(&tio);
    tcsetattr(terminal, TCSANOW, &tio);
    // The pseudo-terminal has no baud rate; the context needs one all the same.
    modbus_t* ctx = modbus_new_rtu(path, 115200, 'N', 8, 1);
    if (ctx == nullptr) return 1;
    modbus_set_slave(ctx, unit);
    modbus_set_socket(ctx, master);
    std::printf("pty %s\n", path);
    std::fflush(stdout);
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const int n = modbus_receive(ctx, query);
        if (n > 0) modbus_reply(ctx, query, n, map);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "tcp" && mode != "pty") {
        std::fprintf(stderr, "usage: modbus_peer tcp|pty\n");
        return 2;
    }
    modbus_mapping_t* map = makeMapping();
    if (map == nullptr) return 1;
    // A benchmark that is interrupted must not leave its slave behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    return mode == "tcp" ? serveTcp(map) : servePty(map);
}
