// The transactions over Modbus TCP at a scripted slave on a loopback listener.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "comm/link.h"
#include "comm/result_codes.h"
#include "comm/rtu.h"
#include "comm/tcp_client.h"
#include "support/scripted_slave.h"

using namespace tarvolin;
using test::Bytes;
using test::mbapFrame;
using test::Reply;
using test::ScriptedSlave;

namespace {

// Runs Modbus transactions of a ModbusLink against a slave on the loopback interface and compares
// result codes, the caller's buffer and the requests the slave recorded. The fixture connects the
// link before each of its tests. A test queues replies with push first, because the slave answers
// from that queue while the transaction call is still waiting. With nothing queued, the slave
// answers by itself, and the two registers read here then come as 0 and 1. The last two tests
// leave the fixture out, since they need a port without a listener and a listener on port 502.
class TcpTransactionTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so no test runs without a
        // slave and an open connection.
        ASSERT_TRUE(slave.ok());
        ASSERT_EQ(link.tcpConnect(slave.tcpAddress().c_str()), 1);
    }
    void TearDown() override {
        link.close();
        slave.stop();
    }

    // Two registers are four bytes, hence the pair 2 and 4; the arguments before the buffer are
    // unit 1, function 4 and start address 0.
    ResultCode readTwoRegisters(uint8_t* buffer) { return link.readInputRegisters(1, 4, 0, buffer, 2, 4); }

    // Members are destroyed in reverse order, so the link goes before the slave it talks to.
    ScriptedSlave slave{ScriptedSlave::Transport::tcp};
    ModbusLink link;
};

} // namespace

TEST_F(TcpTransactionTest, FirstRequestOfTheProgram) {
    // A new link counts from 0: its first request carries 1.
    EXPECT_EQ(link.transactionId(), 0);
    uint8_t buffer[253] = {};
    EXPECT_EQ(readTwoRegisters(buffer), rcOk);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x00, 0x00, 0x00, 0x01}));
    // Fatal on purpose: indexing the first request below needs at least one entry.
    ASSERT_EQ(slave.requestCount(), 1u);
    // Six header bytes come first: transaction 1, protocol 0 and length 6. The six counted bytes
    // follow: unit 1, function 4, start 0, quantity 2. No CRC is sent.
    EXPECT_EQ(slave.requests()[0].wire,
              (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x04, 0x00, 0x00, 0x00, 0x02}));
}

TEST_F(TcpTransactionTest, IdentifiersKeepCountingAcrossReconnectsAndWrap) {
    TcpConnection* connection = link.tcpConnection();
    ASSERT_NE(connection, nullptr);
    // The counter is raised before it is used, so 65534 gives 65535 on the next request, then 0
    // and 1. Zero is not left out when it wraps.
    connection->setTransactionId(65534);
    uint8_t buffer[253];
    EXPECT_EQ(readTwoRegisters(buffer), rcOk);
    // The counter must outlive the connection: the request after this reconnect carries 0, the
    // successor of 65535, and not a fresh 1.
    link.close();
    ASSERT_EQ(link.tcpConnect(slave.tcpAddress().c_str()), 1);
    EXPECT_EQ(readTwoRegisters(buffer), rcOk);
    EXPECT_EQ(readTwoRegisters(buffer), rcOk);
    const std::vector<test::Request> seen = slave.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].transactionId, 65535);
    EXPECT_EQ(seen[1].transactionId, 0);
    EXPECT_EQ(seen[2].transactionId, 1);
}

TEST_F(TcpTransactionTest, ReadFileRecordGivesWhatTheSerialLineGives) {
    // Larger than the answer, so that the bytes behind it can show a write that goes too far.
    uint8_t buffer[255 + 8];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    uint16_t byteCount = 0;
    // Asks for 100 registers, which are 200 record bytes. The length byte and the type byte in
    // front of them are delivered too, which makes 202.
    EXPECT_EQ(link.readFileRecord(1, 20, 6, 2, 0, buffer, 100, &byteCount), rcOk);
    EXPECT_EQ(byteCount, 202);
    // The length byte counts the type byte and the record: 1 + 200 = 201.
    EXPECT_EQ(buffer[0], 201);
    EXPECT_EQ(buffer[1], 6);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(buffer[2 + k], k & 0xFF) << k;
    // Bytes 202 to 262 must still hold the fill value.
    for (size_t i = 202; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
}

TEST_F(TcpTransactionTest, AnswerInSinglePiecesIsAssembled) {
    // The six bytes given are the PDU; with the seven header bytes up to the unit, 13 bytes arrive
    // one by one. The receive has to go on reading until the announced length is there.
    slave.push({Reply::frame({0x04, 0x04, 0xCA, 0xFE, 0xBE, 0xEF}).splitBytes()});
    uint8_t buffer[253] = {};
    EXPECT_EQ(readTwoRegisters(buffer), rcOk);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xCA, 0xFE, 0xBE, 0xEF}));
}

