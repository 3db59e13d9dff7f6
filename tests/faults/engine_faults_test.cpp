// The engine against the station simulator with its faults switched on, over both links: each
// transaction made during a fault ends with the result code the engine promises for it, and
// the first transaction after the device is well again succeeds with its own registers. The
// reads during the fault ask for another block of the same length, so that an answer left over
// from them, taken for the fresh one, shows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "comm/link.h"
#include "comm/result_codes.h"
#include "engine_link.h"
#include "sim/simulator.h"

using namespace tarvolin;
using namespace tarvolin::sim;
using namespace tarvolin::test;
using Clock = std::chrono::steady_clock;

namespace {

struct Scenario {
    const char* name;
    Link link;
    FaultConfig faults;
    int transactions; // made while the fault is on
    ResultCode result;       // what each of them returns
    // Late answers the device still sends after the fault is switched off, later than the
    // engine lets answers go after a time-out: on the serial line nothing tells them from the
    // answer to the next request, so the device is well again only once they are out.
    int lateAnswers = 0;
};

// The station's identity (serial number, firmware and hardware version), which does not change
// while it runs, and a block of the same length read while the fault is on.
constexpr uint16_t identityStart = 0;
constexpr uint16_t faultBlockStart = 100;
constexpr uint16_t blockRegisters = 5;
// The answer to one such read on the serial line: address, function, byte count, the register
// bytes, CRC.
constexpr int blockAnswerBytes = 3 + 2 * blockRegisters + 2;

const Scenario scenarios[] = {
    {"BusyRtu", Link::Rtu, {.busyEvery = 1}, 2, rcBusy},
    {"BusyTcp", Link::Tcp, {.busyEvery = 1}, 2, rcBusy},
    {"SilenceRtu", Link::Rtu, {.silentEvery = 1}, 1, rcTimeout},
    {"SilenceTcp", Link::Tcp, {.silentEvery = 1}, 1, rcTimeout},
    // Every second request unanswered: the engine's next attempt gets the answer.
    {"SilenceRetriedRtu", Link::Rtu, {.silentEvery = 2}, 3, rcOk},
    {"SilenceRetriedTcp", Link::Tcp, {.silentEvery = 2}, 3, rcOk},
    {"CorruptCrcRtu", Link::Rtu, {.corruptEvery = 1}, 1, rcCrcError},
    // Answered a little after the time-out: the second try takes the first try's answer, and
    // its own comes after the transaction has ended.
    {"DelayJustPastTimeOutRtu", Link::Rtu, {.delayMs = 450}, 1, rcOk},
    // Later than all three attempts of the transaction together.
    {"DelayPastTimeOutsRtu", Link::Rtu, {.delayMs = 2000}, 1, rcTimeout, 3},
    {"DelayPastTimeOutsTcp", Link::Tcp, {.delayMs = 1500}, 1, rcTimeout},
    {"SingleBytesTcp", Link::Tcp, {.singleBytes = true}, 3, rcOk},
};

void PrintTo(const Scenario& s, std::ostream* out) {
    *out << s.name;
}

SimulatorOptions options() {
    SimulatorOptions o;
    o.tcpPort = 0;
    o.pty = true;
    return o;
}

} // namespace

class EngineFaults : public ::testing::TestWithParam<Scenario> {
protected:
    void TearDown() override { closeEngine(engine); }
    ModbusLink engine;
};

TEST_P(EngineFaults, PromisedResultThenRecovery) {
    const Scenario& s = GetParam();
    Simulator sim(options());
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    ASSERT_TRUE(openEngine(engine, s.link, sim.ptyPath(), sim.tcpPort()));
    const BlockRead identity = readBlock(engine, identityStart, blockRegisters);
    const BlockRead other = readBlock(engine, faultBlockStart, blockRegisters);
    ASSERT_EQ(identity.result, rcOk) << "the device answers before the fault";
    ASSERT_EQ(other.result, rcOk);
    ASSERT_NE(identity.bytes, other.bytes) << "the two blocks can be told apart";

    sim.setFaults(s.faults);
    for (int i = 0; i < s.transactions; ++i)
        EXPECT_EQ(readBlock(engine, faultBlockStart, blockRegisters).result, s.result)
            << "transaction " << i + 1 << " during the fault";

    sim.setFaults({});
    ASSERT_TRUE(drainSerialLine(engine, s.lateAnswers * blockAnswerBytes));
    const BlockRead after = readBlock(engine, identityStart, blockRegisters);
    EXPECT_EQ(after.result, rcOk) << "the first transaction after the fault";
    EXPECT_EQ(after.bytes, identity.bytes) << "the first transaction after the fault";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EngineFaults, ::testing::ValuesIn(scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The simulator stops while the engine waits for an answer it holds back, and starts again
// on the same port. Over TCP the engine sees the connection go (-8) and is connected again by
// the window's Open; over the pseudo-terminal the line goes dead (-1), and the restarted
// simulator is a new terminal that Open opens.
class StoppedMidTransaction : public ::testing::TestWithParam<Link> {
protected:
    void TearDown() override { closeEngine(engine); }
    ModbusLink engine;
};

TEST_P(StoppedMidTransaction, EndsWithPromisedResultAndRecoversAfterRestart) {
    const Link link = GetParam();
    std::mutex mutex;
    std::condition_variable seen;
    bool requestArrived = false;

    SimulatorOptions o = options();
    o.faults.delayMs = 5000;
    auto sim = std::make_unique<Simulator>(o);
    sim->setTrace([&](std::string_view line) {
        if (line.find(" < ") == std::string_view::npos) return;
        std::lock_guard lock(mutex);
        requestArrived = true;
        seen.notify_all();
    });
    std::string error;
    ASSERT_TRUE(sim->start(error)) << error;
    const uint16_t port = sim->tcpPort();
    ASSERT_TRUE(openEngine(engine, link, sim->ptyPath(), port));

    std::optional<ResultCode> result;
    std::thread transaction([&] { result = pollStation(engine); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(seen.wait_for(lock, std::chrono::seconds(10), [&] { return requestArrived; }));
    }
    sim.reset();
    transaction.join();
    EXPECT_EQ(result, link == Link::Tcp ? rcSocketError : rcTimeout);
    EXPECT_EQ(pollStation(engine), link == Link::Tcp ? rcSocketError : rcTimeout)
        << "nothing answers while the device is away";

    o.tcpPort = port;
    o.faults = {};
    Simulator restarted(o);
    ASSERT_TRUE(restarted.start(error)) << error;
    closeEngine(engine);
    ASSERT_TRUE(openEngine(engine, link, restarted.ptyPath(), restarted.tcpPort()));
    EXPECT_EQ(pollStation(engine), rcOk);
}

INSTANTIATE_TEST_SUITE_P(Links, StoppedMidTransaction, ::testing::Values(Link::Rtu, Link::Tcp),
                         [](const auto& info) { return linkName(info.param); });
