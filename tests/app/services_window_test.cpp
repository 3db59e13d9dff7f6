// The device-service handlers of the window against a scripted slave on loopback TCP: what
// they send, how they show the answers, and the remote collection's fast polling.
#include "app/controls/radio_group.h"
#include "form_fixture.h"
#include "regmap/grid_model.h"
#include "services/clock_commands.h"
#include "support/scripted_slave.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstring>

namespace tarvolin::test {
namespace {

// Read File Record request for record 0 of a file, reference type 6.
Bytes fileReadPdu(uint8_t file, uint16_t words) {
    // The word count goes high byte first: 100 words end the request with 00 64, and 120 words
    // with 00 78.
    return {0x14,
            0x07,
            0x06,
            0x00,
            file,
            0x00,
            0x00,
            static_cast<uint8_t>(words >> 8),
            static_cast<uint8_t>(words & 0xFF)};
}

// Write File Record request for record 0 of a file carrying data (an even number of bytes).
Bytes fileWritePdu(uint8_t file, const Bytes& data) {
    // The length is sent in words, and the byte count also covers the 7 bytes of the sub-request
    // header. Six data bytes give 3 words and a byte count of 13. Both are single bytes here, so
    // the data may be at most 248 bytes long.
    const auto words = static_cast<uint8_t>(data.size() / 2);
    Bytes pdu{0x15, static_cast<uint8_t>(7 + data.size()), 0x06, 0x00, file, 0x00, 0x00, 0x00,
              words};
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

// A Read File Record answer carrying the record data.
Reply recordReply(const Bytes& record) {
    // The inner length counts the reference type and the data, and the outer one also counts the
    // inner length byte. A 98-byte record therefore has an outer byte count of 100, which the
    // console tests use as the mark of a full record.
    Bytes pdu{0x14, static_cast<uint8_t>(record.size() + 2),
              static_cast<uint8_t>(record.size() + 1), 0x06};
    pdu.insert(pdu.end(), record.begin(), record.end());
    return Reply::frame(pdu);
}

// A byte count of zero: the slave answers properly but has no record to give. The tests use it for
// a channel with nothing new.
Reply emptyReply() {
    return Reply::frame({0x14, 0x00});
}

// Copies the text without its terminator and fills it with zero bytes up to `padTo`. Longer text
// is not cut.
Bytes textBytes(const char* text, std::size_t padTo = 0) {
    Bytes b(text, text + std::strlen(text));
    if (b.size() < padTo) b.resize(padTo, 0);
    return b;
}

// A window connected over loopback TCP to a scripted slave, on a tab without a grid so that
// a tick reads only what the service check boxes switch on.
class ServicesWindow : public FormFixture {
protected:
    // The order matters: the slave must be listening before the window connects to its address. A
    // failed ASSERT here keeps the test body from running against a window that is not connected.
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(slave.ok());
        TMainForm& f = createOpenOverTcp(slave.tcpAddress());
        ASSERT_TRUE(messages.empty());
        ASSERT_TRUE(control<QTimer>("Timer1")->isActive());
        f.setActivePage(control<QWidget>("TabDebug"));
    }
    void TearDown() override { FormFixture::TearDown(); }

    QString memoText(const char* memo) const {
        return control<QPlainTextEdit>(memo)->toPlainText();
    }
    // Empty parts are dropped, so an empty memo gives an empty list and a trailing line end adds
    // no line.
    QStringList memoLines(const char* memo) const {
        return memoText(memo).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Requests in the order the slave received them, from the start of the test. Nothing clears
    // them between steps, so expected lists have to grow along with the test.
    std::vector<Bytes> pdus() const {
        std::vector<Bytes> out;
        for (const Request& r : slave.requests()) out.push_back(r.pdu);
        return out;
    }

    // Destroyed only after TearDown has run, so the slave still exists while the fixture takes the
    // window down.
    ScriptedSlave slave{ScriptedSlave::Transport::tcp};
};

TEST_F(ServicesWindow, ConsoleSendWritesTheTrimmedLineAsWholeWords) {
    struct Case {
        QString typed;
        Bytes data;
    };
    // Trailing white space is trimmed, a carriage return is added, and a zero byte follows when
    // the length is odd. "help" becomes 5 bytes and is padded to 6; the last case has 3 characters
    // plus the carriage return, so it needs no padding. An empty line still sends its carriage
    // return.
    const Case cases[] = {
        {QStringLiteral("help"), {'h', 'e', 'l', 'p', '\r', 0}},
        {QStringLiteral("ab  \n"), {'a', 'b', '\r', 0}},
        {QString(), {'\r', 0}},
        // Latin-1 byte for byte; a character outside it goes out as '?'.
        {QStringLiteral("\u00fc \u20ac"), {0xFC, ' ', '?', '\r'}},
    };
    std::vector<Bytes> expected;
    for (const Case& c : cases) {
        control<QPlainTextEdit>("ME_Send")->setPlainText(c.typed);
        control<QPushButton>("BtSend")->click();
        ASSERT_TRUE(settle());
        expected.push_back(fileWritePdu(2, c.data));
        // Sending leaves the typed text in place, untrimmed.
        EXPECT_EQ(memoText("ME_Send"), c.typed);
    }
    EXPECT_EQ(pdus(), expected);
    EXPECT_TRUE(memoText("ME_Debug").isEmpty());

    // The refusal is queued before the click so that it answers this write. The number shown is
    // not the slave's exception code: code 4 here and code 2 in later tests both appear as
    // Result:5.
    slave.push({Reply::exception(0x15, 4)});
    control<QPushButton>("BtSend")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(memoLines("ME_Debug"), QStringList{"Console Write Error Result:5"});
}

TEST_F(ServicesWindow, AConsoleReplyOfByteCount100IsFollowedByAnotherReadInTheSameTick) {
    TMainForm& f = *form;
    control<QCheckBox>("CB_Console_RD")->setChecked(true);
    // 98 bytes of data make the byte count exactly 100, so the window reads again at once. The
    // second record is only 10 bytes long and ends the loop.
    slave.push({recordReply(textBytes("part one", 98))});
    slave.push({recordReply(textBytes("part two\r\n"))});
    slave.push({emptyReply()});

    ASSERT_TRUE(tick(f));
    // Two identical reads after a single tick; the third queued answer is still waiting.
    EXPECT_EQ(pdus(), std::vector<Bytes>(2, fileReadPdu(2, 100)));
    // The zero padding of the first record does not reach the memo.
    EXPECT_EQ(memoLines("ME_Recv"), (QStringList{"part one", "part two"}));

    ASSERT_TRUE(tick(f));
    // The empty answer costs one read, adds no line and is not logged as an error.
    EXPECT_EQ(slave.requestCount(), 3u);
    EXPECT_EQ(memoLines("ME_Recv").size(), 2);
    EXPECT_TRUE(memoText("ME_Debug").isEmpty());
}

TEST_F(ServicesWindow, AConsoleThatAlwaysAnswersFullRecordsLeavesTheRestForTheNextTick) {
    TMainForm& f = *form;
    control<QCheckBox>("CB_Console_RD")->setChecked(true);
    // A handler answers without end, where a queue would run out, so only the window's own limit
    // can stop the loop.
    slave.setHandler([](const Request&) { return Answer{recordReply(textBytes("more", 98))}; });

    ASSERT_TRUE(tick(f));
    // One tick makes at most 20 console reads. Without this bound, a device that keeps sending
    // full records would hold the tick forever.
    EXPECT_EQ(slave.requestCount(), 20u);
    EXPECT_EQ(memoLines("ME_Recv").size(), 20);
}

TEST_F(ServicesWindow, EachChannelSwitchedOnIsReadOncePerTickInItsOrder) {
    TMainForm& f = *form;
    control<QCheckBox>("CB_Console_RD")->setChecked(true);
    control<QCheckBox>("CB_Log_RD")->setChecked(true);
    control<QCheckBox>("CB_Fifo_RD")->setChecked(true);
    // First tick: a busy console, a log line, FIFO bytes 03 06 41 42.
    slave.push({Reply::exception(0x14, 6)});
    // The literal is split because C is a hex digit: written in one piece, \xb0C would be read as
    // a single escape.
    slave.push({recordReply(textBytes("21\xb0"
                                      "C\r\n"))});
    slave.push({recordReply({0x41, 0x42})});
    // Second tick: a console that refuses, a log record starting with a zero byte, no FIFO
    // data.
    slave.push({Reply::exception(0x14, 2)});
    // A leading zero byte means there is no text, so the x behind it must not appear in the log
    // memo.
    slave.push({recordReply({0x00, 'x'})});
    slave.push({emptyReply()});

    ASSERT_TRUE(tick(f));
    ASSERT_TRUE(tick(f));
    // Console, log and FIFO are files 2, 3 and 7, and the FIFO read asks for 120 words instead of
    // 100. A refused console read does not keep the other two from being read in the same tick.
    const std::vector<Bytes> reads{fileReadPdu(2, 100), fileReadPdu(3, 100), fileReadPdu(7, 120)};
    EXPECT_EQ(pdus(),
              (std::vector<Bytes>{reads[0], reads[1], reads[2], reads[0], reads[1], reads[2]}));
    EXPECT_TRUE(memoText("ME_Recv").isEmpty());
    // Device bytes are Latin-1: B0 is the degree sign.
    EXPECT_EQ(memoLines("ME_Log"), QStringList{QStringLiteral("21\u00b0C")});
    // The FIFO line also shows the record's length byte and reference type, which is why two data
    // bytes give Len=4 and start with 03 06.
    EXPECT_EQ(memoLines("ME_Fifo"), QStringList{"Len=4  03 06 41 42"});
    // Of the two console exceptions only code 2 is logged; busy, code 6, passes silently.
    EXPECT_EQ(memoLines("ME_Debug"), QStringList{"Console Read Error Result:5"});
}

TEST_F(ServicesWindow, RemoteSendWritesTheRecordAndAnUnansweredSendPollsFastForEightTicks) {
    TMainForm& f = *form;
    control<QComboBox>("CB_Cmd")->setCurrentIndex(
        control<QComboBox>("CB_Cmd")->findText(QStringLiteral("VER")));
    control<QLineEdit>("ED_Typ")->setText(QStringLiteral("5"));
    control<QLineEdit>("Ed_SNR")->setText(QStringLiteral("1234"));
    control<QLineEdit>("Ed_WordPar")->setText(QStringLiteral("-1"));
    control<QLineEdit>("Ed_BytePar")->setText(QStringLiteral("300"));
    control<QPushButton>("Bt_RemoteSend")->click();
    ASSERT_TRUE(settle());
    // Serial 1234 is 0x04D2 and goes out low byte first as D2 04; type 5 fills the top four bits
    // of the same four-byte field, giving 00 50. The word -1 becomes FF FF, and the byte parameter
    // 300 keeps only its low eight bits, 0x2C.
    ASSERT_EQ(pdus(), std::vector<Bytes>{
                          fileWritePdu(4, {0x0F, 0xD2, 0x04, 0x00, 0x50, 0xFF, 0xFF, 0x2C})});
    // An accepted send arms eight polls and shortens the timer from 500 to 100 ms.
    EXPECT_EQ(f.remotePollCount, 8);
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 100);

    // Nothing arrives: empty answers, a busy device and one refusal, which alone is logged.
    const Reply unanswered[8] = {
        emptyReply(), Reply::exception(0x14, 6), emptyReply(), Reply::exception(0x14, 2),
        emptyReply(), Reply::exception(0x14, 6), emptyReply(), emptyReply()};
    for (const Reply& r : unanswered) slave.push({r});
    for (int round = 1; round <= 8; ++round) {
        ASSERT_TRUE(tick(f));
        // One request per tick on top of the write that came first, so nine after the last round.
        EXPECT_EQ(slave.requestCount(), 1u + round);
        EXPECT_EQ(f.remotePollCount, 8 - round);
        // The slow interval returns in the very tick that uses up the count: after round 7 one
        // poll is left and the timer stays at 100, after round 8 it is 500. Errors and busy
        // answers use up a poll just as empty ones do.
        EXPECT_EQ(control<QTimer>("Timer1")->interval(), round < 8 ? 100 : 500) << "tick " << round;
    }
    EXPECT_EQ(pdus().back(), fileReadPdu(4, 100));
    EXPECT_EQ(memoLines("ME_Debug"), QStringList{"Console Read Error Result:5"});
    EXPECT_TRUE(memoText("ME_Remote").isEmpty());

    // Back to idle: a tick reads nothing more.
    ASSERT_TRUE(tick(f));
    EXPECT_EQ(slave.requestCount(), 9u);
}

TEST_F(ServicesWindow, AResponseIsShownAndRestartsFastPollingWithFive) {
    TMainForm& f = *form;
    // With this box ticked the response is read although no send has armed any polls.
    control<QCheckBox>("CBAutoRecv")->setChecked(true);
    // Version 2.3, running.
    slave.push({recordReply({0x01, 0xD2, 0x04, 0x00, 0x50, 0x03, 0x02, 0x00})});
    ASSERT_TRUE(tick(f));
    // Receiving something sets the count to 5, in case more follows.
    EXPECT_EQ(f.remotePollCount, 5);
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 100);
    const QStringList lines = memoLines("ME_Remote");
    ASSERT_EQ(lines.size(), 1);
    // The bytes D2 04 00 50 are shown as 5.1234, the reverse of what the send test writes. The
    // word 03 02 is low byte first, 0x0203 or 515, and its high and low bytes also give version
    // 2.3. Only the end of the line is compared, because other text stands in front of it.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  ID:5.1234 pt:1 bp:0 wp:515 Version:2.3 run")))
        << lines[0].toStdString();

