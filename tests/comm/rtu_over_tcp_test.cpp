// RTU frames over a TCP connection, as a serial device server carries them: the link against a
// loopback slave that takes and answers RTU frames on its socket.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "comm/function_codes.h"
#include "comm/link.h"
#include "support/scripted_slave.h"
#include "support/unanswered_listener.h"

using namespace tarvolin;
using test::Answer;
using test::Bytes;
using test::Reply;
using test::Request;
using test::ScriptedSlave;

namespace {

const Bytes twoRegisters{0x04, 0x04, 0x00, 0x00, 0x00, 0x01};

class RtuOverTcp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(slave.ok());
        ASSERT_EQ(link.rtuOverTcpConnect(slave.tcpAddress().c_str()), 1);
        ASSERT_TRUE(link.connectionOpen());
    }

    ResultCode readTwoRegisters() {
        return link.readInputRegisters(1, fcReadInputRegisters, 0, buffer, 2, 4);
    }
    Bytes registers() const { return Bytes(buffer, buffer + 4); }

    ScriptedSlave slave{ScriptedSlave::Transport::rtuOverTcp};
    ModbusLink link;
    uint8_t buffer[253] = {};
};

// The bytes on the connection are exactly those of the serial line: address, PDU and the CRC
// low byte first, no MBAP header; the link counts as neither serial nor Modbus TCP.
TEST_F(RtuOverTcp, RequestsGoOutAsRtuFramesWithTheirCrc) {
    EXPECT_TRUE(link.rtuOverTcp());
    EXPECT_FALSE(link.tcpMode());
    EXPECT_EQ(link.comHandle(), invalidComHandle);

    ASSERT_EQ(readTwoRegisters(), rcOk);
    EXPECT_EQ(registers(), (Bytes{0, 0, 0, 1}));
    const uint8_t data[2] = {0x12, 0x34};
    ASSERT_EQ(link.writeRegisters(7, fcWriteMultipleRegisters, 6, data, 1, 2), rcOk);

    const std::vector<Request> requests = slave.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].wire, (Bytes{0x01, 0x04, 0x00, 0x00, 0x00, 0x02, 0x71, 0xCB}));
    EXPECT_EQ(requests[1].wire,
              test::rtuFrame(7, {0x10, 0x00, 0x06, 0x00, 0x01, 0x02, 0x12, 0x34}));
    EXPECT_EQ(link.transactionId(), 0) << "no MBAP transaction identifiers";
}

// What the device server passes on as it comes off its serial line: answers in pieces, bad
// CRCs, noise, other units, answers later than a serial line's 375 ms.
struct AnswerCase {
    const char* name;
    std::vector<Answer> script; // the answers to the first requests; later ones are correct
    ResultCode result;
    size_t requests;
};

TEST_F(RtuOverTcp, AnswersAreTakenAsOnTheSerialLine) {
    const Reply good = Reply::frame(twoRegisters);
    const AnswerCase cases[] = {
        {"split into single bytes", {{good.splitBytes()}}, rcOk, 1},
        {"bad CRC, then tried again", {{good.withBadCrc()}}, rcOk, 2},
        {"three bad CRCs", {{good.withBadCrc()}, {good.withBadCrc()}, {good.withBadCrc()}},
         rcCrcError, 3},
        {"noise before the answer", {{Reply::raw(Bytes(40, 0xFF)), good.after(20)}}, rcOk, 1},
        {"another unit's answer first",
         {{good.fromUnit(9), good.after(20)}},
         rcOk,
         1},
        {"600 ms late: within the network's time-out", {{good.after(600)}}, rcOk, 1},
        {"busy", {{Reply::exception(fcReadInputRegisters, 6)}}, rcBusy, 1},
        {"wrong function", {{Reply::frame({0x03, 0x04, 0, 0, 0, 1})}}, rcWrongResponse, 1},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = slave.requestCount();
        for (const Answer& a : c.script) slave.push(a);
        std::fill(std::begin(buffer), std::end(buffer), 0);
        EXPECT_EQ(readTwoRegisters(), c.result);
        if (c.result == rcOk) {
            EXPECT_EQ(registers(), (Bytes{0, 0, 0, 1}));
        }
        EXPECT_EQ(slave.requestCount() - before, c.requests);
        // Whatever a case left on the connection is dropped before the next request.
        ASSERT_TRUE(slave.waitScriptDone(5000));
    }
}

