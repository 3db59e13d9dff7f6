// Check files run against the station simulator in this process over loopback Modbus TCP: a
// check that passes, one whose expectations the station does not meet, a station that does not
// answer, and a run cancelled in the middle.
#include "check/check_parse.h"
#include "check/check_runner.h"

#include <gtest/gtest.h>

#include "comm/link.h"
#include "regmap/value_show.h"
#include "sim/radio_network.h"
#include "sim/simulator.h"
#include "snapshot/snapshot_csv.h"
#include "support/test_times.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace tarvolin {
namespace {

constexpr uint16_t kRelaisControl = 84;   // writable, no effect on the station's work
constexpr uint16_t kArchiveDeltaMax = 83; // writable as well

// gtest builds a new fixture for each test, so a test starts with its own simulator, folder, link
// and session, and what one test writes to the station or stops does not reach the next.
class CheckRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        sim::SimulatorOptions options;
        // Port 0 lets the system pick a free one, so test runs side by side do not collide;
        // tcpPort() tells the port once the station has started.
        options.tcpPort = 0;
        station = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(station->start(error)) << error;
        connect(link);
    }

    void connect(ModbusLink& to) {
        const std::string address = "127.0.0.1:" + std::to_string(station->tcpPort());
        ASSERT_EQ(to.tcpConnect(address.c_str()), 1);
    }

    // Rows and names in the text are resolved against the maps of the session given, and the
    // temporary folder is handed over as the place of the check's files. A text that does not
    // parse is recorded as a failure and gives an empty check, so the caller never opens an empty
    // optional.
    CheckFile parsed(const std::string& text, const StationSession& on) {
        CheckPlace place;
        place.folder = dir.path();
        place.defaultName = QStringLiteral("check");
        const CheckParse parse =
            parseCheck(text, on.map(GroupKind::Main), on.map(GroupKind::Virtual), place);
        EXPECT_TRUE(parse.check) << parse.message().toStdString();
        return parse.check.value_or(CheckFile{});
    }

    // Reads the simulator directly, past link and session, so a test can hold what a check
    // reported against what the station really has.
    uint16_t reg(uint16_t address) {
        return station->withStation([address](sim::Station& s) { return s.reg(address); });
    }

    // A snapshot of Data 1 as the station holds it now, saved where the check finds it, but
    // with Relais Control one above the station's value.
    void saveReference(StationSession& on) {
        Snapshot snapshot = on.readAll(false);
        for (SnapshotRow& row : snapshot.rows)
            if (row.address == kRelaisControl) {
                // Value and shown text move together, so the row agrees with itself whichever of
                // the two is compared later: 5 becomes 6 in both.
                row.value = static_cast<int16_t>(row.value + 1);
                row.text = formatValue(row.type, row.value);
            }
        // The file is closed when this object leaves the function, so its content is written out
        // before a check opens it.
        QFile file(dir.filePath(QStringLiteral("reference.csv")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writeSnapshotCsv(snapshot));
    }

    // An index out of range records a failure and gives a blank step that lives as long as the
    // program, so a result with too few steps fails without a read past its end. Otherwise the
    // reference points into result, which the caller has to keep.
    const StepResult& step(const CheckResult& result, std::size_t i) {
        static const StepResult none;
        EXPECT_LT(i, result.steps.size());
        return i < result.steps.size() ? result.steps[i] : none;
    }

    QTemporaryDir dir;
    std::unique_ptr<sim::Simulator> station;
    ModbusLink link;
    // Built from link, so it has to stay declared after it: members are constructed in this order
    // and destroyed in reverse.
    StationSession session{link, 1, false};
};

std::string firmwareText(uint16_t raw) {
    return formatValue(vtVersion, raw).toStdString();
}

