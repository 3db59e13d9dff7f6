/*
 * Runs Modbus transactions through one libmodbus context, over TCP or a serial line. Connecting
 * creates the context that the other calls use, so it must succeed first; closing frees it.
 * Register calls rely on the library for the whole exchange, while the file record write builds
 * its own request and reads the echo from the descriptor, with the link kind deciding how the
 * answer is framed.
 */
#include "bench/libmodbus_client.h"

#include <cerrno>
#include <cstring>
#include <modbus.h>
#include <poll.h>
#include <unistd.h>

#include "bench/bench_stats.h"
#include "comm/function_codes.h"

namespace tarvolin::bench {

namespace {

constexpr int unit = 1;

constexpr uint8_t referenceType = 6;
constexpr int answerTimeoutMs = 500; // libmodbus's own default response time-out

} // namespace

bool LibmodbusClient::connectTcp(const std::string& hostPort) {
    // Frees the context of an earlier connection, which the assignment below would otherwise leak.
    close();
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return false;
    ctx_ = modbus_new_tcp(hostPort.substr(0, colon).c_str(), std::stoi(hostPort.substr(colon + 1)));
    rtu_ = false;
    // A context that was created but could not connect still has to be freed, hence the close on
    // failure.
    if (ctx_ == nullptr || modbus_set_slave(ctx_, unit) != 0 || modbus_connect(ctx_) != 0) {
        close();
        return false;
    }
    return true;
}

bool LibmodbusClient::connectRtu(const std::string& path) {
    close();
    ctx_ = modbus_new_rtu(path.c_str(), 115200, 'N', 8, 1);
    rtu_ = true;
    if (ctx_ == nullptr || modbus_set_slave(ctx_, unit) != 0 || modbus_connect(ctx_) != 0) {
        close();
        return false;
    }
    return true;
}

void LibmodbusClient::close() {
    if (ctx_ == nullptr) return;
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
}

bool LibmodbusClient::readInputRegisters(int start, int quantity, uint16_t* out) {
    // The library returns the number of registers read, or -1 on an error, so a single comparison
    // covers both.
    return modbus_read_input_registers(ctx_, start, quantity, out) == quantity;
}

bool LibmodbusClient::writeRegisters(int start, int quantity, const uint16_t* values) {
    return modbus_write_registers(ctx_, start, quantity, values) == quantity;
}

bool LibmodbusClient::writeFileRecord(uint16_t file, uint16_t record, const uint8_t* data,
                                      uint16_t bytes) {
    uint8_t request[MODBUS_MAX_PDU_LENGTH + 1];
    // Seven bytes precede the data: reference type (1), file, record and record length (2 each).
    // For 128 data bytes this gives 135, and length becomes 138 with unit, function and byte
    // count.
    const int subRequest = 7 + bytes;
    const int length = 3 + subRequest;
    if (length > static_cast<int>(sizeof request)) return false;
    request[0] = unit;
    request[1] = fcWriteFileRecord;
    request[2] = static_cast<uint8_t>(subRequest);
    request[3] = referenceType;
    request[4] = static_cast<uint8_t>(file >> 8);
    request[5] = static_cast<uint8_t>(file);
    request[6] = static_cast<uint8_t>(record >> 8);
    request[7] = static_cast<uint8_t>(record);
    // The record length counts 16-bit registers, not bytes: 128 bytes go out as 64.
    request[8] = static_cast<uint8_t>((bytes / 2) >> 8);
    request[9] = static_cast<uint8_t>(bytes / 2);
    std::memcpy(request + 10, data, bytes);
    if (modbus_send_raw_request(ctx_, request, length) < 0) return false;
    // The answer echoes the request: behind the MBAP header (7 bytes, unit included) on TCP,
    // between address and CRC on the serial line.
    uint8_t answer[MODBUS_MAX_ADU_LENGTH];
    // The serial answer adds a 2-byte CRC; on TCP the unit is already counted in the 7 header
    // bytes. A 138-byte request thus expects 140 or 144 bytes.
    const int answerLength = rtu_ ? length + 2 : 7 + length - 1;
    if (!readAnswer(answer, answerLength)) return false;
    const uint8_t* pdu = answer + (rtu_ ? 1 : 7);
    return std::memcmp(pdu, request + 1, static_cast<size_t>(length - 1)) == 0;
}

bool LibmodbusClient::readAnswer(uint8_t* into, int length) {
    const int fd = modbus_get_socket(ctx_);
    // One deadline covers the whole answer; bytes that trickle in do not extend it.
    const double deadline = wallUs() + answerTimeoutMs * 1000.0;
    int got = 0;
    while (got < length) {
        const ssize_t n = read(fd, into + got, static_cast<size_t>(length - got));
        if (n > 0) {
            got += static_cast<int>(n);
            continue;
        }
        // A serial line in raw mode returns 0 when nothing has arrived; a socket, when the
        // peer has closed.
        if (n == 0 && !rtu_) return false;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const double left = deadline - wallUs();
        if (left <= 0) return false;
        // The wait is rounded up to whole milliseconds: 300 us left gives 0 + 1 = 1 ms, so poll
        // never spins with a zero time-out.
        pollfd pfd{fd, POLLIN, 0};
        (void)poll(&pfd, 1, static_cast<int>(left / 1000) + 1);
    }
    return true;
}

} // namespace tarvolin::bench
