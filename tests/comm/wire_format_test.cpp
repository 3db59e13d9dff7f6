// The pure byte rules: the byte order of numbers, request frames of the four transactions, the
// MBAP header, the RTU quiet time, port names and TCP addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>
#include <vector>

#include "comm/byte_order.h"
#include "comm/mbap.h"
#include "comm/requests.h"
#include "comm/rtu_receiver.h"
#include "comm/serial_port.h"
#include "comm/tcp_client.h"

using namespace tarvolin;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks the functions that turn numbers, requests, port names and addresses into their exact
// form, without opening a port or a socket. Most tests run a table of inputs and expected results,
// and name the failing row. The request builders return a frame that starts with the unit and has
// no CRC, and a length of 0 stands for a refused request. This helper cuts such a frame to its
// used length for comparison; the MBAP test then puts the TCP header in front of a frame of the
// same form.
Bytes bytesOf(const RequestFrame& f) {
    return Bytes(f.bytes.begin(), f.bytes.begin() + f.length);
}

} // namespace

TEST(ByteOrder, HighByteFirstForModbusLowByteFirstInRecords) {
    // Five bytes, so that numbers can also be read at odd offsets: the little-endian 32-bit value
    // from offset 1 takes 34 56 78 9A and gives 0x9A785634.
    const uint8_t at[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(getBe16(at), 0x1234);
    EXPECT_EQ(getBe16(at + 3), 0x789A);
    EXPECT_EQ(getLe16(at), 0x3412);
    EXPECT_EQ(getLe32(at + 1), 0x9A785634u);

    struct Case {
        const char* what;
        // Plain function pointers suffice, because the lambdas in the table capture nothing.
        void (*put)(uint8_t*);
        void (*append)(Bytes&);
        Bytes bytes;
    };
    const Case cases[] = {
        {"big-endian 16",
         [](uint8_t* b) { putBe16(b, 0xABCD); },
         [](Bytes& b) { appendBe16(b, 0xABCD); },
         {0xAB, 0xCD}},
        {"little-endian 16",
         [](uint8_t* b) { putLe16(b, 0xABCD); },
         [](Bytes& b) { appendLe16(b, 0xABCD); },
         {0xCD, 0xAB}},
        {"little-endian 32",
         [](uint8_t* b) { putLe32(b, 0x01234567); },
         [](Bytes& b) { appendLe32(b, 0x01234567); },
         {0x67, 0x45, 0x23, 0x01}},
    };
    for (const Case& c : cases) {
        // One byte more than the number needs; it must keep its fill value.
        Bytes put(c.bytes.size() + 1, 0xEE);
        c.put(put.data());
        EXPECT_EQ(Bytes(put.begin(), put.end() - 1), c.bytes) << c.what;
        EXPECT_EQ(put.back(), 0xEE) << c.what << ": nothing beyond the number";
        // Starts with one byte in place, to show that appending keeps what is there.
        Bytes appended{0x55};
        c.append(appended);
        EXPECT_EQ(Bytes(appended.begin() + 1, appended.end()), c.bytes) << c.what;
        EXPECT_EQ(appended.front(), 0x55) << c.what;
    }
}

TEST(RequestFrames, FourTransactionsByteForByte) {
    const uint8_t regs[] = {0x12, 0x34, 0xAB, 0xCD};
    const uint8_t record[] = {0x01, 0x02, 0x03, 0x04};
    struct Case {
        const char* name;
        RequestFrame frame;
        Bytes bytes;
        int expectedLength;
    };
    // The expected length is that of the serial answer with its two CRC bytes. A register write is
    // answered by 6 + 2 = 8 bytes, a file record write by its own 14 bytes + 2 = 16. Ten registers
    // give unit, function, byte count, 20 bytes and CRC: 25.
    const Case cases[] = {
        {"write registers",
         buildWriteRegisters(7, 16, 0x0102, regs, 2, 4),
         {0x07, 0x10, 0x01, 0x02, 0x00, 0x02, 0x04, 0x12, 0x34, 0xAB, 0xCD},
         8},
        {"write file record",
         buildWriteFileRecord(1, 21, 6, 0x0004, 0x0203, record, 2, 4),
         {0x01, 0x15, 0x0B, 0x06, 0x00, 0x04, 0x02, 0x03, 0x00, 0x02, 0x01, 0x02, 0x03, 0x04},
         16},
        {"read file record",
         buildReadFileRecord(1, 20, 6, 3, 0x1234, 100),
         {0x01, 0x14, 0x07, 0x06, 0x00, 0x03, 0x12, 0x34, 0x00, 0x64},
         variableLength},
        {"read input registers",
         buildReadInputRegisters(1, 4, 0x5208, 10, 20),
         {0x01, 0x04, 0x52, 0x08, 0x00, 0x0A},
         25},
        // 125 registers: 255 is the variable-length mark, the byte count decides.
        {"read 125 registers",
         buildReadInputRegisters(1, 4, 0, 125, 250),
         {0x01, 0x04, 0x00, 0x00, 0x00, 0x7D},
         variableLength},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesOf(c.frame), c.bytes) << c.name;
        EXPECT_EQ(c.frame.expectedLength, c.expectedLength) << c.name;
    }
}