    control<QCheckBox>("CB_Hexdump")->setChecked(true);
    slave.push({recordReply({0x07, 0xFF, 0x00})});
    ASSERT_TRUE(tick(f));
    // The hex dump replaces the decoded form: each byte is two lower-case digits after a space. It
    // is shown even for this record of only three bytes.
    EXPECT_EQ(memoLines("ME_Remote").last(), " 07 ff 00");
}

TEST_F(ServicesWindow, ARemoteFieldThatIsNoNumberIsNamedAndNothingIsSent) {
    TMainForm& f = *form;
    control<QLineEdit>("Ed_SNR")->setText(QStringLiteral("abc"));
    control<QPushButton>("Bt_RemoteSend")->click();
    ASSERT_TRUE(settle());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    // The message gives the field's readable name and the rejected text, so the user knows which
    // entry to correct.
    EXPECT_EQ(messages[0].text, "Serial Number: 'abc' is not a valid integer value.");
    EXPECT_EQ(f.remotePollCount, 0);

    // A refused write starts no collection either.
    control<QLineEdit>("Ed_SNR")->setText(QStringLiteral("1"));
    slave.push({Reply::exception(0x15, 2)});
    control<QPushButton>("Bt_RemoteSend")->click();
    ASSERT_TRUE(settle());
    // The single request is the second click's write, which also proves that the first click sent
    // nothing.
    EXPECT_EQ(slave.requestCount(), 1u);
    EXPECT_EQ(memoLines("ME_Debug"), QStringList{"Remote Write Error Result:5"});
    EXPECT_EQ(f.remotePollCount, 0);
    // Polls are armed only after the write succeeds, so a refusal leaves the timer at its idle
    // interval.
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 500);
}

