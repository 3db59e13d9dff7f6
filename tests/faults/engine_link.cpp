#include "engine_link.h"

#include "comm/rtu.h"
#include "comm/serial_port.h"
#include "comm/tcp_client.h"
#include "comm/transactions.h"

namespace tarvolin::test {

namespace {

// The fastest standard rate keeps the serial runs short; the time-outs do not depend on it.
constexpr uint32_t lineBaud = 115200;

} // namespace

std::string linkName(Link link) {
    return link == Link::Rtu ? "Rtu" : "Tcp";
}

void PrintTo(Link link, std::ostream* out) {
    *out << linkName(link);
}

bool openEngine(Link link, const std::string& ptyPath, uint16_t tcpPort) {
    if (link == Link::Rtu) {
        tcpMode = 0;
        baudRate = lineBaud;
        return serialOpen(ptyPath.c_str(), lineBaud, 0) == 1;
    }
    tcpMode = 1;
    const std::string address = "127.0.0.1:" + std::to_string(tcpPort);
    return tcpConnect(address.c_str()) == 1;
}

void closeEngine() {
    serialClose();
    tcpClose();
    tcpMode = 0;
}

int pollStation() {
    uint8_t buffer[253];
    return readInputRegisters(1, 4, 0, buffer, 10, 20);
}

} // namespace tarvolin::test
