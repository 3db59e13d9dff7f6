// The link's reports to the monitor, at a real peer: every send and every answer, as the bytes
// went and came, with attempt and result; and the lost connection of a peer that went away.
#include <gtest/gtest.h>

#include "comm/link.h"
#include "monitor/traffic_log.h"
#include "support/scripted_slave.h"

namespace tarvolin {
namespace {

using test::Bytes;
using test::Reply;
using test::ScriptedSlave;

// Copies the held records into a vector, so that a test can index them and pair each request with
// its answer.
std::vector<TrafficRecord> records(const TrafficLog& log) {
    std::vector<TrafficRecord> all;
    log.forEach(0, log.endSeq(), [&](const TrafficRecord& r) { all.push_back(r); });
    return all;
}

// Slave 1, function 4, ten registers from 1000: the scripted answers and the start and length
// checks rely on these values. The retries happen inside this one call, so its result is that of
// the last attempt.
ResultCode readTen(ModbusLink& link) {
    uint8_t buffer[253];
    return link.readInputRegisters(1, 4, 1000, buffer, 10, 20);
}

TEST(TrafficTap, ReportsEachAttemptOnEitherTransportAsOnTheLine) {
    for (const auto transport : {ScriptedSlave::Transport::rtu, ScriptedSlave::Transport::tcp}) {
        const bool tcp = transport == ScriptedSlave::Transport::tcp;
        SCOPED_TRACE(tcp ? "tcp" : "rtu");
        ScriptedSlave slave(transport);
        ASSERT_TRUE(slave.ok());
        // Function code and byte count, then ten registers that each hold their own address, high
        // byte first: 1000 goes out as 0x03, 0xE8.
        Bytes answerPdu{0x04, 20};
        for (uint16_t reg = 1000; reg < 1010; ++reg) {
            answerPdu.push_back(static_cast<uint8_t>(reg >> 8));
            answerPdu.push_back(static_cast<uint8_t>(reg));
        }
        // Silence, then (RTU) a bad CRC, then the answer; then an exception.
        slave.push({Reply::silence()});
        // The slave uses up one reply for each attempt, in the order pushed. Modbus TCP carries no
        // CRC, so that step is left out there and the TCP run is one attempt shorter.
        if (!tcp) slave.push({Reply::frame(answerPdu).withBadCrc()});
        slave.push({Reply::frame(answerPdu)});
        slave.push({Reply::exception(0x04, 0x02)});
        ModbusLink link;
        TrafficLog log;
        // Set before the link opens, so the very first request is reported. Opening adds no record
        // of its own, or the count of two per attempt would not hold.
        link.setTrafficSink(&log);
        ASSERT_EQ(tcp ? link.tcpConnect(slave.tcpAddress().c_str())
                      : link.serialOpen(slave.devicePath().c_str(), 115200, 0),
                  1);
        const ResultCode first = readTen(link);
        // An exception is a final answer and is not retried, so this read takes a single attempt.
        const ResultCode second = readTen(link);
        EXPECT_EQ(first, rcOk);
        EXPECT_EQ(second, rcException);

        const auto seen = records(log);
        const auto sent = slave.requests();
        const size_t attempts = tcp ? 3 : 4; // 2 or 3 for the first transaction, 1 after
        // These must stop the test on failure, because the loop and the checks after it index both
        // lists.
        ASSERT_EQ(seen.size(), 2 * attempts);
        ASSERT_EQ(sent.size(), attempts);
        const std::vector<ResultCode> results = tcp ? std::vector<ResultCode>{rcTimeout, rcOk, rcException}
                                             : std::vector<ResultCode>{rcTimeout, rcCrcError, rcOk,
                                                                rcException};
        // Records alternate: attempt i has its request at 2 * i and its outcome at 2 * i + 1. A
        // time-out still gives an answer record, with no bytes but with a round trip above zero.
        for (size_t i = 0; i < attempts; ++i) {
            const TrafficRecord& out = seen[2 * i];
            const TrafficRecord& in = seen[2 * i + 1];
            EXPECT_FALSE(out.isAnswer());
            EXPECT_TRUE(in.isAnswer());
            EXPECT_EQ(out.bytes, sent[i].wire) << i;
            EXPECT_EQ(in.result, results[i]) << i;
            EXPECT_EQ(out.framing, tcp ? Framing::tcp : Framing::rtu);
            EXPECT_EQ(in.info.start, 1000);
            EXPECT_EQ(in.info.length, 10);
            EXPECT_GT(in.roundTripUs, 0u);
            EXPECT_GE(in.wallUs, out.wallUs);
        }
        EXPECT_EQ(seen[0].attempt, 0);
        EXPECT_EQ(seen[2].attempt, 1);
        EXPECT_TRUE(seen[1].bytes.empty()); // silence
        // The good answer belongs to the last attempt but one. Over TCP it must repeat that
        // request's transaction id, so the id is taken from what the slave received.
        const Bytes okAnswer = tcp ? test::mbapFrame(sent[attempts - 2].transactionId, 1, answerPdu)
                                   : test::rtuFrame(1, answerPdu);
        // The outcome of attempt index attempts - 2 lies at 2 * (attempts - 2) + 1, which is
        // record 3 over TCP and 5 over RTU.
        EXPECT_EQ(seen[2 * attempts - 3].bytes, okAnswer);
        if (tcp) {
            EXPECT_EQ(seen[1].endpoints.peerPort, slave.port());
        }
        const TrafficCounters c = log.counters();
        EXPECT_EQ(c.requests, attempts);
        // Each of the two reads has one first attempt, and the rest are retries: one over TCP, two
        // over RTU.
        EXPECT_EQ(c.retries, attempts - 2);
        EXPECT_EQ(c.exceptions[2], 1u);
        // Silence, a bad CRC and an exception are failures of a read, not of the connection.
        EXPECT_FALSE(link.connectionLost());
    }
}

TEST(TrafficTap, APeerThatGoesAwayIsALostConnection) {
    {
        ScriptedSlave slave(ScriptedSlave::Transport::tcp);
        // The peer closes the connection instead of answering. The link marks it as lost but does
        // not close its own side.
        slave.push({Reply::close()});
        ModbusLink link;
        ASSERT_EQ(link.tcpConnect(slave.tcpAddress().c_str()), 1);
        EXPECT_EQ(readTen(link), rcSocketError);
        EXPECT_TRUE(link.connectionLost());
        EXPECT_TRUE(link.connectionOpen()); // the window decides what to do with it
    }
    {
        // A USB adapter pulled out: the port's other end is gone.
        ScriptedSlave slave(ScriptedSlave::Transport::rtu);
        ModbusLink link;
        ASSERT_EQ(link.serialOpen(slave.devicePath().c_str(), 115200, 0), 1);
        // Nothing was scripted, so the slave answers by itself. This good read shows that the port
        // worked before it was unplugged.
        EXPECT_EQ(readTen(link), rcOk);
        EXPECT_FALSE(link.connectionLost());
        slave.stop();
        slave.pty()->unplug();
        // The exact code is left open; what matters is that the read fails and the loss is
        // noticed.
        EXPECT_NE(readTen(link), rcOk);
        EXPECT_TRUE(link.connectionLost());
        // Closing clears the lost mark, so it does not carry over to a later connection.
        link.close();
        EXPECT_FALSE(link.connectionLost());
    }
}

} // namespace
} // namespace tarvolin
