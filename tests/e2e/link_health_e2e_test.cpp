// The line seen and kept alive, against the station simulator in this process: the Traffic tab
// and the status bar while polling; a station that goes away and comes back is polled again
// without a click, over TCP and over a serial port whose device is pulled out and plugged in.
#include "app/controls/file_choice.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "app/controls/string_grid_view.h"
#include "comm/clock.h"
#include "app/pages/traffic_model.h"
#include "app/pages/traffic_page.h"
#include "monitor/traffic_log.h"
#include "regmap/grid_model.h"
#include "sim/simulator.h"
#include "tests/app/form_fixture.h"
#include "tests/support/loopback_listener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarvolin::test {
namespace {

enum class Line { Tcp, Rtu, RtuOverTcp };

std::string lineName(const ::testing::TestParamInfo<Line>& info) {
    static const char* const names[] = {"Tcp", "Rtu", "RtuOverTcp"};
    return names[static_cast<int>(info.param)];
}

class LinkHealthWindow : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setMessageBoxHandler(
            [this](QWidget*, const MessageBoxCall& call) { messages.push_back(call.text); });
        options.tcpPort = 0;
        options.faults.delayMs = answerDelayMs;
        options.pty = GetParam() == Line::Rtu;
        options.rtuTcp = GetParam() == Line::RtuOverTcp;
        // The port is opened by a name that stays when the device comes back, as a USB
        // adapter's /dev/serial/by-id name does.
        options.ptyLink = dir.filePath(QStringLiteral("usb-station")).toStdString();
        startStation();
        options.tcpPort = station->tcpPort();
        options.rtuTcpPort = station->rtuTcpPort();

        form = std::make_unique<TMainForm>(dir.filePath(QStringLiteral("tarvolin.ini")));
        form->deviceLink->link().setTimes(testTimes);
        // The reconnect's back-off runs eight times as fast as the wall clock.
        form->setReconnectClock([] { return static_cast<int64_t>(tickUs() / 1000) * 8; });
        if (GetParam() != Line::Rtu) {
            const bool rtuFrames = GetParam() == Line::RtuOverTcp;
            control<TRadioGroup>("RG_Ser_IP")->setItemIndex(rtuFrames ? 2 : 1);
            control<QLineEdit>("ED_IP")->setText(QStringLiteral("127.0.0.1:%1")
                                                     .arg(rtuFrames ? station->rtuTcpPort()
                                                                    : station->tcpPort()));
        } else {
            control<TRadioGroup>("RG_Ser_IP")->setItemIndex(0);
            control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(options.ptyLink));
            control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("115200"));
        }
        control<QPushButton>("BTOpen")->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return form->linkIdle(); }, 10000));
        ASSERT_TRUE(messages.empty()) << messages.front().toStdString();
        ASSERT_TRUE(form->connectionOpen());
    }

    void TearDown() override {
        form.reset();
        setMessageBoxHandler({});
        setFileChoiceHandler({});
        if (station) station->stop();
    }

    void startStation() {
        station = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(station->start(error)) << error;
    }

    uint64_t answers() const { return form->traffic().counters().answers; }
    QString health() const { return control<QLabel>("LinkHealthText")->text(); }
    QString debugText() const { return control<QPlainTextEdit>("ME_Debug")->toPlainText(); }
    template <class W> W* control(const char* name) const { return findControl<W>(*form, name); }

    QTemporaryDir dir;
    std::vector<QString> messages;
    unsigned answerDelayMs = 0;
    sim::SimulatorOptions options;
    std::unique_ptr<sim::Simulator> station;
    std::unique_ptr<TMainForm> form;
};

