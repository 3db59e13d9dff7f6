#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "comm/rtu.h"
#include "comm/serial_port.h"
#include "download/download_busy.h"
#include "download/mb_update.h"
#include "rtu_file_slave.h"

using namespace tarvolin;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Requests = std::vector<FileRecordRequest>;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "download_thread_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

Bytes image(std::string_view header, size_t count) {
    Bytes bytes(header.begin(), header.end());
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i * 13 + 5));
    return bytes;
}

std::vector<int> recordNumbers(const Requests& requests) {
    std::vector<int> numbers;
    for (const auto& r : requests) numbers.push_back(r.recordNumber);
    return numbers;
}

std::vector<int> range(int first, int last) {
    std::vector<int> numbers;
    for (int i = first; i <= last; ++i) numbers.push_back(i);
    return numbers;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

auto seen(int recordNumber, int times) {
    return [=](const Requests& requests) {
        int n = 0;
        for (const auto& r : requests) n += r.recordNumber == recordNumber;
        return n >= times;
    };
}

} // namespace

class DownloadThread : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_FALSE(slave.portPath().empty());
        ASSERT_TRUE(dir.isValid());
        tcpMode = 0;
        baudRate = 115200;
        ASSERT_EQ(serialOpen(slave.portPath().c_str(), baudRate, 0), 1);
        QObject::connect(&mb, &MB_Update::logLine, [this](const QString& l) { lines << l; });
        QObject::connect(&mb, &MB_Update::progress, [this](int sent, int planned) {
            progress.push_back({sent, planned});
        });
    }

    void TearDown() override {
        mb.shutdown();
        serialClose();
        downloadBusy = false;
    }

    QString writeFile(const QString& name, const Bytes& bytes) {
        QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // The start line is handed to this thread and waits for it: keep its event loop running.
    bool waitForSlave(const std::function<bool(const Requests&)>& pred) {
        return QTest::qWaitFor([&] { return pred(slave.requests()); }, 20000);
    }

    // Starts a transfer and runs the event loop until it has finished.
    bool download(const QString& path) {
        QSignalSpy finished(&mb, &MB_Update::transferFinished);
        if (!mb.startDownload(path)) return false;
        return finished.wait(60000);
    }

    RtuFileSlave slave;
    QTemporaryDir dir;
    MB_Update mb;
    QStringList lines;
    std::vector<std::pair<int, int>> progress;
};

TEST_F(DownloadThread, ImageArrivesByteForByte) {
    struct Case {
        QString name;
        Bytes bytes;
        uint16_t fileNumber;
        Bytes expected; // what the device's file must hold afterwards, pad included
        QString startText;
    };
    Bytes firmware = image("RMXP\r\n", 1001);
    Bytes profile(5 * 128, 0xFF);
    profile[0] = 0x42;
    profile[2 * 128 + 64] = 0x17;
    std::vector<Case> cases = {
        {"fw.rpb", firmware, 10, Bytes(firmware.begin() + 6, firmware.end()), "RMXP\r\n"},
        {"p.RPF", profile, 9, Bytes(profile.begin(), profile.begin() + 4 * 128),
         "3 Profile Blocks"},
    };
    cases[0].expected.push_back(0xFF);
    slave.setScript([](const FileRecordRequest&, int) { return SlaveAnswer::Echo; });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        slave.clear();
        lines.clear();
        progress.clear();
        QString path = writeFile(c.name, c.bytes);

        QSignalSpy finished(&mb, &MB_Update::transferFinished);
        ASSERT_TRUE(mb.startDownload(path));
        EXPECT_TRUE(downloadBusy);
        EXPECT_FALSE(mb.startDownload(path)) << "a second start while one runs is ignored";
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_FALSE(downloadBusy);

        Requests requests = slave.requests();
        ASSERT_FALSE(requests.empty());
        Bytes received;
        for (const auto& r : requests) {
            EXPECT_EQ(r.unit, 1);
            EXPECT_EQ(r.referenceType, 6);
            EXPECT_EQ(r.fileNumber, c.fileNumber);
            EXPECT_EQ(r.recordLength * 2u, r.data.size());
            received.insert(received.end(), r.data.begin(), r.data.end());
        }
        EXPECT_EQ(received, c.expected);
        int n = static_cast<int>(requests.size());
        EXPECT_EQ(recordNumbers(requests), range(0, n - 2) + std::vector{9999});

        QStringList expectedLines = {"Start Download " + path + " " + c.startText};
        for (int number : recordNumbers(requests))
            expectedLines << QString("Download OK:%1").arg(number);
        EXPECT_EQ(lines, expectedLines);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), std::make_pair(0, n));
        EXPECT_EQ(progress.back(), std::make_pair(n, n));
    }
}

TEST_F(DownloadThread, BusyRecordIsWrittenAgainAfterAPause) {
    slave.setScript([](const FileRecordRequest& r, int repeats) {
        return r.recordNumber == 5 && repeats == 0 ? SlaveAnswer::Busy : SlaveAnswer::Echo;
    });
    ASSERT_TRUE(download(writeFile("fw.bin", image("KLP1\r\n", 8 * 128))));

    Requests requests = slave.requests();
    EXPECT_EQ(recordNumbers(requests), range(0, 5) + range(5, 7) + std::vector{9999});
    EXPECT_EQ(lines.mid(5, 3),
              (QStringList{"Download OK:4", "Download Slave Busy Rec.:5", "Download OK:5"}));
    // The product waits at least this long; only the lower bound is checked.
    ASSERT_GE(requests.size(), 7u);
    EXPECT_GE(requests[6].arrived - slave.lastBusyAnswer(), 250ms);
}

