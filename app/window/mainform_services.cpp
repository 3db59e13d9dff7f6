// The device services: console, log and FIFO channels, remote commands, clock and update.
// Every rule lives in services/; these handlers move data between the controls, those rules
// and the transactions.
#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "comm/link.h"
#include "regmap/grid_model.h"
#include "regmap/grid_rows.h"
#include "services/channel_reads.h"
#include "services/clock_commands.h"
#include "services/console_send.h"
#include "services/debug_texts.h"
#include "services/file_record.h"
#include "services/remote_command.h"
#include "services/remote_poll.h"
#include "services/remote_response.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <array>
#include <optional>

namespace tarvolin {

namespace {

// Reads a service file's record on the link's thread.
QCoro::Task<FileRecordRead> readServiceFile(DeviceLink& deviceLink, int unit, uint16_t file,
                                            uint16_t words) {
    return deviceLink.readFileRecord(unit, file, kServiceRecord, words);
}

FileRecordReply replyOf(const FileRecordRead& read) {
    return {read.result, read.byteCount, read.buffer};
}

void appendLine(QPlainTextEdit* memo, const std::optional<QString>& line) {
    if (line) memo->appendPlainText(*line);
}

// The text the user typed into a field of the Remote tab.
QString fieldText(const RemoteFields& fields, RemoteField field) {
    switch (field) {
    case RemoteField::SerialNumber:
        return fields.serialNumber;
    case RemoteField::DeviceType:
        return fields.deviceType;
    case RemoteField::BytePar:
        return fields.bytePar;
    case RemoteField::WordPar:
        return fields.wordPar;
    case RemoteField::None:
        break;
    }
    return {};
}

} // namespace

// ---- Console, log and FIFO ------------------------------------------------------------------

// The commands below are work the user commits: each is written or reported as not done,
// with its error line, a cancel by Close or quitting (-9) included.

QCoro::Task<> TMainForm::BtSendClick() {
    if (downloadBusy()) co_return;
    if (!linkAccepts()) co_return;
    const ConsolePayload p = consolePayload(ME_Send->toPlainText());
    const int unit = slaveAddress;
    QCoro::Task<ResultCode> write = deviceLink->writeFileRecord(
        unit, kConsoleFile, kServiceRecord, p.data, p.recordLength, DeviceLink::Kind::committed);
    const ResultCode rc = co_await write;
    if (rc != rcOk) debugLog(consoleWriteErrorText(rc));
}

// One read of a service channel: the reply's line goes to its memo, an error to the debug log.
// Nothing when Close or quitting cancelled it.
QCoro::Task<std::optional<ChannelOutcome>>
TMainForm::readChannel(uint16_t file, uint16_t words,
                       ChannelOutcome (*outcomeOf)(const FileRecordReply&), QPlainTextEdit* memo) {
    QCoro::Task<FileRecordRead> reading = readServiceFile(*deviceLink, slaveAddress, file, words);
    const FileRecordRead read = co_await reading;
    if (read.result == rcCancelled) co_return std::nullopt;
    const ChannelOutcome o = outcomeOf(replyOf(read));
    appendLine(memo, o.line);
    if (o.debugLine) debugLog(*o.debugLine);
    co_return o;
}

QCoro::Task<> TMainForm::consoleRead() {
    for (int i = 0; i < kConsoleReadsPerTick; ++i) {
        QCoro::Task<std::optional<ChannelOutcome>> reading =
            readChannel(kConsoleFile, kConsoleReadWords, consoleReadOutcome, ME_Recv);
        const std::optional<ChannelOutcome> o = co_await reading;
        if (!o || !o->readAgain) break;
    }
}

QCoro::Task<> TMainForm::logRead() {
    QCoro::Task<std::optional<ChannelOutcome>> reading =
        readChannel(kLogFile, kLogReadWords, logReadOutcome, ME_Log);
    co_await reading;
}

QCoro::Task<> TMainForm::fifoRead() {
    QCoro::Task<std::optional<ChannelOutcome>> reading =
        readChannel(kFifoFile, kFifoReadWords, fifoReadOutcome, ME_Fifo);
    co_await reading;
}

// ---- Remote commands --------------------------------------------------------------------------

QCoro::Task<> TMainForm::Bt_RemoteSendClick() {
    if (downloadBusy()) co_return;
    RemoteFields fields;
    fields.commandIndex = CB_Cmd->currentIndex();
    fields.deviceType = ED_Typ->text();
    fields.serialNumber = Ed_SNR->text();
    fields.bytePar = Ed_BytePar->text();
    fields.byteHex = CB_ByteHex->isChecked();
    fields.wordPar = Ed_WordPar->text();
    fields.wordHex = CB_WordHex->isChecked();
    fields.broadcast = CB_Broadcast->isChecked();

    const RemoteCommand cmd = buildRemoteCommand(fields);
    if (!cmd.ok) {
        showStandardError(this,
                          remoteFieldErrorText(cmd.badField, fieldText(fields, cmd.badField)));
        co_return;
    }
    const int unit = slaveAddress;
    QCoro::Task<ResultCode> write = deviceLink->writeFileRecord(
        unit, kRemoteFile, kServiceRecord, std::vector<uint8_t>(cmd.bytes.begin(), cmd.bytes.end()),
        kRemoteCommandWords, DeviceLink::Kind::committed);
    const ResultCode rc = co_await write;
    const RemotePollStep step = remoteSendStep(remotePollCount, rc);
    remotePollCount = step.remotePollCount;
    if (step.intervalMs) Timer1->setInterval(*step.intervalMs);
    if (step.debugLine) debugLog(*step.debugLine);
}

QCoro::Task<> TMainForm::pollRemoteResponse() {
    if (!remotePollDue(remotePollCount, CBAutoRecv->isChecked())) co_return;
    QCoro::Task<FileRecordRead> reading =
        readServiceFile(*deviceLink, slaveAddress, kRemoteFile, kRemoteReadWords);
    const FileRecordRead read = co_await reading;
    if (read.result == rcCancelled) co_return;
    const FileRecordReply reply = replyOf(read);
    const RemotePollStep step = remotePollStep(remotePollCount, reply);
    if (step.showRecord) {
        logDecoder.logDeviceType = logDeviceType;
        const QStringList lines = remoteRecordLines(reply.record(), CB_Hexdump->isChecked(),
                                                    QTime::currentTime(), logDecoder);
        logDeviceType = logDecoder.logDeviceType;
        for (const QString& line : lines) ME_Remote->appendPlainText(line);
    }
    remotePollCount = step.remotePollCount;
    if (step.intervalMs) Timer1->setInterval(*step.intervalMs);
    if (step.debugLine) debugLog(*step.debugLine);
}

// ---- Clock and update -------------------------------------------------------------------------

QCoro::Task<> TMainForm::BTSetTimeClick() {
    if (downloadBusy()) co_return;
    const SetTimeCommand cmd = setTimeCommand(QDateTime::currentDateTimeUtc());

    // The grid shows the new clock at once; a poll that left before the write cannot bring
    // the old one back, the next one after it brings the device's.
    const bool writing = linkAccepts();
    if (data1Rows) {
        const auto timeRow = rowOfRegister(data1Rows->rows(), kClockRegister);
        const auto dateRow = rowOfRegister(data1Rows->rows(), kClockRegister + 1);
        if (timeRow) data1Rows->setRowValue(int(*timeRow), cmd.timeValue, writing);
        if (dateRow) data1Rows->setRowValue(int(*dateRow), cmd.dateValue, writing);
    }

    if (!writing) co_return;
    const int unit = slaveAddress;
    QCoro::Task<ResultCode> write =
        deviceLink->writeRegisters(unit, kClockRegister,
                                   std::vector<uint8_t>(cmd.bytes.begin(), cmd.bytes.end()),
                                   DeviceLink::Kind::committed);
    const ResultCode rc = co_await write;
    if (rc != rcOk) debugLog(writeErrorText(rc));
}

QCoro::Task<> TMainForm::BtUpdateClick() {
    if (downloadBusy()) co_return;
    const int unit = slaveAddress;
    QCoro::Task<ResultCode> write = deviceLink->writeRegisters(
        unit, kUpdateRegister,
        std::vector<uint8_t>(kUpdateCommandBytes.begin(), kUpdateCommandBytes.end()),
        DeviceLink::Kind::committed);
    const ResultCode rc = co_await write;
    if (rc != rcOk) debugLog(writeErrorText(rc));
}

} // namespace tarvolin
