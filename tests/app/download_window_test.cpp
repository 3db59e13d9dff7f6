// The Download button, the progress bar and the window's behaviour while a file goes to a
// device: a scripted slave on a pseudo-terminal takes the records.
#include "app/controls/file_choice.h"
#include "comm/function_codes.h"
#include "download/mb_update.h"
#include "form_fixture.h"
#include "support/gate.h"
#include "support/scripted_slave.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace tarvolin::test {
namespace {

constexpr int waitMs = 30000;

Bytes firmware(std::string_view header, size_t dataBytes) {
    Bytes bytes(header.begin(), header.end());
    for (size_t i = 0; i < dataBytes; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
    return bytes;
}

// The record number of a Write File Record request; -1 for any other request.
int recordNumber(const Request& r) {
    const Bytes& p = r.pdu;
    if (p.size() < 9 || p[0] != fcWriteFileRecord) return -1;
    return p[5] << 8 | p[6];
}

std::vector<int> recordNumbers(const std::vector<Request>& requests) {
    std::vector<int> numbers;
    for (const Request& r : requests) numbers.push_back(recordNumber(r));
    return numbers;
}

Answer busy() {
    return {Reply::exception(fcWriteFileRecord, 6)};
}

QString lastLine(const QPlainTextEdit* memo) {
    return memo->toPlainText().split(QLatin1Char('\n')).last();
}

// What the file dialog was set to when the window ran it.
struct DialogSeen {
    const QFileDialog* dialog;
    QString objectName;
    QString defaultSuffix;
    QString selectedFilter;
    QString lastFilter;
};

class DownloadWindow : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(slave.ok());
        setFileChoiceHandler([this](QFileDialog* dialog) {
            dialogs.push_back({dialog, dialog->objectName(), dialog->defaultSuffix(),
                               dialog->selectedNameFilter(),
                               dialog->nameFilters().value(dialog->nameFilters().size() - 1)});
            return chosenPath;
        });
        TMainForm& f = createForm();
        f.show();
        control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(slave.devicePath()));
        control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("115200"));
        control<QPushButton>("BTOpen")->click();
        ASSERT_NE(link().comHandle(), invalidComHandle);
        // The tests run the tick themselves, so that the slave sees only what they expect.
        control<QTimer>("Timer1")->stop();
        thread = f.findChild<MB_Update*>();
        ASSERT_NE(thread, nullptr);
    }

    void TearDown() override {
        // A test that stops early must not leave the slave waiting at a gate.
        for (Gate& gate : gates) gate.open();
        FormFixture::TearDown();
        setFileChoiceHandler({});
    }

    QString writeFile(const QString& name, const Bytes& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // Runs the window's event loop, which takes the thread's start line, until the slave has
    // seen the record at least times times.
    bool waitForRecord(int number, int times) {
        return QTest::qWaitFor(
            [&] {
                const std::vector<int> numbers = recordNumbers(slave.requests());
                return std::count(numbers.begin(), numbers.end(), number) >= times;
            },
            waitMs);
    }

    QProgressBar* progressBar() const { return control<QProgressBar>("DownloadProgress"); }

    // Members, not locals: the slave's thread may still use them after the test's body ends.
    Gate gates[2];
    ScriptedSlave slave{ScriptedSlave::Transport::rtu};
    MB_Update* thread = nullptr;
    QString chosenPath;
    std::vector<DialogSeen> dialogs;
};