TEST_F(DownloadThread, FailedRecordStopsAndNextStartBeginsAtZero) {
    slave.setScript([](const FileRecordRequest& r, int) {
        return r.recordNumber == 7 ? SlaveAnswer::Silent : SlaveAnswer::Echo;
    });
    QString path = writeFile("fw.bin", image("KLP1\r\n", 20 * 128));
    ASSERT_TRUE(download(path));
    std::vector<int> numbers = recordNumbers(slave.requests());
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), 7) << "nothing after record 7";
    EXPECT_EQ(lines.last(), "Download Error Rec.:7 Result:-1");
    EXPECT_FALSE(downloadBusy);

    slave.setScript([](const FileRecordRequest&, int) { return SlaveAnswer::Echo; });
    slave.clear();
    ASSERT_TRUE(download(path));
    EXPECT_EQ(recordNumbers(slave.requests()), range(0, 19) + std::vector{9999});
}

TEST_F(DownloadThread, NothingIsSentForFilesThatCannotGo) {
    Bytes erasedProfile(3 * 128, 0xFF);
    struct Case {
        QString name;
        Bytes bytes;
        QStringList tail; // the lines after "Start Download <path>"
    };
    std::vector<Case> cases = {
        {"lf.bin", image("KLP1\n", 300), {" Unsupported File Type"}},
        {"erased.rpf", erasedProfile, {" 0 Profile Blocks"}},
        {"huge.bin", image("KLP1\r\n", 1280001), {" KLP1\r\n", "Download Error: file too large"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        lines.clear();
        QString path = writeFile(c.name, c.bytes);
        ASSERT_TRUE(download(path));
        QStringList expected = c.tail;
        expected[0] = "Start Download " + path + expected[0];
        EXPECT_EQ(lines, expected);
    }
    lines.clear();
    QString missing = dir.filePath("gone.bin");
    ASSERT_TRUE(download(missing));
    EXPECT_EQ(lines, QStringList{"Download Error: can't open " + missing});

    EXPECT_TRUE(slave.requests().empty());
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(downloadBusy);
}

TEST_F(DownloadThread, CloseDuringTransferStopsWithErrorLine) {
    // A device that answers busy for ever: only Close gets the technician out.
    slave.setScript([](const FileRecordRequest& r, int) {
        return r.recordNumber == 3 ? SlaveAnswer::Busy : SlaveAnswer::Echo;
    });
    QSignalSpy finished(&mb, &MB_Update::transferFinished);
    ASSERT_TRUE(mb.startDownload(writeFile("fw.bin", image("KLP1\r\n", 10 * 128))));
    ASSERT_TRUE(waitForSlave(seen(3, 2)));
    serialClose();
    ASSERT_TRUE(finished.wait(60000));

    EXPECT_TRUE(lines.last().startsWith("Download Error Rec.:3 Result:"))
        << lines.last().toStdString();
    std::vector<int> numbers = recordNumbers(slave.requests());
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), 3);
    EXPECT_FALSE(downloadBusy);
}

TEST_F(DownloadThread, QuitEndsTheThreadAfterItsCurrentTransaction) {
    // Quitting while the device answers busy: the pause is cut short.
    slave.setScript([](const FileRecordRequest& r, int) {
        return r.recordNumber == 2 ? SlaveAnswer::Busy : SlaveAnswer::Echo;
    });
    ASSERT_TRUE(mb.startDownload(writeFile("busy.bin", image("KLP1\r\n", 10 * 128))));
    ASSERT_TRUE(waitForSlave(seen(2, 2)));
    mb.shutdown();
    EXPECT_TRUE(mb.isFinished());
    std::vector<int> numbers = recordNumbers(slave.requests());
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), 2);
    EXPECT_FALSE(downloadBusy);
}

TEST_F(DownloadThread, QuitDuringARecordLetsItFinishAndSendsNoMore) {
    slave.setScript([](const FileRecordRequest& r, int) {
        return r.recordNumber == 4 ? SlaveAnswer::Hold : SlaveAnswer::Echo;
    });
    ASSERT_TRUE(mb.startDownload(writeFile("hold.bin", image("KLP1\r\n", 10 * 128))));
    ASSERT_TRUE(waitForSlave(seen(4, 1)));
    mb.requestStop();
    slave.release();
    mb.shutdown();
    EXPECT_TRUE(mb.isFinished());
    EXPECT_EQ(recordNumbers(slave.requests()), range(0, 4));
    EXPECT_FALSE(downloadBusy);
}

TEST_F(DownloadThread, QuitRightAfterStartWithoutEventLoop) {
    // The start line waits for the window's thread, which is itself waiting in shutdown.
    ASSERT_TRUE(mb.startDownload(writeFile("fw.bin", image("KLP1\r\n", 300))));
    mb.shutdown();
    EXPECT_TRUE(mb.isFinished());
    EXPECT_TRUE(slave.requests().empty());
    EXPECT_FALSE(downloadBusy);
}
