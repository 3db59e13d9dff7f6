// DeviceLink's awaitables for the rest of Modbus against the simulator's measuring module, each
// as the engine runs it and tried once with time-outs of its own; work that waits for its turn,
// ended as Close, a lost connection and quitting end queued work; the window of late answers
// an RTU line keeps after a time-out, and frames tried once that end no transaction for the
// station's health.
#include "app/window/device_link.h"
#include "comm/clock.h"
#include "comm/function_codes.h"
#include "sim/simulator.h"
#include "tests/support/test_times.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>
#include <qcorotask.h>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

using sim::ModuleTable;

// A transaction's result once the window's thread has taken it. (Coroutines of their own,
// none a lambda or a template: clang builds those badly under the sanitizers.)
QCoro::Task<> storeInto(QCoro::Task<OpenResult> task, std::optional<OpenResult>& out) {
    out = co_await task;
}
QCoro::Task<> storeInto(QCoro::Task<BitsRead> task, std::optional<BitsRead>& out) {
    out = co_await task;
}
QCoro::Task<> storeInto(QCoro::Task<RegistersRead> task, std::optional<RegistersRead>& out) {
    out = co_await task;
}
QCoro::Task<> storeInto(QCoro::Task<WriteDone> task, std::optional<WriteDone>& out) {
    out = co_await task;
}
QCoro::Task<> storeInto(QCoro::Task<ServerIdRead> task, std::optional<ServerIdRead>& out) {
    out = co_await task;
}
QCoro::Task<> storeInto(QCoro::Task<IdentificationRead> task,
                        std::optional<IdentificationRead>& out) {
    out = co_await task;
}
template <class T> T finished(QCoro::Task<T> task) {
    std::optional<T> out;
    storeInto(std::move(task), out);
    while (!out) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *out;
}

class DeviceLinkFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        sim::SimulatorOptions options;
        options.tcpPort = 0;
        options.pty = true;
        station = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(station->start(error)) << error;
    }
    void TearDown() override {
        link.reset();
        station->stop();
    }
    // A link of its own, open on the simulator over TCP or its pseudo-terminal.
    DeviceLink& open(bool tcp) {
        link = std::make_unique<DeviceLink>();
        link->setTimes(testTimes);
        const LineChoice line =
            tcp ? LineChoice{true, false, "127.0.0.1:" + std::to_string(station->tcpPort()), 0, 0}
                : LineChoice{false, false, station->ptyPath(), 115200, 0};
        const OpenResult opened = finished(link->open(line));
        EXPECT_EQ(opened.outcome, OpenOutcome::opened);
        return *link;
    }
    uint16_t moduleValue(ModuleTable table, uint16_t address) {
        return station->withModule(
            [&](sim::MeasuringModule& m) { return m.value(table, address); });
    }

    std::unique_ptr<sim::Simulator> station;
    std::unique_ptr<DeviceLink> link;
};

constexpr int kModule = sim::kModuleUnit;
using Kind = DeviceLink::Kind;

