// The four tables of a Modbus device, as the register workbench names them, with the function
// that reads each and the most one request may ask for.
#pragma once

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
    uint16_t maxRead;     // per request: 2000 bits (functions 1 and 2), 125 registers (3 and 4)
};

// Function 1/2: quantity 1 to 2000; function 3/4: 1 to 125 (Modbus Application Protocol).
inline constexpr uint16_t kMaxReadBits = 2000;
inline constexpr uint16_t kMaxReadRegisters = 125;
// Function 16: 1 to 123 registers in one write.
inline constexpr uint16_t kMaxWriteRegisters = 123;

std::span<const RegisterTableInfo> registerTables();
const RegisterTableInfo& tableInfo(RegisterTable table);
QString tableName(RegisterTable table);
std::optional<RegisterTable> tableFromName(QStringView name);
// "coil, discrete-input, input-register or holding-register", for messages.
QString tableNameList();

} // namespace tarvolin
