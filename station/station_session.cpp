/*
 * Carries out the operations of a batch job on one station over a link: reading and writing map
 * rows, exchanging file records on the console, log, FIFO and remote channels, setting the clock
 * and downloading. Reads of rows go block by block through readRowValues, and writeRow builds on
 * the same path to read before and after its write. The session borrows the link and the shared
 * maps, so the link has to outlive it. A cancel on the link ends each of the loops here, and what
 * had been read by then is kept.
 */
#include "station/station_session.h"

#include "comm/function_codes.h"
#include "comm/link.h"
#include "regmap/block_plan.h"
#include "regmap/commit_edit.h"
#include "regmap/value_show.h"
#include "services/clock_commands.h"
#include "services/console_send.h"
#include "services/file_record.h"
#include "services/remote_poll.h"
#include "services/remote_response.h"

#include <QTime>

#include <array>
#include <chrono>

namespace tarvolin {

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Narrows without a check, so the unit has to be a valid one (1-247) before it gets here.
uint8_t unitByte(int unit) {
    return static_cast<uint8_t>(unit);
}

// The steady clock keeps a change of the system time from stretching or cutting a wait. The 32-bit
// count wraps after about 49 days.
uint32_t msSince(std::chrono::steady_clock::time_point since) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - since)
                                     .count());
}

} // namespace

// Data 1 at index 0 and Virtual at index 1, the order map() relies on. The maps live as long as
// the process and are not owned here.
StationSession::StationSession(ModbusLink& link, int unit, bool klp4, int virtualUnit)
    : link_(link), unit_(unit), virtualUnit_(virtualUnit),
      maps_{&StationMap::builtIn(GroupKind::Main, klp4), &StationMap::builtIn(GroupKind::Virtual, klp4)} {}

const StationMap& StationSession::map(GroupKind grid) const {
    return *maps_[grid == GroupKind::Main ? 0 : 1];
}

// The vectors of the result run in parallel, one entry for each row kept. Rows are expected in map
// order, as selectRows gives them, because planBlock joins neighbours in the list into one
// request.
StationSession::RowValues StationSession::readRowValues(GroupKind grid,
                                                       std::span<const std::size_t> rows,
                                                       const Progress& progress) {
    const StationMap& m = map(grid);
    // The chosen rows alone, in map order: a block reads across the registers between two of
    // them only inside a group, as the grid's poll does.
    RowValues read;
    read.grid = grid;
    read.unit = unit(grid);
    read.mapRows.reserve(rows.size());
    read.rows.reserve(rows.size());
    for (std::size_t row : rows) {
        // An index beyond the map is dropped, so the result can be shorter than `rows`; mapRows
        // tells which row each entry belongs to.
        if (row >= m.size()) continue;
        read.mapRows.push_back(row);
        read.rows.push_back(m.rows[row]);
    }
    // Each row starts as not read, with time 0, and stays so unless a block that covers it comes
    // back.
    read.results.assign(read.rows.size(), kNotRead);
    read.times.assign(read.rows.size(), 0);
    // The count serves the progress report alone and is skipped when nobody listens.
    const std::size_t total = progress ? countBlocks(read.rows) : 0;
    std::size_t done = 0;
    if (progress) progress(0, total);
    for (std::size_t first = 0; first < read.rows.size();) {
        const BlockPlan plan = planBlock(read.rows, first);
        std::array<uint8_t, 253> buffer{};
        const ResultCode rc =
            link_.readInputRegisters(unitByte(read.unit), fcReadInputRegisters,
                                     plan.startRegister, buffer.data(), plan.quantity(),
                                     static_cast<uint16_t>(2 * plan.quantity()));
        // Leaves before anything is marked, so the rows of this block and of those after it remain
        // not read. Other errors do not end the loop: the block's rows get the error and the next
        // block is tried.
        if (rc == rcCancelled) break;
        const qint64 at = nowMs();
        // storeAnswer puts the values into read.rows. An answer it does not take turns into
        // rcWrongResponse below, although the link reported success.
        const bool stored =
            rc == rcOk && storeAnswer(read.rows, plan,
                                      std::span<const uint8_t>(buffer.data(), 2 * plan.quantity()));
        const int result =
            stored ? 0 : (rc == rcOk ? resultNumber(rcWrongResponse) : resultNumber(rc));
        // One request, one result and one time for all rows of the block.
        for (std::size_t i = plan.firstRow; i < plan.endRow; ++i) {
            read.results[i] = result;
            read.times[i] = at;
        }
        // The plan itself tells where the next block begins; the loop ends once that is past the
        // last row.
        first = plan.nextPollPosition();
        if (progress) progress(++done, total);
    }
    return read;
}

