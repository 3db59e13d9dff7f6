// What the user commits is done on the device or reported as not done, against a station that
// answers a little slowly: a read already on its way never undoes a typed value, Close sends
// the committed changes before it closes the line, work given while Open connects runs once
// connected, and a link that is not open answers each command with its error line.
#include "app/controls/file_choice.h"
#include "app/controls/radio_group.h"
#include "app/controls/string_grid_view.h"
#include "comm/function_codes.h"
#include "form_fixture.h"
#include "monitor/traffic_log.h"
#include "regmap/grid_model.h"
#include "support/scripted_slave.h"
#include "support/unanswered_listener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace tarvolin::test {
namespace {

// A station that keeps what is written to it and answers reads with what it holds when the
// read arrives, after `readDelayMs`; writes after `writeDelayMs`.
class SlowStation {
public:
    SlowStation(int readDelayMs, int writeDelayMs)
        : readDelayMs_(readDelayMs), writeDelayMs_(writeDelayMs) {}

    Answer answer(const Request& r) {
        std::lock_guard lock(mutex_);
        const Bytes& p = r.pdu;
        if (p.size() >= 5 && p[0] == fcReadInputRegisters) {
            const int start = p[1] << 8 | p[2];
            const int count = p[3] << 8 | p[4];
            Bytes reply{fcReadInputRegisters, static_cast<uint8_t>(2 * count)};
            for (int i = 0; i < count; ++i) {
                const uint16_t v = registers_[static_cast<uint16_t>(start + i)];
                reply.push_back(static_cast<uint8_t>(v >> 8));
                reply.push_back(static_cast<uint8_t>(v));
            }
            return {Reply::frame(reply).after(readDelayMs_)};
        }
        if (p.size() >= 6 && p[0] == fcWriteMultipleRegisters) {
            const int start = p[1] << 8 | p[2];
            const int count = p[3] << 8 | p[4];
            for (int i = 0; i < count && 6 + 2 * i + 1 < int(p.size()); ++i)
                registers_[static_cast<uint16_t>(start + i)] =
                    static_cast<uint16_t>(p[6 + 2 * i] << 8 | p[7 + 2 * i]);
        }
        return {okReply(r).after(writeDelayMs_)};
    }
    uint16_t reg(uint16_t address) {
        std::lock_guard lock(mutex_);
        return registers_[address];
    }

private:
    std::mutex mutex_;
    std::map<uint16_t, uint16_t> registers_;
    int readDelayMs_;
    int writeDelayMs_;
};

bool isRead(const Request& r) {
    return !r.pdu.empty() && r.pdu[0] == fcReadInputRegisters;
}

bool readCovers(const Request& r, int address) {
    if (!isRead(r) || r.pdu.size() < 5) return false;
    const int start = r.pdu[1] << 8 | r.pdu[2];
    const int count = r.pdu[3] << 8 | r.pdu[4];
    return start <= address && address < start + count;
}

class CommittedWork : public FormFixture {
protected:
    // Opens TCP/IP to the slave and shows the window, active, so that typing reaches the grid.
    // Ticks are run by hand.
    TMainForm& openOnSlave() {
        TMainForm& f = createOpenOverTcp(slave.tcpAddress());
        EXPECT_TRUE(f.connectionOpen());
        control<QTimer>("Timer1")->stop();
        showActive(f);
        return f;
    }

    // The slave answers as a station that keeps what is written, reads and writes this late.
    // The slave may ask its handler until it stops, after the test's body: the station goes
    // with the handler.
    std::shared_ptr<SlowStation> answerSlowly(int readDelayMs, int writeDelayMs) {
        auto station = std::make_shared<SlowStation>(readDelayMs, writeDelayMs);
        slave.setHandler([station](const Request& r) { return station->answer(r); });
        return station;
    }