TEST_F(TcpTransactionTest, LateAnswerIsSkipped) {
    // The first attempt only brings the answer to the request before it; the receive waits
    // on for its own, times out, and the second attempt goes out with the next identifier.
    slave.push({Reply::frame({0x04, 0x04, 0xDE, 0xAD, 0xDE, 0xAD}).late()});
    uint8_t buffer[253] = {};
    EXPECT_EQ(readTwoRegisters(buffer), rcOk);
    // This is the slave's own answer to the second attempt; the DE AD registers of the late one
    // must not reach the caller.
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x00, 0x00, 0x00, 0x01}));
    const std::vector<test::Request> seen = slave.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The sum is computed as int, so the cast is what turns 65535 + 1 into 0, as the 16-bit
    // identifier does.
    EXPECT_EQ(seen[1].transactionId, static_cast<uint16_t>(seen[0].transactionId + 1));
}

TEST_F(TcpTransactionTest, AnswersThatEndTheTransactionAtOnce) {
    // Identical to a valid answer for two registers, so in the cases built on it only the altered
    // header field can cause the error.
    const Bytes good{0x04, 0x04, 0x00, 0x00, 0x00, 0x01};
    struct Case {
        const char* name;
        Reply reply;
        ResultCode result;
    };
    // The true length field would be 7: the unit and six PDU bytes. Length 2 has room for unit and
    // function only, and 65535 exceeds any Modbus frame. Exception 6 has a result code of its own,
    // while exception 2 gives the general one.
    const Case cases[] = {
        {"other unit", Reply::frame(good).fromUnit(2), rcWrongResponse},
        {"protocol id 1", Reply::frame(good).withProtocolId(1), rcWrongResponse},
        {"other function", Reply::frame({0x03, 0x04, 0, 0, 0, 1}), rcWrongResponse},
        {"length 0", Reply::frame(good).withLengthField(0), rcWrongResponse},
        {"length 2", Reply::frame(good).withLengthField(2), rcWrongResponse},
        {"length 65535", Reply::frame(good).withLengthField(65535), rcWrongResponse},
        {"exception 6", Reply::exception(4, 6), rcBusy},
        {"exception 2", Reply::exception(4, 2), rcException},
    };
    for (const Case& c : cases) {
        slave.push({c.reply});
        // The slave keeps counting over all cases, so each case compares with the count at its
        // start.
        const size_t before = slave.requestCount();
        uint8_t buffer[253];
        std::fill(std::begin(buffer), std::end(buffer), 0xEE);
        EXPECT_EQ(readTwoRegisters(buffer), c.result) << c.name;
        // Exactly one request more: unlike a late answer, these answers do not lead to a second
        // attempt, not even the busy exception.
        EXPECT_EQ(slave.requestCount(), before + 1) << c.name;
        EXPECT_EQ(buffer[0], 0xEE) << c.name;
        // Whatever the bad answer left in the connection must not spoil the next transaction.
        link.close();
        ASSERT_EQ(link.tcpConnect(slave.tcpAddress().c_str()), 1);
    }
}

// A short answer is an error, never zeros: the byte count must be the one asked and exactly
// that many register bytes must come. Such an answer ends the transaction after one send, and
// the caller's buffer is not touched.
TEST_F(TcpTransactionTest, RegisterAnswerOfAnotherLengthIsAWrongResponse) {
    struct Case {
        const char* name;
        Bytes pdu;
    };
    // Four bytes were asked. The first and the fourth case agree with themselves but hold one or
    // three registers; in the second and third the byte count and the bytes that came contradict
    // each other.
    const Case cases[] = {
        {"one register of two", {0x04, 0x02, 0x00, 0x00}},
        {"byte count 4, two bytes", {0x04, 0x04, 0x00, 0x00}},
        {"byte count 2, four bytes", {0x04, 0x02, 0x00, 0x00, 0x00, 0x01}},
        {"three registers of two", {0x04, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02}},
        {"no register", {0x04, 0x00}},
    };
    for (const Case& c : cases) {
        slave.push({Reply::frame(c.pdu)});
        const size_t before = slave.requestCount();
        uint8_t buffer[253];
        std::fill(std::begin(buffer), std::end(buffer), 0xEE);
        // A mark that no valid answer here produces, so that an unwanted write to the count shows
        // up.
        uint16_t received = 0xBEEF;
        EXPECT_EQ(link.readInputRegisters(1, 4, 0, buffer, 2, 4, &received), rcWrongResponse)
            << c.name;
        EXPECT_EQ(slave.requestCount(), before + 1) << c.name;
        // Checks the whole buffer, as part of a refused answer could have been copied anywhere in
        // it; the assertion stops at the first difference.
        for (size_t i = 0; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << c.name << i;
        EXPECT_EQ(received, 0xBEEF) << c.name;
        // The next answer is a whole one again.
        EXPECT_EQ(link.readInputRegisters(1, 4, 0, buffer, 2, 4, &received), rcOk) << c.name;
        // The link was not reopened, so the same connection has to serve the next transaction
        // after a refused answer.
        EXPECT_EQ(received, 4) << c.name;
        EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x00, 0x00, 0x00, 0x01})) << c.name;
    }
}

