// The device services: console, log and FIFO channels, remote commands, clock and update.
// Every rule lives in services/; these handlers move data between the controls, those rules
// and the transactions.
#include "app/window/device_link.h"
#include "app/window/mainform.h"
#include "app/controls/message_box.h"
#include "comm/link.h"
#include "regmap/grid_model.h"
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

// What one Read File Record of a service file handed back, in a buffer of the size the
// engine fills.
struct FileRead {
    std::array<uint8_t, kFileRecordBufferSize> buffer{};
    uint16_t byteCount = 0;
    int result = 0;

    FileRecordReply reply() const { return {result, byteCount, buffer}; }
};

// Reads a service file on the link's thread. The buffer lives in the awaiting coroutine, which
// waits for the result before it looks at the buffer again.
QCoro::Task<FileRead> readServiceFile(DeviceLink& deviceLink, int slaveAddress, uint16_t file,
                                      uint16_t words) {
    FileRead read;
    DeviceLink::Call call = deviceLink.call([&read, slaveAddress, file, words](ModbusLink& link) {
        return link.readFileRecord(static_cast<uint8_t>(slaveAddress), fcReadFileRecord,
                                   kReferenceType, file, kServiceRecord, read.buffer.data(), words,
                                   &read.byteCount);
    });
    read.result = co_await call;
    co_return read;
}

void appendLine(QPlainTextEdit* memo, const std::optional<QString>& line) {
    if (line) memo->appendPlainText(*line);
}

// The grid row that shows a register of the Data 1 map, -1 while the grid has no such row.
int rowOfRegister(const RegisterGridModel& model, uint16_t address) {
    const auto rows = model.rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].address == address) return static_cast<int>(i);
    return -1;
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
    DeviceLink::Call write = deviceLink->commit([p, unit](ModbusLink& link) {
        return link.writeFileRecord(static_cast<uint8_t>(unit), fcWriteFileRecord, kReferenceType,
                                    kConsoleFile, kServiceRecord, p.data.data(), p.recordLength,
                                    static_cast<uint16_t>(p.data.size()));
    });
    const int rc = co_await write;
    if (rc != 0) debugLog(consoleWriteErrorText(rc));
}

QCoro::Task<> TMainForm::consoleRead() {
    for (int i = 0; i < kConsoleReadsPerTick; ++i) {
        QCoro::Task<FileRead> reading =
            readServiceFile(*deviceLink, slaveAddress, kConsoleFile, kConsoleReadWords);
        const FileRead read = co_await reading;
        if (read.result == rcCancelled) co_return;
        const ChannelOutcome o = consoleReadOutcome(read.reply());
        appendLine(ME_Recv, o.line);
        if (o.debugLine) debugLog(*o.debugLine);
        if (!o.readAgain) break;
    }
}

QCoro::Task<> TMainForm::logRead() {
    QCoro::Task<FileRead> reading =
        readServiceFile(*deviceLink, slaveAddress, kLogFile, kLogReadWords);
    const FileRead read = co_await reading;
    if (read.result == rcCancelled) co_return;
    const ChannelOutcome o = logReadOutcome(read.reply());
    appendLine(ME_Log, o.line);
    if (o.debugLine) debugLog(*o.debugLine);
}

QCoro::Task<> TMainForm::fifoRead() {
    QCoro::Task<FileRead> reading =
        readServiceFile(*deviceLink, slaveAddress, kFifoFile, kFifoReadWords);
    const FileRead read = co_await reading;
    if (read.result == rcCancelled) co_return;
    const ChannelOutcome o = fifoReadOutcome(read.reply());
    appendLine(ME_Fifo, o.line);
    if (o.debugLine) debugLog(*o.debugLine);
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
    DeviceLink::Call write = deviceLink->commit([cmd, unit](ModbusLink& link) {
        return link.writeFileRecord(static_cast<uint8_t>(unit), fcWriteFileRecord, kReferenceType,
                                    kRemoteFile, kServiceRecord, cmd.bytes.data(),
                                    kRemoteCommandWords, kRemoteRecordBytes);
    });
    const int rc = co_await write;
    const RemotePollStep step = remoteSendStep(remotePollCount, rc);
    remotePollCount = step.remotePollCount;
    if (step.intervalMs) Timer1->setInterval(*step.intervalMs);
    if (step.debugLine) debugLog(*step.debugLine);
}

QCoro::Task<> TMainForm::pollRemoteResponse() {
    if (!remotePollDue(remotePollCount, CBAutoRecv->isChecked())) co_return;
    QCoro::Task<FileRead> reading =
        readServiceFile(*deviceLink, slaveAddress, kRemoteFile, kRemoteReadWords);
    const FileRead read = co_await reading;
    if (read.result == rcCancelled) co_return;
    const FileRecordReply reply = read.reply();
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
        const int timeRow = rowOfRegister(*data1Rows, kClockRegister);
        const int dateRow = rowOfRegister(*data1Rows, kClockRegister + 1);
        if (timeRow >= 0) data1Rows->setRowValue(timeRow, cmd.timeValue, writing);
        if (dateRow >= 0) data1Rows->setRowValue(dateRow, cmd.dateValue, writing);
    }

    if (!writing) co_return;
    const int unit = slaveAddress;
    DeviceLink::Call write = deviceLink->commit([cmd, unit](ModbusLink& link) {
        return link.writeRegisters(static_cast<uint8_t>(unit), fcWriteMultipleRegisters,
                                   kClockRegister, cmd.bytes.data(), kClockRegisterCount,
                                   static_cast<uint16_t>(cmd.bytes.size()));
    });
    const int rc = co_await write;
    if (rc != 0) debugLog(writeErrorText(rc));
}

QCoro::Task<> TMainForm::BtUpdateClick() {
    if (downloadBusy()) co_return;
    const int unit = slaveAddress;
    DeviceLink::Call write = deviceLink->commit([unit](ModbusLink& link) {
        return link.writeRegisters(static_cast<uint8_t>(unit), fcWriteMultipleRegisters,
                                   kUpdateRegister, kUpdateCommandBytes.data(),
                                   kUpdateRegisterCount,
                                   static_cast<uint16_t>(kUpdateCommandBytes.size()));
    });
    const int rc = co_await write;
    if (rc != 0) debugLog(writeErrorText(rc));
}

} // namespace tarvolin