// A device that stays silent costs three sends, each waited for with the Modbus TCP time-out.
TEST_F(RtuOverTcp, ASilentDeviceIsAskedThreeTimes) {
    slave.setHandler([](const Request&) { return Answer{}; });
    EXPECT_EQ(readTwoRegisters(), rcTimeout);
    EXPECT_EQ(slave.requestCount(), 3u);
}

// Bytes that keep coming for longer than an answer may take: the first try gives up at its
// time-out, and the answer to a later try is taken once the flood has stopped.
TEST_F(RtuOverTcp, AFloodOfBytesCostsATryAndNoMore) {
    slave.push({Reply::raw(Bytes(1500, 0x55)).splitBytes()});
    EXPECT_EQ(readTwoRegisters(), rcOk);
    EXPECT_EQ(registers(), (Bytes{0, 0, 0, 1}));
    EXPECT_GE(slave.requestCount(), 2u);
}

// A device server that closes the connection ends the transaction at once with -8, without
// another try, and every transaction after it the same way until the link is opened again.
TEST_F(RtuOverTcp, AConnectionClosedByTheServerIsASocketError) {
    slave.push({Reply::close()});
    EXPECT_EQ(readTwoRegisters(), rcSocketError);
    EXPECT_EQ(slave.requestCount(), 1u);
    EXPECT_EQ(readTwoRegisters(), rcSocketError);
    EXPECT_EQ(slave.requestCount(), 1u);

    link.close();
    ASSERT_EQ(link.rtuOverTcpConnect(slave.tcpAddress().c_str()), 1);
    EXPECT_EQ(readTwoRegisters(), rcOk);
}

TEST(RtuOverTcpConnect, RefusedUnparsableAndCancelled) {
    ModbusLink link;
    // A loopback port where nothing listens refuses at once.
    uint16_t freePort = 0;
    {
        ScriptedSlave gone(ScriptedSlave::Transport::rtuOverTcp);
        ASSERT_TRUE(gone.ok());
        freePort = gone.port();
    }
    EXPECT_EQ(link.rtuOverTcpConnect(("127.0.0.1:" + std::to_string(freePort)).c_str()), 0);
    EXPECT_FALSE(link.connectionOpen());
    EXPECT_EQ(link.rtuOverTcpConnect("not an address"), 0);
    EXPECT_FALSE(link.rtuOverTcp());

    test::UnansweredListener host;
    ASSERT_TRUE(host.ok());
    std::future<int> connected = std::async(std::launch::async, [&] {
        return link.rtuOverTcpConnect(host.address().c_str());
    });
    link.cancel();
    ASSERT_EQ(connected.wait_for(std::chrono::seconds(4)), std::future_status::ready);
    EXPECT_EQ(connected.get(), resultNumber(rcCancelled));
    EXPECT_FALSE(link.connectionOpen());
}

// Opening another transport closes the connection to the device server.
TEST_F(RtuOverTcp, AnotherOpenReplacesTheConnection) {
    ScriptedSlave other(ScriptedSlave::Transport::tcp);
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(link.tcpConnect(other.tcpAddress().c_str()), 1);
    EXPECT_FALSE(link.rtuOverTcp());
    EXPECT_EQ(link.rtuLine(), nullptr);
    EXPECT_EQ(readTwoRegisters(), rcOk);
    EXPECT_EQ(other.requestCount(), 1u);
    EXPECT_EQ(slave.requestCount(), 0u);
}

} // namespace
