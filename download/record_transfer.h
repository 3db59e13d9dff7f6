// Sending a planned download over a link, record by record: the one loop behind the window's
// download thread and the command line's download. A busy answer makes it pause and send the
// same record again; the first record the device refuses ends the transfer. What it says goes
// to the caller's hooks as the debug-log lines of download_lines.h, on the caller's thread.
#pragma once

#include "comm/result_codes.h"
#include "download/record_plan.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace tarvolin {

class ModbusLink;

// The device takes downloads at unit 1 only, whatever address the window polls.
constexpr uint8_t kDownloadUnit = 1;
// Pause before a record answered "busy" is sent again.
constexpr uint32_t kBusyPauseMs = 250;

struct TransferHooks {
    std::function<void(const QString&)> line;
    // Records confirmed of those planned; (0, n) before the first.
    std::function<void(int sent, int planned)> progress;
    // True when the transfer is to end after the transaction in flight (the link's Close, the
    // program quitting): no further record is sent.
    std::function<bool()> ending;
};

enum class TransferEnd {
    Complete,    // every record was confirmed
    Refused,     // the device answered a record with an error, or did not answer
    Cancelled,   // ended from outside: the link was cancelled, or `ending` said so
    NotSent,     // the file could not be read, or its plan sends nothing
};

struct TransferOutcome {
    TransferEnd end = TransferEnd::NotSent;
    int sent = 0;    // records confirmed
    int planned = 0; // records planned
    // The record the transfer ended at (the one refused or cancelled): its number on the
    // device and its place in the plan; nothing when it completed or never began.
    std::optional<uint16_t> recordNumber;
    ResultCode result = rcOk; // the refused record's result
};

// The whole file as it is now; nothing when it cannot be read. A file that changes or
// vanishes during the transfer cannot mix two versions on the device.
std::optional<QByteArray> readDownloadFile(const QString& path);

// The file's plan (planDownload) with the start line and the too-large line said first.
DownloadPlan planDownloadFile(const QString& path, std::span<const uint8_t> bytes,
                              const TransferHooks& hooks);

// Sends every record of a plan whose verdict is Send, in order.
TransferOutcome sendDownloadRecords(ModbusLink& link, const DownloadPlan& plan,
                                    std::span<const uint8_t> bytes, const TransferHooks& hooks);

// Reads, plans and sends one file: the cant-open line when it cannot be read.
TransferOutcome transferFile(ModbusLink& link, const QString& path, const TransferHooks& hooks);

} // namespace tarvolin
