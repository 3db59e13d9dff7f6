// The window against the station simulator running in this process: the console, log, FIFO and
// remote tabs show what the station sends, and SetTime and Update reach its registers.
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "services/clock_commands.h"
#include "sim/log_blocks.h"
#include "sim/radio_network.h"
#include "sim/simulator.h"
#include "tests/app/form_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvolin::test {
namespace {

// Drives the main window through its own controls and compares what its text boxes then hold with
// what the simulated station sends. The fixture starts the station, points a fresh window at it
// over the chosen line and opens the connection. The tests then click buttons, call the poll
// timer's handler by hand and wait for the link to fall idle. That wait matters, because answers
// arrive through the event loop and a text box read before settle() may still lack them. Each test
// also requires ME_Debug to stay empty.
enum class Line { Tcp, Rtu };

// Gives the suffix of the test name, as in
// BothLines/StationConsole.ACommandIsAnsweredInOneTick/Rtu. GoogleTest wants these suffixes unique
// and alphanumeric, so a new line kind needs its own word here.
std::string lineName(const ::testing::TestParamInfo<Line>& info) {
    return info.param == Line::Tcp ? "Tcp" : "Rtu";
}

// Hundredths from a text such as "-3.12".
int hundredths(const QString& text) {
    // Dropping the point gives hundredths just when the text has two decimals: "-3.12" becomes
    // "-312" and then -312, and "-0.05" becomes "-005" and then -5. Whole numbers make the
    // comparisons in the tests exact.
    return QString(text).remove(QLatin1Char('.')).toInt();
}

class StationWindow : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Set before the window exists, so that a message during opening lands in the list, which
        // the end of SetUp requires to be empty.
        setMessageBoxHandler(
            [this](QWidget*, const MessageBoxCall& call) { messages.push_back(call.text); });

        sim::SimulatorOptions options;
        // Port 0 lets the system pick a free port, so test runs do not collide; tcpPort() tells
        // which one it was.
        options.tcpPort = 0;
        options.pty = GetParam() == Line::Rtu;
        // Started a while ago, so the radio receiver has already put telegrams into the FIFO.
        options.station.startMs = QDateTime::currentMSecsSinceEpoch() - 12'000;
        station = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(station->start(error)) << error;

        // The settings file lies in the temporary folder, so one test's settings do not reach the
        // next.
        form = std::make_unique<TMainForm>(dir.filePath(QStringLiteral("tarvolin.ini")));
        if (GetParam() == Line::Tcp) {
            control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
            control<QLineEdit>("ED_IP")->setText(
                QStringLiteral("127.0.0.1:%1").arg(station->tcpPort()));
        } else {
            control<TRadioGroup>("RG_Ser_IP")->setItemIndex(0);
            control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(station->ptyPath()));
            control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("115200"));
        }
        control<QPushButton>("BTOpen")->click();
        // The click only starts the opening; the checks below hold once the link is idle. A failed
        // ASSERT here skips the test body, but TearDown still runs.
        ASSERT_TRUE(settle());
        ASSERT_TRUE(messages.empty()) << messages.front().toStdString();
        ASSERT_TRUE(form->connectionOpen());
        // A page without a grid: a tick does only the service reads.
        form->setActivePage(control<QWidget>("TabDebug"));
    }

    // The window goes first, while the station it talks to is still there. The handler captures
    // this fixture and must not outlive it. The station is null if SetUp failed before creating
    // it.
    void TearDown() override {
        form.reset();
        setMessageBoxHandler({});
        if (station) station->stop();
    }

    // Runs the event loop until what the window asked of the station has been answered.
    bool settle() {
        // Gives false if the link is still busy after ten seconds, so a hanging request fails the
        // test instead of blocking it.
        return QTest::qWaitFor([this] { return form->linkIdle(); }, 10000);
    }
    // One tick of the poll timer, run to its end.
    bool tick(TMainForm& f) {
        // Calls the timer's handler directly, so a test counts its ticks itself and need not wait
        // for the interval.
        f.Timer1Timer();
        return settle();
    }

    // Ticks until the memo holds a line containing text; false after maxTicks.
    bool tickUntil(const char* memo, const QString& text, int maxTicks) {
        // The memo is looked at before each tick, so text already there costs no tick, and once
        // more after the last one. A tick that does not settle also ends the search with false.
        for (int i = 0; i < maxTicks; ++i) {
            if (memoText(memo).contains(text)) return true;
            if (!tick(*form)) return false;
        }
        return memoText(memo).contains(text);
    }

    template <class W> W* control(const char* name) const { return findControl<W>(*form, name); }
    QString memoText(const char* memo) const {
        return control<QPlainTextEdit>(memo)->toPlainText();
    }
    // An empty memo gives one empty line, not an empty list.
    QStringList memoLines(const char* memo) const {
        return memoText(memo).split(QLatin1Char('\n'));
    }

    // Members go in reverse order: the window, then the station, and the folder with the settings
    // file last.
    QTemporaryDir dir;
    std::vector<QString> messages;
    std::unique_ptr<sim::Simulator> station;
    std::unique_ptr<TMainForm> form;
};

