// The field kit in the window against the station simulator on a pseudo-terminal: "Scan…"
// finds the station, "Use" puts its settings into the connection controls, the results are
// exported.
#include "app/controls/file_choice.h"
#include "app/controls/radio_group.h"
#include "app/pages/scan_dialog.h"
#include "app/window/mainform.h"
#include "host/atomic_file.h"
#include "monitor/traffic_log.h"
#include "sim/simulator.h"
#include "tests/app/form_fixture.h"
#include "tests/support/pty_pair.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using test::findControl;

class FieldKit : public test::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        sim::SimulatorOptions options;
        options.tcpPort = 0;
        options.pty = true;
        options.ptyLine = sim::LineSettings{38400, 1};
        options.station.virtualUnits = {3};
        station = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(station->start(error)) << error;
    }
    void TearDown() override {
        setFileChoiceHandler({});
        FormFixture::TearDown();
        station.reset();
    }
    std::unique_ptr<sim::Simulator> station;
};

TEST_F(FieldKit, ScanFindsTheStationAndUseTakesItsSettings) {
    TMainForm& window = createForm();
    findControl<QPushButton>(window, "BtScan")->click();
    auto* dialog = window.findChild<ScanDialog*>(QStringLiteral("ScanDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());

    findControl<QRadioButton>(*dialog, "RB_ScanSerial")->setChecked(true);
    findControl<QComboBox>(*dialog, "CB_ScanPort")->setEditText(QString::fromStdString(station->ptyPath()));
    for (const uint32_t rate : kScanRates)
        findControl<QCheckBox>(*dialog, QStringLiteral("CB_Rate%1").arg(rate).toLatin1().constData())
            ->setChecked(rate == 19200 || rate == 38400);
    findControl<QCheckBox>(*dialog, "CB_Parity2Stop")->setChecked(false);
    findControl<QLineEdit>(*dialog, "ED_ScanUnits")->setText(QStringLiteral("1-4"));
    findControl<QRadioButton>(*dialog, "RB_FullSweep")->setChecked(true);
    findControl<QPushButton>(*dialog, "BtScanStart")->click();
    EXPECT_TRUE(dialog->running());
    // Open would wait behind the scan on the link's thread.
    EXPECT_FALSE(findControl<QPushButton>(window, "BTOpen")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->running(); }, 20000));
    EXPECT_TRUE(findControl<QPushButton>(window, "BTOpen")->isEnabled());

    // The station and its virtual unit, at 38400 Odd only.
    auto* table = findControl<QTableWidget>(*dialog, "ScanResults");
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 1)->text(), "1");
    EXPECT_EQ(table->item(1, 1)->text(), "3");
    EXPECT_TRUE(table->item(0, 0)->text().endsWith(QStringLiteral("38400 Odd")));
    EXPECT_FALSE(table->item(0, 3)->text().isEmpty()); // the serial number
    EXPECT_TRUE(findControl<QLabel>(*dialog, "ScanStatus")->text().startsWith("Found 2 devices"));
    // The bad frames each setting heard are listed under the progress, setting by setting.
    const QString badFrames = findControl<QLabel>(*dialog, "ScanBadFrames")->text();
    ASSERT_EQ(dialog->settingReports().size(), 6u);
    for (const SettingReport& r : dialog->settingReports()) {
        const QString setting = QString::fromStdString(settingText(r.setting));
        EXPECT_EQ(badFrames.contains(setting + QStringLiteral(": ")), r.tally.badFrames() > 0)
            << setting.toStdString();
        if (r.setting.baud != 38400 || r.setting.parityIndex != 1) {
            EXPECT_EQ(r.tally.devices, 0u) << setting.toStdString();
        }
    }

    auto* use = qobject_cast<QPushButton*>(table->cellWidget(1, 11));
    ASSERT_NE(use, nullptr);

    // While the window's line is open, and while it is being made again after a loss, "Use",
    // a scan and Listen change nothing, and say so.
    int64_t nowMs = 1000000; // the back-off's clock stands still: the window stays reconnecting
    window.setReconnectClock([&nowMs] { return nowMs; });
    findControl<TRadioGroup>(window, "RG_Ser_IP")->setItemIndex(1);
    findControl<QLineEdit>(window, "ED_IP")->setText(
        QStringLiteral("127.0.0.1:%1").arg(station->tcpPort()));
    findControl<QPushButton>(window, "BTOpen")->click();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.connectionOpen(); }, 5000));
    auto* status = findControl<QLabel>(*dialog, "ScanStatus");
    const auto refusedEverything = [&](const char* when) {
        SCOPED_TRACE(when);
        use->click();
        EXPECT_TRUE(status->text().startsWith("Close the connection")) << status->text().toStdString();
        EXPECT_EQ(findControl<TRadioGroup>(window, "RG_Ser_IP")->itemIndex(), 1);
        EXPECT_NE(findControl<QComboBox>(window, "CbCom1")->currentText().toStdString(),
                  station->ptyPath());
        status->clear();
        findControl<QPushButton>(*dialog, "BtScanStart")->click();
        EXPECT_FALSE(dialog->running());
        EXPECT_TRUE(status->text().startsWith("Close the connection"));
        messages.clear();
        window.listenClick(true);
        EXPECT_FALSE(window.listening());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith("Close the connection before listening"));
    };
    refusedEverything("open");
    station->stop();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.lineInUse() && !window.connectionOpen(); },
                                5000));
    refusedEverything("reconnecting");
    findControl<QPushButton>(window, "BTClose")->click();
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.lineInUse(); }, 5000));
    findControl<TRadioGroup>(window, "RG_Ser_IP")->setItemIndex(0);

    use->click();
    EXPECT_EQ(findControl<QComboBox>(window, "CbCom1")->currentText().toStdString(),
              station->ptyPath());
    EXPECT_EQ(findControl<QComboBox>(window, "ComboBaud")->currentText(), "38400");
    EXPECT_EQ(findControl<QComboBox>(window, "ComboParity")->currentIndex(), 1);
    EXPECT_EQ(findControl<QLineEdit>(window, "ED_Addr")->text(), "3");

    const QString csv = dir.filePath(QStringLiteral("found.csv"));
    setFileChoiceHandler([csv](QFileDialog*) { return csv; });
    findControl<QPushButton>(*dialog, "BtScanCsv")->click();
    const std::string text = readWholeFile(csv.toStdString()).value_or("");
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "transport,address,baud,parity,unit,answer,exception,serial_number,start_date,"
              "firmware,hardware,vendor,product_code,revision,server_id,server_text");
    EXPECT_NE(text.find(",38400,odd,3,"), std::string::npos) << text;
}

