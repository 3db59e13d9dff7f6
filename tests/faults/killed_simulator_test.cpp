// The simulator program killed outright in the middle of a download and started again: the
// download stops with its error line and leaves no image behind, nothing answers while the
// device is away, and once it is back and the window's Open has connected again, a poll and
// a new download succeed, the device then holding exactly the image.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "comm/link.h"
#include "comm/result_codes.h"
#include "download/mb_update.h"
#include "engine_link.h"
#include "fault_app.h"
#include "sim_process.h"

using namespace tarvolin;
using namespace tarvolin::test;

namespace {

QByteArray firmwareData() {
    QByteArray data;
    for (int i = 0; i < 200 * 128; ++i) data.append(static_cast<char>(i * 7 + i / 256));
    return data;
}

// Runs the window's event loop until the line has been logged; false if it is not within 30 s.
bool waitForLine(const QStringList& lines, const QString& line) {
    QElapsedTimer timer;
    timer.start();
    while (!lines.contains(line) && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return lines.contains(line);
}

} // namespace

class KilledSimulator : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override { app(); }
    void TearDown() override { closeEngine(engine); }
    ModbusLink engine;
};

TEST_P(KilledSimulator, DownloadStopsAndAllRecoversAfterRestart) {
    const Link link = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string ptyLink = dir.filePath("tty").toStdString();
    const QString store = dir.filePath("store");
    ASSERT_TRUE(QDir().mkpath(store));
    // Answers 2 ms late, so that the 200 records take long enough for the kill to find the
    // download running, however soon the lines reach this thread.
    const std::vector<std::string> storeArgs = {"--store", store.toStdString(), "--delay-ms", "2"};
    const QString path = dir.filePath("station.bin");
    const QByteArray data = firmwareData();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("KLP1\r\n" + data);
    }
    const QString image = store + "/file1.bin";

    // Answers 30 ms late (well within the time-outs) keep the download running for seconds,
    // so the kill comes while it runs, however busy the machine is.
    std::vector<std::string> slowArgs = storeArgs;
    slowArgs.insert(slowArgs.end(), {"--delay-ms", "30"});
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(0, ptyLink, slowArgs, error)) << error;
    const uint16_t port = sim.tcpPort();
    ASSERT_TRUE(openEngine(engine, link, ptyLink, port));
    ASSERT_EQ(pollStation(engine), rcOk);

    MB_Update mb(engine);
    QStringList lines;
    QObject::connect(&mb, &MB_Update::logLine, [&](const QString& line) { lines << line; });
    QSignalSpy finished(&mb, &MB_Update::transferFinished);
    ASSERT_TRUE(mb.startDownload(path));
    ASSERT_TRUE(waitForLine(lines, "Download OK:5"));
    sim.kill();
    ASSERT_TRUE(finished.wait(30000));

    EXPECT_FALSE(lines.contains("Download OK:9999"));
    const auto errors = lines.filter("Download Error");
    ASSERT_EQ(errors.size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), errors.last());
    EXPECT_TRUE(errors.last().endsWith(link == Link::Tcp ? "Result:-8" : "Result:-1"))
        << errors.last().toStdString();
    EXPECT_FALSE(QFile::exists(image)) << "no image is complete on the device";
    EXPECT_EQ(pollStation(engine), link == Link::Tcp ? rcSocketError : rcTimeout)
        << "nothing answers while the device is away";
    if (link == Link::Tcp) {
        closeEngine(engine);
        EXPECT_FALSE(openEngine(engine, link, ptyLink, port)) << "nothing to connect to";
    }

    ASSERT_TRUE(sim.start(port, ptyLink, storeArgs, error)) << error;
    closeEngine(engine);
    ASSERT_TRUE(openEngine(engine, link, ptyLink, port));
    EXPECT_EQ(pollStation(engine), rcOk);

    lines.clear();
    ASSERT_TRUE(mb.startDownload(path));
    ASSERT_TRUE(finished.wait(120000));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "Download OK:9999") << lines.join('\n').toStdString();
    // The simulator writes the image once the last record is in, before it answers it.
    QFile stored(image);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == data) << "the device holds exactly the image";
    mb.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Links, KilledSimulator, ::testing::Values(Link::Rtu, Link::Tcp),
                         [](const auto& info) { return linkName(info.param); });
