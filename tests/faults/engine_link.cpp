#include "engine_link.h"

#include "comm/clock.h"
#include "comm/link.h"

#include <algorithm>
#include <chrono>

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

bool openEngine(ModbusLink& engine, Link link, const std::string& ptyPath, uint16_t tcpPort) {
    if (link == Link::Rtu) return engine.serialOpen(ptyPath.c_str(), lineBaud, 0) == 1;
    const std::string address = "127.0.0.1:" + std::to_string(tcpPort);
    return engine.tcpConnect(address.c_str()) == 1;
}

void closeEngine(ModbusLink& engine) {
    engine.close();
}

ResultCode pollStation(ModbusLink& engine) {
    uint8_t buffer[253];
    return engine.readInputRegisters(1, 4, 0, buffer, 10, 20);
}

BlockRead readBlock(ModbusLink& engine, uint16_t start, uint16_t count) {
    uint8_t buffer[253];
    BlockRead read;
    read.result = engine.readInputRegisters(1, 4, start, buffer, count,
                                            static_cast<uint16_t>(2 * count));
    if (read.result == rcOk) read.bytes.assign(buffer, buffer + 2 * count);
    return read;
}

bool drainSerialLine(ModbusLink& engine, int count, int quietMs) {
    using Clock = std::chrono::steady_clock;
    // Over TCP no bytes can come for a serial line: nothing is waiting, the line is quiet.
    RtuLine* line = engine.rtuLine();
    if (!line) return count <= 0 || quietMs > 0;
    ByteStream& stream = line->stream();
    const auto end = Clock::now() + std::chrono::seconds(10);
    auto lastByte = Clock::now();
    while (Clock::now() < end) {
        if (quietMs == 0 && count <= 0) return true;
        if (quietMs > 0 && Clock::now() - lastByte >= std::chrono::milliseconds(quietMs))
            return true;
        // No more than are to be taken when counting: what follows stays on the line.
        uint8_t area[256];
        const size_t size = quietMs == 0 ? std::min(sizeof area, static_cast<size_t>(count))
                                         : sizeof area;
        const StreamRead got = stream.read(area, size, tickUs() + 10000);
        if (got.outcome == StreamRead::Outcome::bytes) {
            count -= static_cast<int>(got.count);
            lastByte = Clock::now();
        }
    }
    return false;
}

} // namespace tarvolin::test