    TStringGridView* grid() const { return control<TStringGridView>("Data1Grid"); }
    QString cell(int row) const { return grid()->model()->index(row, 2).data().toString(); }
    int rowOfAddress(const char* address) const {
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            if (grid()->model()->index(r, 0).data().toString() == QLatin1String(address)) return r;
        return -1;
    }
    // Clicks the value cell, types the text and presses Return.
    void typeValue(int row, const QString& text) {
        const QModelIndex index = grid()->model()->index(row, 2);
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                          grid()->visualRect(index).center());
        QTest::keyClick(grid(), text.at(0).toLatin1());
        QWidget* editor = grid()->indexWidget(index);
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    QStringList debugLines() const {
        const QString text = control<QPlainTextEdit>("ME_Debug")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    size_t countSince(size_t from, uint8_t functionCode) const {
        const std::vector<Request> all = slave.requests();
        return size_t(std::count_if(
            all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end(),
            [&](const Request& r) { return !r.pdu.empty() && r.pdu[0] == functionCode; }));
    }

    ScriptedSlave slave{ScriptedSlave::Transport::tcp};
};

// Eight values typed one after another into a writable row while the grid polls, each while a
// read of the row that left before it is still on its way (the station answers reads 200 ms
// late): the row shows each typed value, never the older answer, and is not taken as read
// until a read sent after the write has answered.
TEST_F(CommittedWork, AReadThatLeftBeforeAWriteNeverUndoesIt) {
    ASSERT_TRUE(slave.ok());
    const auto station = answerSlowly(200, 0);
    TMainForm& f = openOnSlave();
    control<QPushButton>("BT_Adr200")->click();
    const int row = rowOfAddress("208"); // hundredths, writable
    ASSERT_GE(row, 0);

    for (int i = 0; i < 8; ++i) {
        const QString typed =
            QStringLiteral("%1.%2").arg(i + 1).arg(i * 11 % 100, 2, 10, QLatin1Char('0'));
        SCOPED_TRACE(typed.toStdString());
        // A tick whose read of the row is on its way: ticks until one is.
        for (int tries = 0;; ++tries) {
            ASSERT_LT(tries, 20) << "no poll reads register 208";
            const size_t before = slave.requestCount();
            f.Timer1Timer();
            ASSERT_TRUE(slave.waitForRequests(before + 1, 5000));
            if (readCovers(slave.requests().back(), 208)) break;
            ASSERT_TRUE(settle());
        }
        typeValue(row, typed);
        EXPECT_EQ(cell(row), typed);
        EXPECT_TRUE(f.data1Rows->awaitingReadBack(row));
        ASSERT_TRUE(settle());
        EXPECT_EQ(cell(row), typed) << "the older answer undid the typed value";
        EXPECT_TRUE(f.data1Rows->awaitingReadBack(row))
            << "the read that left before the write is no read of the written value";
    }
    EXPECT_EQ(station->reg(208), 8 * 100 + 77);
    // The next read that covers the row was sent after the last write: it brings the device's.
    for (int tries = 0; f.data1Rows->awaitingReadBack(row); ++tries) {
        ASSERT_LT(tries, 20);
        ASSERT_TRUE(tick(f));
    }
    EXPECT_EQ(cell(row), QStringLiteral("8.77"));
    EXPECT_TRUE(debugLines().isEmpty()) << debugLines().join('\n').toStdString();
}

// Every command the user commits waits behind a slow read; Close, clicked at once, sends them
// all, in order, before it closes the line, and drops the reads.
TEST_F(CommittedWork, CloseSendsTheCommittedChangesFirst) {
    ASSERT_TRUE(slave.ok());
    const auto station = answerSlowly(300, 300);
    TMainForm& f = openOnSlave();
    control<QPushButton>("BT_Adr200")->click();
    const int row = rowOfAddress("208");
    ASSERT_GE(row, 0);
    control<QPlainTextEdit>("ME_Send")->setPlainText(QStringLiteral("ver"));

    const size_t before = slave.requestCount();
    f.Timer1Timer();
    ASSERT_TRUE(slave.waitForRequests(before + 1, 5000));
    typeValue(row, QStringLiteral("2.50"));
    for (const char* button : {"BtSend", "Bt_RemoteSend", "BTSetTime", "BtUpdate"})
        control<QPushButton>(button)->click();
    control<QPushButton>("BTClose")->click();

    // The window is live and says what it waits for; nothing more can be started meanwhile.
    EXPECT_TRUE(f.linkClosing());
    QLabel* state = control<QLabel>("LinkState");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), QStringLiteral("Closing: 5 changes still to write"));
    EXPECT_FALSE(control<QPushButton>("BTOpen")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("BTClose")->isEnabled());
    for (const char* button : {"BtSend", "Bt_RemoteSend", "BTSetTime", "BtUpdate", "BtDownload"})
        EXPECT_FALSE(control<QPushButton>(button)->isEnabled()) << button;