// A record may come with fewer bytes than asked (nothing pending), but its announced lengths
// must agree with each other and with what came.
TEST_F(TcpTransactionTest, ReadFileRecordLengthsMustAgree) {
    // Function, byte count 101, sub-response length 100 and type 6. The resize brings the PDU to
    // 103 bytes, which leaves 99 for the record.
    Bytes record101{0x14, 101, 100, 0x06};
    record101.resize(2 + 101, 'a');
    // The lengths agree here, 204 = 203 + 1, but 206 - 4 = 202 record bytes are two more than the
    // 100 registers asked for.
    Bytes record204{0x14, 204, 203, 0x06};
    record204.resize(2 + 204, 'b');
    struct Case {
        const char* name;
        Bytes pdu;
        ResultCode result;
        uint16_t byteCount;
    };
    // The byte count must equal the bytes behind it and be one more than the sub-response length.
    // With 02 06 AA BB the count 4 is right, but the length should be 3. A count of 1 fails
    // although 1 = 0 + 1, because there is no type byte. A count of 0 is a valid empty answer.
    const Case cases[] = {
        {"empty answer", {0x14, 0x00}, rcOk, 0},
        {"record with no bytes", {0x14, 0x02, 0x01, 0x06}, rcOk, 2},
        {"99 record bytes", record101, rcOk, 101},
        {"byte count above the bytes", {0x14, 0x05, 0x03, 0x06, 0xAA, 0xBB}, rcWrongResponse, 0},
        {"byte count below the bytes", {0x14, 0x03, 0x03, 0x06, 0xAA, 0xBB}, rcWrongResponse, 0},
        {"sub-response length off", {0x14, 0x04, 0x02, 0x06, 0xAA, 0xBB}, rcWrongResponse, 0},
        {"byte count 1", {0x14, 0x01, 0x00}, rcWrongResponse, 0},
        {"202 record bytes of 200 asked", record204, rcWrongResponse, 0},
    };
    for (const Case& c : cases) {
        slave.push({Reply::frame(c.pdu)});
        const size_t before = slave.requestCount();
        uint8_t buffer[255];
        std::fill(std::begin(buffer), std::end(buffer), 0xEE);
        uint16_t byteCount = 0xBEEF;
        EXPECT_EQ(link.readFileRecord(1, 20, 6, 2, 0, buffer, 100, &byteCount), c.result) << c.name;
        EXPECT_EQ(slave.requestCount(), before + 1) << c.name;
        if (c.result == rcOk) {
            EXPECT_EQ(byteCount, c.byteCount) << c.name;
            // The caller gets the PDU from its third byte on, without function and byte count.
            EXPECT_EQ(Bytes(buffer, buffer + byteCount),
                      Bytes(c.pdu.begin() + 2, c.pdu.begin() + 2 + byteCount))
                << c.name;
        } else {
            // On a refused answer the count keeps its mark, so callers can use it only after rcOk.
            EXPECT_EQ(byteCount, 0xBEEF) << c.name;
            EXPECT_EQ(buffer[0], 0xEE) << c.name;
        }
    }
}