TEST_F(DownloadWindow, FirmwareArrivesByteForByteWhileTheBarShowsHowFarItIs) {
    const Bytes file = firmware("KLP1\r\n", 7 * 128 + 105);
    chosenPath = writeFile(QStringLiteral("fw.bin"), file);
    struct BarSeen {
        bool visible;
        int value, maximum;
    };
    std::vector<BarSeen> bar;
    // Connected after the window's own handler, so it sees the bar as the window left it.
    QObject::connect(thread, &MB_Update::progress, [&] {
        bar.push_back(
            {progressBar()->isVisible(), progressBar()->value(), progressBar()->maximum()});
    });
    QSignalSpy finished(thread, &MB_Update::transferFinished);
    EXPECT_FALSE(progressBar()->isVisible());

    control<QPushButton>("BtDownload")->click();
    ASSERT_TRUE(finished.wait(waitMs));

    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].objectName, "OpenDialog1");
    EXPECT_EQ(dialogs[0].defaultSuffix, "bin");
    EXPECT_EQ(dialogs[0].selectedFilter, dialogs[0].lastFilter);
    EXPECT_TRUE(dialogs[0].lastFilter.startsWith("Alle Veldmark Updates "));

    const std::vector<Request> requests = slave.requests();
    EXPECT_EQ(recordNumbers(requests), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 9999}));
    Bytes received;
    for (const Request& r : requests) {
        EXPECT_EQ(r.unit, 1);
        EXPECT_EQ(r.pdu[4], 1) << "device file of KLP1 firmware";
        received.insert(received.end(), r.pdu.begin() + 9, r.pdu.end());
    }
    Bytes expected(file.begin() + 6, file.end());
    expected.push_back(0xFF);
    EXPECT_EQ(received, expected);

    ASSERT_FALSE(bar.empty());
    for (size_t i = 0; i < bar.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(bar[i].visible);
        if (i > 0) {
            EXPECT_GE(bar[i].value, bar[i - 1].value);
        }
        EXPECT_EQ(bar[i].maximum, static_cast<int>(requests.size()));
    }
    EXPECT_EQ(bar.back().value, static_cast<int>(requests.size()));
    EXPECT_FALSE(progressBar()->isVisible());

    const QStringList lines =
        control<QPlainTextEdit>("ME_Debug")->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.first(), "Start Download " + chosenPath + " KLP1");
    EXPECT_EQ(lines.last(), "Download OK:9999");
    EXPECT_FALSE(link().downloadBusy);
}

TEST_F(DownloadWindow, WhileAFileGoesTheWindowKeepsOffTheLine) {
    TMainForm& f = *form;
    std::atomic<bool> released{false};
    slave.setHandler([&](const Request& r) -> Answer {
        if (recordNumber(r) == 3 && !released) return busy();
        return {okReply(r)};
    });
    // A tick that is let through reads the console.
    control<QCheckBox>("CB_Console_RD")->setChecked(true);
    chosenPath = writeFile(QStringLiteral("fw.bin"), firmware("RMX \r\n", 10 * 128));
    QSignalSpy finished(thread, &MB_Update::transferFinished);

    control<QPushButton>("BtDownload")->click();
    ASSERT_TRUE(waitForRecord(3, 2));
    EXPECT_TRUE(progressBar()->isVisible());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tick(f));
    control<QPushButton>("BtDownload")->click();
    EXPECT_EQ(dialogs.size(), 1u) << "no dialog while a file goes";
    released = true;
    ASSERT_TRUE(finished.wait(waitMs));

    const std::vector<int> sent = recordNumbers(slave.requests());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), -1), 0) << "only download records went out";
    EXPECT_EQ(sent.back(), 9999);
    EXPECT_FALSE(progressBar()->isVisible());

    // Afterwards the same tick and button reach the device and the dialog again.
    const size_t before = slave.requestCount();
    ASSERT_TRUE(tick(f));
    EXPECT_GT(slave.requestCount(), before);
    chosenPath.clear();
    control<QPushButton>("BtDownload")->click();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].dialog, dialogs[0].dialog) << "one dialog, which keeps its folder";
    EXPECT_FALSE(link().downloadBusy) << "a cancelled dialog starts nothing";
}

