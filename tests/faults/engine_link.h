// The program's engine connected to a station simulator, over Modbus TCP on loopback or over
// Modbus RTU on the simulator's pseudo-terminal, as the window's Open connects it.
#pragma once

#include "comm/result_codes.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tarvolin {
class ModbusLink;
}

namespace tarvolin::test {

enum class Link { Rtu, Tcp };

std::string linkName(Link link);
// Names the link in test names and messages.
void PrintTo(Link link, std::ostream* out);

// Opens the engine's port or connection; true when it is open.
bool openEngine(ModbusLink& engine, Link link, const std::string& ptyPath, uint16_t tcpPort);
// Closes whatever the engine has open.
void closeEngine(ModbusLink& engine);

// One poll of ten station registers, the transaction the window makes most.
ResultCode pollStation(ModbusLink& engine);

// One read of `count` registers from `start`: its result and, on 0, the register bytes.
struct BlockRead {
    ResultCode result = rcOk;
    std::vector<uint8_t> bytes;
};
BlockRead readBlock(ModbusLink& engine, uint16_t start, uint16_t count);

// Takes bytes off the engine's serial line as they arrive: count of them, or (quietMs > 0)
// until the line has been quiet that long. False if that does not happen within 10 s.
bool drainSerialLine(ModbusLink& engine, int count, int quietMs = 0);

} // namespace tarvolin::test
