// Firmware downloads through the download thread to the station simulator with its faults
// switched on: a download either completes and the device holds exactly the image, or it
// stops with its error line. It never reports success with anything else on the device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>

#include "comm/link.h"
#include "comm/result_codes.h"
#include "download/mb_update.h"
#include "engine_link.h"
#include "fault_app.h"
#include "sim/simulator.h"

using namespace tarvolin;
using namespace tarvolin::sim;
using namespace tarvolin::test;
using Clock = std::chrono::steady_clock;

namespace {

enum class Outcome { Completes, Stops, Either };

struct Scenario {
    const char* name;
    Link link;
    FaultConfig faults;
    Outcome outcome;
    const char* errorLine = nullptr; // the line a stop ends with, where it is certain
};

const Scenario scenarios[] = {
    // A busy record is written again after a pause.
    {"BusyRtu", Link::Rtu, {.busyEvery = 4}, Outcome::Completes},
    {"BusyTcp", Link::Tcp, {.busyEvery = 4}, Outcome::Completes},
    // An unanswered request is sent again, and the device takes it then.
    {"SilenceRetriedRtu", Link::Rtu, {.silentEvery = 5}, Outcome::Completes},
    {"SilenceRetriedTcp", Link::Tcp, {.silentEvery = 5}, Outcome::Completes},
    // The device stored the record, its answer was spoilt: the record goes again and the
    // device must not store it twice.
    {"CorruptCrcRetriedRtu", Link::Rtu, {.corruptEvery = 3}, Outcome::Completes},
    {"SingleBytesTcp", Link::Tcp, {.singleBytes = true}, Outcome::Completes},
    {"SilenceRtu",
     Link::Rtu,
     {.silentEvery = 1},
     Outcome::Stops,
     "Download Error Rec.:0 Result:-1"},
    {"SilenceTcp",
     Link::Tcp,
     {.silentEvery = 1},
     Outcome::Stops,
     "Download Error Rec.:0 Result:-1"},
    {"CorruptCrcRtu",
     Link::Rtu,
     {.corruptEvery = 1},
     Outcome::Stops,
     "Download Error Rec.:0 Result:-2"},
    {"ConnectionClosedTcp",
     Link::Tcp,
     {.closeAfter = 5},
     Outcome::Stops,
     "Download Error Rec.:5 Result:-8"},
    // Each answer comes after the attempt it belongs to has given up. Over TCP the transaction
    // id shows every one of them as late; on the serial line the answer to one attempt may be
    // taken for the next, so either outcome is allowed there, but only with the rule above.
    {"DelayPastTimeOutTcp",
     Link::Tcp,
     {.delayMs = 1200},
     Outcome::Stops,
     "Download Error Rec.:0 Result:-1"},
    {"DelayPastTimeOutRtu", Link::Rtu, {.delayMs = 500}, Outcome::Either},
};

void PrintTo(const Scenario& s, std::ostream* out) {
    *out << s.name;
}

// Ten full blocks and a short last one.
QByteArray firmwareData() {
    QByteArray data;
    for (int i = 0; i < 10 * 128 + 64; ++i) data.append(static_cast<char>(i * 31 + 7));
    return data;
}

} // namespace

class DownloadFaults : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override { app(); }
    void TearDown() override { closeEngine(engine); }
    ModbusLink engine;
};

TEST_P(DownloadFaults, CompletesWithIdenticalImageOrStopsWithErrorLine) {
    const Scenario& s = GetParam();
    SimulatorOptions o;
    o.tcpPort = 0;
    o.pty = true;
    Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    ASSERT_TRUE(openEngine(engine, s.link, sim.ptyPath(), sim.tcpPort()));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("station.bin");
    const QByteArray data = firmwareData();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("KLP1\r\n" + data);
    }

    sim.setFaults(s.faults);
    MB_Update mb(engine);
    QStringList lines;
    QObject::connect(&mb, &MB_Update::logLine, [&](const QString& line) { lines << line; });
    QSignalSpy finished(&mb, &MB_Update::transferFinished);
    ASSERT_TRUE(mb.startDownload(path));
    ASSERT_TRUE(finished.wait(120000));
    mb.shutdown();

    const bool success = !lines.isEmpty() && lines.last() == "Download OK:9999";
    const auto errors = lines.filter("Download Error");
    RecordProperty("outcome", (success ? lines.last() : errors.join(" / ")).toStdString());
    ASSERT_NE(success, !errors.isEmpty()) << lines.join('\n').toStdString();
    if (success) {
        const auto image = sim.lastDownload();
        ASSERT_TRUE(image.has_value()) << "success reported, nothing complete on the device";
        EXPECT_EQ(image->file, 1);
        EXPECT_EQ(image->bytes, std::vector<uint8_t>(data.begin(), data.end()))
            << "success reported with another image on the device";
    } else {
        EXPECT_EQ(errors.size(), 1);
        EXPECT_EQ(lines.last(), errors.last()) << "nothing is sent after the error";
        if (s.errorLine) {
            EXPECT_EQ(errors.last(), s.errorLine);
        }
    }
    if (s.outcome != Outcome::Either) {
        EXPECT_EQ(success, s.outcome == Outcome::Completes) << lines.join('\n').toStdString();
    }

    // The engine is well as soon as the device is: once it answers in time again, has sent
    // the answers it still held back, and, where it closed the connection, is connected again
    // by the window's Open.
    sim.setFaults({});
    if (s.link == Link::Rtu && s.faults.delayMs > 0) {
        ASSERT_TRUE(drainSerialLine(engine, 0, 2 * s.faults.delayMs));
    }
    if (s.faults.closeAfter > 0) {
        closeEngine(engine);
        ASSERT_TRUE(openEngine(engine, s.link, sim.ptyPath(), sim.tcpPort()));
    }
    EXPECT_EQ(pollStation(engine), rcOk);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DownloadFaults, ::testing::ValuesIn(scenarios),
                         [](const auto& info) { return std::string(info.param.name); });