TEST_F(CheckRun, EveryStepPassesOnAStationInOrder) {
    saveReference(session);
    const sim::RadioDevice device = sim::defaultRadioDevices().front();
    // A firmware profile of two blocks: the station's download takes it whole.
    QByteArray profile(256, '\x5A');
    {
        QFile file(dir.filePath(QStringLiteral("profile.rpf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(profile);
    }
    // The steps count from 0 and the checks below pick them by that index: write is 1, wait 6,
    // console 8, remote 9, compare 10. The first read takes row 6 as well as row 0, which gives
    // the later changed step a value to compare with. Backslashes are doubled twice, once for C++
    // and once for the quoted text of the check file, so four of them reach the pattern as one.
    const std::string text =
        "name: Acceptance after repair\n"
        "steps:\n"
        "  - read: [0, 6]\n"
        "  - write: {row: " + std::to_string(kArchiveDeltaMax) + ", value: \"7\"}\n"
        "  - expect: {row: \"Archive Delta Max\", equals: \"7\"}\n"
        "  - expect: {row: " + std::to_string(kArchiveDeltaMax) + ", range: [6.5, 7.5]}\n"
        "  - expect: {row: 3, equals: \"" + firmwareText(reg(3)) + "\"}\n"
        "  - expect: {row: 3, matches: \"^\\\\d+\\\\.\\\\d+$\"}\n"
        // The clock shows 2-second steps: a new one has begun after this long.
        "  - wait: 2100ms\n"
        "  - expect: {row: 6, changed: true}\n"
        "  - console: {send: ver, expect: \"^Firmware \\\\d+\\\\.\\\\d+$\", wait: 500ms}\n"
        "  - remote: {command: INF, type: " + std::to_string(device.type()) +
        ", serial: " + std::to_string(device.serial()) + ", expect: \"pt:" +
        std::to_string(sim::ptInfo) + " \"}\n"
        "  - compare: {file: reference.csv, rows: [0-5, " + std::to_string(kRelaisControl) +
        "], tolerance: {\"Relais Control\": 1}}\n"
        "  - download: profile.rpf\n"
        "  - settime\n";
    const CheckFile check = parsed(text, session);
    std::vector<std::size_t> started;
    CheckHooks hooks;
    hooks.stepStarted = [&](std::size_t index, std::size_t total, const CheckStep&) {
        EXPECT_EQ(total, check.steps.size());
        started.push_back(index);
    };
    const CheckResult result = runCheck(session, check, hooks);

    ASSERT_EQ(result.steps.size(), check.steps.size());
    for (const StepResult& s : result.steps)
        EXPECT_EQ(s.status, StepStatus::Passed) << s.name.toStdString() << ": " << s.message.toStdString();
    EXPECT_TRUE(result.allPassed());
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.name, "Acceptance after repair");
    EXPECT_EQ(started.size(), check.steps.size());
    EXPECT_LE(result.started, result.finished);

    // What the steps saw is the station's.
    EXPECT_EQ(reg(kArchiveDeltaMax), 7);
    EXPECT_EQ(step(result, 1).actual, "7");
    EXPECT_GE(step(result, 6).durationMs, 2100);
    EXPECT_TRUE(step(result, 8).output.contains(QString::fromStdString("Firmware " + firmwareText(reg(3)))));
    EXPECT_FALSE(step(result, 9).output.isEmpty());
    // The reference holds Relais Control one above the station, so this step passes through its
    // tolerance of 1 and not because the values agree.
    EXPECT_TRUE(step(result, 10).message.contains("within their tolerance")) << step(result, 10).message.toStdString();
    const std::optional<sim::DownloadImage> image = station->lastDownload();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytes, std::vector<uint8_t>(profile.begin(), profile.end()));
    for (const StepResult& s : result.steps) EXPECT_TRUE(s.started.isValid()) << s.name.toStdString();
}

TEST_F(CheckRun, FailedExpectationsSayWhatWasExpectedAndWhatCame) {
    saveReference(session);
    // The three expect steps and the console step fail only as long as the simulator's firmware is
    // not 99.1, lies outside 10 to 20 and begins with neither 9. nor 0.; a new default version has
    // to keep to that.
    const std::string firmware = firmwareText(reg(3));
    const std::string text =
        "steps:\n"
        "  - expect: {row: 3, equals: \"99.1\"}\n"
        "  - expect: {row: 3, range: [10, 20]}\n"
        "  - expect: {row: \"Firmware*\", matches: \"^9\\\\.\"}\n"
        "  - write: {row: " + std::to_string(kArchiveDeltaMax) + ", value: \"many\"}\n"
        "  - console: {send: ver, expect: \"^Firmware 0\\\\.\", wait: 500ms}\n"
        "  - compare: {file: reference.csv, rows: [0-5, " + std::to_string(kRelaisControl) + "]}\n"
        "  - compare: missing.csv\n";
    CheckFile check = parsed(text, session);
    const CheckResult result = runCheck(session, check);
    ASSERT_EQ(result.steps.size(), 7u);
    // These six steps were judged and not satisfied, which is Failed. The seventh has no file to
    // compare with, which is Error and is checked on its own further down. No failure stops this
    // run, as results for all seven steps are there.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(step(result, i).status, StepStatus::Failed) << i << " " << step(result, i).message.toStdString();

    EXPECT_EQ(step(result, 0).expected, "99.1");
    EXPECT_EQ(step(result, 0).actual.toStdString(), firmware);
    EXPECT_EQ(step(result, 0).message.toStdString(),
              "3 Firmwareversion Empfangsstation is " + firmware + ", expected 99.1");
    EXPECT_EQ(step(result, 1).expected, "10 to 20");
    EXPECT_EQ(step(result, 1).actual.toStdString(), firmware);
    // Every firmware row of the map fails, the station's named first.
    EXPECT_TRUE(step(result, 2).actual.startsWith(
        QString::fromStdString("3 Firmwareversion Empfangsstation: " + firmware)))
        << step(result, 2).actual.toStdString();
    EXPECT_EQ(step(result, 2).expected, "matching ^9\\.");
    const StationMap& data1 = session.map(GroupKind::Main);
    // Counted from the map, so the expected text follows it. arg() fills both %1 marks with the
    // one number: five such rows would give "5 of 5 rows".
    const auto firmwareRows = std::count_if(data1.names.begin(), data1.names.end(),
                                            [](const QString& n) { return n.startsWith("Firmware"); });
    EXPECT_TRUE(step(result, 2).message.startsWith(
        QStringLiteral("%1 of %1 rows not matching ^9\\.: 3 ").arg(firmwareRows)))
        << step(result, 2).message.toStdString();
    EXPECT_TRUE(step(result, 2).message.contains("Firmwareversion Repeater 1 is"))
        << step(result, 2).message.toStdString();
    EXPECT_TRUE(step(result, 3).message.contains("many")) << step(result, 3).message.toStdString();
    EXPECT_EQ(step(result, 4).expected, "a reply matching ^Firmware 0\\.");
    EXPECT_TRUE(step(result, 4).actual.contains(QString::fromStdString("Firmware " + firmware)));
    // The expected text comes from the file and the actual one from the station: a register at 0
    // gives 1 and 0.
    const uint16_t relais = reg(kRelaisControl);
    EXPECT_EQ(step(result, 5).expected, QStringLiteral("84 Relais Control: %1").arg(relais + 1));
    EXPECT_EQ(step(result, 5).actual, QStringLiteral("84 Relais Control: %1").arg(relais));
    EXPECT_TRUE(step(result, 5).message.startsWith("1 row differs from reference.csv: 84 Relais Control"))
        << step(result, 5).message.toStdString();
    EXPECT_EQ(step(result, 6).status, StepStatus::Error);
    EXPECT_TRUE(step(result, 6).message.contains("missing.csv")) << step(result, 6).message.toStdString();
    EXPECT_EQ(result.summary().failed, 6u);

    // A check that stops at its first failure leaves the rest not run.
    check.stopOnFailure = true;
    // The same check runs again on the same station. Messages count steps from one, so the step at
    // index 0 is "step 1" in them.
    const CheckResult stopped = runCheck(session, check);
    EXPECT_EQ(step(stopped, 0).status, StepStatus::Failed);
    for (std::size_t i = 1; i < stopped.steps.size(); ++i) {
        EXPECT_EQ(step(stopped, i).status, StepStatus::Skipped) << i;
        EXPECT_TRUE(step(stopped, i).message.contains("step 1 did not pass")) << i;
    }
}

TEST_F(CheckRun, AStationThatDoesNotAnswerGivesErrorsWithTheirResults) {
    struct Case {
        const char* what;
        int unit;
        bool stopStation;
        ResultCode result;
    } cases[] = {
        {"a unit nobody has", 99, false, rcTimeout},
        {"the station gone", 1, true, rcSocketError},
    };
    for (const Case& c : cases) {
        // Each case has a link of its own, so a connection lost in one does not carry over into
        // the next. The case that stops the station stands last, because nothing here starts it
        // again.
        ModbusLink quiet;
        quiet.setTimes(test::testTimes);
        connect(quiet);
        StationSession on(quiet, c.unit, false);
        const CheckFile check = parsed("steps:\n  - read: 0\n  - expect: {row: 3, equals: 1}\n"
                                       "  - console: ver\n  - settime\n",
                                       on);
        // Stopped after connecting and parsing, so the run meets a connection that breaks under
        // it, not one that was refused.
        if (c.stopStation) station->stop();
        const CheckResult result = runCheck(on, check);
        ASSERT_EQ(result.steps.size(), 4u) << c.what;
        // The first step meets the station as it is; what follows a lost connection is an
        // error too, with whatever the link then says.
        EXPECT_EQ(step(result, 0).result, c.result) << c.what;
        for (const StepResult& s : result.steps) {
            EXPECT_EQ(s.status, StepStatus::Error) << c.what << " " << s.name.toStdString();
            ASSERT_TRUE(s.result) << c.what << " " << s.name.toStdString();
            EXPECT_NE(*s.result, rcOk);
            EXPECT_TRUE(s.message.contains(resultText(*s.result))) << s.message.toStdString();
        }
        EXPECT_EQ(result.summary().errors, 4u);
    }
}

TEST_F(CheckRun, ACancelFromAnotherThreadEndsTheStepInFlightAndSkipsTheRest) {
    const CheckFile check = parsed("steps:\n  - read: 0\n  - wait: 1min\n  - read: 3\n"
                                   "  - console: ver\n",
                                   session);
    std::promise<void> waiting;
    CheckHooks hooks;
    // A promise may be fulfilled once; the step at index 1 starts once, so this is the single
    // call.
    hooks.stepStarted = [&](std::size_t index, std::size_t, const CheckStep&) {
        if (index == 1) waiting.set_value();
    };
    // As a signal handler or a window's Close would: from outside, once the wait has begun.
    std::thread canceller([&, begun = waiting.get_future()]() mutable {
        begun.wait();
        link.cancel();
    });
    const auto before = std::chrono::steady_clock::now();
    const CheckResult result = runCheck(session, check, hooks);
    // Joined ahead of the assertions: a failed ASSERT returns at once, and destroying a thread
    // that is still joinable ends the whole program.
    canceller.join();

    // Half the length of the wait step, so a run that sat the minute out cannot pass. The steady
    // clock does not jump when the system time is set.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.steps.size(), 4u);
    EXPECT_EQ(step(result, 0).status, StepStatus::Passed);
    // The step in flight and those behind it are both Skipped; the message tells them apart, and
    // the steps never begun have no start time.
    EXPECT_EQ(step(result, 1).status, StepStatus::Skipped);
    EXPECT_EQ(step(result, 1).message, "cancelled");
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(step(result, i).status, StepStatus::Skipped) << i;
        EXPECT_EQ(step(result, i).message, "not run: the check was cancelled");
        EXPECT_FALSE(step(result, i).started.isValid());
    }
}

TEST_F(CheckRun, ACancelFromAStepHookLeavesTheRestNotRun) {
    const CheckFile check = parsed("steps:\n  - read: 0\n  - read: 3\n  - settime\n", session);
    CheckHooks hooks;
    std::vector<StepStatus> finished;
    // Cancels between two steps, with nothing in flight: the request has to hold until the next
    // step is due, and step 0 keeps its Passed. The hook is called for skipped steps too, so three
    // statuses arrive.
    hooks.stepFinished = [&](std::size_t index, std::size_t, const StepResult& r) {
        finished.push_back(r.status);
        if (index == 0) link.cancel();
    };
    const CheckResult result = runCheck(session, check, hooks);
    EXPECT_EQ(finished, (std::vector<StepStatus>{StepStatus::Passed, StepStatus::Skipped,
                                                 StepStatus::Skipped}));
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.summary().skipped, 2u);
}

} // namespace
} // namespace tarvolin
