// The pure byte rules: the byte order of numbers, request frames of the typed transactions, the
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

// Copies only the first f.length bytes of the frame's buffer, so whatever lies behind them stays
// out of a comparison. A refused frame has length 0 and gives an empty vector.
Bytes bytesOf(const RequestFrame& f) {
    return Bytes(f.bytes.begin(), f.bytes.begin() + f.length);
}

} // namespace

TEST(ByteOrder, HighByteFirstForModbusLowByteFirstInRecords) {
    // Five bytes are the least that serve both the 32-bit read from at + 1 and the 16-bit read
    // from at + 3. Those offsets also put some reads on odd addresses, so the getters must not
    // rely on alignment.
    const uint8_t at[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(getBe16(at), 0x1234);
    EXPECT_EQ(getBe16(at + 3), 0x789A);
    EXPECT_EQ(getLe16(at), 0x3412);
    EXPECT_EQ(getLe32(at + 1), 0x9A785634u);

    // One number written in two ways, into a given buffer and onto the end of a vector, with the
    // bytes both must produce. The lambdas capture nothing, so they convert to plain function
    // pointers.
    struct Case {
        const char* what;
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
        // One byte longer than the number and filled with 0xEE: a 16-bit put gets three bytes, and
        // the third must still be 0xEE afterwards.
        Bytes put(c.bytes.size() + 1, 0xEE);
        c.put(put.data());
        EXPECT_EQ(Bytes(put.begin(), put.end() - 1), c.bytes) << c.what;
        EXPECT_EQ(put.back(), 0xEE) << c.what << ": nothing beyond the number";
        // Starts non-empty, so an append that overwrote the front instead of extending the vector
        // would show. Comparing up to end() also catches surplus bytes.
        Bytes appended{0x55};
        c.append(appended);
        EXPECT_EQ(Bytes(appended.begin() + 1, appended.end()), c.bytes) << c.what;
        EXPECT_EQ(appended.front(), 0x55) << c.what;
    }
}

// The expected bytes start at the device address and stop before the CRC, so the builders are held
// to frames without one. expectedLength, by contrast, counts the CRC of the answer.
TEST(RequestFrames, FourTransactionsByteForByte) {
    const uint8_t regs[] = {0x12, 0x34, 0xAB, 0xCD};
    const uint8_t record[] = {0x01, 0x02, 0x03, 0x04};
    struct Case {
        const char* name;
        RequestFrame frame;
        Bytes bytes;
        int expectedLength;
    };
    // How the expected lengths come about: a register write is answered by address, function,
    // start, count and CRC, 1 + 1 + 2 + 2 + 2 = 8. A file record write is answered by its own 14
    // bytes plus CRC, 16. Reading 10 input registers gives 3 leading bytes, 20 data bytes and 2
    // CRC bytes, 25.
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

// Both sides of each write limit are tried, so a bound moved by one fails here. The 250 data bytes
// cover even the refused calls, the largest of which names 248.
TEST(RequestFrames, DataBeyondTheModbusLimitsIsRefused) {
    const std::vector<uint8_t> data(250, 0x5A);
    // The 7 bytes are address, function, start, count and byte count. 123 registers make 253
    // bytes, a PDU of 252 without the address; 124 would make a PDU of 254, over the limit of 253.
    EXPECT_EQ(buildWriteRegisters(1, 16, 0, data.data(), 123, 246).length, 7 + 246);
    EXPECT_EQ(buildWriteRegisters(1, 16, 0, data.data(), 124, 248).length, 0);
    // Ten bytes precede the record data here, so 122 registers fill the PDU exactly: 10 + 244 - 1
    // = 253.
    EXPECT_EQ(buildWriteFileRecord(1, 21, 6, 1, 0, data.data(), 122, 244).length, 10 + 244);
    EXPECT_EQ(buildWriteFileRecord(1, 21, 6, 1, 0, data.data(), 123, 246).length, 0);
    // Here the answer sets the limit, not the request: 126 registers are 252 data bytes, and with
    // function and byte count the answer's PDU would be 254.
    EXPECT_EQ(buildReadInputRegisters(1, 4, 0, 126, 252).length, 0);
    // A count with no data behind it must be refused before the pointer is read.
    EXPECT_EQ(buildWriteRegisters(1, 16, 0, nullptr, 1, 2).length, 0);
}

// The rest of Modbus, as the Modbus Application Protocol lays the requests out, with what each
// asks of its answer: the RTU frame's length, the byte count, and what the answer must carry.
TEST(RequestFrames, EveryOtherFunctionByteForByte) {
    using Kind = AnswerAsked::Kind;
    const uint8_t coils[] = {0xCD, 0x01};
    // All bits are set so that the builder's masking is visible: 9 coils need two bytes, and only
    // the lowest bit of the second may survive, giving 0xFF 0x01.
    const uint8_t allCoils[] = {0xFF, 0xFF};
    const uint8_t words[] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
    struct Case {
        const char* name;
        RequestFrame frame;
        Bytes bytes;
        // For reads this is the data bytes plus 5 for address, function, byte count and CRC: 19
        // coils round up to 3 bytes, so 8. From 255 on it becomes variableLength.
        int expectedLength;
        // -1 where the answer has no byte count field, as with the write functions that echo.
        int expectedByteCount;
        Kind kind;
        // Data bytes for a read, but for an echo the 4 bytes that follow the function code: the
        // address and the value or quantity.
        uint16_t askedBytes;
        // Defaults to empty so that the read rows can leave it out; it is compared for exactEcho
        // rows only.
        Bytes echoed = {};
    };
    const Case cases[] = {
        // The examples of the Modbus Application Protocol document.
        {"read 19 coils", buildReadBits(0x11, 1, 0x0013, 19),
         {0x11, 0x01, 0x00, 0x13, 0x00, 0x13}, 8, 3, Kind::bits, 3},
        {"read 22 discrete inputs", buildReadBits(0x11, 2, 0x00C4, 22),
         {0x11, 0x02, 0x00, 0xC4, 0x00, 0x16}, 8, 3, Kind::bits, 3},
        {"read 8 coils: one byte", buildReadBits(1, 1, 0, 8), {0x01, 0x01, 0, 0, 0, 8}, 6, 1,
         Kind::bits, 1},
        {"read 9 coils: two bytes", buildReadBits(1, 1, 0, 9), {0x01, 0x01, 0, 0, 0, 9}, 7, 2,
         Kind::bits, 2},
        // 250 data bytes: 255 is the variable-length mark, the byte count decides.
        {"read 2000 coils", buildReadBits(1, 1, 0, 2000), {0x01, 0x01, 0, 0, 0x07, 0xD0},
         variableLength, 250, Kind::bits, 250},
        {"read 3 holding registers", buildReadRegisters(0x11, 3, 0x006B, 3),
         {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, 11, 6, Kind::registers, 6},
        {"read 125 holding registers", buildReadRegisters(1, 3, 0, 125),
         {0x01, 0x03, 0, 0, 0, 125}, variableLength, 250, Kind::registers, 250},
        {"read 1 input register", buildReadRegisters(0x11, 4, 0x0008, 1),
         {0x11, 0x04, 0x00, 0x08, 0x00, 0x01}, 7, 2, Kind::registers, 2},
        {"coil on", buildWriteSingleCoil(0x11, 0x00AC, true),
         {0x11, 0x05, 0x00, 0xAC, 0xFF, 0x00}, 8, -1, Kind::exactEcho, 4,
         {0x00, 0xAC, 0xFF, 0x00}},
        {"coil off", buildWriteSingleCoil(0x11, 0x00AC, false),
         {0x11, 0x05, 0x00, 0xAC, 0x00, 0x00}, 8, -1, Kind::exactEcho, 4,
         {0x00, 0xAC, 0x00, 0x00}},
        {"write single register", buildWriteSingleRegister(0x11, 0x0001, 0x0003),
         {0x11, 0x06, 0x00, 0x01, 0x00, 0x03}, 8, -1, Kind::exactEcho, 4,
         {0x00, 0x01, 0x00, 0x03}},
        {"write 10 coils", buildWriteMultipleCoils(0x11, 0x0013, 10, coils),
         {0x11, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01}, 8, -1, Kind::exactEcho, 4,
         {0x00, 0x13, 0x00, 0x0A}},
        // The bits beyond the coils written go out as 0.
        {"write 9 coils, the rest of the byte cleared",
         buildWriteMultipleCoils(1, 0, 9, allCoils),
         {0x01, 0x0F, 0, 0, 0, 9, 0x02, 0xFF, 0x01}, 8, -1, Kind::exactEcho, 4, {0, 0, 0, 9}},
        {"write 16 coils, two whole bytes", buildWriteMultipleCoils(1, 0, 16, allCoils),
         {0x01, 0x0F, 0, 0, 0, 16, 0x02, 0xFF, 0xFF}, 8, -1, Kind::exactEcho, 4, {0, 0, 0, 16}},
        {"read 6, write 3 registers",
         buildReadWriteRegisters(0x11, 0x0003, 6, 0x000E, 3, words),
         {0x11, 0x17, 0x00, 0x03, 0x00, 0x06, 0x00, 0x0E, 0x00, 0x03, 0x06, 0x00, 0xFF, 0x00,
          0xFF, 0x00, 0xFF},
         17, 12, Kind::registers, 12},
    };
    for (const Case& c : cases) {
        // Names the row in any failure below, since the checks themselves print no case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytesOf(c.frame), c.bytes);
        EXPECT_EQ(c.frame.expectedLength, c.expectedLength);
        EXPECT_EQ(c.frame.expectedByteCount, c.expectedByteCount);
        EXPECT_EQ(c.frame.asked.kind, c.kind);
        EXPECT_EQ(c.frame.asked.bytes, c.askedBytes);
        if (c.kind == Kind::exactEcho) {
            EXPECT_EQ(Bytes(c.frame.asked.echoed.begin(), c.frame.asked.echoed.end()), c.echoed);
        }
    }
    // The largest of each goes out whole: the PDU stays within 253 bytes.
    const std::vector<uint8_t> data(250, 0x5A);
    // 1968 coils pack into 246 bytes, and 121 registers on the next line into 242. Both frames
    // come to 253 bytes with the address, a PDU of 252.
    EXPECT_EQ(buildWriteMultipleCoils(1, 0, 1968, data.data()).length, 7 + 246);
    EXPECT_EQ(buildReadWriteRegisters(1, 0, 125, 0, 121, data.data()).length, 11 + 242);
}

// Whatever the Modbus Application Protocol does not allow is refused: nothing is to be sent.
TEST(RequestFrames, QuantitiesOutsideTheLimitsAndOtherFunctionsAreRefused) {
    // Long enough for the largest count tried, 1969 coils or 247 bytes, so a builder that wrongly
    // accepted it would fail the check without reading past the vector.
    const std::vector<uint8_t> data(250, 0x5A);
    struct Case {
        const char* name;
        RequestFrame frame;
        bool sent;
    };
    // Rows sit on or next to a limit, or pass a function code that the builder does not serve.
    // Reads stop at 2000 bits or 125 registers. The combined request has a lower write limit, 121
    // registers, because its own header takes more of the PDU.
    const Case cases[] = {
        {"1 coil", buildReadBits(1, 1, 0, 1), true},
        {"0 coils", buildReadBits(1, 1, 0, 0), false},
        {"2000 discrete inputs", buildReadBits(1, 2, 0, 2000), true},
        {"2001 discrete inputs", buildReadBits(1, 2, 0, 2001), false},
        {"bits by function 3", buildReadBits(1, 3, 0, 8), false},
        {"bits by function 4", buildReadBits(1, 4, 0, 8), false},
        {"0 holding registers", buildReadRegisters(1, 3, 0, 0), false},
        {"126 holding registers", buildReadRegisters(1, 3, 0, 126), false},
        {"126 input registers", buildReadRegisters(1, 4, 0, 126), false},
        {"registers by function 1", buildReadRegisters(1, 1, 0, 1), false},
        {"registers by function 16", buildReadRegisters(1, 16, 0, 1), false},
        {"1 coil written", buildWriteMultipleCoils(1, 0, 1, data.data()), true},
        {"0 coils written", buildWriteMultipleCoils(1, 0, 0, data.data()), false},
        {"1969 coils written", buildWriteMultipleCoils(1, 0, 1969, data.data()), false},
        {"coils without their bytes", buildWriteMultipleCoils(1, 0, 8, nullptr), false},
        {"read 1, write 1", buildReadWriteRegisters(1, 0, 1, 0, 1, data.data()), true},
        {"read 0", buildReadWriteRegisters(1, 0, 0, 0, 1, data.data()), false},
        {"read 126", buildReadWriteRegisters(1, 0, 126, 0, 1, data.data()), false},
        {"write 0", buildReadWriteRegisters(1, 0, 1, 0, 0, data.data()), false},
        {"write 122", buildReadWriteRegisters(1, 0, 1, 0, 122, data.data()), false},
        {"write without its bytes", buildReadWriteRegisters(1, 0, 1, 0, 1, nullptr), false},
    };
    // A length of 0 is the builders' sign of refusal, so only that is checked here; the contents
    // of accepted frames are compared byte for byte in the tests above.
    for (const Case& c : cases) EXPECT_EQ(c.frame.length != 0, c.sent) << c.name;
}

// The frame goes in without a CRC and comes out unchanged behind six header bytes: transaction
// number, protocol 0 and length, high byte first. The length counts from the unit address, so this
// 6-byte frame gives 0x0006 and 12 bytes in all.
TEST(Mbap, FirstRequestOfTheProgram) {
    const uint8_t frame[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x02};
    // Holds the largest request exactly, which the last call below fills to the end.
    uint8_t out[mbapHeaderSize + maxTcpFrame];
    const size_t n = buildMbapRequest(out, 1, frame, sizeof frame);
    EXPECT_EQ(Bytes(out, out + n),
              (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04, 0x00, 0x00, 0x00, 0x02}));

    // One byte too many must yield 0. The same vector then serves for the largest frame, by
    // passing maxTcpFrame as the size.
    const std::vector<uint8_t> tooLong(maxTcpFrame + 1, 0);
    EXPECT_EQ(buildMbapRequest(out, 2, tooLong.data(), tooLong.size()), 0u);
    const size_t full = buildMbapRequest(out, 0xABCD, tooLong.data(), maxTcpFrame);
    EXPECT_EQ(full, mbapHeaderSize + maxTcpFrame);
    // The number 0xABCD and the length 0x0102, which is 258, both need two bytes, so swapped byte
    // order would show in either field.
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xAB, 0xCD, 0x00, 0x00, 0x01, 0x02}));
}

