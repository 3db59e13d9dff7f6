// "Service report…" in the window against the station simulator in this process: the report
// of the connected station read all at once, its values marked against the snapshot compared
// last, nothing written when the Read all is cancelled, and the values last read once the line
// is closed; against a scripted slave that answers late, quitting and Close while the report
// waits for the station.
#include "app/controls/file_choice.h"
#include "app/pages/snapshot_panel.h"
#include "report/traffic_counter_fields.h"
#include "comm/byte_order.h"
#include "comm/function_codes.h"
#include "form_fixture.h"
#include "regmap/grid_model.h"
#include "regmap/value_show.h"
#include "sim/simulator.h"
#include "support/gate.h"
#include "support/scripted_slave.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

namespace tarvolin::test {
namespace {

class ServiceReportWindow : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        setFileChoiceHandler([this](QFileDialog* dialog) {
            chosenDialogs.push_back(dialog->objectName());
            return nextFile;
        });
        sim::SimulatorOptions options;
        options.tcpPort = 0;
        station = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(station->start(error)) << error;
        writeIni("[Config]\nTechnician=R. <Almsick>\n");
    }
    void TearDown() override {
        FormFixture::TearDown();
        setFileChoiceHandler({});
        if (station) station->stop();
    }

    // The window open over Modbus TCP to the simulator, its own polling stopped: what the
    // grids hold comes from the buttons under test.
    TMainForm& openOnStation() {
        TMainForm& f =
            createOpenOverTcp("127.0.0.1:" + std::to_string(station->tcpPort()));
        control<QTimer>("Timer1")->stop();
        EXPECT_TRUE(f.connectionOpen());
        return f;
    }
    void press(const char* button) {
        control<QPushButton>(button)->click();
        ASSERT_TRUE(settle(60000)) << button;
    }
    QString debugText() const { return control<QPlainTextEdit>("ME_Debug")->toPlainText(); }
    static QString contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The station's serial number as the grid shows it, from the simulator's own registers.
    QString stationSerial() {
        const auto regs = station->withStation(
            [](sim::Station& s) { return std::pair<uint16_t, uint16_t>(s.reg(0), s.reg(1)); });
        return formatValue(vtSerial, int32_t(uint32_t(regs.second) << 16 | regs.first));
    }
    // The table row of the report's HTML that holds `text`.
    static QString rowHolding(const QString& html, const QString& text) {
        const qsizetype at = html.indexOf(text);
        if (at < 0) return {};
        const qsizetype start = html.lastIndexOf(QLatin1String("<tr"), at);
        return html.mid(start, html.indexOf(QLatin1String("</tr>"), at) - start);
    }

    std::vector<QString> chosenDialogs;
    QString nextFile;
    std::unique_ptr<sim::Simulator> station;
};

