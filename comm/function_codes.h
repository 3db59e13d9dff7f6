// The Modbus function codes the station and this program speak: one table for the engine, the
// window, the download, the simulator and the tests. Report Server ID (17) and Read Device
// Identification (43) live beside their requests and answers in identification.h.
#pragma once

#include <cstdint>

namespace tarvolin {

enum FunctionCode : uint8_t {
    fcReadCoils = 1,
    fcReadDiscreteInputs = 2,
    fcReadHoldingRegisters = 3,
    fcReadInputRegisters = 4,
    fcWriteSingleCoil = 5,
    fcWriteSingleRegister = 6,
    fcWriteMultipleCoils = 15,
    fcWriteMultipleRegisters = 16,
    fcReadFileRecord = 20,
    fcWriteFileRecord = 21,
    fcReadWriteMultipleRegisters = 23,
};

// The high bit of the function code marks an exception answer.
constexpr uint8_t fcExceptionFlag = 0x80;

} // namespace tarvolin
