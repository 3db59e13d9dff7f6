// The Modbus function codes the station and this program speak: one table for the engine, the
// window, the download, the simulator and the tests.
#pragma once

#include <cstdint>

namespace tarvolin {

enum FunctionCode : uint8_t {
    fcReadInputRegisters = 4,
    fcWriteMultipleRegisters = 16,
    fcReadFileRecord = 20,
    fcWriteFileRecord = 21,
};

// The high bit of the function code marks an exception answer.
constexpr uint8_t fcExceptionFlag = 0x80;

} // namespace tarvolin