using StationConsole = StationWindow;

TEST_P(StationConsole, ACommandIsAnsweredInOneTick) {
    TMainForm& f = *form;
    control<QCheckBox>("CB_Console_RD")->setChecked(true);
    // The blanks before the command and the line end after it are part of the test: the station
    // must still recognise "help".
    control<QPlainTextEdit>("ME_Send")->setPlainText(QStringLiteral("  help\n"));
    control<QPushButton>("BtSend")->click();
    ASSERT_TRUE(settle());
    // The answer is longer than one record: the full records are read within the tick.
    ASSERT_TRUE(tick(f));
    // The whole list is compared, so a lost, doubled or split line at a record boundary fails, as
    // does an extra empty line at the end.
    EXPECT_EQ(
        memoLines("ME_Recv"),
        (QStringList{"Commands:", "  help        this list", "  ver         firmware and hardware",
                     "  time        station clock (UTC)", "  stat        station status",
                     "  log <text>  write a line into the log"}));
    EXPECT_TRUE(memoText("ME_Debug").isEmpty()) << memoText("ME_Debug").toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothLines, StationConsole, ::testing::Values(Line::Tcp, Line::Rtu),
                         lineName);

using StationServices = StationWindow;

TEST_P(StationServices, TheLogBlocksOfADataCommandDecodeAcrossBlocks) {
    TMainForm& f = *form;
    const sim::RadioDevice device = sim::defaultRadioDevices()[1];
    // The type sits in the top four bits and the number below them. The test enters the two
    // separately, 5 and 300201, so this guards against a change of the simulator's device list.
    ASSERT_EQ(device.id, 5u << 28 | 300201u);
    // Only the number of blocks is used, so it does not matter that the station builds its own
    // blocks at a slightly later time.
    const std::size_t blocks =
        sim::cutIntoBlocks(sim::deviceLogWords(device, QDateTime::currentMSecsSinceEpoch())).size();

    control<QComboBox>("CB_Cmd")->setCurrentIndex(
        control<QComboBox>("CB_Cmd")->findText(QStringLiteral("DATA")));
    control<QLineEdit>("ED_Typ")->setText(QStringLiteral("5"));
    control<QLineEdit>("Ed_SNR")->setText(QStringLiteral("300201"));
    control<QPushButton>("Bt_RemoteSend")->click();
    ASSERT_TRUE(settle());
    ASSERT_EQ(f.remotePollCount, 8);
    // The limit of 100 rounds ends the loop if the count does not reach zero; the check after it
    // then fails.
    for (int round = 0; round < 100 && f.remotePollCount != 0; ++round) ASSERT_TRUE(tick(f));
    EXPECT_EQ(f.remotePollCount, 0);
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 500);
    EXPECT_EQ(f.logDeviceType, 5);
    EXPECT_TRUE(memoText("ME_Debug").isEmpty()) << memoText("ME_Debug").toStdString();

    QStringList headers;
    QString decoded;
    // Header lines are set apart and the others joined without line breaks, so a record that
    // starts in one block and ends in the next can be matched as one piece.
    for (const QString& line : memoLines("ME_Remote")) {
        if (line.contains(QStringLiteral("  ID:")))
            headers << line;
        else
            decoded += line;
    }
    ASSERT_EQ(headers.size(), static_cast<qsizetype>(blocks));
    // Both places of %1 take the same number, so the third header must end with "wp:2 Logdata
    // Block:2". Counting from 0 also shows that the blocks came in order, with none missing or
    // repeated.
    for (qsizetype b = 0; b < headers.size(); ++b)
        EXPECT_TRUE(headers[b].endsWith(
            QStringLiteral("  ID:5.300201 pt:22 bp:0 wp:%1 Logdata Block:%1").arg(b)))
            << headers[b].toStdString();

    // Eight hourly records of channels T0, T1, T2; the channel cycle runs on across blocks, so
    // no value shows as an unassigned U and every T1 and T2 lies 3 and 6 degrees below its T0.
    static const QRegularExpression record(
        QStringLiteral(" # \\d\\d\\.\\d\\d\\.\\d{4} (\\d\\d):00 Cfg: 0x0013 Bat:3\\.50"));
    std::vector<int> hours;
    for (auto it = record.globalMatch(decoded); it.hasNext();)
        hours.push_back(it.next().captured(1).toInt());
    ASSERT_EQ(hours.size(), 8u) << decoded.toStdString();
    // The modulo lets the records run over midnight: 23 is followed by 0.
    for (std::size_t i = 1; i < hours.size(); ++i) EXPECT_EQ(hours[i], (hours[i - 1] + 1) % 24);
    EXPECT_FALSE(decoded.contains(QStringLiteral(" U:")));

    static const QRegularExpression value(QStringLiteral(" T(\\d):(-?\\d+\\.\\d\\d)"));
    std::vector<std::pair<int, int>> values;
    for (auto it = value.globalMatch(decoded); it.hasNext();) {
        const auto m = it.next();
        values.emplace_back(m.captured(1).toInt(), hundredths(m.captured(2)));
    }
    // Eight records with four rounds of the three channels each, 96 values. The loop below relies
    // on this count when it steps by three.
    ASSERT_EQ(values.size(), 8u * 4u * 3u);
    for (std::size_t i = 0; i < values.size(); i += 3) {
        EXPECT_EQ(values[i].first, 0);
        // Comparing pairs checks channel and value together. With T0 at 20.00, held as 2000, T1
        // must be 1700 and T2 1400.
        EXPECT_EQ(values[i + 1], std::make_pair(1, values[i].second - 300));
        EXPECT_EQ(values[i + 2], std::make_pair(2, values[i].second - 600));
    }
}