std::vector<SnapshotRow> StationSession::snapshotRowsOf(const RowValues& values) const {
    const StationMap& m = map(values.grid);
    std::vector<QString> names;
    names.reserve(values.mapRows.size());
    // Names are looked up through mapRows, since the position in `values` is not the position in
    // the map when only some rows were read.
    for (std::size_t row : values.mapRows) names.push_back(m.names[row]);
    Snapshot out;
    appendGridRows(out, values.grid, values.unit, values.rows, names, values.results, values.times);
    // A member of a local object is not moved by a plain return; without std::move the rows would
    // be copied.
    return std::move(out.rows);
}

std::vector<SnapshotRow> StationSession::readRows(GroupKind grid,
                                                  std::span<const std::size_t> rows,
                                                  const Progress& progress) {
    return snapshotRowsOf(readRowValues(grid, rows, progress));
}

std::vector<SnapshotRow> StationSession::readMap(GroupKind grid, const Progress& progress) {
    std::vector<std::size_t> all(map(grid).size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return readRows(grid, all, progress);
}

// Both maps are reported as one run of blocks, so the total is worked out before the first read.
Snapshot StationSession::readAll(bool withVirtual, const Progress& progress) {
    const std::size_t data1Blocks = countBlocks(map(GroupKind::Main).rows);
    const std::size_t total =
        data1Blocks + (withVirtual ? countBlocks(map(GroupKind::Virtual).rows) : 0);
    Snapshot snapshot;
    // The total that readMap reports covers one map only and is ignored in favour of the combined
    // one.
    snapshot.rows = readMap(GroupKind::Main, [&](std::size_t done, std::size_t) {
        if (progress) progress(done, total);
    });
    // On a lost connection the Virtual map is left out altogether: the snapshot then has no rows
    // for it, and progress stays below the total.
    if (withVirtual && !link_.connectionLost()) {
        std::vector<SnapshotRow> virtualRows =
            readMap(GroupKind::Virtual, [&](std::size_t done, std::size_t) {
                // Continues after the Data 1 blocks: with 12 of those, the third Virtual block is
                // reported as 15.
                if (progress) progress(data1Blocks + done, total);
            });
        snapshot.rows.insert(snapshot.rows.end(), std::make_move_iterator(virtualRows.begin()),
                             std::make_move_iterator(virtualRows.end()));
    }
    return snapshot;
}

// Works in the order read, plan, write, read back, and returns at the first step that does not
// succeed. The fields filled by then stay in the outcome, so `before` is known for a failed write.
StationSession::WriteOutcome StationSession::writeRow(GroupKind grid, std::size_t row,
                                                      const QString& text,
                                                      const QLocale& locale) {
    WriteOutcome outcome;
    outcome.row = row;
    const StationMap& m = map(grid);
    // Checked before any traffic: a row that cannot be written costs no request.
    if (row >= m.size() || !isWritable(m.rows[row])) {
        outcome.status = WriteStatus::NotWritable;
        return outcome;
    }
    const std::size_t rows[] = {row};
    const std::vector<SnapshotRow> before = readRows(grid, rows);
    if (before.empty() || before[0].readResult == kNotRead) return outcome; // cancelled
    if (!before[0].read()) {
        outcome.status = WriteStatus::ReadFailed;
        // A number that is no known result code is reported as rcWrongResponse.
        outcome.result = resultFromNumber(before[0].readResult).value_or(rcWrongResponse);
        return outcome;
    }
    outcome.before = before[0].text;
    // The map's copy holds value 0, so the value just read is put in before the edit is planned
    // against the row.
    RowState now = m.rows[row];
    now.value = before[0].value;
    const CommitPlan plan = planCommitEdit(now, text, false, true, locale);
    // Nothing has been sent up to here; a text that does not parse, or a plan without a write,
    // ends as BadValue with the station unchanged.
    if (plan.keepEditing || plan.parse.status != ParseStatus::Ok || !plan.write) {
        outcome.status = WriteStatus::BadValue;
        outcome.message = !plan.parse.message.isEmpty()
                              ? plan.parse.message
                              : QStringLiteral("'%1' is no value for this row").arg(text);
        return outcome;
    }
    now.value = plan.value;
    // Set before sending, so the text of what was meant to be written is there even when the write
    // fails or is cancelled.
    outcome.written = rowValueText(now);
    const ResultCode rc = writeRegisters(grid, *plan.write);
    // The request may have reached the device before the wait for its answer was ended: the
    // value stays with the row, unconfirmed, for whoever has to find out what the station holds.
    if (rc == rcCancelled) {
        outcome.result = rcCancelled;
        return outcome;
    }
    if (rc != rcOk) {
        outcome.status = WriteStatus::WriteFailed;
        outcome.result = rc;
        return outcome;
    }
    // The confirmation of the write says only that the request was accepted; this read shows what
    // the station holds now.
    const std::vector<SnapshotRow> after = readRows(grid, rows);
    if (after.empty() || after[0].readResult == kNotRead) {
        // The device confirmed the write; only what it holds now is not known.
        outcome.status = WriteStatus::ReadBackFailed;
        outcome.result = rcCancelled;
        return outcome;
    }
    if (!after[0].read()) {
        outcome.status = WriteStatus::ReadBackFailed;
        outcome.result = resultFromNumber(after[0].readResult).value_or(rcWrongResponse);
        return outcome;
    }
    outcome.readBack = after[0].text;
    // Compares values rather than texts. A station that accepts the request but keeps another
    // value ends as ReadBackDiffers, with that value in readBack.
    outcome.status =
        after[0].sameValue(plan.value) ? WriteStatus::Written : WriteStatus::ReadBackDiffers;
    return outcome;
}

// Gives the raw bytes, two for each register: 10 registers fill 20 bytes. On failure `registers`
// keeps its old contents.
ResultCode StationSession::readRegisterBytes(GroupKind grid, uint16_t start, uint16_t quantity,
                                             std::vector<uint8_t>& registers) {
    std::array<uint8_t, 253> buffer{};
    // Refused without a request: the limit keeps the answer to a single block.
    if (quantity == 0 || quantity > kMaxBlockRegisters) return rcWrongResponse;
    const ResultCode rc = link_.readInputRegisters(unitByte(unit(grid)), fcReadInputRegisters,
                                                   start, buffer.data(), quantity,
                                                   static_cast<uint16_t>(2 * quantity));
    if (rc == rcOk) registers.assign(buffer.begin(), buffer.begin() + 2 * quantity);
    return rc;
}

ResultCode StationSession::writeRegisters(GroupKind grid, const RegisterWrite& write) {
    return link_.writeRegisters(unitByte(unit(grid)), fcWriteMultipleRegisters,
                                write.startRegister, write.data.data(), write.quantity,
                                write.byteCount());
}

// Goes to the station's own unit, as do the other file record and clock commands; only row and
// register access can address the Virtual unit.
ResultCode StationSession::sendConsole(const QString& text) {
    const ConsolePayload payload = consolePayload(text);
    return link_.writeFileRecord(unitByte(unit_), fcWriteFileRecord, kReferenceType, kConsoleFile,
                                 kServiceRecord, payload.data.data(), payload.recordLength,
                                 static_cast<uint16_t>(payload.data.size()));
}

// The file number picks both how many words are asked for and which function interprets the reply,
// so the two choices have to stay in step. A file that is neither FIFO nor log is handled as the
// console.
StationSession::ChannelRead StationSession::readChannel(uint16_t file) {
    const uint16_t words = file == kFifoFile  ? kFifoReadWords
                           : file == kLogFile ? kLogReadWords
                                              : kConsoleReadWords;
    std::array<uint8_t, kFileRecordBufferSize> buffer{};
    uint16_t count = 0;
    ChannelRead read;
    read.result = link_.readFileRecord(unitByte(unit_), fcReadFileRecord, kReferenceType, file,
                                       kServiceRecord, buffer.data(), words, &count);
    const FileRecordReply reply{read.result, count, buffer};
    read.outcome = file == kFifoFile  ? fifoReadOutcome(reply)
                   : file == kLogFile ? logReadOutcome(reply)
                                      : consoleReadOutcome(reply);
    return read;
}

// Reads until no line has come for quietMs. Each line restarts the wait: with 2000 ms and a last
// line after 1500 ms, it returns after 3500 ms at the earliest. With 0 it returns at the first
// read that brings no line.
ResultCode StationSession::drainChannel(uint16_t file, uint32_t quietMs,
                                        const std::function<void(const QString&)>& line) {
    auto quietSince = std::chrono::steady_clock::now();
    for (;;) {
        const ChannelRead read = readChannel(file);
        if (read.result == rcCancelled) return rcCancelled;
        // Busy counts as silence, not as an error, and is polled again until the quiet time is
        // over.
        if (read.result != rcOk && read.result != rcBusy) return read.result;
        if (read.outcome.line) {
            if (line) line(*read.outcome.line);
            quietSince = std::chrono::steady_clock::now();
            // More is waiting, so the next read follows at once, without the pause or the quiet
            // check.
            if (read.outcome.readAgain) continue;
        }
        if (msSince(quietSince) >= quietMs) return rcOk;
        if (!pause(kFastIntervalMs)) return rcCancelled;
    }
}

// Sends the command record, then polls the same file for replies until the step functions bring
// the poll count down to 0. Records go to `lines` as they arrive, so some may have been shown even
// when an error is returned.
ResultCode StationSession::remoteCommand(const RemoteCommand& command, bool hexdump,
                                         const std::function<void(const QStringList&)>& lines,
                                         QString* failure) {
    // The caller's text is touched only when a step supplies one, so it may stay unchanged after a
    // failure.
    const auto failed = [&](const RemotePollStep& step) {
        if (failure && step.debugLine) *failure = *step.debugLine;
    };
    const ResultCode written =
        link_.writeFileRecord(unitByte(unit_), fcWriteFileRecord, kReferenceType, kRemoteFile,
                              kServiceRecord, command.bytes.data(), kRemoteCommandWords,
                              kRemoteRecordBytes);
    RemotePollStep step = remoteSendStep(0, written);
    if (written != rcOk) {
        failed(step);
        return written;
    }
    // The count belongs to the step functions: each poll passes the current one in and takes over
    // the one it gets back. Polling may therefore go on longer or shorter than the first count
    // suggests.
    int count = step.remotePollCount;
    ResultCode outcome = rcOk;
    while (count > 0) {
        if (!pause(kFastIntervalMs)) return rcCancelled;
        std::array<uint8_t, kFileRecordBufferSize> buffer{};
        uint16_t byteCount = 0;
        const ResultCode rc =
            link_.readFileRecord(unitByte(unit_), fcReadFileRecord, kReferenceType, kRemoteFile,
                                 kServiceRecord, buffer.data(), kRemoteReadWords, &byteCount);
        // Returns before the step is evaluated, so a cancel leaves neither lines nor a failure
        // text.
        if (rc == rcCancelled) return rcCancelled;
        const FileRecordReply reply{rc, byteCount, buffer};
        step = remotePollStep(count, reply);
        if (step.showRecord && lines)
            lines(remoteRecordLines(reply.record(), hexdump, QTime::currentTime(), decoder_));
        // The first real error is kept as the result while polling carries on; later errors do not
        // replace it or its text. Busy is a normal reply here.
        if (rc != rcOk && rc != rcBusy && outcome == rcOk) {
            outcome = rc;
            failed(step);
        }
        count = step.remotePollCount;
    }
    return outcome;
}

// The clock is set with a single request, so its registers change together or the request fails as
// a whole.
ResultCode StationSession::setTime(const QDateTime& now) {
    const SetTimeCommand cmd = setTimeCommand(now);
    return link_.writeRegisters(unitByte(unit_), fcWriteMultipleRegisters, kClockRegister,
                                cmd.bytes.data(), kClockRegisterCount,
                                static_cast<uint16_t>(cmd.bytes.size()));
}

ResultCode StationSession::update() {
    return link_.writeRegisters(unitByte(unit_), fcWriteMultipleRegisters, kUpdateRegister,
                                kUpdateCommandBytes.data(), kUpdateRegisterCount,
                                static_cast<uint16_t>(kUpdateCommandBytes.size()));
}

// The transfer gets the link alone; neither the unit nor the maps of the session play a part.
TransferOutcome StationSession::download(const QString& path, const TransferHooks& hooks) {
    return transferFile(link_, path, hooks);
}

// False means the link was cancelled, which the polling loops above take as their signal to stop.
bool StationSession::pause(uint32_t ms) {
    return link_.pauseUnlessCancelled(ms);
}

// The switch has no default, so a compiler can warn when a new status has no word yet.
const char* writeStatusWord(StationSession::WriteStatus status) {
    switch (status) {
    case StationSession::WriteStatus::Written: return "written";
    case StationSession::WriteStatus::ReadBackDiffers: return "read back differs";
    case StationSession::WriteStatus::NotWritable: return "not writable";
    case StationSession::WriteStatus::BadValue: return "bad value";
    case StationSession::WriteStatus::ReadFailed: return "read failed";
    case StationSession::WriteStatus::WriteFailed: return "write failed";
    case StationSession::WriteStatus::ReadBackFailed: return "read-back failed";
    case StationSession::WriteStatus::Cancelled: return "cancelled";
    }
    // Only for a number that is none of the enumerators.
    return "?";
}

} // namespace tarvolin