TEST_F(DeviceLinkFunctions, EachTransactionReachesTheModuleAsTheEngineRunsItAndTriedOnce) {
    DeviceLink& l = open(true);
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "tried once" : "as the engine runs it");
        const std::optional<DeviceLink::Once> how =
            once ? std::optional(DeviceLink::Once{testTimes}) : std::nullopt;
        // Function 1: the alarm enables are on from the start; 2: alarm input 2 is, 3 and 4 are
        // not (input 1 follows a door that opens and closes).
        const BitsRead coils = finished(l.readBits(kModule, fcReadCoils, 16, 4, Kind::read, how));
        EXPECT_EQ(coils.result, rcOk);
        EXPECT_EQ(coils.packed, (std::vector<uint8_t>{0x0F}));
        const BitsRead inputs =
            finished(l.readBits(kModule, fcReadDiscreteInputs, 0, 6, Kind::read, how));
        EXPECT_EQ(inputs.result, rcOk);
        ASSERT_EQ(inputs.packed.size(), 1u);
        EXPECT_EQ(inputs.packed[0] & 0x0E, 0x02);
        // Functions 3 and 4: 1.0 as ABCD, and the operating time.
        const RegistersRead holding =
            finished(l.readRegisters(kModule, fcReadHoldingRegisters, 100, 2, Kind::read, how));
        EXPECT_EQ(holding.result, rcOk);
        EXPECT_EQ(holding.registers, (std::vector<uint8_t>{0x3F, 0x80, 0x00, 0x00}));
        const RegistersRead input =
            finished(l.readRegisters(kModule, fcReadInputRegisters, 36, 2, Kind::read, how));
        EXPECT_EQ(input.result, rcOk);
        EXPECT_EQ(input.registers.size(), 4u);

        // Functions 5, 6, 15 and 16 reach it.
        EXPECT_EQ(finished(l.writeSingleCoil(kModule, 0, !once, Kind::committed, how)).result,
                  rcOk);
        EXPECT_EQ(moduleValue(ModuleTable::coils, 0), once ? 0 : 1);
        EXPECT_EQ(finished(l.writeSingleRegister(kModule, 1, once ? 20 : 30, Kind::committed,
                                                       how))
                      .result,
                  rcOk);
        EXPECT_EQ(moduleValue(ModuleTable::holdingRegisters, 1), once ? 20 : 30);
        EXPECT_EQ(finished(l.writeMultipleCoils(kModule, 0, 4, {uint8_t(once ? 0x0A : 0x05)},
                                                      Kind::committed, how))
                      .result,
                  rcOk);
        EXPECT_EQ(moduleValue(ModuleTable::coils, 0), once ? 0 : 1);
        EXPECT_EQ(moduleValue(ModuleTable::coils, 1), once ? 1 : 0);
        EXPECT_EQ(finished(l.writeMultipleRegisters(kModule, 2, {0x00, 0x00, 0x41, 0x48},
                                                          Kind::committed, how))
                      .result,
                  rcOk);
        EXPECT_EQ(moduleValue(ModuleTable::holdingRegisters, 3), 0x4148);

        // An address the module does not have: an exception, whose code a try once learns.
        const RegistersRead gap =
            finished(l.readRegisters(kModule, fcReadHoldingRegisters, 50, 1, Kind::read, how));
        EXPECT_EQ(gap.result, rcException);
        EXPECT_EQ(gap.exception, once ? 2 : 0);
        const WriteDone refused =
            finished(l.writeSingleRegister(kModule, 0, 0, Kind::committed, how));
        EXPECT_EQ(refused.result, rcException);
        EXPECT_EQ(refused.exception, once ? 3 : 0);
        // What the protocol does not allow is refused before anything is sent.
        EXPECT_EQ(finished(l.readRegisters(kModule, fcReadHoldingRegisters, 0, 126,
                                                 Kind::read, how))
                      .result,
                  rcWrongResponse);
    }
    // Function 23 writes, then reads.
    const RegistersRead both =
        finished(l.readWriteRegisters(kModule, 0, 2, 0, {0x00, 0x7B}, Kind::committed));
    EXPECT_EQ(both.result, rcOk);
    EXPECT_EQ(both.registers, (std::vector<uint8_t>{0x00, 0x7B, 0x00, 20}));
    // Functions 17 and 43/14: who it is.
    const ServerIdRead id = finished(l.reportServerId(kModule));
    EXPECT_EQ(id.result, rcOk);
    EXPECT_FALSE(id.id.id.empty());
    const IdentificationRead identity =
        finished(l.readDeviceIdentification(kModule, DeviceIdRead::basic));
    EXPECT_EQ(identity.result, rcOk);
    EXPECT_EQ(identity.identity.vendor, "Kestrel Metering");
}

// Waits for its turn on the line and notes how the wait ended. (A coroutine of its own: clang
// builds coroutine lambdas badly under the sanitizers.)
QCoro::Task<> waitForTurn(DeviceLink& link, const char* what, Kind kind,
                          std::vector<std::pair<const char*, ResultCode>>& ended) {
    DeviceLink::Call turn = link.hold(kind, 250);
    const ResultCode result = co_await turn;
    ended.emplace_back(what, result);
}

