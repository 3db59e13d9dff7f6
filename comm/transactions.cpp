/*
 * Turns each call into a request frame and passes it to one shared routine that locks the line,
 * sends, receives and retries. The lock is held across all attempts, so no other holder's frame
 * can come between a send and its answer.
 */
#include "transactions.h"

#include "requests.h"
#include "result_codes.h"
#include "rtu.h"

namespace tarvolin {

namespace {

// Capacities that run passes to the receive. They are the room a caller's buffer must have, not a
// measure of it: a smaller buffer could be overrun.
constexpr size_t readFileRecordBuffer = 255;
constexpr size_t readRegistersBuffer = 253;

// Sends the request until an answer that is not a time-out or a CRC error comes back, at
// most maxAttempts times; each send on TCP carries a new transaction id.
int run(const RequestFrame& request, uint8_t* buffer, size_t capacity, uint16_t* byteCountOut) {
    // A refused request arrives as length 0 and ends here, before the lock is taken.
    if (request.length == 0) return rcWrongResponse;
    std::lock_guard lock(transactionMutex());
    const uint8_t slave = request.bytes[0];
    const uint8_t functionCode = request.bytes[1];
    int result = rcTimeout;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        sendFrame(request.bytes.data(), request.length);
        result = receiveResponseInto(buffer, capacity, request.expectedLength, slave, functionCode,
                                     byteCountOut);
        // A time-out followed by a good answer returns rcOk after two sends; three time-outs leave
        // the loop with rcTimeout.
        if (result != rcTimeout && result != rcCrcError) return result;
    }
    return result;
}

} // namespace

int writeRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister, const uint8_t* data,
                   uint16_t quantity, uint16_t byteCount) {
    // No buffer is given: only the result code of the echo reaches the caller.
    return run(buildWriteRegisters(slave, functionCode, startRegister, data, quantity, byteCount),
               nullptr, 0, nullptr);
}

int writeFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType, uint16_t fileNumber,
                    uint16_t recordNumber, const uint8_t* data, uint16_t recordLength,
                    uint16_t dataLength) {
    return run(buildWriteFileRecord(slave, functionCode, referenceType, fileNumber, recordNumber,
                                    data, recordLength, dataLength),
               nullptr, 0, nullptr);
}

int readFileRecord(uint8_t slave, uint8_t functionCode, uint8_t referenceType, uint16_t fileNumber,
                   uint16_t recordNumber, uint8_t* buffer, uint16_t recordLength,
                   uint16_t* byteCountOut) {
    return run(buildReadFileRecord(slave, functionCode, referenceType, fileNumber, recordNumber,
                                   recordLength),
               buffer, readFileRecordBuffer, byteCountOut);
}

int readInputRegisters(uint8_t slave, uint8_t functionCode, uint16_t startRegister, uint8_t* buffer,
                       uint16_t quantity, uint16_t byteCount) {
    // The capacity does not follow quantity, so even a one-register read needs the full 253 bytes.
    return run(buildReadInputRegisters(slave, functionCode, startRegister, quantity, byteCount),
               buffer, readRegistersBuffer, nullptr);
}

} // namespace tarvolin