// The echo of a write must have the request's length; its content is not compared.
TEST_F(TcpTransactionTest, WriteEchoOfAnotherLengthIsAWrongResponse) {
    const uint8_t reg[] = {0x00, 0x01};
    const uint8_t text[] = {'h', 'i', '\r', 0};
    // Byte count 0x0B is 11: seven bytes of type, file, record and register count, then four text
    // bytes. The whole PDU has 13 bytes.
    const Bytes fileEcho{0x15, 0x0B, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 'h', 'i', '\r', 0};
    struct Case {
        const char* name;
        bool fileRecord;
        Bytes pdu;
        ResultCode result;
    };
    // A register echo has five PDU bytes: function, start and quantity. A file record echo repeats
    // the request with its data, so its header of nine bytes is not enough.
    const Case cases[] = {
        {"registers: another start, not compared", false, {0x10, 0x12, 0x34, 0x00, 0x01}, rcOk},
        {"registers: quantity missing", false, {0x10, 0x00, 0x00, 0x00}, rcWrongResponse},
        {"registers: start alone", false, {0x10, 0x00, 0x00}, rcWrongResponse},
        {"registers: one byte too many",
         false,
         {0x10, 0x00, 0x00, 0x00, 0x01, 0x00},
         rcWrongResponse},
        {"file record: whole echo", true, fileEcho, rcOk},
        {"file record: last byte missing", true, Bytes(fileEcho.begin(), fileEcho.end() - 1),
         rcWrongResponse},
        {"file record: header alone", true, Bytes(fileEcho.begin(), fileEcho.begin() + 9),
         rcWrongResponse},
    };
    for (const Case& c : cases) {
        slave.push({Reply::frame(c.pdu)});
        const size_t before = slave.requestCount();
        const ResultCode result = c.fileRecord ? link.writeFileRecord(1, 21, 6, 2, 0, text, 2, 4)
                                        : link.writeRegisters(1, 16, 0, reg, 1, 2);
        EXPECT_EQ(result, c.result) << c.name;
        // A wrong echo does not make the link send the write again.
        EXPECT_EQ(slave.requestCount(), before + 1) << c.name;
    }
}

TEST_F(TcpTransactionTest, DeviceClosesTheConnection) {
    slave.push({Reply::close()});
    uint8_t buffer[253];
    EXPECT_EQ(readTwoRegisters(buffer), rcSocketError);
    EXPECT_EQ(slave.requestCount(), 1u);
    // No reconnection: every transaction fails until the user opens again.
    EXPECT_EQ(readTwoRegisters(buffer), rcSocketError);
    // The count stays at 1, so the second call failed without a request reaching the slave.
    EXPECT_EQ(slave.requestCount(), 1u);
}

TEST(TcpConnect, NothingListeningOrNoAddress) {
    ModbusLink link;
    // A port that was just free on loopback: nothing listens there.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    // The port stays 0, which lets the system choose a free one in bind; getsockname then tells
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    close(probe);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    EXPECT_EQ(link.tcpConnect(address.c_str()), 0);
    // 99999 does not fit a 16-bit port, and the name on the next line is not resolved: only dotted
    // addresses are accepted.
    EXPECT_EQ(link.tcpConnect("127.0.0.1:99999"), 0);
    EXPECT_EQ(link.tcpConnect("localhost"), 0);
    // Closing must also work on a link that never got a connection.
    link.close();
    EXPECT_FALSE(link.connectionOpen());
}

// Without a port the device is reached at the Modbus TCP port 502. Binding it needs root (as in
// CI); elsewhere the test is skipped.
TEST(TcpDefaultPort, AddressWithoutPortGoesTo502) {
    ModbusLink link;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int one = 1;
    // Lets bind succeed while old connections of an earlier run still linger on the port.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(502);
    inet_pton(AF_INET, "127.0.0.2", &at.sin_addr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener, 1) != 0) {
        // The skip returns from the test, so the socket has to be closed before it.
        close(listener);
        GTEST_SKIP() << "port 502 on 127.0.0.2 cannot be bound here";
    }
    // The device needs its own thread, because the read below blocks until the answer comes.
    std::thread device([listener] {
        // A client that never comes must not hold the test: wait for it a bounded time.
        pollfd ready{listener, POLLIN, 0};
        if (poll(&ready, 1, 5000) != 1) return;
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0) return;
        uint8_t request[12];
        size_t got = 0;
        // TCP may deliver the 12 request bytes in pieces; 0 or a negative result means that no
        // more will come.
        while (got < sizeof request) {
            const ssize_t n = recv(c, request + got, sizeof request - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // The answer's length field 7 covers unit, function, byte count and four register bytes.
        // Byte 6 of the request is the unit.
        if (got == sizeof request) {
            // The same transaction and unit, function 4, two registers: 0x1234 0x5678.
            const uint8_t answer[] = {request[0], request[1], 0,    0,    0,    7,   request[6],
                                      4,          4,          0x12, 0x34, 0x56, 0x78};
            (void)send(c, answer, sizeof answer, MSG_NOSIGNAL);
        }
        close(c);
    });
    // Not fatal on purpose: returning early would destroy a thread that was not joined, and that
    // ends the whole program.
    EXPECT_EQ(link.tcpConnect("127.0.0.2"), 1);
    uint8_t buffer[253] = {};
    EXPECT_EQ(link.readInputRegisters(1, 4, 0, buffer, 2, 4), rcOk);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
    link.close();
    // The thread uses the listener's descriptor, so it must have finished before the descriptor is
    // closed.
    device.join();
    close(listener);
}
