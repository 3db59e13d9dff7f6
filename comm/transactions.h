// The four master transactions. Each blocks its caller and returns a result code
// (result_codes.h); only time-outs and CRC errors are tried again, three sends at most.
// Each holds transactionMutex() (transaction_lock.h) from its first send to its result.
// A positive answer that does not carry what was asked (a byte count or length other than the
// request's, answer_check.h) is a wrong response, -6, on both transports. Buffers and byte
// counts are written only on result 0.
#pragma once

#include <cstdint>

#include "transaction_lock.h"

namespace tarvolin {

constexpr int maxAttempts = 3;

// Function code 16. Data is register bytes, high byte first; more than 246 bytes are refused:
// nothing is sent and the result is -6. The echo must be exactly starting address and
// quantity (4 bytes after the function code), else -6; its content is not compared.
int writeRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister, const uint8_t* data,
                   uint16_t quantity, uint16_t byteCount);

// Function code 21. More than 244 data bytes are refused like an oversized register write.
// The echo must be as long as the request's PDU, else -6; its content is not compared.
int writeFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType, uint16_t fileNumber,
                    uint16_t recordNumber, const uint8_t* data, uint16_t recordLength,
                    uint16_t dataLength);

// Function code 20. buffer must hold 255 bytes: [0] sub-response length, [1] reference type,
// [2..] record data; *byteCountOut = 2 + record data bytes, or 0 for an empty answer. The
// byte count must match the bytes received, the sub-response length the byte count, and the
// record data may not exceed the record length asked: else -6.
int readFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType, uint16_t fileNumber,
                   uint16_t recordNumber, uint8_t* buffer, uint16_t recordLength,
                   uint16_t* byteCountOut);

// Function code 4. buffer receives the register bytes as on the wire; must hold 253 bytes.
// A byte count above 250 (more than 125 registers) is refused: nothing is sent, -6. An answer
// whose byte count is not byteCount, or that carries another number of register bytes, is -6.
// *byteCountOut, when given, = the register bytes received (byteCount on result 0).
int readInputRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister, uint8_t* buffer,
                       uint16_t quantity, uint16_t byteCount, uint16_t* byteCountOut = nullptr);

} // namespace tarvolin
