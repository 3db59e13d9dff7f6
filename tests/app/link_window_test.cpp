// The window while the device keeps it waiting: it stays live, Close and quit end the wait at
// once, and what the technician asks for meanwhile goes on the line in the order asked.
#include "app/controls/radio_group.h"
#include "app/controls/string_grid_view.h"
#include "comm/function_codes.h"
#include "form_fixture.h"
#include "support/gate.h"
#include "support/scripted_slave.h"
#include "support/unanswered_listener.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <iterator>
#include <random>

namespace tarvolin::test {
namespace {

Answer silent(const Request&) {
    return {};
}

class LinkWindow : public FormFixture,
                   public ::testing::WithParamInterface<ScriptedSlave::Transport> {
protected:
    bool tcp() const { return GetParam() == ScriptedSlave::Transport::tcp; }

    // Opens the connection to the slave with every periodic read switched on and the Data 1
    // grid in front. The poll timer is left to the test.
    TMainForm& openWithEveryChannel() {
        TMainForm& f = createForm();
        if (tcp()) {
            control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
            control<QLineEdit>("ED_IP")->setText(QString::fromStdString(slave.tcpAddress()));
        } else {
            control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(slave.devicePath()));
        }
        control<QPushButton>("BTOpen")->click();
        EXPECT_TRUE(settle());
        EXPECT_TRUE(f.connectionOpen());
        control<QTimer>("Timer1")->stop();
        for (QCheckBox* box : {control<QCheckBox>("CB_Console_RD"), control<QCheckBox>("CB_Log_RD"),
                               control<QCheckBox>("CB_Fifo_RD"), control<QCheckBox>("CBAutoRecv")})
            box->setChecked(true);
        f.setActivePage(control<QWidget>("TabData1"));
        return f;
    }

    ScriptedSlave slave{GetParam()};
};

TEST_P(LinkWindow, ASilentDeviceLeavesTheWindowLiveAndCloseEndsTheWaitAtOnce) {
    ASSERT_TRUE(slave.ok());
    slave.setHandler(silent);
    TMainForm& f = openWithEveryChannel();

    int fired = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++fired; });
    heartbeat.start(10);
    f.Timer1Timer(); // returns at once: the tick waits on the link's thread
    EXPECT_FALSE(f.linkIdle());
    ASSERT_TRUE(slave.waitForRequests(1, 5000));
    // The window's own timer keeps firing while the device keeps the tick waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= 20; }, 5000)) << fired;
    EXPECT_FALSE(f.linkIdle()) << "the first transaction is still waiting";

    control<QPushButton>("BTClose")->click();
    // Closed as soon as the click returns; the cancelled transaction ends without a line.
    EXPECT_FALSE(f.connectionOpen());
    EXPECT_TRUE(control<QPushButton>("BTOpen")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("BTClose")->isEnabled());
    const size_t sentBeforeClose = slave.requestCount();
    ASSERT_TRUE(settle());
    EXPECT_EQ(control<QPlainTextEdit>("ME_Debug")->toPlainText(), QString());
    // Nothing reaches the line after Close, not the tick's remaining steps either.
    QTest::qWait(100);
    EXPECT_EQ(slave.requestCount(), sentBeforeClose);
}

TEST_P(LinkWindow, QuittingWhileTheDeviceIsSilentSendsNothingMore) {
    ASSERT_TRUE(slave.ok());
    slave.setHandler(silent);
    TMainForm& f = openWithEveryChannel();
    f.Timer1Timer();
    ASSERT_TRUE(slave.waitForRequests(1, 5000));
    form.reset();
    const size_t sentAtQuit = slave.requestCount();
    QTest::qWait(100);
    EXPECT_EQ(slave.requestCount(), sentAtQuit);
}

// Every button pressed in any order while answers come late, fail or never come: no crash, no
// freeze, no cancelled read in the debug log, and nothing on the line after Close.
TEST_P(LinkWindow, ButtonsInAnyOrderWhileTransactionsWait) {
    ASSERT_TRUE(slave.ok());
    // The handler owns its generator: the slave may still ask it after the test's body ends.
    slave.setHandler([device = std::mt19937(7)](const Request& r) mutable -> Answer {
        switch (device() % 10) {
        case 0:
        case 1:
            return {}; // silence
        case 2:
            return {Reply::exception(r.pdu.at(0), 6)};
        case 3:
            return {okReply(r).after(30)};
        default:
            return {okReply(r)};
        }
    });
    TMainForm& f = openWithEveryChannel();
    control<QPlainTextEdit>("ME_Send")->setPlainText(QStringLiteral("ver"));

    std::mt19937 technician(11);
    // Close is pressed seldom, so that most presses find a connection with work queued.
    QPushButton* const presses[] = {
        control<QPushButton>("BTOpen"),    control<QPushButton>("BTClose"),
        control<QPushButton>("BtSend"),    control<QPushButton>("BtSend"),
        control<QPushButton>("BTSetTime"), control<QPushButton>("Bt_RemoteSend"),
        control<QPushButton>("BtUpdate"),  control<QPushButton>("BtUpdate")};
    for (int step = 0; step < 200; ++step) {
        const unsigned action = technician() % 16;
        if (action == 1 && technician() % 4 != 0) continue;
        if (action < std::size(presses))
            presses[action]->click();
        else if (action < 12)
            f.Timer1Timer();
        else
            QTest::qWait(static_cast<int>(technician() % 40));
    }
    if (control<QPushButton>("BTClose")->isEnabled()) control<QPushButton>("BTClose")->click();
    ASSERT_TRUE(settle());
    const size_t sentAtClose = slave.requestCount();
    EXPECT_GT(sentAtClose, 10u) << "the technician reached the device";
    QTest::qWait(100);
    EXPECT_EQ(slave.requestCount(), sentAtClose);
    // A read cancelled by Close is never logged; committed work that a second Close cancelled
    // is, each with its own write line.
    for (const QString& line :
         control<QPlainTextEdit>("ME_Debug")->toPlainText().split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("Result:-9"))) {
            EXPECT_TRUE(line.endsWith(QStringLiteral("Write Error Result:-9")))
                << line.toStdString();
        }
    EXPECT_TRUE(control<QPushButton>("BTOpen")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Transports, LinkWindow,
                         ::testing::Values(ScriptedSlave::Transport::tcp,
                                           ScriptedSlave::Transport::rtu),
                         [](const auto& info) {
                             return info.param == ScriptedSlave::Transport::tcp ? "Tcp" : "Rtu";
                         });