// Close cancels the record in flight: no further record goes, and the cancelled one is not
// reported as an error of the device.
TEST_F(DownloadWindow, CloseDuringATransferEndsItAtOnce) {
    // A device that is busy for ever: only Close gets the technician out.
    slave.setHandler(
        [](const Request& r) { return recordNumber(r) == 3 ? busy() : Answer{okReply(r)}; });
    chosenPath = writeFile(QStringLiteral("fw.bin"), firmware("KLP1\r\n", 10 * 128));
    QSignalSpy finished(thread, &MB_Update::transferFinished);

    control<QPushButton>("BtDownload")->click();
    ASSERT_TRUE(waitForRecord(3, 2));
    control<QPushButton>("BTClose")->click();
    const size_t sentAtClose = slave.requestCount();
    ASSERT_TRUE(finished.wait(waitMs));

    EXPECT_EQ(lastLine(control<QPlainTextEdit>("ME_Debug")), "Download Slave Busy Rec.:3");
    EXPECT_EQ(slave.requestCount(), sentAtClose);
    EXPECT_FALSE(progressBar()->isVisible());
    EXPECT_FALSE(link().downloadBusy);
}

// A download chosen while a request tried once (the register workbench's) is on the line waits
// for it. Closed meanwhile, at once or after a committed change, the line takes no download,
// and the debug log says so.
TEST_F(DownloadWindow, ADownloadWaitingForItsTurnWhenTheLineClosesSaysSo) {
    chosenPath = writeFile(QStringLiteral("fw.bin"), firmware("KLP1\r\n", 2 * 128));
    auto* debug = control<QPlainTextEdit>("ME_Debug");
    // The case that closes at once goes last: the answer it leaves unread stays on the line.
    for (const bool changeFirst : {true, false}) {
        SCOPED_TRACE(changeFirst ? "Close writes a change first" : "Close at once");
        TMainForm& f = *form;
        if (!f.connectionOpen()) {
            control<QPushButton>("BTOpen")->click();
            ASSERT_TRUE(f.connectionOpen());
            control<QTimer>("Timer1")->stop();
        }
        debug->clear();
        Gate& late = gates[changeFirst ? 0 : 1];
        slave.setHandler([&late](const Request& r) {
            late.pass();
            return Answer{okReply(r)};
        });
        const size_t before = slave.requestCount();
        QCoro::Task<RegistersRead> once =
            f.deviceLink->readRegisters(1, fcReadInputRegisters, 0, 1, DeviceLink::Kind::read,
                                        DeviceLink::Once{ProtocolTimes{.rtuAnswerMs = 20000}});
        ASSERT_TRUE(slave.waitForRequests(before + 1, waitMs));
        control<QPushButton>("BtDownload")->click();
        EXPECT_FALSE(link().downloadBusy) << "the download waits for the request tried once";
        if (changeFirst) control<QPushButton>("BtUpdate")->click();
        control<QPushButton>("BTClose")->click();
        EXPECT_EQ(f.linkClosing(), changeFirst);
        late.open();
        ASSERT_TRUE(settle());
        EXPECT_FALSE(f.connectionOpen());
        EXPECT_EQ(debug->toPlainText().toStdString(),
                  "Download Error: can't start " + chosenPath.toStdString() +
                      ", the line was closed");
        const std::vector<int> sent = recordNumbers(slave.requests());
        EXPECT_EQ(std::count_if(sent.begin() + std::ptrdiff_t(before), sent.end(),
                                [](int n) { return n >= 0; }),
                  0);
        EXPECT_FALSE(link().downloadBusy);
    }
}

TEST_F(DownloadWindow, QuittingDuringATransferDoesNotWaitForTheRestOfTheFile) {
    const int blocks = 2000;
    chosenPath = writeFile(QStringLiteral("big.bin"), firmware("KLP1\r\n", blocks * 128));
    control<QPushButton>("BtDownload")->click();
    ASSERT_TRUE(waitForRecord(10, 1));

    form.reset();

    const std::vector<int> sent = recordNumbers(slave.requests());
    EXPECT_LT(sent.size(), static_cast<size_t>(blocks));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 9999), 0);
}

} // namespace
} // namespace tarvolin::test