TEST_F(DeviceLinkFunctions, WorkWaitingForItsTurnEndsAsQueuedWorkDoes) {
    DeviceLink& l = open(true);
    std::vector<std::pair<const char*, ResultCode>> ended;
    const auto wait = [&](const char* what, Kind kind) { waitForTurn(l, what, kind, ended); };
    // The results are taken one an event.
    const auto taken = [&] {
        for (int i = 0; i < 100 && l.busy(); ++i) QCoreApplication::processEvents();
    };
    // Counted from the moment it is asked for; handed to the link's thread only when given.
    wait("read", Kind::read);
    wait("committed", Kind::committed);
    EXPECT_TRUE(l.busy());
    EXPECT_FALSE(l.handedOver());
    EXPECT_EQ(l.committedPending(), 1);
    EXPECT_EQ(l.heldCount(), 2);
    EXPECT_EQ(l.heldCostMs(), 250);
    // Close's first half: the read goes, the committed work stays.
    l.dropReads();
    taken();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], std::make_pair("read", rcCancelled));
    EXPECT_EQ(l.heldCount(), 1);
    l.releaseHeld();
    taken();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[1], std::make_pair("committed", rcOk));
    EXPECT_FALSE(l.busy());

    // A lost connection reports committed work not done; Close's second half and quitting
    // cancel it.
    ended.clear();
    wait("read", Kind::read);
    wait("committed", Kind::committed);
    l.dropLostLink();
    wait("after the loss", Kind::committed);
    l.closeLink();
    taken();
    EXPECT_EQ(ended, (std::vector<std::pair<const char*, ResultCode>>{
                         {"read", rcCancelled}, {"committed", rcTimeout}, {"after the loss", rcCancelled}}));
    wait("at quitting", Kind::committed);
    l.shutdown();
    EXPECT_EQ(ended.back(), std::make_pair("at quitting", rcCancelled));
    EXPECT_FALSE(l.busy());
}

// Records every frame the link's sink passes on.
class Recorder : public TrafficSink {
public:
    void record(const TrafficEvent& event) override {
        if (event.direction == TrafficEvent::Direction::answer)
            lastOfTransaction.push_back(event.lastOfTransaction);
    }
    std::vector<bool> lastOfTransaction;
};

TEST_F(DeviceLinkFunctions, AnRtuLineKeepsAWindowOfLateAnswersAfterATimeOutAndModbusTcpNone) {
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "Modbus TCP" : "RTU");
        DeviceLink& l = open(tcp);
        Recorder recorder;
        l.setTrafficSink(&recorder);
        // Unit 99 is served by nobody.
        const uint64_t before = tickUs();
        const RegistersRead silent = finished(
            l.readRegisters(99, fcReadHoldingRegisters, 0, 1, Kind::read, DeviceLink::Once{testTimes}));
        EXPECT_EQ(silent.result, rcTimeout);
        const uint64_t after = tickUs();
        if (tcp) {
            EXPECT_EQ(l.lateAnswersUntilUs(), 0u);
        } else {
            // Twice the answer time-out from the moment the time-out was known, at least.
            EXPECT_GE(l.lateAnswersUntilUs(), before + 2 * uint64_t{testTimes.rtuAnswerMs} * 1000);
            EXPECT_LE(l.lateAnswersUntilUs(), after + 2 * uint64_t{testTimes.rtuAnswerMs} * 1000);
        }
        // A transaction the engine runs after it answers, and leaves no window of its own.
        const uint64_t window = l.lateAnswersUntilUs();
        EXPECT_EQ(finished(l.readRegisters(kModule, fcReadHoldingRegisters, 0, 1)).result,
                  rcOk);
        EXPECT_EQ(l.lateAnswersUntilUs(), window);
        // The try once ended no transaction as far as the station's health goes; the engine's
        // did.
        EXPECT_EQ(recorder.lastOfTransaction, (std::vector<bool>{false, true}));
        l.setTrafficSink(nullptr);
    }
}

} // namespace
} // namespace tarvolin::test