// What the Data 1 grid shows for a register of the station map.
QString shownRegister(const TMainForm& f, uint16_t address) {
    // The position in the row list is also the row number that cellText takes. An address without
    // a row gives a marker text that matches no clock or date, so the comparison fails with a
    // readable reason.
    const auto rows = f.data1Rows->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].address == address) return f.data1Rows->cellText(static_cast<int>(i));
    return QStringLiteral("<no row>");
}

QString clockText(const SetTimeCommand& c) {
    // The time value counts steps of two seconds since midnight: 1800 to the hour and 30 to the
    // minute. For example 22648 is 12 hours with 1048 left, then 34 minutes with 28 left, which is
    // 56 seconds: 12:34:56.
    return QString::asprintf("%02u:%02u:%02u", c.timeValue / 1800u, c.timeValue % 1800u / 30u,
                             c.timeValue % 30u * 2u);
}

QString dateText(const SetTimeCommand& c) {
    // Day in the low 5 bits, month in the next 4, and years since 2000 above them. 14.12.2026 is
    // 26 * 512 + 12 * 32 + 14 = 13710.
    return QString::asprintf("%02u.%02u.%04u", c.dateValue & 0x1Fu, (c.dateValue >> 5) & 0x0Fu,
                             2000u + (c.dateValue >> 9));
}

