/*
 * Works the main window's connection controls as a user would and checks the outcome from several
 * sides: enabled controls, message boxes, Timer1 and the link behind link(). A connection test
 * creates the form, fills in the port, rate or IP box, clicks BTOpen and compares the result of
 * statesOf() with a constant layout. Serial tests open a pseudo-terminal by path and find the
 * result ready when click() returns; network tests use a scripted server or a refusing loopback
 * port and go through settle() first. Other tests cover the port list, the window's layout and the
 * separate traffic window.
 */
#include "app/window/port_discovery.h"
#include "app/controls/radio_group.h"
#include "app/pages/traffic_page.h"
#include "comm/line_speed.h"
#include "monitor/traffic_log.h"
#include "form_fixture.h"
#include "support/scripted_slave.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace tarvolin::test {
namespace {

// The enabled state of the connection controls, in one comparable value.
struct ControlStates {
    // statesOf() and the three constants below fill these by position. They are all bool, so a
    // member added or moved here without the same change in those four places can still compile
    // and compare the wrong controls.
    bool open, close, download, update, send, remoteSend, transport, address, port, baud, parity,
        ip;
    bool operator==(const ControlStates&) const = default;
};

ControlStates statesOf(const TMainForm& f) {
    const auto enabled = [&f](const char* name) {
        return findControl<QWidget>(f, name)->isEnabled();
    };
    return {enabled("BTOpen"),    enabled("BTClose"),     enabled("BtDownload"),
            enabled("BtUpdate"),  enabled("BtSend"),      enabled("Bt_RemoteSend"),
            enabled("RG_Ser_IP"), enabled("ED_Addr"),     enabled("CbCom1"),
            enabled("ComboBaud"), enabled("ComboParity"), enabled("ED_IP")};
}

constexpr ControlStates closedRtu{true, false, false, false, false, false,
                                  true, true,  true,  true,  true,  false};
// Both network transports share this layout, TCP/IP and RTU over TCP: the IP box takes the place
// of the three serial boxes.
constexpr ControlStates closedTcp{true, false, false, false, false, false,
                                  true, true,  false, false, false, true};
// Layout of an open serial port. A network connection leaves the IP box enabled, so the test for
// it sets ip to true in a copy.
constexpr ControlStates connected{false, true,  true,  true,  true,  true,
                                  false, false, false, false, false, false};

// Owns both ends of a pseudo-terminal, which plays the serial port. The path can be opened only
// while the master end exists, so the object has to stay in scope until the test has finished with
// the port.
class Pty {
public:
    Pty() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

using ConnectionWindow = FormFixture;

TEST_F(ConnectionWindow, OpenOnAPseudoTerminalConfiguresTheLineAndCloseReleasesIt) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    TMainForm& f = createForm();
    ASSERT_EQ(statesOf(f), closedRtu);
    control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(pty.path()));
    control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("9600"));
    // A pseudo-terminal keeps no parity bits, but it does keep two stop bits.
    control<QComboBox>("ComboParity")->setCurrentIndex(3); // "2Stop"

    control<QPushButton>("BTOpen")->click();
    EXPECT_TRUE(messages.empty());
    ASSERT_NE(link().comHandle(), invalidComHandle);
    EXPECT_EQ(statesOf(f), connected);
    EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 500);
    EXPECT_EQ(link().baudRate(), 9600u);
    EXPECT_FALSE(link().tcpMode());
    EXPECT_EQ(f.slaveAddress, 1);
    // Reads the settings back from the terminal through the link's own handle, so the check covers
    // what the driver took and not just what the window asked for.
    termios line{};
    ASSERT_EQ(tcgetattr(link().comHandle(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
    // Looks at parity and stop bits alone: CSTOPB must be set and PARENB clear, while other
    // c_cflag bits such as the character size are left out.
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), static_cast<tcflag_t>(CSTOPB));

    control<QPushButton>("BTClose")->click();
    EXPECT_EQ(link().comHandle(), invalidComHandle);
    EXPECT_EQ(statesOf(f), closedRtu);
    EXPECT_FALSE(control<QTimer>("Timer1")->isActive());
    EXPECT_FALSE(link().tcpMode());
}

