// The window against the station simulator through a serial device server: RTU frames over TCP.
// Open with the third transport choice, poll the "Data 1" grid, download a firmware file, close.
#include "app/controls/file_choice.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "app/controls/radio_group.h"
#include "download/mb_update.h"
#include "download/record_plan.h"
#include "regmap/grid_model.h"
#include "sim/simulator.h"
#include "tests/app/form_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::test {
namespace {

// Each test starts with the window already connected and its poll timer stopped, so the requests
// counted by the station's trace are those the test itself caused. The counters are never reset: a
// total checked in a test also covers the opening of the line in SetUp.
class StationBehindDeviceServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setMessageBoxHandler(
            [this](QWidget*, const MessageBoxCall& call) { messages.push_back(call.text); });

        sim::SimulatorOptions options;
        options.tcp = false;
        options.rtuTcp = true;
        station = std::make_unique<sim::Simulator>(options);
        // Requests that came as RTU frames over a TCP connection, and any other.
        station->setTrace([this](std::string_view line) {
            // Only lines holding " < " count as requests. The rfind from position 0 is a
            // starts-with test, so a request whose line starts with anything but "rtu-tcp#" lands
            // in otherRequests.
            if (line.find(" < ") == std::string_view::npos) return;
            (line.rfind("rtu-tcp#", 0) == 0 ? rtuOverTcpRequests : otherRequests)++;
        });
        std::string error;
        ASSERT_TRUE(station->start(error)) << error;

        form = std::make_unique<TMainForm>(dir.filePath(QStringLiteral("tarvolin.ini")));
        control<TRadioGroup>("RG_Ser_IP")->setItemIndex(2);
        // The port is asked of the running station, so start() has to come before this.
        control<QLineEdit>("ED_IP")->setText(
            QStringLiteral("127.0.0.1:%1").arg(station->rtuTcpPort()));
        control<QPushButton>("BTOpen")->click();
        ASSERT_TRUE(settle());
        // Checked before connectionOpen() so that a failed open prints the message box's text;
        // front() is evaluated only when the list is not empty.
        ASSERT_TRUE(messages.empty()) << messages.front().toStdString();
        ASSERT_TRUE(form->connectionOpen());
        // The test runs the ticks itself.
        control<QTimer>("Timer1")->stop();
    }

    void TearDown() override {
        // The window goes first, while the handlers and the station still exist. The message box
        // handler captures this fixture, so it must be removed before the fixture dies. TearDown
        // also runs after a failed SetUp, when station may still be null.
        form.reset();
        setMessageBoxHandler({});
        setFileChoiceHandler({});
        if (station) station->stop();
    }

    // Runs the event loop until the link is idle, and gives false after 10 seconds.
    bool settle() {
        return QTest::qWaitFor([this] { return form->linkIdle(); }, 10000);
    }
    template <class W> W* control(const char* name) const { return findControl<W>(*form, name); }
    QString debugLog() const { return control<QPlainTextEdit>("ME_Debug")->toPlainText(); }

    QTemporaryDir dir;
    std::vector<QString> messages;
    std::unique_ptr<sim::Simulator> station;
    std::unique_ptr<TMainForm> form;
    std::atomic<int> rtuOverTcpRequests{0};
    std::atomic<int> otherRequests{0};
};

TEST_F(StationBehindDeviceServer, TicksPollTheGridBlockByBlock) {
    TMainForm& f = *form;
    f.setActivePage(control<QWidget>("TabData1"));
    ASSERT_TRUE(f.data1Rows->cellText(0).isEmpty());
    // Each tick is settled before the next one, and exactly one request per tick is expected:
    // three in all.
    for (int i = 0; i < 3; ++i) {
        f.Timer1Timer();
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(debugLog(), QString()) << "no read failed";
    EXPECT_EQ(rtuOverTcpRequests.load(), 3);
    EXPECT_EQ(otherRequests.load(), 0);
    // The first row spans registers 0 and 1 of the station (99 07 70 01 on the wire), the
    // first of them its low word.
    EXPECT_EQ(f.data1Rows->rowState(0).address, 0);
    EXPECT_FALSE(f.data1Rows->cellText(0).isEmpty());
    // Register 0 holds 0x9907 and register 1 holds 0x7001; with the low word first that makes
    // 0x7001 << 16 | 0x9907 = 0x70019907.
    EXPECT_EQ(static_cast<uint32_t>(f.data1Rows->rowState(0).value), 0x70019907u);

    control<QPushButton>("BTClose")->click();
    EXPECT_FALSE(form->connectionOpen());
}

TEST_F(StationBehindDeviceServer, FirmwareArrivesByteForByte) {
    QByteArray file("KLP1\r\n");
    // 5 * 128 + 77 = 717 bytes follow the header, an odd number that does not fill the last
    // 128-byte stretch. The factor 13 makes neighbouring stretches differ, so a swapped or
    // repeated one shows.
    for (int i = 0; i < 5 * 128 + 77; ++i) file.append(static_cast<char>(i * 13 + 5));
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(file), file.size());
    }
    setFileChoiceHandler([path](QFileDialog*) { return path; });
    auto* thread = form->findChild<MB_Update*>();
    ASSERT_NE(thread, nullptr);
    // The spy has to listen before the click, or an early end of the transfer could be missed.
    QSignalSpy finished(thread, &MB_Update::transferFinished);

    control<QPushButton>("BtDownload")->click();
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_TRUE(settle());

    const QStringList lines = debugLog().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), "Start Download " + path + " KLP1");
    EXPECT_EQ(lines.last(), "Download OK:9999");
    const std::optional<sim::DownloadImage> image = station->lastDownload();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->file, 1);
    // The six bytes of "KLP1\r\n" are not part of the image. One pad byte brings the 717 others to
    // 718, which is 359 whole 16-bit registers.
    std::vector<uint8_t> expected(file.begin() + 6, file.end());
    expected.push_back(downloadPadByte);
    EXPECT_EQ(image->bytes, expected);
    EXPECT_EQ(otherRequests.load(), 0);
}

} // namespace
} // namespace tarvolin::test