TEST_P(StationServices, ACommandToNoDeviceIsCollectedForEightFastTicks) {
    TMainForm& f = *form;
    control<QComboBox>("CB_Cmd")->setCurrentIndex(
        control<QComboBox>("CB_Cmd")->findText(QStringLiteral("VER")));
    control<QLineEdit>("ED_Typ")->setText(QStringLiteral("5"));
    control<QLineEdit>("Ed_SNR")->setText(QStringLiteral("1"));
    control<QPushButton>("Bt_RemoteSend")->click();
    ASSERT_TRUE(settle());
    // The interval is checked before the tick and the count after it: 7 after the first round, 0
    // after the eighth. Then the timer must be back at its normal 500 ms.
    for (int round = 1; round <= 8; ++round) {
        ASSERT_EQ(control<QTimer>("Timer1")->interval(), 100);
        ASSERT_TRUE(tick(f));
        EXPECT_EQ(f.remotePollCount, 8 - round);
    }
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 500);
    EXPECT_TRUE(memoText("ME_Remote").isEmpty());
    EXPECT_TRUE(memoText("ME_Debug").isEmpty());
}

TEST_P(StationServices, LogAndFifoShowTheStationAndTheClockAndUpdateReachIt) {
    TMainForm& f = *form;
    control<QCheckBox>("CB_Log_RD")->setChecked(true);
    control<QCheckBox>("CB_Fifo_RD")->setChecked(true);
    ASSERT_TRUE(tick(f));
    ASSERT_FALSE(memoLines("ME_Log").isEmpty());
    EXPECT_TRUE(memoLines("ME_Log").first().endsWith(QStringLiteral(" Station started")));

    // Whole telegrams of the radio receiver: length 0b, C field 44, ...
    const QString fifo = memoText("ME_Fifo");
    // Without the multiline option ^ and $ span the whole memo, so it must hold a single Len=
    // line.
    static const QRegularExpression fifoLine(
        QStringLiteral("^Len=(\\d+)  [0-9a-f]{2} 06 0b 44( [0-9a-f]{2})+$"));
    const auto m = fifoLine.match(fifo);
    ASSERT_TRUE(m.hasMatch()) << fifo.toStdString();
    // After the first space each byte takes three characters, a space and two digits. "Len=5  2f
    // 06 0b 44 11" has 21 characters and its first space at 5, so (21 - 5 - 1) / 3 = 5.
    EXPECT_EQ((fifo.size() - fifo.indexOf(QLatin1Char(' ')) - 1) / 3, m.captured(1).toInt());

    // The time is taken on both sides of the click, because the clock may step on between them;
    // the log may show either.
    const SetTimeCommand before = setTimeCommand(QDateTime::currentDateTimeUtc());
    control<QPushButton>("BTSetTime")->click();
    ASSERT_TRUE(settle());
    const SetTimeCommand after = setTimeCommand(QDateTime::currentDateTimeUtc());
    control<QPushButton>("BtUpdate")->click();
    ASSERT_TRUE(settle());
    // The log is read a line per tick; the station has logged a few receptions before.
    ASSERT_TRUE(tickUntil("ME_Log", QStringLiteral("Update started"), 40));
    // Unpacks the command into the text of the station's log. The date holds the day in bits 0 to
    // 4, the month in bits 5 to 8 and the years since 2000 above; the time counts two-second
    // steps. 12389 is 05.03.2024, and 24760 is 13:45:20: 13 * 1800, plus 45 * 30, plus 10 steps.
    const auto clockText = [](const SetTimeCommand& c) {
        return QString::asprintf("Clock set %02u.%02u.%04u %02u:%02u:%02u", c.dateValue & 0x1Fu,
                                 (c.dateValue >> 5) & 0x0Fu, 2000u + (c.dateValue >> 9),
                                 c.timeValue / 1800u, c.timeValue % 1800u / 30u,
                                 c.timeValue % 30u * 2u);
    };
    const QString log = memoText("ME_Log");
    EXPECT_TRUE(log.contains(clockText(before)) || log.contains(clockText(after)))
        << log.toStdString();
    EXPECT_TRUE(memoText("ME_Debug").isEmpty()) << memoText("ME_Debug").toStdString();
}

// These tests run over TCP alone; the console suite covers both lines.
INSTANTIATE_TEST_SUITE_P(OneLine, StationServices, ::testing::Values(Line::Tcp), lineName);

} // namespace
} // namespace tarvolin::test