struct RefusedPort {
    const char* name;   // as typed into the port box
    std::string reason; // expected second line of the message
};

// The order is what counts here: the window must be back in its closed layout while the message is
// still up. The onMessage hook therefore takes its snapshot during the message, since a check
// after click() could not tell when the layout changed.
TEST_F(ConnectionWindow, APortThatCannotBeOpenedIsReportedAfterTheWindowIsClosedAgain) {
    Pty busy;
    ASSERT_FALSE(busy.path().empty());
    // Another program that has the port and holds its lock.
    const int holder = ::open(busy.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // flock() locks belong to the open file description, not to the process. This descriptor
    // therefore conflicts with another one opened on the same path by the same process, and the
    // test can play the other program itself.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    // A bare name is looked up under /dev: the first line of the message repeats the typed text,
    // while the second gives the full path. A name typed as a full path appears unchanged in both.
    const RefusedPort cases[] = {
        {"ttyTarvolinNoSuchPort", "/dev/ttyTarvolinNoSuchPort: No such file or directory"},
        {busy.path().c_str(), busy.path() + ": in use by another program"},
    };
    TMainForm& f = createForm();
    for (const RefusedPort& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Both start with values the checks below reject, so a hook that did not run makes the
        // test fail instead of passing by default.
        ControlStates whileShown{};
        bool timerWhileShown = true;
        onMessage = [&](const MessageBoxCall&) {
            whileShown = statesOf(f);
            timerWhileShown = control<QTimer>("Timer1")->isActive();
        };
        control<QComboBox>("CbCom1")->setEditText(QString::fromLatin1(c.name));
        control<QPushButton>("BTOpen")->click();

        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::OkCancel);
        EXPECT_EQ(messages[0].caption, "Tarvolin");
        EXPECT_EQ(messages[0].text.toStdString(),
                  std::string("Can't open ") + c.name + "\n" + c.reason);
        EXPECT_EQ(whileShown, closedRtu);
        EXPECT_FALSE(timerWhileShown);
        EXPECT_EQ(link().comHandle(), invalidComHandle);
    }
    ::close(holder);
}

TEST_F(ConnectionWindow, ARateOffTheStandardListIsSetByNumber) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    TMainForm& f = createForm();
    control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(pty.path()));
    // termios has no B constant for 250000, so this rate has to be set as a plain number.
    control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("250000"));

    control<QPushButton>("BTOpen")->click();
    EXPECT_TRUE(messages.empty());
    ASSERT_NE(link().comHandle(), invalidComHandle);
    EXPECT_EQ(statesOf(f), connected);
    EXPECT_EQ(link().baudRate(), 250000u);
    uint32_t set = 0;
    ASSERT_TRUE(readLineSpeed(link().comHandle(), set));
    EXPECT_EQ(set, 250000u);

    control<QPushButton>("BTClose")->click();
    EXPECT_EQ(link().comHandle(), invalidComHandle);
}

TEST_F(ConnectionWindow, ARateNoLineRunsAtIsReportedWithItsReason) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    TMainForm& f = createForm();
    control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(pty.path()));
    // Both texts are valid integers, so they pass the conversion and fail only when the port is to
    // be set up. The text "abc" in the next test does not get that far.
    for (const char* typed : {"0", "-9600"}) {
        SCOPED_TRACE(typed);
        messages.clear();
        control<QComboBox>("ComboBaud")->setEditText(QString::fromLatin1(typed));
        control<QPushButton>("BTOpen")->click();

        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::OkCancel);
        // The rate is reported as unsigned: "-9600" becomes 4294967296 - 9600, and the message
        // says 4294957696 baud.
        EXPECT_EQ(messages[0].text.toStdString(),
                  "Can't open " + pty.path() + "\n" + pty.path() + ": the port cannot run at " +
                      std::to_string(static_cast<uint32_t>(std::stoi(typed))) + " baud");
        EXPECT_EQ(statesOf(f), closedRtu);
        EXPECT_EQ(link().comHandle(), invalidComHandle);
    }
}

