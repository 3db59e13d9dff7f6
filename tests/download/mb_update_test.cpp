/*
 * Runs MB_Update transfers over a ModbusLink against a scripted slave and checks what the device
 * received, what the log and progress signals delivered and how the transfer ended. The fixture
 * holds the slave, the link and the updater, and collects the signals in plain lists. A test may
 * script the answers by record number; it then writes a file to a temporary directory, starts it,
 * and either runs the event loop until transferFinished or steps in half-way with a close or a
 * quit. The application object must exist first, because the updater hands its lines to the thread
 * that runs the event loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

#include "comm/link.h"
#include "comm/rtu.h"
#include "comm/serial_port.h"
#include "download/mb_update.h"
#include "support/gate.h"
#include "support/scripted_slave.h"

using namespace tarvolin;
using namespace tarvolin::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Qt allows one application object and keeps references to argc and argv, so all of them are
// static and live as long as the process. The first call builds the object, later calls return the
// same one.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "download_thread_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// The filler runs 5, 18, 31 and so on, modulo 256. A byte and the one 128 places on differ by 128
// (128 * 13 = 1664 = 6 * 256 + 128), so a block sent twice or swapped with its neighbour shows up
// in a comparison.
Bytes image(std::string_view header, size_t count) {
    Bytes bytes(header.begin(), header.end());
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i * 13 + 5));
    return bytes;
}

// A Write File Record request as the device takes it apart (one sub-request).
struct FileWrite {
    uint8_t unit = 0;
    uint8_t referenceType = 0;
    uint16_t fileNumber = 0;
    // Stays -1 when the request is no file write. A real number comes from two bytes and cannot be
    // negative, so the two never mix.
    int recordNumber = -1;
    uint16_t recordLength = 0;
    Bytes data;
};

// Byte 0 is the function, 21, and the sub-request starts at byte 2; its 16-bit fields have the
// high byte first, so 0x27 0x0F is record 9999. A PDU that is too short or has another function
// returns with only the unit set.
FileWrite fileWrite(const Request& request) {
    FileWrite w;
    const Bytes& p = request.pdu;
    w.unit = request.unit;
    if (p.size() < 9 || p[0] != 21) return w;
    w.referenceType = p[2];
    w.fileNumber = static_cast<uint16_t>(p[3] << 8 | p[4]);
    w.recordNumber = p[5] << 8 | p[6];
    w.recordLength = static_cast<uint16_t>(p[7] << 8 | p[8]);
    w.data.assign(p.begin() + 9, p.end());
    return w;
}

std::vector<int> recordNumbers(const std::vector<Request>& requests) {
    std::vector<int> numbers;
    for (const auto& r : requests) numbers.push_back(fileWrite(r).recordNumber);
    return numbers;
}

std::vector<int> range(int first, int last) {
    std::vector<int> numbers;
    for (int i = first; i <= last; ++i) numbers.push_back(i);
    return numbers;
}

// Takes the left side by value so that sums can be chained: range(0, 5) + range(5, 7) + {9999} is
// the order of a transfer in which record 5 went twice.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Returns -1 for an empty list. The closing record has number 9999, so a small result also proves
// that the closing record was not sent.
int highest(const std::vector<int>& numbers) {
    return numbers.empty() ? -1 : *std::max_element(numbers.begin(), numbers.end());
}

Answer busy() {
    return {Reply::exception(21, 6)};
}

} // namespace

class DownloadThread : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(slave.ok());
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(link.serialOpen(slave.devicePath().c_str(), 115200, 0), 1);
        // A functor connected without a receiver object runs in the thread that emits the signal.
        // The lists have no lock, so they count on the signals being emitted in the thread that
        // runs the test's event loop.
        QObject::connect(&mb, &MB_Update::logLine, [this](const QString& l) { lines << l; });
        QObject::connect(&mb, &MB_Update::logLines, [this](const QStringList& l) { runs << l; });
        QObject::connect(&mb, &MB_Update::progress, [this](int sent, int planned) {
            progress.push_back({sent, planned});
        });
    }

    void TearDown() override {
        // The gate opens first, or a handler still held there would keep a record unanswered while
        // shutdown waits for the thread. The thread must also end here, since the lists are
        // declared after mb and are destroyed before it.
        gate.open();
        mb.shutdown();
        link.close();
    }

    // Answers by record number; every other record is confirmed.
    void answer(std::function<Answer(int recordNumber, const Request&)> script) {
        // The script is captured by value because it outlives this call. It receives -1 as the
        // number of a request that is not a file write.
        slave.setHandler(
            [script](const Request& r) { return script(fileWrite(r).recordNumber, r); });
    }

    // The file is closed when it goes out of scope, so its bytes are on disk before the caller can
    // start a download of the path.
    QString writeFile(const QString& name, const Bytes& bytes) {
        QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Starts a transfer and runs the event loop until it has finished.
    bool download(const QString& path) {
        // The spy sees only signals emitted after it is made, so it has to come before the start.
        QSignalSpy finished(&mb, &MB_Update::transferFinished);
        if (!mb.startDownload(path)) return false;
        return finished.wait(60000);
    }

    // The start line is handed to this thread and waits for it: keep its event loop running.
    bool waitForRecord(int recordNumber, int times) {
        // Looks at all requests since the slave was made. With times = 2 it waits until the record
        // has been written again, which shows that the first busy answer was taken.
        return QTest::qWaitFor(
            [&] {
                std::vector<int> numbers = recordNumbers(slave.requests());
                return std::count(numbers.begin(), numbers.end(), recordNumber) >= times;
            },
            20000);
    }

    // Members are destroyed in reverse order: the updater goes before the link it refers to, and
    // the slave, whose handlers may use the gate, goes before the gate.
    Gate gate;
    ScriptedSlave slave{ScriptedSlave::Transport::rtu};
    QTemporaryDir dir;
    ModbusLink link;
    MB_Update mb{link};
    QStringList lines;
    QStringList runs; // what logLines delivered, run after run
    std::vector<std::pair<int, int>> progress;
};

TEST_F(DownloadThread, ThreadRunsFromTheFirstDownloadAndAStartAfterQuitOnlyFreesTheLine) {
    answer([](int, const Request& r) -> Answer { return {okReply(r)}; });
    const QString path = writeFile("fw.bin", image("KLP1\r\n", 2 * 128));
    EXPECT_FALSE(mb.isRunning()) << "a window that never downloads has no thread";
    ASSERT_TRUE(download(path));
    EXPECT_TRUE(mb.isRunning()) << "it waits for the next file";

    mb.shutdown();
    EXPECT_FALSE(mb.isRunning());
    // The first transfer made three requests: records 0 and 1 and an empty closing one. The count
    // must stay there, because a start after shutdown is accepted but only clears downloadBusy and
    // lets the thread end.
    const size_t before = slave.requestCount();
    ASSERT_TRUE(mb.startDownload(path));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !link.downloadBusy.load(); }, 20000));
    EXPECT_TRUE(mb.wait(20000));
    EXPECT_EQ(slave.requestCount(), before);
}

TEST_F(DownloadThread, ImageArrivesByteForByte) {
    struct Case {
        QString name;
        Bytes bytes;
        uint16_t fileNumber;
        Bytes expected; // what the device's file must hold afterwards, pad included
        QString startText;
    };
    // 1001 bytes make seven full blocks (896 bytes) and 105 left over. The closing record carries
    // those and one pad byte 0xFF, which is added to the expected bytes below: 106 bytes, a record
    // length of 53.
    Bytes firmware = image("RMXP\r\n", 1001);
    // Blocks 0 and 2 are marked, so three blocks count as used, the erased block 1 among them.
    // Block 3 follows as the closing record and block 4 is not sent, so the device ends up with 4
    // * 128 bytes.
    Bytes profile(5 * 128, 0xFF);
    profile[0] = 0x42;
    profile[2 * 128 + 64] = 0x17;
    std::vector<Case> cases = {
        {"fw.rpb", firmware, 10, Bytes(firmware.begin() + 6, firmware.end()), "RMXP\r\n"},
        {"p.RPF", profile, 9, Bytes(profile.begin(), profile.begin() + 4 * 128),
         "3 Profile Blocks"},
    };
    cases[0].expected.push_back(0xFF);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The slave keeps the requests of earlier cases, so those up to this count are cut off
        // before comparing.
        size_t before = slave.requestCount();
        lines.clear();
        runs.clear();
        progress.clear();
        QString path = writeFile(c.name, c.bytes);

        QSignalSpy finished(&mb, &MB_Update::transferFinished);
        ASSERT_TRUE(mb.startDownload(path));
        // downloadBusy is already set when startDownload returns and is clear again by the time
        // transferFinished has been seen.
        EXPECT_TRUE(link.downloadBusy);
        EXPECT_FALSE(mb.startDownload(path)) << "a second start while one runs is ignored";
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_FALSE(link.downloadBusy);

        std::vector<Request> requests = slave.requests();
        requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_FALSE(requests.empty());
        Bytes received;
        for (const Request& r : requests) {
            FileWrite w = fileWrite(r);
            EXPECT_EQ(w.unit, 1);
            EXPECT_EQ(w.referenceType, 6);
            EXPECT_EQ(w.fileNumber, c.fileNumber);
            // The record length counts 16-bit words, not bytes.
            EXPECT_EQ(w.recordLength * 2u, w.data.size());
            received.insert(received.end(), w.data.begin(), w.data.end());
        }
        EXPECT_EQ(received, c.expected);
        int n = static_cast<int>(requests.size());
        // The last request has number 9999 in place of its position. With n = 8 the numbers are 0
        // to 6 and then 9999.
        EXPECT_EQ(recordNumbers(requests), range(0, n - 2) + std::vector{9999});

        QStringList expectedLines = {"Start Download " + path + " " + c.startText};
        for (int number : recordNumbers(requests))
            expectedLines << QString("Download OK:%1").arg(number);
        EXPECT_EQ(lines, expectedLines);
        EXPECT_EQ(runs, expectedLines) << "the runs of lines carry the same lines";
        ASSERT_FALSE(progress.empty());
        // The planned total stays the same throughout, while the sent count may repeat or skip
        // values but may not fall. Only the last pair is fixed.
        for (size_t i = 0; i < progress.size(); ++i) {
            EXPECT_EQ(progress[i].second, n);
            if (i > 0) {
                EXPECT_GE(progress[i].first, progress[i - 1].first);
            }
        }
        EXPECT_EQ(progress.back(), std::make_pair(n, n));
    }
}

TEST_F(DownloadThread, LinesAndCountReachTheWindowWhileARecordWaitsForItsAnswer) {
    answer([this](int record, const Request& r) -> Answer {
        if (record == 4) gate.pass();
        return {okReply(r)};
    });
    // Record 4 is held at the gate, so the transfer stands still after four confirmed records. The
    // five lines waited for are the start line and those of records 0 to 3.
    QSignalSpy finished(&mb, &MB_Update::transferFinished);
    ASSERT_TRUE(mb.startDownload(writeFile("hold.bin", image("KLP1\r\n", 10 * 128))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !progress.empty() && progress.back().first == 4 && lines.size() == 5; },
        20000))
        << lines.join('|').toStdString();
    EXPECT_EQ(lines.last(), "Download OK:3");
    EXPECT_EQ(recordNumbers(slave.requests()), range(0, 4)) << "record 4 is still unanswered";
    gate.open();
    ASSERT_TRUE(finished.wait(60000));
    // Ten full blocks and the empty closing record make eleven.
    EXPECT_EQ(progress.back(), std::make_pair(11, 11));
}

// A window that is slow to take its lines gets them a few milliseconds' worth a turn: a fast
// transfer's thousands of lines still arrive whole and in order, with the counts and the end.
TEST(DownloadDelivery, ThousandsOfLinesReachASlowWindowWholeAndInOrder) {
    app();
    ScriptedSlave tcpSlave(ScriptedSlave::Transport::tcp);
    ASSERT_TRUE(tcpSlave.ok());
    ModbusLink link;
    ASSERT_EQ(link.tcpConnect(tcpSlave.tcpAddress().c_str()), 1);
    MB_Update mb(link);
    QStringList runs;
    int runsTaken = 0;
    QObject::connect(&mb, &MB_Update::logLines, [&](const QStringList& l) {
        runs << l;
        ++runsTaken;
        // A memo slow to take its lines: longer a run than the window gives a delivery a turn,
        // so what follows a run waits for the next turn. It sleeps rather than spins, so that
        // on a busy machine the core it would hold goes to the transfer meanwhile.
        std::this_thread::sleep_for(5ms);
    });
    bool finishedAfterLastLine = false;
    // 2999 full blocks and an empty closing record, which with the start line gives 3001 lines.
    const int records = 3000;
    // The size is compared at the moment the signal arrives; a check after the wait could not tell
    // whether lines came in later than the end.
    QObject::connect(&mb, &MB_Update::transferFinished,
                     [&] { finishedAfterLastLine = runs.size() == records + 1; });
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const Bytes bytes = image("KLP1\r\n", (records - 1) * 128);
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    QSignalSpy finished(&mb, &MB_Update::transferFinished);
    ASSERT_TRUE(mb.startDownload(path));
    ASSERT_TRUE(finished.wait(60000));
    QStringList expected = {"Start Download " + path + " KLP1\r\n"};
    for (int number : recordNumbers(tcpSlave.requests()))
        expected << QString("Download OK:%1").arg(number);
    ASSERT_EQ(expected.size(), records + 1);
    EXPECT_EQ(runs, expected);
    EXPECT_TRUE(finishedAfterLastLine) << "the end comes after every line";
    // More than 15 runs, so a run holds fewer than 200 lines on average. The upper bound of 150
    // below asks for more than 20.
    EXPECT_GT(runsTaken, records / 200) << "in runs, not all at once";
    // Each record's count follows its line: the counts must not cut the runs, or a slow memo
    // would take one line a turn and show the transfer's end long after it.
    EXPECT_LT(runsTaken, records / 20) << "in runs, not a line at a time";
    // Ends the thread while the locals that the connected lambdas refer to still exist.
    mb.shutdown();
}

TEST_F(DownloadThread, BusyRecordIsWrittenAgainAfterAPause) {
    // The handler runs in the slave's thread while the test waits, so the times and the counter
    // are shared under this lock.
    std::mutex mutex;
    Clock::time_point busyAnswered;
    Clock::time_point repeated;
    int seen = 0;
    answer([&](int record, const Request& r) -> Answer {
        if (record != 5) return {okReply(r)};
        std::lock_guard lock(mutex);
        // Taken before the busy answer goes out: the engine cannot have it any earlier.
        if (seen++ == 0) {
            busyAnswered = Clock::now();
            return busy();
        }
        repeated = Clock::now();
        return {okReply(r)};
    });
    ASSERT_TRUE(download(writeFile("fw.bin", image("KLP1\r\n", 8 * 128))));

    // Record 5 appears twice: refused at first, then repeated before record 6 goes.
    EXPECT_EQ(recordNumbers(slave.requests()), range(0, 5) + range(5, 7) + std::vector{9999});
    EXPECT_EQ(lines.mid(5, 3),
              (QStringList{"Download OK:4", "Download Slave Busy Rec.:5", "Download OK:5"}));
    // Only the lower bound the thread guarantees is checked, never how fast it went on.
    std::lock_guard lock(mutex);
    // Both times are taken at the slave, so the way there and back is included and can only
    // lengthen the pause measured.
    EXPECT_GE(repeated - busyAnswered, 250ms);
}

TEST_F(DownloadThread, FailedRecordStopsAndNextStartBeginsAtZero) {
    // An empty Answer sends nothing back, so record 7 runs into a timeout, which the log shows as
    // result -1.
    answer([](int record, const Request& r) -> Answer {
        return record == 7 ? Answer{} : Answer{okReply(r)};
    });
    QString path = writeFile("fw.bin", image("KLP1\r\n", 20 * 128));
    ASSERT_TRUE(download(path));
    // Compares the highest number and not the whole list, so it does not matter how often record 7
    // was tried.
    EXPECT_EQ(highest(recordNumbers(slave.requests())), 7) << "nothing after record 7";
    EXPECT_EQ(lines.last(), "Download Error Rec.:7 Result:-1");
    EXPECT_FALSE(link.downloadBusy);

    answer([](int, const Request& r) -> Answer { return {okReply(r)}; });
    size_t before = slave.requestCount();
    ASSERT_TRUE(download(path));
    std::vector<int> numbers = recordNumbers(slave.requests());
    numbers.erase(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(numbers, range(0, 19) + std::vector{9999});
}

TEST_F(DownloadThread, NothingIsSentForFilesThatCannotGo) {
    Bytes erasedProfile(3 * 128, 0xFF);
    struct Case {
        QString name;
        Bytes bytes;
        QStringList tail; // the lines after "Start Download <path>"
    };
    // The huge file is one byte over the limit: numbers 0 to 9998 and the closing 9999 carry at
    // most 10000 * 128 = 1280000 bytes.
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
    // Even a missing file is accepted by startDownload and ends with transferFinished. The error
    // line then stands alone, with no start line before it.
    ASSERT_TRUE(download(missing));
    EXPECT_EQ(lines, QStringList{"Download Error: can't open " + missing});

    EXPECT_EQ(slave.requestCount(), 0u);
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(link.downloadBusy);
}

// Close cancels what the link waits for and ends the transfer: no further record goes, and the
// cancelled one is not reported as an error of the device.
TEST_F(DownloadThread, CloseDuringTransferEndsItAtOnce) {
    // A device that answers busy for ever: only Close gets the technician out.
    answer([](int record, const Request& r) { return record == 3 ? busy() : Answer{okReply(r)}; });
    QSignalSpy finished(&mb, &MB_Update::transferFinished);
    ASSERT_TRUE(mb.startDownload(writeFile("fw.bin", image("KLP1\r\n", 10 * 128))));
    // The second request for record 3 shows that the transfer is in its busy loop. The pause
    // before a third is at least 250 ms, which leaves time to take the count and cancel.
    ASSERT_TRUE(waitForRecord(3, 2));
    const size_t sent = slave.requestCount();
    // The transfer is told first, so that it already knows it is to end when the link gives up the
    // request it waits for.
    mb.cancelTransfer();
    link.cancel();
    link.close();
    ASSERT_TRUE(finished.wait(2000));

    EXPECT_EQ(lines.last(), "Download Slave Busy Rec.:3");
    EXPECT_EQ(slave.requestCount(), sent);
    EXPECT_FALSE(link.downloadBusy);
}

TEST_F(DownloadThread, QuitDuringABusyPauseEndsTheThread) {
    answer([](int record, const Request& r) { return record == 2 ? busy() : Answer{okReply(r)}; });
    ASSERT_TRUE(mb.startDownload(writeFile("busy.bin", image("KLP1\r\n", 10 * 128))));
    ASSERT_TRUE(waitForRecord(2, 2));
    // Nothing runs the event loop from here on, so shutdown has to end the pause and the thread
    // without it.
    mb.shutdown();
    EXPECT_TRUE(mb.isFinished());
    EXPECT_EQ(highest(recordNumbers(slave.requests())), 2);
    EXPECT_FALSE(link.downloadBusy);
}

TEST_F(DownloadThread, QuitDuringARecordLetsItFinishAndSendsNoMore) {
    answer([this](int record, const Request& r) -> Answer {
        if (record == 4) gate.pass();
        return {okReply(r)};
    });
    ASSERT_TRUE(mb.startDownload(writeFile("hold.bin", image("KLP1\r\n", 10 * 128))));
    ASSERT_TRUE(waitForRecord(4, 1));
    // The stop is requested while record 4 is still held. With the gate opened first, record 5
    // could go out before the request to stop.
    mb.requestStop();
    gate.open();
    mb.shutdown();
    EXPECT_TRUE(mb.isFinished());
    EXPECT_EQ(recordNumbers(slave.requests()), range(0, 4));
    EXPECT_FALSE(link.downloadBusy);
}

TEST_F(DownloadThread, QuitRightAfterStartWithoutEventLoop) {
    // The start line waits for the window's thread, which is itself waiting in shutdown.
    ASSERT_TRUE(mb.startDownload(writeFile("fw.bin", image("KLP1\r\n", 300))));
    mb.shutdown();
    EXPECT_TRUE(mb.isFinished());
    // Not even record 0 goes out, because the start line is never delivered and the transfer does
    // not get past it.
    EXPECT_EQ(slave.requestCount(), 0u);
    EXPECT_FALSE(link.downloadBusy);
}