// The values agree with 3.5 characters of ten bits, rounded up to whole milliseconds and never
// below 2. At 9600 baud, 35 bits take 3.65 ms, giving 4; at 38400 they take 0.91 ms, and the floor
// gives 2.
TEST(RtuTiming, QuietTimeByBaudRate) {
    const std::pair<uint32_t, uint32_t> table[] = {
        {1200, 30}, {2400, 15}, {4800, 8}, {9600, 4}, {19200, 2}, {38400, 2}, {115200, 2},
    };
    for (auto [baud, ms] : table) EXPECT_EQ(quietTimeMs(baud), ms) << baud;
}

// COM numbers count from 1 and ttyS numbers from 0, so COM1 becomes ttyS0. COM0 and COMX name no
// such port and are treated like other bare names, with /dev/ put in front. A name that is already
// a full path stays as it is.
TEST(PortNames, LinuxDevicePaths) {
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

// Without a colon the port is 502. Once there is a colon, a whole decimal number from 1 to 65535
// must follow: an empty port, a sign or trailing letters refuse the text. Host names are refused
// too, even localhost, as is a leading space.
TEST(TcpAddress, DottedQuadWithOptionalPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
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
        // ASSERT rather than EXPECT: after a wrong verdict the address and port would mean
        // nothing, so the test stops here.
        ASSERT_EQ(parseTcpAddress(c.text, address, port), c.ok) << c.text;
        if (!c.ok) continue;
        char text[INET_ADDRSTRLEN];
        // The address goes into in_addr without conversion, so parseTcpAddress must deliver it in
        // network byte order. The port is compared as a plain number and so must be in host order.
        in_addr in{address};
        EXPECT_STREQ(inet_ntop(AF_INET, &in, text, sizeof text), c.host);
        EXPECT_EQ(port, c.port) << c.text;
    }
}