    ASSERT_TRUE(settle());
    EXPECT_EQ(countSince(before, fcWriteMultipleRegisters), 3u); // value, clock, update
    EXPECT_EQ(countSince(before, fcWriteFileRecord), 2u);        // console, remote command
    EXPECT_EQ(countSince(before, fcReadInputRegisters), 1u) << "only the read already on its way";
    EXPECT_EQ(station->reg(208), 250);
    EXPECT_TRUE(debugLines().isEmpty()) << debugLines().join('\n').toStdString();
    EXPECT_FALSE(f.connectionOpen());
    EXPECT_FALSE(f.linkClosing());
    EXPECT_FALSE(state->isVisible());
    EXPECT_TRUE(control<QPushButton>("BTOpen")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("BTSetTime")->isEnabled());
    // Nothing reaches the line after the close.
    const size_t atClose = slave.requestCount();
    QTest::qWait(50);
    EXPECT_EQ(slave.requestCount(), atClose);
}

// A second Close does not wait: what is left is cancelled, each with its line and -9.
TEST_F(CommittedWork, ASecondCloseCancelsWhatIsLeftWithALineEach) {
    ASSERT_TRUE(slave.ok());
    slave.setHandler([](const Request&) { return Answer{}; }); // never answers
    TMainForm& f = openOnSlave();
    control<QPushButton>("BT_Adr200")->click();
    const int row = rowOfAddress("208");
    ASSERT_GE(row, 0);
    typeValue(row, QStringLiteral("1.25"));
    control<QPushButton>("BtSend")->click();
    control<QPushButton>("BtUpdate")->click();
    ASSERT_TRUE(slave.waitForRequests(1, 5000));
    control<QPushButton>("BTClose")->click();
    ASSERT_TRUE(f.linkClosing());
    control<QPushButton>("BTClose")->click();
    EXPECT_FALSE(f.linkClosing());
    EXPECT_FALSE(f.connectionOpen());
    ASSERT_TRUE(settle());
    // The queued ones are dropped at once, the one in flight ends at its next look.
    QStringList lines = debugLines();
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Console Write Error Result:-9"),
                                  QStringLiteral("Write Error Result:-9"),
                                  QStringLiteral("Write Error Result:-9")}));
    EXPECT_EQ(slave.requestCount(), 1u) << "the write in flight was the only one sent";
}

// Quitting while changes wait for a silent station asks first; No keeps the window and the
// changes, Yes quits.
TEST_F(CommittedWork, QuittingWithChangesNotWrittenAsksFirst) {
    ASSERT_TRUE(slave.ok());
    slave.setHandler([](const Request&) { return Answer{}; });
    TMainForm& f = openOnSlave();
    control<QPushButton>("BtUpdate")->click();
    control<QPushButton>("BtUpdate")->click();
    std::vector<QString> asked;
    bool answer = false;
    setQuestionHandler([&](QWidget*, const MessageBoxCall& call) {
        asked.push_back(call.text);
        return answer;
    });
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.linkIdle(), false) << "the changes still wait";
    answer = true;
    EXPECT_TRUE(f.close());
    setQuestionHandler({});
    EXPECT_EQ(asked, (std::vector<QString>(
                         2, QStringLiteral("2 changes have not been written to the device. "
                                           "Quit anyway?"))));
}