TEST_F(ServicesWindow, SetTimeWritesTheUtcClockAndShowsItAndUpdateWritesOneToRegister70) {
    TMainForm& f = *form;
    // The handler reads the real clock, so the expected command is computed on both sides of the
    // click and either one is accepted.
    const SetTimeCommand before = setTimeCommand(QDateTime::currentDateTimeUtc());
    control<QPushButton>("BTSetTime")->click();
    ASSERT_TRUE(settle());
    const SetTimeCommand after = setTimeCommand(QDateTime::currentDateTimeUtc());
    control<QPushButton>("BtUpdate")->click();
    ASSERT_TRUE(settle());
    // Queued for the second Update only; the first one has to succeed without a line in the debug
    // memo.
    slave.push({Reply::exception(0x10, 2)});
    control<QPushButton>("BtUpdate")->click();
    ASSERT_TRUE(settle());

    const auto setTimePdu = [](const SetTimeCommand& c) {
        // Two registers starting at 6, four data bytes: time and date go out in one request.
        return Bytes{0x10, 0x00,       0x06,       0x00,       0x02,
                     0x04, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]};
    };
    const std::vector<Bytes> sent = pdus();
    ASSERT_EQ(sent.size(), 3u);
    // The clock may pass a 2-second step during the click.
    ASSERT_TRUE(sent[0] == setTimePdu(before) || sent[0] == setTimePdu(after));
    // The grid is checked against the command that was really sent, so the display and the write
    // cannot differ by a step unnoticed.
    const SetTimeCommand& written = sent[0] == setTimePdu(before) ? before : after;
    EXPECT_EQ(shownRegister(f, 6), clockText(written));
    EXPECT_EQ(shownRegister(f, 7), dateText(written));
    // Register 70 is 0x46; one register is written with the value 1.
    const Bytes update{0x10, 0x00, 0x46, 0x00, 0x01, 0x02, 0x00, 0x01};
    EXPECT_EQ(sent[1], update);
    EXPECT_EQ(sent[2], update);
    EXPECT_EQ(memoLines("ME_Debug"), QStringList{"Write Error Result:5"});
}