TEST_P(LinkHealthWindow, AStationThatGoesAndComesBackIsPolledAgainWithoutAClick) {
    // The poll timer runs by itself: nothing here ticks by hand.
    ASSERT_TRUE(QTest::qWaitFor([this] { return answers() >= 3; }, 10000));
    EXPECT_EQ(health(), QStringLiteral("connected"));
    EXPECT_TRUE(control<QLabel>("TrafficCounters")->text().startsWith(QStringLiteral("Requests ")));
    const QString before = debugText();

    station->stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return health().startsWith(QStringLiteral("reconnecting in")); }, 10000))
        << health().toStdString();
    EXPECT_TRUE(debugText().contains(QStringLiteral("Link: connection lost")));
    EXPECT_FALSE(form->connectionOpen());
    // Nothing that needs the device is taken meanwhile, and the status bar says why a value
    // cannot be typed.
    const char* const deviceButtons[] = {"BtSend", "Bt_RemoteSend", "BTSetTime", "BtUpdate",
                                         "BtDownload"};
    for (const char* button : deviceButtons)
        EXPECT_FALSE(control<QPushButton>(button)->isEnabled()) << button;
    EXPECT_TRUE(health().endsWith(QStringLiteral("values can be edited again once connected")))
        << health().toStdString();
    auto* grid = control<TStringGridView>("Data1Grid");
    int writable = 0;
    while (!isWritable(form->data1Rows->rowState(writable))) ++writable;
    bool canSelect = false;
    form->Data1GridSelectCell(grid, RegisterGridModel::ValueColumn, writable + 1, canSelect);
    ASSERT_TRUE(canSelect);
    int key = Qt::Key_5;
    form->Data1GridKeyDown(grid, key, Qt::NoModifier);
    EXPECT_EQ(key, 0);
    EXPECT_FALSE(form->gridEdit().editing());
    // The rows polled before keep their values, drawn greyed once their poll failed or aged.
    const auto anyRowStale = [this] {
        for (int row = 0; row < form->data1Rows->rowCount(); ++row)
            if (form->data1Rows->rowStale(row)) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(anyRowStale, 12000));
    startStation();
    const uint64_t answersBefore = answers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers() > answersBefore + 2; }, 15000))
        << health().toStdString();
    EXPECT_EQ(health(), QStringLiteral("connected"));
    EXPECT_TRUE(debugText().contains(QStringLiteral("Link: connected")));
    for (const char* button : deviceButtons)
        EXPECT_TRUE(control<QPushButton>(button)->isEnabled()) << button;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !anyRowStale(); }, 10000));
    EXPECT_FALSE(control<QPushButton>("BTOpen")->isEnabled()); // no click was needed
    EXPECT_TRUE(debugText().startsWith(before));
    EXPECT_TRUE(messages.empty());

    // Close ends it for good: no reconnect after it.
    control<QPushButton>("BTClose")->click();
    station->stop();
    // Long enough for the first reconnect attempt, had the back-off not ended with Close.
    QTest::qWait(500);
    EXPECT_FALSE(form->connectionOpen());
    EXPECT_EQ(health(), QString());
}

// A serial adapter pulled out while a file goes to the station: the download ends with the
// error line of the record it reached, although the reconnect closes the line right after.
class LostDownload : public LinkHealthWindow {
protected:
    // Answers 20 ms late keep the transfer running long enough to be cut.
    LostDownload() { answerDelayMs = 20; }
};

TEST_P(LostDownload, EndsWithTheErrorLineOfTheRecordItReached) {
    QByteArray image("KLP1\r\n");
    for (int i = 0; i < 200 * 128; ++i) image.append(static_cast<char>(i * 7));
    const QString path = dir.filePath(QStringLiteral("station.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
    }
    setFileChoiceHandler([path](QFileDialog*) { return path; });
    control<QPushButton>("BtDownload")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return debugText().contains(QStringLiteral("Download OK:5")); }, 30000));
    station->stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return debugText().contains(QStringLiteral("Download Error Rec.:")); }, 10000))
        << debugText().toStdString();
    EXPECT_EQ(debugText().count(QStringLiteral("Download Error Rec.:")), 1);
    EXPECT_FALSE(debugText().contains(QStringLiteral("Download OK:9999")));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return health().startsWith(QStringLiteral("reconnecting in")); }, 10000));
}

INSTANTIATE_TEST_SUITE_P(SerialAdapter, LostDownload, ::testing::Values(Line::Rtu), lineName);

INSTANTIATE_TEST_SUITE_P(EveryLine, LinkHealthWindow,
                         ::testing::Values(Line::Tcp, Line::Rtu, Line::RtuOverTcp), lineName);

using TrafficWindow = LinkHealthWindow;