TEST_F(ServiceReportWindow, WritesTheHtmlAndPdfOfTheConnectedStation) {
    TMainForm& f = openOnStation();
    // The IP box stays editable while connected; what is typed there now is no connection.
    control<QLineEdit>("ED_IP")->setText(QStringLiteral("10.9.8.7:502"));
    f.debugLog(QStringLiteral("Probe 3 replaced <b>before</b> the visit's Read all"));
    nextFile = dir.filePath(QStringLiteral("visit"));
    press("BtServiceReport");
    EXPECT_EQ(chosenDialogs, std::vector<QString>{QStringLiteral("ServiceReportDialog")});
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();

    const QString html = contents(dir.filePath(QStringLiteral("visit.html")));
    QFile pdf(dir.filePath(QStringLiteral("visit.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    ASSERT_FALSE(html.isEmpty());

    // The station, as the simulator knows it and the grid shows it.
    const QString serial = stationSerial();
    EXPECT_EQ(f.data1Rows->cellText(0), serial);
    EXPECT_TRUE(html.contains(QStringLiteral("Radio receiving station %1").arg(serial)))
        << html.left(2000).toStdString();
    const QString identity = rowHolding(html, QStringLiteral("Seriennummer Empfangsstation"));
    EXPECT_TRUE(identity.contains(serial)) << identity.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Modbus TCP 127.0.0.1:%1, unit 1").arg(station->tcpPort())));
    EXPECT_FALSE(html.contains(QStringLiteral("10.9.8.7")));
    // The technician from the settings file, as text.
    EXPECT_TRUE(html.contains(QStringLiteral("R. &lt;Almsick&gt;")));
    // Every row of the grids shown, read now.
    const int rows = f.data1Rows->rowCount() +
                     (f.tabSheetVisible(control<QWidget>("TabData2")) ? f.virtualRows->rowCount() : 0);
    EXPECT_TRUE(html.contains(QStringLiteral("%1 rows, %1 read.").arg(rows))) << rows;
    EXPECT_TRUE(html.contains(QStringLiteral("No reference snapshot")));
    // The link's counters and this run's debug log, the Read all among it.
    const QString requests = rowHolding(html, QStringLiteral(">Requests<"));
    EXPECT_TRUE(requests.contains(QRegularExpression(QStringLiteral("<td>[1-9][0-9]*</td>"))))
        << requests.toStdString();
    EXPECT_TRUE(html.contains(
        QStringLiteral("Probe 3 replaced &lt;b&gt;before&lt;/b&gt; the visit&#39;s Read all")))
        << html.right(2000).toStdString();
    EXPECT_TRUE(debugText().contains(QStringLiteral("Service report written to %1 and %2")
                                         .arg(dir.filePath(QStringLiteral("visit.html")),
                                              dir.filePath(QStringLiteral("visit.pdf")))))
        << debugText().toStdString();
}

// Saved, changed on the station behind the window's back, compared: the report marks the row
// that changed with the saved value, and names the snapshot.
TEST_F(ServiceReportWindow, MarksTheRowsThatDifferFromTheSnapshotComparedLast) {
    TMainForm& f = openOnStation();
    const QString snapshot = dir.filePath(QStringLiteral("before.csv"));
    nextFile = snapshot;
    press("BtReadAll");
    press("BtSaveValues");
    // "Relais Control": a writable setting nothing on the station moves by itself.
    const int relayRow = [&f] {
        for (int r = 0; r < f.data1Rows->rowCount(); ++r)
            if (f.data1Rows->rowState(r).address == 84) return r;
        return -1;
    }();
    ASSERT_GE(relayRow, 0);
    const QString saved = f.data1Rows->cellText(relayRow);
    const uint16_t changed = uint16_t(f.data1Rows->rowState(relayRow).value + 1);
    std::vector<uint8_t> bytes(2);
    putBe16(bytes.data(), changed);
    ASSERT_EQ(station->withStation([&](sim::Station& s) { return s.writeRegisters(1, 84, 1, bytes); }),
              0);
    press("BtCompare");

    nextFile = dir.filePath(QStringLiteral("visit.html"));
    press("BtServiceReport");
    const QString html = contents(nextFile);
    ASSERT_FALSE(html.isEmpty());
    EXPECT_TRUE(html.contains(QStringLiteral("reference snapshot before.csv")));
    const QString relay = rowHolding(html, QStringLiteral("Relais Control"));
    EXPECT_TRUE(relay.contains(QStringLiteral("class=\"differs\""))) << relay.toStdString();
    EXPECT_TRUE(relay.contains(QStringLiteral("<td>%1</td>").arg(changed))) << relay.toStdString();
    EXPECT_TRUE(relay.contains(QStringLiteral("≠ %1<").arg(saved))) << relay.toStdString();
    const QString serial = rowHolding(html, QStringLiteral("<td>0-1</td>"));
    EXPECT_FALSE(serial.contains(QStringLiteral("differs"))) << serial.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("visit.pdf"))));
}

// Cancel while the report's Read all is on the line: no file, and the debug log says so.
TEST_F(ServiceReportWindow, ACancelledReadAllWritesNoReport) {
    openOnStation();
    nextFile = dir.filePath(QStringLiteral("visit"));
    control<QPushButton>("BtServiceReport")->click();
    // The first block has gone to the link's thread; its answer comes back through the event
    // loop, after the Cancel.
    ASSERT_TRUE(control<QPushButton>("BtCancel")->isEnabled());
    control<QPushButton>("BtCancel")->click();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("visit.html"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("visit.pdf"))));
    EXPECT_TRUE(debugText().contains(
        QStringLiteral("Service report not written: Read all was cancelled or stopped")))
        << debugText().toStdString();
    EXPECT_EQ(control<QLabel>("SnapshotState")->text().toStdString(), "Service report not written");
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("visit*")}, QDir::Files), QStringList());
}

