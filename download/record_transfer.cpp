/*
 * Downloads a file in three stages: its contents are read into memory, a plan of numbered records
 * is made from those bytes, and the records are written to the device one after another.
 * transferFile runs all three, and each stage can also be called by itself. The plan and the
 * sending must get the same bytes, because each record's payload is cut from them as it is sent.
 * Progress and log lines leave through the hooks, and any hook may be unset.
 */
#include "download/record_transfer.h"

#include "comm/function_codes.h"
#include "comm/link.h"
#include "download/download_lines.h"
#include "services/file_record.h"

#include <QFile>

#include <string_view>

namespace tarvolin {

namespace {

// A view, not a copy: the byte array must outlive the span and stay unmodified.
std::span<const uint8_t> asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

void say(const TransferHooks& hooks, const QString& line) {
    if (hooks.line) hooks.line(line);
}

bool ending(const TransferHooks& hooks) {
    return hooks.ending && hooks.ending();
}

// Waits before a busy record is written again, in short steps, so that `ending` ends the
// pause as soon as a cancel of the link does; false when the transfer is to end.
bool pauseAfterBusy(const ModbusLink& link, const TransferHooks& hooks) {
    constexpr uint32_t stepMs = 10;
    // With 250 ms and 10 ms steps this makes 25 waits, so a cancel is noticed before each one.
    for (uint32_t waited = 0; waited < kBusyPauseMs; waited += stepMs)
        if (ending(hooks) || !link.pauseUnlessCancelled(stepMs)) return false;
    return !ending(hooks);
}

} // namespace

std::optional<QByteArray> readDownloadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.read(static_cast<qint64>(downloadReadLimit));
    // A failed read and an empty file both give an empty array; only the error state tells them
    // apart. An empty file is still returned as a value.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

DownloadPlan planDownloadFile(const QString& path, std::span<const uint8_t> bytes,
                              const TransferHooks& hooks) {
    const QByteArray name = path.toUtf8();
    DownloadPlan plan =
        planDownload(std::string_view(name.constData(), static_cast<size_t>(name.size())), bytes);
    say(hooks, downloadStartLine(path, plan.startText));
    if (plan.verdict == PlanVerdict::TooLarge) say(hooks, downloadTooLargeLine());
    return plan;
}

// Stops at the first record the device refuses, and when the transfer is ended from outside;
// a record whose transaction was cancelled that way is not reported.
TransferOutcome sendDownloadRecords(ModbusLink& link, const DownloadPlan& plan,
                                    std::span<const uint8_t> bytes, const TransferHooks& hooks) {
    TransferOutcome outcome;
    // The default outcome already says NotSent, with no counts and no record number.
    if (plan.verdict != PlanVerdict::Send) return outcome;
    const int planned = static_cast<int>(plan.records.size());
    outcome.planned = planned;
    if (hooks.progress) hooks.progress(0, planned);
    for (int i = 0; i < planned; ++i) {
        const PlannedRecord& record = plan.records[static_cast<size_t>(i)];
        // Set before the cancel check, so a transfer ended between records names the one it did
        // not send.
        outcome.recordNumber = record.recordNumber;
        if (ending(hooks)) {
            outcome.end = TransferEnd::Cancelled;
            return outcome;
        }
        const RecordPayload payload = recordPayload(bytes, record);
        ResultCode rc;
        for (;;) {
            rc = link.writeFileRecord(kDownloadUnit, fcWriteFileRecord, kReferenceType,
                                      plan.fileNumber, record.recordNumber, payload.data.data(),
                                      payload.recordLength, payload.dataLength);
            if (rc != rcBusy) break;
            say(hooks, downloadBusyLine(record.recordNumber));
            if (!pauseAfterBusy(link, hooks)) {
                // Takes the same exit as a cancelled transaction, so no error line is said and
                // outcome.result stays rcOk.
                rc = rcCancelled;
                break;
            }
        }
        if (rc == rcCancelled) {
            outcome.end = TransferEnd::Cancelled;
            return outcome;
        }
        if (rc != rcOk) {
            say(hooks, downloadErrorLine(record.recordNumber, rc));
            outcome.end = TransferEnd::Refused;
            outcome.result = rc;
            return outcome;
        }
        say(hooks, downloadOkLine(record.recordNumber));
        // Counts confirmed records only: if the second of three is refused, sent stays 1 and
        // planned 3.
        outcome.sent = i + 1;
        if (hooks.progress) hooks.progress(i + 1, planned);
    }
    outcome.end = TransferEnd::Complete;
    outcome.recordNumber.reset();
    return outcome;
}

TransferOutcome transferFile(ModbusLink& link, const QString& path, const TransferHooks& hooks) {
    const std::optional<QByteArray> bytes = readDownloadFile(path);
    if (!bytes) {
        say(hooks, downloadCantOpenLine(path));
        return {};
    }
    const DownloadPlan plan = planDownloadFile(path, asBytes(*bytes), hooks);
    return sendDownloadRecords(link, plan, asBytes(*bytes), hooks);
}

} // namespace tarvolin
