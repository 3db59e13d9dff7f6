// The reference client: libmodbus 3.1 used as its own documentation shows, one call per
// transaction, with nothing of Tarvolin's in it.
#pragma once

#include <cstdint>
#include <string>

typedef struct _modbus modbus_t;

namespace tarvolin::bench {

class LibmodbusClient {
public:
    LibmodbusClient() = default;
    ~LibmodbusClient() { close(); }
    LibmodbusClient(const LibmodbusClient&) = delete;
    LibmodbusClient& operator=(const LibmodbusClient&) = delete;

    // "127.0.0.1:1502"; false when the connection cannot be made.
    bool connectTcp(const std::string& hostPort);
    // A serial device (here the terminal side of a pseudo-terminal) at 115200 baud, 8N1.
    bool connectRtu(const std::string& path);
    void close();

    bool readInputRegisters(int start, int quantity, uint16_t* out);
    bool writeRegisters(int start, int quantity, const uint16_t* values);
    // Write File Record (function 21) of one sub-request, sent with modbus_send_raw_request.
    // libmodbus cannot size the answer of a function it does not know (it would take the byte
    // count and stop), so the echo is read from the library's descriptor by length.
    bool writeFileRecord(uint16_t file, uint16_t record, const uint8_t* data, uint16_t bytes);

private:
    bool readAnswer(uint8_t* into, int length);

    modbus_t* ctx_ = nullptr;
    bool rtu_ = false;
};

} // namespace tarvolin::bench