TEST(RequestFrames, DataBeyondTheModbusLimitsIsRefused) {
    // Covers the longest length passed below, 248 bytes.
    const std::vector<uint8_t> data(250, 0x5A);
    // Seven bytes precede the data: unit, function, start, quantity and byte count. One register
    // more, as on the next line, would make a PDU of 254 bytes, above the Modbus limit of 253.
    EXPECT_EQ(buildWriteRegisters(1, 16, 0, data.data(), 123, 246).length, 7 + 246);
    EXPECT_EQ(buildWriteRegisters(1, 16, 0, data.data(), 124, 248).length, 0);
    // Ten bytes precede the data here, so 122 registers fill the PDU exactly: 9 + 244 = 253.
    EXPECT_EQ(buildWriteFileRecord(1, 21, 6, 1, 0, data.data(), 122, 244).length, 10 + 244);
    EXPECT_EQ(buildWriteFileRecord(1, 21, 6, 1, 0, data.data(), 123, 246).length, 0);
    EXPECT_EQ(buildReadInputRegisters(1, 4, 0, 126, 252).length, 0);
    // Missing data is refused like data that is too long.
    EXPECT_EQ(buildWriteRegisters(1, 16, 0, nullptr, 1, 2).length, 0);
}

TEST(Mbap, FirstRequestOfTheProgram) {
    const uint8_t frame[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x02};
    uint8_t out[mbapHeaderSize + maxTcpFrame];
    const size_t n = buildMbapRequest(out, 1, frame, sizeof frame);
    EXPECT_EQ(Bytes(out, out + n),
              (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04, 0x00, 0x00, 0x00, 0x02}));

    const std::vector<uint8_t> tooLong(maxTcpFrame + 1, 0);
    // One byte over the limit gives 0, so a caller must check the size before sending.
    EXPECT_EQ(buildMbapRequest(out, 2, tooLong.data(), tooLong.size()), 0u);
    const size_t full = buildMbapRequest(out, 0xABCD, tooLong.data(), maxTcpFrame);
    EXPECT_EQ(full, mbapHeaderSize + maxTcpFrame);
    // The length field holds 0x0102, which is 258, the size of the longest frame; both of its
    // bytes are in use.
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xAB, 0xCD, 0x00, 0x00, 0x01, 0x02}));
}

TEST(RtuTiming, QuietTimeByBaudRate) {
    // The values fit 35000 / baud rounded up, but at least 2 ms: 4800 baud gives 7.29 and so 8,
    // while 38400 gives 0.91 and still 2.
    const std::pair<uint32_t, uint32_t> table[] = {
        {1200, 30}, {2400, 15}, {4800, 8}, {9600, 4}, {19200, 2}, {38400, 2}, {115200, 2},
    };
    for (auto [baud, ms] : table) EXPECT_EQ(quietTimeMs(baud), ms) << baud;
}

TEST(PortNames, LinuxDevicePaths) {
    // COM numbers start at 1 and ttyS numbers at 0, so COM63 becomes ttyS62. COM0 has no
    // counterpart and COMX no number, so both are taken as device names under /dev. A full path
    // stays as it is.
    const std::pair<const char*, const char*> table[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM63", "/dev/ttyS62"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"},
        {"COM0", "/dev/COM0"},
        {"COMX", "/dev/COMX"},
    };
    for (auto [name, path] : table) EXPECT_EQ(portPathFromName(name), path) << name;
}

TEST(TcpAddress, DottedQuadWithOptionalPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    // Without a colon the port is 502, but a colon must be followed by a number from 1 to 65535
    // and nothing else. 65536 is refused rather than cut to 16 bits, where it would become 0.
    const Case cases[] = {
        {"192.168.1.10", true, "192.168.1.10", 502},
        {"127.0.0.1:1502", true, "127.0.0.1", 1502},
        {"10.0.0.1:65535", true, "10.0.0.1", 65535},
        {"10.0.0.1:1", true, "10.0.0.1", 1},
        {"10.0.0.1:0", false, "", 0},
        {"10.0.0.1:65536", false, "", 0},
        {"10.0.0.1:", false, "", 0},
        {"10.0.0.1:80x", false, "", 0},
        {"10.0.0.1:-5", false, "", 0},
        {"10.0.0", false, "", 0},
        {"localhost", false, "", 0},
        {" 10.0.0.1", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        uint16_t port = 0;
        ASSERT_EQ(parseTcpAddress(c.text, address, port), c.ok) << c.text;
        // For a refused text only the return value counts; address and port are not looked at.
        if (!c.ok) continue;
        char text[INET_ADDRSTRLEN];
        // The address goes into in_addr unchanged, so the parser has to deliver it in network byte
        // order, while the port below is compared in host order.
        in_addr in{address};
        EXPECT_STREQ(inet_ntop(AF_INET, &in, text, sizeof text), c.host);
        EXPECT_EQ(port, c.port) << c.text;
    }
}