// After Close the report holds the values read before, and says that no line is open.
TEST_F(ServiceReportWindow, WithoutALineTheReportHoldsTheValuesLastRead) {
    TMainForm& f = openOnStation();
    press("BtReadAll");
    press("BTClose");
    ASSERT_FALSE(f.connectionOpen());
    const std::size_t requests = f.traffic().counters().requests;
    nextFile = dir.filePath(QStringLiteral("closed.pdf"));
    press("BtServiceReport");
    EXPECT_EQ(f.traffic().counters().requests, requests) << "nothing goes to the device";
    const QString html = contents(dir.filePath(QStringLiteral("closed.html")));
    ASSERT_FALSE(html.isEmpty());
    EXPECT_TRUE(html.contains(QStringLiteral("Not connected: the values are those last read")));
    EXPECT_TRUE(html.contains(QStringLiteral("Radio receiving station %1").arg(stationSerial())));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("closed.pdf"))));
}

// The button was added beside the snapshot buttons: with it or without it, every other control
// of the window is where it was, whatever the state line beside it says.
TEST_F(ServiceReportWindow, TheButtonMovesNoOtherControl) {
    TMainForm& f = createForm();
    showActive(f);
    auto* button = control<QPushButton>("BtServiceReport");
    auto* state = control<QLabel>("SnapshotState");
    const auto places = [&f, button, state] {
        std::map<QString, QRect> at;
        for (QWidget* w : f.findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && w->isVisible() && w != button && w != state)
                at[w->objectName()] = QRect(w->mapTo(&f, QPoint()), w->size());
        return at;
    };
    const auto settled = [&f] {
        f.layout()->activate();
        QCoreApplication::processEvents();
    };
    for (const char* text : {"", "Compared with station-2026-12-14-after-the-repair.csv: 26 rows differ"}) {
        SCOPED_TRACE(text);
        state->setText(QString::fromUtf8(text));
        button->show();
        settled();
        const std::map<QString, QRect> with = places();
        EXPECT_TRUE(with.count(QStringLiteral("BtCancel")) && with.count(QStringLiteral("BtReadAll")));
        button->hide();
        settled();
        EXPECT_EQ(places(), with);
    }
}

// The report against a station that keeps an answer until the test lets it go: the window
// meanwhile waits for the report's Read all.
class LateServiceReport : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(slave.ok());
        setFileChoiceHandler([this](QFileDialog*) { return nextFile; });
        // The next read waits at heldRead's gate, if one is set; every write at heldWrite's.
        slave.setHandler([this](const Request& r) -> Answer {
            Gate* gate = !r.pdu.empty() && r.pdu[0] == fcWriteMultipleRegisters
                             ? heldWrite.load()
                             : heldRead.exchange(nullptr);
            if (gate) gate->pass();
            return {okReply(r)};
        });
    }
    // A test that stops early must not leave the slave waiting at a gate.
    void TearDown() override {
        for (Gate& gate : gates) gate.open();
        FormFixture::TearDown();
        setFileChoiceHandler({});
        setQuestionHandler({});
    }
    TMainForm& openOnSlave() {
        TMainForm& f = createOpenOverTcp(slave.tcpAddress());
        control<QTimer>("Timer1")->stop();
        EXPECT_TRUE(f.connectionOpen());
        f.show();
        return f;
    }
    QString debugText() const { return control<QPlainTextEdit>("ME_Debug")->toPlainText(); }
    size_t countSince(size_t from, uint8_t functionCode) const {
        const std::vector<Request> all = slave.requests();
        return size_t(std::count_if(
            all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end(),
            [&](const Request& r) { return !r.pdu.empty() && r.pdu[0] == functionCode; }));
    }

    // Members, not locals: the slave's thread may still use them after the test's body ends.
    Gate gates[2];
    std::atomic<Gate*> heldRead{nullptr};
    std::atomic<Gate*> heldWrite{nullptr};
    QString nextFile;
    ScriptedSlave slave{ScriptedSlave::Transport::tcp};
};