// The control layout switches before the baud text is converted, and the port would be opened only
// after that. A failed conversion therefore shows the connected layout with an invalid handle and
// a stopped timer, and the message is of kind Error where a failed open gives OkCancel.
TEST_F(ConnectionWindow, ABaudTextThatIsNoNumberStopsOpenWithTheConversionError) {
    Pty pty;
    TMainForm& f = createForm();
    control<QComboBox>("CbCom1")->setEditText(QString::fromStdString(pty.path()));
    control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("abc"));

    control<QPushButton>("BTOpen")->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_EQ(messages[0].text, "'abc' is not a valid integer value.");
    // Left in the connected layout with nothing opened, until Close.
    EXPECT_EQ(statesOf(f), connected);
    EXPECT_EQ(link().comHandle(), invalidComHandle);
    EXPECT_FALSE(control<QTimer>("Timer1")->isActive());

    control<QPushButton>("BTClose")->click();
    EXPECT_EQ(statesOf(f), closedRtu);
}

TEST_F(ConnectionWindow, ARefusedTcpConnectIsReportedAndTheWindowStaysOnTcp) {
    // A loopback port bound but not listening: held by the test, refused to every connect.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // sin_port is still zero, so the kernel picks a free port; getsockname() then writes the
    // chosen one into addr.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const QString target = QStringLiteral("127.0.0.1:%1").arg(ntohs(addr.sin_port));

    TMainForm& f = createForm();
    control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
    EXPECT_TRUE(control<QCheckBox>("CB_KLP4")->isChecked());
    control<QLineEdit>("ED_IP")->setText(target);
    control<QPushButton>("BTOpen")->click();
    ASSERT_TRUE(settle());

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::OkCancel);
    EXPECT_EQ(messages[0].text, QStringLiteral("Can't connect to ") + target);
    EXPECT_EQ(statesOf(f), closedTcp);
    EXPECT_FALSE(link().tcpMode());
    EXPECT_FALSE(control<QTimer>("Timer1")->isActive());
    ::close(probe);
}

// Dropping the port list down puts the ports present at its top, again at every drop, and
// leaves the text in the box and the COM names below them as they were.
TEST_F(ConnectionWindow, ThePortListShowsThePortsPresentAboveTheComNames) {
    createForm();
    auto* box = control<QComboBox>("CbCom1");
    const QString typed = QStringLiteral("/dev/serial/by-id/usb-Typed_By_Hand-if00-port0");
    box->setEditText(typed);
    // The second round shows that a drop replaces the port entries: with two ports present the
    // count must be 65 again, where adding them once more would give 67.
    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop);
        box->showPopup();
        const std::vector<PortListEntry> present = presentSerialPorts();
        const int listed = static_cast<int>(present.size());
        // The 63 fixed names COM1 to COM63 follow the ports. With two ports present, COM1 is item
        // 2 and COM63 is item 64.
        ASSERT_EQ(box->count(), listed + 63);
        for (int i = 0; i < listed; ++i) {
            EXPECT_EQ(box->itemText(i).toStdString(), present[static_cast<size_t>(i)].path);
            EXPECT_EQ(box->itemData(i, Qt::ToolTipRole).toString().toStdString(),
                      present[static_cast<size_t>(i)].description);
        }
        EXPECT_EQ(box->itemText(listed), "COM1");
        EXPECT_EQ(box->itemText(listed + 62), "COM63");
        EXPECT_EQ(box->currentText(), typed);
        box->hidePopup();
    }
}