// Work given while Open is still connecting waits for the connect: it goes on the line once
// connected, and is reported with -1 when the connect fails.
TEST_F(CommittedWork, WorkGivenWhileConnectingRunsOnceConnected) {
    ASSERT_TRUE(slave.ok());
    TMainForm& f = createForm();
    control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
    control<QLineEdit>("ED_IP")->setText(QString::fromStdString(slave.tcpAddress()));
    control<QPlainTextEdit>("ME_Send")->setPlainText(QStringLiteral("ver"));
    control<QPushButton>("BTOpen")->click();
    control<QPushButton>("BtSend")->click();
    control<QPushButton>("BTSetTime")->click();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(f.connectionOpen());
    EXPECT_EQ(countSince(0, fcWriteFileRecord), 1u);
    EXPECT_EQ(countSince(0, fcWriteMultipleRegisters), 1u);
    EXPECT_TRUE(debugLines().isEmpty());
    control<QPushButton>("BTClose")->click();
    ASSERT_TRUE(settle());

    // An address where the connect is never answered: it fails after its time-out.
    shortenTimeOuts();
    UnansweredListener nobody;
    ASSERT_TRUE(nobody.ok());
    control<QLineEdit>("ED_IP")->setText(QString::fromStdString(nobody.address()));
    control<QPushButton>("BTOpen")->click();
    ASSERT_FALSE(f.connectionOpen());
    control<QPushButton>("BtSend")->click();
    control<QPushButton>("Bt_RemoteSend")->click();
    control<QPushButton>("BtUpdate")->click();
    ASSERT_TRUE(settle(15000));
    EXPECT_EQ(debugLines(), (QStringList{QStringLiteral("Console Write Error Result:-1"),
                                         QStringLiteral("Remote Write Error Result:-1"),
                                         QStringLiteral("Write Error Result:-1")}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Can't connect to ")));
    EXPECT_TRUE(control<QPushButton>("BTOpen")->isEnabled());
}

// Open stopped by a baud text that is no number leaves the buttons of a connection with no
// line behind them: each command says it was not done, with -1.
TEST_F(CommittedWork, ALinkNeverOpenedAnswersEachCommandWithMinusOne) {
    TMainForm& f = createForm();
    control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("fast"));
    control<QPushButton>("BTOpen")->click();
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_FALSE(f.connectionOpen());

    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("station.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("KLP1\r\n") + QByteArray(300, 'x'));
    }
    setFileChoiceHandler([path](QFileDialog*) { return path; });
    control<QPushButton>("BtUpdate")->click();
    control<QPushButton>("Bt_RemoteSend")->click();
    ASSERT_TRUE(settle());
    control<QPushButton>("BtDownload")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return debugLines().size() >= 4; }, 10000))
        << debugLines().join('\n').toStdString();
    setFileChoiceHandler({});
    const QStringList lines = debugLines();
    EXPECT_EQ(lines[0], QStringLiteral("Write Error Result:-1"));
    EXPECT_EQ(lines[1], QStringLiteral("Remote Write Error Result:-1"));
    EXPECT_EQ(lines.last(), QStringLiteral("Download Error Rec.:0 Result:-1"));
}

// A station that answers the grid poll but never the automatic remote reads, and loses one
// frame that a retry recovers: the debug log stays silent, the status bar names the channel.
TEST_F(CommittedWork, HealthIsJudgedPerTransactionAndForTheWholeDevice) {
    // The slave asks a copy of its handler each time: the count lives outside it.
    auto reads = std::make_shared<std::atomic<int>>(0);
    ScriptedSlave rtu(ScriptedSlave::Transport::rtu);
    ASSERT_TRUE(rtu.ok());
    rtu.setHandler([reads](const Request& r) -> Answer {
        const bool remoteRead =
            r.pdu.size() >= 6 && r.pdu[0] == fcReadFileRecord && (r.pdu[3] << 8 | r.pdu[4]) == 4;
        if (remoteRead) return {};
        if (isRead(r) && (*reads)++ == 0) return {}; // the first poll's first frame is lost
        return {okReply(r)};
    });
    TMainForm& f = createForm();
    shortenTimeOuts();
    control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(rtu.devicePath()));
    control<QPushButton>("BTOpen")->click();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(f.connectionOpen());
    control<QTimer>("Timer1")->stop();
    control<QCheckBox>("CBAutoRecv")->setChecked(true);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tick(f));
    EXPECT_EQ(f.traffic().counters().timeouts, 3u * 3 + 1);
    QLabel* health = control<QLabel>("LinkHealthText");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return health->text() == QStringLiteral("connected; no answer to reads of file 4"); },
        5000))
        << health->text().toStdString();
    EXPECT_TRUE(debugLines().isEmpty()) << debugLines().join('\n').toStdString();
    form.reset(); // before its line goes
}

} // namespace
} // namespace tarvolin::test
