// The four tables of a Modbus device, as the register workbench names them, with the function
// that reads each and the most one request may ask for.
#pragma once

#include "comm/requests.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

namespace tarvolin {

enum class RegisterTable : uint8_t { coil, discreteInput, inputRegister, holdingRegister };

struct RegisterTableInfo {
    RegisterTable table;
    const char* name;     // in files and on screen
    uint8_t readFunction; // 1, 2, 4, 3
    bool bits;            // one bit per address, not a 16-bit register
    bool writable;        // coils (5, 15) and holding registers (6, 16, 23) can be written
    uint16_t maxRead;     // per request: maxReadBits (functions 1 and 2), maxReadRegisters (3, 4)
};

// The protocol's limits are comm/requests.h's; the command line knows this one by this name.
inline constexpr uint16_t kMaxReadBits = maxReadBits;

std::span<const RegisterTableInfo> registerTables();
const RegisterTableInfo& tableInfo(RegisterTable table);
QString tableName(RegisterTable table);
std::optional<RegisterTable> tableFromName(QStringView name);
// "coil, discrete-input, input-register or holding-register", for messages.
QString tableNameList();

} // namespace tarvolin