// The third transport choice: RTU frames over TCP to the address in the IP box, kept in the
// settings file as MODBUS-IP=2 and chosen again at the next start.
// The status bar is there before the first Open: the Open does not move the buttons under it.
TEST_F(ConnectionWindow, TheFirstOpenMovesNothingUnderTheMouse) {
    ScriptedSlave server(ScriptedSlave::Transport::tcp);
    ASSERT_TRUE(server.ok());
    TMainForm& f = createForm();
    showActive(f);
    EXPECT_TRUE(control<QWidget>("LinkStatusBar")->isVisible());
    auto* readAll = control<QPushButton>("BtReadAll");
    // Position of the button's top left corner within the window. Being relative to f, it changes
    // when a layout in between moves and not when the window itself does.
    const QPoint before = readAll->mapTo(&f, QPoint());
    control<TRadioGroup>("RG_Ser_IP")->setItemIndex(1);
    control<QLineEdit>("ED_IP")->setText(QString::fromStdString(server.tcpAddress()));
    control<QPushButton>("BTOpen")->click();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(f.connectionOpen());
    EXPECT_FALSE(control<QLabel>("LinkHealthText")->text().isEmpty());
    EXPECT_EQ(readAll->mapTo(&f, QPoint()), before);
}

// The window opens at its classic size, the least it takes; enlarged, the grid and the memos grow.
TEST_F(ConnectionWindow, AnEnlargedWindowGivesItsRoomToTheGridsAndMemos) {
    TMainForm& f = createForm();
    showActive(f);
    const QSize classic = f.size();
    auto* grid = control<QWidget>("Data1Grid");
    const QSize gridBefore = grid->size();
    f.resize(classic + QSize(300, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->width() > gridBefore.width(); }, 2000));
    EXPECT_GT(grid->height(), gridBefore.height());
    f.setActivePage(control<QWidget>("TabDebug"));
    auto* debug = control<QWidget>("ME_Debug");
    ASSERT_TRUE(QTest::qWaitFor([&] { return debug->isVisible(); }, 2000));
    // Wider than the whole classic window, which the memo can be only by taking part of the 300
    // added pixels.
    EXPECT_GT(debug->width(), classic.width());
    // resize() is bounded by the minimum size, so asking for 100 less each way must end at the
    // classic size again.
    f.resize(classic - QSize(100, 100));
    EXPECT_EQ(f.size(), classic);
}

// The Traffic page also opens in a window of its own, one at a time, gone once closed.
TEST_F(ConnectionWindow, TheTrafficPageOpensInAWindowOfItsOwn) {
    TMainForm& f = createForm();
    showActive(f);
    control<TrafficPage>("TabTraffic")->ensureBuilt();
    for (int press = 0; press < 2; ++press) control<QAbstractButton>("TrafficOwnWindow")->click();
    // Two presses must leave one window. It is a child object of the form although it is a
    // top-level window, so findChildren() reaches it by name.
    const auto windows = f.findChildren<TrafficPage*>(QStringLiteral("TrafficWindow"));
    ASSERT_EQ(windows.size(), 1);
    TrafficPage* window = windows.front();
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_GT(window->width(), f.width());
    window->ensureBuilt();
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("TrafficView")));
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("TrafficOwnWindow")));
    // Both show the one monitor: Pause pressed in the window shows on the tab.
    window->findChild<QPushButton*>(QStringLiteral("TrafficPause"))->click();
    EXPECT_TRUE(f.traffic().paused());
    // The tab takes over the paused state in refresh(), so that is called before the button is
    // read. The lookup starts from the tab, because the window has a TrafficPause button of its
    // own.
    control<TrafficPage>("TabTraffic")->refresh();
    EXPECT_TRUE(f.findChild<TrafficPage*>(QStringLiteral("TabTraffic"))
                    ->findChild<QPushButton*>(QStringLiteral("TrafficPause"))
                    ->isChecked());
    window->close();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !f.findChild<TrafficPage*>(QStringLiteral("TrafficWindow")); }, 2000));
    // Open again, it goes when the main window is closed.
    control<QAbstractButton>("TrafficOwnWindow")->click();
    ASSERT_TRUE(f.findChild<TrafficPage*>(QStringLiteral("TrafficWindow")));
    f.close();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !f.findChild<TrafficPage*>(QStringLiteral("TrafficWindow")); }, 2000));
}