// Open over TCP connects on the link's thread: the window shows that it is connecting, Open
// cannot be pressed again, and Close ends the attempt without the failure box.
using LinkConnect = FormFixture;

TEST_F(LinkConnect, CloseEndsAConnectThatIsNotAnswered) {
    UnansweredListener host;
    ASSERT_TRUE(host.ok());
    TMainForm& f = createForm();
    control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
    control<QLineEdit>("ED_IP")->setText(QString::fromStdString(host.address()));
    control<QPushButton>("BTOpen")->click();
    QTest::qWait(50);
    EXPECT_FALSE(f.linkIdle()) << "still connecting";
    EXPECT_FALSE(control<QPushButton>("BTOpen")->isEnabled());
    auto* state = f.findChild<QLabel*>(QStringLiteral("LinkState"));
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->isVisibleTo(&f));
    EXPECT_EQ(
        state->text(),
        QStringLiteral("Connecting to %1 \u2026").arg(QString::fromStdString(host.address())));

    control<QPushButton>("BTClose")->click();
    EXPECT_FALSE(state->isVisibleTo(&f));
    EXPECT_TRUE(control<QPushButton>("BTOpen")->isEnabled());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(messages.empty()) << "a cancelled attempt is no failure";
    EXPECT_FALSE(f.connectionOpen());
}

// A write typed into the grid and a console Send, asked for while a tick's first transaction
// waits for the device, go on the line right after it, in the order asked; the tick's next step
// follows them, and ticks that fell due meanwhile are one more tick.
class LinkOrder : public FormFixture {
protected:
    // A test that stops early must not leave the slave waiting at the gate.
    void TearDown() override {
        gate.open();
        FormFixture::TearDown();
    }
    // Members, not locals: the slave's thread may still use them after the test's body ends.
    Gate gate;
    ScriptedSlave slave{ScriptedSlave::Transport::tcp};
};

TEST_F(LinkOrder, AnEditAndASendAskedForDuringATickFollowItsTransactionInFlight) {
    ASSERT_TRUE(slave.ok());
    TMainForm& f = createForm();
    control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
    control<QLineEdit>("ED_IP")->setText(QString::fromStdString(slave.tcpAddress()));
    control<QPushButton>("BTOpen")->click();
    ASSERT_TRUE(settle());
    // Ticks are run by hand; an active timer lets a merged tick follow.
    control<QTimer>("Timer1")->setInterval(3600 * 1000);
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    control<QPushButton>("BT_Adr200")->click();
    ASSERT_TRUE(tick(f));

    // Typing into the value cell of register 208 (hundredths), Enter still to come.
    int row = -1;
    for (int r = 0; r < control<TStringGridView>("Data1Grid")->model()->rowCount() && row < 0; ++r)
        if (control<TStringGridView>("Data1Grid")->model()->index(r, 0).data().toString() ==
            QLatin1String("208"))
            row = r;
    ASSERT_GE(row, 0);
    const QModelIndex cell = control<TStringGridView>("Data1Grid")->model()->index(row, 2);
    QTest::mouseClick(control<TStringGridView>("Data1Grid")->viewport(), Qt::LeftButton, {},
                      control<TStringGridView>("Data1Grid")->visualRect(cell).center());
    QTest::keyClick(control<TStringGridView>("Data1Grid"), '1');
    QWidget* editor = control<TStringGridView>("Data1Grid")->indexWidget(cell);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral(".5"));

    const size_t before = slave.requestCount();
    slave.setHandler([this](const Request& r) -> Answer {
        gate.pass();
        return {okReply(r)};
    });
    control<QCheckBox>("CB_Console_RD")->setChecked(true);
    control<QPlainTextEdit>("ME_Send")->setPlainText(QStringLiteral("ver"));

    f.Timer1Timer();
    ASSERT_TRUE(slave.waitForRequests(before + 1, 5000));
    QTest::keyClick(editor, Qt::Key_Return);
    control<QPushButton>("BtSend")->click();
    f.Timer1Timer();
    f.Timer1Timer();
    gate.open();
    ASSERT_TRUE(settle());

    std::vector<uint8_t> functions;
    const std::vector<Request> all = slave.requests();
    for (size_t i = before; i < all.size(); ++i) functions.push_back(all[i].pdu.at(0));
    EXPECT_EQ(functions, (std::vector<uint8_t>{fcReadInputRegisters, fcWriteMultipleRegisters,
                                               fcWriteFileRecord, fcReadFileRecord,
                                               fcReadInputRegisters, fcReadFileRecord}))
        << "the tick's poll, the edit, the Send, the tick's console read, one merged tick";
    EXPECT_EQ(all.at(before + 1).pdu,
              (Bytes{0x10, 0x00, 0xD0, 0x00, 0x01, 0x02, 0x00, 0x96})); // 1.50 into 208
    EXPECT_EQ(control<QPlainTextEdit>("ME_Debug")->toPlainText(), QString());
}

} // namespace
} // namespace tarvolin::test
