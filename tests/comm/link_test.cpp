// The link as an object: several of them in one program, their waits ended by cancel(), and
// the link's thread running what it is handed in order.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

#include "comm/function_codes.h"
#include "comm/link.h"
#include "comm/link_worker.h"
#include "support/scripted_slave.h"
#include "support/unanswered_listener.h"

using namespace tarvolin;
using test::Answer;
using test::Bytes;
using test::Request;
using test::ScriptedSlave;

namespace {

ResultCode readTwoRegisters(ModbusLink& link, uint8_t* buffer) {
    return link.readInputRegisters(1, fcReadInputRegisters, 0, buffer, 2, 4);
}

Answer silent(const Request&) {
    return {};
}

// Two links side by side, each on its own transport and thread: neither sees the other's
// bytes, transaction identifiers or cancel.
TEST(Link, TwoLinksInOneProgramKeepTheirOwnState) {
    ScriptedSlave tcpSlave(ScriptedSlave::Transport::tcp);
    ScriptedSlave rtuSlave(ScriptedSlave::Transport::rtu);
    ASSERT_TRUE(tcpSlave.ok() && rtuSlave.ok());
    ModbusLink overTcp;
    ModbusLink overRtu;
    ASSERT_EQ(overTcp.tcpConnect(tcpSlave.tcpAddress().c_str()), 1);
    ASSERT_EQ(overRtu.serialOpen(rtuSlave.devicePath().c_str(), 115200, 0), 1);
    EXPECT_TRUE(overTcp.tcpMode());
    EXPECT_FALSE(overRtu.tcpMode());

    constexpr int rounds = 20;
    auto poll = [](ModbusLink& link) {
        int failures = 0;
        for (int i = 0; i < rounds; ++i) {
            uint8_t buffer[253] = {};
            failures += readTwoRegisters(link, buffer) == rcOk &&
                                Bytes(buffer, buffer + 4) == Bytes{0, 0, 0, 1}
                            ? 0
                            : 1;
        }
        return failures;
    };
    std::future<int> tcpFailures = std::async(std::launch::async, poll, std::ref(overTcp));
    std::future<int> rtuFailures = std::async(std::launch::async, poll, std::ref(overRtu));
    EXPECT_EQ(tcpFailures.get(), 0);
    EXPECT_EQ(rtuFailures.get(), 0);
    EXPECT_EQ(tcpSlave.requestCount(), size_t{rounds});
    EXPECT_EQ(rtuSlave.requestCount(), size_t{rounds});
    EXPECT_EQ(overTcp.transactionId(), rounds);
    EXPECT_EQ(overRtu.transactionId(), 0);

    // A cancel of one link leaves the other alone.
    overRtu.cancel();
    uint8_t buffer[253];
    EXPECT_EQ(readTwoRegisters(overTcp, buffer), rcOk);
    EXPECT_EQ(readTwoRegisters(overRtu, buffer), rcCancelled);
}

// A silent device holds a transaction for three time-outs; cancel() ends it at the wait it is
// in, with no further attempt, and the link works again once it has been closed and opened.
TEST(Link, CancelEndsAWaitForASilentDeviceOnEitherTransport) {
    for (const auto transport : {ScriptedSlave::Transport::tcp, ScriptedSlave::Transport::rtu}) {
        const bool tcp = transport == ScriptedSlave::Transport::tcp;
        SCOPED_TRACE(tcp ? "tcp" : "rtu");
        ScriptedSlave slave(transport);
        ASSERT_TRUE(slave.ok());
        slave.setHandler(silent);
        ModbusLink link;
        const auto open = [&] {
            return tcp ? link.tcpConnect(slave.tcpAddress().c_str())
                       : link.serialOpen(slave.devicePath().c_str(), 19200, 0);
        };
        ASSERT_EQ(open(), 1);

        std::future<ResultCode> result = std::async(std::launch::async, [&] {
            uint8_t buffer[253];
            return readTwoRegisters(link, buffer);
        });
        ASSERT_TRUE(slave.waitForRequests(1, 5000));
        link.cancel();
        // Well before the first attempt's time-out (375 ms, 1 s) would have ended it.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(result.get(), rcCancelled);
        EXPECT_EQ(slave.requestCount(), 1u) << "a cancelled transaction is not tried again";

        // Until the link is closed every transaction ends at once, without a byte on the line.
        uint8_t buffer[253];
        EXPECT_EQ(readTwoRegisters(link, buffer), rcCancelled);
        link.close();
        EXPECT_FALSE(link.connectionOpen());
        // A closed link sends nothing and answers as a line without a device, at once.
        EXPECT_EQ(readTwoRegisters(link, buffer), rcTimeout) << "a closed link";
        EXPECT_EQ(slave.requestCount(), 1u);

        slave.setHandler([](const Request& r) { return Answer{test::okReply(r)}; });
        ASSERT_EQ(open(), 1);
        EXPECT_EQ(readTwoRegisters(link, buffer), rcOk);
    }
}

// A connect that the host does not answer waits up to 5 s; cancel() ends it as a cancel, not
// as a refusal.
TEST(Link, CancelEndsAConnectThatIsNotAnswered) {
    test::UnansweredListener host;
    ASSERT_TRUE(host.ok());
    const std::string address = host.address();

    ModbusLink link;
    std::future<int> connected =
        std::async(std::launch::async, [&] { return link.tcpConnect(address.c_str()); });
    // Still waiting for the host: the attempt has not failed on its own.
    ASSERT_EQ(connected.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    link.cancel();
    ASSERT_EQ(connected.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(connected.get(), resultNumber(rcCancelled));
    EXPECT_FALSE(link.connectionOpen());
}

// What the window reads of the link it reads without the lock: while a transaction holds the
// line, waiting for a silent device, the window still learns at once what is open.
TEST(Link, WhatIsOpenIsReadWithoutWaitingForTheTransaction) {
    const struct {
        ScriptedSlave::Transport transport;
        bool tcpMode, rtuOverTcp, port;
    } cases[] = {
        {ScriptedSlave::Transport::rtu, false, false, true},
        {ScriptedSlave::Transport::tcp, true, false, false},
        {ScriptedSlave::Transport::rtuOverTcp, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tcpMode ? "tcp" : c.rtuOverTcp ? "rtu over tcp" : "serial");
        ScriptedSlave slave(c.transport);
        ASSERT_TRUE(slave.ok());
        slave.setHandler(silent);
        ModbusLink link;
        const int opened =
            c.transport == ScriptedSlave::Transport::rtu
                ? link.serialOpen(slave.devicePath().c_str(), 9600, 0)
            : c.tcpMode ? link.tcpConnect(slave.tcpAddress().c_str())
                        : link.rtuOverTcpConnect(slave.tcpAddress().c_str());
        ASSERT_EQ(opened, 1);

        std::future<ResultCode> result = std::async(std::launch::async, [&] {
            uint8_t buffer[253];
            return readTwoRegisters(link, buffer);
        });
        ASSERT_TRUE(slave.waitForRequests(1, 5000));
        EXPECT_TRUE(link.connectionOpen());
        EXPECT_EQ(link.tcpMode(), c.tcpMode);
        EXPECT_EQ(link.rtuOverTcp(), c.rtuOverTcp);
        EXPECT_EQ(link.comHandle() != invalidComHandle, c.port);
        EXPECT_FALSE(link.connectionLost());
        EXPECT_EQ(link.baudRate(), c.port ? 9600u : 19200u);
        // Had any of them waited for the lock, the transaction would be over by now.
        EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        link.cancel();
        EXPECT_EQ(result.get(), rcCancelled);
        link.close();
        EXPECT_FALSE(link.connectionOpen());
        EXPECT_EQ(link.comHandle(), invalidComHandle);
    }
}

// The link's thread opens, uses and closes each kind of transport over and over while the
// window reads what is open without the lock: it sees each open and close as it is made.
// Every read is of the link's atomics, never of the transport (ThreadSanitizer checks that).
TEST(Link, TheWindowSeesEachOpenAndCloseWhileTheLinkMakesThem) {
    ScriptedSlave serial(ScriptedSlave::Transport::rtu);
    ScriptedSlave tcp(ScriptedSlave::Transport::tcp);
    ScriptedSlave server(ScriptedSlave::Transport::rtuOverTcp);
    ASSERT_TRUE(serial.ok() && tcp.ok() && server.ok());
    enum Seen { closed, serialLine, modbusTcp, rtuOverTcp };
    constexpr int rounds = 30;
    ModbusLink link;
    std::atomic<int> seen{closed};
    std::atomic<bool> done{false};
    testing::internal::CaptureStdout(); // every open of the port says so
    std::future<int> failures = std::async(std::launch::async, [&] {
        int failed = 0;
        // Until the window has seen what was just opened or closed, 5 s at most.
        const auto untilSeen = [&](int what) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (seen != what && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            return seen == what ? 0 : 1;
        };
        uint8_t buffer[253];
        for (int round = 0; round < rounds; ++round) {
            failed += link.serialOpen(serial.devicePath().c_str(), 19200, 0) != 1 ? 1 : 0;
            failed += untilSeen(serialLine);
            failed += readTwoRegisters(link, buffer) != rcOk ? 1 : 0;
            failed += link.tcpConnect(tcp.tcpAddress().c_str()) != 1 ? 1 : 0;
            failed += untilSeen(modbusTcp);
            failed += readTwoRegisters(link, buffer) != rcOk ? 1 : 0;
            failed += link.rtuOverTcpConnect(server.tcpAddress().c_str()) != 1 ? 1 : 0;
            failed += untilSeen(rtuOverTcp);
            failed += readTwoRegisters(link, buffer) != rcOk ? 1 : 0;
            link.close();
            failed += untilSeen(closed);
        }
        done = true;
        return failed;
    });
    while (!done) {
        const bool port = link.comHandle() != invalidComHandle;
        (void)link.connectionLost();
        (void)link.transactionId();
        (void)link.quietWaitSpentUs();
        seen = !link.connectionOpen() ? closed
               : link.tcpMode()       ? modbusTcp
               : link.rtuOverTcp()    ? rtuOverTcp
               : port                 ? serialLine
                                      : closed;
    }
    EXPECT_EQ(failures.get(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(link.connectionOpen());
    EXPECT_EQ(link.transactionId(), rounds);
    EXPECT_EQ(serial.requestCount() + server.requestCount(), size_t{2 * rounds});
}

// The link's thread runs jobs one at a time in the order handed over; jobs dropped before
// their turn report rcCancelled, in order, and never run.
TEST(LinkWorker, RunsInOrderAndDropsWhatIsQueued) {
    LinkWorker worker;
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<ResultCode> results;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> firstStarted{false};
    auto record = [&](ResultCode result) {
        std::lock_guard lock(mutex);
        results.push_back(result);
    };
    worker.post(
        [&] {
            firstStarted = true;
            released.wait();
            std::lock_guard lock(mutex);
            ran.push_back(1);
            return rcBusy;
        },
        record);
    for (int n = 2; n <= 4; ++n)
        worker.post(
            [&, n] {
                std::lock_guard lock(mutex);
                ran.push_back(n);
                return rcOk;
            },
            record);
    while (!firstStarted) std::this_thread::yield();
    EXPECT_EQ(worker.pending(), 4u);
    worker.dropQueued();
    EXPECT_EQ(results, (std::vector<ResultCode>{rcCancelled, rcCancelled, rcCancelled}));
    worker.post(
        [&] {
            std::lock_guard lock(mutex);
            ran.push_back(5);
            return rcException;
        },
        record);
    release.set_value();
    while (worker.pending() != 0) std::this_thread::yield();
    worker.stop();
    worker.post([] { return rcOk; }, record); // after stop: dropped at once
    EXPECT_EQ(ran, (std::vector<int>{1, 5}));
    EXPECT_EQ(results,
              (std::vector<ResultCode>{rcCancelled, rcCancelled, rcCancelled, rcBusy, rcException,
                                       rcCancelled}));
}

// Close keeps the work the user committed: dropReads() takes only the reads out of the queue,
// the committed jobs run in their order; a lost connection reports committed jobs as not done.
TEST(LinkWorker, KeepsCommittedWorkWhereReadsAreDropped) {
    LinkWorker worker;
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::pair<int, ResultCode>> results; // job, result
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> firstStarted{false};
    const auto job = [&](int n) {
        return [&, n] {
            if (n == 1) {
                firstStarted = true;
                released.wait();
            }
            std::lock_guard lock(mutex);
            ran.push_back(n);
            return n == 1 ? rcBusy : rcOk;
        };
    };
    const auto record = [&](int n) {
        return [&, n](ResultCode result) {
            std::lock_guard lock(mutex);
            results.emplace_back(n, result);
        };
    };
    worker.post(job(1), record(1));
    for (int n = 2; n <= 5; ++n) worker.post(job(n), record(n), n % 2 == 1);
    while (!firstStarted) std::this_thread::yield();
    worker.dropReads();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(results, (std::vector<std::pair<int, ResultCode>>{{2, rcCancelled}, {4, rcCancelled}}));
    }
    EXPECT_EQ(worker.pending(), 3u);
    worker.post(job(6), record(6), true);
    worker.post(job(7), record(7));
    worker.dropQueued(rcTimeout);
    release.set_value();
    while (worker.pending() != 0) std::this_thread::yield();
    worker.stop();
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_EQ(results, (std::vector<std::pair<int, ResultCode>>{{2, rcCancelled},
                                                         {4, rcCancelled},
                                                         {3, rcTimeout},
                                                         {5, rcTimeout},
                                                         {6, rcTimeout},
                                                         {7, rcCancelled},
                                                         {1, rcBusy}}));
}

} // namespace