TEST_F(FieldKit, AScanIsRefusedWhileTheLineIsOpenAndEndsWhenTheWindowGoes) {
    TMainForm& window = createForm();
    findControl<QComboBox>(window, "CbCom1")->setEditText(QString::fromStdString(station->ptyPath()));
    findControl<QPushButton>(window, "BTOpen")->click();
    findControl<QPushButton>(window, "BtScan")->click();
    auto* dialog = window.findChild<ScanDialog*>(QStringLiteral("ScanDialog"));
    ASSERT_NE(dialog, nullptr);
    findControl<QPushButton>(*dialog, "BtScanStart")->click();
    EXPECT_FALSE(dialog->running());
    EXPECT_TRUE(findControl<QLabel>(*dialog, "ScanStatus")->text().startsWith("Close the connection"));
    findControl<QPushButton>(window, "BTClose")->click();

    // /dev/null is no serial port: said so, and nothing else happens.
    findControl<QComboBox>(*dialog, "CB_ScanPort")->setEditText(QStringLiteral("/dev/null"));
    findControl<QPushButton>(*dialog, "BtScanStart")->click();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->running(); }, 5000));
    auto* status = findControl<QLabel>(*dialog, "ScanStatus");
    EXPECT_TRUE(status->text().startsWith("Can't open /dev/null")) << status->text().toStdString();

    // A sweep of a line nobody answers on would take minutes; quitting ends it at once (the
    // link's thread would otherwise hold the window until the sweep was done).
    test::PtyPair silent;
    ASSERT_TRUE(silent.ok());
    findControl<QComboBox>(*dialog, "CB_ScanPort")->setEditText(QString::fromStdString(silent.devicePath()));
    findControl<QRadioButton>(*dialog, "RB_FullSweep")->setChecked(true);
    findControl<QPushButton>(*dialog, "BtScanStart")->click();
    ASSERT_TRUE(QTest::qWaitFor([status] { return status->text().contains("left"); }, 5000));
    EXPECT_TRUE(dialog->running());
    form.reset();
}