TEST_F(ServicesWindow, SetTimeWithoutAConnectionOnlyShowsTheClock) {
    TMainForm& f = *form;
    f.BTCloseClick();
    ASSERT_FALSE(f.connectionOpen());
    const SetTimeCommand before = setTimeCommand(QDateTime::currentDateTimeUtc());
    control<QPushButton>("BTSetTime")->click();
    ASSERT_TRUE(settle());
    const SetTimeCommand after = setTimeCommand(QDateTime::currentDateTimeUtc());
    // With no request to compare against, either reading is accepted here too.
    EXPECT_TRUE(shownRegister(f, 6) == clockText(before) || shownRegister(f, 6) == clockText(after))
        << shownRegister(f, 6).toStdString();
    EXPECT_TRUE(shownRegister(f, 7) == dateText(before) || shownRegister(f, 7) == dateText(after));
    // A missing connection is neither an attempt to send nor an error to log; the grid is still
    // updated.
    EXPECT_EQ(slave.requestCount(), 0u);
    EXPECT_TRUE(memoText("ME_Debug").isEmpty());
}

TEST_F(ServicesWindow, NothingIsSentWhileADownloadRuns) {
    TMainForm& f = *form;
    control<QCheckBox>("CB_Console_RD")->setChecked(true);
    control<QCheckBox>("CB_Log_RD")->setChecked(true);
    control<QCheckBox>("CB_Fifo_RD")->setChecked(true);
    control<QCheckBox>("CBAutoRecv")->setChecked(true);
    // Polls left over from a send, set by hand: a tick that ignored the download would use one up.
    f.remotePollCount = 3;
    control<QPlainTextEdit>("ME_Send")->setPlainText(QStringLiteral("help"));

    link().downloadBusy = true;
    // Taken before the clicks, because during a download Set Time must not change the grid either,
    // unlike the case without a connection.
    const QString shownClock = shownRegister(f, 6);
    control<QPushButton>("BtSend")->click();
    ASSERT_TRUE(settle());
    control<QPushButton>("Bt_RemoteSend")->click();
    ASSERT_TRUE(settle());
    control<QPushButton>("BTSetTime")->click();
    ASSERT_TRUE(settle());
    control<QPushButton>("BtUpdate")->click();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(tick(f));
    link().downloadBusy = false;
    EXPECT_EQ(shownRegister(f, 6), shownClock);
    // The count is kept rather than used up, so the collection is only postponed by the download.
    EXPECT_EQ(f.remotePollCount, 3);
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 500);

    // Anything sent above would have been answered before this one.
    control<QPushButton>("BtUpdate")->click();
    ASSERT_TRUE(settle());
    // The whole request list is compared, so one early write or read from any of the controls
    // above would show up here.
    EXPECT_EQ(pdus(), std::vector<Bytes>{Bytes({0x10, 0x00, 0x46, 0x00, 0x01, 0x02, 0x00, 0x01})});
}

} // namespace
} // namespace tarvolin::test