// Quitting while the report's Read all waits for the station asks first; No keeps the window
// and the report, which is written once the answer comes, Yes quits without it.
TEST_F(LateServiceReport, QuittingWhileTheReportReadsAsksFirst) {
    TMainForm& f = openOnSlave();
    std::vector<QString> asked;
    bool answer = false;
    setQuestionHandler([&](QWidget*, const MessageBoxCall& call) {
        asked.push_back(call.text);
        return answer;
    });
    heldRead = &gates[0];
    nextFile = dir.filePath(QStringLiteral("kept"));
    const size_t first = slave.requestCount();
    control<QPushButton>("BtServiceReport")->click();
    ASSERT_TRUE(slave.waitForRequests(first + 1, 5000));
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.snapshots().reportRunning());
    gates[0].open();
    ASSERT_TRUE(settle(60000));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("kept.html"))))
        << debugText().toStdString();

    heldRead = &gates[1];
    nextFile = dir.filePath(QStringLiteral("dropped"));
    const size_t second = slave.requestCount();
    control<QPushButton>("BtServiceReport")->click();
    ASSERT_TRUE(slave.waitForRequests(second + 1, 5000));
    answer = true;
    EXPECT_TRUE(f.close());
    setQuestionHandler({});
    EXPECT_EQ(asked, (std::vector<QString>(
                         2, QStringLiteral("A service report is being made. Quit anyway?"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("dropped.html"))));
}

// Close while the report's Read all waits for an answer and a committed change waits behind
// it: once the answer is in, the Read all asks for nothing more and the report ends unwritten,
// while Close is still writing the change.
TEST_F(LateServiceReport, CloseDuringTheReadAllEndsTheReportAtOnce) {
    TMainForm& f = openOnSlave();
    // The change held at the gate must not time out meanwhile.
    link().setTimes(ProtocolTimes{.tcpAnswerMs = 30000});
    heldRead = &gates[0];
    heldWrite = &gates[1];
    nextFile = dir.filePath(QStringLiteral("visit"));
    const size_t before = slave.requestCount();
    control<QPushButton>("BtServiceReport")->click();
    ASSERT_TRUE(slave.waitForRequests(before + 1, 5000));
    control<QPushButton>("BtUpdate")->click();
    control<QPushButton>("BTClose")->click();
    ASSERT_TRUE(f.linkClosing());

    gates[0].open();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return debugText().contains(
                QStringLiteral("Service report not written: Read all was cancelled or stopped"));
        },
        5000))
        << debugText().toStdString();
    EXPECT_TRUE(f.linkClosing()) << "the change is still being written";
    EXPECT_EQ(control<QLabel>("SnapshotState")->text().toStdString(), "Service report not written");

    gates[1].open();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(f.connectionOpen());
    EXPECT_EQ(countSince(before, fcReadInputRegisters), 1u) << "only the read already on its way";
    EXPECT_EQ(countSince(before, fcWriteMultipleRegisters), 1u);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("visit.html"))));
}

TEST(TrafficCounterFields, EachCounterByNameAndTheRoundTripOnceThereIsOne) {
    TrafficCounters c;
    c.requests = 12;
    c.answers = 11;
    c.timeouts = 1;
    c.crcErrors = 2;
    c.exceptions[0x02] = 2;
    c.exceptions[0x0B] = 1;
    c.wrong = 3;
    c.socketErrors = 4;
    c.retries = 5;
    const auto value = [](const std::vector<ReportField>& fields, const char* name) {
        for (const ReportField& f : fields)
            if (f.name == QLatin1String(name)) return f.value;
        ADD_FAILURE() << "no field " << name;
        return QString();
    };
    const std::vector<ReportField> before = trafficCounterFields(c);
    const std::pair<const char*, const char*> expected[] = {
        {"Requests", "12"}, {"Answers", "11"},  {"Time-outs", "1"},
        {"CRC errors", "2"}, {"Exceptions", "3 (02: 2, 0B: 1)"}, {"Wrong answers", "3"},
        {"Socket errors", "4"}, {"Retries", "5"}, {"Round trip (min / median / max)", ""},
    };
    ASSERT_EQ(before.size(), std::size(expected));
    for (const auto& e : expected) EXPECT_EQ(value(before, e.first).toStdString(), e.second) << e.first;
    c.roundTrip.add(410);
    c.roundTrip.add(3100);
    EXPECT_EQ(value(trafficCounterFields(c), "Round trip (min / median / max)"),
              QStringLiteral("0.41 / %1 / 3.10 ms").arg(c.roundTrip.median() / 1000.0, 0, 'f', 2));
}

} // namespace
} // namespace tarvolin::test