TEST_F(ConnectionWindow, RtuOverTcpOpensPollsClosesAndIsKeptInTheSettings) {
    ScriptedSlave server(ScriptedSlave::Transport::rtuOverTcp);
    ASSERT_TRUE(server.ok());
    const QString address = QString::fromStdString(server.tcpAddress());
    {
        TMainForm& f = createForm();
        // The third item of the transport choice, a button of its own beside the IP box.
        auto* rtuOverTcp = control<QRadioButton>("RB_RtuOverTcp");
        EXPECT_EQ(control<TRadioGroup>("RG_Ser_IP")->count(), 3);
        rtuOverTcp->click();
        EXPECT_EQ(control<TRadioGroup>("RG_Ser_IP")->itemIndex(), 2);
        EXPECT_EQ(statesOf(f), closedTcp);
        EXPECT_TRUE(rtuOverTcp->isEnabled());
        control<QLineEdit>("ED_IP")->setText(address);
        control<QPushButton>("BTOpen")->click();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(messages.empty());
        // As over TCP/IP, Open leaves the IP box as it was.
        ControlStates connectedOverTcp = connected;
        connectedOverTcp.ip = true;
        EXPECT_EQ(statesOf(f), connectedOverTcp);
        EXPECT_FALSE(rtuOverTcp->isEnabled()) << "disabled with the group while connected";
        EXPECT_TRUE(link().rtuOverTcp());
        EXPECT_FALSE(link().tcpMode());
        EXPECT_TRUE(control<QTimer>("Timer1")->isActive());

        // With the timer stopped, tick() is the one source of polls, and the request count of
        // exactly 1 holds.
        control<QTimer>("Timer1")->stop();
        ASSERT_TRUE(tick(f));
        ASSERT_EQ(server.requestCount(), 1u);
        const Request poll = server.requests()[0];
        EXPECT_TRUE(poll.crcOk);
        EXPECT_EQ(poll.unit, 1);
        // The bytes on the wire must be unit address, PDU and CRC. Modbus TCP would send a
        // seven-byte MBAP header first and no CRC.
        EXPECT_EQ(poll.wire, rtuFrame(1, poll.pdu)) << "an RTU frame, no MBAP header";

        control<QPushButton>("BTClose")->click();
        EXPECT_EQ(statesOf(f), closedTcp);
        EXPECT_TRUE(rtuOverTcp->isEnabled());
        EXPECT_FALSE(link().connectionOpen());
        EXPECT_FALSE(link().rtuOverTcp());
        f.close();
    }
    // The newlines on both sides make this match a whole line, so a value such as 20 would not
    // pass.
    EXPECT_NE(iniText().find("\nMODBUS-IP=2\n"), std::string::npos) << iniText();

    TMainForm& again = createForm();
    EXPECT_EQ(control<TRadioGroup>("RG_Ser_IP")->itemIndex(), 2);
    EXPECT_TRUE(control<QRadioButton>("RB_RtuOverTcp")->isChecked());
    EXPECT_EQ(statesOf(again), closedTcp);
    EXPECT_EQ(control<QLineEdit>("ED_IP")->text(), address);
}

TEST_F(ConnectionWindow, ARefusedRtuOverTcpConnectIsReportedLikeATcpOne) {
    uint16_t freePort = 0;
    {
        // Gets a port number by letting a server listen and go away again. After the block that
        // server is gone, so the connect is expected to be refused.
        ScriptedSlave gone(ScriptedSlave::Transport::rtuOverTcp);
        ASSERT_TRUE(gone.ok());
        freePort = gone.port();
    }
    const QString target = QStringLiteral("127.0.0.1:%1").arg(freePort);
    TMainForm& f = createForm();
    control<TRadioGroup>("RG_Ser_IP")->setItemIndex(2);
    control<QLineEdit>("ED_IP")->setText(target);
    control<QPushButton>("BTOpen")->click();
    ASSERT_TRUE(settle());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Can't connect to ") + target);
    EXPECT_EQ(statesOf(f), closedTcp);
    EXPECT_EQ(control<TRadioGroup>("RG_Ser_IP")->itemIndex(), 2);
    EXPECT_FALSE(link().connectionOpen());
}

} // namespace
} // namespace tarvolin::test