TEST_P(TrafficWindow, TheTrafficTabShowsFiltersAndSavesWhatWentOnTheLine) {
    ASSERT_TRUE(QTest::qWaitFor([this] { return answers() >= 4; }, 10000));
    form->setActivePage(control<QWidget>("TabTraffic"));
    auto* page = control<TrafficPage>("TabTraffic");
    page->ensureBuilt();
    page->refresh();
    TrafficModel* model = page->model();
    ASSERT_GE(model->rowCount(), 8);
    EXPECT_EQ(model->data(model->index(0, TrafficModel::Direction)).toString(),
              QStringLiteral("\u2192 request"));
    EXPECT_EQ(model->data(model->index(1, TrafficModel::Direction)).toString(),
              QStringLiteral("\u2190 answer"));
    EXPECT_EQ(model->data(model->index(1, TrafficModel::Function)).toString(),
              QStringLiteral("Read Input Registers"));
    EXPECT_EQ(model->data(model->index(1, TrafficModel::Result)).toString(), "OK (0)");
    EXPECT_FALSE(model->data(model->index(1, TrafficModel::Frame)).toString().isEmpty());

    // Errors only: a healthy station leaves nothing; another unit leaves nothing either.
    control<QCheckBox>("TrafficErrorsOnly")->setChecked(true);
    EXPECT_EQ(model->rowCount(), 0);
    control<QCheckBox>("TrafficErrorsOnly")->setChecked(false);
    control<QLineEdit>("TrafficUnit")->setText(QStringLiteral("77"));
    EXPECT_EQ(model->rowCount(), 0);
    control<QLineEdit>("TrafficUnit")->setText(QString());
    EXPECT_GE(model->rowCount(), 8);

    // Pause keeps the frames out (the counters go on), Clear empties the table.
    control<QPushButton>("TrafficPause")->click();
    const uint64_t kept = form->traffic().endSeq();
    form->setActivePage(control<QWidget>("TabData1"));
    const uint64_t answersBefore = answers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers() >= answersBefore + 3; }, 10000));
    EXPECT_EQ(form->traffic().endSeq(), kept);
    control<QPushButton>("TrafficPause")->click();

    const QString csv = dir.filePath(QStringLiteral("capture.csv"));
    setFileChoiceHandler([&](QFileDialog*) { return csv; });
    control<QPushButton>("TrafficSave")->click();
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csvFile.readAll().split('\n');
    EXPECT_TRUE(lines[0].startsWith("time_ms,wall_time,direction"));
    EXPECT_GE(lines.size(), 9);
    EXPECT_TRUE(lines[1].contains(",request,1,Read Input Registers,"));

    const QString pcap = dir.filePath(QStringLiteral("capture.pcap"));
    setFileChoiceHandler([&](QFileDialog*) { return pcap; });
    control<QPushButton>("TrafficSave")->click();
    // Modbus TCP and serial frames alike.
    EXPECT_GT(QFileInfo(pcap).size(), 28 + 8 * 50);
    EXPECT_TRUE(messages.empty());

    control<QPushButton>("TrafficClear")->click();
    EXPECT_LE(model->rowCount(), 2);

    // A double-click on the counters starts them again from zero.
    const uint64_t requests = form->traffic().counters().requests;
    ASSERT_GE(requests, 7u);
    QTest::mouseDClick(control<QLabel>("TrafficCounters"), Qt::LeftButton);
    EXPECT_LT(form->traffic().counters().requests, 3u);
    EXPECT_TRUE(control<QLabel>("TrafficCounters")->text().startsWith(QStringLiteral("Requests ")));
}

INSTANTIATE_TEST_SUITE_P(EveryLine, TrafficWindow,
                         ::testing::Values(Line::Tcp, Line::Rtu, Line::RtuOverTcp), lineName);

// A device that takes every connection and drops it at once.
class DroppingListener {
public:
    DroppingListener() {
        listener_ = listenOnLoopback(8, port_);
        if (listener_ < 0) return;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listener_, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                const int fd = accept(listener_, nullptr, nullptr);
                if (fd < 0) continue;
                ++accepted_;
                close(fd);
            }
        });
    }
    ~DroppingListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

TEST(ReconnectStorm, ADeviceThatDropsEveryConnectionIsAskedLessAndLessOften) {
    QTemporaryDir dir;
    std::vector<QString> messages;
    setMessageBoxHandler(
        [&](QWidget*, const MessageBoxCall& call) { messages.push_back(call.text); });
    DroppingListener device;
    ASSERT_NE(device.port(), 0);
    {
        TMainForm form(dir.filePath(QStringLiteral("tarvolin.ini")));
        // The back-off runs on a clock of the test's own: it stands still unless moved on.
        int64_t nowMs = 1000000;
        form.setReconnectClock([&nowMs] { return nowMs; });
        findControl<TRadioGroup>(form, "RG_Ser_IP")->setItemIndex(1);
        findControl<QLineEdit>(form, "ED_IP")->setText(
            QStringLiteral("127.0.0.1:%1").arg(device.port()));
        findControl<QPushButton>(form, "BTOpen")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.accepted() == 1; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return form.findChild<QLabel*>(QStringLiteral("LinkHealthText")); }, 5000));
        auto* health = findControl<QLabel>(form, "LinkHealthText");
        const auto shows = [health](int seconds) {
            return health->text().startsWith(QStringLiteral("reconnecting in %1 s").arg(seconds));
        };
        // No connection made again ever answers, so each pause is twice the one before.
        int connections = 1;
        for (const int pauseS : {1, 2, 4, 8}) {
            SCOPED_TRACE(pauseS);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shows(pauseS); }, 10000))
                << health->text().toStdString();
            EXPECT_EQ(device.accepted(), connections);
            nowMs += pauseS * 1000 - 1;
            ASSERT_TRUE(QTest::qWaitFor([&] { return shows(1); }, 5000))
                << health->text().toStdString();
            EXPECT_EQ(device.accepted(), connections) << "asked again before the pause was over";
            nowMs += 1;
            ++connections;
            ASSERT_TRUE(QTest::qWaitFor([&] { return device.accepted() == connections; }, 5000));
        }
        EXPECT_TRUE(messages.empty());
    }
    setMessageBoxHandler({});
}

} // namespace
} // namespace tarvolin::test