// A conversation of another master with three stations, played onto the pseudo-terminal with
// a USB adapter's timing: Listen hears it on the Traffic page, paired, and Open is kept off
// meanwhile.
TEST(FieldKitListen, ListenHearsAnotherMastersConversationPaired) {
    sim::SimulatorOptions options;
    options.tcp = false;
    options.pty = true;
    options.stationUnits = {1, 2, 3};
    sim::BusPlaybackOptions play;
    play.seconds = 2;
    play.line = {19200, 2};
    options.playBus = play;
    sim::Simulator station(options);
    std::atomic<bool> played{false};
    station.setPlaybackFinished([&played] { played = true; });
    std::string error;
    ASSERT_TRUE(station.start(error)) << error;

    QTemporaryDir dir;
    std::vector<QString> messages;
    setMessageBoxHandler([&](QWidget*, const MessageBoxCall& call) { messages.push_back(call.text); });
    TMainForm window(dir.filePath(QStringLiteral("tarvolin.ini")));
    findControl<QComboBox>(window, "CbCom1")->setEditText(QString::fromStdString(station.ptyPath()));
    findControl<QComboBox>(window, "ComboBaud")->setEditText(QStringLiteral("19200"));
    findControl<QComboBox>(window, "ComboParity")->setCurrentIndex(2);
    // The Traffic page makes its controls when it is first shown.
    window.show();
    auto* tabs = findControl<QTabWidget>(window, "PageControl1");
    tabs->setCurrentWidget(findControl<QWidget>(window, "TabTraffic"));
    auto* listen = findControl<QPushButton>(window, "BtListen");
    ASSERT_NE(listen, nullptr);
    listen->click();
    ASSERT_TRUE(window.listening());
    EXPECT_FALSE(findControl<QPushButton>(window, "BTOpen")->isEnabled());

    // The conversation is over and every request heard is decided: answered, or left
    // unanswered by its station. Listening stops there, so that nothing changes meanwhile.
    const auto settled = [&] {
        const TrafficCounters c = window.traffic().counters();
        return played && c.requests > 0 && c.answers + c.timeouts >= c.requests;
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 10000));
    listen->click();
    EXPECT_FALSE(window.listening());
    EXPECT_TRUE(findControl<QPushButton>(window, "BTOpen")->isEnabled());
    const TrafficCounters counters = window.traffic().counters();
    EXPECT_GT(counters.requests, 10u);
    EXPECT_GT(counters.answers, 5u);
    // The playback starts as the port opens, and the listener drops what came before it has
    // set the line up: the first frame may be heard cut short. Nothing after it is.
    EXPECT_LE(counters.crcErrors + counters.wrong, 1u);
    // Each answer is paired with the request of its unit and function. (Its round trip may be 0:
    // the adapter can hand over the end of a request and the whole answer in one lump.)
    size_t answers = 0;
    window.traffic().forEach(0, UINT64_MAX, [&answers](const TrafficRecord& r) {
        if (!r.isAnswer() || r.result == rcTimeout || r.result == rcWrongResponse ||
            r.result == rcCrcError)
            return;
        ++answers;
        ASSERT_GE(r.bytes.size(), 5u) << r.seq;
        EXPECT_EQ(r.info.unit, r.bytes[0]) << r.seq;
        EXPECT_EQ(r.info.function, r.bytes[1] & 0x7F) << r.seq;
    });
    EXPECT_EQ(answers + counters.wrong + counters.crcErrors, counters.answers);

    // Quitting while listening: the listener stops before the window's traffic store goes.
    listen->click();
    ASSERT_TRUE(window.listening()) << (messages.empty() ? "" : messages.back().toStdString());
    EXPECT_TRUE(messages.empty());
    setMessageBoxHandler({});
}

} // namespace
} // namespace tarvolin
